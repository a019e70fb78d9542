/*
 * Decodes the first frame of a GIF into a bitmap the size of the logical screen. The stream's
 * remaining bytes are read into memory, and giflib pulls them from there through a callback.
 * Checks on signature, frame count and size come before the bitmap is allocated. Pixels are then
 * converted one by one and handed to the image, while saving always throws.
 */
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics/ByteFields.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::graphics {

using namespace rtl;

namespace {

struct GifInput {
  const std::vector<std::uint8_t>* data;
  std::size_t position;
};

// Returns fewer bytes than asked near the end of the data and 0 at the end, which giflib takes as
// a failed read. The position never passes the size, so the subtraction cannot wrap.
int readBytes(GifFileType* gif, GifByteType* into, int count) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), input->data->size() - input->position);
  std::memcpy(into, input->data->data() + input->position, n);
  input->position += n;
  return static_cast<int>(n);
}

[[noreturn]] void fail(int error) {
  const char* text = GifErrorString(error);
  throw EInvalidGraphic(u"GIF image is not valid: " + UTF8ToString(text != nullptr ? text : "unknown error"));
}

}  // namespace

void TGIFImage::LoadFromStream(TStream& stream) {
  const auto data = detail::ReadRest(stream);
  if (data.size() < 6 || (std::memcmp(data.data(), "GIF87a", 6) != 0 && std::memcmp(data.data(), "GIF89a", 6) != 0)) {
    throw EInvalidGraphic(u"GIF image is not valid: no GIF signature");
  }
  // giflib keeps a pointer to this object, so it and the data must outlive the handle.
  GifInput input{&data, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, readBytes, &error);
  if (gif == nullptr) fail(error);
  const auto close = [&gif] {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  };
  // A file cut inside a later frame still has its whole first one.
  if (DGifSlurp(gif) != GIF_OK && gif->ImageCount < 2) {
    // Copied first because closing frees the handle that holds the code.
    const int code = gif->Error;
    close();
    fail(code);
  }
  if (gif->ImageCount == 0 || gif->SWidth <= 0 || gif->SHeight <= 0) {
    close();
    throw EInvalidGraphic(u"GIF image is not valid: no image");
  }
  // An LZW code of twelve bits or less stands for at most 4096 pixels.
  if (!detail::PixelsFitData(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight), data.size(), 4096)) {
    close();
    throw EInvalidGraphic(u"GIF image is not valid: image too large for its data");
  }
  if (!detail::PictureSizeAllowed(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight))) {
    close();
    throw EInvalidGraphic(u"GIF image is not valid: image too large");
  }
  const SavedImage& frame = gif->SavedImages[0];
  const ColorMapObject* map = frame.ImageDesc.ColorMap != nullptr ? frame.ImageDesc.ColorMap : gif->SColorMap;
  GraphicsControlBlock control{};
  // Without a graphics control block this value stays, and the bitmap becomes 24-bit and opaque.
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif, 0, &control);
  const int transparent = control.TransparentColor;
  if (map == nullptr || frame.RasterBits == nullptr) {
    close();
    throw EInvalidGraphic(u"GIF image is not valid: no colour map");
  }
  TBitmap decoded;
  decoded.SetPixelFormat(transparent != NO_TRANSPARENT_COLOR ? pf32bit : pf24bit);
  decoded.SetSize(gif->SWidth, gif->SHeight);
  const int bytes = transparent != NO_TRANSPARENT_COLOR ? 4 : 3;
  // The background index refers to the global colour map, even when the frame brings its own;
  // black stands in when there is no such entry.
  const GifColorType background =
      gif->SColorMap != nullptr && gif->SBackGroundColor < gif->SColorMap->ColorCount
          ? gif->SColorMap->Colors[gif->SBackGroundColor]
          : GifColorType{0, 0, 0};
  for (Integer y = 0; y < decoded.Height(); ++y) {
    std::uint8_t* row = decoded.ScanLine(y);
    for (Integer x = 0; x < decoded.Width(); ++x) {
      std::uint8_t* d = row + x * bytes;
      // The frame may cover only part of the screen. With Left 10, Top 5 and Width 4, screen pixel
      // (12, 6) is frame pixel (2, 1), raster index 6.
      const int fx = x - frame.ImageDesc.Left, fy = y - frame.ImageDesc.Top;
      const bool inside = fx >= 0 && fy >= 0 && fx < frame.ImageDesc.Width && fy < frame.ImageDesc.Height;
      const int index = inside ? frame.RasterBits[static_cast<std::size_t>(fy) * frame.ImageDesc.Width + fx] : -1;
      if (bytes == 4 && index < 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        continue;
      }
      // In a 24-bit bitmap, pixels outside the frame arrive here with index -1 and take the
      // background.
      const GifColorType color = index >= 0 && index < map->ColorCount ? map->Colors[index] : background;
      d[0] = color.Blue, d[1] = color.Green, d[2] = color.Red;
      // Transparent pixels keep their colour under alpha 0.
      if (bytes == 4) d[3] = index == transparent ? 0 : 255;
    }
  }
  // The frame and map point into the handle, so it is closed only after the loop.
  close();
  // The image's own pixels change only here, so a failed load leaves the earlier picture in place.
  TakePixels(decoded);
}

void TGIFImage::SaveToStream(TStream&) const {
  throw EInvalidGraphic(u"GIF images cannot be written; save as PNG instead");
}

}  // namespace velmora::graphics
