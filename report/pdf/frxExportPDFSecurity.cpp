/*
 * Computes the values of password protection in a PDF, namely the owner entry, the document key
 * and the user entry, and encrypts strings and streams with keys derived from that document key.
 * Passwords go through PasswordBytes first, then PrepareSecurity pads them and fills FOPass,
 * FEncKey and FUPass in that order, since each is computed from the one before. The protection
 * flags are hashed into the document key, so they must be set before PrepareSecurity runs.
 * CryptString and CryptStream need only the finished key and the object's number.
 */
#include "report/pdf/frxExportPDFSecurity.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "report/pdf/frxRC4.h"
#include "report/pdf/frxmd5.h"

namespace velmora::report {

using rtl::Byte;

namespace {

// Readers hold these same bytes, so changing one makes passwords fail to match. They fill up short
// passwords and are also hashed on their own for the user entry.
constexpr TfrxPDFPassword kPasswordPadding = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                              0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                              0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
// Rounds of re-hashing and of re-encryption at revision 3.
constexpr int kKeyRehashes = 50;
constexpr int kExtraRC4Passes = 19;

// PDFDocEncoding where it leaves Latin-1: the bytes 18 .. 1F and 80 .. A0.
constexpr std::pair<char16_t, Byte> kPdfDocSpecials[] = {
    {0x02D8, 0x18}, {0x02C7, 0x19}, {0x02C6, 0x1A}, {0x02D9, 0x1B}, {0x02DD, 0x1C}, {0x02DB, 0x1D}, {0x02DA, 0x1E},
    {0x02DC, 0x1F}, {0x2022, 0x80}, {0x2020, 0x81}, {0x2021, 0x82}, {0x2026, 0x83}, {0x2014, 0x84}, {0x2013, 0x85},
    {0x0192, 0x86}, {0x2044, 0x87}, {0x2039, 0x88}, {0x203A, 0x89}, {0x2212, 0x8A}, {0x2030, 0x8B}, {0x201E, 0x8C},
    {0x201C, 0x8D}, {0x201D, 0x8E}, {0x2018, 0x8F}, {0x2019, 0x90}, {0x201A, 0x91}, {0x2122, 0x92}, {0xFB01, 0x93},
    {0xFB02, 0x94}, {0x0141, 0x95}, {0x0152, 0x96}, {0x0160, 0x97}, {0x0178, 0x98}, {0x017D, 0x99}, {0x0131, 0x9A},
    {0x0142, 0x9B}, {0x0153, 0x9C}, {0x0161, 0x9D}, {0x017E, 0x9E}, {0x20AC, 0xA0}};

TfrxPDFKey rehashed(TfrxPDFKey digest) {
  for (int round = 0; round < kKeyRehashes; ++round) digest = MD5Buffer(digest.data(), digest.size());
  return digest;
}

// RC4 under the key, then 19 more passes under the key with every byte XORed with the pass number.
template <std::size_t N>
void encryptPasses(std::array<Byte, N>& data, const TfrxPDFKey& key) {
  // Each pass works in place on the output of the pass before and needs a freshly keyed cipher,
  // because RC4's state moves on with every byte it crypts.
  TfrxRC4 rc4;
  rc4.Start(key.data(), key.size());
  rc4.Crypt(data.data(), data.data(), N);
  for (int pass = 1; pass <= kExtraRC4Passes; ++pass) {
    TfrxPDFKey passKey;
    for (std::size_t k = 0; k < key.size(); ++k) passKey[k] = static_cast<Byte>(key[k] ^ pass);
    TfrxRC4 again;
    again.Start(passKey.data(), passKey.size());
    again.Crypt(data.data(), data.data(), N);
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw rtl::EConvertError(u"The file identifier holds a character that is not a hexadecimal digit");
}

std::array<Byte, 16> fileIdBytes(const rtl::AnsiString& fileID) {
  // The length check keeps the pair indexing below in bounds; the pair "4F" becomes 4 * 16 + 15 =
  // 79.
  if (fileID.size() != 32) throw rtl::EConvertError(u"The file identifier is not 32 hexadecimal digits");
  std::array<Byte, 16> bytes{};
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] = static_cast<Byte>(hexDigit(fileID[2 * k]) * 16 + hexDigit(fileID[2 * k + 1]));
  }
  return bytes;
}

}  // namespace

rtl::AnsiString PasswordBytes(const rtl::String& password) {
  rtl::AnsiString bytes;
  for (std::size_t at = 0; at < password.size(); ++at) {
    const char16_t c = password[at];
    // 0xAD and the range 0x7F to 0xA0 are left out because Latin-1 and PDFDocEncoding differ
    // there; such characters must be found in the table or are refused.
    const bool latin = (c >= 0x20 && c <= 0x7E) || c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0xA1 && c <= 0xFF && c != 0xAD);
    if (latin) {
      bytes.push_back(static_cast<char>(c));
      continue;
    }
    const auto* special = std::find_if(std::begin(kPdfDocSpecials), std::end(kPdfDocSpecials),
                                       [c](const auto& entry) { return entry.first == c; });
    if (special == std::end(kPdfDocSpecials)) {
      // A character outside the basic plane takes two UTF-16 units, so both are quoted to keep the
      // message from showing half a character.
      const bool pair = c >= 0xD800 && c <= 0xDBFF && at + 1 < password.size();
      throw rtl::Exception(u"The PDF password holds \u201C" + password.substr(at, pair ? 2 : 1) +
                           u"\u201D, which a PDF password cannot hold: only Latin letters, digits and signs of "
                           u"PDFDocEncoding");
    }
    bytes.push_back(static_cast<char>(special->second));
  }
  return bytes;
}

// The result always has the full length: a 5-byte password is followed by the first 27 padding
// bytes, an empty one becomes the padding alone, and bytes past the 32nd are ignored.
TfrxPDFPassword PadPassword(const rtl::AnsiString& password) {
  TfrxPDFPassword padded{};
  const std::size_t taken = std::min(password.size(), padded.size());
  std::copy_n(password.begin(), taken, padded.begin());
  std::copy_n(kPasswordPadding.begin(), padded.size() - taken, padded.begin() + taken);
  return padded;
}

rtl::AnsiString EscapeString(const rtl::AnsiString& bytes) {
  rtl::AnsiString escaped;
  escaped.reserve(bytes.size() + bytes.size() / 8);
  for (const char c : bytes) {
    switch (c) {
      // A reader takes a bare carriage return inside a literal string as a line feed, which would
      // alter encrypted bytes, so line ends are written as escapes.
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '(': case ')': case '\\':
        escaped.push_back('\\');
        escaped.push_back(c);
        break;
      default: escaped.push_back(c);
    }
  }
  return escaped;
}

TfrxPDFKey ObjectKey(const TfrxPDFKey& documentKey, rtl::Integer objectNumber) {
  // The 16 key bytes are followed by the object number's low three bytes, lowest first, and two
  // zero bytes for generation 0. Object 300 adds 2C 01 00 00 00.
  std::array<Byte, 21> material{};
  std::copy(documentKey.begin(), documentKey.end(), material.begin());
  for (int k = 0; k < 3; ++k) material[16 + k] = static_cast<Byte>(static_cast<std::uint32_t>(objectNumber) >> (8 * k));
  return MD5Buffer(material.data(), material.size());
}

rtl::AnsiString CryptString(const rtl::AnsiString& bytes, const TfrxPDFKey& documentKey, rtl::Integer objectNumber) {
  const TfrxPDFKey key = ObjectKey(documentKey, objectNumber);
  rtl::AnsiString encrypted = bytes;
  TfrxRC4 rc4;
  rc4.Start(key.data(), key.size());
  rc4.Crypt(reinterpret_cast<const Byte*>(bytes.data()), reinterpret_cast<Byte*>(encrypted.data()), bytes.size());
  // Escaping comes after encryption, since the cipher can produce parentheses, backslashes and
  // line ends of its own.
  return "(" + EscapeString(encrypted) + ")";
}

void CryptStream(rtl::TStream* source, rtl::TStream* target, const TfrxPDFKey& documentKey,
                 rtl::Integer objectNumber) {
  const TfrxPDFKey key = ObjectKey(documentKey, objectNumber);
  std::vector<Byte> data(static_cast<std::size_t>(source->Size()));
  source->SetPosition(0);
  // Empty streams skip both the read and the write, as an empty vector may have no buffer to point
  // to.
  if (!data.empty()) source->ReadBuffer(data.data(), static_cast<rtl::Integer>(data.size()));
  TfrxRC4 rc4;
  rc4.Start(key.data(), key.size());
  rc4.Crypt(data.data(), data.data(), data.size());
  if (!data.empty()) target->WriteBuffer(data.data(), static_cast<rtl::Integer>(data.size()));
}

TfrxPDFSecurity::TfrxPDFSecurity() { SetProtectionFlags({ePrint, eModify, eCopy, eAnnot}); }

void TfrxPDFSecurity::SetProtectionFlags(TfrxPDFEncBits value) {
  FProtectionFlags = value;
  // -64 sets every bit above the low six, and the factor 4 moves the flags up past the two lowest
  // bits, which stay 0. A set whose integer is 15 gives -64 + 60 = -4.
  FEncBits = -64 + 4 * static_cast<rtl::Integer>(value.toInt());
}

void TfrxPDFSecurity::PrepareSecurity(const rtl::AnsiString& ownerPassword, const rtl::AnsiString& userPassword,
                                      const rtl::AnsiString& fileID) {
  const TfrxPDFPassword user = PadPassword(userPassword);
  // Without an owner password the user password takes its place.
  const TfrxPDFPassword owner = PadPassword(ownerPassword.empty() ? userPassword : ownerPassword);
  // Decoded before any member is written, so a malformed identifier throws and leaves the earlier
  // values in place.
  const std::array<Byte, 16> identifier = fileIdBytes(fileID);

  const TfrxPDFKey ownerKey = rehashed(MD5Buffer(owner.data(), owner.size()));
  FOPass = user;
  encryptPasses(FOPass, ownerKey);

  TfrxMD5 md5;
  md5.Update(user.data(), user.size());
  md5.Update(FOPass.data(), FOPass.size());
  // Lowest byte first whatever the machine's byte order: -4 is hashed as FC FF FF FF.
  const std::array<Byte, 4> permissions = {
      static_cast<Byte>(FEncBits), static_cast<Byte>(FEncBits >> 8), static_cast<Byte>(FEncBits >> 16),
      static_cast<Byte>(FEncBits >> 24)};
  md5.Update(permissions.data(), permissions.size());
  md5.Update(identifier.data(), identifier.size());
  md5.Finalize();
  FEncKey = rehashed(md5.Digest());

  md5.Update(kPasswordPadding.data(), kPasswordPadding.size());
  md5.Update(identifier.data(), identifier.size());
  md5.Finalize();
  TfrxPDFKey check = md5.Digest();
  encryptPasses(check, FEncKey);
  // The check value has only 16 bytes; the rest of the entry stays zero.
  FUPass.fill(0);
  std::copy(check.begin(), check.end(), FUPass.begin());
}

}  // namespace velmora::report
