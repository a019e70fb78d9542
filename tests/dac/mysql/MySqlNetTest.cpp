/*
 * Tests the packet layer of the MySQL protocol without a server: staging and sending, splitting
 * and joining of long payloads, compressed framing, sequence numbers, typed reads and error
 * packets. A fixture feeds prepared bytes to a TMySqlNet through an in-memory stream and captures
 * what it writes, so the output of one fixture can become the input of another. Helpers build and
 * undo compressed frames independently of the class under test. The last part replaces the memory
 * stream with a generated one to reach the packet size cap without storing a gigabyte.
 */
#include "dac/mysql/MySqlNet.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "dac/mysql/MySqlErrors.h"
#include "tests/dac/mysql/MemoryVio.h"
#include "tests/support/Hex.h"

namespace velmora::dac {
namespace {

using ::velmora::testing::Concat;
using ::velmora::testing::FromHex;
using ::velmora::testing::MemoryVio;
using ::velmora::testing::Packet;
using ::velmora::testing::ToHex;

// A net on an in-memory stream, ready for a first packet numbered 0.
struct NetFixture {
  explicit NetFixture(TBytes input = {}, bool compress = false) {
    auto owned = std::make_unique<MemoryVio>(std::move(input));
    // The net takes ownership below, so the plain pointer is saved first; it stays valid as long
    // as the net keeps this stream.
    vio = owned.get();
    net.Setvio(std::move(owned));
    net.SetCompress(compress);
    net.NewCommand();
  }
  TMySqlNet net;
  MemoryVio* vio;
};

// The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0 but byte 256 is 1. A block
// that is lost, doubled or shifted therefore shows up in a comparison.
TBytes Pattern(std::size_t size) {
  TBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<Byte>(i * 7 + i / 251);
  return bytes;
}

// Copies out the joined payload, without any packet headers.
TBytes ReceivedPacket(TMySqlNet& net) {
  return TBytes(net.GetRow(), net.GetRow() + net.GetLength());
}

// A compressed frame: 3-byte compressed length, sequence, 3-byte uncompressed length (0: stored).
TBytes CompressedFrame(const TBytes& inner, Byte sequence, bool compressIt, int level = Z_DEFAULT_COMPRESSION) {
  TBytes payload = inner;
  std::size_t uncompressed = 0;
  if (compressIt) {
    // compressBound gives the worst-case size for the buffer; compress2 then sets length to the
    // bytes really used, and the second resize cuts off the rest.
    uLongf length = compressBound(inner.size());
    payload.resize(length);
    compress2(payload.data(), &length, inner.data(), inner.size(), level);
    payload.resize(length);
    uncompressed = inner.size();
  }
  // Both lengths are written low byte first.
  TBytes frame = {static_cast<Byte>(payload.size()), static_cast<Byte>(payload.size() >> 8),
                  static_cast<Byte>(payload.size() >> 16), sequence, static_cast<Byte>(uncompressed),
                  static_cast<Byte>(uncompressed >> 8), static_cast<Byte>(uncompressed >> 16)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

// Undoes our compressed framing to the plain stream, checking the frame sequence numbers.
TBytes Decompress(const TBytes& wire) {
  TBytes plain;
  std::size_t at = 0;
  Byte sequence = 0;
  while (at < wire.size()) {
    // The frame header takes 7 bytes: the payload length at 0, the sequence number at 3 and the
    // uncompressed length at 4.
    const std::size_t length = wire[at] | wire[at + 1] << 8 | wire[at + 2] << 16;
    const std::size_t uncompressed = wire[at + 4] | wire[at + 5] << 8 | wire[at + 6] << 16;
    // The counter is a single byte, so it wraps from 255 to 0 along with the numbers on the wire.
    EXPECT_EQ(wire[at + 3], sequence++);
    const Byte* payload = wire.data() + at + 7;
    if (uncompressed == 0) {
      plain.insert(plain.end(), payload, payload + length);
    } else {
      TBytes out(uncompressed);
      // On entry this is the room in the buffer; uncompress overwrites it with the size produced.
      uLongf outLength = uncompressed;
      EXPECT_EQ(uncompress(out.data(), &outLength, payload, length), Z_OK);
      plain.insert(plain.end(), out.begin(), out.end());
    }
    at += 7 + length;
  }
  return plain;
}

// Sends payloads around the packet limit, walks the headers on the wire, then lets a second net
// join the packets again, both plain and compressed.
TEST(MySqlNet, LargePayloadsSplitOnTheWireAndJoinOnReceipt) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> packets;  // payload lengths on the wire
  };
  // A packet of 0xFFFFFF bytes announces that another follows. A payload of exactly that size
  // therefore needs an empty packet to end it, while one byte less fits into a single packet.
  const Case cases[] = {
      {1, {1}},
      {8192, {8192}},
      {0xFFFFFE, {0xFFFFFE}},
      {0xFFFFFF, {0xFFFFFF, 0}},
      {0x1000000, {0xFFFFFF, 1}},
      {2 * 0xFFFFFF + 5, {0xFFFFFF, 0xFFFFFF, 5}},
  };
  for (const bool compressed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.size) + (compressed ? " compressed" : " plain"));
      const TBytes payload = Pattern(c.size);
      NetFixture sender({}, compressed);
      sender.net.WriteByte(3);  // a command byte staged before the streamed text
      // Streaming starts at offset 1 because the staged command byte takes the first place; for
      // size 1 nothing is left to stream.
      sender.net.WriteOrSendBytes(payload.data(), 1, static_cast<Integer>(c.size) - 1);
      sender.net.Send();
      const TBytes wire = compressed ? Decompress(sender.vio->Output()) : sender.vio->Output();

      std::size_t at = 0;
      for (std::size_t i = 0; i < c.packets.size(); ++i) {
        // Stops the test here if no whole header is left, since the lines below index into it.
        ASSERT_LE(at + 4, wire.size());
        EXPECT_EQ(std::size_t(wire[at] | wire[at + 1] << 8 | wire[at + 2] << 16), c.packets[i]);
        EXPECT_EQ(wire[at + 3], i);
        at += 4 + c.packets[i];
      }
      // No bytes may follow the last expected packet.
      EXPECT_EQ(at, wire.size());

      TBytes expected = payload;
      // The command byte went out in place of the pattern's first byte.
      expected[0] = 3;
      NetFixture receiver(sender.vio->Output(), compressed);
      receiver.net.ReceiveRow();
      EXPECT_TRUE(ReceivedPacket(receiver.net) == expected);
      // The closing packet, even an empty one, has to be read too, or it would be taken for the
      // start of the next row.
      EXPECT_TRUE(receiver.vio->InputConsumed());
    }
  }
}

TEST(MySqlNet, StagedPacketTooLongForOneHeaderIsSplitBySend) {
  NetFixture sender;
  const TBytes payload = Pattern(0xFFFFFF + 10);
  // Here the whole payload is staged and nothing is streamed, so the split is left to Send.
  sender.net.WriteBytes(payload);
  sender.net.Send();
  NetFixture receiver(sender.vio->Output());
  receiver.net.ReceiveRow();
  EXPECT_TRUE(ReceivedPacket(receiver.net) == payload);
}

TEST(MySqlNet, CompressedFramingThreshold) {
  // Frames of up to 50 bytes are stored, longer ones are deflated. The packet header counts: 46 +
  // 4 = 50 is stored with an uncompressed length of 0, and 47 + 4 = 51 is announced as 51.
  for (const std::size_t size : {std::size_t{46}, std::size_t{47}}) {  // 50 and 51 bytes with the header
    NetFixture sender({}, true);
    sender.net.WriteBytes(TBytes(size, 'a'));
    sender.net.Send();
    const TBytes& wire = sender.vio->Output();
    const std::size_t uncompressed = wire[4] | wire[5] << 8 | wire[6] << 16;
    EXPECT_EQ(uncompressed, size + 4 > 50 ? size + 4 : 0u) << size;
  }
}

TEST(MySqlNet, CompressedInputStraddlesFrames) {
  // The two short packets make 304 + 24 = 328 plain bytes. They are cut at 2, in the middle of the
  // first header, and at 150, inside the first payload.
  const TBytes first = Pattern(300), second = Pattern(20), third = Pattern(0xFFFFFF + 2);
  const TBytes plain = Concat({Packet(first, 0), Packet(second, 1)});
  // Frame boundaries fall inside a header and inside a payload.
  const TBytes a(plain.begin(), plain.begin() + 2), b(plain.begin() + 2, plain.begin() + 150),
      c(plain.begin() + 150, plain.end());
  // A stored frame of exactly 0xFFFFFF bytes continues in the next frame.
  TBytes big = Concat({Packet(TBytes(third.begin(), third.begin() + 0xFFFFFF), 2),
                       Packet(TBytes(third.begin() + 0xFFFFFF, third.end()), 3)});
  // The two packets of the third row take 0xFFFFFF + 10 bytes. The tail thus holds the last 4
  // payload bytes of the full packet, then the 4-byte header and 2 bytes of the final one.
  const TBytes bigHead(big.begin(), big.begin() + 0xFFFFFF), bigTail(big.begin() + 0xFFFFFF, big.end());
  // Frames are numbered 0 to 4 on their own count, apart from the packet numbers 0 to 3 inside
  // them.
  NetFixture receiver(Concat({CompressedFrame(a, 0, false), CompressedFrame(b, 1, true), CompressedFrame(c, 2, false),
                              CompressedFrame(bigHead, 3, false), CompressedFrame(bigTail, 4, true)}),
                      true);
  receiver.net.ReceiveRow();
  EXPECT_TRUE(ReceivedPacket(receiver.net) == first);
  receiver.net.ReceiveRow();
  EXPECT_TRUE(ReceivedPacket(receiver.net) == second);
  receiver.net.ReceiveRow();
  EXPECT_TRUE(ReceivedPacket(receiver.net) == third);
  EXPECT_TRUE(receiver.vio->InputConsumed());

  // An empty frame carries nothing a packet could be made of.
  NetFixture empty(Concat({CompressedFrame({}, 0, false), CompressedFrame(Packet({1}, 0), 1, false)}), true);
  try {
    empty.net.ReceiveRow();
    ADD_FAILURE() << "no error";
  } catch (const EMySqlException& e) {
    // The empty frame is reported as malformed, although a good frame follows it.
    EXPECT_EQ(e.ErrorCode(), CR_MALFORMED_PACKET);
  }
}

TEST(MySqlNet, SequenceNumbers) {
  // 257 packets: the expected number wraps from 255 to 0.
  TBytes input;
  // The leading x keeps the counter out of the first byte, where 255 would mark an error packet.
  for (int i = 0; i < 257; ++i) input = Concat({input, Packet({'x', Byte(i)}, Byte(i))});
  NetFixture fixture(input);
  for (int i = 0; i < 257; ++i) {
    fixture.net.ReceiveRow();
    // Steps over the x to the counter byte.
    fixture.net.SetPosition(1);
    EXPECT_EQ(fixture.net.ReadByte(), Byte(i));
  }
  NetFixture wrong(Packet({1}, 5));
  try {
    wrong.net.ReceiveRow();
    FAIL();
  } catch (const EMySqlException& e) {
    EXPECT_EQ(e.ErrorCode(), 1156);
    EXPECT_EQ(e.Message(), u"ReceiveHeader: Net packets out of order: received[5], expected[0]");
  }
  // The inner packet is numbered correctly and only the frame number is wrong, so the message must
  // name the compressed header.
  NetFixture wrongCompressed(CompressedFrame(Packet({1}, 0), 2, false), true);
  try {
    wrongCompressed.net.ReceiveRow();
    FAIL();
  } catch (const EMySqlException& e) {
    EXPECT_EQ(e.ErrorCode(), 1156);
    EXPECT_EQ(e.Message(), u"ReceiveCompHeader: Net packets out of order: received[2], expected[0]");
  }
}

TEST(MySqlNet, LengthEncodedIntegers) {
  struct Case {
    int64_t value;
    std::string hex;
  };
  // Values up to 250 take one byte. Larger ones get a prefix that tells the width, low byte first:
  // 251 becomes fc fb 00, 65536 uses fd with three bytes, and 16777216 uses fe with eight.
  const Case cases[] = {
      {0, "00"},           {250, "fa"},
      {251, "fcfb00"},     {65535, "fcffff"},
      {65536, "fd000001"}, {16777215, "fdffffff"},
      {16777216, "fe0000000100000000"},
  };
  for (const Case& c : cases) {
    NetFixture writer;
    writer.net.WriteFieldLength(c.value);
    writer.net.Send();
    // Skips the 4-byte packet header to reach the encoded number.
    EXPECT_EQ(ToHex(TBytes(writer.vio->Output().begin() + 4, writer.vio->Output().end())), c.hex);
    NetFixture reader(Packet(FromHex(c.hex), 0));
    reader.net.ReceiveRow();
    EXPECT_EQ(reader.net.ReadFieldLength(), c.value);
  }
  // A single 251 stands for null, which is returned as -1.
  NetFixture reader(Packet({251, 255, 252, 1}, 0));
  reader.net.ReceiveRow();
  EXPECT_EQ(reader.net.ReadFieldLength(), -1);
  EXPECT_THROW(reader.net.ReadFieldLength(), EMySqlException);  // 255 starts no length
  EXPECT_THROW(reader.net.ReadFieldLength(), EMySqlException);  // 252 with one byte left
}

TEST(MySqlNet, ReadsStopAtThePacketEnd) {
  NetFixture reader(Packet({'a', 'b', 0, 'c', 'd'}, 0));
  reader.net.ReceiveRow();
  EXPECT_EQ(reader.net.ReadString(), "ab");
  EXPECT_EQ(reader.net.ReadString(), "cd");  // no terminator: up to the end
  EXPECT_EQ(reader.net.ReadString(), "");
  // Goes back to the c, with two bytes left, so that each read below asks for more than there is.
  reader.net.SetPosition(3);
  // Runs one read and insists on the malformed packet error, so that no read can run past the
  // packet or return a partial value.
  const auto expectMalformed = [&](auto read) {
    try {
      read();
      ADD_FAILURE() << "no error";
    } catch (const EMySqlException& e) {
      EXPECT_EQ(e.ErrorCode(), CR_MALFORMED_PACKET);
      EXPECT_EQ(e.Message(), u"Malformed packet");
    }
  };
  expectMalformed([&] { reader.net.ReadInt24(); });
  expectMalformed([&] { reader.net.ReadInt64(); });
  expectMalformed([&] { reader.net.ReadString(3); });
  expectMalformed([&] {
    Byte buffer[8];
    reader.net.ReadBytes(buffer, 0, 8);
  });
  // The failed reads have not moved the position: both bytes are still there, read low byte first.
  EXPECT_EQ(reader.net.ReadInt16(), 'c' | 'd' << 8);
}

// A packet starting with 0xFF must raise whether the row is received or skipped. The code 15 04 is
// low byte first, 0x0415 = 1045, and the state after the hash sign stays in the message.
TEST(MySqlNet, ServerErrorPackets) {
  const TBytes error = Concat({FromHex("ff1504"), TBytes{'#', '2', '8', '0', '0', '0'},
                               TBytes{'A', 'c', 'c', 'e', 's', 's', ' ', 0xC8, 0x99}});
  for (const bool skip : {false, true}) {
    NetFixture fixture(Packet(error, 0));
    // Makes the message decode as UTF-8, so that C8 99 becomes the single letter U+0219.
    fixture.net.SetIsUTF8(true);
    try {
      Byte first = 0;
      // Both branches must have the same type, and ReceiveRow returns nothing, so the length from
      // SkipRow is cast to void.
      skip ? static_cast<void>(fixture.net.SkipRow(first)) : fixture.net.ReceiveRow();
      FAIL();
    } catch (const EMySqlException& e) {
      EXPECT_EQ(e.ErrorCode(), 1045);
      EXPECT_TRUE(e.IsServerError());
      EXPECT_EQ(e.Message(), u"#28000Access \u0219");
    }
  }
}

TEST(MySqlNet, LostConnection) {
  // The header announces 10 bytes but only 2 follow, so the stream ends inside the payload.
  NetFixture fixture(FromHex("0a0000000102"));
  try {
    fixture.net.ReceiveRow();
    FAIL();
  } catch (const EMySqlException& e) {
    EXPECT_EQ(e.ErrorCode(), CR_SERVER_LOST);
    // The stream's own reason is appended to the table text after a line break.
    EXPECT_EQ(e.Message(), u"Lost connection to MySQL server during query\r\nend of test input");
  }
}

TEST(MySqlNet, SkipRowDiscardsLargePackets) {
  const TBytes big = Pattern(0xFFFFFF + 100);
  NetFixture sender;
  sender.net.WriteOrSendBytes(big.data(), 0, static_cast<Integer>(big.size()));
  sender.net.Send();
  NetFixture fixture(Concat({sender.vio->Output(), Packet({9}, 2)}));
  Byte first = 0;
  // The result is the length of the last packet, 100, not the total of the chain, while first
  // receives the first byte of the whole payload.
  EXPECT_EQ(fixture.net.SkipRow(first), 100);
  EXPECT_EQ(first, big[0]);
  // The next packet, number 2, arrives intact, so the skip consumed both parts and kept the
  // sequence count.
  fixture.net.ReceiveRow();
  EXPECT_EQ(fixture.net.ReadByte(), 9);
}

TEST(MySqlNet, StagingAndRing) {
  NetFixture fixture(Concat({Packet({1}, 0), Packet({2}, 1), Packet({0xFE, 0, 0, 2, 0}, 2)}));
  fixture.net.WriteByte(1);
  fixture.net.SendEmpty();  // something is staged: nothing goes out
  EXPECT_TRUE(fixture.vio->Output().empty());
  // Drops the staged byte, after which SendEmpty writes a bare header: length 0 and sequence
  // number 0.
  fixture.net.Clear();
  fixture.net.SendEmpty();
  EXPECT_EQ(ToHex(fixture.vio->Output()), "00000000");

  NetFixture ring(Concat({Packet({1}, 0), Packet({2}, 1), Packet({0xFE, 0, 0, 2, 0}, 2)}));
  // Three slots hold the two rows and the end packet, so that all of them stay reachable by index.
  ring.net.SetRowCount(3);
  for (int i = 0; i < 3; ++i) ring.net.ReceiveRow();
  EXPECT_EQ(ring.net.GetPacketType(false), ptEOF);
  // Takes the end packet out of the rows: index 1 is now the last valid one and index 2 raises.
  ring.net.SetEof();
  EXPECT_EQ(ring.net.GetRows(1)[0], 2);
  EXPECT_THROW(ring.net.GetRows(2), ArgumentException);
  EXPECT_THROW(ring.net.SetRowCount(0), ArgumentException);
}

TEST(MySqlNet, PacketTypes) {
  struct Case {
    TBytes payload;
    bool connectionPhase;
    TMyPacketType type;
  };
  // The first byte 0xFE is ambiguous, so length and phase decide. Alone it asks for the old
  // authentication in the connection phase but ends the rows elsewhere; with 5 bytes it is an end
  // packet in either case, and with 21 bytes it switches the authentication method.
  const Case cases[] = {
      {{0x00, 0, 0}, false, ptOK},
      {{0x01, 3}, true, ptAuthMoreData},
      {{0xFE}, true, ptOldAuthSwitchRequest},
      {{0xFE}, false, ptEOF},
      {{0xFE, 0, 0, 2, 0}, true, ptEOF},
      {Concat({{0xFE}, TBytes(20, 'x')}), true, ptAuthSwitchResponse},
      {{0x07}, false, ptUnknown},
  };
  for (const Case& c : cases) {
    NetFixture fixture(Packet(c.payload, 0));
    fixture.net.ReceiveRow();
    EXPECT_EQ(fixture.net.GetPacketType(c.connectionPhase), c.type);
  }
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

// A server stream made piece by piece on demand, so that a gigabyte-long chain never has to be
// held by the test.
class GeneratedVio : public TCRVio {
 public:
  // Piece i of the stream; empty at its end.
  using Generator = std::function<TBytes(std::size_t)>;
  explicit GeneratedVio(Generator generator) : generator_(std::move(generator)) { TryConnect(); }
  // Closing happens here because the overrides of this class are no longer reached once the base
  // destructor runs.
  ~GeneratedVio() override { CloseForDestroy(); }

  void Connect() override {}
  // Hands out at most the rest of the current piece, so a read may return less than asked. A new
  // piece is made only when the old one is used up, which lets Pieces() show how far the net has
  // read. An empty piece gives 0, the end of the stream.
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    if (at_ == piece_.size()) {
      piece_ = generator_(pieces_++);
      at_ = 0;
      if (piece_.empty()) return 0;
    }
    const std::size_t n = std::min(piece_.size() - at_, static_cast<std::size_t>(count));
    std::memcpy(buffer + offset, piece_.data() + at_, n);
    at_ += n;
    served_ += n;
    return static_cast<Integer>(n);
  }
  // Output is reported as fully written and dropped, since only reading matters here.
  Integer WriteNoWait(const Byte*, Integer, Integer count) override { return count; }

  std::size_t Served() const { return served_; }
  std::size_t Pieces() const { return pieces_; }

 private:
  Generator generator_;
  TBytes piece_;
  std::size_t at_ = 0;
  // Counts calls of the generator, including one that reports the end.
  std::size_t pieces_ = 0;
  std::size_t served_ = 0;
};

// Has to equal 0xFFFFFF, the length that the generated headers spell out.
constexpr std::size_t kFull = MAX_PACKET_LENGTH;
constexpr std::size_t kChainPackets = 65;  // 64 full packets stay under the cap, the 65th passes it

// Bytes [from, from + count) of a chain of full plain packets with zero payloads.
TBytes ChainBytes(std::size_t from, std::size_t count) {
  TBytes bytes(count, 0);
  for (std::size_t i = 0; i < kChainPackets; ++i) {
    // Packets are 4 bytes longer than their payload, so in a window starting at i * kFull the
    // header of packet i lies at offset 4 * i.
    const std::size_t header = i * (kFull + NET_HEADER_SIZE);
    for (std::size_t k = 0; k < NET_HEADER_SIZE; ++k) {
      // A window may begin or end inside a header, so each header byte is checked by itself.
      if (header + k < from || header + k >= from + count) continue;
      // Three length bytes of 0xFF, then the sequence number.
      bytes[header + k - from] = k < 3 ? 0xFF : static_cast<Byte>(i);
    }
  }
  return bytes;
}

// Returns the error number of a failed receive, or 0 if a row arrived.
int ReceiveError(TMySqlNet& net) {
  try {
    net.ReceiveRow();
  } catch (const EMySqlException& e) {
    return e.ErrorCode();
  }
  return 0;
}

// A chain of full packets up to the cap, plain and as compressed frames that each inflate to a
// full frame: 2020 comes at the header that would pass the cap, and nothing behind it is read.
TEST(MySqlNet, ChainsPastTheCapStopAtTheCap) {
  // Stream bytes up to and including the 65th header, the point where the total is first known to
  // pass the cap.
  const std::size_t underCap = (kChainPackets - 1) * (kFull + NET_HEADER_SIZE) + NET_HEADER_SIZE;
  static_assert((kChainPackets - 1) * kFull <= MAX_ALLOWED_PACKET && kChainPackets * kFull > MAX_ALLOWED_PACKET);
  {
    SCOPED_TRACE("plain");
    // One payload serves all packets. The generator holds it by reference, so it is declared
    // before the net that owns the stream and outlives it.
    const TBytes zeros(kFull, 0);
    auto vio = std::make_unique<GeneratedVio>([&](std::size_t i) -> TBytes {
      if (i >= 2 * kChainPackets) return {};
      // Even pieces are headers and odd ones payloads, so piece i belongs to packet i / 2.
      if (i % 2 == 0) return {0xFF, 0xFF, 0xFF, static_cast<Byte>(i / 2)};
      return zeros;
    });
    GeneratedVio* generated = vio.get();
    TMySqlNet net;
    net.Setvio(std::move(vio));
    net.NewCommand();
    EXPECT_EQ(ReceiveError(net), CR_NET_PACKET_TOO_LARGE);
    // With 65 packets this is 129 pieces: 65 headers and 64 payloads.
    EXPECT_EQ(generated->Pieces(), 2 * kChainPackets - 1);  // the last header, not its payload
    EXPECT_EQ(generated->Served(), underCap);
  }
  {
    SCOPED_TRACE("compressed");
    auto vio = std::make_unique<GeneratedVio>([](std::size_t i) -> TBytes {
      if (i * kFull >= kChainPackets * (kFull + NET_HEADER_SIZE)) return {};
      // Each frame inflates to kFull bytes of the chain; the fastest level keeps the work on a
      // gigabyte of zeros short.
      return CompressedFrame(ChainBytes(i * kFull, kFull), static_cast<Byte>(i), true, Z_BEST_SPEED);
    });
    GeneratedVio* generated = vio.get();
    TMySqlNet net;
    net.Setvio(std::move(vio));
    net.SetCompress(true);
    net.NewCommand();
    EXPECT_EQ(ReceiveError(net), CR_NET_PACKET_TOO_LARGE);
    // Frames are inflated only while the packet they feed stays under the cap.
    EXPECT_EQ(generated->Pieces(), (underCap + kFull - 1) / kFull);
  }
}

}  // namespace
}  // namespace velmora::dac
