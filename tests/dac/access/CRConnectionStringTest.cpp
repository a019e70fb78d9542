/*
 * Reads connection strings into a map of values and writes them back through a builder that holds
 * no values itself. The fixture gives the builder a setter and a getter over that map, so a test
 * can look at what was applied, in which order, and what text comes back. Applying a text first
 * restores the defaults and then sets the given keys, while a refused text changes nothing.
 * Further tests attach an extension builder with keys of its own and run the common keys through a
 * real component.
 */
#include "dac/access/CRConnectionString.h"

#include <gtest/gtest.h>

#include <map>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"

namespace velmora::dac::testing {
namespace {

// Values and log entries are told apart by these codes alone, so they must not collide with the
// common cp codes or with the extension's codes further down.
constexpr Integer idDataSource = 3;
constexpr Integer idSortType = 34;

// A provider's builder: the common keys plus a text key and an enumeration key of higher
// priority.
class ProviderBuilder : public TCRConnectionStringBuilder {
 public:
  using TCRConnectionStringBuilder::TCRConnectionStringBuilder;

 protected:
  // The base call registers the common keys first. Defaults are applied in this order of
  // registration, while given keys are applied and written by priority.
  void InitParams() override {
    TCRConnectionStringBuilder::InitParams();
    AddParam(ppNormal, u"Data Source", {u"Host", u"Server"}, idDataSource, varConnectionStringString, u"");
    // The prefix "st" may be left out when reading and is dropped when writing, so stBinary
    // appears as Binary.
    AddParam(ppNormal, u"Sort Type", {}, idSortType, varConnectionStringEnum, static_cast<Integer>(stCaseSensitive),
             rtl::TypeInfoOf<TSortType>(), u"st");
  }
};

// Stands for the component: the only place where the values live. Every assignment is
// logged by id.
class ConnectionStringTest : public ::testing::Test {
 protected:
  // Sends every default through the setter, which fills the map. Without it the getter's at()
  // would throw on the first read.
  void SetUp() override { builder->InitDefaults(); }

  String text() const { return builder->ConnectionString(); }
  // Clears the log first, so it holds just this call: the restored defaults, followed by the keys
  // of the text.
  void apply(const String& Text) {
    log.clear();
    builder->SetConnectionString(Text);
  }
  const rtl::Variant& value(Integer Id) { return values.at(Id); }

  std::map<Integer, rtl::Variant> values;
  std::vector<Integer> log;
  // Declared after the map and the log that its callbacks use, so it is built after them and
  // destroyed before them.
  std::unique_ptr<ProviderBuilder> builder = TConnectionStringBuilder::Create<ProviderBuilder>(
      [this](Integer Id, const rtl::Variant& Value) {
        // A builder that tried to apply this key would fail here, which lets the tests notice the
        // attempt.
        if (Id == cpPersistSecurityInfo) throw Exception(u"Connection parameter is unknown");
        values[Id] = Value;
        log.push_back(Id);
      },
      [this](Integer Id) { return values.at(Id); });
};

TEST_F(ConnectionStringTest, KeysMatchByNameOrSynonymIgnoringCase) {
  apply(u"max pool size=10");
  EXPECT_EQ(value(cpMaxPoolSize).AsInteger(), 10);
  // Blanks around names, values and separators are dropped, and a closing semicolon is allowed.
  // The synonym "host" is written back under its main name, Data Source.
  apply(u"MAXPOOLSIZE = 12 ; host= db1 ;");
  EXPECT_EQ(value(cpMaxPoolSize).AsInteger(), 12);
  EXPECT_EQ(value(idDataSource).AsString(), u"db1");
  EXPECT_EQ(text(), u"Data Source=db1;Max Pool Size=12");
}

TEST_F(ConnectionStringTest, HigherPriorityKeysAreAppliedAndWrittenFirst) {
  apply(u"Max Pool Size=5;Pooling=True;Data Source=x");
  ASSERT_GE(log.size(), 3u);
  // The log begins with the defaults, so only the last three entries come from the text.
  const std::vector<Integer> applied(log.end() - 3, log.end());
  // Data Source moves to the front by priority, and the other two keep the order of the text.
  // Writing instead follows the order of registration, which puts Pooling before Max Pool Size.
  EXPECT_EQ(applied, (std::vector<Integer>{idDataSource, cpMaxPoolSize, cpPooling}));
  EXPECT_EQ(text(), u"Data Source=x;Pooling=True;Max Pool Size=5");
}

TEST_F(ConnectionStringTest, WritesOnlyValuesThatDifferFromTheDefault) {
  EXPECT_EQ(text(), u"");
  // Changes the map behind the builder's back. The new text shows that the builder asks the getter
  // each time and keeps no copy.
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
  // A value that needs quoting is wrapped in quotes and its inner quotes are doubled. So "quoted"
  // with its own quotes gets three at each end: one that wraps and two that stand for the
  // original.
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
    // Resets the Pooling=True applied by the previous row, which would otherwise turn up in the
    // written text.
    builder->InitDefaults();
    values[idDataSource] = String(c.value);
    const String written = text();
    EXPECT_EQ(written, c.written);
    values[idDataSource] = String();
    // The extra pair shows that the reader ends the value where it should: a semicolon inside the
    // quotes does not split it, and the one after them does.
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
  // An unknown name raises no error, unlike a bad boolean or integer; the key ends up with its
  // default.
  apply(u"Sort Type=Shuffled");
  EXPECT_EQ(value(idSortType).AsInteger(), stCaseSensitive);
}

TEST_F(ConnectionStringTest, PersistSecurityInfoIsAcceptedAndNeverAppliedOrWritten) {
  // The key appears twice, under two spellings and once with a value that is no boolean, and still
  // causes neither a duplicate nor a conversion error.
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
  // Most rows also hold a valid Pooling=False, which must not take effect. Of two unknown names
  // the first is reported, and a duplicate is quoted as typed.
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
    // All three values differ from their defaults, so both a partial change and a reset to
    // defaults would show in the text compared below.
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
  // Includes both ends: cut 0 is the empty text and the last cut is the whole one. Cut 4, for
  // example, leaves "Data" without an equals sign, which is refused.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    const String before = this->text();
    try {
      apply(text.substr(0, cut));
    } catch (const EConnectionStringError&) {
      EXPECT_EQ(this->text(), before);
    }
  }
  // The last round applied the complete text, so its values must be in place now.
  EXPECT_EQ(value(idDataSource).AsString(), u"say \"hi\";x=1");
  EXPECT_EQ(value(cpMaxPoolSize).AsInteger(), 7);
}

TEST_F(ConnectionStringTest, ControlCharactersOutsideQuotesAreRefused) {
  apply(u"Pooling=True");
  // A control character is accepted only inside quotes, where the writer puts it. The pair after
  // it is not applied either.
  EXPECT_THROW(apply(u"Data Source=a\x01;Pooling=False"), EConnectionStringError);
  EXPECT_TRUE(value(cpPooling).AsBoolean());
}

TEST_F(ConnectionStringTest, EmptySegmentsAreSkipped) {
  // Segments that are empty or blank do not count as pairs with a missing name.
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
    // Stored directly in the map, since the conversion under test happens when the text is
    // written. The integer 1, for instance, is not accepted as True.
    values[c.code] = c.value;
    try {
      text();
      ADD_FAILURE() << "no error";
    } catch (const EConnectionStringError&) {
      ADD_FAILURE() << "a plain exception was expected";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // Replaces the unusable value; otherwise the next row would fail on this one first and report
    // the wrong message.
    builder->InitDefaults();
  }
}

constexpr Integer idCharset = 50;
constexpr Integer idCompress = 51;

// An extension's keys, read and written after the main builder's; pairs named "X-..." are
// kept aside and written back last; a quoted Charset is refused.
class ExtensionBuilder : public TConnectionStringBuilder {
 public:
  using TConnectionStringBuilder::TConnectionStringBuilder;
  std::vector<std::pair<String, String>> kept;

  // Applying a text restores the defaults first, so pairs kept from an earlier text are dropped
  // here and do not add up.
  void InitDefaults() override {
    TConnectionStringBuilder::InitDefaults();
    kept.clear();
  }

 protected:
  void InitParams() override {
    AddParam(ppHighest, u"Charset", {u"Character Set"}, idCharset, varConnectionStringString, u"");
    AddParam(ppNormal, u"Compress", {}, idCompress, varConnectionStringInteger, 0);
  }
  // Refuses before anything is applied, so the earlier values survive. The name is compared
  // without regard to case, like the keys themselves.
  void CheckParamValue(const String& Name, const String&, bool Quoted) const override {
    if (Quoted && rtl::SameText(Name, u"Charset")) throw EConnectionStringError(u"Charset cannot be quoted");
  }
  // Returning false hands the name back to the builder, which reports it as unknown. The prefix
  // test is case-sensitive, so "x-trace" would be refused.
  bool ReadUnknownParam(const String& Name, const String& Value) override {
    if (!Name.starts_with(u"X-")) return false;
    kept.emplace_back(Name, Value);
    return true;
  }
  void WriteUnknownParams(String& Text) const override {
    // The separator depends on the text so far, so a kept pair that comes first gets no leading
    // semicolon.
    for (const auto& [name, value] : kept) Text += (Text.empty() ? u"" : u";") + name + u"=" + value;
  }
};

TEST_F(ConnectionStringTest, AnExtensionBuilderReadsAndWritesAfterTheMainOne) {
  builder->SetExtStringBuilderClass(&ConnectionStringBuilderClassOf<ExtensionBuilder>);
  ASSERT_NE(builder->ExtStringBuilder(), nullptr);
  auto& extension = *static_cast<ExtensionBuilder*>(builder->ExtStringBuilder());
  // The extension was created after SetUp, so its codes are not in the map yet.
  extension.InitDefaults();
  EXPECT_EQ(builder->FindParamByName(u"character set"), extension.FindParamByCode(idCharset));
  EXPECT_EQ(builder->FindParamByCode(idCompress), extension.FindParamByCode(idCompress));
  const std::vector<TConnectionStringParam*> full = builder->GetFullParamList();
  ASSERT_EQ(full.size(), static_cast<std::size_t>(builder->ParamCount() + 2));
  EXPECT_EQ(full.back()->Code(), idCompress);

  // The extension's key of the highest priority still comes after every main key.
  apply(u"X-Trace=on;Charset=utf8;Max Pool Size=7;Compress=1");
  // The first ten entries are defaults, eight from the main builder and two from the extension.
  // The last three are the keys given; X-Trace is missing because it does not go through the
  // setter.
  EXPECT_EQ(log, (std::vector<Integer>{cpLoginPrompt, cpPooling, cpConnectionLifetime, cpMaxPoolSize,
                                       cpMinPoolSize, cpValidateConnection, idDataSource, idSortType, idCharset,
                                       idCompress, cpMaxPoolSize, idCharset, idCompress}));
  EXPECT_EQ(text(), u"Max Pool Size=7;Charset=utf8;Compress=1;X-Trace=on");
  EXPECT_EQ(extension.kept.size(), 1u);

  try {
    apply(u"Charset=\"latin1\"");
    ADD_FAILURE() << "accepted";
  } catch (const EConnectionStringError& e) {
    EXPECT_EQ(e.Message(), u"Charset cannot be quoted");
  }
  EXPECT_EQ(value(idCharset).AsString(), u"utf8");
  try {
    apply(u"Y-Trace=on");
    ADD_FAILURE() << "accepted";
  } catch (const EConnectionStringError& e) {
    EXPECT_EQ(e.Message(), u"Connection parameter name is unknown: Y-Trace");
  }

  // Detaches the extension, after which its keys are no longer found. The reference taken above
  // must not be used from here on.
  builder->SetExtStringBuilderClass(nullptr);
  EXPECT_EQ(builder->ExtStringBuilder(), nullptr);
  EXPECT_EQ(builder->FindParamByCode(idCompress), nullptr);
}

TEST_F(ConnectionStringTest, SkipValuesAreNeverWritten) {
  struct Case {
    const char* name;
    rtl::Variant skip;
    Integer value;
    const char16_t* written;
  };
  // Skip values come on top of the default of 100. Without any, 0 is written like other values;
  // with an array, a match with one element is enough to leave the key out.
  const Case cases[] = {
      {"no skip values", rtl::Null(), 0, u"Max Pool Size=0"},
      {"one skip value", rtl::Variant(0), 0, u""},
      {"one skip value, another value", rtl::Variant(0), 5, u"Max Pool Size=5"},
      {"an array of skip values", rtl::VarArrayOf({rtl::Variant(0), rtl::Variant(-1)}), -1, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder->FindParamByCode(cpMaxPoolSize)->SetSkipValues(c.skip);
    values[cpMaxPoolSize] = c.value;
    EXPECT_EQ(text(), c.written);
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
  // The refused text leaves the component's earlier settings in place, so MaxPoolSize is still 7
  // and not back at its default.
  EXPECT_THROW(connection.SetConnectString(u"Min Pool Size=x"), EConnectionStringError);
  EXPECT_EQ(connection.PoolingOptions().MaxPoolSize(), 7);
}

}  // namespace
}  // namespace velmora::dac::testing
