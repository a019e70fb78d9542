/*
 * Checks the conversions between numbers and text, together with rounding, GUIDs, random numbers
 * and enum sets, mostly by running tables of inputs and expected results through one loop per
 * test. The rounding table is run twice, once at normal and once at reduced x87 precision, so both
 * runs demand identical results. Decimal output is also compared with two outside references: a
 * Python script for the final text and the C library's printing for the raw digits. The tests are
 * independent of each other except for process or thread state, namely the floating point control
 * word and the random seed, which a test has to restore or set for itself.
 */
#include "platform/rtl/Numbers.h"

#include <gtest/gtest.h>

#include "tests/support/Process.h"

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

constexpr long double kNan = std::numeric_limits<long double>::quiet_NaN();
constexpr long double kInf = std::numeric_limits<long double>::infinity();

struct RoundingCase {
  long double value;
  Int64 round, trunc, ceil, floor;
};
// Ties go to the even neighbour: 2.5 gives 2 but 3.5 gives 4, and -2.5 gives -2. The two large
// integers catch a detour through double: 9007199254740993 is 2^53 + 1, which a 53-bit significand
// cannot hold, and the largest Int64 would become 2^63 and fall out of range.
const RoundingCase kRoundingCases[] = {
      {2.5L, 2, 2, 3, 2},     {3.5L, 4, 3, 4, 3},   {-2.5L, -2, -2, -2, -3}, {-2.7L, -3, -2, -2, -3},
      {0.5L, 0, 0, 1, 0},     {1.5L, 2, 1, 2, 1},   {-0.4L, 0, 0, 0, -1},    {-1.5L, -2, -1, -1, -2},
      {-0.5L, 0, 0, 0, -1},   {9223372036854775807.0L, 9223372036854775807, 9223372036854775807,
                               9223372036854775807, 9223372036854775807},
      {9007199254740993.0L, 9007199254740993, 9007199254740993, 9007199254740993, 9007199254740993},
      // A page's width and height in pixels.
      {793.7007874015748L, 794, 793, 794, 793}, {1122.5196850393702L, 1123, 1122, 1123, 1122},
};

void expectRoundingCases() {
  for (const auto& c : kRoundingCases) {
    // The value is narrowed to double for the failure message only, so 2^53 + 1 is shown rounded
    // there although the comparison used it in full.
    EXPECT_EQ(Round(c.value), c.round) << static_cast<double>(c.value);
    EXPECT_EQ(Trunc(c.value), c.trunc) << static_cast<double>(c.value);
    EXPECT_EQ(Ceil(c.value), c.ceil) << static_cast<double>(c.value);
    EXPECT_EQ(Floor(c.value), c.floor) << static_cast<double>(c.value);
  }
}

TEST(Rounding, RoundIsHalfEvenAndTheOthersFollowTheirDirection) {
  expectRoundingCases();
  // Int and Frac return a floating value and keep the sign, so the two parts add up to the input:
  // -2.75 splits into -2 and -0.75.
  EXPECT_EQ(Int(-2.7L), -2.0L);
  EXPECT_EQ(Frac(-2.75L), -0.75L);
  // The results are Int64, whose limit is about 9.22e18, so 1e19 has no representation and must
  // raise instead of saturating or wrapping.
  for (long double bad : {kNan, kInf, 1e19L, -1e19L}) {
    EXPECT_THROW(Round(bad), EInvalidOp);
    EXPECT_THROW(Trunc(bad), EInvalidOp);
  }
  // The range is lopsided: -2^63 is itself a valid Int64 and must pass, while +2^63 must not.
  EXPECT_EQ(Round(-9223372036854775808.0L), std::numeric_limits<Int64>::min());
  // Rounds to 2^63, one beyond the largest Int64.
  EXPECT_THROW(Round(9223372036854775807.5L), EInvalidOp);
  EXPECT_TRUE(IsNan(kNan));
  EXPECT_TRUE(IsInfinite(-kInf));
  EXPECT_FALSE(IsInfinite(1e300L));
  EXPECT_EQ(Power(2, 10), 1024.0L);
}

#if defined(__x86_64__) || defined(__i386__)
// Extended arithmetic carried out with a double's 53-bit significand, as the x87 does
// when its precision control says so and as emulators such as valgrind always do: a
// rounding that leaned on the 64-bit significand turned a page's 794 pixels into 0.
TEST(Rounding, RoundingDoesNotDependOnTheArithmeticPrecision) {
  // The control word belongs to the running thread, so it is saved first and put back last;
  // otherwise later tests would compute at reduced precision.
  fpu_control_t saved = 0;
  _FPU_GETCW(saved);
  // Extended precision has both precision bits set and double only one of them. The field is
  // therefore cleared first, since OR-ing the double value onto an extended setting would change
  // nothing.
  fpu_control_t reduced = static_cast<fpu_control_t>((saved & ~_FPU_EXTENDED) | _FPU_DOUBLE);
  _FPU_SETCW(reduced);
  // The shared check uses EXPECT and not ASSERT, and returns normally after a mismatch, so the
  // line restoring the control word is still reached. The table's literals keep all their bits,
  // because precision control affects arithmetic and not loads.
  expectRoundingCases();
  _FPU_SETCW(saved);
}
#endif

// Halves move away from zero here, unlike in Round: 1*1/2 gives 1 and -1*1/2 gives -1. A zero
// divisor and a quotient beyond 32 bits both give -1, which is also an ordinary result, so a
// caller cannot tell failure from the value alone. The product needs more than 32 bits:
// 0x40000000*8 is 2^33, too large when divided by 1, yet dividing by 16 gives 2^29, which fits.
TEST(Rounding, MulDivRoundsHalfAwayAndFlagsFailures) {
  struct Case {
    Integer a, b, c, expected;
  };
  const Case cases[] = {
      {127, -255, 255, -127}, {127, 255, 255, 127}, {1, 1, 2, 1},      {-1, 1, 2, -1},
      {3, 1, 4, 1},           {10, 10, 3, 33},      {5, 7, 0, -1},     {0x40000000, 8, 1, -1},
      {0x40000000, 8, 16, 0x20000000},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(IntegerText, ParsesDecimalAndHexForms) {
  struct Case {
    String text;
    Int64 expected;
  };
  const Case cases[] = {
      {u"0", 0},          {u"  42", 42},       {u"-17", -17},        {u"+5", 5},
      {u"$FF", 255},      {u"0x1f", 31},       {u"X10", 16},         {u"-$10", -16},
      {u"2147483647", 2147483647},             {u"-2147483648", -2147483647 - 1},
      {u"$FFFFFFFF", -1}, {u"007", 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToInt(c.text), c.expected) << StringToUTF8(c.text);
    // The same text can mean different numbers at the two widths: $FFFFFFFF fills 32 bits and
    // reads as -1, but as an Int64 it is 4294967295. The condition works because that row is the
    // only one expecting -1; a row with the decimal text -1 would need another way to mark the
    // difference.
    EXPECT_EQ(StrToInt64(c.text), c.expected == -1 ? 0xFFFFFFFF : c.expected) << StringToUTF8(c.text);
  }
  EXPECT_EQ(StrToInt64(u"-9223372036854775808"), std::numeric_limits<Int64>::min());
  // Sixteen hex digits fill all 64 bits, so the pattern is taken as two's complement and gives -1
  // instead of an overflow.
  EXPECT_EQ(StrToInt64(u"$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToUInt64(u"18446744073709551615"), std::numeric_limits<UInt64>::max());
  EXPECT_EQ(StrToIntDef(u"12a", -5), -5);
}

TEST(IntegerText, RejectsMalformedAndOutOfRangeTexts) {
  // Leading blanks are accepted, as in the table of valid forms, but a trailing blank is not. A
  // prefix without digits fails, $100000000 needs 33 bits, and the last text is an Arabic-Indic
  // digit one, so Unicode digits do not count.
  const String bad32[] = {u"",   u" ",   u"12a", u"1 ",  u"1.0", u"--1", u"$",  u"0x", u"2147483648",
                          u"-2147483649", u"$100000000", u"1e3", u"\u0661"};
  for (const auto& text : bad32) {
    // The 7 is a marker: a failed Try call has to leave the caller's variable as it was.
    Integer value = 7;
    EXPECT_FALSE(TryStrToInt(text, value)) << StringToUTF8(text);
    EXPECT_EQ(value, 7);
  }
  // This is 2^63, one above the largest Int64, and the next text is 2^64, one above the largest
  // UInt64.
  EXPECT_THROW(StrToInt64(u"9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToInt64(u"18446744073709551616"), EConvertError);
  EXPECT_THROW(StrToUInt64(u"-1"), EConvertError);
  try {
    StrToInt(u"abc");
    // Reached only when the call above did not throw; without it a missing exception would pass
    // unnoticed.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid integer value");
  }
}

TEST(FloatText, ParsesWithTheSettingsSeparatorAndRejectsSpecialForms) {
  TFormatSettings comma;
  comma.DecimalSeparator = u',';
  struct Case {
    String text;
    long double expected;
  };
  // Blanks are allowed on both sides here, unlike for integers, and digits may be missing before
  // or after the separator.
  const Case dotCases[] = {{u"1.5", 1.5L},   {u" -2.25 ", -2.25L}, {u"1e3", 1000.0L}, {u".5", 0.5L},
                           {u"5.", 5.0L},    {u"+1E-2", 0.01L},    {u"0", 0.0L},      {u"2.675", 2.675L}};
  for (const auto& c : dotCases) EXPECT_EQ(StrToFloat(c.text), c.expected) << StringToUTF8(c.text);
  EXPECT_EQ(StrToFloat(u"1,5", comma), 1.5L);
  // The separator in the settings replaces the point and is not added to it, so with a comma
  // chosen the point is an error.
  EXPECT_THROW(StrToFloat(u"1.5", comma), EConvertError);

  // A lone separator, grouped thousands, an exponent without digits, hex floats and the names of
  // infinity and NaN are all refused. The huge exponents lie beyond long double as well and must
  // fail, not turn into infinity.
  const String bad[] = {u"",    u".",  u"1,000", u"inf",  u"INF",    u"nan",    u"0x1p3", u"1e",
                        u"1e+", u"e5", u"1.2.3", u"1e99999", u"-1e5000", u"Infinity", u"12a"};
  for (const auto& text : bad) {
    long double value = 7;
    EXPECT_FALSE(TryStrToFloat(text, value)) << StringToUTF8(text);
    EXPECT_EQ(value, 7);
  }
  // 1e400 fits an x87 long double but not a double, so the double overload has to check the range
  // again after parsing.
  double narrow = 0;
  EXPECT_FALSE(TryStrToFloat(u"1e400", narrow));
  try {
    StrToFloat(u"x1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'x1' is not a valid floating point value");
  }
}

TEST(BooleanText, TrueIsMinusOneAndNumbersCount) {
  EXPECT_EQ(BoolToStr(true), u"-1");
  EXPECT_EQ(BoolToStr(false), u"0");
  EXPECT_EQ(BoolToStr(true, true), u"True");
  struct Case {
    String text;
    bool expected;
  };
  // Words match in either case, and a number is true when it is not zero. The text 0.5 shows that
  // it is not cut to an integer first, which would make it false.
  const Case cases[] = {{u"true", true}, {u"FALSE", false}, {u"1", true}, {u"0", false}, {u"-1", true}, {u"0.5", true}};
  for (const auto& c : cases) EXPECT_EQ(StrToBool(c.text), c.expected) << StringToUTF8(c.text);
  EXPECT_THROW(StrToBool(u"yes"), EConvertError);
}

TEST(HexText, IsUpperCaseAndPaddedToItsWidth) {
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
  // The width is a minimum and never cuts digits off. A negative number is written as two's
  // complement in the argument's own size, so -1 gives eight digits as Integer and sixteen as
  // Int64.
  EXPECT_EQ(IntToHex(-1, 2), u"FFFFFFFF");
  EXPECT_EQ(IntToHex(Int64{-1}, 2), u"FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(Int64{0xABCDEF}, 0), u"ABCDEF");
}

TEST(FloatToText, GeneralFormUsesFifteenDigitsAndCompactExponents) {
  struct Case {
    long double value;
    String expected;
  };
  // Plain notation stops at fifteen digits before the point: 1e14 has fifteen and is written out,
  // 1e15 has sixteen and gets an exponent. On the small side 0.0001 is still plain and 1e-5 is
  // not. The sum 0.1 + 0.2 is computed in double and is slightly above 0.3, which fifteen digits
  // hide. Negative zero loses its sign.
  const Case cases[] = {
      {1e20L, u"1E20"},
      {1e-5L, u"1E-5"},
      {1e-4L, u"0.0001"},
      {1e14L, u"100000000000000"},
      {1e15L, u"1E15"},
      {0.1L, u"0.1"},
      {1.0L / 3, u"0.333333333333333"},
      {-2.5L, u"-2.5"},
      {0.0L, u"0"},
      {-0.0L, u"0"},
      {123.456L, u"123.456"},
      {0.1 + 0.2, u"0.3"},
      {1.5e-300L, u"1.5E-300"},
      {kInf, u"INF"},
      {-kInf, u"-INF"},
      {kNan, u"NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.expected) << static_cast<double>(c.value);
  TFormatSettings comma;
  comma.DecimalSeparator = u',';
  EXPECT_EQ(FloatToStr(-1.25L, comma), u"-1,25");
}

TEST(FloatToText, ValuesMetAgainFollowTheDecimalSeparatorAndTheWideForm) {
  TFormatSettings point;
  point.DecimalSeparator = u'.';
  TFormatSettings comma;
  comma.DecimalSeparator = u',';
  struct Case {
    long double value;
    // Held by reference, so point and comma must outlive the table.
    const TFormatSettings& settings;
    String expected;
  };
  // Each value is asked again with the other separator, and a value beyond the doubles
  // comes after the infinity it would narrow to.
  const Case cases[] = {
      {12.5L, point, u"12.5"},
      {12.5L, comma, u"12,5"},
      {-12.5L, comma, u"-12,5"},
      {12.5L, point, u"12.5"},
      {0.0L, comma, u"0"},
      {-0.0L, point, u"0"},
      {1.0L, point, u"1"},
      {1.0L + 0x1p-40L, point, u"1.00000000000091"},
      {1.0L + 0x1p-40L, comma, u"1,00000000000091"},
      {kInf, point, u"INF"},
      {1e400L, point, u"1E400"},
      {-kInf, comma, u"-INF"},
      {-1e400L, comma, u"-1E400"},
  };
  // In the second round every value has been formatted before, so a result reused from an earlier
  // call shows up if it carries the wrong separator or belongs to a value that only looks equal as
  // a double.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      EXPECT_EQ(FloatToStr(c.value, c.settings), c.expected) << static_cast<double>(c.value) << " round " << round;
    }
  }
}

// Runs the oracle script and reads its lines: bits, expected text, differs-from-python flag.
std::string runOracle() { return testing::RunCommand("python3 " VELMORA_TEST_DATA_DIR "/float_oracle.py").output; }

// python writes "1e+20" and "1.5e-05"; ours is "1E20" and "1.5E-5".
String pythonToOurs(const std::string& text) {
  std::string out = text;
  const auto e = out.find('e');
  if (e != std::string::npos) {
    // Relies on Python putting a sign after the e each time; the exponent digits are therefore
    // taken from two places past it.
    const std::string sign = out[e + 1] == '-' ? "-" : "";
    std::string digits = out.substr(e + 2);
    // Drops leading zeros but keeps at least one digit: 05 becomes 5, and 00 would become 0
    // because the count is capped at the length minus one.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    out = out.substr(0, e) + "E" + sign + digits;
  }
  return UTF8ToString(out);
}

// Each line gives a double as hexadecimal bits, so no decimal parsing can disturb the input. The
// text must match the script's expected text on every line, while the flags are merely summed and
// must stay below 102000 / 500 = 204.
TEST(FloatToText, AgreesWithPythonOnRandomDoubles) {
  std::istringstream lines(runOracle());
  std::string bitsText, expected;
  int differsFromPython = 0;
  int count = 0;
  int differs = 0;
  while (lines >> bitsText >> expected >> differsFromPython) {
    const double value = std::bit_cast<double>(std::stoull(bitsText, nullptr, 16));
    ASSERT_EQ(FloatToStr(value), pythonToOurs(expected)) << bitsText;
    ++count;
    differs += differsFromPython;
  }
  // The loop simply does not run when the script prints nothing, so the exact count is what makes
  // a missing interpreter or truncated output fail.
  ASSERT_EQ(count, 102000) << "python3 oracle did not run";
  // Only exact ties may read differently from python's half-to-even.
  EXPECT_LT(differs, count / 500);
  // Rounded once from the exact value: 350.91771564879149...
  EXPECT_EQ(FloatToStr(350.9177156487915), u"350.917715648791");
}

// The digits of a double are the C library's long double printing of it, exact ties at the
// nineteenth digit (odd multiples of small powers of two) included.
TEST(FloatToText, DecimalDigitsOfDoublesAreTheLibraryOnes) {
  // Builds the expected digits from scientific notation with one digit before the point and
  // seventeen after. The point and trailing zeros are removed and the exponent is raised by one,
  // because it counts from in front of the first digit: 2.5 prints as 2.50000000000000000e+00 and
  // gives digits 25 with exponent 1. Zero would give no digits and exponent 1, so the list of
  // values contains none.
  const auto libraryDigits = [](double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", static_cast<long double>(std::fabs(value)));
    std::string text(buffer);
    const auto mark = text.find('e');
    std::string digits = text.substr(0, 1) + text.substr(2, mark - 2);
    digits.erase(digits.find_last_not_of('0') + 1);
    return std::make_pair(digits, std::stoi(text.substr(mark + 1)) + 1);
  };
  std::vector<double> values = {0.1, 0.3, 2.5, 123.456, 1e15, 9007199254740993.0, 1.7976931348623157e308,
                                4.9406564584124654e-324, 2.2250738585072014e-308};
  // Odd factors are enough, since an even one repeats a smaller odd factor at a higher exponent: 6
  // * 2^3 equals 3 * 2^4.
  for (int exponent = -80; exponent <= 80; ++exponent) {
    for (int odd = 1; odd < 64; odd += 2) values.push_back(std::ldexp(odd, exponent));
  }
  // Dividing by 100 gives the double nearest to the amount, whereas multiplying by 0.01 can land
  // on a neighbour, and thirds have long digit strings.
  for (int cents = 1; cents < 200000; cents += 7) {
    values.push_back(cents / 100.0);
    values.push_back(-cents * 0.01);
    values.push_back(cents / 3.0);
  }
  for (const double value : values) {
    const TFloatRec rec = FloatToDecimal(value);
    const auto [digits, exponent] = libraryDigits(value);
    ASSERT_EQ(rec.digits, digits) << value;
    ASSERT_EQ(rec.exponent, exponent) << value;
    // The sign is compared separately because the reference digits come from the absolute value.
    ASSERT_EQ(rec.negative, value < 0) << value;
  }
}

TEST(FloatToText, FormatsRoundAHalfAwayFromZeroInDecimal) {
  TFormatSettings euro;
  euro.DecimalSeparator = u',';
  euro.ThousandSeparator = u'.';
  euro.CurrencyString = u"lei";
  euro.CurrencyFormat = 3;
  euro.NegCurrFormat = 8;
  struct Case {
    long double value;
    TFloatFormat format;
    // The meaning depends on the format: precision is the number of significant digits, while
    // digits is the number of decimals, or for ffExponent the minimum number of exponent digits.
    int precision, digits;
    String expected;
  };
  // Exact ties show the rule: 0.5625 to three decimals gives 0.563, where half-to-even would give
  // 0.562. A value that rounds to zero loses its minus sign, and a carry can add a group, as
  // -999.995 becomes -1,000.00. When the integer part needs more digits than the precision,
  // ffFixed switches to an exponent: 1e20 has 21 digits against 15.
  const Case cases[] = {
      {0.5625L, ffFixed, 15, 3, u"0.563"},
      {2.675L, ffFixed, 15, 2, u"2.68"},
      {-0.001L, ffFixed, 15, 2, u"0.00"},
      {12.0L, ffFixed, 15, 0, u"12"},
      {1234567.891L, ffNumber, 15, 2, u"1,234,567.89"},
      {-999.995L, ffNumber, 15, 2, u"-1,000.00"},
      {1234.5L, ffExponent, 4, 2, u"1.235E+03"},
      {-0.00012L, ffExponent, 3, 0, u"-1.20E-4"},
      {0.0L, ffExponent, 3, 2, u"0.00E+00"},
      {1e20L, ffFixed, 15, 2, u"1E20"},
      {1234.5L, ffGeneral, 3, 0, u"1.23E3"},
      {5.0L, ffCurrency, 15, 2, u"$5.00"},
      {-5.0L, ffCurrency, 15, 2, u"($5.00)"},
      {kNan, ffFixed, 15, 2, u"NAN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.expected) << static_cast<double>(c.value);
  }
  EXPECT_EQ(FloatToStrF(-1234.5L, ffCurrency, 15, 2, euro), u"-1.234,50 lei");
  EXPECT_EQ(FloatToStrF(1234.5L, ffCurrency, 15, 2, euro), u"1.234,50 lei");
}

TEST(FloatToText, FormatFloatPicturesAndSections) {
  struct Case {
    String format;
    long double value;
    String expected;
  };
  // A 0 forces a digit and a # shows one only if needed, so zero under #.## is empty. Surplus
  // integer digits are never lost. Sections stand for positive, negative and zero; the choice
  // follows the rounded value, so -0.001 at two decimals takes the zero section. An empty negative
  // section falls back to the first one with a minus sign, and a quoted semicolon does not split
  // sections.
  const Case cases[] = {
      {u"#,##0.00", 4567.5L, u"4,567.50"},
      {u"#,##0.00", -4567.5L, u"-4,567.50"},
      {u"#,##0", 1234567.0L, u"1,234,567"},
      {u"0.000", 0.5625L, u"0.563"},
      {u"0", 2.5L, u"3"},
      {u"0", -2.5L, u"-3"},
      {u"000", 7.0L, u"007"},
      {u"#.##", 0.0L, u""},
      {u"#.##", 5.0L, u"5"},
      {u"0.###", 1.5L, u"1.5"},
      {u".00", 0.5L, u".50"},
      {u"00-00", 1234.0L, u"12-34"},
      {u"0", 123456.0L, u"123456"},
      {u"'Total: '0.0", 5.0L, u"Total: 5.0"},
      {u"\"x;y\"0", 3.0L, u"x;y3"},
      {u"0.00E+00", 12345.0L, u"1.23E+04"},
      {u"0.00E-00", 0.00012345L, u"1.23E-04"},
      {u"0.00E-00", 12345.0L, u"1.23E04"},
      {u"0.0E+0", 0.0L, u"0.0E+0"},
      {u"0.00;(0.00);'zero'", -3.5L, u"(3.50)"},
      {u"0.00;(0.00);'zero'", 0.0L, u"zero"},
      {u"0.00;(0.00);'zero'", -0.001L, u"zero"},
      {u"0.00;;'zero'", -3.5L, u"-3.50"},
      {u"", 1.5L, u"1.5"},
      {u"0.00", kInf, u"INF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.format, c.value), c.expected) << StringToUTF8(c.format) << " " << static_cast<double>(c.value);
  }
  TFormatSettings euro;
  euro.DecimalSeparator = u',';
  euro.ThousandSeparator = u'.';
  EXPECT_EQ(FormatFloat(u"#,##0.00", 4567.5L, euro), u"4.567,50");
}

TEST(CurrencyText, IsExactToFourDecimals) {
  struct Case {
    String text;
    Int64 raw;
    String back;
  };
  // The raw integer is the amount times 10000, so 12.34 is stored as 123400. Surplus decimals
  // round half to even: 1.00005 is 10000.5 steps and becomes 10000, while 1.00015 is 10001.5 and
  // becomes 10002. The two extreme rows have nineteen digits, more than a double can carry.
  const Case cases[] = {
      {u"12.34", 123400, u"12.34"},
      {u"-0.0001", -1, u"-0.0001"},
      {u"922337203685477.5807", std::numeric_limits<Int64>::max(), u"922337203685477.5807"},
      {u"-922337203685477.5808", std::numeric_limits<Int64>::min(), u"-922337203685477.5808"},
      {u"1.00005", 10000, u"1"},   // a half goes to even
      {u"1.00015", 10002, u"1.0002"},
      {u"1.000051", 10001, u"1.0001"},
      {u"1e2", 1000000, u"100"},
      {u"0", 0, u"0"},
  };
  for (const auto& c : cases) {
    const Currency value = StrToCurr(c.text);
    EXPECT_EQ(value.raw, c.raw) << StringToUTF8(c.text);
    EXPECT_EQ(CurrToStr(value), c.back) << StringToUTF8(c.text);
  }
  Currency untouched = Currency::FromRaw(5);
  // The first text is a single step above the largest amount, the closest overflow there is.
  for (const String text : {u"922337203685477.5808", u"1e20", u"abc", u"1,5"}) {
    EXPECT_FALSE(TryStrToCurr(text, untouched)) << StringToUTF8(text);
  }
  EXPECT_EQ(untouched.raw, 5);
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(12345678), ffNumber, 2), u"1,234.57");
  EXPECT_EQ(Currency::FromDouble(0.00005L).raw, 0);
  EXPECT_EQ(Currency::FromDouble(2.5L).raw, 25000);
  // Out of range and not a number are told apart by the exception type.
  EXPECT_THROW(Currency::FromDouble(1e19L), EOverflow);
  EXPECT_THROW(Currency::FromDouble(kNan), EInvalidOp);
}

TEST(Guid, TextFormRoundTripsAndRejectsMalformedTexts) {
  const TGUID guid = StringToGUID(u"{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
  EXPECT_EQ(guid.D1, 0x6F9619FFu);
  EXPECT_EQ(guid.D2, 0x8B86);
  EXPECT_EQ(guid.D4[7], 0xFF);
  EXPECT_EQ(GUIDToString(guid), u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  // In order: empty, no braces, one digit short, a plus in place of a dash, and a letter that is
  // not hexadecimal.
  const String bad[] = {u"", u"6F9619FF-8B86-D011-B42D-00C04FC964FF", u"{6F9619FF-8B86-D011-B42D-00C04FC964F}",
                        u"{6F9619FF-8B86-D011-B42D+00C04FC964FF}", u"{6F9619FG-8B86-D011-B42D-00C04FC964FF}"};
  for (const auto& text : bad) {
    TGUID out;
    EXPECT_FALSE(TryStringToGUID(text, out)) << StringToUTF8(text);
  }
  EXPECT_THROW(StringToGUID(u"{}"), EConvertError);

  std::set<String> seen;
  for (int i = 0; i < 50; ++i) {
    const String text = GUIDToString(CreateGUID());
    // 32 digits, four dashes and two braces make 38 characters. With the opening brace at index 0,
    // the third group starts at 15 and the fourth at 20, whose first digit carries the variant and
    // can only be 8, 9, A or B.
    EXPECT_EQ(text.size(), 38u);
    EXPECT_EQ(text[15], u'4');  // version 4
    EXPECT_NE(String(u"89AB").find(text[20]), String::npos);
    EXPECT_TRUE(seen.insert(text).second);
  }
}

TEST(RandomNumbers, SeededSequenceIsReproducible) {
  // Seeds 1, 134775814, 3698175007, 870078620 follow from seed 0.
  SetRandSeed(0);
  // Each draw advances the seed first and then scales it by 2^-32. Random(100) is the whole part
  // of seed * 100 / 2^32: 134775814 gives 3.14 and so 3, and 3698175007 gives 86.1 and so 86. The
  // order of these lines matters, since every call consumes one step.
  EXPECT_EQ(Random(), 1.0L / 4294967296.0L);
  EXPECT_EQ(Random(100), 3);
  EXPECT_EQ(Random(100), 86);
  // Reading the seed does not advance it, as the next draw shows. The value is above 2^31, so it
  // appears negative as an Integer.
  EXPECT_EQ(RandSeed(), static_cast<Integer>(3698175007u));
  EXPECT_EQ(Random(), 870078620.0L / 4294967296.0L);
  for (int i = 0; i < 1000; ++i) {
    const long double r = Random();
    ASSERT_TRUE(r >= 0 && r < 1);
    const Integer n = Random(7);
    ASSERT_TRUE(n >= 0 && n < 7);
  }
  EXPECT_EQ(Random(0), 0);

  const TBytes a = SecureRandomBytes(32);
  const TBytes b = SecureRandomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

enum class Flag { A, B, C };
enum class Wide { W0, W40 = 40, W63 = 63 };

TEST(EnumSets, KeepBitsAndRejectUnknownOnes) {
  using Flags = EnumSet<Flag, Flag::C>;
  Flags flags{Flag::A, Flag::C};
  EXPECT_EQ(flags.toInt(), 5u);
  EXPECT_TRUE(flags.Contains(Flag::C));
  EXPECT_FALSE(flags.Contains(Flag::B));
  EXPECT_EQ(Flags::fromInt(5), flags);
  // Minus is difference, plus is union and times is intersection: {A, C} is 5, which gives 4
  // without A, 7 with B, and 1 when intersected with {A, B}.
  EXPECT_EQ((flags - Flags{Flag::A}).toInt(), 4u);
  EXPECT_EQ((flags + Flags{Flag::B}).toInt(), 7u);
  EXPECT_EQ((flags * Flags{Flag::A, Flag::B}).toInt(), 1u);
  // Bit 3 lies just past C. The next value has only bit 32 set, so a check made after narrowing to
  // 32 bits would see zero and accept it.
  EXPECT_THROW(Flags::fromInt(8), EConvertError);
  EXPECT_THROW(Flags::fromInt(0x100000000ull), EConvertError);

  using WideSet = EnumSet<Wide, Wide::W63>;
  // An enumerator's value is its bit number, so a last value of 63 needs eight bytes; the constant
  // below has bits 40 and 63 set.
  static_assert(sizeof(WideSet::Bits) == 8);
  EXPECT_EQ(WideSet::fromInt(0x8000010000000000ull), (WideSet{Wide::W40, Wide::W63}));
}

}  // namespace
}  // namespace velmora::rtl
