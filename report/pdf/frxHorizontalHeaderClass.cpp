/*
 * Decodes the 36-byte hhea table into header_ and writes it out at another offset of the font.
 * Load reads relative to the table, while Save works on the whole font buffer and then records the
 * new offset. Load has to come first, or Save writes zeros.
 */
#include "report/pdf/frxHorizontalHeaderClass.h"

namespace velmora::report {

namespace {
constexpr std::size_t kHeaderSize = 36;
}  // namespace

void HorizontalHeaderClass::Load() {
  const auto b = TTF_Helpers::Slice(Bytes(), 0, kHeaderSize);
  auto& h = header_;
  h.Version = TTF_Helpers::U32(b, 0);
  h.Ascender = TTF_Helpers::I16(b, 4);
  h.Descender = TTF_Helpers::I16(b, 6);
  h.LineGap = TTF_Helpers::I16(b, 8);
  h.advanceWidthMax = TTF_Helpers::U16(b, 10);
  h.minLeftSideBearing = TTF_Helpers::I16(b, 12);
  h.minRightSideBearing = TTF_Helpers::I16(b, 14);
  h.xMaxExtent = TTF_Helpers::I16(b, 16);
  h.caretSlopeRise = TTF_Helpers::I16(b, 18);
  h.caretSlopeRun = TTF_Helpers::I16(b, 20);
  for (std::size_t i = 0; i < 5; ++i) h.reserved[i] = TTF_Helpers::I16(b, 22 + 2 * i);
  h.metricDataFormat = TTF_Helpers::I16(b, 32);
  h.numberOfHMetrics = TTF_Helpers::U16(b, 34);
}

std::uint32_t HorizontalHeaderClass::Save(std::uint32_t newOffset) {
  const auto b = TTF_Helpers::Slice(Font(), newOffset, kHeaderSize);
  const auto& h = header_;
  TTF_Helpers::PutU32(b, 0, h.Version);
  // The fields after Version are adjacent and 16 bits wide, so one array in table order replaces
  // separate writes. Entry i lands at byte 4 + 2 * i: numberOfHMetrics, entry 15, goes to 34,
  // where Load reads it. Reordering the array would corrupt the table.
  const std::int16_t fields[] = {h.Ascender, h.Descender, h.LineGap, static_cast<std::int16_t>(h.advanceWidthMax),
                                 h.minLeftSideBearing, h.minRightSideBearing, h.xMaxExtent, h.caretSlopeRise,
                                 h.caretSlopeRun, h.reserved[0], h.reserved[1], h.reserved[2], h.reserved[3],
                                 h.reserved[4], h.metricDataFormat, static_cast<std::int16_t>(h.numberOfHMetrics)};
  for (std::size_t i = 0; i < std::size(fields); ++i) TTF_Helpers::PutU16(b, 4 + 2 * i, static_cast<std::uint16_t>(fields[i]));
  SetOffset(newOffset);
  return newOffset + length();
}

}  // namespace velmora::report
