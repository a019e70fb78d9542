// A prepared report of 1,000 pages loaded from its file, then every page rebuilt and drawn;
// time per page for each step. The load is set beside libxml2 building its tree from the
// same bytes: the counter ours/libxml2 is our load time over libxml2's.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/Streams.h"
#include "report/core/frxClass.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxPreviewPages.h"

using namespace velmora;
using namespace velmora::report;
using rtl::Integer;

namespace {

constexpr Integer kPages = 1000;
constexpr Integer kRows = 20;

// The engine factory is set before the report is created, and each call sets the same one again.
// Silent mode is set on the report before any page is added or loaded.
std::unique_ptr<TfrxReport> newReport() {
  StartReportEngine();
  SetEngineFactory([](TfrxReport* report) { return std::make_unique<TfrxCustomEngine>(report); });
  auto report = std::make_unique<TfrxReport>(nullptr);
  report->EngineOptions()->SetNewSilentMode(simSilent);
  return report;
}

// The cast is unchecked: it relies on the report's preview pages being a TfrxPreviewPages, so use
// it only on reports that come from newReport.
TfrxPreviewPages& pagesOf(TfrxReport& report) { return static_cast<TfrxPreviewPages&>(*report.PreviewPages()); }

// The saved form of 1,000 pages of a header and twenty rows of a band with a shape and a
// line, filled as the engine fills them.
const std::string& savedReport() {
  // The lambda runs once, on the first call, and every later caller gets the same bytes. A
  // benchmark that times its own loop should therefore call savedReport, directly or through a
  // helper, before the clock starts.
  static const std::string bytes = [] {
    auto report = newReport();
    auto* page = new TfrxReportPage(report.get());
    page->SetName(u"Page1");
    auto* header = new TfrxPageHeader(page);
    header->SetName(u"PageHeader1");
    header->SetBounds(0, 0, 718, 40);
    auto* data = new TfrxMasterData(page);
    data->SetName(u"MasterData1");
    data->SetBounds(0, 40, 718, 45);
    auto* shape = new TfrxShapeView(data);
    shape->SetName(u"Shape1");
    shape->SetBounds(10, 5, 300, 30);
    auto* line = new TfrxLineView(data);
    line->SetName(u"Line1");
    line->SetBounds(0, 44, 718, 0);
    TfrxPreviewPages& pages = pagesOf(*report);
    pages.Initialize();
    report->Engine()->SetFinalPass(true);
    pages.BeginPass();
    // The source page is registered before the loop adds prepared pages made from it.
    pages.AddSourcePage(page);
    for (Integer p = 0; p < kPages; ++p) {
      pages.AddPage(page);
      pages.AddObject(header);
      for (Integer r = 0; r < kRows; ++r) {
        // One band, shape and line stand for all 20,000 rows, so their properties are changed
        // before each AddObject. The first row sits at 40, right under the header, and the last at
        // 40 + 19 * 45 = 895, ending at 940.
        data->SetTop(40 + r * 45);
        // Widths run from 100 to 599 and change with every row, so neighbouring rows differ in the
        // saved file. Page 0 starts at 100 and page 1 at 120; after 25 pages (500 / 20) the widths
        // repeat.
        shape->SetWidth(100 + (p * kRows + r) % 500);
        shape->SetColor(static_cast<graphics::TColor>(0x102030 * (r + 1)));
        pages.AddObject(data);
      }
    }
    pages.Finish();
    rtl::TMemoryStream stream;
    pages.SaveToStream(&stream);
    // The string takes its own copy of the bytes, because the stream and its memory end with the
    // lambda.
    return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
  }();
  return bytes;
}

void loadInto(TfrxPreviewPages& pages) {
  const std::string& bytes = savedReport();
  rtl::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  // Writing leaves the position at the end, so without this the load would start where there is
  // nothing left to read.
  stream.SetPosition(0);
  pages.LoadFromStream(&stream);
}

// Mean seconds for one parse, over five. The bytes are fetched before the clock starts, so
// building the report is not counted, while freeing each tree is.
double libxml2Seconds() {
  const std::string& bytes = savedReport();
  const auto start = std::chrono::steady_clock::now();
  constexpr int kRepeats = 5;
  for (int i = 0; i < kRepeats; ++i) {
    xmlDocPtr document = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "report.fp3", nullptr, 0);
    xmlFreeDoc(document);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRepeats;
}

void BM_LoadPreparedReport(benchmark::State& state) {
  auto report = newReport();
  // This also builds the saved report if no earlier call did, which keeps that work out of the
  // first timed load.
  const double reference = libxml2Seconds();
  double ours = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Each pass loads into the same report, over what the previous pass left. Filling the memory
    // stream is part of the measured time, whereas libxml2 reads the bytes in place.
    loadInto(pagesOf(*report));
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(pagesOf(*report).GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  // Mean seconds per load over libxml2's mean: 3 loads in 0.6 s against a reference of 0.1 s give
  // 2, and a value below 1 means ours is faster.
  state.counters["ours/libxml2"] = ours / static_cast<double>(state.iterations()) / reference;
}
BENCHMARK(BM_LoadPreparedReport)->Unit(benchmark::kMillisecond);

void BM_LibXml2ReadMemory(benchmark::State& state) {
  const std::string& bytes = savedReport();
  for (auto _ : state) {
    xmlDocPtr document = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "report.fp3", nullptr, 0);
    benchmark::DoNotOptimize(document);
    // The tree is freed inside the loop, as in libxml2Seconds, so the two figures cover the same
    // work.
    xmlFreeDoc(document);
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_LibXml2ReadMemory)->Unit(benchmark::kMillisecond);

void BM_RebuildPages(benchmark::State& state) {
  auto report = newReport();
  TfrxPreviewPages& pages = pagesOf(*report);
  loadInto(pages);
  for (auto _ : state) {
    for (Integer i = 0; i < kPages; ++i) {
      benchmark::DoNotOptimize(pages.GetPage(i));
      // Without this, a later GetPage could be answered from the cache and the loop would no
      // longer measure a rebuild.
      pages.ClearPageCache();
    }
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_RebuildPages)->Unit(benchmark::kMillisecond);

void BM_DrawPages(benchmark::State& state) {
  auto report = newReport();
  TfrxPreviewPages& pages = pagesOf(*report);
  loadInto(pages);
  graphics::TBitmap bitmap;
  bitmap.SetSize(794, 1123);
  for (auto _ : state) {
    for (Integer i = 0; i < kPages; ++i) {
      // Only the drawing counts here; the rebuild has its own benchmark.
      state.PauseTiming();
      // The cache is emptied and then filled with just this page while the clock is stopped, so
      // DrawPage finds it already rebuilt. Dropping the GetPage call would move the rebuild into
      // the timed part.
      pages.ClearPageCache();
      pages.GetPage(i);
      state.ResumeTiming();
      pages.DrawPage(i, &bitmap.Canvas(), 1, 1, 0, 0, false);
    }
    // All pages are drawn over one another on the same bitmap; reading a row of it keeps the drawn
    // pixels in use.
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_DrawPages)->Unit(benchmark::kMillisecond);

}  // namespace
