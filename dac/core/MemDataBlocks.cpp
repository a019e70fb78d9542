// The record block allocator of the in-memory store.

#include <cstdlib>
#include <new>

#include "dac/core/MemData.h"

namespace velmora::dac {

using namespace velmora::rtl;

static_assert(sizeof(TBlockHeader) == 20 && sizeof(TItemHeader) == 44, "block and item headers have no gaps");

TBlockManager::~TBlockManager() { FreeAllBlocks(); }

std::size_t TBlockManager::itemStride() const {
  return sizeof(TItemHeader) + static_cast<std::size_t>(RecordSize > 0 ? RecordSize : 0);
}

std::size_t TBlockManager::blockBytes(Word ItemCount) const { return sizeof(TBlockHeader) + ItemCount * itemStride(); }

void TBlockManager::AllocBlock(TBlockHeader*& Block, Word ItemCount, bool StandAloneBlock) {
  void* memory = std::malloc(blockBytes(ItemCount));
  if (memory == nullptr) throw EOutOfMemory(u"Out of memory");
  Block = new (memory) TBlockHeader{ItemCount, 0, nullptr, nullptr};
  if (StandAloneBlock) return;
  Block->Next = FirstBlock;
  if (FirstBlock != nullptr) FirstBlock->Prev = Block;
  FirstBlock = Block;
  FBlocks[reinterpret_cast<const Byte*>(Block)] = {Block, itemStride()};
}

void TBlockManager::ReAllocBlock(TBlockHeader*& Block, Word ItemCount) {
  void* memory = std::malloc(blockBytes(ItemCount));
  if (memory == nullptr) throw EOutOfMemory(u"Out of memory");
  TBlockHeader* old = Block;
  auto* block = new (memory) TBlockHeader{ItemCount, 0, old->Prev, old->Next};
  if (block->Prev != nullptr) block->Prev->Next = block;
  if (block->Next != nullptr) block->Next->Prev = block;
  if (FirstBlock == old) FirstBlock = block;
  FBlocks.erase(reinterpret_cast<const Byte*>(old));
  FBlocks[reinterpret_cast<const Byte*>(block)] = {block, itemStride()};
  std::free(old);
  Block = block;
}

void TBlockManager::FreeBlock(TBlockHeader* Block, bool StandAloneBlock) {
  if (!StandAloneBlock) {
    if (Block->Prev != nullptr) Block->Prev->Next = Block->Next;
    if (Block->Next != nullptr) Block->Next->Prev = Block->Prev;
    if (FirstBlock == Block) FirstBlock = Block->Next;
    FBlocks.erase(reinterpret_cast<const Byte*>(Block));
  }
  std::free(Block);
}

void TBlockManager::FreeAllBlocks() {
  while (FirstBlock != nullptr) {
    TBlockHeader* next = FirstBlock->Next;
    std::free(FirstBlock);
    FirstBlock = next;
  }
  FBlocks.clear();
  FirstFree = nullptr;
}

TItemHeader* TBlockManager::BlockItem(TBlockHeader* Block, Integer Index) const {
  Byte* base = reinterpret_cast<Byte*>(Block) + sizeof(TBlockHeader);
  return reinterpret_cast<TItemHeader*>(base + static_cast<std::size_t>(Index) * itemStride());
}

void TBlockManager::AddFreeBlock() {
  TBlockHeader* block = nullptr;
  AllocBlock(block, DefaultItemCount);
  for (Integer i = 0; i < block->ItemCount; ++i) {
    auto* item = new (BlockItem(block, i)) TItemHeader{};
    item->Prev = nullptr;
    item->Next = FirstFree;
    item->Block = block;
    item->Flag = ItemFree;
    if (FirstFree != nullptr) FirstFree->Prev = item;
    FirstFree = item;
  }
  block->UsedItems = 0;
}

void TBlockManager::AllocItem(TItemHeader*& Item) {
  if (FirstFree == nullptr) AddFreeBlock();
  Item = FirstFree;
  VELMORA_ASSERT(Item->Flag == ItemFree, u"MemData: AllocItem of an item in use");
  Item->Flag = ItemInUse;
  FirstFree = Item->Next;
  if (FirstFree != nullptr) FirstFree->Prev = nullptr;
  ++Item->Block->UsedItems;
}

void TBlockManager::unlinkFree(TItemHeader* Item) {
  if (Item->Prev != nullptr) Item->Prev->Next = Item->Next;
  if (Item->Next != nullptr) Item->Next->Prev = Item->Prev;
  if (FirstFree == Item) FirstFree = Item->Next;
}

void TBlockManager::FreeItem(TItemHeader* Item) {
  VELMORA_ASSERT(Item->Flag == ItemInUse, u"MemData: FreeItem of a free item");
  Item->Flag = ItemFree;
  TBlockHeader* block = Item->Block;
  if (block->UsedItems != 1) {
    Item->Prev = nullptr;
    Item->Next = FirstFree;
    if (FirstFree != nullptr) FirstFree->Prev = Item;
    FirstFree = Item;
    --block->UsedItems;
    return;
  }
  for (Integer i = 0; i < block->ItemCount; ++i) {
    TItemHeader* other = BlockItem(block, i);
    if (other == Item) continue;
    VELMORA_ASSERT(other->Flag == ItemFree, u"MemData: freeing a block with items in use");
    unlinkFree(other);
  }
  FreeBlock(block);
}

void TBlockManager::PutRecord(TItemHeader* Item, const Byte* Rec) const {
  std::memcpy(GetRecordPtr(Item), Rec, static_cast<std::size_t>(RecordSize));
}

void TBlockManager::GetRecord(const TItemHeader* Item, Byte* Rec) const {
  std::memcpy(Rec, GetRecordPtr(const_cast<TItemHeader*>(Item)), static_cast<std::size_t>(RecordSize));
}

Byte* TBlockManager::GetRecordPtr(TItemHeader* Item) const { return reinterpret_cast<Byte*>(Item) + sizeof(TItemHeader); }

void TBlockManager::CopyRecord(const TItemHeader* ItemSrc, TItemHeader* ItemDest) const {
  std::memcpy(GetRecordPtr(ItemDest), GetRecordPtr(const_cast<TItemHeader*>(ItemSrc)),
              static_cast<std::size_t>(RecordSize));
}

bool TBlockManager::IsLiveItem(const TItemHeader* Item) const {
  if (Item == nullptr) return false;
  const auto* address = reinterpret_cast<const Byte*>(Item);
  auto it = FBlocks.upper_bound(address);
  if (it == FBlocks.begin()) return false;
  --it;
  const auto [block, stride] = it->second;
  const Byte* first = it->first + sizeof(TBlockHeader);
  if (address < first) return false;
  const auto distance = static_cast<std::size_t>(address - first);
  if (distance % stride != 0 || distance / stride >= block->ItemCount) return false;
  return Item->Flag == ItemInUse;
}

}  // namespace velmora::dac
