/*
 * Implements signed integers of arbitrary size as a sign flag and a vector of 32-bit words, least
 * significant word first. The free functions on Words do the unsigned arithmetic, while the class
 * methods settle the signs and wrap the results. Magnitudes are kept trimmed, with at least one
 * word, and zero is not negative; comparison, zero tests and bit counts depend on this. ModMul and
 * ModPow reduce through a Barrett constant cached in the modulus object, which must be discarded
 * whenever that object's value changes. Prime search builds on the same parts: random bits, trial
 * division, then Miller-Rabin rounds through ModPow.
 */
#include "dac/net/CRBigInteger.h"

#include <algorithm>
#include <cstring>

#include "dac/net/CRRNG.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Exception;
using rtl::Integer;
using rtl::String;
using rtl::TBytes;
using Words = TBigInteger::Words;

namespace {

[[noreturn]] void invalidArguments() { throw Exception(u"Invalid input arguments"); }

// Restores the form the other helpers expect: no zero words at the top, and a single 0 word for
// zero, so back() and [0] can be read without a size check.
void trim(Words& words) {
  while (words.size() > 1 && words.back() == 0) words.pop_back();
  if (words.empty()) words.push_back(0);
}

bool isZero(const Words& a) { return a.size() == 1 && a[0] == 0; }

// Deciding by word count first is correct only for trimmed operands; an untrimmed zero word at the
// top would make a smaller value look larger.
int compareMagnitude(const Words& a, const Words& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Words addMagnitude(const Words& a, const Words& b) {
  const Words& longer = a.size() >= b.size() ? a : b;
  const Words& shorter = a.size() >= b.size() ? b : a;
  // One extra word takes the final carry: 0xFFFFFFFF + 1 gives the words 0 and 1. trim drops it
  // when there is no carry.
  Words sum(longer.size() + 1);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < longer.size(); ++i) {
    carry += std::uint64_t{longer[i]} + (i < shorter.size() ? shorter[i] : 0);
    sum[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  sum[longer.size()] = static_cast<std::uint32_t>(carry);
  trim(sum);
  return sum;
}

// a - b for a >= b.
Words subtractMagnitude(const Words& a, const Words& b) {
  Words difference(a.size());
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::int64_t v = std::int64_t{a[i]} - (i < b.size() ? b[i] : 0) - borrow;
    borrow = v < 0 ? 1 : 0;
    // A negative digit borrows 2^32 from the next word: 0 - 1 becomes 0xFFFFFFFF with borrow 1.
    if (v < 0) v += std::int64_t{1} << 32;
    difference[i] = static_cast<std::uint32_t>(v);
  }
  trim(difference);
  return difference;
}

Words multiplyMagnitude(const Words& a, const Words& b) {
  if (isZero(a) || isZero(b)) return Words{0};
  Words product(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    const std::uint64_t ai = a[i];
    if (ai == 0) continue;
    for (std::size_t j = 0; j < b.size(); ++j) {
      // This cannot overflow: (2^32-1)^2 plus two further values of at most 2^32-1 is exactly
      // 2^64-1.
      carry += ai * b[j] + product[i + j];
      product[i + j] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    // Plain assignment is enough, since earlier rows reached no further than the word below this
    // one.
    product[i + b.size()] = static_cast<std::uint32_t>(carry);
  }
  trim(product);
  return product;
}

Words shiftLeftMagnitude(const Words& a, std::size_t bits) {
  const std::size_t wordShift = bits / 32;
  const unsigned bitShift = bits % 32;
  Words result(a.size() + wordShift + 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Widening to 64 bits keeps the bits that cross into the next word. Shifting the single word
    // 0x80000000 by 33 gives wordShift 1 and bitShift 1, and the result is a 1 in word 2.
    const std::uint64_t v = std::uint64_t{a[i]} << bitShift;
    result[i + wordShift] |= static_cast<std::uint32_t>(v);
    result[i + wordShift + 1] |= static_cast<std::uint32_t>(v >> 32);
  }
  trim(result);
  return result;
}

Words shiftRightMagnitude(const Words& a, std::size_t bits) {
  const std::size_t wordShift = bits / 32;
  const unsigned bitShift = bits % 32;
  if (wordShift >= a.size()) return Words{0};
  Words result(a.size() - wordShift, 0);
  for (std::size_t i = 0; i < result.size(); ++i) {
    // The low bits of the next higher word fill the gap at the top: 0x12345678 with 0xA above it,
    // shifted by 4, gives 0xA1234567.
    std::uint64_t v = a[i + wordShift] >> bitShift;
    if (bitShift != 0 && i + wordShift + 1 < a.size())
      v |= std::uint64_t{a[i + wordShift + 1]} << (32 - bitShift);
    result[i] = static_cast<std::uint32_t>(v);
  }
  trim(result);
  return result;
}

// Short division; returns the remainder.
std::uint32_t divideBySmall(Words& a, std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    // The remainder is below the divisor, so each partial quotient fits in 32 bits. The quotient
    // replaces a, working from the top word down.
    const std::uint64_t v = (remainder << 32) | a[i];
    a[i] = static_cast<std::uint32_t>(v / divisor);
    remainder = v % divisor;
  }
  trim(a);
  return static_cast<std::uint32_t>(remainder);
}

// Normalized long division of magnitudes (the divisor is not zero).
void divideMagnitude(const Words& dividend, const Words& divisor, Words* quotient, Words* remainder) {
  // Either output pointer may be null when the caller does not want that result. A dividend
  // smaller than the divisor is its own remainder.
  if (compareMagnitude(dividend, divisor) < 0) {
    if (quotient) *quotient = Words{0};
    if (remainder) *remainder = dividend;
    return;
  }
  if (divisor.size() == 1) {
    Words q = dividend;
    const std::uint32_t r = divideBySmall(q, divisor[0]);
    if (quotient) *quotient = std::move(q);
    if (remainder) *remainder = Words{r};
    return;
  }
  // Shift so that the divisor's top word has its top bit set.
  const unsigned shift = static_cast<unsigned>(__builtin_clz(divisor.back()));
  // Scaling both operands by the same power of two leaves the quotient unchanged and makes the
  // estimates below nearly exact. The remainder comes out scaled too and is shifted back at the
  // end.
  Words v = shiftLeftMagnitude(divisor, shift);
  Words u = shiftLeftMagnitude(dividend, shift);
  // shiftLeftMagnitude trims its result, but the loop's first round reads u[j + n], the word just
  // above the dividend's own words, so that word must exist even when it is 0.
  if (u.size() == dividend.size()) u.push_back(0);
  if (u.size() < dividend.size() + 1) u.resize(dividend.size() + 1, 0);
  const std::size_t n = v.size();
  const std::size_t m = u.size() - n;
  Words q(m, 0);
  const std::uint64_t base = std::uint64_t{1} << 32;
  for (std::size_t j = m; j-- > 0;) {
    const std::uint64_t top = (std::uint64_t{u[j + n]} << 32) | u[j + n - 1];
    // Estimates one quotient word from the top two words of the current remainder. The loop below
    // corrects it with the divisor's second word, which exists because one-word divisors were
    // handled above.
    std::uint64_t estimate = top / v[n - 1];
    std::uint64_t rest = top % v[n - 1];
    while (estimate >= base || estimate * v[n - 2] > ((rest << 32) | u[j + n - 2])) {
      --estimate;
      rest += v[n - 1];
      // Once rest reaches 2^32 the condition could no longer hold, and shifting rest left by 32
      // would lose its top bit.
      if (rest >= base) break;
    }
    // Multiply and subtract; add back once when the estimate was still one too large.
    std::int64_t borrow = 0;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
      carry += estimate * v[i];
      std::int64_t t = std::int64_t{u[i + j]} - static_cast<std::int64_t>(carry & 0xFFFFFFFFu) - borrow;
      carry >>= 32;
      borrow = t < 0 ? 1 : 0;
      // The cast keeps t modulo 2^32, which adds back the 2^32 that borrow records for the next
      // word.
      u[i + j] = static_cast<std::uint32_t>(t);
    }
    std::int64_t t = std::int64_t{u[j + n]} - static_cast<std::int64_t>(carry) - borrow;
    u[j + n] = static_cast<std::uint32_t>(t);
    if (t < 0) {
      --estimate;
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < n; ++i) {
        sum += std::uint64_t{u[i + j]} + v[i];
        u[i + j] = static_cast<std::uint32_t>(sum);
        sum >>= 32;
      }
      // The carry out of this top word is dropped on purpose: it cancels the borrow that made t
      // negative.
      u[j + n] = static_cast<std::uint32_t>(u[j + n] + sum);
    }
    q[j] = static_cast<std::uint32_t>(estimate);
  }
  if (quotient) {
    trim(q);
    *quotient = std::move(q);
  }
  if (remainder) {
    // After the last round the low n words hold the scaled remainder.
    u.resize(n);
    trim(u);
    *remainder = shiftRightMagnitude(u, shift);
  }
  std::fill(u.begin(), u.end(), 0u);
}

// Two's-complement words of a signed value over width words.
Words toTwosComplement(const Words& magnitude, bool negative, std::size_t width) {
  // The width must be at least the number of magnitude words, or the copy would run past the end.
  // Negation inverts the words and adds 1: magnitude 1 over two words becomes 0xFFFFFFFF,
  // 0xFFFFFFFF.
  Words words(width, 0);
  std::copy(magnitude.begin(), magnitude.end(), words.begin());
  if (negative) {
    std::uint64_t carry = 1;
    for (auto& w : words) {
      carry += static_cast<std::uint32_t>(~w);
      w = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
  }
  return words;
}

// The top bit of the last word is the sign. Two's-complement negation is its own inverse, so the
// same helper recovers the magnitude.
void fromTwosComplement(Words words, Words& magnitude, bool& negative) {
  negative = !words.empty() && (words.back() & 0x80000000u) != 0;
  if (negative) words = toTwosComplement(words, true, words.size());
  trim(words);
  magnitude = std::move(words);
}

// The 303 primes below 2000 for trial division.
const std::vector<std::uint32_t>& smallPrimes() {
  static const std::vector<std::uint32_t> primes = [] {
    std::vector<std::uint32_t> list;
    for (std::uint32_t candidate = 2; candidate < 2000; ++candidate) {
      bool prime = true;
      for (std::uint32_t p : list) {
        // The primes found so far serve as divisors; once p * p exceeds the candidate, no smaller
        // factor can remain.
        if (p * p > candidate) break;
        if (candidate % p == 0) {
          prime = false;
          break;
        }
      }
      if (prime) list.push_back(candidate);
    }
    return list;
  }();
  return primes;
}

// Lower-case letters give -1, so the caller converts to upper case first. The result can reach 35
// and must still be compared with the radix.
int digitValue(Byte c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

void checkRadix(Integer radix) {
  if (radix < 2 || radix > 36) throw Exception(u"Radix must be in following range: [2..36]");
}

}  // namespace

IScRandom& PrimeTestRandom() {
  static TScRandomLFSR generator;
  return generator;
}

// ---- construction ----

TBigInteger::TBigInteger() : magnitude_{0} {}

TBigInteger::TBigInteger(rtl::Int64 value) : TBigInteger(value, false) {}

// With isPositive the 64 bits are read as unsigned, so -1 gives 2^64-1; without it the value keeps
// its sign. Negating the unsigned copy also handles the lowest Int64, whose signed negation would
// overflow.
TBigInteger::TBigInteger(rtl::Int64 value, bool isPositive) {
  std::uint64_t bits = static_cast<std::uint64_t>(value);
  if (!isPositive && value < 0) {
    negative_ = true;
    bits = 0 - bits;
  }
  magnitude_ = {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
  trim(magnitude_);
}

TBigInteger::TBigInteger(Words magnitude, bool negative) : magnitude_(std::move(magnitude)), negative_(negative) {
  Normalize();
}

TBigInteger::TBigInteger(const String& value, Integer radix) : magnitude_{0} {
  checkRadix(radix);
  const String text = rtl::UpperCase(rtl::Trim(value));
  std::size_t position = 0;
  const bool minus = !text.empty() && text[0] == u'-';
  if (minus) ++position;
  while (position < text.size() && text[position] == u'0') ++position;
  Words words{0};
  for (; position < text.size(); ++position) {
    const char16_t c = text[position];
    const int digit = c < 128 ? digitValue(static_cast<Byte>(c)) : -1;
    if (digit < 0 || digit >= radix) invalidArguments();
    // Multiplies the number so far by the radix and adds the digit as the initial carry: "1F" in
    // radix 16 goes from 1 to 1 * 16 + 15 = 31. Empty text leaves zero.
    std::uint64_t carry = static_cast<std::uint64_t>(digit);
    for (auto& w : words) {
      carry += std::uint64_t{w} * static_cast<std::uint64_t>(radix);
      w = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    if (carry != 0) words.push_back(static_cast<std::uint32_t>(carry));
  }
  trim(words);
  // Must be stored before the check below, since IsZero looks at magnitude_.
  magnitude_ = std::move(words);
  // "-0" does not give a negative value.
  if (minus && IsZero()) throw Exception(u"Value negative underflow");
  negative_ = minus;
}

TBigInteger::TBigInteger(const TBytes& data) : TBigInteger(data, 0, data.size()) {}

// Reads the bytes as an unsigned number, most significant first: 01 02 03 04 05 gives word 0 =
// 0x02030405 and word 1 = 1. No bytes at all give zero.
TBigInteger::TBigInteger(const TBytes& data, std::size_t offset, std::size_t count) {
  if (offset > data.size() || count > data.size() - offset) invalidArguments();
  magnitude_.assign((count + 3) / 4, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t fromEnd = count - 1 - i;
    magnitude_[fromEnd / 4] |= std::uint32_t{data[offset + i]} << (8 * (fromEnd % 4));
  }
  trim(magnitude_);
}

// The words arrive most significant first, so they are stored in reverse.
TBigInteger::TBigInteger(const Words& data) : magnitude_(data.rbegin(), data.rend()) { trim(magnitude_); }

// Copies value and sign only. The Barrett constant stays behind, and the copy computes its own
// when it is first used as a modulus.
TBigInteger::TBigInteger(const TBigInteger& other) : magnitude_(other.magnitude_), negative_(other.negative_) {}

TBigInteger::TBigInteger(TBigInteger&& other) noexcept
    : magnitude_(std::move(other.magnitude_)), negative_(other.negative_) {
  // The source becomes a valid zero; the empty vector left by a move would break the rule of at
  // least one word.
  other.magnitude_ = Words{0};
  other.negative_ = false;
  other.DiscardPrepared();
}

TBigInteger& TBigInteger::operator=(const TBigInteger& other) {
  if (this != &other) {
    // The cached constant belongs to the old value and would give wrong reductions for the new
    // one.
    DiscardPrepared();
    std::fill(magnitude_.begin(), magnitude_.end(), 0u);
    magnitude_ = other.magnitude_;
    negative_ = other.negative_;
  }
  return *this;
}

TBigInteger& TBigInteger::operator=(TBigInteger&& other) noexcept {
  if (this != &other) {
    DiscardPrepared();
    std::fill(magnitude_.begin(), magnitude_.end(), 0u);
    magnitude_ = std::move(other.magnitude_);
    negative_ = other.negative_;
    other.magnitude_ = Words{0};
    other.negative_ = false;
    other.DiscardPrepared();
  }
  return *this;
}

TBigInteger::~TBigInteger() {
  std::fill(magnitude_.begin(), magnitude_.end(), 0u);
  std::fill(barrettConstant_.begin(), barrettConstant_.end(), 0u);
}

void TBigInteger::Normalize() {
  trim(magnitude_);
  if (IsZero()) negative_ = false;
}

void TBigInteger::DiscardPrepared() {
  std::lock_guard guard(lock_);
  isPrepared_.store(false);
  std::fill(barrettConstant_.begin(), barrettConstant_.end(), 0u);
  barrettConstant_.clear();
}

// ---- arithmetic ----

int TBigInteger::Compare(const TBigInteger& bi) const {
  // Differing signs settle the order at once, which relies on zero never being marked negative.
  if (negative_ != bi.negative_) return negative_ ? -1 : 1;
  const int magnitudeOrder = compareMagnitude(magnitude_, bi.magnitude_);
  return negative_ ? -magnitudeOrder : magnitudeOrder;
}

// With opposite signs the smaller magnitude is taken from the larger, whose sign wins: 5 + (-8)
// gives 8 - 5 = 3, negative. This also meets subtractMagnitude's precondition.
TBigInteger TBigInteger::Add(const TBigInteger& bi) const {
  if (negative_ == bi.negative_) return TBigInteger(addMagnitude(magnitude_, bi.magnitude_), negative_);
  if (compareMagnitude(magnitude_, bi.magnitude_) >= 0)
    return TBigInteger(subtractMagnitude(magnitude_, bi.magnitude_), negative_);
  return TBigInteger(subtractMagnitude(bi.magnitude_, magnitude_), bi.negative_);
}

TBigInteger TBigInteger::Minus(const TBigInteger& bi) const { return Add(bi.Negate()); }

TBigInteger TBigInteger::Mul(const TBigInteger& bi) const {
  return TBigInteger(multiplyMagnitude(magnitude_, bi.magnitude_), negative_ != bi.negative_);
}

// Rounds toward zero, so -7 divided by 2 gives -3.
TBigInteger TBigInteger::Div_(const TBigInteger& bi) const {
  if (bi.IsZero()) invalidArguments();
  Words quotient;
  divideMagnitude(magnitude_, bi.magnitude_, &quotient, nullptr);
  return TBigInteger(std::move(quotient), negative_ != bi.negative_);
}

TBigInteger TBigInteger::Mod_(const TBigInteger& bi) const {
  if (bi.IsZero()) invalidArguments();
  Words remainder;
  divideMagnitude(magnitude_, bi.magnitude_, nullptr, &remainder);
  // Lifts the result into 0 to |bi|-1: for -7 mod 3 the magnitudes leave 1, and 3 - 1 = 2. Div_
  // rounds toward zero, so the two do not pair up for a negative dividend.
  if (negative_ && !isZero(remainder)) remainder = subtractMagnitude(bi.magnitude_, remainder);
  return TBigInteger(std::move(remainder), false);
}

TBigInteger TBigInteger::Negate() const { return TBigInteger(magnitude_, !negative_); }

TBigInteger TBigInteger::Abs() const { return TBigInteger(magnitude_, false); }

TBigInteger TBigInteger::Max_(const TBigInteger& bi) const { return Compare(bi) >= 0 ? *this : bi; }

TBigInteger TBigInteger::Min_(const TBigInteger& bi) const { return Compare(bi) <= 0 ? *this : bi; }

namespace {

template <typename Op>
TBigInteger bitwise(const Words& a, bool aNegative, const Words& b, bool bNegative, Op op,
                    TBigInteger (*make)(Words, bool)) {
  // The extra word leaves room for the sign bit above the larger magnitude. -1 And_ 5 is then an
  // all-ones pattern masked with 5, which gives 5.
  const std::size_t width = std::max(a.size(), b.size()) + 1;
  Words x = toTwosComplement(a, aNegative, width);
  const Words y = toTwosComplement(b, bNegative, width);
  for (std::size_t i = 0; i < width; ++i) x[i] = op(x[i], y[i]);
  Words magnitude;
  bool negative = false;
  fromTwosComplement(std::move(x), magnitude, negative);
  return make(std::move(magnitude), negative);
}

}  // namespace

TBigInteger TBigInteger::Or_(const TBigInteger& bi) const {
  return bitwise(magnitude_, negative_, bi.magnitude_, bi.negative_, [](std::uint32_t x, std::uint32_t y) { return x | y; },
                 [](Words m, bool n) { return TBigInteger(std::move(m), n); });
}

TBigInteger TBigInteger::And_(const TBigInteger& bi) const {
  return bitwise(magnitude_, negative_, bi.magnitude_, bi.negative_, [](std::uint32_t x, std::uint32_t y) { return x & y; },
                 [](Words m, bool n) { return TBigInteger(std::move(m), n); });
}

TBigInteger TBigInteger::Xor_(const TBigInteger& bi) const {
  return bitwise(magnitude_, negative_, bi.magnitude_, bi.negative_, [](std::uint32_t x, std::uint32_t y) { return x ^ y; },
                 [](Words m, bool n) { return TBigInteger(std::move(m), n); });
}

TBigInteger TBigInteger::Shl_(Integer shiftVal) const {
  if (shiftVal < 0) invalidArguments();
  return TBigInteger(shiftLeftMagnitude(magnitude_, static_cast<std::size_t>(shiftVal)), negative_);
}

TBigInteger TBigInteger::Shr_(Integer shiftVal) const {
  if (shiftVal < 0) invalidArguments();
  const auto bits = static_cast<std::size_t>(shiftVal);
  if (!negative_) return TBigInteger(shiftRightMagnitude(magnitude_, bits), false);
  // Rounds toward minus infinity, as a two's-complement shift does.
  const Words shifted = shiftRightMagnitude(subtractMagnitude(magnitude_, Words{1}), bits);
  // For -5 shifted by 1: (5 - 1) >> 1 = 2, plus 1 is 3, so the result is -3.
  return TBigInteger(addMagnitude(shifted, Words{1}), true);
}

// Euclid's algorithm on the magnitudes, ignoring signs. A smaller first operand is swapped by the
// first division, and if one operand is zero the other's magnitude is returned.
TBigInteger TBigInteger::gcd(const TBigInteger& bi) const {
  Words a = magnitude_;
  Words b = bi.magnitude_;
  while (!isZero(b)) {
    Words r;
    divideMagnitude(a, b, nullptr, &r);
    a = std::move(b);
    b = std::move(r);
  }
  return TBigInteger(std::move(a), false);
}

void TBigInteger::PrepareForBarrettReduction() const {
  if (isPrepared_.load(std::memory_order_acquire)) return;
  std::lock_guard guard(lock_);
  // Checked again under the lock, because another thread may have finished the work while this one
  // waited.
  if (isPrepared_.load(std::memory_order_relaxed)) return;
  if (IsZero()) invalidArguments();
  // mu = floor(b^(2k) / n), b = 2^32.
  Words power(2 * magnitude_.size() + 1, 0);
  // A single 1 above 2k zero words is b^(2k).
  power.back() = 1;
  divideMagnitude(power, magnitude_, &barrettConstant_, nullptr);
  // Set last: a reader that sees true through its acquire load also sees the finished constant.
  isPrepared_.store(true, std::memory_order_release);
}

Words TBigInteger::ReduceByBarrett(const Words& x) const {
  const std::size_t k = magnitude_.size();
  if (x.size() > 2 * k) {
    // Beyond the range the constant covers: plain division.
    Words remainder;
    divideMagnitude(x, magnitude_, nullptr, &remainder);
    return remainder;
  }
  // Estimates the quotient x / n by shifts and one multiplication, at most 2 too low. With n = 10
  // and x = 123, k is 1, mu is floor(2^64 / 10) and q3 is 12, so 123 - 120 leaves 3.
  const Words q3 = shiftRightMagnitude(multiplyMagnitude(shiftRightMagnitude(x, 32 * (k - 1)), barrettConstant_),
                                       32 * (k + 1));
  const auto lowWords = [k](Words w) {
    if (w.size() > k + 1) w.resize(k + 1);
    trim(w);
    return w;
  };
  // The difference is below 3n and fits in k + 1 words, so higher words need not be kept.
  const Words r1 = lowWords(x);
  const Words r2 = lowWords(multiplyMagnitude(q3, magnitude_));
  Words r;
  if (compareMagnitude(r1, r2) >= 0) {
    r = subtractMagnitude(r1, r2);
  } else {
    // Cutting off high words can leave r1 below r2; adding b^(k+1) restores the true difference.
    Words wrapped(k + 2, 0);
    wrapped[k + 1] = 1;
    r = subtractMagnitude(addMagnitude(r1, wrapped), r2);
  }
  while (compareMagnitude(r, magnitude_) >= 0) r = subtractMagnitude(r, magnitude_);
  return r;
}

TBigInteger TBigInteger::BarrettReduction(const TBigInteger& n) const {
  // The modulus must have been prepared beforehand; this method does not do it itself.
  if (!n.isPrepared_.load(std::memory_order_acquire)) invalidArguments();
  if (negative_) return Mod_(n);
  return TBigInteger(n.ReduceByBarrett(magnitude_), false);
}

TBigInteger TBigInteger::ModMul(const TBigInteger& bi, const TBigInteger& modulus) const {
  if (modulus.IsZero()) invalidArguments();
  const TBigInteger product = Mul(bi);
  if (product.negative_) return product.Mod_(modulus);
  // A non-negative modulus keeps its Barrett constant for the next call.
  const TBigInteger absolute = modulus.negative_ ? modulus.Abs() : TBigInteger();
  const TBigInteger& n = modulus.negative_ ? absolute : modulus;
  n.PrepareForBarrettReduction();
  return product.BarrettReduction(n);
}

TBigInteger TBigInteger::ModPow(const TBigInteger& exp, const TBigInteger& n) const {
  if (exp.negative_ || negative_) throw Exception(u"Only positive exponent is allowed");
  if (n.IsZero()) invalidArguments();
  const TBigInteger absolute = n.negative_ ? n.Abs() : TBigInteger();
  const TBigInteger& modulus = n.negative_ ? absolute : n;
  modulus.PrepareForBarrettReduction();
  const std::size_t k = modulus.magnitude_.size();
  const auto reduce = [&](const Words& product) {
    // Fewer words than the modulus means the product is already below it.
    return product.size() < k ? product : modulus.ReduceByBarrett(product);
  };
  Words base = Mod_(modulus).magnitude_;
  // 1 mod n, so that a modulus of 1 gives 0.
  Words result = modulus.ReduceByBarrett(Words{1});
  const Integer bits = exp.BitCount();
  // Walks the exponent from its lowest bit while base runs through base, base^2, base^4 and so on.
  // Exponent 5 (binary 101) multiplies in base and base^4; exponent 0 skips the loop and leaves 1
  // mod n.
  for (Integer bit = 0; bit < bits; ++bit) {
    if (exp.GetBit(bit)) result = reduce(multiplyMagnitude(result, base));
    if (bit + 1 == bits) break;
    base = reduce(multiplyMagnitude(base, base));
    // Further squarings of 1 stay 1, so the remaining exponent bits cannot change the result.
    if (base.size() == 1 && base[0] == 1) break;
  }
  std::fill(base.begin(), base.end(), 0u);
  return TBigInteger(std::move(result), false);
}

TBigInteger TBigInteger::ModInverse(const TBigInteger& modulus) const {
  if (modulus.IsZero()) invalidArguments();
  const TBigInteger m = modulus.Abs();
  // Extended Euclid keeping only the coefficient of self.
  TBigInteger oldR = Mod_(m);
  TBigInteger r = m;
  TBigInteger oldS(1);
  TBigInteger s(0);
  // In each round oldR equals oldS times this value modulo m, and r matches s likewise. For 3
  // modulo 7 the loop ends with oldR = 1 and oldS = -2, which Mod_ turns into 5; 3 * 5 = 15 leaves
  // 1.
  while (!r.IsZero()) {
    const TBigInteger quotient = oldR.Div_(r);
    TBigInteger nextR = oldR.Minus(quotient.Mul(r));
    oldR = std::move(r);
    r = std::move(nextR);
    TBigInteger nextS = oldS.Minus(quotient.Mul(s));
    oldS = std::move(s);
    s = std::move(nextS);
  }
  if (!oldR.Equal(TBigInteger(1))) throw Exception(u"The BigInteger value has no inverse");
  return oldS.Mod_(m);
}

// ---- in-place operations ----

void TBigInteger::SetToZero() {
  DiscardPrepared();
  std::fill(magnitude_.begin(), magnitude_.end(), 0u);
  magnitude_ = Words{0};
  negative_ = false;
}

void TBigInteger::XorSelf(const TBigInteger& bi) { *this = Xor_(bi); }

// Shifts the magnitude only, so -3 becomes -1, whereas Shr_(1) gives -2. Normalize clears the sign
// when -1 becomes 0.
void TBigInteger::Shr_1() {
  DiscardPrepared();
  magnitude_ = shiftRightMagnitude(magnitude_, 1);
  Normalize();
}

void TBigInteger::SetBit(Integer bitNum) {
  if (bitNum < 0) invalidArguments();
  DiscardPrepared();
  const auto word = static_cast<std::size_t>(bitNum) / 32;
  // Growth needs no trim afterwards, since the new top word receives the bit.
  if (magnitude_.size() <= word) magnitude_.resize(word + 1, 0);
  magnitude_[word] |= 1u << (bitNum % 32);
}

void TBigInteger::GenRandomBits(Integer bits, IScRandom* rand) {
  if (rand == nullptr) throw Exception(u"Internal Error");
  if (bits < 1) invalidArguments();
  DiscardPrepared();
  const auto wordCount = (static_cast<std::size_t>(bits) + 31) / 32;
  TBytes bytes(wordCount * 4);
  rand->Random(bytes.data(), bytes.size());
  magnitude_.assign(wordCount, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) magnitude_[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
  std::fill(bytes.begin(), bytes.end(), Byte{0});
  const unsigned topBit = static_cast<unsigned>((bits - 1) % 32);
  auto& top = magnitude_.back();
  // Forces a length of exactly the requested bits. For 40 bits there are two words and topBit is
  // 7: the mask 0xFF clears the excess and 0x80 sets the top bit. Bit 31 is treated apart because
  // a 32-bit shift by 32 is undefined.
  top &= topBit == 31 ? 0xFFFFFFFFu : ((1u << (topBit + 1)) - 1);
  top |= 1u << topBit;
  negative_ = false;
}

// ---- queries ----

Integer TBigInteger::GetBit(Integer bitNum) const {
  if (bitNum < 0) return 0;
  const auto word = static_cast<std::size_t>(bitNum) / 32;
  if (word >= magnitude_.size()) return 0;
  return static_cast<Integer>((magnitude_[word] >> (bitNum % 32)) & 1);
}

Integer TBigInteger::BitCount() const {
  if (negative_) throw Exception(u"Value negative underflow");
  if (IsZero()) return 0;
  // 256 has 23 leading zeros in its single word, giving 32 - 23 = 9 bits. Zero was returned
  // earlier because __builtin_clz(0) is undefined.
  return static_cast<Integer>(32 * (magnitude_.size() - 1)) + 32 - __builtin_clz(magnitude_.back());
}

// Gives the low 64 bits, in two's complement for a negative value, so -1 yields all ones; higher
// words are dropped.
rtl::UInt64 TBigInteger::LongValue() const {
  std::uint64_t low = magnitude_[0];
  if (magnitude_.size() > 1) low |= std::uint64_t{magnitude_[1]} << 32;
  return negative_ ? 0 - low : low;
}

rtl::Cardinal TBigInteger::IntValue() const { return static_cast<rtl::Cardinal>(LongValue()); }

String TBigInteger::ToString(Integer radix) const {
  checkRadix(radix);
  if (IsZero()) return u"0";
  // Peel off as many digits per division as fit in one word.
  std::uint32_t chunk = static_cast<std::uint32_t>(radix);
  int digitsPerChunk = 1;
  // For radix 10 this stops at 10^9 with nine digits, since 10^10 no longer fits in 32 bits.
  while (std::uint64_t{chunk} * static_cast<std::uint64_t>(radix) <= 0xFFFFFFFFu) {
    chunk *= static_cast<std::uint32_t>(radix);
    ++digitsPerChunk;
  }
  static constexpr char16_t kDigits[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Words rest = magnitude_;
  String reversed;
  while (!isZero(rest)) {
    std::uint32_t part = divideBySmall(rest, chunk);
    // Zeros inside the number must be written while higher digits remain: 1000000005 first gives
    // part 5 and rest 1, so 5 and eight zeros come out before the final 1.
    for (int i = 0; i < digitsPerChunk && (part != 0 || !isZero(rest)); ++i) {
      reversed += kDigits[part % static_cast<std::uint32_t>(radix)];
      part /= static_cast<std::uint32_t>(radix);
    }
  }
  if (negative_) reversed += u'-';
  return String(reversed.rbegin(), reversed.rend());
}

// Writes the magnitude with the most significant byte first and without leading zeros; the sign is
// not represented, and zero gives a single 0 byte.
TBytes TBigInteger::GetBytes() const {
  TBytes bytes;
  for (std::size_t i = magnitude_.size() * 4; i-- > 0;) {
    const Byte b = static_cast<Byte>(magnitude_[i / 4] >> (8 * (i % 4)));
    if (bytes.empty() && b == 0) continue;
    bytes.push_back(b);
  }
  if (bytes.empty()) bytes.push_back(0);
  return bytes;
}

// Pads on the left to a fixed width: 65537 in 4 bytes is 00 01 00 01. A value that needs more
// bytes raises instead of being cut.
TBytes TBigInteger::GetBytes(Integer count) const {
  if (count < 1) invalidArguments();
  const TBytes minimal = IsZero() ? TBytes{} : GetBytes();
  if (minimal.size() > static_cast<std::size_t>(count)) invalidArguments();
  TBytes bytes(static_cast<std::size_t>(count) - minimal.size(), 0);
  bytes.insert(bytes.end(), minimal.begin(), minimal.end());
  return bytes;
}

TBytes TBigInteger::GetBytesLE() const {
  TBytes bytes = GetBytes();
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

bool TBigInteger::IsProbablePrime(Integer confidence) const {
  const TBigInteger v = Abs();
  for (std::uint32_t p : smallPrimes()) {
    // Stops before a small prime would be divided by itself and rejected: for 7 only 2, 3 and 5
    // are tried.
    if (v.magnitude_.size() == 1 && p >= v.magnitude_[0]) break;
    Words copy = v.magnitude_;
    if (divideBySmall(copy, p) == 0) return false;
  }
  if (v.magnitude_.size() == 1 && v.magnitude_[0] < 4) return v.magnitude_[0] >= 2;
  if (!v.IsOdd()) return false;
  const TBigInteger one(1);
  const TBigInteger vMinusOne = v.Minus(one);
  // Splits v - 1 into 2^s * d with d odd; 13 gives 12 = 4 * 3, so s = 2 and d = 3. The loop ends
  // because v - 1 is not zero here.
  Integer s = 0;
  while (vMinusOne.GetBit(s) == 0) ++s;
  const TBigInteger d = vMinusOne.Shr_(s);
  const TBigInteger vMinusTwo = v.Minus(TBigInteger(2));
  const Integer bits = v.BitCount();
  IScRandom& rand = PrimeTestRandom();
  for (Integer round = 0; round < confidence; ++round) {
    // A base drawn uniformly from [2, v-2] by rejection.
    TBigInteger a;
    do {
      TBytes bytes(4 * v.magnitude_.size());
      rand.Random(bytes.data(), bytes.size());
      a.magnitude_.assign(v.magnitude_.size(), 0);
      for (std::size_t i = 0; i < bytes.size(); ++i) a.magnitude_[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
      // Trims the draw to the bit length of v; otherwise a value with a short top word would often
      // draw bases far too large and repeat the loop.
      if (bits % 32 != 0) a.magnitude_.back() &= (1u << (bits % 32)) - 1;
      trim(a.magnitude_);
    } while (a.Less(TBigInteger(2)) || a.Greater(vMinusTwo));
    if (!a.gcd(v).Equal(one)) return false;
    TBigInteger y = a.ModPow(d, v);
    if (y.Equal(one) || y.Equal(vMinusOne)) continue;
    bool passed = false;
    // For a prime v, squaring must meet v - 1 within s - 1 steps unless the round already passed
    // above. A base that never gets there proves v composite, while passing just makes primality
    // more likely.
    for (Integer i = 1; i < s && !passed; ++i) {
      y = y.Mul(y).Mod_(v);
      passed = y.Equal(vMinusOne);
    }
    if (!passed) return false;
  }
  return true;
}

TBigInteger TBigInteger::GenPseudoPrime(Integer bits, Integer confidence, IScRandom* rand) {
  // One bit allows only the value 1, which no search would ever leave.
  if (bits < 2) invalidArguments();
  TBigInteger candidate;
  do {
    candidate.GenRandomBits(bits, rand);
    // Makes the candidate odd without changing its length; for 2 bits this always gives 3.
    candidate.SetBit(0);
  } while (!candidate.IsProbablePrime(confidence));
  return candidate;
}

// The destination must already be large enough; it is not resized. Returns the number of bytes
// written, so 258 stores 02 01 and returns 2, and zero still takes one byte.
Integer TBigInteger::PutBigIntegerLE(const TBigInteger& bi, TBytes& dest, std::size_t offset) {
  const TBytes bytes = bi.GetBytesLE();
  if (offset > dest.size() || bytes.size() > dest.size() - offset) invalidArguments();
  std::copy(bytes.begin(), bytes.end(), dest.begin() + static_cast<std::ptrdiff_t>(offset));
  return static_cast<Integer>(bytes.size());
}

// Turns little-endian input into big-endian bytes, the order the TBytes constructor reads. High
// zero bytes at the end of the range are dropped but one byte is kept: 02 01 00 gives 01 02, and
// 00 00 gives 00.
TBytes TBigInteger::GetBigIntegerLE(const TBytes& src, std::size_t offset, std::size_t count) {
  if (offset > src.size() || count > src.size() - offset) invalidArguments();
  std::size_t length = count;
  while (length > 1 && src[offset + length - 1] == 0) --length;
  TBytes bytes(src.begin() + static_cast<std::ptrdiff_t>(offset),
               src.begin() + static_cast<std::ptrdiff_t>(offset + length));
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

TBytes TBigInteger::GetBigIntegerLE(const TBytes& src) { return GetBigIntegerLE(src, 0, src.size()); }

}  // namespace velmora::dac
