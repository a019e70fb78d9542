/*
 * Checks a rotation about one fixed centre, first as the printed two-decimal operands and then on
 * the unrounded fields, since the rounded text is too coarse for a 1e-9 comparison.
 */
#include "report/pdf/frxExportHelpers.h"

#include <gtest/gtest.h>

#include <numbers>

namespace velmora::report {
namespace {

// Turn is the inverse of the matrix: a turned point, transformed by the " cm" operands,
// lands where it was.
TEST(frxExportHelpersTest, RotationMatrixAndTurnAreInverse) {
  struct Case {
    double degrees;
    const char* matrix;
  };
  // The last two operands hold the centre in place: at 90 degrees they are 100 + 50 = 150 and 50 -
  // 100 = -50.
  const Case cases[] = {
      {90, "0.00 1.00 -1.00 0.00 150.00 -50.00"},
      {45, "0.71 0.71 -0.71 0.71 64.64 -56.07"},
      {270, "0.00 -1.00 1.00 0.00 50.00 150.00"},
  };
  const TfrxPoint center = MakeFrxPoint(100, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    TRotation2D rotation;
    rotation.Init(center, c.degrees * std::numbers::pi / 180);
    EXPECT_EQ(rotation.Matrix(), c.matrix);
    const TfrxPoint p = MakeFrxPoint(130, 80);
    const TfrxPoint t = rotation.Turn(p);
    EXPECT_NEAR(rotation.Cosinus * t.X - rotation.Sinus * t.Y + rotation.C1, p.X, 1e-9);
    EXPECT_NEAR(rotation.Sinus * t.X + rotation.Cosinus * t.Y + rotation.C2, p.Y, 1e-9);
  }
  TRotation2D quarter;
  quarter.Init(center, std::numbers::pi / 2);
  // Turned back by a quarter, the offset (10, 0) becomes (0, -10), hence 100 40.
  EXPECT_EQ(quarter.Turn2Str(MakeFrxPoint(110, 50)), "100 40");
  EXPECT_EQ(quarter.Turn2Str(center), "100 50");
}

}  // namespace
}  // namespace velmora::report
