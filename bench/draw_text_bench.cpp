// The report layout's hot path: SetText + CalcHeight for the memo cells of a 10,000-row day
// report and for 2,000-character paragraphs in the 389-pixel dish column, beside hb_shape of
// the same paragraph at the same font size with ligatures and kerning off.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchHarfBuzz.h"
#include "platform/graphics/FontFaces.h"
#include "report/core/frxUnicodeUtils.h"
#include "report/core/frxGraphicUtils.h"

using namespace velmora;
using namespace velmora::report;

namespace {

// Appends the sentence until there are at least 2000 UTF-16 units, then cuts the excess, so the
// length is exactly 2000. Both paragraph benchmarks count 2000 items per iteration on the strength
// of that.
String paragraph() {
  const String sentence =
      u"Meniul zilei: ciorb\u0103 de legume, sarmale cu m\u0103m\u0103lig\u0103, pl\u0103cint\u0103 cu br\u00e2nz\u0103 \u0219i "
      u"ceai de tei; comanda se ridic\u0103 la ghi\u0219eul 3 p\u00e2n\u0103 la ora 12:30. ";
  String text;
  while (text.size() < 2000) text += sentence;
  text.resize(2000);
  return text;
}

// Passes the same rectangle twice to SetDimensions, so only the width differs between calls. The
// row benchmark calls this for each cell inside its timed loop, while the long paragraph needs it
// once, before timing starts.
void configure(TfrxDrawText& drawText, Integer width) {
  graphics::TFont font;
  font.SetName(u"Arial");
  font.SetSize(10);
  drawText.SetFont(font);
  drawText.SetOptions(true, false, false, false, false, true, 0);
  drawText.SetGaps(0, 0, 2);
  const graphics::TRect rect{0, 0, width, 20};
  drawText.SetDimensions(1, 1, 1, rect, rect);
}

// One row of the per-person day report: code, name, dish, price, quantity, value.
struct Cell {
  const char16_t* text;
  Integer width;
};
constexpr Cell kRow[] = {
    {u"10452", 80},
    {u"Popescu Ana-Maria", 160},
    {u"Ciorb\u0103 r\u0103d\u0103u\u021bean\u0103 cu piept de pui, sm\u00e2nt\u00e2n\u0103 \u0219i ardei iute", 386},
    {u"12,50", 83},
    {u"1", 86},
    {u"12,50", 86},
};

void BM_DayReportMemos(benchmark::State& state) {
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  TfrxWideStrings text;
  // Creates the entry at index 0 that the loop then overwrites for each cell, so one list serves
  // every memo.
  text.Add(u"");
  for (auto _ : state) {
    for (int row = 0; row < 10000; ++row) {
      for (const Cell& cell : kRow) {
        configure(drawText, cell.width);
        text.SetStrings(0, cell.text);
        drawText.SetText(text);
        benchmark::DoNotOptimize(drawText.CalcHeight());
      }
    }
  }
  // Items are cells, not rows: 10000 rows of 6 cells make 60,000 per iteration.
  state.SetItemsProcessed(state.iterations() * 10000 * static_cast<int64_t>(std::size(kRow)));
}
BENCHMARK(BM_DayReportMemos)->Unit(benchmark::kMillisecond);

// At this resolution 10 points come to 10 * 600 / 72, about 83 pixels.
std::unique_ptr<graphics::TFont> arialAt600() {
  auto font = std::make_unique<graphics::TFont>();
  font->SetName(u"Arial");
  font->SetPixelsPerInch(600);
  font->SetSize(10);
  return font;
}

void BM_HbShapeDayReportMemos(benchmark::State& state) {
  // The TFont is a temporary that is destroyed when this statement ends; from here on the shaper
  // works from scaled alone.
  const graphics::TScaledFont scaled(*arialAt600());
  bench::HarfBuzzShaper shaper(scaled);
  for (auto _ : state) {
    for (int row = 0; row < 10000; ++row) {
      // Cell widths play no part here: each text is shaped as one run, with no wrapping or height,
      // so the gap to BM_DayReportMemos includes that layout work.
      for (const Cell& cell : kRow) benchmark::DoNotOptimize(shaper.Shape(cell.text));
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000 * static_cast<int64_t>(std::size(kRow)));
}
BENCHMARK(BM_HbShapeDayReportMemos)->Unit(benchmark::kMillisecond);

void BM_LongParagraph(benchmark::State& state) {
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  TfrxWideStrings text;
  text.Add(paragraph());
  configure(drawText, 389);
  for (auto _ : state) {
    // Setting the text again on each pass keeps SetText within the measured time, as in the row
    // benchmark.
    drawText.SetText(text);
    benchmark::DoNotOptimize(drawText.CalcHeight());
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_LongParagraph);

void BM_HbShapeLongParagraph(benchmark::State& state) {
  const String text = paragraph();
  const graphics::TScaledFont scaled(*arialAt600());
  bench::HarfBuzzShaper shaper(scaled);
  for (auto _ : state) benchmark::DoNotOptimize(shaper.Shape(text));
  // Items are characters here, which makes the rate comparable with BM_LongParagraph.
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_HbShapeLongParagraph);

}  // namespace
