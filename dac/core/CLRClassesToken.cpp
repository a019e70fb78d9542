// The cancellation token and the toolkit exceptions of the CLRClasses unit.
#include "dac/core/CLRClasses.h"
#include "dac/core/CRFunctions.h"
#include "platform/rtl/Exceptions.h"

namespace velmora::dac {

using rtl::Exception;

namespace {

const char16_t kOperationCanceled[] = u"Operation canceled";

// A callback's error is kept as a new exception of the same class, known by name.
std::unique_ptr<Exception> copyOf(const Exception& e) {
  // The object caught in Cancel need not outlive its handler, so a copy is kept. Names must match
  // exactly: a class that is not listed comes back as a plain Exception with the same message.
  const String name = e.ClassName();
  if (name == u"ArgumentException") return std::make_unique<ArgumentException>(e.Message());
  if (name == u"InvalidDataException") return std::make_unique<InvalidDataException>(e.Message());
  if (name == u"InvalidOperationException") return std::make_unique<InvalidOperationException>(e.Message());
  if (name == u"JSONException") return std::make_unique<JSONException>(e.Message());
  if (name == u"OperationCanceledException") return std::make_unique<OperationCanceledException>(e.Message());
  return std::make_unique<Exception>(e.Message());
}

String joinMessages(const std::vector<std::unique_ptr<Exception>>& exceptions) {
  String message;
  for (std::size_t i = 0; i < exceptions.size(); ++i) {
    if (i > 0) message += u"\r\n";
    message += exceptions[i]->Message();
  }
  return message;
}

}  // namespace

// The base is initialized first, so joinMessages reads the messages before the loop moves the
// pointers out of the vector.
AggregateException::AggregateException(std::vector<std::unique_ptr<Exception>> exceptions)
    : Exception(joinMessages(exceptions)) {
  for (auto& e : exceptions) FExceptions.emplace_back(std::move(e));
}

TScCancellationToken::TScCancellationToken() : FWaiter(CreateEventObject(false)) {}

// Releases any sleeper before the event goes.
TScCancellationToken::~TScCancellationToken() { FWaiter->SetEvent(); }

// Callbacks registered so far are dropped without being called, so they must be registered again
// for the next round.
void TScCancellationToken::ReInit() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FState = ctsInited;
    FOnCancelEventList.clear();
  }
  FWaiter->ResetEvent();
}

bool TScCancellationToken::IsCancellationRequested() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FState != ctsInited;
}

void TScCancellationToken::ThrowIfCancellationRequested() const {
  if (IsCancellationRequested()) throw OperationCanceledException(kOperationCanceled);
}

// Only the call that finds ctsInited notifies; a later one returns at once, even while callbacks
// are still running.
void TScCancellationToken::Cancel() {
  std::vector<rtl::TThreadMethod> callbacks;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FState != ctsInited) return;
    // Signal and state change share the lock. A sleeper woken in Delay needs FLock for its check,
    // so it cannot still read ctsInited between these two lines.
    FWaiter->SetEvent();
    FState = ctsNotifying;
    // With the list taken out, callbacks run without the lock and may call back into the token;
    // the mutex is not recursive.
    callbacks.swap(FOnCancelEventList);
  }
  std::vector<std::unique_ptr<Exception>> errors;
  for (const auto& callback : callbacks) {
    try {
      callback();
    } catch (const Exception& e) {
      // One failing callback does not keep the others from running; the errors are thrown together
      // once the state is ctsCanceled.
      errors.push_back(copyOf(e));
    }
  }
  {
    std::lock_guard<std::mutex> guard(FLock);
    FState = ctsCanceled;
  }
  if (!errors.empty()) throw AggregateException(std::move(errors));
}

void TScCancellationToken::Delay(Cardinal Timeout) {
  ThrowIfCancellationRequested();
  // Running out the timeout is the normal end. A signal leads to a second check, which throws if
  // the token was canceled.
  if (FWaiter->WaitFor(Timeout) != rtl::wrSignaled) return;
  ThrowIfCancellationRequested();
  FWaiter->ResetEvent();
}

void TScCancellationToken::Register(const rtl::TThreadMethod& Event) {
  if (!Event) return;
  bool runNow = false;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // ctsNotifying counts as well: Cancel has already taken the list by then, so an entry added
    // now would miss its call.
    if (FState != ctsInited) {
      runNow = true;
    } else {
      bool present = false;
      for (const auto& e : FOnCancelEventList) present = present || e == Event;
      if (!present) FOnCancelEventList.push_back(Event);
    }
  }
  // Runs on the caller's thread, and an exception goes straight to that caller, not into an
  // AggregateException.
  if (runNow) Event();
}

// A callback that Cancel has already taken out of the list is not found here and may still run
// after this returns.
void TScCancellationToken::Unregister(const rtl::TThreadMethod& Event) {
  if (!Event) return;
  std::lock_guard<std::mutex> guard(FLock);
  for (auto it = FOnCancelEventList.begin(); it != FOnCancelEventList.end(); ++it) {
    if (*it == Event) {
      FOnCancelEventList.erase(it);
      return;
    }
  }
}

}  // namespace velmora::dac
