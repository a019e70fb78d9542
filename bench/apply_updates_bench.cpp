// 10,000 records inserted into a dataset with cached updates and written by ApplyUpdates
// (one transaction, one generated INSERT per record) against sqlite3_bind/step/reset of the
// same INSERT in one transaction on the same file. The counter "ours/its" is our time over
// its time: the cost of the updater, its parameter filling and the command layers.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/BenchSqliteRows.h"
#include "dac/access/DAConnectionOptions.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

using namespace velmora;
using namespace velmora::dac;

namespace {

constexpr int kRows = 10000;
const char* const kInsert = "INSERT INTO bench_ins (id, qty, price, name) VALUES (?, ?, ?, ?)";

// The database file, made once per process and removed at exit.
const std::string& DatabaseFile() {
  static const std::string path = bench::TempSqliteFile(
      "CREATE TABLE bench_ins (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, name VARCHAR(40))");
  return path;
}

void Exec(const char* SQL) {
  sqlite3* db = nullptr;
  sqlite3_open(DatabaseFile().c_str(), &db);
  sqlite3_exec(db, SQL, nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The baseline: the rows bound and stepped one by one inside BEGIN and COMMIT.
double Sqlite3Inserts() {
  sqlite3* db = nullptr;
  sqlite3_open(DatabaseFile().c_str(), &db);
  const auto start = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &statement, nullptr);
  for (int i = 1; i <= kRows; ++i) {
    const std::string name = "meal " + std::to_string(i);
    sqlite3_bind_int64(statement, 1, i);
    sqlite3_bind_int64(statement, 2, i % 17);
    sqlite3_bind_double(statement, 3, i / 100.0);
    sqlite3_bind_text(statement, 4, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(statement);
    sqlite3_reset(statement);
  }
  sqlite3_finalize(statement);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  sqlite3_close(db);
  return elapsed.count();
}

void BM_ApplyUpdatesCachedInserts(benchmark::State& state) {
  testing::TSqliteDAConnection connection(nullptr);
  connection.SetLoginPrompt(false);
  connection.SetServer(rtl::UTF8ToString(DatabaseFile()));
  // ApplyUpdates then writes everything in one transaction of its own.
  connection.SetMultipleTransactionsSupported(true);
  connection.Options().SetDisconnectedMode(true);
  testing::TSqliteDADataSet dataSet(nullptr);
  dataSet.SetConnection(&connection);
  dataSet.SQL().SetText(u"SELECT id, qty, price, name FROM bench_ins");
  dataSet.SetKeyFields(u"id");
  dataSet.SetCachedUpdates(true);
  double ours = 0;
  double its = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Exec("DELETE FROM bench_ins");
    its += Sqlite3Inserts();
    Exec("DELETE FROM bench_ins");
    dataSet.Open();
    for (int i = 1; i <= kRows; ++i) {
      dataSet.Append();
      dataSet.Fields()[0]->SetAsInteger(i);
      dataSet.Fields()[1]->SetAsInteger(i % 17);
      dataSet.Fields()[2]->SetAsFloat(i / 100.0);
      dataSet.Fields()[3]->SetAsString(u"meal " + rtl::IntToStr(i));
      dataSet.Post();
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    dataSet.ApplyUpdates();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    ours += elapsed.count();
    state.PauseTiming();
    dataSet.Close();
    sqlite3* db = nullptr;
    sqlite3_open(DatabaseFile().c_str(), &db);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM bench_ins", -1, &count, nullptr);
    sqlite3_step(count);
    if (sqlite3_column_int(count, 0) != kRows) state.SkipWithError("rows missing after ApplyUpdates");
    sqlite3_finalize(count);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["ours/its"] = its > 0 ? ours / its : 0;
}
BENCHMARK(BM_ApplyUpdatesCachedInserts)->Unit(benchmark::kMillisecond);

void BM_Sqlite3BindStepReset(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Exec("DELETE FROM bench_ins");
    state.ResumeTiming();
    benchmark::DoNotOptimize(Sqlite3Inserts());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Sqlite3BindStepReset)->Unit(benchmark::kMillisecond);

}  // namespace
