#pragma once
// post: PostScript information; a subset keeps only its header, without glyph names.

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

// post header, 32 bytes:
//   version:u32 italicAngle:u32 underlinePosition:i16 underlineThickness:i16
//   isFixedPitch:u32 minMemType42:u32 maxMemType42:u32 minMemType1:u32 maxMemType1:u32
struct PostScriptHeader {
  std::uint32_t version = 0, italicAngle = 0;
  std::int16_t underlinePosition = 0, underlineThickness = 0;
  std::uint32_t isFixedPitch = 0, minMemType42 = 0, maxMemType42 = 0, minMemType1 = 0, maxMemType1 = 0;
};

class PostScriptClass : public TrueTypeTable {
 public:
  explicit PostScriptClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  void Load() override;
  // Writes the header as format 3.0 at the new offset; the table becomes 32 bytes.
  std::uint32_t Save(std::uint32_t newOffset) override;

 private:
  PostScriptHeader header_;
};

}  // namespace velmora::report
