/*
 * Implements the key schedules and raw block transforms of Blowfish, AES, DES, triple DES,
 * CAST-128 and RC4 on top of TSymmetricAlgorithm, whose constructor receives the block size and
 * the key sizes. ScheduleKey expands a key into member arrays, and EncryptBlock and DecryptBlock
 * then work in place on the caller's buffer using those arrays, so a key must be scheduled before
 * any data is processed. The block ciphers leave their schedule unchanged while processing,
 * whereas RC4 advances its state with each byte. AES and DES also read lookup tables that are
 * built once, on first use, and shared by all instances. WipeSchedule zeroes the key-dependent
 * members and is also run by the destructors.
 */
#include "dac/net/CRCipher.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "dac/core/CLRClasses.h"
#include "dac/net/CRCipherTables.h"

namespace velmora::dac {

using rtl::Byte;

namespace {

std::uint32_t rotateLeft(std::uint32_t v, unsigned n) {
  // Counts are taken modulo 32, and zero is handled apart because shifting a 32-bit value by 32 is
  // undefined.
  n &= 31;
  return n == 0 ? v : (v << n) | (v >> (32 - n));
}

// A count of 0 becomes 32 here, which rotateLeft masks back to 0.
std::uint32_t rotateRight(std::uint32_t v, unsigned n) { return rotateLeft(v, 32 - (n & 31)); }

// Needs a container with a value_type, such as std::array; it does not descend usefully into
// nested arrays, so callers loop over those themselves.
template <typename T>
void wipe(T& value) {
  std::fill(std::begin(value), std::end(value), typename T::value_type{});
}

// ---- AES tables, derived once from the field arithmetic ----

Byte gfMultiply(Byte a, Byte b) {
  // Shift-and-add multiplication in GF(2^8): a is doubled once per bit of b and added by XOR where
  // that bit is set. For example 0x57 times 3 is 0x57 ^ 0xAE = 0xF9.
  Byte result = 0;
  while (b != 0) {
    if (b & 1) result ^= a;
    // The cast drops the bit shifted out of the byte, and 0x1B stands in for it modulo x^8 + x^4 +
    // x^3 + x + 1, so 0x80 doubles to 0x1B.
    a = static_cast<Byte>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return result;
}

// Each 32-bit entry merges the S-box lookup with one column of the MixColumns matrix (encrypt) or
// of its inverse (decrypt), so a full round takes four lookups and a key XOR per column. Tables 1
// to 3 are byte rotations of table 0, one for each byte position within the column.
struct AesTables {
  Byte sbox[256];
  Byte inverseSbox[256];
  std::uint32_t encrypt[4][256];
  std::uint32_t decrypt[4][256];

  AesTables() {
    // Walk the multiplicative group with generator 3; q runs through the inverses.
    Byte p = 1;
    Byte q = 1;
    // Each pass multiplies p by 3 and divides q by 3, which keeps p * q = 1. After the first pass
    // p is 0x03 and q is 0xF6.
    do {
      p = static_cast<Byte>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
      q = static_cast<Byte>(q ^ (q << 1));
      q = static_cast<Byte>(q ^ (q << 2));
      q = static_cast<Byte>(q ^ (q << 4));
      if (q & 0x80) q ^= 0x09;
      const auto rotl8 = [](Byte x, int n) { return static_cast<Byte>((x << n) | (x >> (8 - n))); };
      // The affine step of the S-box, applied to the inverse q. With p = 0x03 and q = 0xF6 the
      // rotations XOR to 0x18, and 0x18 ^ 0x63 gives sbox[3] = 0x7B.
      sbox[p] = static_cast<Byte>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
    } while (p != 1);
    // Zero has no inverse and the walk above never reaches it, so its entry is the affine constant
    // alone.
    sbox[0] = 0x63;
    // The S-box is a permutation of the byte values, so this fills every entry of the inverse; the
    // decrypt words below depend on it.
    for (int i = 0; i < 256; ++i) inverseSbox[sbox[i]] = static_cast<Byte>(i);
    for (int i = 0; i < 256; ++i) {
      const Byte s = sbox[i];
      // The column (2s, s, s, 3s), top byte first. For i = 0, s is 0x63 and the word is
      // 0xC66363A5.
      const std::uint32_t e = (std::uint32_t{gfMultiply(s, 2)} << 24) | (std::uint32_t{s} << 16) |
                              (std::uint32_t{s} << 8) | gfMultiply(s, 3);
      const Byte v = inverseSbox[i];
      // The inverse matrix has the column (14, 9, 13, 11), applied after the inverse S-box.
      const std::uint32_t d = (std::uint32_t{gfMultiply(v, 14)} << 24) | (std::uint32_t{gfMultiply(v, 9)} << 16) |
                              (std::uint32_t{gfMultiply(v, 13)} << 8) | gfMultiply(v, 11);
      for (unsigned t = 0; t < 4; ++t) {
        encrypt[t][i] = rotateRight(e, 8 * t);
        decrypt[t][i] = rotateRight(d, 8 * t);
      }
    }
  }
};

// The function-local static is built on the first call, and the language guarantees that
// concurrent first calls construct it only once.
const AesTables& aes() {
  static const AesTables tables;
  return tables;
}

// ---- DES tables ----

constexpr Byte kDesInitialPermutation[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr Byte kDesP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr Byte kDesPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr Byte kDesPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr Byte kDesShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr Byte kDesSboxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8, 15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit n (1-based from the most significant of width bits) of value.
std::uint64_t bitOf(std::uint64_t value, unsigned width, unsigned n) { return (value >> (width - n)) & 1; }

// Table entries are 1-based from the most significant input bit, and table[0] selects the most
// significant output bit. With a 64-bit input, an entry of 58 picks the bit at shift 6.
std::uint64_t permute(std::uint64_t input, unsigned inputWidth, const Byte* table, unsigned outputWidth) {
  std::uint64_t output = 0;
  for (unsigned i = 0; i < outputWidth; ++i) output = (output << 1) | bitOf(input, inputWidth, table[i]);
  return output;
}

// Precomputed forms of the DES permutations, so that a block needs only table lookups, XORs and
// rotations instead of moving bits singly.
struct DesTables {
  // S-box and P permutation combined: the 32-bit output of S-box i for a 6-bit input.
  std::uint32_t sp[8][64];
  // The initial and final permutations, one 64-bit contribution per byte position and value.
  std::uint64_t initial[8][256];
  std::uint64_t final[8][256];

  DesTables() {
    Byte finalPermutation[64];
    // Inverts the initial permutation: its first entry is 58, so element 57 of the inverse becomes
    // 1, sending bit 1 back to place 58.
    for (Byte i = 0; i < 64; ++i) finalPermutation[kDesInitialPermutation[i] - 1] = static_cast<Byte>(i + 1);
    for (unsigned box = 0; box < 8; ++box)
      for (unsigned v = 0; v < 64; ++v) {
        // The outer two bits of the six select the row and the middle four the column. For v = 27
        // (011011) that is row 1, column 13, which in the first box holds 5.
        const unsigned row = ((v >> 4) & 2) | (v & 1);
        const unsigned column = (v >> 1) & 0x0F;
        // The four-bit result is put at the nibble of its box, the first box topmost, because the
        // P permutation expects the whole 32-bit word. P can be applied to each box separately
        // since the boxes fill disjoint bits.
        const std::uint64_t s = std::uint64_t{kDesSboxes[box][row * 16 + column]} << (28 - 4 * box);
        sp[box][v] = static_cast<std::uint32_t>(permute(s, 32, kDesP, 32));
      }
    for (unsigned position = 0; position < 8; ++position)
      for (unsigned v = 0; v < 256; ++v) {
        // The byte value is placed at its position with all other bits zero, so each entry holds
        // only the output bits which that byte contributes.
        const std::uint64_t input = std::uint64_t{v} << (56 - 8 * position);
        initial[position][v] = permute(input, 64, kDesInitialPermutation, 64);
        final[position][v] = permute(input, 64, finalPermutation, 64);
      }
  }
};

// Built once on first use, in the same way as aes().
const DesTables& des() {
  static const DesTables tables;
  return tables;
}

// Distinct input bits land on distinct output bits, so the eight per-byte contributions can simply
// be ORed together.
std::uint64_t permuteBytes(std::uint64_t value, const std::uint64_t (&table)[8][256]) {
  std::uint64_t result = 0;
  for (unsigned position = 0; position < 8; ++position) result |= table[position][(value >> (56 - 8 * position)) & 0xFF];
  return result;
}

}  // namespace

// ---- Blowfish ----

TCipher_Blowfish::TCipher_Blowfish() : TSymmetricAlgorithm(8, TKeySizes{448, 32, 8}) {}

TCipher_Blowfish::~TCipher_Blowfish() { WipeSchedule(); }

// s_ holds nested arrays, so its boxes are wiped one at a time.
void TCipher_Blowfish::WipeSchedule() {
  for (auto& box : s_) wipe(box);
  wipe(p_);
}

// The additions wrap modulo 2^32. The order of addition, XOR and addition is part of the cipher
// and cannot be regrouped.
std::uint32_t TCipher_Blowfish::Round(std::uint32_t x) const {
  return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

// Sixteen Feistel rounds on P entries 0 to 15, with entries 16 and 17 applied at the end.
// ScheduleKey runs this too, while the tables it reads are still being replaced.
void TCipher_Blowfish::EncryptHalves(std::uint32_t& left, std::uint32_t& right) const {
  for (int i = 0; i < 16; ++i) {
    left ^= p_[static_cast<std::size_t>(i)];
    right ^= Round(left);
    std::swap(left, right);
  }
  // Undoes the swap of the last round, so that the final two P entries meet the right halves.
  std::swap(left, right);
  right ^= p_[16];
  left ^= p_[17];
}

// The count is ignored: exactly 8 bytes are read and overwritten.
void TCipher_Blowfish::EncryptBlock(Byte* data, std::size_t) {
  const std::span<Byte> block(data, 8);
  std::uint32_t left = ReadBigEndian<4>(block, 0);
  std::uint32_t right = ReadBigEndian<4>(block, 4);
  EncryptHalves(left, right);
  WriteBigEndian<4>(block, 0, left);
  WriteBigEndian<4>(block, 4, right);
}

void TCipher_Blowfish::DecryptBlock(Byte* data, std::size_t) {
  const std::span<Byte> block(data, 8);
  std::uint32_t left = ReadBigEndian<4>(block, 0);
  std::uint32_t right = ReadBigEndian<4>(block, 4);
  // The same network as EncryptHalves with the P entries taken backwards, 17 down to 2 in the
  // rounds and then 1 and 0; the S-boxes are used unchanged.
  for (int i = 17; i > 1; --i) {
    left ^= p_[static_cast<std::size_t>(i)];
    right ^= Round(left);
    std::swap(left, right);
  }
  std::swap(left, right);
  right ^= p_[1];
  left ^= p_[0];
  WriteBigEndian<4>(block, 0, left);
  WriteBigEndian<4>(block, 4, right);
}

// Restarts from the constant tables, so nothing of an earlier key survives. keyLength must not be
// zero because it is used as a modulus.
void TCipher_Blowfish::ScheduleKey(const Byte* key, std::size_t keyLength) {
  for (std::size_t box = 0; box < 4; ++box)
    std::copy(std::begin(cipher_tables::kBlowfishS[box]), std::end(cipher_tables::kBlowfishS[box]), s_[box].begin());
  std::size_t k = 0;
  for (std::size_t i = 0; i < 18; ++i) {
    std::uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      // Key bytes are taken big-endian and repeat cyclically across the 18 words. With a 5-byte
      // key the first word is k0 k1 k2 k3 and the second k4 k0 k1 k2.
      word = (word << 8) | key[k];
      k = (k + 1) % keyLength;
    }
    p_[i] = cipher_tables::kBlowfishP[i] ^ word;
  }
  // Both halves start at zero and are never reset: each encryption takes the previous output as
  // input and already uses the entries replaced so far. The order, all of P and then the S-boxes
  // in turn, therefore determines the result. It takes 9 + 512 = 521 encryptions in total.
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  for (std::size_t i = 0; i < 18; i += 2) {
    EncryptHalves(left, right);
    p_[i] = left;
    p_[i + 1] = right;
  }
  for (auto& box : s_)
    for (std::size_t i = 0; i < 256; i += 2) {
      EncryptHalves(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
}

// ---- AES ----

TCipher_Rijndael::TCipher_Rijndael() : TSymmetricAlgorithm(16, TKeySizes{256, 128, 64}) {}

TCipher_Rijndael::~TCipher_Rijndael() { WipeSchedule(); }

void TCipher_Rijndael::WipeSchedule() {
  wipe(encryptKeys_);
  wipe(decryptKeys_);
  rounds_ = 0;
}

// Keys of 16, 24 and 32 bytes give nk = 4, 6 and 8, hence 10, 12 and 14 rounds and 44, 52 and 60
// schedule words.
void TCipher_Rijndael::ScheduleKey(const Byte* key, std::size_t keyLength) {
  const auto& t = aes();
  const std::size_t nk = keyLength / 4;
  rounds_ = static_cast<rtl::Integer>(nk + 6);
  const std::size_t total = 4 * (static_cast<std::size_t>(rounds_) + 1);
  for (std::size_t i = 0; i < nk; ++i) encryptKeys_[i] = ReadBigEndian<4>(std::span(key, keyLength), 4 * i);
  std::uint32_t roundConstant = 0x01000000;
  const auto subWord = [&t](std::uint32_t w) {
    return (std::uint32_t{t.sbox[w >> 24]} << 24) | (std::uint32_t{t.sbox[(w >> 16) & 0xFF]} << 16) |
           (std::uint32_t{t.sbox[(w >> 8) & 0xFF]} << 8) | t.sbox[w & 0xFF];
  };
  for (std::size_t i = nk; i < total; ++i) {
    std::uint32_t temp = encryptKeys_[i - 1];
    if (i % nk == 0) {
      // Once per nk words the previous word is rotated by a byte, substituted and mixed with the
      // round constant.
      temp = subWord(rotateLeft(temp, 8)) ^ roundConstant;
      // The constant is doubled in GF(2^8) within its top byte, running 0x01, 0x02 and so on to
      // 0x80, then 0x1B.
      roundConstant = std::uint32_t{gfMultiply(static_cast<Byte>(roundConstant >> 24), 2)} << 24;
    } else if (nk > 6 && i % nk == 4) {
      temp = subWord(temp);
    }
    encryptKeys_[i] = encryptKeys_[i - nk] ^ temp;
  }
  // The decryption schedule runs backwards, with InvMixColumns on the inner round keys.
  const auto rounds = static_cast<std::size_t>(rounds_);
  for (std::size_t round = 0; round <= rounds; ++round)
    for (std::size_t c = 0; c < 4; ++c) {
      std::uint32_t w = encryptKeys_[4 * (rounds - round) + c];
      // The decrypt tables apply the inverse S-box first, so looking up sbox[b] cancels it and
      // leaves InvMixColumns alone. The inner keys need this because DecryptBlock adds them after
      // InvMixColumns; the first and last keys are used without that step and stay as they are.
      if (round != 0 && round != rounds)
        w = t.decrypt[0][t.sbox[w >> 24]] ^ t.decrypt[1][t.sbox[(w >> 16) & 0xFF]] ^
            t.decrypt[2][t.sbox[(w >> 8) & 0xFF]] ^ t.decrypt[3][t.sbox[w & 0xFF]];
      decryptKeys_[4 * round + c] = w;
    }
}

// Handles exactly 16 bytes, held as four big-endian column words; the count is ignored. The first
// round key is added before any substitution.
void TCipher_Rijndael::EncryptBlock(Byte* data, std::size_t) {
  const std::span<Byte> block(data, 16);
  const auto& t = aes();
  const std::uint32_t* rk = encryptKeys_.data();
  std::uint32_t s0 = ReadBigEndian<4>(block, 0) ^ rk[0];
  std::uint32_t s1 = ReadBigEndian<4>(block, 4) ^ rk[1];
  std::uint32_t s2 = ReadBigEndian<4>(block, 8) ^ rk[2];
  std::uint32_t s3 = ReadBigEndian<4>(block, 12) ^ rk[3];
  // Runs rounds_ - 1 table rounds, 9 for a 128-bit key; the last round is done separately below.
  for (rtl::Integer round = 1; round < rounds_; ++round) {
    rk += 4;
    // Taking each successive byte from the next column performs ShiftRows. All four results go to
    // temporaries because every one of them reads all four old columns.
    const std::uint32_t t0 = t.encrypt[0][s0 >> 24] ^ t.encrypt[1][(s1 >> 16) & 0xFF] ^
                             t.encrypt[2][(s2 >> 8) & 0xFF] ^ t.encrypt[3][s3 & 0xFF] ^ rk[0];
    const std::uint32_t t1 = t.encrypt[0][s1 >> 24] ^ t.encrypt[1][(s2 >> 16) & 0xFF] ^
                             t.encrypt[2][(s3 >> 8) & 0xFF] ^ t.encrypt[3][s0 & 0xFF] ^ rk[1];
    const std::uint32_t t2 = t.encrypt[0][s2 >> 24] ^ t.encrypt[1][(s3 >> 16) & 0xFF] ^
                             t.encrypt[2][(s0 >> 8) & 0xFF] ^ t.encrypt[3][s1 & 0xFF] ^ rk[2];
    const std::uint32_t t3 = t.encrypt[0][s3 >> 24] ^ t.encrypt[1][(s0 >> 16) & 0xFF] ^
                             t.encrypt[2][(s1 >> 8) & 0xFF] ^ t.encrypt[3][s2 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The final round has no MixColumns, so it reads the plain S-box instead of the merged tables.
  const auto last = [&t](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t k) {
    return ((std::uint32_t{t.sbox[a >> 24]} << 24) | (std::uint32_t{t.sbox[(b >> 16) & 0xFF]} << 16) |
            (std::uint32_t{t.sbox[(c >> 8) & 0xFF]} << 8) | t.sbox[d & 0xFF]) ^
           k;
  };
  WriteBigEndian<4>(block, 0, last(s0, s1, s2, s3, rk[0]));
  WriteBigEndian<4>(block, 4, last(s1, s2, s3, s0, rk[1]));
  WriteBigEndian<4>(block, 8, last(s2, s3, s0, s1, rk[2]));
  WriteBigEndian<4>(block, 12, last(s3, s0, s1, s2, rk[3]));
}

// Mirrors EncryptBlock with the reversed key schedule and the decrypt tables. The byte columns
// step the other way, s0, s3, s2, s1, which undoes ShiftRows.
void TCipher_Rijndael::DecryptBlock(Byte* data, std::size_t) {
  const std::span<Byte> block(data, 16);
  const auto& t = aes();
  const std::uint32_t* rk = decryptKeys_.data();
  std::uint32_t s0 = ReadBigEndian<4>(block, 0) ^ rk[0];
  std::uint32_t s1 = ReadBigEndian<4>(block, 4) ^ rk[1];
  std::uint32_t s2 = ReadBigEndian<4>(block, 8) ^ rk[2];
  std::uint32_t s3 = ReadBigEndian<4>(block, 12) ^ rk[3];
  for (rtl::Integer round = 1; round < rounds_; ++round) {
    rk += 4;
    const std::uint32_t t0 = t.decrypt[0][s0 >> 24] ^ t.decrypt[1][(s3 >> 16) & 0xFF] ^
                             t.decrypt[2][(s2 >> 8) & 0xFF] ^ t.decrypt[3][s1 & 0xFF] ^ rk[0];
    const std::uint32_t t1 = t.decrypt[0][s1 >> 24] ^ t.decrypt[1][(s0 >> 16) & 0xFF] ^
                             t.decrypt[2][(s3 >> 8) & 0xFF] ^ t.decrypt[3][s2 & 0xFF] ^ rk[1];
    const std::uint32_t t2 = t.decrypt[0][s2 >> 24] ^ t.decrypt[1][(s1 >> 16) & 0xFF] ^
                             t.decrypt[2][(s0 >> 8) & 0xFF] ^ t.decrypt[3][s3 & 0xFF] ^ rk[2];
    const std::uint32_t t3 = t.decrypt[0][s3 >> 24] ^ t.decrypt[1][(s2 >> 16) & 0xFF] ^
                             t.decrypt[2][(s1 >> 8) & 0xFF] ^ t.decrypt[3][s0 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The last round omits InvMixColumns, so the inverse S-box is used directly.
  const auto last = [&t](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t k) {
    return ((std::uint32_t{t.inverseSbox[a >> 24]} << 24) | (std::uint32_t{t.inverseSbox[(b >> 16) & 0xFF]} << 16) |
            (std::uint32_t{t.inverseSbox[(c >> 8) & 0xFF]} << 8) | t.inverseSbox[d & 0xFF]) ^
           k;
  };
  WriteBigEndian<4>(block, 0, last(s0, s3, s2, s1, rk[0]));
  WriteBigEndian<4>(block, 4, last(s1, s0, s3, s2, rk[1]));
  WriteBigEndian<4>(block, 8, last(s2, s1, s0, s3, rk[2]));
  WriteBigEndian<4>(block, 12, last(s3, s2, s1, s0, rk[3]));
}

// ---- DES and triple DES ----

TCipher_1DES::TCipher_1DES() : TCipher_1DES(TKeySizes{64, 64, 0}) {}

// Lets TCipher_3DES keep the 8-byte block while giving its own key sizes.
TCipher_1DES::TCipher_1DES(TKeySizes keySizes) : TSymmetricAlgorithm(8, keySizes) {}

// The qualified call wipes this class's own arrays; when the object is a TCipher_3DES, its
// destructor has already run and wiped the schedules it adds.
TCipher_1DES::~TCipher_1DES() { TCipher_1DES::WipeSchedule(); }

void TCipher_1DES::WipeSchedule() {
  for (auto& k : encryptKeys_) wipe(k);
  for (auto& k : decryptKeys_) wipe(k);
}

// Reads exactly 8 key bytes and produces both directions at once, which lets triple DES pick
// either one for each of its keys.
void TCipher_1DES::MakeRoundKeys(const Byte* key, RoundKeys& encrypt, RoundKeys& decrypt) {
  // Parity bits are dropped by PC-1.
  const std::uint64_t selected = permute(ReadBigEndian<8>(std::span(key, 8)), 64, kDesPC1, 56);
  // The 56 selected bits are split into two 28-bit registers that rotate independently; the mask
  // keeps each within 28 bits.
  std::uint32_t c = static_cast<std::uint32_t>(selected >> 28) & 0x0FFFFFFF;
  std::uint32_t d = static_cast<std::uint32_t>(selected) & 0x0FFFFFFF;
  for (std::size_t round = 0; round < 16; ++round) {
    // Rotations accumulate from round to round, so the round keys have to be derived in order.
    for (int s = 0; s < kDesShifts[round]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    // The 48-bit round key is stored as eight 6-bit groups, topmost first, to match the S-box
    // inputs in Crypt.
    const std::uint64_t roundKey = permute((std::uint64_t{c} << 28) | d, 56, kDesPC2, 48);
    for (std::size_t group = 0; group < 8; ++group)
      encrypt[round][group] = static_cast<std::uint8_t>((roundKey >> (42 - 6 * group)) & 0x3F);
  }
  // DES decryption is the same process with the round keys in reverse order.
  for (std::size_t round = 0; round < 16; ++round) decrypt[round] = encrypt[15 - round];
}

// Serves both directions; only the order of the round keys decides whether it encrypts or
// decrypts.
void TCipher_1DES::Crypt(Byte* data, const RoundKeys& keys) {
  const std::span<Byte> bytes(data, 8);
  const auto& t = des();
  const std::uint64_t block = permuteBytes(ReadBigEndian<8>(bytes, 0), t.initial);
  std::uint32_t left = static_cast<std::uint32_t>(block >> 32);
  std::uint32_t right = static_cast<std::uint32_t>(block);
  for (const auto& key : keys) {
    // For group 0 the rotation by 5 leaves bit 32 followed by bits 1 to 5 in the low six places.
    // For group 7 the count 33 wraps to 1 and leaves bits 28 to 32 followed by bit 1.
    std::uint32_t f = 0;
    // Expansion E: group i is the six bits of R around its nibble i.
    for (unsigned group = 0; group < 8; ++group)
      f |= t.sp[group][(rotateLeft(right, 5 + 4 * group) ^ key[group]) & 0x3F];
    const std::uint32_t next = left ^ f;
    left = right;
    right = next;
  }
  // The halves are joined with right on top, cancelling the swap of the last round. Without this,
  // running the reversed keys would not undo an encryption.
  WriteBigEndian<8>(bytes, 0, permuteBytes((std::uint64_t{right} << 32) | left, t.final));
}

void TCipher_1DES::ScheduleKey(const Byte* key, std::size_t) { MakeRoundKeys(key, encryptKeys_, decryptKeys_); }

void TCipher_1DES::EncryptBlock(Byte* data, std::size_t) { Crypt(data, encryptKeys_); }

void TCipher_1DES::DecryptBlock(Byte* data, std::size_t) { Crypt(data, decryptKeys_); }

TCipher_3DES::TCipher_3DES() : TCipher_1DES(TKeySizes{192, 128, 64}) {}

TCipher_3DES::~TCipher_3DES() { TCipher_3DES::WipeSchedule(); }

// Covers the six triple DES schedules; the single DES arrays of the base class are left to its own
// destructor.
void TCipher_3DES::WipeSchedule() {
  for (auto& schedule : schedules_)
    for (auto& k : schedule) wipe(k);
}

// Even elements of schedules_ hold encryption keys and odd ones decryption keys, a pair for each
// 8-byte part. A 16-byte key has no third part, so its first part is used again.
void TCipher_3DES::ScheduleKey(const Byte* key, std::size_t keyLength) {
  MakeRoundKeys(key, schedules_[0], schedules_[1]);
  MakeRoundKeys(key + 8, schedules_[2], schedules_[3]);
  MakeRoundKeys(keyLength == 24 ? key + 16 : key, schedules_[4], schedules_[5]);
}

// Encrypts with the first part, decrypts with the second and encrypts with the third. If all three
// parts are equal, the first two steps cancel and the result is that of single DES.
void TCipher_3DES::EncryptBlock(Byte* data, std::size_t) {
  Crypt(data, schedules_[0]);
  Crypt(data, schedules_[3]);
  Crypt(data, schedules_[4]);
}

// Undoes EncryptBlock from the last step back: decrypts with the third part, encrypts with the
// second, decrypts with the first.
void TCipher_3DES::DecryptBlock(Byte* data, std::size_t) {
  Crypt(data, schedules_[5]);
  Crypt(data, schedules_[2]);
  Crypt(data, schedules_[1]);
}

// ---- CAST-128 ----

namespace {

const auto& kCast = cipher_tables::kCastS;

// The index counts 32-bit words, so index 2 reads bytes 8 to 11.
std::uint32_t castWord(std::span<const Byte, 16> bytes, std::size_t index) { return ReadBigEndian<4>(bytes, 4 * index); }

}  // namespace

TCipher_Cast128::TCipher_Cast128() : TSymmetricAlgorithm(8, TKeySizes{128, 40, 8}) {}

TCipher_Cast128::~TCipher_Cast128() { WipeSchedule(); }

void TCipher_Cast128::WipeSchedule() {
  wipe(masking_);
  wipe(rotation_);
  rounds_ = 0;
}

// Keys of up to 10 bytes (80 bits) use 12 rounds and longer ones 16. A short key is padded with
// zero bytes at the end; more than 16 bytes would overrun x.
void TCipher_Cast128::ScheduleKey(const Byte* key, std::size_t keyLength) {
  rounds_ = keyLength <= 10 ? 12 : 16;
  Byte x[16] = {};
  Byte z[16] = {};
  std::memcpy(x, key, keyLength);
  const auto s5 = [](Byte b) { return kCast[4][b]; };
  const auto s6 = [](Byte b) { return kCast[5][b]; };
  const auto s7 = [](Byte b) { return kCast[6][b]; };
  const auto s8 = [](Byte b) { return kCast[7][b]; };
  const auto setWord = [](std::span<Byte, 16> bytes, std::size_t index, std::uint32_t value) {
    WriteBigEndian<4>(bytes, 4 * index, value);
  };
  // The four words must be written in this order, since each later one reads bytes of z that were
  // just written: word 1 uses z[0] to z[3], word 2 uses z[4] to z[7].
  const auto updateZ = [&] {
    setWord(z, 0, castWord(x, 0) ^ s5(x[13]) ^ s6(x[15]) ^ s7(x[12]) ^ s8(x[14]) ^ s7(x[8]));
    setWord(z, 1, castWord(x, 2) ^ s5(z[0]) ^ s6(z[2]) ^ s7(z[1]) ^ s8(z[3]) ^ s8(x[10]));
    setWord(z, 2, castWord(x, 3) ^ s5(z[7]) ^ s6(z[6]) ^ s7(z[5]) ^ s8(z[4]) ^ s5(x[9]));
    setWord(z, 3, castWord(x, 1) ^ s5(z[10]) ^ s6(z[9]) ^ s7(z[11]) ^ s8(z[8]) ^ s6(x[11]));
  };
  // The counterpart of updateZ: it rebuilds x from z, again with later words depending on earlier
  // ones.
  const auto updateX = [&] {
    setWord(x, 0, castWord(z, 2) ^ s5(z[5]) ^ s6(z[7]) ^ s7(z[4]) ^ s8(z[6]) ^ s7(z[0]));
    setWord(x, 1, castWord(z, 0) ^ s5(x[0]) ^ s6(x[2]) ^ s7(x[1]) ^ s8(x[3]) ^ s8(z[2]));
    setWord(x, 2, castWord(z, 1) ^ s5(x[7]) ^ s6(x[6]) ^ s7(x[5]) ^ s8(x[4]) ^ s5(z[1]));
    setWord(x, 3, castWord(z, 3) ^ s5(x[10]) ^ s6(x[9]) ^ s7(x[11]) ^ s8(x[8]) ^ s6(z[3]));
  };
  std::uint32_t k[32];
  // Both passes use the same formulas, but the second continues from the x left by the first and
  // so yields different words. Each group of four outputs must follow its own update of z or x.
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint32_t* out = k + 16 * half;
    updateZ();
    out[0] = s5(z[8]) ^ s6(z[9]) ^ s7(z[7]) ^ s8(z[6]) ^ s5(z[2]);
    out[1] = s5(z[10]) ^ s6(z[11]) ^ s7(z[5]) ^ s8(z[4]) ^ s6(z[6]);
    out[2] = s5(z[12]) ^ s6(z[13]) ^ s7(z[3]) ^ s8(z[2]) ^ s7(z[9]);
    out[3] = s5(z[14]) ^ s6(z[15]) ^ s7(z[1]) ^ s8(z[0]) ^ s8(z[12]);
    updateX();
    out[4] = s5(x[3]) ^ s6(x[2]) ^ s7(x[12]) ^ s8(x[13]) ^ s5(x[8]);
    out[5] = s5(x[1]) ^ s6(x[0]) ^ s7(x[14]) ^ s8(x[15]) ^ s6(x[13]);
    out[6] = s5(x[7]) ^ s6(x[6]) ^ s7(x[8]) ^ s8(x[9]) ^ s7(x[3]);
    out[7] = s5(x[5]) ^ s6(x[4]) ^ s7(x[10]) ^ s8(x[11]) ^ s8(x[7]);
    updateZ();
    out[8] = s5(z[3]) ^ s6(z[2]) ^ s7(z[12]) ^ s8(z[13]) ^ s5(z[9]);
    out[9] = s5(z[1]) ^ s6(z[0]) ^ s7(z[14]) ^ s8(z[15]) ^ s6(z[12]);
    out[10] = s5(z[7]) ^ s6(z[6]) ^ s7(z[8]) ^ s8(z[9]) ^ s7(z[2]);
    out[11] = s5(z[5]) ^ s6(z[4]) ^ s7(z[10]) ^ s8(z[11]) ^ s8(z[6]);
    updateX();
    out[12] = s5(x[8]) ^ s6(x[9]) ^ s7(x[7]) ^ s8(x[6]) ^ s5(x[3]);
    out[13] = s5(x[10]) ^ s6(x[11]) ^ s7(x[5]) ^ s8(x[4]) ^ s6(x[7]);
    out[14] = s5(x[12]) ^ s6(x[13]) ^ s7(x[3]) ^ s8(x[2]) ^ s7(x[8]);
    out[15] = s5(x[14]) ^ s6(x[15]) ^ s7(x[1]) ^ s8(x[0]) ^ s8(x[13]);
  }
  // The first 16 words become masking keys; of the other 16 only the low five bits are kept, as
  // rotation counts from 0 to 31.
  for (std::size_t i = 0; i < 16; ++i) {
    masking_[i] = k[i];
    rotation_[i] = k[16 + i] & 0x1F;
  }
  std::memset(k, 0, sizeof k);
  std::memset(x, 0, sizeof x);
  std::memset(z, 0, sizeof z);
}

// Three round types alternate by round number, differing in how the masking key is combined and in
// the order of the operations on the S-box outputs. Arithmetic wraps modulo 2^32. The number must
// be the same for a given round in both directions, as it also selects the keys.
std::uint32_t TCipher_Cast128::RoundFunction(int round, std::uint32_t d) const {
  const auto r = static_cast<std::size_t>(round);
  std::uint32_t i = 0;
  switch (round % 3) {
    case 0:
      i = rotateLeft(masking_[r] + d, rotation_[r]);
      return ((kCast[0][i >> 24] ^ kCast[1][(i >> 16) & 0xFF]) - kCast[2][(i >> 8) & 0xFF]) + kCast[3][i & 0xFF];
    case 1:
      i = rotateLeft(masking_[r] ^ d, rotation_[r]);
      return ((kCast[0][i >> 24] - kCast[1][(i >> 16) & 0xFF]) + kCast[2][(i >> 8) & 0xFF]) ^ kCast[3][i & 0xFF];
    default:
      i = rotateLeft(masking_[r] - d, rotation_[r]);
      return ((kCast[0][i >> 24] + kCast[1][(i >> 16) & 0xFF]) ^ kCast[2][(i >> 8) & 0xFF]) - kCast[3][i & 0xFF];
  }
}

void TCipher_Cast128::EncryptBlock(Byte* data, std::size_t) {
  const std::span<Byte> block(data, 8);
  std::uint32_t left = ReadBigEndian<4>(block, 0);
  std::uint32_t right = ReadBigEndian<4>(block, 4);
  // With a short key only the first 12 masking and rotation keys are used.
  for (int round = 0; round < rounds_; ++round) {
    const std::uint32_t next = left ^ RoundFunction(round, right);
    left = right;
    right = next;
  }
  // Writing right first undoes the swap of the last round, which lets DecryptBlock use the same
  // loop body.
  WriteBigEndian<4>(block, 0, right);
  WriteBigEndian<4>(block, 4, left);
}

void TCipher_Cast128::DecryptBlock(Byte* data, std::size_t) {
  const std::span<Byte> block(data, 8);
  std::uint32_t left = ReadBigEndian<4>(block, 0);
  std::uint32_t right = ReadBigEndian<4>(block, 4);
  // Counts down from the last round that encryption used, so rounds_ must still be the value set
  // for this key.
  for (int round = rounds_ - 1; round >= 0; --round) {
    const std::uint32_t next = left ^ RoundFunction(round, right);
    left = right;
    right = next;
  }
  WriteBigEndian<4>(block, 0, right);
  WriteBigEndian<4>(block, 4, left);
}

// ---- RC4 ----

TCipher_RC4::TCipher_RC4() : TSymmetricAlgorithm(32, TKeySizes{2048, 40, 8}) {}

TCipher_RC4::~TCipher_RC4() { WipeSchedule(); }

void TCipher_RC4::WipeSchedule() {
  wipe(state_);
  wipe(savedState_);
  i_ = j_ = savedI_ = savedJ_ = 0;
}

// keyLength must not be zero, as it is a modulus; a key shorter than 256 bytes repeats.
void TCipher_RC4::ScheduleKey(const Byte* key, std::size_t keyLength) {
  for (std::size_t i = 0; i < 256; ++i) state_[i] = static_cast<Byte>(i);
  Byte j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    // The cast keeps j within 0 to 255, so it is always a valid index, and the swaps keep state_ a
    // permutation of all byte values.
    j = static_cast<Byte>(j + state_[i] + key[i % keyLength]);
    std::swap(state_[i], state_[j]);
  }
  i_ = j_ = 0;
  // Keeps the freshly keyed state, so that RestartChain can return to the start of the keystream
  // without the key.
  savedState_ = state_;
  savedI_ = savedJ_ = 0;
}

void TCipher_RC4::EncryptBlock(Byte* data, std::size_t count) {
  // A count of zero means a whole 32-byte block; any other count is taken as the number of bytes,
  // so a short tail can be processed.
  const std::size_t length = count == 0 ? 32 : count;
  for (std::size_t k = 0; k < length; ++k) {
    // The indices are members and carry over between calls, so consecutive calls continue one
    // keystream: 32 bytes and then 8 give the same result as 40 at once.
    i_ = static_cast<Byte>(i_ + 1);
    j_ = static_cast<Byte>(j_ + state_[i_]);
    std::swap(state_[i_], state_[j_]);
    data[k] ^= state_[static_cast<Byte>(state_[i_] + state_[j_])];
  }
}

// XOR with the same keystream reverses itself, provided the state stands where it stood when these
// bytes were encrypted.
void TCipher_RC4::DecryptBlock(Byte* data, std::size_t count) { EncryptBlock(data, count); }

// Besides the base class's own restart, the keystream returns to its first byte, as it was right
// after ScheduleKey.
void TCipher_RC4::RestartChain() {
  TSymmetricAlgorithm::RestartChain();
  state_ = savedState_;
  i_ = savedI_;
  j_ = savedJ_;
}

}  // namespace velmora::dac
