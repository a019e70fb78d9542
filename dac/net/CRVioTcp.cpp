/*
 * Opens TCP links as a client or as a listener and moves raw bytes over them. Connect and TryBind
 * share one path: they set FConnectMode and call TryConnect, which picks the target and time
 * limit, lets OpenSocket resolve and then connect or bind, and applies the socket options. Connect
 * then runs the proxy handshake on the same socket if a proxy host is set. The passive side goes
 * through Bind, Listen and Accept in that order, and CreateNew wraps an accepted socket in a
 * transport of its own. Network failures in opening, reading and writing come back as false or 0
 * with the details in LastError; Connect and Bind turn them into exceptions.
 */
#include "dac/net/CRVioTcp.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace rtl;

namespace {

String systemMessage(int code) { return UTF8ToString(net::SystemErrorMessage(code)); }

}  // namespace

net::AddressFamily AddressFamilyFor(TIPVersion version, const AnsiString& host) {
  switch (version) {
    case ivIPv4:
      return net::AddressFamily::IPv4;
    case ivIPv6:
      // A host name under ivIPv6 resolves as Any, so a name that has just an IPv4 address can
      // still be reached: "::1" gives IPv6, "localhost" gives Any.
      return net::LooksLikeIPv6Literal(host) ? net::AddressFamily::IPv6 : net::AddressFamily::Any;
    default:
      return net::AddressFamily::Any;
  }
}

// The transport has an options object from the start, so the code can read the proxy host name
// without a null test; an empty name means no proxy.
TCRVioTcp::TCRVioTcp() : FProxyOptions(std::make_unique<TProxyOptions>()) {}

TCRVioTcp::TCRVioTcp(TProxyOptions* proxyOptions, const String& providerName, const String& hostname, Integer port,
                     TIPVersion ipVersion)
    : TCRVioSocket(hostname, port, ipVersion),
      FProviderName(providerName),
      FProxyOptions(std::make_unique<TProxyOptions>()) {
  if (proxyOptions != nullptr) FProxyOptions->Assign(proxyOptions);
}

// Closing here, while the object is still a TCRVioTcp, lets virtual calls reach this class's
// overrides. The base destructor closes once more, which CloseSocket tolerates because it skips a
// closed descriptor.
TCRVioTcp::~TCRVioTcp() { CloseForDestroy(); }

void TCRVioTcp::CloseSocket() {
  TCRVioSocket::CloseSocket();
  // The cached addresses describe the link that just ended; without the resets the address getters
  // would go on reporting it.
  FLocalSockAddr.reset();
  FRemoteSockAddr.reset();
}

bool TCRVioTcp::OpenSocket(const String& hostname, Integer port, int timeoutMs) {
  const AnsiString host = StringToAnsi(hostname);
  std::vector<net::SocketAddress> addresses;
  const int resolveError = net::ResolveAddress(host, AddressFamilyFor(FIPVersion, host), addresses);
  if (resolveError != 0) {
    SetLastError(Format(u"Unknown host '%s'.\r\nSocket Error Code: %d($%X)", {hostname, resolveError, resolveError}),
                 resolveError);
    return false;
  }
  // Just the first resolved address is tried, and its family decides the family of the socket.
  net::SocketAddress address = addresses.front();
  {
    // The lock covers the opening but not the connect below, so GetSocket or CloseSocket on
    // another thread need not sit out the connection time limit.
    std::lock_guard<TCriticalSection> guard(hLockSd);
    if (!FSd.IsOpen()) {
      if (const int error = FSd.Open(address.Family())) {
        SetLastError(Format(u"Cannot create TCP/IP socket:\r\n%s.\r\nSocket Error Code: %d($%X)",
                            {systemMessage(error), error, error}),
                     error);
        return false;
      }
    }
  }
  // Probing is best effort: a socket without it still works.
  FSd.SetKeepAlive(kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds);
  // The cast keeps the low 16 bits, so the port must lie in 0 to 65535; 65537 would turn into 1.
  address.SetPort(static_cast<std::uint16_t>(port));
  if (FConnectMode == cmBind) {
    // SO_REUSEADDR has to be set before the bind. It lets a restarted listener take its port again
    // while old connections are still in TIME_WAIT.
    int error = FSd.SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1);
    if (error == 0) error = FSd.Bind(address);
    if (error != 0) {
      SetLastError(Format(u"Cannot bind to address '%s':\r\n%s.\r\nSocket Error Code: %d($%X)",
                          {hostname, systemMessage(error), error, error}),
                   error);
      CloseSocket();
      return false;
    }
  } else if (const int error = FSd.Connect(address, timeoutMs)) {
    // With a limit in force, a time-out gets a plain text and code 0. With timeoutMs at -1 the
    // time-out came from the system, so it is reported with its code like other errors.
    if (error == ETIMEDOUT && timeoutMs >= 0) {
      SetLastError(Format(u"Cannot connect to server on host '%s': Connection timed out", {hostname}), 0);
    } else {
      SetLastError(Format(u"Cannot connect to server on host '%s':\r\n%s.\r\nSocket Error Code: %d($%X)",
                          {hostname, systemMessage(error), error, error}),
                   error);
    }
    // Closing here keeps GetConnected from returning true after a failed attempt.
    CloseSocket();
    return false;
  }
  // In bind mode this is the address that was bound, not a peer. localAddress takes a non-null
  // value as the sign that a socket has been set up.
  FRemoteSockAddr = std::make_unique<net::SocketAddress>(address);
  return true;
}

bool TCRVioTcp::TryConnect() {
  TCRVio::TryConnect();
  FLocalSockAddr.reset();
  FRemoteSockAddr.reset();
  ClearLastError();
  if (FHostName.empty()) FHostName = u"localhost";

  // FHostName and FPort stay the final destination even with a proxy, because the handshake sends
  // them to it. Only the address dialled changes. Binding ignores the proxy and pairs FBindAddress
  // with FPort.
  String target = FHostName;
  if (FConnectMode == cmBind) {
    target = FBindAddress;
  } else if (!FProxyOptions->Hostname().empty()) {
    target = FProxyOptions->Hostname();
  }
  const Integer targetPort = FConnectMode == cmConnect && !FProxyOptions->Hostname().empty()
                                 ? FProxyOptions->Port()
                                 : FPort;
  // The limit is stored in seconds, and 0 or less means none. The test before multiplying prevents
  // overflow: with a 32-bit int, 2147483 gives 2147483000 ms, while 2147484 is capped at INT_MAX.
  int timeoutMs = -1;
  if (FConnectionTimeout > 0)
    timeoutMs = FConnectionTimeout > INT_MAX / 1000 ? INT_MAX : FConnectionTimeout * 1000;

  if (!OpenSocket(target, targetPort, timeoutMs)) {
    CloseSocket();
    return false;
  }
  try {
    // A listening socket carries no data itself; CreateNew sets the same option on accepted
    // sockets.
    if (FConnectMode == cmConnect)
      if (const int error = FSd.SetNoDelay(true)) RaiseLastOSError(error);
    ApplySendTimeout();
    ApplyReceiveTimeout();
    // A buffer size still at the default of 8192 is not set, which leaves the system's own sizing
    // in place; 65536, for example, would be applied.
    if (FSendBuffer != kDefaultBufferSize && FSendBuffer > 0)
      if (const int error = FSd.SetIntOption(SOL_SOCKET, SO_SNDBUF, FSendBuffer)) RaiseLastOSError(error);
    if (FReceiveBuffer != kDefaultBufferSize)
      if (const int error = FSd.SetIntOption(SOL_SOCKET, SO_RCVBUF, FReceiveBuffer)) RaiseLastOSError(error);
  } catch (...) {
    // A refused option raises instead of returning false, so the socket is closed first and no
    // half-configured link stays open.
    CloseSocket();
    throw;
  }
  return true;
}

void TCRVioTcp::Connect() {
  FConnectMode = cmConnect;
  if (!TryConnect()) {
    if (FLastError.empty()) throw SocketException(u"Unknown socket error");
    throw SocketException(FLastError, FLastErrorCode);
  }
  if (FProxyOptions->Hostname().empty()) return;
  try {
    switch (FProxyOptions->SocksVersion()) {
      case svSocks4:
        Socks4Connect();
        break;
      case svSocks5:
        Socks5Connect();
        break;
      // Any version other than SOCKS 4 or 5 means an HTTP proxy, so a proxy host name alone is
      // enough to select CONNECT.
      default:
        HttpConnect();
        break;
    }
  } catch (...) {
    // After a broken handshake the socket leads to the proxy but not to the host. Left open, it
    // would make GetConnected report a usable link.
    CloseSocket();
    throw;
  }
}

bool TCRVioTcp::TryBind() {
  if (GetConnected()) throw SocketException(u"Socket error");
  // The wildcard address has to match the IP version. It is stored, so BindAddress reports it
  // afterwards.
  if (FBindAddress.empty()) FBindAddress = FIPVersion == ivIPv4 ? u"0.0.0.0" : u"::";
  // Bind mode lasts for this one call. Both the normal and the failing path restore cmConnect, as
  // a later direct TryConnect would otherwise bind again.
  FConnectMode = cmBind;
  bool result = false;
  try {
    result = TryConnect();
  } catch (...) {
    FConnectMode = cmConnect;
    throw;
  }
  FConnectMode = cmConnect;
  return result;
}

void TCRVioTcp::Bind() {
  if (!TryBind()) {
    if (FLastError.empty()) throw SocketException(u"Unknown socket error");
    throw SocketException(FLastError, FLastErrorCode);
  }
}

// The socket must already be bound, since CheckSocket sees only that a descriptor is open. A
// failure closes the socket, so another attempt has to start from the bind.
void TCRVioTcp::Listen(Integer backlog) {
  CheckSocket();
  try {
    int error = FSd.SetLinger(true, 5);
    if (error == 0) error = FSd.Listen(backlog);
    if (error != 0)
      throw SocketException::CreateFmt(
          u"Error on listening for incoming connection:\r\n%s.\r\nSocket Error Code: %d($%X)",
          {systemMessage(error), error, error}, error);
  } catch (...) {
    CloseSocket();
    throw;
  }
}

void TCRVioTcp::Accept(net::Socket& newSd, std::unique_ptr<net::SocketAddress>& from) {
  CheckSocket();
  // The peer address is handed over only after success, so a failed accept leaves from as it was.
  // The listener also stays open then.
  auto peer = std::make_unique<net::SocketAddress>();
  if (const int error = FSd.Accept(newSd, *peer))
    throw SocketException::CreateFmt(
        u"Error on accepting of incoming connection attempt:\r\n%s.\r\nSocket Error Code: %d($%X)",
        {systemMessage(error), error, error}, error);
  from = std::move(peer);
}

std::unique_ptr<TCRVioTcp> TCRVioTcp::CreateNew(net::Socket newSd, std::unique_ptr<net::SocketAddress> from) {
  auto result = std::make_unique<TCRVioTcp>();
  result->FIPVersion = FIPVersion;
  // The qualified call runs just the base class's part; the override would try to open a
  // connection of its own.
  result->TCRVio::TryConnect();
  // From here on result owns the socket, so an exception below destroys both. Time-outs and buffer
  // sizes are not taken over from the listener.
  result->FSd = std::move(newSd);
  result->FRemoteSockAddr = std::move(from);
  if (const int error = result->FSd.SetNoDelay(true)) RaiseLastOSError(error);
  // The flag is read back from the listener rather than assumed to be on, because OpenSocket
  // ignores a failed SetKeepAlive.
  int keepAlive = 0;
  if (const int error = FSd.GetIntOption(SOL_SOCKET, SO_KEEPALIVE, keepAlive)) RaiseLastOSError(error);
  if (const int error = result->FSd.SetIntOption(SOL_SOCKET, SO_KEEPALIVE, keepAlive)) RaiseLastOSError(error);
  return result;
}

// Shuts down a direction without giving up the descriptor, so GetConnected stays true until
// CloseSocket. Without a socket it does nothing.
void TCRVioTcp::ShutDown(int how) {
  std::lock_guard<TCriticalSection> guard(hLockSd);
  if (FSd.IsOpen()) FSd.Shutdown(how);
}

Integer TCRVioTcp::GetSocketOption(Integer optionLevel, Integer optionName) {
  CheckSocket();
  int value = 0;
  if (const int error = FSd.GetIntOption(optionLevel, optionName, value))
    throw SocketException::CreateFmt(u"Error on retrieving socket options:\r\n%s.\r\nSocket Error Code: %d($%X)",
                                     {systemMessage(error), error, error}, error);
  return value;
}

void TCRVioTcp::SetSocketOption(Integer optionLevel, Integer optionName, Integer optionValue) {
  CheckSocket();
  if (const int error = FSd.SetIntOption(optionLevel, optionName, optionValue))
    throw SocketException::CreateFmt(u"Error on setting socket options:\r\n%s.\r\nSocket Error Code: %d($%X)",
                                     {systemMessage(error), error, error}, error);
}

Integer TCRVioTcp::GetAvailable() {
  CheckSocket();
  int count = 0;
  if (const int error = FSd.AvailableBytes(count))
    throw SocketException::CreateFmt(u"Error on retrieving socket options:\r\n%s.\r\nSocket Error Code: %d($%X)",
                                     {systemMessage(error), error, error}, error);
  return count;
}

// Does one receive, which may bring fewer bytes than asked for. A result of 0 means either that
// the peer closed or that the read failed; LastError is cleared first, so a text in it afterwards
// marks the failure.
Integer TCRVioTcp::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  CheckSocket();
  ClearLastError();
  int error = 0;
  const long n = FSd.Receive(buffer + offset, static_cast<std::size_t>(count), error);
  if (n >= 0) return static_cast<Integer>(n);
  SetLastError(Format(u"Error on data reading from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)",
                      {systemMessage(error), error, error}),
               error);
  return 0;
}

// Does one send and may take only part of the data, so the caller has to compare the result with
// count.
Integer TCRVioTcp::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  CheckSocket();
  ClearLastError();
  int error = 0;
  const long n = FSd.Send(buffer + offset, static_cast<std::size_t>(count), error);
  if (n >= 0) return static_cast<Integer>(n);
  SetLastError(Format(u"Error on data writing to the connection:\r\n%s.\r\nSocket Error Code: %d($%X)",
                      {systemMessage(error), error, error}),
               error);
  return 0;
}

Integer TCRVioTcp::Write(const Byte* buffer, Integer offset, Integer count) {
  // Unlike WriteNoWait, this reports a missing socket through LastError and a result of 0 instead
  // of raising.
  if (!GetConnected()) {
    SetLastError(u"Error on data writing to the connection: Invalid socket", 0);
    return 0;
  }
  return TCRVio::Write(buffer, offset, count);
}

Integer TCRVioTcp::GetSockAddrSize(const net::SocketAddress* sockAddr) {
  return sockAddr != nullptr && sockAddr->Family() == AF_INET6 ? 28 : 16;
}

// The address is asked for on first use and then cached until CloseSocket or TryConnect drops it.
// The transport keeps ownership, so the pointer must not be held across either call.
const net::SocketAddress* TCRVioTcp::localAddress() {
  if (!FLocalSockAddr && FRemoteSockAddr) {
    auto local = std::make_unique<net::SocketAddress>();
    if (const int error = FSd.LocalAddress(*local))
      throw SocketException::CreateFmt(u"Socket error.\r\nSocket Error Code = %d($%X)", {error, error}, error);
    FLocalSockAddr = std::move(local);
  }
  if (!FLocalSockAddr) throw SocketException(u"Socket not connected");
  return FLocalSockAddr.get();
}

namespace {

// Turns a missing address or a family other than IPv4 and IPv6 into an exception, so the getters
// below can use the reference directly.
const net::SocketAddress& knownFamily(const net::SocketAddress* address) {
  if (address == nullptr) throw SocketException(u"Socket not connected");
  if (address->Family() != AF_INET && address->Family() != AF_INET6) throw SocketException(u"Unknown socket error");
  return *address;
}

}  // namespace

String TCRVioTcp::GetLocalIP() { return UTF8ToString(knownFamily(localAddress()).IPText()); }

Integer TCRVioTcp::GetLocalPort() { return knownFamily(localAddress()).Port(); }

// Through a proxy this is the proxy's address, since that is where the socket was connected; Host
// still names the destination.
String TCRVioTcp::GetRemoteIP() { return UTF8ToString(knownFamily(FRemoteSockAddr.get()).IPText()); }

Integer TCRVioTcp::GetRemotePort() { return knownFamily(FRemoteSockAddr.get()).Port(); }

// Finishes the whole connect on the caller's thread, so the callback runs before this returns, and
// nullptr stands in for a result object. The flag bars a second start until EndConnect clears it.
// The setters raise if the transport is already connected.
const IScAsyncResult* TCRVioTcp::BeginConnect(const String& host, Integer port, TIPVersion ipVersion,
                                              const AsyncCallback& callback, TObject*) {
  if (FBeginConnect) throw SocketException(u"Socket error");
  FBeginConnect = true;
  SetHost(host);
  SetPort(port);
  SetIPVersion(ipVersion);
  Connect();
  if (callback) callback(nullptr);
  return nullptr;
}

void TCRVioTcp::EndConnect(const IScAsyncResult*) {
  if (!FBeginConnect) throw SocketException(u"Socket error");
  FBeginConnect = false;
}

const IScAsyncResult* TCRVioTcp::BeginAccept(const AsyncCallback& callback, TObject*) {
  // An accepted transport that nobody has fetched also blocks the next accept, which would
  // otherwise overwrite and destroy it.
  if (FBeginAccept || FAcceptedSocket) throw SocketException(u"Socket error");
  FBeginAccept = true;
  try {
    net::Socket accepted;
    std::unique_ptr<net::SocketAddress> from;
    Accept(accepted, from);
    FAcceptedSocket = CreateNew(std::move(accepted), std::move(from));
  } catch (...) {
    // A failed accept leaves the transport able to accept again.
    FBeginAccept = false;
    throw;
  }
  // The accepted transport is already stored, so the callback may call EndAccept itself.
  if (callback) callback(nullptr);
  return nullptr;
}

std::unique_ptr<TCRVioTcp> TCRVioTcp::EndAccept(const IScAsyncResult*) {
  if (!FAcceptedSocket) throw SocketException(u"Socket error");
  FBeginAccept = false;
  // Ownership passes to the caller and the member becomes null, so a second EndAccept raises and
  // BeginAccept is possible again.
  return std::move(FAcceptedSocket);
}

}  // namespace velmora::dac
