/*
 * Checks the stream classes from the base up: memory streams, copying between streams, the 32-bit
 * and 64-bit forms of Seek, files on disk and text held in a code page. Two small subclasses
 * override one Seek each to show that the base class routes the other form to it. The file tests
 * share a fixture that gives every test its own temporary folder and removes it afterwards. Read
 * reports a short count where ReadBuffer raises, a difference many of the checks rest on.
 */
#include "platform/rtl/Streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

// Takes the whole buffer whatever the position is, and builds the string by length so that zero
// bytes are kept.
std::string contentOf(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

TEST(TMemoryStream, ReadsWritesSeeksAndCutsAtThePosition) {
  TMemoryStream stream;
  stream.WriteBuffer("hello world", 11);
  EXPECT_EQ(stream.Position(), 11);
  // Eleven bytes less five gives position 6, the start of "world".
  EXPECT_EQ(stream.Seek(-5, soFromEnd), 6);
  char word[5];
  stream.ReadBuffer(word, 5);
  EXPECT_EQ(std::string(word, 5), "world");
  EXPECT_EQ(stream.Read(word, 5), 0);  // at the end
  // From position 8 only three of the eleven bytes are left. Read would return 3 here, but
  // ReadBuffer must deliver all five or raise.
  EXPECT_THROW(
      {
        stream.SetPosition(8);
        stream.ReadBuffer(word, 5);
      },
      EReadError);

  stream.SetPosition(5);
  stream.SetSize(stream.Position());  // Size := Position cuts there
  EXPECT_EQ(contentOf(stream), "hello");
  // Seeking past the end does not grow the stream; the write does. Position 7 on a stream of 5
  // bytes leaves a gap of two and makes the size 8.
  stream.Seek(Int64{2}, TSeekOrigin::soEnd);
  stream.WriteBuffer("!", 1);
  EXPECT_EQ(contentOf(stream), std::string("hello\0\0!", 8));  // the gap is zeros
  stream.SetPosition(6);
  stream.WriteBuffer("abcd", 4);  // over the last bytes and on past the end
  EXPECT_EQ(contentOf(stream), std::string("hello\0abcd", 10));
  EXPECT_EQ(stream.Position(), 10);
  // A negative position is accepted, but reads and writes there transfer nothing and return 0
  // instead of raising.
  stream.SetPosition(-1);
  EXPECT_EQ(stream.Read(word, 1), 0);
  EXPECT_EQ(stream.Write("x", 1), 0);
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

TEST(TStream, CopyFromTakesAllOrACountFromThePosition) {
  TMemoryStream source;
  std::string big(0x25000, 'x');
  // The repeating alphabet makes lost or shifted bytes show up in the comparison, which a run of
  // one letter would hide.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  source.WriteBuffer(big.data(), static_cast<Integer>(big.size()));

  TMemoryStream all;
  // The source stands at its end after the write, yet a count of 0 goes back and copies
  // everything.
  EXPECT_EQ(all.CopyFrom(&source, 0), static_cast<Int64>(big.size()));
  EXPECT_EQ(contentOf(all), big);

  TMemoryStream part;
  // With a count above 0 the copy starts at the current position: index 3 is "d", and four bytes
  // on the source stands at 7.
  source.SetPosition(3);
  EXPECT_EQ(part.CopyFrom(&source, 4), 4);
  EXPECT_EQ(contentOf(part), "defg");
  EXPECT_EQ(source.Position(), 7);
  // Two bytes remain and three are asked for, so the copy raises rather than stopping short.
  source.SetPosition(source.Size() - 2);
  EXPECT_THROW(part.CopyFrom(&source, 3), EReadError);
}

// Streams that override only one of the two seeks still answer both.
class Only32 : public TStream {
 public:
  Integer Read(void*, Integer) override { return 0; }
  Integer Write(const void*, Integer) override { return 0; }
  using TStream::Seek;
  Integer Seek(Integer offset, Word origin) override {
    // Behaves like a stream of 100 bytes, so a seek from the end with offset 0 answers 100.
    position_ = origin == soFromBeginning ? offset : origin == soFromCurrent ? position_ + offset : 100 + offset;
    return position_;
  }

 private:
  Integer position_ = 0;
};

class Only64 : public TStream {
 public:
  Integer Read(void*, Integer) override { return 0; }
  Integer Write(const void*, Integer) override { return 0; }
  using TStream::Seek;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override {
    position_ = origin == TSeekOrigin::soBeginning ? offset
                : origin == TSeekOrigin::soCurrent ? position_ + offset
                                                   : 100 + offset;
    return position_;
  }

 private:
  Int64 position_ = 0;
};

TEST(TStream, TheTwoSeekFormsFallBackOnEachOther) {
  Only32 narrow;
  // SetPosition, Position and Size reach the 32-bit override through the base class. Size has to
  // seek to the end to learn 100, and must then put the position back to 7.
  narrow.SetPosition(7);
  EXPECT_EQ(narrow.Position(), 7);
  EXPECT_EQ(narrow.Size(), 100);
  EXPECT_EQ(narrow.Position(), 7);
  // 2 to the power 33 does not fit the 32-bit offset, and it must raise rather than be cut down to
  // 0.
  EXPECT_THROW(narrow.SetPosition(Int64{1} << 33), ERangeError);

  Only64 wide;
  // The 32-bit calls arrive at the 64-bit override: 100 - 3 is 97, and two further on is 99.
  EXPECT_EQ(wide.Seek(Integer{-3}, soFromEnd), 97);
  EXPECT_EQ(wide.Seek(Integer{2}, soFromCurrent), 99);
  EXPECT_EQ(wide.Size(), 100);
}

class FileStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string and
    // holds the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  String path(const char* name) const { return UTF8ToString((dir_ / name).string()); }

  std::filesystem::path dir_;
};

TEST_F(FileStreams, CreateOpenReadWriteAndCut) {
  {
    // The inner blocks end the stream's life and close the file before the next one opens it, so
    // the later checks see what reached the disk.
    TFileStream file(path("data.bin"), fmCreate);
    file.WriteBuffer("0123456789", 10);
    EXPECT_EQ(file.Size(), 10);
  }
  {
    TFileStream file(path("data.bin"), fmOpenReadWrite | fmShareExclusive);
    // Two bytes written at 4 leave the position at 6, and cutting there turns the ten digits into
    // "0123ab".
    EXPECT_EQ(file.Seek(Int64{4}, TSeekOrigin::soBeginning), 4);
    file.WriteBuffer("ab", 2);
    file.SetSize(file.Position());
    EXPECT_EQ(file.Size(), 6);
  }
  {
    TFileStream file(path("data.bin"), fmOpenRead | fmShareDenyNone);
    char bytes[8] = {};
    EXPECT_EQ(file.Read(bytes, 8), 6);
    EXPECT_EQ(std::string(bytes, 6), "0123ab");
    // Writing to a file opened for reading fails loudly instead of reporting 0 bytes.
    EXPECT_THROW(file.Write("x", 1), EWriteError);
  }
  {
    TFileStream file(path("data.bin"), fmCreate);  // creating empties an existing file
    EXPECT_EQ(file.Size(), 0);
  }
}

TEST_F(FileStreams, FailuresNameTheFileAndTheReason) {
  try {
    TFileStream file(path("missing.bin"), fmOpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), u"Cannot open file \"" + path("missing.bin") + u"\". No such file or directory");
  }
  try {
    TFileStream file(path("no/such/folder.bin"), fmCreate);
    ADD_FAILURE() << "created a file in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), u"Cannot create file \"" + path("no/such/folder.bin") + u"\". No such file or directory");
  }
}

TEST_F(FileStreams, WindowsNamesOpenUnderTheVelmoraFolder) {
  const char* saved = std::getenv("VELMORA_HOME");
  // The value is copied before setenv runs, because the pointer from getenv may no longer be valid
  // afterwards. From then on saved only tells whether the variable was set.
  const std::string savedHome = saved ? saved : "";
  setenv("VELMORA_HOME", dir_.c_str(), 1);
  std::filesystem::create_directory(dir_ / "out");
  {
    TFileStream file(u"c:\\velmora\\out\\day.txt", fmCreate);
    file.WriteBuffer("ok", 2);
  }
  // A failure names the file the system was asked for, not the Windows name.
  String message;
  try {
    TFileStream file(u"c:\\velmora\\out\\missing.txt", fmOpenRead);
  } catch (const EFOpenError& e) {
    message = e.Message();
  }
  if (saved)
    setenv("VELMORA_HOME", savedHome.c_str(), 1);
  else
    unsetenv("VELMORA_HOME");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "day.txt"));
  EXPECT_EQ(message, u"Cannot open file \"" + path("out/missing.txt") + u"\". No such file or directory");
}

TEST_F(FileStreams, MemoryStreamLoadsAndSavesFiles) {
  TMemoryStream stream;
  // The explicit length of 7 carries the zero byte in the middle, where a C string would end.
  stream.WriteBuffer("abc\0def", 7);
  stream.SaveToFile(path("m.bin"));
  TMemoryStream back;
  // The old content is longer than the file, so leftovers would show if loading only wrote over
  // it.
  back.WriteBuffer("old content", 11);
  back.LoadFromFile(path("m.bin"));
  EXPECT_EQ(contentOf(back), std::string("abc\0def", 7));
  EXPECT_EQ(back.Position(), 0);
}

TEST(TStringStream, HoldsTextInItsCodePage) {
  TStringStream utf8(u"Gat\u0103", CP_UTF8);
  EXPECT_EQ(contentOf(utf8), "Gat\xC4\x83");
  EXPECT_EQ(utf8.Position(), 0);
  EXPECT_EQ(utf8.DataString(), u"Gat\u0103");
  TStringStream cp1250(u"Gat\u0103", 1250);
  // The last letter takes two bytes in UTF-8 but the single byte E3 in code page 1250.
  EXPECT_EQ(contentOf(cp1250), "Gat\xE3");
  // A new string stream stands at position 0, so without this seek the "!" would replace the "G".
  cp1250.Seek(Integer{0}, soFromEnd);
  cp1250.WriteBuffer("!", 1);
  EXPECT_EQ(cp1250.DataString(), u"Gat\u0103!");
}

// A memory stream's size stays within what its 32-bit counts reach: a negative size, or one
// past the limit, is refused before anything is allocated, and the stream keeps its bytes.
TEST(MemoryStream, SizeOutsideTheLimitIsRefused) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  for (const Int64 size : {Int64{-1}, Int64{std::numeric_limits<Integer>::min()},
                           Int64{std::numeric_limits<Integer>::max()} + 1, std::numeric_limits<Int64>::max()}) {
    SCOPED_TRACE(size);
    EXPECT_THROW(stream.SetSize(size), EStreamError);
    EXPECT_EQ(stream.Size(), 3);
    EXPECT_EQ(stream.Position(), 3);
  }
  // One byte past the limit is refused at the write, whatever the position's distance to it.
  for (const Int64 position : {Int64{std::numeric_limits<Integer>::max()}, std::numeric_limits<Int64>::max()}) {
    // The position itself may lie past the limit; only the write is refused. At the largest Int64
    // even position plus one would overflow, so the limit check cannot rest on that sum.
    stream.SetPosition(position);
    EXPECT_THROW(stream.Write("z", 1), EStreamError);
    EXPECT_EQ(stream.Size(), 3);
  }
  // Two below the limit plus three bytes ends one byte past it, and the whole write is refused,
  // not just its last byte.
  stream.SetPosition(std::numeric_limits<Integer>::max() - 2);
  EXPECT_THROW(stream.Write("zzz", 3), EStreamError);
  EXPECT_EQ(stream.Size(), 3);
}

}  // namespace
}  // namespace velmora::rtl
