/*
 * Runs TMySQLConnection against a live MariaDB server: transports, character sets, isolation
 * levels, transactions, errors, database changes and the literals written into SQL. Apart from the
 * transport test, the tests run once per back end, with the bool parameter passed to configure
 * before Connect. What a connection did is judged from outside as well: the general log, filtered
 * by the connection's thread id, shows the statements it sent, and clientLines looks at the data
 * through a separate session. The tests create their tables with CREATE OR REPLACE, so leftovers
 * of an earlier run do no harm.
 */
#include "dac/mysql/MySqlClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <sstream>

#include "dac/core/MemData.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/support/Hex.h"
#include "tests/support/MariaDb.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using velmora::testing::MariaDbSettings;
using namespace testserver;

// The server's HEX() writes capital letters, so the expected text must too. The lambda takes
// unsigned char because toupper is undefined for negative values.
std::string upperHex(const std::string& bytes) {
  std::string hex = velmora::testing::ToHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return hex;
}

// Changes the ANSI code page for one scope. The old page is read in the initializer, before the
// body sets the new one, and the destructor puts it back even when a test leaves early, so later
// tests are not affected.
class CodePage {
 public:
  explicit CodePage(rtl::Cardinal page) : saved_(rtl::GetACP()) { rtl::SetACP(page); }
  ~CodePage() { rtl::SetACP(saved_); }

 private:
  rtl::Cardinal saved_;
};

// The provider's connection suite runs over the native protocol (Direct) and over the client
// library (Options.Direct False).
class MySqlConnectionBothBackEndsMariaDb : public ::testing::TestWithParam<bool> {};
// The generator turns the parameter into the test name's suffix, so a failure shows which back end
// it came from.
INSTANTIATE_TEST_SUITE_P(BackEnds, MySqlConnectionBothBackEndsMariaDb, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Direct" : "ClientLibrary"; });

TEST(MySqlConnectionMariaDb, Transports) {
  VELMORA_REQUIRE_MARIADB(settings);
  const char* ca = std::getenv("VELMORA_TEST_MYSQL_CA");
  struct Case {
    const char* what;
    TMyProtocol protocol;
    std::string query;
    std::string expected;
  };
  // Each query proves the transport from the server's side: the host part of USER() tells TCP from
  // the socket, and a non-empty SSL_CIPHER shows that the session really is encrypted.
  const Case cases[] = {
      {"TCP", mpTCP, "SELECT USER()", "velmora@127.0.0.1"},
      {"TLS", mpSSL,
       "SELECT VARIABLE_VALUE <> '' FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = 'SSL_CIPHER'", "1"},
      // The server names a socket login's host localhost.
      {"Unix socket", mpPipe, "SELECT USER()", "velmora@localhost"},
  };
  for (const Case& c : cases) {
    // Without a CA file in the environment or a socket path in the settings, that case is passed
    // over silently, so a green run does not prove that all three transports were tried.
    if (c.protocol == mpSSL && ca == nullptr) continue;
    if (c.protocol == mpPipe && settings.socketPath.empty()) continue;
    TMySQLConnection connection;
    configure(connection, settings);
    connection.SetProp(prProtocol, static_cast<Integer>(c.protocol));
    if (c.protocol == mpSSL) connection.SetProp(prSSLCA, u16(ca));
    // For the socket, the server property carries the host and the path together, separated by a
    // comma.
    if (c.protocol == mpPipe) connection.SetProp(prServer, u16("localhost," + settings.socketPath));
    ASSERT_NO_THROW(connection.Connect(String())) << c.what;
    EXPECT_TRUE(connection.GetConnected());
    EXPECT_EQ(firstValue(connection, c.query), c.expected) << c.what;
    EXPECT_TRUE(connection.IsMariaDB());
    // MariaDB puts its own version after a "5.5.5-" prefix.
    EXPECT_NE(connection.GetServerVersionFull().find(connection.GetServerVersion() + u"-MariaDB"), String::npos);
    EXPECT_TRUE(connection.IsServer41());
    EXPECT_TRUE(connection.IsFractionSupported());
    EXPECT_EQ(connection.GetClientVersion(), u"8.0.0 Direct");
    EXPECT_TRUE(connection.CheckIsValid());
    connection.Disconnect();
    EXPECT_FALSE(connection.GetConnected());
    // Disconnect must also clear the handle, so that nothing can use a closed session.
    EXPECT_EQ(connection.MySQL(), nullptr);
  }
}

TEST_P(MySqlConnectionBothBackEndsMariaDb, CharacterSets) {
  VELMORA_REQUIRE_MARIADB(settings);
  // The log has to be on before Connect, because SET NAMES is sent while connecting.
  enableGeneralLog(settings);
  struct Case {
    const char* what;
    rtl::Cardinal codePage;
    bool useUnicode;
    String charset;
    std::string connectionCharset;
    std::string setNames;  // empty: no SET NAMES at all
  };
  // Without Unicode the set follows the ANSI page: 1250 gives latin2, while 1258 has no
  // counterpart, so no statement is sent and one byte per character is assumed. The last case
  // keeps page 1250 to show that the explicit name wins over it, and gives that name in capitals
  // because it must read back in lower case.
  const Case cases[] = {
      {"default ANSI page", rtl::CP_UTF8, false, String(), "utf8mb4", "SET NAMES 'utf8mb4'"},
      {"page 1250", 1250, false, String(), "latin2", "SET NAMES 'latin2'"},
      {"page 1258 has no set", 1258, false, String(), "", ""},
      {"Unicode with UTF8MB4", 1250, true, u"UTF8MB4", "utf8mb4", "SET NAMES 'utf8mb4'"},
  };
  for (const Case& c : cases) {
    // Declared before the connection, so the page is in force during Connect and is restored only
    // after the connection is destroyed.
    CodePage page(c.codePage);
    TMySQLConnection connection;
    configure(connection, settings, GetParam());
    connection.SetProp(prUseUnicode, c.useUnicode);
    connection.SetProp(prCharset, c.charset);
    connection.Connect(String());
    const auto statements = loggedStatements(settings, connection.GetThreadId());
    if (c.setNames.empty()) {
      EXPECT_FALSE(logged(statements, "SET NAMES")) << c.what;
      EXPECT_EQ(connection.DBCharLength(), 1) << c.what;
    } else {
      EXPECT_TRUE(logged(statements, c.setNames)) << c.what;
      EXPECT_EQ(firstValue(connection, "SELECT @@character_set_connection"), c.connectionCharset) << c.what;
    }
    if (c.useUnicode) {
      rtl::Variant charset;
      connection.GetProp(prCharset, charset);
      EXPECT_EQ(charset.AsString(), u"utf8mb4");
    }
  }

  // On an open connection a new character set takes effect at once.
  TMySQLConnection open;
  configure(open, settings, GetParam());
  open.Connect(String());
  open.SetProp(prCharset, String(u"latin1"));
  EXPECT_EQ(firstValue(open, "SELECT @@character_set_connection"), "latin1");
  EXPECT_EQ(open.UsedCharset(), u"latin1");
  // Unicode without a utf8mb4 request selects utf8mb3 and takes precedence over latin1. The checks
  // at the end of the test show latin1 in use again once Unicode is off.
  open.SetProp(prUseUnicode, true);
  EXPECT_EQ(firstValue(open, "SELECT @@character_set_connection"), "utf8mb3");
  // The name is quoted like any value: a quote in it cannot end the statement.
  open.SetProp(prUseUnicode, false);
  try {
    // If the quote were not escaped, the text would end the SET NAMES statement and assign @w21.
    // Quoted properly, the whole text is one unknown set name, so the server refuses it, @w21
    // stays NULL and the property keeps its former value.
    open.SetProp(prCharset, String(u"latin1'; SET @w21 = 'x"));
    ADD_FAILURE() << "a bad character set accepted";
  } catch (const EMyError& e) {
    EXPECT_EQ(e.ErrorCode(), 1115);
  }
  EXPECT_EQ(firstValue(open, "SELECT @w21"), "NULL");
  rtl::Variant charset;
  open.GetProp(prCharset, charset);
  EXPECT_EQ(charset.AsString(), u"latin1");
  EXPECT_EQ(open.UsedCharset(), u"latin1");
}

TEST_P(MySqlConnectionBothBackEndsMariaDb, IsolationLevels) {
  VELMORA_REQUIRE_MARIADB(settings);
  enableGeneralLog(settings);
  struct Case {
    TCRIsolationLevel level;
    std::string shown;
  };
  // The names do not all correspond: ilIsolated is what the server calls SERIALIZABLE.
  const Case cases[] = {{ilReadCommitted, "READ-COMMITTED"},
                        {ilReadUnCommitted, "READ-UNCOMMITTED"},
                        {ilRepeatableRead, "REPEATABLE-READ"},
                        {ilIsolated, "SERIALIZABLE"}};
  for (const Case& c : cases) {
    TMySQLConnection connection;
    configure(connection, settings, GetParam());
    connection.SetProp(prIsolationLevel, static_cast<Integer>(c.level));
    connection.Connect(String());
    EXPECT_EQ(firstValue(connection, "SELECT @@tx_isolation"), c.shown);
    if (c.level == ilReadCommitted) {
      EXPECT_TRUE(logged(loggedStatements(settings, connection.GetThreadId()),
                         "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
    }
  }

  // A connection whose level was never set leaves the server's default alone: no SET SESSION is
  // sent, even though IsolationLevel() reports ilReadCommitted.
  TMySQLConnection unset;
  configure(unset, settings, GetParam());
  unset.Connect(String());
  EXPECT_FALSE(logged(loggedStatements(settings, unset.GetThreadId()), "SET SESSION TRANSACTION"));
  // The EDAError handler comes first, so an error sent back by the server is reported as a failure
  // and cannot pass for the provider's own refusal.
  try {
    unset.SetIsolationLevel(ilSnapshot);
    ADD_FAILURE() << "ilSnapshot accepted";
  } catch (const EDAError&) {
    ADD_FAILURE() << "a MySQL error for ilSnapshot";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Unsupported transaction isolation level");
  }
  // The refused level must not be stored.
  EXPECT_EQ(unset.IsolationLevel(), ilReadCommitted);

  TMySQLConnection snapshot;
  configure(snapshot, settings, GetParam());
  // On a closed connection the level is accepted without a check, so the refusal comes from
  // Connect. By then a session may be open, and it must be given up: not connected, and a null
  // handle.
  snapshot.SetIsolationLevel(ilSnapshot);
  EXPECT_THROW(snapshot.Connect(String()), rtl::Exception);
  EXPECT_FALSE(snapshot.GetConnected());
  EXPECT_EQ(snapshot.MySQL(), nullptr);
}

TEST_P(MySqlConnectionBothBackEndsMariaDb, TransactionsAndSavepoints) {
  VELMORA_REQUIRE_MARIADB(settings);
  TMySQLConnection connection;
  configure(connection, settings, GetParam());
  connection.Connect(String());
  // InnoDB is named because rollback and savepoints need a transactional engine, and the server's
  // default could differ.
  connection.ExecuteDirect(u"CREATE OR REPLACE TABLE w21_tx (id INT PRIMARY KEY) ENGINE=InnoDB");
  TCRTransaction& transaction = *connection.GetInternalTransaction();
  // Reads through another session, which sees only committed rows. Asking the connection itself
  // would also show its uncommitted inserts and prove nothing.
  const auto visibleIds = [&] { return clientLines(settings, "SELECT id FROM w21_tx ORDER BY id;\n"); };

  transaction.StartTransaction();
  connection.ExecuteDirect(u"INSERT INTO w21_tx VALUES (1)");
  transaction.Rollback();
  EXPECT_TRUE(visibleIds().empty());

  transaction.StartTransaction();
  connection.ExecuteDirect(u"INSERT INTO w21_tx VALUES (2)");
  transaction.Commit();
  EXPECT_EQ(visibleIds(), std::vector<std::string>{"2"});

  // Row 3 goes in before the savepoint and row 4 after it, so rolling back to the savepoint and
  // committing leaves 2 and 3. The second name contains a backtick, which breaks the statement
  // unless the name is quoted with the backtick doubled.
  for (const String& name : {String(u"sp1"), String(u"odd`name")}) {
    transaction.StartTransaction();
    connection.ExecuteDirect(u"INSERT INTO w21_tx VALUES (3)");
    transaction.Savepoint(name);
    connection.ExecuteDirect(u"INSERT INTO w21_tx VALUES (4)");
    transaction.RollbackToSavepoint(name);
    transaction.ReleaseSavepoint(name);
    transaction.Commit();
    EXPECT_EQ(visibleIds(), (std::vector<std::string>{"2", "3"}));
    // Runs outside a transaction and so takes effect at once. Without it the second round would
    // insert id 3 again and hit the primary key.
    connection.ExecuteDirect(u"DELETE FROM w21_tx WHERE id = 3");
  }

  // The property takes ilSnapshot without complaint; only StartTransaction refuses it. The Commit
  // that follows must then report an inactive transaction, which shows that the failed start left
  // nothing half open.
  transaction.SetProp(prIsolationLevel, static_cast<Integer>(ilSnapshot));
  try {
    transaction.StartTransaction();
    ADD_FAILURE() << "ilSnapshot accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Unsupported transaction isolation level");
  }
  // A valid level is put back so that the failures below come from the checks they name and not
  // from the level.
  transaction.SetProp(prIsolationLevel, static_cast<Integer>(ilRepeatableRead));
  try {
    transaction.Commit();
    ADD_FAILURE() << "commit of an inactive transaction";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Can't perform operation on inactive transaction");
  }
  // The second connection was never opened, yet the error is about the number of connections, so
  // that check comes before the one for activity.
  TMySQLConnection second;
  transaction.AddConnection(&second);
  try {
    transaction.StartTransaction();
    ADD_FAILURE() << "two connections accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"There are more than one connection in the transaction");
  }
  // Taken out again so that the last check sees a single connection and reaches the test for
  // activity, and so that the transaction does not keep a pointer to a local object.
  transaction.RemoveConnection(&second);
  connection.Disconnect();
  try {
    transaction.StartTransaction();
    ADD_FAILURE() << "a disconnected connection accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"One of the connections in the transaction is not active");
  }
}

TEST_P(MySqlConnectionBothBackEndsMariaDb, Errors) {
  VELMORA_REQUIRE_MARIADB(settings);
  {
    // A failed login must leave the object as if Connect had not been called: not connected, with
    // no handle.
    TMySQLConnection connection;
    configure(connection, settings, GetParam());
    connection.SetProp(prPassword, String(u"wrong"));
    try {
      connection.Connect(String());
      ADD_FAILURE() << "wrong password accepted";
    } catch (const EMyError& e) {
      EXPECT_EQ(e.ErrorCode(), 1045);
      // The server's own text; the native session keeps its SQL state in front, the client
      // library does not.
      const std::string text = GetParam() ? "#28000Access denied for user 'velmora'" : "Access denied for user 'velmora'";
      // Position 0 means the message starts with this text, so the provider may add nothing in
      // front of it.
      EXPECT_EQ(rtl::StringToUTF8(e.Message()).find(text), 0u);
    }
    EXPECT_FALSE(connection.GetConnected());
    EXPECT_EQ(connection.MySQL(), nullptr);
  }

  TMySQLConnection connection;
  configure(connection, settings, GetParam());
  connection.Connect(String());
  connection.ExecuteDirect(u"CREATE OR REPLACE TABLE w21_err (id INT PRIMARY KEY)");
  connection.ExecuteDirect(u"INSERT INTO w21_err VALUES (1)");
  struct Case {
    String sql;
    Integer code;
    bool keyViolation;
    Integer line;
  };
  // A line number is reported only for the syntax error, whose fault is on the third line; the
  // others give 0. Only the duplicate key counts as a key violation. None is fatal, so the same
  // connection serves all the cases.
  const Case cases[] = {
      {u"INSERT INTO w21_err VALUES (1)", 1062, true, 0},
      {u"SELECT 1\nFROM w21_err\nWHERE WHERE", 1064, false, 3},
      {u"SELECT * FROM w21_missing", 1146, false, 0},
  };
  for (const Case& c : cases) {
    try {
      connection.ExecuteDirect(c.sql);
      ADD_FAILURE() << rtl::StringToUTF8(c.sql);
    } catch (const EMyError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.IsKeyViolation(), c.keyViolation);
      EXPECT_EQ(e.LineNumber(), c.line);
      EXPECT_FALSE(e.IsFatalError());
    }
  }

  // A handler that clears Fail turns the error into the silent abort; on a connection the
  // provider opened for itself it runs once, with no reconnect offered.
  for (const bool additional : {false, true}) {
    int calls = 0;
    connection.FAdditional = additional;
    // The handler refers to the loop's own counter, so it must not stay installed after the loop.
    // Each round replaces it, and it is cleared below before the connection is used again.
    connection.FOnError = [&](rtl::Exception& e, bool& fail, bool& reconnect, bool&, Integer attempt, TConnLostCause&) {
      ++calls;
      EXPECT_EQ(dynamic_cast<EMyError&>(e).ErrorCode(), 1062);
      EXPECT_FALSE(reconnect);
      EXPECT_EQ(attempt, 0);
      fail = false;
    };
    EXPECT_THROW(connection.ExecuteDirect(u"INSERT INTO w21_err VALUES (1)"), rtl::EAbort);
    EXPECT_EQ(calls, 1);
  }
  connection.FAdditional = false;
  connection.FOnError = nullptr;
  // A silenced error must leave the session usable.
  EXPECT_NO_THROW(connection.Ping());

  // The session is ended from a second one, so the provider learns of it only when its next
  // statement fails.
  clientLines(settings, "KILL CONNECTION " + std::to_string(connection.GetThreadId()) + ";\n");
  try {
    connection.ExecuteDirect(u"SELECT 1");
    ADD_FAILURE() << "statement on a killed session";
  } catch (const EMyError& e) {
    EXPECT_EQ(e.ErrorCode(), 2013);
    EXPECT_TRUE(e.IsFatalError());
  }
  // Starts as true, so the false below must come from the call. CheckIsValid answers for a dead
  // session without raising, whereas Ping raises the fatal error and names the connection it
  // belongs to.
  bool valid = true;
  EXPECT_NO_THROW(valid = connection.CheckIsValid());
  EXPECT_FALSE(valid);
  try {
    connection.Ping();
    ADD_FAILURE() << "ping of a killed session";
  } catch (const EMyError& e) {
    EXPECT_TRUE(e.IsFatalError());
    EXPECT_EQ(e.Component(), &connection);
  }
}

TEST_P(MySqlConnectionBothBackEndsMariaDb, DatabaseChangeAndAssignConnect) {
  VELMORA_REQUIRE_MARIADB(settings);
  enableGeneralLog(settings);
  TMySQLConnection connection;
  configure(connection, settings, GetParam());
  connection.Connect(String());
  clientLines(settings, "CREATE DATABASE IF NOT EXISTS velmora_w21;\n");
  // The session is already in this database, so selecting it again must send nothing; the empty
  // Init DB log confirms it.
  connection.SetProp(prDatabase, String(u"velmora_test"));
  EXPECT_EQ(firstValue(connection, "SELECT DATABASE()"), "velmora_test");
  EXPECT_TRUE(loggedStatements(settings, connection.GetThreadId(), "Init DB").empty());
  connection.SetProp(prDatabase, String(u"velmora_w21"));
  EXPECT_EQ(firstValue(connection, "SELECT DATABASE()"), "velmora_w21");
  // Comparing the whole list shows that the change was sent exactly once.
  EXPECT_EQ(loggedStatements(settings, connection.GetThreadId(), "Init DB"), std::vector<std::string>{"velmora_w21"});
  // An empty name has no counterpart on the server: the property becomes empty while the session
  // stays in velmora_w21.
  connection.SetProp(prDatabase, String());
  EXPECT_EQ(firstValue(connection, "SELECT DATABASE()"), "velmora_w21");
  try {
    connection.SetProp(prDatabase, String(u"velmora_missing"));
    ADD_FAILURE() << "a missing database accepted";
  } catch (const EMyError& e) {
    EXPECT_EQ(e.ErrorCode(), 1049);
  }
  Variant database;
  // After the refused change the property still holds the empty name set before it, not the
  // missing database, and the session has not moved.
  connection.GetProp(prDatabase, database);
  EXPECT_EQ(database.AsString(), u"");
  EXPECT_EQ(firstValue(connection, "SELECT DATABASE()"), "velmora_w21");

  TMySQLConnection shared;
  // Both objects now use one session, and it still belongs to the first. Disconnect on the
  // borrower must only let go of the handle, so the owner's next query has to work.
  shared.AssignConnect(&connection);
  EXPECT_TRUE(shared.GetConnected());
  EXPECT_EQ(shared.MySQL(), connection.MySQL());
  EXPECT_EQ(firstValue(shared, "SELECT 7"), "7");
  shared.Disconnect();
  EXPECT_EQ(firstValue(connection, "SELECT 8"), "8");
  EXPECT_TRUE(connection.CheckIsValid());
}

// Every literal form written into an INSERT reads back equal through the client, with and
// without backslash escapes in force.
TEST_P(MySqlConnectionBothBackEndsMariaDb, LiteralRoundTrip) {
  VELMORA_REQUIRE_MARIADB(settings);
  TMySQLConnection connection;
  configure(connection, settings, GetParam());
  connection.Connect(String());
  // The (3) on the date and time columns keeps milliseconds, which would otherwise be cut off. The
  // text column is utf8mb4 whatever the server's default, so the expected hex is simply the UTF-8
  // bytes.
  connection.ExecuteDirect(
      u"CREATE OR REPLACE TABLE w21_lit (id INT PRIMARY KEY, txt TEXT CHARACTER SET utf8mb4, bin BLOB, "
      u"dt DATETIME(3), tm TIME(3), d DATE, num DOUBLE, dc DECIMAL(20,4), si BIGINT, ui BIGINT UNSIGNED, "
      u"g VARCHAR(64))");

  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
  // The zero byte is added as a separate string because inside the literal it would end the text.
  // Quotes, backslash, line ends, 0x1a and two-byte characters cover what an escaping routine can
  // get wrong.
  const std::string torture = "' \" \\ " + std::string(1, '\0') + " \r \n \x1a % _ \xC4\x83\xC3\xAE\xC8\x99\xC8\x9B";
  // The upper bound is size - 1, so this works only for non-empty input; an empty string would
  // give the bounds 0 to -1.
  const auto byteArray = [](const std::string& bytes) {
    Variant array = rtl::VarArrayCreate({0, static_cast<Integer>(bytes.size()) - 1}, rtl::varByte);
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(rtl::VarArrayLock(array)));
    rtl::VarArrayUnlock(array);
    return array;
  };
  // The blobs are held by raw pointers and released with Free at the end of the test, after both
  // passes have used the variants made from them.
  auto* blob = new TBlob(false);
  blob->SetAsAnsiString(allBytes);
  auto* memo = new TBlob(true);
  memo->SetAsWideString(u16(torture));

  struct Case {
    const char* what;
    Word dataType;
    Variant value;
    std::string column;  // read back as HEX() when hex is set
    bool hex;
    std::string expected;
  };
  // Times are fractions of a day, so -hour / 2 is minus thirty minutes and 26 * hour runs past
  // midnight. Both must be written as durations and not wrapped into a clock time.
  const double hour = 1.0 / 24;
  const std::vector<Case> cases = {
      {"date-time ms", dtDateTime, Variant::FromDate(rtl::EncodeDateTime(2023, 5, 19, 10, 20, 30, 5)), "dt", false,
       "2023-05-19 10:20:30.005"},
      {"time stamp", dtSQLTimeStamp, Variant::FromDate(rtl::EncodeDateTime(2023, 5, 19, 10, 20, 30, 0)), "dt", false,
       "2023-05-19 10:20:30.000"},
      {"zero date", dtDateTime, Variant::FromDate(MySqlZeroDate()), "dt", false, "0000-00-00 00:00:00.000"},
      {"date", dtDate, Variant::FromDate(rtl::EncodeDate(1999, 12, 31)), "d", false, "1999-12-31"},
      {"time 1:02:03.7", dtTime, Variant::FromDate(rtl::EncodeTime(1, 2, 3, 700)), "tm", false, "01:02:03.700"},
      {"time -0:30", dtTime, Variant::FromDate(-hour / 2), "tm", false, "-00:30:00.000"},
      {"time 26 h", dtTime, Variant::FromDate(26 * hour), "tm", false, "26:00:00.000"},
      {"float", dtFloat, Variant(1.5), "num", false, "1.5"},
      {"single", dtSingle, Variant(0.25f), "num", false, "0.25"},
      {"extended", dtExtended, Variant(-2.5e10), "num", false, "-25000000000"},
      {"currency", dtCurrency, Variant(rtl::Currency::FromDouble(12.3456)), "dc", false, "12.3456"},
      {"BCD", dtBCD, Variant(rtl::Currency::FromDouble(-0.5)), "dc", false, "-0.5000"},
      {"FMTBCD", dtFMTBCD, Variant(String(u"123456789.25")), "dc", false, "123456789.2500"},
      {"Int8", dtInt8, Variant(-128), "si", false, "-128"},
      {"Int16", dtInt16, Variant(-32768), "si", false, "-32768"},
      {"Int32", dtInt32, Variant(2147483647), "si", false, "2147483647"},
      {"Int64", dtInt64, Variant(static_cast<long long>(INT64_MIN)), "si", false, "-9223372036854775808"},
      {"UInt8", dtUInt8, Variant(255), "si", false, "255"},
      {"UInt16", dtUInt16, Variant(65535), "si", false, "65535"},
      {"UInt32", dtUInt32, Variant(4294967295U), "si", false, "4294967295"},
      {"UInt64", dtUInt64, Variant(18446744073709551615ULL), "ui", false, "18446744073709551615"},
      {"Boolean", dtBool, Variant(true), "si", false, "1"},
      {"GUID", dtGuid, Variant(String(u"{0A1B'C}")), "g", false, "{0A1B'C}"},
      {"Variant", dtVariant, Variant(String(u"v\\'x")), "g", false, "v\\'x"},
      {"NULL", dtWStr, Variant(), "txt", false, "NULL"},
      {"UTF-16 torture", dtWStr, Variant(u16(torture)), "txt", true, upperHex(torture)},
      {"8-bit torture", dtAStr, Variant::FromAnsiString(torture), "txt", true, upperHex(torture)},
      {"wide memo", dtWideMemo, memo->ToVariant(), "txt", true, upperHex(torture)},
      {"bytes", dtBytes, byteArray(allBytes), "bin", true, upperHex(allBytes)},
      {"unknown as bytes", dtUnknown, byteArray(allBytes), "bin", true, upperHex(allBytes)},
      {"blob", dtBlob, blob->ToVariant(), "bin", true, upperHex(allBytes)},
  };

  // The fixed seed yields the same bytes on each run, so a failing index can be reproduced.
  // Lengths run from 0 to 47, so empty values are possible.
  std::mt19937 random(20261212);
  std::vector<std::string> randomBytes;
  for (int i = 0; i < 200; ++i) {
    std::string bytes(random() % 48, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 256);
    randomBytes.push_back(bytes);
  }

  const rtl::Char savedSeparator = rtl::FormatSettings().DecimalSeparator;
  // With a decimal comma in force, 1.5 formatted by locale would become 1,5 and read as two values
  // in the list. The literals must use a point regardless. The old separator is put back after
  // both passes.
  rtl::FormatSettings().DecimalSeparator = u',';
  // The mode decides how a literal must be escaped: with NO_BACKSLASH_ESCAPES the server stores a
  // backslash as it stands, so doubling it would change the data. The connection has to notice the
  // mode even though it was changed by an ordinary statement.
  for (const bool noBackslashes : {false, true}) {
    connection.ExecuteDirect(noBackslashes ? u"SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'" : u"SET SESSION sql_mode = ''");
    EXPECT_EQ(connection.NeedBackslashes(), !noBackslashes);
    // Both passes use the same ids, so the rows of the first must go.
    connection.ExecuteDirect(u"DELETE FROM w21_lit");
    // Collects one single-row SELECT per insert, in the same order, so line i of the output
    // belongs to insert i.
    std::string readBack;
    const auto insert = [&](int id, const std::string& column, Word dataType, const Variant& value, bool isNull) {
      AnsiStringBuilder sql(64);
      sql.Append("INSERT INTO w21_lit (id, " + column + ") VALUES (" + std::to_string(id) + ", ");
      connection.AppendValueToSQL(sql, dataType, value, isNull, false, false);
      sql.Append(")");
      const AnsiString text = sql.ToString();
      // Goes straight to the library with an explicit length, so the bytes reach the server as
      // AppendValueToSQL wrote them, and a zero byte in the text cannot cut it short.
      connection.Check(connection.MySQLAPI()->mysql_real_query(connection.MySQL(), text.data(),
                                                               static_cast<uint32_t>(text.size())),
                       nullptr);
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      // Only the NULL case holds an empty variant, so the null flag is derived from the value and
      // not listed in the table.
      insert(static_cast<int>(i), c.column, c.dataType, c.value, c.value.VarType() == rtl::varEmpty);
      readBack += "SELECT " + (c.hex ? "HEX(" + c.column + ")" : c.column) + " FROM w21_lit WHERE id = " +
                  std::to_string(i) + ";\n";
    }
    for (std::size_t i = 0; i < randomBytes.size(); ++i) {
      // Random rows take ids 1000 to 1199, well above the table's cases, which count up from 0.
      const int id = 1000 + static_cast<int>(i);
      // An empty value is passed as an empty string because byteArray cannot represent it. It is
      // not NULL: the flag stays false and HEX() must return an empty line.
      insert(id, "bin", dtVarBytes, randomBytes[i].empty() ? Variant(String()) : byteArray(randomBytes[i]), false);
      readBack += "SELECT HEX(bin) FROM w21_lit WHERE id = " + std::to_string(id) + ";\n";
    }
    const auto lines = clientLines(settings, readBack);
    // Stops here on a mismatch, since the loops below index lines by position and would read past
    // its end.
    ASSERT_EQ(lines.size(), cases.size() + randomBytes.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(lines[i], cases[i].expected) << cases[i].what << (noBackslashes ? " without" : " with") << " backslashes";
    for (std::size_t i = 0; i < randomBytes.size(); ++i)
      EXPECT_EQ(lines[cases.size() + i], upperHex(randomBytes[i])) << "random " << i;
  }
  rtl::FormatSettings().DecimalSeparator = savedSeparator;
  blob->Free();
  memo->Free();
}

}  // namespace
}  // namespace velmora::dac
