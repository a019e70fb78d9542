#pragma once
// Report classes for the tree and serializer tests: a page, a band and a text object that
// publish the kinds of properties report files carry.

#include <string>

#include <cstdlib>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Streams.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxUnicodeUtils.h"
#include "tests/support/Process.h"

namespace velmora::report::test {

using namespace rtl;

// The text object's own alignment, published the way report files carry it.
using TTestAlign = TfrxHAlign;

class TfrxTestPage : public TfrxPage {
  VELMORA_CLASS(TfrxTestPage, TfrxPage)

 public:
  explicit TfrxTestPage(TComponent* owner) : TfrxPage(owner) {}
};

class TfrxTestBand : public TfrxComponent {
  VELMORA_CLASS(TfrxTestBand, TfrxComponent)

 public:
  explicit TfrxTestBand(TComponent* owner) : TfrxComponent(owner) { IncludeStyle(csAcceptsFrxComponents); }
  bool DiffAlwaysWritesTop() const override { return true; }
  bool IsAcceptAsChild(TfrxComponent*) override { return true; }
  static void DefinePublished(TPublishedTable& table) {
    table.Add(u"Left", &TfrxComponent::Left, &TfrxComponent::SetLeft);
    table.Add(u"Top", &TfrxComponent::Top, &TfrxComponent::SetTop);
    table.Add(u"Width", &TfrxComponent::Width, &TfrxComponent::SetWidth);
    table.Add(u"Height", &TfrxComponent::Height, &TfrxComponent::SetHeight);
  }
};

class TfrxTestMemoView : public TfrxComponent {
  VELMORA_CLASS(TfrxTestMemoView, TfrxComponent)

 public:
  explicit TfrxTestMemoView(TComponent* owner) : TfrxComponent(owner) {}
  TfrxWideStrings* SerializedText() override { return &memo_; }
  TfrxWideStrings& Memo() { return memo_; }
  TfrxAlign AlignInParent() const override { return alignInParent_; }
  void SetAlignInParent(TfrxAlign value) { alignInParent_ = value; }

  TTestAlign HAlign() const { return align_; }
  void SetHAlign(TTestAlign value) { align_ = value; }
  const String& DataField() const { return dataField_; }
  void SetDataField(const String& value) { dataField_ = value; }
  TfrxComponent* Link() const { return link_; }
  void SetLink(TfrxComponent* value) { link_ = value; }
  Integer Count() const { return count_; }
  void SetCount(Integer value) { count_ = value; }
  const Variant& Value() const { return value_; }
  void SetValue(const Variant& value) { value_ = value; }
  const String& Extra() const { return extra_; }
  void SetExtra(const String& value) { extra_ = value; }
  bool IsFontStored() const { return !ParentFont(); }
  bool IsValueStored() const { return !VarIsEmpty(value_); }

  static void DefinePublished(TPublishedTable& table) {
    table.Add(u"Left", &TfrxComponent::Left, &TfrxComponent::SetLeft);
    table.Add(u"Top", &TfrxComponent::Top, &TfrxComponent::SetTop);
    table.Add(u"Width", &TfrxComponent::Width, &TfrxComponent::SetWidth);
    table.Add(u"Height", &TfrxComponent::Height, &TfrxComponent::SetHeight);
    table.Add(u"Font", &TfrxComponent::Font, &TfrxComponent::SetFont).Stored(&TfrxTestMemoView::IsFontStored);
    table.Add(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);
    table.Add(u"Visible", &TfrxComponent::Visible, &TfrxComponent::SetVisible).Default(true);
    VELMORA_PROPERTY(table, TfrxTestMemoView, HAlign).Default(haLeft);
    VELMORA_PROPERTY(table, TfrxTestMemoView, DataField);
    VELMORA_PROPERTY(table, TfrxTestMemoView, Link);
    VELMORA_PROPERTY(table, TfrxTestMemoView, Count).Type(SubrangeType(u"TTestCount", TypeInfoOf<Integer>(), 0, 100)).Default(0);
    VELMORA_PROPERTY(table, TfrxTestMemoView, Value).Stored(&TfrxTestMemoView::IsValueStored);
  }

 protected:
  // A value stored besides the published properties, as "PropData".
  void DefineProperties(TFiler& filer) override {
    TfrxComponent::DefineProperties(filer);
    filer.DefineProperty(
        u"Extra", [this](TReader& reader) { extra_ = reader.ReadString(); },
        [this](TWriter& writer) { writer.WriteString(extra_); }, !extra_.empty());
  }

 private:
  TfrxWideStrings memo_;
  TfrxAlign alignInParent_ = baNone;
  TTestAlign align_ = haLeft;
  String dataField_;
  TfrxComponent* link_ = nullptr;
  Integer count_ = 0;
  Variant value_;
  String extra_;
};

// A report as the report XML SaveToStream writes, and read back from such text.
inline std::string saveText(TfrxReport& report) {
  TMemoryStream stream;
  report.SaveToStream(&stream);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

inline void loadText(TfrxReport& report, const std::string& text) {
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<Integer>(text.size()));
  stream.Seek(Int64{0}, TSeekOrigin::soBeginning);
  report.LoadFromStream(&stream);
}

// The drawing against the reviewed picture of that name in the test data folder: no pixel
// may differ by more than 2 %. VELMORA_UPDATE_GOLDEN=1 rewrites the picture first. compare
// exits 0 when no pixel differs, 1 when some do and 2 on an error (a missing or unreadable
// picture); anything but 0, also a compare that cannot run, fails.
inline void ExpectMatchesGolden(graphics::TBitmap& bitmap, const std::string& name) {
  graphics::TPngImage png;
  png.Assign(&bitmap);
  const std::string golden = std::string(VELMORA_TEST_DATA_DIR) + "/" + name;
  if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    png.SaveToFile(UTF8ToString(golden));
  }
  velmora::testing::TempFile drawn("", ".png");
  png.SaveToFile(UTF8ToString(drawn.Path()));
  const auto compare =
      velmora::testing::RunCommand("compare -metric AE -fuzz 2% '" + drawn.Path() + "' '" + golden + "' null: 2>&1");
  EXPECT_EQ(compare.exitCode, 0) << name << ": compare exited with " << compare.exitCode
                                 << "; pixels that differ, or its error: " << compare.output;
}

// A text object's lines as one text without the final line break.
inline String LinesText(TfrxComponent& memo) {
  String text = memo.SerializedText()->Text();
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

// Makes `child` a report derived from the report saved in `base`: its template handler hands
// that report over for the parent name "base".
inline void DeriveFromSaved(TfrxReport& child, TMemoryStream& base) {
  child.EngineOptions()->SetNewSilentMode(simSilent);
  child.OnLoadTemplate = [&base](TfrxReport* target, const String&) {
    base.SetPosition(0);
    target->LoadFromStream(&base);
  };
  child.SetParentReport(u"base");
}

inline void RegisterTestClasses() {
  StartReportCore();
  RegisterClasses({&TfrxTestPage::StaticClass(), &TfrxTestBand::StaticClass(), &TfrxTestMemoView::StaticClass()});
}

}  // namespace velmora::report::test
