#pragma once
// Block-wise driving of a cipher by code that knows only this interface.

#include <cstddef>

#include "platform/rtl/Types.h"

namespace velmora::dac {

class ICryptoTransform {
 public:
  virtual ~ICryptoTransform() = default;
  // In place.
  virtual void TransformBlock(rtl::TBytes& data, std::size_t offset, std::size_t count) = 0;
  // From input to output; returns inputCount.
  virtual std::size_t TransformBlock(const rtl::Byte* inputBuffer, std::size_t inputOffset, std::size_t inputCount,
                                     rtl::Byte* outputBuffer, std::size_t outputOffset) = 0;
  virtual void TransformFinalBlock(rtl::TBytes& inputBuffer, std::size_t inputOffset, std::size_t inputCount) = 0;
  virtual void SetIV(const rtl::Byte* value, std::size_t offset, std::size_t count) = 0;
  virtual rtl::Integer GetTransformBlockSize() const = 0;
};

}  // namespace velmora::dac
