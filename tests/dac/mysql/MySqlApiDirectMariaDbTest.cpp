/*
 * Runs the direct MySQL back end, and in one test the client-library one, against a live MariaDB
 * server. The small helpers at the top carry the common path: Connect prepares and opens a handle,
 * Query sends text, and Select or ReadRows turns a result into comparable rows. Results are
 * streamed, so a handle stays busy until its rows are read or freed, and many steps depend on that
 * order. The prepared-statement tests store the same values once as SQL literals and once as bound
 * parameters, then compare the two rows. Tables made by one test are dropped at its end, and
 * several cases within a test share one session.
 */
#include "dac/mysql/MySqlApiDirect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include "dac/access/CRAccessParams.h"
#include "dac/core/MemData.h"
#include "dac/mysql/MySqlApiClient.h"
#include "dac/mysql/MySqlErrors.h"
#include "dac/mysql/MySqlStmt.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "tests/support/MariaDb.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using ::velmora::testing::MariaDbSettings;
using Row = std::vector<std::optional<std::string>>;

// Opens a client handle the way the provider does; fails the test when the server refuses.
PMYSQL Connect(TMySQLAPI& api, const MariaDbSettings& settings, uint32_t clientflag = 0) {
  // Options act on an initialised but still unconnected handle, so they all come before
  // mysql_real_connect. A refusal is recorded without being fatal and the handle is returned
  // anyway, so the caller still has to close it.
  PMYSQL handle = api.mysql_init(nullptr);
  // SetIsUTF8 exists only on the direct back end. For any other back end the cast gives null and
  // the character set option below does the work alone.
  if (auto* direct = dynamic_cast<TMySQLAPIDirect*>(&api)) direct->SetIsUTF8(handle, true);
  int32_t timeout = 10;
  api.mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, timeout);
  int32_t protocol = MYSQL_PROTOCOL_TCP;
  api.mysql_options(handle, MYSQL_OPT_PROTOCOL, protocol);
  api.mysql_options(handle, MYSQL_SET_CHARSET_NAME, u"utf8mb4");
  api.SetTimeout(handle, 10);
  if (api.mysql_real_connect(handle, rtl::UTF8ToString(settings.host), rtl::UTF8ToString(settings.user),
                             rtl::UTF8ToString(settings.password), u"velmora_test",
                             static_cast<uint32_t>(settings.port), u"", clientflag) == nullptr) {
    ADD_FAILURE() << rtl::StringToUTF8(api.mysql_error(handle));
  }
  return handle;
}

// Closes the client handle at the end of the scope, also when an assertion ends the test early.
struct Closer {
  TMySQLAPI& api;
  PMYSQL handle;
  // A failed ASSERT returns from the test body, which still runs this destructor. Statements on
  // the handle are closed explicitly before the scope ends, so the session goes last.
  ~Closer() { api.mysql_close(handle); }
};

// Parameters are matched to the question marks by position, so the order of the calls is the order
// of the marks.
void AddParam(TParamDescs& params, Word dataType, const rtl::Variant& value) {
  auto* param = static_cast<TParamDesc*>(params.Items(params.Add(new TParamDesc())));
  param->SetDataType(dataType);
  param->SetValue(value);
}

// The length is passed explicitly, so the text may hold zero bytes. The result is 0 on success;
// the direct back end otherwise returns the error number itself, which tests below compare with
// 1054 and CR_COMMANDS_OUT_OF_SYNC.
int Query(TMySQLAPI& api, PMYSQL handle, const std::string& sql) {
  return api.mysql_real_query(handle, sql.data(), static_cast<uint32_t>(sql.size()));
}

// SQL NULL becomes nullopt and so stays distinct from an empty string. A null row ends the loop
// both at the end of the data and on an error, so a caller that must tell them apart checks
// mysql_errno. The result stays owned by the caller.
std::vector<Row> ReadRows(TMySQLAPI& api, PMYSQL_RES result) {
  std::vector<Row> rows;
  const uint32_t columns = api.mysql_num_fields(result);
  while (PMYSQL_ROW row = api.mysql_fetch_row(result)) {
    Row values;
    for (uint32_t i = 0; i < columns; ++i) {
      if (api._mysql_fetch_value_is_null(row, i))
        values.emplace_back(std::nullopt);
      else
        values.emplace_back(api._mysql_fetch_value_str(row, i));
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

// Every row of a statement through the text protocol.
std::vector<Row> Select(TMySQLAPI& api, PMYSQL handle, const std::string& sql) {
  // The check is not fatal: after a failed query there is normally no result, so an empty list
  // comes back and the caller's comparison fails as well.
  EXPECT_EQ(Query(api, handle, sql), 0) << rtl::StringToUTF8(api.mysql_error(handle));
  PMYSQL_RES result = api.mysql_use_result(handle);
  if (result == nullptr) return {};
  auto rows = ReadRows(api, result);
  api.mysql_free_result(result);
  return rows;
}

// The command-line client, as an outside view of what the server stored.
std::string ClientQuery(const MariaDbSettings& settings, const std::string& sql) {
  // The client reads the password from the environment, which keeps it off the command line. The
  // variable stays set for the rest of the process.
  setenv("MYSQL_PWD", settings.password.c_str(), 1);
  ::velmora::testing::TempFile file(sql, ".sql");
  // The SQL arrives by redirection from a file, so its quotes and backslashes never meet the
  // shell. Batch mode prints tab-separated values, one row per line, and error output is merged in
  // so that a failure shows it.
  const auto result = ::velmora::testing::RunCommand(
      "mariadb --no-defaults --batch --skip-column-names --protocol=TCP -h " + settings.host + " -P " +
      std::to_string(settings.port) + " -u " + settings.user + " velmora_test < " + file.Path() + " 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return result.output;
}

TEST(MySqlApiDirectMariaDb, EdgeCases) {
  VELMORA_REQUIRE_MARIADB(settings);
  TMySQLAPIDirect& api = MySQLAPIDirect();
  // The cases run in this order on one handle and one table. The INSERT case supplies the rows 1
  // and 2 that later cases read, and each case must leave the session free for the next command.
  const struct Case {
    const char* name;
    std::function<void(PMYSQL)> check;
  } cases[] = {
      {"client info before any connection",
       [&](PMYSQL) {
         TMySQLAPIDirect fresh;
         EXPECT_EQ(fresh.mysql_get_client_info(), u"8.0.0 Direct");
         fresh.CheckMySQLLib();
         EXPECT_EQ(fresh.ClientVer(), u"8.0.0 Direct");
         EXPECT_EQ(fresh.ClientStructVer(), cvDirect);
       }},
      {"use_result after an INSERT",
       [&](PMYSQL h) {
         ASSERT_EQ(Query(api, h, "INSERT INTO api_edge VALUES (1), (2)"), 0);
         // A statement without columns has no result to hand out. Null together with errno 0 means
         // just that, and is not a failure.
         EXPECT_EQ(api.mysql_use_result(h), nullptr);
         EXPECT_EQ(api.mysql_errno(h), 0u);
         EXPECT_EQ(api.mysql_affected_rows(h), 2u);
       }},
      {"use_result a second time",
       [&](PMYSQL h) {
         ASSERT_EQ(Query(api, h, "SELECT a FROM api_edge ORDER BY a"), 0);
         PMYSQL_RES first = api.mysql_use_result(h);
         ASSERT_NE(first, nullptr);
         // The first call has already taken the result, so the second finds none. It must neither
         // report an error nor disturb the rows still waiting in the first.
         EXPECT_EQ(api.mysql_use_result(h), nullptr);
         EXPECT_EQ(api.mysql_errno(h), 0u);
         EXPECT_EQ(ReadRows(api, first), (std::vector<Row>{{"1"}, {"2"}}));
         api.mysql_free_result(first);
       }},
      {"use_result after the rows were discarded",
       [&](PMYSQL h) {
         ASSERT_EQ(Query(api, h, "SELECT a FROM api_edge"), 0);
         // In the direct back end the handle is a TMySqlSession. Discarding the rows behind the
         // API leaves the column list in place, so use_result sees a result it can no longer
         // deliver and reports commands out of sync.
         static_cast<TMySqlSession*>(h)->FreeQuery();
         EXPECT_EQ(api.mysql_use_result(h), nullptr);
         EXPECT_EQ(api.mysql_errno(h), static_cast<uint32_t>(CR_COMMANDS_OUT_OF_SYNC));
         EXPECT_EQ(api.mysql_error(h), MySqlErrorText(CR_COMMANDS_OUT_OF_SYNC) + u"\r\nmysql.status = 0");
         // Clears the column list left by the discarded query, so the next case does not start
         // with a half-finished result.
         static_cast<TMySqlSession*>(h)->fields.clear();
       }},
      {"a query while rows are unread",
       [&](PMYSQL h) {
         ASSERT_EQ(Query(api, h, "SELECT a FROM api_edge ORDER BY a"), 0);
         PMYSQL_RES pending = api.mysql_use_result(h);
         ASSERT_NE(pending, nullptr);
         // The query is refused on the client side, and the pending rows survive it. Reading them
         // to the end also resets the error number to 0.
         EXPECT_EQ(Query(api, h, "SELECT 3"), CR_COMMANDS_OUT_OF_SYNC);
         EXPECT_EQ(api.mysql_errno(h), static_cast<uint32_t>(CR_COMMANDS_OUT_OF_SYNC));
         EXPECT_EQ(ReadRows(api, pending), (std::vector<Row>{{"1"}, {"2"}}));
         EXPECT_EQ(api.mysql_errno(h), 0u);
         api.mysql_free_result(pending);
       }},
      {"next_result without a further result",
       [&](PMYSQL h) {
         ASSERT_EQ(Query(api, h, "DO 1"), 0);
         EXPECT_EQ(api.mysql_more_results(h), 0);
         EXPECT_EQ(api.mysql_next_result(h), -1);
         // With no further result the count is -1 seen as an unsigned 64-bit number, which is
         // UINT64_MAX.
         EXPECT_EQ(api.mysql_affected_rows(h), UINT64_MAX);
       }},
      {"an error in the middle of the rows",
       [&](PMYSQL h) {
         // The two-row subquery is evaluated only where a = 2. Row 1 therefore arrives normally,
         // and the second fetch meets server error 1242, a subquery returning more than one row.
         ASSERT_EQ(Query(api, h, "SELECT IF(a = 2, (SELECT 1 UNION SELECT 2), a) FROM api_edge ORDER BY a"), 0);
         PMYSQL_RES result = api.mysql_use_result(h);
         ASSERT_NE(result, nullptr);
         EXPECT_NE(api.mysql_fetch_row(result), nullptr);
         EXPECT_EQ(api.mysql_fetch_row(result), nullptr);
         EXPECT_EQ(api.mysql_errno(h), 1242u);
         api.mysql_free_result(result);
         // The failed result must not leave unread packets behind, so an ordinary query has to
         // work straight afterwards.
         EXPECT_EQ(Select(api, h, "SELECT 6"), (std::vector<Row>{{"6"}}));
       }},
      {"column descriptions",
       [&](PMYSQL h) {
         ASSERT_EQ(Query(api, h, "SELECT a AS alias, 'x' AS t FROM api_edge"), 0);
         PMYSQL_RES result = api.mysql_use_result(h);
         ASSERT_NE(result, nullptr);
         const TMYSQL_FIELD column = api._mysql_fetch_field_direct(result, 0, true);
         EXPECT_EQ(column.Name, "alias");
         EXPECT_EQ(column.OrgName, "a");
         EXPECT_EQ(column.Table, "api_edge");
         EXPECT_EQ(column.MyType, FIELD_TYPE_LONG);
         const TMYSQL_FIELD literal = api._mysql_fetch_field_direct(result, 1, true);
         // A literal has no underlying column, so its original name falls back to the alias t. Its
         // length counts bytes: one character at up to four bytes in utf8mb4 gives 4.
         EXPECT_EQ(literal.OrgName, "t");
         EXPECT_EQ(literal.LengthInBytes, 4u);
         api.mysql_free_result(result);
       }},
      {"rows kept in the ring and read by slot",
       [&](PMYSQL h) {
         ASSERT_EQ(Query(api, h, "SELECT a * 10 FROM api_edge UNION ALL SELECT 30 ORDER BY 1"), 0);
         PMYSQL_RES result = api.mysql_use_result(h);
         ASSERT_NE(result, nullptr);
         // Keeping three rows lets earlier ones be read again after later fetches. Which row sits
         // in which slot is not assumed, hence the sort; text order suffices because all the
         // values have two digits.
         EXPECT_EQ(api._mysql_fetch_options(result, foKeepRowCount, 3), 0);
         for (int i = 0; i < 3; ++i) ASSERT_NE(api.mysql_fetch_row(result), nullptr);
         std::vector<AnsiString> slots;
         for (int slot = 0; slot < 3; ++slot) slots.push_back(api._mysql_fetch_value_str(api._mysql_read_row(result, slot), 0));
         std::sort(slots.begin(), slots.end());
         EXPECT_EQ(slots, (std::vector<AnsiString>{"10", "20", "30"}));
         EXPECT_EQ(api.mysql_fetch_row(result), nullptr);
         // The ring goes back to a single row before the result is freed.
         EXPECT_EQ(api._mysql_fetch_options(result, foKeepRowCount, 1), 0);
         api.mysql_free_result(result);
       }},
      {"a server error is kept with its number and text",
       [&](PMYSQL h) {
         EXPECT_EQ(Query(api, h, "SELECT nope FROM api_edge"), 1054);
         EXPECT_EQ(api.mysql_errno(h), 1054u);
         EXPECT_TRUE(api.mysql_isservererror(h));
         EXPECT_NE(rtl::StringToUTF8(api.mysql_error(h)).find("nope"), std::string::npos);
         // A successful statement clears the earlier error, so errno drops from 1054 to 0.
         EXPECT_EQ(Select(api, h, "SELECT 5"), (std::vector<Row>{{"5"}}));
         EXPECT_EQ(api.mysql_errno(h), 0u);
       }},
  };
  PMYSQL handle = Connect(api, settings);
  const Closer handleCloser{api, handle};
  ASSERT_EQ(Query(api, handle, "CREATE OR REPLACE TABLE api_edge (a INT)"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(handle);
  }
  Query(api, handle, "DROP TABLE api_edge");
}

TEST(MySqlApiDirectMariaDb, CloseOfALostSessionAndItsResult) {
  VELMORA_REQUIRE_MARIADB(settings);
  TMySQLAPIDirect& api = MySQLAPIDirect();
  PMYSQL victim = Connect(api, settings);
  PMYSQL killer = Connect(api, settings);
  // Only the killer gets a Closer, because the test closes the victim itself halfway through.
  const Closer killerCloser{api, killer};
  // Two rows are produced and none is read, so the victim is still busy when its connection is
  // killed. The kill therefore has to come from a second session.
  ASSERT_EQ(Query(api, victim, "SELECT 1 UNION SELECT 2"), 0);
  PMYSQL_RES pending = api.mysql_use_result(victim);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(api.mysql_kill(killer, api.mysql_thread_id(victim)), 0) << rtl::StringToUTF8(api.mysql_error(killer));
  api.mysql_close(victim);
  // The result outlived its session: fetching ends, freeing reaches nothing.
  EXPECT_EQ(api.mysql_fetch_row(pending), nullptr);
  api.mysql_free_result(pending);
  EXPECT_EQ(Select(api, killer, "SELECT 7"), (std::vector<Row>{{"7"}}));
  // A null handle must be accepted and the call must return normally.
  api.mysql_close(nullptr);
}

TEST(MySqlApiDirectMariaDb, MultiStatementWalk) {
  VELMORA_REQUIRE_MARIADB(settings);
  TMySQLAPIDirect& api = MySQLAPIDirect();
  // The first flag allows several statements in one text; the second allows a CALL to return
  // result sets.
  PMYSQL handle = Connect(api, settings, CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS);
  const Closer handleCloser{api, handle};
  ASSERT_EQ(Query(api, handle, "CREATE OR REPLACE PROCEDURE api_walk() SELECT @a AS b UNION SELECT 20"), 0);
  ASSERT_EQ(Query(api, handle, "SET @a = 10; CALL api_walk(); SELECT @a + 1 AS c"), 0)
      << rtl::StringToUTF8(api.mysql_error(handle));
  // Each result: its rows, or none for a result without columns.
  std::vector<std::optional<std::vector<Row>>> walk;
  // The first result is current as soon as the query returns, so the walk starts at status 0.
  // next_result gives 0 for another result, -1 at the end and an error number otherwise; the errno
  // check after the loop tells the last two apart.
  for (int status = 0; status == 0; status = api.mysql_next_result(handle)) {
    PMYSQL_RES result = api.mysql_use_result(handle);
    if (result == nullptr) {
      walk.emplace_back(std::nullopt);
      continue;
    }
    walk.emplace_back(ReadRows(api, result));
    api.mysql_free_result(result);
  }
  EXPECT_EQ(api.mysql_errno(handle), 0u);
  // SET gives no columns, the procedure gives 10 and 20, the CALL then ends with a status of its
  // own without columns, and the last SELECT gives 10 + 1 = 11.
  const std::vector<std::optional<std::vector<Row>>> expected = {
      std::nullopt, std::vector<Row>{{"10"}, {"20"}}, std::nullopt, std::vector<Row>{{"11"}}};
  EXPECT_EQ(walk, expected);
  EXPECT_EQ(Select(api, handle, "SELECT 1"), (std::vector<Row>{{"1"}}));
  Query(api, handle, "DROP PROCEDURE api_walk");
}

// ---- Prepared statements against the text protocol ----

struct Column {
  // Used unquoted in the SQL as the column name, so it must be a plain identifier.
  const char* name;
  const char* sqlType;
  Word dataType;
  rtl::Variant value;
  const char* literal;  // the same value as SQL text
};

// Gives a time as a fraction of a day. The sign comes from hours alone and covers the whole value:
// -838, 59, 59, 0 is 3020399000 ms, or about -34.958 days. A negative time shorter than one hour
// cannot be expressed this way.
rtl::TDateTime Hours(double hours, double minutes, double seconds, double msec) {
  const double magnitude = (std::fabs(hours) * 3600000 + minutes * 60000 + seconds * 1000 + msec) / 86400000;
  return hours < 0 ? -magnitude : magnitude;
}

// Each entry must describe one value twice, as a variant and as a literal. Currency is raw
// ten-thousandths, so 12345678 is 1234.5678 and -15000 is -1.5. The entries bl and wm must stay
// third and second from the end, because the insert finds them by those positions and replaces
// their nulls with blobs.
std::vector<Column> EveryEncodableType() {
  return {
      {"i8", "TINYINT", dtInt8, -100, "-100"},
      {"i16", "SMALLINT", dtInt16, -30000, "-30000"},
      {"i32", "INT", dtInt32, -2000000000, "-2000000000"},
      {"i64", "BIGINT", dtInt64, -9000000000000000000LL, "-9000000000000000000"},
      {"u8", "TINYINT UNSIGNED", dtUInt8, 200, "200"},
      {"u16", "SMALLINT UNSIGNED", dtUInt16, 65535, "65535"},
      {"u32", "INT UNSIGNED", dtUInt32, 4294967295LL, "4294967295"},
      {"u64", "BIGINT UNSIGNED", dtUInt64, 18446744073709551610ULL, "18446744073709551610"},
      {"f", "DOUBLE", dtFloat, 1.5, "1.5"},
      {"sg", "FLOAT", dtSingle, 0.25, "0.25"},
      {"cur", "DECIMAL(19,4)", dtCurrency, rtl::Currency::FromRaw(12345678), "1234.5678"},
      {"bcd", "DECIMAL(19,4)", dtBCD, rtl::Currency::FromRaw(-15000), "-1.5"},
      {"fmt", "DECIMAL(30,6)", dtFMTBCD, rtl::Variant(u"123456789012.125"), "123456789012.125"},
      {"d", "DATE", dtDate, rtl::Variant::FromDate(rtl::EncodeDate(2023, 5, 19)), "'2023-05-19'"},
      {"t1", "TIME(3)", dtTime, rtl::Variant::FromDate(Hours(-838, 59, 59, 0)), "'-838:59:59'"},
      {"t2", "TIME(3)", dtTime, rtl::Variant::FromDate(Hours(13, 5, 7, 250)), "'13:05:07.250'"},
      {"t3", "TIME(3)", dtTime, rtl::Variant::FromDate(Hours(26, 0, 0, 0)), "'26:00:00'"},
      {"dt", "DATETIME(3)", dtDateTime,
       rtl::Variant::FromDate(rtl::EncodeDate(2023, 5, 19) + rtl::EncodeTime(10, 20, 30, 5)),
       "'2023-05-19 10:20:30.005'"},
      {"b", "TINYINT(1)", dtBool, true, "1"},
      {"ws", "VARCHAR(40)", dtWStr, rtl::Variant(u"\u0103\u00ee\u0219\u021b ' \" \\"),
       "_utf8mb4 x'C483C3AEC899C89B20272022205C'"},
      {"ast", "VARCHAR(40)", dtAStr, rtl::Variant(u"plain"), "'plain'"},
      {"vb", "VARBINARY(10)", dtVarBytes, rtl::Variant::FromAnsiString(AnsiString("\x00\xFF\x01", 3)), "x'00FF01'"},
      {"memo", "TEXT", dtMemo, rtl::Variant(u"memo text"), "'memo text'"},
      {"bl", "BLOB", dtBlob, rtl::Null(), "x'00FF0102'"},
      {"wm", "TEXT", dtWideMemo, rtl::Null(), "_utf8mb4 x'C483C3AEC899C89B'"},
      {"n", "INT", dtInt32, rtl::Null(), "NULL"},
  };
}

// A prepared INSERT of every encodable type stores what the text INSERT of their literals does.
void ExpectPreparedInsertEqualsTextInsert(TMySQLAPI& api, PMYSQL handle, const MariaDbSettings& settings) {
  // Returns void because the ASSERT macros need it. A fatal failure leaves only this function, so
  // callers wrap it in ASSERT_NO_FATAL_FAILURE. The table is left for them to read and drop.
  const std::vector<Column> columns = EveryEncodableType();
  std::string create = "CREATE OR REPLACE TABLE api_types (id INT";
  std::string names, marks, literals, hexes;
  for (const Column& c : columns) {
    create += std::string(", ") + c.name + " " + c.sqlType;
    names += std::string(names.empty() ? "" : ", ") + c.name;
    marks += marks.empty() ? "?" : ", ?";
    // This list follows the id 1 in the statement, so it starts with a comma, unlike names and
    // marks.
    literals += std::string(", ") + c.literal;
    // CONCAT makes HEX work on the text of a number and not on its integer value: 1.5 becomes
    // 312E35. Hex also carries binary bytes through the client's line-based output unharmed.
    hexes += std::string(hexes.empty() ? "" : ", ") + "HEX(CONCAT(" + c.name + "))";
  }
  const std::string textInsert = "INSERT INTO api_types (id, " + names + ") VALUES (1" + literals + ")";
  ASSERT_EQ(Query(api, handle, create + ")"), 0) << rtl::StringToUTF8(api.mysql_error(handle));
  ASSERT_EQ(Query(api, handle, textInsert), 0) << rtl::StringToUTF8(api.mysql_error(handle));

  PMYSQL_STMT stmt = api.mysql_stmt_init(handle);
  const std::string insert = "INSERT INTO api_types (id, " + names + ") VALUES (2, " + marks + ")";
  ASSERT_EQ(api.mysql_stmt_prepare(stmt, insert.data(), static_cast<uint32_t>(insert.size())), 0)
      << rtl::StringToUTF8(api.mysql_stmt_error(stmt));
  // The id is written as a literal 2, so there is exactly one mark for each entry of columns.
  EXPECT_EQ(api.mysql_stmt_param_count(stmt), columns.size());
  TParamDescs params;
  for (const Column& c : columns) AddParam(params, c.dataType, c.value);
  // Blob parameters carry their blob: 8-bit bytes and UTF-16 text.
  const auto attachBlob = [&](std::size_t index, bool unicode, const void* data, Cardinal size) {
    // The blob is attached to the parameter before Free gives up the local hold, since execute
    // reads it only later.
    auto* blob = new TBlob(unicode);
    blob->Write(0, size, data);
    params.GetItems(static_cast<rtl::Integer>(index))->SetObject(blob);
    // The parameter was added with a null value, so the flag is cleared explicitly for the blob to
    // count.
    params.GetItems(static_cast<rtl::Integer>(index))->SetNull(false);
    blob->Free();
  };
  const Byte blobBytes[] = {0x00, 0xFF, 0x01, 0x02};
  const String wide = u"\u0103\u00ee\u0219\u021b";
  attachBlob(columns.size() - 3, false, blobBytes, sizeof blobBytes);
  // The size is in bytes: four UTF-16 units make 8. The expected column content is UTF-8, so the
  // text has to be converted on its way to the server.
  attachBlob(columns.size() - 2, true, wide.data(), static_cast<Cardinal>(wide.size() * 2));
  ASSERT_EQ(api._mysql_stmt_execute(stmt, &params, true), 0) << rtl::StringToUTF8(api.mysql_stmt_error(stmt));
  EXPECT_EQ(api.mysql_stmt_affected_rows(stmt), 1u);
  api.mysql_stmt_close(stmt);

  // Reading through the separate command-line client keeps a fault shared by this API's encoder
  // and decoder from cancelling itself out.
  const std::string byText = ClientQuery(settings, "SELECT " + hexes + " FROM api_types WHERE id = 1");
  const std::string byStatement = ClientQuery(settings, "SELECT " + hexes + " FROM api_types WHERE id = 2");
  EXPECT_EQ(byStatement, byText);
  // Pins some values as readable text, because the comparison above would also hold if both rows
  // were wrong in the same way. TIME(3) always prints three decimals.
  EXPECT_EQ(ClientQuery(settings, "SELECT u64, t1, t2, t3, dt, n FROM api_types WHERE id = 2"),
            "18446744073709551610\t-838:59:59.000\t13:05:07.250\t26:00:00.000\t2023-05-19 10:20:30.005\tNULL\n");
}

TEST(MySqlApiDirectMariaDb, PreparedRowEqualsTextRow) {
  VELMORA_REQUIRE_MARIADB(settings);
  TMySQLAPIDirect& api = MySQLAPIDirect();
  PMYSQL handle = Connect(api, settings);
  const Closer handleCloser{api, handle};
  ASSERT_NO_FATAL_FAILURE(ExpectPreparedInsertEqualsTextInsert(api, handle, settings));

  // The same values come back through binary rows.
  PMYSQL_STMT select = api.mysql_stmt_init(handle);
  const std::string query = "SELECT u64, t1, t2, ws, vb, n, i16 FROM api_types WHERE id = ?";
  ASSERT_EQ(api.mysql_stmt_prepare(select, query.data(), static_cast<uint32_t>(query.size())), 0);
  TParamDescs key;
  AddParam(key, dtInt32, 2);
  ASSERT_EQ(api._mysql_stmt_execute(select, &key, true), 0) << rtl::StringToUTF8(api.mysql_stmt_error(select));
  // No buffers are bound: the values are read straight from the fetched row.
  TMYSQL_BINDS none;
  ASSERT_EQ(api._mysql_stmt_bind_result(select, none), 0);
  PMYSQL_ROW row = nullptr;
  ASSERT_EQ(api._mysql_stmt_fetch(select, row), 0) << rtl::StringToUTF8(api.mysql_stmt_error(select));
  const auto bytes = [&](uint32_t column) {
    // These are the raw bytes of the binary protocol, with numbers stored low byte first.
    const AnsiString value = api._mysql_fetch_value_str(row, column);
    return TBytes(value.begin(), value.end());
  };
  // 18446744073709551610 is FFFFFFFFFFFFFFFA in hex, so FA comes first.
  EXPECT_EQ(bytes(0), (TBytes{0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The layout is sign, four bytes of days, hours, minutes, seconds. 838 hours are 34 days and 22
  // hours, and without a fraction the value stops after 8 bytes.
  EXPECT_EQ(bytes(1), (TBytes{1, 34, 0, 0, 0, 22, 59, 59}));
  // A fraction adds four bytes of microseconds: 250 ms is 250000, or 0003D090 in hex.
  EXPECT_EQ(bytes(2), (TBytes{0, 0, 0, 0, 0, 13, 5, 7, 0x90, 0xD0, 0x03, 0x00}));
  EXPECT_EQ(api._mysql_fetch_value_str(row, 3), "\xC4\x83\xC3\xAE\xC8\x99\xC8\x9B ' \" \\");
  EXPECT_EQ(bytes(4), (TBytes{0x00, 0xFF, 0x01}));
  EXPECT_TRUE(api._mysql_fetch_value_is_null(row, 5));
  EXPECT_EQ(api._mysql_stmt_fetch_value_ptr(select, 5), nullptr);
  // -30000 in 16-bit two's complement is 8AD0 in hex.
  EXPECT_EQ(bytes(6), (TBytes{0xD0, 0x8A}));
  TLenArr lengths(7);
  api._mysql_stmt_fetch_lengths(row, lengths);
  // The 14 is four letters of two bytes each plus six ASCII characters. NULL reports length 0, so
  // only the null test tells it from an empty value.
  EXPECT_EQ(lengths, (TLenArr{8, 8, 12, 14, 3, 0, 2}));
  // One row matches the id; fetching on to the end leaves the session free for the next query.
  EXPECT_EQ(api._mysql_stmt_fetch(select, row), MYSQL_NO_DATA);
  api.mysql_stmt_close(select);

  // One row came from the text INSERT and one from the prepared one.
  EXPECT_EQ(Select(api, handle, "SELECT COUNT(*) FROM api_types"), (std::vector<Row>{{"2"}}));
  Query(api, handle, "DROP TABLE api_types");
}

// The same through the client library's bind records.
TEST(MySqlApiDirectMariaDb, PreparedInsertThroughTheClientLibraryEqualsTextInsert) {
  VELMORA_REQUIRE_MARIADB(settings);
  TMySQLAPIClient& api = MySQLAPIClient();
  // The client library has to be loaded before any other call goes through it.
  api.CheckMySQLLib();
  PMYSQL handle = Connect(api, settings);
  const Closer handleCloser{api, handle};
  ASSERT_NO_FATAL_FAILURE(ExpectPreparedInsertEqualsTextInsert(api, handle, settings));
  Query(api, handle, "DROP TABLE api_types");
}

TEST(MySqlApiDirectMariaDb, LongDataInPieces) {
  VELMORA_REQUIRE_MARIADB(settings);
  TMySQLAPIDirect& api = MySQLAPIDirect();
  PMYSQL handle = Connect(api, settings);
  const Closer handleCloser{api, handle};
  ASSERT_EQ(Query(api, handle, "CREATE OR REPLACE TABLE api_long (id INT, b LONGBLOB)"), 0);
  PMYSQL_STMT stmt = api.mysql_stmt_init(handle);
  const std::string insert = "INSERT INTO api_long VALUES (?, ?)";
  ASSERT_EQ(api.mysql_stmt_prepare(stmt, insert.data(), static_cast<uint32_t>(insert.size())), 0);
  // Pieces past one packet and with every byte value.
  std::string piece(70000, '\0');
  // As 7 is odd, the products run through all 256 byte values. 70000 is not a multiple of 256, so
  // the pattern breaks at each seam and a lost or repeated byte there shows.
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 7);
  // Parameter indexes start at 0, so 1 is the blob. Repeated calls append to it, and all of them
  // must come between prepare and execute.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(api.mysql_stmt_send_long_data(stmt, 1, piece.data(), static_cast<uint32_t>(piece.size())), 0);
  TParamDescs params;
  AddParam(params, dtInt32, 1);
  // The data is already sent, but the parameter must still be present, since execute wants one for
  // each mark.
  AddParam(params, dtBlob, u"");
  ASSERT_EQ(api._mysql_stmt_execute(stmt, &params, false), 0) << rtl::StringToUTF8(api.mysql_stmt_error(stmt));
  api.mysql_stmt_close(stmt);
  // The bytes around each seam between the pieces.
  const auto hexAt = [&](std::size_t index) {
    // Two digits and the terminator. The cast to unsigned char keeps bytes from 80 upwards from
    // being widened as negative numbers.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(piece[index % piece.size()]));
    return std::string(text);
  };
  // SUBSTRING counts from 1, so position 69999 is index 69998: the last two bytes of one piece and
  // the first two of the next, here 02090007. Position 139999 is the same place one piece later,
  // and three pieces make 210000 bytes.
  const std::string seam = hexAt(69998) + hexAt(69999) + hexAt(0) + hexAt(1);
  EXPECT_EQ(Select(api, handle,
                   "SELECT LENGTH(b), HEX(SUBSTRING(b, 69999, 4)), HEX(SUBSTRING(b, 139999, 4)) FROM api_long"),
            (std::vector<Row>{{"210000", seam, seam}}));
  Query(api, handle, "DROP TABLE api_long");
}

TEST(MySqlApiDirectMariaDb, PreparedStatementErrors) {
  VELMORA_REQUIRE_MARIADB(settings);
  TMySQLAPIDirect& api = MySQLAPIDirect();
  PMYSQL handle = Connect(api, settings);
  const Closer handleCloser{api, handle};
  PMYSQL_STMT stmt = api.mysql_stmt_init(handle);
  const std::string bad = "SELEC 1";
  // A failed prepare returns the server's number, 1064 for a syntax error. The same statement
  // handle must then accept new text, and success resets its error to 0.
  EXPECT_EQ(api.mysql_stmt_prepare(stmt, bad.data(), static_cast<uint32_t>(bad.size())), 1064);
  EXPECT_EQ(api.mysql_stmt_errno(stmt), 1064u);
  EXPECT_TRUE(api.mysql_stmt_isservererror(stmt));
  const std::string twoMarks = "SELECT ? + ?";
  ASSERT_EQ(api.mysql_stmt_prepare(stmt, twoMarks.data(), static_cast<uint32_t>(twoMarks.size())), 0);
  EXPECT_EQ(api.mysql_stmt_errno(stmt), 0u);
  TParamDescs one;
  AddParam(one, dtInt32, 1);
  // One value for two marks is rejected before anything is sent, so the code is a client one and
  // does not count as a server error.
  EXPECT_EQ(api._mysql_stmt_execute(stmt, &one, false), CR_PARAMS_NOT_BOUND);
  EXPECT_FALSE(api.mysql_stmt_isservererror(stmt));
  // Nothing reached the server: the session goes on.
  EXPECT_EQ(Select(api, handle, "SELECT 2"), (std::vector<Row>{{"2"}}));
  api.mysql_stmt_close(stmt);
}

}  // namespace
}  // namespace velmora::dac
