// Page columns and split bands as readers meet them: rows moved to the next column under
// repeated headers, kept blocks and pages printed on the previous page's column, fields of a
// split band, and the totals of rows that move with a kept footer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "report/core/frxClassShapes.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"
#include "tests/report/engine/EngineFixture.h"
#include "tests/report/engine/PdfReading.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using frxEngineColumns = EngineReportTest;

struct Box {
  std::string name;
  Extended left = 0, top = 0, right = 0, bottom = 0;
};

bool Overlap(const Box& a, const Box& b) {
  return std::min(a.right, b.right) - std::max(a.left, b.left) > 0.0001L &&
         std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > 0.0001L;
}

// What the prepared pages hold wrong, one line each: a band or object that reaches below
// footerTop (the page footer's top or the paper's end; on a sheet with no page footer,
// bareLimit when given), a band above the paper, two objects of a page that overlap (the
// designs overlap none), and a row band (named rowBand) with no height.
std::vector<std::string> Faults(TfrxPreviewPages& prepared, Extended footerTop, const String& rowBand,
                                Extended bareLimit = 0) {
  std::vector<std::string> faults;
  for (Integer i = 0; i < prepared.Count(); ++i) {
    TfrxReportPage* page = prepared.GetPage(i);
    const std::string where = "page " + std::to_string(i + 1) + ": ";
    // A sheet a page without a footer opened goes down to the paper's foot.
    Extended limit = footerTop;
    if (bareLimit > 0) {
      limit = bareLimit;
      for (Integer b = 0; b < page->Objects().Count(); ++b)
        if (asClass<TfrxPageFooter>(static_cast<TObject*>(page->Objects().Items(b))) != nullptr) limit = footerTop;
    }
    std::vector<Box> objects;
    for (Integer b = 0; b < page->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
      if (asClass<TfrxOverlay>(band) != nullptr) continue;
      const bool footer = asClass<TfrxPageFooter>(band) != nullptr;
      const std::string name = StringToUTF8(band->Name());
      if (!footer && band->Top() + band->Height() > limit + 0.0001L)
        faults.push_back(where + name + " to " + std::to_string(static_cast<double>(band->Top() + band->Height())));
      if (band->Top() < -0.0001L) faults.push_back(where + name + " above the paper");
      if (band->Name() == rowBand && band->Height() < 0.0001L && band->Objects().Count() > 0)
        faults.push_back(where + name + " with no height");
      for (Integer o = 0; o < band->Objects().Count(); ++o) {
        auto* object = static_cast<TfrxComponent*>(band->Objects().Items(o));
        const Box box{name + "." + StringToUTF8(object->Name()), band->Left() + object->Left(),
                      band->Top() + object->Top(), band->Left() + object->Left() + object->Width(),
                      band->Top() + object->Top() + object->Height()};
        if (!footer && box.bottom > limit + 0.0001L)
          faults.push_back(where + box.name + " to " + std::to_string(static_cast<double>(box.bottom)));
        for (const Box& other : objects)
          if (Overlap(box, other)) faults.push_back(where + box.name + " over " + other.name);
        objects.push_back(box);
      }
    }
  }
  return faults;
}

// How often each text appears in the PDF's text as a line of its own.
std::vector<std::string> NotReadOnce(const std::string& text, const std::vector<std::string>& lines) {
  std::vector<std::string> wrong;
  for (const std::string& line : lines) {
    int seen = 0;
    for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
      if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\f') ++seen;
    if (seen != 1) wrong.push_back(line + " read " + std::to_string(seen) + " times");
  }
  return wrong;
}

// The bands of the prepared pages named in place that stand anywhere but at a column's place
// plus their own place in it, or with an object reaching out of that column, one line each.
std::vector<std::string> OffTheirColumns(TfrxPreviewPages& prepared, const TfrxReportPage& design,
                                         const std::map<std::string, Extended>& place) {
  std::vector<Extended> columnX;
  for (Integer k = 0; k < design.Columns(); ++k)
    columnX.push_back(StrToFloatAnySep(design.ColumnPositions()->Strings(k)) * PixelsPerMillimetre);
  const Extended columnWidth = design.ColumnWidth() * PixelsPerMillimetre;
  std::vector<std::string> astray;
  for (Integer i = 0; i < prepared.Count(); ++i) {
    TfrxReportPage* page = prepared.GetPage(i);
    for (Integer b = 0; b < page->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
      const std::string name = StringToUTF8(band->Name());
      const auto own = place.find(name);
      if (own == place.end()) continue;
      const auto column = std::find_if(columnX.begin(), columnX.end(), [&](Extended x) {
        return std::abs(static_cast<double>(band->Left() - (x + own->second))) < 0.001;
      });
      const std::string where =
          "page " + std::to_string(i + 1) + " " + name + " at " + std::to_string(static_cast<double>(band->Left()));
      if (column == columnX.end()) {
        astray.push_back(where);
        continue;
      }
      for (Integer o = 0; o < band->Objects().Count(); ++o) {
        auto* object = static_cast<TfrxComponent*>(band->Objects().Items(o));
        if (object->Left() < 0 || band->Left() + object->Left() + object->Width() > *column + columnWidth + 0.001L)
          astray.push_back(where + ": " + StringToUTF8(object->Name()) + " out of its column");
      }
    }
  }
  return astray;
}

std::vector<std::vector<Variant>> NamedRows(const std::string& prefix, int count) {
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= count; ++i)
    rows.push_back({Variant(UTF8ToString(prefix + std::to_string(i))), Variant(1), Variant(u"x")});
  return rows;
}

std::vector<std::string> Names(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

// Groups of rows of those sizes, group g in slot g and its rows named "g:1", "g:2", ...
std::vector<std::vector<Variant>> GroupedRows(std::initializer_list<int> sizes) {
  std::vector<std::vector<Variant>> rows;
  int group = 0;
  for (int size : sizes) {
    ++group;
    for (int i = 1; i <= size; ++i)
      rows.push_back({Variant(UTF8ToString(std::to_string(group) + ":" + std::to_string(i))), Variant(group),
                      Variant(u"x")});
  }
  return rows;
}

std::vector<std::string> RowNames(const std::vector<std::vector<Variant>>& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(StringToUTF8(row[0].AsString()));
  return names;
}

// A group header over the slots that keeps each group together, showing "Grupa".
void AddKeptGroupHeader(EngineReportTest& t, Extended top, Extended height) {
  auto* header = t.AddBand<TfrxGroupHeader>(u"GroupHeader1", top, height);
  header->SetCondition(u"frxDBDataset1.\"SLOT\"");
  header->SetKeepTogether(true);
  t.AddMemo(header, u"Grupa");
}

// Two columns under a page header, with a header repeated in every column that leaves the
// next column no room for a row: it gives way there, as on a new page, and every row shows
// whole, above the page footer and on the paper.
TEST_F(frxEngineColumns, ARepeatedHeaderGivesWayInANewColumn) {
  struct Case {
    const char* what;
    Extended headerHeight, footerHeight;
    bool group;
  };
  for (const Case& c : {Case{"a header taller than the column", 160, 0, false},
                        Case{"a header over a page footer", 140, 20, false},
                        Case{"a group header taller than the column", 160, 0, true},
                        Case{"a header that leaves a sliver", 140, 0, false}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddOrders(NamedRows("Row", 8));
    page_->SetPaperWidth(200);
    page_->SetColumns(2);
    AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, 50), u"Antet");
    if (c.footerHeight > 0) AddMemo(AddBand<TfrxPageFooter>(u"PageFooter1", 600, c.footerHeight), u"Subsol");
    TfrxBand* header = AddRepeatedHeader(c.group, 60, c.headerHeight);
    AddMemo(header, u"Cap");
    AddNamedRows(300, 30);
    Prepare();
    EXPECT_EQ(Faults(Prepared(), 200.5L - c.footerHeight, u"MasterData1"), std::vector<std::string>{}) << Layout();
    EXPECT_EQ(NotReadOnce(PdfText(Prepared()), Names("Row", 8)), std::vector<std::string>{}) << Layout();
  }
}

// Groups kept together that no column holds move to the next column no more: they break
// where they are, and every row stays on the paper.
TEST_F(frxEngineColumns, AKeptGroupThatNoColumnHoldsBreaksWhereItStands) {
  const auto rows = GroupedRows({7, 5, 9, 6});
  AddOrders(rows);
  page_->SetPaperHeight(191.5L / PixelsPerMillimetre);
  page_->SetPaperWidth(200);
  page_->SetColumns(2);
  AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, 21), u"Antet");
  AddKeptGroupHeader(*this, 40, 26);
  AddNamedRows(100, 41);
  Prepare();
  EXPECT_EQ(Faults(Prepared(), 191.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
  EXPECT_EQ(NotReadOnce(PdfText(Prepared()), RowNames(rows)), std::vector<std::string>{}) << Layout();
}

// A kept group moved on from the middle column of three: the column it leaves ends below
// its own rows, not below the first column's footer, and its footer stays in the room.
TEST_F(frxEngineColumns, AKeptGroupMovedOnLeavesItsColumnFooterInTheRoom) {
  const auto rows = GroupedRows({5, 2, 4});
  AddOrders(rows);
  page_->SetPaperWidth(300);
  page_->SetColumns(3);
  AddMemo(AddBand<TfrxColumnFooter>(u"ColumnFooter1", 800, 20), u"Col");
  AddKeptGroupHeader(*this, 40, 30);
  AddNamedRows(100, 30);
  Prepare();
  EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
  EXPECT_EQ(NotReadOnce(PdfText(Prepared()), RowNames(rows)), std::vector<std::string>{}) << Layout();
}

// A second report page printed on the previous page goes on in that page's last column, at
// the column's place, and a column that has no room left below the previous page's content
// sends the rows on to a new page rather than squeezing them.
TEST_F(frxEngineColumns, APagePrintedOnThePreviousOneKeepsToItsColumn) {
  struct Case {
    const char* what;
    int firstRows;
    bool title;
  };
  for (const Case& c : {Case{"in the second column", 14, false}, Case{"below a title in the first column", 9, true},
                        Case{"below a title under both columns", 13, true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddOrders(NamedRows("a", c.firstRows));
    page_->SetPaperWidth(200);
    page_->SetColumns(2);
    auto* rowsA = AddBand<TfrxMasterData>(u"RowsA", 0, 20);
    rowsA->SetDataSet(dataSet_.get());
    AddMemo(rowsA, u"[frxDBDataset1.\"NAME\"]");
    auto* second = new TfrxReportPage(report_.get());
    second->SetName(u"Page2");
    second->SetPaperHeight(200.5L / PixelsPerMillimetre);
    second->SetPaperWidth(200);
    second->SetColumns(2);
    second->SetPrintOnPreviousPage(true);
    second->SetShowTitleOnPreviousPage(c.title);
    if (c.title) {
      auto* title = new TfrxReportTitle(second);
      title->SetName(u"Title2");
      title->SetHeight(20);
      AddMemo(title, u"Partea a doua");
    }
    auto* rowsB = new TfrxMasterData(second);
    rowsB->SetName(u"RowsB");
    rowsB->SetTop(40);
    rowsB->SetHeight(20);
    rowsB->SetRowCount(4);
    AddMemo(rowsB, u"b[Line]");
    Prepare();
    EXPECT_EQ(Faults(Prepared(), 200.5L, u"RowsB"), std::vector<std::string>{}) << Layout();
    for (const auto& sheet : Sheets()) {
      for (const ShownBand& band : sheet) {
        if (band.name == u"RowsB") {
          EXPECT_NEAR(static_cast<double>(band.height), 20, 0.0001) << Layout();
        }
      }
    }
    std::vector<std::string> names = Names("a", c.firstRows);
    for (const std::string& b : Names("b", 4)) names.push_back(b);
    EXPECT_EQ(NotReadOnce(PdfText(Prepared()), names), std::vector<std::string>{}) << Layout();
  }
}

// The second column starts below the whole of what the page header shows, on the first page
// and on later ones, not over its child: one child, a chain of children, a page header grown
// by its text, and a page header kept off the first page that shows its child there instead.
TEST_F(frxEngineColumns, ColumnsStartBelowEveryBandThePageHeaderShows) {
  struct Case {
    const char* what;
    bool twoChildren, grows, offTheFirstPage;
  };
  for (const Case& c : {Case{"one child", false, false, false}, Case{"a chain of two children", true, false, false},
                        Case{"a page header grown by its text", false, true, false},
                        Case{"a page header kept off the first page", false, false, true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddOrders(NamedRows("Row", 30));
    page_->SetPaperWidth(200);
    page_->SetColumns(2);
    auto* pageHeader = AddBand<TfrxPageHeader>(u"PageHeader1", 0, 20);
    TfrxMemoView* title = AddMemo(pageHeader, c.grows ? u"Antet\r\nrandul 2\r\nrandul 3" : u"Antet");
    title->SetBounds(0, 0, 700, 20);
    if (c.grows) {
      pageHeader->SetStretched(true);
      title->SetStretchMode(smActualHeight);
    }
    pageHeader->SetPrintOnFirstPage(!c.offTheFirstPage);
    pageHeader->SetPrintChildIfInvisible(c.offTheFirstPage);
    // Across both columns, as a page header's lines are.
    auto* child = AddBand<TfrxChild>(u"Child1", 25, 10);
    AddMemo(child, u"Sub antet")->SetBounds(0, 0, 700, 10);
    pageHeader->SetChild(child);
    if (c.twoChildren) {
      auto* second = AddBand<TfrxChild>(u"Child2", 40, 15);
      AddMemo(second, u"Al doilea")->SetBounds(0, 0, 700, 15);
      child->SetChild(second);
    }
    auto* header = AddBand<TfrxHeader>(u"Header1", 60, 20);
    header->SetReprintOnNewPage(true);
    AddMemo(header, u"Cap");
    AddNamedRows(100, 20);
    Prepare();
    ASSERT_GE(Prepared().Count(), 2);
    EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
    EXPECT_EQ(NotReadOnce(PdfText(Prepared()), Names("Row", 30)), std::vector<std::string>{}) << Layout();
  }
}

// The report summary that the last column cannot hold below its column footer goes on in
// the next column: the column already has its footer, and gets no second one below the
// room.
TEST_F(frxEngineColumns, ASummaryMovedToTheNextColumnAddsNoColumnFooter) {
  AddOrders(NamedRows("Row", 6));
  page_->SetPaperWidth(200);
  page_->SetColumns(2);
  AddMemo(AddBand<TfrxColumnFooter>(u"ColumnFooter1", 800, 20), u"Col");
  AddNamedRows(100, 30);
  AddMemo(AddBand<TfrxReportSummary>(u"ReportSummary1", 700, 20), u"Total");
  Prepare();
  EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
  EXPECT_EQ(Layout(),
            "MasterData1:Row1 MasterData1:Row2 MasterData1:Row3 MasterData1:Row4 MasterData1:Row5 "
            "MasterData1:Row6 ColumnFooter1:Col ReportSummary1:Total ");
}

// A kept group whose header finds no room at the foot of the first column opens the second
// one below the page header's child too, not over it.
TEST_F(frxEngineColumns, AKeptGroupMovedToTheNextColumnStartsBelowThePageHeadersChild) {
  AddOrders(GroupedRows({4, 4}));
  page_->SetPaperWidth(200);
  page_->SetColumns(2);
  auto* pageHeader = AddBand<TfrxPageHeader>(u"PageHeader1", 0, 20);
  AddMemo(pageHeader, u"Antet");
  auto* child = AddBand<TfrxChild>(u"Child1", 25, 10);
  AddMemo(child, u"Sub antet")->SetBounds(0, 0, 700, 10);
  pageHeader->SetChild(child);
  AddKeptGroupHeader(*this, 40, 30);
  AddNamedRows(100, 30);
  Prepare();
  EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
}

// A split row whose one-line fields stand 20 pixels apart, each 20 high: a field that the
// part's bottom cuts goes on to the next part rather than being raised over the field
// above it, in the prepared pages and in the PDF.
TEST_F(frxEngineColumns, AFieldCutBySplitWaitsForTheNextPart) {
  struct Case {
    const char* what;
    Extended pageHeader;
  };
  for (const Case& c : {Case{"on the first part", 0}, Case{"under a page header", 50}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.pageHeader > 0) AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, c.pageHeader), u"Antet");
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 100, 400);
    master->SetRowCount(1);
    master->SetAllowSplit(true);
    for (int i = 1; i <= 19; ++i) {
      TfrxMemoView* field = AddMemo(master, u"Camp" + IntToStr(i));
      field->SetName(u"Field" + IntToStr(i));
      field->SetBounds(0, (i - 1) * 20 + 10, 90, 20);
    }
    Prepare();
    EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
    EXPECT_EQ(NotReadOnce(PdfText(Prepared()), Names("Camp", 19)), std::vector<std::string>{}) << Layout();
  }
}

// A subreport beside a row that splits over two pages runs below the top of the row's last
// part, not above it over the page header.
TEST_F(frxEngineColumns, ASubreportBesideASplitRowStartsOnItsLastPart) {
  AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, 40), u"Antet");
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 100, 250);
  master->SetRowCount(1);
  master->SetAllowSplit(true);
  for (int i = 1; i <= 12; ++i) {
    TfrxMemoView* field = AddMemo(master, u"Camp" + IntToStr(i));
    field->SetName(u"Field" + IntToStr(i));
    field->SetBounds(0, (i - 1) * 20 + 10, 90, 20);
  }
  AddSubreportRows(master, {.left = 100, .count = 3});
  Prepare();
  EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
  EXPECT_EQ(NotReadOnce(PdfText(Prepared()), {"S1", "S2", "S3"}), std::vector<std::string>{}) << Layout();
}

// A one-line text lower than its own line (12 pixels for a 10-point line) in rows that
// split: where the split leaves room for the box but not for the line, the text goes on
// to the next page with the rest of its row instead of going out empty.
TEST_F(frxEngineColumns, ATextLowerThanItsLineGoesOnWhenTheSplitFallsBesideIt) {
  for (const Extended pageHeader : {Extended{5}, Extended{8}, Extended{3}}) {
    SCOPED_TRACE(static_cast<double>(pageHeader));
    SetUp();
    AddOrders(NamedRows("Row", 12));
    AddBand<TfrxPageHeader>(u"PageHeader1", 0, pageHeader);
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 100, 45);
    master->SetDataSet(dataSet_.get());
    master->SetAllowSplit(true);
    TfrxMemoView* memo = AddMemo(master, u"[frxDBDataset1.\"NAME\"]");
    memo->SetHeight(12);
    memo->Font()->SetName(u"Liberation Sans");
    memo->Font()->SetSize(10);
    Prepare();
    EXPECT_EQ(NotReadOnce(PdfText(Prepared()), Names("Row", 12)), std::vector<std::string>{}) << Layout();
  }
}

// Eight rows worth 10 to 80 from a program's dataset that stands past its last row when
// the rows end: the last row moves with the kept footer to page 2 and counts there and in
// the summary with the value it was printed with.
TEST_F(frxEngineColumns, ARowMovedWithAKeptFooterKeepsItsValueInTheTotals) {
  TfrxUserDataSet values(nullptr);
  values.SetName(u"Values");
  values.Fields()->Add(u"V");
  values.SetRangeEnd(reLast);
  values.OnCheckEOF = [&values](TObject*, bool& eof) { eof = values.RecNo() >= 8; };
  values.OnGetValue = [&values](const String&, Variant& value) {
    value = values.RecNo() < 8 ? Variant((values.RecNo() + 1) * 10) : Null();
  };
  report_->DataSets()->Add(&values);
  const String totals = u"[SUM(<Values.\"V\">,MasterData1)];[COUNT(MasterData1)]";
  auto* pageFooter = AddBand<TfrxPageFooter>(u"PageFooter1", 500, 20);
  AddMemo(pageFooter, totals);
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 100, 20);
  master->SetDataSet(&values);
  master->SetKeepFooter(true);
  AddMemo(master, u"[Values.\"V\"]");
  auto* footer = AddBand<TfrxFooter>(u"Footer1", 200, 30);
  AddMemo(footer, u"Sfarsit");
  auto* summary = AddBand<TfrxReportSummary>(u"ReportSummary1", 300, 20);
  AddMemo(summary, totals);
  Prepare();
  EXPECT_EQ(Layout(),
            "MasterData1:10 MasterData1:20 MasterData1:30 MasterData1:40 MasterData1:50 MasterData1:60 "
            "MasterData1:70 PageFooter1:280;7 |MasterData1:80 Footer1:Sfarsit ReportSummary1:360;8 "
            "PageFooter1:80;1 ");
}

// Rows kept with their header and footer move with them to the next page: the page footer
// of the page they leave does not count them, and the one where they land counts each once.
// A block kept from its header on holds its row apart in the page footer's totals until it
// lands, alone or after an earlier run of the same rows under a master.
TEST_F(frxEngineColumns, RowsKeptWithTheirHeaderAndFooterCountOnceWhereTheyLand) {
  struct Case {
    const char* what;
    bool underMaster;
    const char* layout;
  };
  for (const Case& c :
       {Case{"one row", false,
             "ReportTitle1:Titlu PageFooter1:0;0 |Header1:Cap DetailData1:10 Footer1:Sfarsit PageFooter1:10;1 "},
        Case{"after a run of three rows", true,
             "ReportTitle1:Titlu MasterData1:M1 Header1:Cap DetailData1:1 DetailData1:2 DetailData1:3 "
             "Footer1:Sfarsit MasterData1:M2 PageFooter1:6;3 |Header1:Cap DetailData1:10 Footer1:Sfarsit "
             "PageFooter1:10;1 "}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Under the master the first run has three rows worth 1 to 3, the second one row worth
    // 10; alone, the one row.
    TfrxUserDataSet masters(nullptr), values(nullptr);
    masters.SetName(u"Masters");
    masters.SetRangeEnd(reCount);
    masters.SetRangeEndCount(2);
    const bool underMaster = c.underMaster;
    const auto firstRun = [&masters, underMaster] { return underMaster && masters.RecNo() == 0; };
    values.SetName(u"Values");
    values.Fields()->Add(u"V");
    values.OnCheckEOF = [&](TObject*, bool& eof) { eof = values.RecNo() >= (firstRun() ? 3 : 1); };
    values.OnGetValue = [&](const String&, Variant& value) {
      value = firstRun() ? Variant(values.RecNo() + 1) : Variant(10);
    };
    values.SetRangeEnd(reLast);
    report_->DataSets()->Add(&masters);
    report_->DataSets()->Add(&values);
    AddMemo(AddBand<TfrxReportTitle>(u"ReportTitle1", 0, c.underMaster ? 85 : 155), u"Titlu");
    AddMemo(AddBand<TfrxPageFooter>(u"PageFooter1", 900, 20), u"[SUM(<Values.\"V\">,DetailData1)];[COUNT(DetailData1)]");
    if (c.underMaster) {
      auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 10);
      master->SetDataSet(&masters);
      AddMemo(master, u"M[Line]");
    }
    AddMemo(AddBand<TfrxHeader>(u"Header1", 100, 10), u"Cap");
    TfrxDataBand* rows = nullptr;
    if (c.underMaster)
      rows = AddBand<TfrxDetailData>(u"DetailData1", 200, 10);
    else
      rows = AddBand<TfrxMasterData>(u"DetailData1", 200, 10);
    rows->SetDataSet(&values);
    rows->SetKeepHeader(true);
    rows->SetKeepFooter(true);
    AddMemo(rows, u"[Values.\"V\"]");
    AddMemo(AddBand<TfrxFooter>(u"Footer1", 300, 10), u"Sfarsit");
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
    report_->DataSets()->Clear();
  }
}

// The rows of a subreport printed on a row that splits: one that the split leaves room for
// its box but not for its line goes on to the next part, and the rows below it go on below
// it, each in its place, instead of being drawn over by it.
TEST_F(frxEngineColumns, ASubreportsRowsOnASplitRowGoOnInTheirOrder) {
  for (const int columns : {1, 2}) {
    SCOPED_TRACE(columns);
    SetUp();
    page_->SetPaperWidth(100 * columns);
    page_->SetColumns(columns);
    AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, 40), u"Antet");
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 100, 59);
    master->SetRowCount(2);
    master->SetAllowSplit(true);
    master->SetStretched(true);
    AddMemo(master, u"Rand[Line]")->SetBounds(0, 0, 90, 20);
    AddSubreportRows(master, {.count = 9}).subreport->SetPrintOnParent(true);
    Prepare();
    EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
    const std::map<std::string, int> words = Words(PdfText(Prepared()));
    for (const std::string& note : Names("S", 9)) {
      const auto found = words.find(note);
      EXPECT_EQ(found == words.end() ? 0 : found->second, 2) << note << "\n" << Layout();
    }
  }
}

// A subreport printed on the row whose own rows have a subreport beside them: on a row in a
// later column its rows stay where the design puts them inside the row, not shifted by the
// column's place into the next column or off the paper.
TEST_F(frxEngineColumns, ASubreportOnARowKeepsItsRowsInsideTheRowInEveryColumn) {
  for (const int columns : {1, 2, 3}) {
    SCOPED_TRACE(columns);
    SetUp();
    page_->SetPaperWidth(100 * columns);
    page_->SetColumns(columns);
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 100, 20);
    master->SetRowCount(12 * columns);
    master->SetStretched(true);
    AddMemo(master, u"Rand[Line]");
    const SubreportRows notes = AddSubreportRows(master, {.count = 2, .textWidth = 40});
    notes.subreport->SetPrintOnParent(true);
    AddSubreportRows(notes.rows, {.name = u"Subreport2", .left = 45, .width = 30, .rows = u"Marks", .text = u"M[Line#]",
                                  .textWidth = 30});
    Prepare();
    EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
    // The subreport ends at 270 inside the row; a column is some 378 pixels wide.
    std::vector<std::string> astray;
    for (Integer i = 0; i < Prepared().Count(); ++i) {
      TfrxReportPage* page = Prepared().GetPage(i);
      for (Integer b = 0; b < page->Objects().Count(); ++b) {
        auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
        for (Integer o = 0; o < band->Objects().Count(); ++o) {
          auto* object = static_cast<TfrxComponent*>(band->Objects().Items(o));
          if (object->Left() < 0 || object->Left() + object->Width() > 300)
            astray.push_back(StringToUTF8(band->Name()) + "." + StringToUTF8(object->Name()) + " at " +
                             std::to_string(static_cast<double>(object->Left())));
        }
      }
    }
    EXPECT_EQ(astray, std::vector<std::string>{}) << Layout();
  }
}

// Rows with a subreport beside them in one to three page columns, its rows ending in the
// row's column, in a later column or on a later page, nested in another beside or either way
// with a subreport printed on the row, and followed by more rows and by a page printed on the
// previous one, with or without a title that has a subreport beside it:
// every band stands at its column's place (plus the subreport's own place for the rows of a
// subreport beside), keeps inside its column and overlaps nothing.
TEST_F(frxEngineColumns, RowsBesideSubreportsStayInTheirColumnsWhereverTheSubreportEnds) {
  enum class Nest { none, besideInOnRow, onRowInBeside, besideInBeside };
  struct Case {
    const char* what;
    int notes;
    Nest nest;
    bool nextPage, title;
  };
  for (const int columns : {1, 2, 3}) {
    for (const Case& c : {Case{"ending in the row's column", 1, Nest::none, false, false},
                          Case{"ending in a later column", 14, Nest::none, false, false},
                          Case{"ending on a later page", 45, Nest::none, false, false},
                          Case{"beside inside a subreport on the row", 2, Nest::besideInOnRow, false, false},
                          Case{"on the row inside a subreport beside", 3, Nest::onRowInBeside, false, false},
                          Case{"beside inside a subreport beside", 3, Nest::besideInBeside, false, false},
                          Case{"long, beside inside one beside", 14, Nest::besideInBeside, true, false},
                          Case{"long, on the row inside one beside", 14, Nest::onRowInBeside, true, false},
                          Case{"then a page printed on the previous one", 14, Nest::none, true, false},
                          Case{"then a title with a subreport beside it on the previous page", 3, Nest::none, true, true}}) {
      SCOPED_TRACE(std::to_string(columns) + " columns, " + c.what);
      SetUp();
      page_->SetPaperWidth(100 * columns);
      page_->SetColumns(columns);
      auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 20);
      // Under a title on the previous page, the first column keeps room for it.
      const int rows = c.title ? 2 : 5 * columns + 2;
      master->SetRowCount(rows);
      AddMemo(master, u"R[Line]");
      const SubreportRows notes = AddSubreportRows(master, {.left = 100, .width = 90, .count = c.notes, .textWidth = 40});
      TfrxSubreport* sub = notes.subreport;
      if (c.nest != Nest::none) {
        TfrxSubreport* mark =
            AddSubreportRows(notes.rows, {.name = u"Subreport2", .left = 45, .width = 30, .rows = u"Marks",
                                          .count = c.nest == Nest::besideInBeside ? c.notes : 1, .text = u"M[Line#]",
                                          .textWidth = 30})
                .subreport;
        // Beside inside on-the-row: the subreport on the master's row holds the notes, whose
        // rows have the marks beside them.
        if (c.nest == Nest::besideInOnRow) sub->SetPrintOnParent(true);
        else if (c.nest == Nest::onRowInBeside) mark->SetPrintOnParent(true);
      }
      if (c.nextPage) {
        auto* second = new TfrxReportPage(report_.get());
        second->SetName(u"Page2");
        second->SetPaperHeight(200.5L / PixelsPerMillimetre);
        second->SetPaperWidth(100 * columns);
        second->SetColumns(columns);
        second->SetPrintOnPreviousPage(true);
        if (c.title) {
          // A title across the columns, shown on the previous page from its last column.
          second->SetShowTitleOnPreviousPage(true);
          auto* title = new TfrxReportTitle(second);
          title->SetName(u"Title2");
          title->SetHeight(20);
          AddMemo(title, u"Partea a doua");
          AddSubreportRows(title, {.name = u"Subreport3", .left = 100, .width = 90, .rows = u"TitleNotes", .count = 2,
                                   .text = u"T[Line#]", .textWidth = 40});
        }
        auto* rowsB = new TfrxMasterData(second);
        rowsB->SetName(u"RowsB");
        rowsB->SetTop(40);
        rowsB->SetHeight(20);
        rowsB->SetRowCount(4);
        AddMemo(rowsB, u"B[Line]");
      }
      Prepare();
      EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
      // Beside inside on-the-row, the notes and marks are objects of the master's row; the
      // marks on a note's row are objects of the note's.
      std::map<std::string, Extended> place{{"MasterData1", 0}, {"RowsB", 0}, {"Title2", 0}, {"TitleNotes", 100}};
      if (c.nest != Nest::besideInOnRow) place["Notes"] = 100;
      if (c.nest == Nest::besideInBeside) place["Marks"] = 145;
      const std::vector<std::string> astray = OffTheirColumns(Prepared(), *page_, place);
      EXPECT_EQ(astray, std::vector<std::string>{}) << Layout();
      std::vector<std::string> names = Names("R", rows);
      if (c.nextPage)
        for (const std::string& b : Names("B", 4)) names.push_back(b);
      EXPECT_EQ(NotReadOnce(PdfText(Prepared()), names), std::vector<std::string>{}) << Layout();
    }
  }
}

// Kept groups in two and three columns whose rows have a subreport beside them, its rows
// ending in the row's column or going on into the next: the block moves on whole, and every
// row and note stands at its column's place.
TEST_F(frxEngineColumns, AKeptGroupWithSubreportsBesideItsRowsStaysInItsColumns) {
  for (const int columns : {2, 3}) {
    for (const int notes : {1, 4, 14}) {
      SCOPED_TRACE(std::to_string(columns) + " columns, " + std::to_string(notes) + " notes");
      SetUp();
      const auto rows = GroupedRows({3, 5, 2, 4, 3, 6});
      AddOrders(rows);
      page_->SetPaperWidth(100 * columns);
      page_->SetColumns(columns);
      AddKeptGroupHeader(*this, 40, 20);
      TfrxMasterData* master = AddNamedRows(100, 20);
      AddSubreportRows(master, {.left = 100, .width = 90, .count = notes, .textWidth = 40});
      Prepare();
      EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
      EXPECT_EQ(OffTheirColumns(Prepared(), *page_, {{"MasterData1", 0}, {"GroupHeader1", 0}, {"Notes", 100}}),
                std::vector<std::string>{})
          << Layout();
      EXPECT_EQ(NotReadOnce(PdfText(Prepared()), RowNames(rows)), std::vector<std::string>{}) << Layout();
    }
  }
}

// Rows that split under a header repeated on every page that leaves each page little room,
// with a growing text below their top: on a page where a row starts, the text, taller than
// the room and finding none of it where it stands, shows its first lines from the top of the
// page's room and goes on, rather than going out whole and cut at the room's end.
TEST_F(frxEngineColumns, AGrowingTextTallerThanTheRoomGoesOnFromItsTop) {
  for (const Extended textTop : {Extended{20}, Extended{38}}) {
    SCOPED_TRACE(static_cast<double>(textTop));
    SetUp();
    AddOrders(NamedRows("Row", 3));
    // The first row finds no room for anything below the title: it starts on page 2.
    AddMemo(AddBand<TfrxReportTitle>(u"ReportTitle1", 0, 50), u"Titlu");
    AddMemo(AddRepeatedHeader(false, 60, 150), u"Cap");
    auto* master = AddNamedRows(300, 40);
    master->SetAllowSplit(true);
    master->SetStretched(true);
    TfrxMemoView* lines = AddMemo(master, u"[frxDBDataset1.\"NAME\"]L1\r\n[frxDBDataset1.\"NAME\"]L2\r\n"
                                          u"[frxDBDataset1.\"NAME\"]L3\r\n[frxDBDataset1.\"NAME\"]L4");
    lines->SetBounds(100, textTop, 90, 20);
    lines->Font()->SetName(u"Liberation Sans");
    lines->SetStretchMode(smActualHeight);
    Prepare();
    EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
    std::vector<std::string> texts;
    for (const std::string& row : Names("Row", 3))
      for (const std::string& line : Names(row + "L", 4)) texts.push_back(line);
    const std::map<std::string, int> words = Words(PdfText(Prepared()));
    for (const std::string& text : texts) {
      const auto found = words.find(text);
      EXPECT_EQ(found == words.end() ? 0 : found->second, 1) << text << "\n" << Layout();
    }
  }
}

// A growing text that goes on a line at a time, under a header repeated on every page that
// leaves room for one line: once its last line is out it ends, and no page follows with
// nothing on it but the header and an empty box.
TEST_F(frxEngineColumns, AGrowingTextEndsWithItsLastLine) {
  AddOrders(NamedRows("Row", 1));
  AddMemo(AddRepeatedHeader(false, 60, 178), u"Cap");
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 300, 20);
  master->SetDataSet(dataSet_.get());
  master->SetAllowSplit(true);
  master->SetStretched(true);
  String text;
  for (int k = 1; k <= 12; ++k) text += u"[frxDBDataset1.\"NAME\"]L" + IntToStr(k) + u"\r\n";
  TfrxMemoView* lines = AddMemo(master, text);
  lines->SetBounds(0, 0, 90, 20);
  lines->Font()->SetName(u"Liberation Sans");
  lines->SetStretchMode(smActualHeight);
  Prepare();
  EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
  for (const auto& sheet : Sheets())
    for (const ShownBand& band : sheet)
      if (band.name == u"MasterData1") {
        EXPECT_FALSE(band.texts.empty() || Trim(band.texts.front()).empty()) << Layout();
      }
  EXPECT_EQ(NotReadOnce(PdfText(Prepared()), Names("Row1L", 12)), std::vector<std::string>{}) << Layout();
}

// Rows that split under a header repeated on every page or column that leaves each of them
// little room: every part a row goes on in holds something whole (a line of its text, a
// field, a picture), and where the header would leave less than that, it gives way. No
// field is drawn over another, no text is cut to nothing, and the rows take no more pages
// than such parts need.
TEST_F(frxEngineColumns, ARowSplitUnderATallRepeatedHeaderGoesOnInPartsThatHoldSomething) {
  struct Case {
    const char* what;
    int columns;
    Extended header;
    int fields, lines;
    Extended pictureTop, pictureHeight;
    int pages;
  };
  for (const Case& c : {Case{"fields 20 high where 18.5 is left", 1, 164, 5, 0, 0, 0, 2},
                        Case{"fields in three columns where 18.5 is left", 3, 164, 6, 0, 0, 0, 1},
                        Case{"a text where less than its line is left", 1, 172, 0, 6, 0, 0, 3},
                        Case{"a text in three columns where less than its line is left", 3, 172, 0, 6, 0, 0, 1},
                        Case{"a picture taller than what is left", 1, 152, 2, 0, 30, 39, 2}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddOrders(NamedRows("R", 2));
    page_->SetPaperWidth(100 * c.columns);
    page_->SetColumns(c.columns);
    AddMemo(AddBand<TfrxPageFooter>(u"PageFooter1", 900, 18), u"Subsol")->SetHeight(18);
    AddMemo(AddRepeatedHeader(true, 60, c.header), u"Cap");
    auto* master = AddNamedRows(300, 42);
    master->SetAllowSplit(true);
    master->SetStretched(true);
    std::vector<std::string> texts;
    for (const std::string& row : Names("R", 2)) {
      texts.push_back(row);
      for (int j = 0; j < c.fields; ++j) texts.push_back(row + "f" + std::to_string(j));
      for (int k = 1; k <= c.lines; ++k) texts.push_back(row + "L" + std::to_string(k));
    }
    for (int j = 0; j < c.fields; ++j)
      AddMemo(master, u"[frxDBDataset1.\"NAME\"]f" + IntToStr(j))->SetBounds(95, 20 * j, 90, 20);
    if (c.lines > 0) {
      String text;
      for (int k = 1; k <= c.lines; ++k) text += u"[frxDBDataset1.\"NAME\"]L" + IntToStr(k) + u"\r\n";
      TfrxMemoView* memo = AddMemo(master, text);
      memo->SetBounds(190, 0, 90, 20);
      memo->Font()->SetName(u"Liberation Sans");
      memo->SetStretchMode(smActualHeight);
    }
    if (c.pictureHeight > 0) {
      auto* picture = new TfrxPictureView(master);
      picture->SetName(u"Picture1");
      picture->SetBounds(190, c.pictureTop, 80, c.pictureHeight);
      picture->SetKeepAspectRatio(false);
      picture->Picture()->SetGraphic(SamplePng().get());
    }
    Prepare();
    EXPECT_EQ(Faults(Prepared(), 200.5L - 18, u"MasterData1"), std::vector<std::string>{}) << Layout();
    const std::map<std::string, int> words = Words(PdfText(Prepared()));
    for (const std::string& text : texts) {
      const auto found = words.find(text);
      EXPECT_EQ(found == words.end() ? 0 : found->second, 1) << text << "\n" << Layout();
    }
    EXPECT_LE(Prepared().Count(), c.pages) << Layout();
  }
}

// A row split under a tall page header, whose next part is fresh: a field below the
// ones that part shows, of which not one line fits where it stands, or an object taller
// than the part, is not raised over them to the part's top; it waits for the next part.
TEST_F(frxEngineColumns, AFieldRaisedOnAFreshPartOfASplitRowStandsOverNoOther) {
  struct Case {
    const char* what;
    TfrxShiftEngine shiftEngine;
    int columns;
    bool shape;
  };
  for (const Case& c : {Case{"a text, tree", seTree, 1, false}, Case{"a text, linear", seLinear, 1, false},
                        Case{"a text in three columns", seTree, 3, false}, Case{"a shape", seTree, 1, true}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    page_->SetPaperWidth(100 * c.columns);
    page_->SetColumns(c.columns);
    // Below the page header 35 pixels are left in every part.
    AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, 165.5L), u"Antet");
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 300, 40);
    master->SetRowCount(1);
    master->SetAllowSplit(true);
    master->SetStretched(true);
    master->SetShiftEngine(c.shiftEngine);
    // Four lines of 10 from 0: three go out on the first part, the last on the second, above
    // the line of Below1; Below2 (lines of 20) finds 5 pixels below them there.
    TTestText* top = AddText(master, u"a\nb\nc\nd");
    top->SetName(u"Top");
    top->SetStretchMode(smActualHeight);
    TTestText* below1 = AddText(master, u"e");
    below1->SetName(u"Below1");
    below1->SetTop(10);
    if (c.shape) {
      auto* shape = new TfrxShapeView(master);
      shape->SetName(u"Below2");
      shape->SetBounds(0, 20, 100, 60);
    } else {
      TTestText* below2 = AddText(master, u"f\ng\nh");
      below2->SetName(u"Below2");
      below2->SetTop(20);
      below2->SetHeight(20);
      below2->LineHeight = 20;
      below2->SetStretchMode(smActualHeight);
    }
    Prepare();
    EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
  }
}

// A page header's child grown by its text takes that much of every page. A row the room
// below it cannot hold stands on the first page, rather than leaving it with the headers
// only; where the grown header and the page footer leave no room at all, each row still
// shows whole rather than cut to nothing.
TEST_F(frxEngineColumns, APageHeaderChildGrownByItsTextTakesItsShownHeightOfEveryPage) {
  struct Case {
    const char* what;
    int childLines, rowHeight;
    bool split;
    int footer;
  };
  for (const Case& c : {Case{"room for less than a row", 9, 90, false, 20}, Case{"the same, rows split", 9, 90, true, 20},
                        Case{"no room at all", 15, 40, false, 40}, Case{"no room at all, rows split", 15, 40, true, 40}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddOrders(NamedRows("R", 4));
    AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, 20), u"Antet");
    auto* child = AddBand<TfrxChild>(u"PageHeaderChild", 850, 10);
    child->SetStretched(true);
    String text;
    for (int k = 1; k <= c.childLines; ++k) text += u"h\n";
    AddText(child, text)->SetStretchMode(smActualHeight);
    static_cast<TfrxBand*>(page_->FindBand(TfrxPageHeader::StaticClass()))->SetChild(child);
    AddMemo(AddBand<TfrxPageFooter>(u"PageFooter1", 900, c.footer), u"Subsol", 200);
    auto* master = AddNamedRows(300, c.rowHeight);
    master->SetAllowSplit(c.split);
    Prepare();
    const Extended room = 200.5L - 20 - 10 * c.childLines - c.footer;
    if (room > 0) {
      EXPECT_EQ(Faults(Prepared(), 200.5L - c.footer, u"MasterData1"), std::vector<std::string>{}) << Layout();
    }
    std::vector<std::string> wrong;
    const auto sheets = Sheets();
    for (std::size_t p = 0; p < sheets.size(); ++p)
      for (const ShownBand& band : sheets[p])
        if (band.name == u"MasterData1" && !band.texts.empty() && band.height < 12)
          wrong.push_back("page " + std::to_string(p + 1) + ": a row of " + std::to_string(static_cast<double>(band.height)));
    for (std::size_t p = 0; p < sheets.size(); ++p)
      if (std::none_of(sheets[p].begin(), sheets[p].end(), [](const ShownBand& band) { return band.name == u"MasterData1"; }))
        wrong.push_back("page " + std::to_string(p + 1) + " without a row");
    EXPECT_EQ(wrong, std::vector<std::string>{}) << Layout();
    EXPECT_EQ(NotReadOnce(PdfText(Prepared()), Names("R", 4)), std::vector<std::string>{}) << Layout();
  }
}

// A page printed on the previous page's sheet laid out in other columns goes on below all
// that sheet holds and in its own columns: in the sheet's last column, or in its own next
// column from the sheet's top, it would stand over the sheet's rows or off its columns.
TEST_F(frxEngineColumns, APagePrintedOnASheetOfOtherColumnsGoesOnBelowAllItHolds) {
  struct Case {
    int firstColumns, rows, secondColumns;
  };
  for (const Case& c : {Case{2, 14, 3}, Case{3, 25, 2}}) {
    SCOPED_TRACE(std::to_string(c.firstColumns) + " then " + std::to_string(c.secondColumns) + " columns");
    SetUp();
    AddOrders(NamedRows("a", c.rows));
    page_->SetPaperWidth(200);
    page_->SetColumns(c.firstColumns);
    AddNamedRows(0, 20)->SetName(u"RowsA");
    auto* second = new TfrxReportPage(report_.get());
    second->SetName(u"Page2");
    second->SetPaperHeight(200.5L / PixelsPerMillimetre);
    second->SetPaperWidth(200);
    second->SetColumns(c.secondColumns);
    second->SetPrintOnPreviousPage(true);
    auto* rowsB = new TfrxMasterData(second);
    rowsB->SetName(u"RowsB");
    rowsB->SetHeight(20);
    rowsB->SetRowCount(12);
    AddMemo(rowsB, u"b[Line]");
    // As wide as a third of the paper: side by side in either layout, apart.
    for (TfrxBand* band : {static_cast<TfrxBand*>(page_->FindBand(TfrxMasterData::StaticClass())), static_cast<TfrxBand*>(rowsB)})
      static_cast<TfrxComponent*>(band->Objects().Items(0))->SetWidth(240);
    Prepare();
    EXPECT_EQ(Faults(Prepared(), 200.5L, u"RowsB"), std::vector<std::string>{}) << Layout();
    EXPECT_EQ(OffTheirColumns(Prepared(), *second, {{"RowsB", 0}}), std::vector<std::string>{}) << Layout();
    std::vector<std::string> names = Names("a", c.rows);
    for (const std::string& b : Names("b", 12)) names.push_back(b);
    EXPECT_EQ(NotReadOnce(PdfText(Prepared()), names), std::vector<std::string>{}) << Layout();
  }
}

// A summary that the last column cannot hold opens the next sheet in its first column, not
// in the last one, and a page printed on that sheet goes on below it there.
TEST_F(frxEngineColumns, ASummaryThatBreaksThePageStartsTheNextSheetInTheFirstColumn) {
  AddOrders(NamedRows("Row", 30));
  page_->SetPaperWidth(300);
  page_->SetColumns(3);
  // Ten rows of 20 fill each of the three columns but half a pixel.
  AddNamedRows(100, 20);
  AddMemo(AddBand<TfrxReportSummary>(u"ReportSummary1", 700, 20), u"Total");
  auto* second = new TfrxReportPage(report_.get());
  second->SetName(u"Page2");
  second->SetPaperHeight(200.5L / PixelsPerMillimetre);
  second->SetPaperWidth(300);
  second->SetColumns(3);
  second->SetPrintOnPreviousPage(true);
  auto* rowsB = new TfrxMasterData(second);
  rowsB->SetName(u"RowsB");
  rowsB->SetHeight(20);
  rowsB->SetRowCount(2);
  AddMemo(rowsB, u"b[Line]");
  Prepare();
  ASSERT_EQ(Prepared().Count(), 2) << Layout();
  std::vector<std::string> placed;
  TfrxReportPage* sheet = Prepared().GetPage(1);
  for (Integer b = 0; b < sheet->Objects().Count(); ++b) {
    auto* band = static_cast<TfrxComponent*>(sheet->Objects().Items(b));
    placed.push_back(StringToUTF8(band->Name()) + " " + std::to_string(std::lround(static_cast<double>(band->Left()))) +
                     "," + std::to_string(std::lround(static_cast<double>(band->Top()))));
  }
  EXPECT_EQ(placed, (std::vector<std::string>{"ReportSummary1 0,0", "RowsB 0,20", "RowsB 0,40"})) << Layout();
}

// Two subreports beside a row that both run past the column's foot: the column breaks once,
// the second goes on in the columns the first opened, and each column has one footer,
// below what both left in it, and its repeated header once, on the paper.
TEST_F(frxEngineColumns, TwoSubreportsBesideARowBreakEachColumnOnce) {
  struct Case {
    int columns, notesA, notesB;
  };
  for (const Case& c : {Case{2, 20, 20}, Case{3, 20, 20}, Case{2, 9, 30}, Case{3, 30, 9}}) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, " + std::to_string(c.notesA) + " and " +
                 std::to_string(c.notesB) + " notes");
    SetUp();
    AddOrders(NamedRows("R", 3));
    page_->SetPaperWidth(100 * c.columns);
    page_->SetColumns(c.columns);
    AddMemo(AddRepeatedHeader(false, 50, 20), u"Cap");
    AddMemo(AddBand<TfrxColumnFooter>(u"ColumnFooter1", 800, 20), u"Col");
    auto* master = AddNamedRows(300, 20);
    std::vector<std::string> texts = Names("R", 3);
    for (const auto& [rows, left, count] : {std::tuple{u"NotesA", 100, c.notesA}, std::tuple{u"NotesB", 200, c.notesB}}) {
      const String mark = String(rows).substr(5);
      SubreportRows added = AddSubreportRows(master, {.name = u"Sub" + mark, .left = Extended(left), .width = 90,
                                                       .rows = rows, .count = count, .height = 12,
                                                       .text = u"[frxDBDataset1.\"NAME\"]" + mark + u"[Line#]"});
      static_cast<TfrxMemoView*>(added.rows->Objects().Items(0))->Font()->SetSize(8);
      for (const std::string& row : Names("R", 3))
        for (int k = 1; k <= count; ++k) texts.push_back(row + StringToUTF8(mark) + std::to_string(k));
    }
    Prepare();
    EXPECT_EQ(Faults(Prepared(), 200.5L, u"MasterData1"), std::vector<std::string>{}) << Layout();
    EXPECT_EQ(OffTheirColumns(Prepared(), *page_,
                              {{"MasterData1", 0}, {"Header1", 0}, {"ColumnFooter1", 0}, {"NotesA", 100}, {"NotesB", 200}}),
              std::vector<std::string>{})
        << Layout();
    std::vector<std::string> twice;
    for (Integer i = 0; i < Prepared().Count(); ++i) {
      std::map<long, int> footers;
      TfrxReportPage* sheet = Prepared().GetPage(i);
      for (Integer b = 0; b < sheet->Objects().Count(); ++b) {
        auto* band = static_cast<TfrxComponent*>(sheet->Objects().Items(b));
        if (band->Name() == u"ColumnFooter1" && ++footers[std::lround(static_cast<double>(band->Left()))] == 2)
          twice.push_back("page " + std::to_string(i + 1) + ": a second footer at " +
                          std::to_string(static_cast<double>(band->Left())));
      }
    }
    EXPECT_EQ(twice, std::vector<std::string>{}) << Layout();
    const std::map<std::string, int> words = Words(PdfText(Prepared()));
    std::vector<std::string> notOnce;
    for (const std::string& text : texts)
      if (const auto found = words.find(text); found == words.end() || found->second != 1) notOnce.push_back(text);
    EXPECT_EQ(notOnce, std::vector<std::string>{}) << Layout();
  }
}

// One random report from a seed, run and checked: 1 to 3 page columns, a page header with
// or without a child and a page footer, column footers, a group header repeated on every
// page or column and sometimes taller than the body, kept together or not, rows that
// split or not, start new pages or not and hold one-line fields, a growing text, a picture
// or a subreport beside them or on them, and totals in the page footer and the summary.
// What it finds wrong, one line each, with the report's description first.
std::vector<std::string> SweepRun(EngineReportTest& t, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const auto chance = [&](int in) { return between(1, in) == 1; };
  t.SetUp();
  std::ostringstream design;
  const int rowCount = between(1, 10), groupSize = between(1, 6);
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= rowCount; ++i)
    rows.push_back({Variant(UTF8ToString("R" + std::to_string(i))), Variant(i),
                    Variant(UTF8ToString("g" + std::to_string((i - 1) / groupSize)))});
  t.AddOrders(rows);
  const int columns = between(1, 3);
  const Extended body = between(150, 300) + 0.5L;
  t.page_->SetPaperHeight(body / PixelsPerMillimetre);
  t.page_->SetPaperWidth(100 * columns);
  t.page_->SetColumns(columns);
  design << "seed " << seed << ": body " << static_cast<double>(body) << ", " << columns << " columns";
  const int pageHeader = chance(3) ? 0 : between(10, 60);
  const int pageHeaderChild = pageHeader > 0 && chance(3) ? between(5, 20) : 0;
  const int pageFooter = chance(2) ? 0 : between(10, 30);
  const int columnFooter = columns > 1 && chance(2) ? between(10, 20) : 0;
  if (pageHeader > 0) {
    auto* header = t.AddBand<TfrxPageHeader>(u"PageHeader1", 0, pageHeader);
    t.AddMemo(header, u"Antet")->SetHeight(std::min(pageHeader, 20));
    if (pageHeaderChild > 0) {
      auto* child = t.AddBand<TfrxChild>(u"PageHeaderChild", 850, pageHeaderChild);
      t.AddMemo(child, u"Sub")->SetBounds(0, 0, 370 * columns, pageHeaderChild);
      header->SetChild(child);
    }
  }
  if (pageFooter > 0)
    t.AddMemo(t.AddBand<TfrxPageFooter>(u"PageFooter1", 900, pageFooter),
              u"P=[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)]")
        ->SetHeight(std::min(pageFooter, 20));
  if (columnFooter > 0) t.AddMemo(t.AddBand<TfrxColumnFooter>(u"ColumnFooter1", 800, columnFooter), u"Col")->SetHeight(10);
  design << ", page header " << pageHeader << "+" << pageHeaderChild << ", page footer " << pageFooter
         << ", column footer " << columnFooter;
  const int groupHeader = chance(3) ? 0 : between(15, 220);
  if (groupHeader > 0) {
    auto* group = t.AddBand<TfrxGroupHeader>(u"GroupHeader1", 100, groupHeader);
    group->SetCondition(u"frxDBDataset1.\"DISH\"");
    group->SetReprintOnNewPage(chance(2));
    group->SetKeepTogether(chance(2));
    group->SetStartNewPage(chance(6));
    t.AddMemo(group, u"[frxDBDataset1.\"DISH\"]")->SetHeight(std::min(groupHeader, 20));
    design << ", group of " << groupSize << " under a " << groupHeader << " header"
           << (group->ReprintOnNewPage() ? " repeated" : "") << (group->KeepTogether() ? " kept" : "")
           << (group->StartNewPage() ? " on new pages" : "");
  }
  const int rowHeight = between(20, 60);
  auto* master = t.AddBand<TfrxMasterData>(u"MasterData1", 300, rowHeight);
  master->SetDataSet(t.dataSet_.get());
  master->SetAllowSplit(chance(2));
  master->SetStartNewPage(chance(8));
  master->SetStretched(true);
  master->SetKeepTogether(chance(4));
  design << ", " << rowCount << " rows of " << rowHeight << (master->AllowSplit() ? " split" : "")
         << (master->StartNewPage() ? " on new pages" : "") << (master->KeepTogether() ? " kept" : "");
  TfrxMemoView* name = t.AddMemo(master, u"[frxDBDataset1.\"NAME\"]");
  name->SetName(u"Name");
  const int fields = between(0, 8);
  for (int j = 0; j < fields; ++j) {
    TfrxMemoView* field = t.AddMemo(master, u"[frxDBDataset1.\"NAME\"]f" + IntToStr(j));
    field->SetName(u"Field" + IntToStr(j));
    field->SetBounds(95, 20 * j, 90, 20);
  }
  const int lines = chance(2) ? 0 : between(1, 25);
  if (lines > 0) {
    String text;
    for (int k = 1; k <= lines; ++k) text += u"[frxDBDataset1.\"NAME\"]L" + IntToStr(k) + u"\r\n";
    TfrxMemoView* memo = t.AddMemo(master, text);
    memo->SetName(u"Lines");
    memo->SetBounds(275, between(0, 40), 90, 20);
    memo->Font()->SetName(u"Liberation Sans");
    memo->SetStretchMode(smActualHeight);
  }
  const int subreport = chance(2) ? 0 : between(1, 2);  // beside, on the row
  const int subRows = between(1, 12);
  int pictureTop = -1, pictureHeight = 0;
  if (subreport > 0) {
    t.AddSubreportRows(master, {.count = subRows}).subreport->SetPrintOnParent(subreport == 2);
  } else if (chance(2)) {
    pictureTop = between(0, 200);
    pictureHeight = between(20, 260);
    auto* picture = new TfrxPictureView(master);
    picture->SetName(u"Picture1");
    picture->SetBounds(190, pictureTop, 80, pictureHeight);
    picture->SetKeepAspectRatio(false);
    picture->Picture()->SetGraphic(SamplePng().get());
  }
  design << ", " << fields << " fields, " << lines << " lines"
         << (subreport == 1 ? ", subreport beside" : subreport == 2 ? ", subreport on the row" : "") << " of "
         << subRows << ", picture " << pictureTop << "+" << pictureHeight;
  const bool childRow = chance(3);
  if (childRow) {
    auto* child = t.AddBand<TfrxChild>(u"RowChild", 400, between(5, 30));
    // A framed box without text: a text lower than its line would reach into the next
    // row's text and run into it in the PDF's text.
    TfrxMemoView* box = t.AddMemo(child, String());
    box->SetHeight(5);
    box->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    master->SetChild(child);
    design << ", a child of " << static_cast<double>(child->Height());
  }
  t.AddMemo(t.AddBand<TfrxReportSummary>(u"ReportSummary1", 700, 20), u"T=[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)]");

  std::vector<std::string> faults;
  if (!t.report_->PrepareReport()) return {design.str(), "the run failed: " + StringToUTF8(t.report_->Errors().Text())};
  TfrxPreviewPages& prepared = t.Prepared();
  faults = Faults(prepared, body - pageFooter, u"MasterData1");
  // Every part of a row holds something whole: a text of the row shows at least a line (a
  // 10-point line is some 13 pixels high), never a sliver of one. The subreport's rows on it
  // are lower than their lines by design.
  for (Integer i = 0; i < prepared.Count(); ++i) {
    TfrxReportPage* page = prepared.GetPage(i);
    for (Integer b = 0; b < page->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
      if (band->Name() != u"MasterData1") continue;
      for (Integer o = 0; o < band->Objects().Count(); ++o) {
        auto* memo = dynamic_cast<TfrxCustomMemoView*>(static_cast<TObject*>(band->Objects().Items(o)));
        if (memo != nullptr && memo->Name() != u"NotesMemo1" && !Trim(memo->Text()).empty() && memo->Height() < 12)
          faults.push_back("page " + std::to_string(i + 1) + ": " + StringToUTF8(memo->Name()) + " cut to " +
                           std::to_string(static_cast<double>(memo->Height())));
      }
    }
  }
  // Each part holds at least one whole thing of the row (its name, a field, a line of the
  // growing text, a row of the subreport on it), and the columns of a page share them.
  const int units = 1 + fields + lines + (subreport > 0 ? subRows : 0);
  if (prepared.Count() > rowCount * ((units + 2 + columns - 1) / columns) + 3)
    faults.push_back(std::to_string(prepared.Count()) + " pages");
  const auto sheets = t.Sheets();
  long all = 0;
  for (int i = 1; i <= rowCount; ++i) all += i;
  // A row split over pages counts where its last part stands, which its texts do not tell:
  // page totals are summed only when no row was split.
  std::size_t parts = 0;
  for (const auto& sheet : sheets)
    parts += static_cast<std::size_t>(std::count_if(sheet.begin(), sheet.end(), [](const ShownBand& band) {
      return band.name == u"MasterData1";
    }));
  // The groups whose header has shown: a group header showing one of them again is a
  // repeat, one opening a new group is content of its own. Alone on a page it is what the
  // engine gives a group whose first row (not splittable, or kept with the header but held
  // by no page) goes on to the next page.
  std::vector<String> groupsShown;
  for (std::size_t p = 0; p < sheets.size(); ++p) {
    bool data = false;
    long pageTotal = -1, rowsOnPage = 0;
    for (const ShownBand& band : sheets[p]) {
      const bool opensGroup =
          band.name == u"GroupHeader1" && !band.texts.empty() &&
          std::find(groupsShown.begin(), groupsShown.end(), band.texts.front()) == groupsShown.end();
      if (opensGroup) groupsShown.push_back(band.texts.front());
      // Anything but the page's frame and the repeated headers.
      data = data || opensGroup ||
             (band.name != u"PageHeader1" && band.name != u"PageHeaderChild" && band.name != u"PageFooter1" &&
              band.name != u"ColumnFooter1" && band.name != u"GroupHeader1");
      if (band.name == u"PageFooter1") pageTotal = NumberAfter(band.texts, "P=");
      if (band.name == u"ReportSummary1" && NumberAfter(band.texts, "T=") != all)
        faults.push_back("the summary reads " + std::to_string(NumberAfter(band.texts, "T=")) + ", not " +
                         std::to_string(all));
      if (band.name != u"MasterData1") continue;
      const long row = NumberAfter(band.texts, "R");
      if (row > 0) rowsOnPage += row;
    }
    if (p > 0 && !data) faults.push_back("page " + std::to_string(p + 1) + " holds no row");
    if (pageTotal >= 0 && parts == static_cast<std::size_t>(rowCount) && pageTotal != rowsOnPage)
      faults.push_back("page " + std::to_string(p + 1) + " totals " + std::to_string(pageTotal) + ", its rows " +
                       std::to_string(rowsOnPage));
  }
  const std::map<std::string, int> words = Words(PdfText(prepared));
  for (int i = 1; i <= rowCount; ++i) {
    const std::string row = "R" + std::to_string(i);
    std::vector<std::string> texts{row};
    for (int j = 0; j < fields; ++j) texts.push_back(row + "f" + std::to_string(j));
    for (int k = 1; k <= lines; ++k) texts.push_back(row + "L" + std::to_string(k));
    for (const std::string& text : texts) {
      const auto found = words.find(text);
      const int seen = found == words.end() ? 0 : found->second;
      if (seen != 1) faults.push_back(text + " read " + std::to_string(seen) + " times");
    }
  }
  if (!faults.empty()) faults.insert(faults.begin(), design.str() + "\n" + t.Layout());
  return faults;
}

// The sweep over random reports, with fixed seeds. Seeds past the usual run that found
// faults once run every time.
TEST_F(frxEngineColumns, ASweepOfRandomReportsKeepsEveryRowWholeOnThePaper) {
  const std::vector<std::uint32_t> seeds =
      SweepSeeds(6401, 100, {6509u, 6539u, 6594u, 6615u, 6630u, 6670u, 6719u, 6740u, 6749u, 6768u, 6772u, 6797u,
                             6805u, 6833u, 6859u, 6899u, 6910u, 6951u, 6956u, 7037u, 7182u, 7199u, 6661u, 6925u,
                             6986u, 7002u, 7163u, 7171u, 10844u});
  for (const std::uint32_t seed : seeds)
    EXPECT_EQ(SweepRun(*this, seed), std::vector<std::string>{}) << "seed " << seed;
}

// One random report of the shapes the sweep above never makes, run and checked the same
// way: 1 to 4 page columns, a page header whose child grows or stretches with its text,
// one to three subreports beside one row that run past the column's foot, stacked fields
// that grow, shrink or wrap under either shift engine, rows that start new pages or keep
// their child, a tall repeated header, summaries at a column's end, and a page printed on
// the previous one's sheet in as many columns or in others.
std::vector<std::string> WideSweepRun(EngineReportTest& t, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const auto chance = [&](int in) { return between(1, in) == 1; };
  t.SetUp();
  std::ostringstream design;
  const int rowCount = between(1, 9), groupSize = between(1, 4);
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= rowCount; ++i)
    rows.push_back({Variant(UTF8ToString("R" + std::to_string(i))), Variant(i),
                    Variant(UTF8ToString("g" + std::to_string((i - 1) / groupSize)))});
  t.AddOrders(rows);
  const int columns = between(1, 4);
  const Extended body = between(180, 320) + 0.5L;
  t.page_->SetPaperHeight(body / PixelsPerMillimetre);
  t.page_->SetPaperWidth(100 * columns);
  t.page_->SetColumns(columns);
  design << "seed " << seed << ": body " << static_cast<double>(body) << ", " << columns << " columns";
  const int pageFooter = chance(2) ? 0 : between(10, 30);
  const int columnFooter = columns > 1 && chance(2) ? between(10, 20) : 0;
  // The page header's child grows by its lines (or stretches to its band's height) but
  // leaves the rows some room.
  const int pageHeader = chance(4) ? 0 : between(10, 30);
  const int childLines = pageHeader > 0 && !chance(3) ? between(1, 6) : 0;
  const bool childStretched = childLines > 0 && chance(2);
  if (pageHeader > 0) {
    auto* header = t.AddBand<TfrxPageHeader>(u"PageHeader1", 0, pageHeader);
    t.AddMemo(header, u"Antet")->SetHeight(std::min(pageHeader, 20));
    if (childLines > 0) {
      auto* child = t.AddBand<TfrxChild>(u"PageHeaderChild", 850, 10);
      child->SetStretched(true);
      String text;
      for (int k = 1; k <= childLines; ++k) text += u"Sub" + IntToStr(k) + u"\r\n";
      TfrxMemoView* memo = t.AddMemo(child, text);
      memo->SetBounds(0, 0, 90, 10);
      memo->SetStretchMode(smActualHeight);
      if (childStretched) {
        TfrxMemoView* side = t.AddMemo(child, String(), 100);
        side->SetBounds(100, 0, 40, 10);
        side->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight});
        side->SetStretchMode(smMaxHeight);
      }
      header->SetChild(child);
    }
  }
  if (pageFooter > 0)
    t.AddMemo(t.AddBand<TfrxPageFooter>(u"PageFooter1", 900, pageFooter), u"P", 200)->SetHeight(std::min(pageFooter, 20));
  if (columnFooter > 0) t.AddMemo(t.AddBand<TfrxColumnFooter>(u"ColumnFooter1", 800, columnFooter), u"Col")->SetHeight(10);
  design << ", page header " << pageHeader << "+" << childLines << " lines" << (childStretched ? " stretched" : "")
         << ", page footer " << pageFooter << ", column footer " << columnFooter;
  const int header = chance(3) ? between(10, 140) : 0;
  if (header > 0) {
    t.AddMemo(t.AddRepeatedHeader(false, 50, header), u"Cap")->SetHeight(std::min(header, 20));
    design << ", repeated header " << header;
  }
  const int groupHeader = chance(2) ? 0 : between(15, 60);
  if (groupHeader > 0) {
    auto* group = t.AddBand<TfrxGroupHeader>(u"GroupHeader1", 100, groupHeader);
    group->SetCondition(u"frxDBDataset1.\"DISH\"");
    group->SetReprintOnNewPage(chance(2));
    group->SetKeepTogether(chance(2));
    t.AddMemo(group, u"[frxDBDataset1.\"DISH\"]")->SetHeight(std::min(groupHeader, 20));
    design << ", groups of " << groupSize << " under a " << groupHeader << " header"
           << (group->ReprintOnNewPage() ? " repeated" : "") << (group->KeepTogether() ? " kept" : "");
  }
  auto* master = t.AddBand<TfrxMasterData>(u"MasterData1", 300, 20);
  master->SetDataSet(t.dataSet_.get());
  master->SetAllowSplit(chance(2));
  master->SetStartNewPage(chance(8));
  master->SetStretched(true);
  master->SetKeepChild(chance(3));
  master->SetShiftEngine(chance(2) ? seTree : seLinear);
  t.AddMemo(master, u"[frxDBDataset1.\"NAME\"]")->SetName(u"Name");
  design << ", " << rowCount << " rows" << (master->AllowSplit() ? " split" : "")
         << (master->StartNewPage() ? " on new pages" : "") << (master->KeepChild() ? " keeping their child" : "")
         << (master->ShiftEngine() == seTree ? ", tree" : ", linear");
  // Fields stacked below the name: each grows by its lines, shrinks to its line, wraps its
  // words or stays; each shifts always or when overlapped.
  std::vector<std::string> rowTexts;  // after the row's name
  const int stacked = between(0, 4);
  Extended top = 20;
  for (int j = 1; j <= stacked; ++j) {
    const int kind = between(0, 3);  // fixed, growing, shrinking, wrapped
    String text;
    const std::string mark = "s" + std::to_string(j);
    if (kind == 1) {
      const int lines = between(2, 8);
      for (int k = 1; k <= lines; ++k) {
        text += u"[frxDBDataset1.\"NAME\"]" + UTF8ToString(mark + "l" + std::to_string(k)) + u"\r\n";
        rowTexts.push_back(mark + "l" + std::to_string(k));
      }
    } else if (kind == 3) {
      for (int k = 1; k <= 6; ++k) {
        text += u"[frxDBDataset1.\"NAME\"]" + UTF8ToString(mark + "w" + std::to_string(k)) + u" ";
        rowTexts.push_back(mark + "w" + std::to_string(k));
      }
    } else {
      text = u"[frxDBDataset1.\"NAME\"]" + UTF8ToString(mark);
      rowTexts.push_back(mark);
    }
    const Extended height = kind == 2 ? 40 : 20;
    TfrxMemoView* field = t.AddMemo(master, text);
    field->SetName(u"Below" + IntToStr(j));
    field->SetBounds(0, top, kind == 3 ? 60 : 90, height);
    field->Font()->SetName(u"Liberation Sans");
    field->SetShiftMode(chance(2) ? smAlways : smWhenOverlapped);
    if (kind == 1 || kind == 3) field->SetStretchMode(smActualHeight);
    if (kind == 2) field->SetCanShrink(true);
    design << ", " << (kind == 0 ? "fixed" : kind == 1 ? "growing" : kind == 2 ? "shrinking" : "wrapped") << " field at "
           << static_cast<double>(top) << (field->ShiftMode() == smAlways ? "" : " when overlapped");
    top += height + between(0, 6);
  }
  master->SetHeight(top);
  const int lines = chance(2) ? 0 : between(1, 12);
  if (lines > 0) {
    String text;
    for (int k = 1; k <= lines; ++k) {
      text += u"[frxDBDataset1.\"NAME\"]L" + IntToStr(k) + u"\r\n";
      rowTexts.push_back("L" + std::to_string(k));
    }
    TfrxMemoView* memo = t.AddMemo(master, text, 95);
    memo->SetName(u"Lines");
    memo->SetBounds(95, between(0, 30), 90, 20);
    memo->Font()->SetName(u"Liberation Sans");
    memo->SetStretchMode(smActualHeight);
    design << ", " << lines << " lines";
  }
  // Subreports beside the row, each in its own strip of the column.
  const int subreports = chance(3) ? 0 : between(1, 3);
  std::vector<int> notes;
  for (int s = 0; s < subreports; ++s) {
    notes.push_back(between(1, 24));
    const std::string mark(1, static_cast<char>('a' + s));
    EngineReportTest::SubreportRows added = t.AddSubreportRows(
        master, {.name = u"Sub" + UTF8ToString(mark), .left = Extended(190 + 62 * s), .width = 60,
                 .rows = u"Notes" + UTF8ToString(mark), .count = notes.back(), .height = 12,
                 .text = u"[frxDBDataset1.\"NAME\"]" + UTF8ToString(mark) + u"[Line#]", .textWidth = 58});
    static_cast<TfrxMemoView*>(added.rows->Objects().Items(0))->Font()->SetSize(7);
    design << ", " << notes.back() << " notes beside";
  }
  const int child = chance(3) ? between(10, 40) : 0;
  if (child > 0) {
    auto* band = t.AddBand<TfrxChild>(u"RowChild", 400, child);
    t.AddMemo(band, u"K[frxDBDataset1.\"NAME\"]")->SetHeight(std::min(child, 20));
    master->SetChild(band);
    design << ", a child of " << child;
  }
  // Often a summary about as tall as what the last column has left.
  const int summary = between(15, 60);
  t.AddMemo(t.AddBand<TfrxReportSummary>(u"ReportSummary1", 700, summary), u"T=[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)]")
      ->SetHeight(std::min(summary, 20));
  design << ", summary " << summary;
  const int moreRows = chance(2) ? 0 : between(1, 12);
  if (moreRows > 0) {
    const int moreColumns = chance(2) ? columns : between(1, 4);
    auto* second = new TfrxReportPage(t.report_.get());
    second->SetName(u"Page2");
    second->SetPaperHeight(body / PixelsPerMillimetre);
    second->SetPaperWidth(100 * columns);
    second->SetColumns(moreColumns);
    second->SetPrintOnPreviousPage(true);
    auto* more = new TfrxMasterData(second);
    more->SetName(u"More");
    more->SetHeight(between(15, 40));
    more->SetRowCount(moreRows);
    t.AddMemo(more, u"Q[Line]")->SetBounds(0, 0, 60, more->Height());
    design << ", then " << moreRows << " rows of " << static_cast<double>(more->Height()) << " in " << moreColumns
           << " columns on the same sheet";
  }

  if (!t.report_->PrepareReport()) return {design.str(), "the run failed: " + StringToUTF8(t.report_->Errors().Text())};
  TfrxPreviewPages& prepared = t.Prepared();
  std::vector<std::string> faults = Faults(prepared, body - pageFooter, u"MasterData1", body);
  const Extended paperWidth = 100 * columns * PixelsPerMillimetre;
  const auto sheets = t.Sheets();
  long all = 0;
  for (int i = 1; i <= rowCount; ++i) all += i;
  std::vector<String> groupsShown;
  for (Integer i = 0; i < prepared.Count(); ++i) {
    TfrxReportPage* page = prepared.GetPage(i);
    std::map<long, int> columnFooters;
    for (Integer b = 0; b < page->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
      for (Integer o = 0; o < band->Objects().Count(); ++o) {
        auto* object = static_cast<TfrxComponent*>(band->Objects().Items(o));
        if (band->Left() + object->Left() + object->Width() > paperWidth + 0.001L)
          faults.push_back("page " + std::to_string(i + 1) + ": " + StringToUTF8(band->Name()) + " beyond the paper's edge");
      }
      if (band->Name() == u"ColumnFooter1" && ++columnFooters[std::lround(static_cast<double>(band->Left()))] == 2)
        faults.push_back("page " + std::to_string(i + 1) + ": a second column footer");
    }
  }
  for (std::size_t p = 0; p < sheets.size(); ++p) {
    bool data = false;
    for (const ShownBand& band : sheets[p]) {
      const bool opensGroup =
          band.name == u"GroupHeader1" && !band.texts.empty() &&
          std::find(groupsShown.begin(), groupsShown.end(), band.texts.front()) == groupsShown.end();
      if (opensGroup) groupsShown.push_back(band.texts.front());
      data = data || opensGroup ||
             (band.name != u"PageHeader1" && band.name != u"PageHeaderChild" && band.name != u"PageFooter1" &&
              band.name != u"ColumnFooter1" && band.name != u"GroupHeader1" && band.name != u"Header1");
      if (band.name == u"ReportSummary1" && NumberAfter(band.texts, "T=") != all)
        faults.push_back("the summary reads " + std::to_string(NumberAfter(band.texts, "T=")));
    }
    if (p > 0 && !data) faults.push_back("page " + std::to_string(p + 1) + " holds only the frame and repeated headers");
  }
  const std::map<std::string, int> words = Words(PdfText(prepared));
  std::vector<std::string> texts;
  for (int i = 1; i <= rowCount; ++i) {
    const std::string row = "R" + std::to_string(i);
    texts.push_back(row);
    for (const std::string& text : rowTexts) texts.push_back(row + text);
    for (int s = 0; s < subreports; ++s)
      for (int k = 1; k <= notes[static_cast<std::size_t>(s)]; ++k)
        texts.push_back(row + std::string(1, static_cast<char>('a' + s)) + std::to_string(k));
    if (child > 0) texts.push_back("K" + row);
  }
  for (int i = 1; i <= moreRows; ++i) texts.push_back("Q" + std::to_string(i));
  for (const std::string& text : texts) {
    const auto found = words.find(text);
    const int seen = found == words.end() ? 0 : found->second;
    if (seen != 1) faults.push_back(text + " read " + std::to_string(seen) + " times");
  }
  if (!faults.empty()) faults.insert(faults.begin(), design.str() + "\n" + t.Layout());
  return faults;
}

// The wider sweep from seed 70001; VELMORA_SWEEP_RUNS and VELMORA_SWEEP_FIRST say how many
// and from where for longer runs by hand.
TEST_F(frxEngineColumns, AWiderSweepOfRandomReportsKeepsEveryRowWholeOnThePaper) {
  for (const std::uint32_t seed : SweepSeeds(70001, 140, {}))
    EXPECT_EQ(WideSweepRun(*this, seed), std::vector<std::string>{}) << "seed " << seed;
}

}  // namespace
}  // namespace velmora::report::test
