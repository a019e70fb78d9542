#pragma once
// The machinery every connection pool shares: a fixed ring of idle connections with return
// stamps, slot reservations with a busy event, the eight-pass trimming of idle connections,
// and the manager's validation thread. A pool derives from TConnectionPoolRing<Pool, Connection>
// and supplies the hooks that differ between pools:
//   Connection* CreatePooledConnection();          a new connection (the slot is reserved)
//   void DestroyPooledConnection(Connection*);    disconnect and free it; must not raise
//   bool UsableOnTake(Connection*);               check of an idle connection before reuse
//   bool UsableOnReturn(Connection*);             whether a returned connection may stay
//   bool UsableOnPass(Connection*, bool recent);  validation-pass check; recent = returned
//                                                 since the previous pass
//   void HandOut(Connection*);                    mark it as taken from this pool
// Lock order: FLockPooled before FLockTaken; FLockVersion alone.

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Ticks.h"

namespace velmora::dac {

template <typename Pool, typename Connection>
class TConnectionPoolRing {
 public:
  // How long a take waits for a free slot; tests shorten it.
  static inline std::atomic<rtl::Cardinal> SlotWaitTimeout{30000};

  explicit TConnectionPoolRing(rtl::Integer maxPoolSize, rtl::Integer minPoolSize)
      : FMaxPoolSize(std::max<rtl::Integer>(maxPoolSize, 1)),
        FMinPoolSize(minPoolSize),
        FPooledConnections(static_cast<std::size_t>(FMaxPoolSize), nullptr),
        FVersions(static_cast<std::size_t>(FMaxPoolSize), 0) {}
  TConnectionPoolRing(const TConnectionPoolRing&) = delete;
  TConnectionPoolRing& operator=(const TConnectionPoolRing&) = delete;

  // A connection for the caller: the oldest idle one that passes its check, else a new one.
  // Exception "Maximum connections reached in pool" when no slot frees in time.
  Connection* GetConnection() {
    if (hBusy.WaitFor(SlotWaitTimeout.load()) != rtl::wrSignaled) throw rtl::Exception(kPoolFull);
    {
      std::lock_guard taken(FLockTaken);
      if (FTakenConnectionsCount >= FMaxPoolSize) throw rtl::Exception(kPoolFull);
      reserveSlot();
    }
    Connection* connection = nullptr;
    {
      std::lock_guard pooled(FLockPooled);
      rtl::Integer stamp = 0;
      connection = takeHead(stamp);
    }
    if (connection != nullptr && !self().UsableOnTake(connection)) {
      destroy(connection, true);
      connection = nullptr;
    }
    if (connection == nullptr) {
      try {
        connection = self().CreatePooledConnection();
      } catch (...) {
        releaseSlot();
        throw;
      }
    }
    self().HandOut(connection);
    return connection;
  }

  // True when the connection went back into the ring, False when it was destroyed.
  bool PutBack(Connection* connection) {
    if (!self().UsableOnReturn(connection)) {
      destroy(connection, false);
      return false;
    }
    rtl::Integer stamp;
    {
      std::lock_guard version(FLockVersion);
      stamp = ++FVersion;
    }
    returnConnection(connection, stamp);
    return true;
  }

  // One trimming and checking pass over the idle connections.
  void ValidateConnections() {
    const rtl::Integer previousPass = FStatistics[0];
    const rtl::Integer eightPassesAgo = FStatistics[7];
    std::copy_backward(FStatistics, FStatistics + 7, FStatistics + 8);
    {
      std::lock_guard version(FLockVersion);
      FStatistics[0] = FVersion;
    }
    const rtl::Integer toTrim = (FDoomedConnectionsCount + 6) / 8;
    rtl::Integer tail;
    {
      std::lock_guard pooled(FLockPooled);
      FDoomedConnectionsCount = FPooledConnectionsCount - FMinPoolSize - toTrim;
      tail = FTail;
    }
    rtl::Integer trimmed = 0;
    for (;;) {
      Connection* connection = nullptr;
      rtl::Integer stamp = 0;
      {
        std::lock_guard pooled(FLockPooled);
        if (FHead == tail || FPooledConnectionsCount == 0) break;
        std::lock_guard taken(FLockTaken);
        if (FTakenConnectionsCount >= FMaxPoolSize) break;
        reserveSlot();
        connection = takeHead(stamp);
      }
      if (stamp <= eightPassesAgo || !self().UsableOnPass(connection, stamp > previousPass)) {
        destroy(connection, false);
        ++trimmed;
      } else {
        returnConnection(connection, stamp);
      }
    }
    for (; trimmed < toTrim; ++trimmed) {
      Connection* connection = nullptr;
      {
        std::lock_guard pooled(FLockPooled);
        if (FPooledConnectionsCount == 0) break;
        std::lock_guard taken(FLockTaken);
        if (FTakenConnectionsCount >= FMaxPoolSize) break;
        reserveSlot();
        rtl::Integer stamp = 0;
        connection = takeHead(stamp);
      }
      destroy(connection, false);
    }
  }

  // Destroys every idle connection.
  void Clear() {
    for (;;) {
      Connection* connection = nullptr;
      {
        std::lock_guard pooled(FLockPooled);
        if (FPooledConnectionsCount == 0) return;
        std::lock_guard taken(FLockTaken);
        reserveSlot();
        rtl::Integer stamp = 0;
        connection = takeHead(stamp);
      }
      destroy(connection, false);
    }
  }

  rtl::Integer CountConnections() {
    std::lock_guard pooled(FLockPooled);
    std::lock_guard taken(FLockTaken);
    return FPooledConnectionsCount + FTakenConnectionsCount;
  }
  rtl::Integer IdleCount() {
    std::lock_guard pooled(FLockPooled);
    return FPooledConnectionsCount;
  }

  // Every connection, idle or taken, must pass its check before its next reuse.
  void Invalidate() { ++FInvalidateVersion; }
  rtl::Integer InvalidateVersion() const { return FInvalidateVersion.load(); }

 protected:
  static constexpr const char16_t* kPoolFull = u"Maximum connections reached in pool";

 private:
  Pool& self() { return static_cast<Pool&>(*this); }

  // Caller holds FLockTaken.
  void reserveSlot() {
    if (++FTakenConnectionsCount >= FMaxPoolSize) hBusy.ResetEvent();
  }
  void releaseSlot() {
    std::lock_guard taken(FLockTaken);
    --FTakenConnectionsCount;
    hBusy.SetEvent();
  }
  // Caller holds FLockPooled; nil when the ring is empty.
  Connection* takeHead(rtl::Integer& stamp) {
    if (FPooledConnectionsCount == 0) return nullptr;
    Connection* connection = FPooledConnections[FHead];
    stamp = FVersions[FHead];
    FPooledConnections[FHead] = nullptr;
    FHead = (FHead + 1) % FMaxPoolSize;
    --FPooledConnectionsCount;
    return connection;
  }
  void returnConnection(Connection* connection, rtl::Integer stamp) {
    std::lock_guard pooled(FLockPooled);
    FPooledConnections[FTail] = connection;
    FVersions[FTail] = stamp;
    FTail = (FTail + 1) % FMaxPoolSize;
    ++FPooledConnectionsCount;
    std::lock_guard taken(FLockTaken);
    --FTakenConnectionsCount;
    hBusy.SetEvent();
  }
  void destroy(Connection* connection, bool keepReservation) {
    self().DestroyPooledConnection(connection);
    if (!keepReservation) releaseSlot();
  }

  const rtl::Integer FMaxPoolSize;
  const rtl::Integer FMinPoolSize;
  std::vector<Connection*> FPooledConnections;
  rtl::Integer FPooledConnectionsCount = 0;
  rtl::Integer FHead = 0;
  rtl::Integer FTail = 0;
  std::vector<rtl::Integer> FVersions;
  rtl::Integer FVersion = 0;
  rtl::Integer FStatistics[8] = {};
  rtl::Integer FDoomedConnectionsCount = 0;
  std::atomic<rtl::Integer> FInvalidateVersion{0};
  rtl::TEvent hBusy{true, true};
  rtl::TCriticalSection FLockPooled;
  rtl::TCriticalSection FLockTaken;
  rtl::TCriticalSection FLockVersion;
  rtl::Integer FTakenConnectionsCount = 0;
};

// The pools of one manager, validated by one thread. Pool needs ValidateConnections,
// CountConnections and Clear. Lock order: FLockList before FLockGet.
template <typename Pool>
class TConnectionPoolList {
 public:
  // The pause between validation passes; tests shorten it.
  static inline std::atomic<rtl::Cardinal> ValidatePeriod{30000};

  TConnectionPoolList() : FValidateThread(std::make_unique<ValidateThread>(*this)) { FValidateThread->Start(); }
  ~TConnectionPoolList() {
    FValidateThread->TerminateAndWait();
    std::lock_guard list(FLockList);
    std::lock_guard pools(FPoolsGuard);
    FPools.clear();
  }

  // Runs fn(pool) while holding FLockGet: the first pool for which match holds, or a new one
  // from create, appended.
  template <typename Match, typename Create, typename Fn>
  auto WithPool(Match match, Create create, Fn fn) {
    std::lock_guard get(FLockGet);
    Pool* found = nullptr;
    {
      std::lock_guard pools(FPoolsGuard);
      for (auto& pool : FPools)
        if (match(*pool)) {
          found = pool.get();
          break;
        }
    }
    if (found == nullptr) {
      std::unique_ptr<Pool> pool = create();
      found = pool.get();
      std::lock_guard pools(FPoolsGuard);
      FPools.push_back(std::move(pool));
    }
    return fn(*found);
  }

  // FLockGet too: a take in progress must not find its pool freed under it.
  void Clear() {
    std::lock_guard list(FLockList);
    std::lock_guard get(FLockGet);
    std::lock_guard pools(FPoolsGuard);
    FPools.clear();
  }

  // Runs fn(pool) for every pool under FLockList.
  template <typename Fn>
  void ForEach(Fn fn) {
    std::lock_guard list(FLockList);
    std::lock_guard pools(FPoolsGuard);
    for (auto& pool : FPools) fn(*pool);
  }

  rtl::Integer PoolCount() {
    std::lock_guard pools(FPoolsGuard);
    return static_cast<rtl::Integer>(FPools.size());
  }

 private:
  class ValidateThread : public rtl::TThread {
   public:
    explicit ValidateThread(TConnectionPoolList& owner) : owner_(owner) {}
    ~ValidateThread() override { TerminateAndWait(); }

   protected:
    void TerminatedSet() override { FEvent.SetEvent(); }
    void Execute() override {
      rtl::Cardinal elapsed = 0;
      while (!Terminated()) {
        const rtl::Cardinal period = ValidatePeriod.load();
        if (elapsed < period && FEvent.WaitFor(period - elapsed) == rtl::wrSignaled) return;
        const rtl::Cardinal start = rtl::GetTickCount();
        // A failing pass ends the thread: the pools keep working, only unchecked.
        if (!owner_.validatePass(*this)) return;
        elapsed = rtl::TickCountDiff(start, rtl::GetTickCount());
      }
    }

   private:
    TConnectionPoolList& owner_;
    rtl::TEvent FEvent{true, false};
  };

  // False when the thread should end.
  bool validatePass(ValidateThread& thread) {
    std::lock_guard list(FLockList);
    std::vector<Pool*> snapshot;
    {
      std::lock_guard pools(FPoolsGuard);
      for (auto& pool : FPools) snapshot.push_back(pool.get());
    }
    try {
      for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        if (thread.Terminated()) return false;
        (*it)->ValidateConnections();
        std::lock_guard get(FLockGet);
        if ((*it)->CountConnections() == 0) {
          std::lock_guard pools(FPoolsGuard);
          FPools.erase(std::find_if(FPools.begin(), FPools.end(), [p = *it](auto& owned) { return owned.get() == p; }));
        }
      }
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }

  rtl::TCriticalSection FLockGet;
  rtl::TCriticalSection FLockList;
  // Guards only the vector itself, so an append under FLockGet leaves it readable to a pass.
  std::mutex FPoolsGuard;
  std::vector<std::unique_ptr<Pool>> FPools;
  std::unique_ptr<ValidateThread> FValidateThread;
};

}  // namespace velmora::dac
