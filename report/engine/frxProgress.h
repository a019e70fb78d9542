#pragma once
// The borderless window that shows what a report is doing, with a Cancel button. The form
// that was active when it opened is disabled while it shows and enabled again however it
// goes away.

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "report/core/frxClassEngine.h"

namespace velmora::report {

using rtl::Integer;
using rtl::String;

class TfrxProgress : public ui::TForm {
  VELMORA_CLASS(TfrxProgress, ui::TForm)

 public:
  explicit TfrxProgress(rtl::TComponent* owner);
  ~TfrxProgress() override;

  void Execute(Integer maxValue, const String& message, bool showCancel, bool showProgress);
  void Reset() { SetPosition(0); }
  // One step, while the position lies within the bar's range.
  void Tick();

  bool Terminated() const { return FTerminated; }
  // True closes the window.
  void SetTerminated(bool value);
  Integer Position() const { return FPosition; }
  void SetPosition(Integer value);
  Integer MaxValue() const { return FMaxValue; }
  const String& Message() const { return FMessage; }
  void SetMessage(const String& value);
  bool ShowProgress() const { return FProgress; }
  // The bar shows or not; the message sits higher beside it.
  void SetShowProgress(bool value);

  ui::TLabel& LMessage() const { return *FLMessage; }
  ui::TButton& CancelB() const { return *FCancelB; }

 protected:
  void VisibleChanged() override;

 private:
  void enableActiveForm();

  ui::TLabel* FLMessage = nullptr;
  ui::TButton* FCancelB = nullptr;
  ui::TCustomForm* FActiveForm = nullptr;
  std::uint64_t FActiveFormId = 0;
  bool FTerminated = false;
  Integer FPosition = 0;
  Integer FMaxValue = 100;
  String FMessage;
  bool FProgress = false;
};

// What a report's progress hook makes: the window above, freed with the adapter.
std::unique_ptr<TfrxProgressWindow> CreateProgressWindow();

}  // namespace velmora::report
