/*
 * Converts between UTF-8 bytes and UTF-16 strings, and searches, edits, folds and compares text by
 * 1-based position. Both conversions work one code point at a time: a loop decodes and checks it,
 * puts U+FFFD in place of malformed input, and leaves the encoding of non-ASCII characters to a
 * helper. Case-insensitive work on UTF-16 rests on one ASCII fold, so comparison, equality,
 * hashing and replacement agree on which strings match. No state is kept between calls; Delete and
 * Insert change their argument, while the other editing routines return a new string.
 */
#include "platform/rtl/Strings.h"

#include <algorithm>

namespace velmora::rtl {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Continuation bytes have the top bits 10, which is the range 0x80 to 0xBF.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Code points above U+FFFF become a surrogate pair. U+1F600 leaves 0xF600 after the subtraction,
// whose upper bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. The caller must pass a
// valid code point, as no range is checked here.
void appendUtf16(String& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<Char>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<Char>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<Char>(cp));
  }
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

Char asciiUpper(Char c) { return (c >= u'a' && c <= u'z') ? static_cast<Char>(c - 32) : c; }
Char asciiLower(Char c) { return (c >= u'A' && c <= u'Z') ? static_cast<Char>(c + 32) : c; }

}  // namespace

// The byte count is enough to reserve, since no UTF-8 sequence yields more UTF-16 units than it
// has bytes.
String UTF8ToString(std::string_view utf8) {
  String out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 could only start overlong forms and 0xF5 upwards would exceed U+10FFFF, so
    // these leads, like stray continuation bytes, keep length 0 and count as invalid.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07, minimum = 0x10000;
    }
    int taken = 1;
    bool valid = length > 0;
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
    // 0x20AC. On a bad or absent byte, taken stops short of it, so that byte is decoded afresh: E2
    // 82 41 gives one U+FFFD and then "A".
    for (; valid && taken < length; ++taken) {
      if (i + taken >= n || !isContinuation(static_cast<unsigned char>(utf8[i + taken]))) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + taken]) & 0x3F);
    }
    // The lead byte alone does not rule out overlong three- and four-byte forms, encoded
    // surrogates or values past U+10FFFF, so the finished value is tested too.
    if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    // An invalid sequence yields one replacement and resumes after its maximal valid prefix.
    appendUtf16(out, valid ? cp : kReplacement);
    i += std::max(taken, 1);
  }
  return out;
}

std::string StringToUTF8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate counts only together with the low one right after it; the extra step of i
    // then skips that second unit. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    appendUtf8(out, cp);
  }
  return out;
}

// An index below 1 moves to 1 without shortening count, so Copy("abc", 0, 2) is "ab". Comparing
// count with what is left, rather than adding it to index, keeps a huge count from overflowing.
String Copy(const String& s, int index, int count) {
  const int length = static_cast<int>(s.size());
  if (index < 1) index = 1;
  if (count <= 0 || index > length) return String();
  const int available = length - index + 1;
  return s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(std::min(count, available)));
}

// An empty subString or an offset outside the string gives 0. The result counts from the start of
// s, not from offset: Pos("b", "abcb", 3) is 4.
int Pos(const String& subString, const String& s, int offset) {
  if (subString.empty() || offset < 1 || offset > static_cast<int>(s.size())) return 0;
  const auto found = s.find(subString, static_cast<std::size_t>(offset - 1));
  return found == String::npos ? 0 : static_cast<int>(found) + 1;
}

// Unlike Copy, an index outside the string leaves s untouched. A count past the end removes the
// rest: index 5 and count 10 on "abcdef" leave "abcd".
void Delete(String& s, int index, int count) {
  const int length = static_cast<int>(s.size());
  if (index < 1 || index > length || count <= 0) return;
  s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(std::min(count, length - index + 1)));
}

void Insert(const String& source, String& s, int index) {
  const int length = static_cast<int>(s.size());
  // Length + 1 is allowed and appends; lower or higher positions go to the nearest end.
  index = std::clamp(index, 1, length + 1);
  s.insert(static_cast<std::size_t>(index - 1), source);
}

String StringReplace(const String& s, const String& oldPattern, const String& newPattern, unsigned flags) {
  if (oldPattern.empty()) return s;
  const bool ignoreCase = flags & rfIgnoreCase;
  // The search runs on the folded copy while the output is cut from s. That works because the fold
  // keeps the length, so offsets match in both.
  const String haystack = ignoreCase ? UpperCase(s) : s;
  const String needle = ignoreCase ? UpperCase(oldPattern) : oldPattern;
  String out;
  std::size_t from = 0;
  while (true) {
    const auto found = haystack.find(needle, from);
    if (found == String::npos) break;
    out.append(s, from, found - from);
    out.append(newPattern);
    // The search resumes after the match, so matches do not overlap and inserted text is not
    // searched again: replacing all "aa" in "aaa" with "b" gives "ba".
    from = found + needle.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(s, from, String::npos);
  return out;
}

String Trim(const String& s) { return TrimLeft(TrimRight(s)); }

String TrimLeft(const String& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] <= u' ') ++i;
  return s.substr(i);
}

String TrimRight(const String& s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] <= u' ') --n;
  return s.substr(0, n);
}

String UpperCase(const String& s) {
  String out(s);
  std::transform(out.begin(), out.end(), out.begin(), asciiUpper);
  return out;
}

String LowerCase(const String& s) {
  String out(s);
  std::transform(out.begin(), out.end(), out.begin(), asciiLower);
  return out;
}

// Bytes outside a to z are kept, including those of multi-byte characters.
AnsiString UpperCase(const AnsiString& s) {
  AnsiString out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

AnsiString LowerCase(const AnsiString& s) {
  AnsiString out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

Char UpCase(Char c) { return asciiUpper(c); }

// The result is the difference of the first unequal folded units, or of the lengths when one
// string is a prefix of the other, so callers may rely on its sign but not on its size.
int CompareText(const String& a, const String& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int d = int(asciiUpper(a[i])) - int(asciiUpper(b[i]));
    if (d != 0) return d;
  }
  return int(a.size()) - int(b.size());
}

// Comparing the sizes first spares the scan for strings that cannot match.
bool SameText(const String& a, const String& b) { return a.size() == b.size() && CompareText(a, b) == 0; }

// Folds with asciiUpper just as SameTextEqual does. The two must change together, or equal keys
// would land in different buckets. Whole 16-bit units are mixed in, not single bytes.
std::size_t SameTextHash::operator()(std::u16string_view s) const noexcept {
  // FNV-1a over the folded units.
  std::size_t hash = 14695981039346656037ull;
  for (Char c : s) {
    hash ^= asciiUpper(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool SameTextEqual::operator()(std::u16string_view a, std::u16string_view b) const noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

// Reduces the library's result, of which only the sign is defined, to -1, 0 or 1.
int CompareStr(const String& a, const String& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool SameStr(const String& a, const String& b) { return a == b; }

String IntToStr(Int64 value) {
  const auto text = std::to_string(value);
  // Digits and the minus sign are ASCII, so widening each char gives the right UTF-16 unit.
  return String(text.begin(), text.end());
}

String UIntToStr(UInt64 value) {
  const auto text = std::to_string(value);
  return String(text.begin(), text.end());
}

// A zero or negative count gives an empty string; converted to size_t, a negative one would become
// huge.
String StringOfChar(Char c, int count) { return count > 0 ? String(static_cast<std::size_t>(count), c) : String(); }

}  // namespace velmora::rtl
