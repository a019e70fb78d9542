// The in-memory record store at the size of a large result: one million records of five
// fields appended, sorted by two fields and filtered by an expression. Sorting and
// filtering also run in SQLite over the same rows in memory, and each case reports the
// ratio of our time to SQLite's. Two cases keep a sorted store in order as it changes:
// records appended one by one, and records moved by editing their key.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dac/core/MemDS.h"
#include "dac/core/MemData.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/core/RecordStoreFixture.h"

using namespace velmora::dac;
using velmora::rtl::Variant;

namespace {

constexpr int TotalRecords = 1000000;
constexpr const char* DishNames[] = {"Ciorba", "Sarmale", "Mici", "Papanasi", "Zacusca", "Kurtos"};

struct Row {
  int id;
  int qty;
  double price;
  const char* name;
  double day;
};

// The same pseudo-random rows on every call.
template <class Visit>
void generateRows(Visit visit, int count = TotalRecords, unsigned seed = 12345) {
  unsigned state = seed;
  for (int i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    visit(Row{i, static_cast<int>(state >> 16) % 1000, (state >> 8) % 10000 / 100.0, DishNames[(state >> 4) % 6],
              static_cast<double>(45000 + (state >> 12) % 365)});
  }
}

class BenchStore : public testing::TestStore {
 public:
  BenchStore()
      : TestStore(
            {{u"ID", dtInt32}, {u"QTY", dtInt32}, {u"PRICE", dtFloat}, {u"NAME", dtWStr, 12}, {u"DAY", dtDate}}) {}

  void fill(int count = TotalRecords, unsigned seed = 12345) {
    std::vector<Byte> record(static_cast<std::size_t>(RecordSize()));
    const TFieldDesc& id = *FieldByName(u"ID");
    const TFieldDesc& qty = *FieldByName(u"QTY");
    const TFieldDesc& price = *FieldByName(u"PRICE");
    const TFieldDesc& name = *FieldByName(u"NAME");
    const TFieldDesc& day = *FieldByName(u"DAY");
    generateRows([&](const Row& row) {
      InitRecord(record.data());
      PutFieldAsVariant(id, record.data(), Variant(row.id), true);
      PutFieldAsVariant(qty, record.data(), Variant(row.qty), true);
      PutFieldAsVariant(price, record.data(), Variant(row.price), true);
      PutFieldAsVariant(name, record.data(), Variant(velmora::rtl::UTF8ToString(row.name)), true);
      PutFieldAsVariant(day, record.data(), Variant::FromDate(row.day), true);
      AppendRecord(record.data());
    }, count, seed);
  }

 protected:
  void InternalOpen(bool) override { InitFields(); }
};

// The same rows in an SQLite database in memory.
class SqliteTable {
 public:
  SqliteTable() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open failed");
    // Our LIKE tells case apart; SQLite's must too for both to count the same rows.
    execute("PRAGMA case_sensitive_like = ON");
    execute("CREATE TABLE dishes (id INTEGER, qty INTEGER, price REAL, name TEXT, day REAL)");
    execute("BEGIN");
    sqlite3_stmt* insert = prepare("INSERT INTO dishes VALUES (?, ?, ?, ?, ?)");
    generateRows([&](const Row& row) {
      sqlite3_bind_int(insert, 1, row.id);
      sqlite3_bind_int(insert, 2, row.qty);
      sqlite3_bind_double(insert, 3, row.price);
      sqlite3_bind_text(insert, 4, row.name, -1, SQLITE_STATIC);
      sqlite3_bind_double(insert, 5, row.day);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
      sqlite3_reset(insert);
    });
    sqlite3_finalize(insert);
    execute("COMMIT");
  }
  ~SqliteTable() { sqlite3_close(db_); }
  SqliteTable(const SqliteTable&) = delete;
  SqliteTable& operator=(const SqliteTable&) = delete;

  void execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "sqlite3_exec failed";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }

  long long count(const char* sql) {
    sqlite3_stmt* statement = prepare(sql);
    long long result = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) result = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return result;
  }

 private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    return statement;
  }

  sqlite3* db_ = nullptr;
};

template <class Work>
double timeSeconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our time is the benchmark's time; SQLite's is a counter, and the ratio beside it.
void reportAgainstSqlite(benchmark::State& state, double oursTotal, double sqliteTotal) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["records_per_second"] = benchmark::Counter(iterations * TotalRecords / oursTotal);
  state.counters["sqlite_ms"] = sqliteTotal / iterations * 1000;
  state.counters["ours_to_sqlite"] = oursTotal / sqliteTotal;
}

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

// Sorted by indexFieldNames, beside SQLite building the index createIndex names.
void sortAgainstSqlite(benchmark::State& state, const String& indexFieldNames, const char* createIndex,
                       const char* dropIndex) {
  BenchStore store;
  store.Open();
  store.fill();
  SqliteTable table;
  double ours = 0, sqlite = 0;
  for (auto _ : state) {
    const double elapsed = timeSeconds([&] { store.SetIndexFieldNames(indexFieldNames); });
    sqlite += timeSeconds([&] { table.execute(createIndex); });
    state.SetIterationTime(elapsed);
    ours += elapsed;
    store.SetIndexFieldNames(u"");
    table.execute(dropIndex);
  }
  reportAgainstSqlite(state, ours, sqlite);
}

// Filtered by filterText, beside SQLite counting the rows of countSql.
void filterAgainstSqlite(benchmark::State& state, const String& filterText, const char* countSql) {
  BenchStore store;
  store.Open();
  store.fill();
  SqliteTable table;
  double ours = 0, sqlite = 0;
  for (auto _ : state) {
    Integer visible = 0;
    long long counted = 0;
    const double elapsed = timeSeconds([&] {
      store.SetFilterText(filterText);
      store.FilterUpdated();
      visible = store.RecordCount();
    });
    sqlite += timeSeconds([&] { counted = table.count(countSql); });
    state.SetIterationTime(elapsed);
    ours += elapsed;
    if (visible != counted) {
      state.SkipWithError("the store and SQLite count different records");
      return;
    }
  }
  reportAgainstSqlite(state, ours, sqlite);
}

void BM_SortByTwoFields(benchmark::State& state) {
  sortAgainstSqlite(state, u"QTY; PRICE DESC", "CREATE INDEX by_qty_price ON dishes (qty, price DESC)",
                    "DROP INDEX by_qty_price");
}
BENCHMARK(BM_SortByTwoFields)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FilterByExpression(benchmark::State& state) {
  filterAgainstSqlite(state, u"QTY > 500 AND NAME LIKE 'S%'",
                      "SELECT count(*) FROM dishes WHERE qty > 500 AND name LIKE 'S%'");
}
BENCHMARK(BM_FilterByExpression)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SortByTextAndInteger(benchmark::State& state) {
  sortAgainstSqlite(state, u"NAME; QTY", "CREATE INDEX by_name_qty ON dishes (name, qty)", "DROP INDEX by_name_qty");
}
BENCHMARK(BM_SortByTextAndInteger)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FilterByTextEquality(benchmark::State& state) {
  filterAgainstSqlite(state, u"NAME = 'Sarmale'", "SELECT count(*) FROM dishes WHERE name = 'Sarmale'");
}
BENCHMARK(BM_FilterByTextEquality)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each iteration sorts a store of Records by two fields and prepares the changes, untimed,
// then times them: Prepare returns the work that makes Count changes.
template <class Prepare>
void timeSortedChanges(benchmark::State& state, int records, const char* counter, Prepare prepare) {
  const auto count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    BenchStore store;
    store.Open();
    store.fill(records);
    store.SetIndexFieldNames(u"QTY; PRICE DESC");
    auto change = prepare(store);
    state.ResumeTiming();
    change(count);
    benchmark::DoNotOptimize(store.RecordCount());
    state.PauseTiming();
    store.Close();
    state.ResumeTiming();
  }
  state.counters[counter] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(count), benchmark::Counter::kIsRate);
}

// Records appended one by one into a sorted store of 10,000.
void BM_AppendIntoSortedStore(benchmark::State& state) {
  timeSortedChanges(state, 10000, "records_per_second",
                    [](BenchStore& store) { return [&store](int count) { store.fill(count, 777); }; });
}
BENCHMARK(BM_AppendIntoSortedStore)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Records appended one by one through the dataset, each posted into a store sorted by two
// fields: the dataset reads the record's number after every post. The store is sorted while
// empty, or while holding 1,000 records (the second argument); only then has it an order of
// its own to return to, and it numbers its records differently.
void BM_AppendThroughSortedDataSet(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    TMemDataSet dataSet(nullptr);
    auto store = std::make_unique<BenchStore>();
    BenchStore& records = *store;
    dataSet.SetData(std::move(store));
    dataSet.Open();
    records.fill(static_cast<int>(state.range(1)));
    dataSet.SetIndexFieldNames(u"QTY; PRICE DESC");
    velmora::db::TField& id = *dataSet.FieldByName(u"ID");
    velmora::db::TField& qty = *dataSet.FieldByName(u"QTY");
    velmora::db::TField& price = *dataSet.FieldByName(u"PRICE");
    velmora::db::TField& name = *dataSet.FieldByName(u"NAME");
    velmora::db::TField& day = *dataSet.FieldByName(u"DAY");
    state.ResumeTiming();
    generateRows([&](const Row& row) {
      dataSet.Append();
      id.SetAsInteger(row.id);
      qty.SetAsInteger(row.qty);
      price.SetAsFloat(row.price);
      name.SetAsString(velmora::rtl::UTF8ToString(row.name));
      day.SetAsDateTime(row.day);
      dataSet.Post();
    }, count, 777);
    benchmark::DoNotOptimize(dataSet.RecNo());
    state.PauseTiming();
    dataSet.Close();
    state.ResumeTiming();
  }
  state.counters["records_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppendThroughSortedDataSet)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1000})
    ->Args({100000, 1000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Records of a sorted store of 100,000 picked at random get a new quantity, so each moves to
// another place of the order.
void BM_MoveByEditingKey(benchmark::State& state) {
  timeSortedChanges(state, 100000, "moves_per_second", [](BenchStore& store) {
    std::vector<TItemHeader*> items;
    for (TItemHeader* item = store.GetFirstItem(); item != nullptr; item = item->Next) items.push_back(item);
    return [&store, items](int count) {
      std::vector<Byte> record(static_cast<std::size_t>(store.RecordSize()));
      const TFieldDesc& qty = *store.FieldByName(u"QTY");
      unsigned random = 4242;
      for (int i = 0; i < count; ++i) {
        random = random * 1103515245u + 12345u;
        store.SetToItem(items[(random >> 8) % items.size()]);
        store.GetRecord(record.data());
        store.PutFieldAsVariant(qty, record.data(), Variant(static_cast<int>(random >> 16) % 1000), true);
        store.UpdateRecord(record.data());
      }
    };
  });
}
BENCHMARK(BM_MoveByEditingKey)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
