#include "dac/net/CREncryption.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "dac/core/MemData.h"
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
    stored.resize(stored.size() + 13, 0);
    EXPECT_EQ(decryptBytes(encryptor, stored).bytes, plain) << algorithm;
  }
}

TEST_F(CREncryptionTest, DamagedDigestFollowsTheInvalidHashAction) {
  const TBytes plain = AsBytes("sarmale cu mamaliga");
  TBytes stored = encrypt(encryptor, plain);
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
  shortValue.resize(40);
  TBytes ragged = encrypt(encryptor, AsBytes("x"));
  ragged.push_back(0x55);
  const std::function<void()> cases[] = {
      [&] { decryptBytes(encryptor, shortValue); },
      [&] { decryptBytes(encryptor, ragged); },
  };
  for (const auto& action : cases) EXPECT_EQ(messageOf(action), "Exception: Invalid encrypted data size");
  EXPECT_EQ(messageOf([&] { decryptBytes(encryptor, AsBytes("abc"), 5); }),
            "Exception: Data type cannot be encrypted: 5");
  // Blobs are decrypted only; the record set encrypts their bytes as dtBytes.
  Cardinal length = 3;
  EXPECT_EQ(messageOf([&] { encryptor.EncryptValue(AsBytes("abc").data(), dtBlob, length); }),
            "Exception: Data type cannot be encrypted: 30");
}

// ---- Blobs ----

struct BlobRelease {
  void operator()(TBlob* blob) const { blob->Free(); }
};
using BlobPtr = std::unique_ptr<TBlob, BlobRelease>;

// A blob whose bytes lie in pieces of the given sizes, the last size repeated; each piece
// has a little spare capacity, as pieces filled by a fetch often have.
BlobPtr blobOf(const TBytes& bytes, std::initializer_list<int> pieceSizes, bool isUnicode = false) {
  BlobPtr blob(new TBlob(isUnicode));
  const std::vector<int> sizes(pieceSizes);
  std::size_t placed = 0;
  for (std::size_t i = 0; placed < bytes.size(); ++i) {
    const auto used = std::min<std::size_t>(static_cast<std::size_t>(sizes[std::min(i, sizes.size() - 1)]),
                                            bytes.size() - placed);
    PPieceHeader piece = nullptr;
    TBlob::AllocPiece(piece, static_cast<rtl::Integer>(used + 3));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(placed), used, PieceData(piece));
    piece->Used = static_cast<rtl::Integer>(used);
    blob->AppendPiece(piece);
    placed += used;
  }
  return blob;
}

struct BlobOpened {
  Cardinal length;
  TCRDecryptedDataType type;
};

BlobOpened decryptBlob(TCREncryptor& encryptor, TBlob& blob) {
  Cardinal length = 12345;  // the blob's own size counts, not the caller's
  TCRDecryptedDataType type = ddtError;
  TCREncryptorUtils::Decryptor(&encryptor)(&blob, dtBlob, length, type);
  return {length, type};
}

TEST_F(CREncryptionTest, BlobsDecryptInPlaceAcrossPieces) {
  // Pieces smaller than the tag, than a cipher block, exactly the header, and one piece
  // for everything; digests and blocks straddle piece boundaries in all but the last.
  const std::initializer_list<int> layouts[] = {{5, 11, 64}, {7}, {24, 9}, {40, 3}, {1 << 16}};
  for (auto algorithm : {eaBlowfish, eaAES128, eaRC4, eaTripleDES})
    for (auto header : {ehTagAndHash, ehTag, ehNone})
      for (auto hash : {haSHA1, haMD5})
        for (std::size_t length : {0, 1, 13, 16, 333})
          for (std::size_t layout = 0; layout < std::size(layouts); ++layout) {
            SCOPED_TRACE(std::to_string(algorithm) + " " + std::to_string(header) + " " + std::to_string(hash) + " " +
                         std::to_string(length) + " layout " + std::to_string(layout));
            encryptor.SetEncryptionAlgorithm(algorithm);
            encryptor.SetDataHeader(header);
            encryptor.SetHashAlgorithm(hash);
            TBytes plain(length);
            for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<Byte>(i * 71 + 5);
            const BlobPtr blob = blobOf(encrypt(encryptor, plain), layouts[layout]);
            const BlobOpened opened = decryptBlob(encryptor, *blob);
            EXPECT_EQ(opened.type, ddtDecrypted);
            EXPECT_EQ(opened.length, length);
            EXPECT_EQ(blob->Size(), length);
            EXPECT_EQ(blob->AsBytes(), plain);
            EXPECT_EQ(blob->IsEmpty(), length == 0);
          }
}

TEST_F(CREncryptionTest, TextBlobsAndMemosRoundTrip) {
  const std::string ansi = "Meniul zilei: ciorba de legume, snitel cu piure, clatite. " + std::string(200, '#');
  const rtl::String wide = rtl::S("Meniul zilei: ciorbă, şniţel, clătite 🍲 ") + rtl::String(150, u'ă');

  // A blob's stored bytes are the raw encrypted form of its content.
  const BlobPtr ansiBlob = blobOf(encrypt(encryptor, AsBytes(ansi)), {6, 17});
  EXPECT_EQ(decryptBlob(encryptor, *ansiBlob).type, ddtDecrypted);
  EXPECT_EQ(ansiBlob->AsAnsiString(), ansi);

  BlobPtr plainWide(new TBlob(true));
  plainWide->SetAsWideString(wide);
  const BlobPtr wideBlob = blobOf(encrypt(encryptor, plainWide->AsBytes()), {9, 31}, true);
  EXPECT_EQ(decryptBlob(encryptor, *wideBlob).type, ddtDecrypted);
  EXPECT_EQ(wideBlob->AsWideString(), wide);

  // A memo is stored as hexadecimal digits; the record set hands its blob's bytes over.
  struct Case {
    Word type;
    TBytes plain;
    bool isUnicode;
  };
  const Case memos[] = {{dtMemo, AsBytes(ansi), false}, {dtWideMemo, plainWide->AsBytes(), true}};
  for (const auto& c : memos) {
    SCOPED_TRACE(c.type);
    Cardinal length = static_cast<Cardinal>(c.plain.size());
    rtl::Variant stored = encryptor.EncryptValue(c.plain.data(), c.type, length);
    const BlobPtr memo = blobOf(arrayBytes(stored), {13, 50}, c.isUnicode);
    TBytes field = memo->AsBytes();
    ASSERT_EQ(field.size(), length);
    TCRDecryptedDataType result = ddtError;
    encryptor.DecryptValue(field.data(), c.type, length, result);
    EXPECT_EQ(result, ddtDecrypted);
    EXPECT_EQ(TBytes(field.begin(), field.begin() + length), c.plain);
  }
}

TEST_F(CREncryptionTest, BlobWithWrongKeyOrDamageIsRefused) {
  const TBytes plain = AsBytes("tocanita de vita cu mamaliga si muraturi asortate");
  const TBytes stored = encrypt(encryptor, plain);

  // A wrong key is caught on the first block, before the blob changes.
  for (auto header : {ehTagAndHash, ehTag}) {
    TCREncryptor other(nullptr);
    other.SetPassword(u"another password");
    other.SetDataHeader(header);
    const TBytes value = encrypt(encryptor, plain);
    const BlobPtr blob = blobOf(value, {5, 7});
    EXPECT_EQ(messageOf([&] { decryptBlob(other, *blob); }), "EInvalidEncData: Encrypted data is corrupt") << header;
    EXPECT_EQ(blob->AsBytes(), value);
  }

  // A damaged byte in the plaintext's last whole block, found by the digest.
  TBytes damaged = stored;
  ASSERT_EQ(stored.size(), 104u);  // Blowfish, SHA-1: the encrypted region is bytes 24 to 83
  damaged[72] ^= 0x40;
  encryptor.SetInvalidHashAction(ihFail);
  EXPECT_EQ(messageOf([&] { decryptBlob(encryptor, *blobOf(damaged, {7})); }),
            "EInvalidHash: Encrypted data is corrupt - Invalid hash");
  encryptor.SetInvalidHashAction(ihSkipData);
  const BlobOpened skipped = decryptBlob(encryptor, *blobOf(damaged, {7}));
  EXPECT_EQ(skipped.length, 0u);
  EXPECT_EQ(skipped.type, ddtError);
  // The digest itself damaged, in the last of the pieces it straddles.
  TBytes badDigest = stored;
  badDigest.back() ^= 0x01;
  encryptor.SetInvalidHashAction(ihIgnoreError);
  const BlobPtr ignored = blobOf(badDigest, {7});
  EXPECT_EQ(decryptBlob(encryptor, *ignored).type, ddtDecrypted);
  EXPECT_EQ(ignored->AsBytes(), plain);

  // Sizes that no encrypted value has.
  TBytes ragged = stored;
  ragged.push_back(0);
  TBytes cut(stored.begin(), stored.begin() + 40);
  for (const TBytes& value : {ragged, cut})
    EXPECT_EQ(messageOf([&] { decryptBlob(encryptor, *blobOf(value, {5})); }),
              "Exception: Invalid encrypted data size");

  // Blobs that do not start with the tag are left alone, however their pieces fall.
  TBytes almostTag = stored;
  almostTag[15] ^= 0x01;
  for (const TBytes& value : {AsBytes("plain text, not encrypted"), TBytes(stored.begin(), stored.begin() + 15),
                              almostTag, TBytes{}}) {
    const BlobPtr blob = blobOf(value, {3});
    const BlobOpened opened = decryptBlob(encryptor, *blob);
    EXPECT_EQ(opened.type, ddtNonEncrypted);
    EXPECT_EQ(opened.length, value.size());
    EXPECT_EQ(blob->AsBytes(), value);
  }
}

TEST_F(CREncryptionTest, NoHeaderIsDeterministicAndKeepsTheLength) {
  encryptor.SetDataHeader(ehNone);
  const TBytes plain = AsBytes("menu of the day");
  const TBytes first = encrypt(encryptor, plain);
  EXPECT_EQ(first.size(), plain.size());
  EXPECT_EQ(encrypt(encryptor, plain), first);
  EXPECT_TRUE(encrypt(encryptor, TBytes{}).empty());

  // Stored values rely on RC4 restarting its keystream for every value.
  encryptor.SetEncryptionAlgorithm(eaRC4);
  const TBytes a = encrypt(encryptor, AsBytes("aaaa"));
  const TBytes b = encrypt(encryptor, AsBytes("bbbb"));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(a[i] ^ b[i], 'a' ^ 'b');
}

TEST_F(CREncryptionTest, KeysFromPasswordAndExplicitKeys) {
  const TBytes stored = encrypt(encryptor, AsBytes("ciorba"));
  TCREncryptor sameAgain(nullptr);
  sameAgain.SetPassword(u"cantina");
  EXPECT_EQ(decryptBytes(sameAgain, stored).bytes, AsBytes("ciorba"));

  TCREncryptor keyed(nullptr);
  keyed.SetEncryptionAlgorithm(eaAES128);
  keyed.SetKey(TBytes(16, 0x42), 16);
  EXPECT_TRUE(keyed.Password().empty());
  EXPECT_EQ(decryptBytes(keyed, encrypt(keyed, AsBytes("ardei"))).bytes, AsBytes("ardei"));

  EXPECT_EQ(messageOf([&] { encryptor.SetPassword(u""); }), "Exception: Key is invalid. Set Key or Password first");
  TCREncryptor unkeyed(nullptr);
  EXPECT_EQ(messageOf([&] { encrypt(unkeyed, AsBytes("x")); }),
            "Exception: Key is invalid. Set Key or Password first");
}

TEST_F(CREncryptionTest, StoredPasswordText) {
  TCREncryptor stored(nullptr);
  stored.SetPassword(u"ab");
  EXPECT_EQ(rtl::StringToUTF8(stored.EncryptedPasswordText()), "9EFF9DFF");

  TCREncryptor restored(nullptr);
  restored.ReadEncryptedPasswordText(encryptor.EncryptedPasswordText());
  EXPECT_EQ(restored.Password(), u"cantina");
  EXPECT_EQ(decryptBytes(restored, encrypt(encryptor, AsBytes("ok"))).bytes, AsBytes("ok"));
}

TEST_F(CREncryptionTest, StoredWithTheFormAsEncryptedPassword) {
  encryptor.SetName(u"MyEncryptor1");
  encryptor.SetEncryptionAlgorithm(eaAES256);
  encryptor.SetInvalidHashAction(ihSkipData);
  const std::string xml = rtl::TWriter().WriteRootComponent(&encryptor);
  EXPECT_NE(xml.find("\"EncryptedPassword\">" + rtl::StringToUTF8(encryptor.EncryptedPasswordText()) + "<"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("cantina"), std::string::npos) << xml;
  EXPECT_NE(xml.find("eaAES256"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("DataHeader"), std::string::npos) << "defaults are not stored\n" << xml;

  TCREncryptor read(nullptr);
  rtl::TReader(xml).ReadRootComponent(&read);
  EXPECT_EQ(read.Password(), u"cantina");
  EXPECT_EQ(read.EncryptionAlgorithm(), eaAES256);
  EXPECT_EQ(read.InvalidHashAction(), ihSkipData);
  EXPECT_EQ(decryptBytes(read, encrypt(encryptor, AsBytes("tochitura"))).bytes, AsBytes("tochitura"));

  // An older form may hold the password in plain text.
  TCREncryptor plain(nullptr);
  rtl::TReader(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<object class=\"TCREncryptor\" name=\"E\">\n"
      "  <string name=\"Password\">cantina</string>\n</object>\n")
      .ReadRootComponent(&plain);
  EXPECT_EQ(plain.Password(), u"cantina");

  TCREncryptor empty(nullptr);
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(&empty).find("Password"), std::string::npos);
}

}  // namespace
}  // namespace velmora::dac
