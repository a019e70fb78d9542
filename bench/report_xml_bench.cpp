/*
 * Times saving and loading an XML document of 100,000 elements, with libxml2 parsing the same
 * bytes for comparison, and turning one object into XML text and back. fillDocument builds the
 * tree; the write benchmark saves it in its loop, while both read benchmarks start from
 * savedBytes, which saves that tree once before timing begins. The object benchmarks use
 * TfrxBenchView, whose published table pairs property names with accessors, and call
 * StartReportCore before creating one.
 */
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

#include "platform/rtl/Reflection.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxXML.h"
#include "report/core/frxXMLSerializer.h"

using namespace velmora;
using namespace velmora::report;
using rtl::Integer;
using rtl::String;

namespace {

// Also the factor that turns rounds into items in BM_WriteDocument, so its rate is per element,
// not per document.
constexpr int kElements = 100000;

// A prepared report's worth of elements: six attributes each, some needing escapes.
void fillDocument(TfrxXMLDocument& document) {
  TfrxXMLItem* root = document.Root();
  root->SetName(u"preparedreport");
  for (int i = 0; i < kElements; ++i) {
    TfrxXMLItem* item = root->Add(u"TfrxMemoView");
    // The attributes go in as one ready-made string with the escapes already written out. For i =
    // 1234 it starts Name="Memo1234" l="534.5", as 1234 % 700 is 534. Numeric references need no
    // DTD, so libxml2 can read them too.
    item->SetText(u"Name=\"Memo" + rtl::IntToStr(i) + u"\" l=\"" + rtl::IntToStr(i % 700) +
                  u".5\" t=\"18.89765\" w=\"120\" h=\"18.9\" Text=\"Ciorb&#259; &#38; p&#226;ine " + rtl::IntToStr(i) +
                  u"\"");
  }
}

std::string savedBytes() {
  TfrxXMLDocument document;
  fillDocument(document);
  rtl::TMemoryStream stream;
  document.SaveToStream(&stream);
  // Copies the bytes out before the stream that owns them is destroyed; the explicit size is
  // needed because the buffer is not a terminated string.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

void BM_WriteDocument(benchmark::State& state) {
  TfrxXMLDocument document;
  fillDocument(document);
  for (auto _ : state) {
    // A new stream each round, so growing its memory from empty is part of the measured time.
    rtl::TMemoryStream stream;
    document.SaveToStream(&stream);
    benchmark::DoNotOptimize(stream.Size());
  }
  state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state) {
  const std::string bytes = savedBytes();
  for (auto _ : state) {
    rtl::TMemoryStream stream;
    // This copy into the stream is timed along with the load; the libxml2 loop parses straight
    // from the string.
    stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    // Writing leaves the position at the end, so the load needs it moved back to the first byte.
    stream.SetPosition(0);
    // Declared inside the loop, so freeing the tree is timed here just as xmlFreeDoc is in the
    // libxml2 loop.
    TfrxXMLDocument document;
    document.LoadFromStream(&stream);
    benchmark::DoNotOptimize(document.Root()->Count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

// The reference: libxml2 building its tree from the same bytes.
void BM_LibXml2ReadMemory(benchmark::State& state) {
  const std::string bytes = savedBytes();
  for (auto _ : state) {
    // The file name only labels the document in messages and as its base; the input comes from
    // memory.
    xmlDocPtr document = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "report.xml", nullptr, 0);
    benchmark::DoNotOptimize(document);
    xmlFreeDoc(document);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LibXml2ReadMemory)->Unit(benchmark::kMillisecond);

// An object of twenty published properties, as a prepared page stores each printed object.
class TfrxBenchView : public TfrxComponent {
  VELMORA_CLASS(TfrxBenchView, TfrxComponent)

 public:
  explicit TfrxBenchView(rtl::TComponent* owner) : TfrxComponent(owner) {}
  // Each property needs a getter and a setter named X and SetX, since DefinePublished hands the
  // macro only the bare name.
  Integer I1() const { return i_[0]; }
  void SetI1(Integer v) { i_[0] = v; }
  Integer I2() const { return i_[1]; }
  void SetI2(Integer v) { i_[1] = v; }
  Integer I3() const { return i_[2]; }
  void SetI3(Integer v) { i_[2] = v; }
  Integer I4() const { return i_[3]; }
  void SetI4(Integer v) { i_[3] = v; }
  const String& S1() const { return s_[0]; }
  void SetS1(const String& v) { s_[0] = v; }
  const String& S2() const { return s_[1]; }
  void SetS2(const String& v) { s_[1] = v; }
  const String& S3() const { return s_[2]; }
  void SetS3(const String& v) { s_[2] = v; }
  const String& S4() const { return s_[3]; }
  void SetS4(const String& v) { s_[3] = v; }
  bool B1() const { return b_[0]; }
  void SetB1(bool v) { b_[0] = v; }
  bool B2() const { return b_[1]; }
  void SetB2(bool v) { b_[1] = v; }
  rtl::Extended F1() const { return f_[0]; }
  void SetF1(rtl::Extended v) { f_[0] = v; }
  rtl::Extended F2() const { return f_[1]; }
  void SetF2(rtl::Extended v) { f_[1] = v; }

  static void DefinePublished(rtl::TPublishedTable& table) {
    table.Add(u"Left", &TfrxComponent::Left, &TfrxComponent::SetLeft);
    table.Add(u"Top", &TfrxComponent::Top, &TfrxComponent::SetTop);
    table.Add(u"Width", &TfrxComponent::Width, &TfrxComponent::SetWidth);
    table.Add(u"Height", &TfrxComponent::Height, &TfrxComponent::SetHeight);
    table.Add(u"Font", &TfrxComponent::Font, &TfrxComponent::SetFont);
    table.Add(u"Visible", &TfrxComponent::Visible, &TfrxComponent::SetVisible);
    VELMORA_PROPERTY(table, TfrxBenchView, I1);
    VELMORA_PROPERTY(table, TfrxBenchView, I2);
    VELMORA_PROPERTY(table, TfrxBenchView, I3);
    VELMORA_PROPERTY(table, TfrxBenchView, I4);
    VELMORA_PROPERTY(table, TfrxBenchView, S1);
    VELMORA_PROPERTY(table, TfrxBenchView, S2);
    VELMORA_PROPERTY(table, TfrxBenchView, S3);
    VELMORA_PROPERTY(table, TfrxBenchView, S4);
    VELMORA_PROPERTY(table, TfrxBenchView, B1);
    VELMORA_PROPERTY(table, TfrxBenchView, B2);
    VELMORA_PROPERTY(table, TfrxBenchView, F1);
    VELMORA_PROPERTY(table, TfrxBenchView, F2);
  }

 private:
  Integer i_[4] = {1, 2, 3, 4};
  // Covers a non-ASCII letter, a less-than sign and double quotes, which need care in XML
  // attributes, beside a text that needs none.
  String s_[4] = {u"Ciorbă", u"a<b", u"\"quoted\"", u"plain"};
  bool b_[2] = {true, false};
  rtl::Extended f_[2] = {1.25L, 3.77953L};
};

void BM_ObjToXML(benchmark::State& state) {
  StartReportCore();
  TfrxBenchView view(nullptr);
  view.SetBounds(10, 20, 30, 40);
  TfrxXMLSerializer serializer(nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(serializer.ObjToXML(&view));
}
BENCHMARK(BM_ObjToXML);

void BM_XMLToObj(benchmark::State& state) {
  StartReportCore();
  TfrxBenchView view(nullptr);
  view.SetBounds(10, 20, 30, 40);
  TfrxXMLSerializer serializer(nullptr);
  // Made once outside the loop, so only the reading is timed. From the second round on, target
  // already holds the values the text gives it.
  const String text = serializer.ObjToXML(&view);
  TfrxBenchView target(nullptr);
  for (auto _ : state) serializer.XMLToObj(text, &target);
}
BENCHMARK(BM_XMLToObj);

}  // namespace
