// Random reports around the rows' frame: data headers and footers kept with their rows,
// group headers and footers, column footers, a child under each row, subreports beside it,
// and a second report page printed on the first one's last page. Each is prepared, read
// back and written as a PDF, and checked for what a reader of it would see wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"
#include "tests/report/engine/EngineFixture.h"
#include "tests/report/engine/PdfReading.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using frxEngineFrame = EngineReportTest;

struct Placed {
  std::string name;
  Extended left = 0, top = 0, right = 0, bottom = 0;
};

// One random report; what it finds wrong, one line each, the report's description first.
std::vector<std::string> FrameRun(EngineReportTest& t, std::uint32_t seed) {
  std::mt19937 random(seed);
  const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const auto chance = [&](int in) { return between(1, in) == 1; };
  t.SetUp();
  std::ostringstream design;
  const int rowCount = between(1, 12), groupSize = between(1, 5);
  std::vector<std::vector<Variant>> rows;
  for (int i = 1; i <= rowCount; ++i)
    rows.push_back({Variant(UTF8ToString("R" + std::to_string(i))), Variant(i),
                    Variant(UTF8ToString("g" + std::to_string((i - 1) / groupSize)))});
  t.AddOrders(rows);
  const int columns = between(1, 3);
  const Extended body = between(150, 320) + 0.5L;
  const auto framePage = [&](TfrxReportPage* page) {
    page->SetPaperHeight(body / PixelsPerMillimetre);
    page->SetPaperWidth(100 * columns);
    page->SetColumns(columns);
  };
  framePage(t.page_);
  design << "seed " << seed << ": body " << static_cast<double>(body) << ", " << columns << " columns";
  const int pageHeader = chance(3) ? 0 : between(10, 50);
  const int pageHeaderChild = pageHeader > 0 && chance(3) ? between(5, 20) : 0;
  const int pageFooter = chance(3) ? 0 : between(10, 30);
  const int columnFooter = columns > 1 && !chance(3) ? between(10, 25) : 0;
  const String sum = u"[SUM(<frxDBDataset1.\"SLOT\">,MasterData1)]";
  if (pageHeader > 0) {
    auto* header = t.AddBand<TfrxPageHeader>(u"PageHeader1", 0, pageHeader);
    t.AddMemo(header, u"Antet")->SetHeight(std::min(pageHeader, 20));
    if (pageHeaderChild > 0) {
      auto* child = t.AddBand<TfrxChild>(u"PageHeaderChild", 850, pageHeaderChild);
      t.AddMemo(child, u"Sub")->SetHeight(std::min(pageHeaderChild, 20));
      header->SetChild(child);
    }
  }
  if (pageFooter > 0)
    t.AddMemo(t.AddBand<TfrxPageFooter>(u"PageFooter1", 900, pageFooter), u"P=" + sum)->SetHeight(std::min(pageFooter, 20));
  if (columnFooter > 0)
    t.AddMemo(t.AddBand<TfrxColumnFooter>(u"ColumnFooter1", 800, columnFooter), u"C=" + sum)
        ->SetHeight(std::min(columnFooter, 20));
  design << ", page header " << pageHeader << "+" << pageHeaderChild << ", page footer " << pageFooter
         << ", column footer " << columnFooter;

  const int header = chance(3) ? 0 : between(10, 120);
  if (header > 0) {
    auto* band = t.AddBand<TfrxHeader>(u"Header1", 50, header);
    band->SetReprintOnNewPage(chance(2));
    t.AddMemo(band, u"Cap")->SetHeight(std::min(header, 20));
    design << ", header " << header << (band->ReprintOnNewPage() ? " repeated" : "");
  }
  const int groupHeader = chance(2) ? 0 : between(15, 120);
  if (groupHeader > 0) {
    auto* group = t.AddBand<TfrxGroupHeader>(u"GroupHeader1", 100, groupHeader);
    group->SetCondition(u"frxDBDataset1.\"DISH\"");
    group->SetReprintOnNewPage(chance(2));
    group->SetKeepTogether(chance(2));
    t.AddMemo(group, u"[frxDBDataset1.\"DISH\"]")->SetHeight(std::min(groupHeader, 20));
    design << ", groups of " << groupSize << " under a " << groupHeader << " header"
           << (group->ReprintOnNewPage() ? " repeated" : "") << (group->KeepTogether() ? " kept" : "");
  }
  const int rowHeight = between(20, 60);
  auto* master = t.AddBand<TfrxMasterData>(u"MasterData1", 300, rowHeight);
  master->SetDataSet(t.dataSet_.get());
  master->SetAllowSplit(chance(2));
  master->SetStretched(true);
  master->SetKeepTogether(chance(3));
  master->SetKeepHeader(chance(2));
  master->SetKeepFooter(chance(2));
  t.AddMemo(master, u"[frxDBDataset1.\"NAME\"]")->SetName(u"Name");
  design << ", " << rowCount << " rows of " << rowHeight << (master->AllowSplit() ? " split" : "")
         << (master->KeepTogether() ? " kept" : "") << (master->KeepHeader() ? " with header" : "")
         << (master->KeepFooter() ? " with footer" : "");
  const int lines = chance(2) ? 0 : between(1, 12);
  if (lines > 0) {
    String text;
    for (int k = 1; k <= lines; ++k) text += u"[frxDBDataset1.\"NAME\"]L" + IntToStr(k) + u"\r\n";
    TfrxMemoView* memo = t.AddMemo(master, text);
    memo->SetName(u"Lines");
    memo->SetBounds(95, between(0, 30), 90, 20);
    memo->Font()->SetName(u"Liberation Sans");
    memo->SetStretchMode(smActualHeight);
    design << ", " << lines << " lines";
  }
  const int subRows = chance(2) ? 0 : between(1, 8);
  if (subRows > 0) {
    auto* subPage = new TfrxReportPage(t.report_.get());
    subPage->SetName(u"SubPage");
    auto* notes = new TfrxMasterData(subPage);
    notes->SetName(u"Notes");
    notes->SetHeight(12);
    notes->SetRowCount(subRows);
    // 8 pt, so the line stands inside its 12-pixel box: a taller font's baseline falls
    // below the box, and at a column's foot below the paper, where text readers drop it.
    TfrxMemoView* note = t.AddMemo(notes, u"[frxDBDataset1.\"NAME\"]S[Line#]");
    note->SetBounds(0, 0, 80, 12);
    note->Font()->SetSize(8);
    auto* sub = new TfrxSubreport(master);
    sub->SetName(u"Subreport1");
    sub->SetBounds(190, 0, 90, 10);
    sub->SetPage(subPage);
    design << ", subreport of " << subRows;
  }
  const int child = chance(3) ? between(20, 40) : 0;
  if (child > 0) {
    auto* band = t.AddBand<TfrxChild>(u"RowChild", 400, child);
    t.AddMemo(band, u"K[frxDBDataset1.\"NAME\"]");
    master->SetChild(band);
    design << ", a child of " << child;
  }
  const int groupFooter = groupHeader > 0 && !chance(3) ? between(10, 40) : 0;
  if (groupFooter > 0) {
    t.AddMemo(t.AddBand<TfrxGroupFooter>(u"GroupFooter1", 500, groupFooter), u"G=" + sum)
        ->SetHeight(std::min(groupFooter, 20));
    design << ", group footer " << groupFooter;
  }
  const int footer = chance(3) ? 0 : between(10, 80);
  if (footer > 0) {
    t.AddMemo(t.AddBand<TfrxFooter>(u"Footer1", 600, footer), u"F=" + sum)->SetHeight(std::min(footer, 20));
    design << ", footer " << footer;
  }
  t.AddMemo(t.AddBand<TfrxReportSummary>(u"ReportSummary1", 700, 20), u"T=" + sum);
  // A second report page that goes on below the first one's last row.
  const int moreRows = chance(2) ? 0 : between(1, 10);
  if (moreRows > 0) {
    auto* second = new TfrxReportPage(t.report_.get());
    second->SetName(u"Page2");
    framePage(second);
    second->SetPrintOnPreviousPage(true);
    auto* more = new TfrxMasterData(second);
    more->SetName(u"More");
    more->SetTop(40);
    more->SetHeight(between(15, 40));
    more->SetRowCount(moreRows);
    t.AddMemo(more, u"Q[Line]")->SetHeight(more->Height());
    design << ", then " << moreRows << " rows of " << static_cast<double>(more->Height()) << " on the same page";
  }

  if (!t.report_->PrepareReport()) return {design.str(), "the run failed: " + StringToUTF8(t.report_->Errors().Text())};
  TfrxPreviewPages& prepared = t.Prepared();
  std::vector<std::string> faults;
  // On the paper, above the page footer, nothing over anything else.
  for (Integer i = 0; i < prepared.Count(); ++i) {
    TfrxReportPage* page = prepared.GetPage(i);
    const std::string where = "page " + std::to_string(i + 1) + ": ";
    Extended limit = body;
    for (Integer b = 0; b < page->Objects().Count(); ++b)
      if (auto* band = asClass<TfrxPageFooter>(static_cast<TObject*>(page->Objects().Items(b))))
        limit = std::min(limit, band->Top());
    std::vector<Placed> placed;
    for (Integer b = 0; b < page->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
      const bool bottomBand = asClass<TfrxPageFooter>(band) != nullptr;
      const std::string name = StringToUTF8(band->Name());
      if (band->Top() < -0.0001L) faults.push_back(where + name + " above the paper");
      if (!bottomBand && band->Top() + band->Height() > limit + 0.0001L)
        faults.push_back(where + name + " to " + std::to_string(static_cast<double>(band->Top() + band->Height())));
      for (Integer o = 0; o < band->Objects().Count(); ++o) {
        auto* object = static_cast<TfrxComponent*>(band->Objects().Items(o));
        const Placed box{name + "." + StringToUTF8(object->Name()), band->Left() + object->Left(),
                         band->Top() + object->Top(), band->Left() + object->Left() + object->Width(),
                         band->Top() + object->Top() + object->Height()};
        if (!bottomBand && box.bottom > limit + 0.0001L)
          faults.push_back(where + box.name + " to " + std::to_string(static_cast<double>(box.bottom)));
        for (const Placed& other : placed)
          if (std::min(box.right, other.right) - std::max(box.left, other.left) > 0.0001L &&
              std::min(box.bottom, other.bottom) - std::max(box.top, other.top) > 0.0001L)
            faults.push_back(where + box.name + " over " + other.name);
        placed.push_back(box);
      }
    }
  }
  if (prepared.Count() > (3 + lines + subRows) * (rowCount + moreRows) + 10)
    faults.push_back(std::to_string(prepared.Count()) + " pages");

  // Totals: the summary and the data footer over every row, each group footer over its
  // group, page and column footers over the rows they close (when no row was split, as a
  // split row counts where its last part stands, which its texts do not tell).
  const auto sheets = t.Sheets();
  long all = 0;
  for (int i = 1; i <= rowCount; ++i) all += i;
  std::size_t parts = 0;
  for (const auto& sheet : sheets)
    for (const ShownBand& band : sheet) parts += band.name == u"MasterData1" ? 1 : 0;
  const bool whole = parts == static_cast<std::size_t>(rowCount);
  std::vector<long> groupTotals;
  for (int i = 1; i <= rowCount; ++i) {
    const std::size_t group = static_cast<std::size_t>((i - 1) / groupSize);
    if (groupTotals.size() <= group) groupTotals.push_back(0);
    groupTotals[group] += i;
  }
  std::size_t groupFooters = 0;
  std::vector<String> groupsShown;
  for (std::size_t p = 0; p < sheets.size(); ++p) {
    const std::string where = "page " + std::to_string(p + 1) + ": ";
    long pageRows = 0;
    bool data = false;
    for (const ShownBand& band : sheets[p]) {
      // A group header opening its group is content of its own; repeated, it is not.
      const bool opensGroup =
          band.name == u"GroupHeader1" && !band.texts.empty() &&
          std::find(groupsShown.begin(), groupsShown.end(), band.texts.front()) == groupsShown.end();
      if (opensGroup) groupsShown.push_back(band.texts.front());
      data = data || opensGroup ||
             (band.name != u"PageHeader1" && band.name != u"PageHeaderChild" && band.name != u"PageFooter1" &&
              band.name != u"ColumnFooter1" && band.name != u"GroupHeader1" && band.name != u"Header1");
      if (band.name == u"MasterData1") {
        const long row = NumberAfter(band.texts, "R");
        if (row > 0) pageRows += row;
      }
      if (band.name == u"ReportSummary1" && NumberAfter(band.texts, "T=") != all)
        faults.push_back(where + "the summary reads " + std::to_string(NumberAfter(band.texts, "T=")));
      if (band.name == u"Footer1" && NumberAfter(band.texts, "F=") != all)
        faults.push_back(where + "the footer reads " + std::to_string(NumberAfter(band.texts, "F=")));
      if (band.name == u"GroupFooter1") {
        const long read = NumberAfter(band.texts, "G=");
        if (groupFooters >= groupTotals.size() || read != groupTotals[groupFooters])
          faults.push_back(where + "group footer " + std::to_string(groupFooters + 1) + " reads " + std::to_string(read));
        ++groupFooters;
      }
      if (band.name == u"PageFooter1" && whole && NumberAfter(band.texts, "P=") != pageRows)
        faults.push_back(where + "the page footer reads " + std::to_string(NumberAfter(band.texts, "P=")) +
                         ", its rows " + std::to_string(pageRows));
    }
    if (p > 0 && !data) faults.push_back(where + "no row");
  }
  if (groupFooter > 0 && groupFooters != groupTotals.size())
    faults.push_back(std::to_string(groupFooters) + " group footers for " + std::to_string(groupTotals.size()) +
                     " groups");
  // Column footers: each closes the rows above it in its own column.
  if (columnFooter > 0 && whole) {
    for (Integer i = 0; i < prepared.Count(); ++i) {
      TfrxReportPage* page = prepared.GetPage(i);
      std::map<long, long> rowsAt;
      for (Integer b = 0; b < page->Objects().Count(); ++b) {
        auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
        const long column = std::lround(static_cast<double>(band->Left()));
        if (band->Name() == u"MasterData1") {
          for (Integer o = 0; o < band->Objects().Count(); ++o)
            if (auto* memo = asClass<TfrxCustomMemoView>(static_cast<TObject*>(band->Objects().Items(o)));
                memo != nullptr && memo->Name() == u"Name")
              rowsAt[column] += std::max<long>(0, NumberAfter({memo->Text()}, "R"));
        }
        if (band->Name() == u"ColumnFooter1") {
          long read = -1;
          for (Integer o = 0; o < band->Objects().Count(); ++o)
            if (auto* memo = asClass<TfrxCustomMemoView>(static_cast<TObject*>(band->Objects().Items(o))))
              read = NumberAfter({memo->Text()}, "C=");
          if (read != rowsAt[column])
            faults.push_back("page " + std::to_string(i + 1) + ": the column footer at " + std::to_string(column) +
                             " reads " + std::to_string(read) + ", its rows " + std::to_string(rowsAt[column]));
        }
      }
    }
  }

  // Every row's texts, its child's, its subreport rows' and the second page's rows, once.
  const std::map<std::string, int> words = Words(PdfText(prepared));
  std::vector<std::string> texts;
  for (int i = 1; i <= rowCount; ++i) {
    const std::string row = "R" + std::to_string(i);
    texts.push_back(row);
    for (int k = 1; k <= lines; ++k) texts.push_back(row + "L" + std::to_string(k));
    for (int k = 1; k <= subRows; ++k) texts.push_back(row + "S" + std::to_string(k));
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

// Two columns of 100 mm; rows R1 (group a), R2 and R3 (group b) of 40 pixels under a kept
// 30-pixel group header, each with notesPerRow notes of 12 beside it, 190 pixels in.
void PrepareKeptGroupsWithNotes(EngineReportTest& t, int notesPerRow) {
  t.AddOrders({{Variant(u"R1"), Variant(1), Variant(u"a")},
               {Variant(u"R2"), Variant(2), Variant(u"b")},
               {Variant(u"R3"), Variant(3), Variant(u"b")}});
  t.page_->SetPaperWidth(200);
  t.page_->SetColumns(2);
  auto* group = t.AddBand<TfrxGroupHeader>(u"GroupHeader1", 0, 30);
  group->SetCondition(u"frxDBDataset1.\"DISH\"");
  group->SetKeepTogether(true);
  t.AddMemo(group, u"[frxDBDataset1.\"DISH\"]")->SetHeight(30);
  auto* master = t.AddNamedRows(100, 40);
  t.AddSubreportRows(master, {.width = 90, .count = notesPerRow, .height = 12,
                              .text = u"[frxDBDataset1.\"NAME\"]S[Line#]", .textWidth = 80});
  t.Prepare();
}

// A group kept together whose row's subreport beside it runs out of the column: the group
// moves to the next column whole, at that column's place, its subreport rows beside its
// rows there, all on the paper.
TEST_F(frxEngineFrame, AKeptGroupMovedOnByASubreportBesideItsRowStaysInItsColumn) {
  // Eight notes of 12 beside the second row: started at 120, they run past the column's
  // 200.5 pixels, and the second group (from 90 on) goes to the next column.
  PrepareKeptGroupsWithNotes(*this, 8);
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

// A kept group moved to the next column by a row that does not fit, its last row with
// notes beside it that reach below the row: the next row goes on below those notes, and
// its own notes stand below them, not over them.
TEST_F(frxEngineFrame, ARowAfterAKeptGroupMovedToTheNextColumnGoesOnBelowItsNotes) {
  // Five notes of 12 beside each row: the second group's header at 90, R2 at 120 with notes
  // to 180, and R3 (to 220) leaves the 200.5-pixel column; the group goes to the next
  // column, where R2's notes end 20 pixels below R2.
  PrepareKeptGroupsWithNotes(*this, 5);
  std::vector<std::string> wrong;
  for (Integer i = 0; i < Prepared().Count(); ++i) {
    TfrxReportPage* sheet = Prepared().GetPage(i);
    for (Integer a = 0; a < sheet->Objects().Count(); ++a)
      for (Integer b = a + 1; b < sheet->Objects().Count(); ++b) {
        auto* one = static_cast<TfrxComponent*>(sheet->Objects().Items(a));
        auto* other = static_cast<TfrxComponent*>(sheet->Objects().Items(b));
        if (std::fabs(static_cast<double>(one->Left() - other->Left())) < 0.001 &&
            std::min(one->Top() + one->Height(), other->Top() + other->Height()) - std::max(one->Top(), other->Top()) >
                0.0001L)
          wrong.push_back(StringToUTF8(one->Name()) + " at " + std::to_string(static_cast<double>(one->Top())) +
                          " over " + StringToUTF8(other->Name()) + " at " +
                          std::to_string(static_cast<double>(other->Top())));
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
  AddSubreportRows(master, {.width = 90, .count = 2, .height = 12, .textWidth = 80});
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

// Rows that keep their header with them, and a group header between the two that with
// the header is taller than a page's room: the block cannot move whole, so it does not
// move at all, and no page goes out with headers only.
TEST_F(frxEngineFrame, AHeaderKeptWithItsRowsThatCannotMoveWithTheGroupHeaderStaysPut) {
  AddOrders({{Variant(u"R1"), Variant(1), Variant(u"a")},
             {Variant(u"R2"), Variant(2), Variant(u"a")},
             {Variant(u"R3"), Variant(3), Variant(u"b")}});
  // Below a page header of 10 pixels and its 10-pixel child 180.5 pixels are left: the
  // 75-pixel header and the 111-pixel group header need 186.
  auto* pageHeader = AddBand<TfrxPageHeader>(u"PageHeader1", 0, 10);
  AddMemo(pageHeader, u"Antet")->SetHeight(10);
  auto* pageHeaderChild = AddBand<TfrxChild>(u"PageHeaderChild", 850, 10);
  AddMemo(pageHeaderChild, u"Sub")->SetHeight(10);
  pageHeader->SetChild(pageHeaderChild);
  auto* header = AddBand<TfrxHeader>(u"Header1", 50, 75);
  header->SetReprintOnNewPage(true);
  AddMemo(header, u"Cap");
  auto* group = AddBand<TfrxGroupHeader>(u"GroupHeader1", 100, 111);
  group->SetCondition(u"frxDBDataset1.\"DISH\"");
  group->SetReprintOnNewPage(true);
  AddMemo(group, u"[frxDBDataset1.\"DISH\"]");
  auto* rows = AddNamedRows(300, 28);
  rows->SetKeepHeader(true);
  rows->SetKeepFooter(true);
  Prepare();
  std::vector<std::string> wrong;
  const auto sheets = Sheets();
  for (std::size_t p = 1; p < sheets.size(); ++p)
    if (std::none_of(sheets[p].begin(), sheets[p].end(),
                     [](const ShownBand& band) { return band.name == u"MasterData1"; }))
      wrong.push_back("page " + std::to_string(p + 1) + " without a row");
  EXPECT_EQ(wrong, std::vector<std::string>{}) << Layout();
  EXPECT_LE(sheets.size(), 3u) << Layout();
}

// A last row kept with its footer that moves on under a repeated header: the block is the
// row and the footer, so the header gives way where both would not fit below it, and
// nothing goes below the paper or over the page footer.
TEST_F(frxEngineFrame, ARowMovedWithItsKeptFooterFitsBelowTheRepeatedHeaders) {
  struct Case {
    const char* what;
    int columns;
    int pageFooter;
  };
  for (const Case& c : {Case{"one column", 1, 0}, Case{"two columns", 2, 0}, Case{"above a page footer", 1, 20}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddOrders({{Variant(u"R1"), Variant(1), Variant(u"a")}, {Variant(u"R2"), Variant(2), Variant(u"a")}});
    page_->SetPaperWidth(100 * c.columns);
    page_->SetColumns(c.columns);
    Extended limit = 200.5L;
    if (c.pageFooter > 0) {
      AddMemo(AddBand<TfrxPageFooter>(u"PageFooter1", 900, c.pageFooter), u"Foot")->SetHeight(c.pageFooter);
      limit -= c.pageFooter;
    }
    // The header leaves room for both 20-pixel rows, not for the 60-pixel footer after
    // them; the second row moves on with the footer, and the header leaves room for the
    // footer alone, not for the row and the footer.
    auto* header = AddBand<TfrxHeader>(u"Header1", 50, limit - 70);
    header->SetReprintOnNewPage(true);
    AddMemo(header, u"Cap");
    auto* rows = AddNamedRows(300, 20);
    rows->SetKeepFooter(true);
    AddMemo(AddBand<TfrxFooter>(u"Footer1", 600, 60), u"Total");
    Prepare();
    std::vector<std::string> wrong;
    const auto sheets = Sheets();
    for (std::size_t p = 0; p < sheets.size(); ++p)
      for (const ShownBand& band : sheets[p])
        if (band.name != u"PageFooter1" && band.top + band.height > limit + 0.0001L)
          wrong.push_back("page " + std::to_string(p + 1) + ": " + StringToUTF8(band.name) + " to " +
                          std::to_string(static_cast<double>(band.top + band.height)));
    EXPECT_EQ(wrong, std::vector<std::string>{}) << Layout();
    EXPECT_NE(Layout().find("MasterData1:R2 Footer1:Total"), std::string::npos) << Layout();
  }
}

// A group kept with its rows, opened below a group footer for which the repeated header gave
// way, and its row splitting at once: the group header moves on with the row's first part,
// and the repeated header gives way again where it would leave that block and the row's
// next part no room, rather than push the block below the paper or the footers.
TEST_F(frxEngineFrame, AKeptGroupMovedOnByItsSplittingRowFitsBelowTheRepeatedHeader) {
  struct Case {
    const char* what;
    int columns;
    int columnFooter;
    int pageFooter;
  };
  for (const Case& c : {Case{"one column", 1, 0, 0}, Case{"two columns", 2, 0, 0},
                        Case{"two columns above column and page footers", 2, 5, 5}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddOrders({{Variant(u"R1"), Variant(1), Variant(u"a")},
               {Variant(u"R2"), Variant(2), Variant(u"b")},
               {Variant(u"R3"), Variant(3), Variant(u"c")}});
    page_->SetPaperWidth(100 * c.columns);
    page_->SetColumns(c.columns);
    const Extended limit = 200.5L - c.pageFooter - c.columnFooter;
    if (c.pageFooter > 0)
      AddMemo(AddBand<TfrxPageFooter>(u"PageFooter1", 900, c.pageFooter), u"Foot")->SetHeight(c.pageFooter);
    if (c.columnFooter > 0)
      AddMemo(AddBand<TfrxColumnFooter>(u"ColumnFooter1", 800, c.columnFooter), u"Col")->SetHeight(c.columnFooter);
    // The 80-pixel group footer makes the 130-pixel header give way; the 90-pixel group
    // header fits below the footer, but not below the header.
    auto* header = AddBand<TfrxHeader>(u"Header1", 50, 130);
    header->SetReprintOnNewPage(true);
    AddMemo(header, u"Cap");
    auto* group = AddBand<TfrxGroupHeader>(u"GroupHeader1", 100, 90);
    group->SetCondition(u"frxDBDataset1.\"DISH\"");
    group->SetKeepTogether(true);
    AddMemo(group, u"[frxDBDataset1.\"DISH\"]");
    // Rows of eight lines, taller than any page's room: each splits.
    auto* rows = AddNamedRows(300, 20);
    rows->SetAllowSplit(true);
    rows->SetStretched(true);
    String text;
    for (int k = 1; k <= 8; ++k) text += u"[frxDBDataset1.\"NAME\"]L" + IntToStr(k) + u"\r\n";
    TfrxMemoView* lines = AddMemo(rows, text, 95);
    lines->SetName(u"Lines");
    lines->Font()->SetName(u"Liberation Sans");
    lines->SetStretchMode(smActualHeight);
    AddMemo(AddBand<TfrxGroupFooter>(u"GroupFooter1", 500, 80), u"End");
    Prepare();
    std::vector<std::string> wrong;
    const auto sheets = Sheets();
    for (std::size_t p = 0; p < sheets.size(); ++p)
      for (const ShownBand& band : sheets[p])
        if (band.name != u"PageFooter1" && band.name != u"ColumnFooter1" && band.top + band.height > limit + 0.0001L)
          wrong.push_back("page " + std::to_string(p + 1) + ": " + StringToUTF8(band.name) + " to " +
                          std::to_string(static_cast<double>(band.top + band.height)));
    EXPECT_EQ(wrong, std::vector<std::string>{}) << Layout();
    const std::string layout = Layout();
    for (const char* line : {"R1L1", "R2L1", "R2L8", "R3L1", "R3L8"})
      EXPECT_NE(layout.find(line), std::string::npos) << line << " missing from " << layout;
  }
}

// Fixed seeds. Seeds past the usual run that found faults once run every time.
TEST_F(frxEngineFrame, RandomReportsAroundTheRowsKeepEveryRowAndTotal) {
  const std::vector<std::uint32_t> seeds = SweepSeeds(9301, 60, {9492u, 9572u, 9938u, 10843u, 11270u, 16268u, 18900u});
  for (const std::uint32_t seed : seeds)
    EXPECT_EQ(FrameRun(*this, seed), std::vector<std::string>{}) << "seed " << seed;
}

}  // namespace
}  // namespace velmora::report::test
