#include "dac/mysql/MySqlValueReaders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    EXPECT_DOUBLE_EQ(ReadDecimalText(text, std::char_traits<char>::length(text)), std::strtod(text, nullptr));
  }
  // More than 36 significant digits: the rest only moves the point.
  const std::string longText = std::string(40, '1') + ".75";
  EXPECT_DOUBLE_EQ(ReadDecimalText(longText.data(), longText.size()), std::strtod(longText.c_str(), nullptr));
}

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
      ADD_FAILURE() << "no error";
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(messageOf(e), c.message);
    }
  }
}

TEST(MySqlValueReaders, IntegersStopAtTheirRange) {
  EXPECT_EQ(ReadSignedText("-9223372036854775808", 20), INT64_MIN);
  EXPECT_EQ(ReadSignedText("9223372036854775807", 19), INT64_MAX);
  EXPECT_EQ(ReadSignedText("+42", 3), 42);
  EXPECT_EQ(ReadUnsignedText("18446744073709551615", 20), UINT64_MAX);
  // A BIGINT UNSIGNED above the signed range must not wrap into a negative number.
  struct Case {
    const char* text;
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
    TDateTime value = -1;
    EXPECT_EQ(ReadTextDateTime(c.text, std::char_traits<char>::length(c.text), c.scale, 19, value), c.converted);
    if (c.converted) {
      EXPECT_DOUBLE_EQ(value, c.expected);
    }
  }
  TDateTime value = 0;
  try {
    ReadTextDateTime("202312", 5, 0, 19, value);
    ADD_FAILURE() << "no error";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(messageOf(e), "Invalid FIELD_TYPE_TIMESTAMP Field.Length (19)");
  }
}

TEST(MySqlValueReaders, DateAndTimeTextForms) {
  TDateTime value = 0;
  EXPECT_TRUE(ReadTextDate("2024-02-29", 10, value));
  EXPECT_DOUBLE_EQ(value, at(2024, 2, 29));
  EXPECT_FALSE(ReadTextDate("0000-00-00", 10, value));

  struct Case {
    const char* text;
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
    EXPECT_NEAR(value * rtl::MSecsPerDay, c.expectedMs, 1e-6);
  }
  try {
    ReadTextTime("1000:00:00", 10, 0, u"t", value);
    ADD_FAILURE() << "no error";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(messageOf(e), "Wrong time format at field t");
  }
}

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

}  // namespace
}  // namespace velmora::dac
