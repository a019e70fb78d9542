/*
 * Lets the user edit a report page's paper size, orientation and margins, and writes back only
 * what was edited. fill loads the page when the dialog shows, refusal checks the edited values
 * when OK tries to close it, and store writes them when it hides, so FReport and FPage have to be
 * set before showing. FEdited, FOrientationEdited and FSizeEdited record the user's changes;
 * FUpdating keeps the form's own writes to its controls from being recorded. The page holds
 * millimetres, while the boxes show centimetres or inches, converted by toDisplay and fromDisplay.
 */
#include "report/engine/frxPageSettingsForm.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/IniFiles.h"
#include "platform/ui/ScreenLayout.h"
#include "report/core/frxPrinter.h"
#include "report/core/frxRes.h"
#include "report/core/frxUtils.h"

namespace velmora::report {

namespace {

// The paper number of a size of the user's own: fill falls back to it, and SizeCBClick swaps the
// two sides for it.
constexpr Integer kCustomPaper = 256;
// Ten metres: more than any paper, and a page the window still lays out, in its 32-bit
// coordinates, at the smallest zoom.
constexpr Extended kLargestPaperSide = 10000;

// Groups and labels belong to the form, so that each is found by its name there.
ui::TGroupBox* addGroup(ui::TForm* form, const char16_t* name, Integer caption, Integer top, Integer height) {
  auto* group = new ui::TGroupBox(form);
  group->SetParent(form);
  group->SetName(name);
  group->SetBounds(8, top, 270, height);
  group->SetCaption(ResourceText(caption));
  return group;
}

ui::TLabel* addLabel(ui::TWinControl* parent, const char16_t* name, const String& text, Integer left, Integer top) {
  auto* label = new ui::TLabel(parent->Owner());
  label->SetParent(parent);
  label->SetName(name);
  label->SetBounds(left, top, 60, 16);
  label->SetCaption(text);
  return label;
}

ui::TRadioButton* addRadio(ui::TWinControl* parent, Integer caption, Integer left, Integer top, Integer width) {
  auto* radio = new ui::TRadioButton(parent);
  radio->SetParent(parent);
  radio->SetBounds(left, top, width, 20);
  radio->SetCaption(ResourceText(caption));
  return radio;
}

// A sheet of paper upright or lying, with lines of text across it: the picture beside the
// orientation buttons.
ui::TImage* addOrientationPicture(ui::TWinControl* parent, Integer left, bool landscape) {
  const Integer width = landscape ? 32 : 24;
  const Integer height = landscape ? 24 : 32;
  graphics::TBitmap sheet;
  sheet.SetPixelFormat(graphics::pf24bit);
  sheet.SetSize(width, height);
  graphics::TCanvas& canvas = sheet.Canvas();
  canvas.Brush().SetColor(graphics::clBtnFace);
  canvas.FillRect({0, 0, width, height});
  canvas.Pen().SetColor(graphics::clBtnShadow);
  canvas.Brush().SetColor(graphics::clWhite);
  canvas.Rectangle(0, 0, width - 1, height - 1);
  canvas.Pen().SetColor(graphics::clGrayText);
  // Lines stand 4 pixels apart and end above the bottom edge: an upright sheet gets six, at y 5 to
  // 25, a lying one four, at y 5 to 17.
  for (Integer y = 5; y < height - 5; y += 4) {
    canvas.MoveTo(4, y);
    canvas.LineTo(width - 6, y);
  }
  auto* image = new ui::TImage(parent);
  image->SetParent(parent);
  image->SetBounds(left, 14, width, height);
  image->Picture()->Assign(&sheet);
  return image;
}

}  // namespace

TfrxPageSettingsForm::TfrxPageSettingsForm(rtl::TComponent* owner) : ui::TForm(owner) {
  SetCaption(ResourceText(400));
  SetBorderStyle(ui::bsDialog);
  SetKeyPreview(true);
  SetBounds(0, 0, 286, 359);
  ui::TForm::SetPosition(ui::poScreenCenter);
  OnKeyDown = [this](rtl::TObject*, ui::Word& key, ui::TShiftState) {
    if (key == ui::VK_F1) GetResources().Help(this);
  };

  FSizeL = addGroup(this, u"SizeL", 403, 4, 100);
  FSizeCB = new ui::TComboBox(FSizeL);
  FSizeCB->SetParent(FSizeL);
  FSizeCB->SetBounds(8, 18, 254, 24);
  FSizeCB->SetStyle(ui::csDropDownList);
  FSizeCB->OnChange = [this](rtl::TObject*) {
    FSizeEdited = true;
    SizeCBClick();
  };
  FWidthL = addLabel(FSizeL, u"WidthL", ResourceText(401), 8, 50);
  FWidthE = addEdit(FSizeL, 70, 48, u"UnitL1", FUnitL1);
  FHeightL = addLabel(FSizeL, u"HeightL", ResourceText(402), 8, 76);
  FHeightE = addEdit(FSizeL, 70, 74, u"UnitL2", FUnitL2);

  FOrientationL = addGroup(this, u"OrientationL", 404, 108, 50);
  FPortraitRB = addRadio(FOrientationL, 410, 8, 20, 100);
  FLandscapeRB = addRadio(FOrientationL, 411, 112, 20, 100);
  FPortraitImg = addOrientationPicture(FOrientationL, 226, false);
  // Both pictures centre on x 238 (226 + 24 / 2 and 222 + 32 / 2), so the sheet seems to turn in
  // place when they swap.
  FLandscapeImg = addOrientationPicture(FOrientationL, 222, true);
  FLandscapeImg->SetVisible(false);
  for (ui::TRadioButton* radio : {FPortraitRB, FLandscapeRB}) {
    radio->OnClick = [this](rtl::TObject*) {
      // The picture also follows while fill sets the buttons; the recording and resizing below are
      // for the user's clicks only.
      showOrientationPicture();
      if (FUpdating) return;
      FOrientationEdited = true;
      SizeCBClick();
    };
  }

  FMarginsL = addGroup(this, u"MarginsL", 409, 162, 80);
  FLeftL = addLabel(FMarginsL, u"LeftL", ResourceText(405), 8, 22);
  FMarginLeftE = addEdit(FMarginsL, 60, 20, u"UnitL3", FUnitL3);
  FTopL = addLabel(FMarginsL, u"TopL", ResourceText(406), 8, 50);
  FMarginTopE = addEdit(FMarginsL, 60, 48, u"UnitL4", FUnitL4);
  FRightL = addLabel(FMarginsL, u"RightL", ResourceText(407), 140, 22);
  FMarginRightE = addEdit(FMarginsL, 196, 20, u"UnitL5", FUnitL5);
  FBottomL = addLabel(FMarginsL, u"BottomL", ResourceText(408), 140, 50);
  FMarginBottomE = addEdit(FMarginsL, 196, 48, u"UnitL6", FUnitL6);

  FOtherL = addGroup(this, u"OtherL", 412, 246, 70);
  FApplyToCurRB = addRadio(FOtherL, 413, 8, 20, 250);
  FApplyToAllRB = addRadio(FOtherL, 414, 8, 44, 250);
  FApplyToCurRB->SetChecked(true);

  FOKB = new ui::TButton(this);
  FOKB->SetParent(this);
  FOKB->SetBounds(112, 322, 78, 26);
  FOKB->SetCaption(ResourceText(1));
  FOKB->SetDefault(true);
  FOKB->SetModalResult(ui::mrOk);
  FCancelB = new ui::TButton(this);
  FCancelB->SetParent(this);
  FCancelB->SetBounds(198, 322, 78, 26);
  FCancelB->SetCaption(ResourceText(2));
  FCancelB->SetCancel(true);
  FCancelB->SetModalResult(ui::mrCancel);

  OnShow = [this](rtl::TObject*) { fill(); };
  // A size the page cannot take keeps the dialog open, on that field, with the reason.
  OnCloseQuery = [this](rtl::TObject*, bool& canClose) {
    if (ModalResult() != ui::mrOk) return;
    ui::TEdit* field = nullptr;
    const String reason = refusal(field);
    if (reason.empty()) return;
    canClose = false;
    ShowErrorBox(reason);
    if (field != nullptr && field->CanFocus()) {
      field->SetFocus();
      field->SelectAll();
    }
  };
  OnHide = [this](rtl::TObject*) {
    // Runs after refusal has accepted the edited boxes, so the conversions in store meet only
    // readable numbers.
    if (ModalResult() == ui::mrOk) store();
  };
  // Laid out for 96 pixels per inch: a denser screen gets it larger, as the preview window.
  if (ui::ScreenPixelsPerInch() != 96) ui::ScaleControl(*this, ui::ScreenPixelsPerInch(), 96);
}

TfrxPageSettingsForm::~TfrxPageSettingsForm() = default;

ui::TEdit* TfrxPageSettingsForm::addEdit(ui::TWinControl* parent, Integer left, Integer top, const char16_t* unitName,
                                         ui::TLabel*& unit) {
  auto* edit = new ui::TEdit(parent);
  edit->SetParent(parent);
  edit->SetBounds(left, top, 60, 22);
  edit->OnChange = [this, edit](rtl::TObject*) {
    // Text the form sets itself is not an edit. Otherwise filling the boxes would mark them, and
    // store would convert the shown text back over the page's exact values.
    if (FUpdating) return;
    if (std::find(FEdited.begin(), FEdited.end(), edit) == FEdited.end()) FEdited.push_back(edit);
    // A typed size is a size of the user's own.
    if (edit == FWidthE || edit == FHeightE) {
      // A typed size selects the first entry of the paper list, and FSizeEdited makes store write
      // that entry's paper number.
      FSizeCB->SetItemIndex(0);
      FSizeEdited = true;
    }
  };
  unit = addLabel(parent, unitName, String(), left + 64, top + 3);
  unit->SetWidth(20);
  return edit;
}

// Inches only for duInches; every other unit shows centimetres. 210 mm reads 21 in centimetres,
// and 254 mm reads 10 in inches.
String TfrxPageSettingsForm::toDisplay(Extended mm) const {
  return FloatToShortText(FUnits == duInches ? mm / 25.4 : mm / 10);
}

// The inverse of toDisplay: 21 in centimetres becomes 210 mm, 8.5 in inches becomes 215.9 mm. Text
// that is not a number throws, so callers that may meet half-typed text catch it.
Extended TfrxPageSettingsForm::fromDisplay(const String& text) const {
  const Extended value = StrToFloatAnySep(text);
  return FUnits == duInches ? value * 25.4 : value * 10;
}

void TfrxPageSettingsForm::fill() {
  ui::TScopedValue<bool> updating(FUpdating, true);
  FEdited.clear();
  FOrientationEdited = false;
  FSizeEdited = false;
  FUnits = duCM;
  if (FReport != nullptr) {
    const std::unique_ptr<rtl::TCustomIniFile> ini = FReport->GetIniFile();
    const Integer units = ini->ReadInteger(u"Form5.TfrxDesignerForm", u"Units", 0);
    // A stored number out of range leaves the centimetres set above.
    if (units >= duCM && units <= duChars) FUnits = static_cast<TfrxDesignerUnits>(units);
  }
  const String unitText = GetResources().Get(FUnits == duInches ? u"uInch" : u"uCm");
  for (ui::TLabel* label : {FUnitL1, FUnitL2, FUnitL3, FUnitL4, FUnitL5, FUnitL6}) label->SetCaption(unitText);
  FSizeCB->Items()->Clear();
  TfrxCustomPrinter* printer = GetPrinters().Printer();
  if (printer != nullptr) FSizeCB->Items()->Assign(const_cast<rtl::TStrings*>(&printer->Papers()));
  if (FPage == nullptr) return;
  Integer index = printer != nullptr ? printer->PaperIndex(FPage->PaperSize()) : -1;
  // A paper the printer does not list shows as the custom entry; without that entry, or without a
  // printer, index stays -1 and nothing is selected.
  if (index < 0) index = printer != nullptr ? printer->PaperIndex(kCustomPaper) : -1;
  FSizeCB->SetItemIndex(index);
  FWidthE->SetText(toDisplay(FPage->PaperWidth()));
  FHeightE->SetText(toDisplay(FPage->PaperHeight()));
  FMarginLeftE->SetText(toDisplay(FPage->LeftMargin()));
  FMarginTopE->SetText(toDisplay(FPage->TopMargin()));
  FMarginRightE->SetText(toDisplay(FPage->RightMargin()));
  FMarginBottomE->SetText(toDisplay(FPage->BottomMargin()));
  FPortraitRB->SetChecked(FPage->Orientation() == poPortrait);
  FLandscapeRB->SetChecked(FPage->Orientation() == poLandscape);
  showOrientationPicture();
}

// Fills the width and height boxes for the chosen paper and orientation. The printer works the
// sides out: SetViewParams gets the choice, then PaperWidth and PaperHeight are read back. Runs
// when the list changes or an orientation button is clicked; without a printer or a selected paper
// the boxes stay as they are.
void TfrxPageSettingsForm::SizeCBClick() {
  if (FUpdating) return;
  TfrxCustomPrinter* printer = GetPrinters().Printer();
  if (printer == nullptr || FSizeCB->ItemIndex() < 0) return;
  const Integer paper = printer->PaperNameToNumber(FSizeCB->Items()->Strings(FSizeCB->ItemIndex()));
  // Text that is not a number yet stays as typed: the size turns with the page, and OK names it.
  auto read = [this](ui::TEdit* edit, Extended& mm) {
    try {
      mm = fromDisplay(edit->Text());
      return true;
    } catch (const rtl::Exception&) {
      // This 0 reaches SetViewParams only for a listed paper; a custom size with an unreadable box
      // returns before that.
      mm = 0;
      return false;
    }
  };
  Extended width = 0;
  Extended height = 0;
  const bool widthRead = read(FWidthE, width);
  const bool heightRead = read(FHeightE, height);
  if (paper == kCustomPaper && !(widthRead && heightRead)) {
    ui::TScopedValue<bool> updating(FUpdating, true);
    // The raw texts change places: 21 and abc become abc and 21. Both then count as edited, so
    // refusal finds the bad one when OK is pressed.
    const String typedWidth = FWidthE->Text();
    FWidthE->SetText(FHeightE->Text());
    FHeightE->SetText(typedWidth);
    for (ui::TEdit* edit : {FWidthE, FHeightE}) {
      if (std::find(FEdited.begin(), FEdited.end(), edit) == FEdited.end()) FEdited.push_back(edit);
    }
    return;
  }
  const TPrinterOrientation orientation = FPortraitRB->Checked() ? poPortrait : poLandscape;
  // A size of the user's own turns with the page: the two values change places.
  if (paper == kCustomPaper) printer->SetViewParams(paper, height, width, orientation);
  else printer->SetViewParams(paper, width, height, orientation);
  // Without the guard, OnChange would take these sizes as typed and move the list from the chosen
  // paper to its first entry.
  ui::TScopedValue<bool> updating(FUpdating, true);
  FWidthE->SetText(toDisplay(printer->PaperWidth()));
  FHeightE->SetText(toDisplay(printer->PaperHeight()));
  for (ui::TEdit* edit : {FWidthE, FHeightE}) {
    // Recorded by hand because the guard silences OnChange; store then writes both sides even if
    // only the orientation was clicked.
    if (std::find(FEdited.begin(), FEdited.end(), edit) == FEdited.end()) FEdited.push_back(edit);
  }
}

// Writes the edited values to the page and leaves the rest untouched, so a value passes through
// its display text only if it was changed. Relies on refusal having passed, since a throw from
// fromDisplay is not caught here.
void TfrxPageSettingsForm::store() {
  if (FPage == nullptr) return;
  auto edited = [this](ui::TEdit* edit) { return std::find(FEdited.begin(), FEdited.end(), edit) != FEdited.end(); };
  if (FOrientationEdited) FPage->SetOrientation(FPortraitRB->Checked() ? poPortrait : poLandscape);
  if (edited(FWidthE)) FPage->SetPaperWidth(fromDisplay(FWidthE->Text()));
  if (edited(FHeightE)) FPage->SetPaperHeight(fromDisplay(FHeightE->Text()));
  TfrxCustomPrinter* printer = GetPrinters().Printer();
  // An orientation click or a margin edit does not set FSizeEdited, so a page whose paper this
  // printer lacks keeps its own paper number through such changes.
  if (FSizeEdited && printer != nullptr && FSizeCB->ItemIndex() >= 0)
    FPage->SetPaperSize(printer->PaperNameToNumber(FSizeCB->Items()->Strings(FSizeCB->ItemIndex())));
  if (edited(FMarginLeftE)) FPage->SetLeftMargin(fromDisplay(FMarginLeftE->Text()));
  if (edited(FMarginTopE)) FPage->SetTopMargin(fromDisplay(FMarginTopE->Text()));
  if (edited(FMarginRightE)) FPage->SetRightMargin(fromDisplay(FMarginRightE->Text()));
  if (edited(FMarginBottomE)) FPage->SetBottomMargin(fromDisplay(FMarginBottomE->Text()));
  // The children are aligned last, when size and margins are final.
  FPage->AlignChildren();
}

// Returns why OK cannot be accepted, with field set to the box at fault, or an empty string with
// field untouched. Checks run only where something was edited, so a page that already breaks a
// rule does not block an unrelated change. Sizes come first, because the margin checks need the
// new width and height.
String TfrxPageSettingsForm::refusal(ui::TEdit*& field) const {
  auto edited = [this](ui::TEdit* edit) { return std::find(FEdited.begin(), FEdited.end(), edit) != FEdited.end(); };
  const String unit = GetResources().Get(FUnits == duInches ? u"uInch" : u"uCm");
  // The millimetres an edit holds; false when its text is not a number.
  auto read = [this](ui::TEdit* edit, Extended& mm) {
    try {
      mm = fromDisplay(edit->Text());
    } catch (const rtl::Exception&) {
      return false;
    }
    return std::isfinite(static_cast<double>(mm));
  };
  const String sizeRule = u": enter a size greater than 0 and up to " + toDisplay(kLargestPaperSide) + u" " + unit + u".";
  const String marginRule = u" margin: enter 0 or more, leaving room on the page.";
  Extended width = FPage != nullptr ? FPage->PaperWidth() : 0;
  Extended height = FPage != nullptr ? FPage->PaperHeight() : 0;
  struct Size {
    ui::TEdit* edit;
    ui::TLabel* label;
    Extended* mm;
  };
  for (const Size size : {Size{FWidthE, FWidthL, &width}, Size{FHeightE, FHeightL, &height}}) {
    if (!edited(size.edit)) continue;
    if (!read(size.edit, *size.mm) || !(*size.mm > 0) || *size.mm > kLargestPaperSide) {
      field = size.edit;
      return size.label->Caption() + sizeRule;
    }
  }
  struct Margin {
    ui::TEdit* edit;
    ui::TLabel* label;
    Extended page;
    Extended mm;
  };
  // Built after the size loop, as each entry copies the width or height it has to fit in. Opposite
  // margins sit next to each other for the pair loop below.
  Margin margins[] = {{FMarginLeftE, FLeftL, width, FPage != nullptr ? FPage->LeftMargin() : 0},
                      {FMarginRightE, FRightL, width, FPage != nullptr ? FPage->RightMargin() : 0},
                      {FMarginTopE, FTopL, height, FPage != nullptr ? FPage->TopMargin() : 0},
                      {FMarginBottomE, FBottomL, height, FPage != nullptr ? FPage->BottomMargin() : 0}};
  for (Margin& margin : margins) {
    if (!edited(margin.edit)) continue;
    if (!read(margin.edit, margin.mm) || margin.mm < 0) {
      field = margin.edit;
      return margin.label->Caption() + marginRule;
    }
  }
  // Left and right, then top and bottom, together leave part of the page to print on.
  for (std::size_t pair = 0; pair < 4; pair += 2) {
    const Margin& first = margins[pair];
    const Margin& second = margins[pair + 1];
    ui::TEdit* side = pair == 0 ? FWidthE : FHeightE;
    // A smaller page can make old margins too large, so an edited side triggers the check as well.
    if (!(edited(first.edit) || edited(second.edit) || edited(side))) continue;
    // Equal is already too much: 100 mm left and 110 mm right on a 210 mm width leave nothing to
    // print on.
    if (first.mm + second.mm >= first.page) {
      // The second margin is named if it was edited, otherwise the first, even when only the page
      // size changed.
      const Margin& named = edited(second.edit) ? second : first;
      field = named.edit;
      return named.label->Caption() + marginRule;
    }
  }
  return String();
}

// Decided by the portrait button alone, so exactly one of the two pictures is set visible.
void TfrxPageSettingsForm::showOrientationPicture() {
  FPortraitImg->SetVisible(FPortraitRB->Checked());
  FLandscapeImg->SetVisible(!FPortraitRB->Checked());
}

}  // namespace velmora::report
