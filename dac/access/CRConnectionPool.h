#pragma once
// Pools of provider connections. A connection component with Pooling on asks the pool
// manager of its provider for a connection and gives it back on disconnect. One manager
// per provider class lives in a process-wide list; each manager keeps one pool per distinct
// set of connection parameters and a thread that trims and checks idle connections.
//
// A provider supplies a TCRConnectionParameters descendant (its extra key fields), a
// TCRLocalConnectionPool descendant (GetConnectionClass, InitConnection) and a manager
// descendant (CreateConnectionPool) named through PoolManagerClassOf<Manager>.
//
// Texts raised: "Maximum connections reached in pool" (rtl::Exception) when no slot frees
// within the slot wait; "Assertion failure" when a connection goes back to a pool that did
// not hand it out; the decimal property id for a property no parameters class knows.

#include <atomic>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "dac/access/CRAccessConnection.h"
#include "dac/access/CRAccessTypes.h"
#include "dac/access/DASQLMonitor.h"
#include "dac/net/CRConnectionPoolRing.h"
#include "platform/rtl/Persistent.h"

namespace velmora::dac {

class TCRIOHandler;
class THttpOptions;
class TProxyOptions;
class TCRConnectionPoolManager;

// The key by which pools are told apart, and the limits of one pool.
class TCRConnectionParameters : public rtl::TPersistent {
  VELMORA_CLASS(TCRConnectionParameters, rtl::TPersistent)

 public:
  TCRConnectionParameters();
  ~TCRConnectionParameters() override;

  // A new, default object of this object's class.
  virtual std::unique_ptr<TCRConnectionParameters> Create() const;
  // Username and Server ignoring case, Password exactly, the limits, the same IOHandler
  // object and equal HTTP and proxy options; OnError is no part of the key.
  virtual bool Equals(const TCRConnectionParameters* ConnectionParameters) const;
  // The base knows no id: assertion with the id in decimal.
  virtual bool SetProp(TPropId Prop, const rtl::Variant& Value);
  // "Username=...\rServer=...\r" followed by the pool limits, each line ending in "\r".
  String AsString() const;

  THttpOptions& HttpOptions() const { return *FHttpOptions; }
  TProxyOptions& ProxyOptions() const { return *FProxyOptions; }

  Integer MinPoolSize = 0;
  Integer MaxPoolSize = 100;
  String Username;
  String Server;
  String Password;
  // Milliseconds from the connect after which a returned connection is dropped; 0 = never.
  Integer ConnectionLifeTime = 0;
  bool Validate = false;
  TCRIOHandler* IOHandler = nullptr;
  TErrorProc OnError;

 protected:
  void AssignTo(rtl::TPersistent* Dest) override;
  virtual String LoginInfoAsString() const;
  virtual String PoolInfoAsString() const;

 private:
  std::unique_ptr<THttpOptions> FHttpOptions;
  std::unique_ptr<TProxyOptions> FProxyOptions;
};

using TCRConnectionParametersClass = std::unique_ptr<TCRConnectionParameters> (*)();

// One pool: its own copy of the parameters and the connections it handed out.
class TCRConnectionPool : public rtl::TObject {
  VELMORA_CLASS(TCRConnectionPool, rtl::TObject)

 public:
  TCRConnectionPool(TCRConnectionPoolManager* Manager, const TCRConnectionParameters& ConnectionParameters);
  // Connections still out are orphaned: given back later, they are destroyed.
  ~TCRConnectionPool() override;

  virtual void ValidateConnections() {}
  virtual void Clear() {}
  // Every connection is destroyed at its next take, return or validation pass.
  virtual void DeferredClear() {}
  // Idle plus taken.
  virtual Integer CountConnections() = 0;
  // Idle connections only.
  virtual Integer PooledConnectionsCount() { return 0; }
  virtual TCRConnection* GetConnection() = 0;
  // Every connection must pass CheckIsValid before its next reuse.
  virtual void Invalidate() {}

  // Called by TCRConnection::ReturnToPool: hands the connection to its pool. True when it
  // went back into the ring, False when it was destroyed (also when its pool is gone).
  static bool PutConnection(TCRConnection* CRConnection);
  // Invalidate of the pool that handed the connection out, unless that pool is gone.
  static void InvalidatePoolOf(TCRConnection* Connection);

  TCRConnectionParameters& ConnectionParameters() const { return *FConnectionParameters; }
  TCRConnectionPoolManager* Manager() const { return FManager; }

 protected:
  virtual bool InternalPutConnection(TCRConnection* CRConnection) = 0;
  // Reports to the manager's monitor class.
  void Report(const String& Msg, bool WithCount, bool WithParams);
  // Remembers a connection handed out, so that the pool can orphan it.
  void TrackTaken(TCRConnection* Connection);
  void UntrackTaken(TCRConnection* Connection);

  std::unique_ptr<TCRConnectionParameters> FConnectionParameters;
  TCRConnectionPoolManager* FManager;

 private:
  friend class TCRConnectionPoolManager;
  friend struct std::default_delete<TCRConnectionPool>;
  // Runs before the pool is freed: its connections still out are destroyed at their return.
  void OrphanTaken();

  std::mutex takenLock_;
  std::vector<TCRConnection*> taken_;
};

}  // namespace velmora::dac

// Every owner frees a pool through this, so that no return can run inside a pool being freed.
template <>
struct std::default_delete<velmora::dac::TCRConnectionPool> {
  default_delete() = default;
  // A provider's pool, made as its own class, is owned as a pool from then on.
  template <class Derived>
    requires std::is_base_of_v<velmora::dac::TCRConnectionPool, Derived>
  default_delete(const std::default_delete<Derived>&) {}
  void operator()(velmora::dac::TCRConnectionPool* Pool) const;
};

namespace velmora::dac {

// The in-process pool: a ring of idle connections on the shared ring machinery.
class TCRLocalConnectionPool : public TCRConnectionPool,
                               public TConnectionPoolRing<TCRLocalConnectionPool, TCRConnection> {
  VELMORA_CLASS(TCRLocalConnectionPool, TCRConnectionPool)
  using Ring = TConnectionPoolRing<TCRLocalConnectionPool, TCRConnection>;
  friend Ring;

 public:
  TCRLocalConnectionPool(TCRConnectionPoolManager* Manager, const TCRConnectionParameters& ConnectionParameters);
  ~TCRLocalConnectionPool() override;

  void ValidateConnections() override;
  void Clear() override;
  void DeferredClear() override;
  Integer CountConnections() override;
  Integer PooledConnectionsCount() override;
  TCRConnection* GetConnection() override;
  void Invalidate() override;

 protected:
  virtual TCRConnectionClass GetConnectionClass() const = 0;
  // Server, Username and Password, in that order; a provider adds its own settings.
  virtual void InitConnection(TCRConnection& Connection);
  bool InternalPutConnection(TCRConnection* CRConnection) override;

 private:
  // Hooks of the ring.
  TCRConnection* CreatePooledConnection();
  void DestroyPooledConnection(TCRConnection* Connection);
  bool UsableOnTake(TCRConnection* Connection);
  bool UsableOnReturn(TCRConnection* Connection);
  bool UsableOnPass(TCRConnection* Connection, bool Recent);
  void HandOut(TCRConnection* Connection);

  bool checkValid(TCRConnection* Connection);
  bool lifeTimeOver(const TCRConnection* Connection) const;
  void connectConnection(TCRConnection& Connection);

  std::atomic<Integer> FClearVersion{0};
};

class TCRConnectionPoolManager;

// The class reference of a manager class: its slot in the process-wide list.
class TCRConnectionPoolManagerClassInfo {
 public:
  virtual ~TCRConnectionPoolManagerClassInfo() = default;
  // This class's index in the process-wide manager list, -1 when it has none.
  virtual Integer GetPoolManagerIndex() const = 0;
  virtual void SetPoolManagerIndex(Integer Value) const = 0;
  virtual std::unique_ptr<TCRConnectionPoolManager> CreateManager() const = 0;
};
using TCRConnectionPoolManagerClass = const TCRConnectionPoolManagerClassInfo*;

// Per manager class, one class-level index starting at -1.
template <class Manager>
class TPoolManagerClassOf final : public TCRConnectionPoolManagerClassInfo {
 public:
  Integer GetPoolManagerIndex() const override { return index_.load(); }
  void SetPoolManagerIndex(Integer Value) const override { index_.store(Value); }
  std::unique_ptr<TCRConnectionPoolManager> CreateManager() const override { return std::make_unique<Manager>(); }

 private:
  static inline std::atomic<Integer> index_{-1};
};
template <class Manager>
inline const TPoolManagerClassOf<Manager> PoolManagerClassOf{};

// The pools of one provider, checked by one validation thread.
class TCRConnectionPoolManager : public rtl::TObject {
  VELMORA_CLASS(TCRConnectionPoolManager, rtl::TObject)

 public:
  TCRConnectionPoolManager();
  ~TCRConnectionPoolManager() override;

  // A connected provider connection whose Pool is set, from the pool of ManagerClass whose
  // parameters equal ConnectionParameters (a new pool when none does). The caller keeps
  // ConnectionParameters. Raises what taking raises.
  static TCRConnection* GetConnection(TCRConnectionPoolManagerClass ManagerClass,
                                      const TCRConnectionParameters& ConnectionParameters,
                                      TDASQLMonitorClass SQLMonitorClass);
  // Frees every pool of the class with its idle connections; connections still out are
  // destroyed when they come back.
  static void Clear(TCRConnectionPoolManagerClass ManagerClass);
  // Every connection of every pool of the class is destroyed at its next take, return or pass.
  static void AsyncClear(TCRConnectionPoolManagerClass ManagerClass);
  // Pools of the class's manager; 0 when it has none.
  static Integer PoolCount(TCRConnectionPoolManagerClass ManagerClass);

  TDASQLMonitorClass SQLMonitorClass() const { return FSQLMonitorClass.load(); }

 protected:
  virtual std::unique_ptr<TCRConnectionPool> CreateConnectionPool(const TCRConnectionParameters& ConnectionParameters) = 0;
  virtual TCRConnection* InternalGetConnection(const TCRConnectionParameters& ConnectionParameters);

 private:
  friend class TCRConnectionPool;
  // Maps a connection being returned to the object the pool takes back.
  virtual TCRConnection* ResolveReturnedConnection(TCRConnection* Connection) { return Connection; }

  std::atomic<TDASQLMonitorClass> FSQLMonitorClass{nullptr};
  TConnectionPoolList<TCRConnectionPool> FPools;
};

// Frees every manager, its pools and their idle connections, and joins the validation
// threads; runs once at process exit, and tests call it to start afresh.
void FreeConnectionPoolManagers();

}  // namespace velmora::dac
