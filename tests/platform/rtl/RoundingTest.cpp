// RoundInt, the rounding of coordinates and sizes: halves to even, and a clear error instead
// of a wrapped number where the nearest integer leaves the 32-bit range.

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

namespace velmora::rtl {
namespace {

TEST(RoundInt, HalvesGoToTheEvenNeighbourAsRoundDoes) {
  struct Case {
    long double value;
    Integer expected;
  };
  const Case cases[] = {
      {0.5L, 0},
      {1.5L, 2},
      {2.5L, 2},
      {-0.5L, 0},
      {-1.5L, -2},
      {-2.7L, -3},
      {-0.4L, 0},
      // A page's width and height in pixels.
      {793.7007874015748L, 794},
      {1122.5196850393702L, 1123},
      {2147483647.4L, 2147483647},
      {2147483646.5L, 2147483646},
      {-2147483647.5L, std::numeric_limits<Integer>::min()},
      {-2147483648.5L, std::numeric_limits<Integer>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundInt(c.value), c.expected) << static_cast<double>(c.value);
    EXPECT_EQ(RoundInt(c.value), Round(c.value)) << static_cast<double>(c.value);
  }
}

TEST(RoundInt, ValuesWhoseNearestIntegerLeavesThirtyTwoBitsRaise) {
  constexpr long double kNan = std::numeric_limits<long double>::quiet_NaN();
  constexpr long double kInf = std::numeric_limits<long double>::infinity();
  for (long double bad : {kNan, kInf, -kInf, 2147483647.5L, 4294967296.0L, -2147483648.6L, 1e19L}) {
    EXPECT_THROW(RoundInt(bad), EInvalidOp) << static_cast<double>(bad);
  }
}

}  // namespace
}  // namespace velmora::rtl
