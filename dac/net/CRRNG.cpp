/*
 * Produces random bytes from a small seeded register and passes them through a cipher before the
 * caller sees them. Seeding loads the register from bytes, a stream, the kernel source or a fixed
 * constant, then runs the register itself through the cipher. Drawing advances the register, under
 * the same lock as seeding. The 32-bit variant steps a multiplicative recurrence, while the LFSR
 * variant turns a 16-byte ring one byte at a time, using a table that its constructor builds
 * before the first draw.
 */
#include "dac/net/CRRNG.h"

#include <algorithm>

#include "dac/net/SecureRandom.h"
#include "platform/rtl/Exceptions.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Integer;
using rtl::TBytes;

TScRandom::TScRandom(NoRegister) {
  protection_.GenerateKey();
  protection_.GenerateIV();
}

TScRandom::TScRandom() : TScRandom(NoRegister{}) { TScRandom::Randomize(nullptr, 0, -1); }

TScRandom::~TScRandom() { register_ = 0; }

std::uint32_t TScRandom::BasicStep(std::uint32_t x, Byte* buf, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The product wraps modulo 2^32. Starting from x = 0 with two zero bytes, x becomes 1 and then
    // 0x08088406, so the buffer ends up as 00 08.
    x = ((x & 0xFFFFFF00u) | static_cast<Byte>((x & 0xFF) ^ buf[i])) * 134775813u + 1;
    buf[i] = static_cast<Byte>(x >> 24);
  }
  return x;
}

void TScRandom::Randomize(const TBytes& seed) {
  // An empty seed arrives as count 0 and so selects basicSeed_, not the kernel source.
  Randomize(seed.data(), 0, static_cast<Integer>(seed.size()));
}

void TScRandom::Randomize(rtl::TStream* seed) {
  if (seed == nullptr) throw rtl::Exception(u"Invalid input arguments");
  TBytes bytes(static_cast<std::size_t>(seed->Size()));
  seed->SetPosition(0);
  seed->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  Randomize(bytes);
}

void TScRandom::Randomize(const Byte* seed, std::size_t offset, Integer count) {
  std::lock_guard guard(lock_);
  if (count > 0 && seed != nullptr) {
    register_ = 0;
    // Bytes are added in little-endian positions, every fifth one starting over at the lowest: 01
    // 02 03 04 05 gives 0x04030201 + 5 = 0x04030206.
    for (Integer i = 0; i < count; ++i)
      register_ += std::uint32_t{seed[offset + static_cast<std::size_t>(i)]} << (8 * (i % 4));
  } else if (count < 0) {
    FillSecureRandom(&register_, sizeof register_);
  } else {
    register_ = basicSeed_;
  }
  Byte bytes[4] = {static_cast<Byte>(register_), static_cast<Byte>(register_ >> 8), static_cast<Byte>(register_ >> 16),
                   static_cast<Byte>(register_ >> 24)};
  protection_.CodeBuffer(bytes, sizeof bytes);
  register_ = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
              (std::uint32_t{bytes[3]} << 24);
}

void TScRandom::Random(TBytes& buf, std::size_t offset, std::size_t count) {
  if (offset > buf.size() || count > buf.size() - offset) throw rtl::Exception(u"Invalid input arguments");
  Random(buf.data() + offset, count);
}

void TScRandom::Random(Byte* buf, std::size_t count) {
  if (count == 0) return;
  // BasicStep mixes the old buffer contents into x, so they are cleared first to keep the caller's
  // leftover bytes out of the sequence.
  std::fill(buf, buf + count, Byte{0});
  std::lock_guard guard(lock_);
  register_ = BasicStep(register_, buf, count);
  protection_.CodeBuffer(buf, count);
}

// ---- the feedback shift register ----

TScRandomLFSR::TScRandomLFSR() : TScRandom(NoRegister{}) {
  InitRegister();
  TScRandomLFSR::Randomize(nullptr, 0, -1);
}

TScRandomLFSR::~TScRandomLFSR() {
  lfsrRegister_.fill(0);
  ptr_ = 0;
}

void TScRandomLFSR::InitRegister() {
  // The 128-bit register with feedback value 0xE1, the only size in use.
  last_ = 128 / 8 - 1;
  Byte feedback = 0xE1;
  Byte reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    reversed = static_cast<Byte>((reversed << 1) | (feedback & 1));
    feedback >>= 1;
  }
  // Each entry is the carry-less product of its index and the mirrored feedback, 0x87: entry 2 is
  // 0x10E and entry 3 is 0x10E ^ 0x87 = 0x189.
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t product = 0;
    for (int bit = 7; bit >= 0; --bit) {
      product = static_cast<std::uint16_t>(product << 1);
      if ((i >> bit) & 1) product ^= reversed;
    }
    table_[i] = product;
  }
  TScRandomLFSR::Randomize(nullptr, 0, 0);
}

void TScRandomLFSR::Randomize(const Byte* seed, std::size_t offset, Integer count) {
  std::lock_guard guard(lock_);
  ptr_ = 0;
  const std::size_t registerBytes = last_ + 1;
  if (count > 0 && seed != nullptr) {
    lfsrRegister_.fill(0);
    for (Integer i = 0; i < count; ++i) {
      auto& slot = lfsrRegister_[static_cast<std::size_t>(i) % registerBytes];
      slot = static_cast<Byte>(slot + seed[offset + static_cast<std::size_t>(i)]);
    }
  } else if (count < 0) {
    // The previous contents take part, mixed with fresh kernel randomness.
    std::array<Byte, 256> fresh{};
    FillSecureRandom(fresh.data(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) lfsrRegister_[i] ^= fresh[i];
    std::uint32_t x = 0;
    FillSecureRandom(&x, sizeof x);
    BasicStep(x, lfsrRegister_.data(), lfsrRegister_.size());
    fresh.fill(0);
  } else {
    lfsrRegister_.fill(0);
  }
  BasicStep(basicSeed_, lfsrRegister_.data(), lfsrRegister_.size());
  protection_.CodeBuffer(lfsrRegister_.data(), lfsrRegister_.size());
}

// Takes the byte at ptr_ and feeds its 16-bit table product back: the low byte into the freed
// cell, the high byte into the cell before it, wrapping round the ring. With ptr_ 0 and byte 0x02,
// cell 0 becomes 0x0E, cell 15 is XORed with 0x01 and ptr_ moves to 1. The caller must hold lock_.
Byte TScRandomLFSR::NextByte() {
  const std::size_t n = last_ + 1;
  const std::size_t i = ptr_;
  const Byte out = lfsrRegister_[i];
  const std::uint16_t t = table_[out];
  lfsrRegister_[i] = static_cast<Byte>(t);
  lfsrRegister_[(i + n - 1) % n] ^= static_cast<Byte>(t >> 8);
  ptr_ = static_cast<std::uint32_t>((i + 1) % n);
  return out;
}

void TScRandomLFSR::Random(Byte* buf, std::size_t count) {
  if (count == 0) return;
  std::lock_guard guard(lock_);
  for (std::size_t k = count; k > 0; --k) buf[k - 1] = NextByte();
  protection_.CodeBuffer(buf, count);
}

}  // namespace velmora::dac
