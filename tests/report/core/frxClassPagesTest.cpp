/*
 * Checks report pages and the bands and objects on them, from single setters up to a layout of
 * every band class that is saved, loaded and saved again. The geometry cases set millimetres on a
 * page and read pixels back, at 96 pixels to 25.4 mm. Link cases free one partner and look at the
 * other, so the order of destruction is part of what they check. The fixture empties the
 * process-wide printer source around each case, which makes the virtual printer's A4 the starting
 * point.
 */
#include "report/core/frxClassPages.h"

#include <gtest/gtest.h>

#include "platform/graphics/Metafile.h"
#include "report/core/frxDataSet.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxRes.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace graphics;

// RegisterPrinterSource acts on the whole process, so it is emptied before and after a case: a
// LetterPrinter left behind by one would change the paper SetDefaults takes in the next.
class frxPages : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RegisterTestClasses();
    // No printing system: the virtual printer is the current printer.
    RegisterPrinterSource({});
  }
  void TearDown() override { RegisterPrinterSource({}); }
};

// A physical printer whose default paper is letter, landscape.
class LetterPrinter : public TfrxVirtualPrinter {
 public:
  using TfrxVirtualPrinter::TfrxVirtualPrinter;
  // The base Init runs first, so that the letter values assigned after it are the ones that stand.
  void Init() override {
    TfrxVirtualPrinter::Init();
    FDefPaper = 1;
    FDefPaperWidth = 215.9L;
    FDefPaperHeight = 279.4L;
    FDefOrientation = poLandscape;
  }
};

TEST_F(frxPages, BandNumbersAndNames) {
  struct Case {
    // Each function makes its band with the passed owner, which frees the bands when it goes out
    // of scope at the end of the case.
    std::function<TfrxBand*(TComponent*)> make;
    Integer number;
    String name;
  };
  // The number 0 is shared by ReportTitle, the null band and the plain TfrxBand, so a number alone
  // does not identify a band; the name tells them apart.
  const std::vector<Case> cases = {
      {[](TComponent* o) { return new TfrxReportTitle(o); }, 0, u"ReportTitle"},
      {[](TComponent* o) { return new TfrxPageFooter(o); }, 3, u"PageFooter"},
      {[](TComponent* o) { return new TfrxMasterData(o); }, 6, u"MasterData"},
      {[](TComponent* o) { return new TfrxDataBand4(o); }, 9, u"Data4"},
      {[](TComponent* o) { return new TfrxDataBand5(o); }, 10, u"Data5"},
      {[](TComponent* o) { return new TfrxGroupHeader(o); }, 12, u"GroupHeader"},
      {[](TComponent* o) { return new TfrxOverlay(o); }, 17, u"Overlay"},
      {[](TComponent* o) { return new TfrxNullBand(o); }, 0, u"Null"},
      {[](TComponent* o) { return new TfrxBand(o); }, 0, u""},
  };
  TComponent owner(nullptr);
  for (const auto& c : cases) {
    TfrxBand* band = c.make(&owner);
    EXPECT_EQ(band->BandNumber(), c.number) << StringToUTF8(band->ClassName());
    EXPECT_EQ(band->BandName(), c.name);
  }
  EXPECT_EQ(BandClassTable().size(), 18u);
  TfrxMasterData data(nullptr);
  EXPECT_EQ(data.GetDescription(), u"Data band");
  data.SetVertical(true);
  EXPECT_FALSE(data.Vertical());
}

TEST_F(frxPages, ChildChainsMayNotCircle) {
  TfrxHeader header(nullptr);
  TfrxChild first(nullptr), second(nullptr);
  header.SetChild(&first);
  first.SetChild(&second);
  try {
    // The child called first already leads to second, so this link would close the ring. It must
    // raise and leave the old child in place, which is checked afterwards.
    second.SetChild(&first);
    FAIL() << "a circle was accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Circular child reference is not allowed");
  }
  EXPECT_EQ(second.Child(), nullptr) << "the old child stays";
  EXPECT_THROW(first.SetChild(&first), Exception);
  EXPECT_EQ(first.Child(), &second);
  {
    TfrxChild third(nullptr);
    second.SetChild(&third);
  }
  EXPECT_EQ(second.Child(), nullptr) << "a freed child unlinks itself";
}

TEST_F(frxPages, DataBandColumnsAndRows) {
  TfrxMasterData band(nullptr);
  band.SetColumns(3);
  band.SetColumnWidth(50);
  band.SetColumnGap(5);
  // A marker: choosing column 3 within the row leaves it at 7, while the wrap from column 4 back
  // to 1 resets it to 0.
  band.FMaxY = 7;
  // Left is (column - 1) * (width + gap), here 2 * (50 + 5) = 110.
  band.SetCurColumn(3);
  EXPECT_EQ(band.Left(), 110);
  EXPECT_EQ(band.FMaxY, 7);
  band.SetCurColumn(4);
  EXPECT_EQ(band.CurColumn(), 1);
  EXPECT_EQ(band.Left(), 0);
  EXPECT_EQ(band.FMaxY, 0);

  // The band's dataset walks RowCount rows whether the count came before or after it.
  band.SetRowCount(5);
  TfrxDataSet& rows = *band.VirtualDataSet();
  // The lambda holds the band's own dataset by reference, so the second walk sees the new row
  // count without fetching the dataset again.
  const auto walk = [&rows] {
    Integer walked = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) ++walked;
    return walked;
  };
  EXPECT_EQ(walk(), 5);
  band.SetRowCount(2);
  EXPECT_EQ(walk(), 2);
}

TEST_F(frxPages, GroupHeaderAndNullBandDifferences) {
  TfrxGroupHeader header(nullptr), reference(nullptr);
  // DrillName alone is not written; it appears once DrillDown is on. The t attribute is written
  // even at 0, where it equals the reference.
  header.SetDrillName(u"a<b");
  EXPECT_EQ(header.Diff(&reference), u" t=\"0\"");
  header.SetDrillDown(true);
  header.SetTop(20);
  EXPECT_EQ(header.Diff(&reference), u" t=\"20\" DrillName=\"a<b\"") << "written unescaped";

  TfrxNullBand null(nullptr);
  EXPECT_EQ(null.AllDiff(nullptr),
            u"FillType=\"ftBrush\" Frame.Typ=\"0\" Font.Color=\"0\" Font.Height=\"-13\" Font.Name=\"Arial\" Height=\"0\""
            u" Left=\"0\" Top=\"0\" Width=\"0\" l=\"0\" t=\"0\"")
      << "l and t even at 0";
}

TEST_F(frxPages, NewPageIsA4Portrait) {
  TfrxReportPage page(nullptr);
  EXPECT_EQ(page.PaperSize(), 9);
  EXPECT_EQ(page.PaperWidth(), 210);
  EXPECT_EQ(page.PaperHeight(), 297);
  // 210 mm * 96 / 25.4 = 793.7, rounded to 794, and 297 mm gives 1122.5, rounded to 1123.
  EXPECT_EQ(page.Width(), 794);
  EXPECT_EQ(page.Height(), 1123);
  EXPECT_EQ(page.LeftMargin(), 0);
  EXPECT_EQ(page.BaseName(), u"Page");
  EXPECT_EQ(page.Color(), clNone);

  // Paper measures keep eight decimals, and a width set by hand turns the A4 code 9 into 256, the
  // code of a custom size.
  page.SetPaperWidth(100.123456789);
  EXPECT_EQ(page.PaperWidth(), 100.12345679L);
  EXPECT_EQ(page.PaperSize(), 256);
  page.SetPageCount(0);
  EXPECT_EQ(page.PageCount(), 1);
  page.SetPageCount(3);
  EXPECT_EQ(page.PageCount(), 3);

  page.SetDefaults();
  EXPECT_EQ(page.PaperSize(), 9) << "the virtual printer's A4";
  EXPECT_EQ(page.Orientation(), poPortrait);
  EXPECT_EQ(page.LeftMargin(), 10);
  EXPECT_EQ(page.Width(), 794);
  EXPECT_EQ(page.Height(), 1123);

  // With a source registered, its printer takes the place of the virtual one, so the same
  // SetDefaults call now gives different paper.
  RegisterPrinterSource({[] {
                           std::vector<std::unique_ptr<TfrxCustomPrinter>> printers;
                           printers.push_back(std::make_unique<LetterPrinter>(u"Letters", u""));
                           return printers;
                         },
                         {}});
  page.SetDefaults();
  EXPECT_EQ(page.PaperSize(), 1) << "the current printer's paper";
  EXPECT_EQ(page.Orientation(), poLandscape);
  EXPECT_EQ(page.TopMargin(), 10);
  // 215.9 mm is 816 pixels: the printer's width is taken as it stands, although the orientation is
  // landscape.
  EXPECT_EQ(page.Width(), 816);
}

TEST_F(frxPages, MarginsTurnWithThePaper) {
  TfrxReportPage page(nullptr);
  page.SetLeftMargin(10);
  page.SetTopMargin(20);
  page.SetRightMargin(30);
  page.SetBottomMargin(40);
  // Turning to landscape swaps 210 by 297 and moves the margins one side on: the left takes the
  // old top, the top the old right, the right the old bottom and the bottom the old left. Turning
  // back moves them the other way, so the first values return.
  page.SetOrientation(poLandscape);
  EXPECT_EQ(page.PaperWidth(), 297);
  EXPECT_EQ(page.PaperHeight(), 210);
  EXPECT_EQ(page.Width(), 1123);
  EXPECT_EQ((std::vector<Extended>{page.LeftMargin(), page.TopMargin(), page.RightMargin(), page.BottomMargin()}),
            (std::vector<Extended>{20, 30, 40, 10}));
  page.SetPaperSize(11);
  EXPECT_GT(page.PaperWidth(), page.PaperHeight()) << "a table paper is swapped for landscape";
  page.SetPaperSize(9);
  page.SetOrientation(poPortrait);
  EXPECT_EQ((std::vector<Extended>{page.LeftMargin(), page.TopMargin(), page.RightMargin(), page.BottomMargin()}),
            (std::vector<Extended>{10, 20, 30, 40}));
  EXPECT_EQ(page.Height(), 1123);
}

TEST_F(frxPages, ColumnsAndAlignment) {
  TfrxReportPage page(nullptr);
  page.SetLeftMargin(10);
  page.SetRightMargin(10);
  // The printable width is 210 - 10 - 10 = 190 mm, so two columns are 95 mm each and start at 0
  // and 95.
  page.SetColumns(2);
  EXPECT_EQ(page.ColumnWidth(), 95);
  ASSERT_EQ(page.ColumnPositions()->Count(), 2);
  EXPECT_EQ(page.ColumnPositions()->Strings(0), u"0");
  EXPECT_EQ(page.ColumnPositions()->Strings(1), u"95");

  page.SetColumns(3);
  auto* title = new TfrxReportTitle(&page);
  auto* data = new TfrxMasterData(&page);
  auto* view = new TfrxView(data);
  view->SetAlign(baClient);
  data->SetHeight(20);
  // The title is stretched over the 190 mm between the margins and the data band over a third of
  // it; the baClient view must take its width from the band after the band has been set.
  page.AlignChildren();
  const Extended printable = 190 * PixelsPerMillimetre;
  EXPECT_NEAR(title->Width(), printable, 1e-9) << "titles span the page";
  EXPECT_NEAR(data->Width(), 190.0L / 3 * PixelsPerMillimetre, 1e-9) << "data bands one column";
  EXPECT_NEAR(view->Width(), data->Width(), 1e-9) << "and their children follow";
  EXPECT_EQ(page.Width(), 794) << "the page is the whole paper again";

  // FindBand accepts a derived class, so asking for TfrxDataBand finds the TfrxMasterData; a band
  // the page lacks gives nullptr.
  EXPECT_EQ(page.FindBand(TfrxDataBand::StaticClass()), data);
  EXPECT_EQ(page.FindBand(TfrxReportTitle::StaticClass()), title);
  EXPECT_EQ(page.FindBand(TfrxPageFooter::StaticClass()), nullptr);
}

// A number of columns read from a file that the page cannot hold (narrower than a pixel
// each) is refused with a reason and the page keeps no columns: the positions it makes stay
// within one per pixel of the printable width, whatever the file says.
TEST_F(frxPages, ColumnsThatCannotFitThePageAreRefusedOnLoad) {
  TfrxReport report(nullptr);
  auto* page = new TfrxReportPage(&report);
  page->SetName(u"Page1");
  page->SetLeftMargin(10);
  page->SetRightMargin(10);
  // One saved text serves all the cases: each puts its own Columns attribute into a copy, so the
  // number reaches the page by way of a load.
  const std::string saved = test::saveText(report);
  const struct {
    const char* columns;
    Integer kept;
    bool refused;
  } cases[] = {
      {"2", 2, false},
      {"718", 718, false},  // 190 mm is 718.1 pixels
      {"719", 0, true},
      {"4000000", 0, true},
      {"2147483647", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    std::string text = saved;
    const std::size_t at = text.find("<TfrxReportPage ");
    ASSERT_NE(at, std::string::npos) << text;
    // After the paper and margins, where the report writer puts it.
    std::size_t close = text.find('>', at);
    // A page without children may be written as a self-closing tag, and the attribute must go
    // before its slash.
    if (text[close - 1] == '/') --close;
    text.insert(close, std::string(" Columns=\"") + c.columns + "\"");
    TfrxReport read(nullptr);
    read.EngineOptions()->SetNewSilentMode(simSilent);
    test::loadText(read, text);
    auto* readPage = dynamic_cast<TfrxReportPage*>(read.FindObject(u"Page1"));
    ASSERT_NE(readPage, nullptr);
    EXPECT_EQ(readPage->Columns(), c.kept);
    EXPECT_EQ(readPage->ColumnPositions()->Count(), c.kept);
    // Compares both ways: the message must be there for a refused number and absent for an
    // accepted one.
    EXPECT_EQ(read.Errors().Text().find(u"columns do not fit the page") != String::npos, c.refused)
        << StringToUTF8(read.Errors().Text());
  }
}

TEST_F(frxPages, SubreportAndPageKnowEachOther) {
  // Held by a unique_ptr so that the page can be destroyed in mid-test, while a subreport still
  // points to it.
  auto page = std::make_unique<TfrxReportPage>(nullptr);
  {
    TfrxSubreport subreport(nullptr);
    EXPECT_FALSE(subreport.frComponentStyle().Contains(csPreviewVisible));
    EXPECT_EQ(subreport.Color(), 0xC0C0C0);
    EXPECT_EQ(subreport.Font()->Name(), u"Tahoma");
    subreport.SetPage(page.get());
    EXPECT_EQ(page->SubReport(), &subreport);
    EXPECT_TRUE(page->IsSubReport());
  }
  EXPECT_FALSE(page->IsSubReport()) << "a freed subreport unlinks its page";
  TfrxSubreport subreport(nullptr);
  subreport.SetPage(page.get());
  page.reset();
  EXPECT_EQ(subreport.Page(), nullptr) << "and a freed page its subreport";
}

TEST_F(frxPages, BackgroundPaintsThePrintableArea) {
  TfrxReportPage page(nullptr);
  page.SetLeftMargin(10);
  page.SetTopMargin(10);
  page.SetRightMargin(10);
  page.SetBottomMargin(10);
  page.SetColor(clYellow);
  TBitmap bitmap;
  bitmap.SetSize(794, 1123);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, 794, 1123});
  page.Draw(bitmap.Canvas(), 1, 1, 0, 0);
  // 10 mm is 37.8 pixels, so painting starts at pixel 38. The far edges lie at 200 mm = 755.9 and
  // 287 mm = 1084.7, which puts 755, 1084 inside and 757, 1086 outside.
  EXPECT_EQ(bitmap.Canvas().Pixels(37, 37), clWhite) << "margin";
  EXPECT_EQ(bitmap.Canvas().Pixels(38, 38), clYellow);
  EXPECT_EQ(bitmap.Canvas().Pixels(755, 1084), clYellow);
  EXPECT_EQ(bitmap.Canvas().Pixels(757, 1086), clWhite);
  // The flag governs the page colour too, not just a picture: with it off nothing is painted at
  // the centre.
  page.SetBackPictureVisible(false);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, 794, 1123});
  page.Draw(bitmap.Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(bitmap.Canvas().Pixels(400, 400), clWhite);
}

}  // namespace
}  // namespace velmora::report

namespace velmora::report {
namespace {

// Returns the saved bytes as they are, with the length taken from the stream since its memory need
// not end in a zero, so two saves can be compared byte for byte.
std::string savedXml(TfrxReport& report) {
  TMemoryStream stream;
  report.SaveToStream(&stream);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

// A layout with a report page, every band class, a subreport, lines, shapes and pictures
// saves, loads into a new report and saves the same bytes; xmllint accepts it.
TEST_F(frxPages, LayoutOfEveryClassRoundTripsThroughReportXml) {
  TfrxReport report(nullptr);
  report.SetName(u"Report1");
  auto* page = new TfrxReportPage(&report);
  page->SetName(u"Page1");
  page->SetLeftMargin(10);
  page->SetColumns(2);
  page->SetColor(clYellow);
  page->Frame()->SetTyp({ftLeft, ftTop});
  Integer top = 0;
  // Walking the class table puts a newly added band class into the round trip by itself. The names
  // are made as BandName plus "1", for example "GroupHeader1" and "Child1", which the lookups
  // after the load rely on.
  for (const TClassInfo* bandClass : BandClassTable()) {
    auto* band = static_cast<TfrxBand*>(bandClass->Create(page));
    band->SetName(band->BandName() + u"1");
    band->SetBounds(0, top += 30, 718.1107L, 18.89765L);
  }
  auto* data = static_cast<TfrxMasterData*>(page->FindBand(TfrxMasterData::StaticClass()));
  data->SetRowCount(5);
  data->SetFillType(ftGlass);
  data->Frame()->SetWidth(2);
  auto* group = static_cast<TfrxGroupHeader*>(page->FindBand(TfrxGroupHeader::StaticClass()));
  group->SetCondition(u"frxDBDataset1.\"den\" <> ''");
  group->SetChild(static_cast<TfrxChild*>(page->FindBand(TfrxChild::StaticClass())));
  auto* line = new TfrxLineView(data);
  line->SetName(u"Line1");
  line->SetBounds(3.77953L, 0, 729.45L, 0);
  line->Frame()->SetTyp({ftTop});
  line->SetArrowEnd(true);
  auto* shape = new TfrxShapeView(data);
  shape->SetName(u"Shape1");
  shape->SetBounds(10, 1, 40, 15);
  shape->SetShape(skRoundRectangle);
  TfrxGradientFill gradient;
  gradient.SetGradientStyle(gsElliptic);
  shape->SetFill(&gradient);
  auto* picture = new TfrxPictureView(data);
  picture->SetName(u"Picture1");
  picture->SetBounds(60, 1, 30, 15);
  TPngImage png;
  png.SetSize(3, 2);
  png.Canvas().Brush().SetColor(clRed);
  png.Canvas().FillRect(TRect{0, 0, 3, 2});
  picture->Picture()->SetGraphic(&png);
  picture->SetFileLink(u"c:\\velmora\\logo.png");
  picture->SetURL(u"#Top");
  auto* subPage = new TfrxReportPage(&report);
  subPage->SetName(u"Page2");
  auto* subreport = new TfrxSubreport(data);
  subreport->SetName(u"Subreport1");
  subreport->SetPage(subPage);

  // A loaded report always holds its data page; the layout gets it the same way.
  report.CheckDataPage();
  const std::string first = savedXml(report);
  EXPECT_TRUE(velmora::testing::XmlLintAccepts(first)) << first;
  TfrxReport copy(nullptr);
  TMemoryStream stream;
  stream.WriteBuffer(first.data(), static_cast<Integer>(first.size()));
  stream.SetPosition(0);
  copy.LoadFromStream(&stream);
  EXPECT_EQ(copy.Errors().Count(), 0);
  EXPECT_EQ(savedXml(copy), first);

  auto* loadedPicture = static_cast<TfrxPictureView*>(copy.FindObject(u"Picture1"));
  ASSERT_NE(loadedPicture, nullptr);
  ASSERT_NE(loadedPicture->Picture()->Graphic(), nullptr);
  EXPECT_EQ(loadedPicture->Picture()->Width(), 3);
  auto* loadedSub = static_cast<TfrxSubreport*>(copy.FindObject(u"Subreport1"));
  ASSERT_NE(loadedSub, nullptr);
  // The link must lead to the copy's own Page2, found again by the loader, and not to the page of
  // the report that was saved.
  EXPECT_EQ(loadedSub->Page(), copy.FindObject(u"Page2"));
  auto* loadedGroup = static_cast<TfrxGroupHeader*>(copy.FindObject(u"GroupHeader1"));
  EXPECT_EQ(loadedGroup->Child(), copy.FindObject(u"Child1"));
  EXPECT_EQ(static_cast<TfrxMasterData*>(copy.FindObject(u"MasterData1"))->RowCount(), 5);
  EXPECT_EQ(static_cast<TfrxReportPage*>(copy.FindObject(u"Page1"))->ColumnPositions()->Count(), 2);
}

// The application's line views carry only the top side.
TEST_F(frxPages, ApplicationLineViewsLoad) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<TfrxReport Version=\"6.2.1\" Name=\"Report1\"><TfrxReportPage Name=\"Page1\" PaperSize=\"9\">"
      "<TfrxMasterData Name=\"MasterData1\" FillType=\"ftBrush\" Frame.Typ=\"0\" Height=\"18.89765\" Left=\"0\""
      " Top=\"18.89765\" Width=\"718.1107\" RowCount=\"0\">"
      "<TfrxLineView Name=\"Line1\" AllowVectorExport=\"True\" Left=\"3.77953\" Top=\"18.89765\""
      " Width=\"729.45\" Height=\"0\" Color=\"0\" Frame.Typ=\"4\"/></TfrxMasterData></TfrxReportPage></TfrxReport>";
  TfrxReport report(nullptr);
  TMemoryStream stream;
  stream.WriteBuffer(xml.data(), static_cast<Integer>(xml.size()));
  stream.SetPosition(0);
  report.LoadFromStream(&stream);
  EXPECT_EQ(report.Errors().Count(), 0);
  auto* line = dynamic_cast<TfrxLineView*>(report.FindObject(u"Line1"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Frame()->Typ(), TfrxFrameTypes{ftTop});
  EXPECT_EQ(line->Color(), clBlack);
  EXPECT_EQ(line->Width(), 729.45L);
}

}  // namespace
}  // namespace velmora::report
