// The query component against the C client, over TCP to the server of VELMORA_TEST_MYSQL
// (host:port:user:password):
// - 1,000,000 five-column rows read with FetchAll through TMyQuery and through the C client's
//   mysql_store_result in the same iteration: our CPU time / its CPU time (of this thread, so
//   neither the server nor other load on the machine counts), and the heap our record store
//   holds per row / the bytes of the row values the text protocol carries;
// - 10,000 cached inserts written by ApplyUpdates (UpdateBatchSize 1 and 100) beside the
//   mariadb client running the same INSERT statements from a file.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bench/BenchClock.h"
#include "bench/BenchMariaDb.h"
#include "dac/mysql/MyAccess.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

#include "bench/BenchMariaDbClient.h"

using namespace velmora;

namespace {

using bench::FindServer;
using bench::Server;

const char* const kDatabase = "velmora_test";
const char* const kSelect = "SELECT id, qty, price, name, created FROM bench_query_rows";
constexpr int kInserts = 10000;

// On an empty result the run is already marked as skipped, and the caller has to return without
// touching the server settings.
std::optional<Server> serverOrSkip(benchmark::State& state) {
  auto server = FindServer();
  if (!server) state.SkipWithError("VELMORA_TEST_MYSQL is not set");
  return server;
}

// Bytes the process heap has handed out and not taken back.
std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  // uordblks counts the blocks in use inside the arenas and hblkhd those malloc mapped separately.
  // Large blocks usually fall in the second group, so a big store would be undercounted without
  // it.
  return info.uordblks + info.hblkhd;
}

void configure(dac::TMyConnection& connection, const Server& server) {
  connection.SetServer(rtl::UTF8ToString(server.host));
  connection.SetPort(server.port);
  connection.SetUsername(rtl::UTF8ToString(server.user));
  connection.SetPassword(rtl::UTF8ToString(server.password));
  connection.SetDatabase(rtl::UTF8ToString(kDatabase));
  connection.SetLoginPrompt(false);
}


// Fills the table once per process, however often the benchmark function is entered. The flag is
// set last, so a fill that ends in an exception is tried again at the next call.
void CreateRows(dac::TMyConnection& connection) {
  static bool created = false;
  if (created) return;
  connection.ExecSQL(u"CREATE TABLE IF NOT EXISTS bench_query_rows (id INT PRIMARY KEY, qty INT, "
                     u"price DECIMAL(10,2), name VARCHAR(40), created DATETIME)");
  // Rows left by an earlier process would collide with the primary keys inserted next.
  connection.ExecSQL(u"TRUNCATE bench_query_rows");
  // The rows come from MariaDB's sequence engine, without a client-side loop. For example, seq 18
  // gives qty 1, price 0.18, name 'meal 18' and created 11:30:18.
  connection.ExecSQL(u"INSERT INTO bench_query_rows SELECT seq, seq % 17, seq / 100, CONCAT('meal ', seq), "
                     u"'2026-12-12 11:30:00' + INTERVAL seq SECOND FROM seq_1_to_1000000");
  created = true;
}

void BM_QueryFetchAllBesideStoreResult(benchmark::State& state) {
  const auto server = serverOrSkip(state);
  if (!server) return;
  dac::TMyConnection connection(nullptr);
  configure(connection, *server);
  CreateRows(connection);
  MYSQL* mysql = ConnectClient(state, *server, kDatabase);
  if (mysql == nullptr) return;
  dac::TMyQuery query(nullptr);
  query.SetConnection(&connection);
  query.SQL().SetText(rtl::UTF8ToString(kSelect));

  // All but rows are sums over the iterations; rows keeps the count of the last one.
  double ours = 0, theirs = 0, storeBytes = 0, rawBytes = 0, rows = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    double start = bench::ThreadCpuSeconds();
    query.Open();
    ours += bench::ThreadCpuSeconds() - start;
    // The heap is read while the query is still open, because closing it may release the records
    // being measured. The CPU clock was stopped on the line above, so the heap query is not
    // charged to our side.
    storeBytes += static_cast<double>(heapInUse() - before);
    rows = query.RecordCount();
    query.Close();

    start = bench::ThreadCpuSeconds();
    mysql_real_query(mysql, kSelect, std::strlen(kSelect));
    MYSQL_RES* result = mysql_store_result(mysql);
    const unsigned columns = mysql_num_fields(result);
    double bytes = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      // The lengths belong to the row fetched last, so they are read again for each row. A NULL
      // value adds 0 bytes.
      const unsigned long* lengths = mysql_fetch_lengths(result);
      for (unsigned i = 0; i < columns; ++i) bytes += static_cast<double>(lengths[i]);
      benchmark::DoNotOptimize(row);
    }
    mysql_free_result(result);
    theirs += bench::ThreadCpuSeconds() - start;
    rawBytes += bytes;
  }
  mysql_close(mysql);
  state.counters["rows"] = rows;
  state.counters["our_cpu_ms"] = benchmark::Counter(ours * 1000, benchmark::Counter::kAvgIterations);
  state.counters["its_cpu_ms"] = benchmark::Counter(theirs * 1000, benchmark::Counter::kAvgIterations);
  state.counters["cpu_ratio"] = ours / theirs;
  // storeBytes covers every iteration but rows only one, so kAvgIterations supplies the missing
  // division. Three fills of 90,000,000 bytes over 1,000,000 rows give 270, reported as 90 per
  // row.
  state.counters["store_bytes_per_row"] = benchmark::Counter(storeBytes / rows, benchmark::Counter::kAvgIterations);
  state.counters["raw_bytes_per_row"] = benchmark::Counter(rawBytes / rows, benchmark::Counter::kAvgIterations);
  // Both sums span the same iterations, so their quotient needs no averaging.
  state.counters["bytes_ratio"] = storeBytes / rawBytes;
}

// Builds the same values the cached inserts use, so both sides write equal rows: id 18 gives (18,
// 1, 'meal 18').
std::string insertText(int id) {
  return "INSERT INTO bench_query_ins (id, qty, name) VALUES (" + std::to_string(id) + ", " + std::to_string(id % 17) +
         ", 'meal " + std::to_string(id) + "')";
}

// Times ApplyUpdates alone: emptying the table, filling the cache with appended rows, committing
// and closing all happen while the clock is paused. The batch size comes from the benchmark's
// argument.
void BM_CachedInsertsApplyUpdates(benchmark::State& state) {
  const auto server = serverOrSkip(state);
  if (!server) return;
  dac::TMyConnection connection(nullptr);
  configure(connection, *server);
  connection.ExecSQL(u"CREATE TABLE IF NOT EXISTS bench_query_ins (id INT PRIMARY KEY, qty INT, name VARCHAR(40))");
  dac::TMyQuery query(nullptr);
  query.SetConnection(&connection);
  query.SQL().SetText(u"SELECT id, qty, name FROM bench_query_ins");
  query.SetCachedUpdates(true);
  query.Options().SetUpdateBatchSize(static_cast<rtl::Integer>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration inserts ids 1 to 10000 again, which would break the primary key if the
    // previous rows were still there.
    connection.ExecSQL(u"TRUNCATE bench_query_ins");
    query.Open();
    for (int id = 1; id <= kInserts; ++id) {
      query.Append();
      query.Fields()[0]->SetAsInteger(id);
      query.Fields()[1]->SetAsInteger(id % 17);
      query.Fields()[2]->SetAsString(rtl::UTF8ToString("meal " + std::to_string(id)));
      query.Post();
    }
    state.ResumeTiming();
    query.ApplyUpdates();
    state.PauseTiming();
    query.CommitUpdates();
    query.Close();
    // The clock must be running when the iteration ends, since the next one begins by pausing it.
    state.ResumeTiming();
  }
  state.counters["rows"] = kInserts;
}

// The mariadb client reading the same INSERT statements from a file, one per line.
void BM_CachedInsertsClientFromFile(benchmark::State& state) {
  const auto server = serverOrSkip(state);
  if (!server) return;
  velmora::testing::TempFile truncate("TRUNCATE bench_query_ins;\n", ".sql");
  std::string script;
  // The whole script is built before the loop, so neither composing the statements nor writing the
  // file is timed.
  for (int id = 1; id <= kInserts; ++id) script += insertText(id) + ";\n";
  velmora::testing::TempFile inserts(script, ".sql");
  // The client started below inherits this variable, which keeps the password off its command
  // line.
  setenv("MYSQL_PWD", server->password.c_str(), 1);
  // The text ends in a redirection, so a script path has to be appended and the command needs a
  // shell to run it. --no-defaults must come first among the options, and --protocol=TCP stops a
  // host of localhost from selecting the Unix socket.
  const std::string client = "mariadb --no-defaults --protocol=TCP -h " + server->host + " -P " +
                             std::to_string(server->port) + " -u " + server->user + " " + kDatabase + " < ";
  {
    // The table must exist before the first TRUNCATE script runs. The inner scope destroys this
    // connection before the timed loop starts.
    dac::TMyConnection connection(nullptr);
    configure(connection, *server);
    connection.ExecSQL(u"CREATE TABLE IF NOT EXISTS bench_query_ins (id INT PRIMARY KEY, qty INT, name VARCHAR(40))");
  }
  for (auto _ : state) {
    state.PauseTiming();
    velmora::testing::RunCommand(client + truncate.Path());
    state.ResumeTiming();
    // The measured time includes starting the client process and its login, besides the inserts
    // themselves.
    const auto result = velmora::testing::RunCommand(client + inserts.Path());
    if (result.exitCode != 0) state.SkipWithError(result.output.c_str());
  }
  state.counters["rows"] = kInserts;
}

}  // namespace

// The count is fixed at 3, so the library does not search for one by repeating these long runs.
BENCHMARK(BM_QueryFetchAllBesideStoreResult)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CachedInsertsApplyUpdates)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CachedInsertsClientFromFile)->Unit(benchmark::kMillisecond)->Iterations(3);
