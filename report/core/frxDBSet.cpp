/*
 * Feeds a report from a framework dataset, given directly or through a data source and held in
 * FDS. Initialize hooks the dataset's open, close and refresh events and Finalize puts the former
 * handlers back; in between, the first read or move opens the dataset lazily through Open. Binding
 * builds three structures that must stay in step: the sorted alias list with field objects, the
 * value kinds by list position and the lookup cache. Reads by alias go through them, while the
 * walk methods move the dataset's own cursor within the range limits.
 */
#include "report/core/frxDBSet.h"

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxRes.h"
#include "report/core/frxUnicodeUtils.h"

namespace velmora::report {

using namespace rtl;
using namespace db;

namespace {

bool isWideBlobType(TFieldType type) { return type == ftWideString || type == ftFixedWideChar || type == ftWideMemo; }

// Restores the framework dataset's handlers however Finalize is left.
class RestoreOnExit {
 public:
  explicit RestoreOnExit(std::function<void()> restore) : restore_(std::move(restore)) {}
  ~RestoreOnExit() { restore_(); }
  RestoreOnExit(const RestoreOnExit&) = delete;
  RestoreOnExit& operator=(const RestoreOnExit&) = delete;

 private:
  std::function<void()> restore_;
};

}  // namespace

TfrxDBDataset::TfrxDBDataset(TComponent* owner) : TfrxCustomDBDataset(owner) {
  // fieldIndex looks names up with Find, which needs a sorted list. Positions therefore follow the
  // sort order and not the dataset's field order, and a repeated alias takes one entry.
  FFields.SetSorted(true);
  FFields.SetDuplicates(dupIgnore);
}

TfrxDBDataset::~TfrxDBDataset() {
  // A dataset freed during a run leaves the framework dataset with its own handlers.
  if (useCount_ > 0) restoreHandlers();
}

// A dataset owned by a report does not store its DataSet and DataSource links; with another owner
// they are stored.
bool TfrxDBDataset::isStoredOnForm() const { return dynamic_cast<TfrxReport*>(Owner()) == nullptr; }

void TfrxDBDataset::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxDBDataset, DataSet).Stored(&TfrxDBDataset::isStoredOnForm);
  VELMORA_PROPERTY(table, TfrxDBDataset, DataSource).Stored(&TfrxDBDataset::isStoredOnForm);
  VELMORA_PROPERTY(table, TfrxDBDataset, BCDToCurrency);
}

void TfrxDBDataset::SetDataSet(TDataSet* value) {
  if (FDataSet != nullptr) FDataSet->RemoveFreeNotification(this);
  FDataSet = value;
  // DataSet and DataSource exclude each other: setting one drops the other and its free
  // notification. Setting null leaves the other as it is, so FDS can fall back to it.
  if (value != nullptr) {
    value->FreeNotification(this);
    if (FDataSource != nullptr) FDataSource->RemoveFreeNotification(this);
    FDataSource = nullptr;
  }
  setDataSetInUse();
}

void TfrxDBDataset::SetDataSource(TDataSource* value) {
  if (FDataSource != nullptr) FDataSource->RemoveFreeNotification(this);
  FDataSource = value;
  if (value != nullptr) {
    value->FreeNotification(this);
    if (FDataSet != nullptr) FDataSet->RemoveFreeNotification(this);
    FDataSet = nullptr;
  }
  setDataSetInUse();
}

// FDS is a snapshot. A data source can be pointed at another dataset later without telling this
// object, which is why Initialize and Open call this again before using FDS.
void TfrxDBDataset::setDataSetInUse() {
  if (FDataSet != nullptr)
    FDS = FDataSet;
  else if (FDataSource != nullptr)
    FDS = FDataSource->DataSet();
  else
    FDS = nullptr;
}

void TfrxDBDataset::Notification(TComponent* component, TOperation operation) {
  TfrxCustomDBDataset::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == hookedDataSet_) {
    // Its handlers go with it.
    hookedDataSet_ = nullptr;
    // A zero count also keeps the destructor from writing handlers back into the freed dataset.
    useCount_ = 0;
    runReport_ = nullptr;
  }
  if (component == FDataSet) FDataSet = nullptr;
  if (component == FDataSource) FDataSource = nullptr;
  if (component == FDataSet || component == FDataSource || component == FDS) {
    // FFields holds raw pointers to the dataset's fields, and the other two containers are indexed
    // by its positions, so they are emptied together.
    FFields.Clear();
    positions_.clear();
    valueKinds_.clear();
    setDataSetInUse();
  }
}

// ---------------------------------------------------------------------------------------
// Run start and end

void TfrxDBDataset::Initialize() {
  setDataSetInUse();
  if (FDS == nullptr) throw Exception(Format(GetResources().Get(u"dbNotConn"), {Name()}));
  if (useCount_ > 0) {
    if (runReport_ != ReportRef() || hookedDataSet_ != FDS) {
      // The run that holds the dataset keeps reporting to its own report.
      SetReportRef(runReport_);
      throw Exception(Format(u"DataSet %s is in use by another report", {Name()}));
    }
    // A further Initialize by the same report on the same dataset just counts. The handlers saved
    // by the first call stay untouched, and the matching number of Finalize calls is needed before
    // they are restored.
    ++useCount_;
  } else {
    const TDataSetNotifyEvent ownOpen(this, &TfrxDBDataset::afterOpen);
    const TDataSetNotifyEvent ownClose(this, &TfrxDBDataset::beforeClose);
    const TDataSetNotifyEvent ownRefresh(this, &TfrxDBDataset::afterRefresh);
    // Handlers left behind by a dataset that was never finalised are ours: never saved.
    FSaveOpenEvent = FDS->AfterOpen == ownOpen ? TDataSetNotifyEvent() : FDS->AfterOpen;
    FSaveCloseEvent = FDS->BeforeClose == ownClose ? TDataSetNotifyEvent() : FDS->BeforeClose;
    FSaveAfterRefresh = FDS->AfterRefresh == ownRefresh ? TDataSetNotifyEvent() : FDS->AfterRefresh;
    FDS->AfterOpen = ownOpen;
    FDS->BeforeClose = ownClose;
    FDS->AfterRefresh = ownRefresh;
    useCount_ = 1;
    runReport_ = ReportRef();
    hookedDataSet_ = FDS;
    FDS->FreeNotification(this);
  }
  // Applies to a nested start too: the next access goes through Open again, which binds the fields
  // and takes the bookmark afresh.
  FEof = false;
  FInitialized = false;
}

void TfrxDBDataset::restoreHandlers() {
  if (hookedDataSet_ != nullptr) {
    hookedDataSet_->AfterOpen = FSaveOpenEvent;
    hookedDataSet_->BeforeClose = FSaveCloseEvent;
    hookedDataSet_->AfterRefresh = FSaveAfterRefresh;
  }
  FSaveOpenEvent = nullptr;
  FSaveCloseEvent = nullptr;
  FSaveAfterRefresh = nullptr;
  useCount_ = 0;
  runReport_ = nullptr;
  hookedDataSet_ = nullptr;
}

void TfrxDBDataset::Finalize() {
  if (FDS == nullptr) return;
  // Inner calls of a nested use end here; the last one restores the handlers, the position and, if
  // asked, the closed state. With a count of 0 the position and closing steps still run.
  if (useCount_ > 1) {
    --useCount_;
    return;
  }
  // Done before Close below, so that closing fires the dataset's own BeforeClose handler directly
  // and not beforeClose of this class.
  if (useCount_ == 1) restoreHandlers();
  // Runs after the steps below, also when GotoBookmark or Close throws, so the next use starts
  // unopened and without an old bookmark.
  RestoreOnExit uninitialize([this] {
    FBookmark.clear();
    FInitialized = false;
  });
  // Returns the dataset to the record it stood on at Open. There is a bookmark just for ranges
  // that begin or end at the current record.
  if (!FBookmark.empty() && FDS->Active()) {
    FDS->GotoBookmark(FBookmark);
    FDS->FreeBookmark(FBookmark);
  }
  if (CloseDataSource()) Close();
}

// ---------------------------------------------------------------------------------------
// The framework dataset's handlers while a run holds it

void TfrxDBDataset::afterOpen(TDataSet* dataSet) {
  // Fields are bound first, so a saved handler that reads values through this object already finds
  // them.
  bindFields();
  if (dataSet != nullptr && FSaveOpenEvent) FSaveOpenEvent(dataSet);
}

void TfrxDBDataset::afterRefresh(TDataSet* dataSet) {
  bindFields();
  if (dataSet != nullptr && FSaveAfterRefresh) FSaveAfterRefresh(dataSet);
}

void TfrxDBDataset::beforeClose(TDataSet* dataSet) {
  // The saved handler runs while the bookmark and the open state still hold. Afterwards the next
  // access will open the dataset again.
  if (dataSet != nullptr && FSaveCloseEvent) FSaveCloseEvent(dataSet);
  FBookmark.clear();
  FInitialized = false;
}

// ---------------------------------------------------------------------------------------
// Fields

void TfrxDBDataset::GetFieldList(TStrings& list) {
  // With aliases defined, they alone make up the list and the dataset is not asked. The name is
  // what follows the first '=': "CUST_NO=Customer" gives "Customer", while "-CUST_NO=Customer" is
  // left out.
  list.Clear();
  if (FieldAliases()->Count() > 0) {
    for (Integer i = 0; i < FieldAliases()->Count(); ++i) {
      const String line = FieldAliases()->Strings(i);
      if (line.empty() || line[0] == u'-') continue;
      const size_t equals = line.find(u'=');
      list.Add(equals == String::npos ? String() : line.substr(equals + 1));
    }
    return;
  }
  if (FDS == nullptr) return;
  // Errors while asking for names leave the list as far as it got.
  try {
    for (const String& name : FDS->GetFieldNames()) list.Add(name);
    for (int i = 0; i < FDS->AggFields().Count(); ++i) list.Add(FDS->AggFields().Fields(i)->FieldName());
  } catch (const Exception&) {
  }
}

// Settled once per binding, so that GetValue can switch on a stored kind instead of repeating
// these casts for each value read.
TfrxDBDataset::ValueKind TfrxDBDataset::valueKindOf(TField* field) {
  using Kind = ValueKind;
  if (dynamic_cast<TFMTBCDField*>(field) != nullptr) return Kind::FmtBcd;
  if (dynamic_cast<TLargeintField*>(field) != nullptr) return Kind::LargeInt;
  if (dynamic_cast<TSQLTimeStampField*>(field) != nullptr) return Kind::TimeStamp;
  if (auto* blob = dynamic_cast<TBlobField*>(field)) return isWideBlobType(blob->BlobType()) ? Kind::WideBlob : Kind::Blob;
  return Kind::Plain;
}

void TfrxDBDataset::bindFields() {
  GetFieldList(FFields);
  // Cached positions, misses included, may be wrong for the new list. Indexes are used below once
  // the list is complete, because adding to a sorted list shifts entries.
  positions_.clear();
  valueKinds_.assign(static_cast<std::size_t>(FFields.Count()), ValueKind::Plain);
  for (Integer i = 0; i < FFields.Count(); ++i) {
    TField* field = FDS != nullptr ? FDS->FindField(ConvertAlias(FFields.Strings(i))) : nullptr;
    // An alias whose field the dataset lacks stays in the list with a null object; readers must
    // tell this from an alias that is not listed.
    FFields.SetObjects(i, field);
    if (field != nullptr) valueKinds_[static_cast<std::size_t>(i)] = valueKindOf(field);
  }
}

Integer TfrxDBDataset::fieldIndex(const String& alias) {
  auto known = positions_.find(alias);
  if (known != positions_.end()) return known->second;
  Integer index = 0;
  if (!FFields.Find(alias, index)) index = -1;
  // Misses are remembered as -1, so an unknown name is searched for once until the next binding.
  positions_.emplace(alias, index);
  return index;
}

// True means the alias is listed, yet field may still be null. On false, field is left as the
// caller set it.
bool TfrxDBDataset::findField(const String& alias, TField*& field) {
  const Integer index = fieldIndex(alias);
  if (index < 0) return false;
  field = static_cast<TField*>(FFields.Objects(index));
  return true;
}

String TfrxDBDataset::fieldNotFound(const String& name) const {
  return GetResources().Get(u"dbFldNotFound") + u" " + UserName() + u".\"" + name + u"\"";
}

void TfrxDBDataset::reportError(const String& text) {
  TfrxReport* report = ReportRef();
  if (report == nullptr) return;
  report->Errors().Add(report->CurObject() + u": " + text);
}

Variant TfrxDBDataset::GetValue(const String& index) {
  // Reading a value opens the dataset if need be. Lookup failures do not throw: they are added to
  // the report's errors, if there is a report, and the value is Null.
  if (!FInitialized && FDS != nullptr) Open();
  const Integer position = fieldIndex(index);
  if (position < 0) {
    reportError(fieldNotFound(index));
    return Null();
  }
  TField* field = static_cast<TField*>(FFields.Objects(position));
  if (field == nullptr) {
    // The alias is known here but its field is missing, so the message gives the dataset's field
    // name; the branch above can name just the alias.
    reportError(fieldNotFound(ConvertAlias(index)));
    return Null();
  }
  switch (valueKinds_[static_cast<std::size_t>(position)]) {
    case ValueKind::FmtBcd:
      // Null is tested before the typed accessors here and in the next two cases, since those
      // return plain numbers or dates and an empty field would pass for a real value.
      if (field->IsNull()) return Null();
      return FBCDToCurrency ? Variant(field->AsCurrency()) : Variant(field->AsFloat());
    case ValueKind::LargeInt:
      if (field->IsNull()) return Null();
      return Variant(field->AsLargeInt());
    case ValueKind::TimeStamp:
      if (field->IsNull()) return Null();
      return Variant::FromDate(field->AsDateTime());
    case ValueKind::WideBlob: return Variant(field->AsWideString());
    case ValueKind::Blob: return Variant(field->AsString());
    case ValueKind::Plain: break;
  }
  TDataSet* owner = field->DataSet();
  return owner != nullptr ? owner->FieldValue(field) : field->AsVariant();
}

String TfrxDBDataset::GetDisplayText(const String& index) {
  // Does not open the dataset. While it is closed the text is a placeholder such as
  // Customers."Name", built from UserName and the alias.
  if (FDS == nullptr || !FDS->Active()) return UserName() + u".\"" + index + u"\"";
  TField* field = nullptr;
  // Nothing has been bound yet, so the name goes to the dataset as given, without alias
  // conversion.
  if (FFields.Count() == 0) field = FDS->FindField(index);
  else if (!findField(index, field)) field = nullptr;
  else if (field == nullptr) {
    const String text = fieldNotFound(ConvertAlias(index));
    reportError(text);
    return text;
  }
  if (field == nullptr) {
    const String text = fieldNotFound(index);
    reportError(text);
    return text;
  }
  if (dynamic_cast<TWideStringField*>(field) != nullptr) return VarToWideStr(field->AsVariant());
  return field->DisplayText();
}

namespace {

// The definition of a field without a field object; nullptr when there is none or the
// definitions cannot be had.
TFieldDef* fieldDefOf(TDataSet* dataSet, const String& name) {
  try {
    if (!dataSet->FieldDefs().Updated()) dataSet->FieldDefs().Update();
    const int index = dataSet->FieldDefs().IndexOf(name);
    return index < 0 ? nullptr : dataSet->FieldDefs().Items(index);
  } catch (const Exception&) {
    return nullptr;
  }
}

}  // namespace

// Works on a closed dataset as well: a field object is preferred, then the field definition, and
// 10 is the answer when neither exists. A string defined with size 40 gives 40.
Integer TfrxDBDataset::GetDisplayWidth(const String& index) {
  if (FDS == nullptr) return 10;
  const String name = ConvertAlias(index);
  if (TField* field = FDS->FindField(name)) return field->DisplayWidth();
  TFieldDef* def = fieldDefOf(FDS, name);
  if (def == nullptr) return 10;
  switch (def->DataType()) {
    case ftString:
    case ftWideString: return def->Size();
    case ftDateTime: return 20;
    case ftLargeint: return 15;
    default: return 10;
  }
}

TfrxFieldType TfrxDBDataset::GetFieldType(const String& index) {
  if (FDS == nullptr) return fftNumeric;
  const String name = ConvertAlias(index);
  // Kept when neither a field nor a definition is found, so an unknown name counts as fftNumeric,
  // the same answer as without a dataset.
  TFieldType type = ftInteger;
  if (TField* field = FDS->FindField(name))
    type = field->DataType();
  else if (TFieldDef* def = fieldDefOf(FDS, name))
    type = def->DataType();
  switch (type) {
    case ftString:
    case ftMemo:
    case ftWideString: return fftString;
    case ftBoolean: return fftBoolean;
    case ftDate:
    case ftTime:
    case ftDateTime: return fftDateTime;
    default: return fftNumeric;
  }
}

bool TfrxDBDataset::IsBlobField(const String& fName) {
  if (!FInitialized && FDS != nullptr) Open();
  TField* field = nullptr;
  return findField(fName, field) && field != nullptr && field->IsBlobField();
}

bool TfrxDBDataset::IsWideMemoBlobField(const String& fName) {
  // Unlike IsBlobField this does not open the dataset; before the fields are bound the answer is
  // false. A null field fails the cast below and also gives false.
  TField* field = nullptr;
  if (!findField(fName, field)) return false;
  auto* blob = dynamic_cast<TBlobField*>(field);
  return blob != nullptr && isWideBlobType(blob->BlobType());
}

// The target's class decides the form: a TfrxWideStrings receives lines, a stream receives the
// content, and an object of another class is left unchanged.
void TfrxDBDataset::AssignBlobTo(const String& fName, TObject* obj) {
  if (!FInitialized && FDS != nullptr) Open();
  TField* field = nullptr;
  if (!findField(fName, field) || field == nullptr || !field->IsBlobField()) return;
  auto* blob = static_cast<TBlobField*>(field);
  const bool wideMemo = dynamic_cast<TWideMemoField*>(blob) != nullptr;
  if (auto* lines = dynamic_cast<TfrxWideStrings*>(obj)) {
    TMemoryStream saved;
    blob->SaveToStream(saved);
    // Saving leaves the position at the end, and loading reads from the current position.
    saved.SetPosition(0);
    if (wideMemo) {
      lines->LoadFromWStream(&saved);
    } else {
      TStringList text;
      text.LoadFromStream(&saved);
      lines->Assign(&text);
    }
  } else if (auto* stream = dynamic_cast<TStream*>(obj)) {
    if (wideMemo && dynamic_cast<TStringStream*>(stream) != nullptr) {
      const String text = blob->AsWideString();
      // The length is in bytes: three UTF-16 units are written as 6 bytes.
      stream->WriteBuffer(text.data(), static_cast<Integer>(text.size() * sizeof(char16_t)));
    } else {
      blob->SaveToStream(*stream);
    }
    // Rewound so that the caller can read from the start.
    stream->SetPosition(0);
  }
}

// ---------------------------------------------------------------------------------------
// The walk

void TfrxDBDataset::Open() {
  setDataSetInUse();
  if (FDS == nullptr) throw Exception(Format(GetResources().Get(u"dbNotConn"), {Name()}));
  // Set before the dataset opens, because a handler run by that opening may call GetValue, which
  // would otherwise enter Open again.
  FInitialized = true;
  FDS->Open();
  // Needed besides afterOpen: a dataset that was already open fires no AfterOpen, and without
  // Initialize the handler is not hooked.
  bindFields();
  // Remembers the current record before First or Next can move away from it. First starts from it,
  // Next stops at it and Finalize returns to it.
  if (RangeBegin() == rbCurrent || RangeEnd() == reCurrent)
    FBookmark = FDS->GetBookmark();
  else
    FBookmark.clear();
  TfrxCustomDBDataset::Open();
}

void TfrxDBDataset::Close() {
  TfrxCustomDBDataset::Close();
  FBookmark.clear();
  FInitialized = false;
  if (FDS != nullptr) FDS->Close();
}

void TfrxDBDataset::First() {
  if (!FInitialized) Open();
  if (RangeBegin() == rbCurrent && !FBookmark.empty())
    FDS->GotoBookmark(FBookmark);
  else
    FDS->First();
  FEof = false;
  TfrxCustomDBDataset::First();
}

void TfrxDBDataset::Next() {
  if (!FInitialized) Open();
  FEof = false;
  // Compared before moving: standing on the bookmarked record means it was the last of the range,
  // so Eof must report the end although the dataset may have more records.
  if (RangeEnd() == reCurrent && FDS->CompareBookmarks(FDS->GetBookmark(), FBookmark) == 0) FEof = true;
  // Leaves the dataset's cursor on the last record of a counted range: with RangeEndCount 3 and
  // RecNo 2, 2 + 1 >= 3 holds and FDS does not move. The base Next is still called.
  const bool countEnds = RangeEnd() == reCount && RecNo() + 1 >= RangeEndCount();
  // A range that both begins and ends at the current record never moves the cursor; FEof ends it.
  const bool singleRecord = RangeEnd() == reCurrent && RangeBegin() == rbCurrent;
  if (!countEnds && !singleRecord) FDS->Next();
  TfrxCustomDBDataset::Next();
}

void TfrxDBDataset::Prior() {
  if (!FInitialized) Open();
  FDS->Prior();
  TfrxCustomDBDataset::Prior();
}

bool TfrxDBDataset::Eof() {
  if (!FInitialized) Open();
  return TfrxCustomDBDataset::Eof() || FDS->Eof() || FEof;
}

bool TfrxDBDataset::IsHasMaster() { return FDS != nullptr && FDS->GetDataSource() != nullptr; }

Integer TfrxDBDataset::RecordCount() {
  if (FDS == nullptr) return 0;
  if (!FInitialized) Open();
  // The framework dataset's own count, not narrowed by RangeBegin or RangeEnd.
  return FDS->RecordCount();
}

void RegisterDBSetClasses() {
  RegisterClasses({&TfrxDataSet::StaticClass(), &TfrxUserDataSet::StaticClass(), &TfrxCustomDBDataset::StaticClass(),
                   &TfrxDBDataset::StaticClass()});
}

}  // namespace velmora::report
