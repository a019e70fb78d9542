// The in-memory record store at the size of a large result: one million records of five
// fields appended, sorted by two fields and filtered by one expression.

#include <benchmark/benchmark.h>

#include <vector>

#include "dac/core/MemData.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/core/RecordStoreFixture.h"

using namespace velmora::dac;
using velmora::rtl::Variant;

namespace {

constexpr int TotalRecords = 1000000;

class BenchStore : public testing::TestStore {
 public:
  BenchStore()
      : TestStore({{u"ID", dtInt32}, {u"QTY", dtInt32}, {u"PRICE", dtFloat}, {u"NAME", dtWStr, 12}, {u"DAY", dtDate}}) {}

  void fill() {
    std::vector<Byte> record(static_cast<std::size_t>(RecordSize()));
    const TFieldDesc& id = *FieldByName(u"ID");
    const TFieldDesc& qty = *FieldByName(u"QTY");
    const TFieldDesc& price = *FieldByName(u"PRICE");
    const TFieldDesc& name = *FieldByName(u"NAME");
    const TFieldDesc& day = *FieldByName(u"DAY");
    const velmora::rtl::String names[] = {u"Ciorba", u"Sarmale", u"Mici", u"Papanasi", u"Zacusca", u"Kurtos"};
    unsigned state = 12345;
    for (int i = 0; i < TotalRecords; ++i) {
      state = state * 1103515245u + 12345u;
      InitRecord(record.data());
      PutFieldAsVariant(id, record.data(), Variant(i), true);
      PutFieldAsVariant(qty, record.data(), Variant(static_cast<int>(state >> 16) % 1000), true);
      PutFieldAsVariant(price, record.data(), Variant((state >> 8) % 10000 / 100.0), true);
      PutFieldAsVariant(name, record.data(), Variant(names[(state >> 4) % 6]), true);
      PutFieldAsVariant(day, record.data(), Variant::FromDate(45000 + (state >> 12) % 365), true);
      AppendRecord(record.data());
    }
  }

 protected:
  void InternalOpen(bool) override { InitFields(); }
};

double bytesPerRecord(BenchStore& store) {
  const TBlockManager& blocks = store.BlockManager();
  std::size_t bytes = 0, items = 0;
  for (TBlockHeader* block = blocks.FirstBlock; block != nullptr; block = block->Next) {
    const auto* first = reinterpret_cast<const Byte*>(const_cast<TBlockManager&>(blocks).BlockItem(block, 0));
    const auto* second = reinterpret_cast<const Byte*>(const_cast<TBlockManager&>(blocks).BlockItem(block, 1));
    bytes += static_cast<std::size_t>(first - reinterpret_cast<const Byte*>(block)) +
             block->ItemCount * static_cast<std::size_t>(second - first);
    items += block->UsedItems;
  }
  return items == 0 ? 0 : static_cast<double>(bytes) / static_cast<double>(items);
}

void BM_AppendRecords(benchmark::State& state) {
  double perRecord = 0;
  for (auto _ : state) {
    BenchStore store;
    store.Open();
    store.fill();
    perRecord = bytesPerRecord(store);
    state.PauseTiming();
    store.Close();
    state.ResumeTiming();
  }
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * TotalRecords, benchmark::Counter::kIsRate);
  state.counters["bytes_per_record"] = perRecord;
}
BENCHMARK(BM_AppendRecords)->Unit(benchmark::kMillisecond);

void BM_SortByTwoFields(benchmark::State& state) {
  BenchStore store;
  store.Open();
  store.fill();
  for (auto _ : state) {
    store.SetIndexFieldNames(u"QTY; PRICE DESC");
    state.PauseTiming();
    store.SetIndexFieldNames(u"");
    state.ResumeTiming();
  }
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * TotalRecords, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SortByTwoFields)->Unit(benchmark::kMillisecond);

void BM_FilterByExpression(benchmark::State& state) {
  BenchStore store;
  store.Open();
  store.fill();
  Integer visible = 0;
  for (auto _ : state) {
    store.SetFilterText(u"QTY > 500 AND NAME LIKE 'S%'");
    store.FilterUpdated();
    visible = store.RecordCount();
  }
  benchmark::DoNotOptimize(visible);
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * TotalRecords, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilterByExpression)->Unit(benchmark::kMillisecond);

}  // namespace
