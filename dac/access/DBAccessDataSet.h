#pragma once
// The query dataset: the rows of one SQL statement, read through the connection's provider
// record set into TMemDataSet. The SQL text, parameters and macros live on an internal
// command component; the provider record set runs the statement. Every connection request
// the dataset takes (prepare, open, an open cursor, execute) is given back exactly once,
// also when the operation fails before the provider ran.
//
// Texts raised: "Connection is not defined" (EDatabaseError), "Connection is not connected"
// (a plain exception), "FetchRows must be 1..65535" (EDatabaseError); provider errors pass
// unchanged.

#include <memory>

#include "dac/access/CRAccessRecordSet.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessDataSetService.h"
#include "dac/access/DBAccessEncryption.h"
#include "dac/core/MemDS.h"

namespace velmora::dac {

class TCustomDAConnection;
class TDATransaction;
class TCustomDAUpdateSQL;

// The statements a dataset runs besides its query.
enum TStatementType {
  stQuery,
  stInsert,
  stUpdate,
  stDelete,
  stLock,
  stRefresh,
  stCustom,
  stRefreshQuick,
  stRefreshCheckDeleted,
  stBatchUpdate,
  stRecCount
};
using TStatementTypes = rtl::EnumSet<TStatementType, stRecCount>;
// When rows are read again from the server.
enum TRefreshOption { roAfterInsert, roAfterUpdate, roBeforeEdit };
using TRefreshOptions = rtl::EnumSet<TRefreshOption, roBeforeEdit>;
enum TLockMode { lmNone, lmPessimistic, lmOptimistic };
// The reaction when an update statement touched no row.
enum TCheckMode { cmNone, cmException, cmRefresh };

VELMORA_EVENT_TYPE(TUpdateExecuteEvent,
                   void(db::TDataSet* Sender, TStatementTypes StatementTypes, TDAParams& Params))

inline constexpr const char16_t* SConnectionNotConnected = u"Connection is not connected";
inline constexpr const char16_t* SInvalidFetchRows = u"FetchRows must be 1..65535";

class TCustomDADataSet : public TMemDataSet {
  VELMORA_CLASS(TCustomDADataSet, TMemDataSet)

 public:
  explicit TCustomDADataSet(rtl::TComponent* Owner);
  ~TCustomDADataSet() override;

  TCustomDAConnection* Connection() const { return FConnection; }
  void SetConnection(TCustomDAConnection* Value);
  TDATransaction* Transaction() const { return FTransaction; }
  void SetTransaction(TDATransaction* Value);

  rtl::TStrings& SQL() const { return FCommand->SQL(); }
  void SetSQL(const rtl::TStrings& Value) { FCommand->SetSQL(Value); }
  TDAParams& Params() const { return FCommand->Params(); }
  Word ParamCount() const { return FCommand->ParamCount(); }
  TDAParam* FindParam(const String& Value) const { return FCommand->FindParam(Value); }
  TDAParam* ParamByName(const String& Value) const { return FCommand->ParamByName(Value); }
  TMacros& Macros() const { return FCommand->Macros(); }
  TMacro* MacroByName(const String& Value) const { return FCommand->MacroByName(Value); }
  String FinalSQL() const { return FCommand->FinalSQL(); }

  Integer FetchRows() const { return FFetchRows; }
  // Only on a closed dataset.
  void SetFetchRows(Integer Value);
  bool FetchAll() const { return FFetchAll; }
  void SetFetchAll(bool Value);
  bool UniDirectional() const { return FUniDirectional; }
  void SetUniDirectional(bool Value);
  bool AutoCommit() const { return FAutoCommit; }
  void SetAutoCommit(bool Value);

  // -1 when the provider gives no count.
  Integer RowsAffected() const { return FRowsAffected; }
  Integer ParamsProcessed() const { return FParamsProcessed; }
  Int64 LastInsertId() const { return FLastInsertId; }
  // The statement returns rows, as far as the record set knows.
  bool IsQuery() const;
  // All rows have arrived.
  bool Fetched() const;

  // Runs the statement: one that returns rows opens the dataset.
  void Execute() { Execute(1, 0); }
  void Execute(Integer Iters, Integer Offset);
  void ExecSQL() { Execute(1, 0); }

  void Prepare() override;
  void UnPrepare() override;

  TCRRecordSet* GetIRecordSet() const { return FIRecordSet; }
  void CreateData() override;
  void SetData(std::unique_ptr<TData> Value) override;

  virtual TCustomDAConnection* UsedConnection() const { return FConnection; }
  virtual TDATransaction* UsedTransaction() const;
  // The transaction of update statements: UpdateTransaction where the connection runs
  // several transactions, else the reading one.
  virtual TDATransaction* UsedUpdateTransaction() const;
  TDATransaction* UpdateTransaction() const { return FUpdateTransaction; }
  void SetUpdateTransaction(TDATransaction* Value);

  // ---- Settings the updater reads; each reaches the record set where it concerns it.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  TRefreshOptions RefreshOptions() const { return FRefreshOptions; }
  virtual void SetRefreshOptions(TRefreshOptions Value);
  TLockMode LockMode() const { return FLockMode; }
  void SetLockMode(TLockMode Value) { FLockMode = Value; }
  const String& KeyFields() const { return FKeyFields; }
  virtual void SetKeyFields(const String& Value);
  const String& UpdatingTable() const { return FUpdatingTable; }
  // On an open dataset the fields' read-only flags follow the new table.
  virtual void SetUpdatingTable(const String& Value);
  bool DMLRefresh() const { return FDMLRefresh; }
  void SetDMLRefresh(bool Value) { FDMLRefresh = Value; }
  TCheckMode CheckMode() const { return FCheckMode; }
  void SetCheckMode(TCheckMode Value) { FCheckMode = Value; }
  TCustomDAUpdateSQL* UpdateObject() const { return FUpdateObject; }
  // Nil while the dataset has no encryption settings.
  TDAEncryption* Encryption() const { return FEncryption.get(); }

  // The service, made on first use.
  TDADataSetService* GetDataSetService() { return static_cast<TDADataSetService*>(DataSetService()); }
  // The field that shows a descriptor; nullptr when none does.
  db::TField* GetField(const TFieldDesc* FieldDesc) const;
  // The statement types that have an update-SQL list.
  virtual TStatementTypes GetUpdateSQLStatementTypes() const;
  // Whether an update-SQL component's query may be empty.
  virtual bool AllowsEmptySQL() const { return false; }
  // Asked before a value returned by an update statement is written into Field.
  virtual bool CanAssignReturnValue(db::TField*) const { return true; }
  virtual bool HasBeforeUpdateExecute() const { return static_cast<bool>(BeforeUpdateExecute); }
  virtual void DoBeforeUpdateExecute(db::TDataSet* Sender, TStatementTypes StatementTypes, TDAParams& Params);
  virtual bool HasAfterUpdateExecute() const { return static_cast<bool>(AfterUpdateExecute); }
  virtual void DoAfterUpdateExecute(db::TDataSet* Sender, TStatementTypes StatementTypes, TDAParams& Params);
  // Reaction to the connection closing: Close drops the rows, otherwise they stay readable.
  virtual void Disconnect(bool Close);

  TBeforeExecuteEvent BeforeExecute;
  TAfterExecuteEvent AfterExecute;
  // Around each update statement the updater runs.
  TUpdateExecuteEvent BeforeUpdateExecute;
  TUpdateExecuteEvent AfterUpdateExecute;

 protected:
  friend class TDADataSetService;

  std::unique_ptr<TDataSetService> CreateDataSetService() override;
  // The encryption settings; none in the server-neutral dataset.
  virtual std::unique_ptr<TDAEncryption> CreateEncryption();
  // The internal command; a provider makes its own command component.
  virtual std::unique_ptr<TCustomDASQL> CreateCommand();
  // Creates what the provider's factories make; the provider's constructor calls it, since
  // virtual calls do not reach the provider from here.
  void Init();

  virtual void BeginConnection(bool NoConnectCheck = true);
  virtual void EndConnection();
  virtual void ConnectChange(rtl::TObject* Sender, bool Connecting);
  virtual void InternalExecute(Integer Iters, Integer Offset);
  virtual void DoBeforeExecute();
  virtual void DoAfterExecute(bool Result);
  virtual void DoAfterFetch();

  void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
  void ActivateCursor(bool InfoQuery) override;
  void DeactivateCursor() override;
  void InternalOpen() override;
  void InternalClose() override;

 private:
  // A connection request held for an operation that outlives the call taking it.
  class Hold {
   public:
    explicit Hold(TCustomDADataSet& Owner) : owner_(Owner) {}
    bool Held() const { return held_; }
    void Take();
    // Gives the request back when it is still held; idempotent.
    void Release();

   private:
    TCustomDADataSet& owner_;
    bool held_ = false;
  };

  // The record set's statement and parameter values from the internal command.
  void writeStatement();
  void checkRecordSet();
  void runOpenAttempts(bool InfoQuery);
  void unregister();

  std::unique_ptr<TCustomDASQL> FCommand;
  TCRRecordSet* FIRecordSet = nullptr;
  // The factory the record set came from; another one means a new record set.
  TCRRecordSetClass recordSetClass_ = nullptr;
  TCustomDAConnection* FConnection = nullptr;
  TDATransaction* FTransaction = nullptr;
  TDATransaction* FUpdateTransaction = nullptr;
  std::unique_ptr<TDAEncryption> FEncryption;
  TCustomDAUpdateSQL* FUpdateObject = nullptr;
  bool FReadOnly = false;
  TRefreshOptions FRefreshOptions;
  TLockMode FLockMode = lmNone;
  String FKeyFields;
  String FUpdatingTable;
  bool FDMLRefresh = false;
  TCheckMode FCheckMode = cmException;
  Integer FFetchRows = 25;
  bool FFetchAll = false;
  bool FUniDirectional = false;
  bool FAutoCommit = true;
  Integer FRowsAffected = -1;
  Integer FParamsProcessed = 0;
  Int64 FLastInsertId = 0;
  bool FLockAfterExecute = false;
  bool registered_ = false;
  // Taken by an open and kept while the cursor still has rows to deliver.
  Hold cursorHold_{*this};
  // Taken by Execute, given back by the execution's end.
  Hold executeHold_{*this};
  // Taken by Prepare, given back by UnPrepare.
  Hold prepareHold_{*this};
};

}  // namespace velmora::dac
