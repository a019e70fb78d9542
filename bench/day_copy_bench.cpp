// The administration screen's copy of a day to the local server (Trapoarte::CopyDay) of
// 10,000 order lines, beside the C client running the same statements in one transaction:
// the day's value, the retirement of earlier copies, the day's lines read and inserted one
// INSERT each, the copied value, the commit. Both on the server of VELMORA_TEST_MYSQL
// (host:port:user:password), in databases of their own; the copy's 1500 ms pause after
// connecting is stepped over on the loop's clock. Counters: our_ms, its_ms, time_ratio.
//
// And the whole day close (Trapoarte::CloseDay) of the same day, with the screen's two PDF
// reports and the mail going to the tests' mail server on loopback (STARTTLS, AUTH LOGIN),
// timed step by step from outside: para until the reports start, the reports while the
// producer runs, the mail (with its settings read) until the copy's pause after connecting,
// the copy from there to the end. Counters: para_ms, reports_ms, mail_ms, copy_ms, close_ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/Program.h"
#include "app/Settings.h"
#include "app/Urapoarte.h"
#include "app/uparol.h"
#include "bench/BenchMariaDb.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/rtl/Files.h"
#include "tests/support/Process.h"
#include "tests/support/SmtpServer.h"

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
      "FROM seq_1_to_" + std::to_string(kLines) + ";\n"
      "INSERT INTO para VALUES ('2026-03-02','2026-02-27','2026-02-27','bucatarie@cantina.test','Comenzi ');\n",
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

// The server with both databases made afresh; nullopt (the benchmark skipped) without one.
std::optional<Server> prepareServer(benchmark::State& state) {
  auto server = bench::FindServer();
  if (!server) {
    state.SkipWithError("VELMORA_TEST_MYSQL is not set");
    return std::nullopt;
  }
  if (const std::string failed = createDatabases(*server); !failed.empty()) {
    state.SkipWithError(failed.c_str());
    return std::nullopt;
  }
  return server;
}

// The program's screens with the installation on the server, the administration screen on
// the benchmark's two databases.
void createScreens(ui::TApplication& application, const Server& server) {
  app::Installation().ordserver = app::Installation().locserver = rtl::UTF8ToString(server.host);
  app::Installation().ordport = app::Installation().locport = server.port;
  app::Installation().orduser = app::Installation().locuser = rtl::UTF8ToString(server.user);
  app::Installation().ordpass = app::Installation().locpass = rtl::UTF8ToString(server.password);
  app::CreateScreens(application);
  app::rapoarte->MyC->SetDatabase(rtl::UTF8ToString(kOrders));
  app::rapoarte->myd1->SetDatabase(rtl::UTF8ToString(kLocal));
}

void BM_CopyDayBesideTheCClient(benchmark::State& state) {
  const auto server = prepareServer(state);
  if (!server) return;
  app::RegisterScreens();
  ui::TApplication application(nullptr);
  app::Installation() = app::TInstallation{};
  createScreens(application, *server);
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

// The screen's own reports, noting when they ran.
class TimedReports : public app::TDayReports {
 public:
  TimedReports(Clock::time_point& started, Clock::time_point& ended) : started_(started), ended_(ended) {}
  void Produce(rtl::TDateTime day, const rtl::String& totalFile, const rtl::String& whoWhatFile) override {
    started_ = Clock::now();
    app::TScreenDayReports(*app::rapoarte).Produce(day, totalFile, whoWhatFile);
    ended_ = Clock::now();
  }

 private:
  Clock::time_point& started_;
  Clock::time_point& ended_;
};

double milliseconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void BM_DayCloseSteps(benchmark::State& state) {
  const auto server = prepareServer(state);
  if (!server) return;
  const velmora::testing::TempFolder home;
  if (!velmora::testing::MakeTestCertificates(home.Path())) {
    state.SkipWithError("openssl did not make the test certificates");
    return;
  }
  setenv("VELMORA_HOME", home.Path().c_str(), 1);
  const velmora::testing::TestSmtpServer mail("rapoarte", "parola", home / "server.pem", home / "server.key");
  if (mail.Port() == 0) {
    state.SkipWithError("the mail server did not start");
    return;
  }
  app::RegisterScreens();
  ui::TApplication application(nullptr);
  app::Installation() = app::TInstallation{};
  app::Installation().smtphost = u"127.0.0.1";
  app::Installation().smtpport = mail.Port();
  app::Installation().smtpuser = u"rapoarte";
  app::Installation().mailfrom = u"rapoarte@cantina.test";
  app::Installation().mailcafile = u"ca.pem";
  app::parolamail = u"parola";
  app::modrulare = u"D";
  createScreens(application, *server);
  Clock::time_point reportsStarted, reportsEnded, copyPaused;
  app::rapoarte->SetDayReports(std::make_unique<TimedReports>(reportsStarted, reportsEnded));
  // The close pauses on the loop's clock twice: after para, and in the copy after connecting.
  std::uint64_t now = 0;
  bool copying = false;
  application.Loop().SetClock([&] {
    if (!copying && reportsEnded > reportsStarted) {
      copying = true;
      copyPaused = Clock::now();
    }
    return now += 1000;
  });
  const rtl::TDateTime day = rtl::EncodeDate(2026, 3, 5);

  double para = 0, reports = 0, mailing = 0, copy = 0, close = 0;
  for (auto _ : state) {
    copying = false;
    reportsStarted = reportsEnded = {};
    const auto start = Clock::now();
    try {
      app::rapoarte->CloseDay(day, false);
    } catch (const rtl::Exception& error) {
      state.SkipWithError(error.what());
      break;
    }
    const auto end = Clock::now();
    para += milliseconds(start, reportsStarted);
    reports += milliseconds(reportsStarted, reportsEnded);
    mailing += milliseconds(reportsEnded, copyPaused);
    copy += milliseconds(copyPaused, end);
    close += milliseconds(start, end);
  }
  app::rapoarte->MyC->SetConnected(false);
  state.counters["lines"] = kLines;
  state.counters["mails"] = mail.MessageCount();
  for (const auto& [name, total] : {std::pair{"para_ms", para}, std::pair{"reports_ms", reports},
                                    std::pair{"mail_ms", mailing}, std::pair{"copy_ms", copy},
                                    std::pair{"close_ms", close}}) {
    state.counters[name] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
  }
}

}  // namespace

BENCHMARK(BM_DayCloseSteps)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyDayBesideTheCClient)->Unit(benchmark::kMillisecond)->Iterations(3);
