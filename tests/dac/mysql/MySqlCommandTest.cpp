#include "dac/mysql/MySqlCommand.h"

#include <gtest/gtest.h>

#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

TEST(TMySQLCommandTest, ParameterScan) {
  struct Case {
    const char16_t* sql;
    const char16_t* sent;
    std::vector<String> names;
  };
  const Case cases[] = {
      {u"SELECT * FROM t WHERE a = :x AND b = :y", u"SELECT * FROM t WHERE a = ? AND b = ?", {u"x", u"y"}},
      {u"SELECT ':x', \":y\" FROM t", u"SELECT ':x', \":y\" FROM t", {}},
      {u"SELECT 1 /* :x */, 2 # :y\n, 3 -- :z\n", u"SELECT 1 /* :x */, 2 # :y\n, 3 -- :z\n", {}},
      {u"SELECT a::int, :p", u"SELECT a::int, ?", {u"p"}},
      {u"lbl: BEGIN SELECT :v; END", u"lbl: BEGIN SELECT ?; END", {u"v"}},
      {u"w: WHILE x DO SET y = :v; END WHILE w", u"w: WHILE x DO SET y = ?; END WHILE w", {u"v"}},
      {u"SELECT :`a b`, :1abc, :select", u"SELECT ?, ?, ?", {u"a b", u"1abc", u"select"}},
      {u"SELECT 'it\\':x', :y", u"SELECT 'it\\':x', ?", {u"y"}},
  };
  for (const Case& c : cases) {
    TMySQLCommand command;
    command.SetSQL(c.sql);
    EXPECT_EQ(command.SQL(), String(c.sent)) << rtl::StringToUTF8(c.sql);
    std::vector<String> names;
    for (Integer i = 0; i < command.Params().Count(); ++i) names.push_back(command.Params()[i]->GetName());
    EXPECT_EQ(names, c.names) << rtl::StringToUTF8(c.sql);
    EXPECT_EQ(command.ParamsInfo().Count(), static_cast<Integer>(c.names.size()));
  }
}

TEST(TMySQLCommandTest, SplitAtPlaceholders) {
  struct Case {
    const char16_t* sql;
    std::vector<String> pieces;
  };
  const Case cases[] = {
      {u"SELECT 1", {u"SELECT 1"}},
      {u"INSERT INTO t VALUES (?, ?)", {u"INSERT INTO t VALUES (", u", ", u")"}},
      {u"SELECT '?', \"?\", `?` FROM t WHERE a = ?", {u"SELECT '?', \"?\", `?` FROM t WHERE a = ", u""}},
      {u"? /* ? */ ?", {u"", u" /* ? */ ", u""}},
      {u"SELECT 'a\\'?' , ?", {u"SELECT 'a\\'?' , ", u""}},
  };
  for (const Case& c : cases) {
    rtl::TStringList pieces;
    TMySQLCommand::SplitAtPlaceholders(c.sql, pieces);
    std::vector<String> got;
    for (Integer i = 0; i < pieces.Count(); ++i) got.push_back(pieces.Strings(i));
    EXPECT_EQ(got, c.pieces) << rtl::StringToUTF8(c.sql);
  }
}

TEST(TMySQLCommandTest, SetLimit0) {
  struct Case {
    const char16_t* sql;
    const char16_t* described;
  };
  const Case cases[] = {
      {u"SELECT * FROM t", u"SELECT * FROM t LIMIT 0"},
      {u"SELECT * FROM t LIMIT 10", u"SELECT * FROM t LIMIT 0"},
      // The offset form keeps its count: only the first number is replaced.
      {u"SELECT * FROM t LIMIT 5, 10", u"SELECT * FROM t LIMIT 0, 10"},
      {u"SELECT * FROM t FOR UPDATE", u"SELECT * FROM t  LIMIT 0 FOR UPDATE"},
      {u"SELECT * FROM t LOCK IN SHARE MODE", u"SELECT * FROM t  LIMIT 0 LOCK IN SHARE MODE"},
      {u"SELECT * FROM t PROCEDURE ANALYSE()", u"SELECT * FROM t  LIMIT 0 PROCEDURE ANALYSE()"},
      {u"SELECT * FROM t;", u"SELECT * FROM t LIMIT 0 ;"},
      {u"SELECT * FROM (SELECT a FROM u LIMIT 3) x", u"SELECT * FROM (SELECT a FROM u LIMIT 3) x LIMIT 0"},
      {u"SELECT 'LIMIT 9' FROM t", u"SELECT 'LIMIT 9' FROM t LIMIT 0"},
      {u"SELECT * FROM t /* LIMIT 4 */", u"SELECT * FROM t /* LIMIT 4 */ LIMIT 0"},
      {u"SHOW TABLES", u"SHOW TABLES"},
      {u"SET @a = (SELECT 1)", u"SET @a = (SELECT 1)"},
      {u"UPDATE t SET a = 1", u"UPDATE t SET a = 1"},
      {u"", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TMySQLCommand::SetLimit0(c.sql), String(c.described)) << rtl::StringToUTF8(c.sql);
}

TEST(TMySQLCommandTest, PropertiesBeforeExecution) {
  TMySQLCommand command;
  rtl::Variant value;
  ASSERT_TRUE(command.GetProp(prRowsAffected, value));
  EXPECT_EQ(value.AsInteger(), 0);
  EXPECT_TRUE(command.SetProp(prCommandTimeout, 7));
  EXPECT_EQ(command.CommandTimeout(), 7);
  EXPECT_TRUE(command.SetProp(prIsStoredProc, true));
  EXPECT_TRUE(command.StoredProc());
  EXPECT_TRUE(command.SetProp(prCanReadParams, true));
  ASSERT_TRUE(command.GetProp(prCanReadParams, value));
  EXPECT_TRUE(value.AsBoolean());
  ASSERT_TRUE(command.GetProp(prIsSelectParams, value));
  EXPECT_FALSE(value.AsBoolean());
}

}  // namespace
}  // namespace velmora::dac
