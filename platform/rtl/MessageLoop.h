#pragma once
// The headless message loop: one per user-interface thread, with posted calls and timers,
// and the message-box and exception-display hooks that the user-interface layer fills in.
// Without a user interface, a message box writes "<caption>: <text>" to stderr and returns
// its default answer at once, so unattended runs never block.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/Events.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

class TLoopTimer;

using TPostedCall = std::function<void()>;
// Milliseconds on a clock that never goes back.
using TLoopClock = std::function<std::uint64_t()>;

// How an idle loop blocks. The loop's own step waits on its condition variable; a window
// system puts its event pump here, so that its events and the loop's work wake the same wait.
class TLoopWaitStep {
 public:
  virtual ~TLoopWaitStep() = default;
  // The loop's thread: waits up to the time-out (ms, or INFINITE) for work, an event of its
  // own or Wake, and may return earlier. True when it handled an event of its own.
  virtual bool Wait(Cardinal timeout) = 0;
  // Any thread: makes the Wait in progress, or else the next one, return soon.
  virtual void Wake() = 0;
  // The loop's thread: handles the events of its own that are ready now, never waiting.
  // True when it handled any.
  virtual bool Poll() { return false; }
};

class TMessageLoop {
 public:
  // The calling thread's loop, made on first use. Keep the pointer to post from elsewhere.
  static const std::shared_ptr<TMessageLoop>& Current();

  // Any thread: queues a call to run on the loop's thread, after those queued before it.
  void Post(TPostedCall call);
  // The loop's thread: runs what is ready now, namely the calls queued before the pass began
  // and then each due timer once, and tells whether anything ran. Never waits. A call or a
  // tick may run a nested pass, which carries on with what is still queued. An exception
  // from a call or a tick goes to HandleException and the pass goes on.
  bool ProcessMessages();
  // The loop's thread: lets the wait step handle its own events that are ready now (a
  // window system's input and painting), never waiting. Long work on the loop's thread calls
  // it, so that its windows repaint and a press on Cancel arrives.
  bool PollWaitStep();
  // The loop's thread: waits up to the time-out (ms, or INFINITE) for something to become
  // ready, then runs a pass. An event the wait step handled returns at once, so that a
  // modal loop can look whether it ended. False when nothing ran and nothing was handled.
  bool HandleMessage(Cardinal timeout = INFINITE);
  // The loop's thread: handles messages until Terminate.
  void Run();
  // The loop's thread: handles messages until `done` holds or Terminate, and tells whether
  // `done` ended it. A modal form runs one; they nest, and Terminate ends each of them and
  // the Run around them.
  bool RunUntil(const std::function<bool()>& done);
  // Any thread: ends Run and every wait of HandleMessage, now and later; a pass under way
  // starts no further call or tick.
  void Terminate();
  bool Terminated() const;

  // Any thread: runs the call on the loop's thread after those queued before it and waits
  // for it; on the loop's own thread it runs at once. An exception of the call is rethrown
  // here. False, and the call never runs, when the loop ends before it begins.
  bool Send(TPostedCall call);
  // Any thread: makes an idle wait look for work again.
  void WakeUp();
  // Any thread: a posted call is queued or a timer is due.
  bool HasPendingWork() const;
  // Any thread: milliseconds until the next timer is due, 0 when one is due, INFINITE when
  // no timer runs.
  Cardinal TimeToNextTimer() const;
  // The loop's thread: replaces how the loop waits; nullptr goes back to its own wait.
  void SetWaitStep(std::shared_ptr<TLoopWaitStep> step);

  // The user-interface thread's loop, for other threads to post to; nullptr until set or
  // once that loop is gone. The application sets it on its thread.
  static std::shared_ptr<TMessageLoop> Main();
  static void SetMain(const std::shared_ptr<TMessageLoop>& loop);

  // The clock timers run on; tests replace it to step time without sleeping.
  void SetClock(TLoopClock clock);
  std::uint64_t Now() const;
  TThreadID ThreadID() const { return threadId_; }

  TMessageLoop();
  TMessageLoop(const TMessageLoop&) = delete;
  TMessageLoop& operator=(const TMessageLoop&) = delete;

 private:
  friend class TLoopTimer;
  struct PostedEntry {
    std::uint64_t sequence;
    TPostedCall call;
  };
  struct TimerEntry {
    TLoopTimer* timer;
    std::uint64_t due;
    std::uint64_t order;  // timers due together tick in the order they were started
  };

  void checkThread() const;
  Cardinal timeToNextTimerLocked(std::uint64_t now) const;
  bool waitOnCondition(Cardinal timeout);
  bool runOnePosted(std::uint64_t limit);
  bool runOneTimer(std::uint64_t passStart);
  void startTimer(TLoopTimer* timer);
  void stopTimer(TLoopTimer* timer);

  const TThreadID threadId_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<PostedEntry> posted_;
  std::uint64_t nextSequence_ = 0;
  std::map<TLoopTimer*, TimerEntry> timers_;
  std::uint64_t nextTimerOrder_ = 0;
  bool terminated_ = false;
  bool woken_ = false;  // a wake-up the idle wait has not seen yet
  std::shared_ptr<TLoopWaitStep> waitStep_;
  std::shared_ptr<const TLoopClock> clock_;  // shared so that Now can call it unlocked
};

// A timer that ticks on the loop of the thread that made it, every Interval milliseconds
// while Interval is not 0, Enabled is set and OnTimer is assigned. Enabling it, changing the
// interval and assigning the handler start a fresh period. The tick handler gets the sender
// given at construction (the component that wraps the timer), or the timer itself.
class TLoopTimer : public TObject {
 public:
  explicit TLoopTimer(TObject* sender = nullptr);
  ~TLoopTimer() override;

  Cardinal Interval() const { return interval_; }
  void SetInterval(Cardinal value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  HookedEvent<void(TObject* sender)> OnTimer{[this](TNotifyEvent handler) {
    OnTimer.Store(std::move(handler));
    updateTimer();
  }};

 private:
  friend class TMessageLoop;
  void updateTimer();

  std::shared_ptr<TMessageLoop> loop_;
  TObject* sender_;
  Cardinal interval_ = 1000;
  bool enabled_ = true;
};

// --- Exceptions nobody caught -----------------------------------------------------------

// The application object's handler; the default display when none is installed.
using TExceptionHandler = void (*)(TObject* sender, const std::exception_ptr& error);
// Returns the handler it replaces; nullptr goes back to the default display.
TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler handler);
// Passes the error to the application's handler, or to ShowException. EAbort is silent.
void HandleException(TObject* sender, const std::exception_ptr& error);
// The default display: an error box captioned with the program's name, showing the message.
void ShowException(const std::exception_ptr& error);

// --- Message boxes ------------------------------------------------------------------

enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON1 = 0x0,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct TMessageBoxRequest {
  String Caption;
  String Text;
  unsigned Flags = MB_OK;
  // The answers the box offers, one per button, in button order.
  std::vector<int> Answers{IDOK};
  // What pressing Enter would give.
  int DefaultAnswer = IDOK;
};

// Shows the box through the installed hook; without one, writes "<caption>: <text>" to
// stderr and returns the default answer. Any thread: asked on another thread than the main
// loop's, the hook runs on the main loop's thread while the caller waits; should that loop
// end first, the box goes to stderr.
int ShowMessageBox(const TMessageBoxRequest& request);
// A box with one of the MB_ button sets; MB_DEFBUTTONn chooses the default answer.
int MessageBox(const String& text, const String& caption, unsigned flags);

// The user interface's box; returns the hook it replaces. nullptr goes back to stderr.
using TMessageBoxHook = int (*)(const TMessageBoxRequest& request);
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);

// For tests: while it lives, boxes are recorded instead of shown and answered in turn from
// the given answers, then with their default answer. An answer the box does not offer is an
// assertion failure.
class TScriptedMessageBoxes {
 public:
  explicit TScriptedMessageBoxes(std::vector<int> answers = {});
  ~TScriptedMessageBoxes();
  TScriptedMessageBoxes(const TScriptedMessageBoxes&) = delete;
  TScriptedMessageBoxes& operator=(const TScriptedMessageBoxes&) = delete;

  std::vector<TMessageBoxRequest> Shown() const;

 private:
  static int answer(const TMessageBoxRequest& request);

  mutable std::mutex lock_;
  std::deque<int> answers_;
  std::vector<TMessageBoxRequest> shown_;
  TMessageBoxHook previous_;
};

}  // namespace velmora::rtl
