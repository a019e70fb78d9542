// Pooled provider connections of the SQLite test provider: reuse order, slot limits,
// pool keys, checks at take, return and validation pass, clearing, and the component's
// pooled connect and disconnect.
#include "dac/access/CRConnectionPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dac/access/DAConnectionOptions.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteMonitor.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {
namespace {

using SqliteRing = TConnectionPoolRing<TCRLocalConnectionPool, TCRConnection>;
using SqlitePools = TConnectionPoolList<TCRConnectionPool>;
// Holds the address of a function, not an object. This value selects the SQLite manager in the
// static manager calls below.
const TCRConnectionPoolManagerClass sqliteManager = &PoolManagerClassOf<TSqliteConnectionPoolManager>;

#if defined(__SANITIZE_THREAD__)
constexpr auto stressTime = std::chrono::seconds(10);
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The inner #if stands apart because a preprocessor without __has_feature could not parse the call
// form, even behind a defined() test in the same condition.
constexpr auto stressTime = std::chrono::seconds(10);
#else
constexpr auto stressTime = std::chrono::seconds(2);
#endif
#else
constexpr auto stressTime = std::chrono::seconds(2);
#endif

// Every test starts without managers, so each builds its pools afresh.
class ConnectionPool : public ::testing::Test {
 protected:
  // The managers go first, so handles still pooled from an earlier test are closed before the base
  // count is read. The other way round, handles() could turn negative.
  void SetUp() override {
    FreeConnectionPoolManagers();
    handlesBefore_ = TSqliteConnection::OpenHandles();
  }
  // Both settings are static and outlive the fixture. A test that shortens a wait or a period
  // would otherwise pass it on to the next one.
  void TearDown() override {
    FreeConnectionPoolManagers();
    SqliteRing::SlotWaitTimeout = 30000;
    SqlitePools::ValidatePeriod = 30000;
  }

  // The test database as a pool key.
  struct Key : TCRConnectionParameters {
    // Sets only what every test needs; the other fields keep their defaults, such as a MaxPoolSize
    // of 100. Tests change a copy to reach a different pool.
    explicit Key(const TempDatabase& Database) {
      Server = rtl::UTF8ToString(Database.path());
      Username = u"cook";
      Password = u"Secret";
    }
  };
  // The unchecked cast holds because sqliteManager is the only manager asked here. The caller owns
  // the taken connection until it returns it, and a full pool or a failed connect arrives as an
  // exception.
  static TSqliteConnection* take(const TCRConnectionParameters& Parameters) {
    return static_cast<TSqliteConnection*>(TCRConnectionPoolManager::GetConnection(sqliteManager, Parameters, nullptr));
  }
  static TCRLocalConnectionPool& poolOf(TCRConnection* Connection) {
    return *static_cast<TCRLocalConnectionPool*>(Connection->Pool());
  }
  // Count new connections, returned in the order they were made, and their pool.
  struct Idle {
    TCRLocalConnectionPool* pool;
    std::vector<TSqliteConnection*> connections;
  };
  // Count must be at least 1, since the pool is read from the first connection.
  static Idle idle(const TCRConnectionParameters& Parameters, int Count) {
    Idle result;
    // All takes come before the first return. Returning inside this loop would hand out the same
    // connection again, and the pool would end up with one instead of Count.
    for (int i = 0; i < Count; ++i) result.connections.push_back(take(Parameters));
    result.pool = &poolOf(result.connections[0]);
    for (TSqliteConnection* connection : result.connections) connection->ReturnToPool();
    return result;
  }
  // SQLite handles open because of this test.
  int handles() const { return TSqliteConnection::OpenHandles() - handlesBefore_; }

  // Destroyed after TearDown has freed the managers, so the database object outlives the pooled
  // connections to it.
  TempDatabase database_;

 private:
  int handlesBefore_ = 0;
};

TEST_F(ConnectionPool, ReusesTheOldestIdleConnectionFirst) {
  const Key key(database_);
  TSqliteConnection* a = take(key);
  TSqliteConnection* b = take(key);
  TSqliteConnection* c = take(key);
  ASSERT_TRUE(a != b && b != c && a != c);
  TCRLocalConnectionPool& pool = poolOf(a);
  EXPECT_EQ(a->GetServer(), key.Server);
  EXPECT_EQ(a->GetUsername(), u"cook");
  EXPECT_EQ(a->GetPassword(), u"Secret");

  // The return order b, c, a differs from the order of creation and is not its reverse, so only a
  // queue ordered by time of return gives the takes expected below.
  b->ReturnToPool();
  c->ReturnToPool();
  a->ReturnToPool();
  EXPECT_EQ(pool.PooledConnectionsCount(), 3);
  EXPECT_EQ(take(key), b);
  EXPECT_EQ(take(key), c);
  EXPECT_EQ(take(key), a);
  EXPECT_EQ(handles(), 3);
  // CountConnections includes connections that are out, while PooledConnectionsCount covers idle
  // ones only: with all three taken they give 3 and 0.
  EXPECT_EQ(pool.CountConnections(), 3);
  EXPECT_EQ(pool.PooledConnectionsCount(), 0);
  for (TSqliteConnection* connection : {a, b, c}) connection->ReturnToPool();
}

TEST_F(ConnectionPool, FullPoolFailsAfterTheWaitOrHandsOverAReturnedConnection) {
  Key key(database_);
  key.MaxPoolSize = 1;
  TSqliteConnection* first = take(key);

  // The only slot is held by first and nobody returns it, so this take has to run into the
  // timeout.
  SqliteRing::SlotWaitTimeout = 100;
  try {
    take(key);
    FAIL() << "a second take succeeded";
  } catch (const rtl::Exception& E) {
    EXPECT_EQ(rtl::StringToUTF8(E.Message()), "Maximum connections reached in pool");
  }

  // Far longer than the 100 ms delay of the returning thread, so the take below ends through the
  // return and not through the timeout.
  SqliteRing::SlotWaitTimeout = 10000;
  // The return needs a second thread because the main one is blocked inside take until the slot
  // comes free.
  std::thread returner([first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first->ReturnToPool();
  });
  TSqliteConnection* second = take(key);
  returner.join();
  // The same object and a single handle show that the waiting take got the returned connection
  // itself, without a new connect.
  EXPECT_EQ(second, first);
  EXPECT_EQ(handles(), 1);
  second->ReturnToPool();
}

// Server and Username are compared without regard to case, Password exactly. The error handler is
// no part of the key, but pool options and proxy settings are.
TEST_F(ConnectionPool, RequestsShareAPoolOnlyWhenTheirKeysAreEqual) {
  struct Case {
    const char* name;
    std::function<void(TCRConnectionParameters&)> change;
    bool shared;
  };
  const Case cases[] = {
      {"Username in other case", [](TCRConnectionParameters& p) { p.Username = u"COOK"; }, true},
      {"Server in other case", [](TCRConnectionParameters& p) { p.Server = rtl::UpperCase(p.Server); }, true},
      {"another OnError", [](TCRConnectionParameters& p) { p.OnError = nullptr; }, true},
      {"Password in other case", [](TCRConnectionParameters& p) { p.Password = u"secret"; }, false},
      {"MaxPoolSize", [](TCRConnectionParameters& p) { p.MaxPoolSize = 5; }, false},
      {"Validate", [](TCRConnectionParameters& p) { p.Validate = true; }, false},
      {"proxy host", [](TCRConnectionParameters& p) { p.ProxyOptions().SetHostname(u"proxy"); }, false},
  };
  // Managers are freed for each row, so PoolCount starts at zero and gives 1 for a shared pool and
  // 2 for separate ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeConnectionPoolManagers();
    TSqliteConnection* first = take(Key(database_));
    // Returned before the second take, so an equal key finds an idle connection to reuse. In the
    // row with the upper-cased Server this also means that no file is opened under the changed
    // path.
    first->ReturnToPool();
    Key other(database_);
    c.change(other);
    TSqliteConnection* second = take(other);
    // With different keys, first stays alive in its own pool, so the new connection cannot have
    // the same address by chance.
    EXPECT_EQ(second == first, c.shared);
    EXPECT_EQ(TCRConnectionPoolManager::PoolCount(sqliteManager), c.shared ? 1 : 2);
    second->ReturnToPool();
  }
}

TEST_F(ConnectionPool, ParametersCopyAndShowTheirKey) {
  Key key(database_);
  key.Server = u"canteen.db";
  key.MinPoolSize = 2;
  key.ConnectionLifeTime = 1000;
  key.Validate = true;
  key.HttpOptions().SetUrl(u"http://tunnel");
  // The text leaves out the Password set by Key and the HTTP URL. Untouched options such as
  // MaxPoolSize appear with their defaults, and every pair ends in a carriage return, the last one
  // included.
  EXPECT_EQ(rtl::StringToUTF8(key.AsString()),
            "Username=cook\rServer=canteen.db\rMinPoolSize=2\rMaxPoolSize=100\rConnectionLifeTime=1000\r"
            "Validate=True\r");
  TCRConnectionParameters copy;
  copy.Assign(&key);
  EXPECT_TRUE(copy.Equals(&key));
  EXPECT_FALSE(copy.Equals(nullptr));
  // Assign carries over the nested HTTP options too, not just the plain fields.
  EXPECT_EQ(copy.HttpOptions().Url(), u"http://tunnel");
  EXPECT_THROW(copy.SetProp(1, rtl::Variant(1)), rtl::EAssertionFailed);
}

TEST_F(ConnectionPool, ReturnedConnectionsStayOnlyWhenUsable) {
  struct Case {
    const char* name;
    Integer lifeTime;
    // Runs while the connection is out, so what it changes is first noticed by the return.
    std::function<void(TSqliteConnection&)> before;
    bool kept;
    // Checks expected from the return through the next take. They are compared for kept rows only,
    // because otherwise the connection object is gone.
    int checks;
  };
  const Case cases[] = {
      {"valid", 0, [](TSqliteConnection&) {}, true, 0},
      {"IsValid False", 0, [](TSqliteConnection& c) { c.SetIsValid(false); }, false, 0},
      {"within its lifetime", 1000, [](TSqliteConnection&) {}, true, 0},
      {"past its lifetime", 1000,
       [](TSqliteConnection&) { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }, false, 0},
      {"pool invalidated, link fine", 0, [](TSqliteConnection& c) { poolOf(&c).Invalidate(); }, true, 1},
      {"pool invalidated, link lost", 0,
       [](TSqliteConnection& c) {
         c.LoseLink();
         poolOf(&c).Invalidate();
       },
       false, 1},
      {"pool cleared", 0, [](TSqliteConnection& c) { poolOf(&c).DeferredClear(); }, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreeConnectionPoolManagers();
    Key key(database_);
    // With a single slot, the take after the return succeeds only if that return released the
    // slot, whether or not the connection was kept.
    key.MaxPoolSize = 1;
    key.ConnectionLifeTime = c.lifeTime;
    TSqliteConnection* connection = take(key);
    c.before(*connection);
    // Read before the return, so that only checks made by the return and the following take are
    // counted.
    const int checks = connection->ValidityChecks;
    EXPECT_EQ(TCRConnectionPool::PutConnection(connection), c.kept);
    EXPECT_EQ(handles(), c.kept ? 1 : 0);
    // The slot is free either way.
    SqliteRing::SlotWaitTimeout = 0;
    // With no wait allowed, a slot still in use would raise the pool-full error at once.
    TSqliteConnection* next = take(key);
    if (c.kept) {
      EXPECT_EQ(next, connection);
      EXPECT_EQ(next->ValidityChecks - checks, c.checks);
    }
    next->ReturnToPool();
    SqliteRing::SlotWaitTimeout = 30000;
  }
}

TEST_F(ConnectionPool, ChecksAnIdleConnectionOnceAfterInvalidateAndOnEveryTakeWithValidate) {
  Key key(database_);
  TSqliteConnection* connection = take(key);
  TCRLocalConnectionPool& pool = poolOf(connection);
  connection->ReturnToPool();
  // Invalidate closes nothing. It makes the next take check the idle connection once: the count
  // goes to 1 there and is still 1 after another return and take.
  pool.Invalidate();
  EXPECT_EQ(take(key), connection);
  EXPECT_EQ(connection->ValidityChecks, 1);
  connection->ReturnToPool();
  EXPECT_EQ(take(key), connection);
  EXPECT_EQ(connection->ValidityChecks, 1);

  // A lost idle connection is replaced at the take.
  connection->ReturnToPool();
  connection->LoseLink();
  pool.Invalidate();
  TSqliteConnection* replacement = take(key);
  // One handle means that the lost connection was closed and a new one opened. Pointers are not
  // compared, since the new object may reuse the old address.
  EXPECT_EQ(handles(), 1);
  replacement->ReturnToPool();

  // Validate belongs to the key, so the next take opens a connection in a second pool, whose check
  // count starts at zero. Each later take of it as an idle connection adds one check, giving 1 and
  // then 2.
  key.Validate = true;
  TSqliteConnection* validated = take(key);
  for (int round = 1; round <= 2; ++round) {
    validated->ReturnToPool();
    EXPECT_EQ(take(key), validated);
    EXPECT_EQ(validated->ValidityChecks, round);
  }
  validated->ReturnToPool();
}

// Three connections meet the clear in different states: one is out, one is idle until a take
// reaches it, and one is idle until a validation pass.
TEST_F(ConnectionPool, AsyncClearDisposesOfEveryConnectionAtItsNextUse) {
  const Key key(database_);
  TSqliteConnection* out = take(key);
  TSqliteConnection* idleForTake = take(key);
  TSqliteConnection* idleForPass = take(key);
  TCRLocalConnectionPool& pool = poolOf(out);
  // A used connection has a log; a new one, perhaps at the same address, has none.
  idleForTake->ExecuteSQL(u"SELECT 1");
  idleForTake->ReturnToPool();
  idleForPass->ReturnToPool();
  TCRConnectionPoolManager::AsyncClear(sqliteManager);
  // The call itself closes nothing; it only marks what exists at that moment.
  EXPECT_EQ(handles(), 3);

  // idleForTake was returned first, so this take reaches it, closes it and opens a new connection:
  // 3 - 1 + 1 leaves 3 handles.
  TSqliteConnection* fresh = take(key);
  EXPECT_TRUE(fresh->Log.empty());
  EXPECT_EQ(handles(), 3);
  EXPECT_FALSE(TCRConnectionPool::PutConnection(out));
  EXPECT_EQ(handles(), 2);
  // The pass removes idleForPass, the last connection from before the clear. The one handle left
  // belongs to fresh, which the pool accepts because it was made afterwards.
  pool.ValidateConnections();
  EXPECT_EQ(pool.PooledConnectionsCount(), 0);
  EXPECT_EQ(handles(), 1);
  EXPECT_TRUE(TCRConnectionPool::PutConnection(fresh));
}

// Eight passes without traffic keep a connection even under MinPoolSize; the ninth drops it.
TEST_F(ConnectionPool, AnIdleConnectionLivesEightPasses) {
  Key key(database_);
  // Higher than the three connections in the pool, so there is no surplus to trim and only the
  // idle limit can remove them.
  key.MinPoolSize = 5;
  const auto [poolPointer, taken] = idle(key, 3);
  TCRLocalConnectionPool& pool = *poolPointer;
  for (int pass = 1; pass <= 8; ++pass) {
    pool.ValidateConnections();
    EXPECT_EQ(pool.PooledConnectionsCount(), 3) << "pass " << pass;
  }
  // The first pass after a return does not check the connection, so eight passes make seven
  // checks.
  EXPECT_EQ(taken[0]->ValidityChecks, 7);
  pool.ValidateConnections();
  EXPECT_EQ(pool.PooledConnectionsCount(), 0);
  EXPECT_EQ(handles(), 0);
}

TEST_F(ConnectionPool, PassesTrimTheSurplusOverMinPoolSizeOldestFirst) {
  Key key(database_);
  key.MinPoolSize = 2;
  // Ten idle connections over a minimum of two make a surplus of 8.
  const auto [poolPointer, taken] = idle(key, 10);
  TCRLocalConnectionPool& pool = *poolPointer;

  // The first pass neither trims nor checks. Trimming starts with the second one, which takes 10
  // down to 9 and checks the connections that stay.
  pool.ValidateConnections();
  EXPECT_EQ(pool.PooledConnectionsCount(), 10);
  EXPECT_EQ(taken[9]->ValidityChecks, 0);
  pool.ValidateConnections();
  EXPECT_EQ(pool.PooledConnectionsCount(), 9);
  EXPECT_EQ(taken[9]->ValidityChecks, 1);
  // Surplus 7 after the second pass: one more each pass.
  pool.ValidateConnections();
  EXPECT_EQ(pool.PooledConnectionsCount(), 8);

  std::vector<TSqliteConnection*> left;
  for (int i = 0; i < 8; ++i) left.push_back(take(key));
  // taken[0] and taken[1] are gone, and the rest come out in their order of return, so the passes
  // do not reorder the queue.
  EXPECT_EQ(left, std::vector<TSqliteConnection*>(taken.begin() + 2, taken.end()));
  for (TSqliteConnection* connection : left) connection->ReturnToPool();
}

TEST_F(ConnectionPool, TheValidationThreadFreesAnEmptiedPoolInItsPass) {
  // Set while no pool exists yet, so the short period applies from the first pass on.
  SqlitePools::ValidatePeriod = 10;
  TSqliteConnection* connection = take(Key(database_));
  connection->ReturnToPool();
  // Leaves the idle connection marked for disposal. No take follows, so only the background pass
  // can close it and then drop the empty pool.
  TCRConnectionPoolManager::AsyncClear(sqliteManager);
  // The pass runs on another thread at its own time. Polling up to a deadline lets the test fail
  // instead of hanging if the pool stays.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (TCRConnectionPoolManager::PoolCount(sqliteManager) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(TCRConnectionPoolManager::PoolCount(sqliteManager), 0);
  EXPECT_EQ(handles(), 0);
}

TEST_F(ConnectionPool, AFailedConnectFreesItsSlot) {
  Key key(database_);
  key.Server = u"/nonexistent-folder/canteen.db";
  key.MaxPoolSize = 1;
  // With one slot and no wait, a slot lost by the first attempt would end the second one in the
  // pool-full error instead of the ESqliteError expected here.
  SqliteRing::SlotWaitTimeout = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      take(key);
      FAIL() << "connected to a missing folder";
    } catch (const ESqliteError& E) {
      EXPECT_EQ(E.Code(), 14);
    }
  }
  EXPECT_EQ(handles(), 0);
}

TEST_F(ConnectionPool, ConnectionsOutWhenTheManagerIsClearedAreDestroyedAtTheirReturn) {
  const Key key(database_);
  TSqliteConnection* out = take(key);
  TSqliteConnection* idle = take(key);
  idle->ReturnToPool();
  // Removes the pool from the manager and closes the idle connection, but leaves the one that is
  // out untouched, as its holder may still be using it.
  TCRConnectionPoolManager::Clear(sqliteManager);
  EXPECT_EQ(TCRConnectionPoolManager::PoolCount(sqliteManager), 0);
  EXPECT_EQ(handles(), 1);
  // Must stay callable on a connection whose pool the manager has already dropped. The return
  // afterwards destroys the connection instead of keeping it.
  TCRConnectionPool::InvalidatePoolOf(out);
  EXPECT_FALSE(TCRConnectionPool::PutConnection(out));
  EXPECT_EQ(handles(), 0);

  // A new pool serves the same key afterwards.
  TSqliteConnection* again = take(key);
  EXPECT_EQ(TCRConnectionPoolManager::PoolCount(sqliteManager), 1);
  again->ReturnToPool();
}

TEST_F(ConnectionPool, AReturnedConnectionForgetsItsComponentAndErrorHandler) {
  const Key key(database_);
  TSqliteConnection* connection = take(key);
  TSqliteDAConnection component(nullptr);
  // The component is a local of this test, while the connection lives on in the pool. A pointer
  // left in place would dangle once the component is gone.
  connection->FComponent = &component;
  connection->FOnError = [](rtl::Exception&, bool&, bool&, bool&, Integer, TConnLostCause&) {};
  connection->ReturnToPool();
  EXPECT_EQ(take(key), connection);
  EXPECT_EQ(connection->FComponent, nullptr);
  EXPECT_FALSE(static_cast<bool>(connection->FOnError));
  connection->ReturnToPool();
}

TEST_F(ConnectionPool, ReturningToAnotherPoolIsRefused) {
  TSqliteConnection* connection = take(Key(database_));
  Key otherKey(database_);
  otherKey.Username = u"waiter";
  TSqliteConnection* other = take(otherKey);
  TCRConnectionPool& ownPool = poolOf(connection);
  // Makes the connection point to a pool that did not create it, which the return has to detect.
  connection->SetPool(&poolOf(other));
  EXPECT_THROW(connection->ReturnToPool(), rtl::EAssertionFailed);
  // The original pool must be put back before the final return. Its success also shows that the
  // refused return left the connection intact.
  connection->SetPool(&ownPool);
  connection->ReturnToPool();
  other->ReturnToPool();
}

TEST_F(ConnectionPool, ComponentsTakeAndGiveBackTheirProviderConnection) {
  TSqliteDAConnection first(nullptr);
  first.SetServer(rtl::UTF8ToString(database_.path()));
  first.SetLoginPrompt(false);
  first.SetPooling(true);
  // OpenedHandles is a running total of opens, unlike OpenHandles, which counts those open now.
  // Only the total shows that five rounds shared one connect.
  const int openedBefore = TSqliteConnection::OpenedHandles();
  for (int round = 0; round < 5; ++round) {
    first.Connect();
    first.GetIConnection()->ExecuteSQL(u"SELECT 1");
    first.Disconnect();
    EXPECT_EQ(first.GetIConnection(), nullptr);
  }
  EXPECT_EQ(handles(), 1);
  EXPECT_EQ(TSqliteConnection::OpenedHandles() - openedBefore, 1);

  // A fatal error drops the connection from the pool and makes the others suspect.
  TSqliteDAConnection second(nullptr);
  second.SetServer(rtl::UTF8ToString(database_.path()));
  second.SetLoginPrompt(false);
  second.SetPooling(true);
  // Without a reconnect, so that the error reaches the component.
  first.Options().SetLocalFailover(true);
  first.Connect();
  second.Connect();
  // The pointer stays valid after second disconnects because the pool keeps this connection.
  auto* kept = static_cast<TSqliteConnection*>(second.GetIConnection());
  static_cast<TSqliteConnection*>(first.GetIConnection())->FailStatements(0, 1, true);
  EXPECT_THROW(first.GetIConnection()->ExecuteSQL(u"SELECT 1"), ESqliteError);
  EXPECT_FALSE(first.Connected());
  second.Disconnect();
  // This connection was out when the error on the other one made the pool suspect, so its return
  // runs one check and it is kept.
  EXPECT_EQ(kept->ValidityChecks, 1);
  EXPECT_EQ(handles(), 1);
  // The broken one goes back when the component lets go of it, and the pool drops it.
  first.SetPooling(false);
  EXPECT_EQ(TCRConnectionPoolManager::PoolCount(sqliteManager), 1);
  EXPECT_EQ(handles(), 1);
  first.SetPooling(true);
  first.Connect();
  EXPECT_EQ(first.GetIConnection(), kept);
  first.Disconnect();
}

TEST_F(ConnectionPool, ReportsEveryStepToTheMonitor) {
  TSqliteSQLMonitor monitor(nullptr);
  monitor.SetOptions({moCustom});
  monitor.SetTraceFlags(TDATraceFlags{tfPool});
  std::vector<std::string> texts;
  monitor.OnSQL = [&](rtl::TObject*, const String& Text, TDATraceFlag Flag) {
    EXPECT_EQ(Flag, tfPool);
    texts.push_back(rtl::StringToUTF8(Text));
  };
  // Activated before the first connect, because the creation of the pool is the first event
  // expected.
  monitor.SetActive(true);
  TSqliteDAConnection component(nullptr);
  component.SetServer(rtl::UTF8ToString(database_.path()));
  component.SetUsername(u"cook");
  component.SetLoginPrompt(false);
  component.SetPooling(true);
  component.Connect();
  component.Disconnect();
  // Closes the idle connection and the pool while the monitor is still listening, which yields the
  // last two texts.
  TCRConnectionPoolManager::Clear(sqliteManager);
  // The whole list is compared, so an extra or misplaced event fails too. The counts are of idle
  // connections after the step: 0 once taken, 1 once returned, 0 once destroyed.
  const std::vector<std::string> expected = {
      "Connection pool created\r\nUsername=cook\rServer=" + database_.path() +
          "\rMinPoolSize=0\rMaxPoolSize=100\rConnectionLifeTime=0\rValidate=False\r",
      "Connection created in pool",
      "Connection taken from pool. Pool has 0 connection(s)",
      "Connection returned to pool. Pool has 1 connection(s)",
      "Connection destroyed in pool. Pool has 0 connection(s)",
      "Connection pool destroyed",
  };
  EXPECT_EQ(texts, expected);
}

TEST_F(ConnectionPool, StaysConsistentUnderEightThreadsWhilePassesRun) {
  SqlitePools::ValidatePeriod = 1;
  Key key(database_);
  // Eight threads compete for six slots, so takes regularly have to wait for a return.
  key.MaxPoolSize = 6;
  key.MinPoolSize = 1;
  SqliteRing::SlotWaitTimeout = 5000;
  std::atomic<bool> stop{false};
  std::atomic<int> takes{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own generator, since one cannot be shared without locking. The seeds 1
      // to 8 give each a different but repeatable sequence.
      std::minstd_rand random(static_cast<unsigned>(t + 1));
      while (!stop.load()) {
        TSqliteConnection* connection;
        try {
          connection = take(key);
        } catch (const std::exception&) {
          ++failures;
          continue;
        }
        ++takes;
        // Three of the sixteen outcomes spoil the connection or its pool before the return; the
        // other thirteen return it unharmed.
        switch (random() % 16) {
          case 0: connection->SetIsValid(false); break;
          case 1: TCRConnectionPool::InvalidatePoolOf(connection); break;
          case 2: connection->LoseLink(); break;
          default: break;
        }
        connection->ReturnToPool();
        if (random() % 64 == 0) TCRConnectionPoolManager::AsyncClear(sqliteManager);
      }
    });
  }
  std::this_thread::sleep_for(stressTime);
  stop = true;
  // All threads must have finished, and so returned their connections, before the clear and the
  // handle count below. One still out would keep its handle open.
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(takes.load(), 0);
  // A slot lost in any of the races would sooner or later make a take time out and be counted
  // here.
  EXPECT_EQ(failures.load(), 0);
  TCRConnectionPoolManager::Clear(sqliteManager);
  EXPECT_EQ(handles(), 0);
}

}  // namespace
}  // namespace velmora::dac::testing
