// The MySQL command component, dataset options and the query dataset.
#include "dac/mysql/MyAccess.h"

#include "dac/mysql/MyParser.h"
#include "dac/mysql/MySqlCommand.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "platform/db/DB.h"

namespace velmora::dac {

// ---- TMyCommand ----

TMyCommand::TMyCommand(rtl::TComponent* Owner) : TCustomDASQL(Owner) {
  SetAutoCommit(true);
  Macros().SetParserClass(&SQLParserClass<TMyParser>);
}

void TMyCommand::SetCommandTimeout(Integer Value) {
  FCommandTimeout = Value;
  if (TCRCommand* command = GetICommand()) command->SetProp(prCommandTimeout, Value);
}

TCustomDAConnection* TMyCommand::UsedConnection() const {
  if (Connection() == nullptr && dataSet_ != nullptr) return dataSet_->Connection();
  return Connection();
}

void TMyCommand::CreateICommand() {
  TCustomDASQL::CreateICommand();
  if (GetICommand() == nullptr) SetICommand(std::make_unique<TMySQLCommand>());
}

void TMyCommand::SetICommand(std::unique_ptr<TCRCommand> Value) {
  if (Value != nullptr) Value->SetProp(prCommandTimeout, FCommandTimeout);
  TCustomDASQL::SetICommand(std::move(Value));
}

void TMyCommand::AssignTo(rtl::TPersistent* Dest) {
  TCustomDASQL::AssignTo(Dest);
  if (auto* dest = dynamic_cast<TMyCommand*>(Dest)) {
    dest->BeforeExecute = BeforeExecute;
    dest->AfterExecute = AfterExecute;
  }
}

void TMyCommand::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TMyCommand, Connection);
  VELMORA_PROPERTY(Table, TMyCommand, CommandTimeout).Default(0);
  VELMORA_PROPERTY(Table, TMyCommand, ParamCheck).Default(true);
  VELMORA_PROPERTY(Table, TMyCommand, Debug).Default(false);
  VELMORA_EVENT(Table, TMyCommand, BeforeExecute);
  VELMORA_EVENT(Table, TMyCommand, AfterExecute);
}

// ---- TMyDataSetOptions ----

void TMyDataSetOptions::change(bool& Field, bool Value, TPropId Prop, bool FieldTypes) {
  if (Field == Value) return;
  FOwner->CheckInactive();
  Field = Value;
  if (TCRRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->SetProp(Prop, Value);
  if (FieldTypes) FOwner->FieldDefs().SetUpdated(false);
}

void TMyDataSetOptions::SetFieldsAsString(bool Value) { change(FFieldsAsString, Value, prFieldsAsString, true); }
void TMyDataSetOptions::SetNullForZeroDate(bool Value) { change(FNullForZeroDate, Value, prNullForZeroDate, false); }
void TMyDataSetOptions::SetEnableBoolean(bool Value) { change(FEnableBoolean, Value, prEnableBoolean, true); }
void TMyDataSetOptions::SetBinaryAsString(bool Value) { change(FBinaryAsString, Value, prBinaryAsString, true); }
void TMyDataSetOptions::SetCreateConnection(bool Value) {
  change(FCreateConnection, Value, prCreateConnection, false);
}

void TMyDataSetOptions::AssignTo(rtl::TPersistent* Dest) {
  auto* dest = dynamic_cast<TMyDataSetOptions*>(Dest);
  if (dest == nullptr) {
    TPersistent::AssignTo(Dest);
    return;
  }
  dest->SetFieldsAsString(FFieldsAsString);
  dest->SetNullForZeroDate(FNullForZeroDate);
  dest->SetCheckRowVersion(FCheckRowVersion);
  dest->SetEnableBoolean(FEnableBoolean);
  dest->SetBinaryAsString(FBinaryAsString);
  dest->SetCreateConnection(FCreateConnection);
  dest->SetSaveBlobsAsHex(FSaveBlobsAsHex);
}

void TMyDataSetOptions::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TMyDataSetOptions, FieldsAsString).Default(false);
  VELMORA_PROPERTY(Table, TMyDataSetOptions, NullForZeroDate).Default(true);
  VELMORA_PROPERTY(Table, TMyDataSetOptions, CheckRowVersion).Default(false);
  VELMORA_PROPERTY(Table, TMyDataSetOptions, EnableBoolean).Default(true);
  VELMORA_PROPERTY(Table, TMyDataSetOptions, BinaryAsString).Default(true);
  VELMORA_PROPERTY(Table, TMyDataSetOptions, CreateConnection).Default(true);
  VELMORA_PROPERTY(Table, TMyDataSetOptions, SaveBlobsAsHex).Default(true);
}

// ---- TCustomMyDataSet ----

TCustomMyDataSet::TCustomMyDataSet(rtl::TComponent* Owner) : TCustomDADataSet(Owner) {
  FOptions = std::make_unique<TMyDataSetOptions>(this);
  Init();
  SetFetchAll(true);
}

std::unique_ptr<TCustomDASQL> TCustomMyDataSet::CreateCommand() {
  auto command = std::make_unique<TMyCommand>(nullptr);
  command->SetDataSet(this);
  return command;
}

void TCustomMyDataSet::SetData(std::unique_ptr<TData> Value) {
  TCustomDADataSet::SetData(std::move(Value));
  TCRRecordSet* recordSet = GetIRecordSet();
  if (recordSet == nullptr) return;
  recordSet->SetProp(prFieldsAsString, FOptions->FieldsAsString());
  recordSet->SetProp(prNullForZeroDate, FOptions->NullForZeroDate());
  recordSet->SetProp(prEnableBoolean, FOptions->EnableBoolean());
  recordSet->SetProp(prBinaryAsString, FOptions->BinaryAsString());
  recordSet->SetProp(prCreateConnection, FOptions->CreateConnection());
  recordSet->SetProp(prCommandTimeout, FCommandTimeout);
}

void TCustomMyDataSet::SetCommandTimeout(Integer Value) {
  FCommandTimeout = Value;
  if (TCRRecordSet* recordSet = GetIRecordSet()) recordSet->SetProp(prCommandTimeout, Value);
}

void TCustomMyDataSet::CheckSQL() {
  if (SQL().Count() == 0) db::DatabaseError(SNoSQLStatement, this);
}

void TCustomMyDataSet::ActivateCursor(bool InfoQuery) {
  if (!Active()) CheckSQL();
  TCustomDADataSet::ActivateCursor(InfoQuery);
}

void TCustomMyDataSet::InternalExecute(Integer Iters, Integer Offset) {
  CheckSQL();
  TCustomDADataSet::InternalExecute(Iters, Offset);
}

// ---- TMyAccessUtils ----

TCRRecordSet* TMyAccessUtils::FIRecordSet(const TCustomMyDataSet* DataSet) { return DataSet->GetIRecordSet(); }

TCRCommand* TMyAccessUtils::FICommand(const rtl::TObject* Component) {
  if (const auto* dataSet = dynamic_cast<const TCustomMyDataSet*>(Component)) {
    TCRRecordSet* recordSet = dataSet->GetIRecordSet();
    return recordSet != nullptr ? recordSet->GetCommand() : nullptr;
  }
  if (const auto* command = dynamic_cast<const TMyCommand*>(Component)) return command->GetICommand();
  return nullptr;
}

// ---- TMyQuery ----

void TMyQuery::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TMyQuery, Connection);
  Table.Add(u"SQL", &TMyQuery::SQLObject, &TMyQuery::SetSQLObject);
  VELMORA_PROPERTY(Table, TMyQuery, FetchRows).Default(25);
  VELMORA_PROPERTY(Table, TMyQuery, UniDirectional).Default(false);
  VELMORA_EVENT(Table, TMyQuery, BeforeExecute);
  VELMORA_EVENT(Table, TMyQuery, AfterExecute);
  VELMORA_PROPERTY(Table, TMyQuery, Options);
  VELMORA_PROPERTY(Table, TMyQuery, FetchAll).Default(true);
  VELMORA_PROPERTY(Table, TMyQuery, CommandTimeout).Default(0);
}

}  // namespace velmora::dac
