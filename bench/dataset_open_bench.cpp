// 1,000,000 five-column rows opened with FetchAll through the query dataset of the SQLite
// test provider and walked with First/Next, every field read as text; beside the provider
// record set alone walked the same way, and sqlite3_step reading each column as text from
// the same file. The counters are our time over theirs: vs_recordset is the cost of the
// dataset layer over its record store, vs_sqlite3 the cost of the whole path.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

using namespace velmora;
using namespace velmora::dac;

namespace {

constexpr int kRows = 1000000;
const char* const kSelect = "SELECT id, qty, price, name, note FROM bench_rows";

// The database file, made once per process and removed at exit.
const std::string& DatabaseFile() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string file = std::string(folder && *folder ? folder : "/tmp") + "/velmora-bench-XXXXXX.db";
    const int fd = ::mkstemps(file.data(), 3);
    if (fd >= 0) ::close(fd);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, name VARCHAR(40), "
                 "note VARCHAR(20));"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                 "INSERT INTO bench_rows SELECT i, i % 17, i / 100.0, 'meal ' || i, 'note' FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    static const std::string removeAtExit = file;
    std::atexit([] { std::remove(removeAtExit.c_str()); });
    return file;
  }();
  return path;
}

template <class Action>
double secondsOf(Action&& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The three ways through the same rows; each returns the length of the text it read, so
// that nothing is optimised away.
class Readers {
 public:
  Readers() {
    connection_.SetLoginPrompt(false);
    connection_.SetServer(rtl::UTF8ToString(DatabaseFile()));
    dataSet_.SetConnection(&connection_);
    dataSet_.SetFetchAll(true);
    dataSet_.SQL().SetText(rtl::UTF8ToString(kSelect));
    connection_.Connect();

    provider_.SetProp(prServer, rtl::UTF8ToString(DatabaseFile()));
    provider_.Connect(String());
    recordSet_.SetConnection(&provider_);
    recordSet_.SetProp(prFetchAll, true);
    recordSet_.SetSQL(rtl::UTF8ToString(kSelect));

    sqlite3_open(DatabaseFile().c_str(), &db_);
  }
  ~Readers() { sqlite3_close(db_); }

  std::size_t dataSet() {
    std::size_t length = 0;
    dataSet_.Open();
    for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next())
      for (db::TField* field : dataSet_.Fields()) length += field->AsString().size();
    dataSet_.Close();
    return length;
  }

  std::size_t recordSet() {
    std::size_t length = 0;
    recordSet_.Open();
    Byte* record = nullptr;
    recordSet_.AllocRecBuf(record);
    const TFieldDescs& fields = recordSet_.Fields();
    rtl::Variant value;
    for (recordSet_.SetToBegin(); recordSet_.GetNextRecord(record), !recordSet_.Eof();)
      for (Integer i = 0; i < fields.Count(); ++i) {
        recordSet_.GetFieldAsVariant(*fields[i], record, value);
        length += rtl::VarToStr(value).size();
      }
    recordSet_.FreeRecBuf(record);
    recordSet_.Close();
    return length;
  }

  std::size_t sqlite() {
    std::size_t length = 0;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, kSelect, -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
      for (int column = 0; column < 5; ++column) {
        sqlite3_column_text16(statement, column);
        length += static_cast<std::size_t>(sqlite3_column_bytes16(statement, column)) / 2;
      }
    sqlite3_finalize(statement);
    return length;
  }

 private:
  testing::TSqliteDAConnection connection_{nullptr};
  testing::TSqliteDADataSet dataSet_{nullptr};
  testing::TSqliteConnection provider_;
  testing::TSqliteRecordSet recordSet_;
  sqlite3* db_ = nullptr;
};

void BM_DataSetOpenWalk(benchmark::State& state) {
  Readers readers;
  double ours = 0;
  double recordSet = 0;
  double sqlite = 0;
  for (auto _ : state) {
    std::size_t length = 0;
    ours += secondsOf([&] { length = readers.dataSet(); });
    state.PauseTiming();
    std::size_t recordSetLength = 0;
    std::size_t sqliteLength = 0;
    recordSet += secondsOf([&] { recordSetLength = readers.recordSet(); });
    sqlite += secondsOf([&] { sqliteLength = readers.sqlite(); });
    // Floats print in each way's own form, so only an empty read shows a fault.
    if (length == 0 || recordSetLength == 0 || sqliteLength == 0) state.SkipWithError("a read found no rows");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["vs_recordset"] = ours / recordSet;
  state.counters["vs_sqlite3"] = ours / sqlite;
}
BENCHMARK(BM_DataSetOpenWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
