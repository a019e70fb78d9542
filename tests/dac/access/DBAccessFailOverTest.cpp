// The connection component's error handler over injected faults of the SQLite test
// provider: which errors reconnect, which repeat the operation, which events fire.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {
namespace {

// Connections made here report into this fixture's counters through handlers that capture the
// fixture, so a connection must not outlive it. The counters run from the first connect on; a test
// that wants to count reconnects alone sets them back to 0 after connecting.
class DAFailOver : public ::testing::Test {
 public:
  std::unique_ptr<TSqliteDAConnection, rtl::FreeObject> newConnection() {
    std::unique_ptr<TSqliteDAConnection, rtl::FreeObject> connection(new TSqliteDAConnection(nullptr));
    connection->SetLoginPrompt(false);
    connection->SetServer(rtl::UTF8ToString(database_.path()));
    connection->AfterConnect = [this](rtl::TObject*) { ++afterConnect; };
    // Fail arrives by reference and decides what the caller sees. Left as it came, the caller gets
    // the original error; cleared, the caller gets EAbort.
    connection->OnError = [this](rtl::TObject*, EDAError&, bool& Fail) {
      ++errors;
      if (clearFail) Fail = false;
    };
    return connection;
  }

  // The cast is unchecked and holds only while the component's provider object is a
  // TSqliteConnection. Both users call it after a first connect, and the object can still be used
  // while the connection is closed.
  static TSqliteConnection* sqlite(TCustomDAConnection& Connection) {
    return static_cast<TSqliteConnection*>(Connection.GetIConnection());
  }

  TempDatabase database_;
  int afterConnect = 0;
  int errors = 0;
  bool clearFail = false;
};

// The class of what reached the caller, or "none".
std::string outcome(const std::function<void()>& action) {
  // Only rtl exceptions become text. Anything else leaves this function and fails the test in
  // gtest.
  try {
    action();
  } catch (const rtl::Exception& E) {
    // The comparison of class names guards the cast. The number in parentheses is the cause as an
    // integer, so a lost clOpen reads "EFailOver(2)".
    return rtl::StringToUTF8(E.ClassName()) +
           (E.ClassName() == u"EFailOver"
                ? "(" + std::to_string(static_cast<const EFailOver&>(E).ConnLostCause()) + ")"
                : std::string());
  }
  return "none";
}

TEST_F(DAFailOver, InjectedFaultsAndPushedOperations) {
  enum Handler { noHandler, leaveMode, answerRaise, answerReexecute };
  struct Case {
    const char* name;
    bool fatal;
    bool localFailover;
    // Empty means that no operation is on the connection's stack while the statement fails.
    std::optional<TConnLostCause> pushed;
    bool allowFailOver;
    // noHandler leaves OnConnectionLost unassigned, whereas leaveMode assigns a handler that does
    // not touch Mode. The two end differently: for clExecute, no handler means no reconnect at
    // all.
    Handler handler;
    bool clearFail;
    // Reconnects that fail before one succeeds.
    int connectFaults;
    // Expected: what reached the caller, OnError calls, the cause OnConnectionLost saw
    // (-1: not called), connected afterwards, AfterConnect calls (reconnects).
    std::string caller;
    int onError;
    int lostCause;
    bool connected;
    int reconnects;
  };
  // Two rows show what failing reconnects do. Without LocalFailover one connect fault ends the
  // attempt: OnError runs for the statement and for the reconnect, which makes 2. With
  // LocalFailover, a pushed clOpen and two faults, the third attempt succeeds, so OnError runs 0
  // times and AfterConnect once.
  const Case cases[] = {
      {"non-fatal error: only OnError", false, false, {}, true, noHandler, false, 0, "ESqliteError", 1, -1, true, 0},
      {"fatal without LocalFailover: one reconnect, the error reaches the caller", true, false, {}, true, noHandler,
       false, 0, "ESqliteError", 1, -1, true, 1},
      {"fatal without LocalFailover, the one reconnect fails: disconnected", true, false, {}, true, noHandler, false,
       1, "ESqliteError", 2, -1, false, 0},
      {"OnError clears Fail: the operation ends silently", true, false, {}, true, noHandler, true, 0, "EAbort", 1, -1,
       true, 1},
      {"LocalFailover, execute, no handler: no reconnect, disconnected", true, true, clExecute, true, noHandler,
       false, 0, "ESqliteError", 1, -1, false, 0},
      {"LocalFailover, execute, handler asks a repeat", true, true, clExecute, true, answerReexecute, false, 0,
       "EFailOver(1)", 0, clExecute, true, 1},
      {"LocalFailover, open, handler leaves the repeat", true, true, clOpen, true, leaveMode, false, 0, "EFailOver(2)",
       0, clOpen, true, 1},
      {"LocalFailover, open, handler answers rmRaise", true, true, clOpen, true, answerRaise, false, 0, "ESqliteError",
       1, clOpen, false, 0},
      {"LocalFailover, open, no handler: reconnects until a reconnect succeeds", true, true, clOpen, true, noHandler,
       false, 2, "EFailOver(2)", 0, -1, true, 1},
      {"LocalFailover, open not allowed to fail over", true, true, clOpen, false, leaveMode, false, 0, "ESqliteError", 1,
       clUnknown, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    afterConnect = errors = 0;
    clearFail = c.clearFail;
    auto connection = newConnection();
    connection->Options().SetLocalFailover(c.localFailover);
    // -1 stands for "not called". clUnknown could not serve, because the last row expects the
    // handler to be called with exactly that cause.
    int lostCause = -1;
    if (c.handler != noHandler) {
      connection->OnConnectionLost = [&](rtl::TObject*, rtl::TComponent*, TConnLostCause Cause, TRetryMode& Mode) {
        lostCause = Cause;
        if (c.handler == answerRaise) Mode = rmRaise;
        if (c.handler == answerReexecute) Mode = rmReconnectExecute;
      };
    }
    connection->Connect();
    // The first connect must not count as a reconnect.
    afterConnect = 0;
    // The push and the pop after the statement bracket the operation, so the error handler finds
    // its kind and its fail-over permission on top of the stack.
    if (c.pushed) connection->PushOperation(*c.pushed, c.allowFailOver);
    // The faults are set only after Connect has succeeded; set earlier, they would hit the first
    // connect instead of the reconnect.
    sqlite(*connection)->FailStatements(0, 1, c.fatal);
    sqlite(*connection)->FailConnects(c.connectFaults);
    EXPECT_EQ(outcome([&] { sqlite(*connection)->ExecuteSQL(u"SELECT 1"); }), c.caller);
    if (c.pushed) connection->PopOperation();
    EXPECT_EQ(errors, c.onError);
    EXPECT_EQ(lostCause, c.lostCause);
    EXPECT_EQ(connection->Connected(), c.connected);
    EXPECT_EQ(afterConnect, c.reconnects);
    // A reconnected component works.
    if (c.connected) {
      EXPECT_NO_THROW(sqlite(*connection)->ExecuteSQL(u"SELECT 1"));
    }
  }
}

// The fault meets a connect here, not a statement. InternalConnect returns normally with the
// connection open, OnError stays silent, and the one AfterConnect belongs to the attempt that
// succeeded.
TEST_F(DAFailOver, FatalConnectErrorInDisconnectedModeReconnects) {
  auto connection = newConnection();
  connection->Options().SetLocalFailover(true);
  connection->Options().SetDisconnectedMode(true);
  // A counted connect and release leave no login prompt pending.
  connection->InternalConnect();
  connection->InternalDisconnect();
  ASSERT_FALSE(connection->Connected());
  afterConnect = 0;
  sqlite(*connection)->FailConnects(1);
  connection->InternalConnect();
  EXPECT_TRUE(connection->Connected());
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(afterConnect, 1);
  connection->InternalDisconnect();
  EXPECT_FALSE(connection->Connected());
}

TEST_F(DAFailOver, OperationStackGrowsAndPopsInReverse) {
  auto connection = newConnection();
  connection->Options().SetLocalFailover(true);
  const TConnLostCause kinds[] = {clExecute, clOpen, clRefresh, clApply, clServiceQuery, clTransStart};
  // 51 is no multiple of 6, which makes the order visible: the last kind pushed is kinds[50 % 6],
  // clRefresh, while the first is clExecute.
  for (int i = 0; i < 51; ++i) connection->PushOperation(kinds[i % 6], true);
  for (int i = 50; i >= 0; --i) ASSERT_EQ(connection->PopOperation(), kinds[i % 6]) << i;
  // Nothing left to pop, and nothing is recorded without LocalFailover.
  EXPECT_EQ(connection->PopOperation(), clUnknown);
  connection->Options().SetLocalFailover(false);
  connection->PushOperation(clOpen, true);
  // The option is on again before the pop, so clUnknown shows that the push recorded nothing, not
  // that the pop was disabled.
  connection->Options().SetLocalFailover(true);
  EXPECT_EQ(connection->PopOperation(), clUnknown);
}

}  // namespace
}  // namespace velmora::dac::testing
