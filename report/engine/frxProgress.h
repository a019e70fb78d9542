#pragma once
// The borderless window that shows what a report is doing, with a bar and a Cancel button.
// The form that was active when it opened is disabled while it shows and enabled again
// however it goes away. A press anywhere but on the button drags the window. It mirrors
// itself on a right-to-left desktop and scales to the screen's pixel density.

#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ScreenLayout.h"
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
  void BeforeDestruction() override;

  // Shows the window, on the remembered form's monitor when there is one, with the bar
  // running from 0 to maxValue.
  void Execute(Integer maxValue, const String& message, bool showCancel, bool showProgress);
  void Reset() { SetPosition(0); }
  // One step, while the position lies within the bar's range.
  void Tick();

  bool Terminated() const { return FTerminated; }
  // True closes the window.
  void SetTerminated(bool value);
  Integer Position() const { return FPosition; }
  // Moves the bar, brings the window to the front and lets pending messages run.
  void SetPosition(Integer value);
  const String& Message() const { return FMessage; }
  void SetMessage(const String& value);
  bool ShowProgress() const { return FProgress; }
  // The bar shows or not; the message sits higher beside it.
  void SetShowProgress(bool value);

  ui::TPanel& Panel1() const { return *FPanel1; }
  ui::TLabel& LMessage() const { return *FLMessage; }
  ui::TProgressBar& Bar() const { return *FBar; }
  ui::TButton& CancelB() const { return *FCancelB; }

  // Everything but the Cancel button is caption: the window moves wherever it is dragged.
  ui::THitTest WMNCHitTest(ui::TPoint point) const override;

 protected:
  void VisibleChanged() override;

 private:
  void enableActiveForm();
  void leave();

  ui::TPanel* FPanel1 = nullptr;
  ui::TLabel* FLMessage = nullptr;
  ui::TProgressBar* FBar = nullptr;
  ui::TButton* FCancelB = nullptr;
  ui::TCustomForm* FActiveForm = nullptr;
  std::uint64_t FActiveFormId = 0;
  bool FTerminated = false;
  Integer FPosition = 0;
  String FMessage;
  bool FProgress = false;
  // The screen's density when the window was laid out; the message's place follows it.
  Integer pixelsPerInch_ = ui::ScreenPixelsPerInch();
};

// What a report's progress hook makes: the window above, freed with the adapter.
std::unique_ptr<TfrxProgressWindow> CreateProgressWindow();

}  // namespace velmora::report
