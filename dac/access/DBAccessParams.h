#pragma once
// Parameters of the SQL components: single values in the framework's variant, blob and
// memo values in a counted TBlob, and DML arrays (ValueCount values, each reached through
// the element accessor TDAParamValue with its own type checks).
//
// Texts raised: "Can not access a DML array as a single value" (a getter on an array),
// "Array index out of range" (ERangeError), "The parameter has different data type" (an
// element setter of an incompatible type), "Data type is not allowed for a DML array"
// (the provider command refuses the type), "Data type is not supported".

#include <memory>

#include "dac/core/MemData.h"
#include "dac/net/CREncryption.h"
#include "platform/db/DB.h"

namespace velmora::dac {

class TCustomDAConnection;
class TCRCursor;
class TDAParam;

inline constexpr const char16_t* SInvalidSingleValueAccess = u"Can not access a DML array as a single value";
inline constexpr const char16_t* SArrayIndexOutOfRange = u"Array index out of range";
inline constexpr const char16_t* SDifferentDataType = u"The parameter has different data type";
inline constexpr const char16_t* SDataTypeNotAllowedForArray = u"Data type is not allowed for a DML array";
inline constexpr const char16_t* SDataTypeNotSupported = u"Data type is not supported";

// The field type of a variant type; ftUnknown for what has none.
db::TFieldType VarTypeToDataType(rtl::TVarType VarType);

// One element of a parameter: element Index of the value array, or the single value when
// the parameter holds one. Valid while its parameter lives.
class TDAParamValue {
 public:
  explicit TDAParamValue(TDAParam* Param) : FParam(Param) {}

  db::TFieldType GetDataType() const;
  void SetDataType(db::TFieldType Value);
  Integer Index() const { return FIndex; }

  void SetAsSmallInt(rtl::SmallInt Value);
  rtl::SmallInt GetAsSmallInt() const;
  void SetAsInteger(Integer Value);
  Integer GetAsInteger() const;
  void SetAsWord(rtl::Word Value);
  void SetAsShortInt(rtl::ShortInt Value);
  void SetAsByte(rtl::Byte Value);
  rtl::Int64 GetAsLargeInt() const;
  void SetAsLargeInt(rtl::Int64 Value);
  rtl::LongWord GetAsLongWord() const;
  void SetAsLongWord(rtl::LongWord Value);
  String GetAsString() const;
  void SetAsString(const String& Value);
  rtl::AnsiString GetAsAnsiString() const;
  void SetAsAnsiString(const rtl::AnsiString& Value);
  String GetAsWideString() const { return GetAsString(); }
  void SetAsWideString(const String& Value);
  bool GetAsBoolean() const;
  void SetAsBoolean(bool Value);
  double GetAsFloat() const;
  void SetAsFloat(double Value);
  rtl::Single GetAsSingle() const;
  void SetAsSingle(rtl::Single Value);
  rtl::Currency GetAsCurrency() const;
  void SetAsCurrency(rtl::Currency Value);
  rtl::Currency GetAsBCD() const;
  void SetAsBCD(rtl::Currency Value);
  db::TBcd GetAsFMTBCD() const;
  void SetAsFMTBCD(const db::TBcd& Value);
  db::TSQLTimeStamp GetAsSQLTimeStamp() const;
  void SetAsSQLTimeStamp(const db::TSQLTimeStamp& Value);
  db::TSQLTimeStampOffset GetAsSQLTimeStampOffset() const;
  void SetAsSQLTimeStampOffset(const db::TSQLTimeStampOffset& Value);
  rtl::TDateTime GetAsDate() const;
  void SetAsDate(rtl::TDateTime Value);
  void SetAsTime(rtl::TDateTime Value);
  void SetAsDateTime(rtl::TDateTime Value);
  void SetAsMemo(const String& Value);
  rtl::TBytes GetAsBytes() const;
  void SetAsBytes(const rtl::TBytes& Value);
  void SetAsBlob(const rtl::TBytes& Value);
  TBlob* GetAsBlobRef();
  void SetAsBlobRef(TBlob* Value);
  rtl::Variant GetValue() const;
  void SetValue(const rtl::Variant& Value);
  bool GetIsNull() const;
  void SetIsNull(bool Value);
  void Clear() { SetValue(rtl::Variant()); }

  // The element's shared object, made on demand for a shared-object type; nil otherwise.
  TSharedObject* GetObject();
  // The element keeps one reference of Value (nil empties it).
  void SetObject(TSharedObject* Value);

 private:
  friend class TDAParam;
  bool isArray() const;
  rtl::Variant element() const;
  void putElement(const rtl::Variant& Value);
  // The parameter's type becomes Type when unknown; Type or one of Compatible is accepted.
  void CheckDataType(db::TFieldType Type, std::initializer_list<db::TFieldType> Compatible) const;
  void CheckBlobDataType(db::TFieldType Type) const;
  TBlob* elementBlob();

  TDAParam* FParam;
  Integer FIndex = 0;
};

class TDAParam : public db::TParam {
  VELMORA_CLASS(TDAParam, db::TParam)

 public:
  explicit TDAParam(rtl::TCollection* Owner);
  ~TDAParam() override;

  virtual bool IsWideMemo() const { return DataType() == db::ftWideMemo; }
  virtual bool IsSharedObjectDataType(db::TFieldType Type) const;
  virtual bool IsBlobDataType(db::TFieldType Type) const;
  bool IsSharedObjectDataType() const { return IsSharedObjectDataType(DataType()); }
  bool IsBlobDataType() const { return IsBlobDataType(DataType()); }

  void SetDataType(db::TFieldType Value) override;
  Integer Size() const override { return FSize; }
  void SetSize(Integer Value) override { FSize = Value; }
  rtl::Word SubDataType() const { return FSubDataType; }
  void SetSubDataType(rtl::Word Value) { FSubDataType = Value; }
  bool National() const { return FNational; }
  virtual void SetNational(bool Value) { FNational = Value; }
  const TEncryptionMethod& Encryptor() const { return FEncryptor; }
  void SetEncryptor(TEncryptionMethod Value) { FEncryptor = std::move(Value); }

  String AsString() const override { return AsWideString(); }
  void SetAsString(const String& Value) override;
  rtl::AnsiString AsAnsiString() const override;
  void SetAsAnsiString(const rtl::AnsiString& Value) override;
  String AsWideString() const override;
  void SetAsWideString(const String& Value) override;
  rtl::TBytes AsBytes() const override;
  void SetAsBytes(const rtl::TBytes& Value) override;
  Integer AsInteger() const override;
  void SetAsInteger(Integer Value) override;
  void SetAsSmallInt(rtl::SmallInt Value) override;
  void SetAsWord(rtl::Word Value) override;
  void SetAsShortInt(rtl::ShortInt Value) override;
  void SetAsByte(rtl::Byte Value) override;
  double AsFloat() const override;
  void SetAsFloat(double Value) override;
  rtl::Int64 AsLargeInt() const override;
  void SetAsLargeInt(rtl::Int64 Value) override;
  db::TSQLTimeStamp AsSQLTimeStamp() const override;
  void SetAsSQLTimeStamp(const db::TSQLTimeStamp& Value) override;
  rtl::TDateTime AsDateTime() const override;
  void SetAsDateTime(rtl::TDateTime Value) override;
  // DataType := ftBlob / ftMemo, then the blob's content.
  void SetAsBlob(const rtl::TBytes& Value);
  void SetAsBlob(const rtl::AnsiString& Value) override;
  void SetAsMemo(const String& Value) override;
  void SetAsWideMemo(const String& Value) override;
  // ftUnknown becomes ftBlob / ftMemo; the blob of a blob type, else nil.
  TBlob* GetAsBlobRef();
  void SetAsBlobRef(TBlob* Value);
  TBlob* GetAsMemoRef();
  void SetAsMemoRef(TBlob* Value);
  // ftUnknown becomes ftCursor; the cursor object of an ftCursor parameter, else nil.
  TCRCursor* GetAsCursor();
  TCRCursor* AsCursor() { return GetAsCursor(); }

  rtl::Variant Value() const override;
  void SetValue(const rtl::Variant& Value) override;
  bool IsNull() const override;
  void SetIsNull(bool Value);
  void SetText(const String& Value) override;
  void Clear() override;
  void LoadFromStream(rtl::TStream& Stream, db::TFieldType BlobType) override;
  void SetBlobData(const void* Buffer, Integer Size) override;
  void Assign(rtl::TPersistent* Source) override;
  void AssignFieldValue(db::TField* Field, const rtl::Variant& Value) override;

  Integer ValueCount() const { return FValueCount; }
  void SetValueCount(Integer Value);
  // The shared element accessor aimed at Index ("Array index out of range" outside
  // 0..ValueCount-1); a later call re-aims it.
  TDAParamValue& GetParamValue(Integer Index);
  TDAParamValue& operator[](Integer Index) { return GetParamValue(Index); }

  // The single blob or shared object, made on demand for a shared-object type.
  TSharedObject* GetParamObject();
  // Installs Object with one reference taken; the plain value becomes "Object".
  void SetParamObject(TSharedObject* Object);
  // The object is dropped for a new empty one.
  void RenewParamObject();
  // Every shared object of the parameter drops its server link.
  void DisconnectObjects();

  // The plain framework value, without the blob or array rules.
  rtl::Variant FrameworkValue() const { return db::TParam::Value(); }

  // A field type the framework does not stream travels as "ExtDataType"; a value is
  // stored only for a bound single value.
  bool IsDataTypeStored() const;
  bool IsValueStored() const { return Bound() && FValueCount <= 1; }
  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  // "ExtDataType"; a stored number that is no field type raises EReadError
  // "Invalid ExtDataType value: %d".
  void DefineProperties(rtl::TFiler& Filer) override;
  virtual TSharedObject* CreateObject();
  virtual void FreeObject();
  // Refused by the connection's provider command: "Data type is not allowed for a DML array".
  virtual void CheckArrayType(db::TFieldType Value);
  virtual void FreeValues();

 private:
  friend class TDAParamValue;
  void CheckIsNotArray() const;
  void ResetValueCount();
  void checkIndex(Integer Index) const;
  // The blob object of a blob type (internal check: it must be a TBlob).
  TBlob* blob() const;
  // DataType := Type (a memo kind), then the text into the blob.
  void setBlobText(db::TFieldType Type, const String& Value);
  void setFrameworkValue(const rtl::Variant& Value) { db::TParam::SetValue(Value); }
  void assignParam(db::TParam* Param);

  Integer FSize = 0;
  rtl::Word FSubDataType = 0;
  std::unique_ptr<TDAParamValue> FParamValue;
  TSharedObject* FParamObject = nullptr;  // one reference held
  rtl::Variant FDataPtr;
  Integer FValueCount = 1;
  bool FNational = false;
  TEncryptionMethod FEncryptor;
};

enum TParamsChangeType { ctGenerated, ctUsers, ctUserChecked };

class TDAParams : public db::TParams {
  VELMORA_CLASS(TDAParams, db::TParams)

 public:
  explicit TDAParams(rtl::TPersistent* Owner);

  TDAParam* Items(int Index) const { return static_cast<TDAParam*>(db::TParams::Items(Index)); }
  TDAParam* operator[](int Index) const { return Items(Index); }
  TDAParam* ParamByName(const String& Name) const { return static_cast<TDAParam*>(db::TParams::ParamByName(Name)); }
  TDAParam* FindParam(const String& Name) const { return static_cast<TDAParam*>(db::TParams::FindParam(Name)); }
  TDAParam* AddParam() { return static_cast<TDAParam*>(db::TParams::AddParam()); }
  // The type is set through TDAParam's setter, so the blob object rules apply.
  TDAParam* CreateParam(db::TFieldType FldType, const String& ParamName, db::TParamType ParamType);

  // The used connection of the owning SQL component; nil without an owner.
  virtual TCustomDAConnection* GetConnection() const;
  // 1 for an empty list, else the first parameter's; setting sets every parameter's.
  Integer ValueCount() const;
  void SetValueCount(Integer Value);
  void DisconnectObjects();

  TParamsChangeType ParamsChangeType() const { return FParamsChangeType; }
  void SetParamsChangeType(TParamsChangeType Value) { FParamsChangeType = Value; }
  bool NeedsUpdateItem() const { return FNeedsUpdateItem; }
  void SetNeedsUpdateItem(bool Value) { FNeedsUpdateItem = Value; }

 protected:
  void Update(rtl::TCollectionItem* Item) override;

 private:
  bool FNeedsUpdateItem = true;
  TParamsChangeType FParamsChangeType = ctGenerated;
};

}  // namespace velmora::dac
