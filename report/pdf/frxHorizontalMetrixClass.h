#pragma once
// hmtx: advance widths and left side bearings, copied.

#include <vector>

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

// hmtx: NumberOfMetrics records of advanceWidth:u16 lsb:i16, then bearings only.
struct longHorMetric {
  std::uint16_t advanceWidth = 0;
  std::int16_t lsb = 0;
};

class HorizontalMetrixClass : public TrueTypeTable {
 public:
  explicit HorizontalMetrixClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  // NumberOfMetrics comes from hhea before loading.
  void SetNumberOfMetrics(std::uint16_t value) { numberOfMetrics_ = value; }
  std::uint16_t NumberOfMetrics() const { return numberOfMetrics_; }
  void Load() override;
  // The record of a glyph; zeros beyond NumberOfMetrics.
  longHorMetric GetItem(std::size_t index) const;

 private:
  std::uint16_t numberOfMetrics_ = 0;
  std::vector<longHorMetric> MetrixTable;
};

}  // namespace velmora::report
