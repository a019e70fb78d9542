#include "report/pdf/frxExportPDFHelpersWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "report/pdf/frxExportPDFHelpers.h"
#include "tests/support/Hex.h"

namespace velmora::report {
namespace {

using rtl::AnsiString;

constexpr graphics::TColor rgb(int r, int g, int b) { return r | g << 8 | b << 16; }

// The writers' examples, and the boundaries next to them, as one table.
TEST(frxExportPDFHelpersWritersTest, WritersGiveTheirTexts) {
  TfrxPDFColorCache colors;
  const String glyphs = {1, 3, 2, 3, 4, 3, 5};
  struct Case {
    const char* what;
    AnsiString got;
    AnsiString expected;
  };
  const Case cases[] = {
      {"trimmed 12", FloatToTrimmed(3, 12), "12"},
      {"trimmed 0.5", FloatToTrimmed(3, 0.5), "0.5"},
      {"trimmed half away from zero", FloatToTrimmed(3, 0.5625), "0.563"},
      {"trimmed negative half", FloatToTrimmed(3, -0.5625), "-0.563"},
      {"trimmed 100 keeps its zeros", FloatToTrimmed(3, 100), "100"},
      {"trimmed no decimals", FloatToTrimmed(0, 2.5), "3"},
      {"fixed", PdfFixed(9.9), "9.90"},
      {"pdf colour red", colors.GetPDFColor(graphics::clRed), "1.00 0.00 0.00"},
      {"pdf colour red again", colors.GetPDFColor(graphics::clRed), "1.00 0.00 0.00"},
      {"pdf colour black", colors.GetPDFColor(graphics::clBlack), "0 0 0"},
      {"pdf colour white", colors.GetPDFColor(graphics::clWhite), "1 1 1"},
      {"pdf colour after black and white", colors.GetPDFColor(graphics::clRed), "1.00 0.00 0.00"},
      {"pdf colour grey", colors.GetPDFColor(rgb(128, 64, 255)), "0.50 0.25 1.00"},
      {"pdf colour of a system colour", colors.GetPDFColor(graphics::clWindowText), "0 0 0"},
      {"trimmed colour", ColorToTrimmedRGB(rgb(128, 0, 255)), "0.502 0 1"},
      {"trimmed colour of clNone", ColorToTrimmedRGB(graphics::clNone), "0 0 0"},
      {"short colour 128 10 254", ColorToShortRGB(rgb(128, 10, 254)), "0.50 0.03 0.99"},
      {"short colour 0 255 1", ColorToShortRGB(rgb(0, 255, 1)), "0 1 0.00"},
      {"xref offset", XRefOffset(17), "0000000017"},
      {"xref offset of ten digits", XRefOffset(1234567890), "1234567890"},
      {"object header", ObjNumber(12), "12 0 obj"},
      {"object reference", ObjRef(7), "7 0 R"},
      {"hex", UnicodeToHex(u"A\u0103\U0001F600"), "00410103D83DDE00"},
      {"hex spaced spreads the fraction", UnicodeToHexSpaced(u"a b c d", glyphs, -150.5),
       "00010003>-150<00020003>-151<00040003>-150<0005"},
      {"hex spaced without adjustment", UnicodeToHexSpaced(u"a b", {1, 3, 2}, 0), "000100030002"},
      {"hex spaced below one", UnicodeToHexSpaced(u"a b c", {1, 3, 2, 3, 4}, 0.5), "0001000300020003>1<0004"},
      {"balanced parentheses are literal", ToPDFString(u"f(x)"), "(f(x))"},
      {"an unbalanced ( is hexadecimal", ToPDFString(u"a(b"), "<006100280062>"},
      {"a ) first is hexadecimal", ToPDFString(u")("), "<00290028>"},
      {"non-ASCII is hexadecimal", ToPDFString(u"\u00e9"), "<00E9>"},
      {"literal does not escape", ToLiteral(u"a\\b"), "(a\\b)"},
      {"hex with byte-order mark", UnicodeBOMHex(u"A"), "FEFF0041"},
      {"UTF-16BE bytes", ToUTF16BE(u"A\u0103"), AnsiString("\xFE\xFF\x00\x41\x01\x03", 6)},
      {"rectangle", RectToText(MakeFrxRect(10, 100, 60.5, 20)), "10 20 50.5 80"},
      {"point", PointToText(MakeFrxPoint(1.25, 2)), "1.25 2"},
      {"pair", PairToText(0.1234, -3), "0.123 -3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// The operand formatter takes a shortcut past the decimal conversion; its texts must stay
// those of FloatToFixedText, including the double rounding (to 18 significant digits, then
// half up), signs of values that round to zero, and values beyond the shortcut's range.
TEST(frxExportPDFHelpersWritersTest, FixedOperandsMatchFloatToFixedText) {
  std::vector<rtl::Extended> values = {0,      -0.0L,   0.125L, -0.125L, 0.145L,  1.005L,  2.675L,  0.0049999L,
                                       -0.004L, 0.005L,  -0.005L, 9.995L, 99.9999L, 1e-30L,  -1e-30L, 1e11L + 0.005L,
                                       1e12L,  1e13L + 0.125L, -1e15L, 0.12499999999999999999L, 0.9949999999999999999L,
                                       0.5624999999999999999L, 1.0L / 3, -2.0L / 3, 841.89L, 595.28L};
  for (int i = -3000; i <= 3000; ++i) {
    values.push_back(i / 1000.0L);
    values.push_back(i * 0.75L / 7);
    values.push_back(i / 255.0L);
  }
  // Twice: the second pass is answered from the texts kept for recent values, where the
  // same value with other decimals and other values sharing a place came in between.
  for (int pass = 0; pass < 2; ++pass) {
    for (const rtl::Extended v : values) {
      const rtl::String two = FloatToFixedText(v, 2);
      EXPECT_EQ(PdfFixed(v), AnsiString(two.begin(), two.end())) << static_cast<double>(v);
      AnsiString three = rtl::StringToAnsi(FloatToFixedText(v, 3));
      while (three.back() == '0') three.pop_back();
      if (three.back() == '.') three.pop_back();
      EXPECT_EQ(FloatToTrimmed(3, v), three) << static_cast<double>(v);
      // Appended, the trimming stops at the number's own point.
      AnsiString joined = "1.50 ";
      AppendTrimmed(joined, 3, v);
      AppendPdfFixed(joined, v);
      EXPECT_EQ(joined, "1.50 " + three + AnsiString(two.begin(), two.end())) << static_cast<double>(v);
      // A position: both numbers and the operator; a tail too long to join on the stack
      // comes out the same.
      const rtl::String opposite = FloatToFixedText(-v, 2);
      const AnsiString position = "BT\r\n" + AnsiString(two.begin(), two.end()) + " " +
                                  AnsiString(opposite.begin(), opposite.end());
      const AnsiString longTail(70, 'x');
      for (const AnsiString& tail : {AnsiString(" Td\r\n"), longTail}) {
        AnsiString placed = "BT\r\n";
        AppendPdfFixedPair(placed, v, -v, tail);
        EXPECT_EQ(placed, position + tail) << static_cast<double>(v);
      }
      // A rectangle: left, bottom, width and height, then its operator; with the long tail
      // and the largest values the text outgrows the stack and is appended in pieces.
      const auto trimmed = [](rtl::Extended x) {
        // From 18 whole digits on FloatToFixedText writes an exponent; the PDF, printf's digits.
        AnsiString text = rtl::StringToAnsi(FloatToFixedText(x, 3));
        if (std::fabs(x) >= 1e18L) {
          char digits[64];
          std::snprintf(digits, sizeof digits, "%.3Lf", x);
          text = digits;
        }
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
        return text;
      };
      const TfrxRect rect = MakeFrxRect(v, v * 1e9L, -v, 0.5L);
      for (const AnsiString& tail : {AnsiString(" re\r\n"), longTail}) {
        AnsiString drawn = "q\r\n";
        AppendRect(drawn, rect, tail);
        EXPECT_EQ(drawn, "q\r\n" + trimmed(v) + " " + trimmed(0.5L) + " " + trimmed(-v - v) + " " +
                             trimmed(v * 1e9L - 0.5L) + tail)
            << static_cast<double>(v);
      }
    }
  }
}

// Fixed point has no upper bound: 18 whole digits and more are written out, never with an
// exponent, which no PDF reader takes; NaN and the infinities are refused.
TEST(frxExportPDFHelpersWritersTest, HugeNumbersStayFixedAndNonFiniteOnesAreRefused) {
  struct Case {
    rtl::Extended value;
    const char* fixed;
    const char* trimmed;
  };
  const Case cases[] = {
      {1e17L + 0.25L, "100000000000000000.00", "100000000000000000"},
      {1e18L, "1000000000000000000.00", "1000000000000000000"},
      {-0x1p66L, "-73786976294838206464.00", "-73786976294838206464"},
      {0x1p100L, "1267650600228229401496703205376.00", "1267650600228229401496703205376"},
      {-0x1p70L - 0x1p8L, "-1180591620717411303680.00", "-1180591620717411303680"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PdfFixed(c.value), c.fixed);
    EXPECT_EQ(FloatToTrimmed(3, c.value), c.trimmed);
  }
  const rtl::Extended refused[] = {std::numeric_limits<rtl::Extended>::quiet_NaN(),
                                   std::numeric_limits<rtl::Extended>::infinity(),
                                   -std::numeric_limits<rtl::Extended>::infinity()};
  for (const rtl::Extended value : refused) {
    AnsiString out = "q ";
    try {
      AppendPdfFixedPair(out, 1, value, " m");
      ADD_FAILURE() << "written: " << out;
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(rtl::StringToUTF8(e.Message()), "A PDF number must be finite; a drawing position or size is not");
    }
    EXPECT_THROW(PdfFixed(value), rtl::Exception);
    EXPECT_THROW(FloatToTrimmed(3, value), rtl::Exception);
  }
}

// The digits are made eight units at a time; every length around those steps, units with
// every digit value in every place, against printf's digits. Nothing is written past the
// end, even when the last units are not a full eight.
TEST(frxExportPDFHelpersWritersTest, UnicodeHexMatchesPrintf) {
  const char16_t pool[] = {0x0000, 0xFFFF, 0x0123, 0x4567, 0x89AB, 0xCDEF, 0xA0F9, 0x9A0F, 0x00FF, 0xFF00, 0x0041};
  for (std::size_t length = 0; length <= 25; ++length) {
    SCOPED_TRACE(length);
    rtl::String units;
    std::string expected;
    for (std::size_t i = 0; i < length; ++i) {
      const char16_t unit = pool[(i * 7 + length) % std::size(pool)];
      units.push_back(unit);
      char digits[8];
      std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(unit));
      expected += digits;
    }
    EXPECT_EQ(UnicodeToHex(units), expected);
    std::string written(length * 4 + 3, '#');
    char* end = WriteUnicodeHex(written.data() + 1, units);
    EXPECT_EQ(end, written.data() + 1 + length * 4);
    EXPECT_EQ(written, "#" + expected + "##");
  }
}

TEST(frxExportPDFHelpersWritersTest, StreamWritersAppendBytesAndLineEnds) {
  rtl::TMemoryStream stream;
  PdfWrite(&stream, "1 0 obj");
  PdfWriteLn(&stream, "");
  PdfWriteLn(&stream, "<<");
  PdfWriteW(&stream, u"(caf\u00e9)");
  PdfWriteLnW(&stream, u"");
  const std::string written(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
  EXPECT_EQ(written, "1 0 obj\r\n<<\r\n(caf" + rtl::StringToAnsi(u"\u00e9") + ")\r\n");
}

TEST(frxExportPDFHelpersWritersTest, SimulationsOnlyForRegisteredFaces) {
  AddSimulatedFont(u"Writers Probe", {graphics::fsBold, graphics::fsItalic});
  graphics::TFont font;
  font.SetName(u"Writers Probe");
  font.SetSize(10);
  font.SetColor(graphics::clRed);
  EXPECT_EQ(BoldSimulation(font), "") << "not bold";
  EXPECT_EQ(ItalicSimulation(font), "") << "not italic";
  font.SetStyle({graphics::fsBold, graphics::fsItalic});
  EXPECT_EQ(BoldSimulation(font), "2 Tr 0.29 w 1 0 0 RG");
  EXPECT_EQ(ItalicSimulation(font), "1 0 0.25 1");
  font.SetName(u"Writers Probe Without Simulation");
  EXPECT_EQ(BoldSimulation(font), "");
  EXPECT_EQ(ItalicSimulation(font), "");
}

TEST(frxExportPDFHelpersWritersTest, StreamMD5DigestsTheWholeStream) {
  rtl::TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  EXPECT_EQ(velmora::testing::ToHex(StreamMD5(&stream).data(), 16), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace velmora::report
