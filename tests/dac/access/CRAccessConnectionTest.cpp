// The provider connection: internal statements, error dispatch with reconnect, and the
// provider transaction.
#include <gtest/gtest.h>

#include <functional>

#include "tests/dac/access/SqliteFixture.h"

namespace velmora::dac::testing {
namespace {

using ConnectionTest = SqliteFixture;

TEST_F(ConnectionTest, InternalCommandsAreHandedOutOnceAndOneIsKept) {
  std::unique_ptr<TCRCommand> first = connection.GetCommand();
  std::unique_ptr<TCRCommand> second = connection.GetCommand();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first->GetConnection(), &connection);
  // The address is taken now because ReleaseCommand clears the caller's pointer.
  TCRCommand* kept = first.get();
  // The order of release decides which command is kept: the first one given back is handed out
  // again below, not the second.
  connection.ReleaseCommand(first);
  connection.ReleaseCommand(second);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(connection.GetCommand().get(), kept);
}

TEST_F(ConnectionTest, OpenRecordSetOfAnEmptyResultGivesNothingAndCachesTheSet) {
  makeTable(3);
  // With three rows, id > 3 matches nothing, and the answer is a null pointer instead of an empty
  // set. A caller has to test for null before using the result.
  EXPECT_EQ(connection.OpenRecordSet(u"SELECT * FROM t WHERE id > 3"), nullptr);
  std::unique_ptr<TCRRecordSet> rows = connection.OpenRecordSet(u"SELECT id FROM t");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->RecordCount(), 3);
  connection.ReleaseRecordSet(rows);
}

// The failure is judged by what comes after it: a table can still be created, and the sqlite3
// program can read it and finds it empty.
TEST_F(ConnectionTest, ExecuteSQLReleasesItsCommandWhenTheStatementFails) {
  EXPECT_THROW(connection.ExecuteSQL(u"SELECT * FROM missing"), ESqliteError);
  exec(u"CREATE TABLE x (a INTEGER)");
  EXPECT_EQ(cli("select count(*) from x"), "0");
}

// One case of the error dispatch: faults to inject, the handler's answer per attempt,
// and what the dispatch must have done.
struct ErrorCase {
  const char* name;
  int connectFaults;
  // The flags are answers passed back by reference. A handler that leaves them alone, as in
  // NoReconnect, gets no reconnect, and the error itself leaves the call.
  std::function<void(bool& fail, bool& reconnect, bool& reexecute, Integer attempt, TConnLostCause& cause)> answer;
  // The attempt numbers the handler was given, in order. They start at 0 for the failed statement
  // and rise by one after each failed reconnect.
  std::vector<Integer> attempts;
  bool failOver;  // EFailOver (with cause clOpen) instead of the error itself
  int reconnectErrors;
  int reconnectSuccesses;
  // One entry for each disconnect, holding the timeout in force at that moment.
  std::vector<Integer> disconnectTimeouts;
};

class ErrorDispatch : public SqliteFixture, public ::testing::WithParamInterface<ErrorCase> {};

// Makes one statement fail with a fatal error and lets the case's handler steer what follows. Some
// exception must leave the call in every case, even after a successful reconnect; the case tells
// which type.
TEST_P(ErrorDispatch, FollowsTheHandlersAnswers) {
  const ErrorCase& c = GetParam();
  std::vector<Integer> attempts;
  int reconnectErrors = 0;
  int reconnectSuccesses = 0;
  connection.FOnError = [&](rtl::Exception&, bool& fail, bool& reconnect, bool& reexecute, Integer attempt,
                            TConnLostCause& cause) {
    attempts.push_back(attempt);
    c.answer(fail, reconnect, reexecute, attempt, cause);
  };
  connection.FOnReconnectError = [&] {
    ++reconnectErrors;
    // The connection still reports itself as connected while this hook runs, although the
    // reconnect has failed.
    EXPECT_TRUE(connection.GetConnected());
  };
  connection.FOnReconnectSuccess = [&] { ++reconnectSuccesses; };
  // Both kinds of fault are armed only now, after the hooks are in place, so that they strike
  // SELECT 1 and the reconnects it causes.
  connection.FailConnects(c.connectFaults);
  connection.FailStatements(0, 1, true);
  try {
    connection.ExecuteSQL(u"SELECT 1");
    ADD_FAILURE() << "no error left the dispatch";
  } catch (const EFailOver& e) {
    EXPECT_TRUE(c.failOver);
    // The cause is the one the handler wrote into its last parameter, carried out to whoever has
    // to repeat the work.
    EXPECT_EQ(e.ConnLostCause(), clOpen);
  } catch (const ESqliteError& e) {
    EXPECT_FALSE(c.failOver);
    EXPECT_TRUE(e.Fatal());
  }
  EXPECT_EQ(attempts, c.attempts);
  EXPECT_EQ(reconnectErrors, c.reconnectErrors);
  EXPECT_EQ(reconnectSuccesses, c.reconnectSuccesses);
  EXPECT_EQ(connection.DisconnectTimeouts, c.disconnectTimeouts);
  // Disconnects in the reconnect cases are recorded with a timeout of 1, yet the property reads 15
  // afterwards in every case. A shortened timeout must not outlast the dispatch, whichever way it
  // ends.
  rtl::Variant timeout;
  connection.GetProp(prConnectionTimeout, timeout);
  EXPECT_EQ(timeout.AsInteger(), 15);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ErrorDispatch,
    ::testing::Values(
        ErrorCase{"NoReconnect", 0, [](bool&, bool&, bool&, Integer, TConnLostCause&) {}, {0}, false, 0, 0, {}},
        ErrorCase{"ReconnectAndRepeat",
                  0,
                  [](bool&, bool& reconnect, bool& reexecute, Integer, TConnLostCause& cause) {
                    reconnect = true;
                    // Asking for repetition does not run the statement again inside the dispatch.
                    // It turns the error into EFailOver once the reconnect has succeeded; without
                    // this flag, as in the next case, the original error is raised.
                    reexecute = true;
                    cause = clOpen;
                  },
                  {0},
                  true,
                  0,
                  1,
                  {1}},
        ErrorCase{"ReconnectWithoutRepeat",
                  0,
                  [](bool&, bool& reconnect, bool&, Integer, TConnLostCause&) { reconnect = true; },
                  {0},
                  false,
                  0,
                  1,
                  {1}},
        ErrorCase{"ReconnectsFailUntilTheHandlerGivesUp",
                  5,
                  [](bool&, bool& reconnect, bool&, Integer attempt, TConnLostCause&) { reconnect = attempt < 3; },
                  {0, 1, 2, 3},
                  false,
                  1,
                  0,
                  {1}},
        ErrorCase{"SecondReconnectSucceeds",
                  1,
                  [](bool&, bool& reconnect, bool& reexecute, Integer, TConnLostCause& cause) {
                    reconnect = true;
                    reexecute = true;
                    cause = clOpen;
                  },
                  {0, 1},
                  true,
                  0,
                  1,
                  {1}}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The handler runs a failing statement of its own. That error goes straight to the inner caller,
// so calls stays at 1; if it were dispatched again, the handler would call itself without end.
TEST_F(ConnectionTest, ErrorInsideTheHandlerDoesNotReachTheHandlerAgain) {
  int calls = 0;
  connection.FOnError = [&](rtl::Exception&, bool&, bool&, bool&, Integer, TConnLostCause&) {
    ++calls;
    EXPECT_THROW(connection.ExecuteSQL(u"SELECT * FROM missing"), ESqliteError);
  };
  EXPECT_THROW(connection.ExecuteSQL(u"SELECT * FROM missing"), ESqliteError);
  EXPECT_EQ(calls, 1);
}

// The block on nested dispatch has to be lifted even when the handler throws. The second failing
// statement shows this by reaching the handler again, which brings calls to 2.
TEST_F(ConnectionTest, HandlerExceptionLeavesTheDispatchUsable) {
  int calls = 0;
  connection.FOnError = [&](rtl::Exception&, bool&, bool&, bool&, Integer, TConnLostCause&) {
    if (++calls == 1) throw rtl::Exception(u"handler failed");
  };
  EXPECT_THROW(connection.ExecuteSQL(u"SELECT * FROM missing"), rtl::Exception);
  EXPECT_THROW(connection.ExecuteSQL(u"SELECT * FROM missing"), ESqliteError);
  EXPECT_EQ(calls, 2);
}

TEST_F(ConnectionTest, ReturnToPoolNeedsAPool) {
  EXPECT_THROW(connection.ReturnToPool(), rtl::EAssertionFailed);
  rtl::TObject notAPool;
  // Any object is accepted here; its type is checked only when the connection is to be returned.
  connection.SetPool(&notAPool);
  EXPECT_THROW(connection.ReturnToPool(), rtl::EAssertionFailed);
  // The object is a local that is destroyed before the fixture's connection, so the pointer is
  // cleared while it is still valid.
  connection.SetPool(nullptr);
}

TEST_F(ConnectionTest, UnsupportedOperationsSayWhatIsMissing) {
  TMTSTransaction distributed;
  // Messages are compared word for word. Commit on a distributed transaction that was never
  // started reports the inactive state and not the missing support, because no start can have
  // succeeded.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Distributed transactions are not supported on this platform", [&] { distributed.StartTransaction(); }},
      {"Distributed transactions are not supported on this platform", [&] { distributed.Savepoint(u"s"); }},
      {"Distributed transactions are not supported on this platform", [&] { connection.Enlist(&distributed); }},
      {"Can't perform operation on inactive transaction", [&] { distributed.Commit(); }},
      {"Operation is not supported by the database", [&] { connection.CreateObject(dtObject, nullptr); }},
      {"Operation is not supported by the database", [&] { TCRTransaction().CommitRetaining(); }},
  };
  for (const auto& [message, call] : calls) {
    SCOPED_TRACE(message);
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(u8(e.Message()), message);
    }
  }
  // The base class fails an assertion here, so this call is checked by exception type and kept out
  // of the table of messages.
  EXPECT_THROW(TCRTransaction().StartTransaction(), rtl::EAssertionFailed);
}

TEST_F(ConnectionTest, TransactionListsConnectionsOnceAndAssignsItsState) {
  TSqliteTransaction transaction;
  EXPECT_TRUE(transaction.AddConnection(&connection));
  EXPECT_FALSE(transaction.AddConnection(&connection));
  EXPECT_EQ(transaction.ConnectionCount(), 1);
  transaction.StartTransaction();
  // The refused second start sends nothing, as the log at the end holds a single BEGIN.
  EXPECT_THROW(transaction.StartTransaction(), rtl::Exception);
  TSqliteTransaction borrower;
  // Assigning from an active transaction takes over its state but not its ownership: the borrower
  // counts as in a transaction that is not natively its own.
  borrower.AssignConnect(&transaction);
  EXPECT_TRUE(borrower.GetInTransaction());
  EXPECT_FALSE(borrower.NativeTransaction());
  // The rollback stands before the next assignment on purpose, so that idle takes its state from a
  // finished transaction and stays native.
  transaction.Rollback();
  TSqliteTransaction idle;
  idle.AssignConnect(&transaction);
  EXPECT_FALSE(idle.GetInTransaction());
  EXPECT_TRUE(idle.NativeTransaction());
  EXPECT_TRUE(transaction.RemoveConnection(&connection));
  EXPECT_FALSE(transaction.RemoveConnection(&connection));
  EXPECT_EQ(connection.Log, (std::vector<std::string>{"BEGIN", "ROLLBACK"}));
}

}  // namespace
}  // namespace velmora::dac::testing
