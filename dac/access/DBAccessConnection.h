#pragma once
// The connection component: login, the connect and disconnect sequences with their
// events, counted connects for disconnected mode, the provider connection it owns, the
// transaction components attached to it, and the error handler with local fail-over.

#include <memory>
#include <vector>

#include "dac/access/CRAccessConnection.h"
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
class TCustomDADataSet;

// Key words of the login lines handed to OnLogin.
inline constexpr const char16_t* SServer = u"SERVER";
inline constexpr const char16_t* SUsername = u"USERNAME";
inline constexpr const char16_t* SPassword = u"PASSWORD";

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
  // Shares the server connection of Source (null: stop sharing). Raises "Operation is
  // not allowed when Pooling is True" when either side pools.
  void AssignConnect(TCustomDAConnection* Source);

  void Loaded() override;
  void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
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
  bool isReading() const { return ComponentState().Contains(rtl::csReading); }
  bool isDesigning() const { return ComponentState().Contains(rtl::csDesigning); }
  bool isDestroying() const { return ComponentState().Contains(rtl::csDestroying); }
  void connectWithLogin();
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
  std::vector<TFailOverOperation> FOperationsStack;
  Integer FOperationsStackLen = 0;
  TCRIOHandler* FIOHandler = nullptr;
  std::unique_ptr<TConnectionStringBuilder> FConnectionStringBuilder;
  bool released_ = false;
  std::vector<TCustomDASQL*> FSQLs;
  std::unique_ptr<TCustomDASQL> FCommand;
};

}  // namespace velmora::dac
