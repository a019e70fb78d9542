#pragma once
// The single-byte Windows code pages as byte-to-UTF-16 tables (internal to CodePages).

#include <array>
#include <cstdint>

namespace velmora::rtl {

struct SingleByteCodePage {
  std::uint32_t codePage;
  std::array<char16_t, 256> toUnicode;
};

// nullptr when the page is not a single-byte page with a table.
const SingleByteCodePage* FindSingleByteCodePage(std::uint32_t codePage);

}  // namespace velmora::rtl
