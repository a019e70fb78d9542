#pragma once
// Loopback peers for the transport tests: a one-connection server running a handler on its
// own thread, a listener whose accept queue is full, and a port nobody listens on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <functional>
#include <thread>
#include <vector>

#include "dac/net/CRVio.h"
#include "platform/net/Socket.h"
#include "tests/support/Process.h"

extern char** environ;

namespace velmora::dac::testing {

inline net::SocketAddress LoopbackAddress(bool ipv6 = false) {
  std::vector<net::SocketAddress> found;
  EXPECT_EQ(net::ResolveAddress(ipv6 ? "::1" : "127.0.0.1", ipv6 ? net::AddressFamily::IPv6 : net::AddressFamily::IPv4,
                                found),
            0);
  return found.at(0);
}

// A socket listening on a free loopback port.
struct LoopbackListener {
  net::Socket socket;
  net::SocketAddress address;
  Integer port = 0;

  explicit LoopbackListener(int backlog = 8) {
    address = LoopbackAddress();
    EXPECT_EQ(socket.Open(address.Family()), 0);
    EXPECT_EQ(socket.Bind(address), 0);
    EXPECT_EQ(socket.Listen(backlog), 0);
    EXPECT_EQ(socket.LocalAddress(address), 0);
    port = address.Port();
  }
};

// Accepts one connection and runs the handler on it; the connection closes when the
// handler returns.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::function<void(net::Socket&)> handler) : port(listener_.port) {
    thread_ = std::thread([this, handler] {
      net::Socket accepted;
      net::SocketAddress from;
      if (listener_.socket.Accept(accepted, from) == 0) handler(accepted);
    });
  }
  ~LoopbackPeer() {
    // Unblocks an accept that never got a client.
    listener_.socket.Shutdown(SHUT_RDWR);
    thread_.join();
  }

 private:
  LoopbackListener listener_;
  std::thread thread_;

 public:
  const Integer port;
};

// Handshakes to it stall: the backlog is 0 and the queue is filled first.
struct FullQueueListener {
  LoopbackListener listener{0};
  std::vector<net::Socket> queued;
  Integer port = listener.port;

  FullQueueListener() {
    int error = 0;
    for (int attempt = 0; attempt < 16 && error == 0; ++attempt) {
      net::Socket client;
      EXPECT_EQ(client.Open(AF_INET), 0);
      error = client.Connect(listener.address, 300);
      queued.push_back(std::move(client));
    }
    EXPECT_EQ(error, ETIMEDOUT) << "the accept queue did not fill";
  }
};

// A loopback port with no listener (taken and released at once).
inline Integer UnusedPort() {
  LoopbackListener listener;
  return listener.port;
}

inline std::string BytesText(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline TBytes TextBytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

inline TBytes Pattern(std::size_t count, Byte seed) {
  TBytes data(count);
  for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<Byte>(seed * 31 + i * 7 + i / 251);
  return data;
}

inline bool SendAll(net::Socket& socket, const TBytes& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    int error = 0;
    const long n = socket.Send(data.data() + sent, data.size() - sent, error);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

inline TBytes ReceiveExactly(net::Socket& socket, std::size_t count) {
  TBytes data(count);
  std::size_t received = 0;
  while (received < count) {
    int error = 0;
    const long n = socket.Receive(data.data() + received, count - received, error);
    if (n <= 0) break;
    received += static_cast<std::size_t>(n);
  }
  data.resize(received);
  return data;
}

inline void ReceiveUntilClosed(net::Socket& socket) {
  Byte buffer[256];
  int error = 0;
  while (socket.Receive(buffer, sizeof buffer, error) > 0) {
  }
}

// One MySQL packet: a 3-byte little-endian length, a sequence number, the payload.
inline TBytes ReadMySqlPacket(TCRVio& vio) {
  TBytes header(4);
  if (vio.Read(header, 0, 4) != 4) return {};
  const std::size_t length = header[0] | (header[1] << 8) | (header[2] << 16);
  TBytes payload(length);
  if (vio.Read(payload, 0, static_cast<Integer>(length)) != static_cast<Integer>(length)) return {};
  return payload;
}

// A server program (proxy, TLS server) started on a loopback port for one test and stopped
// with it. The constructor returns once the port accepts connections.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::string& program, std::vector<std::string> arguments, Integer listenPort) {
    std::vector<char*> argv;
    arguments.insert(arguments.begin(), program);
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    bool up = false;
    for (int i = 0; i < 100 && pid_ > 0 && !(up = listening(listenPort, pid_)); ++i) {
      if (exited()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) Stop();
  }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess() { Stop(); }

  bool Started() const { return pid_ > 0; }
  void Stop() {
    if (pid_ <= 0) return;
    if (exited()) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // True (and the child reaped) once the program has ended.
  bool exited() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return pid_ <= 0;
    pid_ = -1;
    return true;
  }
  // Probing a one-connection server would use up its connection, so only the listening
  // state is looked at: a socket listening on the port that the program holds open. Another
  // test's server may hold the port while ours failed to bind it.
  static bool listening(Integer port, pid_t pid) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(port));
    return velmora::testing::RunCommand(std::string("for inode in $(awk '$2 ~ /:") + hex +
                                        "$/ && $4 == \"0A\" {print $10}' /proc/net/tcp /proc/net/tcp6); do ls -l /proc/" +
                                        std::to_string(pid) + "/fd 2>/dev/null | grep -qF \"socket:[$inode]\" && exit 0; done; exit 1")
               .exitCode == 0;
  }
  pid_t pid_ = -1;
};

inline bool ProgramInstalled(const std::string& name) {
  return velmora::testing::RunCommand("command -v " + name + " >/dev/null 2>&1").exitCode == 0;
}

}  // namespace velmora::dac::testing
