/*
 * Stores ten-byte keys in one growable byte buffer and, in the most derived list, keeps an object
 * pointer beside each key. The base class moves items through virtual calls for their address,
 * size and count, so its shifting and sorting need no knowledge of the item type. The object list
 * overrides the exchange, delete and capacity steps to apply the same change to its pointer
 * vector, which keeps keys and objects paired. Adding an item secures capacity first, then raises
 * the count, then writes the slot.
 */
#include "report/engine/frxStorage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

namespace velmora::report::frxStorage {

using namespace rtl;

// --- TfrxArray ---------------------------------------------------------------------------

void TfrxArray::CheckIndex(Integer index) const {
  VELMORA_ASSERT(index >= 0 && index < GetCount(), u"Index out of bounds");
}

// The index is checked against the old count, then items shift from the end down so none is
// overwritten before it is copied. Inserting x at 1 into a, b, c moves c to 3 and b to 2, then
// writes x. The item must not point into this array, as SetCount may reallocate the storage.
void TfrxArray::InsertAt(Integer index, const std::byte* item) {
  CheckIndex(index);
  const Integer size = GetItemSize();
  SetCount(GetCount() + 1);
  for (Integer i = GetCount() - 1; i > index; --i) std::memcpy(GetItemPointer(i), GetItemPointer(i - 1), size);
  std::memcpy(GetItemPointer(index), item, size);
}

void TfrxArray::GetAt(Integer index, std::byte* buffer) {
  CheckIndex(index);
  std::memcpy(buffer, GetItemPointer(index), GetItemSize());
}

void TfrxArray::Delete(Integer index) {
  CheckIndex(index);
  const Integer size = GetItemSize();
  // Runs upward, the opposite of InsertAt, so each item is copied down before its own slot is
  // overwritten.
  for (Integer i = index; i < GetCount() - 1; ++i) std::memcpy(GetItemPointer(i), GetItemPointer(i + 1), size);
  SetCount(GetCount() - 1);
}

void TfrxArray::Exchange(Integer index1, Integer index2) {
  const Integer size = GetItemSize();
  std::vector<std::byte> scratch(size);
  std::memcpy(scratch.data(), GetItemPointer(index1), size);
  std::memcpy(GetItemPointer(index1), GetItemPointer(index2), size);
  std::memcpy(GetItemPointer(index2), scratch.data(), size);
}

void TfrxArray::Sort(const TfrxArrayCompare& compare, Integer min, Integer max) {
  if (min >= max) return;
  // The pivot is a copy because the exchanges below may move the middle item. Keys 3, 1, 2 take
  // pivot 1: the first exchange gives 1, 3, 2, and the call for items 1 to 2 finishes with 1, 2,
  // 3.
  std::vector<std::byte> pivot(GetItemSize());
  GetAt((min + max) / 2, pivot.data());
  Integer i = min;
  Integer j = max;
  while (i <= j) {
    while (compare(GetItemPointer(i), pivot.data()) < 0) ++i;
    while (compare(pivot.data(), GetItemPointer(j)) < 0) --j;
    if (i <= j) {
      // A virtual call, so a derived list can move its companion data along with the bytes.
      Exchange(i, j);
      ++i;
      --j;
    }
  }
  if (min < j) Sort(compare, min, j);
  if (i < max) Sort(compare, i, max);
}

void TfrxArray::FillRange(Integer first, Integer last) {
  const std::byte fill = GetZero() ? std::byte{0} : std::byte{255};
  const Integer size = GetItemSize();
  for (Integer i = first; i <= last; ++i) std::memset(GetItemPointer(i), static_cast<int>(fill), size);
}

// --- TfrxBaseArray -------------------------------------------------------------------------

void TfrxBaseArray::SetCount(Integer value) {
  // Capacity changes while FCount is still the old count, so SetCapacity can fill the slots being
  // added. Lowering the count keeps the capacity.
  if (value != FCount && value > FCapacity) SetCapacity(value);
  FCount = value;
}

void TfrxBaseArray::Clear() {
  SetCount(0);
  SetCapacity(0);
}

// Starting from 0 the capacity runs 4, 8, 12, 28, 44, 60, 76, 95.
void TfrxBaseArray::Grow() {
  Integer delta = 4;
  if (FCapacity > 64)
    delta = FCapacity / 4;
  else if (FCapacity > 8)
    delta = 16;
  SetCapacity(FCapacity + delta);
}

// --- TfrxExtArrayBase --------------------------------------------------------------------

void TfrxExtArrayBase::Append(Extended value) {
  // Growing in steps comes first; SetCount alone would raise the capacity by just one and resize
  // on every append.
  if (FCapacity < FCount + 1) Grow();
  SetCount(FCount + 1);
  SetItem(FCount - 1, value);
}

void TfrxExtArrayBase::Insert(Integer index, Extended value) {
  if (FCapacity < FCount + 1) Grow();
  std::byte item[kItemSize];
  std::memcpy(item, &value, kItemSize);
  InsertAt(index, item);
}

// --- TfrxExtArray ----------------------------------------------------------------------------

std::byte* TfrxExtArray::GetItemPointer(Integer index) { return FArray.data() + std::size_t(index) * kItemSize; }

void TfrxExtArray::SetCapacity(Integer value) {
  FArray.resize(std::size_t(std::max(value, 0)) * kItemSize);
  // Refills every spare slot, not just the new ones, so bytes left behind by deleted items are
  // overwritten too.
  if (FCount <= value - 1) FillRange(FCount, value - 1);
  TfrxExtArrayBase::SetCapacity(value);
}

Extended TfrxExtArray::GetItem(Integer index) {
  CheckIndex(index);
  // Zeroed first because only kItemSize bytes are copied, and an Extended may take more room in
  // memory.
  Extended value = 0;
  std::memcpy(&value, GetItemPointer(index), kItemSize);
  return value;
}

void TfrxExtArray::SetItem(Integer index, Extended value) {
  CheckIndex(index);
  std::memcpy(GetItemPointer(index), &value, kItemSize);
}

// --- TfrxExtendedObjectList ----------------------------------------------------------------

TfrxExtendedObjectList::~TfrxExtendedObjectList() { Clear(); }

void TfrxExtendedObjectList::Clear() {
  if (FFreeObjects) {
    // An object may sit beside more than one key; it is freed once.
    std::set<TObject*> freed;
    for (Integer i = 0; i < FCount; ++i) {
      TObject* object = FObjectList[i];
      if (object != nullptr && freed.insert(object).second) TObject::Free(object);
    }
  }
  // The base Clear then reaches SetCapacity(0) through a virtual call, which empties this vector
  // as well.
  std::fill(FObjectList.begin(), FObjectList.end(), nullptr);
  TfrxExtArray::Clear();
}

void TfrxExtendedObjectList::Exchange(Integer index1, Integer index2) {
  TfrxExtArray::Exchange(index1, index2);
  std::swap(FObjectList[index1], FObjectList[index2]);
}

void TfrxExtendedObjectList::Delete(Integer index) {
  CheckIndex(index);
  // The pointers shift while FCount is still the old count; the base Delete lowers it afterwards.
  for (Integer i = index; i < FCount - 1; ++i) FObjectList[i] = FObjectList[i + 1];
  FObjectList[FCount - 1] = nullptr;
  TfrxExtArray::Delete(index);
}

void TfrxExtendedObjectList::SetCapacity(Integer value) {
  FObjectList.resize(std::size_t(std::max(value, 0)), nullptr);
  TfrxExtArray::SetCapacity(value);
}

void TfrxExtendedObjectList::AppendObject(Extended value, TObject* object) {
  // Append has already raised FCount and, through SetCapacity, lengthened FObjectList, so the new
  // slot is FCount - 1.
  Append(value);
  FObjectList[FCount - 1] = object;
}

void TfrxExtendedObjectList::InsertObject(Integer index, Extended value, TObject* object) {
  // InsertAt refuses an index equal to the count, so the first item must be appended; the index is
  // ignored here.
  if (FCount == 0) {
    AppendObject(value, object);
    return;
  }
  Insert(index, value);
  // Repeats for the pointers the shift that Insert has just made for the keys.
  for (Integer i = FCount - 1; i > index; --i) FObjectList[i] = FObjectList[i - 1];
  FObjectList[index] = object;
}

TObject* TfrxExtendedObjectList::GetObject(Integer index) const {
  CheckIndex(index);
  return FObjectList[index];
}

void TfrxExtendedObjectList::SetObject(Integer index, TObject* object) {
  CheckIndex(index);
  FObjectList[index] = object;
}

// Keys 10.001 and 10.004 both round to 1000 and count as equal, while 10.006 gives 1001 and sorts
// after them. An empty list passes -1 as the upper bound, and Sort returns at once.
void TfrxExtendedObjectList::SortList() {
  Sort(
      [](const std::byte* item1, const std::byte* item2) -> Integer {
        Extended key1 = 0, key2 = 0;
        std::memcpy(&key1, item1, kItemSize);
        std::memcpy(&key2, item2, kItemSize);
        const Int64 rounded1 = Round(key1 * 100);
        const Int64 rounded2 = Round(key2 * 100);
        if (rounded1 > rounded2) return 1;
        if (rounded1 < rounded2) return -1;
        return 0;
      },
      0, FCount - 1);
}

}  // namespace velmora::report::frxStorage
