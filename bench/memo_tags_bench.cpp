// A text object whose text is heavy with tags (a tagged data field of a few thousand
// words): the measuring, splitting and drawing each memo gets, at 8,000 and at 32,000
// tags. The layout grows with the text, so the larger text takes about four times as long;
// BM_TaggedMemoGrowth reports that factor as "32000_vs_8000", which is to stay at most 5
// (a layout that grows with the square of the tags gives about 16).
#include <benchmark/benchmark.h>

#include <chrono>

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

// A tagged memo and the bitmap it is drawn on; the report core is started first.
class TaggedMemo {
 public:
  TaggedMemo() {
    memo_.SetBounds(0, 0, 700, 600);
    memo_.SetAllowHTMLTags(true);
    bitmap_.SetSize(720, 620);
  }

  // What a run does with the memo: its height, its first part and its drawing.
  void LayOut(const rtl::String& text) {
    memo_.SetText(text);
    benchmark::DoNotOptimize(memo_.CalcHeight());
    memo_.InitPart();
    benchmark::DoNotOptimize(memo_.DrawPart());
    memo_.Draw(bitmap_.Canvas(), 1, 1, 0, 0);
  }

 private:
  TfrxMemoView memo_{nullptr};
  graphics::TBitmap bitmap_;
};

double secondsFor(TaggedMemo& memo, const rtl::String& text) {
  const auto start = std::chrono::steady_clock::now();
  memo.LayOut(text);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TaggedMemo(benchmark::State& state) {
  StartReportCore();
  const auto tags = static_cast<int>(state.range(0));
  TaggedMemo memo;
  const rtl::String text = taggedText(tags);
  for (auto _ : state) memo.LayOut(text);
  state.SetItemsProcessed(state.iterations() * tags);
}
BENCHMARK(BM_TaggedMemo)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

// Both sizes in each iteration, so that the factor compares times taken side by side.
void BM_TaggedMemoGrowth(benchmark::State& state) {
  StartReportCore();
  TaggedMemo memo;
  const rtl::String small = taggedText(8000), large = taggedText(32000);
  double smallSeconds = 0, largeSeconds = 0;
  for (auto _ : state) {
    smallSeconds += secondsFor(memo, small);
    largeSeconds += secondsFor(memo, large);
  }
  state.counters["32000_vs_8000"] = smallSeconds > 0 ? largeSeconds / smallSeconds : 0;
}
BENCHMARK(BM_TaggedMemoGrowth)->Unit(benchmark::kMillisecond);

}  // namespace
