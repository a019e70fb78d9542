// The table after FROM, read past comments, strings, quoted names and subqueries.
#include "platform/db/DBSQLTable.h"

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"

namespace velmora::db {
namespace {

TEST(GetTableNameFromSQL, FindsTheNameAfterTheOuterFrom) {
  struct Case {
    const char16_t* sql;
    const char16_t* table;
  };
  const Case cases[] = {
      {u"SELECT * FROM t", u"t"},
      {u"select a from Orders where a > 1", u"Orders"},
      {u"SELECT a\r\nFROM\r\n  main.t AS x", u"main.t"},
      {u"SELECT * FROM \"my table\" t", u"\"my table\""},
      {u"SELECT * FROM `db`.`t`", u"`db`.`t`"},
      {u"SELECT * FROM [odd]]name]", u"[odd]]name]"},
      {u"SELECT * FROM t1, t2", u"t1"},
      {u"SELECT * FROM a JOIN b ON a.id = b.id", u"a"},
      // FROM inside a select-list subquery, a comment or a string is not the statement's.
      {u"SELECT (SELECT max(x) FROM u) AS m FROM t", u"t"},
      {u"SELECT a /* FROM c */ FROM t", u"t"},
      {u"SELECT a -- FROM c\nFROM t", u"t"},
      {u"SELECT 'it''s from s' AS a FROM t", u"t"},
      {u"SELECT \"from\" FROM t", u"t"},
      // Nothing to update.
      {u"SELECT * FROM (SELECT 1) q", u""},
      {u"SELECT 1", u""},
      {u"SELECT * FROM", u""},
      {u"SELECT 'FROM t", u""},
      {u"SELECT * FROM t.", u"t"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.sql));
    EXPECT_EQ(rtl::StringToUTF8(GetTableNameFromSQL(c.sql)), rtl::StringToUTF8(c.table));
  }
}

}  // namespace
}  // namespace velmora::db
