/*
 * Exercises Socket and SocketAddress with real connections over the loopback interface. A Listener
 * opens, binds and listens on a port the system picks, and clients connect to the address it reads
 * back. Setup calls return 0 or an error number, while Send and Receive return a byte count and
 * pass the error out by reference; sendAll and receiveExactly loop over them because one call may
 * move only part of the data. The tests cover transfer, refusal, timeout, closing, waking a
 * waiting thread, address text and name resolution.
 */
#include "platform/net/Socket.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace velmora::net {
namespace {

SocketAddress loopback(AddressFamily family) {
  std::vector<SocketAddress> addresses;
  EXPECT_EQ(ResolveAddress(family == AddressFamily::IPv6 ? "::1" : "127.0.0.1", family, addresses), 0);
  // EXPECT does not stop a failed lookup, so at() turns an empty result into an exception instead
  // of an invalid read.
  return addresses.at(0);
}

// A listening socket on a free loopback port.
struct Listener {
  Socket socket;
  SocketAddress address;

  // The checks are EXPECTs because a fatal ASSERT returns from its function, which a constructor
  // does not allow.
  explicit Listener(AddressFamily family, int backlog = 16) {
    address = loopback(family);
    EXPECT_EQ(socket.Open(address.Family()), 0);
    EXPECT_EQ(socket.Bind(address), 0);
    EXPECT_EQ(socket.Listen(backlog), 0);
    // No port was given for the lookup, so Bind leaves the choice to the kernel. This call
    // replaces the address with the bound one, including the port that clients need.
    EXPECT_EQ(socket.LocalAddress(address), 0);
  }
};

// Returns false as soon as a Send makes no progress; empty data succeeds without any call.
bool sendAll(Socket& socket, const std::vector<unsigned char>& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    int error = 0;
    const long n = socket.Send(data.data() + sent, data.size() - sent, error);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::vector<unsigned char> receiveExactly(Socket& socket, std::size_t count) {
  std::vector<unsigned char> data(count);
  std::size_t received = 0;
  while (received < count) {
    int error = 0;
    const long n = socket.Receive(data.data() + received, count - received, error);
    if (n <= 0) break;
    received += static_cast<std::size_t>(n);
  }
  // If the peer closes or an error occurs early, the result shrinks to what arrived, so a
  // comparison with the payload shows the loss.
  data.resize(received);
  return data;
}

class LoopbackTransfer : public ::testing::TestWithParam<AddressFamily> {};

TEST_P(LoopbackTransfer, MovesOneMebibyteEachWay) {
  Listener listener(GetParam());
  std::vector<unsigned char> payload(1 << 20);
  // The counter is stored as a byte and wraps, so byte 256 is 0 again.
  std::iota(payload.begin(), payload.end(), 0);

  std::thread peer([&] {
    Socket accepted;
    SocketAddress from;
    ASSERT_EQ(listener.socket.Accept(accepted, from), 0);
    // The peer collects the whole payload before echoing, so nothing comes back until everything
    // has been sent.
    const auto echoed = receiveExactly(accepted, payload.size());
    EXPECT_TRUE(sendAll(accepted, echoed));
  });

  Socket client;
  ASSERT_EQ(client.Open(listener.address.Family()), 0);
  ASSERT_EQ(client.Connect(listener.address, 2000), 0);
  EXPECT_EQ(client.SetNoDelay(true), 0);
  EXPECT_EQ(client.SetKeepAlive(15, 1), 0);
  std::thread writer([&] { EXPECT_TRUE(sendAll(client, payload)); });
  const auto back = receiveExactly(client, payload.size());
  writer.join();
  peer.join();
  EXPECT_EQ(back, payload);
}

INSTANTIATE_TEST_SUITE_P(Families, LoopbackTransfer, ::testing::Values(AddressFamily::IPv4, AddressFamily::IPv6),
                         [](const auto& info) { return info.param == AddressFamily::IPv6 ? "IPv6" : "IPv4"; });

TEST(SocketConnect, RefusedPortReportsTheSystemError) {
  SocketAddress address;
  {
    // Its socket closes at the end of the block, which leaves a port that was valid a moment ago
    // without a listener.
    Listener closedSoon(AddressFamily::IPv4);
    address = closedSoon.address;
  }
  Socket client;
  ASSERT_EQ(client.Open(address.Family()), 0);
  EXPECT_EQ(client.Connect(address, 2000), ECONNREFUSED);
  EXPECT_FALSE(SystemErrorMessage(ECONNREFUSED).empty());
}

TEST(SocketConnect, GivesUpAtTheDeadlineWhenTheAcceptQueueIsFull) {
  Listener listener(AddressFamily::IPv4, 0);
  // Keeps each client open while the queue fills; the listener never accepts any of them.
  std::vector<Socket> queued;
  int error = 0;
  // The kernel queues a few connections past the backlog, then drops further handshakes.
  for (int attempt = 0; attempt < 16 && error == 0; ++attempt) {
    Socket client;
    ASSERT_EQ(client.Open(AF_INET), 0);
    // The loop stops at the first error. The short limit, 300 against 2000 elsewhere, keeps the
    // wait for that one brief.
    error = client.Connect(listener.address, 300);
    queued.push_back(std::move(client));
  }
  EXPECT_EQ(error, ETIMEDOUT);
}

TEST(SocketIo, PeerCloseGivesShortReadThenZeroAndNoSignalOnSend) {
  Listener listener(AddressFamily::IPv4);
  Socket client;
  ASSERT_EQ(client.Open(AF_INET), 0);
  ASSERT_EQ(client.Connect(listener.address, 2000), 0);
  Socket accepted;
  SocketAddress from;
  ASSERT_EQ(listener.socket.Accept(accepted, from), 0);
  EXPECT_EQ(from.IPText(), "127.0.0.1");

  // Starts as the opposite of the expected result, so the check proves that WaitReadable wrote it.
  bool readable = true;
  EXPECT_EQ(client.WaitReadable(0, readable), 0);
  EXPECT_FALSE(readable);

  const std::vector<unsigned char> ten(10, 7);
  ASSERT_TRUE(sendAll(accepted, ten));
  accepted.Close();

  EXPECT_EQ(client.WaitReadable(2000, readable), 0);
  EXPECT_TRUE(readable);
  unsigned char buffer[100];
  int errorCode = -1;
  EXPECT_EQ(client.Receive(buffer, sizeof buffer, errorCode), 10);
  // Data sent before the close still arrives first; only then does Receive return 0 for the end of
  // the stream. That is no error, so errorCode must change from -1 to 0.
  EXPECT_EQ(client.Receive(buffer, sizeof buffer, errorCode), 0);
  EXPECT_EQ(errorCode, 0);

  // Writing into a closed connection fails with an error code instead of killing the process.
  long n = 1;
  // The first sends can succeed, because the kernel accepts the bytes before the peer's reset
  // comes back. Which of the two errors follows depends on timing.
  for (int i = 0; i < 100 && n > 0; ++i) n = client.Send(ten.data(), ten.size(), errorCode);
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(errorCode == EPIPE || errorCode == ECONNRESET) << errorCode;
}

TEST(SocketIo, ShuttingDownReadingWakesAWaitingThread) {
  Listener listener(AddressFamily::IPv4);
  Socket client;
  ASSERT_EQ(client.Open(AF_INET), 0);
  ASSERT_EQ(client.Connect(listener.address, 2000), 0);
  ASSERT_EQ(client.SetLinger(true, 5), 0);
  bool readable = false;
  std::thread waiter([&] { client.WaitReadable(-1, readable); });
  // Gives the waiter time to enter its wait, which has no time limit. Shutdown then makes the
  // socket readable as at end of stream.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(client.Shutdown(SHUT_RDWR), 0);
  waiter.join();
  EXPECT_TRUE(readable);
}

TEST(SocketAddressText, FormatsAddressesAndRecognisesIPv6Literals) {
  Listener listener(AddressFamily::IPv6);
  // The text form writes out all eight groups with leading zeros, not the shortened "::1".
  EXPECT_EQ(listener.address.IPText(), "0000:0000:0000:0000:0000:0000:0000:0001");
  EXPECT_NE(listener.address.Port(), 0);
  auto address = loopback(AddressFamily::IPv4);
  address.SetPort(3366);
  // The port goes in and comes out in host order. If only one of the two calls swapped bytes, 3366
  // (0x0D26) would return as 9741 (0x260D).
  EXPECT_EQ(address.Port(), 3366);
  EXPECT_EQ(address.IPText(), "127.0.0.1");
  EXPECT_EQ(address.AddressBytes(), (std::vector<std::uint8_t>{127, 0, 0, 1}));

  // A zone suffix or a prefix length still counts as a literal, while "host:name.example" shows
  // that a colon alone is not enough.
  const struct {
    const char* host;
    bool ipv6;
  } cases[] = {{"::1", true}, {"fe80::1%eth0", true}, {"2001:db8::/32", true}, {"localhost", false},
               {"127.0.0.1", false}, {"host:name.example", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(LooksLikeIPv6Literal(c.host), c.ipv6) << c.host;
}

TEST(SocketResolve, UnknownHostGivesAResolverCodeAndText) {
  std::vector<SocketAddress> addresses;
  // The top-level name "invalid" is reserved and never resolves. The code belongs to the resolver
  // rather than to errno, so its text comes from ResolveErrorMessage and not from
  // SystemErrorMessage.
  const int code = ResolveAddress("no-such-host.invalid", AddressFamily::IPv4, addresses);
  EXPECT_NE(code, 0);
  EXPECT_TRUE(addresses.empty());
  EXPECT_FALSE(ResolveErrorMessage(code).empty());
}

}  // namespace
}  // namespace velmora::net
