// A report dataset walking one million in-memory records and reading five fields by name,
// beside the same walk on the bare framework dataset (the report layer's cost is the
// ratio of the two; the goal is at most 1.2), and Calc of a field name and of an
// expression that runs a cached wrapper function.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dac/core/MemDS.h"
#include "platform/rtl/Strings.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxDBSet.h"
#include "tests/dac/core/RecordStoreFixture.h"

using namespace velmora::dac;
using velmora::rtl::String;
using velmora::rtl::Variant;
namespace report = velmora::report;

namespace {

constexpr int TotalRecords = 1000000;
const char16_t* const FieldNames[] = {u"ID", u"CODE", u"PRICE", u"QTY", u"DISH"};

// The store fills itself when it is opened, so no file or database takes part and the data is the
// same on every run. The field list given to the constructor has to cover every name in
// FieldNames, as both walks look the fields up by those names.
class BenchStore : public testing::TestStore {
 public:
  BenchStore()
      : TestStore({{u"ID", dtInt32}, {u"CODE", dtInt32}, {u"PRICE", dtFloat}, {u"QTY", dtInt32}, {u"DISH", dtWStr, 12}}) {}

 protected:
  // InitFields comes first because the record buffer is sized from RecordSize() afterwards. One
  // buffer then serves all the rows: InitRecord resets it, the five fields are put into it, and
  // AppendRecord hands it over before the next row reuses it.
  void InternalOpen(bool) override {
    InitFields();
    std::vector<Byte> record(static_cast<std::size_t>(RecordSize()));
    const String dishes[] = {u"Soup", u"Stew", u"Salad", u"Pie", u"Curry", u"Risotto"};
    for (int i = 0; i < TotalRecords; ++i) {
      InitRecord(record.data());
      PutFieldAsVariant(*FieldByName(u"ID"), record.data(), Variant(i), true);
      // The LL matters: i * 7919 reaches about 7.9 billion, past a 32-bit int, before the
      // remainder brings it back. As 7919 shares no factor with 1,000,000, each code from 0 to
      // 999,999 comes up once, in scattered order: i = 1 gives 7919 and i = 127 gives 5713.
      PutFieldAsVariant(*FieldByName(u"CODE"), record.data(), Variant(static_cast<int>((i * 7919LL) % TotalRecords)), true);
      // The remainder is taken first, then divided as a double: i = 1234 gives 234 and then 2.34.
      // Prices run from 0 to 9.99.
      PutFieldAsVariant(*FieldByName(u"PRICE"), record.data(), Variant(i % 1000 / 100.0), true);
      PutFieldAsVariant(*FieldByName(u"QTY"), record.data(), Variant(i % 17), true);
      PutFieldAsVariant(*FieldByName(u"DISH"), record.data(), Variant(dishes[i % 6]), true);
      AppendRecord(record.data());
    }
  }
};

// Members are destroyed in reverse order of declaration, so dataSet, declared first, outlives the
// reportDataSet that points at it. Keep that order when adding members.
struct Fixture {
  Fixture() {
    report::StartReportCore();
    dataSet->SetData(std::make_unique<BenchStore>());
    dataSet->Open();
    // The expressions passed to calc refer to this name, so the two must change together.
    reportDataSet.SetName(u"frxDBDataset1");
    reportDataSet.SetDataSet(dataSet.get());
    theReport.DataSets()->Add(&reportDataSet);
    theReport.PrepareScript();
  }
  std::unique_ptr<TMemDataSet> dataSet = std::make_unique<TMemDataSet>(nullptr);
  report::TfrxReport theReport{nullptr};
  report::TfrxDBDataset reportDataSet{nullptr};
};

// The million rows are built on the first call. Each benchmark calls this before its timed loop,
// which keeps the loading out of the figures.
Fixture& fixture() {
  static Fixture shared;
  return shared;
}

void BM_BareDataSetWalk(benchmark::State& state) {
  TMemDataSet& dataSet = *fixture().dataSet;
  for (auto _ : state) {
    // Summing the type codes of the values gives the reads a result that DoNotOptimize can hold on
    // to, at almost no cost of its own.
    std::size_t sum = 0;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
      for (const char16_t* name : FieldNames) sum += static_cast<std::size_t>(dataSet.FieldByName(name)->AsVariant().VarType());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * TotalRecords);
}

void BM_ReportDataSetWalk(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::size_t sum = 0;
    // Initialize and Finalize are inside the timed loop, so the report side of the ratio pays for
    // them on every walk.
    f.theReport.DataSets()->Initialize();
    for (f.reportDataSet.First(); !f.reportDataSet.Eof(); f.reportDataSet.Next())
      for (const char16_t* name : FieldNames) sum += static_cast<std::size_t>(f.reportDataSet.GetValue(name).VarType());
    f.theReport.DataSets()->Finalize();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * TotalRecords);
}

// The dataset stays on its first record for the whole loop, so only Calc is timed, with no
// navigation.
void calc(benchmark::State& state, const char16_t* expression) {
  Fixture& f = fixture();
  f.theReport.DataSets()->Initialize();
  f.reportDataSet.First();
  for (auto _ : state) benchmark::DoNotOptimize(f.theReport.Calc(expression));
  f.theReport.DataSets()->Finalize();
}

void BM_CalcFieldName(benchmark::State& state) { calc(state, u"frxDBDataset1.\"PRICE\""); }
void BM_CalcCachedWrapper(benchmark::State& state) { calc(state, u"<frxDBDataset1.\"PRICE\"> * 2 + 1"); }

}  // namespace

// One iteration is already a million records, so the count is fixed at three instead of being left
// for the library to choose.
BENCHMARK(BM_BareDataSetWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportDataSetWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CalcFieldName)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CalcCachedWrapper)->Unit(benchmark::kNanosecond);
