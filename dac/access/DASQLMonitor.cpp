// Class-level trace hooks of the monitor class.
#include "dac/access/DASQLMonitor.h"

#include "platform/rtl/Strings.h"

namespace velmora::dac {

TShowDebugFormProc ShowDebugFormProc = nullptr;

void TCustomDASQLMonitorClass::ShowDebug(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                         const String& Caption) const {
  if (ShowDebugFormProc != nullptr) ShowDebugFormProc(this, Obj, SQL, Caption, Params);
}

// Without a monitor the statement hooks still serve a component's own Debug display.
void TCustomDASQLMonitorClass::SQLPrepare(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                          Cardinal&, bool BeforeEvent) const {
  if (BeforeEvent && !HasMonitor()) ShowDebug(Obj, rtl::TrimRight(SQL), Params, u"Prepare");
}

void TCustomDASQLMonitorClass::SQLUnprepare(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                            Cardinal&, bool BeforeEvent) const {
  if (BeforeEvent && !HasMonitor()) ShowDebug(Obj, SQL, Params, u"Unprepare");
}

void TCustomDASQLMonitorClass::SQLExecute(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                          const String& Caption, Cardinal&, bool BeforeEvent) const {
  if (BeforeEvent && !HasMonitor()) ShowDebug(Obj, SQL, Params, Caption.empty() ? String(u"Execute") : Caption);
}

// The remaining hooks reach only an active monitor instance, which this class never has.
void TCustomDASQLMonitorClass::DBConnect(rtl::TObject*, Cardinal&, bool) const {}
void TCustomDASQLMonitorClass::DBDisconnect(rtl::TObject*, Cardinal&, bool) const {}
void TCustomDASQLMonitorClass::TRStart(rtl::TObject*, Cardinal&, bool) const {}
void TCustomDASQLMonitorClass::TRCommit(rtl::TObject*, Cardinal&, bool) const {}
void TCustomDASQLMonitorClass::TRRollback(rtl::TObject*, Cardinal&, bool) const {}
void TCustomDASQLMonitorClass::TRSavepoint(rtl::TObject*, const String&, Cardinal&, bool) const {}
void TCustomDASQLMonitorClass::TRRollbackToSavepoint(rtl::TObject*, const String&, Cardinal&, bool) const {}
void TCustomDASQLMonitorClass::TRReleaseSavepoint(rtl::TObject*, const String&, Cardinal&, bool) const {}
void TCustomDASQLMonitorClass::TRCommitRetaining(rtl::TObject*, Cardinal&, bool) const {}
void TCustomDASQLMonitorClass::TRRollbackRetaining(rtl::TObject*, Cardinal&, bool) const {}
void TCustomDASQLMonitorClass::DBError(EDAError&) const {}
void TCustomDASQLMonitorClass::CustomMessage(rtl::TObject*, const String&) const {}
void TCustomDASQLMonitorClass::ObjectDestroyed(rtl::TObject*) const {}
void TCustomDASQLMonitorClass::PoolMessage(rtl::TObject*, const String&, bool, bool) const {}

}  // namespace velmora::dac
