// The components under values that end literals early and sessions killed from a second
// connection. The mariadb client is the oracle for what the server holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dac/mysql/MyAccess.h"
#include "dac/mysql/MySqlErrors.h"
#include "dac/mysql/MySqlLiterals.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MyComponentsMariaDb.h"
#include "tests/support/Hex.h"

namespace velmora::dac {
namespace {

using mycomponents::MyComponentsMariaDbTest;
using mycomponents::u8;
using rtl::TBytes;

// Lower-case hex, as LOWER(HEX(column)) gives it.
std::string hexOf(const std::string& bytes) {
  return testing::ToHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TBytes bytesOf(const std::string& text) { return TBytes(text.begin(), text.end()); }

// Byte strings that end literals early when escaping goes wrong: every byte value, quotes,
// backslashes, 0x5C as the second byte of a two-byte character, NUL and 0x1A, then random
// strings (fixed seed) drawn mostly from those bytes.
std::vector<std::string> hostileByteStrings(std::size_t count) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  std::vector<std::string> values = {everyByte, "",         "\xFF", "'", "\\", "\\'", "'\\", "\xBF\x5C", "\xBF\x27",
                                     std::string("\0", 1), "\x1A", "\xEF\xBF\xBD", "''; --", "\\\\\\"};
  const char special[] = {'\'', '"', '\\', '\0', '\x1A', '\n', '\r', '\xBF', '\x5C', '\xFF', '\x80'};
  std::mt19937 random(20261213);
  while (values.size() < count) {
    std::string value(random() % 120, '\0');
    for (char& c : value)
      c = random() % 2 == 0 ? special[random() % sizeof special] : static_cast<char>(random() % 256);
    values.push_back(value);
  }
  return values;
}

// Texts that leave a literal written for the wrong escaping mode: backslashes before quotes,
// parameter and macro marks, comment starts; the two from the field first.
std::vector<String> hostileTexts(std::size_t count) {
  std::vector<String> values = {u"\\', 424242) -- ", u"a\\' :id b", u"\\", u"'", u"\\\\'", u"&v", u"é\\'"};
  const char16_t alphabet[] = {u'\\', u'\'', u'"', u':', u'i', u'd', u' ', u'-', u'#', u'\n', u'\x1A',
                               u'a', u'\u00E9', u';', u')', u'4', u'&', u'?', u'`', u'\0'};
  std::mt19937 random(424242);
  while (values.size() < count) {
    String value(random() % 24, u'\0');
    for (char16_t& c : value) c = alphabet[random() % (sizeof alphabet / sizeof alphabet[0])];
    values.push_back(value);
  }
  return values;
}

struct SqlMode {
  const char* name;
  const char* sqlMode;
};
constexpr SqlMode sqlModes[] = {{"backslash escapes", "STRICT_TRANS_TABLES"},
                                {"NO_BACKSLASH_ESCAPES", "STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES"}};

class MyHostileValuesMariaDbTest : public MyComponentsMariaDbTest {
 protected:
  void SetUp() override {
    MyComponentsMariaDbTest::SetUp();
    if (IsSkipped()) return;
    savedSqlMode_ = client("SELECT @@GLOBAL.sql_mode;\n").at(0);
  }
  void TearDown() override {
    if (!savedSqlMode_.empty()) client("SET GLOBAL sql_mode = '" + savedSqlMode_ + "';\n");
  }

  // The mode of the sessions that connect from now on.
  void useSqlMode(const SqlMode& mode) {
    connection_.Disconnect();
    client(std::string("SET GLOBAL sql_mode = '") + mode.sqlMode + "';\n");
  }

  std::string savedSqlMode_;
};

// Every byte string reaches VARBINARY and BLOB columns byte for byte, through a batch of rows in
// one statement, through one statement per row and through a prepared statement, whichever
// escaping mode the session runs in.
TEST_F(MyHostileValuesMariaDbTest, MariaDbByteStringsArriveExactOnEveryWritePath) {
  const std::vector<std::string> values = hostileByteStrings(500);
  enum Path { batch, single, prepared };
  const std::pair<Path, const char*> paths[] = {{batch, "batch"}, {single, "single"}, {prepared, "prepared"}};
  for (const SqlMode& mode : sqlModes) {
    for (const auto& [path, pathName] : paths) {
      SCOPED_TRACE(std::string(mode.name) + ", " + pathName);
      client("DROP TABLE IF EXISTS bin;\nCREATE TABLE bin (id INT PRIMARY KEY, vb VARBINARY(300), bl BLOB);\n");
      useSqlMode(mode);
      TMyCommand command(nullptr);
      command.SetConnection(&connection_);
      command.SQL().SetText(u"INSERT INTO bin (id, vb, bl) VALUES (:id, :vb, :bl)");
      const auto count = static_cast<Integer>(values.size());
      if (path == batch) {
        command.Params().SetValueCount(count);
        for (Integer i = 0; i < count; ++i) {
          const TBytes bytes = bytesOf(values[static_cast<std::size_t>(i)]);
          command.ParamByName(u"id")->GetParamValue(i).SetAsInteger(i);
          command.ParamByName(u"vb")->GetParamValue(i).SetAsBytes(bytes);
          command.ParamByName(u"bl")->GetParamValue(i).SetAsBlob(bytes);
        }
        ASSERT_NO_THROW(command.Execute(count, 0));
      } else {
        if (path == prepared) command.Prepare();
        for (Integer i = 0; i < count; ++i) {
          const TBytes bytes = bytesOf(values[static_cast<std::size_t>(i)]);
          command.ParamByName(u"id")->SetAsInteger(i);
          command.ParamByName(u"vb")->SetAsBytes(bytes);
          command.ParamByName(u"bl")->SetAsBlob(bytes);
          ASSERT_NO_THROW(command.Execute()) << "row " << i;
        }
      }
      std::vector<std::string> expected;
      for (std::size_t i = 0; i < values.size(); ++i)
        expected.push_back(std::to_string(i) + "\t" + hexOf(values[i]) + "\t" + hexOf(values[i]));
      EXPECT_EQ(client("SELECT id, LOWER(HEX(vb)), LOWER(HEX(bl)) FROM bin ORDER BY id;\n"), expected);
    }
  }
}

// A macro's text stays one literal whether it was set before the session opened (its escaping
// mode still unknown) or after, in either mode: no value moves into the statement, no
// parameter is found inside it, and the column holds the text.
TEST_F(MyHostileValuesMariaDbTest, MariaDbMacroTextStaysOneLiteralInBothModes) {
  const std::vector<String> values = hostileTexts(150);
  for (const SqlMode& mode : sqlModes) {
    for (const bool beforeConnect : {true, false}) {
      SCOPED_TRACE(std::string(mode.name) + (beforeConnect ? ", set before connecting" : ", set when connected"));
      client("DROP TABLE IF EXISTS m;\n"
             "CREATE TABLE m (id INT PRIMARY KEY, s VARCHAR(100) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin, n INT);\n");
      useSqlMode(mode);
      TMyCommand command(nullptr);
      command.SetConnection(&connection_);
      command.SQL().SetText(u"INSERT INTO m (id, s, n) VALUES (:id, &v, 0)");
      std::vector<std::string> expected;
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (beforeConnect) connection_.Disconnect();
        else connection_.Connect();
        command.MacroByName(u"v")->SetAsString(values[i]);
        connection_.Connect();
        command.ParamByName(u"id")->SetAsInteger(static_cast<Integer>(i));
        EXPECT_NO_THROW(command.Execute()) << u8(values[i]);
        expected.push_back(std::to_string(i) + "\t" + hexOf(u8(values[i])) + "\t0");
      }
      EXPECT_EQ(client("SELECT id, LOWER(HEX(s)), n FROM m ORDER BY id;\n"), expected);
    }
  }
}

// The zero date and times beyond a day: written through prepared statements as the text
// protocol writes them, and read as the server's own text with FieldsAsString whether the
// query is prepared or not.
TEST_F(MyHostileValuesMariaDbTest, MariaDbZeroDateAndLongTimesThroughPreparedStatementsAndFieldsAsString) {
  const double hour = 1.0 / 24;
  const std::pair<double, const char*> times[] = {{-(838 + (59 + 59.0 / 60) / 60) * hour, "-838:59:59"},
                                                  {100 * hour, "100:00:00"},
                                                  {-hour / 2, "-00:30:00"},
                                                  {838 * hour, "838:00:00"}};
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "text protocol");
    client("DROP TABLE IF EXISTS tz;\nCREATE TABLE tz (id INT PRIMARY KEY, d DATE, dt DATETIME, t TIME);\n");
    TMyCommand command(nullptr);
    command.SetConnection(&connection_);
    command.SQL().SetText(u"INSERT INTO tz (id, d, dt, t) VALUES (:id, :d, :dt, :t)");
    connection_.Connect();
    if (prepared) command.Prepare();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(times); ++i) {
      command.ParamByName(u"id")->SetAsInteger(static_cast<Integer>(i));
      command.ParamByName(u"d")->SetAsDate(MySqlZeroDate());
      command.ParamByName(u"dt")->SetAsDateTime(MySqlZeroDate());
      command.ParamByName(u"t")->SetAsTime(times[i].first);
      command.Execute();
      expected.push_back(std::to_string(i) + "\t0000-00-00\t0000-00-00 00:00:00\t" + times[i].second);
    }
    EXPECT_EQ(client("SELECT id, d, dt, t FROM tz ORDER BY id;\n"), expected);

    TMyQuery query(nullptr);
    query.SetConnection(&connection_);
    query.SQL().SetText(u"SELECT id, d, dt, t FROM tz ORDER BY id");
    query.Options().SetFieldsAsString(true);
    if (prepared) query.Prepare();
    query.Open();
    std::vector<std::string> read;
    for (; !query.Eof(); query.Next()) {
      std::string row;
      for (int f = 0; f < query.Fields().Count(); ++f)
        row += (f > 0 ? "\t" : "") + u8(query.Fields().Fields(f)->AsString());
      read.push_back(row);
    }
    EXPECT_EQ(read, expected);
  }
}

// BIGINT UNSIGNED over its whole range, written and read through both protocols: never
// refused, never wrapped.
TEST_F(MyHostileValuesMariaDbTest, MariaDbBigintUnsignedOverItsWholeRange) {
  const std::pair<uint64_t, const char*> values[] = {{0, "0"},
                                                     {9223372036854775807ULL, "9223372036854775807"},
                                                     {9223372036854775808ULL, "9223372036854775808"},
                                                     {18446744073709551615ULL, "18446744073709551615"}};
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "text protocol");
    client("DROP TABLE IF EXISTS u;\nCREATE TABLE u (id INT PRIMARY KEY, v BIGINT UNSIGNED);\n");
    TMyCommand command(nullptr);
    command.SetConnection(&connection_);
    command.SQL().SetText(u"INSERT INTO u (id, v) VALUES (:id, :v)");
    connection_.Connect();
    if (prepared) command.Prepare();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(values); ++i) {
      command.ParamByName(u"id")->SetAsInteger(static_cast<Integer>(i));
      command.ParamByName(u"v")->SetValue(rtl::Variant(values[i].first));
      EXPECT_NO_THROW(command.Execute()) << values[i].second;
      expected.push_back(std::to_string(i) + "\t" + values[i].second);
    }
    EXPECT_EQ(client("SELECT id, v FROM u ORDER BY id;\n"), expected);

    TMyQuery query(nullptr);
    query.SetConnection(&connection_);
    query.SQL().SetText(u"SELECT id, v FROM u ORDER BY id");
    if (prepared) query.Prepare();
    ASSERT_NO_THROW(query.Open());
    std::vector<std::string> read;
    for (; !query.Eof(); query.Next())
      read.push_back(u8(query.FieldByName(u"id")->AsString() + u"\t" + query.FieldByName(u"v")->AsString()));
    EXPECT_EQ(read, expected);
  }
}

// A wide-memo parameter sends the value of each row, and NULL once cleared, through both
// protocols.
TEST_F(MyHostileValuesMariaDbTest, MariaDbWideMemoParametersFollowEveryRowAndClear) {
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "text protocol");
    client("DROP TABLE IF EXISTS wm;\n"
           "CREATE TABLE wm (id INT PRIMARY KEY, note TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin);\n");
    TMyCommand command(nullptr);
    command.SetConnection(&connection_);
    command.SQL().SetText(u"INSERT INTO wm (id, note) VALUES (:id, :note)");
    connection_.Connect();
    if (prepared) command.Prepare();
    const String notes[] = {u"first", u"second \u0103\u0219", u"third"};
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(notes); ++i) {
      command.ParamByName(u"id")->SetAsInteger(static_cast<Integer>(i));
      command.ParamByName(u"note")->SetAsWideMemo(notes[i]);
      command.Execute();
      expected.push_back(std::to_string(i) + "\t" + u8(notes[i]));
    }
    command.ParamByName(u"id")->SetAsInteger(3);
    command.ParamByName(u"note")->Clear();
    command.ParamByName(u"note")->SetDataType(db::ftWideMemo);
    command.Execute();
    expected.push_back("3\tNULL");
    EXPECT_EQ(client("SELECT id, IFNULL(note, 'NULL') FROM wm ORDER BY id;\n"), expected);
  }
}

// ---- sessions killed from a second connection ----

bool isLostConnection(const EMyError& e) {
  return e.ErrorCode() == CR_SERVER_LOST || e.ErrorCode() == CR_SERVER_GONE_ERROR || e.ErrorCode() == 1927;
}

class MyKilledSessionMariaDbTest : public MyComponentsMariaDbTest {
 protected:
  void SetUp() override {
    MyComponentsMariaDbTest::SetUp();
    if (IsSkipped()) return;
    // Rows wide enough that the server is still sending when the session dies.
    client("CREATE TABLE wide (id INT PRIMARY KEY, pad MEDIUMTEXT);\n"
           "INSERT INTO wide SELECT seq, REPEAT('x', 16000) FROM seq_1_to_2500;\n"
           "CREATE TABLE t (id INT PRIMARY KEY, s VARCHAR(20));\n"
           "INSERT INTO t VALUES (1, 'a'), (2, 'b');\n");
  }

  void kill(uint32_t threadId) { client("KILL CONNECTION " + std::to_string(threadId) + ";\n"); }

  // Runs Operation while a second connection kills the session once the server shows it
  // sleeping inside the statement (SLEEP), so the kill lands during the operation however
  // slow the build; the operation must fail with the lost connection well before the sleep
  // would have ended (the bound includes starting the client that sends the kill).
  void expectLostPromptly(const std::function<void()>& Operation) {
    const uint32_t session = connection_.GetThreadId();
    std::chrono::steady_clock::time_point killedAt;
    std::atomic<bool> seenSleeping{false};
    std::thread killer([&] {
      const std::string state =
          "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(session) +
          " AND STATE = 'User sleep';\n";
      const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (std::chrono::steady_clock::now() < end && !seenSleeping) {
        if (client(state) == std::vector<std::string>{"1"}) seenSleeping = true;
      }
      killedAt = std::chrono::steady_clock::now();
      kill(session);
    });
    bool lost = false;
    try {
      Operation();
    } catch (const EMyError& e) {
      lost = isLostConnection(e);
      EXPECT_TRUE(lost) << e.ErrorCode() << " " << u8(e.Message());
    }
    const auto failedAt = std::chrono::steady_clock::now();
    killer.join();
    ASSERT_TRUE(seenSleeping) << "the statement never reached its SLEEP";
    EXPECT_TRUE(lost) << "the operation did not report the lost session";
    EXPECT_LT(failedAt - killedAt, std::chrono::seconds(10));
  }

  Integer countRows(TMyQuery& query) {
    Integer rows = 0;
    for (query.First(); !query.Eof(); query.Next()) ++rows;
    return rows;
  }
};

// A session killed under a dataset that has not fetched all its rows: the fetch reports the
// loss (the rows still on their way do not pass for the end of the result), a connection whose
// own session it was is not silently re-established under the dataset, and opening again
// reads every row on a new session.
TEST_F(MyKilledSessionMariaDbTest, MariaDbAKillDuringTheFetchReportsTheLossAndAReopenReadsAll) {
  struct Case {
    const char* name;
    Integer fetchRows;
    bool prepared;
    bool separateFetchSession;
  };
  const Case cases[] = {{"FetchRows 1", 1, false, false},
                        {"FetchRows 25", 25, false, false},
                        {"FetchRows 25 prepared", 25, true, false},
                        {"FetchRows 25 on a session of its own", 25, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMyQuery query(nullptr);
    query.SetConnection(&connection_);
    query.SQL().SetText(u"SELECT id, pad FROM wide ORDER BY id");
    query.SetFetchAll(false);
    query.SetFetchRows(c.fetchRows);
    query.Options().SetCreateConnection(c.separateFetchSession);
    connection_.Connect();
    const uint32_t own = connection_.GetThreadId();
    if (c.prepared) query.Prepare();
    query.Open();
    // The session that is sending the rows, whichever it is.
    const std::vector<std::string> fetching = client(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT id, pad FROM wide%' AND ID <> CONNECTION_ID();\n");
    ASSERT_EQ(fetching.size(), 1u);
    EXPECT_EQ(fetching[0] == std::to_string(own), !c.separateFetchSession);
    client("KILL CONNECTION " + fetching[0] + ";\n");
    const auto killedAt = std::chrono::steady_clock::now();
    bool lost = false;
    Integer seen = 1;
    try {
      for (; !query.Eof(); ++seen) query.Next();
    } catch (const EMyError& e) {
      lost = isLostConnection(e);
      EXPECT_TRUE(lost) << e.ErrorCode() << " " << u8(e.Message());
    }
    EXPECT_TRUE(lost) << "the dataset went on as if nothing happened, after " << seen << " rows";
    // Well under the session's read timeout: the loss is noticed, not waited out. The bound
    // leaves room for a loaded machine running the sanitizers.
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, std::chrono::seconds(10));
    if (!c.separateFetchSession) {
      EXPECT_FALSE(connection_.Connected()) << "no new session under the dataset";
    }
    query.Close();
    if (c.prepared) query.UnPrepare();
    query.Open();
    EXPECT_EQ(countRows(query), 2500);
    query.Close();
    connection_.Disconnect();
  }
}

// The other operations a kill can interrupt: each reports the loss within a second, and the
// operation run again on a new session succeeds.
TEST_F(MyKilledSessionMariaDbTest, MariaDbAKillDuringOpenApplyOrPreparedExecuteIsReportedAndTheRerunWorks) {
  {
    SCOPED_TRACE("open with FetchAll");
    TMyQuery query(nullptr);
    query.SetConnection(&connection_);
    // Half the rows are on their way when the server stops at row :slow.
    query.SQL().SetText(u"SELECT id, pad FROM wide WHERE id <> :slow OR SLEEP(30) = 0 ORDER BY id");
    query.SetFetchAll(true);
    query.ParamByName(u"slow")->SetAsInteger(1250);
    connection_.Connect();
    expectLostPromptly([&] { query.Open(); });
    query.Close();
    query.ParamByName(u"slow")->SetAsInteger(0);
    query.Open();
    EXPECT_EQ(query.RecordCount(), 2500);
    query.Close();
  }
  {
    SCOPED_TRACE("open of a slow statement");
    TMyQuery query(nullptr);
    query.SetConnection(&connection_);
    query.SQL().SetText(u"SELECT SLEEP(:s) AS slept");
    query.ParamByName(u"s")->SetAsInteger(30);
    connection_.Connect();
    expectLostPromptly([&] { query.Open(); });
    query.Close();
    query.ParamByName(u"s")->SetAsInteger(0);
    query.Open();
    EXPECT_EQ(query.FieldByName(u"slept")->AsInteger(), 0);
    query.Close();
  }
  {
    SCOPED_TRACE("prepared execute");
    TMyCommand command(nullptr);
    command.SetConnection(&connection_);
    command.SQL().SetText(u"DO SLEEP(:s)");
    command.ParamByName(u"s")->SetAsInteger(30);
    connection_.Connect();
    command.Prepare();
    expectLostPromptly([&] { command.Execute(); });
    // The statement went with its session: it is prepared again on the new one.
    command.UnPrepare();
    command.ParamByName(u"s")->SetAsInteger(0);
    if (!connection_.Connected()) connection_.Connect();
    command.Prepare();
    command.Execute();
  }
  {
    SCOPED_TRACE("apply of cached updates");
    TMyQuery query(nullptr);
    query.SetConnection(&connection_);
    query.SQL().SetText(u"SELECT id, s FROM t ORDER BY id");
    query.SetCachedUpdates(true);
    connection_.Connect();
    query.Open();
    query.Edit();
    query.FieldByName(u"s")->SetAsString(u"changed");
    query.Post();
    const uint32_t session = connection_.GetThreadId();
    kill(session);
    EXPECT_THROW(query.ApplyUpdates(), EMyError);
    if (!connection_.Connected()) connection_.Connect();
    EXPECT_NE(connection_.GetThreadId(), session);
    query.ApplyUpdates();
    EXPECT_EQ(client("SELECT s FROM t WHERE id = 1;\n"), std::vector<std::string>{"changed"});
  }
}

}  // namespace
}  // namespace velmora::dac
