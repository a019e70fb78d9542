/*
 * Tests printing without a device. The canvas tests print on pages that are bitmaps and also keep
 * each drawing call, so font heights and positions can be compared with the ink they leave. The
 * list tests register a source of made-up printers and check how they are sorted, selected and
 * opened, and how the virtual printer stands in when there are none. The printer list belongs to
 * the whole process, so those tests reset its source before and after.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "platform/print/Print.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassOptions.h"
#include "report/core/frxGraphicUtils.h"
#include "report/core/frxPrinter.h"

namespace velmora::report {
namespace {

using namespace graphics;

// A page that keeps every drawing call and draws it on a bitmap.
class RecordingPage : public TCanvas {
 public:
  RecordingPage(Integer width, Integer height) { bitmap.SetSize(width, height); }
  // The record is kept as the canvas sent it, then performed on the bitmap, so the two views of a
  // page always match.
  void Perform(const TDrawRecord& record) override {
    records.push_back(record);
    bitmap.Canvas().Perform(record);
  }
  // The pointers lead into records, so they hold until the next drawing call, which may move the
  // vector, and no longer than the page lives.
  std::vector<const TDrawRecord*> texts() const {
    std::vector<const TDrawRecord*> result;
    for (const auto& record : records) {
      if (record.Kind == TDrawKind::ExtTextOut) result.push_back(&record);
    }
    return result;
  }

  TBitmap bitmap;
  std::vector<TDrawRecord> records;
};

// The resource texts name the first paper and tray.
String startedName(const String& name) {
  StartReportCore();
  return name;
}

// A printer of two inches by one whose pages are bitmaps at its resolution.
class TestPrinter : public TfrxCustomPrinter {
 public:
  explicit TestPrinter(TPoint dpi) : TfrxCustomPrinter(startedName(u"Test"), u"FILE:") {
    SetDPI(dpi);
    // The base class has already filled index 0 of both lists, so these entries stand at index 1.
    // Each carries its number as the object beside the name.
    FBins.AddObject(u"Tray 2", rtl::ObjectFromInt(15));
    FPapers.AddObject(u"A4", rtl::ObjectFromInt(9));
  }
  void Init() override { FInitialized = true; }
  void Abort() override { page.reset(); }
  void BeginDoc() override { FPrinting = true; }
  // The page is 2 x 1 inches in device pixels: 1200 by 300 at 600 x 300. A new page replaces the
  // last one, and pointers into the old page's records end with it.
  void BeginPage() override { page = std::make_unique<RecordingPage>(2 * FDPI.X, FDPI.Y); }
  void BeginRAWDoc() override {}
  void EndDoc() override { FPrinting = false; }
  // The page is kept, so a test can read it after printing. Abort drops it, and PageCanvas then
  // returns null.
  void EndPage() override {}
  void EndRAWDoc() override {}
  void WriteRAWDoc(const rtl::AnsiString&) override {}
  void SetViewParams(Integer, Extended, Extended, TPrinterOrientation) override {}
  void SetPrintParams(Integer, Extended, Extended, TPrinterOrientation, Integer, Integer, Integer) override {}
  bool PropertiesDlg() override { return false; }
  TCanvas* PageCanvas() override { return page.get(); }

  std::unique_ptr<RecordingPage> page;
};

// Draws the lines at (10, 10) report pixels in 10-point Arial on the printer's page, on
// white paper so that the ink can be read back from the bitmap.
RecordingPage& printLines(TestPrinter& printer, std::initializer_list<const char16_t*> lines) {
  printer.BeginDoc();
  printer.BeginPage();
  TBitmap& paper = printer.page->bitmap;
  paper.Canvas().Brush().SetColor(clWhite);
  paper.Canvas().FillRect(TRect{0, 0, paper.Width(), paper.Height()});
  // Report pixels are 1/96 inch, so 600 per inch gives a scale of 6.25 and 300 gives 3.125. The
  // two directions are scaled apart.
  const Extended scaleX = printer.DPI().X / 96.0L, scaleY = printer.DPI().Y / 96.0L;
  TfrxDrawText drawText;
  // Held from the first setting to the drawing, since the drawer is set up in several calls that
  // belong together.
  DrawTextLock lock(drawText);
  TFont font;
  font.SetName(u"Arial");
  font.SetSize(10);
  drawText.SetFont(font);
  drawText.SetOptions(true, true, false, false, false, true, 0);
  drawText.SetGaps(0, 0, 0);
  const TRect rect{10, 10, 170, 90};
  // The casts cut the fraction off: at 600 per inch the left edge is 10 * 6.25 = 62.5, so 62, and
  // the right edge 1062.5, so 1062, inside the page's 1200.
  const TRect scaled{static_cast<Integer>(10 * scaleX), static_cast<Integer>(10 * scaleY),
                     static_cast<Integer>(170 * scaleX), static_cast<Integer>(90 * scaleY)};
  drawText.SetDimensions(scaleX, scaleY, 1, rect, scaled);
  rtl::TStringList text;
  for (const char16_t* line : lines) text.Add(line);
  drawText.SetText(text);
  drawText.DrawText(printer.Canvas(), haLeft, vaTop, ulmNone);
  printer.EndPage();
  return *printer.page;
}

TEST(PrinterCanvasTest, FontsAndLineStepsFollowTheVerticalResolution) {
  struct Case {
    TPoint dpi;
    // Font heights are negative: 10 points at 300 per inch are 10 * 300 / 72 = 41.67, so -42, and
    // 7 points are 29.17, so -29. The line step there is 83 / 2 = 41.5, cut to 41, one less than
    // the font height.
    Integer height, subHeight, lineStep;
  };
  // 10 points and the subscript's 7 points at the vertical resolution; the step of the
  // second line is the block height Round(83 * 2 * ppiY / 600) spread over the lines.
  const Case cases[] = {{{600, 600}, -83, -58, 83}, {{600, 300}, -42, -29, 41}};
  for (const auto& c : cases) {
    TestPrinter printer(c.dpi);
    // The page belongs to the printer, so the pointers stay valid after printLines returns.
    const auto texts = printLines(printer, {u"H<sub>2</sub>O", u"apă"}).texts();
    // The markup splits the first line into "H", "2" and "O"; the second line is the fourth run.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0]->Text, u"H");
    EXPECT_EQ(texts[0]->Font.Height, c.height);
    EXPECT_EQ(texts[1]->Text, u"2");
    EXPECT_EQ(texts[1]->Font.Height, c.subHeight);
    // The drop is 7 report pixels at the vertical resolution: 43.75, so 44, at 600 per inch and
    // 21.875, so 22, at 300.
    EXPECT_EQ(texts[1]->Origin.Y - texts[0]->Origin.Y, rtl::Round(7 * c.dpi.Y / 96.0L)) << "lowered by the size";
    EXPECT_EQ(texts[2]->Font.Height, c.height);
    EXPECT_EQ(texts[3]->Text, u"apă");
    EXPECT_EQ(texts[3]->Origin.Y - texts[0]->Origin.Y, c.lineStep);
    EXPECT_EQ(texts[0]->Origin.X, 62) << "10 report pixels at 600 per inch";
  }
}

// Styled runs printed where the two resolutions differ: every run of "<b>Hx</b> Hy <i>Hz</i>"
// is as tall as the block's first one (fonts at the vertical resolution), by its font and by
// the ink its "H" leaves on the page. At the horizontal resolution the later runs would be
// twice or half as tall.
TEST(PrinterCanvasTest, EveryStyledRunIsAsTallAsTheFirstWhereTheResolutionsDiffer) {
  for (const TPoint dpi : {TPoint{600, 300}, TPoint{300, 600}}) {
    SCOPED_TRACE(::testing::Message() << dpi.X << " x " << dpi.Y);
    TestPrinter printer(dpi);
    RecordingPage& page = printLines(printer, {u"<b>Hx</b> Hy <i>Hz</i>"});
    const auto texts = page.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->Font.Height, -rtl::RoundInt(10 * dpi.Y / 72.0L));
    // The top of the ink in each run's first columns, where its "H" stands.
    const auto inkTop = [&](std::size_t run) {
      // The middle run begins with the space before its "H", so the scan starts 1/30 inch further
      // right: 20 pixels at 600 per inch, 10 at 300. The strip is 1/20 inch wide, 30 or 15 pixels.
      const Integer from = texts[run]->Origin.X + (run == 1 ? rtl::RoundInt(dpi.X / 30.0L) : 0);
      for (Integer y = 0; y < page.bitmap.Height(); ++y) {
        for (Integer x = from; x < from + rtl::RoundInt(dpi.X / 20.0L); ++x) {
          // The paper was filled white, so a low colour byte below half counts as ink, and the
          // pale edge of a smoothed glyph does not.
          if ((page.bitmap.Canvas().Pixels(x, y) & 0xFF) < 128) return y;
        }
      }
      // No ink at all gives -1, which the check for a first top above 0 catches.
      return Integer{-1};
    };
    const Integer firstTop = inkTop(0);
    EXPECT_GT(firstTop, 0);
    for (std::size_t run = 1; run < texts.size(); ++run) {
      SCOPED_TRACE(rtl::StringToUTF8(texts[run]->Text));
      EXPECT_EQ(texts[run]->Origin.Y, texts[0]->Origin.Y);
      EXPECT_EQ(texts[run]->Font.Height, texts[0]->Font.Height);
      EXPECT_NEAR(inkTop(run), firstTop, 1);
    }
  }
}

TEST(PrinterCanvasTest, TheFontKeepsItsPointSizeAtThePrintersVerticalResolution) {
  TestPrinter printer({600, 300});
  printer.BeginPage();
  TFont& font = printer.Canvas().Font();
  // The resolution is set to 96 on purpose, so that it differs from the printer's. Drawing moves
  // the font to 300 per inch, keeps the 10 points and works the height out anew as -42.
  font.SetPixelsPerInch(96);
  font.SetSize(10);
  printer.Canvas().TextOut(0, 0, u"x");
  EXPECT_EQ(font.PixelsPerInch(), 300);
  EXPECT_EQ(font.Size(), 10);
  ASSERT_EQ(printer.page->texts().size(), 1u);
  EXPECT_EQ(printer.page->texts()[0]->Font.Height, -42);

  // Without a page PageCanvas returns null, and the printer's canvas raises instead of drawing.
  printer.page.reset();
  EXPECT_THROW(printer.Canvas().TextOut(0, 0, u"x"), rtl::EInvalidOperation) << "no page open";
}

TEST(PrinterTest, PapersAndTrays) {
  TestPrinter printer({600, 600});
  EXPECT_EQ(printer.Bins().Strings(0), u"Default");
  EXPECT_EQ(printer.Papers().Strings(0), u"Custom");
  EXPECT_EQ(printer.BinNameToNumber(u"Tray 2"), 15);
  // Unknown names do not fail but give fixed numbers: 7 for a tray, 256 for a paper. 256 is also
  // the number of "Custom" at index 0. Looking up an unknown number gives -1 instead.
  EXPECT_EQ(printer.BinNameToNumber(u"Tray 9"), 7);
  EXPECT_EQ(printer.PaperNameToNumber(u"A4"), 9);
  EXPECT_EQ(printer.PaperNameToNumber(u"Letter"), 256);
  EXPECT_EQ(printer.BinIndex(15), 1);
  EXPECT_EQ(printer.BinIndex(16), -1);
  EXPECT_EQ(printer.PaperIndex(256), 0);
  // Tray and duplex are -1 until they are set.
  EXPECT_EQ(printer.Bin(), -1);
  EXPECT_EQ(printer.Duplex(), -1);
}

// A queue printer that was never opened (its queue did not answer) refuses a document
// with the printer's error rather than reading the queue's settings it never read.
TEST(PrinterTest, ADocumentOnAPrinterNeverOpenedRaisesThePrintersError) {
  TfrxPrinter printer(startedName(u"Nowhere"), String());
  ASSERT_FALSE(printer.Initialized());
  EXPECT_THROW(printer.BeginDoc(), print::EPrintError);
  EXPECT_EQ(printer.PageCanvas(), nullptr);
}

TEST(PrinterTest, PaperTable) {
  // Sizes are in millimetres. The numbers 48 and 49 are gaps inside the table, while 0, 69 and 256
  // lie outside it; for these the width and height stay at the 0 they were given.
  struct Case {
    Integer paper;
    bool found;
    Extended width, height;
  };
  const Case cases[] = {{9, true, 210, 297},     {1, true, 215.9L, 279.4L}, {26, true, 863.6L, 1117.6L},
                        {68, true, 322, 445},    {47, true, 220, 220},      {48, false, 0, 0},
                        {49, false, 0, 0},       {69, false, 0, 0},         {256, false, 0, 0},
                        {0, false, 0, 0}};
  for (const auto& c : cases) {
    Extended width = 0, height = 0;
    EXPECT_EQ(FindPaperDimensions(c.paper, width, height), c.found) << c.paper;
    EXPECT_EQ(width, c.width) << c.paper;
    EXPECT_EQ(height, c.height) << c.paper;
  }
  const auto table = PaperInfoTable();
  ASSERT_EQ(table.size(), 66u);
  // Strictly rising numbers also mean that no paper appears twice.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].Typ, table[i].Typ);
}

// The list is process-wide: each test starts and ends without a printing system.
class PrinterListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartReportCore();
    RegisterPrinterSource({});
  }
  void TearDown() override { RegisterPrinterSource({}); }

  // A printing system offering printers of these names, and that default name.
  static void offer(std::vector<String> names, String defaultName) {
    // Both functions run after offer has returned, so they capture their names by value. The first
    // makes new printers on each call, which lets the list be filled again after Clear.
    RegisterPrinterSource({[names] {
                             std::vector<std::unique_ptr<TfrxCustomPrinter>> printers;
                             for (const auto& name : names) printers.push_back(std::make_unique<ListedPrinter>(name));
                             return printers;
                           },
                           [defaultName] { return defaultName; }});
  }

  // A physical printer that keeps its name and counts how often it was opened.
  class ListedPrinter : public TfrxVirtualPrinter {
   public:
    explicit ListedPrinter(const String& name) : TfrxVirtualPrinter(name, u"") {}
    void Init() override {
      // Counted before the base class opens the printer, so a repeated opening is counted even if
      // the base has nothing left to do.
      ++inits;
      TfrxVirtualPrinter::Init();
    }
    int inits = 0;
  };
};

TEST_F(PrinterListTest, WithoutPrintersTheVirtualPrinterStandsIn) {
  TfrxPrinters& printers = GetPrinters();
  EXPECT_FALSE(printers.HasPhysicalPrinters());
  EXPECT_EQ(printers.Printers().Count(), 0);
  // Index 0 stands for the virtual printer here, although the name list is empty. A valid
  // PrinterIndex is therefore no proof of an entry in Printers().
  EXPECT_EQ(printers.PrinterIndex(), 0);
  ASSERT_NE(printers.Printer(), nullptr);
  const TfrxCustomPrinter& virt = *printers.Printer();
  EXPECT_EQ(virt.Name(), u"Virtual");
  EXPECT_TRUE(virt.Initialized());
  EXPECT_EQ(virt.DPI().X, 600);
  EXPECT_EQ(virt.DPI().Y, 600);
  EXPECT_EQ(virt.DefPaper(), 9);
  EXPECT_EQ(virt.DefOrientation(), poPortrait);
  EXPECT_EQ(virt.DefPaperWidth(), 210);
  EXPECT_EQ(virt.DefPaperHeight(), 297);
  EXPECT_EQ(virt.Bin(), -1);
  EXPECT_EQ(virt.Duplex(), -1);
  ASSERT_EQ(virt.Papers().Count(), 67) << "Custom and the table";
  // "Custom" takes index 0, so papers 1 to 47 stand at their own number. The table leaves out 48
  // and 49, which moves later papers down by two: 68 is at 66.
  EXPECT_EQ(virt.PaperIndex(9), 9);
  EXPECT_EQ(virt.PaperIndex(48), -1);
  EXPECT_EQ(virt.PaperIndex(68), 66);
  EXPECT_EQ(printers.IndexOf(u"Virtual"), -1) << "the name list stays empty";
  // An index outside the list gives null and does not raise.
  EXPECT_EQ(printers.GetItem(1), nullptr);
  EXPECT_EQ(printers.GetItem(-1), nullptr);

  const TfrxPrinterDefaults defaults = CurrentPrinterDefaults();
  EXPECT_EQ(defaults.PaperSize, 9);
  EXPECT_EQ(defaults.PaperWidth, 210);
  EXPECT_EQ(defaults.PaperHeight, 297);
  EXPECT_EQ(defaults.Orientation, poPortrait);
}

// Lists built from the virtual printer show each paper by its name, and a name chosen in
// them gives that paper back.
TEST_F(PrinterListTest, VirtualPapersAreNamedFromThePaperTable) {
  TfrxVirtualPrinter printer(u"Virtual", u"");
  printer.Init();
  const rtl::TStrings& papers = printer.Papers();
  for (Integer i = 0; i < papers.Count(); ++i) {
    const String& name = papers.Strings(i);
    EXPECT_FALSE(name.empty()) << i;
    // This covers "Custom" at index 0 too. It needs distinct names: if two papers shared one, the
    // lookup could return the right number for just one of them.
    EXPECT_EQ(printer.PaperNameToNumber(name), rtl::IntFromObject(papers.Objects(i))) << rtl::StringToUTF8(name);
  }
  const std::pair<const char16_t*, Integer> named[] = {{u"Letter", 1}, {u"Legal", 5}, {u"A3", 8}, {u"A4", 9},
                                                        {u"A5", 11}, {u"Envelope DL", 27}, {u"A2", 66}};
  for (const auto& [name, number] : named) {
    EXPECT_EQ(papers.Strings(printer.PaperIndex(number)), name) << number;
  }
}

TEST_F(PrinterListTest, VirtualPaperSettings) {
  struct Case {
    Integer paper;
    Extended width, height;
    TPrinterOrientation orientation;
    // A paper from the table brings its own size, whatever size is passed, and landscape swaps it:
    // paper 11 with 1 x 1 becomes 210 x 148. A number that is not in the table becomes 256 and
    // keeps the passed size unswapped, as 300 with 100 x 200 in landscape shows.
    Integer wantPaper;
    Extended wantWidth, wantHeight;
  };
  const Case cases[] = {
      {9, 0, 0, poPortrait, 9, 210, 297},        {9, 0, 0, poLandscape, 9, 297, 210},
      {11, 1, 1, poLandscape, 11, 210, 148},     {48, 100, 200, poPortrait, 256, 100, 200},
      {300, 100, 200, poLandscape, 256, 100, 200}, {256, 123.5L, 50, poPortrait, 256, 123.5L, 50},
      {-1, 80, 90, poPortrait, 256, 80, 90},
  };
  TfrxVirtualPrinter printer(u"Virtual", u"");
  printer.Init();
  for (const auto& c : cases) {
    // One printer serves all cases, so each call must replace what the one before it left.
    printer.SetViewParams(c.paper, c.width, c.height, c.orientation);
    EXPECT_EQ(printer.Paper(), c.wantPaper) << c.paper;
    EXPECT_EQ(printer.PaperWidth(), c.wantWidth) << c.paper;
    EXPECT_EQ(printer.PaperHeight(), c.wantHeight) << c.paper;
    EXPECT_EQ(printer.Orientation(), c.orientation) << c.paper;
    EXPECT_EQ((std::vector<Extended>{printer.LeftMargin(), printer.TopMargin(), printer.RightMargin(),
                                     printer.BottomMargin()}),
              (std::vector<Extended>{5, 5, 5, 5}))
        << c.paper;
  }
  // The tray is taken over from the call, while duplex stays at -1. The paper follows the same
  // rules as for viewing, so A4 in landscape is 297 wide.
  printer.SetPrintParams(9, 0, 0, poLandscape, 15, 2, 3);
  EXPECT_EQ(printer.Bin(), 15);
  EXPECT_EQ(printer.Duplex(), -1);
  EXPECT_EQ(printer.PaperWidth(), 297);

  // Jobs go nowhere and leave the printer usable.
  printer.BeginDoc();
  printer.BeginPage();
  // The virtual printer has no canvas even between BeginPage and EndPage, so callers must expect
  // null here.
  EXPECT_EQ(printer.PageCanvas(), nullptr);
  printer.EndPage();
  printer.EndDoc();
  printer.Abort();
  EXPECT_FALSE(printer.PropertiesDlg());
  EXPECT_EQ(printer.Papers().Count(), 67) << "a second Init adds nothing";
  printer.Init();
  EXPECT_EQ(printer.Papers().Count(), 67);
}

TEST_F(PrinterListTest, PrintersAreSortedAndTheDefaultIsSelected) {
  struct Case {
    // The default name is compared without regard to case or to blanks and line ends around it: "
    // LASER\r\n" finds "laser" at index 2 of the sorted list. An unknown or empty default selects
    // index 0.
    std::vector<String> names;
    String defaultName;
    std::vector<String> listed;
    Integer selected;
  };
  const Case cases[] = {
      {{u"laser", u"Colour", u"Archive"}, u" LASER\r\n", {u"Archive", u"Colour", u"laser"}, 2},
      {{u"b", u"a"}, u"nosuch", {u"a", u"b"}, 0},
      {{u"b", u"a"}, u"", {u"a", u"b"}, 0},
      {{u"Only"}, u"only", {u"Only"}, 0},
  };
  for (const auto& c : cases) {
    // Registering a source makes GetPrinters build its list anew, so each case sees its own
    // printers and not those of the last one.
    offer(c.names, c.defaultName);
    TfrxPrinters& printers = GetPrinters();
    EXPECT_TRUE(printers.HasPhysicalPrinters());
    std::vector<String> listed;
    for (Integer i = 0; i < printers.Printers().Count(); ++i) {
      listed.push_back(printers.Printers().Strings(i));
      EXPECT_EQ(printers.GetItem(i)->Name(), listed.back());
      EXPECT_EQ(printers.GetItem(i)->Initialized(), i == c.selected) << "only the selected printer is opened";
    }
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(printers.PrinterIndex(), c.selected);
  }
}

TEST_F(PrinterListTest, SelectingPrinters) {
  // Sorted, the list is Archive 0, Colour 1, Laser 2, and the default selects 2.
  offer({u"Colour", u"Archive", u"Laser"}, u"laser");
  TfrxPrinters& printers = GetPrinters();
  EXPECT_EQ(printers.IndexOf(u"COLOUR"), 1);
  // Names match as a whole, ignoring case; a beginning is not enough.
  EXPECT_EQ(printers.IndexOf(u"Colou"), -1);
  printers.SetPrinterIndex(0);
  EXPECT_EQ(printers.Printer()->Name(), u"Archive");
  EXPECT_TRUE(printers.Printer()->Initialized());
  printers.SetPrinterIndex(-1);
  EXPECT_EQ(printers.PrinterIndex(), 2) << "-1 is the system's default printer";
  // The first opening came when the list was filled and the default selected, the second from -1.
  // The cast holds because offer makes nothing but ListedPrinter objects.
  EXPECT_EQ(static_cast<ListedPrinter*>(printers.Printer())->inits, 2) << "opened on each selection";

  TfrxReport report(nullptr);
  struct Case {
    String printer;
    Integer selected;
  };
  const Case cases[] = {{u"archive", 0}, {u"nosuch", 0}, {u"Default", 0}, {u"Colour", 1}, {u"", 1}};
  // The rows build on each other. "nosuch" and "Default" keep the 0 that "archive" selected, and
  // the empty name keeps the 1 from "Colour".
  for (const auto& c : cases) {
    report.PrintOptions()->SetPrinter(c.printer);
    report.SelectPrinter();
    EXPECT_EQ(printers.PrinterIndex(), c.selected) << rtl::StringToUTF8(c.printer);
  }

  // After Clear there is no printer at all, not even the virtual one, so Printer() is null and the
  // index -1. FillPrinters asks the registered source again and selects its default, Laser.
  printers.Clear();
  EXPECT_EQ(printers.Printers().Count(), 0);
  EXPECT_EQ(printers.Printer(), nullptr);
  EXPECT_EQ(printers.PrinterIndex(), -1);
  const TfrxPrinterDefaults defaults = CurrentPrinterDefaults();
  EXPECT_EQ(defaults.PaperSize, 9) << "A4 while no printer is selected";
  printers.FillPrinters();
  EXPECT_EQ(printers.PrinterIndex(), 2);
}

TEST_F(PrinterListTest, WithoutAPrinterSelectPrinterDoesNothing) {
  TfrxReport report(nullptr);
  report.PrintOptions()->SetPrinter(u"Virtual");
  report.SelectPrinter();
  // The virtual printer is not in the name list, so its name finds nothing and the selection stays
  // where it was.
  EXPECT_EQ(GetPrinters().PrinterIndex(), 0);
  EXPECT_EQ(GetPrinters().Printer()->Name(), u"Virtual");
}

}  // namespace
}  // namespace velmora::report
