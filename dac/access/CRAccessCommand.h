#pragma once
// The provider command: the statement as written and as sent, its ":name" parameters,
// its kind, the cursor state the fetch engine reads, and array ("batch") execution.

#include <memory>

#include "dac/access/CRAccessConnection.h"
#include "dac/access/CRAccessParams.h"
#include "dac/access/CRAccessSQLInfo.h"

namespace velmora::dac {

// A server cursor that a command can hand out.
class TCRCursor : public TSharedObject {
 public:
  virtual bool CanFetch() const = 0;
};

inline constexpr const char16_t* SNotAllowableForBulk = u"The SQL statement is not allowable for a bulk operation";
inline constexpr const char16_t* SInvalidBatchParamsCount = u"Invalid batch parameters count";

class TCRCommand : public rtl::TObject {
 public:
  TCRCommand();
  ~TCRCommand() override;

  virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();
  virtual void AfterParamScanned(WideStringBuilder& /*Builder*/, TSQLParser& /*Parser*/, TParamDesc* /*Param*/) {}
  virtual bool ColonIsNotParam(Integer /*Code*/, Integer /*PrevCode*/) const { return false; }
  virtual void CreateBatchCommand();
  virtual void GetBatchSQL(Integer Iters, Integer Offset, String& SQL);
  virtual bool IsAtomicBatch() const { return true; }
  virtual bool NeedBatchSavepoint() const { return false; }
  virtual void InternalExecuteBatch(Integer Iters, Integer Offset);
  // Class-level answers of the command class; a server provider returns its own.
  virtual TTableInfoClass GetTableInfoClass() const { return &TableInfoClassOf<TCRTableInfo>; }
  virtual TSQLInfoClass GetSQLInfoClass() const { return &SQLInfoClassOf<TSQLInfo>; }
  // The base reports "Must be overrided".
  virtual TSQLParserClass GetParserClass() const;
  virtual TParamDescClass GetParamDescClass() const { return &ParamDescClassOf<TParamDesc>; }
  virtual TCRMapRulesClass GetMapRulesClass() const;
  virtual void Prepare() { SetCursorState(csPrepared); }
  virtual void Unprepare();
  virtual bool GetPrepared() const = 0;
  virtual void Execute() = 0;
  // "The SQL statement is not allowable for a bulk operation", "Invalid batch parameters
  // count"; a failure rolls back to the batch's savepoint or its own transaction.
  virtual void ExecuteBatch(Integer Iters, Integer Offset);
  virtual void Close() {}
  virtual void SetConnection(TCRConnection* Value) { FConnection = Value; }
  virtual void SetTransaction(TCRTransaction* /*Value*/) {}
  virtual TCRTransaction* GetTransaction() const { return nullptr; }
  virtual TCursorState GetCursorState() const = 0;
  virtual void SetCursorState(TCursorState Value) = 0;
  virtual void SetSQL(const String& Value);
  // Scans SQL for ":name" parameters; each becomes "?" (or RenamePrefix + name when no
  // parameter list is given) and an occurrence in FParamsInfo.
  virtual String ParseSQL(const String& SQL, TParamDescs* Params, const String& RenamePrefix = String());
  virtual void ParseSQLType();
  virtual TParsedSQLType ParseSQLType(const String& SQL);
  virtual bool IsValidBatchSQL();
  virtual void CreateProcCall(const String& Name, bool NeedDescribe, bool IsQuery) = 0;
  virtual bool ForceCreateSPParams() const { return false; }
  virtual bool IsAllowedArrayType(Word DataType) const { return DataType < 33; }
  virtual TParamDesc* AddParam();
  // Records one occurrence of a parameter: the "?" at Start (1-based), End just after it.
  TDAParamInfo* AddParamPosition(const String& Name, Integer Start, TParamDesc* Param, Integer End);
  virtual TCRCursor* GetCursor() const { return nullptr; }
  virtual void SetCursor(TCRCursor* Value);
  virtual bool SetProp(TPropId Prop, const rtl::Variant& Value);
  virtual bool GetProp(TPropId Prop, rtl::Variant& Value);
  virtual void BreakExec() {}

  void ParseSQL() { FSQL = ParseSQL(FUserSQL, &FParams); }
  void ClearParams() { FParams.Clear(); }
  TSQLInfo& SQLInfo();
  TCRConnection* GetConnection() const { return FConnection; }
  const String& SQL() const { return FSQL; }
  const String& UserSQL() const { return FUserSQL; }
  TParsedSQLType ParsedSQLType() const { return FParsedSQLType; }
  TParamDescs& Params() { return FParams; }
  TDAParamsInfo& ParamsInfo() { return FParamsInfo; }
  TCommandType CommandType() const { return FCommandType; }
  void SetCommandType(TCommandType Value) { FCommandType = Value; }
  bool TrimFixedChar() const { return FTrimFixedChar; }
  void SetTrimFixedChar(bool Value) { FTrimFixedChar = Value; }
  TCompressBlobMode CompressBlob() const { return FCompressBlob; }
  Integer BatchIters() const { return FBatchIters; }
  Integer BatchOffset() const { return FBatchOffset; }
  Integer ParamsProcessed() const { return FParamsProcessed; }
  // An execution is under way (a non-blocking one until it ends).
  bool Executing() const { return FExecuting; }
  TCRCommand* GetBatchCommand() const { return FBatchCommand.get(); }
  TCRCommand* BatchOwner() const { return FBatchOwner; }
  bool QuoteNames() const { return FQuoteNames; }

  rtl::TObject* FComponent = nullptr;
  TBoolProc FAfterExecute;
  TReadParamsProc FReadParams;

 protected:
  // The savepoint a batch sets inside an active transaction: "SAVEPOINT_BU_" and the low
  // 32 bits of this object's address in upper-case hexadecimal.
  String batchSavepointName() const;

  std::unique_ptr<TSQLInfo> FSQLInfo;
  TCRCommand* FBatchOwner = nullptr;
  std::unique_ptr<TCRCommand> FBatchCommand;
  TCRConnection* FConnection = nullptr;
  TCommandType FCommandType = ctUnknown;
  String FSQL;
  String FUserSQL;
  TParsedSQLType FParsedSQLType = qtUnparsed;
  TParamDescs FParams;
  TDAParamsInfo FParamsInfo;
  bool FAutoCommit = false;
  bool FScanParams = true;
  bool FDisableParamScan = false;
  bool FQuoteNames = false;
  bool FTrimFixedChar = false;
  TCompressBlobMode FCompressBlob = cbNone;
  bool FEnableBCD = false;
  bool FEnableFMTBCD = false;
  Integer FBatchIters = 1;
  Integer FBatchOffset = 0;
  Integer FParamsProcessed = 0;
  bool FExecuting = false;

 private:
  void parseSQLParam(TSQLParser& Parser, const String& SQL, WideStringBuilder& Builder, Integer& CopyPos,
                     Integer PrevCode, TParamDescs* Params, const String& RenamePrefix);
};

}  // namespace velmora::dac
