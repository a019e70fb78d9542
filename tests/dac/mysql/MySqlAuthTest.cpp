/*
 * Checks how the client recognises an authentication plugin and builds the password answer for it.
 * Each scramble function mixes a password with the 20 bytes sent by the server, and the results
 * are compared with Python's hashlib, with fixed byte strings or, for RSA, with what openssl
 * decrypts. The tests need python and openssl but no database server.
 */
#include "dac/mysql/MySqlAuth.h"

#include <gtest/gtest.h>

#include "dac/net/MyRSAKey.h"
#include "tests/support/Hex.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using ::velmora::testing::FromHex;
using ::velmora::testing::RunCommand;
using ::velmora::testing::RunPython;
using ::velmora::testing::TempFile;
using ::velmora::testing::ToHex;

// The Python script below spells out the same 20 bytes, so both must be changed together.
const TBytes kScramble = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                          'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'};

// The mixed-case name shows that letter case is ignored. A name not in the table, or an empty one,
// gives Unknown and raises no error.
TEST(MySqlAuth, PluginKinds) {
  struct Case {
    String name;
    TMyAuthPluginKind kind;
  };
  const Case cases[] = {
      {u"mysql_native_password", TMyAuthPluginKind::Native},
      {u"mysql_old_password", TMyAuthPluginKind::Old},
      {u"sha256_password", TMyAuthPluginKind::Sha256},
      {u"Caching_SHA2_Password", TMyAuthPluginKind::CachingSha2},
      {u"authentication_windows_client", TMyAuthPluginKind::Windows},
      {u"auth_gssapi_client", TMyAuthPluginKind::Gssapi},
      {u"dialog", TMyAuthPluginKind::Dialog},
      {u"client_ed25519", TMyAuthPluginKind::Unknown},
      {u"", TMyAuthPluginKind::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(AuthPluginKind(c.name), c.kind);
}

// hashlib is the reference for the two SHA scrambles.
TEST(MySqlAuth, ShaScramblesMatchHashlib) {
  for (const AnsiString& password : {AnsiString("velmora"), AnsiString(""), AnsiString("p\xc3\xa4ss w")}) {
    // The password travels as hex, so quotes, blanks and bytes above 127 need no escaping in the
    // script. The two formulas differ in order: SHA-1 puts the scramble before the double hash,
    // SHA-256 after it. The empty password is hashed like any other here, so both functions must
    // return a full-length result for it.
    const auto reference = RunPython(
        "import hashlib\n"
        "p = bytes.fromhex('" + ToHex(TBytes(password.begin(), password.end())) + "')\n"
        "s = b'ABCDEFGHIJKLMNOPQRST'\n"
        "x = lambda a, b: bytes(i ^ j for i, j in zip(a, b))\n"
        "h1, h256 = (lambda d: hashlib.sha1(d).digest()), (lambda d: hashlib.sha256(d).digest())\n"
        "print(x(h1(p), h1(s + h1(h1(p)))).hex())\n"
        "print(x(h256(p), h256(h256(h256(p)) + s)).hex())\n");
    ASSERT_EQ(reference.exitCode, 0);
    EXPECT_EQ(ToHex(NativeScramble(password, kScramble)) + "\n" + ToHex(CachingSha2Scramble(password, kScramble)) +
                  "\n",
              reference.output);
  }
}

TEST(MySqlAuth, OldScramble) {
  struct Case {
    AnsiString password;
    TBytes scramble;
    std::string hex;
  };
  TBytes counting(20);
  for (int i = 0; i < 20; ++i) counting[i] = static_cast<rtl::Byte>(i + 1);
  // An empty password gives a single zero byte; otherwise the answer is eight bytes followed by a
  // zero.
  const Case cases[] = {
      {"", kScramble, "00"},
      {"secret", kScramble, "557470f2afe41a520f"},
      // Blanks and tabs in the password are ignored.
      {"p a\tss", counting, "445f40505651415700"},
      {"pass", counting, "445f40505651415700"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToHex(OldScramble(c.password, c.scramble)), c.hex) << c.password;
}

// openssl decrypts what we encrypt; XOR with the scramble gives the password and a zero byte.
TEST(MySqlAuth, RsaEncryptedPasswordDecryptsWithOpenssl) {
  TempFile privateKey("", ".pem");
  ASSERT_EQ(RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + privateKey.Path() +
                       "' 2>/dev/null")
                .exitCode,
            0);
  const auto publicKey = RunCommand("openssl pkey -in '" + privateKey.Path() + "' -pubout");
  ASSERT_EQ(publicKey.exitCode, 0);
  for (const bool oaep : {true, false}) {
    const TBytes block = RsaEncryptedPassword("velmora", kScramble, publicKey.output, oaep);
    // A 2048-bit key always yields a block of 2048 / 8 = 256 bytes, whichever padding is used.
    ASSERT_EQ(block.size(), 256u);
    TempFile encrypted(std::string(block.begin(), block.end()));
    // od and tr turn the binary output into one run of hex digits, the form ToHex produces.
    const auto plain = RunCommand("openssl pkeyutl -decrypt -inkey '" + privateKey.Path() + "' -in '" +
                                  encrypted.Path() + "'" + (oaep ? " -pkeyopt rsa_padding_mode:oaep" : "") +
                                  " | od -An -tx1 | tr -d ' \\n'");
    ASSERT_EQ(plain.exitCode, 0);
    TBytes expected = {'v', 'e', 'l', 'm', 'o', 'r', 'a', 0};
    // The first byte is 'v' xor 'A', 0x76 ^ 0x41 = 0x37, and the closing zero becomes 'H', 0x48.
    // These eight bytes stay within the scramble, so it need not be repeated.
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] ^= kScramble[i];
    EXPECT_EQ(plain.output, ToHex(expected)) << (oaep ? "OAEP" : "PKCS#1 v1.5");
  }
  // A password too long for the key fails with the key's error.
  EXPECT_THROW(RsaEncryptedPassword(AnsiString(300, 'x'), kScramble, publicKey.output, true), rtl::Exception);
}

}  // namespace
}  // namespace velmora::dac
