// The command component over the SQLite test provider: rows the sqlite3 program reads
// back, DML arrays, the SQL text rules, and the connection taken and given back around
// every execution, also when it fails early or is repeated after a lost link.
#include "dac/access/DBAccessCommand.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {
namespace {

using namespace velmora::db;
using rtl::Variant;

class DACommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // OpenHandles is counted for the whole class, not per connection, so the count at the start is
    // kept and handles() reports the difference. A handle left open elsewhere does not disturb the
    // check.
    handlesBefore_ = TSqliteConnection::OpenHandles();
    connection.SetLoginPrompt(false);
    connection.SetServer(rtl::UTF8ToString(database.path()));
    sql.SetConnection(&connection);
  }

  void setSQL(const String& Text) { sql.SQL().SetText(Text); }
  std::string cli(const std::string& Statement) { return database.cli(Statement); }
  int handles() const { return TSqliteConnection::OpenHandles() - handlesBefore_; }
  // The cast holds because the fixture's connection is of the SQLite class. Call it while the
  // connection is open, as the tests go on to use the live link behind it.
  TSqliteConnection* provider() { return static_cast<TSqliteConnection*>(connection.GetIConnection()); }

  TempDatabase database;
  TSqliteDAConnection connection{nullptr};
  TSqliteDASQL sql{nullptr};

 private:
  int handlesBefore_ = 0;
};

TEST_F(DACommand, InsertWithNamedParametersReachesTheFile) {
  cli("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, born TEXT)");
  setSQL(u"INSERT INTO t (id, name, born) VALUES (:id, :name, :born)");
  ASSERT_EQ(sql.ParamCount(), 3);
  sql.ParamByName(u"id")->SetAsInteger(42);
  // Four letters outside ASCII, each two bytes in UTF-8, which the expected text spells out as
  // eight escaped bytes. The date-time below has a quarter of a day as its fraction, which is
  // 06:00.
  sql.ParamByName(u"name")->SetAsString(u"\u0103\u00ee\u0219\u021b");
  sql.ParamByName(u"born")->SetAsDateTime(45356.25);
  sql.Execute();
  // The provider writes a date-time as the framework's text.
  EXPECT_EQ(cli("SELECT id, name, born FROM t"),
            "42|\xC4\x83\xC3\xAE\xC8\x99\xC8\x9B|" + rtl::StringToUTF8(rtl::DateTimeToStr(45356.25)));
  EXPECT_EQ(sql.RowsAffected(), 1);
  // The id column is an INTEGER PRIMARY KEY and thus SQLite's rowid, so the value bound to :id
  // comes back as the last insert id.
  EXPECT_EQ(sql.LastInsertId(), sqlite3_last_insert_rowid(provider()->Handle()));
  EXPECT_EQ(sql.LastInsertId(), 42);
}

TEST_F(DACommand, ANameUsedTwiceTakesTheValueSetOnce) {
  cli("CREATE TABLE t (a INTEGER, b INTEGER, hit INTEGER DEFAULT 0); INSERT INTO t (a, b) VALUES (5, 0), (0, 5), (1, 1)");
  // Both places of :p share a single parameter. With 5 the rows (5, 0) and (0, 5) are hit and (1,
  // 1) is not, so two rows count as affected.
  setSQL(u"UPDATE t SET hit = 1 WHERE a = :p OR b = :p");
  sql.ParamByName(u"p")->SetAsInteger(5);
  sql.Execute();
  EXPECT_EQ(sql.RowsAffected(), 2);
  EXPECT_EQ(cli("SELECT a, b FROM t WHERE hit = 1 ORDER BY a"), "0|5\n5|0");
}

TEST_F(DACommand, ADMLArrayRunsAllRowsInOneExecution) {
  cli("CREATE TABLE t (id INTEGER, name TEXT)");
  setSQL(u"INSERT INTO t (id, name) VALUES (:id, :name)");
  // Gives each parameter ten elements, addressed from 0. The largest name found later is "n9" and
  // not "n10", since SQLite compares them as text.
  sql.Params().SetValueCount(10);
  for (int i = 0; i < 10; ++i) {
    sql.ParamByName(u"id")->GetParamValue(i).SetAsInteger(i + 1);
    sql.ParamByName(u"name")->GetParamValue(i).SetAsString(u"n" + rtl::IntToStr(i + 1));
  }
  sql.Execute(10, 0);
  EXPECT_EQ(sql.ParamsProcessed(), 10);
  EXPECT_EQ(cli("SELECT count(*), sum(id), max(name) FROM t"), "10|55|n9");

  // A batch of part of the rows, then a single execution sends one row from offset 0.
  sql.Execute(3, 2);
  EXPECT_EQ(sql.ParamsProcessed(), 3);
  sql.Params().SetValueCount(1);
  sql.ParamByName(u"id")->SetAsInteger(100);
  sql.Execute();
  EXPECT_EQ(sql.GetICommand()->BatchIters(), 1);
  EXPECT_EQ(sql.GetICommand()->BatchOffset(), 0);
  EXPECT_EQ(cli("SELECT group_concat(id) FROM t WHERE rowid > 10"), "3,4,5,100");
}

TEST_F(DACommand, SQLTextRules) {
  cli("CREATE TABLE t (a INTEGER, b INTEGER)");
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  // The cases run in this order on one fixture. Those that use the shared command begin by setting
  // its SQL, and they undo what would disturb the next case, such as the prepared state or
  // ParamCheck.
  const std::vector<Case> cases = {
      {"the same text changes nothing",
       [&] {
         setSQL(u"INSERT INTO t (a) VALUES (:a)");
         sql.ParamByName(u"a")->SetAsInteger(1);
         sql.Prepare();
         rtl::TStringList same;
         same.SetText(u"INSERT INTO t (a) VALUES (:a)");
         sql.SetSQL(same);
         EXPECT_TRUE(sql.Prepared());
         EXPECT_EQ(sql.ParamByName(u"a")->AsInteger(), 1);
         sql.UnPrepare();
       }},
      {"ParamCheck False keeps Params",
       [&] {
         setSQL(u"INSERT INTO t (a) VALUES (:a)");
         sql.SetParamCheck(false);
         // With ParamCheck off the new text leaves the list as it was, one parameter a, even
         // though the SQL names x and y. Switching it on again reads the current text at once and
         // gives two.
         setSQL(u"INSERT INTO t (a, b) VALUES (:x, :y)");
         ASSERT_EQ(sql.ParamCount(), 1);
         EXPECT_EQ(sql.Params()[0]->Name(), u"a");
         sql.SetParamCheck(true);
         EXPECT_EQ(sql.ParamCount(), 2);
       }},
      {"ParamCheck True keeps values by name",
       [&] {
         setSQL(u"INSERT INTO t (a, b) VALUES (:a, :b)");
         sql.ParamByName(u"a")->SetAsInteger(7);
         sql.ParamByName(u"b")->SetAsInteger(8);
         // b keeps 8 although it moves from second to first place, c is new and therefore null,
         // and a is gone because the text no longer names it.
         setSQL(u"INSERT INTO t (b, a) VALUES (:b, :c)");
         ASSERT_EQ(sql.ParamCount(), 2);
         EXPECT_EQ(sql.ParamByName(u"b")->AsInteger(), 8);
         EXPECT_TRUE(sql.ParamByName(u"c")->IsNull());
         EXPECT_EQ(sql.FindParam(u"a"), nullptr);
       }},
      {"FinalSQL trims",
       [&] {
         setSQL(u"  SELECT 1  \r\n");
         EXPECT_EQ(sql.FinalSQL(), u"SELECT 1");
       }},
      {"RowsAffected without a provider command",
       [&] {
         TSqliteDASQL bare(nullptr);
         EXPECT_EQ(bare.RowsAffected(), 0);
         EXPECT_EQ(bare.ParamsProcessed(), 0);
         EXPECT_FALSE(bare.Prepared());
       }},
      {"Assign copies the statement",
       [&] {
         setSQL(u"INSERT INTO &tbl (a) VALUES (:a)");
         sql.ParamByName(u"a")->SetAsInteger(3);
         sql.MacroByName(u"tbl")->SetValue(u"t");
         TSqliteDASQL copy(nullptr);
         // Set to the opposite of the source's value, so that AutoCommit being true afterwards
         // proves it was assigned. The copy also takes over the connection, macro and parameter
         // values, so it can execute right away.
         copy.SetAutoCommit(false);
         copy.Assign(&sql);
         EXPECT_EQ(copy.Connection(), &connection);
         EXPECT_EQ(copy.FinalSQL(), u"INSERT INTO t (a) VALUES (:a)");
         EXPECT_EQ(copy.ParamByName(u"a")->AsInteger(), 3);
         EXPECT_TRUE(copy.AutoCommit());
         copy.Execute();
         EXPECT_EQ(cli("SELECT count(*) FROM t WHERE a = 3"), "1");
       }},
      {"no connection",
       [&] {
         TSqliteDASQL bare(nullptr);
         bare.SQL().SetText(u"SELECT 1");
         try {
           bare.Execute();
           ADD_FAILURE() << "executed without a connection";
         } catch (const EDatabaseError& E) {
           EXPECT_EQ(E.Message(), u"Connection is not defined");
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

TEST_F(DACommand, EveryExecutionGivesItsConnectionBackOnce) {
  cli("CREATE TABLE t (a INTEGER, d TEXT)");
  connection.Options().SetDisconnectedMode(true);
  std::vector<bool> afterExecute;
  sql.AfterExecute = [&](rtl::TObject*, bool Result) { afterExecute.push_back(Result); };
  bool raiseBefore = false;
  sql.BeforeExecute = [&](rtl::TObject*) {
    if (raiseBefore) throw rtl::Exception(u"refused before");
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;
    std::vector<bool> events;
  };
  // AfterExecute reports true after success and false after a failure of the provider. When
  // BeforeExecute raises or the parameters cannot be written, the execution ends earlier and the
  // event does not come, hence the empty lists.
  const std::vector<Case> cases = {
      {"success", [] {}, "", {true}},
      {"provider failure", [&] { provider()->FailStatements(0, 1, false); }, "Statement failed (injected)", {false}},
      {"BeforeExecute raises", [&] { raiseBefore = true; }, "refused before", {}},
      {"WriteParams fails", [&] {
         // SetValue accepts text in a date parameter; the error comes at execution, when the value
         // has to be converted. The loop gives a a new value but not d, so a case added after this
         // one has to set d itself.
         sql.ParamByName(u"d")->SetDataType(ftDate);
         sql.ParamByName(u"d")->SetValue(Variant(String(u"no date")));
       },
       "'no date' is not a valid date and time", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setSQL(u"INSERT INTO t (a, d) VALUES (:a, :d)");
    sql.ParamByName(u"a")->SetAsInteger(1);
    afterExecute.clear();
    raiseBefore = false;
    // One connect held by the test: an execution that keeps or drops one too many shows.
    connection.InternalConnect();
    // Has to follow InternalConnect, since one case injects its failure into the open provider
    // connection.
    c.arrange();
    std::string message;
    try {
      sql.Execute();
    } catch (const rtl::Exception& E) {
      message = rtl::StringToUTF8(E.Message());
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(afterExecute, c.events);
    // Still connected means that the execution gave back no connect too many; closed after a
    // single InternalDisconnect means that it kept none.
    EXPECT_TRUE(connection.Connected());
    connection.InternalDisconnect();
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(handles(), 0);
  }
}

TEST_F(DACommand, APreparedCommandKeepsTheLinkFromBeingReestablished) {
  cli("CREATE TABLE t (a INTEGER)");
  int reconnects = 0;
  connection.AfterConnect = [&](rtl::TObject*) { ++reconnects; };
  connection.Connect();
  // The first Connect raised the event as well, so counting starts over here.
  reconnects = 0;
  setSQL(u"INSERT INTO t (a) VALUES (1)");

  provider()->FailStatements(0, 1, true);
  EXPECT_THROW(sql.Execute(), ESqliteError);
  EXPECT_EQ(reconnects, 1);  // nothing prepared: the link came back
  EXPECT_TRUE(connection.Connected());

  // A second command, owned by the test, is prepared while sql is not. That is enough to stop the
  // link from coming back: the connection ends up closed, the count stays at 1 and this command
  // loses its prepared state.
  std::unique_ptr<TCustomDASQL> prepared(connection.CreateSQL());
  prepared->SQL().SetText(u"INSERT INTO t (a) VALUES (2)");
  prepared->Prepare();
  provider()->FailStatements(0, 1, true);
  EXPECT_THROW(sql.Execute(), ESqliteError);
  EXPECT_EQ(reconnects, 1);
  EXPECT_FALSE(connection.Connected());
  EXPECT_FALSE(prepared->Prepared());
}

TEST_F(DACommand, ALostLinkRepeatsTheExecutionOnceAndKeepsTheCount) {
  cli("CREATE TABLE t (a INTEGER)");
  connection.Options().SetLocalFailover(true);
  connection.Options().SetDisconnectedMode(true);
  int lost = 0;
  // Mode is the handler's answer: rmReconnectExecute asks for a new link and a repetition of the
  // statement. The handler runs once, because the repetition succeeds.
  connection.OnConnectionLost = [&](rtl::TObject*, rtl::TComponent*, TConnLostCause Cause, TRetryMode& Mode) {
    ++lost;
    EXPECT_EQ(Cause, clExecute);
    Mode = rmReconnectExecute;
  };
  std::vector<bool> afterExecute;
  sql.AfterExecute = [&](rtl::TObject*, bool Result) { afterExecute.push_back(Result); };
  setSQL(u"INSERT INTO t (a) VALUES (7)");
  // One connect held by the test across the loss. It must still count after the reconnect, so that
  // the link stays open after the execution and closes with the single InternalDisconnect.
  connection.InternalConnect();
  provider()->FailStatements(0, 1, true);
  sql.Execute();
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(cli("SELECT group_concat(a) FROM t"), "7");
  // Each attempt raises the event: false for the one that lost the link, true for the repetition.
  EXPECT_EQ(afterExecute, (std::vector<bool>{false, true}));
  EXPECT_TRUE(connection.Connected());
  connection.InternalDisconnect();
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(handles(), 0);
}

// A function the statement calls while it runs, so that the command is executing.
void waitInsideStatement(sqlite3_context* Context, int, sqlite3_value**) {
  // The statement cannot finish while this function waits within it, so the wait runs out and 0 is
  // what the INSERT stores.
  auto* command = static_cast<TCustomDASQL*>(sqlite3_user_data(Context));
  sqlite3_result_int(Context, command->WaitExecuting(1) ? 1 : 0);
}

TEST_F(DACommand, WaitExecutingRunsTheLoopAndLeavesTerminateInForce) {
  cli("CREATE TABLE t (a INTEGER)");
  connection.Connect();
  ASSERT_EQ(sqlite3_create_function(provider()->Handle(), "wait_here", 0, SQLITE_UTF8, &sql, &waitInsideStatement,
                                    nullptr, nullptr),
            SQLITE_OK);
  const std::shared_ptr<rtl::TMessageLoop>& loop = rtl::TMessageLoop::Current();
  // The posted call asks the loop to end: waiting later must not clear that request.
  bool posted = false;
  // Queued here and run by the loop while the command waits inside the statement. Terminated still
  // being true afterwards proves that waiting left the request standing.
  loop->Post([&] {
    posted = true;
    loop->Terminate();
  });
  setSQL(u"INSERT INTO t (a) VALUES (wait_here())");
  sql.Execute();
  EXPECT_TRUE(posted);
  EXPECT_TRUE(loop->Terminated());
  EXPECT_EQ(cli("SELECT a FROM t"), "0");  // it gave up while the statement still ran
  // Nothing is executing any more, so even a wait of 0 succeeds.
  EXPECT_TRUE(sql.WaitExecuting(0));
}

}  // namespace
}  // namespace velmora::dac::testing

namespace velmora::dac::testing {
namespace {

TEST(DAConnectionCommands, InternalCommandAndReleaseOfRegisteredCommands) {
  TempDatabase database;
  // Held by a bare pointer because the test frees it before its end, while standalone still refers
  // to it.
  auto* connection = new TSqliteDAConnection(nullptr);
  connection->SetLoginPrompt(false);
  connection->SetServer(rtl::UTF8ToString(database.path()));
  // Set before the internal command is first asked for, which then has to show the same flag.
  connection->SetDebug(true);
  TCustomDASQL* internal = connection->GetInternalSQL();
  EXPECT_EQ(connection->GetInternalSQL(), internal);
  EXPECT_NE(dynamic_cast<TSqliteDASQL*>(internal), nullptr);
  EXPECT_TRUE(internal->Debug());
  internal->SQL().SetText(u"SELECT :x");
  EXPECT_EQ(connection->ParamByName(u"x"), internal->ParamByName(u"x"));

  TSqliteDASQL standalone(nullptr);
  standalone.SetConnection(connection);
  standalone.SQL().SetText(u"SELECT 1");
  standalone.Prepare();
  EXPECT_EQ(connection->SQLs().size(), 2u);
  // The freed connection has to detach and unprepare the commands registered with it. Otherwise
  // standalone, which outlives it, would keep a dangling pointer and a statement on a closed link.
  rtl::TObject::Free(connection);
  EXPECT_EQ(standalone.Connection(), nullptr);
  EXPECT_FALSE(standalone.Prepared());
}

}  // namespace
}  // namespace velmora::dac::testing

namespace velmora::dac::testing {
namespace {

// A command as a form stores it: parameters, macros and the stored-procedure state travel
// with the description, a field type the framework does not know as a number.
TEST(DACommandStreaming, ParametersMacrosAndProcedureStateTravelWithTheDescription) {
  TSqliteDASQL written(nullptr);
  written.SetName(u"Command");
  written.SQL().SetText(u"UPDATE &tbl SET a = :a WHERE b = :b");
  written.ParamByName(u"a")->SetAsInteger(5);
  written.ParamByName(u"b")->SetDataType(static_cast<db::TFieldType>(99));
  written.MacroByName(u"tbl")->SetValue(u"t");
  written.MacroByName(u"tbl")->SetActive(false);
  const std::string xml = rtl::TWriter().WriteRootComponent(&written);
  EXPECT_NE(xml.find("ExtDataType"), std::string::npos) << xml;
  // An empty procedure name is left out of the description.
  EXPECT_EQ(xml.find("CommandStoredProcName"), std::string::npos) << xml;

  TSqliteDASQL read(nullptr);
  rtl::TReader(xml).ReadRootComponent(&read);
  ASSERT_EQ(read.ParamCount(), 2);
  EXPECT_EQ(read.ParamByName(u"a")->DataType(), db::ftInteger);
  EXPECT_EQ(read.ParamByName(u"a")->AsInteger(), 5);
  EXPECT_EQ(static_cast<int>(read.ParamByName(u"b")->DataType()), 99);
  ASSERT_EQ(read.MacroCount(), 1);
  EXPECT_EQ(read.MacroByName(u"tbl")->Value(), u"t");
  EXPECT_FALSE(read.MacroByName(u"tbl")->Active());

  std::string bad = xml;
  // The brackets make the search hit an element whose whole text is 99. With 300 in its place,
  // reading has to fail with an error that names the value instead of cutting it down to some
  // other type.
  const std::size_t at = bad.find(">99<");
  ASSERT_NE(at, std::string::npos) << xml;
  bad.replace(at, 4, ">300<");
  TSqliteDASQL refused(nullptr);
  try {
    rtl::TReader(bad).ReadRootComponent(&refused);
    ADD_FAILURE() << "no error";
  } catch (const rtl::EReadError& E) {
    EXPECT_NE(E.Message().find(u"Invalid ExtDataType value: 300"), String::npos) << rtl::StringToUTF8(E.Message());
  }
}

}  // namespace
}  // namespace velmora::dac::testing

namespace velmora::dac::testing {
namespace {

// The procedure: a function that appends its arguments to calls.
void addNote(sqlite3_context* Context, int Count, sqlite3_value** Values) {
  // sqlite3_value_text also turns the integer into text, so a call with 7 and 'first' is recorded
  // as "7,first".
  auto* calls = static_cast<std::vector<std::string>*>(sqlite3_user_data(Context));
  std::string call;
  for (int i = 0; i < Count; ++i)
    call += (i ? "," : "") + std::string(reinterpret_cast<const char*>(sqlite3_value_text(Values[i])));
  calls->push_back(call);
  sqlite3_result_int(Context, 0);
}

TEST(DACommandProcCall, DescribedOrUserParametersMakeTheCall) {
  TempDatabase database;
  TSqliteDAConnection connection(nullptr);
  connection.SetLoginPrompt(false);
  connection.SetServer(rtl::UTF8ToString(database.path()));
  connection.Connect();
  sqlite3* handle = static_cast<TSqliteConnection*>(connection.GetIConnection())->Handle();
  // The rows go in with position 2 before position 1, so the expected order :id, :note has to come
  // from the position column and not from the order of insertion.
  ASSERT_EQ(sqlite3_exec(handle,
                         "CREATE TABLE proc_params (proc TEXT, position INTEGER, name TEXT, type TEXT);"
                         "INSERT INTO proc_params VALUES ('add_note', 2, 'note', 'TEXT'), ('add_note', 1, 'id', 'INTEGER')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::vector<std::string> calls;
  // Registered for exactly two arguments and on this handle alone, so both commands have to run on
  // this connection.
  ASSERT_EQ(sqlite3_create_function(handle, "add_note", 2, SQLITE_UTF8, &calls, &addNote, nullptr, nullptr), SQLITE_OK);

  TSqliteDASQL described(nullptr);
  described.SetConnection(&connection);
  // With true the parameters come from proc_params: INTEGER becomes ftLargeint and TEXT becomes
  // ftWideString.
  described.CreateProcCall(u"add_note", true);
  EXPECT_EQ(rtl::Trim(described.SQL().Text()), u"SELECT add_note(:id, :note)");
  EXPECT_EQ(described.StoredProcName(), u"add_note");
  ASSERT_EQ(described.ParamCount(), 2);
  EXPECT_EQ(described.Params()[0]->DataType(), db::ftLargeint);
  EXPECT_EQ(described.Params()[1]->DataType(), db::ftWideString);
  described.ParamByName(u"id")->SetAsLargeInt(7);
  described.ParamByName(u"note")->SetAsString(u"first");
  described.Execute();

  TSqliteDASQL own(nullptr);
  own.SetConnection(&connection);
  // With false below, the parameters created here supply the names and their order in the call,
  // and they keep their values through CreateProcCall.
  own.Params().CreateParam(db::ftInteger, u"id", db::ptInput)->SetAsInteger(8);
  own.Params().CreateParam(db::ftWideString, u"note", db::ptInput)->SetAsString(u"second");
  own.CreateProcCall(u"add_note", false);
  EXPECT_EQ(rtl::Trim(own.SQL().Text()), u"SELECT add_note(:id, :note)");
  own.Execute();
  EXPECT_EQ(calls, (std::vector<std::string>{"7,first", "8,second"}));

  // An outside change of the SQL forgets the procedure.
  own.SQL().SetText(u"SELECT 1");
  EXPECT_EQ(own.StoredProcName(), u"");
  try {
    // An empty name is refused while the call is being built, before anything is executed.
    own.CreateProcCall(u"", true);
    ADD_FAILURE() << "no error";
  } catch (const db::EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"StoredProcName must be defined");
  }
}

}  // namespace
}  // namespace velmora::dac::testing
