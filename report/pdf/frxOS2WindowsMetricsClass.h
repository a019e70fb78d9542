#pragma once
// OS/2: Windows metrics. Read as a view of the table's own length, so every version
// (78 bytes for version 0 up to 100 for version 5) travels whole.

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

// OS/2, fields used here:
//   version:u16 @0  xAvgCharWidth:i16 @2  usFirstCharIndex:u16 @64  usLastCharIndex:u16 @66
//   usWinAscent:u16 @74  usWinDescent:u16 @76  (version 2 and later) usDefaultChar:u16 @88
//   usBreakChar:u16 @90
class OS2WindowsMetricsClass : public TrueTypeTable {
 public:
  explicit OS2WindowsMetricsClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  // Checks the version 0 fields are present.
  void Load() override;

  std::int16_t AvgCharWidth() const { return I16(2); }
  std::uint16_t FirstCharIndex() const { return U16(64); }
  std::uint16_t LastCharIndex() const { return U16(66); }
  std::uint16_t Ascent() const { return U16(74); }
  std::uint16_t Descent() const { return U16(76); }
  // 0 and 32 for tables before version 2, which lack the fields.
  std::uint16_t DefaultChar() const;
  std::uint16_t BreakChar() const;
};

}  // namespace velmora::report
