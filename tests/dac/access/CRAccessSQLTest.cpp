// Statement text as the provider layer reads it: parameter scan, statement kinds,
// identifier quoting and the readers of a SELECT's tables and select list.
#include <gtest/gtest.h>

#include "dac/access/CRAccess.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac {
namespace {

using testing::TSqliteCommand;

// Feeds statement text to commands and dialect objects and checks what they read from it, without
// connecting to a database. A command replaces parameters with markers, records where the markers
// stand and works out the kind of statement. TSQLInfo quotes, normalises and splits identifiers;
// many of these inputs also run through a dialect that folds names to upper case, to show where
// the answers differ. The same class fills table and column lists from a SELECT, and for that it
// must have been given a parser class, which the name helpers do without.
std::string u8(const String& s) { return rtl::StringToUTF8(s); }

// Positions count from 1 in the text that is sent, not in the text the user wrote, and the end
// lies one past the marker. In "SELECT ?, ? FROM t" the second marker is at 11 to 12, although its
// colon was the 12th character of the source.
struct Occurrence {
  const char16_t* name;
  Integer start;
  Integer end;
};

// Occurrences are listed in text order, and a name used twice is listed twice.
struct ScanCase {
  const char16_t* sql;
  const char16_t* sent;
  std::vector<Occurrence> occurrences;
};

class ParameterScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ParameterScan, ReplacesParametersAndRecordsWhereTheyStand) {
  const ScanCase& c = GetParam();
  TSqliteCommand command;
  command.SetSQL(c.sql);
  EXPECT_EQ(u8(command.SQL()), u8(c.sent));
  // The counts are fatal assertions because the loop below indexes both lists by the same number.
  ASSERT_EQ(command.ParamsInfo().Count(), static_cast<int>(c.occurrences.size()));
  // With the scan on, there is one descriptor for each occurrence, not for each name, so ":a, :a"
  // gives two.
  ASSERT_EQ(command.Params().Count(), static_cast<Integer>(c.occurrences.size()));
  for (std::size_t i = 0; i < c.occurrences.size(); ++i) {
    const TDAParamInfo& info = *command.ParamsInfo()[static_cast<Integer>(i)];
    SCOPED_TRACE(i);
    EXPECT_EQ(u8(info.ParamName), u8(c.occurrences[i].name));
    EXPECT_EQ(info.StartPosition, c.occurrences[i].start);
    EXPECT_EQ(info.EndPosition, c.occurrences[i].end);
    // The occurrence must point at the very descriptor with the same index, not at an equal one.
    // For a repeated name, a comparison of names alone could not tell them apart.
    EXPECT_EQ(info.ParamRef, command.Params()[static_cast<Integer>(i)]);
    EXPECT_EQ(u8(info.ParamRef->GetName()), u8(c.occurrences[i].name));
  }
}

// A double colon is a cast, and colons inside quotes or comments are plain text. A name may be
// quoted, start with a digit or @, or be a keyword, while a colon before a quoted string or a
// bracket stays as it is. In the case with comments the marker stands at 46 because the skipped
// parts still count, with carriage return and line feed as one character each.
INSTANTIATE_TEST_SUITE_P(
    Statements, ParameterScan,
    ::testing::Values(
        ScanCase{u"SELECT :a, :a FROM t", u"SELECT ?, ? FROM t", {{u"a", 8, 9}, {u"a", 11, 12}}},
        ScanCase{u"SELECT a::int FROM t", u"SELECT a::int FROM t", {}},
        ScanCase{u"SELECT * FROM t WHERE n = :\"my name\"", u"SELECT * FROM t WHERE n = ?", {{u"my name", 27, 28}}},
        ScanCase{u"SELECT ':a' /* :b */ FROM t -- :c\r\nWHERE x = :d",
                 u"SELECT ':a' /* :b */ FROM t -- :c\r\nWHERE x = ?",
                 {{u"d", 46, 47}}},
        ScanCase{u"UPDATE t SET a = :1abc, b = :select WHERE c = :@v",
                 u"UPDATE t SET a = ?, b = ? WHERE c = ?",
                 {{u"1abc", 18, 19}, {u"select", 25, 26}, {u"@v", 37, 38}}},
        ScanCase{u"SELECT :5 + 1, :'s', :( FROM t", u"SELECT ? + 1, :'s', :( FROM t", {{u"5", 8, 9}}}));

TEST(ParameterScanTest, WithoutParameterListWritesThePrefixedName) {
  TSqliteCommand command;
  // Without a list to fill, the name is kept and only its colon is exchanged for the given prefix.
  // The command's own parameters stay empty, so this form can rewrite text without side effects on
  // them.
  EXPECT_EQ(u8(command.ParseSQL(u"SELECT :a FROM t WHERE b = :b", nullptr, u"@")), "SELECT @a FROM t WHERE b = @b");
  EXPECT_EQ(command.Params().Count(), 0);
}

TEST(ParameterScanTest, WithScanOffOccurrencesReuseTheDescriptorsThatExist) {
  TSqliteCommand command;
  command.SetSQL(u"SELECT :a, :b FROM t");
  // The order matters: the two descriptors must be made while the scan is on, and turning it off
  // then keeps the next SetSQL from rebuilding them.
  command.SetProp(prScanParams, false);
  command.SetSQL(u"SELECT :b, :a, :a FROM t");
  ASSERT_EQ(command.Params().Count(), 2);
  ASSERT_EQ(command.ParamsInfo().Count(), 3);
  // Matching goes by name, not by place: :b is now the first occurrence but its descriptor was
  // made second.
  EXPECT_EQ(command.ParamsInfo()[0]->ParamRef, command.Params().FindParam(u"b"));
  EXPECT_EQ(command.ParamsInfo()[1]->ParamRef, command.Params().FindParam(u"a"));
  // Only as many occurrences as there are descriptors find one.
  EXPECT_EQ(command.ParamsInfo()[2]->ParamRef, nullptr);
}

TEST(ParameterScanTest, TurningTheScanOnParsesTheTextAgain) {
  TSqliteCommand command;
  command.SetProp(prScanParams, false);
  command.SetSQL(u"SELECT :a FROM t");
  EXPECT_EQ(command.Params().Count(), 0);
  // No SetSQL follows, so setting the property has to parse the stored text by itself.
  command.SetProp(prScanParams, true);
  EXPECT_EQ(command.Params().Count(), 1);
  EXPECT_EQ(u8(command.SQL()), "SELECT ? FROM t");
}

TEST(ParameterScanTest, DisabledScanSendsTheTextUnchanged) {
  TSqliteCommand command;
  // This goes further than turning prScanParams off, where occurrences are still recorded: here
  // the colon names stay in the text that is sent.
  command.SetProp(prDisableParamScan, true);
  command.SetSQL(u"SELECT :a FROM t");
  EXPECT_EQ(u8(command.SQL()), "SELECT :a FROM t");
  EXPECT_EQ(command.Params().Count(), 0);
}

struct KindCase {
  const char16_t* sql;
  TParsedSQLType kind;
};

class StatementKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(StatementKind, IsReadFromTheLeadingKeywordAndTheClauses) {
  TSqliteCommand command;
  EXPECT_EQ(command.ParseSQLType(GetParam().sql), GetParam().kind);
}

// A SELECT counts as qtSelect only with a FROM of its own; one inside a bracketed subquery does
// not count, which leaves qtSelectProc. INTO makes it qtSelectInto. A leading comment and a WITH
// clause are passed over to reach the main keyword, RETURNING leaves an INSERT an INSERT, and both
// other keywords and empty text give qtUnknown.
INSTANTIATE_TEST_SUITE_P(Statements, StatementKind,
                         ::testing::Values(KindCase{u"SELECT a FROM t", qtSelect},
                                           KindCase{u"select 1 + 2", qtSelectProc},
                                           KindCase{u"SELECT (SELECT x FROM u) AS y", qtSelectProc},
                                           KindCase{u"SELECT a INTO b FROM t", qtSelectInto},
                                           KindCase{u"/* c */ WITH w AS (SELECT 1) SELECT * FROM w", qtSelect},
                                           KindCase{u"INSERT INTO t VALUES (1) RETURNING id", qtInsert},
                                           KindCase{u"UPDATE t SET a = 1", qtUpdate},
                                           KindCase{u"DELETE FROM t", qtDelete},
                                           KindCase{u"CREATE TABLE t (a INT)", qtUnknown}, KindCase{u"", qtUnknown}));

TEST(StatementKindTest, TextWithoutColonStaysUnparsedUntilAsked) {
  TSqliteCommand command;
  command.SetSQL(u"SELECT a FROM t");
  // Without a colon there is nothing to scan for, so the kind is not known yet. Code that relies
  // on it must call ParseSQLType first, as the next line does.
  EXPECT_EQ(command.ParsedSQLType(), qtUnparsed);
  command.ParseSQLType();
  EXPECT_EQ(command.ParsedSQLType(), qtSelect);
}

TEST(StatementKindTest, ScanWithParametersSetsTheKind) {
  TSqliteCommand command;
  // The colon makes the scan run, and the kind is found on the way, here past two leading blanks.
  command.SetSQL(u"  DELETE FROM t WHERE a = :a");
  EXPECT_EQ(command.ParsedSQLType(), qtDelete);
}

// A dialect that stores unquoted identifiers in upper case, to show case handling.
class UpperDialect : public TSQLInfo {
 public:
  UpperDialect() : TSQLInfo(&SQLParserClass<TSQLParser>) {}
  // QuotesNeeded and NormalizeName depend on this answer. With icUpper an unquoted abc means ABC,
  // so lower-case letters survive only inside quotes.
  TIdentCase IdentCase() const override { return icUpper; }
};

struct QuoteCase {
  const char16_t* name;
  bool mixedNeedsQuotes;
  bool upperNeedsQuotes;
};

TEST(SQLInfoTest, QuotesNeededFollowTheIdentifierCase) {
  // Letters, digits, underscore and $ are plain characters, but a leading digit or underscore, a
  // blank or an accented letter calls for quotes in both dialects. Only abc_1$ tells the dialects
  // apart, because its lower-case letters would be folded. An empty name needs no quotes.
  const QuoteCase cases[] = {{u"abc_1$", false, true}, {u"ABC", false, false}, {u"a b", true, true},
                             {u"1a", true, true},      {u"_a", true, true},    {u"\u00e9t\u00e9", true, true},
                             {u"", false, false}};
  TSQLInfo mixed(nullptr);
  UpperDialect upper;
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(u8(c.name));
    EXPECT_EQ(mixed.QuotesNeeded(c.name), c.mixedNeedsQuotes);
    EXPECT_EQ(upper.QuotesNeeded(c.name), c.upperNeedsQuotes);
  }
  EXPECT_EQ(u8(mixed.QuoteIfNeed(u"a b")), "\"a b\"");
  EXPECT_EQ(u8(mixed.QuoteIfNeed(u"ab")), "ab");
  // Quoting a name that already has quotes leaves it alone instead of adding a second pair.
  EXPECT_EQ(u8(mixed.Quote(u"\"ab\"")), "\"ab\"");
  EXPECT_EQ(u8(mixed.UnQuote(u"\"ab\"")), "ab");
  // A quote inside a string constant is doubled, so that it does not end the constant early.
  EXPECT_EQ(u8(mixed.ToStringConst(u"it's")), "'it''s'");
}

// The flags force quotes onto each part or strip them; with both false, quotes stay only where the
// dialect needs them. The last two fields are the results for the two dialects.
struct NormalizeCase {
  const char16_t* value;
  bool quote;
  bool unquote;
  const char* mixed;
  const char* upper;
};

TEST(SQLInfoTest, NormalizeNameHandlesEveryDottedPart) {
  // The quoted ab loses its quotes in the mixed dialect but keeps them in the upper one, where a
  // bare ab would become AB. A dot inside quotes does not separate parts, so only the z of "x.y".z
  // is folded. Stripping quotes cannot be undone: s.a.b no longer shows where the name began. An
  // empty name stays empty even when quotes are asked for.
  const NormalizeCase cases[] = {
      {u"\"ab\"", false, false, "ab", "\"ab\""},
      {u"ab", false, false, "ab", "AB"},
      {u"\"a b\".c", false, false, "\"a b\".c", "\"a b\".C"},
      {u"s.t", true, false, "\"s\".\"t\"", "\"s\".\"t\""},
      {u"\"s\".\"a.b\"", false, true, "s.a.b", "s.a.b"},
      {u"\"x.y\".z", false, false, "\"x.y\".z", "\"x.y\".Z"},
      {u"", true, false, "", ""},
  };
  TSQLInfo mixed(nullptr);
  UpperDialect upper;
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(u8(c.value));
    EXPECT_EQ(u8(mixed.NormalizeName(c.value, c.quote, c.unquote)), c.mixed);
    EXPECT_EQ(u8(upper.NormalizeName(c.value, c.quote, c.unquote)), c.upper);
  }
}

TEST(SQLInfoTest, SplitObjectNameKeepsDotsInsideQuotes) {
  const struct {
    const char16_t* name;
    const char* catalog;
    const char* schema;
    const char* object;
  } cases[] = {
      {u"c.\"s.x\".t", "c", "\"s.x\"", "t"}, {u"s.t", "", "s", "t"},          {u"t", "", "", "t"},
      {u"a.b.c.d", "b", "c", "d"},           {u"\"t.u\"", "", "", "\"t.u\""},
  };
  TSQLInfo info(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(u8(c.name));
    TSQLObjectInfo object;
    // Parts are assigned from the right: object, then schema, then catalog. In a.b.c.d that gives
    // d, c and b, and the a in front is dropped. Quotes stay on the parts.
    info.SplitObjectName(c.name, object);
    EXPECT_EQ(u8(object.Catalog), c.catalog);
    EXPECT_EQ(u8(object.Schema), c.schema);
    EXPECT_EQ(u8(object.Name), c.object);
  }
}

TEST(SQLInfoTest, NamesToListDropsBlanksAndEmptyItems) {
  TSQLInfo info(nullptr);
  rtl::TStringList list;
  // Both the semicolon and the comma separate names. Quotes come off on the way into the list, and
  // NamesFromList puts them back where the dialect needs them, so the name with a blank makes the
  // round trip.
  info.NamesToList(u" a ;b,, \"c d\" ;", list);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(u8(list.Strings(0)), "a");
  EXPECT_EQ(u8(list.Strings(1)), "b");
  EXPECT_EQ(u8(list.Strings(2)), "c d");
  EXPECT_EQ(u8(info.NamesFromList(list)), "a;b;\"c d\"");
}

// Joins name and alias with a blank, and leaves the blank out when there is no alias, so that
// whole lists can be compared as text.
std::vector<std::string> tables(const TCRTablesInfo& info) {
  std::vector<std::string> result;
  for (Integer i = 0; i < info.Count(); ++i) {
    const TCRTableInfo& table = *info.Items(i);
    result.push_back(u8(table.TableName()) + (table.TableAlias().empty() ? "" : " " + u8(table.TableAlias())));
  }
  return result;
}

struct TablesCase {
  const char16_t* sql;
  std::vector<std::string> tables;
};

class TablesOfStatement : public ::testing::TestWithParam<TablesCase> {};

TEST_P(TablesOfStatement, AreReadFromTheOuterFromList) {
  TSQLInfo info(&SQLParserClass<TSQLParser>);
  TCRTablesInfo tablesInfo;
  info.ParseTablesInfo(GetParam().sql, tablesInfo);
  EXPECT_EQ(tables(tablesInfo), GetParam().tables);
}

// Brackets around a join are entered, but a subquery or a function call in the FROM list gives no
// entry. The name of a WITH query is recorded like a table, while the tables inside its body are
// not. Quoted and qualified names keep their quotes and schema. Anything but a SELECT leaves the
// list empty.
INSTANTIATE_TEST_SUITE_P(
    Statements, TablesOfStatement,
    ::testing::Values(
        TablesCase{u"SELECT * FROM a, b x, (SELECT * FROM z) d, c JOIN e ON (c.i = e.i) WHERE a.i = 1",
                   {"a", "b x", "c", "e"}},
        // Named once without alias and once with one: recorded once.
        TablesCase{u"SELECT * FROM a, a AS y ORDER BY 1", {"a"}},
        TablesCase{u"WITH w AS (SELECT * FROM q) SELECT * FROM w LEFT OUTER JOIN s.\"T 1\" t ON w.i = t.i",
                   {"w", "s.\"T 1\" t"}},
        TablesCase{u"SELECT * FROM (a INNER JOIN b ON a.i = b.i) LEFT JOIN c ON c.i = a.i", {"a", "b", "c"}},
        TablesCase{u"SELECT f(x) FROM g(1) WHERE 1 = 1", {}}, TablesCase{u"UPDATE t SET a = 1", {}}));

// Brackets up to the limit are read; one level more, or a hostile hundred thousand, give the
// error naming the limit instead of exhausting the stack.
TEST(TablesInfoTest, BracketNestingIsBounded) {
  struct Case {
    std::size_t depth;
    bool accepted;
  };
  for (const Case& c : {Case{TSQLInfo::kMaxFromListDepth, true}, Case{TSQLInfo::kMaxFromListDepth + 1, false},
                        Case{100000, false}}) {
    SCOPED_TRACE(c.depth);
    // A depth of 2 gives "SELECT * FROM ((a JOIN b ON a.i = b.i))".
    const String sql = u"SELECT * FROM " + String(c.depth, u'(') + u"a JOIN b ON a.i = b.i" + String(c.depth, u')');
    TSQLInfo info(&SQLParserClass<TSQLParser>);
    TCRTablesInfo tablesInfo;
    try {
      info.ParseTablesInfo(sql, tablesInfo);
      // Both ways out check the flag, so neither a missing error nor an unexpected one can pass.
      EXPECT_TRUE(c.accepted);
      EXPECT_EQ(tables(tablesInfo), (std::vector<std::string>{"a", "b"}));
    } catch (const rtl::Exception& e) {
      EXPECT_FALSE(c.accepted);
      // The number is written out here, so a change to kMaxFromListDepth has to be made in this
      // text too.
      EXPECT_EQ(u8(e.Message()), "Brackets in the FROM list are nested deeper than 256");
    }
  }
}

TEST(TablesInfoTest, LooksUpByNameAndAliasHonouringCase) {
  TCRTablesInfo info;
  info.Add()->SetTableName(u"Orders");
  TCRTableInfo* second = info.Add();
  second->SetTableName(u"lines");
  second->SetTableAlias(u"L");
  // Case is ignored until SetCaseSensitive is called; after that, the lookups change for entries
  // that were added earlier as well.
  EXPECT_EQ(info.IndexByName(u"ORDERS"), 0);
  EXPECT_EQ(info.IndexByAlias(u"l"), 1);
  EXPECT_EQ(info.FindByNameAndAlias(u"lines", u"l"), second);
  info.SetCaseSensitive(true);
  EXPECT_EQ(info.IndexByName(u"ORDERS"), -1);
  EXPECT_EQ(info.IndexByAlias(u"L"), 1);
  // An entry added between BeginUpdate and EndUpdate must be found at once, and at the same index
  // after the update ends.
  info.BeginUpdate();
  info.Add()->SetTableName(u"late");
  EXPECT_EQ(info.IndexByName(u"late"), 2);
  info.EndUpdate();
  EXPECT_EQ(info.IndexByName(u"late"), 2);
  // Three entries are in the list by now, so 3 is the first index past the end.
  EXPECT_THROW(info.Items(3), rtl::EListError);
  try {
    info.Items(-1);
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(u8(e.Message()), "List index out of bounds (-1)");
  }
}

struct Column {
  std::string name;
  std::string table;
  std::string expr;
  std::string alias;
  // Lets EXPECT_EQ compare whole vectors of columns, field by field.
  bool operator==(const Column&) const = default;
};

// GoogleTest uses this operator to print a column when the lists differ.
std::ostream& operator<<(std::ostream& out, const Column& c) {
  return out << "{" << c.name << "|" << c.table << "|" << c.expr << "|" << c.alias << "}";
}

TEST(ColumnsInfoTest, SelectListItemsGiveNamesTablesExpressionsAndAliases) {
  TSQLInfo info(&SQLParserClass<TSQLParser>);
  TCRColumnsInfo columns;
  // The items come from the main SELECT: its DISTINCT is skipped, and the 1 inside the WITH query
  // gives no column.
  info.ParseColumnsInfo(
      u"WITH w AS (SELECT 1) SELECT DISTINCT a, t.b AS bb, s.t.c cc, *, t.*, a + b total, count(*) n, NULL, "
      u"'x' q, \"Q d\" FROM t",
      columns);
  std::vector<Column> actual;
  for (Integer i = 0; i < columns.Count(); ++i)
    actual.push_back({u8(columns[i]->Name), u8(columns[i]->Table), u8(columns[i]->Expr), u8(columns[i]->Alias)});
  // A plain column fills name and table, and a qualified one is split at its last dot, so s.t.c
  // gives c and s.t. Other items leave the name empty and go into the expression without their
  // blanks, as a + b becomes a+b; NULL is treated this way too. An alias is found with or without
  // AS, and a quoted name loses its quotes.
  const std::vector<Column> expected = {
      {"a", "", "", ""},    {"b", "t", "", "bb"},     {"c", "s.t", "", "cc"},    {"*", "", "", ""},
      {"*", "t", "", ""},   {"", "", "a+b", "total"}, {"", "", "count(*)", "n"}, {"", "", "NULL", ""},
      {"", "", "'x'", "q"}, {"Q d", "", "", ""},
  };
  EXPECT_EQ(actual, expected);
}

TEST(ColumnsInfoTest, ReadersNeedAParserClass) {
  // The null that is enough for the name helpers must raise an assertion in both readers.
  TSQLInfo info(nullptr);
  TCRColumnsInfo columns;
  TCRTablesInfo tablesInfo;
  EXPECT_THROW(info.ParseColumnsInfo(u"SELECT a FROM t", columns), rtl::EAssertionFailed);
  EXPECT_THROW(info.ParseTablesInfo(u"SELECT a FROM t", tablesInfo), rtl::EAssertionFailed);
}

}  // namespace
}  // namespace velmora::dac
