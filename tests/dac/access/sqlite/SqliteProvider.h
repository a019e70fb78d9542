#pragma once
// A test provider over SQLite: connection, command, record set and transaction derived
// from the provider layer, so the layer's behaviour can be shown without a server. It
// logs every statement SQLite ran and injects the faults SQLite cannot show: failing
// statements (fatal ones mark the connection lost) and failing connects.

#include <memory>
#include <string>
#include <vector>

#include "dac/access/CRAccess.h"
#include "dac/access/DBAccessErrors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::dac::testing {

// Database type codes the provider registers in the type registry.
constexpr Word sqliteInteger = 901;
constexpr Word sqliteReal = 902;
constexpr Word sqliteText = 903;
constexpr Word sqliteVarchar = 904;
constexpr Word sqliteBlob = 905;

// An error of SQLite or an injected one; Fatal means the link is gone.
class ESqliteError : public EDAError {
 public:
  ESqliteError(const String& Message, int Code, bool Fatal) : EDAError(Code, Message), fatal_(Fatal) {}
  String ClassName() const override { return u"ESqliteError"; }
  int Code() const { return ErrorCode(); }
  bool Fatal() const { return fatal_; }
  bool IsFatalError() const override { return fatal_; }

 private:
  bool fatal_;
};

class TSqliteConnection : public TCRConnection {
 public:
  TSqliteConnection();
  ~TSqliteConnection() override;

  TCRCommandClass GetCommandClass() override;
  TCRRecordSetClass GetRecordSetClass() override;
  TCRTransactionClass GetTransactionClass() override;
  TCRLoaderClass GetLoaderClass() override;
  TCRMetaDataClass GetMetaDataClass() override;
  // Opens the file named by Server.
  void Connect(const String& ConnectString) override;
  void Disconnect() override;
  void Ping() override;
  void AssignConnect(TCRConnection* Source) override;
  // False once the link is lost or the connection was marked invalid; counted.
  bool CheckIsValid() override;
  String GetServerVersion() const override;
  String GetServerVersionFull() const override { return GetServerVersion(); }
  String GetClientVersion() const override { return GetServerVersion(); }
  bool SetProp(TPropId Prop, const rtl::Variant& Value) override;
  bool GetProp(TPropId Prop, rtl::Variant& Value) override;

  sqlite3* Handle() const { return handle_; }
  // SQLite handles open in the process; stands for the server's count of connections.
  static int OpenHandles();
  // SQLite handles ever opened in the process; stands for the server's count of connects.
  static int OpenedHandles();
  // Every statement SQLite ran, in order, as its text.
  std::vector<std::string> Log;
  // The connection timeout seen by each disconnect.
  std::vector<Integer> DisconnectTimeouts;

  // After Pass statement steps, the next Count steps fail (a statement execution or a
  // fetch step each count as one).
  void FailStatements(int Pass, int Count, bool Fatal);
  // The next Count connects fail.
  void FailConnects(int Count) { connectFaults_ = Count; }
  // The server dropped the link: only a check finds out.
  void LoseLink() { lost_ = true; }
  // Calls of CheckIsValid so far.
  int ValidityChecks = 0;
  // Set while the provider reads the schema for itself; such statements are not logged.
  bool readingSchema_ = false;

  // Called before each statement step: raises the injected fault, if one is due.
  void StatementStep();
  // Offers an error to the error dispatch and raises it unless the handler cleared Fail.
  [[noreturn]] void RaiseError(const ESqliteError& E);
  [[noreturn]] void RaiseLastError();

 private:
  sqlite3* handle_ = nullptr;
  Integer connectionTimeout_ = 15;
  int statementPass_ = 0;
  int statementFaults_ = 0;
  bool statementFaultsFatal_ = false;
  int connectFaults_ = 0;
  bool lost_ = false;
};

class TSqliteCommand : public TCRCommand {
 public:
  TSqliteCommand() = default;
  ~TSqliteCommand() override;

  TSQLParserClass GetParserClass() const override { return &SQLParserClass<TSQLParser>; }
  TCRMapRulesClass GetMapRulesClass() const override;
  void Prepare() override;
  void Unprepare() override;
  bool GetPrepared() const override { return statement_ != nullptr; }
  void Execute() override;
  void Close() override;
  TCursorState GetCursorState() const override { return cursorState_; }
  void SetCursorState(TCursorState Value) override { cursorState_ = Value; }
  void SetSQL(const String& Value) override;
  // Reads the parameters from the test's table proc_params (proc, position, name, type)
  // when NeedDescribe, else keeps the descriptors it has.
  void CreateProcCall(const String& Name, bool NeedDescribe, bool IsQuery) override;
  bool SetProp(TPropId Prop, const rtl::Variant& Value) override;
  bool GetProp(TPropId Prop, rtl::Variant& Value) override;

  sqlite3_stmt* Statement() const { return statement_; }
  // Set for the command of a record set: a procedure call's rows are left for it to read,
  // where a command component's call runs to its end.
  bool RowsWanted = false;
  // The last prNonBlocking set; SQLite runs every statement blocking all the same.
  bool NonBlocking = false;
  TSqliteConnection* Connection() const { return static_cast<TSqliteConnection*>(FConnection); }

 private:
  // Binds Statement's parameters from Source's, the first one from parameter Offset.
  void bindRow(sqlite3_stmt* Statement, TCRCommand& Source, Integer Row, int Offset);
  void runToEnd();
  // The statements after the first one of a text of several, each with the parameters that
  // follow those of the statements before it; the rows affected add up.
  void runTail();

  sqlite3_stmt* statement_ = nullptr;
  // The text after the first statement.
  std::string tail_;
  TCursorState cursorState_ = csInactive;
  Integer rowsAffected_ = 0;
  bool isStoredProc_ = false;
};

class TSqliteRecordSet : public TCRRecordSet {
 public:
  TSqliteRecordSet();
  ~TSqliteRecordSet() override;

  void CreateCommand() override;
  void CreateFieldDescs() override;
  void FetchBlock(TBlockHeader* Block, bool FetchBack, Integer& RowsObtained) override;
  bool ExtFieldsInfoFromServer() const override { return false; }
  void RequestFieldsInfo(const TSQLObjectsInfo& Tables, TCRColumnsInfo& Columns) override;
  // A test plays a server whose columns follow the parameter values.
  bool FieldListDependsOnParams() const override { return FieldsFollowParams; }
  bool FieldsFollowParams = false;

  TSqliteCommand* Command() const { return static_cast<TSqliteCommand*>(FCommand.get()); }

 protected:
  void InternalClose() override;

 private:
  // A generated column is read-only.
  static bool isGenerated(TSqliteConnection& Connection, const char* Database, const char* Table, const char* Column);
  // The column's default as the table's definition writes it; empty without one.
  static String defaultOf(TSqliteConnection& Connection, const char* Database, const char* Table, const char* Column);
  void readRow(Byte* Record);
};

class TSqliteTransaction : public TCRTransaction {
 public:
  // SQLite loses an open transaction with its handle; a test that needs the other kind of
  // server says it may be started again after a reconnect.
  bool CanRestoreAfterFailover() const override { return Restorable; }
  bool Restorable = false;

  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  void Savepoint(const String& Name) override;
  void ReleaseSavepoint(const String& Name) override;
  void RollbackToSavepoint(const String& Name) override;

 private:
  void run(const String& SQL);
};

}  // namespace velmora::dac::testing
