/*
 * Runs the plain TCP transport against a real database, loopback peers and its own listening side,
 * and checks data, error texts, time limits and cleanup. Most tests play the remote end in a peer
 * or a thread, since a connection or a large transfer needs both ends to move at once. Failures
 * come in two ways, as a SocketException or as a short result with LastError set, and the tests
 * fix which one applies where. Results shared with a thread are read after a join or through
 * atomics.
 */
#include "dac/net/CRVioTcp.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/net/VioTestPeers.h"
#include "tests/support/MariaDb.h"

namespace velmora::dac {
namespace {

using namespace velmora::dac::testing;
using Clock = std::chrono::steady_clock;

// The count includes the entries "." and ".." and the descriptor opened for the listing itself, so
// only the difference between two calls means anything. If the directory cannot be opened the
// result is 0.
int openDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

TEST(CRVioTcpMariaDb, ReadsTheServerGreeting) {
  VELMORA_REQUIRE_MARIADB(server);
  TCRVioTcp vio(nullptr, String(), rtl::UTF8ToString(server.host), server.port, ivIPv4);
  vio.SetConnectionTimeout(5);
  vio.Connect();
  const TBytes greeting = ReadMySqlPacket(vio);
  // Makes sure that there is a first byte and something after it before both are used below.
  ASSERT_GT(greeting.size(), 2u);
  EXPECT_EQ(greeting[0], 10) << "protocol version";
  const std::string version(greeting.begin() + 1, std::find(greeting.begin() + 1, greeting.end(), Byte(0)));
  EXPECT_NE(version.find("MariaDB"), std::string::npos) << version;
  EXPECT_EQ(vio.GetRemotePort(), server.port);
}

TEST(CRVioTcpConnect, GivesUpAtTheTimeLimitAgainstAFullAcceptQueueAndLeaksNoSocket) {
  // With its accept queue full the listener neither accepts nor refuses, so the client's own time
  // limit is what ends the attempt.
  FullQueueListener listener;
  // Counted after the listener exists, so that its descriptors are in both totals.
  const int before = openDescriptors();

  TCRVioTcp vio(nullptr, String(), u"127.0.0.1", listener.port, ivIPv4);
  vio.SetConnectionTimeout(2);
  const auto start = Clock::now();
  try {
    vio.Connect();
    FAIL() << "connected to a full queue";
  } catch (const SocketException& e) {
    EXPECT_EQ(e.Message(), u"Cannot connect to server on host '127.0.0.1': Connection timed out");
    // The client's own clock ended the attempt, so there is no system error code and the text
    // quotes none.
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The limit is 2 seconds. The lower bound catches giving up at once, and the upper one leaves
  // room for a slow machine.
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 4.0);
  EXPECT_FALSE(vio.Connected());
  EXPECT_EQ(vio.GetSocket(), -1);

  // Repeated failures, timed out and refused, leave no descriptor behind.
  vio.SetConnectionTimeout(1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(vio.TryConnect());
  TCRVioTcp refused(nullptr, String(), u"127.0.0.1", UnusedPort(), ivIPv4);
  refused.SetConnectionTimeout(2);
  // Refusals on loopback come back quickly, so many are affordable. With the timeouts above there
  // are 1 + 3 + 200 attempts, and a single leaked descriptor would break the equality below.
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(refused.TryConnect());
  EXPECT_EQ(openDescriptors(), before);
}

TEST(CRVioTcpConnect, NamesTheFailedStepInItsErrorText) {
  const Integer port = UnusedPort();
  TCRVioTcp refused(nullptr, String(), u"127.0.0.1", port, ivIPv4);
  try {
    refused.Connect();
    FAIL();
  } catch (const SocketException& e) {
    // The code appears twice in the text, in decimal and in hexadecimal: 111 = 6 * 16 + 15 = $6F.
    // It is the Linux number for a refused connection.
    EXPECT_EQ(e.Message(),
              u"Cannot connect to server on host '127.0.0.1':\r\nConnection refused.\r\nSocket Error Code: 111($6F)");
    EXPECT_EQ(e.ErrorCode(), 111);
  }

  // Names under .invalid are reserved and do not resolve.
  TCRVioTcp unknown(nullptr, String(), u"no-such-host.invalid", 3306, ivIPv4);
  try {
    unknown.Connect();
    FAIL();
  } catch (const SocketException& e) {
    // The number depends on the resolver, so the expected text is built from the code that the
    // exception carries.
    EXPECT_NE(e.ErrorCode(), 0);
    EXPECT_EQ(e.Message(), rtl::Format(u"Unknown host 'no-such-host.invalid'.\r\nSocket Error Code: %d($%X)",
                                       {e.ErrorCode(), e.ErrorCode()}));
  }

  // Through a proxy the connect goes to the proxy, and the text names it.
  TProxyOptions proxy;
  proxy.SetHostname(u"127.0.0.1");
  proxy.SetPort(port);
  // db.example need not resolve for this to pass: the connection fails at the proxy, on the unused
  // port, before the destination matters.
  TCRVioTcp viaProxy(&proxy, String(), u"db.example", 3306, ivIPv4);
  try {
    viaProxy.Connect();
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(rtl::Pos(u"Cannot connect to server on host '127.0.0.1':", e.Message()), 1) << e.what();
  }
}

class CRVioTcpTransfer : public ::testing::TestWithParam<TIPVersion> {};

// Runs once for each address family. The client writes everything before it reads and the server
// reads everything before it writes, so neither waits for the other in a circle.
TEST_P(CRVioTcpTransfer, MovesOneMebibyteEachWayThroughThePassiveSide) {
  const bool v6 = GetParam() == ivIPv6;
  const String loopback = v6 ? u"::1" : u"127.0.0.1";
  TCRVioTcp server(nullptr, String(), String(), 0, GetParam());
  server.SetBindAddress(loopback);
  server.Bind();
  server.Listen(4);
  const Integer port = server.GetLocalPort();

  // The two directions use different patterns, so a side that got its own data back would fail the
  // comparison.
  const TBytes up = Pattern(1 << 20, 1);
  const TBytes down = Pattern(1 << 20, 2);
  TBytes received(up.size());
  String peerIP;
  // A mebibyte can exceed what the socket buffers hold, so the client's Write may block until
  // another thread reads.
  std::thread serverThread([&] {
    server.BeginAccept(nullptr, nullptr);
    std::unique_ptr<TCRVioTcp> accepted = server.EndAccept(nullptr);
    peerIP = accepted->GetRemoteIP();
    // One Read call has to return all 1048576 bytes although they arrive in many parts.
    EXPECT_EQ(accepted->Read(received, 0, static_cast<Integer>(received.size())), static_cast<Integer>(up.size()));
    EXPECT_EQ(accepted->Write(down, 0, static_cast<Integer>(down.size())), static_cast<Integer>(down.size()));
  });

  TCRVioTcp client(nullptr, String(), loopback, port, GetParam());
  client.Connect();
  EXPECT_EQ(client.Write(up, 0, static_cast<Integer>(up.size())), static_cast<Integer>(up.size()));
  TBytes back(down.size());
  EXPECT_EQ(client.Read(back, 0, static_cast<Integer>(back.size())), static_cast<Integer>(back.size()));
  serverThread.join();
  EXPECT_EQ(received, up);
  EXPECT_EQ(back, down);
  // An IPv6 address is reported as eight full groups, not in the short form that was passed in.
  const String expectedIP = v6 ? u"0000:0000:0000:0000:0000:0000:0000:0001" : u"127.0.0.1";
  EXPECT_EQ(peerIP, expectedIP);
  EXPECT_EQ(client.GetRemoteIP(), expectedIP);
  EXPECT_EQ(client.GetLocalIP(), expectedIP);
  EXPECT_EQ(client.GetRemotePort(), port);
}

INSTANTIATE_TEST_SUITE_P(Families, CRVioTcpTransfer, ::testing::Values(ivIPv4, ivIPv6),
                         [](const auto& info) { return info.param == ivIPv6 ? "IPv6" : "IPv4"; });

// The peer sends 10 bytes and closes by leaving its function. Read then returns what came instead
// of waiting for 100, and an orderly end counts as no error, even when the next read finds
// nothing.
TEST(CRVioTcpRead, PeerClosingEarlyGivesAShortReadWithoutError) {
  LoopbackPeer peer([](net::Socket& s) { SendAll(s, Pattern(10, 5)); });
  TCRVioTcp vio(nullptr, String(), u"127.0.0.1", peer.port, ivIPv4);
  vio.Connect();
  TBytes buffer(100);
  EXPECT_EQ(vio.Read(buffer, 0, 100), 10);
  EXPECT_TRUE(vio.LastError().empty());
  EXPECT_EQ(vio.LastErrorCode(), 0);
  EXPECT_EQ(vio.ReadNoWait(buffer.data(), 0, 100), 0);
  EXPECT_TRUE(vio.LastError().empty());
}

TEST(CRVioTcpSettings, ConnectedSocketsProbeKeepAliveAndRefuseTargetChanges) {
  LoopbackPeer peer([](net::Socket& s) { ReceiveUntilClosed(s); });
  TCRVioTcp vio(nullptr, String(), String(), peer.port, ivIPv4);
  // One call sets both the receive and the connection limit. The same 15 turns up below as the
  // idle time before the first keep-alive probe.
  vio.SetTimeout(15);
  EXPECT_EQ(vio.ReceiveTimeout(), 15);
  EXPECT_EQ(vio.ConnectionTimeout(), 15);
  vio.Connect();  // an empty host is "localhost"
  EXPECT_EQ(vio.Host(), u"localhost");
  EXPECT_EQ(vio.GetSocketOption(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(vio.GetSocketOption(IPPROTO_TCP, TCP_KEEPIDLE), 15);
  EXPECT_EQ(vio.GetSocketOption(IPPROTO_TCP, TCP_KEEPINTVL), 1);
  EXPECT_EQ(vio.GetSocketOption(IPPROTO_TCP, TCP_NODELAY), 1);

  // Each setter must throw while connected, and the same text must also be in LastError for
  // callers that look there.
  const struct {
    std::function<void()> change;
    const char16_t* text;
  } cases[] = {
      {[&] { vio.SetPort(1); }, u"Cannot change port for the active connection"},
      {[&] { vio.SetHost(u"x"); }, u"Cannot change host for the active connection"},
      {[&] { vio.SetBindAddress(u"x"); }, u"Cannot change host for the active connection"},
      {[&] { vio.SetIPVersion(ivIPv6); }, u"Cannot change TCP/IP version for the active connection"},
  };
  for (const auto& c : cases) {
    try {
      c.change();
      ADD_FAILURE() << "no error for " << rtl::StringToUTF8(c.text);
    } catch (const SocketException& e) {
      EXPECT_EQ(e.Message(), c.text);
      EXPECT_EQ(vio.LastError(), c.text);
    }
  }
  vio.Close();
  // On a closed connection ReadNoWait throws, and does so before it touches the null buffer. Write
  // returns 0 and only sets LastError.
  EXPECT_THROW(vio.ReadNoWait(nullptr, 0, 1), SocketException);
  EXPECT_EQ(vio.Write(TBytes{1}, 0, 1), 0);
  EXPECT_EQ(vio.LastError(), u"Error on data writing to the connection: Invalid socket");
  // 16 is the size of an IPv4 socket address, which is the answer when no address is given.
  EXPECT_EQ(TCRVioTcp::GetSockAddrSize(nullptr), 16);
}

TEST(CRVioTcpAsync, ReportsArrivingDataThroughTheReceiveThread) {
  // Keeps the peer from closing after its six bytes. A close would complete the second receive,
  // which has to stay pending.
  std::atomic<bool> release{false};
  LoopbackPeer peer([&](net::Socket& s) {
    SendAll(s, Pattern(6, 9));
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  TCRVioTcp vio(nullptr, String(), u"127.0.0.1", peer.port, ivIPv4);
  vio.Connect();
  TBytes buffer(16);
  std::atomic<Integer> got{-1};
  TCRVio* target = &vio;
  // The callback runs on the receive thread and fetches the count with EndReceive, which also
  // completes the receive. Until then got stays at -1.
  vio.BeginReceive(buffer.data(), 0, 16, [&](const IScAsyncResult* r) { got = target->EndReceive(r); }, nullptr);
  // Waits for at most 400 * 5 ms = 2 seconds, so a callback that never comes fails the test
  // instead of hanging it.
  for (int i = 0; i < 400 && got.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(got.load(), 6);
  EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + 6), Pattern(6, 9));
  EXPECT_THROW(vio.EndReceive(nullptr), rtl::Exception) << "nothing pending";

  // A receive left pending blocks a second one; closing ends the thread.
  const AsyncCallback idle = [](const IScAsyncResult*) {};
  // The peer has nothing more to send, so this receive stays open and the next BeginReceive meets
  // it.
  vio.BeginReceive(buffer.data(), 0, 16, idle, nullptr);
  try {
    vio.BeginReceive(buffer.data(), 0, 16, idle, nullptr);
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Input/Output error");
  }
  int closes = 0;
  vio.OnClose = [&](rtl::TObject*) { ++closes; };
  // The peer is still held open, so only Close can end the pending receive. It must report the
  // closing exactly once.
  vio.Close();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(vio.Connected());
  // Lets the peer's loop end before the peer goes out of scope.
  release = true;
}

}  // namespace
}  // namespace velmora::dac
