// Taking the tags out of a data field full of font tags that never close (a colour the
// tags do not know, no ">" after it): each such tag looks for its "=" and ">" in the rest
// of the text. At 2,000 and 8,000 tags the time grows with the text, four times; it grew
// with its square (about sixteen times) while each tag searched the text again.
#include <benchmark/benchmark.h>

#include "report/core/frxGraphicUtilsTags.h"

using namespace velmora;
using namespace velmora::report;

namespace {

void BM_UnclosedFontTags(benchmark::State& state) {
  rtl::String text;
  for (int64_t i = 0; i < state.range(0); ++i) text += u"ab<font color=zz";
  for (auto _ : state) {
    TfrxHTMLTagsList tags;
    tags.SetDefaults(0, 10, {});
    rtl::String expanded = text;
    tags.ExpandHTMLTags(expanded);
    benchmark::DoNotOptimize(expanded);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnclosedFontTags)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
