/*
 * Plays the server side of the MySQL protocol over a real TCP socket. The FakeMySqlServer
 * constructor listens on a loopback port chosen by the system, and its thread hands the accepted
 * socket to the script as a FakeConnection. The sequence number lives in that connection: Receive
 * takes it from the client's packet and Send uses it and moves it on. Handshake and OkPacket build
 * bare payloads, to which Send adds the packet header.
 */
#pragma once
// A scripted MySQL server on loopback for the cases a real server cannot show: it accepts one
// connection and runs the script on its own thread, sending canned packets and checking what
// the client sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "dac/mysql/MySqlSession.h"
#include "tests/dac/mysql/MemoryVio.h"

namespace velmora::testing {

class FakeConnection {
 public:
  explicit FakeConnection(int fd) : fd_(fd) {}

  void Send(const TBytes& payload) { SendRaw(Packet(payload, sequence_++)); }
  // False when the client went away before taking every byte.
  bool SendRaw(const TBytes& packet) {
    std::size_t sent = 0;
    while (sent < packet.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
      // end the whole test process.
      const auto n = ::send(fd_, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The next packet's payload; empty when the client closed.
  TBytes Receive() {
    Byte header[4];
    if (!readAll(header, 4)) return {};
    // The length is little-endian: header bytes 05 01 00 give 261. The reply is then numbered one
    // above header[3].
    const std::size_t length = header[0] | header[1] << 8 | header[2] << 16;
    sequence_ = static_cast<Byte>(header[3] + 1);
    TBytes payload(length);
    if (!readAll(payload.data(), length)) return {};
    return payload;
  }

 private:
  bool readAll(Byte* data, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
      const auto n = ::recv(fd_, data + got, count - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_;
  Byte sequence_ = 0;
};

class FakeMySqlServer {
 public:
  using Script = std::function<void(FakeConnection&)>;

  explicit FakeMySqlServer(Script script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    // The address was bound with port 0, so the real port is known only after getsockname.
    // Listening starts before the thread does, so a client may connect as soon as the constructor
    // returns.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      FakeConnection connection(fd);
      script(connection);
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    });
  }
  // The shutdown wakes an accept that no client ever reached. The join waits for the script to
  // end, and the listener is closed only when the thread no longer uses it.
  ~FakeMySqlServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// An initial handshake of protocol 10.
inline TBytes Handshake(const std::string& version, uint32_t capabilities, const TBytes& scramble,
                        const std::string& plugin, Byte protocol = 10) {
  TBytes p = {protocol};
  p.insert(p.end(), version.begin(), version.end());
  p.push_back(0);
  p.insert(p.end(), {42, 0, 0, 0});
  p.insert(p.end(), scramble.begin(), scramble.begin() + 8);
  p.push_back(0);
  // The length byte counts the closing zero too: a 20-byte scramble gives 21, with 8 bytes sent
  // above and 12 below.
  p.insert(p.end(), {Byte(capabilities), Byte(capabilities >> 8), 45, 2, 0, Byte(capabilities >> 16),
                     Byte(capabilities >> 24), Byte(scramble.size() + 1)});
  p.insert(p.end(), 10, 0);
  p.insert(p.end(), scramble.begin() + 8, scramble.end());
  p.push_back(0);
  p.insert(p.end(), plugin.begin(), plugin.end());
  p.push_back(0);
  return p;
}

inline const TBytes& OkPacket() {
  static const TBytes ok = {0, 0, 0, 2, 0, 0, 0};
  return ok;
}

}  // namespace velmora::testing
