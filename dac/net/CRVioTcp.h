#pragma once
// The blocking TCP transport: connect with a time limit (non-blocking connect and poll on
// the caller's thread), keep-alive probing, the passive side (bind, listen, accept), and the
// HTTP CONNECT and SOCKS 4/5 handshakes through a proxy.

#include <memory>

#include "dac/net/CRVioSocket.h"

namespace velmora::dac {

enum TCRConnectMode { cmBind, cmConnect };

// The resolver family for an IP version: IPv6 only for an IPv6 literal, else any.
net::AddressFamily AddressFamilyFor(TIPVersion version, const rtl::AnsiString& host);

class TCRVioTcp : public TCRVioSocket {
 public:
  // Keep-alive probing after this much silence, then at this interval, so a half-open link
  // fails within seconds instead of hanging a read with a long command time-out.
  static constexpr int kKeepAliveIdleSeconds = 15;
  static constexpr int kKeepAliveIntervalSeconds = 1;

  TCRVioTcp();
  // The given proxy options (may be nil) are copied into the transport's own.
  TCRVioTcp(TProxyOptions* proxyOptions, const String& providerName, const String& hostname, Integer port,
            TIPVersion ipVersion);
  ~TCRVioTcp() override;

  const String& ProviderName() const { return FProviderName; }
  void SetProviderName(const String& value) { FProviderName = value; }
  TProxyOptions* ProxyOptions() const { return FProxyOptions.get(); }
  const net::SocketAddress* RemoteSockAddr() const { return FRemoteSockAddr.get(); }
  TCRSocksVersion SocksVersion() const { return FSocksVersion; }

  Integer GetAvailable() override;
  bool TryConnect() override;
  void Connect() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  Integer Write(const Byte* buffer, Integer offset, Integer count) override;
  using TCRVio::Write;
  void CloseSocket() override;

  bool TryBind();
  void Bind();
  void Listen(Integer backlog);
  void Accept(net::Socket& newSd, std::unique_ptr<net::SocketAddress>& from);
  // A transport over an accepted socket; the caller owns it.
  std::unique_ptr<TCRVioTcp> CreateNew(net::Socket newSd, std::unique_ptr<net::SocketAddress> from);
  void ShutDown(int how);
  Integer GetSocketOption(Integer optionLevel, Integer optionName);
  void SetSocketOption(Integer optionLevel, Integer optionName, Integer optionValue);
  String GetLocalIP();
  Integer GetLocalPort();
  String GetRemoteIP();
  Integer GetRemotePort();

  const IScAsyncResult* BeginConnect(const String& host, Integer port, TIPVersion ipVersion,
                                     const AsyncCallback& callback, rtl::TObject* state);
  void EndConnect(const IScAsyncResult* asyncResult);
  const IScAsyncResult* BeginAccept(const AsyncCallback& callback, rtl::TObject* state);
  std::unique_ptr<TCRVioTcp> EndAccept(const IScAsyncResult* asyncResult);

  // 28 for an IPv6 address, 16 otherwise (also for none).
  static Integer GetSockAddrSize(const net::SocketAddress* sockAddr);

  // The server side of SOCKS 4 and 5 on an accepted transport: the requested destination,
  // and the success reply for the version the request had.
  void ReadSocksRequest(String& hostname, Integer& port);
  void WriteSocksResponse(const String& hostname, Integer port);

 protected:
  // Resolves and opens one socket to (or binds it at) the target within the time limit.
  bool OpenSocket(const String& hostname, Integer port, int timeoutMs);

  void HttpConnect();
  void Socks4Connect();
  void Socks5Connect();
  // Appends a SOCKS 5 address (type, address, port) to buffer.
  void WriteSocksAddress(TBytes& buffer, Integer port, const String& host);
  // Reads exactly count bytes with single receives, so nothing past a handshake reply is
  // taken from the socket; a short read raises LastError.
  void ReadExact(Byte* buffer, Integer count);
  // Sends all bytes or raises LastError.
  void WriteAll(const TBytes& data);
  [[noreturn]] void RaiseLastError();

 private:
  const net::SocketAddress* localAddress();

  String FProviderName;
  std::unique_ptr<TProxyOptions> FProxyOptions;
  std::unique_ptr<net::SocketAddress> FLocalSockAddr;
  std::unique_ptr<net::SocketAddress> FRemoteSockAddr;
  TCRConnectMode FConnectMode = cmConnect;
  bool FBeginConnect = false;
  bool FBeginAccept = false;
  std::unique_ptr<TCRVioTcp> FAcceptedSocket;
  TCRSocksVersion FSocksVersion = svNoSocks;
};

}  // namespace velmora::dac
