/*
 * Supplies the base of the MySQL client interface that concrete back ends override. Most calls
 * named after the C library raise here, while many of the underscore functions are working
 * adapters built on them, turning the library's field descriptions, row pointers and parameter
 * binds into the types used by the rest of the program. CheckMySQLLib reads the client version and
 * stores it with the structure generation derived from it. It has to run before statements are
 * bound, because the bind adapters choose their memory layout from that version, and SetTimeout
 * looks at the generation.
 */
#include "dac/mysql/MySqlApi.h"

#include <algorithm>
#include <cstring>

#include "dac/core/MemData.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

// The library's published field structure, read by the base for the back ends that load it.
#include <mariadb/mysql.h>

namespace velmora::dac {

using rtl::Integer;

namespace {

// Marked noreturn so that the functions below, whatever their result type, need no return
// statement after the call.
[[noreturn]] void AbstractError() { throw rtl::Exception(u"Abstract Error"); }

// A row handle of the base convention: one pointer per value, nil for NULL.
const char* ValuePointer(PMYSQL_ROW row, uint32_t fieldnr) { return static_cast<char* const*>(row)[fieldnr]; }

// Copies pointers, not data: length, is_null and buffer still lead to the caller's memory, where
// the library reads parameters and writes results. The copy may be dropped after the bind call,
// but those targets must stay alive until the statement has been executed or fetched.
MYSQL_BIND503 ToBind503(const MYSQL_BIND& bind) {
  MYSQL_BIND503 result;
  result.length = bind.length;
  result.is_null = bind.is_null;
  result.buffer = bind.buffer;
  result.buffer_type = bind.buffer_type;
  result.buffer_length = bind.buffer_length;
  // Two members change name between the layouts: inter_buffer becomes row_ptr, and internal_length
  // below becomes length_value.
  result.row_ptr = bind.inter_buffer;
  result.offset = bind.offset;
  result.length_value = bind.internal_length;
  result.param_number = bind.param_number;
  result.pack_length = bind.pack_length;
  result.is_unsigned = bind.is_unsigned;
  result.long_data_used = bind.long_data_used;
  result.is_null_value = bind.is_null_value;
  result.store_param_func = bind.store_param_func;
  result.fetch_result = bind.fetch_result;
  result.skip_result = bind.skip_result;
  return result;
}

}  // namespace

// These defaults let a back end implement only the calls it supports; one it leaves out shows up
// as an exception at its first use, not at compile time.
uint32_t TMySQLAPI::mysql_num_fields(PMYSQL_RES) { AbstractError(); }
void* TMySQLAPI::mysql_fetch_field_direct(PMYSQL_RES, uint32_t) { AbstractError(); }
uint32_t TMySQLAPI::mysql_field_count(PMYSQL) { AbstractError(); }
uint64_t TMySQLAPI::mysql_affected_rows(PMYSQL) { AbstractError(); }
uint64_t TMySQLAPI::mysql_insert_id(PMYSQL) { AbstractError(); }
uint32_t TMySQLAPI::mysql_errno(PMYSQL) { AbstractError(); }
String TMySQLAPI::mysql_error(PMYSQL) { AbstractError(); }
String TMySQLAPI::mysql_info(PMYSQL) { AbstractError(); }
uint32_t TMySQLAPI::mysql_thread_id(PMYSQL) { AbstractError(); }
String TMySQLAPI::mysql_character_set_name(PMYSQL) { AbstractError(); }
PMYSQL TMySQLAPI::mysql_init(PMYSQL) { AbstractError(); }
// Unlike its neighbours this one ignores its arguments and returns 0, so a back end without such
// settings needs no override.
int TMySQLAPI::mysql_ssl_set(PMYSQL, const String&, const String&, const String&, const String&, const String&) {
  return 0;
}
PMYSQL TMySQLAPI::mysql_real_connect(PMYSQL, const String&, const String&, const String&, const String&, uint32_t,
                                     const String&, uint32_t) {
  AbstractError();
}
void TMySQLAPI::mysql_close(PMYSQL) { AbstractError(); }
int TMySQLAPI::mysql_select_db(PMYSQL, const String&) { AbstractError(); }
int TMySQLAPI::mysql_real_query(PMYSQL, const char*, uint32_t) { AbstractError(); }
int TMySQLAPI::mysql_kill(PMYSQL, uint32_t) { AbstractError(); }
int TMySQLAPI::mysql_ping(PMYSQL) { AbstractError(); }
String TMySQLAPI::mysql_get_server_info(PMYSQL) { AbstractError(); }
String TMySQLAPI::mysql_get_client_info() { AbstractError(); }
String TMySQLAPI::mysql_get_host_info(PMYSQL) { AbstractError(); }
PMYSQL_RES TMySQLAPI::mysql_use_result(PMYSQL) { AbstractError(); }
int TMySQLAPI::mysql_options(PMYSQL, TMySqlOption, int32_t&) { AbstractError(); }
int TMySQLAPI::mysql_options(PMYSQL, TMySqlOption, const String&) { AbstractError(); }
void TMySQLAPI::mysql_free_result(PMYSQL_RES) { AbstractError(); }
PMYSQL_ROW TMySQLAPI::mysql_fetch_row(PMYSQL_RES) { AbstractError(); }
const unsigned long* TMySQLAPI::mysql_fetch_lengths(PMYSQL_RES) { AbstractError(); }
int TMySQLAPI::mysql_server_init(int, char**, char**) { AbstractError(); }
void TMySQLAPI::mysql_server_end() { AbstractError(); }

PMYSQL_STMT TMySQLAPI::mysql_stmt_init(PMYSQL) { AbstractError(); }
int TMySQLAPI::mysql_stmt_prepare(PMYSQL_STMT, const char*, uint32_t) { AbstractError(); }
int TMySQLAPI::mysql_stmt_execute(PMYSQL_STMT) { AbstractError(); }
uint32_t TMySQLAPI::mysql_stmt_param_count(PMYSQL_STMT) { AbstractError(); }
uint8_t TMySQLAPI::mysql_stmt_bind_param(PMYSQL_STMT, void*) { AbstractError(); }
uint8_t TMySQLAPI::mysql_stmt_bind_result(PMYSQL_STMT, void*) { AbstractError(); }
uint32_t TMySQLAPI::mysql_stmt_field_count(PMYSQL_STMT) { AbstractError(); }
uint8_t TMySQLAPI::mysql_stmt_close(PMYSQL_STMT) { AbstractError(); }
uint8_t TMySQLAPI::mysql_stmt_free_result(PMYSQL_STMT) { AbstractError(); }
uint32_t TMySQLAPI::mysql_stmt_errno(PMYSQL_STMT) { AbstractError(); }
String TMySQLAPI::mysql_stmt_error(PMYSQL_STMT) { AbstractError(); }
int TMySQLAPI::mysql_stmt_fetch(PMYSQL_STMT) { AbstractError(); }
int TMySQLAPI::mysql_stmt_fetch_column(PMYSQL_STMT, void*, uint32_t, uint32_t) { AbstractError(); }
uint8_t TMySQLAPI::mysql_stmt_send_long_data(PMYSQL_STMT, uint32_t, const char*, uint32_t) { AbstractError(); }
PMYSQL_RES TMySQLAPI::mysql_stmt_result_metadata(PMYSQL_STMT) { AbstractError(); }
PMYSQL_RES TMySQLAPI::mysql_stmt_param_metadata(PMYSQL_STMT) { AbstractError(); }
uint64_t TMySQLAPI::mysql_stmt_affected_rows(PMYSQL_STMT) { AbstractError(); }
uint8_t TMySQLAPI::mysql_more_results(PMYSQL) { AbstractError(); }
int TMySQLAPI::mysql_next_result(PMYSQL) { AbstractError(); }

// The base has no library to load, so it counts as loaded and the two calls below do nothing; a
// back end that loads one at run time overrides them.
bool TMySQLAPI::LoadedMySQLLib() { return true; }
void TMySQLAPI::LoadMySQLLib() {}
void TMySQLAPI::FreeMySQLLib() {}

void TMySQLAPI::CheckMySQLLib() {
  const String version = mysql_get_client_info();
  // ClientStructVerOf runs before settleClientVersion is entered, so an unsupported version raises
  // while the stored version and generation are still unchanged.
  settleClientVersion(version, ClientStructVerOf(version));
}

std::mutex& TMySQLAPI::LibraryLock() {
  // A local static is created on first use, and the language guarantees that happens once even
  // when threads race; every interface object gets the same mutex.
  static std::mutex lock;
  return lock;
}

void TMySQLAPI::settleClientVersion(const String& Version, TClientStructVer Generation) {
  // Assigned only on a difference: the object is shared between threads, and a repeated check that
  // finds the same version must not rewrite a string another thread may be reading.
  if (FClientVer != Version) FClientVer = Version;
  if (FClientStructVer != Generation) FClientStructVer = Generation;
}

TClientStructVer ClientStructVerOf(const String& clientVer) {
  const TMySqlServerVersion version = ParseServerVersion(clientVer);
  switch (version.Major) {
    case 3: return cv3;
    case 4:
      if (version.Minor == 0) return cv4;
      // Within major 4, 4.0.x gives cv4, 4.1.0 gives cv410 and 4.1.1 or later gives cv411, so the
      // patch number matters only once the minor number is above zero.
      return version.Patch == 0 ? cv410 : cv411;
    case 5:
    case 6:
    case 10: return cv411;
    default: throw rtl::Exception(u"Invalid client version");
  }
}

bool TMySQLAPI::usesBind503() const {
  const TMySqlServerVersion version = ParseServerVersion(FClientVer);
  // 5.0.2 fails on its patch number and keeps the older bind layout; 5.0.3 passes by patch and
  // 5.1.0 by minor number.
  return version.Major >= 5 && (version.Minor > 0 || version.Patch >= 3);
}

PMYSQL_ROW TMySQLAPI::_mysql_read_row(PMYSQL_RES, Integer) {
  // A back end that keeps its rows has to override this; the null below is only for the case that
  // the assertion does not stop execution.
  VELMORA_ASSERT(false, u"Rows are not kept by this client interface");
  return nullptr;
}

int TMySQLAPI::_mysql_fetch_options(PMYSQL_RES, TMySqlFecthOption, Integer) { return 0; }

// The library's field structure, in the one layout this build knows (loading refuses the other
// client generations); the Unicode flag does not change it.
TMYSQL_FIELD TMySQLAPI::_mysql_fetch_field_direct(PMYSQL_RES pres, uint32_t fieldnr, bool) {
  const auto* field = static_cast<const ::MYSQL_FIELD*>(mysql_fetch_field_direct(pres, fieldnr));
  VELMORA_ASSERT(field != nullptr, u"The library gave no field description");
  TMYSQL_FIELD result;
  // Built with the given length, so the result owns its text and stays valid after the library
  // frees the result set. A null pointer becomes an empty name.
  result.Name = field->name != nullptr ? AnsiString(field->name, field->name_length) : AnsiString();
  // A computed column has no original name and falls back on its visible one. OrgTable below has
  // no such fallback: empty there means that the column comes from no base table.
  result.OrgName = field->org_name != nullptr && field->org_name_length > 0
                       ? AnsiString(field->org_name, field->org_name_length)
                       : result.Name;
  result.Table = field->table != nullptr ? AnsiString(field->table, field->table_length) : AnsiString();
  result.OrgTable = field->org_table != nullptr ? AnsiString(field->org_table, field->org_table_length) : AnsiString();
  result.Flags = field->flags;
  result.MyType = static_cast<TMySqlFieldType>(field->type);
  // The library's length is an unsigned long, 64 bits wide on some platforms. The largest length
  // of a LONGTEXT column, 4294967295, just fits the 32 bits kept here.
  result.LengthInBytes = static_cast<uint32_t>(field->length);
  result.CharsetNr = static_cast<Integer>(field->charsetnr);
  result.Decimals = field->decimals;
  return result;
}

void TMySQLAPI::_mysql_fetch_lengths(PMYSQL_RES pres, TLenArr& Lens) {
  const uint32_t count = mysql_num_fields(pres);
  // A longer array is accepted, but entries past the column count keep whatever an earlier row
  // left in them.
  VELMORA_ASSERT(Lens.size() >= count, u"The length array is shorter than the row");
  const unsigned long* lengths = mysql_fetch_lengths(pres);
  // Converted one by one because unsigned long is 8 bytes on 64-bit Linux and 4 on Windows, so a
  // block copy would not fit both. The lengths belong to the row fetched last.
  std::transform(lengths, lengths + count, Lens.begin(), [](unsigned long n) { return static_cast<uint32_t>(n); });
}

bool TMySQLAPI::_mysql_fetch_value_is_null(PMYSQL_ROW row, uint32_t fieldnr) {
  // Tells NULL from an empty string: the latter has a valid pointer to a zero byte.
  return ValuePointer(row, fieldnr) == nullptr;
}

const void* TMySQLAPI::_mysql_fetch_value_ptr(PMYSQL_RES, PMYSQL_ROW row, uint32_t fieldnr) {
  // The pointer leads into the library's row memory, so the value has to be used or copied before
  // the next row is fetched.
  return ValuePointer(row, fieldnr);
}

void TMySQLAPI::_mysql_fetch_value_to_buff(PMYSQL_ROW row, uint32_t fieldnr, rtl::TBytes& Buff, Integer Off,
                                           Integer Len) {
  // The sum is formed in size_t, so two large Integers cannot overflow it. Off 10 with Len 6 needs
  // a buffer of at least 16 bytes.
  VELMORA_ASSERT(Off >= 0 && Len >= 0 && static_cast<std::size_t>(Off) + static_cast<std::size_t>(Len) <= Buff.size(),
                 u"The value does not fit the buffer");
  // A zero length skips the copy, which is what a NULL value needs, as its source pointer is null.
  if (Len > 0) std::memcpy(Buff.data() + Off, ValuePointer(row, fieldnr), static_cast<std::size_t>(Len));
}

void TMySQLAPI::_mysql_fetch_value_to_buff(PMYSQL_ROW row, uint32_t fieldnr, void* pBuff, Integer Len) {
  // Only a pointer arrives here, so the size cannot be checked: the caller must provide room for
  // Len bytes.
  if (Len > 0) std::memcpy(pBuff, ValuePointer(row, fieldnr), static_cast<std::size_t>(Len));
}

void TMySQLAPI::_mysql_fetch_value_to_str(PMYSQL_ROW row, uint32_t fieldnr, void* pBuff, Integer Len) {
  const char* value = ValuePointer(row, fieldnr);
  // Stops at the first zero byte or after Len bytes, and a negative Len counts as 0. The text
  // 12:30 with Len 10 copies five bytes; no terminator is added, so the caller has to supply one.
  const std::size_t length = value == nullptr ? 0 : strnlen(value, static_cast<std::size_t>(std::max(Len, 0)));
  std::memcpy(pBuff, value, length);
}

const void* TMySQLAPI::_mysql_fetch_value_arr(PMYSQL_ROW row, uint32_t fieldnr, Integer& Off, Integer) {
  // The pointer already stands at the start of the value, so the offset into it is zero.
  Off = 0;
  return ValuePointer(row, fieldnr);
}

AnsiString TMySQLAPI::_mysql_fetch_value_str(PMYSQL_ROW row, uint32_t fieldnr) {
  const char* value = ValuePointer(row, fieldnr);
  // The length comes from the terminator, so this suits text; binary data with a zero byte inside
  // needs the variants that take a length.
  return value == nullptr ? AnsiString() : AnsiString(value);
}

int TMySQLAPI::_mysql_stmt_fetch(PMYSQL_STMT pstmt, PMYSQL_ROW& row) {
  // Values of a prepared statement land in the bound buffers, so there is no row handle to give,
  // and the caller must not go on with an old one.
  row = nullptr;
  return mysql_stmt_fetch(pstmt);
}

int TMySQLAPI::_mysql_stmt_execute(PMYSQL_STMT, TParamDescs*, bool) { AbstractError(); }

// The bind copies live only for the call: the interface object is shared by every thread.
uint8_t TMySQLAPI::_mysql_stmt_bind_param(PMYSQL_STMT pstmt, TMYSQL_BINDS& bnds) {
  // Older clients take the program's own bind array as it is, without conversion.
  if (!usesBind503()) return mysql_stmt_bind_param(pstmt, bnds.data());
  TMYSQL_BINDS503 copy(bnds.size());
  std::transform(bnds.begin(), bnds.end(), copy.begin(), ToBind503);
  // The library copies the structures into the statement during this call, which is why a local
  // array is enough.
  return mysql_stmt_bind_param(pstmt, copy.data());
}

uint8_t TMySQLAPI::_mysql_stmt_bind_result(PMYSQL_STMT pstmt, TMYSQL_BINDS& bnds) {
  if (!usesBind503()) return mysql_stmt_bind_result(pstmt, bnds.data());
  TMYSQL_BINDS503 copy(bnds.size());
  std::transform(bnds.begin(), bnds.end(), copy.begin(), ToBind503);
  // Fetched values still reach the caller, since the converted binds hold the same buffer, length
  // and null pointers as bnds.
  return mysql_stmt_bind_result(pstmt, copy.data());
}

int TMySQLAPI::_mysql_stmt_fetch_column(PMYSQL_STMT pstmt, TMYSQL_BINDS& bnds, uint32_t column, uint32_t offset) {
  // Checked before either branch indexes the array, as both take bnds[column] without a bounds
  // check.
  VELMORA_ASSERT(column < bnds.size(), u"Column index out of range");
  if (!usesBind503()) return mysql_stmt_fetch_column(pstmt, &bnds[column], column, offset);
  // Only the requested column is converted. The offset is the starting byte within its value,
  // which lets a long value be read in pieces: 0 first, then 4096 after a piece of 4096 bytes.
  MYSQL_BIND503 copy = ToBind503(bnds[column]);
  return mysql_stmt_fetch_column(pstmt, &copy, column, offset);
}

void TMySQLAPI::_mysql_stmt_fetch_lengths(PMYSQL_ROW, TLenArr&) { AbstractError(); }
const void* TMySQLAPI::_mysql_stmt_fetch_value_ptr(PMYSQL_STMT, uint32_t) { AbstractError(); }
uint32_t TMySQLAPI::_mysql_server_status(PMYSQL) { AbstractError(); }

void TMySQLAPI::SetTimeout(PMYSQL pmysql, Integer Timeout) {
  // The other generations are left without a time-out and without an error, so a caller cannot
  // tell that nothing was set.
  if (FClientStructVer != cvDirect && FClientStructVer != cv410 && FClientStructVer != cv411) return;
  // Zero from the caller means no limit and is translated to the constant. It sits in a named
  // variable because the integer overload of mysql_options takes a reference.
  int32_t value = Timeout == 0 ? MYSQL_TIMEOUT_FOREVER : Timeout;
  // A back end that refuses the option keeps its own time-out; nothing to report.
  mysql_options(pmysql, MYSQL_OPT_READ_TIMEOUT, value);
  mysql_options(pmysql, MYSQL_OPT_WRITE_TIMEOUT, value);
}

TMySqlFieldType MySqlWireType(rtl::Word DataType) {
  switch (DataType) {
    // Decimals travel as text together with strings and blobs, so their digits arrive exactly as
    // written; dtCurrency, by contrast, goes as a double further down.
    case dtUnknown: case dtAStr: case dtExtAStr: case dtWStr: case dtExtWStr: case dtBCD: case dtFMTBCD:
    case dtBytes: case dtVarBytes: case dtExtVarBytes: case dtBlob: case dtMemo: case dtWideMemo:
      return FIELD_TYPE_VAR_STRING;
    case dtInt8: case dtBool: return FIELD_TYPE_TINY;
    // Small unsigned types move up one size because the signed type is too narrow: 200 exceeds the
    // 127 of a TINY, and likewise 65535 needs LONG and a large dtUInt32 needs LONGLONG. dtUInt64
    // has no wider type to move to and shares LONGLONG.
    case dtInt16: case dtUInt8: return FIELD_TYPE_SHORT;
    case dtInt32: case dtUInt16: return FIELD_TYPE_LONG;
    case dtInt64: case dtUInt32: case dtUInt64: return FIELD_TYPE_LONGLONG;
    case dtSingle: case dtFloat: case dtCurrency: return FIELD_TYPE_DOUBLE;
    case dtDate: return FIELD_TYPE_DATE;
    case dtTime: return FIELD_TYPE_TIME;
    case dtDateTime: return FIELD_TYPE_DATETIME;
    // No value is returned after this call, so InvalidInternalFieldType must never come back; a
    // new data type needs its own case above.
    default: InvalidInternalFieldType(DataType);
  }
}

void InvalidInternalFieldType(rtl::Word DataType) {
  // Gives the code in hexadecimal and decimal, so that it can be found in either notation: 26
  // appears as $1A (26).
  rtl::AssertFailed(rtl::Format(u"Invalid internal field type $%X (%d)", {DataType, DataType}), __FILE__, __LINE__);
}

}  // namespace velmora::dac
