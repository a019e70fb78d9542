/*
 * Asks the user for a report password in a small modal dialog and hands the typed text to report
 * loading. The constructor builds a drawn padlock, a label, a masked edit and two buttons whose
 * modal results close the dialog. RegisterPasswordForm installs a callback that creates the form,
 * shows it and copies the text out; it has to run before loading can ask with this dialog.
 */
#include "report/engine/frxPassword.h"

#include <memory>

#include "platform/graphics/Colors.h"
#include "platform/ui/ScreenLayout.h"
#include "report/core/frxClassOptions.h"
#include "report/core/frxRes.h"

namespace velmora::report {

namespace {

// A padlock: the shackle over a body with a keyhole.
void drawPadlock(graphics::TBitmap& bitmap) {
  bitmap.SetPixelFormat(graphics::pf32bit);
  bitmap.SetSize(32, 32);
  graphics::TCanvas& canvas = bitmap.Canvas();
  canvas.Brush().SetColor(graphics::clBtnFace);
  canvas.FillRect({0, 0, 32, 32});
  canvas.Pen().SetColor(graphics::clGray);
  canvas.Pen().SetWidth(3);
  canvas.Brush().SetStyle(graphics::bsClear);
  canvas.Ellipse(9, 3, 23, 19);
  canvas.Pen().SetWidth(1);
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Pen().SetColor(graphics::clBlack);
  canvas.Brush().SetColor(graphics::clOlive);
  // Drawn after the shackle so that it covers the lower half of the ring: the ellipse reaches down
  // to 19 and the body starts at 13, so just the arch stays visible.
  canvas.Rectangle(5, 13, 27, 30);
  canvas.Brush().SetColor(graphics::clBlack);
  canvas.Ellipse(14, 17, 19, 22);
  canvas.Rectangle(15, 21, 18, 26);
}

}  // namespace

TfrxPasswordForm::TfrxPasswordForm(rtl::TComponent* owner) : ui::TForm(owner) {
  SetBorderStyle(ui::bsDialog);
  ui::TForm::SetPosition(ui::poScreenCenter);
  SetBounds(0, 0, 289, 105);
  SetCaption(GetResources().Get(u"5000"));
  Image1 = new ui::TImage(this);
  Image1->SetParent(this);
  Image1->SetBounds(10, 10, 32, 32);
  drawPadlock(Image1->Picture()->Bitmap());
  PasswordL = new ui::TLabel(this);
  PasswordL->SetParent(this);
  PasswordL->SetBounds(54, 10, 225, 16);
  PasswordL->SetCaption(GetResources().Get(u"5001"));
  PasswordE = new ui::TEdit(this);
  PasswordE->SetParent(this);
  PasswordE->SetBounds(54, 30, 225, 21);
  PasswordE->SetTabStop(true);
  PasswordE->SetPasswordChar(u'*');
  OkB = new ui::TButton(this);
  OkB->SetParent(this);
  OkB->SetBounds(123, 70, 75, 25);
  OkB->SetCaption(GetResources().Get(u"1"));
  OkB->SetDefault(true);
  OkB->SetModalResult(ui::mrOk);
  CancelB = new ui::TButton(this);
  CancelB->SetParent(this);
  CancelB->SetBounds(204, 70, 75, 25);
  CancelB->SetCaption(GetResources().Get(u"2"));
  CancelB->SetCancel(true);
  CancelB->SetModalResult(ui::mrCancel);
  // The caret starts in the edit, so the password can be typed at once and sent with Enter through
  // the default button.
  SetActiveControl(PasswordE);
  // Laid out left to right: a right-to-left desktop reads it from the other side.
  if (ui::UseRightToLeftAlignment()) ui::FlipChildren(*this, true);
  // Laid out for 96 pixels per inch: a denser screen gets it larger, as the preview window.
  if (ui::ScreenPixelsPerInch() != 96) ui::ScaleControl(*this, ui::ScreenPixelsPerInch(), 96);
}

void RegisterPasswordForm() {
  SetPasswordPrompt([](rtl::String& typed) {
    // A new form for every prompt, freed on each way out; the text must therefore be copied before
    // the lambda returns.
    std::unique_ptr<TfrxPasswordForm, rtl::FreeObject> form(
        ui::TCustomForm::CreateNew<TfrxPasswordForm>(ui::Application));
    // Anything but OK reports false and leaves the caller's string as it was.
    if (form->ShowModal() != ui::mrOk) return false;
    typed = form->PasswordE->Text();
    return true;
  });
}

}  // namespace velmora::report
