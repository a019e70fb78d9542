/*
 * Runs TMySqlSession against a live MariaDB server: login over three transports, text rows, OK
 * packet counters, pending results, local file upload and several kinds of account. Open returns a
 * connected session and Select turns the first result of a query into rows of optional strings;
 * the tests build on these two. After a query that has columns, the caller sets status to
 * msUseResult before it puts a TMySqlResultSet on the session. The account tests manage their
 * users through a second, admin session, and drop leftovers of a broken run before they create the
 * user again.
 */
#include "dac/mysql/MySqlSession.h"

#include <gtest/gtest.h>

#include <optional>

#include "dac/mysql/MySqlErrors.h"
#include "dac/net/CRHash.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Hex.h"
#include "tests/support/MariaDb.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using Row = std::vector<std::optional<std::string>>;

// Compressed is TCP with CLIENT_COMPRESS added; Socket goes through MYSQL_PROTOCOL_PIPE and the
// socket path. A new value needs its mapping in Open and an entry in INSTANTIATE_TEST_SUITE_P.
enum class Transport { Tcp, Compressed, Socket };

// An empty user selects the account from settings, and the password argument is then ignored. With
// a named user the password is taken as given, even when it is empty. A failed Connect throws
// through this function, and the unique_ptr frees the session.
std::unique_ptr<TMySqlSession> Open(const ::velmora::testing::MariaDbSettings& settings, Transport transport,
                                    const std::string& user = {}, const std::string& password = {},
                                    const String& database = u"velmora_test") {
  auto session = std::make_unique<TMySqlSession>();
  session->charset = u"utf8mb4";
  session->SetIsUTF8(true);
  session->connectTimeout = 10;
  session->protocolType = transport == Transport::Socket ? MYSQL_PROTOCOL_PIPE : MYSQL_PROTOCOL_TCP;
  session->Connect(rtl::UTF8ToString(settings.host), rtl::UTF8ToString(user.empty() ? settings.user : user),
                   transport == Transport::Compressed ? CLIENT_COMPRESS : 0, rtl::UTF8ToString(settings.socketPath),
                   settings.port, database, rtl::UTF8ToString(user.empty() ? settings.password : password));
  return session;
}

// Reads the first result to its end; further results of a multi-statement query stay pending on
// the session. The returned vector is empty both for a statement without columns and for a result
// without rows.
std::vector<Row> Select(TMySqlSession& session, const std::string& sql) {
  session.Query(sql);
  std::vector<Row> rows;
  if (session.fieldCount == 0) return rows;
  // After Query the status is msGetResult; it has to be moved on before the result set starts to
  // read.
  session.status = msUseResult;
  TMySqlResultSet result(&session);
  while (result.Fetch(&result.Binds())) {
    Row row;
    // Each bind gives an offset and a length in one row buffer reached through the result set, so
    // the bytes are copied into strings that outlive it. NULL becomes nullopt, which keeps it
    // apart from an empty string.
    for (const TMySqlBind& bind : result.Binds().Items) {
      if (bind.IsNull) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(std::string(reinterpret_cast<const char*>(result.Binds().Buffer + bind.Offset),
                                     static_cast<std::size_t>(bind.Length)));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

class SessionMariaDbTest : public ::testing::TestWithParam<Transport> {};

TEST_P(SessionMariaDbTest, LoginAndTextRows) {
  VELMORA_REQUIRE_MARIADB(settings);
  if (GetParam() == Transport::Socket && settings.socketPath.empty()) {
    GTEST_SKIP() << "no socket path";
  }
  auto session = Open(settings, GetParam());
  // The text is four two-byte UTF-8 characters. The server names a column without an alias after
  // its expression, so the same bytes check the character set of values and of column names.
  const auto rows = Select(*session, "SELECT 1, '\xC4\x83\xC3\xAE\xC8\x99\xC8\x9B', NULL");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{"1", "\xC4\x83\xC3\xAE\xC8\x99\xC8\x9B", std::nullopt}));
  EXPECT_EQ(session->status, msReady);
  EXPECT_EQ(session->fields[1].Name, "\xC4\x83\xC3\xAE\xC8\x99\xC8\x9B");
  EXPECT_NE(session->fields[0].Flags & NUM_FLAG, 0);

  // Compression is checked from both ends: the server's own status variable here, the client's
  // network layer below.
  const auto compression = Select(*session, "SHOW SESSION STATUS LIKE 'Compression'");
  ASSERT_EQ(compression.size(), 1u);
  EXPECT_EQ(compression[0][1], GetParam() == Transport::Compressed ? "ON" : "OFF");
  EXPECT_EQ(session->net.Compress(), GetParam() == Transport::Compressed);
  if (GetParam() == Transport::Socket) {
    // The text names the configured host although the connection runs through the socket path.
    EXPECT_EQ(session->hostInfo, rtl::UTF8ToString(settings.host) + u" via pipes");
  }
  session->Close();
}

// A value of 16,777,211 bytes makes a row payload of exactly 16,777,215 bytes with its 4-byte length.
TEST_P(SessionMariaDbTest, RowOfMaximumPacketLength) {
  // A payload of 16,777,215 bytes tells the reader that another packet follows. This row therefore
  // ends with an empty packet, which has to be consumed and must not be taken for a row.
  VELMORA_REQUIRE_MARIADB(settings);
  auto session = Open(settings, GetParam());
  // SHA2 with 512 bits gives 128 hex digits, and 128 * 131,072 = 16,777,216 characters, cut to
  // 16,777,211. The user variable makes the checksum and the row come from the same value.
  session->Query("SET @v = SUBSTRING(REPEAT(SHA2('velmora', 512), 131072), 1, 16777211)");
  const auto md5 = Select(*session, "SELECT MD5(@v)");
  const auto rows = Select(*session, "SELECT @v");
  ASSERT_EQ(rows.size(), 1u);
  // REPEAT yields NULL when its result would exceed the server's max_allowed_packet, so NULL is
  // ruled out before the value is dereferenced.
  ASSERT_TRUE(rows[0][0].has_value());
  const std::string& value = *rows[0][0];
  ASSERT_EQ(value.size(), 16777211u);
  THash_MD5 hash;
  EXPECT_EQ(::velmora::testing::ToHex(hash.ComputeHash(TBytes(value.begin(), value.end()))), *md5[0][0]);
}

INSTANTIATE_TEST_SUITE_P(Transports, SessionMariaDbTest,
                         ::testing::Values(Transport::Tcp, Transport::Compressed, Transport::Socket));

// The exception leaves Connect inside Open, so no session is returned. IsServerError tells the
// server's 1045 from an error raised by the client itself.
TEST(SessionMariaDb, WrongPasswordGivesServerError) {
  VELMORA_REQUIRE_MARIADB(settings);
  try {
    Open(settings, Transport::Tcp, settings.user, "not-the-password");
    FAIL();
  } catch (const EMySqlException& e) {
    EXPECT_EQ(e.ErrorCode(), 1045);
    EXPECT_TRUE(e.IsServerError());
    EXPECT_NE(rtl::StringToUTF8(e.Message()).find("Access denied for user '" + settings.user + "'"), std::string::npos);
  }
}

// The steps build on one another: the temporary table lives in this one session, and the later
// counts rely on its 300 rows.
TEST(SessionMariaDb, OkPacketsResultsAndSync) {
  VELMORA_REQUIRE_MARIADB(settings);
  auto session = Open(settings, Transport::Tcp);
  session->Query("CREATE TEMPORARY TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT)");
  // seq_1_to_300 is a virtual table of MariaDB's Sequence engine. For a multi-row insert the
  // server reports the first generated id, so insertId is 1 and not 300.
  session->Query("INSERT INTO t (v) SELECT seq FROM seq_1_to_300");
  EXPECT_EQ(session->affectedRows, 300u);
  EXPECT_EQ(session->insertId, 1u);
  // Adding 1 changes each value, so matched and changed rows are both 300. The info text comes
  // from the tail of the OK packet.
  session->Query("UPDATE t SET v = v + 1");
  EXPECT_EQ(session->affectedRows, 300u);
  EXPECT_EQ(session->info, u"Rows matched: 300  Changed: 300  Warnings: 0");

  // Unread rows: the next command is refused before anything is sent, and draining recovers.
  session->Query("SELECT * FROM t");
  EXPECT_EQ(session->status, msGetResult);
  try {
    session->Ping();
    FAIL();
  } catch (const EMySqlException& e) {
    EXPECT_EQ(e.ErrorCode(), CR_COMMANDS_OUT_OF_SYNC);
  }
  session->FreeQuery();
  EXPECT_EQ(Select(*session, "SELECT COUNT(*) FROM t")[0][0], "300");

  // Two statements, two results.
  EXPECT_EQ(Select(*session, "SELECT 1; SELECT 2, 3")[0][0], "1");
  // Status bit 8 is SERVER_MORE_RESULTS_EXISTS: Select has read the first result to its end, and
  // the second still waits.
  EXPECT_NE(session->serverStatus & 8, 0);
  // Takes up the header of the next result without sending a command.
  session->ReadQueryResult();
  session->status = msUseResult;
  TMySqlResultSet second(session.get());
  ASSERT_TRUE(second.Fetch(&second.Binds()));
  EXPECT_EQ(second.Binds().Items.size(), 2u);
  // The Fetch that returns false has read the end of the rows, whose status no longer has the
  // more-results bit.
  EXPECT_FALSE(second.Fetch(&second.Binds()));
  EXPECT_EQ(session->serverStatus & 8, 0);

  // An empty result: column definitions, then at once the end of rows.
  EXPECT_TRUE(Select(*session, "SELECT * FROM t WHERE id < 0").empty());
  EXPECT_EQ(session->status, msReady);

  // A server error leaves the session ready.
  EXPECT_THROW(session->Query("SELEC 1"), EMySqlException);
  EXPECT_EQ(Select(*session, "SELECT 5")[0][0], "5");
}

TEST(SessionMariaDb, LocalInfile) {
  VELMORA_REQUIRE_MARIADB(settings);
  ::velmora::testing::TempFile data("1\n2\n3\n", ".txt");
  // Built by hand because local files have to be enabled before Connect: CLIENT_LOCAL_FILES is a
  // capability flag sent in the handshake response.
  auto session = std::make_unique<TMySqlSession>();
  session->SetLocalInfile(true);
  session->protocolType = MYSQL_PROTOCOL_TCP;
  session->Connect(rtl::UTF8ToString(settings.host), rtl::UTF8ToString(settings.user), 0, u"", settings.port,
                   u"velmora_test", rtl::UTF8ToString(settings.password));
  session->Query("CREATE TEMPORARY TABLE l (v INT)");
  session->Query("LOAD DATA LOCAL INFILE '" + data.Path() + "' INTO TABLE l");
  EXPECT_EQ(session->affectedRows, 3u);
  // A missing file still ends the upload; the session stays usable.
  EXPECT_THROW(session->Query("LOAD DATA LOCAL INFILE '/nonexistent/velmora.txt' INTO TABLE l"), rtl::Exception);
  // 1 + 2 + 3 = 6, so the failed load has added no row.
  EXPECT_EQ(Select(*session, "SELECT SUM(v) FROM l")[0][0], "6");
}

// An account with a 3.23 password hash: the server asks with the one-byte old switch request
// and checks the old scramble of the handshake challenge.
TEST(SessionMariaDb, OldPasswordPlugin) {
  VELMORA_REQUIRE_MARIADB(settings);
  auto admin = Open(settings, Transport::Tcp);
  admin->Query("DROP USER IF EXISTS 'velmora_old'@'127.0.0.1'");
  // While old_passwords is 1, the server stores the short hash of the old format for a new
  // password; the setting is put back right after the account is made.
  admin->Query("SET old_passwords = 1");
  admin->Query("CREATE USER 'velmora_old'@'127.0.0.1' IDENTIFIED BY 'Old-pass_1'");
  admin->Query("SET old_passwords = 0");
  // Old-format accounts are refused while secure_auth is on.
  const std::string secureAuth = *Select(*admin, "SELECT @@GLOBAL.secure_auth")[0][0];
  // This setting holds for the whole server, so the value read above is written back at the end of
  // the test.
  admin->Query("SET GLOBAL secure_auth = 0");
  // The new account has no grants, so it logs in without a default database.
  auto session = Open(settings, Transport::Tcp, "velmora_old", "Old-pass_1", u"");
  EXPECT_EQ(Select(*session, "SELECT CURRENT_USER()")[0][0], "velmora_old@127.0.0.1");
  try {
    Open(settings, Transport::Tcp, "velmora_old", "Old-pass_2", u"");
    // ADD_FAILURE lets the test run on, so that the global setting is restored and the account
    // dropped; FAIL would return here.
    ADD_FAILURE() << "wrong password accepted";
  } catch (const EMySqlException& e) {
    EXPECT_EQ(e.ErrorCode(), 1045);
  }
  admin->Query("SET GLOBAL secure_auth = " + secureAuth);
  admin->Query("DROP USER 'velmora_old'@'127.0.0.1'");
}

// An account whose first plugin cannot work over TCP makes the server switch to the next one:
// a user without a password answers that switch as the handshake, with nothing.
TEST(SessionMariaDb, EmptyPasswordAfterAPluginSwitch) {
  VELMORA_REQUIRE_MARIADB(settings);
  auto admin = Open(settings, Transport::Tcp);
  admin->Query("DROP USER IF EXISTS 'velmora_nopass'@'127.0.0.1'");
  try {
    // The syntax with two plugins joined by OR is not known to older servers, and their error
    // turns into a skip.
    admin->Query("CREATE USER 'velmora_nopass'@'127.0.0.1' IDENTIFIED VIA unix_socket OR mysql_native_password "
                 "USING PASSWORD('')");
  } catch (const EMySqlException& e) {
    GTEST_SKIP() << "the server cannot make such an account: " << rtl::StringToUTF8(e.Message());
  }
  // Because the user is named, Open passes on the empty password and does not fall back to the one
  // in settings.
  auto session = Open(settings, Transport::Tcp, "velmora_nopass", "", u"");
  EXPECT_EQ(Select(*session, "SELECT CURRENT_USER()")[0][0], "velmora_nopass@127.0.0.1");
  try {
    Open(settings, Transport::Tcp, "velmora_nopass", "not-empty", u"");
    ADD_FAILURE() << "a password accepted for an account without one";
  } catch (const EMySqlException& e) {
    EXPECT_EQ(e.ErrorCode(), 1045);
  }
  admin->Query("DROP USER 'velmora_nopass'@'127.0.0.1'");
}

// A user created with REQUIRE SSL gets in over TLS only. Needs a server with TLS keys.
TEST(SessionMariaDb, RequireSslUserOverTls) {
  VELMORA_REQUIRE_MARIADB(settings);
  auto admin = Open(settings, Transport::Tcp);
  if (Select(*admin, "SHOW VARIABLES LIKE 'have_ssl'")[0][1] != "YES") {
    GTEST_SKIP() << "the server has no TLS keys";
  }
  admin->Query("DROP USER IF EXISTS 'velmora_tls'@'127.0.0.1'");
  admin->Query("CREATE USER 'velmora_tls'@'127.0.0.1' IDENTIFIED BY 'Tls-pass_1' REQUIRE SSL");
  auto session = std::make_unique<TMySqlSession>();
  // The protocol type alone asks for TLS here; the client flags stay 0.
  session->protocolType = MYSQL_PROTOCOL_SSL;
  session->Connect(rtl::UTF8ToString(settings.host), u"velmora_tls", 0, u"", settings.port, u"",
                   u"Tls-pass_1");
  // A cipher name reported by the server shows that the session is encrypted in the server's view
  // too.
  const auto cipher = Select(*session, "SHOW SESSION STATUS LIKE 'Ssl_cipher'");
  ASSERT_EQ(cipher.size(), 1u);
  EXPECT_FALSE(cipher[0][1].value_or("").empty());
  // Account and password are the same as above and the transport alone differs, so the refusal
  // comes from REQUIRE SSL.
  EXPECT_THROW(Open(settings, Transport::Tcp, "velmora_tls", "Tls-pass_1", u""), EMySqlException);
  admin->Query("DROP USER 'velmora_tls'@'127.0.0.1'");
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

// A second result the caller has not read yet holds the connection: a new query is refused
// with 2014 before anything is sent, and closing the result drains what is left.
TEST(SessionMariaDb, UnreadResultsBlockTheNextCommand) {
  VELMORA_REQUIRE_MARIADB(settings);
  auto session = Open(settings, Transport::Tcp);
  struct Case {
    const char* name;
    bool readFirstRows;
  };
  // Both cases run on one session, so the first has to leave it usable for the second.
  for (const Case& c : {Case{"first result read to its end", true}, Case{"first result left pending", false}}) {
    SCOPED_TRACE(c.name);
    session->Query("SELECT 1 AS a; SELECT 2 AS b");
    session->status = msUseResult;
    TMySqlResultSet result(session.get());
    if (c.readFirstRows) {
      while (result.Fetch(&result.Binds())) {
      }
      // The rows of the first result are used up, yet the connection is still held by the result
      // of the second statement.
      EXPECT_TRUE(session->MoreResults());
    }
    try {
      session->Query("SELECT 3");
      ADD_FAILURE() << "no error";
    } catch (const EMySqlException& e) {
      EXPECT_EQ(e.ErrorCode(), CR_COMMANDS_OUT_OF_SYNC);
    }
    result.ClearBuffer();
    EXPECT_FALSE(session->MoreResults());
    EXPECT_EQ(Select(*session, "SELECT 3")[0][0], "3");
  }
  // A statement that fails after a first result ends the reply; the session goes on.
  session->Query("SELECT 1; SELEC 2; SELECT 3");
  session->status = msUseResult;
  TMySqlResultSet failing(session.get());
  // Draining meets the error packet of the second statement. The server does not go on to the
  // third, so there is nothing left to read after the exception.
  EXPECT_THROW(failing.ClearBuffer(), EMySqlException);
  EXPECT_FALSE(session->MoreResults());
  EXPECT_EQ(Select(*session, "SELECT 4")[0][0], "4");
}

}  // namespace
}  // namespace velmora::dac
