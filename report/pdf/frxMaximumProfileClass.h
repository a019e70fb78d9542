#pragma once
// maxp: the maximum profile.

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

// maxp version 1.0, 32 bytes:
//   version:u32 numGlyphs:u16 then thirteen u16 maxima (maxPoints ... maxComponentDepth)
struct MaximumProfile {
  std::uint32_t version = 0;
  std::uint16_t numGlyphs = 0;
  std::uint16_t maxima[13] = {};
};

class MaximumProfileClass : public TrueTypeTable {
 public:
  explicit MaximumProfileClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  void Load() override;
  // Writes the fields back unchanged at the new offset; returns it plus the length.
  std::uint32_t Save(std::uint32_t newOffset) override;
  std::uint16_t numGlyphs() const { return profile_.numGlyphs; }

 private:
  MaximumProfile profile_;
};

}  // namespace velmora::report
