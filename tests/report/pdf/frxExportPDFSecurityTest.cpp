#include "report/pdf/frxExportPDFSecurity.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/rtl/Streams.h"
#include "tests/support/Hex.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using velmora::testing::FromHex;
using velmora::testing::ToHex;

constexpr char kFileID[] = "8a5f0c3e91d2b7446e0f1a2b3c4d5e6f";

// The standard security handler's algorithms at revision 3, written from the standard:
// hashlib's MD5 and a few lines of RC4. Prints /O, /U, the document key, the keys of
// objects 7 and 0x01234567, and the plain bytes that object 7's key turns into
// 28 29 5C 0A 0D 41.
std::string oracleScript(const std::string& owner, const std::string& user, int permissions) {
  return R"(import hashlib
PAD = bytes.fromhex('28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a')
def rc4(key, data):
    S = list(range(256)); j = 0
    for i in range(256):
        j = (j + S[i] + key[i % len(key)]) % 256; S[i], S[j] = S[j], S[i]
    i = j = 0; out = bytearray()
    for b in data:
        i = (i + 1) % 256; j = (j + S[i]) % 256; S[i], S[j] = S[j], S[i]
        out.append(b ^ S[(S[i] + S[j]) % 256])
    return bytes(out)
def pad(p): return (p + PAD)[:32]
def passes(key, data):
    data = rc4(key, data)
    for i in range(1, 20): data = rc4(bytes(k ^ i for k in key), data)
    return data
owner, user, P, fid = b')" + owner + "', b'" + user + "', " + std::to_string(permissions) + ", bytes.fromhex('" +
         kFileID + R"(')
if not owner: owner = user
okey = hashlib.md5(pad(owner)).digest()
for _ in range(50): okey = hashlib.md5(okey).digest()
O = passes(okey, pad(user))
key = hashlib.md5(pad(user) + O + (P & 0xffffffff).to_bytes(4, 'little') + fid).digest()
for _ in range(50): key = hashlib.md5(key).digest()
U = passes(key, hashlib.md5(PAD + fid).digest()) + bytes(16)
def objkey(n): return hashlib.md5(key + (n & 0xffffff).to_bytes(3, 'little') + bytes(2)).digest()
print(O.hex(), U.hex(), key.hex(), objkey(7).hex(), objkey(0x01234567).hex(),
      rc4(objkey(7), bytes.fromhex('28295c0a0d41')).hex())
)";
}

struct Oracle {
  std::string o, u, key, key7, keyHigh, plainForSpecials;
};

Oracle runOracle(const std::string& owner, const std::string& user, int permissions) {
  const auto result = velmora::testing::RunPython(oracleScript(owner, user, permissions));
  Oracle oracle;
  std::istringstream(result.output) >> oracle.o >> oracle.u >> oracle.key >> oracle.key7 >> oracle.keyHigh >>
      oracle.plainForSpecials;
  return oracle;
}

TEST(frxExportPDFSecurityTest, PermissionWordFollowsTheFlags) {
  struct Case {
    TfrxPDFEncBits flags;
    rtl::Integer word;
  };
  const Case cases[] = {{{ePrint, eModify, eCopy, eAnnot}, -4}, {{}, -64}, {{ePrint}, -60}, {{eCopy, eAnnot}, -16}};
  for (const Case& c : cases) {
    TfrxPDFSecurity security;
    security.SetProtectionFlags(c.flags);
    EXPECT_EQ(security.EncBits(), c.word);
  }
  EXPECT_EQ(TfrxPDFSecurity().EncBits(), -4) << "all four permissions by default";
}

// Owner and user, owner only (the file opens without asking), user only (the owner
// password takes the user's).
TEST(frxExportPDFSecurityTest, KeysEqualTheStandardsAlgorithms) {
  struct Case {
    const char* owner;
    const char* user;
    TfrxPDFEncBits flags;
  };
  const Case cases[] = {
      {"master", "reader", {ePrint, eModify, eCopy, eAnnot}},
      {"master", "", {}},
      {"", "reader", {ePrint}},
      {"a password longer than thirty-two bytes", "x", {eCopy}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.owner) + "/" + c.user);
    TfrxPDFSecurity security;
    security.SetProtectionFlags(c.flags);
    security.PrepareSecurity(c.owner, c.user, kFileID);
    const Oracle oracle = runOracle(c.owner, c.user, security.EncBits());
    ASSERT_FALSE(oracle.o.empty());
    EXPECT_EQ(ToHex(security.OPass().data(), 32), oracle.o);
    EXPECT_EQ(ToHex(security.UPass().data(), 32), oracle.u);
    EXPECT_EQ(ToHex(security.EncKey().data(), 16), oracle.key);
    EXPECT_EQ(ToHex(ObjectKey(security.EncKey(), 7).data(), 16), oracle.key7);
    EXPECT_EQ(ToHex(ObjectKey(security.EncKey(), 0x01234567).data(), 16), oracle.keyHigh);

    TfrxPDFSecurity again;
    again.SetProtectionFlags(c.flags);
    again.PrepareSecurity(c.owner, c.user, kFileID);
    EXPECT_EQ(again.OPass(), security.OPass());
    EXPECT_EQ(again.UPass(), security.UPass());
  }
}

TEST(frxExportPDFSecurityTest, PadPasswordCutsAndCompletes) {
  EXPECT_EQ(ToHex(PadPassword("").data(), 32), "28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a");
  EXPECT_EQ(ToHex(PadPassword("ab").data(), 32), "616228bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453");
  TfrxPDFPassword cut;
  cut.fill('z');
  EXPECT_EQ(PadPassword(std::string(40, 'z')), cut);
}

// The encrypted bytes 28 29 5C 0A 0D come out escaped; the stream form encrypts the
// same way from its own fresh key schedule.
TEST(frxExportPDFSecurityTest, CryptStringEscapesAndCryptStreamEncrypts) {
  TfrxPDFSecurity security;
  security.PrepareSecurity("owner", "user", kFileID);
  const Oracle oracle = runOracle("owner", "user", security.EncBits());
  const auto plain = FromHex(oracle.plainForSpecials);
  ASSERT_EQ(plain.size(), 6u);
  const std::string bytes(plain.begin(), plain.end());
  EXPECT_EQ(CryptString(bytes, security.EncKey(), 7), "(\\(\\)\\\\\\n\\rA)");

  rtl::TMemoryStream source, target;
  source.WriteBuffer(bytes.data(), static_cast<rtl::Integer>(bytes.size()));
  target.WriteBuffer("x", 1);
  CryptStream(&source, &target, security.EncKey(), 7);
  const std::string written(reinterpret_cast<const char*>(target.Memory()), static_cast<std::size_t>(target.Size()));
  EXPECT_EQ(written, "x()\\\n\rA") << "appended after what the target held";
}

TEST(frxExportPDFSecurityTest, EscapeStringTouchesOnlyTheFiveBytes) {
  EXPECT_EQ(EscapeString(std::string("a(b)c\\d\ne\rf\x00\xff\t", 14)), std::string("a\\(b\\)c\\\\d\\ne\\rf\x00\xff\t", 19));
}

TEST(frxExportPDFSecurityTest, AFileIdentifierThatIsNotHexIsRefused) {
  TfrxPDFSecurity security;
  EXPECT_THROW(security.PrepareSecurity("o", "u", "xyz"), rtl::EConvertError);
  EXPECT_THROW(security.PrepareSecurity("o", "u", std::string(32, 'g')), rtl::EConvertError);
}

}  // namespace
}  // namespace velmora::report
