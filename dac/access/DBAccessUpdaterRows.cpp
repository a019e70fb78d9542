// The updater's way back into the record: a re-read record, the row a statement returned and
// its output parameters.
#include "dac/access/DASQLGenerator.h"
#include "dac/access/DBAccessUpdater.h"

namespace velmora::dac {

bool TDADataSetUpdater::PerformRefreshRecord() {
  TCustomDADataSet& dataSet = *DADataSet();
  TData* data = dataSet.Data();
  if (dataSet.CachedUpdates() && !data->InCacheProcessing() && dataSet.UpdateStatus() == db::usModified)
    dataSet.RevertRecord();
  return PerformSQL(String(), TStatementTypes{stRefresh});
}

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
  Byte* compareBuffer = editing || dataSet.CachedUpdates() ? dataSet.GetOldValueRecBuf() : buffer;

  for (db::TField* column : row.Fields()) {
    TFieldDesc* source = row.GetFieldDesc(column);
    if (source == nullptr || source->HasParent()) continue;
    TFieldDesc* target = nullptr;
    if (FIsUsedIndexNameForFields) {
      const Integer index = TDASQLGenerator::DecodeFieldIndex(column->FieldName());
      if (index >= 0 && index < data.Fields().Count()) target = data.Fields().Items(index);
    } else {
      target = data.FindField(column->FieldName());
    }
    if (target == nullptr) continue;
    // Blobs are objects of their own; other complex values (heap strings) go by value.
    if (target->IsComplex() && target->IsBlob()) {
      if (!refreshKind) continue;
      auto* into = dynamic_cast<TBlob*>(ReadObjectSlot(buffer, target->Offset()));
      TBlob* from = row.GetBlob(column);
      if (into == nullptr || from == nullptr) continue;
      if (editing) into->EnableRollback();
      into->Assign(*from);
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
  if (refreshKind && !data.InCacheProcessing() && !FRefreshInUpdate)
    if (auto* store = dynamic_cast<TMemData*>(&data)) store->RefreshRecord(buffer);
}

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
      if (info.Old) continue;
      desc = info.FieldDesc;
    } else {
      String name = dataSet.GetSQLInfo().UnQuote(param.Name());
      bool old = false;
      bool master = false;
      Integer fieldNo = -1;
      db::TField* field = FieldByParamName(name, old, master, fieldNo);
      if (field == nullptr || old || master || field->FieldNo() < 1) continue;
      desc = dataSet.GetFieldDesc(field);
    }
    if (desc == nullptr || desc->IsComplex()) continue;
    db::TField* field = dataSet.GetField(desc);
    if (field == nullptr || !dataSet.CanAssignReturnValue(field)) continue;
    const rtl::Variant value = param.Value();
    if (param.IsNull()) {
      data.SetNull(*desc, buffer, true);
      continue;
    }
    rtl::Variant current;
    data.GetFieldAsVariant(*desc, buffer, current);
    if (!IsEqualValues(current, value)) data.PutFieldAsVariant(*desc, buffer, value, true);
  }
}

}  // namespace velmora::dac
