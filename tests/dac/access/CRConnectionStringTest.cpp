#include "dac/access/CRConnectionString.h"

#include <gtest/gtest.h>

#include <map>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"

namespace velmora::dac::testing {
namespace {

constexpr Integer idDataSource = 3;
constexpr Integer idSortType = 34;

// A provider's builder: the common keys plus a text key and an enumeration key of higher
// priority.
class ProviderBuilder : public TCRConnectionStringBuilder {
 public:
  using TCRConnectionStringBuilder::TCRConnectionStringBuilder;

 protected:
  void InitParams() override {
    TCRConnectionStringBuilder::InitParams();
    AddParam(ppNormal, u"Data Source", {u"Host", u"Server"}, idDataSource, varConnectionStringString, u"");
    AddParam(ppNormal, u"Sort Type", {}, idSortType, varConnectionStringEnum, static_cast<Integer>(stCaseSensitive),
             rtl::TypeInfoOf<TSortType>(), u"st");
  }
};

// Stands for the component: the only place where the values live. Every assignment is
// logged by id.
class ConnectionStringTest : public ::testing::Test {
 protected:
  void SetUp() override { builder->InitDefaults(); }

  String text() const { return builder->ConnectionString(); }
  void apply(const String& Text) {
    log.clear();
    builder->SetConnectionString(Text);
  }
  const rtl::Variant& value(Integer Id) { return values.at(Id); }

  std::map<Integer, rtl::Variant> values;
  std::vector<Integer> log;
  std::unique_ptr<ProviderBuilder> builder = TConnectionStringBuilder::Create<ProviderBuilder>(
      [this](Integer Id, const rtl::Variant& Value) {
        if (Id == cpPersistSecurityInfo) throw Exception(u"Connection parameter is unknown");
        values[Id] = Value;
        log.push_back(Id);
      },
      [this](Integer Id) { return values.at(Id); });
};

TEST_F(ConnectionStringTest, KeysMatchByNameOrSynonymIgnoringCase) {
  apply(u"max pool size=10");
  EXPECT_EQ(value(cpMaxPoolSize).AsInteger(), 10);
  apply(u"MAXPOOLSIZE = 12 ; host= db1 ;");
  EXPECT_EQ(value(cpMaxPoolSize).AsInteger(), 12);
  EXPECT_EQ(value(idDataSource).AsString(), u"db1");
  EXPECT_EQ(text(), u"Data Source=db1;Max Pool Size=12");
}

TEST_F(ConnectionStringTest, HigherPriorityKeysAreAppliedAndWrittenFirst) {
  apply(u"Max Pool Size=5;Pooling=True;Data Source=x");
  ASSERT_GE(log.size(), 3u);
  const std::vector<Integer> applied(log.end() - 3, log.end());
  EXPECT_EQ(applied, (std::vector<Integer>{idDataSource, cpMaxPoolSize, cpPooling}));
  EXPECT_EQ(text(), u"Data Source=x;Pooling=True;Max Pool Size=5");
}

TEST_F(ConnectionStringTest, WritesOnlyValuesThatDifferFromTheDefault) {
  EXPECT_EQ(text(), u"");
  values[cpMaxPoolSize] = 10;
  EXPECT_EQ(text(), u"Max Pool Size=10");
  values[cpMaxPoolSize] = 100;
  values[cpLoginPrompt] = false;
  values[idSortType] = static_cast<Integer>(stBinary);
  EXPECT_EQ(text(), u"Sort Type=Binary;Login Prompt=False");
}

struct RoundTrip {
  const char16_t* value;
  const char16_t* written;
};

TEST_F(ConnectionStringTest, ValuesThatWouldSplitAreQuotedAndReadBack) {
  const RoundTrip cases[] = {
      {u"plain", u"Data Source=plain"},
      {u"a=b", u"Data Source=\"a=b\""},
      {u"a;b", u"Data Source=\"a;b\""},
      {u"it's;x", u"Data Source=\"it's;x\""},
      {u"say \"hi\";x=1", u"Data Source=\"say \"\"hi\"\";x=1\""},
      {u"\"quoted\"", u"Data Source=\"\"\"quoted\"\"\""},
      {u"be\x07ll", u"Data Source=\"be\x07ll\""},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.value));
    builder->InitDefaults();
    values[idDataSource] = String(c.value);
    const String written = text();
    EXPECT_EQ(written, c.written);
    values[idDataSource] = String();
    apply(written + u";Pooling=True");
    EXPECT_EQ(value(idDataSource).AsString(), c.value);
    EXPECT_TRUE(value(cpPooling).AsBoolean());
  }
}

TEST_F(ConnectionStringTest, EnumerationsReadWithOrWithoutTheirPrefix) {
  apply(u"Sort Type=stCaseInsensitive");
  EXPECT_EQ(value(idSortType).AsInteger(), stCaseInsensitive);
  apply(u"Sort Type=binary");
  EXPECT_EQ(value(idSortType).AsInteger(), stBinary);
  apply(u"Sort Type=Shuffled");
  EXPECT_EQ(value(idSortType).AsInteger(), stCaseSensitive);
}

TEST_F(ConnectionStringTest, PersistSecurityInfoIsAcceptedAndNeverAppliedOrWritten) {
  apply(u"Persist Security Info=True;PersistSecurityInfo=whatever;Pooling=True");
  EXPECT_TRUE(value(cpPooling).AsBoolean());
  EXPECT_EQ(values.count(cpPersistSecurityInfo), 0u);
  EXPECT_EQ(text(), u"Pooling=True");
}

struct Refused {
  const char16_t* text;
  const char16_t* message;
};

TEST_F(ConnectionStringTest, RefusedTextsLeaveThePreviousSettings) {
  const Refused cases[] = {
      {u"Pooling=False;pooling=True", u"Connection parameter cannot be added twice: pooling"},
      {u"Pooling=False;Foo=1;Bar=2", u"Connection parameter name is unknown: Foo"},
      {u"Pooling=False;=1", u"Connection parameter name missing"},
      {u"a;Pooling=False", u"Connection parameter name missing"},
      {u"Pooling=False;Data Source", u"Connection parameter name missing"},
      {u"Pooling=maybe",
       u"Invalid connection parameter value:\r\nPooling=maybe\r\n'maybe' is not a valid boolean value"},
      {u"Max Pool Size=ten",
       u"Invalid connection parameter value:\r\nMax Pool Size=ten\r\n'ten' is not a valid integer value"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.text));
    apply(u"Pooling=True;Max Pool Size=7;Data Source=db");
    try {
      apply(c.text);
      ADD_FAILURE() << "no error";
    } catch (const EConnectionStringError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(text(), u"Data Source=db;Pooling=True;Max Pool Size=7");
  }
}

TEST_F(ConnectionStringTest, EveryCutOfATextIsAppliedOrRefusedCleanly) {
  const String text = u"Data Source=\"say \"\"hi\"\";x=1\";Pooling=True;Max Pool Size=7";
  apply(u"Login Prompt=False");
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    const String before = this->text();
    try {
      apply(text.substr(0, cut));
    } catch (const EConnectionStringError&) {
      EXPECT_EQ(this->text(), before);
    }
  }
  EXPECT_EQ(value(idDataSource).AsString(), u"say \"hi\";x=1");
  EXPECT_EQ(value(cpMaxPoolSize).AsInteger(), 7);
}

TEST_F(ConnectionStringTest, ControlCharactersOutsideQuotesAreRefused) {
  apply(u"Pooling=True");
  EXPECT_THROW(apply(u"Data Source=a\x01;Pooling=False"), EConnectionStringError);
  EXPECT_TRUE(value(cpPooling).AsBoolean());
}

TEST_F(ConnectionStringTest, EmptySegmentsAreSkipped) {
  apply(u" ;;Pooling=True; ;");
  EXPECT_TRUE(value(cpPooling).AsBoolean());
  apply(u"");
  EXPECT_FALSE(value(cpPooling).AsBoolean()) << "an empty text restores every default";
}

struct Unwritable {
  Integer code;
  rtl::Variant value;
  const char16_t* message;
};

TEST_F(ConnectionStringTest, ValuesOfTheWrongKindCannotBeWritten) {
  const Unwritable cases[] = {
      {cpMaxPoolSize, rtl::Variant(1.5), u"Could not convert into ordinal value"},
      {cpPooling, rtl::Variant(1), u"Could not convert into boolean value"},
      {idSortType, rtl::Variant(2.5), u"Could not convert into enumeration"},
  };
  for (const Unwritable& c : cases) {
    SCOPED_TRACE(c.code);
    values[c.code] = c.value;
    try {
      text();
      ADD_FAILURE() << "no error";
    } catch (const EConnectionStringError&) {
      ADD_FAILURE() << "a plain exception was expected";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    builder->InitDefaults();
  }
}

TEST(ConnectionComponentStringTest, CommonKeysReachTheComponent) {
  TSqliteDAConnection connection(nullptr);
  connection.SetConnectString(u"Pooling=True;Max Pool Size=7;Connection LifeTime=60000;Login Prompt=False");
  EXPECT_TRUE(connection.Pooling());
  EXPECT_EQ(connection.PoolingOptions().MaxPoolSize(), 7);
  EXPECT_EQ(connection.PoolingOptions().ConnectionLifetime(), 60000);
  EXPECT_FALSE(connection.LoginPrompt());
  EXPECT_EQ(connection.ConnectString(),
            u"Login Prompt=False;Pooling=True;Connection LifeTime=60000;Max Pool Size=7");
  EXPECT_THROW(connection.SetConnectString(u"Min Pool Size=x"), EConnectionStringError);
  EXPECT_EQ(connection.PoolingOptions().MaxPoolSize(), 7);
}

}  // namespace
}  // namespace velmora::dac::testing
