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

}  // namespace

// --- TMessageLoop --------------------------------------------------------------------

TMessageLoop::TMessageLoop() : threadId_(GetCurrentThreadId()), clock_(&steadyMilliseconds) {}

const std::shared_ptr<TMessageLoop>& TMessageLoop::Current() {
  thread_local const std::shared_ptr<TMessageLoop> loop = std::make_shared<TMessageLoop>();
  return loop;
}

void TMessageLoop::checkThread() const {
  VELMORA_ASSERT(GetCurrentThreadId() == threadId_, u"A message loop runs only on its own thread");
}

void TMessageLoop::Post(TPostedCall call) {
  std::lock_guard guard(lock_);
  posted_.push_back({nextSequence_++, std::move(call)});
  changed_.notify_all();
}

bool TMessageLoop::runOnePosted(std::uint64_t limit) {
  TPostedCall call;
  {
    std::lock_guard guard(lock_);
    if (posted_.empty() || posted_.front().sequence >= limit) return false;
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

bool TMessageLoop::runOneTimer(std::uint64_t passStart) {
  TNotifyEvent handler;
  TObject* sender = nullptr;
  {
    std::lock_guard guard(lock_);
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
    due.due = clock_() + due.timer->interval_;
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

bool TMessageLoop::ProcessMessages() {
  checkThread();
  std::uint64_t limit = 0;
  std::uint64_t passStart = 0;
  {
    std::lock_guard guard(lock_);
    limit = nextSequence_;
    passStart = clock_();
  }
  bool ran = false;
  while (runOnePosted(limit)) ran = true;
  while (runOneTimer(passStart)) ran = true;
  return ran;
}

bool TMessageLoop::HandleMessage(Cardinal timeout) {
  checkThread();
  {
    std::unique_lock guard(lock_);
    const auto start = std::chrono::steady_clock::now();
    while (!terminated_ && posted_.empty()) {
      const std::uint64_t now = clock_();
      std::uint64_t wait = UINT64_MAX;
      for (const auto& [timer, entry] : timers_) wait = std::min(wait, entry.due > now ? entry.due - now : 0);
      if (wait == 0) break;
      if (timeout != INFINITE) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (elapsed.count() >= static_cast<std::int64_t>(timeout)) return false;
        wait = std::min<std::uint64_t>(wait, timeout - static_cast<std::uint64_t>(elapsed.count()));
      }
      if (wait == UINT64_MAX) {
        changed_.wait(guard);
      } else {
        changed_.wait_for(guard, std::chrono::milliseconds(wait));
      }
    }
    if (terminated_) return false;
  }
  return ProcessMessages();
}

void TMessageLoop::Run() {
  while (!Terminated()) HandleMessage();
}

void TMessageLoop::Terminate() {
  std::lock_guard guard(lock_);
  terminated_ = true;
  changed_.notify_all();
}

bool TMessageLoop::Terminated() const {
  std::lock_guard guard(lock_);
  return terminated_;
}

void TMessageLoop::SetClock(TLoopClock clock) {
  std::lock_guard guard(lock_);
  clock_ = clock ? std::move(clock) : TLoopClock(&steadyMilliseconds);
  changed_.notify_all();
}

std::uint64_t TMessageLoop::Now() const {
  std::lock_guard guard(lock_);
  return clock_();
}

void TMessageLoop::startTimer(TLoopTimer* timer) {
  std::lock_guard guard(lock_);
  timers_[timer] = {timer, clock_() + timer->interval_, nextTimerOrder_++};
  changed_.notify_all();
}

void TMessageLoop::stopTimer(TLoopTimer* timer) {
  std::lock_guard guard(lock_);
  timers_.erase(timer);
}

// --- TLoopTimer ----------------------------------------------------------------------

TLoopTimer::TLoopTimer(TObject* sender) : loop_(TMessageLoop::Current()), sender_(sender) {}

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

void TLoopTimer::updateTimer() {
  loop_->checkThread();
  loop_->stopTimer(this);
  if (interval_ != 0 && enabled_ && OnTimer) loop_->startTimer(this);
}

// --- Exceptions ----------------------------------------------------------------------

TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler handler) {
  return applicationExceptionHandler.exchange(handler);
}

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
  if (TMessageBoxHook hook = messageBoxHook.load()) return hook(request);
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
  const std::size_t defaultButton = (flags >> 8) & 0xF;
  request.DefaultAnswer = request.Answers[defaultButton < request.Answers.size() ? defaultButton : 0];
  return ShowMessageBox(request);
}

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) { return messageBoxHook.exchange(hook); }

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
