#pragma once
// The engine tests' reports: a small page over an order dataset in memory, run either into
// the real prepared pages with text objects (PreparedEngineTest), or into prepared pages
// that record each sheet's bands, for tests that look at the calls themselves, with a
// stretchable text object whose lines are fixed-height.

#include <functional>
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

struct RecordedBand {
  String name;
  Extended top = 0;
  Extended height = 0;
  std::vector<String> texts;
};

// Prepared pages that keep what the engine adds, sheet by sheet.
class TRecordingPages : public TfrxCustomPreviewPages {
 public:
  explicit TRecordingPages(TfrxReport* report) : TfrxCustomPreviewPages(report) {}
  std::vector<std::vector<RecordedBand>> sheets;
  Integer passes = 0;

  Integer GetCount() override { return static_cast<Integer>(sheets.size()); }
  void Clear() override { sheets.clear(); }
  void Initialize() override {}
  void AddSourcePage(TfrxReportPage*) override {}
  void BeginPass() override { ++passes; }
  void ClearFirstPassPages() override { sheets.clear(); }
  void Finish() override {}
  void AddPage(TfrxReportPage*) override {
    sheets.emplace_back();
    SetCurPage(GetCount() - 1);
  }
  void AddObject(TfrxComponent* obj) override {
    RecordedBand band{obj->Name(), obj->Top(), obj->Height(), {}};
    for (Integer i = 0; i < obj->Objects().Count(); ++i)
      if (auto* text = dynamic_cast<TTestText*>(static_cast<TObject*>(obj->Objects().Items(i))))
        band.texts.push_back(Trim(text->Text()));
    sheets.at(CurPage()).push_back(band);
  }
  bool BandExists(TfrxBand*) override { return false; }
  Integer GetCurPosition() override { return static_cast<Integer>(sheets.empty() ? 0 : sheets.at(CurPage()).size()); }
  Integer GetAnchorCurPosition() override { return 0; }
  void CutObjects(Integer position) override {
    auto& sheet = sheets.at(CurPage());
    cut_.assign(sheet.begin() + position, sheet.end());
    sheet.resize(position);
  }
  void PasteObjects(Extended, Extended y) override {
    if (cut_.empty()) return;
    const Extended top = cut_.front().top;
    for (RecordedBand band : cut_) {
      band.top = band.top - top + y;
      sheets.at(CurPage()).push_back(band);
    }
    cut_.clear();
  }
  Extended GetLastY(Extended) override {
    Extended y = 0;
    for (const RecordedBand& band : sheets.at(CurPage())) y = std::max(y, band.top + band.height);
    return y;
  }
  void ShiftAnchors(Integer, Integer) override {}
  void ResetLogicalPageNumber() override {}
  Integer GetLogicalPageNo() override { return CurPage() + 1; }
  Integer GetLogicalTotalPages() override { return GetCount(); }

 private:
  std::vector<RecordedBand> cut_;
};

inline void InstallEngineForTests() {
  StartReportCore();
  RegisterClasses({&TTestText::StaticClass()});
  RegisterEngine();
  SetPreviewPagesFactory([](TfrxReport* report) { return std::make_unique<TRecordingPages>(report); });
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
  void MakeReport() {
    report_ = std::make_unique<TfrxReport>(nullptr);
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    report_->EngineOptions()->SetDestroyForms(false);
    page_ = new TfrxReportPage(report_.get());
    page_->SetName(u"Page1");
    page_->SetPaperHeight(200.5L / PixelsPerMillimetre);
  }
  // Later tests of the binary find the prepared pages the program starts with.
  void TearDown() override {
    SetPreviewPagesFactory([](TfrxReport* report) { return std::make_unique<TfrxPreviewPages>(report); });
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
  TRecordingPages& Pages() { return *static_cast<TRecordingPages*>(report_->PreviewPages()); }
  // Every sheet as "band:text" lines, sheets separated by "|".
  std::string Layout() {
    std::string text;
    for (const auto& sheet : Pages().sheets) {
      if (!text.empty()) text += "|";
      for (const RecordedBand& band : sheet) {
        text += StringToUTF8(band.name);
        for (const String& t : band.texts) text += ":" + StringToUTF8(t);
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
  // A dataset without rows.
  std::unique_ptr<TfrxUserDataSet> emptyDetail_ = [] {
    auto empty = std::make_unique<TfrxUserDataSet>(nullptr);
    empty->SetRangeEnd(reCount);
    return empty;
  }();
};

// The same report run into the real prepared pages; the pages are read back rebuilt.
class PreparedEngineTest : public EngineReportTest {
 public:
  void SetUp() override {
    InstallEngineForTests();
    StartReportEngine();
    SetPreviewPagesFactory([](TfrxReport* report) { return std::make_unique<TfrxPreviewPages>(report); });
    MakeReport();
  }
  TfrxPreviewPages& Prepared() { return *static_cast<TfrxPreviewPages*>(report_->PreviewPages()); }
  TfrxComponent* AddCell(TfrxBand* band, const String& text) override { return AddMemo(band, text); }
  // Every prepared page as "band:text" lines in page order (texts of the band's text
  // objects, blank ones left out), pages separated by "|".
  std::string Layout() {
    std::string text;
    for (Integer i = 0; i < Prepared().Count(); ++i) {
      if (i > 0) text += "|";
      TfrxReportPage* page = Prepared().GetPage(i);
      for (Integer b = 0; b < page->Objects().Count(); ++b) {
        auto* band = dynamic_cast<TfrxBand*>(static_cast<TObject*>(page->Objects().Items(b)));
        if (band == nullptr) continue;
        text += StringToUTF8(band->Name());
        for (Integer o = 0; o < band->Objects().Count(); ++o) {
          auto* memo = dynamic_cast<TfrxCustomMemoView*>(static_cast<TObject*>(band->Objects().Items(o)));
          if (memo == nullptr) continue;
          String line = memo->Text();
          if (line.size() >= 2 && line.compare(line.size() - 2, 2, u"\r\n") == 0) line.resize(line.size() - 2);
          if (!line.empty()) text += ":" + StringToUTF8(line);
        }
        text += " ";
      }
    }
    return text;
  }
};

}  // namespace velmora::report::test
