// The text encodings of the CLRClasses unit.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

#include "dac/core/CLRClasses.h"
#include "dac/core/CRFunctions.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/OS.h"

namespace velmora::dac {

namespace {

const char16_t kInvalidBufferLength[] = u"Invalid buffer length";

// Asserts that offset .. offset + count lies inside an array of size bytes. The signs are tested
// first, so a negative value is never cast to a huge unsigned one, and the sum is formed in
// size_t. With size 10, offset 8 and count 2 pass, count 3 does not; offset 10 with count 0
// passes.
void checkBytes(std::size_t size, Integer offset, Integer count) {
  VELMORA_ASSERT(offset >= 0 && count >= 0 && static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) <= size,
                 u"Byte range outside its array");
}

// The 8-bit characters charIndex .. charIndex + charCount - 1 (charIndex from 1).
AnsiString ansiRange(const AnsiString& chars, Integer charIndex, Integer charCount) {
  // Subtracting 1 turns the 1-based index into an offset, so a charIndex of 0 becomes -1 and fails
  // the check.
  checkBytes(chars.size(), charIndex - 1, charCount);
  return chars.substr(static_cast<std::size_t>(charIndex - 1), static_cast<std::size_t>(charCount));
}

// Counts UTF-16 units, not whole characters: a range may begin or end inside a surrogate pair.
WideString wideRange(const WideString& chars, Integer charIndex, Integer charCount) {
  VELMORA_ASSERT(charIndex >= 1 && charCount >= 0 &&
                     static_cast<std::size_t>(charIndex - 1) + static_cast<std::size_t>(charCount) <= chars.size(),
                 u"Character range outside its string");
  return chars.substr(static_cast<std::size_t>(charIndex - 1), static_cast<std::size_t>(charCount));
}

AnsiString byteRange(const TBytes& bytes, Integer index, Integer count) {
  checkBytes(bytes.size(), index, count);
  return AnsiString(bytes.begin() + index, bytes.begin() + index + count);
}

WideString A2W(const AnsiString& s) { return rtl::AnsiToString(s, rtl::CP_ACP); }
// An ANSI page other than UTF-8 cannot hold every UTF-16 character, so text taken through here may
// not come back the same.
AnsiString W2A(const WideString& s) { return rtl::StringToAnsi(s, rtl::CP_ACP); }

TBytes toBytes(const AnsiString& s) { return TBytes(s.begin(), s.end()); }

// Copies the whole source to byteIndex and returns the number of bytes. The array is never grown,
// so the caller must have sized it. The count matters to callers that have just converted text,
// whose byte total can differ from their character count.
Integer copyInto(const AnsiString& source, TBytes& bytes, Integer byteIndex) {
  const auto n = static_cast<Integer>(source.size());
  checkBytes(bytes.size(), byteIndex, n);
  std::copy(source.begin(), source.end(), bytes.begin() + byteIndex);
  return n;
}

// A failed platform conversion: the page is unknown, or the room was too small.
[[noreturn]] void conversionFailed(Cardinal codePage) {
  // The error code is chosen from the page's validity, not taken from the call that failed.
  rtl::RaiseLastOSError(rtl::IsValidCodePage(codePage) ? E2BIG : EINVAL);
}

// Owner of the encodings that callers receive as raw pointers.
struct Singletons {
  ANSIEncoding ansi;
  UnicodeEncoding unicode;
  BigEndianUnicodeEncoding bigEndianUnicode;
  UTF8Encoding utf8;
  // Held by pointer so that growing the vector moves only the owners: an encoding already handed
  // out keeps its address.
  std::vector<std::unique_ptr<CodePageEncoding>> codePages;
  // Connections on several threads may ask for their pages at once.
  std::mutex codePagesLock;
};

Singletons& singletons() {
  // Built on the first call, which C++ makes thread-safe, so nothing depends on the order in which
  // other static objects are initialised.
  static Singletons instance;
  return instance;
}

}  // namespace

// ---- Encoding ----

AnsiString Encoding::GetAnsiString(const TBytes& bytes) {
  return GetAnsiString(bytes, 0, static_cast<Integer>(bytes.size()));
}

WideString Encoding::GetWideString(const TBytes& bytes) {
  return GetWideString(bytes, 0, static_cast<Integer>(bytes.size()));
}

// Default, ASCII and ANSI return the same object, which lets Convert treat them as one encoding
// when it compares pointers.
Encoding* Encoding::Default() { return &singletons().ansi; }
Encoding* Encoding::ASCII() { return &singletons().ansi; }
Encoding* Encoding::ANSI() { return &singletons().ansi; }
Encoding* Encoding::Unicode() { return &singletons().unicode; }
Encoding* Encoding::BigEndianUnicode() { return &singletons().bigEndianUnicode; }
Encoding* Encoding::UTF8() { return &singletons().utf8; }

Encoding* Encoding::GetEncoding(Cardinal codepage) {
  // The fixed pages are settled before the lock is taken, since their objects already exist. The
  // order counts when the ANSI page is itself 65001: the request then gets the UTF-8 object, not
  // the ANSI one.
  if (codepage == 1200) return Unicode();
  if (codepage == 1201) return BigEndianUnicode();
  if (codepage == 65001) return UTF8();
  if (codepage == rtl::GetACP()) return ANSI();
  // Held across both the search and the append; otherwise two threads asking for the same new page
  // could each add an encoding for it.
  std::lock_guard<std::mutex> guard(singletons().codePagesLock);
  auto& registry = singletons().codePages;
  for (const auto& encoding : registry) {
    if (encoding->CodePage() == codepage) return encoding.get();
  }
  // The page number is not tested here. An unknown page still gets an object, and the error comes
  // with its first conversion of non-empty text.
  registry.push_back(std::make_unique<CodePageEncoding>(codepage));
  return registry.back().get();
}

TBytes Encoding::Convert(Encoding* srcEncoding, Encoding* dstEncoding, const TBytes& bytes) {
  return Convert(srcEncoding, dstEncoding, bytes, 0, static_cast<Integer>(bytes.size()));
}

TBytes Encoding::Convert(Encoding* srcEncoding, Encoding* dstEncoding, const TBytes& bytes, Integer index,
                         Integer count) {
  // With the same encoding on both sides the bytes are copied without decoding, so even sequences
  // that are malformed in that encoding come through unchanged.
  if (srcEncoding == dstEncoding) {
    checkBytes(bytes.size(), index, count);
    return TBytes(bytes.begin() + index, bytes.begin() + index + count);
  }
  // UTF-16 is the common middle form, so any two encodings can be paired without a converter for
  // each pair.
  return dstEncoding->GetBytes(srcEncoding->GetWideString(bytes, index, count));
}

// ---- ANSIEncoding ----

TBytes ANSIEncoding::GetBytes(const AnsiString& chars) { return toBytes(chars); }

Integer ANSIEncoding::GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                               Integer byteIndex) {
  if (charCount <= 0) return charCount;
  // An 8-bit character is one byte here, so no conversion is needed and charCount is also the
  // number of bytes written.
  copyInto(ansiRange(chars, charIndex, charCount), bytes, byteIndex);
  return charCount;
}

TBytes ANSIEncoding::GetBytes(const WideString& chars) { return toBytes(W2A(chars)); }

Integer ANSIEncoding::GetBytes(const WideString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                               Integer byteIndex) {
  if (charCount <= 0) return 0;
  // Converted range by range: in a multi-byte page characters and bytes do not line up.
  return copyInto(W2A(wideRange(chars, charIndex, charCount)), bytes, byteIndex);
}

AnsiString ANSIEncoding::GetAnsiString(const TBytes& bytes, Integer index, Integer count) {
  // An empty request returns before the range check, so index is not looked at.
  if (count == 0) return AnsiString();
  return byteRange(bytes, index, count);
}

WideString ANSIEncoding::GetWideString(const TBytes& bytes, Integer index, Integer count) {
  return A2W(GetAnsiString(bytes, index, count));
}

Integer ANSIEncoding::GetMaxByteCount(Integer charCount) {
  // The process ANSI page may be UTF-8 or a double-byte page.
  if (rtl::GetACP() == rtl::CP_UTF8) return 3 * charCount;
  // For 10 characters the bound is 30 when the ANSI page is UTF-8, 20 on a Far East system and 10
  // otherwise.
  return rtl::SysLocale().FarEast ? 2 * charCount : charCount;
}

// ---- UnicodeEncoding ----

TBytes UnicodeEncoding::GetBytes(const AnsiString& chars) { return GetBytes(A2W(chars)); }

Integer UnicodeEncoding::GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                                  Integer byteIndex) {
  if (charCount <= 0) return 0;
  const WideString wide = A2W(ansiRange(chars, charIndex, charCount));
  // The length comes from the converted text, not from charCount: in a double-byte page two 8-bit
  // characters can form one UTF-16 unit, which is then written as 2 bytes.
  return GetBytes(wide, 1, static_cast<Integer>(wide.size()), bytes, byteIndex);
}

TBytes UnicodeEncoding::GetBytes(const WideString& chars) {
  // Two bytes per unit is the exact size, so the range overload fills the array completely.
  TBytes bytes(chars.size() * 2);
  GetBytes(chars, 1, static_cast<Integer>(chars.size()), bytes, 0);
  return bytes;
}

Integer UnicodeEncoding::GetBytes(const WideString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                                  Integer byteIndex) {
  if (charCount <= 0) return 2 * charCount;
  const WideString range = wideRange(chars, charIndex, charCount);
  // The full output range is checked before the loop writes its first byte.
  checkBytes(bytes.size(), byteIndex, 2 * charCount);
  for (Integer i = 0; i < charCount; ++i) {
    const Char c = range[static_cast<std::size_t>(i)];
    // Low byte first: U+20AC is stored as AC 20.
    bytes[static_cast<std::size_t>(byteIndex + 2 * i)] = static_cast<Byte>(c & 0xFF);
    bytes[static_cast<std::size_t>(byteIndex + 2 * i + 1)] = static_cast<Byte>(c >> 8);
  }
  return 2 * charCount;
}

AnsiString UnicodeEncoding::GetAnsiString(const TBytes& bytes, Integer index, Integer count) {
  // GetWideString is virtual, and the big-endian class relies on that: it inherits this method and
  // still decodes in its own byte order.
  return W2A(GetWideString(bytes, index, count));
}

WideString UnicodeEncoding::GetWideString(const TBytes& bytes, Integer index, Integer count) {
  if (count == 0) return WideString();
  checkBytes(bytes.size(), index, count);
  // Halving drops an odd last byte: 5 bytes give 2 units.
  WideString result(static_cast<std::size_t>(count / 2), u'\0');
  for (std::size_t i = 0; i < result.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(index) + 2 * i;
    result[i] = static_cast<Char>(bytes[at] | (bytes[at + 1] << 8));
  }
  return result;
}

// ---- BigEndianUnicodeEncoding ----

TBytes BigEndianUnicodeEncoding::GetBytes(const AnsiString& chars) { return GetBytes(A2W(chars)); }

Integer BigEndianUnicodeEncoding::GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount,
                                           TBytes& bytes, Integer byteIndex) {
  if (charCount <= 0) return 0;
  const WideString wide = A2W(ansiRange(chars, charIndex, charCount));
  return GetBytes(wide, 1, static_cast<Integer>(wide.size()), bytes, byteIndex);
}

TBytes BigEndianUnicodeEncoding::GetBytes(const WideString& chars) {
  TBytes bytes(chars.size() * 2);
  GetBytes(chars, 1, static_cast<Integer>(chars.size()), bytes, 0);
  return bytes;
}

Integer BigEndianUnicodeEncoding::GetBytes(const WideString& chars, Integer charIndex, Integer charCount,
                                           TBytes& bytes, Integer byteIndex) {
  // The qualified name calls the little-endian version directly, which also does the range checks;
  // the loop below then swaps each pair in place, turning AC 20 into 20 AC for U+20AC.
  const Integer written = UnicodeEncoding::GetBytes(chars, charIndex, charCount, bytes, byteIndex);
  for (Integer i = 0; i < charCount; ++i) {
    const auto at = static_cast<std::size_t>(byteIndex + 2 * i);
    if (at + 1 >= bytes.size()) break;
    std::swap(bytes[at], bytes[at + 1]);
  }
  return written;
}

WideString BigEndianUnicodeEncoding::GetWideString(const TBytes& bytes, Integer index, Integer count) {
  // Every unit is decoded, U+0000 included, so nothing after an embedded zero is lost.
  if (count == 0) return WideString();
  checkBytes(bytes.size(), index, count);
  WideString result(static_cast<std::size_t>(count / 2), u'\0');
  for (std::size_t i = 0; i < result.size(); ++i) {
    const std::size_t at = static_cast<std::size_t>(index) + 2 * i;
    // High byte first: 20 AC gives U+20AC.
    result[i] = static_cast<Char>((bytes[at] << 8) | bytes[at + 1]);
  }
  return result;
}

// ---- UTF8Encoding ----

TBytes UTF8Encoding::GetBytes(const AnsiString& chars) { return toBytes(AnsiToUtf8(chars)); }

Integer UTF8Encoding::GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                               Integer byteIndex) {
  if (charCount <= 0) return charCount;
  const WideString wide = A2W(ansiRange(chars, charIndex, charCount));
  // The wide overload does the room check, so a buffer that is too small raises the same error for
  // both string types.
  return GetBytes(wide, 1, static_cast<Integer>(wide.size()), bytes, byteIndex);
}

TBytes UTF8Encoding::GetBytes(const WideString& chars) { return toBytes(WideToUtf8(chars)); }

Integer UTF8Encoding::GetBytes(const WideString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                               Integer byteIndex) {
  // The size in UTF-8 is known only after converting, so the text is converted before the room is
  // tested. A charCount of 0 or less becomes empty text and still reaches that test, so a
  // byteIndex past the end raises even with nothing to write.
  const AnsiString utf8 = WideToUtf8(charCount > 0 ? wideRange(chars, charIndex, charCount) : WideString());
  if (byteIndex < 0 || bytes.size() < static_cast<std::size_t>(byteIndex) + utf8.size()) {
    throw Exception(kInvalidBufferLength);
  }
  return copyInto(utf8, bytes, byteIndex);
}

AnsiString UTF8Encoding::GetAnsiString(const TBytes& bytes, Integer index, Integer count) {
  if (count == 0) return AnsiString();
  // Decodes to UTF-16 first, then to the ANSI page, so the result is limited to what that page can
  // hold.
  return W2A(Utf8ToWide(byteRange(bytes, index, count)));
}

WideString UTF8Encoding::GetWideString(const TBytes& bytes, Integer index, Integer count) {
  if (count == 0) return WideString();
  return Utf8ToWide(byteRange(bytes, index, count));
}

// ---- CodePageEncoding ----

TBytes CodePageEncoding::GetBytes(const AnsiString& chars) { return GetBytes(A2W(chars)); }

Integer CodePageEncoding::GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                                   Integer byteIndex) {
  if (charCount <= 0) return 0;
  const WideString wide = A2W(ansiRange(chars, charIndex, charCount));
  return GetBytes(wide, 1, static_cast<Integer>(wide.size()), bytes, byteIndex);
}

TBytes CodePageEncoding::GetBytes(const WideString& chars) {
  // The platform call rejects a length of 0, and its result of 0 means failure, so empty text must
  // be answered here.
  if (chars.empty()) return TBytes();
  // With no output buffer and a room of 0 the call only reports how many bytes the text needs.
  const int needed = rtl::WideCharToMultiByte(FCodePage, 0, chars.data(), static_cast<int>(chars.size()), nullptr,
                                              0, nullptr, nullptr);
  if (needed == 0) conversionFailed(FCodePage);
  TBytes bytes(static_cast<std::size_t>(needed));
  // The second pass converts into an array of exactly that size.
  GetBytes(chars, 1, static_cast<Integer>(chars.size()), bytes, 0);
  return bytes;
}

Integer CodePageEncoding::GetBytes(const WideString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                                   Integer byteIndex) {
  if (charCount <= 0) return 0;
  const WideString range = wideRange(chars, charIndex, charCount);
  // Only the start position is checked, because the byte count is not known yet; the platform call
  // is held to the room left after byteIndex.
  checkBytes(bytes.size(), byteIndex, 0);
  const auto room = static_cast<int>(bytes.size()) - byteIndex;
  // A room of 0 would ask the platform for the size instead of converting.
  if (room <= 0) conversionFailed(FCodePage);
  // The explicit length makes the call convert exactly charCount units, embedded zeros included,
  // and add no terminator.
  const int written = rtl::WideCharToMultiByte(FCodePage, 0, range.data(), charCount,
                                               reinterpret_cast<char*>(bytes.data() + byteIndex), room, nullptr,
                                               nullptr);
  if (written == 0) conversionFailed(FCodePage);
  return written;
}

AnsiString CodePageEncoding::GetAnsiString(const TBytes& bytes, Integer index, Integer count) {
  return W2A(GetWideString(bytes, index, count));
}

WideString CodePageEncoding::GetWideString(const TBytes& bytes, Integer index, Integer count) {
  // A negative count also gives empty text here, and the platform call never sees a length of 0.
  if (count <= 0) return WideString();
  const AnsiString source = byteRange(bytes, index, count);
  // The first call measures and the second converts. The number of units can be smaller than
  // count, since a multi-byte page may use several bytes for one character.
  const int needed = rtl::MultiByteToWideChar(FCodePage, 0, source.data(), count, nullptr, 0);
  if (needed == 0) conversionFailed(FCodePage);
  WideString result(static_cast<std::size_t>(needed), u'\0');
  if (rtl::MultiByteToWideChar(FCodePage, 0, source.data(), count, result.data(), needed) == 0) {
    conversionFailed(FCodePage);
  }
  return result;
}

}  // namespace velmora::dac
