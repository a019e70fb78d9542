// `velmora x`, the unattended daily close as cron starts it, on a Wednesday whose next day
// has no order lines: the real program with only the installation's keys in its environment,
// against the server of VELMORA_TEST_MYSQL (host:port:user:password; the weekday fixed by
// init_connect for a login without SUPER). A day without lines writes no report and mails
// nothing. The close waits 5,500 ms by design: the administration screen's 2,000 ms timer,
// 1,000 ms after setting the blocked day, 1,500 ms after the copy connects and 1,000 ms after
// the copy. Counters: wall_ms, one run from start to exit; waits_ms; beyond_waits_ms, the
// difference, which is the program's own work and start-up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/BenchMariaDb.h"
#include "tests/support/Process.h"
#include "tests/support/TestCertificates.h"

namespace {

using velmora::bench::Server;
using velmora::testing::RunCommand;

constexpr double kWaitsMs = 2000 + 1000 + 1500 + 1000;
const char* const kCloser = "vbenchclose";
const char* const kCloserPassword = "Inchid-bench-7";

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs statements as the server's own user; the client's output, or the failure's text.
std::string sql(const Server& server, const std::string& database, const std::string& statements, bool& ok) {
  velmora::testing::TempFile file(statements, ".sql");
  setenv("MYSQL_PWD", server.password.c_str(), 1);
  const auto result = RunCommand("mariadb --no-defaults --protocol=TCP -h " + server.host + " -P " +
                                 std::to_string(server.port) + " -u " + server.user + " " + database + " < " +
                                 quoted(file.Path()) + " 2>&1");
  ok = result.exitCode == 0;
  return result.output;
}

// Both databases afresh, an empty day, the closing login and the server's clock on a Wednesday.
std::string prepareDatabases(const Server& server) {
  const std::string source = VELMORA_SOURCE_DIR;
  bool ok = true;
  std::string output = sql(server, "",
                           "DROP DATABASE IF EXISTS quorvane_order_tarsk; CREATE DATABASE quorvane_order_tarsk "
                           "CHARACTER SET utf8mb4; DROP DATABASE IF EXISTS lintabase; CREATE DATABASE lintabase "
                           "CHARACTER SET utf8mb4;\n"
                           "CREATE USER IF NOT EXISTS '" + std::string(kCloser) + "'@'127.0.0.1' IDENTIFIED BY '" +
                               kCloserPassword + "';\nGRANT ALL ON quorvane_order_tarsk.* TO '" + kCloser +
                               "'@'127.0.0.1';\nGRANT ALL ON lintabase.* TO '" + kCloser + "'@'127.0.0.1';\n"
                               "SET GLOBAL init_connect='SET timestamp=UNIX_TIMESTAMP(''2026-12-16 05:30:00'')';\n",
                           ok);
  if (!ok) return output;
  for (const auto& [database, file] : {std::pair{"quorvane_order_tarsk", "schema.sql"},
                                       std::pair{"quorvane_order_tarsk", "demo.sql"},
                                       std::pair{"lintabase", "lintabase.sql"}}) {
    output = sql(server, database, velmora::testing::ReadFileBytes(source + "/app/sql/" + file), ok);
    if (!ok) return output;
  }
  output = sql(server, "quorvane_order_tarsk",
               "DELETE FROM pozorder WHERE data='2026-12-17';\n"
               "UPDATE para SET dataazi='2026-12-14',datalastanulare='2026-12-11',datalastexport='2026-12-11';\n",
               ok);
  return ok ? std::string() : output;
}

void BM_UnattendedCloseOfAnEmptyDay(benchmark::State& state) {
  const auto server = velmora::bench::FindServer();
  if (!server) {
    state.SkipWithError("VELMORA_TEST_MYSQL is not set");
    return;
  }
  if (const std::string failed = prepareDatabases(*server); !failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  const velmora::testing::TempFolder home;
  const std::string host = server->host, port = std::to_string(server->port);
  const std::string command =
      "env -i PATH=/usr/bin:/bin HOME=" + quoted(home.Path()) + " VELMORA_HOME=" + quoted(home.Path()) +
      " VELMORA_ORDSERVER=" + host + " VELMORA_ORDPORT=" + port + " VELMORA_ORDUSER=" + kCloser +
      " VELMORA_ORDPASS=" + quoted(kCloserPassword) + " VELMORA_LOCSERVER=" + host + " VELMORA_LOCPORT=" + port +
      " VELMORA_LOCUSER=" + kCloser + " VELMORA_LOCPASS=" + quoted(kCloserPassword) + " timeout 60 " +
      quoted(VELMORA_PROGRAM) + " x </dev/null >/dev/null 2>" + quoted(home.Path() + "/stderr.txt");
  bool ok = true;
  double wallMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Every run closes the same Thursday again from the same state.
    sql(*server, "quorvane_order_tarsk", "UPDATE para SET datalastanulare='2026-12-11',datalastexport='2026-12-11';\n",
        ok);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int status = RunCommand(command).exitCode;
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
      const std::string errors = velmora::testing::ReadFileBytes(home.Path() + "/stderr.txt");
      state.SkipWithError(("the close ended with status " + std::to_string(status) + ": " + errors).c_str());
      break;
    }
  }
  sql(*server, "", "SET GLOBAL init_connect='';\n", ok);
  const double runs = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wallMs / runs;
  state.counters["waits_ms"] = kWaitsMs;
  state.counters["beyond_waits_ms"] = wallMs / runs - kWaitsMs;
}
BENCHMARK(BM_UnattendedCloseOfAnEmptyDay)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
