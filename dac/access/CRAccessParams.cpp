// Parameter descriptors: one value, an array of values or a shared object, optionally
// encrypted as it is stored.
#include "dac/access/CRAccessParams.h"

#include "dac/access/CRAccessConnection.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// Both an unassigned Variant and a database null count as having no value.
bool isEmptyOrNull(const rtl::Variant& v) { return rtl::VarIsEmpty(v) || rtl::VarIsNull(v); }

// The bytes of a byte-array Variant, or of the value as 8-bit text.
rtl::TBytes variantBytes(const rtl::Variant& value) {
  // The mask strips the array flag from the type code and leaves the element type.
  if (rtl::VarIsArray(value) && (value.VarType() & rtl::varTypeMask) == rtl::varByte) {
    rtl::Variant copy = value;
    // Bounds are inclusive: 0 to 9 gives 10 bytes, and an empty array, whose high bound is one
    // below the low one, gives 0.
    const Integer count = rtl::VarArrayHighBound(copy, 1) - rtl::VarArrayLowBound(copy, 1) + 1;
    auto* data = static_cast<rtl::Byte*>(rtl::VarArrayLock(copy));
    rtl::TBytes bytes(data, data + count);
    rtl::VarArrayUnlock(copy);
    return bytes;
  }
  const AnsiString text = value.AsAnsiString();
  return rtl::TBytes(text.begin(), text.end());
}

// Tells an array of parameter values from a byte array, which is a single binary value.
bool isArrayOfVariants(const rtl::Variant& v) {
  return rtl::VarIsArray(v) && (v.VarType() & rtl::varTypeMask) == rtl::varVariant;
}

}  // namespace

// FParamObject and FEncryptedBlob are held apart from the value in FData, so each gets its own
// Free; either may be null.
TParamDesc::~TParamDesc() {
  FreeBuffer();
  if (FParamObject != nullptr) FParamObject->Free();
  if (FEncryptedBlob != nullptr) FEncryptedBlob->Free();
}

void TParamDesc::checkIndex(Integer Index) const {
  // Index 0 passes whatever the array size, because a single value is addressed as item 0. With an
  // array size of 5, indexes 0 to 4 pass and 5 raises.
  if (Index < 0 || (Index > 0 && Index >= FArraySize)) throw rtl::ERangeError(u"Array index out of range");
}

rtl::Variant* TParamDesc::GetItemPtr(Integer Index) {
  checkIndex(Index);
  // Below two elements FData is the value itself; from two on it refers to a shared cell that
  // holds the array.
  if (FArraySize < 2) return &FData;
  std::shared_ptr<rtl::Variant> cell = FData.RefVariant();
  auto* elements = static_cast<rtl::Variant*>(rtl::VarArrayLock(*cell));
  rtl::VarArrayUnlock(*cell);
  return elements + (Index - rtl::VarArrayLowBound(*cell, 1));
}

bool TParamDesc::GetItemNull(Integer Index) const {
  if (FArraySize < 2) return GetNull();
  const rtl::Variant value = GetItemValue(Index);
  // An array element is null when it is empty or null, when an object type holds no shared object,
  // or when its blob reports null. The flag FIsNull is not consulted for arrays.
  if (isEmptyOrNull(value)) return true;
  if (IsObjectValue()) {
    auto* object = dynamic_cast<TSharedObject*>(value.RefObject());
    if (object == nullptr) return true;
    if (auto* blob = dynamic_cast<TBlob*>(object)) return blob->IsNull();
  }
  return false;
}

void TParamDesc::SetItemNull(Integer Index, bool Value) {
  // Clearing the null state needs a value, so False changes nothing here; SetItemValue supplies
  // one.
  if (!Value) return;
  if (FArraySize < 2) {
    SetNull(true);
    return;
  }
  if (IsObjectValue()) {
    // The blob stays in its element and loses its content, so the element keeps its object for
    // later use.
    if (auto* blob = dynamic_cast<TBlob*>(GetItemObject(Index))) blob->Clear();
    return;
  }
  *GetItemPtr(Index) = rtl::Variant();
}

TSharedObject* TParamDesc::GetItemObject(Integer Index) const {
  checkIndex(Index);
  const rtl::Variant value = FArraySize < 2 ? FData : GetItemValue(Index);
  return dynamic_cast<TSharedObject*>(value.RefObject());
}

void TParamDesc::SetItemObject(Integer Index, TSharedObject* Value) {
  checkIndex(Index);
  // Storing the object that is already there is skipped, which leaves its reference untouched.
  if (GetItemObject(Index) == Value) return;
  *GetItemPtr(Index) = Value != nullptr ? rtl::Variant::FromRef(Value) : rtl::Null();
}

rtl::Variant TParamDesc::GetItemValue(Integer Index) const {
  checkIndex(Index);
  if (FArraySize < 2) return FData;
  std::shared_ptr<rtl::Variant> cell = FData.RefVariant();
  return rtl::VarArrayGet(*cell, {Index + rtl::VarArrayLowBound(*cell, 1)});
}

void TParamDesc::SetItemValue(Integer Index, const rtl::Variant& Value) {
  checkIndex(Index);
  // Encryption takes place before storing, so GetItemValue returns the encrypted form.
  const rtl::Variant stored = FEncryptor ? encryptValue(Value) : Value;
  if (FArraySize < 2) {
    FData = stored;
    // Judged by the caller's value; encryptValue passes empty and null through unchanged.
    FIsNull = isEmptyOrNull(Value);
    return;
  }
  std::shared_ptr<rtl::Variant> cell = FData.RefVariant();
  rtl::VarArrayPut(*cell, stored, {Index + rtl::VarArrayLowBound(*cell, 1)});
}

// Copies the description alone: the value in FData, the array size, the objects and the encryptor
// of the target stay as they are.
void TParamDesc::Assign(const TParamDesc& Source) {
  FName = Source.FName;
  FDataType = Source.FDataType;
  FSubDataType = Source.FSubDataType;
  FParamType = Source.FParamType;
  FSize = Source.FSize;
  FIsNull = Source.FIsNull;
  FIsBound = Source.FIsBound;
  FConvertEOL = Source.FConvertEOL;
  FNational = Source.FNational;
}

void TParamDesc::Clear() {
  if (FArraySize > 1) SetArraySize(1);
  if (FParamObject != nullptr) {
    if (auto* blob = dynamic_cast<TBlob*>(FParamObject)) blob->Clear();
  }
}

// The limit belongs to the connection, which therefore must not be null.
Integer TParamDesc::GetMaxStringSize(TCRConnection* Connection) const {
  rtl::Variant value;
  Connection->GetProp(prMaxStringSize, value);
  return value.AsInteger();
}

void TParamDesc::SetDataType(Word Value) {
  // Array storage was built for the old type, so a change releases it. Setting the same type again
  // keeps it, and a single value is not touched.
  if (Value != FDataType && FArraySize > 1) FreeBuffer();
  FDataType = Value;
}

void TParamDesc::SetArraySize(Integer Value) {
  // A new count makes the old storage unusable; an equal count keeps it.
  if (Value != FArraySize) FreeBuffer();
  FArraySize = Value;
}

void TParamDesc::SetSize(Integer Value) {
  // As with the type, a changed element size releases array storage and leaves a single value
  // alone.
  if (Value != FSize && FArraySize > 1) FreeBuffer();
  FSize = Value;
}

void TParamDesc::SetValue(const rtl::Variant& Value) {
  // A byte array fails this test and is stored below as one value.
  if (isArrayOfVariants(Value)) {
    SetArraySize(rtl::VarArrayHighBound(Value, 1) + 1);
    // The descriptor shares the caller's array cell, so it cannot outlive the elements.
    FData = rtl::Variant::ByRef(std::make_shared<rtl::Variant>(Value));
    FIsNull = false;
    return;
  }
  FData = FEncryptor ? encryptValue(Value) : Value;
  FIsNull = isEmptyOrNull(FData);
}

bool TParamDesc::IsObjectValue() const {
  return FDataType == dtBlob || FDataType == dtMemo || FDataType == dtWideMemo || FDataType == dtObject;
}

TSharedObject* TParamDesc::GetObject() const {
  // No value means no object, so the assertion below applies to stored values that ought to be
  // references.
  if (isEmptyOrNull(FData)) return nullptr;
  VELMORA_ASSERT(rtl::VarIsByRef(FData) && FData.RefObject() != nullptr, u"CRAccess: the value holds no object");
  return dynamic_cast<TSharedObject*>(FData.RefObject());
}

void TParamDesc::SetObject(TSharedObject* Value) {
  // An object that is not a TBlob turns into null in the cast, and encryptBlob then raises for it.
  if (Value != nullptr && FEncryptor) Value = encryptBlob(dynamic_cast<TBlob*>(Value));
  // The holder keeps its own reference, so the object lives as long as the descriptor
  // points at it.
  FData = Value != nullptr ? rtl::Variant::FromRef(Value) : rtl::Null();
}

TBlob* TParamDesc::encryptBlob(TBlob* Blob) {
  // The copy from an earlier SetObject is given up before a new one is made. The field is set to
  // null at once, so a raise below leaves no stale pointer for the destructor.
  if (FEncryptedBlob != nullptr) FEncryptedBlob->Free();
  FEncryptedBlob = nullptr;
  if (Blob == nullptr || (FDataType != dtBlob && FDataType != dtMemo && FDataType != dtWideMemo))
    throw rtl::Exception(u"Data type cannot be encrypted: " + rtl::IntToStr(FDataType));
  // A clone would share the caller's pieces; the copy gets pieces of its own.
  FEncryptedBlob = Blob->Clone(false, false);
  FEncryptedBlob->SetIsUnicode(Blob->IsUnicode());
  const rtl::TBytes plain = Blob->AsBytes();
  // The encryptor is told what the bytes are: raw bytes for a blob, otherwise wide or narrow text
  // according to the blob's own Unicode flag.
  const Word type = FDataType == dtBlob ? dtBytes : Blob->IsUnicode() ? dtWideMemo : dtMemo;
  // Goes in as the plain size and is read again after the call, when 0 means that the encryptor
  // produced nothing.
  rtl::Cardinal length = static_cast<rtl::Cardinal>(plain.size());
  const rtl::Variant encrypted = FEncryptor(plain.data(), type, length);
  FEncryptedBlob->SetAsBytes(length != 0 ? variantBytes(encrypted) : plain);
  return FEncryptedBlob;
}

void TParamDesc::SetNull(bool Value) {
  FIsNull = Value;
  // Arrays and object references keep their content, and just the flag changes; a plain value is
  // replaced below.
  if (FArraySize > 1 || (rtl::VarIsByRef(FData) && FData.RefObject() != nullptr)) return;
  FData = Value ? rtl::Null() : rtl::Variant();
}

rtl::Variant TParamDesc::encryptValue(const rtl::Variant& Value) const {
  VELMORA_ASSERT(static_cast<bool>(FEncryptor), u"CRAccess: no encryptor");
  // A null has no bytes to encrypt and stays recognizable as null.
  if (isEmptyOrNull(Value)) return Value;
  rtl::TBytes bytes;
  Word type;
  switch (FDataType) {
    case dtAStr:
    case dtExtAStr: {
      const AnsiString text = Value.AsAnsiString();
      bytes.assign(text.begin(), text.end());
      // The extended variant is reported to the encryptor as the plain string type, so it has
      // fewer types to tell apart.
      type = dtAStr;
      break;
    }
    case dtWStr:
    case dtExtWStr: {
      const String text = Value.AsString();
      for (Char c : text) {
        // Each character goes in low byte first, whatever the machine's byte order: U+0041 becomes
        // 41 00.
        bytes.push_back(static_cast<rtl::Byte>(c & 0xFF));
        bytes.push_back(static_cast<rtl::Byte>(c >> 8));
      }
      type = dtWStr;
      break;
    }
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      // Binary and memo values share one path: a byte array is taken as it is, other values as
      // 8-bit text, and the encryptor sees both as bytes.
      bytes = variantBytes(Value);
      type = dtBytes;
      break;
    default: throw rtl::Exception(u"Data type cannot be encrypted: " + rtl::IntToStr(FDataType));
  }
  rtl::Cardinal length = static_cast<rtl::Cardinal>(bytes.size());
  rtl::Variant encrypted = FEncryptor(bytes.data(), type, length);
  // An encryptor that gives nothing leaves the plain value stored.
  return length == 0 ? Value : encrypted;
}

TParamDesc* TParamDescs::FindParam(const String& Name) const {
  // Names are compared without regard to case, and the first match wins when a name occurs twice.
  for (Integer i = 0; i < Count(); ++i)
    if (rtl::SameText(GetItems(i)->GetName(), Name)) return GetItems(i);
  return nullptr;
}

// For names that must exist; where a parameter may be absent, FindParam answers with null instead.
TParamDesc* TParamDescs::ParamByName(const String& Name) const {
  TParamDesc* param = FindParam(Name);
  VELMORA_ASSERT(param != nullptr, u"CRAccess: parameter " + Name + u" not found");
  return param;
}

void TDAParamInfo::AssignTo(rtl::TPersistent* Dest) {
  auto* target = dynamic_cast<TDAParamInfo*>(Dest);
  // A destination of another class is left to the base class.
  if (target == nullptr) {
    TCollectionItem::AssignTo(Dest);
    return;
  }
  target->FieldDesc = FieldDesc;
  target->Old = Old;
  target->ParamName = ParamName;
  target->ParamType = ParamType;
  target->ParamRef = ParamRef;
  target->SB = SB;
  target->StartPosition = StartPosition;
  target->EndPosition = EndPosition;
}

}  // namespace velmora::dac
