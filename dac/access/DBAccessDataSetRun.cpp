// The query dataset while its statement runs: status, stopping, non-blocking mode, fetch
// notifications, server cursors, procedure calls and opening after a form is loaded.
#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DASQLMonitor.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"

namespace velmora::dac {

TCursorHook CursorHook = nullptr;

void ChangeCursor(Integer Cursor) {
  if (CursorHook != nullptr) CursorHook(Cursor);
}

bool TCustomDADataSet::traceApplies() const {
  TCustomDAConnection* connection = UsedConnection();
  return !FLockDebug && connection != nullptr && (connection->SQLMonitorClass()->HasMonitor() || Debug());
}

// ---- status ----

bool TCustomDADataSet::Executing() const {
  if (TDataSetService* service = ExistingDataSetService())
    if (static_cast<TDADataSetService*>(service)->Executing()) return true;
  return FIRecordSet != nullptr && FIRecordSet->GetCommand()->Executing();
}

bool TCustomDADataSet::Fetching() const {
  if (FIRecordSet == nullptr) return false;
  const TCursorState state = FIRecordSet->GetCommand()->GetCursorState();
  return state == csFetching || state == csFetchingAll;
}

bool TCustomDADataSet::FetchingAll() const {
  return FIRecordSet != nullptr && FIRecordSet->GetCommand()->GetCursorState() == csFetchingAll;
}

bool TCustomDADataSet::Fetched() const {
  if (FIRecordSet == nullptr) return false;
  const TCursorState state = FIRecordSet->GetCommand()->GetCursorState();
  if (state == csFetched) return true;
  if (Executing() || !Active()) return false;
  return state == csInactive;
}

void TCustomDADataSet::BreakExec() {
  if (TDataSetService* service = ExistingDataSetService()) static_cast<TDADataSetService*>(service)->BreakExec();
  if (FIRecordSet == nullptr) return;
  FIRecordSet->GetCommand()->BreakExec();
  FIRecordSet->BreakFetch();
}

// ---- non-blocking mode ----

void TCustomDADataSet::SetNonBlocking(bool Value) {
  if (Value == FNonBlocking) return;
  FNonBlocking = Value;
  if (FIRecordSet != nullptr) FIRecordSet->GetCommand()->SetProp(prNonBlocking, Value);
}

void TCustomDADataSet::disableControlsForNonBlocking() {
  if (controlsDisabled_) return;
  DisableControls();
  controlsDisabled_ = true;
}

void TCustomDADataSet::enableControlsForNonBlocking() {
  if (!controlsDisabled_) return;
  controlsDisabled_ = false;
  EnableControls();
}

// ---- fetch notifications ----

void TCustomDADataSet::DoBeforeFetch(bool& Cancel) {
  // A blocking fetch step is busy until DoAfterFetch; a cancelled one ends here.
  const bool blocking = !FNonBlocking;
  if (blocking) NotifyBusyBegin();
  try {
    if (BeforeFetch) BeforeFetch(this, Cancel);
  } catch (...) {
    if (blocking) NotifyBusyEnd();
    throw;
  }
  FFetchCanceled = Cancel;
  if (blocking && Cancel) NotifyBusyEnd();
}

void TCustomDADataSet::DoAfterExecFetch(bool Result) {
  // The output values of a procedure call arrive with the first rows.
  if (Result) FCommand->ReadOutParamsFrom(*FIRecordSet->GetCommand());
  if (FNonBlocking) {
    if (!Result)
      Close();
    else if (State() != db::dsInactive)
      Resync({});
    enableControlsForNonBlocking();
  }
  // A first fetch that failed ends the open's hold on the connection.
  if (!Result) cursorHold_.Release();
  if (AfterExecute) AfterExecute(this, Result);
}

void TCustomDADataSet::DoAfterFetchAll(bool /*Result*/) {
  if (FNonBlocking && !rtl::Trim(IndexFieldNames()).empty()) Resync({});
}

void TCustomDADataSet::DoAfterScroll() {
  if (FFetchCanceled) {
    FFetchCanceled = false;
    Resync({});
    // Fetching stopped: the cursor will deliver nothing more.
    if (cursorHold_.Held() && FIRecordSet->CanDisconnect()) cursorHold_.Release();
  }
  TMemDataSet::DoAfterScroll();
}

bool TCustomDADataSet::liveBlockSmartFetch() const {
  return FSmartFetchOptions->Enabled() && FSmartFetchOptions->LiveBlock();
}

bool TCustomDADataSet::GetNextRecord() {
  const bool recycles = BufferRecordCount() == BufferCount();
  if (!TMemDataSet::GetNextRecord()) return false;
  // The record that scrolled out of the window lets the store drop its row now, not when
  // its buffer is filled again.
  if (recycles && (FUniDirectional || liveBlockSmartFetch()))
    if (db::TRecordBuffer recycled = Buffers(BufferRecordCount())) ReleaseRecBuf(recycled, true);
  return true;
}

bool TCustomDADataSet::GetPriorRecord() {
  if (!TMemDataSet::GetPriorRecord()) return false;
  if (CurrentRecord() == 0 && liveBlockSmartFetch())
    if (db::TRecordBuffer spare = Buffers(BufferRecordCount())) ReleaseRecBuf(spare, true);
  return true;
}

// ---- server cursors and procedure calls ----

TCRCursor* TCustomDADataSet::GetCursor() const {
  return FIRecordSet != nullptr ? FIRecordSet->GetCommand()->GetCursor() : nullptr;
}

void TCustomDADataSet::SetCursor(TCRCursor* Value) {
  if (Value == GetCursor()) return;
  BeginConnection(false);
  Close();
  UnPrepare();
  FieldDefs().SetUpdated(false);
  checkRecordSet();
  TCRCommand& command = *FIRecordSet->GetCommand();
  command.SetCursor(Value);
  command.SetCommandType(ctCursor);
}

void TCustomDADataSet::CreateProcCall(const String& Name, bool NeedDescribe, bool IsQuery) {
  FCommand->InternalCreateProcCall(Name, NeedDescribe, IsQuery);
}

// ---- loading ----

void TCustomDADataSet::SetActive(bool Value) {
  if (FStreamedOpen && !ComponentState().Contains(rtl::csDesigning)) {
    TCustomDAConnection* connection = UsedConnection();
    if (connection != nullptr && !connection->Options().KeepDesignConnected()) return;
  }
  TMemDataSet::SetActive(Value);
}

void TCustomDADataSet::Loaded() {
  FStreamedOpen = true;
  try {
    TMemDataSet::Loaded();
  } catch (...) {
    FStreamedOpen = false;
    throw;
  }
  FStreamedOpen = false;
  FDesignCreate = false;
}

}  // namespace velmora::dac
