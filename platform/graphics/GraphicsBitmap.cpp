/*
 * Keeps a bitmap's pixels in two forms that are converted into each other on demand: packed rows
 * with straight alpha, and a cairo image surface with premultiplied alpha. The flags
 * pixelsCurrent_ and surfaceCurrent_ say which form holds the latest content, so rows are read
 * after syncToPixels and the surface is used after syncToSurface. Changes of size or format
 * rebuild the rows, drop the surface and report through Changed. Loading decodes a BMP into a
 * temporary bitmap and takes its pixels over as the last step; saving builds the whole file in
 * memory from the rows.
 */
#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics/ByteFields.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::graphics {

using namespace rtl;
using detail::ByteReader;
using detail::PutU16;
using detail::PutU32;

// Takes what lies between the stream's position and its end. A position at or past the end gives
// an empty vector and no read.
std::vector<std::uint8_t> detail::ReadRest(TStream& stream) {
  const Int64 available = stream.Size() - stream.Position();
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max<Int64>(available, 0)));
  if (!data.empty()) stream.ReadBuffer(data.data(), static_cast<Integer>(data.size()));
  return data;
}

// ---- TGraphic ----

void TGraphic::SetTransparent(bool value) {
  if (value == FTransparent) return;
  FTransparent = value;
  Changed();
}

// The handler runs at once, inside the call that made the change, and may read the object, so
// callers come here after their fields agree with each other.
void TGraphic::Changed() {
  if (OnChange) OnChange(this);
}

void TGraphic::LoadFromFile(const String& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TGraphic::SaveToFile(const String& fileName) const {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

// ---- TBitmap ----

namespace {

// Whatever is not 8 or 24 bits counts as four bytes; SetPixelFormat lets no format but the three
// through.
int bytesPerPixel(TPixelFormat format) { return format == pf8bit ? 1 : format == pf24bit ? 3 : 4; }

// Rounds up to a multiple of four: five 24-bit pixels are 15 bytes and take 16. BMP rows are
// padded the same way, so SaveToStream can write these rows unchanged.
Integer rowBytesFor(Integer width, TPixelFormat format) { return (width * bytesPerPixel(format) + 3) & ~3; }

// The weights add up to 1000 and 500 rounds to the nearest, so equal channels come back exactly:
// grey stays unchanged through 24 or 32 bits and back. Pure red gives 76.
std::uint8_t greyOf(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

}  // namespace

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() { dropSurface(); }

// Leaves pixelsCurrent_ alone: the latest content may be in the surface only, so a caller must
// have synced the rows before or be about to replace them.
void TBitmap::dropSurface() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  surfaceCurrent_ = false;
}

Integer TBitmap::RowBytes() const { return rowBytesFor(width_, pixelFormat_); }

// Keeps the overlapping top left part. Added pixels are zero bytes: black, and in 32 bits fully
// transparent.
void TBitmap::SetSize(Integer width, Integer height) {
  if (width < 0 || height < 0) throw EInvalidGraphic(u"Invalid image size");
  if (width == width_ && height == height_) return;
  // Checked before anything is allocated, and after the negative sizes, which the unsigned casts
  // would turn into huge ones.
  if (!detail::PictureSizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
    throw EInvalidGraphic(u"Image too large: " + IntToStr(width) + u" x " + IntToStr(height) + u" pixels; at most " +
                          IntToStr(static_cast<Integer>(detail::kLargestPictureSide)) + u" a side and " +
                          IntToStr(static_cast<Integer>(detail::kLargestPicturePixels)) + u" in all");
  }
  // What was drawn on the surface has to reach the rows first, as the surface is dropped below.
  syncToPixels();
  std::vector<std::uint8_t> resized(static_cast<std::size_t>(rowBytesFor(width, pixelFormat_)) * height);
  // Pixel bytes without the padding: going from 10 to 4 pixels in 24 bits copies 12 bytes of each
  // row.
  const auto copy = static_cast<std::size_t>(std::min(width, width_) * bytesPerPixel(pixelFormat_));
  for (Integer y = 0; y < std::min(height, height_); ++y) {
    // RowBytes() still answers for the old width here, so width_ must not be set before the loop
    // is done.
    std::memcpy(resized.data() + static_cast<std::size_t>(y) * rowBytesFor(width, pixelFormat_),
                pixels_.data() + static_cast<std::size_t>(y) * RowBytes(), copy);
  }
  pixels_ = std::move(resized);
  width_ = width;
  height_ = height;
  dropSurface();
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat value) {
  if (value != pf8bit && value != pf24bit && value != pf32bit) {
    throw EInvalidGraphic(u"Only 8-bit grey, 24-bit and 32-bit bitmaps are supported");
  }
  if (value == pixelFormat_) return;
  syncToPixels();
  const Integer newRow = rowBytesFor(width_, value);
  std::vector<std::uint8_t> converted(static_cast<std::size_t>(newRow) * height_);
  const int from = bytesPerPixel(pixelFormat_), to = bytesPerPixel(value);
  for (Integer y = 0; y < height_; ++y) {
    const std::uint8_t* s = pixels_.data() + static_cast<std::size_t>(y) * RowBytes();
    std::uint8_t* d = converted.data() + static_cast<std::size_t>(y) * newRow;
    for (Integer x = 0; x < width_; ++x, s += from, d += to) {
      // A grey byte fills all three channels, and colour sources then overwrite green and red.
      // Alpha is 255 unless the source has its own. Going from 32 to 24 bits drops alpha without
      // blending, so a half transparent red becomes full red.
      std::uint8_t b = s[0], g = s[0], r = s[0], a = 255;
      if (from >= 3) g = s[1], r = s[2];
      if (from == 4) a = s[3];
      if (to == 1) {
        d[0] = greyOf(r, g, b);
      } else {
        d[0] = b, d[1] = g, d[2] = r;
        if (to == 4) d[3] = a;
      }
    }
  }
  pixels_ = std::move(converted);
  pixelFormat_ = value;
  dropSurface();
  Changed();
}

// Row 0 is the top one. The pointer leads into pixels_ and is good until the rows are replaced, as
// by a new size or format or an Assign.
std::uint8_t* TBitmap::ScanLine(Integer row) {
  if (row < 0 || row >= height_) throw EInvalidGraphic(u"Scan line index out of range");
  syncToPixels();
  // The caller may write through the pointer, so the surface counts as outdated from now on.
  // Writes made after the surface has been synced again go unnoticed; ask for the row anew after
  // drawing.
  surfaceCurrent_ = false;
  return pixels_.data() + static_cast<std::size_t>(row) * RowBytes();
}

// For reading only: the surface stays current, so no conversion is caused by looking at pixels.
const std::uint8_t* TBitmap::ScanLine(Integer row) const {
  if (row < 0 || row >= height_) throw EInvalidGraphic(u"Scan line index out of range");
  syncToPixels();
  return pixels_.data() + static_cast<std::size_t>(row) * RowBytes();
}

// A fixed colour wins; otherwise the bottom left pixel decides, and an empty bitmap, having none,
// answers clDefault. Fixed mode with the colour still at clDefault also falls through to the
// pixel.
TColor TBitmap::TransparentColor() const {
  if (transparentMode_ == tmFixed && transparentColor_ != clDefault) return transparentColor_;
  if (Empty()) return clDefault;
  const std::uint8_t* p = ScanLine(height_ - 1);
  // A TColor has red in its lowest byte while the rows start with blue: bytes 10, 20, 30 hex give
  // 0x102030, and grey 80 gives 0x808080. Alpha is not looked at.
  return pixelFormat_ == pf8bit ? (p[0] | p[0] << 8 | p[0] << 16) : (p[2] | p[1] << 8 | p[0] << 16);
}

// Colour and mode are kept in step: clDefault switches to automatic, any other value to fixed.
void TBitmap::SetTransparentColor(TColor value) {
  transparentColor_ = value;
  transparentMode_ = value == clDefault ? tmAuto : tmFixed;
  Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode value) {
  transparentMode_ = value;
  // The automatic mode forgets the fixed colour, so switching back to tmFixed does not bring it
  // back.
  if (value == tmAuto) transparentColor_ = clDefault;
  Changed();
}

// Replaces the picture by an 8-bit mask, 255 where a pixel has exactly the given colour and 0
// elsewhere. The former colours are lost, and alpha plays no part in the comparison.
void TBitmap::Mask(TColor transparentColor) {
  const TColor key = ColorToRGB(transparentColor);
  syncToPixels();
  const int bytes = bytesPerPixel(pixelFormat_);
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(rowBytesFor(width_, pf8bit)) * height_);
  for (Integer y = 0; y < height_; ++y) {
    const std::uint8_t* s = pixels_.data() + static_cast<std::size_t>(y) * RowBytes();
    std::uint8_t* d = mask.data() + static_cast<std::size_t>(y) * rowBytesFor(width_, pf8bit);
    for (Integer x = 0; x < width_; ++x, s += bytes) {
      const TColor color = bytes == 1 ? (s[0] | s[0] << 8 | s[0] << 16) : (s[2] | s[1] << 8 | s[0] << 16);
      d[x] = color == key ? 255 : 0;
    }
  }
  pixels_ = std::move(mask);
  pixelFormat_ = pf8bit;
  dropSurface();
  Changed();
}

// Brings the rows up to date from the surface, at the size and format they already have. The flag
// is cleared by drawingSurface once a surface exists, so surface_ is not null past the first line.
void TBitmap::syncToPixels() const {
  if (pixelsCurrent_) return;
  // cairo must finish pending drawing before its memory is read directly.
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  const int to = bytesPerPixel(pixelFormat_);
  for (Integer y = 0; y < height_; ++y) {
    // cairo stores a pixel as one 32-bit number in the machine's byte order, hence the shifts
    // below instead of byte offsets.
    const auto* s = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    std::uint8_t* d = pixels_.data() + static_cast<std::size_t>(y) * RowBytes();
    if (to == 3) {
      // The common case in a loop of its own, which the compiler can vectorise.
      for (Integer x = 0; x < width_; ++x, d += 3) {
        const std::uint32_t v = s[x];
        d[0] = static_cast<std::uint8_t>(v), d[1] = static_cast<std::uint8_t>(v >> 8);
        d[2] = static_cast<std::uint8_t>(v >> 16);
      }
      continue;
    }
    for (Integer x = 0; x < width_; ++x, d += to) {
      const std::uint32_t v = s[x];
      unsigned a = v >> 24, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
      // Dividing alpha out rounds to the nearest: 64 at alpha 128 becomes (64 * 255 + 64) / 128 =
      // 128. Alpha 0 would divide by zero and gives black, so the colour of a fully transparent
      // pixel does not survive drawing.
      if (to == 4 && a != 255) {
        // Premultiplied in the surface, straight in the rows.
        r = a ? (r * 255 + a / 2) / a : 0;
        g = a ? (g * 255 + a / 2) / a : 0;
        b = a ? (b * 255 + a / 2) / a : 0;
      }
      if (to == 1) {
        // Colours drawn on an 8-bit bitmap turn grey at this point.
        d[0] = greyOf(r, g, b);
      } else {
        d[0] = static_cast<std::uint8_t>(b), d[1] = static_cast<std::uint8_t>(g), d[2] = static_cast<std::uint8_t>(r);
        if (to == 4) d[3] = static_cast<std::uint8_t>(a);
      }
    }
  }
  pixelsCurrent_ = true;
}

// Brings the surface up to date from the rows. A surface of the right format is reused, so
// contexts made on it stay usable after rows were edited.
void TBitmap::syncToSurface() const {
  if (surfaceCurrent_) return;
  const cairo_format_t format = pixelFormat_ == pf32bit ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  // Size needs no test, as the methods that change it drop the surface.
  if (surface_ == nullptr || cairo_image_surface_get_format(surface_) != format) {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    // At least one pixel each way, so that an empty bitmap has a surface too.
    surface_ = cairo_image_surface_create(format, std::max(width_, 1), std::max(height_, 1));
    // The bitmap's canvas compares this count with the one it noted, and makes a new cairo context
    // when they differ.
    ++surfaceGeneration_;
    // cairo answers a size it cannot make or memory it cannot get with a surface in an
    // error state and no pixels.
    if (const cairo_status_t status = cairo_surface_status(surface_); status != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface_);
      // Keeps the destructor from destroying the surface again; with surfaceCurrent_ still false,
      // the next call tries anew.
      surface_ = nullptr;
      throw EInvalidGraphic(u"Image cannot be drawn: " + UTF8ToString(cairo_status_to_string(status)));
    }
  }
  cairo_surface_flush(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  const int from = bytesPerPixel(pixelFormat_);
  for (Integer y = 0; y < height_; ++y) {
    auto* d = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    const std::uint8_t* s = pixels_.data() + static_cast<std::size_t>(y) * RowBytes();
    if (from == 3) {
      for (Integer x = 0; x < width_; ++x, s += 3) {
        d[x] = 0xFF000000u | std::uint32_t{s[2]} << 16 | std::uint32_t{s[1]} << 8 | s[0];
      }
      continue;
    }
    for (Integer x = 0; x < width_; ++x, s += from) {
      std::uint32_t b = s[0], g = s[0], r = s[0], a = 255;
      if (from >= 3) g = s[1], r = s[2];
      if (from == 4) {
        a = s[3];
        // Premultiplies with rounding. Low alpha costs precision: 200 at alpha 2 is stored as 2
        // and comes back from syncToPixels as 255.
        r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
      }
      d[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  // Tells cairo that its pixels were changed behind its back, so that it does not use anything it
  // cached of them.
  cairo_surface_mark_dirty(surface_);
  surfaceCurrent_ = true;
}

// The bitmap keeps ownership. This surface is for drawing from: the rows stay marked as current,
// so anything drawn onto it would not reach them.
cairo_surface_t* TBitmap::Surface() const {
  syncToSurface();
  return surface_;
}

cairo_surface_t* TBitmap::drawingSurface() {
  syncToSurface();
  // The caller is about to draw, so the rows are outdated from here on. It has to be called again
  // before each later drawing, since reading rows in between sets the flag back.
  pixelsCurrent_ = false;
  return surface_;
}

// Moves the rows over without copying them and leaves decoded empty, so it must be another bitmap.
// The transparency settings of this one stay.
void TBitmap::TakePixels(TBitmap& decoded) {
  decoded.syncToPixels();
  // No sync before this: the old content is being replaced.
  dropSurface();
  pixels_ = std::move(decoded.pixels_);
  width_ = decoded.width_;
  height_ = decoded.height_;
  pixelFormat_ = decoded.pixelFormat_;
  pixelsCurrent_ = true;
  // A moved-from vector has no guaranteed content; clearing it makes it match the zero size.
  decoded.pixels_.clear();
  decoded.width_ = decoded.height_ = 0;
  decoded.dropSurface();
  Changed();
}

void TBitmap::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TBitmap*>(source);
  // A null source, or one that is no bitmap, is left to the base class.
  if (other == nullptr) return TGraphic::Assign(source);
  if (other == this) return;
  // Only rows are copied, so drawing on the other bitmap has to reach its rows first. The surface
  // here is made again when needed.
  other->syncToPixels();
  dropSurface();
  pixels_ = other->pixels_;
  width_ = other->width_;
  height_ = other->height_;
  pixelFormat_ = other->pixelFormat_;
  transparentColor_ = other->transparentColor_;
  transparentMode_ = other->transparentMode_;
  pixelsCurrent_ = true;
  // Notifies by itself when the flag differs, so OnChange can run twice; by now the copied fields
  // are all in place.
  SetTransparent(other->Transparent());
  Changed();
}

void TBitmap::AssignTo(TPersistent* dest) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) return bitmap->Assign(this);
  TGraphic::AssignTo(dest);
}

// ---- BMP files ----
//
// File header, 14 bytes: "BM", u32 file size, u32 reserved, u32 offset of the pixels.
// Info header: u32 its size; 12 bytes (core): u16 width, u16 height, u16 planes,
// u16 bits; 40 bytes and longer: i32 width, i32 height (negative: rows top down),
// u16 planes, u16 bits, u32 compression (0 none, 3 bit fields), u32 image size,
// i32 x and y pixels per metre, u32 colours used, u32 important colours; 52 bytes and
// longer carry the red, green and blue masks, 56 and longer the alpha mask; a 40-byte
// header with bit fields is followed by the three masks. Then the palette (4 bytes
// per entry, blue-green-red-0; 3 bytes after a core header) and the rows, each padded
// to four bytes, bottom row first unless the height is negative.

void TBitmap::LoadFromStream(TStream& stream) {
  const auto data = detail::ReadRest(stream);
  const ByteReader in(data, u"BMP");
  if (data.size() < 2 || data[0] != 'B' || data[1] != 'M') in.Fail(u"no BMP signature");
  const std::uint32_t pixelOffset = in.U32(10);
  const std::uint32_t headerSize = in.U32(14);
  // 64 bits wide so that taking the absolute value of the lowest 32-bit height, -2147483648,
  // cannot overflow.
  std::int64_t width = 0, height = 0;
  unsigned bits = 0, compression = 0, colorsUsed = 0;
  std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  std::size_t paletteEntry = 4;
  if (headerSize == 12) {
    width = in.U16(18), height = in.U16(20), bits = in.U16(24);
    paletteEntry = 3;
  } else if (headerSize >= 40) {
    width = in.I32(18), height = in.I32(22), bits = in.U16(28), compression = in.U32(30), colorsUsed = in.U32(46);
    if (compression == 3) {
      // Inside a longer header or right after a 40-byte one: the same offset.
      constexpr std::size_t kMasksAt = 54;
      for (int i = 0; i < 3; ++i) masks[i] = in.U32(kMasksAt + 4 * i);
      masks[3] = headerSize >= 56 ? in.U32(66) : 0;
    }
  } else {
    in.Fail(u"unknown header size");
  }
  const bool topDown = height < 0;
  height = std::abs(height);
  // Comes before the size calculations and the allocation, which rely on positive, limited sides.
  if (width <= 0 || height <= 0 || !detail::PictureSizeAllowed(width, height)) in.Fail(u"bad image size");
  if (compression != 0 && !(compression == 3 && (bits == 32))) in.Fail(u"compressed BMP images are not supported");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) in.Fail(u"unsupported bits per pixel");
  // Just the masks that match the byte order of the rows are taken, which lets the pixels be
  // copied as they are.
  if (compression == 3 && (masks[0] != 0x00FF0000 || masks[1] != 0x0000FF00 || masks[2] != 0x000000FF)) {
    in.Fail(u"unsupported bit-field masks");
  }

  std::vector<std::uint8_t> palette;  // blue, green, red per entry
  bool greyPalette = true;
  if (bits <= 8) {
    // Zero colours used means a full palette, 16 entries for 4 bits.
    const std::size_t count = colorsUsed != 0 ? std::min<std::size_t>(colorsUsed, 256) : std::size_t{1} << bits;
    const std::size_t at = 14 + headerSize;
    in.check(at, count * paletteEntry);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = data.data() + at + i * paletteEntry;
      palette.insert(palette.end(), {e[0], e[1], e[2]});
      // One coloured entry is enough to make the result 24-bit; an all-grey palette gives an 8-bit
      // bitmap.
      greyPalette = greyPalette && e[0] == e[1] && e[1] == e[2];
    }
  }
  // Rows end on 32-bit boundaries: 9 pixels of 4 bits are 36 bits and take 8 bytes.
  const std::size_t sourceRow = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  // The loop below reads the rows through raw pointers without a bounds test, so this check has to
  // come first.
  in.check(pixelOffset, sourceRow * static_cast<std::size_t>(height));

  TBitmap decoded;
  // Set directly while the bitmap is still empty, so that SetSize allocates rows of the right
  // format at once.
  decoded.pixelFormat_ = bits <= 8 ? (greyPalette ? pf8bit : pf24bit) : bits == 24 ? pf24bit : pf32bit;
  decoded.SetSize(static_cast<Integer>(width), static_cast<Integer>(height));
  bool anyAlpha = false;
  for (std::int64_t y = 0; y < height; ++y) {
    const std::uint8_t* s = data.data() + pixelOffset + sourceRow * static_cast<std::size_t>(topDown ? y : height - 1 - y);
    std::uint8_t* d = decoded.ScanLine(static_cast<Integer>(y));
    for (std::int64_t x = 0; x < width; ++x) {
      if (bits <= 8) {
        // The leftmost pixel sits in the highest bits: with 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0; with 1 bit, x = 10 reads byte 1 shifted by 5.
        const unsigned shift = 8 - bits - static_cast<unsigned>((x * bits) % 8);
        const std::size_t index = (s[x * bits / 8] >> shift) & ((1u << bits) - 1);
        // A palette may be shorter than the bits allow: with two entries, index 2 gives 6 >= 6 and
        // is refused.
        if (index * 3 >= palette.size()) in.Fail(u"palette index out of range");
        if (decoded.pixelFormat_ == pf8bit) {
          // Stores the entry's grey value, not the index, as a grey palette may run in any order.
          d[x] = palette[index * 3];
        } else {
          std::memcpy(d + x * 3, palette.data() + index * 3, 3);
        }
      } else if (bits == 24) {
        std::memcpy(d + x * 3, s + x * 3, 3);
      } else {
        std::memcpy(d + x * 4, s + x * 4, 4);
        // A single non-zero fourth byte is enough to treat the channel as alpha.
        anyAlpha = anyAlpha || d[x * 4 + 3] != 0;
      }
    }
  }
  // A 32-bit file without alpha (or with an alpha mask of 0) keeps its fourth byte 0.
  if (bits == 32 && (!anyAlpha || (compression == 3 && masks[3] == 0))) {
    // With alpha 0 everywhere the picture would be invisible, so it is made opaque.
    for (Integer y = 0; y < decoded.height_; ++y) {
      std::uint8_t* d = decoded.ScanLine(y);
      for (Integer x = 0; x < decoded.width_; ++x) d[x * 4 + 3] = 255;
    }
  }
  TakePixels(decoded);
}

void TBitmap::SaveToStream(TStream& stream) const {
  syncToPixels();
  const bool alpha = pixelFormat_ == pf32bit;
  // The 40-byte header has no place for an alpha mask, so 32-bit pictures get the longer one. The
  // pixels then start at 122, against 54 for 24 bits and 1078 for grey with its palette.
  const std::uint32_t headerSize = alpha ? 108 : 40;
  const std::uint32_t paletteSize = pixelFormat_ == pf8bit ? 256 * 4 : 0;
  const std::uint32_t pixelOffset = 14 + headerSize + paletteSize;
  const std::uint32_t imageSize = static_cast<std::uint32_t>(RowBytes()) * static_cast<std::uint32_t>(height_);
  std::vector<std::uint8_t> out;
  out.reserve(pixelOffset + imageSize);
  out.push_back('B');
  out.push_back('M');
  PutU32(out, pixelOffset + imageSize);
  PutU32(out, 0);
  PutU32(out, pixelOffset);
  PutU32(out, headerSize);
  PutU32(out, static_cast<std::uint32_t>(width_));
  // The height is written positive, which announces the bottom-up row order used below.
  PutU32(out, static_cast<std::uint32_t>(height_));
  PutU16(out, 1);
  PutU16(out, static_cast<std::uint32_t>(bytesPerPixel(pixelFormat_) * 8));
  constexpr std::uint32_t kNoCompression = 0, kBitFields = 3;
  PutU32(out, alpha ? kBitFields : kNoCompression);
  PutU32(out, imageSize);
  constexpr std::uint32_t kPixelsPerMetreAt96 = 3780;
  PutU32(out, kPixelsPerMetreAt96);
  PutU32(out, kPixelsPerMetreAt96);
  PutU32(out, pixelFormat_ == pf8bit ? 256 : 0);
  PutU32(out, 0);
  if (alpha) {
    for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) PutU32(out, mask);
    constexpr std::uint32_t kCalibratedRgb = 0x73524742;  // "sRGB" read as a number
    PutU32(out, kCalibratedRgb);
    out.resize(14 + headerSize, 0);  // end points and gamma unused
  }
  if (pixelFormat_ == pf8bit) {
    // Entry i is grey level i, so the pixel bytes serve as indices, and loading the file gives an
    // 8-bit bitmap again.
    for (unsigned i = 0; i < 256; ++i) out.insert(out.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
  }
  for (Integer y = height_ - 1; y >= 0; --y) {
    const std::uint8_t* row = pixels_.data() + static_cast<std::size_t>(y) * RowBytes();
    out.insert(out.end(), row, row + RowBytes());
  }
  stream.WriteBuffer(out.data(), static_cast<Integer>(out.size()));
}

}  // namespace velmora::graphics
