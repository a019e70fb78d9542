/*
 * Converts and measures numbers, text and memory with free functions that keep no state between
 * calls. The packed-decimal functions share one way of reading digits: bcdDigit gives 0 outside
 * the stored digits, nonZeroDigitRange scans through it, and BcdSetPrecisionScale uses both to
 * detect losses and move digits. HashBytes mixes 12-byte blocks and finishes on the remainder. The
 * string forms of the UTF-8 conversions allocate for the worst case, call the buffer forms and
 * strip the terminator that those count in their result.
 */
#include "dac/core/CRFunctions.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::EConvertError;

// ---- CRBitConverter ----

Single CRBitConverter::Int32BitsToSingle(Integer Value) { return std::bit_cast<Single>(Value); }
// Copies the bit pattern without numeric conversion: 1.0 gives 0x3F800000, not 1.
Integer CRBitConverter::SingleToInt32Bits(Single Value) { return std::bit_cast<Integer>(Value); }

// Needs at least 10 bytes; those after the tenth are ignored.
Extended CRBitConverter::BytesToExtended(const TBytes& Value) {
  VELMORA_ASSERT(Value.size() >= rtl::kExtendedSize, u"Extended value needs 10 bytes");
  Extended result = 0;
  // The x87 layout is the in-memory layout of long double here (Types.h asserts it).
  std::memcpy(&result, Value.data(), rtl::kExtendedSize);
  return result;
}

// Gives exactly 10 bytes, leaving out the padding that long double has in memory.
TBytes CRBitConverter::ExtendedToBytes(Extended Value) {
  TBytes result(rtl::kExtendedSize);
  std::memcpy(result.data(), &Value, rtl::kExtendedSize);
  return result;
}

// ---- Numbers ----

namespace {

// Each entry is exact, since a double holds powers of ten exactly up to 10^22.
constexpr double kPowers[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

}  // namespace

// For n = 40 the loop runs twice and leaves 4, giving 1e18 * 1e18 * 1e4. n = 18 skips the loop and
// uses the last table entry. Beyond 10^308 the result is infinity.
double PowerOfTen(unsigned n) {
  double result = 1.0;
  while (n > 18) {
    result *= kPowers[18];
    n -= 18;
  }
  return result * kPowers[n];
}

// ---- Packed decimals ----

namespace {

// The low six bits of SignSpecialPlaces hold the scale, 0 to 63; the two above them are carried
// over unchanged when the scale is rewritten.
constexpr std::uint8_t kBcdScaleMask = 0x3F;

int bcdScale(const db::TBcd& bcd) { return bcd.SignSpecialPlaces & kBcdScaleMask; }

// Digits that exist in the nibble array, however large the stated precision.
int bcdStoredDigits(const db::TBcd& bcd) { return std::min<int>(bcd.Precision, db::MaxFMTBcdDigits); }

// Digit k counted from the first one; positions outside the stated digits read as 0.
int bcdDigit(const db::TBcd& bcd, int k) {
  if (k < 0 || k >= bcdStoredDigits(bcd)) return 0;
  // Two digits share a byte, the even position in the high half: digits 1, 2, 3 are stored as 0x12
  // 0x30.
  const std::uint8_t pair = bcd.Fraction.at(static_cast<std::size_t>(k / 2));
  return k % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

// Leaves the other digit of the byte alone. The digit must fit in four bits, or at an odd position
// it would spill into its neighbor.
void setBcdDigit(db::TBcd& bcd, int k, int digit) {
  std::uint8_t& pair = bcd.Fraction.at(static_cast<std::size_t>(k / 2));
  pair = k % 2 == 0 ? static_cast<std::uint8_t>((pair & 0x0F) | (digit << 4))
                    : static_cast<std::uint8_t>((pair & 0xF0) | digit);
}

// Positions of the first and last non-zero digit in [from, to), or -1 when there is none.
std::pair<int, int> nonZeroDigitRange(const db::TBcd& bcd, int from, int to) {
  int first = -1;
  int last = -1;
  for (int k = std::max(from, 0); k < std::min(to, bcdStoredDigits(bcd)); ++k) {
    if (bcdDigit(bcd, k) == 0) continue;
    if (first < 0) first = k;
    last = k;
  }
  return {first, last};
}

}  // namespace

// Zeros between the ends count: digits 001020 have their first non-zero at 2 and their last at 4,
// so the span is 3.
int BcdDigitSpan(const db::TBcd& Bcd) {
  const auto [first, last] = nonZeroDigitRange(Bcd, 0, Bcd.Precision);
  return first < 0 ? 0 : last - first + 1;
}

// For 12.340 with precision 5 and scale 3 the fraction starts at digit 2 and the last non-zero
// digit is 3, giving 2. A scale above the precision works too: digits 12 with scale 4 mean 0.0012,
// the start is -2 and the result 4.
int BcdUsedScale(const db::TBcd& Bcd) {
  const int fractionStart = Bcd.Precision - bcdScale(Bcd);
  const int last = nonZeroDigitRange(Bcd, fractionStart, Bcd.Precision).second;
  return last < 0 ? 0 : last - fractionStart + 1;
}

// A scale of 0 leaves an empty range, which counts as a zero fraction.
bool BcdFractionIsZero(const db::TBcd& Bcd) {
  return nonZeroDigitRange(Bcd, Bcd.Precision - bcdScale(Bcd), Bcd.Precision).first < 0;
}

// Digits are cut, not rounded. Taking 123.45 (precision 5, scale 2) to precision 6, scale 1 drops
// digit 4, a 5, so the result is false. The shift d is 3 - 5 = -2, which puts two zeros in front:
// 00123.4.
bool BcdSetPrecisionScale(const db::TBcd& Source, db::TBcd& Result, int Precision, int Scale) {
  // A scale beyond the precision or beyond 63 places has no valid packed form.
  if (Precision < 0 || Precision > db::MaxFMTBcdDigits || Scale < 0 || Scale > Precision || Scale > db::MaxBcdPlaces)
    return false;
  const db::TBcd source = Source;  // Result may be Source itself
  const int sourcePrecision = source.Precision;
  const int sourceScale = bcdScale(source);
  // Starting from a copy keeps the digits when precision and scale stay the same and the loop
  // below is skipped.
  db::TBcd result = source;
  bool kept = true;
  if (Precision != sourcePrecision || Scale != sourceScale) {
    const int firstDropped = sourcePrecision - (sourceScale - Scale);
    if (sourceScale > Scale && nonZeroDigitRange(source, firstDropped, sourcePrecision).first >= 0) kept = false;
    // Moves the digits so that the decimal point stays in place: d > 0 drops leading
    // integer digits, d < 0 brings in leading zeros.
    const int d = (sourcePrecision - sourceScale) - (Precision - Scale);
    if (d > 0 && nonZeroDigitRange(source, 0, d).first >= 0) kept = false;
    for (int k = 0; k < Precision; ++k) setBcdDigit(result, k, bcdDigit(source, k + d));
  }
  // An odd precision uses half of its last byte. Clearing the other half and then the bytes after
  // it keeps old digits from lingering past the new precision; for precision 5 that is digit 5 and
  // bytes 3 onward.
  if (Precision % 2 == 1) setBcdDigit(result, Precision, 0);
  std::fill(result.Fraction.begin() + (Precision + 1) / 2, result.Fraction.end(), std::uint8_t{0});
  result.Precision = static_cast<std::uint8_t>(Precision);
  result.SignSpecialPlaces =
      static_cast<std::uint8_t>((source.SignSpecialPlaces & ~kBcdScaleMask) | static_cast<std::uint8_t>(Scale));
  Result = result;
  return kept;
}

UInt64 TextToUInt64(const String& text) {
  UInt64 value = 0;
  if (!rtl::TryStrToUInt64(text, value)) throw EConvertError(u"'" + text + u"' is not a valid integer value");
  return value;
}

bool TryTextToUInt64(const String& text, UInt64& value) { return rtl::TryStrToUInt64(text, value); }

// Parses into a local, so guid keeps its value whatever the parser writes before failing.
bool TryTextToGUID(const String& text, rtl::TGUID& guid) {
  rtl::TGUID parsed;
  if (!rtl::TryStringToGUID(text, parsed)) return false;
  guid = parsed;
  return true;
}

// Manual reset matters to TScCancellationToken: the signal stays up until ResetEvent, so one
// SetEvent can release several sleepers.
std::unique_ptr<rtl::TEvent> CreateEventObject(bool InitialState) {
  return std::make_unique<rtl::TEvent>(true, InitialState);
}

// Compares names from the object's own class up through its parents, so no class reference is
// needed.
bool InheritsFromName(const rtl::TObject* object, const String& className) {
  if (object == nullptr) return false;
  for (const rtl::TClassInfo* info = object->ClassType(); info != nullptr; info = info->ClassParent()) {
    if (info->ClassName() == className) return true;
  }
  return false;
}

// ---- UTF-8 tail test ----

Integer Utf8IncompleteTailLength(const void* bytes, Integer length) {
  if (length <= 0) return 0;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  // The walk back covers at most six bytes, the longest sequence recognized below.
  const Integer stop = length > 6 ? length - 6 : 0;
  for (Integer i = length - 1; i >= stop; --i) {
    const std::uint8_t b = p[i];
    // An ASCII byte at this point means that no sequence is open at the end.
    if (b < 0x80) return 0;
    if ((b & 0xC0) == 0x80) continue;
    Integer expected = 0;
    if ((b & 0xE0) == 0xC0) {
      expected = 2;
    } else if ((b & 0xF0) == 0xE0) {
      expected = 3;
    } else if ((b & 0xF8) == 0xF0) {
      expected = 4;
    } else if ((b & 0xFC) == 0xF8) {
      expected = 5;
    } else if ((b & 0xFE) == 0xFC) {
      expected = 6;
    }
    const Integer present = length - i;
    // For 41 E2 82 the lead byte E2 expects 3 bytes and 2 are present, so the result is 2; with AC
    // added it is 0. FE and FF leave expected at 0 and so give 0.
    return present < expected ? present : 0;
  }
  return 0;
}

// ---- HashBytes ----

namespace {

// k must be from 1 to 31, because shifting a 32-bit value by 32 is undefined.
constexpr std::uint32_t rot(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// The order of the steps and the rotation counts belong to the hash: changing one changes the
// results. Unsigned wraparound is intended here.
void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  a -= c, a ^= rot(c, 4), c += b;
  b -= a, b ^= rot(a, 6), a += c;
  c -= b, c ^= rot(b, 8), b += a;
  a -= c, a ^= rot(c, 16), c += b;
  b -= a, b ^= rot(a, 19), a += c;
  c -= b, c ^= rot(b, 4), b += a;
}

void finalMix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  c ^= b, c -= rot(b, 14);
  a ^= c, a -= rot(c, 11);
  b ^= a, b -= rot(a, 25);
  c ^= b, c -= rot(b, 16);
  a ^= c, a -= rot(c, 4);
  b ^= a, b -= rot(a, 14);
  c ^= b, c -= rot(b, 24);
}

// Builds the value byte by byte, so host byte order and alignment do not matter and nothing past
// count is read: bytes 01 02 give 0x0201.
std::uint32_t word(const std::uint8_t* p, int count) {
  std::uint32_t v = 0;
  for (int i = 0; i < count; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

Cardinal HashBytes(const void* data, Integer length, Cardinal seed) {
  const auto* k = static_cast<const std::uint8_t*>(data);
  std::uint32_t a, b, c;
  // The length is part of the start state, so inputs that differ only by trailing zero bytes start
  // apart. With seed 0, one byte starts from 0xDEADBEF3.
  a = b = c = 0xDEADBEEFu + (static_cast<std::uint32_t>(length) << 2) + seed;
  // An empty range returns the start state without reading data, which may then be null.
  if (length <= 0) return c;
  Integer rest = length;
  // Stops at 12 rather than 0, so that finalMix has bytes left to work on: 24 bytes take one round
  // here and leave 12.
  while (rest > 12) {
    a += word(k, 4);
    b += word(k + 4, 4);
    c += word(k + 8, 4);
    mix(a, b, c);
    rest -= 12;
    k += 12;
  }
  // The last 1 to 12 bytes, read as partial little-endian words.
  a += word(k, rest < 4 ? rest : 4);
  // With 7 bytes left, a takes four, b takes three and c is unchanged.
  if (rest > 4) b += word(k + 4, rest < 8 ? rest - 4 : 4);
  if (rest > 8) c += word(k + 8, rest - 8);
  finalMix(a, b, c);
  return c;
}

// ---- Time zone ----

Integer LocalUtcOffsetMinutes() {
  // The offset is the one in force now, so it can change at a daylight saving switch and need not
  // fit another date.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is in seconds, positive east of UTC: 19800 gives 330.
  return static_cast<Integer>(local.tm_gmtoff / 60);
}

// ---- Pointers and lengths ----

const void* OffsetPointer(const void* address, std::ptrdiff_t count) {
  return static_cast<const std::uint8_t*>(address) + count;
}
void* OffsetPointer(void* address, std::ptrdiff_t count) { return static_cast<std::uint8_t*>(address) + count; }
// Unsigned subtraction wraps: from 0xFFFFFFF0 to 0x10 gives 32.
Cardinal PointerDistance(Cardinal first, Cardinal second) { return second - first; }

Integer AnsiTextLength(const AnsiString& s) { return static_cast<Integer>(s.size()); }
// A negative length empties the string.
void SetAnsiTextLength(AnsiString& s, Integer length) { s.resize(static_cast<std::size_t>(length < 0 ? 0 : length)); }

// ---- UTF-8 buffers ----

Integer WideToUtf8Buffer(Byte* dest, Integer destSize, const Char* source, Integer sourceLength) {
  if (source == nullptr || sourceLength <= 0) return 0;
  const std::string utf8 = rtl::StringToUTF8(std::u16string_view(source, static_cast<std::size_t>(sourceLength)));
  const auto needed = static_cast<Integer>(utf8.size());
  // This count leaves out the terminator; a buffer of just this size would lose the last character
  // to it.
  if (dest == nullptr) return needed;
  // Like the platform call, a destination that cannot take everything converts nothing.
  if (needed > destSize) return 0;
  std::memcpy(dest, utf8.data(), utf8.size());
  if (needed < destSize) {
    dest[needed] = 0;
    return needed + 1;
  }
  // Exactly full: give the last character's place to the terminator.
  Integer i = needed - 1;
  while (i > 0 && (dest[i] & 0xC0) == 0x80) --i;
  // With "A€" in 4 bytes, 41 E2 82 AC, the loop steps back from 3 to 1, the zero replaces E2 and
  // the result is 2.
  dest[i] = 0;
  return i + 1;
}

Integer Utf8ToWideBuffer(Char* dest, Integer destLength, const Byte* source, Integer sourceLength) {
  if (source == nullptr || sourceLength <= 0) return 0;
  const String wide = rtl::UTF8ToString(
      std::string_view(reinterpret_cast<const char*>(source), static_cast<std::size_t>(sourceLength)));
  const auto needed = static_cast<Integer>(wide.size());
  // Unlike in WideToUtf8Buffer, a destination length of 0 also asks for the size.
  if (dest == nullptr || destLength == 0) return needed;
  if (needed > destLength) return 0;
  std::memcpy(dest, wide.data(), wide.size() * sizeof(Char));
  if (needed < destLength) {
    dest[needed] = 0;
    return needed + 1;
  }
  Integer result = needed;
  if (result > 1) {
    // For 0041 D83D DE00 in 3 units the last one is a low surrogate, so the zero goes over D83D
    // and the result is 2.
    if (dest[result - 1] >= 0xDC00 && dest[result - 1] <= 0xDFFF) --result;
    dest[result - 1] = 0;
  }
  return result;
}

AnsiString WideToUtf8(const WideString& s) {
  if (s.empty()) return {};
  // A UTF-16 unit takes at most 3 bytes, as a surrogate pair needs 4 for its two units. With one
  // more for the terminator, the exactly-full case cannot cut a character.
  TBytes buffer(s.size() * 3 + 1);
  const Integer n = WideToUtf8Buffer(buffer.data(), static_cast<Integer>(buffer.size()), s.data(),
                                     static_cast<Integer>(s.size()));
  if (n < 1) return {};
  return AnsiString(buffer.begin(), buffer.begin() + (n - 1));
}

WideString Utf8ToWide(const AnsiString& s) {
  if (s.empty()) return {};
  // UTF-8 gives at most one UTF-16 unit per byte, so this size leaves room for the terminator.
  WideString buffer(s.size() + 1, u'\0');
  const Integer n = Utf8ToWideBuffer(buffer.data(), static_cast<Integer>(buffer.size()),
                                     reinterpret_cast<const Byte*>(s.data()), static_cast<Integer>(s.size()));
  if (n < 1) return {};
  buffer.resize(static_cast<std::size_t>(n - 1));
  return buffer;
}

// Goes through UTF-16, which both conversions have on one side.
AnsiString AnsiToUtf8(const AnsiString& s) { return WideToUtf8(rtl::AnsiToString(s, rtl::CP_ACP)); }

AnsiString Utf8ToAnsi(const AnsiString& s) { return rtl::StringToAnsi(Utf8ToWide(s), rtl::CP_ACP); }

}  // namespace velmora::dac
