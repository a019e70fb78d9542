/*
 * Carries out the client interface by forwarding calls to a MariaDB client library loaded at run
 * time. CheckMySQLLib loads the library, LoadMySQLLib fills a table of function pointers, and the
 * wrappers call through that table by way of invoke, which raises an exception when a pointer is
 * nil. Prepared execution turns parameter descriptions into bind records, binds them and executes
 * within one call. The process shares one object, so the pointer table and the cache of statement
 * descriptions are common to its threads; a mutex guards the cache, while loading and unloading
 * rely on the caller holding LibraryLock().
 */
#include "dac/mysql/MySqlApiClient.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "dac/access/CRConnectionPool.h"
#include "dac/access/CRAccessParams.h"
#include "dac/core/MemData.h"
#include "dac/mysql/MySqlLiterals.h"
#include "dac/mysql/MySqlStmt.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

// The library's published structures and prototypes: the entry points take exactly these types,
// and our own copies of the bind, time and field records are checked against them below.
#include <mariadb/mysql.h>

namespace velmora::dac {

using rtl::AnsiToString;
using rtl::Integer;

// Our records are exchanged with the library as they are, so they must be its layouts.
static_assert(sizeof(MYSQL_BIND503) == sizeof(::MYSQL_BIND));
// Equal sizes alone would not notice two fields of the same width that changed places, so the
// offsets are compared as well.
static_assert(offsetof(MYSQL_BIND503, length) == offsetof(::MYSQL_BIND, length));
static_assert(offsetof(MYSQL_BIND503, is_null) == offsetof(::MYSQL_BIND, is_null));
static_assert(offsetof(MYSQL_BIND503, buffer) == offsetof(::MYSQL_BIND, buffer));
static_assert(offsetof(MYSQL_BIND503, error) == offsetof(::MYSQL_BIND, error));
static_assert(offsetof(MYSQL_BIND503, buffer_length) == offsetof(::MYSQL_BIND, buffer_length));
static_assert(offsetof(MYSQL_BIND503, offset) == offsetof(::MYSQL_BIND, offset));
static_assert(offsetof(MYSQL_BIND503, buffer_type) == offsetof(::MYSQL_BIND, buffer_type));
static_assert(offsetof(MYSQL_BIND503, is_unsigned) == offsetof(::MYSQL_BIND, is_unsigned));
static_assert(offsetof(MYSQL_BIND503, is_null_value) == offsetof(::MYSQL_BIND, is_null_value));
// TimeOf fills our record and the bind passes its address to the library, which reads it as its
// own structure.
static_assert(sizeof(MYSQL_TIME) == sizeof(::MYSQL_TIME));
static_assert(offsetof(MYSQL_TIME, hour) == offsetof(::MYSQL_TIME, hour));
static_assert(offsetof(MYSQL_TIME, second_part) == offsetof(::MYSQL_TIME, second_part));
static_assert(offsetof(MYSQL_TIME, neg) == offsetof(::MYSQL_TIME, neg));
static_assert(offsetof(MYSQL_TIME, time_type) == offsetof(::MYSQL_TIME, time_type));
// mysql_options casts our option number straight to the library's enumeration, so a differing
// value would set another option without any error.
static_assert(MYSQL_OPT_WRITE_TIMEOUT == static_cast<int>(::MYSQL_OPT_WRITE_TIMEOUT));
static_assert(MYSQL_SET_CHARSET_NAME == static_cast<int>(::MYSQL_SET_CHARSET_NAME));
static_assert(MYSQL_OPT_PROTOCOL == static_cast<int>(::MYSQL_OPT_PROTOCOL));
static_assert(MYSQL_PROTOCOL_PIPE == static_cast<int>(::MYSQL_PROTOCOL_PIPE));

// One pointer per library function, typed from the library's own prototypes; nullptr where the
// library lacks the function.
struct TMySQLAPIClient::TEntryPoints {
  decltype(&::mysql_num_fields) Client_mysql_num_fields = nullptr;
  decltype(&::mysql_fetch_field_direct) Client_mysql_fetch_field_direct = nullptr;
  decltype(&::mysql_field_count) Client_mysql_field_count = nullptr;
  decltype(&::mysql_affected_rows) Client_mysql_affected_rows = nullptr;
  decltype(&::mysql_insert_id) Client_mysql_insert_id = nullptr;
  decltype(&::mysql_errno) Client_mysql_errno = nullptr;
  decltype(&::mysql_error) Client_mysql_error = nullptr;
  decltype(&::mysql_info) Client_mysql_info = nullptr;
  decltype(&::mysql_thread_id) Client_mysql_thread_id = nullptr;
  decltype(&::mysql_character_set_name) Client_mysql_character_set_name = nullptr;
  decltype(&::mysql_init) Client_mysql_init = nullptr;
  decltype(&::mysql_ssl_set) Client_mysql_ssl_set = nullptr;
  decltype(&::mysql_real_connect) Client_mysql_real_connect = nullptr;
  decltype(&::mysql_close) Client_mysql_close = nullptr;
  decltype(&::mysql_select_db) Client_mysql_select_db = nullptr;
  decltype(&::mysql_real_query) Client_mysql_real_query = nullptr;
  decltype(&::mysql_kill) Client_mysql_kill = nullptr;
  decltype(&::mysql_ping) Client_mysql_ping = nullptr;
  decltype(&::mysql_get_server_info) Client_mysql_get_server_info = nullptr;
  decltype(&::mysql_get_client_info) Client_mysql_get_client_info = nullptr;
  decltype(&::mysql_get_host_info) Client_mysql_get_host_info = nullptr;
  decltype(&::mysql_use_result) Client_mysql_use_result = nullptr;
  decltype(&::mysql_options) Client_mysql_options = nullptr;
  // The same library function as Client_mysql_options, used by the overload that takes text. One
  // pointer type serves both, because the library takes the argument as an untyped pointer.
  decltype(&::mysql_options) Client_mysql_options2 = nullptr;
  decltype(&::mysql_free_result) Client_mysql_free_result = nullptr;
  decltype(&::mysql_fetch_row) Client_mysql_fetch_row = nullptr;
  decltype(&::mysql_fetch_lengths) Client_mysql_fetch_lengths = nullptr;
  decltype(&::mysql_server_init) Client_mysql_server_init = nullptr;
  decltype(&::mysql_server_end) Client_mysql_server_end = nullptr;
  decltype(&::mysql_stmt_init) Client_mysql_stmt_init = nullptr;
  decltype(&::mysql_stmt_prepare) Client_mysql_stmt_prepare = nullptr;
  decltype(&::mysql_stmt_execute) Client_mysql_stmt_execute = nullptr;
  decltype(&::mysql_stmt_param_count) Client_mysql_stmt_param_count = nullptr;
  decltype(&::mysql_stmt_bind_param) Client_mysql_stmt_bind_param = nullptr;
  decltype(&::mysql_stmt_bind_result) Client_mysql_stmt_bind_result = nullptr;
  decltype(&::mysql_stmt_field_count) Client_mysql_stmt_field_count = nullptr;
  decltype(&::mysql_stmt_close) Client_mysql_stmt_close = nullptr;
  decltype(&::mysql_stmt_free_result) Client_mysql_stmt_free_result = nullptr;
  decltype(&::mysql_stmt_errno) Client_mysql_stmt_errno = nullptr;
  decltype(&::mysql_stmt_error) Client_mysql_stmt_error = nullptr;
  // Holds mysql_stmt_fetch, the fetch of prepared statements, in spite of the shorter name; the
  // next entry likewise holds mysql_stmt_fetch_column.
  decltype(&::mysql_stmt_fetch) Client_mysql_fetch = nullptr;
  decltype(&::mysql_stmt_fetch_column) Client_mysql_fetch_column = nullptr;
  decltype(&::mysql_stmt_send_long_data) Client_mysql_stmt_send_long_data = nullptr;
  decltype(&::mysql_stmt_result_metadata) Client_mysql_stmt_result_metadata = nullptr;
  decltype(&::mysql_stmt_param_metadata) Client_mysql_stmt_param_metadata = nullptr;
  decltype(&::mysql_stmt_affected_rows) Client_mysql_stmt_affected_rows = nullptr;
  decltype(&::mysql_more_results) Client_mysql_more_results = nullptr;
  decltype(&::mysql_next_result) Client_mysql_next_result = nullptr;
  // The library's own version and session facts, where it offers them.
  decltype(&::mariadb_get_infov) Client_mariadb_get_infov = nullptr;
};

namespace {

// Function is deduced from the table entry, so the untyped address is cast to exactly the
// prototype that entry was declared with. The name must therefore match the entry: a mismatch
// compiles and calls the wrong function.
template <typename Function>
void lookUp(rtl::HMODULE library, Function& entry, const char* name) {
  entry = reinterpret_cast<Function>(rtl::GetProcAddress(library, name));
}

// Takes the form of a TNotLinkedProc, so that invoke can reach it through GetNotLinkedProc. It
// leaves by the exception and does not return.
void RaiseClientNotLinked(const String& LibraryName) {
  throw rtl::Exception(u"MySQL API function is not linked. You should update MySQL client library (" + LibraryName +
                       u")");
}

// Zero-terminated ANSI text for the library; an empty text stays "" rather than a null pointer.
AnsiString ansi(const String& text) { return rtl::StringToAnsi(text); }

// The library hands out a null pointer where it has no text, as mysql_info does after many
// statements; that becomes an empty String here.
String fromLibrary(const char* text) { return text == nullptr ? String() : AnsiToString(text); }

// Splits a TDateTime, a count of days with the time as its fraction, into the parts the library
// sends. A dtTime value is treated as a signed duration, other types as a point in the calendar.
MYSQL_TIME TimeOf(rtl::TDateTime value, rtl::Word dataType) {
  // All parts start at zero through the member initialisers, which the early return for the zero
  // date depends on.
  MYSQL_TIME time;
  if (dataType == dtTime) {
    // The sign is kept, and whole days go into the day part: the library sends the hours as
    // one byte, so 838 hours must travel as 34 days and 22 hours.
    const auto total = static_cast<int64_t>(std::llround(std::fabs(value) * rtl::MSecsPerDay));
    // 838 hours are 3,016,800,000 ms. Divided by 86,400,000 that gives 34 days, and the remaining
    // 79,200,000 ms divided by 3,600,000 give 22 hours.
    time.day = static_cast<unsigned>(total / rtl::MSecsPerDay);
    time.hour = static_cast<unsigned>(total % rtl::MSecsPerDay / 3600000);
    // Days need not be taken off first for minutes and seconds: a day is a whole number of hours
    // and of minutes, so the remainder by 60 is the same.
    time.minute = static_cast<unsigned>(total / 60000 % 60);
    time.second = static_cast<unsigned>(total / 1000 % 60);
    // second_part counts microseconds: 250 ms become 250000.
    time.second_part = static_cast<unsigned long>(total % 1000 * 1000);
    // The sign is dropped when rounding leaves nothing. A value of -0.000000001 day is about -0.09
    // ms, rounds to 0 and goes out as plain zero, not as a negative zero time.
    time.neg = value < 0 && total != 0 ? 1 : 0;
    time.time_type = MYSQL_TIMESTAMP_TIME;
    return time;
  }
  // Set ahead of the zero-date test, so that the zero date also carries its kind and not
  // MYSQL_TIMESTAMP_NONE.
  time.time_type = dataType == dtDate ? MYSQL_TIMESTAMP_DATE : MYSQL_TIMESTAMP_DATETIME;
  // The zero date stands for "0000-00-00": every part zero.
  if (value == MySqlZeroDate()) return time;
  rtl::Word year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  rtl::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  time.year = year;
  time.month = month;
  time.day = day;
  time.hour = hour;
  time.minute = minute;
  time.second = second;
  time.second_part = static_cast<unsigned long>(msec) * 1000;
  return time;
}

// The value of one parameter, kept until the execution has sent it.
struct ParamValue {
  // Has its own storage because the bind record holds a pointer to the flag, not the flag itself.
  char isNull = 0;
  // One 64-bit slot for integers of every width; the wire type in the bind record tells the
  // library how much of it to read.
  int64_t integer = 0;
  double number = 0;
  MYSQL_TIME time;
  // Text, binary and decimal values. The bind record points into this buffer, so it must not be
  // changed or moved between binding and execution.
  AnsiString bytes;
};

}  // namespace

// The table starts with nil pointers and no library is loaded yet: until LoadMySQLLib has run, a
// forwarded call ends in the "not linked" exception.
TMySQLAPIClient::TMySQLAPIClient() : FEntries(std::make_unique<TEntryPoints>()) {}

// Defined here because TEntryPoints is a complete type only in this file. The qualified call names
// this class's own version, the one that would run during destruction in any case.
TMySQLAPIClient::~TMySQLAPIClient() { TMySQLAPIClient::FreeMySQLLib(); }

// Serves both as the name to load and as the name shown in the error messages.
String TMySQLAPIClient::GetLibraryName() const { return u"libmariadb.so.3"; }
TNotLinkedProc TMySQLAPIClient::GetNotLinkedProc() const { return &RaiseClientNotLinked; }

namespace {

// Calls an entry point, or the back end's "not linked" routine when the library lacks it.
template <typename Function, typename... Args>
auto invoke(const TMySQLAPIClient& api, Function entry, Args&&... args) {
  // Checked at each call and not at load time, so a library that lacks a few functions stays
  // usable for the rest.
  if (entry == nullptr) {
    api.GetNotLinkedProc()(api.GetLibraryName());
    // Catches a "not linked" routine that returns normally; without this line the nil pointer
    // would be called next.
    throw rtl::Exception(u"MySQL API function is not linked");
  }
  return entry(std::forward<Args>(args)...);
}

// These casts check nothing. A handle must come from this back end and be of the right kind, since
// the interface passes all of them as void*.
MYSQL* mysqlOf(PMYSQL pmysql) { return static_cast<MYSQL*>(pmysql); }
MYSQL_RES* resultOf(PMYSQL_RES pres) { return static_cast<MYSQL_RES*>(pres); }
MYSQL_STMT* stmtOf(PMYSQL_STMT pstmt) { return static_cast<MYSQL_STMT*>(pstmt); }

}  // namespace

// Pastes the Client_ prefix onto the name to pick the table entry. Calls without arguments need
// the second macro, because an empty argument list would leave a stray comma here.
#define VELMORA_CALL(entry, ...) invoke(*this, FEntries->Client_##entry, __VA_ARGS__)
#define VELMORA_CALL0(entry) invoke(*this, FEntries->Client_##entry)

uint32_t TMySQLAPIClient::mysql_num_fields(PMYSQL_RES pres) { return VELMORA_CALL(mysql_num_fields, resultOf(pres)); }
void* TMySQLAPIClient::mysql_fetch_field_direct(PMYSQL_RES pres, uint32_t fieldnr) {
  return VELMORA_CALL(mysql_fetch_field_direct, resultOf(pres), fieldnr);
}
uint32_t TMySQLAPIClient::mysql_field_count(PMYSQL pmysql) { return VELMORA_CALL(mysql_field_count, mysqlOf(pmysql)); }
// The library reports a failed or unfinished count as -1, which arrives in this unsigned result as
// 18446744073709551615.
uint64_t TMySQLAPIClient::mysql_affected_rows(PMYSQL pmysql) {
  return VELMORA_CALL(mysql_affected_rows, mysqlOf(pmysql));
}
uint64_t TMySQLAPIClient::mysql_insert_id(PMYSQL pmysql) { return VELMORA_CALL(mysql_insert_id, mysqlOf(pmysql)); }
uint32_t TMySQLAPIClient::mysql_errno(PMYSQL pmysql) { return VELMORA_CALL(mysql_errno, mysqlOf(pmysql)); }
// Converted to a String at once: the library's text belongs to the handle and is overwritten by
// later calls on it.
String TMySQLAPIClient::mysql_error(PMYSQL pmysql) { return fromLibrary(VELMORA_CALL(mysql_error, mysqlOf(pmysql))); }
// Answers true without looking at the handle, so the result says nothing about where an error
// arose. The statement variant does the same.
bool TMySQLAPIClient::mysql_isservererror(PMYSQL) { return true; }
String TMySQLAPIClient::mysql_info(PMYSQL pmysql) { return fromLibrary(VELMORA_CALL(mysql_info, mysqlOf(pmysql))); }
uint32_t TMySQLAPIClient::mysql_thread_id(PMYSQL pmysql) {
  return static_cast<uint32_t>(VELMORA_CALL(mysql_thread_id, mysqlOf(pmysql)));
}
String TMySQLAPIClient::mysql_character_set_name(PMYSQL pmysql) {
  return fromLibrary(VELMORA_CALL(mysql_character_set_name, mysqlOf(pmysql)));
}
// Given nil, the library allocates a new handle, which mysql_close later releases; given a handle,
// it initialises that one. Nil comes back when memory runs out.
PMYSQL TMySQLAPIClient::mysql_init(PMYSQL pmysql) { return VELMORA_CALL(mysql_init, mysqlOf(pmysql)); }

int TMySQLAPIClient::mysql_ssl_set(PMYSQL pmysql, const String& key, const String& cert, const String& ca,
                                   const String& capath, const String& cipher) {
  // The temporaries made by ansi live until the end of this full expression, so the pointers hold
  // throughout the call but not after it.
  return VELMORA_CALL(mysql_ssl_set, mysqlOf(pmysql), ansi(key).c_str(), ansi(cert).c_str(), ansi(ca).c_str(),
                      ansi(capath).c_str(), ansi(cipher).c_str());
}

PMYSQL TMySQLAPIClient::mysql_real_connect(PMYSQL pmysql, const String& host, const String& user,
                                           const String& passwd, const String& db, uint32_t port,
                                           const String& unix_socket, uint32_t clientflag) {
  // Success gives back the handle passed in, failure gives nil. The caller must keep pmysql, since
  // the error is read from it and it still has to be closed.
  return VELMORA_CALL(mysql_real_connect, mysqlOf(pmysql), ansi(host).c_str(), ansi(user).c_str(),
                      ansi(passwd).c_str(), ansi(db).c_str(), port, ansi(unix_socket).c_str(), clientflag);
}

void TMySQLAPIClient::mysql_close(PMYSQL pmysql) { VELMORA_CALL(mysql_close, mysqlOf(pmysql)); }
int TMySQLAPIClient::mysql_select_db(PMYSQL pmysql, const String& db) {
  return VELMORA_CALL(mysql_select_db, mysqlOf(pmysql), ansi(db).c_str());
}
// The length is passed explicitly, so the text may contain zero bytes and needs no terminator.
int TMySQLAPIClient::mysql_real_query(PMYSQL pmysql, const char* q, uint32_t length) {
  return VELMORA_CALL(mysql_real_query, mysqlOf(pmysql), q, length);
}
int TMySQLAPIClient::mysql_kill(PMYSQL pmysql, uint32_t pid) { return VELMORA_CALL(mysql_kill, mysqlOf(pmysql), pid); }
int TMySQLAPIClient::mysql_ping(PMYSQL pmysql) { return VELMORA_CALL(mysql_ping, mysqlOf(pmysql)); }
String TMySQLAPIClient::mysql_get_server_info(PMYSQL pmysql) {
  return fromLibrary(VELMORA_CALL(mysql_get_server_info, mysqlOf(pmysql)));
}
String TMySQLAPIClient::mysql_get_client_info() { return fromLibrary(VELMORA_CALL0(mysql_get_client_info)); }
String TMySQLAPIClient::mysql_get_host_info(PMYSQL pmysql) {
  return fromLibrary(VELMORA_CALL(mysql_get_host_info, mysqlOf(pmysql)));
}
// Rows are read from the connection as they are fetched, so the result must be read to its end or
// freed before the next command. Nil can also mean that the command had no result set;
// mysql_field_count is then 0.
PMYSQL_RES TMySQLAPIClient::mysql_use_result(PMYSQL pmysql) { return VELMORA_CALL(mysql_use_result, mysqlOf(pmysql)); }

// The address of the caller's variable is passed on, and the library reads the number through it.
int TMySQLAPIClient::mysql_options(PMYSQL pmysql, TMySqlOption option, int32_t& arg) {
  return VELMORA_CALL(mysql_options, mysqlOf(pmysql), static_cast<::mysql_option>(option), &arg);
}

int TMySQLAPIClient::mysql_options(PMYSQL pmysql, TMySqlOption option, const String& arg) {
  const AnsiString text = ansi(arg);
  return VELMORA_CALL(mysql_options2, mysqlOf(pmysql), static_cast<::mysql_option>(option), text.c_str());
}

void TMySQLAPIClient::mysql_free_result(PMYSQL_RES pres) { VELMORA_CALL(mysql_free_result, resultOf(pres)); }
// Nil stands both for the end of the rows and for an error; mysql_errno on the connection tells
// them apart.
PMYSQL_ROW TMySQLAPIClient::mysql_fetch_row(PMYSQL_RES pres) { return VELMORA_CALL(mysql_fetch_row, resultOf(pres)); }
// The array belongs to the result and describes the row fetched last, so it has to be used or
// copied before the next fetch.
const unsigned long* TMySQLAPIClient::mysql_fetch_lengths(PMYSQL_RES pres) {
  return VELMORA_CALL(mysql_fetch_lengths, resultOf(pres));
}
int TMySQLAPIClient::mysql_server_init(int argc, char** argv, char** groups) {
  return VELMORA_CALL(mysql_server_init, argc, argv, groups);
}
void TMySQLAPIClient::mysql_server_end() { VELMORA_CALL0(mysql_server_end); }

PMYSQL_STMT TMySQLAPIClient::mysql_stmt_init(PMYSQL pmysql) { return VELMORA_CALL(mysql_stmt_init, mysqlOf(pmysql)); }
int TMySQLAPIClient::mysql_stmt_prepare(PMYSQL_STMT pstmt, const char* query, uint32_t length) {
  return VELMORA_CALL(mysql_stmt_prepare, stmtOf(pstmt), query, length);
}
int TMySQLAPIClient::mysql_stmt_execute(PMYSQL_STMT pstmt) { return VELMORA_CALL(mysql_stmt_execute, stmtOf(pstmt)); }
uint32_t TMySQLAPIClient::mysql_stmt_param_count(PMYSQL_STMT pstmt) {
  return static_cast<uint32_t>(VELMORA_CALL(mysql_stmt_param_count, stmtOf(pstmt)));
}
// bnd must point to an array in the library's own layout with one record per parameter; no count
// is passed that could be checked. Callers holding TMYSQL_BINDS use _mysql_stmt_bind_param.
uint8_t TMySQLAPIClient::mysql_stmt_bind_param(PMYSQL_STMT pstmt, void* bnd) {
  return static_cast<uint8_t>(VELMORA_CALL(mysql_stmt_bind_param, stmtOf(pstmt), static_cast<::MYSQL_BIND*>(bnd)));
}
uint8_t TMySQLAPIClient::mysql_stmt_bind_result(PMYSQL_STMT pstmt, void* bnd) {
  return static_cast<uint8_t>(VELMORA_CALL(mysql_stmt_bind_result, stmtOf(pstmt), static_cast<::MYSQL_BIND*>(bnd)));
}
uint32_t TMySQLAPIClient::mysql_stmt_field_count(PMYSQL_STMT pstmt) {
  return VELMORA_CALL(mysql_stmt_field_count, stmtOf(pstmt));
}

// Releases the cached result description together with the statement. The entry has to go, because
// a later statement may be allocated at the same address and would otherwise be given the columns
// of the old one.
uint8_t TMySQLAPIClient::mysql_stmt_close(PMYSQL_STMT pstmt) {
  PMYSQL_RES description = nullptr;
  {
    std::lock_guard guard(metadataLock_);
    const auto found = metadata_.find(pstmt);
    if (found != metadata_.end()) {
      description = found->second;
      // Erased under the lock before it is freed below, so no other lookup can find a freed
      // description and unloadLibrary does not free it a second time.
      metadata_.erase(found);
    }
  }
  if (description != nullptr) mysql_free_result(description);
  return static_cast<uint8_t>(VELMORA_CALL(mysql_stmt_close, stmtOf(pstmt)));
}

// Frees the rows only; the cached description stays valid until mysql_stmt_close.
uint8_t TMySQLAPIClient::mysql_stmt_free_result(PMYSQL_STMT pstmt) {
  return static_cast<uint8_t>(VELMORA_CALL(mysql_stmt_free_result, stmtOf(pstmt)));
}
uint32_t TMySQLAPIClient::mysql_stmt_errno(PMYSQL_STMT pstmt) { return VELMORA_CALL(mysql_stmt_errno, stmtOf(pstmt)); }
String TMySQLAPIClient::mysql_stmt_error(PMYSQL_STMT pstmt) {
  return fromLibrary(VELMORA_CALL(mysql_stmt_error, stmtOf(pstmt)));
}
bool TMySQLAPIClient::mysql_stmt_isservererror(PMYSQL_STMT) { return true; }
int TMySQLAPIClient::mysql_stmt_fetch(PMYSQL_STMT pstmt) { return VELMORA_CALL(mysql_fetch, stmtOf(pstmt)); }
int TMySQLAPIClient::mysql_stmt_fetch_column(PMYSQL_STMT pstmt, void* bind, uint32_t column, uint32_t offset) {
  return VELMORA_CALL(mysql_fetch_column, stmtOf(pstmt), static_cast<::MYSQL_BIND*>(bind), column, offset);
}
uint8_t TMySQLAPIClient::mysql_stmt_send_long_data(PMYSQL_STMT pstmt, uint32_t param_number, const char* data,
                                                   uint32_t length) {
  return static_cast<uint8_t>(VELMORA_CALL(mysql_stmt_send_long_data, stmtOf(pstmt), param_number, data, length));
}

// Asks the library once per statement and then returns the same handle on each call. The cache
// owns the description: a caller that freed it would leave a dangling handle for later calls and
// for mysql_stmt_close.
PMYSQL_RES TMySQLAPIClient::mysql_stmt_result_metadata(PMYSQL_STMT pstmt) {
  {
    std::lock_guard guard(metadataLock_);
    const auto found = metadata_.find(pstmt);
    if (found != metadata_.end()) return found->second;
  }
  // Called without the lock, so that other statements are not held up while the library builds the
  // description.
  PMYSQL_RES description = VELMORA_CALL(mysql_stmt_result_metadata, stmtOf(pstmt));
  // Nil, which a statement without a result set gives, is not stored, so the next call asks the
  // library again.
  if (description != nullptr) {
    std::lock_guard guard(metadataLock_);
    metadata_[pstmt] = description;
  }
  return description;
}

// Not cached, unlike the result description: each call goes to the library.
PMYSQL_RES TMySQLAPIClient::mysql_stmt_param_metadata(PMYSQL_STMT pstmt) {
  return VELMORA_CALL(mysql_stmt_param_metadata, stmtOf(pstmt));
}
uint64_t TMySQLAPIClient::mysql_stmt_affected_rows(PMYSQL_STMT pstmt) {
  return VELMORA_CALL(mysql_stmt_affected_rows, stmtOf(pstmt));
}
uint8_t TMySQLAPIClient::mysql_more_results(PMYSQL pmysql) {
  return static_cast<uint8_t>(VELMORA_CALL(mysql_more_results, mysqlOf(pmysql)));
}
int TMySQLAPIClient::mysql_next_result(PMYSQL pmysql) {
  // Keeps the low byte and reads it as signed: -1 becomes 255 and then -1 again, while 0 and 1
  // pass unchanged. This preserves the "no more results" value that callers test for.
  return static_cast<int8_t>(static_cast<uint8_t>(VELMORA_CALL(mysql_next_result, mysqlOf(pmysql))));
}

#undef VELMORA_CALL
#undef VELMORA_CALL0

bool TMySQLAPIClient::LoadedMySQLLib() { return hMySQLLib != nullptr; }

// Does nothing when the library is already loaded and raises nothing on failure; it leaves the
// handle nil and the reason in FLastError, which CheckMySQLLib turns into an exception.
void TMySQLAPIClient::LoadMySQLLib() {
  if (hMySQLLib != nullptr) return;
  // Cleared first, so that an error number left by some earlier call is not taken for the
  // loader's.
  errno = 0;
  hMySQLLib = rtl::LoadLibrary(GetLibraryName());
  // The loader may fail without setting errno; ENOENT then stands in, so a failure is never
  // reported with code 0. The line also runs after a successful load, which is why FLastError is
  // reset below.
  FLastError = static_cast<rtl::Cardinal>(errno != 0 ? errno : ENOENT);
  if (hMySQLLib == nullptr) return;
  FLastError = 0;
  TEntryPoints& e = *FEntries;
  // A name that is not found leaves its entry nil without stopping the load.
  lookUp(hMySQLLib, e.Client_mysql_num_fields, "mysql_num_fields");
  lookUp(hMySQLLib, e.Client_mysql_fetch_field_direct, "mysql_fetch_field_direct");
  lookUp(hMySQLLib, e.Client_mysql_field_count, "mysql_field_count");
  lookUp(hMySQLLib, e.Client_mysql_affected_rows, "mysql_affected_rows");
  lookUp(hMySQLLib, e.Client_mysql_insert_id, "mysql_insert_id");
  lookUp(hMySQLLib, e.Client_mysql_errno, "mysql_errno");
  lookUp(hMySQLLib, e.Client_mysql_error, "mysql_error");
  lookUp(hMySQLLib, e.Client_mysql_info, "mysql_info");
  lookUp(hMySQLLib, e.Client_mysql_thread_id, "mysql_thread_id");
  lookUp(hMySQLLib, e.Client_mysql_character_set_name, "mysql_character_set_name");
  lookUp(hMySQLLib, e.Client_mysql_init, "mysql_init");
  lookUp(hMySQLLib, e.Client_mysql_ssl_set, "mysql_ssl_set");
  lookUp(hMySQLLib, e.Client_mysql_real_connect, "mysql_real_connect");
  lookUp(hMySQLLib, e.Client_mysql_close, "mysql_close");
  lookUp(hMySQLLib, e.Client_mysql_select_db, "mysql_select_db");
  lookUp(hMySQLLib, e.Client_mysql_real_query, "mysql_real_query");
  lookUp(hMySQLLib, e.Client_mysql_kill, "mysql_kill");
  lookUp(hMySQLLib, e.Client_mysql_ping, "mysql_ping");
  lookUp(hMySQLLib, e.Client_mysql_get_server_info, "mysql_get_server_info");
  lookUp(hMySQLLib, e.Client_mysql_get_client_info, "mysql_get_client_info");
  lookUp(hMySQLLib, e.Client_mysql_get_host_info, "mysql_get_host_info");
  lookUp(hMySQLLib, e.Client_mysql_use_result, "mysql_use_result");
  lookUp(hMySQLLib, e.Client_mysql_options, "mysql_options");
  lookUp(hMySQLLib, e.Client_mysql_options2, "mysql_options");
  lookUp(hMySQLLib, e.Client_mysql_free_result, "mysql_free_result");
  lookUp(hMySQLLib, e.Client_mysql_fetch_row, "mysql_fetch_row");
  lookUp(hMySQLLib, e.Client_mysql_fetch_lengths, "mysql_fetch_lengths");
  lookUp(hMySQLLib, e.Client_mysql_server_init, "mysql_server_init");
  lookUp(hMySQLLib, e.Client_mysql_server_end, "mysql_server_end");
  lookUp(hMySQLLib, e.Client_mysql_stmt_init, "mysql_stmt_init");
  lookUp(hMySQLLib, e.Client_mysql_stmt_prepare, "mysql_stmt_prepare");
  lookUp(hMySQLLib, e.Client_mysql_stmt_execute, "mysql_stmt_execute");
  lookUp(hMySQLLib, e.Client_mysql_stmt_param_count, "mysql_stmt_param_count");
  lookUp(hMySQLLib, e.Client_mysql_stmt_bind_param, "mysql_stmt_bind_param");
  lookUp(hMySQLLib, e.Client_mysql_stmt_bind_result, "mysql_stmt_bind_result");
  lookUp(hMySQLLib, e.Client_mysql_stmt_field_count, "mysql_stmt_field_count");
  lookUp(hMySQLLib, e.Client_mysql_stmt_close, "mysql_stmt_close");
  lookUp(hMySQLLib, e.Client_mysql_stmt_free_result, "mysql_stmt_free_result");
  lookUp(hMySQLLib, e.Client_mysql_stmt_errno, "mysql_stmt_errno");
  lookUp(hMySQLLib, e.Client_mysql_stmt_error, "mysql_stmt_error");
  lookUp(hMySQLLib, e.Client_mysql_fetch, "mysql_stmt_fetch");
  lookUp(hMySQLLib, e.Client_mysql_fetch_column, "mysql_stmt_fetch_column");
  lookUp(hMySQLLib, e.Client_mysql_stmt_send_long_data, "mysql_stmt_send_long_data");
  lookUp(hMySQLLib, e.Client_mysql_stmt_result_metadata, "mysql_stmt_result_metadata");
  lookUp(hMySQLLib, e.Client_mysql_stmt_param_metadata, "mysql_stmt_param_metadata");
  lookUp(hMySQLLib, e.Client_mysql_stmt_affected_rows, "mysql_stmt_affected_rows");
  lookUp(hMySQLLib, e.Client_mysql_more_results, "mysql_more_results");
  lookUp(hMySQLLib, e.Client_mysql_next_result, "mysql_next_result");
  // An optional entry: the code that picks the version text and ServerStatusKnown test it for nil.
  lookUp(hMySQLLib, e.Client_mariadb_get_infov, "mariadb_get_infov");
}

// Can be called repeatedly, as the destructor may come after an explicit call. mysql_server_end is
// called directly, not through invoke, so a library without it raises no exception, which would
// end the program inside the destructor.
void TMySQLAPIClient::FreeMySQLLib() {
  if (hMySQLLib == nullptr) return;
  // The library's own global state goes before its code does.
  if (FEntries->Client_mysql_server_end != nullptr) FEntries->Client_mysql_server_end();
  unloadLibrary();
}

void TMySQLAPIClient::unloadLibrary() {
  if (hMySQLLib == nullptr) return;
  std::lock_guard guard(metadataLock_);
  // Statement descriptions left by statements never closed go with the library.
  for (auto& [stmt, description] : metadata_) FEntries->Client_mysql_free_result(static_cast<MYSQL_RES*>(description));
  // The descriptions were freed just above while the library's code was still mapped; emptying the
  // map keeps their handles from being found after a reload.
  metadata_.clear();
  // From here on the old function addresses are invalid. Resetting the handle and the whole table
  // makes later calls raise "not linked" instead of jumping into unmapped code, and lets
  // LoadMySQLLib start afresh.
  rtl::FreeLibrary(hMySQLLib);
  hMySQLLib = nullptr;
  *FEntries = TEntryPoints();
}

// Loads, picks the version text, checks the generation and only then records it. A library refused
// for its version stays loaded, so the next call skips loading and refuses it again.
void TMySQLAPIClient::CheckMySQLLib() {
  LoadMySQLLib();
  if (!LoadedMySQLLib()) {
    throw rtl::EOSError(u"MySQL client library couldn't be loaded. Please place " + GetLibraryName() +
                            u" file to system folder (included to PATH) or to the folder with executable unit of main "
                            u"program.",
                        static_cast<int>(FLastError));
  }
  // A library that names its server series gives it here; its own package version would read
  // as a far older client.
  String version;
  // Stays nil if the query fails, and the fallback to mysql_get_client_info follows. The query
  // takes no connection handle, because the version belongs to the library and not to a session.
  const char* series = nullptr;
  if (FEntries->Client_mariadb_get_infov != nullptr &&
      FEntries->Client_mariadb_get_infov(nullptr, ::MARIADB_CLIENT_VERSION, &series) == 0 && series != nullptr)
    version = AnsiToString(series);
  else
    version = mysql_get_client_info();
  // Raises by itself for a version text it does not know; the test below narrows the known
  // generations to the one whose layouts are asserted at the top.
  const TClientStructVer generation = ClientStructVerOf(version);
  // Only the structure layouts of the library's own header exist in this build.
  if (generation != cv411) throw rtl::Exception(u"Invalid client version");
  // Comes last, so a refused library leaves the recorded version untouched. Repeated calls pass
  // the same text.
  settleClientVersion(version, generation);
}

// Gives 0 when the library rejects the query, which looks the same as a status without flags. A
// library without the entry raises an exception instead, so ask ServerStatusKnown first.
uint32_t TMySQLAPIClient::_mysql_server_status(PMYSQL pmysql) {
  unsigned int status = 0;
  if (invoke(*this, FEntries->Client_mariadb_get_infov, mysqlOf(pmysql), ::MARIADB_CONNECTION_SERVER_STATUS,
             static_cast<void*>(&status)) != 0)
    return 0;
  return status;
}

// Also false while no library is loaded, since the table is then empty; the answer counts only
// after CheckMySQLLib.
bool TMySQLAPIClient::ServerStatusKnown() const { return FEntries->Client_mariadb_get_infov != nullptr; }

// Works in four steps: collect the parameters to send, fill a value and a bind record for each,
// bind, execute. The parameters are matched to the statement's markers by position, not by name.
int TMySQLAPIClient::_mysql_stmt_execute(PMYSQL_STMT pstmt, TParamDescs* Params, bool Unicode) {
  std::vector<TParamDesc*> params;
  if (Params != nullptr) {
    for (Integer i = 0; i < Params->Count(); ++i) {
      TParamDesc* param = Params->GetItems(i);
      // A stored function's result is not a parameter of the statement.
      if (i == 0 && param->GetParamType() == pdResult) continue;
      params.push_back(param);
    }
  }
  // The library reads as many bind records as the statement has parameters, so with fewer values
  // it would read past the end of the vector.
  VELMORA_ASSERT(mysql_stmt_param_count(pstmt) == params.size(), u"The statement's parameters differ from the values");

  // Every value stays where it is until the execution has sent it.
  std::vector<ParamValue> values(params.size());
  // Both vectors get their full size up front and must not grow afterwards: the bind records point
  // into values, and for text also into bnds itself.
  TMYSQL_BINDS bnds(params.size());
  for (std::size_t n = 0; n < params.size(); ++n) {
    const TParamDesc& param = *params[n];
    ParamValue& value = values[n];
    MYSQL_BIND& bind = bnds[n];
    const rtl::Word dataType = ParamWireDataType(param);
    // Set before the NULL test, so a NULL parameter carries its type too, and a data type without
    // a wire type is rejected even when the value is NULL.
    bind.buffer_type = MySqlWireType(dataType);
    bind.is_null = &value.isNull;
    value.isNull = param.GetNull() ? 1 : 0;
    // The flag alone is enough for the library; buffer stays nil and is not read.
    if (value.isNull != 0) continue;
    const rtl::Variant v = param.GetValue();
    switch (dataType) {
      case dtInt8: case dtBool: case dtInt16: case dtUInt8: case dtInt32: case dtUInt16: case dtInt64:
      case dtUInt32:
        // Unsigned types are masked to their width, so a value of -1 goes out as 255 for dtUInt8
        // and as 65535 for dtUInt16. A true Boolean becomes exactly 1, whatever number the variant
        // uses for it.
        value.integer = dataType == dtBool ? (v.AsBoolean() ? 1 : 0)
                        : dataType == dtUInt8 ? (v.AsInteger() & 0xFF)
                        : dataType == dtUInt16 ? (v.AsInteger() & 0xFFFF)
                        : dataType == dtUInt32 ? (v.AsInt64() & 0xFFFFFFFF)
                                               : v.AsInt64();
        bind.buffer = &value.integer;
        break;
      case dtUInt64:
        // The cast keeps the bit pattern: 18446744073709551615 is stored as -1, and is_unsigned
        // makes the library read it as the large number again.
        value.integer = static_cast<int64_t>(v.AsUInt64());
        bind.buffer = &value.integer;
        bind.is_unsigned = 1;
        break;
      case dtSingle: case dtFloat: case dtCurrency:
        value.number = v.AsDouble();
        bind.buffer = &value.number;
        break;
      case dtBCD: case dtFMTBCD:
        // Decimals travel as text, which avoids the rounding of a double. buffer is left nil here,
        // and the block after the switch attaches the bytes.
        value.bytes = ParamDecimalText(v, dataType);
        break;
      case dtDate: case dtTime: case dtDateTime:
        value.time = TimeOf(v.AsDateTime(), dataType);
        bind.buffer = &value.time;
        break;
      case dtAStr: case dtWStr: case dtExtAStr: case dtExtWStr: case dtBytes: case dtVarBytes: case dtExtVarBytes:
      case dtBlob: case dtMemo: case dtWideMemo:
        value.bytes = ParamStringBytes(param, dataType, Unicode);
        break;
      // Reached by a type that MySqlWireType accepts but that has no case here.
      default: InvalidInternalFieldType(dataType);
    }
    // True just for the cases that filled value.bytes. The numeric and time types have a size
    // fixed by buffer_type and need no length. An empty text is sent with length 0 and stays
    // distinct from NULL, as isNull is 0.
    if (bind.buffer == nullptr) {
      bind.buffer = value.bytes.data();
      bind.buffer_length = static_cast<unsigned long>(value.bytes.size());
      // Points at the length field of this same record, so bnds has to stay alive and in place
      // until the execution is over.
      bind.length = &bind.buffer_length;
    }
    // Integers travel in the width of their wire type: the library reads that many bytes of the
    // 64-bit slot, which on this little-endian platform are its low bytes.
  }
  // Takes our TMYSQL_BINDS records, whose layout differs from the one the library expects, so they
  // must not be handed to mysql_stmt_bind_param directly.
  const uint8_t bound = _mysql_stmt_bind_param(pstmt, bnds);
  // Leaves without executing; the error is on the statement for mysql_stmt_errno and
  // mysql_stmt_error.
  if (bound != 0) return bound;
  // The buffers are released when this method returns, but the statement still refers to them, so
  // each further execution has to bind anew.
  return mysql_stmt_execute(pstmt);
}

// The object is created on the first call, and the language makes that safe when several threads
// arrive at once. The library itself is not loaded until it is asked for.
TMySQLAPIClient& MySQLAPIClient() {
  // Pooled sessions are closed while the interface they were opened with still exists.
  static struct Holder {
    // Destroyed after the body of ~Holder has run: first the pools close their sessions through
    // this object, then its destructor unloads the library.
    TMySQLAPIClient api;
    ~Holder() { FreeConnectionPoolManagers(); }
  } holder;
  return holder.api;
}

}  // namespace velmora::dac
