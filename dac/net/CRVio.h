#pragma once
// The byte-stream transport every connection reads and writes through, its socket error,
// the option objects that carry proxy, tunnel, TLS and SSH settings down to transports, and
// the pluggable transport component with its adapter.

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "platform/rtl/Component.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Integer;
using rtl::String;
using rtl::TBytes;

enum TIPVersion { ivIPv4, ivIPv6, ivIPBoth };
VELMORA_ENUM_TYPE(TIPVersion, ivIPv4, ivIPv6, ivIPBoth)
enum TCRSocksVersion { svNoSocks, svSocks4, svSocks5 };
VELMORA_ENUM_TYPE(TCRSocksVersion, svNoSocks, svSocks4, svSocks5)

class SocketException : public rtl::Exception {
 public:
  explicit SocketException(const String& msg) : Exception(msg) {}
  SocketException(const String& msg, Integer errorCode, Integer helpContext = 0)
      : Exception(msg, helpContext), FErrorCode(errorCode) {}
  // The message built with the runtime's Format.
  static SocketException CreateFmt(const String& msg, std::initializer_list<rtl::Variant> args, Integer errorCode);
  String ClassName() const override { return u"SocketException"; }
  // The operating-system socket error code; 0 when the error has none.
  Integer ErrorCode() const { return FErrorCode; }

 private:
  Integer FErrorCode = 0;
};

// The library never passes anything but an empty result.
struct IScAsyncResult {};
using AsyncCallback = rtl::Event<void(const IScAsyncResult* result)>;

class TCRVio;

// Waits for readable data on a transport and reports it through a callback.
class TAsyncThread : public rtl::TThread {
 public:
  // Stores itself in slot before it starts, so the transport knows its thread at once.
  TAsyncThread(std::unique_ptr<TAsyncThread>& slot, TCRVio* vio, const AsyncCallback& callbackProc, Byte* buffer,
               Integer offset, Integer size);
  ~TAsyncThread() override;

  void Restart(TCRVio* vio, const AsyncCallback& callbackProc, Byte* buffer, Integer offset, Integer size);
  // After Pause returns no callback runs until the next Restart.
  void Pause();
  bool HasCallback();
  bool Finished() const { return FFinished.load(); }
  Byte* RequestBuffer() const { return FBuffer; }
  Integer RequestOffset() const { return FOffset; }
  Integer RequestSize() const { return FSize; }

 protected:
  void TerminatedSet() override { FResumedEvent.SetEvent(); }

  std::atomic<bool> FFinished{false};
  rtl::TCriticalSection FLock;
  rtl::TEvent FResumedEvent{true, false};
  TCRVio* FVio;
  AsyncCallback FCallbackProc;
  Byte* FBuffer;
  Integer FOffset;
  Integer FSize;
};

class TAsyncReceiveThread final : public TAsyncThread {
 public:
  using TAsyncThread::TAsyncThread;
  ~TAsyncReceiveThread() override { TerminateAndWait(); }

 protected:
  void Execute() override;
};

class TCRVio : public rtl::TObject {
 public:
  static constexpr Integer kReadAheadSize = 32768;

  TCRVio();
  ~TCRVio() override;

  Integer Timeout() { return GetTimeout(); }
  Integer ConnectionTimeout() { return GetConnectionTimeout(); }
  Integer SendTimeout() { return GetSendTimeout(); }
  Integer ReceiveTimeout() { return GetReceiveTimeout(); }
  bool Connected() { return GetConnected(); }
  Integer Available() { return GetAvailable(); }
  const String& LastError() const { return FLastError; }
  Integer LastErrorCode() const { return FLastErrorCode; }
  bool NonBlocking() const { return FNonBlocking; }
  void SetNonBlocking(bool value);
  // Assign before the transport is shared between threads. Fires once, after the first of
  // racing closes, and is cleared then.
  rtl::TNotifyEvent OnClose;
  rtl::TNotifyEvent OnAsyncReceive;

  virtual Integer GetTimeout() { return GetReceiveTimeout(); }
  // A provider sets its connect time limit and its receive time-out through this one call.
  virtual void SetTimeout(Integer value);
  virtual Integer GetConnectionTimeout() { return 0; }
  virtual void SetConnectionTimeout(Integer) {}
  virtual Integer GetSendTimeout() { return 0; }
  virtual void SetSendTimeout(Integer) {}
  virtual Integer GetReceiveTimeout() { return 0; }
  virtual void SetReceiveTimeout(Integer) {}
  virtual bool GetConnected() { return !FClosing.load(); }
  virtual Integer GetAvailable();

  // Opens the channel; network failures leave LastError/LastErrorCode and give False.
  virtual bool TryConnect();
  // Opens the channel or raises SocketException.
  virtual void Connect() = 0;
  // Runs once however many callers race: ShutdownSend, CloseChannel, then OnClose.
  virtual void Close();
  // One receive: bytes read, or 0 at end of stream or on failure (then LastError is set).
  virtual Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) = 0;
  // One send: bytes written, or 0 on failure (then LastError is set).
  virtual Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) = 0;
  // Less than count only at end of stream (LastError empty) or on failure.
  virtual Integer Read(Byte* buffer, Integer offset, Integer count);
  // Count bytes from what was read ahead, when it holds them all: a small read of a large
  // stream (a packet header, a short row) costs a copy and no call into the transport.
  bool TakeReadAhead(Byte* buffer, Integer count) {
    if (count <= 0 || FBufferLen - FBufferPos < count) return false;
    std::memcpy(buffer, FBuffer.data() + FBufferPos, static_cast<std::size_t>(count));
    DropReadAhead(count);
    return true;
  }
  // What was read ahead and not yet taken, for a reader that decodes it where it lies; the
  // bytes stay valid until the next read. DropReadAhead then takes count of them.
  const Byte* ReadAhead(Integer& available) const {
    available = FBufferLen - FBufferPos;
    return FBuffer.data() + FBufferPos;
  }
  void DropReadAhead(Integer count) {
    FBufferPos += count;
    if (FBufferPos >= FBufferLen) FBufferPos = FBufferLen = 0;
  }
  virtual Integer Write(const Byte* buffer, Integer offset, Integer count);
  // True when data can be read within the time; -1 waits without limit.
  virtual bool WaitForData(Integer millisecondsTimeout);
  virtual const IScAsyncResult* BeginReceive(Byte* buffer, Integer offset, Integer size,
                                             const AsyncCallback& callback, rtl::TObject* state);
  virtual Integer EndReceive(const IScAsyncResult* asyncResult);

  // Range-checked forms for byte arrays.
  Integer Read(TBytes& buffer, Integer offset, Integer count);
  Integer Write(const TBytes& buffer, Integer offset, Integer count);

  void StopAsync();

 protected:
  virtual void ShutdownSend() {}
  virtual void CloseChannel() {}
  // Every concrete transport calls this first in its destructor, while its own overrides of
  // the close steps still exist.
  void CloseForDestroy() noexcept;
  void SetLastError(const String& text, Integer code) {
    FLastError = text;
    FLastErrorCode = code;
  }
  void ClearLastError() { SetLastError(String(), 0); }
  bool Closing() const { return FClosing.load(); }

  std::atomic<bool> FClosing{false};
  String FLastError;
  Integer FLastErrorCode = 0;
  TBytes FBuffer;
  Integer FBufferLen = 0;
  Integer FBufferPos = 0;

 private:
  void fireAsyncReceive(const IScAsyncResult* result);
  void fireOnClose() noexcept;
  void releaseReceiveThread();

  std::unique_ptr<TAsyncThread> FReceiveThread;
  bool FNonBlocking = false;
  mutable rtl::TCriticalSection FEvClose;
};

// Proxy settings; an empty Hostname means no proxy.
class TProxyOptions : public rtl::TPersistent {
  VELMORA_CLASS(TProxyOptions, rtl::TPersistent)

 public:
  TProxyOptions() = default;

  const String& Hostname() const { return FHostname; }
  void SetHostname(const String& value) { FHostname = value; }
  Integer Port() const { return FPort; }
  void SetPort(Integer value) { FPort = value; }
  const String& Username() const { return FUsername; }
  void SetUsername(const String& value) { FUsername = value; }
  const String& Password() const { return FPassword; }
  void SetPassword(const String& value) { FPassword = value; }
  TCRSocksVersion SocksVersion() const { return FSocksVersion; }
  void SetSocksVersion(TCRSocksVersion value) { FSocksVersion = value; }
  bool ResolveDNS() const { return FResolveDNS; }
  void SetResolveDNS(bool value) { FResolveDNS = value; }

  // ResolveDNS is not compared.
  bool Equals(const TProxyOptions* proxyOptions) const;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  String FHostname;
  Integer FPort = 0;
  String FUsername;
  String FPassword;
  TCRSocksVersion FSocksVersion = svNoSocks;
  bool FResolveDNS = true;
};

// HTTP tunnel settings; the proxy settings belong to the owning connection.
class THttpOptions : public rtl::TPersistent {
  VELMORA_CLASS(THttpOptions, rtl::TPersistent)

 public:
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  // Raises ArgumentException "ProxyOptions" while no proxy settings are referenced.
  TProxyOptions* ProxyOptions() const;
  void SetProxyOptions(TProxyOptions* value) { FProxyOptions = value; }
  bool HasProxyOptions() const { return FProxyOptions != nullptr; }
  const String& Url() const { return FUrl; }
  void SetUrl(const String& value) { FUrl = value; }
  const String& Username() const { return FUsername; }
  void SetUsername(const String& value) { FUsername = value; }
  const String& Password() const { return FPassword; }
  void SetPassword(const String& value) { FPassword = value; }
  bool TrustServerCertificate() const { return FTrustServerCertificate; }
  void SetTrustServerCertificate(bool value) { FTrustServerCertificate = value; }

  // Enabled and the proxy settings are not compared.
  bool Equals(const THttpOptions* httpOptions) const;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;
  // Older descriptions stored the proxy settings under this object's name.
  void DefineProperties(rtl::TFiler& filer) override;

 private:
  bool FEnabled = false;
  TProxyOptions* FProxyOptions = nullptr;
  String FUrl;
  String FUsername;
  String FPassword;
  bool FTrustServerCertificate = false;
};

class TSSLOptions : public rtl::TPersistent {
  VELMORA_CLASS(TSSLOptions, rtl::TPersistent)

 public:
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  const String& CA() const { return FCA; }
  void SetCA(const String& value) { FCA = value; }
  const String& Cert() const { return FCert; }
  void SetCert(const String& value) { FCert = value; }
  const String& Key() const { return FKey; }
  void SetKey(const String& value) { FKey = value; }
  const String& Cipher() const { return FCipher; }
  void SetCipher(const String& value) { FCipher = value; }
  bool IgnoreServerCertificateValidity() const { return FIgnoreServerCertificateValidity; }
  void SetIgnoreServerCertificateValidity(bool value) { FIgnoreServerCertificateValidity = value; }
  bool IgnoreServerCertificateConstraints() const { return FIgnoreServerCertificateConstraints; }
  void SetIgnoreServerCertificateConstraints(bool value) { FIgnoreServerCertificateConstraints = value; }
  bool TrustServerCertificate() const { return FTrustServerCertificate; }
  void SetTrustServerCertificate(bool value) { FTrustServerCertificate = value; }
  bool IgnoreServerCertificateInsecurity() const { return FIgnoreServerCertificateInsecurity; }
  void SetIgnoreServerCertificateInsecurity(bool value) { FIgnoreServerCertificateInsecurity = value; }
  bool ForceUseTrustServerCertificate() const { return FForceUseTrustServerCertificate; }
  void SetForceUseTrustServerCertificate(bool value) { FForceUseTrustServerCertificate = value; }
  const String& IdentityDNSName() const { return FIdentityDNSName; }
  void SetIdentityDNSName(const String& value) { FIdentityDNSName = value; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  bool FEnabled = false;
  String FCA;
  String FCert;
  String FKey;
  String FCipher;
  bool FIgnoreServerCertificateValidity = false;
  bool FIgnoreServerCertificateConstraints = false;
  bool FTrustServerCertificate = false;
  bool FIgnoreServerCertificateInsecurity = false;
  bool FForceUseTrustServerCertificate = false;
  String FIdentityDNSName;
};

// Only carried to a user-supplied transport; the library opens no SSH connection itself.
class TSSHOptions : public rtl::TPersistent {
  VELMORA_CLASS(TSSHOptions, rtl::TPersistent)

 public:
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  const String& Hostname() const { return FHostname; }
  void SetHostname(const String& value) { FHostname = value; }
  Integer Port() const { return FPort; }
  void SetPort(Integer value) { FPort = value; }
  const String& Username() const { return FUsername; }
  void SetUsername(const String& value) { FUsername = value; }
  const String& Password() const { return FPassword; }
  void SetPassword(const String& value) { FPassword = value; }
  const String& ClientKey() const { return FClientKey; }
  void SetClientKey(const String& value) { FClientKey = value; }
  const String& ClientKeyPassword() const { return FClientKeyPassword; }
  void SetClientKeyPassword(const String& value) { FClientKeyPassword = value; }
  const String& ServerKey() const { return FServerKey; }
  void SetServerKey(const String& value) { FServerKey = value; }
  const String& Path() const { return FPath; }
  void SetPath(const String& value) { FPath = value; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  bool FEnabled = false;
  String FHostname;
  Integer FPort = 0;
  String FUsername;
  String FPassword;
  String FClientKey;
  String FClientKeyPassword;
  String FServerKey;
  String FPath;
};

// A component that supplies the application's own transport. Operations that work on one
// connection take its handle, the object Connect returned.
class TCRIOHandler : public rtl::TComponent {
  VELMORA_CLASS(TCRIOHandler, rtl::TComponent)

 public:
  explicit TCRIOHandler(rtl::TComponent* owner);
  ~TCRIOHandler() override;

  String HandlerType() { return GetHandlerType(); }
  rtl::TList* Clients() const { return FList.get(); }

  virtual void SetIsSecure(rtl::TObject* handle, bool value);
  virtual bool GetIsSecure(rtl::TObject* handle);
  virtual void Renegotiate(rtl::TObject* handle);
  virtual String GetHandlerType() { return String(); }
  virtual std::unique_ptr<rtl::TObject> Connect(const String& server, Integer port, THttpOptions* httpOptions,
                                                TProxyOptions* proxyOptions, TSSLOptions* sslOptions,
                                                TSSHOptions* sshOptions, TIPVersion ipVersion) = 0;
  virtual void Disconnect(rtl::TObject* handle);
  virtual Integer ReadNoWait(rtl::TObject* handle, Byte* buffer, Integer offset, Integer count);
  virtual Integer Read(rtl::TObject* handle, Byte* buffer, Integer offset, Integer count);
  virtual Integer Write(rtl::TObject* handle, const Byte* buffer, Integer offset, Integer count);
  virtual bool WaitForData(rtl::TObject* handle, Integer millisecondsTimeout);
  virtual Integer GetTimeout(rtl::TObject* handle);
  virtual void SetTimeout(rtl::TObject* handle, Integer value);

 private:
  std::unique_ptr<rtl::TList> FList;
};

class TCRIOHandlerUtils {
 public:
  static void RegisterClient(TCRIOHandler* obj, rtl::TObject* client);
  static void UnRegisterClient(TCRIOHandler* obj, rtl::TObject* client);
};

class TCRVioHandler : public TCRVio {
 public:
  // The given option objects (each may be nil) are copied into the transport's own.
  TCRVioHandler(const String& hostname, Integer port, TCRIOHandler* ioHandler, THttpOptions* httpOptions,
                TProxyOptions* proxyOptions, TSSLOptions* sslOptions, TSSHOptions* sshOptions,
                TIPVersion ipVersion);
  ~TCRVioHandler() override;

  bool IsSecure();
  void SetIsSecure(bool value);
  void Renegotiate();
  const String& Host() const { return FHostname; }
  Integer Port() const { return FPort; }
  rtl::TObject* Handle() const { return FHandle.get(); }

  Integer GetTimeout() override;
  void SetTimeout(Integer value) override;
  Integer GetReceiveTimeout() override { return GetTimeout(); }
  void SetReceiveTimeout(Integer value) override { SetTimeout(value); }
  void Connect() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  Integer Read(Byte* buffer, Integer offset, Integer count) override;
  Integer Write(const Byte* buffer, Integer offset, Integer count) override;
  using TCRVio::Read;
  using TCRVio::Write;
  bool WaitForData(Integer millisecondsTimeout) override;
  const IScAsyncResult* BeginReceive(Byte* buffer, Integer offset, Integer size, const AsyncCallback& callback,
                                     rtl::TObject* state) override;
  Integer EndReceive(const IScAsyncResult* asyncResult) override;

 protected:
  // The handler disconnects; the handle itself lives until the next Connect or destruction.
  void CloseChannel() override;

 private:
  TCRIOHandler* FIOHandler;
  std::unique_ptr<rtl::TObject> FHandle;
  String FHostname;
  Integer FPort;
  Integer FTimeout = 0;
  TIPVersion FIPVersion;
  std::unique_ptr<THttpOptions> FHttpOptions;
  std::unique_ptr<TProxyOptions> FProxyOptions;
  std::unique_ptr<TSSLOptions> FSSLOptions;
  std::unique_ptr<TSSHOptions> FSSHOptions;
};

}  // namespace velmora::dac
