#pragma once
// Orders of plain field values: the field comparison and the sort keys built from it must
// answer alike for every pair, so both take them from here.

#include <cmath>

#include "platform/rtl/Types.h"

namespace velmora::dac {

// -1, 0 or 1 by the type's own order.
template <class T>
rtl::Integer OrderOf(T a, T b) {
  if (a < b) return -1;
  return b < a ? 1 : 0;
}

// About one millisecond, in days: date-times closer than that are the same moment.
inline constexpr double DateTimeTolerance = 1.15e-8;

inline rtl::Integer OrderOfDates(double a, double b) {
  if (std::fabs(a - b) < DateTimeTolerance) return 0;
  return a < b ? -1 : 1;
}

// An unordered pair (a NaN on either side) counts as greater.
inline rtl::Integer OrderOfFloats(rtl::Extended a, rtl::Extended b) {
  if (a < b) return -1;
  if (a == b) return 0;
  return 1;
}

}  // namespace velmora::dac
