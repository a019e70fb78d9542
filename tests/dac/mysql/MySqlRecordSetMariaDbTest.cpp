/*
 * Runs MySQL record sets against a live MariaDB server and checks what they report about fields,
 * tables, fetched rows and errors. The fixture finds the server through the environment, opens one
 * shared session and offers helpers that run statements and open record sets. A test usually
 * creates its own rs_ tables, opens a SELECT with chosen options and compares the fields and
 * values with a table of cases. Some answers are checked a second time through the command-line
 * client, which does not go through the connection under test. The block-reading tests add a table
 * of a thousand rows and look at what happens to the session while rows are still pending.
 */
#include "dac/mysql/MySqlRecordSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dac/mysql/MySqlClasses.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Ticks.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/dac/mysql/MySqlTypesTable.h"
#include "tests/support/MariaDb.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using velmora::testing::MariaDbSettings;

using testserver::clientLines;
using testserver::u16;
using namespace typestable;


// Splits one line of client output at its tabs and keeps empty parts, so "a\t\tb" gives "a", ""
// and "b", and an empty line gives a single empty part. Without a further tab the length passed to
// substr is far too large, and substr cuts it to the end of the line.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

// Holds the server settings and one connected session for the running test. GoogleTest builds a
// new fixture for each test, so connection options changed by one test do not reach the next; the
// tables stay on the server, which is why tests drop theirs before creating them.
class RecordSetTest : public ::testing::Test {
 protected:
  // Without a configured server the test is skipped on a developer's machine but fails when CI is
  // "true", so a build server cannot pass by silently skipping. In both cases the function returns
  // early and connection_ stays null.
  void SetUp() override {
    const auto found = velmora::testing::MariaDbFromEnvironment();
    if (!found) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") FAIL() << "VELMORA_TEST_MYSQL is not set";
      GTEST_SKIP() << "VELMORA_TEST_MYSQL is not set (start scripts/dbserver.sh)";
    }
    settings_ = *found;
    connection_ = connect();
  }

  // Opens a further session to the same server, owned by the caller. The Unicode option is set
  // before Connect so that it is already in force when the session is set up; a test that needs
  // the other setting therefore connects anew.
  std::unique_ptr<TMySQLConnection> connect(bool useUnicode = true) {
    auto connection = std::make_unique<TMySQLConnection>();
    testserver::configure(*connection, settings_);
    connection->SetProp(prUseUnicode, useUnicode);
    connection->Connect(String());
    return connection;
  }

  // Runs a statement on the shared session, mostly to prepare tables. It goes out on connection_,
  // so it must not be called while a record set still has unread rows there.
  void exec(const std::string& sql) { connection_->ExecuteDirect(u16(sql)); }

  // A record set on the connection with its options set before the open; FetchAll unless
  // the setup says otherwise.
  std::unique_ptr<TMySQLRecordSet> open(const std::string& sql,
                                        const std::function<void(TMySQLRecordSet&)>& setup = nullptr,
                                        TMySQLConnection* connection = nullptr) {
    // The caller owns the record set but not the connection it points to, so the connection has to
    // outlive the result.
    auto recordSet = std::make_unique<TMySQLRecordSet>();
    recordSet->SetConnection(connection != nullptr ? connection : connection_.get());
    recordSet->SetProp(prFetchAll, true);
    // Runs after FetchAll is switched on, so a setup can switch it off again, as openByBlocks
    // does. It runs before the SQL is set and opened, so the options count for the first read.
    if (setup) setup(*recordSet);
    recordSet->SetSQL(u16(sql));
    recordSet->Open();
    return recordSet;
  }

  // Also passed to the command-line client, so both look at the same server.
  MariaDbSettings settings_;
  std::unique_ptr<TMySQLConnection> connection_;
};


// Checks the field descriptions from three sides: the expected column table, the server's
// information_schema and the texts the command-line client prints.
TEST_F(RecordSetTest, MariaDbColumnTypes) {
  createTypesTable([this](const std::string& sql) { exec(sql); });
  auto rs = open(kTypesSelect);
  expectColumns(*rs);

  // The table's facts: the updating table, its timestamp field and identity.
  ASSERT_EQ(rs->TablesInfo().Count(), 1);
  EXPECT_EQ(u8(rs->TablesInfo().Items(0)->TableName()), "rs_types");
  EXPECT_EQ(u8(rs->TablesInfo().Items(0)->TableAlias()), "t");
  // Picks the updating table first, because the timestamp field is looked up after it.
  rs->InitUpdatingTableIdx();
  ASSERT_NE(rs->GetTimestampField(), nullptr);
  EXPECT_EQ(u8(rs->GetTimestampField()->Name()), "c_ts");
  rs->DetectIdentityField();
  ASSERT_NE(rs->IdentityField(), nullptr);
  EXPECT_EQ(u8(rs->IdentityField()->Name()), "id");

  // The server's own description agrees on required, key and identity.
  const auto schema = clientLines(settings_,
                                  "SELECT COLUMN_NAME, IS_NULLABLE, COLUMN_KEY, EXTRA FROM information_schema.COLUMNS "
                                  "WHERE TABLE_SCHEMA = 'velmora_test' AND TABLE_NAME = 'rs_types' "
                                  "ORDER BY ORDINAL_POSITION;\n");
  // The case table has two more entries than the table has columns. The loop runs over the
  // server's columns, so those last two entries are not compared here.
  ASSERT_EQ(schema.size() + 2, std::size(kColumns));
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const auto parts = splitTabs(schema[i]);
    ASSERT_EQ(parts.size(), 4u) << schema[i];
    const ColumnCase& c = kColumns[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parts[0], c.name);
    // EXTRA is a free text that may hold more than one attribute, hence the search instead of a
    // comparison.
    const bool autoIncrement = parts[3].find("auto_increment") != std::string::npos;
    EXPECT_EQ(autoIncrement, c.identity);
    // NOT NULL alone does not make a field required: the server can fill an auto-increment or
    // timestamp column itself. So id is NOT NULL and still expected as not required.
    EXPECT_EQ(parts[1] == "NO" && !autoIncrement && c.dbType != myTimestamp, c.required);
    EXPECT_EQ(!parts[2].empty(), c.key);
  }

  // The command-line client shows the same texts for the columns read as text or numbers.
  const auto client = clientLines(settings_, "SELECT id, c_bit16 + 0, c_tiny, c_utiny, c_usmall, c_umedium, c_uint, "
                                             "c_big11, c_big20, c_ubig, c_year, c_vc40, c_ltext, c_enum, c_set, "
                                             "c_json FROM rs_types;\n");
  ASSERT_EQ(client.size(), 1u);
  // Adding 0 to c_bit16 makes the client print a number instead of raw bytes: the two bytes 0x01
  // 0x02 appear as 258.
  const std::vector<std::string> expected = {"1",    "258", "-5",  "255",  "65535", "16777215",
                                             "4294967295", "12345678901", "-9223372036854775808",
                                             "9223372036854775807", "2024", "v40", "ăîșț", "bc", "x,y",
                                             "{\"k\": 1}"};
  EXPECT_EQ(splitTabs(client[0]), expected);
}

// Opens the same SELECT once directly and once after Prepare, then compares the two field by
// field. The expected values are those of the direct open, so this test relies on the column types
// test for their correctness.
TEST_F(RecordSetTest, MariaDbPreparedGivesTheSameValues) {
  createTypesTable([this](const std::string& sql) { exec(sql); });
  auto text = open(kTypesSelect);
  auto prepared = std::make_unique<TMySQLRecordSet>();
  prepared->SetConnection(connection_.get());
  prepared->SetProp(prFetchAll, true);
  prepared->SetSQL(u16(kTypesSelect));
  prepared->Prepare();
  prepared->Open();
  // Makes sure the second record set is still prepared after Open; otherwise the comparison would
  // say nothing about prepared statements.
  ASSERT_TRUE(prepared->Command()->GetPrepared());
  ASSERT_EQ(prepared->Fields().Count(), text->Fields().Count());
  const auto textValues = rowValues(*text);
  const auto preparedValues = rowValues(*prepared);
  for (Integer i = 0; i < text->Fields().Count(); ++i) {
    SCOPED_TRACE(u8(text->Fields()[i]->Name()));
    EXPECT_EQ(prepared->Fields()[i]->DataType(), text->Fields()[i]->DataType());
    // Compares the values as show prints them for the field's type, so a mismatch is readable in
    // the test output.
    EXPECT_EQ(show(preparedValues[static_cast<std::size_t>(i)], prepared->Fields()[i]->DataType()),
              show(textValues[static_cast<std::size_t>(i)], text->Fields()[i]->DataType()));
  }
}

// A value that does not fit its field must raise a conversion error instead of being cut off.
// 12345678901 is above 2147483647, the largest Int32.
TEST_F(RecordSetTest, MariaDbIntegersBeyondTheirFieldAreConversionErrors) {
  exec("DROP TABLE IF EXISTS rs_range");
  exec("CREATE TABLE rs_range (u BIGINT UNSIGNED, b BIGINT(11))");
  exec("INSERT INTO rs_range VALUES (18446744073709551615, 12345678901)");
  struct Case {
    const char* sql;
    bool optimizedBigInt;
    const char* message;
  } cases[] = {
      // OptimizedBigInt makes BIGINT(11) an Int32 field, too small for this value.
      {"SELECT b FROM rs_range", true, "'12345678901' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Set on the shared connection, so it also holds for the SELECT 1 opened at the end of the
    // round.
    connection_->SetProp(prOptimizedBigInt, c.optimizedBigInt);
    try {
      open(c.sql);
      ADD_FAILURE() << "no error";
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(u8(e.Message()), c.message);
    }
    // The failed open left no unread result behind.
    EXPECT_EQ(open("SELECT 1")->RecordCount(), 1);
  }
}

// One option setting, the rs_opts column read under it and the field expected from it.
struct OptionCase {
  const char* title;
  // Called after the connection is made and before the record set opens. It receives both objects
  // because some options belong to the connection and others to the record set.
  std::function<void(TMySQLConnection&, TMySQLRecordSet&)> setup;
  // Kept apart from setup because the Unicode choice must be made before connecting, when setup
  // has not run yet.
  bool unicode;
  const char* column;
  Word dataType;
  // Zero for the memo and blob cases. For text read without Unicode it counts bytes: VARCHAR(40)
  // at four bytes a character gives 160.
  Word length;
  // The text show gives for the first row; binary values appear in hexadecimal, so 'ab' is 0x6162.
  const char* value;
};

// Reads single columns of one table under different options and checks how type, length and value
// follow the option.
TEST_F(RecordSetTest, MariaDbOptionSwitches) {
  exec("DROP TABLE IF EXISTS rs_opts");
  exec("CREATE TABLE rs_opts (c_bool TINYINT(1), c_bit1 BIT(1), c_big11 BIGINT(11), c_big20 BIGINT(20), "
       "c_dec16 DECIMAL(16,2), c_dec17 DECIMAL(17,2), c_dec15 DECIMAL(15,0), c_dec10 DECIMAL(10,5), c_date DATE, "
       "c_tiny TINYINT(4), c_bin BINARY(2), c_vbin VARBINARY(4), c_vc40 VARCHAR(40), c_vc300 VARCHAR(300), "
       "c_text TEXT, c_blob BLOB)");
  exec("INSERT INTO rs_opts VALUES (1, b'1', 42, 7, 12.5, 13.25, 15, 1.5, '2024-02-29', -5, 'ab', x'0A0B', 'v', "
       "'w', 't', 'b')");
  auto none = [](TMySQLConnection&, TMySQLRecordSet&) {};
  // Builds a setup that sets one boolean option on the record set. The id and value are captured
  // by copy, since the lambda lives on in the case table after prop has returned.
  auto prop = [](TPropId id, bool value) {
    return [id, value](TMySQLConnection&, TMySQLRecordSet& rs) { rs.SetProp(id, value); };
  };
  // The decimal options are set on the connection, before the record set opens. The cases show the
  // choice they lead to: DECIMAL(16,2) becomes dtBCD, DECIMAL(17,2) becomes dtFMTBCD if fmt is
  // true and otherwise falls back to dtFloat, and DECIMAL(10,5) is dtFloat because of its scale.
  auto bcd = [](bool fmt) {
    return [fmt](TMySQLConnection& c, TMySQLRecordSet&) {
      c.SetProp(prCheckPrecision, true);
      c.SetProp(prEnableBCD, true);
      c.SetProp(prEnableFMTBCD, fmt);
    };
  };
  // Where a case has a counterpart, the two differ in one thing, such as the column width or the
  // option, so a failure points to the rule concerned. The length 18 for DECIMAL(16,2) is 16
  // digits plus sign and point.
  const OptionCase cases[] = {
      {"defaults", none, true, "c_bool", dtBool, 1, "True"},
      {"EnableBoolean off", prop(prEnableBoolean, false), true, "c_bool", dtInt8, 1, "1"},
      {"FieldsAsString", prop(prFieldsAsString, true), true, "c_tiny", dtAStr, 4, "-5"},
      {"FieldsAsString leaves blobs", prop(prFieldsAsString, true), true, "c_blob", dtBlob, 0, "0x62"},
      {"NumberFieldsAsString integer", prop(prNumberFieldsAsString, true), true, "c_tiny", dtAStr, 4, "-5"},
      {"NumberFieldsAsString date", prop(prNumberFieldsAsString, true), true, "c_date", dtAStr, 10, "2024-02-29"},
      // No sign and point correction: the reported length stays.
      {"NumberFieldsAsString decimal", prop(prNumberFieldsAsString, true), true, "c_dec16", dtAStr, 18, "12.50"},
      {"BinaryAsString off, fixed", prop(prBinaryAsString, false), true, "c_bin", dtBytes, 2, "0x6162"},
      {"BinaryAsString off, varying", prop(prBinaryAsString, false), true, "c_vbin", dtVarBytes, 4, "0x0A0B"},
      {"UseUnicode", none, true, "c_vc40", dtWStr, 40, "v"},
      {"UseUnicode text", none, true, "c_text", dtWideMemo, 0, "t"},
      // Without Unicode the length counts bytes of the multi-byte session.
      {"UseUnicode off", none, false, "c_vc40", dtAStr, 160, "v"},
      {"UseUnicode off text", none, false, "c_text", dtMemo, 0, "t"},
      {"OptimizedBigInt short", [](TMySQLConnection& c, TMySQLRecordSet&) { c.SetProp(prOptimizedBigInt, true); },
       true, "c_big11", dtInt32, 11, "42"},
      {"OptimizedBigInt long", [](TMySQLConnection& c, TMySQLRecordSet&) { c.SetProp(prOptimizedBigInt, true); },
       true, "c_big20", dtInt64, 20, "7"},
      {"OptimizedBigInt off", none, true, "c_big11", dtInt64, 11, "42"},
      {"BCD DECIMAL(16,2)", bcd(false), true, "c_dec16", dtBCD, 16, "12.5"},
      {"BCD DECIMAL(17,2) without FMTBCD", bcd(false), true, "c_dec17", dtFloat, 17, "13.25"},
      {"BCD DECIMAL(17,2) with FMTBCD", bcd(true), true, "c_dec17", dtFMTBCD, 17, "13.25"},
      {"BCD DECIMAL(15,0)", bcd(false), true, "c_dec15", dtBCD, 15, "15"},
      {"BCD DECIMAL(10,5) scale too large", bcd(false), true, "c_dec10", dtFloat, 10, "1.5"},
      {"LongStrings off", prop(prLongStrings, false), true, "c_vc300", dtWideMemo, 0, "w"},
      {"LongStrings off, short", prop(prLongStrings, false), true, "c_vc40", dtWStr, 40, "v"},
      {"LongStrings off, ANSI", prop(prLongStrings, false), false, "c_vc300", dtMemo, 0, "w"},
      {"Boolean rule on BIT(1)",
       [](TMySQLConnection&, TMySQLRecordSet& rs) {
         // The rule asks for dtBool on BIT columns, but the case expects the field to stay
         // dtUInt16 with the value 1.
         rs.DataTypeMap().AddRule(String(), myBit, -1, -1, -1, -1, dtBool, -1, -1, false, String());
       },
       true, "c_bit1", dtUInt16, 1, "1"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.title);
    // A new connection for each case keeps connection options such as prOptimizedBigInt from
    // leaking into the next one. It is declared before rs, so the record set is destroyed first.
    auto connection = connect(c.unicode);
    auto rs = open(std::string("SELECT ") + c.column + " FROM rs_opts",
                   [&](TMySQLRecordSet& r) { c.setup(*connection, r); }, connection.get());
    ASSERT_EQ(rs->Fields().Count(), 1);
    TFieldDesc* field = rs->Fields()[0];
    EXPECT_EQ(field->DataType(), c.dataType);
    EXPECT_EQ(field->Length(), c.length);
    EXPECT_EQ(show(rowValues(*rs)[0], field->DataType()), c.value);
  }
}

// Covers statement texts that give more than one result: skipping a result without rows, stepping
// from one SELECT to the next, and an error in a later statement.
TEST_F(RecordSetTest, MariaDbMultipleResults) {
  exec("DROP TABLE IF EXISTS rs_multi");
  exec("CREATE TABLE rs_multi (v INT)");
  exec("INSERT INTO rs_multi VALUES (1), (2)");

  // A statement without rows before the SELECT: the record set shows the SELECT's rows.
  auto updated = open("UPDATE rs_multi SET v = v * 10; SELECT v FROM rs_multi ORDER BY v");
  ASSERT_EQ(updated->Fields().Count(), 1);
  EXPECT_EQ(updated->RecordCount(), 2);
  // The row index counts from zero. The UPDATE turned 1 and 2 into 10 and 20, so row 1 holds 20.
  EXPECT_EQ(rowValues(*updated, 1)[0].AsInteger(), 20);
  updated->Close();

  // Two SELECTs walked with OpenNext: nothing is sent again for the second.
  auto walk = open("SELECT 1 AS a; SELECT 'b' AS b, 2 AS c");
  EXPECT_EQ(u8(walk->Fields()[0]->Name()), "a");
  // Must be set before Close, so that closing the first result leaves the second one waiting for
  // the next Open.
  walk->SetProp(prOpenNext, true);
  walk->Close();
  EXPECT_TRUE(walk->CheckNextResult());
  walk->Open();
  ASSERT_EQ(walk->Fields().Count(), 2);
  EXPECT_EQ(u8(walk->Fields()[0]->Name()), "b");
  EXPECT_EQ(rowValues(*walk)[1].AsInteger(), 2);
  walk->Close();
  // Both results have been consumed, so nothing is left to step to.
  EXPECT_FALSE(walk->CheckNextResult());
  walk->SetProp(prOpenNext, false);

  // A failing later statement is raised while reading ahead; the session stays in step.
  try {
    // The first SELECT succeeds, yet the open as a whole throws: with FetchAll on, the later
    // result is reached before Open returns. 1146 is the server's error for a table that does not
    // exist.
    open("SELECT 1; SELECT * FROM rs_no_such_table");
    ADD_FAILURE() << "no error";
  } catch (const EMyError& e) {
    EXPECT_EQ(e.ErrorCode(), 1146);
  }
  EXPECT_EQ(open("SELECT 3")->RecordCount(), 1);
}

// A thousand rows read block by block, not at open.
class FetchConnectionTest : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    // A skip or failure in the base SetUp only returns from that function. Without this check the
    // code would go on and use a null connection_.
    if (IsSkipped() || HasFatalFailure()) return;
    exec("DROP TABLE IF EXISTS rs_rows");
    exec("CREATE TABLE rs_rows (n INT PRIMARY KEY)");
    // The recursion starts at 1 and adds a row while n is below 1000, so the last step goes from
    // 999 to 1000 and the table holds 1 to 1000.
    exec("INSERT INTO rs_rows WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 1000) "
         "SELECT n FROM s");
  }

  // Opens with FetchAll off, so rows arrive in blocks. With createConnection the pending rows are
  // read on a second session and the shared one stays free; without it they occupy the shared
  // session.
  std::unique_ptr<TMySQLRecordSet> openByBlocks(const std::string& sql, bool createConnection) {
    return open(sql, [&](TMySQLRecordSet& rs) {
      rs.SetProp(prFetchAll, false);
      rs.SetProp(prCreateConnection, createConnection);
    });
  }

  // Asks through the command-line client, so the check neither disturbs nor depends on the
  // sessions being tested.
  bool sessionListed(uint32_t threadId) {
    return clientLines(settings_, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                      std::to_string(threadId) + ";\n") == std::vector<std::string>{"1"};
  }
};

// When a separate fetch session is closed with rows pending, the session is ended rather than read
// to its end.
TEST_F(FetchConnectionTest, MariaDbSeparateSessionIsKilledWhenClosedEarly) {
  auto rs = openByBlocks("SELECT n FROM rs_rows ORDER BY n", true);
  // One block of 25 rows has been read at open; 975 are still on the way.
  EXPECT_EQ(rs->RecordCount(), 25);
  ASSERT_NE(rs->Command()->ConnectionSwap(), nullptr);
  // Taken before Close, because afterwards the command no longer works on that session and its id
  // could not be asked for.
  const uint32_t fetchSession = rs->Command()->Connection()->GetThreadId();
  EXPECT_NE(fetchSession, connection_->GetThreadId());
  EXPECT_TRUE(sessionListed(fetchSession));
  rs->Close();
  EXPECT_EQ(rs->Command()->ConnectionSwap(), nullptr);
  // KILL takes effect asynchronously; give the server a moment.
  bool gone = false;
  // Waits up to 50 times 20 ms, about a second plus the time of the queries, and stops as soon as
  // the session has left the list.
  for (int attempt = 0; attempt < 50 && !gone; ++attempt) {
    gone = !sessionListed(fetchSession);
    if (!gone) rtl::Sleep(20);
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(open("SELECT COUNT(*) FROM rs_rows")->RecordCount(), 1);
}

// The counterpart without a second session: the shared session cannot be dropped, so closing has
// to read away what is pending.
TEST_F(FetchConnectionTest, MariaDbOwnSessionIsDrainedWhenClosedEarly) {
  auto rs = openByBlocks("SELECT n FROM rs_rows ORDER BY n", false);
  EXPECT_EQ(rs->RecordCount(), 25);
  EXPECT_EQ(rs->Command()->ConnectionSwap(), nullptr);
  rs->Close();
  // The other 975 rows were read off the session, so it runs the next statement.
  auto next = open("SELECT COUNT(*) FROM rs_rows");
  EXPECT_EQ(rowValues(*next)[0].AsInteger(), 1000);
}

// While rows are pending on the shared session, a second Execute must be refused with the client
// error 2014 and must not lose those rows.
TEST_F(FetchConnectionTest, MariaDbExecuteWhileFetchingIsOutOfSync) {
  auto rs = openByBlocks("SELECT n FROM rs_rows ORDER BY n", false);
  try {
    rs->Command()->Execute();
    ADD_FAILURE() << "no error";
  } catch (const EMyError& e) {
    EXPECT_EQ(e.ErrorCode(), 2014);
    EXPECT_EQ(u8(e.Message()), "Commands out of sync;  You can't run this command now");
  }
  // The pending rows are still there to read.
  rs->FetchAll();
  EXPECT_EQ(rs->RecordCount(), 1000);
}

// Follows the row count as blocks arrive. The first count comes from Open, each successful Fetch
// adds 25, and the Fetch after row 100 returns false and ends the loop.
TEST_F(FetchConnectionTest, MariaDbHundredRowsInBlocksOf25) {
  auto rs = openByBlocks("SELECT n FROM rs_rows WHERE n <= 100 ORDER BY n", false);
  std::vector<Integer> counts{rs->RecordCount()};
  while (rs->Fetch(false)) counts.push_back(rs->RecordCount());
  EXPECT_EQ(counts, (std::vector<Integer>{25, 50, 75, 100}));
  // The row count is an exact multiple of the block size, so the last block is full and the end
  // has to be noticed separately.
  EXPECT_EQ(rs->Command()->GetCursorState(), csFetched);
  EXPECT_EQ(rowValues(*rs, 99)[0].AsInteger(), 100);
}

// Checks which tables a record set finds behind a query, with their aliases and names, for joins,
// qualified names, views and derived tables.
TEST_F(RecordSetTest, MariaDbTableReferences) {
  exec("DROP VIEW IF EXISTS rs_v");
  exec("DROP TABLE IF EXISTS rs_t1, rs_t2");
  exec("CREATE TABLE rs_t1 (id INT PRIMARY KEY, x INT)");
  exec("CREATE TABLE rs_t2 (id INT PRIMARY KEY, y INT)");
  exec("CREATE VIEW rs_v AS SELECT id, x FROM rs_t1");
  exec("INSERT INTO rs_t1 VALUES (1, 10)");
  exec("INSERT INTO rs_t2 VALUES (1, 20)");

  struct Case {
    const char* sql;
    std::vector<std::string> tables;  // name/alias/full name/view of each table info
  } cases[] = {
      {"SELECT a.x, b.y FROM rs_t1 a JOIN rs_t2 b ON a.id = b.id",
       {"rs_t1/a/rs_t1/0", "rs_t2/b/rs_t2/0"}},
      {"SELECT a.x, b.y FROM rs_t1 AS a, rs_t2 AS b WHERE a.id = b.id", {"rs_t1/a/rs_t1/0", "rs_t2/b/rs_t2/0"}},
      {"SELECT x FROM velmora_test . rs_t1", {"rs_t1//velmora_test.rs_t1/0"}},
      // The server names the view itself as a view column's table of origin.
      {"SELECT * FROM rs_v", {"rs_v//rs_v/0"}},
      {"SELECT d.x FROM (SELECT x FROM rs_t1) d", {"rs_t1/d/rs_t1/0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto rs = open(c.sql);
    std::vector<std::string> tables;
    for (Integer i = 0; i < rs->TablesInfo().Count(); ++i) {
      TCRTableInfo* info = rs->TablesInfo().Items(i);
      // Joins the facts into one text so a whole list can be compared at once. An absent alias
      // leaves two slashes in a row, as in "rs_t1//velmora_test.rs_t1/0".
      tables.push_back(u8(info->TableName()) + "/" + u8(info->TableAlias()) + "/" + u8(info->TableNameFull()) + "/" +
                       (info->IsView() ? "1" : "0"));
    }
    EXPECT_EQ(tables, c.tables);
  }
  auto view = open("SELECT id AS ident FROM rs_v");
  // The field is named ident in the query; ActualName still gives the column behind the alias.
  EXPECT_EQ(u8(view->Fields()[0]->ActualName()), "id");
}

// Text lengths from SHOW statements follow a different rule from those of an ordinary SELECT.
TEST_F(RecordSetTest, MariaDbShowStatementLengths) {
  // SHOW PROCESSLIST reports its texts in bytes of a three-byte character set; they get room
  // for three times that.
  auto processes = open("SHOW PROCESSLIST");
  auto select = open("SELECT STATE FROM information_schema.PROCESSLIST");
  struct Case {
    const char* name;
    Integer reportedBytes;
  } cases[] = {{"State", 90}, {"Command", 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* field = static_cast<TCRFieldDesc*>(processes->FindField(u16(c.name)));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->FDBLength, c.reportedBytes);
    // State reports 90 bytes and gets a length of 270; Command reports 48 and gets 144.
    EXPECT_EQ(field->Length(), c.reportedBytes * 3);
  }
  // Outside SHOW a text column counts characters (VARCHAR(64) there).
  EXPECT_EQ(select->Fields()[0]->Length(), 64);

  // A column description's Type may be long: the server sends it as text (a Unicode memo
  // here); without long strings it becomes a plain memo.
  exec("DROP TABLE IF EXISTS rs_show");
  exec("CREATE TABLE rs_show (e ENUM('a', 'b'))");
  for (bool longStrings : {true, false}) {
    SCOPED_TRACE(longStrings);
    auto columns = open("SHOW COLUMNS FROM rs_show", [&](TMySQLRecordSet& rs) { rs.SetProp(prLongStrings, longStrings); });
    TFieldDesc* type = columns->FindField(u"Type");
    ASSERT_NE(type, nullptr);
    // The length stays 256 with either setting; only the memo type changes.
    EXPECT_EQ(type->Length(), 256);
    EXPECT_EQ(type->DataType(), longStrings ? dtWideMemo : dtMemo);
    // Type is the second column of SHOW COLUMNS, after Field, hence index 1.
    EXPECT_EQ(show(rowValues(*columns)[1], type->DataType()), "enum('a','b')");
  }
}

// A column counts as the timestamp field when the server renews it on every update. A mere default
// of CURRENT_TIMESTAMP is filled at insert and does not qualify.
TEST_F(RecordSetTest, MariaDbTimestampField) {
  exec("DROP TABLE IF EXISTS rs_ts_update, rs_ts_default");
  exec("CREATE TABLE rs_ts_update (id INT, t TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP)");
  exec("CREATE TABLE rs_ts_default (id INT, t TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
  struct Case {
    const char* sql;
    bool isTimestampField;
  } cases[] = {{"SELECT id, t FROM rs_ts_update", true}, {"SELECT id, t FROM rs_ts_default", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto rs = open(c.sql);
    rs->InitUpdatingTableIdx();
    EXPECT_EQ(rs->GetTimestampField() != nullptr, c.isTimestampField);
    EXPECT_EQ(static_cast<TMySQLFieldDesc*>(rs->Fields()[1])->FIsCurrentTimestamp, c.isTimestampField);
  }
}

// After a routine has run through Open, its output values must be found in the command's
// parameters.
TEST_F(RecordSetTest, MariaDbStoredRoutineResultsFillTheParameters) {
  exec("DROP PROCEDURE IF EXISTS rs_p");
  exec("CREATE PROCEDURE rs_p(IN a INT, INOUT b INT, OUT c DECIMAL(10,2)) BEGIN SET b = b + a; SET c = b / 4; END");
  exec("DROP FUNCTION IF EXISTS rs_f");
  exec("CREATE FUNCTION rs_f(x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
  TMySQLRecordSet rs;
  rs.SetConnection(connection_.get());
  rs.SetProp(prFetchAll, true);
  TMySQLCommand* command = rs.Command();
  command->SetProp(prIsStoredProc, true);

  command->CreateProcCall(u"rs_p", true, false);
  command->Params()[0]->SetValue(1);
  command->Params()[1]->SetValue(2);
  rs.Open();
  // With a = 1 and b = 2 the procedure sets b to 3 and c to 3 / 4 = 0.75.
  EXPECT_EQ(command->Params()[1]->GetValue().AsInteger(), 3);
  EXPECT_DOUBLE_EQ(command->Params()[2]->GetValue().AsDouble(), 0.75);
  Variant selectParams;
  ASSERT_TRUE(command->GetProp(prIsSelectParams, selectParams));
  EXPECT_TRUE(selectParams.AsBoolean());
  rs.Close();

  // For a function, parameter 0 takes the return value and the arguments start at 1, so 21 goes
  // into parameter 1 and 42 comes back in parameter 0.
  command->CreateProcCall(u"rs_f", true, true);
  command->Params()[1]->SetValue(21);
  rs.Open();
  EXPECT_EQ(command->Params()[0]->GetValue().AsInteger(), 42);
}

// Checks short text, characters outside the basic plane, cutting to the field's size and the
// padding of CHAR columns.
TEST_F(RecordSetTest, MariaDbTextValues) {
  exec("DROP TABLE IF EXISTS rs_text");
  exec("CREATE TABLE rs_text (n INT, v VARCHAR(3), c CHAR(3)) CHARACTER SET utf8mb4");
  // Four-byte characters need a session in the four-byte character set.
  auto connection = std::make_unique<TMySQLConnection>();
  testserver::configure(*connection, settings_);
  connection->SetProp(prUseUnicode, true);
  connection->SetProp(prCharset, String(u"utf8mb4"));
  connection->Connect(String());
  struct Case {
    const char* value;
    const char* expected;
    const char* fixed;  // the same in CHAR(3), padded
  } cases[] = {
      {"", "", "   "},
      {"abc", "abc", "abc"},
      {"ăîș", "ăîș", "ăîș"},
      {"😀", "😀", "😀 "},
      // The field has room for three UTF-16 units: the second pair does not fit whole.
      {"😀😀", "😀", "😀 "},
  };
  // The case number is stored in n and the SELECT sorts by it, so row i belongs to case i.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    connection->ExecuteDirect(u16("INSERT INTO rs_text VALUES (" + std::to_string(i) + ", '" + cases[i].value + "', '" +
                                  cases[i].value + "')"));
  auto rs = open("SELECT v, c FROM rs_text ORDER BY n", nullptr, connection.get());
  ASSERT_EQ(rs->RecordCount(), static_cast<Integer>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].value);
    const auto values = rowValues(*rs, static_cast<Integer>(i));
    EXPECT_EQ(u8(values[0].AsString()), cases[i].expected);
    // Padding counts UTF-16 units, not characters: the emoji takes two units, so a single space
    // fills the field of three.
    EXPECT_EQ(u8(values[1].AsString()), cases[i].fixed);
  }
}

// InitFields must deliver the field list without an Open. The first case would return no rows,
// since LIMIT skips five and the table has two, but its fields are still expected.
TEST_F(RecordSetTest, MariaDbDescribedBeforeExecution) {
  exec("DROP TABLE IF EXISTS rs_desc");
  exec("CREATE TABLE rs_desc (id INT PRIMARY KEY, name VARCHAR(10))");
  exec("INSERT INTO rs_desc VALUES (1, 'a'), (2, 'b')");
  struct Case {
    const char* sql;
    std::vector<std::string> fields;
  } cases[] = {
      {"SELECT id, name FROM rs_desc WHERE id > :p LIMIT 5, 10", {"id", "name"}},
      {"SELECT name FROM rs_desc FOR UPDATE", {"name"}},
      // A statement without rows describes nothing, and says nothing either.
      {"UPDATE rs_desc SET name = name WHERE id = :p", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TMySQLRecordSet rs;
    rs.SetConnection(connection_.get());
    rs.SetSQL(u16(c.sql));
    // Gives the parameter a value where the statement has one; the FOR UPDATE case has none.
    if (rs.Command()->Params().Count() > 0) rs.Command()->Params()[0]->SetValue(0);
    // A copy taken before InitFields, to compare with the text afterwards.
    const String sent = rs.Command()->SQL();
    rs.InitFields();
    std::vector<std::string> names;
    for (Integer i = 0; i < rs.Fields().Count(); ++i) names.push_back(u8(rs.Fields()[i]->Name()));
    EXPECT_EQ(names, c.fields);
    // The text is back as it was and the session is free for the next statement.
    EXPECT_EQ(rs.Command()->SQL(), sent);
    EXPECT_EQ(rs.Command()->GetCursorState(), csInactive);
    EXPECT_EQ(testserver::firstValue(*connection_, "SELECT COUNT(*) FROM rs_desc"), "2");
  }
}

}  // namespace
}  // namespace velmora::dac
