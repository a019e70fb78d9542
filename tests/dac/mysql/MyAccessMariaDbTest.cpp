/*
 * Runs the MySQL data-access components against a live MariaDB server and checks them from
 * outside. Tests drive connection_, queries and commands, then compare what they see with
 * client(), which returns the lines of a separate session with tabs between columns, and with
 * logged(), which gives the statements the server recorded for one thread id. The thread id also
 * serves as proof that a session was kept or replaced. The auto-refresh tests put the message loop
 * on a clock set by hand, so ticks come only when the test asks for them.
 */
#include "dac/mysql/MyAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "dac/access/DASQLGenerator.h"
#include "dac/access/DBAccessDataSetService.h"
#include "dac/mysql/MySQLMonitor.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MyComponentsMariaDb.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/support/MariaDb.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testserver::clientLines;
using testserver::u16;
using mycomponents::MyComponentsMariaDbTest;
using mycomponents::u8;

// Follows one order through its statements: the row_id found by the card query becomes ridadr in
// the inserts and in the list query. The table pozorder must start empty, since row_ids 1 and 2
// are expected further down.
TEST_F(MyComponentsMariaDbTest, MariaDbRoadOfOneOrder) {
  // The card query: one parameter standing twice, bound once.
  TMyQuery qk(nullptr);
  qk.SetConnection(&connection_);
  qk.SQL().SetText(
      u"SELECT row_id,nume,limba,subventie FROM cards\r\n"
      u"WHERE ((codcard=:sn) OR (cod2=:sn)) AND sters='N'\r\n"
      u"ORDER BY row_id DESC\r\n"
      u"LIMIT 1");
  connection_.Connect();
  ASSERT_EQ(qk.ParamCount(), 2) << "both places are parameters";
  // ParamCount counts places and not names, hence 2 above, while this single assignment by name
  // has to serve both places.
  qk.ParamByName(u"sn")->SetAsString(u"1001");
  qk.Open();
  ASSERT_FALSE(qk.Eof());
  EXPECT_EQ(qk.FieldByName(u"row_id")->AsInteger(), 2) << "the live row with the higher row_id";
  EXPECT_EQ(qk.FieldByName(u"nume")->AsString(), u"Ion Pop");
  EXPECT_EQ(qk.FieldByName(u"subventie")->AsString(), u"da");
  const Integer person = qk.FieldByName(u"row_id")->AsInteger();
  qk.Close();

  // A tap on a standard-menu tile: the day at midnight.
  TMyQuery insert(nullptr);
  insert.SetConnection(&connection_);
  insert.SQL().SetText(
      u"INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,seria) VALUES "
      u"(:data,:ridadr,:codart,:denu,:gest,:pret,:seria) ");
  const rtl::TDateTime day = rtl::EncodeDate(2026, 12, 14);
  const struct {
    const char16_t* codart;
    const char16_t* denu;
    double pret;
  } taps[] = {{u"101", u"Ciorbă de legume", 7.5}, {u"202", u"Sarmale", 21.25}};
  // The same query object runs for both taps, with each parameter assigned again before each run.
  for (const auto& tap : taps) {
    insert.ParamByName(u"data")->SetAsDateTime(day);
    insert.ParamByName(u"ridadr")->SetAsInteger(person);
    insert.ParamByName(u"codart")->SetAsString(tap.codart);
    insert.ParamByName(u"denu")->SetAsString(tap.denu);
    insert.ParamByName(u"gest")->SetAsInteger(2);
    insert.ParamByName(u"pret")->SetAsFloat(tap.pret);
    insert.ParamByName(u"seria")->SetAsString(u"11:30-11:50");
    insert.ExecSQL();
    EXPECT_EQ(insert.RowsAffected(), 1);
  }
  // The log is looked up by the thread id of the session that is still open. The text must hold
  // the values already put in place of the parameters: the day goes out with its zero time, and
  // the price as 7.5 although the column later shows 7.50. Only the first tap is matched here;
  // both rows are compared below.
  const auto statements = logged(connection_.GetThreadId());
  EXPECT_TRUE(testserver::logged(statements,
                                 "INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,seria) VALUES "
                                 "('2026-12-14 00:00:00',2,'101','Ciorbă de legume',2,7.5,'11:30-11:50')"))
      << ::testing::PrintToString(statements);
  EXPECT_EQ(client("SELECT data, ridadr, codart, denu, gest, pret, cant, seria, sters FROM pozorder ORDER BY row_id;\n"),
            (std::vector<std::string>{"2026-12-14\t2\t101\tCiorbă de legume\t2\t7.50\t1.00\t11:30-11:50\tN",
                                      "2026-12-14\t2\t202\tSarmale\t2\t21.25\t1.00\t11:30-11:50\tN"}));

  // The person's lines of the day, with their total.
  TMyQuery lines(nullptr);
  lines.SetConnection(&connection_);
  lines.SQL().SetText(
      u"SELECT denu,pret,cant,row_id\r\nFROM pozorder\r\nWHERE data=:data AND ridadr=:ridadr AND sters='N'\r\n"
      u"ORDER BY row_id");
  lines.ParamByName(u"data")->SetAsDateTime(day);
  lines.ParamByName(u"ridadr")->SetAsInteger(person);
  lines.Open();
  std::vector<std::string> seen;
  double total = 0;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    seen.push_back(u8(lines.FieldByName(u"denu")->AsString()) + "|" +
                   std::to_string(lines.FieldByName(u"row_id")->AsInteger()));
    // The inserts do not name cant, so its default of 1.00 applies: 7.5 * 1 + 21.25 * 1 = 28.75.
    total += lines.FieldByName(u"pret")->AsFloat() * lines.FieldByName(u"cant")->AsFloat();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Ciorbă de legume|1", "Sarmale|2"}));
  EXPECT_DOUBLE_EQ(total, 28.75);

  // A line soft-deleted elsewhere leaves the list at the next refresh.
  client("UPDATE pozorder SET sters='D' WHERE row_id = 1;\n");
  // The refresh runs the select again with the parameters it already has. Row 1 now fails
  // sters='N', so two records become one.
  lines.Refresh();
  lines.First();
  EXPECT_EQ(lines.RecordCount(), 1);
  EXPECT_EQ(lines.FieldByName(u"denu")->AsString(), u"Sarmale");
}

TEST_F(MyComponentsMariaDbTest, MariaDbOptionsThatNeedANewSession) {
  connection_.Connect();
  // This reference belongs to the open session. It is used only before the port changes, since
  // that ends the session.
  TMySQLConnection& provider = static_cast<TMySQLConnection&>(*connection_.GetIConnection());

  connection_.Options().SetCompress(false);  // the current value: nothing happens
  try {
    connection_.Options().SetCompress(true);
    FAIL() << "Compress changed under an open connection";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Cannot perform this operation on an open connection");
  }
  EXPECT_FALSE(connection_.Options().Compress());
  EXPECT_TRUE(connection_.Connected());

  connection_.Options().SetCheckBackslashes(true);
  Variant value;
  // Read back from the provider and not from Options, because Options would show the new value
  // even if it had gone no further.
  ASSERT_TRUE(provider.GetProp(prCheckBackslashes, value));
  EXPECT_TRUE(value.AsBoolean()) << "id 1022 reached the open provider connection";

  // An unchanged thread id shows that the session survived, and SELECT DATABASE() shows that the
  // server itself switched and not just the property.
  const uint32_t before = connection_.GetThreadId();
  connection_.SetDatabase(u"velmora_test");
  EXPECT_TRUE(connection_.Connected()) << "a new database does not disconnect";
  EXPECT_EQ(connection_.GetThreadId(), before);
  EXPECT_EQ(testserver::firstValue(provider, "SELECT DATABASE()"), "velmora_test");

  // The assigned port is the one the test server listens on, so the Connect below can succeed. The
  // session it opens is a new one, which the different thread id proves.
  connection_.SetPort(settings_.port);
  EXPECT_FALSE(connection_.Connected()) << "a new port disconnects";
  connection_.Connect();
  EXPECT_NE(connection_.GetThreadId(), before);
}

TEST_F(MyComponentsMariaDbTest, MariaDbIsolationLevelIsSentOnlyOnceAssigned) {
  // The server's own default level.
  ASSERT_EQ(client("SELECT @@GLOBAL.tx_isolation;\n"), std::vector<std::string>{"REPEATABLE-READ"});
  connection_.Connect();
  // Fetches the provider connection on each call, because the test disconnects and connects again
  // between calls.
  auto sessionLevel = [&] {
    return testserver::firstValue(static_cast<TMySQLConnection&>(*connection_.GetIConnection()),
                                  "SELECT @@SESSION.tx_isolation");
  };
  EXPECT_EQ(sessionLevel(), "REPEATABLE-READ") << "an untouched connection keeps the server's level";
  connection_.Disconnect();

  // Assigned while disconnected, so the level has to be remembered and sent during the next
  // Connect. The later change to serializable is made on the open session instead.
  connection_.SetIsolationLevel(TMyIsolationLevel::ilReadCommitted);
  connection_.Connect();
  EXPECT_EQ(sessionLevel(), "READ-COMMITTED") << "assigned, even to the default value";
  connection_.SetIsolationLevel(TMyIsolationLevel::ilSerializable);
  EXPECT_EQ(sessionLevel(), "SERIALIZABLE") << "a change reaches the open session";
}

TEST_F(MyComponentsMariaDbTest, MariaDbExecSQLReadsEveryResult) {
  client("CREATE TABLE t (id INT PRIMARY KEY);\n");
  try {
    // The failure sits in the second of three statements, so it arrives with the second result,
    // after a first one that succeeded. The server stops the batch there: 3 is not inserted, and
    // the table ends with 1 and 2. Results left unread would break the next command on this
    // session.
    connection_.ExecSQL(u"INSERT INTO t VALUES (1); INSERT INTO t VALUES (1); INSERT INTO t VALUES (3)");
    FAIL() << "the duplicate key was lost";
  } catch (const EMyError& e) {
    EXPECT_EQ(e.ErrorCode(), 1062);
  }
  EXPECT_TRUE(rtl::VarIsNull(connection_.ExecSQL(u"INSERT INTO t VALUES (2)"))) << "no 2014: the session is in step";
  EXPECT_EQ(client("SELECT id FROM t ORDER BY id;\n"), (std::vector<std::string>{"1", "2"}));

  // With values the internal command binds them; missing ones are NULL.
  client("CREATE TABLE u (a INT, b VARCHAR(10));\n");
  // One value for two parameters: :a receives 5 and :b stays without a value, so the client sees 5
  // and a true IS NULL.
  connection_.ExecSQL(u"INSERT INTO u VALUES (:a, :b)", {Variant(5)});
  EXPECT_EQ(client("SELECT a, b IS NULL FROM u;\n"), (std::vector<std::string>{"5\t1"}));
}

TEST_F(MyComponentsMariaDbTest, MariaDbServerFactsAndNames) {
  connection_.Options().SetDisconnectedMode(true);
  EXPECT_FALSE(connection_.GetServerVersion().empty());
  EXPECT_TRUE(connection_.GetIsMariaDB());
  EXPECT_FALSE(connection_.Connected()) << "each fact takes an implicit connection and gives it back";
  rtl::TStringList charsets;
  connection_.GetCharsetNames(charsets);
  // The full list depends on the server, so only two well-known names are looked up.
  EXPECT_GE(charsets.IndexOf(u"utf8mb4"), 0);
  EXPECT_GE(charsets.IndexOf(u"latin1"), 0);
  EXPECT_EQ(connection_.GetClientVersion(), u"8.0.0 Direct");
}

TEST_F(MyComponentsMariaDbTest, MariaDbSavepointsAndRollbackThroughTheTransaction) {
  // The engine is named because the test needs one with transactions; a table without them would
  // keep the rows that are rolled back.
  client("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB;\n");
  connection_.Connect();
  TDATransaction& transaction = *connection_.UsedTransaction();
  transaction.StartTransaction();
  connection_.ExecSQL(u"INSERT INTO t VALUES (1)");
  // The backtick inside the name must be escaped when the name is quoted, and in the same way by
  // all three savepoint calls; otherwise the statement breaks or the name is not found again.
  connection_.Savepoint(u"s`1");
  connection_.ExecSQL(u"INSERT INTO t VALUES (2)");
  connection_.RollbackToSavepoint(u"s`1");
  connection_.ReleaseSavepoint(u"s`1");
  transaction.Commit();
  // Read from another session, so this sees committed rows only: 1 stays and 2 went with the
  // savepoint.
  EXPECT_EQ(client("SELECT id FROM t;\n"), (std::vector<std::string>{"1"}));

  transaction.StartTransaction();
  connection_.ExecSQL(u"INSERT INTO t VALUES (5)");
  transaction.Rollback();
  EXPECT_EQ(client("SELECT id FROM t;\n"), (std::vector<std::string>{"1"})) << "the rolled-back row is gone";
}

TEST_F(MyComponentsMariaDbTest, MariaDbStoredEncipheredPasswordLogsIn) {
  connection_.SetName(u"Myc");
  // The written form must carry the password only under EncryptedPassword; the check below looks
  // for the plain text anywhere in the XML.
  const std::string xml = rtl::TWriter().WriteRootComponent(&connection_);
  EXPECT_NE(xml.find("EncryptedPassword"), std::string::npos);
  EXPECT_EQ(xml.find(settings_.password), std::string::npos) << xml;
  TMyConnection read(nullptr);
  // Nothing is set on the second connection by hand. Server, user, password and database all come
  // from the XML, so a login proves that the stored password can be turned back into the real one.
  rtl::TReader(xml).ReadRootComponent(&read);
  read.Connect();
  EXPECT_TRUE(read.Connected());
  EXPECT_EQ(testserver::firstValue(static_cast<TMySQLConnection&>(*read.GetIConnection()), "SELECT DATABASE()"),
            "velmora_w23");
}

TEST_F(MyComponentsMariaDbTest, MariaDbTableLocksAndColumnValues) {
  // The table name is a reserved word and works only in backquotes. One enum value holds a doubled
  // quote, which has to come back as a single one.
  client("CREATE TABLE `order` (id INT PRIMARY KEY, kind ENUM('a','it''s','b'), tags SET('x','y'), n INT);\n"
         "INSERT INTO `order` VALUES (1, 'a', 'x', 0);\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT * FROM `order`");
  query.Open();
  query.LockTable(ltReadLocal);
  // Taken while the locking session is open, because both the lock and the unlock are then looked
  // up in the log under this id.
  const uint32_t session = connection_.GetThreadId();
  query.UnLockTable();
  const auto statements = logged(session);
  EXPECT_TRUE(testserver::logged(statements, "LOCK TABLES `order` READ LOCAL")) << ::testing::PrintToString(statements);
  EXPECT_TRUE(testserver::logged(statements, "UNLOCK TABLES"));

  rtl::TStringList values;
  // Without a table name the column is looked for in the query's own table; the later call names
  // the table, without backquotes.
  query.GetFieldEnum(values, u"kind");
  EXPECT_EQ(u8(values.Text()), "a\r\nit's\r\nb\r\n");
  query.GetFieldEnum(values, u"tags", u"order");
  EXPECT_EQ(u8(values.Text()), "x\r\ny\r\n");
  // The list still holds x and y from the call before, so a count of 0 also shows that old entries
  // are cleared.
  query.GetFieldEnum(values, u"n");
  EXPECT_EQ(values.Count(), 0) << "an int column has no values";

  const struct {
    const char16_t* field;
    const char* message;
  } errors[] = {{u"", "Field name must be defined"}, {u"missing", "Field missing not found"}};
  for (const auto& e : errors) {
    try {
      query.GetFieldEnum(values, e.field, u"order");
      ADD_FAILURE() << e.message;
    } catch (const db::EDatabaseError& error) {
      EXPECT_EQ(u8(error.Message()), e.message);
    }
  }

  query.Close();
  // FetchAll is switched off while the query is closed, and the query is then opened again, so the
  // lock is refused on an active dataset.
  query.SetFetchAll(false);
  query.Open();
  try {
    query.LockTable(ltWrite);
    FAIL() << "locked with FetchAll off";
  } catch (const db::EDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"LockTable is not compatible with FetchAll = False");
  }
}

// Failures of message-loop handlers reach the application's handler, a plain function.
int reportedFailures = 0;

TEST_F(MyComponentsMariaDbTest, MariaDbCommandCountsArraysAndLineEnds) {
  client("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, a INT, b INT, note TEXT);\n"
         "INSERT INTO t (a, b) VALUES (1, 1), (2, 2);\n");
  TMyCommand command(nullptr);
  command.SetConnection(&connection_);
  // Runs in the component's own session, since LAST_INSERT_ID() and ROW_COUNT() are kept per
  // session and client() would get its own values. ROW_COUNT() also speaks only of the statement
  // just before, so nothing may run between Execute and this call.
  auto sessionValue = [&](const char* sql) {
    return testserver::firstValue(static_cast<TMySQLConnection&>(*connection_.GetIConnection()), sql);
  };

  // One value standing twice.
  command.SQL().SetText(u"INSERT INTO t (a, b) VALUES (:p, :p)");
  command.ParamByName(u"p")->SetAsInteger(7);
  command.Execute();
  EXPECT_EQ(std::to_string(command.LastInsertId()), sessionValue("SELECT LAST_INSERT_ID()"));
  // Two rows were inserted when the table was made, so the next automatic id is 3.
  EXPECT_EQ(command.LastInsertId(), 3);
  // Only the rows with a of 1 and 2 are below 3: two rows change, their b becomes 11 and 12, and
  // the row of sevens stays.
  command.SQL().SetText(u"UPDATE t SET b = b + 10 WHERE a < :n");
  command.ParamByName(u"n")->SetAsInteger(3);
  command.Execute();
  EXPECT_EQ(std::to_string(command.RowsAffected()), sessionValue("SELECT ROW_COUNT()"));
  EXPECT_EQ(command.RowsAffected(), 2);
  EXPECT_EQ(client("SELECT a, b FROM t ORDER BY id;\n"), (std::vector<std::string>{"1\t11", "2\t12", "7\t7"}));

  // Ten rows in one execution.
  command.SQL().SetText(u"INSERT INTO t (a, b) VALUES (:a, :b)");
  // The value count is set before the loop, which fills the slots 0 to 9 of both parameters.
  command.Params().SetValueCount(10);
  for (int i = 0; i < 10; ++i) {
    command.ParamByName(u"a")->GetParamValue(i).SetAsInteger(100 + i);
    command.ParamByName(u"b")->GetParamValue(i).SetAsInteger(i);
  }
  command.Execute(10, 0);
  EXPECT_EQ(command.RowsAffected(), 10);
  // The values of a run from 100 to 109 and sum to 1000 + 45 = 1045; those of b run from 0 to 9
  // and sum to 45. A row sent twice or left out would change a sum.
  EXPECT_EQ(client("SELECT COUNT(*), SUM(a), SUM(b) FROM t WHERE a >= 100;\n"), std::vector<std::string>{"10\t1045\t45"});

  // A memo's line ends reach the server as line feeds while ConvertEOL is on.
  command.Params().SetValueCount(1);
  command.SQL().SetText(u"INSERT INTO t (a, note) VALUES (:a, :note)");
  connection_.SetConvertEOL(true);
  command.ParamByName(u"a")->SetAsInteger(500);
  command.ParamByName(u"note")->SetAsMemo(u"a\r\nb\r\n");
  command.Execute();
  // HEX makes the line ends visible: 61 0A 62 0A is "a", line feed, "b", line feed, with both
  // carriage returns gone.
  EXPECT_EQ(client("SELECT HEX(note) FROM t WHERE a = 500;\n"), std::vector<std::string>{"610A620A"});
}

TEST_F(MyComponentsMariaDbTest, MariaDbQueryValuesMatchTheClient) {
  // The two rows cover the values that are easily lost in conversion: a letter outside ASCII, an
  // empty string beside a NULL, a small negative decimal, a large exponent, the last second of a
  // year and a leap day.
  client("CREATE TABLE v (id INT PRIMARY KEY, s VARCHAR(20), d DECIMAL(8,3), f DOUBLE, dt DATETIME, dd DATE,"
         " b TINYINT(1), n INT);\n"
         "INSERT INTO v VALUES (1, 'Ştefan', 12.5, 0.25, '2026-12-14 07:08:09', '2026-01-31', 1, NULL),"
         " (2, '', -0.001, -1e10, '1999-12-31 23:59:59', '2000-02-29', 0, -5);\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, s, d, f, dt, dd, b, n FROM v WHERE id >= :low ORDER BY id");
  query.ParamByName(u"low")->SetAsInteger(1);
  query.Open();
  const uint32_t session = connection_.GetThreadId();
  std::vector<std::string> ours;
  for (query.First(); !query.Eof(); query.Next()) {
    std::string row;
    // Writes each field as the client prints it, so that whole lines can be compared. NULL is
    // tested first, because a NULL field would otherwise be formatted as if it held a value.
    for (int i = 0; i < query.Fields().Count(); ++i) {
      db::TField* field = query.Fields().Fields(i);
      if (i > 0) row += "\t";
      if (field->IsNull()) {
        row += "NULL";
      } else if (field->DataType() == db::ftDateTime) {
        row += u8(rtl::FormatDateTime(u"yyyy-mm-dd hh:nn:ss", field->AsDateTime()));
      } else if (field->DataType() == db::ftDate) {
        row += u8(rtl::FormatDateTime(u"yyyy-mm-dd", field->AsDateTime()));
      } else if (field->DataType() == db::ftBoolean) {
        // The TINYINT(1) column may arrive as a boolean field, while the client prints 1 or 0.
        row += field->AsBoolean() ? "1" : "0";
      } else if (field->DataType() == db::ftFloat && i == 3) {
        row += rtl::StringToUTF8(rtl::FloatToStr(field->AsFloat()));
      } else {
        row += u8(field->AsString());
      }
    }
    ours.push_back(row);
  }
  // Decimals are read as floats by default.
  EXPECT_EQ(ours, client("SELECT id, s, CAST(d AS DOUBLE), f, dt, dd, b, n FROM v WHERE id >= 1 ORDER BY id;\n"));
  std::string sent = u8(query.FinalSQL());
  // FinalSQL still contains the name :low, four characters long, so the value is put in by hand to
  // get the text the log must hold. If the name were absent, find would give npos and replace
  // would throw.
  sent.replace(sent.find(":low"), 4, "1");
  const auto statements = logged(session);
  EXPECT_NE(std::find(statements.begin(), statements.end(), sent), statements.end())
      << sent << " in " << ::testing::PrintToString(statements);
}

TEST_F(MyComponentsMariaDbTest, MariaDbAKilledSessionIsReconnected) {
  client("CREATE TABLE t (id INT);\nINSERT INTO t VALUES (1);\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id FROM t");
  // Connects first so that there is a session to kill. The kill goes through the client, so the
  // component learns of the loss only at its next operation; the returned id is then compared with
  // that of the new session.
  auto killSession = [&] {
    connection_.Connect();
    const uint32_t killed = connection_.GetThreadId();
    client("KILL CONNECTION " + std::to_string(killed) + ";\n");
    return killed;
  };

  // Without LocalFailover: one reconnect, and the error reaches the caller.
  uint32_t killed = killSession();
  EXPECT_THROW(query.Open(), EMyError);
  EXPECT_TRUE(connection_.Connected());
  EXPECT_NE(connection_.GetThreadId(), killed);
  query.Open();
  EXPECT_EQ(query.RecordCount(), 1);
  query.Close();

  // With LocalFailover and a handler asking for the repeat, the open succeeds.
  connection_.Options().SetLocalFailover(true);
  int lost = 0;
  // The handler decides through Mode what follows the loss; rmReconnectExecute asks for a new
  // session and for the interrupted open to run again. The component and the cause tell it which
  // operation was hit.
  connection_.OnConnectionLost = [&](rtl::TObject*, rtl::TComponent* Component, TConnLostCause Cause,
                                     TRetryMode& Mode) {
    ++lost;
    EXPECT_EQ(Component, &query);
    EXPECT_EQ(Cause, clOpen);
    Mode = rmReconnectExecute;
  };
  killed = killSession();
  query.Open();
  // One loss must lead to exactly one call: the repeated open runs on a live session and reports
  // nothing.
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(query.RecordCount(), 1);
  EXPECT_NE(connection_.GetThreadId(), killed);
}

TEST_F(MyComponentsMariaDbTest, MariaDbDisconnectedModeClosesTheSessionBetweenOperations) {
  client("CREATE TABLE t (id INT);\nINSERT INTO t VALUES (1), (2);\n");
  auto sessionsOfThisTest = [&] {
    // Counts the sessions that use the test database and leaves out the client's own, which would
    // otherwise always add one.
    return client("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = 'velmora_w23' AND ID <> CONNECTION_ID();\n");
  };
  connection_.Options().SetDisconnectedMode(true);
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id FROM t");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 2) << "the rows stay readable";
  // The open used a session and gave it back, while the fetched rows stay in the dataset. The
  // count of 0 confirms it on the server's side.
  EXPECT_FALSE(connection_.Connected());
  EXPECT_EQ(sessionsOfThisTest(), std::vector<std::string>{"0"});

  // A transaction lives in one session, so disconnected mode must hold that session until the
  // transaction ends. Closing it after the insert would lose the open work.
  TDATransaction& transaction = *connection_.UsedTransaction();
  transaction.StartTransaction();
  connection_.ExecSQL(u"INSERT INTO t VALUES (3)");
  EXPECT_EQ(sessionsOfThisTest(), std::vector<std::string>{"1"}) << "kept open inside a transaction";
  transaction.Rollback();
  EXPECT_EQ(sessionsOfThisTest(), std::vector<std::string>{"0"});
  // Row 3 went with the rollback, so the two original rows are left.
  EXPECT_EQ(client("SELECT COUNT(*) FROM t;\n"), std::vector<std::string>{"2"});
}

TEST_F(MyComponentsMariaDbTest, MariaDbNumberRangesByColumnType) {
  client("CREATE TABLE r (ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, su SMALLINT UNSIGNED, i INT, iu INT UNSIGNED,"
         " mi MEDIUMINT, mu MEDIUMINT UNSIGNED, y YEAR(4), fl FLOAT, db DOUBLE, de DECIMAL(6,2));\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT * FROM r");
  query.Open();
  TDataSetService& service = *query.DataSetService();
  // The ranges are set from the field definitions, one by one, and are read back from the field
  // objects below.
  for (int i = 0; i < query.FieldDefs().Count(); ++i) service.SetNumberRange(*query.FieldDefs().Items(i));
  // The limits are written as doubles, which hold each integer limit here exactly. DECIMAL(6,2)
  // has six digits with two after the point, which gives 9999.99.
  const struct {
    const char16_t* field;
    double min;
    double max;
  } cases[] = {
      {u"ti", -128, 127},          {u"tu", 0, 255},         {u"si", -32768, 32767},
      {u"su", 0, 65535},           {u"i", -2147483647, 2147483647},  // not -2147483648
      {u"mi", -8388608, 8388607},  {u"mu", 0, 16777215},    {u"y", 0, 255},
      {u"fl", -3.402823466e38, 3.402823466e38},             {u"db", -1.7976931348623157e308, 1.7976931348623157e308},
      {u"de", -9999.99, 9999.99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(u8(c.field));
    db::TField* field = query.FieldByName(c.field);
    // The field's class decides the comparison: integer fields are compared as whole numbers and
    // float fields within rounding. A field of another class is reported as a failure and not
    // passed over.
    if (auto* integer = dynamic_cast<db::TIntegerField*>(field)) {
      EXPECT_EQ(integer->MinValue(), static_cast<rtl::Int64>(c.min));
      EXPECT_EQ(integer->MaxValue(), static_cast<rtl::Int64>(c.max));
    } else if (auto* floating = dynamic_cast<db::TFloatField*>(field)) {
      EXPECT_DOUBLE_EQ(floating->MinValue(), c.min);
      EXPECT_DOUBLE_EQ(floating->MaxValue(), c.max);
    } else {
      ADD_FAILURE() << "unexpected field class " << u8(field->ClassName());
    }
  }
  // The unsigned INT column is left out of the table above; all that is asked of it is that its
  // field is a numeric one.
  auto* unsignedInt = dynamic_cast<db::TNumericField*>(query.FieldByName(u"iu"));
  ASSERT_NE(unsignedInt, nullptr);
}

TEST_F(MyComponentsMariaDbTest, MariaDbOpenNextWalksTheResultSets) {
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT 1 AS a");
  try {
    query.Prepare();
    query.OpenNext();
    ADD_FAILURE() << "OpenNext on a prepared statement";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Cannot OpenNext if statement is Prepared");
  }
  // The preparation must be undone, since OpenNext refuses a prepared statement, as just shown.
  query.UnPrepare();
  query.SQL().SetText(u"SELECT 1 AS a; SELECT 2 AS b, 3 AS c");
  // With FetchAll off the second result stays available for OpenNext; the last part of the test
  // shows the refusal when it is on.
  query.SetFetchAll(false);
  EXPECT_TRUE(query.OpenNext()) << "a closed dataset opens";
  EXPECT_EQ(query.Fields().Fields(0)->FieldName(), u"a");
  EXPECT_TRUE(query.OpenNext());
  EXPECT_EQ(query.Fields().Count(), 2);
  EXPECT_EQ(query.FieldByName(u"c")->AsInteger(), 3);
  // The first call opened the first result and the second moved to the next one, so a third call
  // finds nothing and says so by its return value, without an exception.
  EXPECT_FALSE(query.OpenNext()) << "no third result";

  query.Close();
  query.SetFetchAll(true);
  query.Open();
  try {
    query.OpenNext();
    ADD_FAILURE() << "OpenNext with FetchAll";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"OpenNext is not compatible with FetchAll = True");
  }
  // The refusal must come before the dataset is touched: the rows opened above stay open.
  EXPECT_TRUE(query.Active()) << "the dataset stays as it was";
}

TEST_F(MyComponentsMariaDbTest, MariaDbRoutineAndTriggerNames) {
  // The procedures are created in reverse order, so the expected list also shows that the names
  // come back sorted.
  client("CREATE TABLE t (id INT);\n"
         "CREATE PROCEDURE zeta() SELECT 1;\n"
         "CREATE PROCEDURE alfa() SELECT 2;\n"
         "CREATE TRIGGER t_ins BEFORE INSERT ON t FOR EACH ROW SET NEW.id = NEW.id;\n");
  rtl::TStringList names;
  connection_.GetStoredProcNames(names);
  EXPECT_EQ(u8(names.Text()), "alfa\r\nzeta\r\n");
  EXPECT_EQ(connection_.Database(), u"velmora_w23");

  // The same list is used again; finding only t_ins shows that the procedure names were replaced
  // and not added to.
  connection_.GetTriggerNames(names);
  EXPECT_EQ(u8(names.Text()), "t_ins\r\n");
  connection_.GetTriggerNames(names, true);
  // With true the names carry their database in front, and the list is searched instead of
  // compared whole, since other databases may have triggers of their own.
  EXPECT_GE(names.IndexOf(u"velmora_w23.t_ins"), 0) << u8(names.Text());

  // A database that does not exist lists nothing and does not stop the connect; in
  // disconnected mode the session is closed again before the name comes back.
  connection_.Disconnect();
  connection_.Options().SetDisconnectedMode(true);
  connection_.SetDatabase(u"no_such_db");
  connection_.GetStoredProcNames(names);
  EXPECT_EQ(names.Count(), 0);
  EXPECT_EQ(connection_.Database(), u"no_such_db");
}

TEST_F(MyComponentsMariaDbTest, MariaDbCountStatementsCountTheRowsTheClientReads) {
  client("CREATE TABLE pz (seria VARCHAR(20), ridadr INT, pret DECIMAL(6,2));\n"
         "INSERT INTO pz VALUES ('11:00-11:20', 1, 5), ('11:00-11:20', 2, 6), ('11:30-11:50', 1, 7),"
         " ('12:00-12:20', 3, 8), ('12:00-12:20', 3, 9), ('12:00-12:20', 4, 1);\n");
  // Each form needs care when it is turned into a count. With HAVING, the series 11:00-11:20 and
  // 12:00-12:20 have two different ridadr each and 11:30-11:50 has one, so 2 rows remain. The
  // UNION gives 1, 2, 3 and 11 to 14, so 7 rows.
  const char16_t* statements[] = {
      u"SELECT seria, COUNT(DISTINCT ridadr) AS xx FROM pz GROUP BY seria",
      u"SELECT seria, COUNT(DISTINCT ridadr) AS xx FROM pz GROUP BY seria HAVING xx > 1",
      u"SELECT ridadr FROM pz WHERE pret > 5 UNION SELECT ridadr + 10 FROM pz",
      u"SELECT DISTINCT ridadr FROM pz",
      u"SELECT DISTINCT ridadr AS r FROM pz",
      u"SELECT seria FROM pz ORDER BY pret LIMIT 4",
      u"SELECT * FROM pz WHERE seria LIKE '12%'",
  };
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  for (const char16_t* statement : statements) {
    SCOPED_TRACE(u8(statement));
    query.SQL().SetText(statement);
    auto* service = static_cast<TDADataSetService*>(query.DataSetService());
    // The query is never opened in this loop, so the count statement is generated from the SQL
    // text alone.
    const String count = service->SQLGenerator()->GenerateRecCountSQL(false);
    const auto rows = client(u8(statement) + ";\n");
    // The count statement must return a single line whose number equals the lines the client gets
    // from the statement itself.
    EXPECT_EQ(client(u8(count) + ";\n"), std::vector<std::string>{std::to_string(rows.size())}) << u8(count);

    // The same count as the record count of a dataset that has fetched only its first rows.
    TMyQuery partial(nullptr);
    partial.SetConnection(&connection_);
    partial.SetFetchAll(false);
    // One row per fetch keeps the rest of the result unread, so a full RecordCount has to come
    // from the count statement and not from the rows at hand.
    partial.SetFetchRows(1);
    partial.Options().SetQueryRecCount(true);
    partial.SQL().SetText(statement);
    partial.Open();
    EXPECT_EQ(partial.RecordCount(), static_cast<Integer>(rows.size()));
  }

  // Parameters reach the count statement by position; SQLRecCount replaces the generated one.
  TMyQuery partial(nullptr);
  partial.SetConnection(&connection_);
  partial.SetFetchAll(false);
  partial.SetFetchRows(1);
  partial.Options().SetQueryRecCount(true);
  partial.SQL().SetText(u"SELECT * FROM pz WHERE ridadr = :r OR pret = :p");
  partial.ParamByName(u"r")->SetAsInteger(3);
  partial.ParamByName(u"p")->SetAsFloat(7);
  partial.Open();
  // Two rows have ridadr 3 and one has pret 7, which makes 3. Swapped values would ask for ridadr
  // 7 or pret 3 and find nothing.
  EXPECT_EQ(partial.RecordCount(), 3);
  partial.Close();
  // The table has six rows, so 42 can only come from this text. It uses just the first of the two
  // parameters and returns a line for each row with ridadr 3, of which the first value counts.
  partial.SQLRecCount().SetText(u"SELECT 42 FROM pz WHERE ridadr = :r");
  partial.Open();
  EXPECT_EQ(partial.RecordCount(), 42);
  partial.Close();
  partial.SetFetchAll(true);
  partial.Open();
  // SQLRecCount is still set at this point, but it has no part in the result once all rows are
  // read.
  EXPECT_EQ(partial.RecordCount(), 3) << "with FetchAll the rows themselves are counted";
}

TEST_F(MyComponentsMariaDbTest, MariaDbRecordLockStatements) {
  client("CREATE TABLE `order` (id INT PRIMARY KEY, v INT);\nINSERT INTO `order` VALUES (1, 10);\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, v FROM `order`");
  query.Open();
  auto* service = static_cast<TDADataSetService*>(query.DataSetService());
  // Done on the open dataset before any text is generated, both here and for cards below.
  service->InitUpdateableFields();
  auto& generator = static_cast<TDASQLGenerator&>(*service->SQLGenerator());
  TDAParamsInfo params;
  // Lock type 0 asks for an exclusive lock and 1 for a shared one. The generated statement does
  // not repeat the query's column list: it selects everything from the table, finds the row by its
  // key with a placeholder, and keeps the backquotes around the reserved word.
  const struct {
    Integer lockType;
    const char16_t* text;
  } cases[] = {
      {0, u"SELECT * FROM `order`\r\nWHERE\r\n  id = ?\r\nFOR UPDATE"},
      {1, u"SELECT * FROM `order`\r\nWHERE\r\n  id = ?\r\nLOCK IN SHARE MODE"},
  };
  for (const auto& c : cases) {
    service->SetProp(prLockType, c.lockType);
    EXPECT_EQ(u8(generator.GenerateSQL(params, _stLock, false)), u8(c.text));
  }

  // A plain name stays as it is.
  TMyQuery cards(nullptr);
  cards.SetConnection(&connection_);
  cards.SQL().SetText(u"SELECT row_id FROM cards");
  cards.Open();
  auto* cardsService = static_cast<TDADataSetService*>(cards.DataSetService());
  cardsService->InitUpdateableFields();
  EXPECT_EQ(u8(static_cast<TDASQLGenerator&>(*cardsService->SQLGenerator()).GenerateSQL(params, _stLock, false)),
            "SELECT * FROM cards\r\nWHERE\r\n  row_id = ?\r\nFOR UPDATE");
}

// Puts the current message loop on a clock that moves only through at(), so the tests decide when
// a refresh is due and need not wait. Failures raised in loop handlers are counted in
// reportedFailures, which SetUp sets back to 0 because it outlives a single test.
class AutoRefreshMariaDbTest : public MyComponentsMariaDbTest {
 protected:
  void SetUp() override {
    MyComponentsMariaDbTest::SetUp();
    loop_ = rtl::TMessageLoop::Current();
    // The clock reads now_ through this, so it must be taken off the loop before the fixture is
    // destroyed; TearDown does that.
    loop_->SetClock([this] { return now_; });
    reportedFailures = 0;
    rtl::SetApplicationExceptionHandler([](rtl::TObject*, const std::exception_ptr&) { ++reportedFailures; });
  }
  void TearDown() override {
    // loop_ is null when SetUp ended before reaching the loop, and then there is nothing to undo.
    if (loop_ == nullptr) return;
    // Messages still waiting are handled while the test's clock and failure handler are in place,
    // and only then are both removed.
    loop_->ProcessMessages();
    loop_->SetClock(nullptr);
    rtl::SetApplicationExceptionHandler(nullptr);
  }
  // Moves the clock first and then handles what has become due, on the calling thread. The moments
  // are in milliseconds, while the refresh interval is in seconds: an interval of 1 is due at 1000
  // and not yet at 500.
  void at(std::uint64_t moment) {
    now_ = moment;
    loop_->ProcessMessages();
  }

  std::shared_ptr<rtl::TMessageLoop> loop_;
  std::uint64_t now_ = 0;
};

TEST_F(AutoRefreshMariaDbTest, MariaDbTicksRefreshABrowsingDataSetOnly) {
  client("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));\nINSERT INTO t VALUES (1, 'a');\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, v FROM t ORDER BY id");
  query.Options().SetAutoRefreshInterval(1);
  query.Options().SetAutoRefresh(true);
  query.Open();
  std::vector<std::thread::id> refreshed;
  // Records the thread of each refresh, so the size counts the refreshes and the entry shows where
  // they ran.
  query.AfterRefresh = [&](db::TDataSet*) { refreshed.push_back(std::this_thread::get_id()); };

  client("INSERT INTO t VALUES (2, 'b');\n");
  at(500);
  EXPECT_EQ(query.RecordCount(), 1) << "not before the interval";
  at(1000);
  EXPECT_EQ(query.RecordCount(), 2) << "the row the client inserted";
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(refreshed[0], std::this_thread::get_id()) << "on the message loop's thread";

  // A refresh now would throw away the edit in progress, so the tick at 2000 must pass without one
  // although the server has a new row.
  query.Edit();
  client("INSERT INTO t VALUES (3, 'c');\n");
  at(2000);
  EXPECT_EQ(refreshed.size(), 1u) << "a tick in edit state does nothing";
  query.Cancel();

  // A refresh that fails switches the option off and is reported once.
  client("DROP TABLE t;\n");
  // The tick at 3000 fails because the table is gone. It must also switch the option off, or the
  // tick at 4000 would fail again and raise the count to 2.
  at(3000);
  at(4000);
  EXPECT_EQ(reportedFailures, 1);
  EXPECT_FALSE(query.Options().AutoRefresh());
}

// With a TIMESTAMP column a tick reads only what was stamped since the newest row read and
// drops the rows gone from the server: a change that kept its old stamp stays unseen.
TEST_F(AutoRefreshMariaDbTest, MariaDbTicksOnAStampedTableReadOnlyNewerRows) {
  // The stamps are given by hand and lie in the past. Rows 2 and 3 share the newest one, so
  // anything stamped now is later than all that was read.
  client("CREATE TABLE st (id INT PRIMARY KEY, v VARCHAR(10),"
         " ts TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP);\n"
         "INSERT INTO st VALUES (1, 'a', '2020-01-01 09:00:00'), (2, 'b', '2020-01-01 10:00:00'),"
         " (3, 'c', '2020-01-01 10:00:00');\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, v, ts FROM st ORDER BY id");
  query.Options().SetAutoRefreshInterval(1);
  query.Options().SetAutoRefresh(true);
  query.Open();

  // Assigning ts to itself keeps the old stamp on row 1, which would otherwise be renewed by the
  // update. Row 2 gets a new stamp and row 3 disappears.
  client("UPDATE st SET v = 'quiet', ts = ts WHERE id = 1;\nUPDATE st SET v = 'b2' WHERE id = 2;\n"
         "DELETE FROM st WHERE id = 3;\n");
  at(1000);
  std::vector<std::string> seen;
  for (query.First(); !query.Eof(); query.Next())
    seen.push_back(std::to_string(query.FieldByName(u"id")->AsInteger()) + ":" + u8(query.FieldByName(u"v")->AsString()));
  // Row 1 still shows "a" although the server holds "quiet", row 2 was read again, and row 3 was
  // dropped.
  EXPECT_EQ(seen, (std::vector<std::string>{"1:a", "2:b2"}));
  EXPECT_EQ(reportedFailures, 0);
}

TEST_F(MyComponentsMariaDbTest, MariaDbMonitorSeesStatementsAsSent) {
  // Held by pointer so that the first monitor can be destroyed while the second is still active.
  auto first = std::make_unique<TCustomMySQLMonitor>(nullptr);
  TCustomMySQLMonitor second(nullptr);
  first->SetActive(true);
  second.SetActive(true);
  EXPECT_EQ(TCustomMySQLMonitor::StaticClass().GetMonitorInstance(), first.get()) << "the first monitor wins";

  std::vector<std::pair<rtl::TObject*, std::string>> seen;
  // Only tfMisc is traced, and the handler filters on the same flag, so seen holds statement texts
  // and no other events.
  first->SetTraceFlags(TDATraceFlags{tfMisc});
  first->OnSQL = [&](rtl::TObject* Sender, const String& Text, TDATraceFlag Flag) {
    if (Flag == tfMisc) seen.emplace_back(Sender, u8(Text));
  };
  client("CREATE TABLE t (id INT, v VARCHAR(10));\n");
  TMyCommand command(nullptr);
  command.SetConnection(&connection_);
  command.SQL().SetText(u"INSERT INTO t VALUES (:id, :v)");
  command.ParamByName(u"id")->SetAsInteger(7);
  command.ParamByName(u"v")->SetAsString(u"it's");
  command.Execute();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, &command);
  // The text is what goes to the server: the number is put in bare, and the quote in the string is
  // escaped with a backslash.
  EXPECT_EQ(seen[0].second, "INSERT INTO t VALUES (7, 'it\\'s')");

  first->SetTraceFlags(TDATraceFlags{tfQExecute});
  command.Execute();
  EXPECT_EQ(seen.size(), 1u) << "without tfMisc no statement text";

  // The second monitor is alive and active here, yet it does not move up into the vacant place.
  first.reset();
  EXPECT_EQ(TCustomMySQLMonitor::StaticClass().GetMonitorInstance(), nullptr)
      << "none until another monitor registers";
}

}  // namespace
}  // namespace velmora::dac
