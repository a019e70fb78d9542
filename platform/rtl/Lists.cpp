/*
 * Keeps untyped pointers in one vector and reports arrivals and departures through the virtual
 * Notify. Removal by index, value or shrinking count ends in Delete, so a descendant sees the same
 * lnDeleted whichever way an item goes. The owning list hooks in there and frees the object on
 * lnDeleted, while Extract reports lnExtracted and leaves it alive.
 */
#include "platform/rtl/Lists.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

void TList::checkIndex(Integer index) const {
  if (index < 0 || index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

void* TList::Items(Integer index) const {
  checkIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

// Storing the pointer already there must do nothing: an owning list would otherwise free the
// object it goes on holding. The slot is changed before either notification, so a handler already
// finds the new item.
void TList::SetItems(Integer index, void* item) {
  checkIndex(index);
  void*& slot = items_[static_cast<std::size_t>(index)];
  if (slot == item) return;
  void* old = slot;
  slot = item;
  if (old) Notify(old, lnDeleted);
  if (item) Notify(item, lnAdded);
}

Integer TList::Add(void* item) {
  // Lists start at four slots: most hold a handful of items, and growing one slot at a
  // time costs a reallocation per item at first.
  if (items_.capacity() == 0) items_.reserve(4);
  items_.push_back(item);
  if (item) Notify(item, lnAdded);
  return Count() - 1;
}

void TList::Insert(Integer index, void* item) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  items_.insert(items_.begin() + index, item);
  if (item) Notify(item, lnAdded);
}

// The item leaves the vector before Notify, so an object freed by the handler is no longer in the
// list while its destructor runs.
void TList::Delete(Integer index) {
  checkIndex(index);
  void* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  if (item) Notify(item, lnDeleted);
}

// With duplicates, only the first occurrence goes, since IndexOf searches from the front.
Integer TList::Remove(void* item) {
  const Integer index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void* TList::Extract(void* item) {
  const Integer index = IndexOf(item);
  if (index < 0) return nullptr;
  items_.erase(items_.begin() + index);
  Notify(item, lnExtracted);
  return item;
}

Integer TList::IndexOf(void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<Integer>(it - items_.begin());
}

// newIndex is the item's final place, after the gap has closed: moving 0 to 2 in A B C D gives B C
// A D. The item never leaves as far as Notify is concerned, so nothing is freed.
void TList::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  checkIndex(curIndex);
  checkIndex(newIndex);
  void* item = items_[static_cast<std::size_t>(curIndex)];
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, item);
}

void TList::SetCount(Integer newCount) {
  if (newCount < 0) throw EListError(u"List count out of bounds (" + IntToStr(newCount) + u")");
  if (newCount > Count()) items_.resize(static_cast<std::size_t>(newCount), nullptr);
  // From the end, so that a handler sees the list without the items already gone.
  while (Count() > newCount) Delete(Count() - 1);
}

void TList::Clear() { SetCount(0); }

void TList::Sort(const TListSortCompare& compare) {
  std::stable_sort(items_.begin(), items_.end(), [&compare](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::Notify(void*, TListNotification) {}

TObjectList::~TObjectList() { Clear(); }

// Ownership is read at the moment of deletion, so SetOwnsObjects also decides for items added
// earlier.
void TObjectList::Notify(void* item, TListNotification action) {
  if (ownsObjects_ && action == lnDeleted) TObject::Free(static_cast<TObject*>(item));
  TList::Notify(item, action);
}

}  // namespace velmora::rtl
