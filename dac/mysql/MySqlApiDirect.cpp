/*
 * Implements the client-library call set natively: opaque handles are cast back to the session,
 * statement and result-set objects that speak the protocol themselves. A guarded call clears the
 * error kept on its handle, runs the protocol code, and turns an EMySqlException into a kept error
 * plus a return code or null pointer. A session goes through mysql_init, options,
 * mysql_real_connect, mysql_real_query, mysql_use_result, fetches, mysql_free_result and, for
 * further results, mysql_next_result, and ends with mysql_close. The session's status field guards
 * that order. Rows are not separate objects: a row handle points at the binds held by its result
 * set, so it describes just the row read last.
 */
#include "dac/mysql/MySqlApiDirect.h"

#include <cstring>
#include <mutex>

#include "dac/access/CRConnectionPool.h"
#include "dac/mysql/MySqlErrors.h"
#include "dac/mysql/MySqlStmt.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Integer;

namespace {

// Used twice: reported to callers by mysql_get_client_info and handed to settleClientVersion by
// CheckMySQLLib, so both see the same version text.
const String kClientInfo = u"8.0.0 Direct";

// The cast is unchecked and only null is caught, so the handle must come from this interface's own
// mysql_init.
TMySqlSession& SessionOf(PMYSQL pmysql) {
  VELMORA_ASSERT(pmysql != nullptr, u"A client handle is needed");
  return *static_cast<TMySqlSession*>(pmysql);
}

TMySqlResultSet& ResultOf(PMYSQL_RES pres) {
  VELMORA_ASSERT(pres != nullptr, u"A result handle is needed");
  return *static_cast<TMySqlResultSet*>(pres);
}

TMySqlStmt& StmtOf(PMYSQL_STMT pstmt) {
  VELMORA_ASSERT(pstmt != nullptr, u"A statement handle is needed");
  return *static_cast<TMySqlStmt*>(pstmt);
}

// A row handle is really a TMySqlBinds: one shared Buffer plus one item per column that says where
// its value lies. Field numbers start at 0, so a three-column row accepts 0 to 2.
TMySqlBind& ItemOf(PMYSQL_ROW row, uint32_t fieldnr) {
  VELMORA_ASSERT(row != nullptr, u"A row handle is needed");
  auto& binds = *static_cast<TMySqlBinds*>(row);
  VELMORA_ASSERT(fieldnr < binds.Items.size(), u"Column index out of range");
  return binds.Items[fieldnr];
}

// Offset counts from the start of the row's Buffer, so an item with Offset 12 starts at Buffer +
// 12. Offset 0 means that no bytes are held; callers test for that or for IsNull, since this
// function does not.
const rtl::Byte* ValueOf(PMYSQL_ROW row, uint32_t fieldnr) {
  return static_cast<TMySqlBinds*>(row)->Buffer + ItemOf(row, fieldnr).Offset;
}

// The error-keeping convention for sessions and statements alike.
template <typename Handle>
void ClearError(Handle& handle, uint32_t& number, String& text) {
  // Number and text are passed as separate references because the two handle types spell those
  // fields differently (FErrno and FError, Ferrno and Ferror); the server-error flag has the same
  // name in both.
  number = 0;
  text.clear();
  handle.FIsServerError = false;
}

// Copies the error onto the handle because the exception ends here: callers get only a code or a
// null pointer and ask for the details through mysql_errno and mysql_error.
void Keep(TMySqlSession& session, const EMySqlException& e) {
  session.FErrno = static_cast<uint32_t>(e.ErrorCode());
  session.FError = e.Message();
  session.FIsServerError = e.IsServerError();
}

void Keep(TMySqlStmt& stmt, const EMySqlException& e) {
  stmt.Ferrno = static_cast<uint32_t>(e.ErrorCode());
  stmt.Ferror = e.Message();
  stmt.FIsServerError = e.IsServerError();
}

// Runs the protocol code; 0, or the number of the EMySqlException kept on the session.
template <typename F>
int RunOn(TMySqlSession& session, F&& work) {
  // Clearing first lets a zero error number after the call mean success. Only EMySqlException is
  // turned into a code; other exceptions, such as a failed assertion raised as another type, pass
  // through to the caller.
  ClearError(session, session.FErrno, session.FError);
  try {
    work();
    return 0;
  } catch (const EMySqlException& e) {
    Keep(session, e);
    return e.ErrorCode();
  }
}

// The statement form keeps the error on the statement, not on its session, so it is read with
// mysql_stmt_errno and mysql_stmt_error while mysql_errno stays as it was.
template <typename F>
int RunOn(TMySqlStmt& stmt, F&& work) {
  ClearError(stmt, stmt.Ferrno, stmt.Ferror);
  try {
    work();
    return 0;
  } catch (const EMySqlException& e) {
    Keep(stmt, e);
    return e.ErrorCode();
  }
}

// Builds the error for a call made in the wrong session state and puts the numeric status in the
// text, which shows what state the session was really in.
EMySqlException OutOfSync(TMySqlStatus status) {
  return EMySqlException(CR_COMMANDS_OUT_OF_SYNC, u"mysql.status = " + rtl::IntToStr(static_cast<Integer>(status)));
}

// A failed fetch that is not followed by another result leaves nothing to read.
void AfterFetchError(TMySqlSession& session) {
  // With another result pending the status is left alone; otherwise it goes back to msReady,
  // without which mysql_next_result would answer with an out-of-sync error.
  if (!session.MoreResults()) session.status = msReady;
}

}  // namespace

TMySQLAPIDirect& MySQLAPIDirect() {
  // Pooled sessions are closed while the interface they were opened with still exists.
  static struct Holder {
    TMySQLAPIDirect api;
    // A destructor's body runs before its members are destroyed, so api is still alive during this
    // call.
    ~Holder() { FreeConnectionPoolManagers(); }
  } holder;
  return holder.api;
}

uint32_t TMySQLAPIDirect::mysql_num_fields(PMYSQL_RES pres) {
  return static_cast<uint32_t>(ResultOf(pres).FieldCount());
}

uint32_t TMySQLAPIDirect::mysql_field_count(PMYSQL pmysql) {
  return static_cast<uint32_t>(SessionOf(pmysql).fieldCount);
}

uint64_t TMySQLAPIDirect::mysql_affected_rows(PMYSQL pmysql) { return SessionOf(pmysql).affectedRows; }
uint64_t TMySQLAPIDirect::mysql_insert_id(PMYSQL pmysql) { return SessionOf(pmysql).insertId; }
uint32_t TMySQLAPIDirect::mysql_errno(PMYSQL pmysql) { return SessionOf(pmysql).FErrno; }
String TMySQLAPIDirect::mysql_error(PMYSQL pmysql) { return SessionOf(pmysql).FError; }
bool TMySQLAPIDirect::mysql_isservererror(PMYSQL pmysql) { return SessionOf(pmysql).FIsServerError; }
String TMySQLAPIDirect::mysql_info(PMYSQL pmysql) { return SessionOf(pmysql).info; }

uint32_t TMySQLAPIDirect::mysql_thread_id(PMYSQL pmysql) {
  return static_cast<uint32_t>(SessionOf(pmysql).threadId);
}

// Throws straight to the caller; nothing is kept on the session, so mysql_errno does not show this
// failure.
String TMySQLAPIDirect::mysql_character_set_name(PMYSQL) {
  throw rtl::ENotSupportedException(u"mysql_character_set_name is not supported by the native client interface");
}

// The argument is ignored and a new session is allocated each time. The caller owns it and gives
// it back through mysql_close.
PMYSQL TMySQLAPIDirect::mysql_init(PMYSQL) { return new TMySqlSession(); }

// Only selects the SSL protocol; the file and cipher texts are not used. SSL settings reach the
// session as an options object through SetOptions.
int TMySQLAPIDirect::mysql_ssl_set(PMYSQL pmysql, const String&, const String&, const String&, const String&,
                                   const String&) {
  SessionOf(pmysql).protocolType = MYSQL_PROTOCOL_SSL;
  return 0;
}

PMYSQL TMySQLAPIDirect::mysql_real_connect(PMYSQL pmysql, const String& host, const String& user,
                                           const String& passwd, const String& db, uint32_t port,
                                           const String& unix_socket, uint32_t clientflag) {
  TMySqlSession& session = SessionOf(pmysql);
  const int failed = RunOn(session, [&] {
    session.Connect(host, user, clientflag, unix_socket, static_cast<Integer>(port), db, passwd);
  });
  // A null return does not free the handle: the caller still holds pmysql, can read the error from
  // it and must pass it to mysql_close.
  return failed != 0 ? nullptr : pmysql;
}

void TMySQLAPIDirect::mysql_close(PMYSQL pmysql) {
  if (pmysql == nullptr) return;
  // Ownership is taken before Close, so the session is deleted when this function returns, after
  // the result set below has been detached.
  std::unique_ptr<TMySqlSession> session(static_cast<TMySqlSession*>(pmysql));
  try {
    session->Close();
  } catch (const rtl::Exception&) {
    // Closing a lost connection has nobody to tell; the handle goes either way.
  }
  // A result may still be held by the caller after the session is gone. Detaching it cuts the link
  // to the session; mysql_fetch_row and mysql_free_result test for a null session before using it.
  if (session->FResultSet != nullptr) session->FResultSet->DetachSession();
  session->FResultSet = nullptr;
}

int TMySQLAPIDirect::mysql_select_db(PMYSQL pmysql, const String& db) {
  TMySqlSession& session = SessionOf(pmysql);
  return RunOn(session, [&] { session.SelectDb(db); });
}

int TMySQLAPIDirect::mysql_real_query(PMYSQL pmysql, const char* q, uint32_t length) {
  TMySqlSession& session = SessionOf(pmysql);
  return RunOn(session, [&] {
    // Thrown inside the guarded block so that a query on an unconnected session comes back as an
    // ordinary error code.
    if (session.net.vio() == nullptr) throw EMySqlException(CR_SERVER_GONE_ERROR);
    {
      // The lock covers building and sending the text only. The reply is read after it is
      // released, so a slow query does not hold up others waiting for the same lock. The text is
      // taken by length, so zero bytes inside it survive.
      std::lock_guard lock(FQueryBufferCS);
      session.SendQuery(AnsiString(q, length));
    }
    session.ReadQueryResult();
  });
}

int TMySQLAPIDirect::mysql_kill(PMYSQL pmysql, uint32_t pid) {
  TMySqlSession& session = SessionOf(pmysql);
  // The thread id goes out as four bytes, lowest first: 0x00012345 becomes 45 23 01 00.
  const TBytes args = {static_cast<rtl::Byte>(pid), static_cast<rtl::Byte>(pid >> 8), static_cast<rtl::Byte>(pid >> 16),
                       static_cast<rtl::Byte>(pid >> 24)};
  return RunOn(session, [&] { session.SimpleCommand(scProcessKill, &args, false); });
}

int TMySQLAPIDirect::mysql_ping(PMYSQL pmysql) {
  TMySqlSession& session = SessionOf(pmysql);
  return RunOn(session, [&] { session.Ping(); });
}

String TMySQLAPIDirect::mysql_get_server_info(PMYSQL pmysql) {
  TMySqlSession& session = SessionOf(pmysql);
  ClearError(session, session.FErrno, session.FError);
  return session.serverVersion;
}

String TMySQLAPIDirect::mysql_get_client_info() { return kClientInfo; }

String TMySQLAPIDirect::mysql_get_host_info(PMYSQL pmysql) {
  TMySqlSession& session = SessionOf(pmysql);
  ClearError(session, session.FErrno, session.FError);
  return session.hostInfo;
}

PMYSQL_RES TMySQLAPIDirect::mysql_use_result(PMYSQL pmysql) {
  TMySqlSession& session = SessionOf(pmysql);
  TMySqlResultSet* result = nullptr;
  // Null has two meanings, told apart by mysql_errno: zero when the command produced no columns,
  // CR_COMMANDS_OUT_OF_SYNC when the session is not waiting to hand out a result.
  RunOn(session, [&] {
    if (session.fields.empty()) return;
    if (session.status != msGetResult) throw OutOfSync(session.status);
    result = new TMySqlResultSet(&session);
    // The session remembers its open result so that mysql_close can detach it. The caller owns the
    // result and releases it with mysql_free_result.
    session.FResultSet = result;
    // With the columns emptied, a second call for the same reply finds none and returns null
    // without an error.
    session.fields.clear();
    session.status = msUseResult;
  });
  return result;
}

int TMySQLAPIDirect::mysql_options(PMYSQL pmysql, TMySqlOption option, int32_t& arg) {
  TMySqlSession& session = SessionOf(pmysql);
  ClearError(session, session.FErrno, session.FError);
  switch (option) {
    case MYSQL_OPT_CONNECT_TIMEOUT: session.connectTimeout = arg; break;
    // The protocol is a single field also written by MYSQL_OPT_PROTOCOL and mysql_ssl_set, so the
    // last of these calls wins. The argument is not looked at here.
    case MYSQL_OPT_NAMED_PIPE: session.protocolType = MYSQL_PROTOCOL_PIPE; break;
    case MYSQL_OPT_PROTOCOL: session.protocolType = static_cast<MYSQL_PROTOCOL_TYPE>(arg); break;
    // Read and write timeouts share one field: setting read to 30 and then write to 60 leaves 60
    // for both.
    case MYSQL_OPT_READ_TIMEOUT:
    case MYSQL_OPT_WRITE_TIMEOUT: session.commandTimeout = arg; break;
    case MYSQL_OPT_LOCAL_INFILE: session.SetLocalInfile(arg != 0); break;
    // Options not handled here are accepted silently and still return 0.
    default: break;
  }
  return 0;
}

int TMySQLAPIDirect::mysql_options(PMYSQL pmysql, TMySqlOption option, const String& arg) {
  TMySqlSession& session = SessionOf(pmysql);
  // The character set is the one text option that has an effect; others are ignored and also
  // return 0.
  if (option == MYSQL_SET_CHARSET_NAME) session.charset = arg;
  return 0;
}

void TMySQLAPIDirect::mysql_free_result(PMYSQL_RES pres) {
  // Takes ownership at once, so the result is deleted on every way out, including the early return
  // for a detached one.
  std::unique_ptr<TMySqlResultSet> result(&ResultOf(pres));
  TMySqlSession* session = result->Session();
  if (session == nullptr) return;
  // The session may already point at a newer result, which must not be forgotten when an older one
  // is freed.
  if (session->FResultSet == result.get()) session->FResultSet = nullptr;
  try {
    // Only this result's rows: further results of the command stay for mysql_next_result.
    if (!result->Eof()) session->FreeQuery();
  } catch (const EMySqlException&) {
    // The failure ended the reply; the session is ready again and the next command reports a lost link.
  }
  result->DetachSession();
}

// The returned row is the result's own binds, overwritten by the next fetch, so values must be
// copied before then. Null means either the end of the rows or a failure; the error number, reset
// to 0 beforehand, tells which.
PMYSQL_ROW TMySQLAPIDirect::mysql_fetch_row(PMYSQL_RES pres) {
  TMySqlResultSet& result = ResultOf(pres);
  TMySqlSession* session = result.Session();
  if (session == nullptr) return nullptr;
  session->FErrno = 0;
  try {
    return result.Fetch(&result.Binds()) ? &result.Binds() : nullptr;
  } catch (const EMySqlException& e) {
    Keep(*session, e);
    AfterFetchError(*session);
    return nullptr;
  }
}

uint8_t TMySQLAPIDirect::mysql_more_results(PMYSQL pmysql) { return SessionOf(pmysql).MoreResults() ? 1 : 0; }

// Returns 0 when another result was read, -1 when there is none, and otherwise the error number.
// The current result must be finished first, because a status other than msReady is refused.
int TMySQLAPIDirect::mysql_next_result(PMYSQL pmysql) {
  TMySqlSession& session = SessionOf(pmysql);
  bool more = false;
  const int failed = RunOn(session, [&] {
    if (session.status != msReady) throw OutOfSync(session.status);
    // Drops the previous command's count, so mysql_affected_rows gives the all-ones value, not a
    // stale number, unless reading the next reply sets a new one.
    session.affectedRows = UINT64_MAX;
    more = session.MoreResults();
    if (more) session.ReadQueryResult();
  });
  if (failed != 0) return failed;
  return more ? 0 : -1;
}

// The statement keeps its link to this session, and the caller releases it with mysql_stmt_close.
PMYSQL_STMT TMySQLAPIDirect::mysql_stmt_init(PMYSQL pmysql) { return new TMySqlStmt(&SessionOf(pmysql)); }

int TMySQLAPIDirect::mysql_stmt_prepare(PMYSQL_STMT pstmt, const char* query, uint32_t length) {
  TMySqlStmt& stmt = StmtOf(pstmt);
  return RunOn(stmt, [&] {
    // The same lock that mysql_real_query takes, but held here for the whole of Prepare and not
    // just for the sending.
    std::lock_guard lock(FQueryBufferCS);
    stmt.Prepare(query, static_cast<Integer>(length));
  });
}

uint32_t TMySQLAPIDirect::mysql_stmt_param_count(PMYSQL_STMT pstmt) {
  return static_cast<uint32_t>(StmtOf(pstmt).ParamCount());
}

uint32_t TMySQLAPIDirect::mysql_stmt_field_count(PMYSQL_STMT pstmt) {
  return static_cast<uint32_t>(StmtOf(pstmt).FieldCount());
}

// The handle is gone afterwards, so errors must be read before this call.
uint8_t TMySQLAPIDirect::mysql_stmt_close(PMYSQL_STMT pstmt) {
  delete &StmtOf(pstmt);
  return 0;
}

uint8_t TMySQLAPIDirect::mysql_stmt_free_result(PMYSQL_STMT pstmt) {
  TMySqlStmt& stmt = StmtOf(pstmt);
  return static_cast<uint8_t>(RunOn(stmt, [&] { stmt.FreeResult(); }));
}

uint32_t TMySQLAPIDirect::mysql_stmt_errno(PMYSQL_STMT pstmt) { return StmtOf(pstmt).Ferrno; }
String TMySQLAPIDirect::mysql_stmt_error(PMYSQL_STMT pstmt) { return StmtOf(pstmt).Ferror; }
bool TMySQLAPIDirect::mysql_stmt_isservererror(PMYSQL_STMT pstmt) { return StmtOf(pstmt).FIsServerError; }

uint8_t TMySQLAPIDirect::mysql_stmt_send_long_data(PMYSQL_STMT pstmt, uint32_t param_number, const char* data,
                                                   uint32_t length) {
  TMySqlStmt& stmt = StmtOf(pstmt);
  return static_cast<uint8_t>(
      RunOn(stmt, [&] { stmt.SendLongData(static_cast<Integer>(param_number), data, static_cast<Integer>(length)); }));
}

// Hands out the same result set whose binds _mysql_stmt_fetch_value_ptr reads.
PMYSQL_RES TMySQLAPIDirect::mysql_stmt_result_metadata(PMYSQL_STMT pstmt) { return StmtOf(pstmt).Result(); }

uint64_t TMySQLAPIDirect::mysql_stmt_affected_rows(PMYSQL_STMT pstmt) { return StmtOf(pstmt).AffectedRows(); }

// There is no library file to open, so checking comes down to settling the version as that of the
// direct client.
void TMySQLAPIDirect::CheckMySQLLib() { settleClientVersion(kClientInfo, cvDirect); }

// Reads a row by index into the same binds that mysql_fetch_row fills, replacing whatever row was
// there. Returns null for a detached result or a failure; unlike mysql_fetch_row it leaves the
// session status alone after an error.
PMYSQL_ROW TMySQLAPIDirect::_mysql_read_row(PMYSQL_RES pres, Integer Index) {
  TMySqlResultSet& result = ResultOf(pres);
  TMySqlSession* session = result.Session();
  if (session == nullptr) return nullptr;
  try {
    result.ReadRow(&result.Binds(), Index);
    return &result.Binds();
  } catch (const EMySqlException& e) {
    Keep(*session, e);
    return nullptr;
  }
}

int TMySQLAPIDirect::_mysql_fetch_options(PMYSQL_RES pres, TMySqlFecthOption option, Integer arg) {
  VELMORA_ASSERT(option == foKeepRowCount, u"Unknown fetch option");
  TMySqlSession* session = ResultOf(pres).Session();
  // The row count lives on the session's connection, not on the result, and is written only when
  // it changes. For a detached result the request is ignored.
  if (session != nullptr && arg != session->net.GetRowCount()) session->net.SetRowCount(arg);
  return 0;
}

TMYSQL_FIELD TMySQLAPIDirect::_mysql_fetch_field_direct(PMYSQL_RES pres, uint32_t fieldnr, bool Unicode) {
  TMySqlResultSet& result = ResultOf(pres);
  VELMORA_ASSERT(fieldnr < result.Fields().size(), u"Column index out of range");
  const TMySqlFieldInfo& info = result.Fields()[fieldnr];
  TMYSQL_FIELD field;
  field.Name = info.Name;
  // OrgName falls back to the shown name when the server sent none, so callers can rely on it
  // being filled whenever Name is.
  field.OrgName = info.OrgName.empty() ? info.Name : info.OrgName;
  field.Table = info.Table;
  field.OrgTable = info.OrgTable;
  field.Flags = static_cast<uint32_t>(info.Flags);
  field.MyType = info.MyType;
  field.Decimals = static_cast<uint32_t>(info.Scale);
  field.CharsetNr = info.CharsetNr;
  field.LengthInBytes = info.Length;
  // Servers before protocol 4.1 count characters, not bytes, in their column lengths.
  const bool countsCharacters = result.Session() != nullptr && !result.Session()->Protocol41();
  if (Unicode && !field.Table.empty() && countsCharacters) {
    switch (field.MyType) {
      case FIELD_TYPE_VARCHAR: case FIELD_TYPE_JSON: case FIELD_TYPE_ENUM: case FIELD_TYPE_SET:
      case FIELD_TYPE_VAR_STRING: case FIELD_TYPE_STRING:
        // Three bytes is the most a character takes in MySQL's utf8, so a reported length of 20
        // becomes 60. Columns without a table name and non-text types keep their length.
        field.LengthInBytes *= 3;
        break;
      default: break;
    }
  }
  return field;
}

void TMySQLAPIDirect::_mysql_fetch_lengths(PMYSQL_RES pres, TLenArr& Lens) {
  _mysql_stmt_fetch_lengths(&ResultOf(pres).Binds(), Lens);
}

bool TMySQLAPIDirect::_mysql_fetch_value_is_null(PMYSQL_ROW row, uint32_t fieldnr) {
  return ItemOf(row, fieldnr).IsNull;
}

// Returns null when the item holds no bytes, otherwise a pointer into the row's buffer that holds
// good only until the next fetch.
const void* TMySQLAPIDirect::_mysql_fetch_value_ptr(PMYSQL_RES, PMYSQL_ROW row, uint32_t fieldnr) {
  return ItemOf(row, fieldnr).Offset == 0 ? nullptr : ValueOf(row, fieldnr);
}

// Checks the target range before writing: Off 8 with Len 4 needs a buffer of at least 12 bytes.
// Adding as size_t keeps two large values from overflowing Integer.
void TMySQLAPIDirect::_mysql_fetch_value_to_buff(PMYSQL_ROW row, uint32_t fieldnr, rtl::TBytes& Buff, Integer Off,
                                                 Integer Len) {
  VELMORA_ASSERT(Off >= 0 && Len >= 0 && static_cast<std::size_t>(Off) + static_cast<std::size_t>(Len) <= Buff.size(),
                 u"The value does not fit the buffer");
  _mysql_fetch_value_to_buff(row, fieldnr, Buff.data() + Off, Len);
}

void TMySQLAPIDirect::_mysql_fetch_value_to_buff(PMYSQL_ROW row, uint32_t fieldnr, void* pBuff, Integer Len) {
  const TMySqlBind& item = ItemOf(row, fieldnr);
  // Reading past the value would read past the row packet.
  VELMORA_ASSERT(Len <= item.Length || item.Offset == 0, u"The value is shorter than the length asked for");
  // For an item without bytes nothing is copied and the target keeps its old contents.
  if (item.Offset != 0 && Len > 0) std::memcpy(pBuff, ValueOf(row, fieldnr), static_cast<std::size_t>(Len));
}

// The terminator goes after the copied bytes, so the buffer needs Len + 1 bytes: for Len 5 it is
// written at index 5.
void TMySQLAPIDirect::_mysql_fetch_value_to_str(PMYSQL_ROW row, uint32_t fieldnr, void* pBuff, Integer Len) {
  _mysql_fetch_value_to_buff(row, fieldnr, pBuff, Len);
  static_cast<char*>(pBuff)[std::max(Len, 0)] = '\0';
}

// Gives back the start of the whole row buffer and sets Off to the value's place in it. Nulls are
// not singled out, so the caller asks _mysql_fetch_value_is_null first.
const void* TMySQLAPIDirect::_mysql_fetch_value_arr(PMYSQL_ROW row, uint32_t fieldnr, Integer& Off, Integer) {
  Off = ItemOf(row, fieldnr).Offset;
  return static_cast<TMySqlBinds*>(row)->Buffer;
}

// A null and an empty value both come back as an empty string; only _mysql_fetch_value_is_null
// tells them apart.
AnsiString TMySQLAPIDirect::_mysql_fetch_value_str(PMYSQL_ROW row, uint32_t fieldnr) {
  const TMySqlBind& item = ItemOf(row, fieldnr);
  if (item.IsNull) return AnsiString();
  return AnsiString(reinterpret_cast<const char*>(ValueOf(row, fieldnr)), static_cast<std::size_t>(item.Length));
}

// Returns the statement's fetch outcome, or the error number on failure. The error is kept on the
// statement, yet the session's status must be settled too, because the failed reply was being read
// through it.
int TMySQLAPIDirect::_mysql_stmt_fetch(PMYSQL_STMT pstmt, PMYSQL_ROW& row) {
  TMySqlStmt& stmt = StmtOf(pstmt);
  TMySqlBinds* binds = nullptr;
  int outcome = MYSQL_NO_DATA;
  const int failed = RunOn(stmt, [&] { outcome = stmt.Fetch(binds); });
  row = binds;
  if (failed != 0) {
    if (stmt.Session() != nullptr) AfterFetchError(*stmt.Session());
    return failed;
  }
  return outcome;
}

int TMySQLAPIDirect::_mysql_stmt_execute(PMYSQL_STMT pstmt, TParamDescs* Params, bool Unicode) {
  TMySqlStmt& stmt = StmtOf(pstmt);
  return RunOn(stmt, [&] { stmt.Execute(Params, Unicode); });
}

// The caller's binds are not used: the statement binds its own, and _mysql_stmt_fetch hands them
// out as the row.
uint8_t TMySQLAPIDirect::_mysql_stmt_bind_result(PMYSQL_STMT pstmt, TMYSQL_BINDS&) {
  TMySqlStmt& stmt = StmtOf(pstmt);
  return static_cast<uint8_t>(RunOn(stmt, [&] { stmt.BindResult(); }));
}

// Lens may be longer than the row; with three columns and five entries, the last two stay
// untouched.
void TMySQLAPIDirect::_mysql_stmt_fetch_lengths(PMYSQL_ROW prow, TLenArr& Lens) {
  VELMORA_ASSERT(prow != nullptr, u"A row handle is needed");
  const auto& items = static_cast<TMySqlBinds*>(prow)->Items;
  VELMORA_ASSERT(Lens.size() >= items.size(), u"The length array is shorter than the row");
  for (std::size_t i = 0; i < items.size(); ++i) Lens[i] = static_cast<uint32_t>(items[i].Length);
}

// Reads from the result's current binds, so a row must have been fetched first. A statement
// without a result set fails the assertion.
const void* TMySQLAPIDirect::_mysql_stmt_fetch_value_ptr(PMYSQL_STMT pstmt, uint32_t fieldnr) {
  TMySqlResultSet* result = StmtOf(pstmt).Result();
  VELMORA_ASSERT(result != nullptr, u"The statement has no rows");
  return _mysql_fetch_value_ptr(result, &result->Binds(), fieldnr);
}

// The server status is a 16-bit set of flags; the mask drops anything above it, so 0x10002 is
// reported as 0x0002.
uint32_t TMySQLAPIDirect::_mysql_server_status(PMYSQL pmysql) {
  return static_cast<uint32_t>(SessionOf(pmysql).serverStatus) & 0xFFFF;
}

void TMySQLAPIDirect::SetIOHandler(PMYSQL pmysql, TCRIOHandler* Value) { SessionOf(pmysql).SetIOHandler(Value); }

// The three pointers are passed on as given, and a null is not filtered out here.
void TMySQLAPIDirect::SetOptions(PMYSQL pmysql, THttpOptions* HttpOptions, TSSLOptions* SSLOptions,
                                 TProxyOptions* ProxyOptions) {
  TMySqlSession& session = SessionOf(pmysql);
  session.SetHttpOptions(HttpOptions);
  session.SetSSLOptions(SSLOptions);
  session.SetProxyOptions(ProxyOptions);
}

void TMySQLAPIDirect::SetIPVersion(PMYSQL pmysql, TIPVersion Value) { SessionOf(pmysql).SetIPVersion(Value); }

void TMySQLAPIDirect::SetOnDialogAuthPlugin(PMYSQL pmysql, TMyDialogAuthPluginEvent Value) {
  SessionOf(pmysql).SetOnDialogAuthPlugin(std::move(Value));
}

void TMySQLAPIDirect::SetIsUTF8(PMYSQL pmysql, bool Value) { SessionOf(pmysql).SetIsUTF8(Value); }

}  // namespace velmora::dac
