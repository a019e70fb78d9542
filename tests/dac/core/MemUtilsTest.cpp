/*
 * Pins down free helper functions for timestamps, hex text, blank trimming, wide text comparison,
 * variant equality and block compression. Most of the checks run tables of inputs against exact
 * results, with the borders of the valid range among them. The compression functions work through
 * two replaceable global hooks, so the test that unlinks a hook has to put it back before others
 * use it. Length arguments of the compression calls go both ways: capacity in, produced length
 * out.
 */
#include "dac/core/MemUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;
using velmora::rtl::EAssertionFailed;
using velmora::rtl::EConvertError;
using velmora::rtl::TTimeStamp;

namespace {

// The result is the date minus 693594, with the time as a fraction of 86400000 ms moved away from
// zero. Date 693593 at noon gives -1 - 0.5 = -1.5, not -0.5.
TEST(MemUtilsTest, TimeStampToDateTimeValue) {
  struct Case {
    Integer date, time;
    double expected;
  };
  const Case cases[] = {
      {693594, 43200000, 0.5},    // noon on the zero day
      {693593, 43200000, -1.5},   // before it the time is subtracted
      {693596, 0, 2.0},
      {1, 0, -693593.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(TimeStampToDateTimeValue(TTimeStamp{c.time, c.date}), c.expected) << c.date;

  // TTimeStamp holds the time first and the date second, so these are date 0 at noon and date 5
  // with a negative time. The message prints them the other way round, date before time.
  for (const TTimeStamp bad : {TTimeStamp{43200000, 0}, TTimeStamp{-1, 5}}) {
    try {
      TimeStampToDateTimeValue(bad);
      FAIL() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), u"'" + velmora::rtl::IntToStr(bad.Date) + u"." + velmora::rtl::IntToStr(bad.Time) +
                                 u"' is not a valid timestamp");
    }
  }
}

// Day 0 is 1899-12-30 and years run from 1 to 9999. 1900 has no 29 February because it divides by
// 100 but not by 400, while 2000 has one.
TEST(MemUtilsTest, TryEncodeDateAndTime) {
  struct DateCase {
    Word y, m, d;
    bool ok;
    double value;
  };
  const DateCase dates[] = {
      {1900, 2, 29, false, 0}, {2000, 2, 29, true, 36585}, {1900, 1, 1, true, 2},   {1899, 12, 30, true, 0},
      {2023, 4, 31, false, 0}, {0, 1, 1, false, 0},        {10000, 1, 1, false, 0}, {1, 1, 1, true, -693593},
  };
  for (const DateCase& c : dates) {
    TDateTime value = -99;
    EXPECT_EQ(TryEncodeDateValue(c.y, c.m, c.d, value), c.ok) << c.y << "-" << c.m << "-" << c.d;
    // The value is compared only after a success, so nothing is promised about what a refused date
    // leaves in it.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
  }
  TDateTime time = 0;
  EXPECT_FALSE(TryEncodeTimeValue(24, 0, 0, 0, time));
  EXPECT_FALSE(TryEncodeTimeValue(0, 0, 0, 1000, time));
  ASSERT_TRUE(TryEncodeTimeValue(12, 0, 0, 0, time));
  EXPECT_DOUBLE_EQ(time, 0.5);

  TDateTime stamp = 0;
  ASSERT_TRUE(TryEncodeDateTimeValue(1899, 12, 29, 6, 0, 0, 0, stamp));
  EXPECT_DOUBLE_EQ(stamp, -1.25);  // the time counts away from zero before the zero day
  // Either half can fail the whole call: here the date is wrong, and in the next line the date is
  // right but the minute is 60.
  EXPECT_FALSE(TryEncodeDateTimeValue(2001, 2, 29, 6, 0, 0, 0, stamp));
  EXPECT_FALSE(TryEncodeDateTimeValue(2001, 2, 28, 6, 60, 0, 0, stamp));
}

TEST(MemUtilsTest, HexText) {
  const Byte bytes[] = {0x0F, 0xA0, 0x5C};
  // Two digits per byte fill the array exactly. No terminator is written, which is why the strings
  // below are built with an explicit length of 6.
  char ansi[6];
  BytesToHexAnsi(bytes, ansi, 3);
  EXPECT_EQ(std::string(ansi, 6), "0FA05C");
  Char wide[6];
  BytesToHexWide(bytes, wide, 3);
  EXPECT_EQ(String(wide, 6), u"0FA05C");

  struct Case {
    const char* text;
    Integer count;
    std::vector<Byte> expected;
  };
  // The count is the number of bytes wanted, and the result says how many were decoded before an
  // unusable character. For "0fA0zz" two pairs are good and "z" stops the third, so 3 are asked
  // for and 2 come back.
  const Case cases[] = {
      {"0fA0zz", 3, {0x0F, 0xA0}},
      {"G1", 1, {0x01}},  // letters between "F" and "a" are worth 0
      {":9", 1, {0x09}},  // and so are the signs between "9" and "A"
      {"/0", 1, {}},
      {"ff00", 2, {0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    // The 0xEE filler is cut off by the returned count, so a count that is too large shows up as a
    // wrong byte or length.
    std::vector<Byte> out(static_cast<std::size_t>(c.count), 0xEE);
    const Integer n = HexAnsiToBytes(c.text, out.data(), c.count);
    out.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(out, c.expected) << c.text;

    // Widening the same characters one by one holds both decoders to one table of results.
    const String text(c.text, c.text + std::strlen(c.text));
    std::vector<Byte> wideOut(static_cast<std::size_t>(c.count), 0xEE);
    wideOut.resize(static_cast<std::size_t>(HexWideToBytes(text.c_str(), wideOut.data(), c.count)));
    EXPECT_EQ(wideOut, c.expected) << c.text;
  }
  // UTF-16 units above 255 stop the decoder even when their low byte is a digit.
  const Char high[] = {0x0131, u'1', 0};
  Byte out = 0;
  EXPECT_EQ(HexWideToBytes(high, &out, 1), 0);
}

TEST(MemUtilsTest, TrailingBlanks) {
  char ansi[] = {'a', 'b', ' ', ' ', 0};
  AnsiString trimmed;
  // A length of -1 means that the text runs up to its terminating zero.
  CopyTrimmedAnsiText(ansi, -1, trimmed);
  EXPECT_EQ(trimmed, "ab");
  EXPECT_EQ(std::string(ansi, 4), "ab  ");  // the 8-bit form leaves the buffer alone

  Char wide[] = {u'a', u'b', u' ', u' ', 0};
  String wideTrimmed;
  CopyTrimmedWideText(wide, -1, wideTrimmed);
  EXPECT_EQ(wideTrimmed, u"ab");
  // The wide form writes zeros over the trailing blanks in the source buffer itself, so a caller
  // must expect its input to change.
  EXPECT_EQ(wide[2], 0);
  EXPECT_EQ(wide[3], 0);

  char blanks[] = {' ', ' ', 0};
  CopyTrimmedAnsiText(blanks, -1, trimmed);
  EXPECT_EQ(trimmed, "");

  // Zeros are passed over; a blank before other text stays.
  char fixed[] = {'a', ' ', 'b', ' ', 0, ' ', 0};
  // Going back from index 5, that blank becomes zero, the zero at 4 is passed, the blank at 3
  // becomes zero and "b" at 2 ends the work.
  ClearTrailingBlanksAnsi(fixed, 6);
  EXPECT_EQ(std::string(fixed, 6), std::string("a b\0\0\0", 6));
  Char fixedWide[] = {u'x', u' ', u' ', 0};
  ClearTrailingBlanksWide(fixedWide, -1);
  EXPECT_EQ(String(fixedWide, 3), String(u"x\0\0", 3));
}

TEST(MemUtilsTest, WideText) {
  const Char source[] = u"kiosk";
  // Three characters plus the terminator need room for four.
  Char dest[4];
  CopyWideCharsLimited(dest, source, 3);
  EXPECT_EQ(String(dest), u"kio");
  EXPECT_EQ(WideCharLength(source), 5);

  EXPECT_EQ(CompareWideText(u"abc", u"abd"), -1);
  EXPECT_EQ(CompareWideText(u"abc", u"abc"), 0);
  EXPECT_EQ(CompareWideText(u"b", u"a"), 1);
  EXPECT_NE(CompareWideText(u"abc", u"ABC"), 0);
  EXPECT_EQ(CompareWideTextIgnoreCase(u"abc", u"ABC"), 0);
  EXPECT_EQ(CompareWideTextPrefix(u"abcx", u"abcy", 3), 0);
  EXPECT_EQ(CompareWideTextPrefixIgnoreCase(u"ABcx", u"abCy", 3), 0);
  // The limit decides the result: the first three units are equal, and only the fourth, "x"
  // against "y", makes it -1.
  EXPECT_EQ(CompareWideTextPrefix(u"abcx", u"abcy", 4), -1);
}

TEST(MemUtilsTest, VariantsEqual) {
  using namespace velmora::rtl;
  const auto bytes = [](std::initializer_list<int> values) {
    Variant array = VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, varByte);
    Integer i = 0;
    for (int v : values) VarArrayPut(array, Variant(v), {i++});
    return array;
  };
  struct Case {
    const char* what;
    Variant a, b;
    bool equal;
  };
  // Null equals only Null, and empty text differs from Unassigned; these pairs appear in both
  // orders so that the answer cannot depend on which side is special. Numbers compare by value, so
  // 2 equals 2.0, and byte arrays by length and content.
  const Case cases[] = {
      {"Null, Null", Null(), Null(), true},
      {"Null, 0", Null(), Variant(0), false},
      {"0, Null", Variant(0), Null(), false},
      {"empty texts", Variant(String()), Variant(String()), true},
      {"empty text, Unassigned", Variant(String()), Unassigned(), false},
      {"Unassigned, empty text", Unassigned(), Variant(String()), false},
      {"8-bit and OLE text", Variant::FromAnsiString("abc"), Variant::FromOleStr(u"abc"), true},
      {"OLE texts differing in case", Variant::FromOleStr(u"abc"), Variant::FromOleStr(u"ABC"), false},
      {"equal byte arrays", bytes({1, 2, 3}), bytes({1, 2, 3}), true},
      {"different byte arrays", bytes({1, 2, 3}), bytes({1, 2, 4}), false},
      {"byte arrays of other lengths", bytes({1, 2}), bytes({1, 2, 3}), false},
      {"byte array, integer", bytes({1}), Variant(1), false},
      {"integer, double", Variant(2), Variant(2.0), true},
      {"texts", Variant(String(u"x")), Variant(String(u"y")), false},
  };
  for (const Case& c : cases) EXPECT_EQ(VariantsEqual(c.a, c.b), c.equal) << c.what;
}

TEST(MemUtilsTest, ZLibHooksRoundTripAndReportTheProducedLength) {
  std::string text;
  // The lines repeat after 37 numbers, which makes the text compress well enough for the size
  // check below.
  for (int i = 0; i < 2000; ++i) text += "canteen order " + std::to_string(i % 37) + "\n";
  std::vector<Byte> packed(text.size() + 64);
  // On entry the length is the capacity of the output; the call replaces it with the number of
  // bytes produced.
  Integer packedLen = static_cast<Integer>(packed.size());
  CompressBlock(packed.data(), packedLen, text.data(), static_cast<Integer>(text.size()));
  ASSERT_GT(packedLen, 0);
  ASSERT_LT(packedLen, static_cast<Integer>(text.size()));

  std::vector<char> unpacked(text.size());
  Integer unpackedLen = static_cast<Integer>(unpacked.size());
  UncompressBlock(unpacked.data(), unpackedLen, packed.data(), packedLen);
  EXPECT_EQ(unpackedLen, static_cast<Integer>(text.size()));
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), text);

  // Room to spare: the length says how much is real.
  std::vector<char> roomy(text.size() + 100);
  Integer roomyLen = static_cast<Integer>(roomy.size());
  UncompressBlock(roomy.data(), roomyLen, packed.data(), packedLen);
  EXPECT_EQ(roomyLen, static_cast<Integer>(text.size()));

  // Too little room, damaged and cut-off data raise.
  Integer shortLen = 10;
  EXPECT_THROW(UncompressBlock(roomy.data(), shortLen, packed.data(), packedLen), EZLibError);
  std::vector<Byte> damaged(packed.begin(), packed.begin() + packedLen);
  // A zlib stream starts with its header, so flipping the first byte makes the header invalid
  // before any data is unpacked.
  damaged[0] ^= 0xFF;
  roomyLen = static_cast<Integer>(roomy.size());
  EXPECT_THROW(UncompressBlock(roomy.data(), roomyLen, damaged.data(), packedLen), EZDecompressionError);
  // The length is set again before each call because the previous one may have changed it.
  roomyLen = static_cast<Integer>(roomy.size());
  EXPECT_THROW(UncompressBlock(roomy.data(), roomyLen, packed.data(), packedLen / 2), EZLibError);

  Byte tiny[4];
  Integer tinyLen = sizeof tiny;
  EXPECT_THROW(CompressBlock(tiny, tinyLen, text.data(), static_cast<Integer>(text.size())), EZLibError);
}

TEST(MemUtilsTest, UnlinkedHooks) {
  const TCompressorFunction saved = CompressorFunction;
  CompressorFunction = nullptr;
  Byte buffer[8];
  Integer len = 8;
  EXPECT_THROW(CompressBlock(buffer, len, buffer, 8), EAssertionFailed);
  try {
    CheckCompressorLinked();
    // ADD_FAILURE lets the test go on, whereas FAIL would return at once and leave the hook null
    // for later tests.
    ADD_FAILURE() << "no error";
  } catch (const velmora::rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Compressor function is not linked");
  }
  // The compressor must be back before the other hook is removed, so that the second message can
  // only be about the uncompressor.
  CompressorFunction = saved;

  const TCompressorFunction savedUn = UncompressorFunction;
  UncompressorFunction = nullptr;
  try {
    CheckCompressorLinked();
    ADD_FAILURE() << "no error";
  } catch (const velmora::rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Uncompressor function is not linked");
  }
  UncompressorFunction = savedUn;
  EXPECT_NO_THROW(CheckCompressorLinked());
}

}  // namespace
