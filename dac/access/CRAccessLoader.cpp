// Bulk loader base: column descriptions from an empty query and the row sequence checks.
#include "dac/access/CRAccessLoader.h"

#include "dac/access/CRAccessRecordSet.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

// ---- TCRLoaderColumns ----

Integer TCRLoaderColumns::GetColumnIndexByName(const String& Name) const {
  const String wanted = rtl::UpperCase(Name);
  for (Integer i = 0; i < Count(); ++i)
    if (rtl::UpperCase(GetColumn(i)->FName) == wanted) return i;
  return -1;
}

TCRLoaderColumn* TCRLoaderColumns::FindColumnByName(const String& Name) const {
  const Integer index = GetColumnIndexByName(Name);
  return index < 0 ? nullptr : GetColumn(index);
}

TCRLoaderColumn* TCRLoaderColumns::GetColumnByName(const String& Name) const {
  TCRLoaderColumn* column = FindColumnByName(Name);
  if (column == nullptr) throw rtl::Exception(SInvalidColumnName);
  return column;
}

// ---- TCRLoader ----

bool TCRLoader::SetProp(TPropId Prop, const rtl::Variant& Value) {
  switch (Prop) {
    case prQuoteNames: FQuoteNames = Value.AsBoolean(); return true;
    case prUseBlankValues: FUseBlankValues = Value.AsBoolean(); return true;
    // No return follows, so RaiseUnknownProp must not come back.
    default: RaiseUnknownProp(Prop);
  }
}

bool TCRLoader::GetProp(TPropId Prop, rtl::Variant& Value) {
  switch (Prop) {
    case prQuoteNames: Value = FQuoteNames; return true;
    case prUseBlankValues: Value = FUseBlankValues; return true;
    default: RaiseUnknownProp(Prop);
  }
}

void TCRLoader::checkTableName() const {
  if (rtl::Trim(FTableName).empty()) throw rtl::Exception(STableNameNotDefined);
}

// The name is checked before Reset, so a missing one leaves the row counters as they were.
// DoPrepare runs last and finds them cleared.
void TCRLoader::Prepare() {
  FObjectReleaseNeeded = false;
  checkTableName();
  Reset();
  DoPrepare();
}

void TCRLoader::Prepare(Integer /*RecordCount*/) { Prepare(); }

void TCRLoader::Reset() {
  // FLastRow is a zero-based index, and -1 stands for no row yet.
  FLastRow = -1;
  FLoadedRows = 0;
}

void TCRLoader::PutColumnData(Integer Col, Integer Row, const rtl::Variant& Value) {
  if (Col < 0 || Col >= FColumns.Count()) throw rtl::Exception(SInvalidColumnNumber);
  // Row counts from 1, so the current row is FLastRow + 1 and the next FLastRow + 2. With FLastRow
  // 2, rows 3 and 4 are accepted; with -1 the separate test against 1 keeps row 0 out.
  if (Row < FLastRow + 1 || Row < 1 || Row > FLastRow + 2) throw rtl::Exception(SInvalidRowNumber);
  if (!IsPutColumnDataAllowed()) throw rtl::Exception(SPutDataOutsideEvent);
  // Moved on before the call, so an override of DoPutColumnData already sees the new row as the
  // current one.
  FLastRow = Row - 1;
  DoPutColumnData(Col, Row, Value);
}

void TCRLoader::DiscardRow() {
  // FLoadedRows counts rows already sent: with 5 sent, indexes 0 to 4 are done, so index 5 is
  // dropped and index 4 stays.
  if (FLastRow >= FLoadedRows) --FLastRow;
}

void TCRLoader::AddObjectRef(const rtl::Variant& Value) {
  if (auto* object = dynamic_cast<TSharedObject*>(Value.RefObject())) {
    object->AddRef();
    // Records that references were taken; each of them needs its own ReleaseObjectRef. Values
    // without a shared object change nothing.
    FObjectReleaseNeeded = true;
  }
}

void TCRLoader::ReleaseObjectRef(const rtl::Variant& Value) {
  if (auto* object = dynamic_cast<TSharedObject*>(Value.RefObject())) object->Release();
}

void TCRLoader::FillColumn(TCRLoaderColumn& Column, const TFieldDesc& FieldDesc) {
  Column.FActualFieldNo = FieldDesc.ActualFieldNo();
  Column.FName = FieldDesc.Name();
  Column.FDataType = FieldDesc.DataType();
  Column.FSubDataType = FieldDesc.SubDataType();
  const Word type = FieldDesc.DataType();
  // Relies on the type codes from dtInt8 to dtFloat being contiguous. For these types Length means
  // precision, and the size members keep their defaults.
  const bool numeric = (type >= dtInt8 && type <= dtFloat) || type == dtCurrency || type == dtBCD || type == dtFMTBCD;
  if (numeric) {
    Column.FPrecision = FieldDesc.Length();
    Column.FScale = FieldDesc.Scale();
  } else {
    Column.FSize = FieldDesc.Length();
    Column.FDataSize = FieldDesc.Size();
  }
}

std::unique_ptr<TCRRecordSet> TCRLoader::openEmptyQuery() {
  checkTableName();
  std::unique_ptr<TCRRecordSet> recordSet = FConnection->GetRecordSetClass()();
  recordSet->SetConnection(FConnection);
  recordSet->SetTransaction(FTransaction);
  recordSet->SetProp(prFetchAll, true);
  // Each dotted part quoted where the dialect needs it, every part with QuoteNames.
  const String table = FConnection->SQLInfo().NormalizeName(FTableName, FQuoteNames);
  // The condition is never true, so no rows come back, yet the result still describes every column
  // of the table.
  recordSet->SetSQL(u"SELECT * FROM " + table + u" WHERE 1=0");
  recordSet->Open();
  return recordSet;
}

void TCRLoader::CreateColumns() {
  checkTableName();
  // Cleared before the query opens, so after a failure the old columns are gone and the list may
  // be empty or partly filled.
  FColumns.Clear();
  std::unique_ptr<TCRRecordSet> recordSet = openEmptyQuery();
  try {
    const TFieldDescs& fields = recordSet->Fields();
    for (Integer i = 0; i < fields.Count(); ++i) {
      const TFieldDesc& field = *fields.Items(i);
      if (FSkipReadOnlyFieldDescs && field.ReadOnly()) continue;
      std::unique_ptr<TCRLoaderColumn> column = GetColumnClass()();
      FillColumn(*column, field);
      FColumns.Add(std::move(column));
    }
  } catch (...) {
    recordSet->Close();
    throw;
  }
  recordSet->Close();
}

void TCRLoader::CheckColumnsInfo() {
  std::unique_ptr<TCRRecordSet> recordSet = openEmptyQuery();
  try {
    for (Integer i = 0; i < FColumns.Count(); ++i) {
      TCRLoaderColumn& column = *FColumns.GetColumn(i);
      // Numbers already set are kept; a name the table does not have leaves the column at -1.
      if (column.FActualFieldNo >= 0) continue;
      if (const TFieldDesc* field = recordSet->FindField(column.FName)) column.FActualFieldNo = field->ActualFieldNo();
    }
  } catch (...) {
    recordSet->Close();
    throw;
  }
  recordSet->Close();
}

}  // namespace velmora::dac
