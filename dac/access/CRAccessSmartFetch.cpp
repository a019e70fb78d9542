// Smart fetch: opening reads only the key (and prefetched) columns of every row; the full
// rows are fetched by key, one block of items around the record being read, on demand.
#include <algorithm>
#include <cstring>

#include "dac/access/CRAccess.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

constexpr const char16_t* SKeyFieldsNotFound = u"Key fields not found";
constexpr const char16_t* SRecordNotFound = u"Record is not found";
constexpr const char16_t* SFieldsNotCorrespond =
    u"Fields of received result set do not correspond to fields of source dataset";

// CompleteRecordData lets reads of such fields pass without a fetch, and CheckSmartFetchFields
// accepts them as source fields that have no received column.
bool calculatedOrHidden(const TFieldDesc& Field) {
  return Field.FieldDescKind() == fdkCalculated || Field.Hidden();
}

// The value lives outside the record and the record only points at it.
bool ownsSlot(const TFieldDesc& Field) {
  // These are the slots that releaseItemData resets to an empty value and that fetchDataByKey
  // hands from a fetched row to its item. A wrong answer here would free a value twice or leak it.
  return Field.IsComplex() && !Field.HasParent() && Field.FieldDescKind() != fdkCalculated;
}

// A received column stands for the source field: same server type, length and scale, data
// type and actual name.
bool sameColumn(const TCRFieldDesc& Received, const TCRFieldDesc& Source, bool CaseSensitive) {
  // The case rule comes from the caller, which passes IsCaseSensitive(); the other properties must
  // be equal.
  const bool sameName = CaseSensitive ? Received.ActualName() == Source.ActualName()
                                      : rtl::SameText(Received.ActualName(), Source.ActualName());
  return sameName && Received.FDBType == Source.FDBType && Received.FDBLength == Source.FDBLength &&
         Received.FDBScale == Source.FDBScale && Received.DataType() == Source.DataType();
}

}  // namespace

// Puts a statement into the command and leaves prDisableParamScan false on both ways out, even
// when ScanParams is true and the flag was not raised here.
void TCRRecordSet::setCommandSQL(const String& SQL, bool ScanParams) {
  if (!ScanParams) FCommand->SetProp(prDisableParamScan, true);
  try {
    FCommand->SetSQL(SQL);
  } catch (...) {
    FCommand->SetProp(prDisableParamScan, false);
    throw;
  }
  FCommand->SetProp(prDisableParamScan, false);
  // Tested after the flag is back to false, so this throw too leaves parameter scanning switched
  // on.
  if (FCommand->SQL().empty()) throw rtl::Exception(u"Only SELECT statement is allowed");
}

// Undoes a failed opening: the command gets the user's text back and the state cached for fetching
// by key is dropped, so a later opening prepares it afresh.
void TCRRecordSet::restoreUserSQL() {
  // These parameters were added by the by-key generator. They go before the user's text returns,
  // because that text is set without a scan and the list would otherwise keep them.
  for (TParamDesc* param : FSmartFetchParams) FCommand->Params().Remove(param);
  FSmartFetchParams.clear();
  FCommand->Close();
  FCommand->SetProp(prDisableParamScan, true);
  FCommand->SetSQL(FOriginalSQL);
  FCommand->SetProp(prDisableParamScan, false);
  FOriginalSQL.clear();
  FSmartFetchInfo.reset();
  FDataFieldsWasSynchronized = false;
}

// CreateFieldDescs fills whatever list is current, so FTmpFields is swapped in for the call.
// Afterwards FTmpFields describes the received columns and Fields() is the untouched source list
// again.
void TCRRecordSet::describeReceived() {
  FTmpFields->Clear();
  SwapFields(FTmpFields);
  try {
    CreateFieldDescs();
  } catch (...) {
    // Without this swap a failed description would leave the half-filled list in place as the
    // record set's fields.
    SwapFields(FTmpFields);
    throw;
  }
  SwapFields(FTmpFields);
}

// Opens in two passes over one command. The first (sfMetaInfo) describes all the fields, the
// second (sfKeyOnly) reads the key columns of every row, and then sfDataByKey lets GetNull and
// CompleteRecordData bring full rows on demand. A failure in either pass puts the user's SQL back
// and rethrows.
void TCRRecordSet::openSmartFetch() {
  VELMORA_ASSERT(!Prepared(), u"CRAccess: smart fetch opens an unprepared record set");
  VELMORA_ASSERT(FSQLGenerator != nullptr, u"CRAccess: smart fetch needs the dataset's SQL generator");
  // Saved before the first rewrite, because both restoreUserSQL and the first fetch by key set
  // this text again.
  FOriginalSQL = FCommand->UserSQL();
  FOriginalParamsCount = FCommand->Params().Count();
  FSmartFetchState = sfMetaInfo;
  try {
    // Describing the meta-info statement is all this pass does: the rows come by key later.
    setCommandSQL(FSQLGenerator->GenerateSmartFetchMetaInfoSQL(), false);
    CheckFieldDescs();
    // Key and data lists of an earlier opening point at descriptors that are gone.
    ClearCachedFieldDescs();
    // The next pass runs the command: it must stand inactive, not just without rows.
    CloseCommand();
    if (FFillExtFieldsInfo) {
      FFillExtFieldsInfo();
    } else {
      GetExtFieldsInfo(TRequestFieldsInfoProc());
    }
    // The field list is new, so the first fetch by key has to compare its columns with it again.
    FDataFieldsWasSynchronized = false;

    FSmartFetchState = sfKeyOnly;
    // A text supplied by the callback wins; the generator is asked when there is no callback or it
    // returns an empty string.
    String keyOnlySQL = FGetKeyValuesSQL ? FGetKeyValuesSQL() : String();
    if (keyOnlySQL.empty()) {
      TFieldDescArray prefetched;
      addNamedFields(FPrefetchedFields, prefetched, true);
      keyOnlySQL = FSQLGenerator->GenerateSmartFetchKeyOnlySQL(prefetched);
    }
    setCommandSQL(keyOnlySQL, false);
    ExecCommand();
    describeReceived();
    // Must come before FetchAll: it gives the source fields the column numbers of this result and
    // marks which of them the key-only rows carry.
    CheckSmartFetchKeyFields(*FTmpFields, Fields());
    try {
      // All key rows are read now because fetchDataByKey closes this same command and runs other
      // SQL on it, so the cursor could not be continued later.
      FetchAll();
    } catch (...) {
      if (FAfterExecFetch) FAfterExecFetch(false);
      throw;
    }
    FSmartFetchState = sfDataByKey;
  } catch (...) {
    FSmartFetchState = sfMetaInfo;
    restoreUserSQL();
    throw;
  }
  // Stands outside the try block, so an exception from the handler does not undo an opening that
  // has succeeded.
  if (FAfterExecFetch) FAfterExecFetch(true);
}

// Gives a new record its service values: state 0 (key only), no reference slot, and a pointer to
// its own item. A buffer copied from the record carries that pointer, which is how itemOf finds
// the way back.
void TCRRecordSet::InitItem(TItemHeader* Item) {
  TMemData::InitItem(Item);
  if (FSmartFetchState == sfNone) return;
  Byte* record = ItemRecord(Item);
  record[FFetchStateOffset] = 0;
  setRefSlot(record, -1);
  std::memcpy(record + FItemPtrOffset, &Item, sizeof Item);
}

void TCRRecordSet::PutRecord(const Byte* RecBuf) {
  TMemData::PutRecord(RecBuf);
  if (FSmartFetchState == sfNone) return;
  // A new record takes its item; an edited one keeps the slot its holders count in.
  TItemHeader* item = CurrentItem;
  Byte* record = ItemRecord(item);
  // The buffer may bring another item pointer or none that fits, so the stored record is pointed
  // at the item that now holds it.
  std::memcpy(record + FItemPtrOffset, &item, sizeof item);
  const Integer slot = GetRefSlot(record);
  // The slot survives if it lies inside the table and its entry names this item. A marker such as
  // -2, copied in from a key-only buffer, fails the range test and becomes -1.
  if (slot < 0 || slot >= static_cast<Integer>(FItemRefCounts.size()) ||
      FItemRefCounts[static_cast<std::size_t>(slot)].Item != item)
    setRefSlot(record, -1);
}

// Cuts the links to an item before the base class removes it; the record must still be readable
// here, so the base call comes last.
void TCRRecordSet::RemoveItem(TItemHeader* Item) {
  if (FSmartFetchState != sfNone) {
    // dropLiveBlock walks this list and would otherwise visit a removed item.
    FLiveBlock.erase(std::remove(FLiveBlock.begin(), FLiveBlock.end(), Item), FLiveBlock.end());
    const Integer slot = GetRefSlot(ItemRecord(Item));
    // The count itself stays, since buffers may still hold the slot. Their ReleaseRef finds a null
    // Item and stops there, and the slot is not reused before the count reaches 0.
    if (slot >= 0 && slot < static_cast<Integer>(FItemRefCounts.size()))
      FItemRefCounts[static_cast<std::size_t>(slot)].Item = nullptr;
  }
  TMemData::RemoveItem(Item);
}

void TCRRecordSet::FreeData() {
  // The block being filled (the newest) is not in the item chain yet: its values go here.
  if (FInFetching && BlockMan->FirstBlock != nullptr) releaseBlockComplexFields(BlockMan->FirstBlock);
  FLiveBlock.clear();
  FItemRefCounts.clear();
  FLastItemRefInd = -1;
  TMemData::FreeData();
}

TItemHeader* TCRRecordSet::itemOf(const Byte* RecBuf) const {
  TItemHeader* item = nullptr;
  // Copied bytewise because the offset inside the record need not be aligned for a pointer.
  std::memcpy(&item, RecBuf + FItemPtrOffset, sizeof item);
  return item;
}

// A value of 0 or more is an index into FItemRefCounts, -1 means no slot, and kKeyOnlyHolder (-2)
// marks a buffer that is held while it shows just a key.
Integer TCRRecordSet::GetRefSlot(const Byte* RecBuf) const {
  Integer slot = -1;
  std::memcpy(&slot, RecBuf + FRefCountOffset, sizeof slot);
  return slot;
}

void TCRRecordSet::setRefSlot(Byte* RecBuf, Integer Slot) const {
  std::memcpy(RecBuf + FRefCountOffset, &Slot, sizeof Slot);
}

namespace {
// A buffer that holds references while it shows only a key: it takes the full row's values
// when the row is completed through it.
constexpr Integer kKeyOnlyHolder = -2;
}  // namespace

// All holders of one item share one slot: the first holder finds a free entry, later ones raise
// its count. An index is returned rather than a pointer because the table may be reallocated when
// it grows.
Integer TCRRecordSet::takeRefSlot(TItemHeader* Item) {
  Byte* record = ItemRecord(Item);
  Integer slot = GetRefSlot(record);
  if (slot < 0) {
    const auto size = static_cast<Integer>(FItemRefCounts.size());
    slot = -1;
    for (Integer n = 1; n <= size && slot < 0; ++n) {
      // The search starts after the slot given out last and wraps around. With 64 entries and last
      // slot 63, the first candidate is (63 + 1) % 64 = 0.
      const Integer candidate = (FLastItemRefInd + n) % size;
      if (FItemRefCounts[static_cast<std::size_t>(candidate)].RefCount == 0) slot = candidate;
    }
    if (slot < 0) {
      // No entry is free: the first new index is taken, so a full table of 64 gives slot 64 and
      // grows to 128.
      slot = size;
      FItemRefCounts.resize(FItemRefCounts.size() + 64);
    }
    FLastItemRefInd = slot;
    FItemRefCounts[static_cast<std::size_t>(slot)].Item = Item;
    setRefSlot(record, slot);
  }
  ++FItemRefCounts[static_cast<std::size_t>(slot)].RefCount;
  return slot;
}

// Called for a buffer that starts to show a record. In by-key mode it takes references on the
// complex values and one count on the item's slot, and ReleaseRef gives both back.
void TCRRecordSet::AddRef(Byte* RecBuf) {
  if (FSmartFetchState != sfDataByKey) {
    // A forward-only fetch refills its one block: the rows a buffer still shows keep their
    // values alive until the buffer lets them go.
    if (FUniDirectional) AddRefComplexFields(RecBuf, false);
    else TMemData::AddRef(RecBuf);
    return;
  }
  if (GetFetchState(RecBuf) == 0) {
    // There is no full row to count yet. The mark tells CompleteRecordData to call AddRef again
    // once the buffer holds the full row.
    setRefSlot(RecBuf, kKeyOnlyHolder);
    return;
  }
  TItemHeader* item = itemOf(RecBuf);
  // A record of its own (a new one not yet stored) shares nothing.
  if (item == nullptr || GetFetchState(ItemRecord(item)) == 0 || ItemRecord(item) == RecBuf) return;
  AddRefComplexFields(RecBuf, false);
  setRefSlot(RecBuf, takeRefSlot(item));
}

void TCRRecordSet::ReleaseRef(Byte* RecBuf, bool IsResync, bool WithBlob) {
  if (FSmartFetchState != sfDataByKey) {
    if (FUniDirectional) FreeComplexFields(RecBuf, WithBlob);
    else TMemData::ReleaseRef(RecBuf, IsResync, WithBlob);
    return;
  }
  const Integer slot = GetRefSlot(RecBuf);
  // Cleared before anything is released, so a second release of the same buffer finds -1 and does
  // nothing.
  setRefSlot(RecBuf, -1);
  if (slot < 0 || slot >= static_cast<Integer>(FItemRefCounts.size())) return;
  FreeComplexFields(RecBuf, WithBlob);
  TItemRefCount& count = FItemRefCounts[static_cast<std::size_t>(slot)];
  // Other buffers still show the item, so its entry and its row stay as they are.
  if (count.RefCount > 0 && --count.RefCount > 0) return;
  TItemHeader* item = count.Item;
  count.Item = nullptr;
  if (item == nullptr) return;
  Byte* record = ItemRecord(item);
  // The item's record may carry a different slot by now; then this entry no longer speaks for it.
  if (GetRefSlot(record) != slot) return;
  setRefSlot(record, -1);
  // Out of the live block meanwhile: the record gives its full row up now.
  if (GetFetchState(record) == 2) releaseItemData(item);
}

// Turns a full record back into a key-only one. State 0 at the end makes the next read fetch the
// row again.
void TCRRecordSet::releaseItemData(TItemHeader* Item) {
  Byte* record = ItemRecord(Item);
  // The fields of the key-only pass stay: the next fetch by key needs them.
  for (Integer i = 0; i < Fields().Count(); ++i) {
    const auto& field = static_cast<const TCRFieldDesc&>(*Fields()[i]);
    if (!ownsSlot(field) || field.FIsImplicityPrefetched || field.FIsPrefetched) continue;
    // Back to the empty value a key-only record holds.
    FreeComplexField(record, field);
    // The old pointer is wiped between freeing and creating, so the new empty value does not meet
    // a freed one.
    WriteObjectSlot(record, field.Offset(), nullptr);
    CreateComplexField(record, field);
  }
  record[FFetchStateOffset] = 0;
  setRefSlot(record, -1);
}

// Retires the rows of the last fetched block. State 1 is a full row in the live block; state 2 is
// one that has left it but is still shown by a buffer, and ReleaseRef frees it with the last
// holder.
void TCRRecordSet::dropLiveBlock() {
  for (TItemHeader* item : FLiveBlock) {
    Byte* record = ItemRecord(item);
    // Changed values exist only here: such a record keeps its row.
    if (GetFetchState(record) != 1 || item->Status != isUnmodified || RollbackOf(item) != nullptr) continue;
    const Integer slot = GetRefSlot(record);
    if (slot >= 0 && FItemRefCounts[static_cast<std::size_t>(slot)].RefCount > 0) {
      record[FFetchStateOffset] = 2;
    } else {
      releaseItemData(item);
    }
  }
  FLiveBlock.clear();
}

// Asking for null is the hook for lazy loading. While a by-key fetch runs the hook is off, because
// sameKey reads keys of key-only records through this method and would start a nested fetch.
bool TCRRecordSet::GetNull(const TFieldDesc& Field, Byte* RecBuf) const {
  // The store fills a key-only record lazily: reading it is what brings its row.
  if (FSmartFetchState == sfDataByKey && !FIsFetchingDataByKey && GetFetchState(RecBuf) == 0)
    const_cast<TCRRecordSet*>(this)->CompleteRecordData(RecBuf, const_cast<TFieldDesc*>(&Field));
  return TMemData::GetNull(Field, RecBuf);
}

// Reserved carries the field being read, or null to demand the row whatever the field. RecBuf may
// be the item's own record or a dataset buffer copied from it.
void TCRRecordSet::CompleteRecordData(Byte* RecBuf, void* Reserved) {
  if (FSmartFetchState != sfDataByKey || FIsFetchingDataByKey || GetFetchState(RecBuf) != 0) return;
  if (const auto* field = static_cast<const TCRFieldDesc*>(Reserved)) {
    if (calculatedOrHidden(*field) || field->FIsPrefetched) return;
    // Columns that came with the key-only pass still trigger the fetch unless
    // FNotFetchPrefetchedFields is set.
    if (field->FIsImplicityPrefetched && FNotFetchPrefetchedFields) return;
  }
  TItemHeader* asked = itemOf(RecBuf);
  const bool isBuffer = RecBuf != ItemRecord(asked);
  // Compared after the fetch: a smaller count means rows were gone from the server and left the
  // record set.
  const Integer countBefore = FRecordCount;
  TItemHeader* item = ensureItemFetched(asked);
  if (item == nullptr) throw ESmartFetchError(SRecordNotFound);
  if (isBuffer) {
    // A dataset buffer shows the item's full row from now on.
    const bool holder = GetRefSlot(RecBuf) == kKeyOnlyHolder;
    BlockMan->GetRecord(item, RecBuf);
    // The buffer has no count of its own yet, so any slot number copied from the item is cleared
    // before AddRef counts it.
    setRefSlot(RecBuf, -1);
    if (holder) AddRef(RecBuf);
  }
  if (FRecordCount != countBefore && FOnDataChanged) FOnDataChanged();
  // The asked row is gone and a neighbour took its place. With prefetched fields that is an error,
  // otherwise the buffer simply shows the neighbour. The change notice above goes out in both
  // cases.
  if (item != asked && !FPrefetchedFields.empty()) throw ESmartFetchError(SRecordNotFound);
}

// Returns the item with its full row, a neighbour if its row is gone, or null when no item is
// left. It loops because the neighbour may itself be key-only.
TItemHeader* TCRRecordSet::ensureItemFetched(TItemHeader* Item) {
  while (Item != nullptr && GetFetchState(ItemRecord(Item)) == 0) {
    // Comes before the run is built: rows released here are key-only again and can be part of it.
    if (FLiveBlockOnSmartFetch) dropLiveBlock();
    // The run: forward while items hold only their key, then backward to fill it.
    TItemHeader* first = Item;
    Integer count = 1;
    // The run must be contiguous, as fetchDataByKey walks Next from the first item. With
    // FFetchRows 25 and item 10 of 12 key-only items, forward gives 10 to 12 (count 3) and
    // backward adds 9 to 1, so 12 rows are asked for from item 1.
    for (TItemHeader* next = Item->Next; next != nullptr && count < FFetchRows; next = next->Next) {
      if (GetFetchState(ItemRecord(next)) != 0) break;
      ++count;
    }
    while (count < FFetchRows && first->Prev != nullptr && GetFetchState(ItemRecord(first->Prev)) == 0) {
      first = first->Prev;
      ++count;
    }
    std::vector<TItemHeader*> missing;
    fetchDataByKey(first, count, missing);
    if (missing.empty()) break;

    // Rows gone from the server leave the record set; numbering closes the gaps.
    auto isMissing = [&](TItemHeader* candidate) {
      return std::find(missing.begin(), missing.end(), candidate) != missing.end();
    };
    if (isMissing(Item)) {
      // The replacement is chosen while the missing items are still linked: the nearest surviving
      // one after, else the nearest before.
      TItemHeader* next = Item->Next;
      while (next != nullptr && isMissing(next)) next = next->Next;
      TItemHeader* previous = Item->Prev;
      while (previous != nullptr && isMissing(previous)) previous = previous->Prev;
      Item = next != nullptr ? next : previous;
    }
    // Lies outside the run, so it survives the removals and is a fixed point to renumber from.
    TItemHeader* before = first->Prev;
    for (TItemHeader* gone : missing) {
      RemoveItem(gone);
      --FRecordCount;
    }
    // If the item before has Order 4 and the second of items 5, 6 and 7 is gone, 5 keeps its
    // number and 7 becomes 6.
    Integer order = before != nullptr ? before->Order : 0;
    for (TItemHeader* item = before != nullptr ? before->Next : FirstItem; item != nullptr; item = item->Next)
      item->Order = ++order;
  }
  return Item;
}

// Fetches the full rows of Count items from FirstItem with one statement, matches them to the
// items by key and moves their values in. Items without a row are added to Missing; the caller
// removes them.
void TCRRecordSet::fetchDataByKey(TItemHeader* FirstItem, Integer Count, std::vector<TItemHeader*>& Missing) {
  FIsFetchingDataByKey = true;
  struct Guard {
    TCRRecordSet& owner;
    ~Guard() {
      owner.FIsFetchingDataByKey = false;
      // Every row arrived with the key-only pass: nothing is left to fetch whatever the
      // by-key statement's cursor says.
      owner.FCommand->SetCursorState(csFetched);
      if (owner.FOnDisconnectRequest) owner.FOnDisconnectRequest();
    }
  };
  if (FOnConnectRequest) FOnConnectRequest();
  Guard guard{*this};
  CloseCommand();

  // Built once per opening and reused by later blocks. It is stored after preparation has
  // succeeded, so a failure leaves it empty and the next call starts over.
  if (!FSmartFetchInfo) {
    auto info = std::make_unique<TSmartFetchInfo>();
    GetKeyFieldDescs(info->KeyFieldDescs);
    if (info->KeyFieldDescs.empty()) throw rtl::Exception(SKeyFieldsNotFound);
    // The user's text is set with scanning on, so that ParamsInfo and the SQL handed to the
    // generator describe the original statement.
    setCommandSQL(FOriginalSQL, true);
    info->FParamsInfo.Assign(&FCommand->ParamsInfo());
    info->FSQLGenerator = FSQLGenerator->CloneGenerator();
    info->FSQLGenerator->PrepareSmartFetchDataByKeySQL(FCommand->SQL(), info.get());
    FSmartFetchInfo = std::move(info);
  } else {
    // Takes out the parameters generated for the previous block, leaving the user's own.
    for (TParamDesc* param : FSmartFetchParams) FCommand->Params().Remove(param);
  }
  FSmartFetchParams.clear();
  if (FirstItem == nullptr || Count == 0) throw rtl::Exception(u"There is no data to fetch");

  // A snapshot taken before generation; whatever is in the list afterwards and not here was added
  // for this block and is remembered for removal.
  std::vector<TParamDesc*> userParams;
  for (Integer i = 0; i < FCommand->Params().Count(); ++i) userParams.push_back(FCommand->Params()[i]);
  const String sql = FSmartFetchInfo->FSQLGenerator->GenerateSmartFetchDataByKeySQL(
      FSmartFetchInfo.get(), &FCommand->ParamsInfo(), FirstItem, Count);
  for (Integer i = 0; i < FCommand->Params().Count(); ++i) {
    TParamDesc* param = FCommand->Params()[i];
    if (std::find(userParams.begin(), userParams.end(), param) == userParams.end())
      FSmartFetchParams.push_back(param);
  }
  setCommandSQL(sql, false);
  FSmartFetchInfo->FGeneratedSmartFetchByKeySQL = true;
  ExecCommand();
  // Done for the first block after an opening. The check also moves the source fields' column
  // numbers from the key-only result to the full one.
  if (!FDataFieldsWasSynchronized) {
    describeReceived();
    CheckSmartFetchFields(*FTmpFields, Fields());
    FDataFieldsWasSynchronized = true;
  }

  TBlockHeader* block = nullptr;
  // A scratch block outside the item chain: rows land here first because they need not arrive in
  // item order.
  BlockMan->AllocBlock(block, static_cast<Word>(Count), true);
  struct BlockGuard {
    TCRRecordSet& owner;
    TBlockHeader* block;
    ~BlockGuard() {
      owner.releaseBlockComplexFields(block);
      owner.BlockMan->FreeBlock(block, true);
    }
  };
  InitBlock(block);
  // Set up after InitBlock, so the guard releases complex slots that have been initialised.
  BlockGuard blockGuard{*this, block};
  Integer rows = 0;
  FetchBlock(block, false, rows);
  FCommand->Close();

  const TFieldDescArray& keys = FSmartFetchInfo->KeyFieldDescs;
  // Each received row serves one item, so rows with equal keys are spread over different items.
  std::vector<bool> matched(static_cast<std::size_t>(rows), false);
  auto sameKey = [&](Byte* a, Byte* b) {
    for (TFieldDesc* key : keys) {
      // Two null keys count as equal here, unlike in an SQL comparison.
      const bool nullA = GetNull(*key, a);
      if (nullA != GetNull(*key, b)) return false;
      if (nullA) continue;
      rtl::Variant valueA;
      rtl::Variant valueB;
      GetFieldAsVariant(*key, a, valueA);
      GetFieldAsVariant(*key, b, valueB);
      if (!(valueA == valueB)) return false;
    }
    return true;
  };
  TItemHeader* item = FirstItem;
  for (Integer n = 0; n < Count && item != nullptr; ++n, item = item->Next) {
    Byte* record = ItemRecord(item);
    Integer row = 0;
    // For items with keys 7, 8 and 9 and received rows 9 and 7, item 7 takes row 1, item 8 runs to
    // the end and is reported missing, and item 9 takes row 0.
    while (row < rows && (matched[static_cast<std::size_t>(row)] ||
                          !sameKey(record, BlockMan->GetRecordPtr(BlockMan->BlockItem(block, row)))))
      ++row;
    if (row == rows) {
      Missing.push_back(item);
      continue;
    }
    matched[static_cast<std::size_t>(row)] = true;
    Byte* fetched = BlockMan->GetRecordPtr(BlockMan->BlockItem(block, row));
    // The item takes the fetched row's values and its complex values with them.
    FreeComplexFields(record, true);
    // Stops before the fetch state, so that byte is not taken from the scratch row. The old
    // complex values were freed first because this copy overwrites their pointers.
    std::memcpy(record, fetched, static_cast<std::size_t>(FFetchStateOffset));
    // The item owns these values now; clearing the scratch slots keeps BlockGuard from releasing
    // them.
    for (Integer f = 0; f < Fields().Count(); ++f)
      if (ownsSlot(*Fields()[f])) WriteObjectSlot(fetched, Fields()[f]->Offset(), nullptr);
    if (FEncryptor != nullptr) DecryptRecord(record);
    CommitBlobs(record);
    record[FFetchStateOffset] = 1;
    FLiveBlock.push_back(item);
    item->Status = isUnmodified;
    item->UpdateResult = urNone;
    item->FilterResult = fsNotChecked;
  }
}

// Compares by position, so the full statement must return the columns in source order. Source
// fields left over at the end must be calculated or hidden.
void TCRRecordSet::CheckSmartFetchFields(TFieldDescs& Received, TFieldDescs& Source) {
  if (Received.Count() > Source.Count()) throw ESmartFetchError(SFieldsNotCorrespond);
  for (Integer i = 0; i < Received.Count(); ++i) {
    auto& received = static_cast<TCRFieldDesc&>(*Received[i]);
    auto& source = static_cast<TCRFieldDesc&>(*Source[i]);
    if (!sameColumn(received, source, IsCaseSensitive())) throw ESmartFetchError(SFieldsNotCorrespond);
    source.SetActualFieldNo(received.ActualFieldNo());
  }
  for (Integer i = Received.Count(); i < Source.Count(); ++i)
    if (!calculatedOrHidden(*Source[i])) throw ESmartFetchError(SFieldsNotCorrespond);
}

// Matches by name, since the key-only result is a subset in its own order. Every source field is
// reset first, so marks of an earlier opening do not linger.
void TCRRecordSet::CheckSmartFetchKeyFields(TFieldDescs& Received, TFieldDescs& Source) {
  if (Received.Count() == 0) throw rtl::Exception(SKeyFieldsNotFound);
  for (Integer i = 0; i < Source.Count(); ++i) {
    auto& source = static_cast<TCRFieldDesc&>(*Source[i]);
    source.FIsImplicityPrefetched = false;
    source.FIsPrefetched = false;
    if (source.FieldDescKind() != fdkCalculated) source.SetActualFieldNo(-1);
  }
  for (Integer i = 0; i < Received.Count(); ++i) {
    auto& received = static_cast<TCRFieldDesc&>(*Received[i]);
    // Hidden columns of tables other than the one being updated need no source field.
    if (received.Hidden() && received.FTableInfo != nullptr && received.FTableInfo != UpdatingTableInfo()) continue;
    auto* source = static_cast<TCRFieldDesc*>(Source.FindField(received.Name()));
    if (source == nullptr) throw rtl::Exception(SKeyFieldsNotFound);
    if (!sameColumn(received, *source, IsCaseSensitive())) throw ESmartFetchError(SFieldsNotCorrespond);
    source->SetActualFieldNo(received.ActualFieldNo());
    source->FIsImplicityPrefetched = true;
    // With prefetched fields named, each matched column, keys included, can then be read without
    // fetching the full row.
    if (!FPrefetchedFields.empty()) source->FIsPrefetched = true;
  }
}

}  // namespace velmora::dac
