#pragma once
// A repeating timer that ticks on the thread that made it, inside that thread's message
// loop. Programs without a user interface run the same loop headless, so the tick never
// races the owner's code: the interval processor always uses this timer.

#include <memory>

#include "platform/rtl/Component.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

class TCRTimer : public rtl::TComponent {
  VELMORA_CLASS(TCRTimer, rtl::TComponent)

 public:
  explicit TCRTimer(rtl::TComponent* AOwner);
  ~TCRTimer() override;

  rtl::Cardinal Interval() const { return FTimer->Interval(); }
  void SetInterval(rtl::Cardinal Value);
  bool Enabled() const { return FTimer->Enabled(); }
  void SetEnabled(bool Value);
  // Assigning restarts the period, even with the same handler.
  rtl::HookedEvent<void(rtl::TObject* Sender)> OnTimer{[this](rtl::TNotifyEvent Handler) {
    OnTimer.Store(std::move(Handler));
    UpdateTimer();
  }};

 protected:
  // Fires OnTimer with the timer as sender.
  virtual void Timer();

 private:
  void UpdateTimer();

  std::unique_ptr<rtl::TLoopTimer> FTimer;
};

// Ticks OnTimer every Interval milliseconds on the creating thread's loop.
class TCRIntervalProcessor : public rtl::TObject {
 public:
  explicit TCRIntervalProcessor(rtl::TComponent* AOwner);
  ~TCRIntervalProcessor() override;
  TCRIntervalProcessor(const TCRIntervalProcessor&) = delete;
  TCRIntervalProcessor& operator=(const TCRIntervalProcessor&) = delete;

  bool Enabled() const { return FTimer->Enabled(); }
  void SetEnabled(bool Value) { FTimer->SetEnabled(Value); }
  rtl::Cardinal Interval() const { return FTimer->Interval(); }
  void SetInterval(rtl::Cardinal Value) { FTimer->SetInterval(Value); }
  // Ticks with the inner timer as sender.
  rtl::HookedEvent<void(rtl::TObject* Sender)> OnTimer{[this](rtl::TNotifyEvent Handler) {
    OnTimer.Store(Handler);
    FTimer->OnTimer = std::move(Handler);
  }};

 private:
  TCRTimer* FTimer;
};

}  // namespace velmora::dac
