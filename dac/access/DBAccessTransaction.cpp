// The transaction component.
#include "dac/access/DBAccessTransaction.h"

#include <algorithm>
#include <cstdio>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessMetaData.h"
#include "dac/core/MemData.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// Raised by CheckInactive; the text below it belongs to CheckActive.
constexpr const char16_t* SActiveTransaction = u"Can't perform operation on active transaction";
constexpr const char16_t* SInactiveTransaction = u"Can't perform operation on inactive transaction";

}  // namespace

TDATransaction::TDATransaction(rtl::TComponent* Owner) : TComponent(Owner) {
  // Loaded clears this flag again, so it stays set only for a component newly placed in the
  // designer, not for one read from a stream.
  FDesignCreate = ComponentState().Contains(rtl::csDesigning);
}

TDATransaction::~TDATransaction() {
  Destroying();
  // A second call after BeforeDestruction returns at once through released_. It matters when the
  // destructor is reached without that step; virtual calls then no longer reach the derived class.
  releaseForDestruction();
}

void TDATransaction::BeforeDestruction() {
  Destroying();
  releaseForDestruction();
  TComponent::BeforeDestruction();
}

void TDATransaction::releaseForDestruction() {
  if (released_) return;
  // Destruction cannot raise: what it meets is reported, not lost.
  try {
    // The transaction is ended first, while its connections, commands and datasets are still
    // attached.
    CloseTransaction(true);
    for (TCustomDAConnection* connection : FConnections) {
      // Only objects that name this transaction themselves are cleared; otherwise they would keep
      // a pointer to a destroyed component.
      for (TCustomDASQL* sql : connection->SQLs())
        if (sql->Transaction() == this) sql->SetTransaction(nullptr);
      for (int i = 0; i < connection->DataSetCount(); ++i) {
        db::TDataSet* dataSet = connection->DataSets(i);
        if (auto* query = dynamic_cast<TCustomDADataSet*>(dataSet); query != nullptr && query->Transaction() == this)
          query->SetTransaction(nullptr);
        if (auto* metaData = dynamic_cast<TDAMetaData*>(dataSet);
            metaData != nullptr && metaData->GetTransaction() == this)
          metaData->SetTransaction(nullptr);
      }
    }
    while (!FConnections.empty()) DoRemoveConnection(FConnections.back());
    if (!FShareTransaction) SQLMonitorClass()->ObjectDestroyed(this);
  } catch (const rtl::Exception& E) {
    reportSwallowed(E);
  }
  // Set after a failure as well, so that the destructor does not repeat a release that went wrong.
  released_ = true;
}

void TDATransaction::Loaded() {
  TComponent::Loaded();
  FDesignCreate = false;
}

void TDATransaction::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // A default connection that is being destroyed is let go through the setter, which also takes it
  // out of FConnections.
  if (Operation == rtl::opRemove && AComponent != nullptr && AComponent == FDefaultConnection)
    SetDefaultConnection(nullptr);
}

void TDATransaction::SetDefaultConnection(TCustomDAConnection* Value) {
  if (Value == FDefaultConnection) return;
  if (FDefaultConnection != nullptr) {
    FDefaultConnection->RemoveFreeNotification(this);
    // This closes an active transaction unless it is an MTS one, and it may raise. It also sets
    // FDefaultConnection to nullptr.
    DoRemoveConnection(FDefaultConnection);
  }
  if (Value != nullptr) {
    DoAddConnection(Value);
    Value->FreeNotification(this);
  }
  // Assigned last: if DoAddConnection raises, there is no default connection rather than one that
  // was only half added.
  FDefaultConnection = Value;
}

void TDATransaction::SetIsolationLevel(TCRIsolationLevel Value) {
  CheckInactive();
  // Without a provider transaction the level is just stored, and SetITransaction passes it on
  // later.
  if (FITransaction != nullptr) FITransaction->SetProp(prIsolationLevel, static_cast<Integer>(Value));
  FIsolationLevel = Value;
}

TCustomDAConnection* TDATransaction::UsedConnection() const {
  // Without a default, the connection added first is used.
  if (FDefaultConnection != nullptr) return FDefaultConnection;
  return FConnections.empty() ? nullptr : FConnections.front();
}

TCRTransactionClass TDATransaction::GetITransactionClass() const {
  // This class knows only the MTS transaction; for the other types a derived class has to supply
  // its own.
  if (FTransactionType == ttMTS) return &ProviderClassOf<TCRTransaction, TMTSTransaction>;
  rtl::AssertFailed(SMustBeOverrided, __FILE__, __LINE__);
}

TDASQLMonitorClass TDATransaction::SQLMonitorClass() const { rtl::AssertFailed(SMustBeOverrided, __FILE__, __LINE__); }

bool TDATransaction::GetInTransaction(bool) const { return FITransaction != nullptr && FITransaction->GetInTransaction(); }

void TDATransaction::CheckActive() const {
  if (!Active()) throw rtl::Exception(SInactiveTransaction);
}

void TDATransaction::CheckInactive() const {
  if (Active()) throw rtl::Exception(SActiveTransaction);
}

// ---- provider transaction ----

void TDATransaction::SetITransaction(std::unique_ptr<TCRTransaction> Owned, TCRTransaction* Shared) {
  // The previous owned object is destroyed here. An owned transaction takes precedence; a shared
  // one is only pointed to and never freed by this component. Two nulls leave the component
  // without a provider transaction.
  ownedITransaction_ = std::move(Owned);
  FITransaction = ownedITransaction_ != nullptr ? ownedITransaction_.get() : Shared;
  if (FITransaction == nullptr) return;
  // A new provider object does not know the settings made before it existed, so they are handed
  // over each time, along with the error callback that leads to doError.
  FITransaction->SetProp(prIsolationLevel, static_cast<Integer>(FIsolationLevel));
  FITransaction->SetProp(prTransactionReadOnly, FReadOnly);
  FITransaction->FOnError = TCRErrorProc(this, &TDATransaction::doError);
  FITransaction->FComponent = this;
}

void TDATransaction::DropSharedITransaction() {
  SetITransaction(nullptr, nullptr);
  // Forgetting the class and the prepared state makes the next use fetch a provider transaction
  // again instead of relying on the dropped one.
  iTransactionClass_ = nullptr;
  FPrepared = false;
}

void TDATransaction::CheckITransaction() {
  const TCRTransactionClass wanted = GetITransactionClass();
  // The object is kept as long as the wanted class is the same; a change of FTransactionType to or
  // from ttMTS yields another class and so a new object.
  if (FITransaction != nullptr && iTransactionClass_ == wanted) return;
  if (FShareTransaction) {
    VELMORA_ASSERT(FDefaultConnection != nullptr, u"Shared transaction without a default connection");
    TCRConnection* connection = FDefaultConnection->GetIConnection();
    VELMORA_ASSERT(connection != nullptr, u"Shared transaction without a provider connection");
    // The shared transaction belongs to the default connection's provider object, which therefore
    // has to exist by now.
    SetITransaction(nullptr, connection->GetInternalTransaction());
  } else {
    SetITransaction(wanted(), nullptr);
  }
  iTransactionClass_ = wanted;
}

void TDATransaction::PrepareTransaction(bool CheckOnly) {
  // With CheckOnly every connection must already be open. Otherwise a closed one is accepted in
  // disconnected mode, and is opened below.
  for (TCustomDAConnection* connection : FConnections)
    if (!connection->Connected() && (CheckOnly || !connection->Options().DisconnectedMode()))
      throw rtl::Exception(SConnectionInTransactionNotActive);
  if (!CheckOnly) {
    for (std::size_t i = 0; i < FConnections.size(); ++i) {
      if (!FConnections[i]->Options().DisconnectedMode()) continue;
      try {
        FConnections[i]->InternalConnect();
      } catch (...) {
        // The connections opened so far are released, the failing one included if it did get open;
        // the Connected() test passes over one that did not.
        for (std::size_t j = 0; j <= i; ++j)
          if (FConnections[j]->Options().DisconnectedMode() && FConnections[j]->Connected())
            FConnections[j]->InternalDisconnect();
        throw;
      }
    }
  }
  CheckITransaction();
  // True only if every connection works in disconnected mode; a single other one makes it false.
  // ReleaseTransaction decides by it whether the last user closes the transaction.
  FDisconnectedMode = true;
  for (TCustomDAConnection* connection : FConnections) {
    FITransaction->AddConnection(connection->GetIConnection());
    FDisconnectedMode = FDisconnectedMode && connection->Options().DisconnectedMode();
  }
  // A mere check leaves the component unprepared, so the next real use still goes through the
  // whole preparation.
  FPrepared = !CheckOnly;
}

void TDATransaction::UnPrepareTransaction() {
  if (!FPrepared) return;
  // Cleared before the disconnects, so that a nested call from them returns at the guard above.
  FPrepared = false;
  FTrStartCount = 0;
  FExplicitlyStarted = false;
  FUnCommitedStatementCount = 0;
  // Reverses the SuppressAutoCommit that StartTransaction did on the same kind of connection.
  for (TCustomDAConnection* connection : FConnections)
    if (!connection->IsMultipleTransactionsSupported()) connection->RestoreAutoCommit();
  internalDisconnectAll();
}

void TDATransaction::internalDisconnectAll() {
  // The loop runs over a copy, so it stays valid if a disconnect changes FConnections.
  for (TCustomDAConnection* connection : std::vector<TCustomDAConnection*>(FConnections))
    connection->InternalDisconnect();
}

// ---- start, commit, rollback ----

void TDATransaction::StartTransaction() {
  CheckInactive();
  // A connection limited to one transaction refuses the start while another of its transactions is
  // active. This comes before the preparation, so that a refusal opens no connection.
  for (TCustomDAConnection* connection : FConnections) {
    if (connection->IsMultipleTransactionsSupported()) continue;
    for (Integer i = 0; i < connection->TransactionCount(); ++i)
      if (connection->Transactions(i) != this && connection->Transactions(i)->Active())
        throw rtl::Exception(SMultipleTransactionsNotSupported);
  }
  PrepareTransaction(false);
  Cardinal messageID = 0;
  SQLMonitorClass()->TRStart(this, messageID, true);
  // Only a transaction on exactly one connection can be restarted after a lost link; with two, the
  // EFailOver goes on to the caller.
  TCustomDAConnection* single = FConnections.size() == 1 ? FConnections.front() : nullptr;
  if (single != nullptr) single->PushOperation(clTransStart, single->IsFailOverAllowed());
  NotifyBusyBegin();
  try {
    for (;;) {
      try {
        FITransaction->StartTransaction();
        break;
      } catch (const EFailOver& E) {
        // Only a link lost during the start itself is repeated here. The transaction is then
        // prepared anew, because PrepareFailOver undoes the preparation.
        if (E.ConnLostCause() != clTransStart || single == nullptr) throw;
        single->RestoreAfterFailOver();
        PrepareTransaction(false);
      }
    }
  } catch (...) {
    NotifyBusyEnd();
    if (single != nullptr) single->PopOperation();
    if (!Active()) internalDisconnectAll();
    throw;
  }
  NotifyBusyEnd();
  if (single != nullptr) single->PopOperation();
  for (TCustomDAConnection* connection : FConnections)
    if (!connection->IsMultipleTransactionsSupported()) connection->SuppressAutoCommit();
  // An explicit start counts as one user. AutoStartTransaction calls this method too and corrects
  // both fields afterwards.
  FTrStartCount = 1;
  FExplicitlyStarted = true;
  SQLMonitorClass()->TRStart(this, messageID, false);
  if (OnStart) OnStart(this);
}

void TDATransaction::endTransaction(bool DoCommit) {
  // Neither Commit nor Rollback checks for an active transaction; the preparation makes sure that
  // FITransaction exists before it is used below.
  if (!FPrepared) PrepareTransaction(false);
  const auto hook = DoCommit ? &TCustomDASQLMonitorClass::TRCommit : &TCustomDASQLMonitorClass::TRRollback;
  Cardinal messageID = 0;
  (SQLMonitorClass()->*hook)(this, messageID, true);
  NotifyBusyBegin();
  // Open cursors of this transaction's datasets and commands close with their clients.
  try {
    // Cursors are closed before the transaction ends, and only on connections that support several
    // transactions; the others are left out by the argument true.
    for (auto [connection, dataSet] : usingDataSets(true)) {
      if (auto* query = dynamic_cast<TCustomDADataSet*>(dataSet))
        query->ConnectChange(connection, false);
      else
        static_cast<TDAMetaData*>(dataSet)->ConnectChange(connection, false);
    }
    for (TCustomDASQL* sql : usingCommands(true)) sql->Disconnect(true);
    if (DoCommit)
      FITransaction->Commit();
    else
      FITransaction->Rollback();
  } catch (...) {
    // The provider decides what a failed end means: if its transaction still runs, the prepared
    // state stays and the caller can try again or roll back; if not, counters and connections are
    // released.
    if (FITransaction == nullptr || !FITransaction->GetInTransaction()) UnPrepareTransaction();
    NotifyBusyEnd();
    throw;
  }
  (SQLMonitorClass()->*hook)(this, messageID, false);
  if (FITransaction == nullptr || !FITransaction->GetInTransaction()) UnPrepareTransaction();
  NotifyBusyEnd();
  // The event comes after the state has been reset, so a handler sees the transaction as ended.
  const rtl::TNotifyEvent& event = DoCommit ? OnCommit : OnRollback;
  if (event) event(this);
}

void TDATransaction::Commit() { endTransaction(true); }

void TDATransaction::Rollback() { endTransaction(false); }

void TDATransaction::DoCommitRetaining() { endRetaining(true); }

void TDATransaction::DoRollbackRetaining() { endRetaining(false); }

void TDATransaction::endRetaining(bool DoCommit) {
  // The retaining forms go on within the same transaction, so one must be running. Start count and
  // explicit flag are kept; only the number of uncommitted statements returns to 0.
  CheckActive();
  const auto hook = DoCommit ? &TCustomDASQLMonitorClass::TRCommitRetaining
                             : &TCustomDASQLMonitorClass::TRRollbackRetaining;
  Cardinal messageID = 0;
  (SQLMonitorClass()->*hook)(this, messageID, true);
  if (DoCommit)
    FITransaction->CommitRetaining();
  else
    FITransaction->RollbackRetaining();
  FUnCommitedStatementCount = 0;
  (SQLMonitorClass()->*hook)(this, messageID, false);
  const rtl::TNotifyEvent& event = DoCommit ? OnCommitRetaining : OnRollbackRetaining;
  if (event) event(this);
}

void TDATransaction::DoSavepoint(const String& Name) {
  savepointStep(Name, &TCustomDASQLMonitorClass::TRSavepoint, &TCRTransaction::Savepoint);
}

void TDATransaction::DoReleaseSavepoint(const String& Name) {
  savepointStep(Name, &TCustomDASQLMonitorClass::TRReleaseSavepoint, &TCRTransaction::ReleaseSavepoint);
}

void TDATransaction::DoRollbackToSavepoint(const String& Name) {
  savepointStep(Name, &TCustomDASQLMonitorClass::TRRollbackToSavepoint, &TCRTransaction::RollbackToSavepoint);
}

void TDATransaction::savepointStep(const String& Name, SavepointHook Hook, SavepointStep Step) {
  // Only checks that the connections are open; a savepoint starts nothing.
  if (!FPrepared) PrepareTransaction(true);
  // The monitor is called before and after the step with the same messageID, which ties the two
  // calls together. If the step raises, the second call is left out.
  Cardinal messageID = 0;
  (SQLMonitorClass()->*Hook)(this, Name, messageID, true);
  (FITransaction->*Step)(Name);
  (SQLMonitorClass()->*Hook)(this, Name, messageID, false);
}

// ---- closing ----

void TDATransaction::CloseTransaction(bool Force) { closeTransaction(Force, FDefaultCloseAction); }

void TDATransaction::closeTransaction(bool Force, TCRTransactionAction Action) {
  if (!Active()) return;
  try {
    // Any action other than taCommit ends in a rollback.
    endTransaction(Action == taCommit);
  } catch (const EDAError& E) {
    // During destruction a fatal error is dropped even without Force. Otherwise only a forced
    // close goes on: the provider transaction is reset and the error reported.
    if (isDestroying() && E.IsFatalError()) return;
    if (!Force) throw;
    FITransaction->Reset();
    reportSwallowed(E);
  } catch (const rtl::Exception& E) {
    if (!Force) throw;
    reportSwallowed(E);
  }
}

// A forced close cannot raise (it runs on destruction and disconnect); its failure still
// reaches the monitor and stderr.
void TDATransaction::reportSwallowed(const rtl::Exception& E) {
  if (auto* error = dynamic_cast<const EDAError*>(&E)) {
    // Without the provider's part (a plain delete) there is no monitor class to ask; the
    // line below still tells.
    try {
      // The monitor takes an error that it may change, so it gets a copy and the caught one stays
      // as it was.
      EDAError copy = *error;
      SQLMonitorClass()->DBError(copy);
    } catch (const rtl::EAssertionFailed&) {
    }
  }
  std::fprintf(stderr, "Transaction %s was not closed cleanly: %s\n", rtl::StringToUTF8(Name()).c_str(), E.what());
}

// A fatal error ends the transaction with a rollback whatever DefaultCloseAction says:
// committing after a lost statement could keep half of the work.
void TDATransaction::doError(rtl::Exception& E, bool& Fail) {
  auto* error = dynamic_cast<EDAError*>(&E);
  // Other exceptions pass without monitor, event or rollback. For an EDAError the OnError handler
  // runs first and may change Fail.
  if (error == nullptr) return;
  SQLMonitorClass()->DBError(*error);
  if (OnError) OnError(this, *error, Fail);
  // The rollback can fail and come back here through the provider's error callback; the flag stops
  // such a nested call from starting another rollback.
  if (FInProcessError || !error->IsFatalError()) return;
  FInProcessError = true;
  try {
    closeTransaction(true, taRollback);
  } catch (...) {
  }
  FInProcessError = false;
}

// ---- implicit use ----

void TDATransaction::AutoStartTransaction() {
  // Counts the users of the transaction, and only the first one starts it. If it is already active
  // through an explicit start, the count goes from 1 to 2 and nothing is started.
  ++FTrStartCount;
  if (FTrStartCount != 1 || Active()) return;
  const Integer count = FTrStartCount;
  StartTransaction();
  // StartTransaction has just marked the start as explicit; left so, AutoCommitTransaction could
  // hold back the commits of an implicit transaction.
  FExplicitlyStarted = false;
  FTrStartCount = count;
}

void TDATransaction::AutoCommitTransaction(bool NeedCommit) {
  // A statement that is not committed here is counted, and ReleaseTransaction later keeps the
  // transaction open because of it.
  if (!NeedCommit || (FExplicitlyStarted && !CanAutoCommitExplicit())) {
    ++FUnCommitedStatementCount;
    return;
  }
  // A sole user may end the transaction. With a count of 2 someone else still works in it, so the
  // commit is a retaining one.
  if (FTrStartCount == 1)
    Commit();
  else if (FTrStartCount > 1)
    DoCommitRetaining();
}

void TDATransaction::ReleaseTransaction() {
  // With two users the first release only lowers the count to 1. The last one closes the
  // transaction in disconnected mode, unless uncommitted statements wait: then the count drops to
  // 0 and the transaction stays open. Outside disconnected mode the last release changes nothing.
  if (FTrStartCount > 1) {
    --FTrStartCount;
  } else if (FTrStartCount == 1 && FDisconnectedMode) {
    if (FUnCommitedStatementCount > 0)
      FTrStartCount = 0;
    else
      CloseTransaction(false);
  }
}

// ---- connections ----

Integer TDATransaction::DoAddConnection(TCustomDAConnection* Connection) {
  if (Active()) {
    // A running MTS transaction can take in another connection; any other kind is closed with the
    // default action first, and an error there stops the adding.
    if (FTransactionType == ttMTS)
      FITransaction->AddConnection(Connection->GetIConnection());
    else
      CloseTransaction(false);
  }
  auto it = std::find(FConnections.begin(), FConnections.end(), Connection);
  // Adding a connection twice keeps one entry and returns its existing index. After push_back the
  // iterator is taken anew, since the vector may have moved.
  if (it == FConnections.end()) {
    FConnections.push_back(Connection);
    it = FConnections.end() - 1;
  }
  const auto index = static_cast<Integer>(it - FConnections.begin());
  Connection->AddTransaction(this);
  return index;
}

void TDATransaction::DoRemoveConnection(TCustomDAConnection* Connection) {
  // The close is not forced: if it raises, the connection is still in the list and nothing has
  // been detached.
  if (Active() && FTransactionType != ttMTS) CloseTransaction(false);
  if (Connection == FDefaultConnection) FDefaultConnection = nullptr;
  std::erase(FConnections, Connection);
  // A shared provider transaction belongs to the connection, so its own list of connections is
  // left alone.
  if (!FShareTransaction && FITransaction != nullptr && Connection->GetIConnection() != nullptr)
    FITransaction->RemoveConnection(Connection->GetIConnection());
  Connection->RemoveTransaction(this);
}

// ---- fail-over ----

std::vector<TCustomDASQL*> TDATransaction::usingCommands(bool OnlyMultiple) const {
  std::vector<TCustomDASQL*> commands;
  for (TCustomDAConnection* connection : FConnections) {
    // True limits the search to connections with support for several transactions, as
    // endTransaction needs; the fail-over passes false and gets all of them.
    if (OnlyMultiple && !connection->IsMultipleTransactionsSupported()) continue;
    for (TCustomDASQL* sql : connection->SQLs())
      if (sql->UsedTransaction() == this) commands.push_back(sql);
  }
  return commands;
}

std::vector<std::pair<TCustomDAConnection*, db::TDataSet*>> TDATransaction::usingDataSets(bool OnlyMultiple) const {
  // Each dataset is returned with its connection, which endTransaction hands on to ConnectChange.
  // Query and metadata components are tested separately.
  std::vector<std::pair<TCustomDAConnection*, db::TDataSet*>> dataSets;
  for (TCustomDAConnection* connection : FConnections) {
    if (OnlyMultiple && !connection->IsMultipleTransactionsSupported()) continue;
    for (int i = 0; i < connection->DataSetCount(); ++i) {
      db::TDataSet* dataSet = connection->DataSets(i);
      if (auto* query = dynamic_cast<TCustomDADataSet*>(dataSet); query != nullptr && query->UsedTransaction() == this)
        dataSets.emplace_back(connection, dataSet);
      if (auto* metaData = dynamic_cast<TDAMetaData*>(dataSet);
          metaData != nullptr && metaData->UsedTransaction() == this)
        dataSets.emplace_back(connection, dataSet);
    }
  }
  return dataSets;
}

void TDATransaction::PrepareFailOver() {
  if (Active()) {
    // Keeps the number of users for RestoreAfterFailOver; 0 says that there is nothing to restore,
    // because the provider cannot do it or no transaction was active.
    FFailOverSatus = FITransaction->CanRestoreAfterFailover() ? FTrStartCount : 0;
    // Cursors and statements of a lost link are gone on the server; each dataset and
    // command lets go of its own.
    for (auto [connection, dataSet] : usingDataSets(false)) {
      auto* query = dynamic_cast<TCustomDADataSet*>(dataSet);
      // Metadata components and datasets without an open record set are skipped. A failing
      // disconnect is reported and does not keep the others from letting go.
      if (query == nullptr || query->GetIRecordSet() == nullptr) continue;
      try {
        query->GetIRecordSet()->Disconnect();
      } catch (const rtl::Exception& E) {
        reportSwallowed(E);
      }
    }
    for (TCustomDASQL* sql : usingCommands(false)) {
      try {
        sql->Disconnect(true);
      } catch (const rtl::Exception& E) {
        reportSwallowed(E);
      }
    }
    // The work of a lost link is never committed, whatever DefaultCloseAction says.
    try {
      FITransaction->Rollback();
    } catch (...) {
      // On a dead link the rollback itself may fail; the provider object is then reset without the
      // server.
      FITransaction->Reset();
    }
    if (FTrStartCount == 1) internalDisconnectAll();
  } else {
    FFailOverSatus = 0;
  }
  UnPrepareTransaction();
  // UnPrepareTransaction returns early if nothing was prepared, so the counters are cleared here
  // in any case.
  FTrStartCount = 0;
  FExplicitlyStarted = false;
  FUnCommitedStatementCount = 0;
}

void TDATransaction::RestoreAfterFailOver() {
  if (FFailOverSatus <= 0) return;
  // Starts the provider transaction directly, without the monitor calls and OnStart of a new
  // start, and then gives back the number of users: two before the loss are two again.
  if (!Active()) FITransaction->StartTransaction();
  FTrStartCount = FFailOverSatus;
}

}  // namespace velmora::dac
