/*
 * Checks locale-aware comparison, sort keys, case mapping and identifier rules against tables of
 * expected results. Conversions and comparisons read two process-wide settings, the locale name
 * and the ANSI code page, so the fixture sets a known locale before each test and puts both back
 * afterwards. Tests that need another locale or page switch it midway and rely on that cleanup.
 * Comparisons are reduced to their sign before they are checked, and sort keys are held to the
 * order that the direct comparison gives.
 */
#include "platform/rtl/Collation.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

// Pins the process locale for the test and restores it afterwards.
class Collation : public ::testing::Test {
 protected:
  // The old name must be read before the new one is set, or TearDown would restore ro_RO. The
  // expected signs below depend on Romanian order.
  void SetUp() override {
    saved_ = LocaleName();
    SetLocaleName("ro_RO");
  }
  void TearDown() override {
    SetLocaleName(saved_);
    SetACP(CP_UTF8);
  }

 private:
  std::string saved_;
};

// Only the direction of a comparison matters, not its size: -7 gives 0 - 1 = -1, and 0 stays 0.
int sign(int value) { return (value > 0) - (value < 0); }

TEST_F(Collation, LocaleComparesWithAndWithoutCase) {
  struct Case {
    String a, b;
    int text, str;  // signs of AnsiCompareText and AnsiCompareStr
  };
  const Case cases[] = {
      {u"abc", u"ABC", 0, -1},                  // lower case first when case counts
      {u"a", u"B", -1, -1},                     // ordinal order would put "B" first
      {u"\u0103a", u"az", 1, 1},                // Romanian: ă is a letter after a
      {u"\u0219tefan", u"\u0218TEFAN", 0, -1},
      {u"e", u"\u00E9", -1, -1},                // accents count even ignoring case
      {u"e\u0301", u"\u00C9", 0, -1},           // decomposed equals composed
      {u"a\u0001", u"a", 0, 1},                 // ignorable to the collator, yet not the same text
      {u"", u"a", -1, -1},
      {u"Ciorb\u0103", u"ciorb\u0103", 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(AnsiCompareText(c.a, c.b)), c.text) << StringToUTF8(c.a) << " / " << StringToUTF8(c.b);
    // Swapping the arguments must flip the sign, which a comparison has to honour before it can be
    // used for sorting.
    EXPECT_EQ(sign(AnsiCompareText(c.b, c.a)), -c.text) << StringToUTF8(c.a);
    EXPECT_EQ(sign(AnsiCompareStr(c.a, c.b)), c.str) << StringToUTF8(c.a) << " / " << StringToUTF8(c.b);
    EXPECT_EQ(AnsiSameText(c.a, c.b), c.text == 0);
  }
}

TEST_F(Collation, TheLocaleSettingDecidesTheOrder) {
  EXPECT_GT(AnsiCompareText(u"\u0103a", u"az"), 0);
  SetLocaleName("en_US");
  // In English order ă is an accented a, so the second letters decide and a comes before z. In
  // Romanian the first letters already differ.
  EXPECT_LT(AnsiCompareText(u"\u0103a", u"az"), 0);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  SetLocaleName("ro_RO");
  EXPECT_EQ(GetThreadLocale(), 0x0418u);
}

TEST_F(Collation, CompareStringFollowsThePlatformCall) {
  const Char* a = u"abc";
  const Char* b = u"ABD";
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b, -1), CSTR_LESS_THAN);
  // A length of 2 stops before c and D, leaving "ab" against "AB"; -1 above reads up to the
  // terminator.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, 2, b, 2), CSTR_EQUAL);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, SORT_STRINGSORT, a, 2, b, 2), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, b, 3, a, 3), CSTR_GREATER_THAN);
  // An unsupported flag yields 0, which is distinct from all three CSTR results.
  EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0x10, a, 3, b, 3), 0);
  // The invariant locale does not know the Romanian letters.
  EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, 0, u"\u0103a", -1, u"az", -1), CSTR_LESS_THAN);
  EXPECT_EQ(CompareStringW(0x0409, 0, u"\u0103a", -1, u"az", -1), CSTR_LESS_THAN);
  // Bytes are read in the ANSI code page.
  SetACP(1250);
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "\xC3", -1, "\xE3", -1), CSTR_EQUAL);  // Ă, ă
  // The literal is split because a hex escape takes every hex digit after it, so "\xE3a" would be
  // read as one oversized character.
  EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "\xE3" "a", 2, "az", 2), CSTR_GREATER_THAN);
}

TEST_F(Collation, SortKeysOrderAsCompareStringDoes) {
  // Texts the collator finds equal but that are not the same, prefixes, case and accents.
  const String texts[] = {u"",       u"a",          u"A",      u"ab",     u"aB",        u"a\u0001", u"e\u0301",
                          u"\u00C9", u"\u00E9",    u"\u0103a", u"az",     u"\u0219tefan", u"\u0218TEFAN", u"b"};
  for (const Cardinal flags : {Cardinal{SORT_STRINGSORT}, Cardinal{SORT_STRINGSORT | NORM_IGNORECASE}}) {
    for (const String& a : texts) {
      // Keys are compared bytewise as unsigned values, with no further call to the collator.
      const std::string keyA = CompareStringSortKey(LOCALE_USER_DEFAULT, flags, a);
      for (const String& b : texts) {
        const std::string keyB = CompareStringSortKey(LOCALE_USER_DEFAULT, flags, b);
        // Subtracting CSTR_EQUAL turns 1, 2, 3 into -1, 0, 1. A failed call would give -2, which
        // no sign can match.
        const int expected = CompareStringW(LOCALE_USER_DEFAULT, flags, a.data(), static_cast<int>(a.size()),
                                            b.data(), static_cast<int>(b.size())) -
                             CSTR_EQUAL;
        EXPECT_EQ(sign(keyA.compare(keyB)), expected) << StringToUTF8(a) << " / " << StringToUTF8(b) << " " << flags;
      }
    }
  }
}

TEST_F(Collation, ComparesOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector is never resized, so no lock is needed;
  // the counts are read after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 500; ++i)
        if (AnsiCompareText(u"\u0219a", u"\u0218B") >= 0 || !AnsiSameText(u"\u021B", u"\u021A")) ++failures[t];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST_F(Collation, CaseMappingIsSimpleAndKeepsTheLength) {
  struct Case {
    const char* locale;
    String text, upper, lower;
  };
  // Full case mapping would turn ß into SS; the simple mapping leaves it alone. Turkish pairs i
  // with İ and ı with I, so the same text gives different results under tr_TR.
  const Case cases[] = {
      {"ro_RO", u"\u0219i \u021Bar\u0103", u"\u0218I \u021AAR\u0102", u"\u0219i \u021Bar\u0103"},
      {"ro_RO", u"Stra\u00DFe", u"STRA\u00DFE", u"stra\u00DFe"},  // ß has no one-letter capital
      {"ro_RO", u"\U00010428x", u"\U00010400X", u"\U00010428x"},  // outside the BMP
      {"ro_RO", u"iI\u0130\u0131", u"II\u0130I", u"iii\u0131"},
      {"tr_TR", u"iI\u0130\u0131", u"\u0130I\u0130I", u"i\u0131i\u0131"},
      {"ro_RO", u"123-_", u"123-_", u"123-_"},
  };
  for (const auto& c : cases) {
    SetLocaleName(c.locale);
    EXPECT_EQ(AnsiUpperCase(c.text), c.upper) << c.locale << " " << StringToUTF8(c.text);
    EXPECT_EQ(AnsiLowerCase(c.text), c.lower) << c.locale << " " << StringToUTF8(c.text);
  }
}

TEST_F(Collation, IdentifiersStartWithALetterOrUnderscore) {
  struct Case {
    String ident;
    bool allowDots, valid;
  };
  // With dots allowed, every part must be an identifier itself, so a trailing, leading or doubled
  // dot fails on its empty part.
  const Case cases[] = {
      {u"Memo1", false, true},      {u"_x", false, true},       {u"Pre\u021B", false, true},
      {u"1Memo", false, false},     {u"", false, false},        {u"Memo 1", false, false},
      {u"Page1.Memo1", false, false}, {u"Page1.Memo1", true, true}, {u"Page1.", true, false},
      {u".Memo1", true, false},     {u"a..b", true, false},     {u"a-b", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidIdent(c.ident, c.allowDots), c.valid) << StringToUTF8(c.ident);
}

}  // namespace
}  // namespace velmora::rtl
