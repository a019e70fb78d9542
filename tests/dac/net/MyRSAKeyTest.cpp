/*
 * Tests the import of RSA public keys and encryption with them, using the openssl command-line
 * tool as the independent reference. The suite setup writes one key pair to a temporary folder in
 * several formats; the fixture tests import the public half, encrypt, and hand the result back to
 * openssl through files. The remaining tests need neither the tool nor the folder: they assemble
 * DER images byte by byte to reach malformed, truncated and oversized keys. Failures are compared
 * by message text, so rewording an error in the key class breaks these tests.
 */
#include "dac/net/MyRSAKey.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "dac/net/CRBase64.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/net/TestBytes.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using rtl::String;
using rtl::TBytes;
using testing::FromHex;

namespace fs = std::filesystem;

// Turns the outcome into a string, so a table can list success, "(no exception)", beside error
// texts. Exceptions of other types pass through and fail the test.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const rtl::Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

TBytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const TBytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// getline drops the newlines and yields no empty last entry, so the first and last elements are
// the PEM boundary lines, which the tests below rely on.
std::vector<String> readLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<String> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(rtl::UTF8ToString(line));
  return lines;
}

void importLines(TRSAKey& key, const std::vector<String>& lines) {
  rtl::TStringList list;
  for (const auto& line : lines) list.Add(line);
  key.ImportFrom(list);
}

// A 2048-bit key pair made by the openssl tool, once for the suite.
class MyRSAKeyTest : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes running at the same time apart. All
  // public files come from the same private key, so their contents can be compared; rsa-public.pem
  // holds it in the RSA-specific form, whose boundary lines differ.
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("velmora-rsa-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    ASSERT_EQ(run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out private.pem"), 0);
    ASSERT_EQ(run("openssl pkey -in private.pem -pubout -out public.pem"), 0);
    ASSERT_EQ(run("openssl pkey -in private.pem -pubout -outform DER -out public.der"), 0);
    ASSERT_EQ(run("openssl rsa -in private.pem -RSAPublicKey_out -out rsa-public.pem 2>/dev/null"), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }

  // Changes into the folder first, which is why the commands can use bare file names.
  static int run(const std::string& command) {
    return velmora::testing::RunCommand("cd '" + folder_.string() + "' && " + command).exitCode;
  }

  // What openssl decrypts with the private key; empty when it refuses.
  static TBytes decryptWithOpenssl(const TBytes& cipherText, const char* padding) {
    writeFile(folder_ / "cipher.bin", cipherText);
    // Removes the output of an earlier call, so that it can't be taken for the result of this one.
    fs::remove(folder_ / "plain.bin");
    if (run(std::string("openssl pkeyutl -decrypt -inkey private.pem -in cipher.bin -out plain.bin -pkeyopt "
                        "rsa_padding_mode:") +
            padding + " 2>/dev/null") != 0)
      return {};
    return readFile(folder_ / "plain.bin");
  }

  static void importKey(TRSAKey& key) { importLines(key, readLines(folder_ / "public.pem")); }

  static fs::path folder_;
};

fs::path MyRSAKeyTest::folder_;

TEST_F(MyRSAKeyTest, OpensslDecryptsWhatWeEncryptUpToTheSizeLimits) {
  TRSAKey key;
  importKey(key);
  EXPECT_EQ(key.Modulus().BitCount(), 2048);
  EXPECT_EQ(rtl::StringToUTF8(key.PublicExponent().ToString()), "65537");
  struct Case {
    TRSAKey::TPaddingMode padding;
    const char* opensslPadding;
    std::size_t limit;
  };
  // The key is 256 bytes long. OAEP with SHA-1, the openssl default, takes 2 * 20 + 2 = 42 of them
  // and leaves 214; the PKCS #1 v1.5 padding takes at least 11 and leaves 245.
  const Case cases[] = {{TRSAKey::pmOAEP, "oaep", 214}, {TRSAKey::pmPKCS2, "pkcs1", 245}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opensslPadding);
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{20}, c.limit}) {
      TBytes message(length);
      for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<rtl::Byte>(i * 13 + 1);
      const TBytes sealed = key.Encrypt(message, c.padding);
      // The ciphertext is as long as the modulus whatever the message length, even for an empty
      // message.
      ASSERT_EQ(sealed.size(), 256u);
      EXPECT_EQ(decryptWithOpenssl(sealed, c.opensslPadding), message) << length;
    }
    EXPECT_EQ(messageOf([&] { key.Encrypt(TBytes(c.limit + 1), c.padding); }),
              "An error occurred when encrypting data: Message too long");
    const TBytes message = testing::AsBytes("password");
    // Both paddings contain random bytes, so encrypting the same text twice must give different
    // results; a constant filler would fail here.
    EXPECT_NE(key.Encrypt(message, c.padding), key.Encrypt(message, c.padding));
  }
  EXPECT_EQ(messageOf([&] { key.Encrypt(TBytes(1), static_cast<TRSAKey::TPaddingMode>(7)); }),
            "Invalid input arguments");
}

TEST_F(MyRSAKeyTest, PemWithBlanksAndDerGiveTheSameKey) {
  TRSAKey plain;
  importKey(plain);
  std::vector<String> padded = readLines(folder_ / "public.pem");
  // Skips the first and last lines, since blanks are tolerated only between the boundaries.
  // Writing i + 1 < size avoids the wrap-around that size - 1 would give for an empty list.
  for (std::size_t i = 1; i + 1 < padded.size(); ++i) padded[i] = u"  \t" + padded[i] + u" \r";
  TRSAKey fromPadded;
  importLines(fromPadded, padded);
  TRSAKey fromDer;
  fromDer.ImportFromDER(readFile(folder_ / "public.der"));
  for (const TRSAKey* key : {&fromPadded, &fromDer}) {
    EXPECT_TRUE(key->Modulus().Equal(plain.Modulus()));
    EXPECT_TRUE(key->PublicExponent().Equal(plain.PublicExponent()));
  }
}

TEST_F(MyRSAKeyTest, BoundaryLinesMustMatchExactly) {
  const std::vector<String> good = readLines(folder_ / "public.pem");
  std::vector<String> trailingBlank = good;
  trailingBlank.front() += u" ";
  std::vector<String> noEnd(good.begin(), good.end() - 1);
  // In order: other boundary lines, a blank after the opening line, no closing line, and no lines
  // at all. Each must give the same error.
  const std::vector<std::vector<String>> cases = {readLines(folder_ / "rsa-public.pem"), trailingBlank, noEnd, {}};
  for (const auto& lines : cases) {
    TRSAKey key;
    EXPECT_EQ(messageOf([&] { importLines(key, lines); }), "Key is broken");
  }
}

// A SubjectPublicKeyInfo around the given modulus and exponent elements.
TBytes keyImage(const TBytes& modulusElement, const TBytes& exponentElement) {
  // Wraps the two elements from the inside out, because each header needs the finished length of
  // its content. Two elements of 131 and 3 bytes give an inner length of 134, a sequence of 137, a
  // bit string length of 138 and a body of 156. Each outer length has one byte, so content above
  // 255 bytes loses the high bits; the oversized-key cases therefore work only while the importer
  // doesn't hold the elements to these outer lengths.
  TBytes inner = modulusElement;
  inner.insert(inner.end(), exponentElement.begin(), exponentElement.end());
  TBytes sequence = {0x30, 0x81, static_cast<rtl::Byte>(inner.size())};
  sequence.insert(sequence.end(), inner.begin(), inner.end());
  TBytes image = FromHex("3081");
  TBytes body = FromHex("300d06092a864886f70d0101010500");
  body.push_back(0x03);
  body.push_back(0x81);
  // The extra 1 counts the zero byte that follows, the bit string's number of unused bits.
  body.push_back(static_cast<rtl::Byte>(sequence.size() + 1));
  body.push_back(0x00);
  body.insert(body.end(), sequence.begin(), sequence.end());
  image.push_back(static_cast<rtl::Byte>(body.size()));
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

TEST(MyRSAKeyDerTest, BrokenAndTruncatedImages) {
  // A 1024-bit odd modulus; its factors do not matter to the structure checks.
  TBytes oddModulus = FromHex("028180");
  // The first byte, 0xC5, has its top bit set, so 128 bytes make exactly 1024 bits. No zero byte
  // precedes it, so the importer has to read the value as unsigned.
  for (int i = 0; i < 128; ++i) oddModulus.push_back(static_cast<rtl::Byte>(0xC5 + i));
  // The loop ends on 0xC5 + 127, which wraps to 0x44, an even value; this makes it 0x45.
  oddModulus.back() |= 1;
  TBytes evenModulus = oddModulus;
  evenModulus.back() &= 0xFE;
  struct Case {
    const char* name;
    TBytes image;
    const char* message;
  };
  // Two messages are kept apart: wrong content is a broken key, while data that runs out is
  // reported by the reader. The truncated image announces 0x80 more bytes and stops there.
  const Case cases[] = {
      {"octet string tag gives zero modulus", keyImage(FromHex("0400"), FromHex("020103")), "Key is broken"},
      {"even modulus", keyImage(evenModulus, FromHex("020103")), "Key is broken"},
      {"exponent 1", keyImage(oddModulus, FromHex("020101")), "Key is broken"},
      {"unknown element tag", keyImage(oddModulus, FromHex("050103")), "Key is broken"},
      {"short outer length form", FromHex("3010300d06092a864886f70d010101050003"), "Key is broken"},
      {"wrong algorithm", FromHex("3081ff300d06092a864886f70d010102050003"), "Key is broken"},
      {"truncated", FromHex("3081ff300d06092a864886f70d0101010500038180"), "Unexpected end of data packet"},
      {"empty", TBytes{}, "Unexpected end of data packet"},
  };
  for (const auto& c : cases) {
    TRSAKey key;
    EXPECT_EQ(messageOf([&] { key.ImportFromDER(c.image); }), c.message) << c.name;
  }
  // The same builder with acceptable elements succeeds, so the failures above come from the
  // element that was changed.
  TRSAKey key;
  key.ImportFromDER(keyImage(oddModulus, FromHex("020103")));
  EXPECT_EQ(key.Modulus().BitCount(), 1024);
  EXPECT_EQ(rtl::StringToUTF8(key.PublicExponent().ToString()), "3");
}

// Keys past any real one would keep the encryption busy for minutes; they are refused at once,
// exactly above 16,384 modulus bits and 64 exponent bits, as are even exponents.
TEST(MyRSAKeyDerTest, OversizedAndEvenKeysAreRefused) {
  // Builds an integer element with a two-byte length, high byte first: 2048 becomes 08 00. The top
  // byte sets the bit count and the bottom byte the parity; bytes must lie between 2 and 65,535.
  const auto integer = [](std::size_t bytes, rtl::Byte top, rtl::Byte bottom) {
    TBytes element = {0x02, 0x82, static_cast<rtl::Byte>(bytes >> 8), static_cast<rtl::Byte>(bytes)};
    element.push_back(top);
    element.insert(element.end(), bytes - 2, 0x5A);
    element.push_back(bottom);
    return element;
  };
  // 2048 * 8 = 16,384 bits, all counted because 0xC1 has its top bit set. One more byte gives the
  // 16,392 of the message below.
  const TBytes maxModulus = integer(2048, 0xC1, 0x01);
  const TBytes maxExponent = FromHex("0208FF00000000000001");
  const std::string modulusRefused = "RSA key refused: the modulus has 16392 bits, more than 16384";
  const std::string exponentRefused = "RSA key refused: the public exponent must be odd and at most 64 bits long";
  struct Case {
    const char* name;
    TBytes modulus;
    TBytes exponent;
    std::string message;
  };
  // The first case sits on both limits and must pass, which catches an off-by-one in either check.
  // The 65-bit exponent is nine bytes starting with 01: 8 * 8 + 1 bits.
  const Case cases[] = {
      {"16,384-bit modulus, 64-bit exponent", maxModulus, maxExponent, "(no exception)"},
      {"one more modulus byte", integer(2049, 0xC1, 0x01), FromHex("0203010001"), modulusRefused},
      {"65-bit exponent", maxModulus, FromHex("0209010000000000000001"), exponentRefused},
      {"65,000-byte exponent", maxModulus, integer(65000, 0x7F, 0x01), exponentRefused},
      {"even exponent", maxModulus, FromHex("0203010000"), exponentRefused},
  };
  for (const auto& c : cases) {
    TRSAKey key;
    EXPECT_EQ(messageOf([&] { key.ImportFromDER(keyImage(c.modulus, c.exponent)); }), c.message) << c.name;
  }
}

// The 16-bit read is big-endian and uses up the data. At the end a zero-length read is still
// valid, while a negative count must be refused like an overrun and not turn into a huge unsigned
// size.
TEST(MyRSAKeyDerTest, ReaderStopsAtTheEnd) {
  TDataReader reader(FromHex("0102"));
  EXPECT_EQ(reader.ReadInt16(), 0x0102);
  EXPECT_TRUE(reader.Read(0).empty());
  EXPECT_EQ(messageOf([&] { reader.ReadByte(); }), "Unexpected end of data packet");
  EXPECT_EQ(messageOf([&] { reader.Read(-1); }), "Unexpected end of data packet");
}

}  // namespace
}  // namespace velmora::dac
