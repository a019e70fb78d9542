// The query dataset's keys: FindKey, FindNearest and GotoCurrent over the record set's key
// fields, and the record kept when filtering changes.
#include "dac/access/DBAccessDataSet.h"

#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {
// An argument of FindKey as a key value: objects and references are no key values.
rtl::Variant keyValue(const rtl::Variant& Value, std::size_t Position, rtl::TComponent* Component) {
  const rtl::TVarType type = Value.VarType();
  if (type == rtl::varObject && Value.AsObject() == nullptr) return rtl::Variant();
  if (type == rtl::varObject || (type & rtl::varByRef) != 0 || type == rtl::varDispatch || type == rtl::varUnknown)
    db::DatabaseError(rtl::StringReplace(SInvalidKeyValue, u"%s", rtl::IntToStr(static_cast<Integer>(Position))),
                      Component);
  return Value;
}

String namesOf(const std::vector<TFieldDesc*>& Descs) {
  String names;
  for (const TFieldDesc* desc : Descs) names += (names.empty() ? u"" : u";") + desc->Name();
  return names;
}
}  // namespace

bool TCustomDADataSet::FindKey(const std::vector<rtl::Variant>& KeyValues) {
  CheckBrowseMode();
  TFieldDescArray keys;
  if (FIRecordSet != nullptr) FIRecordSet->GetKeyFieldDescs(keys);
  if (keys.empty()) db::DatabaseError(SKeyFieldsRequired, this);
  if (KeyValues.empty()) db::DatabaseError(rtl::StringReplace(SInvalidKeyValue, u"%s", u"0"), this);
  rtl::Variant values;
  if (keys.size() == 1) {
    values = keyValue(KeyValues[0], 0, this);
  } else {
    std::vector<rtl::Variant> items(keys.size());
    for (std::size_t i = 0; i < keys.size() && i < KeyValues.size(); ++i) items[i] = keyValue(KeyValues[i], i, this);
    values = rtl::VarArrayOf(items);
  }
  return LocateEx(namesOf(keys), values, FFindKeyOptions);
}

void TCustomDADataSet::FindNearest(const std::vector<rtl::Variant>& KeyValues) {
  FFindKeyOptions = {lxNearest};
  try {
    FindKey(KeyValues);
  } catch (...) {
    FFindKeyOptions = {};
    throw;
  }
  FFindKeyOptions = {};
}

void TCustomDADataSet::GetKeyDescsAndFields(std::vector<TFieldDesc*>& Descs, std::vector<db::TField*>& Fields) {
  VELMORA_ASSERT(FIRecordSet != nullptr, u"DBAccess: keys without a record set");
  Descs.clear();
  Fields.clear();
  FIRecordSet->GetKeyFieldDescs(Descs);
  if (Descs.empty()) {
    TFieldDescArray data;
    FIRecordSet->GetDataFieldDescs(data);
    for (TFieldDesc* desc : data)
      if (!desc->IsBlob() && !desc->IsObject()) Descs.push_back(desc);
  }
  for (TFieldDesc* desc : Descs) Fields.push_back(GetField(desc));
}

rtl::Variant TCustomDADataSet::GetKeyValues(const std::vector<TFieldDesc*>& Descs) {
  if (Descs.empty()) return rtl::Variant();
  std::vector<rtl::Variant> values(Descs.size());
  if (db::TRecordBuffer buffer = GetActiveRecBuf())
    for (std::size_t i = 0; i < Descs.size(); ++i) Data()->GetFieldAsVariant(*Descs[i], buffer, values[i]);
  return rtl::VarArrayOf(values);
}

void TCustomDADataSet::GotoCurrent(TCustomDADataSet& DataSet) {
  std::vector<TFieldDesc*> descs;
  std::vector<db::TField*> otherFields;
  DataSet.GetKeyDescsAndFields(descs, otherFields);
  std::vector<db::TField*> fields;
  for (const TFieldDesc* desc : descs) fields.push_back(FieldByName(desc->Name()));
  if (fields.empty()) {
    First();
    return;
  }
  rtl::Variant values = DataSet.GetKeyValues(descs);
  // A single key is searched by its value, not by an array of one.
  if (descs.size() == 1) values = rtl::VarArrayGet(values, {0});
  if (!Locate(fields, values, {})) First();
}

void TCustomDADataSet::SetFiltered(bool Value) {
  if (Value == Filtered()) return;
  std::vector<TFieldDesc*> descs;
  std::vector<db::TField*> fields;
  rtl::Variant values;
  if (Active()) {
    GetKeyDescsAndFields(descs, fields);
    values = GetKeyValues(descs);
  }
  TMemDataSet::SetFiltered(Value);
  if (!Active() || descs.empty() || IsEmpty()) return;
  // A single key is searched by its value, not by an array of one.
  if (descs.size() == 1) values = rtl::VarArrayGet(values, {0});
  // A record the filter hides leaves the cursor on the first one.
  LocateByKey(fields, {}, values, descs);
}

}  // namespace velmora::dac
