#pragma once
// The transaction component: one provider transaction spanning the provider connections
// of its connection components, explicit and counted implicit starts, and the default
// action that ends a transaction which must be closed.

#include <memory>
#include <utility>
#include <vector>

#include "dac/access/CRAccessConnection.h"
#include "dac/access/DASQLMonitor.h"
#include "dac/access/DBAccessErrors.h"
#include "platform/rtl/Component.h"

namespace velmora::dac {

class TCustomDASQL;

class TCustomDAConnection;

enum TCRTransactionAction { taCommit, taRollback };
enum TTransactionType { ttNative, ttMTS };

inline constexpr const char16_t* SMultipleTransactionsNotSupported =
    u"Multiple transactions are not supported by the database";
inline constexpr const char16_t* SConnectionInTransactionNotActive =
    u"One of the connections in the transaction is not active";

class TDATransaction : public rtl::TComponent {
  VELMORA_CLASS(TDATransaction, rtl::TComponent)

 public:
  explicit TDATransaction(rtl::TComponent* Owner);
  // Free (BeforeDestruction) ends an active transaction with the default close action; a
  // failure is reported on stderr and to the monitor, never raised. A plain delete does
  // the same with only this class's behaviour, as the provider's part is gone by then.
  ~TDATransaction() override;
  void BeforeDestruction() override;

  void Loaded() override;
  void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

  bool Active() const { return GetInTransaction(false); }
  TCustomDAConnection* DefaultConnection() const { return FDefaultConnection; }
  void SetDefaultConnection(TCustomDAConnection* Value);
  TCRTransactionAction DefaultCloseAction() const { return FDefaultCloseAction; }
  void SetDefaultCloseAction(TCRTransactionAction Value) { FDefaultCloseAction = Value; }
  TCRIsolationLevel IsolationLevel() const { return FIsolationLevel; }
  // Raises "Can't perform operation on active transaction" while active.
  void SetIsolationLevel(TCRIsolationLevel Value);
  TTransactionType TransactionType() const { return FTransactionType; }
  void SetTransactionType(TTransactionType Value) { FTransactionType = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // The provider transaction is the default connection's own internal one, not freed here.
  bool ShareTransaction() const { return FShareTransaction; }
  void SetShareTransaction(bool Value) { FShareTransaction = Value; }
  Integer ConnectionsCount() const { return static_cast<Integer>(FConnections.size()); }
  TCustomDAConnection* Connections(Integer Index) const { return FConnections.at(static_cast<std::size_t>(Index)); }
  TCustomDAConnection* UsedConnection() const;

  // Raises "Can't perform operation on active transaction", "Multiple transactions are
  // not supported by the database", "One of the connections in the transaction is not active".
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  // Raise "Can't perform operation on inactive transaction" when not active.
  virtual void DoCommitRetaining();
  virtual void DoRollbackRetaining();
  virtual void DoSavepoint(const String& Name);
  virtual void DoReleaseSavepoint(const String& Name);
  virtual void DoRollbackToSavepoint(const String& Name);
  void CheckActive() const;
  void CheckInactive() const;

  // Ends an active transaction with the default action. With Force a failure is reported
  // and swallowed (an EDAError resets the provider transaction first).
  virtual void CloseTransaction(bool Force);
  // Implicit use by datasets, commands and metadata components on connections that
  // support several transactions.
  virtual void AutoStartTransaction();
  virtual void AutoCommitTransaction(bool NeedCommit);
  virtual void ReleaseTransaction();
  virtual bool CanAutoCommitExplicit() const { return true; }

  virtual Integer DoAddConnection(TCustomDAConnection* Connection);
  virtual void DoRemoveConnection(TCustomDAConnection* Connection);

  // The provider transaction, or null.
  TCRTransaction* GetITransaction() const { return FITransaction; }
  // Drops a shared provider transaction (its provider connection is going away).
  void DropSharedITransaction();
  // Installs the provider transaction of GetITransactionClass when another (or none) is
  // installed: the default connection's internal one when shared, else a new one.
  void CheckITransaction();
  void PrepareTransaction(bool CheckOnly);
  void UnPrepareTransaction();
  // Called by the connection around a reconnect: an active transaction is rolled back
  // (its work is lost with the link) and, when the provider can, restarted afterwards.
  void PrepareFailOver();
  void RestoreAfterFailOver();

  virtual TCRTransactionClass GetITransactionClass() const;
  virtual TDASQLMonitorClass SQLMonitorClass() const;
  virtual bool GetInTransaction(bool CanActivate) const;

  TDATransactionErrorEvent OnError;
  rtl::TNotifyEvent OnStart, OnCommit, OnRollback, OnCommitRetaining, OnRollbackRetaining;

 protected:
  virtual void SetITransaction(std::unique_ptr<TCRTransaction> Owned, TCRTransaction* Shared);

 private:
  friend class TDBAccessUtils;
  // The updater takes a record lock's statement off the count of uncommitted work.
  friend class TDADataSetUpdater;

  bool isDestroying() const { return ComponentState().Contains(rtl::csDestroying); }
  using SavepointHook = void (TCustomDASQLMonitorClass::*)(rtl::TObject*, const String&, Cardinal&, bool) const;
  using SavepointStep = void (TCRTransaction::*)(const String&);
  void endTransaction(bool DoCommit);
  void endRetaining(bool DoCommit);
  void savepointStep(const String& Name, SavepointHook Hook, SavepointStep Step);
  void closeTransaction(bool Force, TCRTransactionAction Action);
  void reportSwallowed(const rtl::Exception& E);
  void doError(rtl::Exception& E, bool& Fail);
  void internalDisconnectAll();
  // The command components of the attached connections whose used transaction is this
  // one; OnlyMultiple keeps to connections that run several transactions.
  std::vector<TCustomDASQL*> usingCommands(bool OnlyMultiple) const;
  // The datasets (query datasets and metadata components) of the attached connections
  // whose used transaction is this one, in the same sense.
  std::vector<std::pair<TCustomDAConnection*, db::TDataSet*>> usingDataSets(bool OnlyMultiple) const;
  void releaseForDestruction();

  bool FDesignCreate = false;
  TCustomDAConnection* FDefaultConnection = nullptr;
  Integer FTrStartCount = 0;
  Integer FUnCommitedStatementCount = 0;
  bool FExplicitlyStarted = false;
  bool FDisconnectedMode = false;
  Integer FFailOverSatus = 0;
  bool FPrepared = false;
  TTransactionType FTransactionType = ttNative;
  TCRTransactionAction FDefaultCloseAction = taRollback;
  TCRIsolationLevel FIsolationLevel = ilReadCommitted;
  bool FReadOnly = false;
  bool FInProcessError = false;
  TCRTransaction* FITransaction = nullptr;
  std::unique_ptr<TCRTransaction> ownedITransaction_;
  // The factory that made (or was matched to) the installed provider transaction.
  TCRTransactionClass iTransactionClass_ = nullptr;
  bool FShareTransaction = false;
  std::vector<TCustomDAConnection*> FConnections;
  bool released_ = false;
};

}  // namespace velmora::dac
