// Accessors to the components' protected wiring, the data source component and the
// statement-type captions.
#include "dac/access/DBAccessUtils.h"

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnectDialog.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessDataSetService.h"
#include "dac/access/DBAccessMetaData.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/access/DBAccessUpdater.h"
#include "dac/access/DBAccessUpdateSQL.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// Fails the assertion with the class name of Obj.
[[noreturn]] void wrongClass(const TComponent* Obj, const String& Prefix = String()) {
  // A null Obj is reported as "nil", so callers may pass it on without a test of their own.
  AssertFailed(Obj == nullptr ? Prefix + u"nil" : Prefix + Obj->ClassName(), __FILE__, __LINE__);
}

// Gives null for a null pointer as well as for another class, so the accessors below can try one
// class after the other.
const TCustomDADataSet* asDataSet(const TComponent* Obj) { return dynamic_cast<const TCustomDADataSet*>(Obj); }
const TCustomDASQL* asSQL(const TComponent* Obj) { return dynamic_cast<const TCustomDASQL*>(Obj); }

}  // namespace

// Finds the command behind either kind of component: the SQL component itself, or the internal
// command a dataset owns. The cast drops const because readers and writers share this lookup. Any
// other class, or null, ends in wrongClass, which does not return.
TCustomDASQL* TDBAccessUtils::commandOf(const TComponent* Obj, const String& Prefix) {
  if (const TCustomDASQL* sql = asSQL(Obj)) return const_cast<TCustomDASQL*>(sql);
  if (const TCustomDADataSet* dataSet = asDataSet(Obj)) return dataSet->FCommand.get();
  wrongClass(Obj, Prefix);
}

// The enum's ordinal is the index, so the order here must follow TStatementType. Ordinals 6 to 9
// have an empty caption, 10 is the record count, and at() throws std::out_of_range beyond that.
// The array is static, so the returned reference stays valid.
const String& StatementTypeCaption(TStatementType Value) {
  static const std::array<String, 11> captions = {u"Select", u"Insert", u"Update", u"Delete", u"Lock", u"Refresh",
                                                  u"",       u"",       u"",       u"",       u"Record count"};
  return captions.at(static_cast<std::size_t>(Value));
}

// ---- TCRDataSource ----

TCRDataSource::TCRDataSource(TComponent* Owner) : db::TDataSource(Owner) {
  // True for a component newly created in the designer; for one read from a stream, Loaded clears
  // it again.
  FDesignCreate = ComponentState().Contains(csDesigning);
}

void TCRDataSource::Loaded() {
  db::TDataSource::Loaded();
  FDesignCreate = false;
}

// Copies what each TDataSource has, so a plain data source is a valid target too. FDesignCreate is
// not passed on, and any other class is left to the base class.
void TCRDataSource::AssignTo(TPersistent* Dest) {
  auto* dest = dynamic_cast<db::TDataSource*>(Dest);
  if (dest == nullptr) {
    db::TDataSource::AssignTo(Dest);
    return;
  }
  dest->SetDataSet(DataSet());
  dest->SetAutoEdit(AutoEdit());
  dest->SetEnabled(Enabled());
}

// ---- parameters ----

bool TDBAccessUtils::IsSharedObjectDataType(const TDAParam* Obj, db::TFieldType DataType) {
  // The parameter accessors call straight through Obj, so the caller must pass a real parameter;
  // nothing is checked on the way.
  return Obj->IsSharedObjectDataType(DataType);
}
bool TDBAccessUtils::IsBlobDataType(const TDAParam* Obj, db::TFieldType DataType) {
  return Obj->IsBlobDataType(DataType);
}
bool TDBAccessUtils::GetNational(const TDAParam* Obj) { return Obj->National(); }

TCRCursor* TDBAccessUtils::GetAsCursor(TDAParam* Obj) { return Obj->GetAsCursor(); }

// ---- connection component ----

bool TDBAccessUtils::GetAutoCommit(const TCustomDAConnection* Obj) { return Obj->AutoCommit(); }
// Writes the field directly, so no setter runs.
void TDBAccessUtils::SetLockLoginPrompt(TCustomDAConnection* Obj, bool Value) { Obj->FLockLoginPrompt = Value; }
// Only reads the low-level connection; CreateIConnection below is the separate step that asks for
// it to be made.
TCRConnection* TDBAccessUtils::GetIConnection(const TCustomDAConnection* Obj) { return Obj->GetIConnection(); }
void TDBAccessUtils::CreateIConnection(TCustomDAConnection* Obj) { Obj->CreateIConnection(); }
bool TDBAccessUtils::GetStreamedConnected(const TCustomDAConnection* Obj) { return Obj->FStreamedConnected; }
void TDBAccessUtils::Loaded(TCustomDAConnection* Obj) { Obj->Loaded(); }
// The connection keeps ownership: the caller must not delete the command or hold the pointer
// longer than the connection does.
TCustomDASQL* TDBAccessUtils::GetCommand(TCustomDAConnection* Obj) { return Obj->FCommand.get(); }
// Hands out a reference, not a copy, so it must not be used once the connection is gone.
const std::vector<TCustomDASQL*>& TDBAccessUtils::GetSQLs(const TCustomDAConnection* Obj) { return Obj->SQLs(); }

// Asserts first, so a missing connection is reported under this function's name and not as a
// failure deep inside the connect. InternalDisconnect does the same.
void TDBAccessUtils::InternalConnect(TCustomDAConnection* Obj) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils.InternalConnect: Obj must be set");
  Obj->InternalConnect();
}

void TDBAccessUtils::InternalDisconnect(TCustomDAConnection* Obj) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils.InternalDisconnect: Obj must be set");
  Obj->InternalDisconnect();
}

// Despite the name this only asks the connection to close its transactions; no disconnect is
// called here.
void TDBAccessUtils::DisconnectTransaction(TCustomDAConnection* Obj) { Obj->CloseTransactions(); }
// Has to be matched by RestoreAutoCommit, also when the code in between throws, since nothing here
// restores it by itself.
void TDBAccessUtils::SuppressAutoCommit(TCustomDAConnection* Obj) { Obj->SuppressAutoCommit(); }
void TDBAccessUtils::RestoreAutoCommit(TCustomDAConnection* Obj) { Obj->RestoreAutoCommit(); }
bool TDBAccessUtils::IsMultipleTransactionsSupported(const TCustomDAConnection* Obj) {
  return Obj->IsMultipleTransactionsSupported();
}
// Pairs with PopOperation, which returns the cause; a caller that pushes must also pop on its
// error path, or the entry stays behind.
void TDBAccessUtils::PushOperation(TCustomDAConnection* Obj, TConnLostCause Operation, bool AllowFailOver) {
  Obj->PushOperation(Operation, AllowFailOver);
}
TConnLostCause TDBAccessUtils::PopOperation(TCustomDAConnection* Obj) { return Obj->PopOperation(); }
void TDBAccessUtils::RestoreAfterFailOver(TCustomDAConnection* Obj) { Obj->RestoreAfterFailOver(); }
bool TDBAccessUtils::IsFailOverAllowed(const TCustomDAConnection* Obj) { return Obj->IsFailOverAllowed(); }
TDASQLMonitorClass TDBAccessUtils::SQLMonitorClass(const TCustomDAConnection* Obj) { return Obj->SQLMonitorClass(); }
TConnectDialogClass TDBAccessUtils::ConnectDialogClass(const TCustomDAConnection* Obj) {
  return Obj->ConnectDialogClass();
}
const TDAFieldTypeMap& TDBAccessUtils::GetFieldTypeMapClass(const TCustomDAConnection* Obj) {
  return Obj->GetFieldTypeMapClass();
}
// Client identifies the registration: UnRegisterClient receives only this pointer, so the caller
// has to keep it and use the same one.
void TDBAccessUtils::RegisterClient(TCustomDAConnection* Obj, TObject* Client, const db::TConnectChangeEvent& Event) {
  Obj->RegisterClient(Client, Event);
}
void TDBAccessUtils::UnRegisterClient(TCustomDAConnection* Obj, TObject* Client) { Obj->UnRegisterClient(Client); }
TDATransaction* TDBAccessUtils::UsedTransaction(const TCustomDAConnection* Obj) { return Obj->UsedTransaction(); }
// Answers with the transaction in use, just as UsedTransaction does. To see what is really stored
// as the default, use GetFDefaultTransaction, which reads the field.
TDATransaction* TDBAccessUtils::GetDefaultTransaction(const TCustomDAConnection* Obj) {
  return Obj->UsedTransaction();
}
void TDBAccessUtils::SetDefaultTransaction(TCustomDAConnection* Obj, TDATransaction* Value) {
  Obj->SetDefaultTransaction(Value);
}
// The bare field, with no fallback applied, so a caller can tell whether a default transaction was
// set.
TDATransaction* TDBAccessUtils::GetFDefaultTransaction(const TCustomDAConnection* Obj) {
  return Obj->FDefaultTransaction;
}

// ---- transaction component ----

TCRTransaction* TDBAccessUtils::GetITransaction(const TDATransaction* Obj) { return Obj->GetITransaction(); }
Integer TDBAccessUtils::GetConnectionCount(const TDATransaction* Obj) { return Obj->ConnectionsCount(); }

// An index past the end gives null instead of an error: with 2 connections, 0 and 1 return one and
// 2 returns null. The index must not be negative.
TCustomDAConnection* TDBAccessUtils::GetConnection(const TDATransaction* Obj, Integer Index) {
  return Index < Obj->ConnectionsCount() ? Obj->Connections(Index) : nullptr;
}

// The three savepoint calls are tied together by Name alone, so release and rollback need exactly
// the name that was set here.
void TDBAccessUtils::Savepoint(TDATransaction* Obj, const String& Name) { Obj->DoSavepoint(Name); }
void TDBAccessUtils::ReleaseSavepoint(TDATransaction* Obj, const String& Name) { Obj->DoReleaseSavepoint(Name); }
void TDBAccessUtils::RollbackToSavepoint(TDATransaction* Obj, const String& Name) {
  Obj->DoRollbackToSavepoint(Name);
}
void TDBAccessUtils::CommitRetaining(TDATransaction* Obj) { Obj->DoCommitRetaining(); }
void TDBAccessUtils::RollbackRetaining(TDATransaction* Obj) { Obj->DoRollbackRetaining(); }
// Goes through AutoStartTransaction, not StartTransaction, so the transaction itself decides
// whether one has to be started.
void TDBAccessUtils::GainTransaction(TDATransaction* Obj) { Obj->AutoStartTransaction(); }
// NeedCommit is the caller's decision; TDADataSetUpdater::EndUpdateLock, for one, passes true only
// if connection and dataset both have AutoCommit on.
void TDBAccessUtils::AutoCommitTransaction(TDATransaction* Obj, bool NeedCommit) {
  Obj->AutoCommitTransaction(NeedCommit);
}
void TDBAccessUtils::ReleaseTransaction(TDATransaction* Obj) { Obj->ReleaseTransaction(); }

// Yields 0 when there is no low-level transaction or it is not running, so the number is asked for
// only while a transaction is in progress.
Int64 TDBAccessUtils::GetMultiTransactionID(const TDATransaction* Obj) {
  const TCRTransaction* transaction = Obj->GetITransaction();
  return transaction != nullptr && transaction->GetInTransaction() ? transaction->GetMultiTransactionID() : 0;
}

// Reads the flag directly; the transaction, command, dataset and update SQL overloads do so too,
// while metadata and data source go through their own methods.
bool TDBAccessUtils::GetDesignCreate(const TDATransaction* Obj) { return Obj->FDesignCreate; }
void TDBAccessUtils::SetDesignCreate(TDATransaction* Obj, bool Value) { Obj->FDesignCreate = Value; }

// ---- command component ----

void TDBAccessUtils::CheckConnection(TCustomDASQL* Obj) { Obj->CheckConnection(); }
TCustomDAConnection* TDBAccessUtils::UsedConnection(const TCustomDASQL* Obj) { return Obj->UsedConnection(); }
bool TDBAccessUtils::GetAutoCommit(const TCustomDASQL* Obj) { return Obj->AutoCommit(); }
// Three accessors answer differently: this one gives the transaction the command works with,
// GetTransaction its property, and GetFTransaction the stored field.
TDATransaction* TDBAccessUtils::UsedTransaction(const TCustomDASQL* Obj) { return Obj->UsedTransaction(); }
TDATransaction* TDBAccessUtils::GetTransaction(const TCustomDASQL* Obj) { return Obj->Transaction(); }
void TDBAccessUtils::SetTransaction(TCustomDASQL* Obj, TDATransaction* Value) { Obj->SetTransaction(Value); }
TDATransaction* TDBAccessUtils::GetFTransaction(const TCustomDASQL* Obj) { return Obj->FTransaction; }
void TDBAccessUtils::Disconnect(TCustomDASQL* Obj) { Obj->Disconnect(true); }
// The result is the parsed text; the parameters come back through Params, which the caller owns.
String TDBAccessUtils::ParseSQL(TCustomDASQL* Obj, const String& SQL, TDAParams& Params) {
  return Obj->ParseSQL(SQL, Params);
}
// Ownership passes to the caller with the unique_ptr, and the command keeps no hold on the object
// through this call.
std::unique_ptr<TDAParams> TDBAccessUtils::CreateParamsObject(TCustomDASQL* Obj) { return Obj->CreateParamsObject(); }
void TDBAccessUtils::CreateProcCall(TCustomDASQL* Obj, const String& Name, bool NeedDescribe, bool IsQuery) {
  Obj->InternalCreateProcCall(Name, NeedDescribe, IsQuery);
}
TCRCommand* TDBAccessUtils::GetICommand(const TCustomDASQL* Obj) { return Obj->GetICommand(); }
bool TDBAccessUtils::GetDesignCreate(const TCustomDASQL* Obj) { return Obj->FDesignCreate; }
void TDBAccessUtils::SetDesignCreate(TCustomDASQL* Obj, bool Value) { Obj->FDesignCreate = Value; }

// ---- dataset ----

void TDBAccessUtils::CheckConnection(TCustomDADataSet* Obj) { Obj->BeginConnection(false); }
// For datasets the flag lives on the dataset itself, not on its internal command.
bool TDBAccessUtils::GetDesignCreate(const TCustomDADataSet* Obj) { return Obj->FDesignCreate; }
void TDBAccessUtils::SetDesignCreate(TCustomDADataSet* Obj, bool Value) { Obj->FDesignCreate = Value; }
TCustomDAConnection* TDBAccessUtils::UsedConnection(const TCustomDADataSet* Obj) { return Obj->UsedConnection(); }
bool TDBAccessUtils::GetAutoCommit(const TCustomDADataSet* Obj) { return Obj->AutoCommit(); }
// As with commands, this may differ from GetTransaction and from the stored field that
// GetFTransaction reads.
TDATransaction* TDBAccessUtils::UsedTransaction(const TCustomDADataSet* Obj) { return Obj->UsedTransaction(); }
TDATransaction* TDBAccessUtils::GetTransaction(const TCustomDADataSet* Obj) { return Obj->Transaction(); }
void TDBAccessUtils::SetTransaction(TCustomDADataSet* Obj, TDATransaction* Value) { Obj->SetTransaction(Value); }
TDATransaction* TDBAccessUtils::GetFTransaction(const TCustomDADataSet* Obj) { return Obj->FTransaction; }
// A dataset reaches its low-level command through the record set, so before one exists the answer
// is null and callers must test for it.
TCRCommand* TDBAccessUtils::GetICommand(const TCustomDADataSet* Obj) {
  return Obj->GetIRecordSet() != nullptr ? Obj->GetIRecordSet()->GetCommand() : nullptr;
}
TCRRecordSet* TDBAccessUtils::GetIRecordSet(const TCustomDADataSet* Obj) { return Obj->GetIRecordSet(); }
// Unlike GetIRecordSet, which only reads, this lets the dataset run its own check on the record
// set and may therefore change it, hence the non-const Obj.
void TDBAccessUtils::CheckIRecordSet(TCustomDADataSet* Obj) { Obj->checkRecordSet(); }
const TDAFieldTypeMap& TDBAccessUtils::GetFieldTypeMapClass(const TCustomDADataSet* Obj) {
  return Obj->GetFieldTypeMapClass();
}
bool TDBAccessUtils::GetFetchAll(const TCustomDADataSet* Obj) { return Obj->FetchAll(); }
void TDBAccessUtils::SetFetchAll(TCustomDADataSet* Obj, bool Value) { Obj->SetFetchAll(Value); }
Int64 TDBAccessUtils::GetLastInsertId(const TCustomDADataSet* Obj) { return Obj->LastInsertId(); }
// Reads the option that also makes CanRefreshWithLock refuse to join refresh and lock in one
// statement.
bool TDBAccessUtils::GetFullRefresh(const TCustomDADataSet* Obj) { return Obj->Options().FullRefresh(); }

String TDBAccessUtils::QuoteName(TCustomDADataSet* Obj, const String& AName) {
  // The result is dropped on purpose: the call is made for its effect, so that the service is in
  // place before the name is quoted.
  Obj->GetDataSetService();
  return Obj->QuoteName(AName);
}

TDADataSetService* TDBAccessUtils::GetDataSetService(TCustomDADataSet* Obj) { return Obj->GetDataSetService(); }
// Dereferences the service without a test, so the dataset must be able to supply one.
TSQLGenerator* TDBAccessUtils::SQLGenerator(TCustomDADataSet* Obj) { return Obj->GetDataSetService()->SQLGenerator(); }

// Two assertions tell a missing dataset from a missing service, which would otherwise fail alike
// at the last line.
TCRFieldDesc* TDBAccessUtils::GetIdentityField(TCustomDADataSet* Obj) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils.GetIdentityField: Obj must be set");
  VELMORA_ASSERT(Obj->GetDataSetService() != nullptr, u"TDBAccessUtils.GetIdentityField: no dataset service");
  return Obj->GetDataSetService()->GetIdentityField();
}

// The service is asked for before the updater, so its absence is reported here by name.
TDADataSetUpdater* TDBAccessUtils::GetUpdater(TCustomDADataSet* Obj) {
  VELMORA_ASSERT(Obj->GetDataSetService() != nullptr, u"TDBAccessUtils.GetUpdater: no dataset service");
  return Obj->GetUpdater();
}

// Goes through GetUpdater above, so the same service assertion covers it.
TComponent* TDBAccessUtils::GetUpdateQuery(TCustomDADataSet* Obj) { return GetUpdater(Obj)->UpdateQuery(); }

// Points into the record set, so the result must not outlive it; without a record set it is null.
TCRTablesInfo* TDBAccessUtils::GetTablesInfo(const TCustomDADataSet* Obj) {
  return Obj->GetIRecordSet() != nullptr ? &Obj->GetIRecordSet()->TablesInfo() : nullptr;
}

// Usable before the dataset has a command: the default SQL rules stand in, and a reference is
// returned in either case.
TSQLInfo& TDBAccessUtils::GetSQLInfo(const TCustomDADataSet* Obj) {
  TCRCommand* command = GetICommand(Obj);
  return command != nullptr ? command->SQLInfo() : DefaultSQLInfo();
}

String TDBAccessUtils::GetUpdatingTable(const TCustomDADataSet* Obj) { return Obj->UpdatingTable(); }
// Uses the setter, not the field, so whatever the dataset ties to a change of table still takes
// place.
void TDBAccessUtils::SetUpdatingTable(TCustomDADataSet* Obj, const String& Value) { Obj->SetUpdatingTable(Value); }
TStatementTypes TDBAccessUtils::GetUpdateSQLStatementTypes(const TCustomDADataSet* Obj) {
  return Obj->GetUpdateSQLStatementTypes();
}
TLockMode TDBAccessUtils::GetLockMode(const TCustomDADataSet* Obj) { return Obj->LockMode(); }
void TDBAccessUtils::SetLockMode(TCustomDADataSet* Obj, TLockMode Value) { Obj->SetLockMode(Value); }
void TDBAccessUtils::CreateProcCall(TCustomDADataSet* Obj, const String& Name, bool NeedDescribe, bool IsQuery) {
  Obj->CreateProcCall(Name, NeedDescribe, IsQuery);
}
TCRCursor* TDBAccessUtils::GetCursor(const TCustomDADataSet* Obj) { return Obj->GetCursor(); }
void TDBAccessUtils::SetCursor(TCustomDADataSet* Obj, TCRCursor* Value) { Obj->SetCursor(Value); }
// A failure comes back as an exception_ptr instead of being thrown, so the caller has to look at
// the result. Info is filled for the matching Restore.
std::exception_ptr TDBAccessUtils::QuickOpen(TCustomDADataSet* Obj, TCustomDADataSet::TQuickOpenInfo& Info) {
  return Obj->QuickOpen(Info);
}
// Needs the same Info that QuickOpen received, since it describes the state to go back to.
void TDBAccessUtils::Restore(TCustomDADataSet* Obj, const TCustomDADataSet::TQuickOpenInfo& Info) {
  Obj->Restore(Info);
}

// The record set does the work and fills the caller's structure, so one must exist already; the
// assertion says so before the pointer is used.
void TDBAccessUtils::GetKeyAndDataFields(const TCustomDADataSet* Obj, TKeyAndDataFields& KeyAndDataFields,
                                         bool ForceUseAllKeyFields) {
  VELMORA_ASSERT(Obj->GetIRecordSet() != nullptr, u"TDBAccessUtils.GetKeyAndDataFields: no record set");
  Obj->GetIRecordSet()->GetKeyAndDataFields(KeyAndDataFields, ForceUseAllKeyFields);
}

// Picks the statement text by priority. An update object with a component for this type means
// there is no text, hence null. Next comes its own text if it has lines, and last the dataset's.
// An empty delete text in the update object thus falls through to the dataset's delete text.
TStrings* TDBAccessUtils::GetUpdateSQLIndex(const TCustomDADataSet* Obj, TStatementType StatementType) {
  if (const TCustomDAUpdateSQL* updateSQL = Obj->UpdateObject()) {
    if (updateSQL->UpdateObjectOf(StatementType) != nullptr) return nullptr;
    TStrings* text = updateSQL->SQLText(StatementType);
    if (text != nullptr && text->Count() > 0) return text;
  }
  return Obj->FUpdateSQL[StatementType].get();
}

// ---- metadata component ----

TCustomDAConnection* TDBAccessUtils::UsedConnection(const TDAMetaData* Obj) { return Obj->Connection(); }
TDATransaction* TDBAccessUtils::GetTransaction(const TDAMetaData* Obj) { return Obj->GetTransaction(); }
void TDBAccessUtils::SetTransaction(TDAMetaData* Obj, TDATransaction* Value) { Obj->SetTransaction(Value); }
// Reads the stored field, while GetTransaction asks the component, so the two need not agree.
TDATransaction* TDBAccessUtils::GetFTransaction(const TDAMetaData* Obj) { return Obj->FTransaction; }
bool TDBAccessUtils::GetDesignCreate(const TDAMetaData* Obj) { return Obj->DesignCreate(); }
void TDBAccessUtils::SetDesignCreate(TDAMetaData* Obj, bool Value) { Obj->SetDesignCreate(Value); }

// ---- update SQL component, options, macros ----

bool TDBAccessUtils::GetDesignCreate(const TCustomDAUpdateSQL* Obj) { return Obj->FDesignCreate; }
void TDBAccessUtils::SetDesignCreate(TCustomDAUpdateSQL* Obj, bool Value) { Obj->FDesignCreate = Value; }
// Tells which dataset class belongs to the update object; GetSQLClass does the same for commands.
// Both return references, so no class information is copied.
const TClassInfo& TDBAccessUtils::GetDataSetClass(const TCustomDAUpdateSQL* Obj) { return Obj->DataSetClass(); }
const TClassInfo& TDBAccessUtils::GetSQLClass(const TCustomDAUpdateSQL* Obj) { return Obj->SQLClass(); }
// Leads from an options object back to its component, which the options do not own; the overload
// below does the same for datasets.
TCustomDAConnection* TDBAccessUtils::FOwner(const TDAConnectionOptions* Obj) { return Obj->FOwner; }
TCustomDADataSet* TDBAccessUtils::FOwner(const TDADataSetOptions* Obj) { return Obj->FOwner; }
TSQLParserClass TDBAccessUtils::GetParserClass(const TMacros* Obj) { return Obj->ParserClass(); }

// ---- data source and connect dialog ----

bool TDBAccessUtils::GetDesignCreate(const TCRDataSource* Obj) { return Obj->DesignCreate(); }
void TDBAccessUtils::SetDesignCreate(TCRDataSource* Obj, bool Value) { Obj->SetDesignCreate(Value); }
// The dialog itself decides how and where its list is stored; nothing in this call picks the
// registry.
void TDBAccessUtils::SaveServerListToRegistry(TCustomConnectDialog* Obj) { Obj->SaveServerList(); }
void TDBAccessUtils::SetConnection(TCustomConnectDialog* Obj, TCustomDAConnection* Value) {
  // Stored directly without a setter, so the dialog is not told about the change. The connection
  // stays owned by the caller.
  Obj->FConnection = Value;
}
void TDBAccessUtils::SetUseServerHistory(TCustomConnectDialog* Obj, bool Value) { Obj->SetUseServerHistory(Value); }
bool TDBAccessUtils::GetNeedConnect(const TCustomConnectDialog* Obj) { return Obj->NeedConnect(); }
void TDBAccessUtils::SetNeedConnect(TCustomConnectDialog* Obj, bool Value) { Obj->SetNeedConnect(Value); }

// ---- a dataset or a command component ----

TCustomDAConnection* TDBAccessUtils::UsedConnection(const TComponent* Obj) {
  // The untyped overloads serve callers that know only a component. Dataset and command share no
  // common class here, so each is tried in turn; wrongClass never returns, which is why nothing
  // follows it.
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils: Obj must be set");
  if (const TCustomDADataSet* dataSet = asDataSet(Obj)) return dataSet->UsedConnection();
  if (const TCustomDASQL* sql = asSQL(Obj)) return sql->UsedConnection();
  wrongClass(Obj);
}

// Picks the typed answer by the object's real class, like UsedConnection above; a connection or
// transaction passed here fails the assertion.
TDATransaction* TDBAccessUtils::UsedTransaction(const TComponent* Obj) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils: Obj must be set");
  if (const TCustomDADataSet* dataSet = asDataSet(Obj)) return dataSet->UsedTransaction();
  if (const TCustomDASQL* sql = asSQL(Obj)) return sql->UsedTransaction();
  wrongClass(Obj);
}

// This is the component's live text, not a copy: editing the returned lines changes its statement.
TStrings* TDBAccessUtils::GetSQL(const TComponent* Obj) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils: Obj must be set");
  return &commandOf(Obj)->SQL();
}

// Replaces the text through the command's setter; for a dataset this is its internal command.
void TDBAccessUtils::SetSQL(TComponent* Obj, const TStrings& Value) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils: Obj must be set");
  commandOf(Obj)->SetSQL(Value);
}

// Returns the final text, which may differ from the lines GetSQL hands out.
String TDBAccessUtils::GetSQLText(const TComponent* Obj) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils: Obj must be set");
  return commandOf(Obj)->FinalSQL();
}

// The address of the command's own list, so values set through it take effect in the component,
// and it is valid only as long as that command.
TDAParams* TDBAccessUtils::GetParams(const TComponent* Obj) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils: Obj must be set");
  return &commandOf(Obj)->Params();
}

// A dataset must run its own Execute; going through commandOf would reach only its internal
// command and pass the dataset by.
void TDBAccessUtils::Execute(TComponent* Obj) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils: Obj must be set");
  if (auto* dataSet = dynamic_cast<TCustomDADataSet*>(Obj)) {
    dataSet->Execute();
    return;
  }
  if (auto* sql = dynamic_cast<TCustomDASQL*>(Obj)) {
    sql->Execute();
    return;
  }
  wrongClass(Obj);
}

// Asks the dataset itself and not its internal command, as a quick refresh keeps its count of
// dropped and merged records on the dataset.
Integer TDBAccessUtils::GetRowsAffected(const TComponent* Obj) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils: Obj must be set");
  if (const TCustomDADataSet* dataSet = asDataSet(Obj)) return dataSet->RowsAffected();
  if (const TCustomDASQL* sql = asSQL(Obj)) return sql->RowsAffected();
  wrongClass(Obj);
}

// Follows the same pattern: the dataset answers for itself, and only a plain SQL component is
// asked directly.
Integer TDBAccessUtils::GetParamsProcessed(const TComponent* Obj) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils: Obj must be set");
  if (const TCustomDADataSet* dataSet = asDataSet(Obj)) return dataSet->ParamsProcessed();
  if (const TCustomDASQL* sql = asSQL(Obj)) return sql->ParamsProcessed();
  wrongClass(Obj);
}

TCRCommand* TDBAccessUtils::GetICommand(const TComponent* Obj) {
  VELMORA_ASSERT(Obj != nullptr, u"TDBAccessUtils: Obj must be set");
  // The typed pointer selects the dataset overload, which may return null; passing Obj itself
  // would call this function again without end.
  if (const TCustomDADataSet* dataSet = asDataSet(Obj)) return GetICommand(dataSet);
  if (const TCustomDASQL* sql = asSQL(Obj)) return sql->GetICommand();
  wrongClass(Obj);
}

// Has no assertion up front: a null Obj fails both casts and is reported by wrongClass as "nil".
void TDBAccessUtils::SetAutoCommit(TComponent* Obj, bool Value) {
  if (auto* dataSet = dynamic_cast<TCustomDADataSet*>(Obj)) {
    dataSet->SetAutoCommit(Value);
    return;
  }
  if (auto* sql = dynamic_cast<TCustomDASQL*>(Obj)) {
    sql->SetAutoCommit(Value);
    return;
  }
  wrongClass(Obj);
}

// Replaces the text while parameter scanning and macro handling can be held back. The locks apply
// to this one assignment: they are set before the text changes and are both false afterwards,
// whatever they were before, also when SetText throws.
void TDBAccessUtils::SetSQLText(TComponent* Obj, const String& SQLText, bool LockScanParams, bool LockMacros) {
  TCustomDASQL* sql = commandOf(Obj);
  sql->FLockScanParams = LockScanParams;
  sql->FLockMacros = LockMacros;
  try {
    sql->SQL().SetText(SQLText);
  } catch (...) {
    sql->FLockScanParams = false;
    sql->FLockMacros = false;
    throw;
  }
  sql->FLockScanParams = false;
  sql->FLockMacros = false;
}

// Null and a non-dataset fail with the same message, since the cast gives null for both. A plain
// command has no Open, so it is refused as well.
void TDBAccessUtils::Open(TComponent* Obj) {
  auto* dataSet = dynamic_cast<TCustomDADataSet*>(Obj);
  VELMORA_ASSERT(dataSet != nullptr, u"TDBAccessUtils.Open: Obj must be a dataset");
  dataSet->Open();
}

// A dataset traces its statements itself: its own flag, not its internal command's, keeps
// them off the monitor.
bool TDBAccessUtils::GetLockDebug(const TComponent* Obj) {
  if (const TCustomDADataSet* dataSet = asDataSet(Obj)) return dataSet->FLockDebug;
  // The prefix completes the assertion text, for instance "Obj is nil" or "Obj is" followed by the
  // class name.
  return commandOf(Obj, u"Obj is ")->FLockDebug;
}

// Must choose the same flag as GetLockDebug, or a value set on a dataset would not be the one read
// back.
void TDBAccessUtils::SetLockDebug(TComponent* Obj, bool Value) {
  if (auto* dataSet = dynamic_cast<TCustomDADataSet*>(Obj)) {
    dataSet->FLockDebug = Value;
    return;
  }
  commandOf(Obj, u"Obj is ")->FLockDebug = Value;
}

// Accepts connections as well as datasets and commands. SetChildren is handed on unchanged, so
// each component decides what counts as its children; other classes end in wrongClass.
void TDBAccessUtils::SetDesigning(TComponent* Obj, bool Value, bool SetChildren) {
  if (auto* dataSet = dynamic_cast<TCustomDADataSet*>(Obj)) {
    dataSet->SetDesigning(Value, SetChildren);
    return;
  }
  if (auto* sql = dynamic_cast<TCustomDASQL*>(Obj)) {
    sql->SetDesigning(Value, SetChildren);
    return;
  }
  if (auto* connection = dynamic_cast<TCustomDAConnection*>(Obj)) {
    connection->SetDesigning(Value, SetChildren);
    return;
  }
  wrongClass(Obj);
}

}  // namespace velmora::dac
