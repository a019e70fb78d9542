// What update generation needs to know about a record set's fields: their tables, the
// updating table, key, data, identity and key-generator fields.
#include "dac/access/CRAccess.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// Works out which table each result field comes from, and from that which fields form the key, the
// updatable data and the identity. InitExtFieldsInfo comes first: it picks the updating table,
// matches the columns parsed from the SQL to the fields and then looks for the identity field. The
// key and data getters build on the FTableInfo links set there and keep their lists in two cached
// slots, one for the updating table and one for all fields. ClearCachedFieldDescs drops these
// results, so the next use starts again.
bool isDataField(const TFieldDesc& field) { return field.FieldDescKind() == fdkData && !field.Hidden(); }

}  // namespace

// Null means that no updating table is chosen or no tables are known; callers have to test for it.
TCRTableInfo* TCRRecordSet::UpdatingTableInfo() const {
  if (FUpdatingTableInfoIdx < 0 || FTablesInfo->Count() == 0) return nullptr;
  return FTablesInfo->Items(FUpdatingTableInfoIdx);
}

// An empty name selects table 0. Otherwise the name is tried as table name, then as alias, then
// through FindTableInfoIndex, and an unknown one throws. If no tables are known, the named one is
// added and marked artificial, which makes GetExtFieldsInfo disregard column qualifiers.
void TCRRecordSet::InitUpdatingTableIdx() {
  TSQLInfo& info = FCommand->SQLInfo();
  const String name = info.NormalizeName(FUpdatingTable, false, false);
  FUpdTableIsArtificial = false;
  if (FTablesInfo->Count() > 0) {
    if (name.empty()) {
      FUpdatingTableInfoIdx = 0;
      return;
    }
    Integer index = FTablesInfo->IndexByName(name);
    if (index < 0) index = FTablesInfo->IndexByAlias(name);
    if (index < 0) index = FindTableInfoIndex(name);
    if (index < 0) throw rtl::Exception(rtl::Format(u"Wrong UpdatingTable value - table %s is unknown", {name}));
    FUpdatingTableInfoIdx = index;
    return;
  }
  if (name.empty()) {
    FUpdatingTableInfoIdx = -1;
    return;
  }
  FTablesInfo->Add()->SetTableName(name);
  FUpdatingTableInfoIdx = 0;
  FUpdTableIsArtificial = true;
}

// The order matters: GetExtFieldsInfo reads the artificial flag set by the first call, and the
// identity search compares the table links set by the second. The flag is set last, so a call that
// throws is repeated in full next time.
void TCRRecordSet::InitExtFieldsInfo() {
  if (FExtFieldsInfoInited) return;
  InitUpdatingTableIdx();
  GetExtFieldsInfo(
      [this](const TSQLObjectsInfo& tables, TCRColumnsInfo& columns) { RequestFieldsInfo(tables, columns); });
  DetectIdentityField();
  FExtFieldsInfoInited = true;
}

void TCRRecordSet::GetExtFieldsInfo(const TRequestFieldsInfoProc& RequestFieldsInfo) {
  if (ExtFieldsInfoFromServer() || FTablesInfo->Count() == 0) return;
  TSQLInfo& info = FCommand->SQLInfo();

  TSQLObjectsInfo tables;
  // Filled in step with FTablesInfo, so one index serves both lists below.
  for (Integer i = 0; i < FTablesInfo->Count(); ++i) {
    TSQLObjectInfo object;
    info.SplitObjectName(FTablesInfo->Items(i)->TableName(), object);
    object.Name = info.NormalizeName(object.Name, false, true);
    object.Schema = info.NormalizeName(object.Schema, false, true);
    object.Catalog = info.NormalizeName(object.Catalog, false, true);
    tables.push_back(object);
  }

  TCRColumnsInfo columns;
  info.ParseColumnsInfo(FCommand->SQL(), columns);

  bool askServer = FUpdTableIsArtificial;
  Integer starCount = 0;
  Integer starTable = -1;
  std::unique_ptr<TSQLParser> parser = info.ParserClass()(String());
  for (Integer i = 0; i < columns.Count(); ++i) {
    TCRColumnInfo& column = *columns[i];
    if (!column.Table.empty() && !FUpdTableIsArtificial) {
      const String qualifier = info.NormalizeName(column.Table, false, true);
      for (Integer t = 0; t < FTablesInfo->Count() && column.TableIndex < 0; ++t) {
        const TCRTableInfo& table = *FTablesInfo->Items(t);
        // A table with an alias is matched by the alias alone: for "Orders o", the column o.Id
        // matches and Orders.Id does not.
        const bool matches = table.TableAlias().empty()
                                 ? rtl::SameText(info.NormalizeName(table.TableName(), false, true), qualifier) ||
                                       rtl::SameText(tables[static_cast<std::size_t>(t)].Name, qualifier)
                                 : rtl::SameText(info.NormalizeName(table.TableAlias(), false, true), qualifier);
        if (matches) column.TableIndex = t;
      }
    }
    column.Expr = rtl::UpperCase(column.Expr);
    // Fields are matched by alias later, so each column except a star gets one: its own name, or
    // the upper-cased expression, as "A+B" for a+b.
    if (column.Alias.empty() && column.Name != u"*") column.Alias = column.Name.empty() ? column.Expr : column.Name;
    if (column.Name == u"*") {
      const Integer table = column.Table.empty() || FUpdTableIsArtificial ? 0 : column.TableIndex;
      // One qualified star, or several on the same table, can be resolved here. An unqualified
      // star or stars on different tables, as in "a.*, b.*", need the server.
      if (starCount == 0) {
        starTable = table;
        if (column.Table.empty()) askServer = true;
      } else if (column.Table.empty() || table != starTable) {
        askServer = true;
      }
      ++starCount;
    } else if (!column.Name.empty() && column.Table.empty()) {
      if (parser->IsQuasiColumn(column.Name)) {
        column.TableIndex = 0;
      } else {
        askServer = true;
      }
    }
  }
  // Without extended info or field origins the server is not asked for tables, though
  // FDefaultValues alone still triggers the request.
  if (!(FExtendedFieldsInfo || FFieldOrigins != foNone)) askServer = false;
  if ((askServer || FDefaultValues) && RequestFieldsInfo) RequestFieldsInfo(tables, columns);
  AssignFieldsTableInfo(columns, askServer, starCount, starTable);
}

// Pairs each data field with the first unused column of its name. Named columns are used up once,
// so two fields with the same actual name take two columns in order.
void TCRRecordSet::AssignFieldsTableInfo(TCRColumnsInfo& Columns, bool AskedServer, Integer /*StarCount*/,
                                         Integer StarTable) {
  const bool ignoreCase = FCommand->SQLInfo().IdentCase() == icMixed;
  for (Integer f = 0; f < Fields().Count(); ++f) {
    auto* field = dynamic_cast<TCRFieldDesc*>(Fields()[f]);
    if (field == nullptr || !isDataField(*field)) continue;
    bool matched = false;
    for (Integer c = 0; c < Columns.Count(); ++c) {
      TCRColumnInfo& column = *Columns[c];
      if (column.Used) continue;
      const bool sameName =
          ignoreCase ? rtl::SameText(column.Alias, field->ActualName()) : column.Alias == field->ActualName();
      // After a server request a column still without a table counts as unresolved and is passed
      // over.
      if (!sameName || (AskedServer && column.TableIndex == -1)) continue;
      matched = true;
      if (!column.Name.empty()) {
        column.Used = true;
        if (column.TableIndex >= 0) {
          field->FTableInfo = FTablesInfo->Items(column.TableIndex);
        } else if (!AskedServer && column.Table.empty() && field->FTableInfo == nullptr) {
          field->FTableInfo = FTablesInfo->Items(0);
        }
        // From here on the field carries the column's own name: for "Qty AS Amount" the field
        // matched as Amount gets the actual name Qty.
        field->SetActualName(column.Name);
        field->FDefaultExpr = column.Expr;
      }
      break;
    }
    // A field with no column of its own is taken to come from the star.
    if (!matched && !AskedServer && StarTable >= 0 && field->FTableInfo == nullptr)
      field->FTableInfo = FTablesInfo->Items(StarTable);
  }
}

TFieldDesc* TCRRecordSet::fieldByListName(const String& Name, bool MustExist) const {
  const String name = FCommand->SQLInfo().NormalizeName(rtl::Trim(Name), false, true);
  TFieldDesc* field = FindField(name);
  if (field == nullptr && MustExist) throw rtl::Exception(rtl::Format(u"Field %s not found", {name}));
  return field;
}

void TCRRecordSet::addNamedFields(const String& Names, TFieldDescArray& Fields, bool MustExist) const {
  std::size_t start = 0;
  // Runs one step past the end so that the last name is closed without a semicolon; "Id; Line;"
  // gives Id and Line, and the empty piece is skipped.
  for (std::size_t i = 0; i <= Names.size(); ++i) {
    if (i < Names.size() && Names[i] != u';') continue;
    const String item = rtl::Trim(Names.substr(start, i - start));
    start = i + 1;
    if (item.empty()) continue;
    if (TFieldDesc* field = fieldByListName(item, MustExist)) Fields.push_back(field);
  }
}

// Explicit key fields win, then an identity field that is the whole key, then the key list of the
// database. The slot is marked cached only after it is filled, so an exception leads to a new
// attempt.
void TCRRecordSet::GetKeyFieldDescs(TFieldDescArray& KeyFieldDescs, bool ForceUseAllFields) {
  const int slot = ForceUseAllFields && CanUseAllKeyFields() ? 1 : 0;
  if (!FKeyFieldDescsIsCached[slot]) {
    TFieldDescArray& keys = FCachedKeyFieldDescs[slot];
    keys.clear();
    if (!FKeyFields.empty()) {
      addNamedFields(FKeyFields, keys, true);
    } else if (FIdentityField == nullptr || FIdentityIsPartOfComplexPK) {
      DetectKeyFieldDescs(keys, slot == 1);
    } else {
      keys.push_back(FIdentityField);
    }
    FKeyFieldDescsIsCached[slot] = true;
  }
  KeyFieldDescs = FCachedKeyFieldDescs[slot];
}

void TCRRecordSet::DetectKeyFieldDescs(TFieldDescArray& KeyFieldDescs, bool) {
  TCRTableInfo* table = UpdatingTableInfo();
  if (table == nullptr) return;
  VELMORA_ASSERT(static_cast<bool>(FGetDBKeyList), u"CRAccess: no key list callback");
  // Key columns that are not among the result fields are skipped without an error.
  addNamedFields(FGetDBKeyList(table->TableName(), String()), KeyFieldDescs, false);
}

void TCRRecordSet::GetDataFieldDescs(TFieldDescArray& DataFieldDescs, bool ForceUseAllFields) {
  const int slot = ForceUseAllFields ? 1 : 0;
  if (!FDataFieldDescsIsCached[slot]) {
    FCachedDataFieldDescs[slot].clear();
    DetectDataFieldDescs(FCachedDataFieldDescs[slot], ForceUseAllFields);
    FDataFieldDescsIsCached[slot] = true;
  }
  DataFieldDescs = FCachedDataFieldDescs[slot];
}

void TCRRecordSet::DetectDataFieldDescs(TFieldDescArray& DataFieldDescs, bool ForceUseAllFields) {
  TCRTableInfo* table = UpdatingTableInfo();
  auto qualifies = [&](TFieldDesc& field) {
    auto* crField = dynamic_cast<TCRFieldDesc*>(&field);
    if (!isDataField(field) || field.ReadOnly()) return false;
    // Without an updating table this compares with null, so fields that have no table pass.
    if (!ForceUseAllFields && (crField == nullptr || crField->FTableInfo != table)) return false;
    return field.IsAutoIncrement() && crField == FIdentityField ? IdentityFieldIsData() : true;
  };
  for (Integer i = 0; i < Fields().Count(); ++i) {
    TFieldDesc& field = *Fields()[i];
    if (field.HasParent()) {
      // A nested field is represented by its outermost parent. Only the last entry is compared, so
      // a root is added once as long as its children follow one another.
      TFieldDesc* root = field.ParentField();
      while (root != nullptr && root->ParentField() != nullptr) root = root->ParentField();
      if (root != nullptr && field.Updateable() && qualifies(*root) &&
          (DataFieldDescs.empty() || DataFieldDescs.back() != root))
        DataFieldDescs.push_back(root);
      continue;
    }
    // A table-typed field is considered even when it is not updateable itself.
    if ((field.Updateable() || field.DataType() == dtTable) && qualifies(field)) DataFieldDescs.push_back(&field);
  }
}

void TCRRecordSet::GetKeyAndDataFields(TKeyAndDataFields& KeyAndDataFields, bool ForceUseAllFields) {
  GetKeyFieldDescs(KeyAndDataFields.KeyFieldDescs, ForceUseAllFields);
  GetDataFieldDescs(KeyAndDataFields.DataFieldDescs, ForceUseAllFields);
}

void TCRRecordSet::DetectIdentityField() {
  FIdentityField = nullptr;
  FIdentityIsPartOfComplexPK = false;
  TCRTableInfo* table = UpdatingTableInfo();
  if (table == nullptr) return;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TCRFieldDesc*>(Fields()[i]);
    // Only the first auto-increment field of the updating table is taken.
    if (field != nullptr && isDataField(*field) && field->IsAutoIncrement() && field->FTableInfo == table) {
      FIdentityField = field;
      return;
    }
  }
}

void TCRRecordSet::DetectKeyGeneratorField() {
  if (FKeyFields.empty()) {
    ClearKeyGeneratorField();
    return;
  }
  const std::size_t end = FKeyFields.find(u';');
  // With a single name find gives npos and substr takes the whole text; an unknown name leaves the
  // pointer null.
  FKeyGeneratorField = dynamic_cast<TCRFieldDesc*>(fieldByListName(FKeyFields.substr(0, end), false));
}

void TCRRecordSet::SetFieldsReadOnly() {
  TCRTableInfo* table = UpdatingTableInfo();
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TCRFieldDesc*>(Fields()[i]);
    if (field == nullptr || !isDataField(*field)) continue;
    // The null test matters when there is no updating table: two null pointers would otherwise
    // count as the same table.
    const bool otherTable = field->FTableInfo == nullptr || field->FTableInfo != table;
    if (FSetFieldsReadOnly) {
      if (otherTable) field->SetReadOnly(true);
    } else {
      field->SetReadOnly(false);
      if (otherTable) field->SetRequired(false);
    }
  }
}

// The lists hold plain pointers to field descriptions, so they must be cleared before those
// descriptions are replaced.
void TCRRecordSet::ClearCachedFieldDescs() {
  for (int slot = 0; slot < 2; ++slot) {
    FKeyFieldDescsIsCached[slot] = false;
    FDataFieldDescsIsCached[slot] = false;
    FCachedKeyFieldDescs[slot].clear();
    FCachedDataFieldDescs[slot].clear();
  }
  FExtFieldsInfoInited = false;
  FUpdatingTableInfoIdx = -1;
  FIdentityField = nullptr;
  FIdentityIsPartOfComplexPK = false;
}

}  // namespace velmora::dac
