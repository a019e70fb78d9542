#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BenchComponents.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Variant.h"

using namespace velmora::rtl;
using velmora::bench::TBenchItem;

namespace {

// Script name paths read and write host properties by name, in the case the script wrote.
void BM_GetPropValueByName(benchmark::State& state) {
  TBenchItem item(nullptr);
  const String name = u"left";
  for (auto _ : state) benchmark::DoNotOptimize(GetPropValue(item, name));
}
BENCHMARK(BM_GetPropValueByName);

void BM_SetPropValueByName(benchmark::State& state) {
  TBenchItem item(nullptr);
  const String name = u"left";
  const Variant value(42);
  for (auto _ : state) SetPropValue(item, name, value);
}
BENCHMARK(BM_SetPropValueByName);

// The floor a by-name access is measured against: the property record already at hand.
void BM_GetOrdPropCached(benchmark::State& state) {
  TBenchItem item(nullptr);
  const TPropInfo* prop = GetPropInfo(item, u"left");
  for (auto _ : state) benchmark::DoNotOptimize(GetOrdProp(item, *prop));
}
BENCHMARK(BM_GetOrdPropCached);

// Every record buffer, field and list is an object: creating one must not serialise threads.
void BM_ObjectCreateFree(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<TObject, FreeObject> object(new TObject);
    benchmark::DoNotOptimize(object.get());
  }
}
BENCHMARK(BM_ObjectCreateFree)->Threads(1)->Threads(4)->UseRealTime();

// The price an object pays once it is handed out as a weak handle.
void BM_ObjectCreateAsVariantFree(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<TObject, FreeObject> object(new TObject);
    benchmark::DoNotOptimize(Variant::FromObject(object.get()));
  }
}
BENCHMARK(BM_ObjectCreateAsVariantFree)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
