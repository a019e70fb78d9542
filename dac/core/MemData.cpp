/*
 * Lays out record buffers and manages what their slots refer to. A buffer holds the field values,
 * then one null indicator per field, and may be followed by a calculated area with its own values
 * and indicators. TDataClass classifies data types, TFieldDesc caches that classification, and
 * TData uses it to decide which slots hold a value and which an address that must be created,
 * shared, copied or released. The layout and the blob and complex flags have to be computed after
 * the fields are known and before records are initialized.
 */
#include "dac/core/MemData.h"

#include <cstdlib>
#include <cstring>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

bool TDataClass::IsBlobDataType(Word DataType) const {
  return DataType == dtBlob || DataType == dtMemo || DataType == dtWideMemo;
}

// No type counts as an object here, which makes the blob types the only shared objects for this
// class.
bool TDataClass::IsObjectDataType(Word) const { return false; }

bool TDataClass::IsSharedObjectDataType(Word DataType) const {
  return IsBlobDataType(DataType) || IsObjectDataType(DataType);
}

// Complex means that the record holds an address instead of the value, so copying the buffer's
// bytes does not duplicate the content.
bool TDataClass::IsComplexDataType(Word DataType) const {
  switch (DataType) {
    case dtExtAStr:
    case dtExtWStr:
    case dtExtVarBytes:
    case dtVariant:
      return true;
    default:
      return IsSharedObjectDataType(DataType);
  }
}

// Gives the bytes a value takes in the record. For length 10, dtAStr needs 11, dtWStr 22 and
// dtVarBytes 12. Types without a case, such as dtInt32, take 4.
Integer TDataClass::GetBufferSize(Word DataType, Integer Length) const {
  switch (DataType) {
    case dtAStr:
    case dtBytes:
      return Length + 1;
    case dtWStr:
      return (Length + 1) * 2;
    case dtVarBytes:
      return Length + 2;
    case dtInt8:
    case dtInt16:
    case dtUInt8:
    case dtUInt16:
    case dtBool:
      return 2;
    case dtInt64:
    case dtUInt64:
    case dtFloat:
    case dtCurrency:
    case dtBCD:
    case dtDate:
    case dtTime:
    case dtDateTime:
      return 8;
    case dtExtended:
      return 10;
    case dtFMTBCD:
      return 34;
    case dtSQLTimeStamp:
      return 16;
    case dtSQLTimeStampOffset:
      return 20;
    case dtGuid:
      return 39;
    case dtExtAStr:
    case dtExtWStr:
    case dtExtVarBytes:
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtVariant:
    case dtObject:
    case dtReference:
    case dtArray:
    case dtTable:
    case dtCursor:
      // The slot's size does not depend on Length, because the content lives outside the record.
      return HandleSlotSize;
    default:
      return 4;
  }
}

TFieldDesc::TFieldDesc(TRecordSetClass RecordSetClass) : FRecordSetClass(RecordSetClass) {}

// The four flags are derived from the type by the record set class, so the type must be changed
// through this method or the flags go stale.
void TFieldDesc::SetDataType(Word Value) {
  FDataType = Value;
  FIsBlob = FRecordSetClass->IsBlobDataType(Value);
  FIsObject = FRecordSetClass->IsObjectDataType(Value);
  FIsSharedObject = FRecordSetClass->IsSharedObjectDataType(Value);
  FIsComplex = FRecordSetClass->IsComplexDataType(Value);
}

void TFieldDesc::SetSubDataType(Word Value) { FSubDataType = Value; }

Word TFieldDesc::GetMappedDataType() const { return FDataType; }

void TFieldDesc::SetParentField(TFieldDesc* Value) {
  FParentField = Value;
  FHasParent = Value != nullptr;
}

// The type goes through SetDataType, so the flags follow this object's own record set class and
// not the source's. Parent link, field kind and ActualFieldNo are not taken over.
void TFieldDesc::Assign(const TFieldDesc& FieldDesc) {
  FName = FieldDesc.FName;
  FActualName = FieldDesc.FActualName;
  SetDataType(FieldDesc.FDataType);
  SetSubDataType(FieldDesc.FSubDataType);
  FLength = FieldDesc.FLength;
  FScale = FieldDesc.FScale;
  FSize = FieldDesc.FSize;
  FOffset = FieldDesc.FOffset;
  FRequired = FieldDesc.FRequired;
  FFieldNo = FieldDesc.FFieldNo;
}

TFieldDesc* TFieldDescs::Items(Integer Index) const {
  return static_cast<TFieldDesc*>(TCRObjectList::Items(Index));
}

TFieldDesc* TFieldDescs::FindField(const String& Name) const {
  // Top-level names are tried over the whole list first, so they win over an ActualName further
  // up. If the first column has Name A and ActualName B and the second has Name B, a search for B
  // returns the second.
  for (Integer i = 0; i < Count(); ++i) {
    TFieldDesc* field = Items(i);
    if (field != nullptr && !field->HasParent() && AnsiSameText(field->Name(), Name)) return field;
  }
  // The second pass accepts child fields by name and any field by its ActualName. Both passes
  // ignore case.
  for (Integer i = 0; i < Count(); ++i) {
    TFieldDesc* field = Items(i);
    if (field == nullptr) continue;
    if ((field->HasParent() && AnsiSameText(field->Name(), Name)) || AnsiSameText(field->ActualName(), Name))
      return field;
  }
  return nullptr;
}

TFieldDesc* TFieldDescs::FieldByName(const String& Name) const {
  TFieldDesc* field = FindField(Name);
  if (field == nullptr) throw Exception(u"Field " + Name + u" not found");
  return field;
}

TFieldDesc* TFieldDescs::FieldByActualFieldNo(Integer ActualFieldNo) const {
  for (Integer i = 0; i < Count(); ++i) {
    TFieldDesc* field = Items(i);
    if (field != nullptr && field->ActualFieldNo() == ActualFieldNo) return field;
  }
  return nullptr;
}

TData::TData()
    : FConstraints(std::make_unique<TCRObjectList>()),
      FFieldConstraints(std::make_unique<TCRObjectList>()),
      FFields(std::make_unique<TFieldDescs>()),
      FStringHeap(std::make_unique<TStringHeap>()) {}

TData::~TData() = default;

void TData::CheckHasBlobFields() {
  FHasBlobFields = false;
  for (Integer i = 0; i < FFields->Count(); ++i)
    if (FFields->Items(i)->IsBlob()) FHasBlobFields = true;
}

// A cached answer that must be refreshed when the fields change: while it is false, the
// complex-field methods return at once and InitRecord does not zero the buffer.
void TData::CheckHasComplexFields() {
  FHasComplexFields = false;
  for (Integer i = 0; i < FFields->Count(); ++i)
    if (FFields->Items(i)->IsComplex()) FHasComplexFields = true;
}

// Counts every field in the list, including calculated and child fields, since indicators are
// addressed by FieldNo.
Integer TData::GetIndicatorSize() const { return GetIndicatorItemSize() * FFields->Count(); }

// Fields of size 3 (dtAStr) and 10 (dtWStr) get offsets 0 and 4, as the second is moved from 3 to
// an even place. The data size is then 14, and two one-byte indicators bring the record to 16.
void TData::InitRecordLayout() {
  FDataSize = 0;
  for (Integer i = 0; i < FFields->Count(); ++i) {
    TFieldDesc& field = *FFields->Items(i);
    if (!isTopLevelData(field)) continue;
    // UTF-16 text is kept at an even offset.
    if (field.DataType() == dtWStr && FDataSize % 2 != 0) ++FDataSize;
    field.SetOffset(FDataSize);
    FDataSize += field.Size();
  }
  FRecordSize = FDataSize + GetIndicatorSize();
  // An even record size lets the calculated area that follows start at an even offset.
  if (FRecordSize % 2 != 0) ++FRecordSize;
}

// Run this after InitRecordLayout, because offsets count from the start of the buffer and build on
// FRecordSize. After a record of 16 bytes, one calculated field of size 4 gets offset 16, and with
// its one-byte indicator the area takes 5 bytes, rounded up to 6.
void TData::InitCalcDataLayout() {
  FCalcDataSize = 0;
  Integer count = 0;
  for (Integer i = 0; i < FFields->Count(); ++i) {
    TFieldDesc& field = *FFields->Items(i);
    if (field.FieldDescKind() != fdkCalculated) continue;
    if (field.DataType() == dtWStr && (FRecordSize + FCalcDataSize) % 2 != 0) ++FCalcDataSize;
    field.SetOffset(FRecordSize + FCalcDataSize);
    FCalcDataSize += field.Size();
    // Numbers the calculated fields on their own from 1; indicatorOffset relies on it.
    field.SetActualFieldNo(++count);
  }
  FCalcRecordSize = count * GetIndicatorItemSize() + FCalcDataSize;
  if (FCalcRecordSize > 0 && FCalcRecordSize % 2 != 0) ++FCalcRecordSize;
}

// Allocates FRecordSize bytes, which excludes the calculated area, and leaves them uninitialized.
// At least one byte is requested because malloc may return null for zero, which would look like
// lack of memory. Release the buffer with FreeRecBuf.
void TData::AllocRecBuf(Byte*& RecBuf) const {
  RecBuf = static_cast<Byte*>(std::malloc(static_cast<std::size_t>(FRecordSize > 0 ? FRecordSize : 1)));
  if (RecBuf == nullptr) throw EOutOfMemory(u"Out of memory");
}

void TData::FreeRecBuf(Byte* RecBuf) const { std::free(RecBuf); }

void TData::InitRecord(Byte* RecBuf, bool WithCalcArea) {
  // SetNull reads the slot of a blob field, so slots must hold null and not leftover bytes by
  // then. Objects already referenced by the buffer are not released here.
  if (FHasComplexFields) std::memset(RecBuf, 0, static_cast<std::size_t>(FRecordSize));
  for (Integer i = 0; i < FFields->Count(); ++i) {
    const TFieldDesc& field = *FFields->Items(i);
    // The calculated indicators lie beyond FRecordSize; pass WithCalcArea only for a buffer that
    // has room for them.
    if (field.FieldDescKind() == fdkCalculated && !WithCalcArea) continue;
    SetNull(field, RecBuf, true);
  }
}

namespace {

// Indicators are one byte each and follow their values. With a data size of 14, field number 2 has
// its indicator at 14 + 2 - 1 = 15.
Integer indicatorOffset(const TData& data, const TFieldDesc& field) {
  if (field.FieldDescKind() == fdkCalculated)
    return data.RecordSize() + data.CalcDataSize() + field.ActualFieldNo() - 1;
  return data.DataSize() + field.FieldNo() - 1;
}

}  // namespace

bool TData::GetNull(const TFieldDesc& Field, Byte* RecBuf) const {
  if (RecBuf[indicatorOffset(*this, Field)] != 1) return false;
  // A blob given content without its indicator being cleared still counts as a value.
  if (!Field.IsBlob()) return true;
  auto* blob = static_cast<TBlob*>(ReadObjectSlot(RecBuf, Field.Offset()));
  if (blob == nullptr || blob->GetSize() == 0) return true;
  // Clearing the indicator here means that a read can change the buffer, and later calls return at
  // the first test.
  RecBuf[indicatorOffset(*this, Field)] = 0;
  return false;
}

void TData::SetNull(const TFieldDesc& Field, Byte* RecBuf, bool Value) {
  RecBuf[indicatorOffset(*this, Field)] = Value ? 1 : 0;
  // The content has to go as well: GetNull would otherwise find a blob with data and turn the
  // field back into a value.
  if (Value && Field.IsBlob()) {
    if (auto* blob = static_cast<TBlob*>(ReadObjectSlot(RecBuf, Field.Offset()))) blob->Clear();
  }
}

// The slot must already hold an object, so CreateComplexFields with blobs, or SetBlob, has to come
// first.
TBlob* TData::GetBlob(const TFieldDesc& Field, const Byte* RecBuf) const {
  if (!Field.IsBlob()) throw Exception(u"Field is not BLOB");
  auto* blob = static_cast<TBlob*>(ReadObjectSlot(RecBuf, Field.Offset()));
  VELMORA_ASSERT(blob != nullptr, u"Object for field " + Field.Name() + u" (" + IntToStr(Field.FieldNo() - 1) +
                                      u") = nil");
  return blob;
}

// Calls neither AddRef on the new blob nor Free on the one it replaces; the caller has to keep the
// counts right.
void TData::SetBlob(const TFieldDesc& Field, Byte* RecBuf, TBlob* Blob) {
  if (!Field.IsBlob()) throw Exception(u"Field is not BLOB");
  WriteObjectSlot(RecBuf, Field.Offset(), Blob);
}

// Calculated and child fields have no slot in the main data area, so the loops over complex fields
// must pass them by.
bool TData::isTopLevelData(const TFieldDesc& Field) {
  return Field.FieldDescKind() != fdkCalculated && !Field.HasParent();
}

void TData::CreateComplexFields(Byte* RecBuf, bool WithBlob) {
  if (!FHasComplexFields) return;
  for (Integer i = 0; i < FFields->Count(); ++i) {
    const TFieldDesc& field = *FFields->Items(i);
    if (field.IsComplex() && isTopLevelData(field) && (WithBlob || !field.IsBlob())) CreateComplexField(RecBuf, field);
  }
}

// Long strings and byte arrays start as a null address, while blobs and variants get a new object
// that the slot then refers to.
void TData::CreateComplexField(Byte* RecBuf, const TFieldDesc& Field) {
  switch (Field.DataType()) {
    case dtExtAStr:
    case dtExtWStr:
    case dtExtVarBytes:
      WriteAddressSlot(RecBuf, Field.Offset(), nullptr);
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = new TCompressedBlob(Field.DataType() == dtWideMemo);
      blob->EnableRollback();
      SetBlob(Field, RecBuf, blob);
      break;
    }
    case dtVariant:
      WriteObjectSlot(RecBuf, Field.Offset(), new TVariantObject);
      break;
    default:
      break;
  }
}

// For a buffer whose slots were copied byte by byte from another: both now name the same content,
// so each reference is counted.
void TData::AddRefComplexFields(Byte* RecBuf, bool CreateBlob) {
  if (!FHasComplexFields) return;
  for (Integer i = 0; i < FFields->Count(); ++i) {
    const TFieldDesc& field = *FFields->Items(i);
    if (!field.IsComplex() || !isTopLevelData(field)) continue;
    switch (field.DataType()) {
      case dtExtAStr:
      case dtExtWStr:
      case dtExtVarBytes: {
        FStringHeap->AddRef(ReadAddressSlot(RecBuf, field.Offset()));
        break;
      }
      default:
        // An empty slot has nothing to count; with CreateBlob it gets a fresh object instead, and
        // this applies to variants too.
        if (TSharedObject* object = ReadObjectSlot(RecBuf, field.Offset()))
          object->AddRef();
        else if (CreateBlob)
          CreateComplexField(RecBuf, field);
        break;
    }
  }
}

void TData::FreeComplexFields(Byte* RecBuf, bool WithBlob) {
  if (!FHasComplexFields) return;
  for (Integer i = 0; i < FFields->Count(); ++i) {
    const TFieldDesc& field = *FFields->Items(i);
    if (field.IsComplex() && isTopLevelData(field) && (WithBlob || !field.IsBlob())) FreeComplexField(RecBuf, field);
  }
}

void TData::FreeComplexField(Byte* RecBuf, const TFieldDesc& Field) {
  switch (Field.DataType()) {
    case dtExtAStr:
    case dtExtWStr:
    case dtExtVarBytes: {
      // Buffers carved from root blocks that Clear dropped must not be touched again.
      if (FStringHeap->Empty()) return;
      void* buffer = ReadAddressSlot(RecBuf, Field.Offset());
      if (buffer == nullptr) return;
      // The count is read before disposal, since the buffer may be gone afterwards. At a count of
      // 2 the slot keeps its address and one reference remains; at 1 the slot is set to null.
      const bool last = TStringHeap::RefCount(buffer) == 1;
      FStringHeap->DisposeBuf(buffer);
      if (last) WriteAddressSlot(RecBuf, Field.Offset(), nullptr);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
    case dtVariant: {
      TSharedObject* object = ReadObjectSlot(RecBuf, Field.Offset());
      if (object == nullptr) return;
      // Same order as for strings: Free may destroy the object, so its count has to be known
      // beforehand.
      const bool last = object->RefCount() == 1;
      object->Free();
      if (last) WriteObjectSlot(RecBuf, Field.Offset(), nullptr);
      break;
    }
    default:
      break;
  }
}

void TData::CopyComplexFields(const Byte* Source, Byte* Dest, bool WithBlob) {
  if (!FHasComplexFields) return;
  for (Integer i = 0; i < FFields->Count(); ++i) {
    const TFieldDesc& field = *FFields->Items(i);
    if (field.IsComplex() && isTopLevelData(field) && (WithBlob || !field.IsBlob()))
      CopyComplexField(Source, Dest, field);
  }
}

// Gives Dest its own copy of strings, bytes and variants instead of a shared reference. Whatever
// address a string or byte slot in Dest held is overwritten, not released. Blob types have no
// case, so their slot in Dest stays as it was.
void TData::CopyComplexField(const Byte* Source, Byte* Dest, const TFieldDesc& Field) {
  void* source = ReadAddressSlot(Source, Field.Offset());
  switch (Field.DataType()) {
    case dtExtAStr:
      WriteAddressSlot(Dest, Field.Offset(), FStringHeap->AllocStr(static_cast<const char*>(source)));
      break;
    case dtExtWStr:
      WriteAddressSlot(Dest, Field.Offset(), FStringHeap->AllocWideStr(static_cast<const Char*>(source)));
      break;
    case dtExtVarBytes: {
      void* copy = nullptr;
      if (source != nullptr) {
        // The buffer starts with a two-byte count of the bytes that follow, so a count of 5 means
        // 7 bytes to allocate and copy.
        Word count = 0;
        std::memcpy(&count, source, sizeof count);
        copy = FStringHeap->NewBuf(count + 2);
        std::memcpy(copy, source, count + 2u);
      }
      WriteAddressSlot(Dest, Field.Offset(), copy);
      break;
    }
    case dtVariant: {
      auto* from = static_cast<TVariantObject*>(ReadObjectSlot(Source, Field.Offset()));
      auto* to = static_cast<TVariantObject*>(ReadObjectSlot(Dest, Field.Offset()));
      // The value is assigned into an existing object, so both slots must have been through
      // CreateComplexField.
      to->SetValue(from->Value());
      break;
    }
    default:
      break;
  }
}

bool TData::HasFields(const std::bitset<256>& FieldTypes) const {
  for (Integer i = 0; i < FFields->Count(); ++i) {
    const Word code = FFields->Items(i)->DataType();
    // The range test comes first because bitset::test throws for a position of 256 or more; such
    // types count as not found.
    if (code < 256 && FieldTypes.test(code)) return true;
  }
  return false;
}

}  // namespace velmora::dac
