// The updater's record locks: the lock transaction and its savepoints, locking around edits
// and deletes, the cached-update lock, and the strict key-less write that must touch one row.
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/access/DBAccessUpdater.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// The limit counts the prefix too, so a long component name loses its tail: after LOCK_ 25
// characters of it fit, after LOCK_CU_ 22.
constexpr std::size_t kSavepointNameLength = 30;
// One fixed name is enough, because runGuarded sets it and settles it again within a single call.
constexpr const char16_t* kStrictWriteSavepoint = u"STRICT_WRITE";

}  // namespace

// The prefix differs from that of the cached-update savepoint, so both can stand in one
// transaction and be rolled back to separately.
String TDADataSetUpdater::GetLockSavepointName() const {
  return (u"LOCK_" + FDataSet->Name()).substr(0, kSavepointNameLength);
}

String TDADataSetUpdater::GetLockCachedUpdatesSavepointName() const {
  return (u"LOCK_CU_" + FDataSet->Name()).substr(0, kSavepointNameLength);
}

// With cached updates, a record whose change is still pending gets no new lock when it is edited
// again; without them the first test already lets every record through.
bool TDADataSetUpdater::IsRecordLockable() const {
  return !FDataSet->CachedUpdates() || FDataSet->GetCurrentUpdateResult() == urApplied ||
         FDataSet->UpdateStatus() == db::usUnmodified;
}

// Either joins the running transaction under a savepoint or starts one. FLockTrStarted remembers
// which, because EndLockTransaction rolls back the whole transaction when the lock itself began
// it.
void TDADataSetUpdater::StartLockTransaction(const String& SavepointName, bool ForCachedUpdates) {
  TDATransaction* transaction = DADataSet()->UsedUpdateTransaction();
  if (transaction->Active()) {
    if (UseSavepoint()) transaction->DoSavepoint(SavepointName);
    // A record lock under cached updates leaves the state alone: overwriting
    // ltsOnLockCachedUpdates here would lose the fact that the cached lock began this transaction.
    if (!FDataSet->CachedUpdates()) FLockTrStarted = ltsNone;
    else if (ForCachedUpdates) FLockTrStarted = ltsBeforeLockCachedUpdates;
  } else {
    transaction->StartTransaction();
    FLockTrStarted = ForCachedUpdates ? ltsOnLockCachedUpdates : ltsOnLock;
  }
  // Pins the transaction, so that the unlock and runGuarded work on the one that holds the lock.
  FFixedTransaction = transaction;
}

void TDADataSetUpdater::EndLockTransaction(const String& SavepointName, bool ForCachedUpdates) {
  if (FFixedTransaction == nullptr) return;
  try {
    // In a cached edit that began the transaction, the record unlock compares ltsOnLock with
    // ltsOnLockCachedUpdates, finds no match and, with savepoints in use, goes back only to its
    // own savepoint.
    const TLockTrStarted ownStart = ForCachedUpdates ? ltsOnLockCachedUpdates : ltsOnLock;
    if (FLockTrStarted == ownStart) {
      FLockTrStarted = ltsNone;
      FFixedTransaction->Rollback();
    } else if (!UseSavepoint()) {
      // Without savepoints a part of the work cannot be undone, so the lock goes together with
      // everything else the transaction did.
      FLockTrStarted = ltsNone;
      if (UsedConnection()->IsMultipleTransactionsSupported()) FFixedTransaction->DoRollbackRetaining();
      else FFixedTransaction->Rollback();
    } else {
      if (ForCachedUpdates && FLockTrStarted == ltsBeforeLockCachedUpdates) FLockTrStarted = ltsNone;
      FFixedTransaction->DoRollbackToSavepoint(SavepointName);
    }
  } catch (const rtl::Exception&) {
    // Releasing a lock never hides the error that made it necessary.
  }
  // While a cached-update lock is still recorded the transaction stays pinned for later edits;
  // otherwise the pointer is dropped, even after a rollback that threw.
  if (!(FDataSet->CachedUpdates() && FLockTrStarted != ltsNone)) FFixedTransaction = nullptr;
}

// An empty dataset has no record to lock and counts as success. A failed lock shows as an
// exception and leaves the lock transaction open; PrepareDelete then closes it through
// unlockQuietly.
bool TDADataSetUpdater::PerformLock() {
  if (FDataSet->IsEmpty()) return true;
  StartLockTransaction(GetLockSavepointName(), false);
  PerformSQL(String(), TStatementTypes{stLock});
  return true;
}

bool TDADataSetUpdater::PerformUnLock() {
  EndLockTransaction(GetLockSavepointName(), false);
  return true;
}

// Runs inside catch blocks that rethrow, so an exception from here would replace the real one. The
// two steps are guarded apart so that a failing record unlock does not keep the cached lock from
// being ended.
void TDADataSetUpdater::unlockQuietly(bool EndCached) {
  try {
    PerformUnLock();
  } catch (const rtl::Exception&) {
  }
  if (!EndCached) return;
  try {
    EndCachedLock();
  } catch (const rtl::Exception&) {
  }
}

void TDADataSetUpdater::EndUpdateLock(bool Success) {
  if (!Success && DADataSet()->LockMode() == lmOptimistic) PerformUnLock();
  if (FFixedTransaction == nullptr || !DADataSet()->AutoCommit()) return;
  // A transaction that was already active before the lock is not committed here; that is left to
  // whoever started it.
  if (FLockTrStarted != ltsOnLock && FLockTrStarted != ltsOnLockCachedUpdates) return;
  TCustomDAConnection* connection = UsedConnection();
  TDATransaction* transaction = FFixedTransaction;
  // Cleared before the commit, so that a commit that throws leaves no pinned transaction or lock
  // state behind.
  FFixedTransaction = nullptr;
  FLockTrStarted = ltsNone;
  if (connection->IsMultipleTransactionsSupported())
    transaction->AutoCommitTransaction(connection->AutoCommit() && DADataSet()->AutoCommit());
  else
    transaction->Commit();
}

bool TDADataSetUpdater::CanRefreshWithLock() {
  if (!IsLockRefreshAllowed()) return false;
  TCustomDADataSet& dataSet = *DADataSet();
  const String lockText = rtl::Trim(dataSet.SQLLock().Text());
  // Custom lock text passes only as a trailing clause: " for update" trims and uppercases to FOR,
  // while a full "SELECT ..." gives SEL and needs its own refresh.
  if (!lockText.empty() && rtl::UpperCase(lockText.substr(0, 3)) != u"FOR") return false;
  return !(dataSet.RefreshOptions().Contains(roBeforeEdit) &&
           (!rtl::Trim(dataSet.SQLRefresh().Text()).empty() || dataSet.Options().FullRefresh()));
}

void TDADataSetUpdater::PrepareUpdate() {
  TCustomDADataSet& dataSet = *DADataSet();
  const bool cached = dataSet.CachedUpdates();
  // A cached insert that has not been applied has no server row to read again.
  bool refresh = dataSet.RefreshOptions().Contains(roBeforeEdit) &&
                 !(cached && dataSet.UpdateStatus() == db::usInserted && dataSet.GetCurrentUpdateResult() != urApplied);
  const bool lock = dataSet.LockMode() == lmPessimistic && IsRecordLockable();
  // The refresh runs by itself when there is no lock or the lock statement cannot carry it;
  // clearing the flag then keeps stRefresh out of that statement.
  if (refresh && (!lock || !CanRefreshWithLock())) {
    PerformRefreshRecord();
    refresh = false;
  }
  if (!lock) return;
  // The cached lock comes first, so its savepoint lies outside the record's and survives when the
  // record alone is unlocked.
  if (cached) BeginCachedLock();
  StartLockTransaction(GetLockSavepointName(), false);
  try {
    PerformSQL(String(), refresh ? TStatementTypes{stLock, stRefresh} : TStatementTypes{stLock});
  } catch (...) {
    unlockQuietly(cached);
    throw;
  }
}

void TDADataSetUpdater::PrepareDelete() {
  TCustomDADataSet& dataSet = *DADataSet();
  if (dataSet.LockMode() != lmPessimistic || !IsRecordLockable()) return;
  const bool cached = dataSet.CachedUpdates();
  try {
    if (cached) BeginCachedLock();
    PerformLock();
  } catch (...) {
    unlockQuietly(cached);
    throw;
  }
}

// Undoes PrepareUpdate in reverse, record lock before cached lock, under the same lock-mode and
// lockable tests; an insert is left alone.
void TDADataSetUpdater::CancelUpdate() {
  TCustomDADataSet& dataSet = *DADataSet();
  if (dataSet.State() == db::dsInsert) return;
  if (dataSet.LockMode() != lmPessimistic || !IsRecordLockable()) return;
  PerformUnLock();
  if (dataSet.CachedUpdates()) EndCachedLock();
}

// Only the first change takes this lock: once the cache holds an updated or deleted record, later
// edits run under the existing one.
void TDADataSetUpdater::BeginCachedLock() {
  if (!FDataSet->Data()->HasUpdatedOrDeletedRecords())
    StartLockTransaction(GetLockCachedUpdatesSavepointName(), true);
}

// Forgets the lock without a rollback, since after an apply that would throw away the written
// changes.
void TDADataSetUpdater::ResetCachedLock() {
  if (FDataSet->Data()->HasUpdatedOrDeletedRecords()) return;
  FFixedTransaction = nullptr;
  FLockTrStarted = ltsNone;
}

void TDADataSetUpdater::EndCachedLock() {
  if (!FDataSet->Data()->HasUpdatedOrDeletedRecords()) EndLockTransaction(GetLockCachedUpdatesSavepointName(), true);
}

// Tests the opposite of EndCachedLock: it rolls back while changed records are still in the cache.
void TDADataSetUpdater::CancelCachedLock() {
  if (FDataSet->Data()->HasUpdatedOrDeletedRecords()) EndLockTransaction(GetLockCachedUpdatesSavepointName(), true);
}

bool TDADataSetUpdater::CacheChanged() {
  EndCachedLock();
  return true;
}

bool TDADataSetUpdater::CacheApplied() {
  ResetCachedLock();
  return true;
}

bool TDADataSetUpdater::CacheCanceled() {
  CancelCachedLock();
  return true;
}

// ---------------------------------------------------------------------------------------
// Strict key-less writes

bool TDADataSetUpdater::needsGuardedWrite(TStatementTypes StatementTypes) const {
  // The guard is for updates and deletes with neither an identity nor a key field, whose condition
  // might match several rows.
  if (!DADataSet()->Options().StrictUpdate() || FParamsInfo->Count() == 0) return false;
  if (!StatementTypes.Contains(stUpdate) && !StatementTypes.Contains(stDelete)) return false;
  TCRRecordSet* recordSet = IRecordSet();
  if (recordSet->IdentityField() != nullptr) return false;
  TFieldDescArray keys;
  recordSet->GetKeyFieldDescs(keys);
  return keys.empty();
}

void TDADataSetUpdater::runGuarded(TStatementTypes StatementTypes) {
  // A pinned lock transaction is preferred, so the write happens where the record is locked.
  TDATransaction* transaction = FFixedTransaction != nullptr ? FFixedTransaction : DADataSet()->UsedUpdateTransaction();
  const bool startedHere = !transaction->Active();
  if (startedHere) transaction->StartTransaction();
  else transaction->DoSavepoint(kStrictWriteSavepoint);
  TCustomDADataSet* updateDataSet = UpdateDataSet();
  TCustomDASQL* command = UpdateSQLCommand();
  const bool autoCommit = updateDataSet != nullptr ? updateDataSet->AutoCommit() : command->AutoCommit();
  auto setAutoCommit = [&](bool Value) {
    if (updateDataSet != nullptr) updateDataSet->SetAutoCommit(Value);
    else command->SetAutoCommit(Value);
  };
  // Swallows its own failure because each caller throws straight afterwards, and that error is the
  // one to report.
  auto undo = [&] {
    try {
      if (startedHere) transaction->Rollback();
      else transaction->DoRollbackToSavepoint(kStrictWriteSavepoint);
    } catch (const rtl::Exception&) {
    }
  };
  // With auto-commit on, the statement could be committed before its row count is checked, and
  // undo would come too late.
  setAutoCommit(false);
  Integer rows = 0;
  try {
    ExecuteUpdateQuery(StatementTypes);
    rows = updateDataSet != nullptr ? updateDataSet->RowsAffected() : command->RowsAffected();
  } catch (...) {
    setAutoCommit(autoCommit);
    undo();
    throw;
  }
  setAutoCommit(autoCommit);
  // Both 0 rows and, say, 3 rows are undone and reported with their number; auto-commit is already
  // restored, since DatabaseError throws.
  if (rows != 1) {
    undo();
    db::DatabaseError(rtl::Format(SUpdateFailed, {rows}));
  }
  // In a joined transaction only the savepoint goes and the write stays uncommitted. A transaction
  // started here is committed under the dataset's AutoCommit and otherwise stays open.
  if (!startedHere) {
    transaction->DoReleaseSavepoint(kStrictWriteSavepoint);
  } else if (DADataSet()->AutoCommit()) {
    transaction->Commit();
  }
}

}  // namespace velmora::dac
