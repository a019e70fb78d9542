#pragma once
// The library's random generators: a 32-bit register, or a 128-bit feedback shift register,
// each output whitened by a Blowfish instance with a key and IV of its own.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dac/net/CRCipher.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

class IScRandom {
 public:
  virtual ~IScRandom() = default;
  virtual void Randomize(const rtl::TBytes& seed) = 0;
  virtual void Random(rtl::TBytes& buf, std::size_t offset, std::size_t count) = 0;
  virtual void Random(rtl::Byte* buf, std::size_t count) = 0;
};

class TScRandom : public IScRandom {
 public:
  TScRandom();
  TScRandom(const TScRandom&) = delete;
  TScRandom& operator=(const TScRandom&) = delete;
  ~TScRandom() override;

  void Randomize(const rtl::TBytes& seed) override;
  // Seeds with the whole stream, read from its start.
  void Randomize(rtl::TStream* seed);
  // count > 0 seeds from the bytes, a negative count from the kernel source, 0 from the
  // basic seed alone. The same seed gives the same sequence again on one generator.
  virtual void Randomize(const rtl::Byte* seed, std::size_t offset, rtl::Integer count);
  void Random(rtl::TBytes& buf, std::size_t offset, std::size_t count) override;
  void Random(rtl::Byte* buf, std::size_t count) override;

 protected:
  struct NoRegister {};
  // Sets up the whitening cipher only; the subclass prepares its own register.
  explicit TScRandom(NoRegister);
  // The LCG step over a buffer: mixes each byte into x and replaces it with x's top byte.
  static std::uint32_t BasicStep(std::uint32_t x, rtl::Byte* buf, std::size_t count);

  std::uint32_t register_ = 0;
  TCipher_Blowfish protection_;
  std::uint32_t basicSeed_ = 0x6C078965;
  std::mutex lock_;
};

class TScRandomLFSR : public TScRandom {
 public:
  TScRandomLFSR();
  ~TScRandomLFSR() override;

  using TScRandom::Randomize;
  void Randomize(const rtl::Byte* seed, std::size_t offset, rtl::Integer count) override;
  void Random(rtl::Byte* buf, std::size_t count) override;
  using TScRandom::Random;

 private:
  void InitRegister();
  rtl::Byte NextByte();

  std::uint32_t ptr_ = 0;
  std::uint32_t last_ = 0;
  std::array<std::uint16_t, 256> table_{};
  std::array<rtl::Byte, 256> lfsrRegister_{};
};

}  // namespace velmora::dac
