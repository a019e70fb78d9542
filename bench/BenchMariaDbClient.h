#pragma once
// The C client connected to a benchmark's server, as the peer side of the MariaDB benchmarks.
// Include it after our own headers: the C client defines macros under the protocol's own
// constant names.

#include <benchmark/benchmark.h>
#include <mysql.h>

#include "bench/BenchMariaDb.h"

namespace velmora::bench {

// nullptr, with the benchmark skipped and the client's error given, when it cannot connect.
inline MYSQL* ConnectClient(benchmark::State& state, const Server& server, const char* database) {
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql_real_connect(mysql, server.host.c_str(), server.user.c_str(), server.password.c_str(), database,
                          static_cast<unsigned>(server.port), nullptr, 0)) {
    state.SkipWithError(mysql_error(mysql));
    mysql_close(mysql);
    return nullptr;
  }
  return mysql;
}

}  // namespace velmora::bench
