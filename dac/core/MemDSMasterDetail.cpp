/*
 * Keeps a detail dataset in step with its master by filtering the detail's own records against the
 * master's link field values. Events of the data link reach MasterRecordChanged, which stops when
 * the links report no change and otherwise refreshes the detail at once or through a timer. The
 * refresh makes the store filter again, and LocalMDFilter judges a record by FLocalMDLinks, the
 * key values BuildLocalMDLinks took from the master. New detail records receive the master's
 * values as well.
 */
#include "dac/core/MemDS.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {
bool isNullValue(const rtl::Variant& value) { return rtl::VarIsNull(value) || rtl::VarIsEmpty(value); }
}  // namespace

// ---------------------------------------------------------------------------------------
// The link to the master

TDADetailDataLink::TDADetailDataLink(TMemDataSet* DataSet) : FDataSet(DataSet) { SetDetailDataSet(DataSet); }

void TDADetailDataLink::ActiveChanged() {
  if (FDataSet->Active() && !FDataSet->ComponentState().Contains(rtl::csDestroying) && Active())
    FDataSet->MasterRecordChanged(nullptr);
}

void TDADetailDataLink::CheckBrowseMode() {
  if (!FDataSet->Active()) return;
  const bool detailEditing = FDataSet->State() == db::dsEdit || FDataSet->State() == db::dsInsert;
  // A master still being inserted leaves an open detail edit alone; otherwise that edit is settled
  // here.
  if (DataSet()->State() == db::dsInsert && detailEditing) return;
  FDataSet->CheckBrowseMode();
}

void TDADetailDataLink::RecordChanged(db::TField* Field) {
  if (Field != nullptr && Field->DataSet() != DataSet()) return;
  if (!FDataSet->Active()) return;
  // A null Field stands for the whole record and skips this check. A change of one field is
  // ignored while the detail is edited or the master inserted, since a refresh would resync and
  // move to the first record in the middle of that work.
  if (Field != nullptr) {
    const bool detailEditing = FDataSet->State() == db::dsEdit || FDataSet->State() == db::dsInsert;
    if (detailEditing || DataSet()->State() == db::dsInsert) return;
  }
  FDataSet->MasterRecordChanged(Field);
}

// ---------------------------------------------------------------------------------------
// Configuration

String TMemDataSet::NextLinkFieldName(const String& Fields, std::size_t& Position) const {
  // For "A; B" the first call returns "A" and leaves Position at 2; the second returns "B" without
  // its blank and leaves 5, past the size of 4, which ends the caller's loop.
  if (Position >= Fields.size()) return String();
  std::size_t end = Fields.find(u';', Position);
  if (end == String::npos) end = Fields.size();
  String name = rtl::Trim(Fields.substr(Position, end - Position));
  Position = end + 1;
  return name;
}

std::vector<std::pair<String, String>> TMemDataSet::linkFieldPairs() const {
  std::vector<std::pair<String, String>> pairs;
  std::size_t masterPos = 0;
  std::size_t detailPos = 0;
  // The shorter list decides: "A;B;C" with "X;Y" gives A-X and B-Y. An empty name between two
  // semicolons still takes its place, so later names keep their partners.
  while (masterPos < FMasterFields.size() && detailPos < FDetailFields.size()) {
    String masterName = NextLinkFieldName(FMasterFields, masterPos);
    String detailName = NextLinkFieldName(FDetailFields, detailPos);
    pairs.emplace_back(std::move(masterName), std::move(detailName));
  }
  return pairs;
}

bool TMemDataSet::HasMasterDetailLink() const {
  return FDataLink->DataSource() != nullptr && !FMasterFields.empty() && !FDetailFields.empty();
}

bool TMemDataSet::IsMasterActive() const {
  db::TDataSource* source = FDataLink->DataSource();
  return source != nullptr && source->DataSet() != nullptr && source->DataSet()->Active();
}

void TMemDataSet::linkSettingsChanged(bool HadLink) {
  // The usable pairs may have changed: the links are built afresh.
  FLocalMDLinks.clear();
  UpdateFilterMDFunc();
  // HadLink was taken before the setting changed. A link that has just been removed needs a new
  // filtering too, or the detail would stay limited to the old master record.
  if (HadLink || HasMasterDetailLink()) MasterDetailChanged();
}

void TMemDataSet::SetMasterSource(db::TDataSource* Value) {
  if (Value == FDataLink->DataSource()) return;
  if (Value != nullptr && IsLinkedTo(Value)) db::DatabaseError(u"Circular datalinks are not allowed", this);
  const bool hadLink = HasMasterDetailLink();
  FDataLink->SetDataSource(Value);
  linkSettingsChanged(hadLink);
}

void TMemDataSet::SetMasterFields(const String& Value) {
  if (Value == FMasterFields) return;
  const bool hadLink = HasMasterDetailLink();
  FMasterFields = Value;
  linkSettingsChanged(hadLink);
}

void TMemDataSet::SetDetailFields(const String& Value) {
  if (Value == FDetailFields) return;
  const bool hadLink = HasMasterDetailLink();
  FDetailFields = Value;
  linkSettingsChanged(hadLink);
}

void TMemDataSet::SetDetailDelay(Cardinal Value) {
  if (Value == FDetailDelay) return;
  FDetailDelay = Value;
  if (FDetailRefreshTimer == nullptr) {
    FDetailRefreshTimer = std::make_unique<TCRTimer>(nullptr);
    FDetailRefreshTimer->SetEnabled(false);
    FDetailRefreshTimer->OnTimer = [this](rtl::TObject* Sender) { RefreshDetail(Sender); };
  }
  // A timer without an interval never ticks: a refresh still waiting runs now, not never.
  const bool refreshPending = FDetailRefreshTimer->Enabled();
  FDetailRefreshTimer->SetInterval(Value);
  if (Value == 0 && refreshPending) RefreshDetail(this);
}

void TMemDataSet::MasterDetailChanged() {
  if (!Active()) return;
  UpdateLocalMDLinks(nullptr);
  FData->FilterUpdated();
  Resync({});
}

void TMemDataSet::UpdateFilterMDFunc() {
  if (FData == nullptr) return;
  if (UseLocalMasterDetail())
    FData->FilterMDFunc = [this](Byte* RecBuf) { return LocalMDFilter(RecBuf); };
  else
    FData->FilterMDFunc = nullptr;
}

// ---------------------------------------------------------------------------------------
// Following the master

void TMemDataSet::MasterRecordChanged(db::TField* Field) {
  db::TDataSource* source = FDataLink->DataSource();
  if (source == nullptr || source->DataSet() == nullptr) return;
  // In dsSetKey the master's buffer holds search keys, not a record to follow.
  if (!source->DataSet()->Active() || source->DataSet()->State() == db::dsSetKey) return;
  if (!UpdateLocalMDLinks(Field)) return;
  if (FDetailRefreshTimer != nullptr && FDetailRefreshTimer->Interval() != 0) {
    // A burst of master moves ends in one refresh, a delay after the last.
    FDetailRefreshTimer->SetEnabled(false);
    // Switching off and on restarts the interval: with 300, moves at 0, 100 and 200 give one
    // refresh at 500.
    FDetailRefreshTimer->SetEnabled(true);
  } else {
    RefreshDetail(this);
  }
}

void TMemDataSet::RefreshDetail(rtl::TObject*) {
  // Makes the timer tick once, and a direct refresh also drops one still waiting. The dataset may
  // have been closed or unlinked during the delay, hence the test that follows.
  if (FDetailRefreshTimer != nullptr) FDetailRefreshTimer->SetEnabled(false);
  if (!Active() || !UseLocalMasterDetail()) return;
  FData->FilterUpdated();
  Resync({});
  First();
}

// Returns whether the detail must be filtered again. Existing links are updated in place; an empty
// list is filled, and each link created then counts as changed.
bool TMemDataSet::BuildLocalMDLinks(db::TField* ChangedField) {
  if (!HasMasterDetailLink() || !IsMasterActive()) return false;
  auto* master = dynamic_cast<TMemDataSet*>(FDataLink->DataSource()->DataSet());
  if (master == nullptr) throw rtl::Exception(u"Master dataset must be inherited from TMemDataSet");
  const bool creating = FLocalMDLinks.empty();
  bool changed = false;
  std::size_t index = 0;
  for (const auto& [masterName, detailName] : linkFieldPairs()) {
    db::TField* masterField = master->FindField(masterName);
    // A pair lacking a field on either side is skipped without using up an index: if the second of
    // three is unusable, the first and third take links 0 and 1.
    if (masterField == nullptr || FindField(detailName) == nullptr) continue;
    TFieldDesc* detailDesc = FData->FindField(detailName);
    if (detailDesc == nullptr) throw rtl::Exception(rtl::StringReplace(u"Field %s not found", u"%s", detailName, {}));
    TFieldDesc* masterDesc = master->GetFieldDesc(masterField);
    if (masterDesc == nullptr)
      throw rtl::Exception(rtl::StringReplace(u"Field %s not found", u"%s", masterName, {}));
    if (creating) FLocalMDLinks.emplace_back();
    if (index >= FLocalMDLinks.size()) break;
    TLocalMDLink& link = FLocalMDLinks[index++];
    const rtl::Variant value = masterField->AsVariant();
    const bool isNull = isNullValue(value);
    // Must run before the link is overwritten below. The types are compared as well, because
    // variants of different types, such as integer 1 and text "1", can compare as equal.
    const bool same = !creating && !link.IsNull && !isNull &&
                      rtl::VarType(value) == rtl::VarType(link.MasterFieldValue) &&
                      rtl::VarSameValue(value, link.MasterFieldValue);
    link.FieldNo = detailDesc->FieldNo();
    link.IsNull = isNull;
    link.MasterFieldValue = value;
    // The value is kept in the detail field's format, so that the filter compares it with
    // each detail record as stored, without converting per record. The link owns it: a
    // place in the master's record buffer would not outlive the master's buffers.
    if (isNull) {
      link.Buffer.clear();
      // A master that has just lost or regained all its records reads null before and
      // after: only a refresh lets the detail's filter see the new record count.
      changed = true;
    } else {
      prepareKey(value, link.Buffer, true, detailDesc->MappedDataType(), link.BufferType);
      if (!FData->IsEqualDataType(*detailDesc, *masterDesc)) changed = true;
    }
    // The field named by the caller counts as changed even if its value is equal. A change in a
    // field outside the links adds nothing here.
    if (!same || masterField == ChangedField) changed = true;
  }
  return changed;
}

bool TMemDataSet::LocalMDFilter(Byte* RecBuf) {
  db::TDataSet* master = FDataLink->DataSource() != nullptr ? FDataLink->DataSource()->DataSet() : nullptr;
  // The fields of an empty master read as null, so without this test details with null keys would
  // match a master record that does not exist.
  if (master != nullptr && master->Active() && master->IsEmpty()) return false;
  for (const TLocalMDLink& link : FLocalMDLinks) {
    TFieldDesc* desc = GetFieldDesc(link.FieldNo);
    if (desc == nullptr) continue;
    // An empty text of a store that keeps empty texts as null is a null key too.
    const bool masterNull = link.Buffer.empty();
    const bool valueNull =
        desc->HasParent() ? FData->GetChildFieldIsNull(*desc, RecBuf) : FData->GetNull(*desc, RecBuf);
    // Null matches null and nothing else: a master key (10, null) keeps the detail (10, null) and
    // drops (10, 5).
    if (masterNull || valueNull) {
      if (masterNull != valueNull) return false;
      continue;
    }
    if (FData->CompareFieldValue(link.Buffer.data(), link.BufferType, *desc, RecBuf, {}) != 0) return false;
  }
  return true;
}

void TMemDataSet::GetDetailLinkFields(std::vector<db::TField*>& MasterFields, std::vector<db::TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  if (!IsMasterActive() || FMasterFields.empty() || FDetailFields.empty()) return;
  db::TDataSet* master = FDataLink->DataSource()->DataSet();
  for (const auto& [masterName, detailName] : linkFieldPairs()) {
    db::TField* masterField = master->FindField(masterName);
    if (masterField == nullptr) continue;
    MasterFields.push_back(masterField);
    if (db::TField* detailField = FindField(detailName)) DetailFields.push_back(detailField);
  }
}

void TMemDataSet::DoOnNewRecord() {
  // The order decides which value wins: defaults first, then the inherited new-record step, then
  // the master's values below, which overwrite what either put into a writable link field.
  ApplyDefaultExpressions();
  try {
    db::TDataSet::DoOnNewRecord();
  } catch (...) {
    CancelData();
    throw;
  }
  if (!IsMasterActive() || FMasterFields.empty() || FDetailFields.empty()) return;
  db::TDataSet* master = FDataLink->DataSource()->DataSet();
  // New detail records belong to the master's current record.
  for (const auto& [masterName, detailName] : linkFieldPairs()) {
    db::TField* masterField = master->FindField(masterName);
    db::TField* detailField = FindField(detailName);
    if (masterField == nullptr || detailField == nullptr || detailField->ReadOnly()) continue;
    auto* large = dynamic_cast<db::TLargeintField*>(detailField);
    // A null has no integer form, so it goes through SetValue in the other branch instead of being
    // read as a 64-bit number.
    if (large != nullptr && !masterField->IsNull()) large->SetAsLargeInt(masterField->AsVariant().AsInt64());
    else detailField->SetValue(masterField->AsVariant());
  }
}

}  // namespace velmora::dac
