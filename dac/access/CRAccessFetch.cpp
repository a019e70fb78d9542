// The record set's fetch engine: execution, block steps linked into the item chain, and
// navigation that fetches on demand.
#include "dac/access/CRAccess.h"

namespace velmora::dac {

// Runs the command and brings its rows in one block at a time, linking the items into the doubly
// linked chain between FirstItem and LastItem. ExecFetch executes first and then calls Fetch,
// which handles cancelling and cursor state around InternalFetch; that fills a block, and
// InitFetchedBlock numbers and links it. GetNextRecord, and GetPriorRecord in window mode, walk
// the chain and call Fetch when they run off it. In unidirectional and window mode a fetch
// overwrites the one block in use, so item pointers taken before it no longer stand for the same
// rows.
void TCRRecordSet::ExecCommand(Integer Iters, Integer Offset) {
  TParamDescs& params = FCommand->Params();
  // Only the first parameter's array size is looked at: with a size of 10, even Iters 1 and Offset
  // 0 go to ExecuteBatch.
  if (Iters == 1 && Offset == 0 && (params.Count() == 0 || params[0]->GetArraySize() <= 1)) {
    FCommand->SetProp(prBatchIters, 1);
    FCommand->SetProp(prBatchOffset, 0);
    FCommand->Execute();
  } else {
    FCommand->ExecuteBatch(Iters, Offset);
  }
  // ProcessFetchBreak throws while this flag is set, so a new execution has to clear it before the
  // first fetch.
  FWaitForFetchBreak = false;
}

// The callback gets false when the fetch throws and true when it returns. An exception from
// executing or from the field check leaves before the try and does not reach it.
void TCRRecordSet::ExecFetch(bool DisableInitFields) {
  TParamDescs& params = FCommand->Params();
  ExecCommand(params.Count() > 0 ? params[0]->GetArraySize() : 1, 0);
  // ForceInitFields overrides DisableInitFields, but a prepared set still skips the check unless
  // NeedInitFieldsOnFetch asks for it.
  if ((!DisableInitFields || ForceInitFields()) && (!Prepared() || NeedInitFieldsOnFetch())) CheckFieldDescs();
  try {
    if (FFetchAll) {
      FetchAll();
    } else {
      Fetch(false);
    }
  } catch (...) {
    if (FAfterExecFetch) FAfterExecFetch(false);
    throw;
  }
  if (FAfterExecFetch) FAfterExecFetch(true);
}

void TCRRecordSet::FetchAll() {
  // Ends on the first false, which can mean no more rows, a cancel, a cursor that is not open or
  // an error HandleFetchError accepted.
  while (Fetch(false)) {
  }
}

void TCRRecordSet::ProcessFetchBreak(bool& Cancel) {
  if (FWaitForFetchBreak) throw rtl::Exception(SFetchCanceled);
  Cancel = false;
  if (FOnBeforeFetch) FOnBeforeFetch(Cancel);
  // Read after the handler has run, so a state changed there counts. Marking the cancelled fetch
  // csFetched makes later Fetch calls skip InternalFetch.
  const TCursorState state = FCommand->GetCursorState();
  if (Cancel && (state == csFetching || state == csFetchingAll)) FCommand->SetCursorState(csFetched);
}

void TCRRecordSet::DoAfterFetch() {
  if (FOnAfterFetch) FOnAfterFetch();
}

// True means that InternalFetch linked at least one row. An inactive or fully fetched cursor gives
// false without touching the chain, and a cancel returns before DoAfterFetch.
bool TCRRecordSet::Fetch(bool FetchBack) {
  bool result = false;
  const TCursorState state = FCommand->GetCursorState();
  if (state != csInactive && state != csFetched) {
    bool cancel = false;
    ProcessFetchBreak(cancel);
    if (cancel) return false;
    try {
      result = InternalFetch(FetchBack);
    } catch (...) {
      // The direction that failed is marked as ended before the error goes on to the caller.
      if (FetchBack) {
        FBOF = true;
      } else {
        FEOF = true;
      }
      DoAfterFetch();
      throw;
    }
    DoAfterFetch();
  }
  if (FCommand->GetCursorState() == csFetched && UnPrepareAfterFetch()) {
    // Kept across InternalUnPrepare and put back, so the command type survives whatever
    // unpreparing does to it.
    const TCommandType commandType = FCommand->CommandType();
    InternalUnPrepare();
    FCommand->SetCommandType(commandType);
    FPrepared = false;
  }
  return result;
}

void TCRRecordSet::releaseBlockComplexFields(TBlockHeader* Block) {
  if (!HasComplexFields()) return;
  // Covers ItemCount, not UsedItems, because UsedItems gets this fetch's row count only in
  // InitFetchedBlock, which a failed FetchBlock does not reach.
  for (Integer i = 0; i < Block->ItemCount; ++i) {
    TItemHeader* item = BlockMan->BlockItem(Block, i);
    FreeComplexFields(BlockMan->GetRecordPtr(item), true);
  }
}

// Nulls the object slots of every record before FetchBlock writes rows. For a reused block
// InternalFetch frees the old rows' objects before it calls this.
void TCRRecordSet::InitBlock(TBlockHeader* Block) {
  if (!HasComplexFields()) return;
  complexOffsets_.clear();
  for (Integer f = 0; f < Fields().Count(); ++f) {
    const TFieldDesc& field = *Fields()[f];
    if (field.IsComplex() && !field.HasParent() && field.FieldDescKind() != fdkCalculated)
      complexOffsets_.push_back(field.Offset());
  }
  for (Integer i = 0; i < Block->ItemCount; ++i) {
    Byte* record = BlockMan->GetRecordPtr(BlockMan->BlockItem(Block, i));
    for (const Integer offset : complexOffsets_) WriteObjectSlot(record, offset, nullptr);
  }
}

namespace {

// A reused block may hold free records from its last fill; they leave the free list
// before the block is filled again.
void detachFreeItems(TBlockManager& manager, TBlockHeader* block) {
  for (Integer i = 0; i < block->ItemCount; ++i) {
    TItemHeader* item = manager.BlockItem(block, i);
    if (item->Flag != ItemFree || item->Block != block) continue;
    if (item->Prev != nullptr) item->Prev->Next = item->Next;
    if (item->Next != nullptr) item->Next->Prev = item->Prev;
    // The head and both neighbours are moved on while item->Next is still intact; the links are
    // cleared only afterwards.
    if (manager.FirstFree == item) manager.FirstFree = item->Next;
    item->Prev = item->Next = nullptr;
    item->Flag = ItemInUse;
  }
}

}  // namespace

// Returns false when fetching is not allowed, when no row came, or when HandleFetchError accepted
// the error; any other failure is rethrown.
bool TCRRecordSet::InternalFetch(bool FetchBack) {
  // Relies on the order of the state values: whatever sorts before csFetching is raised to it,
  // later states stay.
  if (FCommand->GetCursorState() < csFetching) FCommand->SetCursorState(csFetching);
  if (!FetchAllowed(FetchBack)) return false;
  // The block is linked in and numbered here, past the store's own list operations.
  prepareRelink();

  TBlockHeader* block = nullptr;
  // Even in the one-block modes the first fetch allocates, since there is no FirstBlock yet.
  const bool reuse = (FUniDirectional || FetchWindowMode()) && BlockMan->FirstBlock != nullptr;
  if (reuse) {
    block = BlockMan->FirstBlock;
    for (Integer i = 0; i < block->UsedItems && HasComplexFields(); ++i)
      FreeComplexFields(BlockMan->GetRecordPtr(BlockMan->BlockItem(block, i)), true);
    detachFreeItems(*BlockMan, block);
  } else {
    BlockMan->AllocBlock(block, static_cast<Word>(FFetchRows));
    if (FFetchBuffer == nullptr) AllocFetchBuffer();
  }
  InitBlock(block);

  // Kept for the catch below, because InitFetchedBlock may already have moved the chain's ends
  // into the new block when something throws.
  TItemHeader* savedFirst = FirstItem;
  TItemHeader* savedLast = LastItem;
  const Integer generation = GetRefreshIteration();
  FInFetching = true;
  try {
    FetchBlock(block, FetchBack, FLastRowsObtained);
    FInFetching = false;
    // No row came, so the block is given back, its objects first. A reused block was the whole
    // chain, hence the item pointers are cleared with it.
    if (FLastRowsObtained < 1) {
      releaseBlockComplexFields(block);
      BlockMan->FreeBlock(block);
      if (reuse) CurrentItem = FirstItem = LastItem = nullptr;
      FreeFetchBuffer();
      DoFetchEnded(FetchBack);
      if (BlockMan->FirstBlock == nullptr) InitData();
      return false;
    }
    InitFetchedBlock(block, FLastRowsObtained, FetchBack);
    ProcessFetchedBlock(block, FetchBack);
    const TCursorState state = FCommand->GetCursorState();
    if (state == csInactive || state == csFetched) FreeFetchBuffer();
    return true;
  } catch (const std::exception& e) {
    FInFetching = false;
    // A lost session makes the error dispatch close the dataset: its blocks, this one among
    // them, are released and gone already.
    if (GetRefreshIteration() != generation) throw;
    releaseBlockComplexFields(block);
    BlockMan->FreeBlock(block);
    if (reuse) {
      // The reused block held the only rows; with it gone nothing is left to restore.
      CurrentItem = FirstItem = LastItem = nullptr;
      InitData();
    } else {
      FirstItem = savedFirst;
      LastItem = savedLast;
      // The old end items may already point into the block just freed, so their outward links are
      // cut again.
      if (FirstItem != nullptr) FirstItem->Prev = nullptr;
      if (LastItem != nullptr) LastItem->Next = nullptr;
    }
    if (!HandleFetchError(e)) throw;
    return false;
  }
}

// Rows must be at least 1, since the last new item is taken at Rows - 1. The first loop sorts
// items into used and free, the second links and numbers the used ones, and the counters follow.
void TCRRecordSet::InitFetchedBlock(TBlockHeader* Block, Integer Rows, bool FetchBack) {
  const bool oneBlock = FUniDirectional || FetchWindowMode();
  // Orders keep counting across a reused block, so they are read before its items change.
  const Integer lastOrder = LastItem != nullptr ? LastItem->Order : 0;
  const Integer firstOrder = FirstItem != nullptr ? FirstItem->Order : FRecordCount + 1;
  for (Integer i = 0; i < Block->ItemCount; ++i) {
    TItemHeader* item = BlockMan->BlockItem(Block, i);
    item->Block = Block;
    if (i < Rows) {
      item->Flag = ItemInUse;
      InitItem(item);
      if (FEncryptor != nullptr) DecryptRecord(BlockMan->GetRecordPtr(item));
      // Blobs were written into while the row was read; their content before that is no value
      // an edit of the row could go back to.
      CommitBlobs(BlockMan->GetRecordPtr(item));
      continue;
    }
    // Unfilled items go to the front of the free list. With 25 items and 10 rows, items 10 to 24
    // are pushed in turn and FirstFree ends at item 24.
    item->Flag = ItemFree;
    item->Status = isUnmodified;
    item->UpdateResult = urNone;
    item->Prev = nullptr;
    item->Next = BlockMan->FirstFree;
    if (BlockMan->FirstFree != nullptr) BlockMan->FirstFree->Prev = item;
    BlockMan->FirstFree = item;
    if (HasComplexFields()) FreeComplexFields(BlockMan->GetRecordPtr(item), true);
  }
  Block->UsedItems = static_cast<Word>(Rows);

  TItemHeader* firstNew = BlockMan->BlockItem(Block, 0);
  TItemHeader* lastNew = BlockMan->BlockItem(Block, Rows - 1);
  if (!FetchBack) {
    TItemHeader* previous = oneBlock ? nullptr : LastItem;
    if (oneBlock || FirstItem == nullptr) FirstItem = firstNew;
    // After a last order of 25 the new rows start at 26, also when they overwrite the block that
    // held row 25.
    Integer order = lastOrder;
    for (Integer i = 0; i < Rows; ++i) {
      TItemHeader* item = BlockMan->BlockItem(Block, i);
      item->Prev = previous;
      item->Next = nullptr;
      if (previous != nullptr && previous->Flag != ItemFree) previous->Next = item;
      item->Order = ++order;
      previous = item;
    }
    LastItem = previous;
  } else {
    TItemHeader* next = oneBlock ? nullptr : FirstItem;
    if (oneBlock || LastItem == nullptr) LastItem = lastNew;
    // Numbers run down from the old first row: if that was 51, a block of 25 rows gets 50 for its
    // last row and 26 for its first.
    Integer order = firstOrder;
    for (Integer i = Rows - 1; i >= 0; --i) {
      TItemHeader* item = BlockMan->BlockItem(Block, i);
      item->Next = next;
      item->Prev = nullptr;
      if (next != nullptr) next->Prev = item;
      item->Order = --order;
      next = item;
    }
    FirstItem = next;
  }
  FirstItem->Prev = nullptr;
  LastItem->Next = nullptr;
  UpdateCachedBuffer(firstNew, lastNew);
  // Has to run before FNoCountData is updated below, or a short final block would be left out of
  // FRecordCount. With 25 items per block, fetches of 25 and 10 rows give 35, and only then is
  // counting switched off.
  AppendFetchedBlock(Block, Rows, FetchBack);
  if (!FetchBack) {
    if (!FNoCountData) FRowsFetched += Rows;
    if (Rows < Block->ItemCount) FNoCountData = true;
  }
}

void TCRRecordSet::AppendFetchedBlock(TBlockHeader* Block, Integer Rows, bool FetchBack) {
  if (FilterNeeded() && !FFetchAll) {
    // Renumbering starts at the new row that touches the old chain: the block's last row when
    // fetching back, its first otherwise.
    RenumberFrom(BlockMan->BlockItem(Block, FetchBack ? Rows - 1 : 0), FNoCountData, FetchBack);
  } else if (!FetchBack && !FNoCountData) {
    FRecordCount += Rows;
  }
}

// ---- Navigation ----

void TCRRecordSet::GetNextRecord(Byte* RecBuf) {
  if (GetEof()) return;
  if (FirstItem == nullptr && !Fetch(false)) {
    CurrentItem = nullptr;
    FEOF = true;
    return;
  }
  // Before the first row, or without a current one, the walk starts at the head of the chain.
  TItemHeader* item = GetBof() || CurrentItem == nullptr ? FirstItem : CurrentItem->Next;
  for (;;) {
    while (item != nullptr && OmitRecord(item)) item = item->Next;
    if (item != nullptr) break;
    // Fetch moves LastItem, so the old end is remembered: the new rows begin right behind it. The
    // loop repeats because a whole block may consist of omitted rows.
    TItemHeader* formerLast = LastItem;
    if (!Fetch(false)) {
      CurrentItem = nullptr;
      FEOF = true;
      return;
    }
    if (FUniDirectional || FetchWindowMode()) {
      item = FirstItem;
    } else {
      item = formerLast != nullptr ? formerLast->Next : FirstItem;
    }
  }
  CurrentItem = item;
  FBOF = false;
  FEOF = false;
  if (RecBuf != nullptr) BlockMan->GetRecord(item, RecBuf);
}

void TCRRecordSet::GetPriorRecord(Byte* RecBuf) {
  if (FUniDirectional) {
    FBOF = true;
    CurrentItem = nullptr;
    return;
  }
  if (!FetchWindowMode()) {
    TMemData::GetPriorRecord(RecBuf);
    return;
  }
  if (GetBof()) return;
  TItemHeader* item = GetEof() || CurrentItem == nullptr ? LastItem : CurrentItem->Prev;
  for (;;) {
    while (item != nullptr && OmitRecord(item)) item = item->Prev;
    if (item != nullptr) break;
    if (!Fetch(true)) {
      CurrentItem = nullptr;
      FBOF = true;
      return;
    }
    // The window now holds the preceding rows, so the walk goes on from its last one.
    item = LastItem;
  }
  CurrentItem = item;
  FBOF = false;
  FEOF = false;
  if (RecBuf != nullptr) BlockMan->GetRecord(item, RecBuf);
}

void TCRRecordSet::DeleteRecord() {
  if (!FUniDirectional) {
    TMemData::DeleteRecord();
    return;
  }
  VELMORA_ASSERT(CurrentItem != nullptr, u"CRAccess: DeleteRecord without a current record");
  NotifyDelete();
  TItemHeader* item = CurrentItem;
  settleNumbers();
  if (item->Next != nullptr) {
    const Integer order = item->Order;
    RemoveRecord();
    if (FirstItem != nullptr && FirstItem == LastItem) FirstItem->Order = order;
    return;
  }
  // The next block is numbered from LastItem->Order. Deleting row 25 lowers that to 24, and the
  // first row fetched takes number 25 again.
  --item->Order;
  Fetch(false);
  CurrentItem = FirstItem;
}

void TCRRecordSet::FilterUpdated() {
  const TCursorState state = FCommand->GetCursorState();
  const bool open = state != csInactive && state != csFetched;
  TMemData::FilterUpdated();
  // With the cursor still open, rows not yet fetched may pass the new filter, so the end is not
  // final.
  if (open) FEOF = false;
}

void TCRRecordSet::SortItems() {
  // Later blocks are appended behind the chain, so all rows must be present before they are put in
  // order.
  if (FOrderSaved || IndexFieldCount() > 0) FetchAll();
  TMemData::SortItems();
}

}  // namespace velmora::dac
