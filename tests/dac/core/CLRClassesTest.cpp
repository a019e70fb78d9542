/*
 * Checks the byte conversion, raw memory, block copy, byte order, stream and string builder
 * classes against exact bytes, lengths and capacities. Conversions, copies and byte-order reads
 * are stateless, so their tests pass a buffer in and compare what comes back. MemoryStream and the
 * builders carry state from call to call, so the order of steps inside those tests matters and
 * each expected number follows from the calls before it. Range failures come in two kinds:
 * EAssertionFailed from the array, copy and builder calls, ArgumentException from the byte-order
 * templates.
 */
#include "dac/core/CLRClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;
using velmora::rtl::EAssertionFailed;

namespace {

// Expected arrays start with the lowest byte: 258 is 0x0102, so it becomes 02 01 00 00, and 1.0,
// whose bits are 0x3FF0000000000000, ends in F0 3F.
TEST(BitConverterTest, ValuesAreLaidOutLittleEndian) {
  EXPECT_EQ(BitConverter::GetBytes(Cardinal{258}), (TBytes{0x02, 0x01, 0x00, 0x00}));
  EXPECT_EQ(BitConverter::GetBytes(Word{0xABCD}), (TBytes{0xCD, 0xAB}));
  EXPECT_EQ(BitConverter::GetBytes(Int64{-2}), (TBytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(BitConverter::GetBytes(1.0), (TBytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(BitConverter::GetBytes(1.0f), (TBytes{0, 0, 0x80, 0x3F}));

  // The same two bytes give -1 or 65535, so the signedness comes from the method chosen and not
  // from the data.
  const TBytes ff{0xFF, 0xFF};
  EXPECT_EQ(BitConverter::ToInt16(ff, 0), -1);
  EXPECT_EQ(BitConverter::ToUInt16(ff, 0), 65535);

  // The leading 0x99 pushes the fields to odd offsets, so the reads at 1 and 5 also show that no
  // alignment is needed. Offset 1 holds 78 56 34 12 and offset 5 holds 00 00 00 80, which together
  // form the 64-bit value 0x8000000012345678.
  const TBytes wire{0x99, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80};
  EXPECT_EQ(BitConverter::ToInt32(wire, 1), 0x12345678);
  EXPECT_EQ(BitConverter::ToInt32(wire.data(), 1), 0x12345678);
  EXPECT_EQ(BitConverter::ToUInt32(wire, 5), 0x80000000u);
  EXPECT_EQ(BitConverter::ToInt64(wire, 1), 0x8000000012345678LL);
  EXPECT_EQ(BitConverter::ToInt64(wire.data(), 1), 0x8000000012345678LL);
  EXPECT_EQ(BitConverter::ToUInt16(wire.data(), 0), 0x7899);

  const TBytes d = BitConverter::GetBytes(-2.5);
  EXPECT_EQ(BitConverter::ToDouble(d, 0), -2.5);
  EXPECT_EQ(BitConverter::ToDouble(d.data(), 0), -2.5);
  EXPECT_EQ(BitConverter::ToSingle(BitConverter::GetBytes(0.25f), 0), 0.25f);
  EXPECT_EQ(BitConverter::DoubleToInt64Bits(1.0), 0x3FF0000000000000LL);
  EXPECT_EQ(BitConverter::Int64BitsToDouble(0x3FF0000000000000LL), 1.0);
  EXPECT_TRUE(BitConverter::IsLittleEndian());
}

// An array knows its length, so the whole value must fit: four bytes do not fit in three, and a
// two-byte read at offset 2 would need index 3.
TEST(BitConverterTest, ArrayReadPastTheEndIsRefused) {
  const TBytes three{1, 2, 3};
  EXPECT_THROW(BitConverter::ToInt32(three, 0), EAssertionFailed);
  EXPECT_THROW(BitConverter::ToUInt16(three, 2), EAssertionFailed);
}

// Fields sit at 0, 4, 6, 8 and 16 without touching their neighbours, so a write of the wrong width
// would show up in a later read.
TEST(MarshalTest, ReadsAndWritesAtOffsets) {
  void* block = Marshal::AllocHGlobal(32);
  Marshal::WriteInt32(block, 0x01020304);
  Marshal::WriteInt16(block, 4, -2);
  Marshal::WriteByte(block, 6, 0x7F);
  Marshal::WriteInt64(block, 8, Int64{-5});
  Marshal::WriteNativeInt(block, 16, 77);
  EXPECT_EQ(Marshal::ReadByte(block, 0), 0x04);
  EXPECT_EQ(Marshal::ReadInt32(block), 0x01020304);
  EXPECT_EQ(Marshal::ReadInt16(block, 4), -2);
  EXPECT_EQ(Marshal::ReadByte(block, 6), 0x7F);
  EXPECT_EQ(Marshal::ReadInt64(block, 8), -5);
  EXPECT_EQ(Marshal::ReadNativeInt(block, 16), 77);
  // A double passed here is stored by its bit pattern, not converted to the integer 2. It
  // overwrites bytes 0 to 7, which is why the fields at 0, 4 and 6 are read back first.
  Marshal::WriteInt64(block, 2.0);
  EXPECT_EQ(BitConverter::ToDouble(block, 0), 2.0);
  int target = 0;
  // The slot at 16 has been checked by now, so it does not matter whether a native integer reaches
  // into offset 20.
  Marshal::WriteIntPtr(block, 20, &target);
  EXPECT_EQ(Marshal::ReadIntPtr(block, 20), &target);
  // Growing may move the block, so the returned pointer must replace the old one. The value at
  // offset 8 has to survive the move.
  block = Marshal::ReallocHGlobal(block, 4096);
  EXPECT_EQ(Marshal::ReadInt64(block, 8), -5);
  Marshal::FreeHGlobal(block);
}

// A length of -1 stops at the first zero character, while an explicit length copies embedded zeros
// too. For the wide form the length counts characters: 4 covers all eight bytes of the array.
TEST(MarshalTest, StringCopies) {
  const TBytes bytes{0x41, 0x00, 0x42};
  const AnsiString three = Marshal::PtrToStringAnsi(bytes.data(), 3);
  EXPECT_EQ(three, AnsiString("A\0B", 3));
  EXPECT_EQ(Marshal::PtrToStringAnsi(bytes.data(), -1), "A");
  const TBytes wide{0x41, 0x00, 0xAC, 0x20, 0x00, 0x00, 0x42, 0x00};
  EXPECT_EQ(Marshal::PtrToStringUni(wide.data(), -1), u"A\u20AC");
  EXPECT_EQ(Marshal::PtrToStringUni(wide.data(), 4), WideString(u"A\u20AC\0B", 4));
  const AnsiString s = "xyz";
  // The result is the string's own buffer and not a new block, so it stays valid only while the
  // string lives unchanged and must not go to FreeHGlobal.
  EXPECT_EQ(Marshal::StringToHGlobalAnsi(s), s.data());

  TBytes target(6, 0);
  // Offset and count belong to the array side in both directions: here bytes 2 to 5 are filled,
  // and the copy back from offset 3 picks up 'b' and 'c'. A count of zero is accepted, whereas 4 +
  // 4 exceeds the six bytes.
  Marshal::Copy("abcd", target, 2, 4);
  EXPECT_EQ(target, (TBytes{0, 0, 'a', 'b', 'c', 'd'}));
  char out[3] = {};
  Marshal::Copy(target, 3, out, 2);
  EXPECT_EQ(std::string(out, 2), "bc");
  Marshal::Copy(target, 0, out, 0);
  EXPECT_THROW(Marshal::Copy("abcd", target, 4, 4), EAssertionFailed);
}

// The destructor sets a flag outside the object, so destruction can be seen without touching freed
// memory. The count stands at one after GetIUnknownForObject, goes to two and back, and the
// Release that reaches zero destroys the object.
TEST(MarshalTest, InterfaceReferences) {
  class Shared : public velmora::rtl::TInterfacedObject {
   public:
    explicit Shared(bool& freed) : freed_(freed) {}
    ~Shared() override { freed_ = true; }

   private:
    bool& freed_;
  };
  bool freed = false;
  auto* object = new Shared(freed);
  EXPECT_EQ(Marshal::GetIUnknownForObject(object), object);
  EXPECT_EQ(Marshal::AddRef(object), 2);
  EXPECT_EQ(Marshal::Release(object), 1);
  EXPECT_FALSE(freed);
  EXPECT_EQ(Marshal::Release(object), 0);
  EXPECT_TRUE(freed);
}

// Offsets and counts are in bytes whatever the element type. The two words lie in memory as 01 to
// 08, so six bytes from offset 1 are 02 to 07.
TEST(BufferTest, BlockCopyBetweenWordsAndBytes) {
  TCardinalArray words{0x04030201, 0x08070605};
  TBytes bytes(8, 0);
  Buffer::BlockCopy(words, 1, bytes, 2, 6);
  EXPECT_EQ(bytes, (TBytes{0, 0, 2, 3, 4, 5, 6, 7}));

  Cardinal one = 0;
  Buffer::BlockCopy(bytes, 2, one, 0, 4);
  EXPECT_EQ(one, 0x05040302u);
  // Bytes 1 and 2 of the source are 03 and 04. They replace the low half of words[1], so
  // 0x08070605 becomes 0x08070403.
  Buffer::BlockCopy(one, 1, words, 4, 2);
  EXPECT_EQ(words[1], 0x08070403u);

  // Overlap copies as if through a temporary.
  TBytes overlap{1, 2, 3, 4, 5};
  // A plain forward byte loop would read back what it had just written and give 1, 1, 1, 1, 1.
  Buffer::BlockCopy(overlap, 0, overlap, 1, 4);
  EXPECT_EQ(overlap, (TBytes{1, 1, 2, 3, 4}));

  EXPECT_THROW(Buffer::BlockCopy(bytes, 6, one, 0, 4), EAssertionFailed);
  EXPECT_EQ(Buffer::GetByte(bytes.data(), 3), 3);
  Buffer::SetByte(bytes.data(), 3, 9);
  EXPECT_EQ(bytes[3], 9);
}

// Every width in both orders against one byte pattern, then the same values written back.
TEST(ByteOrderTest, ReadsAndWritesEveryWidthInBothOrders) {
  // The bytes 0x81 and 0xF8 have their top bit set, so a read that sign-extended into the 64-bit
  // result would fail the comparison.
  const TBytes bytes{0x00, 0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
  struct Case {
    std::size_t size;
    std::size_t offset;
    std::uint64_t little;
    std::uint64_t big;
  };
  const Case cases[] = {
      {2, 1, 0x0281, 0x8102},
      {3, 0, 0x028100, 0x008102},
      {4, 5, 0xF8070605, 0x050607F8},
      {8, 1, 0xF807060504030281, 0x81020304050607F8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::uint64_t little = 0;
    std::uint64_t big = 0;
    TBytes rewritten(bytes.size(), 0);
    // The width is a template argument and must be known at compile time, so the switch picks the
    // instantiation. Widths 2 and 4 are written back big-endian, 3 and 8 little-endian.
    switch (c.size) {
      case 2:
        little = ReadLittleEndian<2>(bytes, c.offset);
        big = ReadBigEndian<2>(bytes, c.offset);
        WriteBigEndian<2>(rewritten, c.offset, static_cast<std::uint16_t>(big));
        break;
      case 3:
        little = ReadLittleEndian<3>(bytes, c.offset);
        big = ReadBigEndian<3>(bytes, c.offset);
        WriteLittleEndian<3>(rewritten, c.offset, static_cast<std::uint32_t>(little));
        break;
      case 4:
        little = ReadLittleEndian<4>(bytes, c.offset);
        big = ReadBigEndian<4>(bytes, c.offset);
        WriteBigEndian<4>(rewritten, c.offset, static_cast<std::uint32_t>(big));
        break;
      default:
        little = ReadLittleEndian<8>(bytes, c.offset);
        big = ReadBigEndian<8>(bytes, c.offset);
        WriteLittleEndian<8>(rewritten, c.offset, little);
        break;
    }
    EXPECT_EQ(little, c.little);
    EXPECT_EQ(big, c.big);
    EXPECT_TRUE(std::equal(bytes.begin() + c.offset, bytes.begin() + c.offset + c.size, rewritten.begin() + c.offset));
  }
}

// A value reaching past the range is refused before any byte is read or written.
TEST(ByteOrderTest, RangesAreChecked) {
  TBytes bytes{1, 2, 3, 4};
  EXPECT_EQ(ReadBigEndian<4>(bytes, 0), 0x01020304u);
  EXPECT_THROW(ReadLittleEndian<4>(bytes, 1), ArgumentException);
  EXPECT_THROW(ReadLittleEndian<2>(bytes, 5), ArgumentException);
  EXPECT_THROW(ReadBigEndian<8>(bytes, 0), ArgumentException);
  EXPECT_THROW(ReadLittleEndian<2>(std::span<const Byte>(), 0), ArgumentException);
  EXPECT_THROW(WriteLittleEndian<3>(bytes, 2, 0xFFFFFF), ArgumentException);
  EXPECT_THROW(WriteBigEndian<2>(bytes, std::size_t(-1), 0xFFFF), ArgumentException);
  EXPECT_EQ(bytes, (TBytes{1, 2, 3, 4}));
  WriteLittleEndian<3>(bytes, 1, 0xAABBCC);
  EXPECT_EQ(bytes, (TBytes{1, 0xCC, 0xBB, 0xAA}));
}

// A full stream grows by half its capacity: 4 + 2 gives 6, and the seventh byte makes it 6 + 3 =
// 9. When that is too little, as from capacity 0, the needed length is used instead.
TEST(MemoryStreamTest, GrowsByHalfItsCapacity) {
  MemoryStream stream(4);
  const TBytes five{1, 2, 3, 4, 5};
  stream.Write(five, 0, 5);
  EXPECT_EQ(stream.Capacity(), 6);
  EXPECT_EQ(stream.Length(), 5);
  stream.WriteByte(6);
  EXPECT_EQ(stream.Capacity(), 6);
  stream.WriteByte(7);
  EXPECT_EQ(stream.Capacity(), 9);
  EXPECT_EQ(stream.Length(), 7);
  EXPECT_EQ(stream.ToArray(), (TBytes{1, 2, 3, 4, 5, 6, 7}));

  MemoryStream empty(0);
  empty.Write(five, 1, 3);
  EXPECT_EQ(empty.Capacity(), 3);
  empty.Write(five, 0, 1);
  EXPECT_EQ(empty.Capacity(), 4);
}

TEST(MemoryStreamTest, PositionSeekAndRead) {
  MemoryStream stream(0);
  // Moving past the end lengthens the stream, and the gap reads as zeros.
  stream.SetPosition(10);
  EXPECT_EQ(stream.Length(), 10);
  EXPECT_EQ(stream.ToArray(), TBytes(10, 0));

  MemoryStream packet(8);
  packet.Write(TBytes{9, 8, 7}, 0, 3);
  // Reads run to the capacity, not the length: stale bytes are visible by design.
  EXPECT_EQ(packet.Seek(0, 2), 8);
  // The second argument picks the origin: 0 for the start, 1 for the current position, 2 for the
  // end, which is the capacity. The result is the new position, held between 0 and the capacity,
  // so -1 gives 0 and 100 gives 8.
  EXPECT_EQ(packet.Seek(-3, 1), 5);
  EXPECT_EQ(packet.Seek(-1, 0), 0);
  EXPECT_EQ(packet.Seek(100, 0), 8);
  packet.Seek(1, 0);
  TBytes out(10, 0xEE);
  // Position 1 of capacity 8 leaves seven bytes, though ten were asked for. They land at out[2] to
  // out[8], and the untouched 0xEE on both sides shows that nothing more was written.
  EXPECT_EQ(packet.Read(out, 2, 10), 7);
  EXPECT_EQ(out, (TBytes{0xEE, 0xEE, 8, 7, 0, 0, 0, 0, 0, 0xEE}));
  EXPECT_EQ(packet.Read(out, 0, 1), 0);
  packet.Seek(0, 0);
  EXPECT_EQ(packet.ReadByte(), 9);
  EXPECT_EQ(packet.Read(out, 0, 0), 0);
  EXPECT_EQ(&packet.GetBuffer(), &packet.GetBuffer());
  // Closing drops the buffer but keeps the length, so Length alone does not tell that data is
  // still there.
  packet.Close();
  EXPECT_EQ(packet.Capacity(), 0);
  EXPECT_EQ(packet.Length(), 3);
}

// When the free room is too small, the new capacity is the added length plus the current length
// plus half the old capacity: 1 + 3 + 1 = 5, and 5 + 8 + 5 = 18. Appending nothing leaves it
// alone.
TEST(StringBuilderTest, CapacityFollowsTheGrowthRule) {
  WideStringBuilder w(0);
  w.Append(u"abc");
  EXPECT_EQ(w.Capacity(), 3);
  w.Append(u'd');
  EXPECT_EQ(w.Capacity(), 5);
  w.Append(u"");
  EXPECT_EQ(w.Capacity(), 5);

  AnsiStringBuilder a(10);
  a.Append("12345678");
  a.Append("abcde");
  EXPECT_EQ(a.Capacity(), 18);
  EXPECT_EQ(a.ToString(), "12345678abcde");

  WideStringBuilder withValue(u"xy", 1);
  EXPECT_EQ(withValue.ToString(), u"xy");
  EXPECT_EQ(withValue.Capacity(), 2);
}

TEST(StringBuilderTest, AppendForms) {
  AnsiStringBuilder a(0);
  a.Append("abcd", 1, 2);
  a.Append('-', 3);
  a.Append(TBytes{'x', 'y', 'z'}, 1, 2);
  a.Append("q", 0, 0);
  AnsiStringBuilder other(4);
  other.Append("!");
  a.Append(&other);
  // The cast selects the builder overload; a null builder appends nothing.
  a.Append(static_cast<const AnsiStringBuilder*>(nullptr));
  EXPECT_EQ(a.ToString(), "bc---yz!");
  // Source and target are one object here, so its length must be taken before growing and its text
  // must survive the move to a larger buffer.
  a.Append(&a);
  EXPECT_EQ(a.ToString(), "bc---yz!bc---yz!");
  EXPECT_THROW(a.Append("abc", 2, 5), EAssertionFailed);
}

TEST(StringBuilderTest, ReplaceInsertAndLength) {
  struct Case {
    std::u16string content, oldValue, newValue, expected;
  };
  const Case cases[] = {
      {u"abab", u"ab", u"x", u"xx"},
      {u"aa", u"a", u"aa", u"aaaa"},
      {u"xabcx", u"abc", u"abc", u"xabcx"},
      {u"one two one", u"one", u"three", u"three two three"},
      {u"abc", u"", u"z", u"abc"},  // empty pattern: nothing to replace
      {u"abc", u"abcd", u"z", u"abc"},
  };
  for (const auto& c : cases) {
    WideStringBuilder b(c.content, 0);
    // The search goes on behind the inserted text. Otherwise replacing "a" by "aa" would find its
    // own output again and never end.
    b.Replace(c.oldValue, c.newValue);
    EXPECT_EQ(b.ToString(), c.expected) << velmora::rtl::StringToUTF8(c.content);
  }

  WideStringBuilder b(u"hello", 0);
  // Positions refer to the text as it stands at that call: 6 is the end of ">hello", and 3 then
  // falls between "he" and "llo".
  b.Insert(0, u">");
  b.Insert(6, u"<");
  b.Insert(3, u"--");
  EXPECT_EQ(b.ToString(), u">he--llo<");

  WideStringBuilder h(u"hello", 8);
  // Shortening changes the length and keeps the stored characters, so a later SetLength(5) brings
  // "hello" back. GetChar is bounded by the capacity and not the length, and gives a zero
  // character outside it.
  h.SetLength(2);
  EXPECT_EQ(h.ToString(), u"he");
  EXPECT_EQ(h.GetChar(3), u'l');  // spare character, still stored
  EXPECT_EQ(h.GetChar(8), u'\0');
  EXPECT_EQ(h.GetChar(-1), u'\0');
  h.SetLength(5);
  EXPECT_EQ(h.ToString(), u"hello");
  EXPECT_EQ(h.Capacity(), 8);
  h.SetLength(7);  // free room 3 < 7: grows to 7 + 5 + 4
  EXPECT_EQ(h.Capacity(), 16);
}

}  // namespace
