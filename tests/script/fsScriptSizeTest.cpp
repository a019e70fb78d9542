// Programs of a size or shape a generator or an attacker could write: long and deep
// expressions, deep statement nesting, a host that clears or stops a running script.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "script/fsInterpreter.h"
#include "tests/script/fsScriptFixture.h"

namespace velmora::script {
namespace {

using rtl::Variant;

String repeated(const String& first, const String& between, int count) {
  String text = first;
  for (int i = 1; i < count; ++i) text += between + first;
  return text;
}

struct Language {
  const char16_t* name;
  const char16_t* plus;
  const char16_t* andOp;
  const char16_t* trueWord;
  const char16_t* text;  // a string literal holding "a"
};

constexpr Language kLanguages[] = {
    {u"RuzuzoZerize", u" + ", u" and ", u"True", u"'a'"},
    {u"D++Eridar", u" + ", u" && ", u"true", u"\"a\""},
    {u"DuvezIvuzuv", u" + ", u" And ", u"True", u"\"a\""},
    {u"JScript", u" + ", u" && ", u"true", u"\"a\""},
};

// Operands are listed flat in the intermediate program and chained one under another in the
// expression: far more of them than the native stack has frames for must still compile and run.
TEST(fsScriptSize, LongFlatExpressionsCompileAndRun) {
  // Past the depth at which a chain one native frame per operand overflowed.
  constexpr int kOperands = 12000;
  // Every language lists the operands the same way, so each kind of chain runs in one of them:
  // translating so long a line is most of this test's time under the sanitizers.
  for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
    const Language& language = kLanguages[i];
    SCOPED_TRACE(rtl::StringToUTF8(language.name));
    TfsScript script(nullptr);
    script.SetSyntaxType(language.name);
    switch (i % 3) {
      case 0: EXPECT_EQ(script.Evaluate(repeated(u"1", language.plus, kOperands)), Variant(kOperands)); break;
      case 1:
        EXPECT_EQ(script.Evaluate(repeated(language.text, language.plus, kOperands)).AsString(), String(kOperands, u'a'));
        break;
      default: EXPECT_EQ(script.Evaluate(repeated(language.trueWord, language.andOp, kOperands)), Variant(true));
    }
    EXPECT_FALSE(script.EvaluteRiseError);
  }
  // A chain of operators of two priorities, and one with a call among its operands.
  TfsScript script(nullptr);
  EXPECT_EQ(script.Evaluate(repeated(u"2 * 3", u" + ", kOperands)), Variant(6 * kOperands));
  EXPECT_EQ(script.Evaluate(repeated(u"Abs(-1)", u" - ", kOperands)), Variant(-kOperands + 2));
}

// A long chain of + or & builds its text in place: the variable it reads keeps its value, a
// number after a text is joined as text by &, and each run gives the same text.
TEST(fsScriptSize, LongTextChainsLeaveTheirOperandsAlone) {
  constexpr int kPairs = 30;  // longer than a chain evaluated one native frame per operator
  const struct {
    const char16_t* language;
    String source;
    String joined;
  } cases[] = {
      {u"RuzuzoZerize",
       u"var s: String;\nfunction J: String;\nbegin\n  Result := " + repeated(u"s + 'x'", u" + ", kPairs) +
           u";\nend;\nbegin\n  s := 'ab';\n  Print(J);\n  Print(J);\n  Print(s);\nend.",
       repeated(u"abx", u"", kPairs)},
      {u"DuvezIvuzuv",
       u"Dim s\nFunction J()\nReturn " + repeated(u"s & 1", u" & ", kPairs) +
           u"\nEnd Function\ns = \"ab\"\nPrint(J())\nPrint(J())\nPrint(s)\n",
       repeated(u"ab1", u"", kPairs)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.language));
    PrintingScript p(c.language);
    EXPECT_EQ(p.run(c.source), rtl::StringToUTF8(c.joined + u"\n" + c.joined + u"\nab\n"));
  }
}

std::string ilExpression(const std::string& items) {
  return "<?xml version=\"1.0\"?><program><callstmt pos=\"1:1\"><dsgn pos=\"1:1\"><node text=\"Print\" pos=\"1:6\"/>"
         "<expr pos=\"1:7\">" + items + "</expr></dsgn></callstmt></program>";
}

// A program read from outside may put any number of operators in one flat element list:
// chains of prefix operators run, and nesting past what the engine runs safely is a load
// error at the operator that went too deep.
TEST(fsScriptSize, DeepExpressionsFromOutsideRunOrAreLoadErrorsWithAPosition) {
  constexpr int kDepth = 20000;
  struct Case {
    const char* name;
    std::string open;
    std::string close;
    const char* printed;  // nullptr: a load error
  };
  const Case cases[] = {
      {"parentheses", "<number text=\"1\" pos=\"1:8\"/><op text=\"+\" pos=\"1:9\"/><op text=\"(\" pos=\"1:10\"/>",
       "<op text=\")\" pos=\"1:11\"/>", nullptr},
      {"unclosed", "<number text=\"1\" pos=\"1:8\"/><op text=\"-\" pos=\"1:9\"/><op text=\"(\" pos=\"1:10\"/>", "",
       nullptr},
      {"not", "<op text=\"not\" pos=\"1:9\"/>", "", "1\n"},
      {"unminus", "<op text=\"unminus\" pos=\"1:9\"/>", "", "1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string items;
    for (int i = 0; i < kDepth; ++i) items += c.open;
    items += "<number text=\"1\" pos=\"1:12\"/>";
    for (int i = 0; i < kDepth; ++i) items += c.close;
    std::stringstream il(ilExpression(items));
    PrintingScript p;
    const bool loaded = p.script.SetILCode(il);
    if (c.printed != nullptr) {
      ASSERT_TRUE(loaded) << rtl::StringToUTF8(p.script.ErrorMsg);
      p.script.Execute();
      EXPECT_EQ(rtl::StringToUTF8(p.output), c.printed);
    } else {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(p.script.ErrorMsg, u"Program nested too deeply");
      EXPECT_EQ(p.script.ErrorPos, u"1:9");
    }
  }
}

// Calls nested in one another's arguments, as a program read from outside may hold them.
std::string callNesting(int depth) {
  std::string items;
  for (int i = 0; i < depth; ++i) items += "<dsgn pos=\"1:7\"><node text=\"Abs\" pos=\"1:7\"/><expr pos=\"1:11\">";
  items += "<number text=\"-9\" pos=\"1:12\"/>";
  for (int i = 0; i < depth; ++i) items += "</expr></dsgn>";
  return ilExpression(items);
}

bool loadCallNesting(PrintingScript& p, int depth) {
  std::stringstream il(callNesting(depth));
  return p.script.SetILCode(il);
}

bool callNestingLoads(const char16_t*, int depth) {
  PrintingScript p;
  return loadCallNesting(p, depth);
}

// A chain of if statements, which costs the translator least in these languages.
String ifNesting(int depth) {
  return u"{\n" + repeated(u"if (true)", u"\n", depth) + u"\nPrint(" + rtl::IntToStr(depth) + u");\n}";
}

bool ifNestingTranslates(const char16_t* language, int depth) {
  TfsScript translator(nullptr);
  translator.SetSyntaxType(language);
  translator.Lines().SetText(ifNesting(depth));
  std::ostringstream il;
  return translator.GetILCode(il);
}

bool compileIfNesting(PrintingScript& p, int depth) {
  p.script.Lines().SetText(ifNesting(depth));
  return p.script.Compile();
}

// The deepest nesting a stage accepts, found by halving: the loader's for calls read from
// outside, the translator's for if statements. Whatever that stage lets through loads, runs and
// is freed; for the loader, one more is a load error at the construct that went too deep.
TEST(fsScriptSize, TheDeepestNestingAcceptedRuns) {
  const struct {
    const char* stage;
    const char16_t* language;
    bool (*accepted)(const char16_t* language, int depth);
    bool (*load)(PrintingScript& p, int depth);
    bool printsDepth;        // else it prints 9
    const char16_t* deeper;  // where one level more is refused, or nullptr when not checked
  } cases[] = {
      {"loader", u"RuzuzoZerize", callNestingLoads, loadCallNesting, false, u"1:7"},
      {"translator", u"JScript", ifNestingTranslates, compileIfNesting, true, nullptr},
      {"translator", u"D++Eridar", ifNestingTranslates, compileIfNesting, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stage) + " " + rtl::StringToUTF8(c.language));
    int accepted = 1, refused = 4000;
    while (refused - accepted > 1) {
      const int n = (accepted + refused) / 2;
      (c.accepted(c.language, n) ? accepted : refused) = n;
    }
    PrintingScript p(c.language);
    ASSERT_TRUE(c.load(p, accepted)) << rtl::StringToUTF8(p.script.ErrorMsg);
    p.script.Execute();
    EXPECT_EQ(p.output, (c.printsDepth ? rtl::IntToStr(accepted) : String(u"9")) + u"\n");
    if (c.deeper == nullptr) continue;
    PrintingScript q(c.language);
    EXPECT_FALSE(c.load(q, accepted + 1));
    EXPECT_EQ(q.script.ErrorMsg, u"Program nested too deeply");
    EXPECT_EQ(q.script.ErrorPos, c.deeper);
  }
}

// Nesting that ordinary programs use loads and runs in every language; nesting past what the
// engine runs safely is a compile error with the position of the construct that went too deep.
TEST(fsScriptSize, OrdinaryNestingRunsAndTooDeepNestingNamesItsPosition) {
  // A few hundred else-if arms or nested statements, as a generated report may hold.
  constexpr int kOrdinary = 300;
  struct Case {
    const char16_t* language;
    const char* shape;
    String (*program)(int depth);
  };
  const Case cases[] = {
      {u"RuzuzoZerize", "else if",
       [](int n) {
         String s = u"var x: Integer;\nbegin\n  x := " + rtl::IntToStr(n) + u";\n  ";
         for (int i = 1; i <= n; ++i) s += u"if x = " + rtl::IntToStr(i) + u" then Print(" + rtl::IntToStr(i) + u") else\n  ";
         return s + u"Print(0);\nend.";
       }},
      {u"RuzuzoZerize", "if",
       [](int n) { return u"begin\n" + repeated(u"if True then", u"\n", n) + u"\nPrint(" + rtl::IntToStr(n) + u");\nend."; }},
      {u"RuzuzoZerize", "begin",
       [](int n) { return repeated(u"begin", u"\n", n) + u"\nPrint(" + rtl::IntToStr(n) + u")\n" + repeated(u"end", u"\n", n) + u"."; }},
      {u"RuzuzoZerize", "parentheses",
       [](int n) { return u"begin\nPrint(" + String(static_cast<std::size_t>(n), u'(') + rtl::IntToStr(n) + String(static_cast<std::size_t>(n), u')') + u");\nend."; }},
      {u"D++Eridar", "else if",
       [](int n) {
         String s = u"int x = " + rtl::IntToStr(n) + u";\n{\n";
         for (int i = 1; i <= n; ++i) s += u"if (x == " + rtl::IntToStr(i) + u") Print(" + rtl::IntToStr(i) + u"); else\n";
         return s + u"Print(0);\n}";
       }},
      {u"D++Eridar", "if",
       [](int n) { return u"{\n" + repeated(u"if (true)", u"\n", n) + u"\nPrint(" + rtl::IntToStr(n) + u");\n}"; }},
      {u"D++Eridar", "block",
       [](int n) { return repeated(u"{", u"\n", n) + u"\nPrint(" + rtl::IntToStr(n) + u");\n" + repeated(u"}", u"\n", n); }},
      {u"DuvezIvuzuv", "if",
       [](int n) { return repeated(u"If True Then", u"\r\n", n) + u"\r\nPrint(" + rtl::IntToStr(n) + u")\r\n" + repeated(u"End If", u"\r\n", n) + u"\r\n"; }},
      {u"DuvezIvuzuv", "parentheses",
       [](int n) { return u"Print(" + String(static_cast<std::size_t>(n), u'(') + rtl::IntToStr(n) + String(static_cast<std::size_t>(n), u')') + u")\r\n"; }},
      {u"JScript", "else if",
       [](int n) {
         String s = u"var x = " + rtl::IntToStr(n) + u";\n";
         for (int i = 1; i <= n; ++i) s += u"if (x == " + rtl::IntToStr(i) + u") Print(" + rtl::IntToStr(i) + u"); else\n";
         return s + u"Print(0);\n";
       }},
      {u"JScript", "if",
       [](int n) { return repeated(u"if (true)", u"\n", n) + u"\nPrint(" + rtl::IntToStr(n) + u");\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.language) + " " + c.shape);
    PrintingScript ordinary(c.language);
    EXPECT_EQ(ordinary.run(c.program(kOrdinary)), std::to_string(kOrdinary) + "\n");
    PrintingScript deep(c.language);
    deep.script.Lines().SetText(c.program(20000));
    EXPECT_FALSE(deep.script.Compile());
    EXPECT_EQ(deep.script.ErrorMsg, u"Program nested too deeply");
    EXPECT_NE(deep.script.ErrorPos, u"");
  }
}

// The statements a run stands in must outlive it: a host that clears the script from its
// line handler is refused, and the script stays whole for the next run.
TEST(fsScriptSize, ClearWhileRunningIsRefused) {
  for (const bool inProcedure : {false, true}) {
    SCOPED_TRACE(inProcedure ? "in a procedure" : "in the main program");
    PrintingScript p;
    String refused;
    p.script.OnRunLine = [&](TfsScript* sender, const String&, const String&) {
      if (!refused.empty()) return;
      TfsScript* top = sender;
      while (top->Parent != nullptr) top = top->Parent;
      try {
        top->Clear();
      } catch (const rtl::Exception& e) {
        refused = e.Message();
      }
      // The system functions the statements call go with ClearRTTI.
      for (auto clear : {+[](TfsScript& s) { s.ClearItems(0); }, +[](TfsScript& s) { s.ClearRTTI(); }}) {
        try {
          clear(*top);
          refused = u"a clearing was not refused";
          return;
        } catch (const rtl::Exception&) {
        }
      }
    };
    p.script.Lines().SetText(
        u"procedure P;\nbegin\n  Print(Abs(-1));\n  Print(Abs(-2));\nend;\nbegin\n  Print(Abs(-1));\n  Print(Abs(-2));\nend.");
    ASSERT_TRUE(p.script.Compile());
    auto run = [&] {
      if (inProcedure) p.script.CallFunction(u"P", Variant());
      else p.script.Execute();
    };
    run();
    EXPECT_EQ(p.output, u"1\n2\n");
    EXPECT_EQ(refused, u"A running script cannot be cleared");
    p.script.OnRunLine = {};
    p.output.clear();
    run();
    EXPECT_EQ(p.output, u"1\n2\n");
    p.script.Clear();
    EXPECT_EQ(p.script.Statement().Count(), 0);
    EXPECT_EQ(p.script.FindLocal(u"P"), nullptr);
    p.script.ClearRTTI();
    EXPECT_EQ(p.script.FindLocal(u"Abs"), nullptr);
  }
}

// An expression evaluated in a script names its items: a host function it calls cannot
// clear them while the expression still needs them.
TEST(fsScriptSize, ClearDuringEvaluateIsRefused) {
  const struct {
    const char* name;
    void (*clear)(TfsScript&);
  } cases[] = {
      {"Clear", [](TfsScript& s) { s.Clear(); }},
      {"ClearItems", [](TfsScript& s) { s.ClearItems(0); }},
      {"RemoveItems", [](TfsScript& s) { s.RemoveItems(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfsScript script(nullptr);
    script.AddRTTI();
    String refused;
    script.AddMethod(u"function Zap: Integer",
                     TfsCallMethodNewEvent([&](rtl::TObject*, const rtl::TClassInfo*, const String&, TfsMethodHelper*) {
                       try {
                         c.clear(script);
                       } catch (const rtl::Exception& e) {
                         refused = e.Message();
                       }
                       return Variant(1);
                     }));
    script.Lines().SetText(u"var x: Integer;\nbegin\n  x := 5;\nend.");
    ASSERT_TRUE(script.Compile());
    script.Execute();
    EXPECT_EQ(script.Evaluate(u"Zap + x"), Variant(6));
    EXPECT_EQ(refused, u"A running script cannot be cleared");
    c.clear(script);
  }
}

// A script that runs with a parent names the parent's items, as the report engine's expression
// script does: the parent cannot be cleared from a line handler while the child runs, neither
// its main program nor a function the host calls in it.
TEST(fsScriptSize, ClearingTheParentOfARunningScriptIsRefused) {
  for (const bool function : {false, true}) {
    SCOPED_TRACE(function ? "a function called by the host" : "the main program");
    PrintingScript parent;
    ASSERT_EQ(parent.run(u"var X: Integer;\nbegin\nend."), "");
    TfsScript child(nullptr);
    child.Parent = &parent.script;
    child.Lines().SetText(u"function F: Integer;\nbegin\n  X := 1;\n  X := X + 1;\n  Result := X;\nend;\n"
                          u"begin\n  X := 1;\n  X := X + 1;\nend.");
    ASSERT_TRUE(child.Compile()) << rtl::StringToUTF8(child.ErrorMsg);
    std::vector<String> refused;
    parent.script.OnRunLine = [&](TfsScript*, const String&, const String&) {
      for (auto clear : {+[](TfsScript& s) { s.Clear(); }, +[](TfsScript& s) { s.ClearItems(0); },
                         +[](TfsScript& s) { s.RemoveItems(0); }}) {
        try {
          clear(parent.script);
        } catch (const rtl::Exception& e) {
          refused.push_back(e.Message());
        }
      }
    };
    if (function) EXPECT_EQ(child.CallFunction(u"F", Variant()), Variant(2));
    else child.Execute();
    EXPECT_EQ(parent.script.GetVariables(u"X"), Variant(2));
    ASSERT_FALSE(refused.empty());
    for (const String& message : refused) EXPECT_EQ(message, u"A running script cannot be cleared");
    // Once the child is done, the parent clears.
    parent.script.OnRunLine = {};
    parent.script.Clear();
    EXPECT_EQ(parent.script.FindLocal(u"X"), nullptr);
  }
}

// Further up the chain: while a script runs, a handler cannot clear its grandparent, whose
// items its statements name too, and compiling more into the parent or the grandparent adds to
// them without disturbing the run.
TEST(fsScriptSize, ScriptsUpTheChainOfARunningScriptStayWhole) {
  PrintingScript grand;
  ASSERT_EQ(grand.run(u"var G: Integer;\nbegin\nend."), "");
  TfsScript parent(nullptr);
  parent.Parent = &grand.script;
  parent.Lines().SetText(u"var P: Integer;\nbegin\nend.");
  ASSERT_TRUE(parent.Compile());
  TfsScript child(nullptr);
  child.Parent = &parent;
  child.Lines().SetText(u"begin\n  G := 1;\n  P := G + 1;\n  G := P + 1;\n  Print(G);\nend.");
  ASSERT_TRUE(child.Compile()) << rtl::StringToUTF8(child.ErrorMsg);
  std::vector<String> refused;
  int compiled = 0;
  child.OnRunLine = [&](TfsScript*, const String&, const String&) {
    try {
      grand.script.Clear();
    } catch (const rtl::Exception& e) {
      refused.push_back(e.Message());
    }
    TfsScript& into = compiled % 2 == 0 ? parent : grand.script;
    into.Lines().SetText(u"var Added" + rtl::IntToStr(compiled) + u": Integer;\nbegin\n  G := 100;\nend.");
    EXPECT_TRUE(into.Compile()) << rtl::StringToUTF8(into.ErrorMsg);
    ++compiled;
  };
  child.Execute();
  EXPECT_EQ(grand.output, u"3\n");
  ASSERT_EQ(refused.size(), 4u);
  for (const String& message : refused) EXPECT_EQ(message, u"A running script cannot be cleared");
  EXPECT_NE(parent.FindLocal(u"Added0"), nullptr);
  EXPECT_NE(grand.script.FindLocal(u"Added1"), nullptr);
  child.OnRunLine = {};
  grand.script.Clear();
  EXPECT_EQ(grand.script.FindLocal(u"G"), nullptr);
}

// The loader asks the host for a used unit while it fills the script: the host cannot clear
// the script, or the one it looks names up in, under the loader.
TEST(fsScriptSize, ClearWhileLoadingIsRefused) {
  for (const bool parent : {false, true}) {
    SCOPED_TRACE(parent ? "the parent" : "the script itself");
    PrintingScript above;
    ASSERT_EQ(above.run(u"var Q: Integer;\nbegin\nend."), "");
    PrintingScript p;
    if (parent) p.script.Parent = &above.script;
    TfsScript& cleared = parent ? above.script : p.script;
    String refused;
    p.script.OnGetILUnit = [&](TfsScript*, const String&, String&) {
      try {
        cleared.Clear();
      } catch (const rtl::Exception& e) {
        refused = e.Message();
      }
    };
    // P's body names a unit between its declarations and its statements.
    std::stringstream il(
        "<?xml version=\"1.0\"?><program><procedure pos=\"1:1\"><name text=\"P\" pos=\"1:11\"/>"
        "<var pos=\"2:1\"><ident text=\"k\" pos=\"2:5\"/><type text=\"Integer\" pos=\"2:8\"/></var>"
        "<uses unit=\"u\" pos=\"3:1\"/><var pos=\"4:1\"><ident text=\"m\" pos=\"4:5\"/></var>"
        "<assignstmt pos=\"5:1\"><dsgn pos=\"5:1\"><node text=\"Q\" pos=\"5:1\"/></dsgn><expr pos=\"5:6\">"
        "<number text=\"1\" pos=\"5:6\"/></expr></assignstmt>"
        "<callstmt pos=\"6:1\"><dsgn pos=\"6:1\"><node text=\"Print\" pos=\"6:1\"/><expr pos=\"6:7\">"
        "<dsgn pos=\"6:7\"><node text=\"Q\" pos=\"6:7\"/></dsgn></expr></dsgn></callstmt></procedure>"
        "<callstmt pos=\"7:1\"><dsgn pos=\"7:1\"><node text=\"P\" pos=\"7:1\"/></dsgn></callstmt></program>");
    if (!parent) p.script.AddVariable(u"Q", u"Integer", Variant(0));
    ASSERT_TRUE(p.script.SetILCode(il)) << rtl::StringToUTF8(p.script.ErrorMsg);
    EXPECT_EQ(refused, u"A running script cannot be cleared");
    p.script.Execute();
    EXPECT_EQ(p.output, u"1\n");
  }
}

// Compiling adds to what a script holds, also while it runs (a host may compile more from a
// handler): the run goes on with the statements it started with, and the next run has all.
TEST(fsScriptSize, CompilingIntoARunningScriptAddsForTheNextRun) {
  for (const bool fromIL : {false, true}) {
    SCOPED_TRACE(fromIL ? "from an intermediate program" : "from source");
    PrintingScript p;
    bool added = false;
    p.script.OnRunLine = [&](TfsScript*, const String&, const String&) {
      if (added) return;
      added = true;
      if (fromIL) {
        std::string statements;
        for (int i = 0; i < 40; ++i)
          statements += "<callstmt pos=\"9:1\"><dsgn pos=\"9:1\"><node text=\"Print\" pos=\"9:1\"/><expr pos=\"9:7\">"
                        "<number text=\"9\" pos=\"9:7\"/></expr></dsgn></callstmt>";
        std::stringstream il("<?xml version=\"1.0\"?><program>" + statements + "</program>");
        EXPECT_TRUE(p.script.SetILCode(il)) << rtl::StringToUTF8(p.script.ErrorMsg);
      } else {
        p.script.Lines().SetText(u"begin\n" + repeated(u"Print(9);", u"\n", 40) + u"\nend.");
        EXPECT_TRUE(p.script.Compile()) << rtl::StringToUTF8(p.script.ErrorMsg);
      }
    };
    EXPECT_EQ(p.run(u"begin\n  Print(1);\n  Print(2);\nend."), "1\n2\n");
    ASSERT_EQ(p.script.Statement().Count(), 42);
    p.output.clear();
    p.script.Execute();
    EXPECT_EQ(rtl::StringToUTF8(p.output), "1\n2\n" + rtl::StringToUTF8(repeated(u"9", u"\n", 40)) + "\n");
  }
}

// Terminate may come from another thread, such as a host's cancel button: the run stops.
TEST(fsScriptSize, TerminateFromAnotherThreadStopsTheRun) {
  PrintingScript p;
  p.script.Lines().SetText(u"var n: Integer;\nbegin\n  while True do n := n + 1;\nend.");
  ASSERT_TRUE(p.script.Compile());
  std::atomic<bool> started{false};
  p.script.OnRunLine = [&](TfsScript*, const String&, const String&) { started = true; };
  std::thread stopper([&] {
    while (!started) std::this_thread::yield();
    p.script.Terminate();
  });
  p.script.Execute();
  stopper.join();
  EXPECT_FALSE(p.script.IsRunning);
}

// A host's cancel button stops a run that keeps adding items (variables a host function
// adds, as an except part does): the cancel and the additions do not race.
TEST(fsScriptSize, TerminateFromAnotherThreadWhileTheRunAddsItems) {
  PrintingScript p;
  std::atomic<int> added{0};
  p.script.AddMethod(u"procedure Grow",
                     TfsCallMethodNewEvent([&](rtl::TObject*, const rtl::TClassInfo*, const String&, TfsMethodHelper*) {
                       const int n = added.load() + 1;
                       p.script.AddVariable(u"Grown" + rtl::IntToStr(n), u"Integer", Variant(n));
                       added = n;
                       return Variant();
                     }));
  p.script.Lines().SetText(u"procedure Step;\nbegin\n  Grow;\nend;\nbegin\n  while True do Step;\nend.");
  ASSERT_TRUE(p.script.Compile());
  std::thread stopper([&] {
    while (added < 50) std::this_thread::yield();
    p.script.Terminate();
  });
  p.script.Execute();
  stopper.join();
  EXPECT_FALSE(p.script.IsRunning);
  EXPECT_GE(added.load(), 50);
}

// A cancel stops what runs and every call the run makes after it, one whose arguments were
// being worked out when it came or one a host makes back into the script, each at its first
// statement; a loop running in a nested procedure stops, and so does every procedure it
// returns to, the outer frames of a recursion too. A host that calls a function after a
// cancelled run, or after a cancel made while nothing ran, gets the whole call.
TEST(fsScriptSize, TerminateStopsEveryCallOfTheRunAndSparesALaterHostCall) {
  const struct {
    const char* name;
    const char16_t* source;
    const char* printed;
  } cases[] = {
      {"procedure", u"procedure P(A: Integer);\nbegin\n  Print(1);\n  Print(2);\nend;\nbegin\n  P(Cancel);\n  Print(3);\nend.",
       ""},
      {"function", u"var X: Integer;\nfunction F(A: Integer): Integer;\nbegin\n  Print(1);\n  Result := 2;\nend;\nbegin\n  X := F(Cancel);\n  Print(X);\nend.",
       ""},
      {"function of one assignment", u"function G(A: Integer): Integer;\nbegin\n  Result := Shown(5);\nend;\nbegin\n  G(Cancel);\nend.",
       ""},
      // Print is a host call of the statement that was running when the cancel came: it
      // gets what the stopped function gives.
      {"arithmetic function", u"function G(A: Variant): Variant;\nbegin\n  Result := A * 2 + 1;\nend;\nbegin\n  Print(Cancel + G(3));\nend.",
       "0\n"},
      {"host's call back into the script",
       u"function F: Integer;\nbegin\n  Print(1);\n  Result := 2;\nend;\nbegin\n  Print(Cancel + Back);\n  Print(3);\nend.", "0\n"},
      {"loop in a nested procedure",
       u"procedure P;\n  procedure Q;\n  var i: Integer;\n  begin\n    while True do begin\n      i := i + 1;\n"
       u"      if i = 3 then Cancel;\n    end;\n  end;\nbegin\n  Q;\n  Print(1);\nend;\nbegin\n  P;\n  Print(2);\nend.",
       ""},
      // The frames of a recursion share one body: each keeps the cancel that came while it ran.
      {"recursion cancelled in the inner call",
       u"procedure P(N: Integer);\nvar i: Integer;\nbegin\n  if N = 0 then\n    for i := 1 to 3 do P(1)\n"
       u"  else begin\n    Print(N);\n    Cancel;\n    Print(9);\n  end;\nend;\nbegin\n  P(0);\nend.",
       "1\n"},
      {"recursion cancelled in the inner call's arguments",
       u"procedure P(N: Integer);\nvar i: Integer;\nbegin\n  if N = 0 then\n    for i := 1 to 3 do P(Cancel + 1)\n"
       u"  else Print(N);\nend;\nbegin\n  P(0);\nend.",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintingScript p;
    p.script.AddMethod(u"function Cancel: Integer",
                       TfsCallMethodNewEvent([&](rtl::TObject*, const rtl::TClassInfo*, const String&, TfsMethodHelper*) {
                         p.script.Terminate();
                         return Variant(0);
                       }));
    p.script.AddMethod(u"function Back: Integer",
                       TfsCallMethodNewEvent([&](rtl::TObject*, const rtl::TClassInfo*, const String&, TfsMethodHelper*) {
                         return p.script.CallFunction(u"F", Variant());
                       }));
    p.script.AddMethod(u"function Shown(N: Integer): Integer",
                       TfsCallMethodNewEvent([&](rtl::TObject*, const rtl::TClassInfo*, const String&, TfsMethodHelper* caller) {
                         p.output += u"shown\n";
                         return caller->GetVParam(0);
                       }));
    EXPECT_EQ(p.run(c.source), c.printed);
  }
  PrintingScript p;
  ASSERT_EQ(p.run(u"function F: Integer;\nbegin\n  Print(1);\n  Result := 2;\nend;\nbegin\n  Print(F);\nend."), "1\n2\n");
  p.script.Terminate();
  EXPECT_EQ(p.script.CallFunction(u"F", Variant()), Variant(2));
  EXPECT_EQ(p.script.CallFunction(u"F", Variant()), Variant(2));
  // A run started after a cancel runs whole.
  p.script.Terminate();
  p.script.Execute();
  EXPECT_EQ(p.output, u"1\n2\n1\n1\n1\n2\n");
}

// Calls nested past the limit are a script error, whether one procedure recurses, several
// call one another round a cycle, or a long chain of procedures calls the next, and also when
// a host calls the first before the script ever ran.
TEST(fsScriptSize, CallsNestedPastTheLimitAreAScriptError) {
  const struct {
    const char* name;
    int procedures;
    bool cycle;  // the last calls the first; else it prints
  } cases[] = {
      {"recursion", 1, true},
      {"a cycle of ten", 10, true},
      {"a chain of 3000", 3000, false},
  };
  for (const auto& c : cases) {
    for (const bool ranFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (ranFirst ? ", after a run" : ", before any run"));
      String source;
      for (int i = 0; i < c.procedures; ++i) {
        const String next = i + 1 < c.procedures ? u"P" + rtl::IntToStr(i + 1) : c.cycle ? u"P0" : u"Print(1)";
        source += u"procedure P" + rtl::IntToStr(i) + u";\nbegin\n  " + next + u";\nend;\n";
      }
      PrintingScript p;
      p.script.Lines().SetText(source + u"begin\nend.");
      ASSERT_TRUE(p.script.Compile()) << rtl::StringToUTF8(p.script.ErrorMsg);
      if (ranFirst) p.script.Execute();
      for (int call = 0; call < 2; ++call) {
        try {
          p.script.CallFunction(u"P0", Variant());
          ADD_FAILURE() << "no error";
        } catch (const rtl::Exception& e) {
          EXPECT_EQ(e.Message(), u"Stack overflow");
        }
      }
      EXPECT_EQ(p.output, u"");
    }
  }
}

// Each expression keeps the exact source text it was compiled from, in a long program too.
TEST(fsScriptSize, ExpressionsKeepTheirSourceTextInALongProgram) {
  constexpr int kStatements = 3000;
  String source = u"var x: Integer;\nbegin\n";
  for (int i = 0; i < kStatements; ++i) source += u"  x := (x + " + rtl::IntToStr(i) + u") * 1;\n";
  PrintingScript p;
  TfsScript& script = p.script;
  script.Lines().SetText(source + u"end.");
  ASSERT_TRUE(script.Compile()) << rtl::StringToUTF8(script.ErrorMsg);
  ASSERT_EQ(script.Statement().Count(), kStatements);
  for (int i = 0; i < kStatements; i += kStatements / 7) {
    auto* assignment = dynamic_cast<TfsAssignmentStmt*>(script.Statement().GetItem(i));
    ASSERT_NE(assignment, nullptr);
    EXPECT_EQ(assignment->Expression->Source, u"(x + " + rtl::IntToStr(i) + u") * 1");
  }
  script.Execute();
  EXPECT_EQ(script.GetVariables(u"x"), Variant(kStatements * (kStatements - 1) / 2));
}

}  // namespace
}  // namespace velmora::script
