#pragma once
// hhea: the horizontal header.

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

// hhea, 36 bytes:
//   Version:u32 Ascender Descender LineGap:i16 advanceWidthMax:u16 minLeftSideBearing
//   minRightSideBearing xMaxExtent caretSlopeRise caretSlopeRun reserved1..5
//   metricDataFormat:i16 numberOfHMetrics:u16
struct HorizontalHeader {
  std::uint32_t Version = 0;
  std::int16_t Ascender = 0, Descender = 0, LineGap = 0;
  std::uint16_t advanceWidthMax = 0;
  std::int16_t minLeftSideBearing = 0, minRightSideBearing = 0, xMaxExtent = 0;
  std::int16_t caretSlopeRise = 0, caretSlopeRun = 0;
  std::int16_t reserved[5] = {};
  std::int16_t metricDataFormat = 0;
  std::uint16_t numberOfHMetrics = 0;
};

class HorizontalHeaderClass : public TrueTypeTable {
 public:
  explicit HorizontalHeaderClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  void Load() override;
  // Writes the fields at the new offset; returns it plus the table's length.
  std::uint32_t Save(std::uint32_t newOffset) override;

  std::int16_t Ascender() const { return header_.Ascender; }
  std::int16_t Descender() const { return header_.Descender; }
  std::int16_t LineGap() const { return header_.LineGap; }
  std::uint16_t MaxWidth() const { return header_.advanceWidthMax; }
  std::uint16_t NumberOfHMetrics() const { return header_.numberOfHMetrics; }

 private:
  HorizontalHeader header_;
};

}  // namespace velmora::report
