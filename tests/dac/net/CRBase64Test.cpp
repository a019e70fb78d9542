/*
 * Checks Base64 encoding and decoding in two forms, whole byte arrays and streams converted block
 * by block. Fixed vectors pin the array forms first; the stream tests then use those array forms
 * as their reference, so a fault in the array code can make stream tests fail as well. Stream
 * inputs are filled and rewound before conversion, and the results are read back as whole byte
 * arrays.
 */
#include "dac/net/CRBase64.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/dac/net/TestBytes.h"

namespace velmora::dac {
namespace {

using rtl::TBytes;
using testing::AsBytes;

std::string text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// RFC 4648 section 10.
TEST(CRBase64Test, Rfc4648Vectors) {
  struct Case {
    const char* plain;
    const char* encoded;
  };
  // The lengths 0 to 6 cover each remainder modulo 3 twice or more: remainder 1 ends in "==",
  // remainder 2 in "=", remainder 0 has no padding.
  const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(text(TBase64::Encode(AsBytes(c.plain))), c.encoded);
    EXPECT_EQ(text(TBase64::Decode(AsBytes(c.encoded))), c.plain);
  }
}

TEST(CRBase64Test, DecodingIsLenient) {
  struct Case {
    const char* encoded;
    const char* plain;
  };
  // In the last case the space after \xA9 is itself a skipped byte, and it also ends the hex
  // escape, which would otherwise take in the digit 9.
  const Case cases[] = {
      {"Zm9v\r\nYmFy\r\n", "foobar"},      // line breaks
      {"Zm9vYg==Zm9v", "foob"},            // stops at the first "="
      {"Zm8", "fo"},                       // three characters without padding
      {"Zg", "f"},                         // two characters without padding
      {"Zm\xC3\xA9 9v*", "foo"},           // bytes outside the alphabet are skipped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(text(TBase64::Decode(AsBytes(c.encoded))), c.plain);
  }
}

TEST(CRBase64Test, LineBrokenTextDecodesLikeTheUnbrokenLine) {
  TBytes data(300);
  // 31 is odd, so i * 31 cut to a byte runs through all 256 values before it repeats.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<rtl::Byte>(i * 31);
  const std::string line = text(TBase64::Encode(data));
  std::string broken;
  for (std::size_t i = 0; i < line.size(); i += 64) broken += line.substr(i, 64) + "\n";
  EXPECT_EQ(TBase64::Decode(AsBytes(broken)), data);
}

TEST(CRBase64Test, BlockDecodingReportsTheIncompleteGroup) {
  // Seven characters hold one full group, "Zm9v", which gives 3 bytes. "YmE" is left over and
  // reported as 3 unread characters, so that a caller can put them in front of its next block.
  // With no "=" seen, finished stays false.
  const TBytes input = AsBytes("Zm9vYmE");
  TBytes out(8);
  std::size_t outCount = 0;
  std::size_t unRead = 0;
  bool finished = false;
  TBase64::InternalDecode(input.data(), 0, input.size(), out.data(), 0, outCount, unRead, finished);
  EXPECT_EQ(outCount, 3u);
  EXPECT_EQ(unRead, 3u);
  EXPECT_FALSE(finished);
}

TBytes streamBytes(rtl::TMemoryStream& stream) { return stream.Bytes(); }

void fill(rtl::TMemoryStream& stream, const TBytes& bytes) {
  stream.WriteBuffer(bytes.data(), static_cast<rtl::Integer>(bytes.size()));
  stream.SetPosition(0);
}

// Stream conversion works in 65535-byte blocks; inputs around and across the block edges,
// with line breaks, must give what the array forms give.
TEST(CRBase64Test, StreamsMatchTheArrayForms) {
  // 49152 bytes encode to 65536 characters, one more than a block. 65535 divides by 3, so whole
  // blocks encode without padding in the middle, but not by 4, so a decoded block can end inside a
  // group.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{49151}, std::size_t{49152},
                           std::size_t{65535}, std::size_t{65536}, std::size_t{200003}}) {
    SCOPED_TRACE(size);
    TBytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<rtl::Byte>(i * 7 + i / 251);
    rtl::TMemoryStream plain;
    fill(plain, data);
    rtl::TMemoryStream encoded;
    TBase64::Encode(&plain, &encoded);
    EXPECT_EQ(streamBytes(encoded), TBase64::Encode(data));

    std::string broken;
    const std::string line = text(TBase64::Encode(data));
    for (std::size_t i = 0; i < line.size(); i += 76) broken += line.substr(i, 76) + "\r\n";
    rtl::TMemoryStream input;
    fill(input, AsBytes(broken));
    rtl::TMemoryStream output;
    // For sizes 0 and 1 the result is shorter than these 29 bytes, so the comparison holds only if
    // Decode cuts the old tail off.
    output.WriteBuffer("stale bytes beyond the result", 29);
    output.SetPosition(0);
    TBase64::Decode(&input, &output);
    EXPECT_EQ(streamBytes(output), data);
  }
}

// A block without any complete group must not be read again for ever.
TEST(CRBase64Test, StreamDecodingAdvancesOverBlocksWithoutAGroup) {
  // The first block holds only "Zm" and junk, so those two characters must be carried over to meet
  // "9v". The 140000 line breaks span at least one whole block with nothing to decode.
  const std::string junk(70000, '*');
  const std::string source = "Zm" + junk + "9vYmFy" + std::string(140000, '\n') + "YQ==";
  rtl::TMemoryStream input;
  fill(input, AsBytes(source));
  rtl::TMemoryStream output;
  TBase64::Decode(&input, &output);
  EXPECT_EQ(text(streamBytes(output)), "foobara");
  EXPECT_EQ(text(TBase64::Decode(AsBytes(source))), "foobara");
}

TEST(CRBase64Test, StreamArgumentsAreChecked) {
  rtl::TMemoryStream stream;
  EXPECT_THROW(TBase64::Encode(&stream, &stream), rtl::Exception);
  EXPECT_THROW(TBase64::Decode(nullptr, &stream), rtl::Exception);
  EXPECT_THROW(TBase64::Decode(&stream, nullptr), rtl::Exception);
}

TEST(CRBase64Test, RangesBeyondTheArrayAreRejected) {
  const TBytes data = AsBytes("abc");
  // Offset 2 plus count 2 passes the end of 3 bytes. An offset of 4 is refused even with a count
  // of 0.
  EXPECT_THROW(TBase64::Encode(data, 2, 2), rtl::Exception);
  EXPECT_THROW(TBase64::Decode(data, 4, 0), rtl::Exception);
  EXPECT_EQ(text(TBase64::Encode(data, 1, 2)), "YmM=");
}

}  // namespace
}  // namespace velmora::dac
