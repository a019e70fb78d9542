#pragma once
// The SQL a dataset runs besides its own query: the INSERT, UPDATE and DELETE that write
// an edited record back, the statements that re-read records, a record count, a whole-table
// SELECT and the statements of smart fetch. Every parameter reference written also leaves a
// position record (TDAParamInfo) that names its field, whether it stands for the old or the
// new value, and where its placeholder lies, so nobody parses the statement again.
//
// The generator reads the provider record set and its command directly; everything else
// (record buffers, the dataset's SQL, parameter names in use) it asks its service.
// Texts raised through the service: "TableInfo name must be provided", "Bad statement
// type", "Key fields not found", "No SQL statement provided"; ESmartFetchError "Key fields
// not found" and "Only SELECT statement is allowed" from the smart-fetch statements.

#include <limits>
#include <memory>

#include "dac/access/CRAccessRecordSet.h"

namespace velmora::dac {

// What the generator needs from the dataset; a dataset-backed service answers for the
// component layer.
class TSQLGeneratorService : public rtl::TObject {
 public:
  // Generator errors go through here; the base raises a plain exception.
  [[noreturn]] virtual void RaiseError(const String& Message);
  // The buffers of the record being written; valid for the statement under way.
  virtual Byte* GetOldRecBuf() = 0;
  virtual Byte* GetNewRecBuf() = 0;
  virtual bool BlobFieldModified(const TFieldDesc& /*FieldDesc*/) { return false; }
  virtual TSharedObject* GetFieldObject(const TFieldDesc& /*FieldDesc*/) { return nullptr; }
  virtual TCRCommand* GetUpdateCommand() { return nullptr; }
  virtual String GetDBKeyList(const String& /*TableName*/, const String& /*IndexName*/) { return String(); }
  virtual bool ParamExists(const String& /*ParamName*/) { return false; }
  virtual String BaseSQL() = 0;
  virtual String FinalSQL() = 0;
  virtual String FilterSQL() = 0;
};

using TSQLGeneratorServiceClass = std::unique_ptr<TSQLGeneratorService> (*)();

template <class T>
std::unique_ptr<TSQLGeneratorService> SQLGeneratorServiceClassOf() {
  return std::make_unique<T>();
}

// Same order and codes as the dataset layer's statement types.
enum _TStatementType {
  _stQuery,
  _stInsert,
  _stUpdate,
  _stDelete,
  _stLock,
  _stRefresh,
  _stCustom,
  _stRefreshQuick,
  _stRefreshCheckDeleted,
  _stBatchUpdate,
  _stRecCount
};

class TDASQLGenerator;
using TSQLGeneratorClass = std::unique_ptr<TDASQLGenerator> (*)(TSQLGeneratorServiceClass ServiceClass);

// Makes a generator of class T that clones into its own class.
template <class T>
std::unique_ptr<TDASQLGenerator> SQLGeneratorClassOf(TSQLGeneratorServiceClass ServiceClass);

class TDASQLGenerator : public TSQLGenerator {
 public:
  explicit TDASQLGenerator(TSQLGeneratorServiceClass ServiceClass);
  ~TDASQLGenerator() override;

  // ---- The record set's statements
  std::unique_ptr<TSQLGenerator> CloneGenerator() const override;
  String GenerateTableSQL(const String& TableName, const String& OrderFields) override;
  String GenerateRecCountSQL(bool UseBaseSQL) override;
  String GenerateSelectValues(const String& ValuesList) override;
  String GenerateEmptyTableSQL(const String& TableName) override;
  String GenerateSmartFetchMetaInfoSQL() override;
  String GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& PrefetchedFields) override;
  String GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* SmartFetchInfo, TDAParamsInfo* ParamsInfo,
                                        TItemHeader* FirstItem, Integer RowCount) override;
  void PrepareSmartFetchDataByKeySQL(const String& SQL, TSmartFetchInfo* SmartFetchInfo) override;

  // The statement of StatementType for the record set's updating table; empty when it has
  // none. Index >= 0 names the parameters "P_<Index>_..." (batches); -1 leaves them plain.
  virtual String GenerateSQL(TDAParamsInfo& ParamsInfo, _TStatementType StatementType, bool ModifiedFieldsOnly,
                             Integer Index = -1);
  String GenerateSQLforUpdTable(TDAParamsInfo& ParamsInfo, TCRTableInfo* UpdatingTableInfo,
                                const TKeyAndDataFields& KeyAndDataFields, _TStatementType StatementType,
                                bool ModifiedFieldsOnly, Integer Index);
  // The 1-based position of a record's builder in the assembled statement, less one: add
  // it to StartPosition and EndPosition for positions in the final text.
  Integer GetParamOffset(const TDAParamInfo& ParamInfo) const;
  // 12 for "_12"; -1 for "_", "_a", "a".
  static Integer DecodeFieldIndex(const String& FieldName);
  static String IndexedPrefix() { return u"P_"; }

  virtual void Clear();
  virtual bool FieldIsNullInRecord(const TFieldDesc& FieldDesc, bool OldValue, TData& Data, Byte* NewRecBuf,
                                   Byte* OldRecBuf);
  bool FieldIsNull(const TFieldDesc& FieldDesc, bool OldValue);
  virtual bool FieldModifiedInRecord(const TFieldDesc& FieldDesc, TData& Data, Byte* NewRecBuf, Byte* OldRecBuf);
  bool FieldModified(const TFieldDesc& FieldDesc);

  TSQLGeneratorService* Service() const { return FService.get(); }
  TCRRecordSet* IRecordSet() const { return FIRecordSet; }
  // Also takes the record set's command.
  void SetIRecordSet(TCRRecordSet* Value);
  const String& KeySequence() const { return FKeySequence; }
  void SetKeySequence(const String& Value) { FKeySequence = Value; }
  bool DesignMode() const { return FDesignMode; }
  void SetDesignMode(bool Value) { FDesignMode = Value; }
  bool DMLRefresh() const { return FDMLRefresh; }
  void SetDMLRefresh(bool Value) { FDMLRefresh = Value; }
  bool SubstituteParamName() const { return FSubstituteParamName; }
  void SetSubstituteParamName(bool Value) { FSubstituteParamName = Value; }
  // ";" and the alias of each encrypted column of the last refresh statement.
  const String& RefreshSQLFields() const { return FRefreshSQLFields; }
  bool IsUsedIndexNameForFields() const { return FIsUsedIndexNameForFields; }

 protected:
  template <class T>
  friend std::unique_ptr<TDASQLGenerator> SQLGeneratorClassOf(TSQLGeneratorServiceClass ServiceClass);

  virtual String GetFieldTableName(const TCRFieldDesc& FieldDesc);
  virtual String GetFieldIndexAlias(const String& Index) { return u"_" + Index; }
  virtual Integer MaxParamNameLength() { return std::numeric_limits<Integer>::max(); }
  virtual Char GetParamMarker() { return u':'; }
  virtual bool GetSubstituteParamName() { return FSubstituteParamName; }
  virtual String GetUnnamedParamMarker(TDAParamsInfo& /*ParamsInfo*/) { return u"?"; }
  virtual void AddParam(TDAParamsInfo& ParamsInfo, WideStringBuilder& SB, TCRFieldDesc& FieldDesc,
                        _TStatementType StatementType, TParamDirection ParamType, Integer Index, bool OldValue,
                        bool AllowDuplicates);
  virtual void AddFieldToInsertSQL(TDAParamsInfo& ParamsInfo, TCRFieldDesc& FieldDesc, Integer Index);
  virtual void AddFieldToUpdateSQL(TDAParamsInfo& ParamsInfo, TCRFieldDesc& FieldDesc, Integer Index,
                                   bool ModifiedFieldsOnly);
  virtual void AddFieldToRefreshSQL(TCRFieldDesc& FieldDesc);
  virtual void AddFieldToCondition(TDAParamsInfo& ParamsInfo, WideStringBuilder& SB, TCRFieldDesc& FieldDesc,
                                   _TStatementType StatementType, Integer Index);
  virtual void GenerateInsertSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                 Integer Index, bool ModifiedFieldsOnly);
  virtual void GenerateUpdateSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                 Integer Index, bool ModifiedFieldsOnly);
  virtual void GenerateDeleteSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                 Integer Index);
  // A server provider writes its locking statement; the neutral one writes nothing.
  virtual void GenerateLockSQL(TDAParamsInfo& /*ParamsInfo*/, const TKeyAndDataFields& /*KeyAndDataFields*/,
                               Integer /*Index*/) {}
  virtual void GenerateRefreshSQLSelectPart(const TKeyAndDataFields& KeyAndDataFields);
  virtual void GenerateRefreshSQLFromPart();
  virtual void GenerateRefreshSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields);
  virtual void GenerateRefreshQuickSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields);
  virtual void GenerateRefreshCheckDeletedSQL(const TKeyAndDataFields& KeyAndDataFields);
  virtual void GenerateConditions(TDAParamsInfo& ParamsInfo, WideStringBuilder& SB,
                                  const TKeyAndDataFields& KeyAndDataFields, _TStatementType StatementType,
                                  Integer Index);

  // ---- Helpers the statements share
  TSQLInfo& GetSQLInfo() const;
  TSQLParserClass GetParserClass() const;
  bool GetQuoteNames() const;
  bool IsFullRefresh() const;
  String QuoteAlias(const String& Name) const;
  String GetActualFieldName(TCRFieldDesc& FieldDesc, bool Qualify) const;
  String NormalizedName(const String& Name) const;
  String TableName() const;
  String AssembleSQL() const;
  Byte* OldRecBuf();
  Byte* NewRecBuf();

  std::unique_ptr<TSQLGeneratorService> FService;
  TCRRecordSet* FIRecordSet = nullptr;
  TCRCommand* FICommand = nullptr;
  TCRTableInfo* FTableInfo = nullptr;
  String FKeySequence;
  WideStringBuilder FHeaderSB{100};
  WideStringBuilder FFldSB{100};
  WideStringBuilder FMiddleSB{100};
  WideStringBuilder FFldParamSB{100};
  WideStringBuilder FCondSB{100};
  WideStringBuilder FFooterSB{100};
  Byte* FOldRecBuf = nullptr;
  Byte* FNewRecBuf = nullptr;
  bool FDesignMode = false;
  bool FDMLRefresh = false;
  bool FSubstituteParamName = true;
  String FRefreshSQLFields;
  bool FIsUsedIndexNameForFields = false;

 private:
  // The key list of a smart-fetch row: one condition per key, "(" ... ")" around the row.
  void addSmartFetchRow(TSmartFetchInfo& SmartFetchInfo, TDAParamsInfo& ParamsInfo, Byte* RecBuf, Integer Row);
  void addCommandParam(TDAParamInfo& Info, Byte* RecBuf);
  // Adds the condition builder's text (after Lead) to SQL as a WHERE condition, writes the
  // result to the header and empties the condition builder.
  void moveConditionIntoHeader(TDAParamsInfo& ParamsInfo, const String& SQL, const String& Lead);

  TSQLGeneratorServiceClass serviceClass_;
  TSQLGeneratorClass generatorClass_;
  bool recBufsFetched_ = false;
};

template <class T>
std::unique_ptr<TDASQLGenerator> SQLGeneratorClassOf(TSQLGeneratorServiceClass ServiceClass) {
  auto generator = std::make_unique<T>(ServiceClass);
  generator->generatorClass_ = &SQLGeneratorClassOf<T>;
  return generator;
}

}  // namespace velmora::dac
