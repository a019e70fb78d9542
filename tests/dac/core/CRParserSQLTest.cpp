/*
 * Checks functions that find, read, add or replace the WHERE and ORDER BY clauses, FROM text and
 * select list of an SQL statement. They take the statement with a parser class, find clause
 * borders by parsing, and leave the surrounding text as it was. Rewrite tests share RewriteCase
 * and expectRewrites, with a lambda supplying the fixed arguments. Clauses inside parentheses or a
 * WITH query belong to the inner query and must not be taken for the statement's own.
 */
#include <gtest/gtest.h>

#include "dac/core/CRParser.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;
using velmora::rtl::StringToUTF8;

namespace {

const TSQLParserClass kSQL = SQLParserClass<TSQLParser>;

struct RewriteCase {
  const char16_t* sql;
  const char16_t* argument;
  const char16_t* expected;
};

// The rewrite is a plain function pointer, so the lambdas passed in must not capture anything.
// Both sides are turned into UTF-8 so that a failure prints readable text, followed by the input
// statement.
void expectRewrites(const RewriteCase* begin, const RewriteCase* end, String (*rewrite)(const String&, const String&)) {
  for (const RewriteCase* c = begin; c != end; ++c) {
    EXPECT_EQ(StringToUTF8(rewrite(c->sql, c->argument)), StringToUTF8(c->expected)) << StringToUTF8(c->sql);
  }
}

TEST(SQLClauseTest, AddWhereCondition) {
  // An existing condition is put in parentheses, since AND binds tighter than an OR it may
  // contain. If it ends in a line comment, a line break goes before the closing parenthesis, which
  // would otherwise become part of the comment. New clauses go before GROUP BY or at the end. A
  // blank condition or a statement other than SELECT comes back unchanged.
  const RewriteCase cases[] = {
      {u"SELECT * FROM t", u"b=2", u"SELECT * FROM t\r\nWHERE b=2 "},
      {u"SELECT * FROM t WHERE a=1 ORDER BY x", u"b=2", u"SELECT * FROM t WHERE (a=1) AND b=2  ORDER BY x"},
      {u"SELECT * FROM t WHERE a=1;", u"b=2", u"SELECT * FROM t WHERE (a=1) AND b=2 ;"},
      {u"SELECT * FROM t WHERE", u"b=2", u"SELECT * FROM t WHERE b=2"},
      {u"SELECT * FROM t WHERE a=1 -- note", u"b=2", u"SELECT * FROM t WHERE (a=1 -- note\r\n) AND b=2 "},
      // A WHERE in a sub-query or after the macro character is not the statement's.
      {u"SELECT * FROM (SELECT * FROM u WHERE c=3) q", u"b=2",
       u"SELECT * FROM (SELECT * FROM u WHERE c=3) q\r\nWHERE b=2 "},
      {u"SELECT * FROM t &WHERE", u"b=2", u"SELECT * FROM t &WHERE\r\nWHERE b=2 "},
      {u"SELECT a FROM t GROUP BY a", u"a>0", u"SELECT a FROM t\r\nWHERE a>0  GROUP BY a"},
      {u"WITH q AS (SELECT 1 AS a FROM u WHERE 1=1) SELECT * FROM q", u"a=1",
       u"WITH q AS (SELECT 1 AS a FROM u WHERE 1=1) SELECT * FROM q\r\nWHERE a=1 "},
      {u"SELECT * FROM t", u"  ", u"SELECT * FROM t"},
      {u"UPDATE t SET a=1", u"b=2", u"UPDATE t SET a=1"},
  };
  expectRewrites(std::begin(cases), std::end(cases), [](const String& sql, const String& condition) {
    return AddWhereCondition(sql, condition, kSQL, u"&", false);
  });
}

TEST(SQLClauseTest, FindWherePositionReportsNoSelect) {
  String condition = u"a=1";
  // Both positions start at 0, a valid offset, so the -1 values must come from the call.
  Int64 endPos = 0;
  Int64 startPos = 0;
  FindWherePosition(u"DELETE FROM t", condition, kSQL, endPos, startPos, u"&", false);
  EXPECT_EQ(startPos, -1);
  EXPECT_EQ(endPos, -1);
}

TEST(SQLClauseTest, SetWhereCondition) {
  // The old condition is replaced and not combined, and an empty argument removes the clause with
  // the space before it. In a statement that spans several lines, a new clause goes on its own
  // line with two spaces of indent; on a single line it follows after one space.
  const RewriteCase cases[] = {
      {u"SELECT * FROM t WHERE a=1 ORDER BY x", u"b=2", u"SELECT * FROM t WHERE b=2 ORDER BY x"},
      {u"SELECT * FROM t WHERE a=1 ORDER BY x", u"", u"SELECT * FROM t ORDER BY x"},
      {u"SELECT * FROM t WHERE a=1", u"b=2", u"SELECT * FROM t WHERE b=2"},
      {u"SELECT * FROM t WHERE a=1", u"", u"SELECT * FROM t"},
      {u"SELECT * FROM t ORDER BY x", u"b=2", u"SELECT * FROM t WHERE b=2 ORDER BY x"},
      {u"SELECT * FROM t", u"b=2", u"SELECT * FROM t WHERE b=2"},
      {u"SELECT *\r\nFROM t", u"b=2", u"SELECT *\r\nFROM t\r\n  WHERE b=2"},
      {u"SELECT * FROM t WHERE (a=1 OR a=(SELECT 2)) GROUP BY a", u"a>0", u"SELECT * FROM t WHERE a>0 GROUP BY a"},
      {u"SELECT * FROM t WHERE(a=1)", u"b=2", u"SELECT * FROM t WHERE b=2"},
      {u"SELECT * FROM (SELECT * FROM u WHERE c=3) q", u"", u"SELECT * FROM (SELECT * FROM u WHERE c=3) q"},
      // A closing semicolon stays at the end.
      {u"SELECT * FROM t;", u"b=2", u"SELECT * FROM t WHERE b=2;"},
      {u"SELECT * FROM t WHERE a=1 ;", u"b=2", u"SELECT * FROM t WHERE b=2 ;"},
      {u"SELECT * FROM t WHERE a=1; ", u"", u"SELECT * FROM t; "},
      // A condition placed after an inline comment goes on a line of its own.
      {u"SELECT * FROM t -- all", u"b=2", u"SELECT * FROM t -- all\r\n  WHERE b=2"},
      {u"SELECT * FROM t /* all */", u"b=2", u"SELECT * FROM t /* all */ WHERE b=2"},
  };
  expectRewrites(std::begin(cases), std::end(cases), [](const String& sql, const String& condition) {
    return SetWhereCondition(sql, condition, kSQL, false);
  });
}

TEST(SQLClauseTest, SetOrderByText) {
  // Semicolons in the list become commas: "a;b" gives "a,b". The old list ends at LIMIT, at a
  // closing semicolon or at the end of the text. It may contain CASE blocks, nested ones too, and
  // sub-queries; the ORDER BY and LIMIT inside a sub-query must not end it early.
  const RewriteCase cases[] = {
      {u"SELECT * FROM t", u"a;b", u"SELECT * FROM t ORDER BY a,b"},
      {u"SELECT * FROM t ORDER BY x", u"y DESC", u"SELECT * FROM t ORDER BY y DESC"},
      {u"SELECT * FROM t ORDER BY x", u"", u"SELECT * FROM t"},
      {u"SELECT * FROM t ORDER BY CASE WHEN a=1 THEN 0 ELSE 1 END, b DESC LIMIT 5", u"c",
       u"SELECT * FROM t ORDER BY c LIMIT 5"},
      {u"SELECT * FROM t ORDER BY CASE WHEN a=1 THEN 0 ELSE 1 END, b DESC LIMIT 5", u"",
       u"SELECT * FROM t LIMIT 5"},
      {u"SELECT * FROM t ORDER BY x;", u"y", u"SELECT * FROM t ORDER BY y;"},
      {u"SELECT * FROM t;", u"y", u"SELECT * FROM t ORDER BY y;"},
      {u"SELECT *\r\nFROM t", u"y", u"SELECT *\r\nFROM t\r\n  ORDER BY y"},
      {u"SELECT * FROM t -- all", u"y", u"SELECT * FROM t -- all\r\n  ORDER BY y"},
      {u"SELECT * FROM t ORDER BY (SELECT MAX(a) FROM u ORDER BY a LIMIT 1), b", u"c",
       u"SELECT * FROM t ORDER BY c"},
      {u"SELECT * FROM (SELECT * FROM u ORDER BY a) q", u"b", u"SELECT * FROM (SELECT * FROM u ORDER BY a) q ORDER BY b"},
      {u"SELECT * FROM t ORDER BY CASE WHEN a=1 THEN CASE WHEN b=1 THEN 0 END END LIMIT 5", u"c",
       u"SELECT * FROM t ORDER BY c LIMIT 5"},
  };
  expectRewrites(std::begin(cases), std::end(cases), [](const String& sql, const String& list) {
    return SetOrderByText(sql, list, kSQL);
  });
}

TEST(SQLClauseTest, ReadingClauses) {
  struct Case {
    const char16_t* sql;
    const char16_t* from;
    const char16_t* where;
    const char16_t* orderBy;
  };
  // A clause that is absent reads as empty text, and a DELETE gives empty text for FROM as well.
  // With & as the macro character, "&WHERE x" stays part of the FROM text instead of starting a
  // condition.
  const Case cases[] = {
      {u"SELECT * FROM t", u"t", u"", u""},
      {u"SELECT * FROM t WHERE a=1 ORDER BY a, b", u"t", u"a=1", u"a, b"},
      {u"SELECT a FROM t, u WHERE (a IN (SELECT b FROM v WHERE c=1)) GROUP BY a", u"t, u",
       u"(a IN (SELECT b FROM v WHERE c=1))", u""},
      {u"SELECT * FROM t &WHERE x", u"t &WHERE x", u"", u""},
      {u"WITH q AS (SELECT * FROM u ORDER BY z) SELECT * FROM q ORDER BY k", u"q", u"", u"k"},
      {u"DELETE FROM t", u"", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringToUTF8(GetFromClauseText(c.sql, kSQL, true, u"&")), StringToUTF8(c.from)) << StringToUTF8(c.sql);
    EXPECT_EQ(StringToUTF8(GetWhereClauseText(c.sql, kSQL, true, u"&")), StringToUTF8(c.where)) << StringToUTF8(c.sql);
    EXPECT_EQ(StringToUTF8(GetOrderByText(c.sql, kSQL)), StringToUTF8(c.orderBy)) << StringToUTF8(c.sql);
  }
}

// The list starts directly after SELECT and ends where FROM begins, so blanks, DISTINCT and
// comments stay in it. For the first case the offsets are 6 and 21. A FROM in a sub-query or a
// comment does not count, and a SELECT without FROM is reported as not found.
TEST(SQLClauseTest, FindSelectListBetweenSelectAndItsFrom) {
  struct Case {
    const char16_t* sql;
    const char16_t* list;  // nullptr: not found
  };
  const Case cases[] = {
      {u"SELECT DISTINCT a, b FROM t", u" DISTINCT a, b "},
      {u"SELECT a, (SELECT MAX(x) FROM u) m FROM t WHERE b > 1", u" a, (SELECT MAX(x) FROM u) m "},
      {u"WITH q AS (SELECT x FROM u) SELECT /* FROM */ x FROM q", u" /* FROM */ x "},
      {u"SELECT 1", nullptr},
      {u"UPDATE t SET a = 1", nullptr},
  };
  for (const auto& c : cases) {
    const String sql = c.sql;
    Int64 listStart = -1;
    Int64 fromStart = -1;
    const bool found = FindSelectList(sql, kSQL, listStart, fromStart);
    // A wrong result must end the test here: the starting value -1 turned into size_t would make
    // substr throw.
    ASSERT_EQ(found, c.list != nullptr) << StringToUTF8(sql);
    if (!found) continue;
    EXPECT_EQ(StringToUTF8(sql.substr(static_cast<std::size_t>(listStart),
                                      static_cast<std::size_t>(fromStart - listStart))),
              StringToUTF8(c.list));
    EXPECT_EQ(StringToUTF8(sql.substr(static_cast<std::size_t>(fromStart), 4)), "FROM");
  }
}

}  // namespace
