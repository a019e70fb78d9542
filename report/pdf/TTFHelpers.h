#pragma once
// Big-endian fields of TrueType font files. Every read and write is checked against the
// bytes it is given: a field reaching past them raises dac::ArgumentException "Byte range
// outside its data", which the font reader turns into its own texts.

#include <cstddef>
#include <cstdint>
#include <span>

#include "dac/core/CLRClasses.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Types.h"

namespace velmora::report {

using rtl::Byte;
using rtl::Cardinal;
using rtl::Exception;
using rtl::Integer;
using rtl::String;
using rtl::Word;

using TFontBytes = std::span<Byte>;
using TConstFontBytes = std::span<const Byte>;

// The reader's error texts.
inline constexpr const char16_t* kTrueTypeFormatError = u"TrueType font format error";

class TTF_Helpers {
 public:
  static std::uint16_t U16(TConstFontBytes bytes, std::size_t at) { return dac::ReadBigEndian<2>(bytes, at); }
  static std::int16_t I16(TConstFontBytes bytes, std::size_t at) { return static_cast<std::int16_t>(U16(bytes, at)); }
  static std::uint32_t U32(TConstFontBytes bytes, std::size_t at) { return dac::ReadBigEndian<4>(bytes, at); }
  static std::int32_t I32(TConstFontBytes bytes, std::size_t at) { return static_cast<std::int32_t>(U32(bytes, at)); }
  static std::uint64_t U64(TConstFontBytes bytes, std::size_t at) { return dac::ReadBigEndian<8>(bytes, at); }
  static void PutU16(TFontBytes bytes, std::size_t at, std::uint16_t value) { dac::WriteBigEndian<2>(bytes, at, value); }
  static void PutU32(TFontBytes bytes, std::size_t at, std::uint32_t value) { dac::WriteBigEndian<4>(bytes, at, value); }
  static void PutU64(TFontBytes bytes, std::size_t at, std::uint64_t value) { dac::WriteBigEndian<8>(bytes, at, value); }
  // count bytes from at, or the range error when they do not lie inside.
  static TFontBytes Slice(TFontBytes bytes, std::size_t at, std::size_t count);
  static TConstFontBytes Slice(TConstFontBytes bytes, std::size_t at, std::size_t count);
  // Sum modulo 2^32 of the big-endian words; a last partial word counts with its missing
  // low bytes as zero.
  static std::uint32_t CalcTableChecksum(TConstFontBytes bytes);
  static std::size_t RaiseToFour(std::size_t value) { return (value + 3) & ~std::size_t{3}; }
};

// Runs work; a read outside the font's bytes becomes "TrueType font format error". The
// reader's own errors pass through with their texts.
template <class Work>
auto GuardFontFormat(Work&& work) {
  try {
    return work();
  } catch (const dac::ArgumentException&) {
    throw Exception(kTrueTypeFormatError);
  }
}

}  // namespace velmora::report
