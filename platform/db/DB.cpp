/*
 * Builds field definitions and fields, keeps ordered field and client lists, and carries state and
 * events from a dataset to the controls that show it. A field definition creates its field, and
 * through the child definitions the sub-fields too. A dataset reports to its data sources; a
 * source turns that into its own state or passes the event to its links, and a link adjusts its
 * window of rows before it calls its virtual hooks. State is recomputed from the dataset
 * downwards, so a source's dataset has to be set before its links can become active. Connections
 * tell registered clients about connects and disconnects.
 */
#include "platform/db/DB.h"

#include <algorithm>
#include <array>

#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::db {

using namespace velmora::rtl;

const String& FieldTypeName(TFieldType type) {
  // The table is indexed by the enum's number, so its order must match TFieldType: ftGuid is 35
  // and names[35] is "Guid". A type added to the enum needs its name at the same place, since a
  // missing entry would be an empty string rather than a compile error.
  static const std::array<String, FieldTypeCount> names = {
      u"Unknown", u"String", u"SmallInt", u"Integer", u"Word", u"Boolean", u"Float", u"Currency", u"BCD",
      u"Date", u"Time", u"DateTime", u"Bytes", u"VarBytes", u"AutoInc", u"Blob", u"Memo", u"Graphic",
      u"FmtMemo", u"ParadoxOle", u"dBaseOle", u"TypedBinary", u"Cursor", u"FixedChar", u"WideString",
      u"LargeInt", u"ADT", u"Array", u"Reference", u"DataSet", u"OraBlob", u"OraClob", u"Variant",
      u"Interface", u"IDispatch", u"Guid", u"TimeStamp", u"FMTBcd", u"FixedWideChar", u"WideMemo",
      u"OraTimeStamp", u"OraInterval", u"LongWord", u"ShortInt", u"Byte", u"Extended", u"Connection",
      u"Params", u"Stream", u"TimeStampOffset", u"Object", u"Single"};
  // Static like the table, so the reference returned for an out-of-range type stays valid.
  static const String unknown = u"Unknown";
  return type < FieldTypeCount ? names[type] : unknown;
}

void DatabaseError(const String& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty()) throw EDatabaseError(component->Name() + u": " + message);
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(const String& format, std::initializer_list<Variant> args, const TComponent* component) {
  DatabaseError(Format(format, args), component);
}

// ---------------------------------------------------------------------------------------
// Definitions

TFieldDef::TFieldDef(TCollection* owner) : TCollectionItem(owner) {
  // A provisional number taken while the item is being constructed; TFieldDefs::Add sets it again
  // from the count once the item exists.
  if (auto* defs = dynamic_cast<TFieldDefs*>(owner)) fieldNo_ = defs->Count();
}

TFieldDef::~TFieldDef() = default;

void TFieldDef::SetRequired(bool required) {
  if (required) attributes_.Include(faRequired);
  else attributes_.Exclude(faRequired);
}

TFieldDefs& TFieldDef::ChildDefs() {
  // Created on first use, so calling ChildDefs is not a way to test for children; HasChildDefs
  // does that without creating anything. Passing this as the owner gives the new collection its
  // parent definition and dataset.
  if (!childDefs_) childDefs_ = std::make_unique<TFieldDefs>(this);
  return *childDefs_;
}

bool TFieldDef::HasChildDefs() const { return childDefs_ && childDefs_->Count() > 0; }

TFieldDef* TFieldDef::ParentDef() const {
  auto* defs = dynamic_cast<TFieldDefs*>(Collection());
  return defs ? defs->ParentDef() : nullptr;
}

String TFieldDef::FullName() const {
  TFieldDef* parent = ParentDef();
  // Recurses up to the top-level definition, whose ParentDef is nullptr: "City" under "Address"
  // gives "Address.City".
  return parent ? parent->FullName() + u"." + name_ : name_;
}

TDataSet* TFieldDef::DataSet() const {
  auto* defs = dynamic_cast<TFieldDefs*>(Collection());
  return defs ? defs->DataSet() : nullptr;
}

TFieldClass TFieldDef::FieldClass() const {
  TDataSet* dataSet = DataSet();
  // The dataset has the first say, so a dataset class can map a type to a field class of its own.
  // The result may be nullptr, which CreateField turns into an error.
  return dataSet ? dataSet->FieldClassOf(*this) : DefaultFieldClass(dataType_);
}

TField* TFieldDef::CreateField(TComponent* owner, TField* parentField, const String& fieldName, bool) {
  TFieldClass fieldClass = FieldClass();
  if (fieldClass == nullptr) DatabaseErrorFmt(u"Field '%s' is of an unknown type", {name_});
  // The smart pointer holds the field while it is being set up, so an exception from a setter
  // destroys it instead of leaking it.
  std::unique_ptr<TField> field(dynamic_cast<TField*>(fieldClass->Create(nullptr)));
  VELMORA_ASSERT(field != nullptr, u"Field class without a field");
  // An empty fieldName picks the definition's name. A sub-field gets the short name because its
  // parent supplies the prefix; a nested definition created without a parent field gets the full
  // "Parent.Child" name.
  field->SetFieldName(fieldName.empty() ? (parentField ? name_ : FullName()) : fieldName);
  // For the types listed the definition's type is written into the field; a field of another type
  // keeps the type it was constructed with.
  switch (dataType_) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo:
      field->SetDataType(dataType_);
      break;
    default:
      break;
  }
  // A fixed-width column may also come as a plain string type marked faFixed.
  if (dataType_ == ftFixedChar || dataType_ == ftFixedWideChar || attributes_.Contains(faFixed))
    if (auto* text = dynamic_cast<TStringField*>(field.get())) text->SetFixedChar(true);
  // A GUID field keeps the size its class gave it; the definition's size is not applied.
  if (dataType_ != ftGuid) field->SetSize(size_);
  if (auto* bcd = dynamic_cast<TBCDField*>(field.get())) bcd->SetPrecision(precision_);
  if (auto* fmt = dynamic_cast<TFMTBCDField*>(field.get())) fmt->SetPrecision(precision_);
  // A precision of 0 leaves a float field's own value, 15 unless its class changed it, whereas the
  // two BCD classes above take 0 as given.
  if (auto* real = dynamic_cast<TFloatField*>(field.get()); real && precision_ > 0) real->SetPrecision(precision_);
  field->SetRequired(Required());
  field->SetReadOnly(attributes_.Contains(faReadonly));
  if (internalCalc_) field->SetFieldKind(fkInternalCalc);
  // A sub-field joins its object field rather than the dataset directly; a parentField that is not
  // an object field is treated like none.
  if (auto* parent = dynamic_cast<TObjectField*>(parentField)) field->SetParentField(parent);
  else field->SetDataSet(DataSet());
  if (owner != nullptr) owner->InsertComponent(field.get());
  // Released only after the owner has taken the field. The children come last because they need
  // the finished field as their parent, and they are created only when that field can hold
  // sub-fields.
  TField* created = field.release();
  if (HasChildDefs() && dynamic_cast<TObjectField*>(created) != nullptr)
    for (int i = 0; i < childDefs_->Count(); ++i) childDefs_->Items(i)->CreateField(owner, created);
  return created;
}

void TFieldDef::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TFieldDef*>(source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  // The field number is not copied: it belongs to the definition's place in its own collection.
  name_ = other->name_;
  dataType_ = other->dataType_;
  size_ = other->size_;
  precision_ = other->precision_;
  attributes_ = other->attributes_;
  internalCalc_ = other->internalCalc_;
  if (other->HasChildDefs()) ChildDefs().Assign(other->childDefs_.get());
}

TFieldDefs::TFieldDefs(TPersistent* owner) : TOwnedCollection(owner, TFieldDef::StaticClass()) {
  // The dataset is looked up once, here, and kept. For child definitions it comes from the parent,
  // so nested levels end up with the same dataset as the top one.
  if (auto* dataSet = dynamic_cast<TDataSet*>(owner)) {
    dataSet_ = dataSet;
  } else if (auto* parent = dynamic_cast<TFieldDef*>(owner)) {
    parentDef_ = parent;
    dataSet_ = parent->DataSet();
  }
}

TFieldDef* TFieldDefs::Items(int index) const { return static_cast<TFieldDef*>(TCollection::Items(index)); }

TFieldDef* TFieldDefs::AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }

TFieldDef* TFieldDefs::Add(const String& name, TFieldType type, Integer size, bool required) {
  // Both checks run before the item is added, so a rejected name leaves the collection unchanged.
  if (name.empty()) DatabaseError(u"Field name missing", dataSet_);
  if (IndexOf(name) >= 0) DatabaseErrorFmt(u"Duplicate field name '%s'", {name}, dataSet_);
  TFieldDef* def = AddFieldDef();
  def->SetName(name);
  def->SetDataType(type);
  def->SetSize(size);
  def->SetRequired(required);
  // Numbers start at 1: the third definition added gets 3.
  def->SetFieldNo(Count());
  return def;
}

int TFieldDefs::IndexOf(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(const String& name) const {
  int index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(u"Field '%s' not found", {name}, dataSet_);
  return Items(index);
}

void TFieldDefs::Update() {
  if (updated_ || dataSet_ == nullptr) return;
  dataSet_->PrepareFieldDefs();
  // Set after the rebuild because changes to the collection clear the flag through the other
  // Update. If PrepareFieldDefs raises, the flag stays false and the next call tries again.
  updated_ = true;
}

// The collection's change hook: the definitions have to be rebuilt on the next Update(), and the
// dataset's cached full-name field list no longer holds.
void TFieldDefs::Update(TCollectionItem*) {
  updated_ = false;
  if (dataSet_ != nullptr) dataSet_->fieldListStale_ = true;
}

namespace {
// Depth first, a parent before its children: "Address", "Address.City", then the next top-level
// definition.
void collectDefs(TFieldDefs& defs, std::vector<std::pair<String, TFieldDef*>>& items) {
  for (int i = 0; i < defs.Count(); ++i) {
    TFieldDef* def = defs.Items(i);
    items.emplace_back(def->FullName(), def);
    if (def->HasChildDefs()) collectDefs(def->ChildDefs(), items);
  }
}
}  // namespace

void TFieldDefList::rebuild() const {
  items_.clear();
  collectDefs(dataSet_->FieldDefs(), items_);
}

void TFieldDefList::Update() { rebuild(); }

int TFieldDefList::Count() const {
  // The list is rebuilt on each query instead of tracking changes, so a loop over Count and
  // FieldDefs walks the whole definition tree on every step.
  rebuild();
  return static_cast<int>(items_.size());
}

TFieldDef* TFieldDefList::FieldDefs(int index) const {
  rebuild();
  if (index < 0 || index >= static_cast<int>(items_.size()))
    throw EListError(Format(u"List index out of bounds (%d)", {index}));
  return items_[static_cast<std::size_t>(index)].second;
}

const String& TFieldDefList::Strings(int index) const {
  // Called for its rebuild and range check; the result is not needed. The returned reference lasts
  // only until the next rebuild, which Count, FieldDefs or Find also cause, so copy the string to
  // keep it.
  FieldDefs(index);
  return items_[static_cast<std::size_t>(index)].first;
}

TFieldDef* TFieldDefList::Find(const String& fullName) const {
  rebuild();
  for (auto& [name, def] : items_)
    if (SameText(name, fullName)) return def;
  return nullptr;
}

TFieldDef* TFieldDefList::FieldByName(const String& fullName) const {
  TFieldDef* def = Find(fullName);
  if (def == nullptr) DatabaseErrorFmt(u"Field '%s' not found", {fullName}, dataSet_);
  return def;
}

TIndexDef* TIndexDefs::Items(int index) const { return static_cast<TIndexDef*>(TCollection::Items(index)); }

TIndexDef* TIndexDefs::AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }

TIndexDef* TIndexDefs::Add(const String& name, const String& fields, TIndexOptions options) {
  TIndexDef* def = AddIndexDef();
  def->Name = name;
  def->Fields = fields;
  def->Options = options;
  return def;
}

TIndexDef* TIndexDefs::Find(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name, name)) return Items(i);
  // Does not return, which is why no value follows.
  DatabaseErrorFmt(u"Index '%s' not found", {name});
}

// ---------------------------------------------------------------------------------------
// Field lists

TField* TFields::operator[](int index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(u"List index out of bounds (%d)", {index}));
  return fields_[static_cast<std::size_t>(index)];
}

void TFields::Add(TField* field) { fields_.push_back(field); }

void TFields::Remove(TField* field) { std::erase(fields_, field); }

int TFields::IndexOf(const TField* field) const {
  auto it = std::find(fields_.begin(), fields_.end(), field);
  return it == fields_.end() ? -1 : static_cast<int>(it - fields_.begin());
}

TField* TFields::FindField(const String& name) const {
  for (TField* field : fields_)
    if (SameText(field->FieldName(), name)) return field;
  return nullptr;
}

TField* TFields::FieldByName(const String& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(u"Field '%s' not found", {name}, dataSet_);
  return field;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* field : fields_)
    if (field->FieldNo() == fieldNo) return field;
  return nullptr;
}

// The target is the position after the field has been taken out. With A, B, C, D, Move(0, 2)
// leaves B, C, D and then gives B, C, A, D; a target of 9 is clamped to 3, the end. A bad source
// index raises before anything changes.
void TFields::Move(int from, int to) {
  TField* field = (*this)[from];
  fields_.erase(fields_.begin() + from);
  to = std::clamp(to, 0, Count());
  fields_.insert(fields_.begin() + to, field);
}

// ---------------------------------------------------------------------------------------
// Data sources and links

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // Also reached by a plain delete, without BeforeDestruction.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::BeforeDestruction() {
  // Walks a copy because SetDataSource(nullptr) removes the link from links_. The destructor's
  // repeat of this work then finds no links and no dataset and does nothing.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
  SetDataSet(nullptr);
  TComponent::BeforeDestruction();
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  // Checked before anything is altered, so a refused dataset leaves the old one attached.
  if (dataSet != nullptr && IsLinkedTo(dataSet)) DatabaseError(u"Circular datalinks are not allowed", this);
  if (dataSet_ != nullptr) {
    dataSet_->removeDataSource(this);
    dataSet_->RemoveFreeNotification(this);
  }
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) {
    // Asks to be told when the dataset is freed; Notification then clears dataSet_, so it does not
    // dangle.
    dataSet_->FreeNotification(this);
    dataSet_->addDataSource(this);
  }
  // A disabled source is inactive whatever its dataset's state, which switches its links off
  // without detaching them.
  setState(dataSet_ != nullptr && enabled_ ? dataSet_->State() : dsInactive);
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->updateState();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == dataSet_) SetDataSet(nullptr);
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  setState(dataSet_ != nullptr && enabled_ ? dataSet_->State() : dsInactive);
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->updateState();
}

void TDataSource::Edit() {
  // dsBrowse implies a dataset, since without one the state is dsInactive; hence no null check.
  if (autoEdit_ && state_ == dsBrowse) dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
  // Walks the masters of the dataset: reaching this source means it would follow itself.
  while (dataSet != nullptr) {
    TDataSource* master = dataSet->GetDataSource();
    if (master == nullptr) return false;
    if (master == this) return true;
    dataSet = master->DataSet();
  }
  return false;
}

void TDataSource::addLink(TDataLink* link) {
  links_.push_back(link);
  // The ring of an open dataset must cover the largest window of its links, so it is recomputed
  // when a link comes or goes. A closed dataset is left alone.
  if (dataSet_ != nullptr && dataSet_->Active()) dataSet_->updateBufferCount();
}

void TDataSource::removeLink(TDataLink* link) {
  std::erase(links_, link);
  if (dataSet_ != nullptr && dataSet_->Active()) dataSet_->updateBufferCount();
}

void TDataSource::setState(TDataSetState state) {
  if (state_ == state) return;
  TDataSetState prior = state_;
  // Stored before the links are told, because they read it back through State(). While the source
  // is being destroyed the links still hear of the change, but the user events do not run.
  state_ = state;
  notifyDataLinks(deUpdateState, 0);
  if (ComponentState().Contains(csDestroying)) return;
  if (OnStateChange) OnStateChange(this);
  // Leaving dsInactive makes a first record available, so listeners get a data change as well,
  // with no particular field.
  if (prior == dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

void TDataSource::notifyDataLinks(TDataEvent event, NativeInt info) {
  // Detail datasets follow first, so that controls see them already moved.
  std::vector<TDataLink*> links(links_);
  for (bool details : {true, false})
    for (TDataLink* link : links) {
      TDataSet* detail = nullptr;
      if (link->GetDetailDataSet(detail) == details) link->dataEvent(event, info);
    }
}

void TDataSource::dataEvent(TDataEvent event, NativeInt info) {
  // State events carry no state: it is read from the dataset again, and setState passes it on only
  // if it differs. Other events are dropped while the source is inactive.
  if (event == deUpdateState) {
    setState(dataSet_ != nullptr && enabled_ ? dataSet_->State() : dsInactive);
    return;
  }
  if (state_ == dsInactive) return;
  notifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // Only deFieldChange has its info passed on as a field pointer; for the others nullptr means
      // that any field may have changed.
      if (OnDataChange) OnDataChange(this, event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
  if (dataSource_ != nullptr) dataSource_->removeLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  if (dataSource_ != nullptr) dataSource_->removeLink(this);
  dataSource_ = source;
  if (dataSource_ != nullptr) dataSource_->addLink(this);
  updateState();
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool value) {
  readOnly_ = value;
  updateState();
}

Integer TDataLink::ActiveRecord() const {
  TDataSet* dataSet = DataSet();
  // Translates a ring index into a row of this link's window: active record 7 with the window
  // starting at 5 is row 2.
  return active_ && dataSet ? dataSet->ActiveRecord() - firstRecord_ : 0;
}

void TDataLink::SetActiveRecord(Integer value) {
  TDataSet* dataSet = DataSet();
  // Moves only the dataset's active index, without an event or a cursor move.
  if (active_ && dataSet) dataSet->activeRecord_ = value + firstRecord_;
}

void TDataLink::SetBufferCount(Integer value) {
  if (value == bufferCount_) return;
  // A window has at least one row. The ring is resized before updateRange, which reads the ring's
  // size.
  bufferCount_ = std::max(value, 1);
  TDataSet* dataSet = DataSet();
  if (active_ && dataSet) {
    dataSet->updateBufferCount();
    updateRange();
  }
}

void TDataLink::updateRange() {
  TDataSet* dataSet = DataSet();
  if (!active_ || dataSet == nullptr) return;
  // Limits for the window's start that keep the active record visible. With active record 7, a
  // window of 5 and a ring of 10, low is 3 and high is min(5, 7) = 5, so a start of 0 becomes 3
  // and a start of 6 becomes 5. The inner max in the clamp is needed because std::clamp is
  // undefined when its upper bound is below its lower one.
  Integer low = std::max(dataSet->activeRecord_ - bufferCount_ + 1, 0);
  Integer high = std::min(std::max(dataSet->bufferCount_ - bufferCount_, 0), dataSet->activeRecord_);
  firstRecord_ = std::clamp(firstRecord_, low, std::max(low, high));
}

Integer TDataLink::RecordCount() const {
  TDataSet* dataSet = DataSet();
  if (!active_ || dataSet == nullptr) return 0;
  // Rows filled in the window: 8 records with the window starting at 5 leave 3, even if the window
  // holds 5.
  return std::min(dataSet->recordCount_ - firstRecord_, bufferCount_);
}

bool TDataLink::Edit() {
  if (!readOnly_ && dataSource_ != nullptr) dataSource_->Edit();
  // The dataset's state change has already come back through the source to setEditing, so this
  // tells whether editing really began.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While set, dataEvent ignores field and record changes, so the link's own write does not reload
  // the control it is reading from. It is cleared on an exception too, or the link would stay deaf
  // to those changes.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::setActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  // A window left from an earlier dataset is meaningless, so it starts at the top; the ring is
  // sized before ActiveChanged lets descendants read rows.
  firstRecord_ = 0;
  if (value) {
    TDataSet* dataSet = DataSet();
    if (dataSet) dataSet->updateBufferCount();
  }
  ActiveChanged();
}

void TDataLink::setEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::updateState() {
  bool active = dataSource_ != nullptr && dataSource_->State() != dsInactive;
  setActive(active);
  TDataSetState state = dataSource_ ? dataSource_->State() : dsInactive;
  // Worked out after setActive, so descendants hear of activation before editing. A read-only link
  // does not enter the editing state, even while the dataset is being edited.
  setEditing(active && !readOnly_ && (state == dsEdit || state == dsInsert || state == dsSetKey));
}

void TDataLink::dataEvent(TDataEvent event, NativeInt info) {
  if (event == deUpdateState) {
    updateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      Integer count = 0;
      // Shifts the window just enough to show the active record, and count is the distance. With
      // the window starting at 0, 5 rows and active record 6, the last row is 4, so count is 2 and
      // the window starts at 2. A scroll first adds its own distance to the start. In dsSetKey the
      // window stays put and count is 0.
      if (dataSource_->State() != dsSetKey) {
        Integer active = DataSet()->activeRecord_;
        Integer first = firstRecord_ + (event == deDataSetScroll ? static_cast<Integer>(info) : 0);
        Integer last = first + bufferCount_ - 1;
        if (active > last) count = active - last;
        else if (active < first) count = active - first;
        firstRecord_ = std::max(first + count, 0);
      }
      if (event == deDataSetChange) DataSetChanged();
      else if (event == deDataSetScroll) DataSetScrolled(count);
      else LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      // The info is the address of the caller's field pointer, so a link that takes the focus can
      // clear it for the links after it.
      FocusControl(*reinterpret_cast<TField**>(info));
      break;
    default:
      break;
  }
}

void TFieldDataLink::SetFieldName(const String& name) {
  fieldName_ = name;
  updateField();
}

void TFieldDataLink::Reset() {
  RecordChanged(nullptr);
}

void TFieldDataLink::updateField() {
  TDataSet* dataSet = DataSet();
  // Looked up again rather than kept, since the dataset's field objects can change between
  // openings. An unknown name raises from FieldByName; an inactive link has no field.
  field_ = Active() && dataSet && !fieldName_.empty() ? dataSet->FieldByName(fieldName_) : nullptr;
}

void TFieldDataLink::ActiveChanged() {
  updateField();
  if (OnActiveChange) OnActiveChange(this);
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange(this);
}

// Without a bound field only the link's own read-only flag counts.
bool TFieldDataLink::CanModify() const { return !ReadOnly() && (field_ == nullptr || field_->CanModify()); }

bool TFieldDataLink::Editing() const { return TDataLink::Editing() && CanModify(); }

void TFieldDataLink::FocusControl(TField*& field) {
  if (field == nullptr || field != field_ || !OnFocusControl) return;
  // Cleared before the handler runs, marking the request as taken.
  field = nullptr;
  OnFocusControl(this);
}

void TFieldDataLink::LayoutChanged() {
  updateField();
  RecordChanged(nullptr);
}

void TFieldDataLink::RecordChanged(TField* field) {
  if (field == nullptr || field == field_) {
    if (OnDataChange) OnDataChange(this);
    // Cleared after the handler, so a Modify() call caused by loading the control is not taken for
    // a user edit.
    modified_ = false;
  }
}

void TFieldDataLink::UpdateData() {
  if (modified_) {
    if (field_ != nullptr && OnUpdateData) OnUpdateData(this);
    // Reached only if the handler succeeds: when it raises, the edit stays marked and the next
    // update tries it again.
    modified_ = false;
  }
}

// ---------------------------------------------------------------------------------------
// Connections

TCustomConnection::TCustomConnection(TComponent* owner) : TComponent(owner) {}

TCustomConnection::~TCustomConnection() = default;

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (streamedConnected_) SetConnected(true);
}

void TCustomConnection::SetConnected(bool value) {
  // While a form is being read the other properties may not be set yet, so the value is only
  // remembered and Loaded applies it.
  if (ComponentState().Contains(csReading)) {
    streamedConnected_ = value;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    // Clients are told once the connection is up and, when closing, before it goes down, so they
    // can still use it in both cases.
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    SendConnectEvent(false);
    DoDisconnect();
    if (!ComponentState().Contains(csDestroying) && AfterDisconnect) AfterDisconnect(this);
  }
}

TDataSet* TCustomConnection::DataSets(int index) const {
  if (index < 0 || index >= DataSetCount()) throw EListError(Format(u"List index out of bounds (%d)", {index}));
  return dataSets_[static_cast<std::size_t>(index)];
}

int TCustomConnection::DataSetCount() const { return static_cast<int>(dataSets_.size()); }

void TCustomConnection::RegisterClient(TObject* client, const TConnectChangeEvent& event) {
  // Datasets are listed as such; other clients, and datasets that give an event, are told
  // of every connect and disconnect.
  if (auto* dataSet = dynamic_cast<TDataSet*>(client)) {
    dataSets_.push_back(dataSet);
    if (!event) return;
  }
  // clients_ and connectEvents_ are parallel, one event for each client at the same index. A
  // client without an event still takes a slot, which SendConnectEvent skips.
  clients_.push_back(client);
  connectEvents_.push_back(event);
}

void TCustomConnection::UnRegisterClient(TObject* client) {
  if (auto* dataSet = dynamic_cast<TDataSet*>(client)) std::erase(dataSets_, dataSet);
  auto it = std::find(clients_.begin(), clients_.end(), client);
  if (it == clients_.end()) return;
  // The event goes first, while the iterator that gives its index is still valid; a dataset
  // registered without an event has no entry here and has already returned.
  connectEvents_.erase(connectEvents_.begin() + (it - clients_.begin()));
  clients_.erase(it);
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // A handler may unregister its client; walk a copy.
  std::vector<TConnectChangeEvent> events = connectEvents_;
  for (const TConnectChangeEvent& event : events)
    if (event) event(this, connecting);
}

}  // namespace velmora::db
