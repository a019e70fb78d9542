#pragma once
// The record store's foundations: data type codes, field descriptors, the record layout,
// the string heap for values kept outside records, and the shared objects that hold blob
// content in pieces.

#include <array>
#include <atomic>
#include <bitset>
#include <memory>

#include "dac/core/CRLists.h"
#include "dac/core/MemUtils.h"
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

class TFieldDesc : public rtl::TObject {
 public:
  explicit TFieldDesc(TRecordSetClass RecordSetClass);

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

 private:
  TRecordSetClass FRecordSetClass;
  Word FDataType = 0;
  Word FSubDataType = 0;
  TFieldDesc* FParentField = nullptr;
  bool FUpdateable = true;
  TFieldConstraint* FCustomConstraint = nullptr;  // not owned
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

// A value object shared by reference counting: every holder owns one reference.
class TSharedObject : public rtl::TObject, public rtl::IRefCounted {
  VELMORA_CLASS(TSharedObject, rtl::TObject)

 public:
  TSharedObject() = default;
  ~TSharedObject() override;

  Integer RefCount() const { return FRefCount.load(std::memory_order_acquire); }
  void AddRef() override;
  // Drops one reference; the last one destroys the object. Releasing an object that has
  // no reference left is an assertion failure.
  void Free();
  void Release() override { Free(); }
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
  std::atomic<Integer> FRefCount{1};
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

// Record slots of HandleSlotSize bytes: a shared object's handle, or a heap buffer's address.
TSharedObject* ReadObjectSlot(const Byte* RecBuf, Integer Offset);
void WriteObjectSlot(Byte* RecBuf, Integer Offset, TSharedObject* Value);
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

// Capacity of a default piece; a full piece stays within 64 KB.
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
  virtual void InitRecord(Byte* RecBuf);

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
  virtual void AddRef(Byte*) {}
  virtual void ReleaseRef(Byte*, bool /*IsResync*/, bool /*WithBlob*/) {}

  // Codes above 255 are never in the set.
  bool HasFields(const std::bitset<256>& FieldTypes) const;

 private:
  static bool isTopLevelData(const TFieldDesc& Field);

  std::unique_ptr<TFieldDescs> FFields;
  std::unique_ptr<TStringHeap> FStringHeap;
  Integer FDataSize = 0;
  Integer FRecordSize = 0;
  Integer FCalcDataSize = 0;
  Integer FCalcRecordSize = 0;
  bool FHasBlobFields = false;
  bool FHasComplexFields = false;
};

}  // namespace velmora::dac
