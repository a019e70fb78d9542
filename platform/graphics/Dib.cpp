#include "platform/graphics/Dib.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

namespace velmora::graphics::detail {

namespace {

constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitFields = 3;

// Spreads a masked field of a 16- or 32-bit pixel over 0..255.
std::uint8_t fieldValue(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t top = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

}  // namespace

// Info header, 40 bytes or longer (a 12-byte core header also): u32 its size; i32 width,
// i32 height (negative: rows top down), u16 planes, u16 bits, u32 compression (0 none,
// 3 bit fields), u32 image size, i32 x and y pixels per metre, u32 colours used, u32
// important colours; the red, green and blue masks follow a 40-byte header with bit
// fields, or sit inside a longer one. Core header: u32 12, u16 width, u16 height, u16
// planes, u16 bits. Then the palette (blue-green-red-0 per entry, 3 bytes after a core
// header) and the rows, each padded to four bytes, bottom row first.
void DecodeDib(const ByteReader& in, const DibLayout& layout, TBitmap& into) {
  const std::size_t at = layout.headerAt;
  const std::uint32_t headerSize = in.U32(at);
  std::int64_t width = 0, height = 0;
  unsigned bits = 0;
  std::uint32_t compression = kCompressionNone, colorsUsed = 0;
  std::size_t paletteEntry = 4;
  std::size_t masksAt = 0;
  if (headerSize == 12) {
    width = in.U16(at + 4), height = in.U16(at + 6), bits = in.U16(at + 10);
    paletteEntry = 3;
  } else if (headerSize >= 40) {
    width = in.I32(at + 4), height = in.I32(at + 8), bits = in.U16(at + 14);
    compression = in.U32(at + 16), colorsUsed = in.U32(at + 32);
    masksAt = at + 40;
  } else {
    in.Fail(u"unknown bitmap header size");
  }
  const bool topDown = height < 0;
  height = std::abs(height);
  if (layout.iconMask) height /= 2;
  if (width <= 0 || height <= 0 || !detail::PictureSizeAllowed(width, height)) in.Fail(u"bad bitmap size");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) in.Fail(u"unsupported bits per pixel");
  if (compression != kCompressionNone && !(compression == kCompressionBitFields && (bits == 16 || bits == 32))) {
    in.Fail(u"compressed bitmaps are not supported");
  }
  std::uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  std::size_t paletteAt = at + headerSize;
  if (compression == kCompressionBitFields) {
    for (int i = 0; i < 3; ++i) masks[i] = in.U32(masksAt + 4 * i);
    if (headerSize == 40) paletteAt += 12;
  }

  std::vector<std::uint8_t> palette;  // blue, green, red per entry
  if (bits <= 8) {
    const std::size_t count = colorsUsed != 0 ? std::min<std::size_t>(colorsUsed, 256) : std::size_t{1} << bits;
    in.check(paletteAt, count * paletteEntry);
    for (std::size_t i = 0; i < count; ++i) {
      palette.push_back(in.U8(paletteAt + i * paletteEntry));
      palette.push_back(in.U8(paletteAt + i * paletteEntry + 1));
      palette.push_back(in.U8(paletteAt + i * paletteEntry + 2));
    }
  } else if (colorsUsed != 0 && headerSize != 12) {
    paletteAt += std::min<std::size_t>(colorsUsed, 256) * 4;  // a palette a deep image may carry anyway
  }
  const std::size_t pixelsAt = layout.pixelsAt != 0 ? layout.pixelsAt : paletteAt + palette.size() / 3 * paletteEntry;
  const std::size_t rowBytes = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::size_t maskRowBytes = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  const std::size_t rows = static_cast<std::size_t>(height);
  in.check(pixelsAt, rowBytes * rows);
  if (layout.iconMask) in.check(pixelsAt + rowBytes * rows, maskRowBytes * rows);

  const bool withAlpha = layout.iconMask;
  TBitmap decoded;
  decoded.SetPixelFormat(withAlpha ? pf32bit : pf24bit);
  decoded.SetSize(static_cast<Integer>(width), static_cast<Integer>(height));
  const int out = withAlpha ? 4 : 3;
  bool anyAlpha = false;
  for (std::size_t y = 0; y < rows; ++y) {
    const std::size_t sourceRow = topDown ? y : rows - 1 - y;
    const std::size_t row = pixelsAt + rowBytes * sourceRow;
    std::uint8_t* d = decoded.ScanLine(static_cast<Integer>(y));
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x, d += out) {
      std::uint8_t alpha = 255;
      if (bits <= 8) {
        const unsigned shift = 8 - bits - static_cast<unsigned>((x * bits) % 8);
        const std::size_t index = (in.U8(row + x * bits / 8) >> shift) & ((1u << bits) - 1);
        // Out-of-range indexes draw black, as a short palette leaves them.
        if (index * 3 < palette.size()) std::copy_n(palette.data() + index * 3, 3, d);
        else d[0] = d[1] = d[2] = 0;
      } else if (bits == 24) {
        d[0] = in.U8(row + x * 3), d[1] = in.U8(row + x * 3 + 1), d[2] = in.U8(row + x * 3 + 2);
      } else {
        const std::uint32_t pixel = bits == 16 ? in.U16(row + x * 2) : in.U32(row + x * 4);
        d[0] = fieldValue(pixel, masks[2]), d[1] = fieldValue(pixel, masks[1]), d[2] = fieldValue(pixel, masks[0]);
        if (bits == 32) alpha = static_cast<std::uint8_t>(pixel >> 24);
      }
      if (withAlpha) {
        d[3] = alpha;
        anyAlpha = anyAlpha || (bits == 32 && alpha != 0);
      }
    }
  }
  // Without alpha of its own, the AND mask decides: a set bit is a transparent pixel.
  if (layout.iconMask && !anyAlpha) {
    const std::size_t maskAt = pixelsAt + rowBytes * rows;
    for (std::size_t y = 0; y < rows; ++y) {
      const std::size_t row = maskAt + maskRowBytes * (topDown ? y : rows - 1 - y);
      std::uint8_t* d = decoded.ScanLine(static_cast<Integer>(y));
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        const bool clear = (in.U8(row + x / 8) >> (7 - x % 8) & 1) != 0;
        d[x * 4 + 3] = clear ? 0 : 255;
      }
    }
  }
  into.TakePixels(decoded);
}

}  // namespace velmora::graphics::detail
