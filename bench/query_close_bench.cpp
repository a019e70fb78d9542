// Closing a query after a fetch break, over TCP to the server of VELMORA_TEST_MYSQL
// (host:port:user:password): a 1,000,000-row result read 10 rows far, then closed, beside the
// same result read to its end. Each reports the server's Bytes_sent per iteration.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchMariaDb.h"
#include "dac/mysql/MyAccess.h"
#include "platform/rtl/Strings.h"

using namespace velmora;

namespace {

const char16_t* const kSelect = u"SELECT seq, REPEAT('x', 60) AS pad FROM seq_1_to_1000000";

void configure(dac::TMyConnection& connection, const bench::Server& server) {
  connection.SetServer(rtl::UTF8ToString(server.host));
  connection.SetPort(server.port);
  connection.SetUsername(rtl::UTF8ToString(server.user));
  connection.SetPassword(rtl::UTF8ToString(server.password));
  // The row source is a sequence table, which is read through a current database.
  connection.SetDatabase(u"velmora_test");
  connection.SetLoginPrompt(false);
}

long long bytesSent(dac::TMyConnection& connection) {
  dac::TMyQuery status(nullptr);
  status.SetConnection(&connection);
  status.SQL().SetText(u"SHOW GLOBAL STATUS LIKE 'Bytes_sent'");
  status.Open();
  return status.Fields()[1]->AsLargeInt();
}

void run(benchmark::State& state, bool breakAfterTenRows) {
  const auto server = bench::FindServer();
  if (!server) {
    state.SkipWithError("VELMORA_TEST_MYSQL is not set");
    return;
  }
  dac::TMyConnection connection(nullptr);
  configure(connection, *server);
  connection.Connect();
  dac::TMyQuery query(nullptr);
  query.SetConnection(&connection);
  query.SQL().SetText(kSelect);
  query.SetFetchAll(!breakAfterTenRows);
  query.Options().SetCreateConnection(false);
  query.SetFetchRows(breakAfterTenRows ? 10 : 25);
  long long sent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long long before = bytesSent(connection);
    state.ResumeTiming();
    query.Open();
    if (breakAfterTenRows) {
      for (int i = 1; i < 10; ++i) query.Next();
      query.BreakExec();
    }
    query.Close();
    state.PauseTiming();
    sent += bytesSent(connection) - before;
    state.ResumeTiming();
  }
  state.counters["bytes_sent"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}

void BM_CloseAfterFetchBreak(benchmark::State& state) { run(state, true); }
void BM_ReadWholeResult(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_CloseAfterFetchBreak)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadWholeResult)->Unit(benchmark::kMillisecond)->Iterations(2);
