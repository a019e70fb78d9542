#pragma once
// Grapheme clusters: a letter and the marks, joiners and second surrogate that go with it
// are laid out, spaced and drawn as one.

#include <cstddef>
#include <string_view>

namespace velmora::graphics {

// Whether the UTF-16 unit at i belongs to the cluster of the unit before it: the second
// half of a surrogate pair, or the first unit of a combining mark, a spacing mark, a
// zero-width joiner or whatever follows a joiner. False at 0 and past the end.
bool JoinsPrevious(std::u16string_view text, std::size_t i);

// Whether the code point draws nothing and takes no room inside a line: a soft hyphen,
// zero-width spaces and joiners, variation selectors, bidi controls (Unicode's
// Default_Ignorable_Code_Point).
bool IsDefaultIgnorable(char32_t codePoint);

}  // namespace velmora::graphics
