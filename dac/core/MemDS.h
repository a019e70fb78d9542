#pragma once
// The memory dataset: a record store shown through the framework's dataset, so that fields,
// data sources and data-aware controls read and edit stored rows without knowing the store.

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "dac/core/CRTimer.h"
#include "dac/core/CRXml.h"
#include "dac/core/MemData.h"
#include "platform/db/DB.h"

namespace velmora::dac {

// Data type codes and framework field types, both ways. The directions are not inverse.
class TFieldTypeMap : public rtl::TObject {
 public:
  // Codes without a field type fail an internal check.
  virtual db::TFieldType GetFieldType(Word DataType) const;
  virtual Word GetDataType(db::TFieldType FieldType, Word SubDataType = 0) const;
};

// The offset time-stamp field of this system; not one of the framework's own types.
constexpr int ftTimeStampOffsetPseudo = 99;

// Array columns show at most this many elements as child field definitions.
constexpr Integer MaxArrayItem = 100;

// Record information kept in every record buffer, after the record and calculated parts.
struct TRecInfo {
  Integer RecordNumber = -1;
  Byte UpdateStatus = 0;
  Byte BookmarkFlag = 0;
  Byte RefMark = 0;
  Byte KeyExclusive = 0;
};

// Options of LocateEx; the framework's loCaseInsensitive and loPartialKey map to the first two.
enum TLocateExOption { lxCaseInsensitive, lxPartialKey, lxNearest, lxNext, lxUp, lxPartialCompare };
using TLocateExOptions = rtl::EnumSet<TLocateExOption, lxPartialCompare>;

class TMemDataSet;
class TDataSetService;

}  // namespace velmora::dac

// Published event types are named where their parameter types live, for the stored handlers.
namespace velmora::db {
VELMORA_EVENT_TYPE(TUpdateRecordEvent, void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction))
VELMORA_EVENT_TYPE(TUpdateErrorEvent, void(TDataSet* DataSet, EDatabaseError& E, TUpdateKind UpdateKind,
                                           TUpdateAction& UpdateAction))
}  // namespace velmora::db

namespace velmora::dac {

using db::TUpdateErrorEvent;
using db::TUpdateRecordEvent;

// Turns record changes into database writes. The base writes nothing and reports success;
// the provider layers derive updaters that run SQL.
class TDataSetUpdater : public rtl::TObject {
 public:
  explicit TDataSetUpdater(TDataSetService* AOwner);

  TMemDataSet* DataSet() const { return FDataSet; }

  virtual bool PerformAppend() { return true; }
  virtual bool PerformDelete() { return true; }
  virtual bool PerformUpdate() { return true; }
  virtual bool CacheChanged() { return true; }
  virtual bool CacheApplied() { return true; }
  virtual bool CacheCanceled() { return true; }
  virtual bool IsBatchUpdate() const { return false; }
  virtual bool IsBatchFull() const { return false; }
  virtual void FlushBatch() {}

  // Called from the store's events.
  void DoAppend();
  void DoDelete();
  void DoUpdate();
  void DoCacheChanged() { CacheChanged(); }
  void DoCacheApplied() { CacheApplied(); }
  void DoCacheCanceled() { CacheCanceled(); }
  void DoApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem);
  void DoAfterApplyUpdates();

 protected:
  TMemDataSet* FDataSet;
  TDataSetService* FDataSetService;

 private:
  void performWithModified(bool (TDataSetUpdater::*Perform)());
};

// The dataset's helper for its whole life: owns the updater, sets field properties at open
// and writes the XML rowset.
class TDataSetService : public rtl::TObject {
 public:
  explicit TDataSetService(TMemDataSet* AOwner);
  ~TDataSetService() override;
  TDataSetService(const TDataSetService&) = delete;
  TDataSetService& operator=(const TDataSetService&) = delete;

  TMemDataSet* DataSet() const { return FDataSet; }
  TDataSetUpdater* Updater() const { return FUpdater.get(); }
  // Installs the updater; a derived service makes its own kind. Called once, after construction.
  virtual void CreateUpdater();
  virtual void SetDataSetUpdater(std::unique_ptr<TDataSetUpdater> Value);
  void FreeDataSetUpdater() { FUpdater.reset(); }
  // Minimum and maximum of a numeric field from its descriptor's length and scale.
  virtual void SetNumberRange(db::TFieldDef& FieldDef);
  // The field class for a framework field type; the data type code is there for derived services.
  virtual db::TFieldClass ResolveFieldClass(db::TFieldType FieldType, Word DataType) const;
  // With persistent fields, only columns that have a field are written back.
  virtual void InitUpdateableFields();
  virtual bool SetProp(Integer Prop, const rtl::Variant& Value);
  virtual bool GetProp(Integer Prop, rtl::Variant& Value);

  // The dataset's rows with a schema of its fields, as an XML rowset in UTF-8.
  void SaveToXML(rtl::TStream* Destination);
  virtual void WriteFieldXMLDataType(db::TField* Field, const TFieldDesc& FieldDesc, XmlTextWriter& Writer,
                                     const String& FieldAlias);
  virtual void WriteFieldXMLAttributeType(db::TField* Field, const TFieldDesc& FieldDesc, XmlTextWriter& Writer,
                                          const String& FieldAlias);
  virtual void GetFieldXMLValue(db::TField* Field, const TFieldDesc& FieldDesc, String& Value);

 protected:
  TMemDataSet* FDataSet;
  std::unique_ptr<TDataSetUpdater> FUpdater;
};

// Follows the master of a local master/detail pair for its detail dataset.
class TDADetailDataLink : public db::TDetailDataLink {
 public:
  explicit TDADetailDataLink(TMemDataSet* DataSet);

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(db::TField* Field) override;

 private:
  TMemDataSet* FDataSet;
};

// The master's value for one detail field, prepared once in the detail field's type.
struct TLocalMDLink {
  bool IsNull = true;
  std::vector<Byte> Buffer;
  Word BufferType = 0;
  Integer FieldNo = 0;
  rtl::Variant MasterFieldValue;
};

// The store descriptor that holds a calculated or lookup field.
struct TCalcFieldDescMapping {
  TFieldDesc* FieldDesc = nullptr;
  db::TField* Field = nullptr;
};

// The framework's view of one blob field of the record being shown or edited. Changes are
// part of that record: posted or cancelled with it.
class TBlobStream : public rtl::TStream {
 public:
  TBlobStream(db::TBlobField* Field, db::TBlobStreamMode Mode);
  ~TBlobStream() override;

  rtl::Integer Read(void* Buffer, rtl::Integer Count) override;
  rtl::Integer Write(const void* Buffer, rtl::Integer Count) override;
  rtl::Int64 Seek(rtl::Int64 Offset, rtl::TSeekOrigin Origin) override;
  rtl::Int64 Size() override;
  void SetSize(rtl::Int64 NewSize) override;
  // Cuts the blob at the current position.
  void Truncate();

 private:
  bool unicode() const;
  bool fromRollback() const;

  db::TBlobField* FField;
  TFieldDesc* FFieldDesc = nullptr;
  TMemDataSet* FDataSet;
  db::TRecordBuffer FBuffer = nullptr;
  bool FOpened = false;
  bool FModified = false;
  rtl::Int64 FPosition = 0;
};

class TMemDataSet : public db::TDataSet {
  VELMORA_CLASS(TMemDataSet, db::TDataSet)

 public:
  static constexpr Integer RecInfoSize = 8;
  // Refresh generation, order and item of the store's bookmark.
  static constexpr Integer MemBookmarkSize = 16;

  explicit TMemDataSet(rtl::TComponent* AOwner);
  ~TMemDataSet() override;

  TData* Data() const { return FData.get(); }
  // Creates the store the dataset shows; descendants create their record set.
  virtual void CreateData();
  // Takes the store; the previous one is closed and freed.
  virtual void SetData(std::unique_ptr<TData> Value);
  virtual const TFieldTypeMap& GetFieldTypeMapClass() const;

  bool Prepared() const;
  void SetPrepared(bool Value);
  virtual void Prepare();
  virtual void UnPrepare();
  void CheckPrepared() const;

  // Descriptors of fields.
  TFieldDesc* GetFieldDesc(const db::TField* Field) const;
  TFieldDesc* GetFieldDesc(const String& FieldName) const;
  TFieldDesc* GetFieldDesc(Integer FieldNo) const;
  Integer GetFieldDescNo(const db::TField* Field) const;

  // Record layout, fixed at open.
  Integer RecInfoOfs() const { return FRecInfoOfs; }
  Integer BookmarkOfs() const { return FBookmarkOfs; }
  Integer RecBufSize() const { return FRecBufSize; }
  TRecInfo ReadRecInfo(db::TRecordBuffer Buffer) const;
  void WriteRecInfo(db::TRecordBuffer Buffer, const TRecInfo& Info) const;

  // A stream over the blob of a field in the buffer of the current state.
  std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField* Field, db::TBlobStreamMode Mode) override;
  bool GetFieldData(db::TField* Field, void* Buffer) override;
  using db::TDataSet::GetFieldData;
  void WriteFieldData(db::TField* Field, const void* Buffer) override;
  using db::TDataSet::WriteFieldData;

  bool BookmarkValid(const db::TBookmark& Bookmark) override;
  Integer CompareBookmarks(const db::TBookmark& Bookmark1, const db::TBookmark& Bookmark2) override;
  void SetRecNo(Integer Value) override;
  bool Locate(const String& KeyFields, const rtl::Variant& KeyValues, db::TLocateOptions Options) override;
  rtl::Variant Lookup(const String& KeyFields, const rtl::Variant& KeyValues, const String& ResultFields) override;
  // Searches by key fields: names separated by ";", or the fields themselves.
  bool Locate(const std::vector<db::TField*>& KeyFields, const rtl::Variant& KeyValues, db::TLocateOptions Options);
  bool LocateEx(const String& KeyFields, const rtl::Variant& KeyValues, TLocateExOptions Options);
  bool LocateEx(const std::vector<db::TField*>& KeyFields, const rtl::Variant& KeyValues, TLocateExOptions Options);

  // Cached updates.
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool Value);
  bool LocalUpdate() const { return FLocalUpdate; }
  void SetLocalUpdate(bool Value);
  bool UpdatesPending() const;
  db::TUpdateStatus UpdateStatus() const override;
  void ApplyUpdates();
  virtual void ApplyUpdates(const TUpdateRecKinds& UpdateRecKinds);
  void CommitUpdates();
  void CancelUpdates();
  void RestoreUpdates();
  // The buffers of the new and the old values of the record being written, also while the
  // cache is applied; nullptr when there is none.
  db::TRecordBuffer GetNewValueRecBuf() const;
  db::TRecordBuffer GetOldValueRecBuf() const;
  void RevertRecord();
  // The current record's result of the last apply; an item never applied reads as applied.
  db::TUpdateAction UpdateResult();
  TUpdateRecAction GetCurrentUpdateResult() const;
  // Which cached records the dataset shows.
  db::TUpdateRecordTypes UpdateRecordTypes() const;
  void SetUpdateRecordTypes(const db::TUpdateRecordTypes& Value);
  void CheckCachedUpdateMode() const;
  TUpdateRecordEvent OnUpdateRecord;
  TUpdateErrorEvent OnUpdateError;

  // The service, made on first use.
  TDataSetService* DataSetService();
  void SetDataSetService(std::unique_ptr<TDataSetService> Value);
  void SaveToXML(const String& FileName);
  void SaveToXML(rtl::TStream* Destination);
  // The blob of the current record; nullptr without a current buffer. Raises "Field is not
  // BLOB" for another kind of field.
  TBlob* GetBlob(const TFieldDesc& FieldDesc) const;
  TBlob* GetBlob(const String& FieldName) const;
  // nullptr also for a nil field, a closed dataset or a field without descriptor.
  TBlob* GetBlob(const db::TField* Field) const;
  // Buffer references, blobs set from outside, and settings that touch the store.
  void Resync(db::TResyncMode Mode) override;
  void Cancel() override;
  void SetBlockReadSize(Integer Value) override;
  // Array fields get other field definitions: a change unprepares the dataset.
  void SetSparseArrays(bool Value);
  // Puts Blob in the current record in place of its blob; true when both blobs are of one
  // class. False without a current record.
  bool SetBlob(const TFieldDesc& FieldDesc, TBlob* Blob);
  bool SetBlob(const db::TField* Field, TBlob* Blob);
  const String& IndexFieldNames() const { return FIndexFieldNames; }
  // The store's local sort order: field names separated by ";", each with an optional
  // direction (ASC, DESC) and comparison (CS, CIS, BIN).
  virtual void SetIndexFieldNames(const String& Value);
  // Local master/detail: the detail shows the records whose DetailFields equal the master's
  // MasterFields (names separated by ";", paired in order).
  db::TDataSource* MasterSource() const { return FDataLink->DataSource(); }
  void SetMasterSource(db::TDataSource* Value);
  const String& MasterFields() const { return FMasterFields; }
  void SetMasterFields(const String& Value);
  const String& DetailFields() const { return FDetailFields; }
  void SetDetailFields(const String& Value);
  // Milliseconds the detail waits after the master's last move before it refreshes.
  Cardinal DetailDelay() const { return FDetailDelay; }
  void SetDetailDelay(Cardinal Value);
  db::TDataSource* GetDataSource() const override { return FDataLink->DataSource(); }
  void GetDetailLinkFields(std::vector<db::TField*>& MasterFields, std::vector<db::TField*>& DetailFields) override;
  void MasterRecordChanged(db::TField* Field);
  // Key ranges over the local sort order: values in index-column order.
  void SetRange(const std::vector<rtl::Variant>& StartValues, const std::vector<rtl::Variant>& EndValues,
                bool StartExclusive = false, bool EndExclusive = false);
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  bool Ranged() const { return FRanged; }
  bool KeyExclusive() const;
  void SetKeyExclusive(bool Value);
  void Post() override;

  // Filters: the framework's properties reach the store's record filter and filter text.
  void SetFiltered(bool Value) override;
  void SetFilter(const String& Text) override;
  void SetFilterOptions(db::TFilterOptions Value) override;
  bool NumberRange() const { return FNumberRange; }
  void SetNumberRange(bool Value) { FNumberRange = Value; }
  // Field definitions: Required of a new definition follows its column only while this is on.
  bool LocalConstraints() const { return FLocalConstraints; }
  void SetLocalConstraints(bool Value) { FLocalConstraints = Value; }
  db::TFieldClass FieldClassOf(db::TFieldType FieldType) const override;
  db::TFieldClass FieldClassOf(const db::TFieldDef& FieldDef) const override;
  bool InDeferredPost() const { return FInDeferredPost; }
  void RestoreModified(bool Value) { SetModified(Value); }
  // Deferred post and local constraints.
  // Writes the record being edited to the database and stays in edit; the later post
  // updates that row instead of adding it again.
  void DeferredPost();
  // The store's checks from the Constraints collection and the fields' CustomConstraint.
  void CreateConstraints();

  // Field values in the framework's two forms, and calculated fields.
  bool GetFieldData(db::TField* Field, void* Buffer, bool NativeFormat) override;
  bool GetFieldData(int FieldNo, void* Buffer) override;
  bool GetFieldData(db::TField* Field, TBytes& Buffer) override;
  bool GetFieldData(int FieldNo, TBytes& Buffer) override;
  bool GetFieldData(db::TField* Field, TBytes& Buffer, bool NativeFormat) override;
  void WriteFieldData(db::TField* Field, const void* Buffer, bool NativeFormat) override;
  void WriteFieldData(db::TField* Field, const TBytes& Buffer) override;
  void WriteFieldData(db::TField* Field, const TBytes& Buffer, bool NativeFormat) override;
  void ConvertData(db::TField* Field, const void* Source, void* Dest, bool ToNative) override;
  void ConvertData(db::TField* Field, const TBytes& Source, TBytes& Dest, bool ToNative) override;
  // Calculated and lookup fields kept in store descriptors (the default) rather than in the
  // framework's calculated area. Set while closed.
  bool CreateCalcFieldDescs() const { return FCreateCalcFieldDescs; }
  void SetCreateCalcFieldDescs(bool Value);
  // Calculated values computed once per record and stored with it. Set while closed.
  bool CacheCalcFields() const { return FCacheCalcFields; }
  void SetCacheCalcFields(bool Value);

 protected:
  void SetOnFilterRecord(const db::TFilterRecordEvent& Handler) override;
  // Cursor.
  void InternalOpen() override;
  void InternalClose() override;
  bool IsDataOpen() const override;
  void PrepareFieldDefs() override;
  // True when the store has field descriptors.
  virtual bool InitFieldDefsFromData();
  virtual db::TFieldType GetFieldDefInfo(const TFieldDesc& FieldDesc, Integer& Size, Integer& Length,
                                         Integer& Scale) const;

  // Field definitions from the store's descriptors, and field classes.
  virtual bool NeedInitFieldDefs();
  virtual db::TFieldDef* CreateFieldDefFromDesc(const TFieldDesc& FieldDesc);
  virtual bool UseFullFieldNames() const { return false; }
  virtual String GetArrayFieldDefName(const db::TFieldDef& ParentDef, Integer Index,
                                      const TObjectType& ObjectType) const;
  virtual Integer GetFieldDefSize(db::TFieldType FieldType, Integer Length) const;
  virtual db::TFieldType GetFieldTypeOf(Word DataType) const;
  virtual db::TFieldClass ResolveFieldClass(db::TFieldType FieldType, Word DataType);
  virtual Integer MaxFieldDefCount() const { return std::numeric_limits<Integer>::max(); }
  void CheckFieldCompatibility(db::TField* Field, const db::TFieldDef& FieldDef) override;
  // Returns the field number after the last descriptor used.
  Integer CreateObjectFieldDefs(const TObjectType& ObjectType, db::TFieldDef& ParentDef, Integer NextFieldNo);
  void UpdateFieldDefList();
  void SetObjectTypeNames(db::TFields& Fields);

  // Buffers.
  Integer GetRecordSize() const override;
  Integer RecordBufferSize() const override { return FRecBufSize; }
  db::TGetResult ReadRecordData(db::TRecordBuffer Buffer, db::TGetMode GetMode, bool DoCheck) override;
  void InitBuffer(db::TRecordBuffer Buffer) override;
  void InitRecordData(db::TRecordBuffer Buffer) override;
  void ResetCalcFields(db::TRecordBuffer Buffer) override;
  void ReadStateFieldValue(db::TDataSetState State, db::TField* Field, rtl::Variant& Value) override;
  // Wide text, integer and float data fields are read from the store straight into their
  // value; any other field asks the field.
  rtl::Variant ReadFieldValue(db::TField* Field) override;
  friend class TBlobStream;
  // The buffer that field reads and writes use in the current state; nullptr when none.
  db::TRecordBuffer GetActiveRecBuf() const;

  // Bookmarks and positioning.
  void ReadBookmarkData(db::TRecordBuffer Buffer, db::TBookmark& Data) const override;
  void WriteBookmarkData(db::TRecordBuffer Buffer, const db::TBookmark& Data) override;
  db::TBookmarkFlag ReadBookmarkFlag(db::TRecordBuffer Buffer) const override;
  void WriteBookmarkFlag(db::TRecordBuffer Buffer, db::TBookmarkFlag Flag) override;
  void GoToBookmarkData(const db::TBookmark& Bookmark) override;
  void SetToRecordData(db::TRecordBuffer Buffer) override;
  void GoToFirstData() override;
  void GoToLastData() override;
  Integer GetRecordCount() const override;
  Integer GetRecNo() const override;

  // Editing.
  void InsertData() override;
  void EditData() override;
  void PostData() override;
  void CancelData() override;
  void DeleteData() override;
  void AddRecordData(db::TRecordBuffer Buffer, bool Append) override;

  // The search behind Locate and Lookup; keeps the position when asked.
  void DoOnNewRecord() override;
  virtual void ActivateFilters();
  virtual void DeactivateFilters();
  virtual bool BuildLocalMDLinks(db::TField* ChangedField);
  virtual bool UpdateLocalMDLinks(db::TField* Field) { return BuildLocalMDLinks(Field); }
  virtual void RefreshDetail(rtl::TObject* Sender);
  virtual bool UseLocalMasterDetail() const { return HasMasterDetailLink(); }
  virtual void MasterDetailChanged();
  // The next name of the ";"-separated list Fields from Position on (0-based), which moves
  // past it; empty at the end.
  virtual String NextLinkFieldName(const String& Fields, std::size_t& Position) const;
  bool HasMasterDetailLink() const;
  // Installs the in-memory master/detail filter when UseLocalMasterDetail says so.
  void UpdateFilterMDFunc();
  bool IsMasterActive() const;
  // Record buffers that hold references to the values they show: set by datasets whose store
  // can drop records the framework still shows.
  bool NeedAddRef() const { return FNeedAddRef; }
  void SetNeedAddRef(bool Value) { FNeedAddRef = Value; }
  bool IsResync() const { return FIsResync; }
  void AddRefRecBuf(db::TRecordBuffer Buffer);
  void ReleaseRecBuf(db::TRecordBuffer Buffer, bool WithBlob);
  void ReleaseAllRecBufs();
  db::TRecordBuffer AllocDataSetBuffer() override;
  void FreeDataSetBuffer(db::TRecordBuffer& Buffer) override;
  void DeactivateCursor() override;
  void RefreshData() override;
  virtual void ReopenData();
  void AssignTo(rtl::TPersistent* Dest) override;

  // The service class a descendant brings.
  virtual std::unique_ptr<TDataSetService> CreateDataSetService();
  // The service when one was made; nullptr otherwise.
  TDataSetService* ExistingDataSetService() const { return FDataSetService.get(); }

  // Search: the key values prepared once in the store's format, then a binary search over
  // the leading sort columns where it can decide, else a scan.
  virtual bool LocateRecord(const std::vector<TFieldDesc*>& KeyFields, const rtl::Variant& KeyValues,
                            bool SavePos, TLocateExOptions Options);
  bool LocateRecord(const String& KeyFields, const rtl::Variant& KeyValues, bool SavePos, TLocateExOptions Options);
  bool LocateRecord(const std::vector<db::TField*>& KeyFields, const rtl::Variant& KeyValues, bool SavePos,
                    TLocateExOptions Options);
  // One key value in the store's format for a field of DataType: an empty block for a null
  // key. ValueType gets the type the block holds.
  virtual void PrepareKeyValue(const rtl::Variant& KeyValue, std::vector<Byte>& ValuePtr, bool ConvertStrings,
                               Word DataType, Word& ValueType);
  bool FindFilteredRecord(bool Restart, bool GoForward) override;

  // Value forms and calculated fields: True when converted, False leaves it to the framework.
  virtual bool ConvertFieldValue(db::TField* Field, const void* Source, bool ToNative, void* Dest);
  // The store's requests for calculated-field descriptors and for a record's calculated values.
  void DoGetCachedFields();
  void DoGetCachedBuffer(Byte* Dest, Byte* Source);
  // Editing details: new-record defaults, the write behind a deferred post, and the copy it keeps.
  virtual void ApplyDefaultExpressions();
  // Set while defaults are written: read-only fields take them too.
  void SetInSettingDefaultExpressionValues(bool Value) { FInSettingDefaultExpressionValues = Value; }
  virtual void DoPerformUpdate();
  // Drops the deferred post's copy; call it before the store frees the values it refers to.
  void FreeDeferredPostBuf();

 private:
  std::span<std::uint8_t> bufferBytes(db::TRecordBuffer Buffer) const;
  // Search helpers.
  std::vector<TFieldDesc*> keyDescs(const String& KeyFields) const;
  std::vector<TFieldDesc*> keyDescs(const std::vector<db::TField*>& KeyFields) const;
  // PrepareKeyValue; a text the field's type cannot parse is kept as text instead, and then
  // the result is False.
  bool prepareKey(const rtl::Variant& KeyValue, std::vector<Byte>& ValuePtr, bool ConvertStrings, Word DataType,
                  Word& ValueType);
  bool locateAndShow(const std::vector<TFieldDesc*>& KeyFields, const rtl::Variant& KeyValues,
                     TLocateExOptions Options, bool LocateEx);

  void hookStoreEvents();
  // Before the store frees its data, no buffer the dataset keeps may point into it.
  void releaseBuffersBeforeFreeData();
  void checkBuffersReleased() const;
  bool holdsStoreValues(const std::vector<Byte>& Buffer) const;
  // Blobs SetBlob took out of a record being edited: the stored record still holds them until
  // the edit is posted (then they go) or cancelled (then they come back).
  void endBlobReplacements(bool Posted);
  void clearBlobsModified();
  bool LocalMDFilter(Byte* RecBuf);
  bool RecordFilter(Byte* RecBuf);
  bool RangeFilter(Byte* RecBuf);
  void SetFilterData(const String& Text, db::TFilterOptions Options);
  void refilter();
  void CheckSetKeyMode() const;
  void ClearRangeBuffer(std::vector<Byte>& Buffer);
  void SetKeyBuffer(std::vector<Byte>& Buffer, bool Clear);
  void SetKeyFields(std::vector<Byte>& Buffer, const std::vector<rtl::Variant>& Values);
  void ResetRange();
  void linkSettingsChanged(bool HadLink);
  // The ";"-separated names paired in order, stopping at the shorter list.
  std::vector<std::pair<String, String>> linkFieldPairs() const;
  bool inCacheProcessing() const { return FData != nullptr && FData->InCacheProcessing(); }
  // Runs a store operation with the two buffers that show an item's new and old values.
  void withCacheBuffers(const std::function<void()>& Operation);

  // Field access through the store's typed values.
  bool cachedCalcFields() const { return FCreateCalcFieldDescs && FCacheCalcFields; }
  Integer calcRecInfoOfs() const;
  void hookCalcFieldEvents();
  void updateCachedCalcFields();
  TFieldDesc* calcFieldDesc(const db::TField* Field) const;
  db::TField* calcFieldOf(const TFieldDesc* FieldDesc) const;
  bool readStoreField(const TFieldDesc& Desc, db::TRecordBuffer RecBuf, const db::TField* Field, void* Buffer);
  void writeStoreField(const TFieldDesc& Desc, db::TRecordBuffer RecBuf, const db::TField* Field, const void* Buffer);
  bool readConverted(db::TField* Field, void* Buffer);

  std::unique_ptr<TData> FData;
  std::unique_ptr<TDataSetService> FDataSetService;
  bool FNumberRange = false;
  std::vector<Byte> FRangeStartBuffer;
  std::vector<Byte> FRangeEndBuffer;
  Byte* FRangeCurrentBuffer = nullptr;
  bool FRanged = false;
  std::unique_ptr<TDADetailDataLink> FDataLink;
  std::vector<TLocalMDLink> FLocalMDLinks;
  String FMasterFields;
  String FDetailFields;
  Cardinal FDetailDelay = 0;
  std::unique_ptr<TCRTimer> FDetailRefreshTimer;
  String FIndexFieldNames;
  bool FInDeferredPost = false;
  std::vector<Byte> FOldRecBuf;
  // The record the last search stopped on.
  std::vector<Byte> FLocateBuf;
  Byte* FFilterBuffer = nullptr;
  bool FCachedUpdates = false;
  db::TUpdateRecordTypes FUpdateRecordTypes{db::rtModified, db::rtInserted, db::rtUnmodified};
  bool FLocalUpdate = false;
  bool FInInserting = false;
  bool FInEditing = false;
  Integer FBookmarkOfs = 0;
  Integer FRecInfoOfs = 0;
  Integer FRecBufSize = 0;
  bool FCacheCalcFields = false;
  bool FCreateCalcFieldDescs = true;
  std::vector<TCalcFieldDescMapping> FCalcFieldsMapping;
  // Room for the largest value the store hands out, reused by every read.
  std::vector<Byte> FFieldScratch;
  // The record as the last deferred post wrote it; empty when there is none.
  std::vector<Byte> FOldDeferredPostBuf;
  bool FInSettingDefaultExpressionValues = false;
  bool FLocalConstraints = true;
  bool FNeedAddRef = false;
  bool FIsResync = false;
  std::vector<std::pair<const TFieldDesc*, TBlob*>> FReplacedBlobs;
};

// Blob access for code outside the dataset classes.
class TMemDSUtils : public rtl::TObject {
 public:
  static TBlob* GetBlob(const TMemDataSet& DataSet, const TFieldDesc& FieldDesc) { return DataSet.GetBlob(FieldDesc); }
  static bool SetBlob(TMemDataSet& DataSet, const db::TField* Field, TBlob* Blob) {
    return DataSet.SetBlob(Field, Blob);
  }
};

}  // namespace velmora::dac
