#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/graphics/FontFaces.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

namespace velmora::graphics {
namespace {

using velmora::testing::RunCommand;
using velmora::testing::TempFile;

// A 16 x 12 PNG whose alpha falls from left to right over a colour ramp.
std::unique_ptr<TPngImage> alphaPng() {
  TBitmap source;
  source.SetPixelFormat(pf32bit);
  source.SetSize(16, 12);
  for (Integer y = 0; y < 12; ++y) {
    std::uint8_t* row = source.ScanLine(y);
    for (Integer x = 0; x < 16; ++x) {
      const std::uint8_t pixel[4] = {std::uint8_t(255 - y * 20), std::uint8_t(x * 16), 40, std::uint8_t(255 - x * 15)};
      std::copy(pixel, pixel + 4, row + x * 4);
    }
  }
  TPngImage png;
  png.Assign(&source);
  rtl::TMemoryStream stream;
  png.SaveToStream(stream);
  stream.SetPosition(0);
  auto loaded = std::make_unique<TPngImage>();
  loaded->LoadFromStream(stream);
  return loaded;
}

// Pen styles and widths, the shapes, the eight brushes, clip regions, turned text with
// advances and a stretched picture with alpha.
void drawScene(TCanvas& canvas, const TGraphic& picture) {
  canvas.Brush().SetColor(clWhite);
  canvas.FillRect(TRect{0, 0, 400, 300});
  const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot, psInsideFrame};
  for (int i = 0; i < 6; ++i) {
    canvas.Pen().SetStyle(styles[i]);
    canvas.Pen().SetWidth(i < 5 ? 1 : 3);
    canvas.Pen().SetColor(clNavy);
    canvas.MoveTo(10, 10 + i * 8);
    canvas.LineTo(150, 10 + i * 8);
  }
  canvas.Pen().SetStyle(psSolid);
  for (int width = 1; width <= 4; ++width) {
    canvas.Pen().SetWidth(width);
    canvas.MoveTo(160 + width * 12, 10);
    canvas.LineTo(160 + width * 12, 55);
  }
  canvas.Pen().SetWidth(2);
  canvas.Pen().SetColor(clMaroon);
  canvas.Brush().SetColor(clYellow);
  canvas.Rectangle(230, 10, 280, 55);
  canvas.Brush().SetColor(clAqua);
  canvas.Ellipse(290, 10, 350, 55);
  canvas.Brush().SetColor(clLime);
  canvas.RoundRect(355, 10, 395, 55, 16, 12);
  canvas.Pen().SetWidth(1);
  canvas.Brush().SetColor(clFuchsia);
  canvas.Polygon({{10, 120}, {40, 65}, {70, 120}});
  const TBrushStyle brushes[] = {bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross};
  canvas.Pen().SetColor(clBlack);
  for (int i = 0; i < 8; ++i) {
    canvas.Brush().SetColor(clGreen);
    canvas.Brush().SetStyle(brushes[i]);
    canvas.Rectangle(80 + i * 38, 65, 114 + i * 38, 99);
  }
  canvas.Brush().SetStyle(bsSolid);
  // Clip: a band with a hole; everything drawn while it holds stays inside.
  const Integer saved = canvas.SaveDC();
  canvas.IntersectClipRect(TRect{80, 105, 240, 140});
  canvas.ExcludeClipRect(TRect{140, 110, 180, 135});
  canvas.Brush().SetColor(clRed);
  canvas.Ellipse(60, 100, 260, 150);
  canvas.RestoreDC(saved);
  canvas.Brush().SetColor(clSilver);
  canvas.FrameRect(TRect{78, 103, 242, 142});

  canvas.Font().SetName(u"Arial");
  canvas.Font().SetSize(14);
  canvas.Font().SetColor(clBlack);
  canvas.Brush().SetStyle(bsClear);
  const String text = u"Velmora \u0103\u021b";
  const Integer angles[] = {0, 450, 900, 2700};
  const TPoint origins[] = {{20, 160}, {60, 280}, {250, 290}, {230, 150}};
  for (int i = 0; i < 4; ++i) {
    canvas.Font().SetOrientation(angles[i]);
    std::vector<Integer> advances(text.size(), 0);
    const auto sums = canvas.ScaledFont().CumulativeAdvances(text);
    for (std::size_t k = 0; k < sums.size(); ++k) advances[k] = sums[k] - (k ? sums[k - 1] : 0) + (i == 0 ? 3 : 0);
    canvas.ExtTextOut(origins[i].X, origins[i].Y, 0, nullptr, text, advances);
  }
  canvas.Font().SetOrientation(0);
  const TRect clip{300, 200, 360, 215};
  canvas.ExtTextOut(300, 200, ETO_CLIPPED, &clip, u"clipped text here");
  canvas.SetStretchBltMode(HALFTONE);
  canvas.StretchDraw(TRect{300, 230, 396, 296}, picture);
  canvas.SetPixels(399, 299, clRed);
}

std::unique_ptr<TBitmap> sceneBitmap() {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(400, 300);
  return bitmap;
}

std::string savePng(TBitmap& bitmap, const std::string& path) {
  TPngImage png;
  png.Assign(&bitmap);
  png.SaveToFile(rtl::UTF8ToString(path));
  return path;
}

const std::string kGolden = std::string(VELMORA_TEST_DATA_DIR) + "/canvas-scene.png";

// The scene against the reviewed golden picture, within a small tolerance for
// anti-aliasing differences between cairo versions. VELMORA_UPDATE_GOLDEN=1 rewrites it.
TEST(CanvasTest, SceneMatchesTheGoldenPicture) {
  const auto picture = alphaPng();
  auto bitmap = sceneBitmap();
  drawScene(bitmap->Canvas(), *picture);
  EXPECT_EQ(bitmap->Canvas().Pixels(399, 299), clRed);
  if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    savePng(*bitmap, kGolden);
  }
  TempFile drawn("", ".png");
  savePng(*bitmap, drawn.Path());
  const auto compare = RunCommand("compare -metric AE -fuzz 8% '" + drawn.Path() + "' '" + kGolden + "' null: 2>&1");
  EXPECT_LE(std::atof(compare.output.c_str()), 200.0) << "pixels that differ: " << compare.output;
}

TEST(CanvasTest, DisplayListReplaysToTheSamePixelsAndKeepsTheTextRecords) {
  const auto picture = alphaPng();
  auto direct = sceneBitmap();
  drawScene(direct->Canvas(), *picture);

  TMetafile metafile;
  metafile.SetWidth(400);
  metafile.SetHeight(300);
  {
    TMetafileCanvas recorder(metafile, 0);
    drawScene(recorder, *picture);
  }
  auto replayed = sceneBitmap();
  replayed->Canvas().Draw(0, 0, metafile);
  for (Integer y = 0; y < 300; ++y) {
    ASSERT_EQ(0, std::memcmp(direct->ScanLine(y), replayed->ScanLine(y), 400 * 3)) << "row " << y;
  }

  std::vector<const TDrawRecord*> texts;
  for (const auto& record : metafile.Records()) {
    if (record.Kind == TDrawKind::ExtTextOut) texts.push_back(&record);
  }
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0]->Text, u"Velmora \u0103\u021b");
  EXPECT_EQ(texts[0]->Font.Name, u"Arial");
  EXPECT_EQ(texts[0]->Font.Height, -19);
  EXPECT_EQ(texts[2]->Font.Orientation, 900);
  EXPECT_EQ(texts[0]->Origin, (TPoint{20, 160}));
  const auto* first = texts[0];
  Integer total = 0;
  for (Integer advance : first->Advances) total += advance;
  // The cell of Arial at 19 pixels: ascent 17 and descent 4.
  EXPECT_EQ(first->Bounds, (TRect{20, 160, 20 + total, 160 + 21}));
  Integer turnedTotal = 0;
  for (Integer advance : texts[2]->Advances) turnedTotal += advance;
  EXPECT_EQ(texts[2]->Bounds, (TRect{250, 290 - turnedTotal, 250 + 21, 290})) << "turned a quarter left";
  EXPECT_EQ(texts[4]->Options, ETO_CLIPPED);
  EXPECT_EQ(texts[4]->Rect, (TRect{300, 200, 360, 215}));
}

// A white 24-bit bitmap that draws text in Liberation Sans of the given height, without
// a background.
std::unique_ptr<TBitmap> blankForText(Integer width, Integer height, Integer fontHeight) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(width, height);
  bitmap->Canvas().Brush().SetColor(clWhite);
  bitmap->Canvas().FillRect(TRect{0, 0, width, height});
  bitmap->Canvas().SetBkMode(TRANSPARENT);
  bitmap->Canvas().Font().SetName(u"Liberation Sans");
  bitmap->Canvas().Font().SetHeight(fontHeight);
  return bitmap;
}

// A display list of the given size holding what draw puts on a canvas set up as
// blankForText's.
void recordText(TMetafile& metafile, Integer width, Integer height, Integer fontHeight,
                const std::function<void(TCanvas&)>& draw) {
  metafile.SetWidth(width);
  metafile.SetHeight(height);
  TMetafileCanvas recorder(metafile, 0);
  recorder.SetBkMode(TRANSPARENT);
  recorder.Font().SetName(u"Liberation Sans");
  recorder.Font().SetHeight(fontHeight);
  draw(recorder);
}

// Text placed in fractional pixels: each glyph's ink stands where its advance puts it,
// not at the nearest whole pixel, drawn directly and replayed from a display list; the
// record keeps whole-pixel advances rounded from the running sum beside the exact ones.
TEST(CanvasTest, FractionalAdvancesPlaceGlyphsBetweenPixels) {
  struct Case {
    double second;
    std::vector<Integer> wholeAdvances;
  };
  const Case cases[] = {{10, {10, 3}}, {10.25, {10, 3}}, {10.4, {10, 3}}, {10.5, {11, 3}}, {10.75, {11, 3}}};
  // The centre of the ink of columns [from, to).
  const auto inkCentre = [](TBitmap& bitmap, Integer from, Integer to) {
    double sum = 0, weight = 0;
    for (Integer y = 0; y < bitmap.Height(); ++y) {
      const std::uint8_t* row = bitmap.ScanLine(y);
      for (Integer x = from; x < to; ++x) {
        const double ink = 255 - row[3 * x + 1];
        sum += ink * x, weight += ink;
      }
    }
    return weight > 0 ? sum / weight : -1;
  };
  const auto blank = [] { return blankForText(40, 20, -12); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    const std::vector<double> advances{c.second, 3};
    auto direct = blank();
    direct->Canvas().ExtTextOutFractional(2, 2, 0, nullptr, u"ll", advances);
    // A glyph stands at the nearest quarter pixel to its place.
    EXPECT_NEAR(inkCentre(*direct, 8, 40) - inkCentre(*direct, 0, 8), c.second, 1.0 / 8 + 0.05);

    TMetafile metafile;
    recordText(metafile, 40, 20, -12,
               [&](TCanvas& recorder) { recorder.ExtTextOutFractional(2, 2, 0, nullptr, u"ll", advances); });
    const TDrawRecord* text = nullptr;
    for (const auto& record : metafile.Records())
      if (record.Kind == TDrawKind::ExtTextOut) text = &record;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Advances, c.wholeAdvances);
    EXPECT_EQ(text->FractionalAdvances, advances);
    auto replayed = blank();
    replayed->Canvas().Draw(0, 0, metafile);
    for (Integer y = 0; y < 20; ++y) {
      ASSERT_EQ(0, std::memcmp(direct->ScanLine(y), replayed->ScanLine(y), 40 * 3)) << "row " << y;
    }
  }
}

// Glyphs between pixels keep to the canvas's clip, in their font's colour: inside a clip of
// whole rectangles, and inside one of any shape, a pixel is the unclipped text's; outside
// it the bitmap is untouched.
TEST(CanvasTest, GlyphsBetweenPixelsKeepToTheClip) {
  const std::vector<double> advances{10.3, 8.45, 12.6, 8.2, 4.35};
  const auto draw = [&](const std::function<void(TCanvas&)>& clip) {
    auto bitmap = blankForText(60, 24, -16);
    bitmap->Canvas().Font().SetColor(clRed);
    clip(bitmap->Canvas());
    bitmap->Canvas().ExtTextOutFractional(2, 2, 0, nullptr, u"Hamel", advances);
    return bitmap;
  };
  auto whole = draw([](TCanvas&) {});
  struct Case {
    const char* name;
    std::function<void(TCanvas&)> clip;
    // 1: the pixel lies wholly inside the clip, -1: wholly outside, 0: on its edge.
    std::function<int(Integer, Integer)> side;
  };
  // The triangle's long edge: x / 60 + y / 24 = 1.
  const auto triangleSide = [](Integer x, Integer y) {
    if ((x + 1) / 60.0 + (y + 1) / 24.0 <= 0.97) return 1;
    if (x / 60.0 + y / 24.0 >= 1.03) return -1;
    return 0;
  };
  const Case cases[] = {
      {"two rectangles",
       [](TCanvas& canvas) {
         canvas.SelectClipRect(TRect{0, 0, 17, 24});
         canvas.UnionClipRect(TRect{31, 0, 60, 24});
       },
       [](Integer x, Integer) { return x < 17 || x >= 31 ? 1 : -1; }},
      {"a triangle", [](TCanvas& canvas) { canvas.IntersectClipPolygon({{0, 0}, {60, 0}, {0, 24}}); }, triangleSide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clipped = draw(c.clip);
    double inkOutside = 0;
    for (Integer y = 0; y < 24; ++y) {
      const std::uint8_t* drawn = clipped->ScanLine(y);
      const std::uint8_t* unclipped = whole->ScanLine(y);
      for (Integer x = 0; x < 60; ++x) {
        const int side = c.side(x, y);
        for (int channel = 0; channel < 3; ++channel) {
          const int at = 3 * x + channel;
          if (side > 0) {
            ASSERT_NEAR(drawn[at], unclipped[at], 1) << x << "," << y;
          } else if (side < 0) {
            ASSERT_EQ(drawn[at], 255) << x << "," << y;
          }
        }
        if (side < 0) inkOutside += 255 - unclipped[3 * x + 1];
      }
    }
    EXPECT_GT(inkOutside, 255 * 10) << "the text must reach past the clip";
  }
  // The most inked pixel is the font's red: blue-green-red.
  const std::uint8_t* darkest = nullptr;
  for (Integer y = 0; y < 24; ++y) {
    for (Integer x = 0; x < 60; ++x) {
      const std::uint8_t* pixel = whole->ScanLine(y) + 3 * x;
      if (darkest == nullptr || pixel[1] < darkest[1]) darkest = pixel;
    }
  }
  EXPECT_LE(darkest[0], 2);
  EXPECT_LE(darkest[1], 2);
  EXPECT_GE(darkest[2], 253);
}

// Placed glyphs drawn at the exact em their font's whole-pixel height was rounded from:
// the ink grows with the square of the glyph scale, drawn directly and replayed from a
// display list stretched to another size, whose font height is rounded again.
TEST(CanvasTest, GlyphScaleDrawsPlacedGlyphsAtTheirExactSize) {
  const auto inkOf = [](TBitmap& bitmap) {
    double ink = 0;
    for (Integer y = 0; y < bitmap.Height(); ++y) {
      const std::uint8_t* row = bitmap.ScanLine(y);
      for (Integer x = 0; x < bitmap.Width(); ++x) ink += 255 - row[3 * x + 1];
    }
    return ink;
  };
  const auto blank = [] { return blankForText(120, 60, -25); };
  auto whole = blank();
  whole->Canvas().ExtTextOutFractional(10, 5, 0, nullptr, u"H", {20.3});
  const double wholeInk = inkOf(*whole);
  ASSERT_GT(wholeInk, 0);
  for (const double glyphScale : {0.82, 1.14}) {
    SCOPED_TRACE(glyphScale);
    auto direct = blank();
    direct->Canvas().ExtTextOutFractional(10, 5, 0, nullptr, u"H", {20.3}, glyphScale);
    EXPECT_NEAR(inkOf(*direct) / wholeInk, glyphScale * glyphScale, 0.04);

    // At 2.5 times its size, a 10-pixel em drawn by a 9-pixel font becomes 25 pixels
    // drawn by a 23-pixel one.
    TMetafile metafile;
    recordText(metafile, 48, 24, -9, [&](TCanvas& recorder) {
      recorder.ExtTextOutFractional(4, 2, 0, nullptr, u"H", {8.12}, glyphScale * 10 / 9);
    });
    auto stretched = blank();
    stretched->Canvas().StretchDraw(TRect{0, 0, 120, 60}, metafile);
    EXPECT_NEAR(inkOf(*stretched) / inkOf(*direct), 1, 0.015);
  }
}

TEST(CanvasTest, ClipRegionsAndSavedStates) {
  TBitmap bitmap;
  bitmap.SetSize(100, 100);
  TCanvas& canvas = bitmap.Canvas();
  EXPECT_TRUE(canvas.RectVisible(TRect{90, 90, 120, 120}));
  EXPECT_FALSE(canvas.RectVisible(TRect{100, 0, 120, 10}));
  const Integer first = canvas.SaveDC();
  EXPECT_EQ(first, 1);
  canvas.IntersectClipRect(TRect{10, 10, 50, 50});
  canvas.ExcludeClipRect(TRect{20, 20, 40, 40});
  EXPECT_EQ(canvas.ClipRect(), (TRect{10, 10, 50, 50}));
  EXPECT_FALSE(canvas.RectVisible(TRect{25, 25, 35, 35})) << "inside the hole";
  EXPECT_TRUE(canvas.RectVisible(TRect{45, 45, 60, 60}));
  EXPECT_EQ(canvas.SaveDC(), 2);
  canvas.SelectClipRect(TRect{0, 0, 5, 5});
  EXPECT_FALSE(canvas.RectVisible(TRect{10, 10, 20, 20}));
  canvas.Brush().SetColor(clBlue);
  canvas.FillRect(TRect{0, 0, 100, 100});
  EXPECT_EQ(canvas.Pixels(4, 4), clBlue);
  EXPECT_EQ(canvas.Pixels(5, 5), clBlack) << "outside the selected clip";
  EXPECT_TRUE(canvas.RestoreDC(-1));
  EXPECT_FALSE(canvas.RectVisible(TRect{25, 25, 35, 35}));
  EXPECT_FALSE(canvas.RestoreDC(5));
  EXPECT_TRUE(canvas.RestoreDC(first));
  EXPECT_TRUE(canvas.RectVisible(TRect{25, 25, 35, 35}));
  EXPECT_FALSE(canvas.RestoreDC(-1)) << "nothing left to restore";
  canvas.IntersectClipRect(TRect{0, 0, 10, 10});
  canvas.SelectNoClip();
  EXPECT_EQ(canvas.ClipRect(), (TRect{0, 0, 100, 100}));
  canvas.Brush().SetColor(clRed);
  canvas.FillRect(TRect{0, 0, 100, 100});
  EXPECT_EQ(canvas.Pixels(90, 90), clRed) << "the clip drawn with before is gone";

  // The clip stays with the canvas when the bitmap gets new pixels and a new surface.
  canvas.IntersectClipRect(TRect{0, 0, 10, 10});
  canvas.FillRect(TRect{0, 0, 100, 100});
  bitmap.SetSize(50, 50);
  canvas.Brush().SetColor(clBlue);
  canvas.FillRect(TRect{0, 0, 50, 50});
  EXPECT_EQ(canvas.Pixels(5, 5), clBlue);
  EXPECT_EQ(canvas.Pixels(20, 20), clRed);
}

// Rectangles flipped in the clip one after another: apart, they flip what they cover;
// overlapping, their shared part is flipped twice and stays as it was.
TEST(CanvasTest, FlippedRectanglesFlipTheirPixelsOnceEach) {
  struct Case {
    const char* name;
    std::vector<TRect> flips;
    std::vector<Integer> inside;  // columns of row 5 in the clip afterwards, of 0, 7, 12, 17
  };
  const Case cases[] = {
      {"apart", {TRect{5, 0, 10, 10}, TRect{10, 0, 15, 10}}, {0, 12}},
      {"overlapping", {TRect{5, 0, 15, 10}, TRect{10, 0, 20, 10}}, {0, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    bitmap.SetSize(20, 10);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(TRect{0, 0, 20, 10});
    canvas.SelectClipRect(TRect{0, 0, 10, 10});
    for (const TRect& flip : c.flips) canvas.XorClipRect(flip);
    canvas.Brush().SetColor(clBlack);
    canvas.FillRect(TRect{0, 0, 20, 10});
    std::vector<Integer> inside;
    for (const Integer x : {0, 7, 12, 17})
      if (canvas.Pixels(x, 5) == clBlack) inside.push_back(x);
    EXPECT_EQ(inside, c.inside);
  }
}

// A solid fill on a 32-bit bitmap through a clip with a hole: opaque inside the clip,
// untouched in the hole and outside.
TEST(CanvasTest, SolidFillsKeepToAClipWithAHoleOnAlphaBitmaps) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  bitmap.SetSize(30, 30);
  TCanvas& canvas = bitmap.Canvas();
  canvas.IntersectClipRect(TRect{5, 5, 25, 25});
  canvas.ExcludeClipRect(TRect{10, 10, 20, 20});
  canvas.Brush().SetColor(TColor(0x204080));
  canvas.FillRect(TRect{0, 0, 30, 30});
  const auto pixel = [&](Integer x, Integer y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 4 * x;
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  };
  EXPECT_EQ(pixel(5, 5), 0xFF804020u) << "opaque, red 0x80 in the third byte";
  EXPECT_EQ(pixel(24, 15), 0xFF804020u);
  EXPECT_EQ(pixel(15, 15), 0u) << "the hole";
  EXPECT_EQ(pixel(4, 5), 0u) << "outside the clip";
  EXPECT_EQ(pixel(25, 24), 0u);
}

// Horizontal and vertical lines with square or flat ends cover the pixels cairo's own
// stroke of the same line covers, in every width and in a mode that shows overdraw.
TEST(CanvasTest, StraightLinesCoverWhatCairoStrokes) {
  struct Line {
    TPoint from, to;
  };
  const Line lines[] = {{{3, 10}, {30, 10}}, {{30, 12}, {3, 12}}, {{10, 3}, {10, 30}}, {{12, 30}, {12, 3}}};
  for (TPenMode mode : {pmCopy, pmXor}) {
    for (TPenEndCap cap : {pecSquare, pecFlat}) {
      for (Integer width = 1; width <= 4; ++width) {
        for (const Line& line : lines) {
          SCOPED_TRACE(::testing::Message() << "mode " << mode << " cap " << cap << " width " << width << " from "
                                          << line.from.X << "," << line.from.Y);
          TBitmap bitmap;
          bitmap.SetSize(40, 40);
          TCanvas& canvas = bitmap.Canvas();
          canvas.Brush().SetColor(clSilver);
          canvas.FillRect(TRect{0, 0, 40, 40});
          canvas.Pen().SetColor(clNavy);
          canvas.Pen().SetMode(mode);
          canvas.Pen().SetEndCap(cap);
          canvas.Pen().SetWidth(width);
          canvas.MoveTo(line.from.X, line.from.Y);
          canvas.LineTo(line.to.X, line.to.Y);

          cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
          cairo_t* cr = cairo_create(expected);
          cairo_set_source_rgb(cr, 0xC0 / 255.0, 0xC0 / 255.0, 0xC0 / 255.0);
          cairo_paint(cr);
          cairo_set_source_rgb(cr, 0, 0, 0x80 / 255.0);
          if (mode == pmXor) cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
          cairo_set_line_width(cr, width);
          cairo_set_line_cap(cr, cap == pecSquare ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
          cairo_move_to(cr, line.from.X + 0.5, line.from.Y + 0.5);
          cairo_line_to(cr, line.to.X + 0.5, line.to.Y + 0.5);
          cairo_stroke(cr);
          cairo_destroy(cr);
          cairo_surface_flush(expected);

          cairo_surface_t* drawn = bitmap.Surface();
          cairo_surface_flush(drawn);
          int differing = 0;
          for (int y = 0; y < 40; ++y) {
            const auto* a = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(drawn) +
                                                                   y * cairo_image_surface_get_stride(drawn));
            const auto* b = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(expected) +
                                                                   y * cairo_image_surface_get_stride(expected));
            for (int x = 0; x < 40; ++x) differing += (a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF);
          }
          EXPECT_EQ(differing, 0);
          cairo_surface_destroy(expected);
        }
      }
    }
  }
}

// Without a pen a polygon's fill covers the pixels whose centres lie inside its outline,
// so that edges along whole coordinates are crisp, in either fill mode; a pen still draws
// the outline through the corner pixels, the fill inside it.
TEST(CanvasTest, AFilledPolygonCoversThePixelsWhoseCentresLieInside) {
  const auto within = [](Integer x, Integer y, Integer left, Integer top, Integer right, Integer bottom) {
    return x >= left && x < right && y >= top && y < bottom;
  };
  const std::vector<TPoint> ring = {{5, 5},   {35, 5},  {35, 35}, {5, 35},  {5, 5},  {12, 12},
                                    {28, 12}, {28, 28}, {12, 28}, {12, 12}, {5, 5}};
  const struct {
    const char* name;
    std::vector<TPoint> points;
    Integer fillMode;
    std::function<bool(Integer, Integer)> inside;
  } cases[] = {
      {"a rectangle", {{10, 10}, {30, 10}, {30, 25}, {10, 25}}, ALTERNATE,
       [&](Integer x, Integer y) { return within(x, y, 10, 10, 30, 25); }},
      {"an L", {{5, 5}, {35, 5}, {35, 15}, {15, 15}, {15, 35}, {5, 35}}, ALTERNATE,
       [&](Integer x, Integer y) { return within(x, y, 5, 5, 35, 15) || within(x, y, 5, 5, 15, 35); }},
      {"a ring, even-odd", ring, ALTERNATE,
       [&](Integer x, Integer y) { return within(x, y, 5, 5, 35, 35) && !within(x, y, 12, 12, 28, 28); }},
      {"a ring wound one way, non-zero", ring, WINDING, [&](Integer x, Integer y) { return within(x, y, 5, 5, 35, 35); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    bitmap.SetSize(40, 40);
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(TRect{0, 0, 40, 40});
    canvas.Pen().SetStyle(psClear);
    canvas.Brush().SetColor(clRed);
    canvas.SetPolyFillMode(c.fillMode);
    canvas.Polygon(c.points);
    int wrong = 0;
    for (Integer y = 0; y < 40; ++y)
      for (Integer x = 0; x < 40; ++x) wrong += canvas.Pixels(x, y) != (c.inside(x, y) ? clRed : clWhite);
    EXPECT_EQ(wrong, 0);
  }
  TBitmap bitmap;
  bitmap.SetSize(40, 40);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush().SetColor(clWhite);
  canvas.FillRect(TRect{0, 0, 40, 40});
  canvas.Pen().SetColor(clNavy);
  canvas.Brush().SetColor(clYellow);
  canvas.Polygon({{10, 10}, {30, 10}, {30, 25}, {10, 25}});
  int wrong = 0;
  for (Integer y = 0; y < 40; ++y) {
    for (Integer x = 0; x < 40; ++x) {
      // The round joins leave the corner pixels partly covered.
      if ((x == 10 || x == 30) && (y == 10 || y == 25)) continue;
      const TColor expected = !within(x, y, 10, 10, 31, 26) ? clWhite : within(x, y, 11, 11, 30, 25) ? clYellow : clNavy;
      wrong += canvas.Pixels(x, y) != expected;
    }
  }
  EXPECT_EQ(wrong, 0) << "the pen's outline";
}

// Each shape clip lets through exactly the pixels whose centres lie inside it, narrows
// ClipRect to its bounds, records into a display list and is taken back by RestoreDC.
TEST(CanvasTest, ShapeClipsPaintOnlyInsideTheShape) {
  struct Case {
    const char* name;
    std::function<void(TCanvas&)> clip;
    std::vector<TPoint> inside, outside;
    TRect bounds;
  };
  const std::vector<Case> cases = {
      {"triangle", [](TCanvas& c) { c.IntersectClipPolygon({{10, 10}, {90, 10}, {10, 90}}); },
       {{11, 11}, {60, 20}, {20, 60}}, {{80, 80}, {60, 60}, {5, 5}}, TRect{10, 10, 90, 90}},
      {"ellipse", [](TCanvas& c) { c.IntersectClipEllipse(TRect{20, 30, 80, 70}); },
       {{50, 50}, {21, 50}, {50, 31}}, {{21, 31}, {78, 68}, {50, 29}, {81, 50}}, TRect{20, 30, 80, 70}},
      {"rounded rectangle", [](TCanvas& c) { c.IntersectClipRoundRect(TRect{10, 10, 90, 60}, 30, 20); },
       {{50, 10}, {10, 35}, {89, 35}, {30, 15}}, {{10, 10}, {89, 59}, {91, 35}, {50, 60}}, TRect{10, 10, 90, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    bitmap.SetSize(100, 100);
    TCanvas& canvas = bitmap.Canvas();
    const Integer saved = canvas.SaveDC();
    c.clip(canvas);
    EXPECT_EQ(canvas.ClipRect(), c.bounds);
    canvas.Brush().SetColor(clRed);
    canvas.FillRect(TRect{0, 0, 100, 100});
    for (const auto& p : c.inside) EXPECT_EQ(canvas.Pixels(p.X, p.Y), clRed) << p.X << "," << p.Y;
    for (const auto& p : c.outside) EXPECT_EQ(canvas.Pixels(p.X, p.Y), clBlack) << p.X << "," << p.Y;
    canvas.IntersectClipRect(TRect{0, 0, 60, 100});
    canvas.Brush().SetColor(clBlue);
    canvas.FillRect(TRect{0, 0, 100, 100});
    EXPECT_EQ(canvas.Pixels(c.inside[0].X, c.inside[0].Y), clBlue) << "rectangles and shapes clip together";
    EXPECT_TRUE(canvas.RestoreDC(saved));
    EXPECT_EQ(canvas.ClipRect(), (TRect{0, 0, 100, 100}));
    canvas.Brush().SetColor(clLime);
    canvas.FillRect(TRect{0, 0, 100, 100});
    for (const auto& p : c.outside) EXPECT_EQ(canvas.Pixels(p.X, p.Y), clLime) << "restored: " << p.X << "," << p.Y;

    // Recorded, replayed at twice the size: the shape scales with the drawing.
    TMetafile metafile;
    metafile.SetWidth(100);
    metafile.SetHeight(100);
    {
      TMetafileCanvas recorder(metafile, 0);
      c.clip(recorder);
      recorder.Brush().SetColor(clRed);
      recorder.FillRect(TRect{0, 0, 100, 100});
    }
    TBitmap big;
    big.SetSize(200, 200);
    big.Canvas().StretchDraw(TRect{0, 0, 200, 200}, metafile);
    for (const auto& p : c.inside) EXPECT_EQ(big.Canvas().Pixels(p.X * 2 + 1, p.Y * 2 + 1), clRed);
    for (const auto& p : c.outside) EXPECT_EQ(big.Canvas().Pixels(p.X * 2, p.Y * 2), clBlack);
    big.Canvas().Brush().SetColor(clLime);
    big.Canvas().FillRect(TRect{0, 0, 200, 200});
    EXPECT_EQ(big.Canvas().Pixels(0, 0), clLime) << "the replay's clip ends with it";
  }
  TBitmap bitmap;
  bitmap.SetSize(20, 20);
  bitmap.Canvas().IntersectClipEllipse(TRect{0, 0, 10, 10});
  bitmap.Canvas().SelectNoClip();
  bitmap.Canvas().Brush().SetColor(clRed);
  bitmap.Canvas().FillRect(TRect{0, 0, 20, 20});
  EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), clRed) << "SelectNoClip drops the shape";
}

// A bitmap drawn with each raster operation over a red canvas: the source's and, or and
// exclusive-or with what lies under it, either side inverted where the operation says.
TEST(CanvasTest, CopyModesCombineTheSourceWithWhatLiesUnderIt) {
  struct Case {
    const char* name;
    Cardinal mode;
    TColor source, expected;
  };
  const Case cases[] = {
      {"copy", SRCCOPY, clWhite, clWhite},
      {"and keeps under white", SRCAND, clWhite, clRed},
      {"and blackens under black", SRCAND, clBlack, clBlack},
      {"or", SRCPAINT, clBlue, clFuchsia},
      {"exclusive or", SRCINVERT, clWhite, clAqua},
      {"inverse copy", NOTSRCCOPY, clWhite, clBlack},
      {"source and inverse under", SRCERASE, clWhite, clAqua},
      {"inverse of or", NOTSRCERASE, clBlack, clAqua},
      {"inverse source or under", MERGEPAINT, clBlack, clWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap source;
    source.SetSize(2, 2);
    source.Canvas().Brush().SetColor(c.source);
    source.Canvas().FillRect(TRect{0, 0, 2, 2});
    TBitmap target;
    target.SetSize(8, 8);
    target.Canvas().Brush().SetColor(clRed);
    target.Canvas().FillRect(TRect{0, 0, 8, 8});
    target.Canvas().SetCopyMode(c.mode);
    target.Canvas().StretchDraw(TRect{2, 2, 6, 6}, source);
    EXPECT_EQ(target.Canvas().Pixels(4, 4), c.expected);
    EXPECT_EQ(target.Canvas().Pixels(1, 1), clRed) << "nothing changes outside the picture";
  }
}

// A picture stretched into a rectangle without width or height draws nothing, and the
// canvas goes on drawing afterwards.
TEST(CanvasTest, APictureIntoAnEmptyRectangleLeavesTheCanvasDrawing) {
  TBitmap source;
  source.SetSize(2, 2);
  for (const TRect& empty : {TRect{2, 2, 2, 6}, TRect{2, 2, 6, 2}}) {
    TBitmap target;
    target.SetSize(8, 8);
    target.Canvas().StretchDraw(empty, source);
    target.Canvas().Brush().SetColor(clRed);
    target.Canvas().FillRect(TRect{0, 0, 8, 8});
    EXPECT_EQ(target.Canvas().Pixels(4, 4), clRed);
  }
}

TEST(CanvasTest, PixelsPenModesAndDevice) {
  TBitmap bitmap;
  bitmap.SetSize(8, 4);
  TCanvas& canvas = bitmap.Canvas();
  canvas.SetPixels(1, 2, clRed);
  EXPECT_EQ(canvas.Pixels(1, 2), 255);
  EXPECT_EQ(bitmap.ScanLine(2)[3 + 2], 255) << "the scan line sees the canvas";
  bitmap.ScanLine(0)[0] = 200;
  EXPECT_EQ(canvas.Pixels(0, 0), 200 << 16) << "and the canvas the scan line";
  EXPECT_EQ(canvas.Pixels(8, 0), -1);
  canvas.Pen().SetMode(pmXor);
  canvas.Pen().SetColor(clWhite);
  canvas.MoveTo(0, 3);
  canvas.LineTo(8, 3);
  EXPECT_EQ(canvas.Pixels(4, 3), clWhite) << "xor on black";
  canvas.MoveTo(0, 3);
  canvas.LineTo(8, 3);
  EXPECT_EQ(canvas.Pixels(4, 3), clBlack) << "twice gives the background back";
  canvas.Pen().SetMode(pmNop);
  canvas.LineTo(0, 3);
  EXPECT_EQ(canvas.Pixels(4, 3), clBlack);

  canvas.SetPixelsPerInch(600, 300);
  EXPECT_EQ(canvas.GetDeviceCaps(LOGPIXELSX), 600);
  EXPECT_EQ(canvas.GetDeviceCaps(LOGPIXELSY), 300);
  EXPECT_EQ(canvas.GetDeviceCaps(HORZRES), 8);
  canvas.Font().SetName(u"Arial");
  canvas.Font().SetSize(10);
  EXPECT_EQ(canvas.Font().Height(), -42) << "heights follow the vertical resolution";
  EXPECT_EQ(canvas.ScaledFont().EmPixels(), 42);
  EXPECT_EQ(canvas.TextWidth(u"AV"), canvas.ScaledFont().CumulativeAdvances(u"AV").back());

  canvas.Lock();
  canvas.Lock();
  EXPECT_EQ(canvas.LockCount(), 2);
  canvas.Unlock();
  canvas.Unlock();
  EXPECT_EQ(canvas.LockCount(), 0);

  TCanvas unattached;
  EXPECT_THROW(unattached.Rectangle(0, 0, 4, 4), rtl::EInvalidOperation);
  EXPECT_GT(unattached.TextWidth(u"measured"), 0);
}

}  // namespace
}  // namespace velmora::graphics

namespace velmora::graphics {
namespace {

// A white 24-bit bitmap of the given size whose canvas draws black DejaVu Sans on a clear background.
TCanvas& textCanvasOf(TBitmap& bitmap, Integer width, Integer height, Integer fontSize) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush().SetColor(clWhite);
  canvas.FillRect(TRect{0, 0, width, height});
  canvas.Font().SetName(u"DejaVu Sans");
  canvas.Font().SetColor(clBlack);
  canvas.Font().SetSize(fontSize);
  canvas.SetBkMode(TRANSPARENT);
  return canvas;
}

std::string pixelsOf(TBitmap& bitmap, Integer width, Integer height) {
  std::string pixels;
  for (Integer y = 0; y < height; ++y) pixels.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), width * 3);
  return pixels;
}

// Text is drawn in visual order: right-to-left letters from the right, left-to-right runs
// and numbers as they read, each character in the room its advance gives it, whatever the
// paragraph's direction. The oracle draws each visual piece alone where it must stand.
TEST(CanvasTest, TextIsDrawnInVisualOrder) {
  struct Piece {
    const char16_t* text;
    Integer at;
  };
  struct Case {
    const char* name;
    const char16_t* text;
    Cardinal options;
    std::vector<Piece> visual;  // each piece drawn with advances of 20
  };
  const Case cases[] = {
      {"left to right, read from the right", u"ab", ETO_RTLREADING, {{u"a", 0}, {u"b", 20}}},
      {"letters and digits, read from the right", u"abc 123", ETO_RTLREADING,
       {{u"a", 0}, {u"b", 20}, {u"c", 40}, {u"1", 80}, {u"2", 100}, {u"3", 120}}},
      {"Hebrew", u"\u05D0\u05D1\u05D2", 0, {{u"\u05D2", 0}, {u"\u05D1", 20}, {u"\u05D0", 40}}},
      {"Hebrew with a number", u"\u05D0\u05D1 12", ETO_RTLREADING,
       {{u"1", 0}, {u"2", 20}, {u"\u05D1", 60}, {u"\u05D0", 80}}},
  };
  constexpr Integer kWidth = 180, kHeight = 30;
  const auto canvasOf = [](TBitmap& bitmap) -> TCanvas& { return textCanvasOf(bitmap, kWidth, kHeight, 14); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap drawn, expected;
    const String text = c.text;
    canvasOf(drawn).ExtTextOut(4, 2, c.options, nullptr, text, std::vector<Integer>(text.size(), 20));
    TCanvas& oracle = canvasOf(expected);
    for (const Piece& piece : c.visual) oracle.ExtTextOut(4 + piece.at, 2, 0, nullptr, piece.text, {20});
    EXPECT_TRUE(pixelsOf(drawn, kWidth, kHeight) == pixelsOf(expected, kWidth, kHeight));
  }
  // Arabic letters join: the word is not its letters drawn alone from the right.
  TBitmap joined, alone;
  canvasOf(joined).ExtTextOut(4, 2, 0, nullptr, u"\u0633\u0644\u0627\u0645", std::vector<Integer>(4, 20));
  TCanvas& letters = canvasOf(alone);
  for (Integer i = 0; i < 4; ++i) letters.ExtTextOut(4 + 20 * (3 - i), 2, 0, nullptr, String(1, u"\u0633\u0644\u0627\u0645"[i]), {20});
  EXPECT_FALSE(pixelsOf(joined, kWidth, kHeight) == pixelsOf(alone, kWidth, kHeight));
}

// A combining mark sits on its letter, wherever its block: over a capital it stands
// higher than over a small letter, as the font's anchors place it, for marks of the
// first block of marks and of the blocks of marks for symbols and supplements.
TEST(CanvasTest, ACombiningMarkSitsOnItsLetter) {
  constexpr Integer kWidth = 80, kHeight = 60;
  // The first row with ink.
  const auto topOfInk = [](const String& text) {
    TBitmap bitmap;
    textCanvasOf(bitmap, kWidth, kHeight, 28).ExtTextOut(10, 4, 0, nullptr, text, std::vector<Integer>(text.size(), 30));
    for (Integer y = 0; y < kHeight; ++y) {
      const std::uint8_t* row = bitmap.ScanLine(y);
      for (Integer x = 0; x < kWidth * 3; ++x) {
        if (row[x] < 128) return y;
      }
    }
    return kHeight;
  };
  for (const char16_t mark : {u'\u0301', u'\u20D7', u'\u1DC4'}) {
    SCOPED_TRACE(static_cast<int>(mark));
    EXPECT_LE(topOfInk(String{u'A', mark}) + 4, topOfInk(String{u'a', mark}));
  }
}

// A direction override or embedding puts even Latin letters right to left.
TEST(CanvasTest, ADirectionOverrideReversesTheLetters) {
  constexpr Integer kWidth = 120, kHeight = 30;
  const auto render = [](const String& text, const std::vector<Integer>& advances) {
    TBitmap bitmap;
    textCanvasOf(bitmap, kWidth, kHeight, 14).ExtTextOut(4, 2, 0, nullptr, text, advances);
    return pixelsOf(bitmap, kWidth, kHeight);
  };
  // The override itself takes no room.
  const auto overridden = render(u"\u202Eabc", {0, 20, 20, 20});
  EXPECT_TRUE(overridden == render(u"cba", {20, 20, 20}));
  EXPECT_FALSE(overridden == render(u"abc", {20, 20, 20}));
}

// A tab is a blank the width of a space: measured and drawn as one, with the font's own
// advances and with given ones, in a font with a glyph for it or not.
TEST(CanvasTest, ATabIsMeasuredAndDrawnAsASpace) {
  for (const char16_t* face : {u"Liberation Sans", u"DejaVu Serif"}) {
    SCOPED_TRACE(rtl::StringToUTF8(face));
    const auto render = [&](const String& text) {
      TBitmap bitmap;
      bitmap.SetSize(120, 30);
      TCanvas& canvas = bitmap.Canvas();
      canvas.Font().SetName(face);
      canvas.Font().SetSize(14);
      canvas.TextOut(4, 2, text);
      std::string pixels;
      for (Integer y = 0; y < 30; ++y) pixels.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), 120 * 3);
      return std::pair{canvas.TextWidth(text), pixels};
    };
    const auto tab = render(u"ab\tcd"), space = render(u"ab cd");
    EXPECT_EQ(tab.first, space.first);
    EXPECT_TRUE(tab.second == space.second) << "the drawn pixels";
  }
}

// Soft hyphens, zero-width spaces and joiners, word joiners, variation selectors and bidi
// controls take no room and draw nothing, as text pasted from a web page carries them:
// the text measures and draws as it does without them, whether or not it needs shaping.
TEST(CanvasTest, InvisibleCharactersTakeNoRoomAndDrawNothing) {
  const struct {
    const char16_t *text, *without;
  } cases[] = {
      {u"Ciorb\u0103\u00ADde\u00ADburt\u0103", u"Ciorb\u0103deburt\u0103"},
      {u"cu\u200B sm\u00E2n\u2060t\uFEFF\u00E2n\u0103", u"cu sm\u00E2nt\u00E2n\u0103"},
      {u"\u200Eiute\uFE0F \u202Aardei\u202C\u200D", u"iute ardei"},
  };
  for (const char16_t* face : {u"Liberation Sans", u"DejaVu Serif"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(rtl::StringToUTF8(face) + " " + rtl::StringToUTF8(c.without));
      const auto render = [&](const String& text) {
        TBitmap bitmap;
        bitmap.SetSize(200, 30);
        TCanvas& canvas = bitmap.Canvas();
        canvas.Font().SetName(face);
        canvas.Font().SetSize(14);
        canvas.TextOut(4, 2, text);
        std::string pixels;
        for (Integer y = 0; y < 30; ++y) pixels.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), 200 * 3);
        return std::pair{canvas.TextWidth(text), pixels};
      };
      const auto shown = render(c.text), plain = render(c.without);
      EXPECT_EQ(shown.first, plain.first);
      EXPECT_TRUE(shown.second == plain.second) << "the drawn pixels";
    }
  }
}

// A clipped run shows exactly the pixels the unclipped run draws inside its rectangle,
// and nothing outside it: with room on every side, with the rectangle tight on the text
// cell (the ink of j and f reaches past its advances), and cut on each side.
TEST(CanvasTest, ClippedTextShowsTheUnclippedPixelsInsideItsRectangle) {
  constexpr Integer kWidth = 160, kHeight = 60, kX = 20, kY = 15;
  struct Case {
    const char16_t* text;
    TFontStyles style;
    // How far each side of the rectangle lies outside the text cell.
    Integer left, top, right, bottom;
  };
  const Case cases[] = {
      {u"Vaj fW", {}, 6, 6, 6, 6},         {u"jfj", {}, 0, 0, 0, 0},          {u"Wolf", TFontStyles{fsItalic}, 0, 0, 0, 0},
      {u"Wolf", TFontStyles{fsBold}, 0, 0, 0, 0}, {u"jWolf", {}, -3, 0, 0, 0}, {u"Wolf", {}, 0, 0, -4, 0},
      {u"Wolf", {}, 0, -5, 0, 0},          {u"gjpq", {}, 0, 0, 0, -4},
  };
  const auto render = [&](const Case& c, const TRect* clip) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(kWidth, kHeight);
    TCanvas& canvas = bitmap->Canvas();
    canvas.Brush().SetColor(clWhite);
    canvas.FillRect(TRect{0, 0, kWidth, kHeight});
    canvas.SetBkMode(TRANSPARENT);
    canvas.Font().SetName(u"Arial");
    canvas.Font().SetSize(16);
    canvas.Font().SetStyle(c.style);
    canvas.ExtTextOut(kX, kY, clip != nullptr ? ETO_CLIPPED : 0, clip, c.text);
    return bitmap;
  };
  for (const Case& c : cases) {
    const auto unclipped = render(c, nullptr);
    TCanvas& measure = unclipped->Canvas();
    const TRect clip{kX - c.left, kY - c.top, kX + measure.TextWidth(c.text) + c.right,
                     kY + measure.TextHeight(c.text) + c.bottom};
    const auto clipped = render(c, &clip);
    const std::uint8_t white[3] = {0xFF, 0xFF, 0xFF};
    Integer differing = 0;
    for (Integer y = 0; y < kHeight; ++y) {
      for (Integer x = 0; x < kWidth; ++x) {
        const bool inside = clip.Left <= x && x < clip.Right && clip.Top <= y && y < clip.Bottom;
        const std::uint8_t* expected = inside ? unclipped->ScanLine(y) + 3 * x : white;
        const std::uint8_t* actual = clipped->ScanLine(y) + 3 * x;
        if (!std::equal(expected, expected + 3, actual)) ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << rtl::StringToUTF8(c.text) << " " << c.left << c.top << c.right << c.bottom;
  }
}

// Runs one after the other on one canvas come out as each run drawn alone on a fresh
// canvas: switching among more fonts than a page uses, back to fonts drawn before, in
// other colours, between clipped and turned runs (which save and restore the state),
// across the canvas's own saved clip, with lines under and through and with characters
// whose glyphs are looked up on first use. Each run has its own row or column, so the canvas
// drawn in turn must show every pixel of the run that owns it.
TEST(CanvasTest, RunsInTurnDrawAsEachAlone) {
  constexpr Integer kWidth = 420, kRowHeight = 30, kRows = 16, kHeight = kRows * kRowHeight + 10;
  struct Run {
    const char16_t* font;
    Integer size;
    TFontStyles style;
    TColor color;
    const char16_t* text;
    // ETO_CLIPPED to a rectangle cutting off the end of the text; tenths of a degree.
    bool clipped = false;
    Integer orientation = 0;
  };
  const Run runs[] = {
      {u"Arial", 10, {}, clBlack, u"Ciorbă de burtă"},
      {u"Arial", 10, TFontStyles{fsBold}, clNavy, u"Șnițel de pui 12,50"},
      {u"Arial", 10, {}, clMaroon, u"Plăcintă cu brânză"},
      {u"Times New Roman", 12, {}, clGreen, u"Sarmale cu mămăligă"},
      {u"Arial", 10, TFontStyles{fsBold}, clBlack, u"Papanași", true},
      {u"Courier New", 9, {}, clBlue, u"11:00-11:20 Tocăniță"},
      {u"Arial", 10, {}, clPurple, u"Salată de varză", false, 900},
      {u"Arial", 14, {}, clBlack, u"Pilaf de casă"},
      {u"Arial", 8, TFontStyles{fsItalic}, clTeal, u"(porție mică)"},
      {u"Times New Roman", 11, TFontStyles{fsBold}, clOlive, u"Total 1.234,50", true},
      {u"Arial", 16, {}, clRed, u"Mureșan Ioana"},
      {u"DejaVu Sans", 10, {}, clBlack, u"Vâlcu Ștefan"},
      {u"Arial", 11, TFontStyles{fsUnderline}, clGray, u"Grădinaru – 12,50 €"},
      {u"Arial", 10, {}, clBlack, u"Ciorbă de burtă"},
      {u"Courier New", 12, TFontStyles{fsBold, fsStrikeOut}, clNavy, u"Țăranu Ion € 7"},
      {u"Arial", 10, TFontStyles{fsBold}, clMaroon, u"Olteanu Bianca"},
  };
  static_assert(std::size(runs) == kRows);
  const auto origin = [](std::size_t i, const Run& run) {
    return run.orientation != 0 ? TPoint{kWidth - 30, kHeight - 10} : TPoint{4, 4 + static_cast<Integer>(i) * kRowHeight};
  };
  const auto draw = [&](TCanvas& canvas, std::size_t i) {
    const Run& run = runs[i];
    canvas.Font().SetName(run.font);
    canvas.Font().SetSize(run.size);
    canvas.Font().SetStyle(run.style);
    canvas.Font().SetColor(run.color);
    canvas.Font().SetOrientation(run.orientation);
    const TPoint at = origin(i, run);
    const TRect cut{at.X, at.Y, at.X + canvas.TextWidth(run.text) / 2, at.Y + kRowHeight};
    canvas.ExtTextOut(at.X, at.Y, run.clipped ? ETO_CLIPPED : 0, run.clipped ? &cut : nullptr, run.text);
  };
  const auto blank = [] {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(kWidth, kHeight);
    bitmap->Canvas().Brush().SetColor(clWhite);
    bitmap->Canvas().FillRect(TRect{0, 0, kWidth, kHeight});
    bitmap->Canvas().SetBkMode(TRANSPARENT);
    return bitmap;
  };
  auto inTurn = blank();
  TCanvas& canvas = inTurn->Canvas();
  for (std::size_t i = 0; i < kRows; ++i) {
    // Half way the runs go on inside a saved clip that leaves them whole.
    if (i == kRows / 2) {
      canvas.SaveDC();
      canvas.IntersectClipRect(TRect{0, 0, kWidth, kHeight - 1});
    }
    draw(canvas, i);
    if (i == kRows / 2 + 2) canvas.RestoreDC(-1);
  }
  const auto ownRegion = [&](std::size_t i, Integer x, Integer y) {
    if (runs[i].orientation != 0) return x >= kWidth - 40;
    return x < kWidth - 40 && y >= static_cast<Integer>(i) * kRowHeight && y < static_cast<Integer>(i + 1) * kRowHeight;
  };
  for (std::size_t i = 0; i < kRows; ++i) {
    auto alone = blank();
    draw(alone->Canvas(), i);
    Integer inked = 0, stray = 0, differing = 0;
    for (Integer y = 0; y < kHeight; ++y) {
      for (Integer x = 0; x < kWidth; ++x) {
        const std::uint8_t* expected = alone->ScanLine(y) + 3 * x;
        const bool white = std::all_of(expected, expected + 3, [](std::uint8_t v) { return v == 0xFF; });
        if (!ownRegion(i, x, y)) {
          if (!white) ++stray;
          continue;
        }
        if (!white) ++inked;
        if (!std::equal(expected, expected + 3, inTurn->ScanLine(y) + 3 * x)) ++differing;
      }
    }
    EXPECT_GT(inked, 20) << "run " << i << " draws";
    EXPECT_EQ(stray, 0) << "run " << i << " keeps to its region";
    EXPECT_EQ(differing, 0) << "run " << i << " " << rtl::StringToUTF8(runs[i].text);
  }
}

TEST(MetafileTest, ReplaysScaledIntoAnyRectangle) {
  TMetafile metafile;
  {
    TMetafileCanvas recorder(metafile, 0);
    recorder.Brush().SetColor(clRed);
    recorder.Pen().SetStyle(psClear);
    recorder.FillRect(TRect{10, 10, 20, 20});
    recorder.IntersectClipRect(TRect{0, 0, 50, 50});
    recorder.Brush().SetColor(clBlue);
    recorder.FillRect(TRect{40, 40, 60, 60});
  }
  EXPECT_EQ(metafile.Width(), 60) << "the extent of what was drawn";
  EXPECT_EQ(metafile.Height(), 60);
  EXPECT_EQ(metafile.Records().size(), 3u);

  TBitmap bitmap;
  bitmap.SetSize(240, 240);
  bitmap.Canvas().StretchDraw(TRect{0, 0, 120, 120}, metafile);
  EXPECT_EQ(bitmap.Canvas().Pixels(25, 25), clRed) << "10..20 doubled";
  EXPECT_EQ(bitmap.Canvas().Pixels(19, 19), clBlack);
  EXPECT_EQ(bitmap.Canvas().Pixels(95, 95), clBlue);
  EXPECT_EQ(bitmap.Canvas().Pixels(105, 105), clBlack) << "the recorded clip, scaled, still holds";
  EXPECT_TRUE(bitmap.Canvas().RectVisible(TRect{200, 200, 210, 210})) << "and ends with the replay";

  rtl::TMemoryStream stream;
  EXPECT_THROW(metafile.SaveToStream(stream), EInvalidGraphic);
  EXPECT_THROW(metafile.LoadFromStream(stream), EInvalidGraphic);
}

// A canvas that sets its font and pen before every drawing call, as a printer's canvas
// keeps its font at the printer's resolution.
class AdjustingCanvas : public TMetafileCanvas {
 public:
  using TMetafileCanvas::TMetafileCanvas;
  int changing = 0, changed = 0;

 protected:
  void Changing() override {
    ++changing;
    EXPECT_EQ(changing, changed + 1) << "before the call's change notice";
    Font().SetColor(clRed);
    Pen().SetWidth(3);
  }
};

TEST(CanvasTest, ChangingComesBeforeEveryDrawingCallsRecord) {
  TMetafile metafile;
  {
    AdjustingCanvas canvas(metafile, 0);
    canvas.OnChange = [&](rtl::TObject*) { ++canvas.changed; };
    canvas.LineTo(10, 10);
    canvas.ExtTextOut(0, 0, 0, nullptr, u"a");
    canvas.FillRect(TRect{0, 0, 4, 4});
    TBitmap picture;
    picture.SetSize(2, 2);
    canvas.Draw(5, 5, picture);
    EXPECT_EQ(canvas.changing, 4);
  }
  ASSERT_EQ(metafile.Records().size(), 4u);
  EXPECT_EQ(metafile.Records()[0].Pen.Width, 3) << "the line took the pen set in Changing";
  EXPECT_EQ(metafile.Records()[1].Font.Color, clRed) << "the text took the font set in Changing";
}

}  // namespace
}  // namespace velmora::graphics
