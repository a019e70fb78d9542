#pragma once
// UTF-8/UTF-16 conversion at the Linux boundary and the basic 1-based string routines.

#include <string_view>

#include "platform/rtl/Types.h"

namespace velmora::rtl {

// Invalid sequences become U+FFFD; never throws.
String UTF8ToString(std::string_view utf8);
// Unpaired surrogates become U+FFFD; never throws.
std::string StringToUTF8(std::u16string_view text);
// Short form for tests and messages.
inline String S(std::string_view utf8) { return UTF8ToString(utf8); }

// 1-based positions in UTF-16 units; out-of-range arguments are clamped.
String Copy(const String& s, int index, int count);
// 0 when absent.
int Pos(const String& subString, const String& s, int offset = 1);
void Delete(String& s, int index, int count);
void Insert(const String& source, String& s, int index);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
// rfIgnoreCase folds ASCII letters only. An empty pattern replaces nothing.
String StringReplace(const String& s, const String& oldPattern, const String& newPattern, unsigned flags = 0);

// Trim removes every character up to and including space (U+0020).
String Trim(const String& s);
String TrimLeft(const String& s);
String TrimRight(const String& s);

// ASCII-only case folding: other characters pass unchanged.
String UpperCase(const String& s);
String LowerCase(const String& s);
AnsiString UpperCase(const AnsiString& s);
AnsiString LowerCase(const AnsiString& s);
Char UpCase(Char c);
// Ordinal compare after ASCII case folding; negative, zero or positive.
int CompareText(const String& a, const String& b);
bool SameText(const String& a, const String& b);
// Hash and equality under the same folding, for maps looked up by name without building
// an upper-cased key.
struct SameTextHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view s) const noexcept;
};
struct SameTextEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const noexcept;
};
// Ordinal compare of UTF-16 units.
int CompareStr(const String& a, const String& b);
bool SameStr(const String& a, const String& b);

String IntToStr(Int64 value);
String UIntToStr(UInt64 value);

String StringOfChar(Char c, int count);

}  // namespace velmora::rtl
