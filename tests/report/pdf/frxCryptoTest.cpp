/*
 * Checks the hashes made by TCryptoHash and the AES block cipher in TCryptoAES against known
 * answers and against python3 and openssl. Most digests go through digestOf, which creates a hash
 * by name, pushes the whole message and returns the digest as hex; the tests of pieces, streams
 * and Reset take its result as their reference. Padding is also seen directly, through a subclass
 * that starts from a chosen length and records the block handed to ProcessChunk. The AES tests run
 * one plaintext through each key size in both directions, then try key lengths that must raise.
 */
#include "report/pdf/frxCrypto.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Streams.h"
#include "tests/support/Hex.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using velmora::testing::FromHex;
using velmora::testing::ToHex;

// The name is widened character by character, so it has to be ASCII, and it must be one Create
// knows: for others Create returns null and the next line would dereference it.
std::string digestOf(const char* name, const std::string& message) {
  const std::unique_ptr<TCryptoHash> hash = TCryptoHash::Create(rtl::String(name, name + std::char_traits<char>::length(name)));
  std::vector<rtl::Byte> digest(hash->DigestSize());
  hash->Push(message.data(), message.size());
  hash->GetDigest(digest.data(), digest.size());
  return ToHex(digest);
}

// The published vectors: RFC 1321's suite, FIPS 180-1's three messages, the ISO/NESSIE
// Whirlpool set, and Jenkins' one-at-a-time with its finishing block.
TEST(frxCryptoTest, DigestsReproduceTheStandardsVectors) {
  const std::string digits80 = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  const std::string alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  struct Case {
    const char* name;
    std::string message;
    const char* digest;
  };
  // Some lengths reach the padding's edges. The 56-byte SHA1 message leaves 8 bytes in its 64-byte
  // block, too few for the 0x80 mark and the 8-byte length, so a second block follows. A million
  // bytes are exactly 15625 blocks, so there the padding fills a block of its own.
  const Case cases[] = {
      {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"MD5", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"MD5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"MD5", alnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"MD5", digits80, "57edf4a22be3c955ac49da2e2107b67a"},
      {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"SHA1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"SHA1", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"Whirlpool", "",
       "19fa61d75522a4669b44e39c1d2e1726c530232130d407f89afee0964997f7a73e83be698b288febcf88e3e03c4f0757ea8964e59b63d93708b138cc42a66eb3"},
      {"Whirlpool", "a",
       "8aca2602792aec6f11a67206531fb7d7f0dff59413145e6973c45001d0087b42d11bc645413aeff63a42391a39145a591a92200d560195e53b478584fdae231a"},
      {"Whirlpool", "abc",
       "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c7181eebdb6c57e277d0e34957114cbd6c797fc9d95d8b582d225292076d4eef5"},
      {"Whirlpool", "message digest",
       "378c84a4126e2dc6e56dcc7458377aac838d00032230f53ce1f5700c0ffb4d3b8421557659ef55c106b4b52ac5a4aaa692ed920052838f3362e86dbd37a8903e"},
      {"Whirlpool", "abcdefghijklmnopqrstuvwxyz",
       "f1d754662636ffe92c82ebb9212a484a8d38631ead4238f5442ee13b8054e41b08bf2a9251c30b6a0b8aae86177ab4a6f68f673e7207865d5d9819a3dba4eb3b"},
      {"Whirlpool", alnum,
       "dc37e008cf9ee69bf11f00ed9aba26901dd7c28cdec066cc6af42e40f82f3a1e08eba26629129d8fb7cb57211b9281a65517cc879d7b962142c65f5a7af01467"},
      {"Whirlpool", digits80,
       "466ef18babb0154d25b9d38a6414f5c08784372bccb204d6549c4afadb6014294d5bd8df2a6c44e538cd047b2681a51a2c60481e88c5a20b2c2a80cf3a9a083b"},
      {"Whirlpool", std::string(1000000, 'a'),
       "0c99005beb57eff50a7cf005560ddf5d29057fd86b20bfd62deca0f1ccea4af51fc15490eddc47af32bb2b66c34ff9ad8c6008ad677f77126953b226e4ed8b01"},
      {"Jenkins", "abc", "5aa77e5a"},
      {"Jenkins", "", "48c7df83"},
  };
  for (const Case& c : cases) {
    // The cut to 20 characters keeps the million-byte messages out of the failure trace.
    SCOPED_TRACE(std::string(c.name) + " of " + c.message.substr(0, 20));
    EXPECT_EQ(digestOf(c.name, c.message), c.digest);
  }
}

// Every Push form and every piece size meets the same block boundaries.
TEST(frxCryptoTest, PiecesAndStreamsGiveTheDigestOfTheWholeMessage) {
  std::string message(1000, '\0');
  std::mt19937 random(7);
  for (char& c : message) c = static_cast<char>(random());
  for (const char* name : {"MD5", "SHA1", "Whirlpool", "Jenkins"}) {
    const std::string whole = digestOf(name, message);
    // Size 1 takes the single-byte overload. Size 63 drifts against the 64-byte block: the second
    // piece gives one byte to the first block and leaves 62 in the next. Size 64 fits the blocks
    // exactly. The 1000 bytes end in a shorter piece, 55 bytes after fifteen of 63 or 40 after
    // fifteen of 64, hence the std::min below.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}}) {
      SCOPED_TRACE(std::string(name) + " in pieces of " + std::to_string(piece));
      const auto hash = TCryptoHash::Create(rtl::String(name, name + std::char_traits<char>::length(name)));
      for (std::size_t at = 0; at < message.size(); at += piece) {
        if (piece == 1) hash->Push(static_cast<rtl::Byte>(message[at]));
        else hash->Push(message.data() + at, std::min(piece, message.size() - at));
      }
      std::vector<rtl::Byte> digest(hash->DigestSize());
      hash->GetDigest(digest.data(), digest.size());
      EXPECT_EQ(ToHex(digest), whole);
    }
    // Writing leaves the stream's position at 1000, so a Push that read on from the current
    // position would hash nothing.
    rtl::TMemoryStream stream;
    stream.WriteBuffer(message.data(), static_cast<rtl::Integer>(message.size()));
    const auto hash = TCryptoHash::Create(rtl::String(name, name + std::char_traits<char>::length(name)));
    hash->Push(&stream);
    std::vector<rtl::Byte> digest(hash->DigestSize());
    hash->GetDigest(digest.data(), digest.size());
    EXPECT_EQ(ToHex(digest), whole) << name << " from a stream left at its end";
    // This object has already finished a digest, so the match shows that Reset clears what the
    // first message left, its counted length included.
    hash->Reset();
    hash->Push(message.data(), message.size());
    hash->GetDigest(digest.data(), digest.size());
    EXPECT_EQ(ToHex(digest), whole) << name << " after Reset";
  }
}

// Random messages around the padding boundaries against python3's hashlib and openssl.
TEST(frxCryptoTest, RandomMessagesAgreeWithHashlibAndOpenssl) {
  std::mt19937 random(2026);
  // With an 8-byte length field, 55 bytes plus the 0x80 mark fill one block exactly and 56 spill
  // into another; 119 and 120 repeat this one block later. Whirlpool's 32-byte field makes all
  // four spill, while 4097 leaves a single byte in the last block.
  for (const std::size_t length : {std::size_t{55}, std::size_t{56}, std::size_t{119}, std::size_t{120}, std::size_t{4097}}) {
    std::string message(length, '\0');
    for (char& c : message) c = static_cast<char>(random());
    SCOPED_TRACE(length);
    velmora::testing::TempFile file(message);
    ASSERT_FALSE(file.Path().empty());
    const auto hashlib = velmora::testing::RunPython(
        "import hashlib\ndata = open('" + file.Path() + "', 'rb').read()\n"
        "print(hashlib.md5(data).hexdigest(), hashlib.sha1(data).hexdigest())\n");
    EXPECT_EQ(hashlib.output, digestOf("MD5", message) + " " + digestOf("SHA1", message) + "\n");
    // OpenSSL 3 keeps Whirlpool in its legacy provider, and naming one provider stops the default
    // from loading by itself, so both are named. With -r the digest comes first on the line: 64
    // bytes, 128 hex digits.
    const auto openssl =
        velmora::testing::RunCommand("openssl dgst -whirlpool -provider legacy -provider default -r '" + file.Path() + "'");
    ASSERT_EQ(openssl.exitCode, 0);
    EXPECT_EQ(openssl.output.substr(0, 128), digestOf("Whirlpool", message));
  }
}

// Records the finishing block, so the length field can be seen for a message of 512 MiB
// and more, whose bit count no longer fits 32 bits.
class TFinishingBlock : public TCryptoHash {
 public:
  // Sets the length as if bytesBefore bytes had been pushed already. It should be a multiple of
  // 64, as 0 and 2^29 are, so that the next byte begins a new block.
  TFinishingBlock(std::uint64_t bytesBefore, std::size_t n, bool littleEndian)
      : TCryptoHash(64), n_(n), littleEndian_(littleEndian) {
    FLength = bytesBefore;
  }
  // The arguments are ignored, which is why the test may pass null and 0; the result is left in
  // last.
  void GetDigest(rtl::Byte*, std::size_t) override { FinishPadding(n_, littleEndian_); }
  std::size_t DigestSize() const override { return 0; }
  std::string last;

 protected:
  void ProcessChunk(const rtl::Byte* chunk) override { last = ToHex(chunk, 64); }

 private:
  // Width of the length field in bytes: with 32 it takes up the second half of the 64-byte block.
  std::size_t n_;
  bool littleEndian_;
};

TEST(frxCryptoTest, FinishPaddingWritesTheWholeBitCount) {
  struct Case {
    std::uint64_t before;
    std::size_t n;
    bool littleEndian;
    const char* block;
  };
  // "abc" is 24 bits, 0x18, and 0x80 follows its three bytes. After 2^29 earlier bytes the count
  // is 2^32 + 24, so a 1 appears in the next 32-bit word: after the 0x18 in little-endian order,
  // before it in big-endian.
  const Case cases[] = {
      {0, 32, true, "61626380" "00000000000000000000000000000000000000000000000000000000"
                    "1800000000000000000000000000000000000000000000000000000000000000"},
      {std::uint64_t{1} << 29, 32, true, "61626380" "00000000000000000000000000000000000000000000000000000000"
                                         "1800000001000000000000000000000000000000000000000000000000000000"},
      {std::uint64_t{1} << 29, 32, false, "61626380" "00000000000000000000000000000000000000000000000000000000"
                                          "0000000000000000000000000000000000000000000000000000000100000018"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TFinishingBlock hash(c.before, c.n, c.littleEndian);
    hash.Push("abc", 3);
    hash.GetDigest(nullptr, 0);
    EXPECT_EQ(hash.last, c.block);
  }
}

// Case and punctuation count in a name. Create answers an unknown one with null, whereas Hash
// raises; Hash also raises for a buffer of 15 bytes, one short of an MD5 digest.
TEST(frxCryptoTest, NamesAreExactAndUnknownOnesRaise) {
  EXPECT_EQ(TCryptoHash::Create(u"md5"), nullptr);
  EXPECT_EQ(TCryptoHash::Create(u"SHA-1"), nullptr);
  rtl::Byte digest[16];
  try {
    TCryptoHash::Hash(u"md5", digest, sizeof digest, rtl::AnsiString("abc"));
    FAIL() << "no exception";
  } catch (const ECryptoHashUnknown& e) {
    EXPECT_EQ(e.Message(), u"Hash function md5 is unknown");
  }
  TCryptoHash::Hash(u"MD5", digest, sizeof digest, rtl::AnsiString("abc"));
  EXPECT_EQ(ToHex(digest, sizeof digest), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_THROW(TCryptoHash::Hash(u"MD5", digest, 15, rtl::AnsiString("abc")), rtl::EAssertionFailed);
}

// FIPS-197 appendix C, both ways, through blocks and through the state form.
TEST(frxCryptoTest, AesReproducesFips197AppendixC) {
  struct Case {
    const char* key;
    const char* cipher;
    int rounds;
  };
  // The round count is the key's length in 32-bit words plus 6, so 16, 24 and 32 bytes give 10, 12
  // and 14.
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089", 14},
  };
  const auto plain = FromHex("00112233445566778899aabbccddeeff");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rounds);
    const auto key = FromHex(c.key);
    TCryptoAES aes(key.data(), key.size());
    EXPECT_EQ(aes.Rounds(), c.rounds);
    std::vector<rtl::Byte> block(16);
    aes.Encrypt(block.data(), plain.data());
    EXPECT_EQ(ToHex(block), c.cipher);
    // Source and destination are the same buffer here, so Decrypt must not overwrite input it
    // still needs.
    aes.Decrypt(block.data(), block.data());
    EXPECT_EQ(ToHex(block), ToHex(plain));

    TCryptoAES::TState state{};
    // The state is filled column by column: byte 6 goes to row 2, column 1. Filled by rows,
    // state[1][0] would hold byte 4 and the check below would fail.
    for (int k = 0; k < 16; ++k) state[k % 4][k / 4] = plain[k];
    aes.EncryptState(state);
    EXPECT_EQ(state[1][0], FromHex(c.cipher)[1]) << "row 1, column 0 holds the second byte";
    aes.DecryptState(state);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(state[k % 4][k / 4], plain[k]);
  }
}

TEST(frxCryptoTest, AesRefusesOtherKeyLengths) {
  // As long as the longest case, so the pointer covers each length tried.
  const std::vector<rtl::Byte> key(33);
  // The message gives the length in bits: 20 bytes are 160 and 33 are 264. Twenty is a whole
  // number of 32-bit words and still refused.
  const std::pair<std::size_t, const char16_t*> cases[] = {
      {0, u"AES-0 is undefined"}, {20, u"AES-160 is undefined"}, {33, u"AES-264 is undefined"}};
  for (const auto& [length, message] : cases) {
    try {
      TCryptoAES aes(key.data(), length);
      // Unlike FAIL, this does not leave the test, so the remaining lengths are still tried.
      ADD_FAILURE() << length;
    } catch (const ECryptoAESInvalidKeyLength& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

}  // namespace
}  // namespace velmora::report
