/*
 * Cuts bounds-checked views out of font bytes and sums a table as big-endian 32-bit words.
 */
#include "report/pdf/TTFHelpers.h"

namespace velmora::report {

TFontBytes TTF_Helpers::Slice(TFontBytes bytes, std::size_t at, std::size_t count) {
  // Comparing count with what remains after at, instead of adding the two, keeps a huge count from
  // wrapping past the check.
  if (at > bytes.size() || count > bytes.size() - at) dac::RaiseByteRangeError();
  return bytes.subspan(at, count);
}

TConstFontBytes TTF_Helpers::Slice(TConstFontBytes bytes, std::size_t at, std::size_t count) {
  if (at > bytes.size() || count > bytes.size() - at) dac::RaiseByteRangeError();
  return bytes.subspan(at, count);
}

std::uint32_t TTF_Helpers::CalcTableChecksum(TConstFontBytes bytes) {
  std::uint32_t sum = 0;
  const std::size_t whole = bytes.size() / 4 * 4;
  for (std::size_t at = 0; at < whole; at += 4) sum += U32(bytes, at);
  std::uint32_t last = 0;
  // With 6 bytes, bytes 4 and 5 land at shifts 24 and 16.
  for (std::size_t at = whole; at < bytes.size(); ++at) last |= std::uint32_t{bytes[at]} << (8 * (3 - (at - whole)));
  return sum + last;
}

}  // namespace velmora::report
