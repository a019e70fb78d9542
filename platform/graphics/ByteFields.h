#pragma once
// Little-endian fields of picture headers, read and written with bounds checks; a read
// beyond the data raises EInvalidGraphic naming the format.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace velmora::graphics::detail {

class ByteReader {
 public:
  ByteReader(const std::vector<std::uint8_t>& data, const char16_t* format) : data_(data), format_(format) {}

  std::uint8_t U8(std::size_t at) const { return data_[check(at, 1)]; }
  std::uint16_t U16(std::size_t at) const {
    check(at, 2);
    return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
  }
  std::uint32_t U32(std::size_t at) const {
    check(at, 4);
    return static_cast<std::uint32_t>(data_[at]) | static_cast<std::uint32_t>(data_[at + 1]) << 8 |
           static_cast<std::uint32_t>(data_[at + 2]) << 16 | static_cast<std::uint32_t>(data_[at + 3]) << 24;
  }
  std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U32(at)); }
  std::int16_t I16(std::size_t at) const { return static_cast<std::int16_t>(U16(at)); }
  std::size_t size() const { return data_.size(); }
  const std::vector<std::uint8_t>& data() const { return data_; }
  // Raises unless count bytes from at lie inside the data; returns at.
  std::size_t check(std::size_t at, std::size_t count) const {
    if (at > data_.size() || count > data_.size() - at) Fail(u"the data ends early");
    return at;
  }
  [[noreturn]] void Fail(const String& why) const {
    throw EInvalidGraphic(String(format_) + u" image is not valid: " + why);
  }

 private:
  const std::vector<std::uint8_t>& data_;
  const char16_t* format_;
};

inline void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// A compressed picture cannot decode to more pixels than its data can describe at the
// format's best ratio: checked before allocating, so that a small hostile file cannot ask
// for gigabytes. The slack keeps every tiny picture acceptable.
inline bool PixelsFitData(std::uint64_t width, std::uint64_t height, std::size_t dataBytes, std::uint64_t pixelsPerByte) {
  return width * height <= pixelsPerByte * dataBytes + 65536;
}

// The largest picture kept: a drawing surface takes at most 32767 pixels a side, and
// scaling one wider than about 32600 draws nothing, so 30000 a side; and at most 2^26
// pixels in all (256 MiB in 32-bit colour). A picture a reader accepts can always be drawn.
constexpr std::uint64_t kLargestPictureSide = 30000;
constexpr std::uint64_t kLargestPicturePixels = std::uint64_t{1} << 26;
inline bool PictureSizeAllowed(std::uint64_t width, std::uint64_t height) {
  return width <= kLargestPictureSide && height <= kLargestPictureSide && width * height <= kLargestPicturePixels;
}

// The rest of the stream from its position.
std::vector<std::uint8_t> ReadRest(rtl::TStream& stream);

}  // namespace velmora::graphics::detail
