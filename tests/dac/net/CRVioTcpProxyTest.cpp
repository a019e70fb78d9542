// Proxy handshakes of the TCP transport: exact bytes against scripted proxies, our client
// against our own SOCKS server side, and the database greeting through real proxy programs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dac/net/CRVioTcp.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/net/VioTestPeers.h"
#include "tests/support/MariaDb.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using namespace velmora::dac::testing;
using rtl::StringToUTF8;
using rtl::UTF8ToString;


// Reads an HTTP request header byte by byte, so nothing after it is taken.
std::string receiveHeader(net::Socket& socket) {
  std::string header;
  // The size test comes first because header.size() - 4 would wrap round for a header shorter than
  // four bytes. The 4096 limit ends the loop for a client that never sends the blank line.
  while (header.size() < 4096 && (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0)) {
    const TBytes b = ReceiveExactly(socket, 1);
    // An empty result ends the read early. The part collected so far is returned, and the
    // comparison with the expected request then shows what was missing.
    if (b.empty()) break;
    header += static_cast<char>(b[0]);
  }
  return header;
}

// One scripted conversation. The user decides the form of the request: rows without one expect
// HTTP/1.0 and no credentials, rows with one expect HTTP/1.1 with a Host line and
// Proxy-Authorization, even when the password is empty.
struct HttpCase {
  const char* name;
  String host;
  String user;
  String password;
  std::string reply;
  std::string expectedRequest;
  const char16_t* expectedError;  // nullptr: the handshake succeeds
};

TEST(CRVioTcpHttpConnect, SendsTheRequestAndConsumesExactlyTheReplyHeader) {
  // Successful replies carry XYZ straight after the blank line. The error rows fix how much of the
  // reply is quoted: the 407 text drops the leading "HTTP/1.1 " and the final blank line but keeps
  // the other header lines, and "SSH-2.0-OpenSSH" is cut to its first nine characters. The last
  // row sends 17 + 2000 bytes with no blank line, so the client has to stop by size.
  const HttpCase cases[] = {
      {"reply followed at once by server bytes", u"db.example", u"", u"",
       "HTTP/1.0 200 Connection established\r\nVia: p\r\n\r\nXYZ",
       "CONNECT db.example:3306 HTTP/1.0\r\nUser-Agent: Velmora\r\n\r\n", nullptr},
      {"user without password", u"db.example", u"user", u"", "HTTP/1.1 200 OK\r\n\r\nXYZ",
       "CONNECT db.example:3306 HTTP/1.1\r\nHost: db.example:3306\r\nUser-Agent: Velmora\r\n"
       "Proxy-Authorization: Basic dXNlcjo=\r\n\r\n",
       nullptr},
      {"IPv6 destination is bracketed", u"::1", u"", u"", "HTTP/1.1 200 OK\r\n\r\nXYZ",
       "CONNECT [::1]:3306 HTTP/1.0\r\nUser-Agent: Velmora\r\n\r\n", nullptr},
      {"authentication required", u"db.example", u"ana", u"p\u0103",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
       "CONNECT db.example:3306 HTTP/1.1\r\nHost: db.example:3306\r\nUser-Agent: Velmora\r\n"
       "Proxy-Authorization: Basic YW5hOnDEgw==\r\n\r\n",
       u"HTTP error: 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic"},
      {"not an HTTP reply", u"db.example", u"", u"", "SSH-2.0-OpenSSH\r\n\r\n",
       "CONNECT db.example:3306 HTTP/1.0\r\nUser-Agent: Velmora\r\n\r\n", u"Unknown HTTP version: SSH-2.0-O"},
      {"header without end", u"db.example", u"", u"", "HTTP/1.1 200 OK\r\n" + std::string(2000, 'x'),
       "CONNECT db.example:3306 HTTP/1.0\r\nUser-Agent: Velmora\r\n\r\n", u"HTTP response is too large"},
  };
  for (const HttpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the inner block because the peer fills it by reference. It is compared only
    // after the block has closed the client and destroyed the peer.
    std::string request;
    {
      LoopbackPeer proxy([&](net::Socket& s) {
        request = receiveHeader(s);
        // Header and XYZ go out in one call, so they can reach the client together. A client that
        // reads ahead in blocks would swallow the X, and the Read below would show it.
        SendAll(s, TextBytes(c.reply));
        // The proxy keeps its end open until the client closes. A failed row therefore fails
        // because of what the reply says, not because the connection was cut.
        ReceiveUntilClosed(s);
      });
      TProxyOptions options;
      options.SetHostname(u"127.0.0.1");
      options.SetPort(proxy.port);
      options.SetUsername(c.user);
      options.SetPassword(c.password);
      // The TCP connection goes to proxy.port, while c.host and 3306 appear only in the CONNECT
      // line. The second argument is the text expected after "User-Agent: ".
      TCRVioTcp vio(&options, u"Velmora", c.host, 3306, ivIPv4);
      if (c.expectedError == nullptr) {
        vio.Connect();
        TBytes first(3);
        EXPECT_EQ(vio.Read(first, 0, 3), 3);
        EXPECT_EQ(BytesText(first), "XYZ") << "the first server byte follows the reply header";
      } else {
        try {
          vio.Connect();
          // ADD_FAILURE records the error and goes on, so the request is still compared and the
          // remaining rows still run. FAIL would leave the test here.
          ADD_FAILURE() << "connected";
        } catch (const SocketException& e) {
          EXPECT_EQ(e.Message(), c.expectedError);
        }
        EXPECT_FALSE(vio.Connected()) << "the socket is closed after a failed handshake";
      }
      vio.Close();
    }
    EXPECT_EQ(request, c.expectedRequest);
  }
}

// One scripted SOCKS 5 conversation. The sizes of expectedOffer and expectedRequest also tell the
// peer how many bytes to read before it answers, so a row with a wrong length upsets the timing of
// the script as well as the comparison.
struct Socks5Case {
  const char* name;
  String host;
  bool resolveDNS;
  // An empty user makes the client offer one method (05 01 00). With a user it offers two (05 02
  // 00 02), and the test then sets the password "p".
  String user;
  std::string expectedOffer;
  std::string methodReply;
  std::string expectedRequest;  // after the method negotiation (and login when chosen)
  std::vector<std::string> replyPieces;  // sent one after another, with pauses between
  const char16_t* expectedError;
};

TEST(CRVioTcpSocks5, NegotiatesWithExactReadsAndRefusesWhatItDidNotOffer) {
  const std::string connectIPv4 = std::string("\x05\x01\x00\x01\x7f\x00\x00\x01\x0c\xea", 10);
  const std::string okIPv4 = std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x0c\xea", 10);
  // In the name rows the length byte 0a is 10, the size of "db.example". The literal is split
  // after it because a hex escape takes in every hex digit that follows, and the d and b of the
  // name would become part of it. "Method not offered" answers 2 to an offer of 0 alone. "Login
  // refused" does choose an offered method and then answers the login with a status other than
  // zero.
  const Socks5Case cases[] = {
      {"IPv4 literal, reply split byte by byte", u"127.0.0.1", true, u"", std::string("\x05\x01\x00", 3),
       std::string("\x05\x00", 2), connectIPv4,
       {"\x05", std::string("\x00", 1), std::string("\x00", 1), "\x01", "\x7f", std::string("\x00\x00", 2), "\x01",
        "\x0c", "\xea"},
       nullptr},
      {"name left to the proxy, reply with a 10-byte name", u"db.example", false, u"", std::string("\x05\x01\x00", 3),
       std::string("\x05\x00", 2), std::string("\x05\x01\x00\x03\x0a", 5) + "db.example\x0c\xea",
       {std::string("\x05\x00\x00\x03\x0a", 5) + "db.exa", "mple\x0c\xea"},
       nullptr},
      {"method not offered", u"127.0.0.1", true, u"", std::string("\x05\x01\x00", 3), std::string("\x05\x02", 2), "",
       {}, u"Socks access denided"},
      {"connect refused by the proxy", u"127.0.0.1", true, u"", std::string("\x05\x01\x00", 3),
       std::string("\x05\x00", 2), connectIPv4, {std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10)},
       u"Socks access denided [5]"},
      {"unknown address type", u"127.0.0.1", true, u"", std::string("\x05\x01\x00", 3), std::string("\x05\x00", 2),
       connectIPv4, {std::string("\x05\x00\x00\x09\x00", 5)}, u"Unknown Socks address type [9]"},
      {"login refused", u"127.0.0.1", true, u"u", std::string("\x05\x02\x00\x02", 4), std::string("\x05\x02", 2),
       std::string("\x01\x01u\x01p", 5), {std::string("\x01\x01", 2)}, u"Socks access denided"},
  };
  for (const Socks5Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string offer, request;
    {
      LoopbackPeer proxy([&](net::Socket& s) {
        offer = BytesText(ReceiveExactly(s, c.expectedOffer.size()));
        SendAll(s, TextBytes(c.methodReply));
        // For "method not offered" the expected size is 0, so the peer reads nothing here and goes
        // on to wait for the client to close.
        request = BytesText(ReceiveExactly(s, c.expectedRequest.size()));
        for (const std::string& piece : c.replyPieces) {
          SendAll(s, TextBytes(piece));
          // The pause makes it likely that each piece arrives on its own. A client that took one
          // short receive for the whole reply would then misread the address or the port.
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The marker comes right after the last reply byte. Reading one byte too many or too few
        // during the handshake would lose the S or put a reply byte in its place.
        if (c.expectedError == nullptr) SendAll(s, TextBytes("S"));
        ReceiveUntilClosed(s);
      });
      TProxyOptions options;
      options.SetHostname(u"127.0.0.1");
      options.SetPort(proxy.port);
      options.SetSocksVersion(svSocks5);
      // With false the client must send the host as a name with a length byte, and with true as an
      // address. The IPv4 rows use a literal, so no name server is needed.
      options.SetResolveDNS(c.resolveDNS);
      options.SetUsername(c.user);
      // "p" is the password inside the expected login bytes 01 01 u 01 p, where each text follows
      // its own length. Rows without a user set no password.
      options.SetPassword(c.user.empty() ? u"" : u"p");
      TCRVioTcp vio(&options, String(), c.host, 3306, ivIPv4);
      if (c.expectedError == nullptr) {
        vio.Connect();
        TBytes first(1);
        EXPECT_EQ(vio.Read(first, 0, 1), 1);
        EXPECT_EQ(BytesText(first), "S") << "the first server byte follows the reply";
      } else {
        try {
          vio.Connect();
          ADD_FAILURE() << "connected";
        } catch (const SocketException& e) {
          EXPECT_EQ(e.Message(), c.expectedError);
        }
        // A refused handshake must not leave a half-negotiated socket that later reads or writes
        // could use.
        EXPECT_FALSE(vio.Connected());
      }
      vio.Close();
    }
    EXPECT_EQ(offer, c.expectedOffer);
    EXPECT_EQ(request, c.expectedRequest);
  }
}

// SOCKS 5 gives each login text a single length byte. A length of 256 stored there would become 0
// and the proxy would misread everything after it, so the client has to refuse instead of cutting
// the text.
TEST(CRVioTcpSocks5, RefusesFieldsLongerThanTheirLengthByte) {
  LoopbackPeer proxy([](net::Socket& s) {
    // The offer is four bytes long because a user is set. The answer 05 02 then picks the login
    // method, which is what brings the client to the oversized name.
    ReceiveExactly(s, 4);
    SendAll(s, TBytes{0x05, 0x02});
    ReceiveUntilClosed(s);
  });
  TProxyOptions options;
  options.SetHostname(u"127.0.0.1");
  options.SetPort(proxy.port);
  options.SetSocksVersion(svSocks5);
  // 256 is the smallest length that no longer fits, one above the limit in the message.
  options.SetUsername(String(256, u'u'));
  TCRVioTcp vio(&options, String(), u"127.0.0.1", 3306, ivIPv4);
  try {
    vio.Connect();
    FAIL();
  } catch (const SocketException& e) {
    EXPECT_EQ(e.Message(), u"Socks field is longer than 255 bytes");
  }
  EXPECT_FALSE(vio.Connected());
}

// Gives the destination as the client is told it and, in expectedHost, as the accepting side must
// read it back.
struct SocksServerCase {
  const char* name;
  TCRSocksVersion version;
  String host;
  bool resolveDNS;
  TIPVersion ipVersion;
  String expectedHost;
};

// Both ends are TCRVioTcp here, so this shows that they agree with each other. The byte-level
// tests above are what tie the client to the protocol.
TEST(CRVioTcpSocksServer, ReadsTheRequestsOurClientSends) {
  const SocksServerCase cases[] = {
      {"SOCKS 4", svSocks4, u"127.0.0.1", true, ivIPv4, u"127.0.0.1"},
      {"SOCKS 5 with a host name", svSocks5, u"db.example", false, ivIPv4, u"db.example"},
      {"SOCKS 5 with an IPv6 address", svSocks5, u"::1", true, ivIPv6, u"0000:0000:0000:0000:0000:0000:0000:0001"},
  };
  for (const SocksServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Port 0 lets the system choose a free port, which GetLocalPort reports once Bind has run.
    TCRVioTcp server(nullptr, String(), String(), 0, ivIPv4);
    server.SetBindAddress(u"127.0.0.1");
    server.Bind();
    server.Listen(2);
    String host;
    Integer port = 0;
    // The accepting side needs its own thread. client.Connect() returns only after the SOCKS
    // reply, so accepting on the same thread would wait for ever.
    std::thread serverThread([&] {
      server.BeginAccept(nullptr, nullptr);
      std::unique_ptr<TCRVioTcp> accepted = server.EndAccept(nullptr);
      accepted->ReadSocksRequest(host, port);
      accepted->WriteSocksResponse(u"127.0.0.1", 4000);
      // Sent right behind the SOCKS reply. The client reads exactly "ready" only if Connect
      // consumed the whole reply, including the address and port 4000 in it.
      accepted->Write(TextBytes("ready"), 0, 5);
      EXPECT_EQ(accepted->SocksVersion(), c.version);
    });
    TProxyOptions options;
    options.SetHostname(u"127.0.0.1");
    options.SetPort(server.GetLocalPort());
    options.SetSocksVersion(c.version);
    options.SetResolveDNS(c.resolveDNS);
    // SOCKS 4 carries this user in its request. In SOCKS 5 it makes the client offer two methods,
    // so the accepting side has to choose from a list.
    options.SetUsername(u"kiosk");
    TCRVioTcp client(&options, String(), c.host, 3307, c.ipVersion);
    client.Connect();
    TBytes ready(5);
    // This stays an EXPECT. An ASSERT would return before the join, and destroying a thread that
    // is still joinable ends the program.
    EXPECT_EQ(client.Read(ready, 0, 5), 5);
    // host and port are written by the thread through references, so they may be read only after
    // the join.
    serverThread.join();
    EXPECT_EQ(BytesText(ready), "ready");
    // An IPv6 address comes back as eight full groups, so "::1" does not compare equal to what the
    // client was given. Port 3307 differs from the 4000 in the reply, which would expose a mix-up.
    EXPECT_EQ(host, c.expectedHost);
    EXPECT_EQ(port, 3307);
  }
}

// A raw socket plays the client, since TCRVioTcp would not send such requests. The SOCKS 5 rows
// hold the three-byte offer and the request back to back, for example 3 + 10 = 13 bytes, without
// waiting for the method reply.
TEST(CRVioTcpSocksServer, RejectsMalformedRequests) {
  const struct {
    const char* name;
    std::string request;
    const char16_t* error;
  } cases[] = {
      {"unknown version", "\x07\x01", u"Unknown Socks version"},
      {"SOCKS 4 bind", std::string("\x04\x02\x0c\xea\x7f\x00\x00\x01u\x00", 10), u"Unsupported Socks command type"},
      {"SOCKS 4 user id without end", std::string("\x04\x01\x0c\xea\x7f\x00\x00\x01", 8) + std::string(2000, 'u'),
       u"Socks user id is too long"},
      {"SOCKS 5 without a usable method", "\x05\x01\x01", u"Unsupported Socks auth type"},
      {"SOCKS 5 bind", std::string("\x05\x01\x00\x05\x02\x00\x01\x7f\x00\x00\x01\x0c\xea", 13),
       u"Unsupported Socks command type"},
      {"SOCKS 5 unknown address type", std::string("\x05\x01\x00\x05\x01\x00\x07", 7), u"Unknown Socks address type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCRVioTcp server(nullptr, String(), String(), 0, ivIPv4);
    server.SetBindAddress(u"127.0.0.1");
    server.Bind();
    server.Listen(2);
    net::Socket client;
    ASSERT_EQ(client.Open(AF_INET), 0);
    net::SocketAddress address = LoopbackAddress();
    address.SetPort(static_cast<std::uint16_t>(server.GetLocalPort()));
    ASSERT_EQ(client.Connect(address, 2000), 0);
    // No thread is needed. The listen queue completes the connection and the bytes wait in the
    // socket buffer until the accepted side reads them. The client stays open meanwhile, so the
    // error must come from the content.
    SendAll(client, TextBytes(c.request));
    server.BeginAccept(nullptr, nullptr);
    std::unique_ptr<TCRVioTcp> accepted = server.EndAccept(nullptr);
    String host;
    Integer port = 0;
    try {
      accepted->ReadSocksRequest(host, port);
      ADD_FAILURE() << "accepted";
    } catch (const SocketException& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
  }
}

struct RealProxyCase {
  const char* name;
  const char* program;
  TCRSocksVersion version;
  const char16_t* user;
  const char16_t* password;
};

// GoogleTest finds this overload through the namespace of RealProxyCase and prints the name
// instead of the raw bytes of the struct.
void PrintTo(const RealProxyCase& c, std::ostream* os) { *os << c.name; }

// Adds nothing to the base class; it only carries the parameter.
class CRVioTcpProxyMariaDb : public ::testing::TestWithParam<RealProxyCase> {};

TEST_P(CRVioTcpProxyMariaDb, ReadsTheServerGreetingThroughTheProxy) {
  VELMORA_REQUIRE_MARIADB(server);
  const RealProxyCase& c = GetParam();
  const char* ci = std::getenv("CI");
  if (!ProgramInstalled(c.program)) {
    // A missing program is a failure when CI is "true" and a skip elsewhere, so the build server
    // cannot quietly lose this coverage.
    if (ci && std::string(ci) == "true") FAIL() << c.program << " is not installed";
    GTEST_SKIP() << c.program << " is not installed";
  }
  const Integer port = UnusedPort();
  const std::string user = StringToUTF8(c.user), password = StringToUTF8(c.password);
  // Both are declared before the branches so that they outlive them. They are destroyed in reverse
  // order, the process before the configuration file it was started with.
  std::optional<velmora::testing::TempFile> config;
  std::optional<BackgroundProcess> proxy;
  const std::string program = c.program;
  if (program == "tinyproxy") {
    // The BasicAuth line is written only when there is a user, so one branch serves both tinyproxy
    // rows.
    config.emplace("Port " + std::to_string(port) + "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n" +
                       (user.empty() ? "" : "BasicAuth " + user + " " + password + "\n"),
                   ".conf");
    proxy.emplace(program, std::vector<std::string>{"-d", "-c", config->Path()}, port);
  } else if (program == "danted") {
    config.emplace("logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                       "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                       "user.privileged: root\nuser.unprivileged: nobody\n"
                       "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                       "socks pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n command: connect\n protocol: tcp\n}\n",
                   ".conf");
    proxy.emplace(program, std::vector<std::string>{"-f", config->Path(), "-N", "1"}, port);
  } else {
    // Any program other than the two above gets these arguments, so a new kind of proxy needs its
    // own branch.
    std::vector<std::string> arguments{"-i", "127.0.0.1", "-p", std::to_string(port)};
    if (!user.empty()) arguments.insert(arguments.end(), {"-u", user, "-P", password});
    proxy.emplace(program, arguments, port);
  }
  // Each branch has filled proxy by now, so the dereference is valid.
  ASSERT_TRUE(proxy->Started());

  TProxyOptions options;
  options.SetHostname(u"127.0.0.1");
  options.SetPort(port);
  options.SetSocksVersion(c.version);
  options.SetUsername(c.user);
  options.SetPassword(c.password);
  TCRVioTcp vio(&options, String(), UTF8ToString(server.host), server.port, ivIPv4);
  vio.SetConnectionTimeout(5);
  vio.Connect();
  const TBytes greeting = ReadMySqlPacket(vio);
  // Guards the index and the begin() + 1 below against an empty or truncated packet.
  ASSERT_GT(greeting.size(), 2u);
  EXPECT_EQ(greeting[0], 10);
  // The version text starts at byte 1 and runs to the first zero. Without a zero, find gives end()
  // and the rest of the packet is taken.
  const std::string version(greeting.begin() + 1, std::find(greeting.begin() + 1, greeting.end(), Byte(0)));
  EXPECT_NE(version.find("MariaDB"), std::string::npos) << version;
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Proxies, CRVioTcpProxyMariaDb,
    ::testing::Values(RealProxyCase{"HttpConnect", "tinyproxy", svNoSocks, u"", u""},
                      RealProxyCase{"HttpConnectWithPassword", "tinyproxy", svNoSocks, u"alice", u"s3cret"},
                      RealProxyCase{"Socks4", "danted", svSocks4, u"kiosk", u""},
                      RealProxyCase{"Socks5", "danted", svSocks5, u"", u""},
                      RealProxyCase{"Socks5NoPassword", "microsocks", svSocks5, u"", u""},
                      RealProxyCase{"Socks5WithPassword", "microsocks", svSocks5, u"bob", u"pw"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::dac
