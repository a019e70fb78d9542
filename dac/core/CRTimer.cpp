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

void TCRTimer::UpdateTimer() {
  // The loop timer holds a handler only while one is set, so that it stays idle otherwise.
  if (OnTimer)
    FTimer->OnTimer = [this](rtl::TObject*) { Timer(); };
  else
    FTimer->OnTimer = nullptr;
}

void TCRTimer::Timer() {
  if (OnTimer) OnTimer(this);
}

// The processor alone owns its timer: were the owner to free it too, whichever went second
// would free it again.
TCRIntervalProcessor::TCRIntervalProcessor(rtl::TComponent*) : FTimer(new TCRTimer(nullptr)) {}

TCRIntervalProcessor::~TCRIntervalProcessor() {
  delete FTimer;
}

}  // namespace velmora::dac
