#pragma once
// cmap: characters to glyphs. One subtable is chosen and its arrays copied: the Unicode
// full-range table (format 12), else the BMP table (format 4), else a symbol (3,0) table,
// else a byte (format 0) or trimmed (format 6) table.

#include <vector>

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

class CmapTableClass : public TrueTypeTable {
 public:
  explicit CmapTableClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  // Raises "TrueType font format error" when no subtable has a format read here (a
  // font with only a high-byte format 2 table).
  void Load() override { LoadCmapTable(); }
  void LoadCmapTable();
  // The glyph of a character; 0 when the font has none. A symbol table also answers a
  // code below 256 through U+F000 + code.
  std::uint32_t GetGlyphIndex(std::uint32_t ch) const;
  std::uint16_t Format() const { return format_; }
  bool IsSymbol() const { return symbol_; }

 private:
  std::uint32_t lookup(std::uint32_t ch) const;
  void loadFormat4(TConstFontBytes subtable);
  void loadFormat12(TConstFontBytes subtable);

  std::uint16_t format_ = 0;
  bool symbol_ = false;
  // Format 4.
  std::uint16_t segment_count = 0;
  std::vector<std::uint16_t> endCount, startCount, idRangeOffset, GlyphIndexArray;
  std::vector<std::int16_t> idDelta;
  // Formats 0 and 6: glyphs of the codes from firstCode on.
  std::uint16_t firstCode_ = 0;
  std::vector<std::uint16_t> trimmedGlyphs_;
  // Format 12.
  struct Group {
    std::uint32_t startCharCode, endCharCode, startGlyphID;
  };
  std::vector<Group> groups_;
};

}  // namespace velmora::report
