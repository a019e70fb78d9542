// Memo text in the PDF as the preview shows it: tags read as tags, the lines of a turned
// memo that its box hides, and the parts of a memo split over pages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/core/frxUnicodeUtils.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"

namespace velmora::report {
namespace {

using namespace testing;

std::unique_ptr<TfrxMemoView> MakeMemo(const String& text) {
  auto memo = std::make_unique<TfrxMemoView>(nullptr);
  memo->SetName(u"Memo1");
  memo->SetBounds(10, 100, 300, 50);
  memo->SetColor(graphics::clNone);
  memo->SetText(text);
  memo->Font()->SetName(u"Liberation Sans");
  memo->Font()->SetSize(10);
  return memo;
}

// The text pdftotext reads from a page holding the memo.
std::string TextOf(TfrxMemoView& memo, bool filterTags = false) {
  auto filter = MakeFilter();
  filter->SetHTMLTags(filterTags);
  const std::string path = WriteTemp(ExportToMemory(*filter, {[&memo](TfrxPDFExport& f) { f.ExportObject(&memo); }}));
  const auto text = RunCommand("pdftotext '" + path + "' - 2>&1");
  EXPECT_EQ(text.exitCode, 0) << text.output;
  return text.output;
}

// The content stream of a page holding the memo.
std::string ContentOf(TfrxMemoView& memo) {
  auto filter = MakeFilter();
  return Streams(ExportToMemory(*filter, {[&memo](TfrxPDFExport& f) { f.ExportObject(&memo); }}))[0];
}

// A memo that reads its tags, written as text (the filter draws no tags), shows its words
// without the tags' letters.
TEST(frxExportPDFTextParts, TagsAreReadNotWritten) {
  struct Case {
    const char16_t* text;
    const char* shown;
  };
  for (const Case& c : {Case{u"<b>Total</b> zi", "Total zi\n"}, Case{u"<i>Prânz</i> <u>125</u>", "Prânz 125\n"}}) {
    auto memo = MakeMemo(c.text);
    memo->SetAllowHTMLTags(true);
    const std::string text = TextOf(*memo);
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    EXPECT_EQ(text.find('<'), std::string::npos) << text;
  }
}

// A turned memo whose box shows only some of its lines: the lines the box hides wholly are
// not in the file's text, at any angle; those it shows are.
TEST(frxExportPDFTextParts, LinesATurnedMemoHidesAreNotWritten) {
  struct Case {
    Integer rotation;
    Extended width, height;
  };
  for (const Case& c : {Case{90, 34, 200}, Case{270, 34, 200}, Case{180, 200, 34}}) {
    SCOPED_TRACE(c.rotation);
    auto memo = MakeMemo(u"Linia1\r\nLinia2\r\nLinia3\r\nLinia4\r\nLinia5\r\nLinia6");
    memo->SetBounds(100, 100, c.width, c.height);
    memo->SetRotation(c.rotation);
    memo->SetWordWrap(false);
    const std::string text = TextOf(*memo);
    EXPECT_NE(text.find("Linia1"), std::string::npos) << text;
    EXPECT_NE(text.find("Linia2"), std::string::npos) << text;
    for (const char* hidden : {"Linia4", "Linia5", "Linia6"}) EXPECT_EQ(text.find(hidden), std::string::npos) << text;
  }
}

// The part of a split memo that goes on in the middle of a paragraph with a paragraph gap:
// the PDF lays it out as the preview does, so that its first line is not indented and the
// box the preview sized holds every line, the last word included.
TEST(frxExportPDFTextParts, ASplitParagraphsNextPartKeepsItsLines) {
  String words;
  for (int i = 61; i <= 120; ++i) words += String(words.empty() ? u"" : u" ") + u"w" + rtl::IntToStr(i);
  auto memo = MakeMemo(words);
  memo->SetParagraphGap(40);
  // Sized as the engine sizes the part: the room its lines take in the preview's layout.
  memo->InitPart();
  memo->SetFirstParaBreak(true);
  memo->SetHeight(1000);
  memo->SetHeight(1000 - memo->DrawPart() + 2 * memo->GapY());
  const std::string text = TextOf(*memo);
  EXPECT_NE(text.find("w61"), std::string::npos) << text;
  EXPECT_NE(text.find("w120"), std::string::npos) << text;
  // The part's first line starts at the left gap, not indented by the paragraph gap.
  const std::string content = ContentOf(*memo);
  const auto starts = operands(content, "Td");
  ASSERT_FALSE(starts.empty()) << content;
  EXPECT_NEAR(starts[0][0], (10 + 2) * 0.75, 0.01) << content;
}

// A justified part that ends in the middle of a paragraph stretches its last line too, as
// the preview does; a part that ends the paragraph leaves its last line as it is.
TEST(frxExportPDFTextParts, AJustifiedPartEndingMidParagraphStretchesItsLastLine) {
  String words;
  for (int i = 1; i <= 30; ++i) words += String(words.empty() ? u"" : u" ") + u"cuvânt" + rtl::IntToStr(i);
  for (const bool goesOn : {true, false}) {
    SCOPED_TRACE(goesOn);
    auto memo = MakeMemo(words);
    memo->SetHAlign(haBlock);
    memo->SetHeight(200);
    memo->SetLastParaBreak(goesOn);
    const std::string content = ContentOf(*memo);
    const std::size_t lines = count(content, " Td\r\n");
    ASSERT_GE(lines, 3u) << content;
    EXPECT_EQ(count(content, "] TJ"), goesOn ? lines : lines - 1) << content;
  }
}

}  // namespace
}  // namespace velmora::report
