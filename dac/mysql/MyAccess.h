#pragma once
// The MySQL components: the connection component with its option objects, the transaction
// component, the command component and the query dataset. Every setting is kept in the
// component and passed to the provider object (MySqlClasses.h, MySqlCommand.h,
// MySqlRecordSet.h) as a property id, at once when that object exists and again when a new
// one is set up.
//
// Texts raised: "Cannot perform this operation on an open connection" (EDatabaseError with
// the connection, for options that need a new session), "No SQL statement provided"
// (EDatabaseError with the dataset); MySQL errors are EMyError.

#include <memory>
#include <vector>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/access/DBAccessUpdateSQL.h"
#include "dac/core/CRTimer.h"
#include "dac/mysql/MySqlClasses.h"
#include "dac/net/CRVio.h"
#include "platform/rtl/Reflection.h"

namespace velmora::dac {

inline constexpr const char16_t* SConnectionOpen = u"Cannot perform this operation on an open connection";
inline constexpr const char16_t* SNoSQLStatement = u"No SQL statement provided";
inline constexpr const char16_t* SLockTableFetchAll = u"LockTable is not compatible with FetchAll = False";
inline constexpr const char16_t* SFieldNameNotDefined = u"Field name must be defined";
inline constexpr const char16_t* SFieldNotFound = u"Field %s not found";
inline constexpr const char16_t* SMoreThanOneField = u"More than one field found";
// The client version a connection reports while it speaks the protocol itself.
inline constexpr const char16_t* SDirectClientVersion = u"8.0.0 Direct";

// The published levels, in the order of their ordinals; the provider's levels share them,
// with ilSerializable standing where the provider has ilIsolated.
enum class TMyIsolationLevel { ilReadCommitted, ilReadUnCommitted, ilRepeatableRead, ilSerializable };
VELMORA_ENUM_TYPE(TMyIsolationLevel, ilReadCommitted, ilReadUnCommitted, ilRepeatableRead, ilSerializable)

enum TDANumericType { ntFloat, ntBCD, ntFmtBCD };
VELMORA_ENUM_TYPE(TDANumericType, ntFloat, ntBCD, ntFmtBCD)

class TCustomMyConnection;
class TMyConnection;

enum TLockType { ltRead, ltReadLocal, ltWrite, ltWriteLowPriority };
// FOR UPDATE or LOCK IN SHARE MODE in the record-lock statement.
enum TLockRecordType { lrImmediately, lrDelayed };

inline constexpr const char16_t* SNoActiveRecordToLock = u"There is no active record to lock";

// Options every MySQL connection component has. Setters follow the option rule: an equal
// value does nothing; a different one while the owner is connected closes it when the owner
// is being designed or updated and otherwise raises SConnectionOpen, keeping the old value;
// then the value is stored and sent to the provider connection when there is one.
class TCustomMyConnectionOptions : public TDAConnectionOptions {
  VELMORA_CLASS(TCustomMyConnectionOptions, TDAConnectionOptions)

 public:
  explicit TCustomMyConnectionOptions(TCustomMyConnection* Owner);

  bool UseUnicode() const { return FUseUnicode; }
  void SetUseUnicode(bool Value);
  const String& Charset() const { return FCharset; }
  void SetCharset(const String& Value);
  bool OptimizedBigInt() const { return FOptimizedBigInt; }
  void SetOptimizedBigInt(bool Value);
  bool NullForZeroVantryDate() const { return FNullForZeroVantryDate; }
  void SetNullForZeroVantryDate(bool Value);
  // Stored in EnableBCD and EnableFMTBCD.
  TDANumericType NumericType() const;
  void SetNumericType(TDANumericType Value);

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  // The base copy, then UseUnicode, Charset, OptimizedBigInt and NullForZeroVantryDate
  // through the destination's setters.
  void AssignTo(rtl::TPersistent* Dest) override;
  // The option rule before a change; False when the value is unchanged.
  template <class V>
  bool change(V& Field, const V& Value, TPropId Prop);

 private:
  bool FUseUnicode = false;
  String FCharset;
  bool FOptimizedBigInt = false;
  bool FNullForZeroVantryDate = false;
};

class TMyConnectionOptions : public TCustomMyConnectionOptions {
  VELMORA_CLASS(TMyConnectionOptions, TCustomMyConnectionOptions)

 public:
  explicit TMyConnectionOptions(TMyConnection* Owner);

  bool Compress() const { return FCompress; }
  void SetCompress(bool Value);
  TMyProtocol Protocol() const { return FProtocol; }
  void SetProtocol(TMyProtocol Value);
  bool Embedded() const { return FEmbedded; }
  void SetEmbedded(bool Value);
  bool Direct() const { return FDirect; }
  void SetDirect(bool Value);
  TIPVersion IPVersion() const { return FIPVersion; }
  void SetIPVersion(TIPVersion Value);
  // May change while connected; the provider applies it to the open session.
  bool CheckBackslashes() const { return FCheckBackslashes; }
  void SetCheckBackslashes(bool Value);
  bool Interactive() const { return FInteractive; }
  void SetInteractive(bool Value);
  // Lets LOAD DATA LOCAL INFILE send the file its statement names; no other file is sent.
  bool LocalInfile() const { return FLocalInfile; }
  void SetLocalInfile(bool Value);

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  // Adds Compress, Protocol, CheckBackslashes and Interactive (not Direct, Embedded, IPVersion).
  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  bool FCompress = false;
  TMyProtocol FProtocol = mpDefault;
  bool FEmbedded = false;
  bool FDirect = true;
  TIPVersion FIPVersion = ivIPv4;
  bool FCheckBackslashes = false;
  bool FInteractive = false;
  bool FLocalInfile = false;
};

// The session's TLS files and ciphers; setters follow the option rule.
class TMyConnectionSSLOptions : public rtl::TPersistent {
  VELMORA_CLASS(TMyConnectionSSLOptions, rtl::TPersistent)

 public:
  explicit TMyConnectionSSLOptions(TMyConnection* Owner) : FOwner(Owner) {}

  const String& ChipherList() const { return FChipherList; }
  void SetChipherList(const String& Value) { change(FChipherList, Value, prSSLCipher); }
  const String& CACert() const { return FCACert; }
  void SetCACert(const String& Value) { change(FCACert, Value, prSSLCA); }
  const String& Key() const { return FKey; }
  void SetKey(const String& Value) { change(FKey, Value, prSSLKey); }
  const String& Cert() const { return FCert; }
  void SetCert(const String& Value) { change(FCert, Value, prSSLCert); }

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  // Into other SSL options through their setters; any other destination raises.
  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  void change(String& Field, const String& Value, TPropId Prop);

  TMyConnection* FOwner;
  String FChipherList;
  String FCACert;
  String FKey;
  String FCert;
};

class TCustomMyConnection : public TCustomDAConnection {
  VELMORA_CLASS(TCustomMyConnection, TCustomDAConnection)

 public:
  explicit TCustomMyConnection(rtl::TComponent* Owner);

  const String& Database() const { return FDatabase; }
  // Never disconnects; an open session changes its database.
  void SetDatabase(const String& Value);
  Integer ConnectionTimeout() const { return FConnectionTimeout; }
  void SetConnectionTimeout(Integer Value);
  TCustomMyConnectionOptions& Options() const { return static_cast<TCustomMyConnectionOptions&>(TCustomDAConnection::Options()); }
  TMyIsolationLevel IsolationLevel() const;
  // Kept in the used transaction. Until it is assigned a new session keeps the server's level.
  void SetIsolationLevel(TMyIsolationLevel Value);

  // Runs Text on the session; without Params every result it gives is read and the first
  // error raised; with Params through the internal command. The result is always Null.
  using TCustomDAConnection::ExecSQL;
  rtl::Variant ExecSQL(const String& Text, const std::vector<rtl::Variant>& Params) override;
  // Empty for a server older than 4.1.
  void GetCharsetNames(rtl::TStrings& List);
  // The routines and triggers of Database; the connection need not be open, and Database
  // need not exist for it to connect.
  void GetStoredProcNames(rtl::TStrings& List, bool AllProcs = false) override;
  // The names of the table's indexes, from the metadata kind "indexes".
  void GetIndexNames(rtl::TStrings& List, const String& TableName);
  void GetTriggerNames(rtl::TStrings& List, bool AllTriggers = false);
  String GetServerVersion();
  bool GetIsMariaDB();
  uint32_t GetThreadId();
  // The server's information text of the last statement.
  String GetExecuteInfo();
  void Savepoint(const String& Name);
  void ReleaseSavepoint(const String& Name);
  void RollbackToSavepoint(const String& Name);

  TCRConnectionClass GetIConnectionClass() const override;
  TCRCommandClass GetICommandClass() const override;
  TCRRecordSetClass GetIRecordSetClass() const override;
  TCRTransactionClass GetITransactionClass() const override;
  TDASQLMonitorClass SQLMonitorClass() const override;
  TDATransaction* CreateTransaction() override;
  TCustomDASQL* CreateSQL() override;
  // A TMyQuery with that owner on this connection.
  TCustomDADataSet* CreateDataSet(rtl::TComponent* Owner) override;
  rtl::Variant GetConnectionStringParam(Integer Id) override;
  void SetConnectionStringParam(Integer Id, const rtl::Variant& Value) override;
  TCRConnectionPoolManagerClass GetConnectionPoolingManagerClass() const override;
  TCRConnectionParametersClass GetConnectionParametersClass() const override;
  TCRMetaDataClass GetIMetaDataClass() const override;
  // A TMyMetaData without owner on this connection; the caller frees it.
  TDAMetaData* CreateMetaData() override;

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  // The base values, then Database, ConnectionTimeout, UseUnicode, Charset and IsolationLevel,
  // and the defaults of the settings only TMyConnection has.
  void FillConnectionParameters(TCRConnectionParameters& ConnectionParameters) override;
  // For a subclass that makes its own option objects: it calls Init itself.
  struct DeferInit {};
  TCustomMyConnection(rtl::TComponent* Owner, DeferInit);
  // The construction steps after Init.
  void InitDefaults();

  TMySQLConnection* myConnection() const { return static_cast<TMySQLConnection*>(GetIConnection()); }
  void AssignTo(rtl::TPersistent* Dest) override;
  void AssignConnectParams(TCustomDAConnection* Source) override;
  void FillConnectionProps(TCRConnection& Connection) override;
  void SetConnectionProps(TCRConnection& Connection) override;
  std::unique_ptr<TDAConnectionOptions> CreateOptions() override;

 private:
  // A counted connect around Step, released also when it fails.
  template <class F>
  auto connected(F Step);
  // The frame of the name lists: a query on this connection, Database left out of the connect.
  template <class F>
  void withNameQuery(F Step);
  void execDirect(const String& Text);

  String FDatabase;
  Integer FConnectionTimeout = 15;
  bool isolationLevelAssigned_ = false;
};

// The component's form of the provider's dialog plug-in callback: a question of the server
// and the answer to send.
VELMORA_EVENT_TYPE(TMyConnectionDialogAuthEvent, void(TMyConnection* Sender, const String& Question, String& Answer))

class TMyConnection : public TCustomMyConnection {
  VELMORA_CLASS(TMyConnection, TCustomMyConnection)

 public:
  explicit TMyConnection(rtl::TComponent* Owner);

  TMyConnectionOptions& Options() const { return static_cast<TMyConnectionOptions&>(TCustomMyConnection::Options()); }
  // Copies into the owned options.
  void SetOptions(TMyConnectionOptions* Value) { Options().Assign(Value); }
  TMyConnectionOptions* OptionsObject() const { return &Options(); }
  Integer Port() const { return FPort; }
  // Disconnects first.
  void SetPort(Integer Value);
  TMyConnectionSSLOptions* SSLOptions() const { return FSSLOptions.get(); }
  void SetSSLOptions(TMyConnectionSSLOptions* Value) { FSSLOptions->Assign(Value); }
  THttpOptions* HttpOptions() const { return FHttpOptions.get(); }
  void SetHttpOptions(THttpOptions* Value) { FHttpOptions->Assign(Value); }
  TProxyOptions* ProxyOptions() const { return FProxyOptions.get(); }
  void SetProxyOptions(TProxyOptions* Value) { FProxyOptions->Assign(Value); }
  bool Embedded() const { return Options().Embedded(); }
  void SetEmbedded(bool Value) { Options().SetEmbedded(Value); }
  TDAMapRules* DataTypeMapObject() const { return &DataTypeMap(); }
  void SetDataTypeMapObject(TDAMapRules* Value) { SetDataTypeMap(Value); }
  TPoolingOptions* PoolingOptionsObject() const { return &PoolingOptions(); }
  void SetPoolingOptionsObject(TPoolingOptions* Value) { SetPoolingOptions(Value); }
  // "8.0.0 Direct" while the protocol is spoken directly.
  String GetClientVersion();

  rtl::Variant GetConnectionStringParam(Integer Id) override;
  void SetConnectionStringParam(Integer Id, const rtl::Variant& Value) override;

  static void DefinePublished(rtl::TPublishedTable& Table);

  // Answers the prompts of the dialog authentication plug-in.
  TMyConnectionDialogAuthEvent OnDialogAuthPlugin;

 protected:
  void DoConnect() override;
  void AssignTo(rtl::TPersistent* Dest) override;
  void FillConnectionProps(TCRConnection& Connection) override;
  // Adds port, compression, protocol, embedded, Direct, IP version, interactive, SSL, HTTP
  // and proxy settings to the pool key.
  void FillConnectionParameters(TCRConnectionParameters& ConnectionParameters) override;
  std::unique_ptr<TConnectionStringBuilder> CreateConnectStringBuilder() override;
  std::unique_ptr<TDAConnectionOptions> CreateOptions() override;

 private:
  // HTTP tunnel and proxy settings, ids 51 to 60, to a provider connection or a pool key.
  template <class Target>
  void sendTunnelProps(Target& Connection) const;

  Integer FPort = 3306;
  std::unique_ptr<TMyConnectionSSLOptions> FSSLOptions;
  std::unique_ptr<TProxyOptions> FProxyOptions;
  std::unique_ptr<THttpOptions> FHttpOptions;
};

class TMyTransaction : public TDATransaction {
  VELMORA_CLASS(TMyTransaction, TDATransaction)

 public:
  using TDATransaction::TDATransaction;
  TCRTransactionClass GetITransactionClass() const override;
  TDASQLMonitorClass SQLMonitorClass() const override;
};

class TCustomMyDataSet;

// A statement without rows. CommandTimeout (seconds, 0: a year) reaches the provider
// command as id 89.
class TMyCommand : public TCustomDASQL {
  VELMORA_CLASS(TMyCommand, TCustomDASQL)

 public:
  explicit TMyCommand(rtl::TComponent* Owner);

  Integer CommandTimeout() const { return FCommandTimeout; }
  void SetCommandTimeout(Integer Value);
  // The command of a dataset works on the dataset's connection.
  TCustomDAConnection* UsedConnection() const override;
  const TDAFieldTypeMap& GetFieldTypeMapClass() const override;
  void SetDataSet(TCustomMyDataSet* Value) { dataSet_ = Value; }
  // The owned objects a form stores, as pointers; setting copies into them.
  rtl::TStrings* SQLObject() const { return &SQL(); }
  void SetSQLObject(rtl::TStrings* Value) { SetSQL(*Value); }
  TDAParams* ParamsObject() const { return &Params(); }
  void SetParamsObject(TDAParams* Value) { Params().Assign(Value); }
  TMacros* MacrosObject() const { return &Macros(); }
  void SetMacrosObject(TMacros* Value) { Macros().Assign(Value); }

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  // Without a connection the command still gets a provider command, so that parameters are
  // scanned from the text.
  void CreateICommand() override;
  void SetICommand(std::unique_ptr<TCRCommand> Value) override;
  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  Integer FCommandTimeout = 0;
  TCustomMyDataSet* dataSet_ = nullptr;
};

// Options of the MySQL dataset: the shared dataset options and the MySQL ones. Those that
// change the record set's field types or values can change only while the dataset is closed.
class TMyDataSetOptions : public TDADataSetOptions {
  VELMORA_CLASS(TMyDataSetOptions, TDADataSetOptions)

 public:
  explicit TMyDataSetOptions(TCustomMyDataSet* Owner);

  bool FieldsAsString() const { return FFieldsAsString; }
  void SetFieldsAsString(bool Value);
  bool NullForZeroDate() const { return FNullForZeroDate; }
  void SetNullForZeroDate(bool Value);
  bool CheckRowVersion() const { return FCheckRowVersion; }
  void SetCheckRowVersion(bool Value);
  bool EnableBoolean() const { return FEnableBoolean; }
  void SetEnableBoolean(bool Value);
  bool BinaryAsString() const { return FBinaryAsString; }
  void SetBinaryAsString(bool Value);
  bool CreateConnection() const { return FCreateConnection; }
  void SetCreateConnection(bool Value);
  bool SaveBlobsAsHex() const { return FSaveBlobsAsHex; }
  void SetSaveBlobsAsHex(bool Value);
  // Starts or stops the dataset's refresh timer (never while it is designed).
  bool AutoRefresh() const { return FAutoRefresh; }
  void SetAutoRefresh(bool Value);
  // Seconds; a running timer takes the new interval at once.
  Integer AutoRefreshInterval() const { return FAutoRefreshInterval; }
  void SetAutoRefreshInterval(Integer Value);

  // The shared options and the MySQL ones, as forms store them.
  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  // The shared copy, then the MySQL options through the destination's setters.
  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  TCustomMyDataSet* owner() const;
  // The closed-dataset guard, then store and send to the record set.
  void change(bool& Field, bool Value, TPropId Prop, bool FieldTypes);

  bool FFieldsAsString = false;
  bool FNullForZeroDate = true;
  bool FCheckRowVersion = false;
  bool FEnableBoolean = true;
  bool FBinaryAsString = true;
  bool FCreateConnection = true;
  bool FSaveBlobsAsHex = true;
  bool FAutoRefresh = false;
  Integer FAutoRefreshInterval = 60;
};

class TCustomMyDataSet : public TCustomDADataSet {
  VELMORA_CLASS(TCustomMyDataSet, TCustomDADataSet)

 public:
  explicit TCustomMyDataSet(rtl::TComponent* Owner);

  TCustomMyConnection* Connection() const { return dynamic_cast<TCustomMyConnection*>(TCustomDADataSet::Connection()); }
  void SetConnection(TCustomMyConnection* Value) { TCustomDADataSet::SetConnection(Value); }
  TMyDataSetOptions& Options() const { return static_cast<TMyDataSetOptions&>(TCustomDADataSet::Options()); }
  // Copies into the owned options.
  void SetOptions(TMyDataSetOptions* Value) { Options().Assign(Value); }
  TMyDataSetOptions* OptionsObject() const { return &Options(); }
  Integer CommandTimeout() const { return FCommandTimeout; }
  void SetCommandTimeout(Integer Value);
  TDAEncryption* EncryptionObject() const { return Encryption(); }
  void SetEncryptionObject(TDAEncryption* Value) { Encryption()->Assign(Value); }
  rtl::TStrings* SQLObject() const { return &SQL(); }
  void SetSQLObject(rtl::TStrings* Value) { SetSQL(*Value); }
  // The owned objects a form stores, as pointers; setting copies into them.
  rtl::TStrings* SQLInsertObject() const { return &SQLInsert(); }
  void SetSQLInsertObject(rtl::TStrings* Value) { SetSQLInsert(*Value); }
  rtl::TStrings* SQLDeleteObject() const { return &SQLDelete(); }
  void SetSQLDeleteObject(rtl::TStrings* Value) { SetSQLDelete(*Value); }
  rtl::TStrings* SQLUpdateObject() const { return &SQLUpdate(); }
  void SetSQLUpdateObject(rtl::TStrings* Value) { SetSQLUpdate(*Value); }
  rtl::TStrings* SQLRefreshObject() const { return &SQLRefresh(); }
  void SetSQLRefreshObject(rtl::TStrings* Value) { SetSQLRefresh(*Value); }
  rtl::TStrings* SQLLockObject() const { return &SQLLock(); }
  void SetSQLLockObject(rtl::TStrings* Value) { SetSQLLock(*Value); }
  rtl::TStrings* SQLRecCountObject() const { return &SQLRecCount(); }
  void SetSQLRecCountObject(rtl::TStrings* Value) { SetSQLRecCount(*Value); }
  TDAMapRules* DataTypeMapObject() const { return &DataTypeMap(); }
  void SetDataTypeMapObject(TDAMapRules* Value) { SetDataTypeMap(Value); }
  TSmartFetchOptions* SmartFetchObject() const { return &SmartFetch(); }
  void SetSmartFetchObject(TSmartFetchOptions* Value) { SetSmartFetch(Value); }
  TMacros* MacrosObject() const { return &Macros(); }
  void SetMacrosObject(TMacros* Value) { Macros().Assign(Value); }
  TDAParams* ParamsObject() const { return &Params(); }
  void SetParamsObject(TDAParams* Value) { Params().Assign(Value); }

  void SetData(std::unique_ptr<TData> Value) override;
  // Closes the dataset and opens the next result set of its statement; False when there is
  // none. A closed dataset is opened.
  bool OpenNext();

  // Locks the current record with SELECT ... FOR UPDATE (lrImmediately) or LOCK IN SHARE
  // MODE (lrDelayed) inside the updater's lock transaction; UnLock or the transaction's end
  // releases it. Raises SNoActiveRecordToLock on an empty dataset.
  void Lock(TLockRecordType LockType);
  void Lock() { Lock(lrImmediately); }

  // LOCK TABLES on the updating table, through the connection; nothing without one.
  // Raises SLockTableFetchAll with FetchAll off and "Connection is not defined".
  void LockTable(TLockType LockType);
  void UnLockTable();
  // The values of an enum or set column (empty for any other type), from the server's
  // description of the column. TableName defaults to the field's own table.
  void GetFieldEnum(rtl::TStrings& List, const String& FieldName, const String& TableName = String());
  // Reads only the rows whose TIMESTAMP column is at or after the newest one read so far and
  // merges them in; with CheckDeleted the rows gone from the server are dropped first.
  void RefreshQuick(bool CheckDeleted) { InternalRefreshQuick(CheckDeleted); }
  // MySQL quotes names with a back quote.
  String PSGetQuoteChar() override { return u"`"; }

 protected:
  std::unique_ptr<TCustomDASQL> CreateCommand() override;
  std::unique_ptr<TDADataSetOptions> CreateOptions() override;
  std::unique_ptr<TDataSetService> CreateDataSetService() override;
  std::unique_ptr<TDAEncryption> CreateEncryption() override;
  // Refuses an empty text before anything connects.
  void ActivateCursor(bool InfoQuery) override;
  void InternalExecute(Integer Iters, Integer Offset) override;
  // SNoSQLStatement when SQL has no lines.
  void CheckSQL();
  // A prepared statement with rows describes its columns again at each open.
  bool InitFieldDefsFromData() override;
  // The provider connection's reconnected flag is cleared before each open.
  void InternalOpen() override;
  void DoAfterExecute(bool Result) override;
  // In disconnected mode, a statement that has just run with a result to read counts as a
  // query while its execution is reported, so that its session is not given back before
  // the dataset opens on the rows.
  bool GetIsQuery() const override;

 private:
  friend class TMyDataSetOptions;
  // The auto-refresh timer follows the option; the tick refreshes a browsing dataset.
  void setAutoRefreshTimer(bool On);
  void autoRefreshTick(rtl::TObject* Sender);
  // A quoted identifier: always quoted, inner quotes doubled, dotted parts apart.
  String quotedName(const String& Name) const;

  Integer FCommandTimeout = 0;
  std::unique_ptr<TCRIntervalProcessor> autoRefreshTimer_;
  // Set while the provider command's execution is reported.
  bool afterExecute_ = false;
};

// The application's own update statements of a MySQL dataset; update objects are MySQL
// datasets or commands.
class TMyUpdateSQL : public TCustomDAUpdateSQL {
  VELMORA_CLASS(TMyUpdateSQL, TCustomDAUpdateSQL)

 public:
  using TCustomDAUpdateSQL::TCustomDAUpdateSQL;

  const rtl::TClassInfo& DataSetClass() const override;
  const rtl::TClassInfo& SQLClass() const override;

  rtl::TStrings* InsertSQLObject() const { return &InsertSQL(); }
  void SetInsertSQLObject(rtl::TStrings* Value) { SetInsertSQL(*Value); }
  rtl::TStrings* DeleteSQLObject() const { return &DeleteSQL(); }
  void SetDeleteSQLObject(rtl::TStrings* Value) { SetDeleteSQL(*Value); }
  rtl::TStrings* ModifySQLObject() const { return &ModifySQL(); }
  void SetModifySQLObject(rtl::TStrings* Value) { SetModifySQL(*Value); }
  rtl::TStrings* RefreshSQLObject() const { return &RefreshSQL(); }
  void SetRefreshSQLObject(rtl::TStrings* Value) { SetRefreshSQL(*Value); }
  rtl::TStrings* LockSQLObject() const { return &LockSQL(); }
  void SetLockSQLObject(rtl::TStrings* Value) { SetLockSQL(*Value); }

  static void DefinePublished(rtl::TPublishedTable& Table);
};

// The field-encryption settings of a MySQL dataset, as forms store them.
class TMyEncryption : public TDAEncryption {
  VELMORA_CLASS(TMyEncryption, TDAEncryption)

 public:
  using TDAEncryption::TDAEncryption;

  static void DefinePublished(rtl::TPublishedTable& Table);
};

// Internal accessors of the components for their companions.
class TMyAccessUtils {
 public:
  // The framework's designing switch of a MySQL component (and, with SetChildren, of what it
  // owns), as a designer sets it.
  static void SetDesigning(rtl::TComponent* Obj, bool Value, bool SetChildren);
  static TCRRecordSet* FIRecordSet(const TCustomMyDataSet* DataSet);
  // The provider command of a dataset (its record set's) or of a command component; null for
  // any other object.
  static TCRCommand* FICommand(const rtl::TObject* Component);
};

class TMyQuery : public TCustomMyDataSet {
  VELMORA_CLASS(TMyQuery, TCustomMyDataSet)

 public:
  using TCustomMyDataSet::TCustomMyDataSet;

  static void DefinePublished(rtl::TPublishedTable& Table);
};

}  // namespace velmora::dac
