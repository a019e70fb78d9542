#pragma once
// Byte helpers of the crypto tests: the shared hex helpers, and text as bytes.

#include <string_view>

#include "platform/rtl/Types.h"
#include "tests/support/Hex.h"

namespace velmora::dac::testing {

using velmora::testing::FromHex;
using velmora::testing::ToHex;

inline rtl::TBytes AsBytes(std::string_view text) { return rtl::TBytes(text.begin(), text.end()); }

}  // namespace velmora::dac::testing
