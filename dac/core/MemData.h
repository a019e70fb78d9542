#pragma once
// The record store's foundations: data type codes, field descriptors, the record layout,
// the string heap for values kept outside records, and the shared objects that hold blob
// content in pieces.

#include <array>
#include <atomic>
#include <bitset>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dac/core/CRLists.h"
#include "dac/core/CRParser.h"
#include "dac/core/MemDataPositions.h"
#include "dac/core/MemUtils.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

using rtl::Cardinal;
using rtl::TBytes;

// Internal data type codes.
constexpr Word dtUnknown = 0;
constexpr Word dtAStr = 1;
constexpr Word dtExtAStr = 2;
constexpr Word dtWStr = 3;
constexpr Word dtExtWStr = 4;
constexpr Word dtInt8 = 7;
constexpr Word dtInt16 = 8;
constexpr Word dtInt32 = 9;
constexpr Word dtInt64 = 10;
constexpr Word dtUInt8 = 11;
constexpr Word dtUInt16 = 12;
constexpr Word dtUInt32 = 13;
constexpr Word dtUInt64 = 14;
constexpr Word dtSingle = 15;
constexpr Word dtFloat = 16;
constexpr Word dtExtended = 17;
constexpr Word dtCurrency = 18;
constexpr Word dtBCD = 19;
constexpr Word dtFMTBCD = 20;
constexpr Word dtDate = 21;
constexpr Word dtTime = 22;
constexpr Word dtDateTime = 23;
constexpr Word dtSQLTimeStamp = 24;
constexpr Word dtSQLTimeStampOffset = 25;
constexpr Word dtBool = 26;
constexpr Word dtBytes = 27;
constexpr Word dtVarBytes = 28;
constexpr Word dtExtVarBytes = 29;
constexpr Word dtBlob = 30;
constexpr Word dtMemo = 31;
constexpr Word dtWideMemo = 32;
constexpr Word dtVariant = 33;
constexpr Word dtObject = 34;
constexpr Word dtReference = 35;
constexpr Word dtArray = 36;
constexpr Word dtTable = 37;
constexpr Word dtGuid = 38;
constexpr Word dtCursor = 39;

// Bytes of a slot that holds a string-heap address or a shared object's handle.
constexpr Integer HandleSlotSize = sizeof(void*);

// Class-level operations of a record-store class; a provider store that classifies codes
// differently derives its own and names it in its class declaration.
class TDataClass : public rtl::TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  virtual bool IsBlobDataType(Word DataType) const;
  virtual bool IsObjectDataType(Word DataType) const;
  virtual bool IsSharedObjectDataType(Word DataType) const;
  virtual bool IsComplexDataType(Word DataType) const;
  // Bytes of a record slot for the code.
  virtual Integer GetBufferSize(Word DataType, Integer Length) const;
};

using TRecordSetClass = const TDataClass*;

enum TFieldDescKind { fdkData, fdkCached, fdkCalculated };

class TFieldConstraint;
class TObjectType;

class TFieldDesc : public rtl::TObject {
 public:
  explicit TFieldDesc(TRecordSetClass RecordSetClass);
  ~TFieldDesc() override;

  TRecordSetClass RecordSetClass() const { return FRecordSetClass; }
  const String& Name() const { return FName; }
  void SetName(const String& Value) { FName = Value; }
  const String& ActualName() const { return FActualName; }
  void SetActualName(const String& Value) { FActualName = Value; }
  Word DataType() const { return FDataType; }
  virtual void SetDataType(Word Value);
  Word SubDataType() const { return FSubDataType; }
  virtual void SetSubDataType(Word Value);
  // The type a field shows after data type mapping; the plain store does not map.
  virtual Word GetMappedDataType() const;
  Word MappedDataType() const { return GetMappedDataType(); }
  Word Length() const { return FLength; }
  void SetLength(Word Value) { FLength = Value; }
  Word Scale() const { return FScale; }
  void SetScale(Word Value) { FScale = Value; }
  Word FieldNo() const { return FFieldNo; }
  void SetFieldNo(Word Value) { FFieldNo = Value; }
  Integer ActualFieldNo() const { return FActualFieldNo; }
  void SetActualFieldNo(Integer Value) { FActualFieldNo = Value; }
  Integer Size() const { return FSize; }
  void SetSize(Integer Value) { FSize = Value; }
  Integer Offset() const { return FOffset; }
  void SetOffset(Integer Value) { FOffset = Value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool IsKey() const { return FIsKey; }
  void SetIsKey(bool Value) { FIsKey = Value; }
  bool Fixed() const { return FFixed; }
  void SetFixed(bool Value) { FFixed = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  bool HiddenObject() const { return FHiddenObject; }
  void SetHiddenObject(bool Value) { FHiddenObject = Value; }
  TFieldDesc* ParentField() const { return FParentField; }
  void SetParentField(TFieldDesc* Value);
  void* Handle() const { return FHandle; }
  void SetHandle(void* Value) { FHandle = Value; }
  bool Reserved() const { return FReserved; }
  void SetReserved(bool Value) { FReserved = Value; }
  TFieldDescKind FieldDescKind() const { return FFieldDescKind; }
  void SetFieldDescKind(TFieldDescKind Value) { FFieldDescKind = Value; }
  bool IsAutoIncrement() const { return FIsAutoIncrement; }
  void SetIsAutoIncrement(bool Value) { FIsAutoIncrement = Value; }
  bool Updateable() const { return FUpdateable; }
  void SetUpdateable(bool Value) { FUpdateable = Value; }
  TFieldConstraint* CustomConstraint() const { return FCustomConstraint; }
  void SetCustomConstraint(TFieldConstraint* Value) { FCustomConstraint = Value; }
  bool IsBlob() const { return FIsBlob; }
  bool IsObject() const { return FIsObject; }
  bool IsSharedObject() const { return FIsSharedObject; }
  bool IsComplex() const { return FIsComplex; }
  bool HasParent() const { return FHasParent; }

  // Copies name, actual name, type (flags follow this descriptor's own class), sub type,
  // length, scale, size, offset, required and field number; nothing else.
  virtual void Assign(const TFieldDesc& FieldDesc);

  // The type of an object field; the descriptor holds a reference on it.
  TObjectType* ObjectType() const { return FObjectType; }
  void SetObjectType(TObjectType* Value);

 private:
  TRecordSetClass FRecordSetClass;
  Word FDataType = 0;
  Word FSubDataType = 0;
  TFieldDesc* FParentField = nullptr;
  bool FUpdateable = true;
  TFieldConstraint* FCustomConstraint = nullptr;  // not owned
  TObjectType* FObjectType = nullptr;
  String FName;
  String FActualName;
  Word FLength = 0;
  Word FScale = 0;
  Word FFieldNo = 0;
  Integer FActualFieldNo = -1;
  Integer FSize = 0;
  Integer FOffset = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FIsKey = false;
  bool FFixed = false;
  bool FHidden = false;
  bool FHiddenObject = false;
  void* FHandle = nullptr;
  bool FReserved = false;
  TFieldDescKind FFieldDescKind = fdkData;
  bool FIsAutoIncrement = false;
  bool FIsBlob = false;
  bool FIsObject = false;
  bool FIsSharedObject = false;
  bool FIsComplex = false;
  bool FHasParent = false;
};

// The ordered descriptors of one store; owns them.
class TFieldDescs : public TCRObjectList {
 public:
  TFieldDesc* Items(Integer Index) const;
  TFieldDesc* operator[](Integer Index) const { return Items(Index); }
  // Top-level fields by Name first, then child fields by Name or any field by ActualName;
  // names compare ignoring case under the locale. nullptr when none matches.
  TFieldDesc* FindField(const String& Name) const;
  // Raises "Field %s not found".
  TFieldDesc* FieldByName(const String& Name) const;
  TFieldDesc* FieldByActualFieldNo(Integer ActualFieldNo) const;
};

// Buffers for values of variable length kept outside record buffers: up to 2000 bytes from
// 250 size classes 8 bytes apart, carved from 16 KB root blocks; larger ones from the
// system one by one. Every buffer carries its capacity and a reference count in the 8
// bytes before it.
class TStringHeap : public rtl::TObject {
 public:
  TStringHeap() = default;
  ~TStringHeap() override;

  // A buffer of at least Size bytes holding one reference; nullptr for Size <= 0.
  void* NewBuf(Integer Size);
  // Drops one reference; the last one frees the buffer.
  void DisposeBuf(void* Buf);
  void AddRef(void* Buf);
  // Zero-terminated copies; Len -1 means up to the terminating zero; Trim drops trailing
  // blanks. nullptr for a nullptr Str.
  char* AllocStr(const char* Str, bool Trim = false, Integer Len = -1);
  Char* AllocWideStr(const Char* Str, bool Trim = false, Integer Len = -1);
  char* ReAllocStr(char* Str, bool Trim = false);
  // Frees every root block; large buffers stay with their holders.
  void Clear();

  bool Empty() const { return FEmpty; }
  bool SysGetMem() const { return FSysGetMem; }
  bool ThreadSafety() const { return FThreadSafetyCS != nullptr; }
  void SetThreadSafety(bool Value);
  // References held on a buffer in use.
  static Integer RefCount(const void* Buf);
  // A buffer taken from the system on its own, which Clear leaves to its holders.
  static bool IsLargeBuf(const void* Buf);

 private:
  static constexpr Integer SmallClassCount = 250;

  void* newBufLocked(Integer Size);
  void disposeBufLocked(Byte* Buf);
  void startRootBlock();

  std::array<Byte*, SmallClassCount + 1> FSmallTab{};
  Integer FFree = 0;
  Byte* FRoot = nullptr;
  bool FEmpty = true;
  bool FSysGetMem = false;
  std::unique_ptr<rtl::TCriticalSection> FThreadSafetyCS;
};

// Bytes allocated per root block and usable for buffers in each.
extern const Integer StrHeapBlockSize;
extern const Integer StrHeapBlockDataSize;

// A value object shared by reference counting: every holder owns one reference, its
// creator the first.
class TSharedObject : public rtl::TInterfacedObject {
  VELMORA_CLASS(TSharedObject, rtl::TInterfacedObject)

 public:
  TSharedObject() : TInterfacedObject(1) {}
  ~TSharedObject() override;

  // Drops one reference; the last one destroys the object. Releasing an object that has
  // no reference left is an assertion failure.
  void Free() { dropReference(u"Free"); }
  // A varByRef Variant of this object. It holds a reference of its own while it lives, so
  // the object cannot vanish under it.
  rtl::Variant ToVariant();
  // nullptr for Null and Empty; another kind than varByRef is an assertion failure, and an
  // object of another class raises EInvalidCast.
  static TSharedObject* FromVariant(const rtl::Variant& Value);
  // Raises "Invalid SharedObject" once the object is being destroyed.
  void CheckValid() const;
  TGCHandle GCHandle();
  virtual void Disconnect() {}

 private:
  TGCHandle FGCHandle = nullptr;
};

// The value of a dtVariant field.
class TVariantObject : public TSharedObject {
  VELMORA_CLASS(TVariantObject, TSharedObject)

 public:
  const rtl::Variant& Value() const { return FValue; }
  void SetValue(const rtl::Variant& Value) { FValue = Value; }

 private:
  rtl::Variant FValue;
};

// ---- Object types ----

class TAttribute;

// The type of an object-relational value: its attributes in order.
class TObjectType : public TSharedObject {
  VELMORA_CLASS(TObjectType, TSharedObject)

 public:
  TObjectType() = default;
  ~TObjectType() override;

  const String& Name() const { return FName; }
  void SetName(const String& Value) { FName = Value; }
  Word DataType() const { return FDataType; }
  void SetDataType(Word Value) { FDataType = Value; }
  Integer Size() const { return FSize; }
  void SetSize(Integer Value) { FSize = Value; }
  Integer AttributeCount() const { return FAttributes.Count(); }
  TAttribute* Attributes(Integer Index) const;
  // The type takes the attribute over and becomes its owner.
  void AddAttribute(TAttribute* Attribute);
  void ClearAttributes() { FAttributes.Clear(); }

  // The attribute at the end of a path such as ADDR.LINES[2].TEXT; nullptr when it does not resolve.
  virtual TAttribute* FindAttribute(const String& Name);
  // Raises "Attribute %s not found".
  TAttribute* GetAttribute(const String& Name);
  // The first step of the path; the caller owns the chain. Raises "Attribute %s not found".
  class TAttributeChain* GetAttributeChain(const String& Name);

 private:
  // The last step of the parsed path, or nullptr.
  class TAttributeChain* ParseAttributeChain(const String& Name);

  String FName;
  Word FDataType = 0;
  Integer FSize = 0;
  TCRObjectList FAttributes;
};

class TAttribute : public rtl::TObject {
 public:
  TAttribute() = default;
  ~TAttribute() override;

  const String& Name() const { return FName; }
  void SetName(const String& Value) { FName = Value; }
  virtual String GetActualName() const { return FName; }
  virtual void SetActualName(const String&) {}
  String ActualName() const { return GetActualName(); }
  Word DataType() const { return FDataType; }
  void SetDataType(Word Value) { FDataType = Value; }
  Word SubDataType() const { return FSubDataType; }
  void SetSubDataType(Word Value) { FSubDataType = Value; }
  bool Fixed() const { return FFixed; }
  void SetFixed(bool Value) { FFixed = Value; }
  Word Length() const { return FLength; }
  void SetLength(Word Value) { FLength = Value; }
  Word Scale() const { return FScale; }
  void SetScale(Word Value) { FScale = Value; }
  Integer Size() const { return FSize; }
  void SetSize(Integer Value) { FSize = Value; }
  Integer DataSize() const { return FDataSize; }
  void SetDataSize(Integer Value) { FDataSize = Value; }
  Integer Offset() const { return FOffset; }
  void SetOffset(Integer Value) { FOffset = Value; }
  Integer IndicatorOffset() const { return FIndicatorOffset; }
  void SetIndicatorOffset(Integer Value) { FIndicatorOffset = Value; }
  Word AttributeNo() const { return FAttributeNo; }
  void SetAttributeNo(Word Value) { FAttributeNo = Value; }
  TObjectType* ObjectType() const { return FObjectType; }
  void SetObjectType(TObjectType* Value);
  TObjectType* Owner() const { return FOwner; }
  void SetOwner(TObjectType* Value) { FOwner = Value; }

 private:
  String FName;
  Word FDataType = 0;
  Word FSubDataType = 0;
  Word FLength = 0;
  Word FScale = 0;
  Integer FSize = 0;
  Integer FDataSize = 0;
  Integer FOffset = 0;
  Integer FIndicatorOffset = 0;
  Word FAttributeNo = 0;
  TObjectType* FObjectType = nullptr;  // counted
  TObjectType* FOwner = nullptr;       // not counted
  bool FFixed = false;
};

// One step of a path through nested object types. Freeing any step frees the whole chain.
class TAttributeChain : public rtl::TObject {
 public:
  TAttributeChain(TAttribute* Attribute, TAttributeChain* Prev, Integer Index);
  ~TAttributeChain() override;

  TAttribute* Attribute() const { return FAttribute; }
  Integer Index() const { return FIndex; }
  TAttributeChain* Prev() const { return FPrev; }
  TAttributeChain* Next() const { return FNext; }
  TAttributeChain* First();
  TAttributeChain* Last();
  String AsString() const;

 private:
  TAttribute* FAttribute;
  Integer FIndex;
  TAttributeChain* FPrev;
  TAttributeChain* FNext = nullptr;
};

// An object value; a provider implements the attribute access.
class TDBObject : public TSharedObject {
  VELMORA_CLASS(TDBObject, TSharedObject)

 public:
  ~TDBObject() override;
  TObjectType* ObjectType() const { return FObjectType; }
  virtual void SetObjectType(TObjectType* Value);
  bool IsNull() const { return GetIsNull(); }
  virtual bool GetIsNull() const;
  // The buffer of the named attribute's value; a buffer that is not native is freed by the
  // caller with std::free.
  virtual void GetAttributeValue(const String& Name, Byte*& AttrBuf, bool& IsBlank, bool& NativeBuffer);
  // nullptr stores null.
  virtual void SetAttributeValue(const String&, const void*) {}
  virtual bool GetAttrIsNull(const String&) { return true; }

 private:
  TObjectType* FObjectType = nullptr;
};

// Record slots of HandleSlotSize bytes: a shared object's handle, or a heap buffer's address.
TSharedObject* ReadObjectSlot(const Byte* RecBuf, Integer Offset);
void WriteObjectSlot(Byte* RecBuf, Integer Offset, TSharedObject* Value);
// dtExtended values take 10-byte slots, shorter than the in-memory long double.
rtl::Extended ReadExtendedSlot(const Byte* Buf);
void WriteExtendedSlot(Byte* Buf, rtl::Extended Value);
void* ReadAddressSlot(const Byte* RecBuf, Integer Offset);
void WriteAddressSlot(Byte* RecBuf, Integer Offset, void* Value);

class TCRBlobData;

// One allocation: the header, then Size bytes of data.
struct TPieceHeader {
  const TCRBlobData* Blob;  // owner tag; nullptr while unlinked
  Integer Size;
  Integer Used;
  TPieceHeader* Prev;
  TPieceHeader* Next;
  Word Test;
};
using PPieceHeader = TPieceHeader*;

// Capacity of a default piece; a full piece stays within 64 KB. Set before the first
// thread starts.
extern Integer DefaultPieceSize;

Byte* PieceData(PPieceHeader Piece);

// Blob content as a chain of pieces.
class TCRBlobData : public TSharedObject {
  VELMORA_CLASS(TCRBlobData, TSharedObject)

 public:
  TCRBlobData();
  ~TCRBlobData() override;

  PPieceHeader FirstPiece() const { return FFirstPiece; }
  Integer PieceSize() const { return FPieceSize; }
  void SetPieceSize(Integer Value) { FPieceSize = Value; }

  Integer GetDataSize() const;
  virtual Cardinal GetSize();
  virtual void SetSize(Cardinal Value);
  virtual void Clear();
  virtual void Truncate(Cardinal NewSize);
  // Count 0 reads to the end; returns the bytes copied.
  virtual Cardinal Read(Cardinal Position, Cardinal Count, void* Dest);
  virtual void Write(Cardinal Position, Cardinal Count, const void* Source);
  bool IsEmpty() const;
  bool IsNull() const;

  void Compress();
  void Defrag(Integer MinPieceSize = 0);
  // Dest takes over this content's pieces; this keeps an equal copy in one piece.
  void CopyTo(TCRBlobData& Dest);

  void AddCRString();
  void RemoveCRString();
  void AddCRUnicode();
  void RemoveCRUnicode();
  Integer GetSizeAnsi();
  Integer GetSizeUni();
  Integer TranslatePositionToAnsi(Integer Position);
  Integer TranslatePositionToUni(Integer Position);
  // The content's bytes in one run.
  std::vector<Byte> contiguous();

  static void AllocPiece(PPieceHeader& Piece, Integer Size);
  void ReallocPiece(PPieceHeader& Piece, Integer Size);
  void FreePiece(PPieceHeader Piece);
  void AppendPiece(PPieceHeader Piece);
  void DeletePiece(PPieceHeader Piece);
  void CompressPiece(PPieceHeader& Piece);

 protected:
  void SetIsNull(bool Value) { FIsNull = Value; }

 private:
  template <class Unit>
  void addCR(bool crAtEndGetsLF);
  template <class Unit>
  void removeCR();
  void replaceChain(PPieceHeader newFirst);

  PPieceHeader FFirstPiece = nullptr;
  Integer FPieceSize;
  bool FIsNull = true;
};

// The value of a blob, memo or wide-memo field.
class TBlob : public TSharedObject {
  VELMORA_CLASS(TBlob, TSharedObject)

 public:
  explicit TBlob(bool IsUnicode = false);
  ~TBlob() override;

  virtual TBlob* CreateBlob();
  virtual TCRBlobData* CreateBlobData();
  virtual void CheckValue() {}
  virtual void SaveToRollback();
  virtual Cardinal GetSize();
  virtual void SetSize(Cardinal Value);
  virtual void SetIsUnicode(bool Value);
  virtual Integer GetSizeAnsi();
  virtual Integer GetSizeUni();
  virtual void FreeBlob() {}
  virtual Cardinal Read(Cardinal Position, Cardinal Count, void* Dest);
  virtual void Write(Cardinal Position, Cardinal Count, const void* Source);
  virtual void Clear();
  virtual void Truncate(Cardinal NewSize);
  virtual void Defrag(Integer MinPieceSize = 0);
  // Reads the whole stream from its start, in chunks of the piece size.
  virtual void LoadFromStream(rtl::TStream& Stream);
  // Empties the stream, then writes the content in chunks of the piece size.
  virtual void SaveToStream(rtl::TStream& Stream);
  virtual void Commit();
  virtual void Cancel();

  Cardinal Size() { return GetSize(); }
  bool IsUnicode() const { return FIsUnicode; }

  // A new blob sharing this content (or its rollback copy), or an empty one.
  TBlob* Clone(bool FromRollback = false, bool CloneData = true);
  void Assign(TBlob& Source);
  TCRBlobData* GetData() const { return FData; }
  void SetData(TCRBlobData* Value);

  void EnableRollback() { FNeedRollback = true; }
  void DisableRollback() { FNeedRollback = false; }
  bool RollbackEnabled() const { return FNeedRollback; }
  bool CanRollback() const { return FRollback != nullptr; }
  bool GetUseRollback() const { return FStoredData != nullptr; }
  void SetUseRollback(bool Value);
  bool IsEmpty();
  bool IsNull();
  void Compress();
  void LoadFromFile(const String& FileName);
  void SaveToFile(const String& FileName);

  void AddCR();
  void RemoveCR();
  Integer TranslatePositionToAnsi(Integer Position);
  Integer TranslatePositionToUni(Integer Position);

  PPieceHeader FirstPiece() const { return FData->FirstPiece(); }
  static void AllocPiece(PPieceHeader& Piece, Integer Size) { TCRBlobData::AllocPiece(Piece, Size); }
  void ReallocPiece(PPieceHeader& Piece, Integer Size) { FData->ReallocPiece(Piece, Size); }
  void FreePiece(PPieceHeader Piece) { FData->FreePiece(Piece); }
  void AppendPiece(PPieceHeader Piece) { FData->AppendPiece(Piece); }
  void DeletePiece(PPieceHeader Piece) { FData->DeletePiece(Piece); }
  void CompressPiece(PPieceHeader& Piece) { FData->CompressPiece(Piece); }
  Integer PieceSize() const { return FData->PieceSize(); }
  void SetPieceSize(Integer Value) { FData->SetPieceSize(Value); }

  TBytes AsBytes();
  void SetAsBytes(const TBytes& Value);
  String AsWideString();
  void SetAsWideString(const String& Value);
  AnsiString AsAnsiString();
  void SetAsAnsiString(const AnsiString& Value);
  String AsString() { return AsWideString(); }
  void SetAsString(const String& Value) { SetAsWideString(Value); }

 protected:
  // For descendants whose content is of another class.
  TBlob(bool IsUnicode, TCRBlobData* Data);
  // Raises "Invalid BLOB" once the blob is being destroyed.
  void CheckValid() const;
  void rollbackWhenDue();

 private:
  TCRBlobData* FData;
  bool FIsUnicode;
  bool FNeedRollback = false;
  TCRBlobData* FRollback = nullptr;
  TCRBlobData* FStoredData = nullptr;
};

// Content that can be held compressed in one piece: a 16-byte signature, the uncompressed
// size (32-bit little-endian) and the compressor's output.
class TCompressedBlobData : public TCRBlobData {
  VELMORA_CLASS(TCompressedBlobData, TCRBlobData)

 public:
  bool IsCompressed() const;
  Integer UnCompressedSize() const;
  Cardinal GetSize() override;
  Cardinal GetCompressedSize();
  void SetSize(Cardinal Value) override;
  void Truncate(Cardinal NewSize) override;
  // Whether the stored form was switched.
  bool SetCompressed(bool Value);
  Cardinal Read(Cardinal Position, Cardinal Count, void* Dest) override;
  void Write(Cardinal Position, Cardinal Count, const void* Source) override;

 private:
  bool CompressFrom(const void* Source, Integer Count);
  void UncompressTo(void* Dest, Integer& DestLen);
};

class TCompressedBlob : public TBlob {
  VELMORA_CLASS(TCompressedBlob, TBlob)

 public:
  explicit TCompressedBlob(bool IsUnicode = false);
  TCRBlobData* CreateBlobData() override;
  bool Compressed();
  void SetCompressed(bool Value);
  Cardinal CompressedSize();

 private:
  TCompressedBlobData& content() const;
};

// ---- Record store protocol types ----

enum TItemStatus : Byte { isUnmodified, isUpdated, isAppended, isDeleted };
enum TUpdateRecAction : Byte { urFail, urAbort, urSkip, urRetry, urApplied, urNone, urSuspended };
enum TUpdateRecKind { ukUpdate, ukInsert, ukDelete };
enum TItemFilterState : Byte { fsNotChecked, fsNotOmitted, fsOmitted };
enum TSortType { stCaseSensitive, stCaseInsensitive, stBinary };
enum TCompareOption { coCaseInsensitive, coPartialKey, coPartialCompare, coOrdinalCompare, coInvertNullOrder };

using TItemTypes = rtl::EnumSet<TItemStatus, isDeleted>;

// Hooks of the data-access layer, unset unless a host assigns them, which it does before
// the first thread starts: they are read unguarded.
using TBusyHook = void (*)();
using TAppNameHook = String (*)();
extern TBusyHook BusyBeginHook;
extern TBusyHook BusyEndHook;
extern TAppNameHook AppNameHook;
void NotifyBusyBegin();
void NotifyBusyEnd();
// The hook's text, or empty without one.
String GetAppNameText();
// Raises the general exception with Text.
[[noreturn]] void RaiseError(const String& Text);
using TUpdateRecKinds = rtl::EnumSet<TUpdateRecKind, ukDelete>;
using TCompareOptions = rtl::EnumSet<TCompareOption, coInvertNullOrder>;

enum TDateFormat { dfMSecs, dfDateTime, dfTime, dfDate };

class TData;
class TCondition;
class TFilter;
class TExpressionNode;
class TSortColumn;

using TOnModifyRecord = rtl::Event<void()>;
using TOnFieldsChanged = rtl::Event<void()>;
using TOnGetCachedFields = rtl::Event<void()>;
using TOnApplyRecord = rtl::Event<void(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem)>;
using TOnGetCachedBuffer = rtl::Event<void(Byte* Buffer, Byte* Source)>;
// True when the record passes.
using TFilterFunc = rtl::Event<bool(Byte* RecBuf)>;

struct TItemHeader;

// What a bookmark of the store holds.
struct TRecBookmark {
  Integer RefreshIteration = 0;
  TItemHeader* Item = nullptr;
  Integer Order = -1;
};

using rtl::EAbstractError;
VELMORA_EXCEPTION(EAbstractRecordOperation, EAbstractError);

// The record store: this unit gives its record layout and the life of the slots that
// refer to values outside the record.
class TData : public rtl::TObject {
  VELMORA_CLASS_META(TData, rtl::TObject, TDataClass)

 public:
  TData();
  ~TData() override;

  TFieldDescs& Fields() { return *FFields; }
  const TFieldDescs& Fields() const { return *FFields; }
  TStringHeap& StringHeap() { return *FStringHeap; }
  TRecordSetClass RecordSetClass() const { return static_cast<TRecordSetClass>(ClassType()); }

  Integer DataSize() const { return FDataSize; }
  Integer RecordSize() const { return FRecordSize; }
  Integer CalcDataSize() const { return FCalcDataSize; }
  Integer CalcRecordSize() const { return FCalcRecordSize; }
  bool HasBlobFields() const { return FHasBlobFields; }
  bool HasComplexFields() const { return FHasComplexFields; }
  void CheckHasBlobFields();
  void CheckHasComplexFields();

  virtual Integer GetIndicatorItemSize() const { return 1; }
  virtual Integer GetIndicatorSize() const;
  virtual void InitRecordLayout();
  void InitCalcDataLayout();

  // RecordSize bytes; the content is undefined.
  void AllocRecBuf(Byte*& RecBuf) const;
  void FreeRecBuf(Byte* RecBuf) const;
  // Calculated indicators lie past RecordSize: they are set only when the caller says the
  // buffer has the calculated area (RecordSize + CalcRecordSize bytes).
  virtual void InitRecord(Byte* RecBuf, bool WithCalcArea = false);

  // A blob with content whose indicator still says null has its indicator cleared.
  virtual bool GetNull(const TFieldDesc& Field, Byte* RecBuf) const;
  virtual void SetNull(const TFieldDesc& Field, Byte* RecBuf, bool Value);
  // Raises "Field is not BLOB" for another kind of field.
  TBlob* GetBlob(const TFieldDesc& Field, const Byte* RecBuf) const;
  void SetBlob(const TFieldDesc& Field, Byte* RecBuf, TBlob* Blob);

  void CreateComplexFields(Byte* RecBuf, bool WithBlob);
  virtual void CreateComplexField(Byte* RecBuf, const TFieldDesc& Field);
  void AddRefComplexFields(Byte* RecBuf, bool CreateBlob);
  void FreeComplexFields(Byte* RecBuf, bool WithBlob);
  virtual void FreeComplexField(Byte* RecBuf, const TFieldDesc& Field);
  void CopyComplexFields(const Byte* Source, Byte* Dest, bool WithBlob);
  virtual void CopyComplexField(const Byte* Source, Byte* Dest, const TFieldDesc& Field);
  // Makes the record's blob contents their stored values: drops what a cancel would go back to.
  // Inline, as every fetched record asks and most stores hold no blob.
  void CommitBlobs(Byte* RecBuf) {
    if (FHasBlobFields) commitEachBlob(RecBuf);
  }
  virtual void AddRef(Byte*) {}
  virtual void ReleaseRef(Byte*, bool /*IsResync*/, bool /*WithBlob*/) {}

  // Codes above 255 are never in the set.
  bool HasFields(const std::bitset<256>& FieldTypes) const;

  // ---- Protocol and lifecycle ----
  bool Active() const { return FActive; }
  bool Prepared() const { return FPrepared; }
  virtual void Prepare();
  virtual void UnPrepare();
  void Open();
  void Close();
  virtual bool IsFullReopen() const { return true; }
  virtual void Reopen();

  virtual void SetTrimFixedChar(bool Value) { FTrimFixedChar = Value; }
  virtual void SetTrimVarChar(bool Value) { FTrimVarChar = Value; }
  bool TrimFixedChar() const { return FTrimFixedChar; }
  bool TrimVarChar() const { return FTrimVarChar; }
  bool AutoInitFields() const { return FAutoInitFields; }
  void SetAutoInitFields(bool Value) { FAutoInitFields = Value; }
  bool SetEmptyStrToNull() const { return FSetEmptyStrToNull; }
  void SetSetEmptyStrToNull(bool Value) { FSetEmptyStrToNull = Value; }
  bool RequireEmptyStrToNull() const { return FRequireEmptyStrToNull; }
  // Array fields of object types show one element per attribute.
  bool SparseArrays() const { return FSparseArrays; }
  void SetSparseArrays(bool Value) { FSparseArrays = Value; }

  virtual void InitData();
  virtual void FreeData();
  virtual void CompleteRecordData(Byte* /*RecBuf*/, void* /*Reserved*/) {}
  virtual void CreateFieldDescs() {}
  virtual bool NeedConvertEOL() const { return false; }
  virtual void InitFields();
  virtual void ExplicitInitFields() { InitFields(); }
  virtual void ClearFields();
  virtual void InternalInitFieldDescs();
  void ResolveDuplicateFieldNames();
  TFieldDesc* CreateFieldDesc();
  virtual String GetArrayFieldName(Integer Index) const;
  virtual bool FieldListDependsOnParams() const { return false; }
  virtual bool NeedGetRecordAfterGotoBookmark() const { return false; }
  TFieldDesc* FindField(const String& Name) const { return FFields->FindField(Name); }
  TFieldDesc* FieldByName(const String& Name) const { return FFields->FieldByName(Name); }

  virtual bool GetEof() const { return FEOF; }
  virtual bool GetBof() const { return FBOF; }
  bool Eof() const { return GetEof(); }
  bool Bof() const { return GetBof(); }
  virtual Integer GetRecordCount() const { return FRecordCount; }
  Integer RecordCount() const { return GetRecordCount(); }
  virtual Integer GetRecordNo() const { return -1; }
  virtual void SetRecordNo(Integer) {}
  Integer RecordNo() const { return GetRecordNo(); }

  // Record operations that a concrete store implements.
  virtual void GetRecord(Byte* RecBuf);
  virtual void GetNextRecord(Byte* RecBuf);
  virtual void GetPriorRecord(Byte* RecBuf);
  virtual void PutRecord(const Byte* RecBuf);
  virtual void AppendRecord(Byte* RecBuf);
  virtual void InsertRecord(Byte* RecBuf);
  virtual void UpdateRecord(Byte* RecBuf);
  virtual void DeleteRecord();
  virtual void EditRecord(Byte* RecBuf);
  virtual void PostRecord(Byte* RecBuf);
  virtual void CancelRecord(Byte* RecBuf);
  void AppendBlankRecord();

  virtual void SetToBegin();
  virtual void SetToEnd();
  virtual void GetBookmark(TRecBookmark& Bookmark);
  virtual void SetToBookmark(const TRecBookmark* Bookmark);
  virtual bool BookmarkValid(const TRecBookmark* Bookmark);
  virtual Integer CompareBookmarks(const TRecBookmark* Bookmark1, const TRecBookmark* Bookmark2);

  // ---- Cached updates ----
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool Value);
  bool LocalUpdate() const { return FLocalUpdate; }
  void SetLocalUpdate(bool Value) { FLocalUpdate = Value; }
  bool InCacheProcessing() const { return FInCacheProcessing; }
  // Cleared while an update-error handler runs, so that the handler browses normally.
  void SetInCacheProcessing(bool Value) { FInCacheProcessing = Value; }
  Byte* NewCacheRecBuf() const { return FNewCacheRecBuf; }
  Byte* OldCacheRecBuf() const { return FOldCacheRecBuf; }
  virtual bool GetUpdatesPending() const { return false; }
  bool UpdatesPending() const { return GetUpdatesPending(); }
  virtual TItemStatus GetUpdateStatus() const { return isUnmodified; }
  virtual TUpdateRecAction GetUpdateResult() const { return urNone; }
  virtual bool HasUpdatedOrDeletedRecords() const { return false; }
  virtual void SetCacheRecBuf(Byte*, Byte*) {}
  virtual void ApplyUpdates(const TUpdateRecKinds&) {}
  virtual void CommitUpdates() {}
  virtual void CancelUpdates() {}
  virtual void RestoreUpdates() {}
  virtual void RevertRecord() {}
  virtual void ApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem);
  virtual void GetOldRecord(Byte*) {}
  void DoAfterApplyUpdates();
  virtual void NotifyAppend();
  virtual void NotifyDelete();
  virtual void NotifyUpdate();
  virtual void NotifyCacheChanged();
  virtual void NotifyCacheApplied();
  virtual void NotifyCacheCanceled();

  // ---- Filters and constraints ----
  String FilterText() const;
  virtual void SetFilterText(const String& Value);
  TExpressionNode* FilterExpression() const;
  bool FilterCaseInsensitive() const { return FFilterCaseInsensitive; }
  void SetFilterCaseInsensitive(bool Value) { FFilterCaseInsensitive = Value; }
  bool FilterNoPartialCompare() const { return FFilterNoPartialCompare; }
  void SetFilterNoPartialCompare(bool Value) { FFilterNoPartialCompare = Value; }
  const TItemTypes& FilterItemTypes() const { return FFilterItemTypes; }
  virtual void SetFilterItemTypes(const TItemTypes& Value) { FFilterItemTypes = Value; }
  virtual void FilterUpdated() {}
  bool FilterNeeded() const;
  bool Eval(TExpressionNode* Node, const TFieldDesc* ConstraintField = nullptr, const void* ValuePtr = nullptr);
  // The value matches the whole pattern; "%" and "*" match any run, "_" one character.
  bool MatchLikePattern(const String& Value, const String& Pattern) const;
  TCRObjectList& Constraints() { return *FConstraints; }
  TCRObjectList& FieldConstraints() { return *FFieldConstraints; }
  void CheckConstraint(const TFieldDesc& Field, Byte* RecBuf, const void* ValuePtr, TFieldConstraint& Constraint);
  void CheckConstraints(Byte* RecBuf, TCRObjectList& ConstraintList);

  TFilterFunc FilterFunc;
  TFilterFunc FilterMDFunc;
  TFilterFunc FilterRangeFunc;
  Byte* FilterRecBuf = nullptr;

  // ---- Field values ----
  virtual void SetChanged(const TFieldDesc&, Byte*, bool) {}
  virtual bool GetChanged(const TFieldDesc&, const Byte*) const { return false; }
  // Address of a field's value: the record slot, or for an attribute of an object field a
  // buffer from the object, which the caller frees with std::free when NativeBuffer is false.
  Byte* GetFieldBuf(Byte* RecBuf, const TFieldDesc& FieldDesc, Word& DataType, bool& IsBlank, bool& NativeBuffer);
  // The top-level field and the attribute path below it (ARR[2] for an element of ARR).
  void GetChildFieldInfo(const TFieldDesc& Field, const TFieldDesc*& RootField, String& AttrName) const;
  virtual Byte* GetChildField(const TFieldDesc& Field, Byte* RecBuf, bool& NativeBuffer, bool& IsBlank);
  void PutChildField(const TFieldDesc& Field, Byte* RecBuf, const void* ValuePtr);
  virtual bool GetChildFieldIsNull(const TFieldDesc& Field, Byte* RecBuf) const;
  // Framework buffer format: texts zero-terminated, dates as day numbers, times as
  // milliseconds of the day, date-times as time-stamp milliseconds, a Variant as a Variant.
  virtual void GetField(const TFieldDesc& Field, Byte* RecBuf, void* Dest, bool NeedConvert, bool& IsBlank);
  virtual void GetFieldData(const TFieldDesc& Field, const Byte* FieldBuf, void* Dest, bool NeedConvert);
  // A nil Source makes the field null. A Variant source is left Unassigned.
  virtual void PutField(const TFieldDesc& Field, Byte* RecBuf, void* Source, bool NeedConvert = false,
                        bool IsDatabaseValue = false);
  virtual void PutFieldData(const TFieldDesc& Field, Byte* FieldBuf, void* Source, bool NeedConvert,
                            bool IsDatabaseValue);
  virtual void GetDateFromBuf(const Byte* Buf, void* Date, bool HasParent, TDateFormat Format);
  virtual void PutDateToBuf(Byte* Buf, const void* Date, bool HasParent, TDateFormat Format);
  virtual void GetDataAsVariant(const Byte* DataBuf, Word DataType, Word SubDataType, Integer FieldLength,
                                bool IsFixed, rtl::Variant& Value, bool UseRollback);
  virtual void GetFieldAsVariant(const TFieldDesc& Field, Byte* RecBuf, rtl::Variant& Value, bool UseRollback = false);
  virtual void GetMappedFieldAsVariant(const TFieldDesc& Field, Byte* RecBuf, rtl::Variant& Value,
                                       bool UseRollback = false, bool FlatRecBuf = false);
  rtl::Variant GetFieldValue(const TFieldDesc& Field, Byte* RecBuf) {
    rtl::Variant value;
    GetFieldAsVariant(Field, RecBuf, value);
    return value;
  }
  virtual void PutDataAsVariant(Byte* DataBuf, Word DataType, Integer DataSize, Integer Len, Integer Scale,
                                const rtl::Variant& Value, bool IsDatabaseValue);
  virtual void PutFieldAsVariant(const TFieldDesc& Field, Byte* RecBuf, const rtl::Variant& Value,
                                 bool IsDatabaseValue = false);
  static double RoundToScale(Integer Scale, double Value);

  // Blob content in the caller's units: UTF-16 bytes when TrueUnicode, 8-bit otherwise,
  // whatever the blob keeps. The counts returned are in the caller's units.
  Cardinal ReadBlob(TBlob& Blob, Cardinal Position, Cardinal Count, void* Dest, bool FromRollback, bool TrueUnicode);
  // A negative Count takes 8-bit text up to its zero byte.
  void WriteBlob(TBlob& Blob, Cardinal Position, Integer Count, const void* Source, bool TrueUnicode);
  Cardinal TruncateBlob(TBlob& Blob, Cardinal Size, bool TrueUnicode);
  Cardinal GetBlobSize(TBlob& Blob, bool FromRollback, bool TrueUnicode);
  void SetBlobSize(TBlob& Blob, Cardinal NewSize, bool FromRollback, bool TrueUnicode);
  Cardinal ReadBlob(const TFieldDesc& Field, Byte* RecBuf, Cardinal Position, Cardinal Count, void* Dest,
                    bool FromRollback, bool TrueUnicode);
  void WriteBlob(const TFieldDesc& Field, Byte* RecBuf, Cardinal Position, Integer Count, const void* Source,
                 bool TrueUnicode);
  Cardinal TruncateBlob(const TFieldDesc& Field, Byte* RecBuf, Cardinal Size, bool TrueUnicode);
  Cardinal GetBlobSize(const TFieldDesc& Field, Byte* RecBuf, bool FromRollback, bool TrueUnicode);
  void SetBlobSize(const TFieldDesc& Field, Byte* RecBuf, Cardinal NewSize, bool FromRollback, bool TrueUnicode);
  static TSharedObject* GetObjectFromBuf(const Byte* Buf) { return ReadObjectSlot(Buf, 0); }
  bool IsEqualDataType(const TFieldDesc& Field1, const TFieldDesc& Field2) const;

  // ---- Comparison ----
  virtual TCompareOptions GetSortOptions(const TSortColumn& SortColumn) const;
  Integer CompareFields(Byte* RecBuf1, Byte* RecBuf2, const TFieldDesc& FieldDesc, const TCompareOptions& Options);
  Integer CompareFieldValue(const Byte* ValuePtr, Word ValueType, const TFieldDesc& FieldDesc, Byte* RecBuf,
                            const TCompareOptions& Options);
  virtual Integer CompareBufValues(const Byte* Value1, Word DataType1, const Byte* Value2, Word DataType2,
                                   Integer Length2, bool Fixed2, const TCompareOptions& Options);
  virtual Integer CompareAnsiStr(const AnsiString& S1, const AnsiString& S2, const TCompareOptions& Options);
  virtual Integer CompareWideStr(const String& S1, const String& S2, const TCompareOptions& Options);
  virtual Integer CompareWidePrefix(const String& S1, const String& S2, const TCompareOptions& Options);
  virtual Integer MatchAnsiKey(const AnsiString& Key, const AnsiString& Value, const TCompareOptions& Options);
  virtual Integer MatchWideKey(const String& Key, const String& Value, const TCompareOptions& Options);
  static Integer CompareBinary(const Byte* Buf1, Integer Len1, const TCompareOptions& Options, Integer Len2,
                               const Byte* Buf2);

  TOnModifyRecord OnAppend;
  TOnModifyRecord OnDelete;
  TOnModifyRecord OnUpdate;
  TOnApplyRecord OnApplyRecord;
  TOnModifyRecord OnCacheChanged;
  TOnModifyRecord OnCacheApplied;
  TOnModifyRecord OnCacheCanceled;
  TOnModifyRecord AfterApplyUpdates;
  TOnFieldsChanged OnFieldsChanged;
  TOnGetCachedFields OnGetCachedFields;
  TOnGetCachedBuffer OnGetCachedBuffer;

 protected:
  virtual void InternalPrepare() {}
  virtual void InternalUnPrepare() {}
  virtual void InternalOpen(bool /*DisableInitFields*/) {}
  virtual void InternalClose() {}
  // Text of a value read for comparison or filtering.
  AnsiString valueAsAnsiText(const Byte* Value, Word DataType, Integer Length, bool Fixed, bool& IsString);
  String valueAsWideText(const Byte* Value, Word DataType, Integer Length, bool Fixed, bool& IsString);
  bool trimApplies(bool Fixed) const { return Fixed ? FTrimFixedChar : FTrimVarChar; }
  // A descendant that keeps areas of its own after the null indicators sets the full size.
  void SetRecordSize(Integer Value) { FRecordSize = Value; }
  // Lets a descendant describe a result into a list of its own through CreateFieldDescs.
  void SwapFields(std::unique_ptr<TFieldDescs>& Other) { FFields.swap(Other); }

  bool FActive = false;
  bool FPrepared = false;
  bool FCachedUpdates = false;
  bool FLocalUpdate = false;
  bool FInCacheProcessing = false;
  Byte* FNewCacheRecBuf = nullptr;
  Byte* FOldCacheRecBuf = nullptr;
  bool FAutoInitFields = true;
  bool FTrimFixedChar = false;
  bool FTrimVarChar = false;
  bool FFilterCaseInsensitive = false;
  bool FFilterNoPartialCompare = false;
  TItemTypes FFilterItemTypes;
  bool FFilterUseRollBack = false;
  std::unique_ptr<TFilter> FFilterCondition;
  std::unique_ptr<TCRObjectList> FConstraints;
  std::unique_ptr<TCRObjectList> FFieldConstraints;
  bool FSetEmptyStrToNull = false;
  bool FRequireEmptyStrToNull = false;
  Integer FRecordNoOffset = 0;
  Integer FRecordCount = 0;
  bool FBOF = true;
  bool FEOF = true;

 private:
  void commitEachBlob(Byte* RecBuf);
  static bool isTopLevelData(const TFieldDesc& Field);

  std::unique_ptr<TFieldDescs> FFields;
  std::unique_ptr<TStringHeap> FStringHeap;
  Integer FDataSize = 0;
  Integer FRecordSize = 0;
  Integer FCalcDataSize = 0;
  Integer FCalcRecordSize = 0;
  bool FHasBlobFields = false;
  bool FHasComplexFields = false;
  bool FSparseArrays = false;
};

// ---- Record blocks ----

// Block and item headers are packed: every record carries an item header, so a gap in it
// would cost as many bytes as there are rows. For the same reason what few items have, the
// copy of an edited record's values before the edit, is kept beside them by the store.
struct [[gnu::packed]] TBlockHeader {
  Word ItemCount;
  Word UsedItems;
  TBlockHeader* Prev;
  TBlockHeader* Next;
};

struct [[gnu::packed]] TItemHeader {
  TBlockHeader* Block;
  TItemHeader* Prev;
  TItemHeader* Next;
  TItemStatus Status;
  TUpdateRecAction UpdateResult;
  Integer Order;
  Integer SavedOrder;
  Byte Flag;
  TItemFilterState FilterResult;
};

constexpr Byte ItemFree = 0xDD;
constexpr Byte ItemInUse = 0xEE;

// Items are carved from blocks of a fixed number of items. Listed blocks are cut from large
// chunks (one system allocation per many blocks), and a block whose last item is released
// is kept for the next block that fits in it, so a store that deletes and adds again holds
// no more than it held at its fullest. The chunks go back to the system with FreeAllBlocks
// and as soon as the last listed block is released. Stand-alone blocks are allocated and
// freed on their own. Each item is its header directly followed by the record data.
class TBlockManager : public rtl::TObject {
 public:
  TBlockManager() = default;
  ~TBlockManager() override;

  void AllocBlock(TBlockHeader*& Block, Word ItemCount, bool StandAloneBlock = false);
  void ReAllocBlock(TBlockHeader*& Block, Word ItemCount);
  void FreeBlock(TBlockHeader* Block, bool StandAloneBlock = false);
  void FreeAllBlocks();
  void AddFreeBlock();
  void AllocItem(TItemHeader*& Item);
  void FreeItem(TItemHeader* Item);
  void PutRecord(TItemHeader* Item, const Byte* Rec) const;
  void GetRecord(const TItemHeader* Item, Byte* Rec) const;
  // Both inline: fetching and filling a block ask for every item's place.
  Byte* GetRecordPtr(TItemHeader* Item) const { return reinterpret_cast<Byte*>(Item) + sizeof(TItemHeader); }
  void CopyRecord(const TItemHeader* ItemSrc, TItemHeader* ItemDest) const;
  // Item k of a block, counting from 0.
  TItemHeader* BlockItem(TBlockHeader* Block, Integer Index) const {
    Byte* base = reinterpret_cast<Byte*>(Block) + sizeof(TBlockHeader);
    return reinterpret_cast<TItemHeader*>(base + static_cast<std::size_t>(Index) * itemStride());
  }
  // Whether Item is an item in use of one of the listed blocks; found through the block
  // addresses, never by reading memory that was given back.
  bool IsLiveItem(const TItemHeader* Item) const;
  // Bytes taken from the system for listed blocks, in use or kept for reuse.
  std::size_t ChunkBytes() const;

  Integer RecordSize = 0;
  TItemHeader* FirstFree = nullptr;
  TBlockHeader* FirstBlock = nullptr;
  Word DefaultItemCount = 25;

 private:
  std::size_t itemStride() const {
    return sizeof(TItemHeader) + static_cast<std::size_t>(RecordSize > 0 ? RecordSize : 0);
  }
  std::size_t blockBytes(Word ItemCount) const;
  void unlinkFree(TItemHeader* Item);
  struct TListedBlock {
    TBlockHeader* Block;
    std::size_t Stride;  // the stride its items were laid out with
    std::size_t Bytes;   // the memory it holds, at least what its items need
  };
  // Memory for a listed block of at least Bytes (Bytes is raised to what it got): the
  // smallest kept block that fits, else the rest of the current chunk, else a new chunk.
  void* takeBlockMemory(std::size_t& Bytes);
  void listBlock(TBlockHeader* Block, std::size_t Bytes);
  void keepBlockMemory(TBlockHeader* Block);
  void releaseChunks();
  // Listed blocks by address.
  std::map<const Byte*, TListedBlock> FBlocks;
  // Chunks listed blocks are cut from, the unused rest of the newest, and the size the next
  // one gets (growing, so a small store holds little and a large one allocates rarely).
  std::vector<std::pair<void*, std::size_t>> FChunks;
  Byte* FChunkRest = nullptr;
  std::size_t FChunkRestBytes = 0;
  std::size_t FNextChunkBytes = 0;
  // Released listed blocks by their byte size, ready for the next block that fits.
  std::map<std::size_t, std::vector<TBlockHeader*>> FKeptBlocks;
};

// ---- Filter and constraint expressions ----

enum TExpressionType {
  ntEqual, ntMore, ntLess, ntMoreEqual, ntLessEqual, ntNoEqual, ntAnd, ntOr, ntNot, ntField, ntValue, ntTrue,
  ntFalse, ntLike, ntNotLike, ntIn, ntNotIn, ntLower, ntUpper, ntBetween, ntNotBetween, ntMatch, ntGlob, ntRegExp
};

class TExpressionNode : public rtl::TObject {
 public:
  TExpressionNode* NextAlloc = nullptr;
  TExpressionType NodeType = ntTrue;
  TExpressionNode* LeftOperand = nullptr;
  TExpressionNode* RightOperand = nullptr;
  TExpressionNode* NextOperand = nullptr;
  TFieldDesc* FieldDesc = nullptr;
  rtl::Variant Value;
  bool UseCalculatedFields = false;
};

// The lexer of filter texts, index field names and constraints.
class TBoolParser : public TParser {
 public:
  explicit TBoolParser(const String& Text);
  void InitParser() override;
  bool IsStringQuote(Char c) const override;
  void SkipToQuote(Char c) override;
  bool OmitStringQuote() const { return FOmitStringQuote; }
  void SetOmitStringQuote(bool Value) { FOmitStringQuote = Value; }

 private:
  bool FOmitStringQuote = false;
};

TLexemList* FilterSymbolLexems();
TLexemList* FilterKeywordLexems();

// The deepest nesting of parentheses a filter or constraint text may have; a deeper one is
// refused as a syntax error. Chains of AND, OR and NOT have no limit.
constexpr Integer MaxFilterNesting = 256;

class TCondition : public rtl::TObject {
 public:
  TCondition(TData* Data, const String& Text);
  ~TCondition() override;

  TData* Data() const { return FData; }
  TExpressionNode* Expression() const { return FExpression; }
  const String& Text() const { return FText; }
  void SetText(const String& Value) { FText = Value; }

  [[noreturn]] virtual void ExpressionError() = 0;
  virtual TFieldDesc* GetField(const String& FieldName);
  virtual void CreateExpression();
  virtual void FreeExpression();

 protected:
  TData* FData;
  String FText;

 private:
  TExpressionNode* newNode(TExpressionType Type);
  void next();
  [[noreturn]] void fail();
  TExpressionNode* parseExpression();
  TExpressionNode* parseTerm();
  TExpressionNode* parseCondition();
  TExpressionNode* parseArgument();
  TExpressionNode* parseFieldName(const String& FirstPart);
  TExpressionNode* parseList();
  bool isArgumentStart() const;

  TExpressionNode* FExpression = nullptr;
  TExpressionNode* FFirstAlloc = nullptr;
  TBoolParser* FParser = nullptr;
  Integer FCode = 0;
  String FStrLexem;
  // Open parentheses around the lexem being read.
  Integer FDepth = 0;
};

class FilterProgram;

class TFilter : public TCondition {
 public:
  TFilter(TData* Data, const String& Text);
  ~TFilter() override;
  [[noreturn]] void ExpressionError() override;
  void CreateExpression() override;
  void FreeExpression() override;
  // Whether the record at the store's FilterRecBuf passes, as Eval of the expression
  // decides. The expression is compiled once, so a filter over many records does not walk
  // the tree and build a Variant per operand for each.
  bool Matches();

 private:
  std::unique_ptr<FilterProgram> program_;
};

class TConstraint : public TCondition {
 public:
  TConstraint(TData* Data, const String& Text, const String& ConstraintErrorMessage, bool UseCreateExpression);
  [[noreturn]] void ExpressionError() override;
  void CreateExpression() override;
  void FreeExpression() override;
  virtual void EmptyConstraint();
  void UpdateConstraint(const String& Text, const String& ConstraintErrorMessage);
  [[noreturn]] void ConstraintError();
  const String& ErrorMessage() const { return FErrorMessage; }
  bool ComplexConstraint() const { return FComplexConstraint; }

 protected:
  String FErrorMessage;
  String FAlias;
  bool FComplexConstraint = false;
};

class TFieldConstraint : public TConstraint {
 public:
  TFieldConstraint(TData* Data, const String& Text, const String& ConstraintErrorMessage, TFieldDesc* Field,
                   bool UseCreateExpression);
  TFieldDesc* GetField(const String& FieldName) override;
  void EmptyConstraint() override;
  void UpdateConstraint(const String& Text, const String& ConstraintErrorMessage, TFieldDesc* Field);
  TFieldDesc* Field() const { return FField; }

 private:
  TFieldDesc* FField = nullptr;
};

// ---- The in-memory record store ----

class TSortColumn : public rtl::TObject {
 public:
  TFieldDesc* FieldDesc = nullptr;
  bool DescendingOrder = false;
  TSortType SortType = stCaseSensitive;
  bool UseForRangeStart = false;
  bool UseForRangeEnd = false;
};

class TCacheItem : public rtl::TObject {
 public:
  TItemHeader* Item = nullptr;
  TItemHeader* Restore = nullptr;
  TCacheItem* Next = nullptr;
};

class TMemData : public TData {
  VELMORA_CLASS(TMemData, TData)

 public:
  TMemData();
  ~TMemData() override;

  // Inline: every fetched item is made fresh here.
  virtual void InitItem(TItemHeader* Item) {
    if (!rollbacks_.empty()) setRollback(Item, nullptr);
    Item->Status = isUnmodified;
    Item->UpdateResult = urNone;
    Item->FilterResult = fsNotChecked;
    Item->Order = 0;
    Item->SavedOrder = 0;
  }
  virtual void RemoveItem(TItemHeader* Item);
  virtual void InitSortColumn(TSortColumn& SortColumn);
  virtual bool Fetch(bool /*FetchBack*/) { return false; }
  virtual void SetIndexFieldNames(const String& Value);
  virtual void SortItems();
  const String& IndexFieldNames() const { return FIndexFieldNames; }
  TSortColumn* GetIndexField(Integer Index) const { return FIndexFields[static_cast<std::size_t>(Index)].get(); }
  Integer IndexFieldCount() const { return static_cast<Integer>(FIndexFields.size()); }
  void ParseIndexFieldNames();
  void ClearIndexFields();
  Integer CompareRecords(Byte* RecBuf1, Byte* RecBuf2);
  void MoveSortedItem(Integer Direction);

  void InitData() override;
  void FreeData() override;
  bool GetEof() const override;
  bool GetBof() const override;
  Integer GetRecordNo() const override;
  void SetRecordNo(Integer Value) override;
  Integer GetRecordCount() const override;
  bool GetUpdatesPending() const override;
  void SetFilterItemTypes(const TItemTypes& Value) override;
  void Reopen() override;
  void InitFields() override;
  void ClearFields() override;
  void GetRecord(Byte* RecBuf) override;
  void GetNextRecord(Byte* RecBuf) override;
  void GetPriorRecord(Byte* RecBuf) override;
  void PutRecord(const Byte* RecBuf) override;
  void AppendRecord(Byte* RecBuf) override;
  void InsertRecord(Byte* RecBuf) override;
  void UpdateRecord(Byte* RecBuf) override;
  void DeleteRecord() override;
  void PostRecord(Byte* RecBuf) override;
  void SetToBegin() override;
  void SetToEnd() override;
  void GetBookmark(TRecBookmark& Bookmark) override;
  void SetToBookmark(const TRecBookmark* Bookmark) override;
  bool BookmarkValid(const TRecBookmark* Bookmark) override;
  Integer CompareBookmarks(const TRecBookmark* Bookmark1, const TRecBookmark* Bookmark2) override;
  TItemStatus GetUpdateStatus() const override;
  TUpdateRecAction GetUpdateResult() const override;
  bool HasUpdatedOrDeletedRecords() const override;
  void SetCacheRecBuf(Byte* NewBuf, Byte* OldBuf) override;
  void ApplyUpdates(const TUpdateRecKinds& UpdateRecKinds) override;
  void CommitUpdates() override;
  void CancelUpdates() override;
  void RestoreUpdates() override;
  void RevertRecord() override;
  void GetOldRecord(Byte* RecBuf) override;
  void FilterUpdated() override;

  bool OmitRecord(TItemHeader* Item);
  void UpdateCachedBuffer(TItemHeader* FItem, TItemHeader* LItem);
  void RefreshRecord(const Byte* RecBuf);
  void AddRecord(Byte* RecBuf);
  void RemoveRecord();
  TItemHeader* InsertItem();
  TItemHeader* AppendItem();
  TItemHeader* GetFirstItem() const { return FirstItem; }
  TItemHeader* GetLastItem() const { return LastItem; }
  TItemHeader* GetCurrentItem() const { return CurrentItem; }
  bool SetToItem(TItemHeader* Item);
  void PrepareRecNoCache(Integer& Count);
  Integer GetRefreshIteration() const { return FRefreshIteration; }
  void ClearItemsOmittedStatus();
  void RenumberItems(TItemHeader* Item, Integer Mode);
  void RenumberFrom(TItemHeader* Item, bool NoCountData, bool FetchBack);
  Integer RowsFetched() const { return FRowsFetched; }
  TBlockManager& BlockManager() { return *BlockMan; }
  Byte* ItemRecord(TItemHeader* Item) const { return BlockMan->GetRecordPtr(Item); }
  TCacheItem* FirstCacheItem() const { return Cache; }
  // The copy of Item's values from before its cached edit; nullptr while it has none.
  TItemHeader* RollbackOf(const TItemHeader* Item) const;

 protected:
  void AddCacheItem(TCacheItem* CacheItem);
  void RemoveCacheItem(TItemHeader* Item);
  void FreeCacheItem(TCacheItem* CacheItem);
  void RestoreRollback(TItemHeader* Item);
  void RevertItem(TItemHeader* Item);
  // Gives every item its record number and the count its value where a renumbering is owed;
  // whoever reads Order or FRecordCount directly calls this first.
  void settleNumbers();
  // Settles the numbers and drops the search tree: a subclass is about to relink the list
  // behind the store's back.
  void prepareRelink();

  TCacheItem* Cache = nullptr;
  TCacheItem* LastCacheItem = nullptr;
  Integer FRefreshIteration = 0;
  std::vector<std::unique_ptr<TSortColumn>> FIndexFields;
  std::vector<Byte> FCalcRecBuf;
  std::vector<Byte> FCalcRecBuf2;
  std::vector<TItemHeader*> FRecordNoCache;
  // Rollback copies by the item they belong to (see RollbackOf).
  std::unordered_map<const TItemHeader*, TItemHeader*> rollbacks_;
  String FIndexFieldNames;
  Integer FRowsFetched = 0;
  bool FOrderSaved = false;
  TItemHeader* FirstItem = nullptr;
  TItemHeader* LastItem = nullptr;
  TItemHeader* CurrentItem = nullptr;
  std::unique_ptr<TBlockManager> BlockMan;

 private:
  void linkBefore(TItemHeader* Item, TItemHeader* Before);
  void unlink(TItemHeader* Item);
  void exchangeWithNext(TItemHeader* Item);
  bool needsCalcBuffer() const;
  Byte* calcBuffer(std::vector<Byte>& Buffer);
  // Moves Item one step at a time towards its sorted place.
  void moveSortedItem(TItemHeader* Item, Integer Direction);
  void releaseItemValues(TItemHeader* Item);
  void freeRollback(TItemHeader* Item);
  void setRollback(const TItemHeader* Item, TItemHeader* Rollback);
  TItemHeader* copyItem(TItemHeader* Source);
  void moveRollbackBaseline(TCacheItem* CacheItem);
  TCacheItem* findCacheItem(TItemHeader* Item, TCacheItem** Previous);
  bool containsCacheItem(const TCacheItem* CacheItem) const;
  // Counts removals from the cache list, so that an apply notices a handler's reverts.
  unsigned long FCacheChanges = 0;
  void unlinkCacheItem(TCacheItem* CacheItem, TCacheItem* Previous);
  TItemHeader* nearestVisible(TItemHeader* From, bool Forwards);
  // Numbers the whole list as RenumberItems(nullptr, 2) does, taking its items in order from
  // Items: the list itself (one walk, while filter results are taken afresh), or an array of
  // it, from which the memory of many items loads at once where a walk waits for each.
  template <class ItemRange>
  void renumberList(const ItemRange& Items);
  // Set while FilterUpdated renumbers: filter results met then are stale.
  bool refilter_ = false;

  // A sorted list that takes one record at a time finds each one's place by halving, over
  // this tree of the list's items. The tree exists only while the list is known to be in
  // index order but for the few unplacedItems_, linked or written since they were placed.
  std::unique_ptr<ItemPositions> positions_;
  std::vector<TItemHeader*> unplacedItems_;
  // The list was found out of order, or holds a value no order ranks (a NaN): it is walked
  // until it is sorted again.
  bool listUnordered_ = false;
  // A renumbering of the whole list is owed; see settleNumbers.
  bool numbersStale_ = false;
  // Some item may have been found hidden since the last renumbering that showed every item.
  bool someOmitted_ = true;
  // Whether owed numbers (a renumbering, or numbers by place) give every item its place in
  // the list, so that the tree answers for them: nothing hides a record and the tree holds
  // the whole list.
  bool positionsNumber() const;
  // CurrentItem's number or the record count as an owed renumbering would give them.
  Integer currentNumber();
  Integer settledCount();
  void dropPositions();
  void noteUnplaced(TItemHeader* Item);
  void forgetUnplaced(const TItemHeader* Item);
  // Whether the unplaced records other than Item stand in order among their neighbours,
  // Item left out; those that do count as placed from then on.
  bool othersStandInOrder(TItemHeader* Item);
  // Moves Item to the place the single steps of moveSortedItem would reach, found by halving;
  // false, with the tree dropped, where that cannot be shown to give the same place.
  bool placeBySearch(TItemHeader* Item, Integer Direction);
  // Whether RenumberItems may leave its work to settleNumbers: in a sorted list without any
  // filter, where renumbering reads no filter and saves no order.
  bool deferNumbering(const TItemHeader* Item, Integer Mode) const;
  // Whether every record is shown: no filter of any kind, and no filter change being applied.
  bool hidesNothing() const;

  // A sorted list without a saved order (sorted while empty) numbers one step at a time,
  // and the numbers become the order to return to once one is saved. While nothing hides a
  // record, each record's number is its place in the list less FRecordNoOffset, and the
  // steps only move that offset: placeNumbered_ says the numbers are known so, and
  // placeNumbersOwed_ that they are yet to be written into the items.
  bool placeNumbered_ = false;
  bool placeNumbersOwed_ = false;
  // The item InsertItem or AppendItem linked, until RenumberItems gives it its number.
  TItemHeader* unnumberedItem_ = nullptr;
  // Records written while numbered by place and not yet checked against the filter; the
  // steps check those they pass, and uncheckedItems_ keeps that so without the steps.
  std::vector<TItemHeader*> uncheckedItems_;
  // Whether numbering by place may start with the first record or go on.
  bool placeNumberingApplies() const;
  // RenumberItems for Item as the steps would number it, done on the offset alone; false
  // where the steps must run.
  bool numberByPlace(TItemHeader* Item, Integer Mode);
  // Writes owed numbers into the items, unnumberedItem_ aside.
  void writePlaceNumbers();
  // The steps run from here on: numbers written, nothing known about them.
  void leavePlaceNumbering();
  void noteUnchecked(TItemHeader* Item);
};

}  // namespace velmora::dac
