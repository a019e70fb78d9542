/*
 * Copies numberOfMetrics_ four-byte records out of hmtx for lookup by index; SetNumberOfMetrics
 * must run before Load, since a count still at 0 loads nothing and GetItem then returns zeros.
 */
#include "report/pdf/frxHorizontalMetrixClass.h"

namespace velmora::report {

void HorizontalMetrixClass::Load() {
  const auto b = TTF_Helpers::Slice(Bytes(), 0, std::size_t{numberOfMetrics_} * 4);
  MetrixTable.resize(numberOfMetrics_);
  for (std::size_t i = 0; i < numberOfMetrics_; ++i) {
    MetrixTable[i].advanceWidth = TTF_Helpers::U16(b, 4 * i);
    MetrixTable[i].lsb = TTF_Helpers::I16(b, 4 * i + 2);
  }
}

longHorMetric HorizontalMetrixClass::GetItem(std::size_t index) const {
  return index < MetrixTable.size() ? MetrixTable[index] : longHorMetric{};
}

}  // namespace velmora::report
