#include "dac/core/CRTimer.h"

namespace velmora::dac {

TCRTimer::TCRTimer(rtl::TComponent* AOwner)
    : rtl::TComponent(AOwner), FTimer(std::make_unique<rtl::TLoopTimer>(this)) {}

TCRTimer::~TCRTimer() {
  FTimer->SetEnabled(false);
}

void TCRTimer::SetInterval(rtl::Cardinal Value) {
  if (Value != FTimer->Interval()) FTimer->SetInterval(Value);
}

void TCRTimer::SetEnabled(bool Value) {
  if (Value != FTimer->Enabled()) FTimer->SetEnabled(Value);
}

void TCRTimer::SetOnTimer(rtl::TNotifyEvent Value) {
  FOnTimer = std::move(Value);
  UpdateTimer();
}

void TCRTimer::UpdateTimer() {
  // The loop timer holds a handler only while one is set, so that it stays idle otherwise.
  if (FOnTimer)
    FTimer->SetOnTimer([this](rtl::TObject*) { Timer(); });
  else
    FTimer->SetOnTimer(nullptr);
}

void TCRTimer::Timer() {
  if (FOnTimer) FOnTimer(this);
}

// The processor alone owns its timer: were the owner to free it too, whichever went second
// would free it again.
TCRIntervalProcessor::TCRIntervalProcessor(rtl::TComponent*) : FTimer(new TCRTimer(nullptr)) {}

TCRIntervalProcessor::~TCRIntervalProcessor() {
  delete FTimer;
}

}  // namespace velmora::dac
