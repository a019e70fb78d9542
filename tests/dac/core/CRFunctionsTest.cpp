/*
 * Checks free helper functions for numbers, packed decimals, UTF-8, hashing, GUIDs, events and
 * time zones. Most tests feed a table of inputs to one function and compare results exactly,
 * including what happens to output arguments after a failure. The packed decimal tests share
 * makeBcd, which builds inputs as well as expected values, so its digit layout must match the one
 * the functions read. The time zone test alone changes process-wide state.
 */
#include "dac/core/CRFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;
using velmora::rtl::EConvertError;
using velmora::rtl::S;

namespace {

// The comparison is exact, so the expected values are written as products of powers up to 18: 40
// is 18 + 18 + 4. Multiplying in other steps could round the last bit differently.
TEST(CRFunctionsTest, PowerOfTen) {
  EXPECT_EQ(PowerOfTen(0), 1.0);
  EXPECT_EQ(PowerOfTen(18), 1e18);
  EXPECT_EQ(PowerOfTen(19), 1e18 * 10.0);
  EXPECT_EQ(PowerOfTen(40), 1e18 * 1e18 * 1e4);
}

TEST(CRFunctionsTest, ExtendedAndSingleBitPatterns) {
  // The ten-byte format stores its leading mantissa bit, hence the 0x80 in byte 7, followed by the
  // exponent 0x3FFF. This needs a platform whose long double is the 80-bit type.
  const TBytes one{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(CRBitConverter::ExtendedToBytes(1.0L), one);
  EXPECT_EQ(CRBitConverter::BytesToExtended(one), 1.0L);
  EXPECT_EQ(CRBitConverter::BytesToExtended(CRBitConverter::ExtendedToBytes(-1234.5L)), -1234.5L);
  EXPECT_EQ(CRBitConverter::SingleToInt32Bits(1.0f), 0x3F800000);
  EXPECT_EQ(CRBitConverter::Int32BitsToSingle(0x3F800000), 1.0f);
}

TEST(CRFunctionsTest, UnsignedTextParsing) {
  struct Case {
    const char16_t* text;
    bool ok;
    UInt64 value;
  };
  // The limits lie side by side: 2^64 - 1 is accepted and the next number refused. Both $ and 0x
  // introduce hexadecimal digits.
  const Case cases[] = {
      {u"0", true, 0},
      {u"18446744073709551615", true, UINT64_MAX},
      {u"$FF", true, 255},
      {u"0x10", true, 16},
      {u"18446744073709551616", false, 0},
      {u"12x", false, 0},
      {u"", false, 0},
      {u"-1", false, 0},
      {u" 1", true, 1},  // the platform parser skips leading blanks
  };
  for (const auto& c : cases) {
    UInt64 value = 99;
    EXPECT_EQ(TryTextToUInt64(c.text, value), c.ok) << velmora::rtl::StringToUTF8(c.text);
    if (c.ok) {
      EXPECT_EQ(TextToUInt64(c.text), c.value);
    }
  }
  // FAIL is reached when no exception comes, so a silent success cannot pass. The message must
  // quote the rejected text.
  try {
    TextToUInt64(u"12x");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'12x' is not a valid integer value");
  }
}

// A packed decimal from its digit text ("1250" with scale 2 is 12.50); bytes after the
// digits are zero.
velmora::db::TBcd makeBcd(const std::string& digits, int scale, bool negative = false) {
  velmora::db::TBcd bcd;
  bcd.Precision = static_cast<std::uint8_t>(digits.size());
  // The sign takes the top bit and the scale the low bits of the same byte.
  bcd.SignSpecialPlaces = static_cast<std::uint8_t>((negative ? 0x80 : 0) | scale);
  for (std::size_t k = 0; k < digits.size(); ++k) {
    const auto digit = static_cast<std::uint8_t>(digits[k] - '0');
    // Two digits share a byte, the even one in the high half: "1250" becomes 0x12, 0x50. The at()
    // call throws if the text has more digits than the array can hold.
    bcd.Fraction.at(k / 2) |= k % 2 == 0 ? static_cast<std::uint8_t>(digit << 4) : digit;
  }
  return bcd;
}

// The span runs from the first to the last nonzero digit, inner zeros included: 00120300 gives
// 1203, so 4. The used scale is the scale less the trailing zeros, but not below 0: with scale 4
// and two trailing zeros it is 2, and for "100" with scale 0 it stays 0.
TEST(CRFunctionsTest, BcdDigitSpanAndUsedScale) {
  struct Case {
    const char* digits;
    int scale;
    int span;
    int usedScale;
    bool fractionIsZero;
  };
  const Case cases[] = {
      {"12300", 4, 3, 2, false},    // 1.2300
      {"5000", 3, 1, 0, true},      // 5.000
      {"00120300", 4, 4, 2, false}, // 0012.0300
      {"100", 0, 1, 0, true},
      {"05", 2, 1, 2, false},       // 0.05
      {"000", 1, 0, 0, true},
      {"", 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    const auto bcd = makeBcd(c.digits, c.scale);
    SCOPED_TRACE(std::string(c.digits) + " scale " + std::to_string(c.scale));
    EXPECT_EQ(BcdDigitSpan(bcd), c.span);
    EXPECT_EQ(BcdUsedScale(bcd), c.usedScale);
    EXPECT_EQ(BcdFractionIsZero(bcd), c.fractionIsZero);
  }
}

// Precision minus scale is the number of integer digits, and digits are cut or padded with zeros
// on both sides of the point. Cutting never rounds: 0.999 becomes 0.99. The function returns false
// when a nonzero digit was lost, yet still writes the shortened value.
TEST(CRFunctionsTest, BcdSetPrecisionScaleMovesDigitsAroundThePoint) {
  struct Case {
    const char* digits;
    int scale;
    bool negative;
    int precision;
    int newScale;
    const char* expected;
    bool kept;
  };
  const Case cases[] = {
      {"1250", 2, false, 3, 1, "125", true},      // 12.50 -> 12.5
      {"1250", 2, false, 3, 0, "012", false},     // the 5 is lost
      {"1250", 2, false, 1, 0, "2", false},       // the 1 and the 5 are lost
      {"1250", 2, false, 4, 2, "1250", true},     // nothing to do
      {"1250", 2, false, 6, 3, "012500", true},   // 012.500
      {"0012", 0, false, 2, 0, "12", true},       // only zero integer digits dropped
      {"15", 1, true, 4, 2, "0150", true},        // -1.5 -> -01.50, sign kept
      {"125", 1, false, 5, 3, "12500", true},     // 12.5 -> 12.500
      {"999", 3, false, 2, 2, "99", false},       // 0.999 -> 0.99
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + " -> " + std::to_string(c.precision) + "," + std::to_string(c.newScale));
    velmora::db::TBcd result;
    EXPECT_EQ(BcdSetPrecisionScale(makeBcd(c.digits, c.scale, c.negative), result, c.precision, c.newScale), c.kept);
    EXPECT_EQ(result, makeBcd(c.expected, c.newScale, c.negative));
  }
}

TEST(CRFunctionsTest, BcdSetPrecisionScaleEdges) {
  // The refused pairs are a precision above 64, a scale above the precision, a scale of 64 and a
  // negative precision. The pair 64, 64 shows that the scale has a limit of its own, since 2, 2 is
  // accepted.
  const auto source = makeBcd("1250", 2);
  const auto untouched = makeBcd("7", 0);
  // No packed form exists for these: the result stays as it was.
  for (const auto& [precision, scale] : {std::pair{65, 0}, std::pair{3, 4}, std::pair{64, 64}, std::pair{-1, 0}}) {
    velmora::db::TBcd result = untouched;
    EXPECT_FALSE(BcdSetPrecisionScale(source, result, precision, scale)) << precision << "," << scale;
    EXPECT_EQ(result, untouched);
  }

  // The result may be the source itself.
  auto value = makeBcd("1250", 2);
  // Digits shift while source and target share memory, so the source must not be overwritten
  // before it is read.
  EXPECT_TRUE(BcdSetPrecisionScale(value, value, 5, 3));
  EXPECT_EQ(value, makeBcd("12500", 3));

  // Stray nibbles behind the stated digits are neither carried in as digits nor left behind.
  auto dirty = makeBcd("125", 1);
  // The second byte becomes 0x57, of which just the 5 is a stated digit. Padding 12.5 to three
  // decimals by copying nibbles blindly would give 12.570. The later call with 3, 1 shows that an
  // unchanged shape is cleaned too.
  dirty.Fraction[1] |= 0x07;
  dirty.Fraction[10] = 0x99;
  velmora::db::TBcd result;
  EXPECT_TRUE(BcdSetPrecisionScale(dirty, result, 5, 3));
  EXPECT_EQ(result, makeBcd("12500", 3));
  EXPECT_TRUE(BcdSetPrecisionScale(dirty, result, 3, 1));
  EXPECT_EQ(result, makeBcd("125", 1));
}

// The result is how many bytes at the end belong to a character that is not complete yet, so a
// reader can hold them back for the next block. E2 announces three bytes; with two present the
// answer is 2, with three it is 0.
TEST(CRFunctionsTest, Utf8IncompleteTail) {
  struct Case {
    std::string bytes;
    Integer expected;
  };
  const Case cases[] = {
      {"", 0},
      {"A", 0},
      {"A\xE2\x82", 2},
      {"A\xE2\x82\xAC", 0},
      {"\xC3", 1},
      {"ab\xF0\x9F\x98", 3},
      {"\xF0\x9F\x98\x80", 0},
      {"\x82\x82", 0},                // no lead byte in view
      {"\xE2\x82\x82\x82\x82\x82\x82", 0},  // lead byte outside the six-byte window
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8IncompleteTailLength(c.bytes.data(), static_cast<Integer>(c.bytes.size())), c.expected);
  }
}

TEST(CRFunctionsTest, HashBytesIsLookup3WithItsOwnStart) {
  EXPECT_EQ(HashBytes(nullptr, 0, 0), 0xDEADBEEFu);
  // The start adds 4 x length instead of length, so seed - 3 x length gives the published values.
  const char* text = "Four score and seven years ago";
  // The text has 30 bytes, so the start adds 120; a seed of -90 in wrapping unsigned arithmetic
  // leaves the 30 that lookup3 itself would add.
  const auto n = static_cast<Integer>(std::strlen(text));
  EXPECT_EQ(HashBytes(text, n, 0u - 3u * n), 0x17770551u);
  EXPECT_EQ(HashBytes(text, n, 1u - 3u * n), 0xCD628161u);
  // Unaligned data hashes the same.
  char shifted[40] = {};
  std::memcpy(shifted + 1, text, n);
  EXPECT_EQ(HashBytes(shifted + 1, n, 7), HashBytes(text, n, 7));
  // lookup3 works in blocks of 12 bytes, so these two lengths lie on either side of a block edge.
  EXPECT_NE(HashBytes(text, 12, 0), HashBytes(text, 13, 0));
}

TEST(CRFunctionsTest, GuidTextAndEvents) {
  velmora::rtl::TGUID guid;
  // A marker value: a failed parse must leave the caller's GUID as it was.
  guid.D1 = 7;
  EXPECT_FALSE(TryTextToGUID(u"{not-a-guid}", guid));
  EXPECT_EQ(guid.D1, 7u);
  ASSERT_TRUE(TryTextToGUID(u"{01234567-89AB-CDEF-0123-456789ABCDEF}", guid));
  EXPECT_EQ(guid.D1, 0x01234567u);
  EXPECT_EQ(guid.D4[7], 0xEF);

  // The event starts signaled, and a successful wait does not consume the signal, so the second
  // wait succeeds too until ResetEvent is called.
  auto event = CreateEventObject(true);
  EXPECT_EQ(event->WaitFor(0), velmora::rtl::wrSignaled);
  EXPECT_EQ(event->WaitFor(0), velmora::rtl::wrSignaled);  // manual reset
  event->ResetEvent();
  EXPECT_EQ(event->WaitFor(0), velmora::rtl::wrTimeout);

  velmora::rtl::TObject plain;
  EXPECT_TRUE(InheritsFromName(&plain, u"TObject"));
  EXPECT_FALSE(InheritsFromName(&plain, u"tobject"));
  EXPECT_FALSE(InheritsFromName(nullptr, u"TObject"));
}

// The distance is unsigned 32-bit subtraction, so a counter that has wrapped still gives the right
// answer: from 0xFFFFFFF0 to 0x10 is 0x20.
TEST(CRFunctionsTest, TickDistanceWrapsSafely) {
  EXPECT_EQ(PointerDistance(100, 250), 150u);
  EXPECT_EQ(PointerDistance(0xFFFFFFF0u, 0x10u), 0x20u);
  const char block[4] = {};
  EXPECT_EQ(OffsetPointer(block, 3), block + 3);
}

// The C library rereads TZ at tzset, so each change needs that call. East of UTC counts as
// positive: 5 hours 30 minutes is 330. TZ is removed at the end so that the zone does not reach
// later tests.
TEST(CRFunctionsTest, LocalUtcOffsetFollowsTheZone) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(LocalUtcOffsetMinutes(), 0);
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  EXPECT_EQ(LocalUtcOffsetMinutes(), 330);
  unsetenv("TZ");
  tzset();
}

TEST(CRFunctionsTest, WideToUtf8BufferNeverCutsACharacter) {
  const String abEuro = u"ab\u20AC";
  // With no target the call measures: 1 + 1 + 3 bytes, terminator not counted. When it writes, the
  // result includes the terminator, so a full copy needs 6. In five bytes one is kept for the zero
  // and the euro sign no longer fits, which leaves "ab" and a result of 3.
  EXPECT_EQ(WideToUtf8Buffer(nullptr, 0, abEuro.data(), 3), 5);
  Byte five[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(WideToUtf8Buffer(five, 5, abEuro.data(), 3), 3);
  EXPECT_EQ(five[0], 'a');
  EXPECT_EQ(five[1], 'b');
  EXPECT_EQ(five[2], 0);
  Byte six[6] = {};
  EXPECT_EQ(WideToUtf8Buffer(six, 6, abEuro.data(), 3), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(six)), "ab\xE2\x82\xAC");
  EXPECT_EQ(WideToUtf8Buffer(six, 6, nullptr, 3), 0);
  EXPECT_EQ(WideToUtf8Buffer(six, 4, abEuro.data(), 3), 0);
}

TEST(CRFunctionsTest, Utf8ToWideBufferDropsAWholePair) {
  const std::string text = "a\xF0\x9F\x98\x80";  // a, then a surrogate pair
  const auto* bytes = reinterpret_cast<const Byte*>(text.data());
  EXPECT_EQ(Utf8ToWideBuffer(nullptr, 0, bytes, 5), 3);
  Char exact[3] = {u'x', u'x', u'x'};
  // Three units hold the text but not its terminator. Dropping just the second half would leave a
  // lone surrogate, so the pair goes as a whole and the result is 2: the 'a' and the zero.
  EXPECT_EQ(Utf8ToWideBuffer(exact, 3, bytes, 5), 2);
  EXPECT_EQ(exact[0], u'a');
  EXPECT_EQ(exact[1], 0);
  Char room[4] = {};
  EXPECT_EQ(Utf8ToWideBuffer(room, 4, bytes, 5), 4);
  EXPECT_EQ(String(room), u"a\U0001F600");
  const std::string bmp = "ab";
  Char two[2] = {};
  EXPECT_EQ(Utf8ToWideBuffer(two, 2, reinterpret_cast<const Byte*>(bmp.data()), 2), 2);
  EXPECT_EQ(two[0], u'a');
  EXPECT_EQ(two[1], 0);
}

TEST(CRFunctionsTest, Utf8StringRoundTrips) {
  const String text = S("Ciorbă de burtă \xF0\x9F\x8D\xB2 și ț");
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  EXPECT_EQ(WideToUtf8(u""), "");
  EXPECT_EQ(Utf8ToWide(""), u"");
  // Malformed input is replaced, never raised.
  EXPECT_EQ(Utf8ToWide("a\xFF" "b"), u"a\uFFFDb");
  // An unpaired surrogate becomes U+FFFD, which is EF BF BD in UTF-8. The literal is split because
  // a hex escape would otherwise take the following 'b' as another digit.
  EXPECT_EQ(WideToUtf8(String(u"a") + Char(0xD800) + u"b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
