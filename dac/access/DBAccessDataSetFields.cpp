// The query dataset's field definitions under data type map rules, and its blob streams.
#include "dac/access/DBAccessDataSet.h"

#include "dac/access/DAMapRules.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/types/CRDataTypeMap.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {
// "(length)" or "(length,scale)"; nothing for a zero length.
String sizeText(Integer Length, Integer Scale) {
  // The scale counts only when there is a length: 30 and 0 give "(30)", 10 and 2 give "(10,2)",
  // but 0 and 4 give an empty text.
  if (Length == 0) return String();
  String text = u"(" + rtl::IntToStr(Length);
  if (Scale != 0) text += u"," + rtl::IntToStr(Scale);
  return text + u")";
}
}  // namespace

// Has three outcomes: a rule with a converter takes type and sizes from the mapping, a rule
// without one raises an error, and everything else goes to the base method. The order matters,
// because the error branch relies on the converter case having returned already.
db::TFieldType TCustomDADataSet::GetFieldDefInfo(const TFieldDesc& FieldDesc, Integer& Size, Integer& Length,
                                                 Integer& Scale) const {
  const auto* desc = dynamic_cast<const TCRFieldDesc*>(&FieldDesc);
  VELMORA_ASSERT(desc != nullptr, u"DBAccess: field definitions from a descriptor of no record set");
  if (desc->FMapRule != nullptr && desc->FOnDemandConverter != nullptr) {
    const db::TFieldType type = GetFieldTypeOf(desc->FOnDemandConverter->DestDataType());
    // The sizes come from the mapping, not from desc->Length() and desc->Scale(), which still
    // describe the database column.
    Size = GetFieldDefSize(type, desc->FMapLength);
    Length = desc->FMapLength;
    Scale = desc->FMapScale;
    return type;
  }
  // A rule that gets this far has no converter. When invalid rules are ignored, the column is
  // defined by the base method as if it had no rule.
  if (desc->FMapRule != nullptr && !FDataTypeMap->IgnoreInvalidRules()) {
    // The lookup may find nothing; the message then shows the raw type number, so the error can
    // still be raised for a type that is not registered.
    const TDBTypeInfo* dbType = GlobalDBTypeInfos().FindTypeInfo(desc->FDBType);
    const String from = dbType != nullptr ? dbType->Name() + sizeText(desc->Length(), desc->Scale())
                                          : u"Unknown(" + rtl::IntToStr(desc->FDBType) + u")";
    const TCRMapRule& rule = *desc->FMapRule;
    const db::TFieldType ruleType = GetFieldTypeOf(rule.DataType());
    const TFieldTypeInfo* fieldType = FieldTypeInfos().FindTypeInfo(ruleType);
    // Negative rule sizes are clamped to 0 so that sizeText leaves them out: length -1 gives the
    // bare type name, length 10 with scale -1 gives "(10)".
    const String to = fieldType != nullptr ? fieldType->Name() + sizeText(std::max(rule.FieldLength(), 0),
                                                                          std::max(rule.FieldScale(), 0))
                                           : u"Unknown(" + rtl::IntToStr(static_cast<Integer>(ruleType)) + u")";
    throw EUnsupportedDataTypeMapping(u"Unsupported data type mapping: \"" + from + u"\" to \"" + to + u"\"");
  }
  return TMemDataSet::GetFieldDefInfo(FieldDesc, Size, Length, Scale);
}

// Adjusts the line ends of a memo's stored text before the base method creates the stream, so the
// stream is made over the converted blob.
std::unique_ptr<rtl::TStream> TCustomDADataSet::CreateBlobStream(db::TField* Field, db::TBlobStreamMode Mode) {
  // A field that belongs to another dataset is matched by its name here, because the field object
  // itself is not one of this dataset's.
  TBlob* blob = Field->DataSet() == this ? GetBlob(Field) : GetBlob(Field->FieldName());
  const db::TFieldType type = Field->DataType();
  const bool memo = type == db::ftMemo || type == db::ftFmtMemo || type == db::ftOraClob || type == db::ftWideMemo;
  TCustomDAConnection* connection = UsedConnection();
  // bmWrite alone skips the conversion; a stream opened for both reading and writing still gets
  // it.
  if (blob != nullptr && Mode != db::bmWrite && memo && connection != nullptr && connection->ConvertEOL()) {
    // The conversion shows the stored value differently; it is no edit to roll back.
    const bool rollback = blob->RollbackEnabled();
    blob->DisableRollback();
    try {
      blob->AddCR();
    } catch (...) {
      // Rollback comes back on the failing path too, and only if it was on before; a blob that had
      // it off must not have it switched on here.
      if (rollback) blob->EnableRollback();
      throw;
    }
    if (rollback) blob->EnableRollback();
  }
  return TMemDataSet::CreateBlobStream(Field, Mode);
}

// ---- field information by name ----

namespace {
constexpr const char16_t* SFieldNotFound = u"Field %s not found";

// Integer, float and BCD columns have a precision and scale.
bool isNumeric(Word DataType) {
  return DataType == dtInt32 || DataType == dtInt64 || DataType == dtSingle || DataType == dtFloat ||
         DataType == dtBCD || DataType == dtFMTBCD;
}
}  // namespace

// Looks the name up in the record set, so it needs one even if the caller only wants a type. The
// result refers to the record set's own descriptor, not to a copy.
const TFieldDesc& TCustomDADataSet::fieldDescByName(const String& FieldName) const {
  if (FIRecordSet == nullptr) throw rtl::Exception(rtl::StringReplace(SFieldNotFound, u"%s", FieldName));
  return *FIRecordSet->FieldByName(FieldName);
}

// Finds a column by its actual name and its table, both compared without regard to case; the first
// match wins. No match gives null, while a dataset without a record set raises an error.
TFieldDesc* TCustomDADataSet::GetFieldDesc(const String& FieldName, const String& TableName) const {
  if (FIRecordSet == nullptr) throw rtl::Exception(rtl::StringReplace(SFieldNotFound, u"%s", FieldName));
  TFieldDescs& fields = FIRecordSet->Fields();
  for (Integer i = 0; i < fields.Count(); ++i) {
    auto* desc = dynamic_cast<TCRFieldDesc*>(fields.Items(i));
    // Columns with no table information cannot match a table name, so they are passed over.
    if (desc == nullptr || desc->FTableInfo == nullptr) continue;
    if (rtl::SameText(desc->ActualName(), FieldName) && rtl::SameText(desc->FTableInfo->TableName(), TableName))
      return desc;
  }
  return nullptr;
}

Word TCustomDADataSet::GetDataType(const String& FieldName) const { return fieldDescByName(FieldName).DataType(); }

// For numeric columns the descriptor's length is the precision. Other types give 0, so a string
// column of length 30 reports 0 and not 30.
Integer TCustomDADataSet::GetFieldPrecision(const String& FieldName) const {
  const TFieldDesc& desc = fieldDescByName(FieldName);
  return isNumeric(desc.DataType()) ? desc.Length() : 0;
}

// The name is resolved first, so that step runs even when there is no current record; only then
// does a missing record buffer give null. The type is checked after that.
TSharedObject* TCustomDADataSet::GetFieldObject(const String& FieldName) const {
  const TFieldDesc& desc = fieldDescByName(FieldName);
  db::TRecordBuffer buffer = GetActiveRecBuf();
  if (buffer == nullptr) return nullptr;
  // Heap strings are complex too, but their slot holds no object.
  const Word type = desc.DataType();
  if (!desc.IsComplex() || type == dtExtAStr || type == dtExtWStr || type == dtExtVarBytes)
    db::DatabaseError(u"Field is not BLOB");
  return ReadObjectSlot(buffer, desc.Offset());
}

Integer TCustomDADataSet::GetFieldScale(const String& FieldName) const {
  const TFieldDesc& desc = fieldDescByName(FieldName);
  return isNumeric(desc.DataType()) ? desc.Scale() : 0;
}

void TCustomDADataSet::GetKeyFieldNames(rtl::TStrings& List) {
  // A closed dataset leaves the caller's list as it was; it is not cleared.
  if (!Active()) return;
  TFieldDescArray keys;
  FIRecordSet->GetKeyFieldDescs(keys);
  List.BeginUpdate();
  // EndUpdate must run once for the BeginUpdate above on both paths, or the list would stay in its
  // updating state.
  try {
    List.Clear();
    for (const TFieldDesc* desc : keys) List.Add(desc->ActualName());
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

}  // namespace velmora::dac
