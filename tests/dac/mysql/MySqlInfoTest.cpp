/*
 * Exercises the name and literal rules of the MySQL dialect object: quoting and unquoting,
 * splitting qualified names, joining lists, and writing text literals with no connection at hand.
 * Each table pairs an input with exact SQL text, because a wrong quote would change what the
 * server parses.
 */
#include "dac/mysql/MySqlInfo.h"

#include <gtest/gtest.h>

#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

TEST(TMySQLInfoTest, QuoteAndUnQuote) {
  struct Case {
    const char16_t* text;
    bool quoted;
    const char16_t* quote;
    const char16_t* unquote;
  };
  // Quoted means framed by one matching pair with inner quotes doubled. Such text passes through
  // Quote unchanged; other text is wrapped and its backquotes doubled, so a lone backquote becomes
  // four.
  const Case cases[] = {
      {u"t", false, u"`t`", u"t"},
      {u"a`b", false, u"`a``b`", u"a`b"},
      {u"`a``b`", true, u"`a``b`", u"a`b"},
      {u"'x'", true, u"'x'", u"x"},
      {u"\"x\"", true, u"\"x\"", u"x"},
      {u"`", false, u"````", u"`"},
      {u"``", true, u"``", u""},
      // Framed but not well formed: a lone inner quote would end the name early in SQL.
      {u"`a`b`", false, u"```a``b```", u"`a`b`"},
      {u"'a'b'", false, u"`'a'b'`", u"'a'b'"},
      {u"`x", false, u"```x`", u"`x"},
  };
  const TMySQLInfo& info = MySQLInfo();
  for (const Case& c : cases) {
    EXPECT_EQ(info.IsQuoted(c.text), c.quoted) << rtl::StringToUTF8(c.text);
    // Names that need quoting get backquotes, although double quotes are passed in.
    EXPECT_EQ(info.Quote(c.text, u'"', u'"'), String(c.quote)) << rtl::StringToUTF8(c.text);
    EXPECT_EQ(info.UnQuote(c.text), String(c.unquote)) << rtl::StringToUTF8(c.text);
  }
}

TEST(TMySQLInfoTest, ObjectNamesAndLists) {
  const TMySQLInfo& info = MySQLInfo();
  TSQLObjectInfo object;
  info.SplitObjectName(u"db.tbl", object);
  EXPECT_EQ(object.Catalog, u"db");
  EXPECT_EQ(object.Schema, u"");
  EXPECT_EQ(object.Name, u"tbl");
  String database;
  String name;
  // The dot inside the backquotes belongs to the name, and both parts keep their quotes. Without a
  // qualifier the database is reset to empty.
  info.SplitObjectName(u"`my.db`.`p`", database, name);
  EXPECT_EQ(database, u"`my.db`");
  EXPECT_EQ(name, u"`p`");
  info.SplitObjectName(u"proc", database, name);
  EXPECT_EQ(database, u"");
  EXPECT_EQ(name, u"proc");

  rtl::TStringList list;
  list.Add(u"a");
  list.Add(u"b");
  // The names are joined by a comma even though a semicolon is passed.
  EXPECT_EQ(info.NamesFromList(list, false, u";"), u"a,b");
  EXPECT_TRUE(info.IsCursorSQLType(1019));
  EXPECT_FALSE(info.IsCursorSQLType(147));
  EXPECT_EQ(BackquoteName(u"x`y"), u"`x``y`");
}

// Without a connection the literal must mean the same text whether the server treats
// backslashes as escapes or not.
TEST(TMySQLInfoTest, LiteralWithoutConnectionIsSafeInBothModes) {
  struct Case {
    String text;
    const char16_t* literal;
  };
  // A quote alone is doubled. A backslash or control character turns the whole text into hex of
  // its UTF-8 bytes: U+0219 and a backslash give C8995C.
  const Case cases[] = {
      {u"plain", u"'plain'"},
      {u"it's", u"'it''s'"},
      {u"a\\b", u"_utf8mb4 X'615C62'"},
      {u"\\'; DROP TABLE t; --", u"_utf8mb4 X'5C273B2044524F50205441424C4520743B202D2D'"},
      {u"x\ny", u"_utf8mb4 X'780A79'"},
      {String(u"n\0l", 3), u"_utf8mb4 X'6E006C'"},
      {u"\u0219\\", u"_utf8mb4 X'C8995C'"},
  };
  for (const Case& c : cases) EXPECT_EQ(MySQLInfo().ToStringConst(c.text), String(c.literal)) << rtl::StringToUTF8(c.text);
}

}  // namespace
}  // namespace velmora::dac
