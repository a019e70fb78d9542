/*
 * Times name lookups among components and properties, and the writing and reading of a form
 * description. The form benchmarks take their size from the benchmark argument and build the form
 * before the timed loop.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchComponents.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"

using namespace velmora::rtl;
using namespace velmora::bench;

namespace {

// Forms and report pages look names up by the thousand while they are built.
void BM_FindComponent(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto form = makeForm(count);
  // A name from the middle of the numbering: 8 components give MEMO4.
  const String lookedFor = u"MEMO" + IntToStr(count / 2);
  for (auto _ : state) benchmark::DoNotOptimize(form->FindComponent(lookedFor));
}
BENCHMARK(BM_FindComponent)->Range(8, 8 << 10);

void BM_GetPropInfo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetPropInfo(TBenchItem::StaticClass(), u"left"));
}
BENCHMARK(BM_GetPropInfo);

void BM_WriteFormDescription(benchmark::State& state) {
  const auto form = makeForm(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TWriter().WriteRootComponent(form.get()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteFormDescription)->Arg(1000);

void BM_ReadFormDescription(benchmark::State& state) {
  RegisterClasses({&TBenchForm::StaticClass(), &TBenchItem::StaticClass()});
  // Writing happens once, ahead of the loop, so only reading is timed.
  const std::string xml = TWriter().WriteRootComponent(makeForm(static_cast<int>(state.range(0))).get());
  for (auto _ : state) {
    // The form is freed at the end of each pass, so its destruction counts in the measured time.
    std::unique_ptr<TComponent, FreeObject> form(TReader(xml).ReadRootComponent(nullptr));
    benchmark::DoNotOptimize(form.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadFormDescription)->Arg(1000);

}  // namespace
