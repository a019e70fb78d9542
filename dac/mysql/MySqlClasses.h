#pragma once
// The MySQL provider connection, its error class and its transaction. The connection owns one
// client handle of a client interface (MySqlApi.h), opens the session with its options,
// character set and isolation level, writes parameter values as literals (MySqlLiterals.h) and
// turns every client failure into EMyError.

#include <memory>

#include "dac/access/CRAccessConnection.h"
#include "dac/access/DBAccessErrors.h"
#include "dac/mysql/MySqlApi.h"
#include "dac/mysql/MySqlLiterals.h"
#include "dac/mysql/MySqlSession.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Threads.h"

namespace velmora::dac {

// MySQL property ids (the common ones are in CRAccessTypes.h).
constexpr TPropId prCheckRowVersion = 101;
constexpr TPropId prLockType = 102;
constexpr TPropId prAutoIncrementReadOnly = 103;
constexpr TPropId prSaveBlobsAsHex = 114;
constexpr TPropId prIPVersion = 80;
constexpr TPropId prUseUnicode = 90;
constexpr TPropId prNullForZeroDate = 1001;
constexpr TPropId prCompress = 1002;
constexpr TPropId prCharset = 1003;
constexpr TPropId prProtocol = 1005;
constexpr TPropId prNumberFieldsAsString = 1006;
constexpr TPropId prEnableBoolean = 1007;
constexpr TPropId prCreateConnection = 1008;
constexpr TPropId prEmbParams = 1013;
constexpr TPropId prUseHandler = 1016;
constexpr TPropId prEmbedded = 1017;
constexpr TPropId prDirect = 1018;
constexpr TPropId prCheckPrecision = 1019;
constexpr TPropId prOptimizedBigInt = 1020;
constexpr TPropId prBinaryAsString = 1021;
constexpr TPropId prCheckBackslashes = 1022;
constexpr TPropId prNeedBackslashes = 1023;
constexpr TPropId prLock = 1024;
constexpr TPropId prDelayed = 1025;
constexpr TPropId prRowsPerQuery = 1026;
constexpr TPropId prDuplicateKeys = 1027;
constexpr TPropId prNullForZeroNativeDate = 1028;
constexpr TPropId prInteractive = 1029;
// LOCAL INFILE uploads, off unless asked for: the server may then read the file a statement names.
constexpr TPropId prLocalInfile = 1030;

// Server status flag of the handshake and of every OK and EOF packet.
constexpr rtl::Integer SERVER_STATUS_NO_BACKSLASH_ESCAPES = 0x200;

inline constexpr const char16_t* SUnsupportedIsolationLevel = u"Unsupported transaction isolation level";

// Every error the server or the client interface reports. The message is the interface's text.
class EMyError : public EDAError {
 public:
  // For 1064 the line number is the last run of digits in the message (0 when there is none
  // or it does not fit an integer).
  EMyError(Integer ErrorCode, const String& Msg);

  String ClassName() const override { return u"EMyError"; }
  Integer LineNumber() const { return FLineNumber; }
  // Lost or desynchronised sessions: 1053, 1156, 1157, 2003, 2006, 2013 and 2027.
  bool IsFatalError() const override;
  // A duplicate entry (1062).
  bool IsKeyViolation() const override;

 private:
  Integer FLineNumber = 0;
};

enum TMyProtocol { mpDefault, mpTCP, mpPipe, mpMemory, mpSSL, mpHttp, mpSSLHttp };
VELMORA_ENUM_TYPE(TMyProtocol, mpDefault, mpTCP, mpPipe, mpMemory, mpSSL, mpHttp, mpSSLHttp)

class TMySQLConnection : public TCRConnection {
 public:
  TMySQLConnection();
  ~TMySQLConnection() override;

  // Serialises the statements of commands on this connection.
  void Lock() { FLock.Enter(); }
  void Release() { FLock.Leave(); }

  void InitCommandProp(TCRCommand* Command) override;
  TCRCommandClass GetCommandClass() override;
  // A TMySQLInfo whose literals follow this connection's session mode.
  std::unique_ptr<TSQLInfo> CreateSQLInfo() override;
  TCRRecordSetClass GetRecordSetClass() override;
  TCRTransactionClass GetTransactionClass() override;
  TCRLoaderClass GetLoaderClass() override;
  TCRMetaDataClass GetMetaDataClass() override;
  TCRMapRulesClass GetMapRulesClass() override;
  // For a connection the provider opened for itself (FAdditional) OnError runs once and
  // nothing reconnects; otherwise the dispatch of the base class.
  void DoError(rtl::Exception& E, bool& Fail) override;
  // Does nothing while connected. A failure leaves the connection disconnected without a
  // handle and raises EMyError (or "Unsupported transaction isolation level").
  void Connect(const String& ConnectString) override;
  void Disconnect() override;
  void Ping() override;
  void Assign(TCRConnection* Source) override;
  // Shares the source's open session; Disconnect then leaves that session open.
  void AssignConnect(TCRConnection* Source) override;
  // While connected raises "Unsupported transaction isolation level" for ilSnapshot and
  // ilCustom and keeps the former level.
  void SetIsolationLevel(TCRIsolationLevel Value) override;
  // Two pings in a row; never raises.
  bool CheckIsValid() override;
  String GetServerVersion() const override;
  String GetServerVersionFull() const override;
  String GetClientVersion() const override;
  bool SetProp(TPropId Prop, const rtl::Variant& Value) override;
  bool GetProp(TPropId Prop, rtl::Variant& Value) override;

  // Raise the pending error of the handle: for a nil handle status, a non-zero status, or
  // whenever mysql_errno is set.
  void Check(const void* Status, rtl::TObject* Component);
  void Check(int Status, rtl::TObject* Component);
  void Check(rtl::TObject* Component);
  void CheckStmt(PMYSQL_STMT Stmt, int Status, rtl::TObject* Component);
  // EMyError from the handle (statement handle); raised unless OnError clears Fail, which
  // raises the silent EAbort instead.
  [[noreturn]] void MySQLError(rtl::TObject* Component);
  [[noreturn]] void MySQLStmtError(PMYSQL_STMT Stmt, rtl::TObject* Component);

  // Runs one statement of the connection's own on the session and discards what it returns.
  void ExecuteDirect(const String& SQL);

  void AppendValueToSQL(AnsiStringBuilder& SQL, Word DataType, const rtl::Variant& Value, bool IsNull,
                        bool UseUnicode, bool SendBlobCompressed) const;
  void AppendValueToSQL(WideStringBuilder& SQL, Word DataType, const rtl::Variant& Value, bool IsNull,
                        bool UseUnicode, bool SendBlobCompressed) const;
  AnsiString EscapeAndQuoteStr(const AnsiString& Value, Integer Len) const;
  String EscapeAndQuoteWideStr(const String& Value, Integer Len) const;
  // Backslash escapes unless the session has NO_BACKSLASH_ESCAPES in force (the status of its
  // last reply), or, without a session, unless the CheckBackslashes query found it.
  bool NeedBackslashes() const;

  void CheckMySQLLib();
  uint32_t GetThreadId();
  bool IsClient41() const;
  bool IsServer41() const;
  bool IsFractionSupported() const;
  Integer ServerPrimaryVer() const { return FServerPrimaryVer; }
  Integer ServerMinorVer() const { return FServerMinorVer; }
  Integer ServerReleaseVer() const { return FServerReleaseVer; }
  bool IsMariaDB() const { return FIsMariaDB; }
  const String& UsedCharset() const { return FUsedCharset; }
  rtl::Word DBCharLength() const { return FDBCharLength; }
  TMySQLAPI* MySQLAPI() const { return FMySQLAPI; }
  PMYSQL MySQL() const { return FMySQL; }
  bool UseUnicode() const { return FUseUnicode; }
  bool OptimizedBigInt() const { return FOptimizedBigInt; }
  bool CheckPrecision() const { return FCheckPrecision; }
  bool NullForZeroVantryDate() const { return FNullForZeroVantryDate; }
  bool EnableBCD() const { return FEnableBCD; }
  bool EnableFMTBCD() const { return FEnableFMTBCD; }
  const String& Database() const { return FDatabase; }
  void SetUseUnicode(bool Value) { FUseUnicode = Value; }
  bool IsUtf8() const { return FIsUtf8; }
  void SetIsUtf8(bool Value) { FIsUtf8 = Value; }
  void SetOnDialogAuthPlugin(TMyDialogAuthPluginEvent Value) { FOnDialogAuthPlugin = std::move(Value); }
  const rtl::TStringList& EmbParams() const { return *FEmbParams; }

 private:
  void chooseMySQLAPI();
  String workOutUsedCharset() const;
  void setSessionCharset();
  void checkBackslashes();
  void setDatabase(const String& Value);
  void setEmbParams(const String& Value);
  void checkOption(int Status);
  // Sends the text and reads every result it gives; the first value of the first row, when
  // asked for, is kept (a NULL leaves it as it is).
  void runDirect(const String& SQL, AnsiString* FirstValue);
  TMySqlEscapeMode escapeMode() const;

  rtl::TCriticalSection FLock;
  TMyDialogAuthPluginEvent FOnDialogAuthPlugin;
  TMySQLAPI* FMySQLAPI = nullptr;
  PMYSQL FMySQL = nullptr;
  Integer FPort = 3306;
  bool FCompress = false;
  bool FUseUnicode = false;
  String FCharset;
  String FUsedCharset;
  bool FIsUtf8 = false;
  Integer FConnectionTimeout = 15;
  TMyProtocol FProtocol = mpDefault;
  bool FOptimizedBigInt = false;
  bool FNullForZeroVantryDate = false;
  bool FEmbedded = false;
  bool FDirect = true;
  TIPVersion FIPVersion = ivIPv4;
  bool FCheckPrecision = false;
  bool FCheckBackslashes = false;
  bool FNeedBackslashes = true;
  bool FInteractive = false;
  bool FLocalInfile = false;
  std::unique_ptr<rtl::TStringList> FEmbParams;
  rtl::Word FDBCharLength = 1;
  String FServerVer;
  Integer FServerPrimaryVer = 0;
  Integer FServerMinorVer = 0;
  Integer FServerReleaseVer = 0;
  bool FIsMariaDB = false;
  // An unassigned level is the server's own and is never sent.
  bool isolationLevelAssigned_ = false;
};

class TMySQLTransaction : public TCRTransaction {
 public:
  // Plain exceptions: "Readonly transactions are not supported by the database", the
  // active/inactive checks, the three connection texts and the isolation-level text.
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  // Names go out backquoted, inner backquotes doubled.
  void Savepoint(const String& Name) override;
  void ReleaseSavepoint(const String& Name) override;
  void RollbackToSavepoint(const String& Name) override;

 private:
  TMySQLConnection* connection() const;
  void finish(const String& SQL);
};

// The character set that matches an ANSI code page; empty when none does. UTF-8 gives
// "utf8mb4".
String CharsetOfCodePage(rtl::Cardinal CodePage);

}  // namespace velmora::dac
