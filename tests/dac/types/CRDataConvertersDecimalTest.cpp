/*
 * Tests decimal sources in two forms: dtBCD, an Int64 counting ten-thousandths, and dtFMTBCD, a
 * TBcd record. Tables of values go to integers, decimals, text, bytes, bool and float, and state
 * which error is reported first and what is stored when errors are ignored. The last test writes
 * random values as text and compares them with the output of one Python script that is built
 * alongside.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>

#include "platform/db/FMTBcd.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/types/ConverterFixture.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using testing::Conversion;
using testing::Slot;


TEST(BCDConvertersTest, IntegerTargetsPutTheFractionFirst) {
  // The source counts ten-thousandths, so 3005000 is 300.5. It breaks both rules for dtInt8, and
  // the fraction is reported, yet the stored value is clamped to 127. -15000 is -1.5 and is cut
  // toward zero to -1. Adding 5808 to INT64_MIN makes it a multiple of 10000, so the last row
  // converts without loss.
  struct Case {
    Int64 scaled;
    Word to;
    TConvertStatus status;
    Int64 written;  // with IgnoreConvertErrors
  } cases[] = {
      {10001, dtInt32, csFractionTruncated, 1},   {3005000, dtInt8, csFractionTruncated, 127},
      {-50000, dtUInt8, csValueOutOfRange, 0},    {-50000, dtUInt16, csValueOutOfRange, 0},
      {-50000, dtUInt32, csValueOutOfRange, 0},   {-50000, dtUInt64, csValueOutOfRange, 0},
      {-15000, dtInt32, csFractionTruncated, -1}, {INT64_MIN + 5808, dtInt64, csSuccess, -922337203685477},
  };
  for (const Case& c : cases) {
    // Separate objects, so the value checked after the ignoring run cannot come from the strict
    // one.
    Conversion strict, lenient;
    strict.source.Put(c.scaled);
    lenient.source.Put(c.scaled);
    EXPECT_EQ(strict.Run(dtBCD, c.to), c.status) << c.scaled << "->" << c.to;
    if (c.status != csSuccess) {
      EXPECT_TRUE(strict.dest.Untouched());
    }
    EXPECT_EQ(lenient.Run(dtBCD, c.to, 0, 0, true), c.status);
    EXPECT_EQ(testing::ReadInteger(c.to, lenient.dest), c.written) << c.scaled << "->" << c.to;
  }
}

TEST(BCDConvertersTest, ScaleTextAndBytes) {
  // 12345 is 1.2345; two places leave 1.23, stored as 12300. Both signs are cut toward zero.
  for (Int64 sign : {1, -1}) {
    Conversion scale;
    scale.source.Put<Int64>(sign * 12345);
    EXPECT_EQ(scale.Run(dtBCD, dtBCD, 0, 2), csInvalidValueScale);
    EXPECT_TRUE(scale.dest.Untouched());
    EXPECT_EQ(scale.Run(dtBCD, dtBCD, 0, 2, true), csInvalidValueScale);
    EXPECT_EQ(scale.dest.Get<Int64>(), sign * 12300);
  }
  // 123400 is 12.34: a room of 3 cuts inside the fraction and gives "12.". 12345000 is 1234.5: the
  // same room loses a whole digit, which is the graver csValueOverflow.
  struct TextCase {
    Int64 scaled;
    Integer destLen;
    TConvertStatus status;
    const char* stored;  // with IgnoreConvertErrors
  } texts[] = {
      {123400, 3, csFractionTruncated, "12."}, {12345000, 3, csValueOverflow, "123"}, {0, 10, csSuccess, "0"},
      {-2500, 10, csSuccess, "-0.25"},         {-30000, 10, csSuccess, "-3"},
  };
  for (const TextCase& c : texts) {
    Conversion conversion;
    conversion.source.Put(c.scaled);
    EXPECT_EQ(conversion.Run(dtBCD, dtAStr, c.destLen, 0, true), c.status) << c.scaled;
    EXPECT_STREQ(conversion.dest.AnsiText(), c.stored);
  }
  Conversion bytes;
  bytes.source.Put<Int64>(0x0102030405060708);
  EXPECT_EQ(bytes.Run(dtBCD, dtBytes, 4), csBinaryTruncated);
  EXPECT_EQ(bytes.Run(dtBCD, dtBytes, 4, 0, true), csBinaryTruncated);
  // The lowest bytes come first in memory, so a room of 4 keeps the low half of the number.
  EXPECT_EQ(bytes.dest.Get<std::uint32_t>(), 0x05060708u);

  Conversion decimal;
  decimal.source.Put<Int64>(15000);
  // A length and scale of 0 set no limit here, so the .5 survives.
  EXPECT_EQ(decimal.Run(dtBCD, dtFMTBCD, 0, 0), csSuccess);
  EXPECT_EQ(db::BcdToStr(decimal.dest.Get<db::TBcd>()), u"1.5");
}

// Stores the parsed TBcd itself in the source slot, not its text.
void PutDecimal(Conversion& c, const String& text) { c.source.Put(db::StrToBcd(text)); }

TEST(FMTBCDConvertersTest, DecimalTargets) {
  // For dtFMTBCD, destLen is the number of digits and destScale the places among them: 3 and 1
  // allow at most 99.9. Extra places are cut, not rounded, so 123.456 becomes 123.45. For dtBCD
  // the written text is the scaled integer, and 1000000000000000 times 10000 exceeds Int64, so it
  // is clamped.
  struct Case {
    const char16_t* value;
    Word to;
    Integer destLen, destScale;
    TConvertStatus status;
    const char16_t* written;  // with IgnoreConvertErrors
  } cases[] = {
      {u"123.456", dtFMTBCD, 5, 2, csInvalidValueScale, u"123.45"},
      {u"12345.6", dtFMTBCD, 3, 1, csValueOutOfRange, u"99.9"},
      {u"1.500000", dtBCD, 0, 4, csSuccess, u"15000"},
      {u"1.23456", dtBCD, 0, 4, csFractionTruncated, u"12345"},
      {u"1000000000000000", dtBCD, 0, 4, csValueOutOfRange, u"9223372036854775807"},
  };
  for (const Case& c : cases) {
    Conversion conversion;
    PutDecimal(conversion, c.value);
    EXPECT_EQ(conversion.Run(dtFMTBCD, c.to, c.destLen, c.destScale, true), c.status) << rtl::StringToUTF8(c.value);
    const String written =
        c.to == dtBCD ? rtl::IntToStr(conversion.dest.Get<Int64>()) : db::BcdToStr(conversion.dest.Get<db::TBcd>());
    EXPECT_EQ(written, c.written) << rtl::StringToUTF8(c.value);
  }
  // The clamped value is written even without IgnoreConvertErrors.
  Conversion huge;
  PutDecimal(huge, u"-1000000000000000");
  EXPECT_EQ(huge.Run(dtFMTBCD, dtBCD, 0, 4), csValueOutOfRange);
  EXPECT_EQ(huge.dest.Get<Int64>(), INT64_MIN);
}

TEST(FMTBCDConvertersTest, IntegerBoolAndFloatTargets) {
  Conversion fraction;
  PutDecimal(fraction, u"300.5");
  EXPECT_EQ(fraction.Run(dtFMTBCD, dtInt8), csFractionTruncated);
  EXPECT_TRUE(fraction.dest.Untouched());
  EXPECT_EQ(fraction.Run(dtFMTBCD, dtInt8, 0, 0, true), csFractionTruncated);
  EXPECT_EQ(fraction.dest.Get<std::int8_t>(), 127);

  Conversion wide;
  // This is 2^64 - 1, the largest dtUInt64, and it must pass without clamping.
  PutDecimal(wide, u"18446744073709551615");
  EXPECT_EQ(wide.Run(dtFMTBCD, dtUInt64), csSuccess);
  EXPECT_EQ(wide.dest.Get<std::uint64_t>(), UINT64_MAX);

  Conversion beyond;
  // The value is beyond any 64-bit integer, and it raises an exception instead of returning
  // csValueOutOfRange.
  PutDecimal(beyond, u"100000000000000000000");
  try {
    beyond.Run(dtFMTBCD, dtInt32);
    FAIL() << "no error";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'100000000000000000000' is not a valid integer value");
  }

  Conversion half;
  // The fraction is dropped before the test for zero, so 0.5 becomes false. The text "0.5"
  // converts to true instead.
  PutDecimal(half, u"0.5");
  EXPECT_EQ(half.Run(dtFMTBCD, dtBool, 0, 0, true), csFractionTruncated);
  EXPECT_EQ(half.dest.Get<std::int16_t>(), 0);

  Conversion real;
  PutDecimal(real, u"-2.25");
  EXPECT_EQ(real.Run(dtFMTBCD, dtFloat), csSuccess);
  EXPECT_EQ(real.dest.Get<double>(), -2.25);
}

// Random scaled values and decimal texts written as text agree with python3's
// decimal.
TEST(DecimalTextTest, AgreesWithPythonDecimal) {
  // The fixed seed repeats the same generator sequence on each run.
  std::mt19937_64 random(5550);
  std::ostringstream script, ours;
  // A precision of 80 digits keeps the results exact, and the 'f' format avoids exponents.
  // Negative zero is printed as 0 to match the converter.
  script << "from decimal import Decimal, getcontext\nimport "
            "sys\ngetcontext().prec = 80\n"
            "def show(d):\n"
            "    t = format(d.normalize(), 'f')\n"
            "    return '0' if t in ('-0', '0') else t\n";
  script << "for v in [\n";
  for (int i = 0; i < 200; ++i) {
    // Shifting by 0 to 59 bits spreads the values from a few units up to the full Int64 range.
    const Int64 value = static_cast<Int64>(random()) >> (random() % 60);
    Conversion c;
    c.source.Put(value);
    ASSERT_EQ(c.Run(dtBCD, dtAStr, 40), csSuccess);
    ours << c.dest.AnsiText() << "\n";
    script << value << ",\n";
  }
  script << "]:\n    sys.stdout.write(show(Decimal(v) / Decimal(10000)) + "
            "'\\n')\n";
  script << "for s in [\n";
  std::uniform_int_distribution<int> digitCount(1, 30), digit(0, 9);
  for (int i = 0; i < 200; ++i) {
    std::string text = random() % 2 ? "-" : "";
    // Gives 0 to 19 further whole digits and 0 to 11 places. With the first digit, which is 1 to
    // 9, that is at most 31 digits, well inside the room of 60.
    const int whole = digitCount(random) % 20, fraction = digitCount(random) % 12;
    text += std::to_string(1 + digit(random) % 9);
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + digit(random));
    // The point is written only when digits follow it.
    if (fraction > 0) {
      text += ".";
      for (int d = 0; d < fraction; ++d) text += static_cast<char>('0' + digit(random));
    }
    Conversion c;
    PutDecimal(c, rtl::UTF8ToString(text).c_str());
    ASSERT_EQ(c.Run(dtFMTBCD, dtAStr, 60), csSuccess) << text;
    ours << c.dest.AnsiText() << "\n";
    script << "'" << text << "',\n";
  }
  script << "]:\n    sys.stdout.write(show(Decimal(s)) + '\\n')\n";
  const auto result = velmora::testing::RunPython(script.str());
  // Stops here when the script fails, so its error text is shown instead of a long mismatch.
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // Both sides list the scaled values first and then the texts, so line order must stay the same
  // in the two streams.
  EXPECT_EQ(ours.str(), result.output);
}

}  // namespace
}  // namespace velmora::dac
