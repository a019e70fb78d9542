/*
 * Drives a string heap and a set of blobs through a repeatable random sequence while ordinary C++
 * values record what each should hold. One draw per round picks the action: allocate, share or
 * release a buffer, trim a string, or create or change a blob. Contents are compared along the
 * way, and the end releases the references and blobs that remain, so that a reported leak points
 * at the code under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dac/core/MemData.h"

using namespace velmora::dac;

namespace {

// A million mixed operations checked against a plain model; the sanitizer build catches
// any stray access, double free or leak.
TEST(MemDataStressTest, HeapAndBlobOperations) {
  std::mt19937 random(1234);
  const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };

  // refs counts the DisposeBuf calls still owed: one for NewBuf and one for each AddRef.
  struct Held {
    Byte* buf;
    Integer size;
    Byte fill;
    int refs;
  };
  TStringHeap heap;
  std::vector<Held> held;

  struct BlobModel {
    TBlob* blob;
    std::string content;
  };
  std::vector<BlobModel> blobs;

  constexpr int kOperations = 1000000;
  for (int op = 0; op < kOperations; ++op) {
    const std::uint32_t kind = pick(100);
    // With no buffer held the round allocates, so the picks from held below never take a remainder
    // by zero. About 50 rounds in 100 add a reference and 35 drop one, so the pool grows.
    if (kind < 40 || held.empty()) {
      // Mostly small buffers, now and then a large one.
      const Integer size = pick(50) == 0 ? static_cast<Integer>(2001 + pick(3000)) : static_cast<Integer>(1 + pick(300));
      auto* buf = static_cast<Byte*>(heap.NewBuf(size));
      const Byte fill = static_cast<Byte>(pick(256));
      std::memset(buf, fill, static_cast<std::size_t>(size));
      held.push_back({buf, size, fill, 1});
    } else if (kind < 50) {
      Held& h = held[pick(static_cast<std::uint32_t>(held.size()))];
      heap.AddRef(h.buf);
      ++h.refs;
    } else if (kind < 85) {
      const std::size_t at = pick(static_cast<std::uint32_t>(held.size()));
      Held& h = held[at];
      // Checked before the release, since the buffer may be gone after it.
      ASSERT_EQ(h.buf[0], h.fill);
      ASSERT_EQ(h.buf[h.size - 1], h.fill);
      heap.DisposeBuf(h.buf);
      if (--h.refs == 0) {
        held[at] = held.back();
        held.pop_back();
      }
    } else if (kind < 88) {
      char* text = heap.AllocStr("menu of the day   ", true);
      ASSERT_STREQ(text, "menu of the day");
      heap.DisposeBuf(text);
    } else if (blobs.size() < 8 || kind < 89) {
      // Reached whenever fewer than eight blobs exist, so the operations below have one to pick.
      auto* blob = new TCompressedBlob(false);
      blob->SetPieceSize(static_cast<Integer>(16 + pick(200)));
      blobs.push_back({blob, {}});
    } else {
      BlobModel& m = blobs[pick(static_cast<std::uint32_t>(blobs.size()))];
      switch (pick(8)) {
        case 0:
        case 1: {
          const std::string bytes(1 + pick(400), static_cast<char>('a' + pick(26)));
          const Cardinal position = static_cast<Cardinal>(pick(static_cast<std::uint32_t>(m.content.size()) + 1));
          m.blob->Write(position, static_cast<Cardinal>(bytes.size()), bytes.data());
          // The model overwrites and extends as Write must: 50 bytes at position 80 of 100 replace
          // 20 and leave 130.
          m.content.replace(position, std::min(bytes.size(), m.content.size() - position), bytes);
          break;
        }
        case 2: {
          const std::size_t size = pick(static_cast<std::uint32_t>(m.content.size()) + 1);
          m.blob->Truncate(static_cast<Cardinal>(size));
          m.content.resize(size);
          break;
        }
        case 3:
          static_cast<TCompressedBlob*>(m.blob)->SetCompressed(pick(2) == 0);
          break;
        case 4: {
          TBlob* clone = m.blob->Clone();
          ASSERT_EQ(clone->GetSize(), m.content.size());
          clone->Free();
          break;
        }
        case 5:
          m.blob->Defrag(static_cast<Integer>(pick(300)));
          break;
        case 6: {
          ASSERT_EQ(m.blob->AsAnsiString(), m.content);
          break;
        }
        default: {
          m.blob->Free();
          // The last entry fills the gap; the order of blobs carries no meaning.
          m = blobs.back();
          blobs.pop_back();
          break;
        }
      }
    }
  }
  for (Held& h : held)
    for (; h.refs > 0; --h.refs) heap.DisposeBuf(h.buf);
  for (BlobModel& m : blobs) {
    EXPECT_EQ(m.blob->AsAnsiString(), m.content);
    m.blob->Free();
  }
}

}  // namespace
