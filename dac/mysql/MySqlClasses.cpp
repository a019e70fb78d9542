// The MySQL provider connection, its error class and its transaction.
#include "dac/mysql/MySqlClasses.h"

#include "dac/access/CRAccessCommand.h"
#include "dac/access/CRAccessRecordSet.h"
#include "dac/mysql/MyDataTypeMap.h"
#include "dac/mysql/MyLoader.h"
#include "dac/mysql/MyParser.h"
#include "dac/mysql/MySqlApiClient.h"
#include "dac/mysql/MySqlApiDirect.h"
#include "dac/mysql/MySqlApiEmbedded.h"
#include "dac/mysql/MySqlCommand.h"
#include "dac/mysql/MySqlInfo.h"
#include "dac/mysql/MySqlMetaData.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "platform/db/DB.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Variant;

// ---- EMyError ----

namespace {

constexpr Integer ER_SERVER_SHUTDOWN = 1053;
constexpr Integer ER_DUP_ENTRY = 1062;
constexpr Integer ER_PARSE_ERROR = 1064;

// The last run of decimal digits in the text; 0 without one or when it overflows.
Integer lastNumberIn(const String& text) {
  std::size_t end = text.size();
  while (end > 0 && !(text[end - 1] >= u'0' && text[end - 1] <= u'9')) --end;
  std::size_t start = end;
  while (start > 0 && text[start - 1] >= u'0' && text[start - 1] <= u'9') --start;
  Integer value = 0;
  for (std::size_t i = start; i < end; ++i) {
    const Integer digit = text[i] - u'0';
    // Tested before multiplying, because signed overflow is undefined. With value 214748364 a
    // digit 7 still fits and gives 2147483647, while a digit 8 returns 0.
    if (value > (INT32_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

EMyError::EMyError(Integer ErrorCode, const String& Msg) : EDAError(ErrorCode, Msg) {
  // The server ends the text of a syntax error with the line number, so only this code has its
  // message searched.
  if (ErrorCode == ER_PARSE_ERROR) FLineNumber = lastNumberIn(Msg);
}

// Codes after which the session cannot go on: the server stopped, the link was lost or the packet
// stream no longer makes sense. raiseMyError marks the connection invalid on them, so a code added
// here also ends the use of the session.
bool EMyError::IsFatalError() const {
  switch (FErrorCode) {
    case ER_SERVER_SHUTDOWN:
    case ER_NET_PACKETS_OUT_OF_ORDER:
    case ER_NET_UNCOMPRESS_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_MALFORMED_PACKET: return true;
    default: return false;
  }
}

bool EMyError::IsKeyViolation() const { return FErrorCode == ER_DUP_ENTRY; }

// ---- Character sets ----

String CharsetOfCodePage(rtl::Cardinal CodePage) {
  struct Entry {
    rtl::Cardinal codePage;
    const char16_t* charset;
  };
  // Several code pages may share one character set, such as 1252 and 28591 for latin1. A page
  // without an entry gives an empty name, for which setSessionCharset sends no SET NAMES.
  static const Entry table[] = {
      {437, u"cp850"},      {850, u"cp850"},      {858, u"cp850"},      {852, u"cp852"},    {866, u"cp866"},
      {874, u"tis620"},     {10021, u"tis620"},   {932, u"cp932"},      {936, u"gbk"},      {949, u"euckr"},
      {20949, u"euckr"},    {51949, u"euckr"},    {950, u"big5"},       {10002, u"big5"},   {51950, u"big5"},
      {1250, u"latin2"},    {28592, u"latin2"},   {1251, u"cp1251"},    {1252, u"latin1"},  {28591, u"latin1"},
      {1253, u"greek"},     {28597, u"greek"},    {1254, u"latin5"},    {28599, u"latin5"}, {1255, u"hebrew"},
      {28598, u"hebrew"},   {38598, u"hebrew"},   {1256, u"cp1256"},    {1257, u"cp1257"},  {10000, u"macroman"},
      {10001, u"sjis"},     {10008, u"gb2312"},   {20936, u"gb2312"},   {51936, u"gb2312"}, {10029, u"macce"},
      {20107, u"swe7"},     {20127, u"ascii"},    {20866, u"koi8r"},    {20932, u"ujis"},   {51932, u"ujis"},
      {21866, u"koi8u"},    {28603, u"latin7"},
      // UTF-8 text may hold any character, so the session must take four-byte ones too.
      {rtl::CP_UTF8, u"utf8mb4"},
  };
  for (const Entry& entry : table)
    if (entry.codePage == CodePage) return entry.charset;
  return String();
}

// ---- TMySQLConnection ----

TMySQLConnection::TMySQLConnection() : FMySQLAPI(&MySQLAPIDirect()), FEmbParams(std::make_unique<rtl::TStringList>()) {
  Init();
}

// Errors while closing are swallowed, since an exception that leaves a destructor ends the
// program.
TMySQLConnection::~TMySQLConnection() {
  // The base destructor cannot reach this class's Disconnect any more.
  try {
    Disconnect();
  } catch (...) {
  }
}

// A command starts out with the connection's timeout as its own.
void TMySQLConnection::InitCommandProp(TCRCommand* Command) { Command->SetProp(prCommandTimeout, FConnectionTimeout); }

// This getter and the similar ones below pair a general provider class with its MySQL counterpart,
// so that general code can create the right objects without naming them.
TCRCommandClass TMySQLConnection::GetCommandClass() { return &ProviderClassOf<TCRCommand, TMySQLCommand>; }

std::unique_ptr<TSQLInfo> TMySQLConnection::CreateSQLInfo() {
  auto info = std::make_unique<TMySQLInfo>(&SQLParserClass<TMyParser>);
  info->SetConnection(this);
  return info;
}

TCRRecordSetClass TMySQLConnection::GetRecordSetClass() { return &ProviderClassOf<TCRRecordSet, TMySQLRecordSet>; }

TCRTransactionClass TMySQLConnection::GetTransactionClass() { return &ProviderClassOf<TCRTransaction, TMySQLTransaction>; }

TCRLoaderClass TMySQLConnection::GetLoaderClass() { return &ProviderClassOf<TCRLoader, TMySQLLoader>; }

TCRMetaDataClass TMySQLConnection::GetMetaDataClass() { return &ProviderClassOf<TCRMetaData, TMySQLMetaData>; }

TCRMapRulesClass TMySQLConnection::GetMapRulesClass() { return &ProviderClassOf<TCRMapRules, TMyMapRules>; }

// An additional connection calls the handler directly. Its wishes to reconnect or to run the
// statement again land in locals and are dropped; only Fail goes back to the caller. Without a
// handler Fail keeps the value it came with.
void TMySQLConnection::DoError(rtl::Exception& E, bool& Fail) {
  if (!FAdditional) {
    TCRConnection::DoError(E, Fail);
    return;
  }
  if (!FOnError) return;
  bool reconnect = false;
  bool reexecute = false;
  TConnLostCause cause = clUnknown;
  FOnError(E, Fail, reconnect, reexecute, 0, cause);
}

// FEmbedded wins over FDirect, and the client library is used when neither is set. SetProp calls
// this after changing either flag, so the order in which the two are set does not matter.
void TMySQLConnection::chooseMySQLAPI() {
  if (FEmbedded)
    FMySQLAPI = &MySQLAPIEmbedded();
  else if (FDirect)
    FMySQLAPI = &MySQLAPIDirect();
  else
    FMySQLAPI = &MySQLAPIClient();
}

void TMySQLConnection::CheckMySQLLib() {
  // The interface objects are shared by the connections, so loading is done under the common lock.
  // The embedded parameters have to be handed over before the library is checked, while that lock
  // is still held.
  std::lock_guard guard(TMySQLAPI::LibraryLock());
  if (FEmbedded) MySQLAPIEmbedded().SetParams(FEmbParams.get());
  FMySQLAPI->CheckMySQLLib();
}

void TMySQLConnection::checkOption(int Status) { Check(Status, FComponent); }

// Picks the session's character set from the settings alone, without asking the server. Unicode
// mode allows just utf8 and utf8mb4, and any other FCharset then counts as utf8. Otherwise an
// explicit FCharset is used, or the one matching the ANSI code page when it is empty.
String TMySQLConnection::workOutUsedCharset() const {
  if (FUseUnicode) return FCharset == u"utf8mb4" ? u"utf8mb4" : u"utf8";
  const String pageCharset = CharsetOfCodePage(rtl::GetACP());
  if (FCharset.empty()) return pageCharset;
  // Text goes out in the ANSI code page. In these sets a backslash byte can end a two-byte
  // character, so text of another page could swallow the backslash of an escaped quote.
  static const char16_t* const backslashTrailSets[] = {u"big5", u"cp932", u"gbk", u"sjis"};
  for (const char16_t* set : backslashTrailSets) {
    // With FCharset "gbk", code page 936 passes because it maps to gbk, while 1252 maps to latin1
    // and raises the error.
    if (FCharset == set && pageCharset != set)
      throw db::EDatabaseError(u"The character set " + FCharset + u" does not match the ANSI code page " +
                               rtl::IntToStr(rtl::GetACP()));
  }
  return FCharset;
}

// Opens the session in a fixed order: load the library, create the handle, set the options,
// connect, read the server version, then set up the session by statements. Options have to be in
// place before mysql_real_connect, and the statements depend on the version. A failure after the
// library check drops the handle and raises the first error again.
void TMySQLConnection::Connect(const String& ConnectString) {
  if (FConnected) return;
  FServerVer.clear();
  FServerPrimaryVer = 0;
  FServerMinorVer = 0;
  FIsMariaDB = false;
  CheckMySQLLib();
  try {
    // A handle can be left while FConnected is false; it is given up before a new one takes its
    // place.
    if (FMySQL != nullptr) Disconnect();
    FMySQL = FMySQLAPI->mysql_init(nullptr);
    Check(FMySQL, FComponent);

    int32_t timeout = FConnectionTimeout;
    checkOption(FMySQLAPI->mysql_options(FMySQL, MYSQL_OPT_CONNECT_TIMEOUT, timeout));
    FUsedCharset = workOutUsedCharset();
    FIsUtf8 = FUsedCharset == u"utf8" || FUsedCharset == u"utf8mb4";
    // The handshake names utf8 for both Unicode sets; setSessionCharset later sends SET NAMES with
    // the exact one, such as utf8mb4.
    if (FIsUtf8) checkOption(FMySQLAPI->mysql_options(FMySQL, MYSQL_SET_CHARSET_NAME, String(u"utf8")));
    // These settings exist only in the direct interface. They are tied to the handle, so they come
    // after mysql_init.
    if (FMySQLAPI == &MySQLAPIDirect()) {
      if (!FIsUtf8 && !FUsedCharset.empty())
        checkOption(FMySQLAPI->mysql_options(FMySQL, MYSQL_SET_CHARSET_NAME, FUsedCharset));
      TMySQLAPIDirect& direct = MySQLAPIDirect();
      direct.SetOnDialogAuthPlugin(FMySQL, FOnDialogAuthPlugin);
      direct.SetIsUTF8(FMySQL, FIsUtf8);
      direct.SetIOHandler(FMySQL, FIOHandler);
      direct.SetOptions(FMySQL, FHttpOptions.get(), FSSLOptions.get(), FProxyOptions.get());
      direct.SetIPVersion(FMySQL, FIPVersion);
    }
    FSSLOptions->SetEnabled(FIOHandler != nullptr && FProtocol != mpHttp);
    FHttpOptions->SetEnabled(FProtocol == mpHttp || FProtocol == mpSSLHttp);

    // FServer may carry a second part after a comma. "db1,NAME" gives the host db1, and NAME
    // serves as the shared memory base name under mpMemory or as the socket under mpPipe; the
    // other protocols do not use it.
    const std::size_t comma = FServer.find(u',');
    switch (FProtocol) {
      case mpDefault: break;
      case mpSSL:
      case mpSSLHttp: {
        // The changed paths are stored back into FSSLOptions, so later readers see them with
        // forward slashes too.
        const auto slashes = [](const String& path) { return rtl::StringReplace(path, u"\\", u"/", rtl::rfReplaceAll); };
        FSSLOptions->SetKey(slashes(FSSLOptions->Key()));
        FSSLOptions->SetCert(slashes(FSSLOptions->Cert()));
        FSSLOptions->SetCA(slashes(FSSLOptions->CA()));
        // A failure here shows as the connect's own TLS error.
        FMySQLAPI->mysql_ssl_set(FMySQL, FSSLOptions->Key(), FSSLOptions->Cert(), FSSLOptions->CA(), String(),
                                 FSSLOptions->Cipher());
        break;
      }
      case mpHttp:
        // Only the direct interface can tunnel over HTTP.
        if (FMySQLAPI != &MySQLAPIDirect()) db::DatabaseError(u"Wrong protocol");
        break;
      case mpTCP:
      case mpPipe:
      case mpMemory:
        // The protocol option came with the 4.1 client. For an older one just the pipe can be
        // requested, through its own option.
        if (IsClient41()) {
          int32_t protocol = FProtocol == mpTCP    ? MYSQL_PROTOCOL_TCP
                             : FProtocol == mpPipe ? MYSQL_PROTOCOL_PIPE
                                                   : MYSQL_PROTOCOL_MEMORY;
          checkOption(FMySQLAPI->mysql_options(FMySQL, MYSQL_OPT_PROTOCOL, protocol));
          if (FProtocol == mpMemory && comma != String::npos)
            checkOption(FMySQLAPI->mysql_options(FMySQL, MYSQL_SHARED_MEMORY_BASE_NAME, FServer.substr(comma + 1)));
        } else if (FProtocol == mpPipe) {
          int32_t none = 0;
          checkOption(FMySQLAPI->mysql_options(FMySQL, MYSQL_OPT_NAMED_PIPE, none));
        }
        break;
      default: db::DatabaseError(u"Wrong protocol");
    }

    // CLIENT_FOUND_ROWS makes an UPDATE report the rows it matched rather than those it really
    // changed. CLIENT_MULTI_STATEMENTS is what lets StartTransaction send two statements in one
    // text.
    uint32_t flags = CLIENT_FOUND_ROWS;
    if (IsClient41()) flags |= CLIENT_MULTI_STATEMENTS;
    if (FCompress) flags |= CLIENT_COMPRESS;
    if (FInteractive) flags |= CLIENT_INTERACTIVE;
    int32_t localInfile = FLocalInfile ? 1 : 0;
    checkOption(FMySQLAPI->mysql_options(FMySQL, MYSQL_OPT_LOCAL_INFILE, localInfile));
    String host = comma == String::npos ? FServer : FServer.substr(0, comma);
    if (FServer.empty()) host = u"localhost";
    // With a local socket the text after the comma names the socket file.
    const String socket = FProtocol == mpPipe && comma != String::npos ? FServer.substr(comma + 1) : String();
    Check(FMySQLAPI->mysql_real_connect(FMySQL, host, FUsername, FPassword, FDatabase, static_cast<uint32_t>(FPort),
                                        socket, flags),
          FComponent);

    // Set before the steps below, because SetIsolationLevel sends its statement only when
    // FConnected is true, and Disconnect closes the handle only when FNativeConnection is.
    FConnected = true;
    FNativeConnection = true;
    TCRConnection::Connect(ConnectString);
    FServerVer = FMySQLAPI->mysql_get_server_info(FMySQL);
    // Needed before setSessionCharset, which asks IsServer41 and would take zeros for an old
    // server.
    const TMySqlServerVersion version = ParseServerVersion(FServerVer);
    FServerPrimaryVer = version.Major;
    FServerMinorVer = version.Minor;
    FServerReleaseVer = version.Patch;
    FIsMariaDB = version.IsMariaDB;
    setSessionCharset();
    checkBackslashes();
    // A level that was never assigned is left to the server's default.
    if (isolationLevelAssigned_) SetIsolationLevel(FIsolationLevel);
  } catch (const EFailOver&) {
    // The error dispatch has connected again already.
  } catch (...) {
    // The first error is the one to report.
    try {
      Disconnect();
    } catch (...) {
    }
    throw;
  }
}

// Closes the session only if this object opened it; a handle taken over by AssignConnect belongs
// to its source and is merely forgotten. The fields are cleared in both cases, so a second call
// finds nothing to close.
void TMySQLConnection::Disconnect() {
  if (FMySQL != nullptr && FNativeConnection && FMySQLAPI != nullptr) FMySQLAPI->mysql_close(FMySQL);
  FMySQL = nullptr;
  FConnected = false;
}

void TMySQLConnection::Ping() {
  // Set first, so that the ping itself waits no longer than the connection timeout.
  FMySQLAPI->SetTimeout(FMySQL, FConnectionTimeout);
  Check(FMySQLAPI->mysql_ping(FMySQL), this);
}

// Both pings have to succeed, and the second is not sent if the first fails. The outcome is also
// kept in FIsValid. Unlike Ping, a failure is returned and raises no error.
bool TMySQLConnection::CheckIsValid() {
  FIsValid = FMySQLAPI != nullptr && FMySQL != nullptr && FMySQLAPI->mysql_ping(FMySQL) == 0 &&
             FMySQLAPI->mysql_ping(FMySQL) == 0;
  return FIsValid;
}

void TMySQLConnection::setSessionCharset() {
  // Servers before 4.1 have no character set per session, so Unicode is switched off, overriding
  // the setting, and a character counts as one byte.
  if (!IsServer41()) {
    FUseUnicode = false;
    FIsUtf8 = false;
    FDBCharLength = 1;
    return;
  }
  // Worked out again here because SetProp calls this method on an open session after changing
  // FUseUnicode or FCharset.
  FUsedCharset = workOutUsedCharset();
  // The name is a setting; quoting keeps it a name whatever it holds.
  if (!FUsedCharset.empty())
    ExecuteDirect(u"SET NAMES " + EscapeAndQuoteWideStr(FUsedCharset, static_cast<Integer>(FUsedCharset.size())));
  FDBCharLength = static_cast<rtl::Word>(GetCharsetWidth(FUsedCharset));
}

void TMySQLConnection::checkBackslashes() {
  // Escaping is assumed until the server says otherwise, so the value is already set if the query
  // below fails. A NULL or empty mode also leaves it true.
  FNeedBackslashes = true;
  if (!FCheckBackslashes) return;
  AnsiString sqlMode;
  runDirect(u"SELECT @@session.sql_mode", &sqlMode);
  FNeedBackslashes = rtl::UpperCase(sqlMode).find("NO_BACKSLASH_ESCAPES") == AnsiString::npos;
}

// The status flags that come with server replies are preferred, since they follow a change of
// sql_mode during the session. The value stored by checkBackslashes is used without a connection
// or when the interface cannot give the flags.
bool TMySQLConnection::NeedBackslashes() const {
  if (FConnected && FMySQL != nullptr && FMySQLAPI != nullptr && FMySQLAPI->ServerStatusKnown())
    return (static_cast<Integer>(FMySQLAPI->_mysql_server_status(FMySQL)) & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0;
  return FNeedBackslashes;
}

// Built anew on each call, so text is escaped by the rules in force at that moment.
TMySqlEscapeMode TMySQLConnection::escapeMode() const { return TMySqlEscapeMode{NeedBackslashes(), FUsedCharset}; }

void TMySQLConnection::ExecuteDirect(const String& SQL) { runDirect(SQL, nullptr); }

// Runs one text, which may hold several statements, and reads all their results to the end; the
// server takes no further command while rows are pending. FirstValue, if given, receives the first
// column of the first row found.
void TMySQLConnection::runDirect(const String& SQL, AnsiString* FirstValue) {
  const AnsiString text = rtl::StringToAnsi(SQL, FIsUtf8 ? rtl::CP_UTF8 : rtl::CP_ACP);
  Check(FMySQLAPI->mysql_real_query(FMySQL, text.data(), static_cast<uint32_t>(text.size())), FComponent);
  for (;;) {
    if (FMySQLAPI->mysql_field_count(FMySQL) > 0) {
      const PMYSQL_RES result = FMySQLAPI->mysql_use_result(FMySQL);
      Check(result, FComponent);
      for (PMYSQL_ROW row; (row = FMySQLAPI->mysql_fetch_row(result)) != nullptr;) {
        // A NULL leaves the caller's string untouched.
        if (FirstValue != nullptr && !FMySQLAPI->_mysql_fetch_value_is_null(row, 0))
          *FirstValue = FMySQLAPI->_mysql_fetch_value_str(row, 0);
        // Cleared after the first row, so later rows and later results are read but not stored.
        FirstValue = nullptr;
      }
      FMySQLAPI->mysql_free_result(result);
      // mysql_fetch_row returns null both at the end of the rows and on an error; the error code
      // tells them apart.
      Check(FComponent);
    }
    const int next = FMySQLAPI->mysql_next_result(FMySQL);
    // -1 means no more results, 0 that another one is ready, and a positive value an error, from
    // which MySQLError does not return.
    if (next == -1) return;
    if (next > 0) MySQLError(FComponent);
  }
}

// On an open session the level is sent at once and stored only if the server accepts it. Otherwise
// it is just remembered, and Connect applies it; an unsupported level is then refused at that
// point and not here.
void TMySQLConnection::SetIsolationLevel(TCRIsolationLevel Value) {
  if (FConnected) {
    const char16_t* statement = nullptr;
    switch (Value) {
      case ilReadCommitted: statement = u"SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"; break;
      case ilReadUnCommitted: statement = u"SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"; break;
      case ilRepeatableRead: statement = u"SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"; break;
      case ilIsolated: statement = u"SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE"; break;
      default: throw rtl::Exception(SUnsupportedIsolationLevel);
    }
    ExecuteDirect(statement);
  }
  FIsolationLevel = Value;
  isolationLevelAssigned_ = true;
}

void TMySQLConnection::setDatabase(const String& Value) {
  if (Value == FDatabase) return;
  // A refused name is not kept: the setting keeps naming the session's database.
  if (FConnected && !Value.empty()) Check(FMySQLAPI->mysql_select_db(FMySQL, Value), FComponent);
  FDatabase = Value;
}

void TMySQLConnection::setEmbParams(const String& Value) {
  // One parameter per line, each changed in place below.
  FEmbParams->SetText(rtl::Trim(Value));
  static const char16_t* const pathNames[] = {u"--basedir", u"--character-sets-dir", u"--datadir",
                                              u"--tmpdir",  u"--log-bin",            u"--log-bin-index"};
  for (Integer i = 0; i < FEmbParams->Count(); ++i) {
    const String line = FEmbParams->Strings(i);
    const std::size_t equals = line.find(u'=');
    // Lines without "=" or without a value hold no path to convert.
    if (equals == String::npos || equals + 1 == line.size()) continue;
    const String name = line.substr(0, equals);
    for (const char16_t* pathName : pathNames) {
      // Names have to match in full, dashes and case included, so "--log-bin-index" is not taken
      // for "--log-bin". A line "--datadir=C:\data" becomes "--datadir=C:/data".
      if (name != pathName) continue;
      // A leading "/" stays: here it is what makes a path absolute.
      FEmbParams->SetStrings(i, name + u"=" + rtl::StringReplace(line.substr(equals + 1), u"\\", u"/", rtl::rfReplaceAll));
    }
  }
}

// Copies settings, not the session: FMySQL stays as it is, and AssignConnect is the method that
// shares it. A source of another provider gives only what the base class copies. A new setting has
// to be added here, or copies of the connection will lack it.
void TMySQLConnection::Assign(TCRConnection* Source) {
  TCRConnection::Assign(Source);
  auto* source = dynamic_cast<TMySQLConnection*>(Source);
  if (source == nullptr) return;
  FDatabase = source->FDatabase;
  FPort = source->FPort;
  FCompress = source->FCompress;
  FUseUnicode = source->FUseUnicode;
  FCharset = source->FCharset;
  FUsedCharset = source->FUsedCharset;
  FIsUtf8 = source->FIsUtf8;
  FConnectionTimeout = source->FConnectionTimeout;
  FProtocol = source->FProtocol;
  FOptimizedBigInt = source->FOptimizedBigInt;
  FNullForZeroVantryDate = source->FNullForZeroVantryDate;
  FEmbedded = source->FEmbedded;
  FDirect = source->FDirect;
  FIPVersion = source->FIPVersion;
  FCheckPrecision = source->FCheckPrecision;
  FCheckBackslashes = source->FCheckBackslashes;
  FInteractive = source->FInteractive;
  FLocalInfile = source->FLocalInfile;
  FEmbParams->SetText(source->FEmbParams->Text());
  // The pointer names one of the shared interface objects, so both connections then call the same
  // one.
  FMySQLAPI = source->FMySQLAPI;
}

// Makes this connection use the session of Source without owning it. The handle stays the
// source's, so the source has to keep its session open for as long as this object uses it.
void TMySQLConnection::AssignConnect(TCRConnection* Source) {
  // Going on would close the very session that is to be shared.
  if (Source == this) return;
  // Done before Assign, which may replace FMySQLAPI; the old handle has to be closed through the
  // interface that opened it.
  Disconnect();
  if (Source == nullptr) return;
  Assign(Source);
  auto* source = dynamic_cast<TMySQLConnection*>(Source);
  if (source == nullptr) return;
  FMySQL = source->FMySQL;
  // The shared session is the source's server: its version decides the statements sent.
  FServerVer = source->FServerVer;
  FServerPrimaryVer = source->FServerPrimaryVer;
  FServerMinorVer = source->FServerMinorVer;
  FServerReleaseVer = source->FServerReleaseVer;
  FIsMariaDB = source->FIsMariaDB;
  // The internal transactions are linked too, as both connections now work in one server session.
  FInternalTransaction->AssignConnect(source->FInternalTransaction.get());
  // A source without a handle leaves this connection closed.
  FConnected = FMySQL != nullptr;
  // Keeps Disconnect, and with it the destructor, from closing the source's handle.
  FNativeConnection = false;
}

// Put together from the parsed numbers, so 8, 0 and 36 give "8.0.36"; GetServerVersionFull returns
// the server's own text with any suffix.
String TMySQLConnection::GetServerVersion() const {
  return rtl::IntToStr(FServerPrimaryVer) + u"." + rtl::IntToStr(FServerMinorVer) + u"." +
         rtl::IntToStr(FServerReleaseVer);
}

String TMySQLConnection::GetServerVersionFull() const { return FServerVer; }

String TMySQLConnection::GetClientVersion() const {
  if (FMySQLAPI == nullptr) return String();
  std::lock_guard guard(TMySQLAPI::LibraryLock());
  if (FMySQLAPI->LoadedMySQLLib()) return FMySQLAPI->ClientVer();
  // The library is not loaded yet, so it is loaded just to read the version and freed again, all
  // under the lock so that no other thread sees the state in between.
  FMySQLAPI->CheckMySQLLib();
  const String version = FMySQLAPI->ClientVer();
  FMySQLAPI->FreeMySQLLib();
  return version;
}

uint32_t TMySQLConnection::GetThreadId() {
  VELMORA_ASSERT(FMySQLAPI != nullptr, u"No client interface");
  return FMySQLAPI->mysql_thread_id(FMySQL);
}

// Tells whether the client side knows the 4.1 features; Connect chooses the protocol option and
// multiple statements by it. The server is judged separately by IsServer41.
bool TMySQLConnection::IsClient41() const {
  VELMORA_ASSERT(FMySQLAPI != nullptr, u"No client interface");
  const TClientStructVer version = FMySQLAPI->ClientStructVer();
  return version == cvDirect || version == cv410 || version == cv411;
}

bool TMySQLConnection::IsServer41() const {
  VELMORA_ASSERT(FMySQLAPI != nullptr, u"No client interface");
  // 4.1 and 5.0 pass, 4.0 does not. Before the version is read the numbers are zero and the answer
  // is false.
  return FServerPrimaryVer > 4 || (FServerPrimaryVer == 4 && FServerMinorVer > 0);
}

bool TMySQLConnection::IsFractionSupported() const {
  // Fractional seconds start with 5.6, or with 5.3 on MariaDB: a 5.5 server passes only if it is
  // MariaDB, while 10.x passes by its major number.
  VELMORA_ASSERT(FMySQLAPI != nullptr, u"No client interface");
  return FServerPrimaryVer > 5 || (FServerPrimaryVer == 5 && FServerMinorVer > 5) ||
         (FIsMariaDB && FServerPrimaryVer == 5 && FServerMinorVer > 2);
}

// Returns true for a property handled here and leaves the others to the base class. Some values
// also act on an open session at once, while those used only in Connect, such as the port or
// compression, wait for the next one.
bool TMySQLConnection::SetProp(TPropId Prop, const Variant& Value) {
  switch (Prop) {
    case prConnectionTimeout:
      FConnectionTimeout = Value.AsInteger();
      if (FConnected) FMySQLAPI->SetTimeout(FMySQL, FConnectionTimeout);
      return true;
    case prDatabase: setDatabase(Value.AsString()); return true;
    case prPort: FPort = Value.AsInteger(); return true;
    case prIPVersion: FIPVersion = static_cast<TIPVersion>(Value.AsInteger()); return true;
    case prUseUnicode: {
      // Compared before the assignment, so that setting the same value again sends nothing to the
      // server.
      const bool changed = FUseUnicode != Value.AsBoolean();
      FUseUnicode = Value.AsBoolean();
      if (changed && FConnected) setSessionCharset();
      return true;
    }
    case prCompress: FCompress = Value.AsBoolean(); return true;
    case prCharset: {
      // Lowered because workOutUsedCharset compares with lowercase names.
      const String charset = rtl::LowerCase(Value.AsString());
      if (charset == FCharset) return true;
      const String former = FCharset;
      FCharset = charset;
      try {
        if (FConnected && !FUseUnicode) setSessionCharset();
      } catch (...) {
        // The session keeps its character set, and the setting goes on naming it.
        FCharset = former;
        // setSessionCharset may have replaced FUsedCharset before it failed, so it is derived
        // again from the restored setting.
        FUsedCharset = workOutUsedCharset();
        throw;
      }
      return true;
    }
    case prProtocol: FProtocol = static_cast<TMyProtocol>(Value.AsInteger()); return true;
    case prEmbParams: setEmbParams(Value.AsString()); return true;
    case prEmbedded:
      FEmbedded = Value.AsBoolean();
      chooseMySQLAPI();
      return true;
    case prDirect:
      FDirect = Value.AsBoolean();
      chooseMySQLAPI();
      return true;
    case prCheckPrecision: FCheckPrecision = Value.AsBoolean(); return true;
    case prOptimizedBigInt: FOptimizedBigInt = Value.AsBoolean(); return true;
    case prCheckBackslashes: {
      const bool changed = FCheckBackslashes != Value.AsBoolean();
      FCheckBackslashes = Value.AsBoolean();
      // The option decides whether sql_mode is queried, so a change calls for a fresh look.
      if (changed && FConnected) checkBackslashes();
      return true;
    }
    case prNullForZeroNativeDate: FNullForZeroVantryDate = Value.AsBoolean(); return true;
    case prInteractive: FInteractive = Value.AsBoolean(); return true;
    case prLocalInfile: FLocalInfile = Value.AsBoolean(); return true;
    default: return TCRConnection::SetProp(Prop, Value);
  }
}

bool TMySQLConnection::GetProp(TPropId Prop, Variant& Value) {
  switch (Prop) {
    case prConnectionTimeout: Value = FConnectionTimeout; return true;
    case prDatabase: Value = FDatabase; return true;
    case prPort: Value = FPort; return true;
    // Read from the session on each request, not kept in a field.
    case prLastInsertId: Value = static_cast<rtl::Int64>(FMySQLAPI->mysql_insert_id(FMySQL)); return true;
    case prIPVersion: Value = static_cast<Integer>(FIPVersion); return true;
    case prUseUnicode: Value = FUseUnicode; return true;
    case prCompress: Value = FCompress; return true;
    case prCharset: Value = FCharset; return true;
    case prProtocol: Value = static_cast<Integer>(FProtocol); return true;
    case prEmbedded: Value = FEmbedded; return true;
    case prDirect: Value = FDirect; return true;
    case prCheckBackslashes: Value = FCheckBackslashes; return true;
    // The effective value, which may differ from the option prCheckBackslashes above.
    case prNeedBackslashes: Value = NeedBackslashes(); return true;
    case prInteractive: Value = FInteractive; return true;
    case prLocalInfile: Value = FLocalInfile; return true;
    default: return TCRConnection::GetProp(Prop, Value);
  }
}

// For calls that return a pointer, where null means failure. The int overload takes any nonzero
// status as failure, so the type of the argument decides which test applies.
void TMySQLConnection::Check(const void* Status, rtl::TObject* Component) {
  if (Status == nullptr) MySQLError(Component);
}

void TMySQLConnection::Check(int Status, rtl::TObject* Component) {
  if (Status != 0) MySQLError(Component);
}

// For calls whose result does not show a failure, such as the end of a fetch; it asks the session
// for its error code.
void TMySQLConnection::Check(rtl::TObject* Component) {
  if (FMySQLAPI->mysql_errno(FMySQL) != 0) MySQLError(Component);
}

// A prepared statement keeps its own error, so code and text come from Stmt and not from the
// session.
void TMySQLConnection::CheckStmt(PMYSQL_STMT Stmt, int Status, rtl::TObject* Component) {
  if (Status != 0) MySQLStmtError(Stmt, Component);
}

namespace {

// Common end of the error paths; it never returns. The handler may clear fail, and then Abort
// still unwinds the caller, but as a silent exception. Callers can thus rely on nothing running
// after a failed Check.
[[noreturn]] void raiseMyError(TMySQLConnection& connection, EMyError& error, rtl::TObject* Component) {
  error.SetComponent(Component);
  // A lost or desynchronised session must not serve another statement.
  if (error.IsFatalError()) connection.SetIsValid(false);
  bool fail = true;
  if (connection.FOnError) connection.DoError(error, fail);
  if (fail) throw error;
  rtl::Abort();
}

}  // namespace

void TMySQLConnection::MySQLError(rtl::TObject* Component) {
  // Code and text are read before the handler runs, as further calls on the session would replace
  // them.
  EMyError error(static_cast<Integer>(FMySQLAPI->mysql_errno(FMySQL)), FMySQLAPI->mysql_error(FMySQL));
  raiseMyError(*this, error, Component);
}

void TMySQLConnection::MySQLStmtError(PMYSQL_STMT Stmt, rtl::TObject* Component) {
  EMyError error(static_cast<Integer>(FMySQLAPI->mysql_stmt_errno(Stmt)), FMySQLAPI->mysql_stmt_error(Stmt));
  raiseMyError(*this, error, Component);
}

void TMySQLConnection::AppendValueToSQL(AnsiStringBuilder& SQL, Word DataType, const Variant& Value, bool IsNull,
                                        bool UseUnicode, bool SendBlobCompressed) const {
  // Exactly one of the two builder arguments is set, here the ANSI one and in the overload below
  // the wide one. Both pass the current escape mode, so literals follow the session's backslash
  // rule and character set.
  dac::AppendValueToSQL(&SQL, nullptr, DataType, Value, IsNull, UseUnicode, SendBlobCompressed, escapeMode());
}

void TMySQLConnection::AppendValueToSQL(WideStringBuilder& SQL, Word DataType, const Variant& Value, bool IsNull,
                                        bool UseUnicode, bool SendBlobCompressed) const {
  dac::AppendValueToSQL(nullptr, &SQL, DataType, Value, IsNull, UseUnicode, SendBlobCompressed, escapeMode());
}

AnsiString TMySQLConnection::EscapeAndQuoteStr(const AnsiString& Value, Integer Len) const {
  return dac::EscapeAndQuoteStr(Value, Len, escapeMode());
}

String TMySQLConnection::EscapeAndQuoteWideStr(const String& Value, Integer Len) const {
  return dac::EscapeAndQuoteWideStr(Value, Len, escapeMode());
}

// ---- TMySQLTransaction ----

TMySQLConnection* TMySQLTransaction::connection() const {
  // Transactions here belong to one server session, so the list must hold exactly one connection,
  // and it must be an open MySQL one.
  if (FConnections.empty()) throw rtl::Exception(u"There are no connections in the transaction");
  if (FConnections.size() > 1) throw rtl::Exception(u"There are more than one connection in the transaction");
  auto* connection = dynamic_cast<TMySQLConnection*>(FConnections.front());
  if (connection == nullptr || !connection->GetConnected())
    throw rtl::Exception(u"One of the connections in the transaction is not active");
  return connection;
}

// Refuses unsupported requests before anything is sent, and marks the transaction active only
// after the server has accepted BEGIN.
void TMySQLTransaction::StartTransaction() {
  if (FReadOnly) throw rtl::Exception(u"Readonly transactions are not supported by the database");
  CheckInactive();
  TMySQLConnection* target = connection();
  String statement;
  switch (FIsolationLevel) {
    // Without SESSION the level holds for the next transaction only, so this statement has to come
    // right before BEGIN. The session's own level stays as SetIsolationLevel left it.
    case ilReadCommitted: statement = u"SET TRANSACTION ISOLATION LEVEL READ COMMITTED"; break;
    case ilReadUnCommitted: statement = u"SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"; break;
    case ilRepeatableRead: statement = u"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"; break;
    case ilIsolated: statement = u"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"; break;
    default: throw rtl::Exception(SUnsupportedIsolationLevel);
  }
  if (target->IsServer41()) {
    // Both statements go in one round trip; runDirect reads the result of each, so an error in
    // BEGIN is raised too.
    target->ExecuteDirect(statement + u"; BEGIN");
  } else {
    target->ExecuteDirect(statement);
    target->ExecuteDirect(u"BEGIN");
  }
  FActive = true;
  FNativeTransaction = true;
}

// If the statement fails, the exception leaves FActive true, so the transaction can still be
// rolled back. A transaction that is not native sends nothing and only clears its flag.
void TMySQLTransaction::finish(const String& SQL) {
  CheckActive();
  if (FNativeTransaction) connection()->ExecuteDirect(SQL);
  FActive = false;
}

void TMySQLTransaction::Commit() { finish(u"COMMIT"); }
void TMySQLTransaction::Rollback() { finish(u"ROLLBACK"); }

void TMySQLTransaction::Savepoint(const String& Name) {
  CheckActive();
  // The name is quoted as an identifier, and the two methods below quote it the same way so that
  // they find the same savepoint.
  connection()->ExecuteDirect(u"SAVEPOINT " + BackquoteName(Name));
}

void TMySQLTransaction::ReleaseSavepoint(const String& Name) {
  CheckActive();
  connection()->ExecuteDirect(u"RELEASE SAVEPOINT " + BackquoteName(Name));
}

// Undoes the work since the savepoint but leaves the transaction active, so Commit or Rollback is
// still needed.
void TMySQLTransaction::RollbackToSavepoint(const String& Name) {
  CheckActive();
  connection()->ExecuteDirect(u"ROLLBACK TO SAVEPOINT " + BackquoteName(Name));
}

}  // namespace velmora::dac
