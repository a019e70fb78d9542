#pragma once
// Small shared routines of the data-access library: memory moves, object handles,
// zero-terminated and fixed-width text, locale-aware wide comparison, hexadecimal text,
// date values, and the process-wide block compression hooks.

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

using rtl::AnsiString;
using rtl::Byte;
using rtl::Char;
using rtl::Integer;
using rtl::String;
using rtl::TDateTime;
using rtl::Word;

using rtl::Exception;
VELMORA_EXCEPTION(EZLibError, Exception);
VELMORA_EXCEPTION(EZCompressionError, EZLibError);
VELMORA_EXCEPTION(EZDecompressionError, EZLibError);

// Memory.
// A value at any address of a record or field buffer: copied, never read through a cast
// pointer, because slots are not aligned for their types.
template <typename T>
T ReadSlotValue(const void* Address) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, Address, sizeof(T));
  return value;
}

template <typename T>
void WriteSlotValue(void* Address, T Value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(Address, &Value, sizeof(T));
}

void CopyMemoryBlock(const void* Source, void* Dest, std::size_t Count);  // overlap-safe
void CopyAnsiTextToBuffer(const AnsiString& Text, void* Dest, std::size_t Count);
void CopyWideTextToBuffer(const String& Text, void* Dest, std::size_t Count);  // Count in bytes
void FillMemoryBlock(void* Dest, std::size_t Count, Byte Value);

// A handle is the reference itself; record slots store handles of shared objects.
using TGCHandle = void*;
TGCHandle NewGCHandle(rtl::TObject* Value);
TGCHandle NewGCHandle(void* Value);
// Only for handles made from an object.
rtl::TObject* GCHandleToObject(TGCHandle Handle);
void* GCHandleToAddress(TGCHandle Handle);
void ReleaseGCHandle(TGCHandle Handle);

// Zero-terminated UTF-16 text and fixed-width text. A Len of -1 means up to the zero.
Integer WideCharLength(const Char* Text);
// Dest must hold MaxLen + 1 units.
void CopyWideCharsLimited(Char* Dest, const Char* Source, Integer MaxLen);
void ClearTrailingBlanksAnsi(char* Buffer, Integer Len);
void ClearTrailingBlanksWide(Char* Buffer, Integer Len);
void CopyTrimmedAnsiText(const char* Buffer, Integer Len, AnsiString& Result);
// Also zeroes the trailing blanks it passes over in the buffer.
void CopyTrimmedWideText(Char* Buffer, Integer Len, String& Result);

// -1, 0 or 1 under the user's locale with string sort.
int CompareWideTextPrefix(const Char* S1, const Char* S2, Integer Count);
int CompareWideTextPrefixIgnoreCase(const Char* S1, const Char* S2, Integer Count);
int CompareWideText(const Char* S1, const Char* S2);
int CompareWideTextIgnoreCase(const Char* S1, const Char* S2);

// Hexadecimal text, upper-case digits, high nibble first, no terminating zero.
void BytesToHexAnsi(const Byte* Source, char* Dest, Integer Count);
void BytesToHexWide(const Byte* Source, Char* Dest, Integer Count);
// Stop at the first pair outside "0".."f" and return the bytes written; characters of that
// range between "9" and "A" or "F" and "a" count as 0.
Integer HexAnsiToBytes(const char* Source, Byte* Dest, Integer Count);
Integer HexWideToBytes(const Char* Source, Byte* Dest, Integer Count);

// Raises EConvertError "'%d.%d' is not a valid timestamp" for Time < 0 or Date <= 0.
TDateTime TimeStampToDateTimeValue(const rtl::TTimeStamp& Value);
bool TryEncodeDateValue(Word Year, Word Month, Word Day, TDateTime& Date);
bool TryEncodeTimeValue(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Time);
bool TryEncodeDateTimeValue(Word Year, Word Month, Word Day, Word Hour, Word Min, Word Sec, Word MSec,
                            TDateTime& DateTime);

// Whether a value has changed: wide and 8-bit texts compare exactly, Null equals only Null,
// an empty text only an empty text, byte arrays byte for byte; the rest by Variant equality.
bool VariantsEqual(const rtl::Variant& V1, const rtl::Variant& V2);

// Whole-block compression. DestLen holds the room in Dest on entry and the bytes produced
// on return. A null hook counts as not linked.
using TCompressorFunction = void (*)(void* Dest, Integer& DestLen, const void* Source, Integer SourceLen);
extern TCompressorFunction CompressorFunction;
extern TCompressorFunction UncompressorFunction;

// Assertion failure when the hook is not linked.
void CompressBlock(void* Dest, Integer& DestLen, const void* Source, Integer SourceLen);
void UncompressBlock(void* Dest, Integer& DestLen, const void* Source, Integer SourceLen);
// Compresses when the result fits into DestLen bytes; False, with Dest and DestLen then
// unspecified, when it does not, so that the caller keeps the block as it is. A hook other
// than the default one is called as it is and reports its failures by raising.
bool TryCompressBlock(void* Dest, Integer& DestLen, const void* Source, Integer SourceLen);
// Raises "Compressor function is not linked" / "Uncompressor function is not linked".
void CheckCompressorLinked();

// One-shot deflate at the default level / inflate of one block, the default hooks.
void ZLibCompressBlock(void* Dest, Integer& DestLen, const void* Source, Integer SourceLen);
void ZLibUncompressBlock(void* Dest, Integer& DestLen, const void* Source, Integer SourceLen);

}  // namespace velmora::dac
