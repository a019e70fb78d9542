/*
 * Builds the text search dialog from three rows docked to the top and remembers the confirmed text
 * from one dialog to the next. The constructor creates the controls, sizes the form through
 * fitToRows, and only then mirrors and scales the finished layout. When the form shows, it is
 * sized again and filled with the remembered text; activation selects that text, and hiding after
 * OK stores the edited text back for later dialogs.
 */
#include "report/engine/frxSearchDialog.h"

#include "platform/ui/ScreenLayout.h"
#include "report/core/frxRes.h"

namespace velmora::report {

namespace {

// Returns a mutable reference to one static string, so the hide handler can assign through it and
// later dialogs read the same value. It is empty until a search is confirmed.
rtl::String& lastSearchText() {
  static rtl::String text;
  return text;
}

}  // namespace

const rtl::String& TfrxSearchDialog::LastSearchText() { return lastSearchText(); }

TfrxSearchDialog::TfrxSearchDialog(rtl::TComponent* owner) : ui::TForm(owner) {
  SetCaption(ResourceText(300));
  SetBorderStyle(ui::bsDialog);
  // Lets the form's OnKeyDown see F1 before the focused edit does.
  SetKeyPreview(true);
  SetBounds(0, 0, 330, 170);
  ui::TForm::SetPosition(ui::poScreenCenter);
  // Rows stacked from the top; the form is as high as the rows it shows.
  const auto addRow = [this](const char16_t* name, Integer height) {
    auto* row = new ui::TPanel(this);
    row->SetParent(this);
    row->SetName(name);
    row->SetBevelOuter(ui::bvNone);
    row->SetHeight(height);
    row->SetAlign(ui::alTop);
    return row;
  };
  FReplacePanel = addRow(u"ReplacePanel", 50);
  FReplacePanel->SetVisible(false);
  FReplaceL = new ui::TLabel(FReplacePanel);
  FReplaceL->SetParent(FReplacePanel);
  FReplaceL->SetBounds(8, 4, 300, 16);
  FReplaceL->SetCaption(ResourceText(303));
  FReplaceE = new ui::TEdit(FReplacePanel);
  FReplaceE->SetParent(FReplacePanel);
  FReplaceE->SetName(u"ReplaceE");
  FReplaceE->SetBounds(8, 22, 310, 24);
  FPanel2 = addRow(u"Panel2", 56);
  FTextL = new ui::TLabel(FPanel2);
  FTextL->SetParent(FPanel2);
  FTextL->SetBounds(8, 8, 300, 16);
  FTextL->SetCaption(ResourceText(301));
  FTextE = new ui::TEdit(FPanel2);
  FTextE->SetParent(FPanel2);
  FTextE->SetBounds(8, 26, 310, 24);
  FPanel3 = addRow(u"Panel3", 84);
  FSearchL = new ui::TGroupBox(FPanel3);
  FSearchL->SetParent(FPanel3);
  FSearchL->SetBounds(8, 4, 220, 70);
  FSearchL->SetCaption(ResourceText(302));
  FTopCB = new ui::TCheckBox(FSearchL);
  FTopCB->SetParent(FSearchL);
  FTopCB->SetBounds(8, 18, 200, 20);
  FTopCB->SetCaption(ResourceText(304));
  FCaseCB = new ui::TCheckBox(FSearchL);
  FCaseCB->SetParent(FSearchL);
  FCaseCB->SetBounds(8, 42, 200, 20);
  FCaseCB->SetCaption(ResourceText(305));
  FOkB = new ui::TButton(FPanel3);
  FOkB->SetParent(FPanel3);
  FOkB->SetBounds(240, 10, 78, 26);
  FOkB->SetCaption(ResourceText(1));
  FOkB->SetDefault(true);
  FOkB->SetModalResult(ui::mrOk);
  FCancelB = new ui::TButton(FPanel3);
  FCancelB->SetParent(FPanel3);
  FCancelB->SetBounds(240, 44, 78, 26);
  FCancelB->SetCaption(ResourceText(2));
  FCancelB->SetCancel(true);
  FCancelB->SetModalResult(ui::mrCancel);
  // With the replace row hidden this gives 56 + 84 = 140 in place of the 170 set above. It runs
  // before the scaling below, while the rows still have their 96-pixel heights.
  fitToRows();
  SetActiveControl(FTextE);
  // Measured again because ReplacePanel can be made visible after construction; unscaled, the
  // height then becomes 50 + 56 + 84 = 190.
  OnShow = [this](rtl::TObject*) {
    fitToRows();
    FTextE->SetText(lastSearchText());
  };
  // The last search's text stands selected, so typing replaces it.
  OnActivate = [this](rtl::TObject*) {
    FTextE->SetFocus();
    FTextE->SelectAll();
  };
  OnKeyDown = [this](rtl::TObject*, ui::Word& key, ui::TShiftState) {
    if (key == ui::VK_F1) GetResources().Help(this);
  };
  OnHide = [this](rtl::TObject*) {
    // Any result other than OK leaves the remembered text as it was.
    if (ModalResult() == ui::mrOk) lastSearchText() = FTextE->Text();
  };
  // Laid out left to right: a right-to-left desktop reads it from the other side.
  if (ui::UseRightToLeftAlignment()) ui::FlipChildren(*this, true);
  // Laid out for 96 pixels per inch: a denser screen gets it larger, as the preview window.
  if (ui::ScreenPixelsPerInch() != 96) ui::ScaleControl(*this, ui::ScreenPixelsPerInch(), 96);
}

TfrxSearchDialog::~TfrxSearchDialog() = default;

void TfrxSearchDialog::fitToRows() {
  Integer height = 0;
  for (const ui::TPanel* row : {FReplacePanel, FPanel2, FPanel3}) {
    if (row->Visible()) height += row->Height();
  }
  SetHeight(height);
}

}  // namespace velmora::report
