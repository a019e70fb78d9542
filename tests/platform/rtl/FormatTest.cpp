/*
 * Runs Format over tables of patterns and compares the whole resulting string or the raised error.
 * One table holds the accepted forms and another the refused ones, and two messages are checked
 * word for word. Separate tests show that inserted text is not scanned again and that a
 * TFormatSettings passed in decides separators and currency layout. The tests share no state, so a
 * new form usually needs just one more row.
 */
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

TEST(Format, EveryConversionIndexWidthAndPrecisionForm) {
  struct Case {
    String format;
    std::vector<Variant> args;
    String expected;
  };
  // An index moves the argument counter: %1:s takes b, %0:s takes a, and the plain %s after it
  // goes on with argument 1, b again. Stars take their numbers from the arguments ahead of the
  // value, so {8, 3, 2.0} means width 8 and precision 3. Precision on an integer counts digits
  // without the sign: -12 at .5 becomes -00012.
  const Case cases[] = {
      {u"plain", {}, u"plain"},
      {u"100%%", {}, u"100%"},
      {u"%d", {42}, u"42"},
      {u"%d", {Int64{-9223372036854775807} - 1}, u"-9223372036854775808"},
      {u"%d", {UInt64{18446744073709551615ull}}, u"18446744073709551615"},
      {u"%.5d", {-12}, u"-00012"},
      {u"%5d|%-5d|", {7, 7}, u"    7|7    |"},
      {u"%u", {-1}, u"4294967295"},
      {u"%u", {Int64{-1}}, u"18446744073709551615"},
      {u"%x", {255}, u"FF"},
      {u"%X", {-1}, u"FFFFFFFF"},
      {u"%.4x", {Int64{26}}, u"001A"},
      {u"%d($%X)", {2013, 2013}, u"2013($7DD)"},
      {u"%p", {0x1234}, u"0000000000001234"},
      {u"%s", {u"abc"}, u"abc"},
      {u"%-.64s|", {u"short"}, u"short|"},
      {u"%.2s", {u"abcdef"}, u"ab"},
      {u"[%6s][%-6s]", {u"ab", u"cd"}, u"[    ab][cd    ]"},
      {u"%s", {Variant::FromAnsiString("\xC8\x99")}, u"\u0219"},
      {u"%f", {1.0}, u"1.00"},
      {u"%9.2f", {3.14159}, u"     3.14"},
      {u"%.3f", {0.5625}, u"0.563"},
      {u"%.0f", {2.5}, u"3"},
      {u"%f", {Currency::FromRaw(123456)}, u"12.35"},
      {u"%e", {1234.5}, u"1.23450000000000E+003"},
      {u"%.3e", {-0.00012345}, u"-1.23E-004"},
      {u"%g", {1e20}, u"1E20"},
      {u"%g", {0.1}, u"0.1"},
      {u"%.3g", {1234.5}, u"1.23E3"},
      {u"%n", {1234567.891}, u"1,234,567.89"},
      {u"%.0n", {1234.5}, u"1,235"},
      {u"%m", {-5.0}, u"($5.00)"},
      {u"%.1m", {Currency::FromRaw(25000)}, u"$2.5"},
      {u"%f", {Variant::FromDate(1.5)}, u"1.50"},
      {u"%1:s %0:s %s", {u"a", u"b"}, u"b a b"},
      {u"%:s%s", {u"a", u"b"}, u"ab"},
      {u"%1:-4s|%0:3d", {7, u"a"}, u"a   |  7"},
      {u"%*d|", {5, 42}, u"   42|"},
      {u"%-*d|", {5, 42}, u"42   |"},
      {u"%*.*f", {8, 3, 2.0}, u"   2.000"},
      {u"%.*s", {2, u"xyz"}, u"xy"},
      {u"%s", {Variant::ByRef(std::make_shared<Variant>(u"ref"))}, u"ref"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args), c.expected) << StringToUTF8(c.format);
}

TEST(Format, ArgumentTextIsNeverReadAsAPattern) {
  EXPECT_EQ(Format(u"%s", {u"%d%s%n%%"}), u"%d%s%n%%");
  EXPECT_EQ(Format(u"[%s] %d", {u"%s", 3}), u"[%s] 3");
}

TEST(Format, MismatchOrMissingArgumentRaisesConvertError) {
  struct Case {
    String format;
    std::vector<Variant> args;
  };
  // Types are not converted: %f refuses the integer 12 and %d refuses 1.5. "%" and "%5" end before
  // a conversion letter, and %2:d points past two arguments, whose last index is 1.
  const Case cases[] = {
      {u"%d", {u"12"}},   {u"%d", {1.5}},        {u"%d", {true}},  {u"%s", {12}},   {u"%f", {12}},
      {u"%f", {u"1.5"}},  {u"%x", {Null()}},     {u"%d", {}},      {u"%s %s", {u"a"}}, {u"%", {1}},
      {u"%5", {1}},       {u"%k", {1}},          {u"%*d", {u"x", 1}}, {u"%2:d", {1, 2}},
  };
  for (const auto& c : cases) EXPECT_THROW(Format(c.format, c.args), EConvertError) << StringToUTF8(c.format);
  try {
    Format(u"%d items", {u"x"});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Format '%d items' invalid or incompatible with argument");
  }
  try {
    Format(u"%s and %5.1f", {u"x"});
    FAIL();
  } catch (const EConvertError& e) {
    // A missing argument quotes just its own specifier, while a wrong type quotes the whole
    // format.
    EXPECT_EQ(e.Message(), u"No argument for format '%5.1f'");
  }
}

TEST(Format, SeparatorsComeFromTheSettings) {
  TFormatSettings euro;
  euro.DecimalSeparator = u',';
  euro.ThousandSeparator = u'.';
  euro.CurrencyString = u"lei";
  // Format 3 puts the currency string behind the amount with a space, so 7.0 becomes 7,00 lei.
  euro.CurrencyFormat = 3;
  EXPECT_EQ(Format(u"%.2f|%n|%m", {1.5, 1234.5, 7.0}, euro), u"1,50|1.234,50|7,00 lei");
  const std::vector<Variant> args{1, u"x"};
  EXPECT_EQ(Format(u"%d-%s", args, euro), u"1-x");
}

}  // namespace
}  // namespace velmora::rtl
