// The MySQL command component, dataset options and the query dataset.
#include "dac/mysql/MyAccess.h"

#include "dac/access/DBAccessUtils.h"
#include "dac/mysql/MyParser.h"
#include "dac/mysql/MyServices.h"
#include "dac/mysql/MySqlCommand.h"
#include "dac/mysql/MySqlInfo.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "platform/db/DB.h"

namespace velmora::dac {

// ---- TMyCommand ----

TMyCommand::TMyCommand(rtl::TComponent* Owner) : TCustomDASQL(Owner) {
  SetAutoCommit(true);
  Macros().SetParserClass(&SQLParserClass<TMyParser>);
}

// The value is kept in the field as well as sent to the low-level command, because that command
// may not exist yet. SetICommand applies the stored value when one is attached later, so the
// timeout can be set at any moment.
void TMyCommand::SetCommandTimeout(Integer Value) {
  FCommandTimeout = Value;
  if (TCRCommand* command = GetICommand()) command->SetProp(prCommandTimeout, Value);
}

// A connection set on the command itself wins. Without one the command borrows that of the dataset
// it belongs to, so a command made by TCustomMyDataSet::CreateCommand works though nobody assigned
// a connection to it. The result is null when neither has one.
TCustomDAConnection* TMyCommand::UsedConnection() const {
  if (Connection() == nullptr && dataSet_ != nullptr) return dataSet_->Connection();
  return Connection();
}

// One map, built on the first call, serves all commands for the life of the program, so the
// returned reference stays valid.
const TDAFieldTypeMap& TMyCommand::GetFieldTypeMapClass() const {
  static const TCustomMyFieldTypeMap fieldTypeMap;
  return fieldTypeMap;
}

// The base class goes first and may already supply a command; a TMySQLCommand is made only when
// there is still none. It goes in through SetICommand, which also gives it the stored timeout.
void TMyCommand::CreateICommand() {
  TCustomDASQL::CreateICommand();
  if (GetICommand() == nullptr) SetICommand(std::make_unique<TMySQLCommand>());
}

void TMyCommand::SetICommand(std::unique_ptr<TCRCommand> Value) {
  // The timeout must be set before the move below, since Value is empty afterwards. A null Value
  // is passed on without touching the property.
  if (Value != nullptr) Value->SetProp(prCommandTimeout, FCommandTimeout);
  TCustomDASQL::SetICommand(std::move(Value));
}

void TMyCommand::AssignTo(rtl::TPersistent* Dest) {
  TCustomDASQL::AssignTo(Dest);
  // The base class has already copied the common part. The two events are copied only when the
  // target is a TMyCommand too; for another target type the method ends here without an error.
  if (auto* dest = dynamic_cast<TMyCommand*>(Dest)) {
    dest->BeforeExecute = BeforeExecute;
    dest->AfterExecute = AfterExecute;
  }
}

void TMyCommand::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TMyCommand, Connection);
  VELMORA_PROPERTY(Table, TMyCommand, CommandTimeout).Default(0);
  VELMORA_PROPERTY(Table, TMyCommand, ParamCheck).Default(true);
  Table.Add(u"SQL", &TMyCommand::SQLObject, &TMyCommand::SetSQLObject);
  Table.Add(u"Params", &TMyCommand::ParamsObject, &TMyCommand::SetParamsObject);
  Table.Add(u"Macros", &TMyCommand::MacrosObject, &TMyCommand::SetMacrosObject);
  VELMORA_PROPERTY(Table, TMyCommand, Debug).Default(false);
  VELMORA_EVENT(Table, TMyCommand, BeforeExecute);
  VELMORA_EVENT(Table, TMyCommand, AfterExecute);
}

// ---- TMyDataSetOptions ----

// The option types forms store by name.
VELMORA_ENUM_TYPE(TCompressBlobMode, cbNone, cbClient, cbServer, cbClientServer)
VELMORA_ENUM_TYPE(TFieldOrigins, foNone, foField, foTableAndField, foTableAliasAndField)

TMyDataSetOptions::TMyDataSetOptions(TCustomMyDataSet* Owner) : TDADataSetOptions(Owner) {
  // These calls set starting values that agree with the defaults listed in DefinePublished, for
  // example LongStrings true and FieldOrigins foTableAndField. Change both places together.
  SetLongStrings(true);
  SetSetFieldsReadOnly(false);
  SetRequiredFields(false);
  SetCheckRowVersion(false);
  SetFieldOrigins(foTableAndField);
}

// The cast needs no check because the constructor accepts nothing but a TCustomMyDataSet as owner.
TCustomMyDataSet* TMyDataSetOptions::owner() const { return static_cast<TCustomMyDataSet*>(FOwner); }

// Common path of the options that shape how rows are read. An equal value returns at once, so it
// is accepted even on an open dataset; a real change requires a closed one. FieldTypes says that
// the option affects the types of the fields, so their definitions have to be built again.
void TMyDataSetOptions::change(bool& Field, bool Value, TPropId Prop, bool FieldTypes) {
  if (Field == Value) return;
  // This check comes before the assignment, so that a refused change leaves the old value in place
  // and the option and the record set still agree.
  FOwner->CheckInactive();
  Field = Value;
  // With no record set yet the stored value is enough, as TCustomMyDataSet::SetData hands the
  // options over when one arrives.
  if (TCRRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->SetProp(Prop, Value);
  if (FieldTypes) FOwner->FieldDefs().SetUpdated(false);
}

void TMyDataSetOptions::SetFieldsAsString(bool Value) { change(FFieldsAsString, Value, prFieldsAsString, true); }
void TMyDataSetOptions::SetNullForZeroDate(bool Value) { change(FNullForZeroDate, Value, prNullForZeroDate, false); }
void TMyDataSetOptions::SetEnableBoolean(bool Value) { change(FEnableBoolean, Value, prEnableBoolean, true); }
void TMyDataSetOptions::SetBinaryAsString(bool Value) { change(FBinaryAsString, Value, prBinaryAsString, true); }
void TMyDataSetOptions::SetCreateConnection(bool Value) {
  change(FCreateConnection, Value, prCreateConnection, false);
}

// Unlike the options that go through change(), this one may be set while the dataset is open. It
// asks for the existing service, which may be null; in that case CreateDataSetService reads the
// stored value later. SetSaveBlobsAsHex works the same way.
void TMyDataSetOptions::SetCheckRowVersion(bool Value) {
  FCheckRowVersion = Value;
  if (TDataSetService* service = owner()->ExistingDataSetService()) service->SetProp(prCheckRowVersion, Value);
}

void TMyDataSetOptions::SetSaveBlobsAsHex(bool Value) {
  FSaveBlobsAsHex = Value;
  if (TDataSetService* service = owner()->ExistingDataSetService()) service->SetProp(prSaveBlobsAsHex, Value);
}

void TMyDataSetOptions::SetAutoRefresh(bool Value) {
  if (FAutoRefresh == Value) return;
  FAutoRefresh = Value;
  // In the form designer the value is just stored, so no timer runs queries while a form is being
  // edited.
  if (!FOwner->ComponentState().Contains(rtl::csDesigning)) owner()->setAutoRefreshTimer(Value);
}

void TMyDataSetOptions::SetAutoRefreshInterval(Integer Value) {
  if (FAutoRefreshInterval == Value) return;
  FAutoRefreshInterval = Value;
  // A timer that exists takes the new interval at once. Otherwise setAutoRefreshTimer reads the
  // stored value when it creates one. The option is in seconds and the timer in milliseconds, so
  // 60 becomes 60000.
  if (owner()->autoRefreshTimer_ != nullptr)
    owner()->autoRefreshTimer_->SetInterval(static_cast<rtl::Cardinal>(Value) * 1000);
}

void TMyDataSetOptions::AssignTo(rtl::TPersistent* Dest) {
  TDADataSetOptions::AssignTo(Dest);
  auto* dest = dynamic_cast<TMyDataSetOptions*>(Dest);
  if (dest == nullptr) return;
  // The setters are used instead of plain field copies so that the target's record set and service
  // learn of the values. An open target therefore raises an error at the first of the change()
  // options that differs, and the options after it are not copied.
  dest->SetFieldsAsString(FFieldsAsString);
  dest->SetNullForZeroDate(FNullForZeroDate);
  dest->SetCheckRowVersion(FCheckRowVersion);
  dest->SetEnableBoolean(FEnableBoolean);
  dest->SetBinaryAsString(FBinaryAsString);
  dest->SetCreateConnection(FCreateConnection);
  dest->SetSaveBlobsAsHex(FSaveBlobsAsHex);
  // The interval goes before the switch, so that a timer started by the next call begins with the
  // copied interval.
  dest->SetAutoRefreshInterval(FAutoRefreshInterval);
  dest->SetAutoRefresh(FAutoRefresh);
}

void TMyDataSetOptions::DefinePublished(rtl::TPublishedTable& Table) {
  using O = TMyDataSetOptions;
  VELMORA_PROPERTY(Table, O, SetFieldsReadOnly).Default(false);
  VELMORA_PROPERTY(Table, O, FullRefresh).Default(false);
  VELMORA_PROPERTY(Table, O, FieldsAsString).Default(false);
  VELMORA_PROPERTY(Table, O, CompressBlobMode).Default(cbNone);
  VELMORA_PROPERTY(Table, O, NullForZeroDate).Default(true);
  VELMORA_PROPERTY(Table, O, CheckRowVersion).Default(false);
  VELMORA_PROPERTY(Table, O, EnableBoolean).Default(true);
  VELMORA_PROPERTY(Table, O, BinaryAsString).Default(true);
  VELMORA_PROPERTY(Table, O, AutoRefresh).Default(false);
  VELMORA_PROPERTY(Table, O, AutoRefreshInterval).Default(60);
  VELMORA_PROPERTY(Table, O, CreateConnection).Default(true);
  VELMORA_PROPERTY(Table, O, SaveBlobsAsHex).Default(true);
  VELMORA_PROPERTY(Table, O, AutoPrepare).Default(false);
  VELMORA_PROPERTY(Table, O, LongStrings).Default(true);
  VELMORA_PROPERTY(Table, O, RequiredFields).Default(false);
  VELMORA_PROPERTY(Table, O, StrictUpdate).Default(true);
  VELMORA_PROPERTY(Table, O, NumberRange).Default(false);
  VELMORA_PROPERTY(Table, O, ReturnParams).Default(false);
  VELMORA_PROPERTY(Table, O, TrimFixedChar).Default(true);
  VELMORA_PROPERTY(Table, O, QueryRecCount).Default(false);
  VELMORA_PROPERTY(Table, O, RemoveOnRefresh).Default(true);
  VELMORA_PROPERTY(Table, O, FlatBuffers).Default(false);
  VELMORA_PROPERTY(Table, O, QuoteNames).Default(false);
  VELMORA_PROPERTY(Table, O, DetailDelay).Default(0);
  VELMORA_PROPERTY(Table, O, FieldOrigins).Default(foTableAndField);
  VELMORA_PROPERTY(Table, O, LocalMasterDetail).Default(false);
  VELMORA_PROPERTY(Table, O, CacheCalcFields).Default(false);
  VELMORA_PROPERTY(Table, O, UpdateBatchSize).Default(1);
  VELMORA_PROPERTY(Table, O, UpdateAllFields).Default(false);
  VELMORA_PROPERTY(Table, O, DefaultValues).Default(false);
  VELMORA_PROPERTY(Table, O, TrimVarChar).Default(false);
  VELMORA_PROPERTY(Table, O, SetEmptyStrToNull).Default(false);
  VELMORA_PROPERTY(Table, O, MasterFieldsNullable).Default(false);
  VELMORA_PROPERTY(Table, O, InsertAllSetFields).Default(false);
}

// ---- TCustomMyDataSet ----

TCustomMyDataSet::TCustomMyDataSet(rtl::TComponent* Owner) : TCustomDADataSet(Owner) {
  Init();
  // Matches the default of FetchAll in TMyQuery::DefinePublished. LockTable depends on this mode
  // and refuses to work without it.
  SetFetchAll(true);
}

std::unique_ptr<TCustomDASQL> TCustomMyDataSet::CreateCommand() {
  auto command = std::make_unique<TMyCommand>(nullptr);
  // The back link lets the command fall back on this dataset's connection in
  // TMyCommand::UsedConnection.
  command->SetDataSet(this);
  return command;
}

// A new record set knows nothing of the options chosen so far, so they are all sent to it here. An
// option added to TMyDataSetOptions that the record set must know needs a line here as well as its
// setter, or it is lost when the data object is replaced.
void TCustomMyDataSet::SetData(std::unique_ptr<TData> Value) {
  TCustomDADataSet::SetData(std::move(Value));
  TCRRecordSet* recordSet = GetIRecordSet();
  // The data object can be cleared or be something without a record set, and then there is nothing
  // to configure.
  if (recordSet == nullptr) return;
  recordSet->SetProp(prFieldsAsString, Options().FieldsAsString());
  recordSet->SetProp(prNullForZeroDate, Options().NullForZeroDate());
  recordSet->SetProp(prEnableBoolean, Options().EnableBoolean());
  recordSet->SetProp(prBinaryAsString, Options().BinaryAsString());
  recordSet->SetProp(prCreateConnection, Options().CreateConnection());
  recordSet->SetProp(prCommandTimeout, FCommandTimeout);
}

std::unique_ptr<TDADataSetOptions> TCustomMyDataSet::CreateOptions() { return std::make_unique<TMyDataSetOptions>(this); }

std::unique_ptr<TDataSetService> TCustomMyDataSet::CreateDataSetService() {
  auto service = std::make_unique<TMyDataSetService>(this);
  // Options set before the service existed were only stored, since their setters do not create
  // one. They are applied here, before the service is handed out.
  service->SetProp(prCheckRowVersion, Options().CheckRowVersion());
  service->SetProp(prSaveBlobsAsHex, Options().SaveBlobsAsHex());
  return service;
}

std::unique_ptr<TDAEncryption> TCustomMyDataSet::CreateEncryption() { return std::make_unique<TMyEncryption>(this); }

// The cast is unchecked and relies on the service made by CreateDataSetService. A subclass that
// overrides that method must keep returning a TCustomMyDataSetService.
bool TCustomMyDataSet::OpenNext() { return static_cast<TCustomMyDataSetService*>(DataSetService())->OpenNext(); }

void TCustomMyDataSet::SetCommandTimeout(Integer Value) {
  FCommandTimeout = Value;
  if (TCRRecordSet* recordSet = GetIRecordSet()) recordSet->SetProp(prCommandTimeout, Value);
}

void TCustomMyDataSet::CheckSQL() {
  if (SQL().Count() == 0) db::DatabaseError(SNoSQLStatement, this);
}

void TCustomMyDataSet::ActivateCursor(bool InfoQuery) {
  // The text is checked only when opening. A dataset that is already active is let through without
  // it.
  if (!Active()) CheckSQL();
  TCustomDADataSet::ActivateCursor(InfoQuery);
}

void TCustomMyDataSet::InternalExecute(Integer Iters, Integer Offset) {
  CheckSQL();
  TCustomDADataSet::InternalExecute(Iters, Offset);
}

bool TCustomMyDataSet::InitFieldDefsFromData() {
  // For a command of type ctCursor the earlier field definitions are marked out of date, so the
  // base class does not reuse them for a different result. Prepared() is tested first because the
  // record set and its command are used without a null check.
  if (Prepared() && GetIRecordSet()->GetCommand()->CommandType() == ctCursor) FieldDefs().SetUpdated(false);
  return TCustomDADataSet::InitFieldDefsFromData();
}

void TCustomMyDataSet::InternalOpen() {
  // Clearing the mark before opening makes a later Reconnected() tell of a reconnect during this
  // open, not an earlier one. GetIsQuery depends on that.
  if (TCustomDAConnection* connection = UsedConnection())
    if (TCRConnection* provider = connection->GetIConnection()) provider->SetReconnected(false);
  TCustomDADataSet::InternalOpen();
}

// The flag is raised just for the duration of the base class call, so that GetIsQuery can tell
// that it is being asked from inside this step. It is lowered on the exception path too; left set,
// it would change the answers of later, unrelated calls.
void TCustomMyDataSet::DoAfterExecute(bool Result) {
  afterExecute_ = true;
  try {
    TCustomDADataSet::DoAfterExecute(Result);
  } catch (...) {
    afterExecute_ = false;
    throw;
  }
  afterExecute_ = false;
}

bool TCustomMyDataSet::GetIsQuery() const {
  const TCRRecordSet* recordSet = GetIRecordSet();
  const TCustomDAConnection* connection = UsedConnection();
  // In disconnected mode, right after execution, a statement whose type is still ctUnknown but
  // whose cursor is csExecuted counts as a query. This holds only while the connection is valid
  // and was not replaced by a reconnect. In all other cases the base class decides.
  if (afterExecute_ && recordSet != nullptr && connection != nullptr && connection->Options().DisconnectedMode()) {
    const TCRCommand* command = recordSet->GetCommand();
    const TCRConnection* provider = connection->GetIConnection();
    if (command->CommandType() == ctUnknown && command->GetCursorState() == csExecuted && provider != nullptr &&
        provider->IsValid() && !provider->Reconnected())
      return true;
  }
  return TCustomDADataSet::GetIsQuery();
}

// ---- automatic refresh ----

void TCustomMyDataSet::setAutoRefreshTimer(bool On) {
  // Switching off destroys the timer instead of pausing it, so a null autoRefreshTimer_ means that
  // automatic refresh is off. Switching on again creates a new one, which reads the interval
  // option afresh.
  if (!On) {
    autoRefreshTimer_.reset();
    return;
  }
  if (autoRefreshTimer_ == nullptr) {
    autoRefreshTimer_ = std::make_unique<TCRIntervalProcessor>(this);
    autoRefreshTimer_->OnTimer = rtl::TNotifyEvent(this, &TCustomMyDataSet::autoRefreshTick);
    autoRefreshTimer_->SetInterval(static_cast<rtl::Cardinal>(Options().AutoRefreshInterval()) * 1000);
  }
  autoRefreshTimer_->SetEnabled(true);
}

void TCustomMyDataSet::autoRefreshTick(rtl::TObject*) {
  // A tick that falls into an edit, an insert or a closed dataset is skipped, so the refresh does
  // not disturb a record being changed. The timer goes on and the next tick tries again.
  if (State() != db::dsBrowse) return;
  try {
    // A table with a TIMESTAMP column is refreshed by what changed since the last read.
    auto* recordSet = dynamic_cast<TMySQLRecordSet*>(GetIRecordSet());
    // RefreshQuick needs the timestamp column to find changed rows. Without one, or with a record
    // set of another class, the whole query is read again.
    if (recordSet != nullptr && recordSet->GetTimestampField() != nullptr) RefreshQuick(true);
    else Refresh();
  } catch (...) {
    // A failing refresh is reported once, not at every tick.
    Options().SetAutoRefresh(false);
    // The error still reaches the caller. Since the option is now off, the user has to set
    // AutoRefresh again to resume.
    throw;
  }
  // The interval starts again after the refresh.
  autoRefreshTimer_->SetEnabled(false);
  // With an interval of 60 seconds and a refresh that takes 5, the next tick comes 60 seconds
  // after the refresh has ended, not 55.
  autoRefreshTimer_->SetEnabled(true);
}

// ---- table locks and column values ----

String TCustomMyDataSet::quotedName(const String& Name) const {
  // Table and column names are joined into LOCK TABLES and DESCRIBE as text, so they pass through
  // here to keep a name with a space or a reserved word a single identifier.
  return MySQLInfo().NormalizeName(Name, true, false);
}

void TCustomMyDataSet::LockTable(TLockType LockType) {
  CheckActive();
  TCRRecordSet& recordSet = *GetIRecordSet();
  // The updating table is worked out on first need.
  if (recordSet.GetUpdatingTableInfo() == nullptr) recordSet.InitUpdatingTableIdx();
  TCRTableInfo* table = recordSet.GetUpdatingTableInfo();
  // A result without an updating table has nothing to lock, and the call ends quietly. The errors
  // below are raised only when there is a table.
  if (table == nullptr) return;
  if (!FetchAll()) db::DatabaseError(SLockTableFetchAll);
  if (Connection() == nullptr) db::DatabaseError(SConnectionNotDefined);
  // The array is indexed by the value of TLockType, so its order has to follow that enumeration.
  // Each entry begins with a space because it is appended directly to the table name.
  static constexpr const char16_t* kModes[] = {u" READ", u" READ LOCAL", u" WRITE", u" LOW_PRIORITY WRITE"};
  Connection()->ExecSQL(u"LOCK TABLES " + quotedName(table->TableName()) + kModes[LockType]);
}

void TCustomMyDataSet::Lock(TLockRecordType LockType) {
  CheckActive();
  if (IsEmpty()) db::DatabaseError(SNoActiveRecordToLock);
  // The service has to know the lock type before the base class Lock() runs, as that call takes no
  // argument to carry it.
  DataSetService()->SetProp(prLockType, static_cast<Integer>(LockType));
  TCustomDADataSet::Lock();
}

void TCustomMyDataSet::UnLockTable() {
  if (Connection() == nullptr) db::DatabaseError(SConnectionNotDefined);
  // MySQL releases all table locks of the session with this statement, not just the one taken
  // through this dataset.
  Connection()->ExecSQL(u"UNLOCK TABLES");
}

namespace {

// The quoted values of an enum('a','it''s') or set(...) type text; any other type has none.
void enumValues(const String& Type, rtl::TStrings& List) {
  // Scanning starts right behind the first opening quote: enum(' has 6 characters and set(' has 5.
  // That is why inValue begins as true.
  std::size_t start = 0;
  if (Type.rfind(u"enum", 0) == 0)
    start = 6;
  else if (Type.rfind(u"set", 0) == 0)
    start = 5;
  else
    return;
  bool inValue = true;
  String value;
  for (std::size_t i = start; i < Type.size(); ++i) {
    const Char c = Type[i];
    // Between values everything up to the next opening quote is skipped, which covers the comma
    // and the closing bracket.
    if (!inValue) {
      if (c == u'\'') {
        inValue = true;
        value.clear();
      }
      continue;
    }
    if (c != u'\'') {
      // Two quotes in a row stand for one quote inside the value, and the second is stepped over.
      // So enum('a','it''s') gives a and it's, while a single quote ends the value and adds it to
      // the list, even when it is empty.
      value += c;
    } else if (i + 1 < Type.size() && Type[i + 1] == u'\'') {
      value += c;
      ++i;
    } else {
      List.Add(value);
      inValue = false;
    }
  }
}

}  // namespace

// Fills List with the values that an enum or set column allows, by asking the server for the
// column's type text. With no TableName given, the table is taken from the field's description in
// the current record set. A column of another type leaves List empty.
void TCustomMyDataSet::GetFieldEnum(rtl::TStrings& List, const String& FieldName, const String& TableName) {
  if (FieldName.empty()) db::DatabaseError(SFieldNameNotDefined);
  String table = TableName;
  if (table.empty() && GetIRecordSet() != nullptr) {
    auto* field = dynamic_cast<TCRFieldDesc*>(GetIRecordSet()->FindField(FieldName));
    if (field != nullptr && field->FTableInfo != nullptr) table = field->FTableInfo->TableName();
  }
  // Cleared before the query runs, so a failure below leaves an empty list and not the values of
  // an earlier call.
  List.Clear();
  String pattern;
  for (const Char c : FieldName) {
    // DESCRIBE treats the column name as a pattern, so these characters get a backslash: a%b is
    // sent as a\%b.
    if (c == u'%' || c == u'\'' || c == u'\\') pattern += u'\\';
    pattern += c;
  }
  TMyQuery query(nullptr);
  query.SetConnection(Connection());
  query.SQL().SetText(u"DESCRIBE " + quotedName(table) + u" " + quotedName(pattern));
  query.Open();
  if (query.RecordCount() == 0) db::DatabaseErrorFmt(SFieldNotFound, {FieldName});
  // A pattern can match several columns, and then it is unclear whose type is meant, so this is an
  // error rather than a silent choice of the first row.
  if (query.RecordCount() > 1) db::DatabaseError(SMoreThanOneField);
  const String type = query.FieldByName(u"Type")->AsString();
  query.Close();
  enumValues(type, List);
}

// ---- TMyUpdateSQL ----

const rtl::TClassInfo& TMyUpdateSQL::DataSetClass() const { return TCustomMyDataSet::StaticClass(); }

const rtl::TClassInfo& TMyUpdateSQL::SQLClass() const { return TMyCommand::StaticClass(); }

void TMyUpdateSQL::DefinePublished(rtl::TPublishedTable& Table) {
  Table.Add(u"InsertSQL", &TMyUpdateSQL::InsertSQLObject, &TMyUpdateSQL::SetInsertSQLObject);
  Table.Add(u"DeleteSQL", &TMyUpdateSQL::DeleteSQLObject, &TMyUpdateSQL::SetDeleteSQLObject);
  Table.Add(u"ModifySQL", &TMyUpdateSQL::ModifySQLObject, &TMyUpdateSQL::SetModifySQLObject);
  Table.Add(u"RefreshSQL", &TMyUpdateSQL::RefreshSQLObject, &TMyUpdateSQL::SetRefreshSQLObject);
  Table.Add(u"LockSQL", &TMyUpdateSQL::LockSQLObject, &TMyUpdateSQL::SetLockSQLObject);
  VELMORA_PROPERTY(Table, TMyUpdateSQL, InsertObject);
  VELMORA_PROPERTY(Table, TMyUpdateSQL, DeleteObject);
  VELMORA_PROPERTY(Table, TMyUpdateSQL, ModifyObject);
  VELMORA_PROPERTY(Table, TMyUpdateSQL, RefreshObject);
  VELMORA_PROPERTY(Table, TMyUpdateSQL, LockObject);
}

// ---- TMyEncryption ----

void TMyEncryption::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TMyEncryption, Encryptor);
  VELMORA_PROPERTY(Table, TMyEncryption, Fields);
}

// ---- TMyAccessUtils ----

void TMyAccessUtils::SetDesigning(rtl::TComponent* Obj, bool Value, bool SetChildren) {
  TDBAccessUtils::SetDesigning(Obj, Value, SetChildren);
}

TCRRecordSet* TMyAccessUtils::FIRecordSet(const TCustomMyDataSet* DataSet) { return DataSet->GetIRecordSet(); }

// A dataset has no command of its own here; the one inside its record set is returned, or null
// before a record set exists. A TMyCommand gives its own, and other objects give null. The caller
// must be ready for null.
TCRCommand* TMyAccessUtils::FICommand(const rtl::TObject* Component) {
  if (const auto* dataSet = dynamic_cast<const TCustomMyDataSet*>(Component)) {
    TCRRecordSet* recordSet = dataSet->GetIRecordSet();
    return recordSet != nullptr ? recordSet->GetCommand() : nullptr;
  }
  if (const auto* command = dynamic_cast<const TMyCommand*>(Component)) return command->GetICommand();
  return nullptr;
}

// ---- TMyQuery ----

// In the query's own order; Active, AutoCalcFields, Constraints, Filtered, Filter,
// FilterOptions and the framework's dataset events come with the framework's dataset.
// Active is applied after loading, so its place does not open the query early.
void TMyQuery::DefinePublished(rtl::TPublishedTable& Table) {
  Table.Add(u"SQLInsert", &TMyQuery::SQLInsertObject, &TMyQuery::SetSQLInsertObject);
  Table.Add(u"SQLDelete", &TMyQuery::SQLDeleteObject, &TMyQuery::SetSQLDeleteObject);
  Table.Add(u"SQLUpdate", &TMyQuery::SQLUpdateObject, &TMyQuery::SetSQLUpdateObject);
  Table.Add(u"SQLRefresh", &TMyQuery::SQLRefreshObject, &TMyQuery::SetSQLRefreshObject);
  Table.Add(u"SQLLock", &TMyQuery::SQLLockObject, &TMyQuery::SetSQLLockObject);
  Table.Add(u"SQLRecCount", &TMyQuery::SQLRecCountObject, &TMyQuery::SetSQLRecCountObject);
  Table.Add(u"DataTypeMap", &TMyQuery::DataTypeMapObject, &TMyQuery::SetDataTypeMapObject);
  Table.Add(u"Encryption", &TMyQuery::EncryptionObject, &TMyQuery::SetEncryptionObject);
  Table.Add(u"SmartFetch", &TMyQuery::SmartFetchObject, &TMyQuery::SetSmartFetchObject);
  VELMORA_PROPERTY(Table, TMyQuery, Connection);
  VELMORA_PROPERTY(Table, TMyQuery, ParamCheck).Default(true);
  Table.Add(u"SQL", &TMyQuery::SQLObject, &TMyQuery::SetSQLObject);
  VELMORA_PROPERTY(Table, TMyQuery, Debug).Default(false);
  Table.Add(u"Macros", &TMyQuery::MacrosObject, &TMyQuery::SetMacrosObject);
  Table.Add(u"Params", &TMyQuery::ParamsObject, &TMyQuery::SetParamsObject);
  VELMORA_PROPERTY(Table, TMyQuery, FetchRows).Default(25);
  VELMORA_PROPERTY(Table, TMyQuery, ReadOnly).Default(false);
  VELMORA_PROPERTY(Table, TMyQuery, UniDirectional).Default(false);
  VELMORA_PROPERTY(Table, TMyQuery, CachedUpdates).Default(false);
  VELMORA_EVENT(Table, TMyQuery, BeforeExecute);
  VELMORA_EVENT(Table, TMyQuery, AfterExecute);
  VELMORA_EVENT(Table, TMyQuery, BeforeUpdateExecute);
  VELMORA_EVENT(Table, TMyQuery, AfterUpdateExecute);
  VELMORA_EVENT(Table, TMyQuery, OnUpdateError);
  VELMORA_EVENT(Table, TMyQuery, OnUpdateRecord);
  VELMORA_PROPERTY(Table, TMyQuery, UpdateObject);
  VELMORA_PROPERTY(Table, TMyQuery, RefreshOptions).Default(TRefreshOptions{});
  Table.Add(u"Options", &TMyQuery::OptionsObject, &TMyQuery::SetOptions);
  VELMORA_PROPERTY(Table, TMyQuery, FilterSQL);
  VELMORA_PROPERTY(Table, TMyQuery, MasterSource);
  VELMORA_PROPERTY(Table, TMyQuery, MasterFields);
  VELMORA_PROPERTY(Table, TMyQuery, DetailFields);
  VELMORA_PROPERTY(Table, TMyQuery, FetchAll).Default(true);
  VELMORA_PROPERTY(Table, TMyQuery, UpdatingTable);
  VELMORA_PROPERTY(Table, TMyQuery, LockMode).Default(lmNone);
  VELMORA_PROPERTY(Table, TMyQuery, KeyFields);
  // Registered by hand because the accessors named here are those of TMemDataSet, not of TMyQuery.
  Table.Add(u"IndexFieldNames", &TMemDataSet::IndexFieldNames, &TMemDataSet::SetIndexFieldNames);
  VELMORA_PROPERTY(Table, TMyQuery, CommandTimeout).Default(0);
  VELMORA_EVENT(Table, TMyQuery, BeforeFetch);
  VELMORA_EVENT(Table, TMyQuery, AfterFetch);
  VELMORA_PROPERTY(Table, TMyQuery, CheckMode).Default(cmException);
}

}  // namespace velmora::dac
