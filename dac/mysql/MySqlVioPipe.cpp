/*
 * Carries a byte stream over a Unix domain socket. Connect opens the descriptor kept in FPipe,
 * which the timeout, read, write and close code shares; -1 there means no connection, and reads
 * and writes then return 0. A transfer may move fewer bytes than asked for, so callers continue
 * from the returned count.
 */
#include "dac/mysql/MySqlVioPipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dac/mysql/MySqlErrors.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

const char16_t* const kDefaultSocket = u"/run/mysqld/mysqld.sock";
constexpr int kConnectAttempts = 100;
constexpr Integer kMaxWrite = 65535;

String SystemText(int error) { return rtl::UTF8ToString(std::strerror(error)); }

}  // namespace

TMySqlVioPipe::TMySqlVioPipe(const String& hostname, const String& unix_socket, Integer port)
    : Fhostname(hostname), Fport(port), Funix_socket(unix_socket) {}

TMySqlVioPipe::~TMySqlVioPipe() { CloseForDestroy(); }

void TMySqlVioPipe::SetTimeout(Integer value) {
  Ftimeout = value;
  applyTimeout();
}

void TMySqlVioPipe::applyTimeout() {
  if (FPipe < 0) return;
  // tv_usec stays 0 from the initializer, so the limit is whole seconds; 0 seconds means the
  // socket waits without limit.
  timeval time{};
  time.tv_sec = Ftimeout;
  ::setsockopt(FPipe, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
  ::setsockopt(FPipe, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
}

void TMySqlVioPipe::Connect() {
  TCRVio::TryConnect();
  const String path = Funix_socket.empty() ? String(kDefaultSocket) : Funix_socket;
  const String host = Fhostname.empty() || rtl::SameText(Fhostname, u"localhost") ? String(u".") : Fhostname;
  const std::string target = rtl::StringToUTF8(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, because the copy below includes the terminating zero.
  if (target.size() >= sizeof address.sun_path)
    throw EMySqlException(CR_NAMEDPIPEOPEN_ERROR, SystemText(ENAMETOOLONG), {host, path, path});
  std::memcpy(address.sun_path, target.c_str(), target.size() + 1);

  // With the 10 ms pause after a busy refusal, 100 attempts give up after about one second.
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    FPipe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FPipe < 0) throw EMySqlException(CR_NAMEDPIPEOPEN_ERROR, SystemText(errno), {host, path, path});
    if (::connect(FPipe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      applyTimeout();
      return;
    }
    const int error = errno;
    ::close(FPipe);
    // Reset before the throw below, so that CloseChannel cannot close a descriptor number already
    // given back to the system.
    FPipe = -1;
    // A full listen queue is the socket's "all instances busy".
    if (error != EAGAIN) throw EMySqlException(CR_NAMEDPIPEOPEN_ERROR, SystemText(error), {host, path, path});
    ::poll(nullptr, 0, 10);
  }
  throw EMySqlException(CR_NAMEDPIPEWAIT_ERROR, String(), {host, path, path});
}

Integer TMySqlVioPipe::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  if (FPipe < 0) return 0;
  ssize_t n;
  do {
    n = ::recv(FPipe, buffer + offset, static_cast<std::size_t>(count), 0);
  } while (n < 0 && errno == EINTR);
  // A 0 result stands for both end of stream and failure; only failure records an error.
  if (n < 0) SetLastError(SystemText(errno), errno);
  return n > 0 ? static_cast<Integer>(n) : 0;
}

Integer TMySqlVioPipe::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  if (FPipe < 0) return 0;
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    n = ::send(FPipe, buffer + offset, static_cast<std::size_t>(std::min(count, kMaxWrite)), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) SetLastError(SystemText(errno), errno);
  return n > 0 ? static_cast<Integer>(n) : 0;
}

void TMySqlVioPipe::CloseChannel() {
  if (FPipe >= 0) {
    ::close(FPipe);
    FPipe = -1;
  }
}

}  // namespace velmora::dac
