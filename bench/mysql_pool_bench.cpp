// A pooled MySQL session taken and given back, beside connecting and closing a new session to
// the same server (VELMORA_TEST_MYSQL, as the tests use it).
#include <benchmark/benchmark.h>

#include "dac/mysql/MyConnectionPool.h"
#include "dac/mysql/MySqlClasses.h"
#include "platform/rtl/Strings.h"
#include "bench/BenchMariaDb.h"

namespace {

using namespace velmora;
using namespace velmora::dac;

void configure(TCRConnectionParameters& key, const bench::Server& settings) {
  key.Server = rtl::UTF8ToString(settings.host);
  key.Username = rtl::UTF8ToString(settings.user);
  key.Password = rtl::UTF8ToString(settings.password);
  key.SetProp(prPort, settings.port);
  key.SetProp(prDatabase, String(u"velmora_test"));
}

void BM_PooledTakeAndReturn(benchmark::State& state) {
  const auto settings = bench::FindServer();
  // SkipWithError only marks the run, so the return is what keeps the empty optional from being
  // dereferenced below.
  if (!settings) {
    state.SkipWithError("VELMORA_TEST_MYSQL is not set");
    return;
  }
  TMyConnectionParameters key;
  // The key is filled once, outside the loop, so the timing holds only the take and the return.
  configure(key, *settings);
  for (auto _ : state) {
    TCRConnection* connection = TCRConnectionPoolManager::GetConnection(MyConnectionPoolManagerClass(), key, nullptr);
    // Each session goes back before the next take, so this loop holds at most one at a time.
    connection->ReturnToPool();
  }
}
// Waiting for the server uses no CPU time in this thread, so the rates are based on wall-clock
// time.
BENCHMARK(BM_PooledTakeAndReturn)->UseRealTime();

void BM_NewSessionConnectAndClose(benchmark::State& state) {
  const auto settings = bench::FindServer();
  if (!settings) {
    state.SkipWithError("VELMORA_TEST_MYSQL is not set");
    return;
  }
  for (auto _ : state) {
    // Built anew in each iteration, so that construction, property setting and destruction are
    // timed along with the connect and disconnect.
    TMySQLConnection connection;
    connection.SetProp(prServer, rtl::UTF8ToString(settings->host));
    connection.SetProp(prUsername, rtl::UTF8ToString(settings->user));
    connection.SetProp(prPassword, rtl::UTF8ToString(settings->password));
    connection.SetProp(prPort, settings->port);
    connection.SetProp(prDatabase, String(u"velmora_test"));
    connection.Connect(String());
    connection.Disconnect();
  }
}
BENCHMARK(BM_NewSessionConnectAndClose)->UseRealTime();

}  // namespace
