/*
 * Holds query parameters as a type tag plus a variant, and converts between the two on demand. The
 * typed setters go through one helper that stamps tag, value and bound flag together, while the
 * getters convert the held variant when read and return a neutral value when there is none. Fields
 * and other parameters can be copied in, and a value can be pushed back out to a field. The
 * collection part finds parameters by name, without regard to case, and reads, writes, copies or
 * compares them as a group.
 */
#include <algorithm>

#include "platform/db/DB.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Strings.h"

namespace velmora::db {

using namespace velmora::rtl;

namespace {

// Picks the tag for a parameter that has none yet. Currency maps to ftBCD here, whereas
// SetAsCurrency stamps ftCurrency, so the same amount can carry different tags depending on how it
// was set. Kinds without a match, null included, give ftUnknown.
TFieldType dataTypeOfVariant(const Variant& value) {
  TVarType type = value.VarType();
  if (type == VarFMTBcd()) return ftFMTBcd;
  if (type == VarSQLTimeStamp()) return ftTimeStamp;
  if (type == VarSQLTimeStampOffset()) return ftTimeStampOffset;
  if (type == (varArray | varByte)) return ftBlob;
  switch (type) {
    case varSmallint: return ftSmallint;
    case varInteger: return ftInteger;
    case varShortInt: return ftShortint;
    case varByte: return ftByte;
    case varWord: return ftWord;
    case varLongWord: return ftLongWord;
    case varInt64:
    case varUInt64: return ftLargeint;
    case varSingle: return ftSingle;
    case varDouble: return ftFloat;
    case varCurrency: return ftBCD;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varString: return ftString;
    case varOleStr:
    case varUString: return ftWideString;
    default: return ftUnknown;
  }
}

// Memo types count as text here and as blobs in isBlobType. AssignTo depends on that overlap to
// tell character blobs from binary ones.
bool isTextType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftFixedWideChar ||
         type == ftMemo || type == ftFmtMemo || type == ftWideMemo || type == ftOraClob || type == ftGuid;
}

bool isBlobType(TFieldType type) {
  return type == ftBlob || type == ftGraphic || type == ftTypedBinary || type == ftOraBlob || type == ftMemo ||
         type == ftFmtMemo || type == ftWideMemo || type == ftOraClob;
}

}  // namespace

TParam::TParam(TCollection* owner) : TCollectionItem(owner) {}

TParam::TParam(TParams* owner, TParamType paramType) : TCollectionItem(owner), paramType_(paramType) {}

// Yields null when the item belongs to no collection or to one that is not a TParams.
TParams* TParam::Params() const { return dynamic_cast<TParams*>(Collection()); }

// Overwrites the tag whatever it was before and marks the parameter bound, even if the value
// passed is null.
void TParam::setTypedValue(TFieldType type, const Variant& value) {
  dataType_ = type;
  value_ = value;
  bound_ = true;
}

Variant TParam::Value() const { return value_; }

// The tag is inferred only while it is still unknown; later values are stored as given, without
// conversion. An ftInteger parameter handed a string stays ftInteger and holds the string until a
// getter converts it.
void TParam::SetValue(const Variant& value) {
  if (dataType_ == ftUnknown) dataType_ = dataTypeOfVariant(value);
  value_ = value;
  bound_ = !VarIsEmpty(value);
}

bool TParam::IsNull() const { return VarIsClear(value_); }

// Drops the value only: the tag and the bound flag keep their settings.
void TParam::Clear() { value_ = Null(); }

// Setting the tag already in place returns early, so it does not re-convert a value whose variant
// kind differs from the tag.
void TParam::SetDataType(TFieldType type) {
  if (type == dataType_) return;
  dataType_ = type;
  if (VarIsClear(value_)) return;
  // A held value follows the new type when it can; one that cannot is dropped.
  try {
    switch (type) {
      case ftString:
      case ftFixedChar:
      case ftWideString:
      case ftFixedWideChar:
      case ftMemo:
      case ftWideMemo:
        value_ = Variant(value_.AsString());
        break;
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftShortint:
      case ftByte:
      case ftAutoInc:
        value_ = Variant(value_.AsInteger());
        break;
      // Unsigned 32-bit values go through 64 bits because 3000000000, for example, does not fit a
      // signed Integer.
      case ftLargeint:
      case ftLongWord:
        value_ = Variant(static_cast<long long>(value_.AsInt64()));
        break;
      case ftFloat:
      case ftSingle:
      case ftExtended:
        value_ = Variant(value_.AsDouble());
        break;
      case ftCurrency:
      case ftBCD:
        value_ = Variant(value_.AsCurrency());
        break;
      case ftFMTBcd:
        value_ = VarFMTBcdCreate(VarToBcd(value_));
        break;
      case ftBoolean:
        value_ = Variant(value_.AsBoolean());
        break;
      case ftDate:
      case ftTime:
      case ftDateTime:
        value_ = Variant::FromDate(VarToDateTime(value_));
        break;
      case ftTimeStamp:
        value_ = VarSQLTimeStampCreate(VarToSQLTimeStamp(value_));
        break;
      case ftTimeStampOffset:
        value_ = VarSQLTimeStampOffsetCreate(VarToSQLTimeStampOffset(value_));
        break;
      // Types without a case, such as ftBlob, ftFmtMemo or ftGuid, change the tag alone and leave
      // the variant in its old form.
      default:
        break;
    }
  } catch (EVariantError&) {
    // The new tag stays and bound_ is untouched, so a parameter that was bound remains bound, now
    // with null.
    value_ = Null();
  } catch (EConvertError&) {
    value_ = Null();
  }
}

String TParam::AsString() const {
  if (IsNull()) return String();
  // Chosen by the tag, not the variant, so that a parameter tagged Boolean reads as one of these
  // two fixed words.
  if (dataType_ == ftBoolean) return value_.AsBoolean() ? u"True" : u"False";
  return VarToStr(value_);
}
void TParam::SetAsString(const String& value) { setTypedValue(ftString, Variant(value)); }
AnsiString TParam::AsAnsiString() const {
  if (IsNull()) return AnsiString();
  // An ansi variant is returned directly; going through String would convert its bytes by code
  // page and could alter binary data.
  if (value_.VarType() == varString) return value_.AsAnsiString();
  return StringToAnsi(AsString());
}
void TParam::SetAsAnsiString(const AnsiString& value) { setTypedValue(ftString, Variant::FromAnsiString(value)); }
void TParam::SetAsWideString(const String& value) { setTypedValue(ftWideString, Variant(value)); }
void TParam::SetAsFixedChar(const String& value) { setTypedValue(ftFixedChar, Variant(value)); }
Integer TParam::AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
void TParam::SetAsInteger(Integer value) { setTypedValue(ftInteger, Variant(value)); }
void TParam::SetAsSmallInt(SmallInt value) { setTypedValue(ftSmallint, Variant(value)); }
void TParam::SetAsShortInt(ShortInt value) { setTypedValue(ftShortint, Variant(static_cast<signed char>(value))); }
void TParam::SetAsByte(Byte value) { setTypedValue(ftByte, Variant(static_cast<unsigned char>(value))); }
void TParam::SetAsWord(Word value) { setTypedValue(ftWord, Variant(value)); }
// Reading through 64 bits keeps the upper half of the unsigned range. The cast wraps modulo 2^32,
// so a held -1 reads as 4294967295.
LongWord TParam::AsLongWord() const { return IsNull() ? 0 : static_cast<LongWord>(value_.AsInt64()); }
void TParam::SetAsLongWord(LongWord value) { setTypedValue(ftLongWord, Variant(static_cast<unsigned>(value))); }
Int64 TParam::AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
void TParam::SetAsLargeInt(Int64 value) { setTypedValue(ftLargeint, Variant(static_cast<long long>(value))); }
double TParam::AsFloat() const { return IsNull() ? 0.0 : value_.AsDouble(); }
void TParam::SetAsFloat(double value) { setTypedValue(ftFloat, Variant(value)); }
void TParam::SetAsSingle(Single value) { setTypedValue(ftSingle, Variant(value)); }
// The value is held as a double, so precision beyond that is lost where Extended is wider.
void TParam::SetAsExtended(Extended value) { setTypedValue(ftExtended, Variant(static_cast<double>(value))); }
Currency TParam::AsCurrency() const { return IsNull() ? Currency{} : value_.AsCurrency(); }
void TParam::SetAsCurrency(Currency value) { setTypedValue(ftCurrency, Variant(value)); }
void TParam::SetAsBCD(Currency value) { setTypedValue(ftBCD, Variant(value)); }
TBcd TParam::AsFMTBCD() const { return IsNull() ? NullBcd() : VarToBcd(value_); }
void TParam::SetAsFMTBCD(const TBcd& value) { setTypedValue(ftFMTBcd, VarFMTBcdCreate(value)); }
bool TParam::AsBoolean() const { return !IsNull() && value_.AsBoolean(); }
void TParam::SetAsBoolean(bool value) { setTypedValue(ftBoolean, Variant(value)); }
// The date, time and date-time setters pass the whole TDateTime on; only the tag differs, and no
// day or time part is stripped here.
void TParam::SetAsDate(TDateTime value) { setTypedValue(ftDate, Variant::FromDate(value)); }
void TParam::SetAsTime(TDateTime value) { setTypedValue(ftTime, Variant::FromDate(value)); }
// Null reads as 0.0, which is also a valid date-time, so callers that care must test IsNull first.
TDateTime TParam::AsDateTime() const { return IsNull() ? 0.0 : VarToDateTime(value_); }
void TParam::SetAsDateTime(TDateTime value) { setTypedValue(ftDateTime, Variant::FromDate(value)); }

TSQLTimeStamp TParam::AsSQLTimeStamp() const { return IsNull() ? NullSQLTimeStamp() : VarToSQLTimeStamp(value_); }
void TParam::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { setTypedValue(ftTimeStamp, VarSQLTimeStampCreate(value)); }
TSQLTimeStampOffset TParam::AsSQLTimeStampOffset() const {
  return IsNull() ? NullSQLTimeStampOffset() : VarToSQLTimeStampOffset(value_);
}
void TParam::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) {
  setTypedValue(ftTimeStampOffset, VarSQLTimeStampOffsetCreate(value));
}

TBytes TParam::AsBytes() const {
  if (IsNull()) return {};
  if (VarIsArray(value_)) {
    Variant copy = value_;
    TBytes bytes;
    // The bounds come from the array itself and the upper one is inclusive; an array whose high
    // bound lies below its low bound yields no bytes.
    for (Integer i = VarArrayLowBound(copy, 1); i <= VarArrayHighBound(copy, 1); ++i)
      bytes.push_back(static_cast<std::uint8_t>(VarArrayGet(copy, {i}).AsInteger()));
    return bytes;
  }
  // Anything that is not an array is read as text, so an integer 12 gives the two characters '1'
  // and '2', not its binary form.
  AnsiString bytes = value_.VarType() == varString ? value_.AsAnsiString() : StringToAnsi(value_.AsString());
  return TBytes(bytes.begin(), bytes.end());
}
void TParam::SetAsBytes(const TBytes& value) { setTypedValue(ftVarBytes, BytesToVariant(value)); }
void TParam::SetAsMemo(const String& value) { setTypedValue(ftMemo, Variant(value)); }
void TParam::SetAsWideMemo(const String& value) { setTypedValue(ftWideMemo, Variant(value)); }
AnsiString TParam::AsBlob() const {
  TBytes bytes = AsBytes();
  return AnsiString(bytes.begin(), bytes.end());
}
// Raw bytes are carried in an ansi variant, which AsBytes can hand back without a character
// conversion.
void TParam::SetAsBlob(const AnsiString& value) { setTypedValue(ftBlob, Variant::FromAnsiString(value)); }

// A negative size counts as zero and stores an empty blob. Otherwise the buffer must hold at least
// size readable bytes, which are copied.
void TParam::SetBlobData(const void* buffer, Integer size) {
  const auto* bytes = static_cast<const char*>(buffer);
  SetAsBlob(AnsiString(bytes, bytes + std::max(size, 0)));
}

// Reads from the current position to the end without rewinding, so a stream that was just written
// must be repositioned by the caller.
void TParam::LoadFromStream(TStream& stream, TFieldType blobType) {
  AnsiString bytes(static_cast<std::size_t>(stream.Size() - stream.Position()), '\0');
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  if (blobType == ftMemo || blobType == ftFmtMemo || blobType == ftOraClob) {
    setTypedValue(blobType, Variant::FromAnsiString(bytes));
  } else if (blobType == ftWideMemo) {
    // Bytes are paired into 16-bit characters, low byte first: 0x41 0x00 becomes 0x0041. An odd
    // last byte is dropped, so 5 bytes give 2 characters. The unsigned casts stop bytes of 0x80
    // and above from sign-extending into the other half.
    String text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<Char>(static_cast<std::uint8_t>(bytes[2 * i]) | (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    setTypedValue(blobType, Variant(text));
  } else {
    setTypedValue(blobType, Variant::FromAnsiString(bytes));
  }
}

void TParam::LoadFromFile(const String& fileName, TFieldType blobType) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream, blobType);
}

// Unlike SetAsString, this keeps a tag that is already set.
void TParam::SetText(const String& value) { SetValue(Variant(value)); }

// Size in bytes, including a terminator for text: "abc" takes 4 as ftString and 8 as ftWideString.
// ftVarBytes adds two bytes, so 10 bytes of data report 12. Other types depend on the tag and
// size_, not on the value.
Integer TParam::GetDataSize() const {
  switch (dataType_) {
    case ftString:
    case ftFixedChar:
    case ftMemo:
      return static_cast<Integer>(AsAnsiString().size()) + 1;
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo:
      return (static_cast<Integer>(AsString().size()) + 1) * 2;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftOraBlob: {
      Integer size = static_cast<Integer>(AsBytes().size());
      return dataType_ == ftVarBytes ? size + 2 : size;
    }
    default:
      return NativeDataSize(dataType_, size_);
  }
}

// A parameter source copies everything, name and bound flag included; a field source goes through
// AssignField. Other sources are left to the base class.
void TParam::Assign(TPersistent* source) {
  if (auto* param = dynamic_cast<TParam*>(source)) {
    name_ = param->name_;
    dataType_ = param->dataType_;
    paramType_ = param->paramType_;
    bound_ = param->bound_;
    size_ = param->size_;
    precision_ = param->precision_;
    numericScale_ = param->numericScale_;
    value_ = param->value_;
    return;
  }
  if (auto* field = dynamic_cast<TField*>(source)) {
    AssignField(field);
    return;
  }
  TCollectionItem::Assign(source);
}

void TParam::AssignField(TField* field) {
  if (field == nullptr) return;
  name_ = field->FieldName();
  AssignFieldValue(field, field->AsVariant());
}

// The field supplies only the type details; the value may come from elsewhere.
void TParam::AssignFieldValue(TField* field, const Variant& value) {
  if (field == nullptr) return;
  TFieldType type = field->DataType();
  // An auto-increment column is an ordinary integer when passed as a parameter.
  dataType_ = type == ftAutoInc ? ftInteger : type;
  // For other types size_ keeps its earlier value.
  if (isTextType(type) || type == ftBytes || type == ftVarBytes) size_ = field->Size();
  if (auto* bcd = dynamic_cast<TBCDField*>(field)) {
    precision_ = bcd->Precision();
    // For these decimal fields Size gives the number of decimals, hence its use as the scale.
    numericScale_ = bcd->Size();
  } else if (auto* fmt = dynamic_cast<TFMTBCDField*>(field)) {
    precision_ = fmt->Precision();
    numericScale_ = fmt->Size();
  }
  // Written directly rather than through SetValue, so the field's tag stands and the parameter
  // counts as bound even when the value is empty.
  value_ = value;
  bound_ = true;
}

void TParam::AssignTo(TPersistent* dest) {
  if (auto* field = dynamic_cast<TField*>(dest)) {
    // Binary data goes to a blob field as bytes. Text and null take the variant route, leaving the
    // conversion to the field.
    if (isBlobType(field->DataType()) && !IsNull() && !isTextType(dataType_)) field->SetAsBytes(AsBytes());
    else field->SetValue(value_);
    return;
  }
  TCollectionItem::AssignTo(dest);
}

TParams::TParams(TPersistent* owner) : TCollection(TParam::StaticClass()), owner_(owner) {}

// The item class must derive from TParam, because Items and AddParam cast without a check.
TParams::TParams(TPersistent* owner, const TClassInfo& itemClass) : TCollection(itemClass), owner_(owner) {}

TParam* TParams::Items(int index) const { return static_cast<TParam*>(TCollection::Items(index)); }

TParam* TParams::AddParam() { return static_cast<TParam*>(TCollection::Add()); }

// Duplicate names are not rejected; FindParam returns the first match, so a later namesake is
// reachable only by index.
TParam* TParams::CreateParam(TFieldType type, const String& name, TParamType paramType) {
  TParam* param = AddParam();
  param->SetName(name);
  param->SetDataType(type);
  param->SetParamType(paramType);
  return param;
}

TParam* TParams::FindParam(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

// Raises a database error instead of returning null, which lets the list methods below use the
// results unchecked.
TParam* TParams::ParamByName(const String& name) const {
  TParam* param = FindParam(name);
  if (param == nullptr) DatabaseErrorFmt(u"Parameter '%s' not found", {name}, dynamic_cast<TComponent*>(owner_));
  return param;
}

// Matches by name, not position. Source entries without a counterpart are skipped, and parameters
// the source lacks keep their values.
void TParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    TParam* from = source.Items(i);
    TParam* to = FindParam(from->Name());
    if (to == nullptr) continue;
    // Saved first because Assign overwrites it: the target keeps its own direction while taking
    // over the source's type, size, value and bound flag.
    TParamType paramType = to->ParamType();
    to->Assign(from);
    to->SetParamType(paramType);
  }
}

std::vector<TParam*> TParams::GetParamList(const String& names) const {
  std::vector<TParam*> list;
  std::size_t start = 0;
  // Splits on semicolons, trimming names and skipping blanks, so "A; B;" yields A and B. The final
  // step sets start to one past the length, which ends the loop. A repeated name appears twice in
  // the list.
  while (start <= names.size()) {
    std::size_t end = names.find(u';', start);
    if (end == String::npos) end = names.size();
    String name = Trim(names.substr(start, end - start));
    if (!name.empty()) list.push_back(ParamByName(name));
    start = end + 1;
  }
  return list;
}

Variant TParams::ParamValues(const String& names) const {
  std::vector<TParam*> list = GetParamList(names);
  // One name returns the bare value; several names, or none, return an array in the order of the
  // names.
  if (list.size() == 1) return list[0]->Value();
  std::vector<Variant> values;
  for (TParam* param : list) values.push_back(param->Value());
  return VarArrayOf(values);
}

void TParams::SetParamValues(const String& names, const Variant& values) {
  // All names are resolved before anything is written, so an unknown name raises with no parameter
  // changed.
  std::vector<TParam*> list = GetParamList(names);
  if (list.size() == 1) {
    list[0]->SetValue(values);
    return;
  }
  // With several names, values must be an array indexed from 0 in the same order as the names.
  for (std::size_t i = 0; i < list.size(); ++i) list[i]->SetValue(VarArrayGet(values, {static_cast<Integer>(i)}));
}

// Compares by position, so the same parameters in another order are unequal. Size, precision and
// scale are not considered.
bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    TParam* a = Items(i);
    TParam* b = other.Items(i);
    if (!SameText(a->Name(), b->Name()) || a->DataType() != b->DataType() || a->ParamType() != b->ParamType() ||
        a->Bound() != b->Bound() || !VarSameValue(a->Value(), b->Value()))
      return false;
  }
  return true;
}

}  // namespace velmora::db
