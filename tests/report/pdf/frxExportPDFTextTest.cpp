#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>

#include "report/core/frxDMPClass.h"
#include "report/core/frxGraphicUtils.h"
#include "report/core/frxUnicodeUtils.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"

namespace velmora::report {
namespace {

using namespace testing;

// A memo view: left 10, top 100, 300 x 50 pixels unless set, exported as the driver does.
struct TMemo {
  TfrxMemoView view{nullptr};

  explicit TMemo(const String& text, const String& fontName = u"Liberation Sans", Integer size = 10) {
    view.SetName(u"Memo1");
    view.SetBounds(10, 100, 300, 50);
    view.SetColor(graphics::clNone);
    view.SetText(text);
    view.Font()->SetName(fontName);
    view.Font()->SetSize(size);
  }
  graphics::TFont& font() { return *view.Font(); }
  PageContent Export() {
    return [this](TfrxPDFExport& filter) { filter.ExportObject(&view); };
  }
};

template <class Memo>
std::string pageOf(Memo& memo) {
  auto filter = MakeFilter();
  return Streams(ExportToMemory(*filter, {memo.Export()}))[0];
}

// A tab in a memo is a blank the width of a space in the file as on screen: the page
// drawn by pdftoppm is the one of the same memo with a space, and pdftotext reads the tab
// back as a tab or a space.
TEST(frxExportPDFText, ATabIsDrawnAsASpaceAndReadBackAsABlank) {
  std::string pages[2];
  const String texts[2] = {u"Supă\tciorbă 12,50", u"Supă ciorbă 12,50"};
  const std::string folder = ::testing::TempDir();
  for (int i = 0; i < 2; ++i) {
    TMemo memo(texts[i]);
    const std::string path = folder + "/tab-" + std::to_string(i) + ".pdf";
    auto filter = MakeFilter();
    ASSERT_TRUE(ExportToFile(*filter, path, {memo.Export()}));
    const auto drawn = RunCommand("pdftoppm -r 150 -gray -f 1 -l 1 -x 0 -y 150 -W 700 -H 150 '" + path + "'");
    ASSERT_EQ(drawn.exitCode, 0);
    pages[i] = drawn.output;
    if (i == 0) {
      const auto text = RunCommand("pdftotext '" + path + "' -");
      ASSERT_EQ(text.exitCode, 0);
      EXPECT_TRUE(text.output.find("Supă\tciorbă") != std::string::npos ||
                  text.output.find("Supă ciorbă") != std::string::npos)
          << text.output;
    }
  }
  EXPECT_GT(pages[0].size(), 1000u);
  EXPECT_TRUE(pages[0] == pages[1]) << "the tab's page differs from the space's";
}

// Right-to-left, joined and combining text and a tab drawn by the preview as the PDF
// shows it. The preview and pdftoppm's drawing at 96 dpi differ in a few per cent of the
// pixels for any text (hinting and rounding), so right-to-left text is held to be nearer
// the PDF than the same letters drawn in the reverse order, and decomposed letters and a
// tab are drawn pixel for pixel as their precomposed letters and a space.
TEST(frxExportPDFText, ThePreviewDrawsRightToLeftAndCombiningTextAsThePdf) {
  const struct {
    const char* name;
    // reversed: the letters in the reverse order; same: a text drawn alike.
    String text, reversed, same;
    bool rightToLeft;
  } cases[] = {
      {"Hebrew", u"\u05DE\u05E8\u05E7 \u05E2\u05D5\u05E3 12", u"21 \u05E3\u05D5\u05E2 \u05E7\u05E8\u05DE", u"", true},
      {"Arabic", u"\u0634\u0648\u0631\u0628\u0629 \u0639\u062F\u0633",
       u"\u0633\u062F\u0639 \u0629\u0628\u0631\u0648\u0634", u"", false},
      {"decomposed Romanian", u"Ciorba\u0306 de burta\u0306 s\u0326i ta\u0302rg", u"",
       u"Ciorb\u0103 de burt\u0103 \u0219i t\u00E2rg", false},
      {"a tab", u"Supa\u0306\tciorba\u0306", u"", u"Supa\u0306 ciorba\u0306", false},
  };
  constexpr int kLeft = 10, kTop = 100, kWidth = 300, kHeight = 50;
  const std::string folder = ::testing::TempDir();
  // Red, green and blue bytes of the memo's rectangle.
  const auto previewOf = [&](const String& text, bool rightToLeft) {
    TMemo memo(text, u"DejaVu Sans", 14);
    memo.view.SetRTLReading(rightToLeft);
    graphics::TBitmap bitmap;
    bitmap.SetPixelFormat(graphics::pf24bit);
    bitmap.SetSize(kLeft + kWidth, kTop + kHeight);
    bitmap.Canvas().Brush().SetColor(graphics::clWhite);
    bitmap.Canvas().FillRect(graphics::TRect{0, 0, kLeft + kWidth, kTop + kHeight});
    memo.view.Draw(bitmap.Canvas(), 1, 1, 0, 0);
    std::string pixels;
    for (int y = kTop; y < kTop + kHeight; ++y) {
      const std::uint8_t* row = bitmap.ScanLine(y);
      for (int x = kLeft; x < kLeft + kWidth; ++x) pixels += {char(row[x * 3 + 2]), char(row[x * 3 + 1]), char(row[x * 3])};
    }
    return pixels;
  };
  const auto differing = [](const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 1.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.size(); i += 3) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (std::abs(int(std::uint8_t(a[i + k])) - int(std::uint8_t(b[i + k]))) > 96) {
          ++count;
          break;
        }
      }
    }
    return double(count) / double(a.size() / 3);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemo memo(c.text, u"DejaVu Sans", 14);
    memo.view.SetRTLReading(c.rightToLeft);
    const std::string path = folder + "/preview.pdf";
    auto filter = MakeFilter();
    ASSERT_TRUE(ExportToFile(*filter, path, {memo.Export()}));
    const auto page = RunCommand("pdftoppm -r 96 -f 1 -l 1 -x " + std::to_string(kLeft) + " -y " + std::to_string(kTop) +
                                 " -W " + std::to_string(kWidth) + " -H " + std::to_string(kHeight) + " '" + path +
                                 "' | tail -c " + std::to_string(kWidth * kHeight * 3));
    ASSERT_EQ(page.output.size(), std::size_t(kWidth * kHeight * 3));
    const std::string preview = previewOf(c.text, c.rightToLeft);
    EXPECT_LE(differing(preview, page.output), 0.1) << "the preview shows the memo's text where the PDF does";
    if (!c.reversed.empty()) {
      EXPECT_LT(differing(preview, page.output) + 0.003, differing(previewOf(c.reversed, c.rightToLeft), page.output));
    }
    if (!c.same.empty()) {
      EXPECT_TRUE(preview == previewOf(c.same, c.rightToLeft));
    }
  }
}

TEST(frxExportPDFText, ALeftAlignedLineIsOneTextObject) {
  TMemo memo(u"Total porții: 125");
  const std::string content = pageOf(memo);
  const std::size_t bt = content.find("BT\r\n/F0 9.90 Tf\r\n[] 0 d\r\n0 0 0 rg\r\n9.00 ");
  ASSERT_NE(bt, std::string::npos) << content;
  const std::size_t td = content.find(" Td\r\n<", bt);
  const std::size_t tj = content.find("> Tj\r\nET\r\n", td);
  ASSERT_NE(tj, std::string::npos) << content;
  // Sixteen glyph ids of four hexadecimal digits: one per character.
  EXPECT_EQ(tj - (td + 6), 17u * 4);
  // After the page frame and the fill: the clip to the view around the text, then the text, then the (empty) frame.
  EXPECT_EQ(content.rfind("q\r\n7.5 729.39 225 37.5 re\r\nW\r\nn\r\n", bt), 12u) << content;
}

// A dish name longer than its one-line cell (the day reports' 396.85 x 18.9 in 10-point
// Arial): the file holds what the cell shows, as text and as ink. The words that pdftotext
// finds are the name's first ones, within the cell, and nothing is drawn below it.
TEST(frxExportPDFText, TextBeyondAOneLineCellIsNeitherWrittenNorDrawn) {
  const std::string name =
      "Ciorbă de perișoare cu smântână și ardei iute, pâine de casă, mămăligă cu brânză și smântână, salată de varză "
      "roșie, apă";
  ASSERT_EQ(rtl::UTF8ToString(name).size(), 120u);
  struct Case {
    const char* name;
    graphics::TFontStyles style;
  };
  for (const Case& c : {Case{"plain", {}}, Case{"bold", {graphics::fsBold}}}) {
    SCOPED_TRACE(c.name);
    TMemo memo(rtl::UTF8ToString(name), u"Liberation Sans", 10);
    memo.view.SetBounds(18.9, 100, 396.85, 18.9);
    memo.font().SetStyle(c.style);
    auto filter = MakeFilter(true);
    const std::string pdf = ExportToMemory(*filter, {memo.Export()});
    const std::string path = WriteTemp(pdf);
    ExpectReadersAccept(path);

    const auto text = RunCommand("pdftotext '" + path + "' - 2>&1");
    ASSERT_EQ(text.exitCode, 0) << text.output;
    std::string shown;
    for (const std::string& line : Lines(text.output)) {
      if (line.find_first_not_of(" \f") != std::string::npos) shown += (shown.empty() ? "" : "|") + line;
    }
    EXPECT_EQ(shown.find('|'), std::string::npos) << shown << "\n" << Streams(pdf)[0];
    EXPECT_GT(shown.size(), 20u) << shown;
    EXPECT_LT(shown.size(), name.size()) << shown;
    EXPECT_EQ(name.rfind(shown, 0), 0u) << shown;
    EXPECT_EQ(name[shown.size()], ' ') << "the line ends between words: " << shown;

    // Its line sits where a short name's sits in the same cell: on the row's baseline.
    const auto baseline = [](const std::string& content) {
      const std::size_t td = content.find(" Td\r\n");
      const std::size_t y = content.rfind(' ', td - 1);
      return td == std::string::npos ? std::string() : content.substr(y + 1, td - y - 1);
    };
    TMemo shortName(u"Pilaf", u"Liberation Sans", 10);
    shortName.view.SetBounds(18.9, 100, 396.85, 18.9);
    shortName.font().SetStyle(c.style);
    EXPECT_EQ(baseline(pageOf(memo)), baseline(pageOf(shortName)));

    const TRendered page(pdf);
    const int cellTop = static_cast<int>(100 * 0.75 * 100 / 72), cellBottom = static_cast<int>(118.9 * 0.75 * 100 / 72);
    int inkInTheCell = 0, inkOutside = 0;
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) {
        if (page.darkness(x, y) >= 160) continue;
        ++(y >= cellTop && y <= cellBottom + 1 ? inkInTheCell : inkOutside);
      }
    }
    EXPECT_GT(inkInTheCell, 100);
    EXPECT_EQ(inkOutside, 0);
  }
}

// A top-aligned memo whose second line falls wholly below its one-line cell: its first line
// stands where the preview draws it, which is where a one-line memo's stands, not one line
// spacing lower as a memo showing two lines is written. Read back by pdftotext -bbox and
// drawn by pdftoppm at the preview's resolution.
TEST(frxExportPDFText, AMemoCutToItsFirstLineStandsWhereThePreviewDrawsIt) {
  // The rows that hold ink in the memo's first 70 pixels, as "first..last".
  const auto inkRows = [](const std::function<bool(int x, int y)>& dark) {
    int first = -1, last = -1;
    for (int y = 90; y < 125; ++y)
      for (int x = 10; x < 80; ++x)
        if (dark(x, y)) {
          if (first < 0) first = y;
          last = y;
          break;
        }
    return std::to_string(first) + ".." + std::to_string(last);
  };
  std::string oneLineBox;
  for (const char16_t* text : {u"Ciorbă", u"Ciorbă\r\nTotal"}) {
    SCOPED_TRACE(rtl::StringToUTF8(text));
    TMemo memo(text, u"Liberation Sans", 10);
    memo.view.SetBounds(10, 100, 200, 18.9L);
    graphics::TBitmap bitmap;
    bitmap.SetPixelFormat(graphics::pf24bit);
    bitmap.SetSize(300, 200);
    bitmap.Canvas().Brush().SetColor(graphics::clWhite);
    bitmap.Canvas().FillRect(graphics::TRect{0, 0, 300, 200});
    memo.view.Draw(bitmap.Canvas(), 1, 1, 0, 0);
    auto filter = MakeFilter();
    const std::string path = WriteTemp(ExportToMemory(*filter, {memo.Export()}));
    const auto page = RunCommand("pdftoppm -r 96 -f 1 -l 1 -x 0 -y 0 -W 300 -H 200 -gray '" + path +
                                 "' | tail -c " + std::to_string(300 * 200));
    ASSERT_EQ(page.output.size(), 300u * 200u);
    EXPECT_EQ(inkRows([&](int x, int y) { return static_cast<unsigned char>(page.output[y * 300 + x]) < 128; }),
              inkRows([&](int x, int y) { return bitmap.ScanLine(y)[x * 3] < 128; }));
    const auto words = RunCommand("pdftotext -bbox '" + path + "' - 2>&1");
    ASSERT_EQ(words.exitCode, 0) << words.output;
    EXPECT_EQ(words.output.find(">Total<"), std::string::npos) << words.output;
    const std::size_t word = words.output.find("<word ");
    ASSERT_NE(word, std::string::npos) << words.output;
    const std::string box = words.output.substr(word, words.output.find('>', word) - word);
    if (oneLineBox.empty()) oneLineBox = box;
    EXPECT_EQ(box, oneLineBox);
  }
}

// Every line of a memo stands where the preview draws it: for one, two and nine lines,
// line spacings 0, 2 and 10, top gaps 0 and 3, the three vertical alignments and 8-, 10-
// and 16-point type, the rows each line's ink covers on the page drawn by pdftoppm at the
// preview's resolution are those of the preview's bitmap, within a pixel. One page per
// size and line count, its memos side by side.
TEST(frxExportPDFText, EveryLineOfAMemoStandsWhereThePreviewDrawsIt) {
  constexpr int kWidth = 794, kHeight = 1123;
  // The runs of rows holding ink between columns left and right, as "first-last ...".
  const auto inkRuns = [](const std::function<bool(int x, int y)>& dark, int left, int right) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < kHeight; ++y) {
      bool ink = false;
      for (int x = left; x < right && !ink; ++x) ink = dark(x, y);
      if (!ink) continue;
      if (!runs.empty() && runs.back().second == y - 1)
        runs.back().second = y;
      else
        runs.emplace_back(y, y);
    }
    return runs;
  };
  const auto shown = [](const std::vector<std::pair<int, int>>& runs) {
    std::string text;
    for (const auto& [first, last] : runs) text += std::to_string(first) + "-" + std::to_string(last) + " ";
    return text;
  };
  for (const Integer size : {8, 10, 16}) {
    for (const int lines : {1, 2, 9}) {
      std::vector<std::unique_ptr<TMemo>> memos;
      String text = u"H";
      for (int i = 1; i < lines; ++i) text += u"\r\nH";
      for (const Extended spacing : {0.0L, 2.0L, 10.0L})
        for (const Extended gapY : {0.0L, 3.0L})
          for (const TfrxVAlign align : {vaTop, vaCenter, vaBottom}) {
            auto& memo = memos.emplace_back(std::make_unique<TMemo>(text, u"Liberation Sans", size));
            const Extended lineHeight = size * 96 / 72 * 1.2L + spacing;
            memo->view.SetBounds(8 + 43 * static_cast<Extended>(memos.size() - 1), 20, 40,
                                 lines * lineHeight + 2 * gapY + 24.5L);
            memo->view.SetLineSpacing(spacing);
            memo->view.SetGapY(gapY);
            memo->view.SetVAlign(align);
          }
      graphics::TBitmap bitmap;
      bitmap.SetPixelFormat(graphics::pf24bit);
      bitmap.SetSize(kWidth, kHeight);
      bitmap.Canvas().Brush().SetColor(graphics::clWhite);
      bitmap.Canvas().FillRect(graphics::TRect{0, 0, kWidth, kHeight});
      for (const auto& memo : memos) memo->view.Draw(bitmap.Canvas(), 1, 1, 0, 0);
      auto filter = MakeFilter();
      const std::string path = WriteTemp(ExportToMemory(*filter, {[&](TfrxPDFExport& f) {
        for (const auto& memo : memos) f.ExportObject(&memo->view);
      }}));
      const auto page = RunCommand("pdftoppm -r 96 -f 1 -l 1 -x 0 -y 0 -W " + std::to_string(kWidth) + " -H " +
                                   std::to_string(kHeight) + " -gray '" + path + "' | tail -c " +
                                   std::to_string(kWidth * kHeight));
      ASSERT_EQ(page.output.size(), static_cast<std::size_t>(kWidth * kHeight));
      for (std::size_t m = 0; m < memos.size(); ++m) {
        const TfrxMemoView& view = memos[m]->view;
        SCOPED_TRACE(std::to_string(size) + " pt, " + std::to_string(lines) + " lines, spacing " +
                     std::to_string(static_cast<int>(view.LineSpacing())) + ", gap " +
                     std::to_string(static_cast<int>(view.GapY())) + ", alignment " +
                     std::to_string(static_cast<int>(view.VAlign())));
        const int left = static_cast<int>(view.Left()), right = left + 40;
        const auto inPdf = inkRuns(
            [&](int x, int y) { return static_cast<unsigned char>(page.output[y * kWidth + x]) < 128; }, left, right);
        const auto onScreen = inkRuns([&](int x, int y) { return bitmap.ScanLine(y)[x * 3] < 128; }, left, right);
        EXPECT_EQ(inPdf.size(), static_cast<std::size_t>(lines)) << shown(inPdf);
        bool near = inPdf.size() == onScreen.size();
        for (std::size_t i = 0; near && i < inPdf.size(); ++i)
          near = std::abs(inPdf[i].first - onScreen[i].first) <= 1 && std::abs(inPdf[i].second - onScreen[i].second) <= 1;
        EXPECT_TRUE(near) << "PDF " << shown(inPdf) << "\npreview " << shown(onScreen);
      }
    }
  }
}
// A memo lower than its font's line ("Total" in 10-point type in a cell 12 or 10 pixels
// high) shows its text with the foot cut, on screen and on paper: the file holds the text
// and its ink, all of it within the cell. Lines wholly outside the cell are left out; a
// second line whose head reaches into a top-aligned cell is written and cut.
TEST(frxExportPDFText, ALineReachingIntoItsCellIsWrittenAndClipped) {
  struct Case {
    const char* what;
    const char* text;
    Extended height;
    TfrxVAlign align;
    const char* shown;
  };
  for (const Case& c : {Case{"12 pixels high", "Total", 12, vaTop, "Total"},
                        Case{"10 pixels high", "Total", 10, vaTop, "Total"},
                        Case{"the lines above a bottom-aligned one", "Ciorbă\r\nSarmale\r\nTotal", 12, vaBottom, "Total"},
                        Case{"a second line half inside a top-aligned cell", "Ciorbă\r\nTotal", 25, vaTop, "Ciorbă|Total"},
                        Case{"a second line below a top-aligned cell", "Ciorbă\r\nTotal", 18.9L, vaTop, "Ciorbă"}}) {
    SCOPED_TRACE(c.what);
    TMemo memo(rtl::UTF8ToString(c.text), u"Liberation Sans", 10);
    memo.view.SetBounds(18.9, 100, 200, c.height);
    memo.view.SetVAlign(c.align);
    auto filter = MakeFilter(true);
    const std::string pdf = ExportToMemory(*filter, {memo.Export()});
    const std::string path = WriteTemp(pdf);
    ExpectReadersAccept(path);

    const auto text = RunCommand("pdftotext '" + path + "' - 2>&1");
    ASSERT_EQ(text.exitCode, 0) << text.output;
    std::string shown;
    for (const std::string& line : Lines(text.output))
      if (line.find_first_not_of(" \f") != std::string::npos) shown += (shown.empty() ? "" : "|") + line;
    EXPECT_EQ(shown, c.shown) << Streams(pdf)[0];

    const TRendered page(pdf);
    const int cellTop = static_cast<int>(100 * 0.75 * 100 / 72),
              cellBottom = static_cast<int>((100 + c.height) * 0.75 * 100 / 72);
    int inkInTheCell = 0, inkOutside = 0;
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) {
        if (page.darkness(x, y) >= 160) continue;
        ++(y >= cellTop && y <= cellBottom + 1 ? inkInTheCell : inkOutside);
      }
    }
    EXPECT_GT(inkInTheCell, 20);
    EXPECT_EQ(inkOutside, 0);
  }
}

// A dot-matrix memo's text may reach half a character cell (9.6 x 17 pixels) beyond the
// object, so its clip does too; the same rectangle as a plain memo's gives 7.5 729.39 225 37.5.
TEST(frxExportPDFText, ADotMatrixMemoClipsHalfACellWider) {
  TfrxDMPMemoView memo(nullptr);
  memo.SetName(u"DMPMemo1");
  memo.SetBoundsDirect(10, 100, 300, 50);
  memo.SetText(u"Total 125");
  auto filter = MakeFilter();
  const std::string content =
      Streams(ExportToMemory(*filter, {[&](TfrxPDFExport& f) { f.ExportObject(&memo); }}))[0];
  EXPECT_NE(content.find("q\r\n3.9 723.015 232.2 50.25 re\r\nW\r\nn\r\nBT\r\n"), std::string::npos) << content;
}

TEST(frxExportPDFText, FontSizesAreWrittenShortOfTheirPoints) {
  struct Case {
    Integer size;
    const char* tf;
  };
  for (const Case& c : {Case{10, " 9.90 Tf"}, Case{8, " 7.90 Tf"}, Case{12, " 11.90 Tf"}}) {
    TMemo memo(u"Ciorbă", u"Liberation Sans", c.size);
    EXPECT_NE(pageOf(memo).find(c.tf), std::string::npos) << c.size;
  }
}

TEST(frxExportPDFText, VerticalAlignmentPlacesTheBaseline) {
  struct Case {
    TfrxVAlign align;
    double y;  // report pixels before conversion; top 100, height 50, gap 1, 10 points
  };
  TfrxDrawText& measure = GlobalDrawText();
  Extended lh = 0;
  {
    DrawTextLock lock(measure);
    graphics::TFont font;
    font.SetName(u"Liberation Sans");
    font.SetSize(10);
    measure.SetFont(font);
    measure.SetOptions(true, false, false, false, true, true, 0);
    measure.SetGaps(0, 0, 2);
    TfrxWideStrings one;
    one.Add(u"x");
    measure.SetDimensions(1, 1, 1, {12, 101, 309, 150}, {12, 101, 309, 150});
    measure.SetText(one);
    lh = measure.LineHeight() - 2;
  }
  // The preview shares out whole pixels: the layout rectangle's 49 rows less the block, the
  // line's height with its spacing rounded.
  const double room = 49 - std::lround(lh + 2);
  for (const Case& c : {Case{vaBottom, static_cast<double>(100 + 1 - 1.0 + lh + room)},
                        Case{vaTop, static_cast<double>(100 + 1 - 1.0 + lh)},
                        Case{vaCenter, static_cast<double>(100 + 1 - 1.0 + lh + std::lround(room / 2))}}) {
    TMemo memo(u"Mămăligă");
    memo.view.SetVAlign(c.align);
    const auto td = operands(pageOf(memo), "Td");
    ASSERT_EQ(td.size(), 1u);
    EXPECT_NEAR(td[0][1], 841.8903 - c.y * 0.75, 0.006) << c.align;
  }
}

TEST(frxExportPDFText, RightAlignedNumbersEndAtTheGap) {
  auto filter = MakeFilter();
  std::vector<std::unique_ptr<TMemo>> memos;
  // Sizes are written a hundredth short of the positions' font size, so a long run ends
  // short of the gap by a hundredth of its width; day-report numbers stay within 0.5.
  for (const char16_t* number : {u"1", u"125", u"1234,50", u"-0,50"}) {
    memos.push_back(std::make_unique<TMemo>(number));
    memos.back()->view.SetBounds(100, 100 + 30 * memos.size(), 200, 25);
    memos.back()->view.SetHAlign(haRight);
  }
  const std::string pdf = ExportToMemory(*filter, {[&](TfrxPDFExport& f) {
                                           for (auto& memo : memos) f.ExportObject(&memo->view);
                                         }});
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  const auto bbox = RunCommand("pdftotext -bbox '" + path + "' -");
  const double gap = (100 + 200 - 2) * 0.75;
  int words = 0;
  for (const std::string& line : Lines(bbox.output)) {
    const std::size_t at = line.find("xMax=\"");
    if (at == std::string::npos || line.find("<word") == std::string::npos) continue;
    EXPECT_NEAR(std::stod(line.substr(at + 6)), gap, 0.5) << line;
    ++words;
  }
  EXPECT_EQ(words, 4);
}

TEST(frxExportPDFText, AJustifiedParagraphStretchesAllButItsLastLine) {
  TMemo memo(u"Ciorbă de perișoare cu smântână și ardei iute, pâine de casă și un pahar de apă rece");
  memo.view.SetBounds(10, 100, 210, 100);
  memo.view.SetHAlign(haBlock);
  const std::string content = pageOf(memo);
  std::vector<std::string> shows;
  for (const std::string& line : Lines(content)) {
    if (line.find("> Tj") != std::string::npos) shows.push_back("Tj");
    if (line.find(">] TJ") != std::string::npos) shows.push_back("TJ");
  }
  EXPECT_EQ(shows, (std::vector<std::string>{"TJ", "TJ", "Tj"})) << content;
  // The adjustment sits after blanks only, inside the TJ array.
  EXPECT_NE(content.find("[<"), std::string::npos);
  EXPECT_EQ(count(content, "ET\r\n"), shows.size());
}

// A justified paragraph of Hebrew words over three lines, read from right to left and from
// left to right: each line's ink in the PDF (pdftoppm) starts where the preview's does,
// within 2.5 pixels, and its words (pdftotext -bbox) show the last line, not justified, at
// the right edge of the others when the text reads right to left, at their left otherwise.
TEST(frxExportPDFText, AJustifiedParagraphsLastLineStandsWhereThePreviewDrawsIt) {
  constexpr int kLeft = 10, kTop = 100, kWidth = 200, kHeight = 90;
  constexpr int kPageWidth = kLeft + kWidth + 10, kPageHeight = kTop + kHeight + 10;
  const String text = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05DE\u05E8\u05E7 \u05E2\u05D5\u05E3 "
                      u"\u05E2\u05DD \u05D0\u05D5\u05E8\u05D6 \u05D5\u05DC\u05D7\u05DD \u05D8\u05E8\u05D9 "
                      u"\u05D1\u05D1\u05D5\u05E7\u05E8 \u05DB\u05DC \u05D9\u05D5\u05DD";
  for (const bool rightToLeft : {true, false}) {
    SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
    TMemo memo(text, u"DejaVu Sans", 14);
    memo.view.SetBounds(kLeft, kTop, kWidth, kHeight);
    memo.view.SetHAlign(haBlock);
    memo.view.SetRTLReading(rightToLeft);
    graphics::TBitmap bitmap;
    bitmap.SetPixelFormat(graphics::pf24bit);
    bitmap.SetSize(kPageWidth, kPageHeight);
    bitmap.Canvas().Brush().SetColor(graphics::clWhite);
    bitmap.Canvas().FillRect(graphics::TRect{0, 0, kPageWidth, kPageHeight});
    memo.view.Draw(bitmap.Canvas(), 1, 1, 0, 0);
    auto filter = MakeFilter();
    const std::string path = WriteTemp(ExportToMemory(*filter, {memo.Export()}));
    const auto page = RunCommand("pdftoppm -r 96 -f 1 -l 1 -x 0 -y 0 -W " + std::to_string(kPageWidth) + " -H " +
                                 std::to_string(kPageHeight) + " -gray '" + path + "' | tail -c " +
                                 std::to_string(kPageWidth * kPageHeight));
    ASSERT_EQ(page.output.size(), std::size_t(kPageWidth * kPageHeight));
    const auto words = RunCommand("pdftotext -bbox '" + path + "' - 2>&1");
    ASSERT_EQ(words.exitCode, 0) << words.output;
    // Each line's left and right edges and its top and bottom, in report pixels, by the top
    // of its words.
    struct Line {
      double left, right, top, bottom;
    };
    std::map<long, Line> lines;
    const auto attribute = [](const std::string& line, const char* name) {
      return std::stod(line.substr(line.find(name) + std::strlen(name) + 2)) / 0.75;
    };
    for (const std::string& line : Lines(words.output)) {
      if (line.find("<word ") == std::string::npos) continue;
      const Line word{attribute(line, "xMin"), attribute(line, "xMax"), attribute(line, "yMin"),
                      attribute(line, "yMax")};
      auto [at, added] = lines.try_emplace(std::lround(word.top), word);
      at->second.left = std::min(at->second.left, word.left);
      at->second.right = std::max(at->second.right, word.right);
    }
    ASSERT_EQ(lines.size(), 3u) << words.output;
    std::vector<Line> placed;
    for (const auto& [key, line] : lines) {
      SCOPED_TRACE(::testing::Message() << "line at " << key);
      // The leftmost ink in the line's rows: all of them, as the two drawings may stand a
      // pixel apart in height and a slanted letter's leftmost ink moves with the rows.
      const auto leftmostInk = [&](const std::function<bool(int x, int y)>& dark) {
        for (int x = kLeft; x < kLeft + kWidth; ++x) {
          for (int y = static_cast<int>(std::lround(line.top)); y <= static_cast<int>(std::lround(line.bottom));
               ++y) {
            if (dark(x, y)) return x;
          }
        }
        return -1;
      };
      const int preview = leftmostInk([&](int x, int y) { return bitmap.ScanLine(y)[x * 3] < 128; });
      EXPECT_GT(preview, 0);
      EXPECT_NEAR(leftmostInk([&](int x, int y) {
                    return static_cast<unsigned char>(page.output[std::size_t(y) * kPageWidth + x]) < 128;
                  }),
                  preview, 2.5);
      placed.push_back(line);
    }
    // The last line is short and stands at the others' reading start.
    EXPECT_LT(placed[2].right - placed[2].left, kWidth / 2);
    if (rightToLeft) {
      EXPECT_NEAR(placed[2].right, placed[0].right, 2.5);
    } else {
      EXPECT_NEAR(placed[2].left, placed[0].left, 2.5);
    }
  }
}

// One text in cells of several widths and font sizes, within one export: each cell wraps
// it as that cell alone would, whatever cell showed the same text before it.
TEST(frxExportPDFText, EachCellWrapsItsOwnText) {
  struct Cell {
    Extended width;
    Integer size;
  };
  const String text = u"Ciorbă de perișoare cu smântână și pâine";
  const auto textObjects = [&](const std::vector<Cell>& cells) {
    std::vector<std::unique_ptr<TMemo>> memos;
    std::vector<PageContent> pages;
    for (const Cell& cell : cells) {
      memos.push_back(std::make_unique<TMemo>(text, u"Liberation Sans", cell.size));
      memos.back()->view.SetBounds(10, 100, cell.width, 300);
      pages.push_back(memos.back()->Export());
    }
    auto filter = MakeFilter();
    std::vector<std::size_t> counts;
    for (const std::string& page : Streams(ExportToMemory(*filter, pages))) {
      if (page.find("BT\r\n") != std::string::npos) counts.push_back(count(page, "ET\r\n"));
    }
    return counts;
  };
  const std::vector<Cell> cells{{400, 10}, {90, 10}, {400, 30}, {400, 10}, {90, 10}};
  std::vector<std::size_t> alone;
  for (const Cell& cell : cells) alone.push_back(textObjects({cell})[0]);
  EXPECT_EQ(alone[0], 1u);
  EXPECT_GT(alone[1], 2u);
  EXPECT_GT(alone[2], 1u);
  EXPECT_EQ(textObjects(cells), alone);
}

// Memos met again after others with the same words but another line spacing, size or
// colour: each page is written as it is when exported alone.
TEST(frxExportPDFText, AMemoMetAgainIsWrittenAsAlone) {
  struct Cell {
    Extended lineSpacing;
    Integer size;
    graphics::TColor color;
  };
  const String text = u"Ciorbă de perișoare cu smântână și pâine";
  const auto textPages = [&](const std::vector<Cell>& cells) {
    std::vector<std::unique_ptr<TMemo>> memos;
    std::vector<PageContent> pages;
    for (const Cell& cell : cells) {
      memos.push_back(std::make_unique<TMemo>(text, u"Liberation Sans", cell.size));
      memos.back()->view.SetBounds(10, 100, 90, 300);
      memos.back()->view.SetLineSpacing(cell.lineSpacing);
      memos.back()->font().SetColor(cell.color);
      pages.push_back(memos.back()->Export());
    }
    auto filter = MakeFilter();
    std::vector<std::string> written;
    for (const std::string& page : Streams(ExportToMemory(*filter, pages))) {
      if (page.find("BT\r\n") != std::string::npos) written.push_back(page);
    }
    return written;
  };
  const std::vector<Cell> cells{{2, 10, graphics::clBlack},
                                {9, 10, graphics::clBlack},
                                {2, 12, graphics::clRed},
                                {2, 10, graphics::clBlack},
                                {9, 10, graphics::clBlack},
                                {2, 12, graphics::clRed}};
  std::vector<std::string> alone;
  for (const Cell& cell : cells) alone.push_back(textPages({cell}).at(0));
  EXPECT_NE(alone[0], alone[1]);
  EXPECT_NE(alone[0], alone[2]);
  EXPECT_EQ(textPages(cells), alone);
}

TEST(frxExportPDFText, CharacterSpacingShiftsByAlignment) {
  struct Case {
    TfrxHAlign align;
    std::size_t tcLines;  // once for the memo, again per line for right and centre
  };
  for (const Case& c : {Case{haLeft, 1}, Case{haRight, 2}, Case{haCenter, 2}}) {
    TMemo memo(u"abcdef");
    memo.view.SetCharSpacing(2);
    memo.view.SetHAlign(c.align);
    const std::string content = pageOf(memo);
    EXPECT_EQ(count(content, "1.50 Tc\r\n"), c.tcLines) << c.align;
  }
  // Centred: the start moves back by half the added spacing, (6 - 1) x 1.5 / 2 points.
  TMemo plain(u"abcdef");
  plain.view.SetHAlign(haCenter);
  TMemo spaced(u"abcdef");
  spaced.view.SetHAlign(haCenter);
  spaced.view.SetCharSpacing(2);
  EXPECT_NEAR(operands(pageOf(plain), "Td")[0][0] - operands(pageOf(spaced), "Td")[0][0], 3.75, 0.006);
}

TEST(frxExportPDFText, DecorationsAndUnderlines) {
  TMemo memo(u"Nume");
  memo.font().SetStyle({graphics::fsUnderline, graphics::fsStrikeOut});
  const std::string content = pageOf(memo);
  // Underline and strike-out: 0.8-point rules after the text.
  EXPECT_EQ(count(content, "0.80 w\r\n"), 2u) << content;

  TMemo ruled(u"a");
  ruled.view.SetUnderlines(true);
  TfrxDrawText& measure = GlobalDrawText();
  Extended lh = 0;
  {
    DrawTextLock lock(measure);
    measure.SetFont(ruled.font());
    measure.SetOptions(true, false, false, false, true, true, 0);
    measure.SetGaps(0, 0, 2);
    measure.SetDimensions(1, 1, 1, {12, 101, 309, 150}, {12, 101, 309, 150});
    measure.SetText(*ruled.view.Memo());
    lh = measure.LineHeight() - 2;
  }
  ruled.view.SetHeight(3.5 * lh);
  const auto strokes = operands(pageOf(ruled), "m");
  EXPECT_EQ(strokes.size(), 3u);
}

// Tags in use make a memo an image; with the filter's HTMLTags off, or without a "<" in the
// text, it stays text.
TEST(frxExportPDFText, HTMLTagsDecideBetweenImageAndText) {
  struct Case {
    const char16_t* text;
    bool allowTags, filterTags, asText;
  };
  for (const Case& c : {Case{u"<b>Total</b>", true, true, false}, Case{u"<b>Total</b>", true, false, true},
                        Case{u"<b>Total</b>", false, true, true}, Case{u"Total", true, true, true}}) {
    TMemo memo(c.text);
    memo.view.SetAllowHTMLTags(c.allowTags);
    auto filter = MakeFilter();
    filter->SetHTMLTags(c.filterTags);
    // The picture's stream comes before the page's, so all streams are searched.
    std::string content;
    for (const std::string& stream : Streams(ExportToMemory(*filter, {memo.Export()}))) content += stream;
    EXPECT_EQ(content.find("> Tj") != std::string::npos, c.asText) << content;
    EXPECT_EQ(content.find(" Do") != std::string::npos, !c.asText) << content;
  }
}

// An active highlight writes the text in its font; the memo keeps the highlight's font and
// colour, the fill written before it stays the memo's own.
TEST(frxExportPDFText, AnActiveHighlightLendsItsFontAndColour) {
  TMemo memo(u"Restanță");
  memo.view.SetColor(graphics::clWhite);
  TfrxHighlight* highlight = memo.view.Highlight();
  highlight->Font()->SetName(u"Liberation Sans");
  highlight->Font()->SetSize(12);
  highlight->Font()->SetColor(graphics::clRed);
  highlight->SetColor(graphics::clYellow);
  highlight->SetActive(true);
  const std::string content = pageOf(memo);
  EXPECT_NE(content.find(" 11.90 Tf\r\n[] 0 d\r\n1.00 0.00 0.00 rg\r\n"), std::string::npos) << content;
  EXPECT_EQ(content.find("1 1 0 rg"), std::string::npos) << content;
  EXPECT_NE(content.find("1 1 1 rg"), std::string::npos) << content;
  EXPECT_EQ(memo.view.Font()->Color(), graphics::clRed);
  EXPECT_EQ(memo.view.Color(), graphics::clYellow);
  highlight->SetActive(false);
  EXPECT_NE(pageOf(memo).find(" 11.90 Tf"), std::string::npos);
}

TEST(frxExportPDFText, BoldSimulationStrokesTheGlyphs) {
  AddSimulatedFont(u"DejaVu Serif", {graphics::fsBold});
  TMemo memo(u"Friptură", u"DejaVu Serif");
  memo.font().SetStyle({graphics::fsBold});
  const std::string content = pageOf(memo);
  const std::size_t simulated = content.find(" Td\r\n2 Tr 0.29 w 0 0 0 RG\r\n<");
  ASSERT_NE(simulated, std::string::npos) << content;
  EXPECT_NE(content.find("ET\r\n0 Tr\r\n", simulated), std::string::npos);
}

// A text block of 200 x 200 pixels at (100, 300), rotated by angle, with one recorded run
// of 24-point text, each character advance pixels wide, starting at (x, y) relative to
// the view: positions pinned independently of the layout engine.
struct TRotatedMemo {
  TfrxView view{nullptr};
  TfrxWideStrings lines;
  graphics::TFont font;
  TVectorCanvas records;
  TfrxPDFTextBlock block;

  TRotatedMemo(Integer angle, Integer x, Integer y, const String& text = u"HHHHHH", Integer advance = 24) {
    view.SetName(u"Memo1");
    view.SetBounds(100, 300, 200, 200);
    view.SetColor(graphics::clNone);
    lines.Add(text);
    font.SetName(u"Liberation Sans");
    font.SetSize(24);
    block.Lines = &lines;
    block.Font = &font;
    block.Rotation = angle;
    block.VectorText = &records;
    const std::vector<Integer> dx(text.size(), advance);
    records.ExtTextOutW(x, y, 0, TRect{0, 0, 200, 200}, text.data(), static_cast<Integer>(text.size()), dx.data());
  }
  PageContent Export() {
    return [this](TfrxPDFExport& filter) { filter.ExportText(&view, block); };
  }
};

TEST(frxExportPDFText, RotatedTextNeedsTheMemosRecordedText) {
  TRotatedMemo memo(45, 0, 0);
  memo.block.VectorText = nullptr;
  auto filter = MakeFilter();
  EXPECT_THROW(ExportToMemory(*filter, {memo.Export()}), rtl::Exception);
}

// A rotated memo view is written from what it draws itself: turned text the readers find.
TEST(frxExportPDFText, RotatedMemoViewsWriteWhatTheyDraw) {
  struct Case {
    Integer rotation;
    std::vector<double> turn;  // the first four operands of " cm"
  };
  auto filter = MakeFilter(true);
  std::vector<std::unique_ptr<TMemo>> memos;
  std::vector<PageContent> pages;
  for (const Case& c : {Case{90, {0, 1, -1, 0}}, Case{-90, {0, -1, 1, 0}}, Case{405, {0.71, 0.71, -0.71, 0.71}}}) {
    memos.push_back(std::make_unique<TMemo>(u"Plăcintă", u"Liberation Sans", 14));
    memos.back()->view.SetBounds(200, 200, 150, 150);
    memos.back()->view.SetRotation(c.rotation);
    pages.push_back(memos.back()->Export());
    auto one = MakeFilter();
    const std::string content = Streams(ExportToMemory(*one, {memos.back()->Export()}))[0];
    const auto cm = operands(content, "cm");
    ASSERT_EQ(cm.size(), 1u) << c.rotation << "\n" << content;
    EXPECT_EQ(std::vector<double>(cm[0].begin(), cm[0].begin() + 4), c.turn) << c.rotation;
    EXPECT_NE(content.find("> Tj\r\n"), std::string::npos) << content;
  }
  const std::string path = WriteTemp(ExportToMemory(*filter, pages));
  ExpectReadersAccept(path);
  for (int page = 1; page <= 3; ++page) {
    const auto text = RunCommand("mutool draw -q -F txt -o - '" + path + "' " + std::to_string(page) + " 2>/dev/null");
    EXPECT_NE(text.output.find("Plăcintă"), std::string::npos) << page << ": " << text.output;
  }
}

TEST(frxExportPDFText, RotatedMemosTurnTheirTextAboutTheStart) {
  struct Case {
    Integer angle;
    Integer x, y;
    std::vector<double> rotation;  // the first four operands of " cm"
  };
  const std::vector<Case> cases = {{45, 20, 160, {0.71, 0.71, -0.71, 0.71}},
                                   {90, 60, 190, {0, 1, -1, 0}},
                                   {270, 140, 10, {0, -1, 1, 0}}};
  auto filter = MakeFilter(true);
  std::vector<std::unique_ptr<TRotatedMemo>> memos;
  for (const Case& c : cases) {
    memos.push_back(std::make_unique<TRotatedMemo>(c.angle, c.x, c.y, u"Mămăligă cu brânză", 16));
    const std::string content = pageOf(*memos.back());
    const auto cm = operands(content, "cm");
    ASSERT_EQ(cm.size(), 1u) << content;
    EXPECT_EQ(std::vector<double>(cm[0].begin(), cm[0].begin() + 4), c.rotation) << c.angle;
    EXPECT_NE(content.find(" Td\r\n[<"), std::string::npos) << content;
  }
  std::vector<PageContent> pages;
  for (auto& memo : memos) pages.push_back(memo->Export());
  const std::string path = WriteTemp(ExportToMemory(*filter, pages));
  ExpectReadersAccept(path);
  // pdftotext breaks a 45-degree run apart; mutool's text device follows it.
  for (int page = 1; page <= 3; ++page) {
    const auto text = RunCommand("mutool draw -q -F txt -o - '" + path + "' " + std::to_string(page) + " 2>/dev/null");
    EXPECT_NE(text.output.find("Mămăligă cu brânză"), std::string::npos) << page << ": " << text.output;
    const auto poppler = RunCommand("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + path + "' -");
    EXPECT_TRUE(page == 1 || poppler.output.find("Mămăligă cu brânză") != std::string::npos) << poppler.output;
  }
}

TEST(frxExportPDFText, AMemoAt45DegreesWritesAlongItsDiagonal) {
  TRotatedMemo memo(45, 20, 160);
  auto filter = MakeFilter(true);
  const std::string path = WriteTemp(ExportToMemory(*filter, {memo.Export()}));
  RunCommand("pdftoppm -r 100 -gray -f 1 -l 1 '" + path + "' '" + path + "'");
  std::ifstream in(path + "-1.pgm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();
  std::string pixels(static_cast<std::size_t>(width) * height, '\0');
  in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  std::remove((path + "-1.pgm").c_str());
  // Dark pixels within 4 pixels of a point given in PDF units.
  auto inkNear = [&](double x, double y) {
    const int px = static_cast<int>(x * 100 / 72), py = static_cast<int>(height - y * 100 / 72);
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx)
        if (static_cast<unsigned char>(pixels[static_cast<std::size_t>(py + dy) * width + px + dx]) < 128) return true;
    return false;
  };
  // The run starts at the turned start point and climbs at 45 degrees; its glyphs stand
  // up to the left of the baseline.
  const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
  const double startX = (100 + 20 + 24 * 1.2 * s) * 0.75, startY = 841.8903 - (300 + 160 + 24 * 1.2 * c) * 0.75;
  const double length = 6 * 24 * 0.75;
  for (const double t : {0.2, 0.5, 0.8}) {
    const double x = startX + t * length * c - 6 * s, y = startY + t * length * s + 6 * c;
    EXPECT_TRUE(inkNear(x, y)) << t;
    EXPECT_FALSE(inkNear(x + 40 * s, y - 40 * c)) << t;
  }
}

// Scripts and faces of the day reports and beyond: every text comes back out of the file.
TEST(frxExportPDFText, ReadersShowEveryText) {
  struct Case {
    const char16_t* text;
    const char16_t* font;
    graphics::TFontStyles style;
    bool rtl;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {u"ăâîșț ĂÂÎȘȚ", u"Liberation Sans", {}, false, "ăâîșț ĂÂÎȘȚ"},
      {u"Friptură (porc)", u"Liberation Sans", {graphics::fsBold}, false, "Friptură (porc)"},
      {u"Ioana Bălan", u"Liberation Serif", {graphics::fsItalic}, false, "Ioana Bălan"},
      {u"שלום עולם", u"DejaVu Sans", {}, true, "שלום"},
      {u"cafe\u0301 n\u0303", u"Liberation Serif", {}, false, "cafe"},
      {u"A \U0001D400 B", u"DejaVu Serif", {}, false, "\U0001D400"},
      {u"Liberation Mono 0O", u"Liberation Mono", {}, false, "Liberation Mono 0O"},
      {u"DejaVu Sans Mono", u"DejaVu Sans Mono", {}, false, "DejaVu Sans Mono"},
      {u"Lato text", u"Lato", {}, false, "Lato text"},
      {u"DejaVu bold", u"DejaVu Sans", {graphics::fsBold}, false, "DejaVu bold"},
  };
  std::vector<std::unique_ptr<TMemo>> memos;
  for (const Case& c : cases) {
    memos.push_back(std::make_unique<TMemo>(c.text, c.font, 12));
    memos.back()->view.SetBounds(20, 20 + 40 * memos.size(), 500, 30);
    memos.back()->font().SetStyle(c.style);
    memos.back()->view.SetRTLReading(c.rtl);
  }
  auto filter = MakeFilter(true);
  std::vector<PageContent> pages(300, [](TfrxPDFExport&) {});
  pages[0] = [&](TfrxPDFExport& f) {
    for (auto& memo : memos) f.ExportObject(&memo->view);
  };
  pages[299] = pages[0];
  const std::string path = WriteTemp(ExportToMemory(*filter, pages));
  ExpectReadersAccept(path);
  EXPECT_EQ(ExpectFontsEmbeddedSubsets(path), 10) << RunCommand("pdffonts '" + path + "'").output;
  EXPECT_EQ(PdfInfo(path, "Pages"), "300");
  const auto text = RunCommand("pdftotext -layout -f 1 -l 1 '" + path + "' -");
  for (const Case& c : cases) EXPECT_NE(text.output.find(c.shown), std::string::npos) << c.shown << "\n" << text.output;
}

// The columns holding ink, first and last (exclusive), of rows top .. bottom among width
// pixels of three channels; -1 when none.
std::pair<int, int> inkColumns(const std::function<int(int, int)>& darkness, int width, int top, int bottom) {
  std::pair<int, int> columns{-1, -1};
  for (int x = 0; x < width; ++x)
    for (int y = top; y < bottom; ++y)
      if (darkness(x, y) < 128) {
        if (columns.first == -1) columns.first = x;
        columns.second = x + 1;
        break;
      }
  return columns;
}

// The memo's page rendered at 96 dpi, so a pixel is a report pixel: the ink's columns in
// the memo's rows.
std::pair<int, int> pdfInk(const std::string& path, int top, int bottom) {
  const auto ppm = RunCommand("pdftoppm -r 96 -gray -f 1 -l 1 -x 0 -y 0 -W 600 -H 200 '" + path + "' | tail -c 120000");
  EXPECT_EQ(ppm.output.size(), 120000u);
  if (ppm.output.size() != 120000u) return {-1, -1};
  return inkColumns([&](int x, int y) { return static_cast<unsigned char>(ppm.output[y * 600 + x]); }, 600, top,
                    bottom);
}

// Soft hyphens, zero-width characters, joiners, variation selectors and bidi controls, as
// menu text pasted from a web page carries them, draw nothing and take no room, as on the
// screen, and copy as nothing: the spaces of the line stay spaces.
TEST(frxExportPDFText, InvisibleCharactersNeitherDrawNorCopy) {
  const String pasted =
      u"Ciorb\u0103\u00ADde\u00ADburt\u0103 cu\u200B sm\u00E2nt\u00E2n\u0103\u200D \u2066ardei\u2069 "
      u"\u200Eiute\uFE0F \u202Aproasp\u0103t\u202C\u2060";
  const std::string shown = "Ciorb\xC4\x83" "deburt\xC4\x83 cu sm\xC3\xA2nt\xC3\xA2n\xC4\x83 ardei iute proasp\xC4\x83t";
  TMemo memo(pasted);
  memo.view.SetBounds(20, 20, 560, 30);
  auto filter = MakeFilter(true);
  const std::string path = WriteTemp(ExportToMemory(*filter, {memo.Export()}));
  ExpectReadersAccept(path);
  EXPECT_EQ(RunCommand("pdftotext '" + path + "' -").output, shown + "\n\n\f");
  EXPECT_EQ(RunCommand("mutool draw -q -F txt '" + path + "' 2>/dev/null").output, shown + "\n\n\f\n");
  // One word per group of letters, not per line.
  const auto bbox = RunCommand("pdftotext -bbox '" + path + "' - | grep -c '<word '");
  EXPECT_EQ(bbox.output, "6\n");

  // The ink spans what the preview draws for the line without them, and what the PDF
  // of that line shows.
  TMemo clean(rtl::UTF8ToString(shown));
  clean.view.SetBounds(20, 20, 560, 30);
  graphics::TBitmap screen;
  screen.SetPixelFormat(graphics::pf24bit);
  screen.SetSize(600, 200);
  screen.Canvas().Brush().SetColor(graphics::clWhite);
  screen.Canvas().FillRect(graphics::TRect{0, 0, 600, 200});
  clean.view.Draw(screen.Canvas(), 1, 1, 0, 0);
  const auto preview = inkColumns(
      [&](int x, int y) {
        const graphics::TColor c = graphics::ColorToRGB(screen.Canvas().Pixels(x, y));
        return std::min({int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)});
      },
      600, 20, 50);
  const auto drawn = pdfInk(path, 20, 50);
  auto cleanFilter = MakeFilter(true);
  const auto cleanInk = pdfInk(WriteTemp(ExportToMemory(*cleanFilter, {clean.Export()})), 20, 50);
  ASSERT_NE(preview.first, -1);
  EXPECT_NEAR(drawn.first, preview.first, 2);
  EXPECT_NEAR(drawn.second, preview.second, 2);
  EXPECT_EQ(drawn, cleanInk);
}

// The memos drawn by the preview on a white 600 x 200 bitmap: a pixel's darkest channel.
std::function<int(int, int)> previewOf(const std::vector<TfrxMemoView*>& memos) {
  auto bitmap = std::make_shared<graphics::TBitmap>();
  bitmap->SetPixelFormat(graphics::pf24bit);
  bitmap->SetSize(600, 200);
  bitmap->Canvas().Brush().SetColor(graphics::clWhite);
  bitmap->Canvas().FillRect(graphics::TRect{0, 0, 600, 200});
  for (TfrxMemoView* memo : memos) memo->Draw(bitmap->Canvas(), 1, 1, 0, 0);
  return [bitmap](int x, int y) {
    const std::uint8_t* row = bitmap->ScanLine(y);
    return std::min({int(row[x * 3]), int(row[x * 3 + 1]), int(row[x * 3 + 2])});
  };
}

// The same memos in a PDF drawn by poppler at 96 dpi, so a pixel is a report pixel.
std::function<int(int, int)> pdfOf(const std::vector<TfrxMemoView*>& memos) {
  auto filter = MakeFilter();
  const std::string path = WriteTemp(ExportToMemory(*filter, {[&](TfrxPDFExport& f) {
    for (TfrxMemoView* memo : memos) f.ExportObject(memo);
  }}));
  ExpectReadersAccept(path);
  auto ppm = std::make_shared<std::string>(
      RunCommand("pdftoppm -r 96 -gray -f 1 -l 1 -x 0 -y 0 -W 600 -H 200 '" + path + "' | tail -c 120000").output);
  EXPECT_EQ(ppm->size(), 120000u);
  ppm->resize(120000, '\xFF');
  return [ppm](int x, int y) { return static_cast<unsigned char>((*ppm)[y * 600 + x]); };
}

// The runs of rows with ink, as the bands between their midpoints: one band per line.
std::vector<std::pair<int, int>> lineBands(const std::function<int(int, int)>& darkness) {
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < 200; ++y) {
    bool ink = false;
    for (int x = 0; x < 600 && !ink; ++x) ink = darkness(x, y) < 128;
    if (!ink) continue;
    if (!runs.empty() && runs.back().second == y)
      runs.back().second = y + 1;
    else
      runs.emplace_back(y, y + 1);
  }
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    const int middle = (runs[i].second + runs[i + 1].first) / 2;
    runs[i].second = middle;
    runs[i + 1].first = middle;
  }
  if (!runs.empty()) {
    runs.front().first = std::max(0, runs.front().first - 3);
    runs.back().second = std::min(200, runs.back().second + 3);
  }
  return runs;
}

// Paragraphs that fit their lines start where the preview starts them: each first line
// indented by the paragraph gap when left-aligned or justified, centred and right-aligned
// lines placed in the whole width.
TEST(frxExportPDFText, ParagraphGapsAndAlignmentsStandWhereThePreviewDrawsThem) {
  for (const Integer size : {10, 14})
    for (const Extended gap : {20.0L, 30.0L})
      for (const TfrxHAlign align : {haLeft, haCenter, haRight, haBlock}) {
        SCOPED_TRACE(std::to_string(size) + " pt, gap " + std::to_string(static_cast<int>(gap)) + ", alignment " +
                     std::to_string(static_cast<int>(align)));
        TMemo memo(u"Sup\u0103 de zi\r\nCiorb\u0103\r\nP\u00E2ine", u"Liberation Sans", size);
        memo.view.SetBounds(20, 20, 400, 120);
        memo.view.SetParagraphGap(gap);
        memo.view.SetHAlign(align);
        const auto preview = previewOf({&memo.view});
        const auto pdf = pdfOf({&memo.view});
        const auto bands = lineBands(preview);
        ASSERT_EQ(bands.size(), 3u);
        for (const auto& [top, bottom] : bands) {
          const auto onScreen = inkColumns(preview, 600, top, bottom);
          const auto inPdf = inkColumns(pdf, 600, top, bottom);
          EXPECT_NEAR(inPdf.first, onScreen.first, 2) << "rows " << top << "-" << bottom;
          EXPECT_NEAR(inPdf.second, onScreen.second, 2) << "rows " << top << "-" << bottom;
        }
      }
}

// Character spacing goes between letters, as on screen: marks stay on their letters
// (stacked Latin accents no font composes, Hebrew points, Arabic harakat), so the ink spans what the
// preview draws, in every alignment.
TEST(frxExportPDFText, CharacterSpacingLeavesMarksOnTheirLetters) {
  const struct {
    const char* name;
    String text;
    bool rightToLeft;
    TfrxHAlign align;
  } cases[] = {
      {"stacked Latin", u"Cix\u0301rbq\u0306\u0323 m\u0302\u0301i tz\u0302\u0323rg", false, haLeft},
      {"Latin centred", u"Cix\u0301rbq\u0306\u0323 m\u0302\u0301i tz\u0302\u0323rg", false, haCenter},
      {"Hebrew right-aligned", u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \u05DE\u05B8\u05E8\u05B8\u05E7", true,
       haRight},
      {"Arabic right-aligned", u"\u0634\u064E\u0648\u0652\u0631\u064E\u0628\u064E\u0629\u064C \u0639\u064E\u062F\u064E\u0633",
       true, haRight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemo memo(c.text, u"DejaVu Sans", 14);
    memo.view.SetBounds(20, 20, 560, 30);
    memo.view.SetRTLReading(c.rightToLeft);
    memo.view.SetHAlign(c.align);
    memo.view.SetCharSpacing(4);
    const auto onScreen = inkColumns(previewOf({&memo.view}), 600, 20, 50);
    const auto inPdf = inkColumns(pdfOf({&memo.view}), 600, 20, 50);
    ASSERT_NE(onScreen.first, -1);
    EXPECT_NEAR(inPdf.first, onScreen.first, 2);
    EXPECT_NEAR(inPdf.second, onScreen.second, 2);
  }
}

// What each reader copies from page of a file.
std::vector<std::string> copiedByReaders(const std::string& path, int page) {
  const std::string n = std::to_string(page);
  return {RunCommand("pdftotext -f " + n + " -l " + n + " '" + path + "' -").output,
          RunCommand("mutool draw -q -F txt '" + path + "' " + n + " 2>/dev/null").output,
          RunCommand("gs -q -dBATCH -dNOPAUSE -sDEVICE=txtwrite -dFirstPage=" + n + " -dLastPage=" + n +
                     " -sOutputFile=- '" + path + "'")
              .output};
}

// Text once written never changes: a mark first drawn inside another glyph's cluster (the
// fatha of a lam-alef ligature, the hamza of a heh with hamza drawn in two glyphs) copies
// with its line as it did, when a later line shows the same mark on its own; the later
// line copies its own mark.
TEST(frxExportPDFText, ALaterMarkOfItsOwnLeavesEarlierLinesAsTheyCopied) {
  const String earlier[] = {u"\u0644\u064E\u0627", u"\u06C0"};
  const String later[] = {u"\u0628\u064E", u"\u0654"};
  const auto page = [](const String (&texts)[2]) {
    auto memos = std::make_shared<std::vector<std::unique_ptr<TMemo>>>();
    for (const String& text : texts) {
      memos->push_back(std::make_unique<TMemo>(text, u"DejaVu Sans", 14));
      memos->back()->view.SetBounds(20, 20 + 40 * memos->size(), 300, 30);
      memos->back()->view.SetRTLReading(true);
    }
    return PageContent([memos](TfrxPDFExport& f) {
      for (auto& memo : *memos) f.ExportObject(&memo->view);
    });
  };
  auto aloneFilter = MakeFilter(true);
  const std::string alone = WriteTemp(ExportToMemory(*aloneFilter, {page(earlier)}));
  auto bothFilter = MakeFilter(true);
  const std::string both = WriteTemp(ExportToMemory(*bothFilter, {page(earlier), page(later)}));
  ExpectReadersAccept(both);
  const auto before = copiedByReaders(alone, 1), after = copiedByReaders(both, 1), own = copiedByReaders(both, 2);
  const char* readers[] = {"poppler", "mupdf", "ghostscript"};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(readers[r]);
    EXPECT_EQ(after[r], before[r]);
    // One fatha, in the ligature's text; no hamza beside the heh with hamza.
    EXPECT_EQ(count(after[r], "\u064E"), 1u) << after[r];
    EXPECT_EQ(count(after[r], "\u0654"), 0u) << after[r];
    EXPECT_EQ(count(own[r], "\u064E"), 1u) << own[r];
    EXPECT_EQ(count(own[r], "\u0654"), 1u) << own[r];
  }
}

// Faces near the 65,535 glyphs a font can hold, made by fontTools, with 800 distinct
// characters they lack (all drawn with the missing glyph): every one copies as itself in
// poppler, mupdf and ghostscript, though the codes above the face's glyph ids run out. The
// export runs in a child process that sees only the made faces.
TEST(frxExportPDFText, MissingCharactersOfACrowdedFaceCopyAsThemselves) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs the test again in a process of its own: the folder's name is one both know.
  const auto folder = std::filesystem::path(::testing::TempDir()) / "velmora-crowded";
  std::filesystem::create_directories(folder);
  const std::string conf = (folder / "fonts.conf").string();
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << folder.string() << "</dir><cachedir>"
                      << folder.string() << "/cache</cachedir></fontconfig>\n";
  constexpr char32_t kFirst = 0x4E00;
  constexpr int kMissing = 800;
  String text;
  for (int i = 0; i < kMissing; ++i) {
    if (i > 0 && i % 40 == 0) text += u"\r\n";
    text += static_cast<char16_t>(kFirst + i);
  }
  for (const int glyphs : {65000, 65535}) {
    SCOPED_TRACE(glyphs);
    const std::string face = (folder / ("crowded-" + std::to_string(glyphs) + ".ttf")).string();
    const std::string path = (folder / ("crowded-" + std::to_string(glyphs) + ".pdf")).string();
    ASSERT_EQ(RunCommand("/usr/bin/python3 '" VELMORA_TEST_DATA_DIR "/fontoracle.py' crowded " +
                         std::to_string(glyphs) + " '" + face + "'")
                  .output,
              std::to_string(glyphs) + "\n");
    EXPECT_EXIT(
        {
          ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
          TMemo memo(text, u"Velmora Crowded " + rtl::UTF8ToString(std::to_string(glyphs)), 10);
          memo.view.SetBounds(20, 20, 700, 400);
          auto filter = MakeFilter(true);
          std::exit(ExportToFile(*filter, path, {memo.Export()}) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ExpectReadersAccept(path);
    const char* readers[] = {"poppler", "mupdf", "ghostscript"};
    const auto copied = copiedByReaders(path, 1);
    for (int r = 0; r < 3; ++r) {
      int once = 0;
      for (int i = 0; i < kMissing; ++i)
        if (count(copied[r], rtl::StringToUTF8(String(1, static_cast<char16_t>(kFirst + i)))) == 1) ++once;
      EXPECT_EQ(once, kMissing) << readers[r] << ": " << copied[r].substr(0, 400);
    }
  }
  std::filesystem::remove_all(folder);
}

// A glyph shown for several texts copies as each of them: characters that share a glyph
// (ohm and omega, the angstrom sign and A with ring, two accented alphas), characters the
// font lacks (all drawn with its missing glyph), and a lone surrogate, which copies as the
// replacement character rather than as a broken UTF-16 unit.
TEST(frxExportPDFText, EveryTextOfASharedGlyphCopiesAsItself) {
  struct Case {
    const char16_t* text;
    const char* copied;
  };
  const Case cases[] = {
      {u"\u03AC\u1F71 \u2126\u03A9 \u212B\u00C5 K\u212A", "\xCE\xAC\xE1\xBD\xB1 \xE2\x84\xA6\xCE\xA9 \xE2\x84\xAB\xC3\x85 K\xE2\x84\xAA"},
      {u"A\U0001F600B \u65E5\u672C Z", "A\xF0\x9F\x98\x80" "B \xE6\x97\xA5\xE6\x9C\xAC Z"},
      {u"x\xD800y", "x\xEF\xBF\xBDy"},
  };
  std::vector<std::unique_ptr<TMemo>> memos;
  std::string expected;
  for (const Case& c : cases) {
    memos.push_back(std::make_unique<TMemo>(c.text));
    memos.back()->view.SetBounds(20, 20 + 40 * memos.size(), 500, 30);
    expected += std::string(c.copied) + "\n";
  }
  expected += "\n\f";
  // Twice, so the glyphs come again after their first texts.
  auto filter = MakeFilter(true);
  const PageContent page = [&](TfrxPDFExport& f) {
    for (auto& memo : memos) f.ExportObject(&memo->view);
  };
  const std::string pdf = ExportToMemory(*filter, {page, page});
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  EXPECT_EQ(ExpectFontsEmbeddedSubsets(path), 1);
  EXPECT_EQ(RunCommand("pdftotext -f 2 -l 2 '" + path + "' -").output, expected);
  EXPECT_EQ(RunCommand("pdftotext -f 1 -l 1 '" + path + "' -").output, expected);
  // The map holds whole characters only: no half of a surrogate pair stands alone.
  const auto maps = RunCommand("qpdf --qdf --object-streams=disable '" + path + "' - | grep -a '^<[0-9A-F]*> <'");
  for (const std::string& entry : Lines(maps.output)) {
    const std::string target = entry.substr(entry.rfind('<') + 1, entry.rfind('>') - entry.rfind('<') - 1);
    for (std::size_t at = 0; at + 4 <= target.size(); at += 4) {
      const unsigned unit = std::stoul(target.substr(at, 4), nullptr, 16);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        ASSERT_LT(at + 8, target.size() + 1) << entry;
        const unsigned next = std::stoul(target.substr(at + 4, 4), nullptr, 16);
        EXPECT_TRUE(next >= 0xDC00 && next <= 0xDFFF) << entry;
        at += 4;
      } else {
        EXPECT_FALSE(unit >= 0xDC00 && unit <= 0xDFFF) << entry;
      }
    }
  }
}

// A face that stands in for another is named in the keywords of each export; the
// property itself keeps what was set.
// Sizes a report file can give a memo that no page can hold: the file stays valid for
// every reader, and the memo beside keeps its text. A ruled memo far taller than its page
// draws the lines the page shows, not one per line of its height. An infinite size is
// refused, as for any drawing.
TEST(frxExportPDFText, MemosOfSizesNoPageHoldsLeaveAValidFile) {
  const struct {
    Extended width, height;
  } sizes[] = {{300, 1e300L}, {-1e308L, 50}, {1e308L, 1e308L}, {300, -1e300L}, {300, 9e5L}, {1e4000L, 50}};
  for (const auto& size : sizes) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%Lg x %Lg", size.width, size.height);
    SCOPED_TRACE(shown);
    TMemo huge(u"Sup\u0103 de zi\r\nCiorb\u0103");
    huge.view.SetBounds(10, 100, size.width, size.height);
    huge.view.Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    huge.view.SetColor(graphics::clYellow);
    huge.view.SetUnderlines(true);
    TMemo beside(u"Total 125");
    beside.view.SetBounds(10, 20, 300, 30);
    auto filter = MakeFilter();
    const std::string path = ::testing::TempDir() + "/huge-memo.pdf";
    std::remove(path.c_str());
    const bool written = ExportToFile(*filter, path, {[&](TfrxPDFExport& f) {
      f.ExportObject(&huge.view);
      f.ExportObject(&beside.view);
    }});
    ASSERT_EQ(written, std::isfinite(size.width) && std::isfinite(size.height));
    if (!written) continue;
    ExpectReadersAccept(path);
    EXPECT_NE(RunCommand("pdftotext '" + path + "' -").output.find("Total 125"), std::string::npos);
    // An A4 page holds fewer than a hundred lines of ten-point text.
    std::ifstream in(path, std::ios::binary);
    const std::string pdf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t strokes = 0;
    for (std::size_t at = pdf.find(" l\r\n"); at != std::string::npos; at = pdf.find(" l\r\n", at + 1)) ++strokes;
    EXPECT_LT(strokes, 100U);
  }
}

TEST(frxExportPDFText, SubstitutedFacesGoIntoTheKeywordsOnce) {
  TMemo arial(u"Raport", u"Arial");
  TMemo again(u"comenzi", u"Arial");
  auto filter = MakeFilter();
  filter->SetKeywords(u"zi;");
  const std::string first = ExportToMemory(*filter, {arial.Export(), again.Export()});
  const std::string second = ExportToMemory(*filter, {arial.Export(), again.Export()});
  EXPECT_EQ(filter->Keywords(), u"zi;");
  const std::string path = WriteTemp(first);
  EXPECT_EQ(PdfInfo(path, "Keywords"), "zi;Arial - Liberation Sans;");
  EXPECT_EQ(PdfInfo(WriteTemp(second), "Keywords"), "zi;Arial - Liberation Sans;");
}

// Two pages, a font first used on each: each font's objects come together at the end,
// its Type0 font under the number its first page reserved.
TEST(frxExportPDFText, FontObjectsAreNumberedInOrderOfFirstUse) {
  TMemo a(u"Liberation", u"Liberation Sans");
  TMemo b(u"DejaVu", u"DejaVu Sans");
  auto filter = MakeFilter();
  const std::string pdf = ExportToMemory(*filter, {a.Export(), b.Export()});
  auto object = [&](int n) {
    const std::size_t at = pdf.find("\r\n" + std::to_string(n) + " 0 obj\r\n");
    return at == std::string::npos ? std::string() : pdf.substr(at + 2, pdf.find("endobj", at) - at);
  };
  struct Case {
    int number;
    const char* holds;
  };
  for (const Case& c : {Case{2, "stream"}, Case{3, "/Subtype /Type0"}, Case{4, "/Type /Page"}, Case{5, "stream"},
                        Case{6, "/Subtype /Type0"}, Case{7, "/Type /Page"}, Case{8, "/Length"},
                        Case{9, "/FontFile2 8 0 R"}, Case{10, "beginbfchar"}, Case{11, "/Ordering (Identity)"},
                        Case{12, "/CIDSystemInfo 11 0 R"}, Case{13, "/Length"},
                        Case{14, "/FontFile2 13 0 R"}, Case{15, "beginbfchar"}, Case{16, "/Ordering (Identity)"},
                        Case{17, "/FontDescriptor 14 0 R"}, Case{1, "/Kids [4 0 R 7 0 R ]"}, Case{18, "/Producer"},
                        Case{19, "/Type /Catalog"}}) {
    EXPECT_NE(object(c.number).find(c.holds), std::string::npos) << c.number << ": " << object(c.number);
  }
  EXPECT_NE(object(3).find("/DescendantFonts [12 0 R]"), std::string::npos);
  EXPECT_NE(object(6).find("/DescendantFonts [17 0 R]"), std::string::npos);
  EXPECT_NE(object(3).find("+Liberation"), std::string::npos);
  EXPECT_NE(object(6).find("+DejaVu"), std::string::npos);
  EXPECT_NE(pdf.find("xref\r\n0 20\r\n"), std::string::npos);
  // Page 2's resources name both fonts: the list only grows.
  EXPECT_NE(object(7).find("/Font << /F0 3 0 R /F1 6 0 R >>"), std::string::npos) << object(7);
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  EXPECT_EQ(ExpectFontsEmbeddedSubsets(path), 2);
}

}  // namespace
}  // namespace velmora::report
