/*
 * Turns the block-wise primitives of a derived hash, HashBuffer and FinishHash, into the public
 * calls. TransformBlock may run many times before TransformFinalBlock stores the digest in
 * hashBlock_; ComputeHash does the feeding, finishing and resetting in one call.
 */
#include "dac/net/CRHashAlgorithm.h"

#include <cstring>

#include "platform/rtl/Exceptions.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::TBytes;

namespace {

// Subtracting avoids an overflow in offset + count. For 10 bytes and offset 4, a count of 6 passes
// and 7 throws.
void checkRange(const TBytes& data, std::size_t offset, std::size_t count) {
  if (offset > data.size() || count > data.size() - offset) throw rtl::Exception(u"Invalid input arguments");
}

}  // namespace

void THashAlgorithm::TransformBlock(const TBytes& data, std::size_t offset, std::size_t count) {
  checkRange(data, offset, count);
  state_ = 1;
  HashBuffer(data.data() + offset, count);
}

std::size_t THashAlgorithm::TransformBlock(const Byte* inputBuffer, std::size_t inputOffset, std::size_t inputCount,
                                           Byte* outputBuffer, std::size_t outputOffset) {
  state_ = 1;
  HashBuffer(inputBuffer + inputOffset, inputCount);
  // memmove allows the two ranges to overlap.
  if (outputBuffer != nullptr && (outputBuffer != inputBuffer || outputOffset != inputOffset))
    std::memmove(outputBuffer + outputOffset, inputBuffer + inputOffset, inputCount);
  return inputCount;
}

void THashAlgorithm::TransformFinalBlock(const TBytes& inputBuffer, std::size_t inputOffset, std::size_t inputCount) {
  checkRange(inputBuffer, inputOffset, inputCount);
  TransformFinalBlock(inputBuffer.data() + inputOffset, inputCount);
}

void THashAlgorithm::TransformFinalBlock(const Byte* inputBuffer, std::size_t inputCount) {
  HashBuffer(inputBuffer, inputCount);
  hashBlock_ = FinishHash();
  state_ = 0;
}

TBytes THashAlgorithm::ComputeHash(const TBytes& buffer) { return ComputeHash(buffer.data(), 0, buffer.size()); }

// Bytes fed earlier through TransformBlock count as the start of this message. The digest is
// stored before Initialize, so Hash() still returns it afterwards.
TBytes THashAlgorithm::ComputeHash(const Byte* buffer, std::size_t offset, std::size_t count) {
  HashBuffer(buffer + offset, count);
  hashBlock_ = FinishHash();
  Initialize();
  return hashBlock_;
}

}  // namespace velmora::dac
