#include <algorithm>
#include <bit>
#include <cstdlib>

#include "platform/graphics/ByteFields.h"
#include "platform/graphics/Dib.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"

namespace velmora::graphics {

using namespace rtl;
using detail::ByteReader;

namespace {

// The size the system draws icons at; the image nearest it is shown.
constexpr Integer kStandardIconSize = 32;
// Resource type 1 is an icon; 0 is the older form of the same directory.
constexpr std::uint16_t kIconType = 1, kOlderIconType = 0;
constexpr std::size_t kDirectoryBytes = 6;
constexpr std::size_t kEntryBytes = 16;

struct IconEntry {
  Integer width = 0, height = 0;
  unsigned bits = 0;
  std::size_t offset = 0, size = 0;
  bool png = false;
};

// Directory entry, 16 bytes: u8 width, u8 height (0 means 256), u8 colours in the
// palette (0: 256 or more), u8 reserved, u16 planes (a cursor's hot spot x), u16 bits per
// pixel (hot spot y; may be 0 for a PNG image), u32 bytes of the image, u32 its offset
// from the start of the file. The image is a DIB whose height counts its AND mask too,
// or a whole PNG file.
IconEntry readEntry(const ByteReader& in, std::size_t at, std::size_t fileSize) {
  IconEntry entry;
  entry.width = in.U8(at) == 0 ? 256 : in.U8(at);
  entry.height = in.U8(at + 1) == 0 ? 256 : in.U8(at + 1);
  const unsigned colours = in.U8(at + 2);
  entry.size = in.U32(at + 8);
  entry.offset = in.U32(at + 12);
  if (entry.offset > fileSize || entry.size > fileSize - entry.offset || entry.size < 8) {
    in.Fail(u"an image lies outside the file");
  }
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  entry.png = true;
  for (std::size_t i = 0; i < sizeof kPngSignature; ++i) entry.png = entry.png && in.U8(entry.offset + i) == kPngSignature[i];
  // Writers often leave the entry's bit count 0: then the image's own header says.
  if (entry.png) {
    entry.bits = 32;
  } else {
    entry.bits = in.U16(at + 6) != 0 ? in.U16(at + 6) : in.U16(entry.offset + 14);
    if (entry.bits == 0) entry.bits = colours == 0 ? 8 : static_cast<unsigned>(std::bit_width(colours - 1u));
  }
  return entry;
}

std::size_t chooseEntry(const std::vector<IconEntry>& entries) {
  std::size_t best = 0;
  const auto distance = [](const IconEntry& e) {
    return std::abs(e.width - kStandardIconSize) + std::abs(e.height - kStandardIconSize);
  };
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const int d = distance(entries[i]), bestDistance = distance(entries[best]);
    if (d < bestDistance || (d == bestDistance && entries[i].bits > entries[best].bits)) best = i;
  }
  return best;
}

}  // namespace

// Icon file: u16 reserved 0, u16 type (1 or 0 icon; 2 is a cursor), u16 number of images, then
// one 16-byte directory entry per image.
void TIcon::LoadFromStream(TStream& stream) {
  auto data = detail::ReadRest(stream);
  const ByteReader in(data, u"Icon");
  const std::uint16_t type = in.U16(2);
  if (in.U16(0) != 0 || (type != kIconType && type != kOlderIconType)) in.Fail(u"no icon signature");
  const std::uint16_t count = in.U16(4);
  if (count == 0) in.Fail(u"the icon holds no image");
  in.check(kDirectoryBytes, count * kEntryBytes);
  std::vector<IconEntry> entries;
  for (std::size_t i = 0; i < count; ++i) entries.push_back(readEntry(in, kDirectoryBytes + i * kEntryBytes, data.size()));
  const std::size_t chosen = chooseEntry(entries);
  const IconEntry& entry = entries[chosen];

  TBitmap decoded;
  if (entry.png) {
    TMemoryStream png;
    png.WriteBuffer(data.data() + entry.offset, static_cast<Integer>(entry.size));
    png.SetPosition(0);
    TPngImage image;
    image.LoadFromStream(png);
    decoded.Assign(&image);
    decoded.SetPixelFormat(pf32bit);
  } else {
    // The image alone, so that nothing it points to reaches past its own bytes.
    const std::vector<std::uint8_t> image(data.begin() + static_cast<std::ptrdiff_t>(entry.offset),
                                          data.begin() + static_cast<std::ptrdiff_t>(entry.offset + entry.size));
    detail::DecodeDib(ByteReader(image, u"Icon"), detail::DibLayout{0, 0, true}, decoded);
  }
  TakePixels(decoded);
  file_ = std::move(data);
  imageCount_ = count;
  chosenImage_ = static_cast<Integer>(chosen);
  SetTransparent(true);
}

void TIcon::SaveToStream(TStream& stream) const {
  if (file_.empty()) throw EInvalidGraphic(u"The icon holds no icon file");
  stream.WriteBuffer(file_.data(), static_cast<Integer>(file_.size()));
}

void TIcon::Assign(TPersistent* source) {
  if (auto* icon = dynamic_cast<TIcon*>(source)) {
    file_ = icon->file_;
    imageCount_ = icon->imageCount_;
    chosenImage_ = icon->chosenImage_;
  } else {
    file_.clear();
    imageCount_ = 0;
    chosenImage_ = -1;
  }
  TBitmap::Assign(source);
}

}  // namespace velmora::graphics
