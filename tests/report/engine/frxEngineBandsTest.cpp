// The engine's bands over datasets in memory: filters, row counts, empty masters, groups,
// columns, page frame options and keep-together.

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"
#include "report/engine/frxEngine.h"
#include "tests/report/engine/EngineFixture.h"

namespace velmora::report::test {
namespace {

using frxEngineBands = PreparedEngineTest;

// Walks a table of cases, each changing a one-master report through its own callback before the
// report is prepared, then compares everything the run printed with a single string.
TEST_F(frxEngineBands, RowCountFilterAndDetailRules) {
  struct Case {
    const char* what;
    // The callback gets the fixture as a parameter because the lambdas capture nothing. It runs
    // once the master exists, so it can change that band or add others around it.
    std::function<void(EngineReportTest&, TfrxMasterData*)> setUp;
    // Bands in print order, each as its name, a colon and its text, with a space after it. A band
    // without text gives its name alone, and a bar marks where the next sheet begins.
    const char* layout;
  };
  const Case cases[] = {
      {"all rows", [](EngineReportTest&, TfrxMasterData*) {},
       "MasterData1:Ciorbă MasterData1:Sarmale MasterData1:Plăcintă MasterData1:Ciorbă MasterData1:Mămăligă "},
      {"RowCount 2 of 5", [](EngineReportTest&, TfrxMasterData* m) { m->SetRowCount(2); },
       "MasterData1:Ciorbă MasterData1:Sarmale "},
      {"filter", [](EngineReportTest&, TfrxMasterData* m) { m->SetFilter(u"<frxDBDataset1.\"SLOT\"> = 2"); },
       "MasterData1:Plăcintă MasterData1:Mămăligă "},
      {"filter not a Boolean skips", [](EngineReportTest&, TfrxMasterData* m) { m->SetFilter(u"1"); }, ""},
      {"line numbers count shown rows only",
       [](EngineReportTest& t, TfrxMasterData* m) {
         // The filter lets through only the third and fifth rows, yet they must be numbered 1 and
         // 2. The footer then reads 2, the number of the last row shown.
         m->SetFilter(u"<frxDBDataset1.\"SLOT\"> = 2");
         t.AddCell(t.AddBand<TfrxFooter>(u"Footer1", 70, 20), u"[Line]");
         // Overwrites the dish name in the master's own memo, which has to be the band's first
         // object for this cast to hold.
         static_cast<TfrxMemoView*>(m->Objects().Items(0))->SetText(u"[Line]");
       },
       "MasterData1:1 MasterData1:2 Footer1:2 "},
      {"virtual detail of three rows", [](EngineReportTest& t, TfrxMasterData* m) {
         m->SetRowCount(1);
         // This detail is given a row count and no dataset, so it prints three times under the
         // single master row.
         t.AddBand<TfrxDetailData>(u"DetailData1", 70, 20)->SetRowCount(3);
       },
       "MasterData1:Ciorbă DetailData1 DetailData1 DetailData1 "},
      {"detail without rows hides the master",
       [](EngineReportTest& t, TfrxMasterData* m) {
         auto* detail = t.AddBand<TfrxDetailData>(u"DetailData1", 70, 20);
         // The detail's dataset has no rows, so all five master rows stay hidden and the expected
         // layout is empty.
         detail->SetDataSet(t.emptyDetail_.get());
         (void)m;
       },
       ""},
      {"unless the master prints when its detail is empty",
       [](EngineReportTest& t, TfrxMasterData* m) {
         auto* detail = t.AddBand<TfrxDetailData>(u"DetailData1", 70, 20);
         detail->SetDataSet(t.emptyDetail_.get());
         // With this set the master no longer depends on its detail having rows. The row count of
         // 2 then limits the output to the first two dishes.
         m->SetPrintIfDetailEmpty(true);
         m->SetRowCount(2);
       },
       "MasterData1:Ciorbă MasterData1:Sarmale "},
  };
  for (const Case& c : cases) {
    // GoogleTest calls SetUp once per test, so the loop calls it again to give each case a fresh
    // report. Several cases add a band named DetailData1 or Footer1, and these must not pile up.
    SetUp();
    AddOrders(orderRows());
    TfrxMasterData* master = AddMaster();
    c.setUp(*this, master);
    Prepare();
    // Holds for the cases with an empty layout too: a run that shows no band still leaves one
    // sheet. As an ASSERT, a mismatch here ends the whole test, not just the current case.
    ASSERT_EQ(Prepared().Count(), 1) << c.what;
    EXPECT_EQ(Layout(), c.layout) << c.what;
  }
}

TEST_F(frxEngineBands, AnEmptyMasterShowsNothingAndAPageWithoutRowsCanBeLeftOut) {
  AddOrders({});
  TfrxMasterData* master = AddMaster();
  AddBand<TfrxHeader>(u"Header1", 20, 10);
  AddCell(AddBand<TfrxFooter>(u"Footer1", 70, 20), u"[SUM(<frxDBDataset1.\"SLOT\">, MasterData1)]");
  // The summary belongs to the report and not to the master's rows, so it prints even without any.
  // Its sum over no rows must read 0, not blank.
  AddCell(AddBand<TfrxReportSummary>(u"ReportSummary1", 100, 20), u"Total [SUM(<frxDBDataset1.\"SLOT\">, MasterData1)]");
  (void)master;
  Prepare();
  // The header and footer go away together with the master that has no rows; only the summary is
  // left.
  EXPECT_EQ(Layout(), "ReportSummary1:Total 0 ");
  // The same design is prepared again with this one option changed. The summary alone does not
  // count as content, so it disappears as well.
  page_->SetPrintIfEmpty(false);
  Prepare();
  EXPECT_EQ(Layout(), "");
}

TEST_F(frxEngineBands, NestedGroupsCloseInnerFooterFirstAndReopenOuterHeaderFirst) {
  AddOrders(orderRows());
  auto* outer = AddBand<TfrxGroupHeader>(u"GroupHeader1", 10, 20);
  outer->SetCondition(u"frxDBDataset1.\"NAME\"");
  AddCell(outer, u"[frxDBDataset1.\"NAME\"]");
  auto* inner = AddBand<TfrxGroupHeader>(u"GroupHeader2", 30, 20);
  // Between the second and third rows only the slot changes, so only this inner group closes and
  // reopens. When the name changes, before the fourth and fifth rows, the inner footer prints
  // first and then the outer one.
  inner->SetCondition(u"frxDBDataset1.\"SLOT\"");
  AddCell(inner, u"[frxDBDataset1.\"SLOT\"]");
  AddMaster(50);
  AddCell(AddBand<TfrxGroupFooter>(u"GroupFooter2", 80, 20), u"[COUNT(MasterData1)]");
  auto* outerFooter = AddBand<TfrxGroupFooter>(u"GroupFooter1", 100, 20);
  // The outer sum must survive the inner footers: Ana Popescu's slots 1, 1 and 2 give 4, although
  // GroupFooter2 has printed twice by then with counts of 2 and 1.
  AddCell(outerFooter, u"[frxDBDataset1.\"NAME\"] [SUM(<frxDBDataset1.\"SLOT\">, MasterData1)]");
  // Paper height is set in millimetres, so the 1000 pixels are converted. The fourteen group
  // headers and footers alone take 14 × 20 = 280 pixels, and a taller sheet keeps page breaks out
  // of the expected layout.
  page_->SetPaperHeight(1000 / PixelsPerMillimetre);
  Prepare();
  EXPECT_EQ(Layout(),
            "GroupHeader1:Ana Popescu GroupHeader2:1 MasterData1:Ciorbă MasterData1:Sarmale GroupFooter2:2 "
            "GroupHeader2:2 MasterData1:Plăcintă GroupFooter2:1 GroupFooter1:Ana Popescu 4 "
            "GroupHeader1:Ion Țăranu GroupHeader2:1 MasterData1:Ciorbă GroupFooter2:1 GroupFooter1:Ion Țăranu 1 "
            "GroupHeader1:Ștefan Ilie GroupHeader2:2 MasterData1:Mămăligă GroupFooter2:1 GroupFooter1:Ștefan Ilie 2 ");

  // Three of the four inner groups hold one row and lose their footer; the first, with two rows,
  // keeps it. GroupFooter1 does not have the option, so it still prints for Ion Țăranu's single
  // row.
  static_cast<TfrxGroupFooter*>(report_->FindObject(u"GroupFooter2"))->SetHideIfSingleDataRecord(true);
  Prepare();
  EXPECT_EQ(Layout(),
            "GroupHeader1:Ana Popescu GroupHeader2:1 MasterData1:Ciorbă MasterData1:Sarmale GroupFooter2:2 "
            "GroupHeader2:2 MasterData1:Plăcintă GroupFooter1:Ana Popescu 4 "
            "GroupHeader1:Ion Țăranu GroupHeader2:1 MasterData1:Ciorbă GroupFooter1:Ion Țăranu 1 "
            "GroupHeader1:Ștefan Ilie GroupHeader2:2 MasterData1:Mămăligă GroupFooter1:Ștefan Ilie 2 ");
}

// A group condition whose value is a number on some rows and a text on others: values of
// different types differ, so the group changes there, and the run goes on.
TEST_F(frxEngineBands, AGroupConditionWhoseValueChangesTypeStartsANewGroup) {
  struct Case {
    const char16_t* condition;
    std::string first, second;  // shown for slot 1 and slot 2
  };
  const Case cases[] = {
      {u"IIF(<frxDBDataset1.\"SLOT\"> > 1, 'big', <frxDBDataset1.\"SLOT\">)", "1", "big"},
      {u"IIF(<frxDBDataset1.\"SLOT\"> > 1, <frxDBDataset1.\"SLOT\">, 'small')", "small", "2"},
  };
  for (const Case& c : cases) {
    SetUp();
    AddOrders(orderRows());
    auto* header = AddBand<TfrxGroupHeader>(u"GroupHeader1", 10, 20);
    header->SetCondition(c.condition);
    // Puts the condition itself in brackets as the header's text, so the layout shows the very
    // value that opened each group.
    AddCell(header, u"[" + String(c.condition) + u"]");
    AddMaster(30);
    AddCell(AddBand<TfrxGroupFooter>(u"GroupFooter1", 60, 20), u"[COUNT(MasterData1)]");
    page_->SetPaperHeight(1000 / PixelsPerMillimetre);
    Prepare();
    // The slots run 1, 1, 2, 1, 2, which makes four groups of 2, 1, 1 and 1 rows. A value that
    // comes back after another one opens a new group and does not rejoin its earlier one.
    EXPECT_EQ(Layout(), "GroupHeader1:" + c.first + " MasterData1:Ciorbă MasterData1:Sarmale GroupFooter1:2 " +
                            "GroupHeader1:" + c.second + " MasterData1:Plăcintă GroupFooter1:1 " +
                            "GroupHeader1:" + c.first + " MasterData1:Ciorbă GroupFooter1:1 " +
                            "GroupHeader1:" + c.second + " MasterData1:Mămăligă GroupFooter1:1 ")
        << StringToUTF8(c.condition);
  }
}

TEST_F(frxEngineBands, DrillDownHidesRowsAndFootersUntilExpanded) {
  struct Case {
    bool showFooter;
    const char* layout;
  };
  for (const Case& c :
       {Case{false, "GroupHeader1:Ana Popescu GroupHeader1:Ion Țăranu MasterData1:Ciorbă GroupFooter1 "
                    "GroupHeader1:Ștefan Ilie "},
        Case{true, "GroupHeader1:Ana Popescu GroupFooter1 GroupHeader1:Ion Țăranu MasterData1:Ciorbă GroupFooter1 "
                   "GroupHeader1:Ștefan Ilie GroupFooter1 "}}) {
    SetUp();
    AddOrders(orderRows());
    auto* group = AddBand<TfrxGroupHeader>(u"GroupHeader1", 10, 20);
    group->SetCondition(u"frxDBDataset1.\"NAME\"");
    group->SetDrillDown(true);
    // Decides only what a collapsed group shows: its header alone, or its header and footer. The
    // expanded group prints its footer in both cases.
    group->SetShowFooterIfDrillDown(c.showFooter);
    AddCell(group, u"[frxDBDataset1.\"NAME\"]");
    AddMaster(50);
    AddBand<TfrxGroupFooter>(u"GroupFooter1", 100, 20);
    page_->SetPaperHeight(1000 / PixelsPerMillimetre);
    // The second group, expanded in the preview.
    report_->DrillState().Add(u"GroupHeader1.2");
    // The key added above joins the header's name and the group's number, counted from 1, so it
    // opens Ion Țăranu's group. It has to be there before the run, which decides then which rows
    // to print.
    Prepare();
    EXPECT_EQ(Layout(), c.layout) << c.showFooter;
  }
}

TEST_F(frxEngineBands, PageFrameBandsFollowTheirOptions) {
  struct Case {
    const char* what;
    // Called after all the common bands are in place, so a case can look them up by name and
    // change their options.
    std::function<void(EngineReportTest&)> setUp;
    const char* layout;
  };
  // Rows of 50 pixels on a 200-pixel body with a 20-pixel page header and footer: 3 rows a sheet.
  const Case cases[] = {
      {"title after header by default off",
       [](EngineReportTest& t) { t.page_->SetTitleBeforeHeader(false); },
       "PageHeader1 ReportTitle1 MasterData1:Ciorbă MasterData1:Sarmale PageFooter1 |PageHeader1 "
       "MasterData1:Plăcintă MasterData1:Ciorbă MasterData1:Mămăligă PageFooter1 "},
      {"title before header", [](EngineReportTest&) {},
       "ReportTitle1 PageHeader1 MasterData1:Ciorbă MasterData1:Sarmale PageFooter1 |PageHeader1 "
       "MasterData1:Plăcintă MasterData1:Ciorbă MasterData1:Mămăligă PageFooter1 "},
      {"header not on the first sheet, footer not on the last",
       [](EngineReportTest& t) {
         // Without the page header the first sheet has 200 - 20 (title) - 20 (footer) = 160
         // pixels, room for three rows instead of two.
         static_cast<TfrxPageHeader*>(t.report_->FindObject(u"PageHeader1"))->SetPrintOnFirstPage(false);
         static_cast<TfrxPageFooter*>(t.report_->FindObject(u"PageFooter1"))->SetPrintOnLastPage(false);
       },
       "ReportTitle1 MasterData1:Ciorbă MasterData1:Sarmale MasterData1:Plăcintă PageFooter1 |PageHeader1 "
       "MasterData1:Ciorbă MasterData1:Mămăligă "},
      {"new page for every row but the first",
       [](EngineReportTest& t) {
         // The first row stays under the title, and each later one opens a sheet, so the three
         // rows set below fill three sheets.
         static_cast<TfrxBand*>(t.report_->FindObject(u"MasterData1"))->SetStartNewPage(true);
         static_cast<TfrxDataBand*>(t.report_->FindObject(u"MasterData1"))->SetRowCount(3);
       },
       "ReportTitle1 PageHeader1 MasterData1:Ciorbă PageFooter1 |PageHeader1 MasterData1:Sarmale PageFooter1 "
       "|PageHeader1 MasterData1:Plăcintă PageFooter1 "},
      {"header repeated on new sheets",
       [](EngineReportTest& t) {
         // On the second sheet the repeated header leaves 200 - 20 - 20 - 10 = 150 pixels, just
         // enough for the three remaining rows.
         auto* header = t.AddBand<TfrxHeader>(u"Header1", 35, 10);
         header->SetReprintOnNewPage(true);
       },
       "ReportTitle1 PageHeader1 Header1 MasterData1:Ciorbă MasterData1:Sarmale PageFooter1 |PageHeader1 Header1 "
       "MasterData1:Plăcintă MasterData1:Ciorbă MasterData1:Mămăligă PageFooter1 "},
  };
  for (const Case& c : cases) {
    SetUp();
    AddOrders(orderRows());
    // The title is designed above the page header, yet the first case prints it below: the page's
    // option sets their order, not their tops.
    AddBand<TfrxReportTitle>(u"ReportTitle1", 0, 20);
    AddBand<TfrxPageHeader>(u"PageHeader1", 20, 20);
    AddMaster(60)->SetHeight(50);
    AddBand<TfrxPageFooter>(u"PageFooter1", 150, 20);
    c.setUp(*this);
    Prepare();
    EXPECT_EQ(Layout(), c.layout) << c.what;
  }
}

TEST_F(frxEngineBands, ThreeColumnsOfSevenRowsMakeThreeLines) {
  AddOrders({});
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 20);
  // With no dataset rows, this count alone makes the seven rows.
  master->SetRowCount(7);
  master->SetColumns(3);
  master->SetColumnWidth(60);
  AddCell(master, u"[Line]");
  Prepare();
  ASSERT_EQ(Prepared().Count(), 1);
  std::vector<std::pair<Extended, String>> placed;
  TfrxReportPage* page = Prepared().GetPage(0);
  for (Integer i = 0; i < page->Objects().Count(); ++i) {
    auto* band = static_cast<TfrxComponent*>(page->Objects().Items(i));
    // Every row is a band of its own on the page, even when three share a line, and its memo is
    // its first object.
    placed.emplace_back(band->Top(), Trim(static_cast<TfrxMemoView*>(band->Objects().Items(0))->Text()));
  }
  // Row n stands at 20 × ((n - 1) / 3) in whole numbers, so row 7 is alone at 40. The design's top
  // of 40 plays no part: the first line prints at 0.
  const std::vector<std::pair<Extended, String>> expected = {{0, u"1"},  {0, u"2"},  {0, u"3"}, {20, u"4"},
                                                             {20, u"5"}, {20, u"6"}, {40, u"7"}};
  EXPECT_EQ(placed, expected);
}

TEST_F(frxEngineBands, KeepTogetherMovesTheDetailsWithTheirMasterUnlessTheyCannotFit) {
  AddOrders(orderRows());
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 60);
  master->SetRowCount(3);
  master->SetKeepTogether(true);
  AddCell(master, u"[Line]");
  auto* detail = AddBand<TfrxDetailData>(u"DetailData1", 110, 20);
  // A master and its two details take 60 + 2 × 20 = 100 pixels, so two such blocks fill the first
  // sheet.
  detail->SetRowCount(2);
  Prepare();
  // Master 2 and its details would end at 200 + 40: they move to the next sheet together.
  EXPECT_EQ(Layout(), "MasterData1:1 DetailData1 DetailData1 MasterData1:2 DetailData1 DetailData1 |"
                      "MasterData1:3 DetailData1 DetailData1 ");

  // Six details make a block of 60 + 6 × 20 = 180 pixels, which gives each of the two masters a
  // sheet of its own.
  detail->SetRowCount(6);
  master->SetRowCount(2);
  Prepare();
  // A block taller than an empty sheet breaks where it is.
  EXPECT_EQ(Layout(), "MasterData1:1 DetailData1 DetailData1 DetailData1 DetailData1 DetailData1 DetailData1 |"
                      "MasterData1:2 DetailData1 DetailData1 DetailData1 DetailData1 DetailData1 DetailData1 ");
}

}  // namespace
}  // namespace velmora::report::test
