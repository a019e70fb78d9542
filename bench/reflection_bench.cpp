#include <benchmark/benchmark.h>

#include <memory>

#include "platform/rtl/Component.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"

using namespace velmora::rtl;

namespace {

class TBenchLabel : public TComponent {
  VELMORA_CLASS(TBenchLabel, TComponent)
 public:
  using TComponent::TComponent;
  const String& Caption() const { return caption_; }
  void SetCaption(const String& caption) { caption_ = caption; }
  Integer Left() const { return left_; }
  void SetLeft(Integer left) { left_ = left; }
  Integer Top() const { return top_; }
  void SetTop(Integer top) { top_ = top; }
  Integer Width() const { return width_; }
  void SetWidth(Integer width) { width_ = width; }
  Integer Height() const { return height_; }
  void SetHeight(Integer height) { height_ = height; }
  static void DefinePublished(TPublishedTable& table) {
    VELMORA_PROPERTY(table, TBenchLabel, Caption);
    VELMORA_PROPERTY(table, TBenchLabel, Left).Default(0);
    VELMORA_PROPERTY(table, TBenchLabel, Top).Default(0);
    VELMORA_PROPERTY(table, TBenchLabel, Width).Default(0);
    VELMORA_PROPERTY(table, TBenchLabel, Height).Default(0);
  }

 private:
  String caption_;
  Integer left_ = 0;
  Integer top_ = 0;
  Integer width_ = 0;
  Integer height_ = 0;
};

// Script name paths read and write host properties by name, in the case the script wrote.
void BM_GetPropValueByName(benchmark::State& state) {
  TBenchLabel label(nullptr);
  const String name = u"width";
  for (auto _ : state) benchmark::DoNotOptimize(GetPropValue(label, name));
}
BENCHMARK(BM_GetPropValueByName);

void BM_SetPropValueByName(benchmark::State& state) {
  TBenchLabel label(nullptr);
  const String name = u"width";
  const Variant value(42);
  for (auto _ : state) SetPropValue(label, name, value);
}
BENCHMARK(BM_SetPropValueByName);

// The floor a by-name access is measured against: the property record already at hand.
void BM_GetOrdPropCached(benchmark::State& state) {
  TBenchLabel label(nullptr);
  const TPropInfo* prop = GetPropInfo(label, u"width");
  for (auto _ : state) benchmark::DoNotOptimize(GetOrdProp(label, *prop));
}
BENCHMARK(BM_GetOrdPropCached);

void BM_FindComponentMixedCase(benchmark::State& state) {
  std::unique_ptr<TComponent, FreeObject> form(new TComponent(nullptr));
  for (int i = 0; i < state.range(0); ++i) (new TBenchLabel(form.get()))->SetName(u"Label" + IntToStr(i));
  const String lookedFor = u"lABEL" + IntToStr(state.range(0) / 2);
  for (auto _ : state) benchmark::DoNotOptimize(form->FindComponent(lookedFor));
}
BENCHMARK(BM_FindComponentMixedCase)->Arg(16)->Arg(1024);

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
