#pragma once
// Report datasets: the record source the engine walks and expressions read, the datasets a
// report lists, and the process-wide list through which reports find datasets by name.

#include <memory>

#include "platform/rtl/Collection.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "report/core/frxClass.h"

namespace velmora::report {

enum TfrxRangeBegin { rbFirst, rbCurrent };
VELMORA_ENUM_TYPE(TfrxRangeBegin, rbFirst, rbCurrent)
enum TfrxRangeEnd { reLast, reCurrent, reCount };
VELMORA_ENUM_TYPE(TfrxRangeEnd, reLast, reCurrent, reCount)
enum TfrxFieldType { fftNumeric, fftString, fftBoolean, fftDateTime };

VELMORA_EVENT_TYPE(TfrxCheckEOFEvent, void(TfrxDataSet* sender, bool& eof))
VELMORA_EVENT_TYPE(TfrxGetBlobValueEvent, void(TfrxDataSet* sender, const String& fieldName, rtl::TObject* assignTo))
VELMORA_EVENT_TYPE(TfrxIsBlobFieldEvent, bool(TfrxDataSet* sender, const String& fieldName))

// The base walk counts RecNo; with reCount it ends after RangeEndCount records, which is how
// a band is printed a fixed number of times.
class TfrxDataSet : public TfrxDialogComponent {
  VELMORA_CLASS(TfrxDataSet, TfrxDialogComponent)

 public:
  explicit TfrxDataSet(rtl::TComponent* owner);
  ~TfrxDataSet() override;
  static void DefinePublished(rtl::TPublishedTable& table);

  virtual String GetDisplayText(const String& index);
  virtual Integer GetDisplayWidth(const String&) { return 10; }
  virtual TfrxFieldType GetFieldType(const String&) { return fftNumeric; }
  virtual rtl::Variant GetValue(const String& index);
  // An empty (after trimming) name raises "prInvProp"; the value is kept untrimmed.
  virtual void SetUserName(const String& value);
  virtual void Initialize() {}
  virtual void Finalize() {}
  virtual void Open();
  virtual void Close();
  virtual void First();
  virtual void Next();
  virtual void Prior();
  virtual bool Eof();
  virtual Integer FieldsCount() { return 0; }
  virtual bool IsBlobField(const String&) { return false; }
  virtual bool IsWideMemoBlobField(const String&) { return false; }
  virtual bool IsHasMaster() { return false; }
  virtual Integer RecordCount();
  virtual void AssignBlobTo(const String&, rtl::TObject*) {}
  virtual void GetFieldList(rtl::TStrings& list) { list.Clear(); }
  // Whether GetFieldList names the field, ignoring case.
  bool HasField(const String& fName);

  // A new component name becomes the user name while there is none.
  void SetName(const String& value) override;

  const String& UserName() const { return FUserName; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  TfrxRangeBegin RangeBegin() const { return FRangeBegin; }
  void SetRangeBegin(TfrxRangeBegin value) { FRangeBegin = value; }
  TfrxRangeEnd RangeEnd() const { return FRangeEnd; }
  void SetRangeEnd(TfrxRangeEnd value) { FRangeEnd = value; }
  Integer RangeEndCount() const { return FRangeEndCount; }
  void SetRangeEndCount(Integer value) { FRangeEndCount = value; }
  bool CloseDataSource() const { return FCloseDataSource; }
  void SetCloseDataSource(bool value) { FCloseDataSource = value; }
  bool OpenDataSource() const { return FOpenDataSource; }
  void SetOpenDataSource(bool value) { FOpenDataSource = value; }
  Integer RecNo() const { return FRecNo; }
  TfrxReport* ReportRef() const { return FReportRef; }
  void SetReportRef(TfrxReport* value) { FReportRef = value; }

  TfrxCheckEOFEvent OnCheckEOF;
  rtl::TNotifyEvent OnFirst;
  rtl::TNotifyEvent OnNext;
  rtl::TNotifyEvent OnPrior;
  rtl::TNotifyEvent OnOpen;
  rtl::TNotifyEvent OnClose;

 protected:
  bool FInitialized = false;
  Integer FRecNo = 0;

 private:
  bool FCloseDataSource = false;
  bool FEnabled = true;
  bool FEof = false;
  bool FOpenDataSource = true;
  TfrxRangeBegin FRangeBegin = rbFirst;
  TfrxRangeEnd FRangeEnd = reLast;
  Integer FRangeEndCount = 0;
  TfrxReport* FReportRef = nullptr;
  String FUserName;
};

// Records served by application events over a fixed field list.
class TfrxUserDataSet : public TfrxDataSet {
  VELMORA_CLASS(TfrxUserDataSet, TfrxDataSet)

 public:
  explicit TfrxUserDataSet(rtl::TComponent* owner) : TfrxDataSet(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);

  String GetDisplayText(const String& index) override;
  rtl::Variant GetValue(const String& index) override;
  Integer FieldsCount() override { return FFields->Count(); }
  bool IsBlobField(const String& fName) override;
  void AssignBlobTo(const String& fName, rtl::TObject* obj) override;
  void GetFieldList(rtl::TStrings& list) override { list.Assign(FFields.get()); }

  rtl::TStrings* Fields() const { return FFields.get(); }
  void SetFields(rtl::TStrings* value) { FFields->Assign(value); }

  TfrxGetValueEvent OnGetValue;
  TfrxNewGetValueEvent OnNewGetValue;
  TfrxGetBlobValueEvent OnGetBlobValue;
  TfrxIsBlobFieldEvent OnIsBlobField;

 private:
  std::unique_ptr<rtl::TStringList> FFields = std::make_unique<rtl::TStringList>();
};

// The base of datasets over a framework dataset: "field=alias" lines rename fields, and a
// field part that begins with "-" hides the field.
class TfrxCustomDBDataset : public TfrxDataSet {
  VELMORA_CLASS(TfrxCustomDBDataset, TfrxDataSet)

 public:
  explicit TfrxCustomDBDataset(rtl::TComponent* owner) : TfrxDataSet(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);

  Integer FieldsCount() override;
  // The alias of a field, ignoring case; the name itself when it has none.
  String GetAlias(const String& fName) const;
  // The field an alias stands for, ignoring case; the name itself when none.
  String ConvertAlias(const String& fName) const;

  rtl::TStrings* FieldAliases() const { return FAliases.get(); }
  void SetFieldAliases(rtl::TStrings* value) { FAliases->Assign(value); }

 private:
  std::unique_ptr<rtl::TStringList> FAliases = std::make_unique<rtl::TStringList>();
};

// The base of components that bring database connections into a report's class group.
// No descendant exists in this system.
class TfrxDBComponents : public rtl::TComponent {
  VELMORA_CLASS(TfrxDBComponents, rtl::TComponent)

 public:
  explicit TfrxDBComponents(rtl::TComponent* owner) : TComponent(owner) {}
  virtual String GetDescription() { return {}; }
};

// The base of database-connection objects inside reports. Its accessors answer False, an
// empty text or nullptr and its setters keep nothing; no descendant exists in this system.
class TfrxCustomDatabase : public TfrxDialogComponent {
  VELMORA_CLASS(TfrxCustomDatabase, TfrxDialogComponent)

 public:
  explicit TfrxCustomDatabase(rtl::TComponent* owner) : TfrxDialogComponent(owner) {}

  virtual bool GetConnected() { return false; }
  virtual void SetConnected(bool) {}
  virtual String GetDatabaseName() { return {}; }
  virtual void SetDatabaseName(const String&) {}
  virtual bool GetLoginPrompt() { return false; }
  virtual void SetLoginPrompt(bool) {}
  virtual rtl::TStrings* GetParams() { return nullptr; }
  virtual void SetParams(rtl::TStrings*) {}
  // The connection as one text, and back.
  virtual String ToString() { return {}; }
  virtual void FromString(const String&) {}
  virtual void SetLogin(const String&, const String&) {}

  bool Connected() { return GetConnected(); }
  String DatabaseName() { return GetDatabaseName(); }
  bool LoginPrompt() { return GetLoginPrompt(); }
  rtl::TStrings* Params() { return GetParams(); }
};

// One dataset a report uses, by object and by user name.
class TfrxDataSetItem : public rtl::TCollectionItem {
  VELMORA_CLASS(TfrxDataSetItem, rtl::TCollectionItem)

 public:
  explicit TfrxDataSetItem(rtl::TCollection* collection) : TCollectionItem(collection) {}
  static void DefinePublished(rtl::TPublishedTable& table);

  TfrxDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TfrxDataSet* value);
  String DataSetName() const;
  // A name is looked up for the collection's report; an empty one clears the dataset.
  void SetDataSetName(const String& value);

 private:
  TfrxDataSet* FDataSet = nullptr;
  String FDataSetName;
};

class TfrxReportDataSets : public rtl::TCollection {
  VELMORA_CLASS(TfrxReportDataSets, rtl::TCollection)

 public:
  explicit TfrxReportDataSets(TfrxReport* report);
  TfrxReport* Report() const { return FReport; }

  // Hands every dataset the report, then initialises it; the engine calls both at the
  // start and at the end of a run.
  void Initialize();
  void Finalize();
  void Add(TfrxDataSet* dataSet);
  TfrxDataSetItem* Items(int index) const { return static_cast<TfrxDataSetItem*>(TCollection::Items(index)); }
  TfrxDataSetItem* Find(const TfrxDataSet* dataSet) const;
  // The first item whose dataset's user name matches, ignoring ASCII case.
  TfrxDataSetItem* Find(const String& name) const;
  void Delete(const String& name);
  // Drops the items of a dataset being freed; whether there were any.
  bool Forget(const rtl::TComponent* dataSet);

 private:
  TfrxReport* FReport;
};

// Name lookups in the process-wide dataset list. No name gives nullptr, no component the
// default; a report skips datasets of other reports; no match gives the default.
TfrxDataSet* FindGlobalDataSet(TfrxDataSet* defaultDataSet, const String& name, TfrxComponent* component);
// The user name and object of every enabled dataset that has a user name.
void GetGlobalDataSetList(rtl::TStrings& list);

}  // namespace velmora::report
