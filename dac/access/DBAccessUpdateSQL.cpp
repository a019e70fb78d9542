/*
 * Lets an application supply its own statement, or a component that runs it, for each kind of
 * record change, and hands the modify, insert and delete texts to the dataset's updater on
 * request. Texts and components sit in two arrays indexed by statement type, so the update kinds
 * coming from the dataset layer are first mapped to that index. A component is checked before it
 * is stored, and free notifications empty its slots when it is destroyed. The link to the dataset
 * is undone on destruction.
 */
#include "dac/access/DBAccessUpdateSQL.h"

#include "dac/access/DBAccessUpdater.h"
#include "platform/rtl/Format.h"

namespace velmora::dac {

TCustomDAUpdateSQL::TCustomDAUpdateSQL(rtl::TComponent* Owner) : TComponent(Owner) {
  for (TStatementType type : {stInsert, stUpdate, stDelete, stLock, stRefresh})
    FSQLText[type] = std::make_unique<rtl::TStringList>();
  FDesignCreate = ComponentState().Contains(rtl::csDesigning);
}

// The dataset is unlinked if it still points here; one that has since taken another update object
// keeps it.
TCustomDAUpdateSQL::~TCustomDAUpdateSQL() {
  if (FDataSet != nullptr && FDataSet->UpdateObject() == this) FDataSet->SetUpdateObject(nullptr);
}

TStatementType TCustomDAUpdateSQL::StatementTypeOf(db::TUpdateKind UpdateKind) {
  switch (UpdateKind) {
    case db::ukModify: return stUpdate;
    case db::ukInsert: return stInsert;
    case db::ukDelete: return stDelete;
  }
  rtl::AssertFailed(u"DBAccess: unknown update kind", __FILE__, __LINE__);
}

// An update component held for the same kind takes precedence in PrepareSQL when the dataset links
// this object, and an empty text there falls through to the other sources and at last to the
// generator.
void TCustomDAUpdateSQL::ExecSQL(db::TUpdateKind UpdateKind) {
  TCustomDADataSet* dataSet = DataSet();
  if (dataSet == nullptr) throw rtl::Exception(u"DataSet must be defined");
  const TStatementType type = StatementTypeOf(UpdateKind);
  dataSet->GetUpdater()->PerformSQL(FSQLText[type]->Text(), TStatementTypes{type});
}

rtl::TStrings& TCustomDAUpdateSQL::GetSQL(db::TUpdateKind UpdateKind) { return *FSQLText[StatementTypeOf(UpdateKind)]; }

void TCustomDAUpdateSQL::CheckUpdateObject(rtl::TComponent* Component, const TCustomDADataSet* DataSet) const {
  if (Component == nullptr) return;
  if (!DataSetClass().IsInstance(Component) && !SQLClass().IsInstance(Component))
    throw rtl::Exception(rtl::Format(u"Only %s and %s objects are allowed in update properties",
                                     {DataSetClass().ClassName(), SQLClass().ClassName()}));
  if (Component == DataSet)
    throw rtl::Exception(u"Circular references are not allowed between TCustomDADataset and TCustomDAUpdateSQL objects");
}

void TCustomDAUpdateSQL::setObject(TStatementType StatementType, rtl::TComponent* Value) {
  CheckUpdateObject(Value);
  rtl::TComponent*& slot = FUpdateObject[StatementType];
  // Setting the same component again leaves its free notification registered once.
  if (slot == Value) return;
  if (slot != nullptr) slot->RemoveFreeNotification(this);
  slot = Value;
  if (slot != nullptr) slot->FreeNotification(this);
}

void TCustomDAUpdateSQL::assignLines(TStatementType StatementType, const rtl::TStrings& Value) {
  FSQLText[StatementType]->Assign(const_cast<rtl::TStrings*>(&Value));
}

void TCustomDAUpdateSQL::Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != rtl::opRemove) return;
  // The same component may fill several slots, for example insert and modify, so the scan goes on
  // after a match.
  for (rtl::TComponent*& slot : FUpdateObject)
    if (slot == AComponent) slot = nullptr;
}

void TCustomDAUpdateSQL::Loaded() {
  TComponent::Loaded();
  FDesignCreate = false;
}

void TCustomDAUpdateSQL::AssignTo(rtl::TPersistent* Dest) {
  auto* target = dynamic_cast<TCustomDAUpdateSQL*>(Dest);
  if (target == nullptr) {
    TComponent::AssignTo(Dest);
    return;
  }
  target->SetRefreshSQL(RefreshSQL());
  target->SetModifySQL(ModifySQL());
  target->SetInsertSQL(InsertSQL());
  target->SetDeleteSQL(DeleteSQL());
  // Set before the objects below, because their setters check for a circular reference against the
  // target's dataset.
  target->SetDataSet(DataSet());
  target->SetRefreshObject(RefreshObject());
  target->SetModifyObject(ModifyObject());
  target->SetInsertObject(InsertObject());
  target->SetDeleteObject(DeleteObject());
}

}  // namespace velmora::dac
