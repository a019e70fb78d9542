// The dataset's provider-support answers for a dataset without SQL; query datasets
// override them.
#include "platform/db/DB.h"

namespace velmora::db {

namespace {
constexpr const char16_t* SNoStatements = u"%s cannot run SQL statements";
}  // namespace

// There is no return statement, so this relies on DatabaseErrorFmt not coming back.
Integer TDataSet::PSExecuteStatement(const String&, TParams*) {
  DatabaseErrorFmt(SNoStatements, {ClassName()}, this);
}

Integer TDataSet::PSExecuteStatement(const String&, TParams*, std::unique_ptr<TDataSet>&) {
  DatabaseErrorFmt(SNoStatements, {ClassName()}, this);
}

// A null ResultSet selects the overload without rows; otherwise the caller's pointer is passed by
// reference for an override to fill.
Integer TDataSet::PSExecuteStatement(const String& ASQL, TParams* AParams, std::unique_ptr<TDataSet>* ResultSet) {
  if (ResultSet != nullptr) return PSExecuteStatement(ASQL, AParams, *ResultSet);
  return PSExecuteStatement(ASQL, AParams);
}

// Names follow the order of Fields(): keys ID and LINE give "ID;LINE". Without a pfInKey field the
// result is empty.
String TDataSet::PSGetKeyFields() {
  String names;
  for (TField* field : Fields()) {
    if (!field->ProviderFlags().Contains(pfInKey)) continue;
    if (!names.empty()) names += u";";
    names += field->FieldName();
  }
  return names;
}

void TDataSet::PSExecute() { DatabaseErrorFmt(SNoStatements, {ClassName()}, this); }

void TDataSet::PSSetParams(TParams* AParams) {
  // Null or an empty list passes quietly, as there is nothing to set.
  if (AParams != nullptr && AParams->Count() > 0) DatabaseErrorFmt(SNoStatements, {ClassName()}, this);
}

}  // namespace velmora::db
