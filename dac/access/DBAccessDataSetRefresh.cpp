// The dataset's refresh paths: the whole dataset (back on the same key), a detail after its
// master moved, and the reopen both use; relocating by key; a field list the record set
// no longer matches.
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DASQLMonitor.h"

namespace velmora::dac {

namespace {
// Runs the statement again and then places the view. A full refresh remembers the current key
// values, reloads and seeks that key; a detail refresh reopens and goes to the first row. Both
// trace the statement before and after, write it anew, and repeat the attempt when the connection
// reports a failover. Key values are taken on the first attempt only, so a retry seeks the same
// record. A change to the field list can also force the record set to build its fields again at
// the next fetch.
constexpr const char16_t* SRefreshCaption = u"Refresh";

// Locating a single key takes its value, not an array of one.
rtl::Variant locateValues(const rtl::Variant& Values, std::size_t Count) {
  return Count == 1 ? rtl::VarArrayGet(Values, {0}) : Values;
}
}  // namespace

void TCustomDADataSet::readServerRecordCount() {
  FRecordCount = 0;
  // A non-blocking fetch of every row still shows the server's count meanwhile.
  if ((!FFetchAll || FNonBlocking) && Options().QueryRecCount()) FRecordCount = GetDataSetService()->GetRecCount();
}

void TCustomDADataSet::traceStatement(const String& Caption, const String& SQL, const db::TParams* StatementParams,
                                      bool Before, Cardinal& MessageID) {
  TCustomDAConnection* connection = UsedConnection();
  if (connection == nullptr) return;
  TDASQLMonitorClass monitor = connection->SQLMonitorClass();
  if (!monitor->HasMonitor() && !Debug()) return;
  monitor->SQLExecute(this, SQL, StatementParams, Caption, MessageID, Before);
}

// Fields and Descs run in parallel: a key without a field on the dataset is taken from its
// descriptor at the same index. Returns false when no record matches.
bool TCustomDADataSet::LocateByKey(const std::vector<db::TField*>& Fields, TLocateExOptions Options,
                                   const rtl::Variant& Values, const std::vector<TFieldDesc*>& Descs) {
  DoBeforeScroll();
  CheckActive();
  std::vector<TFieldDesc*> keys;
  for (std::size_t i = 0; i < Fields.size(); ++i)
    keys.push_back(Fields[i] != nullptr ? GetFieldDesc(Fields[i]) : Descs[i]);
  if (!LocateRecord(keys, Values, false, Options)) return false;
  // rmExact raises an error when the record cannot be reread, so at either end a plain resync is
  // used.
  if (Data()->Eof() || Data()->Bof()) {
    Resync({});
  } else {
    Resync({db::rmExact, db::rmCenter});
  }
  DoAfterScroll();
  return true;
}

void TCustomDADataSet::refreshAttempt(bool First, rtl::Variant& KeyValues, bool& HasKeys) {
  if (!cursorHold_.Held()) cursorHold_.Take();
  // Relocating reads only the keys: a smart-fetch record set need not fetch rows for that.
  FIRecordSet->SetNotFetchPrefetchedFields(true);
  try {
    // A retry after a failover reuses the caller's KeyValues, read before the first reload. An
    // empty dataset has no key to return to.
    if (First) {
      std::vector<TFieldDesc*> descs;
      std::vector<db::TField*> fields;
      GetKeyDescsAndFields(descs, fields);
      HasKeys = !descs.empty() && !IsEmpty();
      if (HasKeys) KeyValues = locateValues(GetKeyValues(descs), descs.size());
    }
    readServerRecordCount();
    Cardinal messageID = 0;
    traceStatement(SRefreshCaption, FinalSQL(), &Params(), true, messageID);
    DoBeforeExecute();
    writeStatement();
    TMemDataSet::RefreshData();
    traceStatement(SRefreshCaption, FinalSQL(), &Params(), false, messageID);
    FRowsAffected = -1;
    // A full reopen made new descriptors: the keys are found again.
    if (HasKeys && Active()) {
      std::vector<TFieldDesc*> descs;
      std::vector<db::TField*> fields;
      GetKeyDescsAndFields(descs, fields);
      // When the key is gone, for example because the row was deleted, the store goes to its
      // beginning.
      if (!LocateByKey(fields, {}, KeyValues, descs)) Data()->SetToBegin();
    }
  } catch (...) {
    // Both ways out clear the flag set for relocating, so it does not outlast this attempt.
    FIRecordSet->SetNotFetchPrefetchedFields(false);
    if (cursorHold_.Held() && (!Active() || FIRecordSet->CanDisconnect())) cursorHold_.Release();
    throw;
  }
  FIRecordSet->SetNotFetchPrefetchedFields(false);
  if (cursorHold_.Held() && FIRecordSet->CanDisconnect()) cursorHold_.Release();
}

void TCustomDADataSet::RefreshData() {
  TCustomDAConnection* connection = UsedConnection();
  // Each PushOperation is paired with one PopOperation, on success and on failure; retries stay
  // inside the same operation.
  if (connection != nullptr) connection->PushOperation(clRefresh, connection->IsFailOverAllowed());
  try {
    rtl::Variant keyValues;
    bool hasKeys = false;
    for (bool first = true;; first = false) {
      try {
        refreshAttempt(first, keyValues, hasKeys);
        break;
      } catch (const EFailOver&) {
        if (connection == nullptr) throw;
        connection->RestoreAfterFailOver();
      }
    }
  } catch (...) {
    if (connection != nullptr) connection->PopOperation();
    throw;
  }
  if (connection != nullptr) connection->PopOperation();
}

void TCustomDADataSet::ReopenData() {
  const bool full = Data()->IsFullReopen();
  const Integer size = Data()->RecordSize();
  try {
    TMemDataSet::ReopenData();
  } catch (const EFailOver&) {
    // Passed on without closing here, so the caller can restore the connection and try again.
    throw;
  } catch (...) {
    Close();
    throw;
  }
  // A different record size means the existing layout no longer fits, so the dataset is opened
  // from scratch.
  if (Data()->RecordSize() != size) {
    Close();
    Open();
  } else if (full) {
    GetDataSetService()->InitUpdateableFields();
  }
}

void TCustomDADataSet::RefreshDetail(rtl::TObject* Sender) {
  TMemDataSet::RefreshDetail(Sender);
  // With LocalMasterDetail the inherited call is all that is needed, and a closed dataset has
  // nothing to reopen.
  if (Options().LocalMasterDetail() || !Active()) return;
  if (BeforeRefresh) BeforeRefresh(this);
  TCustomDAConnection* connection = UsedConnection();
  if (connection != nullptr) connection->PushOperation(clRefresh, connection->IsFailOverAllowed());
  Hold hold(*this);
  // Whatever happened, the refresh is over for those who listen.
  auto finish = [&] {
    EnableControls();
    hold.Release();
    if (connection != nullptr) connection->PopOperation();
    if (AfterRefresh) AfterRefresh(this);
  };
  Cardinal messageID = 0;
  try {
    hold.Take();
    DisableControls();
    for (;;) {
      try {
        traceStatement(SRefreshCaption, FinalSQL(), &Params(), true, messageID);
        DoBeforeExecute();
        writeStatement();
        // A pending edit is ended before the rows it belongs to are replaced.
        CheckBrowseMode();
        UpdateCursorPos();
        try {
          ReopenData();
          // Reloaded rows arrive in the server's order, so a local index order is applied again.
          if (Active() && !IndexFieldNames().empty()) static_cast<TMemData*>(Data())->SortItems();
        } catch (...) {
          // If the failed reopen left the dataset open, the view is matched to the store before
          // the error goes on, also for a failover that is then retried.
          if (Active()) {
            Resync({});
            First();
          }
          throw;
        }
        Resync({});
        First();
        break;
      } catch (const EFailOver&) {
        if (connection == nullptr) throw;
        connection->RestoreAfterFailOver();
      }
    }
    traceStatement(SRefreshCaption, FinalSQL(), &Params(), false, messageID);
    readServerRecordCount();
    FRowsAffected = -1;
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace velmora::dac

namespace velmora::dac {

void TCustomDADataSet::HandleDataEvent(db::TDataEvent Event, NativeInt Info) {
  TMemDataSet::HandleDataEvent(Event, Info);
  if (Event != db::deFieldListChange) return;
  if (ComponentState().Contains(rtl::csDesigning) && !FDesignCreate) {
    // Fields added in the designer show the server's default expressions.
    TDataSetService* service = ExistingDataSetService();
    if (Active() || !Options().DefaultValues() || service == nullptr || Data() == nullptr) return;
    if (Data()->Fields().Count() == 0) PrepareFieldDefs();
    static_cast<TDADataSetService*>(service)->SetFieldsDefaultExpression();
    return;
  }
  if (!Prepared() || FIRecordSet == nullptr || Fields().Count() == 0) return;
  const TData* data = Data();
  const db::TField* last = Fields()[Fields().Count() - 1];
  // Only the counts and the last field's name are compared. With 3 descriptors and 4 fields the
  // test fails, and the fields are built again at the next fetch.
  if (data->Fields().Count() >= Fields().Count() && data->Fields().FindField(last->FieldName()) != nullptr) return;
  FIRecordSet->SetForceInitFieldsOnFetch(true);
}

}  // namespace velmora::dac
