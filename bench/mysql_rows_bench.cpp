// Fetching 1,000,000 five-column rows as text rows: our session against the C client's
// mysql_use_result, and the provider record set reading them all into its record store
// against the C client's mysql_store_result (apart, and in turns within one benchmark for a
// ratio that holds under load), over TCP to the server of VELMORA_TEST_MYSQL
// (host:port:user:password).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "bench/BenchClock.h"
#include "bench/BenchMariaDb.h"
#include "dac/mysql/MySqlClasses.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "dac/mysql/MySqlSession.h"
#include "platform/rtl/Strings.h"

#include "bench/BenchMariaDbClient.h"

using namespace velmora;

namespace {

using bench::FindServer;
using bench::Server;

const char* const kDatabase = "velmora_test";
const char* const kSelect = "SELECT id, qty, price, name, created FROM bench_rows";

std::unique_ptr<dac::TMySqlSession> OpenSession(const Server& server) {
  auto session = std::make_unique<dac::TMySqlSession>();
  session->protocolType = dac::MYSQL_PROTOCOL_TCP;
  session->Connect(rtl::UTF8ToString(server.host), rtl::UTF8ToString(server.user), 0, u"", server.port,
                   rtl::UTF8ToString(kDatabase), rtl::UTF8ToString(server.password));
  return session;
}

void CreateTable(const Server& server) {
  static bool created = false;
  if (created) return;
  auto session = OpenSession(server);
  session->Query("CREATE TABLE IF NOT EXISTS bench_rows (id INT PRIMARY KEY, qty INT, price DECIMAL(10,2), "
                 "name VARCHAR(40), created DATETIME)");
  session->Query("TRUNCATE bench_rows");
  session->Query("INSERT INTO bench_rows SELECT seq, seq % 17, seq / 100, CONCAT('meal ', seq), "
                 "'2026-12-12 11:30:00' + INTERVAL seq SECOND FROM seq_1_to_1000000");
  created = true;
}

// Minor page faults this thread has taken so far: memory touched for the first time.
double threadMinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// Kernel-mode CPU seconds of this thread so far: socket reads and page faults.
double threadKernelSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
}

void BM_SessionTextRows(benchmark::State& state) {
  const auto server = FindServer();
  if (!server) {
    state.SkipWithError("VELMORA_TEST_MYSQL is not set");
    return;
  }
  CreateTable(*server);
  auto session = OpenSession(*server);
  for (auto _ : state) {
    session->Query(kSelect);
    session->status = dac::msUseResult;
    dac::TMySqlResultSet result(session.get());
    int64_t rows = 0, bytes = 0;
    while (result.Fetch(&result.Binds())) {
      ++rows;
      bytes += result.Binds().Items[3].Length;
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["rows"] = static_cast<double>(rows);
  }
}

void ConnectRecordSet(const Server& server, dac::TMySQLConnection& connection, dac::TMySQLRecordSet& recordSet) {
  connection.SetProp(dac::prUsername, rtl::UTF8ToString(server.user));
  connection.SetProp(dac::prPassword, rtl::UTF8ToString(server.password));
  connection.SetProp(dac::prServer, rtl::UTF8ToString(server.host));
  connection.SetProp(dac::prPort, server.port);
  connection.SetProp(dac::prDatabase, rtl::UTF8ToString(kDatabase));
  connection.SetProp(dac::prUseUnicode, true);
  connection.Connect(rtl::String());
  recordSet.SetConnection(&connection);
  recordSet.SetProp(dac::prFetchAll, true);
  recordSet.SetSQL(rtl::UTF8ToString(kSelect));
}

// The C client reading every row of the query, streamed (use) or first stored whole (store).
int64_t ClientRows(MYSQL* mysql, MYSQL_RES* (*takeResult)(MYSQL*)) {
  mysql_real_query(mysql, kSelect, std::strlen(kSelect));
  MYSQL_RES* result = takeResult(mysql);
  int64_t rows = 0, bytes = 0;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    ++rows;
    bytes += static_cast<int64_t>(mysql_fetch_lengths(result)[3]);
    benchmark::DoNotOptimize(row);
  }
  mysql_free_result(result);
  benchmark::DoNotOptimize(bytes);
  return rows;
}

void BM_RecordSetFetchAll(benchmark::State& state) {
  const auto server = FindServer();
  if (!server) {
    state.SkipWithError("VELMORA_TEST_MYSQL is not set");
    return;
  }
  CreateTable(*server);
  dac::TMySQLConnection connection;
  dac::TMySQLRecordSet recordSet;
  ConnectRecordSet(*server, connection, recordSet);
  // One untimed fill first, as the C client's side gets: each side is timed in a heap it has
  // already grown, not paying for the process's first touch of that memory.
  recordSet.Open();
  recordSet.Close();
  double faults = 0;
  for (auto _ : state) {
    const double before = threadMinorFaults();
    recordSet.Open();
    state.counters["rows"] = static_cast<double>(recordSet.RecordCount());
    recordSet.Close();
    faults += threadMinorFaults() - before;
  }
  state.counters["minor_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}

// The C client reading every row, streamed from the session (use) or first stored whole
// (store); the record set's FetchAll compares with the second.
void LibMariaDbRows(benchmark::State& state, MYSQL_RES* (*takeResult)(MYSQL*)) {
  const auto server = FindServer();
  if (!server) {
    state.SkipWithError("VELMORA_TEST_MYSQL is not set");
    return;
  }
  CreateTable(*server);
  MYSQL* mysql = ConnectClient(state, *server, kDatabase);
  if (mysql == nullptr) return;
  // The same untimed first run as the record set's.
  ClientRows(mysql, takeResult);
  double faults = 0;
  for (auto _ : state) {
    const double before = threadMinorFaults();
    state.counters["rows"] = static_cast<double>(ClientRows(mysql, takeResult));
    faults += threadMinorFaults() - before;
  }
  state.counters["minor_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
  mysql_close(mysql);
}

// The record set's FetchAll and the C client's store_result in turns within each iteration,
// each after an untimed first run: both meet the same machine load and the same warm heap,
// so their ratio holds on a busy machine where the two separate benchmarks drift apart.
void BM_RecordSetFetchAllBesideStoreResult(benchmark::State& state) {
  const auto server = FindServer();
  if (!server) {
    state.SkipWithError("VELMORA_TEST_MYSQL is not set");
    return;
  }
  CreateTable(*server);
  dac::TMySQLConnection connection;
  dac::TMySQLRecordSet recordSet;
  ConnectRecordSet(*server, connection, recordSet);
  MYSQL* mysql = ConnectClient(state, *server, kDatabase);
  if (mysql == nullptr) return;
  recordSet.Open();
  recordSet.Close();
  ClientRows(mysql, mysql_store_result);
  double ours = 0, theirs = 0, ourFaults = 0, theirFaults = 0, ourKernel = 0, theirKernel = 0;
  for (auto _ : state) {
    double start = bench::ThreadCpuSeconds();
    double faults = threadMinorFaults();
    double kernel = threadKernelSeconds();
    recordSet.Open();
    recordSet.Close();
    ours += bench::ThreadCpuSeconds() - start;
    ourFaults += threadMinorFaults() - faults;
    ourKernel += threadKernelSeconds() - kernel;

    start = bench::ThreadCpuSeconds();
    faults = threadMinorFaults();
    kernel = threadKernelSeconds();
    ClientRows(mysql, mysql_store_result);
    theirs += bench::ThreadCpuSeconds() - start;
    theirFaults += threadMinorFaults() - faults;
    theirKernel += threadKernelSeconds() - kernel;
  }
  mysql_close(mysql);
  state.counters["our_cpu_ms"] = benchmark::Counter(ours * 1000, benchmark::Counter::kAvgIterations);
  state.counters["its_cpu_ms"] = benchmark::Counter(theirs * 1000, benchmark::Counter::kAvgIterations);
  state.counters["cpu_ratio"] = ours / theirs;
  state.counters["our_faults"] = benchmark::Counter(ourFaults, benchmark::Counter::kAvgIterations);
  state.counters["its_faults"] = benchmark::Counter(theirFaults, benchmark::Counter::kAvgIterations);
  state.counters["our_kernel_ms"] = benchmark::Counter(ourKernel * 1000, benchmark::Counter::kAvgIterations);
  state.counters["its_kernel_ms"] = benchmark::Counter(theirKernel * 1000, benchmark::Counter::kAvgIterations);
}

void BM_LibMariaDbUseResult(benchmark::State& state) { LibMariaDbRows(state, mysql_use_result); }

void BM_LibMariaDbStoreResult(benchmark::State& state) { LibMariaDbRows(state, mysql_store_result); }

}  // namespace

BENCHMARK(BM_SessionTextRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibMariaDbUseResult)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSetFetchAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibMariaDbStoreResult)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSetFetchAllBesideStoreResult)->Unit(benchmark::kMillisecond)->Iterations(5);
