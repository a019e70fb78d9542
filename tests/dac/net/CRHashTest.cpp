/*
 * Checks the MD4, MD5, SHA-1 and SHA-256 classes against known digests and against themselves. The
 * table test and the split test reach the classes only through THashAlgorithm objects built by
 * factories, so one loop covers four algorithms, while the other tests name concrete classes.
 * ComputeHash in one go must agree with Initialize, TransformBlock, TransformFinalBlock and Hash
 * called in that order. A probe subclass looks at the last padded block itself, because the length
 * field of a message over 4 GiB cannot be tested cheaply through a digest.
 */
#include "dac/net/CRHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "tests/dac/net/TestBytes.h"

namespace velmora::dac {
namespace {

using rtl::TBytes;
using testing::AsBytes;
using testing::ToHex;

using Factory = std::function<std::unique_ptr<THashAlgorithm>()>;

template <typename T>
Factory make() {
  // Captures nothing and builds a new object on each call, so two calls on one factory give
  // independent hash states, which the piecewise test needs.
  return [] { return std::make_unique<T>(); };
}

struct Vector {
  const char* name;
  Factory factory;
  std::string message;
  // Compared as text with the ToHex result, so it is lower-case hex with two characters per byte:
  // 32 for MD4 and MD5, 40 for SHA-1, 64 for SHA-256.
  const char* digest;
};

// RFC 1320 and 1321 test suites and the FIPS 180 examples.
TEST(CRHashTest, PublishedVectors) {
  const std::string digits = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  const std::string alphabetic = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string twoBlock = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const Vector vectors[] = {
      {"MD4 empty", make<THash_MD4>(), "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"MD4 a", make<THash_MD4>(), "a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"MD4 abc", make<THash_MD4>(), "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"MD4 message digest", make<THash_MD4>(), "message digest", "d9130a8164549fe818874806e1c7014b"},
      {"MD4 alphabet", make<THash_MD4>(), "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"MD4 alphanumeric", make<THash_MD4>(), alphabetic, "043f8582f241db351ce627e153e7f0e4"},
      {"MD4 digits", make<THash_MD4>(), digits, "e33b4ddc9c38f2199c3e7b164fcc0536"},
      {"MD5 empty", make<THash_MD5>(), "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"MD5 a", make<THash_MD5>(), "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"MD5 abc", make<THash_MD5>(), "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"MD5 message digest", make<THash_MD5>(), "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"MD5 alphabet", make<THash_MD5>(), "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"MD5 alphanumeric", make<THash_MD5>(), alphabetic, "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"MD5 digits", make<THash_MD5>(), digits, "57edf4a22be3c955ac49da2e2107b67a"},
      {"SHA-1 empty", make<THash_SHA1>(), "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"SHA-1 abc", make<THash_SHA1>(), "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA-1 two blocks", make<THash_SHA1>(), twoBlock, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"SHA-1 million a", make<THash_SHA1>(), std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"SHA-256 empty", make<THash_SHA2_256>(), "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"SHA-256 abc", make<THash_SHA2_256>(), "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-256 two blocks", make<THash_SHA2_256>(), twoBlock,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"SHA-256 million a", make<THash_SHA2_256>(), std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.name);
    auto hash = v.factory();
    EXPECT_EQ(ToHex(hash->ComputeHash(AsBytes(v.message))), v.digest);
    // The digest must stay readable after ComputeHash has returned it.
    EXPECT_EQ(ToHex(hash->Hash()), v.digest);
    // ComputeHash re-initializes, so a second call gives the same digest.
    EXPECT_EQ(ToHex(hash->ComputeHash(AsBytes(v.message))), v.digest);
  }
}

TEST(CRHashTest, FeedingInPiecesEqualsOneCall) {
  for (const Factory& factory : {make<THash_MD4>(), make<THash_MD5>(), make<THash_SHA1>(), make<THash_SHA2_256>()}) {
    auto whole = factory();
    auto pieces = factory();
    std::string message;
    // 300 letters are four full 64-byte blocks and 44 bytes over, so the message always ends in a
    // partly filled block.
    for (int i = 0; i < 300; ++i) message += static_cast<char>('a' + i % 26);
    const TBytes expected = whole->ComputeHash(AsBytes(message));
    // Splits around the 55/56-byte padding boundary and across 64-byte blocks.
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{56}, std::size_t{64},
                              std::size_t{127}, std::size_t{300}}) {
      SCOPED_TRACE(split);
      // One object serves all the splits, so each round has to drop the finished state of the
      // round before.
      pieces->Initialize();
      const TBytes bytes = AsBytes(message);
      pieces->TransformBlock(bytes, 0, split);
      // Split 127 leaves 173 bytes for this call. Split 0 makes the first call empty and split 300
      // makes this one empty; neither may change the digest.
      pieces->TransformFinalBlock(bytes, split, bytes.size() - split);
      EXPECT_EQ(pieces->Hash(), expected);
    }
  }
}

TEST(CRHashTest, PaddingBoundaryLengthsMatchTheStandardDigests) {
  // 55 bytes fit one block with the length; 56 need a second block.
  THash_SHA2_256 sha;
  // 55 message bytes, one 0x80 byte and the 8-byte length make exactly 64. One byte more gives 65,
  // which pushes the length into the next block.
  EXPECT_EQ(ToHex(sha.ComputeHash(AsBytes(std::string(55, 'a')))),
            "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  EXPECT_EQ(ToHex(sha.ComputeHash(AsBytes(std::string(56, 'a')))),
            "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  THash_MD5 md5;
  // MD5 stores the length low byte first and SHA-256 high byte first, so the two-block case is
  // checked for both.
  EXPECT_EQ(ToHex(md5.ComputeHash(AsBytes(std::string(56, 'a')))), "3b0c8ac703f828b04c6c197006d17218");
}

// Captures the final block so that the length field can be read back.
class LengthProbe : public THash_MD5 {
 public:
  // Sets the running byte count directly, which spares the test from hashing 4 GiB.
  void PretendHashed(std::uint64_t bytes) { count_ = bytes; }
  std::array<rtl::Byte, 64> lastBlock{};

 protected:
  // Each call overwrites the copy, so after finalization lastBlock holds the block that carries
  // the length.
  void TransformBlock64(const rtl::Byte* block) override {
    std::copy(block, block + 64, lastBlock.begin());
    THash_MD5::TransformBlock64(block);
  }
};

TEST(CRHashTest, BitCountKeepsAllSixtyFourBitsBeyondFourGiB) {
  LengthProbe probe;
  // The bit count is 2^35 + 24 = 34359738392. A counter cut to 32 bits would leave just 24.
  const std::uint64_t bytes = (std::uint64_t{1} << 32) + 3;
  probe.PretendHashed(bytes);
  probe.TransformFinalBlock(nullptr, 0);
  std::uint64_t bits = 0;
  // Bytes 56 to 63 hold the length low byte first, so the loop starts at byte 63 and shifts down
  // to 56. Here byte 56 is 0x18 and byte 60 is 0x08.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | probe.lastBlock[56 + static_cast<std::size_t>(i)];
  EXPECT_EQ(bits, bytes * 8);
}

TEST(CRHashTest, HashSizes) {
  // Sizes are in bytes, not bits: 16 is 128 bits, 20 is 160 and 32 is 256.
  EXPECT_EQ(THash_MD4().HashSize(), 16);
  EXPECT_EQ(THash_MD5().HashSize(), 16);
  EXPECT_EQ(THash_SHA1().HashSize(), 20);
  EXPECT_EQ(THash_SHA2_256().HashSize(), 32);
}

}  // namespace
}  // namespace velmora::dac
