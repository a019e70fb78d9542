/*
 * Runs a block cipher over buffers in ECB, CBC, CTR or GCM mode, using only the cipher's key
 * schedule and single-block calls. A key must come first, then a vector, then data, because
 * scheduling a key clears the vector. Encode and Decode do the work, and the buffer and transform
 * methods lead into them. Output is as long as the input, since a short tail is XORed with an
 * encrypted block instead of being padded. CBC carries its chain in feedback_ and CTR its counter
 * in vector_ from call to call, while one GCM call is one complete message with its tag.
 */
#include "dac/net/CRSymmetricAlgorithm.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "dac/core/CLRClasses.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Exception;
using rtl::Integer;
using rtl::TBytes;

namespace {

// SetMode refuses GCM for any other block size, so the GCM code uses this constant in place of
// blockSize_.
constexpr std::size_t kGcmBlock = 16;

// Reduction constants of the 4-bit table method for GHASH.
constexpr std::uint64_t kGcmRemainder[16] = {
    0x0000ULL << 48, 0x1C20ULL << 48, 0x3840ULL << 48, 0x2460ULL << 48, 0x7080ULL << 48, 0x6CA0ULL << 48,
    0x48C0ULL << 48, 0x54E0ULL << 48, 0xE100ULL << 48, 0xFD20ULL << 48, 0xD940ULL << 48, 0xC560ULL << 48,
    0x9180ULL << 48, 0x8DA0ULL << 48, 0xA9C0ULL << 48, 0xB5E0ULL << 48};

void xorInto(Byte* dest, const Byte* source, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) dest[i] ^= source[i];
}

}  // namespace

// Legal sizes are in bits but keySize_ is in bytes; until a key is set, GenerateKey makes one of
// the largest legal size.
TSymmetricAlgorithm::TSymmetricAlgorithm(Integer blockSize, TKeySizes keySizes)
    : legalKeySizes_(keySizes), keySize_(keySizes.MaxSize / 8), blockSize_(blockSize) {}

// WipeState is not called here because a call from a base destructor can no longer reach the
// derived cipher.
TSymmetricAlgorithm::~TSymmetricAlgorithm() {
  initialized_ = false;
  buffer_.fill(0);
  feedback_.fill(0);
  vector_.fill(0);
  tag_.fill(0);
  ghash_.fill(0);
  gcmPreCalc_.fill(Gf128{});
  // The cipher's own schedule is wiped by its destructor.
}

// Clearing both flags forces a new SetKey before data can be processed and a new GCM table before
// it is used.
void TSymmetricAlgorithm::WipeState() {
  initialized_ = false;
  gcmTableReady_ = false;
  buffer_.fill(0);
  feedback_.fill(0);
  vector_.fill(0);
  tag_.fill(0);
  ghash_.fill(0);
  gcmPreCalc_.fill(Gf128{});
  WipeSchedule();
}

// After CBC data feedback_ holds the last chain value. This moves it to buffer_ and puts the
// starting vector back, so the next buffer is chained as if it were the first.
void TSymmetricAlgorithm::RestartChain() {
  if (std::memcmp(vector_.data(), feedback_.data(), static_cast<std::size_t>(blockSize_)) != 0) {
    buffer_ = feedback_;
    feedback_ = vector_;
  }
}

void TSymmetricAlgorithm::SetMode(TCipherMode value) {
  if (value == mode_) return;
  if (value == cmGCM && blockSize_ != static_cast<Integer>(kGcmBlock))
    throw Exception(u"GCM supports only symmetric block ciphers whose block size is 128 bits");
  mode_ = value;
  // The table depends on the key. With no key yet, ExpandKey builds it later.
  if (mode_ == cmGCM && initialized_) PrepareGcmTable();
}

// Steps up from the smallest size. With sizes 128 to 256 and a step of 64, 192 is reached and
// accepted, while 160 is passed over and refused. A step of 0 leaves only the smallest size valid.
bool TSymmetricAlgorithm::ValidKeySize(Integer bitLength) const {
  Integer size = legalKeySizes_.MinSize;
  while (size <= bitLength && size <= legalKeySizes_.MaxSize) {
    if (size == bitLength) return true;
    if (legalKeySizes_.SkipSize <= 0) break;
    size += legalKeySizes_.SkipSize;
  }
  return false;
}

void TSymmetricAlgorithm::SetKey(const TBytes& value) { SetKey(value.data(), value.size()); }

void TSymmetricAlgorithm::SetKey(const Byte* value, std::size_t count) {
  keySize_ = static_cast<Integer>(count);
  ExpandKey(value, count);
}

void TSymmetricAlgorithm::ExpandKey(const Byte* key, std::size_t keyLength) {
  // Wiping before the checks means that a refused key leaves the object uninitialized and not
  // still working with the old key.
  WipeState();
  // The byte length is bounded before it is multiplied and narrowed. With a 32-bit Integer, a
  // length of 0x20000010 bytes would otherwise wrap to 128 bits and pass as valid.
  if (keyLength > static_cast<std::size_t>(legalKeySizes_.MaxSize / 8) ||
      !ValidKeySize(static_cast<Integer>(keyLength * 8)))
    throw Exception(rtl::Format(u"Length from Encryption key is invalid.\r\nKeysize for %s must be %d-%d bytes",
                                {ClassName(), legalKeySizes_.MinSize / 8, legalKeySizes_.MaxSize / 8}));
  ScheduleKey(key, keyLength);
  // The vector was wiped above and stays zero until SetIV.
  feedback_ = vector_;
  // Must precede PrepareGcmTable, which checks this flag before it encrypts.
  initialized_ = true;
  if (mode_ == cmGCM) PrepareGcmTable();
}

void TSymmetricAlgorithm::SetIV(const TBytes& value) { SetIV(value.data(), 0, value.size()); }

void TSymmetricAlgorithm::SetIV(const Byte* value, std::size_t offset, std::size_t count) {
  // A cipher that reports a transform block size of 1 may be given an empty vector, which changes
  // nothing.
  if (GetTransformBlockSize() == 1 && count == 0) return;
  const auto blockSize = static_cast<std::size_t>(blockSize_);
  if (count < 1 || count > blockSize || value == nullptr) throw Exception(u"Invalid Initialization Vector");
  const Byte* iv = value + offset;
  if (mode_ != cmGCM) {
    std::memcpy(vector_.data(), iv, count);
    feedback_ = vector_;
    return;
  }
  // Without a key this raises the "Set Key first" error, so in GCM the key has to be set before
  // the vector.
  if (!gcmTableReady_) PrepareGcmTable();
  // A 12-byte vector is used as it stands, followed by a 32-bit counter of 1. Other lengths are
  // hashed with their bit length, so 8 bytes give GHASH over one zero-padded block and a length
  // block holding 0 and 64.
  if (count == 12) {
    std::memcpy(vector_.data(), iv, 12);
    vector_[12] = 0;
    vector_[13] = 0;
    vector_[14] = 0;
    vector_[15] = 1;
  } else {
    ghash_.fill(0);
    GcmHash(iv, count);
    GcmHashLengths(0, static_cast<std::uint64_t>(count) * 8);
    std::memcpy(vector_.data(), ghash_.data(), kGcmBlock);
    ghash_.fill(0);
  }
  feedback_ = vector_;
}

// The key schedule and the GCM table stay, so a new vector is enough to go on.
void TSymmetricAlgorithm::ClearIV() {
  vector_.fill(0);
  feedback_.fill(0);
  tag_.fill(0);
  ghash_.fill(0);
}

TBytes TSymmetricAlgorithm::GetTag() const {
  if (mode_ != cmGCM) throw Exception(u"GCM mode must be used");
  return TBytes(tag_.begin(), tag_.begin() + blockSize_);
}

// Must be called before a GCM Decode. Any length is accepted here, but RunGcm fails the message
// unless it is 16 bytes.
void TSymmetricAlgorithm::SetReceivedTag(const Byte* value, std::size_t offset, std::size_t count) {
  receivedTag_.assign(value + offset, value + offset + count);
}

// Setting the key zeroes the vector, so GenerateIV has to come after this, not before.
void TSymmetricAlgorithm::GenerateKey() {
  TBytes key(static_cast<std::size_t>(keySize_));
  rtl::SecureRandomFill(key.data(), key.size());
  SetKey(key);
  std::fill(key.begin(), key.end(), Byte{0});
}

// Makes a full block, so in GCM the 16 bytes take the hashed path of SetIV.
void TSymmetricAlgorithm::GenerateIV() {
  TBytes iv(static_cast<std::size_t>(blockSize_));
  rtl::SecureRandomFill(iv.data(), iv.size());
  SetIV(iv);
}

void TSymmetricAlgorithm::CheckInitialized() const {
  if (!initialized_) throw Exception(rtl::Format(u"%s is not initialized. Set Key first", {ClassName()}));
}

// The carry runs from the last byte towards the front: an ending of 00 FF becomes 01 00.
void TSymmetricAlgorithm::IncrementCounter() {
  // Bytes B-1 down to 1 form the counter; byte 0 never changes.
  for (Integer i = blockSize_ - 1; i >= 1; --i)
    if (++vector_[static_cast<std::size_t>(i)] != 0) break;
}

void TSymmetricAlgorithm::IncrementGcmCounter() {
  // GCM counts in the low 32 bits only, wrapping there; the other 96 bits stay.
  for (std::size_t i = kGcmBlock - 1; i >= kGcmBlock - 4; --i)
    if (++vector_[i] != 0) break;
}

// Fills the 16 multiples of the hash key, which is the encrypted zero block. Bits are reflected in
// GHASH, so entry 8 is the hash key itself and entries 4, 2 and 1 are each the previous one times
// x.
void TSymmetricAlgorithm::PrepareGcmTable() {
  CheckInitialized();
  Block h{};
  EncryptBlock(h.data(), 0);
  Gf128 v{ReadBigEndian<8>(h, 0), ReadBigEndian<8>(h, 8)};
  h.fill(0);
  gcmPreCalc_[0] = Gf128{};
  gcmPreCalc_[8] = v;
  for (int i = 4; i > 0; i >>= 1) {
    // Multiplying by x is a right shift by one; a bit that falls off the end is folded back in
    // with the 0xE1 reduction byte.
    const std::uint64_t carry = v.lo & 1;
    v.lo = (v.hi << 63) | (v.lo >> 1);
    v.hi = (v.hi >> 1) ^ (carry ? 0xE100000000000000ULL : 0);
    gcmPreCalc_[static_cast<std::size_t>(i)] = v;
  }
  // The other entries are sums, and addition is XOR: entry 11 is entry 8 XOR entry 3, which an
  // earlier round has already filled.
  for (std::size_t i = 2; i < 16; i <<= 1)
    for (std::size_t j = 1; j < i; ++j)
      gcmPreCalc_[i + j] = Gf128{gcmPreCalc_[i].hi ^ gcmPreCalc_[j].hi, gcmPreCalc_[i].lo ^ gcmPreCalc_[j].lo};
  gcmTableReady_ = true;
}

// Multiplies x by the hash key in place, four bits at a time from the low half of byte 15 to the
// high half of byte 0. Between lookups z moves right by four bits, and the bits that drop out
// select the reduction constant.
void TSymmetricAlgorithm::GcmMultiplyH(Byte* x) const {
  int position = 15;
  std::size_t low = x[15] & 0x0F;
  std::size_t high = x[15] >> 4;
  Gf128 z = gcmPreCalc_[low];
  for (;;) {
    std::uint64_t remainder = z.lo & 0x0F;
    z.lo = (z.hi << 60) | (z.lo >> 4);
    z.hi = (z.hi >> 4) ^ kGcmRemainder[remainder];
    z.hi ^= gcmPreCalc_[high].hi;
    z.lo ^= gcmPreCalc_[high].lo;
    // Leaves after the high half of byte 0, the last of 32 lookups, because no shift may follow
    // it.
    if (--position < 0) break;
    low = x[position] & 0x0F;
    high = x[position] >> 4;
    remainder = z.lo & 0x0F;
    z.lo = (z.hi << 60) | (z.lo >> 4);
    z.hi = (z.hi >> 4) ^ kGcmRemainder[remainder];
    z.hi ^= gcmPreCalc_[low].hi;
    z.lo ^= gcmPreCalc_[low].lo;
  }
  const std::span<Byte> block(x, kGcmBlock);
  WriteBigEndian<8>(block, 0, z.hi);
  WriteBigEndian<8>(block, 8, z.lo);
}

// A short last block counts as zero-padded: 20 bytes are hashed as 16, then 4 with 12 zeros. Data
// split over several calls must therefore be split at multiples of 16.
void TSymmetricAlgorithm::GcmHash(const Byte* data, std::size_t count) {
  for (std::size_t offset = 0; offset < count; offset += kGcmBlock) {
    xorInto(ghash_.data(), data + offset, std::min(kGcmBlock, count - offset));
    GcmMultiplyH(ghash_.data());
  }
}

// Comes last in a hash, because the lengths tell a zero-padded block from one that really ends in
// zeros.
void TSymmetricAlgorithm::GcmHashLengths(std::uint64_t aadBits, std::uint64_t dataBits) {
  // Both lengths take the full 64 bits, so messages of 512 MiB and more get correct tags.
  Byte lengths[kGcmBlock];
  WriteBigEndian<8>(lengths, 0, aadBits);
  WriteBigEndian<8>(lengths, 8, dataBits);
  GcmHash(lengths, kGcmBlock);
}

// Handles one whole message, with the additional data hashed first. It leaves vector_ at the last
// counter used, so each message needs its own SetIV.
void TSymmetricAlgorithm::RunGcm(const Byte* source, Byte* dest, std::size_t dataSize, bool decrypting) {
  // The encrypted starting counter is kept in tag_ to mask the final hash. Data begins at the next
  // value, so a 12-byte vector uses counter 1 for the tag and 2 for the first block.
  std::memcpy(tag_.data(), vector_.data(), kGcmBlock);
  EncryptBlock(tag_.data(), 0);
  ghash_.fill(0);
  GcmHash(aad_.data(), aad_.size());
  for (std::size_t offset = 0; offset < dataSize; offset += kGcmBlock) {
    const std::size_t length = std::min(kGcmBlock, dataSize - offset);
    IncrementGcmCounter();
    buffer_ = vector_;
    EncryptBlock(buffer_.data(), 0);
    // The hash covers ciphertext in both directions. When decrypting it must be taken before the
    // XOR, which overwrites the ciphertext if source and dest are the same memory.
    if (decrypting) GcmHash(source + offset, length);
    for (std::size_t i = 0; i < length; ++i) dest[offset + i] = source[offset + i] ^ buffer_[i];
    if (!decrypting) GcmHash(dest + offset, length);
  }
  GcmHashLengths(static_cast<std::uint64_t>(aad_.size()) * 8, static_cast<std::uint64_t>(dataSize) * 8);
  xorInto(tag_.data(), ghash_.data(), kGcmBlock);
  if (!decrypting) return;
  // Compare without an early exit, and leave no unauthenticated plaintext behind.
  Byte difference = receivedTag_.size() == kGcmBlock ? 0 : 1;
  // A tag of the wrong length has already set difference to 1, and the index check keeps the loop
  // inside a short one.
  for (std::size_t i = 0; i < kGcmBlock; ++i)
    difference |= static_cast<Byte>(tag_[i] ^ (i < receivedTag_.size() ? receivedTag_[i] : 0));
  if (difference != 0) {
    std::memset(dest, 0, dataSize);
    throw Exception(u"Encrypted data is corrupt");
  }
}

void TSymmetricAlgorithm::Encode(const Byte* source, Byte* dest, std::size_t dataSize) {
  CheckInitialized();
  const auto blockSize = static_cast<std::size_t>(blockSize_);
  if (mode_ == cmGCM) {
    RunGcm(source, dest, dataSize, false);
    return;
  }
  // From here on the work is done in place in dest; memmove allows the two buffers to overlap.
  if (source != dest && dataSize > 0) std::memmove(dest, source, dataSize);
  // With 16-byte blocks, 20 bytes split into 16 whole and a rest of 4; input shorter than a block
  // is all rest.
  const std::size_t whole = dataSize - dataSize % blockSize;
  const std::size_t rest = dataSize - whole;
  switch (mode_) {
    case cmECB:
      for (std::size_t offset = 0; offset < whole; offset += blockSize) EncryptBlock(dest + offset, 0);
      if (rest > 0) {
        buffer_.fill(0);
        EncryptBlock(buffer_.data(), rest);
        xorInto(dest + whole, buffer_.data(), rest);
      }
      break;
    case cmCBC:
      for (std::size_t offset = 0; offset < whole; offset += blockSize) {
        xorInto(dest + offset, feedback_.data(), blockSize);
        EncryptBlock(dest + offset, 0);
        std::memcpy(feedback_.data(), dest + offset, blockSize);
      }
      // The tail is XORed with the encrypted chain value. Decode makes the same change to
      // feedback_, so both sides stay in step for a following call.
      if (rest > 0) {
        buffer_ = feedback_;
        EncryptBlock(buffer_.data(), rest);
        xorInto(dest + whole, buffer_.data(), rest);
        xorInto(feedback_.data(), buffer_.data(), blockSize);
      }
      break;
    case cmCTR:
      for (std::size_t offset = 0; offset < dataSize; offset += blockSize) {
        const std::size_t length = std::min(blockSize, dataSize - offset);
        buffer_ = vector_;
        EncryptBlock(buffer_.data(), length < blockSize ? length : 0);
        xorInto(dest + offset, buffer_.data(), length);
        // A short block also uses up a whole counter value, so every piece of a CTR stream but the
        // last must be a multiple of the block size.
        IncrementCounter();
      }
      break;
    case cmGCM:
      break;
  }
}

void TSymmetricAlgorithm::Decode(const Byte* source, Byte* dest, std::size_t dataSize) {
  CheckInitialized();
  const auto blockSize = static_cast<std::size_t>(blockSize_);
  if (mode_ == cmGCM) {
    RunGcm(source, dest, dataSize, true);
    return;
  }
  if (mode_ == cmCTR) {
    // XOR with the same key stream undoes itself, so both directions share one path.
    Encode(source, dest, dataSize);
    return;
  }
  if (source != dest && dataSize > 0) std::memmove(dest, source, dataSize);
  const std::size_t whole = dataSize - dataSize % blockSize;
  const std::size_t rest = dataSize - whole;
  if (mode_ == cmECB) {
    for (std::size_t offset = 0; offset < whole; offset += blockSize) DecryptBlock(dest + offset, 0);
    if (rest > 0) {
      buffer_.fill(0);
      // Encrypts, although this is decryption, because the tail was XORed with an encrypted block
      // and needs that same block again.
      EncryptBlock(buffer_.data(), rest);
      xorInto(dest + whole, buffer_.data(), rest);
    }
    return;
  }
  Block saved{};
  for (std::size_t offset = 0; offset < whole; offset += blockSize) {
    // DecryptBlock overwrites the ciphertext, which is the chain value for the next block, so it
    // is saved first.
    std::memcpy(saved.data(), dest + offset, blockSize);
    DecryptBlock(dest + offset, 0);
    xorInto(dest + offset, feedback_.data(), blockSize);
    feedback_ = saved;
  }
  if (rest > 0) {
    buffer_ = feedback_;
    EncryptBlock(buffer_.data(), rest);
    xorInto(dest + whole, buffer_.data(), rest);
    xorInto(feedback_.data(), buffer_.data(), blockSize);
  }
}

void TSymmetricAlgorithm::EncodeBuffer(const void* source, void* dest, std::size_t dataSize) {
  Encode(static_cast<const Byte*>(source), static_cast<Byte*>(dest), dataSize);
}

void TSymmetricAlgorithm::EncodeBuffer(const Byte* source, std::size_t srcOffset, std::size_t dataSize, Byte* dest,
                                       std::size_t dstOffset) {
  Encode(source + srcOffset, dest + dstOffset, dataSize);
}

void TSymmetricAlgorithm::DecodeBuffer(const void* source, void* dest, std::size_t dataSize) {
  Decode(static_cast<const Byte*>(source), static_cast<Byte*>(dest), dataSize);
}

void TSymmetricAlgorithm::DecodeBuffer(const Byte* source, std::size_t srcOffset, std::size_t dataSize, Byte* dest,
                                       std::size_t dstOffset) {
  Decode(source + srcOffset, dest + dstOffset, dataSize);
}

// Encrypts in place; in CBC every call starts again from the same vector.
void TSymmetricAlgorithm::CodeBuffer(Byte* buffer, std::size_t bufferSize) {
  Encode(buffer, buffer, bufferSize);
  RestartChain();
}

// Hands back this object, not a new one, so key, chain and direction are shared: a later
// CreateDecryptor also turns the pointer returned here.
ICryptoTransform* TSymmetricAlgorithm::CreateEncryptor() {
  direction_ = Direction::Encode;
  return this;
}

ICryptoTransform* TSymmetricAlgorithm::CreateDecryptor() {
  direction_ = Direction::Decode;
  return this;
}

std::size_t TSymmetricAlgorithm::TransformBlock(const Byte* inputBuffer, std::size_t inputOffset,
                                                std::size_t inputCount, Byte* outputBuffer, std::size_t outputOffset) {
  VELMORA_ASSERT(direction_ != Direction::None, u"CreateEncryptor or CreateDecryptor must come first");
  if (direction_ == Direction::Encode)
    EncodeBuffer(inputBuffer, inputOffset, inputCount, outputBuffer, outputOffset);
  else
    DecodeBuffer(inputBuffer, inputOffset, inputCount, outputBuffer, outputOffset);
  // Input and output lengths are equal in every mode.
  return inputCount;
}

void TSymmetricAlgorithm::TransformBlock(TBytes& data, std::size_t offset, std::size_t count) {
  // Subtracting avoids the wrap that offset + count could have. With 16 bytes and offset 10, a
  // count above 6 is refused however large it is.
  if (offset > data.size() || count > data.size() - offset) throw Exception(u"Invalid input arguments");
  TransformBlock(data.data(), offset, count, data.data(), offset);
}

// Adds no padding and no tag; in GCM the tag is read separately through GetTag.
void TSymmetricAlgorithm::TransformFinalBlock(TBytes& inputBuffer, std::size_t inputOffset, std::size_t inputCount) {
  TransformBlock(inputBuffer, inputOffset, inputCount);
}

Integer TSymmetricAlgorithm::GetTransformBlockSize() const { return blockSize_; }

}  // namespace velmora::dac
