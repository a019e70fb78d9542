// The transaction component's steps for the datasets that use it: their open cursors end
// with the transaction, a lost link drops their statements, and a destroyed transaction
// leaves them on the connection's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessTransaction.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

TEST_F(DADataSet, EndingATransactionClosesTheCursorsOfItsDataSets) {
  makeTable();
  struct Case {
    const char* name;
    bool multipleTransactions;
    bool disconnectedMode;
    bool commit;
    // Active afterwards, and the rows then readable.
    bool active;
    std::string rows;
  };
  const Case cases[] = {
      {"commit closes the dataset", true, false, true, false, ""},
      {"rollback closes the dataset", true, false, false, false, ""},
      {"disconnected mode keeps the rows that arrived", true, true, true, true, "1\n2\n3\n4\n5\n6\n7"},
      // One transaction per connection: the cursor lives on.
      {"a single-transaction connection leaves it open", false, false, true, true, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10"},
  };
  setSQL(u"SELECT id FROM t WHERE id <= 10");
  dataSet.SetFetchRows(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connection.SetMultipleTransactionsSupported(c.multipleTransactions);
    connection.Options().SetDisconnectedMode(c.disconnectedMode);
    if (!c.disconnectedMode) connection.Connect();
    TDATransaction& transaction = *connection.UsedTransaction();
    transaction.StartTransaction();
    dataSet.Open();
    if (c.commit)
      transaction.Commit();
    else
      transaction.Rollback();
    EXPECT_FALSE(transaction.Active());
    EXPECT_EQ(dataSet.Active(), c.active);
    if (c.active) {
      EXPECT_EQ(walk(), c.rows);
    }
    dataSet.Close();
    connection.Disconnect();
    EXPECT_EQ(handles(), 0);
  }
}

// A dataset that has not fetched all its rows holds the link: a new session must not carry on
// in place of its cursor, so a lost link is not re-established even when the failed statement
// could be repeated; the connection closes and the statement's error reaches the caller.
TEST_F(DADataSet, ALostLinkUnderAHalfFetchedDataSetIsNotReestablished) {
  makeTable();
  connection.Options().SetLocalFailover(true);
  int lost = 0;
  connection.OnConnectionLost = [&](rtl::TObject*, rtl::TComponent*, TConnLostCause, TRetryMode& Mode) {
    ++lost;
    Mode = rmReconnectExecute;
  };
  connection.Connect();
  TDATransaction& transaction = *connection.UsedTransaction();
  transaction.StartTransaction();
  static_cast<TSqliteTransaction&>(*transaction.GetITransaction()).Restorable = true;
  setSQL(u"SELECT id FROM t");
  dataSet.SetFetchAll(false);
  dataSet.SetFetchRows(7);
  dataSet.Open();
  TSqliteDASQL insert(nullptr);
  insert.SetConnection(&connection);
  insert.SQL().SetText(u"INSERT INTO t (name) VALUES ('again')");
  provider()->FailStatements(0, 1, true);
  EXPECT_ANY_THROW(insert.Execute());
  EXPECT_EQ(lost, 0);
  EXPECT_FALSE(connection.Connected());
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(cli("SELECT count(*) FROM t WHERE name = \"again\""), "0");
}

TEST_F(DADataSet, ADestroyedTransactionLeavesItsDataSetsOnTheConnections) {
  makeTable();
  std::unique_ptr<TSqliteDATransaction, rtl::FreeObject> own(new TSqliteDATransaction(nullptr));
  own->SetDefaultConnection(&connection);
  dataSet.SetTransaction(own.get());
  own.reset();
  EXPECT_EQ(dataSet.Transaction(), nullptr);
  setSQL(u"SELECT count(*) FROM t");
  dataSet.Open();
  EXPECT_EQ(walk(), "1000");
}

}  // namespace
}  // namespace velmora::dac::testing
