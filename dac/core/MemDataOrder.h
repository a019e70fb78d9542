#pragma once
// Orders of plain field values and the slot readers under them: the general comparison and
// evaluation and their fast paths (sort keys, the compiled filter) must answer alike for
// every value, so all take them from here.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dac/core/MemData.h"
#include "dac/core/MemUtils.h"

namespace velmora::dac {

// -1, 0 or 1 by the type's own order.
template <class T>
rtl::Integer OrderOf(T a, T b) {
  if (a < b) return -1;
  return b < a ? 1 : 0;
}

// About one millisecond, in days: date-times closer than that are the same moment.
inline constexpr double DateTimeTolerance = 1.15e-8;

inline rtl::Integer OrderOfDates(double a, double b) {
  if (std::fabs(a - b) < DateTimeTolerance) return 0;
  return a < b ? -1 : 1;
}

// An unordered pair (a NaN on either side) counts as greater.
inline rtl::Integer OrderOfFloats(rtl::Extended a, rtl::Extended b) {
  if (a < b) return -1;
  if (a == b) return 0;
  return 1;
}

// An integer field's slot widened: dtInt8 to dtInt64 and dtBCD signed.
inline rtl::Int64 ReadSignedSlot(const Byte* Value, Word DataType) {
  switch (DataType) {
    case dtInt8:
      return ReadSlotValue<std::int8_t>(Value);
    case dtInt16:
      return ReadSlotValue<std::int16_t>(Value);
    case dtInt32:
      return ReadSlotValue<std::int32_t>(Value);
    default:
      return ReadSlotValue<std::int64_t>(Value);
  }
}

// dtUInt8 to dtUInt64, and dtBool as the comparison sees it: its first byte only.
inline rtl::UInt64 ReadUnsignedSlot(const Byte* Value, Word DataType) {
  switch (DataType) {
    case dtUInt8:
      return ReadSlotValue<std::uint8_t>(Value);
    case dtUInt16:
      return ReadSlotValue<std::uint16_t>(Value);
    case dtUInt32:
      return ReadSlotValue<std::uint32_t>(Value);
    case dtBool:
      return Value[0] != 0 ? 1 : 0;
    default:
      return ReadSlotValue<std::uint64_t>(Value);
  }
}

// The UTF-16 text of a dtWStr slot (zero-terminated in place) or a dtExtWStr slot (an
// address, nil for the empty text) into Text, whose storage is reused.
inline void ReadWideSlotText(const Byte* Slot, Word DataType, String& Text) {
  Text.clear();
  if (DataType == dtWStr) {
    std::size_t length = 0;
    while (ReadSlotValue<Char>(Slot + 2 * length) != 0) ++length;
    // One copy of the units: the slot need not be aligned for them.
    Text.resize(length);
    if (length > 0) std::memcpy(Text.data(), Slot, 2 * length);
  } else if (const auto* text = static_cast<const Char*>(ReadAddressSlot(Slot, 0))) {
    Text.assign(text);
  }
}

inline void TrimTrailingBlanks(String& Text) {
  while (!Text.empty() && Text.back() == u' ') Text.pop_back();
}

}  // namespace velmora::dac
