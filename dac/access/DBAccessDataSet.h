#pragma once
// The query dataset: the rows of one SQL statement, read through the connection's provider
// record set into TMemDataSet. The SQL text, parameters and macros live on an internal
// command component; the provider record set runs the statement. Every connection request
// the dataset takes (prepare, open, an open cursor, execute) is given back exactly once,
// also when the operation fails before the provider ran.
//
// Texts raised: "Connection is not defined" (EDatabaseError), "Connection is not connected"
// (a plain exception), "FetchRows must be 1..65535", "%s cannot be called in the SmartFetch
// mode" (EDatabaseError); provider errors pass unchanged.

#include <exception>
#include <functional>
#include <memory>

#include "dac/access/CRAccessRecordSet.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DAMapRules.h"
#include "dac/access/DBAccessConditions.h"
#include "dac/access/DBAccessDataSetOptions.h"
#include "dac/access/DBAccessDataSetService.h"
#include "dac/access/DBAccessEncryption.h"
#include "dac/core/MemDS.h"

namespace velmora::dac {

class TCustomDAConnection;
class TDATransaction;
class TCustomDAUpdateSQL;
class TDADataSetUpdater;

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
// Stored by name in forms.
VELMORA_ENUM_TYPE(TRefreshOption, roAfterInsert, roAfterUpdate, roBeforeEdit)
VELMORA_ENUM_TYPE(TLockMode, lmNone, lmPessimistic, lmOptimistic)
VELMORA_ENUM_TYPE(TCheckMode, cmNone, cmException, cmRefresh)

VELMORA_EVENT_TYPE(TUpdateExecuteEvent,
                   void(db::TDataSet* Sender, TStatementTypes StatementTypes, TDAParams& Params))
class TCustomDADataSet;
// Before each fetch step; setting Cancel stops fetching.
VELMORA_EVENT_TYPE(TBeforeFetchEvent, void(TCustomDADataSet* DataSet, bool& Cancel))
VELMORA_EVENT_TYPE(TAfterFetchEvent, void(TCustomDADataSet* DataSet))

// Called with a screen cursor id while a non-blocking statement runs; nothing in this
// program installs one.
using TCursorHook = void (*)(Integer Cursor);
extern TCursorHook CursorHook;
// The hook's call, when one is installed.
void ChangeCursor(Integer Cursor);
// The screen cursor id of a running non-blocking statement.
inline constexpr Integer kBusyScreenCursor = -30;

inline constexpr const char16_t* SConnectionNotConnected = u"Connection is not connected";
inline constexpr const char16_t* SInvalidFetchRows = u"FetchRows must be 1..65535";
inline constexpr const char16_t* SSmartFetchCall = u"%s cannot be called in the SmartFetch mode";
inline constexpr const char16_t* SKeyFieldsRequired = u"Key fields required to call FindKey or FindNearest";
inline constexpr const char16_t* SInvalidKeyValue = u"Invalid value for field '%s'";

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
  bool ParamCheck() const { return FCommand->ParamCheck(); }
  void SetParamCheck(bool Value) { FCommand->SetParamCheck(Value); }
  Word MacroCount() const { return FCommand->MacroCount(); }
  TMacro* FindMacro(const String& Value) const { return FCommand->FindMacro(Value); }
  bool Debug() const { return FCommand->Debug(); }
  void SetDebug(bool Value) { FCommand->SetDebug(Value); }

  // ---- SQL text. Texts here are the SQL trimmed, macros expanded.
  // With FilterSQL and, unless the link is kept in memory, the master/detail condition.
  String FinalSQL() const { return GetFinalSQL(); }
  const String& FilterSQL() const { return FFilterSQL; }
  // Stored trimmed; an open dataset reopens, and when that fails the old value comes back.
  virtual void SetFilterSQL(const String& Value);
  // Clause edits of SQL; the text before the first edit stays in BaseSQL.
  void AddWhere(const String& Condition);
  void DeleteWhere();
  void SetOrderBy(const String& Fields);
  String GetOrderBy();
  // The saved text (else SQL), macros expanded.
  String BaseSQL() const;
  void SaveSQL();
  void RestoreSQL();
  bool SQLSaved() const { return !FBaseSQL.empty(); }
  // The update statements; a change makes their macros known.
  rtl::TStrings& SQLInsert() const { return updateSQL(stInsert); }
  void SetSQLInsert(const rtl::TStrings& Value) { setUpdateSQL(stInsert, Value); }
  rtl::TStrings& SQLUpdate() const { return updateSQL(stUpdate); }
  void SetSQLUpdate(const rtl::TStrings& Value) { setUpdateSQL(stUpdate, Value); }
  rtl::TStrings& SQLDelete() const { return updateSQL(stDelete); }
  void SetSQLDelete(const rtl::TStrings& Value) { setUpdateSQL(stDelete, Value); }
  rtl::TStrings& SQLLock() const { return updateSQL(stLock); }
  void SetSQLLock(const rtl::TStrings& Value) { setUpdateSQL(stLock, Value); }
  rtl::TStrings& SQLRefresh() const { return updateSQL(stRefresh); }
  void SetSQLRefresh(const rtl::TStrings& Value) { setUpdateSQL(stRefresh, Value); }
  rtl::TStrings& SQLRecCount() const { return updateSQL(stRecCount); }
  void SetSQLRecCount(const rtl::TStrings& Value) { setUpdateSQL(stRecCount, Value); }
  // Name quoted when QuoteNames is on or the dialect needs it.
  String QuoteName(const String& Name);
  // The dialect of the provider command, or the common one without a command.
  TSQLInfo& GetSQLInfo() const;

  // ---- Options and rules
  TDADataSetOptions& Options() const { return *FOptions; }
  void SetOptions(TDADataSetOptions* Value) { FOptions->Assign(Value); }
  TSmartFetchOptions& SmartFetch() const { return *FSmartFetchOptions; }
  void SetSmartFetch(TSmartFetchOptions* Value) { FSmartFetchOptions->Assign(Value); }
  TDAMapRules& DataTypeMap() const { return *FDataTypeMap; }
  void SetDataTypeMap(TDAMapRules* Value);
  TDAConditions& Conditions() const { return *FWhereConditions; }
  void SetConditions(TDAConditions* Value) { FWhereConditions->Assign(Value); }
  const TDAFieldTypeMap& GetFieldTypeMapClass() const override { return FCommand->GetFieldTypeMapClass(); }
  // The server's row count of the statement, read at open with Options.QueryRecCount.
  Integer GetRecordCount() const override;

  // ---- Keys. FindKey takes values for the record set's key fields in order; missing ones
  // stay empty. An empty list, or a value holding an object or a reference, raises
  // "Invalid value for field '%s'" with its position; no key fields raise
  // "Key fields required to call FindKey or FindNearest".
  bool FindKey(const std::vector<rtl::Variant>& KeyValues);
  // FindKey that stops on the nearest record when none matches.
  void FindNearest(const std::vector<rtl::Variant>& KeyValues);
  // Moves to the record with the current key values of DataSet (the first record when
  // there are none or they are not found).
  void GotoCurrent(TCustomDADataSet& DataSet);
  // The key field descriptors (else the non-blob data fields) and their fields.
  void GetKeyDescsAndFields(std::vector<TFieldDesc*>& Descs, std::vector<db::TField*>& Fields);
  // The current record's values of Descs as an array; empty without descriptors.
  rtl::Variant GetKeyValues(const std::vector<TFieldDesc*>& Descs);
  // The actual names of the record set's key fields; an inactive dataset leaves List as it is.
  void GetKeyFieldNames(rtl::TStrings& List);

  // ---- Field information by name. Without a record set "Field %s not found"; a name the
  // record set does not have raises its own error.
  using TMemDataSet::GetFieldDesc;
  // The descriptor of column FieldName of table TableName, both compared without regard to
  // case; nil when none.
  TFieldDesc* GetFieldDesc(const String& FieldName, const String& TableName) const;
  Word GetDataType(const String& FieldName) const;
  // The length and scale of integer, float and BCD columns; 0 for every other type.
  Integer GetFieldPrecision(const String& FieldName) const;
  Integer GetFieldScale(const String& FieldName) const;
  // The blob or other shared object of the field in the current record; nil without one.
  // A field holding no object raises "Field is not BLOB".
  TSharedObject* GetFieldObject(const String& FieldName) const;
  // With a master and parameters, the link is each parameter named after a master field.
  void GetDetailLinkFields(std::vector<db::TField*>& MasterFields, std::vector<db::TField*>& DetailFields) override;

  // The cursor stays on its record when that record passes the new filtering; else the
  // first record.
  void SetFiltered(bool Value) override;

  // ---- Parameters from fields, for the update statements. Old takes the value before the
  // edit. Blob and object types pass their object (a copy of an old blob).
  void AssignFieldToParam(TDAParam& Param, db::TField& Field, bool Old);
  void AssignFieldValue(TDAParam& Param, const TFieldDesc& FieldDesc, bool Old);
  // The field type of the descriptor, a fixed one for fixed strings and a string one for a
  // memo declared longer than 255; sub-type, national flag, encryptor, size and scale.
  void AssignFieldType(TDAParam& Param, const TFieldDesc& FieldDesc) const;

  // ---- Master/detail through parameters: the master's values of the current record go
  // into the parameters named after its fields (blobs as the master's own objects). True
  // when a value changed. A link kept in memory is checked against Field instead.
  virtual bool SetMasterParams(TDAParams& Params, db::TField* Field = nullptr);
  // Object, or a new empty one without it, becomes the parameter's; true when it differs
  // from the object the parameter had.
  static bool AssignParamObject(TDAParam& Param, TSharedObject* Object);

  // ---- Provider support: a resolver reads the table, the keys and the statement here and
  // runs its statements through a dataset of the same connection.
  using db::TDataSet::PSExecuteStatement;
  // Runs ASQL on the updater's custom update dataset, in the update transaction.
  Integer PSExecuteStatement(const String& ASQL, db::TParams* AParams) override;
  // Runs ASQL on a new dataset of the connection, handed out in ResultSet; on failure none.
  Integer PSExecuteStatement(const String& ASQL, db::TParams* AParams,
                             std::unique_ptr<db::TDataSet>& ResultSet) override;
  // The fields flagged pfInKey, else the cached list, else KeyFields, else the record
  // set's key fields (read from a quick open of a closed dataset).
  String PSGetKeyFields() override;
  // Open: the record set's updating table, else UpdatingTable; closed: the name kept from the
  // last open, else UpdatingTable, else the table after FROM. Normalized by the dialect.
  String PSGetTableName() override;
  void PSSetCommandText(const String& CommandText) override;
  // With AutoCommit on both the connection and the dataset, the resolver's work runs in the
  // update transaction.
  void PSStartTransaction() override;
  void PSEndTransaction(bool Commit) override;
  bool PSInTransaction() override;
  void PSExecute() override { Execute(); }
  // The ORDER BY list as an index definition: names, and column positions as the names of
  // the field definitions; DESC marks the name before it.
  std::unique_ptr<db::TIndexDef> PSGetDefaultOrder() override;
  db::TParams* PSGetParams() override { return &Params(); }
  // By name, else by position, when the source has fewer parameters; else a plain copy.
  void PSSetParams(db::TParams* AParams) override;
  bool PSIsSQLBased() override { return true; }
  bool PSIsSQLSupported() override { return true; }
  // An open dataset reopens.
  void PSReset() override;
  // OnUpdateRecord decides; the record counts as applied when it answers uaApplied.
  bool PSUpdateRecord(db::TUpdateKind UpdateKind, db::TDataSet* Delta) override;
  // Runs Text on Target with each "?" outside strings and comments numbered as ":1", ":2",
  // ... and filled by position from Source; the rows affected. Raises "Parameter '%s' not
  // found" naming the first position Source cannot fill, before anything runs.
  Integer ExecuteOnUpdateQuery(const String& Text, db::TParams* Source, TCustomDADataSet& Target);
  // Flags DataSet's fields that are the record set's key fields with pfInKey and adds their
  // names to FOldKeyFields. A closed dataset without field descriptors opens quickly for
  // them and raises the failure of that open.
  void AssignPSKeyFields(db::TDataSet& DataSet);

  // The settings QuickOpen changes.
  struct TQuickOpenInfo {
    bool OldActive = false;
    bool OldDebug = false;
    bool OldFetchAll = false;
    Integer OldFetchRows = 0;
  };
  // Runs the statement fetching one row, for its field descriptors (on an open dataset
  // only with Force). The failure, with the settings restored, is handed back, not raised;
  // nullptr when the statement ran.
  std::exception_ptr QuickOpen(TQuickOpenInfo& Info, bool Force = false);
  // Debug and FetchAll back; with Reopen FetchRows back too and the old active state.
  void Restore(const TQuickOpenInfo& Info, bool Reopen = true);

  Integer FetchRows() const { return FFetchRows; }
  // Only on a closed dataset.
  void SetFetchRows(Integer Value);
  bool FetchAll() const { return FFetchAll; }
  void SetFetchAll(bool Value);
  // Keeps the rows when the connection closes, as the connection's DisconnectedMode does;
  // published, so a form keeps it.
  bool Disconnected() const { return FDisconnected; }
  void SetDisconnected(bool Value) { FDisconnected = Value; }
  static void DefinePublished(rtl::TPublishedTable& Table);
  bool UniDirectional() const { return FUniDirectional; }
  void SetUniDirectional(bool Value);
  bool AutoCommit() const { return FAutoCommit; }
  void SetAutoCommit(bool Value);

  // -1 when the provider gives no count.
  Integer RowsAffected() const { return FRowsAffected; }
  Integer ParamsProcessed() const { return FParamsProcessed; }
  Int64 LastInsertId() const { return FLastInsertId; }
  // The statement returns rows, as far as the record set knows.
  bool IsQuery() const { return GetIsQuery(); }
  // All rows have arrived; False without a record set, while executing and when closed
  // with a cursor that was never run.
  bool Fetched() const;
  // A statement is running (a non-blocking one, or the service's own).
  bool Executing() const;
  // The cursor is delivering rows (FetchingAll: all of them at once).
  bool Fetching() const;
  bool FetchingAll() const;
  // Asks the running statement to stop; a fetch after it raises
  // "Query opening was canceled during data fetching".
  void BreakExec();
  bool NonBlocking() const { return FNonBlocking; }
  void SetNonBlocking(bool Value);
  // The provider command's server cursor; nullptr without one.
  virtual TCRCursor* GetCursor() const;
  // Opening then fetches from Cursor instead of running the SQL text. Closes and
  // unprepares first; a provider without cursors raises "Operation is not supported by
  // the database".
  virtual void SetCursor(TCRCursor* Value);
  // Puts the call of a stored procedure into SQL; with NeedDescribe the server describes
  // its parameters, otherwise Params say what they are. An empty Name raises
  // "StoredProcName must be defined".
  void CreateProcCall(const String& Name, bool NeedDescribe = true, bool IsQuery = false);

  // A stored Active opens on loading only when the connection keeps design connections.
  void SetActive(bool Value) override;

  // Runs the statement: one that returns rows opens the dataset.
  void Execute() { Execute(1, 0); }
  void Execute(Integer Iters, Integer Offset);
  void ExecSQL() { Execute(1, 0); }

  // Neither runs in the SmartFetch mode.
  void Prepare() override;
  void UnPrepare() override;
  // Not while smart fetch keeps a live block.
  void SetIndexFieldNames(const String& Value) override;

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
  // Also the updater's, once the service exists.
  void SetCheckMode(TCheckMode Value);
  TCustomDAUpdateSQL* UpdateObject() const { return FUpdateObject; }
  // Links both sides; a component serving another dataset leaves that one first.
  void SetUpdateObject(TCustomDAUpdateSQL* Value);
  TDAEncryption* Encryption() const { return FEncryption.get(); }

  // ---- Writing rows back (through the service's updater)
  // Reads the current record again: an edit is cancelled first, an insert only cancelled.
  // A row gone from the server leaves the dataset with RemoveOnRefresh, else stays.
  void RefreshRecord();
  // Locks or unlocks the current record through the updater.
  void Lock();
  void UnLock();
  // Inside a transaction of the update transaction where the connection needs one; a
  // failure rolls back what this call started and leaves every change pending again.
  using TMemDataSet::ApplyUpdates;
  void ApplyUpdates(const TUpdateRecKinds& UpdateRecKinds) override;
  // The updater of the dataset's service.
  TDADataSetUpdater* GetUpdater();
  // A large-integer data field takes the value as a 64-bit integer, so values beyond a
  // double's exact range keep every digit; other large-integer fields are left alone.
  void SetStateFieldValue(db::TDataSetState State, db::TField* Field, const rtl::Variant& Value) override;
  // Moves to the record with Values in Fields (a nil field stands for the descriptor at its
  // position); False leaves the cursor where it was.
  bool LocateByKey(const std::vector<db::TField*>& Fields, TLocateExOptions Options, const rtl::Variant& Values,
                   const std::vector<TFieldDesc*>& Descs);

  // Keys and values for the provider-support interface.
  String FOldKeyFields;
  String FOldTableName;

  // With the connection's ConvertEOL, a memo read through the stream shows its bare line
  // feeds as CR LF; the record is not modified by that.
  std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField* Field, db::TBlobStreamMode Mode) override;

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
  TBeforeFetchEvent BeforeFetch;
  // After a fetch step; with FetchAll only after the last one.
  TAfterFetchEvent AfterFetch;
  // Around each update statement the updater runs.
  TUpdateExecuteEvent BeforeUpdateExecute;
  TUpdateExecuteEvent AfterUpdateExecute;

 protected:
  friend class TDADataSetService;
  friend class TDADataSetOptions;
  friend class TSmartFetchOptions;
  friend class TDAConditions;
  friend class TCustomDASQL;
  friend class TDADataSetUpdater;

  virtual std::unique_ptr<TDADataSetOptions> CreateOptions();
  virtual std::unique_ptr<TDAMapRules> CreateDataTypeMap();
  virtual TSQLParserClass GetParserClass() const;
  virtual String GetFinalSQL() const;
  // The clause routines over the common SQL parser; a provider may use its dialect's.
  virtual String GetFromClause(const String& Text);
  virtual String GetWhereClause(const String& Text);
  virtual String AddWhereConditionText(const String& Text, const String& Condition);
  virtual String SetWhereConditionText(const String& Text, const String& Condition);
  virtual String GetOrderByClause(const String& Text);
  virtual String SetOrderByClause(const String& Text, const String& Fields);
  virtual void CheckClauseSQL() {}
  // The macros of SQL and of every update statement.
  virtual void ScanMacros();
  // The final SQL changed without SQL changing: rescanned and unprepared.
  void SQLModified();
  // The internal command's SQL changed: the dataset closes and unprepares; FromCommand
  // when the command put text there itself.
  void SQLChanged(bool KeepBaseSQL, bool FromCommand);
  void MasterDetailChanged() override;
  bool UseLocalMasterDetail() const override;
  bool UpdateLocalMDLinks(db::TField* Field) override;
  // A name qualified with its table gives only the column name.
  String NextLinkFieldName(const String& Fields, std::size_t& Position) const override;
  void RefreshDetail(rtl::TObject* Sender) override;
  // The framework's Refresh: read again, back on the record with the same key (else the
  // first), repeated after a fail-over.
  void RefreshData() override;
  // A reopen that fails (other than by a fail-over) closes the dataset; a new record layout
  // opens it again.
  void ReopenData() override;
  // Literal defaults are assigned as they stand; the updater evaluates what it can, the
  // rest goes to the server in one "Select default values" query.
  void ApplyDefaultExpressions() override;
  // A field list the record set does not describe makes it describe its fields again at
  // the next fetch.
  void HandleDataEvent(db::TDataEvent Event, NativeInt Info) override;
  // True when Expression is a literal (a number, a string, true or false, possibly in
  // parentheses); Value gets it, a number with the user's decimal separator.
  bool ParseDefaultExpression(const String& Expression, bool Numeric, String& Value) const;
  void DefineProperties(rtl::TFiler& Filer) override;
  void AssignTo(rtl::TPersistent* Dest) override;

  std::unique_ptr<TDataSetService> CreateDataSetService() override;
  // The encryption settings; a provider's query publishes its own kind.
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
  // The record set's answer: a result is open or its statement is known to return rows.
  virtual bool GetIsQuery() const;
  // Each open attempt that opened the cursor ends here; InfoQuery when only the field
  // definitions were wanted. A server's dataset reads what the open left behind.
  virtual void AfterOpenCursor(bool /*InfoQuery*/) {}
  virtual void DoBeforeFetch(bool& Cancel);
  virtual void DoAfterFetch();
  // The record set's first fetch after an execution ended; Result False when it failed.
  void DoAfterExecFetch(bool Result);
  // A non-blocking record set fetched its last rows: an index shows them in order now.
  void DoAfterFetchAll(bool Result);
  void DoAfterScroll() override;
  // The buffer a step recycles gives its record-store references back at once where the
  // store drops rows the buffers no longer show (unidirectional, or a live smart-fetch block).
  bool GetNextRecord() override;
  bool GetPriorRecord() override;
  void Loaded() override;

  void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
  // Keeps the table the resolver may ask for once the dataset is closed.
  void DoAfterOpen() override;
  void ActivateCursor(bool InfoQuery) override;
  // A mapped field takes the rule's type, through the rule's converter; a rule without one
  // raises EUnsupportedDataTypeMapping unless DataTypeMap ignores invalid rules.
  db::TFieldType GetFieldDefInfo(const TFieldDesc& FieldDesc, Integer& Size, Integer& Length,
                                 Integer& Scale) const override;
  void DeactivateCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool GetCanModify() const override;
  // The editing steps around the updater.
  void EditData() override;
  void InsertData() override;
  void DeleteData() override;
  void CancelData() override;
  void PostData() override;
  // Quick refresh through the updater; a server's query publishes it as RefreshQuick.
  virtual void InternalRefreshQuick(bool CheckDeleted);

 private:
  friend class TDBAccessUtils;
  // Closes the cursors of its datasets before it ends.
  friend class TDATransaction;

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

  // The final SQL and the parameters go to the record set's command, with their values
  // unless WithValues is False.
  void writeStatement(bool WithValues = true);
  // Whether a trace to the connection's monitor class is made now.
  bool traceApplies() const;
  // The framework's controls, disabled while a non-blocking open runs; enabling twice is
  // harmless.
  void disableControlsForNonBlocking();
  void enableControlsForNonBlocking();
  void checkRecordSet();
  void runOpenAttempts(bool InfoQuery);
  // One open of the record set, with its busy state or, non-blocking, its still controls.
  void openAttempt(bool InfoQuery);
  void executeAttempt(Integer Iters, Integer Offset);
  // The master's values into the parameters, unless the link is kept in memory.
  void writeMasterParams();
  // Smart fetch keeps full rows only for the live block.
  bool liveBlockSmartFetch() const;
  // Raises "Field %s not found" without a record set, and the record set's error for a name
  // it does not have.
  const TFieldDesc& fieldDescByName(const String& FieldName) const;
  void unregister();

  rtl::TStrings& updateSQL(TStatementType Type) const;
  void setUpdateSQL(TStatementType Type, const rtl::TStrings& Value);
  void setSQLTextKeepBase(const String& NewText);
  // The master/detail condition of the final SQL; empty without a link.
  String masterDetailCondition() const;
  db::TDataSet* masterDataSet() const;
  // A detail row whose link values no longer match the master's current record.
  bool leavesMaster();
  // Runs an editing step; with Hold the connection is taken first and given back when the
  // step fails.
  void runHoldingConnection(bool Hold, const std::function<void()>& Step);
  // The server's count for a new reading, as an open takes it.
  void readServerRecordCount();
  void traceStatement(const String& Caption, const String& SQL, const db::TParams* StatementParams, bool Before,
                      Cardinal& MessageID);
  // Runs the queried defaults of a new record in one statement; the n-th field gets the
  // n-th value.
  void selectDefaultValues(const String& Values, const std::vector<db::TField*>& Fields);
  void refreshAttempt(bool First, rtl::Variant& KeyValues, bool& HasKeys);

  std::unique_ptr<TCustomDASQL> FCommand;
  std::unique_ptr<TDADataSetOptions> FOptions;
  std::unique_ptr<TSmartFetchOptions> FSmartFetchOptions;
  std::unique_ptr<TDAMapRules> FDataTypeMap;
  std::unique_ptr<TDAConditions> FWhereConditions;
  std::unique_ptr<rtl::TStringList> FUpdateSQL[stRecCount + 1];
  String FBaseSQL;
  String FFilterSQL;
  // The server's count from the last open; 0 when not asked.
  Integer FRecordCount = 0;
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
  TLocateExOptions FFindKeyOptions;
  String FKeyFields;
  String FUpdatingTable;
  bool FDMLRefresh = false;
  TCheckMode FCheckMode = cmException;
  Integer FFetchRows = 25;
  bool FFetchAll = false;
  bool FDisconnected = false;
  bool FUniDirectional = false;
  bool FAutoCommit = true;
  Integer FRowsAffected = -1;
  Integer FParamsProcessed = 0;
  Int64 FLastInsertId = 0;
  // Set while the dataset traces an execution itself, so that the open it runs is not
  // traced again.
  bool FLockDebug = false;
  bool FNonBlocking = false;
  // A BeforeFetch handler stopped fetching; the next scroll resynchronizes.
  bool FFetchCanceled = false;
  // Only while the stored properties are applied after loading.
  bool FStreamedOpen = false;
  // Created in the designer; cleared once loaded from a form.
  bool FDesignCreate = false;
  bool controlsDisabled_ = false;
  bool registered_ = false;
  // Taken by an open and kept while the cursor still has rows to deliver.
  Hold cursorHold_{*this};
  // Taken by Execute, given back by the execution's end.
  Hold executeHold_{*this};
  // Taken by Prepare, given back by UnPrepare.
  Hold prepareHold_{*this};
};

}  // namespace velmora::dac
