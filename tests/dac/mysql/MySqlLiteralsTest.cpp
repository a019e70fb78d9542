/*
 * Verifies how values become SQL literals, in 8-bit and in UTF-16 statement text, and how text
 * buffers are converted between encodings. Most tests send a value and its data type through
 * AppendValueToSQL and compare the exact bytes, since the data type, the escaping mode and the
 * kind of builder together decide the form. The server's escaping rule travels in
 * TMySqlEscapeMode: special characters get a backslash, or only the single quote is doubled.
 */
#include "dac/mysql/MySqlLiterals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dac/core/MemData.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace velmora::dac {
namespace {

using rtl::Variant;

// Writes one non-null value through the 8-bit builder; the defaults give backslash escaping, no
// UTF-8 conversion and no blob compression.
AnsiString literal(Word dataType, const Variant& value, bool needBackslashes = true, bool useUnicode = false,
                   bool sendBlobCompressed = false) {
  AnsiStringBuilder sql(16);
  // One of the two builder pointers is null, and the other selects 8-bit or UTF-16 output. The
  // false after the value says it is not null; true there writes NULL.
  AppendValueToSQL(&sql, nullptr, dataType, value, false, useUnicode, sendBlobCompressed,
                   TMySqlEscapeMode{needBackslashes, String()});
  return sql.ToString();
}

rtl::TDateTime at(Word y, Word mo, Word d, Word h, Word mi, Word s, Word ms) {
  return rtl::EncodeDateTime(y, mo, d, h, mi, s, ms);
}

TEST(MySqlLiterals, ValueForms) {
  const double hour = 1.0 / 24;
  struct Case {
    const char* what;
    Word dataType;
    Variant value;
    AnsiString expected;
  };
  // Times are fractions of a day, so 26 hours stays 26:00:00 instead of wrapping at midnight, and
  // minus half an hour gets a leading sign. Milliseconds appear only when they are not zero,
  // padded to three digits: 5 ms gives .005.
  const Case cases[] = {
      {"zero date as a date", dtDate, Variant::FromDate(MySqlZeroDate()), "'0000-00-00 00:00:00'"},
      {"zero date as a time", dtTime, Variant::FromDate(MySqlZeroDate()), "'0000-00-00 00:00:00'"},
      {"date", dtDate, Variant::FromDate(rtl::EncodeDate(2023, 5, 19)), "'2023-05-19'"},
      {"date-time whole seconds", dtDateTime, Variant::FromDate(at(2023, 5, 19, 10, 20, 30, 0)),
       "'2023-05-19 10:20:30'"},
      {"date-time milliseconds", dtDateTime, Variant::FromDate(at(2023, 5, 19, 10, 20, 30, 5)),
       "'2023-05-19 10:20:30.005'"},
      {"time stamp", dtSQLTimeStamp, Variant::FromDate(at(1999, 12, 31, 23, 59, 59, 999)),
       "'1999-12-31 23:59:59.999'"},
      {"time 1:02:03.7", dtTime, Variant::FromDate(rtl::EncodeTime(1, 2, 3, 700)), "'1:02:03.700'"},
      {"time minus 30 minutes", dtTime, Variant::FromDate(-hour / 2), "'-0:30:00'"},
      {"time 26 hours", dtTime, Variant::FromDate(26 * hour), "'26:00:00'"},
      {"time 5 ms", dtTime, Variant::FromDate(rtl::EncodeTime(0, 0, 0, 5)), "'0:00:00.005'"},
      {"boolean", dtBool, Variant(true), "1"},
      {"UInt64 above 2^63", dtUInt64, Variant(18446744073709551615ULL), "18446744073709551615"},
      {"Int64 from text digits", dtInt64, Variant(String(u"-42")), "-42"},
      {"float", dtFloat, Variant(-0.25), "-0.25"},
      {"currency", dtCurrency, Variant(rtl::Currency::FromDouble(12.5)), "12.5"},
      {"GUID is quoted text", dtGuid, Variant(String(u"{1'2}")), "'{1\\'2}'"},
      {"variant is quoted text", dtVariant, Variant(String(u"x")), "'x'"},
      {"empty string", dtWStr, Variant(String()), "''"},
      {"O'Neil", dtWStr, Variant(String(u"O'Neil")), "'O\\'Neil'"},
      {"8-bit line feed", dtAStr, Variant::FromAnsiString("a\nb"), "'a\\nb'"},
  };
  for (const Case& c : cases) EXPECT_EQ(literal(c.dataType, c.value), c.expected) << c.what;
}

// A double goes out as the shortest text that reads back to the same value: the limits of the
// type, and values that need all 17 significant digits.
TEST(MySqlLiterals, DoublesReadBackExactly) {
  // The value 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal must
  // reproduce its rounded neighbour.
  const double values[] = {1.7976931348623157e308,  -1.7976931348623157e308, 2.2250738585072014e-308,
                           4.9406564584124654e-324, 0.30000000000000004,     0.1,
                           -0.0,                    1e21,                    123456789012345678.0,
                           9007199254740993.0,      1.0 / 3,                 -2.5e-5};
  for (const double value : values) {
    // The single type is held to the same rule: narrowing 0.1 to a float first would read back as
    // a different double.
    for (const Word dataType : {dtFloat, dtExtended, dtSingle}) {
      const AnsiString text = literal(dataType, Variant(value));
      // The longest form takes 24 characters: a sign, 17 digits, a point and an exponent such as
      // e-308.
      EXPECT_LE(text.size(), 24u) << text;
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
  }
  EXPECT_EQ(literal(dtFloat, Variant(0.30000000000000004)), "0.30000000000000004");
  EXPECT_EQ(literal(dtFloat, Variant(0.1)), "0.1");
}

// Statement text built as UTF-16 (a batch of rows) cannot carry bytes that are no text: a
// binary value is written as a hex literal there, in either escaping mode; text stays text.
TEST(MySqlLiterals, BytesInUtf16TextAreAHexLiteral) {
  // The explicit length keeps the zero byte, at which a plain C string would end.
  const AnsiString bytes("\xFF'\\\0\x1A\xBF\x5C", 7);
  // Bounds are inclusive: 0 to 6 makes the seven elements that the copy fills.
  Variant array = rtl::VarArrayCreate({0, 6}, rtl::varByte);
  std::memcpy(rtl::VarArrayLock(array), bytes.data(), bytes.size());
  rtl::VarArrayUnlock(array);
  struct Case {
    const char* what;
    Word dataType;
    Variant value;
    String withBackslashes;
    String withoutBackslashes;
  };
  // The data type decides, not the content: 0xFF as a byte turns into hex, while the letter U+00FF
  // stays a letter. Empty bytes are written as an empty quoted string, not as an empty hex
  // literal.
  const Case cases[] = {
      {"byte array", dtVarBytes, array, u"X'FF275C001ABF5C'", u"X'FF275C001ABF5C'"},
      {"8-bit string as bytes", dtBlob, Variant::FromAnsiString(bytes), u"X'FF275C001ABF5C'", u"X'FF275C001ABF5C'"},
      {"empty bytes", dtBytes, Variant::FromAnsiString(""), u"''", u"''"},
      {"text", dtWStr, Variant(String(u"\u00FF'\\")), u"'\u00FF\\'\\\\'", u"'\u00FF''\\'"},
  };
  for (const bool needBackslashes : {true, false}) {
    for (const Case& c : cases) {
      WideStringBuilder sql(16);
      AppendValueToSQL(nullptr, &sql, c.dataType, c.value, false, true, false,
                       TMySqlEscapeMode{needBackslashes, String()});
      EXPECT_EQ(sql.ToString(), needBackslashes ? c.withBackslashes : c.withoutBackslashes)
          << c.what << " backslashes " << needBackslashes;
    }
  }
}

TEST(MySqlLiterals, DecimalSeparatorBecomesPoint) {
  rtl::TFormatSettings& settings = rtl::FormatSettings();
  // The settings are reached by reference and shared with other code, so the old separator is put
  // back before anything is compared.
  const rtl::Char saved = settings.DecimalSeparator;
  settings.DecimalSeparator = u',';
  const AnsiString single = literal(dtFloat, Variant(1.5));
  const AnsiString money = literal(dtCurrency, Variant(rtl::Currency::FromDouble(2.75)));
  settings.DecimalSeparator = saved;
  EXPECT_EQ(single, "1.5");
  EXPECT_EQ(money, "2.75");
}

// Number types never write words: text that is not a number and non-finite floats raise.
TEST(MySqlLiterals, BadNumbersRaise) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_THROW(literal(dtFloat, Variant(std::nan(""))), rtl::EConvertError);
  EXPECT_THROW(literal(dtSingle, Variant(-inf)), rtl::EConvertError);
  // Numbers go out without quotes, so text copied unchecked would become part of the statement
  // itself.
  EXPECT_ANY_THROW(literal(dtInt32, Variant(String(u"1; DROP TABLE t"))));
  EXPECT_ANY_THROW(literal(dtFMTBCD, Variant(String(u"1 OR 1=1"))));
}

TEST(MySqlLiterals, EscapingBothModes) {
  struct Case {
    AnsiString input;
    AnsiString backslashes;
    AnsiString doubledQuotes;
  };
  // The control characters need explicit lengths because the first one is zero. Without
  // backslashes only the single quote is doubled, so those five bytes grow to seven just by the
  // enclosing quotes. Percent and underscore stay as they are in both modes.
  const Case cases[] = {
      {"O'Neil", "'O\\'Neil'", "'O''Neil'"},
      {"a\nb", "'a\\nb'", "'a\nb'"},
      {AnsiString("\0\r\x1a\"\\", 5), "'\\0\\r\\Z\\\"\\\\'", AnsiString("'\0\r\x1a\"\\'", 7)},
      {"%_", "'%_'", "'%_'"},
  };
  for (const Case& c : cases) {
    // The inputs are plain ASCII, so one length serves as the byte count here and as the UTF-16
    // count below.
    const Integer len = static_cast<Integer>(c.input.size());
    EXPECT_EQ(EscapeAndQuoteStr(c.input, len, TMySqlEscapeMode{true, u"utf8mb4"}), c.backslashes);
    EXPECT_EQ(EscapeAndQuoteStr(c.input, len, TMySqlEscapeMode{false, u"utf8mb4"}), c.doubledQuotes);
    const String wide = rtl::AnsiToString(c.input, rtl::CP_UTF8);
    EXPECT_EQ(EscapeAndQuoteWideStr(wide, len, TMySqlEscapeMode{true, String()}),
              rtl::AnsiToString(c.backslashes, rtl::CP_UTF8));
    EXPECT_EQ(EscapeAndQuoteWideStr(wide, len, TMySqlEscapeMode{false, String()}),
              rtl::AnsiToString(c.doubledQuotes, rtl::CP_UTF8));
  }
}

TEST(MySqlLiterals, UnicodeTextAndWideBuilder) {
  EXPECT_EQ(literal(dtWStr, Variant(String(u"\u0103")), true, true), "'\xC4\x83'");
  WideStringBuilder wide(8);
  // A default-made escape mode uses backslashes, as the expected text shows.
  AppendValueToSQL(nullptr, &wide, dtWStr, Variant(String(u"\u0219'")), false, true, false, TMySqlEscapeMode{});
  EXPECT_EQ(wide.ToString(), u"'\u0219\\''");
  // The builder appends, so NULL, written without quotes, follows the literal from the call
  // before.
  AppendValueToSQL(nullptr, &wide, dtInt32, Variant(), true, true, false, TMySqlEscapeMode{});
  EXPECT_EQ(wide.ToString(), u"'\u0219\\''NULL");
}

TEST(MySqlLiterals, BytesAndBlobs) {
  Variant bytes = rtl::VarArrayCreate({0, 2}, rtl::varByte);
  auto* data = static_cast<rtl::Byte*>(rtl::VarArrayLock(bytes));
  data[0] = 0;
  data[1] = '\'';
  data[2] = 0xFF;
  rtl::VarArrayUnlock(bytes);
  // The byte 0xFF goes out unchanged even with Unicode on; converted as text it would have become
  // two bytes.
  EXPECT_EQ(literal(dtBytes, bytes, true, true), AnsiString("'\\0\\'\xFF'"));

  // Builds a blob of equal letters, takes its literal and frees the blob afterwards. Compression
  // starts above 50 bytes: 50 letters go out as they are, while 51 shrink to fewer than 51 bytes,
  // quotes included.
  const auto blobLiteral = [](std::size_t size, bool compressed) {
    auto* blob = new TBlob(false);
    const AnsiString content(size, 'a');
    blob->SetAsAnsiString(content);
    const AnsiString text = literal(dtBlob, blob->ToVariant(), true, false, compressed);
    blob->Free();
    return text;
  };
  EXPECT_EQ(blobLiteral(0, false), "''");
  EXPECT_EQ(blobLiteral(50, true), "'" + AnsiString(50, 'a') + "'");
  const AnsiString compressed = blobLiteral(51, true);
  EXPECT_NE(compressed, "'" + AnsiString(51, 'a') + "'");
  EXPECT_LT(compressed.size(), 51u);

  // Text of a Unicode blob is converted to UTF-8 and then escaped: U+021B becomes C8 9B, and the
  // line feed becomes a backslash and n.
  auto* unicodeBlob = new TBlob(true);
  unicodeBlob->SetAsWideString(u"\u021b\n");
  EXPECT_EQ(literal(dtWideMemo, unicodeBlob->ToVariant(), true, true), "'\xC8\x9B\\n'");
  unicodeBlob->Free();
}

TEST(MySqlLiterals, BufferConversions) {
  rtl::Char wide[8] = {};
  // Sizes and results count bytes, not characters: three UTF-8 bytes give two UTF-16 units, hence
  // 4. The last flag adds a terminator, so empty input with it yields 2.
  EXPECT_EQ(Utf8ToWs("\xC4\x83x", 3, wide, sizeof wide, false), 4);
  EXPECT_EQ(String(wide, 2), u"\u0103x");
  EXPECT_EQ(Utf8ToWs("", 0, wide, sizeof wide, true), 2);
  EXPECT_EQ(wide[0], u'\0');
  char ansi[8] = {};
  // Four bytes of UTF-16 are two letters, and the terminator makes the result 3; the opposite
  // direction below gives 4 + 2 = 6.
  EXPECT_EQ(WsToAnsi(u"ab", 4, ansi, sizeof ansi, true), 3);
  EXPECT_STREQ(ansi, "ab");
  EXPECT_EQ(AnsiToWs("ab", 2, wide, sizeof wide, true), 6);
  EXPECT_TRUE(IsLargeDataTypeUsed(dtMemo));
  EXPECT_FALSE(IsLargeDataTypeUsed(dtWStr));
}

}  // namespace
}  // namespace velmora::dac
