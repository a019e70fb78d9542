// Feeds mutated report files to the XML document and to the serializer that builds a report
// tree from them. Malformed input must end in an exception of the system (invalid file
// format, stream errors) or in the report's error list, never in a crash or a leak.

#include <cstddef>
#include <cstdint>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Streams.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxUnicodeUtils.h"
#include "report/core/frxXML.h"
#include "report/core/frxXMLSerializer.h"

using namespace velmora;
using namespace velmora::report;

namespace {

enum TFuzzAlign { faLeftSide, faRightSide, faCentre };
VELMORA_ENUM_TYPE(TFuzzAlign, faLeftSide, faRightSide, faCentre)

// A text object with the kinds of properties report files carry.
class TfrxFuzzMemoView : public TfrxComponent {
  VELMORA_CLASS(TfrxFuzzMemoView, TfrxComponent)

 public:
  explicit TfrxFuzzMemoView(rtl::TComponent* owner) : TfrxComponent(owner) {}
  TfrxWideStrings* SerializedText() override { return &memo_; }
  TFuzzAlign HAlign() const { return align_; }
  void SetHAlign(TFuzzAlign value) { align_ = value; }
  TfrxComponent* Link() const { return link_; }
  void SetLink(TfrxComponent* value) { link_ = value; }
  static void DefinePublished(rtl::TPublishedTable& table) {
    table.Add(u"Left", &TfrxComponent::Left, &TfrxComponent::SetLeft);
    table.Add(u"Top", &TfrxComponent::Top, &TfrxComponent::SetTop);
    table.Add(u"Font", &TfrxComponent::Font, &TfrxComponent::SetFont);
    table.Add(u"Visible", &TfrxComponent::Visible, &TfrxComponent::SetVisible).Default(true);
    VELMORA_PROPERTY(table, TfrxFuzzMemoView, HAlign).Default(faLeftSide);
    VELMORA_PROPERTY(table, TfrxFuzzMemoView, Link);
  }

 private:
  TfrxWideStrings memo_;
  TFuzzAlign align_ = faLeftSide;
  TfrxComponent* link_ = nullptr;
};

void startOnce() {
  static const bool started = [] {
    StartReportCore();
    rtl::RegisterClass(TfrxFuzzMemoView::StaticClass());
    return true;
  }();
  (void)started;
}

void loadDocument(const uint8_t* data, size_t size) {
  rtl::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<rtl::Integer>(size));
  stream.SetPosition(0);
  TfrxXMLDocument document;
  document.LoadFromStream(&stream);
  // Every attribute read back, as the report code reads them.
  std::vector<TfrxXMLItem*> pending{document.Root()};
  while (!pending.empty()) {
    TfrxXMLItem* item = pending.back();
    pending.pop_back();
    try {
      (void)item->Prop(u"Name");
    } catch (const TfrxInvalidXMLException&) {
    }
    for (rtl::Integer i = 0; i < item->Count(); ++i) pending.push_back(item->Items(i));
  }
  rtl::TMemoryStream out;
  document.SaveToStream(&out);
}

void loadReport(const uint8_t* data, size_t size) {
  rtl::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<rtl::Integer>(size));
  stream.SetPosition(0);
  TfrxReport report(nullptr);
  report.LoadFromStream(&stream);
  rtl::TMemoryStream out;
  report.SaveToStream(&out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  startOnce();
  if (size == 0 || size > (1 << 20)) return 0;
  // The system's own exceptions are the expected outcome of bad input.
  try {
    loadDocument(data, size);
  } catch (const rtl::Exception&) {
  }
  try {
    loadReport(data, size);
  } catch (const rtl::Exception&) {
  }
  return 0;
}
