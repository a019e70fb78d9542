#pragma once
// A transport over one TCP socket: host, port and IP version, socket time-outs and buffer
// sizes, and waiting for readable data.

#include "dac/net/CRVio.h"
#include "platform/net/Socket.h"
#include "platform/rtl/Threads.h"

namespace velmora::dac {

class TCRVioSocket : public TCRVio {
 public:
  static constexpr Integer kDefaultBufferSize = 8192;

  TCRVioSocket();
  TCRVioSocket(const String& hostname, Integer port, TIPVersion ipVersion);
  ~TCRVioSocket() override;

  const String& BindAddress() const { return FBindAddress; }
  void SetBindAddress(const String& value);
  const String& Host() const { return FHostName; }
  void SetHost(const String& value);
  Integer Port() const { return FPort; }
  void SetPort(Integer value);
  TIPVersion IPVersion() const { return FIPVersion; }
  void SetIPVersion(TIPVersion value);
  Integer SendBuffer() const { return FSendBuffer; }
  void SetSendBuffer(Integer value);
  Integer ReceiveBuffer() const { return FReceiveBuffer; }
  void SetReceiveBuffer(Integer value);

  Integer GetConnectionTimeout() override { return FConnectionTimeout; }
  void SetConnectionTimeout(Integer value) override { FConnectionTimeout = value; }
  Integer GetSendTimeout() override { return FSendTimeout; }
  void SetSendTimeout(Integer value) override;
  Integer GetReceiveTimeout() override { return FReceiveTimeout; }
  void SetReceiveTimeout(Integer value) override;
  bool GetConnected() override;
  bool WaitForData(Integer millisecondsTimeout) override;

  // The descriptor; -1 without a socket.
  int GetSocket();
  virtual void CloseSocket();

 protected:
  void ShutdownSend() override;
  void CloseChannel() override { CloseSocket(); }
  // Raises SocketException "Socket not connected" without a socket.
  void CheckSocket();
  void RaiseIfConnected(const String& text);
  // The stored time-outs and buffer sizes, applied to a new socket; a refused option
  // raises EOSError.
  void ApplySendTimeout();
  void ApplyReceiveTimeout();
  void ApplyBufferSizes();

  String FBindAddress;
  String FHostName;
  Integer FPort = 0;
  Integer FConnectionTimeout = 0;
  Integer FSendTimeout = 0;
  Integer FReceiveTimeout = 30;
  Integer FSendBuffer = kDefaultBufferSize;
  Integer FReceiveBuffer = kDefaultBufferSize;
  TIPVersion FIPVersion = ivIPv4;
  // Guards the socket against a close from another thread (the receive thread's).
  rtl::TCriticalSection hLockSd;
  net::Socket FSd;
};

}  // namespace velmora::dac
