// The dataset's side of writing its rows back: the editing steps around the updater, the
// detail check after posting, record refresh, locking, applying cached updates inside a
// transaction, and the link to an update SQL component.
#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/access/DBAccessUpdateSQL.h"
#include "dac/access/DBAccessUpdater.h"
#include "dac/core/MemUtils.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

constexpr const char16_t* SMasterDetailWithCachedUpdates = u"Can not use Master/Detail with CachedUpdates";

}  // namespace

TDADataSetUpdater* TCustomDADataSet::GetUpdater() {
  return static_cast<TDADataSetUpdater*>(GetDataSetService()->Updater());
}

void TCustomDADataSet::SetCheckMode(TCheckMode Value) {
  FCheckMode = Value;
  // The mode is kept in FCheckMode either way; an updater is told only if the service already
  // exists.
  if (TDataSetService* service = ExistingDataSetService())
    if (auto* updater = dynamic_cast<TDADataSetUpdater*>(service->Updater())) updater->SetCheckMode(Value);
}

bool TCustomDADataSet::GetCanModify() const {
  if (!Active()) return false;
  return const_cast<TCustomDADataSet*>(this)->GetDataSetService()->IsUpdatable();
}

// ---------------------------------------------------------------------------------------
// Editing steps

void TCustomDADataSet::runHoldingConnection(bool Hold, const std::function<void()>& Step) {
  // A successful step leaves the connection held on purpose: PostData or CancelData gives it back
  // when the edit ends. Only a failed step releases it here, because no edit has begun that could
  // do so later.
  if (Hold) BeginConnection(true);
  try {
    Step();
  } catch (...) {
    if (Hold) EndConnection();
    throw;
  }
}

void TCustomDADataSet::EditData() {
  TDADataSetUpdater* updater = GetUpdater();
  runHoldingConnection(updater->HoldConnectionOnEdit(), [&] {
    // The updater prepares first, so if it throws, the base class never starts editing the row.
    updater->PrepareUpdate();
    TMemDataSet::EditData();
  });
}

void TCustomDADataSet::InsertData() {
  TDADataSetUpdater* updater = GetUpdater();
  runHoldingConnection(updater->HoldConnectionOnInsert(), [&] {
    updater->PrepareAppend();
    TMemDataSet::InsertData();
  });
}

void TCustomDADataSet::DeleteData() {
  GetUpdater()->PrepareDelete();
  TMemDataSet::DeleteData();
}

void TCustomDADataSet::CancelData() {
  TDADataSetUpdater* updater = GetUpdater();
  // Read at entry, before the updater and the base class run, so the release below depends on what
  // the editing step left behind.
  const bool held = updater->IsConnectionHeld();
  try {
    try {
      updater->CancelUpdate();
    } catch (...) {
      // The base class must drop the edit even when the updater fails to cancel; the updater's
      // error is then passed on, and the outer handler releases the connection.
      TMemDataSet::CancelData();
      throw;
    }
    TMemDataSet::CancelData();
  } catch (...) {
    if (held) EndConnection();
    throw;
  }
  if (held) EndConnection();
}

void TCustomDADataSet::PostData() {
  if (State() == db::dsBrowse) return;
  TDADataSetUpdater* updater = GetUpdater();
  const bool held = updater->IsConnectionHeld();
  try {
    // A detail row moved to another master cannot be cached: its change would be applied
    // to a master the cache no longer shows.
    if (CachedUpdates() && leavesMaster())
      VELMORA_ASSERT(false, String(u"DBAccess: ") + SMasterDetailWithCachedUpdates);
    TMemDataSet::PostData();
    // The row stays on the server; it no longer belongs to the master's current record.
    if (!CachedUpdates() && leavesMaster()) {
      // Moves the data cursor to the current row first, because RemoveRecord takes no argument and
      // works on the cursor's position.
      UpdateCursorPos();
      static_cast<TMemData*>(Data())->RemoveRecord();
    }
  } catch (...) {
    if (held) EndConnection();
    throw;
  }
  if (held) EndConnection();
}

// Walks the master and detail field lists in step and returns true at the first pair whose values
// differ: master 10 against detail 12 means the row has left. Without a link, with local
// master/detail, or with a closed master, the answer is false.
bool TCustomDADataSet::leavesMaster() {
  if (!HasMasterDetailLink() || Options().LocalMasterDetail()) return false;
  db::TDataSet* master = masterDataSet();
  if (master == nullptr || !master->Active()) return false;
  VELMORA_ASSERT(FIRecordSet != nullptr, u"DBAccess: FIRecordSet must be setted to this time");
  const bool caseSensitive = FIRecordSet->IsCaseSensitive();
  std::size_t masterPos = 0;
  std::size_t detailPos = 0;
  for (;;) {
    const String masterName = TMemDataSet::NextLinkFieldName(MasterFields(), masterPos);
    const String detailName = TMemDataSet::NextLinkFieldName(DetailFields(), detailPos);
    // The shorter list ends the comparison, so surplus names in the other are ignored.
    if (masterName.empty() || detailName.empty()) return false;
    db::TField* masterField = master->FindField(masterName);
    db::TField* detailField = FindField(detailName);
    // Both positions have already moved on, so skipping an unknown name keeps the lists paired.
    if (masterField == nullptr || detailField == nullptr) continue;
    const rtl::Variant masterValue = masterField->Value();
    const rtl::Variant detailValue = detailField->Value();
    bool differs;
    // Case is ignored only when both values are strings: abc and ABC then count as the same
    // master. Other pairs go through VariantsEqual.
    if (!caseSensitive && rtl::VarIsStr(masterValue) && rtl::VarIsStr(detailValue)) {
      const String a = masterValue.AsString();
      const String b = detailValue.AsString();
      differs = CompareWideTextIgnoreCase(a.c_str(), b.c_str()) != 0;
    } else {
      differs = !VariantsEqual(masterValue, detailValue);
    }
    if (differs) return true;
  }
}

void TCustomDADataSet::SetStateFieldValue(db::TDataSetState State, db::TField* Field, const rtl::Variant& Value) {
  auto* largeint = dynamic_cast<db::TLargeintField*>(Field);
  if (largeint == nullptr) {
    TMemDataSet::SetStateFieldValue(State, Field, Value);
    return;
  }
  // Large integer fields that are not data fields are left untouched, without an error.
  if (largeint->FieldKind() != db::fkData) return;
  // The temporary state lasts only for the assignment and is restored on both paths, since the
  // dataset would otherwise stay in it.
  const db::TDataSetState saved = SetTempState(State);
  try {
    if (rtl::VarIsNull(Value)) largeint->Clear();
    else largeint->SetAsLargeInt(Value.AsInt64());
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// ---------------------------------------------------------------------------------------
// Refresh and locks

void TCustomDADataSet::RefreshRecord() {
  CheckActive();
  // Pending changes are discarded before the row is read again. A cancelled insert ends the call,
  // because the new row was never posted and there is nothing to refresh.
  switch (State()) {
    case db::dsEdit: Cancel(); break;
    case db::dsInsert: Cancel(); return;
    case db::dsSetKey: Post(); break;
    default: break;
  }
  if (IsEmpty()) return;
  UpdateCursorPos();
  GetUpdater()->PerformRefreshRecord();
  // Zero rows means the refresh did not find the record, so it may be dropped from memory; a
  // positive count only resyncs. A negative count leaves the view alone.
  if (FRowsAffected == 0) {
    if (Options().RemoveOnRefresh()) static_cast<TMemData*>(Data())->RemoveRecord();
    Resync({});
  } else if (FRowsAffected > 0) {
    Resync({});
  }
}

void TCustomDADataSet::InternalRefreshQuick(bool CheckDeleted) {
  CheckActive();
  GetUpdater()->RefreshQuick(CheckDeleted);
}

void TCustomDADataSet::Lock() {
  CheckActive();
  GetUpdater()->PerformLock();
}

void TCustomDADataSet::UnLock() {
  CheckActive();
  GetUpdater()->PerformUnLock();
}

// ---------------------------------------------------------------------------------------
// Cached updates

void TCustomDADataSet::ApplyUpdates(const TUpdateRecKinds& UpdateRecKinds) {
  CheckActive();
  TCustomDAConnection* connection = UsedConnection();
  if (connection == nullptr) db::DatabaseError(SConnectionNotDefined, this);
  TDATransaction* transaction = UsedUpdateTransaction();
  // Failover is refused in just one case beyond the connection's own setting: auto-commit is on
  // and the connection does not support multiple transactions.
  const bool allowFailOver =
      connection->IsFailOverAllowed() && (!FAutoCommit || connection->IsMultipleTransactionsSupported());
  connection->PushOperation(clApply, allowFailOver);
  try {
    // Each pass runs the whole apply. Success breaks out, a lost connection blamed on clApply
    // restores the connection and starts over, and any other error leaves the loop.
    for (;;) {
      try {
        const bool savedAutoCommit = FAutoCommit;
        const bool needTransaction = connection->MultipleTransactionsEnabled() ||
                                     (connection->Options().DisconnectedMode() && !FAutoCommit);
        bool startedByCall = false;
        if (needTransaction) {
          // A transaction that was already active belongs to the caller, so a failure below does
          // not roll it back.
          startedByCall = !transaction->Active();
          if (startedByCall) transaction->StartTransaction();
          SetAutoCommit(false);
        }
        // A transaction opened by a lock under cached updates also counts as started here, so
        // success commits it. The rollback on failure looks at startedByCall alone.
        const bool startedHere =
            startedByCall || GetUpdater()->LockTrStarted() == ltsOnLockCachedUpdates;
        try {
          TMemDataSet::ApplyUpdates(UpdateRecKinds);
        } catch (...) {
          SetAutoCommit(savedAutoCommit);
          // Nothing this call wrote stays: its transaction goes back and every change is
          // pending again, so that a second call applies them all.
          if (startedByCall) {
            try {
              // An error from the rollback itself is swallowed so that the caller sees the one
              // that stopped the apply.
              transaction->Rollback();
            } catch (const rtl::Exception&) {
            }
            RestoreUpdates();
          }
          throw;
        }
        // Must come before the test below, which reads FAutoCommit: the value forced to false for
        // the apply would otherwise always pick the second branch.
        SetAutoCommit(savedAutoCommit);
        if (connection->MultipleTransactionsEnabled() && FAutoCommit) {
          if (startedHere) transaction->Commit();
        } else if (connection->IsMultipleTransactionsSupported()) {
          // Reached with auto-commit off, or when multiple transactions are supported but not
          // enabled.
          transaction->DoCommitRetaining();
        }
        break;
      } catch (const EFailOver& E) {
        if (E.ConnLostCause() != clApply) throw;
        connection->RestoreAfterFailOver();
      }
    }
  } catch (...) {
    connection->PopOperation();
    throw;
  }
  connection->PopOperation();
}

// ---------------------------------------------------------------------------------------
// Update object

void TCustomDADataSet::SetUpdateObject(TCustomDAUpdateSQL* Value) {
  if (Value != nullptr) {
    // The checks run before any link changes, so an exception from one leaves the present update
    // object in place.
    for (TComponent* component :
         {Value->ModifyObject(), Value->InsertObject(), Value->DeleteObject(), Value->RefreshObject()})
      Value->CheckUpdateObject(component, this);
  }
  if (Value == FUpdateObject) return;
  // The old component is detached only if it still points here; it may already serve another
  // dataset.
  if (FUpdateObject != nullptr && FUpdateObject->DataSet() == this) FUpdateObject->SetDataSet(nullptr);
  FUpdateObject = Value;
  if (Value == nullptr) return;
  // A component serves one dataset at a time. The previous owner's call resets the component's
  // dataset to null, so the link to this dataset has to be set afterwards.
  if (Value->DataSet() != nullptr && Value->DataSet() != this) Value->DataSet()->SetUpdateObject(nullptr);
  Value->SetDataSet(this);
}

}  // namespace velmora::dac
