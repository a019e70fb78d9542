#pragma once
// The connection component: login, the connect and disconnect sequences with their
// events, counted connects for disconnected mode, the provider connection it owns, the
// transaction components attached to it, and the error handler with local fail-over.

#include <memory>
#include <vector>

#include "dac/access/CRAccessConnection.h"
#include "dac/access/CRAccessMetaData.h"
#include "dac/access/CRConnectionPool.h"
#include "dac/access/DASQLMonitor.h"
#include "dac/access/DBAccessErrors.h"
#include "platform/db/DB.h"
#include "platform/rtl/Threads.h"

namespace velmora::dac {

class TCRIOHandler;
class TDATransaction;
class TDAConnectionOptions;
class TPoolingOptions;
class TDAMapRules;
class TConnectionStringBuilder;
class TDAFieldTypeMap;
class TCustomDASQL;
class TDAParam;
class TDAMetaData;
class TCustomDADataSet;
class TCustomConnectDialog;
class TCREncryptor;

// Key words of the login lines handed to OnLogin.
inline constexpr const char16_t* SServer = u"SERVER";
inline constexpr const char16_t* SUsername = u"USERNAME";
inline constexpr const char16_t* SPassword = u"PASSWORD";

inline constexpr const char16_t* SInvalidParamsArray =
    u"Invalid Params array. Valid format: <Name1>,<Value1>[,<Name2>,<Value2>[...]]";
inline constexpr const char16_t* SNotOwnedDataSet = u"Cannot update, %s is not owned by %s";
inline constexpr const char16_t* SCannotConnect = u"Cannot connect to database";
inline constexpr const char16_t* SNoLoginDialog = u"Login prompt requested but no login dialog is available";

// A class reference of a connect dialog class (TCustomConnectDialog or a descendant).
using TConnectDialogClass = const rtl::TClassInfo*;

class TCustomDAConnection : public db::TCustomConnection {
  VELMORA_CLASS(TCustomDAConnection, db::TCustomConnection)

 public:
  explicit TCustomDAConnection(rtl::TComponent* Owner);
  // Free (BeforeDestruction) disconnects and detaches every transaction component while
  // the provider's part still answers; a plain delete does the same with this class's
  // behaviour only. A failure is reported on stderr, never raised.
  ~TCustomDAConnection() override;
  void BeforeDestruction() override;

  // Connected := True / False.
  void Connect();
  void Connect(const String& ConnectString);
  void Disconnect();
  // While a form is read only records the value; otherwise runs the connect (login,
  // events, client notification) or the disconnect sequence when the state changes.
  void SetConnected(bool Value) override;
  // The connect step proper; Retry skips BeforeConnect for a caller repeating a failed connect.
  void PerformConnect(bool Retry = false);
  // Counted connect and release around each operation of a client: in disconnected mode
  // the connection closes when the last operation releases it outside a transaction.
  // An EFailOver of the connect is swallowed (the fail-over machinery has acted).
  virtual void InternalConnect();
  virtual void InternalDisconnect();
  void Ping();
  // The provider connection is marked invalid, so that it is freed instead of going back
  // to its pool.
  void RemoveFromPool();
  // A message of the application's own to the monitor class.
  void MonitorMessage(const String& Msg);
  // Connected is stored only for a connection that stays connected.
  bool IsConnectedStored() const;
  // The stored form of a password and back, through EncryptBytes and DecryptBytes.
  String EncryptPassword(const String& Password);
  String DecryptPassword(const String& Text);
  // The password's bytes scrambled and unscrambled: each byte complemented here; a
  // descendant may scramble otherwise.
  virtual rtl::TBytes EncryptBytes(const rtl::TBytes& Bytes);
  virtual rtl::TBytes DecryptBytes(const rtl::TBytes& Bytes);
  // Shares the server connection of Source (null: stop sharing). Raises "Operation is
  // not allowed when Pooling is True" when either side pools.
  void AssignConnect(TCustomDAConnection* Source);

  void Loaded() override;
  void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
  static void DefinePublished(rtl::TPublishedTable& Table);
  void RegisterClient(rtl::TObject* Client, const db::TConnectChangeEvent& Event = {}) override;
  void UnRegisterClient(rtl::TObject* Client) override;

  const String& Username() const { return FUsername; }
  const String& Password() const { return FPassword; }
  String Server() const { return GetServer(); }
  // A different text disconnects first.
  void SetUsername(const String& Value);
  void SetPassword(const String& Value);
  virtual void SetServer(const String& Value);
  bool AutoCommit() const { return FAutoCommit; }
  void SetAutoCommit(bool Value);
  bool ConvertEOL() const { return FConvertEOL; }
  void SetConvertEOL(bool Value);
  bool Debug() const { return FDebug; }
  void SetDebug(bool Value) { FDebug = Value; }
  bool Pooling() const { return FPooling; }
  // A change disconnects and frees the provider connection.
  void SetPooling(bool Value);
  TCRIOHandler* IOHandler() const { return FIOHandler; }
  void SetIOHandler(TCRIOHandler* Value);
  TDAConnectionOptions& Options() const { return *FOptions; }
  void SetOptions(TDAConnectionOptions* Value);
  TPoolingOptions& PoolingOptions() const { return *FPoolingOptions; }
  void SetPoolingOptions(TPoolingOptions* Value);
  TDAMapRules& DataTypeMap() const { return *FDataTypeMap; }
  void SetDataTypeMap(TDAMapRules* Value);
  String ConnectString() const;
  void SetConnectString(const String& Value);
  bool InTransaction() const { return GetInTransaction(); }

  // Called by the connection-string builder for the common keys (-1 to -6); a server
  // provider handles its own ids first. Any other id raises "Connection parameter is unknown".
  virtual rtl::Variant GetConnectionStringParam(Integer Id);
  virtual void SetConnectionStringParam(Integer Id, const rtl::Variant& Value);

  // Transactions: the internal default one, one the application chose, and every
  // transaction component attached to this connection.
  TDATransaction* DefaultTransaction() const { return FDefaultTransaction; }
  void SetDefaultTransaction(TDATransaction* Value);
  TDATransaction* UsedTransaction() const;
  // What a client component (command or dataset) shares with its connection: the
  // transaction it works in (its Chosen one where several are supported, else this
  // connection's), the transaction side of taking a request (Client names the component
  // in the "Transaction not assigned" error; the provider transaction to use, null when
  // only one is supported), and giving a request back.
  TDATransaction* ClientTransaction(TDATransaction* Chosen) const;
  TCRTransaction* TakeClientTransaction(TDATransaction* Used, bool NoConnectCheck, rtl::TComponent* Client);
  void ReleaseClientRequest(TDATransaction* Used);
  Integer TransactionCount() const { return static_cast<Integer>(FTransactions.size()); }
  TDATransaction* Transactions(Integer Index) const { return FTransactions.at(static_cast<std::size_t>(Index)); }
  // Keep the list only (adding when absent; removing forgets a DefaultTransaction).
  void AddTransaction(TDATransaction* Transaction);
  void RemoveTransaction(TDATransaction* Transaction);
  // Also attach and detach the transaction's side.
  virtual Integer DoAddTransaction(TDATransaction* Transaction);
  virtual void DoRemoveTransaction(TDATransaction* Transaction);
  // True at the first attached transaction component whose provider transaction is active;
  // CanActivate goes to the internal default transaction only.
  virtual bool DetectInTransaction(bool CanActivate) const;
  virtual bool IsMultipleTransactionsSupported() const { return false; }
  bool MultipleTransactionsEnabled() const { return IsMultipleTransactionsSupported(); }
  // Provider property id 5 := False, and back to AutoCommit.
  void SuppressAutoCommit();
  void RestoreAutoCommit();

  // The provider connection, or null.
  TCRConnection* GetIConnection() const { return FIConnection.get(); }
  // Makes the provider connection when there is none.
  virtual void CreateIConnection();
  // A provider connection with this component's login and options: from the pool with
  // Pooling on, else a new one.
  std::unique_ptr<TCRConnection> AcquireIConnection();
  // Installs a provider connection (null uninstalls) and returns the previous one.
  virtual std::unique_ptr<TCRConnection> SetIConnection(std::unique_ptr<TCRConnection> Value);
  // A pooled provider connection goes back to its pool, any other is freed.
  void FreeIConnection();
  // Shared provider transactions drop theirs; others forget this provider connection.
  void DetachITransactions();

  // Provider classes and the monitor class; the base getters raise "Must be overrided".
  virtual TCRConnectionClass GetIConnectionClass() const;
  virtual TCRCommandClass GetICommandClass() const;
  virtual TCRRecordSetClass GetIRecordSetClass() const;
  virtual TCRMetaDataClass GetIMetaDataClass() const;
  virtual TCRTransactionClass GetITransactionClass() const;
  virtual TDASQLMonitorClass SQLMonitorClass() const;
  // The provider's pool manager class; nil when the provider has no pool.
  virtual TCRConnectionPoolManagerClass GetConnectionPoolingManagerClass() const { return nullptr; }
  virtual TCRConnectionParametersClass GetConnectionParametersClass() const;
  virtual TDATransaction* CreateTransaction();
  // The field type map of the internal SQL component (made when absent).
  virtual const TDAFieldTypeMap& GetFieldTypeMapClass() const;
  // A new SQL component (no owner) on this connection; the caller frees it. A provider
  // returns its own command component.
  virtual TCustomDASQL* CreateSQL();
  // A new metadata component (no owner) on this connection; the caller frees it.
  virtual TDAMetaData* CreateMetaData();
  // The class of the login dialog shown when LoginPrompt is set; nil connects without one.
  virtual TConnectDialogClass ConnectDialogClass() const;
  TCustomConnectDialog* ConnectDialog() const { return FConnectDialog; }
  void SetConnectDialog(TCustomConnectDialog* Value);

  // ---- Statements on the internal SQL component. Values are positional (ExecSQL,
  // ExecProc) or name and value pairs (the Ex forms). Each returns the value of the result
  // parameter: Null (ExecSQL) or Unassigned (the others) without one.
  rtl::Variant ExecSQL(const String& Text);
  virtual rtl::Variant ExecSQL(const String& Text, const std::vector<rtl::Variant>& Params);
  // "Invalid Params array. Valid format: ..." for an odd count (a single Null is no pair)
  // or a name that is no string.
  virtual rtl::Variant ExecSQLEx(const String& Text, const std::vector<rtl::Variant>& Params);
  // Input parameters left without a value stay unbound, so the server applies its default.
  virtual rtl::Variant ExecProc(const String& Name, const std::vector<rtl::Variant>& Params);
  virtual rtl::Variant ExecProcEx(const String& Name, const std::vector<rtl::Variant>& Params);

  // ---- Name lists through a temporary metadata component; names quoted by the dialect
  // where they need it.
  virtual void GetDatabaseNames(rtl::TStrings& List);
  virtual void GetTableNames(rtl::TStrings& List, bool AllTables = false, bool OnlyTables = false);
  virtual void GetStoredProcNames(rtl::TStrings& List, bool AllProcs = false);
  virtual void GetFieldNames(const String& TableName, rtl::TStrings& List);
  // Empty for a table without a primary key.
  virtual void GetKeyFieldNames(const String& TableName, rtl::TStrings& List);

  // ---- Transactions, delegated to UsedTransaction.
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual void DoCommitRetaining();
  virtual void DoRollbackRetaining();
  virtual void DoSavepoint(const String& Name);
  virtual void DoRollbackToSavepoint(const String& Name);
  virtual void DoReleaseSavepoint(const String& Name);
  // Without several transactions, the first attached one that is active; else UsedTransaction.
  virtual TDATransaction* GetUsedTransaction() const;

  // ---- Cached updates of several datasets in one go: every active dataset in cached-update
  // mode applies its updates in its update transaction, each transaction started (when
  // inactive) and, with AutoCommit, committed once; on failure what this call started is
  // rolled back and every cached update stays. Raises "Cannot update, %s is not owned by %s"
  // (EDatabaseError) for a dataset of another connection and "Transaction not assigned"
  // for one without an update transaction, before any transaction starts.
  virtual void ApplyUpdates(const std::vector<TCustomDADataSet*>& DataSets);
  // The same over every registered dataset, in registration order.
  virtual void ApplyUpdates();
  // Rewrites every row of the table so that Fields (a list of field names) are stored
  // through Encryptor. The name is quoted where the dialect needs it. A transaction the
  // application started stays open; one started here is committed.
  virtual void EncryptTable(const String& TableName, TCREncryptor* Encryptor, const String& Fields);
  // A query dataset on this connection, owned by Owner (the caller without one).
  virtual TCustomDADataSet* CreateDataSet(rtl::TComponent* Owner);
  // The internal SQL component, made on first use.
  TCustomDASQL* GetInternalSQL();
  // A parameter of the internal SQL component, for output values of its statements.
  TDAParam* ParamByName(const String& Name);
  // The SQL components registered with this connection.
  const std::vector<TCustomDASQL*>& SQLs() const { return FSQLs; }

  // Fail-over: the operation stack (recorded only with LocalFailover) and the error
  // handler the provider connection calls for every error it raises.
  virtual void PushOperation(TConnLostCause Operation, bool AllowFailOver);
  virtual TConnLostCause PopOperation();
  virtual void PrepareFailOver();
  virtual void RestoreAfterFailOver();
  virtual bool IsFailOverAllowed() const;
  virtual TConnLostCause DetectOperation(rtl::TComponent* Component);
  virtual void DoError(rtl::Exception& E, bool& Fail, bool& Reconnect, bool& Reexecute, Integer ReconnectAttempt,
                       TConnLostCause& ConnLostCause);

  TDAConnectionErrorEvent OnError;
  TConnectionLostEvent OnConnectionLost;
  // Hides the framework's login event: this one receives the "SERVER=", "USERNAME=" and
  // "PASSWORD=" lines and may change them.
  TDAConnectionLoginEvent OnLogin;

 protected:
  // Creates what the provider's factories make (options, pooling options, data type map,
  // connection-string builder, the internal default transaction); the provider's
  // constructor calls it, since virtual calls do not reach the provider from here.
  void Init();

  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override;
  void DefineProperties(rtl::TFiler& Filer) override;
  // Into another connection component: login, LoginPrompt, pooling, options, AutoCommit,
  // ConvertEOL, data type map and the events; any other destination raises.
  void AssignTo(rtl::TPersistent* Dest) override;
  virtual void AssignConnectParams(TCustomDAConnection* Source);

  virtual String GetServer() const { return FServer; }
  // The schema names are shown relative to; empty here.
  virtual String GetCurrentSchema() const { return String(); }
  // The login prompt is wanted: not locked, LoginPrompt set, and not in design mode while
  // being read or streamed connected.
  virtual bool NeedPrompt() const;
  virtual bool GetInTransaction() const { return DetectInTransaction(false); }
  virtual void GetLoginParams(rtl::TStrings& LoginParams) const;
  virtual void SetLoginParams(const rtl::TStrings& LoginParams);
  // The pool key: pool limits, login, this component's error handler and IOHandler.
  virtual void FillConnectionParameters(TCRConnectionParameters& ConnectionParameters);
  virtual void FillConnectionProps(TCRConnection& Connection);
  virtual void SetConnectionProps(TCRConnection& Connection);
  virtual void CloseTransactions();
  virtual std::unique_ptr<TDAConnectionOptions> CreateOptions();
  virtual std::unique_ptr<TPoolingOptions> CreatePoolingOptions();
  virtual std::unique_ptr<TDAMapRules> CreateDataTypeMap();
  virtual std::unique_ptr<TConnectionStringBuilder> CreateConnectStringBuilder();
  // Fires AfterConnect after the provider re-established the connection.
  void DoAfterConnect();
  virtual void CreateInternalSQL();
  // Every registered SQL component and dataset lets go of this connection.
  void ClearRefs();

 private:
  friend class TDBAccessUtils;
  friend class TCustomConnectDialog;

  bool isReading() const { return ComponentState().Contains(rtl::csReading); }
  bool isDesigning() const { return ComponentState().Contains(rtl::csDesigning); }
  bool isDestroying() const { return ComponentState().Contains(rtl::csDestroying); }
  void connectWithLogin();
  // The connect dialog (a temporary one of ConnectDialogClass without ConnectDialog) runs.
  bool runConnectDialog();
  // The internal SQL component with the statement Text, or with the call of procedure Name.
  void setInternalSQL(const String& Text);
  void setInternalProc(const String& Name);
  // Runs the internal SQL component: the result parameter's value, or NoResult. With
  // TypeResult an untyped result parameter becomes a string.
  rtl::Variant executeInternal(bool TypeResult, const rtl::Variant& NoResult);
  void disconnectSequence();
  void releaseForDestruction();

  bool FInProcessDisconnecting = false;
  std::vector<TDATransaction*> FTransactions;
  String FUsername;
  bool FAutoCommit = true;
  bool FInProcessError = false;
  bool FDebug = false;
  bool FConvertEOL = false;
  std::unique_ptr<TDAConnectionOptions> FOptions;
  std::unique_ptr<TPoolingOptions> FPoolingOptions;
  bool FPooling = false;
  rtl::TCriticalSection hRegisterClient;
  std::unique_ptr<TDAMapRules> FDataTypeMap;
  TDATransaction* FDefaultTransaction = nullptr;
  TDATransaction* FInternalDefTransaction = nullptr;
  Integer FConnectCount = 0;
  std::unique_ptr<TCRConnection> FIConnection;
  bool FStreamedConnected = false;
  String FServer;
  String FPassword;
  bool FShouldShowPrompt = true;
  bool FLockLoginPrompt = false;
  TCustomConnectDialog* FConnectDialog = nullptr;
  std::vector<TFailOverOperation> FOperationsStack;
  Integer FOperationsStackLen = 0;
  TCRIOHandler* FIOHandler = nullptr;
  std::unique_ptr<TConnectionStringBuilder> FConnectionStringBuilder;
  bool released_ = false;
  std::vector<TCustomDASQL*> FSQLs;
  std::unique_ptr<TCustomDASQL> FCommand;
};

}  // namespace velmora::dac
