// Line breaks against an outside oracle: a python3 script reads the Liberation faces' hmtx
// advances with fontTools, rounds them at the layout em and wraps generated paragraphs
// (Romanian with diacritics, long words, runs of blanks) by the greedy rule.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "platform/graphics/FontFaces.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxGraphicUtils.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

// One case of the script's output. The header is kept whole so that a failure names its font,
// size, width and gaps. The list sits behind a unique_ptr, so a case can only be moved, never
// copied.
struct OracleCase {
  std::string header;
  String font;
  Integer points = 0;
  Integer width = 0;
  Extended spacing = 0, gap = 0;
  std::unique_ptr<rtl::TStringList> paragraphs = std::make_unique<rtl::TStringList>();
  std::string expected;
};

// Splits at the first fields - 1 tabs and leaves the rest, further tabs included, in the last
// part. The line must hold at least that many tabs.
std::vector<std::string> splitTabs(const std::string& line, std::size_t fields) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (parts.size() + 1 < fields) {
    const std::size_t tab = line.find('\t', from);
    parts.push_back(line.substr(from, tab - from));
    from = tab + 1;
  }
  parts.push_back(line.substr(from));
  return parts;
}

// The script is given the very files that ResolveFont picks for each family, so both sides measure
// the same faces. A header line opens a case, and the lines after it, up to the next header, are
// its expected layout.
std::vector<OracleCase> runOracle(int seed, int count) {
  const auto file = [](const char* family) {
    return graphics::ResolveFont(rtl::UTF8ToString(family), false, false).Face->FileName();
  };
  const std::string command = std::string("/usr/bin/python3 ") + VELMORA_TEST_DATA_DIR + "/wrap_oracle.py " +
                              std::to_string(seed) + " " + std::to_string(count) + " 'Arial=" + file("Arial") +
                              "' 'Times New Roman=" + file("Times New Roman") + "'";
  const auto result = testing::RunCommand(command);
  EXPECT_EQ(result.exitCode, 0) << command;
  std::vector<OracleCase> cases;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("C\t", 0) == 0) {
      const auto f = splitTabs(line, 7);
      OracleCase c;
      c.header = line;
      c.font = rtl::UTF8ToString(f[1]);
      c.points = std::stoi(f[2]);
      c.width = std::stoi(f[3]);
      c.spacing = std::stold(f[4]);
      c.gap = std::stold(f[5]);
      std::size_t from = 0;
      // Paragraphs are separated by bars: "a|b" adds two, and an empty field still adds one empty
      // paragraph.
      for (;;) {
        const std::size_t bar = f[6].find('|', from);
        c.paragraphs->Add(rtl::UTF8ToString(f[6].substr(from, bar - from)));
        if (bar == std::string::npos) break;
        from = bar + 1;
      }
      cases.push_back(std::move(c));
    } else if (!cases.empty()) {
      // getline drops the line end; it is put back because laidOut ends each line with one.
      cases.back().expected += line + "\n";
    }
  }
  return cases;
}

// The lines and flags in the oracle's notation.
std::string laidOut(TfrxDrawText& drawText, const OracleCase& c) {
  graphics::TFont font;
  font.SetName(c.font);
  font.SetSize(c.points);
  drawText.SetFont(font);
  // Wrapping is on; tags, word breaking and rotation are off, so no hyphen or markup can disturb
  // the comparison.
  drawText.SetOptions(true, false, false, false, false, true, 0);
  drawText.SetGaps(c.gap, c.spacing, 0);
  drawText.SetDimensions(1, 1, 1, TRect{0, 0, c.width, 100}, TRect{0, 0, c.width, 100});
  std::string lines;
  drawText.SetText(*c.paragraphs);
  for (Integer i = 0; i < drawText.Text().Count(); ++i) {
    // The flag is 1 for a paragraph's first line, 2 for its last, 3 for both and 0 in between.
    lines += "L\t" + std::to_string(rtl::IntFromObject(drawText.Text().Objects(i))) + "\t" +
             rtl::StringToUTF8(drawText.Text().Strings(i)) + "\n";
  }
  return lines;
}

TEST(DrawTextOracleTest, LineBreaksAgreeWithTheFontTablesAndTheGreedyRule) {
  const auto cases = runOracle(37, 400);
  // Stops here if the script gave too little, since the loop would pass on no cases and cases[0]
  // would not exist.
  ASSERT_GT(cases.size(), 400u);
  EXPECT_EQ(cases[0].expected,
            "L\t1\tCiorbă rădăuțeană cu piept de pui, smântână și ardei iute, servită\n"
            "L\t2\tcu mămăligă caldă\n")
      << "the day report's dish column";
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  for (const auto& c : cases) {
    EXPECT_EQ(laidOut(drawText, c), c.expected) << c.header;
  }
}

}  // namespace
}  // namespace velmora::report
