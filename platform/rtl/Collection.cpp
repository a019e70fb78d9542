/*
 * Keeps an ordered list of items in step with the back pointer each item holds: joins go through
 * insertItem and departures through removeItem, whichever side starts them. An item's constructor
 * adds it and its destructor takes it out, so freeing items is how the list empties. Changes end
 * in Update, which is held back while the update count is above zero, so BeginUpdate and EndUpdate
 * must be paired.
 */
#include "platform/rtl/Collection.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

[[noreturn]] void raiseListIndex(int index) {
  throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

}  // namespace

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() {
  if (collection_ != nullptr) collection_->removeItem(this);
}

// Leaving comes first because removeItem clears the back pointer that insertItem then sets. The id
// is assigned afresh on every join.
void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection_ == collection) return;
  if (collection_ != nullptr) collection_->removeItem(this);
  if (collection != nullptr) collection->insertItem(this);
}

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int index) {
  const int current = Index();
  if (current < 0 || index == current) return;
  auto& items = collection_->items_;
  if (index < 0 || index >= static_cast<int>(items.size())) raiseListIndex(index);
  // With A, B, C, D, moving A to 2 first leaves B, C, D and then gives B, C, A, D, so index is the
  // item's final position.
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, this);
  Changed(true);
}

String TCollectionItem::GetDisplayName() const { return ClassName(); }

void TCollectionItem::SetDisplayNameImpl(const String&) { Changed(false); }

void TCollectionItem::Changed(bool allItems) {
  if (collection_ == nullptr || collection_->updateCount_ != 0) return;
  collection_->Update(allItems ? nullptr : this);
}

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

TCollection::TCollection(const TClassInfo& itemClass) : itemClass_(&itemClass) {
  if (!itemClass.InheritsFrom(&TCollectionItem::StaticClass())) {
    throw EInvalidCast(itemClass.ClassName() + u" is not a collection item class");
  }
}

// The loop ends because each freed item removes itself in its destructor. Virtual calls such as
// Deleting no longer reach a descendant's override here.
TCollection::~TCollection() {
  // No change events while the collection itself goes.
  ++updateCount_;
  while (!items_.empty()) TObject::Free(items_.back());
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) raiseListIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

TCollectionItem* TCollection::Add() {
  auto* created = itemClass_->Create(this);
  return static_cast<TCollectionItem*>(created);
}

TCollectionItem* TCollection::Insert(int index) {
  // Count() is allowed and leaves the item at the end. The check precedes Add so that a bad index
  // creates nothing.
  if (index < 0 || index > Count()) raiseListIndex(index);
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int index) { TObject::Free(Items(index)); }

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  try {
    while (!items_.empty()) TObject::Free(items_.back());
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(Integer id) const {
  const auto found = std::find_if(items_.begin(), items_.end(), [id](auto* item) { return item->id_ == id; });
  return found == items_.end() ? nullptr : *found;
}

void TCollection::BeginUpdate() { ++updateCount_; }

void TCollection::EndUpdate() {
  if (updateCount_ > 0) --updateCount_;
  Changed();
}

void TCollection::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TCollection*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Without this, Clear would destroy the very items about to be copied.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    for (TCollectionItem* item : other->items_) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::Added(TCollectionItem*) {}

void TCollection::Deleting(TCollectionItem*) {}

void TCollection::insertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  // Clear does not reset the counter: after items 0, 1 and 2 are cleared, the next one gets 3.
  item->id_ = nextId_++;
  Added(item);
  Changed();
}

void TCollection::removeItem(TCollectionItem* item) {
  // Deleting still sees the item in the list with its back pointer set.
  Deleting(item);
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->collection_ = nullptr;
  Changed();
}

}  // namespace velmora::rtl
