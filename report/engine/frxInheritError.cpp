/*
 * Asks the user what to do with duplicate names and turns the answer into a
 * TfrxInheritErrorChoice. The constructor lays out the whole dialog in code, with a warning sign
 * drawn on a canvas instead of loaded. RegisterInheritErrorForm installs the prompt; each question
 * then creates a fresh form, shows it modally and reads its radio buttons before freeing it.
 */
#include "report/engine/frxInheritError.h"

#include <memory>

#include "platform/graphics/Colors.h"
#include "platform/ui/ScreenLayout.h"
#include "report/core/frxClass.h"
#include "report/core/frxRes.h"

namespace velmora::report {

namespace {

// A warning sign: a yellow triangle with an exclamation mark, on a background of
// transparentColor.
void drawWarningSign(graphics::TBitmap& sign, graphics::TColor transparentColor) {
  sign.SetPixelFormat(graphics::pf24bit);
  sign.SetSize(32, 32);
  graphics::TCanvas& canvas = sign.Canvas();
  canvas.Brush().SetColor(transparentColor);
  canvas.FillRect({0, 0, 32, 32});
  canvas.Pen().SetColor(graphics::clBlack);
  canvas.Brush().SetColor(graphics::clYellow);
  canvas.Polygon({{16, 2}, {30, 29}, {2, 29}});
  canvas.Brush().SetColor(graphics::clBlack);
  // The mark is two black rectangles, a bar from y 10 to 21 and a dot from y 23 to 26, both
  // starting one pixel left of the triangle's apex at x 16.
  canvas.Rectangle(15, 10, 18, 21);
  canvas.Rectangle(15, 23, 18, 26);
}

}  // namespace

TfrxInheritErrorForm::TfrxInheritErrorForm(rtl::TComponent* owner) : ui::TForm(owner) {
  SetBorderStyle(ui::bsDialog);
  ui::TForm::SetPosition(ui::poScreenCenter);
  SetBounds(0, 0, 369, 137);
  SetCaption(GetResources().Get(u"6000"));
  ImageList1 = std::make_unique<ui::TImageList>(32, 32);
  graphics::TBitmap sign;
  drawWarningSign(sign, graphics::clFuchsia);
  // The mask has to be the colour the sign was drawn on: those pixels turn transparent.
  ImageList1->AddMasked(sign, graphics::clFuchsia);
  PaintBox1 = new ui::TPaintBox(this);
  PaintBox1->SetParent(this);
  PaintBox1->SetBounds(10, 10, 32, 32);
  PaintBox1->OnPaint = [this](rtl::TObject*) {
    graphics::TCanvas& canvas = *PaintBox1->Canvas();
    // The masked image leaves its corners unpainted, so the box is filled with its own colour
    // first.
    canvas.Brush().SetColor(PaintBox1->Color());
    canvas.FillRect({0, 0, 32, 32});
    ImageList1->Draw(canvas, 0, 0, 0);
  };
  MessageL = new ui::TLabel(this);
  MessageL->SetParent(this);
  MessageL->SetBounds(54, 10, 305, 32);
  MessageL->SetWordWrap(true);
  MessageL->SetCaption(GetResources().Get(u"6001"));
  DeleteRB = new ui::TRadioButton(this);
  DeleteRB->SetParent(this);
  DeleteRB->SetBounds(54, 50, 305, 17);
  DeleteRB->SetCaption(GetResources().Get(u"6002"));
  // Deleting is preselected and OkB is the default button, so Enter on a fresh dialog means
  // delete.
  DeleteRB->SetChecked(true);
  RenameRB = new ui::TRadioButton(this);
  RenameRB->SetParent(this);
  RenameRB->SetBounds(54, 72, 305, 17);
  RenameRB->SetCaption(GetResources().Get(u"6003"));
  OkB = new ui::TButton(this);
  OkB->SetParent(this);
  OkB->SetBounds(203, 102, 75, 25);
  OkB->SetCaption(GetResources().Get(u"1"));
  OkB->SetDefault(true);
  OkB->SetModalResult(ui::mrOk);
  CancelB = new ui::TButton(this);
  CancelB->SetParent(this);
  CancelB->SetBounds(284, 102, 75, 25);
  CancelB->SetCaption(GetResources().Get(u"2"));
  CancelB->SetCancel(true);
  CancelB->SetModalResult(ui::mrCancel);
  // Laid out left to right: a right-to-left desktop reads it from the other side.
  if (ui::UseRightToLeftAlignment()) ui::FlipChildren(*this, true);
  // Laid out for 96 pixels per inch: a denser screen gets it larger, as the preview window.
  if (ui::ScreenPixelsPerInch() != 96) ui::ScaleControl(*this, ui::ScreenPixelsPerInch(), 96);
}

void RegisterInheritErrorForm() {
  SetInheritErrorPrompt([](TfrxReport*) {
    std::unique_ptr<TfrxInheritErrorForm, rtl::FreeObject> form(
        ui::TCustomForm::CreateNew<TfrxInheritErrorForm>(nullptr));
    // Cancel, Esc and closing the window all end in something other than mrOk, so the radio
    // buttons count only after OK.
    if (form->ShowModal() != ui::mrOk) return TfrxInheritErrorChoice::Cancel;
    return form->DeleteRB->Checked() ? TfrxInheritErrorChoice::DeleteDuplicates
                                     : TfrxInheritErrorChoice::RenameDuplicates;
  });
}

}  // namespace velmora::report
