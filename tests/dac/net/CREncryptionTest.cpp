/*
 * Checks how TCREncryptor turns a value into its stored form and back. The encrypt and
 * decryptBytes helpers carry bytes through EncryptBytes and DecryptValue, both of which take the
 * length by reference and replace it with the length of their result; DecryptValue also overwrites
 * the caller's buffer. The fixture's encryptor has a password and otherwise starts with Blowfish,
 * SHA-1 and the header that holds tag and digest. Tests change algorithm, header or hash after the
 * password is set, so the calls must work in that order. Damaged, padded, untagged and mistyped
 * input is covered as well.
 */
#include "dac/net/CREncryption.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dac/net/CRHash.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/net/TestBytes.h"

namespace velmora::dac {
namespace {

using rtl::Byte;
using rtl::Cardinal;
using rtl::TBytes;
using rtl::Word;
using testing::AsBytes;
using testing::ToHex;
using namespace encrypted_types;

// The class name goes in front so that EInvalidHash, EInvalidEncData and a plain Exception can be
// told apart.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const rtl::Exception& e) {
    return rtl::StringToUTF8(e.ClassName()) + ": " + e.what();
  }
  return "(no exception)";
}

TBytes encrypt(TCREncryptor& encryptor, const TBytes& plain) {
  Cardinal length = static_cast<Cardinal>(plain.size());
  const TBytes sealed = encryptor.EncryptBytes(plain.data(), length);
  EXPECT_EQ(length, sealed.size());
  return sealed;
}

struct Opened {
  TBytes bytes;
  TCRDecryptedDataType type;
};

// stored is a copy because decryption writes into it. type starts as ddtError, so a call that left
// it unset would not look like a success, and the buffer is cut to the returned length, which may
// be shorter than what came in.
Opened decryptBytes(TCREncryptor& encryptor, TBytes stored, Word dataType = dtBytes) {
  Cardinal length = static_cast<Cardinal>(stored.size());
  TCRDecryptedDataType type = ddtError;
  encryptor.DecryptValue(stored.data(), dataType, length, type);
  stored.resize(length);
  return {stored, type};
}

std::string upperHex(const TBytes& bytes) {
  std::string text = ToHex(bytes);
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class CREncryptionTest : public ::testing::Test {
 protected:
  TCREncryptor encryptor{nullptr};
  void SetUp() override { encryptor.SetPassword(u"cantina"); }
};

TEST_F(CREncryptionTest, BlowfishSha1LayoutOfAFiveByteValue) {
  const TBytes plain = AsBytes("soup!");
  const TBytes sealed = encrypt(encryptor, plain);
  ASSERT_EQ(sealed.size(), 64u);
  EXPECT_EQ(ToHex(TBytes(sealed.begin(), sealed.begin() + 16)), "c544e5292c9c42a5b94fe27912702901");
  THash_SHA1 sha1;
  // The digest is taken over the plain value and fills the last 20 bytes: 64 - 20 = 44.
  EXPECT_EQ(TBytes(sealed.begin() + 44, sealed.end()), sha1.ComputeHash(plain));
  EXPECT_EQ(decryptBytes(encryptor, sealed).bytes, plain);
}

TEST_F(CREncryptionTest, StoredSizes) {
  struct Case {
    TCREncryptionAlgorithm algorithm;
    TCREncDataHeader header;
    TCRHashAlgorithm hash;
    std::size_t plainLength;
    std::size_t storedLength;
  };
  // With a header, the sizes follow 36 bytes plus the value plus the digest, rounded up to a
  // multiple of 8. Five bytes with SHA-1 give 36 + 5 + 20 = 61, stored as 64; 16 bytes with MD5
  // give 68, stored as 72. Without a header the length stays as it is.
  const Case cases[] = {
      {eaBlowfish, ehTagAndHash, haSHA1, 5, 64},  {eaAES128, ehTag, haSHA1, 0, 40},
      {eaAES256, ehTagAndHash, haMD5, 16, 72},    {eaRC4, ehTagAndHash, haSHA1, 0, 56},
      {eaTripleDES, ehTag, haMD5, 8, 48},         {eaCast128, ehNone, haSHA1, 13, 13},
  };
  for (const auto& c : cases) {
    encryptor.SetEncryptionAlgorithm(c.algorithm);
    encryptor.SetDataHeader(c.header);
    encryptor.SetHashAlgorithm(c.hash);
    EXPECT_EQ(encrypt(encryptor, TBytes(c.plainLength, 7)).size(), c.storedLength)
        << c.algorithm << " " << c.header << " " << c.plainLength;
  }
}

TEST_F(CREncryptionTest, EveryAlgorithmHeaderAndHashRoundTrips) {
  for (auto algorithm : {eaTripleDES, eaBlowfish, eaAES128, eaAES192, eaAES256, eaCast128, eaRC4})
    for (auto header : {ehTagAndHash, ehTag, ehNone})
      for (auto hash : {haSHA1, haMD5})
        for (std::size_t length : {0, 1, 7, 8, 33, 100}) {
          SCOPED_TRACE(std::to_string(algorithm) + " " + std::to_string(header) + " " + std::to_string(hash) + " " +
                       std::to_string(length));
          encryptor.SetEncryptionAlgorithm(algorithm);
          encryptor.SetDataHeader(header);
          encryptor.SetHashAlgorithm(hash);
          TBytes plain(length);
          for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<Byte>(i * 37 + algorithm);
          const TBytes first = encrypt(encryptor, plain);
          const Opened opened = decryptBytes(encryptor, first);
          EXPECT_EQ(opened.bytes, plain);
          EXPECT_EQ(opened.type, ddtDecrypted);
          // A header makes two encryptions of one value differ. Without a header the output
          // repeats, as NoHeaderIsDeterministicAndKeepsTheLength expects, and for an empty value
          // the check is not made.
          if (header != ehNone && length > 0) {
            EXPECT_NE(encrypt(encryptor, plain), first);
          }
        }
}

TEST_F(CREncryptionTest, HexTextTypesDecryptWithinTheCallersLength) {
  const TBytes plain = AsBytes("Ciorba de burta");
  const TBytes sealed = encrypt(encryptor, plain);
  const std::string hex = upperHex(sealed);

  // 8-bit text filling its field exactly: no terminating zero inside the caller's length.
  for (Word type : {dtAStr, dtMemo}) {
    TBytes field(hex.begin(), hex.end());
    EXPECT_EQ(decryptBytes(encryptor, field, type).bytes, plain) << type;
  }
  for (Word type : {dtWStr, dtWideMemo}) {
    TBytes field;
    for (char c : hex) {
      field.push_back(static_cast<Byte>(c));
      field.push_back(0);
    }
    // A dtWStr length counts characters and a dtWideMemo length counts bytes: the same 144 digits
    // are passed as 144 and as 288. The length that comes back is in plain bytes for both.
    Cardinal length = type == dtWStr ? static_cast<Cardinal>(hex.size()) : static_cast<Cardinal>(field.size());
    TCRDecryptedDataType result = ddtError;
    encryptor.DecryptValue(field.data(), type, length, result);
    EXPECT_EQ(result, ddtDecrypted);
    EXPECT_EQ(TBytes(field.begin(), field.begin() + length), plain) << type;
  }
  // A zero ends an 8-bit text before the caller's length.
  TBytes terminated(hex.begin(), hex.end());
  terminated.push_back(0);
  terminated.push_back('7');
  EXPECT_EQ(decryptBytes(encryptor, terminated, dtAStr).bytes, plain);
}

TBytes arrayBytes(rtl::Variant& array) {
  const auto count = static_cast<std::size_t>(rtl::VarArrayHighBound(array, 1) - rtl::VarArrayLowBound(array, 1) + 1);
  const auto* bytes = static_cast<const Byte*>(rtl::VarArrayLock(array));
  TBytes copy(bytes, bytes + count);
  rtl::VarArrayUnlock(array);
  return copy;
}

// Each data type's stored form, decrypted again through the record set's routines.
TEST_F(CREncryptionTest, ValuesTakeTheStoredFormOfTheirType) {
  const auto encrypt = TCREncryptorUtils::Encryptor(&encryptor);
  const auto decrypt = TCREncryptorUtils::Decryptor(&encryptor);
  const TBytes plain = AsBytes("Friptura de porc");
  struct Case {
    Word type;
    rtl::TVarType varType;
    std::size_t lengthFactor;  // stored length per encrypted byte
  };
  // Hex doubles the length, and dtWideMemo doubles it again with two bytes per digit, so 72 bytes
  // become 288. dtWStr has two-byte digits as well but counts characters, so its factor stays 2.
  const Case cases[] = {{dtAStr, rtl::varUString, 2},
                        {dtWStr, rtl::varOleStr, 2},
                        {dtBytes, rtl::varArray | rtl::varByte, 1},
                        {dtMemo, rtl::varArray | rtl::varByte, 2},
                        {dtWideMemo, rtl::varArray | rtl::varByte, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Cardinal length = static_cast<Cardinal>(plain.size());
    rtl::Variant stored = encrypt(plain.data(), c.type, length);
    EXPECT_EQ(stored.VarType(), c.varType);
    EXPECT_EQ(length, 72 * c.lengthFactor);  // Blowfish and SHA-1: 16 bytes take 72

    TBytes field;
    Cardinal fieldLength = length;
    if (c.type == dtAStr || c.type == dtWStr) {
      const rtl::String text = stored.AsString();
      ASSERT_EQ(text.size(), 144u);
      EXPECT_EQ(text, rtl::UpperCase(text));
      for (char16_t ch : text) {
        field.push_back(static_cast<Byte>(ch));
        if (c.type == dtWStr) field.push_back(0);
      }
      fieldLength = static_cast<Cardinal>(text.size());
    } else {
      field = arrayBytes(stored);
      ASSERT_EQ(field.size(), length);
    }
    TCRDecryptedDataType result = ddtError;
    decrypt(field.data(), c.type, fieldLength, result);
    EXPECT_EQ(result, ddtDecrypted);
    EXPECT_EQ(TBytes(field.begin(), field.begin() + fieldLength), plain);
  }
  Cardinal length = 1;
  EXPECT_EQ(messageOf([&] { encrypt(plain.data(), 9, length); }), "Exception: Data type cannot be encrypted: 9");
  encryptor.SetDataHeader(ehNone);
  length = 0;
  EXPECT_EQ(encrypt(plain.data(), dtBytes, length).VarType(), rtl::varArray | rtl::varByte);
}

TEST_F(CREncryptionTest, PlainValuesPassUnchanged) {
  struct Case {
    TBytes stored;
    Word type;
    std::size_t length;
  };
  // The last case ends at its embedded zero, 3 bytes out of 7, even though nothing is decrypted.
  const Case cases[] = {
      {AsBytes("C544E5292C9C42A5B94FE279127029"), dtAStr, 30},  // begins like the tag, too short
      {AsBytes("just a dish name"), dtAStr, 16},
      {AsBytes("raw"), dtBytes, 3},
      {AsBytes(std::string("abc\0def", 7)), dtAStr, 3},
  };
  for (const auto& c : cases) {
    const Opened opened = decryptBytes(encryptor, c.stored, c.type);
    EXPECT_EQ(opened.type, ddtNonEncrypted);
    EXPECT_EQ(opened.bytes, TBytes(c.stored.begin(), c.stored.begin() + static_cast<std::ptrdiff_t>(c.length)));
  }
}

TEST_F(CREncryptionTest, BytesPaddedWithZerosByTheColumnStillDecrypt) {
  for (auto algorithm : {eaBlowfish, eaAES128, eaRC4}) {
    encryptor.SetEncryptionAlgorithm(algorithm);
    const TBytes plain = AsBytes("pilaf");
    TBytes stored = encrypt(encryptor, plain);
    // 64 stored bytes grow to 77, which is no multiple of 8. Trailing zeros are tolerated, while
    // the 0x55 that MalformedValuesAndTypes appends is refused.
    stored.resize(stored.size() + 13, 0);
    EXPECT_EQ(decryptBytes(encryptor, stored).bytes, plain) << algorithm;
  }
}

TEST_F(CREncryptionTest, DamagedDigestFollowsTheInvalidHashAction) {
  const TBytes plain = AsBytes("sarmale cu mamaliga");
  TBytes stored = encrypt(encryptor, plain);
  // The flipped bit lies in the digest and not in the encrypted value, which is why ihIgnoreError
  // can return the correct text below.
  stored.back() ^= 0x01;
  encryptor.SetInvalidHashAction(ihFail);
  EXPECT_EQ(messageOf([&] { decryptBytes(encryptor, stored); }),
            "EInvalidHash: Encrypted data is corrupt - Invalid hash");
  encryptor.SetInvalidHashAction(ihSkipData);
  const Opened skipped = decryptBytes(encryptor, stored);
  EXPECT_TRUE(skipped.bytes.empty());
  EXPECT_EQ(skipped.type, ddtError);
  encryptor.SetInvalidHashAction(ihIgnoreError);
  EXPECT_EQ(decryptBytes(encryptor, stored).bytes, plain);
}

// Without a digest only the sentinel can tell that the key was wrong.
TEST_F(CREncryptionTest, WrongKeyWithoutDigestIsReportedAsCorrupt) {
  for (auto algorithm : {eaTripleDES, eaBlowfish, eaAES128, eaCast128, eaRC4}) {
    encryptor.SetEncryptionAlgorithm(algorithm);
    encryptor.SetDataHeader(ehTag);
    const TBytes stored = encrypt(encryptor, AsBytes("mici"));
    // The second encryptor gets the same algorithm and header, so the key is the sole difference.
    TCREncryptor other(nullptr);
    other.SetPassword(u"another password");
    other.SetEncryptionAlgorithm(algorithm);
    other.SetDataHeader(ehTag);
    EXPECT_EQ(messageOf([&] { decryptBytes(other, stored); }), "EInvalidEncData: Encrypted data is corrupt")
        << algorithm;
  }
}

TEST_F(CREncryptionTest, MalformedValuesAndTypes) {
  TBytes shortValue = encrypt(encryptor, AsBytes("x"));
  // A one-byte value is stored in 64 bytes; 40 is too short for the header, value and digest.
  shortValue.resize(40);
  TBytes ragged = encrypt(encryptor, AsBytes("x"));
  ragged.push_back(0x55);
  const std::function<void()> cases[] = {
      [&] { decryptBytes(encryptor, shortValue); },
      [&] { decryptBytes(encryptor, ragged); },
  };
  for (const auto& action : cases) EXPECT_EQ(messageOf(action), "Exception: Invalid encrypted data size");
  // The data type is checked even though this value carries no tag and would need no decryption.
  EXPECT_EQ(messageOf([&] { decryptBytes(encryptor, AsBytes("abc"), 5); }),
            "Exception: Data type cannot be encrypted: 5");
  EXPECT_EQ(messageOf([&] { decryptBytes(encryptor, AsBytes("abc"), dtBlob); }),
            "Exception: Data type cannot be encrypted: 30");
}

TEST_F(CREncryptionTest, NoHeaderIsDeterministicAndKeepsTheLength) {
  encryptor.SetDataHeader(ehNone);
  const TBytes plain = AsBytes("menu of the day");
  const TBytes first = encrypt(encryptor, plain);
  // 15 bytes are a block of 8 and a tail of 7, and the tail is encrypted without padding.
  EXPECT_EQ(first.size(), plain.size());
  EXPECT_EQ(encrypt(encryptor, plain), first);
  EXPECT_TRUE(encrypt(encryptor, TBytes{}).empty());

  // Stored values rely on RC4 restarting its keystream for every value.
  encryptor.SetEncryptionAlgorithm(eaRC4);
  const TBytes a = encrypt(encryptor, AsBytes("aaaa"));
  const TBytes b = encrypt(encryptor, AsBytes("bbbb"));
  // With the same keystream k, (a ^ k) ^ (b ^ k) leaves a ^ b, so finding the difference of the
  // plain letters, 3, shows that both values used the same keystream bytes.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(a[i] ^ b[i], 'a' ^ 'b');
}

TEST_F(CREncryptionTest, KeysFromPasswordAndExplicitKeys) {
  const TBytes stored = encrypt(encryptor, AsBytes("ciorba"));
  TCREncryptor sameAgain(nullptr);
  // Nothing but the password is passed on, so the key must be derived from it the same way in
  // both.
  sameAgain.SetPassword(u"cantina");
  EXPECT_EQ(decryptBytes(sameAgain, stored).bytes, AsBytes("ciorba"));

  TCREncryptor keyed(nullptr);
  keyed.SetEncryptionAlgorithm(eaAES128);
  keyed.SetKey(TBytes(16, 0x42), 16);
  EXPECT_TRUE(keyed.Password().empty());
  EXPECT_EQ(decryptBytes(keyed, encrypt(keyed, AsBytes("ardei"))).bytes, AsBytes("ardei"));

  // An empty password counts as no key and fails at once, while an encryptor that was given
  // neither fails at the first encryption.
  EXPECT_EQ(messageOf([&] { encryptor.SetPassword(u""); }), "Exception: Key is invalid. Set Key or Password first");
  TCREncryptor unkeyed(nullptr);
  EXPECT_EQ(messageOf([&] { encrypt(unkeyed, AsBytes("x")); }),
            "Exception: Key is invalid. Set Key or Password first");
}

TEST_F(CREncryptionTest, StoredPasswordText) {
  TCREncryptor stored(nullptr);
  stored.SetPassword(u"ab");
  // Each UTF-16 unit is written low byte first with its bits inverted: 'a' is 61 00 and becomes 9E
  // FF, 'b' is 62 00 and becomes 9D FF.
  EXPECT_EQ(rtl::StringToUTF8(stored.EncryptedPasswordText()), "9EFF9DFF");

  TCREncryptor restored(nullptr);
  restored.ReadEncryptedPasswordText(encryptor.EncryptedPasswordText());
  EXPECT_EQ(restored.Password(), u"cantina");
  // Reading the text also has to set the key, since restored never gets a SetPassword call.
  EXPECT_EQ(decryptBytes(restored, encrypt(encryptor, AsBytes("ok"))).bytes, AsBytes("ok"));
}

}  // namespace
}  // namespace velmora::dac
