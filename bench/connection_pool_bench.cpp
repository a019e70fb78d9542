// A pooled connection taken and given back, on 1 and 8 threads, beside opening and closing
// a new connection to the same SQLite file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dac/access/CRConnectionPool.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace {

using namespace velmora;
using namespace velmora::dac;
using velmora::dac::testing::TSqliteConnection;
using velmora::dac::testing::TSqliteConnectionPoolManager;

// One database file for the whole run, removed at exit.
const std::string& databasePath() {
  // Initialising a local static is thread-safe, so the 8 benchmark threads share one file name,
  // and whichever comes first creates the file.
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/velmora-pool-bench-XXXXXX.db";
    const int fd = ::mkstemps(name.data(), 3);
    if (fd < 0) std::abort();
    ::close(fd);
    return name;
  }();
  // Built after the path and therefore destroyed before it, so the name is still valid when the
  // file is removed.
  static const struct Remover {
    ~Remover() { std::remove(path.c_str()); }
  } remover;
  return path;
}

void BM_PooledTakeAndReturn(benchmark::State& state) {
  TCRConnectionParameters key;
  key.Server = rtl::UTF8ToString(databasePath());
  for (auto _ : state) {
    TCRConnection* connection =
        TCRConnectionPoolManager::GetConnection(&PoolManagerClassOf<TSqliteConnectionPoolManager>, key, nullptr);
    benchmark::DoNotOptimize(connection);
    // Given back within the same pass, so a thread holds at most one connection at a time.
    connection->ReturnToPool();
  }
}
// Wall-clock time also counts what a thread spends waiting for the others, which CPU time would
// leave out.
BENCHMARK(BM_PooledTakeAndReturn)->Threads(1)->Threads(8)->UseRealTime();

void BM_NewConnectionOpenAndClose(benchmark::State& state) {
  const String server = rtl::UTF8ToString(databasePath());
  for (auto _ : state) {
    // Constructed inside the loop, so creating and destroying the object is measured along with
    // connecting.
    TSqliteConnection connection;
    connection.SetServer(server);
    connection.Connect(String());
    connection.Disconnect();
  }
}
BENCHMARK(BM_NewConnectionOpenAndClose)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
