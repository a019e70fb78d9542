/*
 * Decodes JPEG data into a bitmap and encodes the held pixels back, through libjpeg. Both
 * directions install the same error handler, which jumps back to a setjmp in the calling method;
 * there the libjpeg state is destroyed and the message thrown as EInvalidGraphic. Loading decodes
 * into a local bitmap and takes its pixels over only at the end, so a bad file leaves the image as
 * it was. The grey flag set by a load decides whether a later save writes one component or three.
 */
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>

#include "platform/graphics/ByteFields.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::graphics {

using namespace rtl;

namespace {

// libjpeg leaves a failing call through this, by longjmp back to the caller's setjmp.
struct JpegErrors {
  // Must stay the first member: onError casts libjpeg's pointer to the manager back to the whole
  // struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

// Must not return, as libjpeg does not expect to carry on after a fatal error. The text is
// formatted before the jump, while the libjpeg state still exists.
void onError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}
// Replaces libjpeg's default, which prints to stderr.
void onMessage(j_common_ptr) {}

// Warnings pass, except the end of the data coming early: libjpeg would fill the rest of
// the picture with grey and call that success.
void onEmit(j_common_ptr info, int level) {
  // A negative level marks a warning; trace messages have levels of 0 and up.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) onError(info);
}

}  // namespace

void TJPEGImage::SetCompressionQuality(Integer value) {
  if (value < 1 || value > 100) throw EInvalidGraphic(u"JPEG quality must lie between 1 and 100");
  FCompressionQuality = value;
}

void TJPEGImage::LoadFromStream(TStream& stream) {
  const auto data = detail::ReadRest(stream);
  TBitmap decoded;
  // Zeroed so that jpeg_destroy_decompress finds nothing to release if creation itself fails.
  jpeg_decompress_struct info{};
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = onError;
  errors.manager.output_message = onMessage;
  errors.manager.emit_message = onEmit;
  // Returns 0 when first called, and 1 when onError jumps back here.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    throw EInvalidGraphic(u"JPEG image is not valid: " + UTF8ToString(errors.message));
  }
  jpeg_create_decompress(&info);
  if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xD8) {
    jpeg_destroy_decompress(&info);
    throw EInvalidGraphic(u"JPEG image is not valid: no JPEG signature");
  }
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  // libjpeg turns YCCK into CMYK at best and has no conversion from either to BGR, so these are
  // refused before decoding starts.
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    throw EInvalidGraphic(u"JPEG image is not valid: CMYK JPEG images are not supported");
  }
  // Huffman coding spends at least one bit on each 8 x 8 block; arithmetic coding can do
  // with far less.
  if (!detail::PixelsFitData(info.image_width, info.image_height, data.size(), info.arith_code ? 32768 : 512)) {
    jpeg_destroy_decompress(&info);
    throw EInvalidGraphic(u"JPEG image is not valid: image too large for its data");
  }
  if (!detail::PictureSizeAllowed(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    throw EInvalidGraphic(u"JPEG image is not valid: image too large");
  }
  // Matches the bitmap's own byte order, so rows are decoded straight into its scan lines.
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  decoded.SetPixelFormat(grey ? pf8bit : pf24bit);
  decoded.SetSize(static_cast<Integer>(info.output_width), static_cast<Integer>(info.output_height));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = decoded.ScanLine(static_cast<Integer>(info.output_scanline));
    // Advances output_scanline, which moves the loop on.
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  TakePixels(decoded);
  FGrayscale = grey;
}

void TJPEGImage::SaveToStream(TStream& stream) const {
  if (Empty()) throw EInvalidGraphic(u"JPEG image cannot be written: the image is empty");
  jpeg_compress_struct info{};
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = onError;
  errors.manager.output_message = onMessage;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Grey output from colour rows, and colour output from grey rows, need a row of their own.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(Width()) * 3);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    throw EInvalidGraphic(u"JPEG image cannot be written: " + UTF8ToString(errors.message));
  }
  jpeg_create_compress(&info);
  // With a null buffer libjpeg allocates one itself and enlarges it as needed; freeing it falls to
  // this method on every way out.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(Width());
  info.image_height = static_cast<JDIMENSION>(Height());
  const TPixelFormat format = PixelFormat();
  if (FGrayscale) {
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
  } else {
    info.input_components = format == pf32bit ? 4 : 3;
    // The fourth byte of a 32-bit pixel is skipped, so alpha is not saved.
    info.in_color_space = format == pf32bit ? JCS_EXT_BGRX : JCS_EXT_BGR;
  }
  // Needs in_color_space set first, as it derives the file's colour space from it. The quality
  // must follow, or the defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, FCompressionQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* source = ScanLine(static_cast<Integer>(info.next_scanline));
    JSAMPROW line = const_cast<JSAMPROW>(source);
    if (FGrayscale && format != pf8bit) {
      const int step = format == pf32bit ? 4 : 3;
      for (Integer x = 0; x < Width(); ++x) {
        const std::uint8_t* p = source + x * step;
        // The weights add up to 1000 and the 500 rounds to nearest. Pure red gives (255 * 299 +
        // 500) / 1000 = 76, and white stays 255.
        row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((p[2] * 299 + p[1] * 587 + p[0] * 114 + 500) / 1000);
      }
      line = row.data();
    } else if (!FGrayscale && format == pf8bit) {
      for (Integer x = 0; x < Width(); ++x) row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = source[x];
      line = row.data();
    }
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The stream is touched only once encoding has finished, so a libjpeg error writes nothing to
  // it.
  try {
    stream.WriteBuffer(buffer, static_cast<Integer>(size));
  } catch (...) {
    std::free(buffer);
    throw;
  }
  std::free(buffer);
}

}  // namespace velmora::graphics
