// The record store's protocol: prepare, open and close, field initialisation, the record
// operations a concrete store implements, bookmarks and the notifications.

#include <algorithm>
#include <vector>

#include "dac/core/MemData.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// Builds the message from the fixed prefix and the operation name, so a call that ends in
// GetRecord below reports "Abstract error: TData.GetRecord". It never returns.
[[noreturn]] void abstractRecordOperation(const char16_t* name) {
  String message = u"Abstract error: TData.";
  message += name;
  throw EAbstractRecordOperation(message);
}

}  // namespace

// All three hooks are optional: while one is null, the busy notifications do nothing and
// GetAppNameText gives an empty string.
TBusyHook BusyBeginHook = nullptr;
TBusyHook BusyEndHook = nullptr;
TAppNameHook AppNameHook = nullptr;

void NotifyBusyBegin() {
  if (BusyBeginHook != nullptr) BusyBeginHook();
}

void NotifyBusyEnd() {
  if (BusyEndHook != nullptr) BusyEndHook();
}

String GetAppNameText() { return AppNameHook != nullptr ? AppNameHook() : String(); }

void RaiseError(const String& Text) { throw Exception(Text); }

// Index 3 gives "[3]".
String TData::GetArrayFieldName(Integer Index) const {
  String name(1, u'[');
  name += IntToStr(Index);
  name += u']';
  return name;
}

void TData::Prepare() {
  InternalPrepare();
  FPrepared = true;
}

// Does nothing unless Prepare completed. The flag drops first, so a throw further down still
// leaves the store unprepared.
void TData::UnPrepare() {
  if (!FPrepared) return;
  FPrepared = false;
  if (FAutoInitFields) ClearFields();
  InternalUnPrepare();
}

// FActive is set only after every step has succeeded, so a failed open leaves the store inactive
// with its position and counters reset.
void TData::Open() {
  if (FActive) return;
  InitData();
  try {
    InternalOpen(false);
    if (FFilterCondition != nullptr && !Trim(FFilterCondition->Text()).empty()) {
      try {
        FFilterCondition->CreateExpression();
      } catch (...) {
        // The data is already open here, so a filter that fails to compile must close it before
        // the outer handler resets the rest. A failure in InternalOpen itself skips this call.
        InternalClose();
        throw;
      }
    }
  } catch (...) {
    FreeData();
    if (FFilterCondition != nullptr) FFilterCondition->FreeExpression();
    throw;
  }
  FActive = true;
}

// An exception from InternalClose is held until the state, fields and filter expression are
// cleaned up, then rethrown. The cleanup also runs when the store was not active.
void TData::Close() {
  std::exception_ptr failure;
  if (FActive) {
    try {
      InternalClose();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  FActive = false;
  FreeData();
  // A prepared store keeps its field descriptions across a close; UnPrepare clears them later.
  if (FAutoInitFields && !FPrepared) ClearFields();
  if (FFilterCondition != nullptr) FFilterCondition->FreeExpression();
  if (failure) std::rethrow_exception(failure);
}

void TData::Reopen() {
  Close();
  Open();
}

void TData::InitData() {
  // Beginning and end are both true at once, which is the state of a store with no current record.
  FBOF = true;
  FEOF = true;
  FRecordCount = 0;
  FRecordNoOffset = 0;
}

void TData::FreeData() { InitData(); }

// Descriptions come first, then the two layouts. Listeners are told last, when all of it is in
// place.
void TData::InitFields() {
  InternalInitFieldDescs();
  InitRecordLayout();
  InitCalcDataLayout();
  if (OnFieldsChanged) OnFieldsChanged();
}

void TData::ClearFields() {
  FFields->Clear();
  if (OnFieldsChanged) OnFieldsChanged();
}

void TData::InternalInitFieldDescs() {
  if (FAutoInitFields) {
    // ClearFields would fire the event while the list is empty. The handler is detached for that
    // call and put back on both paths, so InitFields can notify once at the end.
    TOnFieldsChanged saved = OnFieldsChanged;
    OnFieldsChanged = nullptr;
    try {
      ClearFields();
    } catch (...) {
      OnFieldsChanged = saved;
      throw;
    }
    OnFieldsChanged = saved;
    CreateFieldDescs();
    if (OnGetCachedFields) OnGetCachedFields();
    // Runs after OnGetCachedFields, so the names are made unique on the list as that handler
    // leaves it.
    ResolveDuplicateFieldNames();
  }
  CheckHasBlobFields();
  CheckHasComplexFields();
}

// Sorts the top-level fields by name, ignoring case, then by FieldNo, and flags those sharing a
// name as reserved. The first of a group keeps its name and later ones get a number: A, A, A
// becomes A, A_1, A_2. Fields with a parent are left out.
void TData::ResolveDuplicateFieldNames() {
  std::vector<TFieldDesc*> fields;
  for (Integer i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* field = FFields->Items(i);
    if (field != nullptr && !field->HasParent()) fields.push_back(field);
  }
  std::sort(fields.begin(), fields.end(), [](TFieldDesc* a, TFieldDesc* b) {
    const int byName = AnsiCompareText(a->Name(), b->Name());
    if (byName != 0) return byName < 0;
    if (a != b) {
      a->SetReserved(true);
      b->SetReserved(true);
    }
    return a->FieldNo() < b->FieldNo();
  });
  // Equal names that the sort never compared directly still sit next to each other.
  for (std::size_t i = 1; i < fields.size(); ++i) {
    if (AnsiCompareText(fields[i - 1]->Name(), fields[i]->Name()) == 0) {
      fields[i - 1]->SetReserved(true);
      fields[i]->SetReserved(true);
    }
  }
  Integer n = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDesc* field = fields[i];
    if (!field->Reserved() && !field->Name().empty()) {
      n = 0;
      continue;
    }
    // The previous field was already renamed, so its suffix is removed before comparing. With n at
    // 3 and the previous name A_2, removing "_2" gives A; if the current name is B, a new group
    // starts and n returns to 0.
    if (n > 1) {
      String suffix(1, u'_');
      suffix += IntToStr(n - 1);
      String previous = fields[i - 1]->Name();
      if (previous.size() >= suffix.size() && previous.compare(previous.size() - suffix.size(), suffix.size(), suffix) == 0)
        previous.resize(previous.size() - suffix.size());
      if (AnsiCompareText(previous, field->Name()) != 0) n = 0;
    }
    if (n > 0 || field->Name().empty()) {
      auto numbered = [&field](Integer number) {
        String name = field->Name();
        name += u'_';
        name += IntToStr(number);
        return name;
      };
      String name = numbered(n);
      while (FindField(name) != nullptr) name = numbered(++n);
      field->SetName(name);
    }
    ++n;
  }
}

TFieldDesc* TData::CreateFieldDesc() { return new TFieldDesc(RecordSetClass()); }

void TData::GetRecord(Byte*) { abstractRecordOperation(u"GetRecord"); }
void TData::GetNextRecord(Byte*) { abstractRecordOperation(u"GetNextRecord"); }
void TData::GetPriorRecord(Byte*) { abstractRecordOperation(u"GetPriorRecord"); }
void TData::PutRecord(const Byte*) { abstractRecordOperation(u"PutRecord"); }
void TData::AppendRecord(Byte*) { abstractRecordOperation(u"AppendRecord"); }
void TData::InsertRecord(Byte*) { abstractRecordOperation(u"InsertRecord"); }
void TData::UpdateRecord(Byte*) { abstractRecordOperation(u"UpdateRecord"); }
void TData::DeleteRecord() { abstractRecordOperation(u"DeleteRecord"); }

namespace {

// A record buffer of the store that is freed however the scope ends.
class TempRecBuf {
 public:
  explicit TempRecBuf(const TData& data) : data_(data) { data_.AllocRecBuf(buffer_); }
  ~TempRecBuf() { data_.FreeRecBuf(buffer_); }
  TempRecBuf(const TempRecBuf&) = delete;
  TempRecBuf& operator=(const TempRecBuf&) = delete;
  Byte* get() const { return buffer_; }

 private:
  const TData& data_;
  Byte* buffer_ = nullptr;
};

// Applies the action to the blob object held in each blob field's slot. Child fields, calculated
// fields and empty slots are skipped.
void forEachBlob(TData& data, Byte* RecBuf, void (TBlob::*action)()) {
  for (Integer i = 0; i < data.Fields().Count(); ++i) {
    const TFieldDesc& field = *data.Fields().Items(i);
    if (!field.IsBlob() || field.HasParent() || field.FieldDescKind() == fdkCalculated) continue;
    if (TSharedObject* object = ReadObjectSlot(RecBuf, field.Offset())) (static_cast<TBlob*>(object)->*action)();
  }
}

}  // namespace

// Reads the stored record into a temporary buffer, gives it complex field objects, copies the
// complex values from RecBuf into them and writes that buffer back. RecBuf itself is not what
// PutRecord receives.
void TData::EditRecord(Byte* RecBuf) {
  TempRecBuf temp(*this);
  CompleteRecordData(RecBuf, nullptr);
  GetRecord(temp.get());
  CreateComplexFields(temp.get(), false);
  CopyComplexFields(RecBuf, temp.get(), false);
  PutRecord(temp.get());
}

void TData::PostRecord(Byte* RecBuf) {
  TempRecBuf temp(*this);
  FFilterUseRollBack = true;
  try {
    // The old record is fetched before the update overwrites it, because its complex objects must
    // still be reachable to be released afterwards. They are released only once the update and the
    // blob commit have both succeeded.
    GetRecord(temp.get());
    UpdateRecord(RecBuf);
    CommitBlobs(RecBuf);
    FreeComplexFields(temp.get(), false);
  } catch (...) {
    FFilterUseRollBack = false;
    throw;
  }
  FFilterUseRollBack = false;
}

void TData::commitEachBlob(Byte* RecBuf) { forEachBlob(*this, RecBuf, &TBlob::Commit); }

void TData::CancelRecord(Byte* RecBuf) {
  // Blobs must be cancelled before the next call frees the complex fields that hold them.
  if (FHasBlobFields) forEachBlob(*this, RecBuf, &TBlob::Cancel);
  FreeComplexFields(RecBuf, false);
}

void TData::AppendBlankRecord() {
  // Zero filled, with room for the data and calculated parts plus one byte, so the buffer is never
  // empty.
  std::vector<Byte> buffer(static_cast<std::size_t>(RecordSize() + CalcRecordSize() + 1), 0);
  InitRecord(buffer.data(), CalcRecordSize() > 0);
  AppendRecord(buffer.data());
}

void TData::SetToBegin() {
  FBOF = true;
  FEOF = false;
}

void TData::SetToEnd() {
  FEOF = true;
  FBOF = false;
}

void TData::GetBookmark(TRecBookmark& Bookmark) { Bookmark.Order = GetRecordNo(); }

// A null bookmark or an Order of -1 leaves the position unchanged and raises no error.
void TData::SetToBookmark(const TRecBookmark* Bookmark) {
  if (Bookmark != nullptr && Bookmark->Order != -1) SetRecordNo(Bookmark->Order);
}

bool TData::BookmarkValid(const TRecBookmark* Bookmark) { return Bookmark != nullptr && Bookmark->Order != -1; }

// Orders by record number, with a null bookmark placed after any other: Orders 3 and 7 give -1,
// null against 3 gives 1, and two nulls are equal.
Integer TData::CompareBookmarks(const TRecBookmark* Bookmark1, const TRecBookmark* Bookmark2) {
  if (Bookmark1 == nullptr && Bookmark2 == nullptr) return 0;
  if (Bookmark1 == nullptr) return 1;
  if (Bookmark2 == nullptr) return -1;
  if (Bookmark1->Order < Bookmark2->Order) return -1;
  return Bookmark1->Order > Bookmark2->Order ? 1 : 0;
}

void TData::SetCachedUpdates(bool Value) {
  if (Value == FCachedUpdates) return;
  // Pending updates are cancelled while FCachedUpdates is still true; the flag changes only if
  // that succeeds.
  if (!Value) CancelUpdates();
  FCachedUpdates = Value;
  SetFilterItemTypes(TItemTypes{isUnmodified, isUpdated, isAppended});
}

// Without a handler, Action keeps the value the caller passed in.
void TData::ApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem) {
  if (OnApplyRecord) OnApplyRecord(UpdateKind, Action, LastItem);
}

void TData::DoAfterApplyUpdates() {
  if (AfterApplyUpdates) AfterApplyUpdates();
}

void TData::NotifyAppend() {
  if (OnAppend) OnAppend();
}
void TData::NotifyDelete() {
  if (OnDelete) OnDelete();
}
void TData::NotifyUpdate() {
  if (OnUpdate) OnUpdate();
}
void TData::NotifyCacheChanged() {
  if (OnCacheChanged) OnCacheChanged();
}
void TData::NotifyCacheApplied() {
  if (OnCacheApplied) OnCacheApplied();
}
void TData::NotifyCacheCanceled() {
  if (OnCacheCanceled) OnCacheCanceled();
}

// Looks at the compiled expression rather than the filter text. Cached updates count even with no
// condition set.
bool TData::FilterNeeded() const {
  return FCachedUpdates || FilterFunc || FilterMDFunc || FilterExpression() != nullptr;
}

String TData::FilterText() const { return FFilterCondition != nullptr ? FFilterCondition->Text() : String(); }

void TData::SetFilterText(const String& Value) {
  if (FFilterCondition == nullptr) FFilterCondition = std::make_unique<TFilter>(this, Value);
  FFilterCondition->SetText(Value);
  // On a closed store the text is only kept, and Open compiles it. An open store compiles at once,
  // so a bad expression can throw here after the new text is already set.
  if (FActive) FFilterCondition->CreateExpression();
}

TExpressionNode* TData::FilterExpression() const {
  return FFilterCondition != nullptr ? FFilterCondition->Expression() : nullptr;
}

TCompareOptions TData::GetSortOptions(const TSortColumn& SortColumn) const {
  switch (SortColumn.SortType) {
    case stCaseInsensitive:
      return {coCaseInsensitive};
    case stBinary:
      return {coOrdinalCompare};
    // Any other sort type adds no options.
    default:
      return {};
  }
}

}  // namespace velmora::dac
