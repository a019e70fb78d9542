#include "report/engine/frxProgress.h"

#include "platform/rtl/MessageLoop.h"
#include "report/core/frxRes.h"

namespace velmora::report {

TfrxProgress::TfrxProgress(rtl::TComponent* owner) : ui::TForm(owner) {
  SetBorderStyle(ui::bsNone);
  ui::TForm::SetPosition(ui::poScreenCenter);
  SetBounds(0, 0, 271, 101);
  FLMessage = new ui::TLabel(this);
  FLMessage->SetParent(this);
  FLMessage->SetBounds(16, 11, 237, 20);
  FLMessage->SetAlignment(ui::taCenter);
  FCancelB = new ui::TButton(this);
  FCancelB->SetParent(this);
  FCancelB->SetBounds(100, 64, 75, 25);
  FCancelB->SetCaption(GetResources().Get(u"2"));
  FCancelB->SetCancel(true);
  FCancelB->OnClick = [this](rtl::TObject*) { SetTerminated(true); };
  FActiveForm = ui::Screen().ActiveForm();
  if (FActiveForm != nullptr) {
    FActiveFormId = FActiveForm->ObjectId();
    FActiveForm->SetEnabled(false);
  }
}

TfrxProgress::~TfrxProgress() { enableActiveForm(); }

void TfrxProgress::enableActiveForm() {
  if (FActiveForm != nullptr && rtl::TObject::FindLiveObject(FActiveFormId) == FActiveForm) {
    FActiveForm->SetEnabled(true);
  }
}

void TfrxProgress::VisibleChanged() {
  ui::TForm::VisibleChanged();
  if (!Visible()) enableActiveForm();
}

void TfrxProgress::Execute(Integer maxValue, const String& message, bool showCancel, bool showProgress) {
  FTerminated = false;
  FCancelB->SetVisible(showCancel);
  SetShowProgress(showProgress);
  Reset();
  FMaxValue = maxValue;
  SetMessage(message);
  Show();
  ui::ProcessMessages();
}

void TfrxProgress::Tick() {
  if (FPosition < FMaxValue && FPosition >= 0) SetPosition(FPosition + 1);
}

void TfrxProgress::SetPosition(Integer value) {
  FPosition = value;
  ui::ProcessMessages();
}

void TfrxProgress::SetMessage(const String& value) {
  FMessage = value;
  FLMessage->SetCaption(value);
}

void TfrxProgress::SetShowProgress(bool value) {
  FProgress = value;
  FLMessage->SetTop(value ? 15 : 35);
}

void TfrxProgress::SetTerminated(bool value) {
  FTerminated = value;
  if (value) Close();
}

namespace {

class ProgressWindow : public TfrxProgressWindow {
 public:
  ProgressWindow() : form_(ui::TCustomForm::CreateNew<TfrxProgress>(nullptr)) {}
  ~ProgressWindow() override { rtl::TObject::Free(form_); }
  void Execute(Integer maxValue, const String& message, bool showCancel, bool showProgress) override {
    form_->Execute(maxValue, message, showCancel, showProgress);
  }
  void SetMessage(const String& value) override { form_->SetMessage(value); }
  bool Terminated() const override { return form_->Terminated(); }

 private:
  TfrxProgress* form_;
};

}  // namespace

std::unique_ptr<TfrxProgressWindow> CreateProgressWindow() { return std::make_unique<ProgressWindow>(); }

}  // namespace velmora::report
