// Placing bands: splitting across pages, pages that cannot hold a band, endless pages,
// cancelling a run, shifting objects and subreports.

#include <gtest/gtest.h>

#include "platform/rtl/MessageLoop.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/report/engine/EngineFixture.h"

namespace velmora::report::test {
namespace {

using frxEnginePlace = EngineReportTest;

std::vector<Extended> bandHeights(const std::vector<std::vector<ShownBand>>& sheets, const String& name) {
  std::vector<Extended> heights;
  for (const auto& sheet : sheets)
    for (const ShownBand& band : sheet)
      if (band.name == name) heights.push_back(band.height);
  return heights;
}

TEST_F(frxEnginePlace, AllowSplitContinuesATextOnTheNextPage) {
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 10);
  master->SetRowCount(1);
  master->SetAllowSplit(true);
  master->SetStretched(true);
  auto* text = AddText(master, u"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n21\n22\n23\n24\n25");
  text->SetStretchMode(smActualHeight);
  Prepare();
  // The first part fills the 200.5-pixel body with 20 lines; the rest goes on.
  auto expectTwoParts = [this] {
    const std::vector<Extended> heights = bandHeights(Sheets(), u"MasterData1");
    ASSERT_EQ(heights.size(), 2u);
    EXPECT_NEAR(static_cast<double>(heights[0]), 200.5, 1e-6);
    EXPECT_NEAR(static_cast<double>(heights[1]), 50, 1e-6);
  };
  ASSERT_EQ(Sheets().size(), 2u);
  expectTwoParts();
  // Without AllowSplit the band is taller than the page: it is split all the same.
  master->SetAllowSplit(false);
  Prepare();
  expectTwoParts();
}

TEST_F(frxEnginePlace, PagesThatCannotHoldAnythingStillEnd) {
  struct Case {
    const char* what;
    Extended lineHeight;
    Extended headerHeight;
    bool allowSplit;
  };
  for (const Case& c : {Case{"a line taller than the page", 300, 0, true},
                        Case{"header and footer fill the page, split", 10, 100, true},
                        Case{"header and footer fill the page, whole", 10, 100, false}}) {
    SetUp();
    if (c.headerHeight > 0) {
      AddBand<TfrxPageHeader>(u"PageHeader1", 0, c.headerHeight);
      AddBand<TfrxPageFooter>(u"PageFooter1", 300, 100.5L);
    }
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 150, 20);
    master->SetRowCount(3);
    master->SetAllowSplit(c.allowSplit);
    master->SetStretched(true);
    auto* text = AddText(master, u"a\nb");
    text->LineHeight = c.lineHeight;
    text->SetStretchMode(smActualHeight);
    Prepare();
    EXPECT_LE(Sheets().size(), 4u) << c.what;
    EXPECT_EQ(bandHeights(Sheets(), u"MasterData1").size(), 3u) << c.what;
  }
}

TEST_F(frxEnginePlace, AnEndlessPageNeverBreaks) {
  page_->SetEndlessHeight(true);
  AddBand<TfrxMasterData>(u"MasterData1", 0, 20)->SetRowCount(50);
  Prepare();
  ASSERT_EQ(Sheets().size(), 1u);
  EXPECT_EQ(Sheets()[0].size(), 50u);
  EXPECT_EQ(Sheets()[0].back().top, 980);
}

TEST_F(frxEnginePlace, CancelStopsAfterTheCurrentRowAndKeepsThePages) {
  ui::TApplication application(nullptr);
  std::uint64_t now = 0;
  rtl::TMessageLoop::Current()->SetClock([&now] { return now += 100; });
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 20);
  master->SetRowCount(100);
  AddText(master, u"[Line]");
  ui::TTimer timer(nullptr);
  timer.SetInterval(100);
  timer.OnTimer = [this](TObject*) {
    if (Prepared().Count() == 3) report_->SetTerminated(true);
  };
  timer.SetEnabled(true);
  EXPECT_TRUE(report_->PrepareReport());
  timer.SetEnabled(false);
  rtl::TMessageLoop::Current()->SetClock(nullptr);
  ASSERT_EQ(Sheets().size(), 3u);
  // Ten rows a sheet: the first row of the third sheet was the last one shown.
  EXPECT_EQ(Sheets()[2].size(), 1u);
  EXPECT_EQ(Sheets()[2][0].texts.at(0), u"21");
  EXPECT_FALSE(report_->Engine()->Running());
}

TEST_F(frxEnginePlace, AGrownTextPushesWhatLiesBelowIt) {
  struct Case {
    TfrxShiftEngine shiftEngine;
    TfrxShiftMode mode;
    Extended belowTop;
    Extended apartTop;
  };
  // Two texts side by side grow by 20 and 40: the text below both moves by the larger
  // growth. A text lower down and horizontally apart from them moves in a linear list only
  // when it always shifts; a tree links it to nothing that grows.
  for (const Case& c : {Case{seTree, smAlways, 70, 40}, Case{seLinear, smAlways, 70, 80},
                        Case{seLinear, smWhenOverlapped, 70, 40}, Case{seDontShift, smAlways, 30, 40}}) {
    SetUp();
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 60);
    master->SetRowCount(1);
    master->SetStretched(true);
    master->SetShiftEngine(c.shiftEngine);
    auto* left = AddText(master, u"a\nb\nc");
    left->SetName(u"Left");
    left->SetStretchMode(smActualHeight);
    auto* right = AddText(master, u"a\nb\nc\nd\ne");
    right->SetName(u"Right");
    right->SetLeft(120);
    right->SetStretchMode(smActualHeight);
    auto* below = AddText(master, u"x");
    below->SetName(u"Below");
    below->SetTop(30);
    below->SetWidth(220);
    auto* apart = AddText(master, u"y");
    apart->SetName(u"Apart");
    apart->SetTop(40);
    apart->SetLeft(300);
    apart->SetShiftMode(c.mode);
    Extended belowTop = -1, apartTop = -1;
    report_->OnBeforePrint = nullptr;
    report_->OnAfterPrint = [&](TfrxReportComponent* component) {
      if (component == below) belowTop = below->Top();
      if (component == apart) apartTop = apart->Top();
    };
    Prepare();
    EXPECT_EQ(belowTop, c.belowTop) << int(c.shiftEngine) << " " << int(c.mode);
    EXPECT_EQ(apartTop, c.apartTop) << int(c.shiftEngine) << " " << int(c.mode);
    EXPECT_EQ(below->Top(), 30);
  }
}

TEST_F(frxEnginePlace, SubreportsSideBySideContinueBelowTheLongerOne) {
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 20);
  master->SetRowCount(1);
  auto addSubreport = [&](const String& name, Extended left, Integer rows) {
    auto* subPage = new TfrxReportPage(report_.get());
    subPage->SetName(name + u"Page");
    auto* rowsBand = new TfrxMasterData(subPage);
    rowsBand->SetName(name + u"Rows");
    rowsBand->SetHeight(20);
    rowsBand->SetRowCount(rows);
    auto* subreport = new TfrxSubreport(master);
    subreport->SetName(name);
    subreport->SetLeft(left);
    subreport->SetWidth(100);
    subreport->SetHeight(20);
    subreport->SetPage(subPage);
  };
  addSubreport(u"Long", 0, 25);
  addSubreport(u"Short", 150, 1);
  AddBand<TfrxReportSummary>(u"ReportSummary1", 100, 20);
  Prepare();
  ASSERT_EQ(Sheets().size(), 3u);
  // The long one starts at its place in the band, the band's top: 10, 10 and 5 rows.
  EXPECT_EQ(Sheets()[2].back().name, u"ReportSummary1");
  EXPECT_EQ(Sheets()[2].back().top, 100);
  EXPECT_EQ(bandHeights(Sheets(), u"ShortRows").size(), 1u);
}

}  // namespace
}  // namespace velmora::report::test
