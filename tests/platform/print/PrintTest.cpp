#include "platform/print/Print.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Strings.h"
#include "tests/support/CupsServer.h"
#include "tests/support/ScopedEnv.h"

namespace velmora::print {
namespace {

using rtl::Integer;
using rtl::String;
using rtl::StringToUTF8;
using rtl::UTF8ToString;
using velmora::testing::RunCommand;
using velmora::testing::TempFolder;
using velmora::testing::CupsServerSuite;
using velmora::testing::TestCupsServer;

std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// The values of one attribute in ipptool's verbose listing, "a,b,c" split.
std::vector<std::string> ippValues(const std::string& listing, const std::string& name) {
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find(" " + name + " (");
    if (at == std::string::npos) continue;
    const auto equals = line.find(" = ", at);
    if (equals == std::string::npos) continue;
    return splitOn(line.substr(equals + 3), ',');
  }
  return {};
}

std::string printerAttributes(const TestCupsServer& server, const std::string& queue) {
  return RunCommand("ipptool -tv ipp://" + server.Server() + "/printers/" + queue +
                    " get-printer-attributes.test 2>&1")
      .output;
}

class PrintTest : public CupsServerSuite<> {
 protected:
  void SetUp() override { VELMORA_REQUIRE_CUPS(*server_); }

};

TEST_F(PrintTest, QueuesAndTheDefaultAreTheSchedulers) {
  std::vector<std::string> names;
  for (const TPrintDestination& destination : Destinations()) names.push_back(StringToUTF8(destination.Name));
  EXPECT_EQ(names, splitOn(server_->Run("lpstat -e").output, '\n'));
  EXPECT_EQ("system default destination: " + StringToUTF8(DefaultDestination()) + "\n",
            server_->Run("lpstat -d").output);
}

TEST_F(PrintTest, PapersTraysSidesAndResolutionAgreeWithIpptoolAndLpoptions) {
  for (const char* queue : {"VelmoraPDF", "VelmoraLetter"}) {
    SCOPED_TRACE(queue);
    const TPrintCapabilities caps = Capabilities(UTF8ToString(queue));
    const std::string listing = printerAttributes(*server_, queue);

    std::vector<std::string> media;
    for (const TPrintMedia& m : caps.Media) media.push_back(m.Keyword);
    std::vector<std::string> expectedMedia;
    for (const std::string& keyword : ippValues(listing, "media-supported")) {
      if (keyword.rfind("custom_min_", 0) != 0 && keyword.rfind("custom_max_", 0) != 0) expectedMedia.push_back(keyword);
    }
    std::sort(media.begin(), media.end());
    std::sort(expectedMedia.begin(), expectedMedia.end());
    EXPECT_EQ(media, expectedMedia);
    EXPECT_EQ(std::vector<std::string>{caps.DefaultMedia}, ippValues(listing, "media-default"));

    std::vector<std::string> sources;
    for (const TPrintSource& source : caps.Sources) sources.push_back(source.Keyword);
    EXPECT_EQ(sources, ippValues(listing, "media-source-supported"));
    EXPECT_EQ(caps.Sides, ippValues(listing, "sides-supported"));
    const auto resolution = ippValues(listing, "printer-resolution-default");
    ASSERT_EQ(resolution.size(), 1u);
    EXPECT_EQ(std::to_string(caps.ResolutionX) + "dpi", resolution[0]);
    EXPECT_EQ(caps.ResolutionX, caps.ResolutionY);

    // lpoptions lists the same choices under the queue's own names.
    const std::string options = server_->Run(std::string("lpoptions -p ") + queue + " -l").output;
    std::size_t slots = 0;
    for (const std::string& line : splitOn(options, '\n')) {
      const auto colon = line.find(": ");
      const auto choices = splitOn(line.substr(colon + 2), ' ');
      if (line.rfind("InputSlot/", 0) == 0) slots = choices.size();
      if (line.rfind("Resolution/", 0) == 0) {
        EXPECT_NE(std::find(choices.begin(), choices.end(), "*" + resolution[0]), choices.end()) << line;
      }
    }
    EXPECT_EQ(caps.Sources.size(), slots);
  }
  const TPrintCapabilities letter = Capabilities(u"VelmoraLetter");
  ASSERT_EQ(letter.Media.size(), 2u);
  for (const TPrintMedia& m : letter.Media) {
    if (m.Keyword == "na_letter_8.5x11in") {
      EXPECT_NEAR(m.Width, 215.9, 0.01);
      EXPECT_NEAR(m.Height, 279.4, 0.01);
    }
  }
}

TEST_F(PrintTest, AnUnknownQueueRaises) {
  EXPECT_THROW(Capabilities(u"NoSuchQueue"), EPrintError);
}

TEST(PrintJobOptions, SettingsBecomeTheJobsAttributes) {
  struct Case {
    const char* name;
    TJobSettings settings;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  TJobSettings custom;
  custom.CustomWidth = 210;
  custom.CustomHeight = 297;
  custom.Sides = "two-sided-long-edge";
  custom.Source = "bottom";
  custom.Copies = 2;
  custom.Collate = true;
  TJobSettings keyword;
  keyword.Media = "iso_a4_210x297mm";
  keyword.Copies = 0;
  const Case cases[] = {
      {"custom size, sides, tray, collated copies", custom,
       {{"media", "custom_210x297mm_210x297mm"},
        {"sides", "two-sided-long-edge"},
        {"media-source", "bottom"},
        {"copies", "2"},
        {"multiple-document-handling", "separate-documents-collated-copies"}}},
      {"a queue's paper, at least one copy", keyword,
       {{"media", "iso_a4_210x297mm"},
        {"copies", "1"},
        {"multiple-document-handling", "separate-documents-uncollated-copies"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JobOptions(c.settings), c.expected);
  }
}

// The desktop sets the C library's locale from LANG; under ro_RO it writes numbers with a
// decimal comma, which the scheduler would read as another size. A custom size goes out
// with a decimal point whatever the locale.
TEST(PrintJobOptions, ACustomSizeKeepsItsDecimalPointUnderARomanianLocale) {
  TempFolder locales;
  const std::string made =
      RunCommand("localedef -i ro_RO -f UTF-8 '" + locales / "ro_RO.UTF-8" + "' 2>&1").output;
  const velmora::test::ScopedEnv path("LOCPATH", locales / "");
  ASSERT_NE(std::setlocale(LC_ALL, "ro_RO.UTF-8"), nullptr) << made;
  char local[16];
  std::snprintf(local, sizeof local, "%g", 100.5);
  TJobSettings settings;
  settings.CustomWidth = 100.5;
  settings.CustomHeight = 150.25;
  const auto options = JobOptions(settings);
  std::setlocale(LC_ALL, "C");
  EXPECT_STREQ(local, "100,5");
  ASSERT_FALSE(options.empty());
  EXPECT_EQ(options[0], (std::pair<std::string, std::string>{"media", "custom_100.5x150.25mm_100.5x150.25mm"}));
}

// Two pages with a line of text each, in mm: A4 portrait then A4 landscape.
void drawTwoPages(TPrintJob& job) {
  const double sizes[2][2] = {{210, 297}, {297, 210}};
  for (int page = 0; page < 2; ++page) {
    job.BeginPage(sizes[page][0], sizes[page][1]);
    graphics::TCanvas* canvas = job.PageCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetDeviceCaps(graphics::LOGPIXELSX), 300);
    EXPECT_EQ(canvas->GetDeviceCaps(graphics::HORZRES), static_cast<int>(std::lround(sizes[page][0] / 25.4 * 300)));
    canvas->Font().SetName(u"Liberation Sans");
    canvas->Font().SetSize(14);
    canvas->TextOut(300, 300, u"Velmora page " + rtl::IntToStr(page + 1));
    canvas->Rectangle(300, 600, 1200, 900);
    job.EndPage();
    EXPECT_EQ(job.PageCanvas(), nullptr);
  }
}

// A page rasterised at the job's resolution, one grey byte per pixel.
struct GreyPage {
  int width = 0, height = 0;
  std::string pixels;
  unsigned char At(int x, int y) const { return static_cast<unsigned char>(pixels[std::size_t(y) * width + x]); }
};

GreyPage rasterise(const std::string& pdf, int page, int dpi) {
  const std::string out = pdf + "-" + std::to_string(page);
  const std::string pages = std::to_string(page);
  RunCommand("pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " -f " + pages + " -l " + pages + " '" + pdf +
             "' '" + out + "' 2>&1");
  std::ifstream in(out + ".pgm", std::ios::binary);
  std::string magic;
  int maxValue = 0;
  GreyPage grey;
  in >> magic >> grey.width >> grey.height >> maxValue;
  in.get();
  grey.pixels.assign(std::istreambuf_iterator<char>(in), {});
  if (magic != "P5" || grey.pixels.size() != std::size_t(grey.width) * grey.height) return {};
  return grey;
}

// A hatch is as dense on paper as on screen, eight report pixels (at 96 per inch) between
// its lines: a horizontally hatched box 180 report pixels tall, printed to a file at 300
// and 600 dpi and read back at that resolution by pdftoppm and by ghostscript, crosses a
// column down its middle with 22 or 23 lines (it had 70 and 140, eight device pixels
// apart).
TEST(PrintJobHatches, AHatchIsAsDenseOnPaperAsOnScreen) {
  for (const int dpi : {300, 600}) {
    SCOPED_TRACE(dpi);
    const auto device = [dpi](int reportPixels) { return static_cast<Integer>(std::lround(reportPixels * dpi / 96.0)); };
    TempFolder folder;
    const std::string file = folder / "hatch.pdf";
    {
      TJobSettings settings;
      settings.FileName = UTF8ToString(file);
      TPrintJob job(u"VelmoraPDF", settings, dpi, dpi);
      job.BeginPage(105, 148);
      graphics::TCanvas& canvas = *job.PageCanvas();
      canvas.Pen().SetStyle(graphics::psClear);
      canvas.Brush().SetColor(graphics::clBlack);
      canvas.Brush().SetStyle(graphics::bsHorizontal);
      canvas.Rectangle(device(20), device(20), device(120), device(200));
      job.EndPage();
      job.End();
    }
    const GreyPage poppler = rasterise(file, 1, dpi);
    GreyPage ghostscript;
    {
      const auto drawn = RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r" + std::to_string(dpi) +
                                    " -sOutputFile=- '" + file + "'");
      std::istringstream in(drawn.output);
      std::string magic;
      int maxValue = 0;
      in >> magic >> std::ws;
      // Ghostscript names itself in a comment line after the magic.
      for (std::string comment; in.peek() == '#';) std::getline(in, comment);
      in >> ghostscript.width >> ghostscript.height >> maxValue;
      in.get();
      ghostscript.pixels.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::pair<const char*, const GreyPage*> readers[] = {{"pdftoppm", &poppler}, {"gs", &ghostscript}};
    for (const auto& [reader, page] : readers) {
      SCOPED_TRACE(reader);
      ASSERT_GT(page->height, device(220));
      ASSERT_GE(page->pixels.size(), std::size_t(page->width) * page->height);
      int lines = 0;
      bool inLine = false;
      for (int y = device(20); y < device(200); ++y) {
        const bool dark = page->At(device(70), y) < 128;
        lines += dark && !inLine;
        inLine = dark;
      }
      EXPECT_GE(lines, 22);
      EXPECT_LE(lines, 23);
    }
  }
}

// On a printed page a clipped run shows only inside its rectangle, whichever side it
// overflows, and a run wholly inside its rectangle shows exactly as the same run drawn
// unclipped. Drawn at the resolution the page is rasterised at, canvas units are pixels.
TEST(PrintJobText, ClippedRunsShowOnlyInsideTheirRectangles) {
  constexpr int kDpi = 100;
  constexpr Integer kRowHeight = 40;
  const String text = u"Ciorbă de burtă (porție mică) 12,50";
  struct Cut {
    const char* name;
    // The rectangle's sides as taken from the run's own box: left, top, right, bottom.
    Integer left, top, right, bottom;
  };
  const Cut cuts[] = {
      {"end cut off", 0, 0, -120, 0},
      {"start cut off", 60, 0, 0, 0},
      {"top half cut off", 0, 12, 0, 0},
      {"bottom half cut off", 0, 0, 0, -12},
  };
  TempFolder folder;
  const std::string file = folder / "clipped.pdf";
  std::vector<graphics::TRect> rects;
  graphics::TRect inside;
  {
    TJobSettings settings;
    settings.FileName = UTF8ToString(file);
    TPrintJob job(u"VelmoraPDF", settings, kDpi, kDpi);
    const auto start = [&job] {
      job.BeginPage(105, 148);
      graphics::TCanvas& canvas = *job.PageCanvas();
      canvas.Font().SetName(u"Liberation Sans");
      canvas.Font().SetSize(14);
      canvas.SetBkMode(graphics::TRANSPARENT);
      return &canvas;
    };
    graphics::TCanvas* canvas = start();
    const Integer width = canvas->TextWidth(text), height = canvas->TextHeight(text);
    inside = graphics::TRect{16, 16, 24 + width, 24 + height};
    canvas->ExtTextOut(20, 20, graphics::ETO_CLIPPED, &inside, text);
    for (std::size_t i = 0; i < std::size(cuts); ++i) {
      const Cut& cut = cuts[i];
      const Integer x = 20, y = 20 + static_cast<Integer>(i + 1) * kRowHeight;
      rects.push_back(graphics::TRect{x + cut.left, y + cut.top, x + width + cut.right, y + height + cut.bottom});
      canvas->ExtTextOut(x, y, graphics::ETO_CLIPPED, &rects.back(), text);
    }
    job.EndPage();
    start()->ExtTextOut(20, 20, 0, nullptr, text);
    job.EndPage();
    job.End();
  }
  const GreyPage clipped = rasterise(file, 1, kDpi), alone = rasterise(file, 2, kDpi);
  ASSERT_GT(clipped.width, 0);
  ASSERT_EQ(clipped.width, alone.width);
  Integer differing = 0, inked = 0;
  for (int y = 0; y < kRowHeight; ++y) {
    for (int x = 0; x < clipped.width; ++x) {
      if (alone.At(x, y) != 0xFF) ++inked;
      if (clipped.At(x, y) != alone.At(x, y)) ++differing;
    }
  }
  EXPECT_GT(inked, 100);
  EXPECT_EQ(differing, 0) << "the run inside its rectangle";
  for (std::size_t i = 0; i < std::size(cuts); ++i) {
    SCOPED_TRACE(cuts[i].name);
    const graphics::TRect& r = rects[i];
    const int top = 20 + static_cast<int>(i + 1) * kRowHeight - 10;
    Integer within = 0, outside = 0;
    for (int y = top; y < top + kRowHeight; ++y) {
      for (int x = 0; x < clipped.width; ++x) {
        if (clipped.At(x, y) == 0xFF) continue;
        // The reader may cover the pixels along a side that falls on a pixel boundary.
        if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) {
          ++within;
        } else if (x < r.Left - 1 || x > r.Right || y < r.Top - 1 || y > r.Bottom) {
          ++outside;
        }
      }
    }
    EXPECT_GT(within, 100);
    EXPECT_EQ(outside, 0);
  }
}

// Hatched shapes print their hatches: a cross-hatched rectangle and a diagonally
// cross-hatched ellipse, black lines eight pixels apart on a transparent background,
// sent through the queue and read back at the job's resolution. Inside each shape about
// a quarter of the pixels are the lines' (15 of each 8 x 8 cell for a cross, 14 for a
// diagonal cross; the queue's rasterising may spread a line over two pixels) and the rest
// stays white paper, not the shape's plain colour; outside nothing is inked.
TEST_F(PrintTest, HatchedShapesPrintTheirHatches) {
  constexpr int kDpi = 100;
  const std::size_t before = server_->Pdfs(0).size();
  {
    TJobSettings settings;
    settings.Title = u"Hatches";
    settings.Media = "iso_a4_210x297mm";
    TPrintJob job(u"VelmoraPDF", settings, kDpi, kDpi);
    job.BeginPage(210, 297);
    graphics::TCanvas& canvas = *job.PageCanvas();
    canvas.Pen().SetStyle(graphics::psClear);
    canvas.Brush().SetColor(graphics::clBlack);
    canvas.Brush().SetStyle(graphics::bsCross);
    canvas.Rectangle(16, 16, 96, 96);
    canvas.Brush().SetStyle(graphics::bsDiagCross);
    canvas.Ellipse(120, 16, 200, 96);
    job.EndPage();
    job.End();
  }
  const auto pdfs = server_->Pdfs(before + 1);
  ASSERT_EQ(pdfs.size(), before + 1);
  const GreyPage page = rasterise(pdfs.back(), 1, kDpi);
  // The other tests count the queue's files from none.
  std::filesystem::remove(pdfs.back());
  std::filesystem::remove(pdfs.back() + "-1.pgm");
  ASSERT_GT(page.width, 200);
  struct Area {
    const char* name;
    int left, top, right, bottom;
    double least, most;  // the share of inked pixels
  };
  const Area areas[] = {
      {"inside the rectangle", 24, 24, 88, 88, 0.15, 0.5},
      {"inside the ellipse", 144, 40, 176, 72, 0.15, 0.5},
      {"outside", 0, 110, 200, 140, 0, 0},
  };
  for (const Area& area : areas) {
    SCOPED_TRACE(area.name);
    int inked = 0, all = 0;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x, ++all) inked += page.At(x, y) < 200 ? 1 : 0;
    }
    EXPECT_GE(double(inked) / all, area.least);
    EXPECT_LE(double(inked) / all, area.most);
  }
}

std::string pdfinfo(const std::string& path) { return RunCommand("pdfinfo '" + path + "' 2>&1").output; }

TEST_F(PrintTest, AJobsPagesArriveAsOnePdfAFileJobMakesNoneAndAbortSendsNothing) {
  {
    TJobSettings settings;
    settings.Title = u"Two pages";
    settings.Media = "iso_a4_210x297mm";
    TPrintJob job(u"VelmoraPDF", settings, 300, 300);
    drawTwoPages(job);
    job.End();
  }
  const auto pdfs = server_->Pdfs(1);
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(RunCommand("qpdf --check '" + pdfs[0] + "' >/dev/null 2>&1").exitCode, 0);
  const std::string info = pdfinfo(pdfs[0]);
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  const std::string text = RunCommand("pdftotext '" + pdfs[0] + "' - 2>&1").output;
  EXPECT_NE(text.find("Velmora page 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Velmora page 2"), std::string::npos) << text;

  const std::string before = server_->Run("lpstat -W all -o").output;
  TempFolder folder;
  {
    TJobSettings settings;
    settings.FileName = UTF8ToString(folder / "out.pdf");
    TPrintJob job(u"VelmoraPDF", settings, 300, 300);
    drawTwoPages(job);
    job.End();
  }
  const std::string written = RunCommand("pdfinfo -f 1 -l 2 '" + folder / "out.pdf" + "' 2>&1").output;
  EXPECT_NE(written.find("Page    1 size:  595.276 x 841.89 pts (A4)"), std::string::npos) << written;
  EXPECT_NE(written.find("Page    2 size:  841.89 x 595.276 pts (A4)"), std::string::npos) << written;
  {
    TJobSettings settings;
    settings.FileName = UTF8ToString(folder / "aborted.pdf");
    TPrintJob job(u"VelmoraPDF", settings, 300, 300);
    drawTwoPages(job);
    job.Abort();
    job.End();
    TPrintJob unfinished(u"VelmoraPDF", TJobSettings{}, 300, 300);
    unfinished.BeginPage(210, 297);
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "aborted.pdf"));
  EXPECT_EQ(server_->Run("lpstat -W all -o").output, before);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
// The bytes the program holds now; a sanitizer's quarantine of freed blocks is not counted.
std::int64_t heldBytes() { return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes()); }
#else
std::int64_t heldBytes() { return static_cast<std::int64_t>(mallinfo2().uordblks); }
#endif

// A job of many pages, as many collated copies of a long report make, holds no more in
// memory between its pages than a page needs: the document grows in its spool, not in
// memory. The pages' random lines barely compress, so the file is far larger than the bound.
TEST(PrintJobMemory, ManyPagesCostNoMoreMemoryThanAFewOfThem) {
  constexpr std::int64_t kBound = 4 << 20;
  TempFolder folder;
  const std::string file = folder / "long.pdf";
  std::mt19937 random(7);
  std::uniform_int_distribution<Integer> coordinate(0, 800);
  std::int64_t most = 0;
  {
    TJobSettings settings;
    settings.FileName = UTF8ToString(file);
    TPrintJob job(u"VelmoraPDF", settings, 96, 96);
    const std::int64_t start = heldBytes();
    for (int page = 0; page < 300; ++page) {
      job.BeginPage(210, 297);
      graphics::TCanvas& canvas = *job.PageCanvas();
      for (int line = 0; line < 4000; ++line) {
        canvas.MoveTo(coordinate(random), coordinate(random));
        canvas.LineTo(coordinate(random), coordinate(random));
      }
      job.EndPage();
      most = std::max(most, heldBytes() - start);
    }
    job.End();
  }
  EXPECT_GT(static_cast<std::int64_t>(std::filesystem::file_size(file)), 2 * kBound);
  EXPECT_LT(most, kBound);
  EXPECT_NE(pdfinfo(file).find("Pages:           300"), std::string::npos);
}

TEST_F(PrintTest, RawPostScriptReachesThePrinterUnchanged) {
  const std::size_t before = server_->Pdfs(0).size();
  {
    TRawJob job(u"VelmoraPDF", u"Raw");
    job.Write("%!PS\n/Helvetica findfont 24 scalefont setfont\n");
    job.Write("72 700 moveto (Raw Velmora text) show showpage\n");
    job.End();
  }
  const auto pdfs = server_->Pdfs(before + 1);
  ASSERT_EQ(pdfs.size(), before + 1);
  bool found = false;
  for (const std::string& pdf : pdfs) {
    found = found || RunCommand("pdftotext '" + pdf + "' - 2>&1").output.find("Raw Velmora text") != std::string::npos;
  }
  EXPECT_TRUE(found);
  EXPECT_THROW(TRawJob(u"NoSuchQueue", u"Raw"), EPrintError);
}

}  // namespace
}  // namespace velmora::print
