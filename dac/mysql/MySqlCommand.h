#pragma once
// The MySQL provider command: one statement (or a multi-statement text) on one connection.
// Parameter values go into the text as literals (default) or through a server-side prepared
// statement; a result stays open for the record set; batches become one multi-row INSERT or
// ";"-joined UPDATE/DELETE statements; a running execution can be broken from another thread.

#include <functional>
#include <memory>
#include <vector>

#include "dac/access/CRAccessCommand.h"
#include "dac/mysql/MyParser.h"
#include "dac/mysql/MySqlApi.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Threads.h"

namespace velmora::dac {

class TMySQLConnection;

inline constexpr const char16_t* SIncorrectParamCount = u"Incorrect parameter count. Expected: %d; Actual: %d";
inline constexpr const char16_t* SPrepareNotSupportedClient =
    u"Prepare/UnPrepare is not supported by this MySQL client version";
inline constexpr const char16_t* SPrepareNotSupportedServer =
    u"Prepare/UnPrepare is not supported by this MySQL server version";

// One routine parameter as the server declares it.
struct TParamInfo {
  String Name;
  TParamDirection Direction = pdUnknown;
  // Upper case; DECIMAL and NUMERIC carry their precision, as in DECIMAL(10,2).
  String ParamType;
  bool Unsigned = false;
  Integer Size = -1;
};
using TParamInfos = std::vector<TParamInfo>;

class TMySQLCommand : public TCRCommand {
 public:
  TMySQLCommand();
  ~TMySQLCommand() override;

  // A label ("name: BEGIN", LOOP, REPEAT, WHILE) is no parameter.
  bool ColonIsNotParam(Integer Code, Integer PrevCode) const override;
  void GetBatchSQL(Integer Iters, Integer Offset, String& SQL) override;
  bool IsAtomicBatch() const override { return false; }
  // Inside an open transaction a failing batch is rolled back to a savepoint, so that the
  // statements of it that already ran do not stay half applied.
  bool NeedBatchSavepoint() const override { return true; }
  void InternalExecuteBatch(Integer Iters, Integer Offset) override;
  TTableInfoClass GetTableInfoClass() const override;
  TSQLInfoClass GetSQLInfoClass() const override;
  TSQLParserClass GetParserClass() const override;
  TCRMapRulesClass GetMapRulesClass() const override;
  // "Prepare/UnPrepare is not supported by this MySQL client version" (or server version);
  // a failed prepare leaves no statement behind.
  void Prepare() override;
  void Unprepare() override;
  bool GetPrepared() const override { return FPrepared; }
  // Raises client error 2014 ("Commands out of sync; ...") while a result is still open, so
  // no statement is lost silently; the pending rows stay readable. An execution broken by
  // BreakExec ends in the silent EAbort.
  void Execute() override;
  // Frees the pending result (FSQLResult becomes nil) and every further one.
  void Close() override;
  void SetConnection(TCRConnection* Value) override;
  TCursorState GetCursorState() const override { return FCursorState; }
  void SetCursorState(TCursorState Value) override { FCursorState = Value; }
  void SetSQL(const String& Value) override;
  void CreateProcCall(const String& Name, bool NeedDescribe, bool IsQuery) override;
  bool ForceCreateSPParams() const override { return true; }
  bool SetProp(TPropId Prop, const rtl::Variant& Value) override;
  bool GetProp(TPropId Prop, rtl::Variant& Value) override;
  // Safe from another thread: KILLs the running statement over a second connection.
  void BreakExec() override;
  // Stops the statement whose rows are still arriving (KILL QUERY over a second connection):
  // the server ends the result with an error, so closing it reads no further rows, and the
  // session stays usable for the next statement.
  void BreakResult();

  virtual void Check(const void* Status);
  virtual void Check(int Status);
  virtual void Check();
  virtual void CheckStmt(int Status);

  // The text rewritten to return no rows, for describing a SELECT: its LIMIT count becomes 0,
  // or " LIMIT 0 " goes before PROCEDURE, FOR, LOCK or ";", or " LIMIT 0" is appended. Any
  // statement that is not a SELECT comes back unchanged.
  static String SetLimit0(const String& SQL, TSQLParserClass ParserClass = &SQLParserClass<TMyParser>);
  void SetLimit0() { FSQL = SetLimit0(FSQL, GetParserClass()); }
  // The statement text split at its "?" placeholders (outside strings and comments).
  static void SplitAtPlaceholders(const String& SQL, rtl::TStrings& Pieces,
                                  TSQLParserClass ParserClass = &SQLParserClass<TMyParser>);
  // The text with every parameter written as a literal, as it goes to the server (UTF-8 when
  // the connection's IsUtf8, else the ANSI code page). "Incorrect parameter count. Expected:
  // %d; Actual: %d" when positions and parameters disagree (not for a routine call).
  AnsiString BuildSQLWithParams();
  TParamDesc* ParamByPosition(Integer Position);

  void TakeNextResult();
  Integer GetAffectedRows();
  void SwitchToCreatedConnection();
  void ReturnCreatedConnection(bool Invalid);

  // Stored routines.
  void GetSPParams(const String& Name, bool& IsFunc, String& ParamList, String& Returns);
  // "Unknown column type "<type>" in "<text>"" for a type word MySQL does not declare.
  void ParseSPParams(const String& ParamList, bool IsResult, TParamDescs* Params, TParamInfos& Infos);
  void CreateProcCallByParams(const String& Name, bool IsFunc, const TParamInfos& Infos, String& SQL,
                              String& UserSQL);

  TMySQLConnection* Connection() const { return FConnection; }
  TMySQLConnection* ConnectionSwap() const { return FConnectionSwap; }
  PMYSQL_RES SQLResult() const { return FSQLResult; }
  void SetSQLResult(PMYSQL_RES Value) { FSQLResult = Value; }
  PMYSQL_RES SQLResultNext() const { return FSQLResultNext; }
  void SetSQLResultNext(PMYSQL_RES Value) { FSQLResultNext = Value; }
  Integer RowsAffectedNext() const { return FRowsAffectedNext; }
  void SetRowsAffectedNext(Integer Value) { FRowsAffectedNext = Value; }
  PMYSQL_STMT Stmt() const { return Fstmt; }
  bool OpenNext() const { return FOpenNext; }
  void SetOpenNext(bool Value) { FOpenNext = Value; }
  bool RequestResultset() const { return FRequestResultset; }
  void SetRequestResultset(bool Value) { FRequestResultset = Value; }
  bool CreateConnection() const { return FCreateConnection; }
  void SetCreateConnection(bool Value) { FCreateConnection = Value; }
  bool UseCreateConnection() const { return FUseCreateConnection; }
  void SetUseCreateConnection(bool Value) { FUseCreateConnection = Value; }
  bool StoredProc() const { return FStoredProc; }
  bool EnableBoolean() const { return FEnableBoolean; }
  void SetEnableBoolean(bool Value) { FEnableBoolean = Value; }
  void SetCanReadParams(bool Value) { FCanReadParams = Value; }
  void SetIsSelectParams(bool Value) { FIsSelectParams = Value; }
  void SetDisableParamScan(bool Value) { FDisableParamScan = Value; }
  rtl::TStringList& CachedSQL() { return *FCachedSQL; }
  Integer CommandTimeout() const { return FCommandTimeout; }
  bool EnableBCD() const { return FEnableBCD; }
  bool EnableFMTBCD() const { return FEnableFMTBCD; }
  // Safe from another thread.
  bool Executing();

  std::function<void(const String&)> FOnExecute;

 private:
  void InternalExecute();
  void walkFurtherResults();
  // A routine call run without a result set for the caller: every result is read, and the row
  // of the last one gives the output and result parameters their values.
  void readOutputValues();
  // The native session's reading of a routine call's closing reply (nothing for a library).
  void setSkipPacket(bool Value);
  void fillCachedSQL();
  void appendText(AnsiStringBuilder& Builder, const String& Text) const;
  void appendParamValue(AnsiStringBuilder& Builder, TParamDesc* Param, bool SendCompressed) const;
  // Locks the connection and, when asked for, moves to the separate connection and locks that
  // one before the first is released; gives the connection left locked.
  TMySQLConnection* lockForStatement();
  void sendText();

  std::unique_ptr<rtl::TStringList> FCachedSQL;
  bool FCreateConnection = false;
  bool FUseCreateConnection = false;
  TMySQLConnection* FConnection = nullptr;
  TMySQLConnection* FConnectionSwap = nullptr;
  // A separate connection made by Assign (not from a pool) is owned here.
  std::unique_ptr<TMySQLConnection> createdConnection_;
  Integer FCommandTimeout = 0;
  TCursorState FCursorState = csInactive;
  bool FEnableBoolean = true;
  Integer FRowsAffected = -1;
  Integer FRowsAffectedPrev = 0;
  Integer FRowsAffectedNext = -2;
  PMYSQL_RES FSQLResult = nullptr;
  PMYSQL_RES FSQLResultNext = nullptr;
  bool FOpenNext = false;
  bool FStoredProc = false;
  bool FCanReadParams = false;
  bool FIsSelectParams = false;
  bool FRequestResultset = false;
  bool FPrepared = false;
  PMYSQL_STMT Fstmt = nullptr;
  rtl::TCriticalSection FBreakExecCS;
  bool FWaitForBreak = false;
  // The session id BreakExec kills, taken when the execution starts.
  uint32_t executingThreadId_ = 0;

  // Runs statement ("KILL ..." with the session id) on a new connection of the same settings.
  void killOnSecondConnection(const String& statement);
};

}  // namespace velmora::dac
