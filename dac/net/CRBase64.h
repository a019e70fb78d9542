#pragma once
// Base64 of the RFC 4648 standard alphabet with "=" padding. Encoding gives one unbroken
// line; decoding skips line breaks and every other byte outside the alphabet.

#include <cstddef>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

class TBase64 {
 public:
  static rtl::TBytes Encode(const rtl::TBytes& data);
  static rtl::TBytes Encode(const rtl::TBytes& data, std::size_t offset, std::size_t count);
  static rtl::TBytes Decode(const rtl::TBytes& data);
  static rtl::TBytes Decode(const rtl::TBytes& data, std::size_t offset, std::size_t count);
  // From the input's position to its end, in fixed blocks; encoding appends to the output,
  // decoding also cuts the output at its final position. A missing stream, or the same
  // stream on both sides, raises "Invalid input arguments".
  static void Encode(rtl::TStream* inStream, rtl::TStream* outStream);
  static void Decode(rtl::TStream* inStream, rtl::TStream* outStream);

  // outCount = 4 * ceil(count / 3).
  static void InternalEncode(const rtl::Byte* data, std::size_t offset, std::size_t count, rtl::Byte* outBuf,
                             std::size_t outOffset, std::size_t& outCount);
  // Decodes up to the first "=" (which sets isFinised). Without isFinised only complete
  // 4-character groups count, and unReadCount tells how many input bytes follow the last one.
  static void InternalDecode(const rtl::Byte* inBuf, std::size_t inOffset, std::size_t inCount, rtl::Byte* outBuf,
                             std::size_t outOffset, std::size_t& outCount, std::size_t& unReadCount,
                             bool& isFinised);
};

}  // namespace velmora::dac
