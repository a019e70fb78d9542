/*
 * Decides which records of a memory dataset are visible, by a filter text, a filter handler and a
 * range over the index fields. The filter setters settle a pending edit, hand the condition to the
 * store in FData and call refilter, which has the records judged again and reloads the window. For
 * a range, a key buffer is opened in the dsSetKey state, filled through the fields and put to use
 * by ApplyRange. The store then calls RecordFilter and RangeFilter with raw record buffers. The
 * two range buffers and the UseForRange flags of the sort columns link setting a range with
 * testing it.
 */
#include "dac/core/MemDS.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {
bool isNullValue(const rtl::Variant& value) { return rtl::VarIsNull(value) || rtl::VarIsEmpty(value); }

// The sign of bound minus record value; null sorts first.
Integer compareBound(TData& data, const rtl::Variant& bound, const rtl::Variant& value) {
  const bool boundNull = isNullValue(bound);
  const bool valueNull = isNullValue(value);
  // Two nulls are equal; a null bound against the value 5 gives -1, and the bound 5 against a null
  // gives 1.
  if (boundNull || valueNull) return boundNull == valueNull ? 0 : (boundNull ? -1 : 1);
  // Texts are compared by the store, not by the variant rules.
  if (rtl::VarIsStr(bound) && rtl::VarIsStr(value)) return data.CompareWideStr(bound.AsString(), value.AsString(), {});
  switch (rtl::VarCompareValue(bound, value)) {
    case rtl::vrLessThan: return -1;
    case rtl::vrGreaterThan: return 1;
    default: return 0;
  }
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Filters

void TMemDataSet::ActivateFilters() {
  if (FData == nullptr) return;
  // Clearing first means that a blank text or an absent handler leaves nothing of an earlier
  // filter in the store.
  DeactivateFilters();
  if (OnFilterRecord) FData->FilterFunc = [this](Byte* RecBuf) { return RecordFilter(RecBuf); };
  if (!rtl::Trim(Filter()).empty()) FData->SetFilterText(Filter());
  FData->SetFilterCaseInsensitive(FilterOptions().Contains(db::foCaseInsensitive));
  FData->SetFilterNoPartialCompare(FilterOptions().Contains(db::foNoPartialCompare));
}

// Removes the handler callback and the text; the two compare options stay as they are in the
// store.
void TMemDataSet::DeactivateFilters() {
  if (FData == nullptr) return;
  FData->FilterFunc = nullptr;
  FData->SetFilterText(String());
}

bool TMemDataSet::RecordFilter(Byte* RecBuf) {
  const db::TDataSetState saved = SetTempState(db::dsFilter);
  // The previous buffer is kept and put back, so a call made from within another filter call does
  // not lose the outer record.
  Byte* previous = FFilterBuffer;
  FFilterBuffer = RecBuf;
  // A handler that never touches the flag, or fails before doing so, keeps the record visible.
  bool accept = true;
  try {
    OnFilterRecord(this, accept);
  } catch (...) {
    // A failing handler is shown, not raised: the store is in the middle of a walk.
    rtl::HandleException(this, std::current_exception());
  }
  FFilterBuffer = previous;
  RestoreState(saved);
  return accept;
}

// Ends on the first visible record, because the former one may have been filtered out. FData is
// used without a test, so a store must exist.
void TMemDataSet::refilter() {
  FData->FilterUpdated();
  Resync({});
  First();
}

void TMemDataSet::SetFiltered(bool Value) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  // Tested after the pending edit is settled, so setting the same value still ends an edit but
  // does not move to the first record.
  if (Value == Filtered()) return;
  // The property goes on before the store gets its conditions and goes off after they are removed.
  if (Value) {
    db::TDataSet::SetFiltered(Value);
    ActivateFilters();
  } else {
    DeactivateFilters();
    db::TDataSet::SetFiltered(Value);
  }
  if (Active()) refilter();
}

// Common path of SetFilter and SetFilterOptions, each of which passes the other property's current
// value along.
void TMemDataSet::SetFilterData(const String& Text, db::TFilterOptions Options) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (Text == Filter() && Options == FilterOptions()) return;
  if (FData != nullptr) {
    FData->SetFilterCaseInsensitive(Options.Contains(db::foCaseInsensitive));
    FData->SetFilterNoPartialCompare(Options.Contains(db::foNoPartialCompare));
    // A bad text raises here, before the properties change.
    FData->SetFilterText(Filtered() && !rtl::Trim(Text).empty() ? Text : String());
  }
  db::TDataSet::SetFilter(Text);
  db::TDataSet::SetFilterOptions(Options);
  if (Active() && Filtered()) refilter();
}

void TMemDataSet::SetFilter(const String& Text) { SetFilterData(Text, FilterOptions()); }

void TMemDataSet::SetFilterOptions(db::TFilterOptions Value) { SetFilterData(Filter(), Value); }

void TMemDataSet::SetOnFilterRecord(const db::TFilterRecordEvent& Handler) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  db::TDataSet::SetOnFilterRecord(Handler);
  if (FData == nullptr) return;
  // The callback reads the handler from the property at each call and is installed only while
  // filtering is on; ActivateFilters installs it otherwise.
  if (Filtered() && Handler) FData->FilterFunc = [this](Byte* RecBuf) { return RecordFilter(RecBuf); };
  else FData->FilterFunc = nullptr;
  if (Active()) refilter();
}

// ---------------------------------------------------------------------------------------
// Ranges

void TMemDataSet::CheckSetKeyMode() const {
  if (State() != db::dsSetKey) db::DatabaseError(u"Dataset not in edit or insert mode", this);
}

void TMemDataSet::ClearRangeBuffer(std::vector<Byte>& Buffer) {
  // Zeroing the whole buffer also returns KeyExclusive to 0, which makes the bound inclusive
  // again.
  std::fill(Buffer.begin(), Buffer.end(), 0);
  for (Integer i = 0; i < FData->Fields().Count(); ++i) {
    const TFieldDesc& field = *FData->Fields().Items(i);
    if (field.FieldDescKind() != fdkCalculated && !field.HasParent()) FData->SetNull(field, Buffer.data(), true);
  }
}

// With Clear false the earlier bounds stay in the buffer for further editing. FRangeCurrentBuffer
// tells the key methods which of the two bounds is open.
void TMemDataSet::SetKeyBuffer(std::vector<Byte>& Buffer, bool Clear) {
  auto* mem = dynamic_cast<TMemData*>(FData.get());
  if (mem == nullptr || mem->IndexFieldCount() == 0) db::DatabaseError(u"No index currently active", this);
  if (State() == db::dsEdit || State() == db::dsInsert) CheckBrowseMode();
  FRangeCurrentBuffer = Buffer.data();
  if (Clear) ClearRangeBuffer(Buffer);
  SetState(db::dsSetKey);
  const bool start = &Buffer == &FRangeStartBuffer;
  // Every index column is marked as part of the bound here; SetKeyFields takes the mark off those
  // without a value.
  for (Integer i = 0; i < mem->IndexFieldCount(); ++i) {
    TSortColumn* column = mem->GetIndexField(i);
    (start ? column->UseForRangeStart : column->UseForRangeEnd) = true;
  }
}

// For an index on two columns and the single value 5, the first column gets 5 and the second loses
// its flag, so the bound tests the first column alone. Values beyond the index columns are
// ignored.
void TMemDataSet::SetKeyFields(std::vector<Byte>& Buffer, const std::vector<rtl::Variant>& Values) {
  SetKeyBuffer(Buffer, true);
  auto* mem = static_cast<TMemData*>(FData.get());
  const bool start = &Buffer == &FRangeStartBuffer;
  for (Integer i = 0; i < mem->IndexFieldCount(); ++i) {
    TSortColumn* column = mem->GetIndexField(i);
    if (static_cast<std::size_t>(i) < Values.size()) {
      const TFieldDesc* desc = column->FieldDesc;
      db::TField* field = desc->FieldDescKind() == fdkData ? FieldByNumber(desc->FieldNo()) : calcFieldOf(desc);
      if (field != nullptr) field->SetValue(Values[static_cast<std::size_t>(i)]);
    } else {
      (start ? column->UseForRangeStart : column->UseForRangeEnd) = false;
    }
  }
}

void TMemDataSet::SetRangeStart() { SetKeyBuffer(FRangeStartBuffer, true); }
void TMemDataSet::SetRangeEnd() { SetKeyBuffer(FRangeEndBuffer, true); }
void TMemDataSet::EditRangeStart() { SetKeyBuffer(FRangeStartBuffer, false); }
void TMemDataSet::EditRangeEnd() { SetKeyBuffer(FRangeEndBuffer, false); }

bool TMemDataSet::KeyExclusive() const {
  CheckSetKeyMode();
  return ReadRecInfo(FRangeCurrentBuffer).KeyExclusive != 0;
}

void TMemDataSet::SetKeyExclusive(bool Value) {
  CheckSetKeyMode();
  TRecInfo info = ReadRecInfo(FRangeCurrentBuffer);
  info.KeyExclusive = Value ? 1 : 0;
  WriteRecInfo(FRangeCurrentBuffer, info);
  // ApplyRange installs the range only when something was modified, so a change of this flag alone
  // has to count.
  SetModified(true);
}

void TMemDataSet::SetRange(const std::vector<rtl::Variant>& StartValues, const std::vector<rtl::Variant>& EndValues,
                           bool StartExclusive, bool EndExclusive) {
  CheckBrowseMode();
  // SetKeyExclusive writes to the buffer opened last, so each call must follow the SetKeyFields of
  // its own bound, which would also clear the flag.
  SetKeyFields(FRangeStartBuffer, StartValues);
  SetKeyExclusive(StartExclusive);
  SetKeyFields(FRangeEndBuffer, EndValues);
  SetKeyExclusive(EndExclusive);
  ApplyRange();
}

void TMemDataSet::Post() {
  db::TDataSet::Post();
  // Setting a key ends here: posting in this state returns the dataset to browsing.
  if (State() == db::dsSetKey) {
    DataEvent(db::deCheckBrowseMode, 0);
    SetState(db::dsBrowse);
    DataEvent(db::deDataSetChange, 0);
  }
}

void TMemDataSet::ApplyRange() {
  if (State() != db::dsSetKey) return;
  // Read first, because CheckBrowseMode ends the key state.
  const bool modified = Modified();
  CheckBrowseMode();
  if (modified) {
    FData->FilterRangeFunc = [this](Byte* RecBuf) { return RangeFilter(RecBuf); };
    refilter();
  }
  FRanged = true;
}

// The bounds stay in their buffers, so EditRangeStart can continue from them. Without a range
// nothing is done and the cursor does not move.
void TMemDataSet::CancelRange() {
  if (!FRanged) return;
  FData->FilterRangeFunc = nullptr;
  refilter();
  FRanged = false;
}

// Unlike CancelRange this also wipes the bounds, and it does not refilter.
void TMemDataSet::ResetRange() {
  ClearRangeBuffer(FRangeStartBuffer);
  ClearRangeBuffer(FRangeEndBuffer);
  FData->FilterRangeFunc = nullptr;
  FRanged = false;
}

// Compares column by column in index order. With inclusive bounds {5, 3} and {5, 9}, the record
// (5, 4) is equal to both on the first column and between them on the second, so it passes; (6, 1)
// is above the end bound on the first column and fails.
bool TMemDataSet::RangeFilter(Byte* RecBuf) {
  auto* mem = static_cast<TMemData*>(FData.get());
  const bool startExclusive = ReadRecInfo(FRangeStartBuffer.data()).KeyExclusive != 0;
  const bool endExclusive = ReadRecInfo(FRangeEndBuffer.data()).KeyExclusive != 0;
  Integer startCompare = 0;
  Integer endCompare = 0;
  for (Integer i = 0; i < mem->IndexFieldCount(); ++i) {
    TSortColumn* column = mem->GetIndexField(i);
    if (!column->UseForRangeStart && !column->UseForRangeEnd) continue;
    rtl::Variant value;
    FData->GetMappedFieldAsVariant(*column->FieldDesc, RecBuf, value);
    // Once a column lies strictly above the start bound, later columns no longer matter to it:
    // with the start {5, 3}, the record (6, 1) meets it although 1 is less than 3. The end bound
    // works the same way.
    if (column->UseForRangeStart && startCompare == 0) {
      rtl::Variant bound;
      FData->GetMappedFieldAsVariant(*column->FieldDesc, FRangeStartBuffer.data(), bound);
      startCompare = compareBound(*FData, bound, value);
      if (startCompare > 0 || (startCompare == 0 && startExclusive)) return false;
    }
    if (column->UseForRangeEnd && endCompare == 0) {
      rtl::Variant bound;
      FData->GetMappedFieldAsVariant(*column->FieldDesc, FRangeEndBuffer.data(), bound);
      endCompare = compareBound(*FData, bound, value);
      if (endCompare < 0 || (endCompare == 0 && endExclusive)) return false;
    }
    // Strictly inside both bounds, so no later column can change the verdict.
    if (startCompare < 0 && endCompare > 0) return true;
  }
  return true;
}

}  // namespace velmora::dac
