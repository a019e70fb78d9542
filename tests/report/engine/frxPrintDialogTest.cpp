// The print dialog driven headless: what it shows from the print options, and what a
// user's choices leave in them and in the printer list.

#include "report/engine/frxPrintDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/ui/InputDriver.h"
#include "report/core/frxPrinter.h"
#include "report/core/frxRes.h"
#include "report/engine/ReportEngine.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"

namespace velmora::report::test {
namespace {

// Each job begun on a printer of the list: the printer's name and the file it goes to.
std::vector<std::pair<String, String>> jobs;

// What the printer's own settings dialog answers: the duplex chosen there (1 one-sided, 2
// long edge, 3 short edge), or -1 when it is cancelled.
Integer propertiesDuplex = -1;

// A printer of the machine with named papers, as a printing system lists them, less the
// papers it is built without.
class OfficePrinter : public TfrxVirtualPrinter {
 public:
  OfficePrinter(const String& name, std::vector<Integer> missing, Integer maxCopies = 0)
      : TfrxVirtualPrinter(name, u"ipp://" + name), missing_(std::move(missing)), maxCopies_(maxCopies) {}
  // A cancelled answer returns before FDuplex is written, so the printer keeps the duplex it had.
  bool PropertiesDlg() override {
    if (propertiesDuplex < 0) return false;
    FDuplex = propertiesDuplex;
    return true;
  }
  // Noted as the job begins, because the file name is cleared from the printer once the run is
  // over. An empty file name means the job went to the device.
  void BeginDoc() override { jobs.emplace_back(Name(), FileName()); }
  // Each page gets a canvas of its own that records into metafile_, so nothing reaches a real
  // device. Outside BeginPage and EndPage there is no canvas and PageCanvas gives null.
  void BeginPage() override { page_ = std::make_unique<graphics::TMetafileCanvas>(metafile_, 0); }
  void EndPage() override { page_.reset(); }
  TCanvas* PageCanvas() override { return page_.get(); }
  // The base class sets up first and its values are then replaced. Doing it the other way round
  // would let the base's setup overwrite the limit and the papers given here.
  void Init() override {
    if (Initialized()) return;
    TfrxVirtualPrinter::Init();
    FMaxCopies = maxCopies_;
    FPapers.Clear();
    // The numbers are the ones the print options hold for a sheet: 8 reads back as A3, 9 as A4,
    // and 256 belongs to the first row, which the dialog shows as "Default".
    const std::pair<const char16_t*, Integer> papers[] = {{u"Custom", 256}, {u"Letter", 1}, {u"A3", 8}, {u"A4", 9}};
    for (const auto& [paperName, number] : papers) {
      if (std::find(missing_.begin(), missing_.end(), number) == missing_.end()) {
        // The number travels as the object of the list item, next to the paper's name. The printer
        // built without 8 ends up with Custom, Letter and A4.
        FPapers.AddObject(paperName, rtl::ObjectFromInt(number));
      }
    }
  }

 private:
  std::vector<Integer> missing_;
  Integer maxCopies_;
  graphics::TMetafile metafile_;
  // Declared after metafile_ so that it is destroyed first: the canvas refers to the metafile it
  // records into.
  std::unique_ptr<graphics::TMetafileCanvas> page_;
};

// Gives every test the same two printers, a prepared report and a running application, and shows
// the dialog with a script of actions in place of a user.
class PrintDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The job list lives outside the fixture, so entries of an earlier test would still be in it.
    jobs.clear();
    // The first function builds the printers, the second names the default one. "Office" has all
    // the papers and no copies limit; "Small" lacks paper 8, which is A3, and makes at most 99
    // copies. The tests rely on these differences and on "Office" being at index 0.
    RegisterPrinterSource({[] {
                             std::vector<std::unique_ptr<TfrxCustomPrinter>> printers;
                             printers.push_back(std::make_unique<OfficePrinter>(u"Office", std::vector<Integer>{}));
                             printers.push_back(std::make_unique<OfficePrinter>(u"Small", std::vector<Integer>{8}, 99));
                             return printers;
                           },
                           [] { return String(u"Office"); }});
  }
  void TearDown() override {
    // The printer source and the dialog hook are not members of the fixture and would outlast it,
    // so both are emptied here.
    RegisterPrinterSource({});
    SetPrintDialogHook(nullptr);
  }
  // Refers to the report's own options, not a copy, so a test sees what the dialog wrote as soon
  // as it is written.
  TfrxPrintOptions& options() { return *fixture.report->PrintOptions(); }
  // Shows the dialog for the report and acts in it once it is up.
  ui::TModalResult showAndDo(TfrxPrintDialog& dialog, const std::function<void(ui::TInputDriver&)>& act) {
    dialog.AReport = fixture.report.get();
    // ShowModal does not return until the dialog closes, so the actions have to be queued before
    // it is called; its message loop then runs them with the dialog up.
    app.Loop().Post([&] {
      ui::TInputDriver driver(dialog);
      act(driver);
      // An act that only looks at the dialog leaves no result, and ShowModal would then wait for
      // ever. mrAbort ends it without either OK or Cancel being pressed.
      if (dialog.ModalResult() == ui::mrNone) dialog.SetModalResult(ui::mrAbort);
    });
    return dialog.ShowModal();
  }
  // Picks by text, so a test does not depend on row numbers. A missing text fails the test, but
  // the assertion only leaves this helper: the caller goes on with the old choice.
  void pick(ui::TComboBox* list, const String& text) {
    const Integer index = list->Items()->IndexOf(text);
    ASSERT_GE(index, 0) << rtl::StringToUTF8(text);
    list->Select(index);
  }

  // Declared before the report fixture, so the application is there before the report is made and
  // until after it is gone.
  ui::TApplication app{nullptr};
  PreparedReport fixture;
};

TEST_F(PrintDialogTest, OpensWithTheReportsPrintOptions) {
  options().SetPageNumbers(u"2-4");
  options().SetCopies(3);
  options().SetReverse(true);
  options().SetPrintMode(pmJoin);
  // Sheet number 8 has to come back as the row "A3", which shows that the dialog looks the paper
  // up by its number and not by its position in the list.
  options().SetPrintOnSheet(8);
  auto* dialog = ui::TCustomForm::CreateNew<TfrxPrintDialog>(nullptr);
  // The duplex mode is handed over on the dialog itself, not through the print options.
  dialog->ADuplexMode = dmHorizontal;
  // Nothing is pressed in here, so showAndDo closes the dialog with mrAbort after the checks.
  showAndDo(*dialog, [&](ui::TInputDriver&) {
    EXPECT_EQ(dialog->Caption(), u"Print");
    EXPECT_EQ(dialog->ClientWidth(), 557);
    EXPECT_EQ(dialog->ClientHeight(), 333);
    EXPECT_EQ(dialog->PrintersCB->Text(), u"Office");
    EXPECT_EQ(dialog->WhereL1->Caption(), u"ipp://Office");
    EXPECT_TRUE(dialog->PageNumbersRB->Checked());
    EXPECT_EQ(dialog->PageNumbersE->Text(), u"2-4");
    EXPECT_EQ(dialog->CopiesE->Text(), u"3");
    EXPECT_EQ(dialog->OrderCB->Text(), u"Reverse (9-1)");
    EXPECT_EQ(dialog->DuplexCB->Text(), u"Horizontal");
    EXPECT_EQ(dialog->PrintModeCB->Text(), u"Join small pages");
    EXPECT_EQ(dialog->PagPageSizeCB->Text(), u"A3");
    // The printer calls its first paper "Custom"; the dialog puts "Default" in that row.
    EXPECT_EQ(dialog->PagPageSizeCB->Items()->Strings(0), u"Default");
    EXPECT_EQ(dialog->OtherGB->Caption(), u"Other");
  });
  rtl::TObject::Free(dialog);
}

// Every text of the dialog comes from the resource table, a leading "!" left out.
TEST_F(PrintDialogTest, TheDialogsTextsComeFromTheResourceTable) {
  std::unique_ptr<TfrxPrintDialog, rtl::FreeObject> d(ui::TCustomForm::CreateNew<TfrxPrintDialog>(nullptr));
  const std::pair<const ui::TControl*, const char16_t*> texts[] = {
      {d->Label12, u"Printer"},      {d->DescrL, u"Enter page numbers and/or page ranges, separated by commas. "
                                                 u"For example, 1,3,5-12"},
      {d->Label1, u"Pages"},         {d->CopiesL, u"Number of copies"},
      {d->CollateCB, u"Collate"},    {d->Label2, u"Copies"},
      {d->PrintL, u"Print"},         {d->WhereL, u"Where:"},
      {d->OkB, u"OK"},               {d->CancelB, u"Cancel"},
      {d->PropButton, u"Properties..."}, {d->AllRB, u"All"},
      {d->CurPageRB, u"Current page"}, {d->PageNumbersRB, u"Pages:"},
      {d->FileCB, u"Print to file"}, {d->NameL, u"Name:"},
      {d->ScaleGB, u"Print mode"},   {d->PagSizeL, u"Print on sheet"},
      {d->DuplexL, u"Duplex"},       {d->OtherGB, u"Other"},
      {d->OrderL, u"Order"},
  };
  EXPECT_EQ(d->Caption(), u"Print");
  for (const auto& [control, text] : texts) EXPECT_EQ(control->Caption(), text);
  EXPECT_EQ(d->FileDlg->Title(), u"Print to file");
  EXPECT_EQ(d->FileDlg->Filter(), u"Printer file (*.prn)|*.prn");
  const std::pair<const ui::TComboBox*, std::vector<String>> lists[] = {
      {d->OrderCB, {u"Direct (1-9)", u"Reverse (9-1)"}},
      {d->PrintPagesCB, {u"All pages", u"Odd pages", u"Even pages"}},
      {d->DuplexCB, {u"Default", u"Vertical", u"Horizontal", u"Simplex"}},
      {d->PrintModeCB, {u"Default", u"Split big pages", u"Join small pages", u"Scale"}},
  };
  for (const auto& [list, items] : lists) {
    std::vector<String> shown;
    for (Integer i = 0; i < list->Items()->Count(); ++i) shown.push_back(list->Items()->Strings(i));
    // Whole lists are compared, so a missing, extra or moved row fails as well as a wrong text.
    EXPECT_EQ(shown, items);
    // The dialog is never shown in this test, so these are the values it has straight after being
    // created, before a report is given to it.
    EXPECT_EQ(list->ItemIndex(), 0);
  }
  EXPECT_EQ(d->CopiesE->Text(), u"1");
  EXPECT_TRUE(d->CollateCB->Checked());
  EXPECT_TRUE(d->AllRB->Checked());
  EXPECT_EQ(d->PrintersCB->ItemHeight(), 16);
  EXPECT_EQ(d->PrintModeCB->ItemHeight(), 34);
}

TEST_F(PrintDialogTest, ChoicesGoIntoThePrintOptionsOnOk) {
  // act runs while the dialog is up and before OK is pressed; check runs after it has closed but
  // before it is freed, so it may still read the dialog.
  struct Case {
    const char* name;
    std::function<void(TfrxPrintDialog&)> act;
    std::function<void(TfrxPrintDialog&)> check;
  };
  const Case cases[] = {
      {"current page on page 7",
       [&](TfrxPrintDialog& d) {
         // "Current page" is stored as a plain page number: with the preview on page 7 the options
         // receive the text "7".
         fixture.Pages().SetCurPreviewPage(7);
         d.CurPageRB->Click();
       },
       [&](TfrxPrintDialog&) { EXPECT_EQ(options().PageNumbers(), u"7"); }},
      {"an empty copies box gives one copy", [](TfrxPrintDialog& d) { d.CopiesE->SetText(u""); },
       [&](TfrxPrintDialog&) { EXPECT_EQ(options().Copies(), 1); }},
      {"copies beyond 32 bits are the box's highest number", [](TfrxPrintDialog& d) { d.CopiesE->SetText(u"99999999999"); },
       [&](TfrxPrintDialog&) { EXPECT_EQ(options().Copies(), 1000); }},
      {"copies of thirty digits are the box's highest number",
       [](TfrxPrintDialog& d) { d.CopiesE->SetText(u"123456789012345678901234567890"); },
       [&](TfrxPrintDialog&) { EXPECT_EQ(options().Copies(), 1000); }},
      {"no copies are one copy", [](TfrxPrintDialog& d) { d.CopiesE->SetText(u"0"); },
       [&](TfrxPrintDialog&) { EXPECT_EQ(options().Copies(), 1); }},
      {"scale with the default sheet picks A4",
       [&](TfrxPrintDialog& d) {
         // The sheet still stands at Default here, as no earlier case has chosen one. Choosing
         // Scale unlocks the sheet list and moves it to A4, which is stored as 9. A case that sets
         // a sheet must therefore not be put before this one.
         pick(d.PrintModeCB, u"Scale");
         EXPECT_TRUE(d.PagPageSizeCB->Enabled());
         EXPECT_EQ(d.PagPageSizeCB->Text(), u"A4");
       },
       [&](TfrxPrintDialog&) {
         EXPECT_EQ(options().PrintMode(), pmScale);
         EXPECT_EQ(options().PrintOnSheet(), 9);
       }},
      {"A3, then a printer without it, goes back to the default sheet",
       [&](TfrxPrintDialog& d) {
         pick(d.PrintModeCB, u"Split big pages");
         pick(d.PagPageSizeCB, u"A3");
         // "Small" has no A3, so the chosen sheet cannot be kept and the list falls back to its
         // first row, stored as 256.
         pick(d.PrintersCB, u"Small");
         EXPECT_EQ(d.PagPageSizeCB->ItemIndex(), 0);
         EXPECT_EQ(d.PagPageSizeCB->Text(), u"Default");
       },
       [&](TfrxPrintDialog&) {
         EXPECT_EQ(options().PrintOnSheet(), 256);
         EXPECT_EQ(GetPrinters().Printer()->Name(), u"Small");
       }},
      {"back to the default mode puts the sheet back to Default and locks it",
       [&](TfrxPrintDialog& d) {
         pick(d.PrintModeCB, u"Split big pages");
         pick(d.PagPageSizeCB, u"A3");
         // The A3 picked just before must not survive the change of mode, or the default mode
         // would be stored together with sheet 8.
         pick(d.PrintModeCB, u"Default");
         EXPECT_EQ(d.PagPageSizeCB->ItemIndex(), 0);
         EXPECT_FALSE(d.PagPageSizeCB->Enabled());
       },
       [&](TfrxPrintDialog&) {
         EXPECT_EQ(options().PrintMode(), pmDefault);
         EXPECT_EQ(options().PrintOnSheet(), 256);
       }},
      {"typing into the page box chooses pages; odd pages and duplex",
       [&](TfrxPrintDialog& d) {
         d.PageNumbersE->SetFocus();
         // Typed through the input driver rather than set as text, since it is the user's typing
         // that has to move the choice to "Pages:".
         ui::TInputDriver(d).Type(u"1,3");
         EXPECT_TRUE(d.PageNumbersRB->Checked());
         pick(d.PrintPagesCB, u"Odd pages");
         pick(d.DuplexCB, u"Simplex");
         // The box starts checked, so one click clears it.
         d.CollateCB->Click();
       },
       [&](TfrxPrintDialog& d) {
         EXPECT_EQ(options().PageNumbers(), u"1,3");
         EXPECT_EQ(options().PrintPages(), ppOdd);
         EXPECT_FALSE(options().Collate());
         EXPECT_EQ(d.ADuplexMode, dmSimplex);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The options and the current printer carry over from case to case. Without these two lines a
    // case could start on "Small", or with the page numbers "7" of the first case; the other
    // options stay as the case before left them.
    GetPrinters().SetPrinterIndex(0);
    options().SetPageNumbers(u"");
    auto* dialog = ui::TCustomForm::CreateNew<TfrxPrintDialog>(nullptr);
    const ui::TModalResult result = showAndDo(*dialog, [&](ui::TInputDriver& driver) {
      c.act(*dialog);
      driver.Click(*dialog->OkB);
    });
    EXPECT_EQ(result, ui::mrOk);
    c.check(*dialog);
    rtl::TObject::Free(dialog);
  }
}

// Copies beyond the most the chosen printer makes are refused on OK with the number typed:
// the dialog stays open and the print options keep their copies until a number within it
// is given. A printer that names no limit takes the box's own range.
TEST_F(PrintDialogTest, CopiesBeyondThePrintersMostAreRefusedAndTheDialogStays) {
  struct Case {
    const char16_t* printer;
    const char16_t* copies;
    const char16_t* refusal;  // nullptr: taken at once
    Integer stored;
  };
  // The limit of "Small" is 99: 100 is one too many and 99 just fits. The thirty digits must
  // appear in the message as typed, not cut to a number. "Office" names no limit, so 100000
  // becomes 1000, the box's highest number.
  const Case cases[] = {
      {u"Small", u"100", u"Bad copies value 100.", 5},
      {u"Small", u"123456789012345678901234567890", u"Bad copies value 123456789012345678901234567890.", 5},
      {u"Small", u"99", nullptr, 99},
      {u"Office", u"100000", nullptr, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.copies));
    GetPrinters().SetPrinterIndex(0);
    // Set back for each case, because the check after a refusal expects the 1 to be still there.
    options().SetCopies(1);
    // Collects the message boxes raised while it is in scope, so that the refusal can be read
    // afterwards.
    rtl::TScriptedMessageBoxes boxes;
    auto* dialog = ui::TCustomForm::CreateNew<TfrxPrintDialog>(nullptr);
    bool stayedOpen = false;
    const ui::TModalResult result = showAndDo(*dialog, [&](ui::TInputDriver& driver) {
      pick(dialog->PrintersCB, c.printer);
      dialog->CopiesE->SetText(c.copies);
      driver.Click(*dialog->OkB);
      if (c.refusal == nullptr) return;
      // Runs once the dialog has answered the OK.
      app.Loop().Post([&] {
        // A refused OK shows as a dialog that is still visible and has its result back at mrNone.
        // If it has closed instead, there is nothing left to click and the flag stays false.
        stayedOpen = dialog->Visible() && dialog->ModalResult() == ui::mrNone;
        if (!stayedOpen) return;
        EXPECT_EQ(options().Copies(), 1);
        // 5 is within the limit of 99, so the second OK is accepted. That is why the refused cases
        // end with mrOk and 5 stored copies.
        dialog->CopiesE->SetText(u"5");
        ui::TInputDriver(*dialog).Click(*dialog->OkB);
      });
    });
    // Whatever is still posted runs while the dialog is there.
    app.ProcessMessages();
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_EQ(options().Copies(), c.stored);
    const std::vector<rtl::TMessageBoxRequest> shown = boxes.Shown();
    if (c.refusal != nullptr) {
      EXPECT_TRUE(stayedOpen);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].Text, c.refusal);
    } else {
      EXPECT_TRUE(shown.empty());
    }
    rtl::TObject::Free(dialog);
  }
}

// The duplex chosen in the printer's own settings dialog shows in the duplex list and is the
// dialog's duplex mode; cancelled there, nothing changes.
TEST_F(PrintDialogTest, TheDuplexChosenInThePrintersPropertiesIsShown) {
  struct Case {
    Integer answered;
    TfrxDuplexMode shown;
    const char16_t* text;
  };
  // The printer's numbers and the dialog's modes run in different orders: 1 is Simplex, 2 Vertical
  // and 3 Horizontal. The last case is a cancel, which must leave the Vertical the dialog was
  // opened with.
  const Case cases[] = {{1, dmSimplex, u"Simplex"},
                        {2, dmVertical, u"Vertical"},
                        {3, dmHorizontal, u"Horizontal"},
                        {-1, dmVertical, u"Vertical"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answered);
    // Has to be set before the Properties button is clicked, as the printer reads it when its
    // settings dialog is asked for.
    propertiesDuplex = c.answered;
    std::unique_ptr<TfrxPrintDialog, rtl::FreeObject> dialog(ui::TCustomForm::CreateNew<TfrxPrintDialog>(nullptr));
    dialog->ADuplexMode = dmVertical;
    showAndDo(*dialog, [&](ui::TInputDriver& driver) {
      driver.Click(*dialog->PropButton);
      EXPECT_EQ(dialog->ADuplexMode, c.shown);
      EXPECT_EQ(dialog->DuplexCB->Text(), c.text);
      driver.Click(*dialog->OkB);
    });
    EXPECT_EQ(dialog->ADuplexMode, c.shown);
  }
  // The answer is shared by all tests, so it goes back to "cancelled".
  propertiesDuplex = -1;
}

// The copies box shows the form's collated or uncollated picture, following the Collate box;
// a print-mode row shows the picture of its mode from the image list at its left + 2, top + 1.
TEST_F(PrintDialogTest, TheCopiesAndPrintModePicturesComeFromTheDialogsImages) {
  std::unique_ptr<TfrxPrintDialog, rtl::FreeObject> dialog(ui::TCustomForm::CreateNew<TfrxPrintDialog>(nullptr));
  // The two images only hold the pictures; what the user sees is painted by the copies box.
  EXPECT_FALSE(dialog->CollateImg->Visible());
  EXPECT_FALSE(dialog->NonCollateImg->Visible());
  ASSERT_EQ(dialog->PrintModeIL->Count(), 4);
  // Fills a bitmap with one colour. 24 bits per pixel keep the colour exact, so the pixels read
  // back can be compared for equality.
  const auto solid = [](graphics::TBitmap& bitmap, Integer width, Integer height, graphics::TColor color) {
    bitmap.SetPixelFormat(graphics::pf24bit);
    bitmap.SetSize(width, height);
    bitmap.Canvas().Brush().SetColor(color);
    bitmap.Canvas().FillRect({0, 0, width, height});
  };
  solid(dialog->CollateImg->Picture()->Bitmap(), 20, 20, graphics::clLime);
  solid(dialog->NonCollateImg->Picture()->Bitmap(), 20, 20, graphics::clBlue);
  // Paints the copies box afresh on every call, so the pixel reflects the Collate box as it is at
  // that moment.
  const auto copiesAt = [&](graphics::TPoint point) {
    graphics::TBitmap shown;
    shown.SetPixelFormat(graphics::pf24bit);
    shown.SetSize(dialog->CopiesPB->Width(), dialog->CopiesPB->Height());
    dialog->CopiesPB->PaintTo(shown.Canvas());
    return shown.Canvas().Pixels(point.X, point.Y);
  };
  ASSERT_TRUE(dialog->CollateCB->Checked());
  // The picture is 20 by 20, so (0, 0) and (19, 19) are its opposite corners: it is drawn unscaled
  // from the top left.
  EXPECT_EQ(copiesAt({0, 0}), graphics::clLime);
  EXPECT_EQ(copiesAt({19, 19}), graphics::clLime);
  // Past the picture, the form's colour.
  EXPECT_EQ(copiesAt({40, 40}), graphics::ColorToRGB(dialog->Color()));
  dialog->CollateCB->Click();
  EXPECT_EQ(copiesAt({0, 0}), graphics::clBlue);

  const graphics::TColor modeColors[] = {graphics::clRed, graphics::clGreen, graphics::clNavy, graphics::clTeal};
  // The dialog's own pictures give way to four plain colours, one for each mode, so that a single
  // pixel tells which picture was drawn.
  dialog->PrintModeIL->Clear();
  for (const graphics::TColor color : modeColors) {
    graphics::TBitmap picture;
    solid(picture, dialog->PrintModeIL->Width(), dialog->PrintModeIL->Height(), color);
    // None of the four colours is the mask colour, so each picture is opaque throughout.
    dialog->PrintModeIL->AddMasked(picture, graphics::clFuchsia);
  }
  const TRect row{0, 0, 245, dialog->PrintModeCB->ItemHeight()};
  for (Integer mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    graphics::TBitmap shown;
    shown.SetPixelFormat(graphics::pf24bit);
    shown.SetSize(row.Right, row.Bottom);
    dialog->PrintModeCB->DrawItemTo(shown.Canvas(), mode, row, {});
    // (2, 1) is the first pixel of the picture and (60, 30) lies well inside it. (1, 1) and (2, 0)
    // are one pixel to the left and one above, so a shift either way fails.
    EXPECT_EQ(shown.Canvas().Pixels(2, 1), modeColors[mode]);
    EXPECT_EQ(shown.Canvas().Pixels(60, 30), modeColors[mode]);
    EXPECT_NE(shown.Canvas().Pixels(1, 1), modeColors[mode]);
    EXPECT_NE(shown.Canvas().Pixels(2, 0), modeColors[mode]);
  }
}

// Cancel puts the earlier printer back; OK followed by a cancelled file question prints
// nothing and keeps the printer chosen in the dialog.
// A printer row shows the printer symbol of the preview's Print button at its left edge
// + 2, top + 1, and the name from left + 24.
TEST_F(PrintDialogTest, APrinterRowShowsThePreviewsPrinterSymbolBeforeItsName) {
  StartReportEngine();
  std::unique_ptr<TfrxPrintDialog, rtl::FreeObject> dialog(ui::TCustomForm::CreateNew<TfrxPrintDialog>(nullptr));
  ASSERT_GT(dialog->PrintersCB->Items()->Count(), 0);
  const TRect row{0, 0, 300, dialog->PrintersCB->ItemHeight()};
  graphics::TBitmap shown;
  shown.SetPixelFormat(graphics::pf24bit);
  shown.SetSize(row.Right, row.Bottom);
  dialog->PrintersCB->DrawItemTo(shown.Canvas(), 0, row, {});
  graphics::TBitmap symbol;
  symbol.SetPixelFormat(graphics::pf24bit);
  symbol.SetSize(row.Right, row.Bottom);
  // The expected symbol is drawn on the background taken from the painted row itself, at a corner
  // the symbol does not cover. See-through parts of the symbol then match whatever colour the list
  // uses.
  symbol.Canvas().Brush().SetColor(shown.Canvas().Pixels(0, 0));
  symbol.Canvas().FillRect(row);
  ui::TImageList& images = GetResources().PreviewButtonImages();
  // The symbol is the image at index 2, so at least three are needed.
  ASSERT_GT(images.Count(), 2);
  images.Draw(symbol.Canvas(), 2, 1, 2);
  Integer differing = 0;
  // Only the columns from 2 to 17 are compared. The name starts at 24 and is not in the expected
  // bitmap, so a wider range would count its letters as differences.
  for (Integer y = 1; y < 17; ++y)
    for (Integer x = 2; x < 18; ++x) differing += shown.Canvas().Pixels(x, y) != symbol.Canvas().Pixels(x, y);
  EXPECT_EQ(differing, 0);
}

TEST_F(PrintDialogTest, CancelledPrintingAndThePrinterItLeavesSelected) {
  RegisterPrintDialog();
  fixture.Run(2, 1);
  options().SetShowDialog(true);
  options().SetPrinter(u"Office");
  struct Case {
    const char* name;
    bool toFile;
    bool pressOk;
    const char16_t* printerAfter;
  };
  const Case cases[] = {{"Cancel", false, false, u"Office"}, {"OK, then no file", true, true, u"Small"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scripted answer to the file question is a cancel. It is used only by the second case, as
    // the first never gets as far as asking.
    ui::TScriptedDialogs answers({}, {false});
    // Print opens the dialog itself and waits for it, so the actions are queued first and find the
    // dialog as the active form.
    app.Loop().Post([&] {
      auto* dialog = dynamic_cast<TfrxPrintDialog*>(ui::Screen().ActiveForm());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->Owner(), &app);
      pick(dialog->PrintersCB, u"Small");
      dialog->FileCB->SetChecked(c.toFile);
      dialog->CopiesE->SetText(u"4");
      ui::TInputDriver(*dialog).Click(c.pressOk ? *dialog->OkB : *dialog->CancelB);
    });
    EXPECT_FALSE(fixture.Pages().Print());
    EXPECT_EQ(GetPrinters().Printer()->Name(), c.printerAfter);
    EXPECT_EQ(GetPrinters().Printer()->FileName(), u"");
    // The 4 typed into the dialog must not stay in the options: neither case printed, so they keep
    // their single copy.
    EXPECT_EQ(options().Copies(), 1);
    EXPECT_EQ(answers.ShownDialogs().size(), c.toFile ? 1u : 0u);
  }
}

// The printer and the file chosen in the dialog print that run; the next run, without the
// dialog, goes to the same printer's device again.
TEST_F(PrintDialogTest, TheRunPrintsOnThePrinterAndFileChosenInTheDialog) {
  RegisterPrintDialog();
  fixture.Run(2, 1);
  options().SetPrinter(u"Office");
  struct Case {
    const char* name;
    bool toFile;
    std::vector<std::pair<String, String>> jobs;
  };
  // Each case expects two jobs: the run with the dialog, then the one without it. Only the first
  // may carry a file name.
  const Case cases[] = {
      {"to the device", false, {{u"Small", u""}, {u"Small", u""}}},
      {"to a file", true, {{u"Small", u"/tmp/orders.prn"}, {u"Small", u""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobs.clear();
    // The case before leaves "Small" selected, so "Office" is chosen again to make the dialog's
    // choice a real change.
    GetPrinters().SetPrinterIndex(GetPrinters().IndexOf(u"Office"));
    options().SetShowDialog(true);
    // The file is answered with the extension .pdf, yet the job is expected to go to
    // /tmp/orders.prn: the extension is replaced with the printer file's own.
    ui::TScriptedDialogs answers({}, {u"/tmp/orders.pdf"});
    app.Loop().Post([&] {
      auto* dialog = dynamic_cast<TfrxPrintDialog*>(ui::Screen().ActiveForm());
      ASSERT_NE(dialog, nullptr);
      pick(dialog->PrintersCB, u"Small");
      dialog->FileCB->SetChecked(c.toFile);
      ui::TInputDriver(*dialog).Click(*dialog->OkB);
    });
    EXPECT_TRUE(fixture.Pages().Print());
    // The file name holds for one run only. If it stayed on the printer, the next run would go to
    // the file again instead of the device.
    EXPECT_EQ(GetPrinters().Printer()->FileName(), u"");
    options().SetShowDialog(false);
    // With no printer named in the options the second run takes the current one, which is still
    // the "Small" chosen in the dialog.
    options().SetPrinter(String());
    EXPECT_TRUE(fixture.Pages().Print());
    EXPECT_EQ(jobs, c.jobs);
    // Named again for the next case, which starts from the same options as this one.
    options().SetPrinter(u"Office");
  }
}

}  // namespace
}  // namespace velmora::report::test
