/*
 * Decodes the 54-byte head table into header_ and encodes it back at the same place. Load keeps
 * the stored checkSumAdjustment in header_ but clears it in the buffer, and SaveFontHeader later
 * puts the caller's value there. Load has to run first, as SaveFontHeader would otherwise
 * overwrite the table with the zero defaults of header_.
 */
#include "report/pdf/frxFontHeaderClass.h"

namespace velmora::report {

namespace {
constexpr std::size_t kHeaderSize = 54;
constexpr std::size_t kCheckSumAdjustmentAt = 8;
}  // namespace

void FontHeaderClass::Load() {
  // Slicing first makes a table shorter than 54 bytes raise the range error before header_ or the
  // buffer is touched.
  const auto b = TTF_Helpers::Slice(Bytes(), 0, kHeaderSize);
  auto& h = header_;
  h.version = TTF_Helpers::U32(b, 0);
  h.revision = TTF_Helpers::U32(b, 4);
  h.checkSumAdjustment = TTF_Helpers::U32(b, 8);
  h.magicNumber = TTF_Helpers::U32(b, 12);
  h.flags = TTF_Helpers::U16(b, 16);
  h.unitsPerEm = TTF_Helpers::U16(b, 18);
  h.CreatedDateTime = TTF_Helpers::U64(b, 20);
  h.ModifiedDateTime = TTF_Helpers::U64(b, 28);
  h.xMin = TTF_Helpers::I16(b, 36);
  h.yMin = TTF_Helpers::I16(b, 38);
  h.xMax = TTF_Helpers::I16(b, 40);
  h.yMax = TTF_Helpers::I16(b, 42);
  h.macStyle = TTF_Helpers::U16(b, 44);
  h.lowestRecPPEM = TTF_Helpers::U16(b, 46);
  h.fontDirectionHint = TTF_Helpers::I16(b, 48);
  h.indexToLocFormat = TTF_Helpers::I16(b, 50);
  h.glyphDataFormat = TTF_Helpers::I16(b, 52);
  // Must follow the read of offset 8 above, or header_ would lose the value stored in the font.
  TTF_Helpers::PutU32(b, kCheckSumAdjustmentAt, 0);
}

void FontHeaderClass::SaveFontHeader(std::uint32_t checkSumAdjustment) {
  header_.checkSumAdjustment = checkSumAdjustment;
  const auto b = TTF_Helpers::Slice(Bytes(), 0, kHeaderSize);
  const auto& h = header_;
  TTF_Helpers::PutU32(b, 0, h.version);
  TTF_Helpers::PutU32(b, 4, h.revision);
  TTF_Helpers::PutU32(b, 8, h.checkSumAdjustment);
  TTF_Helpers::PutU32(b, 12, h.magicNumber);
  TTF_Helpers::PutU16(b, 16, h.flags);
  TTF_Helpers::PutU16(b, 18, h.unitsPerEm);
  TTF_Helpers::PutU64(b, 20, h.CreatedDateTime);
  TTF_Helpers::PutU64(b, 28, h.ModifiedDateTime);
  // The casts keep the bit pattern, so negative bounds survive: -200 is written as 0xFF38 and read
  // back by I16 as -200.
  TTF_Helpers::PutU16(b, 36, static_cast<std::uint16_t>(h.xMin));
  TTF_Helpers::PutU16(b, 38, static_cast<std::uint16_t>(h.yMin));
  TTF_Helpers::PutU16(b, 40, static_cast<std::uint16_t>(h.xMax));
  TTF_Helpers::PutU16(b, 42, static_cast<std::uint16_t>(h.yMax));
  TTF_Helpers::PutU16(b, 44, h.macStyle);
  TTF_Helpers::PutU16(b, 46, h.lowestRecPPEM);
  TTF_Helpers::PutU16(b, 48, static_cast<std::uint16_t>(h.fontDirectionHint));
  TTF_Helpers::PutU16(b, 50, static_cast<std::uint16_t>(h.indexToLocFormat));
  TTF_Helpers::PutU16(b, 52, static_cast<std::uint16_t>(h.glyphDataFormat));
}

}  // namespace velmora::report
