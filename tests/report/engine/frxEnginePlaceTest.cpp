// Placing bands: splitting across pages, pages that cannot hold a band, endless pages,
// cancelling a run, shifting objects and subreports.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "report/core/frxDMPClass.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"
#include "tests/report/engine/EngineFixture.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

class frxEnginePlace : public EngineReportTest {
 protected:
  // Two rows of a split band, each a framed text 20 px wide turned by the rotation and as
  // tall as its text runs.
  void PrepareTurnedRows(const String& dish, Integer rotation) {
    SetUp();
    auto* master = AddSplitBand(0, 20, 2);
    TfrxMemoView* memo = AddMemo(master, dish);
    memo->SetWidth(20);
    memo->Font()->SetName(u"Liberation Sans");
    memo->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    memo->SetRotation(rotation);
    memo->SetStretchMode(smActualHeight);
    Prepare();
  }
  // A data band of that many rows that grows with its objects and splits across pages.
  TfrxMasterData* AddSplitBand(Extended top, Extended height, Integer rows = 1) {
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", top, height);
    master->SetRowCount(rows);
    master->SetAllowSplit(true);
    master->SetStretched(true);
    return master;
  }
  // Orders "Rândul 1" to "Rândul <count>", all in slot 1 and of that dish.
  void AddNumberedOrders(int count, const String& dish = u"x") {
    std::vector<std::vector<Variant>> rows;
    for (int i = 1; i <= count; ++i) rows.push_back({Variant(u"Rândul " + IntToStr(i)), Variant(1), Variant(dish)});
    AddOrders(rows);
  }
};
using velmora::testing::RunCommand;

std::vector<Extended> bandHeights(const std::vector<std::vector<ShownBand>>& sheets, const String& name) {
  std::vector<Extended> heights;
  for (const auto& sheet : sheets)
    for (const ShownBand& band : sheet)
      if (band.name == name) heights.push_back(band.height);
  return heights;
}

// The prepared report written by the PDF writer into target; without drawnTags a text
// whose tags are in use is written as text rather than as a picture.
void exportPdf(TfrxPreviewPages& prepared, const velmora::testing::TempFile& target, bool drawnTags = true) {
  StartReportPdf();
  TfrxPDFExport filter(nullptr);
  filter.SetShowDialog(false);
  filter.SetHTMLTags(drawnTags);
  filter.SetFileName(UTF8ToString(target.Path()));
  ASSERT_TRUE(prepared.Export(&filter));
}

// The bounding box of what each page of a PDF draws, as ghostscript's bbox device finds
// it ("0 0 0 0" for a page with no mark on it), one entry per page.
std::vector<std::string> drawnBoxes(const std::string& path) {
  const auto run = RunCommand("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox '" + path + "' 2>&1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> boxes;
  const std::string key = "%%BoundingBox: ";
  for (std::size_t at = run.output.find(key); at != std::string::npos; at = run.output.find(key, at + 1))
    boxes.push_back(run.output.substr(at + key.size(), run.output.find('\n', at) - at - key.size()));
  return boxes;
}

// A picture of one colour.
std::unique_ptr<graphics::TPngImage> SolidPng(graphics::TColor colour) {
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(4, 4);
  bitmap.Canvas().Brush().SetColor(colour);
  bitmap.Canvas().FillRect(graphics::TRect{0, 0, 4, 4});
  auto png = std::make_unique<graphics::TPngImage>();
  png->Assign(&bitmap);
  return png;
}

// One page of a PDF as pdftoppm draws it, 36 pixels per inch.
struct RenderedPage {
  int width = 0, height = 0;
  std::string rgb;
  // Pixels within 60 of the colour on every channel, in the dot rows from firstRow down.
  int Count(int red, int green, int blue, int firstRow = 0) const {
    int count = 0;
    for (std::size_t i = static_cast<std::size_t>(firstRow) * width * 3; i + 2 < rgb.size(); i += 3)
      if (std::abs(static_cast<unsigned char>(rgb[i]) - red) <= 60 &&
          std::abs(static_cast<unsigned char>(rgb[i + 1]) - green) <= 60 &&
          std::abs(static_cast<unsigned char>(rgb[i + 2]) - blue) <= 60)
        ++count;
    return count;
  }
  bool Inked() const {
    return std::any_of(rgb.begin(), rgb.end(), [](char c) { return static_cast<unsigned char>(c) < 200; });
  }
};

std::vector<RenderedPage> RenderedPages(const std::string& pdf) {
  const std::filesystem::path folder = pdf + "-pages";
  std::filesystem::create_directories(folder);
  const auto run = RunCommand("pdftoppm -r 36 '" + pdf + "' '" + (folder / "p").string() + "' 2>&1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // pdftoppm pads the page numbers to one width, so the names sort in page order.
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<RenderedPage> pages;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    RenderedPage& page = pages.emplace_back();
    std::string magic;
    int maxValue = 0;
    in >> magic >> page.width >> page.height >> maxValue;
    in.get();
    EXPECT_EQ(magic, "P6") << file;
    page.rgb.resize(static_cast<std::size_t>(page.width) * page.height * 3);
    in.read(page.rgb.data(), static_cast<std::streamsize>(page.rgb.size()));
  }
  std::filesystem::remove_all(folder);
  return pages;
}

// The text pdftotext finds on each page of a PDF.
std::vector<std::string> TextPerPage(const std::string& pdf, std::size_t pages) {
  std::vector<std::string> texts;
  for (std::size_t page = 1; page <= pages; ++page) {
    const std::string number = std::to_string(page);
    const auto shown = RunCommand("pdftotext -f " + number + " -l " + number + " '" + pdf + "' - 2>&1");
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    texts.push_back(shown.output);
  }
  return texts;
}

TEST_F(frxEnginePlace, AllowSplitContinuesATextOnTheNextPage) {
  auto* master = AddSplitBand(0, 10);
  auto* text = AddText(master, u"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n21\n22\n23\n24\n25");
  text->SetStretchMode(smActualHeight);
  Prepare();
  // The first part fills the 200.5-pixel body with 20 lines; the rest goes on.
  auto expectTwoParts = [this] {
    const std::vector<Extended> heights = bandHeights(Sheets(), u"MasterData1");
    ASSERT_EQ(heights.size(), 2u);
    EXPECT_NEAR(static_cast<double>(heights[0]), 200.5, 1e-6);
    EXPECT_NEAR(static_cast<double>(heights[1]), 50, 1e-6);
  };
  ASSERT_EQ(Sheets().size(), 2u);
  expectTwoParts();
  // Without AllowSplit the band is taller than the page: it is split all the same.
  master->SetAllowSplit(false);
  Prepare();
  expectTwoParts();
}

TEST_F(frxEnginePlace, PagesThatCannotHoldAnythingStillEnd) {
  struct Case {
    const char* what;
    Extended lineHeight;
    Extended headerHeight;
    bool allowSplit;
  };
  for (const Case& c : {Case{"a line taller than the page", 300, 0, true},
                        Case{"header and footer fill the page, split", 10, 100, true},
                        Case{"header and footer fill the page, whole", 10, 100, false}}) {
    SetUp();
    if (c.headerHeight > 0) {
      AddBand<TfrxPageHeader>(u"PageHeader1", 0, c.headerHeight);
      AddBand<TfrxPageFooter>(u"PageFooter1", 300, 100.5L);
    }
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 150, 20);
    master->SetRowCount(3);
    master->SetAllowSplit(c.allowSplit);
    master->SetStretched(true);
    auto* text = AddText(master, u"a\nb");
    text->LineHeight = c.lineHeight;
    text->SetStretchMode(smActualHeight);
    Prepare();
    EXPECT_LE(Sheets().size(), 4u) << c.what;
    // Each row goes out once, on a part that ends above the footer; where the header and
    // the footer leave no room at all it stands whole below the header, as on no room it
    // would show nothing. A row that starts below the page's end leaves an empty part there
    // and goes on.
    const Extended partBottom = 200.5L - (c.headerHeight > 0 ? 100.5L : 0);
    int rowsShown = 0;
    for (const auto& sheet : Sheets())
      for (const ShownBand& band : sheet)
        if (band.name == u"MasterData1") {
          rowsShown += band.texts.empty() ? 0 : 1;
          if (c.headerHeight == 0) {
            EXPECT_LE(static_cast<double>(band.top + band.height), static_cast<double>(partBottom) + 1e-6) << c.what;
          } else if (!band.texts.empty()) {
            EXPECT_NEAR(static_cast<double>(band.height), 20, 1e-6) << c.what;
          }
        }
    EXPECT_EQ(rowsShown, 3) << c.what;
  }
}

// A split band never adds a page without placing something on it, whatever its objects:
// every page of the PDF draws something, and each shows what it must.
TEST_F(frxEnginePlace, NoPageOfASplitBandIsLeftEmpty) {
  struct Case {
    const char* what;
    std::function<void(TfrxBand*)> fill;
    std::vector<std::vector<std::string>> textsPerPage;
    std::vector<int> imagePages;
  };
  const auto picture = [](TfrxBand* band, Extended top, Extended height) {
    auto* view = new TfrxPictureView(band);
    view->SetName(u"Picture" + IntToStr(band->Objects().Count()));
    view->SetBounds(0, top, 100, height);
    view->Picture()->SetGraphic(SamplePng().get());
  };
  const auto memo = [this](TfrxBand* band, const String& text, Extended top) {
    TfrxMemoView* view = AddMemo(band, text);
    view->SetTop(top);
    view->SetWidth(150);
    view->Font()->SetName(u"Liberation Sans");
    view->SetStretchMode(smActualHeight);
  };
  String lines;
  for (Integer i = 1; i <= 30; ++i) lines += u"Rândul " + IntToStr(i) + u"\r\n";
  const std::vector<Case> cases = {
      // 150.5 pixels below the header: the picture would fit there, but not from its top.
      {"a picture no fresh part holds from its top",
       [&](TfrxBand* band) {
         picture(band, 30, 140);
         memo(band, u"Sub imagine", 200);
       },
       {{}, {"Sub imagine"}},
       {1}},
      {"band space with nothing in it",
       [&](TfrxBand* band) {
         memo(band, u"Sus", 0);
         picture(band, 400, 40);
         auto* shape = new TfrxShapeView(band);
         shape->SetName(u"Shape1");
         shape->SetBounds(120, 400, 50, 40);
       },
       {{"Sus"}, {}},
       {2}},
      // The second page's header and footer leave 5 pixels, no room for a line: the rest of
      // the text goes out there whole, from its seventh line on, cut at the footer's top,
      // where only the head of that line shows.
      {"a part too low for one line",
       [&](TfrxBand* band) {
         memo(band, lines, 0);
         auto* header = static_cast<TfrxPageHeader*>(page_->FindBand(TfrxPageHeader::StaticClass()));
         header->SetHeight(95);
         header->SetPrintOnFirstPage(false);
         AddBand<TfrxPageFooter>(u"PageFooter1", 400, 100.5L);
       },
       {{"Rândul 1\n", "Rândul 6\n"}, {"Rândul 7\n"}},
       {}},
  };
  for (const Case& c : cases) {
    SetUp();
    AddBand<TfrxPageHeader>(u"PageHeader1", 0, 50);
    auto* master = AddSplitBand(60, 20);
    c.fill(master);
    Prepare();
    ASSERT_EQ(Prepared().Count(), static_cast<Integer>(c.textsPerPage.size())) << c.what << "\n" << Layout();

    velmora::testing::TempFile target("", ".pdf");
    exportPdf(Prepared(), target);
    const std::vector<std::string> boxes = drawnBoxes(target.Path());
    ASSERT_EQ(boxes.size(), c.textsPerPage.size()) << c.what;
    for (std::size_t page = 0; page < boxes.size(); ++page) {
      EXPECT_NE(boxes[page], "0 0 0 0") << c.what << ", page " << page + 1;
      const std::string number = std::to_string(page + 1);
      const auto shown = RunCommand("pdftotext -f " + number + " -l " + number + " '" + target.Path() + "' - 2>&1");
      ASSERT_EQ(shown.exitCode, 0) << shown.output;
      for (const std::string& text : c.textsPerPage[page])
        EXPECT_NE(shown.output.find(text), std::string::npos) << c.what << ", page " << number << ": " << shown.output;
    }
    const auto images = RunCommand("pdfimages -list '" + target.Path() + "' 2>&1");
    ASSERT_EQ(images.exitCode, 0) << images.output;
    std::vector<int> imagePages;
    std::istringstream rows(images.output);
    std::string row;
    for (int skip = 0; skip < 2 && std::getline(rows, row); ++skip) {}
    while (std::getline(rows, row)) imagePages.push_back(std::stoi(row));
    EXPECT_EQ(imagePages, c.imagePages) << c.what << "\n" << images.output;
  }
}

// A line of text as a page shows it: where its top is (pixels of the page) and its words.
struct ShownLine {
  double top = 0, bottom = 0;
  std::string text;
};

// The lines the preview draws on each prepared page, with the text box each was drawn in
// (the box of the last text of the page).
std::vector<std::vector<ShownLine>> PreviewLines(TfrxPreviewPages& prepared, std::vector<TRect>& boxes) {
  std::vector<std::vector<ShownLine>> pages;
  for (Integer index = 0; index < prepared.Count(); ++index) {
    graphics::TMetafile metafile;
    {
      graphics::TMetafileCanvas canvas(metafile, 0);
      prepared.DrawPage(index, &canvas, 1, 1, 0, 0, false);
    }
    auto& lines = pages.emplace_back();
    TRect& box = boxes.emplace_back();
    for (const graphics::TDrawRecord& record : metafile.Records()) {
      if (record.Kind != graphics::TDrawKind::ExtTextOut) continue;
      box = record.Rect;
      const double top = record.Origin.Y;
      // Runs of one line (a style change starts a run) share its top.
      if (lines.empty() || lines.back().top != top)
        lines.push_back({top, top + std::abs(record.Font.Height), ""});
      lines.back().text += StringToUTF8(record.Text);
    }
  }
  return pages;
}

// The lines pdftotext finds on each page of a PDF: its words put together by the top of
// their boxes (pixels of the page), left to right, without the blanks between them.
std::vector<std::vector<ShownLine>> PdfLines(const std::string& pdf) {
  const auto run = RunCommand("pdftotext -bbox '" + pdf + "' - 2>&1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const auto pixels = [](const std::string& tag, const std::string& name) {
    const std::size_t at = tag.find(name + "=\"");
    return at == std::string::npos ? 0.0 : std::stod(tag.substr(at + name.size() + 2)) * 96 / 72;
  };
  struct Word {
    double top, bottom, left;
    std::string text;
  };
  std::vector<std::vector<Word>> words;
  std::istringstream rows(run.output);
  for (std::string row; std::getline(rows, row);) {
    if (row.find("<page ") != std::string::npos) {
      words.emplace_back();
    } else if (const std::size_t at = row.find("<word "); at != std::string::npos && !words.empty()) {
      const std::size_t start = row.find('>', at) + 1;
      words.back().push_back({pixels(row, "yMin"), pixels(row, "yMax"), pixels(row, "xMin"),
                              row.substr(start, row.find("</word>") - start)});
    }
  }
  std::vector<std::vector<ShownLine>> pages;
  for (auto& page : words) {
    std::sort(page.begin(), page.end(), [](const Word& a, const Word& b) {
      return std::abs(a.top - b.top) > 0.5 ? a.top < b.top : a.left < b.left;
    });
    auto& lines = pages.emplace_back();
    for (const Word& word : page) {
      if (lines.empty() || std::abs(lines.back().top - word.top) > 0.5) lines.push_back({word.top, word.bottom, ""});
      lines.back().text += word.text;
    }
  }
  return pages;
}

// Rows written in tags and split over pages: each row shows once, inside its part's box,
// whatever the alignment, in the preview's drawing and in the PDF's text (written as text,
// so that its lines can be read back). A part that ended with the tags opening the next row
// would gain a blank line below its rows, which lifts them by a line (bottom) or half a
// line (centre), the first above the box.
TEST_F(frxEnginePlace, TaggedRowsOfASplitTextShowOnceInsideTheirBox) {
  // Each row wraps onto a second line, so that a justified row stretches its first.
  std::string rows;
  String text;
  for (Integer i = 1; i <= 24; ++i) {
    rows += "Row" + std::to_string(i) + "ciorbădeperișoare";
    text += u"<b>Row " + IntToStr(i) + u"</b> <i>ciorbă de perișoare</i>\r\n";
  }
  const auto withoutBlanks = [](std::string line) {
    std::erase(line, ' ');
    return line;
  };
  struct Case {
    const char* name;
    TfrxVAlign valign;
    TfrxHAlign halign;
  };
  const Case cases[] = {{"top", vaTop, haLeft},         {"centre", vaCenter, haLeft}, {"bottom", vaBottom, haLeft},
                        {"top, block", vaTop, haBlock}, {"centre, block", vaCenter, haBlock},
                        {"bottom, block", vaBottom, haBlock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto* master = AddSplitBand(0, 20);
    TfrxMemoView* memo = AddMemo(master, text);
    memo->SetWidth(150);
    memo->Font()->SetName(u"Liberation Sans");
    memo->SetAllowHTMLTags(true);
    memo->SetVAlign(c.valign);
    memo->SetHAlign(c.halign);
    memo->SetStretchMode(smActualHeight);
    Prepare();
    ASSERT_GE(Prepared().Count(), 2) << Layout();

    std::vector<TRect> boxes;
    // The words of the lines that lie inside their page's box, in page order; slack allows
    // for a reader's line box, which reaches from the font's ascent to its descent.
    const auto inside = [&](const std::vector<std::vector<ShownLine>>& pages, double slack) {
      std::string shown;
      for (std::size_t page = 0; page < pages.size() && page < boxes.size(); ++page)
        for (const ShownLine& line : pages[page])
          if (line.top >= boxes[page].Top - slack && line.bottom <= boxes[page].Bottom + slack)
            shown += withoutBlanks(line.text);
      return shown;
    };
    const auto preview = PreviewLines(Prepared(), boxes);
    EXPECT_EQ(inside(preview, 0), rows) << "preview";

    velmora::testing::TempFile target("", ".pdf");
    exportPdf(Prepared(), target, false);
    const auto pdf = PdfLines(target.Path());
    EXPECT_EQ(inside(pdf, 2), rows) << "PDF";
    // The PDF puts each line where the preview draws it. A reader's line box starts at the
    // font's ascent, below the top of the preview's character cell, by the same distance for
    // every line, within the rounding of the two (the preview to whole pixels, the PDF from
    // the box's foot for bottom alignment); a row moved by a line or half a line is far out.
    ASSERT_EQ(pdf.size(), preview.size());
    ASSERT_FALSE(pdf[0].empty() || preview[0].empty());
    const double below = pdf[0][0].top - preview[0][0].top;
    for (std::size_t page = 0; page < pdf.size(); ++page) {
      EXPECT_EQ(pdf[page].size(), preview[page].size()) << "page " << page + 1;
      for (std::size_t line = 0; line < std::min(pdf[page].size(), preview[page].size()); ++line) {
        EXPECT_EQ(pdf[page][line].text, withoutBlanks(preview[page][line].text)) << "page " << page + 1;
        EXPECT_NEAR(pdf[page][line].top - preview[page][line].top, below, 2.5)
            << "page " << page + 1 << ": " << pdf[page][line].text;
      }
    }
  }
}

// A turned text runs across its lines, so it is not split by lines: taller than the room
// left on the page, it goes whole to the next one, where it fits.
TEST_F(frxEnginePlace, ATurnedTextGoesWholeToTheNextPage) {
  const String dish = u"Ciorbă de perișoare";
  for (const Integer rotation : {90, 270, -90}) {
    SCOPED_TRACE(rotation);
    PrepareTurnedRows(dish, rotation);
    // Each row is taller than half the page: the second starts a page of its own, and no
    // box is left without its text.
    const auto sheets = Sheets();
    ASSERT_EQ(sheets.size(), 2u) << Layout();
    for (const auto& sheet : sheets) {
      std::vector<String> texts;
      for (const ShownBand& band : sheet) texts.insert(texts.end(), band.texts.begin(), band.texts.end());
      EXPECT_EQ(texts, std::vector<String>{dish}) << Layout();
    }
  }
}

// Random rows in random tags, split over pages and page columns below headers of random
// height, in each vertical alignment: every row's mark shows exactly once in the preview,
// in a line that starts inside the box of the part it was drawn in.
TEST_F(frxEnginePlace, RandomTaggedRowsSplitOverPagesAndColumnsShowOnceInsideTheirBoxes) {
  const String opens[] = {u"", u"<b>", u"<i>", u"<u>", u"<strike>", u"<sup>", u"<sub>", u"<font color=red>",
                          u"<b><i>", u"<font color=\"#00FF00\"><u>"};
  std::mt19937 random(67);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 24; ++round) {
    const TfrxVAlign align = std::array{vaTop, vaCenter, vaBottom}[round % 3];
    const Integer columns = 1 + static_cast<Integer>(pick(2));
    std::vector<std::string> marks;
    String text;
    const std::size_t rows = 10 + pick(30);
    for (std::size_t i = 1; i <= rows; ++i) {
      const std::string mark = "R" + std::to_string(i) + "x";
      marks.push_back(mark);
      String row = opens[pick(std::size(opens))] + UTF8ToString(mark);
      for (std::size_t w = pick(4); w > 0; --w) row += pick(2) == 0 ? u" word" : u" <b>w</b>ord";
      if (pick(3) == 0) row += u"</b></i>";
      text += row + (i < rows ? u"\r\n" : u"");
      if (pick(6) == 0) text += u"<i></i>\r\n";
    }
    SCOPED_TRACE("round " + std::to_string(round) + " align " + std::to_string(align) + " columns " +
                 std::to_string(columns) + ": " + StringToUTF8(text));
    SetUp();
    page_->SetColumns(columns);
    AddBand<TfrxPageHeader>(u"PageHeader1", 0, 5 + static_cast<Extended>(pick(40)));
    auto* master = AddSplitBand(60, 20);
    TfrxMemoView* memo = AddMemo(master, text);
    memo->SetWidth(columns == 1 ? 80 + static_cast<Extended>(pick(100)) : 60 + static_cast<Extended>(pick(30)));
    memo->Font()->SetName(u"Liberation Sans");
    memo->SetAllowHTMLTags(true);
    memo->SetVAlign(align);
    memo->SetStretchMode(smActualHeight);
    Prepare();

    std::map<std::string, int> shown;
    std::map<std::string, std::string> outside;
    for (Integer index = 0; index < Prepared().Count(); ++index) {
      graphics::TMetafile metafile;
      {
        graphics::TMetafileCanvas canvas(metafile, 0);
        Prepared().DrawPage(index, &canvas, 1, 1, 0, 0, false);
      }
      std::vector<std::pair<ShownLine, TRect>> lines;
      for (const graphics::TDrawRecord& record : metafile.Records()) {
        if (record.Kind != graphics::TDrawKind::ExtTextOut) continue;
        const double top = record.Origin.Y;
        if (lines.empty() || lines.back().first.top != top || !(lines.back().second == record.Rect))
          lines.push_back({{top, top + std::abs(record.Font.Height), ""}, record.Rect});
        lines.back().first.text += StringToUTF8(record.Text);
      }
      for (const auto& [line, box] : lines) {
        // A subscript run is lowered by its size, so only the line's top is checked below.
        const bool inside = line.top >= box.Top && line.top < box.Bottom;
        std::istringstream words(line.text);
        for (std::string word; words >> word;) {
          if (word.size() < 2 || word[0] != 'R' || word.back() != 'x') continue;
          if (inside) ++shown[word];
          else
            outside[word] += "page " + std::to_string(index + 1) + " line " + std::to_string(line.top) + ".." +
                             std::to_string(line.bottom) + " box " + std::to_string(box.Top) + ".." +
                             std::to_string(box.Bottom) + "; ";
        }
      }
    }
    for (const std::string& mark : marks) EXPECT_EQ(shown[mark], 1) << mark << " outside: " << outside[mark];
  }
}

// A padded text split below a title of every height: where the room left on the first page
// is less than its gaps and a line, or less than its gaps alone, nothing of it stays there;
// every line shows once, in order.
TEST_F(frxEnginePlace, APaddedTextSplitAtEveryRoomShowsEachLineOnce) {
  std::vector<String> marks;
  String text;
  for (Integer i = 1; i <= 14; ++i) {
    marks.push_back(u"R" + IntToStr(i) + u"x");
    text += marks.back() + u"\r\n";
  }
  for (const Extended gap : {20.0L, 40.0L}) {
    for (Integer title = 100; title <= 200; ++title) {
      SCOPED_TRACE(std::to_string(static_cast<double>(gap)) + " gap below a title of " + std::to_string(title));
      SetUp();
      AddBand<TfrxReportTitle>(u"ReportTitle1", 0, title);
      auto* master = AddSplitBand(220, 20);
      TfrxMemoView* memo = AddMemo(master, text);
      memo->SetGapY(gap);
      memo->SetStretchMode(smActualHeight);
      Prepare();
      std::vector<String> shown;
      for (const auto& sheet : Sheets())
        for (const ShownBand& band : sheet)
          if (band.name == u"MasterData1")
            for (const String& lines : band.texts) {
              auto split = std::make_unique<rtl::TStringList>();
              split->SetText(lines);
              for (Integer i = 0; i < split->Count(); ++i)
                if (!Trim(split->Strings(i)).empty()) shown.push_back(split->Strings(i));
            }
      ASSERT_EQ(shown, marks) << Layout();
    }
  }
}

// Turned texts in split bands, taller than the room left on the page and taller than a
// whole page, at each angle: every box shown holds text, a row shows its words once and
// in order, and the run ends.
TEST_F(frxEnginePlace, TurnedTextsTallerThanTheRoomLeaveNoEmptyBox) {
  const String dishes[] = {u"Ciorbă de perișoare", u"Ciorbă de perișoare cu smântână, ardei iute și pâine de casă"};
  const auto letters = [](const String& text) {
    std::string result;
    for (const char16_t c : text)
      if (c != u' ' && c != u'\r' && c != u'\n') result += StringToUTF8(String(1, c));
    return result;
  };
  for (const String& dish : dishes) {
    for (const Integer rotation : {90, 180, 270, -90}) {
      SCOPED_TRACE(StringToUTF8(dish) + " at " + std::to_string(rotation));
      PrepareTurnedRows(dish, rotation);
      const auto sheets = Sheets();
      ASSERT_LE(sheets.size(), 12u) << Layout();
      std::string shown;
      for (const auto& sheet : sheets)
        for (const ShownBand& band : sheet)
          for (const String& text : band.texts) {
            EXPECT_FALSE(Trim(text).empty()) << "an empty box: " << Layout();
            shown += letters(text);
          }
      if (rotation == 180) EXPECT_EQ(shown, letters(dish) + letters(dish)) << Layout();
      else EXPECT_NE(shown.find(letters(dish.substr(0, 10))), std::string::npos) << Layout();
    }
  }
}

// A sweep over split bands of pictures, shapes and texts of every size and place: each run
// ends within a bounded page count, and every page holds a part of the band with something
// in it.
TEST_F(frxEnginePlace, EveryPageOfASplitBandHoldsSomething) {
  std::mt19937 random(53);
  const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int run = 0; run < 150; ++run) {
    SetUp();
    AddBand<TfrxPageHeader>(u"PageHeader1", 0, 50);
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 60, 20);
    master->SetRowCount(1);
    master->SetAllowSplit(between(0, 1) == 1);
    master->SetStretched(true);
    Extended lowest = 0;
    std::string layout;
    for (int i = between(1, 4); i > 0; --i) {
      const int kind = between(0, 2);
      TfrxView* view = nullptr;
      if (kind == 0) {
        auto* picture = new TfrxPictureView(master);
        picture->Picture()->SetGraphic(SamplePng().get());
        view = picture;
      } else if (kind == 1) {
        view = new TfrxShapeView(master);
      } else {
        String lines;
        for (int line = between(1, 25); line > 0; --line) lines += u"Rândul " + IntToStr(line) + u"\r\n";
        auto* memo = AddMemo(master, lines);
        memo->SetStretchMode(smActualHeight);
        view = memo;
      }
      view->SetName(u"View" + IntToStr(i));
      view->SetBounds(between(0, 300), between(0, 500), between(50, 150), between(5, 250));
      lowest = std::max(lowest, view->Top() + view->Height());
      layout += " " + std::to_string(kind) + "@" + std::to_string(static_cast<int>(view->Top())) + "+" +
                std::to_string(static_cast<int>(view->Height()));
    }
    Prepare();
    // 25 lines of text fill at most three parts; everything else at most one part per
    // 150 pixels of band.
    const Integer bound = static_cast<Integer>(lowest / 150) + 12;
    ASSERT_LE(Prepared().Count(), bound) << "run " << run << ":" << layout;
    for (Integer i = 0; i < Prepared().Count(); ++i) {
      TfrxReportPage* page = Prepared().GetPage(i);
      bool holds = false;
      for (Integer b = 0; b < page->Objects().Count(); ++b) {
        auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
        holds = holds || (band->Name() == u"MasterData1" && band->Objects().Count() > 0);
      }
      EXPECT_TRUE(holds) << "run " << run << ", page " << i + 1 << ":" << layout;
    }
  }
}

// A picture taller than what the page leaves below its header, in a band that splits: the
// run ends, the picture goes out whole on the first part and the text goes on over pages.
TEST_F(frxEnginePlace, ASplitBandWithAPictureTallerThanThePageBodyEnds) {
  AddBand<TfrxPageHeader>(u"PageHeader1", 0, 50);
  auto* master = AddSplitBand(60, 20);
  String lines;
  for (Integer i = 1; i <= 30; ++i) lines += u"Rândul " + IntToStr(i) + u"\r\n";
  TfrxMemoView* text = AddMemo(master, lines);
  text->SetWidth(150);
  text->Font()->SetName(u"Liberation Sans");
  text->SetStretchMode(smActualHeight);
  auto* picture = new TfrxPictureView(master);
  picture->SetName(u"Picture1");
  picture->SetBounds(200, 0, 100, 180);
  picture->Picture()->SetGraphic(SamplePng().get());
  Prepare();
  const Integer pages = Prepared().Count();
  EXPECT_GE(pages, 2);
  EXPECT_LE(pages, 5);

  velmora::testing::TempFile target("", ".pdf");
  exportPdf(Prepared(), target);
  const auto info = RunCommand("pdfinfo '" + target.Path() + "' 2>&1");
  ASSERT_EQ(info.exitCode, 0) << info.output;
  const auto pagesLine = info.output.find("Pages:");
  ASSERT_NE(pagesLine, std::string::npos) << info.output;
  EXPECT_EQ(std::stoi(info.output.substr(pagesLine + 6)), pages) << info.output;
  const auto shown = RunCommand("pdftotext '" + target.Path() + "' - 2>&1");
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  for (const char* line : {"Rândul 1\n", "Rândul 15\n", "Rândul 30\n"})
    EXPECT_NE(shown.output.find(line), std::string::npos) << line << shown.output;
  const auto images = RunCommand("pdfimages -list '" + target.Path() + "' 2>&1");
  ASSERT_EQ(images.exitCode, 0) << images.output;
  EXPECT_EQ(std::count(images.output.begin(), images.output.end(), '\n'), 3) << images.output;
}

// The objects of the prepared pages that start below the page body, as
// "page N: band.object at y" (y from the body's top).
std::vector<std::string> PlacedBelowThePaper(TfrxPreviewPages& prepared, TfrxReportPage& design) {
  const Extended body = (design.PaperHeight() - design.TopMargin() - design.BottomMargin()) * PixelsPerMillimetre;
  std::vector<std::string> below;
  for (Integer i = 0; i < prepared.Count(); ++i) {
    TfrxReportPage* page = prepared.GetPage(i);
    for (Integer b = 0; b < page->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
      for (Integer o = 0; o < band->Objects().Count(); ++o) {
        auto* object = static_cast<TfrxComponent*>(band->Objects().Items(o));
        const Extended y = band->Top() + object->Top();
        if (y >= body - 0.0001L)
          below.push_back("page " + std::to_string(i + 1) + ": " + StringToUTF8(band->Name()) + "." +
                          StringToUTF8(object->Name()) + " at " + std::to_string(static_cast<double>(y)));
      }
    }
  }
  return below;
}

// The bands of the prepared pages, other than page footers, and their objects that reach
// below limit (from the body's top), as "page N: band[.object] to y".
std::vector<std::string> ReachingBelow(TfrxPreviewPages& prepared, Extended limit) {
  std::vector<std::string> below;
  for (Integer i = 0; i < prepared.Count(); ++i) {
    TfrxReportPage* page = prepared.GetPage(i);
    for (Integer b = 0; b < page->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
      if (asClass<TfrxPageFooter>(band) != nullptr) continue;
      const auto check = [&](const TfrxComponent* object, Extended bottom) {
        if (bottom <= limit + 0.0001L) return;
        below.push_back("page " + std::to_string(i + 1) + ": " + StringToUTF8(band->Name()) +
                        (object != band ? "." + StringToUTF8(object->Name()) : std::string()) + " to " +
                        std::to_string(static_cast<double>(bottom)));
      };
      check(band, band->Top() + band->Height());
      for (Integer o = 0; o < band->Objects().Count(); ++o) {
        auto* object = static_cast<TfrxComponent*>(band->Objects().Items(o));
        check(object, band->Top() + object->Top() + object->Height());
      }
    }
  }
  return below;
}

// Where the prepared pages hold a named object: its page (from 1), its top and its bottom
// on the body.
struct Place {
  Integer page = 0;
  Extended top = 0, bottom = 0;
};
Place PlaceOf(TfrxPreviewPages& prepared, const String& name) {
  for (Integer i = 0; i < prepared.Count(); ++i) {
    TfrxReportPage* page = prepared.GetPage(i);
    for (Integer b = 0; b < page->Objects().Count(); ++b) {
      auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
      for (Integer o = 0; o < band->Objects().Count(); ++o) {
        auto* object = static_cast<TfrxComponent*>(band->Objects().Items(o));
        if (object->Name() == name)
          return {i + 1, band->Top() + object->Top(), band->Top() + object->Top() + object->Height()};
      }
    }
  }
  return {};
}

// A split band of thirty lines of text beside a picture that the room between the page
// header and the page's end or its footer cannot hold from where it stands: the picture
// goes out whole on a part that shows it, raised until it ends at the part's bottom, or
// from the part's top when it is taller than the part, cut at the part's bottom; never
// below the paper, where no reader shows it, nor over the page footer.
TEST_F(frxEnginePlace, ASplitBandNeverPlacesAPictureBelowThePaper) {
  struct Case {
    const char* what;
    Extended top, height;
    Extended footerHeight;
    Integer page;
    Extended pageTop, pageBottom;
  };
  // The body is 200.5 pixels under a 50-pixel page header.
  const std::vector<Case> cases = {
      {"taller than the part, starting below the first part", 300, 210, 0, 2, 50, 200.5L},
      {"taller than the part, starting inside the first part", 100, 210, 0, 1, 50, 200.5L},
      {"taller than the part, at the band's top", 0, 210, 0, 1, 50, 200.5L},
      {"as tall as the part, its top a pixel above the part's end", 149.5L, 150, 0, 1, 50.5L, 200.5L},
      {"held by no part from its top", 30, 140, 0, 1, 60.5L, 200.5L},
      {"a sliver of it inside the first part", 150, 100, 0, 1, 100.5L, 200.5L},
      // Parts of 120 pixels above a page footer.
      {"taller than the part above a footer, starting below two parts", 300, 210, 30.5L, 3, 50, 170},
      {"taller than the part above a footer, at the band's top", 0, 210, 30.5L, 1, 50, 170},
      {"held by no part above a footer from its top", 100, 100, 30.5L, 1, 70, 170},
  };
  String lines;
  for (Integer i = 1; i <= 30; ++i) lines += u"Rândul " + IntToStr(i) + u"\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, 50), u"Antet");
    if (c.footerHeight > 0) AddMemo(AddBand<TfrxPageFooter>(u"PageFooter1", 400, c.footerHeight), u"Subsol");
    auto* master = AddSplitBand(60, 20);
    TfrxMemoView* text = AddMemo(master, lines);
    text->SetWidth(150);
    text->Font()->SetName(u"Liberation Sans");
    text->SetStretchMode(smActualHeight);
    auto* picture = new TfrxPictureView(master);
    picture->SetName(u"Picture1");
    picture->SetBounds(200, c.top, 100, c.height);
    picture->SetKeepAspectRatio(false);
    picture->Picture()->SetGraphic(SolidPng(graphics::clRed).get());
    Prepare();
    EXPECT_EQ(PlacedBelowThePaper(Prepared(), *page_), std::vector<std::string>{});
    const Place place = PlaceOf(Prepared(), u"Picture1");
    EXPECT_EQ(place.page, c.page);
    EXPECT_NEAR(static_cast<double>(place.top), static_cast<double>(c.pageTop), 0.01);
    EXPECT_NEAR(static_cast<double>(place.bottom), static_cast<double>(c.pageBottom), 0.01);

    velmora::testing::TempFile target("", ".pdf");
    exportPdf(Prepared(), target);
    const std::vector<RenderedPage> rendered = RenderedPages(target.Path());
    ASSERT_EQ(rendered.size(), static_cast<std::size_t>(Prepared().Count()));
    // The first dot row wholly below the part's bottom, at 36 dots per inch.
    const int belowThePart = static_cast<int>(c.pageBottom * 36 / 96) + 1;
    for (std::size_t i = 0; i < rendered.size(); ++i) {
      // At 36 per inch a 100-pixel-wide picture is 37 dots wide: a whole row of it and more.
      if (static_cast<Integer>(i + 1) == c.page) {
        EXPECT_GT(rendered[i].Count(255, 0, 0), 37 * 10) << "page " << i + 1;
      } else {
        EXPECT_EQ(rendered[i].Count(255, 0, 0), 0) << "page " << i + 1;
      }
      EXPECT_EQ(rendered[i].Count(255, 0, 0, belowThePart), 0) << "below the part, page " << i + 1;
    }
    const std::vector<std::string> texts = TextPerPage(target.Path(), rendered.size());
    for (std::size_t i = 0; c.footerHeight > 0 && i < texts.size(); ++i)
      EXPECT_NE(texts[i].find("Subsol"), std::string::npos) << "page " << i + 1 << ": " << texts[i];
    std::string all;
    for (const std::string& t : texts) all += t;
    for (Integer i = 1; i <= 30; ++i) {
      const std::string line = "Rândul " + std::to_string(i) + "\n";
      EXPECT_NE(all.find(line), std::string::npos) << line;
    }
  }
}

// A row without AllowSplit that the room below the page header (150.5 pixels, 120 above a
// page footer) cannot hold, nor any later page: it is not moved on forever, and what lies
// in its lower part goes to the next page or is cut at the room's end rather than drawn
// below the paper, where no reader shows it, or over the page footer.
TEST_F(frxEnginePlace, ARowTallerThanTheBodyUnderThePageHeaderLeavesNothingBelowThePaper) {
  struct Case {
    const char* what;
    Extended rowHeight;
    Extended lowTop;
    Extended footerHeight = 0;
  };
  for (const Case& c : {Case{"a row ending at the paper's end", 150.5L, 142.5L}, Case{"a row 10 pixels too tall", 160, 152},
                        Case{"a row as tall as the page body", 200.5L, 192.5L},
                        Case{"a row over the footer with nothing in its lower part", 130, 60, 30.5L},
                        Case{"a row whose lowest text crosses the footer's top", 130, 115, 30.5L},
                        Case{"a row whose lowest text lies on the footer", 160, 125, 30.5L},
                        Case{"a row as tall as the page body over a footer", 200.5L, 192.5L, 30.5L}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, 50), u"Antet");
    if (c.footerHeight > 0) AddMemo(AddBand<TfrxPageFooter>(u"PageFooter1", 400, c.footerHeight), u"Subsol");
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 60, c.rowHeight);
    master->SetRowCount(2);
    AddMemo(master, u"Sus");
    TfrxMemoView* low = AddMemo(master, u"Jos");
    low->SetName(u"Low");
    low->SetBounds(0, c.lowTop, 100, 8);
    Prepare();
    EXPECT_EQ(PlacedBelowThePaper(Prepared(), *page_), std::vector<std::string>{});
    EXPECT_EQ(ReachingBelow(Prepared(), 200.5L - c.footerHeight), std::vector<std::string>{}) << Layout();
    EXPECT_NE(PlaceOf(Prepared(), u"Low").page, 0);
    EXPECT_LE(Prepared().Count(), 4);
  }
}

// A sweep over split bands of a text and up to three pictures of every size and place:
// nothing starts below the paper, every page holds a part of the band, and every picture
// shows on some page of the PDF.
TEST_F(frxEnginePlace, ASweepOfSplitBandsShowsEveryPicture) {
  std::mt19937 random(58);
  const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  struct Colour {
    graphics::TColor colour;
    int red, green, blue;
  };
  const Colour colours[] = {{graphics::clRed, 255, 0, 0}, {graphics::clLime, 0, 255, 0}, {graphics::clBlue, 0, 0, 255}};
  int pictures = 0;
  for (int run = 0; run < 60; ++run) {
    SetUp();
    AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, 50), u"Antet");
    auto* master = AddSplitBand(60, 20);
    String lines;
    for (Integer i = 1; i <= 30; ++i) lines += u"Rândul " + IntToStr(i) + u"\r\n";
    TfrxMemoView* text = AddMemo(master, lines);
    text->SetBounds(0, between(0, 100), 150, 20);
    text->Font()->SetName(u"Liberation Sans");
    text->SetStretchMode(smActualHeight);
    std::string layout;
    const int count = between(1, 3);
    for (int p = 0; p < count; ++p) {
      auto* picture = new TfrxPictureView(master);
      picture->SetName(u"Picture" + IntToStr(p));
      picture->SetBounds(200 + 110 * p, between(0, 600), 100, between(20, 260));
      picture->SetKeepAspectRatio(false);
      picture->Picture()->SetGraphic(SolidPng(colours[p].colour).get());
      layout += " " + std::to_string(static_cast<int>(picture->Top())) + "+" +
                std::to_string(static_cast<int>(picture->Height()));
    }
    pictures += count;
    Prepare();
    const std::string where = "run " + std::to_string(run) + ":" + layout;
    EXPECT_EQ(PlacedBelowThePaper(Prepared(), *page_), std::vector<std::string>{}) << where;
    for (Integer i = 0; i < Prepared().Count(); ++i) {
      TfrxReportPage* page = Prepared().GetPage(i);
      bool holds = false;
      for (Integer b = 0; b < page->Objects().Count(); ++b) {
        auto* band = static_cast<TfrxComponent*>(page->Objects().Items(b));
        holds = holds || (band->Name() == u"MasterData1" && band->Objects().Count() > 0);
      }
      EXPECT_TRUE(holds) << where << ", page " << i + 1;
    }

    velmora::testing::TempFile target("", ".pdf");
    exportPdf(Prepared(), target);
    const std::vector<RenderedPage> rendered = RenderedPages(target.Path());
    ASSERT_EQ(rendered.size(), static_cast<std::size_t>(Prepared().Count())) << where;
    for (int p = 0; p < count; ++p) {
      int shown = 0;
      for (const RenderedPage& page : rendered) shown += page.Count(colours[p].red, colours[p].green, colours[p].blue);
      // At least five dot rows of a picture 37 dots wide (the lowest is 20 pixels, seven
      // and a half rows): none is lost to the paper's edge.
      EXPECT_GE(shown, 37 * 5) << where << ", picture " << p;
    }
  }
  EXPECT_GE(pictures, 100);
}

// A header repeated on every page (ReprintOnNewPage) that, under the page header, leaves
// the 200.5-pixel body no room for a row gives way on the pages after the first, so that
// the rows show there, also for a row that starts a new page and only then grows; no page
// after the first holds only headers and nothing reaches below the paper.
TEST_F(frxEnginePlace, ARepeatedHeaderThatLeavesNoRoomForTheRowsGivesWay) {
  struct Case {
    const char* what;
    bool group;
    Extended headerHeight;
    std::string layout;
    // The header is drawn 20 pixels high and grows to its height with what it holds.
    bool grows = false;
    // Each row but the first starts a new page, and a row drawn 20 pixels high grows to
    // this height (0: it keeps its 20 pixels).
    bool rowStartsNewPage = false;
    Extended rowGrowsTo = 0;
  };
  const std::string pageHeader = "PageHeader1:Antet ";
  const std::string rows12 = "MasterData1:Rândul 1 MasterData1:Rândul 2 ";
  const std::string rows34 = "MasterData1:Rândul 3 MasterData1:Rândul 4 ";
  const std::string eachAlone = pageHeader + "MasterData1:Rândul 1 |" + pageHeader + "MasterData1:Rândul 2 |" +
                                pageHeader + "MasterData1:Rândul 3 |" + pageHeader + "MasterData1:Rândul 4 ";
  const std::vector<Case> cases = {
      {"a low header", false, 20, pageHeader + "Header1:Cap " + rows12 + rows34},
      {"a header that leaves room for two rows", false, 100,
       pageHeader + "Header1:Cap " + rows12 + "|" + pageHeader + "Header1:Cap " + rows34},
      {"a header that fills the body", false, 150.5L, pageHeader + "Header1:Cap |" + pageHeader + rows12 + rows34},
      {"a header taller than the body", false, 160, pageHeader + "Header1:Cap |" + pageHeader + rows12 + rows34},
      {"a group header taller than the body", true, 160,
       pageHeader + "Header1:Cap |" + pageHeader + rows12 + rows34},
      {"a header that grows to fill the body", false, 150.5L,
       pageHeader + "Header1:Cap |" + pageHeader + rows12 + rows34, true},
      {"a group header that grows taller than the body", true, 160,
       pageHeader + "Header1:Cap |" + pageHeader + rows12 + rows34, true},
      {"a header that grows to leave room for two rows", false, 100,
       pageHeader + "Header1:Cap " + rows12 + "|" + pageHeader + "Header1:Cap " + rows34, true},
      // The header is repeated for a row's drawn 20 pixels; the row then grows.
      {"rows that start a new page and grow to more than the header leaves", false, 100,
       pageHeader + "Header1:Cap |" + eachAlone, false, true, 100},
      {"rows that start a new page and grow to what the header leaves", false, 100,
       pageHeader + "Header1:Cap MasterData1:Rândul 1 |" + pageHeader + "Header1:Cap MasterData1:Rândul 2 |" +
           pageHeader + "Header1:Cap MasterData1:Rândul 3 |" + pageHeader + "Header1:Cap MasterData1:Rândul 4 ",
       false, true, 50},
      {"rows that start a new page and grow under a header that grows", false, 100,
       pageHeader + "Header1:Cap |" + eachAlone, true, true, 100},
      {"rows that start a new page and grow under a group header", true, 100, pageHeader + "Header1:Cap |" + eachAlone,
       false, true, 100},
      {"rows that start a new page and grow taller than the body", false, 100, pageHeader + "Header1:Cap |" + eachAlone,
       false, true, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddNumberedOrders(4, u"Ciorbă");
    AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, 50), u"Antet");
    TfrxBand* header = AddRepeatedHeader(c.group, 60, c.headerHeight);
    AddMemo(header, u"Cap");
    if (c.grows) {
      header->SetHeight(20);
      header->SetStretched(true);
      TTestText* filler = AddText(header, u" ");
      filler->LineHeight = c.headerHeight;
      filler->SetStretchMode(smActualHeight);
    }
    auto* master = AddNamedRows(300, 20);
    master->SetStartNewPage(c.rowStartsNewPage);
    if (c.rowGrowsTo > 0) {
      master->SetStretched(true);
      TTestText* filler = AddText(master, u" ");
      filler->SetLeft(120);
      filler->LineHeight = c.rowGrowsTo;
      filler->SetStretchMode(smActualHeight);
    }
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
    EXPECT_EQ(ReachingBelow(Prepared(), 200.5L), std::vector<std::string>{});

    velmora::testing::TempFile target("", ".pdf");
    exportPdf(Prepared(), target);
    const std::vector<RenderedPage> rendered = RenderedPages(target.Path());
    ASSERT_EQ(rendered.size(), static_cast<std::size_t>(Prepared().Count()));
    const std::vector<std::string> texts = TextPerPage(target.Path(), rendered.size());
    // Each row is read on the page the table puts it on.
    for (int i = 1; i <= 4; ++i) {
      const std::string row = "Rândul " + std::to_string(i);
      const std::string before = c.layout.substr(0, c.layout.find(row));
      const auto page = static_cast<std::size_t>(std::count(before.begin(), before.end(), '|'));
      ASSERT_LT(page, texts.size()) << row;
      EXPECT_NE(texts[page].find(row + "\n"), std::string::npos) << row << " on page " << page + 1 << ": " << texts[page];
    }
  }
}

// A sweep over page headers and footers, repeated headers and rows of every height, rows
// that grow and rows that start a new page: every page after the first holds a row,
// nothing reaches below the paper or over the page footer, and every row shows once in
// the PDF, on a page that pdftoppm draws with ink.
TEST_F(frxEnginePlace, ASweepOfRepeatedHeadersLeavesNoPageEmptyAndNoRowBelowThePaper) {
  std::mt19937 random(583);
  const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int run = 0; run < 60; ++run) {
    SetUp();
    const int rowCount = between(1, 8);
    AddNumberedOrders(rowCount);
    const int pageHeaderHeight = between(10, 80), headerHeight = between(10, 200), rowHeight = between(10, 60);
    const bool group = between(0, 1) == 1;
    const int footerHeight = between(0, 1) == 1 ? between(10, 40) : 0;
    const bool startsNewPage = between(0, 1) == 1;
    const int growsTo = between(0, 1) == 1 ? between(rowHeight, 160) : 0;
    AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, pageHeaderHeight), u"Antet");
    if (footerHeight > 0) AddMemo(AddBand<TfrxPageFooter>(u"PageFooter1", 600, footerHeight), u"Subsol");
    AddMemo(AddRepeatedHeader(group, 100, headerHeight), u"Cap");
    auto* master = AddNamedRows(400, rowHeight);
    master->SetStartNewPage(startsNewPage);
    if (growsTo > 0) {
      master->SetStretched(true);
      TTestText* filler = AddText(master, u" ");
      filler->SetLeft(120);
      filler->LineHeight = growsTo;
      filler->SetStretchMode(smActualHeight);
    }
    Prepare();
    const std::string where = "run " + std::to_string(run) + ": page header " + std::to_string(pageHeaderHeight) +
                              ", footer " + std::to_string(footerHeight) + (group ? ", group header " : ", header ") +
                              std::to_string(headerHeight) + ", " + std::to_string(rowCount) + " rows of " +
                              std::to_string(rowHeight) + (growsTo > 0 ? " growing to " + std::to_string(growsTo) : "") +
                              (startsNewPage ? ", each on a new page" : "");
    EXPECT_EQ(PlacedBelowThePaper(Prepared(), *page_), std::vector<std::string>{}) << where;
    EXPECT_EQ(ReachingBelow(Prepared(), 200.5L - footerHeight), std::vector<std::string>{}) << where << "\n"
                                                                                           << Layout();
    for (const std::string& page : [&] {
           std::vector<std::string> pages;
           std::string layout = Layout();
           for (std::size_t from = 0;;) {
             const std::size_t bar = layout.find('|', from);
             pages.push_back(layout.substr(from, bar - from));
             if (bar == std::string::npos) break;
             from = bar + 1;
           }
           // The first page may hold only headers: a row that does not fit below them
           // moves on.
           pages.erase(pages.begin());
           return pages;
         }())
      EXPECT_NE(page.find("MasterData1:"), std::string::npos) << where << "\n" << Layout();

    velmora::testing::TempFile target("", ".pdf");
    exportPdf(Prepared(), target);
    const std::vector<RenderedPage> rendered = RenderedPages(target.Path());
    ASSERT_EQ(rendered.size(), static_cast<std::size_t>(Prepared().Count())) << where;
    const std::vector<std::string> texts = TextPerPage(target.Path(), rendered.size());
    for (int i = 1; i <= rowCount; ++i) {
      const std::string row = "Rândul " + std::to_string(i) + "\n";
      int seen = 0;
      for (std::size_t p = 0; p < texts.size(); ++p)
        if (texts[p].find(row) != std::string::npos) {
          ++seen;
          EXPECT_TRUE(rendered[p].Inked()) << where << ", page " << p + 1;
        }
      EXPECT_EQ(seen, 1) << where << ": " << row;
    }
  }
}

// A break on an endless page closes the page where its content ends; the last page is as
// tall as its own content.
TEST_F(frxEnginePlace, AnEndlessPageBrokenByABandEndsWhereItsContentEnds) {
  page_->SetEndlessHeight(true);
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 20);
  master->SetRowCount(3);
  master->SetStartNewPage(true);
  AddBand<TfrxReportSummary>(u"ReportSummary1", 100, 100);
  Prepare();
  ASSERT_EQ(Prepared().Count(), 3);
  const Extended margins = (page_->TopMargin() + page_->BottomMargin()) * PixelsPerMillimetre;
  for (Integer i = 0; i < 2; ++i)
    EXPECT_NEAR(static_cast<double>(Prepared().GetPageSize(i).Y), static_cast<double>(20 + margins), 1) << i;
  EXPECT_NEAR(static_cast<double>(Prepared().GetPageSize(2).Y), static_cast<double>(120 + margins), 1);
}

// A value fixed when the report ends is evaluated then (once: the rows share its text), not
// while the rows are placed, and the rows keep their height.
TEST_F(frxEnginePlace, AValueFixedAtTheReportEndIsEvaluatedOnlyThen) {
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 20);
  master->SetRowCount(3);
  master->SetStretched(true);
  TfrxMemoView* late = AddMemo(master, u"[Late]");
  late->Processing()->SetProcessAt(paReportFinished);
  late->SetStretchMode(smActualHeight);
  Integer evaluations = 0;
  report_->OnGetValue = [&](const String& name, Variant& value) {
    if (name != u"Late") return;
    ++evaluations;
    value = u"a\r\nb\r\nc";
  };
  Prepare();
  EXPECT_EQ(evaluations, 1);
  const auto sheets = Sheets();
  ASSERT_EQ(sheets.size(), 1u);
  ASSERT_EQ(sheets[0].size(), 3u);
  for (const ShownBand& row : sheets[0]) {
    EXPECT_EQ(row.height, 20);
    EXPECT_EQ(row.texts, std::vector<String>{u"a\r\nb\r\nc"});
  }
}

// A dot-matrix text draws its bottom frame on the character line below it: the band holds
// that line, and a text that fills the band down leaves it free.
TEST_F(frxEnginePlace, ADotMatrixBottomFrameTakesOneCharacterLine) {
  struct Case {
    bool framed;
    Extended bandHeight;
    Extended fillerHeight;
  };
  for (const Case& c : {Case{false, 17, 17}, Case{true, 34, 17}}) {
    SetUp();
    TObject::Free(page_);
    page_ = new TfrxDMPPage(report_.get());
    page_->SetName(u"Page1");
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 17);
    master->SetRowCount(1);
    master->SetStretched(true);
    auto* cell = new TfrxDMPMemoView(master);
    cell->SetName(u"Cell");
    cell->SetBounds(0, 0, 96, 17);
    cell->SetText(u"Ciorbă");
    auto* filler = new TfrxDMPMemoView(master);
    filler->SetName(u"Filler");
    filler->SetBounds(96, 0, 96, 17);
    filler->SetStretchMode(smMaxHeight);
    if (c.framed) {
      cell->Frame()->SetTyp({ftBottom});
      filler->Frame()->SetTyp({ftBottom});
    }
    Prepare();
    ASSERT_EQ(Sheets().size(), 1u);
    ASSERT_EQ(Sheets()[0].size(), 1u);
    EXPECT_EQ(Sheets()[0][0].height, c.bandHeight) << c.framed;
    auto* shown = static_cast<TfrxComponent*>(Prepared().GetPage(0)->Objects().Items(0));
    EXPECT_EQ(static_cast<TfrxComponent*>(shown->Objects().Items(1))->Height(), c.fillerHeight) << c.framed;
  }
}

TEST_F(frxEnginePlace, AnEndlessPageNeverBreaks) {
  page_->SetEndlessHeight(true);
  AddBand<TfrxMasterData>(u"MasterData1", 0, 20)->SetRowCount(50);
  Prepare();
  ASSERT_EQ(Sheets().size(), 1u);
  EXPECT_EQ(Sheets()[0].size(), 50u);
  EXPECT_EQ(Sheets()[0].back().top, 980);
}

TEST_F(frxEnginePlace, CancelStopsAfterTheCurrentRowAndKeepsThePages) {
  ui::TApplication application(nullptr);
  std::uint64_t now = 0;
  rtl::TMessageLoop::Current()->SetClock([&now] { return now += 100; });
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 20);
  master->SetRowCount(100);
  AddText(master, u"[Line]");
  ui::TTimer timer(nullptr);
  timer.SetInterval(100);
  timer.OnTimer = [this](TObject*) {
    if (Prepared().Count() == 3) report_->SetTerminated(true);
  };
  timer.SetEnabled(true);
  EXPECT_TRUE(report_->PrepareReport());
  timer.SetEnabled(false);
  rtl::TMessageLoop::Current()->SetClock(nullptr);
  ASSERT_EQ(Sheets().size(), 3u);
  // Ten rows a sheet: the first row of the third sheet was the last one shown.
  EXPECT_EQ(Sheets()[2].size(), 1u);
  EXPECT_EQ(Sheets()[2][0].texts.at(0), u"21");
  EXPECT_FALSE(report_->Engine()->Running());
}

TEST_F(frxEnginePlace, AGrownTextPushesWhatLiesBelowIt) {
  struct Case {
    TfrxShiftEngine shiftEngine;
    TfrxShiftMode mode;
    Extended belowTop;
    Extended apartTop;
  };
  // Two texts side by side grow by 20 and 40: the text below both moves by the larger
  // growth. A text lower down and horizontally apart from them moves in a linear list only
  // when it always shifts; a tree links it to nothing that grows.
  for (const Case& c : {Case{seTree, smAlways, 70, 40}, Case{seLinear, smAlways, 70, 80},
                        Case{seLinear, smWhenOverlapped, 70, 40}, Case{seDontShift, smAlways, 30, 40}}) {
    SetUp();
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 60);
    master->SetRowCount(1);
    master->SetStretched(true);
    master->SetShiftEngine(c.shiftEngine);
    auto* left = AddText(master, u"a\nb\nc");
    left->SetName(u"Left");
    left->SetStretchMode(smActualHeight);
    auto* right = AddText(master, u"a\nb\nc\nd\ne");
    right->SetName(u"Right");
    right->SetLeft(120);
    right->SetStretchMode(smActualHeight);
    auto* below = AddText(master, u"x");
    below->SetName(u"Below");
    below->SetTop(30);
    below->SetWidth(220);
    auto* apart = AddText(master, u"y");
    apart->SetName(u"Apart");
    apart->SetTop(40);
    apart->SetLeft(300);
    apart->SetShiftMode(c.mode);
    Extended belowTop = -1, apartTop = -1;
    report_->OnBeforePrint = nullptr;
    report_->OnAfterPrint = [&](TfrxReportComponent* component) {
      if (component == below) belowTop = below->Top();
      if (component == apart) apartTop = apart->Top();
    };
    Prepare();
    EXPECT_EQ(belowTop, c.belowTop) << int(c.shiftEngine) << " " << int(c.mode);
    EXPECT_EQ(apartTop, c.apartTop) << int(c.shiftEngine) << " " << int(c.mode);
    EXPECT_EQ(below->Top(), 30);
  }
}

// A text that moves only when something overlaps it still pushes what lies below it by its
// own growth, in a tree as in a linear list: left in place, a field that always shifts would
// stay under the grown text.
TEST_F(frxEnginePlace, ATextShiftedOnlyWhenOverlappedPushesBelowItByItsOwnGrowth) {
  struct Case {
    TfrxShiftEngine shiftEngine;
    TfrxShiftMode fieldMode;
    Extended fieldTop;
  };
  // The text grows from 0..10 to 0..50; the field stands at 20..30.
  for (const Case& c : {Case{seTree, smAlways, 60}, Case{seLinear, smAlways, 60}, Case{seTree, smWhenOverlapped, 50},
                        Case{seLinear, smWhenOverlapped, 60}}) {
    SCOPED_TRACE(std::to_string(int(c.shiftEngine)) + " " + std::to_string(int(c.fieldMode)));
    SetUp();
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 40);
    master->SetRowCount(1);
    master->SetStretched(true);
    master->SetShiftEngine(c.shiftEngine);
    auto* grown = AddText(master, u"a\nb\nc\nd\ne");
    grown->SetName(u"Grown");
    grown->SetStretchMode(smActualHeight);
    grown->SetShiftMode(smWhenOverlapped);
    auto* field = AddText(master, u"x");
    field->SetName(u"Field");
    field->SetTop(20);
    field->SetShiftMode(c.fieldMode);
    Extended fieldTop = -1;
    report_->OnAfterPrint = [&](TfrxReportComponent* component) {
      if (component == field) fieldTop = field->Top();
    };
    Prepare();
    EXPECT_EQ(fieldTop, c.fieldTop);
  }
}

TEST_F(frxEnginePlace, SubreportsSideBySideContinueBelowTheLongerOne) {
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 20);
  master->SetRowCount(1);
  auto addSubreport = [&](const String& name, Extended left, Integer rows) {
    auto* subPage = new TfrxReportPage(report_.get());
    subPage->SetName(name + u"Page");
    auto* rowsBand = new TfrxMasterData(subPage);
    rowsBand->SetName(name + u"Rows");
    rowsBand->SetHeight(20);
    rowsBand->SetRowCount(rows);
    auto* subreport = new TfrxSubreport(master);
    subreport->SetName(name);
    subreport->SetLeft(left);
    subreport->SetWidth(100);
    subreport->SetHeight(20);
    subreport->SetPage(subPage);
  };
  addSubreport(u"Long", 0, 25);
  addSubreport(u"Short", 150, 1);
  AddBand<TfrxReportSummary>(u"ReportSummary1", 100, 20);
  Prepare();
  ASSERT_EQ(Sheets().size(), 3u);
  // The long one starts at its place in the band, the band's top: 10, 10 and 5 rows.
  EXPECT_EQ(Sheets()[2].back().name, u"ReportSummary1");
  EXPECT_EQ(Sheets()[2].back().top, 100);
  EXPECT_EQ(bandHeights(Sheets(), u"ShortRows").size(), 1u);
}

// A subreport printed on its parent puts its rows into the parent band, which grows to hold
// them, framed as the subreport's band is; the band gives the added objects back after output.
// A subreport of twelve notes in a header repeated on every page runs again under each
// repetition: its notes break to the next page as anywhere else, rather than running on
// below the paper, and the sheet that this break opens does not show the header again,
// which would run the same notes over from inside their own run.
TEST_F(frxEnginePlace, ASubreportInARepeatedHeaderBreaksItsRowsOntoTheNextPage) {
  AddNumberedOrders(20);
  auto* header = AddBand<TfrxHeader>(u"Header1", 0, 20);
  header->SetReprintOnNewPage(true);
  auto* subPage = new TfrxReportPage(report_.get());
  subPage->SetName(u"NotesPage");
  auto* notes = new TfrxMasterData(subPage);
  notes->SetName(u"Notes");
  notes->SetHeight(20);
  notes->SetRowCount(12);
  AddMemo(notes, u"Notă [Line#]");
  auto* subreport = new TfrxSubreport(header);
  subreport->SetName(u"Subreport1");
  subreport->SetBounds(0, 0, 100, 20);
  subreport->SetPage(subPage);
  AddNamedRows(100, 20);
  Prepare();
  const std::string layout = Layout();
  EXPECT_EQ(PlacedBelowThePaper(Prepared(), *page_), std::vector<std::string>{}) << layout;
  const auto occurrences = [&](const std::string& text) {
    int count = 0;
    for (std::size_t at = layout.find(text); at != std::string::npos; at = layout.find(text, at + 1)) ++count;
    return count;
  };
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(occurrences("Rândul " + std::to_string(i) + " "), 1) << i << "\n" << layout;
  // Every showing of the header lists the twelve notes once, in order.
  const int shown = occurrences("Header1 ");
  EXPECT_GE(shown, 2) << layout;
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(occurrences("Notă " + std::to_string(i) + " "), shown) << i << "\n" << layout;
  EXPECT_LE(Prepared().Count(), 8) << layout;
}

TEST_F(frxEnginePlace, ASubreportOnItsParentFillsTheParentBand) {
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 20);
  master->SetRowCount(2);
  master->SetStretched(true);
  auto* subPage = new TfrxReportPage(report_.get());
  subPage->SetName(u"SubPage");
  auto* rows = new TfrxMasterData(subPage);
  rows->SetName(u"SubRows");
  rows->SetHeight(20);
  rows->SetRowCount(3);
  rows->Frame()->SetTyp({ftBottom});
  AddMemo(rows, u"[Line]");
  auto* subreport = new TfrxSubreport(master);
  subreport->SetName(u"Sub");
  subreport->SetBounds(100, 0, 200, 20);
  subreport->SetPage(subPage);
  subreport->SetPrintOnParent(true);
  Prepare();
  EXPECT_EQ(Layout(), "MasterData1:1:2:3 MasterData1:1:2:3 ");
  const auto sheets = Sheets();
  for (const ShownBand& band : sheets.at(0)) EXPECT_EQ(band.height, 60);
  // Each row of the subreport brought its frame along.
  TfrxReportPage* page = Prepared().GetPage(0);
  auto* shown = static_cast<TfrxComponent*>(page->Objects().Items(0));
  Integer framed = 0;
  for (Integer i = 0; i < shown->Objects().Count(); ++i)
    if (auto* view = dynamic_cast<TfrxView*>(static_cast<TObject*>(shown->Objects().Items(i))))
      framed += view->Frame()->Typ().Contains(ftBottom) ? 1 : 0;
  EXPECT_EQ(framed, 3);
  EXPECT_EQ(master->Objects().Count(), 1);
  EXPECT_EQ(master->Height(), 20);
}

// Rows of random height, some allowed to split and some not, some starting a new page,
// on one or two page columns, with a subreport beside each row or printed on it, under a
// page header and over a page footer: every object of every row fits its band, so nothing
// may reach below the paper or over the footer, no page after the first shows only its
// headers and footers, and every row is shown once.
TEST_F(frxEnginePlace, ASweepOfRowsSplitOrMovedOnColumnsWithSubreportsStaysOnThePaper) {
  std::mt19937 random(9105);
  const auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int run = 0; run < 80; ++run) {
    SetUp();
    const int rowCount = between(1, 6);
    AddNumberedOrders(rowCount);
    const int columns = between(1, 2);
    page_->SetPaperWidth(200);
    page_->SetColumns(columns);
    const int pageHeaderHeight = between(0, 1) == 1 ? between(10, 60) : 0;
    const int footerHeight = between(0, 1) == 1 ? between(10, 40) : 0;
    const int rowHeight = between(20, 60), lines = between(1, 30);
    const bool allowSplit = between(0, 1) == 1, startsNewPage = between(0, 3) == 0;
    const int subreport = between(0, 2);  // none, beside, on the parent
    const int subRows = between(1, 12);
    if (pageHeaderHeight > 0) AddMemo(AddBand<TfrxPageHeader>(u"PageHeader1", 0, pageHeaderHeight), u"Antet");
    if (footerHeight > 0) AddMemo(AddBand<TfrxPageFooter>(u"PageFooter1", 600, footerHeight), u"Subsol");
    auto* master = AddNamedRows(100, rowHeight);
    master->SetAllowSplit(allowSplit);
    master->SetStartNewPage(startsNewPage);
    master->SetStretched(true);
    String text = u"1";
    for (int i = 2; i <= lines; ++i) text += u"\n" + IntToStr(i);
    TTestText* grown = AddText(master, text);
    grown->SetTop(10);
    grown->SetStretchMode(smActualHeight);
    if (subreport > 0) {
      auto* subPage = new TfrxReportPage(report_.get());
      subPage->SetName(u"SubPage");
      auto* notes = new TfrxMasterData(subPage);
      notes->SetName(u"Notes");
      notes->SetHeight(10);
      notes->SetRowCount(subRows);
      AddMemo(notes, u"Notă [Line#]")->SetHeight(10);
      auto* sub = new TfrxSubreport(master);
      sub->SetName(u"Subreport1");
      sub->SetBounds(110, 0, 60, 10);
      sub->SetPage(subPage);
      sub->SetPrintOnParent(subreport == 2);
    }
    Prepare();
    const std::string where =
        "run " + std::to_string(run) + ": " + std::to_string(columns) + " columns, page header " +
        std::to_string(pageHeaderHeight) + ", footer " + std::to_string(footerHeight) + ", " +
        std::to_string(rowCount) + " rows of " + std::to_string(rowHeight) + " with " + std::to_string(lines) +
        " lines" + (allowSplit ? ", split" : "") + (startsNewPage ? ", each on a new page" : "") +
        (subreport == 1 ? ", subreport beside" : subreport == 2 ? ", subreport on the parent" : "") + " of " +
        std::to_string(subRows);
    const std::string layout = Layout();
    EXPECT_EQ(PlacedBelowThePaper(Prepared(), *page_), std::vector<std::string>{}) << where << "\n" << layout;
    EXPECT_EQ(ReachingBelow(Prepared(), 200.5L - footerHeight), std::vector<std::string>{}) << where << "\n"
                                                                                           << layout;
    const auto sheets = Sheets();
    for (std::size_t p = 1; p < sheets.size(); ++p)
      EXPECT_TRUE(std::any_of(sheets[p].begin(), sheets[p].end(), [](const ShownBand& band) {
        return band.name != u"PageHeader1" && band.name != u"PageFooter1";
      })) << where << ", page " << p + 1 << "\n" << layout;
    for (int i = 1; i <= rowCount; ++i) {
      const std::string row = ":Rândul " + std::to_string(i);
      int seen = 0;
      for (std::size_t at = layout.find(row); at != std::string::npos; at = layout.find(row, at + 1)) ++seen;
      EXPECT_EQ(seen, 1) << where << ": " << row << "\n" << layout;
    }
  }
}

}  // namespace
}  // namespace velmora::report::test
