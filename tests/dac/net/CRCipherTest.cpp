/*
 * Checks the symmetric ciphers against published answers and against rules of their own, such as
 * key length limits, partial last blocks, chaining across calls and error texts. Factories let one
 * loop drive different ciphers through the TSymmetricAlgorithm base, while encode and decode wrap
 * the buffer calls and give output as long as the input. The usual order is mode, key, additional
 * data, IV, then encoding. Before decoding in a chained mode the IV is set again, because encoding
 * has moved the chain on, and GCM also needs the expected tag. Failures are compared as message
 * text through messageOf.
 */
#include "dac/net/CRCipher.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/net/TestBytes.h"

namespace velmora::dac {
namespace {

using rtl::TBytes;
using testing::FromHex;
using testing::ToHex;

using Factory = std::function<std::unique_ptr<TSymmetricAlgorithm>()>;

// The cipher is built when the factory is called, so a table of cases holds no cipher state and
// each use starts fresh.
template <typename T>
Factory make() {
  return [] { return std::make_unique<T>(); };
}

// The fixed text for a run without an exception makes a missing throw show up as a failed
// comparison. Exceptions outside rtl::Exception pass through and fail the test.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const rtl::Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

// Nothing is reset here, so two calls in a row continue the same chain; the caller sets the IV or
// key again to start over.
TBytes encode(TSymmetricAlgorithm& cipher, const TBytes& data) {
  TBytes out(data.size());
  cipher.EncodeBuffer(data.data(), out.data(), data.size());
  return out;
}

TBytes decode(TSymmetricAlgorithm& cipher, const TBytes& data) {
  TBytes out(data.size());
  cipher.DecodeBuffer(data.data(), out.data(), data.size());
  return out;
}

struct BlockVector {
  const char* name;
  Factory factory;
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 appendix C, the DES and triple-DES worked examples, RFC 2144 B.1, and the
// Blowfish all-zero vector.
TEST(CRCipherTest, SingleBlockVectorsEncryptAndDecrypt) {
  // The key length picks the variant within one class: 16, 24 or 32 bytes for AES, and 16, 10 or 5
  // for CAST-128, where the shorter two run 12 rounds instead of 16.
  const BlockVector vectors[] = {
      {"AES-128", make<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"AES-192", make<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f1011121314151617",
       "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"AES-256", make<TCipher_Rijndael>(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
      {"DES", make<TCipher_1DES>(), "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {"DES text", make<TCipher_1DES>(), "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
      {"3DES", make<TCipher_3DES>(), "0123456789abcdef23456789abcdef01456789abcdef0123", "5468652071756663",
       "a826fd8ce53b855f"},
      {"CAST-128 128-bit", make<TCipher_Cast128>(), "0123456712345678234567893456789a", "0123456789abcdef",
       "238b4fe5847e44b2"},
      {"CAST-128 80-bit", make<TCipher_Cast128>(), "01234567123456782345", "0123456789abcdef", "eb6a711a2c02271b"},
      {"CAST-128 40-bit", make<TCipher_Cast128>(), "0123456712", "0123456789abcdef", "7ac816d16e9b302e"},
      {"Blowfish", make<TCipher_Blowfish>(), "0000000000000000", "0000000000000000", "4ef997456198dd78"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.name);
    auto cipher = v.factory();
    cipher->SetMode(cmECB);
    cipher->SetKey(FromHex(v.key));
    EXPECT_EQ(ToHex(encode(*cipher, FromHex(v.plain))), v.cipher);
    EXPECT_EQ(ToHex(decode(*cipher, FromHex(v.cipher))), v.plain);
  }
}

// SP 800-38A F.1.1, F.2.1 and F.5.1: four blocks with AES-128.
TEST(CRCipherTest, Aes128ModesMatchSp80038A) {
  const TBytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const TBytes plain = FromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    TCipherMode mode;
    const char* iv;
    const char* cipher;
  };
  // The CTR counter already carries at the first step: its last two bytes go from fe ff to ff 00.
  const Case cases[] = {
      {cmECB, nullptr,
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
       "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
      {cmCBC, "000102030405060708090a0b0c0d0e0f",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
      {cmCTR, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
       "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
       "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TCipher_Rijndael cipher;
    cipher.SetMode(c.mode);
    cipher.SetKey(key);
    if (c.iv) cipher.SetIV(FromHex(c.iv));
    EXPECT_EQ(ToHex(encode(cipher, plain)), c.cipher);
    // Encoding four blocks has moved the chain on, so decoding needs the IV again; ECB has none to
    // set.
    if (c.iv) cipher.SetIV(FromHex(c.iv));
    EXPECT_EQ(ToHex(decode(cipher, FromHex(c.cipher))), ToHex(plain));
  }
}

// The published GCM test cases 1 to 5 (12- and 8-byte IVs).
TEST(CRCipherTest, GcmTestCases) {
  const char* key3 = "feffe9928665731c6d6a8f9467308308";
  const char* plain60 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39";
  struct Case {
    const char* key;
    const char* iv;
    const char* plain;
    const char* aad;
    const char* cipher;
    const char* tag;
  };
  // The first case has neither text nor additional data, so the tag is its whole result. The last
  // uses an 8-byte IV, which goes through GHASH instead of being used directly.
  const Case cases[] = {
      {"00000000000000000000000000000000", "000000000000000000000000", "", "", "",
       "58e2fccefa7e3061367f1d57a4e7455a"},
      {"00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "",
       "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
      {key3, "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
       "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
       "",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
       "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
       "4d5c2af327cd64a62cf35abd2ba6fab4"},
      {key3, "cafebabefacedbaddecaf888", plain60, "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
       "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
       "5bc94fbc3221a5db94fae95ae7121a47"},
      {key3, "cafebabefacedbad", plain60, "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c7423"
       "73806900e49f24b22b097544d4896b424989b5e1ebac0f07c23f4598",
       "3612d2e79e3b0785561be14aaca2fccb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cipher);
    TCipher_Rijndael cipher;
    cipher.SetMode(cmGCM);
    cipher.SetKey(FromHex(c.key));
    cipher.SetAAD(FromHex(c.aad));
    cipher.SetIV(FromHex(c.iv));
    EXPECT_EQ(ToHex(encode(cipher, FromHex(c.plain))), c.cipher);
    EXPECT_EQ(ToHex(cipher.GetTag()), c.tag);

    const TBytes tag = FromHex(c.tag);
    // Setting the IV starts a new message under the same key and additional data, neither of which
    // is set again. The expected tag has to be in place before decoding, which checks it.
    cipher.SetIV(FromHex(c.iv));
    cipher.SetReceivedTag(tag.data(), 0, tag.size());
    EXPECT_EQ(ToHex(decode(cipher, FromHex(c.cipher))), c.plain);
  }
}

// A 16-byte IV whose pre-counter block ends in FFFFFFFE, FFFFFFFC or FFFFFFFF: the counter
// wraps in its low 32 bits within the message and the 96 bits above stay. The IVs were solved
// for in GF(2^128) and the answers computed by python's cryptography package.
TEST(CRCipherTest, GcmCounterWrapsInItsLow32Bits) {
  const char* key = "feffe9928665731c6d6a8f9467308308";
  const char* plain =
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
      "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f7461696c";
  struct Case {
    const char* iv;
    const char* aad;
    const char* cipher;
    const char* tag;
  };
  // The first text block uses the pre-counter value plus one. An ending of FFFFFFFE gives FFFFFFFF
  // and then 0, so the second block is past the wrap; FFFFFFFC reaches 0 at the fourth block;
  // FFFFFFFF starts at 0 with the first. A carry into the upper 96 bits would change the text from
  // that block on.
  const Case cases[] = {
      {"b57eb69eacd48cc70fa31bb549ed8ad8", "",
       "a41e45a9a6b37a832cc70e47c61b64113949e4ef3e22b450ab78a278d91586f1"
       "2ad9071d52d49bee8a72fdb478db4bb415cc945d13ba8968426da7b1559e8d41f15544e1",
       "7be2f8ac314886088165212ecadffc74"},
      {"a4f5c78fe10bda65ab088b85a6238587", "6665656466616365",
       "550bf4dd2df623ede2297b4ab238bdef2bb8f64454fba05cdf5aef6f4cd04d48"
       "843e658986935aa30ce72e67e63b44311969c4cf1e0294708b588258f935a6d17e994c52",
       "1f4debc5df163e81c5ed69b94c82db0b"},
      {"5cbb0e160a3b27965df6d3ad3e0a8d77", "",
       "2959f4ff2e32a440bb68b268c90596e11ae9372d62e4abdeba42cd8448eb7b84"
       "05dc844d03aa9978527db7a1458e9d51b5051fbe32d756b8e40033995af38f07e1a3419a",
       "1ae291328bb2f49c78fdbca0612f805b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iv);
    TCipher_Rijndael cipher;
    cipher.SetMode(cmGCM);
    cipher.SetKey(FromHex(key));
    cipher.SetAAD(FromHex(c.aad));
    cipher.SetIV(FromHex(c.iv));
    EXPECT_EQ(ToHex(encode(cipher, FromHex(plain))), c.cipher);
    EXPECT_EQ(ToHex(cipher.GetTag()), c.tag);
    const TBytes tag = FromHex(c.tag);
    cipher.SetIV(FromHex(c.iv));
    cipher.SetReceivedTag(tag.data(), 0, tag.size());
    EXPECT_EQ(ToHex(decode(cipher, FromHex(c.cipher))), plain);
  }
}

TEST(CRCipherTest, GcmRejectsWrongOrShortTagAndWipesThePlaintext) {
  const TBytes key = FromHex("feffe9928665731c6d6a8f9467308308");
  const TBytes iv = FromHex("cafebabefacedbaddecaf888");
  const TBytes plain = testing::AsBytes("lunch order for Tuesday: soup and dessert");
  TCipher_Rijndael cipher;
  cipher.SetMode(cmGCM);
  cipher.SetKey(key);
  cipher.SetIV(iv);
  const TBytes sealed = encode(cipher, plain);
  const TBytes goodTag = cipher.GetTag();

  TBytes flipped = goodTag;
  // One changed bit in the last byte: a comparison that stopped before byte 15 would accept this
  // tag.
  flipped[15] ^= 1;
  // These 12 bytes are a correct prefix, so the refusal comes from the length alone.
  const TBytes shortTag(goodTag.begin(), goodTag.begin() + 12);
  for (const TBytes& tag : {flipped, shortTag}) {
    cipher.SetIV(iv);
    cipher.SetReceivedTag(tag.data(), 0, tag.size());
    // The buffer starts as 0xAA, so zeros afterwards prove that decoding cleared it and did not
    // merely leave it alone. DecodeBuffer is called directly because the decode helper would lose
    // its buffer in the throw.
    TBytes out(sealed.size(), 0xAA);
    EXPECT_EQ(messageOf([&] { cipher.DecodeBuffer(sealed.data(), out.data(), sealed.size()); }),
              "Encrypted data is corrupt");
    EXPECT_EQ(out, TBytes(sealed.size(), 0)) << "no unauthenticated plaintext may remain";
  }
}

// RFC 6229: keystream of the 40- and 64-bit keys at offsets 0 and 16.
TEST(CRCipherTest, Rc4KeystreamMatchesRfc6229) {
  struct Case {
    const char* key;
    const char* keystream;
  };
  const Case cases[] = {
      {"0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
      {"0102030405060708", "97ab8a1bf0afb96132f2f67258da15a8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TCipher_RC4 cipher;
    cipher.SetMode(cmECB);
    cipher.SetKey(FromHex(c.key));
    const std::size_t length = std::string_view(c.keystream).size() / 2;
    // RC4 XORs its keystream onto the input, so encoding zeros returns the keystream itself.
    EXPECT_EQ(ToHex(encode(cipher, TBytes(length, 0))), c.keystream);
  }
}

TEST(CRCipherTest, KeyLengthsOutsideTheLegalSizesAreRejected) {
  struct Case {
    Factory factory;
    std::size_t keyBytes;
    const char* message;
  };
  // The message names just the smallest and largest size. The 20-byte AES key lies between 16 and
  // 32 and is still refused, so the check cannot be a plain range test.
  const Case cases[] = {
      {make<TCipher_Rijndael>(), 20,
       "Length from Encryption key is invalid.\r\nKeysize for TCipher_Rijndael must be 16-32 bytes"},
      {make<TCipher_1DES>(), 7, "Length from Encryption key is invalid.\r\nKeysize for TCipher_1DES must be 8-8 bytes"},
      {make<TCipher_1DES>(), 16,
       "Length from Encryption key is invalid.\r\nKeysize for TCipher_1DES must be 8-8 bytes"},
      {make<TCipher_3DES>(), 8, "Length from Encryption key is invalid.\r\nKeysize for TCipher_3DES must be 16-24 bytes"},
      {make<TCipher_Cast128>(), 17,
       "Length from Encryption key is invalid.\r\nKeysize for TCipher_Cast128 must be 5-16 bytes"},
      {make<TCipher_Blowfish>(), 3,
       "Length from Encryption key is invalid.\r\nKeysize for TCipher_Blowfish must be 4-56 bytes"},
      {make<TCipher_RC4>(), 257, "Length from Encryption key is invalid.\r\nKeysize for TCipher_RC4 must be 5-256 bytes"},
  };
  for (const auto& c : cases) {
    auto cipher = c.factory();
    EXPECT_EQ(messageOf([&] { cipher->SetKey(TBytes(c.keyBytes, 1)); }), c.message);
    // A refused key must leave the cipher without a key, so a later encode fails instead of
    // running on a half-built schedule.
    EXPECT_FALSE(cipher->Initialized());
    EXPECT_EQ(messageOf([&] { encode(*cipher, TBytes(8)); }),
              rtl::StringToUTF8(cipher->ClassName()) + " is not initialized. Set Key first");
  }
}

TEST(CRCipherTest, TripleDesWithSixteenByteKeyUsesK1AsK3) {
  const TBytes k1k2 = FromHex("0123456789abcdef23456789abcdef01");
  TBytes k1k2k1 = k1k2;
  k1k2k1.insert(k1k2k1.end(), k1k2.begin(), k1k2.begin() + 8);
  TCipher_3DES shortKey;
  TCipher_3DES longKey;
  shortKey.SetKey(k1k2);
  longKey.SetKey(k1k2k1);
  const TBytes plain = testing::AsBytes("sixteen byte msg");
  EXPECT_EQ(encode(shortKey, plain), encode(longKey, plain));
}

TEST(CRCipherTest, Cast128RoundsFollowTheKeyLength) {
  TCipher_Cast128 cipher;
  // 10 bytes are 80 bits, the longest CAST-128 key that runs 12 rounds. The same object is then
  // keyed again, so the round count has to follow the new key.
  cipher.SetKey(TBytes(10, 7));
  EXPECT_EQ(cipher.Rounds(), 12);
  cipher.SetKey(TBytes(11, 7));
  EXPECT_EQ(cipher.Rounds(), 16);
}

// Any length round-trips in every mode, and the chain carries across calls.
TEST(CRCipherTest, PartialBlocksAndChainingAcrossCalls) {
  const Factory factories[] = {make<TCipher_Blowfish>(), make<TCipher_Rijndael>(), make<TCipher_1DES>(),
                               make<TCipher_3DES>(),     make<TCipher_Cast128>(),  make<TCipher_RC4>()};
  TBytes plain(77);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<rtl::Byte>(i * 7 + 3);
  for (const auto& factory : factories)
    for (TCipherMode mode : {cmECB, cmCBC, cmCTR}) {
      auto cipher = factory();
      SCOPED_TRACE(rtl::StringToUTF8(cipher->ClassName()) + " mode " + std::to_string(mode));
      cipher->SetMode(mode);
      // MinSize is counted in bits: CAST-128 has 40 there and gets a 5-byte key.
      const TBytes key(static_cast<std::size_t>(cipher->LegalKeySizes().MinSize / 8), 0x5A);
      const TBytes iv(static_cast<std::size_t>(cipher->BlockSize()), 0x11);
      // Re-keying also restarts a stream cipher's keystream.
      const auto restart = [&] {
        cipher->SetKey(key);
        cipher->SetIV(iv);
      };
      // Against 8-byte blocks these are no data, a part of a block, 8 + 5 bytes, and nine blocks
      // and 5 bytes; against 16-byte blocks, 13 is still less than one block and 77 is four blocks
      // and 13 bytes.
      for (std::size_t length : {std::size_t{0}, std::size_t{5}, std::size_t{13}, std::size_t{77}}) {
        const TBytes part(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length));
        restart();
        const TBytes sealed = encode(*cipher, part);
        ASSERT_EQ(sealed.size(), length);
        restart();
        EXPECT_EQ(decode(*cipher, sealed), part);
      }
      restart();
      const TBytes whole = encode(*cipher, TBytes(plain.begin(), plain.begin() + 64));
      restart();
      // 32 is a multiple of both 8 and 16, so no partial block falls inside the message. The
      // second encode runs without a restart and must pick up the chain, counter or keystream
      // where the first left it.
      TBytes pieces = encode(*cipher, TBytes(plain.begin(), plain.begin() + 32));
      const TBytes second = encode(*cipher, TBytes(plain.begin() + 32, plain.begin() + 64));
      pieces.insert(pieces.end(), second.begin(), second.end());
      EXPECT_EQ(pieces, whole);
    }
}

TEST(CRCipherTest, CbcOfThirteenBytesOnEightByteCipherIsOneBlockThenStream) {
  TCipher_Blowfish cipher;
  // No SetMode call: a new cipher has to start in CBC mode for this test to hold.
  cipher.SetKey(TBytes(16, 9));
  const TBytes iv = FromHex("0001020304050607");
  cipher.SetIV(iv);
  const TBytes plain = testing::AsBytes("thirteen byte");
  const TBytes sealed = encode(cipher, plain);

  // First block: E(P1 xor IV); then 5 bytes xor E(C1).
  TCipher_Blowfish reference;
  reference.SetMode(cmECB);
  reference.SetKey(TBytes(16, 9));
  TBytes first(plain.begin(), plain.begin() + 8);
  for (int i = 0; i < 8; ++i) first[static_cast<std::size_t>(i)] ^= iv[static_cast<std::size_t>(i)];
  first = encode(reference, first);
  // At this point first holds C1; encoding it once more in ECB gives E(C1), whose leading 5 bytes
  // mask the tail. ECB keeps no chain, so the two calls do not affect each other.
  const TBytes stream = encode(reference, first);
  EXPECT_EQ(TBytes(sealed.begin(), sealed.begin() + 8), first);
  for (std::size_t i = 8; i < 13; ++i) EXPECT_EQ(sealed[i], plain[i] ^ stream[i - 8]);
}

TEST(CRCipherTest, CodeBufferRestartsTheChain) {
  for (const Factory& factory : {make<TCipher_Blowfish>(), make<TCipher_RC4>()}) {
    auto cipher = factory();
    cipher->SetKey(TBytes(8, 3));
    TBytes a = testing::AsBytes("same input, same output");
    TBytes b = a;
    cipher->CodeBuffer(a.data(), a.size());
    // CodeBuffer works in place and returns to the starting state. Without that, the second call
    // would chain from the first or draw later keystream, and b would differ from a.
    cipher->CodeBuffer(b.data(), b.size());
    EXPECT_EQ(a, b);
  }
}

TEST(CRCipherTest, ShortIvLeavesTheRestOfTheVectorZero) {
  TCipher_Rijndael shortIv;
  TCipher_Rijndael fullIv;
  shortIv.SetKey(TBytes(16, 1));
  fullIv.SetKey(TBytes(16, 1));
  shortIv.SetIV(FromHex("0102030405060708"));
  fullIv.SetIV(FromHex("01020304050607080000000000000000"));
  const TBytes plain(32, 0x42);
  EXPECT_EQ(encode(shortIv, plain), encode(fullIv, plain));
}

TEST(CRCipherTest, IvTagAndModeErrors) {
  TCipher_Rijndael aes;
  aes.SetKey(TBytes(16, 1));
  EXPECT_EQ(messageOf([&] { aes.SetIV(TBytes()); }), "Invalid Initialization Vector");
  EXPECT_EQ(messageOf([&] { aes.SetIV(TBytes(17)); }), "Invalid Initialization Vector");
  EXPECT_EQ(messageOf([&] { aes.GetTag(); }), "GCM mode must be used");

  TCipher_Blowfish blowfish;
  EXPECT_EQ(messageOf([&] { blowfish.SetMode(cmGCM); }),
            "GCM supports only symmetric block ciphers whose block size is 128 bits");

  TCipher_Rijndael unkeyed;
  unkeyed.SetMode(cmGCM);
  // In GCM the hash subkey is derived from the key, so SetIV insists on a key first, even for a
  // valid 12-byte IV.
  EXPECT_EQ(messageOf([&] { unkeyed.SetIV(TBytes(12)); }), "TCipher_Rijndael is not initialized. Set Key first");

  TCipher_RC4 rc4;
  EXPECT_EQ(rc4.GetTransformBlockSize(), 1);
  rc4.SetKey(TBytes(5, 1));
  // A stream cipher has no use for an IV, so the empty one that AES refuses passes here.
  EXPECT_NO_THROW(rc4.SetIV(TBytes()));
}

TEST(CRCipherTest, GeneratedKeysAndIvsDifferAndWork) {
  TCipher_Rijndael first;
  TCipher_Rijndael second;
  first.GenerateKey();
  second.GenerateKey();
  ASSERT_TRUE(first.Initialized());
  EXPECT_EQ(first.KeySize(), 32);
  const TBytes zeros(16, 0);
  // Two independent random keys would give equal results with a chance of about 1 in 2^128, so
  // this does not fail by accident.
  EXPECT_NE(encode(first, zeros), encode(second, zeros));
}

TEST(CRCipherTest, TransformInterfaceFollowsTheLastDirection) {
  TCipher_Cast128 cipher;
  cipher.SetKey(TBytes(16, 4));
  const TBytes plain = testing::AsBytes("transform me, please");
  TBytes data = plain;
  cipher.SetIV(TBytes(8, 2));
  cipher.CreateEncryptor()->TransformBlock(data, 0, data.size());
  EXPECT_NE(data, plain);
  // Encrypting has moved the chain on; without the same IV the first block would decrypt wrongly.
  cipher.SetIV(TBytes(8, 2));
  cipher.CreateDecryptor()->TransformFinalBlock(data, 0, data.size());
  EXPECT_EQ(data, plain);
  // Offset 4 plus 20 bytes ends at 24, past the 20 bytes in data, so the range check has to refuse
  // it.
  EXPECT_EQ(messageOf([&] { cipher.TransformBlock(data, 4, data.size()); }), "Invalid input arguments");
}

}  // namespace
}  // namespace velmora::dac
