#pragma once
// The command component: runs one SQL statement that returns no rows. It owns the provider
// command, writes Params into the provider's descriptors before each execution and reads
// output values back after it, expands macros into the final SQL, takes and gives back
// the connection around each operation, and ends implicit transactions.
//
// Texts raised: "Connection is not defined", "Transaction not assigned",
// "StoredProcName must be defined" (EDatabaseError); provider errors pass unchanged.

#include <memory>

#include "dac/access/CRAccessCommand.h"
#include "dac/access/DBAccessMacros.h"
#include "dac/access/DBAccessParams.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

class TCustomDAConnection;
class TDATransaction;
class TDAFieldTypeMap;
class TCustomDADataSet;

inline constexpr const char16_t* SConnectionNotDefined = u"Connection is not defined";
inline constexpr const char16_t* STransactionNotAssigned = u"Transaction not assigned";
inline constexpr const char16_t* SStoredProcNotDefined = u"StoredProcName must be defined";

VELMORA_EVENT_TYPE(TBeforeExecuteEvent, void(rtl::TObject* Sender))
VELMORA_EVENT_TYPE(TAfterExecuteEvent, void(rtl::TObject* Sender, bool Result))

class TCustomDASQL : public rtl::TComponent {
  VELMORA_CLASS(TCustomDASQL, rtl::TComponent)

 public:
  explicit TCustomDASQL(rtl::TComponent* Owner);
  ~TCustomDASQL() override;

  TCustomDAConnection* Connection() const { return FConnection; }
  void SetConnection(TCustomDAConnection* Value);
  TDATransaction* Transaction() const { return FTransaction; }
  void SetTransaction(TDATransaction* Value);
  rtl::TStrings& SQL() const { return *FSQL; }
  // Assigns only a different text; the change runs once.
  void SetSQL(const rtl::TStrings& Value);
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value);
  TDAParams& Params() const { return *FParams; }
  // Copies values by name.
  void SetParams(TDAParams& Value);
  Word ParamCount() const { return static_cast<Word>(FParams->Count()); }
  TDAParam* FindParam(const String& Value) const { return FParams->FindParam(Value); }
  TDAParam* ParamByName(const String& Value) const { return FParams->ParamByName(Value); }
  rtl::Variant ParamValues(const String& ParamName) const { return FParams->ParamValues(ParamName); }
  void SetParamValues(const String& ParamName, const rtl::Variant& Value) { FParams->SetParamValues(ParamName, Value); }
  TMacros& Macros() const { return *FMacros; }
  void SetMacros(TMacros& Value) { FMacros->Assign(&Value); }
  Word MacroCount() const { return static_cast<Word>(FMacros->Count()); }
  TMacro* FindMacro(const String& Value) const { return FMacros->FindMacro(Value); }
  TMacro* MacroByName(const String& Value) const { return FMacros->MacroByName(Value); }
  bool Debug() const { return FDebug; }
  void SetDebug(bool Value) { FDebug = Value; }
  bool ChangeCursor() const { return FChangeCursor; }
  void SetChangeCursor(bool Value) { FChangeCursor = Value; }
  bool AutoCommit() const { return FAutoCommit; }
  void SetAutoCommit(bool Value);
  bool NonBlocking() const { return GetNonBlocking(); }
  void SetNonBlocking(bool Value) { SetNonBlockingImpl(Value); }
  Int64 LastInsertId() const { return FLastInsertId; }
  const String& StoredProcName() const { return FStoredProcName; }
  bool StoredProcIsQuery() const { return FStoredProcIsQuery; }
  // 0 without a provider command.
  Integer RowsAffected() const;
  Integer ParamsProcessed() const;
  // The SQL without leading and trailing characters up to U+0020, macros expanded.
  String FinalSQL() const { return GetFinalSQL(); }

  bool Prepared() const;
  void SetPrepared(bool Value);
  // Takes the connection while prepared; UnPrepare gives it back.
  void Prepare();
  void UnPrepare();
  void Execute() { Execute(1, 0); }
  // Nothing while the provider command is still executing.
  void Execute(Integer Iters, Integer Offset);
  bool Executing() const;
  void BreakExec();
  // Runs the calling thread's message loop while a non-blocking execution goes on; False
  // when TimeOut seconds (0: no limit) pass first.
  bool WaitExecuting(Integer TimeOut = 0);

  TCRCommand* GetICommand() const { return FICommand.get(); }
  // Params into the descriptors of Command, which a dataset's record set owns.
  void WriteParamsInto(TCRCommand& Command, bool WriteValue);
  // Output values of Command's descriptors back into the parameters that are not input
  // only, when Command says they can be read; a dataset reads its record set's command.
  void ReadOutParamsFrom(TCRCommand& Command);
  // Connection, else the owning dataset's.
  virtual TCustomDAConnection* UsedConnection() const;
  virtual TDATransaction* UsedTransaction() const;
  virtual const TDAFieldTypeMap& GetFieldTypeMapClass() const;
  // The SQL change processing: the list's change handler calls it with (FLockMacros,
  // False), a changed macro with (True, True).
  void DoSQLChanged(bool LockMacros, bool KeepBaseSQL);
  // Reaction to the connection closing.
  virtual void Disconnect(bool Close);

  TBeforeExecuteEvent BeforeExecute;
  TAfterExecuteEvent AfterExecute;

 protected:
  void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
  // Clears the created-at-design-time flag.
  void Loaded() override;
  void AssignTo(rtl::TPersistent* Dest) override;
  // "ParamData" and "MacroData" (when they differ from the ancestor's, or without one when
  // there are any), "CommandStoredProcName" (when set) and "StoredProcIsQuery" (when True).
  void DefineProperties(rtl::TFiler& Filer) override;
  // The values above, compared with Ancestor's when there is one.
  void DefineStoredValues(rtl::TFiler& Filer, const TCustomDASQL* ancestor);

  virtual void CreateICommand();
  virtual void SetICommand(std::unique_ptr<TCRCommand> Value);
  virtual std::unique_ptr<TDAParams> CreateParamsObject();
  virtual bool GetNonBlocking() const { return FNonBlocking; }
  virtual void SetNonBlockingImpl(bool Value);
  virtual void CheckConnection() { BeginConnection(false); }
  virtual void BeginConnection(bool NoConnectCheck = true);
  virtual void EndConnection();
  virtual void ConnectChange(rtl::TObject* Sender, bool Connecting);
  virtual void InternalPrepare();
  virtual void InternalUnPrepare();
  virtual void InternalExecute(Integer Iters, Integer Offset);
  virtual void InternalCreateProcCall(const String& Name, bool NeedDescribe, bool IsQuery);
  virtual void DoBeforeExecute();
  virtual void DoAfterExecute(bool Result);
  virtual String ParseSQL(const String& SQL, TDAParams& Params);
  // A dataset's command scans the dataset's update statements too.
  virtual void ScanMacros();
  virtual String GetFinalSQL() const;
  virtual void ScanParams();
  virtual bool NeedRecreateProcCall() const { return false; }
  virtual void CheckSQL(Integer Iters);
  virtual bool IsUnknownParamInOut() const { return true; }
  virtual bool TreatBlobAsMemo() const { return false; }
  virtual void AssignParamDesc(TParamDesc& ParamDesc, TDAParam& Param);
  virtual void AssignParamDescValue(TParamDesc& ParamDesc, TDAParam& Param);
  virtual void AssignParam(TDAParam& Param, const TParamDesc& ParamDesc);
  virtual void AssignParamValue(TDAParam& Param, TParamDesc& ParamDesc);
  virtual void CreateParamsFromCommand();
  virtual void CreateParamsFromDescs(TDAParams& Params, const TParamDescs& ParamDescs);
  // Params into the provider descriptors: definitions, and values with WriteValue.
  virtual void WriteParams(bool WriteValue);
  // Output values back into the parameters that are not input only.
  virtual void ReadOutParams();
  virtual TDAParam* FindResultParam() const;
  void RefreshParamsFromDescs();
  void SetStoredProcName(const String& Value);

  std::unique_ptr<TCRCommand> FICommand;
  // The dataset whose internal command this is: its final SQL reaches the provider, and
  // an SQL change closes it.
  TCustomDADataSet* FDataSet = nullptr;
  bool FIsSPInit = false;
  Integer FBatchIters = 1;
  Integer FBatchOffset = 0;

 private:
  friend class TCustomDADataSet;
  friend class TCustomDAConnection;
  friend class TDBAccessUtils;

  void SQLChanged(rtl::TObject* Sender);
  void CheckICommand();
  void FreeICommand();
  void AssembleSQL();
  bool isDesigning() const { return ComponentState().Contains(rtl::csDesigning); }
  // SQL the provider command generated: shown in SQL without being handed back to it.
  void putGeneratedSQL(const String& Text);
  // Gives the connection taken for an execution back, once.
  void releaseExecution();

  TCustomDAConnection* FConnection = nullptr;
  TDATransaction* FTransaction = nullptr;
  std::unique_ptr<rtl::TStringList> FSQL;
  std::unique_ptr<TDAParams> FParams;
  bool FParamCheck = true;
  std::unique_ptr<TMacros> FMacros;
  bool FDebug = false;
  bool FChangeCursor = true;
  bool FSQLModified = false;
  bool FAutoCommit = false;
  bool FNonBlocking = false;
  bool FLockDebug = false;
  bool FLockAssembleSQL = false;
  bool FLockMacros = false;
  bool FLockScanParams = false;
  String FStoredProcName;
  bool FStoredProcIsQuery = false;
  Int64 FLastInsertId = 0;
  // Created in the designer; cleared once loaded from a form.
  bool FDesignCreate = false;
  bool registered_ = false;
  // The factory the provider command came from; another one means a new command.
  TCRCommandClass commandClass_ = nullptr;
  // Connects taken for executions that DoAfterExecute has not yet given back.
  Integer executionHolds_ = 0;
};

}  // namespace velmora::dac
