/*
 * Runs text converters against raw slot images and checks the status, the bytes written and the
 * lengths reported back. A source value is laid into a slot or reached through a pointer, a
 * `Conversion` runs the routine registered for the type pair, and the test reads the target
 * afterwards. Heap strings, variants and blobs are reached through one more pointer, so
 * `info.Dest` or `info.Source` is redirected to a local variable first. That variable must outlive
 * the run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dac/core/MemUtils.h"
#include "platform/rtl/Exceptions.h"
#include "tests/dac/types/ConverterFixture.h"

namespace velmora::dac {
namespace {

using testing::Conversion;
using testing::Slot;

void PutAnsi(Slot& slot, const char* text) { std::memcpy(slot.Data(), text, std::strlen(text) + 1); }
void PutWide(Slot& slot, const String& text) { std::memcpy(slot.Data(), text.c_str(), (text.size() + 1) * 2); }

TEST(TextCopyConvertersTest, StringTargets) {
  Conversion cut;
  PutAnsi(cut.source, "0123456789");
  // Ten characters do not fit in five: the strict run reports this and writes nothing, while the
  // lenient one below gives the same status but stores "01234".
  EXPECT_EQ(cut.Run(dtAStr, dtAStr, 5), csStringTruncated);
  EXPECT_TRUE(cut.dest.Untouched());
  EXPECT_EQ(cut.Run(dtAStr, dtAStr, 5, 0, true), csStringTruncated);
  EXPECT_STREQ(cut.dest.AnsiText(), "01234");
  EXPECT_EQ(cut.info.DestLen, 5);

  Conversion heap;
  TStringHeap& strings = heap.heap;
  void* slot = strings.AllocStr("abcdef");
  heap.info.Dest = &slot;
  // Writing starts after three characters, so "abc" stays and "def" is replaced. The resulting
  // `DestLen` counts the kept part too: 3 + 2 = 5.
  heap.info.DestOffset = 3;
  PutWide(heap.source, u"XY");
  EXPECT_EQ(heap.Run(dtWStr, dtExtAStr, 10), csSuccess);
  EXPECT_STREQ(static_cast<const char*>(slot), "abcXY");
  EXPECT_EQ(heap.info.DestLen, 5);
  strings.DisposeBuf(slot);

  Conversion fromHeap;
  void* source = fromHeap.heap.AllocStr("hello");
  fromHeap.info.Source = &source;
  EXPECT_EQ(fromHeap.Run(dtExtAStr, dtWStr, 10), csSuccess);
  Char text[6];
  std::memcpy(text, fromHeap.dest.Data(), sizeof text);
  EXPECT_EQ(String(text), u"hello");
  fromHeap.heap.DisposeBuf(source);
}

TEST(TextCopyConvertersTest, ByteAndVariantTargets) {
  Conversion wide;
  PutWide(wide.source, u"AB");
  EXPECT_EQ(wide.Run(dtWStr, dtBytes, 4), csSuccess);
  EXPECT_EQ((std::vector<unsigned char>(wide.dest.bytes.begin(), wide.dest.bytes.begin() + 4)),
            (std::vector<unsigned char>{0x41, 0, 0x42, 0}));

  Conversion padded;
  PutAnsi(padded.source, "abc");
  EXPECT_EQ(padded.Run(dtAStr, dtBytes, 8), csSuccess);
  // The ninth byte is read on purpose: it must still hold the marker, which shows that zero
  // padding stops at the eight bytes of the field.
  EXPECT_EQ((std::vector<unsigned char>(padded.dest.bytes.begin(), padded.dest.bytes.begin() + 9)),
            (std::vector<unsigned char>{'a', 'b', 'c', 0, 0, 0, 0, 0, Slot::Marker}));
  EXPECT_EQ(padded.info.DestLen, 3);

  auto* object = new TVariantObject();
  void* slot = NewGCHandle(object);
  Conversion empty;
  empty.info.Dest = &slot;
  PutWide(empty.source, u"");
  EXPECT_EQ(empty.Run(dtWStr, dtVariant), csSuccess);
  EXPECT_EQ(object->Value().VarType(), rtl::varUString);
  EXPECT_EQ(empty.info.SourceLen, 0);
  Conversion narrow;
  narrow.info.Dest = &slot;
  PutAnsi(narrow.source, "abc");
  EXPECT_EQ(narrow.Run(dtAStr, dtVariant), csSuccess);
  EXPECT_EQ(object->Value().VarType(), rtl::varString);
  EXPECT_EQ(narrow.info.SourceLen, 3);
  object->Free();
}

TEST(TextCopyConvertersTest, MemoTargets) {
  auto* blob = new TBlob();
  void* slot = NewGCHandle(blob);
  Conversion whole;
  whole.info.Dest = &slot;
  PutAnsi(whole.source, "hello world");
  EXPECT_EQ(whole.RunPut(dtMemo, dtAStr, 0), csSuccess);
  EXPECT_EQ(blob->Size(), 11u);
  EXPECT_EQ(whole.info.DestLen, 11);

  Conversion into;
  into.info.Dest = &slot;
  // Offset 6 keeps "hello " and overwrites "world", so the blob stays 11 bytes long.
  into.info.DestOffset = 6;
  PutAnsi(into.source, "there");
  EXPECT_EQ(into.RunPut(dtMemo, dtAStr, 0), csSuccess);
  char content[12] = {};
  blob->Read(0, 11, content);
  EXPECT_STREQ(content, "hello there");

  Conversion limited;
  limited.info.Dest = &slot;
  PutAnsi(limited.source, "abcdef");
  EXPECT_EQ(limited.RunPut(dtMemo, dtAStr, 3), csStringTruncated);
  EXPECT_EQ(blob->Size(), 11u);
  // This blob already holds narrow text, so a wide write is refused, whereas the empty blob below
  // turns Unicode on its first write.
  EXPECT_THROW(limited.RunPut(dtWideMemo, dtAStr, 0), rtl::EAssertionFailed);
  blob->Free();

  auto* wideBlob = new TBlob();
  void* wideSlot = NewGCHandle(wideBlob);
  Conversion wide;
  wide.info.Dest = &wideSlot;
  PutAnsi(wide.source, "hi");
  EXPECT_EQ(wide.RunPut(dtWideMemo, dtAStr, 0), csSuccess);
  EXPECT_TRUE(wideBlob->IsUnicode());
  EXPECT_EQ(wideBlob->Size(), 4u);
  wideBlob->Free();
}

}  // namespace
}  // namespace velmora::dac
