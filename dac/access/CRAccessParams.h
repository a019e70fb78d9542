/*
 * A descriptor holds one parameter of a command: its type, size and direction, and its value with
 * a separate null flag and an array size. The virtual methods are the points where a provider's
 * own descriptor type can replace how values, nulls and objects are stored, while the plain
 * accessors only read or write fields. A list type gives access to descriptors by position or by
 * name. A second pair of types ties each parameter of a generated statement to a field, a
 * descriptor and a start and end position.
 */
#pragma once
// Parameter descriptors of a provider command, and the parameter positions of a
// generated statement.

#include <memory>

#include "dac/access/CRAccessTypes.h"
#include "dac/core/CLRClasses.h"
#include "dac/core/CRLists.h"
#include "dac/core/MemData.h"
#include "dac/net/CREncryption.h"
#include "platform/rtl/Collection.h"

namespace velmora::dac {

class TCRCommand;
class TCRConnection;
class TCRFieldDesc;

// One parameter. FData holds a plain value; for an array parameter a by-reference
// Variant sharing the caller's array cell (element i is value i); for a complex value an
// object holder that keeps one reference to the object.
class TParamDesc : public rtl::TObject {
 public:
  TParamDesc() = default;
  ~TParamDesc() override;

  // The base descriptor keeps its value in FData alone, so both buffer hooks are empty here; a
  // type with a separate buffer overrides the two together.
  virtual void PrepareBuffer() {}
  virtual void FreeBuffer() {}
  virtual bool GetItemNull(Integer Index) const;
  virtual void SetItemNull(Integer Index, bool Value);
  virtual TSharedObject* GetItemObject(Integer Index) const;
  virtual void SetItemObject(Integer Index, TSharedObject* Value);
  virtual rtl::Variant GetItemValue(Integer Index) const;
  virtual void SetItemValue(Integer Index, const rtl::Variant& Value);
  virtual void Assign(const TParamDesc& Source);
  virtual void Clear();
  virtual Integer GetMaxStringSize(TCRConnection* Connection) const;
  virtual void SetDataType(Word Value);
  virtual void SetSubDataType(Word Value) { FSubDataType = Value; }
  virtual void SetParamType(TParamDirection Value) { FParamType = Value; }
  virtual void SetArraySize(Integer Value);
  virtual void SetSize(Integer Value);
  // Returns FData without looking at FIsNull, so a caller that must tell null from a value also
  // asks GetNull.
  virtual rtl::Variant GetValue() const { return FData; }
  virtual void SetValue(const rtl::Variant& Value);
  // The variant of element Index; valid until the value or array size changes.
  virtual rtl::Variant* GetItemPtr(Integer Index);
  virtual bool IsObjectValue() const;
  virtual TSharedObject* GetObject() const;
  virtual void SetObject(TSharedObject* Value);
  virtual bool GetNull() const { return FIsNull; }
  virtual void SetNull(bool Value);
  virtual void SetIsBound(bool Value) { FIsBound = Value; }
  virtual bool GetNational() const { return FNational; }
  virtual void SetNational(bool Value) { FNational = Value; }
  virtual bool NeedAssignScalarValues() const { return false; }
  virtual bool NeedAssignObjectValues() const { return false; }

  TCRCommand* Command() const { return FCommand; }
  void SetCommand(TCRCommand* Value) { FCommand = Value; }
  const String& GetName() const { return FName; }
  void SetName(const String& Value) { FName = Value; }
  Word GetDataType() const { return FDataType; }
  Word GetSubDataType() const { return FSubDataType; }
  TParamDirection GetParamType() const { return FParamType; }
  Integer GetArraySize() const { return FArraySize; }
  Integer GetSize() const { return FSize; }
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer Value) { FPrecision = Value; }
  Integer GetScale() const { return FScale; }
  void SetScale(Integer Value) { FScale = Value; }
  bool GetIsBound() const { return FIsBound; }
  bool ConvertEOL() const { return FConvertEOL; }
  void SetConvertEOL(bool Value) { FConvertEOL = Value; }
  // Only stores the routine: a value already held in FData is not encrypted by this call.
  void SetEncryptor(TEncryptionMethod Value) { FEncryptor = std::move(Value); }

 protected:
  // "Array index out of range" (ERangeError) unless 0 or below the array size.
  void checkIndex(Integer Index) const;
  // Hands its result back and, being const, leaves the descriptor alone, whereas encryptBlob also
  // keeps its result in a field.
  rtl::Variant encryptValue(const rtl::Variant& Value) const;
  // The encrypted copy of a blob, kept as FEncryptedBlob.
  TBlob* encryptBlob(TBlob* Blob);

  TCRCommand* FCommand = nullptr;
  String FName;
  Word FDataType = 0;
  Word FSubDataType = 0;
  TParamDirection FParamType = pdUnknown;
  Integer FSize = 0;
  Integer FPrecision = 0;
  Integer FScale = 0;
  rtl::Variant FData;
  // The null flag is kept apart from FData. A new descriptor is null, yet counts as bound until
  // SetIsBound says otherwise.
  bool FIsNull = true;
  bool FIsBound = true;
  bool FConvertEOL = false;
  bool FNational = false;
  TSharedObject* FParamObject = nullptr;
  // An array size of 1 leaves 0 as the one valid index; with a size of 3, checkIndex accepts 0 to
  // 2.
  Integer FArraySize = 1;
  TEncryptionMethod FEncryptor;
  TBlob* FEncryptedBlob = nullptr;  // counted
};

using TParamDescClass = std::unique_ptr<TParamDesc> (*)();

// Each instantiation has the signature of TParamDescClass, so a provider can pass its descriptor
// type around as a plain function pointer, and the code that calls it gets an owned object without
// knowing the concrete type.
template <class T>
std::unique_ptr<TParamDesc> ParamDescClassOf() {
  return std::make_unique<T>();
}

// Items are cast without a check, so nothing but TParamDesc objects may be put into this list.
class TParamDescs : public TCRObjectList {
 public:
  TParamDesc* GetItems(Integer Index) const { return static_cast<TParamDesc*>(Items(Index)); }
  TParamDesc* operator[](Integer Index) const { return GetItems(Index); }
  TParamDesc* FindParam(const String& Name) const;
  // EAssertionFailed when there is no such parameter.
  TParamDesc* ParamByName(const String& Name) const;
};

// The field, descriptor and string builder are plain pointers. The class declares no destructor,
// so deleting an item frees none of them, and they must outlive its use.
class TDAParamInfo : public rtl::TCollectionItem {
  VELMORA_CLASS(TDAParamInfo, rtl::TCollectionItem)

 public:
  using TCollectionItem::TCollectionItem;

  TCRFieldDesc* FieldDesc = nullptr;
  bool Old = false;
  String ParamName;
  TParamDirection ParamType = pdUnknown;
  TParamDesc* ParamRef = nullptr;
  WideStringBuilder* SB = nullptr;
  Integer StartPosition = 0;
  Integer EndPosition = 0;

  void AssignTo(rtl::TPersistent* Dest) override;
};

class TDAParamsInfo : public rtl::TCollection {
  VELMORA_CLASS(TDAParamsInfo, rtl::TCollection)

 public:
  // The item class given to the base makes Add create TDAParamInfo objects, which is what the
  // static casts in GetItem and AddInfo rely on.
  TDAParamsInfo() : TCollection(TDAParamInfo::StaticClass()) {}
  TDAParamInfo* GetItem(Integer Index) const { return static_cast<TDAParamInfo*>(Items(Index)); }
  TDAParamInfo* operator[](Integer Index) const { return GetItem(Index); }
  TDAParamInfo* AddInfo() { return static_cast<TDAParamInfo*>(Add()); }
};

}  // namespace velmora::dac
