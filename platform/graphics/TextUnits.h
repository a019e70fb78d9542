#pragma once
// Walking UTF-16 text by code point, as measuring, drawing and shaping all do.

#include <cstddef>
#include <string_view>

namespace velmora::graphics::detail {

struct CodePoint {
  char32_t value;
  std::size_t length;  // 2 for a surrogate pair, else 1
};

constexpr bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The code point that starts at unit i; a lone surrogate stands for itself.
inline CodePoint CodePointAt(std::u16string_view text, std::size_t i) {
  const char16_t unit = text[i];
  if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    return {0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2};
  }
  return {unit, 1};
}

}  // namespace velmora::graphics::detail
