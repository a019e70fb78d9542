// A MySQL session through the HTTP tunnel: our relay (tests/dac/net/data) in front of the
// MariaDB of scripts/dbserver.sh.

#include "dac/mysql/MySqlSession.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Strings.h"
#include "tests/dac/net/VioTestPeers.h"
#include "tests/support/MariaDb.h"

namespace velmora::dac {
namespace {

// Logs in through the HTTP relay and reads a single value, which takes requests and answers of
// both login and query through the tunnel.
TEST(SessionHttpMariaDb, LoginAndSelectThroughTheTunnel) {
  VELMORA_REQUIRE_MARIADB(settings);
  const Integer relayPort = testing::UnusedPort();
  // The relay runs for as long as this object lives, so it is declared before the session that
  // talks through it.
  testing::BackgroundProcess relay(
      "python3", {std::string(VELMORA_SOURCE_DIR) + "/tests/dac/net/data/http_tunnel_relay.py", std::to_string(relayPort)},
      relayPort);
  ASSERT_TRUE(relay.Started());
  THttpOptions http;
  http.SetEnabled(true);
  http.SetUrl(rtl::UTF8ToString("http://127.0.0.1:" + std::to_string(relayPort) + "/tunnel.php"));
  TProxyOptions proxy;
  TMySqlSession session;
  // The session is given the addresses of both option objects; they are declared before it and so
  // outlive it.
  session.SetHttpOptions(&http);
  session.SetProxyOptions(&proxy);
  session.connectTimeout = 10;
  session.Connect(rtl::UTF8ToString(settings.host), rtl::UTF8ToString(settings.user), 0, u"", settings.port,
                  u"velmora_test", rtl::UTF8ToString(settings.password));
  EXPECT_EQ(session.hostInfo, rtl::UTF8ToString(settings.host) + u" via HTTP");
  session.Query("SELECT 1");
  ASSERT_EQ(session.fieldCount, 1);
  // Set before the result set is built, so that it reads rows from the session as they are
  // fetched.
  session.status = msUseResult;
  TMySqlResultSet result(&session);
  ASSERT_TRUE(result.Fetch(&result.Binds()));
  const TMySqlBind& value = result.Binds().Items.at(0);
  // The value lies in the shared row buffer at its own offset, and its length marks the end.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.Binds().Buffer + value.Offset),
                        static_cast<std::size_t>(value.Length)),
            "1");
  EXPECT_FALSE(result.Fetch(&result.Binds()));
  session.Close();
}

}  // namespace
}  // namespace velmora::dac
