/*
 * Checks the TBcd decimal type: text parsing and printing, packed layout, limits and rounding,
 * arithmetic, and conversions to and from currency, integers, doubles and Variants. Earlier tests
 * compare against literal results. The last two write numbers to a temporary file, let a Python
 * script compute the expected answers, and read them back in the same order, so they need a
 * working Python interpreter. Their random numbers come from fixed seeds.
 */
#include "platform/db/FMTBcd.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

namespace velmora::db {
namespace {

using rtl::S;

TEST(FMTBcdTest, TextRoundTrips) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // Printing gives one plain form per value: exponents are expanded, and a plus sign, surplus
  // zeros and the sign of zero are dropped.
  const Case cases[] = {
      {"0", "0"},           {"-0", "0"},          {"12.50", "12.5"},        {"-0.001", "-0.001"},
      {"1.5E3", "1500"},    {"25e-4", "0.0025"},  {"+007.10", "7.1"},       {".5", "0.5"},
      {"123456789012345678901234567890.123456789", "123456789012345678901234567890.123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(BcdToStr(StrToBcd(S(c.input))), S(c.expected));
  }
}

TEST(FMTBcdTest, LayoutKeepsDigitsPlacesAndSign) {
  // Digits are packed two to a byte, high half first, so 12345 takes 0x12, 0x34 and 0x50, the
  // unused half being zero. The sign is the top bit above the count of places: 0x80 | 3 is 0x83.
  TBcd bcd = StrToBcd(u"-12.345");
  EXPECT_EQ(bcd.Precision, 5);
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x80 | 3);
  EXPECT_EQ(bcd.Fraction[0], 0x12);
  EXPECT_EQ(bcd.Fraction[1], 0x34);
  EXPECT_EQ(bcd.Fraction[2], 0x50);
  EXPECT_EQ(BcdPrecision(bcd), 5);
  EXPECT_EQ(BcdScale(bcd), 3);
}

TEST(FMTBcdTest, BadTextAndOverflowRaise) {
  for (const char* bad : {"", "abc", "1.2.3", "1e", "--1", "1 2"}) {
    SCOPED_TRACE(bad);
    TBcd bcd;
    EXPECT_FALSE(TryStrToBcd(S(bad), bcd));
  }
  try {
    StrToBcd(u"12x");
    FAIL();
  } catch (const EBcdException& e) {
    EXPECT_EQ(e.Message(), u"12x is not a valid BCD value");
  }
  try {
    // 1e70 is well-formed but needs 71 digits before the point, more than the 64 available, so it
    // raises overflow and not the bad-text error.
    StrToBcd(u"1e70");
    FAIL();
  } catch (const EBcdOverflowException& e) {
    EXPECT_EQ(e.Message(), u"BCD overflow");
  }
  TBcd big = StrToBcd(rtl::String(64, u'9'));
  TBcd result;
  EXPECT_THROW(BcdAdd(big, StrToBcd(u"1"), result), EBcdOverflowException);
  EXPECT_THROW(BcdDivide(big, StrToBcd(u"0"), result), rtl::EZeroDivide);
}

TEST(FMTBcdTest, CurrencyConversions) {
  TBcd bcd;
  ASSERT_TRUE(CurrToBCD(rtl::Currency::FromRaw(-123456), bcd));
  EXPECT_EQ(BcdToStr(bcd), u"-12.3456");
  ASSERT_TRUE(CurrToBCD(rtl::Currency::FromRaw(125000), bcd, 32, 2));
  EXPECT_EQ(BcdScale(bcd), 2);
  EXPECT_EQ(BcdToStr(bcd), u"12.5");
  // 1234567 needs seven whole digits, but precision 4 with 2 places leaves two. The misfit is
  // reported by false, not by an exception.
  EXPECT_FALSE(CurrToBCD(rtl::Currency::FromRaw(12345670000), bcd, 4, 2));

  rtl::Currency value;
  ASSERT_TRUE(BCDToCurr(StrToBcd(u"1.23455"), value));
  EXPECT_EQ(value.raw, 12346);  // a half rounds away from zero
  // The raw range is not symmetric: this amount is exactly INT64_MIN ten-thousandths, while its
  // positive twin is one more than INT64_MAX.
  ASSERT_TRUE(BCDToCurr(StrToBcd(u"-922337203685477.5808"), value));
  EXPECT_EQ(value.raw, INT64_MIN);
  EXPECT_FALSE(BCDToCurr(StrToBcd(u"922337203685477.5808"), value));
}

TEST(FMTBcdTest, NumbersAndNormalizing) {
  EXPECT_EQ(BcdToStr(IntegerToBcd(INT64_MIN)), u"-9223372036854775808");
  // By default a half rounds away from zero, giving -3; passing true cuts the fraction off, giving
  // -2.
  EXPECT_EQ(BcdToInt64(StrToBcd(u"-2.5")), -3);
  EXPECT_EQ(BcdToInt64(StrToBcd(u"-2.5"), true), -2);
  EXPECT_THROW(BcdToInt64(StrToBcd(u"9223372036854775808")), EBcdOverflowException);
  // The double nearest 0.1 is not exactly 0.1; the conversion must give the short decimal, not the
  // long binary expansion.
  EXPECT_EQ(BcdToStr(DoubleToBcd(0.1)), u"0.1");
  EXPECT_DOUBLE_EQ(BcdToDouble(StrToBcd(u"-1234.5678")), -1234.5678);

  TBcd out;
  ASSERT_TRUE(NormalizeBcd(StrToBcd(u"3.14159"), out, 5, 2));
  EXPECT_EQ(BcdToStr(out), u"3.14");
  EXPECT_EQ(BcdScale(out), 2);
  EXPECT_FALSE(NormalizeBcd(StrToBcd(u"1234.5"), out, 4, 2));
}

TEST(FMTBcdTest, DivisionKeepsSixtyFourDigits) {
  TBcd result;
  // A quotient keeps at most 63 places: 1/3 gives 63 threes, and 2/3 rounds its last place up to
  // 7.
  BcdDivide(StrToBcd(u"1"), StrToBcd(u"3"), result);
  EXPECT_EQ(BcdToStr(result), u"0." + rtl::String(63, u'3'));
  BcdDivide(StrToBcd(u"2"), StrToBcd(u"3"), result);
  EXPECT_EQ(BcdToStr(result), u"0." + rtl::String(62, u'6') + u"7");
  BcdDivide(StrToBcd(u"-7.5"), StrToBcd(u"0.25"), result);
  EXPECT_EQ(BcdToStr(result), u"-30");
}

TEST(FMTBcdTest, VariantCarriesTheValue) {
  rtl::Variant v = VarFMTBcdCreate(u"12.75");
  EXPECT_TRUE(VarIsFMTBcd(v));
  EXPECT_EQ(v.AsString(), u"12.75");
  EXPECT_EQ(v.AsCurrency().raw, 127500);
  EXPECT_EQ(BcdToStr(VarToBcd(v)), u"12.75");
  // VarToBcd also takes Variants that hold no decimal, here an integer and a text.
  EXPECT_EQ(BcdToStr(VarToBcd(rtl::Variant(42))), u"42");
  EXPECT_EQ(BcdToStr(VarToBcd(rtl::Variant(u"-0.5"))), u"-0.5");
  EXPECT_DOUBLE_EQ((v + rtl::Variant(1)).AsDouble(), 13.75);
}

// Arithmetic and comparison against python3's decimal module on random operands; quotients
// are rounded a half away from zero to 64 significant digits and at most 63 places.
TEST(FMTBcdTest, AgreesWithPythonDecimal) {
  std::mt19937_64 random(20261212);
  auto randomNumber = [&] {
    // Up to 19 whole digits and 11 places make at most 30 digits, so a product has at most 60
    // digits and 22 places. Sums, differences and products thus fit exactly; only quotients may be
    // rounded.
    int intDigits = static_cast<int>(random() % 20);
    int places = static_cast<int>(random() % 12);
    std::string text = random() % 2 ? "-" : "";
    for (int i = 0; i < intDigits; ++i) text.push_back(static_cast<char>('0' + random() % 10));
    if (intDigits == 0) text.push_back('0');
    if (places > 0) {
      text.push_back('.');
      for (int i = 0; i < places; ++i) text.push_back(static_cast<char>('0' + random() % 10));
    }
    return text;
  };
  constexpr int kCount = 10000;
  std::vector<std::pair<std::string, std::string>> operands;
  std::ostringstream input;
  for (int i = 0; i < kCount; ++i) {
    operands.emplace_back(randomNumber(), randomNumber());
    input << operands.back().first << ' ' << operands.back().second << '\n';
  }
  velmora::testing::TempFile data(input.str());
  // A context precision of 200 leaves ample digits before the quotient is quantized. A quotient
  // such as 1234.5 has four whole digits, so 64 - 4 gives 60 places. Zero prints as a bare 0 to
  // match BcdToStr, and a zero divisor yields '-' so that the division is skipped below.
  std::string script =
      "import decimal,sys\n"
      "decimal.getcontext().prec=200\n"
      "def f(d):\n"
      "  s=format(d.normalize(),'f') if d!=0 else '0'\n"
      "  return s\n"
      "for line in open('" + data.Path() + "'):\n"
      "  a,b=map(decimal.Decimal,line.split())\n"
      "  c=(a>b)-(a<b)\n"
      "  q='-'\n"
      "  if b!=0:\n"
      "    q=a/b\n"
      "    places=min(63,64-max(q.adjusted()+1,0))\n"
      "    q=f(q.quantize(decimal.Decimal(1).scaleb(-places),rounding=decimal.ROUND_HALF_UP))\n"
      "  print(f(a),f(a+b),f(a-b),f(a*b),c,q)\n";
  velmora::testing::CommandResult run = velmora::testing::RunPython(script);
  ASSERT_EQ(run.exitCode, 0);
  std::string output = run.output;
  std::istringstream lines(output);
  for (const auto& [a, b] : operands) {
    std::string text, sum, difference, product, quotient;
    int compare = 0;
    ASSERT_TRUE(lines >> text >> sum >> difference >> product >> compare >> quotient);
    TBcd x = StrToBcd(S(a));
    TBcd y = StrToBcd(S(b));
    TBcd result;
    SCOPED_TRACE(a + " " + b);
    EXPECT_EQ(BcdToStr(x), S(text));
    BcdAdd(x, y, result);
    EXPECT_EQ(BcdToStr(result), S(sum));
    BcdSubtract(x, y, result);
    EXPECT_EQ(BcdToStr(result), S(difference));
    BcdMultiply(x, y, result);
    EXPECT_EQ(BcdToStr(result), S(product));
    EXPECT_EQ(BcdCompare(x, y), compare);
    if (quotient != "-") {
      BcdDivide(x, y, result);
      EXPECT_EQ(BcdToStr(result), S(quotient));
    }
  }
}

// Text with more places or digits than a decimal holds is rounded half away from zero, and
// the parse says so whenever a digit other than zero went; python3's decimal is the judge.
TEST(FMTBcdTest, TextPastItsPlacesSaysItWasRounded) {
  // These sit on the limits: 5E-64 rounds up to 1E-63 while -4.9E-64 becomes plain 0; 63 nines
  // leave one place, so .55 becomes .6; a 64th place holding zero is dropped without counting as
  // rounding.
  std::vector<std::string> texts = {"1E-64", "1E-63", "5E-64", "-4.9E-64", "0." + std::string(63, '0') + "0",
                                    "123." + std::string(63, '0') + "1", "9." + std::string(63, '9'),
                                    "1." + std::string(62, '0') + "10", std::string(63, '9') + ".55"};
  std::mt19937_64 random(20261217);
  for (int i = 0; i < 400; ++i) {
    // 55 to 74 places fall on both sides of the 63-place limit, and keep the twelve-character
    // replacement below entirely within the fraction.
    const int intDigits = static_cast<int>(random() % 6), places = 55 + static_cast<int>(random() % 20);
    std::string text = random() % 2 ? "-" : "";
    for (int d = 0; d < intDigits; ++d) text.push_back(static_cast<char>('0' + random() % 10));
    if (intDigits == 0) text.push_back('0');
    text.push_back('.');
    for (int d = 0; d < places; ++d) text.push_back(static_cast<char>('0' + (random() % 3 == 0 ? 0 : random() % 10)));
    // Some end in zeros only past the places kept, which loses nothing.
    if (random() % 4 == 0) text.replace(text.size() - 12, 12, std::string(12, '0'));
    texts.push_back(text);
  }
  std::ostringstream input;
  for (const std::string& text : texts) input << text << '\n';
  velmora::testing::TempFile data(input.str());
  // q!=d compares values, not spellings, so dropping only zeros yields 0. The raised precision
  // matters: quantize refuses a result with more digits than the context allows, and the default
  // is 28.
  const std::string script =
      "import decimal\n"
      "decimal.getcontext().prec=200\n"
      "for line in open('" + data.Path() + "'):\n"
      "  d=decimal.Decimal(line.strip())\n"
      "  places=min(63,64-max(d.adjusted()+1,0))\n"
      "  q=d.quantize(decimal.Decimal(1).scaleb(-places),rounding=decimal.ROUND_HALF_UP)\n"
      "  print(format(q.normalize(),'f') if q!=0 else '0', int(q!=d))\n";
  const velmora::testing::CommandResult run = velmora::testing::RunPython(script);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::istringstream lines(run.output);
  for (const std::string& text : texts) {
    std::string value;
    int lost = 0;
    ASSERT_TRUE(lines >> value >> lost);
    TBcd bcd;
    bool rounded = false;
    // Losing digits is not a failure: the call still returns true and reports the loss through
    // rounded.
    ASSERT_TRUE(TryStrToBcd(S(text), bcd, rounded)) << text;
    EXPECT_EQ(BcdToStr(bcd), S(value)) << text;
    EXPECT_EQ(rounded, lost != 0) << text;
  }
}

}  // namespace
}  // namespace velmora::db
