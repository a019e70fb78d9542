/*
 * Provides the shared half of a byte-stream transport (buffered reads, retried writes, a one-time
 * close and a background thread that waits for data), while a concrete transport supplies the raw
 * operations. Read drains the read-ahead buffer before it turns to ReadNoWait. The receive thread
 * waits on an event, then in WaitForData, and runs a callback under its own lock; when its loop
 * ends it closes the transport itself. The option objects copy themselves field by field, and
 * TCRVioHandler passes its own copies to a pluggable handler, whose Connect must return a handle
 * before data can flow.
 */
#include "dac/net/CRVio.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>

#include "dac/core/CLRClasses.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Ticks.h"

namespace velmora::dac {

using namespace rtl;

namespace {

const String kInputOutputError = u"Input/Output error";
const String kNotOverriden = u"Not overriden in an inherited class";

void checkRange(const TBytes& buffer, Integer offset, Integer count) {
  // Negative values are rejected first because the casts would turn them into huge sizes; adding
  // as std::size_t keeps the sum from overflowing Integer. For a 10-byte array, offset 8 with
  // count 3 gives 11 and raises, while offset 10 with count 0 passes.
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > buffer.size())
    throw ArgumentException(u"Offset and count exceed the buffer");
}

}  // namespace

SocketException SocketException::CreateFmt(const String& msg, std::initializer_list<Variant> args, Integer errorCode) {
  return SocketException(Format(msg, args), errorCode);
}

// ---- Asynchronous receive ----

TAsyncThread::TAsyncThread(std::unique_ptr<TAsyncThread>& slot, TCRVio* vio, const AsyncCallback& callbackProc,
                           Byte* buffer, Integer offset, Integer size)
    : FVio(vio), FCallbackProc(callbackProc), FBuffer(buffer), FOffset(offset), FSize(size) {
  // The slot owns the thread from here on, so the code that calls new keeps only a raw pointer and
  // must not delete it.
  slot.reset(this);
  // Signalled before Start, so the first wait in Execute passes at once.
  FResumedEvent.SetEvent();
}

// Joining is left to the derived destructor: when this one runs, the derived part that Execute
// belongs to is already gone.
TAsyncThread::~TAsyncThread() = default;

// Gives a parked thread a new request. The event is set only after the fields are stored, so the
// woken thread finds the new callback.
void TAsyncThread::Restart(TCRVio* vio, const AsyncCallback& callbackProc, Byte* buffer, Integer offset,
                           Integer size) {
  {
    std::lock_guard<TCriticalSection> guard(FLock);
    FVio = vio;
    FCallbackProc = callbackProc;
    FBuffer = buffer;
    FOffset = offset;
    FSize = size;
  }
  FResumedEvent.SetEvent();
}

// Resets the event first, so the loop parks on its next pass, then clears the callback under
// FLock, which waits out a callback running on another thread. A WaitForData in progress is not
// interrupted; when it ends, Execute finds no callback and calls nothing.
void TAsyncThread::Pause() {
  FResumedEvent.ResetEvent();
  std::lock_guard<TCriticalSection> guard(FLock);
  FCallbackProc = nullptr;
}

// Serves as the busy flag: a stored callback means that a request or the non-blocking mode
// occupies the thread.
bool TAsyncThread::HasCallback() {
  std::lock_guard<TCriticalSection> guard(FLock);
  return static_cast<bool>(FCallbackProc);
}

void TAsyncReceiveThread::Execute() {
  try {
    while (!Terminated()) {
      // Parks here while paused. The event is manual-reset, so it stays set after a callback and
      // the loop goes straight back to waiting for data until Pause resets it.
      FResumedEvent.WaitFor(INFINITE);
      // Terminate also sets the event through TerminatedSet, so waking up does not by itself mean
      // there is a request.
      if (Terminated()) break;
      if (!FVio->WaitForData(-1) || Terminated()) continue;
      // Held during the callback, so Pause on another thread cannot return halfway through one. A
      // callback that pauses its own thread takes the lock a second time, which therefore has to
      // be re-entrant.
      std::lock_guard<TCriticalSection> guard(FLock);
      // A copy: the callback may pause the thread, which clears the stored one.
      const AsyncCallback callback = FCallbackProc;
      if (callback) callback(nullptr);
    }
  } catch (...) {
    // The loop ends on any failure; the transport is closed below either way.
  }
  try {
    // Runs on the receive thread itself; releaseReceiveThread notices this and skips the join.
    FVio->Close();
  } catch (...) {
    // Nobody is left to report a failing close to.
  }
  {
    // With the callback gone HasCallback gives false, so a later EndReceive raises instead of
    // reading.
    std::lock_guard<TCriticalSection> guard(FLock);
    FCallbackProc = nullptr;
  }
  // Stored last: once Finished gives true, the close attempt and the callback reset are done.
  FFinished.store(true);
}

// ---- TCRVio ----

TCRVio::TCRVio() = default;

TCRVio::~TCRVio() {
  CloseForDestroy();
}

void TCRVio::CloseForDestroy() noexcept {
  try {
    Close();
  } catch (...) {
    // A transport being freed has nobody to report a failing close to.
  }
  // Covers the case where Close raised before it released the thread; the destructor of
  // TAsyncReceiveThread then stops and joins it.
  FReceiveThread.reset();
}

void TCRVio::SetTimeout(Integer value) {
  SetReceiveTimeout(value);
  SetConnectionTimeout(value);
}

// A yes-or-no answer, not a byte count: 1 means that WaitForData reports data without waiting.
Integer TCRVio::GetAvailable() { return WaitForData(0) ? 1 : 0; }

// Prepares the shared state for a new connection and opens nothing, hence the false result.
// Clearing the buffer positions keeps bytes read ahead on an earlier connection from being served
// on the next one.
bool TCRVio::TryConnect() {
  FClosing.store(false);
  FBufferLen = 0;
  FBufferPos = 0;
  FBuffer.assign(kReadAheadSize, 0);
  return false;
}

// A thread that joined itself would wait forever, so a call from the receive thread leaves the
// object in place for a later Close from another thread or for the destructor.
void TCRVio::releaseReceiveThread() {
  if (FReceiveThread && !FReceiveThread->IsCurrentThread()) {
    FReceiveThread->TerminateAndWait();
    FReceiveThread.reset();
  }
}

void TCRVio::fireOnClose() noexcept {
  TNotifyEvent onClose;
  {
    // The swap empties OnClose under the lock, which makes it fire once; the handler then runs
    // outside the lock.
    std::lock_guard<TCriticalSection> guard(FEvClose);
    std::swap(onClose, OnClose);
  }
  if (!onClose) return;
  try {
    onClose(this);
  } catch (...) {
    // A close notification never stops a close.
  }
}

void TCRVio::Close() {
  bool first = false;
  if (!FClosing.load()) {
    std::lock_guard<TCriticalSection> guard(FEvClose);
    // The exchange picks one winner among racing callers; the test before it merely spares the
    // lock when closing has already begun.
    first = !FClosing.exchange(true);
  }
  // Later callers still collect the thread. This matters after Execute closed the transport
  // itself, because that call could not join its own thread.
  if (!first) {
    releaseReceiveThread();
    return;
  }
  // OnClose fires also when a close step raises.
  struct FireOnClose {
    TCRVio* vio;
    ~FireOnClose() { vio->fireOnClose(); }
  } fire{this};
  ShutdownSend();
  if (FReceiveThread) {
    // The order matters: the flag is set first so the loop ends once its wait returns, the channel
    // is closed next because the thread may sit in a wait without limit, and the join comes last.
    FReceiveThread->Terminate();
    CloseChannel();
    releaseReceiveThread();
  } else {
    CloseChannel();
  }
}

// Serves a request from the read-ahead buffer, then from the channel. With 30 bytes buffered and
// 100 wanted, it takes 30, refills because the remaining 70 are below 2048, and if 1000 arrive it
// takes 70 and keeps 930. If only 50 arrive, the last 20 are read directly into the caller's
// buffer.
Integer TCRVio::Read(Byte* buffer, Integer offset, Integer count) {
  Integer result = 0;
  auto takeBuffered = [&]() {
    const Integer n = std::min(count, FBufferLen - FBufferPos);
    if (n > 0) {
      std::memcpy(buffer + offset, FBuffer.data() + FBufferPos, static_cast<std::size_t>(n));
      offset += n;
      result += n;
      FBufferPos += n;
      count -= n;
    }
    // Both positions return to 0 once drained, which the refill relies on because it writes from
    // the start of FBuffer.
    if (FBufferPos >= FBufferLen) {
      FBufferPos = 0;
      FBufferLen = 0;
    }
  };
  takeBuffered();
  if (count <= 0) return result;
  VELMORA_ASSERT(FBufferLen == 0, u"Read-ahead buffer is not empty");
  // Larger remainders skip the buffer and so avoid a second copy.
  if (count < 2048) {
    if (FBuffer.size() < static_cast<std::size_t>(kReadAheadSize)) FBuffer.assign(kReadAheadSize, 0);
    FBufferLen = ReadNoWait(FBuffer.data(), 0, kReadAheadSize);
    if (FBufferLen == 0 && FLastErrorCode != 0) return result;
    takeBuffered();
  }
  while (count > 0) {
    const Integer n = ReadNoWait(buffer, offset, count);
    if (n <= 0) break;
    offset += n;
    result += n;
    count -= n;
  }
  return result;
}

// Repeats WriteNoWait until everything is sent. Without an error code, a send of nothing is tried
// again after 10 ms; the third such send in a row ends the loop, so at most two sleeps pass
// without progress. A successful send restores the full allowance, and the caller must compare the
// result with count.
Integer TCRVio::Write(const Byte* buffer, Integer offset, Integer count) {
  Integer result = 0;
  int retries = 3;
  while (count > 0) {
    const Integer n = WriteNoWait(buffer, offset, count);
    if (n > 0) {
      offset += n;
      result += n;
      count -= n;
      retries = 3;
    } else {
      if (FLastErrorCode != 0 || retries == 1) break;
      Sleep(10);
      --retries;
    }
  }
  return result;
}

Integer TCRVio::Read(TBytes& buffer, Integer offset, Integer count) {
  checkRange(buffer, offset, count);
  return Read(buffer.data(), offset, count);
}

Integer TCRVio::Write(const TBytes& buffer, Integer offset, Integer count) {
  checkRange(buffer, offset, count);
  return Write(buffer.data(), offset, count);
}

// GetAvailable and the receive thread both depend on this call, so a concrete transport that uses
// either has to override it.
bool TCRVio::WaitForData(Integer) {
  VELMORA_ASSERT(false, u"WaitForData");
  return false;
}

// Allows one outstanding request. The buffer is only remembered here and filled in EndReceive, so
// it must stay valid until then. The result is null, as is the argument the callback receives.
const IScAsyncResult* TCRVio::BeginReceive(Byte* buffer, Integer offset, Integer size, const AsyncCallback& callback,
                                           TObject*) {
  if (FReceiveThread && FReceiveThread->HasCallback()) throw Exception(kInputOutputError);
  if (FReceiveThread) {
    FReceiveThread->Restart(this, callback, buffer, offset, size);
  } else {
    auto* thread = new TAsyncReceiveThread(FReceiveThread, this, callback, buffer, offset, size);
    thread->Start();
  }
  return nullptr;
}

Integer TCRVio::EndReceive(const IScAsyncResult*) {
  if (!FReceiveThread || !FReceiveThread->HasCallback()) throw Exception(kInputOutputError);
  TAsyncThread* thread = FReceiveThread.get();
  // Pausing first frees the thread for the next BeginReceive and stops further callbacks for data
  // about to be read.
  thread->Pause();
  Integer result = 0;
  if (Connected()) {
    result = ReadNoWait(thread->RequestBuffer(), thread->RequestOffset(), thread->RequestSize());
    if (result < 1) {
      // End of stream or failure: ending the loop makes Execute close the transport. An error is
      // raised only if the transport was not already closing.
      thread->Terminate();
      if (!FLastError.empty() && !FClosing.load()) throw SocketException(FLastError, FLastErrorCode);
    }
  }
  return result;
}

void TCRVio::fireAsyncReceive(const IScAsyncResult*) {
  if (OnAsyncReceive) OnAsyncReceive(this);
}

void TCRVio::SetNonBlocking(bool value) {
  if (value == FNonBlocking) return;
  if (FReceiveThread && FReceiveThread->HasCallback()) throw Exception(kInputOutputError);
  FNonBlocking = value;
  if (value) {
    const AsyncCallback callback(this, &TCRVio::fireAsyncReceive);
    if (FReceiveThread) {
      // No buffer is passed, because this callback only notifies and reads nothing. While data
      // stays unread, the loop keeps calling it.
      FReceiveThread->Restart(this, callback, nullptr, 0, 0);
    } else {
      auto* thread = new TAsyncReceiveThread(FReceiveThread, this, callback, nullptr, 0, 0);
      thread->Start();
    }
  } else if (FReceiveThread) {
    FReceiveThread->Pause();
  }
}

void TCRVio::StopAsync() {
  // Neither waits for the thread nor leaves the transport open: once Execute sees the flag, it
  // closes the transport on its way out.
  if (FReceiveThread) FReceiveThread->Terminate();
}

// ---- Option objects ----

bool TProxyOptions::Equals(const TProxyOptions* proxyOptions) const {
  return proxyOptions != nullptr && FHostname == proxyOptions->FHostname && FPort == proxyOptions->FPort &&
         FUsername == proxyOptions->FUsername && FPassword == proxyOptions->FPassword &&
         FSocksVersion == proxyOptions->FSocksVersion;
}

// Requires the exact class name, which makes the static_cast valid. ResolveDNS is copied although
// Equals ignores it, so objects that compare equal can still differ.
void TProxyOptions::AssignTo(TPersistent* dest) {
  if (dest != nullptr && dest->ClassName() == ClassName()) {
    auto* target = static_cast<TProxyOptions*>(dest);
    target->FHostname = FHostname;
    target->FPort = FPort;
    target->FUsername = FUsername;
    target->FPassword = FPassword;
    target->FSocksVersion = FSocksVersion;
    target->FResolveDNS = FResolveDNS;
    return;
  }
  TPersistent::AssignTo(dest);
}

// The defaults repeat the member initialisers in the class, so change both together.
void TProxyOptions::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TProxyOptions, Hostname);
  VELMORA_PROPERTY(table, TProxyOptions, Port);
  VELMORA_PROPERTY(table, TProxyOptions, Username);
  VELMORA_PROPERTY(table, TProxyOptions, Password);
  VELMORA_PROPERTY(table, TProxyOptions, SocksVersion).Default(svNoSocks);
  VELMORA_PROPERTY(table, TProxyOptions, ResolveDNS).Default(true);
}

TProxyOptions* THttpOptions::ProxyOptions() const {
  if (FProxyOptions == nullptr) throw ArgumentException(u"ProxyOptions");
  return FProxyOptions;
}

bool THttpOptions::Equals(const THttpOptions* httpOptions) const {
  return httpOptions != nullptr && FUrl == httpOptions->FUrl && FUsername == httpOptions->FUsername &&
         FPassword == httpOptions->FPassword && FTrustServerCertificate == httpOptions->FTrustServerCertificate;
}

// Accepts descendants too, unlike the exact-name test of the other option classes. The proxy
// pointer itself is not copied; its contents are, and only when both sides reference an object.
void THttpOptions::AssignTo(TPersistent* dest) {
  if (auto* target = dynamic_cast<THttpOptions*>(dest); target != nullptr && dest->InheritsFrom(u"THttpOptions")) {
    target->FEnabled = FEnabled;
    target->FUrl = FUrl;
    target->FUsername = FUsername;
    target->FPassword = FPassword;
    target->FTrustServerCertificate = FTrustServerCertificate;
    if (FProxyOptions != nullptr && target->FProxyOptions != nullptr) target->FProxyOptions->Assign(FProxyOptions);
    return;
  }
  TPersistent::AssignTo(dest);
}

void THttpOptions::DefineProperties(TFiler& filer) {
  TPersistent::DefineProperties(filer);
  using ReadInto = std::function<void(TProxyOptions& options, TReader& reader)>;
  // Registers a read-only entry: with no writer and a false data flag, the old names are accepted
  // on loading but not stored again.
  auto legacy = [this, &filer](const String& name, ReadInto read) {
    filer.DefineProperty(
        name,
        [this, read](TReader& reader) {
          // The value is read either way, so the rest of the description stays in step.
          TProxyOptions unused;
          read(FProxyOptions != nullptr ? *FProxyOptions : unused, reader);
        },
        nullptr, false);
  };
  legacy(u"ProxyOptions.Hostname", [](TProxyOptions& o, TReader& r) { o.SetHostname(r.ReadString()); });
  legacy(u"ProxyOptions.Port", [](TProxyOptions& o, TReader& r) { o.SetPort(r.ReadInteger()); });
  legacy(u"ProxyOptions.Username", [](TProxyOptions& o, TReader& r) { o.SetUsername(r.ReadString()); });
  legacy(u"ProxyOptions.Password", [](TProxyOptions& o, TReader& r) { o.SetPassword(r.ReadString()); });
}

// Enabled is not published here, although AssignTo copies it.
void THttpOptions::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, THttpOptions, Url);
  VELMORA_PROPERTY(table, THttpOptions, Username);
  VELMORA_PROPERTY(table, THttpOptions, Password);
  VELMORA_PROPERTY(table, THttpOptions, TrustServerCertificate).Default(false);
}

// Copies each field by hand, so a field added to the class must be added here as well.
void TSSLOptions::AssignTo(TPersistent* dest) {
  if (dest != nullptr && dest->ClassName() == ClassName()) {
    auto* target = static_cast<TSSLOptions*>(dest);
    target->FEnabled = FEnabled;
    target->FCA = FCA;
    target->FCert = FCert;
    target->FKey = FKey;
    target->FCipher = FCipher;
    target->FIgnoreServerCertificateValidity = FIgnoreServerCertificateValidity;
    target->FIgnoreServerCertificateConstraints = FIgnoreServerCertificateConstraints;
    target->FTrustServerCertificate = FTrustServerCertificate;
    target->FIgnoreServerCertificateInsecurity = FIgnoreServerCertificateInsecurity;
    target->FForceUseTrustServerCertificate = FForceUseTrustServerCertificate;
    target->FIdentityDNSName = FIdentityDNSName;
    return;
  }
  TPersistent::AssignTo(dest);
}

// ForceUseTrustServerCertificate and IdentityDNSName are left out, so they are set from code and
// travel only through AssignTo.
void TSSLOptions::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TSSLOptions, Enabled).NoDefault();
  VELMORA_PROPERTY(table, TSSLOptions, CA);
  VELMORA_PROPERTY(table, TSSLOptions, Cert);
  VELMORA_PROPERTY(table, TSSLOptions, Key);
  VELMORA_PROPERTY(table, TSSLOptions, Cipher);
  VELMORA_PROPERTY(table, TSSLOptions, IgnoreServerCertificateValidity).Default(false);
  VELMORA_PROPERTY(table, TSSLOptions, IgnoreServerCertificateConstraints).Default(false);
  VELMORA_PROPERTY(table, TSSLOptions, TrustServerCertificate).Default(false);
  VELMORA_PROPERTY(table, TSSLOptions, IgnoreServerCertificateInsecurity).Default(false);
}

void TSSHOptions::AssignTo(TPersistent* dest) {
  if (dest != nullptr && dest->ClassName() == ClassName()) {
    auto* target = static_cast<TSSHOptions*>(dest);
    target->FEnabled = FEnabled;
    target->FHostname = FHostname;
    target->FPort = FPort;
    target->FUsername = FUsername;
    target->FPassword = FPassword;
    target->FClientKey = FClientKey;
    target->FClientKeyPassword = FClientKeyPassword;
    target->FServerKey = FServerKey;
    target->FPath = FPath;
    return;
  }
  TPersistent::AssignTo(dest);
}

void TSSHOptions::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TSSHOptions, Enabled);
  VELMORA_PROPERTY(table, TSSHOptions, Hostname);
  VELMORA_PROPERTY(table, TSSHOptions, Port).NoDefault();
  VELMORA_PROPERTY(table, TSSHOptions, Username);
  VELMORA_PROPERTY(table, TSSHOptions, Password);
  VELMORA_PROPERTY(table, TSSHOptions, ClientKey);
  VELMORA_PROPERTY(table, TSSHOptions, ClientKeyPassword);
  VELMORA_PROPERTY(table, TSSHOptions, ServerKey);
  VELMORA_PROPERTY(table, TSSHOptions, Path);
}

// ---- Pluggable transport ----

TCRIOHandler::TCRIOHandler(TComponent* owner) : TComponent(owner), FList(std::make_unique<TList>()) {}

TCRIOHandler::~TCRIOHandler() = default;

// The two security calls have harmless defaults, so a handler without encryption need not override
// them.
void TCRIOHandler::SetIsSecure(TObject*, bool) {}

bool TCRIOHandler::GetIsSecure(TObject*) { return false; }

void TCRIOHandler::Renegotiate(TObject*) { VELMORA_ASSERT(false, kNotOverriden); }

void TCRIOHandler::Disconnect(TObject*) { VELMORA_ASSERT(false, kNotOverriden); }

Integer TCRIOHandler::ReadNoWait(TObject*, Byte*, Integer, Integer) {
  VELMORA_ASSERT(false, kNotOverriden);
  return 0;
}

// TCRVioHandler does not call this: its Read goes through TCRVio::Read to ReadNoWait.
Integer TCRIOHandler::Read(TObject*, Byte*, Integer, Integer) {
  VELMORA_ASSERT(false, kNotOverriden);
  return 0;
}

Integer TCRIOHandler::Write(TObject*, const Byte*, Integer, Integer) {
  VELMORA_ASSERT(false, kNotOverriden);
  return 0;
}

bool TCRIOHandler::WaitForData(TObject*, Integer) {
  VELMORA_ASSERT(false, kNotOverriden);
  return false;
}

Integer TCRIOHandler::GetTimeout(TObject*) {
  VELMORA_ASSERT(false, kNotOverriden);
  return 0;
}

// TCRVioHandler::Connect reaches this only when a positive time-out was set beforehand.
void TCRIOHandler::SetTimeout(TObject*, Integer) { VELMORA_ASSERT(false, kNotOverriden); }

void TCRIOHandlerUtils::RegisterClient(TCRIOHandler* obj, TObject* client) { obj->Clients()->Add(client); }

void TCRIOHandlerUtils::UnRegisterClient(TCRIOHandler* obj, TObject* client) { obj->Clients()->Remove(client); }

TCRVioHandler::TCRVioHandler(const String& hostname, Integer port, TCRIOHandler* ioHandler,
                             THttpOptions* httpOptions, TProxyOptions* proxyOptions, TSSLOptions* sslOptions,
                             TSSHOptions* sshOptions, TIPVersion ipVersion)
    : FIOHandler(ioHandler),
      FHostname(hostname),
      FPort(port),
      FIPVersion(ipVersion),
      FHttpOptions(std::make_unique<THttpOptions>()),
      FProxyOptions(std::make_unique<TProxyOptions>()),
      FSSLOptions(std::make_unique<TSSLOptions>()),
      FSSHOptions(std::make_unique<TSSHOptions>()) {
  // The handler is referenced, not owned, and must outlive this transport, whose destructor may
  // still disconnect through it.
  VELMORA_ASSERT(ioHandler != nullptr, u"TCRVioHandler needs an I/O handler");
  // The transport's own HTTP options reference no proxy object, so proxy settings reach the
  // handler only through the separate proxy argument.
  if (httpOptions != nullptr) FHttpOptions->Assign(httpOptions);
  if (proxyOptions != nullptr) FProxyOptions->Assign(proxyOptions);
  if (sslOptions != nullptr) FSSLOptions->Assign(sslOptions);
  if (sshOptions != nullptr) FSSHOptions->Assign(sshOptions);
}

// Disconnects while FHandle still exists; members are destroyed after this body.
TCRVioHandler::~TCRVioHandler() { CloseForDestroy(); }

bool TCRVioHandler::IsSecure() { return FHandle ? FIOHandler->GetIsSecure(FHandle.get()) : false; }

// Without a handle the value is dropped, not kept for Connect as a time-out is.
void TCRVioHandler::SetIsSecure(bool value) {
  if (FHandle) FIOHandler->SetIsSecure(FHandle.get(), value);
}

void TCRVioHandler::Renegotiate() {
  if (FHandle) FIOHandler->Renegotiate(FHandle.get());
}

Integer TCRVioHandler::GetTimeout() { return FHandle ? FIOHandler->GetTimeout(FHandle.get()) : FTimeout; }

// Must not fall back on TCRVio::SetTimeout: that calls SetReceiveTimeout, which this class routes
// back here, and the recursion would not end.
void TCRVioHandler::SetTimeout(Integer value) {
  if (FHandle) FIOHandler->SetTimeout(FHandle.get(), value);
  else FTimeout = value;
}

void TCRVioHandler::Connect() {
  // Called for its reset of the closing flag and read-ahead state; the false result carries no
  // news here.
  TryConnect();
  // Destroys the old handle before the handler opens a new one; assignment alone would do so only
  // afterwards. If Connect raises, the handle stays null and reads and writes return 0.
  FHandle.reset();
  FHandle = FIOHandler->Connect(FHostname, FPort, FHttpOptions.get(), FProxyOptions.get(), FSSLOptions.get(),
                                FSSHOptions.get(), FIPVersion);
  if (FTimeout > 0) FIOHandler->SetTimeout(FHandle.get(), FTimeout);
}

void TCRVioHandler::CloseChannel() {
  if (FHandle) FIOHandler->Disconnect(FHandle.get());
}

Integer TCRVioHandler::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  return FHandle ? FIOHandler->ReadNoWait(FHandle.get(), buffer, offset, count) : 0;
}

// Not needed here, because Write below goes directly to the handler and bypasses the retry loop of
// TCRVio::Write; a short count from the handler is returned as it is.
Integer TCRVioHandler::WriteNoWait(const Byte*, Integer, Integer) {
  VELMORA_ASSERT(false, u"Not implemented");
  return 0;
}

Integer TCRVioHandler::Read(Byte* buffer, Integer offset, Integer count) {
  return FHandle ? TCRVio::Read(buffer, offset, count) : 0;
}

Integer TCRVioHandler::Write(const Byte* buffer, Integer offset, Integer count) {
  return FHandle ? FIOHandler->Write(FHandle.get(), buffer, offset, count) : 0;
}

bool TCRVioHandler::WaitForData(Integer millisecondsTimeout) {
  return FHandle ? FIOHandler->WaitForData(FHandle.get(), millisecondsTimeout) : false;
}

// Raises before the base version could create a receive thread for the request.
const IScAsyncResult* TCRVioHandler::BeginReceive(Byte*, Integer, Integer, const AsyncCallback&, TObject*) {
  throw Exception(kInputOutputError);
}

Integer TCRVioHandler::EndReceive(const IScAsyncResult*) { throw Exception(kInputOutputError); }

}  // namespace velmora::dac
