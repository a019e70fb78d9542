/*
 * Gives the protocol code and the provider one set of constants, enumerations and plain records,
 * so that both sides agree on sizes, bit values and codes. The lookups, the version parser and
 * FillFieldInfo are only declared here. The capability flags, the column types and the command
 * codes travel over the wire as these very numbers, so they have to match the server and can't be
 * renumbered or reordered.
 */
#pragma once
// Definitions shared by the native protocol stack and the provider: packet constants,
// capability flags, the character-set table, column descriptions and the enumerations.

#include <cstdint>
#include <vector>

#include "platform/rtl/Types.h"

namespace velmora::dac {

using rtl::AnsiString;
using rtl::String;

// Packet framing.
constexpr int NET_HEADER_SIZE = 4;
// A compressed packet carries these extra bytes after the ordinary four: the length before
// compression. The two headers together take seven bytes.
constexpr int COMP_HEADER_SIZE = 3;
// The largest value of the three-byte length field, 16777215. In the protocol a payload of this
// size or more goes on in a further packet, which is empty when nothing is left.
constexpr int MAX_PACKET_LENGTH = 0xFFFFFF;
constexpr int NET_STAGING_CAPACITY = 8192;
constexpr int MIN_COMPRESS_LENGTH = 50;
constexpr int NET_SKIP_CHUNK = 65536;
// Announced to the server and enforced on what it sends.
constexpr int MAX_ALLOWED_PACKET = 0x40000000;

// Status flag of OK and EOF packets: another result of the same command follows.
constexpr int SERVER_MORE_RESULTS_EXISTS = 0x8;

// Capability flags.
constexpr uint32_t CLIENT_LONG_PASSWORD = 0x1;
// Makes the server count the rows an UPDATE matched instead of those it really changed, so
// switching it alters affected-row counts.
constexpr uint32_t CLIENT_FOUND_ROWS = 0x2;
constexpr uint32_t CLIENT_LONG_FLAG = 0x4;
constexpr uint32_t CLIENT_CONNECT_WITH_DB = 0x8;
constexpr uint32_t CLIENT_COMPRESS = 0x20;
constexpr uint32_t CLIENT_LOCAL_FILES = 0x80;
constexpr uint32_t CLIENT_PROTOCOL_41 = 0x200;
constexpr uint32_t CLIENT_INTERACTIVE = 0x400;
constexpr uint32_t CLIENT_SSL = 0x800;
constexpr uint32_t CLIENT_TRANSACTIONS = 0x2000;
constexpr uint32_t CLIENT_SECURE_CONNECTION = 0x8000;
constexpr uint32_t CLIENT_MULTI_STATEMENTS = 0x10000;
constexpr uint32_t CLIENT_MULTI_RESULTS = 0x20000;
constexpr uint32_t CLIENT_PLUGIN_AUTH = 0x80000;

struct TCharset {
  uint16_t CharsetID;
  // A bare pointer the row doesn't own: the text must outlive the table, as a literal does.
  const char16_t* CharSetName;
  rtl::Integer CharSetWidth;
};

const std::vector<TCharset>& MySqlCharsets();
// Exact, case-sensitive lookups: 0 and 1 for an empty or unknown name.
uint16_t GetCharsetID(const String& name);
rtl::Integer GetCharsetWidth(const String& name);

// Kept as numbers because text would put 10.3 before 5.7. Without a parsed version the record
// reads 0.0.0, below any real server.
struct TMySqlServerVersion {
  rtl::Integer Major = 0;
  rtl::Integer Minor = 0;
  rtl::Integer Patch = 0;
  bool IsMariaDB = false;
};

// "5.5.5-10.3.7-MariaDB-log" gives 10.3.7 MariaDB; a missing minor or patch part counts as 0.
TMySqlServerVersion ParseServerVersion(const String& version);

using TMySqlFieldType = uint8_t;

// One byte, the size of the type in a column definition packet. The codes have gaps, so each value
// is written out.
enum : TMySqlFieldType {
  FIELD_TYPE_DECIMAL = 0,
  FIELD_TYPE_TINY = 1,
  FIELD_TYPE_SHORT = 2,
  FIELD_TYPE_LONG = 3,
  FIELD_TYPE_FLOAT = 4,
  FIELD_TYPE_DOUBLE = 5,
  FIELD_TYPE_NULL = 6,
  FIELD_TYPE_TIMESTAMP = 7,
  FIELD_TYPE_LONGLONG = 8,
  FIELD_TYPE_INT24 = 9,
  FIELD_TYPE_DATE = 10,
  FIELD_TYPE_TIME = 11,
  FIELD_TYPE_DATETIME = 12,
  FIELD_TYPE_YEAR = 13,
  FIELD_TYPE_VARCHAR = 15,
  FIELD_TYPE_JSON = 245,
  FIELD_TYPE_ENUM = 247,
  FIELD_TYPE_SET = 248,
  FIELD_TYPE_VAR_STRING = 253,
  FIELD_TYPE_STRING = 254,
};

constexpr rtl::Integer NUM_FLAG = 0x8000;

// Name and Table are the names as the query uses them, OrgName and OrgTable those of the schema:
// "SELECT a AS b FROM t AS u" gives b, u, a and t.
struct TMySqlFieldInfo {
  AnsiString Name;
  AnsiString OrgName;
  AnsiString Table;
  AnsiString OrgTable;
  AnsiString Database;
  AnsiString DefaultValue;
  uint32_t Length = 0;
  rtl::Integer Scale = 0;
  rtl::Integer MaxLength = 0;
  rtl::Integer Flags = 0;
  rtl::Integer CharsetNr = 0;
  TMySqlFieldType MyType = 0;
};
using TMySqlFieldInfos = std::vector<TMySqlFieldInfo>;

// Fills the record and adds NUM_FLAG for numeric columns; returns whether the column is numeric.
bool FillFieldInfo(TMySqlFieldInfo& info, const AnsiString& name, const AnsiString& orgName,
                   const AnsiString& table, const AnsiString& orgTable, const AnsiString& database,
                   uint32_t length, rtl::Integer scale, rtl::Integer flags, rtl::Integer charsetNr,
                   TMySqlFieldType myType);

struct TMYSQL_FIELD {
  AnsiString Name;
  AnsiString OrgName;
  AnsiString Table;
  AnsiString OrgTable;
  uint32_t Flags = 0;
  TMySqlFieldType MyType = 0;
  // Counts bytes, not characters: 40 bytes in a character set of width 4 are 10 characters.
  uint32_t LengthInBytes = 0;
  rtl::Integer CharsetNr = 0;
  uint32_t Decimals = 0;
};

// The position gives the command byte that opens a request: scQuit is 1, scQuery 3, scPrepare 22
// and scCloseStmt 25. A new entry in the middle would shift those after it.
enum TServerCommand : uint8_t {
  scSleep, scQuit, scInitDb, scQuery, scFieldList, scCreateDb, scDropDb, scRefresh, scShutdown,
  scStatistics, scProcessInfo, scConnect, scProcessKill, scDebug, scPing, scTime, scDelayedInsert,
  scChangeUser, scBunLogDump, scTableDump, scConnectOut, scRegisterSlave, scPrepare, scExecute,
  scLongData, scCloseStmt
};

// Follows the order of the option list in the MySQL C client library, where the position is the
// option's number.
enum TMySqlOption {
  MYSQL_OPT_CONNECT_TIMEOUT, MYSQL_OPT_COMPRESS, MYSQL_OPT_NAMED_PIPE, MYSQL_INIT_COMMAND,
  MYSQL_READ_DEFAULT_FILE, MYSQL_READ_DEFAULT_GROUP, MYSQL_SET_CHARSET_DIR, MYSQL_SET_CHARSET_NAME,
  MYSQL_OPT_LOCAL_INFILE, MYSQL_OPT_PROTOCOL, MYSQL_SHARED_MEMORY_BASE_NAME, MYSQL_OPT_READ_TIMEOUT,
  MYSQL_OPT_WRITE_TIMEOUT, MYSQL_OPT_USE_RESULT, MYSQL_OPT_USE_REMOTE_CONNECTION,
  MYSQL_OPT_USE_EMBEDDED_CONNECTION, MYSQL_OPT_GUESS_CONNECTION, MYSQL_SET_CLIENT_IP, MYSQL_SECURE_AUTH
};

enum MYSQL_PROTOCOL_TYPE {
  MYSQL_PROTOCOL_DEFAULT, MYSQL_PROTOCOL_TCP, MYSQL_PROTOCOL_SOCKET, MYSQL_PROTOCOL_PIPE,
  MYSQL_PROTOCOL_MEMORY, MYSQL_PROTOCOL_SSL
};

enum TMySqlStatus { msReady, msGetResult, msUseResult };
enum TPrepStmtState { psUnknown, psPrepare, psExecute };
enum TClientStructVer { cvDirect, cv3, cv4, cv410, cv411 };

}  // namespace velmora::dac
