/*
 * Feeds the value readers literal field contents, in the text and binary forms of the MySQL
 * protocol, and checks the number, date, text or error that comes out; no server takes part. Date
 * readers answer a zero or impossible date by returning false, while texts or lengths that fit no
 * form raise an exception whose message is part of the check. strtod is the reference for decimal
 * text, and expected dates are encoded from their parts. Cases are independent of each other
 * except where a day is carried from one call to the next.
 */
#include "dac/mysql/MySqlValueReaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "dac/mysql/MyCall.h"
#include "platform/db/DB.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Byte;
using rtl::TDateTime;
using rtl::Word;

TDateTime at(Word y, Word mo, Word d, Word h = 0, Word mi = 0, Word s = 0, Word ms = 0) {
  return rtl::EncodeDateTime(y, mo, d, h, mi, s, ms);
}

std::string messageOf(const std::exception& e) {
  return rtl::StringToUTF8(static_cast<const rtl::Exception&>(e).Message());
}

TEST(MySqlValueReaders, DecimalTextAgreesWithTheCLibrary) {
  // strtod rounds correctly; our reader must agree on the forms the server writes.
  const char* texts[] = {"0",     "1.5e3",  "-2.25",     "0.1",      "+7",   "1e-5",        "123456789012345678",
                         "3.4028234663852886e38", "-1.7976931348623157e308", "2.2250738585072014e-308",
                         "0.000123", "1E+2", ".5", "5.", "00012.50", "9007199254740993"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // EXPECT_DOUBLE_EQ allows 4 units in the last place, so this is agreement with strtod rather
    // than bit equality. 9007199254740993 is 2^53 + 1, which no double holds exactly.
    EXPECT_DOUBLE_EQ(ReadDecimalText(text, std::char_traits<char>::length(text)), std::strtod(text, nullptr));
  }
  // More than 36 significant digits: the rest only moves the point.
  const std::string longText = std::string(40, '1') + ".75";
  // With 42 digits in the text, the four integer digits after the 36th must still raise the power
  // of ten: the value is about 1.11e39, and dropping them uncounted would give 1.11e35.
  EXPECT_DOUBLE_EQ(ReadDecimalText(longText.data(), longText.size()), std::strtod(longText.c_str(), nullptr));
}

// An exponent is read as an integer of its own, so its errors quote only what follows the e: '1e'
// complains about an empty text and '1ex' about 'x'. Errors before the exponent quote the whole
// input.
TEST(MySqlValueReaders, MalformedNumbersNameTheText) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1,5", "'1,5' is not a valid floating point value"},
      {"1.2.3", "'1.2.3' is not a valid floating point value"},
      {"", "'' is not a valid floating point value"},
      {"-", "'-' is not a valid floating point value"},
      {"1e", "'' is not a valid integer value"},
      {"1ex", "'x' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ReadDecimalText(c.text, std::char_traits<char>::length(c.text));
      // Reached only when nothing was thrown; being non-fatal, it lets the remaining cases run.
      ADD_FAILURE() << "no error";
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(messageOf(e), c.message);
    }
  }
}

TEST(MySqlValueReaders, IntegersStopAtTheirRange) {
  // The negative side reaches one further than the positive, 2^63 against 2^63 - 1, so one limit
  // cannot serve both signs. The lengths include the sign.
  EXPECT_EQ(ReadSignedText("-9223372036854775808", 20), INT64_MIN);
  EXPECT_EQ(ReadSignedText("9223372036854775807", 19), INT64_MAX);
  EXPECT_EQ(ReadSignedText("+42", 3), 42);
  EXPECT_EQ(ReadUnsignedText("18446744073709551615", 20), UINT64_MAX);
  // A BIGINT UNSIGNED above the signed range must not wrap into a negative number.
  struct Case {
    const char* text;
    // Picks the reader: 18446744073709551615 is refused as signed though the unsigned reader takes
    // it, and -1 is refused as unsigned instead of wrapping to 2^64 - 1.
    bool isSigned;
  } bad[] = {{"9223372036854775808", true},  {"18446744073709551615", true}, {"-9223372036854775809", true},
             {"18446744073709551616", false}, {"-1", false},                 {"12a", true},
             {"", true},                      {"-", true}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.text);
    const std::size_t len = std::char_traits<char>::length(c.text);
    try {
      if (c.isSigned)
        ReadSignedText(c.text, len);
      else
        ReadUnsignedText(c.text, len);
      ADD_FAILURE() << "no error";
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(messageOf(e), std::string("'") + c.text + "' is not a valid integer value");
    }
  }
}

// For texts without separators the number of digits picks the form: 2 is a year, 4 year and month,
// 6 and 8 a date with a short or full year, and 10 to 14 add the time. Missing months and days
// count as 1, and the short years 70 and 23 become 1970 and 2023.
TEST(MySqlValueReaders, TimestampTextForms) {
  struct Case {
    const char* text;
    int scale;
    bool converted;
    TDateTime expected;
  } cases[] = {
      {"23", 0, true, at(2023, 1, 1)},
      {"70", 0, true, at(1970, 1, 1)},
      {"2302", 0, true, at(2023, 2, 1)},
      {"231231", 0, true, at(2023, 12, 31)},
      {"700101", 0, true, at(1970, 1, 1)},
      {"20240229", 0, true, at(2024, 2, 29)},
      {"2312312359", 0, true, at(2023, 12, 31, 23, 59)},
      {"231231235958", 0, true, at(2023, 12, 31, 23, 59, 58)},
      {"20231231235958", 0, true, at(2023, 12, 31, 23, 59, 58)},
      {"2023-12-31 23:59:58", 0, true, at(2023, 12, 31, 23, 59, 58)},
      {"2023-12-31 23:59:58.123456", 6, true, at(2023, 12, 31, 23, 59, 58, 123)},
      {"2023-12-31 23:59:58.1", 1, true, at(2023, 12, 31, 23, 59, 58, 100)},
      // Only as many fraction digits as the field's scale count.
      {"2023-12-31 23:59:58.987", 1, true, at(2023, 12, 31, 23, 59, 58, 900)},
      {"0000-00-00 00:00:00", 0, false, 0},
      {"2023-02-30 00:00:00", 0, false, 0},
      {"20230230", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects -1, so a reader that reports success without storing a value fails the
    // comparison below.
    TDateTime value = -1;
    EXPECT_EQ(ReadTextDateTime(c.text, std::char_traits<char>::length(c.text), c.scale, 19, value), c.converted);
    if (c.converted) {
      EXPECT_DOUBLE_EQ(value, c.expected);
    }
  }
  TDateTime value = 0;
  try {
    // The length given decides, not the end of the literal: five characters, 20231, fit no form.
    // The message quotes the field length 19 passed as fourth argument, not the 5.
    ReadTextDateTime("202312", 5, 0, 19, value);
    ADD_FAILURE() << "no error";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(messageOf(e), "Invalid FIELD_TYPE_TIMESTAMP Field.Length (19)");
  }
}

// Rows in a row: short numbers around the 18-digit line, and date-times that share their day
// with the row before, a day that is kept between calls.
TEST(MySqlValueReaders, RowsOfShortNumbersAndSharedDaysReadAsEachAlone) {
  const char* decimals[] = {"10000.00", "-0.01", "0.00", "-0", "123456789012.345678", "1234567890123.456789",
                            "99999999.99", "+.5", "000000000000000000.5"};
  for (const char* text : decimals) {
    SCOPED_TRACE(text);
    EXPECT_DOUBLE_EQ(ReadDecimalText(text, std::char_traits<char>::length(text)), std::strtod(text, nullptr));
  }
  // -0.0 equals 0.0 in the comparisons above, so the sign needs a check of its own.
  EXPECT_TRUE(std::signbit(ReadDecimalText("-0.0", 4)));
  EXPECT_THROW(ReadDecimalText(".", 1), rtl::EConvertError);
  EXPECT_THROW(ReadDecimalText("-.", 2), rtl::EConvertError);

  // Eighteen digits cannot overflow, as 10^18 - 1 is below 2^63. Texts made longer by a sign or
  // leading zeros must still read correctly.
  EXPECT_EQ(ReadSignedText("999999999999999999", 18), 999999999999999999);
  EXPECT_EQ(ReadSignedText("-999999999999999999", 19), -999999999999999999);
  EXPECT_EQ(ReadSignedText("0000000000000000001", 19), 1);
  EXPECT_EQ(ReadUnsignedText("000000000000000000", 18), 0u);
  EXPECT_THROW(ReadSignedText("12345678901234567x", 18), rtl::EConvertError);

  struct Case {
    const char* text;
    bool converted;
    TDateTime expected;
  } rows[] = {
      {"2026-12-12 11:30:01", true, at(2026, 12, 12, 11, 30, 1)},
      {"2026-12-12 11:30:02", true, at(2026, 12, 12, 11, 30, 2)},
      {"2026-12-12 24:00:00", false, 0},
      {"2026-12-12 23:59:59.5", true, at(2026, 12, 12, 23, 59, 59, 500)},
      {"2026-12-13 00:00:00", true, at(2026, 12, 13)},
      {"2026-02-30 00:00:00", false, 0},
      {"2026-02-30 00:00:01", false, 0},
      // Days before the calendar's origin count their time away from zero.
      {"1850-06-01 06:30:00", true, at(1850, 6, 1, 6, 30)},
      {"1850-06-01 18:00:00", true, at(1850, 6, 1, 18)},
      {"2026-12-12 11:30:03", true, at(2026, 12, 12, 11, 30, 3)},
  };
  // The order is part of the test: rows that fail stand between rows that convert, so a kept day
  // must neither be spoiled by a failure nor let the second 2026-02-30 pass. The last row returns
  // to a day read earlier.
  for (const Case& c : rows) {
    SCOPED_TRACE(c.text);
    TDateTime value = -1;
    EXPECT_EQ(ReadTextDateTime(c.text, std::char_traits<char>::length(c.text), 1, 19, value), c.converted);
    if (c.converted) {
      EXPECT_DOUBLE_EQ(value, c.expected);
    }
  }
}

TEST(MySqlValueReaders, DateAndTimeTextForms) {
  TDateTime value = 0;
  EXPECT_TRUE(ReadTextDate("2024-02-29", 10, value));
  EXPECT_DOUBLE_EQ(value, at(2024, 2, 29));
  EXPECT_FALSE(ReadTextDate("0000-00-00", 10, value));

  struct Case {
    const char* text;
    // Fraction digits beyond the scale are cut, not rounded: .789 at scale 2 counts as 780 ms.
    int scale;
    double expectedMs;  // signed total in milliseconds
  } times[] = {
      {"-01:30:00", 0, -5400000.0},
      {"838:59:59", 0, ((838.0 * 60 + 59) * 60 + 59) * 1000},  // 34 days 22:59:59
      {"25:00:00", 0, 90000000.0},
      {"00:00:00", 0, 0},
      {"12:34:56.789", 3, ((12.0 * 60 + 34) * 60 + 56) * 1000 + 789},
      {"-12:34:56.789", 2, -(((12.0 * 60 + 34) * 60 + 56) * 1000 + 780)},
  };
  for (const Case& c : times) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(ReadTextTime(c.text, std::char_traits<char>::length(c.text), c.scale, u"t", value));
    // The value is in days, and a negative time is a negative number: -01:30:00 is -0.0625, which
    // times 86400000 gives -5400000.
    EXPECT_NEAR(value * rtl::MSecsPerDay, c.expectedMs, 1e-6);
  }
  try {
    ReadTextTime("1000:00:00", 10, 0, u"t", value);
    ADD_FAILURE() << "no error";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(messageOf(e), "Wrong time format at field t");
  }
}

// The byte count picks the form. Dates here have 0, 4, 7 or 11 bytes and start with the year, low
// byte first: E8 07 is 2024. Times have 0, 8 or 12: a sign byte, four bytes of days, then hours,
// minutes and seconds. The longest forms end in four bytes of microseconds, so 20 A1 07 00 is
// 500000, or 500 ms.
TEST(MySqlValueReaders, BinaryDateAndTimeForms) {
  struct Case {
    std::basic_string<Byte> bytes;
    bool time;
    bool converted;
    double expected;
  } cases[] = {
      {{}, false, false, 0},
      {{0xE8, 0x07, 2, 29}, false, true, at(2024, 2, 29)},
      {{0xE8, 0x07, 2, 29, 23, 59, 58}, false, true, at(2024, 2, 29, 23, 59, 58)},
      {{0xE8, 0x07, 2, 29, 23, 59, 58, 0x40, 0xE2, 0x01, 0x00}, false, true, at(2024, 2, 29, 23, 59, 58, 123)},
      {{0, 0, 0, 0}, false, false, 0},
      {{}, true, false, 0},
      // 838:59:59 as 34 days and 22:59:59.
      {{0, 34, 0, 0, 0, 22, 59, 59}, true, true, 34 + (22 * 3600.0 + 59 * 60 + 59) / 86400},
      {{1, 0, 0, 0, 0, 1, 30, 0, 0x20, 0xA1, 0x07, 0x00}, true, true, -(5400000.0 + 500) / rtl::MSecsPerDay},
  };
  for (const Case& c : cases) {
    TDateTime value = -7;
    const bool converted = c.time ? ReadBinaryTime(c.bytes.data(), c.bytes.size(), value)
                                  : ReadBinaryDateTime(c.bytes.data(), c.bytes.size(), value);
    EXPECT_EQ(converted, c.converted) << c.bytes.size();
    if (c.converted) {
      EXPECT_DOUBLE_EQ(value, c.expected) << c.bytes.size();
    }
  }
  // Five bytes match no form in either reader, yet the errors differ in class: a database error
  // for date-times, a failed assertion for times.
  const Byte five[5] = {};
  TDateTime value = 0;
  try {
    ReadBinaryDateTime(five, 5, value);
    ADD_FAILURE() << "no error";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(messageOf(e), "Invalid FIELD_TYPE_DATETIME Length = 5");
  }
  try {
    ReadBinaryTime(five, 5, value);
    ADD_FAILURE() << "no error";
  } catch (const rtl::EAssertionFailed& e) {
    EXPECT_EQ(messageOf(e), "Error ConvertToDateTimePrep function Length = 5");
  }
}

// Binary values of a prepared statement as the text the text protocol gives for them.
TEST(MySqlValueReaders, BinaryValuesAsTheirText) {
  struct Case {
    const char* what;
    Byte type;
    // The same bytes read both ways: FF is -1 or 255, and seven zero bytes followed by 80 are
    // -2^63 or 2^63.
    bool isUnsigned;
    rtl::Integer decimals;
    // Built with an explicit length because many values hold zero bytes, at which a plain literal
    // would end.
    std::string bytes;
    const char* text;
  };
  // In times the days fold into the hours: hex 22 is 34 days, and 34 * 24 + 22 gives 838, while 4
  // days and 4 hours give 100. Dates and times without bytes give the zero value's full text.
  const Case cases[] = {
      {"tiny -1", FIELD_TYPE_TINY, false, 0, std::string("\xFF", 1), "-1"},
      {"tiny unsigned 255", FIELD_TYPE_TINY, true, 0, std::string("\xFF", 1), "255"},
      {"year", FIELD_TYPE_YEAR, true, 0, std::string("\xEA\x07", 2), "2026"},
      {"long -2", FIELD_TYPE_LONG, false, 0, std::string("\xFE\xFF\xFF\xFF", 4), "-2"},
      {"bigint unsigned 2^64-1", FIELD_TYPE_LONGLONG, true, 0, std::string(8, '\xFF'), "18446744073709551615"},
      {"bigint unsigned 2^63", FIELD_TYPE_LONGLONG, true, 0, std::string("\0\0\0\0\0\0\0\x80", 8),
       "9223372036854775808"},
      {"bigint -2^63", FIELD_TYPE_LONGLONG, false, 0, std::string("\0\0\0\0\0\0\0\x80", 8), "-9223372036854775808"},
      {"double 0.1", FIELD_TYPE_DOUBLE, false, 0, std::string("\x9A\x99\x99\x99\x99\x99\xB9\x3F", 8), "0.1"},
      {"double max", FIELD_TYPE_DOUBLE, false, 0, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xEF\x7F", 8),
       "1.7976931348623157e308"},
      {"float 1.5", FIELD_TYPE_FLOAT, false, 0, std::string("\0\0\xC0\x3F", 4), "1.5"},
      {"zero date", FIELD_TYPE_DATE, false, 0, std::string(), "0000-00-00"},
      {"date", FIELD_TYPE_DATE, false, 0, std::string("\xEA\x07\x0C\x0D", 4), "2026-12-13"},
      {"zero datetime", FIELD_TYPE_DATETIME, false, 0, std::string(), "0000-00-00 00:00:00"},
      {"datetime(3)", FIELD_TYPE_DATETIME, false, 3, std::string("\xEA\x07\x0C\x0D\x01\x02\x03\x40\xE2\x01\x00", 11),
       "2026-12-13 01:02:03.123"},
      {"time -838:59:59", FIELD_TYPE_TIME, false, 0, std::string("\x01\x22\x00\x00\x00\x16\x3B\x3B", 8),
       "-838:59:59"},
      {"time 100 hours", FIELD_TYPE_TIME, false, 0, std::string("\x00\x04\x00\x00\x00\x04\x00\x00", 8), "100:00:00"},
      {"time -0:30", FIELD_TYPE_TIME, false, 0, std::string("\x01\x00\x00\x00\x00\x00\x1E\x00", 8), "-00:30:00"},
      {"zero time", FIELD_TYPE_TIME, false, 0, std::string(), "00:00:00"},
  };
  for (const Case& c : cases) {
    const auto text =
        BinaryValueText(c.type, c.isUnsigned, c.decimals, reinterpret_cast<const Byte*>(c.bytes.data()), c.bytes.size());
    ASSERT_TRUE(text.has_value()) << c.what;
    EXPECT_EQ(*text, c.text) << c.what;
  }
  // A string type yields no text here, whereas a TIME of a wrong length raises a database error.
  EXPECT_FALSE(BinaryValueText(FIELD_TYPE_VAR_STRING, false, 0, nullptr, 0).has_value());
  EXPECT_THROW(BinaryValueText(FIELD_TYPE_TIME, false, 0, reinterpret_cast<const Byte*>("\0\0\0"), 3),
               db::EDatabaseError);
}

}  // namespace
}  // namespace velmora::dac
