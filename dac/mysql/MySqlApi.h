#pragma once
// The client interface: the one set of mysql_* operations through which the provider talks to a
// server, whichever back end carries them out.
//
// Convention of every back end: an operation that fails returns nil (handle results) or a
// non-zero status and leaves the error number and text on its handle, to be read with
// mysql_errno/mysql_error (mysql_stmt_errno/mysql_stmt_error for a statement). Errors of the
// operations are never raised here. An operation a back end does not carry out raises an
// Exception "Abstract Error".

#include <cstdint>
#include <mutex>
#include <vector>

#include "dac/mysql/MyCall.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

class TParamDescs;

// Opaque handles owned by the back end that created them.
using PMYSQL = void*;       // client handle, from mysql_init
using PMYSQL_RES = void*;   // result handle, from mysql_use_result
using PMYSQL_STMT = void*;  // statement handle, from mysql_stmt_init
using PMYSQL_ROW = void*;   // row handle, from mysql_fetch_row or _mysql_stmt_fetch

using TLenArr = std::vector<uint32_t>;
enum TMySqlFecthOption { foKeepRowCount };

// Bind record of the C client library before version 5.0.3.
struct MYSQL_BIND {
  unsigned long* length = nullptr;
  char* is_null = nullptr;
  void* buffer = nullptr;
  int buffer_type = 0;
  unsigned long buffer_length = 0;
  unsigned char* inter_buffer = nullptr;
  unsigned long offset = 0;
  unsigned long internal_length = 0;
  unsigned int param_number = 0;
  unsigned int pack_length = 0;
  char is_unsigned = 0;
  char long_data_used = 0;
  char is_null_value = 0;
  void* store_param_func = nullptr;
  void* fetch_result = nullptr;
  void* skip_result = nullptr;
};

// The same record in the layout of client libraries from 5.0.3 on.
struct MYSQL_BIND503 {
  unsigned long* length = nullptr;
  char* is_null = nullptr;
  void* buffer = nullptr;
  char* error = nullptr;
  unsigned char* row_ptr = nullptr;
  void* store_param_func = nullptr;
  void* fetch_result = nullptr;
  void* skip_result = nullptr;
  unsigned long buffer_length = 0;
  unsigned long offset = 0;
  unsigned long length_value = 0;
  unsigned int param_number = 0;
  unsigned int pack_length = 0;
  int buffer_type = 0;
  char error_value = 0;
  char is_unsigned = 0;
  char long_data_used = 0;
  char is_null_value = 0;
  void* extension = nullptr;
};

// Date and time structure of the C client library, exchanged through bind records.
enum enum_mysql_timestamp_type {
  MYSQL_TIMESTAMP_NONE = -2,
  MYSQL_TIMESTAMP_ERROR = -1,
  MYSQL_TIMESTAMP_DATE = 0,
  MYSQL_TIMESTAMP_DATETIME = 1,
  MYSQL_TIMESTAMP_TIME = 2
};
struct MYSQL_TIME {
  unsigned int year = 0;
  unsigned int month = 0;
  unsigned int day = 0;
  unsigned int hour = 0;
  unsigned int minute = 0;
  unsigned int second = 0;
  unsigned long second_part = 0;
  char neg = 0;
  enum_mysql_timestamp_type time_type = MYSQL_TIMESTAMP_NONE;
};

using TMYSQL_BINDS = std::vector<MYSQL_BIND>;
using TMYSQL_BINDS503 = std::vector<MYSQL_BIND503>;

// The base class carries the behaviour shared by back ends (row access as arrays of value
// pointers, bind-record layouts, the client generation); the rest raises "Abstract Error".
// Back ends are process-wide objects used by every connection and thread: they keep no state of
// a call outside the handles.
class TMySQLAPI : public rtl::TObject {
 public:
  TMySQLAPI() = default;
  ~TMySQLAPI() override = default;

  const String& ClientVer() const { return FClientVer; }
  TClientStructVer ClientStructVer() const { return FClientStructVer; }

  // Connection and session.
  virtual uint32_t mysql_num_fields(PMYSQL_RES pres);
  virtual void* mysql_fetch_field_direct(PMYSQL_RES pres, uint32_t fieldnr);
  virtual uint32_t mysql_field_count(PMYSQL pmysql);
  virtual uint64_t mysql_affected_rows(PMYSQL pmysql);
  virtual uint64_t mysql_insert_id(PMYSQL pmysql);
  virtual uint32_t mysql_errno(PMYSQL pmysql);
  virtual String mysql_error(PMYSQL pmysql);
  virtual bool mysql_isservererror(PMYSQL pmysql) = 0;
  virtual String mysql_info(PMYSQL pmysql);
  virtual uint32_t mysql_thread_id(PMYSQL pmysql);
  virtual String mysql_character_set_name(PMYSQL pmysql);
  virtual PMYSQL mysql_init(PMYSQL pmysql);
  // Returns 0 and does nothing unless a back end needs the files itself.
  virtual int mysql_ssl_set(PMYSQL pmysql, const String& key, const String& cert, const String& ca,
                            const String& capath, const String& cipher);
  virtual PMYSQL mysql_real_connect(PMYSQL pmysql, const String& host, const String& user, const String& passwd,
                                    const String& db, uint32_t port, const String& unix_socket, uint32_t clientflag);
  virtual void mysql_close(PMYSQL pmysql);
  virtual int mysql_select_db(PMYSQL pmysql, const String& db);
  virtual int mysql_real_query(PMYSQL pmysql, const char* q, uint32_t length);
  virtual int mysql_kill(PMYSQL pmysql, uint32_t pid);
  virtual int mysql_ping(PMYSQL pmysql);
  virtual String mysql_get_server_info(PMYSQL pmysql);
  virtual String mysql_get_client_info();
  virtual String mysql_get_host_info(PMYSQL pmysql);
  virtual PMYSQL_RES mysql_use_result(PMYSQL pmysql);
  virtual int mysql_options(PMYSQL pmysql, TMySqlOption option, int32_t& arg);
  virtual int mysql_options(PMYSQL pmysql, TMySqlOption option, const String& arg);
  virtual void mysql_free_result(PMYSQL_RES pres);
  virtual PMYSQL_ROW mysql_fetch_row(PMYSQL_RES pres);
  // The library's value lengths of the current row, one unsigned long per column.
  virtual const unsigned long* mysql_fetch_lengths(PMYSQL_RES pres);
  virtual int mysql_server_init(int argc, char** argv, char** groups);
  virtual void mysql_server_end();

  // Prepared statements and multiple results.
  virtual PMYSQL_STMT mysql_stmt_init(PMYSQL pmysql);
  virtual int mysql_stmt_prepare(PMYSQL_STMT pstmt, const char* query, uint32_t length);
  virtual int mysql_stmt_execute(PMYSQL_STMT pstmt);
  virtual uint32_t mysql_stmt_param_count(PMYSQL_STMT pstmt);
  virtual uint8_t mysql_stmt_bind_param(PMYSQL_STMT pstmt, void* bnd);
  virtual uint8_t mysql_stmt_bind_result(PMYSQL_STMT pstmt, void* bnd);
  virtual uint32_t mysql_stmt_field_count(PMYSQL_STMT pstmt);
  virtual uint8_t mysql_stmt_close(PMYSQL_STMT pstmt);
  virtual uint8_t mysql_stmt_free_result(PMYSQL_STMT pstmt);
  virtual uint32_t mysql_stmt_errno(PMYSQL_STMT pstmt);
  virtual String mysql_stmt_error(PMYSQL_STMT pstmt);
  virtual bool mysql_stmt_isservererror(PMYSQL_STMT pstmt) = 0;
  // 0 a row, 100 no more rows, other values errors.
  virtual int mysql_stmt_fetch(PMYSQL_STMT pstmt);
  virtual int mysql_stmt_fetch_column(PMYSQL_STMT pstmt, void* bind, uint32_t column, uint32_t offset);
  virtual uint8_t mysql_stmt_send_long_data(PMYSQL_STMT pstmt, uint32_t param_number, const char* data,
                                            uint32_t length);
  virtual PMYSQL_RES mysql_stmt_result_metadata(PMYSQL_STMT pstmt);
  virtual PMYSQL_RES mysql_stmt_param_metadata(PMYSQL_STMT pstmt);
  virtual uint64_t mysql_stmt_affected_rows(PMYSQL_STMT pstmt);
  // Non-zero when another result of the last command follows.
  virtual uint8_t mysql_more_results(PMYSQL pmysql);
  // 0 the next result is ready, -1 no more results, above 0 an error.
  virtual int mysql_next_result(PMYSQL pmysql);

  // Library. CheckMySQLLib loads the back end when needed and settles ClientVer and
  // ClientStructVer; raises "Invalid client version" for a client generation it does not know.
  // The object is shared by the process: callers hold LibraryLock() around the calls below.
  virtual bool LoadedMySQLLib();
  virtual void LoadMySQLLib();
  virtual void FreeMySQLLib();
  virtual void CheckMySQLLib();
  static std::mutex& LibraryLock();

  // Fetch helpers: rows and statements without knowing how a back end keeps them.
  virtual PMYSQL_ROW _mysql_read_row(PMYSQL_RES pres, rtl::Integer Index);
  virtual int _mysql_fetch_options(PMYSQL_RES pres, TMySqlFecthOption option, rtl::Integer arg);
  virtual TMYSQL_FIELD _mysql_fetch_field_direct(PMYSQL_RES pres, uint32_t fieldnr, bool Unicode);
  // Lens must hold at least mysql_num_fields entries.
  virtual void _mysql_fetch_lengths(PMYSQL_RES pres, TLenArr& Lens);
  virtual bool _mysql_fetch_value_is_null(PMYSQL_ROW row, uint32_t fieldnr);
  // Nil for a NULL value.
  virtual const void* _mysql_fetch_value_ptr(PMYSQL_RES pres, PMYSQL_ROW row, uint32_t fieldnr);
  virtual void _mysql_fetch_value_to_buff(PMYSQL_ROW row, uint32_t fieldnr, rtl::TBytes& Buff, rtl::Integer Off,
                                          rtl::Integer Len);
  virtual void _mysql_fetch_value_to_buff(PMYSQL_ROW row, uint32_t fieldnr, void* pBuff, rtl::Integer Len);
  virtual void _mysql_fetch_value_to_str(PMYSQL_ROW row, uint32_t fieldnr, void* pBuff, rtl::Integer Len);
  // A buffer that holds the value at Off.
  virtual const void* _mysql_fetch_value_arr(PMYSQL_ROW row, uint32_t fieldnr, rtl::Integer& Off, rtl::Integer Len);
  virtual AnsiString _mysql_fetch_value_str(PMYSQL_ROW row, uint32_t fieldnr);
  virtual int _mysql_stmt_fetch(PMYSQL_STMT pstmt, PMYSQL_ROW& row);
  // Binds the parameter values and executes; Unicode sends text as UTF-8.
  virtual int _mysql_stmt_execute(PMYSQL_STMT pstmt, TParamDescs* Params, bool Unicode);
  virtual uint8_t _mysql_stmt_bind_param(PMYSQL_STMT pstmt, TMYSQL_BINDS& bnds);
  virtual uint8_t _mysql_stmt_bind_result(PMYSQL_STMT pstmt, TMYSQL_BINDS& bnds);
  virtual int _mysql_stmt_fetch_column(PMYSQL_STMT pstmt, TMYSQL_BINDS& bnds, uint32_t column, uint32_t offset);
  virtual void _mysql_stmt_fetch_lengths(PMYSQL_ROW prow, TLenArr& Lens);
  virtual const void* _mysql_stmt_fetch_value_ptr(PMYSQL_STMT pstmt, uint32_t fieldnr);
  // Status word of the server's last OK or EOF packet (SERVER_STATUS_* flags).
  virtual uint32_t _mysql_server_status(PMYSQL pmysql);
  // False for a back end that cannot read the status word: the connection keeps what it found
  // at connect instead.
  virtual bool ServerStatusKnown() const { return true; }

  // Read and write time-out of the handle in seconds; 0 stands for one year. Only the client
  // generations that know the options (cvDirect, cv410, cv411) get them.
  void SetTimeout(PMYSQL pmysql, rtl::Integer Timeout);

 protected:
  // Connects on other threads read the version fields without a lock: an equal value is
  // never written again, and the first write runs under the connection's library lock.
  void settleClientVersion(const String& Version, TClientStructVer Generation);

  String FClientVer;
  TClientStructVer FClientStructVer = cvDirect;

 private:
  // Client libraries from 5.0.3 on take the later bind layout.
  bool usesBind503() const;
};

// 31,536,000 s: the time-out that stands for "no time-out".
constexpr rtl::Integer MYSQL_TIMEOUT_FOREVER = 365 * 24 * 60 * 60;

// Client structure generation of a client version text; raises "Invalid client version".
TClientStructVer ClientStructVerOf(const String& clientVer);

// MySQL field type under which a value of the internal data type goes to the server; asserts
// "Invalid internal field type $%X (%d)" for a type that has none.
TMySqlFieldType MySqlWireType(rtl::Word DataType);
// The assertion "Invalid internal field type $%X (%d)" for a data type that cannot go to the server.
[[noreturn]] void InvalidInternalFieldType(rtl::Word DataType);

}  // namespace velmora::dac
