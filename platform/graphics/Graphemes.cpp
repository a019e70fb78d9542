/*
 * Answers two Unicode questions about text through ICU's property tables, one per UTF-16 unit and
 * one per code point.
 */
#include "platform/graphics/Graphemes.h"

#include <unicode/uchar.h>

#include "platform/graphics/TextUnits.h"

namespace velmora::graphics {

bool JoinsPrevious(std::u16string_view text, std::size_t i) {
  if (i == 0 || i >= text.size()) return false;
  const char16_t unit = text[i];
  // A low surrogate is settled by its predecessor alone, so an unpaired one starts its own cluster
  // and is not looked up in ICU.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
  if (text[i - 1] == 0x200D) return true;
  const auto breakClass = u_getIntPropertyValue(static_cast<UChar32>(detail::CodePointAt(text, i).value),
                                                UCHAR_GRAPHEME_CLUSTER_BREAK);
  return breakClass == U_GCB_EXTEND || breakClass == U_GCB_SPACING_MARK || breakClass == U_GCB_ZWJ;
}

bool IsDefaultIgnorable(char32_t codePoint) {
  return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

}  // namespace velmora::graphics
