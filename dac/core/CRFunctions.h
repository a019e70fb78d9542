#pragma once
// Low-level helpers shared by the record store, the converters and the wire code:
// powers of ten, packed-decimal digit helpers, unsigned text parsing, UTF-8 buffer conversions, a 32-bit hash and the
// local UTC offset.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/db/FMTBcd.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

using rtl::AnsiString;
using rtl::Byte;
using rtl::Cardinal;
using rtl::Char;
using rtl::Extended;
using rtl::Integer;
using rtl::Single;
using rtl::String;
using rtl::TBytes;
using rtl::UInt64;
using rtl::WideString;

// Floating-point bit patterns.
class CRBitConverter {
 public:
  static Single Int32BitsToSingle(Integer Value);
  static Integer SingleToInt32Bits(Single Value);
  // The first 10 bytes as an x87 extended value: 64-bit significand, then sign and exponent.
  static Extended BytesToExtended(const TBytes& Value);
  static TBytes ExtendedToBytes(Extended Value);
};

// 10^n as a double; exact up to 10^18, beyond that products of 10^18.
double PowerOfTen(unsigned n);

// Digits from the first through the last non-zero digit; 0 for zero.
int BcdDigitSpan(const db::TBcd& Bcd);
// The scale without trailing zero fraction digits.
int BcdUsedScale(const db::TBcd& Bcd);
bool BcdFractionIsZero(const db::TBcd& Bcd);
// Re-lays the digits for the new precision and scale, keeping the decimal point: false
// when a non-zero digit was lost (Result is written anyway), or, with Result untouched,
// for a precision beyond 64 or a scale beyond the precision or 63.
bool BcdSetPrecisionScale(const db::TBcd& Source, db::TBcd& Result, int Precision, int Scale);

// A manual-reset event with the given initial state.
std::unique_ptr<rtl::TEvent> CreateEventObject(bool InitialState);

// Text to an unsigned 64-bit value by the platform's parser; raises EConvertError
// "'<text>' is not a valid integer value".
UInt64 TextToUInt64(const String& text);
// The same parse; the value is stored even when the parse fails.
bool TryTextToUInt64(const String& text, UInt64& value);

// The standard 38-character form; false, with guid untouched, otherwise.
bool TryTextToGUID(const String& text, rtl::TGUID& guid);

// The object's class or an ancestor has exactly this name; false for nullptr.
bool InheritsFromName(const rtl::TObject* object, const String& className);

// Bytes at the end of the buffer that start a UTF-8 sequence without finishing it.
Integer Utf8IncompleteTailLength(const void* bytes, Integer length);

// 32-bit hash of a byte range (lookup3, little-endian byte order).
Cardinal HashBytes(const void* data, Integer length, Cardinal seed);

// Minutes to add to UTC to get local time, daylight saving included.
Integer LocalUtcOffsetMinutes();

// Both the code and the object of two method references are the same.
template <typename Signature>
bool SameMethod(const rtl::Event<Signature>& a, const rtl::Event<Signature>& b) {
  return a == b;
}

// Byte arithmetic on addresses.
const void* OffsetPointer(const void* address, std::ptrdiff_t count);
void* OffsetPointer(void* address, std::ptrdiff_t count);
// Elapsed milliseconds between two tick counts, correct across the 32-bit wrap.
Cardinal PointerDistance(Cardinal first, Cardinal second);

Integer AnsiTextLength(const AnsiString& s);
void SetAnsiTextLength(AnsiString& s, Integer length);

// UTF-16 to UTF-8 into a caller's buffer; the result counts a terminating zero byte and
// never cuts a character in half. Without a destination: the bytes needed.
Integer WideToUtf8Buffer(Byte* dest, Integer destSize, const Char* source, Integer sourceLength);
// UTF-8 to UTF-16 into a caller's buffer; the result counts a terminating zero unit and
// never keeps half a surrogate pair. Without a destination: the units needed.
Integer Utf8ToWideBuffer(Char* dest, Integer destLength, const Byte* source, Integer sourceLength);
AnsiString WideToUtf8(const WideString& s);
WideString Utf8ToWide(const AnsiString& s);
// Between the system ANSI code page and UTF-8.
AnsiString AnsiToUtf8(const AnsiString& s);
AnsiString Utf8ToAnsi(const AnsiString& s);

}  // namespace velmora::dac
