// Connection services over the SQLite test provider: name lists the sqlite3 program agrees
// with, one-off statements and procedure calls, transaction delegation and the login prompt.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnectDialog.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/access/DBAccessUtils.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TextLines.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {
namespace {

using rtl::Variant;

std::string u8(const String& s) { return rtl::StringToUTF8(s); }

// exec and the component share one SQLite handle, while cli reads the database from outside it and
// therefore sees committed data only. Tests rely on this to check what really reached the file.
// The database is declared before the connection and so is destroyed after it.
class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    connection.SetLoginPrompt(false);
    connection.SetServer(rtl::UTF8ToString(database.path()));
    connection.Connect();
  }

  // ASSERT_EQ returns from this helper only. A failing statement is reported, but the calling test
  // goes on with its next line.
  void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(handle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  sqlite3* handle() { return static_cast<TSqliteConnection*>(connection.GetIConnection())->Handle(); }
  std::string cli(const std::string& sql) { return database.cli(sql); }

  TempDatabase database;
  TSqliteDAConnection connection{nullptr};
};

class NameLists : public Services {
 protected:
  void SetUp() override {
    Services::SetUp();
    exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER UNIQUE, b TEXT)");
    // The key order (k2, k1) is the reverse of the column order, so a list that merely followed
    // the columns would be noticed.
    exec("CREATE TABLE pair (k1 INTEGER, k2 TEXT, v REAL, PRIMARY KEY (k2, k1))");
    exec("CREATE TABLE loose (v TEXT)");
    exec("CREATE VIEW w AS SELECT id FROM t");
    // The table name contains a quote and a backslash, and one column a blank: names that can't be
    // used in SQL without quoting.
    exec("CREATE TABLE \"it's\\\" (\"odd col\" INTEGER, plain INTEGER)");
  }
};

TEST_F(NameLists, TablesFieldsAndKeysAsSqliteListsThem) {
  rtl::TStringList list;
  // A list has to replace what the caller's list held, so this entry must be gone afterwards.
  list.Add(u"stale");
  connection.GetTableNames(list);
  // Names the dialect must quote come quoted.
  EXPECT_EQ(lines(list), (std::vector<std::string>{"\"it's\\\"", "loose", "pair", "t", "w"}));
  // SQLite reports the bare name; the quotes in the expected list above are added by the
  // component.
  EXPECT_EQ(cli("SELECT name FROM sqlite_master WHERE type IN ('table','view') ORDER BY name"),
            "it's\\\nloose\npair\nt\nw");
  // With these arguments the view w is left out and the four tables remain.
  connection.GetTableNames(list, false, true);
  EXPECT_EQ(lines(list), (std::vector<std::string>{"\"it's\\\"", "loose", "pair", "t"}));

  connection.GetFieldNames(u"pair", list);
  EXPECT_EQ(lines(list), split(cli("SELECT name FROM pragma_table_info('pair') ORDER BY cid")));
  // The table name is passed unquoted, as SQLite stores it, whereas the column names come back
  // ready for use in SQL.
  connection.GetFieldNames(u"it's\\", list);
  EXPECT_EQ(lines(list), (std::vector<std::string>{"\"odd col\"", "plain"}));

  struct Case {
    const char16_t* table;
    std::vector<std::string> keys;
  };
  // The same list is reused from row to row, so the tables without a key must also empty it: the
  // entry of t must not show up for loose.
  const Case cases[] = {{u"pair", {"k2", "k1"}}, {u"t", {"id"}}, {u"loose", {}}, {u"w", {}}};
  for (const Case& c : cases) {
    connection.GetKeyFieldNames(c.table, list);
    EXPECT_EQ(lines(list), c.keys) << u8(c.table);
  }
  EXPECT_EQ(split(cli("SELECT name FROM pragma_table_info('pair') WHERE pk > 0 ORDER BY pk")),
            (std::vector<std::string>{"k2", "k1"}));

  connection.GetDatabaseNames(list);
  EXPECT_EQ(lines(list), split(cli("SELECT name FROM pragma_database_list ORDER BY seq")));
}

TEST_F(NameLists, ListsHoldTheConnectionOnlyWhileTheyRun) {
  // SetUp's Connect is given back before the mode changes. If it were still held, the connection
  // would stay open after the list.
  connection.Disconnect();
  connection.Options().SetDisconnectedMode(true);
  rtl::TStringList list;
  connection.GetTableNames(list);
  // Four tables and one view.
  EXPECT_EQ(list.Count(), 5);
  EXPECT_FALSE(connection.Connected());
  // A failing list gives its connection back too.
  EXPECT_THROW(connection.GetStoredProcNames(list), rtl::EAbstractError);
  EXPECT_FALSE(connection.Connected());
}

class Statements : public Services {
 protected:
  void SetUp() override {
    Services::SetUp();
    exec("CREATE TABLE n (a, b, c)");
  }
};

TEST_F(Statements, ExecSQLAssignsValuesByPosition) {
  const String insert = u"INSERT INTO n (a, b, c) VALUES (:a, :b, :c)";
  EXPECT_TRUE(rtl::VarIsNull(connection.ExecSQL(insert, {1, u"x", 2.5})));
  // Fewer values leave the rest as they were; extra values are ignored.
  connection.ExecSQL(insert, {2});
  connection.ExecSQL(insert, {3, u"y", 3.5, u"extra"});
  // A longword past 2^31 keeps its value.
  connection.ExecSQL(u"INSERT INTO n (a) VALUES (:a)", {Variant(3000000000u)});
  connection.ExecSQL(u"INSERT INTO n (a) VALUES (5)");
  EXPECT_EQ(cli("SELECT a, b, c FROM n"), "1|x|2.5\n2||\n3|y|3.5\n3000000000||\n5||");
}

TEST_F(Statements, ExecSQLExTakesNameValuePairs) {
  const String insert = u"INSERT INTO n (a, b) VALUES (:a, :b)";
  // Names and values alternate, and the names, not their positions, decide the target: b comes
  // first here and a still gets 1.
  EXPECT_TRUE(rtl::VarIsEmpty(connection.ExecSQLEx(insert, {u"b", 2, u"a", 1})));
  // A single Null stands for "no parameters" and is accepted, although any other list of odd
  // length is an error.
  EXPECT_TRUE(rtl::VarIsEmpty(connection.ExecSQLEx(u"INSERT INTO n (a) VALUES (9)", {rtl::Null()})));
  const std::string invalid = "Invalid Params array. Valid format: <Name1>,<Value1>[,<Name2>,<Value2>[...]]";
  // Three ways to fail: a name without a value, a name that is no string, and a name that the
  // statement doesn't have. The row count below shows that none of them inserted anything.
  EXPECT_EQ(errorOf([&] { connection.ExecSQLEx(insert, {u"a", 1, u"b"}); }), invalid);
  EXPECT_EQ(errorOf([&] { connection.ExecSQLEx(insert, {1, 1}); }), invalid);
  EXPECT_EQ(errorOf([&] { connection.ExecSQLEx(insert, {u"nope", 1}); }), "Parameter 'nope' not found");
  EXPECT_EQ(cli("SELECT a, b FROM n"), "1|2\n9|");
}

void addNote(sqlite3_context* context, int, sqlite3_value** values) {
  auto text = [](sqlite3_value* value) {
    // SQLite returns a null pointer for an SQL NULL. Writing it as "null" keeps an unbound
    // argument apart from an empty text.
    const unsigned char* t = sqlite3_value_text(value);
    return t == nullptr ? std::string("null") : std::string(reinterpret_cast<const char*>(t));
  };
  // The user data is the vector registered along with the function; each call adds one entry such
  // as "7,null".
  static_cast<std::vector<std::string>*>(sqlite3_user_data(context))->push_back(text(values[0]) + "," + text(values[1]));
  sqlite3_result_int(context, 1);
}

TEST_F(Statements, ExecProcLeavesInputsWithoutValueUnbound) {
  // SQLite has no stored procedures, so a function registered on the connection's handle plays the
  // procedure and this table describes its parameters.
  exec("CREATE TABLE proc_params (proc TEXT, position INTEGER, name TEXT, type TEXT);"
       "INSERT INTO proc_params VALUES ('add_note', 1, 'id', 'INTEGER'), ('add_note', 2, 'note', 'TEXT')");
  // The address of this local stays registered on the fixture's connection, so add_note may be
  // called only while the test body runs.
  std::vector<std::string> calls;
  ASSERT_EQ(sqlite3_create_function(handle(), "add_note", 2, SQLITE_UTF8, &calls, &addNote, nullptr, nullptr),
            SQLITE_OK);
  connection.ExecProc(u"add_note", {});
  EXPECT_FALSE(connection.ParamByName(u"id")->Bound());
  EXPECT_FALSE(connection.ParamByName(u"note")->Bound());
  // One value for two parameters binds the first and leaves the second unbound.
  connection.ExecProc(u"add_note", {7});
  EXPECT_TRUE(connection.ParamByName(u"id")->Bound());
  EXPECT_FALSE(connection.ParamByName(u"note")->Bound());
  connection.ExecProcEx(u"add_note", {u"note", u"by name"});
  // The 7 of the previous call is not carried over: every call starts with unbound parameters.
  EXPECT_FALSE(connection.ParamByName(u"id")->Bound());
  EXPECT_EQ(calls, (std::vector<std::string>{"null,null", "7,null", "null,by name"}));
  EXPECT_EQ(errorOf([&] { connection.ExecProc(u"", {}); }), "StoredProcName must be defined");
}

TEST_F(Statements, TransactionsGoToTheUsedTransaction) {
  connection.StartTransaction();
  EXPECT_TRUE(connection.InTransaction());
  EXPECT_EQ(connection.GetUsedTransaction(), connection.UsedTransaction());
  connection.ExecSQL(u"INSERT INTO n (a) VALUES (1)");
  connection.Rollback();
  // This reads from outside the connection, and the insert is gone.
  EXPECT_EQ(cli("SELECT count(*) FROM n"), "0");
  connection.StartTransaction();
  connection.DoSavepoint(u"s1");
  connection.ExecSQL(u"INSERT INTO n (a) VALUES (2)");
  // Only the work after the savepoint is undone. The transaction stays open, so 2 disappears and 3
  // is committed.
  connection.DoRollbackToSavepoint(u"s1");
  connection.ExecSQL(u"INSERT INTO n (a) VALUES (3)");
  connection.Commit();
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(cli("SELECT group_concat(a) FROM n"), "3");

  // Without several transactions the active attached one is the one in use.
  TDATransaction* other = connection.CreateTransaction();
  // Starting the second transaction makes it the one in use; once it has ended, the connection
  // falls back to its own.
  other->StartTransaction();
  EXPECT_EQ(connection.GetUsedTransaction(), other);
  other->Rollback();
  EXPECT_EQ(connection.GetUsedTransaction(), connection.UsedTransaction());
  rtl::TObject::Free(other);
}

// ---- cached updates of several datasets ----

class ApplyUpdates : public Services {
 protected:
  // Both datasets cache their updates and write through the connection's ExecSQL in a handler, so
  // all writes run inside whatever transaction the connection has open.
  void SetUp() override {
    Services::SetUp();
    exec("CREATE TABLE a (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO a VALUES (1, 'a1');"
         "CREATE TABLE b (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO b VALUES (1, 'b1')");
    for (auto [dataSet, table] : {std::pair{&first, u"a"}, std::pair{&second, u"b"}}) {
      dataSet->SetConnection(&connection);
      dataSet->SQL().SetText(String(u"SELECT id, v FROM ") + table);
      dataSet->SetCachedUpdates(true);
      // The rows reach the server through the connection's own statements.
      dataSet->OnUpdateRecord = [this, table](db::TDataSet* DataSet, db::TUpdateKind, db::TUpdateAction& Action) {
        // A chosen value makes the update of one row fail on demand, before any statement is sent
        // for it.
        if (DataSet->FieldByName(u"v")->AsString() == u"fail") throw rtl::Exception(u"refused");
        connection.ExecSQL(String(u"UPDATE ") + table + u" SET v = :v WHERE id = :id",
                           {DataSet->FieldByName(u"v")->AsString(), DataSet->FieldByName(u"id")->AsInteger()});
        // Tells the dataset that the handler has written the row and that it needs no update
        // statement of its own.
        Action = db::uaApplied;
      };
      dataSet->Open();
    }
  }

  void change(TSqliteDADataSet& DataSet, const String& Value) {
    DataSet.Edit();
    DataSet.FieldByName(u"v")->SetAsString(Value);
    // With cached updates on, Post keeps the change in the dataset; the table is untouched until
    // the updates are applied.
    DataSet.Post();
  }

  int logged(const char* statement) {
    // The provider logs the statements it runs. Only entries equal to the whole text count, so
    // "BEGIN" does not match a longer statement.
    const std::vector<std::string>& log = static_cast<TSqliteConnection*>(connection.GetIConnection())->Log;
    return static_cast<int>(std::count(log.begin(), log.end(), std::string(statement)));
  }

  TSqliteDADataSet first{nullptr};
  TSqliteDADataSet second{nullptr};
};

TEST_F(ApplyUpdates, OneSharedTransactionStartsAndCommitsOnce) {
  change(first, u"a2");
  change(second, u"b2");
  // This dataset has no SQL and was never opened. It stands between the two others to show that it
  // is passed over without an error and without ending the transaction.
  TSqliteDADataSet idle(nullptr);
  idle.SetConnection(&connection);
  connection.ApplyUpdates({&first, &idle, &second});
  EXPECT_EQ(logged("BEGIN"), 1);
  EXPECT_EQ(logged("COMMIT"), 1);
  EXPECT_EQ(cli("SELECT v FROM a UNION ALL SELECT v FROM b"), "a2\nb2");
  EXPECT_FALSE(first.UpdatesPending());
  EXPECT_FALSE(second.UpdatesPending());
}

TEST_F(ApplyUpdates, AFailureRollsBackAndKeepsEveryCachedUpdate) {
  change(first, u"a2");
  change(second, u"fail");
  // Called without a list, ApplyUpdates takes the connection's own datasets. The row of a is
  // written first, then b raises the error, so there is something to roll back.
  EXPECT_EQ(errorOf([&] { connection.ApplyUpdates(); }), "refused");
  EXPECT_EQ(logged("ROLLBACK"), 1);
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(cli("SELECT v FROM a UNION ALL SELECT v FROM b"), "a1\nb1");
  // The rollback concerns the database only: the dataset still holds a2 as a pending change.
  EXPECT_EQ(first.FieldByName(u"v")->AsString(), u"a2");
  // Once the cause is gone, applying again writes every change.
  change(second, u"b2");
  connection.ApplyUpdates();
  EXPECT_EQ(cli("SELECT v FROM a UNION ALL SELECT v FROM b"), "a2\nb2");
}

TEST_F(ApplyUpdates, ADataSetOfAnotherConnectionIsRefusedFirst) {
  TSqliteDAConnection other(nullptr);
  other.SetName(u"Other");
  connection.SetName(u"Main");
  TSqliteDADataSet foreign(nullptr);
  foreign.SetName(u"Foreign");
  foreign.SetConnection(&other);
  change(first, u"a2");
  EXPECT_EQ(errorOf([&] { connection.ApplyUpdates({&first, &foreign}); }), "Cannot update, Foreign is not owned by Main");
  // The ownership check covers the whole list before the transaction starts. The wrong dataset
  // comes second, yet nothing of the first has been written.
  EXPECT_EQ(logged("BEGIN"), 0);
  EXPECT_TRUE(first.UpdatesPending());
}

// ---- the login prompt ----

class LoginPrompt : public Services {
 protected:
  // Services::SetUp is left out on purpose, as it would switch the login prompt off and connect at
  // once.
  void SetUp() override {
    connection.SetServer(rtl::UTF8ToString(database.path()));
    connection.Options().SetDisconnectedMode(true);
  }
  void TearDown() override {
    // The hooks are global, so one left set would answer the login prompt of a later test.
    ShowConnectFormHook = nullptr;
    ShowConnectFormAltHook = nullptr;
  }

  // A connect count left raised keeps a disconnected-mode connection open after this.
  bool countKept() {
    // The prompt is switched off first; otherwise this probing connect would ask for a login as
    // well.
    connection.SetLoginPrompt(false);
    connection.InternalConnect();
    connection.InternalDisconnect();
    return !connection.Connected();
  }
};

TEST_F(LoginPrompt, WithoutADialogProcedureTheConnectFailsVisibly) {
  // States the precondition: the dialog class is the base class and, with no hook set, nothing can
  // show a form.
  ASSERT_EQ(connection.ConnectDialogClass(), &TCustomConnectDialog::StaticClass());
  try {
    connection.Connect();
    ADD_FAILURE() << "connected";
  } catch (const db::EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Login prompt requested but no login dialog is available");
  }
  EXPECT_FALSE(connection.Connected());
  EXPECT_TRUE(countKept());
}

TEST_F(LoginPrompt, ACancelledDialogAbortsSilently) {
  // False means that the user cancelled. The connect then ends with EAbort, the exception that
  // stands for a silent end rather than an error message.
  ShowConnectFormHook = [](TCustomConnectDialog*) { return false; };
  EXPECT_THROW(connection.Connect(), rtl::EAbort);
  EXPECT_FALSE(connection.Connected());
  EXPECT_TRUE(countKept());
}

TEST_F(LoginPrompt, AConfirmedDialogHasConnected) {
  ShowConnectFormHook = [](TCustomConnectDialog* Dialog) {
    // The dialog makes the connection itself before it answers true, so Connect returns with the
    // connection already open.
    Dialog->Connection()->PerformConnect();
    return true;
  };
  connection.Connect();
  EXPECT_TRUE(connection.Connected());
  // A locked prompt connects straight away.
  connection.Disconnect();
  // Without a hook a prompt would raise an error, so the successful connect below proves that the
  // lock suppressed it.
  ShowConnectFormHook = nullptr;
  TDBAccessUtils::SetLockLoginPrompt(&connection, true);
  connection.Connect();
  EXPECT_TRUE(connection.Connected());
}

}  // namespace
}  // namespace velmora::dac::testing
