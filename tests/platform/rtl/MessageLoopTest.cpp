/*
 * Drives TMessageLoop, TLoopTimer and the message boxes built on them. Calls are posted, sent or
 * fired by timers, and the tests record what ran, in which order and on which thread. Most timer
 * tests replace the clock with a variable, and some replace the idle wait with a step that moves
 * this variable, so time passes without sleeping. Tests that terminate a loop run in a thread of
 * their own, because a loop belongs to its thread and stays terminated.
 */
#include "platform/rtl/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

// Upper limit in milliseconds for waits that should end much sooner; it keeps a broken loop from
// hanging the run.
constexpr Cardinal kBound = 5000;

// The calling thread's loop on a clock the test steps by hand.
class LoopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = TMessageLoop::Current();
    loop_->SetClock([this] { return now_; });
  }
  void TearDown() override {
    // Leftover calls run here, while the stepped clock is still in place, so none reaches the next
    // test. A call that goes on posting itself would keep this from ending.
    while (loop_->ProcessMessages()) {
    }
    // The clock function captures this fixture and has to be detached before the fixture is
    // destroyed.
    loop_->SetClock(nullptr);
    loop_->SetWaitStep(nullptr);
    SetApplicationExceptionHandler(nullptr);
  }
  // Steps the clock to a moment and runs one pass.
  bool at(std::uint64_t moment) {
    now_ = moment;
    return loop_->ProcessMessages();
  }
  std::shared_ptr<TMessageLoop> loop_;
  std::uint64_t now_ = 0;
};

TEST_F(LoopFixture, RunsPostedCallsInOrderOnItsOwnThread) {
  std::vector<std::string> ran;
  std::vector<TThreadID> threads;
  std::thread poster([&] {
    for (const char* name : {"a", "b", "c"}) {
      // The name is copied because the loop variable changes before the call runs. The vectors
      // need no lock: the calls run on the test's thread, after the poster has been joined.
      loop_->Post([&, name] {
        ran.push_back(name);
        threads.push_back(GetCurrentThreadId());
      });
    }
  });
  poster.join();
  EXPECT_TRUE(loop_->ProcessMessages());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  for (const auto& id : threads) EXPECT_EQ(id, GetCurrentThreadId());
  EXPECT_FALSE(loop_->ProcessMessages());
}

// A test clock may act on the loop (a tap reads the clock for double clicks, a timer is
// started): every path that reads the clock must allow it.
TEST_F(LoopFixture, AClockThatUsesTheLoopDoesNotDeadlockIt) {
  TLoopTimer timer;
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  timer.SetInterval(100);
  bool inside = false;
  loop_->SetClock([&] {
    // Now reads the clock again, so without this flag the function would call itself without end.
    if (!inside) {
      inside = true;
      loop_->Now();
      loop_->HasPendingWork();
      inside = false;
    }
    return now_;
  });
  timer.SetEnabled(true);
  EXPECT_EQ(loop_->TimeToNextTimer(), 100u);
  EXPECT_TRUE(at(100));
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(loop_->HandleMessage(0));  // the next tick is due at 200
  loop_->SetClock([this] { return now_; });  // the clock above reads this test's locals
}

TEST_F(LoopFixture, NestedPassCarriesOnWithWhatIsQueuedAndNewPostsWaitForTheNextPass) {
  std::vector<std::string> ran;
  loop_->Post([&] {
    // The queue holds this call and "second". The nested pass runs "second", then the call posted
    // here, before control returns to "outer ends"; the outer pass then finds nothing left.
    ran.push_back("outer begins");
    loop_->Post([&] { ran.push_back("posted during the pass"); });
    loop_->ProcessMessages();
    ran.push_back("outer ends");
  });
  loop_->Post([&] { ran.push_back("second"); });
  EXPECT_TRUE(loop_->ProcessMessages());
  EXPECT_EQ(ran, (std::vector<std::string>{"outer begins", "second", "posted during the pass", "outer ends"}));

  // A call that posts itself again cannot keep a pass from ending.
  int rounds = 0;
  bool stop = false;
  std::function<void()> again = [&] {
    ++rounds;
    if (!stop) loop_->Post(again);
  };
  loop_->Post(again);
  EXPECT_TRUE(loop_->ProcessMessages());
  EXPECT_EQ(rounds, 1);
  EXPECT_TRUE(loop_->ProcessMessages());
  EXPECT_EQ(rounds, 2);
  // The third round posts nothing more, which leaves the queue empty for TearDown.
  stop = true;
  EXPECT_TRUE(loop_->ProcessMessages());
  EXPECT_FALSE(loop_->ProcessMessages());
}

TEST_F(LoopFixture, TimerTicksEveryIntervalOncePerPass) {
  TLoopTimer timer;
  std::vector<std::uint64_t> ticks;
  timer.SetInterval(1000);
  timer.OnTimer = [&](TObject* sender) {
    // A timer built without an owner passes itself as the sender; the test with nested passes
    // shows that an owner is passed instead.
    EXPECT_EQ(sender, &timer);
    ticks.push_back(now_);
  };
  at(999);
  at(1000);
  at(1999);
  at(2000);
  at(7000);  // late: one tick, not five
  at(7999);
  at(8000);
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{1000, 2000, 7000, 8000}));
}

TEST_F(LoopFixture, ChangesRestartThePeriodAndAnIncompleteTimerNeverTicks) {
  struct Case {
    const char* change;
    std::function<void(TLoopTimer&, TNotifyEvent)> apply;  // applied at 600
    std::uint64_t firstTick;                                // 0: none before 5000
  };
  // The timer starts at 0 with its default interval of 1000. A change that restarts the period at
  // 600 moves the tick to 600 + 1000 = 1600, or to 600 + 500 = 1100 with the new interval. Setting
  // a property to the value it has leaves the tick at 1000, except for OnTimer, where assigning
  // even the same handler restarts the period.
  const Case cases[] = {
      {"nothing", [](TLoopTimer&, TNotifyEvent) {}, 1000},
      {"re-enabled", [](TLoopTimer& t, TNotifyEvent) {
         t.SetEnabled(false);
         t.SetEnabled(true);
       }, 1600},
      {"enabled again while enabled", [](TLoopTimer& t, TNotifyEvent) { t.SetEnabled(true); }, 1000},
      {"same interval", [](TLoopTimer& t, TNotifyEvent) { t.SetInterval(1000); }, 1000},
      {"new interval", [](TLoopTimer& t, TNotifyEvent) { t.SetInterval(500); }, 1100},
      {"same handler", [](TLoopTimer& t, TNotifyEvent h) { t.OnTimer = h; }, 1600},
      {"disabled", [](TLoopTimer& t, TNotifyEvent) { t.SetEnabled(false); }, 0},
      {"interval 0", [](TLoopTimer& t, TNotifyEvent) { t.SetInterval(0); }, 0},
      {"no handler", [](TLoopTimer& t, TNotifyEvent) { t.OnTimer = nullptr; }, 0},
  };
  for (const auto& c : cases) {
    // The clock goes back to zero before the timer is built, so each row measures from the same
    // start.
    now_ = 0;
    std::uint64_t firstTick = 0;
    TNotifyEvent handler = [&](TObject*) {
      if (firstTick == 0) firstTick = now_;
    };
    TLoopTimer timer;
    timer.OnTimer = handler;
    at(600);
    c.apply(timer, handler);
    // Steps of 100 hit the expected moments exactly, and the loop stops at the first tick. A row
    // expecting 0 runs through to 5000.
    for (std::uint64_t t = 700; t <= 5000 && firstTick == 0; t += 100) at(t);
    EXPECT_EQ(firstTick, c.firstTick) << c.change;
  }
}

TEST_F(LoopFixture, TicksRunInsideNestedPassesAndTimersMayFreeThemselves) {
  std::vector<std::string> ran;
  TObject owner;
  auto inner = std::make_unique<TLoopTimer>(&owner);
  TLoopTimer outer;
  outer.SetInterval(100);
  outer.OnTimer = [&](TObject*) {
    ran.push_back("outer begins");
    // The outer tick runs at 100 and moves the clock to 150, past the 120 at which the inner timer
    // is due. The nested pass therefore ticks it while the outer handler is still running.
    now_ += 50;
    loop_->ProcessMessages();  // as a report run lets the queue run
    ran.push_back("outer ends");
  };
  inner->SetInterval(120);
  inner->OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, &owner);
    ran.push_back("inner, freeing itself");
    // This destroys the timer whose handler is running. The loop must not touch the timer
    // afterwards, and the handler must use nothing it captured from here on.
    inner.reset();
  };
  at(100);
  EXPECT_EQ(ran, (std::vector<std::string>{"outer begins", "inner, freeing itself", "outer ends"}));
  EXPECT_EQ(inner, nullptr);
  ran.clear();
  at(250);
  EXPECT_EQ(ran, (std::vector<std::string>{"outer begins", "outer ends"}));
}

TEST_F(LoopFixture, ErrorsOfTicksAndCallsGoToTheApplicationHandlerAndTheLoopGoesOn) {
  // Static, because the handler below captures nothing. It is cleared first, since a static keeps
  // its entries when the test is repeated in one process.
  static std::vector<std::pair<TObject*, std::string>> reported;
  reported.clear();
  SetApplicationExceptionHandler([](TObject* sender, const std::exception_ptr& error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reported.emplace_back(sender, e.what());
    }
  });
  TLoopTimer timer;
  int ticks = 0;
  timer.SetInterval(10);
  timer.OnTimer = [&](TObject*) {
    if (++ticks == 1) throw EConvertError(u"tick failed");
    Abort();
  };
  // The posted call and the first tick both fall into the pass at 10. The queue goes first, so
  // "call failed" is reported before "tick failed", and with no sender, as a plain call has none.
  loop_->Post([] { throw std::runtime_error("call failed"); });
  at(10);
  at(20);  // EAbort stays silent
  EXPECT_EQ(ticks, 2);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0], std::make_pair(static_cast<TObject*>(nullptr), std::string("call failed")));
  EXPECT_EQ(reported[1], std::make_pair(static_cast<TObject*>(&timer), std::string("tick failed")));

  // Without an application handler the error is shown in a box named after the program.
  SetApplicationExceptionHandler(nullptr);
  TScriptedMessageBoxes boxes;
  // Counting from zero again makes the next tick throw the EConvertError and not the silent abort.
  ticks = 0;
  at(30);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  // The caption is the name of the running program, so renaming the test binary means changing
  // this text.
  EXPECT_EQ(boxes.Shown()[0].Caption, u"velmora_rtl_tests");
  EXPECT_EQ(boxes.Shown()[0].Text, u"tick failed");
  EXPECT_EQ(boxes.Shown()[0].Flags, MB_OK | MB_ICONERROR);
}

TEST(MessageLoopRun, RunsUntilTerminatedOnItsThreadWithRealTimers) {
  std::shared_ptr<TMessageLoop> loop;
  TSimpleEvent ready;
  TSimpleEvent done;
  int ticks = 0;
  std::thread ui([&] {
    loop = TMessageLoop::Current();
    TLoopTimer timer;
    timer.SetInterval(5);
    timer.OnTimer = [&](TObject*) {
      // Terminate is posted from the third tick. The next pass runs queued calls ahead of timers
      // and starts nothing after Terminate, so a fourth tick cannot slip in even if the 5 ms are
      // over.
      if (++ticks == 3) loop->Post([&] { loop->Terminate(); });
    };
    // The other thread may read the loop pointer only after this signal, which also publishes the
    // assignment made above.
    ready.SetEvent();
    loop->Run();
    EXPECT_FALSE(loop->HandleMessage(0));  // stays terminated
    done.SetEvent();
  });
  ASSERT_EQ(ready.WaitFor(kBound), wrSignaled);
  if (done.WaitFor(kBound) != wrSignaled) loop->Terminate();  // end a broken run all the same
  ui.join();
  EXPECT_EQ(ticks, 3);
}

TEST(MessageLoopRun, HandleMessageWaitsForAPostOrTheTimeOut) {
  // A new thread brings a loop of its own, with the real clock and no calls or settings from other
  // tests.
  std::thread ui([] {
    auto loop = TMessageLoop::Current();
    EXPECT_FALSE(loop->HandleMessage(10));
    bool ran = false;
    std::thread poster([&] { loop->Post([&] { ran = true; }); });
    // The post may arrive before the wait begins or during it; both must end the wait early with
    // true.
    EXPECT_TRUE(loop->HandleMessage(kBound));
    poster.join();
    EXPECT_TRUE(ran);
    // A loop runs only on its own thread.
    std::thread([&] { EXPECT_THROW(loop->ProcessMessages(), EAssertionFailed); }).join();
  });
  ui.join();
}

// A wait step on the fixture's stepped clock: an idle wait moves the clock on by the time
// the loop asked for, so timers fall due without sleeping.
class SteppingWait : public TLoopWaitStep {
 public:
  explicit SteppingWait(std::uint64_t& now) : now_(now) {}
  bool Wait(Cardinal timeout) override {
    EXPECT_NE(timeout, INFINITE) << "an idle loop with nothing to wait for";
    // Nothing could end an endless wait on a stepped clock, so the exception leaves the loop where
    // returning false would make it spin.
    if (timeout == INFINITE) throw EAbort(u"");
    asked.push_back(timeout);
    now_ += timeout;
    return false;
  }
  // This step never blocks, so there is nothing to wake.
  void Wake() override {}
  std::vector<Cardinal> asked;

 private:
  // The same variable the test's clock returns. It must outlive the step, which the loop holds on
  // to.
  std::uint64_t& now_;
};

TEST_F(LoopFixture, QueriesTellTheNextTimerAndPendingWork) {
  EXPECT_EQ(loop_->TimeToNextTimer(), INFINITE);
  EXPECT_FALSE(loop_->HasPendingWork());
  TLoopTimer slow;
  slow.SetInterval(1000);
  slow.OnTimer = [](TObject*) {};
  TLoopTimer fast;
  fast.SetInterval(300);
  fast.OnTimer = [](TObject*) {};
  struct Case {
    std::uint64_t now;
    Cardinal next;
    bool pending;
  };
  // The faster timer decides: at 299 it has 1 ms left, at 300 it is due. At 5000 it is long
  // overdue and the answer is still 0, not a wrapped negative number.
  const Case cases[] = {{0, 300, false}, {299, 1, false}, {300, 0, true}, {5000, 0, true}};
  for (const auto& c : cases) {
    now_ = c.now;
    EXPECT_EQ(loop_->TimeToNextTimer(), c.next) << c.now;
    EXPECT_EQ(loop_->HasPendingWork(), c.pending) << c.now;
  }
  fast.SetEnabled(false);
  now_ = 400;
  // With the fast timer off, the slow one counts: it started at 0 and is due at 1000, so 600
  // remain at 400.
  EXPECT_EQ(loop_->TimeToNextTimer(), 600u);
  slow.SetInterval(INFINITE);  // the longest interval there is
  EXPECT_EQ(loop_->TimeToNextTimer(), INFINITE - 1);  // a timer runs: never "none"
  slow.SetEnabled(false);
  loop_->Post([] {});
  EXPECT_TRUE(loop_->HasPendingWork());
  // A waiting call makes work pending but does not count as a timer.
  EXPECT_EQ(loop_->TimeToNextTimer(), INFINITE);
}

TEST_F(LoopFixture, AnIdleLoopWaitsThroughItsWaitStepUntilTheNextTimer) {
  auto wait = std::make_shared<SteppingWait>(now_);
  loop_->SetWaitStep(wait);
  TLoopTimer timer;
  std::vector<std::uint64_t> ticks;
  timer.SetInterval(250);
  timer.OnTimer = [&](TObject*) { ticks.push_back(now_); };
  EXPECT_TRUE(loop_->HandleMessage());
  // The limit is 1000, yet the step is asked for 250, because the next timer is nearer than the
  // limit.
  EXPECT_TRUE(loop_->HandleMessage(1000));
  EXPECT_FALSE(loop_->HandleMessage(0));  // nothing due and no time to wait
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{250, 500}));
  EXPECT_EQ(wait->asked, (std::vector<Cardinal>{250, 250}));
}

// A window system's event pump in miniature: it blocks until one of its own events arrives
// or the loop wakes it, handles the event and reports it.
class PumpWait : public TLoopWaitStep {
 public:
  // Returns true when it handled an event, and false after a wake or a time out. At most one event
  // is handled per call; the others stay queued for the next wait.
  bool Wait(Cardinal timeout) override {
    std::unique_lock guard(lock_);
    // Checking the flag under the lock keeps a Wake that comes before the wait from being lost,
    // and sends spurious wake-ups back to sleep.
    const auto ready = [this] { return woken_ || !events_.empty(); };
    if (timeout == INFINITE) {
      changed_.wait(guard, ready);
    } else {
      changed_.wait_for(guard, std::chrono::milliseconds(timeout), ready);
    }
    woken_ = false;
    if (events_.empty()) return false;
    auto event = std::move(events_.front());
    events_.pop_front();
    // The event runs without the lock. It may post to the loop or deliver another event, and both
    // paths can take this mutex again, which is not recursive.
    guard.unlock();
    event();
    return true;
  }
  void Wake() override {
    std::lock_guard guard(lock_);
    woken_ = true;
    changed_.notify_all();
  }
  void Deliver(std::function<void()> event) {
    std::lock_guard guard(lock_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool woken_ = false;
  std::deque<std::function<void()>> events_;
};

TEST(MessageLoopWaitStep, PostsFromOtherThreadsWakeTheStepAndItsEventsEndModalLoops) {
  std::thread ui([] {
    auto loop = TMessageLoop::Current();
    auto pump = std::make_shared<PumpWait>();
    loop->SetWaitStep(pump);
    // A post from a worker ends the idle wait and runs on this thread.
    TThreadID ranOn;
    std::thread worker([&] { loop->Post([&] { ranOn = GetCurrentThreadId(); }); });
    EXPECT_TRUE(loop->HandleMessage(kBound));
    worker.join();
    EXPECT_EQ(ranOn, GetCurrentThreadId());
    // An event of the window system closes a modal loop; no posted call follows it.
    bool closed = false;
    // The worker only delivers the event; the pump runs it on the loop's thread inside Wait. That
    // is why closed can be a plain bool.
    std::thread clicker([&] { pump->Deliver([&] { closed = true; }); });
    // The loop has to test the condition again after the step handled an event, since neither a
    // post nor a timer would make it look.
    EXPECT_TRUE(loop->RunUntil([&] { return closed; }));
    clicker.join();
    // Terminate from another thread wakes the step too.
    std::thread stopper([&] { loop->Terminate(); });
    loop->Run();
    stopper.join();
    EXPECT_TRUE(loop->Terminated());
  });
  ui.join();
}

TEST(MessageLoopModal, ModalLoopsNestTimersTickInsideAndTerminateEndsEveryLoop) {
  std::thread ui([] {
    auto loop = TMessageLoop::Current();
    std::uint64_t now = 0;
    loop->SetClock([&] { return now; });
    loop->SetWaitStep(std::make_shared<SteppingWait>(now));
    std::vector<std::string> ran;
    int ticks = 0;
    TLoopTimer timer;
    timer.SetInterval(100);
    // Ticks 1 and 2 come inside the first modal loop, 3 and 4 inside the nested one. Terminate in
    // tick 4 lets the handler finish, then ends the nested loop, the second modal loop and Run,
    // from the inside out.
    timer.OnTimer = [&](TObject*) {
      ran.push_back("tick " + std::to_string(++ticks));
      if (ticks == 4) {
        loop->Terminate();
        ran.push_back("after Terminate");  // the running handler finishes
      }
    };
    loop->Post([&] {
      ran.push_back("first modal");
      // RunUntil gives true when its condition was met and false when the loop was terminated. The
      // two later loops have a condition that is never met, so only Terminate can end them.
      ran.push_back(loop->RunUntil([&] { return ticks == 2; }) ? "closed" : "ended");
      ran.push_back("second modal");
      // Posted before the second modal loop begins, so that loop picks it up and the nested one
      // runs on top of it.
      loop->Post([&] {
        ran.push_back("nested modal");
        ran.push_back(loop->RunUntil([] { return false; }) ? "closed" : "ended");
      });
      ran.push_back(loop->RunUntil([] { return false; }) ? "closed" : "ended");
    });
    loop->Run();
    ran.push_back("run ended");
    EXPECT_EQ(ran, (std::vector<std::string>{"first modal", "tick 1", "tick 2", "closed", "second modal",
                                             "nested modal", "tick 3", "tick 4", "after Terminate", "ended",
                                             "ended", "run ended"}));
    // Four waits of 100 each; nothing else moved the clock.
    EXPECT_EQ(now, 400u);
  });
  ui.join();
}

TEST(MessageLoopModal, AfterTerminateThePassStartsNothingMore) {
  std::thread ui([] {
    auto loop = TMessageLoop::Current();
    std::uint64_t now = 0;
    loop->SetClock([&] { return now; });
    std::vector<std::string> ran;
    TLoopTimer timer;
    timer.SetInterval(10);
    timer.OnTimer = [&](TObject*) { ran.push_back("tick"); };
    loop->Post([&] {
      loop->Terminate();
      ran.push_back("the terminating call ends");
    });
    loop->Post([&] { ran.push_back("queued behind it"); });
    // The timer is now due as well. The pass still stops after the first call: the queued call and
    // the tick are both left out, and the next pass reports that it did nothing.
    now = 10;
    EXPECT_TRUE(loop->ProcessMessages());
    EXPECT_FALSE(loop->ProcessMessages());
    EXPECT_EQ(ran, (std::vector<std::string>{"the terminating call ends"}));
  });
  ui.join();
}

TEST(MessageLoopSend, RunsOnTheLoopThreadAndGivesUpOnlyWhenTheLoopEndsFirst) {
  std::shared_ptr<TMessageLoop> loop;
  TSimpleEvent ready;
  std::atomic<bool> stop{false};
  std::thread uiThread([&] {
    loop = TMessageLoop::Current();
    ready.SetEvent();
    loop->RunUntil([&] { return stop.load(); });
  });
  ASSERT_EQ(ready.WaitFor(kBound), wrSignaled);
  TThreadID ranOn;
  // Send returns after the call has finished on the loop's thread, so ranOn can be read here
  // without further locking.
  EXPECT_TRUE(loop->Send([&] { ranOn = GetCurrentThreadId(); }));
  EXPECT_NE(ranOn, GetCurrentThreadId());
  // An exception inside the call travels back to the sender and does not end the loop, which the
  // next Send still uses.
  EXPECT_THROW(loop->Send([] { throw EConvertError(u"bad value"); }), EConvertError);
  // The flag is set from within the loop, so RunUntil sees it when it next checks its condition.
  loop->Send([&] { stop = true; });
  uiThread.join();  // its loop ended with its thread
  bool ran = false;
  // The pointer still keeps the loop object alive, but no thread will run the call. Send must
  // notice this and return false where waiting would never end.
  EXPECT_FALSE(loop->Send([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(MessageBoxes, AWorkersBoxIsShownOnTheMainLoopThreadWhileTheWorkerWaits) {
  static std::atomic<TThreadID> shownOn;
  const TMessageBoxHook previous = SetMessageBoxHook([](const TMessageBoxRequest& request) {
    shownOn = GetCurrentThreadId();
    // The last button is the answer: No for MB_YESNO, Cancel for MB_OKCANCEL.
    return request.Answers.back();
  });
  std::thread ui([] {
    auto loop = TMessageLoop::Current();
    TMessageLoop::SetMain(loop);
    std::atomic<int> answer{0};
    std::atomic<TThreadID> firstShownOn;
    std::thread worker([&] {
      const int given = MessageBox(u"Stergeti comanda?", u"Comenzi", MB_YESNO);
      // Copied right away, because the second box below overwrites shownOn with this worker's own
      // thread.
      firstShownOn = shownOn.load();
      // Posting the answer wakes the loop and makes it check its condition; a plain store from
      // this thread might go unnoticed during an idle wait.
      loop->Post([&, given] { answer = given; });
      // The hook answers on this thread once the main loop is gone.
      TMessageLoop::SetMain(nullptr);
      EXPECT_EQ(MessageBox(u"again", u"Comenzi", MB_OKCANCEL), IDCANCEL);
      EXPECT_EQ(shownOn.load(), GetCurrentThreadId());
    });
    EXPECT_TRUE(loop->RunUntil([&] { return answer != 0; }));
    // The join also keeps the worker from using answer and firstShownOn after they are gone, as it
    // captured both by reference.
    worker.join();
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(firstShownOn.load(), GetCurrentThreadId());
  });
  ui.join();
  SetMessageBoxHook(previous);

  // A worker's box after the main loop ended, and a headless one, go to stderr at once.
  std::thread([] {
    auto loop = TMessageLoop::Current();
    TMessageLoop::SetMain(loop);
    loop->Terminate();
    std::thread worker([] {
      for (const bool hooked : {true, false}) {
        std::optional<TScriptedMessageBoxes> boxes;
        // The scripted IDNO must not be used: the answer is the default IDYES and the script
        // records no box. The optional limits the script to the first round, so the second runs
        // without one.
        if (hooked) boxes.emplace(std::vector<int>{IDNO});
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBox(u"Casa inchisa", u"Raport", MB_YESNO), IDYES) << hooked;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Raport: Casa inchisa\n") << hooked;
        if (hooked) {
          EXPECT_TRUE(boxes->Shown().empty());
        }
      }
    });
    worker.join();
    TMessageLoop::SetMain(nullptr);
  }).join();
}

TEST(MessageBoxes, HeadlessBoxesWriteToStderrAndGiveTheDefaultAnswer) {
  struct Case {
    unsigned flags;
    int answer;
  };
  // The flags pick the default button by its place in the set. Of Abort, Retry and Ignore the
  // second is Retry, and of Yes, No and Cancel the third is Cancel; without a flag it is the
  // first.
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY},  // no third button: the first
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const int answer = MessageBox(u"Erroare ! Ceva nu a mers ok !!", u"Velmora \u0218", c.flags);
    // Caption, colon and text come out as one UTF-8 line, so the caption's last letter is the two
    // bytes C8 98.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Velmora \xC8\x98: Erroare ! Ceva nu a mers ok !!\n");
    EXPECT_EQ(answer, c.answer) << c.flags;
  }
}

TEST(MessageBoxes, ScriptedAnswersAreGivenInTurnAndBoxesRecorded) {
  {
    TScriptedMessageBoxes boxes({IDNO, IDRETRY});
    EXPECT_EQ(MessageBox(u"Continue?", u"Question", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(u"Again?", u"Printer", MB_RETRYCANCEL), IDRETRY);
    // Both scripted answers are used up, so this box gives its default, the second button. It is
    // recorded all the same.
    EXPECT_EQ(MessageBox(u"Done", u"Info", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].Text, u"Continue?");
    EXPECT_EQ(shown[1].Caption, u"Printer");
    EXPECT_EQ(shown[2].Answers, (std::vector<int>{IDOK, IDCANCEL}));
  }
  {
    TScriptedMessageBoxes boxes({IDYES});
    // IDYES is not a button of an MB_OK box. The script raises an error here, so a test cannot go
    // on with an answer no user could give.
    EXPECT_THROW(MessageBox(u"Saved", u"Info", MB_OK), EAssertionFailed);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(u"back to stderr", u"Info", MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Info: back to stderr\n");
}

}  // namespace
}  // namespace velmora::rtl
