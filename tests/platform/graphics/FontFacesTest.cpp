/*
 * Checks how a request for a family and style becomes a font file, and how that file's numbers
 * become pixel metrics, advances and raw table bytes. ResolveFont picks the face, TScaledFont
 * scales it to a size and resolution, and FontFaceForFile opens a file by path. Many expected
 * values come from outside tools run as processes, such as fontconfig, fontTools and hb-shape,
 * which read the same files. Where a script computes many cases at once it prints one line for
 * each, and the test reads the lines back in the order in which it wrote the cases.
 */
#include "platform/graphics/FontFaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Hex.h"
#include "tests/support/Process.h"

namespace velmora::graphics {
namespace {

using velmora::testing::ReadFileBytes;
using velmora::testing::ToHex;
using velmora::testing::RunCommand;
using velmora::testing::RunPython;

// The format prints the path without a line end, so the output can be compared or pasted into a
// script as it is. The query stands in single quotes for the shell, which lets spaces and colons
// through but means that it must not hold a quote itself.
std::string fcMatchFile(const std::string& query) {
  return RunCommand("fc-match -f '%{file}' '" + query + "'").output;
}

// The resolution is set before the size because the size is turned into a pixel height at the
// font's resolution: 10 points give 83 pixels at 600 ppi and 13 at 96. Callers often pass the
// result straight to a TScaledFont, and the TFont is then destroyed at the end of that statement,
// so the scaled font has to work without it.
std::unique_ptr<TFont> makeFont(const String& name, TFontStyles style, Integer ppi, Integer size) {
  auto font = std::make_unique<TFont>();
  font->SetName(name);
  font->SetStyle(style);
  font->SetPixelsPerInch(ppi);
  font->SetSize(size);
  return font;
}

TEST(FontResolutionTest, FamiliesResolveToTheFilesFontconfigAndThePackageName) {
  struct Case {
    const char16_t* family;
    TFontStyles style;
    std::string expectedFile;  // an fc-match query, or a file under the Wine fonts folder
    // True when the family found is not the one asked for. Arial found as Liberation Sans counts
    // as substituted, while a different letter case, as in tahoma for Tahoma, does not.
    bool substituted;
    const char16_t* familyName;
  };
  const std::string wine = kWineFontsFolder;
  const Case cases[] = {
      {u"Arial", {}, fcMatchFile("Liberation Sans"), true, u"Liberation Sans"},
      {u"arial", {fsBold}, fcMatchFile("Liberation Sans:bold"), true, u"Liberation Sans"},
      {u"Arial", {fsItalic}, fcMatchFile("Liberation Sans:italic"), true, u"Liberation Sans"},
      {u"Arial", {fsBold, fsItalic}, fcMatchFile("Liberation Sans:bold:italic"), true, u"Liberation Sans"},
      {u"Times New Roman", {}, fcMatchFile("Liberation Serif"), true, u"Liberation Serif"},
      {u"TIMES NEW ROMAN", {fsBold, fsItalic}, fcMatchFile("Liberation Serif:bold:italic"), true,
       u"Liberation Serif"},
      {u"Courier New", {}, fcMatchFile("Liberation Mono"), true, u"Liberation Mono"},
      {u"Courier New", {fsBold}, fcMatchFile("Liberation Mono:bold"), true, u"Liberation Mono"},
      {u"Courier New", {fsItalic}, fcMatchFile("Liberation Mono:italic"), true, u"Liberation Mono"},
      {u"Courier New", {fsBold, fsItalic}, fcMatchFile("Liberation Mono:bold:italic"), true, u"Liberation Mono"},
      {u"DejaVu Sans", {}, fcMatchFile("DejaVu Sans"), false, u"DejaVu Sans"},
      {u"No Such Family Here", {}, fcMatchFile("No Such Family Here"), true, u"DejaVu Sans"},
      {u"Tahoma", {}, wine + "/tahoma.ttf", false, u"Tahoma"},
      {u"tahoma", {fsBold}, wine + "/tahomabd.ttf", false, u"Tahoma"},
      {u"Wingdings", {}, wine + "/wingding.ttf", false, u"Wingdings"},
  };
  // The package manager lists one path on each line. The search below therefore adds a line end to
  // the path, so that a longer path starting with the same characters does not match.
  const std::string packageFiles = RunCommand("dpkg -L fonts-wine").output;
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.family) + " " + std::to_string(c.style.toInt()));
    const auto resolution = ResolveFont(c.family, c.style.Contains(fsBold), c.style.Contains(fsItalic));
    // An empty path means that the fc-match query gave nothing, so the case stops here with a
    // clear cause.
    ASSERT_FALSE(c.expectedFile.empty());
    EXPECT_EQ(resolution.Face->FileName(), c.expectedFile);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // path begins with the wine folder.
    if (c.expectedFile.rfind(wine, 0) == 0) {
      EXPECT_NE(packageFiles.find(c.expectedFile + "\n"), std::string::npos);
    }
    EXPECT_EQ(resolution.Substituted, c.substituted);
    EXPECT_EQ(resolution.Face->FamilyName(), c.familyName);
    // Each request in the table has a file of its own for the style, so nothing is left to
    // simulate.
    EXPECT_FALSE(resolution.SimulateBold);
    EXPECT_FALSE(resolution.SimulateItalic);
  }
}

// Tahoma comes here as a regular and a bold file, with no italic one. A slant is therefore
// simulated on the file of the matching weight: italic uses the regular face, and bold italic uses
// the bold file with only the slant simulated.
TEST(FontResolutionTest, MissingStylesAreSimulatedOnASharedRegularFace) {
  const auto italic = ResolveFont(u"Tahoma", false, true);
  const auto regular = ResolveFont(u"Tahoma", false, false);
  EXPECT_EQ(italic.Face, regular.Face) << "one face object per file";
  EXPECT_TRUE(italic.SimulateItalic);
  EXPECT_FALSE(italic.SimulateBold);
  const auto boldItalic = ResolveFont(u"Tahoma", true, true);
  EXPECT_EQ(boldItalic.Face->FileName(), std::string(kWineFontsFolder) + "/tahomabd.ttf");
  EXPECT_TRUE(boldItalic.SimulateItalic);
  EXPECT_FALSE(boldItalic.SimulateBold);

  auto italicFont = makeFont(u"Tahoma", {fsItalic}, 96, 10);
  auto regularFont = makeFont(u"Tahoma", {}, 96, 10);
  // A simulated slant changes the shapes but not the advances, so slanted text must measure the
  // same as upright text.
  EXPECT_EQ(TScaledFont(*italicFont).CumulativeAdvances(u"Widths"),
            TScaledFont(*regularFont).CumulativeAdvances(u"Widths"));
}

TEST(FontMetricsTest, ArialTenOnASixHundredPpiCanvasGivesTheReportLineHeights) {
  const TScaledFont font(*makeFont(u"Arial", {}, 600, 10));
  EXPECT_EQ(font.Face().FamilyName(), u"Liberation Sans");
  // The em is 10 * 600 / 72 = 83.33, rounded to 83. One line is then 83 / 6.25 + 2 = 15.28, which
  // gives 17.28 with the insets, or 17. Two lines give 32.56, or 33.
  EXPECT_EQ(font.EmPixels(), 83);
  // The report engine's rule: em / 6.25 + line spacing 2 per line, plus insets 2.
  const double line = font.EmPixels() / 6.25 + 2;
  EXPECT_EQ(std::lround(line + 2), 17);
  EXPECT_EQ(std::lround(2 * line + 2), 33);
}

// The text and outline metrics of every Liberation face at 8 to 14 points, recomputed by
// fontTools from the same files.
TEST(FontMetricsTest, LiberationMetricsAgreeWithFontTools) {
  struct Face {
    const char16_t* family;
    TFontStyles style;
  };
  const Face faces[] = {{u"Arial", {}},          {u"Arial", {fsBold}},         {u"Arial", {fsItalic}},
                        {u"Times New Roman", {}}, {u"Times New Roman", {fsBold, fsItalic}},
                        {u"Courier New", {}}};
  // The cases travel inside the script as lines of path, resolution and size, so one Python
  // process computes them all. The loops below nest as face, resolution, size and must keep the
  // same nesting as the comparing loops further down, or the lines would be matched with the wrong
  // case. There are 6 * 2 * 7 = 84 of them.
  std::ostringstream script;
  script << "from fontTools.ttLib import TTFont\n"
            "import sys\n"
            "for path, ppi, size in [l.split('|') for l in '''";
  for (const auto& face : faces) {
    const auto resolution = ResolveFont(face.family, face.style.Contains(fsBold), face.style.Contains(fsItalic));
    for (Integer ppi : {96, 600})
      for (Integer size = 8; size <= 14; ++size) script << resolution.Face->FileName() << "|" << ppi << "|" << size << "\n";
  }
  // Each metric is scaled and rounded by itself, and sums are taken afterwards. An ascent of 12.4
  // and a descent of 3.4 give a height of 12 + 3 = 15, not 15.8 rounded to 16. Internal leading is
  // that height less the em. The box is printed as xMin, yMax, xMax, yMin to match left, top,
  // right and bottom, since y grows upwards in font units.
  script << "'''.strip().split('\\n')]:\n"
            "    f = TTFont(path); o = f['OS/2']; h = f['hhea']; p = f['post']; hd = f['head']\n"
            "    em = round(int(size) * int(ppi) / 72); u = hd.unitsPerEm\n"
            "    s = lambda v: round(v * em / u)\n"
            "    asc, desc = s(o.usWinAscent), s(o.usWinDescent)\n"
            "    print(asc, desc, asc + desc, asc + desc - em, s(o.xAvgCharWidth), s(h.advanceWidthMax), o.usWeightClass,\n"
            "          s(o.sTypoAscender), s(o.sTypoDescender), s(o.sTypoLineGap), s(o.sCapHeight), s(o.sxHeight),\n"
            "          s(hd.xMin), s(hd.yMax), s(hd.xMax), s(hd.yMin), s(h.ascent), s(h.descent),\n"
            "          s(o.yStrikeoutSize), s(o.yStrikeoutPosition), s(p.underlineThickness), s(p.underlinePosition),\n"
            "          round(p.italicAngle), o.usDefaultChar, o.usBreakChar)\n";
  const auto oracle = RunPython(script.str());
  ASSERT_EQ(oracle.exitCode, 0);
  std::istringstream expected(oracle.output);
  for (const auto& face : faces) {
    for (Integer ppi : {96, 600}) {
      for (Integer size = 8; size <= 14; ++size) {
        SCOPED_TRACE(rtl::StringToUTF8(face.family) + " " + std::to_string(ppi) + " " + std::to_string(size));
        const TScaledFont font(*makeFont(face.family, face.style, ppi, size));
        const auto otm = font.GetOutlineTextMetricsW();
        const auto& tm = otm.otmTextMetrics;
        std::ostringstream actual;
        // The fields must follow the order of the script's print call, because the two lines are
        // compared as plain text. The default and break characters are cast to int so that they
        // are written as numbers and not as characters.
        actual << tm.tmAscent << ' ' << tm.tmDescent << ' ' << tm.tmHeight << ' ' << tm.tmInternalLeading << ' '
               << tm.tmAveCharWidth << ' ' << tm.tmMaxCharWidth << ' ' << tm.tmWeight << ' ' << otm.otmAscent << ' '
               << otm.otmDescent << ' ' << otm.otmLineGap << ' ' << otm.otmsCapEmHeight << ' ' << otm.otmsXHeight
               << ' ' << otm.otmrcFontBox.Left << ' ' << otm.otmrcFontBox.Top << ' ' << otm.otmrcFontBox.Right << ' '
               << otm.otmrcFontBox.Bottom << ' ' << otm.otmMacAscent << ' ' << otm.otmMacDescent << ' '
               << otm.otmsStrikeoutSize << ' ' << otm.otmsStrikeoutPosition << ' ' << otm.otmsUnderscoreSize << ' '
               << otm.otmsUnderscorePosition << ' ' << otm.otmItalicAngle << ' ' << int(tm.tmDefaultChar) << ' '
               << int(tm.tmBreakChar);
        std::string line;
        // Stops the test if the script printed fewer lines than there are cases, so that an old or
        // empty line is not compared.
        ASSERT_TRUE(std::getline(expected, line));
        EXPECT_EQ(actual.str(), line);
      }
    }
  }
}

// The wide and narrow forms must agree in their numbers and differ only in the string type of the
// names. The names are those of the face found, Liberation Serif, and not the requested Times New
// Roman.
TEST(FontMetricsTest, OutlineMetricFormsDifferOnlyInTheirNames) {
  const TScaledFont font(*makeFont(u"Times New Roman", {fsItalic}, 96, 12));
  const auto wide = font.GetOutlineTextMetricsW();
  const auto narrow = font.GetOutlineTextMetricsA();
  EXPECT_EQ(wide.otmpFamilyName, u"Liberation Serif");
  EXPECT_EQ(narrow.otmpFamilyName, "Liberation Serif");
  EXPECT_EQ(wide.otmpStyleName, u"Italic");
  EXPECT_EQ(narrow.otmAscent, wide.otmAscent);
  EXPECT_EQ(narrow.otmrcFontBox, wide.otmrcFontBox);
  EXPECT_LT(wide.otmItalicAngle, 0) << "degrees, slanting right";
  EXPECT_EQ(wide.otmEMSquare, 2048u);
}

// Cumulative advances per UTF-16 unit against each glyph's hmtx advance scaled to the em
// and rounded, read by fontTools: no kerning, no ligatures, .notdef for a missing glyph.
TEST(FontAdvancesTest, CumulativeAdvancesAgreeWithFontTools) {
  struct Case {
    const char16_t* family;
    Integer ppi;
    const char16_t* text;
  };
  // The texts each aim at one risk: letters with diacritics, a pair that kerning would tighten
  // (AV), letters that could form ligatures (fi fl), a symbol font, characters that take two
  // UTF-16 units, and a lone surrogate.
  const Case cases[] = {
      {u"Arial", 600, u"Hello, world! The quick brown fox."},
      {u"Arial", 96, u"\u0103 \u00e2 \u00ee \u0219 \u021b \u0102\u00c2\u00ce\u0218\u021a"},
      {u"Arial", 600, u"0123456789"},
      {u"Arial", 600, u"AV"},
      {u"Times New Roman", 600, u"fi fl"},
      {u"Courier New", 96, u"mono"},
      {u"Wingdings", 600, u"lnG A"},
      {u"DejaVu Sans", 600, u"a\U0001D400b\U0001F600c"},
      {u"Arial", 600, u"x\xD800y"},
  };
  std::ostringstream script;
  script << "from fontTools.ttLib import TTFont\n"
            "for path, em, hexes in [l.split('|') for l in '''";
  for (const auto& c : cases) {
    const TScaledFont scaled(*makeFont(c.family, {}, c.ppi, 10));
    // The script takes the em from the font under test, so this test compares the advances only.
    script << scaled.Face().FileName() << "|" << scaled.EmPixels() << "|";
    // Units are passed as hex numbers because a lone surrogate has no valid UTF-8 form. The stream
    // keeps the hex setting until it is changed, so it goes back to decimal after each unit;
    // otherwise the next em of 83 would be written as 53.
    for (char16_t unit : String(c.text)) script << std::hex << int(unit) << std::dec << ",";
    script << "\n";
  }
  // Advances are rounded for each glyph and then added, so two glyphs of 55.4 pixels give 110 and
  // not 111. A surrogate pair adds its advance once and reports the sum for both units: D835 DC00
  // is read as U+1D400. A lone surrogate is looked up as FFFF to reach .notdef. With a symbol
  // character map, units below 256 are moved up by F000, so the letter l, 6C, is looked up as
  // F06C.
  script << "'''.strip().split('\\n')]:\n"
            "    f = TTFont(path); u = f['head'].unitsPerEm; hm = f['hmtx']; em = int(em)\n"
            "    cmap = {}\n"
            "    for t in f['cmap'].tables:\n"
            "        if t.platformID == 3 and t.platEncID == 0: cmap.update({c: g for c, g in t.cmap.items()})\n"
            "    symbol = bool(cmap)\n"
            "    if not symbol: cmap = f.getBestCmap()\n"
            "    units = [int(h, 16) for h in hexes.strip(',').split(',')]\n"
            "    adv = lambda cp: round(hm[cmap.get(cp, '.notdef')][0] * em / u)\n"
            "    out, total, i = [], 0, 0\n"
            "    while i < len(units):\n"
            "        c = units[i]\n"
            "        if 0xD800 <= c < 0xDC00 and i + 1 < len(units) and 0xDC00 <= units[i + 1] < 0xE000:\n"
            "            total += adv(0x10000 + ((c - 0xD800) << 10) + units[i + 1] - 0xDC00); out += [total, total]; i += 2\n"
            "            continue\n"
            "        cp = 0xFFFF if 0xD800 <= c < 0xE000 else (0xF000 + c if symbol and c < 256 else c)\n"
            "        total += adv(cp); out.append(total); i += 1\n"
            "    print(' '.join(map(str, out)))\n";
  const auto oracle = RunPython(script.str());
  ASSERT_EQ(oracle.exitCode, 0);
  std::istringstream expected(oracle.output);
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.text));
    const TScaledFont font(*makeFont(c.family, {}, c.ppi, 10));
    std::ostringstream actual;
    const auto sums = font.CumulativeAdvances(c.text);
    for (std::size_t i = 0; i < sums.size(); ++i) actual << (i ? " " : "") << sums[i];
    std::string line;
    ASSERT_TRUE(std::getline(expected, line));
    EXPECT_EQ(actual.str(), line);
  }
  const TScaledFont arial(*makeFont(u"Arial", {}, 600, 10));
  // The pair must be exactly as wide as its two letters measured apart, which would fail if
  // kerning were applied.
  EXPECT_EQ(arial.CumulativeAdvances(u"AV").back(), arial.GetCharWidth(u'A') + arial.GetCharWidth(u'V'));
}

// Joined letters are measured as the shaper places them, as they are drawn and as the PDF
// holds them: each cluster's advance from hb-shape in font units, scaled to the em and
// rounded, counts at its first unit and the cluster's other units add nothing. Arabic
// letters in their joined forms are narrower than alone (beh in the middle of a word is a
// third of its width alone), and lam with alef is one ligature.
TEST(FontAdvancesTest, JoinedLettersMeasureAsTheShaperPlacesThem) {
  const TScaledFont font(*makeFont(u"DejaVu Sans", {}, 600, 10));
  // Shaping at a font size equal to the units per em makes hb-shape print its advances in unscaled
  // font units.
  const int unitsPerEm = font.Face().UnitsPerEm();
  for (const String& text : {String(u"\u0634\u0648\u0631\u0628\u0629 \u0639\u062F\u0633"),
                            String(u"\u0633\u0644\u0627\u0645")}) {
    SCOPED_TRACE(rtl::StringToUTF8(text));
    // "[glyph=cluster+advance|...]", clusters counted in characters.
    const auto shaped = RunCommand("hb-shape --no-glyph-names --font-size=" + std::to_string(unitsPerEm) + " '" +
                                   font.Face().FileName() + "' '" + rtl::StringToUTF8(text) + "'");
    ASSERT_EQ(shaped.exitCode, 0) << shaped.output;
    std::vector<int> units(text.size(), 0);
    // Takes the text between the brackets: the closing bracket's position less one is the count of
    // characters after the opening one.
    std::istringstream glyphs(shaped.output.substr(1, shaped.output.find(']') - 1));
    for (std::string glyph; std::getline(glyphs, glyph, '|');) {
      const std::size_t equals = glyph.find('='), plus = glyph.find('+');
      ASSERT_NE(plus, std::string::npos) << shaped.output;
      // An item such as 12=3+600 adds 600 to unit 3, and further glyphs of the same cluster add to
      // the same unit. The cluster counts characters, which equals the index of a UTF-16 unit here
      // because no letter in these texts needs two units. A cluster outside the text makes at()
      // throw.
      units.at(std::stoul(glyph.substr(equals + 1, plus - equals - 1))) += std::stoi(glyph.substr(plus + 1));
    }
    std::vector<Integer> expected;
    Integer sum = 0, alone = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Scales the advance of the whole cluster and rounds it once: 1000 units of an em of 2048 at
      // 83 pixels are 40.53, so 41. Units that start no cluster hold zero and repeat the sum
      // before them.
      sum += static_cast<Integer>(rtl::Round(rtl::Extended(units[i]) * font.EmPixels() / unitsPerEm));
      expected.push_back(sum);
      alone += font.GetCharWidth(text[i]);
    }
    EXPECT_EQ(font.CumulativeAdvances(text), expected) << shaped.output;
    // Shows that joining really happened in these texts, since unjoined letters would add up to
    // the same width.
    EXPECT_LT(expected.back(), alone);
  }
}

TEST(FontAdvancesTest, ExtentsAndFitCounts) {
  const TScaledFont font(*makeFont(u"DejaVu Sans", {}, 96, 10));
  const String text = u"ab\U0001D400cd";
  std::vector<Integer> partial;
  TSize size;
  const auto sums = font.CumulativeAdvances(text);
  struct Case {
    Integer maxExtent;
    Integer fit;
  };
  // The text has six units, with the surrogate pair at 2 and 3, so sums[2] equals sums[3]. A limit
  // of -1 means no limit. A limit equal to a sum still fits that unit. One pixel less than sums[2]
  // leaves only the two letters before the pair, while sums[3] takes in both halves, giving 4.
  const Case cases[] = {{-1, 6}, {0, 0}, {sums[0], 1}, {sums[1], 2}, {sums[2] - 1, 2}, {sums[3], 4}, {sums[5], 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(font.GetTextExtentExPoint(text, c.maxExtent, partial, size), c.fit) << c.maxExtent;
    // The limit affects only the returned count; the partial sums and the size still cover the
    // whole text.
    EXPECT_EQ(partial, sums);
    EXPECT_EQ(size, (TSize{sums.back(), font.GetTextMetrics().tmHeight}));
  }
  EXPECT_EQ(font.GetTextExtentPoint(u""), (TSize{0, font.GetTextMetrics().tmHeight}));
}

TEST(FontDataTest, WholeFileTablesAndCollections) {
  const auto face = ResolveFont(u"Arial", false, false).Face;
  const std::string file = ReadFileBytes(fcMatchFile("Liberation Sans"));
  ASSERT_FALSE(file.empty());
  // A call with a null buffer and length 0 returns the size needed, and a second call with a
  // buffer of that size fetches the bytes. The other reads in this test follow the same two steps.
  ASSERT_EQ(face->GetFontData(0, 0, nullptr, 0), static_cast<Int64>(file.size()));
  std::string whole(file.size(), '\0');
  ASSERT_EQ(face->GetFontData(0, 0, whole.data(), static_cast<Cardinal>(whole.size())), static_cast<Int64>(file.size()));
  // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary file.
  EXPECT_TRUE(whole == file) << "tag 0 gives the file's bytes";
  EXPECT_EQ(face->GetFontData(kFontDataCollection, 0, nullptr, 0), kFontDataError) << "not a collection";
  EXPECT_EQ(face->GetFontData(FontTableTag("zzzz"), 0, nullptr, 0), kFontDataError);

  // The reader gives the table's stored bytes, not a table parsed and written again. Python's
  // print ends the line, hence the line end added to our hex text below.
  const auto head = RunPython(
      "from fontTools.ttLib import TTFont\n"
      "print(TTFont('" + face->FileName() + "').reader['OS/2'].hex())\n");
  ASSERT_EQ(head.exitCode, 0);
  const Int64 size = face->GetFontData(FontTableTag("OS/2"), 0, nullptr, 0);
  std::vector<std::uint8_t> table(static_cast<std::size_t>(size));
  ASSERT_EQ(face->GetFontData(FontTableTag("OS/2"), 0, table.data(), static_cast<Cardinal>(table.size())), size);
  EXPECT_EQ(ToHex(table) + "\n", head.output);
  std::uint8_t tail[4] = {};
  // Asking for 4 bytes from 2 before the end copies the 2 that are left and returns that count, so
  // tail[1] is the table's last byte. A start past the end is an error instead.
  EXPECT_EQ(face->GetFontData(FontTableTag("OS/2"), static_cast<Cardinal>(size - 2), tail, 4), 2);
  EXPECT_EQ(tail[1], table.back());
  EXPECT_EQ(face->GetFontData(FontTableTag("OS/2"), static_cast<Cardinal>(size + 1), tail, 4), kFontDataError);

  const velmora::testing::TempFile collection("", ".ttc");
  // Builds a collection of two faces, with Liberation Serif second, so index 1 must open that one.
  const auto made = RunPython(
      "from fontTools.ttLib import TTFont\n"
      "from fontTools.ttLib.ttCollection import TTCollection\n"
      "c = TTCollection(); c.fonts = [TTFont('" + fcMatchFile("Liberation Sans") + "'), TTFont('" +
      fcMatchFile("Liberation Serif") + "')]\n"
      "c.save('" + collection.Path() + "')\n");
  ASSERT_EQ(made.exitCode, 0);
  const auto second = FontFaceForFile(collection.Path(), 1);
  EXPECT_EQ(second->FamilyName(), u"Liberation Serif");
  const std::string collectionBytes = ReadFileBytes(collection.Path());
  std::string got(collectionBytes.size(), '\0');
  ASSERT_EQ(second->GetFontData(kFontDataCollection, 0, nullptr, 0), static_cast<Int64>(collectionBytes.size()));
  second->GetFontData(kFontDataCollection, 0, got.data(), static_cast<Cardinal>(got.size()));
  EXPECT_TRUE(got == collectionBytes);
  // The expected table is read from the saved collection and not from the original font, so
  // whatever saving changes in it is on both sides of the comparison.
  const auto saved = RunPython(
      "from fontTools.ttLib.ttCollection import TTCollection\n"
      "print(TTCollection('" + collection.Path() + "').fonts[1].reader['head'].hex())\n");
  EXPECT_EQ(ToHex(second->Table(FontTableTag("head"))) + "\n", saved.output);
}

// fontconfig's match is taken only with TrueType outlines, which a PDF subset needs; a CFF
// face (made here by fontTools) is not, so its family falls back to DejaVu Sans.
TEST(FontResolutionTest, OnlyFacesWithTrueTypeOutlinesAreTaken) {
  const velmora::testing::TempFile cff("", ".otf");
  // Builds a small font with CFF outlines, holding .notdef and A with the same triangle for both.
  const auto made = RunPython(
      "from fontTools.fontBuilder import FontBuilder\n"
      "from fontTools.pens.t2CharStringPen import T2CharStringPen\n"
      "fb = FontBuilder(1000, isTTF=False)\n"
      "fb.setupGlyphOrder(['.notdef', 'A'])\n"
      "fb.setupCharacterMap({0x41: 'A'})\n"
      "pen = T2CharStringPen(500, None)\n"
      "pen.moveTo((0, 0)); pen.lineTo((0, 500)); pen.lineTo((400, 0)); pen.closePath()\n"
      "fb.setupCFF('VelmoraCff-Regular', {}, {'.notdef': pen.getCharString(), 'A': pen.getCharString()}, {})\n"
      "fb.setupHorizontalMetrics({'.notdef': (500, 0), 'A': (500, 0)})\n"
      "fb.setupHorizontalHeader(ascent=800, descent=-200)\n"
      "fb.setupNameTable({'familyName': 'Velmora Cff', 'styleName': 'Regular'})\n"
      "fb.setupOS2(); fb.setupPost(); fb.save('" + cff.Path() + "')\n");
  ASSERT_EQ(made.exitCode, 0);
  struct Case {
    std::string file;
    bool trueType;
  };
  // The faces are opened by path and the CFF one must open without an error: it is a readable font
  // that only reports the other kind of outline.
  for (const Case& c : {Case{fcMatchFile("Liberation Sans"), true}, Case{fcMatchFile("DejaVu Sans:bold"), true},
                        Case{std::string(kWineFontsFolder) + "/tahoma.ttf", true}, Case{cff.Path(), false}}) {
    EXPECT_EQ(FontFaceForFile(c.file, 0)->HasTrueTypeOutlines(), c.trueType) << c.file;
  }
}

// Content that is no font and a path that does not exist must both end in the same exception type.
TEST(FontDataTest, UnreadableFileRaisesTheFontError) {
  const velmora::testing::TempFile junk("not a font at all", ".ttf");
  EXPECT_THROW(FontFaceForFile(junk.Path(), 0), EFontError);
  EXPECT_THROW(FontFaceForFile("/nonexistent/font.ttf", 0), EFontError);
}

}  // namespace
}  // namespace velmora::graphics

namespace velmora::graphics {
namespace {

// The families fontconfig itself lists, over the system's fonts and the outline fonts of
// the wine folder the layer adds (the configuration rejects bitmap fonts).
TEST(InstalledFontFamilies, EqualWhatFontconfigListsOneNamePerFamily) {
  // Both lists print only the first name of each family. The scan of the wine folder puts the
  // outline flag before a tab, and awk keeps the names whose flag is True. Sorting with -u then
  // leaves one line for a family with several files or in both lists.
  const auto listed = velmora::testing::RunCommand(
      std::string("{ fc-list --format '%{family[0]}\\n'; fc-scan --format '%{outline}\\t%{family[0]}\\n' ") +
      kWineFontsFolder + "/* 2>/dev/null | awk -F '\\t' '$1 == \"True\" { print $2 }'; } | sort -u");
  ASSERT_EQ(listed.exitCode, 0);
  std::vector<std::string> expected;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) expected.push_back(line);
  }
  std::vector<std::string> families;
  for (const String& family : InstalledFontFamilies()) families.push_back(rtl::StringToUTF8(family));
  // The shell sorts by its locale, so the expected names are sorted again by bytes. The families
  // are left as returned, which means that InstalledFontFamilies must itself deliver them in byte
  // order, as the binary search below also needs.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(families, expected);
  EXPECT_TRUE(std::binary_search(families.begin(), families.end(), std::string("Liberation Sans")));
}

}  // namespace
}  // namespace velmora::graphics
