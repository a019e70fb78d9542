#include "report/pdf/frxExportPDFHelpersWriters.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/RecentTexts.h"
#include "report/pdf/frxCrypto.h"
#include "report/pdf/frxExportPDFHelpers.h"

namespace velmora::report {

using rtl::AnsiString;
using rtl::Byte;
using namespace std::string_view_literals;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

#if defined(__SSE2__)
// Eight code units to their 32 digits, sixteen digits a step: each unit's high byte goes
// first, each byte's high nibble before its low one.
void hexOfEight(const char16_t* units, char* digits) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  const __m128i bigEndian = _mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i highs = _mm_and_si128(_mm_srli_epi16(bigEndian, 4), nibble);
  const __m128i lows = _mm_and_si128(bigEndian, nibble);
  const auto ascii = [](__m128i n) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '9' - 1));
    return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), ascii(_mm_unpacklo_epi8(highs, lows)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 16), ascii(_mm_unpackhi_epi8(highs, lows)));
}
#endif

char* writeHex4(char* p, char16_t unit) {
  for (int shift = 12; shift >= 0; shift -= 4) *p++ = kHexDigits[(unit >> shift) & 15];
  return p;
}

void appendHex4(AnsiString& out, char16_t unit) {
  char digits[4];
  out.append(digits, writeHex4(digits, unit));
}

// Fixed-point texts are ASCII digits, sign and ".".
AnsiString ascii(const rtl::String& text) { return AnsiString(text.begin(), text.end()); }

// FloatToFixedText's own path: 18 significant digits, then rounded half up to `digits`
// decimals. Only the two separators matter to a fixed format, so one settings object serves.
// A page repeats its widths and heights, so the texts of this path are kept by value.
AnsiString slowFixed(rtl::Extended value, int digits) {
  static const rtl::TFormatSettings settings = [] {
    rtl::TFormatSettings s;
    s.DecimalSeparator = u'.';
    s.ThousandSeparator = u'\0';
    return s;
  }();
  constexpr std::size_t kKept = 4096;
  thread_local std::unordered_map<std::string, AnsiString> kept;
  std::string key(reinterpret_cast<const char*>(&value), 10);
  key.push_back(static_cast<char>(digits));
  if (const auto found = kept.find(key); found != kept.end()) return found->second;
  AnsiString text;
  if (std::fabs(value) < 1e18L) {
    text = ascii(rtl::FloatToStrF(value, rtl::ffFixed, 18, digits, settings));
  } else {
    // From 18 whole digits on FloatToStrF writes an exponent, which is no PDF number: the
    // value's own digits are written out instead.
    text.resize(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.*Lf", digits, value)));
    std::snprintf(text.data(), text.size() + 1, "%.*Lf", digits, value);
  }
  if (kept.size() < kKept) kept.emplace(std::move(key), text);
  return text;
}

// The same text without the decimal detour, for the operands a page is made of: the value is
// split exactly into mantissa and power of two, scaled by 10^digits in 128-bit integers, and
// rounded half up. Rounding first to 18 significant digits can only move a value whose
// fraction lies just under one half; such values, huge or tiny ones and NaNs take the
// general path.
void formatFixed(AnsiString& out, rtl::Extended value, int digits) {
  static constexpr unsigned kScale[] = {1, 10, 100, 1000, 10000};
  if (!(std::fabs(value) < 1e12L) || digits < 1 || digits > 4) {
    out += slowFixed(value, digits);
    return;
  }
  // The x87 value is its 64-bit mantissa (leading bit explicit) times 2^(exponent - 16383 - 63);
  // read from its bytes, which the library's frexp and ldexp would take far longer to give.
  unsigned long long mantissa = 0;
  std::uint16_t signAndExponent = 0;
  std::memcpy(&mantissa, &value, sizeof mantissa);
  std::memcpy(&signAndExponent, reinterpret_cast<const char*>(&value) + sizeof mantissa, sizeof signAndExponent);
  const int shift = 16383 + 63 - (signAndExponent & 0x7FFF);
  using U128 = unsigned __int128;
  // Below 1e12 the shift is at least 24; below 2^-56 the value rounds to nothing.
  unsigned long long units = 0;
  if (shift <= 120) {
    const U128 scaled = static_cast<U128>(mantissa) * kScale[digits];
    const U128 one = static_cast<U128>(1) << shift;
    const U128 rest = scaled & (one - 1);
    units = static_cast<unsigned long long>(scaled >> shift);
    if (rest >= one / 2) {
      ++units;
    } else if (rest * 100 >= one * 49) {
      out += slowFixed(value, digits);
      return;
    }
  }
  const bool negative = value < 0 && units != 0;
  char buffer[32];
  char* const end = buffer + sizeof buffer;
  char* p = end;
  for (int i = 0; i < digits; ++i, units /= 10) *--p = static_cast<char>('0' + units % 10);
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  if (negative) *--p = '-';
  out.append(p, end);
}

// Trailing zeros of the decimals after start dropped, and the point when none are left.
void trimDecimals(AnsiString& out, std::size_t start) {
  if (out.find('.', start) == AnsiString::npos) return;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
}

// The fixed text of value, as a page's operators are joined into one text. A page repeats
// its columns' x and its rows' y. The text is valid until the next call on this thread.
std::string_view fixedText(rtl::Extended value, int digits, bool trimmed) {
  if (!std::isfinite(value)) throw rtl::Exception(u"A PDF number must be finite; a drawing position or size is not");
  const auto make = [&](AnsiString& text) {
    text.clear();
    formatFixed(text, value, digits);
    if (trimmed) trimDecimals(text, 0);
  };
  if (digits < 1) {
    thread_local AnsiString made;
    make(made);
    return made;
  }
  struct FixedTexts;
  const auto form = static_cast<std::uint32_t>(digits) << 1 | (trimmed ? 1u : 0u);
  return rtl::TRecentTexts<FixedTexts, AnsiString, 1024>::Of(value, form, make);
}

void appendFixed(AnsiString& out, rtl::Extended value, int digits, bool trimmed = false) {
  out += fixedText(value, digits, trimmed);
}

Byte redOf(graphics::TColor rgb) { return static_cast<Byte>(rgb & 0xFF); }
Byte greenOf(graphics::TColor rgb) { return static_cast<Byte>((rgb >> 8) & 0xFF); }
Byte blueOf(graphics::TColor rgb) { return static_cast<Byte>((rgb >> 16) & 0xFF); }

}  // namespace

void PdfWrite(rtl::TStream* stream, const AnsiString& text) {
  if (!text.empty()) stream->WriteBuffer(text.data(), static_cast<rtl::Integer>(text.size()));
}

// A page is written a line at a time: a short line is joined with its line end on the stack
// and goes in one write, a long one in two writes instead of a joined copy.
void PdfWriteLn(rtl::TStream* stream, const AnsiString& text) {
  char joined[128];
  if (text.size() <= sizeof joined - 2) {
    std::memcpy(joined, text.data(), text.size());
    joined[text.size()] = '\r';
    joined[text.size() + 1] = '\n';
    stream->WriteBuffer(joined, static_cast<rtl::Integer>(text.size() + 2));
    return;
  }
  PdfWrite(stream, text);
  stream->WriteBuffer("\r\n", 2);
}

void PdfWriteW(rtl::TStream* stream, const rtl::String& text) { PdfWrite(stream, rtl::StringToAnsi(text)); }

void PdfWriteLnW(rtl::TStream* stream, const rtl::String& text) { PdfWriteLn(stream, rtl::StringToAnsi(text)); }

AnsiString ObjNumber(rtl::Integer n) { return std::to_string(n) + " 0 obj"; }

AnsiString ObjRef(rtl::Integer n) { return std::to_string(n) + " 0 R"; }

AnsiString XRefOffset(rtl::Int64 p) {
  AnsiString digits = std::to_string(p);
  if (digits.size() < 10) digits.insert(0, 10 - digits.size(), '0');
  return digits;
}

AnsiString PdfFixed(rtl::Extended value) {
  AnsiString text;
  appendFixed(text, value, 2);
  return text;
}

void AppendPdfFixed(AnsiString& out, rtl::Extended value) { appendFixed(out, value, 2); }

AnsiString FloatToTrimmed(int n, rtl::Extended value) {
  AnsiString text;
  AppendTrimmed(text, n, value);
  return text;
}

void AppendTrimmed(AnsiString& out, int n, rtl::Extended value) { appendFixed(out, value, n, true); }

void AppendPdfFixedPair(AnsiString& out, rtl::Extended x, rtl::Extended y, std::string_view tail) {
  out += fixedText(x, 2, false);
  // The rest is joined on the stack, so it goes to out in one append.
  const std::string_view second = fixedText(y, 2, false);
  char joined[64];
  const std::size_t length = 1 + second.size() + tail.size();
  if (length > sizeof joined) {
    out += ' ';
    out += second;
    out += tail;
    return;
  }
  joined[0] = ' ';
  std::memcpy(joined + 1, second.data(), second.size());
  std::memcpy(joined + 1 + second.size(), tail.data(), tail.size());
  out.append(joined, length);
}

AnsiString ColorToTrimmedRGB(graphics::TColor color) {
  if (color == graphics::clNone) return "0 0 0";
  const graphics::TColor rgb = graphics::ColorToRGB(color);
  return FloatToTrimmed(3, redOf(rgb) / 255.0L) + " " + FloatToTrimmed(3, greenOf(rgb) / 255.0L) + " " +
         FloatToTrimmed(3, blueOf(rgb) / 255.0L);
}

AnsiString ColorToShortRGB(graphics::TColor color) {
  const graphics::TColor rgb = graphics::ColorToRGB(color);
  auto component = [](Byte c) -> AnsiString {
    if (c == 0) return "0";
    if (c == 255) return "1";
    const int hundredths = c * 100 / 256;
    return AnsiString("0.") + static_cast<char>('0' + hundredths / 10) + static_cast<char>('0' + hundredths % 10);
  };
  return component(redOf(rgb)) + " " + component(greenOf(rgb)) + " " + component(blueOf(rgb));
}

AnsiString TfrxPDFColorCache::GetPDFColor(graphics::TColor color) {
  const graphics::TColor rgb = graphics::ColorToRGB(color);
  if (rgb == 0) return "0 0 0";
  if (rgb == 0xFFFFFF) return "1 1 1";
  if (rgb == FLastColor) return FLastColorResult;
  FLastColor = rgb;
  FLastColorResult =
      PdfFixed(redOf(rgb) / 255.0L) + " " + PdfFixed(greenOf(rgb) / 255.0L) + " " + PdfFixed(blueOf(rgb) / 255.0L);
  return FLastColorResult;
}

AnsiString UnicodeToHex(const rtl::String& text) {
  AnsiString hex;
  AppendUnicodeHex(hex, text);
  return hex;
}

void AppendUnicodeHex(AnsiString& out, const rtl::String& text) {
  const std::size_t at = out.size();
  out.resize(at + text.size() * 4);
  WriteUnicodeHex(out.data() + at, text);
}

char* WriteUnicodeHex(char* p, std::u16string_view text) {
#if defined(__SSE2__)
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8, p += 32) hexOfEight(text.data() + i, p);
  const std::size_t rest = text.size() - i;
  if (rest == 0) return p;
  char16_t units[8] = {};
  char digits[32];
  std::memcpy(units, text.data() + i, rest * sizeof(char16_t));
  hexOfEight(units, digits);
  std::memcpy(p, digits, rest * 4);
  return p + rest * 4;
#else
  for (const char16_t unit : text) p = writeHex4(p, unit);
  return p;
#endif
}

AnsiString UnicodeToHexSpaced(const rtl::String& s, const rtl::String& g, rtl::Extended adjustment) {
  const rtl::Int64 whole = rtl::Trunc(adjustment);
  const rtl::Extended fraction = rtl::Frac(adjustment);
  rtl::Extended carry = 0;
  AnsiString hex;
  for (std::size_t i = 0; i < g.size(); ++i) {
    appendHex4(hex, g[i]);
    if (i >= s.size() || s[i] != u' ') continue;
    const rtl::Int64 n = whole + rtl::Trunc(carry + fraction);
    carry = rtl::Frac(carry + fraction);
    if (n != 0) hex += ">" + std::to_string(n) + "<";
  }
  return hex;
}

bool CanBeLiteral(const rtl::String& text) {
  int open = 0;
  for (const char16_t c : text) {
    if (c < 32 || c > 126) return false;
    if (c == u'(') ++open;
    if (c == u')' && --open < 0) return false;
  }
  return open == 0;
}

AnsiString ToLiteral(const rtl::String& text) { return "(" + rtl::StringToAnsi(text) + ")"; }

AnsiString ToHexUTF16(const rtl::String& text) { return "<" + UnicodeToHex(text) + ">"; }

AnsiString ToPDFString(const rtl::String& text) { return CanBeLiteral(text) ? ToLiteral(text) : ToHexUTF16(text); }

AnsiString UnicodeBOMHex(const rtl::String& text) { return "FEFF" + UnicodeToHex(text); }

AnsiString ToUTF16BE(const rtl::String& text) {
  AnsiString bytes = "\xFE\xFF";
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit >> 8));
    bytes.push_back(static_cast<char>(unit & 0xFF));
  }
  return bytes;
}

AnsiString RectToText(const TfrxRect& rect) {
  AnsiString text;
  AppendRect(text, rect);
  return text;
}

void SetSpanTexts(TfrxPDFSpanTexts& span, rtl::Extended from, rtl::Extended to) {
  span.Start.clear();
  AppendTrimmed(span.Start, 3, from);
  span.Length.clear();
  AppendTrimmed(span.Length, 3, to - from);
}

void AppendRect(AnsiString& out, const TfrxRect& rect, std::string_view tail) {
  TfrxPDFSpanTexts across, down;
  SetSpanTexts(across, rect.Left, rect.Right);
  SetSpanTexts(down, rect.Bottom, rect.Top);
  AppendRect(out, across, down, tail);
}

void AppendRect(AnsiString& out, const TfrxPDFSpanTexts& across, const TfrxPDFSpanTexts& down,
                std::string_view tail) {
  const std::size_t at = out.size();
  out.resize(at + across.Start.size() + down.Start.size() + across.Length.size() + down.Length.size() + 3 +
             tail.size());
  char* p = out.data() + at;
  const auto put = [&p](std::string_view piece) {
    if (piece.empty()) return;
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  };
  put(across.Start);
  *p++ = ' ';
  put(down.Start);
  *p++ = ' ';
  put(across.Length);
  *p++ = ' ';
  put(down.Length);
  put(tail);
}

AnsiString PairToText(rtl::Extended x, rtl::Extended y) { return FloatToTrimmed(3, x) + " " + FloatToTrimmed(3, y); }

AnsiString PointToText(const TfrxPoint& point) { return PairToText(point.X, point.Y); }

AnsiString BoldSimulation(const graphics::TFont& font) {
  if (!font.Style().Contains(graphics::fsBold) || !PDFFontSimulations().IsNeedsBold(font.Name())) return {};
  return "2 Tr " + PdfFixed(font.Size() / 35.0L) + " w " + ColorToTrimmedRGB(font.Color()) + " RG";
}

AnsiString ItalicSimulation(const graphics::TFont& font) {
  if (!font.Style().Contains(graphics::fsItalic) || !PDFFontSimulations().IsNeedsItalic(font.Name())) return {};
  return "1 0 0.25 1";
}

std::array<Byte, 16> StreamMD5(rtl::TMemoryStream* stream) {
  TCryptoMD5 md5;
  md5.Push(stream);
  std::array<Byte, 16> digest{};
  md5.GetDigest(digest.data(), digest.size());
  return digest;
}

}  // namespace velmora::report
