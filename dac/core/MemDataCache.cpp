// Cached updates: per-record status, old values kept for revert and for the updater, and
// the apply, commit, cancel, restore and revert operations.

#include <cstring>

#include "dac/core/MemData.h"

namespace velmora::dac {

using namespace velmora::rtl;

// Walks the singly linked cache from its head. Previous is written only when the entry is found,
// and is null if that entry is the first; unlinkCacheItem needs it to close the gap.
TCacheItem* TMemData::findCacheItem(TItemHeader* Item, TCacheItem** Previous) {
  TCacheItem* previous = nullptr;
  for (TCacheItem* entry = Cache; entry != nullptr; previous = entry, entry = entry->Next) {
    if (entry->Item == Item) {
      if (Previous != nullptr) *Previous = previous;
      return entry;
    }
  }
  return nullptr;
}

// Compares addresses and does not read through CacheItem, so ApplyUpdates can ask about an entry
// that may already be deleted. Null is not found.
bool TMemData::containsCacheItem(const TCacheItem* CacheItem) const {
  for (const TCacheItem* entry = Cache; entry != nullptr; entry = entry->Next)
    if (entry == CacheItem) return true;
  return false;
}

// Previous must be the entry right before CacheItem, or null for the head. The entry is taken off
// the list but not deleted; that is left to FreeCacheItem.
void TMemData::unlinkCacheItem(TCacheItem* CacheItem, TCacheItem* Previous) {
  // ApplyUpdates compares this counter before and after its handler to learn that entries were
  // removed meanwhile.
  ++FCacheChanges;
  if (Previous != nullptr)
    Previous->Next = CacheItem->Next;
  else
    Cache = CacheItem->Next;
  if (LastCacheItem == CacheItem) LastCacheItem = Previous;
  CacheItem->Next = nullptr;
}

// Takes over the entry and appends it, so ApplyUpdates sends changes in the order in which the
// records were first changed.
void TMemData::AddCacheItem(TCacheItem* CacheItem) {
  CacheItem->Next = nullptr;
  if (LastCacheItem != nullptr)
    LastCacheItem->Next = CacheItem;
  else
    Cache = CacheItem;
  LastCacheItem = CacheItem;
}

void TMemData::RemoveCacheItem(TItemHeader* Item) {
  TCacheItem* previous = nullptr;
  TCacheItem* entry = findCacheItem(Item, &previous);
  if (entry == nullptr) return;
  unlinkCacheItem(entry, previous);
  FreeCacheItem(entry);
}

// The entry must be off the list by now. Its Restore copy holds references of its own, which are
// released before the item goes back to the block manager.
void TMemData::FreeCacheItem(TCacheItem* CacheItem) {
  if (CacheItem->Restore != nullptr) {
    releaseItemValues(CacheItem->Restore);
    BlockMan->FreeItem(CacheItem->Restore);
  }
  delete CacheItem;
}

// Makes a detached copy that is not in the record list. The byte copy shares heap texts and
// objects with Source, so references are added: without them, releasing one record would take the
// values away from the other.
TItemHeader* TMemData::copyItem(TItemHeader* Source) {
  TItemHeader* copy = nullptr;
  BlockMan->AllocItem(copy);
  InitItem(copy);
  copy->Prev = nullptr;
  copy->Next = nullptr;
  BlockMan->CopyRecord(Source, copy);
  AddRefComplexFields(ItemRecord(copy), false);
  return copy;
}

namespace {

// Runs action on the blob fields stored directly in the record; child and calculated fields are
// passed over.
template <class Action>
void forEachTopBlobField(TData& data, Action action) {
  if (!data.HasBlobFields()) return;
  for (Integer i = 0; i < data.Fields().Count(); ++i) {
    const TFieldDesc& field = *data.Fields().Items(i);
    if (field.IsBlob() && !field.HasParent() && field.FieldDescKind() != fdkCalculated) action(field);
  }
}

}  // namespace

// After an applied update the rollback copy takes the values just sent, so the next update reports
// them as the old ones. The first baseline is kept in Restore and not replaced later: for 1
// changed to 2 and applied, then to 3 and applied, Restore stays 1 while the rollback goes from 1
// to 2 to 3.
void TMemData::moveRollbackBaseline(TCacheItem* CacheItem) {
  TItemHeader* item = CacheItem->Item;
  TItemHeader* rollback = RollbackOf(item);
  if (item->Status != isUpdated || rollback == nullptr) return;
  if (CacheItem->Restore == nullptr) CacheItem->Restore = copyItem(rollback);
  // The old references must go before the bytes are overwritten, or nothing could release them any
  // more.
  releaseItemValues(rollback);
  BlockMan->CopyRecord(item, rollback);
  AddRefComplexFields(ItemRecord(rollback), false);
}

// Without cached updates NotifyUpdate runs before the record is written, so an exception from it
// leaves the old values. With them, the change is noted in the cache and the old content is saved
// first; a local update skips both.
void TMemData::UpdateRecord(Byte* RecBuf) {
  VELMORA_ASSERT(CurrentItem != nullptr, u"MemData: UpdateRecord without a current record");
  if (!FCachedUpdates) {
    NotifyUpdate();
  } else if (!FLocalUpdate) {
    TItemHeader* item = CurrentItem;
    // A record in any other status already has its entry, so a record is listed once however often
    // it is edited.
    if (item->Status == isUnmodified) {
      auto entry = std::make_unique<TCacheItem>();
      entry->Item = item;
      AddCacheItem(entry.release());
    }
    // An appended record that was not applied yet stays appended: it is sent as one insert with
    // its latest values and needs no rollback copy.
    if (item->Status != isAppended || item->UpdateResult == urApplied) {
      item->Status = isUpdated;
      // Taken on the first edit, before PutRecord overwrites the values. Later edits keep this
      // copy.
      if (RollbackOf(item) == nullptr) setRollback(item, copyItem(item));
      // The old content of an edited blob goes to the rollback copy; the record keeps the
      // blob object with the new content. A blob first edited after an earlier post of the
      // record is still shared with the rollback copy, so this runs on every update.
      TItemHeader* rollback = RollbackOf(item);
      forEachTopBlobField(*this, [&](const TFieldDesc& field) {
        Byte* rollbackRecord = ItemRecord(rollback);
        auto* blob = static_cast<TBlob*>(ReadObjectSlot(rollbackRecord, field.Offset()));
        if (blob == nullptr || !blob->CanRollback() || blob != ReadObjectSlot(ItemRecord(item), field.Offset()))
          return;
        auto* old = blob->Clone(true);
        blob->Commit();
        WriteObjectSlot(rollbackRecord, field.Offset(), old);
        // Drops the reference the rollback copy held, as its slot now has the clone; the record
        // still holds its own.
        blob->Free();
      });
    }
    // ApplyUpdates passes over applied records, so the result is reset to have the new change
    // sent.
    item->UpdateResult = urNone;
  }
  FFilterUseRollBack = false;
  // Compared before PutRecord, while the old key values are still in the record.
  const Integer direction = FIndexFields.empty() ? 0 : CompareRecords(RecBuf, ItemRecord(CurrentItem));
  PutRecord(RecBuf);
  if (direction != 0) {
    MoveSortedItem(direction);
    RenumberItems(nullptr, 2);
  } else if (OmitRecord(CurrentItem)) {
    --FRecordCount;
  }
}

// With cached updates a deleted record stays in the list, marked isDeleted, until CommitUpdates
// removes it or a revert brings it back. Otherwise, or for a local update, it is removed at once.
void TMemData::DeleteRecord() {
  if (CurrentItem != nullptr && CurrentItem->Next == nullptr) Fetch(false);
  VELMORA_ASSERT(CurrentItem != nullptr, u"MemData: DeleteRecord without a current record");
  if (!FCachedUpdates) {
    CompleteRecordData(ItemRecord(CurrentItem), nullptr);
    NotifyDelete();
    RemoveRecord();
    return;
  }
  if (FLocalUpdate) {
    RemoveRecord();
    return;
  }
  TItemHeader* item = CurrentItem;
  switch (item->Status) {
    case isDeleted:
      // A second delete must not lower the record count again.
      return;
    case isUnmodified: {
      auto entry = std::make_unique<TCacheItem>();
      entry->Item = item;
      AddCacheItem(entry.release());
      item->Status = isDeleted;
      item->UpdateResult = urNone;
      break;
    }
    case isUpdated:
    case isAppended: {
      // An insert that was not applied has nothing to delete on the server, so both the entry and
      // the record go.
      if (item->Status == isAppended && item->UpdateResult != urApplied) {
        RemoveCacheItem(item);
        RemoveItem(item);
        break;
      }
      // Read before RestoreRollback, which may move the record to its old place in the sort order.
      // If it stays, successor->Prev is the record itself; if it moves, CurrentItem becomes the
      // neighbour at the place it left.
      TItemHeader* successor = item->Next;
      TItemHeader* predecessor = item->Prev;
      // ApplyUpdates reads a deleted record straight from its item, so the edits are undone first
      // and the delete is sent with the rollback values.
      if (item->Status == isUpdated) RestoreRollback(item);
      item->Status = isDeleted;
      item->UpdateResult = urNone;
      item->Order = 0;
      if (successor != nullptr)
        CurrentItem = successor->Prev != nullptr ? successor->Prev : FirstItem;
      else if (predecessor != nullptr)
        CurrentItem = predecessor->Next != nullptr ? predecessor->Next : LastItem;
      break;
    }
  }
  if (CurrentItem != nullptr) CurrentItem->FilterResult = fsNotChecked;
  // RemoveItem may have released the item above, so it is checked before it is written to.
  if (BlockMan->IsLiveItem(item)) item->FilterResult = fsNotChecked;
  --FRecordCount;
  RenumberItems(CurrentItem, 1);
}

// Needs a rollback copy and uses it up. The record keeps its blob objects and gets the old content
// put into them, so handles already given out still refer to the record's blob.
void TMemData::RestoreRollback(TItemHeader* Item) {
  TItemHeader* rollback = RollbackOf(Item);
  Byte* record = ItemRecord(Item);
  Byte* old = ItemRecord(rollback);
  forEachTopBlobField(*this, [&](const TFieldDesc& field) {
    auto* current = static_cast<TBlob*>(ReadObjectSlot(record, field.Offset()));
    auto* previous = static_cast<TBlob*>(ReadObjectSlot(old, field.Offset()));
    if (current == nullptr || previous == nullptr || current == previous) return;
    // This reference belongs to the rollback slot. With one reference at the start the count goes
    // to 2, releaseItemValues takes it back to 1, and the copied bytes carry that one into the
    // record.
    current->AddRef();
    current->SetData(previous->GetData());
    WriteObjectSlot(old, field.Offset(), current);
    previous->Free();
  });
  const Integer direction = FIndexFields.empty() ? 0 : CompareRecords(old, record);
  releaseItemValues(Item);
  BlockMan->CopyRecord(rollback, Item);
  // The byte copy moved the references into the record, so the rollback item is freed without
  // releasing its values.
  BlockMan->FreeItem(rollback);
  setRollback(Item, nullptr);
  Item->FilterResult = fsNotChecked;
  if (!FIndexFields.empty()) moveSortedItem(Item, direction);
}

// Callers take the cache entry off the list first and free it afterwards. For an appended record
// the item itself is removed, so Item must not be used after the call.
void TMemData::RevertItem(TItemHeader* Item) {
  switch (Item->Status) {
    case isUnmodified:
      Item->UpdateResult = urNone;
      Item->FilterResult = fsNotChecked;
      break;
    case isUpdated:
      RestoreRollback(Item);
      Item->Status = isUnmodified;
      Item->UpdateResult = urNone;
      Item->FilterResult = fsNotChecked;
      break;
    case isAppended:
      RemoveItem(Item);
      --FRecordCount;
      break;
    case isDeleted:
      // DeleteRecord has already put the old values back, so only the status and the count need to
      // change.
      Item->Status = isUnmodified;
      Item->UpdateResult = urNone;
      Item->FilterResult = fsNotChecked;
      ++FRecordCount;
      break;
  }
  NotifyCacheChanged();
}

void TMemData::RevertRecord() {
  TCacheItem* previous = nullptr;
  TCacheItem* entry = findCacheItem(CurrentItem, &previous);
  if (entry == nullptr) return;
  unlinkCacheItem(entry, previous);
  RevertItem(entry->Item);
  FreeCacheItem(entry);
  // A record that comes back needs its number again.
  RenumberItems(nullptr, 2);
}

void TMemData::CancelUpdates() {
  if (Cache == nullptr) return;
  NotifyCacheCanceled();
  while (Cache != nullptr) {
    TCacheItem* entry = Cache;
    // The head is unlinked before its record is reverted, so the notification from RevertItem does
    // not find it in the list. The counter is raised here because unlinkCacheItem is not used.
    ++FCacheChanges;
    Cache = entry->Next;
    entry->Next = nullptr;
    RevertItem(entry->Item);
    FreeCacheItem(entry);
  }
  LastCacheItem = nullptr;
  RenumberItems(nullptr, 2);
}

// The buffers stay the caller's: only the addresses are kept, and each must hold RecordSize()
// bytes while ApplyUpdates runs.
void TMemData::SetCacheRecBuf(Byte* NewBuf, Byte* OldBuf) {
  FNewCacheRecBuf = NewBuf;
  FOldCacheRecBuf = OldBuf;
}

// Sends the entries not yet applied, in list order, and stores each outcome in its record. The
// handler may change values, revert records or suspend entries to be settled together with a later
// one, so the position in the list is checked again after each call. On an exception the loop
// stops, and the exception is passed on after the state is put back.
void TMemData::ApplyUpdates(const TUpdateRecKinds& UpdateRecKinds) {
  if (!FCachedUpdates) return;
  VELMORA_ASSERT(Cache == nullptr || (FNewCacheRecBuf != nullptr && FOldCacheRecBuf != nullptr),
                 u"MemData: ApplyUpdates without the record buffers of SetCacheRecBuf");
  TItemHeader* remembered = CurrentItem;
  FInCacheProcessing = true;
  bool moved = false;
  std::exception_ptr failure;
  TCacheItem* previous = nullptr;
  TCacheItem* runStart = nullptr;
  TCacheItem* beforeRun = nullptr;
  TCacheItem* entry = Cache;
  const auto size = static_cast<std::size_t>(RecordSize());
  while (entry != nullptr) {
    TItemHeader* item = entry->Item;
    if (item->UpdateResult == urApplied) {
      previous = entry;
      entry = entry->Next;
      continue;
    }
    TCacheItem* next = entry->Next;
    CurrentItem = item;
    // The result for an entry that throws, and also for one whose kind is not in UpdateRecKinds;
    // both stay pending.
    TUpdateRecAction outcome = urFail;
    const unsigned long changesBefore = FCacheChanges;
    // A record whose change the handler reverted keeps its reverted values.
    auto stillCached = [&] { return FCacheChanges == changesBefore || containsCacheItem(entry); };
    try {
      switch (item->Status) {
        case isUpdated:
          if (!UpdateRecKinds.Contains(ukUpdate)) break;
          BlockMan->GetRecord(item, FNewCacheRecBuf);
          BlockMan->GetRecord(RollbackOf(item), FOldCacheRecBuf);
          ApplyRecord(ukUpdate, outcome, next == nullptr);
          if (outcome != urSkip && stillCached()) {
            // ApplyRecord may have altered the new values, so the sort direction is worked out
            // before they replace those in the record.
            const Integer direction = FIndexFields.empty() ? 0 : CompareRecords(FNewCacheRecBuf, ItemRecord(item));
            std::memcpy(ItemRecord(item), FNewCacheRecBuf, size);
            if (direction != 0) {
              moveSortedItem(item, direction);
              moved = true;
            }
          }
          break;
        case isAppended: {
          if (!UpdateRecKinds.Contains(ukInsert)) break;
          BlockMan->GetRecord(item, FNewCacheRecBuf);
          // An insert has no older values, so both buffers get the same content.
          BlockMan->GetRecord(item, FOldCacheRecBuf);
          ApplyRecord(ukInsert, outcome, next == nullptr);
          if (!stillCached()) break;
          const Integer direction = FIndexFields.empty() ? 0 : CompareRecords(FNewCacheRecBuf, ItemRecord(item));
          std::memcpy(ItemRecord(item), FNewCacheRecBuf, size);
          if (direction != 0) {
            moveSortedItem(item, direction);
            moved = true;
          }
          break;
        }
        case isDeleted:
          if (!UpdateRecKinds.Contains(ukDelete)) break;
          BlockMan->GetRecord(item, FNewCacheRecBuf);
          BlockMan->GetRecord(item, FOldCacheRecBuf);
          ApplyRecord(ukDelete, outcome, next == nullptr);
          break;
        case isUnmodified:
          VELMORA_ASSERT(false, u"MemData: an unmodified record in the cache");
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // The handler may have reverted records, this one included: their entries are gone.
    bool entryAlive = true;
    // If the next entry is gone too, the walk goes on behind the previous one, or from the head if
    // that was removed as well; entries already applied are passed over there.
    if (FCacheChanges != changesBefore) {
      entryAlive = containsCacheItem(entry);
      if (entryAlive)
        next = entry->Next;
      else if (!containsCacheItem(next))
        next = previous != nullptr && containsCacheItem(previous) ? previous->Next : Cache;
    }
    entryAlive = entryAlive && Active();
    if (entryAlive) {
      if (outcome == urSuspended) {
        item->UpdateResult = urSuspended;
      } else {
        // Suspended entries take the outcome of the entry that ends their run: with A and B
        // suspended and C applied, all three become urApplied.
        for (TCacheItem* e = runStart != nullptr ? runStart : entry; e != nullptr; e = e->Next) {
          e->Item->UpdateResult = outcome;
          // Old values move on only once the server has the change, so a retried or failed
          // update is sent again and can still be reverted.
          if (outcome == urApplied) moveRollbackBaseline(e);
          if (e == entry) break;
        }
      }
    }
    if (failure) {
      // The entry that failed becomes the current record instead of the one current before the
      // call.
      if (Cache != nullptr && entryAlive) remembered = item;
      break;
    }
    if (!entryAlive) {
      entry = next;
      continue;
    }
    if (outcome == urSuspended) {
      if (runStart == nullptr) {
        runStart = entry;
        beforeRun = previous;
      }
    } else if (outcome == urRetry) {
      // A retry goes back to the start of the suspended run: if A was suspended and B asks for a
      // retry, A is sent again first. Without a run the same entry is sent once more.
      if (runStart != nullptr) {
        entry = runStart;
        previous = beforeRun;
        runStart = nullptr;
        beforeRun = nullptr;
      }
      continue;
    } else {
      runStart = nullptr;
      beforeRun = nullptr;
    }
    previous = entry;
    entry = next;
  }
  if (!failure) DoAfterApplyUpdates();
  FInCacheProcessing = false;
  // The handler may have removed the record that was current before, so it becomes current again
  // only while its item is still in use.
  if (remembered == nullptr || BlockMan->IsLiveItem(remembered)) CurrentItem = remembered;
  if (failure) std::rethrow_exception(failure);
  if (moved) RenumberItems(nullptr, 2);
  NotifyCacheApplied();
}

// Applies what is pending first, so an exception there leaves before anything is committed.
// Entries that are still not applied stay in the cache with their rollback copies; for the others
// the change becomes final.
void TMemData::CommitUpdates() {
  if (GetUpdatesPending()) ApplyUpdates(TUpdateRecKinds{ukUpdate, ukInsert, ukDelete});
  FInCacheProcessing = true;
  TCacheItem* previous = nullptr;
  TCacheItem* entry = Cache;
  while (entry != nullptr) {
    TCacheItem* next = entry->Next;
    TItemHeader* item = entry->Item;
    if (item->UpdateResult != urApplied) {
      previous = entry;
      entry = next;
      continue;
    }
    if (RollbackOf(item) != nullptr) freeRollback(item);
    if (item->Status == isDeleted) {
      // The record count stays as it is, since DeleteRecord has already lowered it.
      RemoveItem(item);
    } else {
      item->Status = isUnmodified;
      item->UpdateResult = urNone;
    }
    unlinkCacheItem(entry, previous);
    FreeCacheItem(entry);
    entry = next;
  }
  FInCacheProcessing = false;
}

// Takes back the applied marks, so the next ApplyUpdates sends the cached changes again. Where a
// baseline was moved, the one kept in Restore returns to the rollback copy.
void TMemData::RestoreUpdates() {
  if (!FCachedUpdates) return;
  for (TCacheItem* entry = Cache; entry != nullptr; entry = entry->Next) {
    TItemHeader* item = entry->Item;
    TItemHeader* rollback = RollbackOf(item);
    if (entry->Restore != nullptr && rollback != nullptr) {
      releaseItemValues(rollback);
      BlockMan->CopyRecord(entry->Restore, rollback);
      // Its references went over with the bytes, so the item is freed without releasing them.
      BlockMan->FreeItem(entry->Restore);
      entry->Restore = nullptr;
    }
    item->UpdateResult = urNone;
  }
}

// Skips forward from an omitted record, which moves the current position. A record without a
// rollback copy gives its present values, and RecBuf stays untouched when there is no current
// record.
void TMemData::GetOldRecord(Byte* RecBuf) {
  if (GetBof() || GetEof() || CurrentItem == nullptr) return;
  if (OmitRecord(CurrentItem)) GetNextRecord(RecBuf);
  if (CurrentItem == nullptr) return;
  TItemHeader* rollback = RollbackOf(CurrentItem);
  BlockMan->GetRecord(rollback != nullptr ? rollback : CurrentItem, RecBuf);
}

// Failed, skipped and suspended entries count as pending too.
bool TMemData::GetUpdatesPending() const {
  for (TCacheItem* entry = Cache; entry != nullptr; entry = entry->Next)
    if (entry->Item->UpdateResult != urApplied) return true;
  return false;
}

// Appended records are left out, even when they are still waiting to be applied.
bool TMemData::HasUpdatedOrDeletedRecords() const {
  for (TCacheItem* entry = Cache; entry != nullptr; entry = entry->Next)
    if ((entry->Item->Status == isUpdated || entry->Item->Status == isDeleted) &&
        entry->Item->UpdateResult != urApplied)
      return true;
  return false;
}

TItemStatus TMemData::GetUpdateStatus() const { return CurrentItem != nullptr ? CurrentItem->Status : isUnmodified; }

TUpdateRecAction TMemData::GetUpdateResult() const { return CurrentItem != nullptr ? CurrentItem->UpdateResult : urNone; }

}  // namespace velmora::dac
