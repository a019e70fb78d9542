#pragma once
// The client interface on the native protocol: a client handle is a TMySqlSession, a result
// handle a TMySqlResultSet, a statement handle a TMySqlStmt, a row handle the TMySqlBinds of a
// result.
//
// Operations that can fail clear the handle's error, run the protocol code and keep an
// EMySqlException as error number, text and server flag on the handle (nil or the error number
// as the result); every other exception passes through. A nil handle where one is needed is an
// assertion.

#include "dac/mysql/MySqlApi.h"
#include "dac/mysql/MySqlSession.h"
#include "platform/rtl/Threads.h"

namespace velmora::dac {

class TMySQLAPIDirect : public TMySQLAPI {
 public:
  uint32_t mysql_num_fields(PMYSQL_RES pres) override;
  uint32_t mysql_field_count(PMYSQL pmysql) override;
  // UINT64_MAX (-1) after mysql_next_result found no further result.
  uint64_t mysql_affected_rows(PMYSQL pmysql) override;
  uint64_t mysql_insert_id(PMYSQL pmysql) override;
  uint32_t mysql_errno(PMYSQL pmysql) override;
  String mysql_error(PMYSQL pmysql) override;
  bool mysql_isservererror(PMYSQL pmysql) override;
  String mysql_info(PMYSQL pmysql) override;
  uint32_t mysql_thread_id(PMYSQL pmysql) override;
  // Raises ENotSupportedException: the session reports no character set of its own.
  String mysql_character_set_name(PMYSQL pmysql) override;
  PMYSQL mysql_init(PMYSQL pmysql) override;
  // Switches the handle to TLS; the files come from the SSL options (SetOptions).
  int mysql_ssl_set(PMYSQL pmysql, const String& key, const String& cert, const String& ca, const String& capath,
                    const String& cipher) override;
  PMYSQL mysql_real_connect(PMYSQL pmysql, const String& host, const String& user, const String& passwd,
                            const String& db, uint32_t port, const String& unix_socket, uint32_t clientflag) override;
  // Frees the session; a lost connection raises nothing. A streaming result still attached
  // forgets the session, so that freeing it later is safe.
  void mysql_close(PMYSQL pmysql) override;
  int mysql_select_db(PMYSQL pmysql, const String& db) override;
  int mysql_real_query(PMYSQL pmysql, const char* q, uint32_t length) override;
  int mysql_kill(PMYSQL pmysql, uint32_t pid) override;
  int mysql_ping(PMYSQL pmysql) override;
  String mysql_get_server_info(PMYSQL pmysql) override;
  // "8.0.0 Direct", also before any connection.
  String mysql_get_client_info() override;
  String mysql_get_host_info(PMYSQL pmysql) override;
  // Nil without an error when the statement returned no rows or its rows were handed out
  // already; 2014 when the rows were discarded.
  PMYSQL_RES mysql_use_result(PMYSQL pmysql) override;
  int mysql_options(PMYSQL pmysql, TMySqlOption option, int32_t& arg) override;
  int mysql_options(PMYSQL pmysql, TMySqlOption option, const String& arg) override;
  // Discards the unread rows of the result; further results of the command stay readable.
  void mysql_free_result(PMYSQL_RES pres) override;
  // Nil at the end of the rows (mysql_errno 0) or on a failure (mysql_errno set).
  PMYSQL_ROW mysql_fetch_row(PMYSQL_RES pres) override;

  PMYSQL_STMT mysql_stmt_init(PMYSQL pmysql) override;
  int mysql_stmt_prepare(PMYSQL_STMT pstmt, const char* query, uint32_t length) override;
  uint32_t mysql_stmt_param_count(PMYSQL_STMT pstmt) override;
  uint32_t mysql_stmt_field_count(PMYSQL_STMT pstmt) override;
  // Frees the statement, which closes it on the server.
  uint8_t mysql_stmt_close(PMYSQL_STMT pstmt) override;
  uint8_t mysql_stmt_free_result(PMYSQL_STMT pstmt) override;
  uint32_t mysql_stmt_errno(PMYSQL_STMT pstmt) override;
  String mysql_stmt_error(PMYSQL_STMT pstmt) override;
  bool mysql_stmt_isservererror(PMYSQL_STMT pstmt) override;
  uint8_t mysql_stmt_send_long_data(PMYSQL_STMT pstmt, uint32_t param_number, const char* data,
                                    uint32_t length) override;
  // The statement's own result set: owned by the statement, never given to mysql_free_result;
  // nil without columns.
  PMYSQL_RES mysql_stmt_result_metadata(PMYSQL_STMT pstmt) override;
  uint64_t mysql_stmt_affected_rows(PMYSQL_STMT pstmt) override;
  uint8_t mysql_more_results(PMYSQL pmysql) override;
  int mysql_next_result(PMYSQL pmysql) override;

  void CheckMySQLLib() override;

  // Rows by ring slot: foKeepRowCount sets how many received rows stay addressable.
  PMYSQL_ROW _mysql_read_row(PMYSQL_RES pres, rtl::Integer Index) override;
  int _mysql_fetch_options(PMYSQL_RES pres, TMySqlFecthOption option, rtl::Integer arg) override;
  TMYSQL_FIELD _mysql_fetch_field_direct(PMYSQL_RES pres, uint32_t fieldnr, bool Unicode) override;
  void _mysql_fetch_lengths(PMYSQL_RES pres, TLenArr& Lens) override;
  bool _mysql_fetch_value_is_null(PMYSQL_ROW row, uint32_t fieldnr) override;
  const void* _mysql_fetch_value_ptr(PMYSQL_RES pres, PMYSQL_ROW row, uint32_t fieldnr) override;
  void _mysql_fetch_value_to_buff(PMYSQL_ROW row, uint32_t fieldnr, rtl::TBytes& Buff, rtl::Integer Off,
                                  rtl::Integer Len) override;
  void _mysql_fetch_value_to_buff(PMYSQL_ROW row, uint32_t fieldnr, void* pBuff, rtl::Integer Len) override;
  // Copies Len bytes and a zero byte after them: pBuff holds at least Len + 1 bytes.
  void _mysql_fetch_value_to_str(PMYSQL_ROW row, uint32_t fieldnr, void* pBuff, rtl::Integer Len) override;
  // The row buffer, with the value at Off.
  const void* _mysql_fetch_value_arr(PMYSQL_ROW row, uint32_t fieldnr, rtl::Integer& Off, rtl::Integer Len) override;
  AnsiString _mysql_fetch_value_str(PMYSQL_ROW row, uint32_t fieldnr) override;
  // 0 with the row, 100 at the end, else the error number.
  int _mysql_stmt_fetch(PMYSQL_STMT pstmt, PMYSQL_ROW& row) override;
  int _mysql_stmt_execute(PMYSQL_STMT pstmt, TParamDescs* Params, bool Unicode) override;
  uint8_t _mysql_stmt_bind_result(PMYSQL_STMT pstmt, TMYSQL_BINDS& bnds) override;
  void _mysql_stmt_fetch_lengths(PMYSQL_ROW prow, TLenArr& Lens) override;
  const void* _mysql_stmt_fetch_value_ptr(PMYSQL_STMT pstmt, uint32_t fieldnr) override;
  uint32_t _mysql_server_status(PMYSQL pmysql) override;

  // Native-only settings, given right after mysql_init; the session does not own them.
  void SetIOHandler(PMYSQL pmysql, TCRIOHandler* Value);
  void SetOptions(PMYSQL pmysql, THttpOptions* HttpOptions, TSSLOptions* SSLOptions, TProxyOptions* ProxyOptions);
  void SetIPVersion(PMYSQL pmysql, TIPVersion Value);
  void SetOnDialogAuthPlugin(PMYSQL pmysql, TMyDialogAuthPluginEvent Value);
  // How server error texts are decoded.
  void SetIsUTF8(PMYSQL pmysql, bool Value);

 private:
  // Held while a query text is sent and for a whole prepare exchange, not while results are read.
  rtl::TCriticalSection FQueryBufferCS;
};

// The process-wide native client interface.
TMySQLAPIDirect& MySQLAPIDirect();

}  // namespace velmora::dac
