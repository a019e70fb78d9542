/*
 * Shows a small borderless window with a message, a progress bar and a Cancel button while a long
 * job runs. The constructor disables the form that was active, and hiding or destroying the window
 * enables it again. The job calls Execute once to set up and show the window, then SetPosition or
 * Tick as it advances; these process waiting messages, so a click on Cancel gets through and sets
 * the flag the job reads with Terminated. ProgressWindow wraps the form behind the
 * TfrxProgressWindow interface, which CreateProgressWindow returns.
 */
#include "report/engine/frxProgress.h"

#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Numbers.h"
#include "report/core/frxRes.h"

namespace velmora::report {

namespace {

void setFont(ui::TControl& control, const String& name) {
  control.Font()->SetName(name);
  control.Font()->SetSize(8);
}

}  // namespace

TfrxProgress::TfrxProgress(rtl::TComponent* owner) : ui::TForm(owner) {
  SetBorderStyle(ui::bsNone);
  ui::TForm::SetPosition(ui::poScreenCenter);
  SetBounds(0, 0, 271, 101);
  setFont(*this, u"MS Sans Serif");
  FPanel1 = new ui::TPanel(this);
  FPanel1->SetName(u"Panel1");
  FPanel1->SetParent(this);
  FPanel1->SetAlign(ui::alClient);
  FPanel1->SetBevelOuter(ui::bvRaised);
  FPanel1->SetBevelWidth(2);
  setFont(*FPanel1, u"MS Sans Serif");
  FLMessage = new ui::TLabel(this);
  FLMessage->SetName(u"LMessage");
  FLMessage->SetParent(FPanel1);
  FLMessage->SetBounds(16, 11, 237, 20);
  FLMessage->SetAlignment(ui::taCenter);
  setFont(*FLMessage, u"Tahoma");
  FBar = new ui::TProgressBar(this);
  FBar->SetName(u"Bar");
  FBar->SetParent(FPanel1);
  FBar->SetBounds(16, 37, 237, 17);
  FBar->SetStep(1);
  FCancelB = new ui::TButton(this);
  FCancelB->SetName(u"CancelB");
  FCancelB->SetParent(FPanel1);
  FCancelB->SetBounds(100, 64, 75, 25);
  setFont(*FCancelB, u"Tahoma");
  FCancelB->SetCaption(GetResources().Get(u"2"));
  FCancelB->SetCancel(true);
  FCancelB->SetModalResult(ui::mrCancel);
  FCancelB->OnClick = [this](rtl::TObject*) { SetTerminated(true); };
  FActiveForm = ui::Screen().ActiveForm();
  if (FActiveForm != nullptr) {
    // The id is kept beside the pointer so that later calls can tell whether this form still
    // exists.
    FActiveFormId = FActiveForm->ObjectId();
    FActiveForm->SetEnabled(false);
  }
  FBar->SetMin(0);
  FBar->SetMax(100);
  FPosition = 0;
  // Laid out in pixels for a left-to-right desktop at 96 per inch.
  if (ui::UseRightToLeftAlignment()) ui::FlipChildren(*this, true);
  ui::ScaleControl(*this, pixelsPerInch_, 96);
}

TfrxProgress::~TfrxProgress() { leave(); }

void TfrxProgress::BeforeDestruction() {
  leave();
  ui::TForm::BeforeDestruction();
}

// Runs from both BeforeDestruction and the destructor; the second run finds the window already
// hidden. The form behind is enabled first, since a disabled window cannot take the activation
// that Hide passes on.
void TfrxProgress::leave() {
  enableActiveForm();
  // Freed while shown, the window would leave no form active, and the next progress window
  // (the second of two exports) would find none to disable. Hidden first, it hands the
  // activation back to the form behind it, as closing it does.
  if (Visible()) Hide();
}

void TfrxProgress::enableActiveForm() {
  // The form may have been freed while the job ran, so the pointer is used only if its id still
  // finds the same object.
  if (FActiveForm != nullptr && rtl::TObject::FindLiveObject(FActiveFormId) == FActiveForm) {
    FActiveForm->SetEnabled(true);
  }
}

void TfrxProgress::VisibleChanged() {
  ui::TForm::VisibleChanged();
  if (!Visible()) enableActiveForm();
}

void TfrxProgress::Execute(Integer maxValue, const String& message, bool showCancel, bool showProgress) {
  // Cleared first, so a window used again does not start out cancelled.
  FTerminated = false;
  FCancelB->SetVisible(showCancel);
  SetShowProgress(showProgress);
  FBar->SetMin(0);
  Reset();
  FBar->SetMax(maxValue);
  SetMessage(message);
  Show();
  if (FActiveForm != nullptr && rtl::TObject::FindLiveObject(FActiveFormId) == FActiveForm) {
    MakeFullyVisible(&FActiveForm->Monitor());
  }
  // Lets the window paint before the caller begins its work.
  ui::ProcessMessages();
}

void TfrxProgress::Tick() {
  // Stops at the maximum: with a range of 0 to 3, three calls reach 3 and a fourth does nothing.
  if (FPosition < FBar->Max() && FPosition >= FBar->Min()) SetPosition(FPosition + 1);
}

void TfrxProgress::SetPosition(Integer value) {
  FPosition = value;
  FBar->SetPosition(value);
  BringToFront();
  // A click on Cancel can be handled inside this call, so Terminated may have changed by the time
  // it returns.
  ui::ProcessMessages();
}

void TfrxProgress::SetMessage(const String& value) {
  FMessage = value;
  FLMessage->SetCaption(value);
  FLMessage->Invalidate();
}

void TfrxProgress::SetShowProgress(bool value) {
  FProgress = value;
  FBar->SetVisible(value);
  // Without the bar the message moves down into the free space. At 192 pixels per inch the tops
  // are 30 and 70.
  FLMessage->SetTop(rtl::MulDiv(value ? 15 : 35, pixelsPerInch_, 96));
}

void TfrxProgress::SetTerminated(bool value) {
  FTerminated = value;
  // Closing hides the window, and VisibleChanged then enables the form behind it.
  if (value) Close();
}

// Reporting the window as a caption lets it be dragged by any point, although it has no title bar.
// A visible Cancel button is left out, or its clicks would be taken for a drag.
ui::THitTest TfrxProgress::WMNCHitTest(ui::TPoint point) const {
  const ui::TPoint onButton = FCancelB->FormToClient(point);
  const bool overButton = onButton.X >= 0 && onButton.Y >= 0 && onButton.X < FCancelB->Width() &&
                          onButton.Y < FCancelB->Height();
  return FCancelB->Showing() && overButton ? ui::htClient : ui::htCaption;
}

namespace {

class ProgressWindow : public TfrxProgressWindow {
 public:
  // Created without an owner, so the destructor below has to free it.
  ProgressWindow() : form_(ui::TCustomForm::CreateNew<TfrxProgress>(nullptr)) {}
  ~ProgressWindow() override { rtl::TObject::Free(form_); }
  void Execute(Integer maxValue, const String& message, bool showCancel, bool showProgress) override {
    form_->Execute(maxValue, message, showCancel, showProgress);
  }
  void SetMessage(const String& value) override { form_->SetMessage(value); }
  void SetPosition(Integer value) override { form_->SetPosition(value); }
  bool Terminated() const override { return form_->Terminated(); }

 private:
  TfrxProgress* form_;
};

}  // namespace

std::unique_ptr<TfrxProgressWindow> CreateProgressWindow() { return std::make_unique<ProgressWindow>(); }

}  // namespace velmora::report
