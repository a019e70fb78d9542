// The transaction component over the SQLite test provider; what it leaves in the file is
// read back with the sqlite3 program.
#include "dac/access/DBAccessTransaction.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {
namespace {

// Components go through Free, as an owner frees them, so the provider's part takes part
// in their destruction.
template <class T>
using Owned = std::unique_ptr<T, rtl::FreeObject>;

// The result is separate from the connection's own UsedTransaction, though both work on the same
// connection. Tests use it as a competing second transaction, or as one they can destroy while it
// is active. As a local of a test body it ends before TearDown frees the connection.
Owned<TSqliteDATransaction> newTransaction(TCustomDAConnection* Connection) {
  Owned<TSqliteDATransaction> transaction(new TSqliteDATransaction(nullptr));
  transaction->SetDefaultConnection(Connection);
  return transaction;
}

// Each test starts with an open connection to a file holding an empty table t. Rows go in through
// the provider connection and are counted by a separate reader of the same file, so a committed
// row can be told from one that is merely pending.
class DATransaction : public ::testing::Test {
 public:
  void SetUp() override {
    connection.reset(new TSqliteDAConnection(nullptr));
    connection->SetName(u"Conn");
    connection->SetLoginPrompt(false);
    connection->SetServer(rtl::UTF8ToString(database_.path()));
    connection->Connect();
    // This goes to the provider connection itself, past the transaction component. With no
    // transaction open, SQLite commits the statement at once, so the sqlite3 program can see the
    // table.
    sqlite()->ExecuteSQL(u"CREATE TABLE t (id INTEGER)");
  }

  void TearDown() override { connection.reset(); }

  // The cast holds because the fixture's connection is a TSqliteDAConnection. The object is
  // fetched anew on each call instead of being kept by the fixture.
  TSqliteConnection* sqlite() const { return static_cast<TSqliteConnection*>(connection->GetIConnection()); }
  // Whether the row lasts depends on the caller: inside a started transaction it stays pending
  // until the commit.
  void insert() { sqlite()->ExecuteSQL(u"INSERT INTO t VALUES (1)"); }

  // What the sqlite3 program reads from the file.
  std::string rows() { return database_.cli("select count(*) from t"); }

  TempDatabase database_;
  Owned<TSqliteDAConnection> connection;
};

TEST_F(DATransaction, RollbackAndCommitAsTheFileShowsThem) {
  TDATransaction& transaction = *connection->UsedTransaction();
  std::vector<std::string> events;
  // The handlers refer to the local events, while the connection's transaction outlives the test
  // body, so each transaction started here has to be finished before the body returns.
  transaction.OnStart = [&](rtl::TObject*) { events.push_back("start"); };
  transaction.OnCommit = [&](rtl::TObject*) { events.push_back("commit"); };
  transaction.OnRollback = [&](rtl::TObject*) { events.push_back("rollback"); };

  transaction.StartTransaction();
  EXPECT_TRUE(transaction.Active());
  EXPECT_TRUE(connection->InTransaction());
  insert();
  transaction.Rollback();
  EXPECT_FALSE(transaction.Active());
  // The reader is another process and sees committed rows alone. The 0 here and the 1 after the
  // second round show that the first row was really undone and not just delayed.
  EXPECT_EQ(rows(), "0");

  transaction.StartTransaction();
  insert();
  transaction.Commit();
  EXPECT_EQ(rows(), "1");
  EXPECT_EQ(events, (std::vector<std::string>{"start", "rollback", "start", "commit"}));
}

TEST_F(DATransaction, RefusedOperationsAndTheirTexts) {
  Owned<TSqliteDATransaction> owned = newTransaction(connection.get());
  TDATransaction& second = *owned;
  struct Case {
    const char* name;
    std::function<void(DATransaction&, TDATransaction&)> action;
    const char16_t* text;
  };
  const Case cases[] = {
      {"start twice",
       [](DATransaction& t, TDATransaction&) {
         t.connection->UsedTransaction()->StartTransaction();
         t.connection->UsedTransaction()->StartTransaction();
       },
       u"Can't perform operation on active transaction"},
      {"a second transaction on a single-transaction connection",
       [](DATransaction& t, TDATransaction& other) {
         t.connection->UsedTransaction()->StartTransaction();
         // The first transaction already occupies the connection, so the refusal comes from the
         // component's own check and carries its text, not an error of the database.
         other.StartTransaction();
       },
       u"Multiple transactions are not supported by the database"},
      {"isolation level while active",
       [](DATransaction& t, TDATransaction&) {
         t.connection->UsedTransaction()->StartTransaction();
         t.connection->UsedTransaction()->SetIsolationLevel(ilRepeatableRead);
       },
       u"Can't perform operation on active transaction"},
      {"commit retaining while inactive",
       [](DATransaction& t, TDATransaction&) { t.connection->UsedTransaction()->DoCommitRetaining(); },
       u"Can't perform operation on inactive transaction"},
      {"start on a closed connection",
       [](DATransaction& t, TDATransaction&) {
         t.connection->Disconnect();
         t.connection->UsedTransaction()->StartTransaction();
       },
       u"One of the connections in the transaction is not active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case that disconnects would leave the next round without a link, so each round makes
    // sure of one and the cases do not depend on their order.
    connection->Connect();
    try {
      c.action(*this, second);
      // ADD_FAILURE records the miss without leaving the function, so the rollback below still
      // runs and the remaining cases get their turn.
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& E) {
      EXPECT_EQ(E.Message(), c.text);
    }
    // The refused step changed nothing: the first transaction is still the one open.
    if (connection->UsedTransaction()->Active()) {
      EXPECT_FALSE(second.Active());
      connection->UsedTransaction()->Rollback();
    }
  }
}

TEST_F(DATransaction, MultiTransactionConnectionSkipsTheSingleTransactionCheck) {
  // With this flag on, the component lets a second start pass to the provider. The error is
  // therefore an ESqliteError, where the single-transaction case above gets the component's text.
  connection->SetMultipleTransactionsSupported(true);
  Owned<TSqliteDATransaction> second = newTransaction(connection.get());
  connection->UsedTransaction()->StartTransaction();
  // One SQLite handle has one transaction: the provider's own refusal comes through.
  EXPECT_THROW(second->StartTransaction(), ESqliteError);
  // The transaction must not count itself as started when the provider has refused its start.
  EXPECT_FALSE(second->Active());
  connection->UsedTransaction()->Rollback();
}

TEST_F(DATransaction, AttachingASecondConnectionEndsTheActiveTransaction) {
  Owned<TSqliteDAConnection> owned(new TSqliteDAConnection(nullptr));
  TSqliteDAConnection& other = *owned;
  other.SetLoginPrompt(false);
  other.SetServer(rtl::UTF8ToString(database_.path()));
  other.Connect();
  TDATransaction& transaction = *connection->UsedTransaction();
  transaction.StartTransaction();
  insert();
  // The connections of a transaction are meant to share it from its start, so adding one to a
  // running transaction ends that first. The inserted row is gone afterwards, which shows that the
  // ending is a rollback.
  transaction.DoAddConnection(&other);
  EXPECT_FALSE(transaction.Active());
  EXPECT_EQ(rows(), "0");
  // The transaction belongs to the fixture's connection and lives until TearDown, while the second
  // connection is freed when this body ends, so it is detached first.
  transaction.DoRemoveConnection(&other);
}

TEST_F(DATransaction, StartInDisconnectedModeConnectsAndAFailedStartKeepsTheConnectCount) {
  connection->Disconnect();
  connection->Options().SetDisconnectedMode(true);
  TDATransaction& transaction = *connection->UsedTransaction();
  // Counted after the disconnect, so the one extra handle seen below is the link that
  // StartTransaction opened by itself.
  const int handles = TSqliteConnection::OpenHandles();
  transaction.StartTransaction();
  EXPECT_TRUE(connection->Connected());
  EXPECT_EQ(TSqliteConnection::OpenHandles(), handles + 1);
  insert();
  transaction.Commit();
  // The commit gives back the implicit connect made by the start, and with no other user the link
  // closes.
  EXPECT_FALSE(connection->Connected());
  EXPECT_EQ(TSqliteConnection::OpenHandles(), handles);
  EXPECT_EQ(rows(), "1");

  // The provider connection survives the disconnect; its next statement fails.
  sqlite()->FailStatements(0, 1, false);
  EXPECT_THROW(transaction.StartTransaction(), ESqliteError);
  EXPECT_FALSE(transaction.Active());
  // Had the failed start kept its implicit connect, this release would leave it open.
  connection->InternalConnect();
  // With nothing left over, the count goes 0, 1, 0 and the link closes. A connect kept by the
  // failed start would make it 1, 2, 1 and the link would stay.
  connection->InternalDisconnect();
  EXPECT_FALSE(connection->Connected());
}

TEST_F(DATransaction, ImplicitStartsAndReleasesOnAnExplicitTransaction) {
  TDATransaction& transaction = *connection->UsedTransaction();
  transaction.StartTransaction();
  // The explicit start counts as one, the two automatic starts raise it to three, and the two
  // releases bring it down to one again, so the transaction must still be active.
  transaction.AutoStartTransaction();
  transaction.AutoStartTransaction();
  transaction.ReleaseTransaction();
  transaction.ReleaseTransaction();
  EXPECT_TRUE(transaction.Active());
  // The count is back at one: an automatic commit now ends the transaction.
  insert();
  transaction.AutoCommitTransaction(true);
  EXPECT_FALSE(transaction.Active());
  EXPECT_EQ(rows(), "1");
}

TEST_F(DATransaction, DestroyedActiveTransactionEndsWithItsCloseAction) {
  for (const TCRTransactionAction action : {taCommit, taRollback}) {
    SCOPED_TRACE(action);
    // The committing pass leaves its row in the file, so the table is emptied for the second pass
    // to count from zero.
    sqlite()->ExecuteSQL(u"DELETE FROM t");
    Owned<TSqliteDATransaction> transaction = newTransaction(connection.get());
    transaction->SetDefaultCloseAction(action);
    connection->UsedTransaction()->SetDefaultCloseAction(action);
    transaction->StartTransaction();
    insert();
    // Freeing the active transaction has to finish it by its close action: one row after taCommit,
    // none after taRollback.
    transaction.reset();
    EXPECT_EQ(rows(), action == taCommit ? "1" : "0");
  }
}

TEST_F(DATransaction, FailedCommitOnDestructionReachesStderr) {
  Owned<TSqliteDATransaction> transaction = newTransaction(connection.get());
  transaction->SetName(u"trOrders");
  transaction->SetDefaultCloseAction(taCommit);
  transaction->StartTransaction();
  insert();
  // Armed after the insert, so the next statement to run, and thus to fail, is the commit made by
  // the destruction.
  sqlite()->FailStatements(0, 1, false);
  ::testing::internal::CaptureStderr();
  // No caller is there to receive an error from a destruction, so it is written to stderr, with
  // the component's name to tell which transaction lost its work.
  transaction.reset();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("trOrders"), std::string::npos) << err;
  EXPECT_NE(err.find("Statement failed (injected)"), std::string::npos) << err;
}

TEST_F(DATransaction, FatalErrorRollsBackEvenWithCommitAsCloseAction) {
  TDATransaction& transaction = *connection->UsedTransaction();
  // The close action is set to commit on purpose: if the fatal error ended the transaction by that
  // action instead of by rollback, the row could reach the file.
  transaction.SetDefaultCloseAction(taCommit);
  transaction.StartTransaction();
  insert();
  sqlite()->FailStatements(0, 1, true);
  EXPECT_THROW(insert(), ESqliteError);
  EXPECT_FALSE(transaction.Active());
  EXPECT_FALSE(connection->Connected());
  EXPECT_EQ(rows(), "0");
}

}  // namespace
}  // namespace velmora::dac::testing
