#pragma once
// The engine tests' reports: a small page over an order dataset in memory, run into the
// real prepared pages, with text objects (PreparedEngineTest) or with a stretchable text
// object whose lines are fixed-height (EngineReportTest).

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dac/core/MemDS.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxUnicodeUtils.h"
#include "report/core/frxDBSet.h"
#include "report/core/frxDataSet.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxEngine.h"
#include "report/engine/frxPreviewPages.h"
#include "tests/dac/core/RecordStoreFixture.h"

namespace velmora::report::test {

using namespace rtl;

// Each line is LineHeight pixels (10 unless set); "[expression]" is replaced by its value when printed.
class TTestText : public TfrxStretcheable {
  VELMORA_CLASS(TTestText, TfrxStretcheable)

 public:
  explicit TTestText(TComponent* owner) : TfrxStretcheable(owner) {}
  TfrxWideStrings* SerializedText() override { return &memo_; }
  void SetText(const String& text) { memo_.SetText(text); }
  String Text() const { return memo_.Text(); }
  bool AllowExpressions() const { return true; }
  void SetAllowExpressions(bool) {}
  String ExpressionDelimiters() const { return u"[,]"; }
  void SetExpressionDelimiters(const String&) {}
  static void DefinePublished(TPublishedTable& table) {
    VELMORA_PROPERTY(table, TTestText, AllowExpressions);
    VELMORA_PROPERTY(table, TTestText, ExpressionDelimiters);
  }
  void BeforePrint() override {
    TfrxStretcheable::BeforePrint();
    saved_ = memo_.Text();
    shown_ = 0;
  }
  void GetData() override {
    String text = memo_.Text();
    ExpandBracketExpressions(text);
    memo_.SetText(text);
  }
  void AfterPrint() override {
    TfrxStretcheable::AfterPrint();
    memo_.SetText(saved_);
  }
  Extended CalcHeight() override { return LineHeight * (std::max<Integer>(1, memo_.Count()) - shown_); }
  void InitPart() override { shown_ = 0; }
  // The lines that fit the part stay; the rest waits for the next part.
  Extended DrawPart() override {
    const Integer total = memo_.Count();
    Integer fit = static_cast<Integer>(Height() / LineHeight);
    fit = std::min(fit, total - shown_);
    shown_ += fit;
    return Height() - fit * LineHeight;
  }
  Integer shown_ = 0;
  Extended LineHeight = 10;

 private:
  TfrxWideStrings memo_;
  String saved_;
};

// A band of a prepared page as the tests read it back: its place and the texts of its text
// objects.
struct ShownBand {
  String name;
  Extended top = 0;
  Extended height = 0;
  std::vector<String> texts;
};

// The seeds of a random sweep: `usual` of them from `first` up, then those that once found a
// fault. VELMORA_SWEEP_RUNS sets how many and VELMORA_SWEEP_FIRST where they start, for a
// longer run by hand.
inline std::vector<std::uint32_t> SweepSeeds(std::uint32_t first, int usual, std::initializer_list<std::uint32_t> found) {
  const char* runs = std::getenv("VELMORA_SWEEP_RUNS");
  const char* start = std::getenv("VELMORA_SWEEP_FIRST");
  const int count = runs != nullptr ? std::atoi(runs) : usual;
  if (start != nullptr) first = static_cast<std::uint32_t>(std::strtoul(start, nullptr, 10));
  std::vector<std::uint32_t> seeds;
  for (int i = 0; i < count; ++i) seeds.push_back(first + static_cast<std::uint32_t>(i));
  for (const std::uint32_t seed : found)
    if (std::find(seeds.begin(), seeds.end(), seed) == seeds.end()) seeds.push_back(seed);
  return seeds;
}

inline void InstallEngineForTests() {
  StartReportCore();
  RegisterClasses({&TTestText::StaticClass()});
  RegisterEngine();
  StartReportEngine();
  SetPreviewPagesFactory([](TfrxReport* report) { return std::make_unique<TfrxPreviewPages>(report); });
}

// Orders of one day: person, slot and dish, in the order the report groups them.
inline std::vector<std::vector<Variant>> orderRows() {
  return {{Variant(u"Ana Popescu"), Variant(1), Variant(u"Ciorbă")},
          {Variant(u"Ana Popescu"), Variant(1), Variant(u"Sarmale")},
          {Variant(u"Ana Popescu"), Variant(2), Variant(u"Plăcintă")},
          {Variant(u"Ion Țăranu"), Variant(1), Variant(u"Ciorbă")},
          {Variant(u"Ștefan Ilie"), Variant(2), Variant(u"Mămăligă")}};
}

// A report with one 200-pixel page over an order dataset in memory.
class EngineReportTest : public ::testing::Test {
 public:
  void SetUp() override {
    InstallEngineForTests();
    MakeReport();
  }
  // The report the fixture builds on: the real one unless a test watches it.
  virtual std::unique_ptr<TfrxReport> NewReport() { return std::make_unique<TfrxReport>(nullptr); }
  void MakeReport() {
    report_ = NewReport();
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    report_->EngineOptions()->SetDestroyForms(false);
    page_ = new TfrxReportPage(report_.get());
    page_->SetName(u"Page1");
    page_->SetPaperHeight(200.5L / PixelsPerMillimetre);
  }
  // A dataset named frxDBDataset1 over the rows (NAME, SLOT, DISH).
  TfrxDBDataset* AddOrders(std::vector<std::vector<Variant>> rows) {
    auto store = std::make_unique<dac::testing::TFetchedStore>(std::vector<dac::testing::FieldSpec>{
        {u"NAME", dac::dtWStr, 40}, {u"SLOT", dac::dtInt32}, {u"DISH", dac::dtWStr, 40}});
    store->rows = std::move(rows);
    memData_ = std::make_unique<dac::TMemDataSet>(nullptr);
    memData_->SetData(std::move(store));
    memData_->Open();
    dataSet_ = std::make_unique<TfrxDBDataset>(nullptr);
    dataSet_->SetName(u"frxDBDataset1");
    dataSet_->SetDataSet(memData_.get());
    report_->DataSets()->Add(dataSet_.get());
    return dataSet_.get();
  }
  template <class Band>
  Band* AddBand(const String& name, Extended top, Extended height) {
    auto* band = new Band(page_);
    band->SetName(name);
    band->SetTop(top);
    band->SetHeight(height);
    return band;
  }
  TTestText* AddText(TfrxBand* band, const String& text) {
    auto* view = new TTestText(band);
    view->SetName(band->Name() + u"Text");
    view->SetWidth(100);
    view->SetHeight(10);
    view->SetText(text);
    return view;
  }
  // The fixture's text object: the fixed-line one here, a text object over real pages.
  virtual TfrxComponent* AddCell(TfrxBand* band, const String& text) { return AddText(band, text); }
  TfrxMasterData* AddMaster(Extended top = 40) {
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", top, 20);
    master->SetDataSet(dataSet_.get());
    AddCell(master, u"[frxDBDataset1.\"DISH\"]");
    return master;
  }
  // A header named Header1 printed again on each new page: a group header on SLOT when
  // group, else a data header.
  TfrxBand* AddRepeatedHeader(bool group, Extended top, Extended height) {
    if (group) {
      auto* header = AddBand<TfrxGroupHeader>(u"Header1", top, height);
      header->SetCondition(u"frxDBDataset1.\"SLOT\"");
      header->SetReprintOnNewPage(true);
      return header;
    }
    auto* header = AddBand<TfrxHeader>(u"Header1", top, height);
    header->SetReprintOnNewPage(true);
    return header;
  }
  TfrxPreviewPages& Prepared() { return *static_cast<TfrxPreviewPages*>(report_->PreviewPages()); }
  // Every prepared page's bands, rebuilt from the prepared pages.
  std::vector<std::vector<ShownBand>> Sheets() {
    std::vector<std::vector<ShownBand>> sheets;
    for (Integer i = 0; i < Prepared().Count(); ++i) {
      TfrxReportPage* page = Prepared().GetPage(i);
      auto& sheet = sheets.emplace_back();
      for (Integer b = 0; b < page->Objects().Count(); ++b) {
        auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
        ShownBand shown{band->Name(), band->Top(), band->Height(), {}};
        for (Integer o = 0; o < band->Objects().Count(); ++o) {
          auto* object = static_cast<TObject*>(band->Objects().Items(o));
          if (auto* text = dynamic_cast<TTestText*>(object)) shown.texts.push_back(Trim(text->Text()));
          if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(object)) {
            String line = memo->Text();
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, u"\r\n") == 0) line.resize(line.size() - 2);
            shown.texts.push_back(line);
          }
        }
        sheet.push_back(std::move(shown));
      }
    }
    return sheets;
  }
  // Every prepared page as "band:text" lines in page order (blank texts left out), pages
  // separated by "|".
  std::string Layout() {
    std::string text;
    for (const auto& sheet : Sheets()) {
      if (!text.empty()) text += "|";
      for (const ShownBand& band : sheet) {
        text += StringToUTF8(band.name);
        for (const String& t : band.texts)
          if (!t.empty()) text += ":" + StringToUTF8(t);
        text += " ";
      }
    }
    return text;
  }
  void Prepare() { ASSERT_TRUE(report_->PrepareReport()) << StringToUTF8(report_->Errors().Text()); }

  std::unique_ptr<TfrxReport> report_;
  TfrxReportPage* page_ = nullptr;
  std::unique_ptr<dac::TMemDataSet> memData_;
  std::unique_ptr<TfrxDBDataset> dataSet_;
  // A text object of one 20-pixel line across the band.
  TfrxMemoView* AddMemo(TfrxBand* band, const String& text, Extended left = 0) {
    auto* memo = new TfrxMemoView(band);
    memo->SetName(band->Name() + u"Memo" + IntToStr(band->Objects().Count()));
    memo->SetBounds(left, 0, 90, 20);
    memo->SetText(text);
    return memo;
  }
  // MasterData1 over the orders, one text object showing each row's NAME.
  TfrxMasterData* AddNamedRows(Extended top, Extended height) {
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", top, height);
    master->SetDataSet(dataSet_.get());
    AddMemo(master, u"[frxDBDataset1.\"NAME\"]");
    return master;
  }
  // Rows a subreport shows: `count` rows of a band `rows`, each one text as high as the row,
  // on a page of their own; the subreport stands in its parent at `left`, `width` wide.
  struct SubreportRowsDesign {
    String name = u"Subreport1";
    Extended left = 190, width = 80;
    String rows = u"Notes";
    Integer count = 1;
    Extended height = 10;
    String text = u"S[Line#]";
    Extended textWidth = 70;
  };
  struct SubreportRows {
    TfrxMasterData* rows;
    TfrxSubreport* subreport;
  };
  SubreportRows AddSubreportRows(TfrxBand* parent, const SubreportRowsDesign& design) {
    auto* page = new TfrxReportPage(report_.get());
    page->SetName(design.rows + u"Page");
    auto* rows = new TfrxMasterData(page);
    rows->SetName(design.rows);
    rows->SetHeight(design.height);
    rows->SetRowCount(design.count);
    AddMemo(rows, design.text)->SetBounds(0, 0, design.textWidth, design.height);
    auto* subreport = new TfrxSubreport(parent);
    subreport->SetName(design.name);
    subreport->SetBounds(design.left, 0, design.width, 10);
    subreport->SetPage(page);
    return {rows, subreport};
  }
  // A dataset without rows.
  std::unique_ptr<TfrxUserDataSet> emptyDetail_ = [] {
    auto empty = std::make_unique<TfrxUserDataSet>(nullptr);
    empty->SetRangeEnd(reCount);
    return empty;
  }();
};

// The same report with text objects in place of the fixed-line ones.
class PreparedEngineTest : public EngineReportTest {
 public:
  TfrxComponent* AddCell(TfrxBand* band, const String& text) override { return AddMemo(band, text); }
};

// A report of that many pages, one row on each, built by the engine: a print or export from
// the preview builds it again before it writes, which takes long enough to press keys meanwhile.
class RowPerPage : public EngineReportTest {
 public:
  explicit RowPerPage(Integer pages) {
    SetUp();
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 10, 150);
    master->SetRowCount(pages);
    AddCell(master, u"Soup");
  }
  void TestBody() override {}
  TfrxReport& report() { return *report_; }
};

}  // namespace velmora::report::test
