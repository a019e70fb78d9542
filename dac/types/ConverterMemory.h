#pragma once
// Typed access to converter values: sources and destinations are raw addresses
// into record slots, so every value goes through memcpy, never through a
// pointer cast.

#include <cstring>

#include "dac/core/MemUtils.h"
#include "platform/rtl/Types.h"

namespace velmora::dac::detail {

using velmora::dac::ReadSlotValue;
using velmora::dac::WriteSlotValue;

inline void* ReadSlotAddress(const void* Slot) { return ReadSlotValue<void*>(Slot); }
inline void WriteSlotAddress(void* Slot, void* Address) { WriteSlotValue<void*>(Slot, Address); }

// x87 extended values occupy 10 bytes in a record slot.
inline void WriteExtended(void* Address, rtl::Extended Value) { std::memcpy(Address, &Value, rtl::kExtendedSize); }

inline rtl::Extended ReadExtended(const void* Address) {
  rtl::Extended value = 0;
  std::memcpy(&value, Address, rtl::kExtendedSize);
  return value;
}

inline unsigned char* BytePtr(void* Address, rtl::Integer Offset) {
  return static_cast<unsigned char*>(Address) + Offset;
}

inline const unsigned char* BytePtr(const void* Address, rtl::Integer Offset) {
  return static_cast<const unsigned char*>(Address) + Offset;
}

}  // namespace velmora::dac::detail
