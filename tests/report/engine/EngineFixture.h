#pragma once
// Stand-ins for the engine tests until the text object and the prepared pages land: a
// stretchable text object whose lines are fixed-height, and prepared pages that record
// each sheet's bands with their positions and texts.

#include <memory>
#include <vector>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxUnicodeUtils.h"
#include "report/engine/frxEngine.h"

namespace velmora::report::test {

using namespace rtl;

// Each line is 10 pixels; "[expression]" is replaced by its value when printed.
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
  Extended CalcHeight() override { return 10.0L * std::max<Integer>(1, memo_.Count()) - shown_ * 10.0L; }
  void InitPart() override { shown_ = 0; }
  // The lines that fit the part stay; the rest waits for the next part.
  Extended DrawPart() override {
    const Integer total = memo_.Count();
    Integer fit = static_cast<Integer>(Height() / 10);
    fit = std::min(fit, total - shown_);
    shown_ += fit;
    return Height() - fit * 10.0L;
  }
  Integer shown_ = 0;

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

}  // namespace velmora::report::test
