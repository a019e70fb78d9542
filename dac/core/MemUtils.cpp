/*
 * Supplies byte-level and text helpers for record buffers, plus date encoding, value comparison
 * and block compression. The 8-bit and wide text routines are thin wrappers over shared templates,
 * in which a negative length means that the text runs to its zero. Dates are whole days counted
 * from DateDelta, with the time of day as a fraction. CompressBlock and UncompressBlock call
 * through two replaceable hooks, the only mutable state shared between calls. The hooks start out
 * at the zlib functions, each of which drives a ZStream that lives for a single call.
 */
#include "dac/core/MemUtils.h"

#include <zlib.h>

#include <cstring>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

TCompressorFunction CompressorFunction = ZLibCompressBlock;
TCompressorFunction UncompressorFunction = ZLibUncompressBlock;

void CopyMemoryBlock(const void* Source, void* Dest, std::size_t Count) {
  // The zero test lets callers pass null pointers with an empty block, which the C memory
  // functions do not permit even for a count of 0.
  if (Count != 0) std::memmove(Dest, Source, Count);
}

void CopyAnsiTextToBuffer(const AnsiString& Text, void* Dest, std::size_t Count) {
  // Count is not compared with the length of Text, so the caller must keep it within the text's
  // storage as well as within Dest.
  if (Count != 0) std::memcpy(Dest, Text.data(), Count);
}

void CopyWideTextToBuffer(const String& Text, void* Dest, std::size_t Count) {
  if (Count != 0) std::memcpy(Dest, Text.data(), Count);
}

void FillMemoryBlock(void* Dest, std::size_t Count, Byte Value) {
  if (Count != 0) std::memset(Dest, Value, Count);
}

// A pointer to a derived class prefers this overload to the void* one, so it is converted to
// TObject* before its type is lost. That makes the cast back in GCHandleToObject valid.
TGCHandle NewGCHandle(TObject* Value) { return Value; }
TGCHandle NewGCHandle(void* Value) { return Value; }
TObject* GCHandleToObject(TGCHandle Handle) { return static_cast<TObject*>(Handle); }
void* GCHandleToAddress(TGCHandle Handle) { return Handle; }
// Handles are plain references: there is nothing to give back.
void ReleaseGCHandle(TGCHandle) {}

Integer WideCharLength(const Char* Text) {
  Integer length = 0;
  while (Text[length] != 0) ++length;
  return length;
}

void CopyWideCharsLimited(Char* Dest, const Char* Source, Integer MaxLen) {
  Integer i = 0;
  // The limit is tested before Source is read, so a source without a zero is fine if it has MaxLen
  // units. With MaxLen 3, "ABCDE" gives "ABC" and the zero goes to Dest[3].
  for (; i < MaxLen && Source[i] != 0; ++i) Dest[i] = Source[i];
  Dest[i] = 0;
}

namespace {

template <class Unit>
Integer textLength(const Unit* buffer, Integer len) {
  if (len >= 0) return len;
  Integer length = 0;
  while (buffer[length] != 0) ++length;
  return length;
}

template <class Unit>
void clearTrailingBlanks(Unit* buffer, Integer len) {
  for (Integer i = textLength(buffer, len) - 1; i >= 0; --i) {
    // Zeros are stepped over rather than ending the scan, so blanks in front of zero padding are
    // cleared too. For "AB", two blanks and two zeros with len 6, the scan clears indexes 3 and 2
    // and stops at the "B".
    if (buffer[i] == 0) continue;
    if (buffer[i] != Unit(' ')) break;
    buffer[i] = 0;
  }
}

// Length up to the last unit that is neither zero nor blank.
template <class Unit>
Integer trimmedLength(const Unit* buffer, Integer len) {
  Integer end = textLength(buffer, len);
  while (end > 0 && (buffer[end - 1] == 0 || buffer[end - 1] == Unit(' '))) --end;
  return end;
}

// CompareStringW answers 1, 2 or 3 for less, equal or greater, and CSTR_EQUAL is 2, so the
// subtraction gives -1, 0 or 1.
int compareResult(int platformResult) { return platformResult - CSTR_EQUAL; }

int compareWide(const Char* s1, int len1, const Char* s2, int len2, Cardinal flags) {
  // A length of -1 tells the platform that the text is zero-terminated. The order depends on the
  // current user's locale, so it can differ between users. String sort treats the hyphen and
  // apostrophe like other symbols instead of giving them little weight.
  return compareResult(CompareStringW(LOCALE_USER_DEFAULT, SORT_STRINGSORT | flags, s1, len1, s2, len2));
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(unsigned code) {
  if (code >= '0' && code <= '9') return static_cast<int>(code - '0');
  if (code >= 'A' && code <= 'F') return static_cast<int>(code - 'A' + 10);
  if (code >= 'a' && code <= 'f') return static_cast<int>(code - 'a' + 10);
  // Reached for characters that inHexRange admits but that are not digits: "3:" decodes as 16 * 3
  // + 0 = 48.
  return 0;
}

bool inHexRange(unsigned code) { return code >= '0' && code <= 'f'; }

template <class Unit>
Integer hexToBytes(const Unit* source, Byte* dest, Integer count) {
  Integer i = 0;
  for (; i < count; ++i) {
    // count is in bytes, so up to 2 * count units are read.
    const unsigned high = static_cast<std::make_unsigned_t<Unit>>(source[2 * i]);
    const unsigned low = static_cast<std::make_unsigned_t<Unit>>(source[2 * i + 1]);
    // Both halves are tested before the write, so a bad pair leaves dest[i] untouched and i equals
    // the number of whole bytes stored. "1F4g" with count 2 stores 31, then stops at the "g" and
    // returns 1.
    if (!inHexRange(high) || !inHexRange(low)) break;
    dest[i] = static_cast<Byte>(16 * hexValue(high) + hexValue(low));
  }
  return i;
}

// Date-time zero, 1899-12-30, as a day number counted from 0001-01-01 = day 1.
constexpr Integer kDayNumberOfDateTimeZero = rtl::DateDelta;
constexpr double kMSecsPerDay = 86400000.0;

bool isLeap(Word year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace

void ClearTrailingBlanksAnsi(char* Buffer, Integer Len) { clearTrailingBlanks(Buffer, Len); }
void ClearTrailingBlanksWide(Char* Buffer, Integer Len) { clearTrailingBlanks(Buffer, Len); }

void CopyTrimmedAnsiText(const char* Buffer, Integer Len, AnsiString& Result) {
  Result.assign(Buffer, static_cast<std::size_t>(trimmedLength(Buffer, Len)));
}

void CopyTrimmedWideText(Char* Buffer, Integer Len, String& Result) {
  // The length is resolved once here, because the loop below needs the full width as well as the
  // trimmed end. For "AB" and two blanks with Len 4, full is 4 and end is 2, so units 2 and 3
  // become zero and Result is "AB".
  const Integer full = textLength(Buffer, Len);
  const Integer end = trimmedLength(Buffer, full);
  for (Integer i = end; i < full; ++i) Buffer[i] = 0;
  Result.assign(Buffer, static_cast<std::size_t>(end));
}

int CompareWideTextPrefix(const Char* S1, const Char* S2, Integer Count) {
  return compareWide(S1, Count, S2, Count, 0);
}

int CompareWideTextPrefixIgnoreCase(const Char* S1, const Char* S2, Integer Count) {
  return compareWide(S1, Count, S2, Count, NORM_IGNORECASE);
}

int CompareWideText(const Char* S1, const Char* S2) { return compareWide(S1, -1, S2, -1, 0); }

int CompareWideTextIgnoreCase(const Char* S1, const Char* S2) {
  return compareWide(S1, -1, S2, -1, NORM_IGNORECASE);
}

void BytesToHexAnsi(const Byte* Source, char* Dest, Integer Count) {
  for (Integer i = 0; i < Count; ++i) {
    // Each byte takes two characters, so Dest needs room for 2 * Count of them; 0xAF becomes "A"
    // then "F".
    Dest[2 * i] = kHexDigits[Source[i] >> 4];
    Dest[2 * i + 1] = kHexDigits[Source[i] & 0x0F];
  }
}

void BytesToHexWide(const Byte* Source, Char* Dest, Integer Count) {
  for (Integer i = 0; i < Count; ++i) {
    Dest[2 * i] = static_cast<Char>(kHexDigits[Source[i] >> 4]);
    Dest[2 * i + 1] = static_cast<Char>(kHexDigits[Source[i] & 0x0F]);
  }
}

Integer HexAnsiToBytes(const char* Source, Byte* Dest, Integer Count) { return hexToBytes(Source, Dest, Count); }
Integer HexWideToBytes(const Char* Source, Byte* Dest, Integer Count) { return hexToBytes(Source, Dest, Count); }

TDateTime TimeStampToDateTimeValue(const TTimeStamp& Value) {
  if (Value.Time < 0 || Value.Date <= 0)
    throw EConvertError(u"'" + IntToStr(Value.Date) + u"." + IntToStr(Value.Time) + u"' is not a valid timestamp");
  const double days = Value.Date - kDayNumberOfDateTimeZero;
  const double fraction = Value.Time / kMSecsPerDay;
  // Before day zero the fraction is subtracted, because a negative date-time keeps the time of day
  // in the magnitude of its fraction. 06:00 on 1899-12-29 has days -1 and fraction 0.25, giving
  // -1.25 and not -0.75.
  return days >= 0 ? days + fraction : days - fraction;
}

bool TryEncodeDateValue(Word Year, Word Month, Word Day, TDateTime& Date) {
  static constexpr Word kDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                        {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12) return false;
  const Word* monthDays = kDays[isLeap(Year) ? 1 : 0];
  // Month has to be validated first, since it indexes the table here. Date is written only after
  // every check has passed.
  if (Day < 1 || Day > monthDays[Month - 1]) return false;
  Integer dayOfYear = Day;
  for (Word m = 1; m < Month; ++m) dayOfYear += monthDays[m - 1];
  const Integer y = Year - 1;
  // Counts the days of the y complete years, with their leap days by the Gregorian rule, then adds
  // the day of the year. For 1900-01-01, y is 1899: 693135 + 474 - 18 + 4 + 1 = 693596, which is 2
  // days after day zero.
  Date = y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear - kDayNumberOfDateTimeZero;
  return true;
}

bool TryEncodeTimeValue(Word Hour, Word Min, Word Sec, Word MSec, TDateTime& Time) {
  if (Hour >= 24 || Min >= 60 || Sec >= 60 || MSec >= 1000) return false;
  // The limits above keep the result below 1.0, so it never spills into the next day; 12:00 gives
  // 43200000 / 86400000 = 0.5.
  Time = (Hour * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / kMSecsPerDay;
  return true;
}

bool TryEncodeDateTimeValue(Word Year, Word Month, Word Day, Word Hour, Word Min, Word Sec, Word MSec,
                            TDateTime& DateTime) {
  // Both parts go into locals first, so DateTime keeps its old value when either one is rejected.
  TDateTime date = 0;
  TDateTime time = 0;
  if (!TryEncodeDateValue(Year, Month, Day, date)) return false;
  if (!TryEncodeTimeValue(Hour, Min, Sec, MSec, time)) return false;
  // Same sign rule as in TimeStampToDateTimeValue: 18:00 on 1899-12-29 is -1 - 0.75 = -1.75.
  DateTime = date >= 0 ? date + time : date - time;
  return true;
}

namespace {

constexpr TVarType kByteArray = varArray | varByte;

bool isEmptyText(const Variant& value) { return VarIsStr(value) && VarToStr(value).empty(); }

bool byteArraysEqual(const Variant& v1, const Variant& v2) {
  const bool has1 = VarArrayDimCount(v1) > 0;
  const bool has2 = VarArrayDimCount(v2) > 0;
  // Values without dimensions hold no bytes and count as equal to each other; the bounds are read
  // only once both are known to have a dimension.
  if (!has1 && !has2) return true;
  if (has1 != has2) return false;
  const Integer count1 = VarArrayHighBound(v1, 1) - VarArrayLowBound(v1, 1) + 1;
  const Integer count2 = VarArrayHighBound(v2, 1) - VarArrayLowBound(v2, 1) + 1;
  if (count1 != count2) return false;
  if (count1 <= 0) return true;
  Variant a = v1;
  Variant b = v2;
  const bool same = std::memcmp(VarArrayLock(a), VarArrayLock(b), static_cast<std::size_t>(count1)) == 0;
  VarArrayUnlock(a);
  VarArrayUnlock(b);
  return same;
}

}  // namespace

bool VariantsEqual(const Variant& V1, const Variant& V2) {
  const TVarType t1 = V1.VarType();
  const TVarType t2 = V2.VarType();
  // Covers wide with wide and wide with 8-bit text in either order. Two 8-bit texts go on to the
  // tests below.
  if ((t1 == varOleStr && (t2 == varOleStr || t2 == varString)) || (t2 == varOleStr && t1 == varString))
    return V1.AsString() == V2.AsString();
  if (VarIsNull(V1) && VarIsNull(V2)) return true;
  if (VarIsNull(V1) || VarIsNull(V2)) return false;
  // Settled before the general comparison, so that an empty text is never matched with a value of
  // another type through Variant conversion.
  if (isEmptyText(V1)) return isEmptyText(V2);
  if (isEmptyText(V2)) return false;
  if (t1 == kByteArray && t2 == kByteArray) return byteArraysEqual(V1, V2);
  if (t1 == kByteArray || t2 == kByteArray) return false;
  return V1 == V2;
}

void CompressBlock(void* Dest, Integer& DestLen, const void* Source, Integer SourceLen) {
  VELMORA_ASSERT(CompressorFunction != nullptr, u"Compressor function is not linked");
  CompressorFunction(Dest, DestLen, Source, SourceLen);
}

void UncompressBlock(void* Dest, Integer& DestLen, const void* Source, Integer SourceLen) {
  VELMORA_ASSERT(UncompressorFunction != nullptr, u"Uncompressor function is not linked");
  UncompressorFunction(Dest, DestLen, Source, SourceLen);
}

void CheckCompressorLinked() {
  // Tests both hooks up front and raises an ordinary exception, whereas CompressBlock and
  // UncompressBlock each assert only the hook they call.
  if (CompressorFunction == nullptr) throw Exception(u"Compressor function is not linked");
  if (UncompressorFunction == nullptr) throw Exception(u"Uncompressor function is not linked");
}

namespace {

// Owns a zlib stream so that it is ended on every path.
class ZStream {
 public:
  explicit ZStream(bool deflating) : deflating_(deflating) {}
  // A copy would make two destructors end the same zlib state.
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;
  ~ZStream() {
    if (!started_) return;
    if (deflating_)
      deflateEnd(&stream_);
    else
      inflateEnd(&stream_);
  }

  // Runs one finishing call over the whole block and returns the bytes produced.
  Integer run(void* dest, Integer destLen, const void* source, Integer sourceLen) {
    if (!tryRun(dest, destLen, source, sourceLen)) throw EZLibError(u"ZLib error: target buffer may be too small");
    return static_cast<Integer>(stream_.total_out);
  }

  // False when the whole block does not fit into destLen bytes; errors of the stream raise.
  bool tryRun(void* dest, Integer destLen, const void* source, Integer sourceLen) {
    // The input fields are set before initialisation because inflateInit may already look at them.
    // The zeroed stream_ also makes zlib use its default allocators.
    stream_.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    stream_.avail_in = static_cast<uInt>(sourceLen);
    stream_.next_out = static_cast<Bytef*>(dest);
    stream_.avail_out = static_cast<uInt>(destLen);
    check(deflating_ ? deflateInit(&stream_, Z_DEFAULT_COMPRESSION) : inflateInit(&stream_));
    // Set only after check has accepted the initialisation, so the destructor does not end a
    // stream that never started.
    started_ = true;
    // When deflate fills the output before finishing, it returns Z_OK, which is not an error but
    // also not Z_STREAM_END, so the result is false.
    return check(deflating_ ? deflate(&stream_, Z_FINISH) : inflate(&stream_, Z_FINISH)) == Z_STREAM_END;
  }

  Integer produced() const { return static_cast<Integer>(stream_.total_out); }

 private:
  int check(int result) const {
    // zlib's error codes are negative; Z_OK and Z_STREAM_END are not and go back to the caller.
    if (result < 0) {
      if (deflating_) throw EZCompressionError(u"Error");
      throw EZDecompressionError(u"Error");
    }
    return result;
  }

  z_stream stream_{};
  bool deflating_;
  bool started_ = false;
};

}  // namespace

void ZLibCompressBlock(void* Dest, Integer& DestLen, const void* Source, Integer SourceLen) {
  ZStream stream(true);
  // DestLen is passed by value as the room available and replaced only on success; if run raises,
  // it keeps the size given.
  DestLen = stream.run(Dest, DestLen, Source, SourceLen);
}

bool TryCompressBlock(void* Dest, Integer& DestLen, const void* Source, Integer SourceLen) {
  VELMORA_ASSERT(CompressorFunction != nullptr, u"Compressor function is not linked");
  // Calling the default hook would turn a block that does not fit into an exception, so its work
  // is done here with tryRun, which reports that case as false. A replaced hook has no such
  // result, and returning from it counts as success.
  if (CompressorFunction != ZLibCompressBlock) {
    CompressorFunction(Dest, DestLen, Source, SourceLen);
    return true;
  }
  ZStream stream(true);
  if (!stream.tryRun(Dest, DestLen, Source, SourceLen)) return false;
  DestLen = stream.produced();
  return true;
}

// Reports the bytes actually produced, so that callers can tell a short or damaged block
// from a whole one.
void ZLibUncompressBlock(void* Dest, Integer& DestLen, const void* Source, Integer SourceLen) {
  ZStream stream(false);
  DestLen = stream.run(Dest, DestLen, Source, SourceLen);
}

}  // namespace velmora::dac
