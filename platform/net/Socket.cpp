/*
 * Wraps IPv4 and IPv6 addresses, name lookup and blocking TCP sockets over the POSIX calls. A
 * Socket owns one descriptor, with -1 meaning none, and closes it when it is destroyed, reopened
 * or assigned over. Its operations report 0 or an errno value instead of throwing; Receive and
 * Send return a byte count and hand the error out by reference. ResolveAddress has its own code
 * range, so its results go to ResolveErrorMessage and the others to SystemErrorMessage. A client
 * opens a socket with the family of a resolved address before it connects.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace velmora::net {

namespace {

// The system call is evaluated as the argument, so errno is read right after it. Fits only calls
// that return 0 on success.
int errnoOr(int result) { return result == 0 ? 0 : errno; }

// poll, restarted after signals, with the remaining time recomputed.
int pollFor(int fd, short events, int timeoutMs, short& revents) {
  using Clock = std::chrono::steady_clock;
  // A negative timeout waits without limit and leaves the deadline unused. Otherwise the deadline
  // is fixed once: with 1000 ms and a signal after 300 ms, the next poll waits 700. The steady
  // clock ignores changes of the system time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (true) {
    pollfd entry{fd, events, 0};
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    const int result = ::poll(&entry, 1, wait);
    if (result >= 0) {
      // Both a timeout and an event return 0; callers tell them apart by revents, which is 0 only
      // after a timeout.
      revents = result == 0 ? 0 : entry.revents;
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

}  // namespace

SocketAddress::SocketAddress() : storage_{}, size_(0) {}

// A size beyond the storage is cut to fit. Bytes not copied stay zero.
SocketAddress::SocketAddress(const sockaddr* address, socklen_t size) : storage_{}, size_(0) {
  if (size > sizeof(storage_)) size = sizeof(storage_);
  std::memcpy(&storage_, address, size);
  size_ = size;
}

// Converted from network byte order. An address that is neither IPv4 nor IPv6 has port 0, and
// SetPort leaves it unchanged.
std::uint16_t SocketAddress::Port() const {
  if (Family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
  if (Family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return 0;
}

void SocketAddress::SetPort(std::uint16_t port) {
  if (Family() == AF_INET) reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = htons(port);
  if (Family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = htons(port);
}

std::string SocketAddress::IPText() const {
  if (Family() == AF_INET) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, text, sizeof text);
    return text;
  }
  if (Family() == AF_INET6) {
    // IPv6 is written as eight full groups in upper case without shortening, so ::1 gives
    // "0000:0000:0000:0000:0000:0000:0000:0001". The scope is not included.
    const auto& bytes = reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr.s6_addr;
    std::string text;
    for (int group = 0; group < 8; ++group) {
      char digits[5];
      std::snprintf(digits, sizeof digits, "%02X%02X", bytes[group * 2], bytes[group * 2 + 1]);
      if (group > 0) text += ':';
      text += digits;
    }
    return text;
  }
  return std::string();
}

std::vector<std::uint8_t> SocketAddress::AddressBytes() const {
  if (Family() == AF_INET) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr);
    return std::vector<std::uint8_t>(bytes, bytes + 4);
  }
  if (Family() == AF_INET6) {
    const auto& bytes = reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr.s6_addr;
    return std::vector<std::uint8_t>(bytes, bytes + 16);
  }
  return {};
}

// Checks only the shape: at least one colon, and otherwise just letters, digits, '%' for a scope
// and '/' for a prefix. "fe80::1%eth0" passes; "localhost" has no colon and "[::1]" has brackets,
// so both fail.
bool LooksLikeIPv6Literal(const std::string& host) {
  bool colon = false;
  for (const unsigned char c : host) {
    if (c == ':') colon = true;
    else if (!std::isalnum(c) && c != '%' && c != '/') return false;
  }
  return colon;
}

int ResolveAddress(const std::string& host, AddressFamily family, std::vector<SocketAddress>& addresses) {
  addresses.clear();
  addrinfo hints{};
  // Without a socket type the resolver may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_family = family == AddressFamily::IPv4 ? AF_INET : family == AddressFamily::IPv6 ? AF_INET6 : AF_UNSPEC;
  addrinfo* list = nullptr;
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (result != 0) return result;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next)
    addresses.emplace_back(entry->ai_addr, entry->ai_addrlen);
  ::freeaddrinfo(list);
  // An empty list counts as an error, so a result of 0 guarantees at least one address.
  return addresses.empty() ? EAI_NONAME : 0;
}

std::string ResolveErrorMessage(int code) { return ::gai_strerror(code); }

std::string SystemErrorMessage(int errorCode) {
  char buffer[256] = {};
  // The GNU strerror_r returns the text, which may or may not be in buffer.
  return ::strerror_r(errorCode, buffer, sizeof buffer);
}

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
  // Assigning a socket to itself would otherwise close its descriptor and lose it.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Socket::~Socket() { Close(); }

int Socket::Open(int family) {
  Close();
  // Close-on-exec keeps the descriptor from leaking into programs the process starts.
  fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return fd_ < 0 ? errno : 0;
}

// The socket is made non-blocking for the connect so that poll can bound the wait, and gets its
// old flags back at the end. On failure the descriptor stays open; the caller closes it or calls
// Open again.
int Socket::Connect(const SocketAddress& address, int timeoutMs) {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  int error = 0;
  if (::connect(fd_, address.Data(), address.Size()) != 0) {
    error = errno;
    // After a signal the connect goes on in the background. Calling it again would not restart it,
    // so both cases wait for completion.
    if (error == EINPROGRESS || error == EINTR) {
      // Done only when poll reports completion and SO_ERROR says how it ended.
      short revents = 0;
      error = pollFor(fd_, POLLOUT, timeoutMs, revents);
      if (error == 0 && revents == 0) error = ETIMEDOUT;
      if (error == 0) {
        socklen_t length = sizeof error;
        // Writability alone does not mean success. SO_ERROR overwrites error with the outcome: 0
        // when connected, or for instance ECONNREFUSED.
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
  }
  // A failure to restore the flags is reported only when the connect itself succeeded, so the
  // first cause is kept.
  if (::fcntl(fd_, F_SETFL, flags) < 0 && error == 0) error = errno;
  return error;
}

int Socket::Bind(const SocketAddress& address) { return errnoOr(::bind(fd_, address.Data(), address.Size())); }

int Socket::Listen(int backlog) { return errnoOr(::listen(fd_, backlog)); }

// The new descriptor passes to accepted, whose earlier descriptor is closed by the move. On
// failure neither output is changed.
int Socket::Accept(Socket& accepted, SocketAddress& from) {
  SocketAddress peer;
  socklen_t size = sizeof(sockaddr_storage);
  int descriptor;
  do {
    descriptor = ::accept4(fd_, peer.MutableData(), &size, SOCK_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return errno;
  peer.SetSize(size);
  accepted = Socket(descriptor);
  from = peer;
  return 0;
}

// Tells the peer that no more data follows, while receiving still works.
int Socket::ShutdownSend() { return errnoOr(::shutdown(fd_, SHUT_WR)); }

int Socket::Shutdown(int how) { return errnoOr(::shutdown(fd_, how)); }

void Socket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// A result of 0 for a non-zero count means the peer has finished sending; -1 comes with errorCode
// set. Fewer bytes than asked for are normal.
long Socket::Receive(void* buffer, std::size_t count, int& errorCode) {
  ssize_t result;
  do {
    result = ::recv(fd_, buffer, count, 0);
  } while (result < 0 && errno == EINTR);
  errorCode = result < 0 ? errno : 0;
  return static_cast<long>(result);
}

long Socket::Send(const void* buffer, std::size_t count, int& errorCode) {
  ssize_t result;
  do {
    // Without MSG_NOSIGNAL, sending on a connection the peer has closed would raise SIGPIPE and by
    // default end the process; now it returns EPIPE. The count sent may be smaller than count.
    result = ::send(fd_, buffer, count, MSG_NOSIGNAL);
  } while (result < 0 && errno == EINTR);
  errorCode = result < 0 ? errno : 0;
  return static_cast<long>(result);
}

int WaitReadable(int descriptor, int timeoutMs, bool& readable) {
  short revents = 0;
  const int error = pollFor(descriptor, POLLIN, timeoutMs, revents);
  // Also true when poll reports a hang-up or an error, since a Receive then returns at once. A
  // timeout gives 0 with readable false.
  readable = error == 0 && revents != 0;
  return error;
}

// The qualifier is needed because the member's name hides the free function.
int Socket::WaitReadable(int timeoutMs, bool& readable) { return net::WaitReadable(fd_, timeoutMs, readable); }

// A count of 0 does not tell an idle connection from one the peer has closed.
int Socket::AvailableBytes(int& count) {
  count = 0;
  return errnoOr(::ioctl(fd_, FIONREAD, &count));
}

int Socket::SetIntOption(int level, int name, int value) {
  return errnoOr(::setsockopt(fd_, level, name, &value, sizeof value));
}

int Socket::GetIntOption(int level, int name, int& value) {
  socklen_t length = sizeof value;
  return errnoOr(::getsockopt(fd_, level, name, &value, &length));
}

int Socket::SetTimeoutOption(int name, int seconds) {
  timeval limit{};
  // A zero timeval means no limit, so zero and negative seconds both switch the timeout off.
  limit.tv_sec = seconds > 0 ? seconds : 0;
  return errnoOr(::setsockopt(fd_, SOL_SOCKET, name, &limit, sizeof limit));
}

// With 60 and 10, probing starts after 60 idle seconds and repeats every 10 while unanswered. The
// first failing option ends the call, and those already set stay set.
int Socket::SetKeepAlive(int idleSeconds, int intervalSeconds) {
  if (int error = SetIntOption(SOL_SOCKET, SO_KEEPALIVE, 1)) return error;
  if (int error = SetIntOption(IPPROTO_TCP, TCP_KEEPIDLE, idleSeconds)) return error;
  return SetIntOption(IPPROTO_TCP, TCP_KEEPINTVL, intervalSeconds);
}

// Switched on with 0 seconds, closing drops unsent data and resets the connection.
int Socket::SetLinger(bool on, int seconds) {
  linger value{};
  value.l_onoff = on ? 1 : 0;
  value.l_linger = seconds;
  return errnoOr(::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &value, sizeof value));
}

int Socket::SetNoDelay(bool on) { return SetIntOption(IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

// After a Bind to port 0 this gives the port the system chose. The size must be set from the
// call's result, since an IPv4 address is shorter than the storage.
int Socket::LocalAddress(SocketAddress& address) const {
  socklen_t size = sizeof(sockaddr_storage);
  if (::getsockname(fd_, address.MutableData(), &size) != 0) return errno;
  address.SetSize(size);
  return 0;
}

int Socket::RemoteAddress(SocketAddress& address) const {
  socklen_t size = sizeof(sockaddr_storage);
  if (::getpeername(fd_, address.MutableData(), &size) != 0) return errno;
  address.SetSize(size);
  return 0;
}

}  // namespace velmora::net
