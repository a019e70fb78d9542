// The query dataset's service: field set-up after an open, the update check and the XML
// rowset's base tables.
#include "dac/access/DBAccessDataSetService.h"

#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

TDADataSetService::TDADataSetService(TCustomDADataSet* AOwner) : TDataSetService(AOwner) { Init(); }

TDADataSetService::~TDADataSetService() {
  // The record set may outlive the service; it must not keep the generator.
  if (TCRRecordSet* recordSet = GetIRecordSet(); recordSet != nullptr && recordSet->FSQLGenerator == FSQLGenerator.get())
    recordSet->FSQLGenerator = nullptr;
}

void TDADataSetService::Init() { SetSQLGenerator(CreateSQLGenerator()); }

TCustomDADataSet* TDADataSetService::DADataSet() const { return static_cast<TCustomDADataSet*>(FDataSet); }

TCRRecordSet* TDADataSetService::GetIRecordSet() const { return DADataSet()->GetIRecordSet(); }

TCustomDAConnection* TDADataSetService::UsedConnection() const { return DADataSet()->UsedConnection(); }

bool TDADataSetService::IsFetchAll() const { return DADataSet()->FetchAll(); }

bool TDADataSetService::IsDMLRefresh() const { return DADataSet()->DMLRefresh(); }

bool TDADataSetService::IsAutoCommit() const { return DADataSet()->AutoCommit(); }

void TDADataSetService::BeginConnection() { DADataSet()->BeginConnection(true); }

void TDADataSetService::EndConnection() { DADataSet()->EndConnection(); }

std::unique_ptr<TSQLGenerator> TDADataSetService::CreateSQLGenerator() { return nullptr; }

void TDADataSetService::SetSQLGenerator(std::unique_ptr<TSQLGenerator> Generator) {
  FSQLGenerator = std::move(Generator);
  if (TCRRecordSet* recordSet = GetIRecordSet()) recordSet->FSQLGenerator = FSQLGenerator.get();
}

void TDADataSetService::InitUpdateableFields() {
  TCRRecordSet* recordSet = GetIRecordSet();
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
  if (desc != nullptr && desc->FTableInfo != nullptr && !desc->FTableInfo->TableName().empty())
    Writer.WriteAttributeString(u"rs:basetable", desc->FTableInfo->TableName());
}

void TDADataSetService::SetFieldsReadOnly() {
  if (TCRRecordSet* recordSet = GetIRecordSet()) recordSet->SetFieldsReadOnly();
}

void TDADataSetService::ClearFieldDescRefs() {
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

void TDADataSetService::SetKeyGeneratorValue(const rtl::Variant& Value) {
  TCRFieldDesc* desc = GetKeyGeneratorField();
  if (desc == nullptr) return;
  if (db::TField* field = DADataSet()->GetField(desc)) field->SetValue(Value);
}

std::vector<db::TField*> TDADataSetService::GetFieldsToHide() { return {}; }

String TDADataSetService::GetDBKeyList(const String&, const String&) { return String(); }

bool TDADataSetService::OpenNext() { throw rtl::Exception(SOperationNotSupported); }

}  // namespace velmora::dac
