// The report engine's per-paragraph query: cumulative advances of a 2,000-character
// paragraph in Arial 10 at 600 pixels per inch, beside hb_shape of the same text at the
// same scale with ligatures and kerning off.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchHarfBuzz.h"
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
  velmora::bench::HarfBuzzShaper shaper(scaled);
  for (auto _ : state) benchmark::DoNotOptimize(shaper.Shape(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HbShape);

}  // namespace
