#pragma once
// Page and font streams compressed as the writer's FlateDecode filter wants them: a zlib
// stream at the fastest level, byte for byte what TZCompressionStream(zcFastest) makes.

#include <cstdint>
#include <span>

#include "platform/rtl/Types.h"

namespace velmora::rtl {
class TMemoryStream;
}

namespace velmora::report {

// The Adler-32 checksum that ends a zlib stream, continuing from `adler` (1 for a fresh one).
std::uint32_t PdfAdler32(std::uint32_t adler, std::span<const rtl::Byte> data);

// Appends the zlib stream of `data` at the fastest level to `out`. Raises
// EZCompressionError when zlib fails.
void PdfDeflateFastest(std::span<const rtl::Byte> data, rtl::TMemoryStream& out);

}  // namespace velmora::report
