// The memory dataset over one million records: Locate by a key the store is sorted on
// (searched by halves) and by one it is not (scanned), and a scroll through every record
// reading each field.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dac/core/MemDS.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/core/RecordStoreFixture.h"

using namespace velmora::dac;
using velmora::rtl::Variant;

namespace {

constexpr int TotalRecords = 1000000;

class BenchStore : public testing::TestStore {
 public:
  BenchStore() : TestStore({{u"ID", dtInt32}, {u"CODE", dtInt32}, {u"PRICE", dtFloat}, {u"DISH", dtWStr, 12}}) {}

 protected:
  // Rows as a fetch delivers them: ID ascending, CODE a scrambled copy of it.
  void InternalOpen(bool) override {
    InitFields();
    std::vector<Byte> record(static_cast<std::size_t>(RecordSize()));
    const TFieldDesc& id = *FieldByName(u"ID");
    const TFieldDesc& code = *FieldByName(u"CODE");
    const TFieldDesc& price = *FieldByName(u"PRICE");
    const TFieldDesc& dish = *FieldByName(u"DISH");
    const velmora::rtl::String dishes[] = {u"Soup", u"Stew", u"Salad", u"Pie", u"Curry", u"Risotto"};
    for (int i = 0; i < TotalRecords; ++i) {
      InitRecord(record.data());
      PutFieldAsVariant(id, record.data(), Variant(i), true);
      PutFieldAsVariant(code, record.data(), Variant(static_cast<int>((i * 7919LL) % TotalRecords)), true);
      PutFieldAsVariant(price, record.data(), Variant(i % 1000 / 100.0), true);
      PutFieldAsVariant(dish, record.data(), Variant(dishes[i % 6]), true);
      AppendRecord(record.data());
    }
  }
};

std::unique_ptr<TMemDataSet> openDataSet(const char16_t* order) {
  auto dataSet = std::make_unique<TMemDataSet>(nullptr);
  dataSet->SetData(std::make_unique<BenchStore>());
  dataSet->Open();
  dataSet->SetIndexFieldNames(order);
  return dataSet;
}

// Keys spread over the whole range, so that the scan goes half way on average.
void locate(benchmark::State& state, const char16_t* order) {
  std::unique_ptr<TMemDataSet> dataSet = openDataSet(order);
  int key = 0;
  for (auto _ : state) {
    key = (key + 389123) % TotalRecords;
    bool found = dataSet->Locate(u"CODE", Variant(key), {});
    benchmark::DoNotOptimize(found);
  }
}

void BM_LocateSorted(benchmark::State& state) { locate(state, u"CODE"); }
void BM_LocateUnsorted(benchmark::State& state) { locate(state, u""); }

// The first record at or above a key: the search walks the sorted records, it cannot halve.
void BM_LocateExNearestSorted(benchmark::State& state) {
  std::unique_ptr<TMemDataSet> dataSet = openDataSet(u"CODE");
  int key = 0;
  for (auto _ : state) {
    key = (key + 389123) % TotalRecords;
    bool found = dataSet->LocateEx(u"CODE", Variant(key), {lxNearest});
    benchmark::DoNotOptimize(found);
  }
}

void BM_ScrollReadingEveryField(benchmark::State& state) {
  std::unique_ptr<TMemDataSet> dataSet = openDataSet(u"");
  for (auto _ : state) {
    double sum = 0;
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next())
      for (velmora::db::TField* field : dataSet->Fields()) sum += static_cast<double>(field->AsString().size());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * TotalRecords);
}

}  // namespace

BENCHMARK(BM_LocateSorted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocateUnsorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateExNearestSorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollReadingEveryField)->Unit(benchmark::kMillisecond)->Iterations(1);
