// Pools of provider connections, their managers and the process-wide manager list.
#include "dac/access/CRConnectionPool.h"

#include <algorithm>
#include <cstdlib>
#include <shared_mutex>
#include <unordered_set>
#include <utility>

#include "dac/core/MemData.h"
#include "dac/net/CRVio.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Ticks.h"

namespace velmora::dac {

namespace {

// Held shared while a connection goes back into its pool and exclusively while a pool is
// freed, so that a return never runs inside a pool being destroyed.
std::shared_mutex& poolLifetimeLock() {
  // A function-local static is built on first use, so it is ready whichever global object asks for
  // it first.
  static std::shared_mutex lock;
  return lock;
}

// Connections that were out when their pool was freed; guarded by poolLifetimeLock.
std::unordered_set<TCRConnection*>& orphanedConnections() {
  static std::unordered_set<TCRConnection*> orphans;
  return orphans;
}

// Disconnects and frees a connection; a connection on its way out has nothing to report.
void destroyConnection(TCRConnection* Connection) {
  // Two separate try blocks, so that a Disconnect that throws does not stop the object from being
  // deleted.
  try {
    Connection->Disconnect();
  } catch (...) {
  }
  try {
    delete Connection;
  } catch (...) {
  }
}

// An entry's position in the list is the index stored in its manager class, so entries must not be
// reordered or erased singly.
struct ManagerEntry {
  TCRConnectionPoolManagerClass managerClass;
  std::unique_ptr<TCRConnectionPoolManager> manager;
};

struct ManagerList {
  std::mutex lock;
  std::vector<ManagerEntry> managers;
  // Stays true after the managers are freed, so the exit handler is registered once per process
  // even if managers are created again.
  bool finalizationRegistered = false;
};

ManagerList& managerList() {
  static ManagerList list;
  return list;
}

// Caller holds the list's lock; nil when the class has no manager.
TCRConnectionPoolManager* findManager(ManagerList& list, TCRConnectionPoolManagerClass ManagerClass) {
  // A negative index means the class has no entry; FreeConnectionPoolManagers writes -1 back when
  // it empties the list.
  const Integer index = ManagerClass->GetPoolManagerIndex();
  return index < 0 ? nullptr : list.managers[static_cast<std::size_t>(index)].manager.get();
}

}  // namespace

// ---- TCRConnectionParameters ----

TCRConnectionParameters::TCRConnectionParameters()
    : FHttpOptions(std::make_unique<THttpOptions>()), FProxyOptions(std::make_unique<TProxyOptions>()) {}

TCRConnectionParameters::~TCRConnectionParameters() = default;

// Gives an empty set that the pool constructor fills through Assign, so that a pool keeps
// parameters of its own.
std::unique_ptr<TCRConnectionParameters> TCRConnectionParameters::Create() const {
  return std::make_unique<TCRConnectionParameters>();
}

// Copies from this object into Dest. A destination of another kind is left to the base class.
void TCRConnectionParameters::AssignTo(rtl::TPersistent* Dest) {
  auto* dest = dynamic_cast<TCRConnectionParameters*>(Dest);
  if (dest == nullptr) {
    TPersistent::AssignTo(Dest);
    return;
  }
  dest->MinPoolSize = MinPoolSize;
  dest->MaxPoolSize = MaxPoolSize;
  dest->Username = Username;
  dest->Password = Password;
  dest->Server = Server;
  dest->ConnectionLifeTime = ConnectionLifeTime;
  dest->Validate = Validate;
  dest->IOHandler = IOHandler;
  dest->OnError = OnError;
  // The option objects are copied by content, because each parameter set owns its own pair.
  dest->FHttpOptions->Assign(FHttpOptions.get());
  dest->FProxyOptions->Assign(FProxyOptions.get());
}

// Decides whether an existing pool can serve a request. User name and server ignore case while the
// password must match exactly. A difference in a pool setting, such as MaxPoolSize 10 against 20,
// is enough for a separate pool. OnError is left out because InternalGetConnection replaces it in
// the matching pool.
bool TCRConnectionParameters::Equals(const TCRConnectionParameters* ConnectionParameters) const {
  if (ConnectionParameters == nullptr) return false;
  const TCRConnectionParameters& other = *ConnectionParameters;
  return MinPoolSize == other.MinPoolSize && MaxPoolSize == other.MaxPoolSize &&
         ConnectionLifeTime == other.ConnectionLifeTime && Validate == other.Validate &&
         rtl::SameText(Username, other.Username) && rtl::SameText(Server, other.Server) &&
         Password == other.Password && IOHandler == other.IOHandler &&
         FHttpOptions->Equals(other.FHttpOptions.get()) && FProxyOptions->Equals(other.FProxyOptions.get());
}

// This class accepts no property at all: any id ends in an assertion whose message is the number.
bool TCRConnectionParameters::SetProp(TPropId Prop, const rtl::Variant&) {
  rtl::AssertFailed(rtl::IntToStr(Prop), __FILE__, __LINE__);
}

String TCRConnectionParameters::AsString() const { return LoginInfoAsString() + PoolInfoAsString(); }

String TCRConnectionParameters::LoginInfoAsString() const {
  // The password is not part of this text. Each entry ends with a carriage return, so the pool
  // part can be appended directly.
  return rtl::Format(u"Username=%s\rServer=%s\r", {Username, Server});
}

String TCRConnectionParameters::PoolInfoAsString() const {
  return rtl::Format(u"MinPoolSize=%d\rMaxPoolSize=%d\rConnectionLifeTime=%d\rValidate=",
                     {MinPoolSize, MaxPoolSize, ConnectionLifeTime}) +
         (Validate ? u"True" : u"False") + u"\r";
}

// ---- TCRConnectionPool ----

TCRConnectionPool::TCRConnectionPool(TCRConnectionPoolManager* Manager,
                                     const TCRConnectionParameters& ConnectionParameters)
    : FConnectionParameters(ConnectionParameters.Create()), FManager(Manager) {
  // The pool works on a copy, so later changes to the caller's object do not reach it. The cast is
  // there because Assign takes a non-const source.
  FConnectionParameters->Assign(const_cast<TCRConnectionParameters*>(&ConnectionParameters));
  // The floor of 1 keeps a zero or negative maximum from turning into a huge unsigned size.
  taken_.reserve(static_cast<std::size_t>(std::max<Integer>(ConnectionParameters.MaxPoolSize, 1)));
}

TCRConnectionPool::~TCRConnectionPool() = default;

// Runs just before a pool is freed. Connections still in use are moved to the orphan set, which
// tells PutConnection and InvalidatePoolOf not to follow their pool pointer any more.
void TCRConnectionPool::OrphanTaken() {
  // The exclusive lock waits for returns already in progress. It is taken before takenLock_, the
  // same order as in PutConnection, so the two cannot deadlock.
  std::unique_lock lifetime(poolLifetimeLock());
  std::lock_guard taken(takenLock_);
  orphanedConnections().insert(taken_.begin(), taken_.end());
  taken_.clear();
}

// Takes a connection back from its user. The result is true if it went into its pool, and false if
// it was an orphan and was destroyed, or if the pool did not keep it.
bool TCRConnectionPool::PutConnection(TCRConnection* CRConnection) {
  std::shared_lock lifetime(poolLifetimeLock());
  if (orphanedConnections().count(CRConnection) != 0) {
    // Shared holders only read the set; the erase needs it alone.
    lifetime.unlock();
    {
      // A shared_mutex cannot be upgraded in place: asking for the exclusive lock while still
      // holding the shared one would block forever.
      std::unique_lock alone(poolLifetimeLock());
      orphanedConnections().erase(CRConnection);
    }
    // Done with no lock held, since disconnecting can take time and would hold up other returns.
    destroyConnection(CRConnection);
    return false;
  }
  auto* pool = dynamic_cast<TCRConnectionPool*>(CRConnection->Pool());
  VELMORA_ASSERT(pool != nullptr, u"Assertion failure");
  // Must precede the return to the ring. Once the connection is there another thread may take it,
  // and TrackTaken would list it a second time.
  pool->UntrackTaken(CRConnection);
  // The manager may hand back a different connection from the one returned, which is why the
  // original was untracked first. The shared lock is still held, so the pool cannot be freed
  // during this call.
  return pool->InternalPutConnection(pool->FManager->ResolveReturnedConnection(CRConnection));
}

void TCRConnectionPool::InvalidatePoolOf(TCRConnection* Connection) {
  std::shared_lock lifetime(poolLifetimeLock());
  // The pool of an orphan has been freed, so its pointer must not be used.
  if (orphanedConnections().count(Connection) != 0) return;
  static_cast<TCRConnectionPool*>(Connection->Pool())->Invalidate();
}

void TCRConnectionPool::Report(const String& Msg, bool WithCount, bool WithParams) {
  // Without a monitor class the message is dropped.
  if (TDASQLMonitorClass monitorClass = FManager->SQLMonitorClass(); monitorClass != nullptr)
    monitorClass->PoolMessage(this, Msg, WithCount, WithParams);
}

void TCRConnectionPool::TrackTaken(TCRConnection* Connection) {
  std::lock_guard taken(takenLock_);
  taken_.push_back(Connection);
}

// The list is unordered, so the last entry fills the gap and nothing has to be shifted. Returning
// a connection that is not listed as taken, for example the same one twice, fails the assertion.
void TCRConnectionPool::UntrackTaken(TCRConnection* Connection) {
  std::lock_guard taken(takenLock_);
  auto it = std::find(taken_.begin(), taken_.end(), Connection);
  VELMORA_ASSERT(it != taken_.end(), u"Assertion failure");
  *it = taken_.back();
  taken_.pop_back();
}

// ---- TCRLocalConnectionPool ----

TCRLocalConnectionPool::TCRLocalConnectionPool(TCRConnectionPoolManager* Manager,
                                               const TCRConnectionParameters& ConnectionParameters)
    : TCRConnectionPool(Manager, ConnectionParameters),
      Ring(ConnectionParameters.MaxPoolSize, ConnectionParameters.MinPoolSize) {}

TCRLocalConnectionPool::~TCRLocalConnectionPool() {
  Ring::Clear();
  Report(u"Connection pool destroyed", false, false);
}

void TCRLocalConnectionPool::ValidateConnections() { Ring::ValidateConnections(); }
void TCRLocalConnectionPool::Clear() { Ring::Clear(); }

void TCRLocalConnectionPool::DeferredClear() {
  Ring::Invalidate();
  ++FClearVersion;
}

Integer TCRLocalConnectionPool::CountConnections() { return Ring::CountConnections(); }
Integer TCRLocalConnectionPool::PooledConnectionsCount() { return Ring::IdleCount(); }
TCRConnection* TCRLocalConnectionPool::GetConnection() { return Ring::GetConnection(); }
void TCRLocalConnectionPool::Invalidate() { Ring::Invalidate(); }

// Sets the login from the pool's own copy of the parameters; CreatePooledConnection calls it
// before connecting.
void TCRLocalConnectionPool::InitConnection(TCRConnection& Connection) {
  Connection.SetServer(FConnectionParameters->Server);
  Connection.SetUsername(FConnectionParameters->Username);
  Connection.SetPassword(FConnectionParameters->Password);
}

bool TCRLocalConnectionPool::InternalPutConnection(TCRConnection* CRConnection) {
  VELMORA_ASSERT(CRConnection->Pool() == this, u"Assertion failure");
  // An idle connection has no pool link; HandOut sets it again when the connection is next taken.
  CRConnection->SetPool(nullptr);
  // On false the connection is not in the pool, so the message about its return is skipped.
  if (!Ring::PutBack(CRConnection)) return false;
  Report(u"Connection returned to pool", true, false);
  return true;
}

// Makes a connection, sets its login and connects it; the caller receives ownership of the raw
// pointer. The creation message goes out before connecting, so a failed attempt reports both a
// creation and a destruction.
TCRConnection* TCRLocalConnectionPool::CreatePooledConnection() {
  std::unique_ptr<TCRConnection> connection = GetConnectionClass()();
  InitConnection(*connection);
  Report(u"Connection created in pool", false, false);
  try {
    connectConnection(*connection);
  } catch (...) {
    // Ownership is released first because DestroyPooledConnection deletes the object; the
    // unique_ptr would otherwise delete it again.
    DestroyPooledConnection(connection.release());
    throw;
  }
  return connection.release();
}

// Brackets the connect with the busy notices and sends the closing one on failure as well, so the
// pair stays balanced.
void TCRLocalConnectionPool::connectConnection(TCRConnection& Connection) {
  NotifyBusyBegin();
  try {
    Connection.Connect(String());
  } catch (...) {
    NotifyBusyEnd();
    throw;
  }
  NotifyBusyEnd();
}

void TCRLocalConnectionPool::DestroyPooledConnection(TCRConnection* Connection) {
  destroyConnection(Connection);
  Report(u"Connection destroyed in pool", true, false);
}

// Asks the connection itself and then stamps it with the ring's current invalidate version. The
// stamp spares it another check until the version moves on, unless the caller demands one.
bool TCRLocalConnectionPool::checkValid(TCRConnection* Connection) {
  bool valid;
  try {
    valid = Connection->CheckIsValid();
  } catch (const std::exception&) {
    // A check that cannot even run leaves a connection nobody can use.
    valid = false;
  }
  Connection->FPoolVersion = Ring::InvalidateVersion();
  return valid;
}

bool TCRLocalConnectionPool::lifeTimeOver(const TCRConnection* Connection) const {
  const Integer lifeTime = FConnectionParameters->ConnectionLifeTime;
  // A lifetime of 0 means no limit. With 60000, a connection of age 60000 is still kept and one of
  // 60001 is over.
  return lifeTime != 0 &&
         rtl::TickCountDiff(Connection->ConnectionTime(), rtl::GetTickCount()) > static_cast<rtl::Cardinal>(lifeTime);
}

// The age of the connection is not looked at here; that is left to the return and to UsableOnPass.
bool TCRLocalConnectionPool::UsableOnTake(TCRConnection* Connection) {
  if (Connection->FPoolVersion < FClearVersion.load()) return false;
  // With Validate off, a check is made just for an outdated stamp: a connection stamped 3 is
  // checked when the version is 4 and passes at once when it is 3.
  if (FConnectionParameters->Validate || Connection->FPoolVersion < Ring::InvalidateVersion())
    return checkValid(Connection);
  return true;
}

// The tests that need no full check come first, and checkValid runs if the stamp is older than the
// current invalidate version.
bool TCRLocalConnectionPool::UsableOnReturn(TCRConnection* Connection) {
  if (lifeTimeOver(Connection) || !Connection->IsValid() || Connection->FPoolVersion < FClearVersion.load())
    return false;
  return Connection->FPoolVersion >= Ring::InvalidateVersion() || checkValid(Connection);
}

bool TCRLocalConnectionPool::UsableOnPass(TCRConnection* Connection, bool Recent) {
  if (lifeTimeOver(Connection) || Connection->FPoolVersion < FClearVersion.load()) return false;
  // A recently used connection with a current stamp is accepted unchecked; all others that pass
  // the line above are checked.
  if (Recent && Connection->FPoolVersion >= Ring::InvalidateVersion()) return true;
  return checkValid(Connection);
}

// Ties the connection to this pool for the time it is out: the pool link leads PutConnection back
// here, and the taken list lets OrphanTaken find it if the pool goes first.
void TCRLocalConnectionPool::HandOut(TCRConnection* Connection) {
  Connection->SetPool(this);
  Connection->FPoolVersion = Ring::InvalidateVersion();
  TrackTaken(Connection);
  Report(u"Connection taken from pool", true, false);
}

// ---- TCRConnectionPoolManager ----

TCRConnectionPoolManager::TCRConnectionPoolManager() = default;
TCRConnectionPoolManager::~TCRConnectionPoolManager() = default;

// Finds or creates the manager of the class under the list's lock. The monitor class is stored at
// creation; for a manager that already exists the argument is ignored.
TCRConnection* TCRConnectionPoolManager::GetConnection(TCRConnectionPoolManagerClass ManagerClass,
                                                       const TCRConnectionParameters& ConnectionParameters,
                                                       TDASQLMonitorClass SQLMonitorClass) {
  TCRConnectionPoolManager* manager;
  {
    ManagerList& list = managerList();
    std::lock_guard lock(list.lock);
    manager = findManager(list, ManagerClass);
    if (manager == nullptr) {
      std::unique_ptr<TCRConnectionPoolManager> created = ManagerClass->CreateManager();
      created->FSQLMonitorClass = SQLMonitorClass;
      manager = created.get();
      // The size before push_back is the index the new entry will get: with two managers present
      // it is 2.
      ManagerClass->SetPoolManagerIndex(static_cast<Integer>(list.managers.size()));
      list.managers.push_back({ManagerClass, std::move(created)});
      // Registered after the first monitor class exists, so it runs before that goes away.
      if (!list.finalizationRegistered) {
        list.finalizationRegistered = true;
        std::atexit(FreeConnectionPoolManagers);
      }
    }
  }
  // Called after the lock is released, so a slow connect does not block requests for other
  // managers.
  return manager->InternalGetConnection(ConnectionParameters);
}

// The first function picks a pool with equal parameters, the second creates one if none fits, and
// the third takes the connection from the chosen pool.
TCRConnection* TCRConnectionPoolManager::InternalGetConnection(const TCRConnectionParameters& ConnectionParameters) {
  return FPools.WithPool(
      [&](TCRConnectionPool& pool) {
        if (!pool.ConnectionParameters().Equals(&ConnectionParameters)) return false;
        // A pool reports errors to the handler of the latest request, since requests that differ
        // just in OnError share it.
        pool.ConnectionParameters().OnError = ConnectionParameters.OnError;
        return true;
      },
      [&] {
        std::unique_ptr<TCRConnectionPool> pool = CreateConnectionPool(ConnectionParameters);
        pool->Report(u"Connection pool created", false, true);
        return pool;
      },
      [](TCRConnectionPool& pool) { return pool.GetConnection(); });
}

// A class that has no manager yet has nothing to clear, and none is created for it.
void TCRConnectionPoolManager::Clear(TCRConnectionPoolManagerClass ManagerClass) {
  ManagerList& list = managerList();
  std::lock_guard lock(list.lock);
  if (TCRConnectionPoolManager* manager = findManager(list, ManagerClass)) manager->FPools.Clear();
}

// Unlike Clear, this leaves the pools in place and asks each one to clear itself later through
// DeferredClear.
void TCRConnectionPoolManager::AsyncClear(TCRConnectionPoolManagerClass ManagerClass) {
  ManagerList& list = managerList();
  std::lock_guard lock(list.lock);
  if (TCRConnectionPoolManager* manager = findManager(list, ManagerClass))
    manager->FPools.ForEach([](TCRConnectionPool& pool) { pool.DeferredClear(); });
}

Integer TCRConnectionPoolManager::PoolCount(TCRConnectionPoolManagerClass ManagerClass) {
  ManagerList& list = managerList();
  std::lock_guard lock(list.lock);
  TCRConnectionPoolManager* manager = findManager(list, ManagerClass);
  return manager == nullptr ? 0 : manager->FPools.PoolCount();
}

// Runs at process exit through atexit and may also be called earlier; a later GetConnection then
// builds a new manager.
void FreeConnectionPoolManagers() {
  std::vector<ManagerEntry> managers;
  {
    ManagerList& list = managerList();
    std::lock_guard lock(list.lock);
    // The entries are moved to a local list so that they are destroyed after the lock is released.
    // The indices are reset under the same lock, so no class points into the emptied list.
    managers.swap(list.managers);
    for (ManagerEntry& entry : managers) entry.managerClass->SetPoolManagerIndex(-1);
  }
  // Each manager joins its validation thread and frees its pools.
  managers.clear();
}

}  // namespace velmora::dac

// Replaces the standard deleter, so every unique_ptr to the base pool type orphans the connections
// still out before the destructor starts. A unique_ptr declared for a derived pool type uses
// another deleter and would skip this step.
void std::default_delete<velmora::dac::TCRConnectionPool>::operator()(velmora::dac::TCRConnectionPool* Pool) const {
  Pool->OrphanTaken();
  delete Pool;
}
