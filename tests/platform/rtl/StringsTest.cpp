/*
 * Compares the text routines, and the exception types that carry their text, with fixed
 * expectations. UTF-8 and UTF-16 are converted both ways with malformed input included, the
 * 1-based editing functions are driven past both ends of a text, and exceptions are thrown and
 * read back as String and as UTF-8. The tests share no state, so their order does not matter.
 */
#include "platform/rtl/Strings.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace velmora::rtl {
namespace {

struct Utf8Case {
  std::string utf8;
  String utf16;
};

TEST(Utf8Conversion, DecodesValidAndReplacesInvalidSequences) {
  const Utf8Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC8\x99i \xC8\x9B", u"\u0219i \u021B"},  // ș and ț
      {"\xF0\x9F\x98\x80", u"\U0001F600"},         // a surrogate pair
      {"\xC0\x80", u"\uFFFD\uFFFD"},               // overlong lead byte, then a stray continuation
      {"\xE2\x82", u"\uFFFD"},                     // truncated at the end
      {"\xE2\x82" "A", u"\uFFFDA"},                // truncated before ASCII
      {"\xED\xA0\x80", u"\uFFFD"},                 // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},             // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(UTF8ToString(c.utf8), c.utf16) << c.utf8;
}

TEST(Utf8Conversion, RoundTripsAndReplacesLoneSurrogates) {
  const String text = u"Gata \u0218\u021A \U0001F600 \u20AC";
  EXPECT_EQ(UTF8ToString(StringToUTF8(text)), text);
  // A lone surrogate cannot be written as an escape in a literal, hence the cast from a number.
  // The x behind it must survive, so the replacement may consume just the one unpaired unit.
  EXPECT_EQ(StringToUTF8(String(1, Char(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(StringToUTF8(String(1, Char(0xDC00))), "\xEF\xBF\xBD");
}

TEST(StringRoutines, CopyPosDeleteInsertClampLikeTheOriginal) {
  EXPECT_EQ(Copy(u"abcdef", 2, 3), u"bcd");
  // A start below 1 is moved to 1 without shortening the count: the result is ab, not a.
  EXPECT_EQ(Copy(u"abcdef", 0, 2), u"ab");
  EXPECT_EQ(Copy(u"abcdef", 5, 100), u"ef");
  EXPECT_EQ(Copy(u"abcdef", 7, 1), u"");
  EXPECT_EQ(Copy(u"abcdef", 2, -1), u"");
  EXPECT_EQ(Pos(u"cd", u"abcdcd"), 3);
  // The search starts at the d in position 4 and so misses the match at 3. The result still counts
  // from the start of the text.
  EXPECT_EQ(Pos(u"cd", u"abcdcd", 4), 5);
  EXPECT_EQ(Pos(u"", u"abc"), 0);
  EXPECT_EQ(Pos(u"x", u"abc"), 0);
  String s = u"abcdef";
  Delete(s, 2, 2);
  EXPECT_EQ(s, u"adef");
  Delete(s, 10, 1);
  EXPECT_EQ(s, u"adef");
  Insert(u"XY", s, 2);
  EXPECT_EQ(s, u"aXYdef");
  Insert(u"!", s, 100);
  EXPECT_EQ(s, u"aXYdef!");
}

TEST(StringRoutines, ReplaceTrimAndAsciiCase) {
  EXPECT_EQ(StringReplace(u"a.b.c", u".", u"::"), u"a::b.c");
  EXPECT_EQ(StringReplace(u"a.b.c", u".", u"::", rfReplaceAll), u"a::b::c");
  EXPECT_EQ(StringReplace(u"Abc aBC", u"bc", u"-", rfReplaceAll | rfIgnoreCase), u"A- a-");
  EXPECT_EQ(StringReplace(u"abc", u"", u"x", rfReplaceAll), u"abc");
  // Trimming takes control characters such as \x01 as well as blanks, and leaves the inner space
  // alone.
  EXPECT_EQ(Trim(u" \t\r\n x y \x01"), u"x y");
  EXPECT_EQ(TrimLeft(u"  x "), u"x ");
  EXPECT_EQ(TrimRight(u"  x "), u"  x");
  EXPECT_EQ(UpperCase(String(u"abz\u0219")), u"ABZ\u0219");
  EXPECT_LT(CompareText(u"abc", u"ABD"), 0);
  EXPECT_EQ(CompareText(u"abc", u"ABC"), 0);
  EXPECT_TRUE(SameText(u"Gata", u"gATA"));
  EXPECT_FALSE(SameText(u"Gata", u"Gat"));
  EXPECT_GT(CompareStr(u"b", u"a"), 0);
  // The lowest Int64 has no literal of its own, because the minus sign would apply to a number
  // already out of range.
  EXPECT_EQ(IntToStr(-9223372036854775807LL - 1), u"-9223372036854775808");
}

TEST(Exceptions, CarryTextClassNameAndUtf8What) {
  try {
    throw EConvertError(u"'\u0219' is not a valid integer value");
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), u"EConvertError");
    EXPECT_STREQ(e.what(), "'\xC8\x99' is not a valid integer value");
  }
  EXPECT_THROW(Abort(), EAbort);
  try {
    VELMORA_ASSERT(1 + 1 == 3, u"Must be overrided");
    FAIL();
  } catch (const EAssertionFailed& e) {
    // The first 37 characters end just before the line number, so moving the assertion within the
    // file does not break the test.
    EXPECT_EQ(e.Message().substr(0, 37), u"Must be overrided (StringsTest.cpp, l");
  }
  const EOSError error(u"Access denied", 13);
  EXPECT_EQ(error.ErrorCode(), 13);
  EXPECT_EQ(error.ClassName(), u"EOSError");
}

}  // namespace
}  // namespace velmora::rtl
