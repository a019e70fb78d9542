/*
 * Loads loca as byte offsets, serves glyph ranges from them and writes them back in the format
 * read, so only loading and writing deal with the halved short entries.
 */
#include "report/pdf/frxIndexToLocationClass.h"

namespace velmora::report {

void IndexToLocationClass::LoadIndexToLocation(const FontHeaderClass& fontHeader) {
  format_ = fontHeader.indexToLocFormat();
  const auto b = Bytes();
  locations_.clear();
  if (format_ == 0) {
    for (std::size_t at = 0; at + 2 <= b.size(); at += 2) locations_.push_back(std::uint32_t{TTF_Helpers::U16(b, at)} * 2);
  } else if (format_ == 1) {
    for (std::size_t at = 0; at + 4 <= b.size(); at += 4) locations_.push_back(TTF_Helpers::U32(b, at));
  } else {
    throw Exception(u"Unsupported Index to Location format");
  }
}

std::uint32_t IndexToLocationClass::GetGlyph(std::size_t i2l_idx, std::uint32_t& location) const {
  // A glyph ends where the next entry begins, so the last entry is only an end mark: with 5
  // entries the highest valid index is 3.
  if (i2l_idx + 1 >= locations_.size()) dac::RaiseByteRangeError();
  location = locations_[i2l_idx];
  const std::uint32_t next = locations_[i2l_idx + 1];
  // Entries that go backwards describe no glyph.
  return next > location ? next - location : 0;
}

void IndexToLocationClass::WriteLocations() {
  const auto b = Bytes();
  for (std::size_t i = 0; i < locations_.size(); ++i) {
    if (format_ == 0) {
      // Offset 1000 is stored as 500, so offsets must be even and at most 131070 to survive the
      // short format.
      TTF_Helpers::PutU16(b, 2 * i, static_cast<std::uint16_t>(locations_[i] / 2));
    } else {
      TTF_Helpers::PutU32(b, 4 * i, locations_[i]);
    }
  }
}

}  // namespace velmora::report
