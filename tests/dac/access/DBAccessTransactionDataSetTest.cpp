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

TEST_F(DADataSet, ALostLinkDropsTheStatementsOfTheTransactionsDataSets) {
  makeTable();
  connection.Options().SetLocalFailover(true);
  connection.OnConnectionLost = [](rtl::TObject*, rtl::TComponent*, TConnLostCause, TRetryMode& Mode) {
    Mode = rmReconnectExecute;
  };
  connection.Connect();
  TDATransaction& transaction = *connection.UsedTransaction();
  transaction.StartTransaction();
  // Only a transaction that can start again lets the link be re-established.
  static_cast<TSqliteTransaction&>(*transaction.GetITransaction()).Restorable = true;
  setSQL(u"SELECT id FROM t");
  dataSet.SetFetchRows(7);
  dataSet.Open();
  auto& cursor = static_cast<TSqliteCommand&>(*dataSet.GetIRecordSet()->GetCommand());
  ASSERT_NE(cursor.Statement(), nullptr);
  TSqliteDASQL insert(nullptr);
  insert.SetConnection(&connection);
  insert.SQL().SetText(u"INSERT INTO t (name) VALUES ('again')");
  provider()->FailStatements(0, 1, true);
  insert.Execute();
  // The cursor's statement belonged to the lost link; the repeated insert ran on the new one.
  EXPECT_EQ(cursor.Statement(), nullptr);
  EXPECT_TRUE(transaction.Active());
  transaction.Commit();
  EXPECT_EQ(cli("SELECT count(*) FROM t WHERE name = \"again\""), "1");
  // The rows that had arrived stay; nothing more comes from the lost cursor.
  EXPECT_EQ(walk(), "1\n2\n3\n4\n5\n6\n7");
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
