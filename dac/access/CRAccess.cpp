// The provider connection (factory, options, internal statements, error dispatch with
// reconnect), its client-library adapter and the provider transaction.
#include "dac/access/CRAccess.h"

#include "dac/access/CRConnectionPool.h"
#include "dac/net/CRVio.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Ticks.h"

namespace velmora::dac {

// The failure carries the property's number and this function's own place in the source, so the
// number is the clue to the caller. The switch defaults below have no return after this call and
// rely on it not coming back.
void RaiseUnknownProp(TPropId Prop) { rtl::AssertFailed(rtl::IntToStr(Prop), __FILE__, __LINE__); }

// ---- TCRTransaction ----

TCRTransaction::TCRTransaction() = default;
TCRTransaction::~TCRTransaction() = default;

// The list holds plain pointers and owns none of them. A connection is listed once; false means it
// was already there, which TMTSTransaction uses to avoid enlisting it twice.
bool TCRTransaction::AddConnection(TCRConnection* Connection) {
  for (TCRConnection* listed : FConnections)
    if (listed == Connection) return false;
  FConnections.push_back(Connection);
  return true;
}

bool TCRTransaction::RemoveConnection(TCRConnection* Connection) {
  for (auto it = FConnections.begin(); it != FConnections.end(); ++it)
    if (*it == Connection) {
      // Erasing invalidates the iterator, so the loop has to end here; one removal is enough
      // because AddConnection admits no duplicates.
      FConnections.erase(it);
      return true;
    }
  return false;
}

bool TCRTransaction::SetProp(TPropId Prop, const rtl::Variant& Value) {
  switch (Prop) {
    // The level travels through the variant as the enum's integer value, and GetProp hands the
    // same number back.
    case prIsolationLevel: FIsolationLevel = static_cast<TCRIsolationLevel>(Value.AsInteger()); return true;
    case prTransactionReadOnly: FReadOnly = Value.AsBoolean(); return true;
    default: RaiseUnknownProp(Prop);
  }
}

bool TCRTransaction::GetProp(TPropId Prop, rtl::Variant& Value) {
  // Cleared before the switch, so an unknown id also wipes what the caller had in Value.
  Value = rtl::Variant();
  switch (Prop) {
    case prIsolationLevel: Value = static_cast<Integer>(FIsolationLevel); return true;
    case prTransactionReadOnly: Value = FReadOnly; return true;
    default: RaiseUnknownProp(Prop);
  }
}

// Takes over only the active state, not the isolation level or the connection list. With an active
// source this object is marked as not native; with an inactive one the mark stays as it was.
void TCRTransaction::AssignConnect(TCRTransaction* Source) {
  FActive = Source->FActive;
  if (FActive) FNativeTransaction = false;
}

// A derived class has to supply these three, hence the asserts. The retaining and savepoint calls
// below instead report an operation the provider does not support.
void TCRTransaction::StartTransaction() { VELMORA_ASSERT(false, SMustBeOverrided); }
void TCRTransaction::Commit() { VELMORA_ASSERT(false, SMustBeOverrided); }
void TCRTransaction::Rollback() { VELMORA_ASSERT(false, SMustBeOverrided); }
void TCRTransaction::CommitRetaining() { throw rtl::Exception(SOperationNotSupported); }
void TCRTransaction::RollbackRetaining() { throw rtl::Exception(SOperationNotSupported); }
void TCRTransaction::Savepoint(const String&) { throw rtl::Exception(SOperationNotSupported); }
void TCRTransaction::ReleaseSavepoint(const String&) { throw rtl::Exception(SOperationNotSupported); }
void TCRTransaction::RollbackToSavepoint(const String&) { throw rtl::Exception(SOperationNotSupported); }

// Goes by GetInTransaction() and not by FActive directly, as does CheckInactive().
void TCRTransaction::CheckActive() const {
  if (!GetInTransaction()) throw rtl::Exception(u"Can't perform operation on inactive transaction");
}

void TCRTransaction::CheckInactive() const {
  if (GetInTransaction()) throw rtl::Exception(u"Can't perform operation on active transaction");
}

// ---- TMTSTransaction ----

namespace {
[[noreturn]] void raiseNoCoordinator() { throw rtl::Exception(SDistributedNotSupported); }
}  // namespace

// A connection that joins while the transaction is active is enlisted at once, but only when it
// was really new to the list. Before the start it is merely listed.
bool TMTSTransaction::AddConnection(TCRConnection* Connection) {
  const bool added = TCRTransaction::AddConnection(Connection);
  if (added && FActive) EnlistLink(Connection);
  return added;
}

bool TMTSTransaction::RemoveConnection(TCRConnection* Connection) {
  const bool removed = TCRTransaction::RemoveConnection(Connection);
  // Unlisted first, then released from the running transaction; a connection that was never listed
  // is not touched.
  if (removed && FActive) UnEnlistLink(Connection);
  return removed;
}

// The state is checked first, so a start inside a running transaction is reported as such and not
// as missing support for distributed transactions.
void TMTSTransaction::StartTransaction() {
  CheckInactive();
  StartMTSTransaction();
}

void TMTSTransaction::Commit() {
  CheckActive();
  // The flag is the outcome: true commits, and Rollback() passes false through the same path.
  CompleteMTSTransaction(true);
}

void TMTSTransaction::Rollback() {
  CheckActive();
  CompleteMTSTransaction(false);
}

void TMTSTransaction::Savepoint(const String&) { raiseNoCoordinator(); }
void TMTSTransaction::ReleaseSavepoint(const String&) { raiseNoCoordinator(); }
void TMTSTransaction::RollbackToSavepoint(const String&) { raiseNoCoordinator(); }
// Here a start that passes its state check ends in the SDistributedNotSupported exception, and so
// does completing a transaction.
void TMTSTransaction::StartMTSTransaction() { raiseNoCoordinator(); }
void TMTSTransaction::CompleteMTSTransaction(bool) { raiseNoCoordinator(); }
// The connection does the work; TCRConnection's own Enlist and UnEnlist below refuse with an
// exception.
void TMTSTransaction::EnlistLink(TCRConnection* Connection) { Connection->Enlist(this); }
void TMTSTransaction::UnEnlistLink(TCRConnection* Connection) { Connection->UnEnlist(this); }

// ---- TCRConnector ----

std::unique_ptr<rtl::Exception> TCRConnector::CloneException(const rtl::Exception& E) {
  // Only the message is carried over: the copy is a plain rtl::Exception, whatever derived type or
  // further fields the source had.
  return std::make_unique<rtl::Exception>(E.Message());
}

void TCRConnector::Enlist(TMTSTransaction*) { throw rtl::Exception(SDistributedNotSupported); }
void TCRConnector::UnEnlist(TMTSTransaction*) { throw rtl::Exception(SDistributedNotSupported); }

// ---- TCRConnection ----

TCRConnection::TCRConnection()
    : FHttpOptions(std::make_unique<THttpOptions>()),
      FProxyOptions(std::make_unique<TProxyOptions>()),
      FSSLOptions(std::make_unique<TSSLOptions>()) {}

TCRConnection::~TCRConnection() {
  // The cached objects point at this connection, so they go first.
  FRecordSet.reset();
  FCommand.reset();
}

// Both parts are made only when missing, so a repeated call keeps the existing transaction and map
// rules.
void TCRConnection::Init() {
  if (FInternalTransaction == nullptr) {
    // GetTransactionClass() yields a factory, and the second pair of parentheses calls it; the
    // other Get...Class() functions are used the same way.
    FInternalTransaction = GetTransactionClass()();
    FInternalTransaction->AddConnection(this);
  }
  if (FDataTypeMap == nullptr) FDataTypeMap = CreateMapRules();
}

std::unique_ptr<TSQLInfo> TCRConnection::CreateSQLInfo() {
  // The class-level answers live on a command; a fresh one of the provider's class tells.
  std::unique_ptr<TCRCommand> probe = GetCommandClass()();
  // The probe is destroyed on return, so the new object gets the parser class and not the command.
  return probe->GetSQLInfoClass()(probe->GetParserClass());
}

std::unique_ptr<TCRMapRules> TCRConnection::CreateMapRules() { return GetMapRulesClass()(); }

// Each call builds a command just to ask it and then drops it; Init() keeps the resulting rules in
// FDataTypeMap, so it asks only while there are none.
TCRMapRulesClass TCRConnection::GetMapRulesClass() {
  std::unique_ptr<TCRCommand> probe = GetCommandClass()();
  return probe->GetMapRulesClass();
}

TSQLInfo& TCRConnection::SQLInfo() {
  // Built on first use and kept, so later calls skip the probe command that CreateSQLInfo() needs.
  if (FSQLinfo == nullptr) FSQLinfo = CreateSQLInfo();
  return *FSQLinfo;
}

void TCRConnection::Enlist(TMTSTransaction*) { throw rtl::Exception(SDistributedNotSupported); }
void TCRConnection::UnEnlist(TMTSTransaction*) { throw rtl::Exception(SDistributedNotSupported); }

// GetRecordSet() applies these only to a newly made set; one taken from the cache keeps the
// settings it already has.
void TCRConnection::InitRecordSetProp(TCRRecordSet* RecordSet) {
  RecordSet->SetProp(prFlatBuffers, false);
  RecordSet->SetProp(prLongStrings, true);
  RecordSet->SetProp(prFetchAll, true);
}

TSharedObject* TCRConnection::CreateObject(Word, TCRTransaction*) { throw rtl::Exception(SOperationNotSupported); }

// Only the bookkeeping of a connect: the start tick and the valid mark. It opens no link, ignores
// its argument and leaves FConnected alone.
void TCRConnection::Connect(const String&) {
  FConnectionTime = rtl::GetTickCount();
  FIsValid = true;
}

// Does not look at the present state: setting true twice calls Connect twice.
void TCRConnection::SetConnected(bool Value) {
  if (Value) {
    Connect(String());
  } else {
    Disconnect();
  }
}

// Copies the login, the BCD switches and the error handler, but not auto-commit, isolation level,
// EOL conversion or sort type, which stay as they are here. It neither connects nor disconnects.
void TCRConnection::Assign(TCRConnection* Source) {
  FServer = Source->FServer;
  FUsername = Source->FUsername;
  FPassword = Source->FPassword;
  FEnableBCD = Source->FEnableBCD;
  FEnableFMTBCD = Source->FEnableFMTBCD;
  FOnError = Source->FOnError;
  FIOHandler = Source->FIOHandler;
  // The three option sets are copied into this connection's own objects, so later changes to the
  // source do not show here; the IO handler above is shared by pointer.
  FHttpOptions->Assign(Source->FHttpOptions.get());
  FProxyOptions->Assign(Source->FProxyOptions.get());
  FSSLOptions->Assign(Source->FSSLOptions.get());
}

void TCRConnection::ReturnToPool() {
  VELMORA_ASSERT(FPool != nullptr, u"The connection belongs to no pool");
  // Cleared before the connection is offered to the pool, so an error raised while it waits there
  // cannot call into the component that gave it back.
  FOnError = nullptr;
  FComponent = nullptr;
  // The component that took it may be gone before the pool hands it out again.
  FGetPooledConnection = nullptr;
  // Registered before the ring holds it, since another thread may take it from there at once.
  TCRIOHandler* ioHandler = FIOHandler;
  TCRConnection* self = this;
  if (ioHandler != nullptr) TCRIOHandlerUtils::RegisterClient(ioHandler, self);
  // Once the pool has accepted the connection another thread may be using it, so no member is read
  // after this call; that is why the handler was copied to a local. When the pool refuses it, the
  // registration is undone.
  if (!TCRConnectionPool::PutConnection(self) && ioHandler != nullptr)
    TCRIOHandlerUtils::UnRegisterClient(ioHandler, self);
}

// Lets FOnError decide what an error leads to, through its reference arguments. Without a handler,
// or when it asks for no reconnect, the method returns and the caller acts on Fail. Otherwise it
// reconnects until that works or the handler gives up. Example: pass 0 asks for a reconnect and
// Connect fails, pass 1 calls the handler with attempt 1, Connect works, and the method returns or
// throws EFailOver.
void TCRConnection::DoError(rtl::Exception& E, bool& Fail) {
  // The disconnects, connects and handlers run below can raise errors that come back here; those
  // are left alone, with Fail unchanged, so the dispatch does not nest.
  if (FInProcessError) return;
  Integer attempt = 0;
  bool reconnected = false;
  for (;;) {
    // False on the first pass, true on later ones: the handler must ask for the first reconnect,
    // and must clear the flag to stop the retries.
    bool reconnect = attempt > 0;
    bool reexecute = false;
    TConnLostCause cause = clUnknown;
    if (FOnError) {
      FInProcessError = true;
      try {
        FOnError(E, Fail, reconnect, reexecute, attempt, cause);
      } catch (...) {
        // Reset before the exception leaves; a flag left set would make every later error on this
        // connection return at the top.
        FInProcessError = false;
        throw;
      }
      FInProcessError = false;
    }
    if (reconnect) {
      FReconnected = false;
      FInProcessError = true;
      // Only the first pass has an old link to drop; later passes follow a failed reconnect.
      if (attempt == 0) {
        // Drop the broken link quickly; whatever it raises says nothing new.
        try {
          rtl::Variant timeout;
          GetProp(prConnectionTimeout, timeout);
          SetProp(prConnectionTimeout, 1);
          try {
            Disconnect();
          } catch (...) {
            // The caller's timeout is put back on the failing path too, since the Connect below
            // should run with it and not with the shortened one.
            SetProp(prConnectionTimeout, timeout);
            throw;
          }
          SetProp(prConnectionTimeout, timeout);
        } catch (...) {
        }
      }
      // A failed reconnect is reported by the next pass of the handler.
      try {
        Connect(String());
        // Still inside the try: if this handler throws, FReconnected stays false and the attempt
        // counts as failed.
        if (FOnReconnectSuccess) FOnReconnectSuccess();
        FReconnected = true;
        reconnected = true;
      } catch (...) {
      }
      FInProcessError = false;
      // Thrown outside the try blocks, so it reaches the caller as the sign to run its statement
      // again, and after the flag is cleared, so errors of that second run are dispatched
      // normally.
      if (FReconnected && reexecute) throw EFailOver(cause);
      ++attempt;
      if (!FReconnected) continue;
      return;
    }
    // Reached when the handler has stopped asking after at least one failed attempt; an error that
    // never led to a reconnect skips this.
    if (attempt > 0 && !reconnected && FOnReconnectError) {
      const bool connected = FConnected;
      FInProcessError = true;
      // The connection poses as connected while the handler runs; the real state is put back
      // afterwards, even if the handler throws.
      FConnected = true;
      // The handler's own failure must not hide the error being dispatched.
      try {
        FOnReconnectError();
      } catch (...) {
      }
      FConnected = connected;
      FInProcessError = false;
    }
    return;
  }
}

bool TCRConnection::SetProp(TPropId Prop, const rtl::Variant& Value) {
  switch (Prop) {
    case prUsername: SetUsername(Value.AsString()); return true;
    case prPassword: SetPassword(Value.AsString()); return true;
    case prServer: SetServer(Value.AsString()); return true;
    // Accepted without being stored, so generic code can set these three on a connection class
    // that has no use for them.
    case prConnectionTimeout:
    case prDatabase:
    case prPort: return true;
    case prAutoCommit: FAutoCommit = Value.AsBoolean(); return true;
    case prConvertEOL: FConvertEOL = Value.AsBoolean(); return true;
    case prDisconnectedMode: FDisconnectedMode = Value.AsBoolean(); return true;
    case prIsolationLevel: SetIsolationLevel(static_cast<TCRIsolationLevel>(Value.AsInteger())); return true;
    case prEnableBCD: FEnableBCD = Value.AsBoolean(); return true;
    case prEnableFMTBCD: FEnableFMTBCD = Value.AsBoolean(); return true;
    case prDefaultSortType: FDefaultSortType = static_cast<TSortType>(Value.AsInteger()); return true;
    case prUuidWithBraces: FUuidWithBraces = Value.AsBoolean(); return true;
    // From here on the values go straight into the option objects this connection owns, and
    // GetProp reads them back from there.
    case prUseHttp: FHttpOptions->SetEnabled(Value.AsBoolean()); return true;
    case prHttpUrl: FHttpOptions->SetUrl(Value.AsString()); return true;
    case prHttpUsername: FHttpOptions->SetUsername(Value.AsString()); return true;
    case prHttpPassword: FHttpOptions->SetPassword(Value.AsString()); return true;
    case prHttpTrustServerCertificate: FHttpOptions->SetTrustServerCertificate(Value.AsBoolean()); return true;
    case prProxyHostname: FProxyOptions->SetHostname(Value.AsString()); return true;
    case prProxyPort: FProxyOptions->SetPort(Value.AsInteger()); return true;
    case prProxyUsername: FProxyOptions->SetUsername(Value.AsString()); return true;
    case prProxyPassword: FProxyOptions->SetPassword(Value.AsString()); return true;
    case prProxySocksVersion:
      FProxyOptions->SetSocksVersion(static_cast<TCRSocksVersion>(Value.AsInteger()));
      return true;
    case prProxyResolveDNS: FProxyOptions->SetResolveDNS(Value.AsBoolean()); return true;
    case prUseSSL: FSSLOptions->SetEnabled(Value.AsBoolean()); return true;
    case prSSLCA: FSSLOptions->SetCA(Value.AsString()); return true;
    case prSSLCert: FSSLOptions->SetCert(Value.AsString()); return true;
    case prSSLKey: FSSLOptions->SetKey(Value.AsString()); return true;
    case prSSLCipher: FSSLOptions->SetCipher(Value.AsString()); return true;
    case prSSLIgnoreServerCertificateValidity:
      FSSLOptions->SetIgnoreServerCertificateValidity(Value.AsBoolean());
      return true;
    case prSSLIgnoreServerCertificateConstraints:
      FSSLOptions->SetIgnoreServerCertificateConstraints(Value.AsBoolean());
      return true;
    case prSSLTrustServerCertificate: FSSLOptions->SetTrustServerCertificate(Value.AsBoolean()); return true;
    case prSSLIgnoreServerCertificateInsecurity:
      FSSLOptions->SetIgnoreServerCertificateInsecurity(Value.AsBoolean());
      return true;
    default: RaiseUnknownProp(Prop);
  }
}

// Answers fewer ids than SetProp takes: prDatabase, prPort, prConvertEOL, prDisconnectedMode, the
// two BCD switches and prDefaultSortType can be set here but end in the default branch when read.
bool TCRConnection::GetProp(TPropId Prop, rtl::Variant& Value) {
  Value = rtl::Variant();
  switch (Prop) {
    case prUsername: Value = FUsername; return true;
    case prPassword: Value = FPassword; return true;
    case prServer: Value = FServer; return true;
    // Both answer 0 at this level, whatever timeout was passed to SetProp.
    case prConnectionTimeout:
    case prMaxStringSize: Value = 0; return true;
    case prAutoCommit: Value = FAutoCommit; return true;
    case prIsolationLevel: Value = static_cast<Integer>(FIsolationLevel); return true;
    // Typed as 64-bit, so the variant holds an Int64 even for this plain zero.
    case prLastInsertId: Value = rtl::Int64{0}; return true;
    case prUuidWithBraces: Value = FUuidWithBraces; return true;
    case prUseHttp: Value = FHttpOptions->Enabled(); return true;
    case prHttpUrl: Value = FHttpOptions->Url(); return true;
    case prHttpUsername: Value = FHttpOptions->Username(); return true;
    case prHttpPassword: Value = FHttpOptions->Password(); return true;
    case prHttpTrustServerCertificate: Value = FHttpOptions->TrustServerCertificate(); return true;
    case prProxyHostname: Value = FProxyOptions->Hostname(); return true;
    case prProxyPort: Value = FProxyOptions->Port(); return true;
    case prProxyUsername: Value = FProxyOptions->Username(); return true;
    case prProxyPassword: Value = FProxyOptions->Password(); return true;
    case prProxySocksVersion: Value = static_cast<Integer>(FProxyOptions->SocksVersion()); return true;
    case prProxyResolveDNS: Value = FProxyOptions->ResolveDNS(); return true;
    case prUseSSL: Value = FSSLOptions->Enabled(); return true;
    case prSSLCA: Value = FSSLOptions->CA(); return true;
    case prSSLCert: Value = FSSLOptions->Cert(); return true;
    case prSSLKey: Value = FSSLOptions->Key(); return true;
    case prSSLCipher: Value = FSSLOptions->Cipher(); return true;
    case prSSLIgnoreServerCertificateValidity: Value = FSSLOptions->IgnoreServerCertificateValidity(); return true;
    case prSSLIgnoreServerCertificateConstraints:
      Value = FSSLOptions->IgnoreServerCertificateConstraints();
      return true;
    case prSSLTrustServerCertificate: Value = FSSLOptions->TrustServerCertificate(); return true;
    case prSSLIgnoreServerCertificateInsecurity: Value = FSSLOptions->IgnoreServerCertificateInsecurity(); return true;
    default: RaiseUnknownProp(Prop);
  }
}

// ---- Internal statements ----

std::unique_ptr<TCRCommand> TCRConnection::GetCommand() {
  rtl::TCriticalSection& lock = FCommandLock;
  lock.Enter();
  // Taking the command out under the lock leaves the slot empty, so two callers can never hold the
  // same one; the second builds its own.
  std::unique_ptr<TCRCommand> command = std::move(FCommand);
  lock.Leave();
  if (command != nullptr && CanReuseCommand(command.get())) return command;
  // A cached command that cannot be reused is destroyed by this assignment. The new one belongs to
  // the caller until ReleaseCommand() gets it back.
  command = GetInternalCommandClass()();
  command->SetConnection(this);
  command->FComponent = FComponent;
  InitCommandProp(command.get());
  return command;
}

void TCRConnection::ReleaseCommand(std::unique_ptr<TCRCommand>& Command) {
  if (Command == nullptr) return;
  FCommandLock.Enter();
  // The cache holds one command. If A and B are out together and A comes back first, A fills the
  // slot and B stays in Command.
  if (FCommand == nullptr) FCommand = std::move(Command);
  FCommandLock.Leave();
  // Destroys a surplus command outside the lock; after a move the pointer is already null and
  // nothing happens.
  Command.reset();
}

void TCRConnection::ExecuteSQL(const String& SQL) {
  std::unique_ptr<TCRCommand> command = GetCommand();
  try {
    command->SetSQL(SQL);
    command->Execute();
  } catch (...) {
    // A failed statement does not cost the command: it goes back to the cache, and GetCommand()
    // decides at the next use whether it can be reused.
    ReleaseCommand(command);
    throw;
  }
  ReleaseCommand(command);
}

std::unique_ptr<TCRRecordSet> TCRConnection::GetRecordSet() {
  FCommandLock.Enter();
  // The same hand-over as in GetCommand(): out of the slot under the lock, checked for reuse, and
  // otherwise replaced by a new set.
  std::unique_ptr<TCRRecordSet> recordSet = std::move(FRecordSet);
  FCommandLock.Leave();
  if (recordSet != nullptr && CanReuseRecordSet(recordSet.get())) return recordSet;
  recordSet = GetRecordSetClass()();
  recordSet->SetConnection(this);
  InitRecordSetProp(recordSet.get());
  return recordSet;
}

void TCRConnection::ReleaseRecordSet(std::unique_ptr<TCRRecordSet>& RecordSet) {
  if (RecordSet == nullptr) return;
  // A set that cannot close is not worth keeping.
  try {
    // Closed before it is cached and before the lock is taken, so the slot holds no open set and
    // other threads do not wait for the close.
    RecordSet->Close();
  } catch (...) {
    RecordSet.reset();
    throw;
  }
  FCommandLock.Enter();
  if (FRecordSet == nullptr) FRecordSet = std::move(RecordSet);
  FCommandLock.Leave();
  RecordSet.reset();
}

// Gives an open set with at least one row, or null when the query found none, so callers must test
// the result. A set they receive should go back through ReleaseRecordSet().
std::unique_ptr<TCRRecordSet> TCRConnection::OpenRecordSet(const String& SQL) {
  std::unique_ptr<TCRRecordSet> recordSet = GetRecordSet();
  try {
    recordSet->SetSQL(SQL);
    recordSet->Open();
  } catch (...) {
    // Unlike a command in ExecuteSQL(), a set that failed to open is dropped and not cached.
    recordSet.reset();
    throw;
  }
  if (recordSet->GetFirstItem() == nullptr) {
    // Closes the empty set and keeps it for the next query if the slot is free.
    ReleaseRecordSet(recordSet);
    return nullptr;
  }
  return recordSet;
}

}  // namespace velmora::dac
