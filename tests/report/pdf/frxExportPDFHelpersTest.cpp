#include "report/pdf/frxExportPDFHelpers.h"

#include <gtest/gtest.h>

#include <numeric>

#include "platform/graphics/FontFaces.h"
#include "platform/rtl/Strings.h"
#include "tests/report/pdf/FontFixtures.h"

namespace velmora::report {
namespace {

using namespace velmora::report::testing;
using graphics::fsBold;
using graphics::fsItalic;
using graphics::TFontStyles;

std::unique_ptr<TfrxPDFFont> pdfFont(const String& name, TFontStyles style = {}) {
  graphics::TFont font;
  font.SetName(name);
  font.SetSize(10);
  font.SetStyle(style);
  auto made = std::make_unique<TfrxPDFFont>(font);
  made->LoadTextMetric();
  return made;
}

// hb-shape's glyphs for the text at 1000 units per em, with the features the report
// shapes Latin text with.
struct TShaped {
  int glyph, cluster, offset, advance;
};
std::vector<TShaped> hbShape(const std::string& file, const std::string& utf8, bool rtl) {
  const auto result = velmora::testing::RunCommand("hb-shape --font-size=1000 --no-glyph-names --features=-liga,-kern " +
                                                   std::string(rtl ? "--direction=rtl " : "") + "'" + file + "' '" + utf8 + "'");
  std::vector<TShaped> glyphs;
  std::string text = result.output;
  for (char& c : text) {
    if (c == '[' || c == ']' || c == '|' || c == '=' || c == '@' || c == ',' || c == '+') c = ' ';
  }
  const bool offsets = result.output.find('@') != std::string::npos;
  std::istringstream in(text);
  for (TShaped g{}; in >> g.glyph >> g.cluster;) {
    int dy = 0;
    g.offset = 0;
    if (offsets && result.output.find(std::to_string(g.glyph) + "=" + std::to_string(g.cluster) + "@") != std::string::npos) {
      in >> g.offset >> dy;
    }
    in >> g.advance;
    glyphs.push_back(g);
  }
  return glyphs;
}

String glyphIds(const std::vector<TShaped>& glyphs) {
  String ids;
  for (const auto& g : glyphs) ids.push_back(static_cast<char16_t>(g.glyph));
  return ids;
}

TEST(PDFFontTest, TwoLettersGiveTwoGlyphsWithHbShapesWidths) {
  auto font = pdfFont(u"Arial");
  const auto expected = hbShape(kLiberationRegular, "AV", false);
  ASSERT_EQ(expected.size(), 2u);
  const auto line = font->SoftRemapString(u"AV", false, false, false);
  EXPECT_EQ(line.Data, glyphIds(expected));
  EXPECT_EQ(line.Width, expected[0].advance + expected[1].advance);
  EXPECT_EQ(font->UsedAlphabet(), (std::vector<std::uint16_t>{static_cast<std::uint16_t>(expected[0].glyph),
                                                             static_cast<std::uint16_t>(expected[1].glyph)}));
  EXPECT_EQ(font->UsedAlphabetUnicode(), (std::vector<String>{u"A", u"V"}));
  EXPECT_EQ(font->Widths(), (std::vector<Integer>{expected[0].advance, expected[1].advance}));
  EXPECT_EQ(line.SpacesCount, 0);
  EXPECT_FALSE(line.IsHasLigatures);
  // For PDF/A each character of an Arial line is registered alone first; the line itself
  // comes out the same.
  EXPECT_EQ(font->SoftRemapString(u"AV", false, true, false).Data, line.Data);
  // A text of glyph ids keeps them and measures them alike.
  const auto ids = font->SoftRemapString(line.Data, false, false, true);
  EXPECT_EQ(ids.Data, line.Data);
  EXPECT_EQ(ids.CharWidth, line.CharWidth);
}

// DejaVu Sans has no precomposed q with acute: the mark is its own glyph without an
// advance, and the base takes the larger of its advance and the mark's offset plus
// advance.
TEST(PDFFontTest, ASeparateMarkGivesItsAdvanceToTheBase) {
  auto font = pdfFont(u"DejaVu Sans");
  const auto expected = hbShape(kDejaVuSans, "q\xCC\x81", false);
  ASSERT_EQ(expected.size(), 2u);
  const auto line = font->SoftRemapString(u"q\u0301", false, false, false);
  EXPECT_EQ(line.Data, glyphIds(expected));
  const Integer base = std::max(expected[0].advance, expected[1].offset + expected[1].advance);
  EXPECT_EQ(line.CharWidth, (std::vector<Integer>{base, -1}));
  EXPECT_EQ(line.Width, base);
  EXPECT_EQ(font->Widths(), (std::vector<Integer>{base, -1}));
  EXPECT_EQ(font->UsedAlphabetUnicode(), (std::vector<String>{u"q", u"\u0301"}));
}

// A right-to-left line: glyphs come in visual order, CharWidth is filled from the end so
// that it follows the characters, each glyph registers its own character, and a glyph
// met again registers nothing.
TEST(PDFFontTest, RightToLeftLinesAndRepeatedGlyphs) {
  auto font = pdfFont(u"DejaVu Sans");
  const String text = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
  const auto expected = hbShape(kDejaVuSans, rtl::StringToUTF8(text), true);
  ASSERT_EQ(expected.size(), text.size());
  const auto line = font->SoftRemapString(text, true, false, false);
  EXPECT_EQ(line.Data, glyphIds(expected));
  std::vector<Integer> inCharacterOrder(text.size());
  for (const auto& g : expected) inCharacterOrder[static_cast<std::size_t>(g.cluster)] = g.advance;
  EXPECT_EQ(line.CharWidth, inCharacterOrder);
  EXPECT_EQ(line.SpacesCount, 1);
  ASSERT_EQ(font->UsedAlphabet().size(), 6u) << "three letters repeat";
  for (std::size_t i = 0; i < font->UsedAlphabet().size(); ++i) {
    const auto shaped = std::find_if(expected.begin(), expected.end(), [&](const TShaped& g) { return g.glyph == font->UsedAlphabet()[i]; });
    EXPECT_EQ(font->UsedAlphabetUnicode()[i], text.substr(static_cast<std::size_t>(shaped->cluster), 1));
  }
  const auto before = font->UsedAlphabetUnicode();
  font->SoftRemapString(u"\u05DD\u05DC", true, false, false);
  EXPECT_EQ(font->UsedAlphabetUnicode(), before);
}

// DejaVu Sans joins lam and alef into one required ligature. On the ligature-free list
// the line is remapped one glyph per character; elsewhere the ligature stands for both.
TEST(PDFFontTest, LigatureFreeFontsShowOneGlyphPerCharacter) {
  const String text = u"\u0644\u0627 \u0644\u0627";
  AddLigaturelessFont(u"Velmora Ligature Probe");
  auto free = pdfFont(u"Velmora Ligature Probe");
  ASSERT_EQ(free->SourceFont().Name(), u"Velmora Ligature Probe");
  const auto separate = free->SoftRemapString(text, true, false, false);
  EXPECT_EQ(separate.Data.size(), text.size());
  EXPECT_EQ(separate.SpacesCount, 1);
  EXPECT_EQ(separate.Width, std::accumulate(separate.CharWidth.begin(), separate.CharWidth.end(), 0));

  auto joined = pdfFont(u"Velmora Ligature Joined");
  const auto ligatures = joined->SoftRemapString(text, true, false, false);
  EXPECT_TRUE(ligatures.IsHasLigatures);
  EXPECT_EQ(ligatures.Data.size(), 3u);
  EXPECT_EQ(ligatures.SpacesCount, 1);
  EXPECT_EQ(joined->UsedAlphabetUnicode(), (std::vector<String>{u"\u0644\u0627", u" "}));
}

// A name put on the list after the font has shown a line counts from the next line on,
// for a text shown before as well.
TEST(PDFFontTest, ALigatureFreeNameAddedLaterCountsFromTheNextLine) {
  const String text = u"\u0644\u0627 \u0644\u0627";
  auto font = pdfFont(u"Velmora Ligature Late");
  EXPECT_EQ(font->SoftRemapString(text, true, false, false).Data.size(), 3u);
  AddLigaturelessFont(u"Velmora Ligature Late");
  EXPECT_EQ(font->SoftRemapString(text, true, false, false).Data.size(), text.size());
  EXPECT_EQ(font->SoftRemapString(text, true, false, false).Data.size(), text.size());
}

TEST(PDFFontTest, SpaceAdjustmentSpreadsTheDifference) {
  auto font = pdfFont(u"Arial");
  TRemapedString line;
  line.Width = 5000;
  line.SpacesCount = 2;
  EXPECT_DOUBLE_EQ(font->SpaceAdjustment(line, 48, 10), 100);
  EXPECT_DOUBLE_EQ(font->SpaceAdjustment(line, 48, 0), 2500);
}

TEST(PDFFontTest, PdfNamesTakeTheFacesFamilyAndTheStyleSuffix) {
  struct Case {
    const char16_t* name;
    TFontStyles style;
    const char* expected;
  };
  const Case cases[] = {
      {u"Arial", {}, "Liberation#20Sans"},
      {u"Arial", {fsBold}, "Liberation#20Sans,Bold"},
      {u"Arial", {fsBold, fsItalic}, "Liberation#20Sans,BoldItalic"},
      {u"Tahoma", {fsItalic}, "Tahoma"},
      {u"Liberation Sans", {fsBold}, "Liberation#20Sans,Bold"},
  };
  for (const Case& c : cases) {
    auto font = pdfFont(c.name, c.style);
    font->SoftRemapString(u"x", false, false, false);
    EXPECT_EQ(font->GetFontName(), c.expected) << rtl::StringToUTF8(c.name);
  }
  // Before the file is read the report font's own name is used, every byte that a PDF
  // name cannot hold escaped.
  EXPECT_EQ(pdfFont(u"Velmora \u0218ea\u021B #1(x)")->GetFontName(), "Velmora#20#C8#98ea#C8#9B#20#231#28x#29");
}

// After packing, /W and the shaped line widths agree: every glyph's packed width equals
// its shaped advance (spaces keep theirs, marks -1), and the face packed is the one the
// font layer measured with.
TEST(PDFFontTest, PackingKeepsWidthsAndEmbedsTheMeasuredFace) {
  for (const char16_t* name : {u"Arial", u"DejaVu Sans"}) {
    auto font = pdfFont(name, {fsBold});
    const auto line = font->SoftRemapString(rtl::UTF8ToString(kDayReportText) + u"\u00A0q\u0301", false, false, false);
    const auto shaped = font->Widths();
    font->PackTTFFont();
    EXPECT_EQ(font->Widths(), shaped) << rtl::StringToUTF8(name);
    EXPECT_TRUE(font->Warnings().empty());
    const auto resolved = graphics::ResolveFont(name, true, false).Face;
    EXPECT_EQ(font->Face()->FullName(), resolved->Name(4));
    const velmora::testing::TempFile file(std::string(font->FontData().begin(), font->FontData().end()), ".ttf");
    const auto check = velmora::testing::RunPython("from fontTools.ttLib import TTFont\nf = TTFont('" + file.Path() +
                                                   "', checkChecksums=2)\nprint(f['name'].getDebugName(4))\n");
    EXPECT_EQ(rtl::UTF8ToString(check.output), resolved->Name(4) + u"\n");
    EXPECT_LT(font->FontData().size(), resolved->FileBytes().size() / 2);
    EXPECT_GT(line.SpacesCount, 10);
  }
}

TEST(PDFFontTest, TextMetricComesFromTheMeasuringFont) {
  auto font = pdfFont(u"Arial");
  ASSERT_NE(font->TextMetric(), nullptr);
  EXPECT_EQ(font->TextMetric()->otmpFamilyName, "Liberation Sans");
  EXPECT_EQ(font->TextMetric()->otmTextMetrics.tmAscent + font->TextMetric()->otmTextMetrics.tmDescent,
            font->TextMetric()->otmTextMetrics.tmHeight);
  EXPECT_EQ(font->SourceFont().Height(), -1000) << "an em of 1000 pixels";
}

}  // namespace
}  // namespace velmora::report
