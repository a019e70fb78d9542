#pragma once
// Class-level trace hooks: every connection, transaction, command and dataset reports
// its connects, statements, transaction steps, errors and destruction through the monitor
// class its provider names. The hooks find the class's one active monitor instance and pass
// the event to its sinks: the debug display, the TCP monitor client and OnSQL. Without an
// instance they only pass the statements of a component with Debug set to the debug
// display, when one is installed.
//
// Failures of the TCP client never reach the traced operation; what an OnSQL handler or the
// debug display raises does, as with any event handler.

#include <atomic>
#include <memory>

#include "dac/access/DBMonitorMessages.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Types.h"

namespace velmora::db {
class TParam;
class TParams;
}  // namespace velmora::db

namespace velmora::dac {

using rtl::Cardinal;
using rtl::String;

class EDAError;
class TCustomDASQLMonitor;
class TCustomDASQLMonitorClass;
class TDBMonitor;

using TDASQLMonitorClass = const TCustomDASQLMonitorClass*;

enum TDATraceFlag {
  tfQPrepare, tfQExecute, tfQFetch, tfError, tfStmt, tfConnect, tfTransact, tfBlob, tfService, tfMisc, tfParams,
  tfObjDestroy, tfPool
};
VELMORA_ENUM_TYPE(TDATraceFlag, tfQPrepare, tfQExecute, tfQFetch, tfError, tfStmt, tfConnect, tfTransact, tfBlob,
                  tfService, tfMisc, tfParams, tfObjDestroy, tfPool)
using TDATraceFlags = rtl::EnumSet<TDATraceFlag, tfPool>;

enum TMonitorOption { moDialog, moSQLMonitor, moDBMonitor, moCustom, moHandled };
VELMORA_ENUM_TYPE(TMonitorOption, moDialog, moSQLMonitor, moDBMonitor, moCustom, moHandled)
using TMonitorOptions = rtl::EnumSet<TMonitorOption, moHandled>;

VELMORA_EVENT_TYPE(TOnSQLEvent, void(rtl::TObject* Sender, const String& Text, TDATraceFlag Flag))

// Shows a statement in a debug window; nothing in this program installs one.
using TShowDebugFormProc = void (*)(TDASQLMonitorClass MonitorClass, rtl::TObject* Obj, const String& SQL,
                                    const String& Caption, const db::TParams* Params);
extern TShowDebugFormProc ShowDebugFormProc;
// Fills the call stack of an event; nothing in this program installs one.
using TGetCallStackProc = void (*)(std::vector<String>& CallStack);
extern TGetCallStackProc GetCallStackProc;

// Settings of the TCP monitor client.
class TDBMonitorOptions : public rtl::TPersistent {
  VELMORA_CLASS(TDBMonitorOptions, rtl::TPersistent)

 public:
  const String& Host() const { return FHost; }
  void SetHost(const String& Value) { FHost = Value; }
  Integer Port() const { return FPort; }
  void SetPort(Integer Value) { FPort = Value; }
  // Milliseconds.
  Integer ReconnectTimeout() const { return FReconnectTimeout; }
  void SetReconnectTimeout(Integer Value) { FReconnectTimeout = Value; }
  Integer SendTimeout() const { return FSendTimeout; }
  void SetSendTimeout(Integer Value) { FSendTimeout = Value; }

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  // Copies the four values into another TDBMonitorOptions; into anything else nothing.
  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  String FHost;
  Integer FPort = 1000;
  Integer FReconnectTimeout = 5000;
  Integer FSendTimeout = 1000;
};

// The class object of a monitor class. MessageID carries an event's identifier from the
// before-call (BeforeEvent True) to the after-call of the same operation.
class TCustomDASQLMonitorClass : public rtl::TClassInfo {
 public:
  using TClassInfo::TClassInfo;

  // The class's active monitor; the base class never has one. A descendant keeps its
  // instance in a variable of its own class object.
  virtual TCustomDASQLMonitor* GetMonitorInstance() const { return nullptr; }
  virtual void SetMonitorInstance(TCustomDASQLMonitor*) const {}
  // The product caption in the TCP monitor's texts.
  virtual String GetCaption() const { return u"DataAccess"; }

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

  // Parameter texts: the type name (with "[length]" for a single text value), "IN", "OUT",
  // "IN/OUT", "RESULT" or empty, and the value ("<NULL>", "<BLOB:n>", 'text', ...).
  static String GetParamDataType(const db::TParam& Param);
  static String GetParamParamType(const db::TParam& Param);
  static String GetParamValue(const db::TParam& Param);
  // ":name(type,kind)=value", filling the record.
  static String GetParam(const db::TParam& Param, TMsgSQLParam& SQLParam);
  // One text per parameter, each followed by " \r\n".
  static String GetParams(const db::TParams* Params, TMsgSQLParams& SQLParams);
  static String GetParams(const db::TParams* Params);
};

// The class object of a monitor descendant: it keeps that class's active instance. Each
// class has its own class object, so each descendant has its own instance.
class TDASQLMonitorInstanceClass : public TCustomDASQLMonitorClass {
 public:
  using TCustomDASQLMonitorClass::TCustomDASQLMonitorClass;
  TCustomDASQLMonitor* GetMonitorInstance() const override { return instance_.load(); }
  void SetMonitorInstance(TCustomDASQLMonitor* Value) const override { instance_.store(Value); }

 private:
  mutable std::atomic<TCustomDASQLMonitor*> instance_{nullptr};
};

// The monitor component. Only a descendant whose class object keeps an instance receives
// events; the newest one created is the active instance of its class.
class TCustomDASQLMonitor : public rtl::TComponent {
  VELMORA_CLASS_META(TCustomDASQLMonitor, rtl::TComponent, TCustomDASQLMonitorClass)

 public:
  static constexpr TDATraceFlags kDefaultTraceFlags{tfQPrepare, tfQExecute, tfError, tfConnect,
                                                     tfTransact, tfMisc,     tfParams};
  static constexpr TMonitorOptions kDefaultOptions{moDialog, moSQLMonitor, moDBMonitor, moCustom};

  explicit TCustomDASQLMonitor(rtl::TComponent* Owner) : TCustomDASQLMonitor(Owner, StaticClass()) {}
  ~TCustomDASQLMonitor() override;

  bool Active() const { return FActive; }
  void SetActive(bool Value);
  TDATraceFlags TraceFlags() const { return FTraceFlags; }
  void SetTraceFlags(TDATraceFlags Value) { FTraceFlags = Value; }
  TMonitorOptions Options() const { return FOptions; }
  void SetOptions(TMonitorOptions Value);
  TDBMonitorOptions* DBMonitorOptions() const { return FDBMonitorOptions.get(); }
  void SetDBMonitorOptions(TDBMonitorOptions* Value) { FDBMonitorOptions->Assign(Value); }
  TOnSQLEvent OnSQL;

  void Loaded() override;
  // Active (stored when False), Options, TraceFlags, DBMonitorOptions and OnSQL, so that
  // a form keeps a monitor's settings.
  static void DefinePublished(rtl::TPublishedTable& Table);

  // Object texts: a 32-bit id, a display name, and with moHandled " [name$id] ".
  static Integer GetObjectID(rtl::TObject* Obj);
  static String GetObjectName(rtl::TObject* Obj);
  String GetObjectHandleText(rtl::TObject* Obj) const;
  static rtl::TObject* GetObjectConnection(rtl::TObject* Obj);
  static Integer GetObjectType(rtl::TObject* Obj);
  static bool IsMultiTransaction(rtl::TObject* Obj);

 protected:
  // A descendant passes its own class object, as the one that keeps its active instance:
  // during construction and destruction the object's dynamic class is not yet (no longer) it.
  TCustomDASQLMonitor(rtl::TComponent* Owner, const TCustomDASQLMonitorClass& MonitorClass);

  // Instance handlers of the class-level hooks.
  virtual void InternalSQLPrepare(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                  Cardinal& MessageID, bool BeforeEvent);
  virtual void InternalSQLUnprepare(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                    Cardinal& MessageID, bool BeforeEvent);
  virtual void InternalSQLExecute(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                  const String& Caption, Cardinal& MessageID, bool BeforeEvent);
  virtual void InternalDBConnect(rtl::TObject* Connection, Cardinal& MessageID, bool BeforeEvent);
  virtual void InternalDBDisconnect(rtl::TObject* Connection, Cardinal& MessageID, bool BeforeEvent);
  virtual void InternalTRStart(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent);
  virtual void InternalTRCommit(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent);
  virtual void InternalTRRollback(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent);
  virtual void InternalTRSavepoint(rtl::TObject* Obj, const String& Savepoint, Cardinal& MessageID,
                                   bool BeforeEvent);
  virtual void InternalTRRollbackToSavepoint(rtl::TObject* Obj, const String& Savepoint, Cardinal& MessageID,
                                             bool BeforeEvent);
  virtual void InternalTRReleaseSavepoint(rtl::TObject* Obj, const String& Savepoint, Cardinal& MessageID,
                                          bool BeforeEvent);
  virtual void InternalTRCommitRetaining(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent);
  virtual void InternalTRRollbackRetaining(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent);
  virtual void InternalDBError(EDAError& Exception);
  virtual void InternalCustomMessage(rtl::TObject* Obj, const String& Msg);
  virtual void InternalObjectDestroyed(rtl::TObject* Obj);
  virtual void InternalPoolMessage(rtl::TObject* Obj, const String& Msg, bool WithCount, bool WithParams);

  bool NeedActivateOnCreate() const;

 private:
  friend class TCustomDASQLMonitorClass;

  // Re-applies the streamed Active value, then tells whether the flag's events are wanted.
  bool Tracing(TDATraceFlag Flag);
  void StartDBMonitor();
  // The debug display of the statement handlers.
  void ShowStatement(rtl::TObject* Obj, const String& SQL, const db::TParams* Params, const String& Caption);
  void SendDBMonitorEvent(bool BeforeEvent, Integer EventType, Cardinal& MessageID, const String& ErrorText,
                          bool Failed, const TMsgSQLParams& Params, const String& SQL, rtl::TObject* Obj,
                          const String& Description);
  void NotifySQL(rtl::TObject* Sender, const String& Text, TDATraceFlag Flag);
  // The statement handlers' common path.
  void TraceStatement(TDATraceFlag Flag, Integer EventType, const String& MonitorText, const String& OnSQLText,
                      rtl::TObject* Obj, const String& SQL, const db::TParams* Params, Cardinal& MessageID,
                      bool BeforeEvent);
  // The transaction handlers' common path.
  void TraceTransaction(Integer EventType, const String& Text, rtl::TObject* Obj, Cardinal& MessageID,
                        bool BeforeEvent, bool BothCalls);

  const TCustomDASQLMonitorClass& monitorClass_;
  bool FActive = false;
  TDATraceFlags FTraceFlags = kDefaultTraceFlags;
  TMonitorOptions FOptions = kDefaultOptions;
  bool FStreamedActive = true;
  TDBMonitor* FDBMonitor = nullptr;
  std::unique_ptr<TDBMonitorOptions> FDBMonitorOptions;
};

}  // namespace velmora::dac
