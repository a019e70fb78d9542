// The query dataset's service: field set-up after an open, the update check and the XML
// rowset's base tables.
#include "dac/access/DBAccessDataSetService.h"

#include "dac/access/DASQLGenerator.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessGeneratorService.h"
#include "dac/access/DBAccessMetaData.h"
#include "dac/access/DBAccessUpdater.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

// Init runs inside this constructor, so the owner must already be able to answer GetIRecordSet,
// ComponentState and DMLRefresh when it creates its service.
TDADataSetService::TDADataSetService(TCustomDADataSet* AOwner) : TDataSetService(AOwner) { Init(); }

// The pointers are compared first because another service may have installed its own generator in
// the same record set; that one is left alone. FSQLGenerator itself is freed after this body, when
// the members are destroyed.
TDADataSetService::~TDADataSetService() {
  // The record set may outlive the service; it must not keep the generator.
  if (TCRRecordSet* recordSet = GetIRecordSet(); recordSet != nullptr && recordSet->FSQLGenerator == FSQLGenerator.get())
    recordSet->FSQLGenerator = nullptr;
}

void TDADataSetService::Init() { SetSQLGenerator(CreateSQLGenerator()); }

// The unchecked cast holds because the constructor accepts nothing but a TCustomDADataSet.
TCustomDADataSet* TDADataSetService::DADataSet() const { return static_cast<TCustomDADataSet*>(FDataSet); }

TCRRecordSet* TDADataSetService::GetIRecordSet() const { return DADataSet()->GetIRecordSet(); }

TCustomDAConnection* TDADataSetService::UsedConnection() const { return DADataSet()->UsedConnection(); }

bool TDADataSetService::IsFetchAll() const { return DADataSet()->FetchAll(); }

bool TDADataSetService::IsDMLRefresh() const { return DADataSet()->DMLRefresh(); }

bool TDADataSetService::IsAutoCommit() const { return DADataSet()->AutoCommit(); }

// Each call needs a matching EndConnection, on the failure path too; GetDBKeyList shows the
// pattern.
void TDADataSetService::BeginConnection() { DADataSet()->BeginConnection(true); }

void TDADataSetService::EndConnection() { DADataSet()->EndConnection(); }

void TDADataSetService::CreateUpdater() {
  auto updater = std::make_unique<TDADataSetUpdater>(this);
  // The check mode is set before the move, since the local pointer is empty afterwards.
  updater->SetCheckMode(DADataSet()->CheckMode());
  SetDataSetUpdater(std::move(updater));
}

// SetSQLGenerator looks for this pair of classes. A generator that is not a TDASQLGenerator is
// still installed, but gets no dataset, record set or flags from it.
std::unique_ptr<TSQLGenerator> TDADataSetService::CreateSQLGenerator() {
  return SQLGeneratorClassOf<TDASQLGenerator>(&SQLGeneratorServiceClassOf<TDASQLGeneratorService>);
}

void TDADataSetService::SetSQLGenerator(std::unique_ptr<TSQLGenerator> Generator) {
  // The assignment destroys the previous generator while the record set may still point to it, so
  // the next line must follow at once. A null Generator clears the record set's pointer as well.
  FSQLGenerator = std::move(Generator);
  if (TCRRecordSet* recordSet = GetIRecordSet()) recordSet->FSQLGenerator = FSQLGenerator.get();
  auto* generator = dynamic_cast<TDASQLGenerator*>(FSQLGenerator.get());
  if (generator == nullptr) return;
  if (auto* service = dynamic_cast<TDASQLGeneratorService*>(generator->Service())) service->SetDataSet(DADataSet());
  generator->SetIRecordSet(GetIRecordSet());
  // Design mode and the refresh flag are read from the dataset at this moment, as part of
  // installing the generator.
  generator->SetDesignMode(DADataSet()->ComponentState().Contains(rtl::csDesigning));
  generator->SetDMLRefresh(IsDMLRefresh());
}

void TDADataSetService::InitUpdateableFields() {
  TCRRecordSet* recordSet = GetIRecordSet();
  // Without a record set the flag stays false, so a later call tries again. Once set, it holds
  // until ClearFieldDescRefs resets it, and repeated calls reach only the base class.
  if (recordSet != nullptr && !FFieldsExtInited) {
    recordSet->InitExtFieldsInfo();
    SetFieldsReadOnly();
    FFieldsExtInited = true;
  }
  TDataSetService::InitUpdateableFields();
}

void TDADataSetService::WriteFieldXMLAttributeType(db::TField* Field, const TFieldDesc& FieldDesc,
                                                   XmlTextWriter& Writer, const String& FieldAlias) {
  TDataSetService::WriteFieldXMLAttributeType(Field, FieldDesc, Writer, FieldAlias);
  const auto* desc = dynamic_cast<const TCRFieldDesc*>(&FieldDesc);
  // A field computed by the statement has no table, and a descriptor of another class carries no
  // table information; both keep just the base attributes.
  if (desc != nullptr && desc->FTableInfo != nullptr && !desc->FTableInfo->TableName().empty())
    Writer.WriteAttributeString(u"rs:basetable", desc->FTableInfo->TableName());
}

// Runs in a fixed order: general field information, then origin and auto-increment per data field,
// then hidden fields, and last the key generator field, which depends on the generator's key
// sequence.
void TDADataSetService::InitFieldsOptions() {
  InitFieldsInfo();
  TCustomDADataSet& dataSet = *DADataSet();
  for (db::TField* field : dataSet.Fields()) {
    if (field->FieldKind() != db::fkData) continue;
    auto* desc = dynamic_cast<TCRFieldDesc*>(dataSet.GetFieldDesc(field));
    if (desc == nullptr) continue;
    SetFieldOrigin(*field, *desc);
    if (desc->IsAutoIncrement()) field->SetAutoGenerateValue(db::arAutoInc);
  }
  // Hiding applies only to fields the dataset created by default; fields the application defined
  // itself keep their own visibility and read-only setting.
  if (dataSet.DefaultFields()) {
    for (db::TField* field : GetFieldsToHide()) {
      field->SetVisible(false);
      field->SetReadOnly(true);
    }
  }
  TCRRecordSet* recordSet = GetIRecordSet();
  if (recordSet == nullptr) return;
  auto* generator = dynamic_cast<TDASQLGenerator*>(FSQLGenerator.get());
  // A key sequence of blanks counts as none, because it is trimmed before the test.
  if (generator != nullptr && !rtl::Trim(generator->KeySequence()).empty()) {
    recordSet->DetectKeyGeneratorField();
    // The key may still be empty when the record is posted, so its field must not be treated as
    // required.
    if (TCRFieldDesc* desc = recordSet->KeyGeneratorField())
      if (db::TField* field = dataSet.GetField(desc)) field->SetRequired(false);
  } else {
    // Clearing matters on a reopen: a field detected while a sequence was set would otherwise
    // remain the key generator field.
    recordSet->ClearKeyGeneratorField();
  }
}

// Handles prKeySequence alone, and only with a TDASQLGenerator installed; otherwise the base class
// decides the result. InitFieldsOptions reads the stored sequence when it chooses the key
// generator field.
bool TDADataSetService::SetProp(Integer Prop, const rtl::Variant& Value) {
  auto* generator = dynamic_cast<TDASQLGenerator*>(FSQLGenerator.get());
  if (Prop != prKeySequence || generator == nullptr) return TDataSetService::SetProp(Prop, Value);
  generator->SetKeySequence(Value.AsString());
  return true;
}

bool TDADataSetService::GetProp(Integer Prop, rtl::Variant& Value) {
  auto* generator = dynamic_cast<TDASQLGenerator*>(FSQLGenerator.get());
  if (Prop != prKeySequence || generator == nullptr) return TDataSetService::GetProp(Prop, Value);
  Value = generator->KeySequence();
  return true;
}

void TDADataSetService::InitFieldsInfo() {
  TCustomDADataSet& dataSet = *DADataSet();
  // The flag is rebuilt from scratch, so it ends false when the dataset has no fields or all of
  // them are read-only.
  FIsAnyFieldCanBeModified = false;
  for (db::TField* field : dataSet.Fields())
    if (!field->ReadOnly()) FIsAnyFieldCanBeModified = true;
  // A resolver asking for the keys later, also once the dataset is closed, gets them without
  // reading the statement's table again; a statement of no table has none to give.
  if (TCRRecordSet* recordSet = GetIRecordSet(); recordSet != nullptr && recordSet->TablesInfo().Count() > 0)
    dataSet.FOldKeyFields = dataSet.PSGetKeyFields();
  if (dataSet.Options().DefaultValues()) SetFieldsDefaultExpression();
}

// Works by exclusion: all data fields are locked first, then those backed by the record set's data
// field descriptors are unlocked. A field without a match stays read-only. Nothing changes on a
// read-only dataset or with the SetFieldsReadOnly option off.
void TDADataSetService::ApplyFieldsReadOnly() {
  TCustomDADataSet& dataSet = *DADataSet();
  TCRRecordSet* recordSet = GetIRecordSet();
  if (recordSet == nullptr || dataSet.ReadOnly() || !dataSet.Options().SetFieldsReadOnly()) return;
  for (db::TField* field : dataSet.Fields())
    if (field->FieldKind() == db::fkData) field->SetReadOnly(true);
  for (Integer i = 0; i < recordSet->Fields().Count(); ++i) recordSet->Fields().Items(i)->SetReadOnly(false);
  TFieldDescArray dataFields;
  recordSet->GetDataFieldDescs(dataFields);
  for (db::TField* field : dataSet.Fields()) {
    TFieldDesc* desc = dataSet.GetFieldDesc(field);
    if (desc == nullptr) continue;
    // A nested field follows its outermost parent. For C inside B inside A, the climb ends at A,
    // so C becomes writable when either C or A is among the data fields.
    TFieldDesc* top = desc;
    while (top->HasParent() && top->ParentField() != nullptr) top = top->ParentField();
    for (TFieldDesc* data : dataFields)
      if (data == desc || data == top) field->SetReadOnly(false);
  }
}

void TDADataSetService::ReinitFieldsOptions() {
  InitFieldsInfo();
  ApplyFieldsReadOnly();
}

// For column Id of table Orders with alias o, and names that normalizing leaves as they are,
// foTableAndField gives "Orders.Id", foField gives "Id", and the remaining option gives "o.Id".
// With foNone the field's present origin is not touched.
void TDADataSetService::SetFieldOrigin(db::TField& Field, const TCRFieldDesc& FieldDesc) {
  const TFieldOrigins origins = DADataSet()->Options().FieldOrigins();
  if (origins == foNone) return;
  String origin = FieldDesc.ActualName();
  if (FieldDesc.FTableInfo != nullptr && origins != foField) {
    const String& table =
        origins == foTableAndField ? FieldDesc.FTableInfo->TableName() : FieldDesc.FTableInfo->TableAlias();
    const String name = DADataSet()->GetSQLInfo().NormalizeName(table, false, true);
    // An empty alias or table name leaves the bare column, without a leading dot.
    if (!name.empty()) origin = name + u"." + origin;
  }
  Field.SetOrigin(origin);
}

void TDADataSetService::SetFieldsDefaultExpression() {
  TCustomDADataSet& dataSet = *DADataSet();
  for (db::TField* field : dataSet.Fields()) {
    if (field->FieldKind() != db::fkData) continue;
    if (auto* desc = dynamic_cast<TCRFieldDesc*>(dataSet.GetFieldDesc(field))) field->SetDefaultExpression(desc->FDefaultExpr);
  }
}

// Cached updates alone do not qualify: with LocalUpdate off and no update object, they also need
// an OnUpdateRecord handler. Likewise, a handler without cached updates is not enough.
bool TDADataSetService::IsUpdatable() {
  TCustomDADataSet& dataSet = *DADataSet();
  if (dataSet.ReadOnly() || dataSet.UniDirectional()) return false;
  return dataSet.LocalUpdate() || (dataSet.CachedUpdates() && dataSet.OnUpdateRecord) ||
         dataSet.UpdateObject() != nullptr;
}

void TDADataSetService::SetFieldsReadOnly() {
  if (TCRRecordSet* recordSet = GetIRecordSet()) recordSet->SetFieldsReadOnly();
}

void TDADataSetService::ClearFieldDescRefs() {
  // Resetting the flag makes the next InitUpdateableFields build the extended information for the
  // new descriptors.
  FFieldsExtInited = false;
  if (TCRRecordSet* recordSet = GetIRecordSet()) recordSet->ClearCachedFieldDescs();
}

TCRFieldDesc* TDADataSetService::GetIdentityField() const {
  TCRRecordSet* recordSet = GetIRecordSet();
  return recordSet != nullptr ? recordSet->IdentityField() : nullptr;
}

TCRFieldDesc* TDADataSetService::GetKeyGeneratorField() const {
  TCRRecordSet* recordSet = GetIRecordSet();
  return recordSet != nullptr ? recordSet->KeyGeneratorField() : nullptr;
}

// Without a key generator field, or a framework field for it, the value is dropped silently.
void TDADataSetService::SetKeyGeneratorValue(const rtl::Variant& Value) {
  TCRFieldDesc* desc = GetKeyGeneratorField();
  if (desc == nullptr) return;
  if (db::TField* field = DADataSet()->GetField(desc)) field->SetValue(Value);
}

std::vector<db::TField*> TDADataSetService::GetFieldsToHide() { return {}; }

// Returns an empty string when the table has no matching unique index. The connection is held from
// the first line until the metadata component is gone, on both the normal and the failing path.
String TDADataSetService::GetDBKeyList(const String& TableName, const String& IndexName) {
  BeginConnection();
  std::unique_ptr<TDAMetaData> metaData;
  String keys;
  try {
    TCustomDAConnection* connection = UsedConnection();
    TSQLObjectInfo table;
    connection->GetIConnection()->SQLInfo().SplitObjectName(TableName, table);
    // An unqualified table name is looked up in the current schema, which is empty unless a
    // provider overrides GetCurrentSchema.
    if (table.Schema.empty()) table.Schema = GetCurrentSchema();
    metaData.reset(connection->CreateMetaData());
    metaData->SetTransaction(DADataSet()->UsedTransaction());
    metaData->SetMetaDataKind(u"indexcolumns");
    metaData->Restrictions().SetText(u"table_catalog=" + table.Catalog + u"\r\ntable_schema=" + table.Schema +
                                     u"\r\ntable_name=" + table.Name + u"\r\nindex_name=" + IndexName +
                                     u"\r\nunique=1");
    metaData->Open();
    // Only the first unique index: its rows come together.
    String indexName;
    String indexSchema;
    for (metaData->First(); !metaData->Eof(); metaData->Next()) {
      const String rowIndex = metaData->FieldByName(u"INDEX_NAME")->AsString();
      const String rowSchema = metaData->FieldByName(u"INDEX_SCHEMA")->AsString();
      // Rows (PK_A, ID), (PK_A, LINE), (UX_B, CODE) give "ID;LINE": the third row names another
      // index and ends the loop. The schema is compared too, since two schemas may use the same
      // index name.
      if (!keys.empty() && (rowIndex != indexName || rowSchema != indexSchema)) break;
      indexName = rowIndex;
      indexSchema = rowSchema;
      keys += (keys.empty() ? u"" : u";") + metaData->FieldByName(u"COLUMN_NAME")->AsString();
    }
  } catch (...) {
    // The component lets go of the dataset's transaction and is destroyed before EndConnection,
    // because it works through that connection.
    if (metaData != nullptr) metaData->SetTransaction(nullptr);
    metaData.reset();
    EndConnection();
    throw;
  }
  metaData->SetTransaction(nullptr);
  metaData.reset();
  EndConnection();
  return keys;
}

bool TDADataSetService::OpenNext() { throw rtl::Exception(SOperationNotSupported); }

}  // namespace velmora::dac
