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

struct PngIo {
  const std::vector<std::uint8_t>* input = nullptr;
  std::size_t position = 0;
  std::vector<std::uint8_t>* output = nullptr;
  char message[200] = "unknown error";
};

PngIo& ioOf(png_structp png) { return *static_cast<PngIo*>(png_get_io_ptr(png)); }

// libpng reports through these and then leaves by longjmp to the setjmp of the caller.
void onError(png_structp png, png_const_charp message) {
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", message);
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep into, png_size_t count) {
  PngIo& io = ioOf(png);
  if (count > io.input->size() - io.position) png_error(png, "the data ends early");
  std::memcpy(into, io.input->data() + io.position, count);
  io.position += count;
}

void writeBytes(png_structp png, png_bytep from, png_size_t count) { ioOf(png).output->insert(ioOf(png).output->end(), from, from + count); }
void flushBytes(png_structp) {}

[[noreturn]] void fail(const PngIo& io) { throw EInvalidGraphic(u"PNG image is not valid: " + UTF8ToString(io.message)); }

}  // namespace

void TPngImage::LoadFromStream(TStream& stream) {
  const auto data = detail::ReadRest(stream);
  PngIo io;
  io.input = &data;
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
    std::snprintf(io.message, sizeof io.message, "no PNG signature");
    fail(io);
  }
  TBitmap decoded;
  TPngColorType colorType = COLOR_RGB;
  std::vector<png_bytep> rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw EOutOfMemory(u"Out of memory");
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    fail(io);
  }
  png_set_read_fn(png, &io, readBytes);
  png_set_user_limits(png, 0x8000, 0x8000);
  png_read_info(png, info);
  const int sourceType = png_get_color_type(png, info);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  colorType = static_cast<TPngColorType>(sourceType);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_bgr(png);
  const bool grey = (sourceType & PNG_COLOR_MASK_COLOR) == 0;
  const bool alpha = (sourceType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
  if (grey && alpha) png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const TPixelFormat format = alpha ? pf32bit : grey ? pf8bit : pf24bit;
  decoded.SetPixelFormat(format);
  decoded.SetSize(static_cast<Integer>(png_get_image_width(png, info)), static_cast<Integer>(png_get_image_height(png, info)));
  if (png_get_rowbytes(png, info) > static_cast<png_size_t>(decoded.RowBytes())) {
    std::snprintf(io.message, sizeof io.message, "unexpected row size");
    png_destroy_read_struct(&png, &info, nullptr);
    fail(io);
  }
  rows.resize(static_cast<std::size_t>(decoded.Height()));
  for (Integer y = 0; y < decoded.Height(); ++y) rows[static_cast<std::size_t>(y)] = decoded.ScanLine(y);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  TakePixels(decoded);
  colorType_ = colorType == COLOR_GRAYSCALEALPHA ? COLOR_RGBALPHA : colorType;
}

void TPngImage::Assign(TPersistent* source) {
  TBitmap::Assign(source);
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
          const std::uint32_t key = static_cast<std::uint32_t>(r) | g << 8 | b << 16 | static_cast<std::uint32_t>(a) << 24;
          auto [it, added] = paletteIndex.try_emplace(key, static_cast<std::uint8_t>(palette.size()));
          if (added) {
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
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw EOutOfMemory(u"Out of memory");
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    throw EInvalidGraphic(u"PNG image cannot be written: " + UTF8ToString(io.message));
  }
  png_set_write_fn(png, &io, writeBytes, flushBytes);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (type == COLOR_PALETTE && !palette.empty()) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // Only entries up to the last translucent one need an alpha value.
    auto last = std::find_if(paletteAlpha.rbegin(), paletteAlpha.rend(), [](png_byte a) { return a != 255; });
    const int count = static_cast<int>(paletteAlpha.rend() - last);
    if (count > 0) png_set_tRNS(png, info, paletteAlpha.data(), count, nullptr);
  }
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  stream.WriteBuffer(out.data(), static_cast<Integer>(out.size()));
}

}  // namespace velmora::graphics
