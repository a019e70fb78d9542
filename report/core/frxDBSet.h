#pragma once
// The report dataset over a framework dataset: the engine walks the framework dataset's
// rows through it and expressions read its fields by their visible names (aliases).
//
// While a run uses it (Initialize to Finalize) the framework dataset's AfterOpen,
// BeforeClose and AfterRefresh handlers are replaced by this dataset's own, which call the
// saved ones. Initialize may be called again by the same report (a dataset listed twice):
// a use count keeps the first saved handlers, and this dataset's own handlers are never
// saved. Finalize puts them back before anything else, also when returning to the saved
// position fails. Initialize for another report while a run holds the dataset raises
// "DataSet %s is in use by another report".

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/NameHash.h"
#include "report/core/frxDataSet.h"

namespace velmora::report {

class TfrxDBDataset : public TfrxCustomDBDataset {
  VELMORA_CLASS(TfrxDBDataset, TfrxCustomDBDataset)

 public:
  explicit TfrxDBDataset(rtl::TComponent* owner);
  ~TfrxDBDataset() override;
  static void DefinePublished(rtl::TPublishedTable& table);

  // A field the dataset does not have gives Null (display text: the "Field not found:"
  // text) and one line "<CurObject>: Field not found: <UserName>."<alias>"" in Errors.
  String GetDisplayText(const String& index) override;
  Integer GetDisplayWidth(const String& index) override;
  TfrxFieldType GetFieldType(const String& index) override;
  rtl::Variant GetValue(const String& index) override;
  // Raises the "dbNotConn" text without a framework dataset.
  void Initialize() override;
  void Finalize() override;
  void Open() override;
  void Close() override;
  void First() override;
  void Next() override;
  void Prior() override;
  bool Eof() override;
  bool IsBlobField(const String& fName) override;
  bool IsWideMemoBlobField(const String& fName) override;
  bool IsHasMaster() override;
  Integer RecordCount() override;
  void AssignBlobTo(const String& fName, rtl::TObject* obj) override;
  void GetFieldList(rtl::TStrings& list) override;

  db::TDataSet* DataSet() const { return FDataSet; }
  // Clears DataSource.
  void SetDataSet(db::TDataSet* value);
  db::TDataSource* DataSource() const { return FDataSource; }
  // Clears DataSet.
  void SetDataSource(db::TDataSource* value);
  bool BCDToCurrency() const { return FBCDToCurrency; }
  void SetBCDToCurrency(bool value) { FBCDToCurrency = value; }
  // The framework dataset in use: DataSet, else DataSource's dataset.
  db::TDataSet* DataSetInUse() const { return FDS; }

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  void setDataSetInUse();
  // The visible names, each with its framework field (nullptr when the dataset has none).
  void bindFields();
  // The listed field of a visible name; false when the name is not listed.
  bool findField(const String& alias, db::TField*& field);
  // The position of a visible name in FFields, -1 when not listed.
  Integer fieldIndex(const String& alias);
  // Adds "<CurObject>: <text>" to the report's Errors.
  void reportError(const String& text);
  String fieldNotFound(const String& name) const;
  void afterOpen(db::TDataSet* dataSet);
  void afterRefresh(db::TDataSet* dataSet);
  void beforeClose(db::TDataSet* dataSet);
  bool isStoredOnForm() const;
  void restoreHandlers();

  db::TBookmark FBookmark;
  db::TDataSet* FDataSet = nullptr;
  db::TDataSource* FDataSource = nullptr;
  db::TDataSet* FDS = nullptr;
  bool FEof = false;
  bool FBCDToCurrency = false;
  db::TDataSetNotifyEvent FSaveOpenEvent;
  db::TDataSetNotifyEvent FSaveCloseEvent;
  db::TDataSetNotifyEvent FSaveAfterRefresh;
  rtl::TStringList FFields;
  // How GetValue reads each entry of FFields, decided when the fields are bound.
  enum class ValueKind { Plain, FmtBcd, LargeInt, TimeStamp, WideBlob, Blob };
  static ValueKind valueKindOf(db::TField* field);
  std::vector<ValueKind> valueKinds_;
  // Positions in FFields by the exact spelling asked for; names are looked up ignoring
  // case once per spelling and binding, since the engine asks the same names per record.
  std::unordered_map<String, Integer, rtl::NameTailHash, rtl::NameEqual> positions_;
  // The run holding the handlers: how often it initialised, for which report, on which
  // framework dataset.
  int useCount_ = 0;
  TfrxReport* runReport_ = nullptr;
  db::TDataSet* hookedDataSet_ = nullptr;
};

// Form descriptions and report files name the dataset classes.
void RegisterDBSetClasses();

}  // namespace velmora::report
