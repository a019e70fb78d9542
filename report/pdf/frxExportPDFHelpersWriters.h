#pragma once
// The short texts a PDF file is composed of: numbers, colours, object headers and
// references, glyph and string operands, and the stream writers. Every routine is a pure
// function of its arguments, except the colour cache of TfrxPDFColorCache. Texts of PDF
// syntax are 8-bit (AnsiString); report texts come in as UTF-16.

#include <array>
#include <string_view>

#include "platform/graphics/Colors.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Types.h"
#include "report/core/frxUtils.h"

namespace velmora::rtl {
class TStream;
class TMemoryStream;
}  // namespace velmora::rtl

namespace velmora::report {

// The stream writers; the W forms convert the text with the system's ANSI code page, and
// the Ln forms add CR LF.
void PdfWrite(rtl::TStream* stream, const rtl::AnsiString& text);
void PdfWriteLn(rtl::TStream* stream, const rtl::AnsiString& text);
void PdfWriteW(rtl::TStream* stream, const rtl::String& text);
void PdfWriteLnW(rtl::TStream* stream, const rtl::String& text);

// "n 0 obj", "n 0 R", and a cross-reference offset as ten digits with leading zeros.
rtl::AnsiString ObjNumber(rtl::Integer n);
rtl::AnsiString ObjRef(rtl::Integer n);
rtl::AnsiString XRefOffset(rtl::Int64 p);

// Two decimals (FloatToFixedText), the form of most operands. Every number writer writes
// any finite value in fixed point, however large, and raises "A PDF number must be finite;
// a drawing position or size is not" for a NaN or an infinity.
rtl::AnsiString PdfFixed(rtl::Extended value);
// The fixed text with n decimals (halves away from zero), then trailing zeros and a
// trailing "." removed: (3, 0.5625) gives "0.563", (3, 12) "12".
rtl::AnsiString FloatToTrimmed(int n, rtl::Extended value);
// The same texts appended to out, for operators joined without a text per number.
void AppendPdfFixed(rtl::AnsiString& out, rtl::Extended value);
void AppendTrimmed(rtl::AnsiString& out, int n, rtl::Extended value);
// "x y" with two decimals each, then tail: a position and its operator.
void AppendPdfFixedPair(rtl::AnsiString& out, rtl::Extended x, rtl::Extended y, std::string_view tail);

// Each component / 255 with three trimmed decimals; clNone gives "0 0 0".
rtl::AnsiString ColorToTrimmedRGB(graphics::TColor color);
// Per component: "0" for 0, "1" for 255, else "0." and the two digits of c x 100 div 256.
rtl::AnsiString ColorToShortRGB(graphics::TColor color);

// The document writer's colour operands: black "0 0 0", white "1 1 1", otherwise each
// component / 255 with two decimals. The last other colour and its text are kept, so a
// repeated colour costs nothing; black and white never touch the cache.
class TfrxPDFColorCache {
 public:
  rtl::AnsiString GetPDFColor(graphics::TColor color);

 private:
  graphics::TColor FLastColor = graphics::clBlack;
  rtl::AnsiString FLastColorResult = "0 0 0";
};

// Each UTF-16 code unit as four upper-case hexadecimal digits.
rtl::AnsiString UnicodeToHex(const rtl::String& text);
void AppendUnicodeHex(rtl::AnsiString& out, const rtl::String& text);
// The same digits written from p on, which has room for four per unit; returns their end.
char* WriteUnicodeHex(char* p, std::u16string_view text);
// The glyphs of g as UnicodeToHex; after each position where s holds a blank, the
// adjustment's integer part plus the integer part of the carried fraction is inserted as
// ">n<" (nothing when it is 0), so a fractional adjustment spreads over the blanks of a
// TJ operand.
rtl::AnsiString UnicodeToHexSpaced(const rtl::String& s, const rtl::String& g, rtl::Extended adjustment);
// Printable ASCII with balanced parentheses.
bool CanBeLiteral(const rtl::String& text);
// "(" + the 8-bit text + ")", unescaped.
rtl::AnsiString ToLiteral(const rtl::String& text);
// "<" + UnicodeToHex + ">", no byte-order mark.
rtl::AnsiString ToHexUTF16(const rtl::String& text);
rtl::AnsiString ToPDFString(const rtl::String& text);
// "FEFF" + UnicodeToHex.
rtl::AnsiString UnicodeBOMHex(const rtl::String& text);
// The bytes FE FF, then each code unit high byte first.
rtl::AnsiString ToUTF16BE(const rtl::String& text);

// A rectangle's extent along one axis as AppendRect writes it: the trimmed texts of its start
// and of its length.
struct TfrxPDFSpanTexts {
  rtl::AnsiString Start, Length;
};
void SetSpanTexts(TfrxPDFSpanTexts& span, rtl::Extended from, rtl::Extended to);

// Trimmed Left, Bottom, width and height (the operands of " re"), rectangle in points;
// AppendRect adds tail after them.
rtl::AnsiString RectToText(const TfrxRect& rect);
void AppendRect(rtl::AnsiString& out, const TfrxRect& rect, std::string_view tail = {});
// The same from the texts of the horizontal (across) and vertical (down) extents, which a
// caller may keep for the rectangles that share them.
void AppendRect(rtl::AnsiString& out, const TfrxPDFSpanTexts& across, const TfrxPDFSpanTexts& down,
                std::string_view tail = {});
rtl::AnsiString PointToText(const TfrxPoint& point);
rtl::AnsiString PairToText(rtl::Extended x, rtl::Extended y);

// "2 Tr <size / 35> w <colour> RG" for a bold font whose name needs simulated bold; else empty.
rtl::AnsiString BoldSimulation(const graphics::TFont& font);
// The slant "1 0 0.25 1" for an italic font whose name needs simulated italic; else empty.
rtl::AnsiString ItalicSimulation(const graphics::TFont& font);

// The MD5 of the stream's bytes, through TCryptoMD5.
std::array<rtl::Byte, 16> StreamMD5(rtl::TMemoryStream* stream);

}  // namespace velmora::report
