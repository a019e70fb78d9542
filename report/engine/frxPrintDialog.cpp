/*
 * Runs the modal dialog that asks how a prepared report is to be printed and writes the answers
 * into the report's print options. RegisterPrintDialog installs a hook that selects the report's
 * printer, creates the form, hands it the report and the duplex mode, and shows it. The
 * constructor lays out the controls and fills the lists; FormShow loads the options, the click
 * handlers keep printer, sheet list and print mode in step, and FormHide stores the choices or
 * selects the earlier printer again. AReport has to be set before the form is shown, because
 * FormShow dereferences it.
 */
#include "report/engine/frxPrintDialog.h"

#include <algorithm>
#include <memory>

#include "platform/graphics/Colors.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/ScreenLayout.h"
#include "report/core/frxPrinter.h"
#include "report/core/frxRes.h"
#include "report/core/frxUtils.h"
#include "report/engine/frxPreviewPages.h"

namespace velmora::report {

using graphics::TCanvas;
using graphics::TRect;
using rtl::Integer;
using rtl::String;

namespace {

constexpr Integer kA4 = 9;
// PrintersCBClick leaves this paper out of the sheet list, and FormHide stores it as the sheet
// when the list stands on its default entry.
constexpr Integer kCustomPaper = 256;
// The printer symbol among the preview's button images.
constexpr Integer kPrinterImage = 2;

String res(const char16_t* key) { return GetResources().Get(key); }

// A sheet with a few text lines, its top-left corner at (x, y); the number written on it.
void drawSheet(TCanvas& canvas, Integer x, Integer y, Integer width, Integer height, const String& number) {
  canvas.Pen().SetColor(graphics::clBlack);
  canvas.Brush().SetColor(graphics::clWhite);
  canvas.Rectangle(x, y, x + width, y + height);
  canvas.Pen().SetColor(graphics::clGray);
  // The loop stops short of the last 4 pixels: a sheet 32 high at y 0 gets lines at 4, 8, 12, 16,
  // 20 and 24.
  for (Integer line = y + 4; line < y + height - 4; line += 4) {
    canvas.MoveTo(x + 3, line);
    canvas.LineTo(x + width - 3, line);
  }
  if (!number.empty()) {
    // A clear brush puts the number on the lines without a filled box behind it. Solid is restored
    // because a sheet drawn later has to cover the one it overlaps.
    canvas.Brush().SetStyle(graphics::bsClear);
    canvas.Font().SetColor(graphics::clBlack);
    canvas.TextOut(x + width / 2 - 3, y + height / 2 - 6, number);
    canvas.Brush().SetStyle(graphics::bsSolid);
  }
}

// Copies beyond what the chosen printer makes of one document are refused while the dialog
// is still open, before anything is drawn; a printer that names no limit takes any number.
bool copiesWithinPrinter(const ui::TEdit& box) {
  const TfrxCustomPrinter* printer = GetPrinters().Printer();
  const String text = box.Text();
  // An empty box passes here because copiesChosen reads it as one copy.
  if (printer == nullptr || printer->MaxCopies() <= 0 || text.empty()) return true;
  rtl::Int64 copies = 0;
  // Digits too long for 64 bits fail to parse and are refused like a number above the limit. With
  // a limit of 99, 99 passes and 120 keeps the dialog open.
  if (rtl::TryStrToInt64(text, copies) && copies <= printer->MaxCopies()) return true;
  ShowErrorBox(u"Bad copies value " + text + u".");
  return false;
}

}  // namespace

template <class T>
T* TfrxPrintDialog::add(ui::TWinControl* parent, Integer left, Integer top, Integer width, Integer height) {
  // The form owns the control and frees it, so the fields can stay plain pointers. The parent
  // decides where it appears, and left and top count from the parent's corner.
  auto* control = new T(this);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

TfrxPrintDialog::TfrxPrintDialog(rtl::TComponent* owner) : ui::TForm(owner) {
  SetBorderStyle(ui::bsDialog);
  ui::TForm::SetPosition(ui::poScreenCenter);
  // The form sees keys before the focused control does, which the F1 handler below relies on.
  SetKeyPreview(true);
  Font()->SetName(u"Tahoma");
  Font()->SetSize(8);
  SetBounds(0, 0, 557, 333);
  SetCaption(res(u"200"));

  Label12 = add<ui::TGroupBox>(this, 8, 4, 541, 80);
  Label12->SetCaption(res(u"201"));
  NameL = add<ui::TLabel>(Label12, 12, 22, 44, 16);
  NameL->SetCaption(res(u"212"));
  PrintersCB = add<ui::TComboBox>(Label12, 60, 18, 300, 22);
  PrintersCB->SetStyle(ui::csOwnerDrawFixed);
  PrintersCB->SetItemHeight(16);
  PropButton = add<ui::TButton>(Label12, 372, 17, 110, 25);
  PropButton->SetCaption(res(u"209"));
  WhereL = add<ui::TLabel>(Label12, 12, 50, 44, 16);
  WhereL->SetCaption(res(u"208"));
  WhereL1 = add<ui::TLabel>(Label12, 60, 50, 300, 16);
  FileCB = add<ui::TCheckBox>(Label12, 372, 50, 150, 17);
  FileCB->SetCaption(res(u"210"));

  Label1 = add<ui::TGroupBox>(this, 8, 88, 265, 132);
  Label1->SetCaption(res(u"202"));
  AllRB = add<ui::TRadioButton>(Label1, 12, 20, 150, 17);
  AllRB->SetCaption(res(u"3"));
  AllRB->SetChecked(true);
  CurPageRB = add<ui::TRadioButton>(Label1, 12, 42, 150, 17);
  CurPageRB->SetCaption(res(u"4"));
  PageNumbersRB = add<ui::TRadioButton>(Label1, 12, 64, 70, 17);
  PageNumbersRB->SetCaption(res(u"5"));
  PageNumbersE = add<ui::TEdit>(Label1, 86, 62, 167, 21);
  PageNumbersE->SetTabStop(true);
  DescrL = add<ui::TLabel>(Label1, 12, 88, 245, 40);
  DescrL->SetWordWrap(true);
  DescrL->SetCaption(res(u"9"));

  Label2 = add<ui::TGroupBox>(this, 280, 88, 269, 132);
  Label2->SetCaption(res(u"205"));
  CopiesL = add<ui::TLabel>(Label2, 12, 24, 110, 16);
  CopiesL->SetCaption(res(u"203"));
  CopiesE = add<ui::TEdit>(Label2, 130, 20, 50, 21);
  CopiesE->SetTabStop(true);
  CopiesE->SetNumbersOnly(true);
  UpDown1 = new ui::TUpDown(this);
  // These limits also govern the stored value: copiesChosen reads them back from the up-down when
  // it limits a typed number.
  UpDown1->SetMin(1);
  UpDown1->SetMax(1000);
  UpDown1->SetPosition(1);
  UpDown1->SetAssociate(CopiesE);
  CollateCB = add<ui::TCheckBox>(Label2, 12, 60, 110, 17);
  CollateCB->SetCaption(res(u"204"));
  CollateCB->SetChecked(true);
  CopiesPB = add<ui::TPaintBox>(Label2, 130, 52, 130, 72);
  CollateImg = add<ui::TImage>(Label2, 130, 52, 130, 72);
  CollateImg->SetVisible(false);
  NonCollateImg = add<ui::TImage>(Label2, 130, 52, 130, 72);
  NonCollateImg->SetVisible(false);

  ScaleGB = add<ui::TGroupBox>(this, 8, 222, 265, 76);
  ScaleGB->SetCaption(res(u"213"));
  PrintModeCB = add<ui::TComboBox>(ScaleGB, 12, 16, 245, 22);
  PrintModeCB->SetStyle(ui::csOwnerDrawFixed);
  // A 32-pixel picture with one pixel free above and below it.
  PrintModeCB->SetItemHeight(34);
  // Not a control with an owner, so it is held by a unique_ptr, unlike the other members.
  PrintModeIL = std::make_unique<ui::TImageList>(72, 32);
  PagSizeL = add<ui::TLabel>(ScaleGB, 12, 48, 96, 16);
  PagSizeL->SetCaption(res(u"214"));
  PagPageSizeCB = add<ui::TComboBox>(ScaleGB, 110, 44, 147, 21);
  PagPageSizeCB->SetStyle(ui::csDropDownList);

  OtherGB = add<ui::TGroupBox>(this, 280, 222, 269, 76);
  OtherGB->SetCaption(res(u"207"));
  PrintL = add<ui::TLabel>(OtherGB, 12, 20, 60, 16);
  PrintL->SetCaption(res(u"206"));
  PrintPagesCB = add<ui::TComboBox>(OtherGB, 80, 16, 177, 21);
  DuplexL = add<ui::TLabel>(OtherGB, 12, 48, 60, 16);
  DuplexL->SetCaption(res(u"216"));
  DuplexCB = add<ui::TComboBox>(OtherGB, 80, 44, 76, 21);
  OrderL = add<ui::TLabel>(OtherGB, 160, 48, 34, 16);
  OrderL->SetCaption(res(u"211"));
  OrderCB = add<ui::TComboBox>(OtherGB, 196, 44, 61, 21);

  OkB = add<ui::TButton>(this, 388, 298, 75, 25);
  OkB->SetCaption(res(u"1"));
  OkB->SetDefault(true);
  OkB->SetModalResult(ui::mrOk);
  CancelB = add<ui::TButton>(this, 472, 298, 75, 25);
  CancelB->SetCaption(res(u"2"));
  CancelB->SetCancel(true);
  CancelB->SetModalResult(ui::mrCancel);
  FileDlg = new ui::TSaveDialog(this);
  FileDlg->SetTitle(res(u"507"));
  FileDlg->SetFilter(res(u"510"));
  // Takes its sizes from CopiesPB and PrintModeIL, so it runs after both exist and before the
  // scaling at the end changes the paint box.
  drawPictures();

  const std::pair<ui::TComboBox*, std::vector<const char16_t*>> lists[] = {
      {OrderCB, {u"poDirect", u"poReverse"}},
      {PrintPagesCB, {u"ppAll", u"ppOdd", u"ppEven"}},
      {DuplexCB, {u"dupDefault", u"dupVert", u"dupHorz", u"dupSimpl"}},
      {PrintModeCB, {u"pmDefault", u"pmSplit", u"pmJoin", u"pmScale"}},
  };
  // PrintModeCB keeps its owner-drawn style for the pictures. The order of the keys matters:
  // FormShow and FormHide convert between item index and option value directly, so item 1 of
  // OrderCB means reverse and the other lists have to follow their enums.
  for (const auto& [list, keys] : lists) {
    if (list != PrintModeCB) list->SetStyle(ui::csDropDownList);
    for (const char16_t* key : keys) list->Items()->Add(res(key));
    list->SetItemIndex(0);
  }

  TfrxPrinters& printers = GetPrinters();
  PrintersCB->Items()->Assign(const_cast<rtl::TStrings*>(&printers.Printers()));
  // Without printers of the machine the list shows the one that stands in.
  if (PrintersCB->Items()->Count() == 0 && printers.Printer() != nullptr) {
    PrintersCB->Items()->Add(printers.Printer()->Name());
  }
  PrintersCB->SetItemIndex(printers.PrinterIndex());
  // Called directly to fill the port label and the sheet list for the current printer, since
  // OnChange is not connected yet.
  PrintersCBClick();
  // The printer to return to. The hook selects the report's own printer before it creates the
  // form, so leaving without OK goes back to that one, not to whichever was current earlier.
  OldIndex = printers.PrinterIndex();

  PrintersCB->OnDrawItem = [this](ui::TWinControl*, Integer index, TRect rect, ui::TOwnerDrawState) {
    drawPrinter(index, rect);
  };
  PrintModeCB->OnDrawItem = [this](ui::TWinControl*, Integer index, TRect rect, ui::TOwnerDrawState) {
    drawPrintMode(index, rect);
  };
  PrintersCB->OnChange = [this](rtl::TObject*) { PrintersCBClick(); };
  PrintModeCB->OnChange = [this](rtl::TObject*) { PrintModeCBClick(); };
  PropButton->OnClick = [this](rtl::TObject*) { PropButtonClick(); };
  PageNumbersE->OnEnter = [this](rtl::TObject*) { PageNumbersRB->SetChecked(true); };
  // The button is also checked from code, in FormShow, so focus moves only when the form is
  // visible and the box can take it.
  PageNumbersRB->OnClick = [this](rtl::TObject*) {
    if (Visible() && PageNumbersE->CanFocus()) PageNumbersE->SetFocus();
  };
  CollateCB->OnClick = [this](rtl::TObject*) { CopiesPB->Invalidate(); };
  CopiesPB->OnPaint = [this](rtl::TObject*) { paintCopies(); };
  OnKeyDown = [this](rtl::TObject*, rtl::Word& key, ui::TShiftState) {
    if (key == ui::VK_F1) GetResources().Help(this);
  };
  // Only OK is held back by a bad copies value; Cancel closes the dialog whatever the box
  // contains.
  OnCloseQuery = [this](rtl::TObject*, bool& canClose) {
    canClose = ModalResult() != ui::mrOk || copiesWithinPrinter(*CopiesE);
  };
  OnShow = [this](rtl::TObject*) { FormShow(); };
  OnHide = [this](rtl::TObject*) { FormHide(); };
  // Laid out left to right: a right-to-left desktop reads it from the other side.
  if (ui::UseRightToLeftAlignment()) ui::FlipChildren(*this, true);
  // Laid out for 96 pixels per inch: a denser screen gets it larger, as the preview window,
  // and taller printer rows.
  if (ui::ScreenPixelsPerInch() > 96) PrintersCB->SetItemHeight(19);
  if (ui::ScreenPixelsPerInch() != 96) ui::ScaleControl(*this, ui::ScreenPixelsPerInch(), 96);
}

// Makes the selected printer current, then rebuilds what depends on it: the port label and the
// sheet list. A sheet chosen earlier survives the change if the new printer has a paper of the
// same name.
void TfrxPrintDialog::PrintersCBClick() {
  // Read before the list is cleared. Item 0 is the default entry rather than a paper, so it is not
  // carried over by name.
  const String kept = PagPageSizeCB->ItemIndex() > 0 ? PagPageSizeCB->Text() : String();
  TfrxPrinters& printers = GetPrinters();
  if (PrintersCB->ItemIndex() >= 0 && PrintersCB->ItemIndex() != printers.PrinterIndex()) {
    printers.SetPrinterIndex(PrintersCB->ItemIndex());
  }
  TfrxCustomPrinter* printer = printers.Printer();
  WhereL1->SetCaption(printer != nullptr ? printer->Port() : String());
  rtl::TStrings& sheets = *PagPageSizeCB->Items();
  sheets.Clear();
  sheets.Add(res(u"pgDefault"));
  if (printer != nullptr) {
    for (Integer i = 0; i < printer->Papers().Count(); ++i) {
      if (rtl::IntFromObject(printer->Papers().Objects(i)) != kCustomPaper) sheets.Add(printer->Papers().Strings(i));
    }
  }
  const Integer again = kept.empty() ? -1 : sheets.IndexOf(kept);
  // A name the new printer lacks gives -1, which falls back to the default entry at 0.
  PagPageSizeCB->SetItemIndex(again > 0 ? again : 0);
}

// The sheet list matters only when pages are split, joined or scaled. In the default mode, or with
// nothing selected, it returns to the default entry and is disabled.
void TfrxPrintDialog::PrintModeCBClick() {
  if (PrintModeCB->ItemIndex() <= pmDefault) {
    PagPageSizeCB->SetItemIndex(0);
    PagPageSizeCB->SetEnabled(false);
    return;
  }
  PagPageSizeCB->SetEnabled(true);
  TfrxCustomPrinter* printer = GetPrinters().Printer();
  // A sheet already picked is left alone; only the default entry is replaced by A4, and only if
  // the printer offers it.
  if (PagPageSizeCB->ItemIndex() != 0 || printer == nullptr) return;
  const Integer a4 = printer->PaperIndex(kA4);
  if (a4 >= 0) {
    // The position in the printer's papers differs from the one in the list, which starts with the
    // default entry and skips the custom paper, so the sheet is found by name.
    const Integer shown = PagPageSizeCB->Items()->IndexOf(printer->Papers().Strings(a4));
    if (shown > 0) PagPageSizeCB->SetItemIndex(shown);
  }
}

// Lets the user edit the printer's own settings and carries its duplex setting over to DuplexCB.
// If the printer's dialog is declined, or reports a value other than 1, 2 or 3, the list keeps its
// selection.
void TfrxPrintDialog::PropButtonClick() {
  TfrxCustomPrinter* printer = GetPrinters().Printer();
  if (printer == nullptr || !printer->PropertiesDlg()) return;
  switch (printer->Duplex()) {
    case 1: ADuplexMode = dmSimplex; break;
    case 2: ADuplexMode = dmVertical; break;
    case 3: ADuplexMode = dmHorizontal; break;
    default: return;
  }
  DuplexCB->SetItemIndex(ADuplexMode);
}

// Loads the report's options into the controls. The print mode is set before PrintModeCBClick
// runs, and the stored sheet is selected after it, because that call may reset the sheet or
// preselect A4.
void TfrxPrintDialog::FormShow() {
  const TfrxPrintOptions& options = *AReport->PrintOptions();
  UpDown1->SetPosition(options.Copies());
  CollateCB->SetChecked(options.Collate());
  PageNumbersE->SetText(options.PageNumbers());
  // With no stored page numbers the constructor's choice of AllRB stands.
  if (!options.PageNumbers().empty()) PageNumbersRB->SetChecked(true);
  PrintPagesCB->SetItemIndex(options.PrintPages());
  OrderCB->SetItemIndex(options.Reverse() ? 1 : 0);
  PrintModeCB->SetItemIndex(options.PrintMode());
  DuplexCB->SetItemIndex(ADuplexMode);
  PrintModeCBClick();
  TfrxCustomPrinter* printer = GetPrinters().Printer();
  if (options.PrintMode() != pmDefault && printer != nullptr) {
    const Integer paper = printer->PaperIndex(options.PrintOnSheet());
    const Integer shown = paper >= 0 ? PagPageSizeCB->Items()->IndexOf(printer->Papers().Strings(paper)) : -1;
    // The stored sheet replaces any preselected A4; one that the list does not offer selects the
    // default entry.
    PagPageSizeCB->SetItemIndex(shown > 0 ? shown : 0);
  }
}

namespace {

// The copies box read within its up-down's range: the box takes digits only, and a number
// beyond the range, however long, is the range's end.
Integer copiesChosen(const ui::TEdit& box, const ui::TUpDown& range) {
  const String text = box.Text();
  if (text.empty()) return 1;
  rtl::Int64 copies = 0;
  // With the range 1 to 1000, 5000 gives 1000, 0 gives 1 and 25 stays 25. Digits too long for 64
  // bits also give 1000.
  if (!rtl::TryStrToInt64(text, copies) || copies > range.Max()) return range.Max();
  return static_cast<Integer>(std::max<rtl::Int64>(copies, range.Min()));
}

}  // namespace

// Finishes the dialog by its modal result. Without OK the earlier printer is selected again and
// the options stay untouched; with OK the file question comes first, so cancelling it also leaves
// the options as they were.
void TfrxPrintDialog::FormHide() {
  TfrxPrinters& printers = GetPrinters();
  if (ModalResult() != ui::mrOk) {
    printers.SetPrinterIndex(OldIndex);
    return;
  }
  TfrxCustomPrinter* printer = printers.Printer();
  // Clears a file name left from an earlier print, so that output goes to a file only if one is
  // chosen now.
  if (printer != nullptr) printer->SetFileName(String());
  if (FileCB->Checked()) {
    if (!FileDlg->Execute()) {
      // Printing is cancelled; the printer chosen here stays the current one.
      SetModalResult(ui::mrCancel);
      return;
    }
    // The extension is replaced, not appended: a name such as list.txt becomes list.prn.
    if (printer != nullptr) printer->SetFileName(rtl::ChangeFileExt(FileDlg->FileName(), u".prn"));
  }
  TfrxPrintOptions& options = *AReport->PrintOptions();
  options.SetCopies(copiesChosen(*CopiesE, *UpDown1));
  options.SetCollate(CollateCB->Checked());
  if (AllRB->Checked()) {
    options.SetPageNumbers(String());
  } else if (CurPageRB->Checked()) {
    // The current page is stored as an ordinary page number, so FormShow would show these options
    // with PageNumbersRB checked and that number in the box.
    options.SetPageNumbers(rtl::IntToStr(AReport->PreviewPages()->CurPreviewPage()));
  } else {
    options.SetPageNumbers(PageNumbersE->Text());
  }
  options.SetPrintPages(static_cast<TfrxPrintPages>(PrintPagesCB->ItemIndex()));
  options.SetReverse(OrderCB->ItemIndex() == 1);
  options.SetPrintMode(static_cast<TfrxPrintMode>(PrintModeCB->ItemIndex()));
  // The default entry has no paper number of its own, so it is stored as the custom paper, as is
  // any choice made without a printer.
  options.SetPrintOnSheet(PagPageSizeCB->ItemIndex() <= 0 || printer == nullptr
                              ? kCustomPaper
                              : printer->PaperNameToNumber(PagPageSizeCB->Text()));
  ADuplexMode = static_cast<TfrxDuplexMode>(DuplexCB->ItemIndex());
}

void TfrxPrintDialog::drawPrinter(Integer index, const TRect& rect) {
  TCanvas& canvas = *PrintersCB->Canvas();
  canvas.FillRect(rect);
  // The printer symbol of the preview's Print button.
  GetResources().PreviewButtonImages().Draw(canvas, rect.Left + 2, rect.Top + 1, kPrinterImage);
  canvas.Brush().SetStyle(graphics::bsClear);
  canvas.TextOut(rect.Left + 24, rect.Top + 1, PrintersCB->Items()->Strings(index));
}

void TfrxPrintDialog::drawPrintMode(Integer index, const TRect& rect) {
  TCanvas& canvas = *PrintModeCB->Canvas();
  canvas.FillRect(rect);
  PrintModeIL->Draw(canvas, rect.Left + 2, rect.Top + 1, index);
  canvas.Brush().SetStyle(graphics::bsClear);
  // The text begins where the picture ends: 2 pixels of margin plus 72 of picture width.
  canvas.TextOut(rect.Left + 74, rect.Top + 10, PrintModeCB->Items()->Strings(index));
}

// Copies one of two ready pictures to the paint box, so a click on CollateCB only has to
// invalidate it.
void TfrxPrintDialog::paintCopies() {
  TCanvas& canvas = *CopiesPB->Canvas();
  canvas.Brush().SetColor(Color());
  canvas.FillRect({0, 0, CopiesPB->Width(), CopiesPB->Height()});
  const graphics::TGraphic* shown = (CollateCB->Checked() ? CollateImg : NonCollateImg)->Picture()->Graphic();
  if (shown != nullptr) canvas.Draw(0, 0, *shown);
}

// Draws the pictures once, during construction, into the two hidden images and the print mode
// list.
void TfrxPrintDialog::drawPictures() {
  // The copies: collated, two stacks 1-2-3; uncollated, stacks of 1s, 2s and 3s.
  for (const bool collated : {true, false}) {
    graphics::TBitmap& picture = (collated ? CollateImg : NonCollateImg)->Picture()->Bitmap();
    picture.SetPixelFormat(graphics::pf24bit);
    picture.SetSize(CopiesPB->Width(), CopiesPB->Height());
    TCanvas& canvas = picture.Canvas();
    canvas.Brush().SetColor(Color());
    canvas.FillRect({0, 0, picture.Width(), picture.Height()});
    for (Integer stack = 0; stack < (collated ? 2 : 3); ++stack) {
      for (Integer sheet = 0; sheet < (collated ? 3 : 2); ++sheet) {
        // Sheets are drawn from back to front. A collated stack counts 3, 2, 1 so that page 1 ends
        // on top; an uncollated one repeats its own number.
        const Integer number = collated ? 3 - sheet : stack + 1;
        // Each sheet lies 8 pixels right of and below the one behind it. The last collated sheet
        // starts at 56 + 16 = 72 and ends at 96, the last uncollated one runs from 80 + 8 = 88 to
        // 112, so both fit the width of 130.
        drawSheet(canvas, stack * (collated ? 56 : 40) + sheet * 8, sheet * 8, 24, 32, rtl::IntToStr(number));
      }
    }
  }
  // The print modes, each on the list's transparent colour.
  for (Integer mode = pmDefault; mode <= pmScale; ++mode) {
    graphics::TBitmap picture;
    picture.SetPixelFormat(graphics::pf24bit);
    picture.SetSize(PrintModeIL->Width(), PrintModeIL->Height());
    TCanvas& canvas = picture.Canvas();
    canvas.Brush().SetColor(graphics::clFuchsia);
    canvas.FillRect({0, 0, picture.Width(), picture.Height()});
    switch (mode) {
      case pmSplit:  // one big page over two sheets
        drawSheet(canvas, 0, 0, 20, 31, u"");
        drawSheet(canvas, 28, 8, 16, 22, u"");
        drawSheet(canvas, 46, 8, 16, 22, u"");
        break;
      case pmJoin:  // two small pages on one sheet
        drawSheet(canvas, 0, 14, 10, 16, u"");
        drawSheet(canvas, 12, 14, 10, 16, u"");
        drawSheet(canvas, 34, 0, 22, 31, u"");
        break;
      case pmScale:  // a page grown to the sheet
        drawSheet(canvas, 0, 14, 12, 17, u"");
        drawSheet(canvas, 34, 0, 22, 31, u"");
        break;
      default:
        drawSheet(canvas, 20, 0, 22, 31, u"");
        break;
    }
    if (mode != pmDefault) {
      canvas.Pen().SetColor(graphics::clNavy);
      canvas.Brush().SetColor(graphics::clNavy);
      // An arrow from the source to the result: a shaft from x 23 to 31 and a head with its tip at
      // 34, where the result sheet begins in pmJoin and pmScale.
      canvas.MoveTo(23, 16);
      canvas.LineTo(31, 16);
      canvas.Polygon({{31, 13}, {31, 19}, {34, 16}});
    }
    // Fuchsia pixels become transparent, so the sheets and the arrow must not use that colour.
    PrintModeIL->AddMasked(picture, graphics::clFuchsia);
  }
}

// Registers the form class and installs the hook that runs the dialog. The hook returns true only
// after OK, and writes the caller's duplex mode only then.
void RegisterPrintDialog() {
  rtl::RegisterClasses({&TfrxPrintDialog::StaticClass()});
  SetPrintDialogHook([](TfrxReport* report, TfrxDuplexMode& duplex) {
    TfrxPrinters& printers = GetPrinters();
    const Integer named = printers.IndexOf(report->PrintOptions()->Printer());
    // Must come before the form is created, since the constructor selects the current printer in
    // its list and remembers it. An unknown name leaves the current printer in place.
    if (named >= 0) printers.SetPrinterIndex(named);
    std::unique_ptr<TfrxPrintDialog, rtl::FreeObject> dialog(
        ui::TCustomForm::CreateNew<TfrxPrintDialog>(ui::Application));
    dialog->AReport = report;
    dialog->ADuplexMode = duplex;
    if (dialog->ShowModal() != ui::mrOk) return false;
    duplex = dialog->ADuplexMode;
    return true;
  });
}

}  // namespace velmora::report
