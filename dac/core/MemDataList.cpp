// The in-memory record list: items in presentation order, visibility, numbering, bookmarks
// and the record operations.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "dac/core/MemData.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// Generations of items across the process; the first one drawn is 2.
std::atomic<Integer> refreshCounter{1};

// Values of these types live in the string heap, which lets FreeData drop them together instead of
// one at a time.
bool isHeapKind(Word type) { return type == dtExtAStr || type == dtExtWStr || type == dtExtVarBytes; }

// The items of the list from First on, as a range.
struct ListItems {
  struct Iterator {
    TItemHeader* item;
    TItemHeader* operator*() const { return item; }
    Iterator& operator++() {
      item = item->Next;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return item != other.item; }
  };
  TItemHeader* First;
  Iterator begin() const { return {First}; }
  Iterator end() const { return {nullptr}; }
};

}  // namespace

TMemData::TMemData() : BlockMan(std::make_unique<TBlockManager>()) { TMemData::InitData(); }

TMemData::~TMemData() { Close(); }

// Links Item in front of Before, or at the end of the list when Before is null. Item must not be
// in the list yet.
void TMemData::linkBefore(TItemHeader* Item, TItemHeader* Before) {
  if (Item->FilterResult == fsOmitted) someOmitted_ = true;
  // The position tree and the links have to describe the same order, so both change together here
  // and in unlink. If they drifted apart, numbers taken from the tree would belong to other
  // records.
  if (positions_ != nullptr) {
    positions_->InsertBefore(Item, Before);
    noteUnplaced(Item);
  }
  if (Before == nullptr) {
    Item->Prev = LastItem;
    Item->Next = nullptr;
    if (LastItem != nullptr) LastItem->Next = Item;
    LastItem = Item;
    if (FirstItem == nullptr) FirstItem = Item;
    return;
  }
  Item->Next = Before;
  Item->Prev = Before->Prev;
  if (Before->Prev != nullptr) Before->Prev->Next = Item;
  Before->Prev = Item;
  if (FirstItem == Before) FirstItem = Item;
}

void TMemData::unlink(TItemHeader* Item) {
  if (positions_ != nullptr) {
    positions_->Erase(Item);
    forgetUnplaced(Item);
  }
  if (Item->Prev != nullptr) Item->Prev->Next = Item->Next;
  if (Item->Next != nullptr) Item->Next->Prev = Item->Prev;
  if (FirstItem == Item) FirstItem = Item->Next;
  if (LastItem == Item) LastItem = Item->Prev;
  // A null Prev on an item other than FirstItem is how SetToItem and RemoveRecord recognise one
  // that is out of the list.
  Item->Prev = nullptr;
  Item->Next = nullptr;
}

// Frees the item with its values and its rollback copy, after clearing the cursor, the unchecked
// items and the number cache of pointers to it. Count and numbers are left as they were;
// RemoveRecord corrects both afterwards.
void TMemData::RemoveItem(TItemHeader* Item) {
  if (Item == FirstItem && Item == LastItem) {
    CurrentItem = nullptr;
    FBOF = true;
    FEOF = true;
  } else if (Item == CurrentItem) {
    // The cursor passes to the next record, or to the previous one when the last is removed.
    // RemoveRecord then renumbers from there.
    CurrentItem = Item->Next != nullptr ? Item->Next : Item->Prev;
  }
  unlink(Item);
  if (Item == unnumberedItem_) unnumberedItem_ = nullptr;
  uncheckedItems_.erase(std::remove(uncheckedItems_.begin(), uncheckedItems_.end(), Item), uncheckedItems_.end());
  FRecordNoCache.clear();
  FreeComplexFields(ItemRecord(Item), true);
  if (RollbackOf(Item) != nullptr) freeRollback(Item);
  BlockMan->FreeItem(Item);
}

void TMemData::releaseItemValues(TItemHeader* Item) { FreeComplexFields(ItemRecord(Item), true); }

void TMemData::freeRollback(TItemHeader* Item) {
  TItemHeader* rollback = RollbackOf(Item);
  releaseItemValues(rollback);
  BlockMan->FreeItem(rollback);
  setRollback(Item, nullptr);
}

TItemHeader* TMemData::RollbackOf(const TItemHeader* Item) const {
  if (rollbacks_.empty()) return nullptr;
  auto found = rollbacks_.find(Item);
  return found == rollbacks_.end() ? nullptr : found->second;
}

// A null Rollback erases the entry, so an empty map means that no item has a copy and RollbackOf
// can answer without a search.
void TMemData::setRollback(const TItemHeader* Item, TItemHeader* Rollback) {
  if (Rollback != nullptr)
    rollbacks_[Item] = Rollback;
  else if (!rollbacks_.empty())
    rollbacks_.erase(Item);
}

// Resets pointers and flags without freeing what they refer to, so FreeData must release items,
// cache and blocks before it calls this.
void TMemData::InitData() {
  TData::InitData();
  FirstItem = nullptr;
  LastItem = nullptr;
  CurrentItem = nullptr;
  Cache = nullptr;
  LastCacheItem = nullptr;
  FRowsFetched = 0;
  FOrderSaved = false;
  rollbacks_.clear();
  BlockMan->FirstFree = nullptr;
  FRecordNoCache.clear();
  placeNumbered_ = false;
  placeNumbersOwed_ = false;
  unnumberedItem_ = nullptr;
  uncheckedItems_.clear();
  dropPositions();
  listUnordered_ = false;
  numbersStale_ = false;
  // A new generation makes bookmarks taken earlier fall back on their record number, since their
  // Item may point into blocks that are gone.
  FRefreshIteration = ++refreshCounter;
}

void TMemData::FreeData() {
  // Values are released item by item when a complex field lives outside the string heap, or when
  // there are large buffers, which the heap's Clear does not free. With small strings alone the
  // walk is spared.
  bool releaseEach = false;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    const TFieldDesc& field = *Fields().Items(i);
    if (!field.IsComplex()) continue;
    if (!isHeapKind(field.DataType()) || StringHeap().SysGetMem()) releaseEach = true;
  }
  // Without large buffers the heap goes as a whole, and the heap-held strings with it.
  if (!StringHeap().SysGetMem()) StringHeap().Clear();
  if (releaseEach) {
    for (TItemHeader* item = FirstItem; item != nullptr; item = item->Next) releaseItemValues(item);
    // Rollback copies are not in the list and are reached here through the cache, so this has to
    // run before the cache entries are freed.
    for (TCacheItem* entry = Cache; entry != nullptr; entry = entry->Next)
      if (TItemHeader* rollback = RollbackOf(entry->Item)) releaseItemValues(rollback);
  }
  while (Cache != nullptr) {
    TCacheItem* next = Cache->Next;
    FreeCacheItem(Cache);
    Cache = next;
  }
  LastCacheItem = nullptr;
  StringHeap().Clear();
  BlockMan->FreeAllBlocks();
  InitData();
}

bool TMemData::needsCalcBuffer() const {
  // A range may run over a calculated index field.
  if (FilterFunc || FilterMDFunc || FilterRangeFunc) return true;
  TExpressionNode* expression = FilterExpression();
  return expression != nullptr && expression->UseCalculatedFields;
}

// The buffer is reused from record to record and keeps its old bytes. A change of record size is
// what makes it start again from zeros.
Byte* TMemData::calcBuffer(std::vector<Byte>& Buffer) {
  const auto size = static_cast<std::size_t>(RecordSize() + CalcRecordSize());
  if (Buffer.size() != size) Buffer.assign(size, 0);
  return Buffer.data();
}

// The verdict is stored in the item, so later calls answer from FilterResult until something
// resets it. While refilter_ is set the stored verdict is ignored and the record is tested again.
// A null Item counts as omitted.
bool TMemData::OmitRecord(TItemHeader* Item) {
  if (Item == nullptr) return true;
  if (Item->FilterResult != fsNotChecked && !refilter_) return Item->FilterResult == fsOmitted;
  bool omit = false;
  // With cached updates the status is tested first, and a record of an unwanted status does not
  // reach the filters.
  if (FCachedUpdates && !FFilterItemTypes.Contains(Item->Status)) {
    omit = true;
  } else {
    Byte* record = ItemRecord(Item);
    // Stored records have no calculated part. When a filter may need one, a complete record is put
    // together in FCalcRecBuf and tested in place of the stored one.
    if (CalcRecordSize() > 0 && needsCalcBuffer()) {
      Byte* calc = calcBuffer(FCalcRecBuf);
      if (OnGetCachedBuffer)
        OnGetCachedBuffer(calc, record);
      else
        std::memcpy(calc, record, static_cast<std::size_t>(RecordSize()));
      record = calc;
    }
    FilterRecBuf = record;
    TExpressionNode* expression = FilterExpression();
    omit = (FilterFunc && !FilterFunc(record)) || (FilterMDFunc && !FilterMDFunc(record)) ||
           (expression != nullptr && !FFilterCondition->Matches()) || (FilterRangeFunc && !FilterRangeFunc(record));
  }
  Item->FilterResult = omit ? fsOmitted : fsNotOmitted;
  // Once a record is hidden, places in the tree no longer equal visible numbers. The flag keeps
  // positionsNumber from using them until a renumbering finds nothing hidden.
  if (omit) someOmitted_ = true;
  return omit;
}

bool TMemData::GetEof() const { return CurrentItem == nullptr && FEOF; }

bool TMemData::GetBof() const { return CurrentItem == nullptr && FBOF; }

// Stands before the first record with no current item. FEOF is cleared only if there are records,
// so an empty list can be at both ends at once.
void TMemData::SetToBegin() {
  CurrentItem = nullptr;
  FBOF = true;
  if (FirstItem != nullptr) FEOF = false;
}

void TMemData::SetToEnd() {
  CurrentItem = nullptr;
  FEOF = true;
  if (FirstItem != nullptr) FBOF = false;
}

// Moves to the next visible record. Running off the end leaves CurrentItem null and FEOF set, and
// from there GetPriorRecord starts again at LastItem. A null RecBuf moves the cursor without
// copying the record.
void TMemData::GetNextRecord(Byte* RecBuf) {
  if (GetEof()) return;
  TItemHeader* item;
  if (GetBof()) {
    FBOF = false;
    item = FirstItem;
  } else {
    item = CurrentItem != nullptr ? CurrentItem->Next : FirstItem;
  }
  while (item != nullptr && OmitRecord(item)) item = item->Next;
  CurrentItem = item;
  if (item == nullptr) {
    FEOF = true;
    return;
  }
  if (RecBuf != nullptr) GetRecord(RecBuf);
}

void TMemData::GetPriorRecord(Byte* RecBuf) {
  if (GetBof()) return;
  TItemHeader* item;
  if (GetEof()) {
    FEOF = false;
    item = LastItem;
  } else {
    item = CurrentItem != nullptr ? CurrentItem->Prev : LastItem;
  }
  while (item != nullptr && OmitRecord(item)) item = item->Prev;
  CurrentItem = item;
  if (item == nullptr) {
    FBOF = true;
    return;
  }
  if (RecBuf != nullptr) GetRecord(RecBuf);
}

// A current record that has become hidden is passed over for the next visible one. GetNextRecord
// calls back with an item it has just found visible, so the two do not call each other endlessly.
void TMemData::GetRecord(Byte* RecBuf) {
  if (GetBof() || GetEof()) return;
  if (CurrentItem == nullptr || OmitRecord(CurrentItem)) {
    GetNextRecord(RecBuf);
    return;
  }
  BlockMan->GetRecord(CurrentItem, RecBuf);
}

void TMemData::PutRecord(const Byte* RecBuf) {
  VELMORA_ASSERT(CurrentItem != nullptr, u"MemData: PutRecord without a current record");
  FRecordNoCache.clear();
  // The stored verdict was reached on the old values. Under numbering by place the item is also
  // noted below, so that numberByPlace can test it again.
  CurrentItem->FilterResult = fsNotChecked;
  BlockMan->PutRecord(CurrentItem, RecBuf);
  if (positions_ != nullptr) noteUnplaced(CurrentItem);
  if (placeNumbered_ && CurrentItem != unnumberedItem_) noteUnchecked(CurrentItem);
}

// The numbers are a cache of positions: reading them may first bring them up to date.
Integer TMemData::GetRecordNo() const { return const_cast<TMemData*>(this)->currentNumber(); }

Integer TMemData::GetRecordCount() const { return const_cast<TMemData*>(this)->settledCount(); }

bool TMemData::hidesNothing() const {
  return !refilter_ && !FCachedUpdates && !FilterFunc && !FilterMDFunc && !FilterRangeFunc &&
         FilterExpression() == nullptr;
}

// Places stand in for numbers while the stored numbers are behind and nothing is hidden; the third
// record in the tree is then number 3.
bool TMemData::positionsNumber() const {
  return (numbersStale_ || placeNumbersOwed_) && positions_ != nullptr && !someOmitted_ && hidesNothing();
}

// Order is relative: the number shown is Order + FRecordNoOffset. That lets a change near the
// front shift the records after it by moving the offset alone. An Order of 4 with an offset of -1
// reads as 3.
Integer TMemData::currentNumber() {
  if (CurrentItem == nullptr) return 0;
  if (positionsNumber() && positions_->Holds(CurrentItem))
    return static_cast<Integer>(positions_->PositionOf(CurrentItem)) + 1;
  settleNumbers();
  return CurrentItem->Order + FRecordNoOffset;
}

Integer TMemData::settledCount() {
  if (positionsNumber()) return static_cast<Integer>(positions_->Size());
  settleNumbers();
  return FRecordCount;
}

TItemHeader* TMemData::nearestVisible(TItemHeader* From, bool Forwards) {
  while (From != nullptr && OmitRecord(From)) From = Forwards ? From->Next : From->Prev;
  return From;
}

// The first full renumbering also copies the present Order values into SavedOrder, so it is not
// put off. Once FOrderSaved is set, a sorted store that hides nothing can wait.
bool TMemData::deferNumbering(const TItemHeader* Item, Integer Mode) const {
  return !FIndexFields.empty() && FOrderSaved && (Mode == 2 || Item != nullptr) && hidesNothing();
}

bool TMemData::placeNumberingApplies() const { return !FIndexFields.empty() && !FOrderSaved && hidesNothing(); }

void TMemData::writePlaceNumbers() {
  if (!placeNumbersOwed_) return;
  placeNumbersOwed_ = false;
  // Starting at 1 less the offset makes Order + FRecordNoOffset equal the place: with an offset of
  // 2 the items get -1, 0, 1 and read as 1, 2, 3. A record just linked in takes no number, so its
  // neighbours get those they had before it came.
  Integer number = 1 - FRecordNoOffset;
  for (TItemHeader* item = FirstItem; item != nullptr; item = item->Next)
    if (item != unnumberedItem_) item->Order = number++;
}

// Owed numbers are written out first, because the stepwise renumbering that takes over reads Order
// from the neighbours.
void TMemData::leavePlaceNumbering() {
  writePlaceNumbers();
  placeNumbered_ = false;
  uncheckedItems_.clear();
}

// Does the work of a stepwise renumbering without walking the list. It moves FRecordNoOffset and
// settles open filter verdicts as the steps would, then leaves the Order values owed to
// writePlaceNumbers. False means that the steps must run instead.
bool TMemData::numberByPlace(TItemHeader* Item, Integer Mode) {
  if (!placeNumbered_ || Mode == 2 || !placeNumberingApplies()) return false;
  if (Item == nullptr) return true;
  // The steps run where the tree cannot give the places, and number a record left alone
  // afresh.
  if (positions_ == nullptr || !positions_->Holds(Item) ||
      positions_->Size() != static_cast<std::size_t>(FRecordCount) || (Item->Prev == nullptr && Item->Next == nullptr))
    return false;
  // After an insertion at place 3 with offset 0, the next record is fourth but still carries 3, so
  // reference is 3. After a deletion with Item now at place 3, the next record is fourth and still
  // carries 5.
  const auto place = static_cast<Integer>(positions_->PositionOf(Item)) + 1;
  // The steps measure from a neighbour's number as it stood before the change: a record
  // inserted at Item's place pushed the next one on by one place, one deleted drew it back.
  const Integer reference =
      Item->Next != nullptr ? (Mode == 1 ? place + 2 : place) - FRecordNoOffset : place - 1 - FRecordNoOffset;
  // A number written in by other means than numbering (a forward-only store hands its last
  // record's number on) leaves the rest to the steps.
  if (!placeNumbersOwed_ && (Item->Next != nullptr ? Item->Next : Item->Prev)->Order != reference) return false;
  // The places the steps pass, each record checked against the filter on the way.
  Integer first = 1;
  Integer last = FRecordCount;
  // This is the same test for the nearer end as in RenumberItems, so both ways arrive at the same
  // offset. With 10 records and offset 0, a reference above 5 goes forwards.
  if (reference > (FRecordCount + FRecordNoOffset) / 2) {
    // Forwards, numbering on from the record before Item.
    if (Item->Prev == nullptr) FRecordNoOffset = 0;
    first = place - 1;
  } else {
    // Backwards, each number one below the next record's old one.
    if (Item->Next == nullptr)
      FRecordNoOffset = 0;
    else
      FRecordNoOffset += Mode == 1 ? -1 : 1;
    last = place + 1;
  }
  // Records outside the span keep their open verdict and stay listed for a later call. The tree
  // lookup is spared for those that have been tested in the meantime.
  for (auto unchecked = uncheckedItems_.begin(); unchecked != uncheckedItems_.end();) {
    TItemHeader* item = *unchecked;
    if (item->FilterResult == fsNotChecked) {
      const auto at = static_cast<Integer>(positions_->PositionOf(item)) + 1;
      if (at < first || at > last) {
        ++unchecked;
        continue;
      }
      OmitRecord(item);
    }
    unchecked = uncheckedItems_.erase(unchecked);
  }
  placeNumbersOwed_ = true;
  return true;
}

// Must run before Order or FRecordCount is read. Place numbers are written even when a full
// renumbering follows, as that one may copy Order into SavedOrder.
void TMemData::settleNumbers() {
  writePlaceNumbers();
  if (!numbersStale_) return;
  numbersStale_ = false;
  if (FirstItem == nullptr) {
    FRecordNoCache.clear();
    FRecordCount = 0;
    return;
  }
  renumberList(ListItems{FirstItem});
}

// Needed before the links are changed by other means than linkBefore and unlink. Owed numbers
// follow the present order and could not be worked out after it is gone, and the tree would not
// follow the change.
void TMemData::prepareRelink() {
  settleNumbers();
  leavePlaceNumbering();
  dropPositions();
}

// Mode 2 renumbers the whole list, 0 follows the insertion of Item, and 1 follows a deletion, with
// Item the record now beside the gap. Deferral and numbering by place are tried before any walk.
// For modes 0 and 1 the caller has already adjusted FRecordCount.
void TMemData::RenumberItems(TItemHeader* Item, Integer Mode) {
  FRecordNoCache.clear();
  // In a sorted store a record moves anywhere, and numbering from it would walk half the list
  // each time; one renumbering when a number is next read gives every record the same number.
  if (deferNumbering(Item, Mode)) {
    numbersStale_ = true;
    unnumberedItem_ = nullptr;
    return;
  }
  if (numberByPlace(Item, Mode)) {
    unnumberedItem_ = nullptr;
    return;
  }
  // The steps read the numbers from the items; Item has none among them yet.
  leavePlaceNumbering();
  unnumberedItem_ = nullptr;
  // An owed renumbering gives every record its number from scratch; a step from Item would
  // then count Item's arrival or departure a second time.
  if (numbersStale_ && Mode != 2) {
    settleNumbers();
    return;
  }
  numbersStale_ = false;
  // A deletion that empties the list arrives here without an Item, its count already lowered by
  // RemoveRecord.
  if (Mode != 2 && Item == nullptr) return;
  if (Mode == 2 && FirstItem == nullptr) {
    FRecordCount = 0;
    return;
  }
  if (Mode == 2) {
    renumberList(ListItems{FirstItem});
    return;
  }
  // The neighbour's old number tells which end is nearer, so that the shorter side is walked. With
  // 100 records and offset 0, a neighbour numbered 80 leads forwards to the end, and one numbered
  // 20 back to the start.
  Integer reference = 1;
  if (Item->Next != nullptr) {
    reference = Item->Next->Order;
  } else if (Item->Prev != nullptr) {
    reference = Item->Prev->Order;
  } else {
    Item->Order = OmitRecord(Item) ? 0 : 1;
    FRecordNoOffset = 0;
    // A record alone starts the numbering by place, and nothing is hidden.
    placeNumbered_ = Item->Order == 1 && placeNumberingApplies();
    if (placeNumbered_) someOmitted_ = false;
    return;
  }
  if (reference > (FRecordCount + FRecordNoOffset) / 2) {
    TItemHeader* before = nearestVisible(Item->Prev, false);
    Integer number = 1;
    if (before != nullptr)
      number = before->Order + 1;
    else
      FRecordNoOffset = 0;
    for (TItemHeader* item = Item; item != nullptr; item = item->Next) item->Order = OmitRecord(item) ? 0 : number++;
    return;
  }
  // Records after Item keep their Order and are shifted by the offset. Inserting before Order 4 at
  // offset 0 gives Item 3 and those before it 2, 1 and 0; with the offset raised to 1 they read 4,
  // 3, 2 and 1, and the old 4 reads 5. An inserted record that is hidden takes no number, so the
  // offset stays.
  TItemHeader* after = nearestVisible(Item->Next, true);
  Integer number;
  if (after != nullptr) {
    number = after->Order - 1;
    if (Mode == 1)
      --FRecordNoOffset;
    else if (!OmitRecord(Item))
      ++FRecordNoOffset;
  } else {
    // No visible record follows, so the highest number on this side is the count itself.
    number = FRecordCount;
    FRecordNoOffset = 0;
  }
  for (TItemHeader* item = Item; item != nullptr; item = item->Prev) {
    if (OmitRecord(item))
      item->Order = 0;
    else
      item->Order = number--;
  }
}

// Numbers the visible records from 1 in the order of Items and gives hidden ones 0. Offset, count
// and someOmitted_ are worked out afresh, so the result does not depend on what they held before.
template <class ItemRange>
void TMemData::renumberList(const ItemRange& Items) {
  FRecordNoCache.clear();
  FRecordNoOffset = 0;
  const bool saveOrder = !FOrderSaved;
  Integer number = 1;
  bool omitted = false;
  for (TItemHeader* item : Items) {
    // Done in the first renumbering after InitData and then barred by FOrderSaved, so later ones
    // cannot overwrite the saved numbers.
    if (saveOrder) item->SavedOrder = item->Order;
    const bool omit = OmitRecord(item);
    omitted = omitted || omit;
    item->Order = omit ? 0 : number++;
  }
  if (saveOrder) FOrderSaved = true;
  FRecordCount = number - 1;
  someOmitted_ = omitted;
}

// The template's body is in this file, so code elsewhere that numbers a vector of items links
// against this instance.
template void TMemData::renumberList(const std::vector<TItemHeader*>& Items);

// Continues from the last visible record before Item and adds the visible ones to FRecordCount
// unless NoCountData is set, so counted records must not be passed again. With FetchBack it runs
// towards the front from Item's own Order: if Item has 21, the visible records before it get 20,
// 19 and so on.
void TMemData::RenumberFrom(TItemHeader* Item, bool NoCountData, bool FetchBack) {
  FRecordNoCache.clear();
  if (Item == nullptr) return;
  if (!FetchBack) {
    TItemHeader* before = nearestVisible(Item->Prev, false);
    Integer number = before != nullptr ? before->Order + 1 : 1;
    for (TItemHeader* item = Item; item != nullptr; item = item->Next) {
      if (OmitRecord(item)) continue;
      item->Order = number++;
      if (!NoCountData) ++FRecordCount;
    }
    return;
  }
  Integer number = Item->Order;
  for (TItemHeader* item = Item; item != nullptr; item = item->Prev)
    if (!OmitRecord(item)) item->Order = number--;
}

// Finds the visible record numbered Value through the tree, the number cache or a walk, in that
// order. A walk that passes Value or runs out of records leaves the cursor where it was.
void TMemData::SetRecordNo(Integer Value) {
  if (FirstItem == nullptr || Value <= 0) return;
  if (positionsNumber() && Value <= static_cast<Integer>(positions_->Size())) {
    CurrentItem = positions_->At(static_cast<std::size_t>(Value - 1));
    FBOF = false;
    FEOF = false;
    return;
  }
  settleNumbers();
  if (!FRecordNoCache.empty()) {
    CurrentItem = Value <= static_cast<Integer>(FRecordNoCache.size()) ? FRecordNoCache[static_cast<std::size_t>(Value - 1)]
                                                                       : nullptr;
    if (CurrentItem != nullptr) {
      FBOF = false;
      FEOF = false;
    }
    return;
  }
  TItemHeader* last = nearestVisible(LastItem, false);
  if (last == nullptr) return;
  // A hidden record has no number to measure the way from.
  TItemHeader* current = nearestVisible(CurrentItem != nullptr ? CurrentItem : FirstItem, true);
  if (current == nullptr) current = last;
  const Integer lastNo = last->Order + FRecordNoOffset;
  const Integer currentNo = current->Order + FRecordNoOffset;
  const Integer toLast = std::abs(lastNo - Value);
  const Integer toCurrent = std::abs(currentNo - Value);
  TItemHeader* item;
  bool forwards;
  // Value itself serves as the distance from the first record. With 100 records and the current
  // one at 40, Value 10 starts from the first, 45 goes forwards from the current one, and 90 goes
  // back from the last.
  if (Value < toLast && Value < toCurrent) {
    item = FirstItem;
    forwards = true;
  } else if (toCurrent <= toLast) {
    item = current;
    forwards = currentNo < Value;
  } else {
    item = last;
    forwards = lastNo < Value;
  }
  while (item != nullptr) {
    if (!OmitRecord(item)) {
      const Integer number = item->Order + FRecordNoOffset;
      if (number == Value) {
        CurrentItem = item;
        FBOF = false;
        FEOF = false;
        return;
      }
      // Visible numbers rise along the list, so once Value is passed no record further on can have
      // it.
      if (forwards ? number > Value : number < Value) return;
    }
    if (forwards) {
      // A number beyond the loaded records brings in more of them, until it is reached or Fetch
      // reports failure.
      if (item->Next == nullptr && !Fetch(false)) return;
      item = item->Next;
    } else {
      item = item->Prev;
    }
  }
}

// Collects the visible items in order, so that SetRecordNo finds number n at index n - 1. The
// cache holds bare pointers, which is why removing, rewriting or renumbering records empties it.
void TMemData::PrepareRecNoCache(Integer& Count) {
  settleNumbers();
  if (FRecordNoCache.empty()) {
    FRecordNoCache.reserve(static_cast<std::size_t>(RecordCount()));
    for (TItemHeader* item = FirstItem; item != nullptr; item = item->Next)
      if (item->FilterResult == fsNotOmitted) FRecordNoCache.push_back(item);
  }
  Count = static_cast<Integer>(FRecordNoCache.size());
}

// Numbering by place is ended first, as its list of unchecked items would no longer name all the
// open verdicts.
void TMemData::ClearItemsOmittedStatus() {
  leavePlaceNumbering();
  for (TItemHeader* item = FirstItem; item != nullptr; item = item->Next) item->FilterResult = fsNotChecked;
}

// Links in a new item before the current one, or at the end when the cursor is past the last
// record. The item has no record values or settled number yet; AddRecord supplies both.
TItemHeader* TMemData::InsertItem() {
  if (GetEof()) return AppendItem();
  if (GetBof()) CurrentItem = FirstItem;
  TItemHeader* item = nullptr;
  BlockMan->AllocItem(item);
  InitItem(item);
  unnumberedItem_ = item;
  linkBefore(item, CurrentItem);
  return item;
}

TItemHeader* TMemData::AppendItem() {
  TItemHeader* item = nullptr;
  BlockMan->AllocItem(item);
  InitItem(item);
  item->Order = LastItem != nullptr ? LastItem->Order + 1 : 1;
  unnumberedItem_ = item;
  linkBefore(item, nullptr);
  return item;
}

// A bookmark's pointer may be out of date, so the item is looked up in the block manager before
// its links are read.
bool TMemData::SetToItem(TItemHeader* Item) {
  // Rollback and restore copies are live items too, but never in the list.
  if (!BlockMan->IsLiveItem(Item) || (Item != FirstItem && Item->Prev == nullptr)) return false;
  CurrentItem = Item;
  FBOF = false;
  FEOF = false;
  return true;
}

void TMemData::AddRecord(Byte* RecBuf) {
  // Remembered because InsertItem's result replaces the cursor. MoveSortedItem receives the
  // comparison of the new record with this one, or -1 when there was no current record.
  TItemHeader* old = CurrentItem;
  CurrentItem = InsertItem();
  try {
    PutRecord(RecBuf);
    CommitBlobs(RecBuf);
    if (!FIndexFields.empty()) MoveSortedItem(old != nullptr ? CompareRecords(RecBuf, ItemRecord(old)) : -1);
    if (FCachedUpdates && !FLocalUpdate) {
      CurrentItem->Status = isAppended;
      CurrentItem->UpdateResult = urNone;
    }
    // Counted before RenumberItems runs, which checks the count against the size of the tree and
    // uses it to choose a direction.
    if (!OmitRecord(CurrentItem)) ++FRecordCount;
  } catch (...) {
    // The record stays without a number, as the steps leave it, and the others keep theirs.
    leavePlaceNumbering();
    // Cleared only after leavePlaceNumbering, which relies on it to pass over the new record.
    unnumberedItem_ = nullptr;
    throw;
  }
  RenumberItems(CurrentItem, 0);
}

void TMemData::InsertRecord(Byte* RecBuf) {
  if (!FCachedUpdates) NotifyAppend();
  AddRecord(RecBuf);
  if (FCachedUpdates && !FLocalUpdate) {
    auto entry = std::make_unique<TCacheItem>();
    entry->Item = CurrentItem;
    // The entry is handed over as a bare pointer and belongs to the cache from here on; FreeData
    // frees it with the rest.
    AddCacheItem(entry.release());
  }
}

void TMemData::AppendRecord(Byte* RecBuf) {
  SetToEnd();
  InsertRecord(RecBuf);
}

void TMemData::RemoveRecord() {
  // RevertRecord may free this item or take it out of the list. The test below therefore asks
  // whether it is live before reading its Prev.
  TItemHeader* item = CurrentItem;
  bool removed = false;
  if (FCachedUpdates) {
    RevertRecord();
    removed = !BlockMan->IsLiveItem(item) || (item != FirstItem && item->Prev == nullptr);
  }
  // A reverted record was renumbered with the whole list already.
  if (removed) return;
  // A record the filter hides was never counted.
  const bool counted = !OmitRecord(CurrentItem);
  RemoveItem(CurrentItem);
  if (counted) --FRecordCount;
  RenumberItems(CurrentItem, 1);
}

void TMemData::PostRecord(Byte* RecBuf) {
  TFilterFunc filter = FilterFunc;
  // Without FilterFunc the post cannot have its record hidden by it halfway through. Both ways out
  // put the function back.
  FilterFunc = nullptr;
  try {
    TData::PostRecord(RecBuf);
    // A renumbering the post owes reads the records as the post did: without the filter.
    if (filter) settleNumbers();
  } catch (...) {
    FilterFunc = filter;
    throw;
  }
  FilterFunc = filter;
  if (FilterFunc && CurrentItem != nullptr) {
    const bool wasVisible = CurrentItem->FilterResult != fsOmitted;
    CurrentItem->FilterResult = fsNotChecked;
    // A record hidden by its new values leaves the count here, as the post ran without the filter
    // and still counted it.
    if (OmitRecord(CurrentItem) && wasVisible) --FRecordCount;
  }
}

void TMemData::UpdateCachedBuffer(TItemHeader* FItem, TItemHeader* LItem) {
  // Fetched blocks were linked in before this, and cached values may be written below.
  dropPositions();
  // Where there is a calculated part, OmitRecord fills a separate buffer when a filter needs it,
  // so the stored records are not touched here.
  if (!OnGetCachedBuffer || CalcRecordSize() != 0) return;
  // A null end stands for that end of the list, and LItem itself is included.
  if (FItem == nullptr) FItem = FirstItem;
  if (LItem == nullptr) LItem = LastItem;
  for (TItemHeader* item = FItem; item != nullptr; item = item->Next) {
    OnGetCachedBuffer(ItemRecord(item), nullptr);
    if (item == LItem) break;
  }
}

void TMemData::RefreshRecord(const Byte* RecBuf) {
  VELMORA_ASSERT(CurrentItem != nullptr, u"MemData: RefreshRecord without a current record");
  RemoveCacheItem(CurrentItem);
  // The server's values are the old values from now on.
  if (RollbackOf(CurrentItem) != nullptr) freeRollback(CurrentItem);
  // Taken before PutRecord replaces the values and resets the verdict. Comparing it with the
  // verdict afterwards tells whether the count rises, falls or stays.
  const bool wasVisible = !OmitRecord(CurrentItem);
  CurrentItem->Status = isUnmodified;
  CurrentItem->UpdateResult = urNone;
  PutRecord(RecBuf);
  // The server's values may pass or fail the filter where the old ones did not.
  CurrentItem->FilterResult = fsNotChecked;
  const bool visible = !OmitRecord(CurrentItem);
  if (visible && !wasVisible) ++FRecordCount;
  if (!visible && wasVisible) --FRecordCount;
}

// Keeps the item and its number. The item serves while the generation lasts, the number after
// that; an Order of -1 means there was no current record.
void TMemData::GetBookmark(TRecBookmark& Bookmark) {
  Bookmark.RefreshIteration = FRefreshIteration;
  Bookmark.Item = CurrentItem;
  Bookmark.Order = CurrentItem != nullptr ? GetRecordNo() : -1;
}

void TMemData::SetToBookmark(const TRecBookmark* Bookmark) {
  if (Bookmark == nullptr) return;
  if (Bookmark->RefreshIteration == FRefreshIteration && Bookmark->Item != nullptr && SetToItem(Bookmark->Item))
    return;
  if (Bookmark->Order != -1) SetRecordNo(Bookmark->Order);
}

bool TMemData::BookmarkValid(const TRecBookmark* Bookmark) {
  if (Bookmark == nullptr) return false;
  settleNumbers();
  const bool sameGeneration = Bookmark->RefreshIteration == FRefreshIteration;
  const bool orderValid = Bookmark->Order != -1 && Bookmark->Order <= FRecordCount;
  const bool valid = orderValid || (sameGeneration && Bookmark->Item != nullptr && orderValid);
  // Item is looked at only within its own generation. Under a filter, a record that has been freed
  // or is now hidden makes the bookmark invalid.
  if (valid && sameGeneration && FilterNeeded()) {
    if (Bookmark->Item == nullptr || !BlockMan->IsLiveItem(Bookmark->Item)) return false;
    return !OmitRecord(Bookmark->Item);
  }
  return valid;
}

// A null bookmark sorts after any other, and two nulls are equal.
Integer TMemData::CompareBookmarks(const TRecBookmark* Bookmark1, const TRecBookmark* Bookmark2) {
  if (Bookmark1 == nullptr && Bookmark2 == nullptr) return 0;
  if (Bookmark1 == nullptr) return 1;
  if (Bookmark2 == nullptr) return -1;
  auto compare = [](Integer a, Integer b) { return a < b ? -1 : (a > b ? 1 : 0); };
  settleNumbers();
  if (Bookmark1->RefreshIteration == Bookmark2->RefreshIteration) {
    if (Bookmark1->Item == Bookmark2->Item) return 0;
    // Live items are compared by their present Order, as records may have moved since the
    // bookmarks were taken. The offset is common to both and can be left out. Otherwise the
    // numbers noted in the bookmarks decide.
    if (Bookmark1->Item != nullptr && Bookmark2->Item != nullptr && Bookmark1->RefreshIteration == FRefreshIteration &&
        BlockMan->IsLiveItem(Bookmark1->Item) && BlockMan->IsLiveItem(Bookmark2->Item))
      return compare(Bookmark1->Item->Order, Bookmark2->Item->Order);
  }
  return compare(Bookmark1->Order, Bookmark2->Order);
}

void TMemData::Reopen() {
  TData::Reopen();
  FRecordNoCache.clear();
  if (!FilterText().empty()) FilterUpdated();
  if (!FIndexFields.empty()) SortItems();
}

void TMemData::InitFields() {
  TData::InitFields();
  BlockMan->RecordSize = RecordSize();
  ParseIndexFieldNames();
}

void TMemData::ClearFields() {
  ClearIndexFields();
  TData::ClearFields();
}

void TMemData::FilterUpdated() {
  // Renumbering visits every item, so it takes each filter result afresh rather than after a
  // pass that clears them all: on a large store that pass costs as much as the filter itself.
  refilter_ = true;
  try {
    // With refilter_ set, hidesNothing is false, so the renumbering cannot be deferred to a time
    // when the flag is off again.
    RenumberItems(nullptr, 2);
  } catch (...) {
    refilter_ = false;
    // Some records have new verdicts by now and others still the old ones, so all are reset and
    // will be tested again when next asked for.
    ClearItemsOmittedStatus();
    throw;
  }
  refilter_ = false;
  FEOF = RecordCount() == 0;
}

void TMemData::SetFilterItemTypes(const TItemTypes& Value) {
  if (Value == FilterItemTypes()) return;
  // The new types must be stored before FilterUpdated runs, since OmitRecord reads them while
  // renumbering.
  TData::SetFilterItemTypes(Value);
  if (Active()) FilterUpdated();
}

}  // namespace velmora::dac
