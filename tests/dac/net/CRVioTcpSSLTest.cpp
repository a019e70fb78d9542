// The TLS transport against `openssl s_server` on loopback, with the tests' certificates.

#include "dac/net/CRVioTcpSSL.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/rtl/Strings.h"
#include "tests/dac/net/VioTestPeers.h"
#include "tests/support/Process.h"
#include "tests/support/TestCertificates.h"

namespace velmora::dac {
namespace {

using namespace velmora::dac::testing;
using rtl::Pos;
using rtl::UTF8ToString;

// Shares one set of certificates among the tests. They are made once per suite because the tests
// only read them, which is also why the members are static.
class CRVioTcpSSLTest : public ::testing::Test {
 protected:
  // The test authority with a server certificate for "localhost" only and a client
  // certificate, and a second authority that signed neither.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<velmora::testing::TempFolder>();
    ASSERT_TRUE(velmora::testing::MakeTestCertificates(folder_->Path()));
  }
  static void TearDownTestSuite() { folder_.reset(); }

  static String file(const char* name) { return UTF8ToString((*folder_) / name); }

  // One connection of s_server, which answers every line with the line reversed.
  static std::unique_ptr<BackgroundProcess> startServer(Integer port, bool requireClientCertificate = false) {
    // With -naccept 1 the server ends after a single connection, so each connection under test
    // needs a new call and a new port.
    std::vector<std::string> arguments{"s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                       "-cert", (*folder_) / "localhost.pem", "-key", (*folder_) / "localhost.key",
                                       "-rev", "-quiet", "-naccept", "1"};
    // The capital -Verify makes the client certificate compulsory, where -verify would only ask
    // for it. The CA file is what the server checks it against.
    if (requireClientCertificate) arguments.insert(arguments.end(), {"-Verify", "1", "-CAfile", (*folder_) / "ca.pem"});
    return std::make_unique<BackgroundProcess>("openssl", arguments, port);
  }

  // Relies on the reply being as long as the line: s_server reverses the text but keeps the
  // newline last, so "ab\n" comes back as "ba\n". The line must end in a newline or no reply
  // comes.
  static std::string exchange(TCRVio& vio, const std::string& line) {
    const TBytes out(line.begin(), line.end());
    EXPECT_EQ(vio.Write(out, 0, static_cast<Integer>(out.size())), static_cast<Integer>(out.size()));
    TBytes in(line.size());
    const Integer n = vio.Read(in, 0, static_cast<Integer>(in.size()));
    // A negative result would put the end iterator before the beginning, so it counts as 0. A
    // short read gives a short string, which the caller's comparison catches.
    return std::string(in.begin(), in.begin() + std::max<Integer>(n, 0));
  }

  static std::unique_ptr<velmora::testing::TempFolder> folder_;
};

std::unique_ptr<velmora::testing::TempFolder> CRVioTcpSSLTest::folder_;

TEST_F(CRVioTcpSSLTest, ChecksTheServerUnlessToldToTrustIt) {
  const struct {
    const char* name;
    String host;
    const char* ca;
    bool trust;
    bool clientCertificate;
    const char16_t* reason;  // nullptr: the handshake succeeds
  } cases[] = {
      {"chain and name verified", u"localhost", "ca.pem", false, false, nullptr},
      {"client certificate asked for", u"localhost", "ca.pem", false, true, nullptr},
      {"no CA: encryption only", u"127.0.0.1", "", false, false, nullptr},
      {"unknown issuer trusted on request", u"localhost", "rogueca.pem", true, false, nullptr},
      {"address not in the certificate", u"127.0.0.1", "ca.pem", false, false, u"IP address mismatch"},
      {"unknown issuer", u"localhost", "rogueca.pem", false, false, u"unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Integer port = UnusedPort();
    auto server = startServer(port, c.clientCertificate);
    ASSERT_TRUE(server->Started());
    // The key comes before the certificate, and empty strings mean that none is given. The same
    // flag makes the server demand the certificate, so that row succeeds only if the client really
    // presents it.
    TCRVioTcpSSL vio(c.host, port, c.clientCertificate ? file("client.key") : String(),
                     c.clientCertificate ? file("client.pem") : String(), *c.ca ? file(c.ca) : String(), String(),
                     String(), ivIPv4);
    vio.SetTrustServerCertificate(c.trust);
    // Connect opens plain TCP only; the handshake starts with SetIsSecure(true). The trust flag
    // has to be set before that, and Connect stays outside the try so that a network error is not
    // taken for a rejected certificate.
    vio.Connect();
    if (c.reason == nullptr) {
      vio.SetIsSecure(true);
      EXPECT_TRUE(vio.isSecure());
      EXPECT_EQ(exchange(vio, "velmora kiosk\n"), "ksoik aromlev\n");
      // The line is 3002 bytes long and a single Read asks for all of them, so Read has to keep
      // going until the whole reply is there.
      EXPECT_EQ(exchange(vio, std::string(3000, 'a') + "b\n"), "b" + std::string(3000, 'a') + "\n");
    } else {
      try {
        vio.SetIsSecure(true);
        ADD_FAILURE() << "handshake succeeded";
      } catch (const rtl::Exception& e) {
        // Pos counts from 1, so a result of 1 means that the message begins with this text. The
        // reason from the library comes later in it and is only searched for.
        EXPECT_EQ(Pos(u"SSL_do_handshake = -1\r\nSSL_get_error(..., r2) = 1\r\nr2 = -1\r\n", e.Message()), 1)
            << e.what();
        EXPECT_GT(Pos(c.reason, e.Message()), 0) << e.what();
      }
      EXPECT_FALSE(vio.isSecure());
    }
  }
}

TEST_F(CRVioTcpSSLTest, PlainListenerGivesTheHandshakeErrorText) {
  LoopbackPeer plain([](net::Socket& s) {
    // Takes the five bytes of a TLS record header and answers in plain text, so the client's
    // library gets bytes that are not a TLS record.
    ReceiveExactly(s, 5);
    SendAll(s, TBytes{'H', 'T', 'T', 'P', '/', '1', '.', '0', ' ', '4', '0', '0', '\r', '\n', '\r', '\n'});
  });
  // No CA is given, so the failure cannot come from a certificate check.
  TCRVioTcpSSL vio(u"127.0.0.1", plain.port, String(), String(), String(), String(), String(), ivIPv4);
  vio.Connect();
  try {
    vio.SetIsSecure(true);
    FAIL() << "handshake succeeded";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(Pos(u"SSL_do_handshake = -1\r\nSSL_get_error(..., r2) = 1\r\nr2 = -1", e.Message()), 1) << e.what();
  }
  EXPECT_FALSE(vio.isSecure());
}

// The server name extension is for host names and not for IP addresses. It travels unencrypted in
// the client's first message, so a search through the raw bytes is enough.
TEST_F(CRVioTcpSSLTest, SendsTheServerNameButNeverAnAddress) {
  for (const String host : {u"localhost", u"127.0.0.1"}) {
    std::string hello;
    {
      LoopbackPeer peer([&](net::Socket& s) {
        const TBytes header = ReceiveExactly(s, 5);
        if (header.size() == 5) {
          // The last two bytes of the record header are the length of the body, high byte first:
          // 02 00 means 2 * 256 + 0 = 512 bytes.
          const TBytes body = ReceiveExactly(s, static_cast<std::size_t>(header[3] << 8 | header[4]));
          hello.assign(body.begin(), body.end());
        }
      });
      TCRVioTcpSSL vio(host, peer.port, String(), String(), String(), String(), String(), ivIPv4);
      vio.Connect();
      // The peer leaves after reading the hello and never answers, so the handshake has to fail.
      // Only the captured bytes matter here.
      EXPECT_THROW(vio.SetIsSecure(true), rtl::Exception);
    }
    const bool named = hello.find("localhost") != std::string::npos;
    const bool addressed = hello.find("127.0.0.1") != std::string::npos;
    EXPECT_EQ(named, host == u"localhost") << rtl::StringToUTF8(host);
    EXPECT_FALSE(addressed);
  }
}

// The peer never answers, so the error must arise in the client itself. The blanks around the name
// are missing from the expected message, which shows that the list is trimmed first.
TEST_F(CRVioTcpSSLTest, RefusesACipherListTheLibraryRejects) {
  LoopbackPeer peer([](net::Socket& s) { ReceiveUntilClosed(s); });
  TCRVioTcpSSL vio(u"127.0.0.1", peer.port, String(), String(), String(), String(), u" NO-SUCH-CIPHER ", ivIPv4);
  vio.Connect();
  try {
    vio.SetIsSecure(true);
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid SSL cipher list 'NO-SUCH-CIPHER'");
  }
  EXPECT_FALSE(vio.isSecure());
}

TEST_F(CRVioTcpSSLTest, AServerThatVanishesLeavesAnErrorText) {
  const Integer port = UnusedPort();
  auto server = startServer(port);
  ASSERT_TRUE(server->Started());
  TCRVioTcpSSL vio(u"localhost", port, String(), String(), file("ca.pem"), String(), String(), ivIPv4);
  vio.Connect();
  vio.SetIsSecure(true);
  // One exchange first proves that the secure connection worked, so the error below belongs to the
  // loss of the server.
  EXPECT_EQ(exchange(vio, "ab\n"), "ba\n");
  server->Stop();
  TBytes buffer(16);
  // The return value 0 is the same as for an orderly end on plain TCP. What tells the two apart is
  // LastError and LastErrorCode, so callers have to look at them too.
  EXPECT_EQ(vio.ReadNoWait(buffer.data(), 0, 16), 0);
  EXPECT_EQ(Pos(u"Error on data reading from the connection:\r\n", vio.LastError()), 1) << rtl::StringToUTF8(vio.LastError());
  EXPECT_NE(vio.LastErrorCode(), 0);
}

TEST_F(CRVioTcpSSLTest, GoesThroughTheProxyBeforeTheHandshake) {
  const char* ci = std::getenv("CI");
  if (!ProgramInstalled("tinyproxy")) {
    if (ci && std::string(ci) == "true") FAIL() << "tinyproxy is not installed";
    GTEST_SKIP() << "tinyproxy is not installed";
  }
  const Integer serverPort = UnusedPort();
  auto server = startServer(serverPort);
  ASSERT_TRUE(server->Started());
  // Taken only after the server has started, so this call cannot hand out the server's port again.
  const Integer proxyPort = UnusedPort();
  velmora::testing::TempFile config(
      "Port " + std::to_string(proxyPort) + "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n", ".conf");
  BackgroundProcess proxy("tinyproxy", {"-d", "-c", config.Path()}, proxyPort);
  ASSERT_TRUE(proxy.Started());

  TCRVioTcpSSL vio(u"localhost", serverPort, String(), String(), file("ca.pem"), String(), String(), ivIPv4);
  TProxyOptions options;
  options.SetHostname(u"127.0.0.1");
  options.SetPort(proxyPort);
  // This constructor takes no proxy options, so they are copied into the object's own, and that
  // has to happen before Connect.
  vio.ProxyOptions()->Assign(&options);
  vio.Connect();
  vio.SetIsSecure(true);
  EXPECT_EQ(exchange(vio, "proxy\n"), "yxorp\n");
}

}  // namespace
}  // namespace velmora::dac
