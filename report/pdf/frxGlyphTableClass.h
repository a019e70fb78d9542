#pragma once
// glyf: the outlines, read in place.

#include <vector>

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

class GlyphTableClass : public TrueTypeTable {
 public:
  explicit GlyphTableClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  void Load() override { glyph_table_ptr_ = offset(); }
  std::uint32_t glyph_table_ptr() const { return glyph_table_ptr_; }
  // The glyph's bytes; the range error when they leave the table.
  TFontBytes GlyphBytes(std::uint32_t glyph_offset, std::uint32_t glyph_size) const {
    return TTF_Helpers::Slice(Bytes(), glyph_offset, glyph_size);
  }
  // The direct components of a composite glyph; empty for a simple one.
  std::vector<std::uint16_t> CheckGlyph(std::uint32_t glyph_offset, std::uint32_t glyph_size) const;

 private:
  std::uint32_t glyph_table_ptr_ = 0;
};

}  // namespace velmora::report
