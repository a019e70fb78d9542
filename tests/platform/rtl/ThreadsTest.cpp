/*
 * Exercises locks, events, threads, atomic counters and named mutexes with real threads. Most
 * checks follow one pattern: a helper thread stores a result in a local of the test, and the join
 * makes that write visible before it is read. Waits that should succeed get the long bound kBound,
 * while waits that should fail get zero or a few milliseconds. Thread subclasses that own what
 * Execute uses must stop and join in their own destructor, before those members go away.
 */
#include "platform/rtl/Threads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

// Long enough never to be hit by a working test, short enough to end a broken one.
constexpr Cardinal kBound = 5000;

TEST(CriticalSection, IsReenteredByItsOwnerAndKeptFromOthersUntilFullyLeft) {
  TCriticalSection lock;
  lock.Enter();
  lock.Enter();
  EXPECT_TRUE(lock.TryEnter());
  lock.Leave();
  // Three successful entries and two leaves: the lock is still held once, which the next wait has
  // to notice.
  lock.Leave();

  // Starts as wrError, a result neither outcome expects, so a wait that never stored anything
  // would fail the check.
  TWaitResult whileHeld = wrError;
  // The wait has to run on another thread, since the owner would simply enter the lock again.
  std::thread([&] { whileHeld = lock.WaitFor(10); }).join();
  EXPECT_EQ(whileHeld, wrTimeout);

  lock.Leave();
  TWaitResult afterLeave = wrError;
  std::thread([&] {
    afterLeave = lock.WaitFor(kBound);
    // The successful wait made this helper the owner, so it must also be the one to leave.
    lock.Release();
  }).join();
  EXPECT_EQ(afterLeave, wrSignaled);
}

TEST(Event, ManualAndAutoResetFollowTheirState) {
  struct Case {
    bool manualReset;
    bool initialState;
    TWaitResult first;
    TWaitResult second;
  };
  const Case cases[] = {
      {true, false, wrTimeout, wrTimeout},
      {true, true, wrSignaled, wrSignaled},  // stays signalled
      {false, false, wrTimeout, wrTimeout},
      {false, true, wrSignaled, wrTimeout},  // lets one waiter through
  };
  for (const auto& c : cases) {
    TEvent event(c.manualReset, c.initialState, u"ignored name");
    // A wait of 0 polls without blocking. Two polls in a row tell the kinds apart: a manual-reset
    // event stays signalled, an auto-reset event is used up by the first.
    EXPECT_EQ(event.WaitFor(0), c.first) << c.manualReset << c.initialState;
    EXPECT_EQ(event.WaitFor(0), c.second) << c.manualReset << c.initialState;
    event.SetEvent();
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
  }
}

TEST(Event, WaitEndsByTimeOutOrBySignalFromAnotherThread) {
  TSimpleEvent event;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event.WaitFor(30), wrTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  // The signal may come before or after the wait begins. The event keeps it until then, so both
  // orders end in wrSignaled.
  std::thread setter([&] { event.SetEvent(); });
  EXPECT_EQ(event.WaitFor(kBound), wrSignaled);
  setter.join();
}

TEST(Event, AutoResetWakesOneWaiterPerSignal) {
  TEvent event(false, false);
  // Acknowledges each wake-up. An auto-reset event holds at most one signal, so setting it again
  // before a waiter has consumed the last one could merge two signals into one.
  TEvent taken(false, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (event.WaitFor(kBound) == wrSignaled) {
        // Counted before the acknowledgement, so the main thread reads exactly i after its i-th
        // wait.
        ++woken;
        taken.SetEvent();
      }
    });
  }
  for (int i = 1; i <= 3; ++i) {
    event.SetEvent();
    ASSERT_EQ(taken.WaitFor(kBound), wrSignaled);
    EXPECT_EQ(woken.load(), i);
  }
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(event.WaitFor(0), wrTimeout);
}

// Waits on its own event until terminated, counting its rounds.
class WaitingThread : public TThread {
 public:
  // The join has to happen here and not in the base class: Execute uses the members below, and
  // TerminatedSet can be reached only while this class is still intact.
  ~WaitingThread() override { TerminateAndWait(); }
  TSimpleEvent wake;
  TSimpleEvent running;
  std::atomic<int> rounds{0};
  // Optional and not owned. The flag must outlive the thread and be assigned before Start, as the
  // pointer itself is not atomic.
  std::atomic<bool>* ended = nullptr;

 protected:
  void Execute() override {
    running.SetEvent();
    while (!Terminated()) {
      // Nothing but a signal ends this wait, which is why TerminatedSet raises wake. The reset
      // comes before Terminated() is read again, so a later signal is kept for the next wait.
      wake.WaitFor(INFINITE);
      wake.ResetEvent();
      ++rounds;
    }
    SetReturnValue(42);
    // The last act of Execute, so seeing it set proves that the body ran to its end.
    if (ended != nullptr) *ended = true;
  }
  void TerminatedSet() override { wake.SetEvent(); }
};

TEST(Thread, IsTerminatedAndJoined) {
  WaitingThread thread;
  EXPECT_TRUE(thread.Suspended());
  thread.Start();
  ASSERT_EQ(thread.running.WaitFor(kBound), wrSignaled);
  EXPECT_FALSE(thread.IsCurrentThread());
  // The thread is known to have entered Execute and sits in an endless wait, so a short bounded
  // wait must time out.
  EXPECT_EQ(thread.WaitFor(10), wrTimeout);
  EXPECT_FALSE(thread.Finished());

  thread.Terminate();
  EXPECT_TRUE(thread.Terminated());
  // Without a bound the wait returns the value given to SetReturnValue; with a bound it returns a
  // TWaitResult.
  EXPECT_EQ(thread.WaitFor(), 42);
  EXPECT_TRUE(thread.Finished());
  EXPECT_GE(thread.rounds.load(), 1);
  EXPECT_FALSE(thread.FatalException());
}

TEST(Thread, DestructionTerminatesAndJoinsARunningThread) {
  std::atomic<bool> ended{false};
  auto thread = std::make_unique<WaitingThread>();
  thread->ended = &ended;
  thread->Start();
  ASSERT_EQ(thread->running.WaitFor(kBound), wrSignaled);
  // The destructor returns only after the join, so the flag can be checked at once without another
  // wait.
  thread.reset();
  EXPECT_TRUE(ended.load());
}

class FunctionThread : public TThread {
 public:
  explicit FunctionThread(std::function<void(FunctionThread&)> body) : body_(std::move(body)) {}
  // Joins while body_ still exists, because Execute may be running it.
  ~FunctionThread() override { TerminateAndWait(); }
  using TThread::SetReturnValue;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(FunctionThread&)> body_;
};

TEST(Thread, KeepsWhatEscapedExecuteAndKnowsItsOwnThread) {
  std::atomic<bool> sawItself{false};
  std::atomic<bool> terminatedOnItsThread{false};
  FunctionThread thread([&](FunctionThread& self) {
    sawItself = self.IsCurrentThread() && self.ThreadID() == GetCurrentThreadId();
    // Leaves Execute on purpose. The exception must end up in FatalException and neither bring the
    // process down nor keep the wait below from being signalled.
    throw EConvertError(u"bad value");
  });
  thread.OnTerminate = [&](TObject* sender) {
    // The handler runs on the thread itself, while Finished() is still false. It is assigned
    // before Start, so no run can miss it.
    terminatedOnItsThread = sender == &thread && thread.IsCurrentThread() && !thread.Finished();
  };
  thread.Start();
  ASSERT_EQ(thread.WaitFor(kBound), wrSignaled);
  EXPECT_TRUE(sawItself.load());
  EXPECT_TRUE(terminatedOnItsThread.load());
  ASSERT_TRUE(thread.FatalException());
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), EConvertError);
}

TEST(Thread, MisuseRaises) {
  FunctionThread idle([](FunctionThread&) {});
  // A thread that was never started could never end, so waiting for it raises instead of blocking.
  EXPECT_THROW(idle.WaitFor(0), EThread);
  idle.Start();
  // A thread starts once. This holds whether or not the empty body has already returned.
  EXPECT_THROW(idle.Start(), EThread);

  std::atomic<bool> raised{false};
  FunctionThread selfWaiter([&](FunctionThread& self) {
    try {
      // A thread that waited for its own end would block for good, so even a wait of 0 raises.
      self.WaitFor(0);
    } catch (const EThread&) {
      raised = true;
    }
  });
  selfWaiter.Start();
  selfWaiter.WaitFor();
  EXPECT_TRUE(raised.load());
}

TEST(Thread, DetachedThreadFreesItselfWhenDone) {
  // Nobody joins a detached thread, so the events are shared with it and stay alive for as long as
  // it needs them.
  auto gone = std::make_shared<TSimpleEvent>();
  class Detached : public TThread {
   public:
    Detached(std::shared_ptr<TSimpleEvent> release, std::shared_ptr<TSimpleEvent> gone)
        : release_(std::move(release)), gone_(std::move(gone)) {}
    ~Detached() override { gone_->SetEvent(); }

   protected:
    void Execute() override { release_->WaitFor(kBound); }

   private:
    std::shared_ptr<TSimpleEvent> release_;
    std::shared_ptr<TSimpleEvent> gone_;
  };
  auto release = std::make_shared<TSimpleEvent>();
  auto thread = std::make_unique<Detached>(release, gone);
  thread->Start();
  TThread::Detach(std::move(thread));
  // While Execute waits for release, the object must still exist.
  EXPECT_EQ(gone->WaitFor(0), wrTimeout);
  release->SetEvent();
  EXPECT_EQ(gone->WaitFor(kBound), wrSignaled);

  // A thread that has ended already is freed at once.
  auto ended = std::make_unique<Detached>(release, gone);
  // Clears the signal left by the first object, so that the last check can only see the second one
  // being freed.
  gone->ResetEvent();
  ended->Start();
  ended->WaitFor();
  TThread::Detach(std::move(ended));
  EXPECT_EQ(gone->WaitFor(0), wrSignaled);
}

TEST(Interlocked, CountsWithoutLosingUpdates) {
  std::atomic<Integer> counter{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) InterlockedIncrement(counter);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter.load(), 4000);
  // Decrement returns the new value, while ExchangeAdd, CompareExchange and Exchange return the
  // old one. The counter goes 4000, 3999, 4000, stays at 4000 on the failed comparison, then
  // becomes 7 and finally 0.
  EXPECT_EQ(InterlockedDecrement(counter), 3999);
  EXPECT_EQ(InterlockedExchangeAdd(counter, 1), 3999);
  EXPECT_EQ(InterlockedCompareExchange(counter, 7, 1), 4000);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(counter, 7, 4000), 4000);
  EXPECT_EQ(InterlockedExchange(counter, 0), 7);
}

// The process id keeps test runs that overlap in time from meeting on the same mutex. The slash,
// colon and backslash are there to be normalised.
String uniqueMutexName(const char* tag) { return S("Velmora/Test:") + S(tag) + u"\\" + IntToStr(getpid()); }

TEST(NamedMutex, NormalisesItsNameAndExcludesOtherHolders) {
  TMutex first(u"  " + uniqueMutexName("Exclude") + u" ", 0);
  EXPECT_EQ(first.Name(), u"velmora test exclude " + IntToStr(getpid()));
  // Differs from the first name in letter case only, so after normalisation both objects stand for
  // one mutex.
  TMutex second(uniqueMutexName("EXCLUDE"), 0);

  first.Acquire();
  first.Acquire();  // the owner may take it again
  TWaitResult other = wrError;
  std::thread([&] { other = second.WaitFor(0); }).join();
  EXPECT_EQ(other, wrTimeout);
  first.Release();
  std::thread([&] { other = second.WaitFor(0); }).join();
  EXPECT_EQ(other, wrTimeout);  // still held once
  first.Release();

  std::thread([&] {
    other = second.WaitFor(kBound);
    // Ownership belongs to the thread that waited, so the release has to happen on this helper
    // too.
    second.Release();
  }).join();
  EXPECT_EQ(other, wrSignaled);
  EXPECT_THROW(first.Release(), EOSError);  // not the owner
}

TEST(NamedMutex, AcquireTimesOutWithTheNameInTheMessage) {
  TMutex holder(uniqueMutexName("timeout"), 0);
  // The 20 is the time in milliseconds that Acquire waits before it raises. The holder can use 0
  // because nobody competes with it.
  TMutex waiter(uniqueMutexName("timeout"), 20);
  holder.Acquire();
  String message;
  std::thread([&] {
    try {
      waiter.Acquire();
    } catch (const EOSError& error) {
      message = error.Message();
    }
  }).join();
  // Position 1 means that the message begins with this text; whatever follows is left open.
  EXPECT_EQ(Pos(waiter.Name() + u".Acquire = WAIT_TIMEOUT\r\n", message), 1) << StringToUTF8(message);
  holder.Release();
}

TEST(NamedMutex, ATakenOverAbandonedMutexIsFreedByOneRelease) {
  auto dying = std::make_unique<TMutex>(uniqueMutexName("abandoned"), 0);
  dying->Acquire();
  dying.reset();  // closed while held

  TMutex heir(uniqueMutexName("abandoned"), kBound);
  // wrAbandoned still hands over ownership, so it is paired with one Release just like wrSignaled.
  EXPECT_EQ(heir.WaitFor(0), wrAbandoned);
  heir.Release();

  TMutex next(uniqueMutexName("abandoned"), 0);
  heir.Acquire();  // no longer abandoned: a plain wait
  heir.Release();
  // The wait succeeds at once and as a plain wrSignaled, so the abandoned state was reported a
  // single time.
  EXPECT_EQ(next.WaitFor(0), wrSignaled);
  next.Release();
}

}  // namespace
}  // namespace velmora::rtl
