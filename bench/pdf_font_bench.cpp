// The PDF writer's per-line work: SoftRemapString over the texts of 10,000 order lines
// like the day reports' (names and dishes with Romanian letters) in Arial, which is
// Liberation Sans, beside hb_shape of the same lines with the same features (no
// ligatures, no kerning) in the same program. The remapping benchmark reports its time
// over HarfBuzz's as the counter hb_ratio.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/graphics/FontFaces.h"
#include "platform/rtl/Strings.h"
#include "report/pdf/frxExportPDFHelpers.h"

using namespace velmora;

namespace {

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

struct THarfBuzz {
  hb_blob_t* blob;
  hb_face_t* face;
  hb_font_t* font;
  hb_buffer_t* buffer = hb_buffer_create();
  explicit THarfBuzz(const std::vector<std::uint8_t>& bytes) {
    blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                          HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face = hb_face_create(blob, 0);
    font = hb_font_create(face);
    hb_font_set_scale(font, 1000, 1000);
  }
  ~THarfBuzz() {
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  void shape(const rtl::String& line) {
    static const hb_feature_t features[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(line.data()), static_cast<int>(line.size()), 0,
                        static_cast<int>(line.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, features, 2);
    benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
  }
};

double secondsOfHbShape(const std::vector<rtl::String>& lines) {
  THarfBuzz harfBuzz(graphics::ResolveFont(u"Arial", false, false).Face->FileBytes());
  const auto start = std::chrono::steady_clock::now();
  for (const auto& line : lines) harfBuzz.shape(line);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SoftRemapString(benchmark::State& state) {
  const auto lines = orderLines();
  auto font = arial();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& line : lines) benchmark::DoNotOptimize(font->SoftRemapString(line, false, false, false));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double hbSeconds = 0;
  for (int pass = 0; pass < 5; ++pass) hbSeconds += secondsOfHbShape(lines);
  state.counters["hb_ratio"] = (seconds / static_cast<double>(state.iterations())) / (hbSeconds / 5);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_SoftRemapString)->Unit(benchmark::kMillisecond);

void BM_HbShape(benchmark::State& state) {
  const auto lines = orderLines();
  THarfBuzz harfBuzz(graphics::ResolveFont(u"Arial", false, false).Face->FileBytes());
  for (auto _ : state) {
    for (const auto& line : lines) harfBuzz.shape(line);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_HbShape)->Unit(benchmark::kMillisecond);

}  // namespace
