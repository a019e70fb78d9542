/*
 * Decodes PNG data into a bitmap and encodes it back, with libpng working on memory buffers rather
 * than on the stream. Loading checks the signature and chunk lengths, then the header and picture
 * size, and only after that sizes a temporary bitmap, decodes the rows straight into it and takes
 * over its pixels. Saving first lays every pixel out for the chosen colour type, then encodes into
 * a vector that goes to the stream in one write. A PngIo carries the buffers and the error text
 * through libpng's callbacks, while colorType_ links the two directions by remembering which
 * layout to write.
 */
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <map>

#include "platform/graphics/ByteFields.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::graphics {

using namespace rtl;

namespace {

// Handed to libpng both as its error pointer and as its I/O pointer. Reading uses input and
// position, writing uses output.
struct PngIo {
  const std::vector<std::uint8_t>* input = nullptr;
  std::size_t position = 0;
  std::vector<std::uint8_t>* output = nullptr;
  char message[200] = "unknown error";
};

PngIo& ioOf(png_structp png) { return *static_cast<PngIo*>(png_get_io_ptr(png)); }

// libpng reports through these and then leaves by longjmp to the setjmp of the caller.
void onError(png_structp png, png_const_charp message) {
  // The error pointer is set when the png struct is created, so it is valid even before
  // png_set_read_fn or png_set_write_fn has set the pointer ioOf reads.
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", message);
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep into, png_size_t count) {
  PngIo& io = ioOf(png);
  // position never passes the input's size, so the subtraction cannot wrap: at 90 of 100 bytes a
  // request for 12 exceeds the 10 left. png_error does not return, so the copy below is not
  // reached then.
  if (count > io.input->size() - io.position) png_error(png, "the data ends early");
  std::memcpy(into, io.input->data() + io.position, count);
  io.position += count;
}

void writeBytes(png_structp png, png_bytep from, png_size_t count) { ioOf(png).output->insert(ioOf(png).output->end(), from, from + count); }
// Bytes go straight into the vector, so nothing waits to be flushed. With a null pointer in its
// place libpng would use its own flush, which takes the I/O pointer for a FILE.
void flushBytes(png_structp) {}

// Called only while no png struct exists, before it is created or after it is destroyed, since the
// exception would skip its release.
[[noreturn]] void fail(const PngIo& io) { throw EInvalidGraphic(u"PNG image is not valid: " + UTF8ToString(io.message)); }

// libpng allocates a chunk's buffer from its stated length before reading the data, so a
// lying length would ask for up to 2 GB: every chunk up to IEND must lie inside the data.
const char* chunkLengthFault(const std::vector<std::uint8_t>& data) {
  // Chunks begin after the 8-byte signature. The caller has checked that those 8 bytes are there,
  // which keeps data.size() - at from wrapping.
  std::size_t at = 8;
  while (data.size() - at >= 8) {
    const std::uint32_t length = static_cast<std::uint32_t>(data[at]) << 24 | static_cast<std::uint32_t>(data[at + 1]) << 16 |
                                 static_cast<std::uint32_t>(data[at + 2]) << 8 | data[at + 3];
    const bool end = std::memcmp(&data[at + 4], "IEND", 4) == 0;
    // The length is compared with what is left instead of being added to at first, so a huge value
    // cannot overflow. In 20 bytes of data, a chunk at 8 stating length 13 fails, as only 4 bytes
    // follow its length and type.
    if (length > data.size() - at - 8) return "the data ends early";
    at += 8 + length;
    if (end) return nullptr;
    if (data.size() - at < 4) return "the data ends early";
    at += 4;  // CRC
  }
  // The data stopped before an IEND chunk with fewer than 8 bytes over. libpng finds that itself
  // when readBytes runs out.
  return nullptr;
}

// The libpng calls that may leave by longjmp, each in a frame without C++ objects; false
// when libpng reported an error (the message is in the PngIo).
struct PngHeader {
  // When reading, colorType and transparency describe the file as stored, while rowBytes is the
  // size of a row after the conversions.
  png_uint_32 width = 0, height = 0;
  int colorType = 0;
  bool transparency = false;
  png_size_t rowBytes = 0;
};

bool readPngHeader(png_structp png, png_infop info, PngIo* io, PngHeader* header) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, io, readBytes);
  // Has to precede png_read_info, which checks the picture's sides against these limits.
  png_set_user_limits(png, detail::kLargestPictureSide, detail::kLargestPictureSide);
  png_read_info(png, info);
  // Taken before png_read_update_info, which rewrites the info to describe the converted rows.
  header->colorType = png_get_color_type(png, info);
  header->transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // The conversions leave 8 bits a channel in one of three layouts: grey, BGR or BGRA. Palettes
  // and small grey depths are expanded, and a tRNS chunk becomes an alpha channel. LoadFromStream
  // picks the bitmap's format by the same grey and alpha tests, so the two must change together.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_bgr(png);
  const bool grey = (header->colorType & PNG_COLOR_MASK_COLOR) == 0;
  const bool alpha = (header->colorType & PNG_COLOR_MASK_ALPHA) != 0 || header->transparency;
  if (grey && alpha) png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->rowBytes = png_get_rowbytes(png, info);
  return true;
}

// Sets its own jump target, because the one from readPngHeader belongs to a frame that has
// returned. Reading on to the end makes data cut off after the last row fail too.
bool readPngRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

bool writePng(png_structp png, png_infop info, PngIo* io, const PngHeader* header, png_colorp palette, int paletteCount,
              png_bytep alphas, int alphaCount, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, io, writeBytes, flushBytes);
  png_set_IHDR(png, info, header->width, header->height, 8, header->colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (paletteCount > 0) png_set_PLTE(png, info, palette, paletteCount);
  if (alphaCount > 0) png_set_tRNS(png, info, alphas, alphaCount, nullptr);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

void TPngImage::LoadFromStream(TStream& stream) {
  const auto data = detail::ReadRest(stream);
  PngIo io;
  io.input = &data;
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
    std::snprintf(io.message, sizeof io.message, "no PNG signature");
    fail(io);
  }
  if (const char* fault = chunkLengthFault(data)) {
    std::snprintf(io.message, sizeof io.message, "%s", fault);
    fail(io);
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Covers both failures, no png struct and no info struct; destroying accepts a null png.
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw EOutOfMemory(u"Out of memory");
  }
  PngHeader header;
  TBitmap decoded;
  std::vector<png_bytep> rows;
  bool ok = readPngHeader(png, info, &io, &header);
  // Deflate expands at most 1032 to 1, and a pixel takes at least one bit.
  if (ok && !detail::PixelsFitData(header.width, header.height, data.size(), 8 * 1032)) {
    std::snprintf(io.message, sizeof io.message, "image too large for its data");
    ok = false;
  }
  if (ok && !detail::PictureSizeAllowed(header.width, header.height)) {
    std::snprintf(io.message, sizeof io.message, "image too large");
    ok = false;
  }
  if (ok) {
    const bool grey = (header.colorType & PNG_COLOR_MASK_COLOR) == 0;
    const bool alpha = (header.colorType & PNG_COLOR_MASK_ALPHA) != 0 || header.transparency;
    decoded.SetPixelFormat(alpha ? pf32bit : grey ? pf8bit : pf24bit);
    decoded.SetSize(static_cast<Integer>(header.width), static_cast<Integer>(header.height));
    // libpng writes rowBytes bytes through each row pointer, so a bitmap row must hold at least
    // that many. A longer, padded row is fine.
    if (header.rowBytes > static_cast<png_size_t>(decoded.RowBytes())) {
      std::snprintf(io.message, sizeof io.message, "unexpected row size");
      ok = false;
    }
  }
  if (ok) {
    // The pointers lead into decoded's own memory, so it must not be resized before the rows are
    // read.
    for (Integer y = 0; y < decoded.Height(); ++y) rows.push_back(decoded.ScanLine(y));
    ok = readPngRows(png, info, rows.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) fail(io);
  // Reached only on success: a failed load leaves this image's pixels and colour type as they
  // were.
  TakePixels(decoded);
  const auto type = static_cast<TPngColorType>(header.colorType);
  // Grey with alpha was decoded to four channels, so it is remembered as colour with alpha.
  colorType_ = type == COLOR_GRAYSCALEALPHA ? COLOR_RGBALPHA : type;
}

void TPngImage::Assign(TPersistent* source) {
  TBitmap::Assign(source);
  // Tested before TBitmap, as a PNG source would pass that test too and lose its own colour type.
  // Other sources leave colorType_ alone.
  if (auto* png = dynamic_cast<TPngImage*>(source)) {
    colorType_ = png->colorType_;
  } else if (dynamic_cast<TBitmap*>(source) != nullptr) {
    colorType_ = PixelFormat() == pf8bit ? COLOR_GRAYSCALE : PixelFormat() == pf32bit ? COLOR_RGBALPHA : COLOR_RGB;
  }
}

void TPngImage::SaveToStream(TStream& stream) const {
  const TPngColorType type = colorType_ == COLOR_GRAYSCALEALPHA ? COLOR_RGBALPHA : colorType_;
  const Integer width = Width(), height = Height();
  // Each output row in the file's layout, made before libpng starts.
  const int channels = type == COLOR_GRAYSCALE || type == COLOR_PALETTE ? 1 : type == COLOR_RGB ? 3 : 4;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height * channels);
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;
  std::map<std::uint32_t, std::uint8_t> paletteIndex;
  const int sourceBytes = PixelFormat() == pf8bit ? 1 : PixelFormat() == pf24bit ? 3 : 4;
  for (Integer y = 0; y < height; ++y) {
    const std::uint8_t* s = ScanLine(y);
    std::uint8_t* d = image.data() + static_cast<std::size_t>(y) * width * channels;
    for (Integer x = 0; x < width; ++x, s += sourceBytes, d += channels) {
      const std::uint8_t b = s[0], g = sourceBytes > 1 ? s[1] : s[0], r = sourceBytes > 1 ? s[2] : s[0];
      const std::uint8_t a = sourceBytes == 4 ? s[3] : 255;
      switch (type) {
        case COLOR_GRAYSCALE:
          // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 + 500)
          // / 1000 = 76, and white stays 255.
          d[0] = sourceBytes == 1 ? s[0] : static_cast<std::uint8_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
          break;
        case COLOR_RGB:
          d[0] = r, d[1] = g, d[2] = b;
          break;
        case COLOR_RGBALPHA:
        case COLOR_GRAYSCALEALPHA:
          d[0] = r, d[1] = g, d[2] = b, d[3] = a;
          break;
        case COLOR_PALETTE: {
          // Alpha is part of the key, so one colour at two opacities takes two palette entries.
          const std::uint32_t key = static_cast<std::uint32_t>(r) | g << 8 | b << 16 | static_cast<std::uint32_t>(a) << 24;
          auto [it, added] = paletteIndex.try_emplace(key, static_cast<std::uint8_t>(palette.size()));
          if (added) {
            // The 257th colour has already been given index 0 by the cast to a byte, so it must
            // not get past here.
            if (palette.size() == 256) throw EInvalidGraphic(u"PNG palette holds at most 256 colours");
            palette.push_back(png_color{r, g, b});
            paletteAlpha.push_back(a);
          }
          d[0] = it->second;
          break;
        }
      }
    }
  }
  std::vector<std::uint8_t> out;
  PngIo io;
  io.output = &out;
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (Integer y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = image.data() + static_cast<std::size_t>(y) * width * channels;
  // Only entries up to the last translucent one need an alpha value.
  const auto lastTranslucent = std::find_if(paletteAlpha.rbegin(), paletteAlpha.rend(), [](png_byte a) { return a != 255; });
  // Alphas 255, 0, 255, 255 give 2, and the entries after that count as opaque. A palette without
  // translucent entries gives 0, and no tRNS chunk is written.
  const int alphaCount = type == COLOR_PALETTE ? static_cast<int>(paletteAlpha.rend() - lastTranslucent) : 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw EOutOfMemory(u"Out of memory");
  }
  PngHeader header;
  header.width = static_cast<png_uint_32>(width);
  header.height = static_cast<png_uint_32>(height);
  header.colorType = type;
  const bool ok = writePng(png, info, &io, &header, palette.data(), static_cast<int>(palette.size()), paletteAlpha.data(),
                           alphaCount, rows.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) throw EInvalidGraphic(u"PNG image cannot be written: " + UTF8ToString(io.message));
  // Written only once encoding has succeeded, so an encoding error puts nothing into the stream.
  stream.WriteBuffer(out.data(), static_cast<Integer>(out.size()));
}

}  // namespace velmora::graphics
