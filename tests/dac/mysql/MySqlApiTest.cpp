/*
 * Exercises the layer between the provider and the MySQL client calls: accepted client versions,
 * the bind record layout and time-outs each one gets, the options kept by the native back end, and
 * the wire type of each data type. RecordingApi plays a client library of a chosen version, so
 * nearly all version rules are checked without a server. Tests that depend on the version call
 * CheckMySQLLib first and read ClientVer and ClientStructVer, or make library calls, only after
 * it.
 */
#include "dac/mysql/MySqlApi.h"

#include <gtest/gtest.h>

#include <functional>

#include "dac/core/MemData.h"
#include "dac/mysql/MySqlApiDirect.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

// A back end that reports a given client version and records what reaches the library calls.
class RecordingApi : public TMySQLAPI {
 public:
  explicit RecordingApi(String version) : version_(std::move(version)) {}

  String mysql_get_client_info() override { return version_; }
  bool mysql_isservererror(PMYSQL) override { return false; }
  bool mysql_stmt_isservererror(PMYSQL_STMT) override { return false; }
  // The argument arrives by reference and is copied here, so the recorded value outlives the
  // caller's variable. Options are kept in call order, which the time-out test compares.
  int mysql_options(PMYSQL, TMySqlOption option, int32_t& arg) override {
    options.emplace_back(option, arg);
    return 0;
  }
  // Reads the second record in the layout the client version calls for, during the call.
  uint8_t mysql_stmt_bind_param(PMYSQL_STMT, void* bnd) override {
    // The address is kept only for comparison. The record itself is copied below, because an array
    // converted for the call need not outlive it.
    bound = bnd;
    // The generation alone does not decide the layout: 4.1.22 and 5.7.30 are both cv411 but use
    // different records, so the version is compared too.
    if (ClientStructVer() == cv411 && version_ >= u"5.0.3")
      later = static_cast<MYSQL_BIND503*>(bnd)[1];
    else
      earlier = static_cast<MYSQL_BIND*>(bnd)[1];
    return 0;
  }

  std::vector<std::pair<TMySqlOption, int32_t>> options;
  void* bound = nullptr;
  // A call fills just one of these two copies, depending on the layout chosen above.
  MYSQL_BIND earlier;
  MYSQL_BIND503 later;

 private:
  String version_;
};

// The generation changes inside 4.1, between 4.1.0 and 4.1.22, and then stays cv411 through
// 10.11.6. Versions 7 and 8 are refused although 10 is accepted, so the rule is not a plain upper
// limit.
TEST(MySqlApi, ClientGenerationOfTheVersion) {
  const struct {
    const char16_t* version;
    TClientStructVer expected;
  } cases[] = {
      {u"3.23.58", cv3}, {u"4.0.27", cv4}, {u"4.1.0", cv410}, {u"4.1.22", cv411},
      {u"5.7.30", cv411}, {u"6.1.6", cv411}, {u"10.11.6", cv411},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.version));
    RecordingApi api(c.version);
    api.CheckMySQLLib();
    EXPECT_EQ(api.ClientVer(), c.version);
    EXPECT_EQ(api.ClientStructVer(), c.expected);
  }
  for (const char16_t* refused : {u"7.0.1", u"8.0.36", u""}) {
    RecordingApi api(refused);
    // A try block is used instead of EXPECT_THROW because the message text has to match as well.
    try {
      api.CheckMySQLLib();
      ADD_FAILURE() << "accepted " << rtl::StringToUTF8(refused);
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), u"Invalid client version");
    }
  }
}

TEST(MySqlApi, BindLayoutFollowsTheClientVersion) {
  const struct {
    const char16_t* version;
    bool later;
  } cases[] = {{u"5.0.2", false}, {u"5.0.3", true}, {u"5.1.0", true}, {u"4.1.22", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.version));
    RecordingApi api(c.version);
    api.CheckMySQLLib();
    unsigned long length = 7;
    char isNull = 1;
    // Two records are needed: reading the second one with the wrong record size would pick up
    // misplaced fields, which a single record could not reveal.
    TMYSQL_BINDS binds(2);
    binds[1].length = &length;
    binds[1].is_null = &isNull;
    binds[1].buffer_type = FIELD_TYPE_LONGLONG;
    binds[1].buffer_length = 8;
    binds[1].is_unsigned = 1;
    ASSERT_EQ(api._mysql_stmt_bind_param(nullptr, binds), 0);
    if (!c.later) {
      // With the earlier layout the caller's array goes to the library as it is, without a
      // converted copy.
      EXPECT_EQ(api.bound, binds.data());
      EXPECT_EQ(api.earlier.length, &length);
      continue;
    }
    EXPECT_NE(api.bound, binds.data());
    EXPECT_EQ(api.later.length, &length);
    EXPECT_EQ(api.later.is_null, &isNull);
    EXPECT_EQ(api.later.buffer_type, FIELD_TYPE_LONGLONG);
    EXPECT_EQ(api.later.buffer_length, 8u);
    EXPECT_EQ(api.later.is_unsigned, 1);
    // The binds above set no error pointer, so the converted record must carry null there and not
    // leftover memory.
    EXPECT_EQ(api.later.error, nullptr);
  }
}

TEST(MySqlApi, TimeoutOnlyForGenerationsThatKnowIt) {
  const struct {
    const char16_t* version;
    rtl::Integer timeout;
    std::vector<std::pair<TMySqlOption, int32_t>> expected;
  } cases[] = {
      {u"5.7.30", 0, {{MYSQL_OPT_READ_TIMEOUT, 31536000}, {MYSQL_OPT_WRITE_TIMEOUT, 31536000}}},
      {u"4.1.0", 30, {{MYSQL_OPT_READ_TIMEOUT, 30}, {MYSQL_OPT_WRITE_TIMEOUT, 30}}},
      {u"4.0.27", 0, {}},
      {u"3.23.58", 30, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.version));
    RecordingApi api(c.version);
    api.CheckMySQLLib();
    api.SetTimeout(nullptr, c.timeout);
    EXPECT_EQ(api.options, c.expected);
  }
}

TEST(MySqlApi, NativeOptionsLandInTheSession) {
  TMySQLAPIDirect api;
  api.CheckMySQLLib();
  // Each case pairs a setter with a check on the session, and runs on a handle of its own so that
  // no setting leaks into the next. The connect case relies on this when it expects commandTimeout
  // to be 0.
  const struct {
    const char* name;
    std::function<void(PMYSQL)> set;
    std::function<bool(const TMySqlSession&)> holds;
  } cases[] = {
      {"time-out 0 is one year for reading and writing", [&](PMYSQL h) { api.SetTimeout(h, 0); },
       [](const TMySqlSession& s) { return s.commandTimeout == 31536000; }},
      {"connect time-out",
       [&](PMYSQL h) {
         // The integer overload takes its argument by reference, so a named variable is needed
         // even for a constant.
         int32_t seconds = 7;
         api.mysql_options(h, MYSQL_OPT_CONNECT_TIMEOUT, seconds);
       },
       [](const TMySqlSession& s) { return s.connectTimeout == 7 && s.commandTimeout == 0; }},
      {"named pipe is the local socket",
       [&](PMYSQL h) {
         // The option alone selects the socket; the value 0 does not switch it off.
         int32_t unused = 0;
         api.mysql_options(h, MYSQL_OPT_NAMED_PIPE, unused);
       },
       [](const TMySqlSession& s) { return s.protocolType == MYSQL_PROTOCOL_PIPE; }},
      {"protocol",
       [&](PMYSQL h) {
         int32_t protocol = MYSQL_PROTOCOL_TCP;
         api.mysql_options(h, MYSQL_OPT_PROTOCOL, protocol);
       },
       [](const TMySqlSession& s) { return s.protocolType == MYSQL_PROTOCOL_TCP; }},
      {"TLS", [&](PMYSQL h) { api.mysql_ssl_set(h, u"", u"", u"", u"", u""); },
       [](const TMySqlSession& s) { return s.protocolType == MYSQL_PROTOCOL_SSL; }},
      {"character set", [&](PMYSQL h) { api.mysql_options(h, MYSQL_SET_CHARSET_NAME, u"latin2"); },
       [](const TMySqlSession& s) { return s.charset == u"latin2"; }},
      {"other options are ignored",
       [&](PMYSQL h) {
         int32_t on = 1;
         api.mysql_options(h, MYSQL_OPT_COMPRESS, on);
         api.mysql_options(h, MYSQL_INIT_COMMAND, u"SET @a = 1");
       },
       [](const TMySqlSession& s) { return s.protocolType == MYSQL_PROTOCOL_DEFAULT && s.charset.empty(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PMYSQL handle = api.mysql_init(nullptr);
    c.set(handle);
    // This cast holds only for the handles of TMySQLAPIDirect, which point to a TMySqlSession.
    EXPECT_TRUE(c.holds(*static_cast<TMySqlSession*>(handle)));
    EXPECT_EQ(api.mysql_errno(handle), 0u);
    api.mysql_close(handle);
  }
}

// Small unsigned types share the code of the next wider signed type, because 255 does not fit a
// signed byte: dtUInt8 goes with dtInt16, dtUInt16 with dtInt32 and dtUInt32 with dtInt64.
// dtUInt64 has nothing wider and shares the code of dtInt64.
TEST(MySqlApi, WireTypeOfEachDataType) {
  const struct {
    rtl::Word dataType;
    TMySqlFieldType expected;
  } cases[] = {
      {dtUnknown, 253}, {dtAStr, 253}, {dtWStr, 253}, {dtBCD, 253}, {dtFMTBCD, 253}, {dtBlob, 253},
      {dtWideMemo, 253}, {dtInt8, 1}, {dtBool, 1}, {dtInt16, 2}, {dtUInt8, 2}, {dtInt32, 3},
      {dtUInt16, 3}, {dtInt64, 8}, {dtUInt32, 8}, {dtUInt64, 8}, {dtSingle, 5}, {dtFloat, 5},
      {dtCurrency, 5}, {dtDate, 10}, {dtTime, 11}, {dtDateTime, 12},
  };
  for (const auto& c : cases) EXPECT_EQ(MySqlWireType(c.dataType), c.expected) << c.dataType;
  const struct {
    rtl::Word dataType;
    // The message gives the type number in hexadecimal and decimal, as in $11 for 17.
    const char16_t* text;
  } refused[] = {{dtExtended, u"Invalid internal field type $11 (17)"},
                 {dtSQLTimeStamp, u"Invalid internal field type $18 (24)"}};
  for (const auto& r : refused) {
    try {
      MySqlWireType(r.dataType);
      ADD_FAILURE() << "accepted " << r.dataType;
    } catch (const rtl::Exception& e) {
      EXPECT_NE(e.Message().find(r.text), String::npos) << rtl::StringToUTF8(e.Message());
    }
  }
}

// RecordingApi leaves these three calls to its base class, which must raise an error and not
// return a false success. mysql_ssl_set is the exception: the base answers 0.
TEST(MySqlApi, UnimplementedOperationsRaiseAbstractError) {
  RecordingApi api(u"5.7.30");
  for (const auto& call : std::initializer_list<std::function<void()>>{
           [&] { api.mysql_ping(nullptr); }, [&] { api.mysql_real_query(nullptr, "DO 1", 4); },
           [&] { api._mysql_stmt_execute(nullptr, nullptr, false); }}) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), u"Abstract Error");
    }
  }
  EXPECT_EQ(api.mysql_ssl_set(nullptr, u"k", u"c", u"a", u"p", u"x"), 0);
}

}  // namespace
}  // namespace velmora::dac
