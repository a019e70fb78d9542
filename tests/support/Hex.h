/*
 * Converts between bytes and hex text in both directions, so FromHex(ToHex(bytes)) gives back the
 * same bytes.
 */
#pragma once
// Hex text for expected bytes in test tables.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// Pairs of hex digits; spaces are ignored.
inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  // -1 means that no first digit is waiting; a real digit is 0 to 15.
  int high = -1;
  for (const char c : hex) {
    int nibble;
    if (c >= '0' && c <= '9') nibble = c - '0';
    else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = nibble;
    } else {
      // "1F" gives 1 * 16 + 15 = 31; a skipped character between the two digits leaves high as it
      // was.
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + nibble));
      high = -1;
    }
  }
  // A last digit without a partner adds no byte.
  return bytes;
}

// Lower-case pairs without separators.
inline std::string ToHex(const std::uint8_t* data, std::size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // High half first, the order FromHex reads.
    text.push_back(digits[data[i] >> 4]);
    text.push_back(digits[data[i] & 15]);
  }
  return text;
}

inline std::string ToHex(const std::vector<std::uint8_t>& bytes) { return ToHex(bytes.data(), bytes.size()); }

}  // namespace velmora::testing
