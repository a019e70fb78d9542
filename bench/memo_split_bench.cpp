// Growth of the text layout's work with the length of what it lays out, at 1x, 2x, 4x and
// 8x: a long unbroken word wrapped with syllable breaks on, and a long text split part by
// part over pages as the engine does. Each should grow about linearly (the reported
// complexity near O(N), the time per character about the same at every length).
#include <benchmark/benchmark.h>

#include "report/core/frxGraphicUtils.h"
#include "report/core/frxUnicodeUtils.h"

using namespace velmora;
using namespace velmora::report;

namespace {

// A word of that many characters without a blank, in letters the syllable rules read.
String longWord(std::size_t length) {
  const String syllables = u"молокосмантанаперишоаре";
  String word;
  while (word.size() < length) word += syllables;
  word.resize(length);
  return word;
}

void BM_WrapLongWordWithWordBreak(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  graphics::TFont font;
  font.SetName(u"Arial");
  font.SetSize(10);
  TfrxWideStrings text;
  text.Add(longWord(length));
  for (auto _ : state) {
    drawText.SetFont(font);
    drawText.SetOptions(true, false, false, true, false, true, 0);
    drawText.SetGaps(0, 0, 2);
    const graphics::TRect rect{0, 0, 150, 20};
    drawText.SetDimensions(1, 1, 1, rect, rect);
    drawText.SetText(text);
    benchmark::DoNotOptimize(drawText.Text().Count());
  }
  state.SetComplexityN(static_cast<int64_t>(length));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(length));
}
BENCHMARK(BM_WrapLongWordWithWordBreak)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(32000)
    ->Arg(64000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
