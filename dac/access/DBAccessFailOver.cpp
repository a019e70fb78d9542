// The connection component's error handler: fatal errors, local fail-over and reconnect.
#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessTransaction.h"

namespace velmora::dac {

namespace {

// Entries the operation stack grows by when it is full.
constexpr std::size_t operationsStackGrowth = 50;

}  // namespace

void TCustomDAConnection::PushOperation(TConnLostCause Operation, bool AllowFailOver) {
  if (!FOptions->LocalFailover()) return;
  const auto length = static_cast<std::size_t>(FOperationsStackLen);
  if (length == FOperationsStack.size()) FOperationsStack.resize(length + operationsStackGrowth);
  FOperationsStack[length] = TFailOverOperation{Operation, AllowFailOver};
  ++FOperationsStackLen;
}

TConnLostCause TCustomDAConnection::PopOperation() {
  // LocalFailover may have been switched on between a push and its pop: an empty stack
  // has nothing to give back.
  if (!FOptions->LocalFailover() || FOperationsStackLen == 0) return clUnknown;
  --FOperationsStackLen;
  return FOperationsStack[static_cast<std::size_t>(FOperationsStackLen)].Operation;
}

void TCustomDAConnection::PrepareFailOver() {
  for (TDATransaction* transaction : FTransactions) transaction->PrepareFailOver();
}

void TCustomDAConnection::RestoreAfterFailOver() {
  for (TDATransaction* transaction : FTransactions) transaction->RestoreAfterFailOver();
}

bool TCustomDAConnection::IsFailOverAllowed() const {
  for (TDATransaction* transaction : FTransactions) {
    const TCRTransaction* iTransaction = transaction->GetITransaction();
    if (iTransaction != nullptr && iTransaction->GetInTransaction() && !iTransaction->CanRestoreAfterFailover())
      return false;
  }
  return true;
}

// The most significant running operation decides what is repeated; a connect ends the
// walk. A command that repeats an execution takes its connect when the repeat happens,
// not here, so an error that is not repeated leaves the count alone.
TConnLostCause TCustomDAConnection::DetectOperation(rtl::TComponent*) {
  TConnLostCause result = clUnknown;
  bool allow = true;
  for (Integer i = FOperationsStackLen - 1; i >= 0; --i) {
    const TFailOverOperation& entry = FOperationsStack[static_cast<std::size_t>(i)];
    if (entry.Operation > result) {
      result = entry.Operation;
      allow = entry.AllowFailOver;
    }
    if (result == clConnect) {
      // A login prompt still pending must not be answered by a silent reconnect.
      if (FShouldShowPrompt) result = clUnknown;
      break;
    }
  }
  if (!allow) result = clUnknown;
  const bool needsTransactions =
      result == clExecute || result == clOpen || result == clServiceQuery || result == clTransStart;
  if (needsTransactions && !IsFailOverAllowed()) result = clUnknown;
  return result;
}

void TCustomDAConnection::DoError(rtl::Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute,
                                  Integer ReconnectAttempt, TConnLostCause& ConnLostCause) {
  ConnLostCause = clUnknown;
  auto* error = dynamic_cast<EDAError*>(&E);
  if (error != nullptr) SQLMonitorClass()->DBError(*error);
  const bool fatal = error != nullptr && error->IsFatalError();
  if (fatal) {
    ConnLostCause = DetectOperation(dynamic_cast<rtl::TComponent*>(error->Component()));
    const bool connectedFirstAttempt = GetConnected() && ReconnectAttempt == 0;
    const bool failoverRetry = FOptions->LocalFailover() && ReconnectAttempt > 0;
    const bool disconnectedModeConnect = FOptions->DisconnectedMode() && ConnLostCause == clConnect;
    Reconnect = (connectedFirstAttempt || failoverRetry || disconnectedModeConnect) &&
                (IsFailOverAllowed() || ConnLostCause == clConnectionApply);
    // A prepared statement, or the rest of a half-fetched cursor, would be lost with the link:
    // a new session must not quietly carry on in their place.
    const rtl::TObject* failed = error->Component();
    const auto holdsSession = [&](TCustomDADataSet& dataSet) {
      if (dataSet.Prepared()) return true;
      if (!dataSet.Active() || dataSet.FetchAll() || dataSet.Fetched() || ConnLostCause == clTransStart) return false;
      const bool isFailed = static_cast<const rtl::TObject*>(&dataSet) == failed;
      return !(ConnLostCause == clOpen && !isFailed) && !(ConnLostCause == clRefresh && isFailed);
    };
    if (Reconnect)
      for (int i = 0; i < DataSetCount(); ++i)
        if (auto* dataSet = dynamic_cast<TCustomDADataSet*>(DataSets(i)); dataSet != nullptr && holdsSession(*dataSet)) {
          Reconnect = false;
          break;
        }
    if (Reconnect)
      for (TCustomDASQL* sql : FSQLs)
        if (sql->Prepared() && !sql->Executing()) {
          Reconnect = false;
          break;
        }
  }
  if (Reconnect && FOptions->LocalFailover()) {
    TRetryMode retryMode = ConnLostCause == clUnknown || ConnLostCause == clExecute ? rmRaise : rmReconnectExecute;
    if (OnConnectionLost) OnConnectionLost(this, error != nullptr ? dynamic_cast<rtl::TComponent*>(error->Component()) : nullptr, ConnLostCause, retryMode);
    Reconnect = retryMode != rmRaise;
    Reexecute = (retryMode == rmReconnectExecute && ConnLostCause != clUnknown) ||
                (ConnLostCause == clConnect && retryMode != rmRaise);
    Fail = !Reexecute;
  }
  if (!Reexecute && OnError && error != nullptr) OnError(this, *error, Fail);
  if (fatal && FIConnection != nullptr) {
    FIConnection->SetIsValid(false);
    if (FIConnection->Pool() != nullptr) TCRConnectionPool::InvalidatePoolOf(FIConnection.get());
  }
  if (fatal && ReconnectAttempt == 0) PrepareFailOver();
  if (!FInProcessError && !Reconnect && fatal && ReconnectAttempt == 0) {
    FInProcessError = true;
    // The error being handled is what the caller must see; the disconnect's own failure
    // would only hide it.
    try {
      Disconnect();
    } catch (...) {
    }
    FInProcessError = false;
  }
}

}  // namespace velmora::dac
