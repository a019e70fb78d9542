/*
 * Holds the settings of one TCP socket together with the descriptor they apply to. Address, port
 * and IP version can change just while disconnected, whereas time-outs and buffer sizes are stored
 * at any time and also go straight to an open socket. The Apply methods put the stored values on a
 * socket that a derived class has opened. hLockSd guards the descriptor where it is tested, copied
 * or closed, since one thread may wait for data while another closes the socket.
 */
#include "dac/net/CRVioSocket.h"

#include <sys/socket.h>

#include <mutex>

#include "platform/rtl/Format.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace rtl;

TCRVioSocket::TCRVioSocket() = default;

TCRVioSocket::TCRVioSocket(const String& hostname, Integer port, TIPVersion ipVersion)
    : FHostName(hostname), FPort(port), FIPVersion(ipVersion) {}

// Virtual calls made from here reach no deeper than TCRVioSocket, so a derived class that
// overrides CloseSocket must call CloseForDestroy in its own destructor too.
TCRVioSocket::~TCRVioSocket() { CloseForDestroy(); }

void TCRVioSocket::RaiseIfConnected(const String& text) {
  if (!GetConnected()) return;
  // The text goes to LastError as well as into the exception, so a caller that looks at either
  // finds it.
  SetLastError(text, 0);
  throw SocketException(text);
}

void TCRVioSocket::SetBindAddress(const String& value) {
  RaiseIfConnected(u"Cannot change host for the active connection");
  FBindAddress = value;
}

void TCRVioSocket::SetHost(const String& value) {
  RaiseIfConnected(u"Cannot change host for the active connection");
  FHostName = value;
}

void TCRVioSocket::SetPort(Integer value) {
  RaiseIfConnected(u"Cannot change port for the active connection");
  FPort = value;
}

void TCRVioSocket::SetIPVersion(TIPVersion value) {
  RaiseIfConnected(u"Cannot change TCP/IP version for the active connection");
  FIPVersion = value;
}

void TCRVioSocket::ApplySendTimeout() {
  // A send time-out of 0 would mean "no limit" anyway; it is never set.
  if (FSendTimeout >= 1)
    if (const int error = FSd.SetTimeoutOption(SO_SNDTIMEO, FSendTimeout)) RaiseLastOSError(error);
}

void TCRVioSocket::ApplyReceiveTimeout() {
  // Zero is passed on too: for SO_RCVTIMEO it means no limit, so changing 30 to 0 on an open
  // socket lifts the limit.
  if (const int error = FSd.SetTimeoutOption(SO_RCVTIMEO, FReceiveTimeout)) RaiseLastOSError(error);
}

void TCRVioSocket::ApplyBufferSizes() {
  if (FSendBuffer > 0)
    if (const int error = FSd.SetIntOption(SOL_SOCKET, SO_SNDBUF, FSendBuffer)) RaiseLastOSError(error);
  if (const int error = FSd.SetIntOption(SOL_SOCKET, SO_RCVBUF, FReceiveBuffer)) RaiseLastOSError(error);
}

void TCRVioSocket::SetSendTimeout(Integer value) {
  if (value == FSendTimeout) return;
  FSendTimeout = value;
  if (FSd.IsOpen()) ApplySendTimeout();
}

void TCRVioSocket::SetReceiveTimeout(Integer value) {
  if (value == FReceiveTimeout) return;
  FReceiveTimeout = value;
  if (FSd.IsOpen()) ApplyReceiveTimeout();
}

void TCRVioSocket::SetSendBuffer(Integer value) {
  if (value == FSendBuffer) return;
  FSendBuffer = value;
  if (FSd.IsOpen() && value > 0)
    if (const int error = FSd.SetIntOption(SOL_SOCKET, SO_SNDBUF, value)) RaiseLastOSError(error);
}

void TCRVioSocket::SetReceiveBuffer(Integer value) {
  if (value == FReceiveBuffer) return;
  FReceiveBuffer = value;
  if (FSd.IsOpen())
    if (const int error = FSd.SetIntOption(SOL_SOCKET, SO_RCVBUF, value)) RaiseLastOSError(error);
}

bool TCRVioSocket::GetConnected() {
  std::lock_guard<TCriticalSection> guard(hLockSd);
  return FSd.IsOpen();
}

int TCRVioSocket::GetSocket() {
  std::lock_guard<TCriticalSection> guard(hLockSd);
  return FSd.Descriptor();
}

void TCRVioSocket::CheckSocket() {
  if (!GetConnected()) throw SocketException(u"Socket not connected");
}

void TCRVioSocket::ShutdownSend() {
  std::lock_guard<TCriticalSection> guard(hLockSd);
  if (FSd.IsOpen()) FSd.ShutdownSend();
}

void TCRVioSocket::CloseSocket() {
  std::lock_guard<TCriticalSection> guard(hLockSd);
  if (FSd.IsOpen()) {
    // Wakes a receive thread still waiting on the socket before the descriptor goes.
    FSd.Shutdown(SHUT_RDWR);
    FSd.Close();
  }
}

// The lock is held just long enough to copy the descriptor. Holding it during the wait would block
// CloseSocket, the very call that has to end the wait. Any negative time-out becomes -1.
bool TCRVioSocket::WaitForData(Integer millisecondsTimeout) {
  // The receive thread waits here while another thread may close the socket.
  const int descriptor = GetSocket();
  if (descriptor < 0) throw SocketException(u"Socket not connected");
  FLastError.clear();
  bool readable = false;
  const int error = net::WaitReadable(descriptor, millisecondsTimeout < 0 ? -1 : millisecondsTimeout, readable);
  if (error == 0) {
    FLastErrorCode = 0;
    return readable;
  }
  FLastErrorCode = error;
  // If the socket was closed during the wait, the error is the normal end of that wait: the result
  // is false, with the code kept and the text left empty. An error on a socket that is still open
  // raises.
  if (!GetConnected()) return false;
  FLastError = Format(u"Error on data waiting from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)",
                      {UTF8ToString(net::SystemErrorMessage(error)), error, error});
  throw SocketException(FLastError, error);
}

}  // namespace velmora::dac
