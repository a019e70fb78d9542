/*
 * Turns drawing and points about one centre: Init works out the sine, cosine and offsets and the
 * matrix text, and Turn reads what Init stored.
 */
#include "report/pdf/frxExportHelpers.h"

#include <cmath>

#include "report/pdf/frxExportPDFHelpersWriters.h"

namespace velmora::report {

void TRotation2D::Init(const TfrxPoint& Center, rtl::Extended Angle) {
  FCenter = Center;
  Sinus = std::sin(Angle);
  Cosinus = std::cos(Angle);
  // The offsets keep the centre in place: for centre (10, 0) and a quarter turn, C1 is 10 and C2
  // is -10, so (10, 0) maps to itself.
  C1 = Center.X - Center.X * Cosinus + Center.Y * Sinus;
  C2 = Center.Y - Center.X * Sinus - Center.Y * Cosinus;
  FMatrix = PdfFixed(Cosinus) + " " + PdfFixed(Sinus) + " " + PdfFixed(-Sinus) + " " + PdfFixed(Cosinus) + " " +
            PdfFixed(C1) + " " + PdfFixed(C2);
}

TfrxPoint TRotation2D::Turn(const TfrxPoint& Point) const {
  const rtl::Extended dx = Point.X - FCenter.X;
  const rtl::Extended dy = Point.Y - FCenter.Y;
  return MakeFrxPoint(FCenter.X + dx * Cosinus + dy * Sinus, FCenter.Y - dx * Sinus + dy * Cosinus);
}

rtl::AnsiString TRotation2D::Turn2Str(const TfrxPoint& Point) const { return PointToText(Turn(Point)); }

}  // namespace velmora::report
