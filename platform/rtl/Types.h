#pragma once
// Fundamental value types shared by every layer.

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::rtl {

// Text is counted in UTF-16 units throughout, as positions and lengths are.
using Char = char16_t;
using String = std::u16string;
using WideString = std::u16string;
// Bytes in a code page; kept apart from String so that a conversion is always explicit.
using AnsiChar = char;
using AnsiString = std::string;
using RawByteString = std::string;
using TBytes = std::vector<std::uint8_t>;

using Byte = std::uint8_t;
using ShortInt = std::int8_t;
using Word = std::uint16_t;
using SmallInt = std::int16_t;
using Cardinal = std::uint32_t;
using LongWord = std::uint32_t;
using Integer = std::int32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;
using NativeInt = std::intptr_t;
using NativeUInt = std::uintptr_t;
using Single = float;
using Double = double;
// The 80-bit extended type; stored in 10-byte slots by memcpy.
using Extended = long double;
static_assert(LDBL_MANT_DIG == 64, "Extended needs the x87 80-bit long double");
constexpr std::size_t kExtendedSize = 10;

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;
using TDate = double;
using TTime = double;

}  // namespace velmora::rtl
