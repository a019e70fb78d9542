/*
 * Presents a record store, FData, as a dataset: the framework's calls to open, move, read, edit
 * and post become calls on the store, working on flat record buffers. A buffer holds the record,
 * the calculated values, the record information and a bookmark, in that order, with offsets set in
 * InternalOpen. The dataset's state decides in GetActiveRecBuf which buffer a field access uses.
 * UpdateCursorPos puts the store on the active record before edits and cached update operations,
 * and the latter end with a Resync. Store events go to the updater of a dataset service made on
 * demand.
 */
#include "dac/core/MemDS.h"

#include <algorithm>
#include <cstdint>

#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using db::ReadValue;
using db::TField;
using db::TRecordBuffer;
using db::WriteValue;
using rtl::Variant;

// ---------------------------------------------------------------------------------------
// Field type map

db::TFieldType TFieldTypeMap::GetFieldType(Word DataType) const {
  switch (DataType) {
    case dtUnknown: return db::ftUnknown;
    case dtAStr:
    case dtExtAStr: return db::ftString;
    case dtWStr:
    case dtExtWStr: return db::ftWideString;
    case dtInt8: return db::ftShortint;
    case dtInt16: return db::ftSmallint;
    case dtInt32: return db::ftInteger;
    case dtInt64:
    // Unsigned 64-bit values share the signed type, and GetDataType turns that type back into
    // dtInt64, so a round trip does not restore dtUInt64.
    case dtUInt64: return db::ftLargeint;
    case dtUInt8: return db::ftByte;
    case dtUInt16: return db::ftWord;
    case dtUInt32: return db::ftLongWord;
    case dtSingle: return db::ftSingle;
    case dtFloat: return db::ftFloat;
    case dtExtended: return db::ftExtended;
    case dtCurrency: return db::ftCurrency;
    case dtBCD: return db::ftBCD;
    case dtFMTBCD: return db::ftFMTBcd;
    case dtDate: return db::ftDate;
    case dtTime: return db::ftTime;
    case dtDateTime: return db::ftDateTime;
    case dtSQLTimeStamp: return db::ftTimeStamp;
    case dtSQLTimeStampOffset: return static_cast<db::TFieldType>(ftTimeStampOffsetPseudo);
    case dtBool: return db::ftBoolean;
    case dtBytes: return db::ftBytes;
    case dtVarBytes:
    case dtExtVarBytes: return db::ftVarBytes;
    case dtBlob: return db::ftBlob;
    case dtMemo: return db::ftMemo;
    case dtWideMemo: return db::ftWideMemo;
    case dtVariant: return db::ftVariant;
    case dtObject: return db::ftADT;
    case dtReference: return db::ftReference;
    case dtArray: return db::ftArray;
    case dtTable: return db::ftDataSet;
    case dtGuid: return db::ftGuid;
    case dtCursor: return db::ftCursor;
    default: VELMORA_ASSERT(false, u"MemDS: Unknown data type"); return db::ftUnknown;
  }
}

Word TFieldTypeMap::GetDataType(db::TFieldType FieldType, Word SubDataType) const {
  // GetFieldType hands out this pseudo value by a cast, so it is compared as a plain number ahead
  // of the switch. The genuine ftTimeStampOffset is met in the switch and gives the same code.
  if (static_cast<int>(FieldType) == ftTimeStampOffsetPseudo) return dtSQLTimeStampOffset;
  Word result = dtUnknown;
  switch (FieldType) {
    case db::ftString:
    case db::ftFixedChar: result = dtAStr; break;
    case db::ftSmallint: result = dtInt16; break;
    case db::ftInteger:
    case db::ftAutoInc: result = dtInt32; break;
    case db::ftWord: result = dtUInt16; break;
    case db::ftBoolean: result = dtBool; break;
    case db::ftFloat: result = dtFloat; break;
    case db::ftCurrency: result = dtCurrency; break;
    case db::ftBCD: result = dtBCD; break;
    case db::ftDate: result = dtDate; break;
    case db::ftTime: result = dtTime; break;
    case db::ftDateTime: result = dtDateTime; break;
    case db::ftBytes: result = dtBytes; break;
    case db::ftVarBytes: result = dtVarBytes; break;
    case db::ftBlob:
    case db::ftGraphic: result = dtBlob; break;
    case db::ftMemo:
    case db::ftFmtMemo: result = dtMemo; break;
    case db::ftCursor: result = dtCursor; break;
    case db::ftWideString:
    case db::ftFixedWideChar: result = dtWStr; break;
    case db::ftLargeint: result = dtInt64; break;
    case db::ftADT: result = dtObject; break;
    case db::ftArray: result = dtArray; break;
    case db::ftReference: result = dtReference; break;
    case db::ftDataSet: result = dtTable; break;
    case db::ftVariant: result = dtVariant; break;
    case db::ftGuid: result = dtGuid; break;
    case db::ftTimeStamp: result = dtSQLTimeStamp; break;
    case db::ftFMTBcd: result = dtFMTBCD; break;
    case db::ftWideMemo: result = dtWideMemo; break;
    case db::ftLongWord: result = dtUInt32; break;
    case db::ftShortint: result = dtInt8; break;
    case db::ftByte: result = dtUInt8; break;
    case db::ftExtended: result = dtExtended; break;
    case db::ftTimeStampOffset: result = dtSQLTimeStampOffset; break;
    case db::ftSingle: result = dtSingle; break;
    default: result = dtUnknown; break;
  }
  // A narrower integer or a single kept in a wider framework type keeps its own code.
  if ((result == dtInt16 || result == dtInt64 || result == dtFloat) &&
      (SubDataType == dtInt8 || SubDataType == dtUInt8 || SubDataType == dtUInt32 || SubDataType == dtSingle))
    return SubDataType;
  // Other subtypes change nothing, nor does a listed one given with another field type: ftSmallint
  // with dtUInt8 became dtUInt8 above, while ftInteger with dtUInt8 stays dtInt32.
  return result;
}

namespace {

// One byte of "has a value", then the value: the framework's calculated area.
std::span<std::uint8_t> calcSlot(std::span<std::uint8_t> record, Integer recordSize, const TField* field) {
  // With a record size of 100, a field offset of 9 and 8 data bytes, the slot is the nine bytes
  // 109 to 117: the flag at 109 and the value from 110.
  return record.subspan(static_cast<std::size_t>(recordSize + field->Offset()),
                        static_cast<std::size_t>(1 + field->DataSize()));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Life cycle

TMemDataSet::TMemDataSet(rtl::TComponent* AOwner)
    : db::TDataSet(AOwner), FDataLink(std::make_unique<TDADetailDataLink>(this)) {}

// Closing has to happen in this destructor, while the store and this class's overrides still
// exist; in the base destructor, virtual calls would no longer reach them.
TMemDataSet::~TMemDataSet() {
  Destroying();
  if (Active()) Close();
  FDataLink->SetDataSource(nullptr);
}

void TMemDataSet::CreateData() { SetData(std::make_unique<TMemData>()); }

// Takes ownership of the store and may be given null, which leaves the dataset without one. The
// dataset is closed before the old store, and the settings kept in this object are then copied to
// the new store, so they outlive a change of store.
void TMemDataSet::SetData(std::unique_ptr<TData> Value) {
  if (FData != nullptr) {
    Close();
    FData->Close();
  }
  FData = std::move(Value);
  // Definitions of the previous store describe its columns, not these.
  FieldDefs().SetUpdated(false);
  if (FData == nullptr) return;
  FData->SetCachedUpdates(FCachedUpdates);
  FData->SetLocalUpdate(FLocalUpdate);
  FData->SetSparseArrays(SparseArrays());
  // A dataset that installs a new store on each open keeps its order.
  if (auto* mem = dynamic_cast<TMemData*>(FData.get())) mem->SetIndexFieldNames(FIndexFieldNames);
  hookStoreEvents();
  hookCalcFieldEvents();
}

void TMemDataSet::hookStoreEvents() {
  // Store events reach the updater only once the service exists.
  auto updater = [this]() -> TDataSetUpdater* {
    // The lookup runs at each event rather than once at hooking time, so a service created or
    // replaced later is picked up without hooking again. Events raised before that are dropped.
    return FDataSetService != nullptr ? FDataSetService->Updater() : nullptr;
  };
  FData->OnAppend = [updater] {
    if (TDataSetUpdater* u = updater()) u->DoAppend();
  };
  FData->OnDelete = [updater] {
    if (TDataSetUpdater* u = updater()) u->DoDelete();
  };
  FData->OnUpdate = [updater] {
    if (TDataSetUpdater* u = updater()) u->DoUpdate();
  };
  FData->OnCacheChanged = [updater] {
    if (TDataSetUpdater* u = updater()) u->DoCacheChanged();
  };
  FData->OnCacheApplied = [updater] {
    if (TDataSetUpdater* u = updater()) u->DoCacheApplied();
  };
  FData->OnCacheCanceled = [updater] {
    if (TDataSetUpdater* u = updater()) u->DoCacheCanceled();
  };
  FData->OnApplyRecord = [updater](TUpdateRecKind Kind, TUpdateRecAction& Action, bool LastItem) {
    if (TDataSetUpdater* u = updater()) u->DoApplyRecord(Kind, Action, LastItem);
  };
  FData->AfterApplyUpdates = [updater] {
    if (TDataSetUpdater* u = updater()) u->DoAfterApplyUpdates();
  };
}

std::unique_ptr<TDataSetService> TMemDataSet::CreateDataSetService() {
  return std::make_unique<TDataSetService>(this);
}

// Creates the service and its updater on first use. Code that relies on store events reaching an
// updater calls this first, as InternalOpen and ApplyUpdates do.
TDataSetService* TMemDataSet::DataSetService() {
  if (FDataSetService == nullptr) {
    FDataSetService = CreateDataSetService();
    FDataSetService->CreateUpdater();
  }
  return FDataSetService.get();
}

void TMemDataSet::SetDataSetService(std::unique_ptr<TDataSetService> Value) {
  // The previous service is destroyed here. No updater is created for the new one, and
  // DataSetService skips that step too once a service is present.
  FDataSetService = std::move(Value);
}

const TFieldTypeMap& TMemDataSet::GetFieldTypeMapClass() const {
  static const TFieldTypeMap map;
  return map;
}

bool TMemDataSet::Prepared() const { return FData != nullptr && FData->Prepared(); }

void TMemDataSet::SetPrepared(bool Value) {
  if (Value) Prepare();
  else UnPrepare();
}

void TMemDataSet::Prepare() {
  if (Prepared() || FData == nullptr) return;
  // Decides, before the store is prepared, who supplies the fields: with none defined,
  // InternalOpen creates them from the definitions and InternalClose destroys them again.
  // Persistent fields are kept and only bound.
  SetDefaultFields(Fields().Count() == 0);
  FData->Prepare();
  if (FDataSetService != nullptr) FDataSetService->InitUpdateableFields();
  InitFieldDefsFromData();
}

void TMemDataSet::UnPrepare() {
  // The dataset is closed before the store lets go of its prepared state. During destruction the
  // field definitions are left alone.
  Close();
  if (FData != nullptr) FData->UnPrepare();
  if (!ComponentState().Contains(rtl::csDestroying)) FieldDefs().SetUpdated(false);
}

void TMemDataSet::CheckPrepared() const {
  if (!Prepared()) db::DatabaseError(u"DataSet is not prepared", this);
}

// Lets the store describe its columns without opening it, then checks whether the definitions
// already held still fit. Only the number of columns and their names in order are compared, so a
// change of type alone does not mark the definitions as outdated.
void TMemDataSet::PrepareFieldDefs() {
  VELMORA_ASSERT(FData != nullptr, u"MemDS: FIRecordSet must be setted to this time");
  if (FData->Active()) return;
  db::TFieldDefs& defs = FieldDefs();
  std::vector<String> names;
  // Names are copied now because ExplicitInitFields may rebuild the descriptor list. Definitions
  // that are not up to date need no comparison, so the list stays empty and the loop below does
  // nothing.
  if (defs.Updated())
    for (Integer i = 0; i < FData->Fields().Count(); ++i) names.push_back(FData->Fields().Items(i)->Name());
  const Integer count = FData->Fields().Count();
  FData->ExplicitInitFields();
  // Definitions kept from an earlier run describe other columns once the store's list moved.
  if (FData->Fields().Count() != count) {
    defs.SetUpdated(false);
  } else {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (FData->Fields().Items(static_cast<Integer>(i))->Name() != names[i]) {
        defs.SetUpdated(false);
        break;
      }
  }
  if (FDataSetService != nullptr) FDataSetService->InitUpdateableFields();
  InitFieldDefsFromData();
}

db::TFieldType TMemDataSet::GetFieldDefInfo(const TFieldDesc& FieldDesc, Integer& Size, Integer& Length,
                                            Integer& Scale) const {
  // The type comes first because the definition size depends on it as well as on the column
  // length; Length and Scale are passed on as the store gives them.
  const db::TFieldType type = GetFieldTypeOf(FieldDesc.DataType());
  Size = GetFieldDefSize(type, FieldDesc.Length());
  Length = FieldDesc.Length();
  Scale = FieldDesc.Scale();
  return type;
}

// Rebuilds the framework's field definitions from the store's descriptors. Returns false both when
// no rebuild is needed and when the store has no columns, so false alone does not mean that
// definitions are absent.
bool TMemDataSet::InitFieldDefsFromData() {
  VELMORA_ASSERT(FData != nullptr, u"MemDS: FIRecordSet must be setted to this time");
  if (!NeedInitFieldDefs()) return false;
  db::TFieldDefs& defs = FieldDefs();
  defs.BeginUpdate();
  try {
    defs.Clear();
    // The limit applies to the descriptors looked at, not to the definitions made: with a limit of
    // 10 and 3 skipped descriptors among the first 10, 7 definitions result.
    const Integer count = std::min(FData->Fields().Count(), MaxFieldDefCount());
    for (Integer i = 0; i < count; ++i) {
      const TFieldDesc* desc = FData->Fields().Items(i);
      // Children of a shown object column come with its definition; a hidden object's
      // attributes stand as columns of their own.
      if (desc->HiddenObject() || desc->FieldDescKind() != fdkData) continue;
      if (desc->HasParent() && !desc->ParentField()->HiddenObject()) continue;
      CreateFieldDefFromDesc(*desc);
    }
  } catch (...) {
    // BeginUpdate has to be matched on the failing path too, or the definitions would stay locked
    // in update mode.
    defs.EndUpdate();
    throw;
  }
  defs.EndUpdate();
  // The flat list is rebuilt while the definitions count as outdated. They are marked as current
  // afterwards, and only if the store has columns.
  defs.SetUpdated(false);
  UpdateFieldDefList();
  const bool result = FData->Fields().Count() > 0;
  defs.SetUpdated(result);
  return result;
}

// Opens the store and then prepares fields, buffer layout, order and filters on top of it, in that
// order, since later steps use what earlier ones set up. A failure after the store has opened
// closes it again before the exception goes on.
void TMemDataSet::InternalOpen() {
  VELMORA_ASSERT(FData != nullptr, u"MemDS: FIRecordSet must be setted to this time");
  FData->Open();
  try {
    // The store may stand anywhere after filling itself; the framework reads from the start.
    FData->SetToBegin();
    if (FDataSetService != nullptr) FDataSetService->InitUpdateableFields();
    InitFieldDefsFromData();
    if (DefaultFields()) {
      CreateFields();
    } else {
      // Persistent text fields take the column's current width.
      std::function<void(db::TFieldDefs&)> sizeTextFields = [&](db::TFieldDefs& defs) {
        // Walks nested definitions as well, so that text attributes inside object columns are
        // resized; fields are found by their full name for that reason.
        for (int i = 0; i < defs.Count(); ++i) {
          db::TFieldDef* def = defs.Items(i);
          if (def->HasChildDefs()) sizeTextFields(def->ChildDefs());
          if (def->DataType() != db::ftString) continue;
          db::TField* field = FindField(def->FullName());
          if (field == nullptr || field->FieldKind() != db::fkData) continue;
          CheckFieldCompatibility(field, *def);
          field->SetSize(def->Size());
        }
      };
      sizeTextFields(FieldDefs());
    }
    // Fields exist and have their final sizes by now. The offsets computed next include the
    // calculated area, whose size depends on the fields.
    BindFields(true);
    if (ObjectView()) SetObjectTypeNames(Fields());
    SetBookmarkSize(MemBookmarkSize);
    // The calculated values follow the record; then the record information and the bookmark.
    FRecInfoOfs = calcRecInfoOfs();
    // The record information takes the bytes from FRecInfoOfs up to FBookmarkOfs, and the bookmark
    // is last, so ReadBookmarkData can take everything from FBookmarkOfs to the end of the buffer.
    FBookmarkOfs = FRecInfoOfs + RecInfoSize;
    FRecBufSize = FBookmarkOfs + MemBookmarkSize;
    updateCachedCalcFields();
    FOldRecBuf.assign(static_cast<std::size_t>(FRecBufSize), 0);
    FRangeStartBuffer.assign(static_cast<std::size_t>(FRecBufSize), 0);
    FRangeEndBuffer.assign(static_cast<std::size_t>(FRecBufSize), 0);
    // The rows arrive in the statement's order; a chosen order replaces it.
    if (auto* mem = dynamic_cast<TMemData*>(FData.get()); mem != nullptr && mem->IndexFieldCount() > 0)
      mem->SortItems();
    if (Filtered()) ActivateFilters();
    // Makes sure that the service exists, since the number range step below uses FDataSetService
    // without a null test.
    DataSetService();
    UpdateFilterMDFunc();
    if (UseLocalMasterDetail()) {
      // The links have to exist before the filter is evaluated again. Rows may then drop out, so
      // the store is put back to the first one that remains.
      BuildLocalMDLinks(nullptr);
      FData->FilterUpdated();
      FData->SetToBegin();
    }
    if (FNumberRange)
      for (int i = 0; i < FieldDefs().Count(); ++i) FDataSetService->SetNumberRange(*FieldDefs().Items(i));
    CreateConstraints();
  } catch (...) {
    FData->Close();
    throw;
  }
}

// Undoes InternalOpen and copes with a missing store. Filters, range and field bindings are taken
// down while the store is still open, and the store is closed after them.
void TMemDataSet::InternalClose() {
  FLocalMDLinks.clear();
  if (FData != nullptr) {
    DeactivateFilters();
    FData->FilterRangeFunc = nullptr;
  }
  FRanged = false;
  FRangeCurrentBuffer = nullptr;
  // A detail refresh that is still waiting must not fire on a closed dataset.
  if (FDetailRefreshTimer != nullptr) FDetailRefreshTimer->SetEnabled(false);
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FInInserting = false;
  FInEditing = false;
  FreeDeferredPostBuf();
  if (FData != nullptr) FData->Close();
  FOldRecBuf.clear();
}

bool TMemDataSet::IsDataOpen() const { return FData != nullptr && FData->Active(); }

// ---------------------------------------------------------------------------------------
// Record buffers

Integer TMemDataSet::GetRecordSize() const { return FData != nullptr ? FData->RecordSize() : 0; }

std::span<std::uint8_t> TMemDataSet::bufferBytes(TRecordBuffer Buffer) const {
  // The pointer carries no length, so a buffer passed here must hold at least FRecBufSize bytes,
  // as set in InternalOpen.
  return {Buffer, static_cast<std::size_t>(FRecBufSize)};
}

// The information takes eight bytes: the record number in the first four, then one byte each at 4,
// 5, 6 and 7. With FRecInfoOfs at 120, the bookmark flag is byte 125. WriteRecInfo has to keep the
// same offsets.
TRecInfo TMemDataSet::ReadRecInfo(TRecordBuffer Buffer) const {
  std::span<std::uint8_t> bytes = bufferBytes(Buffer);
  auto at = static_cast<std::size_t>(FRecInfoOfs);
  TRecInfo info;
  info.RecordNumber = ReadValue<Integer>(bytes, at);
  info.UpdateStatus = ReadValue<Byte>(bytes, at + 4);
  info.BookmarkFlag = ReadValue<Byte>(bytes, at + 5);
  info.RefMark = ReadValue<Byte>(bytes, at + 6);
  info.KeyExclusive = ReadValue<Byte>(bytes, at + 7);
  return info;
}

void TMemDataSet::WriteRecInfo(TRecordBuffer Buffer, const TRecInfo& Info) const {
  std::span<std::uint8_t> bytes = bufferBytes(Buffer);
  auto at = static_cast<std::size_t>(FRecInfoOfs);
  WriteValue<Integer>(bytes, at, Info.RecordNumber);
  WriteValue<Byte>(bytes, at + 4, Info.UpdateStatus);
  WriteValue<Byte>(bytes, at + 5, Info.BookmarkFlag);
  WriteValue<Byte>(bytes, at + 6, Info.RefMark);
  WriteValue<Byte>(bytes, at + 7, Info.KeyExclusive);
}

db::TGetResult TMemDataSet::ReadRecordData(TRecordBuffer Buffer, db::TGetMode GetMode, bool) {
  // The buffer may still refer to values of the row it held before; those references are released
  // before the new row overwrites them. AddRefRecBuf below takes new ones for the row just read.
  ReleaseRecBuf(Buffer, true);
  switch (GetMode) {
    case db::gmCurrent: FData->GetRecord(Buffer); break;
    case db::gmNext: FData->GetNextRecord(Buffer); break;
    case db::gmPrior: FData->GetPriorRecord(Buffer); break;
  }
  // At either end the buffer gets no record information, bookmark or new references, so its
  // content must not be used. If both conditions hold, grBOF is the answer.
  if (FData->Bof()) return db::grBOF;
  if (FData->Eof()) return db::grEOF;
  TRecInfo info = ReadRecInfo(Buffer);
  info.RecordNumber = FData->GetRecordNo();
  info.UpdateStatus = static_cast<Byte>(FData->GetUpdateStatus());
  info.BookmarkFlag = db::bfCurrent;
  WriteRecInfo(Buffer, info);
  AddRefRecBuf(Buffer);
  // Cached calculated values come with the record.
  if (!cachedCalcFields()) {
    ResetCalcFields(Buffer);
    GetCalcFields(Buffer);
  }
  TRecBookmark bookmark;
  // Stored as two four-byte numbers and then the item address in eight bytes, whatever the size of
  // a pointer. decodeBookmark reads the same layout.
  FData->GetBookmark(bookmark);
  std::span<std::uint8_t> bytes = bufferBytes(Buffer);
  auto at = static_cast<std::size_t>(FBookmarkOfs);
  WriteValue<Integer>(bytes, at, bookmark.RefreshIteration);
  WriteValue<Integer>(bytes, at + 4, bookmark.Order);
  WriteValue<std::uint64_t>(bytes, at + 8, reinterpret_cast<std::uintptr_t>(bookmark.Item));
  return db::grOK;
}

// Prepares an empty record for an insert. Complex fields need their value objects created as well;
// CancelData frees them again if the insert is given up.
void TMemDataSet::InitRecordData(TRecordBuffer Buffer) {
  ReleaseRecBuf(Buffer, true);
  FData->InitRecord(Buffer);
  if (FData->HasComplexFields()) FData->CreateComplexFields(Buffer, true);
}

void TMemDataSet::InitBuffer(TRecordBuffer Buffer) {
  db::TDataSet::InitBuffer(Buffer);
  TRecInfo info;
  // A new row has no place in the store yet, so GetRecNo reports -1 until it is read back. The
  // buffer for old values is emptied too, so that nothing from the previous row shows through.
  info.RecordNumber = -1;
  info.UpdateStatus = isAppended;
  info.BookmarkFlag = db::bfInserted;
  WriteRecInfo(Buffer, info);
  FData->InitRecord(FOldRecBuf.data());
}

// Calculated values live in one of two places. With descriptors of their own they are set to null
// through the store; otherwise the whole calculated area is zeroed, and a zero flag byte in front
// of a value means null.
void TMemDataSet::ResetCalcFields(TRecordBuffer Buffer) {
  if (FCreateCalcFieldDescs) {
    for (Integer i = 0; i < FData->Fields().Count(); ++i) {
      const TFieldDesc& desc = *FData->Fields().Items(i);
      if (desc.FieldDescKind() != fdkData) FData->SetNull(desc, Buffer, true);
    }
    return;
  }
  std::span<std::uint8_t> area = bufferBytes(Buffer).subspan(static_cast<std::size_t>(FData->RecordSize()),
                                                             static_cast<std::size_t>(CalcFieldsSize()));
  std::fill(area.begin(), area.end(), 0);
}

// Chooses the buffer that field reads and writes work on in the present state. Null means that
// there is no record to work on: GetFieldData then reports no value and WriteFieldData raises an
// error.
TRecordBuffer TMemDataSet::GetActiveRecBuf() const {
  switch (State()) {
    case db::dsBrowse:
      // While cached updates are being processed, fields show the row being processed, which need
      // not be the active one.
      if (inCacheProcessing()) return FData->NewCacheRecBuf();
      if (IsEmpty() || !IsDataOpen()) return nullptr;
      return ActiveBuffer();
    case db::dsEdit:
    case db::dsInsert: return ActiveBuffer();
    case db::dsSetKey: return FRangeCurrentBuffer;
    case db::dsCalcFields: return CalcBuffer();
    case db::dsFilter: return FFilterBuffer;
    case db::dsNewValue: return GetNewValueRecBuf();
    case db::dsOldValue: return GetOldValueRecBuf();
    case db::dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    default: return nullptr;
  }
}

TRecordBuffer TMemDataSet::GetNewValueRecBuf() const {
  if (inCacheProcessing()) return FData->NewCacheRecBuf();
  return ActiveBuffer();
}

// Looks first at the snapshot of a deferred post, then at the old row of a cached update, then
// asks the store. In the last case the result sits in the shared FOldRecBuf and is overwritten by
// the next such call.
TRecordBuffer TMemDataSet::GetOldValueRecBuf() const {
  if (FInDeferredPost) return const_cast<Byte*>(FOldDeferredPostBuf.data());
  if (inCacheProcessing()) return FData->OldCacheRecBuf();
  auto* self = const_cast<TMemDataSet*>(this);
  self->UpdateCursorPos();
  self->FData->GetOldRecord(self->FOldRecBuf.data());
  return self->FOldRecBuf.data();
}

// ---------------------------------------------------------------------------------------
// Field access

TFieldDesc* TMemDataSet::GetFieldDesc(const TField* Field) const {
  VELMORA_ASSERT(FData != nullptr, u"MemDS: FIRecordSet must be setted to this time");
  VELMORA_ASSERT(Field != nullptr, u"MemDS: Field cannot be nil");
  VELMORA_ASSERT(Field->DataSet() == nullptr || Field->DataSet() == this, u"MemDS: Wrong DataSet");
  // Bound fields carry a number counted from 1, while the descriptor list counts from 0: field
  // number 3 is descriptor 2.
  if (Field->FieldNo() > 0) return GetFieldDesc(static_cast<Integer>(Field->FieldNo()));
  // An unbound field (a closed dataset's, or one just added in the designer) goes by its place
  // among default fields, else by its name; a calculated one only among the calculated descriptors.
  if (DefaultFields() && Fields().Count() == FData->Fields().Count()) {
    const Integer index = Fields().IndexOf(Field);
    if (index >= 0) return FData->Fields().Items(index);
  }
  const bool dataField = Field->FieldKind() == db::fkData;
  for (Integer i = 0; i < FData->Fields().Count(); ++i) {
    TFieldDesc* desc = FData->Fields().Items(i);
    if (dataField) {
      if (rtl::SameText(desc->Name(), Field->FieldName())) return desc;
      continue;
    }
    if (desc->FieldDescKind() == fdkData) continue;
    if (rtl::SameText(desc->Name(), Field->FieldName()) || rtl::SameText(desc->ActualName(), Field->FieldName()))
      return desc;
  }
  return nullptr;
}

TFieldDesc* TMemDataSet::GetFieldDesc(const String& FieldName) const {
  if (FData == nullptr) throw rtl::Exception(rtl::StringReplace(u"Field %s not found", u"%s", FieldName, {}));
  return FData->FieldByName(FieldName);
}

TFieldDesc* TMemDataSet::GetFieldDesc(Integer FieldNo) const {
  // Numbers outside 1 to the field count, and a dataset without a store, give null rather than an
  // exception, so callers have to test the result.
  if (FData == nullptr || FieldNo < 1 || FieldNo > FData->Fields().Count()) return nullptr;
  return FData->Fields().Items(FieldNo - 1);
}

Integer TMemDataSet::GetFieldDescNo(const TField* Field) const {
  TFieldDesc* desc = GetFieldDesc(Field);
  if (desc == nullptr) throw rtl::Exception(rtl::StringReplace(u"Field %s not found", u"%s", Field->FieldName(), {}));
  return desc->FieldNo();
}

bool TMemDataSet::GetFieldData(TField* Field, void* Buffer) {
  // A false result means null or no record. In the calculated area a null Buffer is allowed and
  // merely asks whether there is a value.
  TRecordBuffer recBuf = GetActiveRecBuf();
  if (recBuf == nullptr) return false;
  if (Field->FieldNo() > 0) {
    TFieldDesc* desc = GetFieldDesc(Field);
    return desc != nullptr && readStoreField(*desc, recBuf, Field, Buffer);
  }
  // In the remaining states, such as dsSetKey or dsOldValue, a field without a number is reported
  // as null.
  switch (State()) {
    case db::dsBrowse:
    case db::dsEdit:
    case db::dsInsert:
    case db::dsCalcFields:
    case db::dsFilter:
    case db::dsBlockRead: break;
    default: return false;
  }
  if (FCreateCalcFieldDescs) {
    TFieldDesc* desc = calcFieldDesc(Field);
    if (desc == nullptr) desc = GetFieldDesc(Field);
    return desc != nullptr && readStoreField(*desc, recBuf, Field, Buffer);
  }
  // The record under a filter is the store's own: it has no calculated area.
  if (State() == db::dsFilter) return false;
  std::span<std::uint8_t> slot = calcSlot(bufferBytes(recBuf), FData->RecordSize(), Field);
  bool hasValue = slot[0] != 0;
  // The flag byte is skipped, so the caller's buffer receives exactly the field's data size and
  // must have room for it.
  if (hasValue && Buffer != nullptr) std::copy(slot.begin() + 1, slot.end(), static_cast<std::uint8_t*>(Buffer));
  return hasValue;
}

void TMemDataSet::WriteFieldData(TField* Field, const void* Buffer) {
  const db::TDataSetState state = State();
  // dsOldValue and dsBrowse are not among the accepted states, so old values and rows that are
  // merely shown cannot be written.
  switch (state) {
    case db::dsEdit:
    case db::dsInsert:
    case db::dsSetKey:
    case db::dsCalcFields:
    case db::dsFilter:
    case db::dsNewValue:
    case db::dsInternalCalc: break;
    default: db::DatabaseError(u"Dataset not in edit or insert mode", this);
  }
  TRecordBuffer recBuf = GetActiveRecBuf();
  if (recBuf == nullptr) db::DatabaseError(u"Dataset not in edit or insert mode", this);
  if (Field->FieldNo() > 0) {
    // While calculated fields are being computed, stored columns must stay as they are.
    if (state == db::dsCalcFields) db::DatabaseError(u"Dataset not in edit or insert mode", this);
    // A read-only field still accepts a range key, a filter value or its default expression, since
    // none of these is a user's change to the record.
    if (Field->ReadOnly() && state != db::dsSetKey && state != db::dsFilter && !FInSettingDefaultExpressionValues)
      db::DatabaseErrorFmt(u"Field '%s' cannot be modified", {Field->DisplayName()}, this);
    Field->Validate(Buffer);
    if (Field->FieldKind() != db::fkInternalCalc) {
      TFieldDesc* desc = GetFieldDesc(Field);
      VELMORA_ASSERT(desc != nullptr, u"MemDS: a data field without descriptor");
      // The store converts and checks the field's constraint before anything is written.
      writeStoreField(*desc, recBuf, Field, Buffer);
    }
  } else if (FCreateCalcFieldDescs) {
    TFieldDesc* desc = calcFieldDesc(Field);
    VELMORA_ASSERT(desc != nullptr, u"MemDS: a calculated field without descriptor");
    writeStoreField(*desc, recBuf, Field, Buffer);
    // A range key on a calculated index column counts as a change of the keys; the
    // framework marks only data fields.
    if (state == db::dsSetKey) SetModified(true);
  } else {
    if (state == db::dsFilter) db::DatabaseError(u"Dataset not in edit or insert mode", this);
    std::span<std::uint8_t> slot = calcSlot(bufferBytes(recBuf), FData->RecordSize(), Field);
    // A null Buffer stands for null: the flag becomes 0 and the value bytes are cleared, so no
    // earlier value is left in the slot.
    slot[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr)
      std::copy_n(static_cast<const std::uint8_t*>(Buffer), slot.size() - 1, slot.begin() + 1);
    else
      std::fill(slot.begin() + 1, slot.end(), 0);
  }
  // Calculating, filtering and setting new values happen while a record is being processed, so no
  // change event is sent for them.
  if (state != db::dsCalcFields && state != db::dsFilter && state != db::dsNewValue)
    DataEvent(db::deFieldChange, reinterpret_cast<NativeInt>(Field));
}

void TMemDataSet::ReadStateFieldValue(db::TDataSetState State, TField* Field, Variant& Value) {
  // The parameter hides the method of the same name, hence the explicit this. A row being inserted
  // has no old value, so null is returned instead of the content of some other buffer.
  if ((this->State() == db::dsInsert && State == db::dsOldValue) || State == db::dsInsert) {
    Value = rtl::Null();
    return;
  }
  db::TDataSet::ReadStateFieldValue(State, Field, Value);
}

// ---------------------------------------------------------------------------------------
// Bookmarks and positioning

namespace {
TRecBookmark decodeBookmark(const db::TBookmark& data) {
  TRecBookmark bookmark;
  // Data that is too short, including an empty bookmark, gives a default bookmark instead of a
  // read past its end.
  if (data.size() < static_cast<std::size_t>(TMemDataSet::MemBookmarkSize)) return bookmark;
  bookmark.RefreshIteration = ReadValue<Integer>(data, 0);
  bookmark.Order = ReadValue<Integer>(data, 4);
  // The item is a raw address, so a bookmark has meaning only within the running process and for
  // the store that issued it.
  bookmark.Item = reinterpret_cast<TItemHeader*>(static_cast<std::uintptr_t>(ReadValue<std::uint64_t>(data, 8)));
  return bookmark;
}
}  // namespace

void TMemDataSet::ReadBookmarkData(TRecordBuffer Buffer, db::TBookmark& Data) const {
  std::span<std::uint8_t> bytes = bufferBytes(Buffer).subspan(static_cast<std::size_t>(FBookmarkOfs));
  Data.assign(bytes.begin(), bytes.end());
}

void TMemDataSet::WriteBookmarkData(TRecordBuffer Buffer, const db::TBookmark& Data) {
  std::span<std::uint8_t> bytes = bufferBytes(Buffer).subspan(static_cast<std::size_t>(FBookmarkOfs));
  // Clearing first means that a shorter bookmark, such as an empty one, leaves zeros behind it and
  // not the tail of the old one; a longer one is cut to fit.
  std::fill(bytes.begin(), bytes.end(), 0);
  std::copy_n(Data.begin(), std::min(Data.size(), bytes.size()), bytes.begin());
}

db::TBookmarkFlag TMemDataSet::ReadBookmarkFlag(TRecordBuffer Buffer) const {
  return static_cast<db::TBookmarkFlag>(ReadRecInfo(Buffer).BookmarkFlag);
}

void TMemDataSet::WriteBookmarkFlag(TRecordBuffer Buffer, db::TBookmarkFlag Flag) {
  TRecInfo info = ReadRecInfo(Buffer);
  info.BookmarkFlag = Flag;
  WriteRecInfo(Buffer, info);
}

void TMemDataSet::GoToBookmarkData(const db::TBookmark& Bookmark) {
  TRecBookmark bookmark = decodeBookmark(Bookmark);
  FData->SetToBookmark(&bookmark);
}

void TMemDataSet::SetToRecordData(TRecordBuffer Buffer) {
  db::TBookmark bookmark;
  ReadBookmarkData(Buffer, bookmark);
  GoToBookmarkData(bookmark);
  // Some stores keep a record outside the list until it is fetched again.
  if (FData->NeedGetRecordAfterGotoBookmark() && ReadBookmarkFlag(Buffer) != db::bfInserted)
    ReadRecordData(Buffer, db::gmCurrent, false);
}

void TMemDataSet::GoToFirstData() { FData->SetToBegin(); }

void TMemDataSet::GoToLastData() { FData->SetToEnd(); }

Integer TMemDataSet::GetRecordCount() const { return Active() && FData != nullptr ? FData->GetRecordCount() : 0; }

Integer TMemDataSet::GetRecNo() const {
  // The number comes from the buffer, not from the store's position, so it belongs to the row
  // being shown even when the store stands elsewhere.
  TRecordBuffer buffer = GetActiveRecBuf();
  return buffer != nullptr ? ReadRecInfo(buffer).RecordNumber : 0;
}

void TMemDataSet::SetRecNo(Integer Value) {
  // Any edit in progress is settled first. The store is then moved directly, and Resync refills
  // the buffers around the new position between the two scroll events.
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(this);
  FData->SetRecordNo(Value);
  Resync({});
  if (AfterScroll) AfterScroll(this);
}

bool TMemDataSet::BookmarkValid(const db::TBookmark& Bookmark) {
  if (FData == nullptr || Bookmark.size() < static_cast<std::size_t>(MemBookmarkSize)) return false;
  TRecBookmark bookmark = decodeBookmark(Bookmark);
  return FData->BookmarkValid(&bookmark);
}

Integer TMemDataSet::CompareBookmarks(const db::TBookmark& Bookmark1, const db::TBookmark& Bookmark2) {
  if (FData == nullptr) return 0;
  TRecBookmark first = decodeBookmark(Bookmark1);
  TRecBookmark second = decodeBookmark(Bookmark2);
  // An empty bookmark is passed as null and not as a decoded default, so that the store can tell a
  // missing bookmark from one with zero fields.
  return FData->CompareBookmarks(Bookmark1.empty() ? nullptr : &first, Bookmark2.empty() ? nullptr : &second);
}

// ---------------------------------------------------------------------------------------
// Editing

void TMemDataSet::SetIndexFieldNames(const String& Value) {
  if (Value == FIndexFieldNames) return;
  auto* mem = dynamic_cast<TMemData*>(FData.get());
  if (Active()) {
    CheckBrowseMode();
    // The store is put on the active record before the order changes, so that the Resync at the
    // end can show the same record at its new place.
    UpdateCursorPos();
  }
  // Kept here even without a store: SetData passes it to the next one, and InternalOpen sorts by
  // it.
  FIndexFieldNames = Value;
  if (mem != nullptr && FRanged) {
    // The bounds belong to the old order.
    ResetRange();
    mem->ClearItemsOmittedStatus();
  }
  if (mem != nullptr) mem->SetIndexFieldNames(Value);
  if (Active()) Resync({});
}

void TMemDataSet::clearBlobsModified() {
  // A new edit starts with no blob written, so the write checks of blob streams apply again.
  for (db::TField* field : Fields())
    if (auto* blob = dynamic_cast<db::TBlobField*>(field)) blob->SetModified(false);
}

void TMemDataSet::InsertData() {
  FreeDeferredPostBuf();
  clearBlobsModified();
  FInInserting = true;
}

void TMemDataSet::EditData() {
  // EditRecord works on the store's current record, so the store has to stand on the active one
  // first.
  UpdateCursorPos();
  FreeDeferredPostBuf();
  clearBlobsModified();
  FInEditing = true;
  // The edit takes over the record's values; the buffer's own references would be extra.
  ReleaseRecBuf(ActiveBuffer(), false);
  FData->EditRecord(ActiveBuffer());
}

void TMemDataSet::PostData() {
  // Without InsertData or EditData before it there is nothing to write, and a repeated call ends
  // here because the flags are cleared below.
  if (State() == db::dsBrowse || (!FInInserting && !FInEditing)) return;
  db::TDataSet::PostData();
  VELMORA_ASSERT(FData != nullptr, u"MemDS: FIRecordSet must be setted to this time");
  // Constraints are checked before the store is touched. If one fails, the edit flags are still
  // set and the edit can go on or be cancelled.
  FData->CheckConstraints(ActiveBuffer(), FData->Constraints());
  FData->CheckConstraints(ActiveBuffer(), FData->FieldConstraints());
  // A blob changed in place, not through its stream, still has to reach the database.
  for (db::TField* field : Fields()) {
    auto* blobField = dynamic_cast<db::TBlobField*>(field);
    TFieldDesc* desc = blobField != nullptr ? GetFieldDesc(field) : nullptr;
    if (desc == nullptr || !desc->IsBlob()) continue;
    TBlob* blob = FData->GetBlob(*desc, ActiveBuffer());
    if (blob != nullptr && blob->CanRollback()) blobField->SetModified(true);
  }
  UpdateCursorPos();
  if (State() == db::dsEdit) {
    FData->PostRecord(ActiveBuffer());
    endBlobReplacements(true);
  } else if (ReadBookmarkFlag(ActiveBuffer()) == db::bfEOF) {
    FData->AppendRecord(ActiveBuffer());
  } else {
    FData->InsertRecord(ActiveBuffer());
  }
  FreeDeferredPostBuf();
  FInInserting = false;
  FInEditing = false;
}

void TMemDataSet::CancelData() {
  VELMORA_ASSERT(FData != nullptr, u"MemDS: FIRecordSet must be setted to this time");
  // The flags are cleared before the branch below, so the old value is kept: CancelRecord may run
  // only if EditData had called EditRecord.
  const bool wasEditing = FInEditing;
  FreeDeferredPostBuf();
  FInInserting = false;
  FInEditing = false;
  if (State() == db::dsEdit && wasEditing) {
    FData->CancelRecord(ActiveBuffer());
    endBlobReplacements(false);
  } else if (State() == db::dsInsert && FData->HasComplexFields()) FData->FreeComplexFields(ActiveBuffer(), true);
}

void TMemDataSet::DeleteData() {
  VELMORA_ASSERT(FData != nullptr, u"MemDS: FIRecordSet must be setted to this time");
  if (!CanModify()) db::DatabaseError(u"Cannot modify a read-only dataset", this);
  // Deletion goes by the store's position, so the store must stand on the active record. The
  // buffer gives up its references while the record is still there.
  UpdateCursorPos();
  if (FInEditing) endBlobReplacements(false);
  ReleaseRecBuf(ActiveBuffer(), true);
  FData->DeleteRecord();
  FInInserting = false;
  FInEditing = false;
}

void TMemDataSet::AddRecordData(TRecordBuffer Buffer, bool Append) {
  if (Append) FData->AppendRecord(Buffer);
  else FData->InsertRecord(Buffer);
}

// ---------------------------------------------------------------------------------------
// Cached updates

void TMemDataSet::SetCachedUpdates(bool Value) {
  if (Value == FCachedUpdates) return;
  // The mode can change only while the dataset is closed. The record types then go back to the
  // default, which leaves deleted rows out of view.
  CheckInactive();
  FCachedUpdates = Value;
  FUpdateRecordTypes = {db::rtModified, db::rtInserted, db::rtUnmodified};
  if (FData != nullptr) FData->SetCachedUpdates(Value);
}

void TMemDataSet::SetLocalUpdate(bool Value) {
  FLocalUpdate = Value;
  if (FData != nullptr) FData->SetLocalUpdate(Value);
}

bool TMemDataSet::UpdatesPending() const { return FData != nullptr && FData->GetUpdatesPending(); }

void TMemDataSet::CheckCachedUpdateMode() const {
  if (!FCachedUpdates) db::DatabaseError(u"Not in cached update mode", this);
}

// Runs a store operation with two scratch rows, new and old, from which field access is served
// meanwhile. The store gets bare pointers to local vectors, so they are taken back on both paths
// before the vectors are destroyed. Resync also runs on failure, because part of the work may
// already be done.
void TMemDataSet::withCacheBuffers(const std::function<void()>& Operation) {
  std::vector<Byte> newValues(static_cast<std::size_t>(FRecBufSize), 0);
  std::vector<Byte> oldValues(static_cast<std::size_t>(FRecBufSize), 0);
  FData->SetCacheRecBuf(newValues.data(), oldValues.data());
  try {
    Operation();
  } catch (...) {
    FData->SetCacheRecBuf(nullptr, nullptr);
    Resync({});
    throw;
  }
  FData->SetCacheRecBuf(nullptr, nullptr);
  Resync({});
}

void TMemDataSet::ApplyUpdates() { ApplyUpdates(TUpdateRecKinds{ukUpdate, ukInsert, ukDelete}); }

void TMemDataSet::ApplyUpdates(const TUpdateRecKinds& UpdateRecKinds) {
  CheckActive();
  // References held by the buffers are given up before the store changes its rows, and an open
  // edit is posted so that it is among the updates applied.
  ReleaseAllRecBufs();
  if (State() != db::dsBrowse) Post();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  // Without a service the store's apply events would be dropped, so it is created now if it is not
  // there yet.
  DataSetService();
  withCacheBuffers([&] { FData->ApplyUpdates(UpdateRecKinds); });
}

void TMemDataSet::CommitUpdates() {
  CheckActive();
  CheckCachedUpdateMode();
  ReleaseAllRecBufs();
  UpdateCursorPos();
  withCacheBuffers([&] { FData->CommitUpdates(); });
}

void TMemDataSet::CancelUpdates() {
  CheckActive();
  ReleaseAllRecBufs();
  // An edit in progress is thrown away and not posted, since it would otherwise become one more
  // pending update.
  Cancel();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  FData->CancelUpdates();
  Resync({});
}

void TMemDataSet::RestoreUpdates() {
  CheckActive();
  ReleaseAllRecBufs();
  Cancel();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  FData->RestoreUpdates();
  Resync({});
}

// Works on the current record alone. Its buffer gives up its references, and an edit, insert or
// key entry is cancelled before the store brings the record back.
void TMemDataSet::RevertRecord() {
  CheckActive();
  if (ActiveBuffer() != nullptr) ReleaseRecBuf(ActiveBuffer(), true);
  if (State() == db::dsEdit || State() == db::dsInsert || State() == db::dsSetKey) Cancel();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  FData->RevertRecord();
  Resync({});
}

db::TUpdateAction TMemDataSet::UpdateResult() {
  UpdateCursorPos();
  TUpdateRecAction result = GetCurrentUpdateResult();
  // No recorded result counts as applied. The other values are cast straight across, so the two
  // enumerations must keep matching numbers.
  return result == urNone ? db::uaApplied : static_cast<db::TUpdateAction>(result);
}

TUpdateRecAction TMemDataSet::GetCurrentUpdateResult() const {
  return FData != nullptr ? FData->GetUpdateResult() : urNone;
}

db::TUpdateRecordTypes TMemDataSet::UpdateRecordTypes() const {
  CheckCachedUpdateMode();
  return FUpdateRecordTypes;
}

void TMemDataSet::SetUpdateRecordTypes(const db::TUpdateRecordTypes& Value) {
  CheckCachedUpdateMode();
  if (Active()) {
    UpdateCursorPos();
    // An edit is finished under the old selection, because the new one may hide its row.
    // UpdateRecord first brings in what controls still hold, and only then does Modified tell
    // whether to post or cancel.
    if (State() == db::dsEdit || State() == db::dsInsert) {
      UpdateRecord();
      if (Modified()) Post();
      else Cancel();
    } else if (State() == db::dsSetKey) {
      Post();
    }
  }
  FUpdateRecordTypes = Value;
  if (FData == nullptr) return;
  // The set is translated member by member into the store's item types. Resync then drops rows
  // that no longer qualify, or brings back those that do.
  TItemTypes items;
  if (Value.Contains(db::rtModified)) items.Include(isUpdated);
  if (Value.Contains(db::rtInserted)) items.Include(isAppended);
  if (Value.Contains(db::rtDeleted)) items.Include(isDeleted);
  if (Value.Contains(db::rtUnmodified)) items.Include(isUnmodified);
  FData->SetFilterItemTypes(items);
  if (Active()) Resync({});
}

db::TUpdateStatus TMemDataSet::UpdateStatus() const {
  if (!FCachedUpdates || IsEmpty()) return db::usUnmodified;
  // During calculation the row in question is the one being calculated, which need not be the
  // active one. The status was copied into the buffer when the row was read, and its numbers must
  // match those of the framework's type.
  TRecordBuffer buffer = State() == db::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return static_cast<db::TUpdateStatus>(ReadRecInfo(buffer).UpdateStatus);
}

}  // namespace velmora::dac
