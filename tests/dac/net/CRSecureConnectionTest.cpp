// The secure connection's value types, URL parsing, pool key and line-buffered reading.

#include "dac/net/CRSecureConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dac/net/CRHttp.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/net/VioTestPeers.h"

namespace velmora::dac {
namespace {

using namespace velmora::dac::testing;
using rtl::StringToUTF8;
using rtl::UTF8ToString;

TEST(ScHttpParser, ParseUrlGivesEveryPart) {
  struct Case {
    const char* url;
    TScUrlParts expected;
  };
  const Case cases[] = {
      {"http://joe:secret@example.org:8080/dir/sub/file.php;type=a?x=1&y=2#top",
       {u"http:", u"joe", u"secret", u"example.org", u":8080", u"/dir/sub/", u"file.php", u";type=a", u"?x=1&y=2",
        u"#top"}},
      {"http://example.org/dir/sub", {u"http:", u"", u"", u"example.org", u"", u"/dir/sub", u"", u"", u"", u""}},
      {"example.org", {u"", u"", u"", u"example.org", u"", u"/", u"", u"", u"", u""}},
      {"http://example.org", {u"http:", u"", u"", u"example.org", u"", u"/", u"", u"", u"", u""}},
      {"http://[::1]:8080/a", {u"http:", u"", u"", u"[::1]", u":8080", u"/a", u"", u"", u"", u""}},
      {"http://[fe80::1%25eth0]/", {u"http:", u"", u"", u"[fe80::1%25eth0]", u"", u"/", u"", u"", u"", u""}},
      {"/only/path?q", {u"", u"", u"", u"", u"", u"/only/path", u"", u"", u"?q", u""}},
      {"http://u@h/", {u"http:", u"u", u"", u"h", u"", u"/", u"", u"", u"", u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const TScUrlParts p = TScHttpParser::ParseURL(UTF8ToString(c.url));
    EXPECT_EQ(StringToUTF8(p.Scheme), StringToUTF8(c.expected.Scheme));
    EXPECT_EQ(StringToUTF8(p.User), StringToUTF8(c.expected.User));
    EXPECT_EQ(StringToUTF8(p.Password), StringToUTF8(c.expected.Password));
    EXPECT_EQ(StringToUTF8(p.NetworkLocation), StringToUTF8(c.expected.NetworkLocation));
    EXPECT_EQ(StringToUTF8(p.Port), StringToUTF8(c.expected.Port));
    EXPECT_EQ(StringToUTF8(p.Path), StringToUTF8(c.expected.Path));
    EXPECT_EQ(StringToUTF8(p.Resource), StringToUTF8(c.expected.Resource));
    EXPECT_EQ(StringToUTF8(p.Parameters), StringToUTF8(c.expected.Parameters));
    EXPECT_EQ(StringToUTF8(p.Query), StringToUTF8(c.expected.Query));
    EXPECT_EQ(StringToUTF8(p.Fragment), StringToUTF8(c.expected.Fragment));
  }
}

TEST(ScHttpParser, Tokens) {
  EXPECT_EQ(TScHttpParser::FindToken(u"chunked", u"gzip, Chunked", u','), 1);
  EXPECT_EQ(TScHttpParser::FindToken(u"chunked", u"gzip", u','), -1);
  EXPECT_EQ(TScHttpParser::ParseTokens(u"a; b ;", u';'), (std::vector<String>{u"a", u"b"}));
  EXPECT_EQ(TScHttpParser::NthWord(u"a;b;c", u";", 2), u"b");
  EXPECT_EQ(TScHttpParser::NthWord(u"a;b", u";", 3), u"");
  EXPECT_EQ(TScHttpParser::WordsCount(u"", u";"), 0);
  EXPECT_EQ(TScHttpParser::WordsCount(u"a;b;", u";"), 3);
  String key, value;
  TScHttpParser::ParseKeyValue(u"Host :  a:b ", key, value);
  EXPECT_EQ(key, u"Host ");
  EXPECT_EQ(value, u"a:b");
}

TEST(ScVersion, ParseAndText) {
  struct Case {
    const char16_t* text;
    bool valid;
    Integer major, minor, build, revision;
  };
  const Case cases[] = {
      {u"1.1", true, 1, 1, -1, -1},          {u"2.0.5", true, 2, 0, 5, -1}, {u"1.2.3.4", true, 1, 2, 3, 4},
      {u"1", false, 0, 0, 0, 0},             {u"1.2.3.4.5", false, 0, 0, 0, 0}, {u"1.a", false, 0, 0, 0, 0},
      {u"1..2", false, 0, 0, 0, 0},          {u"", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.text));
    TScVersion version(9, 9);
    if (!c.valid) {
      try {
        version.Parse(c.text);
        ADD_FAILURE() << "accepted";
      } catch (const rtl::EConvertError& e) {
        EXPECT_EQ(e.Message(), u"Invalid version format");
      }
      EXPECT_EQ(version.ToString(), u"9.9");
      continue;
    }
    version.Parse(c.text);
    EXPECT_EQ(version.Major(), c.major);
    EXPECT_EQ(version.Minor(), c.minor);
    EXPECT_EQ(version.Build(), c.build);
    EXPECT_EQ(version.Revision(), c.revision);
    EXPECT_EQ(version.ToString(), c.text);
  }
}

TEST(ScSecureConnectionParameters, PoolKey) {
  TScSecureConnectionParameters a, b;
  a.Hostname = u"Example.org";
  b.Hostname = u"example.org";
  a.Timeout = 5;
  b.Timeout = 30;
  a.ProxyOptions()->SetPassword(u"Secret");
  b.ProxyOptions()->SetPassword(u"Secret");
  EXPECT_TRUE(a.Equals(&b)) << "only Timeout and host case differ";
  b.ProxyOptions()->SetPassword(u"secret");
  EXPECT_FALSE(a.Equals(&b)) << "proxy passwords differing in case are two logins";
  EXPECT_FALSE(a.Equals(nullptr));
  TScSecureConnectionParameters copy;
  copy.Assign(&a);
  EXPECT_TRUE(copy.Equals(&a));
  EXPECT_EQ(copy.Timeout, 5);

  // The manager finds pools by that key.
  TScConnectionPoolManager::Clear();
  b.ProxyOptions()->SetPassword(u"Secret");
  std::vector<TScSecureConnection*> taken;
  taken.push_back(TScConnectionPoolManager::GetConnection(&a));
  taken.push_back(TScConnectionPoolManager::GetConnection(&b));
  EXPECT_EQ(TScConnectionPoolManager::PoolCount(), 1);
  b.ProxyOptions()->SetPassword(u"secret");
  taken.push_back(TScConnectionPoolManager::GetConnection(&b));
  EXPECT_EQ(TScConnectionPoolManager::PoolCount(), 2);
  for (TScSecureConnection* connection : taken) connection->Disconnect();
  TScConnectionPoolManager::Clear();
}

// Clearing the pools while a connection is out orphans it: its holder still gives it back
// with either call, which then touches no pool, and the last release frees it.
TEST(ScConnectionPool, ATakenConnectionOutlivesTheClearedPool) {
  struct Case {
    const char* name;
    void (*giveBack)(TScSecureConnection*);
  };
  const Case cases[] = {
      {"Disconnect", [](TScSecureConnection* connection) { connection->Disconnect(); }},
      {"TryReturnToPool", [](TScSecureConnection* connection) { connection->TryReturnToPool(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScConnectionPoolManager::Clear();
    TScSecureConnectionParameters parameters;
    parameters.Hostname = u"127.0.0.1";
    parameters.Port = 1;
    TScSecureConnection* connection = TScConnectionPoolManager::GetConnection(&parameters);
    connection->AddRef();
    ASSERT_NE(connection->Pool(), nullptr);
    TScConnectionPoolManager::Clear();
    EXPECT_EQ(TScConnectionPoolManager::PoolCount(), 0);
    EXPECT_EQ(connection->Pool(), nullptr);
    c.giveBack(connection);
    EXPECT_EQ(TScConnectionPoolManager::PoolCount(), 0) << "no pool is made again";
    connection->Release();
  }
}

TEST(ScSecureConnection, SecureWithoutHandlerIsRefused) {
  TScSecureConnectionParameters parameters;
  parameters.IsSecure = true;
  auto* connection = new TScSecureConnection();
  try {
    connection->CreateVio(&parameters);
    ADD_FAILURE() << "accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Secure connection is not available");
  }
  connection->Release();
  TCRHttpWebRequest request(u"https://127.0.0.1/");
  try {
    request.GetResponse();
    ADD_FAILURE() << "accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Secure connection is not available");
  }
}

// A peer that sends its pieces with pauses, so each arrives in its own transport read.
TScSecureConnection* connectTo(Integer port) {
  TScSecureConnectionParameters parameters;
  parameters.Hostname = u"127.0.0.1";
  parameters.Port = port;
  parameters.Timeout = 5;
  auto* connection = new TScSecureConnection();
  connection->CreateVio(&parameters);
  connection->Connect();
  return connection;
}

void sendPieces(net::Socket& socket, const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    SendAll(socket, TBytes(piece.begin(), piece.end()));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
}

TEST(ScSecureConnection, ReadLineFindsLineEndsAcrossReads) {
  LoopbackPeer peer([](net::Socket& s) { sendPieces(s, {"first\r", "\nsecond\rstill\r\n", "\r\n", "tail"}); });
  TScSecureConnection* connection = connectTo(peer.port);
  EXPECT_EQ(connection->ReadLine(), u"first");
  EXPECT_EQ(connection->ReadLine(), u"second\rstill");
  EXPECT_EQ(connection->ReadLine(), u"");
  Byte tail[4];
  Integer got = 0;
  while (got < 4) got += connection->Read(tail, got, 4 - got);
  EXPECT_EQ(std::string(tail, tail + 4), "tail");
  EXPECT_THROW(connection->ReadLine(), rtl::Exception) << "end of stream";
  connection->Release();
}

// Handlers assigned before the transport exists reach it: data arriving calls OnAsyncReceive
// on the transport's reader, and the disconnect calls AfterDisconnect once.
TEST(ScSecureConnection, AsyncReceiveAndDisconnectHandlersReachTheTransport) {
  std::atomic<bool> release{false};
  LoopbackPeer peer([&release](net::Socket& s) {
    SendAll(s, TextBytes("ready\r\n"));
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  std::atomic<int> received{0};
  int disconnects = 0;
  struct Handlers : rtl::TObject {
    std::atomic<int>* received;
    int* disconnects;
    void onReceive(rtl::TObject*) { ++*received; }
    void onDisconnect(rtl::TObject*) { ++*disconnects; }
  } handlers;
  handlers.received = &received;
  handlers.disconnects = &disconnects;
  TScSecureConnectionParameters parameters;
  parameters.Hostname = u"127.0.0.1";
  parameters.Port = peer.port;
  parameters.Timeout = 5;
  auto* connection = new TScSecureConnection();
  connection->OnAsyncReceive = rtl::TNotifyEvent(&handlers, &Handlers::onReceive);
  connection->AfterDisconnect = rtl::TNotifyEvent(&handlers, &Handlers::onDisconnect);
  connection->CreateVio(&parameters);
  connection->Connect();
  EXPECT_TRUE(connection->Vio()->NonBlocking());
  for (int wait = 0; wait < 400 && received == 0; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(received.load(), 0);
  connection->Disconnect();
  release = true;
  EXPECT_EQ(disconnects, 1);
  connection->Release();
}

TEST(ScSecureConnection, OverlongLineIsRefused) {
  LoopbackPeer peer([](net::Socket& s) {
    const std::string line(1 << 20, 'x');
    SendAll(s, TBytes(line.begin(), line.end()));
    ReceiveUntilClosed(s);
  });
  TScSecureConnection* connection = connectTo(peer.port);
  try {
    connection->ReadLine();
    ADD_FAILURE() << "accepted";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.Message(), u"Protocol error: message is invalid");
  }
  connection->Disconnect();
  connection->Release();
}

TEST(ScConnectionPool, SlotsReuseAndInvalidation) {
  TScConnectionPool::SlotWaitTimeout = 50;
  TScSecureConnectionParameters parameters;
  parameters.Hostname = u"127.0.0.1";
  parameters.Port = UnusedPort();
  parameters.MaxPoolSize = 1;
  TScConnectionPool pool(&parameters);
  TScSecureConnection* first = pool.GetConnection();
  EXPECT_EQ(first->Pool(), &pool);
  try {
    pool.GetConnection();
    ADD_FAILURE() << "a second connection beyond MaxPoolSize";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Maximum connections reached in pool");
  }
  // Never connected: not kept.
  EXPECT_FALSE(pool.PutConnection(first));
  EXPECT_EQ(pool.CountConnections(), 0);
  auto* stranger = new TScSecureConnection();
  EXPECT_THROW(pool.PutConnection(stranger), rtl::EAssertionFailed);
  stranger->Release();
  TScConnectionPool::SlotWaitTimeout = 30000;
}

TEST(ScConnectionPool, ConnectedConnectionsAreKeptAndDisconnectDestroys) {
  LoopbackPeer peer([](net::Socket& s) { ReceiveUntilClosed(s); });
  TScSecureConnectionParameters parameters;
  parameters.Hostname = u"127.0.0.1";
  parameters.Port = peer.port;
  TScConnectionPool pool(&parameters);
  TScSecureConnection* connection = pool.GetConnection();
  connection->Connect();
  EXPECT_TRUE(pool.PutConnection(connection));
  EXPECT_EQ(pool.IdleCount(), 1);
  EXPECT_EQ(pool.GetConnection(), connection) << "the idle connection is reused";
  connection->Disconnect();
  EXPECT_EQ(pool.CountConnections(), 0) << "a disconnected connection leaves the pool";
  EXPECT_GT(pool.InvalidateVersion(), 0);
}

}  // namespace
}  // namespace velmora::dac
