#include "report/pdf/frxGlyphTableClass.h"

namespace velmora::report {

namespace {
// Component flags.
constexpr std::uint16_t ARG_1_AND_2_ARE_WORDS = 0x0001;
constexpr std::uint16_t WE_HAVE_A_SCALE = 0x0008;
constexpr std::uint16_t MORE_COMPONENTS = 0x0020;
constexpr std::uint16_t WE_HAVE_AN_X_AND_Y_SCALE = 0x0040;
constexpr std::uint16_t WE_HAVE_A_TWO_BY_TWO = 0x0080;
constexpr std::size_t kGlyphHeaderSize = 10;
}  // namespace

// A glyph: numberOfContours:i16 xMin yMin xMax yMax:i16, then for a composite (negative
// count) records of flags:u16 glyphIndex:u16 arguments (2 or 4 bytes) and a transform of
// 0, 2, 4 or 8 bytes, while MORE_COMPONENTS is set.
std::vector<std::uint16_t> GlyphTableClass::CheckGlyph(std::uint32_t glyph_offset, std::uint32_t glyph_size) const {
  std::vector<std::uint16_t> components;
  const auto glyph = GlyphBytes(glyph_offset, glyph_size);
  if (TTF_Helpers::I16(glyph, 0) >= 0) return components;
  std::size_t at = kGlyphHeaderSize;
  std::uint16_t flags = 0;
  do {
    flags = TTF_Helpers::U16(glyph, at);
    components.push_back(TTF_Helpers::U16(glyph, at + 2));
    at += 4 + ((flags & ARG_1_AND_2_ARE_WORDS) ? 4 : 2);
    if (flags & WE_HAVE_A_SCALE) {
      at += 2;
    } else if (flags & WE_HAVE_AN_X_AND_Y_SCALE) {
      at += 4;
    } else if (flags & WE_HAVE_A_TWO_BY_TWO) {
      at += 8;
    }
  } while (flags & MORE_COMPONENTS);
  return components;
}

}  // namespace velmora::report
