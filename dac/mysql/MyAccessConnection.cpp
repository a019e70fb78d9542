// The MySQL connection component, its option objects and the transaction component.
#include "dac/mysql/MyAccess.h"

#include "dac/access/DAMapRules.h"
#include "dac/access/DBAccessConnectDialog.h"
#include "dac/mysql/MyConnectionPool.h"
#include "dac/mysql/MyConnectionString.h"
#include "dac/mysql/MyMetaData.h"
#include "dac/mysql/MySQLMonitor.h"
#include "dac/mysql/MyServices.h"
#include "dac/mysql/MySqlCommand.h"
#include "dac/mysql/MySqlMetaData.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "platform/db/DB.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

namespace {

// An option that needs a new session may not change under an open one, except while the
// component is designed or updated, where the connection simply closes.
void checkOptionChange(TCustomDAConnection& Owner) {
  // With no session open, a setting may change freely. The checks below apply to an open
  // connection.
  if (!Owner.Connected()) return;
  // The state decides between the two outcomes: in either of these states the session is dropped
  // and the change goes on, otherwise DatabaseError raises and the caller's assignment does not
  // happen.
  const rtl::TComponentState state = Owner.ComponentState();
  if (state.Contains(rtl::csDesigning) || state.Contains(rtl::csUpdating))
    Owner.Disconnect();
  else
    db::DatabaseError(SConnectionOpen, &Owner);
}

// Pushes one setting to the provider object if there is one. Without it the value stays in the
// component's field and reaches the provider later, when FillConnectionProps copies the fields
// over.
void sendToProvider(const TCustomDAConnection& Owner, TPropId Prop, const rtl::Variant& Value) {
  if (TCRConnection* connection = Owner.GetIConnection()) connection->SetProp(Prop, Value);
}

// Turns a setting into a Variant for SetProp. Enum values have to travel as Integer, so Protocol
// and IPVersion take the first branch, while Boolean and String values convert as they are.
template <class V>
rtl::Variant propValue(const V& Value) {
  // The test is made at compile time, so a String is not put through the Integer cast, which would
  // not compile.
  if constexpr (std::is_enum_v<V>)
    return static_cast<Integer>(Value);
  else
    return Value;
}

}  // namespace

// ---- connection options ----

TCustomMyConnectionOptions::TCustomMyConnectionOptions(TCustomMyConnection* Owner) : TDAConnectionOptions(Owner) {}

// Common path of the option setters: compare, check, store, send. The result tells whether the
// value really changed; the setters below ignore it.
template <class V>
bool TCustomMyConnectionOptions::change(V& Field, const V& Value, TPropId Prop) {
  // Comparing first lets an equal value through on an open connection without an error or a
  // disconnect. Setting Charset to the text it already holds is therefore harmless.
  if (Field == Value) return false;
  // The check has to precede the store. If it raises, the field still holds the old value and
  // agrees with what the open session uses.
  checkOptionChange(*Owner());
  Field = Value;
  sendToProvider(*Owner(), Prop, propValue(Value));
  return true;
}

void TCustomMyConnectionOptions::SetUseUnicode(bool Value) { change(FUseUnicode, Value, prUseUnicode); }
void TCustomMyConnectionOptions::SetCharset(const String& Value) { change(FCharset, Value, prCharset); }
void TCustomMyConnectionOptions::SetOptimizedBigInt(bool Value) { change(FOptimizedBigInt, Value, prOptimizedBigInt); }
// The option and the provider property carry different names; SetConnectionProps pairs them in the
// same way, so a change to the mapping must be made in both places.
void TCustomMyConnectionOptions::SetNullForZeroVantryDate(bool Value) {
  change(FNullForZeroVantryDate, Value, prNullForZeroNativeDate);
}

// NumericType has no field of its own but is read from the two inherited flags. FMTBCD is tested
// first, so it wins if both flags are on.
TDANumericType TCustomMyConnectionOptions::NumericType() const {
  if (EnableFMTBCD()) return ntFmtBCD;
  return EnableBCD() ? ntBCD : ntFloat;
}

// Writes both flags each time, so that at most one is on afterwards. ntBCD gives true and false,
// ntFmtBCD gives false and true, and ntFloat turns both off, which NumericType reads back as
// ntFloat.
void TCustomMyConnectionOptions::SetNumericType(TDANumericType Value) {
  SetEnableBCD(Value == ntBCD);
  SetEnableFMTBCD(Value == ntFmtBCD);
}

// The value given to Default is what the streaming system takes as unchanged, so it has to agree
// with the value a new object starts with.
void TCustomMyConnectionOptions::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TCustomMyConnectionOptions, UseUnicode).Default(false);
  VELMORA_PROPERTY(Table, TCustomMyConnectionOptions, Charset);
  VELMORA_PROPERTY(Table, TCustomMyConnectionOptions, NumericType).Default(ntFloat);
  VELMORA_PROPERTY(Table, TCustomMyConnectionOptions, NullForZeroVantryDate).Default(false);
  VELMORA_PROPERTY(Table, TCustomMyConnectionOptions, OptimizedBigInt).Default(false);
}

// Copies through the setters of the destination, not its fields. An open destination connection is
// thus checked for each value that differs, and its provider is told of the new one. A destination
// of another class gets just what the base class copies.
void TCustomMyConnectionOptions::AssignTo(rtl::TPersistent* Dest) {
  TDAConnectionOptions::AssignTo(Dest);
  if (auto* dest = dynamic_cast<TCustomMyConnectionOptions*>(Dest)) {
    dest->SetUseUnicode(FUseUnicode);
    dest->SetCharset(FCharset);
    dest->SetOptimizedBigInt(FOptimizedBigInt);
    dest->SetNullForZeroVantryDate(FNullForZeroVantryDate);
  }
}

TMyConnectionOptions::TMyConnectionOptions(TMyConnection* Owner) : TCustomMyConnectionOptions(Owner) {}

// These setters use the inherited change(), so a new value on an open connection raises, or closes
// it in the designing and updating states.
void TMyConnectionOptions::SetCompress(bool Value) { change(FCompress, Value, prCompress); }
void TMyConnectionOptions::SetProtocol(TMyProtocol Value) { change(FProtocol, Value, prProtocol); }
void TMyConnectionOptions::SetEmbedded(bool Value) { change(FEmbedded, Value, prEmbedded); }
void TMyConnectionOptions::SetDirect(bool Value) { change(FDirect, Value, prDirect); }
void TMyConnectionOptions::SetIPVersion(TIPVersion Value) { change(FIPVersion, Value, prIPVersion); }
void TMyConnectionOptions::SetInteractive(bool Value) { change(FInteractive, Value, prInteractive); }
void TMyConnectionOptions::SetLocalInfile(bool Value) { change(FLocalInfile, Value, prLocalInfile); }

// Does not go through change(), because this option needs no new session: it may be switched while
// connected, and the provider object gets the new value at once.
void TMyConnectionOptions::SetCheckBackslashes(bool Value) {
  if (FCheckBackslashes == Value) return;
  FCheckBackslashes = Value;
  sendToProvider(*Owner(), prCheckBackslashes, Value);
}

void TMyConnectionOptions::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TMyConnectionOptions, Compress).Default(false);
  VELMORA_PROPERTY(Table, TMyConnectionOptions, Protocol).Default(mpDefault);
  VELMORA_PROPERTY(Table, TMyConnectionOptions, Embedded).Default(false);
  VELMORA_PROPERTY(Table, TMyConnectionOptions, Direct).Default(true);
  VELMORA_PROPERTY(Table, TMyConnectionOptions, IPVersion).Default(ivIPv4);
  VELMORA_PROPERTY(Table, TMyConnectionOptions, CheckBackslashes).Default(false);
  VELMORA_PROPERTY(Table, TMyConnectionOptions, Interactive).Default(false);
  VELMORA_PROPERTY(Table, TMyConnectionOptions, LocalInfile).Default(false);
}

// The base call copies the options both classes share, so a destination that is a plain
// TCustomMyConnectionOptions still receives those and skips the block below.
void TMyConnectionOptions::AssignTo(rtl::TPersistent* Dest) {
  TCustomMyConnectionOptions::AssignTo(Dest);
  if (auto* dest = dynamic_cast<TMyConnectionOptions*>(Dest)) {
    dest->SetCompress(FCompress);
    dest->SetProtocol(FProtocol);
    dest->SetCheckBackslashes(FCheckBackslashes);
    dest->SetInteractive(FInteractive);
    dest->SetLocalInfile(FLocalInfile);
  }
}

// The String counterpart of the option setters' change(), with the same order: an equal value is
// ignored, then the open connection is checked, and the field is written after that check has
// passed.
void TMyConnectionSSLOptions::change(String& Field, const String& Value, TPropId Prop) {
  if (Field == Value) return;
  checkOptionChange(*FOwner);
  Field = Value;
  sendToProvider(*FOwner, Prop, Value);
}

void TMyConnectionSSLOptions::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TMyConnectionSSLOptions, ChipherList);
  VELMORA_PROPERTY(Table, TMyConnectionSSLOptions, CACert);
  VELMORA_PROPERTY(Table, TMyConnectionSSLOptions, Key);
  VELMORA_PROPERTY(Table, TMyConnectionSSLOptions, Cert);
}

// A destination of another class is left to TPersistent, since there is nothing in common to copy.
// For a matching one the setters run, so an open destination is checked as for a direct
// assignment.
void TMyConnectionSSLOptions::AssignTo(rtl::TPersistent* Dest) {
  auto* dest = dynamic_cast<TMyConnectionSSLOptions*>(Dest);
  if (dest == nullptr) {
    TPersistent::AssignTo(Dest);
    return;
  }
  dest->SetChipherList(FChipherList);
  dest->SetCACert(FCACert);
  dest->SetKey(FKey);
  dest->SetCert(FCert);
}

// ---- TCustomMyConnection ----

TCustomMyConnection::TCustomMyConnection(rtl::TComponent* Owner) : TCustomDAConnection(Owner) {
  // Runs here just for objects built through this constructor. A derived class with overrides of
  // its own uses the DeferInit constructor instead.
  Init();
  InitDefaults();
}

// Leaves Init and InitDefaults to the derived constructor. During a base constructor C++ resolves
// virtual calls to the base versions, so an override such as TMyConnection::CreateOptions could
// not be reached from here. A class that uses this constructor must call both itself, Init first.
TCustomMyConnection::TCustomMyConnection(rtl::TComponent* Owner, DeferInit) : TCustomDAConnection(Owner) {}

// The 15 must match the default declared for ConnectionTimeout in DefinePublished.
void TCustomMyConnection::InitDefaults() {
  SetDatabase(String());
  SetConnectionTimeout(15);
}

std::unique_ptr<TDAConnectionOptions> TCustomMyConnection::CreateOptions() {
  return std::make_unique<TCustomMyConnectionOptions>(this);
}

// Unlike the options, the database name may be assigned while connected, and it is sent on even
// when it is unchanged. withNameQuery relies on being able to clear and restore it freely.
void TCustomMyConnection::SetDatabase(const String& Value) {
  FDatabase = Value;
  sendToProvider(*this, prDatabase, Value);
}

// The same value also limits statements: ExecSQL and execDirect use it as their command timeout,
// so a change here affects both.
void TCustomMyConnection::SetConnectionTimeout(Integer Value) {
  FConnectionTimeout = Value;
  sendToProvider(*this, prConnectionTimeout, Value);
}

// The level is kept in the transaction object, not in this component. The cast carries the number
// over, so TMyIsolationLevel and TCRIsolationLevel must number their levels alike.
TMyIsolationLevel TCustomMyConnection::IsolationLevel() const {
  return static_cast<TMyIsolationLevel>(UsedTransaction()->IsolationLevel());
}

void TCustomMyConnection::SetIsolationLevel(TMyIsolationLevel Value) {
  // Once assigned, even to the value it had, the level is the component's and every session
  // gets it; before that a session keeps the server's own.
  isolationLevelAssigned_ = true;
  // Sent even when the transaction already holds this level, because an open session may still be
  // running with the server's own.
  sendToProvider(*this, prIsolationLevel, static_cast<Integer>(Value));
  // The transaction is touched just for a real change; the comparison reads the level back from
  // that same transaction.
  if (Value != IsolationLevel()) UsedTransaction()->SetIsolationLevel(static_cast<TCRIsolationLevel>(Value));
}

// The provider class getters name the MySQL classes from which provider objects are made. Code
// here that casts a provider to TMySQLConnection depends on this choice, so the two must change
// together.
TCRConnectionClass TCustomMyConnection::GetIConnectionClass() const {
  return &ProviderClassOf<TCRConnection, TMySQLConnection>;
}

TCRCommandClass TCustomMyConnection::GetICommandClass() const { return &ProviderClassOf<TCRCommand, TMySQLCommand>; }

TCRRecordSetClass TCustomMyConnection::GetIRecordSetClass() const {
  return &ProviderClassOf<TCRRecordSet, TMySQLRecordSet>;
}

TCRTransactionClass TCustomMyConnection::GetITransactionClass() const {
  return &ProviderClassOf<TCRTransaction, TMySQLTransaction>;
}

TDASQLMonitorClass TCustomMyConnection::SQLMonitorClass() const { return &TCustomMySQLMonitor::StaticClass(); }

// The transaction has no owner component, so whoever receives the pointer has to see to its
// release. It is tied to this connection before it is handed out.
TDATransaction* TCustomMyConnection::CreateTransaction() {
  auto* transaction = new TMyTransaction(nullptr);
  transaction->SetDefaultConnection(this);
  return transaction;
}

// The unique_ptr frees the command if SetConnection throws; release() then passes ownership to the
// caller. ExecSQL casts the internal command to TMyCommand, so this method has to go on creating
// that class.
TCustomDASQL* TCustomMyConnection::CreateSQL() {
  auto command = std::make_unique<TMyCommand>(nullptr);
  command->SetConnection(this);
  return command.release();
}

// Here the data set may be given an owner component, which then takes part in its lifetime. Until
// release() the unique_ptr covers a failing SetConnection.
TCustomDADataSet* TCustomMyConnection::CreateDataSet(rtl::TComponent* Owner) {
  auto dataSet = std::make_unique<TMyQuery>(Owner);
  dataSet->SetConnection(this);
  return dataSet.release();
}

// Copies the component's fields into a provider object, which also brings over values set before
// the provider existed. A new setting that the provider must know belongs here as well as in its
// setter.
void TCustomMyConnection::FillConnectionProps(TCRConnection& Connection) {
  TCustomDAConnection::FillConnectionProps(Connection);
  Connection.SetProp(prDatabase, FDatabase);
  Connection.SetProp(prConnectionTimeout, FConnectionTimeout);
  // An untouched connection keeps the level the server gives a new session.
  if (isolationLevelAssigned_) Connection.SetProp(prIsolationLevel, static_cast<Integer>(IsolationLevel()));
  Connection.SetProp(prUseUnicode, Options().UseUnicode());
  Connection.SetProp(prCharset, Options().Charset());
}

// Fills a parameter object instead of a provider, so a setting that tells connections apart must
// be added here too. The base part is filled first.
void TCustomMyConnection::FillConnectionParameters(TCRConnectionParameters& ConnectionParameters) {
  TCustomDAConnection::FillConnectionParameters(ConnectionParameters);
  // An unchecked cast, valid because GetConnectionParametersClass creates TMyConnectionParameters.
  auto& parameters = static_cast<TMyConnectionParameters&>(ConnectionParameters);
  parameters.Database = FDatabase;
  parameters.ConnectionTimeout = FConnectionTimeout;
  parameters.UseUnicode = Options().UseUnicode();
  parameters.Charset = Options().Charset();
  parameters.IsolationLevel = static_cast<Integer>(IsolationLevel());
  // This class has no such settings, so fixed values stand in for them. TMyConnection calls this
  // method first and then overwrites them: Port goes from 0 to its FPort, 3306 unless changed.
  parameters.Port = 0;
  parameters.Compress = false;
  parameters.Embedded = false;
  parameters.Direct = true;
  parameters.IPVersion = ivIPv4;
  parameters.Interactive = false;
}

TCRConnectionPoolManagerClass TCustomMyConnection::GetConnectionPoolingManagerClass() const {
  return MyConnectionPoolManagerClass();
}

// Returns a factory, not an object; a call to it makes a new TMyConnectionParameters, the type
// that FillConnectionParameters casts to.
TCRConnectionParametersClass TCustomMyConnection::GetConnectionParametersClass() const {
  return [] { return std::unique_ptr<TCRConnectionParameters>(std::make_unique<TMyConnectionParameters>()); };
}

TCRMetaDataClass TCustomMyConnection::GetIMetaDataClass() const { return &MetaDataClassOf<TMySQLMetaData>; }

TDAMetaData* TCustomMyConnection::CreateMetaData() {
  auto metaData = std::make_unique<TMyMetaData>(nullptr);
  metaData->SetConnection(this);
  return metaData.release();
}

// Reads the names through a temporary metadata object, which the unique_ptr frees on return or on
// an exception.
void TCustomMyConnection::GetIndexNames(rtl::TStrings& List, const String& TableName) {
  std::unique_ptr<TDAMetaData> metaData(CreateMetaData());
  metaData->SetMetaDataKind(u"indexes");
  rtl::TStringList restrictions;
  // The metadata object quotes the name as the server needs it.
  restrictions.Add(u"table_name=" + TableName);
  metaData->SetRestrictions(restrictions);
  metaData->Open();
  // Cleared after Open has succeeded, so a failing query leaves the caller's list as it was.
  List.Clear();
  while (!metaData->Eof()) {
    List.Add(metaData->FieldByName(u"INDEX_NAME")->AsString());
    metaData->Next();
  }
}

// Sets the properties that govern how values and statements are handled, as opposed to the login
// settings of FillConnectionProps.
void TCustomMyConnection::SetConnectionProps(TCRConnection& Connection) {
  TCustomDAConnection::SetConnectionProps(Connection);
  Connection.SetProp(prAutoCommit, AutoCommit());
  Connection.SetProp(prConvertEOL, ConvertEOL());
  Connection.SetProp(prOptimizedBigInt, Options().OptimizedBigInt());
  Connection.SetProp(prNullForZeroNativeDate, Options().NullForZeroVantryDate());
  Connection.SetProp(prDefaultSortType, static_cast<Integer>(Options().DefaultSortType()));
  // When a different provider object is already in use, its state is copied over last, so what
  // Assign copies takes precedence over the values set above. The second test keeps an object from
  // being assigned to itself.
  if (TCRConnection* current = GetIConnection(); current != nullptr && current != &Connection)
    Connection.Assign(current);
}

// The reading half of the connection string; SetConnectionStringParam is the writing half. An
// identifier added to one switch usually needs its partner in the other. Unknown identifiers go to
// the base class.
rtl::Variant TCustomMyConnection::GetConnectionStringParam(Integer Id) {
  switch (Id) {
    case prUsername: return Username();
    case prPassword: return Password();
    case prServer: return Server();
    case prConnectionTimeout: return FConnectionTimeout;
    case prDatabase: return FDatabase;
    case prUseUnicode: return Options().UseUnicode();
    case prCharset: return Options().Charset();
    default: return TCustomDAConnection::GetConnectionStringParam(Id);
  }
}

// Values go through the setters, so their rules hold here too: a new Charset on an open connection
// can raise, while a new Database is accepted.
void TCustomMyConnection::SetConnectionStringParam(Integer Id, const rtl::Variant& Value) {
  switch (Id) {
    case prUsername: SetUsername(Value.AsString()); break;
    case prPassword: SetPassword(Value.AsString()); break;
    case prServer: SetServer(Value.AsString()); break;
    case prConnectionTimeout: SetConnectionTimeout(Value.AsInteger()); break;
    case prDatabase: SetDatabase(Value.AsString()); break;
    case prUseUnicode: Options().SetUseUnicode(Value.AsBoolean()); break;
    case prCharset: Options().SetCharset(Value.AsString()); break;
    default: TCustomDAConnection::SetConnectionStringParam(Id, Value);
  }
}

// Runs Step with a session available and undoes its own connect afterwards, also when Step throws.
// The result is returned by value, so it remains usable after the disconnect.
template <class F>
auto TCustomMyConnection::connected(F Step) {
  // Stands outside the try block: if connecting fails there is no successful connect to undo, and
  // the error goes straight to the caller.
  InternalConnect();
  try {
    // A void result cannot be held in a variable, so steps without a result need a branch of their
    // own.
    if constexpr (std::is_void_v<decltype(Step())>) {
      Step();
      InternalDisconnect();
    } else {
      // The result is fetched before the disconnect, because steps such as the one in
      // GetServerVersion read it from the live provider.
      auto result = Step();
      InternalDisconnect();
      return result;
    }
  } catch (...) {
    // Balances the connect above, then passes the original exception on.
    InternalDisconnect();
    throw;
  }
}

// Text without parameters goes directly to the session, inside connected(); text with parameters
// goes through the internal TMyCommand. Both ways return Null, so a caller gets no value from the
// statement itself.
rtl::Variant TCustomMyConnection::ExecSQL(const String& Text, const std::vector<rtl::Variant>& Params) {
  CreateInternalSQL();
  if (Params.empty()) {
    connected([&] { execDirect(Text); });
    return rtl::Variant::Null();
  }
  // Valid because CreateSQL makes a TMyCommand.
  auto* command = static_cast<TMyCommand*>(GetInternalSQL());
  command->SQL().Clear();
  command->SQL().SetText(Text);
  command->SetCommandTimeout(FConnectionTimeout);
  // The loop follows the parameters of the command, not the values passed in, and so must run
  // after the text is set. With three parameters and two values the third becomes Null; with two
  // parameters and three values the last value is ignored.
  for (Integer i = 0; i < command->Params().Count(); ++i) {
    const auto index = static_cast<std::size_t>(i);
    command->Params().Items(i)->SetValue(index < Params.size() ? Params[index] : rtl::Variant::Null());
  }
  command->Execute();
  return rtl::Variant::Null();
}

// Every result of the text is read, so that a later statement of a multi-statement text
// neither leaves the session out of step nor loses its error.
void TCustomMyConnection::execDirect(const String& Text) {
  // The provider object and its session must exist before the timeout can be set on them. ExecSQL
  // calls this inside connected(), which has already asked for a connection.
  Connect();
  TMySQLConnection* connection = myConnection();
  // Set ahead of the statement so that it applies to it: 15 unless ConnectionTimeout was changed.
  connection->MySQLAPI()->SetTimeout(connection->MySQL(), FConnectionTimeout);
  connection->ExecuteDirect(Text);
}

// The list is cleared before connecting, so it is left empty both on a failed connect and on a
// server too old for the query.
void TCustomMyConnection::GetCharsetNames(rtl::TStrings& List) {
  List.Clear();
  connected([&] {
    TMySQLConnection* connection = myConnection();
    // SHOW CHARSET needs server 4.1 or later. Version 3.23 fails the first test and 4.0 the
    // second, while 4.1 and 5.0 go on. The return leaves just the lambda, so connected() still
    // disconnects.
    if (connection->ServerPrimaryVer() < 4 || (connection->ServerPrimaryVer() == 4 && connection->ServerMinorVer() == 0))
      return;
    // Local to the step, so the query is destroyed before connected() gives up the session it
    // reads from.
    TMyQuery query(nullptr);
    query.SetConnection(this);
    query.SQL().SetText(u"SHOW CHARSET");
    query.Open();
    for (; !query.Eof(); query.Next()) List.Add(query.Fields().Fields(0)->AsString());
  });
}

// Runs a name listing with a query bound to this connection. If the connection is closed, the
// session is opened with the database name cleared, and Step gets the real name as an argument.
// The name is put back on both the normal and the failing path.
template <class F>
void TCustomMyConnection::withNameQuery(F Step) {
  // Has to be a copy: FDatabase itself may be emptied three lines further on.
  const String database = FDatabase;
  TMyQuery query(nullptr);
  query.SetConnection(this);
  // Must be tested before connected() opens the session. On a connection that is already open the
  // name stays in place.
  if (!Connected()) SetDatabase(String());
  try {
    connected([&] { Step(query, database); });
  } catch (...) {
    // Restored before the exception leaves, otherwise the component would go on without its
    // database name.
    SetDatabase(database);
    throw;
  }
  SetDatabase(database);
}

// The full listing is left to the base class; just the listing for one database uses
// withNameQuery.
void TCustomMyConnection::GetStoredProcNames(rtl::TStrings& List, bool AllProcs) {
  if (AllProcs) {
    TCustomDAConnection::GetStoredProcNames(List, true);
    return;
  }
  withNameQuery([&](TMyQuery& Query, const String& Database) {
    TCustomMyDataSetService::GetStoredProcNames(*this, Query, List, Database);
  });
}

// Both kinds of listing use withNameQuery here; AllTriggers is handed on for the service to decide
// what to include.
void TCustomMyConnection::GetTriggerNames(rtl::TStrings& List, bool AllTriggers) {
  withNameQuery([&](TMyQuery& Query, const String& Database) {
    TCustomMyDataSetService::GetTriggerNames(*this, Query, AllTriggers, List, Database);
  });
}

// Opens a session if need be, since the version is asked of the provider's live connection.
String TCustomMyConnection::GetServerVersion() {
  return connected([&] { return myConnection()->GetServerVersionFull(); });
}

bool TCustomMyConnection::GetIsMariaDB() {
  return connected([&] { return myConnection()->IsMariaDB(); });
}

// The id belongs to the session in use during the call. To act on it later, keep the connection
// open, as another session has another id.
uint32_t TCustomMyConnection::GetThreadId() {
  return connected([&] { return myConnection()->GetThreadId(); });
}

// mysql_info describes the latest statement of the session, so this must be called before another
// statement runs. It uses Connect rather than connected(), so a connection it opens stays open.
String TCustomMyConnection::GetExecuteInfo() {
  Connect();
  TMySQLConnection* connection = myConnection();
  return connection->MySQLAPI()->mysql_info(connection->MySQL());
}

// The savepoint methods act on the transaction that UsedTransaction returns, the same object that
// holds the isolation level.
void TCustomMyConnection::Savepoint(const String& Name) { UsedTransaction()->DoSavepoint(Name); }

void TCustomMyConnection::ReleaseSavepoint(const String& Name) { UsedTransaction()->DoReleaseSavepoint(Name); }

void TCustomMyConnection::RollbackToSavepoint(const String& Name) { UsedTransaction()->DoRollbackToSavepoint(Name); }

// Source may be a connection of another kind; then just the parameters known to the base class are
// taken and the database name here is kept.
void TCustomMyConnection::AssignConnectParams(TCustomDAConnection* Source) {
  TCustomDAConnection::AssignConnectParams(Source);
  if (auto* source = dynamic_cast<TCustomMyConnection*>(Source)) SetDatabase(source->FDatabase);
}

void TCustomMyConnection::AssignTo(rtl::TPersistent* Dest) {
  TCustomDAConnection::AssignTo(Dest);
  if (auto* dest = dynamic_cast<TCustomMyConnection*>(Dest)) {
    dest->SetDatabase(FDatabase);
    dest->SetConnectionTimeout(FConnectionTimeout);
    dest->SetIsolationLevel(IsolationLevel());
  }
}

void TCustomMyConnection::DefinePublished(rtl::TPublishedTable& Table) {
  Table.Republish(u"LoginPrompt").Default(true);
  VELMORA_PROPERTY(Table, TCustomMyConnection, Database);
  // Must equal the value InitDefaults sets, or a stored component could come back with a different
  // timeout.
  VELMORA_PROPERTY(Table, TCustomMyConnection, ConnectionTimeout).Default(15);
  VELMORA_PROPERTY(Table, TCustomMyConnection, IsolationLevel).Default(TMyIsolationLevel::ilReadCommitted);
  VELMORA_PROPERTY(Table, TCustomMyConnection, Pooling).Default(false);
  VELMORA_PROPERTY(Table, TCustomMyConnection, Username);
  VELMORA_PROPERTY(Table, TCustomMyConnection, Server);
}

// ---- TMyConnection ----

TMyConnection::TMyConnection(rtl::TComponent* Owner) : TCustomMyConnection(Owner, DeferInit()) {
  // Called here, not in the base constructor, so that the overrides of this class are in effect.
  Init();
  InitDefaults();
  SetPort(3306);
  FSSLOptions = std::make_unique<TMyConnectionSSLOptions>(this);
  FProxyOptions = std::make_unique<TProxyOptions>();
  FHttpOptions = std::make_unique<THttpOptions>();
  // HttpOptions gets a plain pointer while this component keeps ownership. ProxyOptions must
  // therefore be created first and must not be replaced by another object later; AssignTo copies
  // its contents for this reason.
  FHttpOptions->SetProxyOptions(FProxyOptions.get());
}

std::unique_ptr<TDAConnectionOptions> TMyConnection::CreateOptions() {
  return std::make_unique<TMyConnectionOptions>(this);
}

// Closes an open session instead of raising as the options do, and does so even if the port is the
// same. AssignTo depends on this effect.
void TMyConnection::SetPort(Integer Value) {
  Disconnect();
  FPort = Value;
  sendToProvider(*this, prPort, Value);
}

// Finds the version without opening a session. Pure direct mode has a fixed version text, an open
// connection is asked itself, and otherwise a temporary provider object is.
String TMyConnection::GetClientVersion() {
  if (Options().Direct() && !Options().Embedded()) return SDirectClientVersion;
  if (Connected()) return myConnection()->GetClientVersion();
  // Reached when Direct is off or Embedded is on. With both on, the first test fails because of
  // Embedded, and the probe is set to non-direct, so that the client library is the one asked.
  TMySQLConnection probe;
  probe.SetProp(prEmbedded, Options().Embedded());
  probe.SetProp(prDirect, false);
  return probe.GetClientVersion();
}

// A template because the target may be a provider connection or a parameter object; all it needs
// is SetProp. Keeping the list in one place makes FillConnectionProps, FillConnectionParameters
// and DoConnect send the same settings.
template <class Target>
void TMyConnection::sendTunnelProps(Target& Connection) const {
  Connection.SetProp(prHttpUrl, FHttpOptions->Url());
  Connection.SetProp(prHttpUsername, FHttpOptions->Username());
  Connection.SetProp(prHttpPassword, FHttpOptions->Password());
  Connection.SetProp(prHttpTrustServerCertificate, FHttpOptions->TrustServerCertificate());
  Connection.SetProp(prProxyHostname, FProxyOptions->Hostname());
  Connection.SetProp(prProxyPort, FProxyOptions->Port());
  Connection.SetProp(prProxyUsername, FProxyOptions->Username());
  Connection.SetProp(prProxyPassword, FProxyOptions->Password());
  Connection.SetProp(prProxySocksVersion, static_cast<Integer>(FProxyOptions->SocksVersion()));
  Connection.SetProp(prProxyResolveDNS, FProxyOptions->ResolveDNS());
}

void TMyConnection::FillConnectionProps(TCRConnection& Connection) {
  TCustomMyConnection::FillConnectionProps(Connection);
  const TMyConnectionOptions& options = Options();
  Connection.SetProp(prPort, FPort);
  Connection.SetProp(prEmbedded, options.Embedded());
  Connection.SetProp(prDirect, options.Direct());
  Connection.SetProp(prIPVersion, static_cast<Integer>(options.IPVersion()));
  Connection.SetProp(prCompress, options.Compress());
  Connection.SetProp(prProtocol, static_cast<Integer>(options.Protocol()));
  Connection.SetProp(prCheckBackslashes, options.CheckBackslashes());
  Connection.SetProp(prInteractive, options.Interactive());
  Connection.SetProp(prLocalInfile, options.LocalInfile());
  Connection.SetProp(prSSLCipher, FSSLOptions->ChipherList());
  Connection.SetProp(prSSLCA, FSSLOptions->CACert());
  Connection.SetProp(prSSLKey, FSSLOptions->Key());
  Connection.SetProp(prSSLCert, FSSLOptions->Cert());
  sendTunnelProps(Connection);
  // The handler is wrapped just if one is assigned at this moment; one assigned later is installed
  // at the next fill. The wrapper holds this, so the provider must not call it after the component
  // is gone. The cast relies on GetIConnectionClass.
  if (OnDialogAuthPlugin) {
    static_cast<TMySQLConnection&>(Connection).SetOnDialogAuthPlugin(
        [this](const String& Question, String& Answer) { OnDialogAuthPlugin(this, Question, Answer); });
  }
}

void TMyConnection::FillConnectionParameters(TCRConnectionParameters& ConnectionParameters) {
  TCustomMyConnection::FillConnectionParameters(ConnectionParameters);
  auto& parameters = static_cast<TMyConnectionParameters&>(ConnectionParameters);
  const TMyConnectionOptions& options = Options();
  // From here on the placeholder values written by the base method are replaced with the real
  // options.
  parameters.Port = FPort;
  parameters.Compress = options.Compress();
  parameters.Protocol = options.Protocol();
  parameters.Embedded = options.Embedded();
  parameters.Direct = options.Direct();
  parameters.IPVersion = options.IPVersion();
  parameters.Interactive = options.Interactive();
  parameters.LocalInfile = options.LocalInfile();
  parameters.SSLCipherList = FSSLOptions->ChipherList();
  parameters.SSLCA = FSSLOptions->CACert();
  parameters.SSLKey = FSSLOptions->Key();
  parameters.SSLCert = FSSLOptions->Cert();
  sendTunnelProps(parameters);
}

// The builder reaches the component through two callbacks, one to write and one to read a
// parameter. They call virtual methods, so identifiers of this class and its base are both
// covered. The callbacks hold this, so the builder must not outlive the component.
std::unique_ptr<TConnectionStringBuilder> TMyConnection::CreateConnectStringBuilder() {
  return TConnectionStringBuilder::Create<TMyConnectionStringBuilder>(
      [this](Integer Id, const rtl::Variant& Value) { SetConnectionStringParam(Id, Value); },
      [this](Integer Id) { return GetConnectionStringParam(Id); });
}

void TMyConnection::DoConnect() {
  // HttpOptions and ProxyOptions are created without a link to this component, so an edit to them
  // is not sent to an existing provider. Sending the settings again just before connecting brings
  // it up to date.
  if (TCRConnection* connection = GetIConnection()) sendTunnelProps(*connection);
  TCustomMyConnection::DoConnect();
}

// Enum options are returned as Integer, the form in which SetConnectionStringParam expects them
// back.
rtl::Variant TMyConnection::GetConnectionStringParam(Integer Id) {
  const TMyConnectionOptions& options = Options();
  switch (Id) {
    case prPort: return FPort;
    case prIPVersion: return static_cast<Integer>(options.IPVersion());
    case prHttpUrl: return FHttpOptions->Url();
    case prHttpUsername: return FHttpOptions->Username();
    case prHttpPassword: return FHttpOptions->Password();
    case prHttpTrustServerCertificate: return FHttpOptions->TrustServerCertificate();
    case prProxyHostname: return FProxyOptions->Hostname();
    case prProxyPort: return FProxyOptions->Port();
    case prProxyUsername: return FProxyOptions->Username();
    case prProxyPassword: return FProxyOptions->Password();
    case prProxySocksVersion: return static_cast<Integer>(FProxyOptions->SocksVersion());
    case prProxyResolveDNS: return FProxyOptions->ResolveDNS();
    case prSSLCA: return FSSLOptions->CACert();
    case prSSLCert: return FSSLOptions->Cert();
    case prSSLKey: return FSSLOptions->Key();
    case prSSLCipher: return FSSLOptions->ChipherList();
    case prCompress: return options.Compress();
    case prProtocol: return static_cast<Integer>(options.Protocol());
    case prEmbedded: return options.Embedded();
    case prDirect: return options.Direct();
    case prInteractive: return options.Interactive();
    default: return TCustomMyConnection::GetConnectionStringParam(Id);
  }
}

void TMyConnection::SetConnectionStringParam(Integer Id, const rtl::Variant& Value) {
  TMyConnectionOptions& options = Options();
  switch (Id) {
    // SetPort closes an open session, so option parameters handled after the port no longer meet
    // an open connection, while those handled before it do.
    case prPort: SetPort(Value.AsInteger()); break;
    // The HTTP and proxy values are stored in their option objects alone; DoConnect hands them to
    // the provider.
    case prHttpUrl: FHttpOptions->SetUrl(Value.AsString()); break;
    case prHttpUsername: FHttpOptions->SetUsername(Value.AsString()); break;
    case prHttpPassword: FHttpOptions->SetPassword(Value.AsString()); break;
    case prHttpTrustServerCertificate: FHttpOptions->SetTrustServerCertificate(Value.AsBoolean()); break;
    case prProxyHostname: FProxyOptions->SetHostname(Value.AsString()); break;
    case prProxyPort: FProxyOptions->SetPort(Value.AsInteger()); break;
    case prProxyUsername: FProxyOptions->SetUsername(Value.AsString()); break;
    case prProxyPassword: FProxyOptions->SetPassword(Value.AsString()); break;
    case prProxySocksVersion: FProxyOptions->SetSocksVersion(static_cast<TCRSocksVersion>(Value.AsInteger())); break;
    case prProxyResolveDNS: FProxyOptions->SetResolveDNS(Value.AsBoolean()); break;
    case prSSLCA: FSSLOptions->SetCACert(Value.AsString()); break;
    case prSSLCert: FSSLOptions->SetCert(Value.AsString()); break;
    case prSSLKey: FSSLOptions->SetKey(Value.AsString()); break;
    case prSSLCipher: FSSLOptions->SetChipherList(Value.AsString()); break;
    case prIPVersion: options.SetIPVersion(static_cast<TIPVersion>(Value.AsInteger())); break;
    case prCompress: options.SetCompress(Value.AsBoolean()); break;
    case prProtocol: options.SetProtocol(static_cast<TMyProtocol>(Value.AsInteger())); break;
    case prEmbedded: options.SetEmbedded(Value.AsBoolean()); break;
    // Direct is readable through the connection string but set only on the component.
    case prDirect: break;
    case prInteractive: options.SetInteractive(Value.AsBoolean()); break;
    default: TCustomMyConnection::SetConnectionStringParam(Id, Value);
  }
}

void TMyConnection::AssignTo(rtl::TPersistent* Dest) {
  if (auto* dest = dynamic_cast<TMyConnection*>(Dest)) {
    // Comes first on purpose: SetPort disconnects the destination, so the SSL options below and
    // the options copied by the base call do not fail on an open connection.
    dest->SetPort(FPort);
    dest->SetIOHandler(IOHandler());
    // The contents are copied into the option objects the destination already has, which keeps the
    // pointer from its HttpOptions to its ProxyOptions valid.
    dest->FSSLOptions->Assign(FSSLOptions.get());
    dest->FHttpOptions->Assign(FHttpOptions.get());
    dest->FProxyOptions->Assign(FProxyOptions.get());
  }
  // Outside the block, so a destination that is not a TMyConnection still gets what the base class
  // can copy.
  TCustomMyConnection::AssignTo(Dest);
}

void TMyConnection::DefinePublished(rtl::TPublishedTable& Table) {
  // Must equal the port set in the constructor.
  VELMORA_PROPERTY(Table, TMyConnection, Port).Default(3306);
  Table.Add(u"Options", &TMyConnection::OptionsObject, &TMyConnection::SetOptions);
  VELMORA_PROPERTY(Table, TMyConnection, SSLOptions);
  VELMORA_PROPERTY(Table, TMyConnection, HttpOptions);
  VELMORA_PROPERTY(Table, TMyConnection, ProxyOptions);
  // Not stored here, since Options publishes Embedded as well and the value would otherwise be
  // saved twice.
  VELMORA_PROPERTY(Table, TMyConnection, Embedded).Default(false).Stored(false);
  Table.Add(u"DataTypeMap", &TMyConnection::DataTypeMapObject, &TMyConnection::SetDataTypeMapObject);
  Table.Add(u"PoolingOptions", &TMyConnection::PoolingOptionsObject, &TMyConnection::SetPoolingOptionsObject);
  VELMORA_EVENT(Table, TMyConnection, OnError);
  VELMORA_EVENT(Table, TMyConnection, OnConnectionLost);
  VELMORA_PROPERTY(Table, TMyConnection, ConnectDialog);
  // The same settings as the single properties, through the connection-string builder.
  VELMORA_PROPERTY(Table, TMyConnection, ConnectString).Stored(false);
  VELMORA_PROPERTY(Table, TMyConnection, IOHandler);
  VELMORA_EVENT(Table, TMyConnection, OnDialogAuthPlugin);
}

// ---- TMyTransaction ----

TDASQLMonitorClass TMyTransaction::SQLMonitorClass() const { return &TCustomMySQLMonitor::StaticClass(); }

// Transactions of type ttMTS take the provider class chosen by the base; other types use the MySQL
// one, the same class that TCustomMyConnection names.
TCRTransactionClass TMyTransaction::GetITransactionClass() const {
  if (TransactionType() == ttMTS) return TDATransaction::GetITransactionClass();
  return &ProviderClassOf<TCRTransaction, TMySQLTransaction>;
}

}  // namespace velmora::dac
