/*
 * Implements the common part of report datasets: a process-wide list for finding them by visible
 * name, a record counter with optional range limits, and translation between field names and
 * aliases. A dataset joins the list when constructed and leaves it when destroyed, and a shared
 * counter moves whenever names or dataset links change. TfrxReportDataSets holds the datasets one
 * report uses and passes the start and end of a run on to them. Handlers set by the program supply
 * the rows and values of a user dataset.
 */
#include "report/core/frxDataSet.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "report/core/frxDataSetNames.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"

namespace velmora::report {

using namespace rtl;

namespace {

// Datasets may be made and freed outside the user-interface thread (report threads).
struct GlobalDataSetList {
  // Guards the list, not the datasets in it: a pointer found under the lock is used after its
  // release, so the caller must know that the dataset stays alive.
  std::mutex lock;
  std::vector<TfrxDataSet*> items;
};

GlobalDataSetList& globalDataSets() {
  // Made on first use, so a dataset constructed during static initialisation finds it ready, and
  // it outlives such a dataset at exit.
  static GlobalDataSetList list;
  return list;
}

std::atomic<std::uint64_t> dataSetNamesGeneration{0};

// The number has no meaning but change: code that kept results of a name search can compare it
// with the number it saw then. Relaxed order is enough for a counter, but it makes no other data
// visible to the reading thread.
void dataSetNamesChanged() { dataSetNamesGeneration.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

std::uint64_t DataSetNamesGeneration() { return dataSetNamesGeneration.load(std::memory_order_relaxed); }

TfrxDataSet* FindGlobalDataSet(TfrxDataSet* defaultDataSet, const String& name, TfrxComponent* component) {
  if (name.empty()) return nullptr;
  // Without a component there is nothing to search for, so the default is returned whatever the
  // name.
  if (component == nullptr) return defaultDataSet;
  auto* report = dynamic_cast<TfrxReport*>(component);
  GlobalDataSetList& list = globalDataSets();
  std::lock_guard guard(list.lock);
  for (TfrxDataSet* dataSet : list.items) {
    if (report != nullptr) {
      auto* owner = dynamic_cast<TfrxReport*>(dataSet->Owner());
      // A report sees its own datasets and those not owned by a report, such as ones on a form,
      // but not another report's. If the component is not a report, this filter is off and the
      // whole list is searched.
      if (owner != nullptr && owner != report) continue;
    }
    // The list is in order of construction, so of two datasets with the same name the older one is
    // found. Enabled plays no part here.
    if (SameText(dataSet->UserName(), name)) return dataSet;
  }
  return defaultDataSet;
}

void GetGlobalDataSetList(TStrings& list) {
  list.Clear();
  GlobalDataSetList& global = globalDataSets();
  std::lock_guard guard(global.lock);
  for (TfrxDataSet* dataSet : global.items) {
    // Leaves out disabled and unnamed datasets, so a disabled one is absent from this list though
    // FindGlobalDataSet still finds it.
    if (!dataSet->UserName().empty() && dataSet->Enabled()) list.AddObject(dataSet->UserName(), dataSet);
  }
}

// ---------------------------------------------------------------------------------------
// TfrxDataSet

TfrxDataSet::TfrxDataSet(TComponent* owner) : TfrxDialogComponent(owner) {
  GlobalDataSetList& list = globalDataSets();
  std::lock_guard guard(list.lock);
  // The dataset has no visible name yet; searches pass over it until SetUserName or SetName gives
  // it one.
  list.items.push_back(this);
  dataSetNamesChanged();
}

TfrxDataSet::~TfrxDataSet() {
  GlobalDataSetList& list = globalDataSets();
  std::lock_guard guard(list.lock);
  std::erase(list.items, this);
  dataSetNamesChanged();
}

void TfrxDataSet::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxDataSet, Enabled).Default(true);
  VELMORA_PROPERTY(table, TfrxDataSet, RangeBegin).Default(rbFirst);
  VELMORA_PROPERTY(table, TfrxDataSet, RangeEnd).Default(reLast);
  VELMORA_PROPERTY(table, TfrxDataSet, RangeEndCount).Default(0);
  VELMORA_PROPERTY(table, TfrxDataSet, UserName);
  VELMORA_EVENT(table, TfrxDataSet, OnCheckEOF);
  VELMORA_EVENT(table, TfrxDataSet, OnFirst);
  VELMORA_EVENT(table, TfrxDataSet, OnNext);
  VELMORA_EVENT(table, TfrxDataSet, OnPrior);
}

String TfrxDataSet::GetDisplayText(const String&) { return {}; }

Variant TfrxDataSet::GetValue(const String&) { return Null(); }

void TfrxDataSet::SetUserName(const String& value) {
  // A blank name is refused because an empty one means "unnamed" to the searches. The trimmed text
  // is only tested: the name is stored with its outer spaces.
  if (Trim(value).empty()) throw Exception(u"prInvProp");
  FUserName = value;
  dataSetNamesChanged();
}

void TfrxDataSet::SetName(const String& value) {
  TfrxDialogComponent::SetName(value);
  // The component name serves as visible name only while there is none; later renaming leaves the
  // visible name as it is, so expressions that use it keep working.
  if (!value.empty() && FUserName.empty()) {
    FUserName = value;
    dataSetNamesChanged();
  }
}

void TfrxDataSet::Open() {
  if (OnOpen) OnOpen(this);
}

void TfrxDataSet::Close() {
  if (OnClose) OnClose(this);
}

void TfrxDataSet::First() {
  FRecNo = 0;
  FEof = false;
  if (OnFirst) OnFirst(this);
}

void TfrxDataSet::Next() {
  FEof = false;
  ++FRecNo;
  // With a count of 3, First starts at record 0 and two calls move to 1 and 2. The third reaches
  // 3, steps back to 2 and sets FEof without calling OnNext, so the source stays on the last
  // record of the range.
  if (FRangeEnd == reCount && FRecNo >= FRangeEndCount) {
    FRecNo = FRangeEndCount - 1;
    FEof = true;
    return;
  }
  if (OnNext) OnNext(this);
}

void TfrxDataSet::Prior() {
  --FRecNo;
  if (OnPrior) OnPrior(this);
}

bool TfrxDataSet::Eof() {
  // FEof is needed because Next has put FRecNo back inside the range. A count of 0 is at its end
  // straight after First. For other range ends the answer is false unless the handler, which has
  // the last word, changes it.
  bool result = FRangeEnd == reCount && (FRecNo >= FRangeEndCount || FEof);
  if (OnCheckEOF) OnCheckEOF(this, result);
  return result;
}

Integer TfrxDataSet::RecordCount() {
  // The number is known only for a range from the first record to a fixed count; otherwise 0 means
  // "not known" rather than "empty".
  return FRangeBegin == rbFirst && FRangeEnd == reCount ? FRangeEndCount : 0;
}

bool TfrxDataSet::HasField(const String& fName) {
  // The names are collected anew on each call, so repeated checks over many fields cost a full
  // list every time.
  TStringList fields;
  GetFieldList(fields);
  for (int i = 0; i < fields.Count(); ++i) {
    if (SameText(fields.Strings(i), fName)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// TfrxUserDataSet

void TfrxUserDataSet::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxUserDataSet, Fields);
  VELMORA_EVENT(table, TfrxUserDataSet, OnGetValue);
  VELMORA_EVENT(table, TfrxUserDataSet, OnNewGetValue);
  VELMORA_EVENT(table, TfrxUserDataSet, OnGetBlobValue);
  VELMORA_EVENT(table, TfrxUserDataSet, OnIsBlobField);
}

String TfrxUserDataSet::GetDisplayText(const String& index) {
  String result;
  if (OnGetValue) {
    Variant value = Null();
    OnGetValue(index, value);
    result = VarToWideStr(value);
  }
  // With both handlers set, both are called and the text from this one replaces the other.
  if (OnNewGetValue) {
    Variant value = Null();
    OnNewGetValue(this, index, value);
    result = VarToWideStr(value);
  }
  return result;
}

Variant TfrxUserDataSet::GetValue(const String& index) {
  Variant value = Null();
  if (OnGetValue) OnGetValue(index, value);
  // Receives the value OnGetValue left, so if this handler does not touch it, the first handler's
  // result stands.
  if (OnNewGetValue) OnNewGetValue(this, index, value);
  return value;
}

bool TfrxUserDataSet::IsBlobField(const String& fName) { return OnIsBlobField ? OnIsBlobField(this, fName) : false; }

void TfrxUserDataSet::AssignBlobTo(const String& fName, TObject* obj) {
  if (OnGetBlobValue) OnGetBlobValue(this, fName, obj);
}

// ---------------------------------------------------------------------------------------
// TfrxCustomDBDataset

namespace {

// The text after the first "=" of an alias line; empty without one.
String aliasPart(const String& line) {
  // Only the first "=" separates, so an alias may contain more of them: "A=B=C" gives "B=C".
  const size_t equals = line.find(u'=');
  return equals == String::npos ? String() : line.substr(equals + 1);
}

}  // namespace

void TfrxCustomDBDataset::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxCustomDBDataset, CloseDataSource);
  VELMORA_PROPERTY(table, TfrxCustomDBDataset, FieldAliases);
  VELMORA_PROPERTY(table, TfrxCustomDBDataset, OpenDataSource).Default(true);
  VELMORA_EVENT(table, TfrxCustomDBDataset, OnClose);
  VELMORA_EVENT(table, TfrxCustomDBDataset, OnOpen);
}

Integer TfrxCustomDBDataset::FieldsCount() {
  TStringList fields;
  GetFieldList(fields);
  return fields.Count();
}

String TfrxCustomDBDataset::GetAlias(const String& fName) const {
  for (Integer i = 0; i < FAliases->Count(); ++i) {
    // Turns a field name into its visible name, ignoring case. A field without an alias line is
    // visible under its own name.
    if (SameText(FAliases->Names(i), fName)) return aliasPart(FAliases->Strings(i));
  }
  return fName;
}

String TfrxCustomDBDataset::ConvertAlias(const String& fName) const {
  for (Integer i = 0; i < FAliases->Count(); ++i) {
    // The reverse of GetAlias. If two fields share an alias, the first line wins; a name that is
    // no alias is returned unchanged and so taken as a field name.
    if (SameText(aliasPart(FAliases->Strings(i)), fName)) return FAliases->Names(i);
  }
  return fName;
}

// ---------------------------------------------------------------------------------------
// The report's dataset list

void TfrxDataSetItem::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxDataSetItem, DataSet);
  VELMORA_PROPERTY(table, TfrxDataSetItem, DataSetName);
}

void TfrxDataSetItem::SetDataSet(TfrxDataSet* value) {
  FDataSet = value;
  dataSetNamesChanged();
  // A dataset outside the report (on a form) tells the report when it goes.
  auto* owner = static_cast<TfrxReportDataSets*>(Collection());
  if (value != nullptr && owner != nullptr && owner->Report() != nullptr) owner->Report()->FreeNotification(value);
  FDataSetName = value != nullptr ? value->UserName() : String();
}

// An attached dataset is asked for its current name, so renaming it shows here at once. The stored
// text counts only while no dataset is attached.
String TfrxDataSetItem::DataSetName() const { return FDataSet != nullptr ? FDataSet->UserName() : FDataSetName; }

void TfrxDataSetItem::SetDataSetName(const String& value) {
  // Kept even if the search below finds nothing, so the item still reports the name it was given.
  FDataSetName = value;
  if (value.empty()) {
    FDataSet = nullptr;
    dataSetNamesChanged();
    return;
  }
  auto* owner = static_cast<TfrxReportDataSets*>(Collection());
  FDataSet = owner != nullptr && owner->Report() != nullptr ? owner->Report()->FindDataSet(FDataSet, value) : nullptr;
  dataSetNamesChanged();
  // Owner and report need no new check: the dataset can be non-null only if both were there for
  // the search.
  if (FDataSet != nullptr) owner->Report()->FreeNotification(FDataSet);
}

TfrxReportDataSets::TfrxReportDataSets(TfrxReport* report)
    : TCollection(TfrxDataSetItem::StaticClass()), FReport(report) {}

void TfrxReportDataSets::Initialize() {
  for (int i = 0; i < Count(); ++i) {
    if (TfrxDataSet* dataSet = Items(i)->DataSet()) {
      // The report must be set first, since a dataset's Initialize may need to know which report
      // is starting the run.
      dataSet->SetReportRef(FReport);
      dataSet->Initialize();
    }
  }
}

void TfrxReportDataSets::Finalize() {
  for (int i = 0; i < Count(); ++i) {
    // Mirrors Initialize item by item, so a dataset listed twice is also finalised twice. The list
    // must stay the same during a run for the calls to pair up.
    if (TfrxDataSet* dataSet = Items(i)->DataSet()) dataSet->Finalize();
  }
}

void TfrxReportDataSets::Add(TfrxDataSet* dataSet) {
  // The item joins the collection before it gets its dataset; only then can SetDataSet reach the
  // report and ask to be told when the dataset is freed.
  static_cast<TfrxDataSetItem*>(TCollection::Add())->SetDataSet(dataSet);
}

TfrxDataSetItem* TfrxReportDataSets::Find(const TfrxDataSet* dataSet) const {
  for (int i = 0; i < Count(); ++i) {
    // A null argument matches the first item with no dataset attached.
    if (Items(i)->DataSet() == dataSet) return Items(i);
  }
  return nullptr;
}

TfrxDataSetItem* TfrxReportDataSets::Find(const String& name) const {
  for (int i = 0; i < Count(); ++i) {
    TfrxDataSet* dataSet = Items(i)->DataSet();
    // Items that hold only a name are not matched, even if that name is the one asked for.
    if (dataSet != nullptr && SameText(dataSet->UserName(), name)) return Items(i);
  }
  return nullptr;
}

void TfrxReportDataSets::Delete(const String& name) {
  if (TfrxDataSetItem* item = Find(name)) TCollection::Delete(item->Index());
}

bool TfrxReportDataSets::Forget(const TComponent* dataSet) {
  bool found = false;
  // Runs backwards because deleting an item shifts those after it; going forwards would skip the
  // next one. The search goes on after a match, as a dataset may be listed more than once.
  for (int i = Count() - 1; i >= 0; --i) {
    const TComponent* held = Items(i)->DataSet();
    // Only addresses are compared, so the dataset may already be partly destroyed when this is
    // called.
    if (held != dataSet) continue;
    TCollection::Delete(i);
    found = true;
  }
  return found;
}

}  // namespace velmora::report
