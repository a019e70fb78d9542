// The command component: provider command wiring, connection handling, prepare and execute.
#include "dac/access/DBAccessCommand.h"

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DAMapRules.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessTransaction.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Ticks.h"

namespace velmora::dac {

using namespace velmora::rtl;

// CreateParamsObject is virtual, but a call from the constructor runs this class's version, so a
// descendant's override does not take effect here.
TCustomDASQL::TCustomDASQL(TComponent* Owner) : TComponent(Owner) {
  FSQL = std::make_unique<TStringList>();
  FSQL->OnChange = TNotifyEvent(this, &TCustomDASQL::SQLChanged);
  FParams = CreateParamsObject();
  FMacros = std::make_unique<TMacros>(this);
  FDesignCreate = isDesigning();
}

void TCustomDASQL::Loaded() {
  TComponent::Loaded();
  FDesignCreate = false;
}

TCustomDASQL::~TCustomDASQL() {
  // Destruction cannot raise: a failed unprepare only loses the server's statement.
  try {
    // Comes first because it still needs the provider command and the connection: a prepared
    // command holds a connect that EndConnection gives back through UsedConnection.
    UnPrepare();
  } catch (const Exception&) {
  }
  TCustomDAConnection* connection = UsedConnection();
  if (connection != nullptr && registered_) connection->UnRegisterClient(this);
  if (FTransaction != nullptr) FTransaction->RemoveFreeNotification(this);
  // Emptying the macros must not run the SQL change processing of a dying component.
  FMacros->BeginUpdate();
  // The update opened above is never closed, as the object that counts it goes away here.
  FMacros.reset();
  FParams->Clear();
  FICommand.reset();
  // The pointer was read before the teardown, so the monitor can still be told after the command,
  // parameters and macros are released.
  if (connection != nullptr) connection->SQLMonitorClass()->ObjectDestroyed(this);
}

std::unique_ptr<TDAParams> TCustomDASQL::CreateParamsObject() { return std::make_unique<TDAParams>(this); }

const TDAFieldTypeMap& TCustomDASQL::GetFieldTypeMapClass() const {
  static const TDAFieldTypeMap fieldTypeMap;
  return fieldTypeMap;
}

// ---- provider command ----

void TCustomDASQL::CreateICommand() {
  TCustomDAConnection* connection = UsedConnection();
  if (connection == nullptr) {
    SetICommand(nullptr);
    return;
  }
  // The factory is remembered so that CheckICommand can tell later whether the connection in use
  // still asks for the same kind of command.
  commandClass_ = connection->GetICommandClass();
  std::unique_ptr<TCRCommand> command = commandClass_();
  command->SetConnection(nullptr);
  SetICommand(std::move(command));
}

// Takes ownership and replays the component's settings on the new provider command. AssembleSQL
// stays last, so the scan switch, the stored procedure flag and the macro parser are in place
// before the text is handed over. A null Value just drops the old command.
void TCustomDASQL::SetICommand(std::unique_ptr<TCRCommand> Value) {
  FICommand = std::move(Value);
  if (FICommand == nullptr) return;
  // Looks at the component's own connection, not UsedConnection. A command that works through its
  // dataset therefore gets null here and receives the provider connection in BeginConnection.
  FICommand->SetConnection(FConnection != nullptr ? FConnection->GetIConnection() : nullptr);
  FICommand->SetTransaction(FTransaction != nullptr ? FTransaction->GetITransaction() : nullptr);
  FICommand->SetProp(prAutoCommit, FAutoCommit);
  // The provider reports the end of a run through this callback; DoAfterExecute then reads
  // results, handles the commit and gives the connection back.
  FICommand->FAfterExecute = TBoolProc(this, &TCustomDASQL::DoAfterExecute);
  FICommand->FComponent = this;
  FICommand->SetProp(prScanParams, FParamCheck);
  FICommand->SetProp(prIsStoredProc, !FStoredProcName.empty());
  FICommand->FReadParams = TReadParamsProc(this, &TCustomDASQL::ReadOutParams);
  FMacros->SetParserClass(FICommand->GetParserClass());
  AssembleSQL();
}

// Keeps the provider command only while there is a connection in use whose factory is the one that
// made it. Otherwise the old command is dropped, and without a connection FICommand ends up null,
// which callers have to expect.
void TCustomDASQL::CheckICommand() {
  TCustomDAConnection* connection = UsedConnection();
  if (FICommand != nullptr && connection != nullptr && commandClass_ == connection->GetICommandClass()) return;
  FreeICommand();
  CreateICommand();
}

void TCustomDASQL::FreeICommand() {
  FICommand.reset();
  commandClass_ = nullptr;
}

// Requires a provider command. An empty SQL list sends an empty text, and a dataset's command
// sends the dataset's final SQL instead of its own. FSQLModified is cleared only once the provider
// has taken the text, so after an exception CheckSQL tries again.
void TCustomDASQL::AssembleSQL() {
  String text;
  if (FSQL->Count() > 0) text = FDataSet != nullptr ? FDataSet->FinalSQL() : FinalSQL();
  if (FLockScanParams) {
    // FLockScanParams suppresses the provider's scan for this one hand-over; the property goes
    // back to False on the error path too, or later texts would stay unscanned.
    FICommand->SetProp(prDisableParamScan, true);
    try {
      FICommand->SetSQL(text);
    } catch (...) {
      FICommand->SetProp(prDisableParamScan, false);
      throw;
    }
    FICommand->SetProp(prDisableParamScan, false);
  } else {
    FICommand->SetSQL(text);
  }
  FSQLModified = false;
}

// ---- properties ----

void TCustomDASQL::SetConnection(TCustomDAConnection* Value) {
  // Comparing FConnection alone is not enough: with FConnection null and a connection coming from
  // the dataset, setting null must still go on and disconnect from the dataset's connection.
  if (Value == FConnection && Value == UsedConnection()) return;
  if (TCustomDAConnection* used = UsedConnection(); used != nullptr) {
    // Must run before FConnection changes, because UnPrepare gives its connect back to whatever
    // UsedConnection returns at that moment.
    Disconnect(true);
    if (registered_) used->UnRegisterClient(this);
    registered_ = false;
  }
  FConnection = Value;
  if (Value != nullptr) {
    Value->RegisterClient(this, db::TConnectChangeEvent(this, &TCustomDASQL::ConnectChange));
    registered_ = true;
    if (FICommand != nullptr) {
      // The new connection may need another kind of provider command. Without an internal
      // connection yet, the check is left to BeginConnection. CheckICommand can replace FICommand,
      // hence the second null test below.
      if (Value->GetIConnection() != nullptr) CheckICommand();
      if (FICommand != nullptr) FICommand->SetConnection(Value->GetIConnection());
    }
  } else if (FICommand != nullptr) {
    FICommand->SetConnection(nullptr);
  }
}

// The transaction is not owned; the free notification lets Notification clear the pointer when it
// is destroyed first. The provider command is not told here but at the next BeginConnection.
void TCustomDASQL::SetTransaction(TDATransaction* Value) {
  if (Value == FTransaction) return;
  if (FTransaction != nullptr) FTransaction->RemoveFreeNotification(this);
  FTransaction = Value;
  if (FTransaction != nullptr) FTransaction->FreeNotification(this);
}

void TCustomDASQL::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FTransaction) FTransaction = nullptr;
}

void TCustomDASQL::SetSQL(const TStrings& Value) {
  if (Value.Text() == FSQL->Text()) return;
  // Holds back the list's change event until the whole text is in, so SQLChanged does not
  // unprepare and rescan on a half-copied statement.
  FSQL->BeginUpdate();
  try {
    FSQL->Assign(const_cast<TStrings*>(&Value));
  } catch (...) {
    FSQL->EndUpdate();
    throw;
  }
  FSQL->EndUpdate();
}

void TCustomDASQL::SetParamCheck(bool Value) {
  FParamCheck = Value;
  // In the designer parameters are scanned whatever ParamCheck says. Switching the check off at
  // run time leaves the existing parameters as they are.
  const bool scan = Value || isDesigning();
  if (FICommand != nullptr) FICommand->SetProp(prScanParams, scan);
  if (scan) ScanParams();
}

void TCustomDASQL::SetParams(TDAParams& Value) { FParams->AssignValues(Value); }

void TCustomDASQL::SetAutoCommit(bool Value) {
  FAutoCommit = Value;
  if (FICommand != nullptr) FICommand->SetProp(prAutoCommit, Value);
}

void TCustomDASQL::SetNonBlockingImpl(bool Value) {
  FNonBlocking = Value;
  if (FICommand != nullptr) FICommand->SetProp(prNonBlocking, Value);
}

void TCustomDASQL::SetStoredProcName(const String& Value) {
  FStoredProcName = Value;
  if (FICommand != nullptr) FICommand->SetProp(prIsStoredProc, !Value.empty());
  // Without a name the parameters no longer count as set up for a procedure, so the next
  // InternalCreateProcCall may build them anew.
  if (Value.empty()) FIsSPInit = false;
}

Integer TCustomDASQL::RowsAffected() const {
  if (FICommand == nullptr) return 0;
  Variant value;
  FICommand->GetProp(prRowsAffected, value);
  return value.AsInteger();
}

Integer TCustomDASQL::ParamsProcessed() const {
  if (FICommand == nullptr) return 0;
  Variant value;
  FICommand->GetProp(prParamsProcessed, value);
  return value.AsInteger();
}

void TCustomDASQL::AssignTo(TPersistent* Dest) {
  auto* sql = dynamic_cast<TCustomDASQL*>(Dest);
  if (sql == nullptr) {
    TComponent::AssignTo(Dest);
    return;
  }
  sql->SetConnection(FConnection);
  sql->SetParamCheck(FParamCheck);
  // The order matters: a new text runs DoSQLChanged on the target, which rescans macros and
  // parameters and clears the stored procedure name. Macros, parameters and the name are therefore
  // copied after it, and the name after the macros, since a macro change runs the same processing.
  sql->FSQL->SetText(FSQL->Text());
  sql->FMacros->Assign(FMacros.get());
  sql->FParams->Assign(FParams.get());
  sql->FDebug = FDebug;
  sql->SetAutoCommit(FAutoCommit);
  sql->SetStoredProcName(FStoredProcName);
  sql->FStoredProcIsQuery = FStoredProcIsQuery;
}

void TCustomDASQL::DefineProperties(TFiler& Filer) {
  TComponent::DefineProperties(Filer);
  DefineStoredValues(Filer, dynamic_cast<TCustomDASQL*>(Filer.Ancestor()));
}

void TCustomDASQL::DefineStoredValues(TFiler& Filer, const TCustomDASQL* ancestor) {
  const bool paramsDiffer = ancestor != nullptr ? !FParams->IsEqual(*ancestor->FParams) : FParams->Count() > 0;
  Filer.DefineProperty(
      u"ParamData", [this](TReader& Reader) { Reader.ReadCollection(FParams.get()); },
      [this](TWriter& Writer) { Writer.WriteCollection(FParams.get()); }, paramsDiffer);
  const bool macrosDiffer = ancestor != nullptr ? !FMacros->IsEqual(*ancestor->FMacros) : FMacros->Count() > 0;
  Filer.DefineProperty(
      u"MacroData", [this](TReader& Reader) { Reader.ReadCollection(FMacros.get()); },
      [this](TWriter& Writer) { Writer.WriteCollection(FMacros.get()); }, macrosDiffer);
  Filer.DefineProperty(
      u"CommandStoredProcName", [this](TReader& Reader) { SetStoredProcName(Reader.ReadString()); },
      [this](TWriter& Writer) { Writer.WriteString(FStoredProcName); }, !FStoredProcName.empty());
  Filer.DefineProperty(
      u"StoredProcIsQuery", [this](TReader& Reader) { FStoredProcIsQuery = Reader.ReadBoolean(); },
      [this](TWriter& Writer) { Writer.WriteBoolean(FStoredProcIsQuery); }, FStoredProcIsQuery);
}

// ---- connection and transaction ----

TDATransaction* TCustomDASQL::UsedTransaction() const {
  // The connection decides which transaction applies, given the component's own one, which may be
  // null. Without a connection there is none.
  TCustomDAConnection* connection = UsedConnection();
  return connection != nullptr ? connection->ClientTransaction(FTransaction) : nullptr;
}

TCustomDAConnection* TCustomDASQL::UsedConnection() const {
  if (FConnection != nullptr || FDataSet == nullptr) return FConnection;
  return FDataSet->UsedConnection();
}

// Makes connection, provider command and transaction ready for use. The callers here that pass
// True pair it with EndConnection; with False it only opens a connection that is not open yet.
void TCustomDASQL::BeginConnection(bool NoConnectCheck) {
  TCustomDAConnection* connection = UsedConnection();
  if (connection == nullptr) db::DatabaseError(SConnectionNotDefined, this);
  if (NoConnectCheck)
    connection->InternalConnect();
  else if (!connection->Connected())
    connection->Connect();
  // A dataset's command hears of the connection through its dataset.
  const bool needRegistration = FConnection == nullptr && FDataSet == nullptr && !registered_;
  // Runs after connecting and before the transaction is passed on, as it may create the very
  // command that receives it.
  CheckICommand();
  if (TCRTransaction* transaction = connection->TakeClientTransaction(UsedTransaction(), NoConnectCheck, this))
    FICommand->SetTransaction(transaction);
  // This class's UsedConnection returns null without a connection and a dataset, so this is
  // reached only when a descendant's override supplies one. Registering at first use lets
  // ConnectChange hear of its closing.
  if (needRegistration) {
    connection->RegisterClient(this, db::TConnectChangeEvent(this, &TCustomDASQL::ConnectChange));
    registered_ = true;
  }
  if (needRegistration || FDataSet != nullptr) FICommand->SetConnection(connection->GetIConnection());
}

void TCustomDASQL::EndConnection() {
  TCustomDAConnection* connection = UsedConnection();
  if (connection != nullptr) connection->ReleaseClientRequest(UsedTransaction());
}

void TCustomDASQL::ConnectChange(TObject*, bool Connecting) {
  // Opening needs no reaction, since BeginConnection sets up the command at the next use.
  if (!Connecting) Disconnect(true);
}

void TCustomDASQL::Disconnect(bool) {
  UnPrepare();
  FParams->DisconnectObjects();
  if (TCustomDAConnection* connection = UsedConnection(); connection != nullptr && connection->Options().DisconnectedMode())
    FIsSPInit = false;
}

// ---- prepare and execute ----

bool TCustomDASQL::Prepared() const { return FICommand != nullptr && FICommand->GetPrepared(); }

void TCustomDASQL::SetPrepared(bool Value) {
  if (Value)
    Prepare();
  else
    UnPrepare();
}

void TCustomDASQL::Prepare() {
  // A second Prepare takes no second connect, so a single UnPrepare balances it.
  if (Prepared()) return;
  BeginConnection(true);
  try {
    TDASQLMonitorClass monitor = UsedConnection()->SQLMonitorClass();
    // Decided once, so the before and after events come as a pair sharing messageID, and FinalSQL
    // is not built for tracing when nobody would see it.
    const bool trace = !FLockDebug && (monitor->HasMonitor() || FDebug);
    Cardinal messageID = 0;
    if (trace) monitor->SQLPrepare(this, FinalSQL(), FParams.get(), messageID, true);
    InternalPrepare();
    Variant described;
    // The parameters take over the server's descriptions only if the provider says it has them. If
    // this step raises, the command is already prepared and keeps its connect until UnPrepare.
    if (FICommand->GetProp(prParamsDescribed, described) && described.AsBoolean()) RefreshParamsFromDescs();
    if (trace) monitor->SQLPrepare(this, FinalSQL(), FParams.get(), messageID, false);
  } catch (...) {
    // A prepare that did not happen holds no connection.
    if (!Prepared()) EndConnection();
    throw;
  }
}

void TCustomDASQL::UnPrepare() {
  if (!Prepared()) return;
  // The connect taken by Prepare is given back whether or not the provider's unprepare succeeds.
  try {
    InternalUnPrepare();
  } catch (...) {
    EndConnection();
    throw;
  }
  EndConnection();
}

void TCustomDASQL::InternalPrepare() {
  // Only definitions are needed to prepare; Execute writes the values later.
  WriteParams(false);
  FICommand->Prepare();
}

void TCustomDASQL::InternalUnPrepare() { FICommand->Unprepare(); }

bool TCustomDASQL::Executing() const {
  if (FICommand == nullptr) return false;
  return FICommand->Executing();
}

void TCustomDASQL::BreakExec() {
  if (FICommand != nullptr) FICommand->BreakExec();
}

// TimeOut is in seconds and ticks are milliseconds, so 2 allows 2000 ticks. The state is read
// again at the end, so an execution that finishes in the last pass still returns True.
bool TCustomDASQL::WaitExecuting(Integer TimeOut) {
  const Cardinal start = GetTickCount();
  const std::shared_ptr<TMessageLoop>& loop = TMessageLoop::Current();
  // The loop's own pass keeps a Terminate request in force; nothing here clears it.
  while (Executing() &&
         (TimeOut == 0 || TickCountDiff(start, GetTickCount()) < static_cast<Cardinal>(TimeOut) * 1000u))
    loop->ProcessMessages();
  return !Executing();
}

void TCustomDASQL::releaseExecution() {
  // Both DoAfterExecute and Execute call this. After a normal run the count goes from 1 to 0 in
  // the callback, and Execute's own call then finds 0 and does nothing. Lowering the count before
  // EndConnection keeps a nested call from giving the same connect back twice.
  if (executionHolds_ == 0) return;
  --executionHolds_;
  EndConnection();
}

void TCustomDASQL::Execute(Integer Iters, Integer Offset) {
  if (Executing()) return;
  FBatchIters = Iters;
  FBatchOffset = Offset;
  BeginConnection(true);
  // Counted only after BeginConnection succeeded, so a failed connect leaves nothing to release.
  ++executionHolds_;
  try {
    TDASQLMonitorClass monitor = UsedConnection()->SQLMonitorClass();
    const bool trace = !FLockDebug && (monitor->HasMonitor() || FDebug);
    Cardinal messageID = 0;
    if (trace) monitor->SQLExecute(this, FinalSQL(), FParams.get(), String(), messageID, true);
    if (FChangeCursor && !FNonBlocking) NotifyBusyBegin();
    // The handler runs before parameters are written and the SQL is checked, so its changes to
    // either still reach this execution. The trace event above shows the text from before the
    // handler.
    DoBeforeExecute();
    WriteParams(true);
    CheckSQL(Iters);
    InternalExecute(Iters, Offset);
    if (trace) monitor->SQLExecute(this, FinalSQL(), FParams.get(), String(), messageID, false);
  } catch (...) {
    // A failure before the provider ran (or one it did not report) still gives back
    // what this execution took.
    if (FChangeCursor && !FNonBlocking) NotifyBusyEnd();
    releaseExecution();
    throw;
  }
  if (FChangeCursor && !FNonBlocking) NotifyBusyEnd();
  releaseExecution();
}

void TCustomDASQL::InternalExecute(Integer Iters, Integer Offset) {
  TCustomDAConnection* connection = UsedConnection();
  // Marks the running operation for the connection; the handler below repeats only a loss whose
  // cause is clExecute. Both exits pop it again.
  if (connection != nullptr) connection->PushOperation(clExecute, true);
  try {
    for (;;) {
      try {
        // Execute(1, 0) normally runs a single statement, but if the first parameter holds, say, 3
        // values, it goes to ExecuteBatch(1, 0) as well.
        if (Iters != 1 || Offset != 0 || (FParams->Count() > 0 && FParams->Items(0)->ValueCount() > 1)) {
          FICommand->ExecuteBatch(Iters, Offset);
        } else {
          // Resets what an earlier batch may have left in the provider command.
          FICommand->SetProp(prBatchIters, 1);
          FICommand->SetProp(prBatchOffset, 0);
          FICommand->Execute();
        }
        break;
      } catch (const EFailOver& E) {
        // A connection lost during another operation, or a command without a connection, is not
        // repeated; the exception goes to the caller.
        if (E.ConnLostCause() != clExecute || connection == nullptr) throw;
        connection->RestoreAfterFailOver();
        // The repeat takes the connection again; its DoAfterExecute gives it back.
        connection->InternalConnect();
        ++executionHolds_;
      }
    }
  } catch (...) {
    if (connection != nullptr) connection->PopOperation();
    throw;
  }
  if (connection != nullptr) connection->PopOperation();
}

void TCustomDASQL::DoBeforeExecute() {
  if (BeforeExecute) BeforeExecute(this);
}

// Called by the provider command when a run ends. Output values and the last insert id are read
// only on success, and before the transaction step and the release of the connection.
void TCustomDASQL::DoAfterExecute(bool Result) {
  TCustomDAConnection* connection = UsedConnection();
  if (Result) {
    ReadOutParams();
    Variant id;
    if (connection->GetIConnection() != nullptr && connection->GetIConnection()->GetProp(prLastInsertId, id))
      FLastInsertId = id.AsInt64();
  }
  if (FChangeCursor && FNonBlocking) NotifyBusyEnd();
  // Both the connection and this command must have AutoCommit on for a commit; the transaction is
  // called either way and gets the decision as its argument.
  const bool needCommit = connection->AutoCommit() && FAutoCommit;
  if (connection->IsMultipleTransactionsSupported())
    if (TDATransaction* transaction = UsedTransaction()) transaction->AutoCommitTransaction(needCommit);
  // Precedes the event, so an exception from the handler cannot keep the connect.
  releaseExecution();
  if (AfterExecute) AfterExecute(this, Result);
}

// ---- SQL text, macros and parameters ----

String TCustomDASQL::GetFinalSQL() const {
  // Trimmed before the macros are expanded; nothing here trims blanks that a macro's value adds at
  // the ends.
  String text = Trim(FSQL->Text());
  if (FMacros->Count() > 0) FMacros->Expand(text);
  return text;
}

void TCustomDASQL::SQLChanged(TObject*) { DoSQLChanged(FLockMacros, false); }

void TCustomDASQL::DoSQLChanged(bool LockMacros, bool KeepBaseSQL) {
  if (FDataSet != nullptr) FDataSet->SQLChanged(KeepBaseSQL, FLockAssembleSQL);
  else UnPrepare();
  if (!LockMacros) ScanMacros();
  // The text came from the provider command through putGeneratedSQL: handing it back, rescanning
  // it or clearing the stored procedure name it was made from would undo that call.
  if (FLockAssembleSQL) return;
  FSQLModified = true;
  // Normally assembles the text and clears FSQLModified again; without a connection there is no
  // provider command and the flag stays set.
  ScanParams();
  // A text set by hand no longer belongs to the procedure call.
  SetStoredProcName(String());
}

void TCustomDASQL::ScanMacros() {
  if (FDataSet != nullptr) FDataSet->ScanMacros();
  else FMacros->Scan(FSQL->Text());
}

void TCustomDASQL::ScanParams() {
  const TCRCommand* before = FICommand.get();
  CheckICommand();
  if (FICommand == nullptr) return;
  // A command just created by CheckICommand already received the text in SetICommand.
  if (FICommand.get() == before) AssembleSQL();
  if ((FParamCheck || isDesigning()) && !FLockScanParams) {
    // The list is rebuilt from the scanned text, then values return by name: with old id = 5 and
    // name = 'a', and a text now using id and city, id keeps 5, name is gone and city starts
    // without an old value.
    TDAParams old(nullptr);
    old.Assign(FParams.get());
    CreateParamsFromCommand();
    FParams->AssignValues(old);
  }
}

void TCustomDASQL::CheckSQL(Integer Iters) {
  if (FSQLModified) AssembleSQL();
  // Taken after the late assembly, so only a regenerated procedure call counts as a change below,
  // not an edited text.
  const String before = FICommand->SQL();
  const bool wasPrepared = Prepared();
  String newSQL;
  if (Iters == 1 && !FStoredProcName.empty() && NeedRecreateProcCall()) {
    FICommand->CreateProcCall(FStoredProcName, FSQL->Count() == 0, FStoredProcIsQuery);
    newSQL = FICommand->UserSQL();
  }
  if (FICommand->SQL() == before) return;
  // The prepared statement belongs to the old text. Preparing again takes a new connect, while the
  // one held by Execute is untouched throughout.
  if (wasPrepared) UnPrepare();
  if (!newSQL.empty()) putGeneratedSQL(newSQL);
  if (wasPrepared) Prepare();
}

void TCustomDASQL::putGeneratedSQL(const String& Text) {
  FLockAssembleSQL = true;
  try {
    FSQL->SetText(Text);
  } catch (...) {
    FLockAssembleSQL = false;
    throw;
  }
  FLockAssembleSQL = false;
}

// Parses a separate text into the given Params and leaves SQL and the component's own parameters
// alone. Requires a connection in use, as CheckICommand creates no command without one.
String TCustomDASQL::ParseSQL(const String& SQL, TDAParams& Params) {
  CheckICommand();
  TParamDescs descs;
  const String parsed = FICommand->ParseSQL(SQL, &descs);
  CreateParamsFromDescs(Params, descs);
  return parsed;
}

void TCustomDASQL::InternalCreateProcCall(const String& Name, bool NeedDescribe, bool IsQuery) {
  if (Name.empty()) db::DatabaseError(SStoredProcNotDefined, this);
  SetStoredProcName(Name);
  BeginConnection(true);
  try {
    // Three ways to build the call: with NeedDescribe the parameters are recreated from the
    // command; on first use with a provider that insists on it, the call is built the same way but
    // the existing parameters are kept and written into it; otherwise their definitions are
    // written first, and the call is built from them.
    if (NeedDescribe) {
      FICommand->CreateProcCall(Name, true, IsQuery);
      CreateParamsFromCommand();
    } else if (!FIsSPInit && FICommand->ForceCreateSPParams()) {
      FICommand->CreateProcCall(Name, true, IsQuery);
      WriteParams(false);
    } else {
      WriteParams(false);
      FICommand->CreateProcCall(Name, false, IsQuery);
    }
    putGeneratedSQL(FICommand->UserSQL());
  } catch (...) {
    EndConnection();
    throw;
  }
  EndConnection();
  // Set only after the call was built, so a failure does not mark the procedure's parameters as
  // initialized.
  FStoredProcIsQuery = IsQuery;
  FIsSPInit = true;
}

}  // namespace velmora::dac
