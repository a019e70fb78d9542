#pragma once
// loca: where each glyph lies in glyf, copied.

#include <vector>

#include "report/pdf/frxFontHeaderClass.h"

namespace velmora::report {

class IndexToLocationClass : public TrueTypeTable {
 public:
  explicit IndexToLocationClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  // Short format (indexToLocFormat 0): length/2 u16 entries holding offset/2; long
  // format (1): length/4 u32 offsets. Raises "Unsupported Index to Location format"
  // for another format.
  void LoadIndexToLocation(const FontHeaderClass& fontHeader);
  // The glyph's byte size and its offset inside glyf; the range error for a glyph id
  // beyond the table.
  std::uint32_t GetGlyph(std::size_t i2l_idx, std::uint32_t& location) const;
  std::size_t Count() const { return locations_.size(); }
  // Sets entry i to a byte offset inside glyf.
  void SetLocation(std::size_t index, std::uint32_t offset) { locations_.at(index) = offset; }
  // Writes all entries back big-endian at the table's position, in the format read.
  void WriteLocations();

 private:
  std::int16_t format_ = 0;
  std::vector<std::uint32_t> locations_;  // byte offsets, whatever the format
};

}  // namespace velmora::report
