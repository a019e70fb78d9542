// The PDF writer's per-line work: SoftRemapString over the texts of 10,000 order lines
// like the day reports' (names and dishes with Romanian letters) in Arial, which is
// Liberation Sans, beside hb_shape of the same lines with the same features (no
// ligatures, no kerning) in the same program. The remapping benchmark reports its time
// over HarfBuzz's as the counter hb_ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/BenchHarfBuzz.h"
#include "platform/graphics/FontFaces.h"
#include "platform/rtl/Strings.h"
#include "report/pdf/frxExportPDFHelpers.h"

using namespace velmora;

namespace {

// Builds one list of order lines and runs it through the PDF font and through HarfBuzz, so both
// sides work on the same text. Lines, font and shaper are made before the clocks start, which
// leaves the per-line calls as the measured work. BM_SoftRemapString also runs the HarfBuzz side
// itself, after its loop, to get its ratio within one run; BM_HbShape stands alone and feeds
// nothing into that ratio.
std::vector<rtl::String> orderLines() {
  const char16_t* names[] = {u"\u0218tefan \u021Aurcanu", u"Ioana B\u0103lan", u"Andrei M\u0103rgineanu",
                             u"Mihaela Ro\u0219u", u"Gheorghe Ple\u0219u", u"Ana-Maria Cr\u0103ciun",
                             u"Vasile Tr\u00eean\u0103", u"Ileana \u021Aigan"};
  const char16_t* dishes[] = {u"Ciorb\u0103 de peri\u0219oare", u"M\u0103m\u0103lig\u0103 cu br\u00e2nz\u0103",
                              u"Sarmale cu sm\u00e2nt\u00e2n\u0103", u"Pl\u0103cint\u0103 cu dovleac",
                              u"Fript\u0103r\u0103 de porc", u"Sup\u0103 de g\u0103in\u0103 cu t\u0103i\u021Bei",
                              u"Salat\u0103 de vinete", u"Cl\u0103tite cu gem"};
  std::vector<rtl::String> lines;
  for (int i = 0; i < 10000; ++i) {
    // The name changes on every line, the dish every eight lines, and the portions cycle through 1
    // to 3, which gives 192 distinct lines before they repeat. For i = 10 that is names[2],
    // dishes[1] and 2 portions.
    lines.push_back(rtl::String(names[i % 8]) + u" \u2013 " + dishes[(i / 8) % 8] + u", " +
                    rtl::IntToStr(1 + i % 3) + u" por\u021Bii");
  }
  return lines;
}

std::unique_ptr<report::TfrxPDFFont> arial() {
  graphics::TFont font;
  font.SetName(u"Arial");
  font.SetSize(10);
  return std::make_unique<report::TfrxPDFFont>(font);
}

double secondsOfHbShape(const std::vector<rtl::String>& lines) {
  const auto face = graphics::ResolveFont(u"Arial", false, false).Face;
  bench::HarfBuzzShaper harfBuzz(face->FileBytes(), 1000);
  const auto start = std::chrono::steady_clock::now();
  for (const auto& line : lines) benchmark::DoNotOptimize(harfBuzz.Shape(line));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SoftRemapString(benchmark::State& state) {
  const auto lines = orderLines();
  auto font = arial();
  double seconds = 0;
  for (auto _ : state) {
    // The ratio is worked out in this body, so the loop keeps its own total of seconds beside the
    // library's timing.
    const auto start = std::chrono::steady_clock::now();
    for (const auto& line : lines) benchmark::DoNotOptimize(font->SoftRemapString(line, false, false, false));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double hbSeconds = 0;
  for (int pass = 0; pass < 5; ++pass) hbSeconds += secondsOfHbShape(lines);
  // Average per iteration over average per pass: 0.4 s in 20 iterations against 0.05 s in 5 passes
  // gives 0.02 / 0.01 = 2, so above 1 the remapping is the slower side.
  state.counters["hb_ratio"] = (seconds / static_cast<double>(state.iterations())) / (hbSeconds / 5);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_SoftRemapString)->Unit(benchmark::kMillisecond);

void BM_HbShape(benchmark::State& state) {
  const auto lines = orderLines();
  const auto face = graphics::ResolveFont(u"Arial", false, false).Face;
  bench::HarfBuzzShaper harfBuzz(face->FileBytes(), 1000);
  for (auto _ : state) {
    for (const auto& line : lines) benchmark::DoNotOptimize(harfBuzz.Shape(line));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_HbShape)->Unit(benchmark::kMillisecond);

}  // namespace
