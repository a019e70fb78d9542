#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Numbers.h"
#include "platform/print/Print.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxUtils.h"
#include "tests/support/LargePicture.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace graphics;
using velmora::testing::RunPython;

// PIL writes each kind of PNG and converts the file it wrote to RGBA: the same pixels.
TEST(frxPngToAlphaPng, AgreesWithPillowForEveryColourType) {
  const auto result = RunPython(R"(
import io, os, tempfile
from PIL import Image
folder = tempfile.mkdtemp()
def save(name, img, **kw):
    path = os.path.join(folder, name + '.png')
    img.save(path, **kw)
    print(name, path, Image.open(path).convert('RGBA').tobytes().hex())
w, h = 11, 5
for bits in (1, 2, 4, 8):
    colours = 1 << bits
    for trns in (False, True):
        img = Image.new('P', (w, h))
        pal = []
        for i in range(colours):
            pal += [(i * 37) % 256, (i * 91 + 20) % 256, (255 - i * 13) % 256]
        img.putpalette(pal)
        img.putdata([(x * 3 + y * 5) % colours for y in range(h) for x in range(w)])
        kw = {'bits': bits}
        if trns:
            kw['transparency'] = bytes([(i * 50) % 256 for i in range(min(colours, 3))])
        save('palette%d%s' % (bits, 't' if trns else ''), img, **kw)
grey = Image.new('L', (w, h)); grey.putdata([(x * 20 + y * 7) % 256 for y in range(h) for x in range(w)])
save('grey', grey)
la = Image.new('LA', (w, h)); la.putdata([((x * 20) % 256, (y * 60) % 256) for y in range(h) for x in range(w)])
save('greyalpha', la)
rgb = Image.new('RGB', (w, h)); rgb.putdata([(x * 20, y * 40, 100) for y in range(h) for x in range(w)])
save('rgb', rgb)
rgba = Image.new('RGBA', (w, h)); rgba.putdata([(x * 20, y * 40, 100, (x * y * 9) % 256) for y in range(h) for x in range(w)])
save('rgba', rgba)
)");
  ASSERT_EQ(result.exitCode, 0);
  std::istringstream lines(result.output);
  std::string name, path, expected;
  int checked = 0;
  while (lines >> name >> path >> expected) {
    SCOPED_TRACE(name);
    TPngImage png;
    png.LoadFromFile(UTF8ToString(path));
    const auto rgba = PngToAlphaPng(png);
    EXPECT_EQ(rgba->ColorType(), COLOR_RGBALPHA);
    std::string actual;
    static const char digits[] = "0123456789abcdef";
    for (Integer y = 0; y < rgba->Height(); ++y) {
      const std::uint8_t* row = rgba->ScanLine(y);
      for (Integer x = 0; x < rgba->Width(); ++x) {
        // Stored blue, green, red, alpha; PIL gives red, green, blue, alpha.
        for (int channel : {2, 1, 0, 3}) {
          actual += digits[row[x * 4 + channel] >> 4];
          actual += digits[row[x * 4 + channel] & 15];
        }
      }
    }
    EXPECT_EQ(actual, expected);
    std::remove(path.c_str());
    ++checked;
  }
  EXPECT_EQ(checked, 12) << "every kind was made";
}

// A 2-bit palette of two colours whose pixels use the indexes 0 to 3: the ones beyond
// the palette come out opaque black.
TEST(frxPngToAlphaPng, IndexBeyondThePaletteIsOpaqueBlack) {
  const auto result = RunPython(R"(
import struct, zlib, tempfile, os
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
raw = b'\x00' + bytes([0b00011011])
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 4, 1, 2, 3, 0, 0, 0))
png += chunk(b'PLTE', bytes([255, 0, 0, 0, 255, 0])) + chunk(b'tRNS', bytes([128]))
png += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
fd, path = tempfile.mkstemp(suffix='.png')
os.write(fd, png); os.close(fd)
print(path)
)");
  ASSERT_EQ(result.exitCode, 0);
  const std::string path = result.output.substr(0, result.output.find('\n'));
  TPngImage png;
  png.LoadFromFile(UTF8ToString(path));
  std::remove(path.c_str());
  const auto rgba = PngToAlphaPng(png);
  const std::uint8_t* row = rgba->ScanLine(0);
  const std::vector<std::uint8_t> pixels(row, row + 16);
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{0, 0, 255, 128, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

TEST(frxUtilsDraw, DisabledImagesAndPatternRectangles) {
  TBitmap bitmap;
  bitmap.SetSize(3, 1);
  const std::uint8_t colours[3][3] = {{0, 0, 0}, {255, 255, 255}, {10, 20, 200}};
  for (int i = 0; i < 3; ++i) std::copy(colours[i], colours[i] + 3, bitmap.ScanLine(0) + i * 3);
  MakeDisabledImage(bitmap);
  // 0 -> 150; 255 -> 85 + 150 = 235; (10 + 20 + 200) div 3 = 76 -> Round(25.33) + 150 = 175.
  EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), 0x969696);
  EXPECT_EQ(bitmap.Canvas().Pixels(1, 0), 0xEBEBEB);
  EXPECT_EQ(bitmap.Canvas().Pixels(2, 0), 0xAFAFAF);

  TBitmap page;
  page.SetSize(20, 20);
  page.Canvas().Brush().SetColor(clWhite);
  page.Canvas().FillRect(TRect{0, 0, 20, 20});
  DrawPatternRect(page.Canvas(), 2, 3, 12, 13, clRed);
  EXPECT_EQ(page.Canvas().Pixels(2, 4), clRed);
  EXPECT_EQ(page.Canvas().Pixels(3, 4), clWhite) << "every other pixel keeps its colour";
  EXPECT_EQ(page.Canvas().Pixels(3, 5), clRed);
  EXPECT_EQ(page.Canvas().Pixels(1, 3), clWhite) << "outside the rectangle";
  EXPECT_EQ(page.Canvas().Pixels(12, 12), clWhite);
  EXPECT_TRUE(page.Canvas().RectVisible(TRect{15, 15, 16, 16}));
}

constexpr TColor kOlive = 0x008080;

// A strip of 10 x 8 pixels on olive: cells of 4 x 4, the last column two pixels wide.
// Cell i has one dot at (1, 1) of colour 40 * (i + 1) in red.
void makeStrip(TBitmap& strip) {
  strip.SetSize(10, 8);
  strip.Canvas().Brush().SetColor(kOlive);
  strip.Canvas().FillRect(TRect{0, 0, 10, 8});
  for (Integer i = 0; i < 6; ++i) strip.Canvas().SetPixels(i % 3 * 4 + 1, i / 3 * 4 + 1, 40 * (i + 1));
}

TColor drawnOnYellow(const ImageList& list, Integer index, Integer x, Integer y) {
  TBitmap target;
  target.SetSize(list.Width(), list.Height());
  target.Canvas().Brush().SetColor(clYellow);
  target.Canvas().FillRect(TRect{0, 0, list.Width(), list.Height()});
  list.Draw(target.Canvas(), 0, 0, index);
  return target.Canvas().Pixels(x, y);
}

TEST(frxImageStrips, CellsGoLeftToRightThenDownWithTheirBackgroundLeftOut) {
  TBitmap strip;
  makeStrip(strip);
  ImageList list(4, 4), grey(4, 4);
  LoadImageStrip(strip, 4, 4, &grey, list);
  ASSERT_EQ(list.Count(), 6);
  ASSERT_EQ(grey.Count(), 6);
  for (Integer i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const Integer red = 40 * (i + 1);
    EXPECT_EQ(drawnOnYellow(list, i, 1, 1), red);
    EXPECT_EQ(drawnOnYellow(list, i, 0, 3), clYellow) << "the background is transparent";
    const Integer greyValue = std::min(255, static_cast<Integer>(Round(red / 3 / 3.0L)) + 150);
    EXPECT_EQ(drawnOnYellow(grey, i, 1, 1), greyValue | greyValue << 8 | greyValue << 16);
    EXPECT_EQ(drawnOnYellow(grey, i, 0, 3), clYellow);
  }
  EXPECT_EQ(drawnOnYellow(list, 6, 1, 1), clYellow) << "an index outside the list draws nothing";
  TBitmap cell;
  list.GetBitmap(4, cell);
  EXPECT_EQ(cell.Canvas().Pixels(1, 1), 200);
  EXPECT_EQ(cell.Canvas().Pixels(0, 0), kOlive);
}

TEST(frxImageStrips, ATransparentBitmapLeavesItsKeyColourOut) {
  TBitmap picture;
  picture.SetSize(3, 3);
  picture.Canvas().Brush().SetColor(clFuchsia);
  picture.Canvas().FillRect(TRect{0, 0, 3, 3});
  picture.Canvas().SetPixels(1, 1, clNavy);
  picture.SetTransparentMode(tmFixed);
  picture.SetTransparentColor(clFuchsia);
  TBitmap target;
  target.SetSize(8, 8);
  target.Canvas().Brush().SetColor(clLime);
  target.Canvas().FillRect(TRect{0, 0, 8, 8});
  DrawTransparentBitmap(target.Canvas(), 2, 3, picture);
  EXPECT_EQ(target.Canvas().Pixels(3, 4), clNavy);
  EXPECT_EQ(target.Canvas().Pixels(2, 3), clLime);
  EXPECT_EQ(target.Canvas().Pixels(4, 5), clLime);
  EXPECT_EQ(picture.Canvas().Pixels(0, 0), clFuchsia) << "the bitmap itself is left as it was";
}

// A transparent picture's key colour is left out however it is drawn: on screen, in high
// quality and for a printer (which stretches a 32-bit copy of it), from a 24-bit and from an
// opaque 32-bit bitmap. A 20 x 20 lime picture with a navy square in its middle, drawn
// twice its size on yellow: no lime anywhere, the yellow shows round the navy square.
TEST(frxUtilsDraw, ATransparentPicturesKeyColourIsLeftOutOnScreenAndForThePrinter) {
  for (const TPixelFormat format : {pf24bit, pf32bit}) {
    TBitmap source;
    source.SetPixelFormat(format);
    source.SetSize(20, 20);
    source.Canvas().Brush().SetColor(clLime);
    source.Canvas().FillRect(TRect{0, 0, 20, 20});
    source.Canvas().Brush().SetColor(clNavy);
    source.Canvas().FillRect(TRect{5, 5, 15, 15});
    TfrxPictureView view(nullptr);
    view.Picture()->SetGraphic(&source);
    view.SetBounds(10, 10, 40, 40);
    view.SetTransparent(true);
    view.SetTransparentColor(clLime);
    for (const bool highQuality : {false, true}) {
      for (const bool printing : {false, true}) {
        SCOPED_TRACE(::testing::Message() << (format == pf24bit ? "24" : "32") << " bits, high quality "
                                          << highQuality << ", printing " << printing);
        view.SetHightQuality(highQuality);
        view.SetIsPrinting(printing);
        TBitmap page;
        page.SetPixelFormat(pf24bit);
        page.SetSize(60, 60);
        page.Canvas().Brush().SetColor(clYellow);
        page.Canvas().FillRect(TRect{0, 0, 60, 60});
        view.Draw(page.Canvas(), 1, 1, 0, 0);
        Integer greenish = 0;
        for (Integer y = 0; y < 60; ++y) {
          for (Integer x = 0; x < 60; ++x) {
            const TColor c = page.Canvas().Pixels(x, y);
            const int red = c & 0xFF, green = (c >> 8) & 0xFF;
            greenish += green > 128 && red < 128;
          }
        }
        EXPECT_EQ(greenish, 0) << "the key colour is drawn";
        EXPECT_EQ(page.Canvas().Pixels(12, 12), clYellow);
        EXPECT_EQ(page.Canvas().Pixels(47, 47), clYellow);
        EXPECT_EQ(page.Canvas().Pixels(30, 30), clNavy);
      }
    }
  }
}

// A picture drawn smaller than its size with its key colour left out: a red disk on lime
// (the key), 400 x 400, in 100 x 100 on white, on screen, in high quality and for a
// printer. No pixel takes any of the lime, where the disk's edge meets it included: the
// picture's own pixels reduced among themselves, red and white at the edge, never olive.
TEST(frxUtilsDraw, AReducedPictureLeavesNoTraceOfItsKeyColour) {
  TPngImage picture;
  picture.SetPixelFormat(pf24bit);
  picture.SetSize(400, 400);
  for (Integer y = 0; y < 400; ++y) {
    std::uint8_t* row = picture.ScanLine(y);
    for (Integer x = 0; x < 400; ++x, row += 3) {
      const bool disk = (x - 200) * (x - 200) + (y - 200) * (y - 200) < 150 * 150;
      row[0] = 0, row[1] = disk ? 0 : 255, row[2] = disk ? 255 : 0;
    }
  }
  for (const auto& [highQuality, printing] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
    SCOPED_TRACE(::testing::Message() << "high quality " << highQuality << ", printing " << printing);
    TBitmap paper;
    paper.SetPixelFormat(pf24bit);
    paper.SetSize(100, 100);
    paper.Canvas().Brush().SetColor(clWhite);
    paper.Canvas().FillRect(TRect{0, 0, 100, 100});
    DrawGraphicScaled(paper.Canvas(), TRect{0, 0, 100, 100}, picture, clLime, true, highQuality, printing);
    int lime = 0, red = 0;
    for (Integer y = 0; y < 100; ++y) {
      const std::uint8_t* row = paper.ScanLine(y);
      for (Integer x = 0; x < 100; ++x, row += 3) {
        lime += row[1] > row[0] + 40;
        red += row[2] > 200 && row[1] < 60;
      }
    }
    EXPECT_EQ(lime, 0);
    EXPECT_GT(red, 1500);
  }
}

// A 4000 x 4000 picture from a PNG of a few kilobytes (64 MiB in 32-bit colour) in a view of
// 200 x 100 pixels: on screen, in high quality, as a plain bitmap with its blue half left out
// (drawn without the copy the other kinds are stretched on) and on a printer's page at 600
// dots per inch, drawing it adds memory for the pixels it is drawn at (a few 32-bit copies of
// them: 32 bytes a pixel, and 4 MiB; the printer's page measured 32), not copies of the whole
// picture, and shows its red and blue halves where they belong.
TEST(frxUtilsDraw, ALargePictureCostsMemoryForThePixelsItIsDrawnAt) {
  TMemoryStream file;
  velmora::testing::WriteLargePng(file, 4000);
  EXPECT_LT(file.Size(), 256 * 1024);
  TfrxPictureView view(nullptr);
  ASSERT_EQ(view.LoadPictureFromStream(file), 0);
  TfrxPictureView plainView(nullptr);
  {
    TBitmap plain;
    plain.Assign(view.Picture()->Graphic());
    plainView.Picture()->SetGraphic(&plain);
  }
  ASSERT_EQ(plainView.Picture()->Graphic()->ClassType(), &TBitmap::StaticClass());
  plainView.SetTransparent(true);
  plainView.SetTransparentColor(clBlue);
  for (TfrxPictureView* v : {&view, &plainView}) {
    v->SetBounds(0, 0, 200, 100);
    v->SetKeepAspectRatio(false);
  }
  const auto limit = [](Integer width, Integer height) { return (std::int64_t{4} << 20) + 32 * std::int64_t{width} * height; };
  const struct {
    const char* name;
    bool highQuality, printing, transparentBitmap;
  } cases[] = {{"screen", false, false, false},
               {"high quality", true, false, false},
               {"transparent plain bitmap on screen", false, false, true},
               {"printer", false, true, false},
               {"printer, high quality", true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrxPictureView& picture = c.transparentBitmap ? plainView : view;
    picture.SetHightQuality(c.highQuality);
    picture.SetIsPrinting(c.printing);
    if (!c.printing) {
      TBitmap screen;
      screen.SetPixelFormat(pf24bit);
      screen.SetSize(200, 100);
      screen.Canvas().Brush().SetColor(clWhite);
      screen.Canvas().FillRect(TRect{0, 0, 200, 100});
      // The screen's own pixels are made before measuring.
      screen.Canvas().Pixels(0, 0);
      EXPECT_LE(velmora::testing::PeakGrowth([&] { picture.Draw(screen.Canvas(), 1, 1, 0, 0); }), limit(200, 100));
      EXPECT_EQ(screen.Canvas().Pixels(50, 50), clRed);
      EXPECT_EQ(screen.Canvas().Pixels(150, 50), c.transparentBitmap ? clWhite : clBlue);
      continue;
    }
    const velmora::testing::TempFile pdf("", ".pdf");
    {
      print::TJobSettings settings;
      settings.FileName = UTF8ToString(pdf.Path());
      print::TPrintJob job(u"VelmoraPDF", settings, 600, 600);
      job.BeginPage(210, 297);
      const Extended scale = 600 / 96.0L;
      EXPECT_LE(velmora::testing::PeakGrowth([&] { picture.Draw(*job.PageCanvas(), scale, scale, 0, 0); }),
                limit(1250, 625));
      job.EndPage();
      job.End();
    }
    // The page holds the picture at most at the printer's dots it covers.
    const auto images = velmora::testing::RunCommand("pdfimages -list '" + pdf.Path() + "' | tail -n +3");
    std::istringstream row(images.output);
    std::string page, number, type;
    Integer width = 0, height = 0;
    row >> page >> number >> type >> width >> height;
    EXPECT_EQ(type, "image") << images.output;
    EXPECT_LE(width, 1250);
    EXPECT_LE(height, 625);
    const auto drawn = velmora::testing::RunCommand("pdftoppm -r 96 -x 0 -y 0 -W 200 -H 100 '" + pdf.Path() +
                                                   "' | tail -c " + std::to_string(200 * 100 * 3));
    ASSERT_EQ(drawn.output.size(), 200u * 100 * 3);
    // Red and blue, give or take poppler's rounding of the colours.
    const auto near = [&](int x, int y, int red, int blue) {
      const auto* p = reinterpret_cast<const unsigned char*>(drawn.output.data()) + (y * 200 + x) * 3;
      return std::abs(p[0] - red) <= 2 && p[1] <= 2 && std::abs(p[2] - blue) <= 2;
    };
    EXPECT_TRUE(near(50, 50, 255, 0));
    EXPECT_TRUE(near(150, 50, 0, 255));
  }
}

}  // namespace
}  // namespace velmora::report
