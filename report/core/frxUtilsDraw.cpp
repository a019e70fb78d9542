// The drawing half of the report utilities.
#include <algorithm>
#include <cstdlib>
#include <cstdint>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Numbers.h"
#include "report/core/frxUtils.h"

namespace velmora::report {

using namespace graphics;

// Dividing by a floating-point 96 keeps the fraction: 144 dots per inch gives 1.5, where integer
// division would give 1.
void GetDisplayScale(const TCanvas& canvas, bool, Extended& scaleX, Extended& scaleY) {
  scaleX = canvas.GetDeviceCaps(LOGPIXELSX) / 96.0L;
  scaleY = canvas.GetDeviceCaps(LOGPIXELSY) / 96.0L;
}

// Halftone mode is set for this one draw and the canvas's own mode is put back afterwards, so
// later drawing on the same canvas is not affected.
void StretchDrawTransparent(TCanvas& canvas, const TRect& rect, TBitmap& bitmap, TColor transparentColor) {
  const Integer mode = canvas.StretchBltMode();
  canvas.SetStretchBltMode(HALFTONE);
  StretchDrawKeyed(canvas, rect, bitmap, transparentColor);
  canvas.SetStretchBltMode(mode);
}

// Chooses between three ways of drawing: directly, keyed from the bitmap itself, or through an
// intermediate copy that is stretched a second time into rect. The canvas keeps the white brush
// set here, and the direct way also leaves the graphic's own transparent flag changed.
void DrawGraphicScaled(TCanvas& canvas, const TRect& rect, TGraphic& graphic, TColor transparentColor, bool transparent,
                       bool highQuality, bool isPrinting) {
  canvas.Brush().SetColor(clWhite);
  const bool plainBitmap = graphic.ClassType() == &TBitmap::StaticClass();
  // Metafiles take the direct way whatever the flags say. Anything else takes it only for ordinary
  // screen drawing, and a transparent picture only when its class is exactly TBitmap; other
  // transparent pictures go on to the code below.
  if (dynamic_cast<TMetafile*>(&graphic) != nullptr ||
      (!isPrinting && !highQuality && (!transparent || plainBitmap))) {
    graphic.SetTransparent(transparent);
    if (transparent && plainBitmap) StretchDrawTransparent(canvas, rect, static_cast<TBitmap&>(graphic), transparentColor);
    else canvas.StretchDraw(rect, graphic);
    return;
  }
  // A picture with its key colour left out is reduced with the key's pixels already out:
  // reduced onto a copy first, they would blend with the pixels beside them into colours
  // that are no longer the key, a fringe of it around what shows.
  auto* bitmap = dynamic_cast<TBitmap*>(&graphic);
  // The cast also accepts classes derived from TBitmap, which the exact class test above turned
  // away. A key of clNone means there is no colour to leave out, so such a picture goes through
  // the copy instead.
  if (transparent && transparentColor != clNone && bitmap != nullptr) {
    return StretchDrawTransparent(canvas, rect, *bitmap, transparentColor);
  }
  // The copy is no larger than the pixels (or a printer's dots) the picture covers: a
  // picture at the largest size a reader takes would otherwise be copied whole for each
  // drawing. A metafile's records may be played larger later.
  const bool recorded = dynamic_cast<TMetafileCanvas*>(&canvas) != nullptr;
  TBitmap copy;
  copy.SetPixelFormat(isPrinting ? pf32bit : pf24bit);
  // A picture 2000 wide drawn into a rect 300 wide gets a copy 300 wide; one 100 wide keeps its
  // 100 and is enlarged only by the final stretch. abs accepts a rect whose sides are swapped, and
  // the lower limit of 1 keeps an empty rect from asking for a copy without pixels.
  copy.SetSize(recorded ? graphic.Width() : std::min(graphic.Width(), std::max<Integer>(1, std::abs(rect.Width()))),
               recorded ? graphic.Height() : std::min(graphic.Height(), std::max<Integer>(1, std::abs(rect.Height()))));
  // Parts the graphic does not paint keep this fill, so in the transparent case the keyed draw
  // below leaves them out.
  if (transparentColor != clNone) {
    copy.Canvas().Brush().SetColor(transparentColor);
    copy.Canvas().FillRect(TRect{0, 0, copy.Width(), copy.Height()});
  }
  copy.Canvas().SetStretchBltMode(HALFTONE);
  copy.Canvas().StretchDraw(TRect{0, 0, copy.Width(), copy.Height()}, graphic);
  if (transparent && transparentColor != clNone) return StretchDrawTransparent(canvas, rect, copy, transparentColor);
  const Integer mode = canvas.StretchBltMode();
  canvas.SetStretchBltMode(HALFTONE);
  canvas.StretchDraw(rect, copy);
  canvas.SetStretchBltMode(mode);
}

void DrawPatternRect(TCanvas& canvas, Integer left, Integer top, Integer right, Integer bottom, TColor color) {
  // The checkerboard as a pattern bitmap whose off cells are transparent.
  TBitmap cell;
  cell.SetPixelFormat(pf32bit);
  cell.SetSize(8, 8);
  // ColorToRGB comes first because a TColor may name a system colour rather than hold colour
  // bytes. The highest of the three bytes is stored first: 0x123456 becomes 0x12, 0x34, 0x56 and
  // then the alpha.
  const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
  for (Integer y = 0; y < 8; ++y) {
    std::uint8_t* row = cell.ScanLine(y);
    for (Integer x = 0; x < 8; ++x) {
      const bool on = ((x + y) % 2) == 0;
      const std::uint8_t pixel[4] = {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb),
                                     std::uint8_t(on ? 255 : 0)};
      std::copy(pixel, pixel + 4, row + x * 4);
    }
  }
  const Integer saved = canvas.SaveDC();
  // The cells drawn below are whole 8 x 8 blocks that can stick out on every side; the clip cuts
  // them to the rectangle, and RestoreDC removes it again.
  canvas.IntersectClipRect(TRect{left, top, right, bottom});
  // Starts at the multiple of 8 at or before the edge, so the patterns of neighbouring rectangles
  // join without a seam. The second remainder handles negative edges: 13 starts at 8, and -3 gives
  // 5 and starts at -8.
  for (Integer y = top - ((top % 8) + 8) % 8; y < bottom; y += 8) {
    for (Integer x = left - ((left % 8) + 8) % 8; x < right; x += 8) canvas.Draw(x, y, cell);
  }
  canvas.RestoreDC(saved);
}

void MakeDisabledImage(TBitmap& bitmap) {
  const TPixelFormat format = bitmap.PixelFormat();
  // The loop below steps over 3 or 4 bytes per pixel, so every other format is converted first,
  // and the caller's bitmap stays in 24 bits afterwards.
  if (format != pf24bit && format != pf32bit) bitmap.SetPixelFormat(pf24bit);
  const Integer step = bitmap.PixelFormat() == pf32bit ? 4 : 3;
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (Integer x = 0; x < bitmap.Width(); ++x) {
      std::uint8_t* p = row + x * step;
      const Integer mean = (p[0] + p[1] + p[2]) / 3;
      // Dividing the mean by three again flattens the contrast before the result is lightened:
      // black becomes 150, and white becomes 255 / 3 + 150 = 235. The fourth byte of a 32-bit
      // pixel is not touched.
      const auto grey = static_cast<std::uint8_t>(std::min<Integer>(255, static_cast<Integer>(rtl::Round(mean / 3.0L)) + 150));
      p[0] = p[1] = p[2] = grey;
    }
  }
}

void DrawTransparentBitmap(TCanvas& canvas, Integer x, Integer y, const TBitmap& bitmap) {
  ImageList list(bitmap.Width(), bitmap.Height());
  // AddMasked runs before Draw and returns the index to draw; the list exists only for this call.
  list.Draw(canvas, x, y, list.AddMasked(bitmap, bitmap.TransparentColor()));
}

void LoadImageStrip(const TBitmap& strip, Integer width, Integer height, ImageList* greyList, ImageList& list) {
  // A step of zero would keep the loops below from ever ending.
  if (width <= 0 || height <= 0) return;
  TBitmap source;
  // The conversion to 24 bits is done on a copy, so the caller's strip keeps its format; the row
  // copies below count on 3 bytes per pixel.
  source.Assign(const_cast<TBitmap*>(&strip));
  if (source.PixelFormat() != pf24bit) source.SetPixelFormat(pf24bit);
  for (Integer top = 0; top < source.Height(); top += height) {
    for (Integer left = 0; left < source.Width(); left += width) {
      TBitmap cell;
      cell.SetSize(width, height);
      // The last cell of a row may reach past the strip: with a strip 50 wide and cells 16 wide,
      // the cell at 48 takes only 2 columns.
      const Integer columns = std::min(width, source.Width() - left);
      for (Integer y = 0; y < height && top + y < source.Height(); ++y) {
        const std::uint8_t* from = source.ScanLine(top + y) + left * 3;
        std::uint8_t* to = cell.ScanLine(y);
        std::copy(from, from + columns * 3, to);
      }
      // The coloured cell must be added before the greying, which overwrites its pixels. Each list
      // gets one entry per cell in the same order, so lists that start with equal counts keep
      // matching indexes.
      list.AddMasked(cell, cell.TransparentColor());
      if (greyList != nullptr) {
        MakeDisabledImage(cell);
        // The transparent colour is asked for again because greying has changed the key pixel too:
        // a white key is now 235 grey.
        greyList->AddMasked(cell, cell.TransparentColor());
      }
    }
  }
}

std::unique_ptr<TPngImage> PngToAlphaPng(const TPngImage& png) {
  auto result = std::make_unique<TPngImage>();
  result->SetPixelFormat(pf32bit);
  result->SetSize(png.Width(), png.Height());
  const TPixelFormat source = png.PixelFormat();
  // Bytes per source pixel; any format other than 24 or 32 bits is read as one grey byte, which is
  // repeated into the three colour bytes.
  const Integer step = source == pf32bit ? 4 : source == pf24bit ? 3 : 1;
  for (Integer y = 0; y < png.Height(); ++y) {
    const std::uint8_t* from = png.ScanLine(y);
    std::uint8_t* to = result->ScanLine(y);
    for (Integer x = 0; x < png.Width(); ++x, from += step, to += 4) {
      if (step == 1) to[0] = to[1] = to[2] = from[0];
      else std::copy(from, from + 3, to);
      to[3] = step == 4 ? from[3] : 255;
    }
  }
  result->SetColorType(COLOR_RGBALPHA);
  return result;
}

}  // namespace velmora::report
