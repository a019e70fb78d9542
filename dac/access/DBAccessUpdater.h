#pragma once
// The query dataset's updater: writes an edited record to the server and keeps the record in
// step with it. For each insert, update, delete, lock and record refresh it picks the
// statement (the update object's component or SQL, the dataset's own statement for the
// type, else the generator's), runs it through an update command owned per statement type,
// fills its parameters from the record, checks the rows it touched and copies returned rows
// or output parameters back. It also keeps the transaction of a record lock and collects
// statements into batches while cached updates are applied.
//
// Texts raised (database errors): "Update failed. Found %d records", "Refresh failed. Found
// %d records", "Record was changed by another user", "Not found field corresponding
// parameter %s", "Unknown data type of parameter %s", "SQL property of InsertObject,
// ModifyObject, DeleteObject or RefreshObject cannot be empty", "Unique key fields required".

#include <array>
#include <memory>

#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessParams.h"
#include "dac/core/MemDS.h"

namespace velmora::dac {

class TDADataSetService;
class TDATransaction;

// Who started the transaction a record lock runs in.
enum TLockTrStarted { ltsNone, ltsOnLock, ltsOnLockCachedUpdates, ltsBeforeLockCachedUpdates };

inline constexpr const char16_t* SUpdateFailed = u"Update failed. Found %d records";
inline constexpr const char16_t* SRefreshFailed = u"Refresh failed. Found %d records";
inline constexpr const char16_t* SRecordChanged = u"Record was changed by another user";
inline constexpr const char16_t* SNoCorrespondParam = u"Not found field corresponding parameter %s";
inline constexpr const char16_t* SUnknownParamDataType = u"Unknown data type of parameter %s";
inline constexpr const char16_t* SUpdateObjectEmptySQL =
    u"SQL property of InsertObject, ModifyObject, DeleteObject or RefreshObject cannot be empty";
inline constexpr const char16_t* SUniqueKeyFieldsRequired = u"Unique key fields required";

class TDADataSetUpdater : public TDataSetUpdater {
 public:
  explicit TDADataSetUpdater(TDataSetService* AOwner);
  ~TDADataSetUpdater() override;
  TDADataSetUpdater(const TDADataSetUpdater&) = delete;
  TDADataSetUpdater& operator=(const TDADataSetUpdater&) = delete;

  // ---- The store's requests
  bool PerformAppend() override;
  bool PerformDelete() override;
  bool PerformUpdate() override;
  bool CacheChanged() override;
  bool CacheApplied() override;
  bool CacheCanceled() override;
  bool IsBatchUpdate() const override;
  bool IsBatchFull() const override;
  void FlushBatch() override;

  // ---- The dataset's editing steps
  // A server updater may keep the connection from edit or insert to post; the base keeps none.
  virtual bool HoldConnectionOnInsert() const { return false; }
  virtual bool HoldConnectionOnEdit() const { return false; }
  bool IsConnectionHeld() const;
  virtual void PrepareAppend() {}
  // Re-reads and, under pessimistic locking, locks the record before it is edited.
  virtual void PrepareUpdate();
  // Locks the record before it is deleted, under pessimistic locking.
  virtual void PrepareDelete();
  // Releases the lock of an edit that is cancelled.
  virtual void CancelUpdate();
  // Locks the current record inside the lock transaction; True at end of data.
  virtual bool PerformLock();
  virtual bool PerformUnLock();
  virtual bool PerformRefreshRecord();
  bool PerformRefreshRecordInUpdate();

  // ---- Statements
  // Runs SQL (else the chosen statement) for the current record: False when there is no
  // statement. The dataset's connection is taken for the whole operation.
  virtual bool PerformSQL(const String& SQL, TStatementTypes StatementTypes);
  // The update command of the statement type, made on first use and set up for the dataset.
  virtual void SetUpdateQuery(TStatementType StatementType);
  rtl::TComponent* UpdateQuery() const { return FUpdateQuery; }
  // A component of the update object is being freed.
  void ComponentRemoved(const rtl::TComponent* Component) {
    if (FUpdateQuery == Component) FUpdateQuery = nullptr;
  }
  // The dataset's own statement for the type; a refresh text starting with WHERE and a
  // lock text starting with FOR are completed from the dataset's statements.
  virtual String GetUserUpdateSQL(TStatementType StatementType);
  // Fills the update command's parameters from the record (or the batch's new ones).
  void WriteUQParams(TStatementTypes StatementTypes);
  // Runs SQL on the custom update dataset and returns the first column of its first row.
  rtl::Variant SelectDbValue(const String& OperationName, const String& SQL);
  // Every update component is unprepared; the parameters of the current command, when it is
  // one of the updater's own, lose their types.
  void UnprepareUpdateObjects();

  // Reads the rows changed on the server since the dataset read them (a server's stamp
  // column chooses them; the base statement reads the current record's row) and, with
  // CheckDeleted, drops the records whose rows are gone. Needs the record set's key fields.
  void RefreshQuick(bool CheckDeleted);

  // Applies one record of a provider's Delta with the dataset's own statement for the kind
  // (never a generated one): parameters named "OLD_..." take the delta field's old value,
  // the others its new value (the old one when the new is unassigned). Without a statement
  // the delta's key field names are kept for the provider (FOldKeyFields) and the answer is
  // False.
  bool PerformPSUpdateRecord(db::TUpdateKind UpdateKind, db::TDataSet* Delta);

  // ---- Settings and state
  TCheckMode CheckMode() const { return FCheckMode; }
  void SetCheckMode(TCheckMode Value) { FCheckMode = Value; }
  TDATransaction* FixedTransaction() const { return FFixedTransaction; }
  TLockTrStarted LockTrStarted() const { return FLockTrStarted; }
  // "LOCK_" and "LOCK_CU_" followed by the dataset's name, cut to 30 characters.
  String GetLockSavepointName() const;
  String GetLockCachedUpdatesSavepointName() const;

  // Equal within a millisecond for dates and time stamps, within a relative 1e-12 for
  // doubles; otherwise by the store's equality.
  virtual bool IsEqualValues(const rtl::Variant& Value1, const rtl::Variant& Value2);
  // A server updater evaluates a default expression itself; the base cannot.
  virtual bool GetDefaultExpressionValue(const String& DefExpr, rtl::Variant& Value);

 protected:
  TCustomDADataSet* DADataSet() const;
  TDADataSetService* DADataSetService() const;
  // Parameter directions do not type output parameters here.
  virtual bool UseParamDirection(const TDAParam& Param) const;
  virtual void SetDefaultParamDirection(TDAParam& Param);
  virtual bool NeedReturnParams() const;
  // Returned values come back as output parameters, not as a row.
  virtual bool DMLReturnsRecord() const { return false; }
  virtual String GetSQLSeparator() const { return u";"; }
  virtual bool NeedRefreshAfterDML() const;
  virtual bool IsLockRefreshAllowed() const { return true; }
  virtual bool GetIdentityFieldValue(rtl::Variant& Value);
  virtual bool UseSavepoint() const { return true; }
  virtual void StartLockTransaction(const String& SavepointName, bool ForCachedUpdates);
  virtual void EndLockTransaction(const String& SavepointName, bool ForCachedUpdates);
  // The field a parameter name stands for; Old for "OLD_", Master for "MAS_", FieldNo for a
  // number (else -1).
  virtual db::TField* FieldByParamName(String& ParamName, bool& Old, bool& Master, Integer& FieldNo);
  virtual void InitUpdateQueryOptions(TStatementType /*StatementType*/) {}
  virtual void PrepareSQL(const String& SQL, TStatementTypes StatementTypes, bool CanGenerate);
  virtual void ExecuteUpdateQuery(TStatementTypes StatementTypes);
  // A server's change-stamp column, read by quick refresh.
  virtual bool IsRefreshQuickField(const TFieldDesc& /*FieldDesc*/) const { return false; }
  virtual void SaveRefreshQuickValue(const TFieldDesc& /*FieldDesc*/, const rtl::Variant& /*Value*/) {}
  virtual void BeginCachedLock();
  virtual void ResetCachedLock();
  virtual void EndCachedLock();
  virtual void CancelCachedLock();
  virtual bool PerformUpdateDelete(TStatementType StatementType);
  virtual bool IsBatchSupported() const { return true; }
  virtual String PrepareBatchSQL(const String& SQL) { return SQL; }

  TCRRecordSet* IRecordSet() const;
  TCustomDAConnection* UsedConnection() const;
  // The update command as a dataset or a command component; nullptr for the other kind.
  TCustomDADataSet* UpdateDataSet() const;
  TCustomDASQL* UpdateSQLCommand() const;
  TDAParams& UpdateQueryParams() const;
  String UpdateQuerySQL() const;
  bool IsRecordLockable() const;

  bool FIsUsedIndexNameForFields = false;
  TDATransaction* FFixedTransaction = nullptr;
  TLockTrStarted FLockTrStarted = ltsNone;
  std::array<rtl::TComponent*, stRecCount + 1> FUpdateComponents{};
  rtl::TComponent* FUpdateQuery = nullptr;
  std::unique_ptr<TDAParamsInfo> FParamsInfo;
  WideStringBuilder FBatchSQLs{100};
  std::unique_ptr<TDAParams> FBatchParams;
  Integer FBatchStatements = 0;
  bool FRefreshInUpdate = false;
  TCheckMode FCheckMode = cmException;

 private:
  void EndUpdateLock(bool Success);
  bool CanRefreshWithLock();
  // Releases a lock after a failure; its own errors are dropped so the first one reaches
  // the caller.
  void unlockQuietly(bool EndCached);
  // Copies the first row of the update dataset into the record.
  void copyReturnedRow(TStatementTypes StatementTypes);
  // The record's descriptor for a column of the update dataset; nullptr when it has none.
  TFieldDesc* targetOf(db::TField& Column) const;
  // The quick refresh's results: records whose keys the server no longer has are dropped;
  // returned rows update their records or become new ones.
  void dropDeletedRecords();
  void mergeQuickRows();
  // Copies output parameters back into the record.
  void readUQParams(TStatementTypes StatementTypes);
  // InfoIndex is the parameter's position record, -1 when it has none.
  void fillParam(TDAParam& Param, Integer InfoIndex, TStatementTypes StatementTypes);
  // A strict update or delete whose WHERE is made of data fields (no key): it may hit
  // several identical rows, so it runs under a savepoint or in a transaction of its own and
  // is undone unless exactly one row changed.
  bool needsGuardedWrite(TStatementTypes StatementTypes) const;
  void runGuarded(TStatementTypes StatementTypes);
  void trace(TStatementTypes StatementTypes, bool Before, Cardinal& MessageID);
};

// The statement types without their "st" prefix, joined by ",".
String StatementTypesCaption(TStatementTypes StatementTypes);

}  // namespace velmora::dac
