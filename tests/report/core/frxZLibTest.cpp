/*
 * Checks the zlib streams from several sides: text is compressed, then inflated again both by
 * ZDecompressBuffer and by outside command-line tools, so that a matching mistake in the two
 * directions cannot hide. Damaged input must raise EZDecompressionError, and a gzip member written
 * by Python must unpack to its name and bytes. The tests share only the two helpers at the top,
 * which make repeatable input and read a memory stream back as a string.
 */
#include "report/core/frxZLib.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;

// Takes the stream's whole content from its start, wherever its position stands.
std::string bytesOf(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

// The seed is fixed, so each run gets the same text. Whole words are added until size is reached,
// and the cut that follows may split the last one.
std::string randomText(std::size_t size) {
  std::mt19937 random(7);
  std::string text;
  const char* words[] = {"ciorba ", "de ", "burta ", "mici ", "12.50 ", "\r\n", "\x01\xFF"};
  while (text.size() < size) text += words[random() % 7];
  text.resize(size);
  return text;
}

TEST(frxZLib, CompressedMegabyteInflatesIdenticallyWithOutsideTools) {
  const std::string data = randomText(1 << 20);
  TMemoryStream packed;
  int progress = 0;
  {
    TZCompressionStream compressor(&packed, zcMax);
    compressor.OnProgress = [&progress](TObject*) { ++progress; };
    EXPECT_EQ(compressor.CompressionRate(), 0);
    // The pieces do not divide the data evenly: 1048576 bytes make 104 writes of 10000 and a last
    // one of 8576.
    for (std::size_t at = 0; at < data.size(); at += 10000) {
      compressor.WriteBuffer(data.data() + at, static_cast<Integer>(std::min<std::size_t>(10000, data.size() - at)));
    }
    EXPECT_EQ(compressor.Position(), static_cast<Int64>(data.size()));
    // The position is at the end of the data here, so going to 1 would be a real move back, which
    // a compressor cannot do.
    EXPECT_THROW(compressor.Seek(Int64{1}, TSeekOrigin::soBeginning), EZCompressionError);
    char byte = 0;
    EXPECT_THROW(compressor.Read(&byte, 1), EZCompressionError);
    compressor.Finish();
    EXPECT_GT(compressor.CompressionRate(), 50);
  }
  // One progress call per full 64 KiB output buffer while writing; finishing adds none.
  EXPECT_GE(progress, 1);
  // The division drops a part-filled last buffer: 150000 packed bytes would allow at most 2 calls.
  EXPECT_LE(progress, static_cast<int>(packed.Size() / 65536));
  const testing::TempFile file(bytesOf(packed));
  const auto flate = testing::RunCommand("zlib-flate -uncompress < '" + file.Path() + "'");
  ASSERT_EQ(flate.exitCode, 0);
  // Compared as a bool so that a failure does not print a megabyte of text.
  EXPECT_TRUE(flate.output == data);
  const auto python = testing::RunCommand(
      "python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],\"rb\").read()))' '" +
      file.Path() + "'");
  ASSERT_EQ(python.exitCode, 0);
  EXPECT_TRUE(python.output == data);
  const TBytes back = ZDecompressBuffer(packed.Memory(), static_cast<std::size_t>(packed.Size()));
  EXPECT_TRUE(std::string(back.begin(), back.end()) == data);
}

TEST(frxZLib, EmptyStreamIsAValidZlibStream) {
  TMemoryStream packed;
  { TZCompressionStream compressor(&packed); }
  // Nothing calls Finish here, so the destructor has to complete the stream. The explicit length
  // keeps the zero bytes, at which a plain literal would end.
  EXPECT_EQ(bytesOf(packed), std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8));
  EXPECT_TRUE(ZDecompressBuffer(packed.Memory(), 8).empty());
}

TEST(frxZLib, TruncatedOrCorruptedDataRaisesWithZlibsText) {
  TMemoryStream source;
  const std::string data = randomText(5000);
  source.WriteBuffer(data.data(), static_cast<Integer>(data.size()));
  TMemoryStream packed;
  ZCompressStream(&source, &packed);
  std::string bytes = bytesOf(packed);

  struct Case {
    std::string input;
    const char16_t* message;
  };
  std::string corrupted = bytes;
  corrupted[bytes.size() / 2] ^= 0x55;
  std::string badAdler = bytes;
  // The checksum stands at the end of a zlib stream, so all the data inflates and only the final
  // comparison fails.
  badAdler.back() ^= 1;
  const Case cases[] = {{bytes.substr(0, bytes.size() / 2), u"buffer error"},
                        {bytes.substr(0, 3), u"buffer error"},
                        {badAdler, u"data error"},
                        {"\x78\x9C\xFF\xFF", u"data error"}};
  for (const Case& c : cases) {
    try {
      ZDecompressBuffer(reinterpret_cast<const Byte*>(c.input.data()), c.input.size());
      ADD_FAILURE() << "accepted " << c.input.size() << " bytes";
    } catch (const EZDecompressionError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
  // Cut at every 97th byte: always a clean error, never a crash or a silent success.
  for (std::size_t cut = 0; cut < bytes.size(); cut += 97) {
    // The first cut is 0, so empty input must raise as well.
    EXPECT_THROW(ZDecompressBuffer(reinterpret_cast<const Byte*>(bytes.data()), cut), EZDecompressionError);
  }
  // Only the type is checked, since the message depends on what the changed byte hits.
  EXPECT_THROW(ZDecompressBuffer(reinterpret_cast<const Byte*>(corrupted.data()), corrupted.size()),
               EZDecompressionError);
}

TEST(frxZLib, TargetBeyondFourGibibytesIsWrittenThere) {
  const String fileName = CreateTempFile(String(), u"zbig");
  // 5368709123, which cut to 32 bits would be 1073741827, so a narrowed offset lands elsewhere.
  // The shift needs Int64, as 5 << 30 overflows an int.
  const Int64 offset = (Int64{5} << 30) + 3;
  const std::string data = randomText(200000);
  {
    TFileStream file(fileName, fmOpenReadWrite);
    file.SetPosition(offset);
    TMemoryStream source;
    source.WriteBuffer(data.data(), static_cast<Integer>(data.size()));
    // The source still stands at its end after WriteBuffer; the comparison below holds only if it
    // is compressed from its start.
    ZCompressStream(&source, &file);
    const Int64 end = file.Size();
    ASSERT_GT(end, offset);
    TBytes packed(static_cast<std::size_t>(end - offset));
    file.SetPosition(offset);
    file.ReadBuffer(packed.data(), static_cast<Integer>(packed.size()));
    EXPECT_EQ(packed[0], 0x78);
    const TBytes back = ZDecompressBuffer(packed.data(), packed.size());
    EXPECT_TRUE(std::string(back.begin(), back.end()) == data);
  }
  DeleteFile(fileName);
}

TEST(frxZLib, ImageResourceFromAGzipMemberGivesNameAndBytes) {
  const std::string data = randomText(43062);
  const testing::TempFile raw(data);
  const testing::TempFile member("");
  // The member's time field carries the data's Adler-32 in big-endian order. Gzip writes that
  // field little-endian, so the script swaps the bytes first: 0x11223344 is passed as 0x44332211
  // and stored as 11 22 33 44.
  const auto made = testing::RunCommand(
      "python3 -c 'import sys,gzip,zlib\n"
      "d=open(sys.argv[1],\"rb\").read()\n"
      "with open(sys.argv[2],\"wb\") as f:\n"
      "  t=int.from_bytes(zlib.adler32(d).to_bytes(4,\"big\"),\"little\")\n"
      "  with gzip.GzipFile(filename=\"1\",mode=\"wb\",fileobj=f,mtime=t) as g: g.write(d)' '" +
      raw.Path() + "' '" + member.Path() + "'");
  ASSERT_EQ(made.exitCode, 0);
  const std::string gz = testing::ReadFileBytes(member.Path());
  TMemoryStream source;
  source.WriteBuffer(gz.data(), static_cast<Integer>(gz.size()));
  // Writing left the position at the end, so go back to the member's first byte.
  source.SetPosition(0);
  TMemoryStream dest;
  String name;
  UnpackImageResource(&source, &dest, name);
  EXPECT_EQ(name, u"1");
  EXPECT_TRUE(bytesOf(dest) == data);

  TMemoryStream notGzip;
  notGzip.WriteBuffer("plain bytes, not a member", 25);
  notGzip.SetPosition(0);
  EXPECT_THROW(UnpackImageResource(&notGzip, &dest, name), EZDecompressionError);
}

}  // namespace
}  // namespace velmora::report
