// The block allocator, the record list, numbering, navigation and bookmarks.

#include <gtest/gtest.h>

#include "RecordStoreFixture.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testing::TestStore;

TEST(BlockManagerTest, BlocksGrowAndShrinkAnItemAtATime) {
  TBlockManager manager;
  manager.RecordSize = 13;
  std::vector<TItemHeader*> items(26);
  for (auto& item : items) manager.AllocItem(item);
  TBlockHeader* second = manager.FirstBlock;
  ASSERT_NE(second, nullptr);
  TBlockHeader* first = second->Next;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ItemCount, 25);
  EXPECT_EQ(first->UsedItems, 25);
  EXPECT_EQ(second->UsedItems, 1);
  EXPECT_EQ(items[25]->Block, second);
  // The last item in memory heads the free list, so it is handed out first.
  EXPECT_EQ(manager.BlockItem(first, 24), items[0]);

  // Released items come back last in, first out.
  manager.FreeItem(items[3]);
  EXPECT_FALSE(manager.IsLiveItem(items[3]));
  TItemHeader* again = nullptr;
  manager.AllocItem(again);
  EXPECT_EQ(again, items[3]);
  EXPECT_TRUE(manager.IsLiveItem(again));

  // The last item of a block takes the block with it, and no free item of it stays listed.
  manager.FreeItem(items[25]);
  EXPECT_EQ(manager.FirstBlock, first);
  EXPECT_EQ(manager.FirstFree, nullptr);
  EXPECT_FALSE(manager.IsLiveItem(items[25]));

  // A pointer into a record or between items is no item.
  EXPECT_FALSE(manager.IsLiveItem(reinterpret_cast<TItemHeader*>(manager.GetRecordPtr(items[0]))));
  EXPECT_FALSE(manager.IsLiveItem(nullptr));
}

TEST(BlockManagerTest, ReAllocatedBlockKeepsItsPlace) {
  TBlockManager manager;
  manager.RecordSize = 8;
  TBlockHeader *a = nullptr, *b = nullptr, *c = nullptr;
  manager.AllocBlock(a, 4);
  manager.AllocBlock(b, 4);
  manager.AllocBlock(c, 4);
  b->UsedItems = 3;
  manager.ReAllocBlock(b, 40);
  EXPECT_EQ(b->ItemCount, 40);
  EXPECT_EQ(b->UsedItems, 0);
  EXPECT_EQ(manager.FirstBlock, c);
  EXPECT_EQ(c->Next, b);
  EXPECT_EQ(b->Next, a);
  EXPECT_EQ(a->Prev, b);
  TBlockHeader* alone = nullptr;
  manager.AllocBlock(alone, 2, true);
  EXPECT_EQ(manager.FirstBlock, c);
  manager.FreeBlock(alone, true);
}

// Released block memory is reused and never piles up: a store that empties and fills again,
// in blocks of one size or several, holds no more than at its fullest, and nothing once empty.
TEST(BlockManagerTest, ReleasedBlocksAreReusedAndGoBackWhenTheLastGoes) {
  TBlockManager manager;
  manager.RecordSize = 13;
  std::vector<TItemHeader*> items(2000);
  std::size_t peak = 0;
  for (int round = 0; round < 20; ++round) {
    for (auto& item : items) manager.AllocItem(item);
    if (round == 0) peak = manager.ChunkBytes();
    EXPECT_EQ(manager.ChunkBytes(), peak) << "round " << round;
    // Every other item first, then the rest: blocks empty in a scattered order.
    for (std::size_t i = 0; i < items.size(); i += 2) manager.FreeItem(items[i]);
    for (std::size_t i = 1; i + 1 < items.size(); i += 2) manager.FreeItem(items[i]);
    EXPECT_GT(manager.ChunkBytes(), 0u);
    manager.FreeItem(items.back());
    EXPECT_EQ(manager.ChunkBytes(), 0u) << "round " << round;
    EXPECT_EQ(manager.FirstBlock, nullptr);
  }

  // Blocks of several sizes released while others stay: a new block takes a released one that
  // fits rather than new memory.
  TBlockHeader* anchor = nullptr;
  manager.AllocBlock(anchor, 4);
  std::size_t held = 0;
  for (int round = 0; round < 50; ++round) {
    std::vector<TBlockHeader*> blocks;
    for (Word count : {Word(25), Word(100), Word(7), Word(400)}) {
      blocks.emplace_back();
      manager.AllocBlock(blocks.back(), count);
    }
    if (round == 0) held = manager.ChunkBytes();
    EXPECT_EQ(manager.ChunkBytes(), held) << "round " << round;
    for (TBlockHeader* block : blocks) manager.FreeBlock(block);
  }
  manager.FreeBlock(anchor);
  EXPECT_EQ(manager.ChunkBytes(), 0u);
}

// Blocks are listed by address, mostly in rising order as they are cut from a chunk; a
// released block reused later, or a new chunk below the last, comes out of that order. Every
// item must be found live exactly while it is in use, whatever order its block was listed in.
TEST(BlockManagerTest, ItemsAreFoundLiveWhateverOrderTheirBlocksWereListedIn) {
  TBlockManager manager;
  manager.RecordSize = 13;
  std::vector<TBlockHeader*> blocks(300);
  for (auto& block : blocks) manager.AllocBlock(block, 25);
  // Every third block goes back, then new blocks of the same size take their places, below
  // the newest listed address.
  for (std::size_t i = 0; i < blocks.size(); i += 3) manager.FreeBlock(blocks[i]);
  for (std::size_t i = 0; i < blocks.size(); i += 3) manager.AllocBlock(blocks[i], 25);
  // Blocks of a new size after them come from further memory.
  TBlockHeader* large = nullptr;
  manager.AllocBlock(large, 400);
  blocks.push_back(large);
  for (TBlockHeader* block : blocks) {
    for (Integer i = 0; i < block->ItemCount; ++i) {
      TItemHeader* item = manager.BlockItem(block, i);
      item->Flag = ItemInUse;
      EXPECT_TRUE(manager.IsLiveItem(item));
      item->Flag = ItemFree;
      EXPECT_FALSE(manager.IsLiveItem(item));
    }
  }
  for (std::size_t i = 1; i < blocks.size(); i += 2) manager.FreeBlock(blocks[i]);
  for (std::size_t i = 0; i < blocks.size(); i += 2) {
    TItemHeader* item = manager.BlockItem(blocks[i], 0);
    item->Flag = ItemInUse;
    EXPECT_TRUE(manager.IsLiveItem(item));
  }
  EXPECT_FALSE(manager.IsLiveItem(manager.BlockItem(blocks[1], 0)));
  manager.FreeAllBlocks();
  EXPECT_EQ(manager.ChunkBytes(), 0u);
}

class BlockCountingStore : public TestStore {
 public:
  using TestStore::TestStore;
  std::size_t chunkBytes() const { return BlockMan->ChunkBytes(); }
};

TEST(BlockManagerTest, ARefilledStoreHoldsNoMoreThanOneFilling) {
  BlockCountingStore store({{u"ID", dtInt32}, {u"NAME", dtWStr, 20}});
  for (int i = 0; i < 3000; ++i) store.rows.push_back({Variant(i), Variant(rtl::String(u"row"))});
  store.Open();
  const std::size_t filled = store.chunkBytes();
  ASSERT_GT(filled, 0u);
  for (int round = 0; round < 10; ++round) {
    store.Reopen();
    EXPECT_EQ(store.chunkBytes(), filled) << "reopen " << round;
    // Emptied record by record and filled again while open.
    while (store.RecordCount() > 0) {
      store.SetToItem(store.GetFirstItem());
      store.DeleteRecord();
    }
    EXPECT_EQ(store.chunkBytes(), 0u) << "emptied " << round;
    for (int i = 0; i < 3000; ++i) store.append({Variant(i), Variant(rtl::String(u"again"))});
    EXPECT_LE(store.chunkBytes(), filled) << "refilled " << round;
  }
  store.Close();
  EXPECT_EQ(store.chunkBytes(), 0u);
}

TestStore* openNumbers(TestStore& store, int count) {
  for (int i = 1; i <= count; ++i) store.rows.push_back({Variant(i)});
  store.Open();
  return &store;
}

std::vector<int> recordNumbers(TestStore& store) {
  std::vector<int> numbers;
  store.SetToBegin();
  for (store.GetNextRecord(nullptr); !store.Eof(); store.GetNextRecord(nullptr)) numbers.push_back(store.RecordNo());
  return numbers;
}

TEST(RecordListTest, NewStoreIsAtBothEnds) {
  TestStore store({{u"ID", dtInt32}});
  store.Open();
  EXPECT_TRUE(store.Bof());
  EXPECT_TRUE(store.Eof());
  EXPECT_EQ(store.RecordNo(), 0);
  store.GetNextRecord(nullptr);
  EXPECT_TRUE(store.Eof());
}

TEST(RecordListTest, RenumberingAfterInsertsAndDeletes) {
  struct Case {
    const char* name;
    int rows;
    void (*change)(TestStore&);
    std::vector<std::string> ids;
    int offset;
  };
  const Case cases[] = {
      {"insert before the second of three", 3,
       [](TestStore& s) {
         s.SetRecordNo(2);
         s.insert({Variant(99)});
       },
       {"1", "99", "2", "3"}, 1},
      {"insert before the last of four", 4,
       [](TestStore& s) {
         s.SetRecordNo(4);
         s.insert({Variant(99)});
       },
       {"1", "2", "3", "99", "4"}, 0},
      {"delete the first of ten", 10,
       [](TestStore& s) {
         s.SetRecordNo(1);
         s.DeleteRecord();
       },
       {"2", "3", "4", "5", "6", "7", "8", "9", "10"}, -1},
      {"delete the last of three", 3,
       [](TestStore& s) {
         s.SetRecordNo(3);
         s.DeleteRecord();
       },
       {"1", "2"}, 0},
      {"insert at the start", 3,
       [](TestStore& s) {
         s.SetToBegin();
         s.insert({Variant(0)});
       },
       {"0", "1", "2", "3"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStore store({{u"ID", dtInt32}});
    openNumbers(store, c.rows);
    c.change(store);
    EXPECT_EQ(store.column(u"ID"), c.ids);
    std::vector<int> expected;
    for (std::size_t i = 1; i <= c.ids.size(); ++i) expected.push_back(static_cast<int>(i));
    EXPECT_EQ(recordNumbers(store), expected);
    EXPECT_EQ(store.RecordCount(), static_cast<Integer>(c.ids.size()));
  }
}

TEST(RecordListTest, RandomAccessByNumber) {
  TestStore store({{u"ID", dtInt32}});
  openNumbers(store, 60);
  for (int n : {1, 60, 31, 2, 59, 30}) {
    store.SetRecordNo(n);
    EXPECT_EQ(store.value(store.current(), u"ID").AsInteger(), n);
  }
  // Beyond the last visible record: without the array nothing moves, with it nothing is current.
  store.SetRecordNo(61);
  EXPECT_EQ(store.RecordNo(), 30);
  Integer count = 0;
  store.PrepareRecNoCache(count);
  EXPECT_EQ(count, 60);
  store.SetRecordNo(45);
  EXPECT_EQ(store.RecordNo(), 45);
  store.SetRecordNo(61);
  EXPECT_EQ(store.GetCurrentItem(), nullptr);
}

TEST(RecordListTest, FilterFunctionHidesRecordsAndTheirNumbers) {
  TestStore store({{u"ID", dtInt32}});
  openNumbers(store, 10);
  store.FilterFunc = [&store](Byte* record) {
    return store.GetFieldValue(*store.FieldByName(u"ID"), record).AsInteger() % 2 == 1;
  };
  store.FilterUpdated();
  EXPECT_EQ(store.column(u"ID"), (std::vector<std::string>{"1", "3", "5", "7", "9"}));
  EXPECT_EQ(store.RecordCount(), 5);
  EXPECT_EQ(recordNumbers(store), (std::vector<int>{1, 2, 3, 4, 5}));
  for (TItemHeader* item = store.GetFirstItem(); item != nullptr; item = item->Next) {
    EXPECT_TRUE(item->FilterResult == fsNotOmitted || item->Order == 0);
  }
  store.SetToEnd();
  store.GetPriorRecord(nullptr);
  EXPECT_EQ(store.RecordNo(), 5);
}

// Records the filter hides are not in RecordCount: removing one leaves the count alone, and a
// refresh that moves a record across the filter counts it in or out.
TEST(RecordListTest, RecordCountFollowsVisibilityOnRemoveAndRefresh) {
  TestStore store({{u"ID", dtInt32}});
  openNumbers(store, 10);
  store.FilterFunc = [&store](Byte* record) {
    return store.GetFieldValue(*store.FieldByName(u"ID"), record).AsInteger() % 2 == 1;
  };
  store.FilterUpdated();
  ASSERT_EQ(store.RecordCount(), 5);
  auto itemWithId = [&store](int id) {
    for (TItemHeader* item = store.GetFirstItem(); item != nullptr; item = item->Next)
      if (store.GetFieldValue(*store.FieldByName(u"ID"), store.ItemRecord(item)).AsInteger() == id) return item;
    return static_cast<TItemHeader*>(nullptr);
  };
  struct Case {
    const char* name;
    int id;
    int refreshedId;  // 0: removed
    int count;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"hidden record removed", 4, 0, 5, {"1", "3", "5", "7", "9"}},
      {"shown record removed", 5, 0, 4, {"1", "3", "7", "9"}},
      {"hidden record refreshed into view", 6, 11, 5, {"1", "3", "11", "7", "9"}},
      {"shown record refreshed out of view", 7, 12, 4, {"1", "3", "11", "9"}},
      {"hidden record refreshed, still hidden", 8, 14, 4, {"1", "3", "11", "9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store.SetToItem(itemWithId(c.id)));
    if (c.refreshedId == 0) {
      store.RemoveRecord();
    } else {
      std::vector<Byte> fromServer = store.makeRecord({Variant(c.refreshedId)});
      store.RefreshRecord(fromServer.data());
    }
    EXPECT_EQ(store.RecordCount(), c.count);
    EXPECT_EQ(store.column(u"ID"), c.shown);
  }
}

TEST(RecordListTest, BookmarksAcrossReopen) {
  TestStore store({{u"ID", dtInt32}});
  openNumbers(store, 5);
  store.SetRecordNo(4);
  TRecBookmark before;
  store.GetBookmark(before);
  store.SetRecordNo(2);
  TRecBookmark earlier;
  store.GetBookmark(earlier);

  struct Case {
    const char* name;
    const TRecBookmark* first;
    const TRecBookmark* second;
    Integer expected;
  };
  const Case comparisons[] = {{"both nil", nullptr, nullptr, 0},
                              {"nil goes last", nullptr, &before, 1},
                              {"valid before nil", &before, nullptr, -1},
                              {"order 2 before 4", &earlier, &before, -1},
                              {"same item", &before, &before, 0}};
  for (const Case& c : comparisons) EXPECT_EQ(store.CompareBookmarks(c.first, c.second), c.expected) << c.name;

  store.SetToBookmark(&before);
  EXPECT_EQ(store.value(store.current(), u"ID").AsInteger(), 4);

  // After a reopen the generation differs: the bookmark goes by its number only.
  store.rows = {{Variant(10)}, {Variant(20)}, {Variant(30)}, {Variant(40)}, {Variant(50)}};
  store.Close();
  store.Open();
  EXPECT_NE(before.RefreshIteration, store.GetRefreshIteration());
  EXPECT_TRUE(store.BookmarkValid(&before));
  store.SetToBookmark(&before);
  EXPECT_EQ(store.value(store.current(), u"ID").AsInteger(), 40);

  store.rows = {{Variant(7)}};
  store.Reopen();
  EXPECT_FALSE(store.BookmarkValid(&before));
  TRecBookmark none;
  EXPECT_FALSE(store.BookmarkValid(&none));
}

TEST(RecordListTest, DeletedItemOfABookmarkIsNotRevisited) {
  TestStore store({{u"ID", dtInt32}});
  openNumbers(store, 3);
  store.SetRecordNo(2);
  TRecBookmark mark;
  store.GetBookmark(mark);
  store.DeleteRecord();
  store.SetRecordNo(1);
  // The item is gone; the bookmark falls back to its number, which is now the third record.
  store.SetToBookmark(&mark);
  EXPECT_EQ(store.value(store.current(), u"ID").AsInteger(), 3);
}

TEST(RecordListTest, RemovingTheOnlyRecordLeavesBothEnds) {
  TestStore store({{u"ID", dtInt32}});
  openNumbers(store, 1);
  store.SetRecordNo(1);
  store.DeleteRecord();
  EXPECT_TRUE(store.Bof());
  EXPECT_TRUE(store.Eof());
  EXPECT_EQ(store.RecordCount(), 0);
}

TEST(RecordListTest, UpdaterFailureLeavesTheStoreAsItWas) {
  TestStore store({{u"ID", dtInt32}});
  openNumbers(store, 2);
  store.OnAppend = [] { throw rtl::Exception(u"server refused"); };
  store.OnDelete = [] { throw rtl::Exception(u"server refused"); };
  EXPECT_THROW(store.append({Variant(3)}), rtl::Exception);
  store.SetRecordNo(1);
  EXPECT_THROW(store.DeleteRecord(), rtl::Exception);
  EXPECT_EQ(store.column(u"ID"), (std::vector<std::string>{"1", "2"}));
}

TEST(RecordStoreProtocolTest, DuplicateColumnNamesGetSuffixes) {
  struct Case {
    std::vector<testing::FieldSpec> fields;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{{u"A", dtInt32}, {u"a", dtInt32}, {u"B", dtInt32}, {u"A", dtInt32}}, {"A", "a_1", "B", "A_2"}},
      {{{u"ID", dtInt32}, {u"ID", dtInt32}, {u"ID", dtInt32}}, {"ID", "ID_1", "ID_2"}},
      {{{u"ID", dtInt32}, {u"ID_1", dtInt32}, {u"ID", dtInt32}, {u"ID", dtInt32}}, {"ID", "ID_1", "ID_2", "ID_3"}},
      {{{u"", dtInt32}, {u"X", dtInt32}}, {"_0", "X"}},
  };
  for (const Case& c : cases) {
    TestStore store(c.fields);
    store.Open();
    std::vector<std::string> names;
    for (Integer i = 0; i < store.Fields().Count(); ++i) names.push_back(rtl::StringToUTF8(store.Fields()[i]->Name()));
    EXPECT_EQ(names, c.names);
  }
}

class CountingStore : public TestStore {
 public:
  using TestStore::TestStore;
  int opens = 0;
  bool failOpen = false;

 protected:
  void InternalOpen(bool DisableInitFields) override {
    ++opens;
    TestStore::InternalOpen(DisableInitFields);
    if (failOpen) throw rtl::Exception(u"open failed");
  }
};

TEST(RecordStoreProtocolTest, OpenCloseAndFailures) {
  CountingStore store({{u"ID", dtInt32}});
  store.rows = {{Variant(1)}};
  store.Open();
  store.Open();
  EXPECT_EQ(store.opens, 1);
  store.Close();
  EXPECT_EQ(store.Fields().Count(), 0);  // unprepared: rebuilt on every open

  store.Prepare();
  store.InitFields();
  store.Open();
  store.Close();
  EXPECT_EQ(store.Fields().Count(), 1);  // prepared: kept
  store.UnPrepare();
  EXPECT_EQ(store.Fields().Count(), 0);

  store.SetFilterText(u"ID = ");
  try {
    store.Open();
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Illegal filter expression");
  }
  EXPECT_FALSE(store.Active());
  EXPECT_EQ(store.GetFirstItem(), nullptr);

  store.SetFilterText(u"");
  store.failOpen = true;
  EXPECT_THROW(store.Open(), rtl::Exception);
  EXPECT_FALSE(store.Active());
  EXPECT_EQ(store.RecordCount(), 0);

  TData plain;
  Byte buffer[8] = {};
  EXPECT_THROW(plain.GetNextRecord(buffer), rtl::EAbstractError);
}

}  // namespace
}  // namespace velmora::dac
