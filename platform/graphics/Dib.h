#pragma once
// Device-independent bitmaps as icons and metafile records carry them: an info header,
// its palette and the rows, without the "BM" file header in front.

#include <cstddef>

#include "platform/graphics/ByteFields.h"
#include "platform/graphics/Graphics.h"

namespace velmora::graphics::detail {

struct DibLayout {
  // Where the info header starts, and where the rows start (0: right after the palette).
  std::size_t headerAt = 0;
  std::size_t pixelsAt = 0;
  // An icon's header counts the rows of its AND mask in its height; the mask follows the
  // colour rows and makes its pixels transparent.
  bool iconMask = false;
};

// Decodes into a 32-bit bitmap (icons: alpha from a 32-bit image that has any, else
// from the mask) or, without the mask, a 24-bit one. 1, 4, 8, 16, 24 and 32 bits,
// uncompressed or with bit-field masks; the reader's EInvalidGraphic for anything else.
void DecodeDib(const ByteReader& in, const DibLayout& layout, TBitmap& into);

}  // namespace velmora::graphics::detail
