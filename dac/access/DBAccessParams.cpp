// Parameters: single values, blob objects and DML arrays.
#include "dac/access/DBAccessParams.h"

#include "dac/access/DAMapRules.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

using namespace velmora::rtl;
using namespace velmora::db;

namespace {

// The framework's own field types end below this; larger ones travel as "ExtDataType".
constexpr int firstExtDataType = 52;
// Field type numbers a stored "ExtDataType" may hold.
constexpr int lastFieldTypeNumber = 255;

bool isDateKind(TFieldType Type) { return Type == ftDate || Type == ftTime || Type == ftDateTime; }

// Date, time or date-and-time text as the framework formats them.
String dateText(TFieldType Type, TDateTime Value) {
  switch (Type) {
    case ftDate: return DateToStr(Value);
    case ftTime: return TimeToStr(Value);
    default: return DateTimeToStr(Value);
  }
}

}  // namespace

TFieldType VarTypeToDataType(TVarType VarType) {
  if (VarType == VarSQLTimeStamp()) return ftTimeStamp;
  if (VarType == VarSQLTimeStampOffset()) return ftTimeStampOffset;
  if (VarType == VarFMTBcd()) return ftFMTBcd;
  switch (VarType) {
    case varSmallint: return ftSmallint;
    case varInteger: return ftInteger;
    case varSingle: return db::ftSingle;
    case varDouble: return ftFloat;
    case varCurrency: return ftBCD;
    case varDate: return ftDateTime;
    case varOleStr:
    case varUString: return ftWideString;
    case varBoolean: return ftBoolean;
    case varShortInt: return ftShortint;
    case varByte: return ftByte;
    case varWord: return ftWord;
    case varLongWord: return ftLongWord;
    case varInt64: return ftLargeint;
    case varString: return ftString;
    default: return ftUnknown;
  }
}

// ---- TDAParamValue ----

TFieldType TDAParamValue::GetDataType() const { return FParam->DataType(); }

void TDAParamValue::SetDataType(TFieldType Value) { FParam->SetDataType(Value); }

bool TDAParamValue::isArray() const { return FParam->FValueCount > 1; }

Variant TDAParamValue::element() const { return VarArrayGet(FParam->FDataPtr, {FIndex}); }

void TDAParamValue::putElement(const Variant& Value) { VarArrayPut(FParam->FDataPtr, Value, {FIndex}); }

void TDAParamValue::CheckDataType(TFieldType Type, std::initializer_list<TFieldType> Compatible) const {
  const TFieldType current = FParam->DataType();
  if (current == ftUnknown) {
    FParam->SetDataType(Type);
    return;
  }
  if (current == Type) return;
  for (TFieldType type : Compatible)
    if (current == type) return;
  throw Exception(SDifferentDataType);
}

void TDAParamValue::CheckBlobDataType(TFieldType Type) const {
  const TFieldType current = FParam->DataType();
  if (current == ftUnknown) {
    FParam->SetDataType(Type);
    return;
  }
  if (current != Type && !FParam->IsBlobDataType(current)) throw Exception(SDifferentDataType);
}

namespace {

// Single-value writers the element accessor forwards to, each the parameter's own setter.
void setSmallInt(TDAParam& P, const Variant& V) { P.SetAsSmallInt(static_cast<SmallInt>(V.AsInteger())); }
void setInteger(TDAParam& P, const Variant& V) { P.SetAsInteger(V.AsInteger()); }
void setWord(TDAParam& P, const Variant& V) { P.SetAsWord(static_cast<Word>(V.AsInteger())); }
void setShortInt(TDAParam& P, const Variant& V) { P.SetAsShortInt(static_cast<ShortInt>(V.AsInteger())); }
void setByte(TDAParam& P, const Variant& V) { P.SetAsByte(static_cast<Byte>(V.AsInteger())); }

}  // namespace

void TDAParamValue::SetAsSmallInt(SmallInt Value) {
  CheckDataType(ftSmallint, {ftWord, ftInteger, ftLargeint, ftLongWord});
  if (isArray()) putElement(Variant(static_cast<short>(Value)));
  else setSmallInt(*FParam, Variant(static_cast<short>(Value)));
}

SmallInt TDAParamValue::GetAsSmallInt() const { return static_cast<SmallInt>(GetAsInteger()); }

void TDAParamValue::SetAsInteger(Integer Value) {
  CheckDataType(ftInteger, {ftLargeint, ftLongWord});
  if (isArray()) putElement(Variant(Value));
  else setInteger(*FParam, Variant(Value));
}

Integer TDAParamValue::GetAsInteger() const {
  if (!isArray()) return FParam->AsInteger();
  const Variant value = element();
  return VarIsClear(value) ? 0 : value.AsInteger();
}

void TDAParamValue::SetAsWord(Word Value) {
  CheckDataType(ftWord, {ftSmallint, ftInteger, ftLargeint, ftLongWord});
  if (isArray()) putElement(Variant(static_cast<unsigned short>(Value)));
  else setWord(*FParam, Variant(static_cast<unsigned short>(Value)));
}

void TDAParamValue::SetAsShortInt(ShortInt Value) {
  CheckDataType(ftShortint, {ftByte, ftWord, ftInteger, ftLargeint, ftLongWord});
  if (isArray()) putElement(Variant(static_cast<signed char>(Value)));
  else setShortInt(*FParam, Variant(static_cast<signed char>(Value)));
}

void TDAParamValue::SetAsByte(Byte Value) {
  CheckDataType(ftByte, {ftShortint, ftWord, ftInteger, ftLargeint, ftLongWord});
  if (isArray()) putElement(Variant(static_cast<unsigned char>(Value)));
  else setByte(*FParam, Variant(static_cast<unsigned char>(Value)));
}

Int64 TDAParamValue::GetAsLargeInt() const {
  if (!isArray()) return FParam->AsLargeInt();
  const Variant value = element();
  return VarIsClear(value) ? 0 : value.AsInt64();
}

void TDAParamValue::SetAsLargeInt(Int64 Value) {
  CheckDataType(ftLargeint, {ftLongWord});
  if (isArray()) putElement(Variant(static_cast<long long>(Value)));
  else FParam->SetAsLargeInt(Value);
}

LongWord TDAParamValue::GetAsLongWord() const { return static_cast<LongWord>(GetAsLargeInt()); }

void TDAParamValue::SetAsLongWord(LongWord Value) {
  CheckDataType(ftLongWord, {ftLargeint});
  if (isArray()) putElement(Variant(static_cast<unsigned>(Value)));
  else FParam->SetAsLongWord(Value);
}

String TDAParamValue::GetAsString() const {
  if (!isArray()) return FParam->AsWideString();
  const Variant value = element();
  if (FParam->IsBlobDataType()) {
    auto* object = dynamic_cast<TBlob*>(TSharedObject::FromVariant(value));
    return object != nullptr ? object->AsWideString() : String();
  }
  if (VarIsClear(value)) return String();
  if (isDateKind(FParam->DataType())) return dateText(FParam->DataType(), VarToDateTime(value));
  return value.AsString();
}

void TDAParamValue::SetAsString(const String& Value) {
  CheckDataType(ftString, {ftFixedChar, ftWideString, ftFixedWideChar});
  const TFieldType type = FParam->DataType();
  if (type != ftWideString && type != ftFixedWideChar) FParam->SetDataType(ftWideString);
  if (isArray()) putElement(Variant(Value));
  else FParam->SetAsWideString(Value);
}

AnsiString TDAParamValue::GetAsAnsiString() const { return StringToAnsi(GetAsString()); }

void TDAParamValue::SetAsAnsiString(const AnsiString& Value) {
  CheckDataType(ftString, {ftFixedChar});
  if (isArray()) putElement(Variant::FromAnsiString(Value));
  else FParam->SetAsAnsiString(Value);
}

void TDAParamValue::SetAsWideString(const String& Value) {
  CheckDataType(ftWideString, {ftFixedWideChar});
  if (isArray()) putElement(Variant(Value));
  else FParam->SetAsWideString(Value);
}

bool TDAParamValue::GetAsBoolean() const {
  if (!isArray()) return FParam->AsBoolean();
  const Variant value = element();
  return !VarIsClear(value) && value.AsBoolean();
}

void TDAParamValue::SetAsBoolean(bool Value) {
  CheckDataType(ftBoolean, {});
  if (isArray()) putElement(Variant(Value));
  else FParam->SetAsBoolean(Value);
}

double TDAParamValue::GetAsFloat() const {
  if (!isArray()) return FParam->AsFloat();
  const Variant value = element();
  return VarIsClear(value) ? 0.0 : value.AsDouble();
}

void TDAParamValue::SetAsFloat(double Value) {
  CheckDataType(ftFloat, {});
  if (isArray()) putElement(Variant(Value));
  else FParam->SetAsFloat(Value);
}

Single TDAParamValue::GetAsSingle() const { return static_cast<Single>(GetAsFloat()); }

void TDAParamValue::SetAsSingle(Single Value) {
  CheckDataType(db::ftSingle, {ftFloat});
  if (isArray()) putElement(Variant(Value));
  else FParam->SetAsSingle(Value);
}

Currency TDAParamValue::GetAsCurrency() const {
  if (!isArray()) return FParam->AsCurrency();
  const Variant value = element();
  return VarIsClear(value) ? Currency{} : value.AsCurrency();
}

void TDAParamValue::SetAsCurrency(Currency Value) {
  CheckDataType(ftCurrency, {});
  if (isArray()) putElement(Variant(Value));
  else FParam->SetAsCurrency(Value);
}

Currency TDAParamValue::GetAsBCD() const { return GetAsCurrency(); }

void TDAParamValue::SetAsBCD(Currency Value) {
  CheckDataType(ftBCD, {});
  if (isArray()) putElement(Variant(Value));
  else FParam->SetAsBCD(Value);
}

TBcd TDAParamValue::GetAsFMTBCD() const {
  if (!isArray()) return FParam->AsFMTBCD();
  const Variant value = element();
  return VarIsClear(value) ? NullBcd() : VarToBcd(value);
}

void TDAParamValue::SetAsFMTBCD(const TBcd& Value) {
  CheckDataType(ftFMTBcd, {});
  if (isArray()) putElement(VarFMTBcdCreate(Value));
  else FParam->SetAsFMTBCD(Value);
}

TSQLTimeStamp TDAParamValue::GetAsSQLTimeStamp() const {
  if (!isArray()) return FParam->AsSQLTimeStamp();
  const Variant value = element();
  return VarIsClear(value) ? NullSQLTimeStamp() : VarToSQLTimeStamp(value);
}

void TDAParamValue::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
  CheckDataType(ftTimeStamp, {});
  if (isArray()) putElement(VarSQLTimeStampCreate(Value));
  else FParam->SetAsSQLTimeStamp(Value);
}

TSQLTimeStampOffset TDAParamValue::GetAsSQLTimeStampOffset() const {
  if (!isArray()) return FParam->AsSQLTimeStampOffset();
  const Variant value = element();
  return VarIsClear(value) ? TSQLTimeStampOffset{} : VarToSQLTimeStampOffset(value);
}

void TDAParamValue::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& Value) {
  CheckDataType(ftTimeStampOffset, {});
  if (isArray()) putElement(VarSQLTimeStampOffsetCreate(Value));
  else FParam->SetAsSQLTimeStampOffset(Value);
}

TDateTime TDAParamValue::GetAsDate() const {
  if (!isArray()) return FParam->AsDateTime();
  const Variant value = element();
  return VarIsClear(value) ? 0.0 : VarToDateTime(value);
}

void TDAParamValue::SetAsDate(TDateTime Value) {
  CheckDataType(ftDate, {ftTime, ftDateTime});
  if (isArray()) putElement(Variant::FromDate(Value));
  else FParam->SetAsDate(Value);
}

void TDAParamValue::SetAsTime(TDateTime Value) {
  CheckDataType(ftTime, {ftDate, ftDateTime});
  if (isArray()) putElement(Variant::FromDate(Value));
  else FParam->SetAsTime(Value);
}

void TDAParamValue::SetAsDateTime(TDateTime Value) {
  CheckDataType(ftDateTime, {ftDate, ftTime});
  if (isArray()) putElement(Variant::FromDate(Value));
  else FParam->SetAsDateTime(Value);
}

TBlob* TDAParamValue::elementBlob() {
  auto* object = dynamic_cast<TBlob*>(GetObject());
  VELMORA_ASSERT(object != nullptr, u"DBAccess: the parameter object is not a TBlob");
  return object;
}

void TDAParamValue::SetAsMemo(const String& Value) {
  CheckBlobDataType(ftMemo);
  if (isArray())
    elementBlob()->SetAsWideString(Value);
  else
    FParam->blob()->SetAsWideString(Value);
}

TBytes TDAParamValue::GetAsBytes() const {
  CheckDataType(ftBytes, {ftVarBytes});
  if (!isArray()) return FParam->AsBytes();
  const Variant value = element();
  return VarIsClear(value) ? TBytes{} : VariantToBytes(value);
}

void TDAParamValue::SetAsBytes(const TBytes& Value) {
  CheckDataType(ftBytes, {ftVarBytes});
  if (isArray()) putElement(BytesToVariant(Value));
  else FParam->SetAsBytes(Value);
}

void TDAParamValue::SetAsBlob(const TBytes& Value) {
  CheckBlobDataType(ftBlob);
  if (isArray())
    elementBlob()->SetAsBytes(Value);
  else
    FParam->blob()->SetAsBytes(Value);
}

TBlob* TDAParamValue::GetAsBlobRef() {
  CheckBlobDataType(ftBlob);
  if (!isArray()) return FParam->GetAsBlobRef();
  return dynamic_cast<TBlob*>(GetObject());
}

void TDAParamValue::SetAsBlobRef(TBlob* Value) {
  CheckBlobDataType(ftBlob);
  if (isArray())
    SetObject(Value);
  else
    FParam->SetParamObject(Value);
}

Variant TDAParamValue::GetValue() const {
  if (!isArray()) return FParam->Value();
  const Variant value = element();
  if (FParam->IsBlobDataType()) {
    auto* object = dynamic_cast<TBlob*>(TSharedObject::FromVariant(value));
    if (object == nullptr || object->IsNull()) return Variant::Null();
    return Variant(object->AsWideString());
  }
  return value;
}

void TDAParamValue::SetValue(const Variant& Value) {
  if (VarIsClear(Value)) {
    SetIsNull(true);
    return;
  }
  if (FParam->DataType() == ftUnknown) FParam->SetDataType(VarTypeToDataType(Value.VarType()));
  const TFieldType type = FParam->DataType();
  switch (type) {
    case ftUnknown: SetAsString(Value.AsString()); break;
    case ftString:
    case ftFixedChar: SetAsAnsiString(Value.AsAnsiString()); break;
    case ftWideString:
    case ftFixedWideChar: SetAsWideString(Value.AsString()); break;
    case ftSmallint: SetAsSmallInt(static_cast<SmallInt>(Value.AsInteger())); break;
    case ftInteger: SetAsInteger(Value.AsInteger()); break;
    case ftWord: SetAsWord(static_cast<Word>(Value.AsInteger())); break;
    case ftShortint: SetAsShortInt(static_cast<ShortInt>(Value.AsInteger())); break;
    case ftByte: SetAsByte(static_cast<Byte>(Value.AsInteger())); break;
    case ftLargeint: SetAsLargeInt(Value.AsInt64()); break;
    case ftLongWord: SetAsLongWord(static_cast<LongWord>(Value.AsInt64())); break;
    case ftBoolean: SetAsBoolean(Value.AsBoolean()); break;
    case ftFloat: SetAsFloat(Value.AsDouble()); break;
    case db::ftSingle: SetAsSingle(static_cast<Single>(Value.AsDouble())); break;
    case ftCurrency: SetAsCurrency(Value.AsCurrency()); break;
    case ftBCD: SetAsBCD(Value.AsCurrency()); break;
    case ftDate: SetAsDate(VarToDateTime(Value)); break;
    case ftTime: SetAsTime(VarToDateTime(Value)); break;
    case ftDateTime: SetAsDateTime(VarToDateTime(Value)); break;
    case ftTimeStamp: SetAsSQLTimeStamp(VarToSQLTimeStamp(Value)); break;
    case ftFMTBcd: SetAsFMTBCD(VarToBcd(Value)); break;
    case ftTimeStampOffset: SetAsSQLTimeStampOffset(VarToSQLTimeStampOffset(Value)); break;
    case ftBytes:
    case ftVarBytes: SetAsBytes(VariantToBytes(Value)); break;
    case ftBlob:
    case ftOraBlob:
      if (Value.VarType() == varByRef) {
        SetObject(TSharedObject::FromVariant(Value));
      } else if (!isArray()) {
        FParam->SetValue(Value);
      } else if (Value.VarType() == (varArray | varByte)) {
        elementBlob()->SetAsBytes(VariantToBytes(Value));
      } else {
        elementBlob()->SetAsWideString(Value.AsString());
      }
      break;
    case ftMemo:
    case ftOraClob:
    case ftWideMemo:
      if (Value.VarType() == varByRef)
        SetObject(TSharedObject::FromVariant(Value));
      else
        SetAsMemo(Value.AsString());
      break;
    default:
      if (isArray())
        putElement(Value);
      else
        FParam->setFrameworkValue(Value);
      break;
  }
}

bool TDAParamValue::GetIsNull() const {
  if (!isArray()) return FParam->IsNull();
  const Variant value = element();
  if (VarIsClear(value)) return true;
  if (!FParam->IsSharedObjectDataType()) return false;
  TSharedObject* object = TSharedObject::FromVariant(value);
  if (object == nullptr) return true;
  if (auto* blob = dynamic_cast<TBlob*>(object); blob != nullptr && FParam->IsBlobDataType()) return blob->IsNull();
  return false;
}

void TDAParamValue::SetIsNull(bool Value) {
  if (!isArray()) {
    FParam->SetIsNull(Value);
    return;
  }
  if (!Value) return;
  if (FParam->IsBlobDataType()) {
    if (auto* blob = dynamic_cast<TBlob*>(TSharedObject::FromVariant(element()))) {
      blob->Clear();
      return;
    }
  }
  putElement(Variant());
}

TSharedObject* TDAParamValue::GetObject() {
  if (!FParam->IsSharedObjectDataType()) return nullptr;
  if (!isArray()) return FParam->GetParamObject();
  TSharedObject* object = TSharedObject::FromVariant(element());
  if (object != nullptr) return object;
  object = FParam->CreateObject();
  putElement(object->ToVariant());
  object->Free();  // the element's holder keeps its own reference
  return object;
}

void TDAParamValue::SetObject(TSharedObject* Value) {
  if (!isArray()) {
    FParam->SetParamObject(Value);
    return;
  }
  if (TSharedObject::FromVariant(element()) == Value) return;
  putElement(Value != nullptr ? Value->ToVariant() : Variant::Null());
}

// ---- TDAParam ----

TDAParam::TDAParam(TCollection* Owner) : TParam(Owner) { SetBound(true); }

TDAParam::~TDAParam() { FreeObject(); }

bool TDAParam::IsBlobDataType(TFieldType Type) const {
  return Type == ftBlob || Type == ftMemo || Type == ftGraphic || Type == ftFmtMemo || Type == ftWideMemo;
}

bool TDAParam::IsSharedObjectDataType(TFieldType Type) const { return IsBlobDataType(Type); }

TSharedObject* TDAParam::CreateObject() {
  if (!IsSharedObjectDataType()) return nullptr;
  return new TBlob(DataType() == ftWideMemo);
}

void TDAParam::FreeObject() {
  if (FParamObject == nullptr) return;
  TSharedObject* object = FParamObject;
  FParamObject = nullptr;
  object->Free();
}

void TDAParam::FreeValues() {
  if (!VarIsArray(FDataPtr)) return;
  if (IsSharedObjectDataType())
    for (Integer i = VarArrayLowBound(FDataPtr, 1); i <= VarArrayHighBound(FDataPtr, 1); ++i)
      VarArrayPut(FDataPtr, Variant::Null(), {i});
  FDataPtr = Variant();
}

TBlob* TDAParam::blob() const {
  auto* object = dynamic_cast<TBlob*>(const_cast<TDAParam*>(this)->GetParamObject());
  VELMORA_ASSERT(object != nullptr, u"DBAccess: the parameter object is not a TBlob");
  return object;
}

void TDAParam::CheckIsNotArray() const {
  if (FValueCount > 1) throw Exception(SInvalidSingleValueAccess);
}

void TDAParam::ResetValueCount() {
  if (FValueCount > 1) SetValueCount(1);
}

void TDAParam::checkIndex(Integer Index) const {
  if (Index < 0 || Index >= FValueCount) throw ERangeError(SArrayIndexOutOfRange);
}

void TDAParam::SetDataType(TFieldType Value) {
  const TFieldType old = DataType();
  if (old == Value) return;
  const bool oldShared = IsSharedObjectDataType(old);
  if (FValueCount > 1) {
    CheckArrayType(Value);
    if (oldShared) {
      FreeValues();
      FDataPtr = VarArrayCreate({0, FValueCount - 1}, varVariant);
    }
  }
  if (oldShared) FreeObject();
  TParam::SetDataType(Value);
  FSubDataType = 0;
  if (IsSharedObjectDataType() && FValueCount <= 1) FParamObject = CreateObject();
}

TSharedObject* TDAParam::GetParamObject() {
  if (FParamObject == nullptr && IsSharedObjectDataType()) {
    FParamObject = CreateObject();
    const Variant plain = TParam::Value();
    if (!VarIsClear(plain)) SetValue(plain);
  }
  return FParamObject;
}

void TDAParam::SetParamObject(TSharedObject* Object) {
  if (Object == FParamObject) return;
  FreeObject();
  if (Object == nullptr) return;
  Object->AddRef();
  FParamObject = Object;
  TParam::SetValue(Variant(u"Object"));
}

void TDAParam::RenewParamObject() {
  FreeObject();
  FParamObject = CreateObject();
}

void TDAParam::DisconnectObjects() {
  if (!IsSharedObjectDataType()) return;
  if (FValueCount <= 1) {
    if (FParamObject != nullptr) FParamObject->Disconnect();
    return;
  }
  for (Integer i = 0; i < FValueCount; ++i)
    if (TSharedObject* object = TSharedObject::FromVariant(VarArrayGet(FDataPtr, {i}))) object->Disconnect();
}

void TDAParam::CheckArrayType(TFieldType Value) {
  auto* params = dynamic_cast<TDAParams*>(Collection());
  VELMORA_ASSERT(params != nullptr, u"DBAccess: a parameter without a collection");
  TCustomDAConnection* connection = params->GetConnection();
  if (connection == nullptr) return;
  const Word dataType = connection->GetFieldTypeMapClass().GetDataType(Value, 0);
  if (!connection->GetICommandClass()()->IsAllowedArrayType(dataType))
    throw Exception(SDataTypeNotAllowedForArray);
}

void TDAParam::SetValueCount(Integer Value) {
  if (Value < 1) Value = 1;
  if (Value == FValueCount) return;
  if (FValueCount == 1) {
    CheckArrayType(DataType());
    const Variant single = this->Value();
    FDataPtr = VarArrayCreate({0, Value - 1}, varVariant);
    FreeObject();
    FValueCount = Value;
    GetParamValue(0).SetValue(single);
    return;
  }
  if (Value > 1) {
    if (IsSharedObjectDataType())
      for (Integer i = Value; i < FValueCount; ++i) VarArrayPut(FDataPtr, Variant::Null(), {i});
    VarArrayRedim(FDataPtr, Value - 1);
    FValueCount = Value;
    return;
  }
  const Variant first = GetParamValue(0).GetValue();
  TSharedObject* firstObject = IsSharedObjectDataType() ? TSharedObject::FromVariant(VarArrayGet(FDataPtr, {0})) : nullptr;
  if (firstObject != nullptr) firstObject->AddRef();
  FreeValues();
  FValueCount = 1;
  if (firstObject != nullptr) {
    SetParamObject(firstObject);
    firstObject->Free();
  } else {
    SetValue(first);
  }
}

TDAParamValue& TDAParam::GetParamValue(Integer Index) {
  checkIndex(Index);
  if (FParamValue == nullptr) FParamValue = std::make_unique<TDAParamValue>(this);
  FParamValue->FIndex = Index;
  return *FParamValue;
}

void TDAParam::SetAsString(const String& Value) {
  if (DataType() == ftString || DataType() == ftFixedChar)
    SetAsAnsiString(StringToAnsi(Value));
  else
    SetAsWideString(Value);
}

AnsiString TDAParam::AsAnsiString() const {
  CheckIsNotArray();
  if (IsNull()) return AnsiString();
  if (IsBlobDataType()) return blob()->AsAnsiString();
  // Date and time both: a date-time that lost its time would be a different value.
  if (DataType() == ftDate || DataType() == ftDateTime) return StringToAnsi(dateText(DataType(), AsDateTime()));
  return TParam::AsAnsiString();
}

void TDAParam::SetAsAnsiString(const AnsiString& Value) {
  ResetValueCount();
  if (IsBlobDataType()) {
    blob()->SetAsAnsiString(Value);
    return;
  }
  if (DataType() == ftWideString || DataType() == ftFixedWideChar) {
    SetAsWideString(AnsiToString(Value));
    return;
  }
  setTypedValue(DataType() == ftFixedChar ? ftFixedChar : ftString, Variant::FromAnsiString(Value));
}

String TDAParam::AsWideString() const {
  CheckIsNotArray();
  if (IsNull()) return String();
  if (IsBlobDataType()) return blob()->AsWideString();
  if (isDateKind(DataType())) return dateText(DataType(), AsDateTime());
  return TParam::AsString();
}

void TDAParam::SetAsWideString(const String& Value) {
  ResetValueCount();
  if (IsBlobDataType()) {
    blob()->SetAsWideString(Value);
    return;
  }
  if (DataType() == ftFixedChar || DataType() == ftFixedWideChar)
    setTypedValue(ftFixedWideChar, Variant(Value));
  else
    TParam::SetAsWideString(Value);
}

TBytes TDAParam::AsBytes() const {
  CheckIsNotArray();
  if (IsBlobDataType()) return blob()->AsBytes();
  if (IsNull()) return TBytes{};
  return TParam::AsBytes();
}

void TDAParam::SetAsBytes(const TBytes& Value) {
  ResetValueCount();
  if (IsBlobDataType())
    blob()->SetAsBytes(Value);
  else
    setTypedValue(DataType() == ftBytes ? ftBytes : ftVarBytes, BytesToVariant(Value));
}

Integer TDAParam::AsInteger() const {
  CheckIsNotArray();
  return TParam::AsInteger();
}

void TDAParam::SetAsInteger(Integer Value) {
  ResetValueCount();
  TParam::SetAsInteger(Value);
}

void TDAParam::SetAsSmallInt(SmallInt Value) {
  ResetValueCount();
  TParam::SetAsSmallInt(Value);
}

void TDAParam::SetAsWord(Word Value) {
  ResetValueCount();
  TParam::SetAsWord(Value);
}

void TDAParam::SetAsShortInt(ShortInt Value) {
  ResetValueCount();
  TParam::SetAsShortInt(Value);
}

void TDAParam::SetAsByte(Byte Value) {
  ResetValueCount();
  TParam::SetAsByte(Value);
}

double TDAParam::AsFloat() const {
  CheckIsNotArray();
  return TParam::AsFloat();
}

void TDAParam::SetAsFloat(double Value) {
  ResetValueCount();
  TParam::SetAsFloat(Value);
}

Int64 TDAParam::AsLargeInt() const {
  CheckIsNotArray();
  return TParam::AsLargeInt();
}

void TDAParam::SetAsLargeInt(Int64 Value) {
  ResetValueCount();
  TParam::SetAsLargeInt(Value);
}

TSQLTimeStamp TDAParam::AsSQLTimeStamp() const {
  CheckIsNotArray();
  return TParam::AsSQLTimeStamp();
}

void TDAParam::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
  ResetValueCount();
  TParam::SetAsSQLTimeStamp(Value);
}

TDateTime TDAParam::AsDateTime() const {
  CheckIsNotArray();
  return TParam::AsDateTime();
}

void TDAParam::SetAsDateTime(TDateTime Value) {
  ResetValueCount();
  TParam::SetAsDateTime(Value);
}

void TDAParam::SetAsBlob(const TBytes& Value) {
  ResetValueCount();
  SetDataType(ftBlob);
  blob()->SetAsBytes(Value);
  SetBound(true);
}

void TDAParam::SetAsBlob(const AnsiString& Value) { SetAsBlob(TBytes(Value.begin(), Value.end())); }

void TDAParam::SetAsMemo(const String& Value) { setBlobText(ftMemo, Value); }

// The text lives in the parameter's blob, which every later row and Clear() go through.
void TDAParam::SetAsWideMemo(const String& Value) { setBlobText(ftWideMemo, Value); }

void TDAParam::setBlobText(db::TFieldType Type, const String& Value) {
  ResetValueCount();
  SetDataType(Type);
  blob()->SetAsWideString(Value);
  SetBound(true);
}

TBlob* TDAParam::GetAsBlobRef() {
  if (DataType() == ftUnknown) SetDataType(ftBlob);
  return IsBlobDataType() ? blob() : nullptr;
}

TCRCursor* TDAParam::GetAsCursor() {
  if (DataType() == ftUnknown) SetDataType(ftCursor);
  return DataType() == ftCursor ? dynamic_cast<TCRCursor*>(GetParamObject()) : nullptr;
}

void TDAParam::SetAsBlobRef(TBlob* Value) {
  FreeObject();
  TParam::SetDataType(ftBlob);
  FSubDataType = 0;
  SetParamObject(Value);
}

TBlob* TDAParam::GetAsMemoRef() {
  if (DataType() == ftUnknown) SetDataType(ftMemo);
  return IsBlobDataType() ? blob() : nullptr;
}

void TDAParam::SetAsMemoRef(TBlob* Value) {
  FreeObject();
  TParam::SetDataType(Value != nullptr && Value->IsUnicode() ? ftWideMemo : ftMemo);
  FSubDataType = 0;
  SetParamObject(Value);
}

Variant TDAParam::Value() const {
  if (FValueCount > 1) return FDataPtr;
  if (IsBlobDataType()) {
    TBlob* object = blob();
    if (object->IsNull()) return Variant::Null();
    if (object->IsUnicode() || DataType() != ftBlob) return Variant(object->AsWideString());
    return Variant::FromAnsiString(object->AsAnsiString());
  }
  return TParam::Value();
}

void TDAParam::SetValue(const Variant& Value) {
  const TVarType type = Value.VarType();
  if (!VarIsArray(Value) || type == (varArray | varByte)) {
    ResetValueCount();
    if (IsBlobDataType()) {
      TBlob* object = blob();
      if (VarIsNull(Value) || VarIsEmpty(Value))
        object->Clear();
      else if (type == (varArray | varByte))
        object->SetAsBytes(VariantToBytes(Value));
      else
        object->SetAsWideString(Value.AsString());
    } else {
      TParam::SetValue(Value);
    }
    SetBound(true);
    return;
  }
  const Integer low = VarArrayLowBound(Value, 1);
  const Integer high = VarArrayHighBound(Value, 1);
  // Elements are checked against the type the array brings, not a stale one.
  TFieldType arrayType = ftUnknown;
  if ((type & varTypeMask) != varVariant) {
    for (Integer i = low; i <= high; ++i) {
      const Variant item = VarArrayGet(Value, {i});
      if (!VarIsClear(item)) {
        arrayType = VarTypeToDataType(item.VarType());
        break;
      }
    }
  }
  SetValueCount(high - low + 1);
  SetDataType(arrayType);
  for (Integer i = low; i <= high; ++i) GetParamValue(i - low).SetValue(VarArrayGet(Value, {i}));
  SetBound(true);
}

bool TDAParam::IsNull() const {
  if (FValueCount > 1) return false;
  if (IsBlobDataType()) return blob()->IsNull();
  return TParam::IsNull();
}

void TDAParam::SetIsNull(bool Value) {
  if (Value) {
    if (FValueCount > 1)
      SetValueCount(1);
    else
      SetValue(Variant::Null());
  } else if (FValueCount <= 1) {
    SetValue(Variant(String()));
  }
}

void TDAParam::SetText(const String& Value) {
  if (IsBlobDataType())
    blob()->SetAsWideString(Value);
  else
    TParam::SetText(Value);
}

void TDAParam::Clear() {
  SetValueCount(1);
  if (IsBlobDataType())
    blob()->Clear();
  else
    TParam::Clear();
}

void TDAParam::LoadFromStream(TStream& Stream, TFieldType BlobType) {
  switch (BlobType) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftOraBlob:
    case ftOraClob:
    case ftWideMemo: {
      SetDataType(BlobType);
      auto* object = dynamic_cast<TBlob*>(GetParamObject());
      if (object == nullptr) throw Exception(SDataTypeNotSupported);
      Stream.SetPosition(0);
      object->LoadFromStream(Stream);
      SetBound(true);
      return;
    }
    default: throw Exception(SDataTypeNotSupported);
  }
}

void TDAParam::SetBlobData(const void* Buffer, Integer Size) {
  const auto* bytes = static_cast<const Byte*>(Buffer);
  SetAsBlob(TBytes(bytes, bytes + Size));
}

void TDAParam::assignParam(TParam* Param) {
  if (Param == nullptr) return;
  SetDataType(Param->DataType());
  auto* source = dynamic_cast<TDAParam*>(Param);
  if (Param->IsNull())
    Clear();
  else if (IsBlobDataType() && source == nullptr)
    SetValue(Param->Value());
  else if (source != nullptr && source->FValueCount > 1)
    ;  // the array follows with ValueCount in Assign
  else if (source != nullptr && IsBlobDataType())
    ;  // the object follows in Assign
  else
    TParam::SetValue(source != nullptr ? source->TParam::Value() : Param->Value());
  SetName(Param->Name());
  if (ParamType() == ptUnknown) SetParamType(Param->ParamType());
}

void TDAParam::Assign(TPersistent* Source) {
  if (auto* source = dynamic_cast<TDAParam*>(Source)) {
    assignParam(source);
    SetValueCount(source->FValueCount);
    FSize = source->FSize;
    TParam::SetSize(source->TParam::Size());
    if (FValueCount > 1) {
      for (Integer i = 0; i < FValueCount; ++i)
        VarArrayPut(FDataPtr, VarArrayGet(source->FDataPtr, {i}), {i});
    } else if (source->IsSharedObjectDataType()) {
      SetParamObject(source->FParamObject);
    }
    FNational = source->FNational;
    FEncryptor = source->FEncryptor;
    return;
  }
  if (auto* param = dynamic_cast<TParam*>(Source)) {
    assignParam(param);
    return;
  }
  if (auto* field = dynamic_cast<TField*>(Source)) {
    AssignField(field);
    return;
  }
  if (auto* strings = dynamic_cast<TStrings*>(Source)) {
    SetAsMemo(strings->Text());
    return;
  }
  TParam::Assign(Source);
}

void TDAParam::AssignFieldValue(TField* Field, const Variant& Value) {
  TFieldType type = Field->DataType();
  auto* text = dynamic_cast<TStringField*>(Field);
  const bool fixed = text != nullptr && text->FixedChar();
  if (type == ftString && fixed) type = ftFixedChar;
  else if (type == ftWideString && fixed) type = ftFixedWideChar;
  else if (type == ftMemo && Field->Size() > 255) type = ftString;
  else if (type == ftWideMemo && Field->Size() > 255) type = ftWideString;
  SetDataType(type);
  if (VarIsNull(Value))
    Clear();
  else
    SetValue(Value);
}

bool TDAParam::IsDataTypeStored() const { return DataType() < firstExtDataType; }

void TDAParam::DefinePublished(TPublishedTable& Table) {
  Table.Republish(u"DataType").Stored(&TDAParam::IsDataTypeStored);
  Table.Republish(u"Value").Stored(&TDAParam::IsValueStored);
}

void TDAParam::DefineProperties(TFiler& Filer) {
  TParam::DefineProperties(Filer);
  Filer.DefineProperty(
      u"ExtDataType",
      [this](TReader& Reader) {
        const Integer value = Reader.ReadInteger();
        if (value < 0 || value > lastFieldTypeNumber)
          throw EReadError(Format(u"Invalid ExtDataType value: %d", {Variant(value)}));
        SetDataType(static_cast<TFieldType>(value));
      },
      [this](TWriter& Writer) { Writer.WriteInteger(DataType()); }, !IsDataTypeStored());
}

// ---- TDAParams ----

TDAParams::TDAParams(TPersistent* Owner) : TParams(Owner, TDAParam::StaticClass()) {}

TDAParam* TDAParams::CreateParam(TFieldType FldType, const String& ParamName, TParamType ParamType) {
  TDAParam* param = static_cast<TDAParam*>(TParams::CreateParam(ftUnknown, ParamName, ParamType));
  param->SetDataType(FldType);
  return param;
}

TCustomDAConnection* TDAParams::GetConnection() const {
  TPersistent* owner = GetOwner();
  if (owner == nullptr) return nullptr;
  if (auto* sql = dynamic_cast<TCustomDASQL*>(owner)) return sql->UsedConnection();
  VELMORA_ASSERT(false, u"DBAccess: the parameters belong to a " + owner->ClassName());
  return nullptr;
}

Integer TDAParams::ValueCount() const { return Count() == 0 ? 1 : Items(0)->ValueCount(); }

void TDAParams::SetValueCount(Integer Value) {
  for (int i = 0; i < Count(); ++i) Items(i)->SetValueCount(Value);
}

void TDAParams::DisconnectObjects() {
  for (int i = 0; i < Count(); ++i) Items(i)->DisconnectObjects();
}

void TDAParams::Update(TCollectionItem* Item) {
  if (FParamsChangeType == ctUserChecked) FParamsChangeType = ctUsers;
  if (FNeedsUpdateItem) TParams::Update(Item);
}

}  // namespace velmora::dac
