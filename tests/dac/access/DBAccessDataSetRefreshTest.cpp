// Refreshing a dataset over the SQLite test provider: the whole dataset comes back on the
// same key, a detail follows its master, and a failed reopen still ends the refresh.
#include <gtest/gtest.h>

#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

// Refreshes datasets after their rows, their master or their field list changed behind them, and
// checks where the cursor ends and what stays open. The plain tests edit the table through cli, so
// the dataset learns of the change when it refreshes. The detail fixture links a master through a
// data source, so that moving the master refreshes the detail without a direct call. Failures are
// planted with FailStatements just before the refresh that is to meet them.
TEST_F(DADataSet, RefreshKeepsTheCursorsKeyOrGoesToTheFirstRecord) {
  const struct {
    bool smartFetch;
    bool deleteCurrent;
    int id;
    int recNo;
  } cases[] = {{false, false, 7, 8}, {false, true, 0, 1}, {true, false, 7, 8}, {true, true, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "smart fetch " << c.smartFetch << ", current row deleted " << c.deleteCurrent);
    // The case before inserted id 0 and may have deleted id 7, so each case starts from a new
    // table.
    database.cli("DROP TABLE IF EXISTS t");
    makeTable();
    setSQL(u"SELECT id, name FROM t WHERE id <= 20 ORDER BY id");
    dataSet.SetKeyFields(u"id");
    dataSet.SmartFetch().SetEnabled(c.smartFetch);
    dataSet.Open();
    dataSet.MoveBy(6);
    ASSERT_EQ(dataSet.FieldByName(u"id")->AsInteger(), 7);
    // A row before it moves its position; its own value changes meanwhile.
    cli("INSERT INTO t (id, name) VALUES (0, \"zero\"); UPDATE t SET name = \"seven\" WHERE id = 7;");
    if (c.deleteCurrent) cli("DELETE FROM t WHERE id = 7");
    dataSet.Refresh();
    EXPECT_EQ(dataSet.FieldByName(u"id")->AsInteger(), c.id);
    // With id 0 in front, id 7 moves from position 7 to 8; if it was deleted, the cursor falls
    // back to position 1.
    EXPECT_EQ(dataSet.RecNo(), c.recNo);
    EXPECT_EQ(rtl::StringToUTF8(dataSet.FieldByName(u"name")->AsString()), c.deleteCurrent ? "zero" : "seven");
    // Twenty rows plus id 0 make 21, and the deleted row brings that back to 20.
    EXPECT_EQ(dataSet.RecordCount(), c.deleteCurrent ? 20 : 21);
    dataSet.Close();
  }
}

TEST_F(DADataSet, AFailedRefreshClosesTheDataSet) {
  makeTable();
  setSQL(u"SELECT id, name FROM t WHERE id <= 20");
  dataSet.Open();
  provider()->FailStatements(0, 1, false);
  EXPECT_THROW(dataSet.Refresh(), rtl::Exception);
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(handles(), 1) << "only the connection stays open";
}

class DADetailRefresh : public DADataSet {
 protected:
  void SetUp() override {
    DADataSet::SetUp();
    cli("CREATE TABLE orders (id INTEGER PRIMARY KEY);"
        "INSERT INTO orders VALUES (1), (2), (3);"
        "CREATE TABLE lines (order_id INTEGER, item TEXT);"
        "INSERT INTO lines VALUES (1, \"a\"), (1, \"b\"), (2, \"c\"), (3, \"d\");");
    master.SetConnection(&connection);
    master.SQL().SetText(u"SELECT id FROM orders ORDER BY id");
    source.SetDataSet(&master);
    setSQL(u"SELECT item FROM lines WHERE order_id = :id ORDER BY item");
    dataSet.SetMasterSource(&source);
    dataSet.BeforeRefresh = [this](db::TDataSet*) { events += "before;"; };
    dataSet.AfterRefresh = [this](db::TDataSet*) { events += "after;"; };
    // The master opens first, so that its current id can fill :id when the detail opens.
    master.Open();
    dataSet.Open();
  }

  TSqliteDADataSet master{nullptr};
  db::TDataSource source{nullptr};
  std::string events;
};

TEST_F(DADetailRefresh, TheDetailFollowsItsMasterAndAfterRefreshFiresEvenOnFailure) {
  EXPECT_EQ(walk(), "a\nb");
  // Leaves the detail on its second row, so that RecNo 1 further down shows the cursor starting
  // over for the new master.
  dataSet.Last();
  master.Next();
  EXPECT_EQ(events, "before;after;");
  EXPECT_EQ(walk(), "c");
  EXPECT_EQ(dataSet.RecNo(), 1);

  events.clear();
  provider()->FailStatements(0, 1, false);
  EXPECT_THROW(master.Next(), rtl::Exception);
  EXPECT_EQ(events, "before;after;") << "the refresh ended for its listeners";
  EXPECT_FALSE(dataSet.Active()) << "a failed reopen closes the detail";
}

TEST_F(DADetailRefresh, ALocalSortIsAppliedAgainAfterTheMasterMoved) {
  // Order 2 now has c, a2 and z2; the statement's own order would give a2, c, z2, so the reversed
  // result must come from the local sort.
  cli("INSERT INTO lines VALUES (2, \"a2\"), (2, \"z2\");");
  dataSet.SetIndexFieldNames(u"item DESC");
  master.Next();
  EXPECT_EQ(walk(), "z2\nc\na2");
}

TEST_F(DADataSet, AFieldListTheRecordSetDoesNotDescribeIsDescribedAgainAtTheNextFetch) {
  makeTable();
  setSQL(u"SELECT id, name FROM t");
  dataSet.Prepare();
  TCRRecordSet& recordSet = *dataSet.GetIRecordSet();
  dataSet.DataEvent(db::deFieldListChange, 0);
  EXPECT_FALSE(recordSet.NeedInitFieldsOnFetch()) << "no fields yet";

  // The fields live on the stack and are attached by hand, so they are detached below before they
  // go out of scope.
  db::TIntegerField id{nullptr};
  id.SetFieldName(u"id");
  id.SetDataSet(&dataSet);
  dataSet.DataEvent(db::deFieldListChange, 0);
  EXPECT_FALSE(recordSet.NeedInitFieldsOnFetch()) << "the record set describes the field";

  db::TStringField other{nullptr};
  // The statement selects id and name, so the record set has no description for this field.
  other.SetFieldName(u"price");
  other.SetDataSet(&dataSet);
  dataSet.DataEvent(db::deFieldListChange, 0);
  EXPECT_TRUE(recordSet.NeedInitFieldsOnFetch());
  other.SetDataSet(nullptr);
  id.SetDataSet(nullptr);
  dataSet.UnPrepare();
}

}  // namespace
}  // namespace velmora::dac::testing
