#pragma once
// head: the font header.

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

// head, 54 bytes:
//   version:u32 revision:u32 checkSumAdjustment:u32 magicNumber:u32 flags:u16 unitsPerEm:u16
//   created:u64 modified:u64 xMin yMin xMax yMax:i16 macStyle:u16 lowestRecPPEM:u16
//   fontDirectionHint:i16 indexToLocFormat:i16 glyphDataFormat:i16
struct FontHeader {
  std::uint32_t version = 0, revision = 0, checkSumAdjustment = 0, magicNumber = 0;
  std::uint16_t flags = 0, unitsPerEm = 0;
  std::uint64_t CreatedDateTime = 0, ModifiedDateTime = 0;
  std::int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::uint16_t macStyle = 0, lowestRecPPEM = 0;
  std::int16_t fontDirectionHint = 0, indexToLocFormat = 0, glyphDataFormat = 0;
};

class FontHeaderClass : public TrueTypeTable {
 public:
  explicit FontHeaderClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  // Reads the header, then sets checkSumAdjustment in the buffer to 0, as the table's
  // checksum is defined.
  void Load() override;
  // Writes every field at the table's offset with the given checkSumAdjustment.
  void SaveFontHeader(std::uint32_t checkSumAdjustment);

  const FontHeader& Header() const { return header_; }
  std::uint16_t unitsPerEm() const { return header_.unitsPerEm; }
  std::int16_t indexToLocFormat() const { return header_.indexToLocFormat; }

 private:
  FontHeader header_;
};

}  // namespace velmora::report
