// Differential test against the system libcrypto over random keys, IVs and lengths. The
// reference modes are composed from libcrypto's block function (or RC4 keystream), with the
// same treatment of a final partial block as ours; AES-CTR and AES-GCM are also checked
// against libcrypto's own modes.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "dac/net/CRCipher.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Byte;
using rtl::TBytes;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using FetchedCipher = std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)>;

// A name that no loaded provider offers gives a null pointer, which the ReferenceBlock constructor
// reports, so the provider must be loaded before the fetch.
FetchedCipher fetch(const char* name) { return FetchedCipher(EVP_CIPHER_fetch(nullptr, name, nullptr), EVP_CIPHER_free); }

// libcrypto's raw block function (or RC4 keystream) under one key.
class ReferenceBlock {
 public:
  // Keying takes three steps because Blowfish, CAST5 and RC4 accept several key lengths: the
  // cipher is chosen without a key, the length is set, and then the key is read at that length.
  // Passing a 5-byte RC4 key at once would read the default 16 bytes and run past its end.
  ReferenceBlock(const char* name, const TBytes& key, std::size_t blockSize)
      : cipher_(fetch(name)), context_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free), blockSize_(blockSize) {
    EXPECT_NE(cipher_, nullptr) << name;
    EXPECT_EQ(EVP_EncryptInit_ex2(context_.get(), cipher_.get(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(context_.get(), static_cast<int>(key.size())), 1);
    EXPECT_EQ(EVP_EncryptInit_ex2(context_.get(), nullptr, key.data(), nullptr, nullptr), 1);
    EVP_CIPHER_CTX_set_padding(context_.get(), 0);
  }

  // Encrypts a block in place; a stream cipher XORs count keystream bytes (0: a whole unit).
  void Encrypt(Byte* block, std::size_t count) {
    // A block cipher always gets a whole block, whatever count says, and the caller uses the
    // leading bytes it needs. A stream cipher takes exactly count bytes, since drawing more would
    // shift the keystream for what follows.
    const std::size_t length = isStream() && count != 0 ? count : blockSize_;
    int outLength = 0;
    TBytes out(length);
    EXPECT_EQ(EVP_EncryptUpdate(context_.get(), out.data(), &outLength, block, static_cast<int>(length)), 1);
    std::copy(out.begin(), out.end(), block);
  }

  bool isStream() const { return EVP_CIPHER_get_mode(cipher_.get()) == EVP_CIPH_STREAM_CIPHER; }

 private:
  FetchedCipher cipher_;
  // Keyed once and never reset, so an RC4 keystream runs on from call to call; a new message needs
  // a new object.
  CipherContext context_;
  std::size_t blockSize_;
};

// Adds one to a big-endian counter, with byte 0 left out of the carry. In eight bytes, 05 FF FF FF
// FF FF FF FF becomes 05 00 00 00 00 00 00 00. The counter must not be empty, because size() - 1
// would wrap around.
void increment(TBytes& counter) {
  for (std::size_t i = counter.size() - 1; i >= 1; --i)
    if (++counter[i] != 0) break;
}

// The length of iv is taken as the block size, so iv must be a full block. With 8-byte blocks, 21
// bytes split into whole = 16 and rest = 5.
TBytes referenceEncrypt(ReferenceBlock& block, TCipherMode mode, const TBytes& iv, TBytes data) {
  const std::size_t size = iv.size();
  TBytes feedback = iv;
  TBytes scratch(size);
  const std::size_t whole = data.size() - data.size() % size;
  const std::size_t rest = data.size() - whole;
  switch (mode) {
    case cmECB:
      for (std::size_t off = 0; off < whole; off += size) block.Encrypt(data.data() + off, 0);
      if (rest > 0) {
        // Encrypting a zero block gives the bytes that mask the tail; for RC4, a zero input gives
        // the bare keystream.
        std::fill(scratch.begin(), scratch.end(), Byte{0});
        block.Encrypt(scratch.data(), rest);
        for (std::size_t i = 0; i < rest; ++i) data[whole + i] ^= scratch[i];
      }
      break;
    case cmCBC:
      for (std::size_t off = 0; off < whole; off += size) {
        for (std::size_t i = 0; i < size; ++i) data[off + i] ^= feedback[i];
        block.Encrypt(data.data() + off, 0);
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(off),
                  data.begin() + static_cast<std::ptrdiff_t>(off + size), feedback.begin());
      }
      if (rest > 0) {
        // The tail is masked with the encryption of the last ciphertext block, or of the IV when
        // the message is shorter than one block.
        scratch = feedback;
        block.Encrypt(scratch.data(), rest);
        for (std::size_t i = 0; i < rest; ++i) data[whole + i] ^= scratch[i];
      }
      break;
    case cmCTR:
      for (std::size_t off = 0; off < data.size(); off += size) {
        const std::size_t length = std::min(size, data.size() - off);
        scratch = feedback;
        // A short last piece passes its own length so that RC4 draws no more keystream than it
        // uses; 0 asks for a full unit.
        block.Encrypt(scratch.data(), length < size ? length : 0);
        for (std::size_t i = 0; i < length; ++i) data[off + i] ^= scratch[i];
        increment(feedback);
      }
      break;
    case cmGCM:
      ADD_FAILURE() << "GCM is checked against libcrypto's own mode";
      break;
  }
  return data;
}

struct CipherCase {
  const char* name;
  std::function<std::unique_ptr<TSymmetricAlgorithm>()> make;
  std::function<const char*(std::size_t keyBytes)> referenceName;
  std::vector<std::size_t> keyBytes;
};

class CRCipherLibcryptoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Blowfish, DES, CAST5 and RC4 live in the legacy provider.
    legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
    // Once a provider is loaded explicitly, libcrypto no longer loads the default one by itself,
    // so AES and triple DES would be missing without this call.
    default_ = OSSL_PROVIDER_load(nullptr, "default");
  }
  static void TearDownTestSuite() {
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    if (default_) OSSL_PROVIDER_unload(default_);
  }

  TBytes randomBytes(std::size_t count) {
    TBytes bytes(count);
    for (auto& b : bytes) b = static_cast<Byte>(engine_());
    return bytes;
  }
  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(engine_);
  }

  // The seed is fixed and googletest builds a new fixture for each test, so a failing case comes
  // back on the next run, whichever tests run beside it.
  std::mt19937_64 engine_{4242};
  static OSSL_PROVIDER* legacy_;
  static OSSL_PROVIDER* default_;
};

OSSL_PROVIDER* CRCipherLibcryptoTest::legacy_ = nullptr;
OSSL_PROVIDER* CRCipherLibcryptoTest::default_ = nullptr;

template <typename T>
std::unique_ptr<TSymmetricAlgorithm> make() {
  return std::make_unique<T>();
}

TEST_F(CRCipherLibcryptoTest, EveryCipherInEcbCbcAndCtr) {
  // Some key lengths sit on edges of the key schedules: 33 Blowfish bytes do not fill whole 32-bit
  // words, and CAST-128 goes from 12 to 16 rounds between 10 and 11 bytes.
  const CipherCase cases[] = {
      {"Blowfish", make<TCipher_Blowfish>, [](std::size_t) { return "BF-ECB"; }, {4, 8, 16, 33, 56}},
      {"AES", make<TCipher_Rijndael>,
       [](std::size_t k) { return k == 16 ? "AES-128-ECB" : k == 24 ? "AES-192-ECB" : "AES-256-ECB"; },
       {16, 24, 32}},
      {"DES", make<TCipher_1DES>, [](std::size_t) { return "DES-ECB"; }, {8}},
      {"3DES", make<TCipher_3DES>, [](std::size_t k) { return k == 16 ? "DES-EDE-ECB" : "DES-EDE3-ECB"; }, {16, 24}},
      {"CAST-128", make<TCipher_Cast128>, [](std::size_t) { return "CAST5-ECB"; }, {5, 10, 11, 16}},
      {"RC4", make<TCipher_RC4>, [](std::size_t) { return "RC4"; }, {5, 16, 256}},
  };
  for (const auto& c : cases)
    for (std::size_t keyBytes : c.keyBytes)
      for (TCipherMode mode : {cmECB, cmCBC, cmCTR})
        for (int round = 0; round < 12; ++round) {
          auto ours = c.make();
          const std::size_t blockSize = static_cast<std::size_t>(ours->BlockSize());
          const TBytes key = randomBytes(keyBytes);
          const TBytes iv = randomBytes(blockSize);
          // Up to five blocks and three bytes: 0 to 43 bytes for an 8-byte block, 0 to 83 for a
          // 16-byte one, so empty, partial and chained inputs can all come up.
          const TBytes plain = randomBytes(pick(0, 5 * blockSize + 3));
          SCOPED_TRACE(std::string(c.name) + " key " + std::to_string(keyBytes) + " mode " + std::to_string(mode) +
                       " length " + std::to_string(plain.size()));
          ours->SetMode(mode);
          ours->SetKey(key);
          ours->SetIV(iv);
          TBytes sealed(plain.size());
          ours->EncodeBuffer(plain.data(), sealed.data(), plain.size());

          ReferenceBlock reference(c.referenceName(keyBytes), key, blockSize);
          ASSERT_EQ(sealed, referenceEncrypt(reference, mode, iv, plain));

          // Encoding has moved on the chain and the RC4 keystream. Setting the key again rewinds
          // the keystream, and setting the IV restarts the chain.
          ours->SetKey(key);
          ours->SetIV(iv);
          TBytes opened(sealed.size());
          ours->DecodeBuffer(sealed.data(), opened.data(), sealed.size());
          ASSERT_EQ(opened, plain);
        }
}

TEST_F(CRCipherLibcryptoTest, AesCtrMatchesLibcryptoCounterMode) {
  for (std::size_t keyBytes : {16, 24, 32})
    for (int round = 0; round < 20; ++round) {
      const TBytes key = randomBytes(keyBytes);
      // With at most 13 blocks, byte 15 overflows at most once, and byte 14 then goes from 0 to 1
      // and stops the carry.
      TBytes iv = randomBytes(16);
      iv[14] = 0x00;  // keeps the carry out of byte 0, which our counter never changes
      const TBytes plain = randomBytes(pick(0, 200));
      TCipher_Rijndael ours;
      ours.SetMode(cmCTR);
      ours.SetKey(key);
      ours.SetIV(iv);
      TBytes sealed(plain.size());
      ours.EncodeBuffer(plain.data(), sealed.data(), plain.size());

      const auto cipher = fetch(keyBytes == 16 ? "AES-128-CTR" : keyBytes == 24 ? "AES-192-CTR" : "AES-256-CTR");
      CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
      ASSERT_EQ(EVP_EncryptInit_ex2(context.get(), cipher.get(), key.data(), iv.data(), nullptr), 1);
      TBytes expected(plain.size() + 16);
      int length = 0;
      ASSERT_EQ(EVP_EncryptUpdate(context.get(), expected.data(), &length, plain.data(), static_cast<int>(plain.size())),
                1);
      expected.resize(static_cast<std::size_t>(length));
      EXPECT_EQ(sealed, expected);
    }
}

TEST_F(CRCipherLibcryptoTest, AesGcmMatchesLibcryptoForIvsOfOneToSixteenBytes) {
  // A 12-byte IV is used directly in the first counter block, while other lengths go through
  // GHASH, so the loop crosses from one rule to the other and back.
  for (std::size_t keyBytes : {16, 24, 32})
    for (std::size_t ivBytes = 1; ivBytes <= 16; ++ivBytes)
      for (int round = 0; round < 3; ++round) {
        const TBytes key = randomBytes(keyBytes);
        const TBytes iv = randomBytes(ivBytes);
        const TBytes aad = randomBytes(pick(0, 40));
        const TBytes plain = randomBytes(pick(0, 100));
        SCOPED_TRACE("key " + std::to_string(keyBytes) + " iv " + std::to_string(ivBytes) + " length " +
                     std::to_string(plain.size()));
        TCipher_Rijndael ours;
        ours.SetMode(cmGCM);
        ours.SetKey(key);
        ours.SetAAD(aad);
        ours.SetIV(iv);
        TBytes sealed(plain.size());
        ours.EncodeBuffer(plain.data(), sealed.data(), plain.size());

        const auto cipher = fetch(keyBytes == 16 ? "AES-128-GCM" : keyBytes == 24 ? "AES-192-GCM" : "AES-256-GCM");
        CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        ASSERT_EQ(EVP_EncryptInit_ex2(context.get(), cipher.get(), nullptr, nullptr, nullptr), 1);
        // The IV length must be set before the IV is passed, as libcrypto otherwise reads its
        // default of 12 bytes.
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(ivBytes), nullptr), 1);
        ASSERT_EQ(EVP_EncryptInit_ex2(context.get(), nullptr, key.data(), iv.data(), nullptr), 1);
        int length = 0;
        if (!aad.empty()) {
          ASSERT_EQ(EVP_EncryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())), 1);
        }
        TBytes expected(plain.size() + 16);
        ASSERT_EQ(
            EVP_EncryptUpdate(context.get(), expected.data(), &length, plain.data(), static_cast<int>(plain.size())), 1);
        int finalLength = 0;
        // The tag is computed in the final call, so it can be read only afterwards.
        ASSERT_EQ(EVP_EncryptFinal_ex(context.get(), expected.data() + length, &finalLength), 1);
        expected.resize(static_cast<std::size_t>(length + finalLength));
        TBytes tag(16);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data()), 1);
        EXPECT_EQ(sealed, expected);
        EXPECT_EQ(ours.GetTag(), tag);

        // SetIV starts the second pass without a new SetAAD, so the additional data has to outlast
        // it for the tag to match.
        ours.SetIV(iv);
        ours.SetReceivedTag(tag.data(), 0, tag.size());
        TBytes opened(sealed.size());
        ours.DecodeBuffer(sealed.data(), opened.data(), sealed.size());
        EXPECT_EQ(opened, plain);
      }
}

// 512 MiB of additional data is 2^32 bits: the length block needs its full 64 bits.
TEST_F(CRCipherLibcryptoTest, AesGcmTagOverHalfAGibibyteOfAdditionalData) {
  const TBytes key = randomBytes(16);
  const TBytes iv = randomBytes(12);
  // 2^29 bytes times 8 is 2^32 bits, which a 32-bit count would store as 0. The byte count still
  // fits the int that libcrypto takes.
  TBytes aad(std::size_t{1} << 29, 0x3C);

  const auto cipher = fetch("AES-128-GCM");
  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  ASSERT_EQ(EVP_EncryptInit_ex2(context.get(), cipher.get(), key.data(), iv.data(), nullptr), 1);
  int length = 0;
  ASSERT_EQ(EVP_EncryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())), 1);
  Byte none[16];
  ASSERT_EQ(EVP_EncryptFinal_ex(context.get(), none, &length), 1);
  TBytes expected(16);
  ASSERT_EQ(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, expected.data()), 1);

  TCipher_Rijndael ours;
  ours.SetMode(cmGCM);
  ours.SetKey(key);
  ours.SetAAD(std::move(aad));
  ours.SetIV(iv);
  // An encode call with no data still has to complete the tag.
  ours.EncodeBuffer(nullptr, nullptr, 0);
  EXPECT_EQ(ours.GetTag(), expected);
}

}  // namespace
}  // namespace velmora::dac
