/*
 * Checks RC4 key setup and encryption by comparing hex text. A key stream is read by enciphering
 * zero bytes, since XOR with zero leaves the stream itself. A second group of checks covers what a
 * repeated Crypt call and a refused key length do to the keyed state.
 */
#include "report/pdf/frxRC4.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/Hex.h"

namespace velmora::report {
namespace {

using velmora::testing::FromHex;
using velmora::testing::ToHex;

std::string keystream(const std::vector<rtl::Byte>& key, std::size_t length) {
  TfrxRC4 rc4;
  rc4.Start(key.data(), key.size());
  std::vector<rtl::Byte> data(length);
  // Source and target are the same buffer, so this also relies on Crypt working in place.
  rc4.Crypt(data.data(), data.data(), data.size());
  return ToHex(data);
}

// RFC 6229's key streams at offset 0 (40-, 56-, 64- and 128-bit keys) and the classic
// short-key vectors, whose keys are below the core's five bytes.
TEST(frxRC4Test, KeystreamsMatchPublishedVectors) {
  struct Case {
    const char* key;
    const char* keystream;
  };
  const Case cases[] = {
      {"0102030405", "b2396305f03dc027ccc3524a0a1118a8"},
      {"01020304050607", "293f02d47f37c9b633f2af5285feb46b"},
      {"0102030405060708", "97ab8a1bf0afb96132f2f67258da15a8"},
      {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"4b6579", "eb9f7781b734ca72a7"},  // "Key": "Plaintext" enciphers to bbf316e8d940af0ad3
      {"57696b69", "6044db6d41b7"},              // "Wiki"
      {"00", "de188941a3375d3a8a061e67576e926d"},  // a one-byte zero key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto key = FromHex(c.key);
    // Two hex digits make one byte: the 18 digits for 4b6579 ask for 9 bytes of stream.
    EXPECT_EQ(keystream(key, std::string_view(c.keystream).size() / 2), c.keystream);
  }
}

TEST(frxRC4Test, EveryCryptStartsFromTheKeyedStateAndBadLengthsKeepIt) {
  const auto key = FromHex("0102030405");
  TfrxRC4 rc4;
  rc4.Start(key.data(), key.size());
  const std::vector<rtl::Byte> plain = {'P', 'l', 'a', 'i', 'n'};
  std::vector<rtl::Byte> first(5), second(5);
  rc4.Crypt(plain.data(), first.data(), 5);
  rc4.Crypt(plain.data(), second.data(), 5);
  // A running RC4 stream would have moved on by five bytes and given different text here.
  EXPECT_EQ(first, second);

  const std::vector<rtl::Byte> tooLong(257, 7);
  rc4.Start(tooLong.data(), tooLong.size());
  // Neither refused call may throw, or the test would end here.
  rc4.Start(key.data(), 0);
  rc4.Crypt(plain.data(), second.data(), 5);
  EXPECT_EQ(first, second) << "lengths 0 and 257 leave the key as it was";
}

}  // namespace
}  // namespace velmora::report
