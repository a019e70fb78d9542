/*
 * Parses an RSA public key and encrypts a short message under it. ImportFrom strips the PEM frame
 * and decodes the Base64 text for ImportFromDER, which walks the image with a TDataReader and
 * stores modulus and exponent only after both pass the checks. Encrypt needs such a key: it pads
 * the message to the modulus length and raises the result to the exponent.
 */
#include "dac/net/MyRSAKey.h"

#include <algorithm>
#include <cstring>

#include "dac/core/CLRClasses.h"
#include "dac/net/CRBase64.h"
#include "dac/net/CRHash.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Exception;
using rtl::Integer;
using rtl::String;
using rtl::TBytes;

namespace {

constexpr std::size_t kSha1Size = 20;
constexpr Integer kMaxModulusBits = 16384;
constexpr Integer kMaxExponentBits = 64;
// AlgorithmIdentifier of rsaEncryption with NULL parameters.
constexpr Byte kRsaAlgorithm[15] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                    0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};

[[noreturn]] void keyIsBroken() { throw Exception(u"Key is broken"); }

[[noreturn]] void messageTooLong() { throw Exception(u"An error occurred when encrypting data: Message too long"); }

// Accepts the long forms only: 81 9F gives 159 and 82 01 22 gives 290, while a length below 128 in
// short form is refused. Callers use it to step over the field and ignore the value.
std::size_t readLongLength(TDataReader& reader) {
  const Byte form = reader.ReadByte();
  if (form == 0x81) return reader.ReadByte();
  if (form == 0x82) return reader.ReadInt16();
  keyIsBroken();
}

void readSequenceHeader(TDataReader& reader) {
  if (reader.ReadByte() != 0x30) keyIsBroken();
  readLongLength(reader);
}

// Leading zero bytes, such as DER's sign byte before a top bit that is set, are dropped. A 0x04
// tag yields zero, which ImportFromDER then refuses.
TBigInteger readInteger(TDataReader& reader) {
  const Byte tag = reader.ReadByte();
  if (tag == 0x04) {
    reader.ReadByte();
    return TBigInteger(0);
  }
  if (tag != 0x02) keyIsBroken();
  std::size_t length = reader.ReadByte();
  if (length == 0x81)
    length = reader.ReadByte();
  else if (length == 0x82)
    length = reader.ReadInt16();
  while (length > 0 && reader.PeekByte() == 0) {
    reader.ReadByte();
    --length;
  }
  return TBigInteger(reader.Read(static_cast<Integer>(length)));
}

TBytes sha1(const Byte* data, std::size_t count) {
  THash_SHA1 hash;
  return hash.ComputeHash(data, 0, count);
}

// MGF1 with SHA-1.
TBytes maskOf(const TBytes& seed, std::size_t length) {
  TBytes mask;
  TBytes input = seed;
  input.resize(seed.size() + 4);
  // Each round hashes the seed with a four-byte counter: a mask of 107 bytes takes six blocks of
  // 20, and the last 13 bytes are cut off.
  for (std::uint32_t counter = 0; mask.size() < length; ++counter) {
    WriteBigEndian<4>(input, seed.size(), counter);
    const TBytes block = sha1(input.data(), input.size());
    mask.insert(mask.end(), block.begin(), block.end());
  }
  mask.resize(length);
  return mask;
}

void xorInto(Byte* dest, const TBytes& mask) {
  for (std::size_t i = 0; i < mask.size(); ++i) dest[i] ^= mask[i];
}

}  // namespace

// ---- TDataReader ----

TDataReader::TDataReader(TBytes image) : data_(std::move(image)) {}

void TDataReader::Require(std::size_t count) const {
  // Written as a subtraction so that a huge count cannot wrap; offset_ never exceeds the size.
  if (count > data_.size() - offset_) throw Exception(u"Unexpected end of data packet");
}

Byte TDataReader::ReadByte() {
  Require(1);
  return data_[offset_++];
}

Byte TDataReader::PeekByte() const {
  Require(1);
  return data_[offset_];
}

rtl::Word TDataReader::ReadInt16() {
  Require(2);
  const rtl::Word value = ReadBigEndian<2>(data_, offset_);
  offset_ += 2;
  return value;
}

TBytes TDataReader::Read(Integer count) {
  if (count < 0) throw Exception(u"Unexpected end of data packet");
  Require(static_cast<std::size_t>(count));
  TBytes bytes(data_.begin() + static_cast<std::ptrdiff_t>(offset_),
               data_.begin() + static_cast<std::ptrdiff_t>(offset_) + count);
  offset_ += static_cast<std::size_t>(count);
  return bytes;
}

// ---- TRSAKey ----

void TRSAKey::ImportFrom(const rtl::TStrings& keyStrings) {
  const Integer count = keyStrings.Count();
  if (count < 2 || keyStrings.Strings(0) != u"-----BEGIN PUBLIC KEY-----" ||
      keyStrings.Strings(count - 1) != u"-----END PUBLIC KEY-----")
    keyIsBroken();
  TBytes text;
  // A character outside ASCII becomes 0x80, since a plain cast could turn it into a Base64 letter:
  // U+0141 would become 'A'.
  for (Integer i = 1; i + 1 < count; ++i)
    for (char16_t c : rtl::Trim(keyStrings.Strings(i))) text.push_back(c < 128 ? static_cast<Byte>(c) : Byte{0x80});
  ImportFromDER(TBase64::Decode(text));
}

void TRSAKey::ImportFromDER(const TBytes& image) {
  TDataReader reader(image);
  readSequenceHeader(reader);
  const TBytes algorithm = reader.Read(sizeof kRsaAlgorithm);
  if (!std::equal(algorithm.begin(), algorithm.end(), std::begin(kRsaAlgorithm))) keyIsBroken();
  reader.ReadByte();  // the BIT STRING tag
  readLongLength(reader);
  // Skips the unused-bits byte of the BIT STRING.
  while (reader.PeekByte() == 0) reader.ReadByte();
  readSequenceHeader(reader);
  TBigInteger modulus = readInteger(reader);
  TBigInteger exponent = readInteger(reader);
  // A zero or even modulus, or an exponent below 3, cannot be a working public key.
  if (modulus.IsZero() || !modulus.IsOdd() || exponent.Less(TBigInteger(3))) keyIsBroken();
  // Encryption time grows with both sizes; keys past any real one are refused before it starts.
  if (modulus.BitCount() > kMaxModulusBits)
    throw Exception(rtl::Format(u"RSA key refused: the modulus has %d bits, more than %d",
                                {modulus.BitCount(), kMaxModulusBits}));
  if (exponent.BitCount() > kMaxExponentBits || !exponent.IsOdd())
    throw Exception(rtl::Format(u"RSA key refused: the public exponent must be odd and at most %d bits long",
                                {kMaxExponentBits}));
  // Assigned last, so a refused image leaves the previous key in place.
  modulus_ = std::move(modulus);
  publicExponent_ = std::move(exponent);
}

TBytes TRSAKey::Encrypt(const TBytes& data, TPaddingMode padding) const {
  // Rounded up to whole bytes: 2048 bits give 256, 1025 give 129. The first byte of encoded stays
  // zero, which keeps the padded number below the modulus.
  const auto k = static_cast<std::size_t>((modulus_.BitCount() + 7) / 8);
  const std::size_t m = data.size();
  TBytes encoded(k, 0);
  switch (padding) {
    case pmOAEP: {
      // With k = 256 the message may have at most 214 bytes.
      if (k < m + 2 * kSha1Size + 2) messageTooLong();
      static const TBytes emptyLabelHash = sha1(nullptr, 0);
      // EM = 00 || maskedSeed || maskedDB, DB = lHash || zeros || 01 || M.
      Byte* db = encoded.data() + 1 + kSha1Size;
      const std::size_t dbLength = k - kSha1Size - 1;
      std::copy(emptyLabelHash.begin(), emptyLabelHash.end(), db);
      // For k = 256 and m = 32, DB has 235 bytes: the hash at 0 to 19, zeros up to 201, 01 at 202
      // and the message from 203.
      db[dbLength - m - 1] = 0x01;
      std::copy(data.begin(), data.end(), db + dbLength - m);
      TBytes seed(kSha1Size);
      rtl::SecureRandomFill(seed.data(), seed.size());
      // The order is fixed: the seed's mask is computed from the masked block, so the block has to
      // be masked first.
      xorInto(db, maskOf(seed, dbLength));
      xorInto(seed.data(), maskOf(TBytes(db, db + dbLength), kSha1Size));
      std::copy(seed.begin(), seed.end(), encoded.begin() + 1);
      break;
    }
    case pmPKCS2: {
      // Leaves at least eight filler bytes; with k = 256 the limit is 245.
      if (k < m + 11) messageTooLong();
      encoded[1] = 0x02;
      const std::size_t fillerLength = k - m - 3;
      Byte* filler = encoded.data() + 2;
      rtl::SecureRandomFill(filler, fillerLength);
      // A zero byte ends the filler for the decrypting side, so each zero is drawn again.
      for (std::size_t i = 0; i < fillerLength; ++i)
        while (filler[i] == 0) rtl::SecureRandomFill(filler + i, 1);
      std::copy(data.begin(), data.end(), encoded.end() - static_cast<std::ptrdiff_t>(m));
      break;
    }
    default:
      throw Exception(u"Invalid input arguments");
  }
  const TBigInteger c = TBigInteger(encoded).ModPow(publicExponent_, modulus_);
  std::fill(encoded.begin(), encoded.end(), Byte{0});
  // c may have leading zero bytes, so the full length k is asked for.
  return c.GetBytes(static_cast<Integer>(k));
}

}  // namespace velmora::dac
