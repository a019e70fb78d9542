// A text object whose text is heavy with tags (a tagged data field of a few thousand
// words): the measuring, splitting and drawing each memo gets, at 8,000 and at 32,000
// tags. The layout grows with the text, so the larger text takes about four times as long.
#include <benchmark/benchmark.h>

#include "platform/graphics/Graphics.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClassMemo.h"

using namespace velmora;
using namespace velmora::report;

namespace {

// One paragraph of bold and italic words, two tags a word.
rtl::String taggedText(int tags) {
  rtl::String text;
  for (int i = 0; i < tags / 2; ++i) text += i % 2 == 0 ? u"<b>ciorbă</b> " : u"<i>sarmale</i> ";
  return text;
}

void BM_TaggedMemo(benchmark::State& state) {
  StartReportCore();
  const auto tags = static_cast<int>(state.range(0));
  TfrxMemoView memo(nullptr);
  memo.SetBounds(0, 0, 700, 600);
  memo.SetAllowHTMLTags(true);
  const rtl::String text = taggedText(tags);
  graphics::TBitmap bitmap;
  bitmap.SetSize(720, 620);
  for (auto _ : state) {
    memo.SetText(text);
    benchmark::DoNotOptimize(memo.CalcHeight());
    memo.InitPart();
    benchmark::DoNotOptimize(memo.DrawPart());
    memo.Draw(bitmap.Canvas(), 1, 1, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * tags);
}
BENCHMARK(BM_TaggedMemo)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

}  // namespace
