#pragma once
// Class-level trace hooks: every connection, transaction, command and dataset reports
// its connects, statements, transaction steps, errors and destruction through the monitor
// class its provider names. Without an active monitor instance the hooks only pass the
// statements of a component with Debug set to the debug display, when one is installed.

#include "platform/rtl/Component.h"
#include "platform/rtl/Types.h"

namespace velmora::db {
class TParams;
}

namespace velmora::dac {

using rtl::Cardinal;
using rtl::String;

class EDAError;
class TCustomDASQLMonitor;
class TCustomDASQLMonitorClass;

using TDASQLMonitorClass = const TCustomDASQLMonitorClass*;

// Shows a statement in a debug window; nothing in this program installs one.
using TShowDebugFormProc = void (*)(TDASQLMonitorClass MonitorClass, rtl::TObject* Obj, const String& SQL,
                                    const String& Caption, const db::TParams* Params);
extern TShowDebugFormProc ShowDebugFormProc;

// The class object of a monitor class. MessageID carries an event's identifier from the
// before-call (BeforeEvent True) to the after-call of the same operation.
class TCustomDASQLMonitorClass : public rtl::TClassInfo {
 public:
  using TClassInfo::TClassInfo;

  // The active monitor of this class; none in the base class.
  virtual TCustomDASQLMonitor* GetMonitorInstance() const { return nullptr; }
  bool HasMonitor() const { return GetMonitorInstance() != nullptr; }
  void ShowDebug(rtl::TObject* Obj, const String& SQL, const db::TParams* Params, const String& Caption) const;

  void SQLPrepare(rtl::TObject* Obj, const String& SQL, const db::TParams* Params, Cardinal& MessageID,
                  bool BeforeEvent) const;
  void SQLUnprepare(rtl::TObject* Obj, const String& SQL, const db::TParams* Params, Cardinal& MessageID,
                    bool BeforeEvent) const;
  void SQLExecute(rtl::TObject* Obj, const String& SQL, const db::TParams* Params, const String& Caption,
                  Cardinal& MessageID, bool BeforeEvent) const;
  void DBConnect(rtl::TObject* Connection, Cardinal& MessageID, bool BeforeEvent) const;
  void DBDisconnect(rtl::TObject* Connection, Cardinal& MessageID, bool BeforeEvent) const;
  void TRStart(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) const;
  void TRCommit(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) const;
  void TRRollback(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) const;
  void TRSavepoint(rtl::TObject* Obj, const String& Savepoint, Cardinal& MessageID, bool BeforeEvent) const;
  void TRRollbackToSavepoint(rtl::TObject* Obj, const String& Savepoint, Cardinal& MessageID,
                             bool BeforeEvent) const;
  void TRReleaseSavepoint(rtl::TObject* Obj, const String& Savepoint, Cardinal& MessageID,
                          bool BeforeEvent) const;
  void TRCommitRetaining(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) const;
  void TRRollbackRetaining(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) const;
  void DBError(EDAError& Exception) const;
  void CustomMessage(rtl::TObject* Obj, const String& Msg) const;
  void ObjectDestroyed(rtl::TObject* Obj) const;
  void PoolMessage(rtl::TObject* Obj, const String& Msg, bool WithCount, bool WithParams) const;
};

// The monitor component; its class object carries the hooks above.
class TCustomDASQLMonitor : public rtl::TComponent {
  VELMORA_CLASS_META(TCustomDASQLMonitor, rtl::TComponent, TCustomDASQLMonitorClass)

 public:
  explicit TCustomDASQLMonitor(rtl::TComponent* Owner) : TComponent(Owner) {}
};

}  // namespace velmora::dac
