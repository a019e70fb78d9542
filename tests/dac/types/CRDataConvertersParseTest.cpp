/*
 * Parses ANSI and wide text into integers, floats, bools, GUIDs, decimals and dates. Tables fix
 * the accepted spellings, the status, and the value stored when errors are ignored. Two randomized
 * tests go further: dates are compared with Python's strptime, and integers are turned into text
 * and back to see that their bytes survive.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/types/ConverterFixture.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using testing::Conversion;
using testing::Slot;

// Copies the terminating zero too; no length is passed with the text, so the terminator marks its
// end.
void PutAnsi(Slot& slot, const char* text) { std::memcpy(slot.Data(), text, std::strlen(text) + 1); }

TEST(TextParseConvertersTest, IntegerTargets) {
  // Outer spaces are skipped, and both $ and 0x introduce hexadecimal. Sixteen F digits fill all
  // 64 bits and read as -1. "300" is clamped to 127, but "1E30" is replaced by 0. The largest
  // dtUInt64 also appears as -1, because the table reads it back as Int64.
  struct Case {
    const char* text;
    Word to;
    TConvertStatus status;
    Int64 written;  // with IgnoreConvertErrors, read back as the target
  } cases[] = {
      {" 42 ", dtInt16, csSuccess, 42},
      {"$FF", dtInt32, csSuccess, 255},
      {"0x10", dtInt32, csSuccess, 16},
      {"$FFFFFFFFFFFFFFFF", dtInt64, csSuccess, -1},
      {"2.5", dtInt32, csFractionTruncated, 2},
      {"300", dtInt8, csValueOutOfRange, 127},
      {"1E30", dtInt8, csValueOutOfRange, 0},
      {"1E30", dtInt64, csValueOutOfRange, 0},
      {"abc", dtInt32, csInvalidIntegerValue, 0},
      {"", dtInt16, csInvalidIntegerValue, 0},
      {"18446744073709551615", dtUInt64, csSuccess, -1},
      {"-1", dtUInt64, csValueOutOfRange, 0},
  };
  for (const Case& c : cases) {
    Conversion strict, lenient;
    PutAnsi(strict.source, c.text);
    PutAnsi(lenient.source, c.text);
    EXPECT_EQ(strict.Run(dtAStr, c.to), c.status) << c.text;
    if (c.status != csSuccess) {
      EXPECT_TRUE(strict.dest.Untouched()) << c.text;
    }
    EXPECT_EQ(lenient.Run(dtAStr, c.to, 0, 0, true), c.status) << c.text;
    Int64 written = 0;
    // Reads just the width of the target, since bytes behind it are not part of the result. The
    // default branch serves both 64-bit types.
    switch (c.to) {
      case dtInt8:
        written = lenient.dest.Get<std::int8_t>();
        break;
      case dtInt16:
        written = lenient.dest.Get<std::int16_t>();
        break;
      case dtInt32:
        written = lenient.dest.Get<std::int32_t>();
        break;
      default:
        written = lenient.dest.Get<Int64>();
    }
    EXPECT_EQ(written, c.written) << c.text;
  }
  // The fraction stops a strict narrowing; when ignoring, the range status wins.
  Conversion both;
  PutAnsi(both.source, "-300.5");
  EXPECT_EQ(both.Run(dtAStr, dtInt8), csFractionTruncated);
  EXPECT_TRUE(both.dest.Untouched());
  // The dtBCD and dtFMTBCD sources differ: for 300.5 they report the fraction in both runs.
  EXPECT_EQ(both.Run(dtAStr, dtInt8, 0, 0, true), csValueOutOfRange);
  EXPECT_EQ(both.dest.Get<std::int8_t>(), -128);
}

TEST(TextParseConvertersTest, FloatBoolAndGuidTargets) {
  Conversion single;
  // This still fits a float, but the converter's limit is lower: anything above 3.4E38 is clamped
  // to it.
  PutAnsi(single.source, "3.40282E38");
  EXPECT_EQ(single.Run(dtAStr, dtSingle, 0, 0, true), csValueOutOfRange);
  EXPECT_EQ(single.dest.Get<float>(), 3.4E38f);

  Conversion real;
  PutAnsi(real.source, " -1.5e3 ");
  EXPECT_EQ(real.Run(dtAStr, dtFloat), csSuccess);
  EXPECT_EQ(real.dest.Get<double>(), -1500.0);

  // The words match in either letter case, and a number is true when it is not zero, so "0.5"
  // gives -1. "yes" is neither and is stored as false.
  struct BoolCase {
    const char* text;
    TConvertStatus status;
    std::int16_t written;
  } bools[] = {{"true", csSuccess, -1},
               {"FALSE", csSuccess, 0},
               {"0.5", csSuccess, -1},
               {"0", csSuccess, 0},
               {"yes", csInvalidBooleanValue, 0}};
  for (const BoolCase& c : bools) {
    Conversion conversion;
    PutAnsi(conversion.source, c.text);
    EXPECT_EQ(conversion.Run(dtAStr, dtBool, 0, 0, true), c.status) << c.text;
    EXPECT_EQ(conversion.dest.Get<std::int16_t>(), c.written) << c.text;
  }

  Conversion guid;
  PutAnsi(guid.source, " 00112233-4455-6677-8899-aabbccddeeff ");
  EXPECT_EQ(guid.Run(dtAStr, dtGuid, 38), csSuccess);
  // Spaces are removed and braces added, while the lower-case letters stay as they were.
  EXPECT_STREQ(guid.dest.AnsiText(), "{00112233-4455-6677-8899-aabbccddeeff}");
  // 38 matches the source text with its two outer spaces: 36 + 2.
  EXPECT_EQ(guid.info.SourceLen, 38);

  Conversion badGuid;
  PutAnsi(badGuid.source, "{0011}");
  EXPECT_EQ(badGuid.Run(dtAStr, dtGuid, 38), csInvalidGUIDValue);
  EXPECT_TRUE(badGuid.dest.Untouched());
  EXPECT_EQ(badGuid.Run(dtAStr, dtGuid, 38, 0, true), csInvalidGUIDValue);
  EXPECT_STREQ(badGuid.dest.AnsiText(), "{00000000-0000-0000-0000-000000000000}");
}

TEST(TextParseConvertersTest, DecimalTargets) {
  // Empty text is a valid zero, but a sign or point without digits is an error. "1.5E2" is 150, or
  // 1500000 ten-thousandths. " 12.345 " with scale 2 is cut to 12.34. "-123456" in 5 digits with 2
  // places becomes -999.99, the nearest value that fits.
  struct Case {
    const char* text;
    Word to;
    Integer destLen, destScale;
    TConvertStatus status;
    const char16_t* written;  // with IgnoreConvertErrors: ten-thousandths or the TBcd's text
  } cases[] = {
      {"", dtBCD, 0, 4, csSuccess, u"0"},
      {"-", dtBCD, 0, 4, csInvalidNumericValue, u"0"},
      {".", dtFMTBCD, 10, 2, csInvalidNumericValue, u"0"},
      {"+", dtFMTBCD, 10, 2, csInvalidNumericValue, u"0"},
      {"1.23456", dtBCD, 0, 4, csFractionTruncated, u"12345"},
      {"1.5E2", dtBCD, 0, 4, csSuccess, u"1500000"},
      {"1E20", dtBCD, 0, 4, csValueOutOfRange, u"9223372036854775807"},
      {" 12.345 ", dtBCD, 0, 2, csInvalidValueScale, u"123400"},
      {"123.456", dtFMTBCD, 5, 2, csInvalidValueScale, u"123.45"},
      {"-123456", dtFMTBCD, 5, 2, csValueOutOfRange, u"-999.99"},
      {"abc", dtBCD, 0, 4, csInvalidNumericValue, u"0"},
      // Places past what a decimal holds are rounded away, and said so.
      {"1E-64", dtFMTBCD, 10, 2, csFractionTruncated, u"0"},
      {"1E-64", dtBCD, 0, 4, csFractionTruncated, u"0"},
      {"0.00000000000000000000000000000000000000000000000000000000000000000001", dtFMTBCD, 10, 2,
       csFractionTruncated, u"0"},
  };
  for (const Case& c : cases) {
    Conversion conversion;
    PutAnsi(conversion.source, c.text);
    EXPECT_EQ(conversion.Run(dtAStr, c.to, c.destLen, c.destScale, true), c.status) << c.text;
    const String written =
        c.to == dtBCD ? rtl::IntToStr(conversion.dest.Get<Int64>()) : db::BcdToStr(conversion.dest.Get<db::TBcd>());
    EXPECT_EQ(written, c.written) << c.text;
  }
  Conversion strict;
  PutAnsi(strict.source, "-");
  EXPECT_EQ(strict.Run(dtAStr, dtFMTBCD, 10, 2), csInvalidNumericValue);
  EXPECT_TRUE(strict.dest.Untouched());
}

TEST(TextParseConvertersTest, DateTargets) {
  Conversion date;
  date.info.Format = u"yyyy-mm-dd hh:nn:ss";
  PutAnsi(date.source, "2024-03-05 14:30:00");
  EXPECT_EQ(date.Run(dtAStr, dtDate), csDataTruncated);
  // The date is stored although this run does not ignore errors and reports csDataTruncated. A
  // dtDateTime source with a time part leaves the destination untouched in the same situation.
  EXPECT_EQ(date.dest.Get<std::int32_t>(), 45356 + 693594);

  Conversion time;
  time.info.Format = u"hh:nn:ss";
  PutAnsi(time.source, "01:02:03");
  EXPECT_EQ(time.Run(dtAStr, dtTime), csSuccess);
  // 1 hour, 2 minutes and 3 seconds: 3600000 + 120000 + 3000.
  EXPECT_EQ(time.dest.Get<std::int32_t>(), 3723000);

  Conversion bad;
  bad.info.Format = u"dd.mm.yyyy";
  // The text fits the format, but February has no day 31, so the calendar check fails.
  PutAnsi(bad.source, "31.02.2024");
  EXPECT_EQ(bad.Run(dtAStr, dtSQLTimeStamp), csInvalidDateTimeValue);
  EXPECT_TRUE(bad.dest.Untouched());
  EXPECT_EQ(bad.Run(dtAStr, dtSQLTimeStamp, 0, 0, true), csInvalidDateTimeValue);
  EXPECT_EQ(bad.dest.Get<db::TSQLTimeStamp>().Year, 1899);
}

// Random moments written with each format parse to what python3's strptime reads.
TEST(TextParseConvertersTest, DatesAgreeWithPythonStrptime) {
  // One layout in three notations, which have to change together. The numbered printf arguments,
  // such as %3$02d, are a POSIX extension; they let one call pass year, month and day in a fixed
  // order for the three layouts.
  struct Pattern {
    const char16_t* format;
    const char* printf;
    const char* strptime;
  } patterns[] = {
      {u"yyyy-mm-dd hh:nn:ss", "%04d-%02d-%02d %02d:%02d:%02d", "%Y-%m-%d %H:%M:%S"},
      {u"dd.mm.yyyy hh:nn:ss", "%3$02d.%2$02d.%1$04d %4$02d:%5$02d:%6$02d", "%d.%m.%Y %H:%M:%S"},
      {u"mm-dd-yyyy hh:nn:ss", "%2$02d-%3$02d-%1$04d %4$02d:%5$02d:%6$02d", "%m-%d-%Y %H:%M:%S"},
  };
  std::mt19937 random(1899);
  std::ostringstream script, ours;
  script << "import datetime, sys\nfor text, fmt in [\n";
  for (const Pattern& p : patterns) {
    for (int i = 0; i < 60; ++i) {
      const int year = 1900 + static_cast<int>(random() % 200), month = 1 + static_cast<int>(random() % 12);
      // Stopping at day 28 keeps the date valid in each month.
      const int day = 1 + static_cast<int>(random() % 28), hour = static_cast<int>(random() % 24);
      const int minute = static_cast<int>(random() % 60), second = static_cast<int>(random() % 60);
      char text[40];
      std::snprintf(text, sizeof text, p.printf, year, month, day, hour, minute, second);
      Conversion c;
      c.info.Format = p.format;
      PutAnsi(c.source, text);
      ASSERT_EQ(c.Run(dtAStr, dtDateTime), csSuccess) << text;
      // The values are whole milliseconds far below 2^53, so the double holds them exactly and the
      // cast loses nothing.
      ours << static_cast<Int64>(c.dest.Get<double>()) << "\n";
      script << "('" << text << "', '" << p.strptime << "'),\n";
    }
  }
  // Python's toordinal counts days on the same scale as the converter, so the two millisecond
  // totals can be compared directly.
  script << "]:\n"
            "    d = datetime.datetime.strptime(text, fmt)\n"
            "    ms = d.toordinal() * 86400000 + (d.hour * 3600 + d.minute * 60 + d.second) * 1000\n"
            "    sys.stdout.write(str(ms) + '\\n')\n";
  const auto result = velmora::testing::RunPython(script.str());
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(ours.str(), result.output);
}

// Random values of every integer type survive integer -> text -> integer.
TEST(TextParseConvertersTest, IntegerTextRoundTrip) {
  std::mt19937_64 random(424242);
  for (Word type : {dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64}) {
    for (int i = 0; i < 200; ++i) {
      // Writes 64 random bits regardless of type; a narrower type uses just the first bytes of the
      // slot.
      const std::uint64_t raw = random();
      Conversion toText;
      toText.source.Put(raw);
      ASSERT_EQ(toText.Run(type, dtWStr, 30), csSuccess);
      Conversion back;
      // 62 bytes are 31 UTF-16 units: the 30 characters of room and a terminator.
      std::memcpy(back.source.Data(), toText.dest.Data(), 62);
      ASSERT_EQ(back.Run(dtWStr, type), csSuccess) << type << " " << raw;
      // Compares only the bytes that belong to the type, because the random bits behind them were
      // not converted.
      EXPECT_EQ(std::memcmp(back.dest.Data(), toText.source.Data(),
                            type == dtInt8 || type == dtUInt8     ? 1
                            : type == dtInt16 || type == dtUInt16 ? 2
                            : type == dtInt32 || type == dtUInt32 ? 4
                                                                  : 8),
                0)
          << type << " " << raw;
    }
  }
}

}  // namespace
}  // namespace velmora::dac
