// The engine over the real prepared pages and text objects: values the post-processor fixes
// after output, repeated values, page numbers, pages continued on earlier ones, columns,
// deferred child rows, the outline and the two day reports' files.

#include "report/engine/frxEngine.h"

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxDataSet.h"
#include "tests/report/engine/EngineFixture.h"

namespace velmora::report::test {
namespace {

using frxEnginePrepared = PreparedEngineTest;

// The first value stays the same while the second runs from 1 to count, so a test can tell the
// printed rows apart by their number even when the repeated name is hidden.
std::vector<std::vector<Variant>> anaRows(Integer count) {
  std::vector<std::vector<Variant>> rows;
  for (Integer i = 1; i <= count; ++i) rows.push_back({Variant(u"Ana Popescu"), Variant(i), Variant(u"Ciorbă")});
  return rows;
}

TEST_F(frxEnginePrepared, TotalsShownAboveTheirRowsTakeTheirFinalValue) {
  struct Case {
    const char* what;
    TfrxProcessAtMode titleAt;
  };
  // A delayed text reads the totals of the band whose event fixes it: the group footer's
  // sum, the summary's count. A report end never comes on a page with a summary; the end
  // of the run fixes such a value all the same.
  for (const Case& c : {Case{"at the summary", paReportPageFinished}, Case{"at the report end", paReportFinished}}) {
    // The test framework has already called SetUp once before the body. Calling it again gives
    // each case a fresh report, so bands added for the case before do not show up in this layout.
    SetUp();
    AddOrders(orderRows());
    auto* title = AddBand<TfrxReportTitle>(u"ReportTitle1", 0, 20);
    // The title is placed before any row has been counted, so the right number, 5, can only be put
    // in afterwards. Both settings must end with the same layout.
    AddMemo(title, u"Rows [COUNT(MasterData1)]")->Processing()->SetProcessAt(c.titleAt);
    auto* group = AddBand<TfrxGroupHeader>(u"GroupHeader1", 30, 20);
    group->SetCondition(u"frxDBDataset1.\"NAME\"");
    AddMemo(group, u"[frxDBDataset1.\"NAME\"]");
    // The group footer prints the same sum without any delay, so the two must agree within each
    // group: 4 for Ana's three rows, 1 for Ion's, 2 for Ștefan's.
    AddMemo(group, u"[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)]", 100)->Processing()->SetProcessAt(paGroupFinished);
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 60, 20);
    master->SetDataSet(dataSet_.get());
    AddMemo(master, u"[frxDBDataset1.\"DISH\"]");
    auto* footer = AddBand<TfrxGroupFooter>(u"GroupFooter1", 90, 20);
    AddMemo(footer, u"[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)]");
    auto* summary = AddBand<TfrxReportSummary>(u"ReportSummary1", 120, 20);
    AddMemo(summary, u"[COUNT(MasterData1)]");
    // The bands take 20 + 3 x 20 + 5 x 20 + 3 x 20 + 20 = 260 pixels. About 400 pixels of paper
    // keeps them all on one page, so no page break mixes with the totals.
    page_->SetPaperHeight(400.5L / PixelsPerMillimetre);
    Prepare();
    EXPECT_EQ(Layout(), "ReportTitle1:Rows 5 GroupHeader1:Ana Popescu:4 MasterData1:Ciorbă MasterData1:Sarmale "
                        "MasterData1:Plăcintă GroupFooter1:4 GroupHeader1:Ion Țăranu:1 MasterData1:Ciorbă "
                        "GroupFooter1:1 GroupHeader1:Ștefan Ilie:2 MasterData1:Mămăligă GroupFooter1:2 "
                        "ReportSummary1:5 ")
        << c.what;
  }
}

TEST_F(frxEnginePrepared, RepeatedValuesAreHiddenAndShownAgainAfterABreak) {
  // Eight rows of one person over pages of six 30-pixel rows.
  AddOrders(anaRows(8));
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 30);
  master->SetDataSet(dataSet_.get());
  // Only a name equal to the one in the row above is left out. The number beside it is always
  // printed and shows which row each band belongs to.
  AddMemo(master, u"[frxDBDataset1.\"NAME\"]")->SetSuppressRepeated(true);
  AddMemo(master, u"[frxDBDataset1.\"SLOT\"]", 100);
  Prepare();
  // The bar in the layout parts the pages. Six rows take 180 pixels and a seventh would need 210,
  // so row 7 opens the second page and must show the name again although row 6 had the same one.
  EXPECT_EQ(Layout(), "MasterData1:Ana Popescu:1 MasterData1:2 MasterData1:3 MasterData1:4 MasterData1:5 "
                      "MasterData1:6 |MasterData1:Ana Popescu:7 MasterData1:8 ");

  // Hidden duplicates are left off the rebuilt page by the post-processor.
  SetUp();
  AddOrders(orderRows());
  master = AddBand<TfrxMasterData>(u"MasterData1", 40, 30);
  master->SetDataSet(dataSet_.get());
  // Ana has three rows in a row: the first keeps its text and the next two bands are placed
  // without it. Ion and Ștefan each differ from the row before and are shown.
  AddMemo(master, u"[frxDBDataset1.\"NAME\"]")->SetDuplicates(dmHide);
  Prepare();
  EXPECT_EQ(Layout(), "MasterData1:Ana Popescu MasterData1 MasterData1 MasterData1:Ion Țăranu "
                      "MasterData1:Ștefan Ilie ");
}

TEST_F(frxEnginePrepared, ReportDataSetRunsThePagesPerRowAndConflictsAreReported) {
  struct Case {
    const char* what;
    bool page;
    bool band;
    const char16_t* error;
  };
  const Case cases[] = {
      {"report and page", true, false, u"Cannot use the same dataset for Report.DataSet and Page.DataSet"},
      {"report and band", false, true, u"Cannot use the same dataset for Report.DataSet and Band.DataSet"},
  };
  for (const Case& c : cases) {
    SetUp();
    AddOrders(orderRows());
    report_->SetDataSet(dataSet_.get());
    if (c.page) page_->SetDataSet(dataSet_.get());
    // AddMaster ties its band to the fixture's dataset, the same object the report was just given,
    // and that is what makes the conflict.
    if (c.band) AddMaster();
    EXPECT_FALSE(report_->PrepareReport()) << c.what;
    ASSERT_EQ(report_->Errors().Count(), 1) << c.what;
    EXPECT_EQ(report_->Errors().Strings(0), c.error) << c.what;
    // The conflict has to be found before anything is output: one error line and not a single
    // prepared page.
    EXPECT_EQ(Prepared().Count(), 0) << c.what;
  }

  // Three rows of the report's dataset: the page runs three times, each with its row.
  SetUp();
  AddOrders(orderRows());
  TfrxUserDataSet three(nullptr);
  three.SetName(u"Three");
  // With reCount the dataset ends after a fixed number of rows, so it can drive the report three
  // times without any data behind it.
  three.SetRangeEnd(reCount);
  three.SetRangeEndCount(3);
  report_->DataSets()->Add(&three);
  report_->SetDataSet(&three);
  auto* title = AddBand<TfrxReportTitle>(u"ReportTitle1", 0, 20);
  // The page number runs on over the repeats, so 1, 2, 3 shows both that each row starts a new
  // page and that the count is not reset between them.
  AddMemo(title, u"Copy [Page#]");
  Prepare();
  EXPECT_EQ(Layout(), "ReportTitle1:Copy 1 |ReportTitle1:Copy 2 |ReportTitle1:Copy 3 ");
}

TEST_F(frxEnginePrepared, GroupsCanRestartThePageNumbers) {
  // Ana's seven rows need two pages, Ion's one row a third; each group counts from 1.
  std::vector<std::vector<Variant>> rows = anaRows(7);
  rows.push_back({Variant(u"Ion Țăranu"), Variant(1), Variant(u"Ciorbă")});
  AddOrders(rows);
  auto* group = AddBand<TfrxGroupHeader>(u"GroupHeader1", 0, 20);
  group->SetCondition(u"frxDBDataset1.\"NAME\"");
  // The first group must not leave an empty page in front of it: the numbers expected below allow
  // for exactly three pages.
  group->SetStartNewPage(true);
  group->SetResetPageNumbers(true);
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 30, 30);
  master->SetDataSet(dataSet_.get());
  AddBand<TfrxGroupFooter>(u"GroupFooter1", 70, 10);
  auto* footer = AddBand<TfrxPageFooter>(u"PageFooter1", 100, 20);
  AddMemo(footer, u"[Page]");
  // Two passes must still leave three pages, not six, and the restarted numbers must hold in the
  // final result.
  report_->EngineOptions()->SetDoublePass(true);
  Prepare();
  std::vector<String> numbers;
  for (Integer i = 0; i < Prepared().Count(); ++i) {
    TfrxReportPage* page = Prepared().GetPage(i);
    // The page footer is expected to be the last band placed on its page, and its only memo holds
    // the number. A band placed after it would break this lookup.
    auto* band = static_cast<TfrxComponent*>(page->Objects().Items(page->Objects().Count() - 1));
    auto* memo = dynamic_cast<TfrxCustomMemoView*>(static_cast<TObject*>(band->Objects().Items(0)));
    ASSERT_NE(memo, nullptr);
    numbers.push_back(Trim(memo->Text()));
  }
  EXPECT_EQ(numbers, (std::vector<String>{u"1", u"2", u"1"}));
}

TEST_F(frxEnginePrepared, APageCanContinueOnThePreviousOne) {
  AddOrders(orderRows());
  // The dataset has five rows, but the row count limits the band to the first two.
  AddMaster()->SetRowCount(2);
  auto* second = new TfrxReportPage(report_.get());
  second->SetName(u"Page2");
  second->SetPaperHeight(200.5L / PixelsPerMillimetre);
  second->SetPrintOnPreviousPage(true);
  auto* title = new TfrxReportTitle(second);
  title->SetName(u"ReportTitle2");
  title->SetHeight(20);
  AddMemo(title, u"Second page");
  Prepare();
  EXPECT_EQ(Layout(), "MasterData1:Ciorbă MasterData1:Sarmale ReportTitle2:Second page ");
  TfrxReportPage* page = Prepared().GetPage(0);
  auto* placed = static_cast<TfrxComponent*>(page->Objects().Items(page->Objects().Count() - 1));
  // Two rows of 20 pixels stand above the title, so it continues at 40 instead of starting at the
  // top.
  EXPECT_DOUBLE_EQ(static_cast<double>(placed->Top()), 40);

  // The same report is run again with only this setting changed. A count of two also shows that
  // the page of the first run was replaced, not added to.
  second->SetPrintOnPreviousPage(false);
  Prepare();
  EXPECT_EQ(Prepared().Count(), 2);
}

TEST_F(frxEnginePrepared, HeadersAreRepeatedAtTheTopOfEveryColumn) {
  page_->SetPaperWidth(200);
  page_->SetColumns(2);
  auto* header = AddBand<TfrxHeader>(u"Header1", 0, 20);
  // This setting covers a new column as well as a new page. Header and six rows take 20 + 6 x 30 =
  // 200 pixels, so row 7 moves to the second column while the page stays the same.
  header->SetReprintOnNewPage(true);
  AddMemo(header, u"Head");
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 30, 30);
  master->SetRowCount(8);
  AddMemo(master, u"[Line]");
  Prepare();
  ASSERT_EQ(Prepared().Count(), 1);
  // Six rows fill the first column under its header; the second column repeats it.
  EXPECT_EQ(Layout(), "Header1:Head MasterData1:1 MasterData1:2 MasterData1:3 MasterData1:4 MasterData1:5 "
                      "MasterData1:6 Header1:Head MasterData1:7 MasterData1:8 ");
  TfrxReportPage* page = Prepared().GetPage(0);
  // Item 0 is the first header and items 1 to 6 are the rows, so item 7 is the repeated header.
  auto* repeated = static_cast<TfrxComponent*>(page->Objects().Items(7));
  EXPECT_DOUBLE_EQ(static_cast<double>(repeated->Top()), 0);
  // Two columns share 200 mm of paper, which puts the second one 100 mm from the left.
  EXPECT_NEAR(static_cast<double>(repeated->Left()), 100 * static_cast<double>(PixelsPerMillimetre) - 0, 0.01);
}

TEST_F(frxEnginePrepared, DeferredChildRowsComeBeforeTheFooter) {
  struct Case {
    TfrxToNRowsMode mode;
    Integer rows;
    const char* layout;
  };
  // rmCount fills up to a total of four, so two master rows leave two child rows. rmAddToCount
  // adds two whatever the master printed. rmTillPageEnds ignores the number: 200 pixels less 60
  // for the rows and 20 for the footer leave 120, room for four.
  for (const Case& c :
       {Case{rmCount, 4, "MasterData1:1 MasterData1:2 Child1:+ Child1:+ Footer1:end "},
        Case{rmAddToCount, 2, "MasterData1:1 MasterData1:2 Child1:+ Child1:+ Footer1:end "},
        Case{rmTillPageEnds, 0, "MasterData1:1 MasterData1:2 Child1:+ Child1:+ Child1:+ Child1:+ Footer1:end "}}) {
    SetUp();
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 30);
    master->SetRowCount(2);
    AddMemo(master, u"[Line]");
    auto* child = AddBand<TfrxChild>(u"Child1", 40, 30);
    AddMemo(child, u"+");
    child->SetToNRows(c.rows);
    child->SetToNRowsMode(c.mode);
    // An ordinary child follows each row of its band. With a row mode set, its rows wait until the
    // last master row is out.
    master->SetChild(child);
    auto* footer = AddBand<TfrxFooter>(u"Footer1", 80, 20);
    AddMemo(footer, u"end");
    Prepare();
    EXPECT_EQ(Layout(), c.layout) << c.mode;
  }
}

TEST_F(frxEnginePrepared, TheOutlineListsPagesAndRows) {
  AddOrders(orderRows());
  // Outline texts are evaluated as expressions, so a fixed text needs its own quotes inside the
  // string, while the band's text below names a field.
  page_->SetOutlineText(u"'Orders'");
  auto* master = AddMaster();
  master->SetOutlineText(u"<frxDBDataset1.\"NAME\">");
  Prepare();
  TfrxCustomOutline* outline = Prepared().Outline();
  // Count and GetItem work on the current level, so the test goes to the root first and then down
  // into the page's entry to reach the rows.
  outline->LevelRoot();
  ASSERT_EQ(outline->Count(), 1);
  String text;
  // Starting from -1 makes sure that a page of 0 was really written by GetItem.
  Integer page = -1, top = -1;
  outline->GetItem(0, text, page, top);
  EXPECT_EQ(text, u"Orders");
  outline->LevelDown(0);
  ASSERT_EQ(outline->Count(), 5);
  // Index 3 is the fourth row, the first after Ana's three. With rows of 20 pixels its top is 3 x
  // 20 = 60.
  outline->GetItem(3, text, page, top);
  EXPECT_EQ(text, u"Ion Țăranu");
  EXPECT_EQ(page, 0);
  EXPECT_EQ(top, 60);
}

TEST_F(frxEnginePrepared, AFramedBandCarriesItsFrameThroughAFillMemoOnlyOnThePage) {
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 30);
  master->SetRowCount(2);
  master->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftBottom});
  AddMemo(master, u"[Line]");
  Prepare();
  TfrxReportPage* page = Prepared().GetPage(0);
  ASSERT_EQ(page->Objects().Count(), 2);
  for (Integer i = 0; i < 2; ++i) {
    auto* band = static_cast<TfrxComponent*>(page->Objects().Items(i));
    // Each placed band holds the fill memo first and the line text after it. The memo takes over
    // the band's frame and its full height of 30.
    ASSERT_EQ(band->Objects().Count(), 2);
    auto* fill = dynamic_cast<TfrxMemoView*>(static_cast<TObject*>(band->Objects().Items(0)));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->Frame()->Typ(), (TfrxFrameTypes{ftLeft, ftBottom}));
    EXPECT_DOUBLE_EQ(static_cast<double>(fill->Height()), 30);
  }
  // The design band keeps only its own objects.
  EXPECT_EQ(master->Objects().Count(), 1);
  // The fill memo belongs to the output only. One left on the design band would also raise the
  // object count checked above.
  EXPECT_EQ(master->FillMemo(), nullptr);
}

TEST_F(frxEnginePrepared, TheDayReportFilesLoadWithoutErrors) {
  for (const char* name : {"totaltarsk.fr3", "cinecetarsk.fr3"}) {
    // A new report for each file keeps errors noted for the first from being counted against the
    // second.
    SetUp();
    ASSERT_TRUE(report_->LoadFromFile(UTF8ToString(std::string(VELMORA_TEST_DATA_DIR) + "/" + name), true)) << name;
    // A load can return true and still have noted errors, so the list is checked as well. The
    // reports are only loaded here, not run.
    EXPECT_EQ(report_->Errors().Count(), 0) << name << ": " << StringToUTF8(report_->Errors().Text());
  }
}

}  // namespace
}  // namespace velmora::report::test
