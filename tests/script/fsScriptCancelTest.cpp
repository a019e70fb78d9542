// A host's Cancel comes from another thread while a script runs, at a point the script picks:
// Slow blocks until the other thread has called Terminate. Whatever the run calls after that
// stops at its first statement, in every language.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/script/fsScriptFixture.h"

namespace velmora::script {
namespace {

// The run's own stages, as the stopper thread sees them.
enum Stage : int { kWaiting, kPaused, kTerminated, kEnded };

struct CancelledRun {
  PrintingScript p;
  std::vector<int> ticks;
  int pauseAt;
  std::atomic<int> stage{kWaiting};

  CancelledRun(const String& language, int pause) : p(language), pauseAt(pause) {
    p.script.AddMethod(u"procedure Tick(N: Integer)",
                       TfsCallMethodNewEvent([this](rtl::TObject*, const rtl::TClassInfo*, const String&, TfsMethodHelper* caller) {
                         ticks.push_back(caller->GetVParam(0).AsInteger());
                         // A run that missed the cancel is ended all the same, so that it
                         // fails instead of hanging.
                         if (ticks.size() > kLostCancel) p.script.Terminate();
                         return Variant();
                       }));
    p.script.AddMethod(u"function Slow(N: Integer): Integer",
                       TfsCallMethodNewEvent([this](rtl::TObject*, const rtl::TClassInfo*, const String&, TfsMethodHelper* caller) {
                         int waiting = kWaiting;
                         if (caller->GetVParam(0).AsInteger() == pauseAt && stage.compare_exchange_strong(waiting, kPaused)) {
                           stage.notify_all();
                           while (stage.load() == kPaused) stage.wait(kPaused);
                         }
                         return Variant(0);
                       }));
  }

  // Compiles and runs the source while another thread waits for the pause to terminate it.
  void run(const String& source) {
    p.script.Lines().SetText(source);
    ASSERT_TRUE(p.script.Compile()) << rtl::StringToUTF8(p.script.ErrorPos + u": " + p.script.ErrorMsg);
    std::thread stopper([this] {
      stage.wait(kWaiting);
      if (stage.load() != kPaused) return;
      p.script.Terminate();
      stage = kTerminated;
      stage.notify_all();
    });
    try {
      p.script.Execute();
    } catch (...) {
      ADD_FAILURE() << "the run raised";
    }
    int waiting = kWaiting;
    if (stage.compare_exchange_strong(waiting, kEnded)) stage.notify_all();
    stopper.join();
    EXPECT_EQ(stage.load(), kTerminated) << "the run never reached the pause";
    EXPECT_FALSE(p.script.IsRunning);
  }

  static constexpr std::size_t kLostCancel = 5000;
};

struct Program {
  const char16_t* pascal;
  const char16_t* cpp;
  const char16_t* basic;
  const char16_t* jscript;
};

TEST(fsScriptCancel, TerminateFromAnotherThreadStopsEveryCallTheRunMakesAfterIt) {
  const struct {
    const char* name;
    Program program;
    int pauseAt;
    std::vector<int> ticks;
  } cases[] = {
      // The procedure whose argument was being computed is entered after the cancel.
      {"during an argument",
       {u"procedure Forever(A: Integer);\nbegin\n  while True do Tick(0);\nend;\nbegin\n  Forever(Slow(1));\n  Tick(-1);\nend.",
        u"void Forever(int A) { while (true) Tick(0); }\n{ Forever(Slow(1)); Tick(-1); }",
        u"Sub Forever(A)\nWhile True\nTick(0)\nWend\nEnd Sub\nForever(Slow(1))\nTick(-1)\n",
        u"function Forever(A) { while (true) Tick(0); }\nForever(Slow(1)); Tick(-1);"},
       1,
       {}},
      {"during an operand",
       {u"var n: Integer;\nfunction Spinning: Integer;\nbegin\n  while True do Tick(0);\n  Result := 1;\nend;\n"
        u"begin\n  n := Slow(1) + Spinning;\n  Tick(-1);\nend.",
        u"int n;\nint Spinning() { while (true) Tick(0); return 1; }\n{ n = Slow(1) + Spinning(); Tick(-1); }",
        u"Function Spinning()\nWhile True\nTick(0)\nWend\nReturn 1\nEnd Function\nDim n\nn = Slow(1) + Spinning()\nTick(-1)\n",
        u"function Spinning() { while (true) Tick(0); return 1; }\nvar n = Slow(1) + Spinning(); Tick(-1);"},
       1,
       {}},
      // Half way down, the cancel comes while the next level's argument is computed: that
      // level does not start, and no level runs another statement on the way back.
      {"during a deep recursion",
       {u"procedure R(N: Integer);\nbegin\n  Tick(N);\n  if N > 0 then R(N - 1 + Slow(N));\n  Tick(-N);\nend;\n"
        u"begin\n  R(200);\n  Tick(-1000);\nend.",
        u"void R(int N) { Tick(N); if (N > 0) R(N - 1 + Slow(N)); Tick(-N); }\n{ R(200); Tick(-1000); }",
        u"Sub R(N)\nTick(N)\nIf N > 0 Then R(N - 1 + Slow(N))\nTick(-N)\nEnd Sub\nR(200)\nTick(-1000)\n",
        u"function R(N) { Tick(N); if (N > 0) R(N - 1 + Slow(N)); Tick(-N); }\nR(200); Tick(-1000);"},
       100,
       [] {
         std::vector<int> down;
         for (int n = 200; n >= 100; --n) down.push_back(n);
         return down;
       }()},
      {"between statements",
       {u"var i: Integer;\nprocedure Stepping(N: Integer);\nbegin\n  Tick(100 + N);\nend;\n"
        u"begin\n  i := 0;\n  while True do begin\n    i := i + 1;\n    Tick(i);\n    Slow(i);\n    Stepping(i);\n  end;\nend.",
        u"int i;\nvoid Stepping(int N) { Tick(100 + N); }\n{ i = 0; while (true) { i++; Tick(i); Slow(i); Stepping(i); } }",
        u"Sub Stepping(N)\nTick(100 + N)\nEnd Sub\nDim i\ni = 0\nWhile True\ni = i + 1\nTick(i)\nSlow(i)\nStepping(i)\nWend\n",
        u"function Stepping(N) { Tick(100 + N); }\nvar i = 0; while (true) { i++; Tick(i); Slow(i); Stepping(i); }"},
       5,
       {1, 101, 2, 102, 3, 103, 4, 104, 5}},
  };
  for (const auto& c : cases) {
    const std::pair<const char16_t*, const char16_t*> versions[] = {{u"RuzuzoZerize", c.program.pascal},
                                                                    {u"D++Eridar", c.program.cpp},
                                                                    {u"DuvezIvuzuv", c.program.basic},
                                                                    {u"JScript", c.program.jscript}};
    for (const auto& [language, source] : versions) {
      SCOPED_TRACE(std::string(c.name) + " in " + rtl::StringToUTF8(language));
      CancelledRun run(language, c.pauseAt);
      run.run(source);
      EXPECT_EQ(run.ticks.size(), c.ticks.size()) << (run.ticks.size() > CancelledRun::kLostCancel ? "the cancel was lost" : "");
      if (run.ticks.size() == c.ticks.size()) {
        EXPECT_EQ(run.ticks, c.ticks);
      }
    }
  }
}

}  // namespace
}  // namespace velmora::script
