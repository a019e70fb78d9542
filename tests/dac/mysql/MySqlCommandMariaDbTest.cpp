/*
 * Runs commands against a MariaDB server and checks them from two sides: the rows that end up in
 * the tables and the SQL text the server logged. Statements go through the fixture's connection
 * and command, while clientLines works from the settings alone and so sees only what that
 * connection has committed. The tests drop and recreate the tables or routines they use, which
 * lets them run again on the same server. One command object often carries several statements in a
 * test, so an open result has to be closed and the cursor state reset before the next one is
 * executed.
 */
#include "dac/mysql/MySqlCommand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dac/core/MemData.h"
#include "dac/mysql/MySqlClasses.h"
#include "dac/mysql/MySqlErrors.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "tests/dac/mysql/MySqlTestServer.h"

namespace velmora::dac {
namespace {

using velmora::testing::MariaDbSettings;
using namespace testserver;

// Gives each test its own connection and command. The command is declared after the connection it
// points to, so it is destroyed first, while the connection still exists.
class MySqlCommandMariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    settings_ = found;
    // Logging is turned on before the connection opens, so that the statements of the session can
    // be read back later.
    enableGeneralLog(settings_);
    configure(connection_, settings_);
    connection_.SetProp(prUseUnicode, true);
    connection_.Connect(String());
    command_.SetConnection(&connection_);
  }

  void exec(const std::string& sql) { connection_.ExecuteDirect(u16(sql)); }
  // Filtering by thread id keeps statements of other sessions, such as those of clientLines, out
  // of the list.
  std::vector<std::string> log() { return loggedStatements(settings_, connection_.GetThreadId()); }

  MariaDbSettings settings_;
  TMySQLConnection connection_;
  TMySQLCommand command_;
};

TEST_F(MySqlCommandMariaDb, ParametersAndBatches) {
  exec("DROP TABLE IF EXISTS cmd_params");
  exec("CREATE TABLE cmd_params (id INT PRIMARY KEY, name VARCHAR(40)) CHARACTER SET utf8mb4");

  // Values go in as escaped literals: a quote and a backslash arrive as they are.
  command_.SetSQL(u"INSERT INTO cmd_params VALUES (:id, :name)");
  command_.Params()[0]->SetDataType(dtInt32);
  command_.Params()[0]->SetValue(1);
  command_.Params()[1]->SetDataType(dtWStr);
  command_.Params()[1]->SetValue(String(u"O'Neil \\ x"));
  command_.Execute();
  EXPECT_EQ(clientLines(settings_, "SELECT name FROM cmd_params WHERE id = 1;"),
            std::vector<std::string>{"O'Neil \\ x"});

  // More parameters than positions.
  command_.AddParam()->SetValue(3);
  try {
    command_.Execute();
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Incorrect parameter count. Expected: 2; Actual: 3");
  }

  // A 3-row INSERT batch is one statement; the text of UTF-8 values arrives intact.
  command_.SetSQL(u"INSERT INTO cmd_params VALUES (:id, :name)");
  command_.Params()[0]->SetDataType(dtInt32);
  // For a batch each parameter holds an array with one element per row, so all arrays need the
  // same length as the row count passed to ExecuteBatch.
  command_.Params()[0]->SetValue(rtl::VarArrayOf({10, 11, 12}));
  command_.Params()[1]->SetDataType(dtWStr);
  command_.Params()[1]->SetValue(rtl::VarArrayOf({String(u"\u0103\u00ee\u0219\u021b"), String(u"b"), rtl::Null()}));
  command_.ExecuteBatch(3, 0);
  rtl::Variant rows;
  command_.GetProp(prRowsAffected, rows);
  // The count covers the whole batch, not its last row.
  EXPECT_EQ(rows.AsInteger(), 3);
  EXPECT_EQ(clientLines(settings_, "SELECT id, COALESCE(name, 'NULL') FROM cmd_params WHERE id >= 10 ORDER BY id;"),
            (std::vector<std::string>{"10\tăîșț", "11\tb", "12\tNULL"}));
  EXPECT_TRUE(logged(log(), "INSERT INTO cmd_params VALUES (10, 'ăîșț'),(11, 'b'),(12, NULL)"));

  // A 2-row UPDATE batch is two statements, each ended by ";" (the server logs without the last).
  command_.SetSQL(u"UPDATE cmd_params SET name = :name WHERE id = :id");
  // Parameters follow their order in the text, so here the name comes first and the id second, the
  // reverse of the INSERT.
  command_.Params()[0]->SetDataType(dtWStr);
  command_.Params()[0]->SetValue(rtl::VarArrayOf({String(u"x"), String(u"y")}));
  command_.Params()[1]->SetDataType(dtInt32);
  command_.Params()[1]->SetValue(rtl::VarArrayOf({10, 11}));
  command_.ExecuteBatch(2, 0);
  EXPECT_TRUE(logged(log(), "UPDATE cmd_params SET name = 'x' WHERE id = 10;UPDATE cmd_params SET name = 'y' WHERE id = 11"));
  EXPECT_EQ(clientLines(settings_, "SELECT name FROM cmd_params WHERE id IN (10, 11) ORDER BY id;"),
            (std::vector<std::string>{"x", "y"}));
}

TEST_F(MySqlCommandMariaDb, FailedBatchRollsBackToItsSavepoint) {
  exec("DROP TABLE IF EXISTS cmd_batch");
  exec("CREATE TABLE cmd_batch (id INT PRIMARY KEY) ENGINE=InnoDB");
  TCRTransaction& transaction = *connection_.GetInternalTransaction();
  // The batch has to run inside an open transaction: the savepoint then protects the earlier work,
  // which a full rollback would lose.
  transaction.StartTransaction();
  exec("INSERT INTO cmd_batch VALUES (100)");
  command_.SetSQL(u"UPDATE cmd_batch SET id = :new WHERE id = :old");
  std::vector<rtl::Variant> newIds;
  std::vector<rtl::Variant> oldIds;
  exec("INSERT INTO cmd_batch VALUES (1), (2), (3), (4), (5), (6), (7), (8), (9), (10)");
  // Row 7 moves onto an id that row 1 has just taken.
  for (int row = 1; row <= 10; ++row) {
    newIds.emplace_back(row == 7 ? 11 : row + 10);
    oldIds.emplace_back(row);
  }
  // Rows 1 to 6 turn ids 1 to 6 into 11 to 16. Row 7 then asks for 11, which breaks the primary
  // key and ends the batch with an error.
  command_.Params()[0]->SetDataType(dtInt32);
  command_.Params()[0]->SetValue(rtl::VarArrayOf(newIds));
  command_.Params()[1]->SetDataType(dtInt32);
  command_.Params()[1]->SetValue(rtl::VarArrayOf(oldIds));
  EXPECT_THROW(command_.ExecuteBatch(10, 0), EMyError);
  // The transaction is still usable after the failed batch. Without this commit the separate
  // client would not see the rows.
  transaction.Commit();
  const auto statements = log();
  // Only the start of the savepoint name is compared, because the rest of it is not fixed here.
  // The final figures follow from a full undo: ids 1 to 10 add up to 55, and 100 from the first
  // INSERT makes 11 rows with the sum 155.
  EXPECT_TRUE(logged(statements, "SAVEPOINT `SAVEPOINT_BU_"));
  EXPECT_TRUE(logged(statements, "ROLLBACK TO SAVEPOINT `SAVEPOINT_BU_"));
  // The rows before the batch stay; the six updates before the failure are undone.
  EXPECT_EQ(clientLines(settings_, "SELECT COUNT(*), SUM(id) FROM cmd_batch;"), std::vector<std::string>{"11\t155"});
}

TEST_F(MySqlCommandMariaDb, PreparedStatements) {
  exec("DROP TABLE IF EXISTS cmd_prepared");
  exec("CREATE TABLE cmd_prepared (id INT, name VARCHAR(20)) CHARACTER SET utf8mb4");

  // A statement the server refuses leaves nothing prepared behind.
  command_.SetSQL(u"INSERT INTO no_such_table VALUES (:id)");
  EXPECT_THROW(command_.Prepare(), EMyError);
  EXPECT_FALSE(command_.GetPrepared());
  EXPECT_EQ(command_.Stmt(), nullptr);

  command_.SetSQL(u"INSERT INTO cmd_prepared VALUES (:id, :name)");
  // The types are set before Prepare, while the values change between executions of the same
  // prepared statement.
  command_.Params()[0]->SetDataType(dtInt32);
  command_.Params()[1]->SetDataType(dtWStr);
  command_.Prepare();
  ASSERT_TRUE(command_.GetPrepared());
  EXPECT_EQ(command_.GetCursorState(), csPrepared);
  const std::pair<int, const char16_t*> rows[] = {{1, u"a'\\b"}, {2, u"\u0219"}};
  for (const auto& [id, name] : rows) {
    command_.Params()[0]->SetValue(id);
    command_.Params()[1]->SetValue(String(name));
    command_.Execute();
  }
  rtl::Variant affected;
  command_.GetProp(prRowsAffected, affected);
  // Two rows went in, but the count belongs to the last execution alone.
  EXPECT_EQ(affected.AsInteger(), 1);
  command_.Unprepare();
  EXPECT_FALSE(command_.GetPrepared());
  EXPECT_EQ(command_.GetCursorState(), csInactive);
  EXPECT_EQ(clientLines(settings_, "SELECT id, name FROM cmd_prepared ORDER BY id;"),
            (std::vector<std::string>{"1\ta'\\b", "2\tș"}));
  // The log entry for the prepare shows "?" in place of the named parameters, so the values were
  // not part of that text.
  EXPECT_TRUE(logged(loggedStatements(settings_, connection_.GetThreadId(), "Prepare"),
                     "INSERT INTO cmd_prepared VALUES (?, ?)"));
}

// With a connection the dialect's literal is escaped in the session's mode.
TEST_F(MySqlCommandMariaDb, DialectLiteralsFollowTheSession) {
  EXPECT_EQ(connection_.SQLInfo().ToStringConst(u"a\\b'"), u"'a\\\\b\\''");
  // The mode is changed by a plain statement, so the dialect has to take it from the session when
  // it builds the next literal. In this mode a backslash is an ordinary character: writing \'
  // would end the string at the quote, so the quote is doubled and the backslash left single.
  exec("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
  EXPECT_EQ(connection_.SQLInfo().ToStringConst(u"a\\b'"), u"'a\\b'''");
}

TEST_F(MySqlCommandMariaDb, ResultsStayOpenUntilRead) {
  exec("DROP TABLE IF EXISTS cmd_results");
  exec("CREATE TABLE cmd_results (id INT)");
  exec("INSERT INTO cmd_results VALUES (1), (2)");
  TMySQLAPI& api = *connection_.MySQLAPI();
  command_.SetRequestResultset(true);

  // The rows of the SELECT after an UPDATE.
  command_.SetSQL(u"UPDATE cmd_results SET id = id + 10; SELECT id FROM cmd_results ORDER BY id");
  // Both statements go out in one call. The UPDATE yields no rows, so the result kept on the
  // command is that of the SELECT, with 1 and 2 already turned into 11 and 12.
  command_.Execute();
  ASSERT_NE(command_.SQLResult(), nullptr);
  EXPECT_EQ(command_.GetCursorState(), csExecuted);

  // A statement sent now would be lost: it is refused, and the pending rows stay readable.
  command_.SetSQL(u"INSERT INTO cmd_results VALUES (99)");
  try {
    command_.Execute();
    FAIL() << "no error";
  } catch (const EMyError& e) {
    EXPECT_EQ(e.ErrorCode(), CR_COMMANDS_OUT_OF_SYNC);
    EXPECT_EQ(e.Message(), MySqlErrorText(CR_COMMANDS_OUT_OF_SYNC));
  }
  std::vector<std::string> values;
  // A null row marks the end of the result, so this loop reads everything that was pending.
  while (const PMYSQL_ROW row = api.mysql_fetch_row(command_.SQLResult()))
    values.push_back(api._mysql_fetch_value_str(row, 0));
  EXPECT_EQ(values, (std::vector<std::string>{"11", "12"}));
  command_.Close();
  EXPECT_EQ(command_.SQLResult(), nullptr);
  command_.SetCursorState(csInactive);

  command_.SetRequestResultset(false);
  // The INSERT refused earlier is still the command's text and runs now. The count of 3 also
  // proves the refusal: had the first attempt reached the server, there would be 4 rows.
  command_.Execute();
  EXPECT_EQ(clientLines(settings_, "SELECT COUNT(*) FROM cmd_results;"), std::vector<std::string>{"3"});
}

TEST_F(MySqlCommandMariaDb, StoredRoutines) {
  exec("DROP PROCEDURE IF EXISTS p");
  exec("CREATE PROCEDURE p(IN a INT, INOUT b INT, OUT c DECIMAL(10,2)) BEGIN SET b = b + a; SET c = b / 4; END");
  exec("DROP FUNCTION IF EXISTS f");
  exec("CREATE FUNCTION f(x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
  exec("DROP PROCEDURE IF EXISTS `q``u'ote`");
  exec("CREATE PROCEDURE `q``u'ote`(IN v VARCHAR(10)) SELECT v");

  command_.SetProp(prIsStoredProc, true);
  command_.CreateProcCall(u"p", true, false);
  ASSERT_EQ(command_.Params().Count(), 3);
  // An IN parameter goes straight into the call. INOUT and OUT ones travel through user variables:
  // b is set beforehand, c is not, and the closing SELECT reads both back with a cast to their
  // declared type.
  EXPECT_EQ(command_.SQL(),
            u"SET @b = ?; CALL p(?, @b, @c); SELECT CAST(@b AS SIGNED) AS '@b', CAST(@c AS DECIMAL(10,2)) AS '@c'");
  EXPECT_EQ(command_.Params()[1]->GetParamType(), pdInputOutput);
  EXPECT_EQ(command_.Params()[2]->GetParamType(), pdOutput);
  // Parameters keep the order of the declaration, a then b, although the first "?" in the text
  // belongs to b. Values are therefore matched by name: the log shows @b = 2 and 1 inside the
  // call.
  command_.Params()[0]->SetValue(1);
  command_.Params()[1]->SetValue(2);
  command_.SetRequestResultset(true);
  command_.Execute();
  EXPECT_TRUE(logged(log(), "SET @b = 2; CALL p(1, @b, @c); SELECT CAST(@b AS SIGNED) AS '@b', "
                            "CAST(@c AS DECIMAL(10,2)) AS '@c'"));
  TMySQLAPI& api = *connection_.MySQLAPI();
  ASSERT_NE(command_.SQLResult(), nullptr);
  const PMYSQL_ROW row = api.mysql_fetch_row(command_.SQLResult());
  ASSERT_NE(row, nullptr);
  // The procedure computes b = 2 + 1 = 3 and then c = 3 / 4 = 0.75.
  EXPECT_EQ(api._mysql_fetch_value_str(row, 0), "3");
  EXPECT_EQ(api._mysql_fetch_value_str(row, 1), "0.75");
  command_.Close();
  command_.SetCursorState(csInactive);

  command_.CreateProcCall(u"f", true, true);
  EXPECT_EQ(command_.SQL(), u"SELECT f(?)");
  EXPECT_EQ(command_.UserSQL(), u"SELECT f(:x)");
  // A function's return value takes a parameter of its own at index 0, so there are two parameters
  // for a single placeholder.
  ASSERT_EQ(command_.Params().Count(), 2);
  EXPECT_EQ(command_.Params()[0]->GetName(), u"Result");
  EXPECT_EQ(command_.Params()[0]->GetParamType(), pdResult);

  // Names holding quotes are looked up as names, never as SQL.
  command_.CreateProcCall(u"`q``u'ote`", true, false);
  EXPECT_EQ(command_.Params().Count(), 1);
  try {
    command_.CreateProcCall(u"x`; DROP TABLE cmd_params; --", true, false);
    FAIL() << "no error";
  } catch (const EMyError& e) {
    EXPECT_EQ(e.ErrorCode(), 1305);
  }
}

TEST_F(MySqlCommandMariaDb, BreakExecFromAnotherThread) {
  command_.SetSQL(u"SELECT SLEEP(30)");
  const auto started = std::chrono::steady_clock::now();
  // The main thread is blocked inside Execute, so the break has to come from here. The loop waits
  // until execution is reported, and the extra 200 ms give the statement time to reach the server.
  std::thread breaker([this] {
    while (!command_.Executing()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    command_.BreakExec();
  });
  EXPECT_THROW(command_.Execute(), rtl::EAbort);
  // The expectation above does not leave the test on failure, so the join is reached either way.
  // Destroying a thread that was not joined would end the program.
  breaker.join();
  // The sleep alone would last 30 seconds, so finishing within 5 shows that it was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(command_.GetCursorState(), csInactive);
}

}  // namespace
}  // namespace velmora::dac
