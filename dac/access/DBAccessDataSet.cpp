// The query dataset: connection requests, the record set installation, open, close and
// execute.
#include "dac/access/DBAccessDataSet.h"

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DASQLMonitor.h"
#include "dac/access/DASQLGenerator.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessErrors.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/access/DBAccessUpdater.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::TComponent;
using rtl::TObject;
using rtl::TOperation;
using rtl::Variant;

// The flag is set after BeginConnection returns, so when that call throws, having already given
// back its own request, Release finds nothing to return. There is no test for a hold already
// taken: a second Take would count two requests against one Release, so the retry loops check
// Held() first.
void TCustomDADataSet::Hold::Take() {
  owner_.BeginConnection(true);
  held_ = true;
}

void TCustomDADataSet::Hold::Release() {
  if (!held_) return;
  // Cleared before the request goes back, so a nested or repeated Release during EndConnection, or
  // after it threw, returns nothing a second time.
  held_ = false;
  owner_.EndConnection();
}

TCustomDADataSet::TCustomDADataSet(TComponent* Owner) : TMemDataSet(Owner) {
  for (int type = stQuery; type <= stRecCount; ++type) {
    // Virtual calls from a constructor stop at this class, so a derived override of the type set
    // has no say here. Types outside the set, such as stCustom or stBatchUpdate, keep a null slot
    // in FUpdateSQL.
    if (!GetUpdateSQLStatementTypes().Contains(static_cast<TStatementType>(type))) continue;
    FUpdateSQL[type] = std::make_unique<rtl::TStringList>();
    FUpdateSQL[type]->OnChange = [this](TObject*) { ScanMacros(); };
  }
  FSmartFetchOptions = std::make_unique<TSmartFetchOptions>(this);
  FWhereConditions = std::make_unique<TDAConditions>(this);
  FDesignCreate = ComponentState().Contains(rtl::csDesigning);
  Init();
}

TCustomDADataSet::~TCustomDADataSet() {
  // The store may still call back while it closes; nothing here may be reached then.
  try {
    // Close comes first, because the cursor must be gone before its statement is unprepared. Both
    // need the connection, which is still registered here.
    Close();
    UnPrepare();
  } catch (const std::exception&) {
    // A failing server never prevents destruction.
  }
  // A close that failed may leave requests counted. Release skips a hold already given back, so
  // both calls are harmless after a normal close.
  cursorHold_.Release();
  executeHold_.Release();
  if (TCustomDAConnection* connection = UsedConnection()) connection->SQLMonitorClass()->ObjectDestroyed(this);
  unregister();
  // Going through SetData detaches OnFieldsChanged before the record set is destroyed and leaves
  // FIRecordSet null.
  if (FIRecordSet != nullptr) SetData(nullptr);
  // The service reaches this dataset as a query dataset, which it is only until here.
  SetDataSetService(nullptr);
  SetUpdateObject(nullptr);
  // The internal command outlives this body; it must not reach the dataset any more.
  FCommand->FDataSet = nullptr;
}

// A second call, made by a derived constructor, replaces all four objects and destroys the earlier
// ones, so whatever was set on those is lost. The link from the command back to the dataset has to
// be made again for the new command, which is why it sits here and not in the constructor.
void TCustomDADataSet::Init() {
  FCommand = CreateCommand();
  FCommand->FDataSet = this;
  FOptions = CreateOptions();
  FDataTypeMap = CreateDataTypeMap();
  FEncryption = CreateEncryption();
}

std::unique_ptr<TDADataSetOptions> TCustomDADataSet::CreateOptions() {
  return std::make_unique<TDADataSetOptions>(this);
}

std::unique_ptr<TDAMapRules> TCustomDADataSet::CreateDataTypeMap() {
  return std::make_unique<TDADataSetMapRules>(this);
}

void TCustomDADataSet::SetDataTypeMap(TDAMapRules* Value) {
  VELMORA_ASSERT(FDataTypeMap != nullptr, u"DBAccess: a dataset without data type map");
  FDataTypeMap->Assign(Value);
}

std::unique_ptr<TCustomDASQL> TCustomDADataSet::CreateCommand() { return std::make_unique<TCustomDASQL>(nullptr); }

std::unique_ptr<TDAEncryption> TCustomDADataSet::CreateEncryption() { return std::make_unique<TDAEncryption>(this); }

std::unique_ptr<TDataSetService> TCustomDADataSet::CreateDataSetService() {
  return std::make_unique<TDADataSetService>(this);
}

// ---- record set ----

void TCustomDADataSet::CreateData() {
  TCustomDAConnection* connection = UsedConnection();
  // Without a connection there is no provider to ask for a record set, so FIRecordSet becomes
  // null. The code below and in the setters therefore tests it before use.
  if (connection == nullptr) {
    SetData(nullptr);
    return;
  }
  // The factory is remembered so that checkRecordSet can tell later whether the record set still
  // belongs to the connection's provider.
  recordSetClass_ = connection->GetIRecordSetClass();
  SetData(recordSetClass_());
}

// Installs Value and replays the dataset's settings onto it. The setters forward a value only to a
// record set that exists at that moment, so a setting missing here would be lost whenever the
// record set is created late or replaced. A new record set property therefore belongs both in its
// setter and in this method.
void TCustomDADataSet::SetData(std::unique_ptr<TData> Value) {
  // The record set being freed reports its fields gone while it is no record set anymore.
  if (FIRecordSet != nullptr) FIRecordSet->OnFieldsChanged = nullptr;
  TMemDataSet::SetData(std::move(Value));
  // The base class owns the object; FIRecordSet is a plain view of it. It is null when Value was
  // null or is not a TCRRecordSet, and then there is nothing to configure.
  FIRecordSet = dynamic_cast<TCRRecordSet*>(Data());
  if (FIRecordSet == nullptr) return;
  TCustomDAConnection* connection = UsedConnection();
  // The provider connection may not exist yet when the connection is closed; BeginConnection
  // passes it again after connecting.
  FIRecordSet->SetConnection(connection != nullptr ? connection->GetIConnection() : nullptr);
  FIRecordSet->SetTransaction(FTransaction != nullptr ? FTransaction->GetITransaction() : nullptr);
  FIRecordSet->SetProp(prUniDirectional, FUniDirectional);
  FIRecordSet->SetProp(prFetchRows, FFetchRows);
  FIRecordSet->SetProp(prFetchAll, FFetchAll);
  FIRecordSet->SetProp(prReadOnly, FReadOnly);
  FIRecordSet->SetProp(prRoAfterUpdate, FRefreshOptions.Contains(roAfterUpdate));
  FIRecordSet->SetProp(prKeyFields, FKeyFields);
  FIRecordSet->SetProp(prUpdatingTable, FUpdatingTable);
  if (FEncryption != nullptr) {
    FIRecordSet->SetEncryptor(FEncryption->Encryptor());
    FIRecordSet->SetProp(prEncryptedFields, FEncryption->Fields());
  }
  const TDADataSetOptions& options = *FOptions;
  FIRecordSet->SetProp(prLongStrings, options.LongStrings());
  FIRecordSet->SetProp(prFlatBuffers, options.FlatBuffers());
  FIRecordSet->SetTrimFixedChar(options.TrimFixedChar());
  FIRecordSet->SetTrimVarChar(options.TrimVarChar());
  FIRecordSet->SetSetEmptyStrToNull(options.SetEmptyStrToNull());
  TCRCommand* providerCommand = FIRecordSet->GetCommand();
  providerCommand->SetProp(prQuoteNames, options.QuoteNames());
  FIRecordSet->SetProp(prCompressBlobMode, static_cast<Integer>(options.CompressBlobMode()));
  FIRecordSet->SetProp(prDefaultValues, options.DefaultValues());
  FIRecordSet->SetProp(prFieldOrigins, static_cast<Integer>(options.FieldOrigins()));
  FIRecordSet->SetProp(prFullRefresh, options.FullRefresh());
  FIRecordSet->SetProp(prSetFieldsReadOnly, options.SetFieldsReadOnly());
  FIRecordSet->SetProp(prExtendedFieldsInfo, options.ExtendedFieldsInfo());
  FIRecordSet->SetProp(prInsertAllSetFields, options.InsertAllSetFields());
  providerCommand->SetProp(prEnableBCD, options.EnableBCD());
  providerCommand->SetProp(prEnableFMTBCD, options.EnableFMTBCD());
  FIRecordSet->SetSmartFetchState(FSmartFetchOptions->Enabled() ? sfMetaInfo : sfNone);
  FIRecordSet->SetProp(prPrefetchedFields, FSmartFetchOptions->PrefetchedFields());
  FIRecordSet->SetProp(prLiveBlockOnSmartFetch, FSmartFetchOptions->LiveBlock());
  // The callbacks keep a bare pointer to this dataset, so the record set must not call them once
  // the dataset is gone. The destructor replaces the record set while the dataset's members still
  // exist.
  FIRecordSet->FOnBeforeFetch = TBeforeFetchProc(this, &TCustomDADataSet::DoBeforeFetch);
  FIRecordSet->FOnAfterFetch = TAfterFetchProc(this, &TCustomDADataSet::DoAfterFetch);
  FIRecordSet->FAfterExecFetch = TBoolProc(this, &TCustomDADataSet::DoAfterExecFetch);
  FIRecordSet->FAfterFetchAll = TBoolProc(this, &TCustomDADataSet::DoAfterFetchAll);
  // This callback creates the service when needed, since it must return an answer. The callbacks
  // for changed fields and extended field information use only an existing service and otherwise
  // do nothing.
  FIRecordSet->FGetDBKeyList = [this](const String& TableName, const String& IndexName) {
    return GetDataSetService()->GetDBKeyList(TableName, IndexName);
  };
  FIRecordSet->OnFieldsChanged = [this] {
    if (auto* service = static_cast<TDADataSetService*>(ExistingDataSetService())) service->ClearFieldDescRefs();
  };
  // The text is read at the time of the call, so an edit made after the record set was installed
  // still counts.
  FIRecordSet->FGetKeyValuesSQL = [this] { return rtl::Trim(FSmartFetchOptions->SQLGetKeyValues().Text()); };
  FIRecordSet->FFillExtFieldsInfo = [this] {
    if (TDataSetService* service = ExistingDataSetService()) service->InitUpdateableFields();
  };
  FIRecordSet->SetComponent(this);
  // A service made before this record set holds a generator tied to the previous one, so it is
  // pointed at the new one here.
  if (auto* service = static_cast<TDADataSetService*>(ExistingDataSetService())) {
    FIRecordSet->FSQLGenerator = service->SQLGenerator();
    if (auto* generator = dynamic_cast<TDASQLGenerator*>(service->SQLGenerator())) generator->SetIRecordSet(FIRecordSet);
  }
  TCRCommand* command = FIRecordSet->GetCommand();
  command->SetProp(prAutoCommit, FAutoCommit);
  // A record set made after the setting changed still runs the way the dataset says.
  command->SetProp(prNonBlocking, FNonBlocking);
  command->FAfterExecute = TBoolProc(this, &TCustomDADataSet::DoAfterExecute);
}

// Makes sure the record set came from the current connection's factory. The same factory keeps the
// existing object with its state; a different factory, or no record set at all, leads through
// CreateData to SetData, which replays the settings.
void TCustomDADataSet::checkRecordSet() {
  TCustomDAConnection* connection = UsedConnection();
  if (connection == nullptr) return;
  // A record set of another provider is replaced by one of this connection's.
  if (FIRecordSet != nullptr && recordSetClass_ == connection->GetIRecordSetClass()) return;
  CreateData();
}

// ---- connection ----

TDATransaction* TCustomDADataSet::UsedTransaction() const {
  TCustomDAConnection* connection = UsedConnection();
  return connection != nullptr ? connection->ClientTransaction(FTransaction) : nullptr;
}

TDATransaction* TCustomDADataSet::UsedUpdateTransaction() const {
  TCustomDAConnection* connection = UsedConnection();
  // The separate update transaction counts only where the connection can run several at once;
  // otherwise updates share the reading transaction even though FUpdateTransaction is set.
  if (FUpdateTransaction != nullptr && connection != nullptr && connection->IsMultipleTransactionsSupported())
    return FUpdateTransaction;
  return UsedTransaction();
}

void TCustomDADataSet::SetUpdateTransaction(TDATransaction* Value) {
  if (Value == FUpdateTransaction) return;
  // The free notification moves along with the pointer: it lets Notification clear
  // FUpdateTransaction when the transaction is destroyed first.
  if (FUpdateTransaction != nullptr) FUpdateTransaction->RemoveFreeNotification(this);
  FUpdateTransaction = Value;
  if (FUpdateTransaction != nullptr) FUpdateTransaction->FreeNotification(this);
}

// With NoConnectCheck the call counts one request on the connection, which a later EndConnection
// must give back. Without it the connection is merely opened if closed, and no request is counted.
void TCustomDADataSet::BeginConnection(bool NoConnectCheck) {
  TCustomDAConnection* connection = UsedConnection();
  if (connection == nullptr) db::DatabaseError(SConnectionNotDefined, this);
  // A closed connection is opened on demand only when AllowImplicitConnect permits it; an open one
  // passes regardless of that option.
  if (!connection->Connected() && !connection->Options().AllowImplicitConnect())
    throw rtl::Exception(SConnectionNotConnected);
  if (NoConnectCheck)
    connection->InternalConnect();
  else if (!connection->Connected())
    connection->Connect();
  try {
    // Runs after the connect, so the record set is chosen for the provider now in use. The
    // transaction and provider connection are set afterwards because this step may have replaced
    // the object that receives them.
    checkRecordSet();
    DataSetService();
    if (TCRTransaction* transaction = connection->TakeClientTransaction(UsedTransaction(), NoConnectCheck, this))
      FIRecordSet->SetTransaction(transaction);
    FIRecordSet->SetConnection(connection->GetIConnection());
  } catch (...) {
    // The request counted above is not held by anyone when this fails.
    if (NoConnectCheck) connection->InternalDisconnect();
    throw;
  }
}

void TCustomDADataSet::EndConnection() {
  TCustomDAConnection* connection = UsedConnection();
  // The counterpart of BeginConnection(true). The transaction is passed along because the request
  // was taken together with it.
  if (connection != nullptr) connection->ReleaseClientRequest(UsedTransaction());
}

void TCustomDADataSet::unregister() {
  // The flag makes a second call do nothing, and it keeps the dataset from unregistering at a
  // connection that has already announced its removal through Notification.
  if (FConnection == nullptr || !registered_) return;
  FConnection->UnRegisterClient(this);
  FConnection->RemoveFreeNotification(this);
  registered_ = false;
}

void TCustomDADataSet::SetConnection(TCustomDAConnection* Value) {
  if (Value == FConnection) return;
  if (UsedConnection() != nullptr) {
    // This has to happen while FConnection still names the old connection: closing and unpreparing
    // give their requests back through UsedConnection, and would otherwise return them to the
    // wrong one.
    Disconnect(true);
    unregister();
  }
  FConnection = Value;
  if (Value != nullptr) {
    Value->RegisterClient(this, db::TConnectChangeEvent(this, &TCustomDADataSet::ConnectChange));
    Value->FreeNotification(this);
    registered_ = true;
    if (FIRecordSet != nullptr) {
      // The record set is replaced now only when the new connection already has a provider
      // connection. Otherwise the old one stays until BeginConnection checks it after connecting.
      if (Value->GetIConnection() != nullptr) checkRecordSet();
      if (FIRecordSet != nullptr) FIRecordSet->SetConnection(Value->GetIConnection());
    }
  } else if (FIRecordSet != nullptr) {
    FIRecordSet->SetConnection(nullptr);
  }
}

// Only the dataset's pointer and the free notifications change here. The record set receives the
// transaction at the next BeginConnection or SetData.
void TCustomDADataSet::SetTransaction(TDATransaction* Value) {
  if (Value == FTransaction) return;
  if (FTransaction != nullptr) FTransaction->RemoveFreeNotification(this);
  FTransaction = Value;
  if (FTransaction != nullptr) FTransaction->FreeNotification(this);
}

void TCustomDADataSet::Notification(TComponent* AComponent, TOperation Operation) {
  TMemDataSet::Notification(AComponent, Operation);
  if (Operation != rtl::opRemove) return;
  // The tests are independent rather than chained, because one component may fill several roles,
  // for example as both the reading and the update transaction.
  if (AComponent == FTransaction) FTransaction = nullptr;
  if (AComponent == FUpdateTransaction) FUpdateTransaction = nullptr;
  if (FEncryption != nullptr && AComponent == FEncryption->Encryptor()) FEncryption->SetEncryptor(nullptr);
  // Uses the existing service only, so that the removal of a component never creates one.
  if (TDataSetService* service = ExistingDataSetService(); service != nullptr && service->Updater() != nullptr)
    static_cast<TDADataSetUpdater*>(service->Updater())->ComponentRemoved(AComponent);
  if (AComponent == FConnection) {
    // The connection is going away itself, so the flag is cleared without calling UnRegisterClient
    // on it.
    registered_ = false;
    FConnection = nullptr;
    if (FIRecordSet != nullptr) FIRecordSet->SetConnection(nullptr);
  }
}

void TCustomDADataSet::ConnectChange(TObject*, bool Connecting) {
  if (Connecting) return;
  TCustomDAConnection* connection = UsedConnection();
  // Rows are dropped unless either side asks to keep them. With FDisconnected false and the
  // connection's DisconnectedMode true the argument is false, and the rows stay readable. Without
  // a connection only FDisconnected decides.
  Disconnect(!FDisconnected && (connection == nullptr || !connection->Options().DisconnectedMode()));
}

void TCustomDADataSet::Disconnect(bool Close) {
  if (Close) {
    // The parameter Close hides the method of the same name, so the explicit this is required.
    this->Close();
    UnPrepare();
    FieldDefs().SetUpdated(false);
  } else if (FIRecordSet != nullptr) {
    FIRecordSet->Disconnect();
  }
  // Done in both cases, because objects held by parameters may depend on the closing connection
  // even when the rows are kept.
  Params().DisconnectObjects();
  // A stored procedure is described again on the next connection.
  TCustomDAConnection* connection = UsedConnection();
  if (connection == nullptr || !connection->Options().DisconnectedMode()) FCommand->FIsSPInit = false;
}

// ---- properties ----

void TCustomDADataSet::SetFetchRows(Integer Value) {
  // Returning early lets an open dataset accept its current value again. Any other value needs a
  // closed dataset and is checked next: 1 and 65535 pass, 0 and 65536 raise before anything is
  // stored.
  if (Value == FFetchRows) return;
  CheckInactive();
  if (Value < 1 || Value > 65535) db::DatabaseError(SInvalidFetchRows, this);
  FFetchRows = Value;
  if (FIRecordSet != nullptr) FIRecordSet->SetProp(prFetchRows, Value);
}

void TCustomDADataSet::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TCustomDADataSet, Disconnected).Default(false);
}

// Unlike FetchRows and UniDirectional, this may change while the dataset is open, and it goes
// straight to the record set.
void TCustomDADataSet::SetFetchAll(bool Value) {
  FFetchAll = Value;
  if (FIRecordSet != nullptr) FIRecordSet->SetProp(prFetchAll, Value);
}

void TCustomDADataSet::SetUniDirectional(bool Value) {
  if (Value == FUniDirectional) return;
  CheckInactive();
  FUniDirectional = Value;
  if (FIRecordSet != nullptr) FIRecordSet->SetProp(prUniDirectional, Value);
}

void TCustomDADataSet::SetAutoCommit(bool Value) {
  FAutoCommit = Value;
  // Auto-commit belongs to the provider command, not to the record set, here as in SetData.
  if (FIRecordSet != nullptr) FIRecordSet->GetCommand()->SetProp(prAutoCommit, Value);
}

void TCustomDADataSet::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  if (FIRecordSet != nullptr) FIRecordSet->SetProp(prReadOnly, Value);
}

void TCustomDADataSet::SetRefreshOptions(TRefreshOptions Value) {
  FRefreshOptions = Value;
  if (FIRecordSet != nullptr) FIRecordSet->SetProp(prRoAfterUpdate, Value.Contains(roAfterUpdate));
}

void TCustomDADataSet::SetKeyFields(const String& Value) {
  if (Value == FKeyFields) return;
  FKeyFields = Value;
  if (FIRecordSet != nullptr) FIRecordSet->SetProp(prKeyFields, Value);
}

void TCustomDADataSet::SetUpdatingTable(const String& Value) {
  if (Value == FUpdatingTable) return;
  FUpdatingTable = Value;
  if (FIRecordSet != nullptr) FIRecordSet->SetProp(prUpdatingTable, Value);
  if (Active()) GetDataSetService()->ReinitFieldsOptions();
}

TStatementTypes TCustomDADataSet::GetUpdateSQLStatementTypes() const {
  // This set decides which FUpdateSQL slots the constructor fills. A type added here gets its list
  // there, and its macros are scanned on change.
  return {stInsert, stUpdate, stDelete, stLock, stRefresh, stRecCount};
}

void TCustomDADataSet::DoBeforeUpdateExecute(db::TDataSet* Sender, TStatementTypes StatementTypes,
                                             TDAParams& Params) {
  if (BeforeUpdateExecute) BeforeUpdateExecute(Sender, StatementTypes, Params);
}

void TCustomDADataSet::DoAfterUpdateExecute(db::TDataSet* Sender, TStatementTypes StatementTypes,
                                            TDAParams& Params) {
  if (AfterUpdateExecute) AfterUpdateExecute(Sender, StatementTypes, Params);
}

db::TField* TCustomDADataSet::GetField(const TFieldDesc* FieldDesc) const {
  VELMORA_ASSERT(FieldDesc != nullptr, u"DBAccess: a field for no descriptor");
  // Matches by field number, not by name, so a renamed field is still found.
  for (db::TField* field : Fields())
    if (field->FieldNo() == FieldDesc->FieldNo()) return field;
  return nullptr;
}

bool TCustomDADataSet::GetIsQuery() const { return FIRecordSet != nullptr && FIRecordSet->RowsReturn(); }

Integer TCustomDADataSet::GetRecordCount() const {
  const Integer count = TMemDataSet::GetRecordCount();
  if (FIRecordSet == nullptr || Fetched() || !Options().QueryRecCount() || FRecordCount == 0) return count;
  // Replaces the fetched part of the server's count by what the store holds now. With 1000 rows on
  // the server and 25 fetched, the result is 25 + 1000 - 25 = 1000; after one local delete it is
  // 24 + 1000 - 25 = 999. Once all rows have arrived, or when no count was read (0), the store's
  // own count is used.
  return FIRecordSet->RecordCount() + FRecordCount - FIRecordSet->RowsFetched();
}


// ---- prepare, open, close ----

void TCustomDADataSet::writeStatement(bool WithValues) {
  TCRCommand& command = *FIRecordSet->GetCommand();
  const String text = FinalSQL();
  // An unchanged text is not set again, so the command type learned from an earlier run survives
  // and IsQuery can answer before the next one.
  if (command.UserSQL() != text) {
    FIRecordSet->SetSQL(text);
    // Whether rows come back is known again only once the new statement ran or prepared.
    command.SetCommandType(ctUnknown);
  }
  // A procedure call made by CreateProcCall binds its inputs by direction, not by the order
  // of its placeholders, and returns its output values as a row.
  command.SetProp(prIsStoredProc, !FCommand->StoredProcName().empty());
  FCommand->WriteParamsInto(command, WithValues);
}

void TCustomDADataSet::SetIndexFieldNames(const String& Value) {
  if (!Value.empty() && FSmartFetchOptions->Enabled() && FSmartFetchOptions->LiveBlock())
    db::DatabaseError(SIndexFieldNamesWithLiveBlock, this);
  TMemDataSet::SetIndexFieldNames(Value);
}

void TCustomDADataSet::Prepare() {
  if (FSmartFetchOptions->Enabled()) db::DatabaseError(rtl::StringReplace(SSmartFetchCall, u"%s", u"Prepare"), this);
  // Leaves before the hold is taken, so one UnPrepare balances any number of Prepare calls. An
  // open dataset is left as it is.
  if (Prepared() || Active()) return;
  prepareHold_.Take();
  try {
    // The master's values go in before the statement is written, so a server that needs values at
    // prepare time gets the current ones.
    if (!Options().LocalMasterDetail())
      if (db::TDataSet* master = masterDataSet(); master != nullptr && master->Active()) SetMasterParams(Params());
    const bool trace = traceApplies();
    // The same variable goes to the monitor before and after the work, which lets it pair the two
    // messages.
    Cardinal messageID = 0;
    if (trace) UsedConnection()->SQLMonitorClass()->SQLPrepare(this, FinalSQL(), &Params(), messageID, true);
    NotifyBusyBegin();
    try {
      // Values are written at prepare only for a server that needs them then.
      writeStatement(GetDataSetService()->NeedParamValuesOnPrepare());
      FDataTypeMap->WriteToRules(FIRecordSet->DataTypeMap());
      TMemDataSet::Prepare();
    } catch (...) {
      NotifyBusyEnd();
      throw;
    }
    NotifyBusyEnd();
    // A provider that described the parameters while preparing gives them their types.
    Variant described;
    if (FIRecordSet->GetCommand()->GetProp(prParamsDescribed, described) && described.AsBoolean())
      FCommand->RefreshParamsFromDescs();
    if (trace && traceApplies())
      UsedConnection()->SQLMonitorClass()->SQLPrepare(this, FinalSQL(), &Params(), messageID, false);
  } catch (...) {
    prepareHold_.Release();
    throw;
  }
}

void TCustomDADataSet::UnPrepare() {
  // Asked before the base call, which ends the prepared state; afterwards it could no longer tell
  // whether there was anything to trace.
  const bool trace = Prepared() && traceApplies();
  Cardinal messageID = 0;
  if (trace) UsedConnection()->SQLMonitorClass()->SQLUnprepare(this, FinalSQL(), &Params(), messageID, true);
  try {
    TMemDataSet::UnPrepare();
  } catch (...) {
    prepareHold_.Release();
    throw;
  }
  prepareHold_.Release();
  if (trace && traceApplies())
    UsedConnection()->SQLMonitorClass()->SQLUnprepare(this, FinalSQL(), &Params(), messageID, false);
}

void TCustomDADataSet::ActivateCursor(bool InfoQuery) {
  // An open cursor returns before an operation is pushed or a hold taken, so neither is counted
  // twice.
  if (Active()) return;
  TCustomDAConnection* connection = UsedConnection();
  // Each exit below pops this operation again. The pointer read above is used throughout, so push
  // and pop reach the same connection.
  if (connection != nullptr) connection->PushOperation(clOpen, connection->IsFailOverAllowed());
  // The key fields of the statement about to run are read again.
  FOldKeyFields.clear();
  try {
    cursorHold_.Take();
    runOpenAttempts(InfoQuery);
    // A cursor with rows still to come keeps the connection until they arrive or it closes.
    if (InfoQuery || FIRecordSet->CanDisconnect()) cursorHold_.Release();
  } catch (...) {
    cursorHold_.Release();
    if (connection != nullptr) connection->PopOperation();
    throw;
  }
  if (connection != nullptr) connection->PopOperation();
}

void TCustomDADataSet::writeMasterParams() {
  // There are three cases. A link kept in memory needs no parameters; an active master supplies
  // its current values; a link without an active master leaves the parameters to the service.
  if (Options().LocalMasterDetail()) return;
  db::TDataSet* master = masterDataSet();
  if (master != nullptr && master->Active())
    SetMasterParams(Params());
  else if (HasMasterDetailLink())
    GetDataSetService()->UpdateParams(Params());
}

void TCustomDADataSet::openAttempt(bool InfoQuery) {
  // A blocking open is busy until it returns; a non-blocking one keeps the controls still
  // until its first rows have arrived.
  const bool blocking = !FNonBlocking;
  if (blocking) {
    NotifyBusyBegin();
  } else if (!InfoQuery) {
    // An InfoQuery wants only field definitions, so a non-blocking one leaves the cursor and
    // controls alone.
    ChangeCursor(kBusyScreenCursor);
    disableControlsForNonBlocking();
  }
  try {
    writeStatement();
    // A statement already known to return rows skips the BeforeExecute event when it is not
    // prepared. A new text has an unknown command type, so its event can still fire here.
    if (!IsQuery() || Prepared()) DoBeforeExecute();
    FDataTypeMap->WriteToRules(FIRecordSet->DataTypeMap());
    TMemDataSet::ActivateCursor(InfoQuery);
  } catch (...) {
    if (blocking)
      NotifyBusyEnd();
    else
      enableControlsForNonBlocking();
    throw;
  }
  if (blocking) NotifyBusyEnd();
}

void TCustomDADataSet::runOpenAttempts(bool InfoQuery) {
  TCustomDAConnection* connection = UsedConnection();
  // Repeats the whole attempt after a lost connection, including master values and server count,
  // since both may have changed. The loop ends when an attempt succeeds or when another exception
  // leaves it, including one from RestoreAfterFailOver.
  for (;;) {
    try {
      writeMasterParams();
      readServerRecordCount();
      openAttempt(InfoQuery);
      break;
    } catch (const EFailOver&) {
      if (connection == nullptr) throw;
      connection->RestoreAfterFailOver();
      // The hold is taken again only if restoring the connection gave it back, which keeps it at
      // one request.
      if (!cursorHold_.Held()) cursorHold_.Take();
    }
  }
  Variant selectParams;
  // Tells a row made of output parameters from a real result set. The former has a meaningful
  // count of affected rows; the latter reports -1.
  const bool rowOfParams = FIRecordSet->GetCommand()->GetProp(prIsSelectParams, selectParams) &&
                           selectParams.AsBoolean();
  if (rowOfParams) {
    Variant rows;
    FIRecordSet->GetCommand()->GetProp(prRowsAffected, rows);
    FRowsAffected = rows.AsInteger();
  } else {
    FRowsAffected = -1;
  }
  FParamsProcessed = 0;
  AfterOpenCursor(InfoQuery);
}

void TCustomDADataSet::InternalOpen() {
  if (FOptions->AutoPrepare()) Prepare();
  const bool trace = traceApplies();
  Cardinal messageID = 0;
  if (trace) UsedConnection()->SQLMonitorClass()->SQLExecute(this, FinalSQL(), &Params(), String(), messageID, true);
  // This request covers the open itself and the field options read after it. Rows that arrive
  // later are covered by cursorHold_, which ActivateCursor manages separately.
  BeginConnection(true);
  try {
    TMemDataSet::InternalOpen();
    GetDataSetService()->InitFieldsOptions();
  } catch (...) {
    EndConnection();
    throw;
  }
  EndConnection();
  // Buffers hold their own references where the store drops records they may still show.
  SetNeedAddRef(FUniDirectional || (FSmartFetchOptions->Enabled() && FSmartFetchOptions->LiveBlock()));
  if (trace && traceApplies())
    UsedConnection()->SQLMonitorClass()->SQLExecute(this, FinalSQL(), &Params(), String(), messageID, false);
}

void TCustomDADataSet::DeactivateCursor() {
  try {
    // The cursor is closed while the connection is still held, and the hold goes back on both
    // paths.
    TMemDataSet::DeactivateCursor();
  } catch (...) {
    cursorHold_.Release();
    throw;
  }
  cursorHold_.Release();
  // The statements that wrote the rows are not kept prepared past the rows they wrote.
  if (TDataSetService* service = ExistingDataSetService())
    if (auto* updater = static_cast<TDADataSetUpdater*>(service->Updater())) updater->UnprepareUpdateObjects();
  // A statement not kept prepared, or one whose columns follow its parameter values, may
  // bring other fields next time.
  if (!Prepared() || (FIRecordSet != nullptr && FIRecordSet->FieldListDependsOnParams()))
    FieldDefs().SetUpdated(false);
}

void TCustomDADataSet::InternalClose() {
  // The tables of a statement that is not kept prepared are read again at the next open.
  auto forgetStatement = [this] {
    // A prepared statement keeps its table information for the next open. The lambda runs on every
    // way out of this method, so a failed close forgets it too.
    if (FIRecordSet == nullptr || Prepared()) return;
    FIRecordSet->TablesInfo().Clear();
    if (TDataSetService* service = ExistingDataSetService()) static_cast<TDADataSetService*>(service)->DoDataSetClose();
  };
  try {
    TMemDataSet::InternalClose();
  } catch (const EDAError& E) {
    // A lost connection never prevents closing.
    forgetStatement();
    // Only a fatal provider error is swallowed, since the connection is then lost anyway. Other
    // errors are raised after the cleanup.
    if (!E.IsFatalError()) throw;
    return;
  } catch (...) {
    forgetStatement();
    throw;
  }
  forgetStatement();
}

void TCustomDADataSet::DoAfterFetch() {
  if (!FNonBlocking) NotifyBusyEnd();
  // With FetchAll the event waits for the cursor to report csFetched: 100 rows read in steps of 25
  // raise it after the last step, not four times.
  if (AfterFetch && (!FFetchAll || FIRecordSet->GetCommand()->GetCursorState() == csFetched)) AfterFetch(this);
  // Gives back the request ActivateCursor kept for rows still to come. The handler above has run
  // by then, so it still had the connection.
  if (cursorHold_.Held() && FIRecordSet->CanDisconnect()) cursorHold_.Release();
}

// ---- execute ----

void TCustomDADataSet::Execute(Integer Iters, Integer Offset) {
  if (FSmartFetchOptions->Enabled()) db::DatabaseError(rtl::StringReplace(SSmartFetchCall, u"%s", u"Execute"), this);
  TCustomDAConnection* connection = UsedConnection();
  // Pushed before the test for a running execution, so that early return has to pop it as well.
  if (connection != nullptr) connection->PushOperation(clExecute, true);
  // A second execution while a non-blocking one runs changes nothing.
  if (Executing()) {
    if (connection != nullptr) connection->PopOperation();
    return;
  }
  try {
    // Taken before Close, so closing the old cursor cannot give back the last request and let the
    // connection go just before the statement runs.
    executeHold_.Take();
    if (Active()) Close();
    for (;;) {
      const bool blocking = !FNonBlocking;
      if (blocking) NotifyBusyBegin();
      try {
        executeAttempt(Iters, Offset);
      } catch (const EFailOver& E) {
        if (blocking) NotifyBusyEnd();
        // Only a connection lost during the execution itself is retried here. A loss with another
        // cause, such as one while opening, is passed on.
        if (E.ConnLostCause() != clExecute || connection == nullptr) throw;
        connection->RestoreAfterFailOver();
        if (!executeHold_.Held()) executeHold_.Take();
        continue;
      } catch (...) {
        if (blocking) NotifyBusyEnd();
        throw;
      }
      if (blocking) NotifyBusyEnd();
      break;
    }
  } catch (...) {
    executeHold_.Release();
    if (connection != nullptr) connection->PopOperation();
    throw;
  }
  // A successful statement without rows has usually given this back in DoAfterExecute already, and
  // then the call does nothing. Rows still arriving are covered by cursorHold_.
  executeHold_.Release();
  if (connection != nullptr) connection->PopOperation();
}

void TCustomDADataSet::executeAttempt(Integer Iters, Integer Offset) {
  if (FOptions->AutoPrepare()) Prepare();
  // Brings the command up to the current SQL, so that IsQuery answers for this text and not for
  // the previous one.
  writeStatement();
  // A statement already known to return rows is simply opened, and the open does the running and
  // tracing.
  if (IsQuery()) {
    Open();
    return;
  }
  DoBeforeExecute();
  writeMasterParams();
  if (FNonBlocking) ChangeCursor(kBusyScreenCursor);
  // Written a second time because the BeforeExecute handler and the master values may have changed
  // the SQL or parameters since the first time.
  writeStatement();
  const bool trace = traceApplies();
  Cardinal messageID = 0;
  if (trace) UsedConnection()->SQLMonitorClass()->SQLExecute(this, FinalSQL(), &Params(), String(), messageID, true);
  // The open of a statement that turned out to return rows is part of this execution's
  // trace.
  const bool lockDebug = FLockDebug;
  FLockDebug = true;
  try {
    InternalExecute(Iters, Offset);
    // A new statement's kind may be known only after it ran. If it turned out to return rows, the
    // dataset is opened to show them.
    if (IsQuery()) Open();
  } catch (...) {
    FLockDebug = lockDebug;
    throw;
  }
  FLockDebug = lockDebug;
  if (trace && traceApplies())
    UsedConnection()->SQLMonitorClass()->SQLExecute(this, FinalSQL(), &Params(), String(), messageID, false);
}

void TCustomDADataSet::InternalExecute(Integer Iters, Integer Offset) { FIRecordSet->ExecCommand(Iters, Offset); }

void TCustomDADataSet::DoBeforeExecute() {
  if (BeforeExecute) BeforeExecute(this);
}

// Called back by the provider command when a run ends, whether it succeeded or not. Output values
// and counters are taken only from a success; a property the provider does not supply leaves the
// previous value in place.
void TCustomDADataSet::DoAfterExecute(bool Result) {
  TCustomDAConnection* connection = UsedConnection();
  TCRCommand* command = FIRecordSet->GetCommand();
  const bool query = IsQuery();
  if (Result) {
    FCommand->ReadOutParamsFrom(*command);
    Variant value;
    if (command->GetProp(prRowsAffected, value)) FRowsAffected = value.AsInteger();
    if (command->GetProp(prParamsProcessed, value)) FParamsProcessed = value.AsInteger();
    // The last inserted id is asked of the connection, not of the command, and not for statements
    // that return rows.
    if (!query && connection != nullptr && connection->GetIConnection() != nullptr &&
        connection->GetIConnection()->GetProp(prLastInsertId, value))
      FLastInsertId = value.AsInt64();
  }
  // Runs after a failure too. The transaction receives true only when the connection and the
  // dataset both have auto-commit on.
  if (!query && connection != nullptr && connection->IsMultipleTransactionsSupported())
    if (TDATransaction* transaction = UsedTransaction())
      transaction->AutoCommitTransaction(connection->AutoCommit() && FAutoCommit);
  // A statement without rows is over: its request goes back before the application hears.
  if (Result && !query) executeHold_.Release();
  // The rows of a successful query are reported once their first fetch has ended.
  if (AfterExecute && (!query || !Result)) AfterExecute(this, Result);
}

}  // namespace velmora::dac
