#pragma once
// Code pages: the process ANSI code page, conversions between code-page bytes and UTF-16,
// lead bytes, font character sets and byte-order marks.

#include <cstddef>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

VELMORA_EXCEPTION(EEncodingError, Exception);

constexpr Cardinal CP_ACP = 0;
constexpr Cardinal CP_OEMCP = 1;
constexpr Cardinal CP_MACCP = 2;
constexpr Cardinal CP_THREAD_ACP = 3;
constexpr Cardinal CP_UTF7 = 65000;
constexpr Cardinal CP_UTF8 = 65001;

// The process "ANSI code page"; UTF-8 unless set otherwise.
Cardinal GetACP();
// Raises EEncodingError "Invalid code page" for a page this system cannot convert.
void SetACP(Cardinal codePage);
// The OEM page that goes with the ANSI page (UTF-8 with UTF-8).
Cardinal GetOEMCP();
// Whether conversions to and from this page work; CP_ACP and the other aliases count.
bool IsValidCodePage(Cardinal codePage);

// The platform's conversion calls. Lengths are in bytes and UTF-16 units; a source length
// of -1 converts up to and including the terminating zero. A destination length of 0 asks
// for the size needed. The result is the number written (or needed), or 0 on failure: an
// unknown page, flags other than 0, a zero source length or a destination too small.
// Bytes that do not decode become U+FFFD (the C1 control of the same value for the
// undefined bytes 0x80..0x9F of single-byte pages).
int MultiByteToWideChar(Cardinal codePage, Cardinal flags, const char* source, int sourceLength,
                        Char* destination, int destinationLength);
// Characters the page cannot hold become defaultChar (nullptr: "?") and set
// *usedDefaultChar. Pages holding all of Unicode (UTF-8, UTF-7) never use it; unpaired
// surrogates become U+FFFD there.
int WideCharToMultiByte(Cardinal codePage, Cardinal flags, const Char* source, int sourceLength,
                        char* destination, int destinationLength, const char* defaultChar,
                        bool* usedDefaultChar);

// Whole-string forms of the two calls; raise EEncodingError "Invalid code page" for an
// unknown page.
String AnsiToString(std::string_view bytes, Cardinal codePage = CP_ACP);
AnsiString StringToAnsi(std::u16string_view text, Cardinal codePage = CP_ACP,
                        bool* usedDefaultChar = nullptr);

// Whether the byte starts a two-byte character in a double-byte page (932, 936, 949, 950).
bool IsDBCSLeadByteEx(Cardinal codePage, Byte value);
bool IsDBCSLeadByte(Byte value);

struct TSysLocale {
  // The ANSI page is a double-byte Far-East page.
  bool FarEast = false;
};
TSysLocale SysLocale();

// The code page of a font character set. 0 and 1 give the ANSI page, 77 gives CP_MACCP and
// 255 CP_OEMCP; false for a set this system does not know.
bool TranslateCharsetInfo(Cardinal charset, Cardinal& codePage);

enum class TBomKind { None, UTF8, UTF16LE, UTF16BE };
// The byte-order mark at the start of the bytes, if any.
TBomKind DetectBom(std::string_view bytes);
// The mark's bytes; empty for None.
std::string_view BomBytes(TBomKind kind);

}  // namespace velmora::rtl
