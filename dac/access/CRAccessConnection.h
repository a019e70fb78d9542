#pragma once
// The provider connection, its client-library adapter and the provider transaction.
// A server provider derives all three; components reach them only through property ids
// and the callbacks below.

#include <memory>
#include <vector>

#include "dac/access/CRAccessSQLInfo.h"
#include "dac/access/CRAccessTypes.h"
#include "dac/core/MemData.h"
#include "dac/net/CRVio.h"
#include "dac/types/CRDataTypeMap.h"
#include "platform/rtl/Threads.h"

namespace velmora::dac {

class TCRCommand;
class TCRRecordSet;
class TCRTransaction;
class TCRConnection;
class TCRLoader;
class TCRMetaData;

using TCRCommandClass = std::unique_ptr<TCRCommand> (*)();
using TCRRecordSetClass = std::unique_ptr<TCRRecordSet> (*)();
using TCRTransactionClass = std::unique_ptr<TCRTransaction> (*)();
using TCRMapRulesClass = std::unique_ptr<TCRMapRules> (*)();
using TCRConnectionClass = std::unique_ptr<TCRConnection> (*)();
using TCRLoaderClass = std::unique_ptr<TCRLoader> (*)();
using TCRMetaDataClass = std::unique_ptr<TCRMetaData> (*)();
// Another connection to the same server, from the component's pool when it pools.
using TGetPooledConnection = rtl::Event<std::unique_ptr<TCRConnection>()>;

template <class Base, class T>
std::unique_ptr<Base> ProviderClassOf() {
  return std::make_unique<T>();
}

inline constexpr const char16_t* SMTSNotSupported = u"MS DTC transactions not supported";
inline constexpr const char16_t* SDistributedNotSupported =
    u"Distributed transactions are not supported on this platform";

class TCRTransaction : public rtl::TObject {
 public:
  TCRTransaction();
  ~TCRTransaction() override;

  virtual bool AddConnection(TCRConnection* Connection);
  virtual bool RemoveConnection(TCRConnection* Connection);
  virtual bool SetProp(TPropId Prop, const rtl::Variant& Value);
  virtual bool GetProp(TPropId Prop, rtl::Variant& Value);
  virtual bool GetInTransaction() const { return FActive; }
  virtual bool DetectInTransaction(bool /*CanActivate*/ = false) { return GetInTransaction(); }
  virtual void AssignConnect(TCRTransaction* Source);
  // "Must be overrided" (EAssertionFailed): a server provider implements these.
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual rtl::Int64 GetMultiTransactionID() const { return 0; }
  // "Operation is not supported by the database" in this class.
  virtual void CommitRetaining();
  virtual void RollbackRetaining();
  virtual void Savepoint(const String& Name);
  virtual void ReleaseSavepoint(const String& Name);
  virtual void RollbackToSavepoint(const String& Name);
  virtual void Reset() { FActive = false; }
  virtual bool CanRestoreAfterFailover() const { return false; }

  // "Can't perform operation on inactive transaction" / "... on active transaction".
  void CheckActive() const;
  void CheckInactive() const;
  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }

  Integer ConnectionCount() const { return static_cast<Integer>(FConnections.size()); }
  TCRConnection* Connections(Integer Index) const { return FConnections.at(static_cast<std::size_t>(Index)); }
  TCRIsolationLevel IsolationLevel() const { return FIsolationLevel; }
  bool ReadOnly() const { return FReadOnly; }
  bool NativeTransaction() const { return FNativeTransaction; }

  rtl::TObject* FComponent = nullptr;
  TCRErrorProc FOnError;

 protected:
  rtl::TCriticalSection FLock;
  bool FActive = false;
  std::vector<TCRConnection*> FConnections;
  TCRIsolationLevel FIsolationLevel = ilReadCommitted;
  bool FReadOnly = false;
  bool FNativeTransaction = true;
};

// Distributed transactions need a coordinator this platform does not have: every
// operation that would reach it raises "Distributed transactions are not supported on
// this platform"; nothing is loaded.
class TMTSTransaction : public TCRTransaction {
 public:
  bool AddConnection(TCRConnection* Connection) override;
  bool RemoveConnection(TCRConnection* Connection) override;
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  void Savepoint(const String& Name) override;
  void ReleaseSavepoint(const String& Name) override;
  void RollbackToSavepoint(const String& Name) override;
  virtual void StartMTSTransaction();
  virtual void CompleteMTSTransaction(bool Commit);
  virtual void EnlistLink(TCRConnection* Connection);
  virtual void UnEnlistLink(TCRConnection* Connection);
};

class TCRConnector : public rtl::TObject {
 public:
  explicit TCRConnector(TCRConnection* Owner) : FOwner(Owner) {}

  static std::unique_ptr<rtl::Exception> CloneException(const rtl::Exception& E);
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  virtual void SetDatabase(const String& Value) = 0;
  virtual void Enlist(TMTSTransaction* Transaction);
  virtual void UnEnlist(TMTSTransaction* Transaction);
  virtual String GetClientVersionFull() const { return String(); }
  virtual String GetClientVersion() const = 0;
  virtual Integer GetClientMajorVersion() const = 0;

 protected:
  TCRConnection* FOwner;
};

class TCRConnection : public rtl::TObject {
 public:
  // Server providers call Init() from their constructor, once their class factories answer.
  TCRConnection();
  ~TCRConnection() override;

  virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();
  virtual std::unique_ptr<TCRMapRules> CreateMapRules();
  virtual void Enlist(TMTSTransaction* Transaction);
  virtual void UnEnlist(TMTSTransaction* Transaction);
  virtual TCRCommandClass GetInternalCommandClass() { return GetCommandClass(); }
  virtual bool CanReuseCommand(TCRCommand* /*Command*/) { return true; }
  virtual void InitCommandProp(TCRCommand* /*Command*/) {}
  virtual bool CanReuseRecordSet(TCRRecordSet* /*RecordSet*/) { return true; }
  virtual void InitRecordSetProp(TCRRecordSet* RecordSet);
  virtual TCRCommandClass GetCommandClass() = 0;
  virtual TCRRecordSetClass GetRecordSetClass() = 0;
  virtual TCRTransactionClass GetTransactionClass() = 0;
  virtual TCRLoaderClass GetLoaderClass() = 0;
  virtual TCRMetaDataClass GetMetaDataClass() = 0;
  virtual TCRMapRulesClass GetMapRulesClass();
  virtual TSharedObject* CreateObject(Word DataType, TCRTransaction* Transaction);
  virtual void DoError(rtl::Exception& E, bool& Fail);
  // The base part of a connect, called by the server provider's own Connect.
  virtual void Connect(const String& ConnectString);
  virtual void Disconnect() = 0;
  virtual void Ping() = 0;
  virtual void Assign(TCRConnection* Source);
  virtual void AssignConnect(TCRConnection* Source) = 0;
  virtual TCRTransaction* GetInternalTransaction() { return FInternalTransaction.get(); }
  virtual void SetIsolationLevel(TCRIsolationLevel Value) { FIsolationLevel = Value; }
  virtual void SetUsername(const String& Value) { FUsername = Value; }
  virtual void SetPassword(const String& Value) { FPassword = Value; }
  virtual void SetServer(const String& Value) { FServer = Value; }
  virtual bool CheckIsValid() = 0;
  // The connection must belong to a pool (assertion otherwise). Ownership passes to the
  // pool, which keeps the connection idle or destroys it.
  virtual void ReturnToPool();
  virtual String GetServerVersion() const = 0;
  virtual String GetServerVersionFull() const = 0;
  virtual String GetClientVersion() const = 0;
  virtual TCRConnector* GetConnector() { return nullptr; }
  virtual bool CanChangeDatabase() const { return true; }
  virtual bool SetProp(TPropId Prop, const rtl::Variant& Value);
  virtual bool GetProp(TPropId Prop, rtl::Variant& Value);

  TSQLInfo& SQLInfo();
  TCRMapRules& DataTypeMap() { return *FDataTypeMap; }
  bool GetConnected() const { return FConnected; }
  void SetConnected(bool Value);
  const String& GetUsername() const { return FUsername; }
  const String& GetPassword() const { return FPassword; }
  const String& GetServer() const { return FServer; }
  bool IsValid() const { return FIsValid; }
  void SetIsValid(bool Value) { FIsValid = Value; }
  bool AutoCommit() const { return FAutoCommit; }
  bool ConvertEOL() const { return FConvertEOL; }
  TSortType DefaultSortType() const { return FDefaultSortType; }
  TCRIsolationLevel IsolationLevel() const { return FIsolationLevel; }
  rtl::Cardinal ConnectionTime() const { return FConnectionTime; }
  bool Reconnected() const { return FReconnected; }
  void SetReconnected(bool Value) { FReconnected = Value; }
  rtl::TObject* Pool() const { return FPool; }
  void SetPool(rtl::TObject* Value) { FPool = Value; }
  TSSLOptions& SSLOptions() { return *FSSLOptions; }
  THttpOptions& HttpOptions() { return *FHttpOptions; }
  TProxyOptions& ProxyOptions() { return *FProxyOptions; }
  TCRIOHandler* IOHandler() const { return FIOHandler; }
  void SetIOHandler(TCRIOHandler* Value) { FIOHandler = Value; }

  // Internal statements for the provider's own short work (transaction control and the
  // like); a handed-out object belongs to the caller until released.
  std::unique_ptr<TCRCommand> GetCommand();
  void ReleaseCommand(std::unique_ptr<TCRCommand>& Command);
  void ExecuteSQL(const String& SQL);
  std::unique_ptr<TCRRecordSet> GetRecordSet();
  void ReleaseRecordSet(std::unique_ptr<TCRRecordSet>& RecordSet);
  // The opened record set, or null when the statement gave no row (the set is cached).
  std::unique_ptr<TCRRecordSet> OpenRecordSet(const String& SQL);

  TErrorProc FOnError;
  TInfoMessageProc FOnInfoMessage;
  TReconnectProc FOnReconnectError;
  TReconnectProc FOnReconnectSuccess;
  // Set by the component; the provider takes its extra connections (a separate fetch
  // session) from here.
  TGetPooledConnection FGetPooledConnection;
  rtl::TObject* FComponent = nullptr;
  bool FAdditional = false;
  Integer FPoolVersion = 0;

 protected:
  // Creates what depends on the provider's class factories; called by the provider's
  // constructor, since virtual calls do not reach it from here.
  void Init();

  rtl::Cardinal FConnectionTime = 0;
  std::unique_ptr<TSQLInfo> FSQLinfo;
  std::unique_ptr<TCRMapRules> FDataTypeMap;
  std::unique_ptr<TCRCommand> FCommand;
  std::unique_ptr<TCRRecordSet> FRecordSet;
  rtl::TCriticalSection FCommandLock;
  std::unique_ptr<TCRTransaction> FInternalTransaction;
  bool FConnected = false;
  bool FNativeConnection = true;
  String FUsername;
  String FPassword;
  String FServer;
  String FDatabase;
  bool FAutoCommit = false;
  bool FConvertEOL = false;
  bool FIsValid = true;
  rtl::TObject* FPool = nullptr;
  bool FDisconnectedMode = false;
  TCRIsolationLevel FIsolationLevel = ilReadCommitted;
  bool FEnableBCD = false;
  bool FEnableFMTBCD = false;
  bool FUuidWithBraces = true;
  bool FInProcessError = false;
  bool FReconnected = false;
  TSortType FDefaultSortType = stCaseSensitive;
  TCRIOHandler* FIOHandler = nullptr;
  std::unique_ptr<THttpOptions> FHttpOptions;
  std::unique_ptr<TProxyOptions> FProxyOptions;
  std::unique_ptr<TSSLOptions> FSSLOptions;
};

}  // namespace velmora::dac
