// The MySQL connection component's pooling, connection string, metadata lists and HTTP tunnel.
#include "dac/mysql/MyAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dac/access/CRConnectionPool.h"
#include "dac/access/CRConnectionString.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Ticks.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/dac/net/VioTestPeers.h"
#include "tests/support/MariaDb.h"

namespace velmora::dac {
namespace {

using testserver::clientLines;
using testserver::u16;
using velmora::testing::MariaDbSettings;

class MyConnectionServicesMariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    settings_ = found;
    FreeConnectionPoolManagers();
    configure(connection_);
  }
  void TearDown() override {
    connection_.Disconnect();
    FreeConnectionPoolManagers();
  }
  void configure(TMyConnection& connection) const {
    testserver::configureComponent(connection, settings_, u"velmora_test");
  }
  static std::vector<std::string> list(const std::function<void(rtl::TStrings&)>& fill) {
    return testserver::nameList(fill);
  }

  MariaDbSettings settings_;
  TMyConnection connection_{nullptr};
};

TEST_F(MyConnectionServicesMariaDb, PooledConnectsShareOneSession) {
  connection_.SetPooling(true);
  connection_.Connect();
  const uint32_t first = connection_.GetThreadId();
  connection_.Disconnect();
  for (int round = 0; round < 4; ++round) {
    connection_.Connect();
    EXPECT_EQ(connection_.GetThreadId(), first) << round;
    connection_.Disconnect();
  }
  // Another database name, in other letters only, is another session.
  TMyConnection other(nullptr);
  configure(other);
  other.SetDatabase(u"VELMORA_TEST");
  other.SetPooling(true);
  try {
    other.Connect();
    EXPECT_NE(other.GetThreadId(), first);
    other.Disconnect();
  } catch (const EMyError& e) {
    // A server with case-sensitive database names refuses it: still never the pooled session.
    EXPECT_EQ(e.ErrorCode(), 1049);
  }
}

// A query read in blocks fetches over a session of its own. With pooling that session comes
// from the connection's pool and goes back to it: a hundred opens make no more sessions than
// the pool holds, and none is left once the pools are freed.
TEST_F(MyConnectionServicesMariaDb, SeparateFetchSessionsComeFromThePool) {
  TMySQLConnection observer;
  testserver::configure(observer, settings_);
  observer.Connect(String());
  const auto status = [&](const char* name) {
    return std::stoll(testserver::firstValue(
        observer, std::string("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = '") +
                      name + "'"));
  };
  const long long connectionsBefore = status("CONNECTIONS");
  const long long threadsBefore = status("THREADS_CONNECTED");

  constexpr Integer kPoolSize = 3;
  connection_.SetPooling(true);
  connection_.PoolingOptions().SetMaxPoolSize(kPoolSize);
  connection_.Connect();
  {
    TMyQuery query(nullptr);
    query.SetConnection(&connection_);
    query.SetFetchRows(5);
    query.SetFetchAll(false);
    query.SQL().SetText(u"SELECT seq FROM seq_1_to_50");
    for (int open = 0; open < 100; ++open) {
      // Read to the end: a session closed half-read is killed, so it could not go back.
      query.Open();
      Integer rows = 0;
      for (; !query.Eof(); query.Next()) ++rows;
      ASSERT_EQ(rows, 50) << open;
      query.Close();
    }
  }
  const long long made = status("CONNECTIONS") - connectionsBefore;
  EXPECT_GE(made, 2) << "the query fetched over a session of its own";
  EXPECT_LE(made, kPoolSize);
  connection_.Disconnect();
  FreeConnectionPoolManagers();
  long long threads = status("THREADS_CONNECTED");
  // A closed session leaves the server's count a moment later.
  for (int attempt = 0; attempt < 50 && threads != threadsBefore; ++attempt) {
    rtl::Sleep(20);
    threads = status("THREADS_CONNECTED");
  }
  EXPECT_EQ(threads, threadsBefore);
}

TEST_F(MyConnectionServicesMariaDb, ConnectionStringSetsThePropertiesAndConnects) {
  TMyConnection connection(nullptr);
  connection.SetLoginPrompt(false);
  connection.SetConnectString(u"Host=" + u16(settings_.host) + u";Port=" + rtl::IntToStr(settings_.port) + u";UID=" +
                              u16(settings_.user) + u";PWD=\"" + u16(settings_.password) +
                              u"\";Database=velmora_test;Protocol=mpTCP;Login Prompt=False");
  EXPECT_EQ(connection.Port(), settings_.port);
  EXPECT_EQ(connection.Options().Protocol(), mpTCP);
  connection.Connect();
  EXPECT_TRUE(connection.Connected());
  connection.Disconnect();
  // Direct is no key: the text is refused and the option stays.
  connection.Options().SetDirect(false);
  EXPECT_THROW(connection.SetConnectString(u"Direct=True"), EConnectionStringError);
  EXPECT_FALSE(connection.Options().Direct());
}

TEST_F(MyConnectionServicesMariaDb, IndexAndRoutineNames) {
  connection_.Connect();
  connection_.ExecSQL(u"CREATE OR REPLACE TABLE svc_idx (a INT, b INT, PRIMARY KEY (a), KEY svc_b (b))");
  connection_.ExecSQL(u"CREATE OR REPLACE PROCEDURE svc_proc() SELECT 1");
  EXPECT_EQ(list([&](rtl::TStrings& l) { connection_.GetIndexNames(l, u"svc_idx"); }),
            (std::vector<std::string>{"PRIMARY", "svc_b"}));
  // Every routine of the server, each after its database name.
  const auto all = list([&](rtl::TStrings& l) { connection_.GetStoredProcNames(l, true); });
  EXPECT_EQ(all.size(), clientLines(settings_, "SELECT ROUTINE_NAME FROM information_schema.ROUTINES;").size());
  EXPECT_NE(std::find(all.begin(), all.end(), "velmora_test.svc_proc"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "sys.format_bytes"), all.end());
}

TEST_F(MyConnectionServicesMariaDb, HttpTunnelOnlyThroughTheNativeStack) {
  const Integer relayPort = testing::UnusedPort();
  testing::BackgroundProcess relay(
      "python3", {std::string(VELMORA_SOURCE_DIR) + "/tests/dac/net/data/http_tunnel_relay.py", std::to_string(relayPort)},
      relayPort);
  ASSERT_TRUE(relay.Started());
  connection_.Options().SetProtocol(mpHttp);
  connection_.HttpOptions()->SetUrl(rtl::UTF8ToString("http://127.0.0.1:" + std::to_string(relayPort) + "/tunnel.php"));
  connection_.Connect();
  EXPECT_EQ(testserver::firstValue(*static_cast<TMySQLConnection*>(connection_.GetIConnection()), "SELECT 1"), "1");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT 2 AS two");
  query.Open();
  EXPECT_EQ(query.FieldByName(u"two")->AsInteger(), 2);
  query.Close();
  connection_.Disconnect();

  connection_.Options().SetDirect(false);
  try {
    connection_.Connect();
    ADD_FAILURE() << "a tunnel through the client library";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Wrong protocol");
  }
  EXPECT_FALSE(connection_.Connected());
}

}  // namespace
}  // namespace velmora::dac
