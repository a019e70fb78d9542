#pragma once
// MD4, MD5, SHA-1 and SHA-256 over one shared 64-byte block engine.

#include <array>
#include <cstdint>

#include "dac/net/CRHashAlgorithm.h"

namespace velmora::dac {

class THash_MD4 : public THashAlgorithm {
 public:
  THash_MD4();
  ~THash_MD4() override;
  void Initialize() override;

 protected:
  void HashBuffer(const rtl::Byte* data, std::size_t count) override;
  rtl::TBytes FinishHash() override;
  rtl::Integer GetHashSize() const override { return 16; }
  // Compresses one 64-byte block into the chaining values.
  virtual void TransformBlock64(const rtl::Byte* block);
  // Pads and compresses the last block(s).
  virtual void PadFinalBlock();
  void PadWithBitCount(bool bigEndian);

  // Bytes hashed so far; 64 bits so that messages of 4 GiB and more hash correctly.
  std::uint64_t count_ = 0;
  std::array<rtl::Byte, 64> buffer_{};
  std::array<std::uint32_t, 8> digest_{};
};

class THash_MD5 : public THash_MD4 {
 public:
  THash_MD5() = default;

 protected:
  void TransformBlock64(const rtl::Byte* block) override;
};

// Big-endian padding and digest; never instantiated itself.
class THash_SHA : public THash_MD4 {
 protected:
  THash_SHA() = default;
  void PadFinalBlock() override;
  rtl::TBytes FinishHash() override;
};

class THash_SHA1 : public THash_SHA {
 public:
  THash_SHA1();
  void Initialize() override;

 protected:
  rtl::Integer GetHashSize() const override { return 20; }
  void TransformBlock64(const rtl::Byte* block) override;
};

class THash_SHA2_256 : public THash_SHA {
 public:
  THash_SHA2_256();
  void Initialize() override;

 protected:
  rtl::Integer GetHashSize() const override { return 32; }
  void TransformBlock64(const rtl::Byte* block) override;
};

}  // namespace velmora::dac
