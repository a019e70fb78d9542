// The query dataset over the SQLite test provider: rows compared with what the sqlite3
// program reads, statements without rows, and the connection taken and given back around
// every open and execution, also when they fail early or are repeated after a lost link.
#include "dac/access/DBAccessDataSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessUpdater.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

using namespace velmora::db;
// The tests drive the fixture's dataset through opening, walking, editing and executing, and
// compare the result with what the same table gives when it is read outside the dataset. SQL text,
// parameters and options go in while the dataset is closed, then Open, Prepare or ExecSQL runs;
// loops that open rows close them again because the cases share one dataset. Connection use is
// checked by balance: with DisconnectedMode on, Connected() and handles() show whether an
// operation returned what it took. Failures are injected into the provider right before the step
// under test.
std::string u8(const String& s) { return rtl::StringToUTF8(s); }

TEST_F(DADataSet, OpenShowsWhatTheCommandLineProgramReads) {
  makeTable();
  const std::string expected = csv("SELECT id, name, born, price, note FROM t WHERE id > 13");
  ASSERT_FALSE(expected.empty());
  struct Case {
    const char* name;
    bool fetchAll;
    int fetchRows;
  };
  // The 987 rows make exactly 141 blocks of seven, so the second case has to find the end of the
  // rows after a full last block, not after a short one.
  for (const Case& c : {Case{"all rows at open", true, 25}, Case{"blocks of seven", false, 7}}) {
    SCOPED_TRACE(c.name);
    dataSet.SetFetchAll(c.fetchAll);
    dataSet.SetFetchRows(c.fetchRows);
    setSQL(kSelect);
    // The value is set after the SQL text because the parameter is looked up by its name in that
    // statement.
    dataSet.ParamByName(u"p")->SetAsInteger(13);
    dataSet.Open();
    EXPECT_EQ(walk(), expected);
    EXPECT_EQ(dataSet.RecordCount(), 987);
    // This is checked after the walk because in the block case the rows are complete once the
    // cursor has run to the end.
    EXPECT_TRUE(dataSet.Fetched());
    dataSet.Close();
  }
}

// The record set is made at the first open, after the order was chosen.
TEST_F(DADataSet, AnOrderChosenBeforeTheFirstOpenSortsTheRows) {
  makeTable();
  // The second key decides between equal notes: ids 5, 10 and so on up to 40 have no note, so
  // eight rows tie on the first key and must follow in ascending id.
  dataSet.SetIndexFieldNames(u"note DESC;id");
  setSQL(u"SELECT id, note FROM t WHERE id <= 40");
  dataSet.Open();
  EXPECT_EQ(walk(), csv("SELECT id, note FROM t WHERE id <= 40 ORDER BY note DESC, id"));
}

// Each case edits row 1 twice and cancels, with or without a refused Post in between, then moves
// away and back. The memo is checked when it was edited itself and when only its neighbour
// changed, since a cancel must restore the first and must not drop the second.
TEST_F(DADataSet, CancelKeepsTheFetchedMemo) {
  makeTable();
  enum class Change { Name, Note };
  struct Case {
    const char* name;
    bool cached;
    Change change;
    bool postFails;
  };
  const Case cases[] = {
      {"name changed", false, Change::Name, false},
      {"note changed", false, Change::Note, false},
      {"name changed, a rule refuses the post", false, Change::Name, true},
      {"note changed, a rule refuses the post", false, Change::Note, true},
      {"cached, name changed", true, Change::Name, false},
      {"cached, note changed", true, Change::Note, false},
      {"cached, note changed, a rule refuses the post", true, Change::Note, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dataSet.SetCachedUpdates(c.cached);
    // The constraints stay on the shared dataset, so a rule added by one case has to go before the
    // next case starts.
    dataSet.Constraints().Clear();
    if (c.postFails) {
      TCheckConstraint* rule = dataSet.Constraints().AddConstraint();
      // The rule refuses the value 'other' in either field, so it fits both kinds of change, while
      // the later value 'renamed' passes it.
      rule->CustomConstraint = u"name <> 'other' AND note <> 'other'";
      rule->ErrorMessage = u"refused";
    }
    setSQL(u"SELECT id, name, note FROM t WHERE id < 3");
    // Applied rows reach the file through the connection's own statement.
    dataSet.OnUpdateRecord = [this](TDataSet* DataSet, TUpdateKind, TUpdateAction& Action) {
      connection.ExecSQL(u"UPDATE t SET name = :name, note = :note WHERE id = :id",
                         {DataSet->FieldByName(u"name")->AsString(), DataSet->FieldByName(u"note")->AsString(),
                          DataSet->FieldByName(u"id")->AsInteger()});
      // uaApplied tells the dataset that the row has been written already, so it does not generate
      // an update of its own.
      Action = uaApplied;
    };
    dataSet.Open();
    // The field object reads whichever record is current, so this one reference serves for row 1,
    // row 2 and row 1 again.
    TField& note = *dataSet.FieldByName(u"note");
    // Twice, so the second edit starts from what the first cancel left.
    for (int round = 0; round < 2; ++round) {
      dataSet.Edit();
      if (c.change == Change::Name) dataSet.FieldByName(u"name")->SetAsString(u"other");
      else note.SetAsString(u"other");
      // The refused Post leaves the record in edit state, and the Cancel below has to clean up
      // after it just as it does after a plain edit.
      if (c.postFails) {
        EXPECT_THROW(dataSet.Post(), rtl::Exception);
      }
      dataSet.Cancel();
      EXPECT_EQ(u8(note.AsString()), "note-7");
      EXPECT_EQ(u8(dataSet.FieldByName(u"name")->AsString()), "name-1");
    }
    // Leaving the row and coming back reads the memo from the stored record instead of the edit
    // buffer. Row 2 holds note-14, which is 2 * 7.
    dataSet.Next();
    EXPECT_EQ(u8(note.AsString()), "note-14");
    dataSet.First();
    EXPECT_EQ(u8(note.AsString()), "note-7");
    if (c.cached) {
      // What the cancels kept is what a later update writes.
      dataSet.Edit();
      // Only the name changes here, but the handler above writes the note as well, so a memo lost
      // by the cancels would show up in the table.
      dataSet.FieldByName(u"name")->SetAsString(u"renamed");
      dataSet.Post();
      dataSet.ApplyUpdates();
      EXPECT_EQ(csv("SELECT name, note FROM t WHERE id = 1"), "renamed,note-7");
      // The cases share the table, and the next one expects to find name-1 in row 1 again.
      cli("UPDATE t SET name = \"name-1\" WHERE id = 1");
    }
    dataSet.Close();
  }
}

TEST_F(DADataSet, TheServersCountStandsForRowsNotYetFetched) {
  makeTable();
  dataSet.SetFetchRows(7);
  setSQL(kSelect);
  dataSet.ParamByName(u"p")->SetAsInteger(13);
  dataSet.Open();
  // Without the option the count is what has arrived.
  EXPECT_EQ(dataSet.RecordCount(), 7);
  dataSet.Close();

  // The option is switched while the dataset is closed, so the next Open is the first to use it.
  dataSet.Options().SetQueryRecCount(true);
  // Emptying the log makes front() the first statement of the coming Open, which must be the count
  // and not the query itself.
  provider()->Log.clear();
  dataSet.Open();
  EXPECT_FALSE(dataSet.Fetched());
  EXPECT_EQ(dataSet.RecordCount(), 987);
  // The query is wrapped whole as a subquery, so its condition still applies, and the named
  // parameter p reaches the provider as a question mark.
  EXPECT_EQ(provider()->Log.front(), "SELECT COUNT(*) FROM (SELECT id, name, born, price, note FROM t WHERE id > ?)");
  dataSet.Next();
  EXPECT_EQ(dataSet.RecordCount(), 987);
  // Last brings in all remaining rows; the count must stay 987 and not grow by the rows that
  // arrive.
  dataSet.Last();
  EXPECT_EQ(dataSet.RecordCount(), 987);
  dataSet.Close();

  // Fetching every row at open needs no count statement.
  dataSet.SetFetchAll(true);
  provider()->Log.clear();
  dataSet.Open();
  EXPECT_EQ(dataSet.RecordCount(), 987);
  // The single entry is the query itself, so no count statement went out although the option is
  // still on.
  EXPECT_EQ(provider()->Log.size(), 1u);
}

// Forty rows in blocks of seven take five full blocks and one of five rows. The walk counts the
// blocks in memory at each row, so one that was added instead of refilled would be noticed at
// once.
TEST_F(DADataSet, AForwardOnlyOpenHoldsOneBlock) {
  makeTable();
  dataSet.SetUniDirectional(true);
  dataSet.SetFetchRows(7);
  setSQL(u"SELECT id FROM t WHERE id <= 40");
  dataSet.Open();
  // The cast to a reference throws if the store is of another type, so the block list below is
  // never reached through a wrong pointer.
  auto& store = dynamic_cast<TMemData&>(*dataSet.Data());
  int ids = 0;
  for (; !dataSet.Eof(); dataSet.Next()) {
    // Comparing with the incremented counter proves that no id is skipped or repeated where one
    // block follows another.
    EXPECT_EQ(dataSet.Fields()[0]->AsInteger(), ++ids);
    int blocks = 0;
    for (TBlockHeader* block = store.BlockManager().FirstBlock; block != nullptr; block = block->Next) ++blocks;
    EXPECT_EQ(blocks, 1);
  }
  EXPECT_EQ(ids, 40);
}

// A grid shows several rows of a forward-only open at once: the rows it still shows keep
// their memo values after the block they came from was filled with the next rows.
TEST_F(DADataSet, AForwardOnlyWindowKeepsTheMemosOfTheRowsItShows) {
  makeTable();
  dataSet.SetUniDirectional(true);
  dataSet.SetFetchRows(7);
  setSQL(u"SELECT id, note FROM t WHERE id <= 30 ORDER BY id");
  db::TDataSource source(nullptr);
  source.SetDataSet(&dataSet);
  db::TDataLink window;
  window.SetDataSource(&source);
  // A window of five rows over blocks of seven will at times span two blocks, for example ids 6 to
  // 10, where the first two rows come from a block that has since been refilled.
  window.SetBufferCount(5);
  dataSet.Open();
  auto& store = dynamic_cast<TMemData&>(*dataSet.Data());
  std::string shown;
  std::string expected;
  int rows = 0;
  for (; !dataSet.Eof(); dataSet.Next(), ++rows) {
    // Every row of the window, read after the current one may have refilled the block.
    const int current = window.ActiveRecord();
    for (int row = 0; row < window.RecordCount(); ++row) {
      window.SetActiveRecord(row);
      const int id = dataSet.FieldByName(u"id")->AsInteger();
      shown += rtl::StringToUTF8(dataSet.FieldByName(u"note")->AsString()) + ";";
      // Rows whose id divides by five have no note and read as empty text; the others hold seven
      // times the id, so id 3 gives note-21.
      expected += (id % 5 == 0 ? "" : "note-" + std::to_string(id * 7)) + ";";
    }
    window.SetActiveRecord(current);
    EXPECT_EQ(dataSet.FieldByName(u"id")->AsInteger(), rows + 1);
    int blocks = 0;
    for (TBlockHeader* block = store.BlockManager().FirstBlock; block != nullptr; block = block->Next) ++blocks;
    EXPECT_EQ(blocks, 1);
  }
  EXPECT_EQ(rows, 30);
  EXPECT_EQ(shown, expected);
  dataSet.Close();
  // The link is detached while the source and the dataset both still exist.
  window.SetDataSource(nullptr);
}

TEST_F(DADataSet, FetchRowsOutsideItsRangeIsRefused) {
  // Zero and 65536 lie just outside the two ends of the range, and 65535 below is the last
  // accepted value. A refused value must leave the earlier setting of 25 in place.
  for (int value : {0, -1, 65536}) {
    SCOPED_TRACE(value);
    try {
      dataSet.SetFetchRows(value);
      ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& E) {
      EXPECT_EQ(rtl::StringToUTF8(E.Message()), "FetchRows must be 1..65535");
    }
    EXPECT_EQ(dataSet.FetchRows(), 25);
  }
  dataSet.SetFetchRows(65535);
  EXPECT_EQ(dataSet.FetchRows(), 65535);
}

TEST_F(DADataSet, ExecSQLOfAnInsertCountsReportsTheIdAndGivesTheConnectionBack) {
  makeTable();
  connection.Options().SetDisconnectedMode(true);
  // Collecting the results in a list checks two things at once: the event came exactly once, and
  // it reported success.
  std::vector<bool> afterExecute;
  dataSet.AfterExecute = [&](rtl::TObject*, bool Result) { afterExecute.push_back(Result); };
  setSQL(u"INSERT INTO t (name, born, price, note) VALUES (:name, '2024-02-29', 1.5, NULL)");
  dataSet.ParamByName(u"name")->SetAsString(u"added");
  dataSet.ExecSQL();
  EXPECT_EQ(dataSet.RowsAffected(), 1);
  EXPECT_EQ(std::to_string(dataSet.LastInsertId()), cli("SELECT id FROM t WHERE name = \"added\""));
  EXPECT_EQ(afterExecute, (std::vector<bool>{true}));
  EXPECT_FALSE(dataSet.Active());
  // An insert leaves no cursor open, so in DisconnectedMode the connect taken for the execution is
  // returned before ExecSQL ends.
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(handles(), 0);
}

TEST_F(DADataSet, ExecSQLOfASelectOpensTheRows) {
  makeTable();
  int afterExecute = 0;
  dataSet.AfterExecute = [&](rtl::TObject*, bool Result) {
    EXPECT_TRUE(Result);
    ++afterExecute;
  };
  setSQL(u"SELECT id, name FROM t WHERE id <= 3");
  dataSet.ExecSQL();
  EXPECT_TRUE(dataSet.Active());
  EXPECT_EQ(walk(), "1,name-1\n2,name-2\n3,name-3");
  EXPECT_EQ(afterExecute, 1);
  // A statement that returns rows reports -1 here, which keeps it apart from a statement that
  // changed zero rows.
  EXPECT_EQ(dataSet.RowsAffected(), -1);
  // Executing the known query again reopens it once more.
  dataSet.ExecSQL();
  EXPECT_EQ(afterExecute, 2);
  EXPECT_EQ(dataSet.RecordCount(), 3);
}

// A Disconnected dataset keeps its rows when its connection closes; any other closes.
TEST_F(DADataSet, ADisconnectedDataSetKeepsItsRowsWhenTheConnectionCloses) {
  makeTable();
  setSQL(u"SELECT id FROM t WHERE id <= 5");
  // All rows must be in memory before the link goes, because the walk after Disconnect cannot
  // fetch more.
  dataSet.SetFetchAll(true);
  for (const bool disconnected : {false, true}) {
    SCOPED_TRACE(disconnected);
    dataSet.SetDisconnected(disconnected);
    // The first pass ended with Disconnect, so in the second pass this Open has to connect again
    // by itself.
    dataSet.Open();
    connection.Disconnect();
    EXPECT_EQ(dataSet.Active(), disconnected);
    if (disconnected) {
      EXPECT_EQ(walk(), "1\n2\n3\n4\n5");
    }
    dataSet.Close();
  }
}

TEST_F(DADataSet, DisconnectedModeClosesTheHandleOnceTheRowsHaveArrived) {
  makeTable();
  connection.Options().SetDisconnectedMode(true);
  setSQL(u"SELECT id FROM t WHERE id <= 30");
  dataSet.SetFetchRows(7);
  dataSet.Open();
  // A cursor with rows still to come keeps its connection.
  EXPECT_TRUE(connection.Connected());
  // Thirty rows in blocks of seven end with a block of two. Reaching that end is what releases the
  // connection, while the dataset stays open on its rows.
  walk();
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(dataSet.RecordCount(), 30);
  dataSet.Close();

  dataSet.SetFetchAll(true);
  dataSet.Open();
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(handles(), 0);
  // The connection is closed by now, so moving to the last row works on the fetched rows alone.
  dataSet.Last();
  EXPECT_EQ(dataSet.Fields()[0]->AsInteger(), 30);
  EXPECT_EQ(dataSet.RecordCount(), 30);
  dataSet.Close();

  // Closing a cursor before its end gives its connection back.
  dataSet.SetFetchAll(false);
  dataSet.Open();
  EXPECT_TRUE(connection.Connected());
  dataSet.Close();
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(handles(), 0);
}

TEST_F(DADataSet, MissingOrClosedConnectionIsReported) {
  TSqliteDADataSet alone(nullptr);
  alone.SQL().SetText(u"SELECT 1");
  try {
    alone.Open();
    ADD_FAILURE() << "opened";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(rtl::StringToUTF8(E.Message()), "Connection is not defined");
  }
  // Without implicit connects neither Open nor ExecSQL may connect on its own, so both must stop
  // with the same message and leave the connection closed.
  connection.Options().SetAllowImplicitConnect(false);
  setSQL(u"SELECT 1");
  for (const auto& run : std::vector<std::function<void()>>{[&] { dataSet.Open(); }, [&] { dataSet.ExecSQL(); }}) {
    try {
      run();
      ADD_FAILURE() << "ran";
    } catch (const rtl::Exception& E) {
      EXPECT_EQ(rtl::StringToUTF8(E.Message()), "Connection is not connected");
    }
  }
  EXPECT_FALSE(connection.Connected());
}

// Each case makes one operation fail at a different stage, then weighs the connects. The test
// holds one connect of its own: if the operation returned too many, the connection is closed too
// early; if it kept one, the connection is still open after the test lets go.
TEST_F(DADataSet, EveryFailureGivesItsConnectionBackOnce) {
  makeTable();
  connection.Options().SetDisconnectedMode(true);
  bool raiseBefore = false;
  dataSet.BeforeExecute = [&](rtl::TObject*) {
    if (raiseBefore) throw rtl::Exception(u"refused before");
  };
  struct Case {
    const char* name;
    String sql;
    std::function<void()> arrange;
    std::function<void()> run;
    const char* message;
  };
  const std::vector<Case> cases = {
      // Before any open the dataset does not know the statement returns rows: BeforeExecute runs.
      {"BeforeExecute raises on open", u"SELECT id FROM t", [&] { raiseBefore = true; }, [&] { dataSet.Open(); },
       "refused before"},
      {"open fails in the provider", u"SELECT id FROM t", [&] { provider()->FailStatements(0, 1, false); },
       [&] { dataSet.Open(); }, "Statement failed (injected)"},
      {"open of a bad statement", u"SELECT missing FROM t", [] {}, [&] { dataSet.Open(); }, "no such column: missing"},
      {"BeforeExecute raises on execute", u"DELETE FROM t WHERE id = 1", [&] { raiseBefore = true; },
       [&] { dataSet.ExecSQL(); }, "refused before"},
      {"execute fails in the provider", u"DELETE FROM t WHERE id = 1",
       [&] { provider()->FailStatements(0, 1, false); }, [&] { dataSet.ExecSQL(); }, "Statement failed (injected)"},
      {"prepare of a bad statement", u"SELECT missing FROM t", [] {}, [&] { dataSet.Prepare(); },
       "no such column: missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setSQL(c.sql);
    // The flag is cleared before arrange runs, so only the cases that set it again see
    // BeforeExecute raise.
    raiseBefore = false;
    // One connect held by the test: an operation that keeps or drops one too many shows.
    connection.InternalConnect();
    c.arrange();
    std::string message;
    try {
      c.run();
    } catch (const rtl::Exception& E) {
      message = rtl::StringToUTF8(E.Message());
    }
    // Only the start of the text is compared, since a message may carry more after it. If nothing
    // was thrown, the message is empty and the comparison fails.
    EXPECT_EQ(message.substr(0, std::string(c.message).size()), c.message);
    EXPECT_FALSE(dataSet.Active());
    EXPECT_FALSE(dataSet.Prepared());
    EXPECT_TRUE(connection.Connected());
    connection.InternalDisconnect();
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(handles(), 0);
  }
}

// Preparing takes a connect of its own. Closing the rows returns only what Open took, so the
// connection stays up until UnPrepare, even in DisconnectedMode.
TEST_F(DADataSet, APreparedDataSetHoldsItsConnectionUntilUnprepared) {
  makeTable();
  connection.Options().SetDisconnectedMode(true);
  setSQL(u"SELECT id FROM t WHERE id <= 2");
  dataSet.Prepare();
  EXPECT_TRUE(dataSet.Prepared());
  EXPECT_TRUE(connection.Connected());
  dataSet.Open();
  EXPECT_EQ(walk(), "1\n2");
  dataSet.Close();
  EXPECT_TRUE(connection.Connected());
  dataSet.UnPrepare();
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(handles(), 0);
}

// Closing a statement that is not kept prepared leaves nothing of it behind: its tables are
// read again at the next open, and the update statements prepared for its rows are
// unprepared.
TEST_F(DADataSet, ClosingReleasesWhatTheOpenStatementPrepared) {
  makeTable();
  setSQL(u"SELECT id, name FROM t WHERE id <= 3");
  dataSet.SetKeyFields(u"id");
  dataSet.Options().SetPrepareUpdateSQL(true);
  dataSet.Open();
  // The reference is kept over the Close calls below, so the table list is read from the same
  // record set before and after.
  TCRRecordSet& recordSet = *dataSet.GetIRecordSet();
  EXPECT_EQ(recordSet.TablesInfo().Count(), 1);
  dataSet.Edit();
  dataSet.FieldByName(u"name")->SetAsString(u"changed");
  dataSet.Post();
  auto* update = dynamic_cast<TCustomDADataSet*>(dataSet.GetUpdater()->UpdateQuery());
  // ASSERT ends the test here if the update query is of another type, before the pointer is used.
  ASSERT_NE(update, nullptr);
  EXPECT_TRUE(update->Prepared());
  dataSet.Close();
  EXPECT_FALSE(update->Prepared());
  EXPECT_EQ(recordSet.TablesInfo().Count(), 0);
  EXPECT_EQ(cli("SELECT name FROM t WHERE id = 1"), "changed");

  // A prepared statement keeps them until it is unprepared.
  dataSet.Prepare();
  dataSet.Open();
  const Integer tables = recordSet.TablesInfo().Count();
  EXPECT_EQ(tables, 1);
  dataSet.Close();
  EXPECT_EQ(recordSet.TablesInfo().Count(), tables);
  dataSet.UnPrepare();
  EXPECT_EQ(recordSet.TablesInfo().Count(), 0);
}

TEST_F(DADataSet, ClosingTheConnectionClosesTheRowsUnlessDisconnectedModeKeepsThem) {
  makeTable();
  setSQL(u"SELECT id FROM t WHERE id <= 3");
  dataSet.SetFetchAll(true);
  dataSet.Open();
  connection.Disconnect();
  EXPECT_FALSE(dataSet.Active());

  connection.Options().SetDisconnectedMode(true);
  dataSet.Open();
  // In DisconnectedMode the fetched rows have already let the connection go, so it is connected
  // first to make the following Disconnect a real one.
  connection.Connect();
  connection.Disconnect();
  EXPECT_TRUE(dataSet.Active());
  EXPECT_EQ(walk(), "1\n2\n3");
}

TEST_F(DADataSet, ClosingAfterALostLinkIsSilent) {
  makeTable();
  setSQL(u"SELECT id FROM t");
  dataSet.SetFetchRows(7);
  dataSet.Open();
  // The failure is injected after Open has its first seven rows, so it strikes while walk is
  // fetching more.
  provider()->FailStatements(0, 1, true);
  EXPECT_THROW(walk(), ESqliteError);
  EXPECT_NO_THROW(dataSet.Close());
  EXPECT_FALSE(dataSet.Active());
  // The dataset opens again on the re-established link, and nothing it took stays taken.
  dataSet.Open();
  EXPECT_EQ(dataSet.Fields()[0]->AsInteger(), 1);
  dataSet.Close();
  // With DisconnectedMode on, the connection closes when its last connect is returned. A connect
  // left over from the failed walk would keep it open after this pair of calls.
  connection.Options().SetDisconnectedMode(true);
  connection.InternalConnect();
  connection.InternalDisconnect();
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(handles(), 0);
}

TEST_F(DADataSet, APreparedDataSetKeepsTheLinkFromBeingReestablished) {
  makeTable();
  int reconnects = 0;
  connection.AfterConnect = [&](rtl::TObject*) { ++reconnects; };
  connection.Connect();
  // The connect just made fired the event as well, so the counter restarts here and later counts
  // only reconnects.
  reconnects = 0;
  TSqliteDASQL sql(nullptr);
  sql.SetConnection(&connection);
  sql.SQL().SetText(u"DELETE FROM t WHERE id = 1");
  setSQL(u"SELECT id FROM t");
  dataSet.Prepare();
  provider()->FailStatements(0, 1, true);
  EXPECT_THROW(sql.Execute(), ESqliteError);
  EXPECT_EQ(reconnects, 0);
  EXPECT_FALSE(connection.Connected());
  // The prepared statement belonged to the lost link, so the dataset must not go on reporting
  // itself as prepared.
  EXPECT_FALSE(dataSet.Prepared());
}

TEST_F(DADataSet, ALostLinkRepeatsTheOperationOnceAndKeepsTheCount) {
  makeTable();
  connection.Options().SetLocalFailover(true);
  connection.Options().SetDisconnectedMode(true);
  std::vector<TConnLostCause> lost;
  connection.OnConnectionLost = [&](rtl::TObject*, rtl::TComponent*, TConnLostCause Cause, TRetryMode& Mode) {
    // The handler notes the cause and asks for a reconnect followed by a repeat. A list with
    // exactly one entry proves that the operation was repeated once, and clOpen or clExecute tells
    // which kind it was.
    lost.push_back(Cause);
    Mode = rmReconnectExecute;
  };
  struct Case {
    const char* name;
    String sql;
    std::function<void()> run;
    TConnLostCause cause;
  };
  const std::vector<Case> cases = {
      {"open", u"SELECT count(*) FROM t", [&] { dataSet.Open(); }, clOpen},
      {"insert", u"INSERT INTO t (name) VALUES ('again')", [&] { dataSet.ExecSQL(); }, clExecute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lost.clear();
    setSQL(c.sql);
    // The test's own connect is taken before the link is lost. It must survive the reconnect, so
    // the connection stays open after Close and goes down only when the test returns it.
    connection.InternalConnect();
    provider()->FailStatements(0, 1, true);
    c.run();
    EXPECT_EQ(lost, (std::vector<TConnLostCause>{c.cause}));
    dataSet.Close();
    EXPECT_TRUE(connection.Connected());
    connection.InternalDisconnect();
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(handles(), 0);
  }
  // The insert was sent, failed and was sent again, yet it must leave exactly one row.
  EXPECT_EQ(cli("SELECT count(*) FROM t WHERE name = \"again\""), "1");
}

}  // namespace
}  // namespace velmora::dac::testing
