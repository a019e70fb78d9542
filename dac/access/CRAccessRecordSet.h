#pragma once
// The provider record set: the record store a dataset reads, filled block by block from
// its command's result, plus what update generation needs to know about its fields.

#include <memory>
#include <vector>

#include "dac/access/CRAccessCommand.h"
#include "dac/core/MemData.h"
#include "dac/net/CREncryption.h"
#include "dac/types/CRDataTypeMap.h"

namespace velmora::dac {

class TCRRecordSet;
class TSmartFetchInfo;

class TCRFieldDesc : public TFieldDesc {
 public:
  explicit TCRFieldDesc(TRecordSetClass RecordSetClass) : TFieldDesc(RecordSetClass) {}

  Word GetMappedDataType() const override;
  // The source must be a TCRFieldDesc (assertion otherwise).
  void Assign(const TFieldDesc& FieldDesc) override;
  // The actual name, quoted when QuoteNames is set or the dialect needs it; computed once
  // per value of QuoteNames.
  const String& ActualNameQuoted(const TSQLInfo& SQLInfo, bool QuoteNames);

  Word FDBType = 0;
  Integer FDBLength = 0;
  Integer FDBScale = 0;
  bool FIsImplicityPrefetched = false;
  bool FIsPrefetched = false;
  TCRMapRule* FMapRule = nullptr;
  Integer FMapLength = -1;
  Integer FMapScale = -1;
  TOnDemandConverter* FOnDemandConverter = nullptr;
  TEncryptionMethod FEncryptor;
  TDecryptionMethod FDecryptor;
  Integer FEncryptState = -1;
  bool FIsNational = false;
  TCRTableInfo* FTableInfo = nullptr;
  String FDefaultExpr;

 private:
  String FActualNameQuoted[2];
  bool FActualNameQuotedSet[2] = {false, false};
};

using TFieldDescArray = std::vector<TFieldDesc*>;

struct TKeyAndDataFields {
  TFieldDescArray KeyFieldDescs;
  TFieldDescArray DataFieldDescs;
};

enum TSmartFetchState { sfNone, sfMetaInfo, sfKeyOnly, sfDataByKey };

// The holders of one complete smart-fetch record's values besides the record itself: the
// dataset buffers copied from it.
struct TItemRefCount {
  Integer RefCount = 0;
  TItemHeader* Item = nullptr;
};
using TItemRefCountArr = std::vector<TItemRefCount>;

// The statements a dataset's updates need; the dataset service supplies the working one.
class TSQLGenerator : public rtl::TObject {
 public:
  virtual std::unique_ptr<TSQLGenerator> CloneGenerator() const = 0;
  virtual String GenerateTableSQL(const String& TableName, const String& OrderFields) = 0;
  virtual String GenerateRecCountSQL(bool UseBaseSQL) = 0;
  virtual String GenerateSelectValues(const String& ValuesList) = 0;
  virtual String GenerateEmptyTableSQL(const String& TableName) = 0;
  virtual String GenerateSmartFetchMetaInfoSQL() = 0;
  virtual String GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& PrefetchedFields) = 0;
  virtual String GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* SmartFetchInfo, TDAParamsInfo* ParamsInfo,
                                                TItemHeader* FirstItem, Integer Count) = 0;
  virtual void PrepareSmartFetchDataByKeySQL(const String& SQL, TSmartFetchInfo* SmartFetchInfo) = 0;
};

class TSmartFetchInfo : public rtl::TObject {
 public:
  std::unique_ptr<TSQLGenerator> FSQLGenerator;
  bool FGeneratedSmartFetchByKeySQL = false;
  TDAParamsInfo FParamsInfo;
  TFieldDescArray KeyFieldDescs;
  String SqlBeforeWhere;
  String SqlAfterWhere;
};

class ESmartFetchError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
  String ClassName() const override { return u"ESmartFetchError"; }
};

using TRequestFieldsInfoProc = rtl::Event<void(const TSQLObjectsInfo& Tables, TCRColumnsInfo& Columns)>;

inline constexpr const char16_t* SFetchCanceled = u"Query opening was canceled during data fetching";

class TCRRecordSet : public TMemData {
  VELMORA_CLASS(TCRRecordSet, TMemData)

 public:
  // Server providers call Init() from their constructor so that CreateCommand reaches them.
  TCRRecordSet();
  ~TCRRecordSet() override;

  // ---- Construction and wiring
  virtual void CreateCommand() = 0;
  virtual void SetCommand(std::unique_ptr<TCRCommand> Value);
  TCRCommand* GetCommand() const { return FCommand.get(); }
  TCRConnection* GetConnection() const { return FCommand->GetConnection(); }
  virtual void SetConnection(TCRConnection* Value) { FCommand->SetConnection(Value); }
  virtual void SetTransaction(TCRTransaction* Value) { FCommand->SetTransaction(Value); }
  virtual void SetSQL(const String& Value) { FCommand->SetSQL(Value); }
  rtl::TObject* GetComponent() const { return FCommand->FComponent; }
  void SetComponent(rtl::TObject* Value) { FCommand->FComponent = Value; }
  virtual bool SetProp(TPropId Prop, const rtl::Variant& Value);
  virtual bool GetProp(TPropId Prop, rtl::Variant& Value);

  // ---- Field origins and key fields
  virtual bool ExtFieldsInfoFromServer() const { return true; }
  virtual bool CanUseAllKeyFields() const { return false; }
  virtual bool IdentityFieldIsData() const { return false; }
  virtual void DetectKeyFieldDescs(TFieldDescArray& KeyFieldDescs, bool ForceUseAllFields);
  virtual void DetectDataFieldDescs(TFieldDescArray& DataFieldDescs, bool ForceUseAllFields);
  virtual Integer FindTableInfoIndex(const String& /*Name*/) const { return -1; }
  virtual void AssignFieldsTableInfo(TCRColumnsInfo& Columns, bool AskedServer, Integer StarCount, Integer StarTable);
  virtual void RequestFieldsInfo(const TSQLObjectsInfo& /*Tables*/, TCRColumnsInfo& /*Columns*/) {}
  virtual bool NeedInitFieldsOnPrepare() const { return FCommand->CommandType() == ctCursor; }

  // ---- Fetch engine hooks
  virtual void AllocFetchBuffer() {}
  virtual void FreeFetchBuffer();
  // Reads up to the block's capacity of rows into its records, counts them and sets the
  // command's cursor state (csFetched once the result is exhausted).
  virtual void FetchBlock(TBlockHeader* Block, bool FetchBack, Integer& RowsObtained);
  virtual void ProcessFetchedBlock(TBlockHeader* /*Block*/, bool /*FetchBack*/) {}
  virtual void DoFetchEnded(bool /*FetchBack*/) {}
  virtual bool HandleFetchError(const std::exception& /*E*/) { return false; }
  virtual bool FetchAllowed(bool /*FetchBack*/) { return true; }
  virtual bool InternalFetch(bool FetchBack);
  virtual void InitBlock(TBlockHeader* Block);
  virtual bool FetchWindowMode() const { return false; }
  virtual void AppendFetchedBlock(TBlockHeader* Block, Integer Rows, bool FetchBack);
  virtual void ProcessFetchBreak(bool& Cancel);
  virtual void DoAfterFetch();
  virtual bool NeedInitFieldsOnFetch() const;
  // The next fetch describes the fields again.
  void SetForceInitFieldsOnFetch(bool Value) { FForceInitFieldsOnFetch = Value; }
  virtual bool UnPrepareAfterFetch() const { return false; }
  virtual bool ForceInitFields() const { return false; }
  virtual void Disconnect();
  virtual void ExecCommand(Integer Iters = 1, Integer Offset = 0);
  virtual void DetectIdentityField();
  virtual void DetectKeyGeneratorField();
  virtual void ExecFetch(bool DisableInitFields);
  virtual void FetchAll();
  virtual void BreakFetch() { FWaitForFetchBreak = true; }
  virtual void WaitForFetch() {}
  virtual bool CanDisconnect() const;
  virtual bool RowsReturn() const { return FCommand->CommandType() == ctCursor; }
  virtual bool IsCaseSensitive() const { return true; }

  // ---- Data mapping
  TCRMapRule* GetMapRule(const TCRFieldDesc& Field) const;
  TCRMapRule* GetMapRule(const String& FieldName, Word DBType, Integer DBScale, Integer DBLength) const;
  virtual TOnDemandConverter* GetMapOnDemandConverter(const TCRFieldDesc& Field, TCRMapRule*& MapRule) const;
  virtual TOnDemandConverter* GetMapOnDemandConverter(const String& FieldName, Word DataType, Word DBType,
                                                      Integer DBLength, Integer DBScale, TCRMapRule*& MapRule) const;
  TFetchConverter* GetMapFetchConverter(const String& FieldName, Word DBType, Integer DBLength, Integer DBScale) const;
  static bool IsEqualDataTypes(const TCRFieldDesc& Field, const TCRMapRule& MapRule);
  // The field's value as presented: its place in the record, or (NativeBuffer False) a
  // new buffer of the mapped type that the caller releases with std::free.
  Byte* GetMappedFieldBuf(Byte* RecBuf, const TFieldDesc& Field, bool& NativeBuffer, bool& IsBlank, bool& IsFixed,
                          bool& HasParent, Integer& FieldLength, Word& DataType);
  virtual bool IsEncryptableDataType(Word DataType) const;
  virtual Word GetDecryptDataType(Word DataType) const { return DataType; }

  // ---- Field encryption
  TCREncryptor* Encryptor() const { return FEncryptor; }
  // Not owned; takes effect when the fields are described again.
  void SetEncryptor(TCREncryptor* Value) { FEncryptor = Value; }
  // The value in RecBuf is stored encrypted (or, after SetNull False, is to be encrypted).
  bool GetEncrypted(const TFieldDesc& Field, const Byte* RecBuf) const;
  void SetEncrypted(const TFieldDesc& Field, Byte* RecBuf, bool Value);
  void SetNull(const TFieldDesc& Field, Byte* RecBuf, bool Value) override;

  // ---- Origins and keys (callers: update generation)
  TCRTableInfo* UpdatingTableInfo() const;
  TCRTableInfo* GetUpdatingTableInfo() const { return UpdatingTableInfo(); }
  void InitUpdatingTableIdx();
  void InitExtFieldsInfo();
  void GetExtFieldsInfo(const TRequestFieldsInfoProc& RequestFieldsInfo);
  void GetKeyFieldDescs(TFieldDescArray& KeyFieldDescs, bool ForceUseAllFields = false);
  void GetDataFieldDescs(TFieldDescArray& DataFieldDescs, bool ForceUseAllFields = false);
  void GetKeyAndDataFields(TKeyAndDataFields& KeyAndDataFields, bool ForceUseAllFields = false);
  void SetIdentityField(TCRFieldDesc* Value) { FIdentityField = Value; }
  TCRFieldDesc* IdentityField() const { return FIdentityField; }
  TCRFieldDesc* KeyGeneratorField() const { return FKeyGeneratorField; }
  void ClearKeyGeneratorField() { FKeyGeneratorField = nullptr; }
  void SetFieldsReadOnly();
  void ClearCachedFieldDescs();
  void ClearChangedIndicators(Byte* RecBuf);
  bool UpdTableIsArtificial() const { return FUpdTableIsArtificial; }
  TCRTablesInfo& TablesInfo() { return *FTablesInfo; }

  // ---- TData / TMemData overrides
  void SetTrimFixedChar(bool Value) override;
  void Prepare() override;
  void UnPrepare() override;
  bool IsFullReopen() const override { return FSmartFetchState != sfNone; }
  void Reopen() override;
  bool NeedConvertEOL() const override;
  void InitRecordLayout() override;
  void InternalInitFieldDescs() override;
  void ClearFields() override;
  void GetFieldData(const TFieldDesc& Field, const Byte* FieldBuf, void* Dest, bool NeedConvert) override;
  void PutFieldData(const TFieldDesc& Field, Byte* FieldBuf, void* Source, bool NeedConvert,
                    bool IsDatabaseValue) override;
  bool GetChanged(const TFieldDesc& Field, const Byte* RecBuf) const override;
  void SetChanged(const TFieldDesc& Field, Byte* RecBuf, bool Value) override;
  void InitRecord(Byte* RecBuf, bool WithCalcArea = false) override;
  void InitItem(TItemHeader* Item) override;
  void PutRecord(const Byte* RecBuf) override;
  void RemoveItem(TItemHeader* Item) override;
  void FreeData() override;
  // With smart fetch, a dataset buffer copied from a complete record holds its own reference
  // to the record's complex values and counts in the record's reference slot, so that the
  // record can leave the live block while the buffer still shows it.
  void AddRef(Byte* RecBuf) override;
  void ReleaseRef(Byte* RecBuf, bool IsResync, bool WithBlob) override;
  void GetNextRecord(Byte* RecBuf) override;
  void GetPriorRecord(Byte* RecBuf) override;
  void DeleteRecord() override;
  void FilterUpdated() override;
  void InitSortColumn(TSortColumn& SortColumn) override;
  bool Fetch(bool FetchBack) override;
  void SortItems() override;

  // ---- Read-only facts for providers and tests
  bool UniDirectional() const { return FUniDirectional; }
  Integer FetchRows() const { return FFetchRows; }
  bool FetchAllRows() const { return FFetchAll; }
  bool NoCountData() const { return FNoCountData; }
  bool LongStrings() const { return FLongStrings; }
  bool FlatBuffers() const { return FFlatBuffers; }
  Integer LastRowsObtained() const { return FLastRowsObtained; }
  TCRMapRules& DataTypeMap() { return *FDataTypeMap; }
  Integer ChangedIndicatorOffset() const { return FChangedIndicatorOffset; }
  // The user's statement while smart fetch runs its own.
  const String& OriginalSQL() const { return FOriginalSQL; }

  // ---- Smart fetch: key-only rows first, full rows by key in blocks on demand
  TSmartFetchState SmartFetchState() const { return FSmartFetchState; }
  // sfMetaInfo switches smart fetch on for the next open, sfNone off.
  void SetSmartFetchState(TSmartFetchState Value) { FSmartFetchState = Value; }
  // Fetches the block of full rows around RecBuf's item when the record holds only its key
  // and Reserved (the field about to be read, or nil for the whole record) did not arrive
  // with the key.
  void CompleteRecordData(Byte* RecBuf, void* Reserved) override;
  // Reading a value of a key-only record completes it first.
  bool GetNull(const TFieldDesc& Field, Byte* RecBuf) const override;
  // While set, the fields that arrived with the keys count as present (a refresh relocating
  // its cursor reads only those).
  void SetNotFetchPrefetchedFields(bool Value) { FNotFetchPrefetchedFields = Value; }
  // The received result's fields against the full descriptors; the source fields take the
  // received column numbers.
  void CheckSmartFetchKeyFields(TFieldDescs& Received, TFieldDescs& Source);
  void CheckSmartFetchFields(TFieldDescs& Received, TFieldDescs& Source);
  // 0 key only, 1 full row, 2 full row out of the live block but still held by a buffer.
  Byte GetFetchState(const Byte* RecBuf) const { return RecBuf[FFetchStateOffset]; }
  // The record's reference slot; -1 when no buffer holds it.
  Integer GetRefSlot(const Byte* RecBuf) const;

  TSQLGenerator* FSQLGenerator = nullptr;
  TConnectProc FOnConnectRequest;
  TConnectProc FOnDisconnectRequest;
  TBoolProc FAfterExecFetch;
  TBoolProc FAfterFetchAll;
  TBeforeFetchProc FOnBeforeFetch;
  TAfterFetchProc FOnAfterFetch;
  TDataChangeProc FOnDataChanged;
  TDataChangeProc FOnReopen;
  TGetDBKeyListProc FGetDBKeyList;
  TFillExtFieldsInfoProc FFillExtFieldsInfo;
  TGetSQLProc FGetKeyValuesSQL;

 protected:
  void Init();
  void InternalPrepare() override;
  void InternalUnPrepare() override;
  void InternalOpen(bool DisableInitFields) override;
  void InternalClose() override;
  virtual void CheckFieldDescs() { InitFields(); }
  virtual void InitFetchedBlock(TBlockHeader* Block, Integer Rows, bool FetchBack);
  // Gives each field listed in FEncryptedFields the encryptor's routines and its flag;
  // "Data type cannot be encrypted: %s" for a field that cannot hold encrypted values.
  void InitEncryptedFields();
  // Decrypts the values of a fetched record in place and sets their encrypted flags.
  void DecryptRecord(Byte* RecBuf);
  void CloseCommand();
  // Map rules and their converters for each field.
  void initMappedFields();
  void releaseBlockComplexFields(TBlockHeader* Block);
  TFieldDesc* fieldByListName(const String& Name, bool MustExist) const;
  void addNamedFields(const String& Names, TFieldDescArray& Fields, bool MustExist) const;
  void openSmartFetch();
  // Gives the command the user's statement back and drops what smart fetch added to it.
  void restoreUserSQL();
  void setCommandSQL(const String& SQL, bool ScanParams);
  // Describes the command's current result into FTmpFields.
  void describeReceived();
  // Completes Item, or the next (else previous) one when its row has gone; nil when none is left.
  TItemHeader* ensureItemFetched(TItemHeader* Item);
  // Fills the key-only items of the run with their full rows; those the server no longer
  // returned are left key-only and listed in Missing.
  void fetchDataByKey(TItemHeader* FirstItem, Integer Count, std::vector<TItemHeader*>& Missing);
  TItemHeader* itemOf(const Byte* RecBuf) const;
  void setRefSlot(Byte* RecBuf, Integer Slot) const;
  // The records of the last run fetched by key give their full rows up: a record still held
  // by a buffer waits in fetch state 2 until its last holder lets go.
  void dropLiveBlock();
  // Frees the record's complex values and makes it key-only again.
  void releaseItemData(TItemHeader* Item);
  Integer takeRefSlot(TItemHeader* Item);

  std::unique_ptr<TCRCommand> FCommand;
  std::unique_ptr<TFieldDescs> FTmpFields;
  // Slots of the complex fields, gathered by InitBlock for the block it prepares.
  std::vector<Integer> complexOffsets_;
  bool FUniDirectional = false;
  Integer FFetchRows = 25;
  bool FFetchAll = false;
  bool FLockFetchAll = false;
  bool FNoCountData = false;
  bool FLongStrings = true;
  bool FFlatBuffers = true;
  bool FExtendedFieldsInfo = false;
  bool FDefaultValues = false;
  TFieldOrigins FFieldOrigins = foNone;
  bool FReadOnly = false;
  bool FFullRefresh = false;
  bool FSetFieldsReadOnly = false;
  String FKeyFields;
  String FUpdatingTable;
  void* FFetchBuffer = nullptr;
  Integer FFetchBufferSize = 0;
  bool FWaitForFetchBreak = false;
  Integer FLastRowsObtained = 0;
  bool FInsertAllSetFields = false;
  bool FForceInitFieldsOnFetch = false;
  Integer FChangedIndicatorOffset = 0;
  Integer FEncryptStateOffset = 0;
  Integer FEncryptStateSize = 0;
  Integer FFetchStateOffset = 0;
  Integer FRefCountOffset = 0;
  Integer FItemPtrOffset = 0;
  bool FInFetching = false;
  std::unique_ptr<TCRMapRules> FDataTypeMap;
  TCREncryptor* FEncryptor = nullptr;
  String FEncryptedFields;
  String FOriginalSQL;
  Integer FOriginalParamsCount = 0;
  TSmartFetchState FSmartFetchState = sfNone;
  String FPrefetchedFields;
  bool FLiveBlockOnSmartFetch = true;
  bool FNotFetchPrefetchedFields = false;
  std::unique_ptr<TSmartFetchInfo> FSmartFetchInfo;
  bool FIsFetchingDataByKey = false;
  bool FDataFieldsWasSynchronized = false;
  // The unmodified records the last by-key run filled.
  std::vector<TItemHeader*> FLiveBlock;
  TItemRefCountArr FItemRefCounts;
  Integer FLastItemRefInd = -1;
  // Parameters the by-key statement added to the user's.
  std::vector<TParamDesc*> FSmartFetchParams;
  std::unique_ptr<TCRTablesInfo> FTablesInfo;
  bool FUpdTableIsArtificial = false;
  Integer FUpdatingTableInfoIdx = -1;
  TCRFieldDesc* FIdentityField = nullptr;
  bool FIdentityIsPartOfComplexPK = false;
  TCRFieldDesc* FKeyGeneratorField = nullptr;
  bool FExtFieldsInfoInited = false;
  TFieldDescArray FCachedKeyFieldDescs[2];
  bool FKeyFieldDescsIsCached[2] = {false, false};
  TFieldDescArray FCachedDataFieldDescs[2];
  bool FDataFieldDescsIsCached[2] = {false, false};
};

}  // namespace velmora::dac
