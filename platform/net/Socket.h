#pragma once
// Blocking TCP sockets over POSIX. Failures come back as error codes (errno values, or
// getaddrinfo codes from ResolveAddress) so that transports can build their own texts.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::net {

enum class AddressFamily { IPv4, IPv6, Any };

class SocketAddress {
 public:
  SocketAddress();
  SocketAddress(const sockaddr* address, socklen_t size);

  int Family() const { return storage_.ss_family; }
  const sockaddr* Data() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  sockaddr* MutableData() { return reinterpret_cast<sockaddr*>(&storage_); }
  socklen_t Size() const { return size_; }
  void SetSize(socklen_t size) { size_ = size; }
  // In host byte order.
  std::uint16_t Port() const;
  void SetPort(std::uint16_t port);
  // Dotted IPv4, or IPv6 as eight groups of four upper-case hex digits (no zero-group shortening);
  // empty for another family.
  std::string IPText() const;
  // The address in network order: 4 bytes for IPv4, 16 for IPv6, none for another family.
  std::vector<std::uint8_t> AddressBytes() const;

 private:
  sockaddr_storage storage_;
  socklen_t size_;
};

// True when every character is a letter, digit, '%', '/' or ':' and at least one ':' occurs.
bool LooksLikeIPv6Literal(const std::string& host);

// Stream/TCP addresses for a host name or literal, in resolver order. Returns 0, or the
// getaddrinfo error code (see ResolveErrorMessage).
int ResolveAddress(const std::string& host, AddressFamily family, std::vector<SocketAddress>& addresses);
std::string ResolveErrorMessage(int code);
std::string SystemErrorMessage(int errorCode);

// Whether data (or the peer's close) can be read from the descriptor within timeoutMs
// (negative: no limit). For a thread that waits on a socket another thread may close: it
// takes the descriptor once instead of reading the owner's state while it changes.
int WaitReadable(int descriptor, int timeoutMs, bool& readable);

// Owns one socket descriptor; closed on destruction.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int descriptor) : fd_(descriptor) {}
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // Each returns 0 or an errno value.
  int Open(int family);
  // Waits at most timeoutMs (negative: no limit) and reports ETIMEDOUT past it; the socket
  // stays blocking afterwards.
  int Connect(const SocketAddress& address, int timeoutMs);
  int Bind(const SocketAddress& address);
  int Listen(int backlog);
  int Accept(Socket& accepted, SocketAddress& from);
  int ShutdownSend();
  // SHUT_RD, SHUT_WR or SHUT_RDWR. Shutting down reading also wakes a thread waiting in
  // WaitReadable on this socket, which closing alone does not.
  int Shutdown(int how);
  void Close();

  // Bytes moved, 0 when the peer closed (Receive), or -1 with the errno value in errorCode.
  // Sending never raises SIGPIPE.
  long Receive(void* buffer, std::size_t count, int& errorCode);
  long Send(const void* buffer, std::size_t count, int& errorCode);
  // Whether data (or the peer's close) can be read within timeoutMs (negative: no limit).
  int WaitReadable(int timeoutMs, bool& readable);
  int AvailableBytes(int& count);

  int SetIntOption(int level, int name, int value);
  int GetIntOption(int level, int name, int& value);
  // Whole seconds; 0 means no limit.
  int SetTimeoutOption(int name, int seconds);
  int SetKeepAlive(int idleSeconds, int intervalSeconds);
  int SetLinger(bool on, int seconds);
  int SetNoDelay(bool on);
  int LocalAddress(SocketAddress& address) const;
  int RemoteAddress(SocketAddress& address) const;

 private:
  int fd_ = -1;
};

}  // namespace velmora::net
