#pragma once
// Arbitrary-precision signed integers with modular arithmetic, and binary polynomials modulo
// a trinomial or pentanomial. Values are immutable except through the few in-place
// operations; every other operation returns a new value.
//
// The magnitude is kept in 32-bit words, least significant first, with a separate sign;
// the bitwise operations work as if on infinite two's-complement words.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/rtl/Types.h"

namespace velmora::dac {

class IScRandom;

// The generator of the primality test, created on first use and kept for the run.
IScRandom& PrimeTestRandom();

class TBigInteger {
 public:
  using Words = std::vector<std::uint32_t>;

  TBigInteger();
  TBigInteger(rtl::Int64 value);  // NOLINT: a number converts implicitly, as in arithmetic.
  // With isPositive the 64 bits are read as unsigned even when the value is negative.
  TBigInteger(rtl::Int64 value, bool isPositive);
  TBigInteger(const rtl::String& value, rtl::Integer radix);
  // An unsigned big-endian byte string.
  explicit TBigInteger(const rtl::TBytes& data);
  TBigInteger(const rtl::TBytes& data, std::size_t offset, std::size_t count);
  // Words given most significant first.
  explicit TBigInteger(const Words& data);
  TBigInteger(const TBigInteger& other);
  TBigInteger(TBigInteger&& other) noexcept;
  TBigInteger& operator=(const TBigInteger& other);
  TBigInteger& operator=(TBigInteger&& other) noexcept;
  // Overwrites the words before they are freed.
  ~TBigInteger();

  TBigInteger Add(const TBigInteger& bi) const;
  TBigInteger Minus(const TBigInteger& bi) const;
  TBigInteger Mul(const TBigInteger& bi) const;
  // Quotient truncated toward zero; raises "Invalid input arguments" for a zero divisor.
  TBigInteger Div_(const TBigInteger& bi) const;
  // The least non-negative residue modulo |bi|.
  TBigInteger Mod_(const TBigInteger& bi) const;
  TBigInteger Negate() const;
  TBigInteger Abs() const;
  TBigInteger Max_(const TBigInteger& bi) const;
  TBigInteger Min_(const TBigInteger& bi) const;
  TBigInteger Or_(const TBigInteger& bi) const;
  TBigInteger And_(const TBigInteger& bi) const;
  TBigInteger Xor_(const TBigInteger& bi) const;
  TBigInteger Shl_(rtl::Integer shiftVal) const;
  // Arithmetic: a negative value fills the vacated top bits with ones.
  TBigInteger Shr_(rtl::Integer shiftVal) const;
  TBigInteger ModMul(const TBigInteger& bi, const TBigInteger& modulus) const;
  TBigInteger ModPow(const TBigInteger& exp, const TBigInteger& n) const;
  TBigInteger ModInverse(const TBigInteger& modulus) const;
  TBigInteger gcd(const TBigInteger& bi) const;
  // self mod n for an n prepared by PrepareForBarrettReduction.
  TBigInteger BarrettReduction(const TBigInteger& n) const;

  // Binary polynomials (bit i is the coefficient of x^i) modulo a trinomial or pentanomial;
  // the modulus must have been prepared by PrepareForGF2mCalc.
  TBigInteger Mod_GF2m(const TBigInteger& modulus) const;
  TBigInteger ModSqr_GF2m(const TBigInteger& modulus) const;
  TBigInteger ModMul_GF2m(const TBigInteger& bi, const TBigInteger& modulus) const;
  // Raises "Invalid input arguments" for a value without an inverse.
  TBigInteger ModInv_GF2m(const TBigInteger& modulus) const;
  TBigInteger ModDiv_GF2m(const TBigInteger& bi, const TBigInteger& modulus) const;

  void SetToZero();
  void XorSelf(const TBigInteger& bi);
  void Shr_1();
  void SetBit(rtl::Integer bitNum);
  void GenRandomBits(rtl::Integer bits, IScRandom* rand);
  // Computes and caches the Barrett constant of this modulus; safe to call from several threads.
  void PrepareForBarrettReduction() const;
  // Records the set bit positions of this polynomial modulus, highest first; exactly 3 or
  // 5 terms are accepted.
  void PrepareForGF2mCalc() const;

  rtl::Integer GetBit(rtl::Integer bitNum) const;
  bool Equal(const TBigInteger& bi) const { return Compare(bi) == 0; }
  bool NotEqual(const TBigInteger& bi) const { return Compare(bi) != 0; }
  bool Greater(const TBigInteger& bi) const { return Compare(bi) > 0; }
  bool Less(const TBigInteger& bi) const { return Compare(bi) < 0; }
  bool GreaterOrEqual(const TBigInteger& bi) const { return Compare(bi) >= 0; }
  bool LessOrEqual(const TBigInteger& bi) const { return Compare(bi) <= 0; }
  bool IsNegative() const { return negative_; }
  bool IsNegativeOrZero() const { return negative_ || IsZero(); }
  bool IsOdd() const { return (magnitude_[0] & 1) != 0; }
  bool IsZero() const { return magnitude_.size() == 1 && magnitude_[0] == 0; }
  rtl::Integer BitCount() const;
  // The low 64 (32) bits of the two's-complement form.
  rtl::UInt64 LongValue() const;
  rtl::Cardinal IntValue() const;
  rtl::String ToString() const { return ToString(10); }
  rtl::String ToString(rtl::Integer radix) const;
  // Minimal unsigned big-endian bytes of the magnitude; zero gives one zero byte.
  rtl::TBytes GetBytes() const;
  // Left-padded to exactly count bytes.
  rtl::TBytes GetBytes(rtl::Integer count) const;
  rtl::TBytes GetBytesLE() const;
  // The significant words of the magnitude, least significant first.
  Words GetData() const { return magnitude_; }
  bool IsProbablePrime(rtl::Integer confidence) const;
  // Prepares for GF(2^m) use and returns the set bit positions, highest first.
  std::vector<rtl::Integer> GetSetBitsArray() const;

  static TBigInteger GenPseudoPrime(rtl::Integer bits, rtl::Integer confidence, IScRandom* rand);
  // Writes the minimal bytes of bi little-endian at dest[offset]; returns how many.
  static rtl::Integer PutBigIntegerLE(const TBigInteger& bi, rtl::TBytes& dest, std::size_t offset);
  // The little-endian range without its high zero bytes (one kept), reversed to big-endian.
  static rtl::TBytes GetBigIntegerLE(const rtl::TBytes& src, std::size_t offset, std::size_t count);
  static rtl::TBytes GetBigIntegerLE(const rtl::TBytes& src);

 private:
  TBigInteger(Words magnitude, bool negative);
  int Compare(const TBigInteger& bi) const;
  void Normalize();
  void DiscardPrepared();
  Words ReduceByBarrett(const Words& x) const;
  Words ReduceByPolynomial(Words x) const;

  Words magnitude_;
  bool negative_ = false;

  mutable std::mutex lock_;
  mutable std::atomic<bool> isPrepared_{false};
  mutable Words barrettConstant_;
  mutable std::atomic<bool> isPolynomialPrepared_{false};
  mutable std::vector<rtl::Integer> polyArray_;
};

}  // namespace velmora::dac
