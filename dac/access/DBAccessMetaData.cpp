// The metadata component: connection and transaction wiring around the provider metadata
// object, whose result store the dataset shows.
#include "dac/access/DBAccessMetaData.h"

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessTransaction.h"

namespace velmora::dac {

using namespace velmora::rtl;

TDAMetaData::TDAMetaData(TComponent* Owner) : TMemDataSet(Owner) {
  SetData(nullptr);
  FRestrictions = std::make_unique<TStringList>();
  FRestrictions->OnChange = TNotifyEvent(this, &TDAMetaData::RestrictionsChanged);
  FDesignCreate = ComponentState().Contains(csDesigning);
}

TDAMetaData::~TDAMetaData() {
  try {
    Close();
  } catch (const Exception&) {
    // Closing a result store held in memory cannot fail in a way destruction could mend.
  }
  SetTransaction(nullptr);
  FIMetaData.reset();
  FRestrictions->OnChange = TNotifyEvent();
  SetData(nullptr);
  unregister();
}

void TDAMetaData::unregister() {
  if (FConnection == nullptr) return;
  FConnection->UnRegisterClient(this);
  FConnection->RemoveFreeNotification(this);
}

void TDAMetaData::Loaded() {
  TMemDataSet::Loaded();
  FDesignCreate = false;
}

void TDAMetaData::DefinePublished(rtl::TPublishedTable& Table) {
  VELMORA_PROPERTY(Table, TDAMetaData, Connection);
  VELMORA_PROPERTY(Table, TDAMetaData, MetaDataKind);
  Table.Add(u"Restrictions", &TDAMetaData::restrictionsObject, &TDAMetaData::setRestrictionsObject);
  Table.Add(u"IndexFieldNames", &TMemDataSet::IndexFieldNames, &TMemDataSet::SetIndexFieldNames);
}

void TDAMetaData::Notification(TComponent* AComponent, TOperation Operation) {
  TMemDataSet::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FConnection) SetConnection(nullptr);
  if (AComponent == FTransaction) SetTransaction(nullptr);
}

void TDAMetaData::SetConnection(TCustomDAConnection* Value) {
  if (Value == FConnection) return;
  if (FConnection != nullptr) {
    if (!isReading()) Close();
    unregister();
  }
  FConnection = Value;
  if (FConnection != nullptr) {
    FConnection->RegisterClient(this, db::TConnectChangeEvent(this, &TDAMetaData::ConnectChange));
    FConnection->FreeNotification(this);
  }
}

void TDAMetaData::SetMetaDataKind(const String& Value) {
  if (Value == FMetaDataKind) return;
  if (!isReading()) Close();
  FMetaDataKind = Value;
}

void TDAMetaData::SetRestrictions(const TStrings& Value) { FRestrictions->Assign(const_cast<TStrings*>(&Value)); }

void TDAMetaData::RestrictionsChanged(TObject*) {
  if (!isReading()) Close();
}

void TDAMetaData::SetTransaction(TDATransaction* Value) {
  if (Value == FTransaction) return;
  if (FTransaction != nullptr) FTransaction->RemoveFreeNotification(this);
  FTransaction = Value;
  if (FTransaction != nullptr) FTransaction->FreeNotification(this);
}

TDATransaction* TDAMetaData::UsedTransaction() const {
  if (FConnection == nullptr) return nullptr;
  TDATransaction* transaction = FConnection->IsMultipleTransactionsSupported() ? FTransaction : nullptr;
  return transaction != nullptr ? transaction : FConnection->UsedTransaction();
}

void TDAMetaData::CheckIMetaData() {
  VELMORA_ASSERT(FConnection != nullptr, u"TDAMetaData: Connection must be set");
  const TCRMetaDataClass wanted = FConnection->GetIMetaDataClass();
  if (FIMetaData != nullptr && metaDataClass_ == wanted) return;
  FIMetaData.reset();
  FIMetaData = wanted();
  metaDataClass_ = wanted;
}

void TDAMetaData::GetMetaDataKinds(TStrings& List) {
  CheckIMetaData();
  FIMetaData->GetMetaDataKindsList(List);
}

void TDAMetaData::GetRestrictions(TStrings& List, const String& MetaDataKind) {
  CheckIMetaData();
  FIMetaData->GetRestrictionsList(List, MetaDataKind);
}

void TDAMetaData::BeginConnection() {
  if (FConnection == nullptr) db::DatabaseError(SConnectionNotDefined, this);
  FConnection->InternalConnect();
  if (FConnection->IsMultipleTransactionsSupported()) {
    TDATransaction* transaction = UsedTransaction();
    VELMORA_ASSERT(transaction != nullptr, u"TDAMetaData: a transaction must be in use");
    try {
      transaction->AutoStartTransaction();
    } catch (...) {
      FConnection->InternalDisconnect();
      throw;
    }
  }
}

void TDAMetaData::EndConnection() {
  FConnection->InternalDisconnect();
  if (FConnection->IsMultipleTransactionsSupported()) UsedTransaction()->ReleaseTransaction();
}

void TDAMetaData::ActivateCursor(bool InfoQuery) {
  TCustomDAConnection* connection = FConnection;
  if (connection != nullptr) connection->PushOperation(clOpen, connection->IsFailOverAllowed());
  bool connected = false;
  try {
    BeginConnection();
    connected = true;
    for (;;) {
      try {
        TMemDataSet::ActivateCursor(InfoQuery);
        break;
      } catch (const EFailOver&) {
        connection->RestoreAfterFailOver();
      }
    }
    connected = false;
    EndConnection();
  } catch (...) {
    if (connected) EndConnection();
    if (connection != nullptr) connection->PopOperation();
    throw;
  }
  if (connection != nullptr) connection->PopOperation();
}

void TDAMetaData::InternalOpen() {
  CheckIMetaData();
  TDATransaction* transaction = UsedTransaction();
  SetData(FIMetaData->GetMetaData(FConnection->GetIConnection(),
                                  transaction != nullptr ? transaction->GetITransaction() : nullptr, FMetaDataKind,
                                  *FRestrictions));
  TMemDataSet::InternalOpen();
  // The rows arrived before the filter reached the store.
  if (Filtered()) {
    Data()->FilterUpdated();
    Data()->SetToBegin();
  }
}

void TDAMetaData::DeactivateCursor() {
  TMemDataSet::DeactivateCursor();
  FieldDefs().SetUpdated(false);
  // The rows belong to this one result; the next open asks again.
  SetData(nullptr);
}

void TDAMetaData::ConnectChange(TObject*, bool Connecting) {
  if (Connecting) return;
  // In disconnected mode the result stays readable: it is held in memory, apart from
  // the provider's record set.
  if (FConnection != nullptr && FConnection->Options().DisconnectedMode()) return;
  Close();
}

}  // namespace velmora::dac
