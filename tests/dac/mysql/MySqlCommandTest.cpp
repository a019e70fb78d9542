/*
 * Checks the text handling of the MySQL command class without any connection. The tests cover the
 * scan that turns named parameters into "?", the split of a statement at its placeholders, the
 * LIMIT 0 rewriting and the building of routine calls from declarations. For routines the order
 * matters: ParseSPParams fills a list of parameter infos, and CreateProcCallByParams then builds
 * the call from that list. Results are compared as exact strings, so a change in spacing is enough
 * to fail a case.
 */
#include "dac/mysql/MySqlCommand.h"

#include <gtest/gtest.h>

#include "dac/core/MemData.h"
#include "platform/rtl/Exceptions.h"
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
  // A colon starts a parameter only outside quoted text and comments, and neither "::" nor the
  // colon after a label counts. Backticks around a name are removed, and a name may begin with a
  // digit or be a keyword. In the last row the backslash escapes the quote, so the string runs on
  // to the quote after :x and only :y is found.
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
  // Only a LIMIT of the outer SELECT is replaced; one in a subquery, a string or a comment is left
  // alone and a new one is added. Trailing clauses such as FOR UPDATE must stay last, so the limit
  // goes in front of them, and the blank already there explains the double space. Text that does
  // not begin with SELECT comes back unchanged.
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

TEST(TMySQLCommandTest, RoutineCallsFromDeclarations) {
  struct Case {
    const char16_t* name;
    const char16_t* returns;  // null for a procedure
    const char16_t* params;
    const char16_t* sent;
    const char16_t* user;
  };
  // The cast in the closing SELECT follows the declared type: INT is read as SIGNED, YEAR as
  // UNSIGNED and BLOB as BINARY, while VARCHAR needs none. Without INOUT or OUT parameters there
  // is just the call itself.
  const Case cases[] = {
      {u"p", nullptr, u"IN a INT, INOUT b INT, OUT c DECIMAL(10,2)",
       u"SET @b = ?; CALL p(?, @b, @c); SELECT CAST(@b AS SIGNED) AS '@b', CAST(@c AS DECIMAL(10,2)) AS '@c'",
       u"SET @b = :b; CALL p(:a, @b, @c); SELECT CAST(@b AS SIGNED) AS '@b', CAST(@c AS DECIMAL(10,2)) AS '@c'"},
      {u"f", u"INT", u"x INT", u"SELECT f(?)", u"SELECT f(:x)"},
      {u"g", u"DECIMAL(10,2)", u"", u"SELECT g()", u"SELECT g()"},
      {u"y", nullptr, u"INOUT yr YEAR, OUT u BIGINT UNSIGNED, OUT d DATETIME, OUT bl BLOB, OUT s VARCHAR(5)",
       u"SET @yr = ?; CALL y(@yr, @u, @d, @bl, @s); SELECT CAST(@yr AS UNSIGNED) AS '@yr', "
       u"CAST(@u AS UNSIGNED) AS '@u', CAST(@d AS DATETIME) AS '@d', CAST(@bl AS BINARY) AS '@bl', @s AS '@s'",
       u"SET @yr = :yr; CALL y(@yr, @u, @d, @bl, @s); SELECT CAST(@yr AS UNSIGNED) AS '@yr', "
       u"CAST(@u AS UNSIGNED) AS '@u', CAST(@d AS DATETIME) AS '@d', CAST(@bl AS BINARY) AS '@bl', @s AS '@s'"},
      {u"e", nullptr, u"", u"CALL e()", u"CALL e()"},
  };
  for (const Case& c : cases) {
    TMySQLCommand command;
    TParamInfos infos;
    // The return type is parsed first so that the result stands at the front of the list; the
    // second call appends the arguments to it.
    if (c.returns != nullptr) command.ParseSPParams(c.returns, true, &command.Params(), infos);
    command.ParseSPParams(c.params, false, &command.Params(), infos);
    String sent;
    String user;
    // One pass gives two texts that differ only in their placeholders: "?" in the one sent,
    // ":name" in the one for the user.
    command.CreateProcCallByParams(c.name, c.returns != nullptr, infos, sent, user);
    EXPECT_EQ(sent, String(c.sent)) << rtl::StringToUTF8(c.params);
    EXPECT_EQ(user, String(c.user)) << rtl::StringToUTF8(c.params);
  }
}

TEST(TMySQLCommandTest, RoutineParameterTypes) {
  TMySQLCommand command;
  TParamInfos infos;
  command.ParseSPParams(u"DECIMAL(10,2)", true, &command.Params(), infos);
  command.ParseSPParams(u"IN flag TINYINT(1), OUT `my name` VARCHAR(30), status SET('a','b'), n INT UNSIGNED",
                        false, &command.Params(), infos);
  // One entry for the result and four for the arguments: the commas inside DECIMAL(10,2) and
  // SET('a','b') do not split a declaration.
  ASSERT_EQ(infos.size(), 5u);
  EXPECT_EQ(infos[0].ParamType, u"DECIMAL(10,2)");
  EXPECT_EQ(infos[0].Direction, pdResult);
  EXPECT_EQ(command.Params()[0]->GetName(), u"Result");
  // The length matters here: TINYINT(1) is taken as a boolean.
  EXPECT_EQ(command.Params()[1]->GetDataType(), dtBool);
  EXPECT_EQ(infos[2].Name, u"my name");
  EXPECT_EQ(infos[2].Size, 30);
  EXPECT_EQ(command.Params()[2]->GetDataType(), dtAStr);
  EXPECT_EQ(command.Params()[2]->GetSize(), 30);
  EXPECT_EQ(command.Params()[2]->GetParamType(), pdOutput);
  EXPECT_EQ(infos[3].Name, u"status");
  EXPECT_TRUE(infos[4].Unsigned);

  try {
    // The parameter list may be null when only the infos are wanted. The error names the bare type
    // without its length, followed by the whole declaration.
    command.ParseSPParams(u"IN v WEIRD(3)", false, nullptr, infos);
    FAIL() << "no error";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Unknown column type \"WEIRD\" in \"IN v WEIRD(3)\"");
  }
}

TEST(TMySQLCommandTest, PropertiesBeforeExecution) {
  TMySQLCommand command;
  rtl::Variant value;
  ASSERT_TRUE(command.GetProp(prRowsAffected, value));
  // Before any execution the count reads 0 and the property is still reported as available.
  EXPECT_EQ(value.AsInteger(), 0);
  EXPECT_TRUE(command.SetProp(prCommandTimeout, 7));
  EXPECT_EQ(command.CommandTimeout(), 7);
  EXPECT_TRUE(command.SetProp(prIsStoredProc, true));
  EXPECT_TRUE(command.StoredProc());
  EXPECT_TRUE(command.SetProp(prCanReadParams, true));
  ASSERT_TRUE(command.GetProp(prCanReadParams, value));
  EXPECT_TRUE(value.AsBoolean());
  // Setting prCanReadParams leaves this flag alone: it still reads false.
  ASSERT_TRUE(command.GetProp(prIsSelectParams, value));
  EXPECT_FALSE(value.AsBoolean());
}

}  // namespace
}  // namespace velmora::dac
