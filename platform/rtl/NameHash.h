#pragma once
// A cheap hash and equality of names by their exact UTF-16 units, for maps that are looked up
// far more often than they change.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace velmora::rtl {

// Takes the length and the last units only: the names a report asks per record share long
// beginnings ('dataset."') and differ at their ends. Names alike at their ends only share a
// bucket. A map with a hasher of its own hashes even while small, where with the standard
// string hasher it compares the name with each key in turn.
struct NameTailHash {
  std::size_t operator()(std::u16string_view text) const noexcept {
    constexpr std::size_t kTailUnits = 8;
    std::size_t hash = text.size();
    for (std::size_t i = text.size() > kTailUnits ? text.size() - kTailUnits : 0; i < text.size(); ++i)
      hash = hash * 31 + text[i];
    return hash;
  }
};

// Compares the units as bytes at once: the standard comparison of two texts goes unit by unit.
struct NameEqual {
  bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
  }
};

}  // namespace velmora::rtl
