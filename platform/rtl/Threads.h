#pragma once
// Threads, locks and events.
//
// Process-wide state once threads run: the class registry, published properties, object
// ids, code pages, the collation locale, the clock override, resources and custom variant
// types may change at any time and guard themselves. FormatSettings() is set up before the
// first thread starts and only read afterwards; a thread that needs other formats passes
// its own TFormatSettings to the overloads that take one.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/rtl/Events.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

inline constexpr Cardinal INFINITE = 0xFFFFFFFFu;

// This thread's own table of type Table (one per type), made on first use. On the heap: a
// thread's own variables are carved from its stack when it starts, and a thread started with
// a small stack (an embedded database server's timer) would fail to start or run short.
template <class Table>
Table& ThreadOwnTable() {
  thread_local std::unique_ptr<Table> table;
  if (table == nullptr) table = std::make_unique<Table>();
  return *table;
}

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

class TSynchroObject : public TObject {
 public:
  virtual void Acquire() = 0;
  virtual void Release() = 0;
  virtual TWaitResult WaitFor(Cardinal timeout) = 0;
};

// A recursive lock: the owning thread may enter it again, and leaves it as often.
class TCriticalSection : public TSynchroObject {
 public:
  void Acquire() override { WaitFor(INFINITE); }
  // Leaving a lock the caller does not hold is an assertion failure.
  void Release() override;
  // Takes the lock within the time; wrTimeout when another thread keeps it.
  TWaitResult WaitFor(Cardinal timeout) override;
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  bool TryEnter() { return WaitFor(0) == wrSignaled; }
  // So that std::lock_guard and std::unique_lock can hold it.
  void lock() { Acquire(); }
  void unlock() { Release(); }
  bool try_lock() { return TryEnter(); }

 private:
  // Built on a plain mutex and condition rather than the timed recursive mutex, whose
  // timed wait the thread sanitizer cannot follow.
  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;
  unsigned depth_ = 0;
};

// An event that threads wait for. A manual-reset event stays signalled until Reset; an
// auto-reset event lets one waiter through and resets itself. The name of the original
// system object is accepted and ignored: events are never shared between processes here.
class TEvent : public TSynchroObject {
 public:
  TEvent(bool manualReset = true, bool initialState = false, const String& name = String());
  void SetEvent();
  void ResetEvent();
  // INFINITE waits without a limit; 0 only tests.
  TWaitResult WaitFor(Cardinal timeout) override;
  void Acquire() override { WaitFor(INFINITE); }
  void Release() override {}

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool manualReset_;
  bool signalled_;
};

// A manual-reset event, initially not signalled.
class TSimpleEvent : public TEvent {
 public:
  TSimpleEvent() : TEvent(true, false) {}
};

// A mutex shared by every process of this user under one name, kept as a locked file in the
// runtime folder. The name is trimmed and lower-cased, and "/", ":" and "\" become spaces.
// A holder that died leaves the lock free and marked, and the next wait reports wrAbandoned
// while still taking it, as the original system object did.
class TMutex : public TSynchroObject {
 public:
  TMutex(const String& name, Cardinal timeout);
  ~TMutex() override;
  // Waits for Timeout(); an abandoned mutex is waited for once more. Any other outcome
  // raises EOSError "<name>.Acquire = WAIT_TIMEOUT" (or WAIT_ABANDONED), a line break and
  // the system's text.
  void Acquire() override;
  void Release() override;
  TWaitResult WaitFor(Cardinal timeout) override;
  const String& Name() const { return name_; }
  Cardinal Timeout() const { return timeout_; }

 private:
  String name_;
  Cardinal timeout_;
  int handle_ = -1;
  std::mutex ownerLock_;
  std::condition_variable released_;
  // Set while a thread of this process holds the file lock or is trying to take it.
  bool busy_ = false;
  std::thread::id owner_;
  int depth_ = 0;
};

// --- Atomic counters ------------------------------------------------------------------

// Each returns the value after the change (Increment, Decrement) or before it (the others).
template <typename T>
T InterlockedIncrement(std::atomic<T>& target) {
  return target.fetch_add(1) + 1;
}
template <typename T>
T InterlockedDecrement(std::atomic<T>& target) {
  return target.fetch_sub(1) - 1;
}
template <typename T>
T InterlockedExchangeAdd(std::atomic<T>& target, T value) {
  return target.fetch_add(value);
}
template <typename T>
T InterlockedExchange(std::atomic<T>& target, T value) {
  return target.exchange(value);
}
// Stores exchange when the target holds comparand.
template <typename T>
T InterlockedCompareExchange(std::atomic<T>& target, T exchange, T comparand) {
  target.compare_exchange_strong(comparand, exchange);
  return comparand;
}

// --- Threads --------------------------------------------------------------------------

using TThreadID = std::thread::id;
TThreadID GetCurrentThreadId();

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// A thread running Execute. It is created suspended: Start runs it. A derived class that
// starts at once calls Start as the last step of its own constructor, since the thread must
// not run Execute on a half-built object.
//
// Destruction terminates the thread and waits for its end. A derived class whose Execute
// uses the derived object's own members calls TerminateAndWait first in its destructor, as
// those members are gone by the time this class's destructor runs.
class TThread : public TObject {
 public:
  TThread();
  ~TThread() override;

  // Starts a thread created suspended; a second Start raises EThread.
  void Start();
  // Asks Execute to end; it checks Terminated(). Calls TerminatedSet.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  bool Suspended() const { return !started_; }
  bool Finished() const;
  // Waits for the end of Execute: wrSignaled when it has ended, wrTimeout otherwise. Waiting
  // for a thread that was never started, or for itself, raises EThread.
  TWaitResult WaitFor(Cardinal timeout);
  // Waits without a limit and returns ReturnValue.
  Integer WaitFor();
  void TerminateAndWait();

  // Hands a running thread over to itself: it frees itself when Execute ends (or at once,
  // when it has ended already). Its work must then hold nothing but shared state.
  static void Detach(std::unique_ptr<TThread> thread);
  bool FreeOnTerminate() const;
  // Set before Start; the thread object is then freed by its own thread when Execute ends.
  void SetFreeOnTerminate(bool value);

  // Accepted and ignored: every thread runs at the default priority.
  TThreadPriority Priority() const { return priority_; }
  void SetPriority(TThreadPriority value) { priority_ = value; }

  TThreadID ThreadID() const { return threadId_.load(); }
  // True when the caller runs on this thread.
  bool IsCurrentThread() const { return started_ && ThreadID() == GetCurrentThreadId(); }
  Integer ReturnValue() const { return returnValue_.load(); }
  // What escaped Execute, if anything; the thread ends quietly with it.
  std::exception_ptr FatalException() const;

  // Runs on this thread with the thread as sender once Execute has ended, before the thread
  // counts as finished. What it raises is kept like an exception of Execute.
  TNotifyEvent OnTerminate;

 protected:
  virtual void Execute() = 0;
  // Called by Terminate: a thread waiting on its own event overrides this to wake up.
  virtual void TerminatedSet() {}
  void SetReturnValue(Integer value) { returnValue_.store(value); }

 private:
  void run();

  std::thread thread_;
  std::atomic<TThreadID> threadId_{};
  bool started_ = false;
  std::atomic<bool> terminated_{false};
  std::atomic<Integer> returnValue_{0};
  TThreadPriority priority_ = tpNormal;
  mutable std::mutex stateLock_;
  std::condition_variable finishedChanged_;
  bool finished_ = false;
  bool freeOnTerminate_ = false;
  std::exception_ptr fatalException_;
};

}  // namespace velmora::rtl
