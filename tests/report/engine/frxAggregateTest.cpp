#include "report/engine/frxAggregate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "report/core/frxVariables.h"
#include "tests/report/engine/EngineFixture.h"

namespace velmora::report::test {
namespace {

class frxAggregate : public EngineReportTest {
 protected:
  // Slots 1, Null and 3 over the three dishes.
  void AddSlotsWithNull() {
    report_->EngineOptions()->SetConvertNulls(false);
    AddOrders({{Variant(u"A"), Variant(1), Variant(u"Ciorbă")},
               {Variant(u"B"), Null(), Variant(u"Ciorbă")},
               {Variant(u"C"), Variant(3), Variant(u"Sarmale")}});
  }
  String SummaryText() { return Sheets().back().back().texts.at(0); }
  // The orders grouped by person, each group footer showing text: the footers' texts.
  std::vector<String> GroupFooterTexts(const String& text) {
    AddOrders(orderRows());
    auto* group = AddBand<TfrxGroupHeader>(u"GroupHeader1", 10, 20);
    group->SetCondition(u"frxDBDataset1.\"NAME\"");
    AddMaster(50);
    AddText(AddBand<TfrxGroupFooter>(u"GroupFooter1", 100, 20), text);
    page_->SetPaperHeight(1000 / PixelsPerMillimetre);
    Prepare();
    std::vector<String> footers;
    const auto sheets = Sheets();
    for (const ShownBand& band : sheets.at(0))
      if (band.name == u"GroupFooter1") footers.push_back(band.texts.at(0));
    return footers;
  }
};

TEST_F(frxAggregate, FunctionsOverNullValues) {
  struct Case {
    const char16_t* call;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"SUM(<frxDBDataset1.\"SLOT\">,MasterData1)", u"4"},
      {u"AVG(<frxDBDataset1.\"SLOT\">,MasterData1)", u"2"},
      {u"MIN(<frxDBDataset1.\"SLOT\">,MasterData1)", u"1"},
      {u"MAX(<frxDBDataset1.\"SLOT\">,MasterData1)", u"3"},
      {u"COUNT(MasterData1)", u"3"},
      // Commas and brackets inside quotes and nested calls belong to the expression.
      {u"SUM(IIF(<frxDBDataset1.\"DISH\"> = 'Ciorbă', 1, 0), MasterData1)", u"2"},
      {u"SUM(<frxDBDataset1.\"DISH\"> = 'Ciorbă')", u"2"},
  };
  for (const Case& c : cases) {
    SetUp();
    AddSlotsWithNull();
    AddMaster();
    AddText(AddBand<TfrxReportSummary>(u"ReportSummary1", 100, 20), String(u"[") + c.call + u"]");
    Prepare();
    EXPECT_EQ(SummaryText(), c.expected) << StringToUTF8(c.call);
  }
}

TEST_F(frxAggregate, InvisibleRowsCountOnlyWithFlagOne) {
  AddSlotsWithNull();
  AddMaster()->SetVisible(false);
  AddText(AddBand<TfrxReportSummary>(u"ReportSummary1", 100, 20), u"[COUNT(MasterData1)] [COUNT(MasterData1,1)]");
  Prepare();
  EXPECT_EQ(SummaryText(), u"0 3");
}

TEST_F(frxAggregate, FlagTwoKeepsARunningTotalAcrossGroups) {
  const std::vector<String> footers = GroupFooterTexts(u"[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)]/[SUM(<frxDBDataset1.\"SLOT\">,MasterData1,2)]");
  EXPECT_EQ(footers, (std::vector<String>{u"4/4", u"1/5", u"2/7"}));
}

// A condition counts the rows where it holds: False adds 0, so a group where it never
// holds reads 0 rather than the condition's own value.
TEST_F(frxAggregate, ASumOfAConditionCountsTheRowsWhereItHolds) {
  const std::vector<String> footers = GroupFooterTexts(u"[SUM(<frxDBDataset1.\"SLOT\"> > 1,MasterData1)]/[SUM(<frxDBDataset1.\"SLOT\"> < 2,MasterData1)]");
  // Slots per person: 1, 1, 2 / 1 / 2.
  EXPECT_EQ(footers, (std::vector<String>{u"1/2", u"0/1", u"1/0"}));
}

TEST_F(frxAggregate, ACallInsideAVariableIsFound) {
  AddOrders(orderRows());
  AddMaster();
  report_->Variables()->SetVariables(u"Total", u"SUM(<frxDBDataset1.\"SLOT\">,MasterData1)");
  AddText(AddBand<TfrxReportSummary>(u"ReportSummary1", 100, 20), u"[Total]");
  Prepare();
  EXPECT_EQ(SummaryText(), u"7");
}

TEST_F(frxAggregate, KeptRowsCountInThePageFooterOfThePageTheyLandOn) {
  AddOrders(orderRows());
  auto* master = AddMaster(20);
  master->SetHeight(40);
  master->SetKeepTogether(true);
  AddBand<TfrxDetailData>(u"DetailData1", 70, 30)->SetRowCount(2);
  AddText(AddBand<TfrxPageFooter>(u"PageFooter1", 150, 20), u"[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)]");
  Prepare();
  // Each row with its details takes 100 of the 180 pixels above the footer, so every row
  // from the second on starts on one sheet and moves whole to the next: it counts there.
  std::vector<String> footers;
  for (const auto& sheet : Sheets()) footers.push_back(sheet.back().texts.at(0));
  EXPECT_EQ(footers, (std::vector<String>{u"1", u"1", u"2", u"1", u"2"})) << Layout();
}

// A row stands on the page where it is placed: when its child band or the rows of a
// subreport beside it go on to the next page, the page footer of its own page counts it,
// and the next page's does not.
TEST_F(frxAggregate, ARowCountsOnItsPageWhenWhatFollowsItBreaksThePage) {
  struct Case {
    const char* what;
    bool subreport;
  };
  for (const Case& c : {Case{"a child", false}, Case{"a subreport beside it", true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddOrders(orderRows());
    auto* master = AddMaster(20);
    master->SetHeight(50);
    if (c.subreport) {
      auto* subPage = new TfrxReportPage(report_.get());
      subPage->SetName(u"SubPage");
      auto* notes = new TfrxMasterData(subPage);
      notes->SetName(u"Notes");
      notes->SetHeight(25);
      notes->SetRowCount(4);
      auto* sub = new TfrxSubreport(master);
      sub->SetName(u"Subreport1");
      sub->SetBounds(100, 0, 80, 10);
      sub->SetPage(subPage);
    } else {
      auto* child = AddBand<TfrxChild>(u"Child1", 80, 60);
      master->SetChild(child);
    }
    AddText(AddBand<TfrxPageFooter>(u"PageFooter1", 150, 20), u"[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)]");
    Prepare();
    // Slots 1, 1, 2, 1, 2; below the second row of a page what follows it (the child, the
    // subreport's last row) goes on to the next page.
    std::vector<String> footers, slots;
    for (const auto& sheet : Sheets()) {
      Integer sum = 0;
      for (const ShownBand& band : sheet)
        if (band.name == u"MasterData1") sum += band.texts.at(0) == u"Sarmale" || band.texts.at(0) == u"Ciorbă" ? 1 : 2;
      slots.push_back(IntToStr(sum));
      footers.push_back(sheet.back().texts.at(0));
    }
    EXPECT_EQ(footers, slots) << Layout();
  }
}

// The last row moved to the next page with a footer kept with it leaves the totals of the
// page it leaves, with its details, also when each row is kept together as well. A last row
// that went on to a page of its own stays there, and so do its totals: the footer goes on
// alone.
TEST_F(frxAggregate, ARowMovedWithItsKeptFooterCountsOnlyWhereItLands) {
  struct Case {
    const char* what;
    bool keepTogether;
    bool detail;
    Extended rowHeight;
    Extended footerHeight;
    std::size_t pages;
  };
  // Five rows of 30 (with the detail 20 + 10) end at 150; a 40-pixel footer would end at
  // 190, below the page footer's top at 180.5: the last row (slot 2) goes with it. Rows of
  // 40 put the fifth on the second page, where a 150-pixel footer does not fit below it.
  for (const Case& c : {Case{"a row", false, false, 30, 40, 2}, Case{"a row kept together", true, false, 30, 40, 2},
                        Case{"a row with its detail", false, true, 30, 40, 2},
                        Case{"a row kept together with its detail", true, true, 30, 40, 2},
                        Case{"a row alone on its page", false, false, 40, 150, 3}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddOrders(orderRows());
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 20, c.detail ? c.rowHeight - 10 : c.rowHeight);
    master->SetDataSet(dataSet_.get());
    master->SetKeepTogether(c.keepTogether);
    master->SetKeepFooter(true);
    AddText(master, u"[frxDBDataset1.\"SLOT\"]");
    if (c.detail) {
      AddBand<TfrxDetailData>(u"DetailData1", 60, 10)->SetRowCount(1);
      // The detail's own footer, hidden: the next one is the master's.
      AddBand<TfrxFooter>(u"DetailFooter1", 80, 10)->SetVisible(false);
    }
    AddBand<TfrxFooter>(u"Footer1", 100, c.footerHeight);
    AddText(AddBand<TfrxPageFooter>(u"PageFooter1", 300, 20),
            c.detail ? u"[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)] [COUNT(DetailData1)]"
                     : u"[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)] [COUNT(MasterData1)]");
    Prepare();
    std::vector<std::string> footers, shown;
    for (const auto& sheet : Sheets()) {
      int sum = 0, count = 0;
      for (const ShownBand& band : sheet) {
        if (band.name == u"MasterData1") {
          sum += StrToInt(band.texts.at(0));
          if (!c.detail) ++count;
        }
        if (band.name == u"DetailData1") ++count;
        if (band.name == u"PageFooter1") footers.push_back(StringToUTF8(band.texts.at(0)));
      }
      shown.push_back(std::to_string(sum) + " " + std::to_string(count));
    }
    EXPECT_EQ(footers, shown) << Layout();
    EXPECT_EQ(shown.size(), c.pages) << Layout();
  }
}

// Rows kept together that move on to the next page column count in that column's footer,
// as they do in the page footer of the page they land on.
TEST_F(frxAggregate, KeptRowsCountInTheColumnFooterOfTheColumnTheyLandIn) {
  AddOrders(orderRows());
  page_->SetPaperWidth(200);
  page_->SetColumns(2);
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 20, 40);
  master->SetDataSet(dataSet_.get());
  master->SetKeepTogether(true);
  AddText(master, u"[frxDBDataset1.\"SLOT\"]");
  AddBand<TfrxDetailData>(u"DetailData1", 70, 30)->SetRowCount(2);
  AddText(AddBand<TfrxColumnFooter>(u"ColumnFooter1", 150, 20), u"[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)]");
  Prepare();
  // Each row with its details takes 100 of the 180 pixels above the column footer: from
  // the second on, each starts in one column and moves whole to the next.
  std::vector<std::string> footers, shown;
  for (Integer i = 0; i < Prepared().Count(); ++i) {
    TfrxReportPage* sheet = Prepared().GetPage(i);
    std::map<long, int> sums;
    for (Integer b = 0; b < sheet->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(sheet->Objects().Items(b));
      const long column = std::lround(static_cast<double>(band->Left()));
      auto* text = band->Objects().Count() > 0 ? dynamic_cast<TTestText*>(static_cast<TObject*>(band->Objects().Items(0)))
                                               : nullptr;
      if (text == nullptr) continue;
      if (band->Name() == u"MasterData1") sums[column] += StrToInt(Trim(text->Text()));
      if (band->Name() == u"ColumnFooter1") {
        footers.push_back(StringToUTF8(Trim(text->Text())));
        shown.push_back(std::to_string(sums[column]));
      }
    }
  }
  EXPECT_EQ(footers, shown) << Layout();
}

// Random reports of rows kept together, in groups kept together, with footers kept with
// their last row, over pages and page columns: each page footer's totals are those of the
// rows shown on its page, whatever moved to the next page or column.
TEST_F(frxAggregate, PageFooterTotalsAreThoseOfTheRowsOnTheirPage) {
  std::mt19937 random(103);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 60; ++round) {
    SetUp();
    std::string config;
    const auto choose = [&](const char* what, int n) {
      const int value = pick(n);
      config += std::string(what) + "=" + std::to_string(value) + " ";
      return value;
    };
    std::vector<std::vector<Variant>> rows;
    std::map<String, int> slotOf;
    const int count = 5 + pick(30);
    for (int i = 0; i < count; ++i) {
      const int slot = pick(10);
      const String dish = u"d" + IntToStr(i);
      slotOf[dish] = slot;
      rows.push_back({Variant(u"P" + IntToStr(i / (1 + pick(4)))), Variant(slot), Variant(dish)});
    }
    AddOrders(rows);
    page_->SetPaperHeight((300 + choose("paper", 200)) / PixelsPerMillimetre);
    page_->SetColumns(1 + choose("columns", 2));
    if (choose("pageHeader", 2) == 0) AddBand<TfrxPageHeader>(u"PageHeader1", 0, 5 + pick(30));
    const bool grouped = choose("grouped", 2) == 0;
    if (grouped) {
      auto* group = AddBand<TfrxGroupHeader>(u"GroupHeader1", 40, 5 + pick(30));
      group->SetCondition(u"frxDBDataset1.\"NAME\"");
      group->SetKeepTogether(choose("groupKeep", 2) == 0);
    }
    auto* master = AddMaster(80);
    master->SetHeight(10 + choose("height", 50));
    master->SetKeepTogether(choose("keep", 2) == 0);
    master->SetKeepFooter(choose("keepFooter", 2) == 0);
    if (choose("detail", 2) == 0) AddBand<TfrxDetailData>(u"DetailData1", 150, 5 + pick(30))->SetRowCount(1 + pick(2));
    if (grouped) AddBand<TfrxGroupFooter>(u"GroupFooter1", 200, 5 + pick(30));
    if (choose("footer", 3) != 0) AddBand<TfrxFooter>(u"Footer1", 250, 10 + pick(40));
    AddText(AddBand<TfrxPageFooter>(u"PageFooter1", 400, 20),
            u"[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)] [COUNT(MasterData1)] "
            u"[SUM(<frxDBDataset1.\"SLOT\"> > 4,MasterData1)]");
    Prepare();
    const std::string layout = Layout();
    int sheet = 0;
    for (const auto& bands : Sheets()) {
      int sum = 0, shown = 0, high = 0;
      String footer;
      for (const ShownBand& band : bands) {
        if (band.name == u"MasterData1") {
          const int slot = slotOf.at(band.texts.at(0));
          sum += slot;
          ++shown;
          high += slot > 4 ? 1 : 0;
        }
        if (band.name == u"PageFooter1") footer = band.texts.at(0);
      }
      EXPECT_EQ(StringToUTF8(footer),
                std::to_string(sum) + " " + std::to_string(shown) + " " + std::to_string(high))
          << "round " << round << " sheet " << sheet << " " << config << "\n" << layout;
      ++sheet;
    }
  }
}

TEST(frxAggregateItem, ResetUndoAndKeep) {
  TfrxAggregateItem item;
  item.FAggregateFunction = agMin;
  item.FIsPageFooter = true;
  item.Reset();
  EXPECT_EQ(item.Value(), Variant(0));
  item.FItemsValue = Variant(5);
  item.FItemsCount = 1;
  item.FLastValue = Null();
  item.FLastCount = 0;
  item.DeleteValue();
  EXPECT_EQ(item.FItemsCount, 0);
  item.FItemsValue = Variant(5);
  item.StartKeep();
  item.FTempItemsValue = Variant(2);
  item.FTempItemsCount = 2;
  item.EndKeep();
  EXPECT_EQ(item.Value(), Variant(2));
  EXPECT_EQ(item.FItemsCount, 2);
  item.FDontReset = true;
  item.Reset();
  EXPECT_EQ(item.Value(), Variant(2));
}

}  // namespace
}  // namespace velmora::report::test
