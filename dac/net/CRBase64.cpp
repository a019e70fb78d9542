/*
 * Converts between bytes and Base64 text, in memory or from stream to stream. Both forms share
 * InternalEncode and InternalDecode, which work on raw buffers that the caller must have sized.
 * The stream forms feed them fixed blocks: encoding relies on a block size divisible by 3, while
 * decoding carries the characters of an unfinished group over to the next block.
 */
#include "dac/net/CRBase64.h"

#include <algorithm>
#include <array>

#include "platform/rtl/Exceptions.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::TBytes;

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts kAlphabet at compile time; -1 marks a byte outside the alphabet, so "A" gives 0 and "="
// gives -1. The table has 128 entries, so callers must rule out larger bytes before indexing.
constexpr std::array<signed char, 128> makeDecodeTable() {
  std::array<signed char, 128> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<std::size_t>(kAlphabet[i])] = static_cast<signed char>(i);
  return table;
}

constexpr auto kDecodeTable = makeDecodeTable();

constexpr std::size_t kStreamBlock = 65535;  // a multiple of 3: padding only at the very end
// 65535 / 3 * 4 = 87380, the text of one full stream block.
constexpr std::size_t kEncodedBlock = 87380;

void checkStreams(rtl::TStream* inStream, rtl::TStream* outStream) {
  if (inStream == nullptr || outStream == nullptr || inStream == outStream)
    throw rtl::Exception(u"Invalid input arguments");
}

bool isAlphabet(Byte c) { return c < 128 && kDecodeTable[c] >= 0; }

void checkRange(const TBytes& data, std::size_t offset, std::size_t count) {
  // Subtracting instead of adding offset and count keeps a huge count from wrapping round and
  // passing the test.
  if (offset > data.size() || count > data.size() - offset) throw rtl::Exception(u"Invalid input arguments");
}

}  // namespace

void TBase64::InternalEncode(const Byte* data, std::size_t offset, std::size_t count, Byte* outBuf,
                             std::size_t outOffset, std::size_t& outCount) {
  const Byte* in = data + offset;
  Byte* out = outBuf + outOffset;
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    // Three bytes become four 6-bit indexes: "Man" is 0x4D616E, which splits into 19, 22, 5 and 46
    // and gives "TWFu".
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = static_cast<Byte>(kAlphabet[group >> 18]);
    *out++ = static_cast<Byte>(kAlphabet[(group >> 12) & 63]);
    *out++ = static_cast<Byte>(kAlphabet[(group >> 6) & 63]);
    *out++ = static_cast<Byte>(kAlphabet[group & 63]);
  }
  const std::size_t rest = count - i;
  if (rest > 0) {
    // The missing bytes count as zero bits: a lone "M" gives indexes 19 and 16 and the text
    // "TQ==".
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
    *out++ = static_cast<Byte>(kAlphabet[group >> 18]);
    *out++ = static_cast<Byte>(kAlphabet[(group >> 12) & 63]);
    *out++ = rest == 2 ? static_cast<Byte>(kAlphabet[(group >> 6) & 63]) : Byte{'='};
    *out++ = Byte{'='};
  }
  outCount = 4 * ((count + 2) / 3);
}

void TBase64::InternalDecode(const Byte* inBuf, std::size_t inOffset, std::size_t inCount, Byte* outBuf,
                             std::size_t outOffset, std::size_t& outCount, std::size_t& unReadCount,
                             bool& isFinised) {
  const Byte* in = inBuf + inOffset;
  Byte* out = outBuf + outOffset;
  std::uint32_t accumulator = 0;
  int heldBits = 0;
  std::size_t produced = 0;
  std::size_t completeOut = 0;
  std::size_t completeIn = 0;
  for (std::size_t i = 0; i < inCount; ++i) {
    const Byte c = in[i];
    if (c >= 128) continue;
    if (c == '=') {
      isFinised = true;
      break;
    }
    const int digit = kDecodeTable[c];
    if (digit < 0) continue;
    // Digits already used up drift off the top of the 32-bit accumulator; just the low heldBits
    // bits are still pending.
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(digit);
    heldBits += 6;
    if (heldBits >= 8) {
      heldBits -= 8;
      out[produced++] = static_cast<Byte>(accumulator >> heldBits);
    }
    // The pending bits run 6, 4, 2, 0 over four digits, so zero here marks the end of a complete
    // group.
    if (heldBits == 0) {
      completeOut = produced;
      completeIn = i + 1;
    }
  }
  // When finished, the bytes of a partial last group count as well, so "TQ" still yields "M";
  // otherwise they are withheld, because the caller will present those characters again.
  outCount = isFinised ? produced : completeOut;
  unReadCount = inCount - completeIn;
}

TBytes TBase64::Encode(const TBytes& data) { return Encode(data, 0, data.size()); }

TBytes TBase64::Encode(const TBytes& data, std::size_t offset, std::size_t count) {
  checkRange(data, offset, count);
  TBytes text(4 * ((count + 2) / 3));
  std::size_t outCount = 0;
  InternalEncode(data.data(), offset, count, text.data(), 0, outCount);
  return text;
}

TBytes TBase64::Decode(const TBytes& data) { return Decode(data, 0, data.size()); }

TBytes TBase64::Decode(const TBytes& data, std::size_t offset, std::size_t count) {
  checkRange(data, offset, count);
  TBytes bytes(count * 3 / 4);
  std::size_t outCount = 0;
  std::size_t unRead = 0;
  // Starting as finished makes text without "=" padding decode to its last whole byte.
  bool finished = true;
  InternalDecode(data.data(), offset, count, bytes.data(), 0, outCount, unRead, finished);
  bytes.resize(outCount);
  return bytes;
}

void TBase64::Encode(rtl::TStream* inStream, rtl::TStream* outStream) {
  checkStreams(inStream, outStream);
  TBytes block(kStreamBlock);
  TBytes text(kEncodedBlock);
  for (;;) {
    const auto got = static_cast<std::size_t>(inStream->Read(block.data(), static_cast<rtl::Integer>(block.size())));
    if (got == 0) break;
    std::size_t outCount = 0;
    InternalEncode(block.data(), 0, got, text.data(), 0, outCount);
    outStream->WriteBuffer(text.data(), static_cast<rtl::Integer>(outCount));
    // A short block may have ended in padding, so nothing can be appended after it.
    if (got < block.size()) break;
  }
}

void TBase64::Decode(rtl::TStream* inStream, rtl::TStream* outStream) {
  checkStreams(inStream, outStream);
  // The characters of an incomplete group are carried into the next block, so every block
  // is consumed whole and the walk always advances, whatever lies between the groups.
  TBytes work(3 + kStreamBlock);
  // Up to three carried digits precede a new block, and four characters give at most three bytes.
  TBytes bytes(work.size() * 3 / 4);
  std::size_t carried = 0;
  for (;;) {
    const rtl::Int64 remaining = inStream->Size() - inStream->Position();
    const std::size_t want = static_cast<std::size_t>(std::clamp<rtl::Int64>(remaining, 0, kStreamBlock));
    const auto got = static_cast<std::size_t>(inStream->Read(work.data() + carried, static_cast<rtl::Integer>(want)));
    // Decided before decoding, so that the last block releases its partial group even when no "="
    // follows.
    bool finished = got < kStreamBlock || got == static_cast<std::size_t>(remaining);
    std::size_t outCount = 0;
    std::size_t unRead = 0;
    InternalDecode(work.data(), 0, carried + got, bytes.data(), 0, outCount, unRead, finished);
    outStream->WriteBuffer(bytes.data(), static_cast<rtl::Integer>(outCount));
    if (finished) break;
    // Index of the first byte after the last complete group. With 65535 unbroken digits, 65532 are
    // decoded and the last 3 move to the front of work.
    const std::size_t tail = carried + got - unRead;
    carried = 0;
    for (std::size_t i = tail; i < tail + unRead; ++i)
      if (isAlphabet(work[i])) work[carried++] = work[i];
  }
  outStream->SetSize(outStream->Position());
}

}  // namespace velmora::dac
