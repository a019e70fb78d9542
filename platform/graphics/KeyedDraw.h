#pragma once
// A bitmap drawn with one colour left out, whatever transparency it carries itself.

#include "platform/graphics/Graphics.h"

namespace velmora::graphics {

// Draws the bitmap stretched into rect as StretchDraw does, its pixels of colour key left
// out (a 32-bit bitmap keeps to its alpha instead). The bitmap is not copied to be drawn
// so: what is kept of it is no larger than the pixels it covers.
void StretchDrawKeyed(TCanvas& canvas, const TRect& rect, const TBitmap& bitmap, TColor key);

}  // namespace velmora::graphics
