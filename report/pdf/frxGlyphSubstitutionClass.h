#pragma once
// GSUB: only its header is read; the table travels whole.

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

// GSUB header, 10 bytes: Version:u32 ScriptList:u16 FeatureList:u16 LookupList:u16
struct GSUB_Header {
  std::uint32_t Version = 0;
  std::uint16_t ScriptList = 0, FeatureList = 0, LookupList = 0;
};

class GlyphSubstitutionClass : public TrueTypeTable {
 public:
  explicit GlyphSubstitutionClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  void Load() override;
  const GSUB_Header& Header() const { return header_; }

 private:
  GSUB_Header header_;
};

}  // namespace velmora::report
