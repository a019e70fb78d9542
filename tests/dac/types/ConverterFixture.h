#pragma once
// Runs one registered converter on raw slot images, as a record set would.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "dac/types/CRDataConverters.h"
#include "dac/types/CRDataTypeMap.h"

namespace velmora::dac::testing {

inline const TConverterManager& SharedManager() {
  static const TConverterManager manager;
  return manager;
}

// The get routine of the pair (source, dest).
inline TConvertProcedure GetRoutine(Word source, Word dest) {
  const TOnDemandConverter* converter = SharedManager().DetectOnDemandConverter(source, dest);
  EXPECT_NE(converter, nullptr) << source << "->" << dest;
  return converter == nullptr ? nullptr : converter->GetDataConverter();
}

// The put routine of the pair (stored, mapped): mapped value back to the stored type.
inline TConvertProcedure PutRoutine(Word stored, Word mapped) {
  const TOnDemandConverter* converter = SharedManager().DetectOnDemandConverter(stored, mapped);
  EXPECT_NE(converter, nullptr) << stored << "<-" << mapped;
  return converter == nullptr ? nullptr : converter->PutDataConverter();
}

// A record slot of 64 bytes, pre-filled with a marker so untouched bytes show.
struct Slot {
  static constexpr unsigned char Marker = 0xA5;
  std::array<unsigned char, 64> bytes;
  Slot() { bytes.fill(Marker); }
  template <typename T>
  void Put(T value) {
    std::memcpy(bytes.data(), &value, sizeof(T));
  }
  template <typename T>
  T Get() const {
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
  }
  bool Untouched() const {
    for (unsigned char b : bytes)
      if (b != Marker) return false;
    return true;
  }
  void* Data() { return bytes.data(); }
  const char* AnsiText() const { return reinterpret_cast<const char*>(bytes.data()); }
};

// The integer a slot holds, read at the width of the data type.
inline Int64 ReadInteger(Word type, const Slot& slot) {
  switch (type) {
    case dtInt8:
      return slot.Get<std::int8_t>();
    case dtUInt8:
      return slot.Get<std::uint8_t>();
    case dtInt16:
      return slot.Get<std::int16_t>();
    case dtUInt16:
      return slot.Get<std::uint16_t>();
    case dtInt32:
      return slot.Get<std::int32_t>();
    case dtUInt32:
      return slot.Get<std::uint32_t>();
    default:
      return slot.Get<Int64>();
  }
}

struct Conversion {
  Slot source;
  Slot dest;
  TConvertInfo info;
  TStringHeap heap;

  Conversion() {
    info.StringHeap = &heap;
    info.Source = source.Data();
    info.Dest = dest.Data();
  }
  TConvertStatus Run(Word from, Word to, Integer destLen = 0, Integer destScale = 0, bool ignore = false) {
    info.DestLen = destLen;
    info.DestScale = destScale;
    info.IgnoreConvertErrors = ignore;
    TConvertProcedure routine = GetRoutine(from, to);
    if (routine == nullptr) return csInvalidDataMapping;
    return routine(info);
  }
  // Writes a mapped value back into the stored type through the pair's put routine.
  TConvertStatus RunPut(Word stored, Word mapped, Integer destLen = 0, bool ignore = false) {
    info.DestLen = destLen;
    info.IgnoreConvertErrors = ignore;
    TConvertProcedure routine = PutRoutine(stored, mapped);
    if (routine == nullptr) return csInvalidDataMapping;
    return routine(info);
  }
};

}  // namespace velmora::dac::testing
