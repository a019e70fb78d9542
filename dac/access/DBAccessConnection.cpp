// The connection component: login, connect and disconnect sequences, counted connects,
// the provider connection and the attached transaction components.
#include "dac/access/DBAccessConnection.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "dac/access/CRConnectionString.h"
#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DAMapRules.h"
#include "dac/access/DASQLMonitor.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnectDialog.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessMetaData.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/core/MemData.h"
#include "dac/net/CREncryption.h"
#include "dac/net/CRVio.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

constexpr const char16_t* SConnectionParameterUnknown = u"Connection parameter is unknown";

}  // namespace

// Init creates the internal transaction, options, pooling options, type map and string builder, so
// members that dereference them need Init to have run first.
TCustomDAConnection::TCustomDAConnection(rtl::TComponent* Owner) : TCustomConnection(Owner) {
  SetLoginPrompt(true);
}

// Builds the owned helpers through the factory methods further down. The internal transaction
// comes first and is the fallback that UsedTransaction returns when no default transaction is set.
void TCustomDAConnection::Init() {
  FInternalDefTransaction = CreateTransaction();
  FInternalDefTransaction->SetSubComponent(true);
  InsertComponent(FInternalDefTransaction);
  FInternalDefTransaction->RemoveFreeNotification(this);
  // A connection named Conn1 gets an internal transaction named trConn1; an unnamed connection
  // leaves it unnamed.
  if (!Name().empty()) FInternalDefTransaction->SetName(u"tr" + Name());
  FInternalDefTransaction->SetShareTransaction(true);
  FOptions = CreateOptions();
  FPoolingOptions = CreatePoolingOptions();
  FDataTypeMap = CreateDataTypeMap();
  FConnectionStringBuilder = CreateConnectStringBuilder();
}

// Repeats the steps of BeforeDestruction for the case where that did not run. The released_ flag
// makes a second pass return at once.
TCustomDAConnection::~TCustomDAConnection() {
  Destroying();
  releaseForDestruction();
}

void TCustomDAConnection::BeforeDestruction() {
  // Must come before the release: isDestroying then holds, so DoDisconnect can drop a fatal link
  // error and SetIConnection need not clear the connection of each command.
  Destroying();
  releaseForDestruction();
  TCustomConnection::BeforeDestruction();
}

// Works in two separate try blocks, so a failed disconnect does not keep the references,
// transactions and provider connection from being released.
void TCustomDAConnection::releaseForDestruction() {
  if (released_) return;
  released_ = true;
  // Destruction cannot raise: what it meets is reported, not lost.
  try {
    Disconnect();
  } catch (const rtl::Exception& E) {
    std::fprintf(stderr, "%s: disconnect on destruction failed: %s\n", rtl::StringToUTF8(Name()).c_str(), E.what());
  }
  try {
    if (FIOHandler != nullptr) TCRIOHandlerUtils::UnRegisterClient(FIOHandler, this);
    // Clients let go while the provider connection still exists; FreeIConnection comes last for
    // that reason.
    ClearRefs();
    FCommand.reset();
    // Taken out of FTransactions before it is freed, otherwise the loop below would meet a
    // dangling pointer.
    if (FInternalDefTransaction != nullptr) {
      DoRemoveTransaction(FInternalDefTransaction);
      rtl::TObject::Free(FInternalDefTransaction);
      FInternalDefTransaction = nullptr;
    }
    while (!FTransactions.empty()) DoRemoveTransaction(FTransactions.back());
    SQLMonitorClass()->ObjectDestroyed(this);
    FreeIConnection();
  } catch (const rtl::Exception& E) {
    std::fprintf(stderr, "%s: release on destruction failed: %s\n", rtl::StringToUTF8(Name()).c_str(), E.what());
  }
}

// ---- connect and disconnect ----

void TCustomDAConnection::Connect() { SetConnected(true); }

// The string goes through the property setters, so a changed value closes an open link before the
// new connect starts.
void TCustomDAConnection::Connect(const String& ConnectString) {
  SetConnectString(ConnectString);
  SetConnected(true);
}

void TCustomDAConnection::Disconnect() { SetConnected(false); }

void TCustomDAConnection::SetConnected(bool Value) {
  // Only a stored True is recorded: setters read after it (Server, Username) disconnect,
  // which must not forget it.
  if (isReading() && Value) {
    FStreamedConnected = true;
    return;
  }
  // Asking for the state already held does nothing: no events fire, and FConnectCount is not reset
  // by disconnecting a closed connection.
  if (Value == GetConnected()) return;
  if (Value)
    connectWithLogin();
  else
    disconnectSequence();
}

// The provider connection is created on demand, so a missing one simply means closed.
bool TCustomDAConnection::GetConnected() const { return FIConnection != nullptr && FIConnection->GetConnected(); }

// Chooses between the OnLogin handler, the login dialog and a direct connect, and keeps
// FConnectCount right whichever is taken. From 0, count becomes 1, PerformConnect raises the field
// to 2, and the last line puts it back to 1.
void TCustomDAConnection::connectWithLogin() {
  // Counted before the events run, so a request made inside AfterConnect goes from 2 to 3 and back
  // to 2. It does not reach 0 and close the link in disconnected mode.
  const Integer count = ++FConnectCount;
  try {
    // A handler takes precedence over the dialog and is not called at design time.
    // FLockLoginPrompt has no effect on this branch.
    if (LoginPrompt() && !isDesigning() && OnLogin) {
      rtl::TStringList loginParams;
      GetLoginParams(loginParams);
      OnLogin(this, loginParams);
      // Values are looked up by name, so a line the handler removed from the list comes back as an
      // empty server, user name or password.
      SetLoginParams(loginParams);
      PerformConnect(false);
    } else if (NeedPrompt() && ConnectDialogClass() != nullptr) {
      // No PerformConnect follows a confirmed dialog: with NeedConnect set, the form has made the
      // connection itself before Execute returns True.
      if (!runConnectDialog()) {
        // A prompt nobody can answer is an error the user must see; a cancelled one is not.
        if (ShowConnectFormHook == nullptr && ShowConnectFormAltHook == nullptr)
          db::DatabaseError(SNoLoginDialog, this);
        // A cancelled dialog normally ends in the silent abort below. At design time, or while a
        // stored Connected is pending, it becomes a visible error.
        if (FStreamedConnected || isDesigning()) db::DatabaseError(SCannotConnect, this);
        rtl::Abort();
      }
    } else {
      PerformConnect(false);
    }
  } catch (...) {
    // If the link did open and a later step raised, such as an AfterConnect handler, the count
    // stays at 1; if it did not open, the count returns to 0.
    FConnectCount = GetConnected() ? count : count - 1;
    throw;
  }
  FConnectCount = count;
}

// At design time the prompt is suppressed while the form is being read or a stored Connected is
// pending.
bool TCustomDAConnection::NeedPrompt() const {
  return !FLockLoginPrompt && LoginPrompt() && !(isDesigning() && (isReading() || FStreamedConnected));
}

// Uses the assigned dialog, or else a temporary one that is destroyed when this method returns.
bool TCustomDAConnection::runConnectDialog() {
  std::unique_ptr<rtl::TObject> temporary;
  TCustomConnectDialog* dialog = FConnectDialog;
  if (dialog == nullptr) {
    temporary.reset(ConnectDialogClass()->Create(nullptr));
    dialog = &rtl::detail::checkedCast<TCustomConnectDialog>(*temporary);
  }
  // Set before each run, because Execute raises without a connection and one dialog component may
  // have been used with another connection before.
  dialog->FConnection = this;
  return dialog->Execute();
}

TConnectDialogClass TCustomDAConnection::ConnectDialogClass() const { return &TCustomConnectDialog::StaticClass(); }

// The free notification lets Notification clear the pointer when the dialog is destroyed first.
// The old dialog's notification is withdrawn so that it no longer reports here.
void TCustomDAConnection::SetConnectDialog(TCustomConnectDialog* Value) {
  if (Value == FConnectDialog) return;
  if (FConnectDialog != nullptr) FConnectDialog->RemoveFreeNotification(this);
  FConnectDialog = Value;
  if (FConnectDialog != nullptr) FConnectDialog->FreeNotification(this);
}

// Connects without any prompt. Retry suppresses BeforeConnect, so repeated attempts within one
// login do not fire it again.
void TCustomDAConnection::PerformConnect(bool Retry) {
  // While the form is being read other properties may still be missing, so the wish is recorded
  // and Loaded carries it out.
  if (isReading()) {
    FStreamedConnected = true;
    return;
  }
  if (GetConnected()) return;
  if (BeforeConnect && !Retry) BeforeConnect(this);
  DoConnect();
  // Overwritten by connectWithLogin when the call comes from there, so one Connect counts once.
  ++FConnectCount;
  {
    // The same lock guards RegisterClient and UnRegisterClient, so another thread cannot change
    // the client list while it is being walked.
    std::lock_guard<rtl::TCriticalSection> lock(hRegisterClient);
    SendConnectEvent(true);
  }
  // Fires after the lock is released and after the clients were told, so a slow handler does not
  // block registrations in other threads.
  if (AfterConnect) AfterConnect(this);
}

// Opens the provider connection. The operation mark and the busy notice are undone on both the
// normal and the failing path.
void TCustomDAConnection::DoConnect() {
  Cardinal messageID = 0;
  // The monitor is called before and after the connect with the same messageID, which ties the two
  // calls together. A failed connect skips the second call.
  SQLMonitorClass()->DBConnect(this, messageID, true);
  CreateIConnection();
  PushOperation(clConnect, true);
  NotifyBusyBegin();
  try {
    FDataTypeMap->WriteToRules(FIConnection->DataTypeMap());
    // Only installs the provider transaction; the connect itself starts nothing.
    FInternalDefTransaction->CheckITransaction();
    // The setters of this class store the login values only in its own fields. A provider
    // connection kept from an earlier connect may hold old ones, so they are handed over again
    // here.
    FIConnection->SetUsername(FUsername);
    FIConnection->SetPassword(FPassword);
    FIConnection->SetServer(GetServer());
    FIConnection->Connect(String());
  } catch (...) {
    NotifyBusyEnd();
    PopOperation();
    throw;
  }
  NotifyBusyEnd();
  PopOperation();
  SQLMonitorClass()->DBConnect(this, messageID, false);
}

// Notifies the clients, then lets the framework close the link. A client's error is held back
// until the link has been closed.
void TCustomDAConnection::disconnectSequence() {
  FConnectCount = 0;
  // An explicit disconnect permits the login prompt again at the next InternalConnect.
  FShouldShowPrompt = true;
  if (BeforeDisconnect) BeforeDisconnect(this);
  std::exception_ptr error;
  // A fatal error while the clients close restarts their notification once; the
  // restart is not repeated, so a client that keeps failing cannot hold the loop.
  for (int pass = 0; pass < 2 && !FInProcessDisconnecting; ++pass) {
    {
      // The lock covers just the claiming of the flag, not the notification. A client that
      // disconnects again while closing finds the flag set, skips the loop and goes on to the
      // framework disconnect.
      std::lock_guard<rtl::TCriticalSection> lock(hRegisterClient);
      if (FInProcessDisconnecting) break;
      FInProcessDisconnecting = true;
    }
    try {
      SendConnectEvent(false);
      FInProcessDisconnecting = false;
      break;
    } catch (const EDAError& E) {
      FInProcessDisconnecting = false;
      // Two fatal errors in a row trace as follows: pass 0 clears the flag and continues, pass 1
      // stores the error and leaves the loop. An error that is not fatal is stored at once.
      if (E.IsFatalError() && pass == 0) continue;
      error = std::current_exception();
      break;
    } catch (...) {
      FInProcessDisconnecting = false;
      error = std::current_exception();
      break;
    }
  }
  // SetConnected returns earlier for a closed connection, so the setters' disconnects during
  // reading do not reach this point and the stored True survives them.
  if (isReading()) {
    FStreamedConnected = false;
    if (error) std::rethrow_exception(error);
    return;
  }
  // The framework disconnect notifies once more; BeforeDisconnect has already fired.
  const rtl::TNotifyEvent beforeDisconnect = BeforeDisconnect;
  // Put back on both paths below; otherwise the user's handler would be lost for later
  // disconnects.
  BeforeDisconnect = nullptr;
  try {
    TCustomConnection::SetConnected(false);
  } catch (...) {
    BeforeDisconnect = beforeDisconnect;
    throw;
  }
  BeforeDisconnect = beforeDisconnect;
  // If the framework disconnect raises, its error goes out instead and this one is not reported.
  if (error) std::rethrow_exception(error);
}

// Ends the transactions while the link is still there, then closes it. A failure in the first step
// does not stop the second, and the first error is the one raised.
void TCustomDAConnection::DoDisconnect() {
  std::exception_ptr error;
  try {
    CloseTransactions();
  } catch (...) {
    error = std::current_exception();
  }
  try {
    if (GetConnected()) {
      Cardinal messageID = 0;
      SQLMonitorClass()->DBDisconnect(this, messageID, true);
      // A valid pooled connection goes back to its pool and FIConnection becomes null. A private
      // one, or a pooled one marked invalid, is closed but kept in FIConnection.
      if (FIConnection->Pool() != nullptr && FIConnection->IsValid())
        FreeIConnection();
      else
        FIConnection->Disconnect();
      SQLMonitorClass()->DBDisconnect(this, messageID, false);
    }
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  if (!error) return;
  // Rethrown just to inspect its type; errors other than EDAError pass straight through to the
  // caller.
  try {
    std::rethrow_exception(error);
  } catch (const EDAError& E) {
    // A lost link while the component goes away leaves nothing to close.
    if (isDestroying() && E.IsFatalError()) return;
    throw;
  }
}

// SetIConnection binds this to the provider's reconnect success, so the user's handler also runs
// after an automatic reconnect.
void TCustomDAConnection::DoAfterConnect() {
  if (AfterConnect) AfterConnect(this);
}

// Opens the link for one request and counts that request. Each successful call needs one
// InternalDisconnect, as Ping shows.
void TCustomDAConnection::InternalConnect() {
  Integer count = ++FConnectCount;
  const bool loginPrompt = LoginPrompt();
  // The prompt is switched off for this connect when FShouldShowPrompt is false, so reopening in
  // disconnected mode does not ask the user again. The lambda below restores the property.
  SetLoginPrompt(loginPrompt && FShouldShowPrompt);
  auto restore = [&] {
    // Connect may have changed the field on its way. For a first request count is 1,
    // connectWithLogin leaves 2, and this line sets 1 again.
    FConnectCount = count;
    SetLoginPrompt(loginPrompt);
    FShouldShowPrompt = !GetConnected();
  };
  try {
    Connect();
  } catch (const EFailOver&) {
    // The provider has reconnected and the connect needs no repeat.
  } catch (...) {
    // A failed connect gives up its own count, so the caller must not call InternalDisconnect
    // after an exception that left the link closed.
    if (!GetConnected()) --count;
    restore();
    throw;
  }
  restore();
}

// Ends one request. After an explicit Connect the count is 1, a request moves it to 2 and back to
// 1, and the link stays open. Without an explicit Connect it returns to 0 and disconnected mode
// may close the link.
void TCustomDAConnection::InternalDisconnect() {
  // An explicit Disconnect during a request has already set the count to 0, and the check keeps it
  // from going negative.
  if (FConnectCount > 0) --FConnectCount;
  // An active transaction keeps the link open even in disconnected mode, because closing would end
  // it.
  if (FConnectCount == 0 && FOptions->DisconnectedMode() && !InTransaction()) Disconnect();
  // Must follow Disconnect, which sets the flag to True in disconnectSequence; in the reverse
  // order the next request would prompt.
  FShouldShowPrompt = false;
}

void TCustomDAConnection::Ping() {
  // Stands outside the try block, since a failed InternalConnect has already corrected the count
  // itself.
  InternalConnect();
  try {
    FIConnection->Ping();
  } catch (...) {
    InternalDisconnect();
    throw;
  }
  InternalDisconnect();
}

// Makes this connection use the provider link of Source. A null Source detaches it again.
void TCustomDAConnection::AssignConnect(TCustomDAConnection* Source) {
  if (Source == this) return;
  Disconnect();
  // Tested after the disconnect, so this connection is already closed when the exception is
  // raised.
  if (FPooling || (Source != nullptr && Source->FPooling))
    throw rtl::Exception(u"Operation is not allowed when Pooling is True");
  if (Source == nullptr) {
    if (FIConnection != nullptr) FIConnection->AssignConnect(nullptr);
    return;
  }
  // The two sides are then matched: a provider connection is created here if Source has one and
  // freed if Source has none.
  AssignConnectParams(Source);
  if (FIConnection == nullptr && Source->FIConnection != nullptr)
    CreateIConnection();
  else if (FIConnection != nullptr && Source->FIConnection == nullptr)
    FreeIConnection();
  if (FIConnection != nullptr && Source->FIConnection != nullptr) {
    FDataTypeMap->Assign(Source->FDataTypeMap.get());
    FIConnection->AssignConnect(Source->FIConnection.get());
  }
}

void TCustomDAConnection::AssignConnectParams(TCustomDAConnection* Source) {
  SetUsername(Source->FUsername);
  SetPassword(Source->FPassword);
  SetServer(Source->FServer);
}

// Copies settings and events, but not the I/O handler, the dialog or the default transaction.
void TCustomDAConnection::AssignTo(rtl::TPersistent* Dest) {
  auto* dest = dynamic_cast<TCustomDAConnection*>(Dest);
  if (dest == nullptr) {
    TCustomConnection::AssignTo(Dest);
    return;
  }
  // The connect and disconnect events are copied last, so if a changed value closes Dest here, its
  // own old handlers still run.
  dest->SetUsername(FUsername);
  dest->SetPassword(FPassword);
  dest->SetServer(FServer);
  dest->SetLoginPrompt(LoginPrompt());
  dest->FPoolingOptions->Assign(FPoolingOptions.get());
  dest->SetPooling(FPooling);
  dest->OnError = OnError;
  dest->SetConvertEOL(FConvertEOL);
  dest->FOptions->Assign(FOptions.get());
  dest->SetAutoCommit(FAutoCommit);
  dest->FDataTypeMap->Assign(FDataTypeMap.get());
  dest->AfterConnect = AfterConnect;
  dest->BeforeConnect = BeforeConnect;
  dest->AfterDisconnect = AfterDisconnect;
  dest->BeforeDisconnect = BeforeDisconnect;
  dest->OnLogin = OnLogin;
}

void TCustomDAConnection::Loaded() {
  TCustomConnection::Loaded();
  const bool streamedConnected = FStreamedConnected;
  // Cleared before Connect, because NeedPrompt and connectWithLogin read it: with the flag gone
  // the prompt is possible, and cancelling at run time is a silent abort.
  FStreamedConnected = false;
  if (streamedConnected && (FOptions->KeepDesignConnected() || isDesigning())) Connect();
}

void TCustomDAConnection::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) {
  TCustomConnection::Notification(AComponent, Operation);
  if (Operation != rtl::opRemove) return;
  // Goes through the setter so that the transaction also leaves FTransactions. The null checks
  // keep a null component from matching an unset field.
  if (AComponent == FDefaultTransaction && AComponent != nullptr) SetDefaultTransaction(nullptr);
  // The setter closes the connection too, since its link runs over the handler that is going away.
  if (AComponent == FIOHandler && AComponent != nullptr) SetIOHandler(nullptr);
  if (AComponent == FConnectDialog && AComponent != nullptr) FConnectDialog = nullptr;
}

void TCustomDAConnection::RegisterClient(rtl::TObject* Client, const db::TConnectChangeEvent& Event) {
  std::lock_guard<rtl::TCriticalSection> lock(hRegisterClient);
  TCustomConnection::RegisterClient(Client, Event);
  // SQL components are listed separately because SetIConnection must hand each new provider
  // connection to their commands.
  if (auto* sql = dynamic_cast<TCustomDASQL*>(Client)) FSQLs.push_back(sql);
}

void TCustomDAConnection::UnRegisterClient(rtl::TObject* Client) {
  std::lock_guard<rtl::TCriticalSection> lock(hRegisterClient);
  TCustomConnection::UnRegisterClient(Client);
  if (auto* sql = dynamic_cast<TCustomDASQL*>(Client)) std::erase(FSQLs, sql);
}

void TCustomDAConnection::ClearRefs() {
  while (!FSQLs.empty()) {
    TCustomDASQL* sql = FSQLs.front();
    // The component survives and merely loses its connection; it is not freed here.
    sql->SetConnection(nullptr);
    // A component that reached this connection through another owner leaves the list here.
    std::erase(FSQLs, sql);
  }
  // Letting go unregisters each dataset; a copy is walked.
  std::vector<db::TDataSet*> dataSets;
  for (int i = 0; i < DataSetCount(); ++i) dataSets.push_back(DataSets(i));
  // Datasets of other classes are left as they are.
  for (db::TDataSet* dataSet : dataSets) {
    if (auto* daDataSet = dynamic_cast<TCustomDADataSet*>(dataSet))
      daDataSet->SetConnection(nullptr);
    else if (auto* metaData = dynamic_cast<TDAMetaData*>(dataSet))
      metaData->SetConnection(nullptr);
  }
}

// The smart pointer frees the component if SetConnection raises. On success the caller owns it, as
// no component owner is given.
TCustomDASQL* TCustomDAConnection::CreateSQL() {
  auto sql = std::make_unique<TCustomDASQL>(nullptr);
  sql->SetConnection(this);
  return sql.release();
}

TCustomDADataSet* TCustomDAConnection::CreateDataSet(rtl::TComponent* Owner) {
  auto dataSet = std::make_unique<TCustomDADataSet>(Owner);
  dataSet->SetConnection(this);
  return dataSet.release();
}

void TCustomDAConnection::CreateInternalSQL() {
  // Created at first use and then kept, so parameters set through ParamByName belong to this one
  // command.
  if (FCommand == nullptr) FCommand.reset(CreateSQL());
  // Passed on at each call, so a later change of FDebug still reaches the existing command.
  FCommand->SetDebug(FDebug);
}

TCustomDASQL* TCustomDAConnection::GetInternalSQL() {
  CreateInternalSQL();
  return FCommand.get();
}

TDAParam* TCustomDAConnection::ParamByName(const String& Name) { return GetInternalSQL()->ParamByName(Name); }

// ---- login and properties ----

void TCustomDAConnection::GetLoginParams(rtl::TStrings& LoginParams) const {
  // Written as name=value lines so that SetLoginParams can find each value by the same name.
  LoginParams.Add(String(SServer) + u"=" + Server());
  LoginParams.Add(String(SUsername) + u"=" + FUsername);
  LoginParams.Add(String(SPassword) + u"=" + FPassword);
}

void TCustomDAConnection::SetLoginParams(const rtl::TStrings& LoginParams) {
  SetServer(LoginParams.Values(SServer));
  SetUsername(LoginParams.Values(SUsername));
  SetPassword(LoginParams.Values(SPassword));
}

void TCustomDAConnection::SetUsername(const String& Value) {
  if (Value == FUsername) return;
  // Closes the link while the old value is still in place, so disconnect handlers see the login
  // that was in use. An equal value returns above and leaves the link open.
  Disconnect();
  FUsername = Value;
}

void TCustomDAConnection::SetPassword(const String& Value) {
  if (Value == FPassword) return;
  Disconnect();
  FPassword = Value;
}

void TCustomDAConnection::SetServer(const String& Value) {
  if (Value == FServer) return;
  Disconnect();
  FServer = Value;
}

void TCustomDAConnection::SetAutoCommit(bool Value) {
  // Kept even without a provider connection, and RestoreAutoCommit reads it later.
  FAutoCommit = Value;
  if (FIConnection != nullptr) FIConnection->SetProp(prAutoCommit, Value);
}

void TCustomDAConnection::SetConvertEOL(bool Value) {
  FConvertEOL = Value;
  if (FIConnection != nullptr) FIConnection->SetProp(prConvertEOL, Value);
}

// Changes the provider's setting but not FAutoCommit, which is how RestoreAutoCommit knows what to
// put back.
void TCustomDAConnection::SuppressAutoCommit() {
  if (FIConnection != nullptr) FIConnection->SetProp(prAutoCommit, false);
}

void TCustomDAConnection::RestoreAutoCommit() {
  if (FIConnection != nullptr) FIConnection->SetProp(prAutoCommit, FAutoCommit);
}

void TCustomDAConnection::SetPooling(bool Value) {
  if (Value != FPooling) {
    Disconnect();
    // Pooled and private provider connections are obtained in different ways, so the present one
    // is given up and the next connect acquires one the new way.
    FreeIConnection();
  }
  FPooling = Value;
}

void TCustomDAConnection::SetIOHandler(TCRIOHandler* Value) {
  if (Value == FIOHandler) return;
  if (FIOHandler != nullptr) {
    TCRIOHandlerUtils::UnRegisterClient(FIOHandler, this);
    FIOHandler->RemoveFreeNotification(this);
  }
  // Comes before the field changes, because the open link still uses the old handler.
  Disconnect();
  FIOHandler = Value;
  if (FIOHandler != nullptr) {
    TCRIOHandlerUtils::RegisterClient(FIOHandler, this);
    FIOHandler->FreeNotification(this);
  }
  // An existing provider connection outlives the disconnect, so it has to be told about the new
  // handler.
  if (FIConnection != nullptr) FIConnection->SetIOHandler(FIOHandler);
}

void TCustomDAConnection::SetOptions(TDAConnectionOptions* Value) { FOptions->Assign(Value); }

void TCustomDAConnection::SetPoolingOptions(TPoolingOptions* Value) { FPoolingOptions->Assign(Value); }

void TCustomDAConnection::SetDataTypeMap(TDAMapRules* Value) { FDataTypeMap->Assign(Value); }

String TCustomDAConnection::ConnectString() const { return FConnectionStringBuilder->ConnectionString(); }

void TCustomDAConnection::SetConnectString(const String& Value) { FConnectionStringBuilder->SetConnectionString(Value); }

// The string builder calls this and its counterpart below through the lambdas in
// CreateConnectStringBuilder. An id must be handled in both to be read and written; an unknown one
// raises.
rtl::Variant TCustomDAConnection::GetConnectionStringParam(Integer Id) {
  switch (Id) {
    case cpLoginPrompt: return LoginPrompt();
    case cpPooling: return FPooling;
    case cpConnectionLifetime: return FPoolingOptions->ConnectionLifetime();
    case cpMaxPoolSize: return FPoolingOptions->MaxPoolSize();
    case cpMinPoolSize: return FPoolingOptions->MinPoolSize();
    case cpValidateConnection: return FPoolingOptions->Validate();
    default: throw rtl::Exception(SConnectionParameterUnknown);
  }
}

void TCustomDAConnection::SetConnectionStringParam(Integer Id, const rtl::Variant& Value) {
  switch (Id) {
    case cpLoginPrompt: SetLoginPrompt(Value.AsBoolean()); break;
    // Uses the setter, so a string that changes pooling also closes the link and drops the
    // provider connection.
    case cpPooling: SetPooling(Value.AsBoolean()); break;
    case cpConnectionLifetime: FPoolingOptions->SetConnectionLifetime(Value.AsInteger()); break;
    case cpMaxPoolSize: FPoolingOptions->SetMaxPoolSize(Value.AsInteger()); break;
    case cpMinPoolSize: FPoolingOptions->SetMinPoolSize(Value.AsInteger()); break;
    case cpValidateConnection: FPoolingOptions->SetValidate(Value.AsBoolean()); break;
    default: throw rtl::Exception(SConnectionParameterUnknown);
  }
}

// The password is stored only as "EncryptedPassword"; a plain "Password" of older forms
// is still read.
void TCustomDAConnection::DefinePublished(rtl::TPublishedTable& Table) {
  Table.Republish(u"Connected").Stored(&TCustomDAConnection::IsConnectedStored);
}

// In disconnected mode an open link may just be serving a request, so it is not saved as a lasting
// Connected.
bool TCustomDAConnection::IsConnectedStored() const { return Connected() && !FOptions->DisconnectedMode(); }

void TCustomDAConnection::RemoveFromPool() {
  // Marks the connection without closing it. DoDisconnect later sees the mark and closes the link
  // instead of handing it back to the pool.
  if (FIConnection != nullptr) FIConnection->SetIsValid(false);
}

void TCustomDAConnection::MonitorMessage(const String& Msg) {
  if (TDASQLMonitorClass monitorClass = SQLMonitorClass()) monitorClass->CustomMessage(this, Msg);
}

String TCustomDAConnection::EncryptPassword(const String& Password) {
  return StoredPasswordText(Password, [this](const rtl::TBytes& Bytes) { return EncryptBytes(Bytes); });
}

String TCustomDAConnection::DecryptPassword(const String& Text) {
  return PasswordFromStoredText(Text, [this](const rtl::TBytes& Bytes) { return DecryptBytes(Bytes); });
}

// Both directions use the same function, so an override of one needs a matching override of the
// other to keep stored passwords readable.
rtl::TBytes TCustomDAConnection::EncryptBytes(const rtl::TBytes& Bytes) { return ComplementBytes(Bytes); }

rtl::TBytes TCustomDAConnection::DecryptBytes(const rtl::TBytes& Bytes) { return ComplementBytes(Bytes); }

void TCustomDAConnection::DefineProperties(rtl::TFiler& Filer) {
  TCustomConnection::DefineProperties(Filer);
  Filer.DefineProperty(
      u"Password", [this](rtl::TReader& Reader) { SetPassword(Reader.ReadString()); }, nullptr, false);
  // Nothing is written for an empty password. If a form holds both properties, the one read later
  // wins.
  Filer.DefineProperty(
      u"EncryptedPassword", [this](rtl::TReader& Reader) { SetPassword(DecryptPassword(Reader.ReadString())); },
      [this](rtl::TWriter& Writer) { Writer.WriteString(EncryptPassword(FPassword)); }, !FPassword.empty());
}

// ---- factories ----

std::unique_ptr<TDAConnectionOptions> TCustomDAConnection::CreateOptions() {
  return std::make_unique<TDAConnectionOptions>(this);
}

std::unique_ptr<TPoolingOptions> TCustomDAConnection::CreatePoolingOptions() {
  return std::make_unique<TPoolingOptions>(this);
}

std::unique_ptr<TDAMapRules> TCustomDAConnection::CreateDataTypeMap() {
  return std::make_unique<TDAConnectionMapRules>(this);
}

std::unique_ptr<TConnectionStringBuilder> TCustomDAConnection::CreateConnectStringBuilder() {
  return TConnectionStringBuilder::Create<TCRConnectionStringBuilder>(
      [this](Integer Id, const rtl::Variant& Value) { SetConnectionStringParam(Id, Value); },
      [this](Integer Id) { return GetConnectionStringParam(Id); });
}

// A provider must override this; AcquireIConnection calls it for each connection that does not
// come from a pool.
TCRConnectionClass TCustomDAConnection::GetIConnectionClass() const {
  rtl::AssertFailed(SMustBeOverrided, __FILE__, __LINE__);
}

TCRCommandClass TCustomDAConnection::GetICommandClass() const {
  rtl::AssertFailed(SMustBeOverrided, __FILE__, __LINE__);
}

TCRRecordSetClass TCustomDAConnection::GetIRecordSetClass() const {
  rtl::AssertFailed(SMustBeOverrided, __FILE__, __LINE__);
}

TCRMetaDataClass TCustomDAConnection::GetIMetaDataClass() const {
  rtl::AssertFailed(SMustBeOverrided, __FILE__, __LINE__);
}

// The caller owns the result, as with CreateSQL.
TDAMetaData* TCustomDAConnection::CreateMetaData() {
  auto metaData = std::make_unique<TDAMetaData>(nullptr);
  metaData->SetConnection(this);
  return metaData.release();
}

TCRTransactionClass TCustomDAConnection::GetITransactionClass() const {
  rtl::AssertFailed(SMustBeOverrided, __FILE__, __LINE__);
}

TDASQLMonitorClass TCustomDAConnection::SQLMonitorClass() const { return &TCustomDASQLMonitor::StaticClass(); }

const TDAFieldTypeMap& TCustomDAConnection::GetFieldTypeMapClass() const {
  // The const is cast away because GetInternalSQL may have to create the command first.
  return const_cast<TCustomDAConnection*>(this)->GetInternalSQL()->GetFieldTypeMapClass();
}

// The plain pointer is kept by Init and freed in releaseForDestruction.
TDATransaction* TCustomDAConnection::CreateTransaction() {
  auto* transaction = new TDATransaction(nullptr);
  transaction->SetDefaultConnection(this);
  return transaction;
}

// ---- provider connection ----

void TCustomDAConnection::CreateIConnection() {
  // A connection kept from an earlier connect is used again instead of being replaced.
  if (FIConnection == nullptr) SetIConnection(AcquireIConnection());
}

// Takes a connection from the pool or creates a private one. With pooling on but no manager class,
// the result is private too.
std::unique_ptr<TCRConnection> TCustomDAConnection::AcquireIConnection() {
  std::unique_ptr<TCRConnection> connection;
  if (FPooling && GetConnectionPoolingManagerClass() != nullptr) {
    std::unique_ptr<TCRConnectionParameters> parameters = GetConnectionParametersClass()();
    FillConnectionParameters(*parameters);
    connection.reset(
        TCRConnectionPoolManager::GetConnection(GetConnectionPoolingManagerClass(), *parameters, SQLMonitorClass()));
    if (FIOHandler != nullptr) TCRIOHandlerUtils::UnRegisterClient(FIOHandler, connection.get());
  } else {
    connection = GetIConnectionClass()();
    FillConnectionProps(*connection);
  }
  // Applies to both kinds: these options are not among the pool parameters, so a pooled connection
  // may arrive with other values.
  SetConnectionProps(*connection);
  return connection;
}

TCRConnectionParametersClass TCustomDAConnection::GetConnectionParametersClass() const {
  return [] { return std::make_unique<TCRConnectionParameters>(); };
}

void TCustomDAConnection::FillConnectionParameters(TCRConnectionParameters& ConnectionParameters) {
  ConnectionParameters.MinPoolSize = FPoolingOptions->MinPoolSize();
  ConnectionParameters.MaxPoolSize = FPoolingOptions->MaxPoolSize();
  ConnectionParameters.ConnectionLifeTime = FPoolingOptions->ConnectionLifetime();
  ConnectionParameters.Validate = FPoolingOptions->Validate();
  ConnectionParameters.Username = FUsername;
  ConnectionParameters.Password = FPassword;
  ConnectionParameters.Server = GetServer();
  ConnectionParameters.OnError = TErrorProc(this, &TCustomDAConnection::DoError);
  ConnectionParameters.IOHandler = FIOHandler;
}

void TCustomDAConnection::FillConnectionProps(TCRConnection& Connection) {
  Connection.SetUsername(FUsername);
  Connection.SetPassword(FPassword);
  Connection.SetServer(GetServer());
  Connection.SetIOHandler(FIOHandler);
  Connection.FOnError = TErrorProc(this, &TCustomDAConnection::DoError);
}

void TCustomDAConnection::SetConnectionProps(TCRConnection& Connection) {
  // Lets the provider connection obtain another one by the same path, with the same options
  // applied.
  Connection.FGetPooledConnection = [this] { return AcquireIConnection(); };
  Connection.SetProp(prDisconnectedMode, FOptions->DisconnectedMode());
  Connection.SetProp(prEnableBCD, FOptions->EnableBCD());
  Connection.SetProp(prEnableFMTBCD, FOptions->EnableFMTBCD());
  Connection.SetProp(prUuidWithBraces, FOptions->UuidWithBraces());
}

// Swaps the provider connection and hands the old one back, so the caller decides whether it is
// destroyed or returned to a pool.
std::unique_ptr<TCRConnection> TCustomDAConnection::SetIConnection(std::unique_ptr<TCRConnection> Value) {
  // Commands are switched before the old connection is let go, so none keeps a pointer to it. When
  // clearing during destruction this is skipped.
  if (Value != nullptr || (FIConnection != nullptr && !isDestroying()))
    for (TCustomDASQL* sql : FSQLs)
      if (TCRCommand* command = sql->GetICommand()) command->SetConnection(Value.get());
  std::unique_ptr<TCRConnection> previous = std::move(FIConnection);
  FIConnection = std::move(Value);
  if (FIConnection != nullptr) {
    // Bound at each swap, so a pooled connection reports to the component that holds it now.
    FIConnection->FOnError = TErrorProc(this, &TCustomDAConnection::DoError);
    FIConnection->FOnReconnectError = TReconnectProc(this, &TCustomDAConnection::Disconnect);
    FIConnection->FOnReconnectSuccess = TReconnectProc(this, &TCustomDAConnection::DoAfterConnect);
    FIConnection->FComponent = this;
  }
  return previous;
}

void TCustomDAConnection::FreeIConnection() {
  if (FIConnection == nullptr) return;
  // Must come before the swap, because the transactions are detached by the pointer still held in
  // FIConnection.
  DetachITransactions();
  std::unique_ptr<TCRConnection> previous = SetIConnection(nullptr);
  // Its pool counts it as taken until it comes back.
  if (previous->Pool() != nullptr) previous.release()->ReturnToPool();
}

// A shared provider transaction is dropped as a whole. One that is not shared may span other
// connections, so it loses just this one.
void TCustomDAConnection::DetachITransactions() {
  for (TDATransaction* transaction : FTransactions) {
    TCRTransaction* iTransaction = transaction->GetITransaction();
    if (iTransaction == nullptr) continue;
    if (transaction->ShareTransaction())
      transaction->DropSharedITransaction();
    else
      iTransaction->RemoveConnection(FIConnection.get());
  }
}

// ---- transactions ----

void TCustomDAConnection::CloseTransactions() {
  // Walks a copy, since closing a transaction may change FTransactions.
  for (TDATransaction* transaction : std::vector<TDATransaction*>(FTransactions)) transaction->CloseTransaction(true);
  DetachITransactions();
}

void TCustomDAConnection::SetDefaultTransaction(TDATransaction* Value) {
  // Passing the internal transaction means no explicit default, which UsedTransaction answers with
  // the internal one anyway.
  if (Value == FInternalDefTransaction) Value = nullptr;
  if (Value == FDefaultTransaction) return;
  if (FDefaultTransaction != nullptr) {
    FDefaultTransaction->RemoveFreeNotification(this);
    DoRemoveTransaction(FDefaultTransaction);
  }
  if (Value != nullptr) {
    DoAddTransaction(Value);
    Value->FreeNotification(this);
  }
  // Set last, because RemoveTransaction clears the field when the old default leaves the list.
  FDefaultTransaction = Value;
}

TDATransaction* TCustomDAConnection::UsedTransaction() const {
  return FDefaultTransaction != nullptr ? FDefaultTransaction : FInternalDefTransaction;
}

TDATransaction* TCustomDAConnection::ClientTransaction(TDATransaction* Chosen) const {
  // Without support for several transactions the client's choice is ignored and the connection's
  // own transaction serves.
  TDATransaction* transaction = IsMultipleTransactionsSupported() ? Chosen : nullptr;
  return transaction != nullptr ? transaction : UsedTransaction();
}

// Makes sure a transaction is running for the client and returns its provider object, or null when
// the provider does not support several.
TCRTransaction* TCustomDAConnection::TakeClientTransaction(TDATransaction* Used, bool NoConnectCheck,
                                                           rtl::TComponent* Client) {
  if (!IsMultipleTransactionsSupported()) return nullptr;
  if (Used == nullptr) db::DatabaseError(STransactionNotAssigned, Client);
  if (NoConnectCheck)
    Used->AutoStartTransaction();
  else if (!Used->Active())
    Used->StartTransaction();
  return Used->GetITransaction();
}

void TCustomDAConnection::ReleaseClientRequest(TDATransaction* Used) {
  // Released before the count drops, because a transaction still active would keep
  // InternalDisconnect from closing the link.
  if (IsMultipleTransactionsSupported() && Used != nullptr) Used->ReleaseTransaction();
  InternalDisconnect();
}

void TCustomDAConnection::AddTransaction(TDATransaction* Transaction) {
  // Adding the same transaction twice leaves one entry.
  if (std::find(FTransactions.begin(), FTransactions.end(), Transaction) == FTransactions.end())
    FTransactions.push_back(Transaction);
}

void TCustomDAConnection::RemoveTransaction(TDATransaction* Transaction) {
  std::erase(FTransactions, Transaction);
  if (FDefaultTransaction == Transaction) FDefaultTransaction = nullptr;
}

// Links both sides and returns the position in FTransactions; for a transaction already listed,
// that is its existing position.
Integer TCustomDAConnection::DoAddTransaction(TDATransaction* Transaction) {
  AddTransaction(Transaction);
  if (Transaction != nullptr) Transaction->DoAddConnection(this);
  const auto it = std::find(FTransactions.begin(), FTransactions.end(), Transaction);
  return static_cast<Integer>(it - FTransactions.begin());
}

void TCustomDAConnection::DoRemoveTransaction(TDATransaction* Transaction) {
  // The transaction forgets this connection first, then the list entry and a matching default are
  // dropped.
  if (Transaction != nullptr) Transaction->DoRemoveConnection(this);
  RemoveTransaction(Transaction);
}

// CanActivate is passed on just for the internal transaction; the others are asked with False. The
// search stops at the first one that is active.
bool TCustomDAConnection::DetectInTransaction(bool CanActivate) const {
  for (TDATransaction* transaction : FTransactions)
    if (transaction->GetInTransaction(transaction == FInternalDefTransaction && CanActivate)) return true;
  return false;
}

}  // namespace velmora::dac
