/*
 * Checks the PDF encryption code in two independent ways. A Python script recomputes /O, /U and
 * the keys from the same passwords, permission word and file identifier, and the hex results are
 * compared. Then a small document is written by hand with the keys and given to qpdf, pdftotext
 * and pdfinfo to open. Where a test sets flags it does so before PrepareSecurity, because the
 * permission word goes into the key. Smaller tests pin the padding, the escaping and the refusal
 * of a malformed identifier.
 */
#include "report/pdf/frxExportPDFSecurity.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "report/pdf/frxExportPDFHelpersWriters.h"
#include "tests/support/Hex.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using velmora::testing::FromHex;
using velmora::testing::ToHex;

// Sixteen bytes in hex. They are hashed into the key, so PrepareSecurity, the script and the /ID
// entry of the hand-written file must all use the same identifier.
constexpr char kFileID[] = "8a5f0c3e91d2b7446e0f1a2b3c4d5e6f";

// The standard security handler's algorithms at revision 3, written from the standard:
// hashlib's MD5 and a few lines of RC4. Prints /O, /U, the document key, the keys of
// objects 7 and 0x01234567, and the plain bytes that object 7's key turns into
// 28 29 5C 0A 0D 41.
std::string oracleScript(const std::string& owner, const std::string& user, int permissions) {
  // The passwords are pasted into Python b'...' literals, so a case with a quote or a backslash
  // would need escaping first. P is masked because to_bytes refuses a negative number: -4 goes in
  // as FC FF FF FF.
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

// Lower-case hex in the order the script prints it: 64 digits each for o and u, 32 for each key,
// 12 for the six plain bytes.
struct Oracle {
  std::string o, u, key, key7, keyHigh, plainForSpecials;
};

Oracle runOracle(const std::string& owner, const std::string& user, int permissions) {
  const auto result = velmora::testing::RunPython(oracleScript(owner, user, permissions));
  Oracle oracle;
  // Fields are split at blanks. A script that prints nothing leaves them empty, which the key test
  // asserts against before it compares.
  std::istringstream(result.output) >> oracle.o >> oracle.u >> oracle.key >> oracle.key7 >> oracle.keyHigh >>
      oracle.plainForSpecials;
  return oracle;
}

TEST(frxExportPDFSecurityTest, PermissionWordFollowsTheFlags) {
  struct Case {
    TfrxPDFEncBits flags;
    rtl::Integer word;
  };
  // The word starts at -64, its low six bits clear, and each flag adds its bit: print 4, modify 8,
  // copy 16, annotate 32. Copy with annotate gives -64 + 48 = -16, all four give -4.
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
  // The last owner password has 39 bytes, so only its first 32 count and no padding follows; the
  // user password "x" takes 31 bytes of padding.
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
    // The script gets the word the object itself computed, so this test says nothing about the
    // word; the permission test does.
    const Oracle oracle = runOracle(c.owner, c.user, security.EncBits());
    ASSERT_FALSE(oracle.o.empty());
    EXPECT_EQ(ToHex(security.OPass().data(), 32), oracle.o);
    EXPECT_EQ(ToHex(security.UPass().data(), 32), oracle.u);
    EXPECT_EQ(ToHex(security.EncKey().data(), 16), oracle.key);
    EXPECT_EQ(ToHex(ObjectKey(security.EncKey(), 7).data(), 16), oracle.key7);
    // An object key hashes the low three bytes of the number, low byte first: 0x01234567 goes in
    // as 67 45 23 and its top byte drops out.
    EXPECT_EQ(ToHex(ObjectKey(security.EncKey(), 0x01234567).data(), 16), oracle.keyHigh);

    // A second object given the same input must produce the same entries, so neither may depend on
    // chance.
    TfrxPDFSecurity again;
    again.SetProtectionFlags(c.flags);
    again.PrepareSecurity(c.owner, c.user, kFileID);
    EXPECT_EQ(again.OPass(), security.OPass());
    EXPECT_EQ(again.UPass(), security.UPass());
  }
}

TEST(frxExportPDFSecurityTest, PadPasswordCutsAndCompletes) {
  EXPECT_EQ(ToHex(PadPassword("").data(), 32), "28bf7f20dcef9844d386e1df6054b3f17c49251d70ecaeea260402c5bb9e582a");
  // The two bytes of "ab" are followed by the first 30 of the padding string.
  EXPECT_EQ(ToHex(PadPassword("ab").data(), 32), "616dab0db99858d3a90388f07b4d3b8b9371433a37daa26447db485e9a18871b");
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
  // RC4 is its own inverse: the script ran the wanted ciphertext through object 7's key, so
  // encrypting these bytes with that key gives it back.
  const auto plain = FromHex(oracle.plainForSpecials);
  ASSERT_EQ(plain.size(), 6u);
  const std::string bytes(plain.begin(), plain.end());
  EXPECT_EQ(CryptString(bytes, security.EncKey(), 7), "(\\(\\)\\\\\\n\\rA)");

  rtl::TMemoryStream source, target;
  source.WriteBuffer(bytes.data(), static_cast<rtl::Integer>(bytes.size()));
  target.WriteBuffer("x", 1);
  // The source stands at its end after the write and is not rewound here, so the call itself has
  // to read from the start. The result carries no escapes, unlike the string form.
  CryptStream(&source, &target, security.EncKey(), 7);
  const std::string written(reinterpret_cast<const char*>(target.Memory()), static_cast<std::size_t>(target.Size()));
  EXPECT_EQ(written, "x()\\\n\rA") << "appended after what the target held";
}

TEST(frxExportPDFSecurityTest, EscapeStringTouchesOnlyTheFiveBytes) {
  // The lengths are explicit because a plain C string would end at the zero byte. Five of the 14
  // bytes gain a backslash, hence 19.
  EXPECT_EQ(EscapeString(std::string("a(b)c\\d\ne\rf\x00\xff\t", 14)), std::string("a\\(b\\)c\\\\d\\ne\\rf\x00\xff\t", 19));
}

TEST(frxExportPDFSecurityTest, AFileIdentifierThatIsNotHexIsRefused) {
  TfrxPDFSecurity security;
  EXPECT_THROW(security.PrepareSecurity("o", "u", "xyz"), rtl::EConvertError);
  // The length is right here, so it is the digits that must be refused.
  EXPECT_THROW(security.PrepareSecurity("o", "u", std::string(32, 'g')), rtl::EConvertError);
}

// A one-page document encrypted with the keys: its content stream and its title go
// through CryptStream and CryptString, the encryption dictionary carries /O, /U and /P.
std::string encryptedDocument(const TfrxPDFSecurity& security, const String& title) {
  rtl::TMemoryStream out;
  std::vector<rtl::Int64> xref;
  // The offset is taken before the header is written, since the cross-reference table must point
  // at the object's number. The table lists offsets in call order, so objects must be begun as 1,
  // 2, 3 and on without a gap.
  auto object = [&](rtl::Integer number) {
    xref.push_back(out.Position());
    PdfWriteLn(&out, ObjNumber(number));
  };
  PdfWriteLn(&out, "%PDF-1.7");
  object(1);
  PdfWriteLn(&out, "<< /Type /Catalog /Pages 2 0 R >>\r\nendobj");
  object(2);
  PdfWriteLn(&out, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\r\nendobj");
  object(3);
  PdfWriteLn(&out, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R");
  PdfWriteLn(&out, "/Resources << /Font << /F1 5 0 R >> >> >>\r\nendobj");
  object(4);
  rtl::TMemoryStream content;
  PdfWrite(&content, "BT /F1 12 Tf 72 700 Td (Encrypted content) Tj ET");
  // RC4 keeps the length, so the plain size is also the encrypted one.
  PdfWriteLn(&out, "<< /Length " + std::to_string(content.Size()) + " >>\r\nstream");
  // The number must be that of the enclosing object, 4 here and 6 for the title, because the
  // reader derives the key from it.
  CryptStream(&content, &out, security.EncKey(), 4);
  PdfWriteLn(&out, "\nendstream\r\nendobj");
  object(5);
  PdfWriteLn(&out, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\r\nendobj");
  object(6);
  PdfWriteLn(&out, "<< /Title " + CryptString(ToUTF16BE(title), security.EncKey(), 6) + " >>\r\nendobj");
  object(7);
  // /O and /U are escaped but not encrypted: a reader needs them to work out the key.
  const auto escaped = [](const TfrxPDFPassword& value) { return EscapeString(std::string(value.begin(), value.end())); };
  // /P must be the very word that was hashed into the key, or the reader arrives at another key.
  PdfWriteLn(&out, "<< /Filter /Standard /V 2 /R 3 /Length 128 /P " + std::to_string(security.EncBits()));
  PdfWriteLn(&out, "/O (" + escaped(security.OPass()) + ")");
  PdfWriteLn(&out, "/U (" + escaped(security.UPass()) + ") >>\r\nendobj");
  const rtl::Int64 start = out.Position();
  // Eight entries: the free entry 0 and the seven objects. Each must take 20 bytes, here 18
  // characters and a two-byte line end.
  PdfWriteLn(&out, "xref\r\n0 8\r\n0000000000 65535 f");
  for (const rtl::Int64 offset : xref) PdfWriteLn(&out, XRefOffset(offset) + " 00000 n");
  PdfWriteLn(&out, "trailer\r\n<< /Size 8 /Root 1 0 R /Info 6 0 R /Encrypt 7 0 R");
  PdfWriteLn(&out, "/ID [<" + std::string(kFileID) + "><" + kFileID + ">] >>");
  PdfWriteLn(&out, "startxref\r\n" + std::to_string(start) + "\r\n%%EOF");
  return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size()));
}

// The real readers open the file with the user password (or none when there is none),
// decrypt the content and the title, and refuse a wrong password.
TEST(frxExportPDFSecurityTest, ReadersDecryptWithTheKeys) {
  struct Case {
    const char* owner;
    const char* user;
    TfrxPDFEncBits flags;
    const char* permissions;
  };
  const Case cases[] = {
      {"master", "reader", {ePrint, eModify, eCopy, eAnnot}, "P = -4"},
      {"master", "", {}, "P = -64"},
      {"", "reader", {ePrint}, "P = -60"},
  };
  // The brackets and the backslash try the escaping; letters outside Latin-1 need the UTF-16 form.
  const String title = u"Raport (zi) \\ \u0103\u00e2\u00ee\u0219\u021b";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.owner) + "/" + c.user);
    TfrxPDFSecurity security;
    security.SetProtectionFlags(c.flags);
    security.PrepareSecurity(c.owner, c.user, kFileID);
    velmora::testing::TempFile file(encryptedDocument(security, title), ".pdf");
    const std::string path = "'" + file.Path() + "'";
    // The first qpdf call uses this password and the check after it the user's, so a case with two
    // passwords is opened both ways.
    const std::string owner = *c.owner ? c.owner : c.user;

    const auto shown = velmora::testing::RunCommand("qpdf --show-encryption --password=" + owner + " " + path + " 2>&1");
    EXPECT_NE(shown.output.find("R = 3"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find(c.permissions), std::string::npos) << shown.output;
    const auto check = velmora::testing::RunCommand("qpdf --check --password=" + std::string(c.user) + " " + path + " 2>&1");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

    const std::string userOption = *c.user ? std::string(" -upw ") + c.user : "";
    const auto text = velmora::testing::RunCommand("pdftotext" + userOption + " " + path + " - 2>&1");
    // Only the 17 characters of the text are compared, as pdftotext adds a line end and a page
    // break.
    EXPECT_EQ(text.output.substr(0, 17), "Encrypted content");
    const auto info = velmora::testing::RunCommand("pdfinfo -enc UTF-8" + userOption + " " + path + " 2>&1");
    const std::size_t titleLine = info.output.find("Title:");
    ASSERT_NE(titleLine, std::string::npos) << info.output;
    // Skips the six characters of "Title:" and the blanks that pad the column.
    const std::size_t value = info.output.find_first_not_of(' ', titleLine + 6);
    EXPECT_EQ(info.output.substr(value, info.output.find('\n', value) - value), rtl::StringToAnsi(title, rtl::CP_UTF8));
    // With an empty user password the file opens without asking, so refusal can be shown only
    // where one is set.
    if (*c.user) {
      EXPECT_NE(velmora::testing::RunCommand("pdftotext -upw wrong " + path + " - 2>/dev/null").exitCode, 0);
    }
  }
}

}  // namespace
}  // namespace velmora::report
