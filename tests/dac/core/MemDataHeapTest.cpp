#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "dac/core/MemData.h"
#include "platform/rtl/Exceptions.h"

using namespace velmora::dac;
using velmora::rtl::EAssertionFailed;

namespace {

// Two sizes share a class when a buffer of one, freed, is handed out again for the other.
bool sameClass(Integer a, Integer b) {
  TStringHeap heap;
  void* first = heap.NewBuf(a);
  heap.DisposeBuf(first);
  void* second = heap.NewBuf(b);
  const bool same = first == second;
  heap.DisposeBuf(second);
  return same;
}

TEST(StringHeapTest, SizeClasses) {
  struct Case {
    Integer a, b;
    bool same;
  };
  const Case cases[] = {
      {1, 8, true}, {8, 9, false}, {9, 16, true}, {1993, 2000, true}, {2000, 1992, false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameClass(c.a, c.b), c.same) << c.a << " / " << c.b;

  TStringHeap heap;
  EXPECT_EQ(heap.NewBuf(0), nullptr);
  EXPECT_EQ(heap.NewBuf(-5), nullptr);
  EXPECT_TRUE(heap.Empty());
  void* small = heap.NewBuf(2000);
  EXPECT_FALSE(heap.SysGetMem());
  void* large = heap.NewBuf(2001);
  EXPECT_TRUE(heap.SysGetMem());
  std::memset(large, 'x', 2001);  // the whole capacity is usable
  std::memset(small, 'y', 2000);
  heap.DisposeBuf(large);
  heap.DisposeBuf(small);
}

TEST(StringHeapTest, ReferenceCounts) {
  TStringHeap heap;
  void* buf = heap.NewBuf(24);
  heap.AddRef(buf);
  EXPECT_EQ(TStringHeap::RefCount(buf), 2);
  heap.DisposeBuf(buf);
  void* other = heap.NewBuf(24);
  EXPECT_NE(other, buf);  // still in use, so another buffer comes
  heap.DisposeBuf(other);
  heap.DisposeBuf(buf);
  EXPECT_EQ(heap.NewBuf(24), buf);  // freed: the same address comes back
  heap.DisposeBuf(buf);

  try {
    heap.DisposeBuf(buf);
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(e.Message().find(u"DisposeBuf failed"), String::npos);
  }
  try {
    heap.AddRef(buf);
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    EXPECT_NE(e.Message().find(u"AddRefStr failed"), String::npos);
  }
  heap.DisposeBuf(nullptr);
  heap.AddRef(nullptr);
}

TEST(StringHeapTest, CountsBeyondSixteenBits) {
  TStringHeap heap;
  void* buf = heap.NewBuf(8);
  constexpr int kHolders = 70000;
  for (int i = 0; i < kHolders; ++i) heap.AddRef(buf);
  for (int i = 0; i < kHolders; ++i) heap.DisposeBuf(buf);
  // Still held by its first owner: it must not come back from the free list.
  void* other = heap.NewBuf(8);
  EXPECT_NE(other, buf);
  EXPECT_EQ(TStringHeap::RefCount(buf), 1);
  heap.DisposeBuf(buf);
  heap.DisposeBuf(other);
}

TEST(StringHeapTest, BlockTailBecomesAFreeBuffer) {
  TStringHeap heap;
  // 8 buffers of 2000 bytes (2008 with their header) leave 312 bytes of the first block.
  std::vector<void*> big;
  for (int i = 0; i < 8; ++i) big.push_back(heap.NewBuf(2000));
  EXPECT_EQ(StrHeapBlockDataSize - 8 * 2008, 312);
  // The next one does not fit: the tail is filed under class (312 - 8) / 8 = 38.
  void* ninth = heap.NewBuf(2000);
  void* tail = heap.NewBuf(38 * 8);
  EXPECT_EQ(static_cast<Byte*>(tail), static_cast<Byte*>(big[7]) + 2008);
  EXPECT_NE(tail, static_cast<Byte*>(ninth) + 2008);
  for (void* buf : big) heap.DisposeBuf(buf);
  heap.DisposeBuf(ninth);
  heap.DisposeBuf(tail);
}

TEST(StringHeapTest, LastBufferOfABlockTakesASmallRemainder) {
  TStringHeap heap;
  // 16376 = 8 * 2008 + 304 + 8: a 296-byte buffer leaves 8 bytes, which it absorbs.
  std::vector<void*> bufs;
  for (int i = 0; i < 8; ++i) bufs.push_back(heap.NewBuf(2000));
  void* last = heap.NewBuf(296);
  heap.DisposeBuf(last);
  EXPECT_EQ(heap.NewBuf(304), last);  // filed under class 38 when freed
  void* next = heap.NewBuf(8);
  EXPECT_NE(static_cast<Byte*>(next), static_cast<Byte*>(last) + 304 + 8);  // a new block was started
  heap.DisposeBuf(next);
  heap.DisposeBuf(last);
  for (void* buf : bufs) heap.DisposeBuf(buf);
}

TEST(StringHeapTest, Strings) {
  TStringHeap heap;
  struct Case {
    const char* text;
    bool trim;
    Integer len;
    const char* expected;
  };
  const Case cases[] = {
      {"ab  ", true, -1, "ab"}, {"ab  ", false, -1, "ab  "}, {"abcdef", false, 3, "abc"}, {"abc", false, 0, ""},
      {"   ", true, -1, ""},
  };
  for (const Case& c : cases) {
    char* copy = heap.AllocStr(c.text, c.trim, c.len);
    EXPECT_STREQ(copy, c.expected);
    heap.DisposeBuf(copy);
  }
  EXPECT_EQ(heap.AllocStr(nullptr), nullptr);
  EXPECT_EQ(heap.AllocWideStr(nullptr), nullptr);

  Char* wide = heap.AllocWideStr(u"sarmale  ", true);
  EXPECT_EQ(String(wide), u"sarmale");
  heap.DisposeBuf(wide);
  wide = heap.AllocWideStr(u"sarmale", false, 3);
  EXPECT_EQ(String(wide), u"sar");
  heap.DisposeBuf(wide);

  char* first = heap.AllocStr("paine ");
  char* second = heap.ReAllocStr(first, true);
  EXPECT_STREQ(second, "paine");
  heap.DisposeBuf(second);
}

TEST(StringHeapTest, ClearKeepsLargeBuffersReleasable) {
  TStringHeap heap;
  void* small = heap.NewBuf(10);
  void* large = heap.NewBuf(5000);
  ASSERT_NE(small, nullptr);
  heap.Clear();
  EXPECT_TRUE(heap.Empty());
  EXPECT_FALSE(heap.SysGetMem());
  heap.DisposeBuf(large);  // still its own allocation
  void* fresh = heap.NewBuf(10);
  EXPECT_FALSE(heap.Empty());
  heap.DisposeBuf(fresh);
}

TEST(StringHeapTest, ThreadSafetyLock) {
  TStringHeap heap;
  EXPECT_FALSE(heap.ThreadSafety());
  heap.SetThreadSafety(true);
  EXPECT_TRUE(heap.ThreadSafety());
  void* buf = heap.NewBuf(40);
  heap.DisposeBuf(buf);
  heap.SetThreadSafety(false);
  EXPECT_FALSE(heap.ThreadSafety());
}

}  // namespace
