// The administration screen's copy of a day to the local server (Trapoarte::CopyDay) of
// 10,000 order lines, beside the C client running the same statements in one transaction:
// the day's value, the retirement of earlier copies, the day's lines read and inserted one
// INSERT each, the copied value, the commit. Both on the server of VELMORA_TEST_MYSQL
// (host:port:user:password), in databases of their own; the copy's 1500 ms pause after
// connecting is stepped over on the loop's clock. Counters: our_ms, its_ms, time_ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "app/Program.h"
#include "app/Settings.h"
#include "app/Urapoarte.h"
#include "bench/BenchMariaDb.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "tests/support/Process.h"

// After our headers: the C client defines macros under the protocol's own constant names.
#include <mysql.h>

using namespace velmora;

namespace {

using bench::Server;
using Clock = std::chrono::steady_clock;

const char* const kOrders = "bench_copy_orders";
const char* const kLocal = "bench_copy_local";
constexpr int kLines = 10000;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string client(const Server& server) {
  setenv("MYSQL_PWD", server.password.c_str(), 1);
  return "mariadb --no-defaults --protocol=TCP -h " + server.host + " -P " + std::to_string(server.port) + " -u " +
         server.user + " ";
}

// Both databases afresh, the day's lines in the order database. Empty on success.
std::string createDatabases(const Server& server) {
  const std::string source = VELMORA_SOURCE_DIR;
  const std::string mariadb = client(server);
  const velmora::testing::TempFile lines(
      "INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,cant,seria) SELECT '2026-03-05', seq % 300 + 1, "
      "1000 + seq % 42, CONCAT('Ciorbă de perișoare ', seq), 2, 5 + (seq % 40) / 4, 1 + (seq % 3) / 2, 'A' "
      "FROM seq_1_to_" + std::to_string(kLines) + ";\n",
      ".sql");
  for (const std::string& command :
       {mariadb + "-e 'DROP DATABASE IF EXISTS " + kOrders + "; CREATE DATABASE " + kOrders +
            " CHARACTER SET utf8mb4; DROP DATABASE IF EXISTS " + kLocal + "; CREATE DATABASE " + kLocal +
            " CHARACTER SET utf8mb4'",
        mariadb + kOrders + " < '" + source + "/app/sql/schema.sql'",
        mariadb + kLocal + " < '" + source + "/app/sql/lintabase.sql'", mariadb + kOrders + " < '" + lines.Path() + "'"}) {
    const auto result = velmora::testing::RunCommand(command + " 2>&1");
    if (result.exitCode != 0) return result.output.empty() ? command : result.output;
  }
  return {};
}

MYSQL* connectClient(benchmark::State& state, const Server& server, const char* database) {
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql_real_connect(mysql, server.host.c_str(), server.user.c_str(), server.password.c_str(), database,
                          static_cast<unsigned>(server.port), nullptr, 0) ||
      mysql_set_character_set(mysql, "utf8mb4") != 0) {
    state.SkipWithError(mysql_error(mysql));
    mysql_close(mysql);
    return nullptr;
  }
  return mysql;
}

bool run(MYSQL* mysql, const std::string& statement) {
  return mysql_real_query(mysql, statement.data(), statement.size()) == 0;
}

// The first column of a one-row query, as text.
std::string single(MYSQL* mysql, const std::string& query) {
  if (!run(mysql, query)) return {};
  MYSQL_RES* result = mysql_store_result(mysql);
  MYSQL_ROW row = mysql_fetch_row(result);
  std::string value = row != nullptr && row[0] != nullptr ? row[0] : "0";
  mysql_free_result(result);
  return value;
}

std::string quoted(MYSQL* mysql, const char* text, unsigned long length) {
  std::string out(length * 2 + 1, '\0');
  out.resize(mysql_real_escape_string(mysql, out.data(), text, length));
  return "'" + out + "'";
}

// The same statements as the screen's copy, through the C client.
bool clientCopy(MYSQL* orders, MYSQL* local) {
  const std::string a = single(orders, "SELECT SUM(cant*pret) AS ss FROM pozorder WHERE sters=\"N\" AND data='2026-03-05'");
  if (!run(local, "START TRANSACTION") ||
      !run(local, "UPDATE pozorder SET sters=\"D\" WHERE data='2026-03-05' AND id=3") ||
      !run(orders, "SELECT * FROM pozorder WHERE sters=\"N\" AND data='2026-03-05'")) {
    return false;
  }
  MYSQL_RES* result = mysql_store_result(orders);
  const unsigned columns = mysql_num_fields(result);
  const MYSQL_FIELD* fields = mysql_fetch_fields(result);
  auto column = [&](const char* name) {
    for (unsigned i = 0; i < columns; ++i) {
      if (std::strcmp(fields[i].name, name) == 0) return i;
    }
    return columns;
  };
  const unsigned ridadr = column("ridadr"), data = column("data"), codart = column("codart"), denu = column("denu"),
                 cant = column("cant"), pret = column("pret"), gest = column("gest");
  bool ok = true;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    ok = ok && run(local, std::string("INSERT INTO pozorder (ridadr,data,codart,denu,cant,pret,gest,orderok,id)\n"
                                      "VALUES (") +
                              row[ridadr] + ",'" + row[data] + "'," + quoted(local, row[codart], lengths[codart]) +
                              "," + quoted(local, row[denu], lengths[denu]) + "," + row[cant] + "," + row[pret] +
                              "," + row[gest] + ",\"N\",3)");
  }
  mysql_free_result(result);
  const std::string d = single(
      local, "SELECT SUM(cant*pret) AS ss FROM pozorder WHERE sters=\"N\" AND data='2026-03-05' AND id=3");
  return ok && a == d && run(local, "COMMIT");
}

void BM_CopyDayBesideTheCClient(benchmark::State& state) {
  const auto server = bench::FindServer();
  if (!server) {
    state.SkipWithError("VELMORA_TEST_MYSQL is not set");
    return;
  }
  if (const std::string failed = createDatabases(*server); !failed.empty()) {
    state.SkipWithError(failed.c_str());
    return;
  }
  app::RegisterScreens();
  ui::TApplication application(nullptr);
  app::Installation() = app::TInstallation{};
  app::Installation().ordserver = app::Installation().locserver = rtl::UTF8ToString(server->host);
  app::Installation().ordport = app::Installation().locport = server->port;
  app::Installation().orduser = app::Installation().locuser = rtl::UTF8ToString(server->user);
  app::Installation().ordpass = app::Installation().locpass = rtl::UTF8ToString(server->password);
  app::CreateScreens(application);
  app::rapoarte->MyC->SetDatabase(rtl::UTF8ToString(kOrders));
  app::rapoarte->myd1->SetDatabase(rtl::UTF8ToString(kLocal));
  std::uint64_t now = 0;
  application.Loop().SetClock([&] { return now += 1000; });
  MYSQL* orders = connectClient(state, *server, kOrders);
  MYSQL* local = orders != nullptr ? connectClient(state, *server, kLocal) : nullptr;
  if (local == nullptr) {
    if (orders != nullptr) mysql_close(orders);
    return;
  }
  const rtl::TDateTime day = rtl::EncodeDate(2026, 3, 5);

  double ours = 0, theirs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    run(local, "TRUNCATE pozorder");
    state.ResumeTiming();
    auto start = Clock::now();
    app::rapoarte->CopyDay(day);
    ours += secondsSince(start);

    state.PauseTiming();
    run(local, "TRUNCATE pozorder");
    state.ResumeTiming();
    start = Clock::now();
    if (!clientCopy(orders, local)) state.SkipWithError(mysql_error(local));
    theirs += secondsSince(start);
  }
  mysql_close(local);
  mysql_close(orders);
  app::rapoarte->MyC->SetConnected(false);
  state.counters["lines"] = kLines;
  state.counters["our_ms"] = benchmark::Counter(ours * 1000, benchmark::Counter::kAvgIterations);
  state.counters["its_ms"] = benchmark::Counter(theirs * 1000, benchmark::Counter::kAvgIterations);
  state.counters["time_ratio"] = ours / theirs;
}

}  // namespace

BENCHMARK(BM_CopyDayBesideTheCClient)->Unit(benchmark::kMillisecond)->Iterations(3);
