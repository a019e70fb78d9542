#pragma once
// The update SQL component: the application's own statement per statement kind (insert,
// modify, delete, lock, refresh) and, per kind, another dataset or command component that
// runs instead of the generated statement. A dataset links it as its update object; both
// sides know each other.
//
// Texts raised (plain exceptions): "Circular references are not allowed between
// TCustomDADataset and TCustomDAUpdateSQL objects", "Only %s and %s objects are allowed in
// update properties".

#include <array>
#include <memory>

#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

class TCustomDAUpdateSQL : public rtl::TComponent {
  VELMORA_CLASS(TCustomDAUpdateSQL, rtl::TComponent)

 public:
  explicit TCustomDAUpdateSQL(rtl::TComponent* Owner);
  ~TCustomDAUpdateSQL() override;

  rtl::TStrings& InsertSQL() const { return *FSQLText[stInsert]; }
  void SetInsertSQL(const rtl::TStrings& Value) { assignLines(stInsert, Value); }
  rtl::TStrings& ModifySQL() const { return *FSQLText[stUpdate]; }
  void SetModifySQL(const rtl::TStrings& Value) { assignLines(stUpdate, Value); }
  rtl::TStrings& DeleteSQL() const { return *FSQLText[stDelete]; }
  void SetDeleteSQL(const rtl::TStrings& Value) { assignLines(stDelete, Value); }
  rtl::TStrings& LockSQL() const { return *FSQLText[stLock]; }
  void SetLockSQL(const rtl::TStrings& Value) { assignLines(stLock, Value); }
  rtl::TStrings& RefreshSQL() const { return *FSQLText[stRefresh]; }
  void SetRefreshSQL(const rtl::TStrings& Value) { assignLines(stRefresh, Value); }

  // The update objects; each setter checks the component first (CheckUpdateObject).
  rtl::TComponent* InsertObject() const { return FUpdateObject[stInsert]; }
  void SetInsertObject(rtl::TComponent* Value) { setObject(stInsert, Value); }
  rtl::TComponent* ModifyObject() const { return FUpdateObject[stUpdate]; }
  void SetModifyObject(rtl::TComponent* Value) { setObject(stUpdate, Value); }
  rtl::TComponent* DeleteObject() const { return FUpdateObject[stDelete]; }
  void SetDeleteObject(rtl::TComponent* Value) { setObject(stDelete, Value); }
  rtl::TComponent* LockObject() const { return FUpdateObject[stLock]; }
  void SetLockObject(rtl::TComponent* Value) { setObject(stLock, Value); }
  rtl::TComponent* RefreshObject() const { return FUpdateObject[stRefresh]; }
  void SetRefreshObject(rtl::TComponent* Value) { setObject(stRefresh, Value); }

  // The statement list and update object of a statement type; nullptr for the types
  // without one.
  rtl::TStrings* SQLText(TStatementType StatementType) const { return FSQLText[StatementType].get(); }
  rtl::TComponent* UpdateObjectOf(TStatementType StatementType) const { return FUpdateObject[StatementType]; }

  virtual rtl::TStrings& GetSQL(db::TUpdateKind UpdateKind);
  void SetSQL(db::TUpdateKind UpdateKind, const rtl::TStrings& Value) { assignLines(StatementTypeOf(UpdateKind), Value); }
  virtual TCustomDADataSet* GetDataSet() const { return FDataSet; }
  // Only stores the reference: the dataset does the linking.
  virtual void SetDataSet(TCustomDADataSet* Value) { FDataSet = Value; }
  TCustomDADataSet* DataSet() const { return GetDataSet(); }
  // The dataset and command classes an update object may be of.
  virtual const rtl::TClassInfo& DataSetClass() const { return TCustomDADataSet::StaticClass(); }
  virtual const rtl::TClassInfo& SQLClass() const { return TCustomDASQL::StaticClass(); }
  // Nil passes; a dataset or command passes unless it is this component's own dataset
  // (or the one given, for a dataset about to link this component).
  void CheckUpdateObject(rtl::TComponent* Component) const { CheckUpdateObject(Component, FDataSet); }
  void CheckUpdateObject(rtl::TComponent* Component, const TCustomDADataSet* DataSet) const;

  static TStatementType StatementTypeOf(db::TUpdateKind UpdateKind);

  void AssignTo(rtl::TPersistent* Dest) override;

 protected:
  void Loaded() override;
  void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

 private:
  friend class TDBAccessUtils;

  void setObject(TStatementType StatementType, rtl::TComponent* Value);
  void assignLines(TStatementType StatementType, const rtl::TStrings& Value);

  TCustomDADataSet* FDataSet = nullptr;
  std::array<std::unique_ptr<rtl::TStringList>, stRecCount + 1> FSQLText;
  std::array<rtl::TComponent*, stRecCount + 1> FUpdateObject{};
  bool FDesignCreate = false;
};

}  // namespace velmora::dac
