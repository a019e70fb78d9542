/*
 * Checks how a blob moves between its plain and compressed forms, and that its content reads the
 * same in both. Compression is a request that the blob may decline; once compressed, the blob
 * keeps a single piece holding a signature, the uncompressed size and a zlib stream. Whole reads
 * and whole writes keep that form, while partial access turns the blob plain again. The tests look
 * into the piece directly, both to pin the stored layout and to damage it. The last one hands the
 * stream to an outside zlib, so it needs python3 on the path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "dac/core/MemData.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;
using velmora::rtl::Exception;

namespace {

// A compressed piece starts with these 16 bytes, followed by the size in bytes 16 to 19 and the
// stream from byte 20. The tests hold their own copy, so a change to the stored form shows up
// here.
constexpr Byte kSignature[16] = {0x39, 0x8C, 0x9D, 0xF1, 0x58, 0x55, 0x49, 0x38,
                                 0xA6, 0x52, 0x87, 0xCE, 0xE0, 0xC6, 0xDA, 0x7E};

// GoogleTest builds a new fixture for each test, so every test starts with its own empty plain
// blob.
class CompressedBlobTest : public ::testing::Test {
 protected:
  void TearDown() override { blob->Free(); }
  void fill(std::size_t size, Byte value) {
    const std::vector<Byte> bytes(size, value);
    blob->Write(0, static_cast<Cardinal>(size), bytes.data());
  }
  // The piece is looked up anew on each call, so no test holds a piece pointer across a change of
  // form.
  PPieceHeader piece() const { return blob->FirstPiece(); }
  // Returns the text "no error" when nothing is thrown, so a missing exception fails the
  // comparison like a wrong message would. Exceptions of other types pass through to GoogleTest.
  std::string messageOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const Exception& e) {
      return velmora::rtl::StringToUTF8(e.Message());
    }
    return "no error";
  }
  TCompressedBlob* blob = new TCompressedBlob(false);
};

TEST_F(CompressedBlobTest, SmallContentStaysPlain) {
  fill(40, 'a');
  // Asking for compression gives no error when the blob stays plain, so callers have to look at
  // Compressed to learn the real form. CompressedSize raises in that case.
  blob->SetCompressed(true);
  EXPECT_FALSE(blob->Compressed());
  EXPECT_EQ(messageOf([&] { blob->CompressedSize(); }), "Blob is not compressed");

  // Content that does not shrink is not an error either.
  std::vector<Byte> noise(300);
  // The fixed seed gives the same 300 bytes on every run, and random bytes leave zlib nothing to
  // shrink.
  std::mt19937 random(7);
  for (Byte& b : noise) b = static_cast<Byte>(random());
  blob->SetAsBytes(noise);
  blob->SetCompressed(true);
  EXPECT_FALSE(blob->Compressed());
  EXPECT_EQ(blob->AsBytes(), noise);
}

TEST_F(CompressedBlobTest, WholeReadsKeepTheStoredForm) {
  fill(10000, 'k');
  blob->SetCompressed(true);
  // The lines below read the piece as a compressed one, so the test stops here if it is not.
  ASSERT_TRUE(blob->Compressed());
  EXPECT_EQ(blob->GetSize(), 10000u);
  EXPECT_EQ(piece()->Next, nullptr);
  EXPECT_EQ(std::memcmp(PieceData(piece()), kSignature, 16), 0);
  const Byte* sizeField = PieceData(piece()) + 16;
  // The size is stored low byte first: 10000 is 0x2710, so the bytes are 0x10, 0x27, 0 and 0, and
  // 16 + 39 * 256 gives 10000.
  EXPECT_EQ(sizeField[0] | sizeField[1] << 8 | sizeField[2] << 16 | sizeField[3] << 24, 10000);
  EXPECT_EQ(blob->CompressedSize(), static_cast<Cardinal>(piece()->Used));
  EXPECT_EQ(piece()->Size, piece()->Used);  // shrunk to what it holds

  EXPECT_EQ(blob->AsBytes(), std::vector<Byte>(10000, 'k'));
  EXPECT_TRUE(blob->Compressed());

  // Rewriting the whole content keeps it compressed.
  fill(10000, 'm');
  EXPECT_TRUE(blob->Compressed());
  EXPECT_EQ(blob->AsBytes(), std::vector<Byte>(10000, 'm'));

  // A partial read uncompresses for good.
  char part[10];
  EXPECT_EQ(blob->Read(5, 10, part), 10u);
  EXPECT_EQ(std::string(part, 10), std::string(10, 'm'));
  EXPECT_FALSE(blob->Compressed());
  EXPECT_EQ(blob->GetSize(), 10000u);
}

TEST_F(CompressedBlobTest, PartialChangesUncompressFirst) {
  fill(5000, 'x');
  blob->SetCompressed(true);
  ASSERT_TRUE(blob->Compressed());
  // The three bytes land at offsets 100 to 102, so reading five from 99 shows one untouched x on
  // each side.
  blob->Write(100, 3, "abc");
  EXPECT_FALSE(blob->Compressed());
  std::string around(5, '\0');
  blob->Read(99, 5, around.data());
  EXPECT_EQ(around, "xabcx");

  blob->SetCompressed(true);
  ASSERT_TRUE(blob->Compressed());
  blob->Truncate(10);
  EXPECT_FALSE(blob->Compressed());
  EXPECT_EQ(blob->AsAnsiString(), "xxxxxxxxxx");

  fill(5000, 'y');
  blob->SetCompressed(true);
  ASSERT_TRUE(blob->Compressed());
  blob->Truncate(0);
  EXPECT_EQ(blob->GetSize(), 0u);
}

TEST_F(CompressedBlobTest, RollbackOfCompressedContent) {
  fill(3000, 'o');
  blob->SetCompressed(true);
  // Rollback is switched on while the blob is compressed, so the content kept for Cancel has to
  // survive the overwriting and still inflate to the old 3000 bytes.
  blob->EnableRollback();
  fill(3000, 'n');
  EXPECT_EQ(blob->AsBytes(), std::vector<Byte>(3000, 'n'));
  blob->Cancel();
  EXPECT_EQ(blob->AsBytes(), std::vector<Byte>(3000, 'o'));
}

// Each kind of damage must raise its own message, on reading as well as on uncompressing, and must
// leave the stored bytes alone.
TEST_F(CompressedBlobTest, DamagedStoredFormRaises) {
  struct Case {
    const char* what;
    std::function<void(PPieceHeader)> damage;
    const char* message;
  };
  // Byte 20 is the first of the stream. Raising byte 17 adds 256 to the stored size, so the stream
  // ends too early; lowering byte 16 takes off 1, so the stream holds more than the size allows.
  const Case cases[] = {
      {"stream", [](PPieceHeader p) { PieceData(p)[20] ^= 0xFF; }, "Invalid compressed blob data"},
      {"cut stream", [](PPieceHeader p) { p->Used = 20 + (p->Used - 20) / 2; }, "Invalid compressed blob data"},
      {"size too large", [](PPieceHeader p) { PieceData(p)[17] += 1; }, "Invalid uncompressed blob size"},
      {"size too small", [](PPieceHeader p) { PieceData(p)[16] -= 1; }, "Invalid compressed blob data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    // The text is 5490 bytes long, or 0x1572. Neither size byte wraps when damaged: the stored
    // sizes become 5746 and 5489.
    for (int i = 0; i < 400; ++i) text += "menu item " + std::to_string(i) + ";";
    blob->SetAsAnsiString(text);
    blob->SetCompressed(true);
    ASSERT_TRUE(blob->Compressed());
    c.damage(piece());
    const std::vector<Byte> stored(PieceData(piece()), PieceData(piece()) + piece()->Used);
    std::vector<char> whole(text.size());
    EXPECT_EQ(messageOf([&] { blob->Read(0, 0, whole.data()); }), c.message);
    EXPECT_EQ(messageOf([&] { blob->SetCompressed(false); }), c.message);
    // The stored form is left as it was.
    EXPECT_EQ(std::vector<Byte>(PieceData(piece()), PieceData(piece()) + piece()->Used), stored);
  }
}

// The signature is all that marks a piece as compressed. With its first byte flipped, the size is
// the number of stored bytes and the content is the raw piece.
TEST_F(CompressedBlobTest, WithoutItsSignatureAPieceIsPlainContent) {
  fill(2000, 's');
  blob->SetCompressed(true);
  PieceData(piece())[0] ^= 0xFF;
  EXPECT_FALSE(blob->Compressed());
  EXPECT_EQ(blob->GetSize(), static_cast<Cardinal>(piece()->Used));
  EXPECT_EQ(blob->AsBytes().front(), 0x39 ^ 0xFF);
}

TEST_F(CompressedBlobTest, UnlinkedCompressor) {
  fill(1000, 'z');
  const TCompressorFunction saved = CompressorFunction;
  CompressorFunction = nullptr;
  const std::string message = messageOf([&] { blob->SetCompressed(true); });
  // The pointer is global, so it is put back before the checks; otherwise later tests could not
  // compress.
  CompressorFunction = saved;
  EXPECT_EQ(message, "Compressor function is not linked");
  EXPECT_FALSE(blob->Compressed());
}

// The stored stream is plain zlib: python's zlib inflates it to the original bytes.
TEST_F(CompressedBlobTest, TenMegabytesRoundTripAndInflateWithPython) {
  constexpr std::size_t kSize = 10 * 1024 * 1024;
  std::vector<Byte> original(kSize);
  std::mt19937 random(2026);
  const std::string words[] = {"ciorba ", "sarmale ", "mamaliga ", "placinta ", "paine ", "apa "};
  std::size_t at = 0;
  while (at < kSize) {
    // One step in four adds a single random byte and the others add a whole word of 4 to 9
    // characters. Noise is thus only about 4 percent of the content, which lets it shrink below
    // half.
    if (random() % 4 == 0) {
      original[at++] = static_cast<Byte>(random());
    } else {
      const std::string& word = words[random() % 6];
      for (std::size_t k = 0; k < word.size() && at < kSize; ++k) original[at++] = static_cast<Byte>(word[k]);
    }
  }
  blob->Write(0, static_cast<Cardinal>(kSize), original.data());
  blob->SetCompressed(true);
  ASSERT_TRUE(blob->Compressed());
  EXPECT_LT(blob->CompressedSize(), kSize / 2);

  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("velmora-blob-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto packed = dir / "packed.bin";
  const auto inflated = dir / "inflated.bin";
  {
    // The inner block closes the stream, and so flushes the file, before python opens it.
    std::ofstream out(packed, std::ios::binary);
    // Bytes 0 to 19 are the signature and the size; zlib.decompress accepts only the stream behind
    // them.
    out.write(reinterpret_cast<const char*>(PieceData(piece()) + 20), piece()->Used - 20);
  }
  const std::string command = "python3 -c 'import sys, zlib; open(sys.argv[2], \"wb\").write(zlib.decompress(open(sys.argv[1], \"rb\").read()))' '" +
                              packed.string() + "' '" + inflated.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(inflated, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<Byte> fromPython((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(fromPython == original);

  EXPECT_TRUE(blob->AsBytes() == original);
  blob->SetCompressed(false);
  EXPECT_FALSE(blob->Compressed());
  EXPECT_TRUE(blob->AsBytes() == original);
}

}  // namespace
