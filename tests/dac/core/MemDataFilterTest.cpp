// Filter and constraint expressions over records of the store.

#include <gtest/gtest.h>

#include "RecordStoreFixture.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testing::TestStore;

// Builds and opens the five-record store that the store-backed tests here share. The values are
// picked so that each filter has a distinct answer: record 1 has a null X, record 3 has a null
// ORDER DATE, and records 3 and 4 differ only in the character that a "_" wildcard would cover.
// Changing a row changes the expected ID strings below.
std::unique_ptr<TestStore> people() {
  auto store = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{
      {u"ID", dtInt32}, {u"NAME", dtWStr, 20}, {u"QTY", dtInt32}, {u"X", dtInt32}, {u"OK", dtBool},
      {u"ORDER DATE", dtDateTime}});
  // Dates count in whole days, so day + 1 is March 2 and day + 2 is March 3.
  const double day = rtl::EncodeDate(2024, 3, 1);
  store->rows = {
      {Variant(1), Variant(u"John"), Variant(0), rtl::Null(), Variant(true), Variant::FromDate(day)},
      {Variant(2), Variant(u"Jane"), Variant(1), Variant(3), Variant(false), Variant::FromDate(day + 1)},
      {Variant(3), Variant(u"a_b"), Variant(5), Variant(7), Variant(true), rtl::Null()},
      {Variant(4), Variant(u"axb"), Variant(6), Variant(5), Variant(false), Variant::FromDate(day + 2)},
      {Variant(5), Variant(u"it's"), Variant(3), Variant(9), Variant(true), Variant::FromDate(day)},
  };
  store->Open();
  return store;
}

// Returns the IDs of the visible records run together, which stays readable only while each ID is
// a single digit. The filter remains installed afterwards, and an exception from a refused text
// passes through to the caller.
std::string idsFor(TestStore& store, const char16_t* filter) {
  store.SetFilterText(filter);
  store.FilterUpdated();
  std::string ids;
  for (const std::string& id : store.column(u"ID")) ids += id;
  return ids;
}

TEST(FilterExpressionTest, SelectsTheRecordsItDescribes) {
  auto store = people();
  struct Case {
    const char16_t* filter;
    const char* ids;
  };
  // BETWEEN includes both bounds: QTY 1, 5 and 3 give "235". A null matches neither side of a
  // comparison, so record 1 is missing from both X > 5 and X < 5. An unescaped "_" accepts "a_b"
  // and "axb", while the escaped one accepts only the literal underscore.
  const Case cases[] = {
      {u"", "12345"},
      {u"   ", "12345"},
      {u"NAME = 'Jo%'", "1"},
      {u"NAME LIKE 'J_hn'", "1"},
      {u"NAME LIKE 'a\\_b'", "3"},
      {u"NAME LIKE 'a_b'", "34"},
      {u"NAME NOT LIKE 'J%'", "345"},
      {u"QTY BETWEEN 1 AND 5", "235"},
      {u"QTY NOT BETWEEN 1 AND 5", "14"},
      {u"ID IN (1, 2, 3)", "123"},
      {u"ID NOT IN (1, 2)", "345"},
      {u"X IS NULL", "1"},
      {u"X IS NOT NULL", "2345"},
      {u"X > 5", "35"},
      {u"X < 5", "2"},
      {u"ID = 1 AND QTY = 0 OR ID = 5", "15"},    // (A AND B) OR C
      {u"ID = 5 OR ID = 1 AND QTY = 1", "5"},     // A OR (B AND C)
      {u"NOT ID = 1 AND QTY > 4", "34"},          // (NOT A) AND B
      {u"NOT (ID = 1 OR QTY > 4)", "25"},
      {u"(ID = 1 OR ID = 2) AND OK = TRUE", "1"},
      {u"OK = FALSE", "24"},
      {u"NAME = 'it''s'", "5"},
      {u"ID >= -1 AND ID <= +2", "12"},
      {u"UPPER(NAME) = 'JOHN'", "1"},
      {u"LOWER(NAME) = 'jane'", "2"},
      {u"NAME = LOWER('JANE')", ""},  // case counts in the match
      {u"TRUE", "12345"},
      {u"FALSE", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(idsFor(*store, c.filter), c.ids) << rtl::StringToUTF8(c.filter);
}

TEST(FilterExpressionTest, DatesCaseAndExactMatching) {
  auto store = people();
  // The literal is formatted by the same library that handles dates, so the test does not depend
  // on one fixed date layout. March 2 belongs to record 2 alone.
  const String date = rtl::DateToStr(rtl::EncodeDate(2024, 3, 2));
  EXPECT_EQ(idsFor(*store, (u"[ORDER DATE] = '" + date + u"'").c_str()), "2");
  // Only record 4 is later; record 3 has no date and stays out.
  EXPECT_EQ(idsFor(*store, (u"[ORDER DATE] > '" + date + u"'").c_str()), "4");
  EXPECT_THROW(idsFor(*store, u"[ORDER DATE] = 'not a date'"), rtl::Exception);

  // The option is set before idsFor, which then sets the text and updates the filter again, so the
  // test does not rely on a switch affecting a filter already in place.
  store->SetFilterCaseInsensitive(true);
  EXPECT_EQ(idsFor(*store, u"NAME = 'JOHN'"), "1");
  EXPECT_EQ(idsFor(*store, u"NAME IN ('jane', 'x')"), "2");
  store->SetFilterCaseInsensitive(false);

  // With partial comparison off, "%" in an "=" comparison is an ordinary character, so 'Jo%' no
  // longer finds John.
  store->SetFilterNoPartialCompare(true);
  EXPECT_EQ(idsFor(*store, u"NAME = 'Jo%'"), "");
  EXPECT_EQ(idsFor(*store, u"NAME = 'John'"), "1");
  EXPECT_EQ(idsFor(*store, u"NAME LIKE 'Jo*'"), "");  // a final "*" is literal then
  store->SetFilterNoPartialCompare(false);
  EXPECT_EQ(idsFor(*store, u"NAME LIKE 'Jo*'"), "1");
}

TEST(FilterExpressionTest, MalformedTextsAreRefused) {
  auto store = people();
  struct Case {
    const char16_t* filter;
    const char16_t* message;
  };
  // All but the last are syntax errors. NOPE = 1 is well formed and fails on the field lookup,
  // hence its own message.
  const Case cases[] = {
      {u"ID = 1 QTY", u"Illegal filter expression"},
      {u"ID =", u"Illegal filter expression"},
      {u"(ID = 1", u"Illegal filter expression"},
      {u"ID IN ()", u"Illegal filter expression"},
      {u"ID IN (1, 2", u"Illegal filter expression"},
      {u"ID BETWEEN 1 OR 2", u"Illegal filter expression"},
      {u"ID IS 5", u"Illegal filter expression"},
      {u"ID NOT = 5", u"Illegal filter expression"},
      {u"NOPE = 1", u"Field NOPE not found"},
  };
  // SetFilterText has to throw by itself, without FilterUpdated. ADD_FAILURE records a missing
  // exception and lets the remaining cases run.
  for (const Case& c : cases) {
    try {
      store->SetFilterText(c.filter);
      ADD_FAILURE() << rtl::StringToUTF8(c.filter);
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << rtl::StringToUTF8(c.filter);
    }
    EXPECT_EQ(store->FilterExpression(), nullptr);
  }
}

// A filter built from a long selection: chains of any length work, nesting past the limit is
// a syntax error, never a crash.
TEST(FilterExpressionTest, LongChainsRunAndDeepNestingIsRefused) {
  auto store = people();
  constexpr int terms = 100000;
  // Joins terms - 1 numbered copies of a term and one closing term. "#" becomes 6, 7, up to
  // 100004, all above the IDs in the store, so the numbered terms come out alike for every record
  // and the closing term decides the result.
  const auto chain = [](const char16_t* term, const char16_t* joint, const char16_t* last) {
    String text;
    for (int i = 0; i < terms - 1; ++i) text += rtl::StringReplace(term, u"#", rtl::IntToStr(i + 6)) + joint;
    return text + last;
  };
  const auto nots = [](int count) {
    String text;
    for (int i = 0; i < count; ++i) text += u"NOT ";
    return text + u"ID = 1";
  };
  const auto nested = [](int depth) { return String(depth, u'(') + u"ID = 1" + String(depth, u')'); };
  struct Case {
    String filter;
    const char* ids;
  };
  // With ID < # true throughout, ID <> 3 leaves "1245". In the mixed case, ID > 1 also drops
  // record 1, giving "245". An even number of NOTs cancels out and an odd one inverts, so 100000
  // select record 1 and 99999 select the rest. The last case has exactly MaxFilterNesting
  // parentheses, which shows that the NOT before them does not use up a level.
  const Case cases[] = {
      {chain(u"ID = #", u" OR ", u"ID = 2"), "2"},
      {chain(u"ID < #", u" AND ", u"ID <> 3"), "1245"},
      {chain(u"NAME = 'x#'", u" OR ", u"NAME = 'Jane'"), "2"},
      {chain(u"X = -#", u" OR ", u"X IS NULL"), "1"},
      {u"ID = 4 OR " + chain(u"ID < #", u" AND ", u"ID <> 3") + u" AND ID > 1", "245"},
      {nots(terms), "1"},
      {nots(terms - 1), "2345"},
      {nested(MaxFilterNesting), "1"},
      {u"NOT (" + nested(MaxFilterNesting - 1) + u")", "2345"},
  };
  // The filter texts can be huge, so a failure prints just the first 60 characters.
  for (const Case& c : cases) EXPECT_EQ(idsFor(*store, c.filter.c_str()), c.ids) << rtl::StringToUTF8(c.filter.substr(0, 60));
  // One level past the limit checks the exact boundary; 100000 levels check that the refusal comes
  // before recursion can exhaust the stack.
  for (const int depth : {MaxFilterNesting + 1, terms}) {
    try {
      store->SetFilterText(nested(depth));
      ADD_FAILURE() << depth;
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), u"Illegal filter expression") << depth;
    }
    // The loop above left an accepted filter installed, so a null here also shows that a refused
    // text discards the earlier expression.
    EXPECT_EQ(store->FilterExpression(), nullptr);
  }
  // Constraints are checked by walking the tree itself.
  TFieldDesc* qty = store->FieldByName(u"QTY");
  // VALUE stands for the value passed to CheckConstraint. It is 0 and matches none of the numbered
  // terms, so the check has to reach ID = 1 at the far end: the first record passes and the
  // second, with ID 2, throws.
  TFieldConstraint wide(store.get(), chain(u"VALUE = #", u" OR ", u"ID = 1"), u"wide rule", qty, true);
  const std::int32_t value = 0;
  std::vector<Byte> first = store->makeRecord({Variant(1), Variant(u"A"), Variant(0)});
  store->CheckConstraint(*qty, first.data(), &value, wide);
  std::vector<Byte> second = store->makeRecord({Variant(2), Variant(u"B"), Variant(0)});
  EXPECT_THROW(store->CheckConstraint(*qty, second.data(), &value, wide), rtl::Exception);
  // The text is parsed in the constructor, so a constraint nested too deeply is never created.
  EXPECT_THROW(TConstraint(store.get(), nested(terms), u"m", true), rtl::Exception);
}

TEST(FilterExpressionTest, LikeOnALongValueFinishes) {
  TData data;
  // A backtracking matcher needs exponential time for this; the result must still be exact.
  const String value(4000, u'a');
  String pattern;
  for (int i = 0; i < 40; ++i) pattern += u"%a";
  EXPECT_FALSE(data.MatchLikePattern(value, pattern + u"%b"));
  EXPECT_TRUE(data.MatchLikePattern(value + u"b", pattern + u"%b"));
  struct Case {
    const char16_t* value;
    const char16_t* pattern;
    bool matches;
  };
  // "%" accepts an empty value but "_" needs one character. "*" works as a wildcard at both ends.
  // A backslash escapes "_", yet before an ordinary letter such as "c" it stands for itself.
  const Case cases[] = {{u"", u"%", true},         {u"", u"_", false},        {u"abc", u"a%", true},
                        {u"abc", u"%c", true},     {u"abc", u"a_c", true},    {u"abc", u"ab", false},
                        {u"a_c", u"a\\_c", true},  {u"abc", u"a\\_c", false}, {u"a\\c", u"a\\c", true},
                        {u"abc", u"*b*", true},    {u"ABC", u"abc", false}};
  for (const Case& c : cases)
    EXPECT_EQ(data.MatchLikePattern(c.value, c.pattern), c.matches)
        << rtl::StringToUTF8(c.value) << " LIKE " << rtl::StringToUTF8(c.pattern);
}

TEST(ConstraintTest, FieldAndRecordConstraints) {
  auto store = people();
  TFieldDesc* qty = store->FieldByName(u"QTY");
  // A constraint that refers only to VALUE is not complex; one that names a field, like ID below,
  // is.
  TFieldConstraint own(store.get(), u"VALUE > 0", u"Quantity must be positive", qty, true);
  EXPECT_FALSE(own.ComplexConstraint());
  TFieldConstraint other(store.get(), u"ID > 0", u"needs ID", qty, true);
  EXPECT_TRUE(other.ComplexConstraint());

  std::vector<Byte> record = store->makeRecord({Variant(1), Variant(u"A"), Variant(0)});
  const std::int32_t newValue = 4;
  // The record still holds QTY 0, which would break the rule. The check passes because it looks at
  // the new value, 4.
  store->CheckConstraint(*qty, record.data(), &newValue, own);
  const std::int32_t bad = -1;
  try {
    store->CheckConstraint(*qty, record.data(), &bad, own);
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Quantity must be positive");
  }

  store->Constraints().Add(new TConstraint(store.get(), u"QTY > 0 OR ID = 1", u"first rule", true));
  store->Constraints().Add(new TConstraint(store.get(), u"ID < 3", u"second rule", true));
  // Record 1 has QTY 0 but passes the first rule through ID = 1, and the second because 1 < 3.
  store->CheckConstraints(record.data(), store->Constraints());
  // ID 3 with QTY 0 breaks both rules. The message must come from the one added first, so the
  // order of Add calls decides which error is reported.
  std::vector<Byte> third = store->makeRecord({Variant(3), Variant(u"C"), Variant(0)});
  try {
    store->CheckConstraints(third.data(), store->Constraints());
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"first rule");
  }
  EXPECT_THROW(TConstraint(store.get(), u"QTY >", u"m", true), rtl::Exception);
}

}  // namespace
}  // namespace velmora::dac
