#pragma once
// Access from outside the components to their protected wiring: the server provider's
// components, the monitor and the services reach it through these class-level functions
// instead of the members themselves. Also the library's data source component and the
// captions of the statement types.
//
// A function given an object of a class it does not serve fails with the framework's
// assertion exception, whose message is the class name ("Obj is " and the class name for
// the LockDebug pair).

#include <array>
#include <exception>

#include "dac/access/CRAccessMetaData.h"
#include "dac/access/CRAccessRecordSet.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "platform/db/DB.h"

namespace velmora::dac {

class TCustomDASQL;
class TCustomDADataSet;
class TDAMetaData;
class TDATransaction;
class TDAParam;
class TDAParams;
class TCustomConnectDialog;
class TDADataSetService;
class TCustomDAUpdateSQL;
class TDAConnectionOptions;
class TDADataSetOptions;
class TMacros;
class TDAFieldTypeMap;
class TDADataSetUpdater;

// "Select", "Insert", "Update", "Delete", "Lock", "Refresh", four empty ones and "Record count".
const String& StatementTypeCaption(TStatementType Value);

// The library's data source component.
class TCRDataSource : public db::TDataSource {
  VELMORA_CLASS(TCRDataSource, db::TDataSource)

 public:
  explicit TCRDataSource(rtl::TComponent* Owner);
  void Loaded() override;
  bool DesignCreate() const { return FDesignCreate; }
  void SetDesignCreate(bool Value) { FDesignCreate = Value; }

 protected:
  // Into any data source: DataSet, AutoEdit and Enabled through their setters.
  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  bool FDesignCreate = false;
};

class TDBAccessUtils {
 public:
  TDBAccessUtils() = delete;

  // ---- parameters
  static bool IsSharedObjectDataType(const TDAParam* Obj, db::TFieldType DataType);
  static bool IsBlobDataType(const TDAParam* Obj, db::TFieldType DataType);
  static bool GetNational(const TDAParam* Obj);
  static TCRCursor* GetAsCursor(TDAParam* Obj);

  // ---- connection component
  static bool GetAutoCommit(const TCustomDAConnection* Obj);
  static void SetLockLoginPrompt(TCustomDAConnection* Obj, bool Value);
  static TCRConnection* GetIConnection(const TCustomDAConnection* Obj);
  static void CreateIConnection(TCustomDAConnection* Obj);
  static bool GetStreamedConnected(const TCustomDAConnection* Obj);
  static void Loaded(TCustomDAConnection* Obj);
  static TCustomDASQL* GetCommand(TCustomDAConnection* Obj);
  static const std::vector<TCustomDASQL*>& GetSQLs(const TCustomDAConnection* Obj);
  static void InternalConnect(TCustomDAConnection* Obj);
  static void InternalDisconnect(TCustomDAConnection* Obj);
  static void DisconnectTransaction(TCustomDAConnection* Obj);
  static void SuppressAutoCommit(TCustomDAConnection* Obj);
  static void RestoreAutoCommit(TCustomDAConnection* Obj);
  static bool IsMultipleTransactionsSupported(const TCustomDAConnection* Obj);
  static void PushOperation(TCustomDAConnection* Obj, TConnLostCause Operation, bool AllowFailOver);
  static TConnLostCause PopOperation(TCustomDAConnection* Obj);
  static void RestoreAfterFailOver(TCustomDAConnection* Obj);
  static bool IsFailOverAllowed(const TCustomDAConnection* Obj);
  static TDASQLMonitorClass SQLMonitorClass(const TCustomDAConnection* Obj);
  static TConnectDialogClass ConnectDialogClass(const TCustomDAConnection* Obj);
  static const TDAFieldTypeMap& GetFieldTypeMapClass(const TCustomDAConnection* Obj);
  static void RegisterClient(TCustomDAConnection* Obj, rtl::TObject* Client, const db::TConnectChangeEvent& Event);
  static void UnRegisterClient(TCustomDAConnection* Obj, rtl::TObject* Client);
  static TDATransaction* UsedTransaction(const TCustomDAConnection* Obj);
  static TDATransaction* GetDefaultTransaction(const TCustomDAConnection* Obj);
  static void SetDefaultTransaction(TCustomDAConnection* Obj, TDATransaction* Value);
  static TDATransaction* GetFDefaultTransaction(const TCustomDAConnection* Obj);

  // ---- transaction component
  static TCRTransaction* GetITransaction(const TDATransaction* Obj);
  static Integer GetConnectionCount(const TDATransaction* Obj);
  // The attached connection at Index, nil past the count.
  static TCustomDAConnection* GetConnection(const TDATransaction* Obj, Integer Index);
  static void Savepoint(TDATransaction* Obj, const String& Name);
  static void ReleaseSavepoint(TDATransaction* Obj, const String& Name);
  static void RollbackToSavepoint(TDATransaction* Obj, const String& Name);
  static void CommitRetaining(TDATransaction* Obj);
  static void RollbackRetaining(TDATransaction* Obj);
  static void GainTransaction(TDATransaction* Obj);
  static void AutoCommitTransaction(TDATransaction* Obj, bool NeedCommit);
  static void ReleaseTransaction(TDATransaction* Obj);
  // 0 unless the provider transaction exists and is in a transaction.
  static Int64 GetMultiTransactionID(const TDATransaction* Obj);
  static bool GetDesignCreate(const TDATransaction* Obj);
  static void SetDesignCreate(TDATransaction* Obj, bool Value);

  // ---- command component
  static void CheckConnection(TCustomDASQL* Obj);
  static TCustomDAConnection* UsedConnection(const TCustomDASQL* Obj);
  static bool GetAutoCommit(const TCustomDASQL* Obj);
  static TDATransaction* UsedTransaction(const TCustomDASQL* Obj);
  static TDATransaction* GetTransaction(const TCustomDASQL* Obj);
  static void SetTransaction(TCustomDASQL* Obj, TDATransaction* Value);
  static TDATransaction* GetFTransaction(const TCustomDASQL* Obj);
  static void Disconnect(TCustomDASQL* Obj);
  static String ParseSQL(TCustomDASQL* Obj, const String& SQL, TDAParams& Params);
  static std::unique_ptr<TDAParams> CreateParamsObject(TCustomDASQL* Obj);
  static void CreateProcCall(TCustomDASQL* Obj, const String& Name, bool NeedDescribe, bool IsQuery);
  static TCRCommand* GetICommand(const TCustomDASQL* Obj);
  static bool GetDesignCreate(const TCustomDASQL* Obj);
  static void SetDesignCreate(TCustomDASQL* Obj, bool Value);

  // ---- dataset
  static void CheckConnection(TCustomDADataSet* Obj);
  static bool GetDesignCreate(const TCustomDADataSet* Obj);
  static void SetDesignCreate(TCustomDADataSet* Obj, bool Value);
  static TCustomDAConnection* UsedConnection(const TCustomDADataSet* Obj);
  static bool GetAutoCommit(const TCustomDADataSet* Obj);
  static TDATransaction* UsedTransaction(const TCustomDADataSet* Obj);
  static TDATransaction* GetTransaction(const TCustomDADataSet* Obj);
  static void SetTransaction(TCustomDADataSet* Obj, TDATransaction* Value);
  static TDATransaction* GetFTransaction(const TCustomDADataSet* Obj);
  static TCRCommand* GetICommand(const TCustomDADataSet* Obj);
  static TCRRecordSet* GetIRecordSet(const TCustomDADataSet* Obj);
  // A record set of another provider than the connection's is made anew.
  static void CheckIRecordSet(TCustomDADataSet* Obj);
  static const TDAFieldTypeMap& GetFieldTypeMapClass(const TCustomDADataSet* Obj);
  static bool GetFetchAll(const TCustomDADataSet* Obj);
  static void SetFetchAll(TCustomDADataSet* Obj, bool Value);
  static Int64 GetLastInsertId(const TCustomDADataSet* Obj);
  static bool GetFullRefresh(const TCustomDADataSet* Obj);
  // Makes the dataset service when missing, then quotes as the dataset does.
  static String QuoteName(TCustomDADataSet* Obj, const String& AName);
  static TDADataSetService* GetDataSetService(TCustomDADataSet* Obj);
  static TSQLGenerator* SQLGenerator(TCustomDADataSet* Obj);
  // The dataset and its service must exist (assertions).
  static TCRFieldDesc* GetIdentityField(TCustomDADataSet* Obj);
  // The service must exist (assertion).
  static TDADataSetUpdater* GetUpdater(TCustomDADataSet* Obj);
  // The component the updater runs its current statement on.
  static rtl::TComponent* GetUpdateQuery(TCustomDADataSet* Obj);
  // Nil without a record set.
  static TCRTablesInfo* GetTablesInfo(const TCustomDADataSet* Obj);
  // The dialect of the provider command, else the process-wide one.
  static TSQLInfo& GetSQLInfo(const TCustomDADataSet* Obj);
  static String GetUpdatingTable(const TCustomDADataSet* Obj);
  static void SetUpdatingTable(TCustomDADataSet* Obj, const String& Value);
  static TStatementTypes GetUpdateSQLStatementTypes(const TCustomDADataSet* Obj);
  static TLockMode GetLockMode(const TCustomDADataSet* Obj);
  static void SetLockMode(TCustomDADataSet* Obj, TLockMode Value);
  static void CreateProcCall(TCustomDADataSet* Obj, const String& Name, bool NeedDescribe, bool IsQuery);
  static TCRCursor* GetCursor(const TCustomDADataSet* Obj);
  static void SetCursor(TCustomDADataSet* Obj, TCRCursor* Value);
  // The failure of the quick open is handed back, not raised.
  static std::exception_ptr QuickOpen(TCustomDADataSet* Obj, TCustomDADataSet::TQuickOpenInfo& Info);
  static void Restore(TCustomDADataSet* Obj, const TCustomDADataSet::TQuickOpenInfo& Info);
  // The record set must exist (assertion).
  static void GetKeyAndDataFields(const TCustomDADataSet* Obj, TKeyAndDataFields& KeyAndDataFields,
                                  bool ForceUseAllKeyFields);
  // Nil when the update SQL component runs an object for the type instead of SQL; else its
  // statement for the type when that is not empty; else the dataset's own (nil for a type
  // the dataset keeps no statement of).
  static rtl::TStrings* GetUpdateSQLIndex(const TCustomDADataSet* Obj, TStatementType StatementType);

  // ---- metadata component
  static TCustomDAConnection* UsedConnection(const TDAMetaData* Obj);
  static TDATransaction* GetTransaction(const TDAMetaData* Obj);
  static void SetTransaction(TDAMetaData* Obj, TDATransaction* Value);
  static TDATransaction* GetFTransaction(const TDAMetaData* Obj);
  static bool GetDesignCreate(const TDAMetaData* Obj);
  static void SetDesignCreate(TDAMetaData* Obj, bool Value);

  // ---- update SQL component, options, macros
  static bool GetDesignCreate(const TCustomDAUpdateSQL* Obj);
  static void SetDesignCreate(TCustomDAUpdateSQL* Obj, bool Value);
  static const rtl::TClassInfo& GetDataSetClass(const TCustomDAUpdateSQL* Obj);
  static const rtl::TClassInfo& GetSQLClass(const TCustomDAUpdateSQL* Obj);
  static TCustomDAConnection* FOwner(const TDAConnectionOptions* Obj);
  static TCustomDADataSet* FOwner(const TDADataSetOptions* Obj);
  static TSQLParserClass GetParserClass(const TMacros* Obj);

  // ---- data source and connect dialog
  static bool GetDesignCreate(const TCRDataSource* Obj);
  static void SetDesignCreate(TCRDataSource* Obj, bool Value);
  static void SaveServerListToRegistry(TCustomConnectDialog* Obj);
  static void SetConnection(TCustomConnectDialog* Obj, TCustomDAConnection* Value);
  static void SetUseServerHistory(TCustomConnectDialog* Obj, bool Value);
  static bool GetNeedConnect(const TCustomConnectDialog* Obj);
  static void SetNeedConnect(TCustomConnectDialog* Obj, bool Value);

  // ---- a dataset or a command component; anything else fails its assertion
  static TCustomDAConnection* UsedConnection(const rtl::TComponent* Obj);
  static TDATransaction* UsedTransaction(const rtl::TComponent* Obj);
  static rtl::TStrings* GetSQL(const rtl::TComponent* Obj);
  static void SetSQL(rtl::TComponent* Obj, const rtl::TStrings& Value);
  // The final SQL.
  static String GetSQLText(const rtl::TComponent* Obj);
  static TDAParams* GetParams(const rtl::TComponent* Obj);
  static void Execute(rtl::TComponent* Obj);
  static Integer GetRowsAffected(const rtl::TComponent* Obj);
  static Integer GetParamsProcessed(const rtl::TComponent* Obj);
  static TCRCommand* GetICommand(const rtl::TComponent* Obj);
  static void SetAutoCommit(rtl::TComponent* Obj, bool Value);
  // Assigns the text with the given locks, cleared afterwards also on failure.
  static void SetSQLText(rtl::TComponent* Obj, const String& SQLText, bool LockScanParams, bool LockMacros);
  // The object must be a dataset.
  static void Open(rtl::TComponent* Obj);
  // The command component's flag; a dataset's is its internal command's.
  static bool GetLockDebug(const rtl::TComponent* Obj);
  static void SetLockDebug(rtl::TComponent* Obj, bool Value);
  // The designing state of a dataset, command or connection component, and with
  // SetChildren of the components it owns.
  static void SetDesigning(rtl::TComponent* Obj, bool Value, bool SetChildren);

 private:
  // The command component behind Obj: a command component itself, or a dataset's internal
  // one; anything else fails the assertion with Prefix and the class name.
  static TCustomDASQL* commandOf(const rtl::TComponent* Obj, const String& Prefix = String());
};

}  // namespace velmora::dac
