// The updater's way back into the record: a re-read record, the row a statement returned and
// its output parameters.
#include "dac/access/DASQLGenerator.h"
#include "dac/access/DBAccessUpdater.h"

namespace velmora::dac {

bool TDADataSetUpdater::PerformRefreshRecord() {
  TCustomDADataSet& dataSet = *DADataSet();
  TData* data = dataSet.Data();
  // A pending cached edit is reverted before the row is read again, except while the cache is
  // being processed, when the record must keep the values being applied.
  if (dataSet.CachedUpdates() && !data->InCacheProcessing() && dataSet.UpdateStatus() == db::usModified)
    dataSet.RevertRecord();
  return PerformSQL(String(), TStatementTypes{stRefresh});
}

// The flag makes copyReturnedRow leave out the store's own RefreshRecord. It is cleared on both
// ways out, or later plain refreshes would skip that step too.
bool TDADataSetUpdater::PerformRefreshRecordInUpdate() {
  FRefreshInUpdate = true;
  try {
    const bool result = PerformRefreshRecord();
    FRefreshInUpdate = false;
    return result;
  } catch (...) {
    FRefreshInUpdate = false;
    throw;
  }
}

// Finds the store field for a returned column, by name or by the index encoded in the column name.
// An index outside the field list gives null, which the callers take as a column to skip.
TFieldDesc* TDADataSetUpdater::targetOf(db::TField& Column) const {
  TData& data = *FDataSet->Data();
  if (!FIsUsedIndexNameForFields) return data.FindField(Column.FieldName());
  const Integer index = TDASQLGenerator::DecodeFieldIndex(Column.FieldName());
  return index >= 0 && index < data.Fields().Count() ? data.Fields().Items(index) : nullptr;
}

// Copies the single row a statement returned into the record's new-value buffer. For a lock that
// only checks, it compares instead, throws at the first difference and writes nothing.
void TDADataSetUpdater::copyReturnedRow(TStatementTypes StatementTypes) {
  TCustomDADataSet& dataSet = *DADataSet();
  TCustomDADataSet& row = *UpdateDataSet();
  TData& data = *dataSet.Data();
  Byte* buffer = dataSet.GetNewValueRecBuf();
  const bool refreshKind = StatementTypes.Contains(stRefresh) || StatementTypes.Contains(stRefreshQuick) ||
                           StatementTypes.Contains(stRefreshCheckDeleted);
  // A lock that only checks: the row must still hold the values the record was read with.
  const bool checkOnly = StatementTypes.Contains(stLock) && !StatementTypes.Contains(stRefresh) &&
                         FCheckMode == cmException && !dataSet.RefreshOptions().Contains(roBeforeEdit);
  const db::TDataSetState state = dataSet.State();
  const bool editing = state == db::dsEdit || state == db::dsInsert;
  // During an edit, or with cached updates, the new-value buffer may already hold the user's
  // changes, so the check has to use the old values.
  Byte* compareBuffer = editing || dataSet.CachedUpdates() ? dataSet.GetOldValueRecBuf() : buffer;

  for (db::TField* column : row.Fields()) {
    TFieldDesc* source = row.GetFieldDesc(column);
    if (source == nullptr || source->HasParent()) continue;
    TFieldDesc* target = targetOf(*column);
    if (target == nullptr) continue;
    // Blobs are objects of their own; other complex values (heap strings) go by value.
    if (target->IsComplex() && target->IsBlob()) {
      // Blob contents are taken over only from refreshes; a row returned by another kind of
      // statement leaves them as they are.
      if (!refreshKind) continue;
      auto* into = dynamic_cast<TBlob*>(ReadObjectSlot(buffer, target->Offset()));
      TBlob* from = row.GetBlob(column);
      if (into == nullptr || from == nullptr) continue;
      // Must come before Assign, so that the content being replaced can still be brought back if
      // the edit is cancelled.
      if (editing) into->EnableRollback();
      into->Assign(*from);
      // The null mark is kept in the record buffer, apart from the blob object, so it is set
      // separately.
      data.SetNull(*target, buffer, column->IsNull());
      continue;
    }
    if (dataSet.GetField(target) == nullptr) continue;
    const rtl::Variant value = column->Value();
    if (checkOnly) {
      rtl::Variant current;
      data.GetFieldAsVariant(*target, compareBuffer, current);
      if (!IsEqualValues(current, value)) db::DatabaseError(SRecordChanged);
      continue;
    }
    if (IsRefreshQuickField(*target)) SaveRefreshQuickValue(*target, value);
    data.PutFieldAsVariant(*target, buffer, value, true);
  }
  if (checkOnly) return;
  // Skipped while cached changes are applied and during a refresh inside an update; there the
  // values stay in the buffer alone.
  if (refreshKind && !data.InCacheProcessing() && !FRefreshInUpdate)
    if (auto* store = dynamic_cast<TMemData*>(&data)) store->RefreshRecord(buffer);
}

// ---------------------------------------------------------------------------------------
// Quick refresh

namespace {

// Key fields ID and LINE give "ID;LINE", the list form that IndexFieldNames and Locate take.
String joinedNames(const TFieldDescArray& Descs) {
  String names;
  for (TFieldDesc* desc : Descs) names += (names.empty() ? u"" : u";") + desc->Name();
  return names;
}

// Locate wants a plain value for one field and an array for several: {7} becomes 7, {7, 2} stays
// an array.
rtl::Variant keyValue(const std::vector<rtl::Variant>& Values) {
  return Values.size() == 1 ? Values[0] : rtl::VarArrayOf(Values);
}

// A record buffer of the store, freed with its values when it goes.
class StoreBuffer {
 public:
  // Data must outlive this object, because the destructor returns the buffer to it.
  explicit StoreBuffer(TData& Data) : data_(Data) { data_.AllocRecBuf(buffer_); }
  ~StoreBuffer() { data_.FreeRecBuf(buffer_); }
  // A copy would free the same record buffer a second time.
  StoreBuffer(const StoreBuffer&) = delete;
  StoreBuffer& operator=(const StoreBuffer&) = delete;
  Byte* get() const { return buffer_; }

 private:
  TData& data_;
  Byte* buffer_ = nullptr;
};

}  // namespace

// Fetches only what changed and merges it into the loaded records, after dropping deleted ones on
// request. It needs key fields, and afterwards returns to the record that was current.
// AfterRefresh runs only if nothing threw.
void TDADataSetUpdater::RefreshQuick(bool CheckDeleted) {
  TCustomDADataSet& dataSet = *DADataSet();
  if (dataSet.BeforeRefresh) dataSet.BeforeRefresh(&dataSet);
  dataSet.BeginConnection(true);
  try {
    TFieldDescArray keys;
    IRecordSet()->GetKeyFieldDescs(keys);
    if (keys.empty()) db::DatabaseError(SUniqueKeyFieldsRequired);
    dataSet.CheckBrowseMode();
    // Without an updating table no statement is run, yet the connection is still ended and
    // AfterRefresh still fires.
    if (IRecordSet()->UpdatingTableInfo() != nullptr) {
      const bool strict = dataSet.Options().StrictUpdate();
      const bool filtered = dataSet.Filtered();
      // Strict update is off because these statements may concern any number of rows. The filter
      // is off so that records it hides can be found by key and are not added again.
      dataSet.Options().SetStrictUpdate(false);
      dataSet.SetFiltered(false);
      dataSet.DisableControls();
      // Called on the normal path and before a rethrow, so options, filter and controls come back
      // either way.
      auto restore = [&] {
        dataSet.Options().SetStrictUpdate(strict);
        dataSet.SetFiltered(filtered);
        dataSet.EnableControls();
      };
      try {
        const bool empty = dataSet.IsEmpty();
        rtl::Variant current = empty ? rtl::Variant() : dataSet.GetKeyValues(keys);
        // For a single key the value arrives wrapped in an array, while Locate expects it bare:
        // [42] becomes 42.
        if (keys.size() == 1 && !empty) current = rtl::VarArrayGet(current, {0});
        dataSet.FRowsAffected = 0;
        if (CheckDeleted && !empty) PerformSQL(String(), TStatementTypes{stRefreshCheckDeleted});
        // The second statement's merge overwrites FRowsAffected, so the first count is kept and
        // added back: 2 dropped and 3 merged records give 5.
        const Integer dropped = dataSet.FRowsAffected;
        PerformSQL(String(), TStatementTypes{stRefreshQuick});
        dataSet.FRowsAffected += dropped;
        std::vector<db::TField*> fields;
        for (TFieldDesc* key : keys) fields.push_back(dataSet.GetField(key));
        dataSet.First();
        if (!empty) {
          bool located = false;
          try {
            located = dataSet.Locate(fields, current, {});
          } catch (const rtl::Exception&) {
            // A key without a field cannot be found again: the first record stays.
          }
          if (!located) dataSet.First();
        }
      } catch (...) {
        restore();
        throw;
      }
      restore();
    }
  } catch (...) {
    dataSet.EndConnection();
    throw;
  }
  dataSet.EndConnection();
  if (dataSet.AfterRefresh) dataSet.AfterRefresh(&dataSet);
}

// Walks the whole store and looks up each record's key in the rows just read from the server; a
// record without a match is removed.
void TDADataSetUpdater::dropDeletedRecords() {
  TCustomDADataSet& dataSet = *DADataSet();
  TCustomDADataSet& current = *UpdateDataSet();
  auto& store = static_cast<TMemData&>(*dataSet.Data());
  TFieldDescArray keys;
  IRecordSet()->GetKeyFieldDescs(keys);
  const String names = joinedNames(keys);
  const String savedIndex = current.IndexFieldNames();
  // Indexed by the key for the many Locate calls below; the previous index is put back on success
  // and on failure.
  current.SetIndexFieldNames(names);
  std::vector<TItemHeader*> gone;
  try {
    StoreBuffer buffer(store);
    std::vector<rtl::Variant> values(keys.size());
    store.SetToBegin();
    for (;;) {
      store.GetNextRecord(buffer.get());
      if (store.GetEof()) break;
      for (std::size_t i = 0; i < keys.size(); ++i) store.GetFieldAsVariant(*keys[i], buffer.get(), values[i]);
      // Only noted here: removing an item during the walk would disturb the position GetNextRecord
      // goes on from.
      if (!current.Locate(names, keyValue(values), {})) gone.push_back(store.GetCurrentItem());
    }
  } catch (...) {
    current.SetIndexFieldNames(savedIndex);
    throw;
  }
  current.SetIndexFieldNames(savedIndex);
  for (TItemHeader* item : gone) {
    store.SetToItem(item);
    store.RemoveRecord();
  }
  dataSet.FRowsAffected = static_cast<Integer>(gone.size());
}

// Brings each returned row into the store: a known key is updated where it differs, an unknown one
// is appended. FRowsAffected ends up as the number of records really changed, not the number of
// rows returned.
void TDADataSetUpdater::mergeQuickRows() {
  TCustomDADataSet& dataSet = *DADataSet();
  TCustomDADataSet& rows = *UpdateDataSet();
  auto& store = static_cast<TMemData&>(*dataSet.Data());
  TFieldDescArray keys;
  IRecordSet()->GetKeyFieldDescs(keys);
  std::vector<TFieldDesc*> targets;
  // Entry c belongs to column c of the returned rows; a column without a store field gets null and
  // is passed over below.
  for (db::TField* column : rows.Fields()) targets.push_back(targetOf(*column));
  Integer changedRecords = 0;
  StoreBuffer buffer(store);
  for (rows.First(); !rows.Eof(); rows.Next()) {
    std::vector<rtl::Variant> values(keys.size());
    // Values are gathered in key order, whatever the column order: with keys A, B and columns B,
    // X, A, the values come from columns 2 and 0.
    for (std::size_t k = 0; k < keys.size(); ++k)
      for (std::size_t c = 0; c < targets.size(); ++c)
        if (targets[c] == keys[k]) values[k] = rows.Fields()[static_cast<int>(c)]->Value();
    const bool found = dataSet.LocateRecord(keys, keyValue(values), false, {});
    if (found) {
      store.GetRecord(buffer.get());
    } else {
      // The buffer is shared by all rows, so for a new record it is reset and given its complex
      // values before anything is written.
      store.InitRecord(buffer.get());
      store.CreateComplexFields(buffer.get(), true);
    }
    bool changed = !found;
    for (std::size_t c = 0; c < targets.size(); ++c) {
      TFieldDesc* target = targets[c];
      if (target == nullptr || target->IsBlob() || target->HasParent()) continue;
      const rtl::Variant value = rows.Fields()[static_cast<int>(c)]->Value();
      // Done before the comparison, so the value is recorded even when the stored one is equal.
      if (IsRefreshQuickField(*target)) SaveRefreshQuickValue(*target, value);
      rtl::Variant stored;
      store.GetFieldAsVariant(*target, buffer.get(), stored);
      if (IsEqualValues(stored, value)) continue;
      changed = true;
      store.PutFieldAsVariant(*target, buffer.get(), value, true);
    }
    // A row that matches the store is neither written nor counted, so receiving it twice does no
    // harm.
    if (!changed) continue;
    // A row the dataset did not have is the server's, not a pending insert; it goes last.
    if (!found) {
      store.SetToEnd();
      store.AddRecord(buffer.get());
    }
    store.RefreshRecord(buffer.get());
    ++changedRecords;
  }
  // Sorted once after the loop, because new records were put at the end and changed values may
  // have moved others.
  store.SortItems();
  dataSet.FRowsAffected = changedRecords;
}

// Takes values the server returned in statement parameters into the record. Parameters described
// in FParamsInfo are matched by position, further ones by name: with 3 entries and 5 parameters,
// indexes 3 and 4 go by name.
void TDADataSetUpdater::readUQParams(TStatementTypes) {
  TCustomDADataSet& dataSet = *DADataSet();
  TData& data = *dataSet.Data();
  Byte* buffer = dataSet.GetNewValueRecBuf();
  TDAParams& params = UpdateQueryParams();
  for (Integer i = 0; i < params.Count(); ++i) {
    TDAParam& param = *params[i];
    TFieldDesc* desc = nullptr;
    if (i < FParamsInfo->Count()) {
      const TDAParamInfo& info = *(*FParamsInfo)[i];
      // Such a parameter carries the old value used to find the row, not a result.
      if (info.Old) continue;
      desc = info.FieldDesc;
    } else {
      String name = dataSet.GetSQLInfo().UnQuote(param.Name());
      bool old = false;
      bool master = false;
      Integer fieldNo = -1;
      db::TField* field = FieldByParamName(name, old, master, fieldNo);
      // Names that mean an old value, a master field or a field without a column number are no
      // target for a returned value.
      if (field == nullptr || old || master || field->FieldNo() < 1) continue;
      desc = dataSet.GetFieldDesc(field);
    }
    if (desc == nullptr || desc->IsComplex()) continue;
    db::TField* field = dataSet.GetField(desc);
    if (field == nullptr || !dataSet.CanAssignReturnValue(field)) continue;
    const rtl::Variant value = param.Value();
    // Null is handled before the comparison and only sets the null mark; no value is converted.
    if (param.IsNull()) {
      data.SetNull(*desc, buffer, true);
      continue;
    }
    rtl::Variant current;
    data.GetFieldAsVariant(*desc, buffer, current);
    // An equal value is not written again, so the field is not touched without need.
    if (!IsEqualValues(current, value)) data.PutFieldAsVariant(*desc, buffer, value, true);
  }
}

}  // namespace velmora::dac
