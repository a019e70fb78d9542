/*
 * Gives stream access to one blob field of a memory dataset's active record, passing reads, writes
 * and size changes on to the store. The constructor decides whether the stream opens; an unopened
 * one reads and writes nothing and reports size zero. Write and Truncate set a modified flag,
 * which the destructor turns into a field change event, so listeners hear of the edit when the
 * stream is destroyed.
 */
#include "dac/core/MemDS.h"

namespace velmora::dac {

TBlobStream::TBlobStream(db::TBlobField* Field, db::TBlobStreamMode Mode)
    : FField(Field), FDataSet(dynamic_cast<TMemDataSet*>(Field->DataSet())) {
  VELMORA_ASSERT(FDataSet != nullptr, u"MemDS: a blob stream needs a memory dataset");
  FFieldDesc = FDataSet->GetFieldDesc(static_cast<Integer>(Field->FieldNo()));
  VELMORA_ASSERT(FFieldDesc != nullptr, u"MemDS: a blob stream needs a data field");
  // Taken once: later calls keep using this buffer even if another record becomes active.
  FBuffer = FDataSet->GetActiveRecBuf();
  if (FBuffer == nullptr) return;
  if (!Field->Modified() && Mode != db::bmRead) {
    if (Field->ReadOnly()) db::DatabaseErrorFmt(u"Field '%s' cannot be modified", {Field->DisplayName()}, FDataSet);
    const db::TDataSetState state = FDataSet->State();
    if (state != db::dsEdit && state != db::dsInsert && state != db::dsNewValue)
      db::DatabaseError(u"Dataset not in edit or insert mode", FDataSet);
  }
  FOpened = true;
  // Truncation sets FModified, so opening with bmWrite counts as a change even if nothing is
  // written.
  if (Mode == db::bmWrite) Truncate();
}

TBlobStream::~TBlobStream() {
  if (FOpened && FModified) FField->SetModified(true);
  if (FModified) FDataSet->DataEvent(db::deFieldChange, reinterpret_cast<NativeInt>(FField));
}

// A wide memo is read and written as UTF-16; other blobs as bytes.
bool TBlobStream::unicode() const { return dynamic_cast<db::TWideMemoField*>(FField) != nullptr; }

// Old values come from the blob's rollback copy.
bool TBlobStream::fromRollback() const { return FDataSet->State() == db::dsOldValue; }

rtl::Integer TBlobStream::Read(void* Buffer, rtl::Integer Count) {
  if (!FOpened || Count <= 0) return 0;
  // Seek does not clamp, so the position can lie outside the blob.
  if (FPosition < 0 || FPosition >= Size()) return 0;
  const Cardinal read = FDataSet->Data()->ReadBlob(*FFieldDesc, FBuffer, static_cast<Cardinal>(FPosition),
                                                   static_cast<Cardinal>(Count), Buffer, fromRollback(), unicode());
  // Advances by what the store returned, which may be less than Count.
  FPosition += read;
  return static_cast<rtl::Integer>(read);
}

rtl::Integer TBlobStream::Write(const void* Buffer, rtl::Integer Count) {
  if (!FOpened || Count <= 0) return 0;
  FDataSet->Data()->WriteBlob(*FFieldDesc, FBuffer, static_cast<Cardinal>(FPosition), Count, Buffer, unicode());
  FPosition += Count;
  FModified = true;
  return Count;
}

rtl::Int64 TBlobStream::Seek(rtl::Int64 Offset, rtl::TSeekOrigin Origin) {
  switch (Origin) {
    case rtl::TSeekOrigin::soBeginning: FPosition = Offset; break;
    case rtl::TSeekOrigin::soCurrent: FPosition += Offset; break;
    // With size 10, Offset -4 gives 6, while Offset 5 gives 15, where Read returns 0.
    case rtl::TSeekOrigin::soEnd: FPosition = Offset + Size(); break;
  }
  return FPosition;
}

rtl::Int64 TBlobStream::Size() {
  if (!FOpened) return 0;
  return FDataSet->Data()->GetBlobSize(*FFieldDesc, FBuffer, fromRollback(), unicode());
}

void TBlobStream::SetSize(rtl::Int64 NewSize) {
  if (FOpened)
    FDataSet->Data()->SetBlobSize(*FFieldDesc, FBuffer, static_cast<Cardinal>(NewSize), fromRollback(), unicode());
}

void TBlobStream::Truncate() {
  if (!FOpened) return;
  FDataSet->Data()->TruncateBlob(*FFieldDesc, FBuffer, static_cast<Cardinal>(FPosition), unicode());
  FModified = true;
}

// The caller owns the stream and must destroy it before the dataset and field, because its
// destructor uses both.
std::unique_ptr<rtl::TStream> TMemDataSet::CreateBlobStream(db::TField* Field, db::TBlobStreamMode Mode) {
  auto* blobField = dynamic_cast<db::TBlobField*>(Field);
  if (blobField == nullptr)
    db::DatabaseErrorFmt(u"Invalid field type for '%s'", {Field->DisplayName()}, this);
  return std::make_unique<TBlobStream>(blobField, Mode);
}

}  // namespace velmora::dac
