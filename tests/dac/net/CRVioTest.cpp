/*
 * Checks the transport base class, a handler-backed transport and the connection option classes
 * against in-memory peers. The base class's Read, Write and Close are driven through a subclass
 * whose receive and send results are queued beforehand, so a test compares both the returned byte
 * counts and the number of low-level calls. The handler transport gets an I/O handler that keeps
 * its data in the handle object, which the test then inspects directly. The option tests cover
 * Assign and Equals, and finish by loading a textual component description into options that share
 * a proxy object with their owner.
 */
#include "dac/net/CRVio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "dac/core/CLRClasses.h"
#include "dac/net/CRVioTcp.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::TObject;

// Replays scripted receive results and counts the calls, to show what the buffered read
// and the retrying write ask of a descendant. No socket can produce these patterns on cue.
class TScriptedVio : public TCRVio {
 public:
  // Closes while this class's overrides are still in force; a virtual call made later, from the
  // base destructor, could no longer reach ShutdownSend or CloseChannel.
  ~TScriptedVio() override { CloseForDestroy(); }

  std::deque<TBytes> reads;  // each entry is what one receive call delivers; empty = end
  std::deque<Integer> writes;  // bytes each send call accepts
  // Reported with a scripted zero-byte send and also once the script has run out.
  Integer writeErrorCode = 0;
  int readCalls = 0;
  int writeCalls = 0;
  // Atomic because the close test calls Close from two threads; the read and write counters are
  // touched by one thread only.
  std::atomic<int> shutdownCalls{0};
  std::atomic<int> closeChannelCalls{0};

  void Connect() override { TryConnect(); }
  // Delivers from one entry per call and never joins two, so a test decides where the stream is
  // split. When count is smaller than the entry, the rest stays in front: asking for 4 of 10 bytes
  // returns 4 and leaves 6 for the next call.
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    ++readCalls;
    if (reads.empty()) return 0;
    TBytes& next = reads.front();
    const Integer n = std::min<Integer>(count, static_cast<Integer>(next.size()));
    std::memcpy(buffer + offset, next.data(), static_cast<std::size_t>(n));
    next.erase(next.begin(), next.begin() + n);
    if (next.empty()) reads.pop_front();
    return n;
  }
  // Ignores the data and accepts the smaller of count and the front entry. A scripted 0 sets an
  // empty error text with the code, while an exhausted script sets the text "broken", so a loop
  // that sends too often still ends up with a zero result.
  Integer WriteNoWait(const Byte*, Integer, Integer count) override {
    ++writeCalls;
    if (writes.empty()) {
      SetLastError(u"broken", writeErrorCode);
      return 0;
    }
    const Integer n = std::min(count, writes.front());
    writes.pop_front();
    if (n == 0) SetLastError(String(), writeErrorCode);
    return n;
  }

 protected:
  // The pause keeps the first close inside its steps for 20 ms, which makes it likely that the
  // second thread's Close overlaps it.
  void ShutdownSend() override {
    ++shutdownCalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void CloseChannel() override { ++closeChannelCalls; }
};

// Values wrap at 256: seed 1 gives 1, 8, 15 and so on. Neighbouring bytes differ, so shifted or
// swapped data shows up in a comparison.
TBytes pattern(std::size_t count, Byte seed = 0) {
  TBytes data(count);
  for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<Byte>(seed + i * 7);
  return data;
}

TEST(CRVioRead, ServesSmallReadsFromTheReadAheadBufferAndLargeOnesDirectly) {
  TScriptedVio vio;
  vio.Connect();
  vio.reads = {pattern(10, 1)};
  TBytes out(100);
  // A zero count has to return before any receive, since on a real connection that receive could
  // block.
  EXPECT_EQ(vio.Read(out, 0, 0), 0);
  EXPECT_EQ(vio.readCalls, 0);

  // This receive must ask for more than the 4 bytes wanted, so that all 10 scripted bytes arrive
  // at once. Otherwise the one-byte read below would need a second receive.
  EXPECT_EQ(vio.Read(out, 0, 4), 4);
  EXPECT_EQ(vio.readCalls, 1);
  EXPECT_EQ(vio.Read(out, 4, 1), 1);
  EXPECT_EQ(vio.readCalls, 1) << "the second byte came from the buffer";
  // The peer closed after 10 bytes: a short count and no error text.
  EXPECT_EQ(vio.Read(out, 5, 95), 5);
  EXPECT_TRUE(vio.LastError().empty());
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 10, pattern(10, 1).begin()));

  TScriptedVio large;
  large.Connect();
  const TBytes big = pattern(5000, 3);
  // One Read has to span both receives, 3000 and then 2000 bytes, and stop as soon as 5000 are
  // there; another receive would make the count 3.
  large.reads = {TBytes(big.begin(), big.begin() + 3000), TBytes(big.begin() + 3000, big.end())};
  TBytes received(5000);
  EXPECT_EQ(large.Read(received, 0, 5000), 5000);
  EXPECT_EQ(received, big);
  EXPECT_EQ(large.readCalls, 2);

  // Offset 4990 plus 20 is 5010, past the 5000-byte array, so the range check must refuse it.
  EXPECT_THROW(large.Read(received, 4990, 20), ArgumentException);
}

// Write reports how much was accepted instead of throwing, and the call count shows where its loop
// stopped. In the second case 4 bytes go out, three zero sends follow, and the scripted 6 is never
// asked for: 4 written in 4 calls.
TEST(CRVioWrite, RetriesZeroByteSendsTwiceAndStopsAtAnErrorCode) {
  struct Case {
    std::deque<Integer> writes;
    Integer errorCode;
    Integer written;
    int calls;
  } cases[] = {
      {{4, 0, 0, 6}, 0, 10, 4},  // two transient zero-byte sends are tolerated
      {{4, 0, 0, 0, 6}, 0, 4, 4},  // the third in a row ends the loop
      {{4, 0, 6}, 32, 4, 2},  // a zero with an error code ends it at once
  };
  for (const Case& c : cases) {
    TScriptedVio vio;
    vio.Connect();
    vio.writes = c.writes;
    vio.writeErrorCode = c.errorCode;
    const TBytes data = pattern(10);
    EXPECT_EQ(vio.Write(data, 0, 10), c.written);
    EXPECT_EQ(vio.writeCalls, c.calls);
  }
}

TEST(CRVioClose, RacingClosesRunTheStepsAndOnCloseOnce) {
  TScriptedVio vio;
  vio.Connect();
  std::atomic<int> fired{0};
  // May run on either thread, hence the atomic counter. It counts before it throws, and Close must
  // swallow the exception: one escaping on the second thread would terminate the process.
  vio.OnClose = [&](TObject* sender) {
    EXPECT_EQ(sender, &vio);
    ++fired;
    throw rtl::Exception(u"swallowed");
  };
  EXPECT_TRUE(vio.Connected());
  std::thread other([&] { vio.Close(); });
  vio.Close();
  other.join();
  // This close comes after the race is over, so it covers the plain already-closed case.
  vio.Close();
  EXPECT_FALSE(vio.Connected());
  EXPECT_EQ(vio.shutdownCalls.load(), 1);
  EXPECT_EQ(vio.closeChannelCalls.load(), 1);
  EXPECT_EQ(fired.load(), 1);
  // A later connect makes it usable again.
  vio.Connect();
  EXPECT_TRUE(vio.Connected());
}

// An in-memory user transport: the handle records what the adapter asked of it.
struct TMemoryHandle : rtl::TObject {
  TBytes incoming;
  TBytes written;
  Integer timeout = 0;
  bool disconnected = false;
};

// Connection state lives in the handle, so the methods cast the handle without a check; they may
// only be given handles that Connect created.
class TMemoryIOHandler : public TCRIOHandler {
 public:
  TMemoryIOHandler() : TCRIOHandler(nullptr) {}
  String server;
  // Reads proxyOptions without a null check, so a test that connects must supply one. The caller
  // owns the returned handle.
  std::unique_ptr<TObject> Connect(const String& host, Integer, THttpOptions*, TProxyOptions* proxyOptions,
                                   TSSLOptions*, TSSHOptions*, TIPVersion) override {
    server = host + u" via " + proxyOptions->Hostname();
    auto handle = std::make_unique<TMemoryHandle>();
    handle->incoming = {1, 2, 3};
    return handle;
  }
  void Disconnect(TObject* handle) override { static_cast<TMemoryHandle*>(handle)->disconnected = true; }
  Integer ReadNoWait(TObject* handle, Byte* buffer, Integer offset, Integer count) override {
    auto& in = static_cast<TMemoryHandle*>(handle)->incoming;
    const Integer n = std::min<Integer>(count, static_cast<Integer>(in.size()));
    std::memcpy(buffer + offset, in.data(), static_cast<std::size_t>(n));
    in.erase(in.begin(), in.begin() + n);
    return n;
  }
  // Takes the whole range in one call, so a Write through the transport has no remainder to retry.
  Integer Write(TObject* handle, const Byte* buffer, Integer offset, Integer count) override {
    auto& out = static_cast<TMemoryHandle*>(handle)->written;
    out.insert(out.end(), buffer + offset, buffer + offset + count);
    return count;
  }
  Integer GetTimeout(TObject* handle) override { return static_cast<TMemoryHandle*>(handle)->timeout; }
  void SetTimeout(TObject* handle, Integer value) override { static_cast<TMemoryHandle*>(handle)->timeout = value; }
};

TEST(CRVioHandler, ForwardsToTheHandlerAndClosesLikeEveryTransport) {
  TMemoryIOHandler handler;
  TProxyOptions proxy;
  proxy.SetHostname(u"proxy.local");
  TCRVioHandler vio(u"db", 3306, &handler, nullptr, &proxy, nullptr, nullptr, ivIPv4);
  // No handle exists before Connect, so the transport has to remember the value itself and pass it
  // on when connecting; the handle's own timeout starts at 0.
  vio.SetTimeout(12);
  EXPECT_EQ(vio.Timeout(), 12) << "kept until a handle exists";
  vio.Connect();
  EXPECT_EQ(handler.server, u"db via proxy.local");
  // Read again after the Close calls below, so the test relies on the handle outliving Close.
  auto* handle = static_cast<TMemoryHandle*>(vio.Handle());
  EXPECT_EQ(handle->timeout, 12);

  TBytes in(3);
  EXPECT_EQ(vio.Read(in, 0, 3), 3);
  EXPECT_EQ(in, (TBytes{1, 2, 3}));
  EXPECT_EQ(vio.Write(TBytes{9, 8}, 0, 2), 2);
  EXPECT_EQ(handle->written, (TBytes{9, 8}));
  EXPECT_THROW(vio.WriteNoWait(in.data(), 0, 1), rtl::EAssertionFailed);
  EXPECT_THROW(vio.BeginReceive(in.data(), 0, 1, nullptr, nullptr), rtl::Exception);

  int closes = 0;
  vio.OnClose = [&](TObject*) { ++closes; };
  vio.Close();
  vio.Close();
  EXPECT_TRUE(handle->disconnected);
  EXPECT_FALSE(vio.Connected());
  EXPECT_EQ(closes, 1);

  // The in-memory handler doesn't override Renegotiate, so this reaches the inherited version,
  // which asserts. A transport given no handler is refused in its constructor, before any Connect.
  TMemoryIOHandler base;
  EXPECT_THROW(base.Renegotiate(nullptr), rtl::EAssertionFailed);
  EXPECT_THROW(TCRVioHandler(u"db", 1, nullptr, nullptr, nullptr, nullptr, nullptr, ivIPv4), rtl::EAssertionFailed);
}

// Adds no members; it only gives the object a different run-time class, whose name appears in the
// conversion error.
class TDerivedProxyOptions : public TProxyOptions {
  VELMORA_CLASS(TDerivedProxyOptions, TProxyOptions)
};

class TDerivedHttpOptions : public THttpOptions {
  VELMORA_CLASS(TDerivedHttpOptions, THttpOptions)
};

// The restriction in the test's name holds for the proxy options, which refuse a derived target.
// The HTTP options accept one, as the derivedHttp assignment shows.
TEST(CROptions, AssignCopiesEveryFieldOnlyIntoItsOwnClass) {
  TProxyOptions proxy;
  EXPECT_EQ(proxy.SocksVersion(), svNoSocks);
  EXPECT_TRUE(proxy.ResolveDNS());
  proxy.SetHostname(u"p");
  proxy.SetPort(1080);
  proxy.SetUsername(u"u");
  proxy.SetPassword(u"w");
  proxy.SetSocksVersion(svSocks5);
  proxy.SetResolveDNS(false);
  TProxyOptions copy;
  copy.Assign(&proxy);
  EXPECT_TRUE(copy.Equals(&proxy));
  EXPECT_FALSE(copy.ResolveDNS());
  copy.SetResolveDNS(true);
  EXPECT_TRUE(copy.Equals(&proxy)) << "ResolveDNS is not compared";
  // Differs from the source only in letter case, so the password comparison must be
  // case-sensitive.
  copy.SetPassword(u"W");
  EXPECT_FALSE(copy.Equals(&proxy));
  EXPECT_FALSE(proxy.Equals(nullptr));

  TDerivedProxyOptions derivedProxy;
  try {
    derivedProxy.Assign(&proxy);
    FAIL() << "assigned into a derived class";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Cannot assign a TProxyOptions to a TDerivedProxyOptions");
  }

  // HTTP options refer to a proxy object set from outside. Each side gets its own here, to show
  // that Assign copies the values into the target's proxy and doesn't redirect its pointer.
  TProxyOptions sourceProxy, targetProxy;
  sourceProxy.SetHostname(u"tunnel-proxy");
  THttpOptions http;
  http.SetEnabled(true);
  http.SetUrl(u"http://h/t.php");
  http.SetUsername(u"a");
  http.SetPassword(u"b");
  http.SetTrustServerCertificate(true);
  http.SetProxyOptions(&sourceProxy);
  TDerivedHttpOptions derivedHttp;
  derivedHttp.SetProxyOptions(&targetProxy);
  derivedHttp.Assign(&http);
  EXPECT_TRUE(derivedHttp.Enabled());
  EXPECT_TRUE(derivedHttp.Equals(&http));
  EXPECT_EQ(targetProxy.Hostname(), u"tunnel-proxy");
  // Without a proxy set, the getter throws an error naming the property instead of returning null.
  THttpOptions bare;
  try {
    bare.ProxyOptions();
    FAIL();
  } catch (const ArgumentException& e) {
    EXPECT_EQ(e.Message(), u"ProxyOptions");
  }

  TSSLOptions ssl;
  ssl.SetCA(u"ca.pem");
  ssl.SetCipher(u"HIGH");
  ssl.SetTrustServerCertificate(true);
  ssl.SetForceUseTrustServerCertificate(true);
  ssl.SetIdentityDNSName(u"db.local");
  TSSLOptions sslCopy;
  sslCopy.Assign(&ssl);
  EXPECT_EQ(sslCopy.CA(), u"ca.pem");
  EXPECT_EQ(sslCopy.Cipher(), u"HIGH");
  EXPECT_TRUE(sslCopy.ForceUseTrustServerCertificate());
  EXPECT_EQ(sslCopy.IdentityDNSName(), u"db.local");
  EXPECT_THROW(proxy.Assign(&ssl), rtl::EConvertError);

  TSSHOptions ssh;
  EXPECT_EQ(ssh.Port(), 0);
  ssh.SetPort(22);
  ssh.SetPath(u"/k");
  TSSHOptions sshCopy;
  sshCopy.Assign(&ssh);
  EXPECT_EQ(sshCopy.Port(), 22);
  EXPECT_EQ(sshCopy.Path(), u"/k");
}

// A connection-like component that stores its tunnel settings, as older descriptions did.
class TTunnelHolder : public rtl::TComponent {
  VELMORA_CLASS(TTunnelHolder, rtl::TComponent)

 public:
  explicit TTunnelHolder(rtl::TComponent* owner) : TComponent(owner) { http_.SetProxyOptions(&proxy_); }
  THttpOptions* HttpOptions() const { return const_cast<THttpOptions*>(&http_); }
  // Copies the values into the holder's own object; the argument stays with the caller.
  void SetHttpOptions(THttpOptions* value) { http_.Assign(value); }
  TProxyOptions& Proxy() { return proxy_; }
  // Only HttpOptions is published, so a description can reach the proxy solely through names
  // beginning with HttpOptions.ProxyOptions.
  static void DefinePublished(rtl::TPublishedTable& table) { VELMORA_PROPERTY(table, TTunnelHolder, HttpOptions); }

 private:
  // Declared before http_, which points to it, so that it is destroyed after http_.
  TProxyOptions proxy_;
  THttpOptions http_;
};

TEST(CROptions, HttpOptionsReadLegacyProxySettingsIntoTheConnectionsProxy) {
  const std::string description = R"(<object class="TTunnelHolder" name="Holder">
  <string name="HttpOptions.Url">http://web/tunnel.php</string>
  <string name="HttpOptions.ProxyOptions.Hostname">legacy-proxy</string>
  <integer name="HttpOptions.ProxyOptions.Port">3128</integer>
  <string name="HttpOptions.ProxyOptions.Username">old</string>
  <string name="HttpOptions.ProxyOptions.Password">secret</string>
</object>)";
  TTunnelHolder holder(nullptr);
  rtl::TReader reader(description);
  reader.ReadRootComponent(&holder);
  EXPECT_EQ(holder.HttpOptions()->Url(), u"http://web/tunnel.php");
  // Checked through the holder's own proxy, which proves that the nested names wrote to the shared
  // object and not to a separate copy.
  EXPECT_EQ(holder.Proxy().Hostname(), u"legacy-proxy");
  EXPECT_EQ(holder.Proxy().Port(), 3128);
  EXPECT_EQ(holder.Proxy().Username(), u"old");
  EXPECT_EQ(holder.Proxy().Password(), u"secret");
}

}  // namespace
}  // namespace velmora::dac
