#pragma once
// The HTTP client's byte connection: a counted, line-buffered connection over a TCP transport
// (or a user transport when it may switch to TLS), its settings and pool key, the keep-alive
// pool of such connections, the URL and token parser, and the small value types that the
// client and the tunnel share.

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "dac/core/CLRClasses.h"
#include "dac/net/CRConnectionPoolRing.h"
#include "dac/net/CRVio.h"
#include "dac/net/CRVioTcp.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Threads.h"

namespace velmora::dac {

// A dotted version number; Build and Revision are -1 when absent.
class TScVersion : public rtl::TPersistent {
  VELMORA_CLASS(TScVersion, rtl::TPersistent)

 public:
  TScVersion() = default;
  TScVersion(Integer major, Integer minor, Integer build = -1, Integer revision = -1)
      : FMajor(major), FMinor(minor), FBuild(build), FRevision(revision) {}

  Integer Major() const { return FMajor; }
  void SetMajor(Integer value) { FMajor = value; }
  Integer Minor() const { return FMinor; }
  void SetMinor(Integer value) { FMinor = value; }
  Integer Build() const { return FBuild; }
  void SetBuild(Integer value) { FBuild = value; }
  Integer Revision() const { return FRevision; }
  void SetRevision(Integer value) { FRevision = value; }

  bool IsEqual(const TScVersion* obj) const;
  String ToString() const;
  // Two to four dot-separated numbers; anything else raises EConvertError
  // "Invalid version format" and leaves the version unchanged.
  void Parse(const String& value);

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  Integer FMajor = 0;
  Integer FMinor = 0;
  Integer FBuild = -1;
  Integer FRevision = -1;
};

class TScNetworkCredential : public rtl::TPersistent {
  VELMORA_CLASS(TScNetworkCredential, rtl::TPersistent)

 public:
  const String& Domain() const { return FDomain; }
  void SetDomain(const String& value) { FDomain = value; }
  const String& Password() const { return FPassword; }
  void SetPassword(const String& value) { FPassword = value; }
  const String& UserName() const { return FUserName; }
  void SetUserName(const String& value) { FUserName = value; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  String FDomain;
  String FPassword;
  String FUserName;
};

// An HTTP proxy; an empty Address means none.
class TScWebProxy : public rtl::TPersistent {
  VELMORA_CLASS(TScWebProxy, rtl::TPersistent)

 public:
  TScWebProxy();
  ~TScWebProxy() override;

  const String& Address() const { return FAddress; }
  void SetAddress(const String& value) { FAddress = value; }
  Integer Port() const { return FPort; }
  void SetPort(Integer value) { FPort = value; }
  TScNetworkCredential* Credentials() const { return FCredentials.get(); }
  void SetCredentials(TScNetworkCredential* value) { FCredentials->Assign(value); }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  String FAddress;
  Integer FPort = 8080;
  std::unique_ptr<TScNetworkCredential> FCredentials;
};

// The parts of an address, each with its separator ("http:", ":8080", "?q", "#f").
struct TScUrlParts {
  String Scheme, User, Password, NetworkLocation, Port, Path, Resource, Parameters, Query, Fragment;
};

class TScHttpParser {
 public:
  static void ParseURL(const String& url, String& scheme, String& user, String& password, String& networkLocation,
                       String& port, String& path, String& resource, String& parameters, String& query,
                       String& fragment);
  static TScUrlParts ParseURL(const String& url);
  // Takes "scheme:" off the front of a string that continues with "/"; else empty.
  static String ParseScheme(String& parseString);
  static String NthWord(const String& inputString, const String& delimiter, Integer number);
  static Integer WordsCount(const String& inputString, const String& delimiter);
  static void ParseKeyValue(const String& token, String& key, String& value);
  static std::vector<String> ParseTokens(const String& tokens, Char delimiter);
  static Integer FindToken(const String& token, const String& tokens, Char delimiter);
};

class TScSecureConnectionParameters : public rtl::TPersistent {
  VELMORA_CLASS(TScSecureConnectionParameters, rtl::TPersistent)

 public:
  TScSecureConnectionParameters();
  ~TScSecureConnectionParameters() override;

  TProxyOptions* ProxyOptions() const { return FProxyOptions.get(); }
  TSSLOptions* SSLOptions() const { return FSSLOptions.get(); }

  // The pool key: Timeout, the TLS settings and the handler are not part of it.
  bool Equals(const TScSecureConnectionParameters* connectionParameters) const;

  Integer MinPoolSize = 0;
  Integer MaxPoolSize = 100;
  Integer ConnectionLifeTime = 0;
  String ConnectionGroupName;
  String ProviderName;
  String BindAddress;
  String Hostname;
  Integer Port = 0;
  TIPVersion IPVersion = ivIPv4;
  Integer Timeout = 0;
  bool IsSecure = false;
  TCRIOHandler* IOHandler = nullptr;

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  std::unique_ptr<TProxyOptions> FProxyOptions;
  std::unique_ptr<TSSLOptions> FSSLOptions;
};

class TScConnectionPool;

// Lives until its last Release. Disconnect and Abort are final.
class TScSecureConnection : public rtl::TObject {
 public:
  static constexpr Integer kBufferStep = 32768;
  // Longer lines are refused, so a hostile peer cannot make the buffer grow without bound.
  static constexpr Integer kMaxLineLength = 65536;
  // Reads at least this large go straight into the caller's memory.
  static constexpr Integer kDirectReadSize = 2048;

  TScSecureConnection();
  ~TScSecureConnection() override;

  void AddRef() { ++FRefCount; }
  // Frees the connection on the last reference; a count already at 0 is an assertion failure.
  void Release();

  // Raises "Secure connection is already created" or, secure without a handler,
  // "Secure connection is not available".
  void CreateVio(const TScSecureConnectionParameters* connectionParameters);
  // Takes ownership of vio for a plain connection; "Invalid input arguments" for nil.
  void InitVio(const TScSecureConnectionParameters* connectionParameters, std::unique_ptr<TCRVioTcp> vio);
  void Bind(const String& bindAddress);
  void Connect();
  void Disconnect();
  // Closes the transport under a read blocked on another thread, without pool handling.
  void Abort();
  bool IsValid() const;
  bool CheckIsConnected();
  bool IsConnected() const { return FIsConnected.load(); }
  bool IsSecure();
  void SetIsSecure(bool value);

  // Raise SocketException on any short write.
  Integer Write(const Byte* buffer, Integer offset, Integer count);
  Integer Write(const TBytes& data);
  void WriteLine(const String& str);
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count);
  bool WaitForData(Integer millisecondsTimeout);

  void ClearBuffer();
  // The next line without its CR LF; lines over kMaxLineLength raise HttpException
  // "Protocol error: message is invalid"; a closed stream raises the transport's error.
  String ReadLine(TScCancellationToken* cancellationToken = nullptr);
  // Buffers at least needCount bytes when one transport read brings them; the buffered count.
  Integer CheckForDataOnSource(Integer needCount, Integer timeoutMSec);
  // Buffered bytes first, then at most one transport read; a nil buffer drops the bytes.
  Integer Read(Byte* buffer, Integer offset, Integer count);
  Integer Buffered() const { return FWritePos - FReadPos; }
  [[noreturn]] void RaiseLastError();
  void TryReturnToPool();

  void SetReadWriteTimeout(Integer value);
  void SetSocketOption(Integer optionLevel, Integer optionName, Integer optionValue);
  String GetLocalIP();
  Integer GetLocalPort();
  String GetRemoteIP();
  Integer GetRemotePort();

  // A different handler is kept and handed to the transport, which a handler switches to
  // non-blocking reads that call it.
  rtl::HookedEvent<void(rtl::TObject* sender)> OnAsyncReceive{
      [this](rtl::TNotifyEvent handler) { setOnAsyncReceive(std::move(handler)); }};
  // The transport's close event.
  rtl::HookedEvent<void(rtl::TObject* sender)> AfterDisconnect{[this](rtl::TNotifyEvent handler) {
    AfterDisconnect.Store(handler);
    if (FVio) FVio->OnClose = std::move(handler);
  }};
  // Sessions are not shared between these connections: nothing to take over.
  void AssignSession(TScSecureConnection* /*source*/) {}

  rtl::Cardinal ConnectionTime() const { return FConnectionTime; }
  Integer PoolVersion() const { return FPoolVersion; }
  void SetPoolVersion(Integer value) { FPoolVersion = value; }
  // Nil when the connection is not out of a pool, or its pool was cleared meanwhile.
  TScConnectionPool* Pool() const { return FPool.load(); }
  void SetPool(TScConnectionPool* value) { FPool = value; }
  TCRVio* Vio() const { return FVio.get(); }

 private:
  friend class TScConnectionPool;
  // Marks the connection disconnected and closes its transport; false when it already was.
  bool closeTransport();
  void setOnAsyncReceive(rtl::TNotifyEvent handler);
  // A new transport takes the handlers assigned so far.
  void attachHandlers();
  void compactBuffer();
  void growBuffer();

  std::atomic<Integer> FRefCount{1};
  TBytes FReadBuffer;
  Integer FReadPos = 0;
  Integer FWritePos = 0;
  rtl::TCriticalSection FLock;
  std::unique_ptr<TCRVio> FVio;
  bool FIsSecure = false;
  rtl::Cardinal FConnectionTime = 0;
  Integer FPoolVersion = 0;
  std::atomic<TScConnectionPool*> FPool{nullptr};
  std::atomic<bool> FIsConnected{false};
  std::atomic<bool> FIsDisconnected{false};
};

// The keep-alive pool of one parameter set. Connections are created with their transport
// but not connected; the HTTP client connects them. A pool freed while connections are out
// orphans them: they drop the pool's reference and live on, unpooled, with their holders.
class TScConnectionPool : public TConnectionPoolRing<TScConnectionPool, TScSecureConnection> {
 public:
  explicit TScConnectionPool(const TScSecureConnectionParameters* connectionParameters);
  ~TScConnectionPool();

  const TScSecureConnectionParameters* ConnectionParameters() const { return FConnectionParameters.get(); }
  // The connection must have been handed out by this pool ("Assertion failure" otherwise).
  bool PutConnection(TScSecureConnection* connection);

  TScSecureConnection* CreatePooledConnection();
  void DestroyPooledConnection(TScSecureConnection* connection);
  bool UsableOnTake(TScSecureConnection* connection);
  bool UsableOnReturn(TScSecureConnection* connection);
  bool UsableOnPass(TScSecureConnection* connection, bool returnedSincePreviousPass);
  void HandOut(TScSecureConnection* connection);

 private:
  bool check(TScSecureConnection* connection);
  bool lifetimeExpired(TScSecureConnection* connection) const;

  std::unique_ptr<TScSecureConnectionParameters> FConnectionParameters;
  std::mutex takenLock_;
  std::unordered_set<TScSecureConnection*> taken_;
};

// The one process-wide manager of keep-alive pools, created on first use, with its
// validation thread.
class TScConnectionPoolManager {
 public:
  // A connection from the pool whose parameters equal these; the caller holds its reference
  // through AddRef and gives it back with TryReturnToPool or Disconnect.
  static TScSecureConnection* GetConnection(const TScSecureConnectionParameters* connectionParameters);
  static void Clear();
  static Integer PoolCount();
};

}  // namespace velmora::dac
