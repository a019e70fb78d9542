// The string heap of the record store.

#include <cstdlib>
#include <cstring>

#include "dac/core/MemData.h"

namespace velmora::dac {

using namespace velmora::rtl;

// Hands out reference-counted buffers and string copies for the record store. A small request is
// rounded up to a class of 8-byte steps and served from that class's free list, or else carved
// from the current root block; a larger one goes straight to malloc. Disposing drops a reference,
// and the last one files a small buffer for reuse or frees a large one. Root blocks form a chain
// that is given back in Clear. Clear does not reach large buffers, so those must be disposed of
// one by one.
const Integer StrHeapBlockSize = 16384;
// A root block starts with the address of the block that was current before it.
const Integer StrHeapBlockDataSize = StrHeapBlockSize - static_cast<Integer>(sizeof(void*));

namespace {

// Every buffer is preceded by its capacity and its reference word (100 free, 101 one
// reference, 101 + n with n more), 4 bytes each.
constexpr Integer kHeaderSize = 8;
constexpr Integer kFreeWord = 100;
constexpr Integer kSmallest = 8 + kHeaderSize;

Integer readInt(const Byte* at) {
  Integer value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void writeInt(Byte* at, Integer value) { std::memcpy(at, &value, sizeof value); }

Integer capacityOf(const Byte* buf) { return readInt(buf - 8); }
void setCapacity(Byte* buf, Integer value) { writeInt(buf - 8, value); }
Integer wordOf(const Byte* buf) { return readInt(buf - 4); }
void setWord(Byte* buf, Integer value) { writeInt(buf - 4, value); }

// A free buffer keeps the next free buffer of its class in its first bytes.
Byte* nextFree(const Byte* buf) {
  Byte* next = nullptr;
  std::memcpy(&next, buf, sizeof next);
  return next;
}

void setNextFree(Byte* buf, Byte* next) { std::memcpy(buf, &next, sizeof next); }

Byte* blockNext(const Byte* block) {
  Byte* next = nullptr;
  std::memcpy(&next, block, sizeof next);
  return next;
}

Byte* blockData(Byte* block) { return block + sizeof(void*); }

Byte* allocOrThrow(std::size_t size) {
  auto* memory = static_cast<Byte*>(std::malloc(size));
  if (memory == nullptr) throw EOutOfMemory(u"Out of memory");
  return memory;
}

// Holds the heap's lock when it has one.
class OptionalLock {
 public:
  explicit OptionalLock(TCriticalSection* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->Enter();
  }
  ~OptionalLock() {
    if (lock_ != nullptr) lock_->Leave();
  }
  OptionalLock(const OptionalLock&) = delete;
  OptionalLock& operator=(const OptionalLock&) = delete;

 private:
  TCriticalSection* lock_;
};

}  // namespace

TStringHeap::~TStringHeap() { Clear(); }

// Carving goes on in the newest block alone, so FFree describes FRoot and is overwritten here.
// Whatever the old block had left must be filed beforehand, or it stays unused until Clear.
void TStringHeap::startRootBlock() {
  Byte* block = allocOrThrow(static_cast<std::size_t>(StrHeapBlockSize));
  std::memcpy(block, &FRoot, sizeof FRoot);
  FRoot = block;
  FFree = StrHeapBlockDataSize;
}

void* TStringHeap::NewBuf(Integer Size) {
  if (Size <= 0) return nullptr;
  OptionalLock lock(FThreadSafetyCS.get());
  return newBufLocked(Size);
}

// Expects Size above zero and the lock, where there is one, already held.
void* TStringHeap::newBufLocked(Integer Size) {
  FEmpty = false;
  // The sum is taken in 64 bits so that adding 7 cannot overflow near the top of Integer. A Size
  // of 13 gives (13 + 7) / 8 = 2, a 16-byte buffer.
  const Integer sizeClass = static_cast<Integer>((static_cast<std::int64_t>(Size) + 7) / 8);
  if (sizeClass > SmallClassCount) {
    Byte* memory = allocOrThrow(static_cast<std::size_t>(Size) + kHeaderSize);
    Byte* buf = memory + kHeaderSize;
    setCapacity(buf, Size);
    setWord(buf, kFreeWord + 1);
    FSysGetMem = true;
    return buf;
  }
  if (Byte* buf = FSmallTab[sizeClass]) {
    FSmallTab[sizeClass] = nextFree(buf);
    setWord(buf, wordOf(buf) + 1);
    return buf;
  }
  const Integer needed = sizeClass * 8 + kHeaderSize;
  if (FRoot == nullptr) {
    startRootBlock();
  } else if (FFree < needed) {
    // The tail of the block is filed as a free buffer of the class that fits it.
    Byte* tail = blockData(FRoot) + (StrHeapBlockDataSize - FFree) + kHeaderSize;
    // Remainders under 16 bytes are dealt with below when they arise, which leaves a tail room for
    // its header and link. With FFree 40 and 48 bytes needed, the class is (40 - 8) / 8 = 4.
    const Integer tailClass = (FFree - kHeaderSize) / 8;
    setCapacity(tail, tailClass * 8);
    setWord(tail, kFreeWord);
    setNextFree(tail, FSmallTab[tailClass]);
    FSmallTab[tailClass] = tail;
    startRootBlock();
  }
  Byte* buf = blockData(FRoot) + (StrHeapBlockDataSize - FFree) + kHeaderSize;
  setCapacity(buf, sizeClass * 8);
  FFree -= needed;
  if (FFree < kSmallest) {
    // A remainder too small for another buffer goes to this one when it stays small.
    const Integer remainder = FFree / 8 * 8;
    // A remainder of 8 makes a 24-byte buffer a 32-byte one. Disposal works the class out from
    // this capacity, so the buffer is later filed under class 4. The limit keeps it from being
    // taken for a malloc buffer and passed to free.
    if (sizeClass * 8 + remainder <= SmallClassCount * 8) setCapacity(buf, sizeClass * 8 + remainder);
    startRootBlock();
  }
  setWord(buf, kFreeWord + 1);
  return buf;
}

void TStringHeap::DisposeBuf(void* Buf) {
  if (Buf == nullptr) return;
  OptionalLock lock(FThreadSafetyCS.get());
  disposeBufLocked(static_cast<Byte*>(Buf));
}

// The stored capacity decides between filing and free, matching the choice newBufLocked made from
// Size. A buffer that is already filed carries 100 and fails the first assertion.
void TStringHeap::disposeBufLocked(Byte* buf) {
  const Integer word = wordOf(buf);
  VELMORA_ASSERT(word >= kFreeWord + 1, u"DisposeBuf failed");
  if (word > kFreeWord + 1) {
    setWord(buf, word - 1);
    return;
  }
  setWord(buf, kFreeWord);
  const Integer sizeClass = static_cast<Integer>((static_cast<std::int64_t>(capacityOf(buf)) + 7) / 8);
  VELMORA_ASSERT(sizeClass != 0, u"SmallTab in DisposeBuf failed");
  if (sizeClass <= SmallClassCount) {
    // The link overwrites the first bytes of the content, so nothing may read the buffer once its
    // last reference is gone.
    setNextFree(buf, FSmallTab[sizeClass]);
    FSmallTab[sizeClass] = buf;
  } else {
    std::free(buf - kHeaderSize);
  }
}

void TStringHeap::AddRef(void* Buf) {
  if (Buf == nullptr) return;
  auto* buf = static_cast<Byte*>(Buf);
  const Integer word = wordOf(buf);
  VELMORA_ASSERT(word > kFreeWord, u"AddRefStr failed");
  setWord(buf, word + 1);
}

Integer TStringHeap::RefCount(const void* Buf) { return wordOf(static_cast<const Byte*>(Buf)) - kFreeWord; }

bool TStringHeap::IsLargeBuf(const void* Buf) {
  return capacityOf(static_cast<const Byte*>(Buf)) > SmallClassCount * 8;
}

char* TStringHeap::AllocStr(const char* Str, bool Trim, Integer Len) {
  if (Str == nullptr) return nullptr;
  Integer length = Len >= 0 ? Len : static_cast<Integer>(std::strlen(Str));
  if (Trim)
    while (length > 0 && Str[length - 1] == ' ') --length;
  auto* result = static_cast<char*>(NewBuf(length + 1));
  std::memcpy(result, Str, static_cast<std::size_t>(length));
  result[length] = 0;
  return result;
}

Char* TStringHeap::AllocWideStr(const Char* Str, bool Trim, Integer Len) {
  if (Str == nullptr) return nullptr;
  Integer length = Len >= 0 ? Len : WideCharLength(Str);
  if (Trim)
    while (length > 0 && Str[length - 1] == u' ') --length;
  auto* result = static_cast<Char*>(NewBuf(length * 2 + 2));
  std::memcpy(result, Str, static_cast<std::size_t>(length) * 2);
  result[length] = 0;
  return result;
}

// The copy is made first because it reads from Str. Str must be null or a buffer of this heap.
char* TStringHeap::ReAllocStr(char* Str, bool Trim) {
  char* result = AllocStr(Str, Trim);
  DisposeBuf(Str);
  return result;
}

void TStringHeap::Clear() {
  if (FEmpty) return;
  OptionalLock lock(FThreadSafetyCS.get());
  while (FRoot != nullptr) {
    // The link to the next block lies inside the block, so it has to be read before the block is
    // freed.
    Byte* next = blockNext(FRoot);
    std::free(FRoot);
    FRoot = next;
  }
  FFree = StrHeapBlockDataSize;
  FSmallTab.fill(nullptr);
  FEmpty = true;
  FSysGetMem = false;
}

// Switching off destroys the lock, so no other thread may be using the heap at that moment.
void TStringHeap::SetThreadSafety(bool Value) {
  if (Value == ThreadSafety()) return;
  if (Value)
    FThreadSafetyCS = std::make_unique<TCriticalSection>();
  else
    FThreadSafetyCS.reset();
}

}  // namespace velmora::dac
