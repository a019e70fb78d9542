// 100,000 executions of a prepared three-parameter INSERT in one transaction: through the
// command component (parameters written into the provider's descriptors, connection taken
// and given back, the statement bound and stepped) against sqlite3_bind/step/reset of the
// same statement on the same file. Our time / its time is what the component layer costs
// per execution.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessTransaction.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"

using namespace velmora;
using namespace velmora::dac;

namespace {

constexpr int kExecutions = 100000;

// A fresh database file with the target table, removed when the run ends.
class BenchDatabase {
 public:
  BenchDatabase() {
    const char* folder = std::getenv("TMPDIR");
    path_ = std::string(folder && *folder ? folder : "/tmp") + "/velmora-command-XXXXXX.db";
    const int fd = ::mkstemps(path_.data(), 3);
    if (fd >= 0) ::close(fd);
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE bench_insert (a INTEGER, b TEXT, c REAL)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~BenchDatabase() {
    std::remove(path_.c_str());
    std::remove((path_ + "-journal").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_CommandComponentInsert(benchmark::State& state) {
  BenchDatabase database;
  testing::TSqliteDAConnection connection(nullptr);
  connection.SetLoginPrompt(false);
  connection.SetServer(rtl::UTF8ToString(database.path()));
  testing::TSqliteDASQL sql(nullptr);
  sql.SetConnection(&connection);
  sql.SQL().SetText(u"INSERT INTO bench_insert (a, b, c) VALUES (:a, :b, :c)");
  sql.Prepare();
  TDAParam* a = sql.ParamByName(u"a");
  TDAParam* b = sql.ParamByName(u"b");
  TDAParam* c = sql.ParamByName(u"c");
  const String text = u"row text";
  for (auto _ : state) {
    connection.UsedTransaction()->StartTransaction();
    for (int i = 0; i < kExecutions; ++i) {
      a->SetAsInteger(i);
      b->SetAsString(text);
      c->SetAsFloat(i * 0.5);
      sql.Execute();
    }
    connection.UsedTransaction()->Commit();
  }
  state.SetItemsProcessed(state.iterations() * kExecutions);
}
BENCHMARK(BM_CommandComponentInsert)->Unit(benchmark::kMillisecond);

void BM_SqliteBindStepReset(benchmark::State& state) {
  BenchDatabase database;
  sqlite3* db = nullptr;
  sqlite3_open(database.path().c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO bench_insert (a, b, c) VALUES (?, ?, ?)", -1, &statement, nullptr);
  const std::string text = "row text";
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kExecutions; ++i) {
      sqlite3_bind_int64(statement, 1, i);
      sqlite3_bind_text(statement, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(statement, 3, i * 0.5);
      sqlite3_step(statement);
      sqlite3_reset(statement);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kExecutions);
}
BENCHMARK(BM_SqliteBindStepReset)->Unit(benchmark::kMillisecond);

}  // namespace
