#include "platform/graphics/Metafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/graphics/FontFaces.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "tests/support/LargePicture.h"
#include "tests/support/Process.h"

namespace velmora::graphics {
namespace {

using velmora::testing::ReadFileBytes;
using velmora::testing::RunCommand;

const std::string kWriter = std::string(VELMORA_TEST_DATA_DIR) + "/metafiles.py";

class MetafileFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-metafiles-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { RunCommand("rm -rf '" + folder_ + "'"); }
  // Writes <name>.wmf and <name>.emf; returns the path without the extension.
  std::string write(const std::string& name, const std::string& extras = "") {
    const auto made = RunCommand("python3 '" + kWriter + "' '" + folder_ + "/" + name + "' " + extras);
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return folder_ + "/" + name;
  }
  std::string folder_;
};

// Draws the graphic stretched over the whole bitmap, made that size and white, inside the
// clip that `clip` sets on its canvas first.
void drawOnWhite(TBitmap& bitmap, Integer width, Integer height, const TGraphic& graphic,
                 const std::function<void(TCanvas&)>& clip = {}) {
  bitmap.SetSize(width, height);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, width, height});
  if (clip) clip(bitmap.Canvas());
  bitmap.Canvas().StretchDraw(TRect{0, 0, width, height}, graphic);
}

// The metafile drawn on white, as red-green-blue bytes.
std::string drawnPixels(const TGraphic& graphic, Integer width, Integer height) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  drawOnWhite(bitmap, width, height, graphic);
  std::string out;
  for (Integer y = 0; y < height; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (Integer x = 0; x < width; ++x) out += {char(row[x * 3 + 2]), char(row[x * 3 + 1]), char(row[x * 3])};
  }
  return out;
}

// The share of pixels whose colours differ by more than 48 in some channel.
double differingShare(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 1;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); i += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::abs(int(std::uint8_t(a[i + k])) - int(std::uint8_t(b[i + k]))) > 48) {
        ++differing;
        break;
      }
    }
  }
  return double(differing) / double(a.size() / 3);
}

// One scene of shapes (rectangle, ellipse, polygon, pie, line; pens, brushes, object
// deletion and slot reuse, window mapping) in both formats, drawn by us and by libwmf's
// and libemf2svg's converters rendered by librsvg. At most 7% of the pixels may differ
// clearly: antialiased edges and the converters' own pen widths.
TEST_F(MetafileFolder, ShapesDrawAsTheOutsideConvertersDrawThem) {
  const std::string base = write("scene");
  struct Case {
    const char* extension;
    std::string convert;
  };
  const Case cases[] = {
      {".wmf", "wmf2svg -o '" + base + "-wmf.svg' '" + base + ".wmf'"},
      {".emf", "emf2svg-conv -i '" + base + ".emf' -o '" + base + "-emf.svg'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string svg = base + (std::string(c.extension) == ".wmf" ? "-wmf.svg" : "-emf.svg");
    ASSERT_EQ(RunCommand(c.convert).exitCode, 0);
    const auto oracle = RunCommand("rsvg-convert -w 200 -h 100 -b white '" + svg + "' | convert png:- -depth 8 rgb:-");
    ASSERT_EQ(oracle.exitCode, 0);
    TPicture picture;
    picture.LoadFromFile(rtl::UTF8ToString(base + c.extension));
    auto* metafile = dynamic_cast<TMetafile*>(picture.Graphic());
    ASSERT_NE(metafile, nullptr);
    EXPECT_EQ(metafile->Enhanced(), std::string(c.extension) == ".emf");
    EXPECT_EQ(picture.Width(), 200);
    EXPECT_EQ(picture.Height(), 100);
    const std::string ours = drawnPixels(*metafile, 200, 100);
    EXPECT_LE(differingShare(ours, oracle.output), 0.07);
    // Drawn twice the size, the same picture at the oracle's double size.
    const auto large = RunCommand("rsvg-convert -w 400 -h 200 -b white '" + svg + "' | convert png:- -depth 8 rgb:-");
    ASSERT_EQ(large.exitCode, 0);
    EXPECT_LE(differingShare(drawnPixels(*metafile, 400, 200), large.output), 0.07);
    // Saved as loaded, and typed by content when read back.
    rtl::TMemoryStream saved;
    picture.SaveToStream(saved);
    EXPECT_EQ(saved.Size(), static_cast<rtl::Int64>(ReadFileBytes(base + c.extension).size()));
    saved.SetPosition(0);
    TPicture again;
    again.LoadFromStream(saved);
    ASSERT_NE(dynamic_cast<TMetafile*>(again.Graphic()), nullptr);
    EXPECT_EQ(drawnPixels(*again.Graphic(), 200, 100), ours);
  }
}

// The drawing averaged over squares of `side` pixels, as red-green-blue bytes.
std::string averaged(const std::string& pixels, Integer width, Integer height, Integer side) {
  std::string out;
  for (Integer y = 0; y + side <= height; y += side) {
    for (Integer x = 0; x + side <= width; x += side) {
      for (Integer k = 0; k < 3; ++k) {
        int sum = 0;
        for (Integer dy = 0; dy < side; ++dy) {
          for (Integer dx = 0; dx < side; ++dx) sum += std::uint8_t(pixels[((y + dy) * width + x + dx) * 3 + k]);
        }
        out += char(sum / (side * side));
      }
    }
  }
  return out;
}

// One record kind in each cell of 40 x 50 pixels (metafiles.py, "records"): round
// rectangles, arcs, chords, poly-polygons, poly-lines, paths, saved states around window
// origins and extents, world transforms and an anisotropic viewport, and bitmaps by
// StretchDIB(its), DIBStretchBlt, BitBlt and StretchBlt. Drawn at 400 x 200 and averaged
// over 4 x 4 squares, a cell may differ strongly (by more than 96 in a channel) from the
// outside converter's drawing in at most a tenth of the squares it inks. Where a converter
// draws a record otherwise than the system (libwmf: arcs and chords as whole ellipses,
// poly-lines filled; emf2svg: a round rectangle's corner size taken as its radius, an
// anisotropic viewport; neither places the bitmaps), the cell is held to the other
// format's drawing of the same cell, or probed for its colours.
TEST_F(MetafileFolder, EveryRecordKindDrawsAsTheOutsideConvertersDrawIt) {
  const std::string base = write("records", "records");
  constexpr Integer kWidth = 400, kHeight = 200, kSide = 4;
  constexpr Integer kColumns = kWidth / kSide, kCellWidth = 40 * 2 / kSide, kCellHeight = 50 * 2 / kSide;
  enum Oracle { Converter, OtherFormat, Probes };
  struct Format {
    const char* extension;
    std::string convert;
    Oracle cells[2][5];
  };
  const Format formats[] = {
      {".wmf",
       "wmf2svg -o '" + base + "-wmf.svg' '" + base + ".wmf' && sed -i 's|<svg |<svg xmlns:xlink=\"http://www.w3.org/1999/xlink\" |' '" +
           base + "-wmf.svg'",
       {{Converter, OtherFormat, OtherFormat, Converter, OtherFormat}, {Converter, Converter, Probes, Probes, Converter}}},
      {".emf", "emf2svg-conv -i '" + base + ".emf' -o '" + base + "-emf.svg'",
       {{OtherFormat, Converter, Converter, Converter, Converter}, {Converter, Converter, Probes, Probes, Probes}}},
  };
  std::map<std::string, std::string> ours, theirs;
  for (const auto& f : formats) {
    SCOPED_TRACE(f.extension);
    ASSERT_EQ(RunCommand(f.convert).exitCode, 0);
    const std::string svg = base + "-" + std::string(f.extension + 1) + ".svg";
    const auto oracle = RunCommand("rsvg-convert -w 400 -h 200 -b white '" + svg + "' | convert png:- -depth 8 rgb:-");
    ASSERT_EQ(oracle.exitCode, 0);
    ASSERT_EQ(oracle.output.size(), std::size_t(kWidth * kHeight * 3));
    theirs[f.extension] = averaged(oracle.output, kWidth, kHeight, kSide);
    TMetafile metafile;
    metafile.LoadFromFile(rtl::UTF8ToString(base + f.extension));
    ours[f.extension] = averaged(drawnPixels(metafile, kWidth, kHeight), kWidth, kHeight, kSide);
  }
  // Squares of the cell that one drawing inks, and those where the two differ strongly.
  const auto compare = [&](const std::string& a, const std::string& b, Integer row, Integer column) {
    int inked = 0, differing = 0;
    for (Integer y = row * kCellHeight; y < (row + 1) * kCellHeight; ++y) {
      for (Integer x = column * kCellWidth; x < (column + 1) * kCellWidth; ++x) {
        int darkest = 255, largest = 0;
        for (Integer k = 0; k < 3; ++k) {
          const std::size_t i = std::size_t((y * kColumns + x) * 3 + k);
          darkest = std::min(darkest, int(std::uint8_t(a[i])));
          largest = std::max(largest, std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i]))));
        }
        inked += darkest < 200;
        differing += largest > 96;
      }
    }
    return std::pair{inked, differing};
  };
  for (const auto& f : formats) {
    const std::string other = std::string(f.extension) == ".wmf" ? ".emf" : ".wmf";
    for (Integer row = 0; row < 2; ++row) {
      for (Integer column = 0; column < 5; ++column) {
        SCOPED_TRACE(std::string(f.extension) + " cell " + std::to_string(row) + "," + std::to_string(column));
        const Oracle oracle = f.cells[row][column];
        if (oracle == Probes) continue;
        const auto [inked, differing] =
            compare(ours[f.extension], oracle == Converter ? theirs[f.extension] : ours[other], row, column);
        EXPECT_GT(inked, 20);
        EXPECT_LE(differing, inked / 10);
      }
    }
  }
  // The probed cells, at the picture's own size: a box moved by the viewport's origin
  // after an anisotropic mapping halved it (EMF); the 2 x 2 bitmap (red, green over blue,
  // yellow) stretched over 30 x 40 pixels (30 x 20 by StretchDIBits in the EMF, over a
  // 30 x 18 bitmap of magenta and cyan by BitBlt). By default a stretched bitmap keeps its
  // pixels square, red up to its middle; after the file chose halftone stretching, red
  // blends into green before it.
  struct Probe {
    const char* extension;
    TPoint at;
    TColor color;
  };
  const Probe probes[] = {
      {".emf", {100, 75}, TColor(0x0096FA)}, {".emf", {82, 75}, clWhite}, {".emf", {118, 75}, clWhite},
      {".emf", {100, 52}, clWhite},          {".emf", {100, 98}, clWhite},
      {".wmf", {92, 65}, clRed},   {".wmf", {107, 65}, clLime}, {".wmf", {92, 85}, clBlue}, {".wmf", {107, 85}, clYellow},
      {".wmf", {132, 65}, clRed},  {".wmf", {147, 65}, clLime}, {".wmf", {132, 85}, clBlue}, {".wmf", {147, 85}, clYellow},
      {".emf", {132, 60}, clRed},  {".emf", {147, 60}, clLime}, {".emf", {132, 70}, clBlue}, {".emf", {147, 70}, clYellow},
      {".emf", {132, 87}, clFuchsia}, {".emf", {147, 87}, clAqua},
      {".emf", {172, 65}, clRed},  {".emf", {187, 65}, clLime}, {".emf", {172, 85}, clBlue}, {".emf", {187, 85}, clYellow},
      {".wmf", {98, 65}, clRed},   {".emf", {138, 60}, clRed},
  };
  const Probe blended[] = {{".wmf", {138, 65}, clRed}, {".emf", {178, 65}, clRed}};
  std::map<std::string, std::string> pictures;
  for (const char* extension : {".wmf", ".emf"}) {
    TMetafile metafile;
    metafile.LoadFromFile(rtl::UTF8ToString(base + extension));
    pictures[extension] = drawnPixels(metafile, 200, 100);
  }
  for (const auto& p : probes) {
    SCOPED_TRACE(std::string(p.extension) + " at " + std::to_string(p.at.X) + "," + std::to_string(p.at.Y));
    const std::string& pixels = pictures[p.extension];
    const std::size_t i = std::size_t((p.at.Y * 200 + p.at.X) * 3);
    const std::string expected = {char(p.color & 0xFF), char((p.color >> 8) & 0xFF), char((p.color >> 16) & 0xFF)};
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(std::uint8_t(pixels[i + k]), std::uint8_t(expected[k]), 24) << k;
  }
  for (const auto& p : blended) {
    SCOPED_TRACE(std::string(p.extension) + " blended at " + std::to_string(p.at.X) + "," + std::to_string(p.at.Y));
    const std::string& pixels = pictures[p.extension];
    const std::size_t i = std::size_t((p.at.Y * 200 + p.at.X) * 3);
    EXPECT_GT(std::uint8_t(pixels[i]), 100) << "red";
    EXPECT_GT(std::uint8_t(pixels[i + 1]), 40) << "some green";
  }
}

// Records no reader knows are skipped: the picture is the same as without them.
TEST_F(MetafileFolder, UnknownRecordsAreSkipped) {
  const std::string plain = write("plain"), unknown = write("unknown", "unknown");
  for (const char* extension : {".wmf", ".emf"}) {
    SCOPED_TRACE(extension);
    TMetafile a, b;
    a.LoadFromFile(rtl::UTF8ToString(plain + extension));
    b.LoadFromFile(rtl::UTF8ToString(unknown + extension));
    EXPECT_EQ(drawnPixels(a, 200, 100), drawnPixels(b, 200, 100));
  }
}

// Text records keep their text, font and place: a text record on the canvas with the
// file's font, and the letters where the converters put them.
TEST_F(MetafileFolder, TextIsDrawnWithTheFilesFont) {
  const std::string base = write("text", "text");
  for (const char* extension : {".wmf", ".emf"}) {
    SCOPED_TRACE(extension);
    TMetafile metafile;
    metafile.LoadFromFile(rtl::UTF8ToString(base + extension));
    const auto text = std::find_if(metafile.Records().begin(), metafile.Records().end(),
                                   [](const TDrawRecord& r) { return r.Kind == TDrawKind::ExtTextOut; });
    ASSERT_NE(text, metafile.Records().end());
    EXPECT_EQ(text->Text, u"Hi");
    EXPECT_EQ(text->Font.Name, u"Arial");
    EXPECT_TRUE(text->Font.Style.Contains(fsBold));
    // 20 pixels high, played 16 times finer.
    EXPECT_NEAR(std::abs(text->Font.Height), 20 * metafile.UnitsPerPixel(), 16);
    const std::string pixels = drawnPixels(metafile, 200, 100);
    // Dark letters right of x = 10 near the top (the text's top-left is at (10, 67) in
    // the EMF and (10, 67) in the WMF's box as well).
    int dark = 0;
    for (Integer y = 67; y < 90; ++y) {
      for (Integer x = 10; x < 40; ++x) dark += std::uint8_t(pixels[(y * 200 + x) * 3]) < 80 ? 1 : 0;
    }
    EXPECT_GT(dark, 20);
  }
}

// A text's alignment and background mode: "Hi" right- and bottom-aligned to (100, 80) on
// an opaque yellow background, and centred on x = 100 with its baseline at y = 80 on a
// transparent one. The letters' box (its black pixels between x = 50 and 150) lies within
// 3 pixels of where libemf2svg's converter puts it, in both formats, except that the
// converter takes a bottom alignment for the baseline: the bottom of the letters lies the
// font's descent (about 4 pixels of 20) above y = 80. The yellow shows behind the opaque
// text only (the converter draws no background).
TEST_F(MetafileFolder, TextIsAlignedOnItsBackgroundMode) {
  for (const char* mode : {"aligned", "centred"}) {
    const std::string base = write(mode, mode);
    ASSERT_EQ(RunCommand("emf2svg-conv -i '" + base + ".emf' -o '" + base + ".svg'").exitCode, 0);
    const auto oracle = RunCommand("rsvg-convert -w 200 -h 100 -b white '" + base + ".svg' | convert png:- -depth 8 rgb:-");
    ASSERT_EQ(oracle.exitCode, 0);
    // Left, top, right and bottom of the black pixels, and the count of yellow ones.
    const auto measure = [](const std::string& pixels) {
      TRect box{200, 100, -1, -1};
      int yellow = 0;
      for (Integer y = 40; y < 100; ++y) {
        for (Integer x = 50; x < 150; ++x) {
          const std::size_t i = std::size_t((y * 200 + x) * 3);
          const int r = std::uint8_t(pixels[i]), g = std::uint8_t(pixels[i + 1]), b = std::uint8_t(pixels[i + 2]);
          if (r < 80 && g < 80 && b < 80) {
            box = TRect{std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x), std::max(box.Bottom, y)};
          }
          yellow += x < 130 && r > 230 && g > 230 && b < 40;
        }
      }
      return std::pair{box, yellow};
    };
    const TRect expected = measure(oracle.output).first;
    ASSERT_GE(expected.Right, expected.Left);
    for (const char* extension : {".wmf", ".emf"}) {
      SCOPED_TRACE(std::string(mode) + extension);
      TMetafile metafile;
      metafile.LoadFromFile(rtl::UTF8ToString(base + extension));
      const auto [box, yellow] = measure(drawnPixels(metafile, 200, 100));
      const bool opaque = std::string(mode) == "aligned";
      const Integer descent = opaque ? 4 : 0;
      EXPECT_NEAR(box.Left, expected.Left, 3);
      EXPECT_NEAR(box.Top, expected.Top - descent, 3);
      EXPECT_NEAR(box.Right, expected.Right, 3);
      EXPECT_NEAR(box.Bottom, expected.Bottom - descent, 3);
      if (opaque) EXPECT_GT(yellow, 100);
      else EXPECT_EQ(yellow, 0);
    }
  }
}

// Text stored as glyph numbers draws those glyphs: "Hello" as the shaper numbers the
// glyphs of the face the canvas resolves "DejaVu Sans" to draws the pixels of "Hello" as
// characters, with the font's own advances and with the file's; the numbers one glyph
// off draw other letters. A number past the face's glyphs draws its missing-glyph box.
TEST_F(MetafileFolder, TextStoredAsGlyphNumbersDrawsThoseGlyphs) {
  const std::string file = ResolveFont(u"DejaVu Sans", false, false).Face->FileName();
  const auto shaped = RunCommand("hb-shape --no-glyph-names --no-positions --no-clusters '" + file + "' Hello");
  ASSERT_EQ(shaped.exitCode, 0);
  // "[43|72|79|79|82]" as "43,72,79,79,82", and each number one more.
  std::string numbers, offByOne;
  for (std::size_t at = 1; at < shaped.output.size() && std::isdigit(std::uint8_t(shaped.output[at]));) {
    const std::size_t end = shaped.output.find_first_not_of("0123456789", at);
    const int glyph = std::stoi(shaped.output.substr(at, end - at));
    numbers += (numbers.empty() ? "" : ",") + std::to_string(glyph);
    offByOne += (offByOne.empty() ? "" : ",") + std::to_string(glyph + 1);
    at = end + 1;
  }
  ASSERT_EQ(std::count(numbers.begin(), numbers.end(), ','), 4) << shaped.output;
  const auto pixels = [&](const std::string& extras) {
    const std::string base = write("text", extras);
    TMetafile metafile;
    metafile.LoadFromFile(rtl::UTF8ToString(base + ".emf"));
    return drawnPixels(metafile, 200, 100);
  };
  const struct {
    std::string glyphs, same, other;
  } cases[] = {
      {"glyphs=" + numbers, "words=Hello", "glyphs=" + offByOne},
      {"spacedglyphs=" + numbers, "spaced=Hello", "spacedglyphs=" + offByOne},
      {"spacedglyphs=65535,65534", "spacedglyphs=0,0", "spacedglyphs=" + numbers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glyphs);
    const std::string drawn = pixels(c.glyphs);
    EXPECT_EQ(differingShare(drawn, pixels(c.same)), 0);
    EXPECT_GT(differingShare(drawn, pixels(c.other)), 0.005);
    EXPECT_GT(differingShare(drawn, pixels("")), 0.005);
  }
}

// A picture drawn inside a clipped object stays inside it even when its records drop
// their own clip ("no clip" selects the picture's whole frame, never the whole canvas).
TEST_F(MetafileFolder, DroppingTheClipKeepsTheCanvassOwnClip) {
  const std::string base = write("noclip", "noclip");
  for (const char* extension : {".wmf", ".emf"}) {
    SCOPED_TRACE(extension);
    TMetafile picture;
    picture.LoadFromFile(rtl::UTF8ToString(base + extension));
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    drawOnWhite(bitmap, 200, 100, picture, [](TCanvas& canvas) { canvas.IntersectClipRect(TRect{0, 0, 100, 100}); });
    const std::uint8_t* row = bitmap.ScanLine(50);
    EXPECT_EQ(row[50 * 3], 0) << "inside the canvas's clip the picture paints";
    EXPECT_EQ(row[150 * 3], 255) << "outside the canvas's clip nothing is painted";
  }
}

// A region combined with the clip: intersected it keeps only its inside, subtracted it
// keeps the rest; either way the black box covers the left half and spares the right.
TEST_F(MetafileFolder, ClipRegionsCombineWithTheClip) {
  for (const char* mode : {"and", "diff"}) {
    SCOPED_TRACE(mode);
    TMetafile picture;
    picture.LoadFromFile(rtl::UTF8ToString(write(mode, mode) + ".emf"));
    const std::string pixels = drawnPixels(picture, 200, 100);
    const auto black = [&](Integer x) { return pixels.substr((50 * 200 + x) * 3, 3) == std::string(3, '\0'); };
    EXPECT_TRUE(black(50));
    EXPECT_FALSE(black(150));
  }
}

// A region of several rectangles, and regions joined (or) and flipped (exclusive or)
// with the clip, keep the parts they name: black at x = 25 and 175, white at 100.
TEST_F(MetafileFolder, RegionsOfSeveralRectanglesJoinAndFlip) {
  for (const char* mode : {"copy2.wmf", "copy2.emf", "or.emf", "xor.emf"}) {
    SCOPED_TRACE(mode);
    const std::string name(mode);
    const std::string stem = name.substr(0, name.find('.'));
    TMetafile picture;
    picture.LoadFromFile(rtl::UTF8ToString(write(stem, stem) + name.substr(name.find('.'))));
    const std::string pixels = drawnPixels(picture, 200, 100);
    const auto black = [&](Integer x) { return pixels.substr((50 * 200 + x) * 3, 3) == std::string(3, '\0'); };
    EXPECT_TRUE(black(25));
    EXPECT_FALSE(black(100));
    EXPECT_TRUE(black(175));
  }
}

// A region of 36864 separate cells (the pixels whose x + y is even) flipped out of the
// clip (exclusive or) of a 384 x 192 picture, then the picture painted black: every cell
// keeps the scene under it and only the cells do.
// Flipped into the clip one cell at a time the region took minutes to load (16000 cells
// 79 seconds); the suite's time limit stops that.
TEST_F(MetafileFolder, ARegionOfManyCellsFlipsThemAllAtOnce) {
  TMetafile picture;
  picture.LoadFromFile(rtl::UTF8ToString(write("xorcells", "xorcells") + ".emf"));
  const std::string pixels = drawnPixels(picture, 384, 192);
  ASSERT_EQ(pixels.size(), 384u * 192 * 3);
  // Inside the box's outline, drawn with the scene's pen.
  int cells = 0, shown = 0, shownCells = 0;
  for (Integer y = 1; y < 191; ++y)
    for (Integer x = 1; x < 383; ++x) {
      const bool black = pixels.substr((y * 384 + x) * 3, 3) == std::string(3, '\0'), cell = (x + y) % 2 == 0;
      cells += cell;
      shown += !black;
      shownCells += !black && cell;
    }
  EXPECT_EQ(shownCells, cells);
  EXPECT_EQ(shown, cells);
}

// The canvas's own clip holds a picture whose records drop or replace theirs: a rounded
// clip keeps its corners and a clip with a hole keeps the hole.
TEST_F(MetafileFolder, ThePicturesClipsStayInsideTheCanvassShapedClip) {
  const std::string base = write("noclip", "noclip");
  struct Case {
    const char* name;
    std::function<void(TCanvas&)> clip;
    TPoint spared, painted;
  };
  const Case cases[] = {
      {"rounded", [](TCanvas& c) { c.IntersectClipRoundRect(TRect{0, 0, 200, 100}, 60, 60); }, {2, 2}, {100, 50}},
      {"hole", [](TCanvas& c) { c.ExcludeClipRect(TRect{80, 30, 120, 70}); }, {100, 50}, {50, 50}},
  };
  for (const char* extension : {".wmf", ".emf"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(extension) + " " + c.name);
      TMetafile picture;
      picture.LoadFromFile(rtl::UTF8ToString(base + extension));
      TBitmap bitmap;
      drawOnWhite(bitmap, 200, 100, picture, c.clip);
      EXPECT_EQ(bitmap.Canvas().Pixels(c.spared.X, c.spared.Y), clWhite);
      EXPECT_EQ(bitmap.Canvas().Pixels(c.painted.X, c.painted.Y), clBlack);
    }
  }
}

// A bitmap record's raster operation reaches the canvas: "and" with a black and white
// bitmap blackens the left half and leaves the red box on the right.
TEST_F(MetafileFolder, BitmapsCombineByTheirRasterOperation) {
  TMetafile picture;
  picture.LoadFromFile(rtl::UTF8ToString(write("rop", "rop") + ".emf"));
  const std::string pixels = drawnPixels(picture, 200, 100);
  EXPECT_EQ(pixels.substr((50 * 200 + 50) * 3, 3), std::string(3, '\0'));
  EXPECT_EQ(pixels.substr((50 * 200 + 150) * 3, 3), std::string("\xFF\0\0", 3));
}

// Drawing state the enhanced format keeps besides objects (metafiles.py, see each
// extra): the winding fill mode, the clockwise arc direction (on the device, whichever way
// the mapping turns the logical y axis), arcs joined to the current
// position, pen ends and joins, and bit-block transfers without a bitmap. Each point's
// colour is the one the system draws there, within 60 in each channel.
TEST_F(MetafileFolder, FillModeArcDirectionPenEndsAndRasterOperationsDraw) {
  struct Point {
    Integer x, y;
    std::uint32_t rgb;  // 0xRRGGBB
    const char* what;
  };
  struct Case {
    const char* extra;
    std::vector<Point> points;
  };
  constexpr std::uint32_t white = 0xFFFFFF, black = 0, yellow = 0xFFFF00, blue = 0x0000FF;
  const Case cases[] = {
      {"winding",
       {{50, 45, yellow, "the pentagram's centre"}, {150, 50, yellow, "inside the inner square"},
        {120, 20, yellow, "between the squares"}, {3, 95, white, "outside"}}},
      {"clockwise",
       {{25, 25, blue, "upper left"}, {25, 75, blue, "lower left"}, {75, 75, blue, "lower right"},
        {75, 25, white, "upper right, left out"}}},
      {"arcs",
       {{50, 70, black, "the line to the arc-to's start"}, {78, 22, black, "the arc-to's quarter"},
        {145, 70, black, "the line to the angle arc's start"}, {150, 20, black, "the angle arc's top"},
        {150, 80, white, "below the angle arc"}}},
      {"caps",
       {{7, 20, white, "before a flat end"}, {12, 20, black, "inside a flat-ended line"},
        {43, 20, white, "after a flat end"}, {7, 50, black, "inside a square end"},
        {43, 50, black, "inside the other square end"}, {100, 45, black, "the mitre's tip"},
        {170, 56, white, "over a bevel, where a round join inks"}}},
      {"invert",
       {{50, 50, 0x00FFFF, "red inverted"}, {150, 50, 0xFF00FF, "red exclusive-or blue"}}},
      {"flipped",
       {{75, 25, blue, "upper right, counter-clockwise on the device"}, {25, 75, white, "lower left, left out"},
        {175, 25, white, "upper right, left out clockwise"}, {125, 75, 0xFF0000, "lower left, clockwise"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    TMetafile picture;
    picture.LoadFromFile(rtl::UTF8ToString(write(c.extra, c.extra) + ".emf"));
    const std::string pixels = drawnPixels(picture, 200, 100);
    for (const Point& p : c.points) {
      const std::size_t at = (static_cast<std::size_t>(p.y) * 200 + p.x) * 3;
      for (int k = 0; k < 3; ++k) {
        const int expected = (p.rgb >> (16 - 8 * k)) & 0xFF;
        EXPECT_NEAR(std::uint8_t(pixels[at + k]), expected, 60) << p.what << " (" << p.x << ", " << p.y << ") channel " << k;
      }
    }
  }
}

// Metafiles from an outside writer: PostScript drawings written as EMF by pstoedit (which
// keeps the non-zero fill rule as the winding fill mode and flattens arcs), drawn by us and
// compared with ghostscript's raster of the same drawing, 200 x 100 points at 72 dpi. A
// white box under everything makes the EMF's frame the whole page. At most 4% of the
// pixels may differ clearly: antialiased edges.
TEST_F(MetafileFolder, OutsideWrittenMetafilesDrawAsTheirPostScript) {
  const std::string white = "1 setgray newpath 0 0 moveto 200 0 lineto 200 100 lineto 0 100 lineto closepath fill\n";
  const struct {
    const char* name;
    std::string drawing;
  } cases[] = {
      {"pentagram and rings filled by the non-zero rule",
       "1 0.8 0 setrgbcolor newpath 50 95 moveto 76.45 13.6 lineto 7.2 63.9 lineto 92.8 63.9 lineto 23.55 13.6 lineto\n"
       "closepath 110 10 moveto 190 10 lineto 190 90 lineto 110 90 lineto closepath 130 30 moveto 170 30 lineto\n"
       "170 70 lineto 130 70 lineto closepath fill\n"},
      {"clockwise pie and chord",
       "0 0 0.8 setrgbcolor newpath 50 50 moveto 50 50 40 0 90 arcn closepath fill\n"
       "0.8 0 0 setrgbcolor newpath 190 50 moveto 150 50 40 0 -120 arcn closepath fill\n"},
      {"wide pens with round ends and joins",
       "0 setgray 12 setlinewidth 1 setlinecap 1 setlinejoin newpath 20 20 moveto 60 80 lineto 100 20 lineto stroke\n"
       "0 0.5 0 setrgbcolor 6 setlinewidth newpath 120 50 moveto 180 50 lineto 180 90 lineto stroke\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ps = folder_ + "/drawing.ps", emf = folder_ + "/drawing.emf";
    {
      std::ofstream out(ps);
      out << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n" << white << c.drawing << "showpage\n";
    }
    // Its default header gives the frame in twips while the records map twips to pixels, so
    // that the system draws nothing in the frame; the OpenOffice variant is consistent.
    const auto written = RunCommand("pstoedit -q -f 'emf:-OO' '" + ps + "' '" + emf + "' 2>&1");
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const auto oracle = RunCommand("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ppmraw -dEPSCrop -r72 -sOutputFile=- '" + ps +
                                   "' | tail -c 60000");
    ASSERT_EQ(oracle.exitCode, 0);
    ASSERT_EQ(oracle.output.size(), 60000u);
    TPicture picture;
    picture.LoadFromFile(rtl::UTF8ToString(emf));
    ASSERT_NE(dynamic_cast<TMetafile*>(picture.Graphic()), nullptr);
    EXPECT_LE(differingShare(drawnPixels(*picture.Graphic(), 200, 100), oracle.output), 0.04);
  }
}

// Hatched brushes from an outside writer: inkscape writes an SVG pattern fill whose id reads
// "EMFhatch<style>_<colour>[_<background>]" as a hatched brush (with that background, the
// background mode opaque), in EMF and in WMF. Each pattern holds the 8 x 8 cell as whole
// pixels, so inkscape's own PNG of the drawing is the hatch drawn exactly from the device
// origin. The page is 53 x 27 mm at 4 px a millimetre (212 x 108 px): the writer rounds
// the EMF's frame up to whole millimetres, and a page of whole millimetres keeps that frame
// the drawing's own size. At most 0.1% of the pixels may differ clearly (measured: none
// for the rectangles, 0.03% and 0.05% with the circle and the ring, where round edges are
// smoothed differently). One hatch shifted by a pixel, dropped or drawn solid, an opaque
// background lost or the even-odd hole filled differs by more.
TEST_F(MetafileFolder, OutsideWrittenHatchesDrawAsTheWritersOwnRaster) {
  // One pattern, id "<style>_<colour>[_<background>]": its cell drawn row by row from the
  // top, 'X' inked.
  const auto pattern = [](const std::string& id, const char* const (&rows)[8]) {
    std::string squares;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        if (rows[y][x] == 'X') squares += "M" + std::to_string(x) + " " + std::to_string(y) + "h1v1h-1z";
      }
    }
    const std::string background = id.size() > 9 ? "<rect width='8' height='8' fill='#" + id.substr(9) + "'/>" : "";
    return "<pattern id='EMFhatch" + id + "' patternUnits='userSpaceOnUse' width='8' height='8'>" + background +
           "<path d='" + squares + "' fill='#" + id.substr(2, 6) + "'/></pattern>\n";
  };
  const char* const horizontal[8] = {"XXXXXXXX", "........", "........", "........",
                                     "........", "........", "........", "........"};
  const char* const vertical[8] = {"X.......", "X.......", "X.......", "X.......",
                                   "X.......", "X.......", "X.......", "X......."};
  const char* const forward[8] = {"X.......", ".X......", "..X.....", "...X....",
                                  "....X...", ".....X..", "......X.", ".......X"};
  const char* const backward[8] = {".......X", "......X.", ".....X..", "....X...",
                                   "...X....", "..X.....", ".X......", "X......."};
  const char* const cross[8] = {"XXXXXXXX", "X.......", "X.......", "X.......",
                                "X.......", "X.......", "X.......", "X......."};
  const char* const diagonalCross[8] = {"X......X", ".X....X.", "..X..X..", "...XX...",
                                        "...XX...", "..X..X..", ".X....X.", "X......X"};
  const struct {
    const char* name;
    std::string patterns, shapes;
    std::set<TBrushStyle> hatches;
    double tolerance;
  } cases[] = {
      {"the six hatch styles",
       pattern("0_CC0000", horizontal) + pattern("1_00AA00", vertical) + pattern("2_0000CC", forward) +
           pattern("3_000000", backward) + pattern("4_AA00AA", cross) + pattern("5_008888", diagonalCross),
       "<rect x='5' y='5' width='60' height='40' fill='url(#EMFhatch0_CC0000)'/>"
       "<rect x='70' y='5' width='60' height='40' fill='url(#EMFhatch1_00AA00)'/>"
       "<rect x='135' y='5' width='60' height='40' fill='url(#EMFhatch2_0000CC)'/>"
       "<rect x='5' y='55' width='60' height='40' fill='url(#EMFhatch3_000000)'/>"
       "<rect x='70' y='55' width='60' height='40' fill='url(#EMFhatch4_AA00AA)'/>"
       "<rect x='135' y='55' width='60' height='40' fill='url(#EMFhatch5_008888)'/>",
       {bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross},
       0.001},
      {"a hatch over a solid fill, an opaque hatch in an even-odd ring",
       pattern("5_CC0000", diagonalCross) + pattern("1_0000CC_FFFF00", vertical),
       "<rect x='10' y='10' width='70' height='80' fill='#00CC00'/>"
       "<circle cx='60' cy='50' r='35' fill='url(#EMFhatch5_CC0000)'/>"
       "<path d='M110 10H190V90H110ZM130 30H170V70H130Z' fill='url(#EMFhatch1_0000CC_FFFF00)' fill-rule='evenodd'/>",
       {bsDiagCross, bsVertical},
       0.001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg = folder_ + "/drawing.svg";
    {
      std::ofstream out(svg);
      out << "<svg xmlns='http://www.w3.org/2000/svg' width='53mm' height='27mm' viewBox='0 0 212 108'>\n<defs>\n"
          << c.patterns << "</defs>\n<rect width='212' height='108' fill='#FFFFFF'/>\n" << c.shapes << "\n</svg>\n";
    }
    // Its settings and caches go to the scratch folder, not the user's.
    const auto written = RunCommand("cd '" + folder_ + "' && HOME='" + folder_ +
                                    "' inkscape drawing.svg --export-type=emf,wmf,png --export-dpi=101.6 "
                                    "--export-background=white --export-background-opacity=1 2>&1");
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const auto oracle = RunCommand("convert '" + folder_ + "/drawing.png' -depth 8 rgb:-");
    ASSERT_EQ(oracle.exitCode, 0);
    ASSERT_EQ(oracle.output.size(), 212u * 108 * 3);
    for (const char* extension : {".emf", ".wmf"}) {
      SCOPED_TRACE(extension);
      TPicture picture;
      picture.LoadFromFile(rtl::UTF8ToString(folder_ + "/drawing" + extension));
      const auto* metafile = dynamic_cast<TMetafile*>(picture.Graphic());
      ASSERT_NE(metafile, nullptr);
      // The file holds hatched brushes, not pictures of the cells.
      std::set<TBrushStyle> hatches;
      for (const TDrawRecord& record : metafile->Records()) {
        if (record.Brush.Style >= bsHorizontal) hatches.insert(record.Brush.Style);
      }
      EXPECT_EQ(hatches, c.hatches);
      EXPECT_LE(differingShare(drawnPixels(*metafile, 212, 108), oracle.output), c.tolerance);
    }
  }
}

// Small files whose records repeat something large. A pattern brush of 12 MiB (in 24-bit
// colour) filling the picture 64 times costs its memory a few times (measured 45 MiB), not
// once per record (1.9 GB), and draws the pattern. Saved states nested 20000 deep, each
// changing a clip of 1000 cells, would each keep a copy of it (0.7 GB): the file is
// refused.
TEST_F(MetafileFolder, RecordsRepeatingALargePatternOrClipCostItsMemoryOnce) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(200, 100);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, 200, 100});
  bitmap.Canvas().Pixels(0, 0);
  const std::string patterned = write("bigpattern", "bigpattern") + ".emf";
  TMetafile metafile;
  EXPECT_LE(velmora::testing::PeakGrowth([&] {
              metafile.LoadFromFile(rtl::UTF8ToString(patterned));
              bitmap.Canvas().StretchDraw(TRect{0, 0, 200, 100}, metafile);
            }),
            std::int64_t{128} << 20);
  // The picture shows the pattern's columns, half of them black.
  int black = 0;
  for (Integer x = 0; x < 200; ++x) black += bitmap.Canvas().Pixels(x, 50) == clBlack;
  EXPECT_EQ(black, 100);

  const std::string deep = write("deepsaves", "deepsaves") + ".emf";
  const std::size_t records = metafile.Records().size();
  EXPECT_LE(velmora::testing::PeakGrowth([&] {
              try {
                metafile.LoadFromFile(rtl::UTF8ToString(deep));
                ADD_FAILURE() << "loaded";
              } catch (const EInvalidGraphic& error) {
                EXPECT_EQ(error.Message(), u"Metafile image is not valid: saved states are nested too deeply");
              }
            }),
            std::int64_t{128} << 20);
  EXPECT_EQ(metafile.Records().size(), records);
}

// Every cut of a file and a few damaged sizes: a clear error, nothing drawn and the
// metafile as it was.
TEST_F(MetafileFolder, MalformedFilesFailCleanlyAndChangeNothing) {
  const std::string base = write("cut", "text");
  for (const char* extension : {".wmf", ".emf"}) {
    SCOPED_TRACE(extension);
    const std::string file = ReadFileBytes(base + extension);
    TMetafile metafile;
    metafile.LoadFromFile(rtl::UTF8ToString(base + extension));
    const std::string before = drawnPixels(metafile, 200, 100);
    const std::size_t records = metafile.Records().size();
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
      rtl::TMemoryStream stream;
      stream.WriteBuffer(file.data(), static_cast<Integer>(cut));
      stream.SetPosition(0);
      try {
        metafile.LoadFromStream(stream);
        ADD_FAILURE() << "cut at " << cut << " loaded";
      } catch (const EInvalidGraphic& error) {
        EXPECT_EQ(error.Message().rfind(u"Metafile image is not valid: ", 0), 0u) << rtl::StringToUTF8(error.Message());
      }
      ASSERT_EQ(metafile.Records().size(), records);
    }
    EXPECT_EQ(drawnPixels(metafile, 200, 100), before);
  }
  // A record whose size runs past the end; an object far outside the table the header
  // declares (it must not grow the table to its index).
  std::string wmf = ReadFileBytes(base + ".wmf"), emf = ReadFileBytes(base + ".emf");
  wmf[22 + 18] = '\x7F';
  ASSERT_EQ(emf[108], 39);  // the first record creates a brush
  emf.replace(108 + 8, 4, std::string("\xFF\xFF\xFF\x00", 4));
  const std::pair<std::string, const char16_t*> damaged[] = {
      {wmf, u"Metafile image is not valid: a record runs past the end of the file"},
      {emf, u"Metafile image is not valid: an object lies outside the object table"},
  };
  for (const auto& [bytes, message] : damaged) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    stream.SetPosition(0);
    TMetafile metafile;
    try {
      metafile.LoadFromStream(stream);
      ADD_FAILURE() << "loaded";
    } catch (const EInvalidGraphic& error) {
      EXPECT_EQ(error.Message(), message);
    }
    EXPECT_TRUE(metafile.Records().empty());
  }
}

}  // namespace
}  // namespace velmora::graphics
