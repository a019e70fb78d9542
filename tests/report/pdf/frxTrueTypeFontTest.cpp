#include "report/pdf/frxTrueTypeFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "tests/report/pdf/FontFixtures.h"

namespace velmora::report {
namespace {

using namespace velmora::report::testing;
using velmora::testing::RunCommand;
using velmora::testing::TempFile;

std::string joined(const std::vector<std::uint16_t>& glyphs) {
  std::string text;
  for (std::uint16_t glyph : glyphs) text += (text.empty() ? "" : ",") + std::to_string(glyph);
  return text;
}

struct TPacked {
  std::vector<Byte> bytes;
  std::vector<std::uint16_t> kept;
};

TPacked pack(const std::string& path, std::vector<std::uint16_t> glyphs) {
  TLoadedFont font(ReadFont(path));
  EXPECT_NE(font.face, nullptr);
  EXPECT_TRUE(font.collection.Warnings().empty());
  TPacked packed{font.collection.PackFont(*font.face, glyphs), {}};
  for (std::size_t i = 0; i < font.face->GlyphCount(); ++i) packed.kept.push_back(font.face->Glyph(i));
  return packed;
}

// Subsets of the report faces for the day reports' text: fontTools reads them with every
// checksum verified, kept glyphs keep their bytes, the others and glyph 0 are empty,
// other tables travel unchanged, post is cut to its header, the whole file sums to the
// magic number and the directory is in tag order; ttx and ftdump list them.
TEST(TrueTypeSubsetTest, DayReportSubsetsAgreeWithFontTools) {
  for (const std::string& path : {kLiberationRegular, kLiberationBold, kDejaVuSans}) {
    SCOPED_TRACE(path);
    const auto ids = Oracle("glyphs '" + path + "' '" + kDayReportText + "'");
    ASSERT_EQ(ids.exitCode, 0);
    std::vector<std::uint16_t> glyphs;
    for (int id : ParseNumbers(ids.output)) glyphs.push_back(static_cast<std::uint16_t>(id));
    ASSERT_GT(glyphs.size(), 40u);
    const auto packed = pack(path, glyphs);
    EXPECT_EQ(std::count(packed.kept.begin(), packed.kept.end(), 0), 0) << "glyph 0 was not listed";
    const TempFile file(std::string(packed.bytes.begin(), packed.bytes.end()), ".ttf");
    const auto check = Oracle("check '" + path + "' '" + file.Path() + "' " + joined(packed.kept));
    EXPECT_EQ(check.output.substr(0, 3), "OK ") << check.output;
    EXPECT_EQ(RunCommand("ttx -l '" + file.Path() + "' >/dev/null 2>&1").exitCode, 0);
    const auto dump = RunCommand("ftdump '" + file.Path() + "' 2>&1");
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_NE(dump.output.find("glyph count"), std::string::npos) << dump.output;
  }
}

TEST(TrueTypeSubsetTest, SkippedTablesLeaveTheDirectory) {
  const TFixture signedCopy("signed");
  ASSERT_EQ(signedCopy.made.exitCode, 0);
  const int tablesBefore = std::stoi(signedCopy.made.output);
  TLoadedFont font(signedCopy.Bytes());
  ASSERT_NE(font.face, nullptr);
  EXPECT_EQ(font.face->dir().numTables, tablesBefore - 2);
  const auto packed = font.collection.PackFont(*font.face, {36, 37});
  const TempFile file(std::string(packed.begin(), packed.end()), ".ttf");
  const auto check = Oracle("check '" + signedCopy.file.Path() + "' '" + file.Path() + "' 36,37");
  EXPECT_EQ(check.output, "OK " + std::to_string(tablesBefore - 2) + "\n");
}

// Dropped glyphs take the offset of the next kept one, and the last entry is glyf's new
// length, in both loca formats; a listed glyph 0 is kept.
TEST(TrueTypeSubsetTest, BothLocaFormats) {
  const TFixture shortLoca("small shortloca");
  ASSERT_EQ(shortLoca.made.output.substr(0, 2), "0 ") << "the fixture has short loca";
  struct Case {
    std::string path;
    std::vector<std::uint16_t> glyphs;
  };
  for (const Case& c : {Case{shortLoca.file.Path(), {3, 0}}, Case{kLiberationRegular, {0, 68, 3}}}) {
    SCOPED_TRACE(c.path);
    const auto packed = pack(c.path, c.glyphs);
    const TempFile file(std::string(packed.bytes.begin(), packed.bytes.end()), ".ttf");
    EXPECT_EQ(Oracle("check '" + c.path + "' '" + file.Path() + "' " + joined(c.glyphs)).output.substr(0, 3), "OK ");
  }
}

TEST(TrueTypeSubsetTest, CompositesBringTheirComponentsAtEveryDepth) {
  const auto nested = Oracle("nested '" + kDejaVuSans + "'");
  const auto ids = ParseNumbers(nested.output);
  ASSERT_GE(ids.size(), 4u) << nested.output;
  const auto packed = pack(kDejaVuSans, {static_cast<std::uint16_t>(ids[0])});
  std::vector<int> reached(ids.begin() + 1, ids.end());
  std::vector<int> kept(packed.kept.begin(), packed.kept.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, reached);
  const TempFile file(std::string(packed.bytes.begin(), packed.bytes.end()), ".ttf");
  EXPECT_EQ(Oracle("check '" + kDejaVuSans + "' '" + file.Path() + "' " + joined(packed.kept)).output.substr(0, 3), "OK ");
}

// OS/2 travels with its own length: version 1 (DejaVu, 86 bytes) and version 5 (100).
TEST(TrueTypeSubsetTest, OS2KeepsItsOwnLength) {
  const TFixture five("small os2v5");
  ASSERT_EQ(five.made.output.substr(0, 4), "0 5 ");
  for (const std::string& path : {kDejaVuSans, five.file.Path()}) {
    const auto packed = pack(path, {1});
    const TempFile file(std::string(packed.bytes.begin(), packed.bytes.end()), ".ttf");
    const auto same = velmora::testing::RunPython(
        "from fontTools.ttLib import TTFont\n"
        "print(TTFont('" + path + "').reader['OS/2'] == TTFont('" + file.Path() + "').reader['OS/2'])\n");
    EXPECT_EQ(same.output, "True\n") << path;
  }
}

// Every glyph's width is its advance in thousandths of an em, rounded as fontTools does;
// DejaVu Sans has glyphs past numberOfHMetrics, which take the last advance.
TEST(TrueTypeSubsetTest, WidthsOfEveryGlyphAgreeWithFontTools) {
  for (const std::string& path : {kLiberationRegular, kLiberationBold, kDejaVuSans}) {
    SCOPED_TRACE(path);
    const auto expected = ParseNumbers(Oracle("widths '" + path + "'").output);
    ASSERT_GT(expected.size(), 2000u);
    TLoadedFont font(ReadFont(path));
    std::vector<std::uint16_t> all(expected.size());
    std::iota(all.begin(), all.end(), 0);
    font.collection.PackFont(*font.face, all);
    int wrong = 0;
    for (std::size_t glyph = 0; glyph < expected.size(); ++glyph) {
      if (font.face->Width(static_cast<std::uint16_t>(glyph)) != expected[glyph]) ++wrong;
      if (font.face->AdvanceWidth(static_cast<std::uint32_t>(glyph)) != expected[glyph]) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(TrueTypeSubsetTest, KeepListTakes16BitValuesWithoutDuplicates) {
  TLoadedFont font(ReadFont(kLiberationRegular));
  font.face->SetUsedGlyphs({5, 3, 5, 0xFFFF});
  EXPECT_EQ(font.face->UsedGlyphs(), (std::vector<std::uint16_t>{5, 3, 0xFFFF}));
  try {
    font.face->SetUsedGlyphs({1, 0x10000});
    FAIL() << "a value beyond 16 bits";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), u"Format error");
  }
  EXPECT_EQ(font.face->UsedGlyphs().size(), 3u) << "nothing replaced on failure";
}

}  // namespace
}  // namespace velmora::report
