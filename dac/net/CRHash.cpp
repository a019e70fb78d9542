/*
 * Computes MD4, MD5, SHA-1 and SHA-256 digests incrementally. HashBuffer cuts the input into
 * 64-byte blocks and hands each to the virtual TransformBlock64, which folds it into digest_;
 * bytes short of a block wait in buffer_. FinishHash pads that rest, compresses it and writes out
 * as many digest_ words as GetHashSize asks for. The derived classes replace the compression, the
 * start values or the byte order, but share the counter, the buffer and the padding. Finishing
 * overwrites this shared state, so Initialize must run before the next message.
 */
#include "dac/net/CRHash.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "dac/core/CLRClasses.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::TBytes;

namespace {

// n must lie in 1..31: with n = 0 the second shift would be by 32, which is undefined for a 32-bit
// value. rotl(0x80000001, 1) gives 3.
std::uint32_t rotl(std::uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }
std::uint32_t rotr(std::uint32_t v, unsigned n) { return (v >> n) | (v << (32 - n)); }

constexpr std::size_t kBlockSize = 64;

constexpr std::uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Four rotation counts for each round of 16 steps: step 21 reads entry (21 / 16) * 4 + 21 % 4 = 5,
// a rotation by 9.
constexpr unsigned kMd5Shifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

constexpr std::uint32_t kSha256Constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

}  // namespace

// ---- MD4: the shared engine ----

THash_MD4::THash_MD4() { THash_MD4::Initialize(); }

THash_MD4::~THash_MD4() {
  buffer_.fill(0);
  digest_.fill(0);
}

void THash_MD4::Initialize() {
  count_ = 0;
  buffer_.fill(0);
  // MD4 and MD5 work on the first four words only; the fifth is used by SHA-1, and the last three
  // by SHA-256, which sets all eight itself.
  digest_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0, 0, 0, 0};
}

// With 60 bytes pending and 100 more arriving, 4 bytes complete the buffered block, one block is
// compressed in place and 32 bytes are left in buffer_. count_ is then 160, and 160 % 64 = 32
// tells the next call where to go on.
void THash_MD4::HashBuffer(const Byte* data, std::size_t count) {
  if (data == nullptr || count == 0) return;
  // Must be read before count_ grows, because the fill level of buffer_ is kept nowhere else.
  std::size_t pending = static_cast<std::size_t>(count_ % 64);
  count_ += count;
  if (pending > 0) {
    const std::size_t take = std::min(count, 64 - pending);
    std::memcpy(buffer_.data() + pending, data, take);
    data += take;
    count -= take;
    pending += take;
    if (pending < 64) return;
    TransformBlock64(buffer_.data());
  }
  // Whole blocks straight from the caller's data.
  for (; count >= 64; data += 64, count -= 64) TransformBlock64(data);
  if (count > 0) std::memcpy(buffer_.data(), data, count);
}

// Appends the 0x80 mark, zeros and the message length in bits, which fills the last 8 bytes of the
// final block. The length is little-endian for MD4 and MD5, big-endian for the SHA classes.
void THash_MD4::PadWithBitCount(bool bigEndian) {
  const std::size_t position = static_cast<std::size_t>(count_ % 64);
  buffer_[position] = 0x80;
  // Clears what an earlier block left behind the mark; those bytes would otherwise enter the
  // digest.
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(position) + 1, buffer_.end(), Byte{0});
  // The mark and the length need 9 bytes, so a rest of 55 bytes still fits (55 + 1 + 8 = 64),
  // while 56 or more push the length into a block of its own.
  if (position > 55) {
    TransformBlock64(buffer_.data());
    buffer_.fill(0);
  }
  const std::uint64_t bits = count_ * 8;
  if (bigEndian)
    WriteBigEndian<8>(buffer_, 56, bits);
  else
    WriteLittleEndian<8>(buffer_, 56, bits);
  TransformBlock64(buffer_.data());
}

void THash_MD4::PadFinalBlock() { PadWithBitCount(false); }

// A hash size of 16 writes the words 0..3, low byte first. The digest comes from the padded state,
// so a second call without Initialize would not give the same result.
TBytes THash_MD4::FinishHash() {
  PadFinalBlock();
  TBytes digest(static_cast<std::size_t>(GetHashSize()));
  for (std::size_t i = 0; i < digest.size() / 4; ++i) WriteLittleEndian<4>(digest, 4 * i, digest_[i]);
  return digest;
}

void THash_MD4::TransformBlock64(const Byte* block) {
  std::uint32_t x[16];
  for (std::size_t i = 0; i < 16; ++i) x[i] = ReadLittleEndian<4>(std::span(block, kBlockSize), 4 * i);
  std::uint32_t a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3];
  const auto f = [](std::uint32_t x_, std::uint32_t y, std::uint32_t z) { return (x_ & y) | (~x_ & z); };
  const auto g = [](std::uint32_t x_, std::uint32_t y, std::uint32_t z) { return (x_ & y) | (x_ & z) | (y & z); };
  const auto h = [](std::uint32_t x_, std::uint32_t y, std::uint32_t z) { return x_ ^ y ^ z; };
  constexpr unsigned shifts1[4] = {3, 7, 11, 19};
  constexpr unsigned shifts2[4] = {3, 5, 9, 13};
  constexpr unsigned shifts3[4] = {3, 9, 11, 15};
  // Rounds two and three read the same 16 words in another sequence, so step 1 of round two takes
  // x[4], not x[1].
  constexpr std::size_t order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  constexpr std::size_t order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  // Each step updates the word in turn a, d, c, b, from the other three.
  std::uint32_t* const order[4][4] = {{&a, &b, &c, &d}, {&d, &a, &b, &c}, {&c, &d, &a, &b}, {&b, &c, &d, &a}};
  // The pointer table stands in for renaming the variables: at i = 1 the row is d, a, b, c, so d
  // becomes rotl(d + f(a, b, c) + x[1], 7).
  for (std::size_t i = 0; i < 16; ++i) {
    auto* const* r = order[i % 4];
    *r[0] = rotl(*r[0] + f(*r[1], *r[2], *r[3]) + x[i], shifts1[i % 4]);
  }
  for (std::size_t i = 0; i < 16; ++i) {
    auto* const* r = order[i % 4];
    *r[0] = rotl(*r[0] + g(*r[1], *r[2], *r[3]) + x[order2[i]] + 0x5a827999, shifts2[i % 4]);
  }
  for (std::size_t i = 0; i < 16; ++i) {
    auto* const* r = order[i % 4];
    *r[0] = rotl(*r[0] + h(*r[1], *r[2], *r[3]) + x[order3[i]] + 0x6ed9eba1, shifts3[i % 4]);
  }
  // Adding to the old chaining values, not replacing them, is what links this block to those
  // before it.
  digest_[0] += a;
  digest_[1] += b;
  digest_[2] += c;
  digest_[3] += d;
  std::memset(x, 0, sizeof x);
}

// ---- MD5 ----

void THash_MD5::TransformBlock64(const Byte* block) {
  std::uint32_t x[16];
  for (std::size_t i = 0; i < 16; ++i) x[i] = ReadLittleEndian<4>(std::span(block, kBlockSize), 4 * i);
  std::uint32_t a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3];
  // Each round of 16 steps has its own mixing function and its own walk through the words. Step 17
  // lies in the second round and reads word (5 * 17 + 1) % 16 = 6.
  for (std::size_t i = 0; i < 64; ++i) {
    std::uint32_t f = 0;
    std::size_t g = 0;
    switch (i / 16) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
    }
    // Computed before the four roles shift, since it needs the old a, b, c and d.
    const std::uint32_t next = b + rotl(a + f + kMd5Sine[i] + x[g], kMd5Shifts[(i / 16) * 4 + i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  digest_[0] += a;
  digest_[1] += b;
  digest_[2] += c;
  digest_[3] += d;
  std::memset(x, 0, sizeof x);
}

// ---- SHA family ----

void THash_SHA::PadFinalBlock() { PadWithBitCount(true); }

// Differs from the MD4 version only in writing each word high byte first. For SHA-1 the size of 20
// takes five of the eight words.
TBytes THash_SHA::FinishHash() {
  PadFinalBlock();
  TBytes digest(static_cast<std::size_t>(GetHashSize()));
  for (std::size_t i = 0; i < digest.size() / 4; ++i) WriteBigEndian<4>(digest, 4 * i, digest_[i]);
  return digest;
}

// While the base constructor runs, virtual calls do not reach this class, so the start state is
// set again here.
THash_SHA1::THash_SHA1() { THash_SHA1::Initialize(); }

void THash_SHA1::Initialize() {
  THash_MD4::Initialize();
  digest_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0, 0, 0, 0};
}

void THash_SHA1::TransformBlock64(const Byte* block) {
  std::uint32_t w[80];
  for (std::size_t i = 0; i < 16; ++i) w[i] = ReadBigEndian<4>(std::span(block, kBlockSize), 4 * i);
  // Stretches 16 message words to 80; w[16] is w[13] ^ w[8] ^ w[2] ^ w[0] rotated left by 1.
  for (std::size_t i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  std::uint32_t a = digest_[0], b = digest_[1], c = digest_[2], d = digest_[3], e = digest_[4];
  for (std::size_t i = 0; i < 80; ++i) {
    std::uint32_t f = 0;
    std::uint32_t k = 0;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    const std::uint32_t temp = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  digest_[0] += a;
  digest_[1] += b;
  digest_[2] += c;
  digest_[3] += d;
  digest_[4] += e;
  std::memset(w, 0, sizeof w);
}

// Needed because the base constructor has left the MD4 start words in digest_.
THash_SHA2_256::THash_SHA2_256() { THash_SHA2_256::Initialize(); }

void THash_SHA2_256::Initialize() {
  THash_MD4::Initialize();
  digest_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
}

void THash_SHA2_256::TransformBlock64(const Byte* block) {
  std::uint32_t w[64];
  for (std::size_t i = 0; i < 16; ++i) w[i] = ReadBigEndian<4>(std::span(block, kBlockSize), 4 * i);
  // Stretches 16 message words to 64: w[16] adds w[0], the mix of w[1], w[9] and the mix of w[14],
  // modulo 2^32.
  for (std::size_t i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t v[8];
  std::copy(digest_.begin(), digest_.end(), v);
  for (std::size_t i = 0; i < 64; ++i) {
    const std::uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
    const std::uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const std::uint32_t temp1 = v[7] + s1 + choose + kSha256Constants[i] + w[i];
    const std::uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
    const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    const std::uint32_t temp2 = s0 + majority;
    // The words move down from the last to the first, so that none is overwritten before it has
    // been copied; v[4] and v[0] also take in the new sums.
    v[7] = v[6];
    v[6] = v[5];
    v[5] = v[4];
    v[4] = v[3] + temp1;
    v[3] = v[2];
    v[2] = v[1];
    v[1] = v[0];
    v[0] = temp1 + temp2;
  }
  for (std::size_t i = 0; i < 8; ++i) digest_[i] += v[i];
  std::memset(w, 0, sizeof w);
  std::memset(v, 0, sizeof v);
}

}  // namespace velmora::dac
