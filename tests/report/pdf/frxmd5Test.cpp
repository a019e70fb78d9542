/*
 * Checks MD5 through the one-call text and buffer helpers and through the Init, Update, Finalize
 * sequence. One hasher object serves the whole suite, so state left from one message would spoil
 * the next digest.
 */
#include "report/pdf/frxmd5.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Hex.h"

namespace velmora::report {
namespace {

// RFC 1321's suite, whole and fed in two parts around a block boundary.
TEST(frxmd5Test, ReproducesTheRfc1321Suite) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  TfrxMD5 md5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(MD5String(c.message), c.digest);
    // Messages of up to 61 bytes go in whole, followed by an empty Update. The 80-byte one splits
    // into 61 and 19: three bytes complete the 64-byte block and 16 remain.
    const std::size_t split = std::min<std::size_t>(c.message.size(), 61);
    md5.Init();
    md5.Update(c.message.data(), split);
    md5.Update(c.message.data() + split, c.message.size() - split);
    md5.Finalize();
    EXPECT_EQ(velmora::testing::ToHex(md5.Digest().data(), 16), c.digest);
    EXPECT_EQ(velmora::testing::ToHex(MD5Buffer(c.message.data(), c.message.size()).data(), 16), c.digest);
  }
}

TEST(frxmd5Test, FinalizeStartsTheNextMessage) {
  TfrxMD5 md5;
  md5.Update("abc", 3);
  md5.Finalize();
  // There is no Init before this Update, so leftover state would give the digest of other input
  // than "a".
  md5.Update("a", 1);
  md5.Finalize();
  EXPECT_EQ(velmora::testing::ToHex(md5.Digest().data(), 16), "0cc175b9c0f1b6a831c399e269772661");
}

}  // namespace
}  // namespace velmora::report
