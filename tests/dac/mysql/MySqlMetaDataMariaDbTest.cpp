/*
 * Compares the metadata rows that the data access layer returns with what a live MariaDB server
 * reports about the same objects. The fixture creates a known table, view and routines, fetches
 * rows through TMySQLMetaData and flattens them to tab-separated lines. The expected lines come
 * from a separate query sent through the command-line client, so the two answers reach the
 * comparison by different paths. Further tests cover missing restrictions and values full of
 * quotes and backslashes.
 */
#include "dac/mysql/MySqlMetaData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dac/mysql/MySqlClasses.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MySqlTestServer.h"

namespace velmora::dac {
namespace {

using velmora::testing::MariaDbSettings;
using namespace testserver;

// Holds one connection per test and recreates the md_ objects on it each time. Nothing is dropped
// afterwards, so the next SetUp has to cope with leftovers.
class MySqlMetaDataMariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    // Kept so that the client query later goes to the same server as the connection.
    settings_ = found;
    configure(connection_, settings_);
    connection_.SetProp(prUseUnicode, true);
    connection_.Connect(String());
    // The order matters: the drops come first because a plain CREATE fails on a leftover object,
    // and md_view follows md_pk, which it selects from. The table needs no drop since it is
    // created with OR REPLACE.
    for (const char16_t* sql :
         {u"DROP VIEW IF EXISTS md_view", u"DROP PROCEDURE IF EXISTS md_proc", u"DROP FUNCTION IF EXISTS md_func",
          u"DROP PROCEDURE IF EXISTS md_params",
          u"CREATE PROCEDURE md_params(IN a INT(10) UNSIGNED, OUT b DECIMAL(10,2), INOUT `c d` VARCHAR(20)) SET b = a",
          u"CREATE OR REPLACE TABLE md_pk (a INT NOT NULL, b INT NOT NULL, c VARCHAR(5) DEFAULT 'x', "
          u"PRIMARY KEY (a, b), KEY md_c (c))",
          u"CREATE VIEW md_view AS SELECT a FROM md_pk", u"CREATE PROCEDURE md_proc(IN p INT) SELECT p",
          u"CREATE FUNCTION md_func(p INT(11)) RETURNS INT RETURN p"})
      connection_.ExecuteDirect(sql);
  }

  // Every row of the answer, its values joined by tabs as the command-line client shows them.
  std::vector<std::string> rows(const String& kind, const std::vector<String>& restrictions) {
    rtl::TStringList list;
    for (const String& line : restrictions) list.Add(line);
    std::unique_ptr<TData> data = metaData_.GetMetaData(&connection_, nullptr, kind, list);
    // The helper steps through the rows with one record buffer, allocated before the first
    // NextRecord; each row becomes text before the loop moves on.
    TDataHelper helper(data.get());
    helper.AllocBuffer();
    std::vector<std::string> lines;
    while (helper.NextRecord()) {
      std::string line;
      // Field numbers start at 1, so the loop includes Count().
      for (Integer i = 1; i <= data->Fields().Count(); ++i) {
        const rtl::Variant value = helper.GetFieldValue(i);
        // Null becomes the word NULL, which keeps it distinct from an empty string, just as in the
        // client's output.
        line += (i > 1 ? "\t" : "") + (rtl::VarIsNull(value) ? std::string("NULL") : rtl::StringToUTF8(rtl::VarToStr(value)));
      }
      lines.push_back(line);
    }
    return lines;
  }

  MariaDbSettings settings_;
  TMySQLConnection connection_;
  TMySQLMetaData metaData_;
};

// The server's catalog of routine parameters in the form of the parameter rows: the mode as a
// direction (a function's result has none), the declared type with a decimal's digits, and the
// first number of the declaration as the length (the server writes a function's RETURNS type
// with its display width).
#define kParameters                                                                                               \
  "SELECT NULL, SPECIFIC_SCHEMA, SPECIFIC_NAME, PARAMETER_NAME, ORDINAL_POSITION, "                              \
  "IFNULL(REPLACE(PARAMETER_MODE, 'INOUT', 'IN/OUT'), 'OUT'), UPPER(IF(DATA_TYPE = 'decimal', DTD_IDENTIFIER, "   \
  "DATA_TYPE)), IF(LOCATE('(', DTD_IDENTIFIER) > 0, "                                                           \
  "CAST(SUBSTRING(DTD_IDENTIFIER, LOCATE('(', DTD_IDENTIFIER) + 1) AS UNSIGNED), NULL), NULL, NULL "               \
  "FROM information_schema.PARAMETERS WHERE SPECIFIC_SCHEMA = 'velmora_test'"

TEST_F(MySqlMetaDataMariaDb, EveryKindAgreesWithTheServer) {
  struct Case {
    const char16_t* kind;
    std::vector<String> restrictions;
    // Statement whose rows, in the same column order, are the expected answer.
    const char* oracle;
  };
  // Restrictions are tried in several spellings: type names in either case and in a comma list, a
  // backquoted routine name, and a local scope that must equal DATABASE(). For md_params the
  // parameter rows should read IN, INT, 10 for a; OUT, DECIMAL(10,2), 10 for b; and IN/OUT,
  // VARCHAR, 20 for the name with a blank. The two indexes of md_pk are spelled out as constants,
  // with 1 for the unique primary key and 0 for md_c.
  const Case cases[] = {
      {u"tables", {u"TABLE_SCHEMA=velmora_test", u"TABLE_TYPE=view, Table", u"TABLE_NAME=md_pk"},
       "SELECT '', TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
       "'velmora_test' AND TABLE_NAME = 'md_pk'"},
      {u"tables", {u"SCOPE=local", u"TABLE_TYPE=VIEW"},
       "SELECT '', TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
       "DATABASE() AND TABLE_TYPE = 'VIEW' ORDER BY TABLE_NAME"},
      {u"columns", {u"TABLE_NAME=md_pk"},
       "SELECT '', TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, ORDINAL_POSITION, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, "
       "NUMERIC_PRECISION, NUMERIC_SCALE, IS_NULLABLE = 'YES', COLUMN_DEFAULT FROM information_schema.COLUMNS "
       "WHERE TABLE_NAME = 'md_pk' ORDER BY TABLE_SCHEMA, ORDINAL_POSITION"},
      {u"procedures", {u"PROCEDURE_SCHEMA=velmora_test", u"PROCEDURE_NAME=md_proc"},
       "SELECT '', ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_NAME = "
       "'md_proc'"},
      {u"procedures", {u"SCOPE=LOCAL", u"PROCEDURE_TYPE=function"},
       "SELECT '', ROUTINE_SCHEMA, ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA "
       "= DATABASE() AND ROUTINE_TYPE = 'FUNCTION' ORDER BY ROUTINE_NAME"},
      {u"constraints", {u"TABLE_NAME=md_pk"},
       "SELECT '', TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, CONSTRAINT_TYPE, '', '', '' FROM "
       "information_schema.table_constraints WHERE TABLE_NAME = 'md_pk' ORDER BY TABLE_SCHEMA, CONSTRAINT_NAME"},
      {u"constraintcolumns", {u"TABLE_NAME=md_pk"},
       "SELECT '', TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, COLUMN_NAME, ORDINAL_POSITION FROM "
       "information_schema.KEY_COLUMN_USAGE WHERE TABLE_NAME = 'md_pk' ORDER BY TABLE_SCHEMA, CONSTRAINT_NAME"},
      {u"indexes", {u"TABLE_NAME=md_pk"},
       "SELECT NULL, 'velmora_test', 'md_pk', NULL, 'velmora_test', 'PRIMARY', 1 UNION ALL "
       "SELECT NULL, 'velmora_test', 'md_pk', NULL, 'velmora_test', 'md_c', 0"},
      {u"indexcolumns", {u"TABLE_NAME=md_pk", u"TABLE_SCHEMA=velmora_test"},
       "SELECT NULL, 'velmora_test', TABLE_NAME, NULL, 'velmora_test', INDEX_NAME, COLUMN_NAME, SEQ_IN_INDEX, 'ASC' "
       "FROM information_schema.STATISTICS WHERE TABLE_NAME = 'md_pk' ORDER BY INDEX_NAME = 'md_c', SEQ_IN_INDEX"},
      {u"databases", {}, "SHOW DATABASES"},
      {u"procedureparameters", {u"PROCEDURE_NAME=md_params"}, kParameters " AND SPECIFIC_NAME = 'md_params'"},
      {u"procedureparameters", {u"PROCEDURE_SCHEMA=velmora_test", u"PROCEDURE_NAME=`md_func`"},
       kParameters " AND SPECIFIC_NAME = 'md_func'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rtl::StringToUTF8(c.kind)) + " " + c.oracle);
    auto expected = clientLines(settings_, std::string(c.oracle) + ";\n");
    auto actual = rows(c.kind, c.restrictions);
    // Two empty answers would compare equal, so an expected side without rows counts as a failure.
    EXPECT_FALSE(expected.empty());
    // Rows the statements' ORDER BY leaves tied come in the server's own order.
    std::sort(expected.begin(), expected.end());
    // Both sides are sorted, so this test checks the content of the rows and not their order.
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
  }
}

TEST_F(MySqlMetaDataMariaDb, RestrictionsThatMustBeSetAndHostileValues) {
  struct Required {
    const char16_t* kind;
    const char16_t* message;
  };
  for (const Required& r : {Required{u"indexes", u"TABLE_NAME restriction must be set"},
                            Required{u"indexcolumns", u"TABLE_NAME restriction must be set"},
                            Required{u"procedureparameters", u"PROCEDURE_NAME restriction must be set"}}) {
    // A missing exception is recorded without ending the test, so the remaining kinds are still
    // tried.
    try {
      rows(r.kind, {});
      ADD_FAILURE() << rtl::StringToUTF8(r.kind) << " without its restriction";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), r.message);
    }
  }
  // A value ending in a quote and a backslash stays one literal under either escaping rule.
  for (const char16_t* mode : {u"SET SESSION sql_mode = ''", u"SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"}) {
    // The mode belongs to the session and lasts until the next round sets it again, so the
    // literals must follow the rule in force at that moment.
    connection_.ExecuteDirect(mode);
    // Escaped by the wrong rule, the quote would end the literal early or the backslash would
    // swallow the closing quote; the statement would then fail or match something else.
    EXPECT_TRUE(rows(u"tables", {u"TABLE_NAME=md_pk'\\"}).empty()) << rtl::StringToUTF8(mode);
    // If the quote ended the literal, the OR part would become SQL and could let rows through, so
    // an empty result shows that it stayed text.
    EXPECT_TRUE(rows(u"columns", {u"TABLE_NAME=md_pk' OR ''='\\"}).empty()) << rtl::StringToUTF8(mode);
    // A plain name still finds its one table, so the empty answers above do not come from a query
    // that never matches.
    EXPECT_EQ(rows(u"tables", {u"TABLE_NAME=md_pk"}).size(), 1u);
  }
}

}  // namespace
}  // namespace velmora::dac
