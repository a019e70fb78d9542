// 1,000,000 five-column rows opened with FetchAll through the provider record set (blocks
// of 25 and of 1000 rows) against sqlite3_step reading the same columns from the same
// file. Our time / its time is the cost of the fetch engine and record store.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "bench/BenchSqliteRows.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

using namespace velmora;
using namespace velmora::dac;

namespace {

void BM_RecordSetFetchAll(benchmark::State& state) {
  testing::TSqliteConnection connection;
  connection.SetProp(prServer, rtl::UTF8ToString(bench::BenchRowsFile()));
  connection.Connect(String());
  testing::TSqliteRecordSet recordSet;
  recordSet.SetConnection(&connection);
  recordSet.SetProp(prFetchRows, static_cast<Integer>(state.range(0)));
  recordSet.SetProp(prFetchAll, true);
  recordSet.SetSQL(rtl::UTF8ToString(bench::kBenchRowsSelect));
  for (auto _ : state) {
    recordSet.Open();
    if (recordSet.RecordCount() != 1000000) state.SkipWithError("wrong row count");
    recordSet.Close();
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_RecordSetFetchAll)->Arg(25)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Sqlite3Step(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(bench::BenchRowsFile().c_str(), &db);
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, bench::kBenchRowsSelect, -1, &statement, nullptr);
    std::int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
      benchmark::DoNotOptimize(sqlite3_column_int64(statement, 1));
      benchmark::DoNotOptimize(sqlite3_column_double(statement, 2));
      benchmark::DoNotOptimize(sqlite3_column_text16(statement, 3));
      benchmark::DoNotOptimize(sqlite3_column_text16(statement, 4));
      ++rows;
    }
    sqlite3_finalize(statement);
    if (rows != 1000000) state.SkipWithError("wrong row count");
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_Sqlite3Step)->Unit(benchmark::kMillisecond);

}  // namespace
