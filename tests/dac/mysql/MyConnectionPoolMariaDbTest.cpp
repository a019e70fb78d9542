/*
 * Takes pooled sessions from a live server and checks when one is reused, kept apart, replaced or
 * closed. Tests fill a parameter object, take a connection through the pool manager and hand it
 * back with ReturnToPool, telling sessions apart by the server's CONNECTION_ID(). The pools
 * outlive a single test, so the fixture frees them before and after each one. The exit test starts
 * this same program again as a helper process.
 */
#include "dac/mysql/MyConnectionPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "dac/mysql/MySqlApiDirect.h"
#include "dac/mysql/MySqlClasses.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using velmora::testing::MariaDbSettings;
using namespace testserver;

constexpr const char* kExitHelperVariable = "VELMORA_POOL_EXIT_HELPER";

class MyConnectionPoolMariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    settings_ = found;
    FreeConnectionPoolManagers();
  }
  void TearDown() override { FreeConnectionPoolManagers(); }

  // Two objects filled here compare equal and so lead to the same pool; a test then changes only
  // the setting it is about.
  void fill(TMyConnectionParameters& p) const {
    p.Server = u16(settings_.host);
    p.Username = u16(settings_.user);
    p.Password = u16(settings_.password);
    p.SetProp(prPort, settings_.port);
    p.SetProp(prDatabase, String(u"velmora_test"));
    p.SetProp(prConnectionTimeout, 10);
  }
  // The cast relies on the manager class passed in, which makes MySQL connections. The caller
  // gives the connection back with ReturnToPool.
  static TMySQLConnection* take(const TMyConnectionParameters& p) {
    return static_cast<TMySQLConnection*>(
        TCRConnectionPoolManager::GetConnection(MyConnectionPoolManagerClass(), p, nullptr));
  }
  MariaDbSettings settings_;
};

TEST_F(MyConnectionPoolMariaDb, EqualParametersReuseOneSession) {
  // An observer connected before the first take counts the server's new sessions.
  TMySQLConnection observer;
  // The observer connects directly, not through a pool, so its session is already counted in the
  // first reading and cannot be handed out by a take.
  configure(observer, settings_);
  observer.Connect(String());
  const auto sessions = [&] {
    return std::stoll(firstValue(observer, "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE "
                                           "VARIABLE_NAME = 'CONNECTIONS'"));
  };
  const long long before = sessions();
  TMyConnectionParameters p;
  fill(p);
  std::string firstId;
  for (int round = 0; round < 5; ++round) {
    TMySQLConnection* connection = take(p);
    ASSERT_TRUE(connection->GetConnected());
    const std::string id = firstValue(*connection, "SELECT CONNECTION_ID()");
    if (round == 0) firstId = id;
    EXPECT_EQ(id, firstId) << round;
    // The return has to come before the next take: a session still in use could not be given out
    // again, and the next round would see another id.
    connection->ReturnToPool();
  }
  EXPECT_EQ(sessions() - before, 1);

  // Another character set is another session.
  TMyConnectionParameters latin;
  fill(latin);
  latin.SetProp(prCharset, String(u"latin1"));
  TMySQLConnection* other = take(latin);
  EXPECT_NE(firstValue(*other, "SELECT CONNECTION_ID()"), firstId);
  EXPECT_EQ(firstValue(*other, "SELECT @@character_set_connection"), "latin1");
  other->ReturnToPool();
}

TEST_F(MyConnectionPoolMariaDb, ClientLibrarySessionsArePooledApart) {
  TMyConnectionParameters direct;
  fill(direct);
  TMyConnectionParameters library;
  fill(library);
  library.SetProp(prDirect, false);
  TMySQLConnection* a = take(direct);
  TMySQLConnection* b = take(library);
  // The filled parameters leave prDirect at its default, which selects the native protocol's API
  // object; setting it to false selects another.
  EXPECT_EQ(a->MySQLAPI(), &MySQLAPIDirect());
  EXPECT_NE(b->MySQLAPI(), a->MySQLAPI());
  EXPECT_NE(firstValue(*a, "SELECT CONNECTION_ID()"), firstValue(*b, "SELECT CONNECTION_ID()"));
  a->ReturnToPool();
  b->ReturnToPool();
}

TEST_F(MyConnectionPoolMariaDb, KilledIdleSessionIsReplacedOnATakeWithValidate) {
  TMyConnectionParameters p;
  fill(p);
  p.Validate = true;
  TMySQLConnection* connection = take(p);
  const std::string killed = firstValue(*connection, "SELECT CONNECTION_ID()");
  connection->ReturnToPool();
  // The session is killed while it lies idle, so the pool can only notice at the next take, where
  // Validate makes it check.
  clientLines(settings_, "KILL " + killed + ";");
  TMySQLConnection* again = take(p);
  const std::string replaced = firstValue(*again, "SELECT CONNECTION_ID()");
  EXPECT_NE(replaced, killed);
  again->ReturnToPool();
}

TEST_F(MyConnectionPoolMariaDb, SessionPastItsLifeTimeIsDroppedAtItsReturn) {
  TMyConnectionParameters p;
  fill(p);
  p.ConnectionLifeTime = 1000;
  TMySQLConnection* connection = take(p);
  const std::string id = firstValue(*connection, "SELECT CONNECTION_ID()");
  // The 1500 ms wait outlasts the life time of 1000 while the connection is still held, so its
  // return is the moment it is found too old.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  connection->ReturnToPool();
  // The server lets the session go at once: it is no longer in its process list.
  std::vector<std::string> left;
  for (int attempt = 0; attempt < 50; ++attempt) {
    left = clientLines(settings_, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id + ";");
    if (left == std::vector<std::string>{"0"}) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(left, std::vector<std::string>{"0"});
}

// A program that ends with idle pooled sessions closes each of them properly.
TEST_F(MyConnectionPoolMariaDb, ProgramExitClosesIdleSessions) {
  // The variable is set only for the child process. Without this branch the child would start a
  // child of its own.
  if (std::getenv(kExitHelperVariable) != nullptr) {
    // The helper's part, in its own process: leave two idle sessions and print their ids.
    TMyConnectionParameters p;
    fill(p);
    TMySQLConnection* a = take(p);
    // Both are taken before either is returned, otherwise the second take would reuse the first
    // session.
    TMySQLConnection* b = take(p);
    std::printf("SESSIONS %s %s\n", firstValue(*a, "SELECT CONNECTION_ID()").c_str(),
                firstValue(*b, "SELECT CONNECTION_ID()").c_str());
    a->ReturnToPool();
    b->ReturnToPool();
    std::fflush(stdout);
    // std::exit does not return to the fixture, so TearDown never frees the pools and the two
    // sessions are still idle when the process ends.
    std::exit(0);
  }
  enableGeneralLog(settings_);
  setenv(kExitHelperVariable, "1", 1);
  // The path names this process by number because /proc/self would be resolved inside the command,
  // where it means another program.
  const auto helper = velmora::testing::RunCommand("/proc/" + std::to_string(getpid()) +
                                                   "/exe --gtest_filter=MyConnectionPoolMariaDb.ProgramExitClosesIdleSessions 2>&1");
  // Removed at once, so that a repeated run of this test in this process does not take the
  // helper's branch.
  unsetenv(kExitHelperVariable);
  ASSERT_EQ(helper.exitCode, 0) << helper.output;
  const std::size_t at = helper.output.find("SESSIONS ");
  ASSERT_NE(at, std::string::npos) << helper.output;
  unsigned first = 0, second = 0;
  ASSERT_EQ(std::sscanf(helper.output.c_str() + at, "SESSIONS %u %u", &first, &second), 2);
  // A proper close logs one Quit per session; a socket that is merely dropped logs none.
  for (unsigned id : {first, second}) EXPECT_EQ(loggedStatements(settings_, id, "Quit").size(), 1u) << id;
}

}  // namespace
}  // namespace velmora::dac
