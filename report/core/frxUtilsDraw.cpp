// The drawing half of the report utilities.
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Metafile.h"
#include "report/core/frxUtils.h"

namespace velmora::report {

using namespace graphics;

void GetDisplayScale(const TCanvas& canvas, bool, Extended& scaleX, Extended& scaleY) {
  scaleX = canvas.GetDeviceCaps(LOGPIXELSX) / 96.0L;
  scaleY = canvas.GetDeviceCaps(LOGPIXELSY) / 96.0L;
}

void StretchDrawTransparent(TCanvas& canvas, const TRect& rect, TBitmap& bitmap, TColor transparentColor) {
  // A copy whose transparent colour is fixed composites through its mask when drawn.
  TBitmap copy;
  copy.Assign(&bitmap);
  copy.SetTransparentMode(tmFixed);
  copy.SetTransparentColor(transparentColor);
  copy.SetTransparent(true);
  const Integer mode = canvas.StretchBltMode();
  canvas.SetStretchBltMode(HALFTONE);
  canvas.StretchDraw(rect, copy);
  canvas.SetStretchBltMode(mode);
}

void DrawGraphicScaled(TCanvas& canvas, const TRect& rect, TGraphic& graphic, TColor transparentColor, bool transparent,
                       bool highQuality, bool isPrinting) {
  canvas.Brush().SetColor(clWhite);
  const bool plainBitmap = graphic.ClassType() == &TBitmap::StaticClass();
  if (dynamic_cast<TMetafile*>(&graphic) != nullptr ||
      (!isPrinting && !highQuality && (!transparent || plainBitmap))) {
    graphic.SetTransparent(transparent);
    if (transparent && plainBitmap) StretchDrawTransparent(canvas, rect, static_cast<TBitmap&>(graphic), transparentColor);
    else canvas.StretchDraw(rect, graphic);
    return;
  }
  TBitmap copy;
  copy.SetPixelFormat(isPrinting ? pf32bit : pf24bit);
  copy.SetSize(graphic.Width(), graphic.Height());
  if (transparentColor != clNone) {
    copy.Canvas().Brush().SetColor(transparentColor);
    copy.Canvas().FillRect(TRect{0, 0, copy.Width(), copy.Height()});
  }
  copy.Canvas().Draw(0, 0, graphic);
  if (transparent && transparentColor != clNone) return StretchDrawTransparent(canvas, rect, copy, transparentColor);
  const Integer mode = canvas.StretchBltMode();
  canvas.SetStretchBltMode(HALFTONE);
  canvas.StretchDraw(rect, copy);
  canvas.SetStretchBltMode(mode);
}

}  // namespace velmora::report
