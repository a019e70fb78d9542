// Objects for character-mode printers: snapping to the character grid, printer commands,
// the page's paper and font, the drawing, and a report holding them in report XML.
#include "report/core/frxDMPClass.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/graphics/FontFaces.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxChBox.h"
#include "report/core/frxDsgnIntf.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/report/core/frxDialogFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using namespace graphics;

// Fixture with one character-mode page and one band on it. Both hang under the report member, so
// the plain pointers stay usable for the whole test and the tests build their objects under band.
class DotMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both registrations come before a test can load a report, because the saved text names its
    // objects by class and the dialog controls are classes of the dialog fixture.
    RegisterTestClasses();
    RegisterDialogTestClasses();
    page = new TfrxDMPPage(&report);
    page->SetName(u"Page1");
    band = new TfrxMasterData(page);
    band->SetName(u"MasterData1");
    // Top 34 and height 51 are two and three rows of 17, so the band already sits on the character
    // grid and snapping has nothing to move.
    band->SetBounds(0, 34, 700, 51);
  }

  TfrxReport report{nullptr};
  TfrxDMPPage* page = nullptr;
  TfrxBand* band = nullptr;
};

// A constructor has no address to put in a table, so this wraps new in a plain function whose
// pointer the case table can hold.
template <class T>
TfrxComponent* make(TfrxComponent* parent) {
  return new T(parent);
}

// A column is 9.6 wide and a row is 17 high. A setter divides by the cell, rounds and multiplies
// back: 50 / 9.6 = 5.2 gives 5 columns, or 48, while 53 / 9.6 = 5.52 gives 6, or 57.6. A
// right-aligned memo cuts the 5.52 to 5 and lands on 48.
TEST_F(DotMatrix, PositionsAndSizesSnapToTheCharacterGrid) {
  // Line positions go to the middle of the cell they fall in: 20 lies in the second row, so Top
  // becomes 17 + 8.5 = 25.5, and 53 lies in the sixth column, so Left becomes 48 + 4.8 = 52.8.
  // Left -10 lies in the cell from -19.2 to -9.6, whose middle is -14.4. A line's width is a whole
  // number of columns: 105 / 9.6 = 10.9 is cut to 10 when the line is band-wide.
  const struct {
    const char* what;
    TfrxComponent* (*make)(TfrxComponent*);
    TfrxAlign align;
    void (TfrxComponent::*set)(Extended);
    Extended (TfrxComponent::*get)() const;
    Extended value, expected;
  } cases[] = {
      {"memo Left rounds", &make<TfrxDMPMemoView>, baNone, &TfrxComponent::SetLeft,
       &TfrxComponent::Left, 50, 48},
      {"memo Left rounds up", &make<TfrxDMPMemoView>, baNone,
       &TfrxComponent::SetLeft, &TfrxComponent::Left, 53, 57.6},
      {"right-aligned memo Left cuts", &make<TfrxDMPMemoView>, baRight,
       &TfrxComponent::SetLeft, &TfrxComponent::Left, 53, 48},
      {"memo Top", &make<TfrxDMPMemoView>, baNone, &TfrxComponent::SetTop,
       &TfrxComponent::Top, 26, 34},
      {"memo Width", &make<TfrxDMPMemoView>, baNone, &TfrxComponent::SetWidth,
       &TfrxComponent::Width, 100, 96},
      {"memo Height", &make<TfrxDMPMemoView>, baNone, &TfrxComponent::SetHeight,
       &TfrxComponent::Height, 25, 17},
      {"line Top in the middle of a cell", &make<TfrxDMPLineView>, baNone,
       &TfrxComponent::SetTop, &TfrxComponent::Top, 20, 25.5},
      {"line Left in the middle of a cell", &make<TfrxDMPLineView>, baNone,
       &TfrxComponent::SetLeft, &TfrxComponent::Left, 53, 52.8},
      {"right-aligned line Left", &make<TfrxDMPLineView>, baRight,
       &TfrxComponent::SetLeft, &TfrxComponent::Left, 53, 52.8},
      {"line Left before the page", &make<TfrxDMPLineView>, baNone,
       &TfrxComponent::SetLeft, &TfrxComponent::Left, -10, -14.4},
      {"line Width rounds", &make<TfrxDMPLineView>, baNone,
       &TfrxComponent::SetWidth, &TfrxComponent::Width, 100, 96},
      {"line Width of a band-wide line cuts", &make<TfrxDMPLineView>, baWidth,
       &TfrxComponent::SetWidth, &TfrxComponent::Width, 105, 96},
      {"command Left", &make<TfrxDMPCommand>, baNone, &TfrxComponent::SetLeft,
       &TfrxComponent::Left, 14.5, 19.2},
      {"command Top", &make<TfrxDMPCommand>, baNone, &TfrxComponent::SetTop,
       &TfrxComponent::Top, 8, 0},
      {"band dropped at 30", &make<TfrxMasterData>, baNone, &TfrxComponent::SetTop,
       &TfrxComponent::Top, 30, 34},
      {"band Height 25", &make<TfrxMasterData>, baNone,
       &TfrxComponent::SetHeight, &TfrxComponent::Height, 25, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case text decides the parent: names starting with "band" are created on the page, the
    // others on the band. A new band case has to keep that prefix.
    const bool isBand = std::string(c.what).starts_with("band");
    TfrxComponent* object = c.make(isBand ? static_cast<TfrxComponent*>(page) : band);
    // The alignment has to be in place before the setter runs, since it decides between rounding
    // and cutting. Bands are not views, so the cast gives null for them and the step is skipped.
    if (auto* view = dynamic_cast<TfrxView*>(object)) view->SetAlign(c.align);
    (object->*c.set)(c.value);
    EXPECT_NEAR((object->*c.get)(), c.expected, 1e-9);
    // Deleting the object at once keeps the band and page free of leftovers from earlier cases.
    delete object;
  }

  // Placed exactly when asked to.
  TfrxDMPMemoView memo(band);
  // SetBoundsDirect skips the grid: SetLeft(50) would have given 48 and SetHeight(25) would have
  // given 17, but here both numbers stay as passed.
  memo.SetBoundsDirect(50, 20, 100, 25);
  EXPECT_EQ(memo.Left(), 50);
  EXPECT_EQ(memo.Height(), 25);
}

// Two notations are read. With "#", each code is decimal, so "#27#69" gives 27 and 69. Without it
// the text is taken as pairs of hexadecimal digits: 1B is 27 and 45 is 69, in either letter case.
// A single digit left at the end is dropped, so "1B4" gives just 27, and an empty command gives an
// empty string.
TEST(DotMatrixCommand, ToChrReadsDecimalOrHexadecimalCodesAndRaisesOnOtherText) {
  const struct {
    const char16_t* command;
    String expected;
  } cases[] = {
      {u"#27#69", String{27, 69}}, {u"1B45", String{27, 69}}, {u"1B4", String{27}},
      {u"#27#64", String{27, 64}}, {u"1b40", String{27, 64}}, {u"", String()},
  };
  TfrxDMPCommand command(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.command));
    command.SetCommand(c.command);
    EXPECT_EQ(command.ToChr(), c.expected);
  }
  // The bad texts cover a letter after "#", an empty code between two "#" signs, and letters that
  // are not hexadecimal digits. SetCommand stands outside the throw check, so it has to accept the
  // text and leave the error to ToChr.
  for (const char16_t* bad : {u"#27#x", u"#27##64", u"1G40", u"ESC@"}) {
    SCOPED_TRACE(StringToUTF8(bad));
    command.SetCommand(bad);
    EXPECT_THROW(command.ToChr(), EConvertError);
  }
}

TEST_F(DotMatrix, TextObjectsPrintInTheFixedFontInWholeCharacterCells) {
  auto* memo = new TfrxDMPMemoView(band);
  EXPECT_EQ(memo->Font()->Name(), u"Courier New");
  EXPECT_EQ(memo->Font()->Size(), 12);
  EXPECT_EQ(ResolveFont(memo->Font()->Name(), false, false).Face->FamilyName(), u"Liberation Mono");
  // With no gaps, no character spacing and a line spacing of 1, nothing but the characters
  // themselves takes up room, which is what lets sizes come out as whole cells.
  EXPECT_EQ(memo->GapX(), 0);
  EXPECT_EQ(memo->GapY(), 0);
  EXPECT_EQ(memo->LineSpacing(), 1);
  EXPECT_EQ(memo->CharSpacing(), 0);
  EXPECT_EQ(memo->GetDescription(), u"obDMPText");

  // The width of 96 is ten columns and the text has 22 characters, so it cannot fit on one row and
  // CalcHeight has to return more than 17.
  memo->SetBounds(0, 0, 96, 17);
  memo->SetText(u"Goulash with dumplings");
  const Extended height = memo->CalcHeight();
  EXPECT_GT(height, 17);
  // Dividing by the cell size and comparing with the rounded quotient tests for a whole number of
  // cells without fixing how many there are.
  EXPECT_NEAR(height / 17, Round(height / 17), 1e-9);
  const Extended width = memo->CalcWidth();
  EXPECT_NEAR(width / 9.6, Round(width / 9.6), 1e-9);

  memo->SetText(u"Goulash with dumplings\r\nBread\r\nWater");
  memo->SetHeight(34);
  // The height of 34 leaves two rows and the width ten columns. The first line is cut after its
  // tenth character, "Goulash wi", "Bread" fits, and "Water" would need a third row, so it is left
  // out.
  EXPECT_EQ(memo->GetoutBoundText(), u"Goulash wi\r\nBread\r\n");

  // Printer styles turn the page font off and show as screen styles.
  memo->SetFontStyle({fsxBold, fsxCondensed});
  // Setting a style on the memo itself detaches it from the page, which is why it keeps its own
  // styles when the page changes below. Condensed has no screen counterpart, so the screen font
  // shows just bold.
  EXPECT_FALSE(memo->ParentFont());
  EXPECT_EQ(memo->Font()->Style(), TFontStyles{fsBold});
  EXPECT_EQ(memo->Font()->Name(), u"Courier New");
  // The page's styles reach every object that takes the page's font.
  auto* follower = new TfrxDMPMemoView(band);
  // These two are created before the page gets its styles, so the change has to travel to objects
  // that already exist.
  auto* line = new TfrxDMPLineView(band);
  page->SetFontStyle({fsxItalic, fsxUnderline});
  EXPECT_EQ(page->Font()->Style(), (TFontStyles{fsItalic, fsUnderline}));
  EXPECT_EQ(follower->FontStyle(), (TfrxDMPFontStyles{fsxItalic, fsxUnderline}));
  EXPECT_EQ(follower->Font()->Style(), (TFontStyles{fsItalic, fsUnderline}));
  EXPECT_EQ(line->FontStyle(), (TfrxDMPFontStyles{fsxItalic, fsxUnderline}));
  // The first memo no longer follows the page font and must come through the page's change
  // untouched.
  EXPECT_EQ(memo->FontStyle(), (TfrxDMPFontStyles{fsxBold, fsxCondensed}));
}

// Margins and paper are kept in millimetres, and multiplying by fr01cm turns them into the pixels
// the grid is measured in. The default margins are one column at the sides and one row at top and
// bottom.
TEST_F(DotMatrix, ThePaperAndMarginsAreWholeCells) {
  page->SetDefaults();
  EXPECT_NEAR(page->LeftMargin() * fr01cm, 9.6, 1e-6);
  EXPECT_NEAR(page->RightMargin() * fr01cm, 9.6, 1e-6);
  EXPECT_NEAR(page->TopMargin() * fr01cm, 17, 1e-6);
  EXPECT_NEAR(page->BottomMargin() * fr01cm, 17, 1e-6);
  const Extended cells = page->PaperWidth() * fr01cm / 9.6;
  EXPECT_NEAR(cells, Round(cells), 1e-6);

  // 100 mm is 39.37 cells: 39 by rounding; 297 mm is 66.03 lines: 66.
  page->SetPaperWidth(100);
  EXPECT_NEAR(page->PaperWidth() * fr01cm, 39 * 9.6, 1e-6);
  // Width is in whole pixels: 39 columns are 374.4, which rounds to 374.
  EXPECT_EQ(page->Width(), 374);
  page->SetPaperHeight(297);
  EXPECT_NEAR(page->PaperHeight() * fr01cm, 66 * 17, 1e-6);
}

// The defaults cut the paper below the size it was chosen by, so the page must not claim that
// size any more: saved and read back it keeps the cut paper.
TEST_F(DotMatrix, ThePageAfterDefaultsReadsBackAtTheSameSize) {
  page->SetDefaults();
  // 82 columns are 787.2 pixels and 66 rows are 1122. The width is one column less than the 797 of
  // a page on which SetDefaults was not called.
  EXPECT_EQ(page->Width(), 787);
  EXPECT_EQ(page->Height(), 1122);
  // If the page still named a standard paper here, reading it back could bring back that paper's
  // full width in place of the cut one.
  EXPECT_EQ(page->PaperSize(), kUserDefinedPaper);

  TfrxReport read(nullptr);
  loadText(read, saveText(report));
  auto* readPage = dynamic_cast<TfrxDMPPage*>(read.FindObject(u"Page1"));
  ASSERT_NE(readPage, nullptr);
  EXPECT_EQ(readPage->Width(), 787);
  EXPECT_EQ(readPage->Height(), 1122);
}

// A page turned to landscape is whole cells as well: saved and read back it keeps its size,
// whatever paper it was turned from.
TEST_F(DotMatrix, ALandscapePageReadsBackAtTheSameSize) {
  // The starting papers take different routes to a size: the defaults, two numbered papers, and a
  // width and height set by hand.
  const struct {
    const char* name;
    std::function<void(TfrxDMPPage&)> paper;
  } cases[] = {
      {"defaults", [](TfrxDMPPage& p) { p.SetDefaults(); }},
      {"A4", [](TfrxDMPPage& p) { p.SetPaperSize(9); }},
      {"Letter", [](TfrxDMPPage& p) { p.SetPaperSize(1); }},
      {"custom", [](TfrxDMPPage& p) {
         p.SetPaperWidth(100);
         p.SetPaperHeight(150);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrxReport turned(nullptr);
    auto* landscape = new TfrxDMPPage(&turned);
    landscape->SetName(u"Page1");
    c.paper(*landscape);
    // The paper has to be chosen before the turn, since the test is about what turning does to an
    // existing size.
    landscape->SetOrientation(poLandscape);
    EXPECT_GT(landscape->Width(), landscape->Height());
    // Swapping the sides is not enough, because rows and columns differ in size: a page 1122 high
    // is 66 rows, but as a width that is 116.875 columns. The turned sides have to be fitted to
    // the grid again.
    const Extended columns = landscape->PaperWidth() * fr01cm / 9.6, lines = landscape->PaperHeight() * fr01cm / 17;
    EXPECT_NEAR(columns, Round(columns), 1e-6);
    EXPECT_NEAR(lines, Round(lines), 1e-6);

    TfrxReport read(nullptr);
    loadText(read, saveText(turned));
    auto* readPage = dynamic_cast<TfrxDMPPage*>(read.FindObject(u"Page1"));
    ASSERT_NE(readPage, nullptr);
    EXPECT_EQ(readPage->Orientation(), poLandscape);
    EXPECT_EQ(readPage->Width(), landscape->Width());
    EXPECT_EQ(readPage->Height(), landscape->Height());
    // The pixel sizes are rounded and could hide a small drift, so the millimetres are compared as
    // well.
    EXPECT_NEAR(readPage->PaperWidth(), landscape->PaperWidth(), 1e-6);
    EXPECT_NEAR(readPage->PaperHeight(), landscape->PaperHeight(), 1e-6);
  }
}

// A new page is whole character cells, and objects made on a page with printer styles take
// them at once, as the report reader makes them.
TEST_F(DotMatrix, ANewPageIsWholeCellsAndNewObjectsTakeItsStyles) {
  // 83 columns are 796.8 pixels, rounded to 797, and 66 rows are 1122.
  EXPECT_EQ(page->Width(), 797);
  EXPECT_EQ(page->Height(), 1122);
  // The page made through the two-argument constructor must start at the same size. It is a local,
  // so it goes before the fixture's report does.
  TfrxDMPPage own(nullptr, &report);
  EXPECT_EQ(own.Width(), 797);
  EXPECT_EQ(own.Height(), 1122);

  // The styles are set before the objects exist, so here the constructors have to pick them up; no
  // later change on the page will deliver them.
  page->SetFontStyle({fsxBold, fsxCondensed});
  auto* memo = new TfrxDMPMemoView(band);
  auto* line = new TfrxDMPLineView(band);
  EXPECT_TRUE(memo->ParentFont());
  EXPECT_EQ(memo->FontStyle(), (TfrxDMPFontStyles{fsxBold, fsxCondensed}));
  EXPECT_EQ(memo->Font()->Style(), TFontStyles{fsBold});
  EXPECT_EQ(memo->Font()->Name(), u"Courier New");
  EXPECT_TRUE(line->ParentFont());
  EXPECT_EQ(line->FontStyle(), (TfrxDMPFontStyles{fsxBold, fsxCondensed}));
}

// Each object type needs an entry with its own button image index, no bitmap, and the dot-matrix
// category alone, so that it is not offered under another category.
TEST_F(DotMatrix, TheThreeObjectsAreRegisteredForDotMatrixPages) {
  const struct {
    const TClassInfo* cls;
    Integer image;
  } expected[] = {{&TfrxDMPMemoView::StaticClass(), 2},
                  {&TfrxDMPLineView::StaticClass(), 5},
                  {&TfrxDMPCommand::StaticClass(), 21}};
  const TfrxObjectCollection& objects = GetObjectCollection();
  for (const auto& e : expected) {
    SCOPED_TRACE(StringToUTF8(e.cls->ClassName()));
    const TfrxObjectItem* entry = nullptr;
    // The search goes by class and not by position, so entries registered around these three do
    // not disturb the test.
    for (Integer i = 0; i < objects.Count(); ++i)
      if (objects.Items(i).ClassRef == e.cls) entry = &objects.Items(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ButtonImageIndex, e.image);
    EXPECT_EQ(entry->Category, TfrxObjectCategories{ctDMP});
    EXPECT_EQ(entry->ButtonBmp, nullptr);
  }
  EXPECT_NE(GetClass(u"TfrxDMPPage"), nullptr);
}

// Framed text objects in three styles, a rule and a band-wide line, as a page shows them.
TEST_F(DotMatrix, APageMatchesTheReviewedPicture) {
  auto* title = new TfrxDMPMemoView(band);
  title->SetBounds(9.6, 0, 192, 17);
  // The objects differ in what they draw: a full frame in bold, accented text over two rows with a
  // bottom frame, and right-aligned text in italic and underline.
  title->SetText(u"Menu of the day");
  title->SetFontStyle({fsxBold});
  title->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
  auto* dish = new TfrxDMPMemoView(band);
  dish->SetBounds(9.6, 17, 192, 34);
  dish->SetText(u"Svíčková na smetaně with five dumplings and cranberries");
  dish->Frame()->SetTyp({ftBottom});
  auto* price = new TfrxDMPMemoView(band);
  price->SetBounds(220, 17, 96, 17);
  price->SetText(u"12.50");
  price->SetHAlign(haRight);
  price->SetFontStyle({fsxItalic, fsxUnderline});
  auto* rule = new TfrxDMPLineView(band);
  rule->SetBounds(0, 51, 330, 0);

  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(340, 110);
  // The bitmap is filled with white first, so pixels that no object paints have a known colour in
  // the comparison.
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, 340, 110});
  for (TfrxView* view : std::initializer_list<TfrxView*>{title, dish, price, rule})
    view->Draw(bitmap.Canvas(), 1, 1, 0, 0);
  ExpectMatchesGolden(bitmap, "dot-matrix-page.png");
}

// A report is saved, read into a second one and saved again. Checks on single properties say what
// was lost, and the final text comparison catches whatever they do not name.
TEST_F(DotMatrix, AReportWithDotMatrixObjectsACheckBoxAndADialogPageLoadsAndSavesTheSameBytes) {
  report.SetDotMatrixReport(true);
  page->SetFontStyle({fsxCondensed});
  page->SetPaperWidth(210);
  auto* memo = new TfrxDMPMemoView(band);
  memo->SetName(u"DishMemo");
  memo->SetBounds(9.6, 0, 384, 17);
  // Angle brackets, an ampersand and quotes have to be escaped in XML, so this text tests the
  // writer and the reader together.
  memo->SetText(u"[Menu.\"dish\"] <ok> & \"quoted\"");
  // The memo's own styles differ from the page's condensed style, so a memo that wrongly followed
  // the page after loading would be noticed.
  memo->SetFontStyle({fsxBold, fsx12cpi});
  memo->SetTruncOutboundText(true);
  auto* line = new TfrxDMPLineView(band);
  line->SetName(u"Rule");
  line->SetBounds(0, 17, 384, 0);
  auto* command = new TfrxDMPCommand(band);
  command->SetName(u"ResetPrinter");
  command->SetCommand(u"#27#64");
  auto* box = new TfrxCheckBoxView(band);
  box->SetName(u"ExtraBox");
  box->SetLeft(400);
  OrderDialog dialog(report);
  report.CheckDataPage();

  const std::string first = saveText(report);
  EXPECT_TRUE(velmora::testing::XmlLintAccepts(first)) << first;
  // Fragments are searched one by one, so a failure names the missing piece. Printer styles appear
  // in the text as a number and the command as it was typed, not as the characters it stands for.
  for (const char* expected : {"<TfrxDMPPage Name=\"Page1\"", "FontStyle=\"32\"", "<TfrxDMPMemoView Name=\"DishMemo\"",
                               "<TfrxDMPLineView Name=\"Rule\"", "Command=\"#27#64\"", "<TfrxCheckBoxView",
                               "<TfrxDialogPage Name=\"DialogPage1\""}) {
    EXPECT_NE(first.find(expected), std::string::npos) << expected << "\n" << first;
  }

  TfrxReport read(nullptr);
  loadText(read, first);
  // Loading errors are checked first, so a problem shows up with its own text and not merely as an
  // object missing further down.
  EXPECT_EQ(read.Errors().Count(), 0) << StringToUTF8(read.Errors().Text());
  auto* readMemo = dynamic_cast<TfrxDMPMemoView*>(read.FindObject(u"DishMemo"));
  ASSERT_NE(readMemo, nullptr);
  EXPECT_EQ(readMemo->FontStyle(), (TfrxDMPFontStyles{fsxBold, fsx12cpi}));
  // Following the page has to stay off after reading, or the page's condensed style would replace
  // bold and 12 cpi.
  EXPECT_FALSE(readMemo->ParentFont());
  EXPECT_TRUE(readMemo->TruncOutboundText());
  auto* readCommand = dynamic_cast<TfrxDMPCommand*>(read.FindObject(u"ResetPrinter"));
  ASSERT_NE(readCommand, nullptr);
  EXPECT_EQ(readCommand->ToChr(), (String{27, 64}));
  auto* readPage = dynamic_cast<TfrxDMPPage*>(read.FindObject(u"Page1"));
  ASSERT_NE(readPage, nullptr);
  EXPECT_EQ(readPage->FontStyle(), TfrxDMPFontStyles{fsxCondensed});
  // The line keeps the page's font, so it takes the condensed style from the page.
  EXPECT_EQ(line->FontStyle(), TfrxDMPFontStyles{fsxCondensed});
  auto* readLine = dynamic_cast<TfrxDMPLineView*>(read.FindObject(u"Rule"));
  ASSERT_NE(readLine, nullptr);
  EXPECT_TRUE(readLine->ParentFont());
  EXPECT_EQ(readLine->FontStyle(), TfrxDMPFontStyles{fsxCondensed});
  EXPECT_NE(read.FindObject(u"DialogPage1"), nullptr);
  EXPECT_EQ(saveText(read), first);
}

}  // namespace
}  // namespace velmora::report::test
