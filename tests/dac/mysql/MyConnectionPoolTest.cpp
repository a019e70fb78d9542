/*
 * Checks, without a server, when two sets of connection parameters count as equal and how they are
 * written out as login text. Equality is tested by changing one setting in one of two identical
 * objects, then comparing them in both directions and against a copy.
 */
#include "dac/mysql/MyConnectionPool.h"

#include <gtest/gtest.h>

#include <functional>

#include "dac/net/CRVio.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

// Which differences keep two pooled sessions apart: every setting that decides where a session
// goes or how it talks, compared exactly; only user and server names ignore case.
TEST(MyConnectionParameters, EqualityTellsSessionsApart) {
  // Builds a new object on each call, so a case's change to b reaches neither a nor the next case.
  const auto base = [] {
    auto p = std::make_unique<TMyConnectionParameters>();
    p->Server = u"db.example";
    p->Username = u"cook";
    p->Password = u"Secret";
    p->Database = u"orders";
    p->Port = 3306;
    p->Charset = u"utf8mb4";
    p->Protocol = mpTCP;
    return p;
  };
  struct Case {
    const char* what;
    std::function<void(TMyConnectionParameters&)> change;
    bool equal;
  };
  // Most rows change one setting and expect inequality. The embedded parameters are an exception:
  // they leave the two equal, here with TCP as the protocol.
  const Case cases[] = {
      {"nothing", [](TMyConnectionParameters&) {}, true},
      {"user name in other case", [](TMyConnectionParameters& p) { p.Username = u"COOK"; }, true},
      {"embedded parameters", [](TMyConnectionParameters& p) { p.SetProp(prEmbParams, String(u"--datadir=/x")); },
       true},
      {"database in other case", [](TMyConnectionParameters& p) { p.Database = u"ORDERS"; }, false},
      {"character set in other case", [](TMyConnectionParameters& p) { p.Charset = u"UTF8MB4"; }, false},
      {"SSL key over TCP", [](TMyConnectionParameters& p) { p.SetProp(prSSLKey, String(u"/k.pem")); }, false},
      {"SSL cipher list", [](TMyConnectionParameters& p) { p.SetProp(prSSLCipher, String(u"AES256")); }, false},
      {"HTTP URL", [](TMyConnectionParameters& p) { p.SetProp(prHttpUrl, String(u"http://t/")); }, false},
      {"proxy host", [](TMyConnectionParameters& p) { p.SetProp(prProxyHostname, String(u"proxy")); }, false},
      {"port", [](TMyConnectionParameters& p) { p.SetProp(prPort, 3307); }, false},
      {"Direct", [](TMyConnectionParameters& p) { p.SetProp(prDirect, false); }, false},
      {"protocol", [](TMyConnectionParameters& p) { p.SetProp(prProtocol, static_cast<Integer>(mpSSL)); }, false},
      {"IP version", [](TMyConnectionParameters& p) { p.SetProp(prIPVersion, static_cast<Integer>(ivIPv6)); },
       false},
      {"isolation level", [](TMyConnectionParameters& p) { p.SetProp(prIsolationLevel, 2); }, false},
      {"pool size", [](TMyConnectionParameters& p) { p.MaxPoolSize = 5; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = base();
    auto b = base();
    c.change(*b);
    EXPECT_EQ(a->Equals(b.get()), c.equal);
    // Asked both ways, since an answer that depended on which side holds the change would make
    // pooling depend on the order of comparison.
    EXPECT_EQ(b->Equals(a.get()), c.equal);
    // A copy made for a pool is equal to what it was made from.
    auto copy = b->Create();
    copy->Assign(b.get());
    EXPECT_TRUE(copy->Equals(b.get()));
    // Compared separately because Equals ignores the embedded parameters and would not notice if
    // Assign lost them.
    EXPECT_EQ(static_cast<TMyConnectionParameters&>(*copy).EmbParams().Text(), b->EmbParams().Text());
  }
}

TEST(MyConnectionParameters, LoginInformationNamesPortAndDatabase) {
  TMyConnectionParameters p;
  p.Username = u"cook";
  p.Server = u"db";
  p.SetProp(prPort, 3307);
  p.SetProp(prDatabase, String(u"orders"));
  // The 43 characters are 14 for the user name, 10 for the server, 10 for the port and 9 for
  // "Database=", each line with its \r, so the cut falls just before the database's value.
  EXPECT_EQ(p.AsString().substr(0, 43), u"Username=cook\rServer=db\rPort=3307\rDatabase=");
  // Covers the value itself, and that the pool settings follow it directly.
  EXPECT_NE(p.AsString().find(u"Database=orders\rMinPoolSize=0\r"), String::npos);
}

}  // namespace
}  // namespace velmora::dac
