// The updater over the SQLite test provider: edits reach the table the sqlite3 program
// reads, with the statements the provider's log shows; row-count checks, lock transactions,
// record refresh, cached updates applied in one transaction or in batches, and what the
// monitor sees of the statements.
#include "dac/access/DBAccessUpdater.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DASQLMonitor.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/access/DBAccessUpdateSQL.h"
#include "dac/access/DBAccessUtils.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"
#include "tests/dac/access/sqlite/SqliteMonitor.h"

namespace velmora::dac::testing {
namespace {

using namespace velmora::db;

std::string u8(const String& Text) { return rtl::StringToUTF8(Text); }

// A handler that keeps the parameter names of each batch statement sent.
auto collectBatchNames(std::vector<std::vector<std::string>>& Batches) {
  // The handler keeps a reference to Batches, so the vector must outlive every update that can
  // still call it. The ASSERT inside leaves just the handler, not the test, so a statement outside
  // a batch is reported and its names are not recorded.
  return [&Batches](TDataSet*, TStatementTypes Types, TDAParams& Params) {
    ASSERT_TRUE(Types.Contains(stBatchUpdate));
    std::vector<std::string> names;
    for (int i = 0; i < Params.Count(); ++i) names.push_back(u8(Params[i]->Name()));
    Batches.push_back(names);
  };
}

// Adds the small table p to the dataset fixture, together with two ways of checking an edit: the
// rows as the sqlite3 program reads them, and the statements as the provider logged them.
class Updater : public DADataSet {
 protected:
  // Three rows with a key: 1 ann 1.5, 2 bob 2.5, 3 cid 3.5.
  void makeSmallTable() {
    cli("CREATE TABLE p (id INTEGER PRIMARY KEY, name VARCHAR(20), price REAL);"
        "INSERT INTO p VALUES (1, \"ann\", 1.5), (2, \"bob\", 2.5), (3, \"cid\", 3.5)");
  }
  void openSmall() {
    setSQL(u"SELECT id, name, price FROM p");
    // With the key named, generated statements find their row by id alone, which keeps the
    // expected WHERE clauses short.
    dataSet.SetKeyFields(u"id");
    dataSet.Open();
    // Emptied after the open, so the log holds just what a test does from here on.
    provider()->Log.clear();
  }
  std::string table() { return cli("SELECT id, name, price FROM p ORDER BY id"); }
  std::vector<std::string>& log() { return provider()->Log; }
  // The statements of the log that are not the provider's own transaction steps, nor the
  // index reads by which a dataset opened over a table without key fields finds its keys.
  std::vector<std::string> statements() {
    // A search from position 0 backwards can match at the very start alone, so this is a prefix
    // test: a statement that merely contains one of these words further in is kept.
    std::vector<std::string> out;
    for (const std::string& s : log())
      if (s.rfind("BEGIN", 0) != 0 && s.rfind("COMMIT", 0) != 0 && s.rfind("ROLLBACK", 0) != 0 &&
          s.rfind("SAVEPOINT", 0) != 0 && s.rfind("RELEASE", 0) != 0 && s.rfind("-- PRAGMA", 0) != 0 &&
          s.rfind("SELECT * FROM (SELECT '' AS TABLE_CATALOG", 0) != 0)
        out.push_back(s);
    return out;
  }
  TDADataSetUpdater& updater() { return *dataSet.GetUpdater(); }
};

TEST_F(Updater, InsertEditAndDeleteReachTheTable) {
  makeSmallTable();
  openSmall();

  dataSet.Append();
  dataSet.FieldByName(u"id")->SetAsInteger(4);
  dataSet.FieldByName(u"name")->SetAsString(u"dan");
  dataSet.FieldByName(u"price")->SetAsFloat(4.5);
  dataSet.Post();
  // All three fields were assigned, so all three are listed, in the order of the SELECT.
  EXPECT_EQ(statements(), std::vector<std::string>{"INSERT INTO p\r\n  (id, name, price)\r\nVALUES\r\n  (?, ?, ?)"});

  log().clear();
  ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
  dataSet.Edit();
  dataSet.FieldByName(u"name")->SetAsString(u"bea");
  dataSet.Post();
  // The SET clause names just the field that changed, and the WHERE clause the key.
  EXPECT_EQ(statements(), std::vector<std::string>{"UPDATE p\r\nSET\r\n  name = ?\r\nWHERE\r\n  id = ?"});

  log().clear();
  ASSERT_TRUE(dataSet.Locate(u"id", 1, {}));
  dataSet.Delete();
  EXPECT_EQ(statements(), std::vector<std::string>{"DELETE FROM p\r\nWHERE\r\n  id = ?"});

  EXPECT_EQ(table(), "2|bea|2.5\n3|cid|3.5\n4|dan|4.5");
  // Three rows, one added and one deleted: the dataset's own count follows the edits without being
  // opened again.
  EXPECT_EQ(dataSet.RecordCount(), 3);
}

TEST_F(Updater, RowCountsOfStrictStatements) {
  makeSmallTable();
  dataSet.Options().SetStrictUpdate(true);
  openSmall();

  // The row went away meanwhile: the update touches nothing.
  cli("DELETE FROM p WHERE id = 2");
  ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
  dataSet.Edit();
  dataSet.FieldByName(u"name")->SetAsString(u"bea");
  try {
    dataSet.Post();
    FAIL() << "a strict update of a vanished row posts";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u8(e.Message()), "Update failed. Found 0 records");
  }
  // A failed post must not lose what the user typed: the record stays in edit state until it is
  // posted again or cancelled.
  EXPECT_EQ(dataSet.State(), dsEdit);
  dataSet.Cancel();

  // A refresh statement of the application's that finds two rows.
  dataSet.SQLRefresh().SetText(u"SELECT id, name, price FROM p WHERE id >= :id");
  ASSERT_TRUE(dataSet.Locate(u"id", 1, {}));
  try {
    dataSet.RefreshRecord();
    FAIL() << "a strict refresh of two rows passes";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u8(e.Message()), "Refresh failed. Found 2 records");
  }
}

TEST_F(Updater, WithoutStrictUpdateAnUpdateOfNoRowKeepsTheEdit) {
  makeSmallTable();
  dataSet.Options().SetStrictUpdate(false);
  openSmall();
  cli("DELETE FROM p WHERE id = 2");
  ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
  dataSet.Edit();
  dataSet.FieldByName(u"name")->SetAsString(u"bea");
  dataSet.Post();
  // The zero count is the one sign that nothing was written. The dataset shows "bea" while the
  // table has no row 2 at all.
  EXPECT_EQ(dataSet.RowsAffected(), 0);
  EXPECT_EQ(u8(dataSet.FieldByName(u"name")->AsString()), "bea");
  EXPECT_EQ(table(), "1|ann|1.5\n3|cid|3.5");
}

TEST_F(Updater, AStrictKeylessUpdateOfTwoIdenticalRowsIsUndone) {
  // No key and two equal rows: the WHERE clause can use just the values of name and price, so an
  // update of the first "ann" also hits the second.
  cli("CREATE TABLE k (name VARCHAR(20), price REAL);"
      "INSERT INTO k VALUES (\"ann\", 1.5), (\"ann\", 1.5), (\"bob\", 2.5)");
  dataSet.Options().SetStrictUpdate(true);
  setSQL(u"SELECT name, price FROM k");
  dataSet.Open();
  // The two passes differ in what may be undone. In its own transaction the update can be rolled
  // back whole; inside the application's, the wrong update must go while the earlier work stays.
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in the application's transaction" : "in a transaction of its own");
    if (inTransaction) {
      connection.StartTransaction();
      // This row is the application's earlier work. If undoing the update rolled back the whole
      // transaction, "cid" would be missing after the commit.
      connection.ExecSQL(u"INSERT INTO k VALUES ('cid', 3.5)");
    }
    // The first record is one of the two equal rows, so the update finds 2 and has already changed
    // both when the count is checked.
    dataSet.First();
    dataSet.Edit();
    dataSet.FieldByName(u"price")->SetAsFloat(9.5);
    try {
      dataSet.Post();
      FAIL() << "a strict update of two rows passes";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(u8(e.Message()), "Update failed. Found 2 records");
    }
    dataSet.Cancel();
    if (inTransaction) {
      EXPECT_TRUE(connection.InTransaction()) << "the application's transaction stays";
      connection.Commit();
      EXPECT_EQ(cli("SELECT name, price FROM k"), "ann|1.5\nann|1.5\nbob|2.5\ncid|3.5")
          << "its own work is kept";
    } else {
      EXPECT_FALSE(connection.InTransaction());
      EXPECT_EQ(cli("SELECT name, price FROM k"), "ann|1.5\nann|1.5\nbob|2.5");
    }
  }
  // A row the WHERE finds once is written.
  ASSERT_TRUE(dataSet.Locate(u"name", u"bob", {}));
  dataSet.Edit();
  dataSet.FieldByName(u"price")->SetAsFloat(9.5);
  dataSet.Post();
  EXPECT_EQ(cli("SELECT price FROM k WHERE name = \"bob\""), "9.5");
}

TEST_F(Updater, AnOptimisticLockSeesAValueChangedMeanwhile) {
  makeSmallTable();
  dataSet.SetLockMode(lmOptimistic);
  // The Old_ prefix asks for the value the record had before the edit, so the lock finds the row
  // even if the edit changes its key.
  dataSet.SQLLock().SetText(u"SELECT id, name, price FROM p WHERE id = :Old_id");
  openSmall();
  ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
  dataSet.Edit();
  dataSet.FieldByName(u"price")->SetAsFloat(7.5);
  // The other user changes name while this edit changes price. The generated update would touch
  // price alone and succeed, so it takes the comparison of the locked row with the old values to
  // notice the conflict.
  cli("UPDATE p SET name = \"bea\" WHERE id = 2");
  try {
    dataSet.Post();
    FAIL() << "the update overwrote another user's change";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u8(e.Message()), "Record was changed by another user");
  }
  // The price is still 2.5, so the post stopped before its update was kept, and the other user's
  // "bea" stands.
  EXPECT_EQ(table(), "1|ann|1.5\n2|bea|2.5\n3|cid|3.5");
  EXPECT_FALSE(connection.InTransaction()) << "the lock's transaction ended";

  // Unchanged, the same lock lets the update through.
  dataSet.Cancel();
  ASSERT_TRUE(dataSet.Locate(u"id", 3, {}));
  dataSet.Edit();
  dataSet.FieldByName(u"price")->SetAsFloat(7.5);
  dataSet.Post();
  EXPECT_EQ(table(), "1|ann|1.5\n2|bea|2.5\n3|cid|7.5");
  EXPECT_FALSE(connection.InTransaction());
}

TEST_F(Updater, APessimisticLockHoldsATransactionFromEditToPostOrCancel) {
  makeSmallTable();
  // The dataset's name becomes part of the savepoint's name, LOCK_Prices, which the expected logs
  // contain.
  dataSet.SetName(u"Prices");
  dataSet.SetLockMode(lmPessimistic);
  openSmall();
  struct Case {
    const char* name;
    bool inTransaction;
    bool post;
    std::vector<std::string> log;
  };
  const std::string update = "UPDATE p\r\nSET\r\n  price = ?\r\nWHERE\r\n  id = ?";
  // Outside a transaction the lock begins its own and ends it by commit or rollback. Inside the
  // application's it sets a savepoint instead; a cancel returns to that, and a post leaves the
  // ending to the application.
  const Case cases[] = {
      {"posted", false, true, {"BEGIN", update, "COMMIT"}},
      {"cancelled", false, false, {"BEGIN", "ROLLBACK"}},
      {"posted in a transaction", true, true, {"SAVEPOINT LOCK_Prices", update}},
      {"cancelled in a transaction", true, false, {"SAVEPOINT LOCK_Prices", "ROLLBACK TO SAVEPOINT LOCK_Prices"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.inTransaction) connection.StartTransaction();
    // Cleared after the application's start, so its BEGIN does not show up among the steps of the
    // lock.
    log().clear();
    dataSet.First();
    dataSet.Edit();
    // From the edit on, the updater is bound to one transaction, so that the later update runs in
    // the same one that holds the lock.
    EXPECT_EQ(updater().FixedTransaction(), dataSet.UsedUpdateTransaction());
    // The cases build on each other: the first post makes 1.5 into 2.5 and the third makes it 3.5,
    // while the two cancelled ones add nothing. That is the 3.5 checked at the end.
    dataSet.FieldByName(u"price")->SetAsFloat(dataSet.FieldByName(u"price")->AsFloat() + 1);
    if (c.post) dataSet.Post();
    else dataSet.Cancel();
    EXPECT_EQ(log(), c.log);
    EXPECT_EQ(connection.InTransaction(), c.inTransaction) << "only the lock's own transaction ends";
    if (c.inTransaction) connection.Commit();
  }
  EXPECT_EQ(cli("SELECT price FROM p WHERE id = 1"), "3.5");
}

TEST_F(Updater, RefreshOptionsReadTheRowBeforeEditAndAfterInsert) {
  makeSmallTable();
  // The trigger changes the name on the server after the insert, so the dataset can learn "DAN"
  // just by reading the row again.
  cli("CREATE TRIGGER stamp AFTER INSERT ON p BEGIN UPDATE p SET name = upper(new.name) WHERE id = new.id; END");
  dataSet.SetRefreshOptions(TRefreshOptions{roBeforeEdit, roAfterInsert});
  openSmall();
  ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
  // Changed between the open and the edit: without the refresh the edit would start from the stale
  // "bob".
  cli("UPDATE p SET name = \"bea\" WHERE id = 2");
  dataSet.Edit();
  EXPECT_EQ(u8(dataSet.FieldByName(u"name")->AsString()), "bea") << "read again before the edit";
  dataSet.Cancel();

  dataSet.Append();
  dataSet.FieldByName(u"id")->SetAsInteger(4);
  dataSet.FieldByName(u"name")->SetAsString(u"dan");
  dataSet.Post();
  EXPECT_EQ(u8(dataSet.FieldByName(u"name")->AsString()), "DAN") << "read again after the insert";
}

TEST_F(Updater, QuickRefreshDropsVanishedRowsAndRereadsTheCurrentOne) {
  makeSmallTable();
  openSmall();
  ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
  // One change of each kind: a row that vanished and a row, the current one, with a new value.
  cli("DELETE FROM p WHERE id = 3; UPDATE p SET price = 8.5 WHERE id = 2");
  int refreshes = 0;
  dataSet.AfterRefresh = [&](TDataSet*) { ++refreshes; };
  updater().RefreshQuick(true);
  EXPECT_EQ(refreshes, 1);
  // The first statement fetches keys alone, and a record whose key is not among them is dropped.
  // The second reads the full current row, so the cost does not grow with the width of the other
  // rows.
  EXPECT_EQ(statements(), (std::vector<std::string>{"SELECT id FROM p ORDER BY id",
                                                    "SELECT id, name, price FROM p\r\nWHERE id = ?"}));
  EXPECT_EQ(dataSet.RowsAffected(), 2) << "one record dropped, one changed";
  EXPECT_EQ(dataSet.FieldByName(u"id")->AsInteger(), 2) << "the cursor stays on its key";
  EXPECT_EQ(dataSet.FieldByName(u"price")->AsFloat(), 8.5);
  EXPECT_EQ(walk(), "1,ann,1.5\n2,bob,8.5");

  // Without key fields there is nothing to find rows by.
  dataSet.Close();
  // The query leaves out id as well, so no key can be found in its fields either.
  dataSet.SetKeyFields(String());
  setSQL(u"SELECT name FROM p");
  dataSet.Open();
  try {
    // The refresh works by matching keys, so without any it has to raise an error instead of
    // treating every record as vanished.
    updater().RefreshQuick(false);
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(u8(e.Message()), "Unique key fields required");
  }
}

TEST_F(Updater, AProvidersDeltaRecordRunsTheDatasetsOwnStatement) {
  makeSmallTable();
  dataSet.SetCachedUpdates(true);
  openSmall();
  // The dataset stands for the delta: its cached edit keeps old and new values.
  ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
  dataSet.Edit();
  // The key itself is changed, from 2 to 20, so the statement must find the row by the old value
  // and write the new one. If the two were mixed up, row 2 would not be found or would keep its
  // id.
  dataSet.FieldByName(u"id")->SetAsInteger(20);
  dataSet.FieldByName(u"name")->SetAsString(u"bea");
  dataSet.Post();
  // These flags mark id as the key for the resolver; the updater reports it through FOldKeyFields
  // below.
  dataSet.FieldByName(u"id")->SetProviderFlags(TProviderFlags{pfInKey, pfInWhere});

  // Without a handler the updater answers. Nothing is generated for it: the resolver writes
  // its own statement, and learns the keys.
  EXPECT_FALSE(dataSet.PSUpdateRecord(ukModify, &dataSet));
  // The post above was merely cached and the call ran no statement, so the log is still empty.
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(u8(dataSet.FOldKeyFields), "id");

  dataSet.SQLUpdate().SetText(u"UPDATE p SET id = :id, name = :name WHERE id = :OLD_id");
  // True tells the caller that the record has been written, so the resolver must not write it
  // again. With OLD_id 2 and id 20 the row moves to key 20.
  EXPECT_TRUE(dataSet.PSUpdateRecord(ukModify, &dataSet));
  EXPECT_EQ(table(), "1|ann|1.5\n3|cid|3.5\n20|bea|2.5");
}

TEST_F(Updater, LockSavepointNamesAreCutToThirtyCharacters) {
  struct Case {
    const char16_t* name;
    const char* lock;
    const char* cached;
  };
  // "LOCK_" takes 5 characters and "LOCK_CU_" takes 8. A name of 23 letters gives 28 and fits, but
  // gives 31 with the longer prefix and loses its last letter. A name of 26 gives 31 and 34, and
  // is cut to 25 and 22 letters.
  for (const Case& c : {Case{u"abcdefghijklmnopqrstuvw", "LOCK_abcdefghijklmnopqrstuvw", "LOCK_CU_abcdefghijklmnopqrstuv"},
                        Case{u"abcdefghijklmnopqrstuvwxyz", "LOCK_abcdefghijklmnopqrstuvwxy",
                             "LOCK_CU_abcdefghijklmnopqrstuv"}}) {
    dataSet.SetName(c.name);
    EXPECT_EQ(u8(updater().GetLockSavepointName()), c.lock);
    EXPECT_EQ(u8(updater().GetLockCachedUpdatesSavepointName()), c.cached);
  }
}

TEST_F(Updater, EqualValuesAllowForRoundingOnly) {
  struct Case {
    const char* name;
    rtl::Variant a;
    rtl::Variant b;
    bool equal;
  };
  // Date values count in days, so one millisecond is a day divided by 86,400,000.
  const double ms = 1.0 / 86400000.0;
  // Whole seconds are used because the moment is also turned into text and back, and a fraction of
  // a second could be lost on the way.
  const rtl::TDateTime moment = rtl::EncodeDate(2026, 12, 14) + rtl::EncodeTime(10, 30, 15, 0);
  // Numbers of about 1.23 are equal when they differ by 1e-14 and different when they differ by
  // 1e-9. Near zero the allowance is absolute: 1e-13 and 2e-13 pass as equal though one is twice
  // the other. For dates the border lies between half a millisecond and two.
  const Case cases[] = {
      {"15th significant digit", 1.23456789012345, 1.23456789012346, true},
      {"10th significant digit", 1.234567890, 1.234567891, false},
      {"near zero", 1e-13, 2e-13, true},
      {"dates 2 ms apart", rtl::Variant::FromDate(45000.5), rtl::Variant::FromDate(45000.5 + 2 * ms), false},
      {"dates half a ms apart", rtl::Variant::FromDate(45000.5), rtl::Variant::FromDate(45000.5 + 0.5 * ms),
       true},
      {"texts", rtl::Variant(String(u"a")), rtl::Variant(String(u"a ")), false},
      // A date against a text compares as dates, and a text that is no date differs.
      {"date and its text", rtl::Variant::FromDate(moment), rtl::Variant(rtl::DateTimeToStr(moment)), true},
      {"date and another date's text", rtl::Variant::FromDate(moment + 1),
       rtl::Variant(rtl::DateTimeToStr(moment)), false},
      {"time stamp and its text", db::VarSQLTimeStampCreate(db::DateTimeToSQLTimeStamp(moment)),
       rtl::Variant(rtl::DateTimeToStr(moment)), true},
      {"date and no date", rtl::Variant::FromDate(moment), rtl::Variant(String(u"not a date")), false},
      {"date and an empty text", rtl::Variant::FromDate(moment), rtl::Variant(String()), false},
      {"number and no number", rtl::Variant(5), rtl::Variant(String(u"five")), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(updater().IsEqualValues(c.a, c.b), c.equal) << c.name;
    // Compared the other way round too, because the answer must not depend on which side is the
    // date and which the text.
    EXPECT_EQ(updater().IsEqualValues(c.b, c.a), c.equal) << c.name;
  }
}

TEST_F(Updater, ApplyUpdatesRunsInOneTransactionAndKeepsAllOnFailure) {
  makeSmallTable();
  // Each request holds the transaction only while it runs, as on a server that keeps
  // several transactions.
  connection.SetMultipleTransactionsSupported(true);
  connection.Options().SetDisconnectedMode(true);
  dataSet.SetCachedUpdates(true);
  openSmall();
  // Each post puts its record into the cache, so five inserts are waiting when ApplyUpdates is
  // called.
  for (int id = 11; id <= 15; ++id) {
    dataSet.Append();
    dataSet.FieldByName(u"id")->SetAsInteger(id);
    dataSet.FieldByName(u"name")->SetAsString(u"n" + rtl::IntToStr(id));
    dataSet.Post();
  }
  EXPECT_TRUE(log().empty()) << "nothing written before ApplyUpdates";

  // The third insert fails.
  provider()->FailStatements(2, 1, false);
  EXPECT_THROW(dataSet.ApplyUpdates(), ESqliteError);
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(log().front(), "BEGIN");
  EXPECT_EQ(log().back(), "ROLLBACK");
  // The inserts that ran before the failure went with the rollback, so the table is back at its
  // three original rows.
  EXPECT_EQ(cli("SELECT count(*) FROM p"), "3");
  int pending = 0;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    if (dataSet.UpdateStatus() != usInserted) continue;
    ++pending;
    // The two inserts that had succeeded must lose their result along with their rows. If they
    // were still marked as applied, the next call would skip them and they would never reach the
    // table.
    EXPECT_EQ(dataSet.GetCurrentUpdateResult(), urNone) << dataSet.FieldByName(u"id")->AsInteger();
  }
  EXPECT_EQ(pending, 5);

  // With the cause gone, a second call writes all five in one transaction.
  log().clear();
  dataSet.ApplyUpdates();
  EXPECT_FALSE(connection.InTransaction());
  // The filter leaves out BEGIN and COMMIT, so five means one insert for each pending record and
  // none sent twice.
  EXPECT_EQ(statements().size(), 5u);
  EXPECT_EQ(log().front(), "BEGIN");
  EXPECT_EQ(log().back(), "COMMIT");
  EXPECT_EQ(cli("SELECT group_concat(id) FROM p"), "1,2,3,11,12,13,14,15");
}

TEST_F(Updater, CachedUpdatesGoInBatchesWithNumberedParameters) {
  makeSmallTable();
  dataSet.SetCachedUpdates(true);
  // Four inserts with a size of 3 make a batch of three and a rest of one.
  dataSet.Options().SetUpdateBatchSize(3);
  openSmall();
  std::vector<std::vector<std::string>> batches;
  dataSet.BeforeUpdateExecute = collectBatchNames(batches);
  for (int id = 11; id <= 14; ++id) {
    dataSet.Append();
    dataSet.FieldByName(u"id")->SetAsInteger(id);
    dataSet.Post();
  }
  dataSet.ApplyUpdates();
  // The names are built from the position in the batch and the field. Numbering starts again at 0
  // in each batch, and the single leftover insert still goes as a batch.
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{{"P_0_id", "P_1_id", "P_2_id"}, {"P_0_id"}}));
  EXPECT_EQ(cli("SELECT group_concat(id) FROM p"), "1,2,3,11,12,13,14");
}

TEST_F(Updater, TheDatasetsOwnStatementsGoInBatchesWithNumberedParameters) {
  makeSmallTable();
  dataSet.SetCachedUpdates(true);
  dataSet.Options().SetUpdateBatchSize(3);
  dataSet.SQLInsert().SetText(u"INSERT INTO p (id, name) VALUES (:id, upper(:name))");
  // The update names its parameters in the order name, price, OLD_id, and the batch has to keep
  // that order within its numbered names.
  dataSet.SQLUpdate().SetText(u"UPDATE p SET name = :name, price = :price WHERE id = :OLD_id");
  dataSet.SQLDelete().SetText(u"DELETE FROM p WHERE id = :OLD_id");
  openSmall();
  std::vector<std::vector<std::string>> batches;
  dataSet.BeforeUpdateExecute = collectBatchNames(batches);
  // The cached changes are, in order, an insert, an update, a delete and another insert. With a
  // size of 3 the first batch mixes all three kinds and the last insert makes the second.
  dataSet.Append();
  dataSet.FieldByName(u"id")->SetAsInteger(11);
  dataSet.FieldByName(u"name")->SetAsString(u"eve");
  dataSet.Post();
  ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
  dataSet.Edit();
  dataSet.FieldByName(u"name")->SetAsString(u"bea");
  dataSet.FieldByName(u"price")->SetAsFloat(8.5);
  dataSet.Post();
  ASSERT_TRUE(dataSet.Locate(u"id", 3, {}));
  dataSet.Delete();
  dataSet.Append();
  dataSet.FieldByName(u"id")->SetAsInteger(12);
  dataSet.FieldByName(u"name")->SetAsString(u"fay");
  dataSet.Post();
  dataSet.ApplyUpdates();
  // Each statement of a batch has parameters of its own, though two of them name the same fields.
  EXPECT_EQ(batches, (std::vector<std::vector<std::string>>{
                         {"P_0_id", "P_0_name", "P_1_name", "P_1_price", "P_1_OLD_id", "P_2_OLD_id"},
                         {"P_0_id", "P_0_name"}}));
  // The capitals come from upper() in the application's insert, which shows that no generated
  // statement was used. That insert does not mention price, so rows 11 and 12 have none.
  EXPECT_EQ(table(), "1|ann|1.5\n2|bea|8.5\n11|EVE|\n12|FAY|");
  EXPECT_FALSE(dataSet.UpdatesPending());

  // Outside a batch the same statement runs with its own names.
  dataSet.BeforeUpdateExecute = nullptr;
  dataSet.Close();
  dataSet.SetCachedUpdates(false);
  dataSet.Open();
  ASSERT_TRUE(dataSet.Locate(u"id", 11, {}));
  dataSet.Edit();
  dataSet.FieldByName(u"name")->SetAsString(u"gil");
  dataSet.Post();
  EXPECT_EQ(cli("SELECT name FROM p WHERE id = 11"), "gil");
}

TEST_F(Updater, AFieldAssignedNullIsInsertedAndCountsAsWrittenOnceTheStatementRan) {
  // Both defaults are there to make the difference visible: a column left out of the INSERT gets
  // "none" or 9.5, a column sent as NULL stays NULL.
  cli("CREATE TABLE d (id INTEGER PRIMARY KEY, name VARCHAR(20) DEFAULT \"none\", price REAL DEFAULT 9.5)");
  // The option has a field count as set once it is assigned, even when the value is NULL. The
  // price is never assigned and is left out.
  dataSet.Options().SetInsertAllSetFields(true);
  dataSet.SetRefreshOptions(TRefreshOptions{roAfterInsert});
  setSQL(u"SELECT id, name, price FROM d");
  dataSet.SetKeyFields(u"id");
  dataSet.Open();
  TCRRecordSet& recordSet = *dataSet.GetIRecordSet();
  TFieldDesc& name = *dataSet.GetFieldDesc(dataSet.FieldByName(u"name"));
  // The name's changed flag before and after each statement, with the statement's kind.
  std::vector<std::string> flags;
  // Reads the flag from the record's new values at the moment a statement is about to run or has
  // just run, so the order of the entries shows when it is cleared.
  auto flag = [&](const char* When, TStatementTypes Types) {
    flags.push_back(std::string(When) + " " + u8(StatementTypesCaption(Types)) + ": " +
                    (recordSet.GetChanged(name, dataSet.GetNewValueRecBuf()) ? "set" : "clear"));
  };
  dataSet.BeforeUpdateExecute = [&](TDataSet*, TStatementTypes Types, TDAParams&) { flag("before", Types); };
  dataSet.AfterUpdateExecute = [&](TDataSet*, TStatementTypes Types, TDAParams&) { flag("after", Types); };
  provider()->Log.clear();
  dataSet.Append();
  dataSet.FieldByName(u"id")->SetAsInteger(1);
  dataSet.FieldByName(u"name")->Clear();
  dataSet.Post();
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().front(), "INSERT INTO d\r\n  (id, name)\r\nVALUES\r\n  (?, ?)") << "the NULL was assigned";
  // The refresh writes every field of the record again, and the record agrees with the
  // server once more when it is done.
  EXPECT_EQ(flags, (std::vector<std::string>{"before Insert: set", "after Insert: clear", "before Refresh: clear",
                                             "after Refresh: clear"}));
  EXPECT_FALSE(recordSet.GetChanged(name, dataSet.GetNewValueRecBuf())) << "the posted record";
  // The name is NULL, not "none", and the price is the column's default, as the INSERT did not
  // list it.
  EXPECT_EQ(cli("SELECT id, name IS NULL, price FROM d"), "1|1|9.5");
}

TEST_F(Updater, ARetriedApplyUpdatesInsertsTheAssignedNullAgain) {
  cli("CREATE TABLE d (id INTEGER PRIMARY KEY, name VARCHAR(20) DEFAULT \"none\")");
  connection.SetMultipleTransactionsSupported(true);
  connection.Options().SetDisconnectedMode(true);
  dataSet.Options().SetInsertAllSetFields(true);
  dataSet.SetCachedUpdates(true);
  setSQL(u"SELECT id, name FROM d");
  dataSet.SetKeyFields(u"id");
  dataSet.Open();
  for (int id = 1; id <= 2; ++id) {
    dataSet.Append();
    dataSet.FieldByName(u"id")->SetAsInteger(id);
    // Assigning NULL leaves no visible value behind, so the changed flag is what remembers that
    // the column has to be in the INSERT.
    dataSet.FieldByName(u"name")->Clear();
    dataSet.Post();
  }
  // The second insert fails after the first ran inside the rolled-back transaction.
  provider()->FailStatements(1, 1, false);
  // By now the first insert has run, which clears the changed flag of its name, and the rollback
  // has taken its row away. The flag has to come back with the record, or the retry would omit the
  // column.
  EXPECT_THROW(dataSet.ApplyUpdates(), ESqliteError);
  EXPECT_EQ(cli("SELECT count(*) FROM d"), "0");
  log().clear();
  dataSet.ApplyUpdates();
  // Both rows hold NULL. If the flag of the first had been lost, its name would have become
  // "none".
  EXPECT_EQ(cli("SELECT id, name IS NULL FROM d ORDER BY id"), "1|1\n2|1") << "not the table's default";
}

TEST_F(Updater, ALockStatementIsNoUncommittedWorkOfItsTransaction) {
  makeSmallTable();
  // Each request holds the transaction only while it runs: a transaction whose last user
  // lets go is ended unless it holds uncommitted work.
  connection.SetMultipleTransactionsSupported(true);
  connection.Options().SetDisconnectedMode(true);
  dataSet.SetName(u"Prices");
  dataSet.SetLockMode(lmPessimistic);
  openSmall();
  TDATransaction& transaction = *dataSet.UsedUpdateTransaction();
  struct Case {
    const char* name;
    const char16_t* lock;
  };
  // The second lock sets id to itself: it is a write to the database but changes nothing worth
  // keeping, so it must be treated like the one that reads.
  for (const Case& c : {Case{"a lock that reads the row", u"SELECT id, name, price FROM p WHERE id = :Old_id"},
                        Case{"a lock that writes the row", u"UPDATE p SET id = id WHERE id = :Old_id"}}) {
    SCOPED_TRACE(c.name);
    dataSet.SQLLock().SetText(c.lock);
    dataSet.First();
    dataSet.Edit();
    ASSERT_EQ(updater().FixedTransaction(), &transaction);
    ASSERT_TRUE(transaction.Active()) << "the lock started its transaction";
    // The lock's own start is the one use left: letting it go finds nothing to keep.
    TDBAccessUtils::ReleaseTransaction(&transaction);
    EXPECT_FALSE(transaction.Active());
    // The edit is still open although its transaction has gone, and the cancel has to cope with
    // that and start no new one.
    dataSet.Cancel();
    EXPECT_FALSE(connection.InTransaction());
  }
  // An update left uncommitted is work: the same release keeps the transaction.
  dataSet.SetAutoCommit(false);
  dataSet.First();
  dataSet.Edit();
  dataSet.FieldByName(u"price")->SetAsFloat(4.5);
  dataSet.Post();
  ASSERT_TRUE(transaction.Active());
  // Ending the transaction here would lose the posted price, so the release lets go of its use and
  // leaves the ending to the explicit commit.
  TDBAccessUtils::ReleaseTransaction(&transaction);
  EXPECT_TRUE(transaction.Active());
  transaction.Commit();
  EXPECT_EQ(cli("SELECT price FROM p WHERE id = 1"), "4.5");
}

TEST_F(Updater, RefreshRecordReadsTheRowAgain) {
  makeSmallTable();
  openSmall();
  ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
  cli("UPDATE p SET name = \"bea\", price = 9.25 WHERE id = 2");
  dataSet.RefreshRecord();
  // The columns are given aliases by position, _0 to _2, and the row is found by the key alone.
  EXPECT_EQ(statements(), std::vector<std::string>{"SELECT id AS _0, name AS _1, price AS _2 FROM p\r\nWHERE\r\n  id = ?"});
  EXPECT_EQ(u8(dataSet.FieldByName(u"name")->AsString()), "bea");
  EXPECT_EQ(dataSet.FieldByName(u"price")->AsFloat(), 9.25);
  // Moving away and back makes the dataset read the record from its store again, so the new name
  // cannot come just from the current record's buffer.
  dataSet.First();
  dataSet.Next();
  EXPECT_EQ(u8(dataSet.FieldByName(u"name")->AsString()), "bea") << "the record store keeps the new values";

  // In insert state the call only cancels.
  log().clear();
  dataSet.Append();
  // A record that was never posted has no row to read, so no statement is sent and the appended
  // record is dropped, which leaves the count at 3.
  dataSet.RefreshRecord();
  EXPECT_EQ(dataSet.State(), dsBrowse);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(dataSet.RecordCount(), 3);
}

TEST_F(Updater, RefreshRecordOfARowGoneFromTheServer) {
  struct Case {
    const char* name;
    bool strict;
    bool remove;
    int count;
    const char* error;
  };
  // The same missing row is handled in three ways: the record stays, the record is removed, or an
  // error is raised. In the strict case the error wins over removal, and all 3 records stay.
  for (const Case& c : {Case{"kept", false, false, 3, nullptr}, Case{"removed", false, true, 2, nullptr},
                        Case{"strict", true, true, 3, "Refresh failed. Found 0 records"}}) {
    SCOPED_TRACE(c.name);
    // Each case deletes row 2, so the table is built afresh to give the next one its three rows.
    cli("DROP TABLE IF EXISTS p");
    makeSmallTable();
    dataSet.Close();
    dataSet.Options().SetStrictUpdate(c.strict);
    dataSet.Options().SetRemoveOnRefresh(c.remove);
    openSmall();
    ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
    cli("DELETE FROM p WHERE id = 2");
    if (c.error != nullptr) {
      try {
        dataSet.RefreshRecord();
        FAIL() << "no error";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(u8(e.Message()), c.error);
      }
    } else {
      dataSet.RefreshRecord();
      // Zero tells the caller that the row was not found, whether or not the record was then
      // removed.
      EXPECT_EQ(dataSet.RowsAffected(), 0);
    }
    EXPECT_EQ(dataSet.RecordCount(), c.count);
  }
}

TEST_F(Updater, AnUpdateSQLComponentsStatementsReplaceTheGeneratedOnes) {
  makeSmallTable();
  TCustomDAUpdateSQL updateSQL(nullptr);
  // The inner handler checks the text and throws again, so that the outer check still sees the
  // exception. Without a dataset the component has no connection or values to run the statement
  // with.
  EXPECT_THROW(
      {
        try {
          updateSQL.ExecSQL(ukModify);
        } catch (const rtl::Exception& e) {
          EXPECT_EQ(u8(e.Message()), "DataSet must be defined");
          throw;
        }
      },
      rtl::Exception);

  // The upper() marks the statement: "BEA" in the table can come from the component's text alone,
  // as a generated update would write "bea".
  updateSQL.ModifySQL().SetText(u"UPDATE p SET name = upper(:name) WHERE id = :OLD_id");
  dataSet.SetUpdateObject(&updateSQL);
  openSmall();
  ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
  dataSet.Edit();
  dataSet.FieldByName(u"name")->SetAsString(u"bea");
  dataSet.Post();
  EXPECT_EQ(statements(), std::vector<std::string>{"UPDATE p SET name = upper(?) WHERE id = ?"});
  EXPECT_EQ(cli("SELECT name FROM p WHERE id = 2"), "BEA");

  // Run directly, the statement takes the current record's values.
  updateSQL.ModifySQL().SetText(u"UPDATE p SET price = :price * 2 WHERE id = :id");
  dataSet.First();
  updateSQL.Apply(ukModify);
  EXPECT_EQ(cli("SELECT price FROM p WHERE id = 1"), "3.0");
}

// What the debug display of an active monitor shows: the caption and the statement.
std::vector<std::string> shownOnDebugDisplay;

// A free function, because the hook takes a plain function and has no test object to pass along;
// that is why it collects into a variable outside the fixture.
void showOnDebugDisplay(TDASQLMonitorClass, rtl::TObject*, const String& SQL, const String& Caption,
                        const TParams*) {
  shownOnDebugDisplay.push_back(u8(Caption) + ": " + u8(SQL));
}

// The updater's statements reach the monitor as the dataset's own, once each.
class UpdaterTrace : public Updater {
 protected:
  // The monitor is made active last, when its handler and the display hook are in place, so no
  // statement is reported to one and missed by the other.
  void SetUp() override {
    Updater::SetUp();
    shownOnDebugDisplay.clear();
    ShowDebugFormProc = &showOnDebugDisplay;
    monitor_.SetOptions({moDialog});
    monitor_.OnSQL = [this](rtl::TObject* Sender, const String& Text, TDATraceFlag Flag) {
      // A statement can raise several kinds of trace events; keeping the execute event alone gives
      // one entry for each run.
      if (Flag != tfQExecute) return;
      senders_.push_back(Sender);
      texts_.push_back(u8(Text));
    };
    monitor_.SetActive(true);
  }
  void TearDown() override {
    // The hook is shared by the whole program and outlives the fixture, so it is taken off before
    // other tests run.
    ShowDebugFormProc = nullptr;
    Updater::TearDown();
  }

  TSqliteSQLMonitor monitor_{nullptr};
  std::vector<std::string> texts_;
  std::vector<rtl::TObject*> senders_;
};

TEST_F(UpdaterTrace, EachUpdateStatementIsTracedWithItsKind) {
  makeSmallTable();
  dataSet.SetLockMode(lmPessimistic);
  // The lock runs at the edit and at the delete, so those cases expect two statements. The insert
  // and the refresh lock nothing and expect one.
  dataSet.SQLLock().SetText(u"SELECT id FROM p WHERE id = :Old_id");
  openSmall();
  // A parameter of the application's own lock statement has no direction of its own.
  const std::string lockKey = "\r\n:Old_id(LargeInt)=";
  const std::string key = "\r\n:Old_id(LargeInt,IN)=";
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> texts;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"insert",
       [&] {
         dataSet.Append();
         dataSet.FieldByName(u"id")->SetAsInteger(4);
         dataSet.Post();
       },
       {"INSERT INTO p\r\n  (id)\r\nVALUES\r\n  (?)\r\n:id(LargeInt,IN)=4"},
       {"Insert: INSERT INTO p\r\n  (id)\r\nVALUES\r\n  (?)"}},
      {"edit and post",
       [&] {
         ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
         dataSet.Edit();
         dataSet.FieldByName(u"name")->SetAsString(u"bea");
         dataSet.Post();
       },
       {"SELECT id FROM p WHERE id = :Old_id" + lockKey + "2",
        "UPDATE p\r\nSET\r\n  name = ?\r\nWHERE\r\n  id = ?\r\n:name(WideString[3],IN)='bea' " + key + "2"},
       {"Lock: SELECT id FROM p WHERE id = :Old_id", "Update: UPDATE p\r\nSET\r\n  name = ?\r\nWHERE\r\n  id = ?"}},
      {"refresh",
       [&] {
         ASSERT_TRUE(dataSet.Locate(u"id", 3, {}));
         dataSet.RefreshRecord();
       },
       {"SELECT id AS _0, name AS _1, price AS _2 FROM p\r\nWHERE\r\n  id = ?\r\n:id(LargeInt,IN)=3"},
       {"Refresh: SELECT id AS _0, name AS _1, price AS _2 FROM p\r\nWHERE\r\n  id = ?"}},
      {"delete",
       [&] {
         ASSERT_TRUE(dataSet.Locate(u"id", 1, {}));
         dataSet.Delete();
       },
       {"SELECT id FROM p WHERE id = :Old_id" + lockKey + "1", "DELETE FROM p\r\nWHERE\r\n  id = ?" + key + "1"},
       {"Lock: SELECT id FROM p WHERE id = :Old_id", "Delete: DELETE FROM p\r\nWHERE\r\n  id = ?"}},
  };
  // The cases share one table and depend on their order: 4 is inserted, 2 is changed, 3 is read
  // and 1 is deleted, which gives the rows checked at the end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    texts_.clear();
    senders_.clear();
    shownOnDebugDisplay.clear();
    c.run();
    EXPECT_EQ(texts_, c.texts);
    // One sender for each text, and each time the dataset: an application watching the monitor
    // must not see the updater's inner objects.
    EXPECT_EQ(senders_, std::vector<rtl::TObject*>(c.texts.size(), &dataSet));
    EXPECT_EQ(shownOnDebugDisplay, c.shown);
  }
  EXPECT_EQ(table(), "2|bea|2.5\n3|cid|3.5\n4||");
}

// A master of orders and a detail of their lines, linked on the server through a parameter.
class UpdaterMasterDetail : public Updater {
 protected:
  void SetUp() override {
    Updater::SetUp();
    cli("CREATE TABLE orders (id INTEGER PRIMARY KEY);"
        "INSERT INTO orders VALUES (1), (2);"
        "CREATE TABLE lines (id INTEGER PRIMARY KEY, order_id INTEGER, item VARCHAR(10));"
        "INSERT INTO lines VALUES (1, 1, \"a\"), (2, 1, \"b\"), (3, 2, \"c\");");
    master.SetConnection(&connection);
    master.SQL().SetText(u"SELECT id FROM orders ORDER BY id");
    source.SetDataSet(&master);
    setSQL(u"SELECT id, order_id, item FROM lines");
    dataSet.SetKeyFields(u"id");
    dataSet.SetMasterSource(&source);
    dataSet.SetMasterFields(u"id");
    dataSet.SetDetailFields(u"order_id");
  }

  TSqliteDADataSet master{nullptr};
  TDataSource source{nullptr};
};

TEST_F(UpdaterMasterDetail, ADetailRowMovedToAnotherMasterLeavesTheView) {
  // The master is opened first, so that the detail has a current order to take its parameter from.
  master.Open();
  dataSet.Open();
  ASSERT_EQ(dataSet.RecordCount(), 2);
  dataSet.First();
  dataSet.Edit();
  // The new value no longer equals the master's id 1, so after the post the record does not belong
  // to this detail set and is removed from the view without being deleted on the server.
  dataSet.FieldByName(u"order_id")->SetAsInteger(2);
  dataSet.Post();
  EXPECT_EQ(walk(), "2,1,b");
  EXPECT_EQ(cli("SELECT id FROM lines WHERE order_id = 2 ORDER BY id"), "1\n3") << "the server keeps the row";
}

TEST_F(UpdaterMasterDetail, WithCachedUpdatesTheMoveIsRefusedBeforeItIsCached) {
  dataSet.SetCachedUpdates(true);
  master.Open();
  dataSet.Open();
  dataSet.First();
  dataSet.Edit();
  // The move would take the record out of the view while its change still waited in the cache, so
  // the post is refused as a whole.
  dataSet.FieldByName(u"order_id")->SetAsInteger(2);
  try {
    dataSet.Post();
    FAIL() << "the move was cached";
  } catch (const rtl::EAssertionFailed& e) {
    // The text is searched for and not compared whole, because an assertion's message can carry
    // more than this sentence.
    EXPECT_NE(u8(e.Message()).find("Can not use Master/Detail with CachedUpdates"), std::string::npos);
  }
  EXPECT_EQ(dataSet.State(), dsEdit);
  dataSet.Cancel();
  // The refusal came before the record entered the cache, so after the cancel nothing is waiting
  // and both lines show their old order.
  EXPECT_FALSE(dataSet.UpdatesPending());
  EXPECT_EQ(walk(), "1,1,a\n2,1,b");
  // A change that keeps the link is cached as usual.
  dataSet.First();
  dataSet.Edit();
  // The item is not part of the link to the master, so the record stays in the view and the change
  // can wait for ApplyUpdates.
  dataSet.FieldByName(u"item")->SetAsString(u"z");
  dataSet.Post();
  EXPECT_TRUE(dataSet.UpdatesPending());
}

}  // namespace
}  // namespace velmora::dac::testing
