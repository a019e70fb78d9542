// The class-level hooks, the monitor component's handlers and their texts.
#include "dac/access/DASQLMonitor.h"

#include <cstdint>

#include "dac/access/CRAccessConnection.h"
#include "dac/access/CRConnectionPool.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessErrors.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/access/DBMonitorClient.h"
#include "dac/core/CRFunctions.h"
#include "platform/db/DB.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

// Both hooks stay null until other code assigns them, and their callers test for that: without
// them no debug form appears and events carry no call stack.
TShowDebugFormProc ShowDebugFormProc = nullptr;
TGetCallStackProc GetCallStackProc = nullptr;

namespace {

// Event types of the TCP monitor.
constexpr Integer kConnectEvent = 2;
constexpr Integer kDisconnectEvent = 3;
constexpr Integer kTransactionStartEvent = 4;
constexpr Integer kCommitEvent = 5;
constexpr Integer kRollbackEvent = 6;
// Setting a savepoint, rolling back to it and releasing it all go out under this one type, so only
// the description text tells them apart.
constexpr Integer kSavepointEvent = 7;
constexpr Integer kPrepareEvent = 8;
constexpr Integer kUnprepareEvent = 9;
constexpr Integer kExecuteEvent = 10;
// This type also makes SendDBMonitorEvent skip the lookup of the object's parent.
constexpr Integer kObjectDestroyedEvent = 14;
constexpr Integer kPoolEvent = 15;
// Errors and custom messages share this type. An error is told apart by its Failed flag and its
// error text.
constexpr Integer kMessageEvent = 16;

// Object ids are 32 bits: an address stands for one by its low half.
Cardinal addressId(const void* Obj) { return static_cast<Cardinal>(reinterpret_cast<std::uintptr_t>(Obj)); }

// The cast to unsigned keeps a negative id at eight digits: -1 gives FFFFFFFF.
String hex8(Integer Value) { return rtl::IntToHex(static_cast<Cardinal>(Value), 8); }

String userAtServer(const TCustomDAConnection& Connection) {
  return Connection.Username() + u"@" + Connection.Server();
}

// Appends the parameter text after a line break when there is one.
String withParams(const String& Text, const String& ParamText) {
  return ParamText.empty() ? Text : Text + u"\r\n" + ParamText;
}

// Gives 0 both for an object that is not a transaction and for a transaction that has no internal
// transaction object at the moment.
rtl::Int64 multiTransactionId(rtl::TObject* Obj) {
  auto* transaction = dynamic_cast<TDATransaction*>(Obj);
  return transaction != nullptr && transaction->GetITransaction() != nullptr
             ? transaction->GetITransaction()->GetMultiTransactionID()
             : 0;
}

}  // namespace

void TDBMonitorOptions::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TDBMonitorOptions, Host);
  VELMORA_PROPERTY(Table, TDBMonitorOptions, Port).Default(1000);
  VELMORA_PROPERTY(Table, TDBMonitorOptions, ReconnectTimeout).Default(5000);
  VELMORA_PROPERTY(Table, TDBMonitorOptions, SendTimeout).Default(1000);
}

// A destination of another class is ignored without an error. Copied values do not reach a client
// that is already running, because StartDBMonitor reads these options only when it starts one.
void TDBMonitorOptions::AssignTo(rtl::TPersistent* Dest) {
  auto* options = dynamic_cast<TDBMonitorOptions*>(Dest);
  if (options == nullptr) return;
  options->FHost = FHost;
  options->FPort = FPort;
  options->FReconnectTimeout = FReconnectTimeout;
  options->FSendTimeout = FSendTimeout;
}

// --- Class-level hooks ------------------------------------------------------------------

void TCustomDASQLMonitorClass::ShowDebug(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                         const String& Caption) const {
  // The form procedure takes the caption before the parameters, the reverse of this method's own
  // order.
  if (ShowDebugFormProc != nullptr) ShowDebugFormProc(this, Obj, SQL, Caption, Params);
}

// Without a monitor the statement hooks still serve a component's own Debug display.
void TCustomDASQLMonitorClass::SQLPrepare(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                          Cardinal& MessageID, bool BeforeEvent) const {
  // With a monitor present the display is left to it, so its options decide whether a form
  // appears. Without one, the form is shown on the before call only, so a pair of calls shows it
  // once, and MessageID stays as the caller passed it.
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalSQLPrepare(Obj, SQL, Params, MessageID, BeforeEvent);
  else if (BeforeEvent)
    ShowDebug(Obj, rtl::TrimRight(SQL), Params, u"Prepare");
}

void TCustomDASQLMonitorClass::SQLUnprepare(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                            Cardinal& MessageID, bool BeforeEvent) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalSQLUnprepare(Obj, SQL, Params, MessageID, BeforeEvent);
  else if (BeforeEvent)
    ShowDebug(Obj, SQL, Params, u"Unprepare");
}

void TCustomDASQLMonitorClass::SQLExecute(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                          const String& Caption, Cardinal& MessageID, bool BeforeEvent) const {
  // An empty caption becomes "Execute" here and again in InternalSQLExecute, so the form has the
  // same title with or without a monitor.
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalSQLExecute(Obj, SQL, Params, Caption, MessageID, BeforeEvent);
  else if (BeforeEvent)
    ShowDebug(Obj, SQL, Params, Caption.empty() ? String(u"Execute") : Caption);
}

void TCustomDASQLMonitorClass::DBConnect(rtl::TObject* Connection, Cardinal& MessageID, bool BeforeEvent) const {
  // From here on the hooks have no fallback: without a monitor nothing happens and MessageID keeps
  // its value. The caller passes the same MessageID to the before and the after call, as this is
  // what ties the two events together.
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalDBConnect(Connection, MessageID, BeforeEvent);
}

void TCustomDASQLMonitorClass::DBDisconnect(rtl::TObject* Connection, Cardinal& MessageID,
                                            bool BeforeEvent) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalDBDisconnect(Connection, MessageID, BeforeEvent);
}

void TCustomDASQLMonitorClass::TRStart(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance()) monitor->InternalTRStart(Obj, MessageID, BeforeEvent);
}

void TCustomDASQLMonitorClass::TRCommit(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance()) monitor->InternalTRCommit(Obj, MessageID, BeforeEvent);
}

void TCustomDASQLMonitorClass::TRRollback(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalTRRollback(Obj, MessageID, BeforeEvent);
}

void TCustomDASQLMonitorClass::TRSavepoint(rtl::TObject* Obj, const String& Savepoint, Cardinal& MessageID,
                                           bool BeforeEvent) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalTRSavepoint(Obj, Savepoint, MessageID, BeforeEvent);
}

void TCustomDASQLMonitorClass::TRRollbackToSavepoint(rtl::TObject* Obj, const String& Savepoint,
                                                     Cardinal& MessageID, bool BeforeEvent) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalTRRollbackToSavepoint(Obj, Savepoint, MessageID, BeforeEvent);
}

void TCustomDASQLMonitorClass::TRReleaseSavepoint(rtl::TObject* Obj, const String& Savepoint, Cardinal& MessageID,
                                                  bool BeforeEvent) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalTRReleaseSavepoint(Obj, Savepoint, MessageID, BeforeEvent);
}

void TCustomDASQLMonitorClass::TRCommitRetaining(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalTRCommitRetaining(Obj, MessageID, BeforeEvent);
}

void TCustomDASQLMonitorClass::TRRollbackRetaining(rtl::TObject* Obj, Cardinal& MessageID,
                                                   bool BeforeEvent) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalTRRollbackRetaining(Obj, MessageID, BeforeEvent);
}

// An error is reported by one call, so there is no before or after flag and no message id to carry
// over.
void TCustomDASQLMonitorClass::DBError(EDAError& Exception) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance()) monitor->InternalDBError(Exception);
}

void TCustomDASQLMonitorClass::CustomMessage(rtl::TObject* Obj, const String& Msg) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance()) monitor->InternalCustomMessage(Obj, Msg);
}

void TCustomDASQLMonitorClass::ObjectDestroyed(rtl::TObject* Obj) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance()) monitor->InternalObjectDestroyed(Obj);
}

void TCustomDASQLMonitorClass::PoolMessage(rtl::TObject* Obj, const String& Msg, bool WithCount,
                                           bool WithParams) const {
  if (TCustomDASQLMonitor* monitor = GetMonitorInstance())
    monitor->InternalPoolMessage(Obj, Msg, WithCount, WithParams);
}

// --- Parameter texts ----------------------------------------------------------------------

namespace {
// These types get their length added to the type name and quotes around their value.
bool isTextType(db::TFieldType Type) {
  return Type == db::ftString || Type == db::ftFixedChar || Type == db::ftWideString || Type == db::ftFixedWideChar;
}
}  // namespace

// The length comes from the current value, not from a declared size, and counts UTF-16 units: a
// string parameter holding abc gets its type name followed by [3].
String TCustomDASQLMonitorClass::GetParamDataType(const db::TParam& Param) {
  String result = db::FieldTypeName(Param.DataType());
  if (isTextType(Param.DataType()))
    result += u"[" + rtl::IntToStr(static_cast<rtl::Int64>(Param.AsString().size())) + u"]";
  return result;
}

// An unknown direction gives an empty text, which GetParam then leaves out together with its
// comma.
String TCustomDASQLMonitorClass::GetParamParamType(const db::TParam& Param) {
  switch (Param.ParamType()) {
    case db::ptInput: return u"IN";
    case db::ptOutput: return u"OUT";
    case db::ptInputOutput: return u"IN/OUT";
    case db::ptResult: return u"RESULT";
    default: return String();
  }
}

// The order of the tests matters. Null is answered before any typed read, and a parameter with
// several bound values is shown by its count, such as <ARRAY[3]>, before its data type is looked
// at. One bound value is shown like a plain parameter.
String TCustomDASQLMonitorClass::GetParamValue(const db::TParam& Param) {
  if (Param.IsNull()) return u"<NULL>";
  if (const auto* bound = dynamic_cast<const TDAParam*>(&Param); bound != nullptr && bound->ValueCount() > 1)
    return u"<ARRAY[" + rtl::IntToStr(bound->ValueCount()) + u"]>";
  // Binary and long values are shown by size alone, so a large blob does not flood the trace: 2048
  // bytes give <BLOB:2048>.
  const auto blobText = [](std::size_t size) {
    return u"<BLOB:" + rtl::IntToStr(static_cast<rtl::Int64>(size)) + u">";
  };
  switch (Param.DataType()) {
    case db::ftDate: return rtl::DateToStr(Param.AsDate());
    case db::ftDateTime: return rtl::DateTimeToStr(Param.AsDateTime());
    // The byte types are read through AsBytes and the blob and memo types below through AsBlob,
    // but both end in the same size text.
    case db::ftBytes:
    case db::ftVarBytes: return blobText(Param.AsBytes().size());
    case db::ftBlob:
    case db::ftMemo:
    case db::ftOraBlob:
    case db::ftOraClob:
    case db::ftWideMemo: return blobText(Param.AsBlob().size());
    case db::ftCursor: return u"<CURSOR>";
    default:
      // Quotes inside the value are not doubled, so the result is meant for reading and not for
      // pasting into a statement.
      if (isTextType(Param.DataType())) return u"'" + Param.AsString() + u"'";
      return rtl::VarToStr(Param.Value());
  }
}

// Fills the record for the monitor client and returns the same facts as one line. A parameter ID
// of type T, direction IN and value 5 gives :ID(T,IN)=5; with no known direction it gives
// :ID(T)=5.
String TCustomDASQLMonitorClass::GetParam(const db::TParam& Param, TMsgSQLParam& SQLParam) {
  SQLParam.Name = Param.Name();
  SQLParam.DataType = GetParamDataType(Param);
  SQLParam.ParamType = GetParamParamType(Param);
  SQLParam.Value = GetParamValue(Param);
  String kinds = SQLParam.DataType;
  if (!SQLParam.ParamType.empty()) kinds += (kinds.empty() ? u"" : u",") + SQLParam.ParamType;
  String result = u":" + SQLParam.Name + u"(" + kinds + u")";
  // Only a value whose text is empty loses its equals sign. Null is shown as <NULL> and an empty
  // string as two quotes, so both still get one.
  if (!SQLParam.Value.empty()) result += u"=" + SQLParam.Value;
  return result;
}

// Builds the text and the records in one pass, so they hold the same parameters in the same order.
// The records are cleared first, even when Params is null, so a reused list keeps nothing from an
// earlier statement.
String TCustomDASQLMonitorClass::GetParams(const db::TParams* Params, TMsgSQLParams& SQLParams) {
  SQLParams.clear();
  String result;
  if (Params == nullptr) return result;
  for (Integer i = 0; i < Params->Count(); ++i) {
    TMsgSQLParam record;
    // Each line, the last one included, ends in a space and a line break. TraceStatement trims the
    // tail before it uses the text.
    result += GetParam(*Params->Items(i), record) + u" \r\n";
    SQLParams.push_back(std::move(record));
  }
  return result;
}

// For callers that need only the text: the records are built and dropped.
String TCustomDASQLMonitorClass::GetParams(const db::TParams* Params) {
  TMsgSQLParams records;
  return GetParams(Params, records);
}

// --- The component ------------------------------------------------------------------------

TCustomDASQLMonitor::TCustomDASQLMonitor(rtl::TComponent* Owner, const TCustomDASQLMonitorClass& MonitorClass)
    : TComponent(Owner), monitorClass_(MonitorClass), FDBMonitorOptions(std::make_unique<TDBMonitorOptions>()) {
  // The monitor registers with its class before it may become active, so the class-level hooks can
  // find it from then on.
  monitorClass_.SetMonitorInstance(this);
  if (NeedActivateOnCreate()) SetActive(true);
}

TCustomDASQLMonitor::~TCustomDASQLMonitor() {
  // Deactivating first finishes the client connection while the options and the client pointer
  // still exist.
  SetActive(false);
  // The class must not keep handing events to a destroyed monitor.
  if (monitorClass_.GetMonitorInstance() == this) monitorClass_.SetMonitorInstance(nullptr);
}

// While the owner is still being read from a stream, activation has to wait for Loaded. A monitor
// without an owner is not activated by the constructor outside the designer either; Tracing
// catches up at the first event if FStreamedActive differs from FActive.
bool TCustomDASQLMonitor::NeedActivateOnCreate() const {
  return ComponentState().Contains(rtl::csDesigning) ||
         (Owner() != nullptr && !Owner()->ComponentState().Contains(rtl::csReading));
}

void TCustomDASQLMonitor::SetActive(bool Value) {
  // The wish is recorded before any early return, so a value set during reading is not lost:
  // Loaded or Tracing applies it later.
  FStreamedActive = Value;
  if (ComponentState().Contains(rtl::csReading) || Value == FActive) return;
  // Set before the option test, because the debug form and OnSQL depend on FActive alone and must
  // work without the TCP client.
  FActive = Value;
  // moSQLMonitor needs the outside COM monitor, which this system never has: nothing to do.
  if (!FOptions.Contains(moDBMonitor)) return;
  if (Value) {
    FDBMonitor = GetDBMonitor();
    StartDBMonitor();
  } else if (FDBMonitor != nullptr) {
    // The client is finished before the pointer is cleared. A null pointer is what makes
    // SendDBMonitorEvent stop sending.
    FDBMonitor->Finish();
    FDBMonitor = nullptr;
  }
}

// Starts or stops the client only when the monitor is active and moDBMonitor really changes. On an
// inactive monitor the options are just stored, and the next SetActive(true) acts on them.
void TCustomDASQLMonitor::SetOptions(TMonitorOptions Value) {
  if (FActive && FOptions.Contains(moDBMonitor) != Value.Contains(moDBMonitor)) {
    if (Value.Contains(moDBMonitor)) {
      FDBMonitor = GetDBMonitor();
      StartDBMonitor();
    } else if (FDBMonitor != nullptr) {
      FDBMonitor->Finish();
      FDBMonitor = nullptr;
    }
  }
  // Stored last, because the comparison above needs the old set.
  FOptions = Value;
}

void TCustomDASQLMonitor::DefinePublished(rtl::TPublishedTable& Table) {
  // Active comes before Options and DBMonitorOptions in this table. Since SetActive only records
  // the value during reading, the client is not started with settings that have not been read yet.
  VELMORA_PROPERTY(Table, TCustomDASQLMonitor, Active).Default(true);
  VELMORA_PROPERTY(Table, TCustomDASQLMonitor, Options).Default(kDefaultOptions);
  VELMORA_PROPERTY(Table, TCustomDASQLMonitor, DBMonitorOptions);
  VELMORA_PROPERTY(Table, TCustomDASQLMonitor, TraceFlags).Default(kDefaultTraceFlags);
  VELMORA_EVENT(Table, TCustomDASQLMonitor, OnSQL);
}

void TCustomDASQLMonitor::Loaded() {
  TComponent::Loaded();
  // The properties have been read by now, so the recorded Active value can take effect with the
  // final options.
  SetActive(FStreamedActive);
}

// Needs FDBMonitor to be set, as both callers do just before. The settings go in ahead of Startup,
// and later changes to the options wait until the client is started again. Exceptions other than
// EAbort reach whoever activated the monitor.
void TCustomDASQLMonitor::StartDBMonitor() {
  FDBMonitor->SetCaption(monitorClass_.GetCaption());
  FDBMonitor->SetHost(FDBMonitorOptions->Host());
  FDBMonitor->SetPort(FDBMonitorOptions->Port());
  FDBMonitor->SetReconnectTimeout(FDBMonitorOptions->ReconnectTimeout());
  FDBMonitor->SetSendTimeout(FDBMonitorOptions->SendTimeout());
  try {
    FDBMonitor->Startup();
  } catch (const rtl::EAbort&) {
    // A silent abort from the client only means nothing is sent.
  }
}

// Every Internal handler asks this first and returns at once on false. It is more than a test: it
// applies an activation that is still pending, so the first traced event may start the client.
bool TCustomDASQLMonitor::Tracing(TDATraceFlag Flag) {
  if (FStreamedActive != FActive) SetActive(FStreamedActive);
  return FActive && FTraceFlags.Contains(Flag);
}

// --- Object texts -------------------------------------------------------------------------

Integer TCustomDASQLMonitor::GetObjectID(rtl::TObject* Obj) {
  // An unnamed object is known by its address alone, and a null pointer gives 0. A named component
  // mixes its name in, so two components that occupy the same address one after the other get
  // different ids if their names differ. Renaming a component changes its id as well.
  auto* component = dynamic_cast<rtl::TComponent*>(Obj);
  if (component == nullptr || component->Name().empty()) return static_cast<Integer>(addressId(Obj));
  // The hash covers eight hex digits plus the name: low half 0012AB34 and name Query1 give
  // 0012AB34Query1, which is 14 characters or 28 bytes.
  const String text = rtl::IntToHex(addressId(Obj), 8) + component->Name();
  return static_cast<Integer>(
      HashBytes(text.data(), static_cast<Integer>(text.size() * sizeof(char16_t)), 0));
}

// Obj must not be null, since an object without a name is described by its class name and id, as
// in TQuery ($0012AB34).
String TCustomDASQLMonitor::GetObjectName(rtl::TObject* Obj) {
  if (auto* component = dynamic_cast<rtl::TComponent*>(Obj); component != nullptr && !component->Name().empty())
    return component->Name();
  return Obj->ClassName() + u" ($" + hex8(GetObjectID(Obj)) + u")";
}

// Accepts null, which gives the id 00000000. The text brings its own spaces, as in "
// [Query1$1A2B3C4D] ", so callers append it without a separator, and it is empty unless moHandled
// is set.
String TCustomDASQLMonitor::GetObjectHandleText(rtl::TObject* Obj) const {
  if (!FOptions.Contains(moHandled)) return String();
  auto* component = dynamic_cast<rtl::TComponent*>(Obj);
  return u" [" + (component != nullptr ? component->Name() : String()) + u"$" + hex8(GetObjectID(Obj)) + u"] ";
}

// Names the parent shown with an event: the default connection for a transaction, the manager for
// a pool. The result can be null, and for statements and datasets it is, so their events carry no
// parent fields.
rtl::TObject* TCustomDASQLMonitor::GetObjectConnection(rtl::TObject* Obj) {
  if (auto* transaction = dynamic_cast<TDATransaction*>(Obj)) return transaction->DefaultConnection();
  if (auto* pool = dynamic_cast<TCRConnectionPool*>(Obj)) return pool->Manager();
  return nullptr;
}

// These numbers go to the client as the object and parent type. Null and unknown classes give 0,
// and a pool shares 5 with its manager.
Integer TCustomDASQLMonitor::GetObjectType(rtl::TObject* Obj) {
  if (dynamic_cast<TCustomDAConnection*>(Obj) != nullptr) return 1;
  if (dynamic_cast<TDATransaction*>(Obj) != nullptr) return 2;
  if (dynamic_cast<TCustomDASQL*>(Obj) != nullptr) return 3;
  if (dynamic_cast<TCustomDADataSet*>(Obj) != nullptr) return 4;
  if (dynamic_cast<TCRConnectionPool*>(Obj) != nullptr || dynamic_cast<TCRConnectionPoolManager*>(Obj) != nullptr)
    return 5;
  return 0;
}

// False for a connection passed in place of a transaction, and for a transaction without a default
// connection.
bool TCustomDASQLMonitor::IsMultiTransaction(rtl::TObject* Obj) {
  auto* transaction = dynamic_cast<TDATransaction*>(Obj);
  return transaction != nullptr && transaction->DefaultConnection() != nullptr &&
         transaction->DefaultConnection()->IsMultipleTransactionsSupported();
}

// --- Sinks --------------------------------------------------------------------------------

void TCustomDASQLMonitor::ShowStatement(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                        const String& Caption) {
  // moCustom switches the form off even when moDialog is set, and no form opens in the designer.
  if (FOptions.Contains(moDialog) && !FOptions.Contains(moCustom) && !ComponentState().Contains(rtl::csDesigning))
    monitorClass_.ShowDebug(Obj, SQL, Params, Caption);
}

void TCustomDASQLMonitor::NotifySQL(rtl::TObject* Sender, const String& Text, TDATraceFlag Flag) {
  if (OnSQL) OnSQL(Sender, Text, Flag);
}

void TCustomDASQLMonitor::SendDBMonitorEvent(bool BeforeEvent, Integer EventType, Cardinal& MessageID,
                                             const String& ErrorText, bool Failed, const TMsgSQLParams& Params,
                                             const String& SQL, rtl::TObject* Obj, const String& Description) {
  // Returning here leaves MessageID alone, so a caller may run the start and end calls without
  // knowing whether a client exists.
  if (!FOptions.Contains(moDBMonitor) || FDBMonitor == nullptr) return;
  TMonitorEvent event;
  event.EventID = MessageID;
  event.EventType = EventType;
  // Only the start event describes the object and its parent; the end event refers back to it by
  // EventID. Errors pass a null Obj.
  if (BeforeEvent && Obj != nullptr) {
    event.ObjectID = GetObjectID(Obj);
    event.ObjectName = GetObjectName(Obj);
    event.ObjectType = GetObjectType(Obj);
    event.ObjectTypeName = Obj->ClassName();
    if (EventType != kObjectDestroyedEvent) {
      if (rtl::TObject* connection = GetObjectConnection(Obj)) {
        event.ParentID = GetObjectID(connection);
        event.ParentName = GetObjectName(connection);
        event.ParentType = GetObjectType(connection);
        event.ParentTypeName = connection->ClassName();
      }
    }
  }
  event.Description = Description;
  event.SQL = SQL;
  event.Params = Params;
  event.Failed = Failed;
  event.ErrorText = ErrorText;
  // The row count is known only once the statement has run, so it travels with the end event, and
  // only for datasets and SQL components.
  if (!BeforeEvent && EventType == kExecuteEvent) {
    if (const auto* dataSet = dynamic_cast<const TCustomDADataSet*>(Obj))
      event.RowsAffected = dataSet->RowsAffected();
    else if (const auto* sql = dynamic_cast<const TCustomDASQL*>(Obj))
      event.RowsAffected = sql->RowsAffected();
  }
  if (GetCallStackProc != nullptr) GetCallStackProc(event.CallStack);
  try {
    if (BeforeEvent) {
      FDBMonitor->SendEventStart(event);
      // The client puts the new id into the event. Copying it back lets the caller's later end
      // call name the same event. If the start call aborts, this line is skipped and MessageID
      // keeps its old value.
      MessageID = event.EventID;
    } else {
      FDBMonitor->SendEventEnd(event);
    }
  } catch (const rtl::EAbort&) {
    // A silent abort from the client only means nothing is sent.
  }
}

// Common path for prepare, unprepare and execute. The client gets a start and an end event, OnSQL
// only the before call. MonitorText heads the client's description, while OnSQLText is the whole
// text for the application apart from the parameters.
void TCustomDASQLMonitor::TraceStatement(TDATraceFlag Flag, Integer EventType, const String& MonitorText,
                                         const String& OnSQLText, rtl::TObject* Obj, const String& SQL,
                                         const db::TParams* Params, Cardinal& MessageID, bool BeforeEvent) {
  TMsgSQLParams records;
  String paramText;
  // Without tfParams both the text and the records stay empty, so no parameter values reach the
  // client or OnSQL from here.
  if (FTraceFlags.Contains(tfParams)) paramText = rtl::TrimRight(TCustomDASQLMonitorClass::GetParams(Params, records));
  SendDBMonitorEvent(BeforeEvent, EventType, MessageID, String(), false, records, SQL, Obj,
                     MonitorText + GetObjectHandleText(Obj) + u": " + SQL + u"\r\n" + paramText);
  if (BeforeEvent) NotifySQL(Obj, withParams(OnSQLText, paramText), Flag);
}

void TCustomDASQLMonitor::InternalSQLPrepare(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                             Cardinal& MessageID, bool BeforeEvent) {
  if (!Tracing(tfQPrepare)) return;
  if (BeforeEvent) ShowStatement(Obj, SQL, Params, u"Prepare");
  TraceStatement(tfQPrepare, kPrepareEvent, u"SQL Prepare", u"Prepare: " + SQL, Obj, SQL, Params, MessageID,
                 BeforeEvent);
}

void TCustomDASQLMonitor::InternalSQLUnprepare(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                               Cardinal& MessageID, bool BeforeEvent) {
  // Unprepare has no flag of its own: tfQPrepare turns both on or off.
  if (!Tracing(tfQPrepare)) return;
  if (BeforeEvent) ShowStatement(Obj, SQL, Params, u"Unprepare");
  TraceStatement(tfQPrepare, kUnprepareEvent, u"SQL Unprepare", u"Unprepare: " + SQL, Obj, SQL, Params,
                 MessageID, BeforeEvent);
}

void TCustomDASQLMonitor::InternalSQLExecute(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                             const String& Caption, Cardinal& MessageID, bool BeforeEvent) {
  if (!Tracing(tfQExecute)) return;
  if (BeforeEvent) ShowStatement(Obj, SQL, Params, Caption.empty() ? String(u"Execute") : Caption);
  // A caption such as Refresh gives "SQL Execute [Refresh]" for the client. OnSQL receives the
  // bare statement, without a prefix or the caption.
  TraceStatement(tfQExecute, kExecuteEvent, Caption.empty() ? String(u"SQL Execute") : u"SQL Execute [" + Caption + u"]",
                 SQL, Obj, SQL, Params, MessageID, BeforeEvent);
}

void TCustomDASQLMonitor::InternalDBConnect(rtl::TObject* Connection, Cardinal& MessageID, bool BeforeEvent) {
  if (!Tracing(tfConnect)) return;
  auto* connection = dynamic_cast<TCustomDAConnection*>(Connection);
  // An object that is not a connection still gets a line, with a bare @ for the login and an empty
  // SQL field.
  const String login = connection != nullptr ? userAtServer(*connection) : String(u"@");
  const String text = u"Connect: " + login + GetObjectHandleText(Connection);
  // A connect has no statement, so the SQL field carries the user name and the server on two lines
  // instead.
  const String loginSQL = connection != nullptr
                              ? rtl::Format(u"Username=%s\r\nServer=%s", {connection->Username(), connection->Server()})
                              : String();
  SendDBMonitorEvent(BeforeEvent, kConnectEvent, MessageID, String(), false, {}, loginSQL, Connection, text);
  if (BeforeEvent) NotifySQL(Connection, text, tfConnect);
}

void TCustomDASQLMonitor::InternalDBDisconnect(rtl::TObject* Connection, Cardinal& MessageID, bool BeforeEvent) {
  if (!Tracing(tfConnect)) return;
  auto* connection = dynamic_cast<TCustomDAConnection*>(Connection);
  const String text = u"Disconnect: " + (connection != nullptr ? userAtServer(*connection) : String(u"@")) +
                      GetObjectHandleText(Connection);
  SendDBMonitorEvent(BeforeEvent, kDisconnectEvent, MessageID, String(), false, {}, String(), Connection, text);
  if (BeforeEvent) NotifySQL(Connection, text, tfConnect);
}

// With BothCalls false OnSQL hears of the action once, before it runs. The three savepoint
// handlers pass true, so a before and after pair notifies the application twice.
void TCustomDASQLMonitor::TraceTransaction(Integer EventType, const String& Text, rtl::TObject* Obj,
                                           Cardinal& MessageID, bool BeforeEvent, bool BothCalls) {
  SendDBMonitorEvent(BeforeEvent, EventType, MessageID, String(), false, {}, String(), Obj, Text);
  if (BeforeEvent || BothCalls) NotifySQL(Obj, Text, tfTransact);
}

namespace {
// What follows "Commit: ", "Rollback: " and the retaining forms.
String transactionSubject(rtl::TObject* Obj, bool WithLogin) {
  if (auto* connection = dynamic_cast<TCustomDAConnection*>(Obj); connection != nullptr && WithLogin)
    return userAtServer(*connection);
  if (TCustomDASQLMonitor::IsMultiTransaction(Obj))
    return u"Transaction ID = " + rtl::IntToStr(multiTransactionId(Obj)) + u" ";
  return String();
}
}  // namespace

void TCustomDASQLMonitor::InternalTRStart(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) {
  if (!Tracing(tfTransact)) return;
  auto* connection = dynamic_cast<TCustomDAConnection*>(Obj);
  const String text = u"Start: " + (connection != nullptr ? userAtServer(*connection) : String()) +
                      GetObjectHandleText(Obj);
  TraceTransaction(kTransactionStartEvent, text, Obj, MessageID, BeforeEvent, false);
  // The id is reported only on the after call, once the transaction has started. The note is a
  // start and end pair under its own noteID, so the caller's MessageID is not overwritten, and
  // OnSQL does not receive it.
  if (!BeforeEvent && IsMultiTransaction(Obj)) {
    Cardinal noteID = 0;
    const String note = u"Transaction ID = " + rtl::IntToStr(multiTransactionId(Obj)) + u" ";
    SendDBMonitorEvent(true, kCommitEvent, noteID, String(), false, {}, String(), Obj, note);
    SendDBMonitorEvent(false, kCommitEvent, noteID, String(), false, {}, String(), Obj, note);
  }
}

void TCustomDASQLMonitor::InternalTRCommit(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) {
  if (!Tracing(tfTransact)) return;
  TraceTransaction(kCommitEvent, u"Commit: " + transactionSubject(Obj, true) + GetObjectHandleText(Obj), Obj,
                   MessageID, BeforeEvent, false);
}

void TCustomDASQLMonitor::InternalTRRollback(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) {
  if (!Tracing(tfTransact)) return;
  TraceTransaction(kRollbackEvent, u"Rollback: " + transactionSubject(Obj, true) + GetObjectHandleText(Obj), Obj,
                   MessageID, BeforeEvent, false);
}

void TCustomDASQLMonitor::InternalTRSavepoint(rtl::TObject* Obj, const String& Savepoint, Cardinal& MessageID,
                                              bool BeforeEvent) {
  if (!Tracing(tfTransact)) return;
  // The savepoint name is followed by a space even when moHandled is off and the handle text is
  // empty.
  TraceTransaction(kSavepointEvent, u"Savepoint " + Savepoint + u" " + GetObjectHandleText(Obj), Obj, MessageID,
                   BeforeEvent, true);
}

void TCustomDASQLMonitor::InternalTRRollbackToSavepoint(rtl::TObject* Obj, const String& Savepoint,
                                                        Cardinal& MessageID, bool BeforeEvent) {
  if (!Tracing(tfTransact)) return;
  TraceTransaction(kSavepointEvent, u"Rollback to savepoint " + Savepoint + u" " + GetObjectHandleText(Obj), Obj,
                   MessageID, BeforeEvent, true);
}

void TCustomDASQLMonitor::InternalTRReleaseSavepoint(rtl::TObject* Obj, const String& Savepoint,
                                                     Cardinal& MessageID, bool BeforeEvent) {
  if (!Tracing(tfTransact)) return;
  TraceTransaction(kSavepointEvent, u"Release savepoint " + Savepoint + u" " + GetObjectHandleText(Obj), Obj,
                   MessageID, BeforeEvent, true);
}

void TCustomDASQLMonitor::InternalTRCommitRetaining(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) {
  if (!Tracing(tfTransact)) return;
  // Uses the same event type as a plain commit, so only the description shows that the transaction
  // was retained.
  TraceTransaction(kCommitEvent, u"CommitRetaining: " + transactionSubject(Obj, false) + GetObjectHandleText(Obj),
                   Obj, MessageID, BeforeEvent, false);
}

void TCustomDASQLMonitor::InternalTRRollbackRetaining(rtl::TObject* Obj, Cardinal& MessageID, bool BeforeEvent) {
  if (!Tracing(tfTransact)) return;
  TraceTransaction(kRollbackEvent,
                   u"RollbackRetaining: " + transactionSubject(Obj, false) + GetObjectHandleText(Obj), Obj,
                   MessageID, BeforeEvent, false);
}

void TCustomDASQLMonitor::InternalDBError(EDAError& Exception) {
  if (!Tracing(tfError)) return;
  const String text = u"Error: " + Exception.Message();
  // An error has no start: its end event names the last event issued.
  Cardinal messageID = 0;
  // Obj is null here, so the event has no object fields. The component that raised the error is
  // named only to OnSQL, as the sender.
  SendDBMonitorEvent(false, kMessageEvent, messageID, Exception.Message(), true, {}, String(), nullptr, text);
  NotifySQL(Exception.Component(), text, tfError);
}

void TCustomDASQLMonitor::InternalCustomMessage(rtl::TObject* Obj, const String& Msg) {
  if (!Tracing(tfMisc)) return;
  const String text = Msg + GetObjectHandleText(Obj);
  // A message has no duration, so its start and end go out back to back. The start call sets
  // messageID and the end call uses it; OnSQL is notified once.
  Cardinal messageID = 0;
  SendDBMonitorEvent(true, kMessageEvent, messageID, String(), false, {}, String(), Obj, text);
  SendDBMonitorEvent(false, kMessageEvent, messageID, String(), false, {}, String(), Obj, text);
  NotifySQL(Obj, text, tfMisc);
}

void TCustomDASQLMonitor::InternalObjectDestroyed(rtl::TObject* Obj) {
  if (!Tracing(tfObjDestroy)) return;
  // Must run while Obj is still whole: its name, class name and type tests depend on its dynamic
  // type, which changes once the derived destructors have run.
  const String text = u"Object destroyed: " + GetObjectName(Obj);
  Cardinal messageID = 0;
  SendDBMonitorEvent(true, kObjectDestroyedEvent, messageID, String(), false, {}, String(), Obj, text);
  SendDBMonitorEvent(false, kObjectDestroyedEvent, messageID, String(), false, {}, String(), Obj, text);
  NotifySQL(Obj, text, tfObjDestroy);
}

void TCustomDASQLMonitor::InternalPoolMessage(rtl::TObject* Obj, const String& Msg, bool WithCount, bool WithParams) {
  if (!Tracing(tfPool)) return;
  // For an object that is not a pool, such as the pool manager, WithCount and WithParams have no
  // effect and only the message and the handle text remain.
  auto* pool = dynamic_cast<TCRConnectionPool*>(Obj);
  String text = Msg;
  // With three pooled connections the message gains ". Pool has 3 connection(s)", placed ahead of
  // the handle text.
  if (WithCount && pool != nullptr)
    text += rtl::Format(u". Pool has %d connection(s)", {pool->PooledConnectionsCount()});
  text += GetObjectHandleText(Obj);
  const String poolParameters = WithParams && pool != nullptr ? pool->ConnectionParameters().AsString() : String();
  Cardinal messageID = 0;
  SendDBMonitorEvent(true, kPoolEvent, messageID, String(), false, {}, poolParameters, Obj, text);
  SendDBMonitorEvent(false, kPoolEvent, messageID, String(), false, {}, poolParameters, Obj, text);
  // The application sees the parameters of a new pool too, as the outside monitor does in
  // the SQL field.
  NotifySQL(Obj, withParams(text, poolParameters), tfPool);
}

}  // namespace velmora::dac
