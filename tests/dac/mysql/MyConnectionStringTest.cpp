/*
 * Tests how connection strings turn into connection properties and back. The builder splits a
 * string into keys and hands the values to a setter callback under integer codes; to write a
 * string it asks a getter callback for the values. The fixture's callbacks fill a connection and a
 * map that its tests inspect, and gtest makes a new fixture for each test, so no values carry over
 * between tests. The last test wires a builder of its own and opens a real connection to a MariaDB
 * server with the resulting properties.
 */
#include "dac/mysql/MyConnectionString.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "dac/mysql/MySqlClasses.h"
#include "dac/net/CRVio.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MySqlTestServer.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testserver::u16;

// The builder over a provider connection, as the connection component wires it: MySQL ids go to
// the connection, the common keys (negative ids) to a map of their own.
class MyConnectionString : public ::testing::Test {
 protected:
  void SetUp() override {
    builder_ = TConnectionStringBuilder::Create<TMyConnectionStringBuilder>(
        [this](Integer Code, const Variant& Value) {
          if (Code < 0)
            common_[Code] = Value;
          else
            connection_.SetProp(Code, Value);
        },
        [this](Integer Code) {
          // Reading a key that was never set inserts an empty Variant into the map and returns it,
          // so an unset common key is no error here.
          if (Code < 0) return common_[Code];
          Variant value;
          connection_.GetProp(Code, value);
          return value;
        });
  }
  Variant prop(TPropId Prop) {
    Variant value;
    connection_.GetProp(Prop, value);
    return value;
  }

  // Declared before builder_, so it is destroyed after it: the builder's callbacks hold this and
  // reach into connection_ and common_.
  TMySQLConnection connection_;
  std::map<Integer, Variant> common_;
  std::unique_ptr<TMyConnectionStringBuilder> builder_;
};

TEST_F(MyConnectionString, KeysSynonymsAndEnumerationNames) {
  struct Case {
    const char16_t* text;
    TPropId prop;
    Variant expected;
  };
  // Several spellings lead to one property: Host, Data Source and server all set prServer, UID and
  // User Name both set prUsername. The quotes around s;e are dropped and protect the semicolon
  // inside them.
  const Case cases[] = {
      {u"Host=db1", prServer, String(u"db1")},
      {u"Data Source=db2", prServer, String(u"db2")},
      {u"server=db3", prServer, String(u"db3")},
      {u"UID=cook", prUsername, String(u"cook")},
      {u"User Name=chef", prUsername, String(u"chef")},
      {u"PWD=\"s;e\"", prPassword, String(u"s;e")},
      {u"Database=orders", prDatabase, String(u"orders")},
      {u"Port=3307", prPort, 3307},
      {u"Connect Timeout=7", prConnectionTimeout, 7},
      {u"UseUnicode=True", prUseUnicode, true},
      {u"Charset=latin1", prCharset, String(u"latin1")},
      {u"Compress=True", prCompress, true},
      {u"Protocol=mpTCP", prProtocol, static_cast<Integer>(mpTCP)},
      {u"Protocol=mpSSLHttp", prProtocol, static_cast<Integer>(mpSSLHttp)},
      {u"IPVersion=ivIPBoth", prIPVersion, static_cast<Integer>(ivIPBoth)},
      {u"Interactive=True", prInteractive, true},
      {u"SSL CACert=/ca.pem", prSSLCA, String(u"/ca.pem")},
      {u"SSL Chipher List=AES", prSSLCipher, String(u"AES")},
      {u"Http Username=tunnel", prHttpUsername, String(u"tunnel")},
      {u"Proxy Hostname=proxy", prProxyHostname, String(u"proxy")},
      {u"Proxy Port=8080", prProxyPort, 8080},
  };
  // The cases share one connection, so a value from an earlier case is still there. Rows for the
  // same property therefore expect different values, such as db1, db2 and db3, and a leftover
  // cannot pass for a new one.
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.text));
    builder_->SetConnectionString(c.text);
    // Both sides are compared as text, so 3307 matches whatever numeric type the Variant holds.
    EXPECT_EQ(rtl::VarToStr(prop(c.prop)), rtl::VarToStr(c.expected));
  }
  // An unquoted ";" ends the value, and "e" alone is no key.
  EXPECT_THROW(builder_->SetConnectionString(u"PWD=s;e"), EConnectionStringError);
  // Written back under the main names, enumerations by their value names.
  builder_->SetConnectionString(u"Host=db;Port=3307;Protocol=mpSSL;Use Unicode=True");
  // Host went in, but Data Source must come out. Looking for parts leaves the order of the keys
  // and any further keys open.
  const String text = builder_->ConnectionString();
  EXPECT_NE(text.find(u"Data Source=db"), String::npos) << rtl::StringToUTF8(text);
  EXPECT_NE(text.find(u"Port=3307"), String::npos);
  EXPECT_NE(text.find(u"Protocol=mpSSL"), String::npos);
  EXPECT_NE(text.find(u"Use Unicode=True"), String::npos);
}

TEST_F(MyConnectionString, DirectIsNoKey) {
  // Set first, so that the check after the refused string shows whether Direct=True still reached
  // the connection.
  connection_.SetProp(prDirect, false);
  EXPECT_THROW(builder_->SetConnectionString(u"Host=db;Direct=True"), EConnectionStringError);
  EXPECT_FALSE(prop(prDirect).AsBoolean());
  for (const char16_t* absent : {u"Direct", u"CheckBackslashes", u"Proxy SocksVersion", u"Proxy ResolveDNS"})
    EXPECT_EQ(builder_->FindParamByName(absent), nullptr) << rtl::StringToUTF8(absent);
}

TEST_F(MyConnectionString, DefaultsAndThePlainBuilderKeys) {
  builder_->InitDefaults();
  EXPECT_EQ(prop(prPort).AsInteger(), 3306);
  EXPECT_EQ(prop(prConnectionTimeout).AsInteger(), 15);
  // The map starts empty and takes negative codes only, so the 100 must have come through the
  // setter.
  EXPECT_EQ(common_[cpMaxPoolSize].AsInteger(), 100);
  // The plain builder knows only the keys every MySQL component has.
  auto plain = TConnectionStringBuilder::Create<TCustomMyConnectionStringBuilder>(
      [](Integer, const Variant&) {}, [](Integer) { return Variant(); });
  // Looking up names needs no values, which is why the callbacks above do nothing.
  EXPECT_NE(plain->FindParamByName(u"Character Set"), nullptr);
  EXPECT_NE(plain->FindParamByName(u"Login Prompt"), nullptr);
  EXPECT_EQ(plain->FindParamByName(u"Host"), nullptr);
}

TEST(MyConnectionStringMariaDb, ConnectsWithTheStringsSettings) {
  VELMORA_REQUIRE_MARIADB(settings);
  TMySQLConnection connection;
  auto builder = TConnectionStringBuilder::Create<TMyConnectionStringBuilder>(
      [&](Integer Code, const Variant& Value) {
        // Common keys have no place in a connection and are dropped; the getter answers them with
        // an empty Variant.
        if (Code >= 0) connection.SetProp(Code, Value);
      },
      [&](Integer Code) {
        Variant value;
        if (Code >= 0) connection.GetProp(Code, value);
        return value;
      });
  // The password is quoted, so a semicolon in it does not end the value.
  builder->SetConnectionString(u"Host=" + u16(settings.host) + u";Port=" + rtl::IntToStr(settings.port) + u";UID=" +
                               u16(settings.user) + u";PWD=\"" + u16(settings.password) +
                               u"\";Database=velmora_test;Protocol=mpTCP");
  // Nothing but the builder has configured this connection, so host, login and database all come
  // from the string.
  connection.Connect(String());
  EXPECT_EQ(testserver::firstValue(connection, "SELECT DATABASE()"), "velmora_test");
  // CURRENT_USER() gives user@host, and the host part depends on the server's account. Only the
  // user and the @ are compared, hence size() + 1.
  EXPECT_EQ(testserver::firstValue(connection, "SELECT CURRENT_USER()").substr(0, settings.user.size() + 1),
            settings.user + "@");
}

}  // namespace
}  // namespace velmora::dac
