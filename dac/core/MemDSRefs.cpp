#include "dac/core/MemDS.h"

#include <algorithm>

#include "platform/rtl/Strings.h"

namespace velmora::dac {

using db::TRecordBuffer;

namespace {

bool isTopLevelData(const TFieldDesc& Field) { return Field.FieldDescKind() != fdkCalculated && !Field.HasParent(); }

bool isHeapKind(Word DataType) { return DataType == dtExtAStr || DataType == dtExtWStr || DataType == dtExtVarBytes; }

// An index column as it stood before a reopen, with its range keys: a full reopen makes new
// columns and descriptors, so both are found again by type and name.
struct TRangeColumn {
  Word DataType = 0;
  String Name;
  bool UseForRangeStart = false;
  bool UseForRangeEnd = false;
  rtl::Variant StartValue;
  rtl::Variant EndValue;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// References of record buffers

void TMemDataSet::AddRefRecBuf(TRecordBuffer Buffer) {
  if (!FNeedAddRef) return;
  TRecInfo info = ReadRecInfo(Buffer);
  info.RefMark = 1;
  WriteRecInfo(Buffer, info);
  FData->AddRef(Buffer);
}

void TMemDataSet::ReleaseRecBuf(TRecordBuffer Buffer, bool WithBlob) {
  TRecInfo info = ReadRecInfo(Buffer);
  if (info.RefMark == 0) return;
  FData->ReleaseRef(Buffer, FIsResync, WithBlob);
  info.RefMark = 0;
  WriteRecInfo(Buffer, info);
}

void TMemDataSet::ReleaseAllRecBufs() {
  if (!FNeedAddRef) return;
  for (Integer i = 0; i <= BufferCount(); ++i)
    if (TRecordBuffer buffer = Buffers(i)) ReleaseRecBuf(buffer, true);
  if (TRecordBuffer buffer = TempBuffer()) ReleaseRecBuf(buffer, true);
}

TRecordBuffer TMemDataSet::AllocDataSetBuffer() {
  TRecordBuffer buffer = db::TDataSet::AllocDataSetBuffer();
  TRecInfo info = ReadRecInfo(buffer);
  info.RefMark = 0;
  WriteRecInfo(buffer, info);
  return buffer;
}

void TMemDataSet::FreeDataSetBuffer(TRecordBuffer& Buffer) {
  if (Buffer != nullptr && FData != nullptr) ReleaseRecBuf(Buffer, true);
  db::TDataSet::FreeDataSetBuffer(Buffer);
}

void TMemDataSet::Resync(db::TResyncMode Mode) {
  if (!Active()) {
    db::TDataSet::Resync(Mode);
    return;
  }
  const bool previous = FIsResync;
  FIsResync = true;
  try {
    db::TDataSet::Resync(Mode);
  } catch (...) {
    FIsResync = previous;
    throw;
  }
  FIsResync = previous;
}

// ---------------------------------------------------------------------------------------
// Buffers against the store's data

bool TMemDataSet::holdsStoreValues(const std::vector<Byte>& Buffer) const {
  if (Buffer.size() < static_cast<std::size_t>(FData->RecordSize())) return false;
  for (Integer i = 0; i < FData->Fields().Count(); ++i) {
    const TFieldDesc& field = *FData->Fields().Items(i);
    if (field.IsComplex() && isTopLevelData(field) && ReadAddressSlot(Buffer.data(), field.Offset()) != nullptr)
      return true;
  }
  return false;
}

void TMemDataSet::checkBuffersReleased() const {
#ifndef NDEBUG
  for (Integer i = 0; i <= BufferCount(); ++i)
    if (TRecordBuffer buffer = Buffers(i))
      VELMORA_ASSERT(ReadRecInfo(buffer).RefMark == 0,
                     u"MemDS: a record buffer keeps references into data the store frees");
  for (const std::vector<Byte>* buffer : {&FOldRecBuf, &FRangeStartBuffer, &FRangeEndBuffer, &FOldDeferredPostBuf})
    VELMORA_ASSERT(!holdsStoreValues(*buffer), u"MemDS: a dataset buffer points into data the store frees");
#endif
}

void TMemDataSet::releaseBuffersBeforeFreeData() {
  if (FData == nullptr) return;
  ReleaseAllRecBufs();
  FreeDeferredPostBuf();
  // The old-value buffer is a copy of a stored record: it is filled again before it is read,
  // except at the ends of the store, where it must read as an empty record.
  // An open that failed before the record layout existed left it unallocated.
  if (!FOldRecBuf.empty() && FOldRecBuf.size() >= static_cast<std::size_t>(FData->RecordSize()))
    FData->InitRecord(FOldRecBuf.data());
  // Range keys own their values.
  for (std::vector<Byte>* buffer : {&FRangeStartBuffer, &FRangeEndBuffer}) {
    if (buffer->size() < static_cast<std::size_t>(FRecBufSize) || FRecBufSize == 0) continue;
    FData->FreeComplexFields(buffer->data(), true);
    const Byte keyExclusive = ReadRecInfo(buffer->data()).KeyExclusive;
    ClearRangeBuffer(*buffer);
    TRecInfo info;
    info.KeyExclusive = keyExclusive;
    WriteRecInfo(buffer->data(), info);
  }
  checkBuffersReleased();
}

void TMemDataSet::DeactivateCursor() {
  if (FData != nullptr && FData->HasComplexFields() && (FInInserting || FInEditing)) {
    // A record being inserted owns all its values; one being edited shares its blobs with
    // the store, which frees them.
    if (TRecordBuffer active = ActiveBuffer()) {
      if (FInEditing) endBlobReplacements(false);
      ReleaseRecBuf(active, true);
      FData->FreeComplexFields(active, FInInserting);
    }
    FInInserting = false;
    FInEditing = false;
  }
  releaseBuffersBeforeFreeData();
  db::TDataSet::DeactivateCursor();
}

void TMemDataSet::ReopenData() { FData->Reopen(); }

void TMemDataSet::RefreshData() {
  VELMORA_ASSERT(FData != nullptr, u"MemDS: FIRecordSet must be setted to this time");
  ReleaseAllRecBufs();
  auto* mem = dynamic_cast<TMemData*>(FData.get());
  const bool keepRange = mem != nullptr && mem->IndexFieldCount() > 0 && FRanged;
  const bool fullReopen = FData->IsFullReopen();
  std::vector<TRangeColumn> rangeColumns;
  if (keepRange) {
    for (Integer i = 0; i < mem->IndexFieldCount(); ++i) {
      const TSortColumn& column = *mem->GetIndexField(i);
      TRangeColumn saved;
      if (column.FieldDesc != nullptr) {
        saved.DataType = column.FieldDesc->DataType();
        saved.Name = column.FieldDesc->Name();
        FData->GetFieldAsVariant(*column.FieldDesc, FRangeStartBuffer.data(), saved.StartValue);
        FData->GetFieldAsVariant(*column.FieldDesc, FRangeEndBuffer.data(), saved.EndValue);
      }
      saved.UseForRangeStart = column.UseForRangeStart;
      saved.UseForRangeEnd = column.UseForRangeEnd;
      rangeColumns.push_back(saved);
    }
  }
  releaseBuffersBeforeFreeData();
  ReopenData();
  // The store may stand anywhere after filling itself; the framework reads from the start.
  FData->SetToBegin();
  if (keepRange) {
    for (Integer i = 0; i < mem->IndexFieldCount(); ++i) {
      TSortColumn& column = *mem->GetIndexField(i);
      if (column.FieldDesc == nullptr) continue;
      auto match = std::find_if(rangeColumns.begin(), rangeColumns.end(), [&](const TRangeColumn& saved) {
        return saved.DataType == column.FieldDesc->DataType() && saved.Name == column.FieldDesc->Name();
      });
      if (match == rangeColumns.end()) continue;
      if (fullReopen) {
        column.UseForRangeStart = match->UseForRangeStart;
        column.UseForRangeEnd = match->UseForRangeEnd;
      }
      FData->PutFieldAsVariant(*column.FieldDesc, FRangeStartBuffer.data(), match->StartValue);
      FData->PutFieldAsVariant(*column.FieldDesc, FRangeEndBuffer.data(), match->EndValue);
    }
  }
  if (mem != nullptr && mem->IndexFieldCount() > 0) mem->SortItems();
  // Records were counted while the range columns were not back yet.
  if (keepRange) mem->FilterUpdated();
  CreateConstraints();
}

// ---------------------------------------------------------------------------------------
// Cancel

void TMemDataSet::Cancel() {
  if (FData == nullptr) return;
  if ((State() != db::dsEdit && State() != db::dsInsert) || !FData->HasComplexFields()) {
    db::TDataSet::Cancel();
    return;
  }
  // The record's values stay alive while the cancel notifies, whatever frees them meanwhile.
  std::vector<Byte> copy(ActiveBuffer(), ActiveBuffer() + FRecBufSize);
  FData->AddRefComplexFields(copy.data(), false);
  auto* mem = dynamic_cast<TMemData*>(FData.get());
  const Integer iteration = mem != nullptr ? mem->GetRefreshIteration() : -1;
  // Where the shared objects and the texts outside the heap's blocks sit: a refresh may
  // replace the descriptors.
  std::vector<Integer> objectSlots;
  std::vector<void*> largeTexts;
  for (Integer i = 0; i < FData->Fields().Count(); ++i) {
    const TFieldDesc& field = *FData->Fields().Items(i);
    if (!field.IsComplex() || !isTopLevelData(field)) continue;
    if (!isHeapKind(field.DataType())) {
      objectSlots.push_back(field.Offset());
    } else if (void* text = ReadAddressSlot(copy.data(), field.Offset());
               text != nullptr && TStringHeap::IsLargeBuf(text)) {
      largeTexts.push_back(text);
    }
  }
  auto release = [&] {
    if (mem == nullptr || mem->GetRefreshIteration() == iteration) {
      FData->FreeComplexFields(copy.data(), true);
      return;
    }
    // A refresh meanwhile dropped the string heap's blocks, and the copy's short texts with
    // them; its long texts and its references to shared objects are still its own.
    for (Integer offset : objectSlots)
      if (TSharedObject* object = ReadObjectSlot(copy.data(), offset)) object->Free();
    for (void* text : largeTexts) mem->StringHeap().DisposeBuf(text);
  };
  try {
    db::TDataSet::Cancel();
  } catch (...) {
    release();
    throw;
  }
  release();
}

// ---------------------------------------------------------------------------------------
// Blobs and settings

TBlob* TMemDataSet::GetBlob(const TFieldDesc& FieldDesc) const {
  TRecordBuffer buffer = GetActiveRecBuf();
  if (buffer == nullptr) return nullptr;
  if (!FieldDesc.IsBlob()) throw rtl::Exception(u"Field is not BLOB");
  return FData->GetBlob(FieldDesc, buffer);
}

TBlob* TMemDataSet::GetBlob(const String& FieldName) const {
  return GetBlob(*GetFieldDesc(FieldName));
}

TBlob* TMemDataSet::GetBlob(const db::TField* Field) const {
  if (Field == nullptr || !Active()) return nullptr;
  const TFieldDesc* desc = GetFieldDesc(Field);
  return desc != nullptr ? GetBlob(*desc) : nullptr;
}

bool TMemDataSet::SetBlob(const TFieldDesc& FieldDesc, TBlob* Blob) {
  VELMORA_ASSERT(FData != nullptr, u"MemDS: FIRecordSet must be setted to this time");
  VELMORA_ASSERT(Blob != nullptr, u"MemDS: Blob cannot be nil");
  TRecordBuffer buffer = GetActiveRecBuf();
  if (buffer == nullptr) return false;
  // Only a record being inserted or edited owns what its buffer shows; elsewhere the buffer
  // shares the stored record's blob, which must not be freed under it.
  if (State() != db::dsInsert && State() != db::dsEdit) db::DatabaseError(u"Dataset not in edit or insert mode", this);
  TBlob* current = FData->GetBlob(FieldDesc, buffer);
  const bool sameClass = current->ClassType() == Blob->ClassType();
  Blob->AddRef();
  const bool storedBlob =
      State() == db::dsEdit && std::none_of(FReplacedBlobs.begin(), FReplacedBlobs.end(),
                                            [&](const auto& replaced) { return replaced.first == &FieldDesc; });
  if (storedBlob) FReplacedBlobs.emplace_back(&FieldDesc, current);
  else current->Free();
  FData->SetBlob(FieldDesc, buffer, Blob);
  return sameClass;
}

void TMemDataSet::endBlobReplacements(bool Posted) {
  std::vector<std::pair<const TFieldDesc*, TBlob*>> replaced;
  replaced.swap(FReplacedBlobs);
  for (const auto& [desc, original] : replaced) {
    if (!Posted) {
      // The cancelled buffer drops its replacement and shows the stored blob again.
      if (TRecordBuffer active = ActiveBuffer()) {
        FData->GetBlob(*desc, active)->Free();
        FData->SetBlob(*desc, active, original);
      }
      continue;
    }
    original->Free();
  }
}

bool TMemDataSet::SetBlob(const db::TField* Field, TBlob* Blob) {
  if (Field == nullptr) return false;
  TFieldDesc* desc = GetFieldDesc(Field);
  if (desc == nullptr) throw rtl::Exception(rtl::StringReplace(u"Field %s not found", u"%s", Field->FieldName(), {}));
  return SetBlob(*desc, Blob);
}

void TMemDataSet::SetSparseArrays(bool Value) {
  if (Value == SparseArrays()) return;
  UnPrepare();
  db::TDataSet::SetSparseArrays(Value);
  if (FData != nullptr) FData->SetSparseArrays(Value);
}

void TMemDataSet::SetBlockReadSize(Integer Value) {
  // Block reading goes on from the store's cursor, which must stand on the active record.
  if (Value != BlockReadSize() && Value != 0 && Value != -1) UpdateCursorPos();
  db::TDataSet::SetBlockReadSize(Value);
}

void TMemDataSet::AssignTo(rtl::TPersistent* Dest) {
  auto* dest = dynamic_cast<TMemDataSet*>(Dest);
  if (dest == nullptr) {
    db::TDataSet::AssignTo(Dest);
    return;
  }
  dest->SetCachedUpdates(CachedUpdates());
  dest->SetLocalConstraints(LocalConstraints());
  dest->SetLocalUpdate(LocalUpdate());
  dest->SetMasterSource(MasterSource());
  dest->SetMasterFields(MasterFields());
  dest->SetDetailFields(DetailFields());
  dest->SetDetailDelay(DetailDelay());
}

}  // namespace velmora::dac
