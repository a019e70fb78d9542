// The HTTP tunnel transport through our own relay (a python3 script that follows the
// tunnel's request table), to a loopback echo peer and to the MariaDB of scripts/dbserver.sh.

#include "dac/net/CRVioHttp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Strings.h"
#include "tests/dac/net/VioTestPeers.h"
#include "tests/support/MariaDb.h"

namespace velmora::dac {
namespace {

using namespace velmora::dac::testing;
using rtl::StringToUTF8;
using rtl::UTF8ToString;

TEST(VioHttp, KeepAliveInterval) {
  struct Case {
    Integer scriptSeconds, receiveTimeout, expected;
  };
  const Case cases[] = {{60, 15, 45000}, {60, 30, 30000}, {1, 15, 1000}, {60, 0, 53000}, {0, 15, 1000}};
  for (const Case& c : cases)
    EXPECT_EQ(TCRVioHttp::KeepAliveInterval(c.scriptSeconds, c.receiveTimeout), c.expected)
        << c.scriptSeconds << " s, receive " << c.receiveTimeout;
}

TEST(VioHttp, ScriptUrlAndConnectionId) {
  struct Case {
    const char16_t* url;
    const char16_t* expected;
  };
  const Case cases[] = {{u" http://h/tunnel.php ", u"http://h/tunnel.php"},
                        {u"http://h/tunnel", u"http://h/tunnel/"},
                        {u"http://h/TUNNEL.PHP", u"http://h/TUNNEL.PHP/"},
                        {u"http://h/dir/", u"http://h/dir/"}};
  for (const Case& c : cases) {
    THttpOptions options;
    options.SetUrl(c.url);
    TCRVioHttp vio(nullptr, ivIPv4, 3306, u"db", nullptr, &options);
    EXPECT_EQ(vio.Url(), c.expected);
  }
  THttpOptions options;
  TCRVioHttp a(nullptr, ivIPv4, 3306, u"db", nullptr, &options);
  TCRVioHttp b(nullptr, ivIPv4, 3306, u"db", nullptr, &options);
  EXPECT_NE(a.ConnectionId(), b.ConnectionId());
  const std::string id = StringToUTF8(a.ConnectionId());
  const auto underscore = id.find('_');
  ASSERT_NE(underscore, std::string::npos);
  EXPECT_LE(underscore, 6u);
  EXPECT_LE(id.size() - underscore - 1, 6u);
}

// Accepts any number of connections and sends back what each receives.
class EchoServer {
 public:
  EchoServer() : port(listener_.port) {
    thread_ = std::thread([this] {
      for (;;) {
        net::Socket accepted;
        net::SocketAddress from;
        if (listener_.socket.Accept(accepted, from) != 0) return;
        {
          std::lock_guard lock(lock_);
          descriptors_.push_back(accepted.Descriptor());
        }
        workers_.emplace_back([socket = std::move(accepted)]() mutable {
          Byte buffer[65536];
          int error = 0;
          for (;;) {
            const long n = socket.Receive(buffer, sizeof buffer, error);
            if (n <= 0 || !SendAll(socket, TBytes(buffer, buffer + n))) return;
          }
        });
      }
    });
  }
  ~EchoServer() {
    listener_.socket.Shutdown(SHUT_RDWR);
    thread_.join();
    // Connections a relay still holds open end here.
    for (int descriptor : descriptors_) ::shutdown(descriptor, SHUT_RDWR);
    for (auto& worker : workers_) worker.join();
  }

 private:
  LoopbackListener listener_;
  std::thread thread_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::vector<int> descriptors_;

 public:
  const Integer port;
};

class VioHttpRelayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A port released by UnusedPort can be taken by a parallel test before the relay binds it.
    for (int attempt = 0; attempt < 5 && (relay_ == nullptr || !relay_->Started()); ++attempt) {
      delete relay_;
      relayPort_ = UnusedPort();
      relay_ = new BackgroundProcess(
          "python3", {std::string(VELMORA_TEST_DATA_DIR) + "/http_tunnel_relay.py", std::to_string(relayPort_)},
          relayPort_);
    }
  }
  static void TearDownTestSuite() {
    delete relay_;
    relay_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(relay_->Started()) << "python3 tunnel relay did not start";
    logStart_ = relayLog().size();
  }

  static String relayUrl() { return UTF8ToString("http://127.0.0.1:" + std::to_string(relayPort_) + "/tunnel"); }
  static std::string relayGet(const std::string& path) {
    TCRHttpWebRequest request(UTF8ToString("http://127.0.0.1:" + std::to_string(relayPort_) + path));
    auto response = request.GetResponse();
    return StringToUTF8(response->ReadAsString());
  }
  static std::string relayLog() { return relayGet("/log"); }
  // The actions logged since the test began, one per line.
  std::string actions() const {
    const std::string all = relayLog();
    return all.size() > logStart_ ? all.substr(logStart_ + (logStart_ > 0 ? 1 : 0)) : std::string();
  }

  std::unique_ptr<TCRVioHttp> open(Integer port, const String& host = u"127.0.0.1") {
    THttpOptions options;
    options.SetUrl(relayUrl());
    auto vio = std::make_unique<TCRVioHttp>(nullptr, ivIPv4, port, host, nullptr, &options);
    vio->SetTimeout(10);
    vio->Connect();
    return vio;
  }

  static inline Integer relayPort_ = 0;
  static inline BackgroundProcess* relay_ = nullptr;
  std::size_t logStart_ = 0;
};

TEST_F(VioHttpRelayTest, WritesInBlocksAndReadsWhatIsLeftWithoutANewRequest) {
  EchoServer echo;
  auto vio = open(echo.port);
  EXPECT_TRUE(vio->Connected());
  const TBytes data = Pattern(TCRVioHttp::kMaxWriteBlock + 1, 5);
  EXPECT_EQ(vio->Write(data.data(), 0, static_cast<Integer>(data.size())), static_cast<Integer>(data.size()))
      << StringToUTF8(vio->LastError());
  TBytes back(data.size());
  Integer got = 0;
  // A read smaller than the answer keeps the answer for the next read.
  while (got < static_cast<Integer>(back.size())) {
    const Integer n = vio->ReadNoWait(back.data(), got, std::min<Integer>(1000, static_cast<Integer>(back.size()) - got));
    ASSERT_GT(n, 0) << StringToUTF8(vio->LastError());
    got += n;
  }
  EXPECT_TRUE(back == data);
  vio->Close();
  EXPECT_FALSE(vio->Connected());
  const std::string log = actions();
  EXPECT_NE(log.find("\nw 2097152\nw 1\nr 0"), std::string::npos) << log;
  // Far fewer reads than 1000-byte pieces: the kept answers were drained first.
  std::size_t reads = 0;
  for (auto at = log.find("\nr "); at != std::string::npos; at = log.find("\nr ", at + 1)) ++reads;
  EXPECT_LT(reads, 64u) << log;
  EXPECT_EQ(log.substr(log.size() - 2), "\nx") << log;
}

TEST_F(VioHttpRelayTest, ScriptErrorsCloseTheTransport) {
  EchoServer echo;
  struct Case {
    const char* answer;
    const char16_t* error;
  };
  const Case cases[] = {{"ER:", u"HTTP script reported error"},
                        {"ER:disk%20full", u"disk full"},
                        {"XYZabc", u"HTTP script unknown error: XYZabc"},
                        {"OK", u"Invalid script response. Failed to read success flag"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto vio = open(echo.port);
    relayGet(std::string("/control?answer=") + c.answer);
    const Byte one = 1;
    EXPECT_EQ(vio->Write(&one, 0, 1), 0);
    EXPECT_EQ(vio->LastError(), c.error);
    EXPECT_FALSE(vio->Connected());
  }
}

// A script whose test answer streams on without end: a valid answer ahead of it connects, and
// one without is refused within the connect limit; neither is read to its end.
TEST_F(VioHttpRelayTest, StreamingTestAnswersDoNotHoldTheConnect) {
  EchoServer echo;
  for (const char* mode : {"good-chunked", "good-close"}) {
    SCOPED_TRACE(mode);
    relayGet(std::string("/control?stream=") + mode);
    auto vio = open(echo.port);
    EXPECT_TRUE(vio->Connected());
    const Byte sent[] = {'h', 'i'};
    EXPECT_EQ(vio->Write(sent, 0, 2), 2) << StringToUTF8(vio->LastError());
    Byte back[2] = {};
    Integer got = 0;
    while (got < 2) {
      const Integer n = vio->ReadNoWait(back, got, 2 - got);
      ASSERT_GT(n, 0) << StringToUTF8(vio->LastError());
      got += n;
    }
    EXPECT_EQ(back[1], 'i');
    vio->Close();
  }
  for (const char* mode : {"bad-chunked", "bad-close"}) {
    SCOPED_TRACE(mode);
    relayGet(std::string("/control?stream=") + mode);
    THttpOptions options;
    options.SetUrl(relayUrl());
    TCRVioHttp vio(nullptr, ivIPv4, echo.port, u"127.0.0.1", nullptr, &options);
    vio.SetConnectionTimeout(2);
    const auto start = std::chrono::steady_clock::now();
    try {
      vio.Connect();
      ADD_FAILURE() << "connected";
    } catch (const HttpException& e) {
      EXPECT_EQ(e.Message().substr(0, 32), u"Cannot establish HTTP connection") << StringToUTF8(e.Message());
    }
    relayGet("/control?stream=none");
    // The limit is 2 s; a read to the end of the answer would never return.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
}

TEST_F(VioHttpRelayTest, RefusedStartsGiveUpWithTheStatus) {
  EchoServer echo;
  relayGet("/control?refuse=3");
  try {
    open(echo.port);
    ADD_FAILURE() << "connected";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.Message(), u"Cannot establish HTTP connection: Refused by relay");
  }
  const std::string log = actions();
  std::size_t starts = 0;
  for (std::size_t at = 0; (at = log.find('c', at)) != std::string::npos; ++at) ++starts;
  EXPECT_EQ(starts, 3u) << log;
}

TEST_F(VioHttpRelayTest, IdleTunnelSendsKeepAliveAndItsErrorReachesTheCaller) {
  EchoServer echo;
  relayGet("/control?keepalive=1");
  auto vio = open(echo.port);
  relayGet("/control?keepalive=60");
  EXPECT_EQ(vio->ScriptNotificationTime(), 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_NE(actions().find("\nl 0"), std::string::npos) << actions();
  // A keep-alive the script refuses: the caller's next write reports it and finds the
  // transport closed on its own thread.
  relayGet("/control?answer=ER:gone");
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  const Byte one = 1;
  EXPECT_EQ(vio->Write(&one, 0, 1), 0);
  EXPECT_EQ(vio->LastError(), u"gone");
  EXPECT_FALSE(vio->Connected());
}

TEST_F(VioHttpRelayTest, WaitForDataHonoursItsTimeOut) {
  EchoServer echo;
  auto vio = open(echo.port);
  EXPECT_FALSE(vio->WaitForData(0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(vio->WaitForData(300)) << "nothing was written";
  // One "s" may still be under way when the time is up, but not a second one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  const Byte ping[] = {'p'};
  ASSERT_EQ(vio->Write(ping, 0, 1), 1);
  EXPECT_TRUE(vio->WaitForData(-1));
  Byte back = 0;
  EXPECT_EQ(vio->ReadNoWait(&back, 0, 1), 1);
  EXPECT_EQ(back, 'p');
}

TEST_F(VioHttpRelayTest, ManyConnectsAndClosesAreClean) {
  EchoServer echo;
  for (int i = 0; i < 100; ++i) {
    auto vio = open(echo.port);
    const Byte ping[] = {'p'};
    ASSERT_EQ(vio->Write(ping, 0, 1), 1);
    vio->Close();
  }
}

TEST_F(VioHttpRelayTest, MariaDbGreetingThroughTheTunnel) {
  VELMORA_REQUIRE_MARIADB(settings);
  auto vio = open(settings.port, UTF8ToString(settings.host));
  const TBytes greeting = ReadMySqlPacket(*vio);
  ASSERT_FALSE(greeting.empty()) << StringToUTF8(vio->LastError());
  EXPECT_EQ(greeting[0], 10) << "protocol version";
  const std::string version(reinterpret_cast<const char*>(greeting.data() + 1));
  EXPECT_NE(version.find("MariaDB"), std::string::npos) << version;
  vio->Close();
}

}  // namespace
}  // namespace velmora::dac
