#include <benchmark/benchmark.h>

#include <memory>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"

using namespace velmora::rtl;

namespace {

class TBenchItem : public TComponent {
  VELMORA_CLASS(TBenchItem, TComponent)
 public:
  using TComponent::TComponent;
  const String& Caption() const { return caption_; }
  void SetCaption(const String& caption) { caption_ = caption; }
  Integer Left() const { return left_; }
  void SetLeft(Integer left) { left_ = left; }
  static void DefinePublished(TPublishedTable& table) {
    VELMORA_PROPERTY(table, TBenchItem, Caption);
    VELMORA_PROPERTY(table, TBenchItem, Left).Default(0);
  }

 private:
  String caption_;
  Integer left_ = 0;
};

class TBenchForm : public TComponent {
  VELMORA_CLASS(TBenchForm, TComponent)
 public:
  using TComponent::TComponent;
  void GetChildren(const TGetChildProc& proc, TComponent*) override {
    for (int i = 0; i < ComponentCount(); ++i) proc(Components(i));
  }
};

std::unique_ptr<TBenchForm, FreeObject> makeForm(int count) {
  std::unique_ptr<TBenchForm, FreeObject> form(new TBenchForm(nullptr));
  form->SetName(u"Form1");
  for (int i = 0; i < count; ++i) {
    auto* item = new TBenchItem(form.get());
    item->SetName(u"Memo" + IntToStr(i));
    item->SetCaption(u"[pozorder.\"nume\"]");
    item->SetLeft(i);
  }
  return form;
}

// Forms and report pages look names up by the thousand while they are built.
void BM_FindComponent(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto form = makeForm(count);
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
  const std::string xml = TWriter().WriteRootComponent(makeForm(static_cast<int>(state.range(0))).get());
  for (auto _ : state) {
    std::unique_ptr<TComponent, FreeObject> form(TReader(xml).ReadRootComponent(nullptr));
    benchmark::DoNotOptimize(form.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadFormDescription)->Arg(1000);

}  // namespace
