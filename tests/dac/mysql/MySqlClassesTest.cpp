/*
 * Checks the MySQL connection, error and transaction classes as far as they can be observed
 * without a running server. Fixed tables of cases drive most of the checks, and several
 * expectations print the code or id so that a failing row can be found. Settings go in through
 * SetProp and come back through GetProp or through what they change, such as the API object the
 * connection picks. The charset and transaction refusals are compared by message text, so
 * rewording those messages breaks these tests.
 */
#include "dac/mysql/MySqlClasses.h"

#include <gtest/gtest.h>

#include "dac/mysql/MySqlApiClient.h"
#include "dac/mysql/MySqlApiDirect.h"
#include "dac/mysql/MySqlApiEmbedded.h"
#include "platform/rtl/CodePages.h"

namespace velmora::dac {
namespace {

using rtl::Variant;

TEST(MySqlClasses, ErrorNumbersAndLines) {
  struct Case {
    Integer code;
    String message;
    Integer line;
    bool fatal;
    bool keyViolation;
  };
  const Case cases[] = {
      {1064, u"You have an error in your SQL syntax near 'x' at line 3", 3, false, false},
      {1146, u"Table 'db.t3' doesn't exist at line 3", 0, false, false},
      {1064, u"... near 'FROM t1' at line 12.", 12, false, false},
      {1064, u"You have an error in your SQL syntax", 0, false, false},
      {1064, u"near 'x' at line 99999999999", 0, false, false},
      {1062, u"Duplicate entry '1' for key 'PRIMARY'", 0, false, true},
      {1053, u"Server shutdown in progress", 0, true, false},
      {1156, u"Got packets out of order", 0, true, false},
      {1157, u"Couldn't uncompress communication packet", 0, true, false},
      {2003, u"Can't connect", 0, true, false},
      {2006, u"MySQL server has gone away", 0, true, false},
      {2013, u"Lost connection to MySQL server during query", 0, true, false},
      {2027, u"Malformed packet", 0, true, false},
      {2014, u"Commands out of sync", 0, false, false},
  };
  for (const Case& c : cases) {
    const EMyError error(c.code, c.message);
    EXPECT_EQ(error.ErrorCode(), c.code);
    EXPECT_EQ(error.Message(), c.message);
    EXPECT_EQ(error.LineNumber(), c.line) << c.code;
    EXPECT_EQ(error.IsFatalError(), c.fatal) << c.code;
    EXPECT_EQ(error.IsKeyViolation(), c.keyViolation) << c.code;
  }
}

TEST(MySqlClasses, CharsetOfCodePage) {
  EXPECT_EQ(CharsetOfCodePage(rtl::CP_UTF8), u"utf8mb4");
  EXPECT_EQ(CharsetOfCodePage(1250), u"latin2");
  EXPECT_EQ(CharsetOfCodePage(28592), u"latin2");
  EXPECT_EQ(CharsetOfCodePage(936), u"gbk");
  // A code page without a matching set gives an empty name, not a default one.
  EXPECT_EQ(CharsetOfCodePage(1258), u"");
}

// Embedded-server paths keep a leading "/" and get "/" for every "\".
TEST(MySqlClasses, EmbeddedParameters) {
  TMySQLConnection connection;
  // Lines are split at CR LF, and the blanks around the whole text are dropped. Conversion depends
  // on the option: --log-bin turns c:\logs\bin into c:/logs/bin, while --language keeps a\b as
  // written. An option with nothing after "=" stays in the list.
  connection.SetProp(prEmbParams, String(u"  --basedir=/opt/my\\sql\r\n--datadir=\\data\\db\r\n--tmpdir=\r\n"
                                         u"--log-bin=c:\\logs\\bin\r\n--language=a\\b\r\n--character-sets-dir=share/cs  "));
  const rtl::TStringList& params = connection.EmbParams();
  const String expected[] = {u"--basedir=/opt/my/sql", u"--datadir=/data/db",     u"--tmpdir=",
                             u"--log-bin=c:/logs/bin", u"--language=a\\b",        u"--character-sets-dir=share/cs"};
  // This must stop the test on a mismatch, because the loop indexes the six expected strings by
  // the actual count.
  ASSERT_EQ(params.Count(), 6);
  for (Integer i = 0; i < params.Count(); ++i) EXPECT_EQ(params.Strings(i), expected[i]);
}

TEST(MySqlClasses, PropertiesRoundTrip) {
  TMySQLConnection connection;
  struct Case {
    TPropId id;
    Variant value;
    Variant expected;
  };
  const Case cases[] = {
      {prConnectionTimeout, Variant(30), Variant(30)},
      {prDatabase, Variant(String(u"db1")), Variant(String(u"db1"))},
      {prPort, Variant(3307), Variant(3307)},
      {prIPVersion, Variant(static_cast<Integer>(ivIPv6)), Variant(static_cast<Integer>(ivIPv6))},
      {prUseUnicode, Variant(true), Variant(true)},
      {prCompress, Variant(true), Variant(true)},
      {prCharset, Variant(String(u"UTF8MB4")), Variant(String(u"utf8mb4"))},
      {prProtocol, Variant(static_cast<Integer>(mpPipe)), Variant(static_cast<Integer>(mpPipe))},
      {prCheckBackslashes, Variant(true), Variant(true)},
      {prInteractive, Variant(true), Variant(true)},
      {prIsolationLevel, Variant(static_cast<Integer>(ilIsolated)), Variant(static_cast<Integer>(ilIsolated))},
  };
  // One connection takes all the rows, so the values pile up on it. Both sides are compared as
  // strings, and only the charset comes back changed, in lower case.
  for (const Case& c : cases) {
    EXPECT_TRUE(connection.SetProp(c.id, c.value));
    Variant value;
    EXPECT_TRUE(connection.GetProp(c.id, value));
    EXPECT_EQ(value.AsString(), c.expected.AsString()) << c.id;
  }
  Variant need;
  connection.GetProp(prNeedBackslashes, need);
  EXPECT_TRUE(need.AsBoolean());
  EXPECT_FALSE(connection.CheckIsValid());
  EXPECT_THROW(connection.SetProp(104, Variant(1)), rtl::EAssertionFailed);
}

TEST(MySqlClasses, BackEndChoice) {
  struct Case {
    bool embedded;
    bool direct;
    TMySQLAPI* api;
  };
  // The embedded setting wins: with it on, the direct flag makes no difference. The accessors
  // return references, so comparing addresses checks for the very same object.
  const Case cases[] = {
      {false, true, &MySQLAPIDirect()},
      {false, false, &MySQLAPIClient()},
      {true, true, &MySQLAPIEmbedded()},
      {true, false, &MySQLAPIEmbedded()},
  };
  for (const Case& c : cases) {
    TMySQLConnection connection;
    connection.SetProp(prEmbedded, c.embedded);
    connection.SetProp(prDirect, c.direct);
    EXPECT_EQ(connection.MySQLAPI(), c.api) << c.embedded << c.direct;
  }
}

// A double-byte set whose characters can end in a backslash byte only fits text of its own
// code page: other text could defeat the escaping of quotes.
TEST(MySqlClasses, CharsetMustMatchTheAnsiCodePage) {
  // Returns the text of the failure, so a charset refusal can be told from a failed connect to
  // port 1.
  const auto connectError = [](const String& charset) {
    TMySQLConnection connection;
    connection.SetProp(prCharset, charset);
    connection.SetProp(prServer, String(u"127.0.0.1"));
    connection.SetProp(prPort, 1);
    try {
      connection.Connect(String());
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
    return String(u"<connected>");
  };
  EXPECT_EQ(connectError(u"GBK"), u"The character set gbk does not match the ANSI code page 65001");
  EXPECT_EQ(connectError(u"big5"), u"The character set big5 does not match the ANSI code page 65001");
  // Sets without such characters go on to the connect attempt itself.
  EXPECT_EQ(connectError(u"euckr").find(u"character set"), String::npos);
  const rtl::Cardinal saved = rtl::GetACP();
  // 936 is the page that CharsetOfCodePage maps to gbk, so the same set now passes the check. The
  // old page is put back before the expectation runs, since the setting outlives this test.
  rtl::SetACP(936);
  const String gbkOnItsPage = connectError(u"gbk");
  rtl::SetACP(saved);
  EXPECT_EQ(gbkOnItsPage.find(u"character set"), String::npos);
}

TEST(MySqlClasses, TransactionRefusals) {
  TMySQLTransaction transaction;
  const auto messageOf = [&](auto&& operation) {
    try {
      operation();
    } catch (const rtl::Exception& e) {
      return e.Message();
    }
    return String(u"<nothing raised>");
  };
  EXPECT_EQ(messageOf([&] { transaction.StartTransaction(); }), u"There are no connections in the transaction");
  EXPECT_EQ(messageOf([&] { transaction.Savepoint(u"a"); }), u"Can't perform operation on inactive transaction");
  // The transaction still has no connections here, yet the read-only message comes back, so that
  // check runs before the one for connections. The flag has to be cleared again below to reach the
  // later checks.
  transaction.SetProp(prTransactionReadOnly, true);
  EXPECT_EQ(messageOf([&] { transaction.StartTransaction(); }),
            u"Readonly transactions are not supported by the database");
  transaction.SetProp(prTransactionReadOnly, false);
  TMySQLConnection connection;
  // The connection was never opened: it satisfies the check for an empty list and fails the one
  // for active connections.
  transaction.AddConnection(&connection);
  EXPECT_EQ(messageOf([&] { transaction.StartTransaction(); }), u"One of the connections in the transaction is not active");
}

}  // namespace
}  // namespace velmora::dac
