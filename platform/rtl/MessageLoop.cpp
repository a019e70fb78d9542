/*
 * Runs posted calls and timers on the thread that owns the loop, and routes exceptions and message
 * boxes through it. Other threads hand work over with Post or Send; both queue it under lock_ and
 * wake the loop, which waits in HandleMessage either on a condition variable or in an installed
 * wait step. User code, clocks and wait steps run with lock_ released, so they can call back into
 * the loop. Exceptions from posted calls and timers end in HandleException, and its default is a
 * message box, answered by a hook or written to stderr.
 */
#include "platform/rtl/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

std::uint64_t steadyMilliseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::atomic<TExceptionHandler> applicationExceptionHandler{nullptr};
std::atomic<TMessageBoxHook> messageBoxHook{nullptr};
std::atomic<TScriptedMessageBoxes*> scriptedBoxes{nullptr};
std::mutex mainLoopLock;
std::weak_ptr<TMessageLoop> mainLoop;

}  // namespace

// --- TMessageLoop --------------------------------------------------------------------

TMessageLoop::TMessageLoop() : threadId_(GetCurrentThreadId()), clock_(std::make_shared<const TLoopClock>(&steadyMilliseconds)) {}

const std::shared_ptr<TMessageLoop>& TMessageLoop::Current() {
  // A loop whose thread has ended can run nothing more: ending it releases whoever waits
  // in Send.
  struct Holder {
    std::shared_ptr<TMessageLoop> loop = std::make_shared<TMessageLoop>();
    ~Holder() { loop->Terminate(); }
  };
  thread_local const Holder holder;
  return holder.loop;
}

// The loop is held weakly, so this gives null once its owners have let it go; the returned pointer
// keeps it alive for the caller.
std::shared_ptr<TMessageLoop> TMessageLoop::Main() {
  std::lock_guard guard(mainLoopLock);
  return mainLoop.lock();
}

void TMessageLoop::SetMain(const std::shared_ptr<TMessageLoop>& loop) {
  std::lock_guard guard(mainLoopLock);
  mainLoop = loop;
}

void TMessageLoop::checkThread() const {
  VELMORA_ASSERT(GetCurrentThreadId() == threadId_, u"A message loop runs only on its own thread");
}

void TMessageLoop::Post(TPostedCall call) {
  {
    std::lock_guard guard(lock_);
    posted_.push_back({nextSequence_++, std::move(call)});
  }
  WakeUp();
}

// woken_ stays set until a wait consumes it, so a wake-up that arrives between looking at the
// queue and starting to wait is not lost. The step is copied so that it survives a concurrent
// SetWaitStep while Wake runs.
void TMessageLoop::WakeUp() {
  std::shared_ptr<TLoopWaitStep> step;
  {
    std::lock_guard guard(lock_);
    woken_ = true;
    changed_.notify_all();
    step = waitStep_;
  }
  if (step) step->Wake();
}

// On the loop's own thread the call runs directly, as waiting for itself would never end. From
// another thread it is queued, and an exception it throws is rethrown here rather than handled by
// the loop. False means that the loop ended before the call began and that it will not run.
bool TMessageLoop::Send(TPostedCall call) {
  if (GetCurrentThreadId() == threadId_) {
    call();
    return true;
  }
  // Shared by both sides, since the queued call can outlive the sender's wait. lock_ guards the
  // three flags.
  struct Exchange {
    bool started = false;
    bool done = false;
    bool abandoned = false;
    std::exception_ptr error;
  };
  auto exchange = std::make_shared<Exchange>();
  Post([this, exchange, call = std::move(call)] {
    {
      std::lock_guard guard(lock_);
      // The sender has already returned, and whatever the call refers to on its stack may be gone.
      if (exchange->abandoned) return;
      exchange->started = true;
    }
    try {
      call();
    } catch (...) {
      // Needs no lock: the sender reads it only after seeing done, which is set under lock_
      // afterwards.
      exchange->error = std::current_exception();
    }
    std::lock_guard guard(lock_);
    exchange->done = true;
    changed_.notify_all();
  });
  std::unique_lock guard(lock_);
  // Once the call has begun it is waited for even if the loop ends meanwhile.
  changed_.wait(guard, [&] { return exchange->done || (terminated_ && !exchange->started); });
  if (!exchange->done) {
    exchange->abandoned = true;
    return false;
  }
  if (exchange->error) std::rethrow_exception(exchange->error);
  return true;
}

bool TMessageLoop::HasPendingWork() const {
  const std::uint64_t now = Now();
  std::lock_guard guard(lock_);
  return !posted_.empty() || timeToNextTimerLocked(now) == 0;
}

Cardinal TMessageLoop::TimeToNextTimer() const {
  const std::uint64_t now = Now();
  std::lock_guard guard(lock_);
  return timeToNextTimerLocked(now);
}

// Gives 0 for an overdue timer and INFINITE when there are no timers; a timer due at 1500 gives
// 300 when now is 1200. The caller holds lock_ and reads the clock beforehand, because Now takes
// the same lock.
Cardinal TMessageLoop::timeToNextTimerLocked(std::uint64_t now) const {
  std::uint64_t wait = INFINITE;
  for (const auto& [timer, entry] : timers_) wait = std::min(wait, entry.due > now ? entry.due - now : 0);
  // A timer further off than INFINITE - 1 ms is waited for in steps.
  return wait >= INFINITE && !timers_.empty() ? INFINITE - 1 : static_cast<Cardinal>(wait);
}

void TMessageLoop::SetWaitStep(std::shared_ptr<TLoopWaitStep> step) {
  checkThread();
  std::lock_guard guard(lock_);
  waitStep_ = std::move(step);
}

bool TMessageLoop::waitOnCondition(Cardinal timeout) {
  std::unique_lock guard(lock_);
  const auto woken = [this] { return woken_ || terminated_; };
  if (timeout == INFINITE) {
    changed_.wait(guard, woken);
  } else {
    changed_.wait_for(guard, std::chrono::milliseconds(timeout), woken);
  }
  // Cleared under the same lock that the waker takes. The result is false because waking up is not
  // handled work; the caller looks at the queue and timers again.
  woken_ = false;
  return false;
}

// Runs the oldest call if its sequence number is below limit. It is taken off the queue before it
// runs, so a nested pass started by the call cannot run it twice.
bool TMessageLoop::runOnePosted(std::uint64_t limit) {
  TPostedCall call;
  {
    std::lock_guard guard(lock_);
    // Once terminated, the loop ends after the running call: nothing more starts.
    if (terminated_ || posted_.empty() || posted_.front().sequence >= limit) return false;
    call = std::move(posted_.front().call);
    posted_.pop_front();
  }
  try {
    call();
  } catch (...) {
    HandleException(nullptr, std::current_exception());
  }
  return true;
}

// Ticks the timer that has been due longest; equal due times go by the order in which the timers
// were started. Timers that come due after passStart wait for the next pass.
bool TMessageLoop::runOneTimer(std::uint64_t passStart) {
  TNotifyEvent handler;
  TObject* sender = nullptr;
  const std::uint64_t now = Now();
  {
    std::lock_guard guard(lock_);
    if (terminated_) return false;
    const TimerEntry* next = nullptr;
    for (const auto& [timer, entry] : timers_) {
      if (entry.due <= passStart && (next == nullptr || entry.due < next->due ||
                                     (entry.due == next->due && entry.order < next->order))) {
        next = &entry;
      }
    }
    if (next == nullptr) return false;
    TimerEntry& due = timers_.at(next->timer);
    // The next period counts from this tick, so a nested pass does not tick it again.
    due.due = now + due.timer->interval_;
    handler = due.timer->OnTimer;
    sender = due.timer->sender_ != nullptr ? due.timer->sender_ : due.timer;
  }
  // The handler is a copy: the tick may free its own timer.
  try {
    handler(sender);
  } catch (...) {
    HandleException(sender, std::current_exception());
  }
  return true;
}

// One pass runs the calls queued at its start, then the timers due by then. With nextSequence_ at
// 7, calls 5 and 6 run and a call they post gets 7 and waits, so a call that keeps posting itself
// cannot hold up the timers or the caller.
bool TMessageLoop::ProcessMessages() {
  checkThread();
  const std::uint64_t passStart = Now();
  std::uint64_t limit = 0;
  {
    std::lock_guard guard(lock_);
    limit = nextSequence_;
  }
  bool ran = false;
  while (runOnePosted(limit)) ran = true;
  while (runOneTimer(passStart)) ran = true;
  return ran;
}

bool TMessageLoop::PollWaitStep() {
  checkThread();
  std::shared_ptr<TLoopWaitStep> step;
  {
    std::lock_guard guard(lock_);
    step = waitStep_;
  }
  return step && step->Poll();
}

// Waits until there is work, then runs one pass. Returns false when the time runs out or the loop
// has ended without anything handled; a timeout of 0 returns at once if nothing is pending. A bare
// wake-up only makes it look again, without returning.
bool TMessageLoop::HandleMessage(Cardinal timeout) {
  checkThread();
  // The timeout is measured on the real steady clock, so a clock set with SetClock affects timers
  // but not this limit.
  const auto start = std::chrono::steady_clock::now();
  bool handled = false;
  while (!handled) {
    Cardinal wait = INFINITE;
    std::shared_ptr<TLoopWaitStep> step;
    const std::uint64_t now = Now();
    {
      std::lock_guard guard(lock_);
      if (terminated_) return false;
      if (!posted_.empty()) break;
      wait = timeToNextTimerLocked(now);
      if (wait == 0) break;
      if (timeout != INFINITE) {
        const auto elapsed = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (elapsed >= timeout) return false;
        // Sleeps for the nearer of the two limits: with a timer 250 ms away and 30 of 100 ms used,
        // it waits 70 ms.
        wait = static_cast<Cardinal>(std::min<std::uint64_t>(wait, timeout - elapsed));
      }
      step = waitStep_;
    }
    // An event the step handled may have ended a modal loop: the caller looks again.
    handled = step ? step->Wait(wait) : waitOnCondition(wait);
  }
  if (Terminated()) return handled;
  return ProcessMessages() || handled;
}

void TMessageLoop::Run() {
  RunUntil([] { return false; });
}

// done is asked before Terminated, so a condition already met gives true even on an ended loop. It
// is asked again only after HandleMessage returns.
bool TMessageLoop::RunUntil(const std::function<bool()>& done) {
  checkThread();
  while (!done()) {
    if (Terminated()) return false;
    HandleMessage();
  }
  return true;
}

void TMessageLoop::Terminate() {
  {
    std::lock_guard guard(lock_);
    terminated_ = true;
  }
  WakeUp();
}

bool TMessageLoop::Terminated() const {
  std::lock_guard guard(lock_);
  return terminated_;
}

// An empty clock restores the steady one. The wake-up makes a sleeping loop work out its timer
// wait again with the new clock.
void TMessageLoop::SetClock(TLoopClock clock) {
  {
    std::lock_guard guard(lock_);
    clock_ = std::make_shared<const TLoopClock>(clock ? std::move(clock) : TLoopClock(&steadyMilliseconds));
  }
  WakeUp();
}

// The clock runs outside the lock: a test clock may dispatch input, which reads the clock.
std::uint64_t TMessageLoop::Now() const {
  std::shared_ptr<const TLoopClock> clock;
  {
    std::lock_guard guard(lock_);
    clock = clock_;
  }
  return (*clock)();
}

// Starting again counts a full interval from now and places the timer behind others with the same
// due time.
void TMessageLoop::startTimer(TLoopTimer* timer) {
  const std::uint64_t now = Now();
  {
    std::lock_guard guard(lock_);
    timers_[timer] = {timer, now + timer->interval_, nextTimerOrder_++};
  }
  WakeUp();
}

void TMessageLoop::stopTimer(TLoopTimer* timer) {
  std::lock_guard guard(lock_);
  timers_.erase(timer);
}

// --- TLoopTimer ----------------------------------------------------------------------

TLoopTimer::TLoopTimer(TObject* sender) : loop_(TMessageLoop::Current()), sender_(sender) {}

// The loop keeps a plain pointer to the timer, so the entry has to go before the timer does.
TLoopTimer::~TLoopTimer() { loop_->stopTimer(this); }

void TLoopTimer::SetInterval(Cardinal value) {
  if (value == interval_) return;
  interval_ = value;
  updateTimer();
}

void TLoopTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  updateTimer();
}

// Stopping first means that each change of interval or state restarts the period. An interval of 0
// or a missing handler leaves the timer stopped.
void TLoopTimer::updateTimer() {
  loop_->checkThread();
  loop_->stopTimer(this);
  if (interval_ != 0 && enabled_ && OnTimer) loop_->startTimer(this);
}

// --- Exceptions ----------------------------------------------------------------------

TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler handler) {
  return applicationExceptionHandler.exchange(handler);
}

// EAbort ends the operation silently. Everything else goes to the application's handler or,
// without one, to a message box.
void HandleException(TObject* sender, const std::exception_ptr& error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const EAbort&) {
    return;
  } catch (...) {
  }
  if (TExceptionHandler handler = applicationExceptionHandler.load()) {
    handler(sender, error);
  } else {
    ShowException(error);
  }
}

void ShowException(const std::exception_ptr& error) {
  String text;
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    text = e.Message();
  } catch (const std::exception& e) {
    text = UTF8ToString(e.what());
  } catch (...) {
    text = u"Unknown exception";
  }
  MessageBox(text, ChangeFileExt(ExtractFileName(ExeName()), u""), MB_OK | MB_ICONERROR);
}

// --- Message boxes -------------------------------------------------------------------

int ShowMessageBox(const TMessageBoxRequest& request) {
  if (TMessageBoxHook hook = messageBoxHook.load()) {
    const std::shared_ptr<TMessageLoop> main = TMessageLoop::Main();
    if (main == nullptr || main->ThreadID() == GetCurrentThreadId()) return hook(request);
    // Boxes belong to the user-interface thread; this thread waits for the answer.
    int answer = request.DefaultAnswer;
    // Capturing by reference works because Send returns only after the call has finished or can no
    // longer start.
    if (main->Send([&] { answer = ShowMessageBox(request); })) return answer;
  }
  const std::string line = StringToUTF8(request.Caption + u": " + request.Text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return request.DefaultAnswer;
}

int MessageBox(const String& text, const String& caption, unsigned flags) {
  TMessageBoxRequest request;
  request.Caption = caption;
  request.Text = text;
  request.Flags = flags;
  switch (flags & 0xF) {
    case MB_OKCANCEL: request.Answers = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: request.Answers = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: request.Answers = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: request.Answers = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: request.Answers = {IDRETRY, IDCANCEL}; break;
    default: request.Answers = {IDOK}; break;
  }
  // Bits 8 to 11 hold the default button, counted from 0. MB_YESNO with 0x100 gives IDNO; with
  // 0x200 the index is past the two answers, so the first, IDYES, is used.
  const std::size_t defaultButton = (flags >> 8) & 0xF;
  request.DefaultAnswer = request.Answers[defaultButton < request.Answers.size() ? defaultButton : 0];
  return ShowMessageBox(request);
}

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) { return messageBoxHook.exchange(hook); }

// Takes over the message box hook for the object's lifetime and puts the previous one back at the
// end. Only one such object can be active, because the hook finds it through the single
// scriptedBoxes pointer.
TScriptedMessageBoxes::TScriptedMessageBoxes(std::vector<int> answers)
    : answers_(answers.begin(), answers.end()), previous_(SetMessageBoxHook(&TScriptedMessageBoxes::answer)) {
  TScriptedMessageBoxes* expected = nullptr;
  VELMORA_ASSERT(scriptedBoxes.compare_exchange_strong(expected, this), u"Message boxes are scripted already");
}

TScriptedMessageBoxes::~TScriptedMessageBoxes() {
  scriptedBoxes.store(nullptr);
  SetMessageBoxHook(previous_);
}

std::vector<TMessageBoxRequest> TScriptedMessageBoxes::Shown() const {
  std::lock_guard guard(lock_);
  return shown_;
}

// Records every request, then gives the scripted answers in order and, once they are used up, each
// box's default. The lock is needed because without a main loop the hook runs on whichever thread
// shows the box.
int TScriptedMessageBoxes::answer(const TMessageBoxRequest& request) {
  TScriptedMessageBoxes* self = scriptedBoxes.load();
  VELMORA_ASSERT(self != nullptr, u"No scripted message boxes");
  std::lock_guard guard(self->lock_);
  self->shown_.push_back(request);
  if (self->answers_.empty()) return request.DefaultAnswer;
  const int result = self->answers_.front();
  self->answers_.pop_front();
  VELMORA_ASSERT(std::find(request.Answers.begin(), request.Answers.end(), result) != request.Answers.end(),
                 u"The scripted answer is not one the box offers");
  return result;
}

}  // namespace velmora::rtl
