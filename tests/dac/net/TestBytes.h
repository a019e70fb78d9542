#pragma once
// Hexadecimal helpers for the crypto tests.

#include <string>
#include <string_view>

#include "platform/rtl/Types.h"

namespace velmora::dac::testing {

inline rtl::TBytes FromHex(std::string_view hex) {
  rtl::TBytes bytes;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<rtl::Byte>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline std::string ToHex(const rtl::Byte* data, std::size_t count) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[data[i] >> 4];
    text += digits[data[i] & 15];
  }
  return text;
}

inline std::string ToHex(const rtl::TBytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

inline rtl::TBytes AsBytes(std::string_view text) { return rtl::TBytes(text.begin(), text.end()); }

}  // namespace velmora::dac::testing
