// The query dataset while its statement runs, over the SQLite test provider: what it traces
// to the monitor, the busy state around each step, fetch events and cancelling, status
// while SQLite steps, stopping, non-blocking mode, cursors, and opening after loading.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DASQLMonitor.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"
#include "tests/dac/access/sqlite/SqliteDataSetService.h"
#include "tests/dac/access/sqlite/SqliteMonitor.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {
namespace {

using namespace velmora::db;

// Runs a dataset's statements against SQLite and watches them from the inside. A monitor callback,
// busy and cursor hooks, fetch events, an SQL function and the provider's log note what happens in
// lists and counters, which the tests clear before the step that matters and compare after it. The
// hooks are global, so a test that sets one puts it back to null. Many tests loop over cases on
// one dataset, which is therefore closed or unprepared between cases to keep one case from
// colouring the next.
std::string u8(const String& text) { return rtl::StringToUTF8(text); }

// ---- tracing ----

class DADataSetTrace : public DADataSet {
 protected:
  void SetUp() override {
    DADataSet::SetUp();
    makeTable();
    monitor_.SetOptions({moDialog, moCustom});
    monitor_.SetTraceFlags(TCustomDASQLMonitor::kDefaultTraceFlags + TDATraceFlags{tfObjDestroy});
    monitor_.OnSQL = [this](rtl::TObject* Sender, const String& Text, TDATraceFlag Flag) {
      // Other trace events would add texts that the expected lists do not hold.
      if (Flag != tfQPrepare && Flag != tfQExecute && Flag != tfObjDestroy) return;
      senders_.push_back(Sender);
      texts_.push_back(u8(Text));
    };
    monitor_.SetActive(true);
  }

  TSqliteSQLMonitor monitor_{nullptr};
  std::vector<std::string> texts_;
  std::vector<rtl::TObject*> senders_;
};

TEST_F(DADataSetTrace, EachStepIsTracedOnceWithTheFinalSQLAndItsParameters) {
  // The trace appends each parameter on a line of its own, with type and value.
  const std::string params = "\r\n:p(Integer)=3";
  const std::string select = "SELECT id FROM t WHERE id < :p" + params;
  struct Case {
    const char* name;
    String sql;
    std::function<void()> run;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"open", u"SELECT id FROM t WHERE id < :p", [&] { dataSet.Open(); }, {select}},
      {"prepare, open and unprepare", u"SELECT id FROM t WHERE id < :p",
       [&] {
         dataSet.Prepare();
         dataSet.Open();
         dataSet.Close();
         dataSet.UnPrepare();
         // Nothing is prepared any more: nothing to trace.
         dataSet.UnPrepare();
       },
       {"Prepare: " + select, select, "Unprepare: " + select}},
      {"an insert", u"INSERT INTO t (name) VALUES (:p)", [&] { dataSet.ExecSQL(); },
       {"INSERT INTO t (name) VALUES (:p)" + params}},
      // The open that follows an execution which returned rows is part of that execution.
      {"a select run as a statement", u"SELECT id FROM t WHERE id < :p", [&] { dataSet.ExecSQL(); }, {select}},
      {"a select known to return rows", u"SELECT id FROM t WHERE id < :p",
       [&] {
         // The first run teaches the dataset that this statement returns rows. Its trace is thrown
         // away, so the list shows the second run alone.
         dataSet.ExecSQL();
         texts_.clear();
         dataSet.ExecSQL();
       },
       {select}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dataSet.Close();
    setSQL(c.sql);
    // The parameter comes from the statement text, so it can be set no earlier than after setSQL.
    dataSet.ParamByName(u"p")->SetAsInteger(3);
    // Cleared after the preparations, so that closing the last case and setting the new SQL leave
    // no trace in the comparison.
    texts_.clear();
    senders_.clear();
    c.run();
    EXPECT_EQ(texts_, c.expected);
    for (rtl::TObject* sender : senders_) EXPECT_EQ(sender, &dataSet);
  }
  // The last case selects ids below 3 and leaves the dataset open on ids 1 and 2.
  EXPECT_EQ(dataSet.RecordCount(), 2);
}

TEST_F(DADataSetTrace, DestructionIsReportedWhileAConnectionIsUsed) {
  {
    TSqliteDADataSet query(nullptr);
    query.SetName(u"Query1");
    // The connection is what leads the dataset to the monitor; the second dataset has none and
    // goes unreported.
    query.SetConnection(&connection);
  }
  {
    TSqliteDADataSet alone(nullptr);
    alone.SetName(u"Query2");
  }
  EXPECT_EQ(texts_, (std::vector<std::string>{"Object destroyed: Query1"}));
}

std::vector<std::string> shownOnDebugDisplay;

// Takes the place of the debug window: it keeps caption and statement as one line, such as
// "Prepare: SELECT ...", and leaves the parameters out.
void showOnDebugDisplay(TDASQLMonitorClass, rtl::TObject*, const String& SQL, const String& Caption,
                        const db::TParams*) {
  shownOnDebugDisplay.push_back(u8(Caption) + ": " + u8(SQL));
}

// ---- prepare and open steps ----

// Preparing hands the parameter values to the server's statement only when the server needs
// them then; an open always does.
TEST_F(DADataSet, PrepareWritesParameterValuesOnlyForAServerThatNeedsThem) {
  makeTable();
  setSQL(u"SELECT id FROM t WHERE id = :p");
  dataSet.ParamByName(u"p")->SetAsInteger(5);
  auto& service = static_cast<TSqliteDADataSetService&>(*dataSet.GetDataSetService());
  for (bool needed : {false, true}) {
    SCOPED_TRACE(needed);
    // Set before Prepare, which is the step that asks whether the server wants the values.
    service.ValuesOnPrepare = needed;
    dataSet.Prepare();
    TParamDescs& descs = dataSet.GetIRecordSet()->GetCommand()->Params();
    ASSERT_EQ(descs.Count(), 1);
    // Without the need the descriptor exists after Prepare but its value is still empty; with it,
    // the 5 is already there.
    EXPECT_EQ(rtl::VarIsEmpty(descs[0]->GetValue()), !needed);
    dataSet.Open();
    EXPECT_EQ(descs[0]->GetValue().AsInteger(), 5);
    EXPECT_EQ(walk(), "5");
    dataSet.Close();
    // Without this the second round would find the statement prepared and its Prepare would prove
    // nothing.
    dataSet.UnPrepare();
  }
}

// Fields built for one open are built again after closing when the statement is not kept
// prepared or when its columns follow the parameter values.
TEST_F(DADataSet, ClosingFlagsTheFieldDefinitionsForRebuildingWhenTheyMayChange) {
  makeTable();
  setSQL(u"SELECT id FROM t WHERE id = :p");
  struct Case {
    const char* name;
    bool prepared;
    bool fieldsFollowParams;
    bool rebuilt;
  };
  for (const Case& c : {Case{"not prepared", false, false, true}, Case{"prepared", true, false, false},
                        Case{"prepared, columns follow the values", true, true, true}}) {
    SCOPED_TRACE(c.name);
    if (c.prepared) dataSet.Prepare();
    dataSet.Open();
    ASSERT_TRUE(dataSet.FieldDefs().Updated());
    // Set between Open and Close, so it can affect nothing but the decision made while closing.
    static_cast<TSqliteRecordSet&>(*dataSet.GetIRecordSet()).FieldsFollowParams = c.fieldsFollowParams;
    dataSet.Close();
    EXPECT_EQ(!dataSet.FieldDefs().Updated(), c.rebuilt);
    // The switch sits on the record set, not on the case, so it is turned off before the next
    // round.
    static_cast<TSqliteRecordSet&>(*dataSet.GetIRecordSet()).FieldsFollowParams = false;
    dataSet.UnPrepare();
  }
}

// A dataset of a server learns of each cursor an open made.
TEST_F(DADataSet, EveryOpenEndsInTheAfterOpenCursorHook) {
  class TReportingDataSet : public TSqliteDADataSet {
   public:
    using TSqliteDADataSet::TSqliteDADataSet;
    std::vector<bool> Opens;

   protected:
    void AfterOpenCursor(bool InfoQuery) override {
      // The hook must come while the cursor exists; called too early, it would find the state
      // csInactive.
      EXPECT_TRUE(GetIRecordSet()->GetCommand()->GetCursorState() != csInactive);
      Opens.push_back(InfoQuery);
    }
  };
  makeTable();
  TReportingDataSet reporting(nullptr);
  reporting.SetConnection(&connection);
  reporting.SQL().SetText(u"SELECT id FROM t WHERE id <= 2");
  reporting.Open();
  // Opening an open dataset must not reach the hook, which is why one entry is expected after two
  // calls.
  reporting.Open();
  EXPECT_EQ(reporting.Opens, std::vector<bool>{false}) << "an open dataset opens nothing";
  reporting.Close();
  reporting.Open();
  EXPECT_EQ(reporting.Opens, (std::vector<bool>{false, false}));
  reporting.Close();
  reporting.SQL().SetText(u"SELECT missing FROM t");
  // The unknown column makes the open fail before a cursor exists, so the count stays at 2 from
  // the two opens before.
  EXPECT_THROW(reporting.Open(), rtl::Exception);
  EXPECT_EQ(reporting.Opens.size(), 2u) << "a failed open made no cursor";
}

TEST_F(DADataSet, DebugShowsTheStatementsWithoutAMonitor) {
  makeTable();
  ShowDebugFormProc = &showOnDebugDisplay;
  shownOnDebugDisplay.clear();
  setSQL(u"SELECT id FROM t WHERE id < 3");
  // Debug is still off for this open, so it must add nothing to the display; the two expected
  // lines come from the calls after SetDebug.
  dataSet.Open();
  dataSet.Close();
  dataSet.SetDebug(true);
  dataSet.Prepare();
  dataSet.Open();
  ShowDebugFormProc = nullptr;
  EXPECT_EQ(shownOnDebugDisplay, (std::vector<std::string>{"Prepare: SELECT id FROM t WHERE id < 3",
                                                           "Execute: SELECT id FROM t WHERE id < 3"}));
}

// ---- busy state ----

int busyBegun = 0;
// Zeroed together with busyBegun before each case and compared with it afterwards.
int busyEnded = 0;

TEST_F(DADataSet, EveryBusyStateBegunIsEnded) {
  makeTable();
  BusyBeginHook = [] { ++busyBegun; };
  BusyEndHook = [] { ++busyEnded; };
  int fetches = 0;
  bool cancelThird = false;
  // The count moves only while cancelThird is set, because && skips the increment otherwise. In
  // the cancelling case the fetches count 1, 2, 3 and the third is refused.
  dataSet.BeforeFetch = [&](TCustomDADataSet*, bool& Cancel) { Cancel = cancelThird && ++fetches == 3; };
  struct Case {
    const char* name;
    String sql;
    std::function<void()> run;
  };
  auto openAndWalk = [&] {
    dataSet.Open();
    walk();
  };
  const std::vector<Case> cases = {
      {"open and walk in blocks", u"SELECT id FROM t WHERE id <= 30", openAndWalk},
      {"a cancelled fetch", u"SELECT id FROM t WHERE id <= 30",
       [&] {
         cancelThird = true;
         openAndWalk();
       }},
      {"prepare", u"SELECT id FROM t", [&] { dataSet.Prepare(); }},
      {"a failing open", u"SELECT id FROM t",
       [&] {
         provider()->FailStatements(0, 1, false);
         openAndWalk();
       }},
      {"a failing fetch", u"SELECT id FROM t",
       [&] {
         provider()->FailStatements(2, 1, false);
         openAndWalk();
       }},
      {"an insert", u"INSERT INTO t (name) VALUES ('x')", [&] { dataSet.ExecSQL(); }},
      {"a failing insert", u"INSERT INTO t (name) VALUES ('x')",
       [&] {
         provider()->FailStatements(0, 1, false);
         dataSet.ExecSQL();
       }},
  };
  // Thirty rows in blocks of 7 take five fetches, so there is a third one to cancel.
  dataSet.SetFetchRows(7);
  connection.Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dataSet.Close();
    dataSet.UnPrepare();
    setSQL(c.sql);
    // Reset after Close and UnPrepare, so that tidying up after the case before is not counted.
    busyBegun = busyEnded = fetches = 0;
    cancelThird = false;
    // The exception is swallowed here because the counts must balance on the failing paths as
    // well.
    try {
      c.run();
    } catch (const rtl::Exception&) {
      // The failing cases fail here; the counts below are what they show.
    }
    // Without this check a case that never became busy would pass with 0 equal to 0.
    EXPECT_GT(busyBegun, 0);
    EXPECT_EQ(busyBegun, busyEnded);
  }
  BusyBeginHook = BusyEndHook = nullptr;
}

// ---- fetch events ----

TEST_F(DADataSet, AfterFetchFollowsEachBlockOrOnlyTheLastWithFetchAll) {
  makeTable();
  setSQL(u"SELECT id FROM t WHERE id <= 30");
  dataSet.SetFetchRows(7);
  std::vector<int> rowsAtAfterFetch;
  dataSet.AfterFetch = [&](TCustomDADataSet* DataSet) {
    // Asks the record store how many rows have arrived so far, which grows block by block: 7, 14,
    // 21, 28, and 30 with the last two rows.
    rowsAtAfterFetch.push_back(static_cast<TMemData&>(*DataSet->Data()).RecordCount());
  };
  struct Case {
    bool fetchAll;
    std::vector<int> expected;
  };
  for (const Case& c : {Case{false, {7, 14, 21, 28, 30}}, Case{true, {30}}}) {
    SCOPED_TRACE(c.fetchAll);
    dataSet.Close();
    dataSet.SetFetchAll(c.fetchAll);
    // Cleared before Open, since the first block already arrives there.
    rowsAtAfterFetch.clear();
    dataSet.Open();
    walk();
    EXPECT_EQ(rowsAtAfterFetch, c.expected);
  }
}

TEST_F(DADataSet, ACancelledFetchEndsTheRowsAndGivesTheConnectionBack) {
  makeTable();
  // In this mode the connection is dropped once nothing needs it, which makes it visible whether
  // the cancelled fetch let go of it.
  connection.Options().SetDisconnectedMode(true);
  setSQL(u"SELECT id FROM t");
  dataSet.SetFetchRows(7);
  int fetches = 0;
  dataSet.BeforeFetch = [&](TCustomDADataSet* DataSet, bool& Cancel) {
    EXPECT_EQ(DataSet, &dataSet);
    // Two blocks of 7 get through, so the dataset ends at row 14 although the table holds far
    // more.
    Cancel = ++fetches == 3;
  };
  dataSet.Open();
  EXPECT_TRUE(connection.Connected());
  EXPECT_EQ(walk().substr(0, 6), "1\n2\n3\n");
  dataSet.Last();
  EXPECT_EQ(dataSet.Fields()[0]->AsInteger(), 14);
  EXPECT_EQ(dataSet.RecordCount(), 14);
  // A cancelled fetch counts as the end of the rows: the dataset reports itself as fetched and
  // Last asks for no further block.
  EXPECT_TRUE(dataSet.Fetched());
  EXPECT_EQ(fetches, 3);
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(handles(), 0);
  // The rows that had arrived stay readable.
  dataSet.First();
  EXPECT_EQ(dataSet.Fields()[0]->AsInteger(), 1);
}

// ---- status ----

struct Probe {
  // The dataset to question; the probe function receives this struct through SQLite's user data
  // pointer.
  TCustomDADataSet* dataSet;
  std::vector<std::string> seen;
};

// An SQL function that notes what the dataset reports while SQLite runs its statement.
void probe(sqlite3_context* Context, int, sqlite3_value**) {
  auto* state = static_cast<Probe*>(sqlite3_user_data(Context));
  // Evaluated in the middle of SQLite's step, so it catches the flags as they stand during the
  // work, for example "executing/-" for an insert.
  state->seen.push_back(std::string(state->dataSet->Executing() ? "executing" : "-") + "/" +
                        (state->dataSet->Fetching() ? "fetching" : "-"));
  sqlite3_result_int(Context, 1);
}

TEST_F(DADataSet, StatusWhileTheStatementRuns) {
  makeTable();
  connection.Connect();
  Probe state{&dataSet, {}};
  // SQLite registers functions per connection handle, hence the Connect before it. SQLite keeps
  // the bare pointer to state, which has to exist while the statements run.
  ASSERT_EQ(sqlite3_create_function(provider()->Handle(), "probe", 0, SQLITE_UTF8, &state, &probe, nullptr, nullptr),
            SQLITE_OK);
  struct Case {
    const char* name;
    String sql;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"a statement runs during the execution", u"INSERT INTO t (name) VALUES (probe())", {"executing/-"}},
      {"a query's rows come while fetching", u"SELECT probe() FROM t WHERE id <= 2", {"-/fetching", "-/fetching"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dataSet.Close();
    setSQL(c.sql);
    state.seen.clear();
    // ExecSQL serves both cases. The insert calls the probe once; the select calls it for each of
    // its two rows, which already count as fetching.
    dataSet.ExecSQL();
    EXPECT_EQ(state.seen, c.seen);
    EXPECT_FALSE(dataSet.Executing());
    EXPECT_FALSE(dataSet.Fetching());
  }
}

TEST_F(DADataSet, FetchedOnlyOnceTheCursorHasDeliveredEverything) {
  makeTable();
  // It gets no connection and no statement, so there is no record set to ask.
  TSqliteDADataSet alone(nullptr);
  EXPECT_FALSE(alone.Fetched()) << "no record set";
  setSQL(u"SELECT id FROM t WHERE id <= 30");
  dataSet.SetFetchRows(7);
  EXPECT_FALSE(dataSet.Fetched()) << "never opened";
  dataSet.Open();
  EXPECT_FALSE(dataSet.Fetched()) << "first block";
  walk();
  EXPECT_TRUE(dataSet.Fetched()) << "last row read";
  dataSet.Close();
  EXPECT_FALSE(dataSet.Fetched()) << "closed";
}

TEST_F(DADataSet, BreakExecStopsTheNextFetchAndTheConnectionComesBack) {
  makeTable();
  connection.Options().SetDisconnectedMode(true);
  setSQL(u"SELECT id FROM t");
  dataSet.SetFetchRows(7);
  dataSet.Open();
  // The call itself raises nothing. The first 7 rows are there, and the error comes from the walk
  // when it needs the next block.
  dataSet.BreakExec();
  try {
    walk();
    ADD_FAILURE() << "fetched on";
  } catch (const rtl::Exception& E) {
    EXPECT_EQ(u8(E.Message()), "Query opening was canceled during data fetching");
  }
  // The broken-off statement still holds the connection until the dataset closes; after that no
  // handle may remain.
  dataSet.Close();
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(handles(), 0);
  // The next open runs again.
  dataSet.Open();
  walk();
  // All 1000 rows arrive, so the break did not carry over into the new open.
  EXPECT_EQ(dataSet.RecordCount(), 1000);
}

// ---- non-blocking mode ----

std::vector<Integer> cursorsShown;

TEST_F(DADataSet, NonBlockingKeepsTheControlsStillUntilTheFirstRowsArrive) {
  makeTable();
  CursorHook = [](Integer Cursor) { cursorsShown.push_back(Cursor); };
  cursorsShown.clear();
  setSQL(u"SELECT id FROM t WHERE id <= 30");
  std::vector<bool> disabledAtFetch;
  dataSet.BeforeFetch = [&](TCustomDADataSet* DataSet, bool&) { disabledAtFetch.push_back(DataSet->ControlsDisabled()); };
  dataSet.SetNonBlocking(true);
  dataSet.Options().SetQueryRecCount(true);
  dataSet.SetFetchAll(true);
  connection.Connect();
  // Cleared after connecting, so that the first entry is the first statement of the open.
  provider()->Log.clear();
  dataSet.Open();
  EXPECT_FALSE(dataSet.ControlsDisabled());
  // The controls were disabled during both fetches inside Open, although they are enabled again
  // once it returns.
  EXPECT_EQ(disabledAtFetch, (std::vector<bool>{true, true}));
  EXPECT_EQ(cursorsShown, (std::vector<Integer>{-30}));
  // Rows still arriving in the background are counted by the server meanwhile.
  ASSERT_FALSE(provider()->Log.empty());
  EXPECT_EQ(provider()->Log.front(), "SELECT COUNT(*) FROM (SELECT id FROM t WHERE id <= 30)");
  // The reference is used again after the reopen further down, which relies on the record set
  // keeping the same command object.
  auto& command = static_cast<TSqliteCommand&>(*dataSet.GetIRecordSet()->GetCommand());
  EXPECT_TRUE(command.NonBlocking);
  dataSet.Close();

  // A failing open leaves the controls enabled too.
  provider()->FailStatements(0, 1, false);
  EXPECT_THROW(dataSet.Open(), rtl::Exception);
  EXPECT_FALSE(dataSet.ControlsDisabled());

  // Blocking again: the provider hears of it, and nothing is held still.
  dataSet.SetNonBlocking(false);
  disabledAtFetch.clear();
  dataSet.Open();
  EXPECT_EQ(disabledAtFetch, (std::vector<bool>{false, false}));
  EXPECT_FALSE(command.NonBlocking);
  CursorHook = nullptr;
}

// A non-blocking record set reports its last rows; a dataset with an index shows them
// afresh then, in order. SQLite fetches blocking, so the test reports them as such a record
// set would.
TEST_F(DADataSet, RowsFetchedToTheEndInTheBackgroundAreShownAgainUnderAnIndex) {
  makeTable();
  setSQL(u"SELECT id FROM t WHERE id <= 3");
  db::TDataSource source(nullptr);
  source.SetDataSet(&dataSet);
  int shown = 0;
  source.OnDataChange = [&](rtl::TObject*, db::TField* Field) {
    // A null field means the whole record is shown anew; a change to one field passes that field
    // and is not counted.
    if (Field == nullptr) ++shown;
  };
  struct Case {
    const char* name;
    bool nonBlocking;
    const char16_t* indexFieldNames;
    int shownAgain;
  };
  // The names are padded with blanks on purpose: " id DESC " still counts as an index, while a
  // string of blanks counts as none.
  for (const Case& c : {Case{"non-blocking with an index", true, u" id DESC ", 1},
                        Case{"non-blocking without an index", true, u"  ", 0},
                        Case{"blocking with an index", false, u"id DESC", 0}}) {
    SCOPED_TRACE(c.name);
    dataSet.SetNonBlocking(c.nonBlocking);
    dataSet.SetIndexFieldNames(c.indexFieldNames);
    dataSet.Open();
    // Opening notifies the data source too, so the count starts after it.
    shown = 0;
    dataSet.GetIRecordSet()->FAfterFetchAll(true);
    EXPECT_EQ(shown, c.shownAgain);
    dataSet.Close();
  }
}

// ---- cursors ----

class NoCursor : public TCRCursor {
 public:
  // Says it has rows to give, so the refusal cannot be blamed on an unusable cursor.
  bool CanFetch() const override { return true; }
};

TEST_F(DADataSet, AProviderWithoutServerCursorsRefusesOne) {
  makeTable();
  setSQL(u"SELECT id FROM t");
  dataSet.Open();
  EXPECT_EQ(dataSet.GetCursor(), nullptr);
  NoCursor cursor;
  try {
    dataSet.SetCursor(&cursor);
    ADD_FAILURE() << "accepted";
  } catch (const rtl::Exception& E) {
    EXPECT_EQ(u8(E.Message()), "Operation is not supported by the database");
  }
  // The refused cursor still costs the open rows: the dataset is closed when the exception
  // arrives.
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(dataSet.GetCursor(), nullptr);
}

// ---- procedure calls ----

// The procedure: a function that answers its arguments joined by commas.
void joinArguments(sqlite3_context* Context, int Count, sqlite3_value** Values) {
  std::string joined;
  for (int i = 0; i < Count; ++i)
    joined += (i ? "," : "") + std::string(reinterpret_cast<const char*>(sqlite3_value_text(Values[i])));
  // SQLITE_TRANSIENT makes SQLite copy the text at once, which is needed because the local string
  // is gone when the function returns.
  sqlite3_result_text(Context, joined.c_str(), -1, SQLITE_TRANSIENT);
}

TEST_F(DADataSet, AProcedureCallIsBuiltFromTheServersDescriptionOrTheParameters) {
  connection.Connect();
  sqlite3* handle = provider()->Handle();
  // The rows go in with position 2 before position 1, so the call below has id first only if the
  // description is read by position.
  ASSERT_EQ(sqlite3_exec(handle,
                         "CREATE TABLE proc_params (proc TEXT, position INTEGER, name TEXT, type TEXT);"
                         "INSERT INTO proc_params VALUES ('join_args', 2, 'note', 'TEXT'), ('join_args', 1, 'id', 'INTEGER')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_create_function(handle, "join_args", 2, SQLITE_UTF8, nullptr, &joinArguments, nullptr, nullptr),
            SQLITE_OK);

  dataSet.CreateProcCall(u"join_args");
  EXPECT_EQ(rtl::Trim(dataSet.SQL().Text()), u"SELECT join_args(:id, :note)");
  ASSERT_EQ(dataSet.ParamCount(), 2);
  // Types follow the description: INTEGER becomes ftLargeint and TEXT becomes ftWideString.
  EXPECT_EQ(dataSet.Params()[0]->DataType(), ftLargeint);
  EXPECT_EQ(dataSet.Params()[1]->DataType(), ftWideString);
  dataSet.ParamByName(u"id")->SetAsLargeInt(7);
  dataSet.ParamByName(u"note")->SetAsString(u"first");
  dataSet.ExecSQL();
  ASSERT_TRUE(dataSet.Active());
  EXPECT_EQ(u8(dataSet.Fields()[0]->AsString()), "7,first");

  TSqliteDADataSet own(nullptr);
  own.SetConnection(&connection);
  own.Params().CreateParam(ftInteger, u"id", ptInput)->SetAsInteger(8);
  own.Params().CreateParam(ftWideString, u"note", ptInput)->SetAsString(u"second");
  // With false the call is built from the parameters the dataset already has, in their order, and
  // their values survive for the open.
  own.CreateProcCall(u"join_args", false);
  EXPECT_EQ(rtl::Trim(own.SQL().Text()), u"SELECT join_args(:id, :note)");
  own.Open();
  EXPECT_EQ(u8(own.Fields()[0]->AsString()), "8,second");

  try {
    own.CreateProcCall(u"", true);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(u8(E.Message()), "StoredProcName must be defined");
  }
}

// ---- loading ----

TEST_F(DADataSet, AStoredOpenDataSetOpensOnLoadOnlyWhenTheConnectionKeepsDesignConnections) {
  makeTable();
  setSQL(u"SELECT id, name FROM t WHERE id <= 2");
  dataSet.SetName(u"Query1");
  // Stored open, as the designer writes it; Active comes before SQL.
  std::string description = rtl::TWriter().WriteRootComponent(&dataSet);
  // Finds the start of the line after the object header, the place where the first property
  // stands.
  const std::size_t firstProperty = description.find('\n', description.find("<object")) + 1;
  // Makes sure SQL follows the inserted Active line. Otherwise the test would not show that
  // opening waits until the statement has been read.
  ASSERT_NE(description.find("SQL", firstProperty), std::string::npos);
  description.insert(firstProperty, "  <ident name=\"Active\">True</ident>\n");
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    connection.Options().SetKeepDesignConnected(keep);
    // A new dataset for each setting, connected before reading, so that the stored Active value
    // has a connection to work with.
    TSqliteDADataSet loaded(nullptr);
    loaded.SetConnection(&connection);
    rtl::TReader(description).ReadRootComponent(&loaded);
    EXPECT_EQ(loaded.Active(), keep);
    if (keep) {
      loaded.Last();
      EXPECT_EQ(u8(loaded.Fields()[1]->AsString()), "name-2");
    }
    // Outside loading Active works as always.
    loaded.Close();
    loaded.Open();
    EXPECT_TRUE(loaded.Active());
  }
}

}  // namespace
}  // namespace velmora::dac::testing
