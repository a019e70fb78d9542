#pragma once
// The hash base class: block-wise feeding, finishing and one-call hashing.

#include <cstddef>

#include "platform/rtl/Types.h"

namespace velmora::dac {

class IHashTransform {
 public:
  virtual ~IHashTransform() = default;
  virtual rtl::TBytes ComputeHash(const rtl::TBytes& buffer) = 0;
  virtual rtl::TBytes ComputeHash(const rtl::Byte* buffer, std::size_t offset, std::size_t count) = 0;
  virtual rtl::Integer HashSize() const = 0;
};

class THashAlgorithm : public IHashTransform {
 public:
  ~THashAlgorithm() override = default;
  THashAlgorithm(const THashAlgorithm&) = delete;
  THashAlgorithm& operator=(const THashAlgorithm&) = delete;

  // The digest of the last finished message.
  const rtl::TBytes& Hash() const { return hashBlock_; }
  rtl::Integer HashSize() const override { return GetHashSize(); }

  // Starts a new message.
  virtual void Initialize() = 0;
  void TransformBlock(const rtl::TBytes& data, std::size_t offset, std::size_t count);
  // Also copies the input to the output when they differ; returns inputCount.
  std::size_t TransformBlock(const rtl::Byte* inputBuffer, std::size_t inputOffset, std::size_t inputCount,
                             rtl::Byte* outputBuffer, std::size_t outputOffset);
  // Adds the bytes and finishes; Initialize must precede the next message.
  void TransformFinalBlock(const rtl::TBytes& inputBuffer, std::size_t inputOffset, std::size_t inputCount);
  void TransformFinalBlock(const rtl::Byte* inputBuffer, std::size_t inputCount);
  // Hashes the bytes as (the rest of) one message, then initializes for the next.
  rtl::TBytes ComputeHash(const rtl::TBytes& buffer) override;
  rtl::TBytes ComputeHash(const rtl::Byte* buffer, std::size_t offset, std::size_t count) override;

 protected:
  THashAlgorithm() = default;

  virtual void HashBuffer(const rtl::Byte* data, std::size_t count) = 0;
  virtual rtl::TBytes FinishHash() = 0;
  virtual rtl::Integer GetHashSize() const { return 0; }

 private:
  rtl::TBytes hashBlock_;
  rtl::Integer state_ = 0;
};

}  // namespace velmora::dac
