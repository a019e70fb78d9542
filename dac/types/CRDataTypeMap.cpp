/*
 * Checks and searches the rules that map database types to field types, and turns conversion
 * statuses into error texts. Database types are registered in the global TDBTypeInfos, and AddRule
 * tests a new rule against it before touching the collection, so a type must be registered before
 * a rule can name it. The Detect methods then walk the rules in collection order and return the
 * first match, which makes the order of rules significant. A failed conversion's status finds its
 * message by position in a table that must follow the enum.
 */
#include "dac/types/CRDataTypeMap.h"

#include "platform/rtl/Collation.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::AnsiUpperCase;

// The position is the status value: csValueOutOfRange is 10 and finds "Value is out of range". A
// new status needs its text at the same place, since a missing entry would compile and merely
// leave the last one empty.
const std::array<String, ConvertStatusCount>& ConvertStatusMessages() {
  static const std::array<String, ConvertStatusCount> messages = {
      u"",
      u"Binary value is too long: %s",
      u"String value is too long: %s",
      u"Date or time value was truncated: %s",
      u"Fractional part was truncated: %s",
      u"Invalid binary value: %s",
      u"Invalid blob value: %s",
      u"Value cannot be converted: %s",
      u"%s has invalid scale",
      u"Value is too long: %s",
      u"Value is out of range: %s",
      u"%s is an invalid boolean value",
      u"%s is an invalid GUID value",
      u"%s is an invalid Interval value",
      u"%s is an invalid date or time value",
      u"%s is an invalid SQLTimeStamp value",
      u"%s is an invalid integer value",
      u"%s is an invalid numeric value",
  };
  return messages;
}

// The copy is made on the first call, so later changes to the process settings have no effect
// here. The reference is mutable and shared: a change made through it is seen by later readers.
rtl::TFormatSettings& InternalFormatSettings() {
  static rtl::TFormatSettings settings = [] {
    const rtl::TFormatSettings& process = rtl::FormatSettings();
    rtl::TFormatSettings own{};
    own.ShortDateFormat = process.ShortDateFormat;
    own.LongTimeFormat = process.LongTimeFormat;
    own.DateSeparator = process.DateSeparator;
    own.TimeSeparator = process.TimeSeparator;
    own.DecimalSeparator = process.DecimalSeparator;
    own.TimeAMString = process.TimeAMString;
    own.TimePMString = process.TimePMString;
    return own;
  }();
  return settings;
}

EDataTypeMappingError::EDataTypeMappingError() : rtl::Exception(u"Unexpected data type mapping error") {}

EDataMappingError MakeDataMappingError(const String& FieldName, TConvertStatus Status, const String& ValueText) {
  // The status indexes the table directly, so it must be one of the enum's values.
  const String message = rtl::Format(ConvertStatusMessages()[Status], {rtl::Variant(ValueText)});
  return EDataMappingError(u"Field: " + FieldName + u"\r\n" + message);
}

// ---- TDBTypeInfos
// ---------------------------------------------------------------------

TDBTypeInfo::TDBTypeInfo(Word DBType, const String& Name, bool Length, bool Scale)
    : FDBType(DBType), FName(Name), FLength(Length), FScale(Scale) {}

TDBTypeInfos::~TDBTypeInfos() { Clear(); }

TDBTypeInfo* TDBTypeInfos::GetTypeInfo(Integer Index) const {
  // The cast is unchecked; it holds because Add, the one method that fills the list, puts in
  // nothing but TDBTypeInfo.
  return static_cast<TDBTypeInfo*>(FTypeInfos.Items(Index));
}

void TDBTypeInfos::Add(Word DBType, const String& Name, bool Length, bool Scale) {
  if (FindTypeInfo(DBType) != nullptr) return;
  FTypeInfos.Add(new TDBTypeInfo(DBType, Name, Length, Scale));
}

void TDBTypeInfos::Delete(Integer Index) { FTypeInfos.Delete(Index); }

void TDBTypeInfos::Clear() { FTypeInfos.Clear(); }

// Scans in registration order, which also gives Add its test for duplicates.
TDBTypeInfo* TDBTypeInfos::FindTypeInfo(Word DBType) const {
  for (Integer i = 0; i < Count(); ++i)
    if (GetTypeInfo(i)->DBType() == DBType) return GetTypeInfo(i);
  return nullptr;
}

TDBTypeInfo* TDBTypeInfos::FindTypeInfo(const String& Name, Word DBProvider) const {
  // Spaces around the requested name and differences of case do not matter; the registered names
  // are compared untrimmed.
  const String wanted = AnsiUpperCase(rtl::Trim(Name));
  for (Integer i = 0; i < Count(); ++i) {
    TDBTypeInfo* info = GetTypeInfo(i);
    // Provider 0 searches across providers, in which case the earliest registration of a name
    // wins.
    if (DBProvider != 0 && info->DBProvider() != DBProvider) continue;
    if (AnsiUpperCase(info->Name()) == wanted) return info;
  }
  return nullptr;
}

std::unique_ptr<EInvalidDBTypeMapping> TDBTypeInfos::Check(Word DBType, Integer LengthMin, Integer LengthMax,
                                                           Integer ScaleMin, Integer ScaleMax,
                                                           bool IsDBTypeRequired) const {
  // Type 0 means that the rule names no type. AddRule allows this only if the rule has a field
  // name, as it would otherwise have nothing to match on.
  if (DBType == 0) {
    if (IsDBTypeRequired) return std::make_unique<EInvalidDBTypeMapping>(u"Database type is not defined");
    return nullptr;
  }
  const TDBTypeInfo* info = FindTypeInfo(DBType);
  if (info == nullptr)
    return std::make_unique<EInvalidDBTypeMapping>(
        rtl::Format(u"Unsupported database type: %s", {rtl::Variant(rtl::IntToStr(DBType))}));
  // A limit of -1 means not given, so just a real limit conflicts with a type that has no length.
  if (!info->Length() && (LengthMin != -1 || LengthMax != -1))
    return std::make_unique<EInvalidDBTypeMapping>(
        rtl::Format(u"Length cannot be specified for the \"%s\" database type", {rtl::Variant(info->Name())}));
  if (!info->Scale() && (ScaleMin != -1 || ScaleMax != -1))
    return std::make_unique<EInvalidDBTypeMapping>(
        rtl::Format(u"Scale cannot be specified for the \"%s\" database type", {rtl::Variant(info->Name())}));
  return nullptr;
}

TDBTypeInfos& GlobalDBTypeInfos() {
  static TDBTypeInfos infos;
  return infos;
}

// ---- Map rules
// ------------------------------------------------------------------------

TMapRule::TMapRule(rtl::TCollection* Owner) : TCollectionItem(Owner) {}

void TMapRule::AssignTo(rtl::TPersistent* Dest) {
  auto* rule = dynamic_cast<TMapRule*>(Dest);
  // The cast gives null for a null or foreign destination, and nothing is copied.
  if (rule == nullptr) return;
  rule->FFieldName = FFieldName;
  rule->FDBType = FDBType;
  rule->FDBLengthMin = FDBLengthMin;
  rule->FDBLengthMax = FDBLengthMax;
  rule->FDBScaleMin = FDBScaleMin;
  rule->FDBScaleMax = FDBScaleMax;
  rule->FFieldLength = FFieldLength;
  rule->FFieldScale = FFieldScale;
  rule->FFormat = FFormat;
  rule->FIgnoreErrors = FIgnoreErrors;
}

void TCRMapRule::AssignTo(rtl::TPersistent* Dest) {
  TMapRule::AssignTo(Dest);
  // A destination that is only a TMapRule still receives the common values from the base call.
  if (auto* rule = dynamic_cast<TCRMapRule*>(Dest)) rule->FDataType = FDataType;
}

TConverterManager* TCRMapRules::GetConverterManager() const {
  // A derived collection must override this, because AddRule calls it for date and time rules that
  // come without a format.
  VELMORA_ASSERT(false, u"CRDataTypeMap: the rule collection has no converter manager");
  return nullptr;
}

namespace {

// The type must be equal, while -1 on either side switches a limit off. With limits 10 and 20, a
// length of 15 matches, 25 does not, and an unknown length of -1 matches.
bool MatchDBType(const TMapRule& Rule, Integer DBType, Integer DBLength, Integer DBScale) {
  if (Rule.DBType() != DBType) return false;
  if (DBLength != -1) {
    if (Rule.DBLengthMin() != -1 && DBLength < Rule.DBLengthMin()) return false;
    if (Rule.DBLengthMax() != -1 && DBLength > Rule.DBLengthMax()) return false;
  }
  if (DBScale != -1) {
    if (Rule.DBScaleMin() != -1 && DBScale < Rule.DBScaleMin()) return false;
    if (Rule.DBScaleMax() != -1 && DBScale > Rule.DBScaleMax()) return false;
  }
  return true;
}

}  // namespace

TCRMapRule* TCRMapRules::AddRule(const String& FieldName, Word DBType, Integer DBLengthMin, Integer DBLengthMax,
                                 Integer DBScaleMin, Integer DBScaleMax, Word DataType, Integer FieldLength,
                                 Integer FieldScale, bool IgnoreErrors, const String& Format) {
  // The check runs before Add, so a rejected rule leaves no half-filled item in the collection.
  if (auto error =
          GlobalDBTypeInfos().Check(DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, FieldName.empty())) {
    if (FIgnoreInvalidRules) return nullptr;
    throw EInvalidDBTypeMapping(*error);
  }
  String format = Format;
  // An explicit format wins; the manager's defaults serve date and time types only, and other
  // types keep an empty format.
  if (format.empty()) {
    if (DataType == dtDate)
      format = GetConverterManager()->GetDateFormat();
    else if (DataType == dtTime)
      format = GetConverterManager()->GetTimeFormat();
    else if (DataType == dtDateTime || DataType == dtSQLTimeStamp || DataType == dtSQLTimeStampOffset)
      format = GetConverterManager()->GetDateTimeFormat();
  }
  // The cast relies on the collection having been created with TCRMapRule or a descendant as its
  // item class.
  auto* rule = static_cast<TCRMapRule*>(Add());
  rule->SetFieldName(FieldName);
  rule->SetDBType(DBType);
  rule->SetDBLengthMin(DBLengthMin);
  rule->SetDBLengthMax(DBLengthMax);
  rule->SetDBScaleMin(DBScaleMin);
  rule->SetDBScaleMax(DBScaleMax);
  rule->SetDataType(DataType);
  rule->SetFieldLength(FieldLength);
  rule->SetFieldScale(FieldScale);
  rule->SetIgnoreErrors(IgnoreErrors);
  rule->SetFormat(format);
  return rule;
}

TCRMapRule* TCRMapRules::DetectFieldNameMapRule(const String& FieldName, Integer DBType, Integer DBLength,
                                                Integer DBScale) const {
  const String wanted = AnsiUpperCase(FieldName);
  for (int i = 0; i < Count(); ++i) {
    TCRMapRule* rule = GetItem(i);
    if (rule->FieldName().empty() || AnsiUpperCase(rule->FieldName()) != wanted) continue;
    // A rule with a field name but no type matches that field whatever its type, length and scale,
    // so such a rule hides later, more specific ones for the same field.
    if (rule->DBType() == 0 || MatchDBType(*rule, DBType, DBLength, DBScale)) return rule;
  }
  return nullptr;
}

TCRMapRule* TCRMapRules::DetectDBTypeMapRule(Integer DBType, Integer DBLength, Integer DBScale) const {
  for (int i = 0; i < Count(); ++i) {
    TCRMapRule* rule = GetItem(i);
    // Rules without a type are passed over, as they can apply only through a field name.
    if (rule->DBType() != 0 && MatchDBType(*rule, DBType, DBLength, DBScale)) return rule;
  }
  return nullptr;
}

}  // namespace velmora::dac
