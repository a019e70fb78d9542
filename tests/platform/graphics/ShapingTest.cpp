/*
 * Tests ShapeText in two ways: the first test compares it with the hb-shape tool as an independent
 * reference, the second with literal expectations for run order, clusters, marks, kerning and
 * ligatures. Both take the same path: ResolveFont finds a face, ShapingCacheFor gives the cache
 * for that face, and ShapeText turns text and a base direction into runs of positioned glyphs. The
 * results depend on the fonts installed, and the first test also needs Python and hb-shape.
 */
#include "platform/graphics/Shaping.h"

#include <gtest/gtest.h>

#include <hb.h>

#include <algorithm>
#include <sstream>

#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

namespace velmora::graphics {
namespace {

using velmora::testing::RunPython;

std::string scriptName(Cardinal script) {
  // hb_tag_to_string writes four characters and no terminator, so the zeroed fifth byte ends the
  // string.
  char tag[5] = {};
  hb_tag_to_string(static_cast<hb_tag_t>(script), tag);
  return tag;
}

// Each run shaped here against hb-shape on the same characters with the same direction,
// script and features: glyph ids, clusters, advances and offsets at 1000 units per em.
TEST(ShapingTest, RunsAgreeWithHbShape) {
  struct Case {
    const char16_t* family;
    const char16_t* text;
    bool rightToLeft;
  };
  const Case cases[] = {
      {u"Arial", u"AV fi Wa", false},
      {u"Times New Roman", u"office fi ffl", false},
      {u"DejaVu Sans", u"q\u0301x", false},
      {u"DejaVu Sans", u"abc \u05E9\u05DC\u05D5\u05DD def", false},
      {u"DejaVu Sans", u"\u05E9\u05DC\u05D5\u05DD 123", true},
      {u"Arial", u"\u0103\u00e2\u00ee\u0219\u021b 2025", false},
  };
  std::ostringstream script;
  std::ostringstream actual;
  script << "import json, subprocess\n"
            "for line in '''";
  for (const auto& c : cases) {
    const auto face = ResolveFont(c.family, false, false).Face;
    const auto runs = ShapeText(*ShapingCacheFor(face), c.text, c.rightToLeft);
    const String text = c.text;
    for (const auto& run : runs) {
      // One line of input per run, its fields split by bars. An odd bidi level means right to
      // left, an even one left to right.
      script << face->FileName() << "|" << (run.Level % 2 ? "rtl" : "ltr") << "|" << scriptName(run.Script) << "|"
             << run.Start << "|";
      // Each UTF-16 unit is written as a code point of its own, which holds only while the texts
      // have no surrogate pairs. The stream must go back to decimal, because the next run's Start
      // is written to it too.
      for (Integer i = run.Start; i < run.Start + run.Length; ++i) script << "U+" << std::hex << int(text[i]) << std::dec << ",";
      script << "\n";
      for (const auto& g : run.Glyphs) {
        actual << g.Glyph << ' ' << g.Cluster << ' ' << g.Advance << ' ' << g.OffsetX << ' ' << g.OffsetY << '\n';
      }
    }
  }
  // hb-shape sees each run alone and counts clusters from 0, so the run's start is added: cluster
  // 2 of a run starting at 4 becomes 6. Only Latin runs switch off liga and kern; other scripts
  // keep hb-shape's defaults.
  script << "'''.strip().split('\\n'):\n"
            "    path, direction, script, start, unicodes = line.split('|')\n"
            "    features = '-liga,-kern' if script == 'Latn' else ''\n"
            "    out = subprocess.run(['hb-shape', '--font-size=1000', '--features=' + features, '--output-format=json',\n"
            "                          '--no-glyph-names', '--direction=' + direction, '--script=' + script,\n"
            "                          '--unicodes=' + unicodes.strip(','), path], capture_output=True, text=True, check=True)\n"
            "    for g in json.loads(out.stdout):\n"
            "        print(g['g'], g['cl'] + int(start), g['ax'], g['dx'], g['dy'])\n";
  const auto oracle = RunPython(script.str());
  ASSERT_EQ(oracle.exitCode, 0);
  // The six texts have 8 + 13 + 3 + 12 + 8 + 10 characters. The count catches what equality alone
  // would miss, such as both sides forming the same ligature.
  EXPECT_EQ(std::count(oracle.output.begin(), oracle.output.end(), '\n'), 54) << "one glyph for each of the 54 characters";
  EXPECT_EQ(actual.str(), oracle.output);
}

TEST(ShapingTest, RunsComeInVisualOrderWithClustersAndDiacritics) {
  const auto cache = ShapingCacheFor(ResolveFont(u"DejaVu Sans", false, false).Face);

  const auto mixed = ShapeText(*cache, u"abc \u05E9\u05DC\u05D5\u05DD def", false);
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[1].Level, 1);
  // "abc " fills 0 to 3, so the Hebrew word covers 4 to 7.
  EXPECT_EQ(mixed[1].Start, 4);
  EXPECT_EQ(mixed[1].Length, 4);
  ASSERT_EQ(mixed[1].Glyphs.size(), 4u);
  EXPECT_EQ(mixed[1].Glyphs.front().Cluster, 7) << "the last letter leads in visual order";
  EXPECT_EQ(mixed[1].Glyphs.back().Cluster, 4);

  const auto rtl = ShapeText(*cache, u"\u05E9\u05DC\u05D5\u05DD 123", true);
  ASSERT_EQ(rtl.size(), 2u);
  EXPECT_EQ(rtl[0].Start, 5) << "the digits stand left of the Hebrew word";
  // Digits keep their left-to-right order inside right-to-left text, hence level 2 within level 1.
  EXPECT_EQ(rtl[0].Level, 2);
  EXPECT_EQ(rtl[1].Level, 1);

  const auto marked = ShapeText(*cache, u"q\u0301x", false);
  ASSERT_EQ(marked.size(), 1u);
  ASSERT_EQ(marked[0].Glyphs.size(), 3u);
  EXPECT_FALSE(marked[0].Glyphs[0].Diacritic);
  EXPECT_TRUE(marked[0].Glyphs[1].Diacritic);
  EXPECT_EQ(marked[0].Glyphs[1].Advance, 0);
  EXPECT_EQ(marked[0].Glyphs[0].Cluster, 0);
  EXPECT_EQ(marked[0].Glyphs[0].ClusterLength, 2) << "the mark belongs to its base's cluster";
  EXPECT_EQ(marked[0].Glyphs[2].ClusterLength, 1);

  const auto arial = ShapingCacheFor(ResolveFont(u"Arial", false, false).Face);
  const auto av = ShapeText(*arial, u"AV", false);
  ASSERT_EQ(av[0].Glyphs.size(), 2u);
  const auto a = ShapeText(*arial, u"A", false), v = ShapeText(*arial, u"V", false);
  // Only the total width is compared: a kerned pair would be narrower than the two letters shaped
  // apart.
  EXPECT_EQ(av[0].Glyphs[0].Advance + av[0].Glyphs[1].Advance, a[0].Glyphs[0].Advance + v[0].Glyphs[0].Advance)
      << "no kerning";
  EXPECT_EQ(ShapeText(*arial, u"fi", false)[0].Glyphs.size(), 2u) << "no ligature";
  EXPECT_TRUE(ShapeText(*arial, u"", false).empty());
  EXPECT_EQ(ShapingCacheFor(ResolveFont(u"Arial", false, false).Face), arial) << "one cache per face";
}

}  // namespace
}  // namespace velmora::graphics
