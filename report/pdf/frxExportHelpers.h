#pragma once
// A rotation about a centre, as the operands of a PDF " cm" and as the inverse turn of
// points, so that a point turned here and then transformed by the matrix lands where it was.

#include "platform/rtl/Types.h"
#include "report/core/frxUtils.h"

namespace velmora::report {

class TRotation2D {
 public:
  // Angle in radians, counter-clockwise in PDF space.
  void Init(const TfrxPoint& Center, rtl::Extended Angle);
  // The inverse rotation of the point about the centre.
  TfrxPoint Turn(const TfrxPoint& Point) const;
  rtl::AnsiString Turn2Str(const TfrxPoint& Point) const;
  // "c s -s c C1 C2", each with two decimals.
  const rtl::AnsiString& Matrix() const { return FMatrix; }

  rtl::Extended Sinus = 0, Cosinus = 1, C1 = 0, C2 = 0;

 private:
  TfrxPoint FCenter;
  rtl::AnsiString FMatrix;
};

}  // namespace velmora::report
