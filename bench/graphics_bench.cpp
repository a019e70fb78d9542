// The report engine's per-paragraph query: cumulative advances of a 2,000-character
// paragraph in Arial 10 at 600 pixels per inch, beside hb_shape of the same text at the
// same scale with ligatures and kerning off.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <memory>

#include "platform/graphics/FontFaces.h"

using namespace velmora::graphics;

namespace {

velmora::rtl::String paragraph() {
  const velmora::rtl::String sentence =
      u"Meniul zilei: ciorb\u0103 de legume, sarmale cu m\u0103m\u0103lig\u0103, pl\u0103cint\u0103 cu br\u00e2nz\u0103 \u0219i "
      u"ceai de tei; comanda se ridic\u0103 la ghi\u0219eul 3 p\u00e2n\u0103 la ora 12:30. ";
  velmora::rtl::String text;
  while (text.size() < 2000) text += sentence;
  text.resize(2000);
  return text;
}

std::unique_ptr<TFont> arialAt600() {
  auto font = std::make_unique<TFont>();
  font->SetName(u"Arial");
  font->SetPixelsPerInch(600);
  font->SetSize(10);
  return font;
}

void BM_CumulativeAdvances(benchmark::State& state) {
  const auto text = paragraph();
  const TScaledFont font(*arialAt600());
  for (auto _ : state) benchmark::DoNotOptimize(font.CumulativeAdvances(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CumulativeAdvances);

void BM_HbShape(benchmark::State& state) {
  const auto text = paragraph();
  const TScaledFont scaled(*arialAt600());
  const auto& bytes = scaled.Face().FileBytes();
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_font_set_scale(font, scaled.EmPixels(), scaled.EmPixels());
  const hb_feature_t features[] = {
      {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
      {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
  };
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                        static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, features, 2);
    benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, nullptr));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_HbShape);

}  // namespace
