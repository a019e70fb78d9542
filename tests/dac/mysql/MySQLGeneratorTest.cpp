/*
 * Checks the SQL text built by the generator behind a TMyQuery, comparing strings only; no
 * connection is assigned to the queries. Each test reaches the generator through the query's
 * dataset service. One sets a statement on the query and asks for its row-count form, the other
 * passes table names straight to the generator.
 */
#include "dac/mysql/MySQLGenerator.h"

#include <gtest/gtest.h>

#include "dac/access/DBAccessDataSetService.h"
#include "dac/mysql/MyAccess.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

// Both casts are unchecked, so this relies on the query's service and generator really having
// these MySQL types.
TCustomMySQLGenerator& generatorOf(TMyQuery& Query) {
  auto* service = static_cast<TDADataSetService*>(Query.DataSetService());
  return static_cast<TCustomMySQLGenerator&>(*service->SQLGenerator());
}

TEST(MySQLGeneratorTest, RecordCountStatements) {
  // A plain select only swaps its column list for COUNT(*) and drops ORDER BY. LIMIT needs the
  // derived table q: placed after COUNT(*), it would limit the single count row and not the rows
  // counted. An empty count means no count statement is built.
  const struct {
    const char16_t* sql;
    const char16_t* count;
  } cases[] = {
      {u"SELECT a, b FROM t WHERE x = 1", u"SELECT COUNT(*) FROM t WHERE x = 1"},
      {u"SELECT a, b FROM t WHERE x = 1 ORDER BY a", u"SELECT COUNT(*) FROM t WHERE x = 1"},
      {u"SELECT DISTINCT a FROM t", u"SELECT COUNT( DISTINCT a ) FROM t"},
      {u"SELECT DISTINCT a AS x FROM t", u"SELECT COUNT(*) FROM (SELECT  DISTINCT a AS x FROM t) q"},
      {u"SELECT a FROM t LIMIT 10", u"SELECT COUNT(*) FROM (SELECT  a FROM t LIMIT 10) q"},
      {u"SELECT a FROM t LIMIT 10;", u"SELECT COUNT(*) FROM (SELECT  a FROM t LIMIT 10) q;"},
      {u"SELECT (SELECT MAX(b) FROM u) AS m, a FROM t", u"SELECT COUNT(*) FROM t"},
      // Groups, group conditions and unions count their rows, not the rows of each group.
      {u"SELECT seria,COUNT(DISTINCT ridadr) As xx\r\nFROM pozorder\r\nGroup by seria",
       u"SELECT COUNT(*) FROM (SELECT  seria,COUNT(DISTINCT ridadr) As xx\r\nFROM pozorder\r\nGroup by seria) q"},
      {u"SELECT a FROM t HAVING a > 1", u"SELECT COUNT(*) FROM (SELECT  a FROM t HAVING a > 1) q"},
      {u"SELECT a FROM t UNION SELECT b FROM u", u"SELECT COUNT(*) FROM (SELECT  a FROM t UNION SELECT b FROM u) q"},
      {u"SELECT a FROM t WHERE a IN (SELECT b FROM u GROUP BY b)", u"SELECT COUNT(*) FROM t WHERE a IN (SELECT b FROM u GROUP BY b)"},
      {u"UPDATE t SET a = 1", u""},
      {u"SELECT 1 + 2", u""},
      {u"SELECT (SELECT 1 FROM t)", u""},
  };
  TMyQuery query(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.sql));
    query.SQL().SetText(c.sql);
    EXPECT_EQ(rtl::StringToUTF8(generatorOf(query).GenerateRecCountSQL(false)), rtl::StringToUTF8(c.count));
  }
}

TEST(MySQLGeneratorTest, TableStatementsQuoteTheirNames) {
  TMyQuery query(nullptr);
  TCustomMySQLGenerator& generator = generatorOf(query);
  EXPECT_EQ(generator.GenerateEmptyTableSQL(u"order"), u"TRUNCATE TABLE `order`");
  // A backtick inside a name is doubled, so it cannot end the quoted identifier early.
  EXPECT_EQ(generator.GenerateEmptyTableSQL(u"a`b"), u"TRUNCATE TABLE `a``b`");
  EXPECT_EQ(generator.GenerateEmptyTableSQL(u"db.t"), u"TRUNCATE TABLE `db`.`t`");
  EXPECT_EQ(generator.GenerateTableSQL(u"cards", u"row_id DESC"), u"SELECT * FROM cards ORDER BY row_id DESC");
}

}  // namespace
}  // namespace velmora::dac
