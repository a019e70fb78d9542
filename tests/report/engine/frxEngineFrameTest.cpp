// The frame around the rows: column footers, a summary and a page printed on the previous
// one, kept blocks moved on to the next column, with subreports beside the rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/report/engine/EngineFixture.h"

namespace velmora::report::test {
namespace {

using frxEngineFrame = EngineReportTest;

// A report summary that goes on to the next page column, and a second report page printed
// on the same sheet: its rows go on below the summary, in the summary's column or a later
// one, and none stands over it.
TEST_F(frxEngineFrame, APagePrintedOnThePreviousOneGoesOnBelowASummaryMovedToTheNextColumn) {
  struct Case {
    const char* what;
    int rows;
  };
  for (const Case& c : {Case{"the summary at the second column's top", 10}, Case{"below rows in the second column", 14}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    page_->SetPaperWidth(200);
    page_->SetColumns(2);
    // Ten 20-pixel rows fill the first column's 200.5 pixels but half a pixel; the summary
    // goes on to the second.
    auto* rowsA = AddBand<TfrxMasterData>(u"RowsA", 0, 20);
    rowsA->SetRowCount(c.rows);
    AddMemo(rowsA, u"a[Line]");
    AddMemo(AddBand<TfrxReportSummary>(u"Summary", 100, 20), u"Total");
    auto* second = new TfrxReportPage(report_.get());
    second->SetName(u"Page2");
    second->SetPaperHeight(200.5L / PixelsPerMillimetre);
    second->SetPaperWidth(200);
    second->SetColumns(2);
    second->SetPrintOnPreviousPage(true);
    auto* rowsB = new TfrxMasterData(second);
    rowsB->SetName(u"RowsB");
    rowsB->SetHeight(20);
    rowsB->SetRowCount(2);
    AddMemo(rowsB, u"b[Line]");
    Prepare();
    Extended summaryLeft = -1, summaryBottom = 0;
    std::vector<std::string> wrong;
    TfrxReportPage* sheet = Prepared().GetPage(0);
    for (Integer b = 0; b < sheet->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(sheet->Objects().Items(b));
      if (band->Name() == u"Summary") {
        summaryLeft = band->Left();
        summaryBottom = band->Top() + band->Height();
      }
      if (band->Name() == u"RowsB" && summaryLeft >= 0 &&
          (band->Left() < summaryLeft - 0.001L ||
           (std::fabs(static_cast<double>(band->Left() - summaryLeft)) < 0.001 && band->Top() < summaryBottom - 0.001L)))
        wrong.push_back("RowsB at " + std::to_string(static_cast<double>(band->Left())) + "," +
                        std::to_string(static_cast<double>(band->Top())));
    }
    EXPECT_GT(summaryLeft, 0) << Layout();
    EXPECT_EQ(wrong, std::vector<std::string>{}) << Layout();
  }
}

// A group kept together whose row's subreport beside it runs out of the column: the group
// moves to the next column whole, at that column's place, its subreport rows beside its
// rows there, all on the paper.
TEST_F(frxEngineFrame, AKeptGroupMovedOnByASubreportBesideItsRowStaysInItsColumn) {
  AddOrders({{Variant(u"R1"), Variant(1), Variant(u"a")},
             {Variant(u"R2"), Variant(2), Variant(u"b")},
             {Variant(u"R3"), Variant(3), Variant(u"b")}});
  page_->SetPaperWidth(200);
  page_->SetColumns(2);
  auto* group = AddBand<TfrxGroupHeader>(u"GroupHeader1", 0, 30);
  group->SetCondition(u"frxDBDataset1.\"DISH\"");
  group->SetKeepTogether(true);
  AddMemo(group, u"[frxDBDataset1.\"DISH\"]")->SetHeight(30);
  auto* master = AddNamedRows(100, 40);
  // Eight notes of 12 beside the second row: started at 120, they run past the column's
  // 200.5 pixels, and the second group (from 90 on) goes to the next column.
  auto* subPage = new TfrxReportPage(report_.get());
  subPage->SetName(u"SubPage");
  auto* notes = new TfrxMasterData(subPage);
  notes->SetName(u"Notes");
  notes->SetHeight(12);
  notes->SetRowCount(8);
  AddMemo(notes, u"[frxDBDataset1.\"NAME\"]S[Line#]")->SetBounds(0, 0, 80, 12);
  auto* sub = new TfrxSubreport(master);
  sub->SetName(u"Subreport1");
  sub->SetBounds(190, 0, 90, 10);
  sub->SetPage(subPage);
  Prepare();
  const Extended column = 100 * PixelsPerMillimetre;
  std::vector<std::string> wrong;
  for (Integer i = 0; i < Prepared().Count(); ++i) {
    TfrxReportPage* sheet = Prepared().GetPage(i);
    for (Integer b = 0; b < sheet->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(sheet->Objects().Items(b));
      // The rows and group headers start at a column's left, the notes 190 pixels in.
      const Extended inColumn = band->Left() - (band->Left() >= column - 0.001L ? column : 0);
      const Extended expected = band->Name() == u"Notes" ? 190 : 0;
      if (std::fabs(static_cast<double>(inColumn - expected)) > 0.001)
        wrong.push_back(StringToUTF8(band->Name()) + " at " + std::to_string(static_cast<double>(band->Left())));
    }
  }
  EXPECT_EQ(wrong, std::vector<std::string>{}) << Layout();
}

// A subreport beside a row breaks the column before the row's own end: the column footer
// stands below the row, not over its foot.
TEST_F(frxEngineFrame, AColumnFooterStandsBelowARowWhoseSubreportBrokeTheColumn) {
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= 6; ++i) rows.push_back({Variant(u"R" + IntToStr(i)), Variant(i), Variant(u"x")});
  AddOrders(rows);
  page_->SetPaperWidth(200);
  page_->SetColumns(2);
  AddBand<TfrxPageHeader>(u"PageHeader1", 0, 18);
  // Rows of 20, each with two notes of 12 beside it, below an 18-pixel page header and
  // above a 40-pixel column footer: the sixth row stands at 138..158 of the 160.5 pixels,
  // and its second note, from 150, would end at 162.
  auto* master = AddNamedRows(100, 20);
  auto* subPage = new TfrxReportPage(report_.get());
  subPage->SetName(u"SubPage");
  auto* notes = new TfrxMasterData(subPage);
  notes->SetName(u"Notes");
  notes->SetHeight(12);
  notes->SetRowCount(2);
  AddMemo(notes, u"S[Line#]")->SetBounds(0, 0, 80, 12);
  auto* sub = new TfrxSubreport(master);
  sub->SetName(u"Subreport1");
  sub->SetBounds(190, 0, 90, 10);
  sub->SetPage(subPage);
  AddMemo(AddBand<TfrxColumnFooter>(u"ColumnFooter1", 500, 40), u"Col");
  Prepare();
  std::vector<std::string> wrong;
  TfrxReportPage* sheet = Prepared().GetPage(0);
  for (Integer f = 0; f < sheet->Objects().Count(); ++f) {
    auto* footer = static_cast<TfrxComponent*>(sheet->Objects().Items(f));
    if (footer->Name() != u"ColumnFooter1") continue;
    for (Integer b = 0; b < sheet->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(sheet->Objects().Items(b));
      if (band->Name() == u"MasterData1" && std::fabs(static_cast<double>(band->Left() - footer->Left())) < 0.001 &&
          band->Top() + band->Height() > footer->Top() + 0.0001L)
        wrong.push_back("a row to " + std::to_string(static_cast<double>(band->Top() + band->Height())) +
                        " below the column footer's top " + std::to_string(static_cast<double>(footer->Top())));
    }
  }
  EXPECT_EQ(wrong, std::vector<std::string>{}) << Layout();
}

}  // namespace
}  // namespace velmora::report::test
