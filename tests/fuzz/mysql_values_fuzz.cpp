// Column value texts and binary forms through the record set's readers: each either gives a
// value, says "cannot be converted" or raises its own error; nothing else.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dac/mysql/MySqlValueReaders.h"
#include "platform/db/DB.h"
#include "platform/rtl/Exceptions.h"

using namespace velmora;
using namespace velmora::dac;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the scale; the rest is the value as it came off the wire.
  const rtl::Integer scale = data[0] % 8;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t len = size - 1;
  rtl::TDateTime value = 0;
  try {
    ReadDecimalText(text, len);
  } catch (const rtl::EConvertError&) {
  }
  try {
    ReadSignedText(text, len);
  } catch (const rtl::EConvertError&) {
  }
  try {
    ReadUnsignedText(text, len);
  } catch (const rtl::EConvertError&) {
  }
  try {
    if (ReadTextDateTime(text, len, scale, 19, value) && !std::isfinite(value)) __builtin_trap();
  } catch (const db::EDatabaseError&) {
  }
  if (ReadTextDate(text, len, value) && !std::isfinite(value)) __builtin_trap();
  try {
    // Three hour digits at most, so a time stays within 1000 hours either way.
    if (ReadTextTime(text, len, scale, u"f", value) && std::fabs(value) > 1000.0 / 24 + 1) __builtin_trap();
  } catch (const db::EDatabaseError&) {
  }
  try {
    ReadBinaryDateTime(data + 1, len, value);
  } catch (const db::EDatabaseError&) {
  }
  try {
    ReadBinaryTime(data + 1, len, value);
  } catch (const rtl::EAssertionFailed&) {
  }
  return 0;
}
