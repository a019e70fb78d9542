// The record block allocator of the in-memory store.

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "dac/core/MemData.h"

namespace velmora::dac {

using namespace velmora::rtl;

static_assert(sizeof(TBlockHeader) == 20 && sizeof(TItemHeader) == 36, "block and item headers have no gaps");

TBlockManager::~TBlockManager() { FreeAllBlocks(); }

std::size_t TBlockManager::blockBytes(Word ItemCount) const { return sizeof(TBlockHeader) + ItemCount * itemStride(); }

namespace {

// Listed blocks start on this boundary inside a chunk, as they would from the system.
constexpr std::size_t kBlockAlign = 16;
constexpr std::size_t kFirstChunkBytes = 64 * 1024;
constexpr std::size_t kLargestChunkBytes = 4 * 1024 * 1024;

std::size_t alignedBytes(std::size_t Bytes) { return (Bytes + kBlockAlign - 1) & ~(kBlockAlign - 1); }

// Memory kept for reuse is unreadable to the address checker until it is handed out again,
// as it would be after a free.
#if defined(__SANITIZE_ADDRESS__)
void poison(void* Memory, std::size_t Bytes) { ASAN_POISON_MEMORY_REGION(Memory, Bytes); }
void unpoison(void* Memory, std::size_t Bytes) { ASAN_UNPOISON_MEMORY_REGION(Memory, Bytes); }
#else
void poison(void*, std::size_t) {}
void unpoison(void*, std::size_t) {}
#endif

void* allocOrThrow(std::size_t Bytes) {
  void* memory = std::malloc(Bytes);
  if (memory == nullptr) throw EOutOfMemory(u"Out of memory");
  return memory;
}

// Large chunks are offered to the kernel for huge pages: filling a store touches every page
// once, and one fault per 2 MiB instead of per 4 KiB is most of the cost of fetching a large
// result. They come from malloc like the rest, so the process heap accounts for them exactly.
constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;

void* allocChunk(std::size_t Bytes) {
  void* chunk = allocOrThrow(Bytes);
  if (Bytes >= 2 * kHugePageBytes) {
    const auto start = (reinterpret_cast<std::uintptr_t>(chunk) + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(chunk) + Bytes) & ~(kHugePageBytes - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  return chunk;
}

}  // namespace

void* TBlockManager::takeBlockMemory(std::size_t& Bytes) {
  Bytes = alignedBytes(Bytes);
  // The smallest kept block that fits: memory comes from a new chunk only when no released
  // block can hold the new one.
  for (auto kept = FKeptBlocks.lower_bound(Bytes); kept != FKeptBlocks.end(); ++kept) {
    if (kept->second.empty()) continue;
    void* memory = kept->second.back();
    kept->second.pop_back();
    Bytes = kept->first;
    if (kept->second.empty()) FKeptBlocks.erase(kept);
    unpoison(memory, Bytes);
    return memory;
  }
  if (FChunkRestBytes < Bytes) {
    if (FNextChunkBytes == 0) FNextChunkBytes = kFirstChunkBytes;
    const std::size_t chunkBytes = std::max(FNextChunkBytes, Bytes);
    FChunks.reserve(FChunks.size() + 1);
    void* chunk = allocChunk(chunkBytes);
    FChunks.emplace_back(chunk, chunkBytes);
    FChunkRest = static_cast<Byte*>(chunk);
    FChunkRestBytes = chunkBytes;
    poison(FChunkRest, FChunkRestBytes);
    FNextChunkBytes = std::min(FNextChunkBytes * 2, kLargestChunkBytes);
  }
  void* memory = FChunkRest;
  FChunkRest += Bytes;
  FChunkRestBytes -= Bytes;
  unpoison(memory, Bytes);
  return memory;
}

void TBlockManager::listBlock(TBlockHeader* Block, std::size_t Bytes) {
  // Blocks cut from a chunk one after another come at rising addresses: hinted at the end, the
  // listing takes constant time instead of a walk down the tree per fetched block.
  FBlocks.insert_or_assign(FBlocks.end(), reinterpret_cast<const Byte*>(Block), TListedBlock{Block, itemStride(), Bytes});
}

void TBlockManager::keepBlockMemory(TBlockHeader* Block) {
  auto listed = FBlocks.find(reinterpret_cast<const Byte*>(Block));
  VELMORA_ASSERT(listed != FBlocks.end(), u"MemData: releasing a block that is not listed");
  const std::size_t bytes = listed->second.Bytes;
  FBlocks.erase(listed);
  if (FBlocks.empty()) {
    // Nothing listed is left: the chunks go back now rather than wait for the store to close.
    releaseChunks();
    return;
  }
  FKeptBlocks[bytes].push_back(Block);
  poison(Block, bytes);
}

std::size_t TBlockManager::ChunkBytes() const {
  std::size_t total = 0;
  for (const auto& chunk : FChunks) total += chunk.second;
  return total;
}

void TBlockManager::releaseChunks() {
  for (const auto& [chunk, bytes] : FChunks) {
    unpoison(chunk, bytes);
    std::free(chunk);
  }
  FChunks.clear();
  FChunkRest = nullptr;
  FChunkRestBytes = 0;
  FNextChunkBytes = 0;
  FKeptBlocks.clear();
}

void TBlockManager::AllocBlock(TBlockHeader*& Block, Word ItemCount, bool StandAloneBlock) {
  if (StandAloneBlock) {
    Block = new (allocOrThrow(blockBytes(ItemCount))) TBlockHeader{ItemCount, 0, nullptr, nullptr};
    return;
  }
  std::size_t bytes = blockBytes(ItemCount);
  Block = new (takeBlockMemory(bytes)) TBlockHeader{ItemCount, 0, nullptr, nullptr};
  Block->Next = FirstBlock;
  if (FirstBlock != nullptr) FirstBlock->Prev = Block;
  FirstBlock = Block;
  listBlock(Block, bytes);
}

void TBlockManager::ReAllocBlock(TBlockHeader*& Block, Word ItemCount) {
  TBlockHeader* old = Block;
  std::size_t bytes = blockBytes(ItemCount);
  auto* block = new (takeBlockMemory(bytes)) TBlockHeader{ItemCount, 0, old->Prev, old->Next};
  if (block->Prev != nullptr) block->Prev->Next = block;
  if (block->Next != nullptr) block->Next->Prev = block;
  if (FirstBlock == old) FirstBlock = block;
  // Listed before the old one goes, so the chunks stay while a block is in them.
  listBlock(block, bytes);
  keepBlockMemory(old);
  Block = block;
}

void TBlockManager::FreeBlock(TBlockHeader* Block, bool StandAloneBlock) {
  if (StandAloneBlock) {
    std::free(Block);
    return;
  }
  if (Block->Prev != nullptr) Block->Prev->Next = Block->Next;
  if (Block->Next != nullptr) Block->Next->Prev = Block->Prev;
  if (FirstBlock == Block) FirstBlock = Block->Next;
  keepBlockMemory(Block);
}

void TBlockManager::FreeAllBlocks() {
  FirstBlock = nullptr;
  FBlocks.clear();
  FirstFree = nullptr;
  releaseChunks();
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
  const TBlockHeader* block = it->second.Block;
  const std::size_t stride = it->second.Stride;
  const Byte* first = it->first + sizeof(TBlockHeader);
  if (address < first) return false;
  const auto distance = static_cast<std::size_t>(address - first);
  if (distance % stride != 0 || distance / stride >= block->ItemCount) return false;
  return Item->Flag == ItemInUse;
}

}  // namespace velmora::dac
