#pragma once
// The client interface over the C client library, opened at run time by file name. Handles are
// the library's own: a client handle is its MYSQL, a result its MYSQL_RES, a row its MYSQL_ROW
// (an array of value pointers, the base convention).
//
// Loading: every entry point is looked up by name when the library opens; one the library lacks
// raises the back end's "not linked" Exception only when it is called. CheckMySQLLib raises
// EOSError "MySQL client library couldn't be loaded. ..." while the file cannot be opened, and
// "Invalid client version" for a library whose structures are not the ones this build knows.
// Text arguments go out zero-terminated in the ANSI code page (an empty text as "", never a null
// pointer); text results are read in the ANSI code page.

#include <memory>
#include <mutex>
#include <unordered_map>

#include "dac/mysql/MySqlApi.h"
#include "platform/rtl/OS.h"

namespace velmora::dac {

// What stands in for an entry point the library lacks: raises the back end's message naming the
// library file.
using TNotLinkedProc = void (*)(const String& LibraryName);

class TMySQLAPIClient : public TMySQLAPI {
 public:
  TMySQLAPIClient();
  // Unloads the library when it is loaded.
  ~TMySQLAPIClient() override;

  uint32_t mysql_num_fields(PMYSQL_RES pres) override;
  void* mysql_fetch_field_direct(PMYSQL_RES pres, uint32_t fieldnr) override;
  uint32_t mysql_field_count(PMYSQL pmysql) override;
  uint64_t mysql_affected_rows(PMYSQL pmysql) override;
  uint64_t mysql_insert_id(PMYSQL pmysql) override;
  uint32_t mysql_errno(PMYSQL pmysql) override;
  String mysql_error(PMYSQL pmysql) override;
  // Always True: the library does not tell server errors from its own.
  bool mysql_isservererror(PMYSQL pmysql) override;
  String mysql_info(PMYSQL pmysql) override;
  uint32_t mysql_thread_id(PMYSQL pmysql) override;
  String mysql_character_set_name(PMYSQL pmysql) override;
  PMYSQL mysql_init(PMYSQL pmysql) override;
  int mysql_ssl_set(PMYSQL pmysql, const String& key, const String& cert, const String& ca, const String& capath,
                    const String& cipher) override;
  PMYSQL mysql_real_connect(PMYSQL pmysql, const String& host, const String& user, const String& passwd,
                            const String& db, uint32_t port, const String& unix_socket, uint32_t clientflag) override;
  void mysql_close(PMYSQL pmysql) override;
  int mysql_select_db(PMYSQL pmysql, const String& db) override;
  int mysql_real_query(PMYSQL pmysql, const char* q, uint32_t length) override;
  int mysql_kill(PMYSQL pmysql, uint32_t pid) override;
  int mysql_ping(PMYSQL pmysql) override;
  String mysql_get_server_info(PMYSQL pmysql) override;
  String mysql_get_client_info() override;
  String mysql_get_host_info(PMYSQL pmysql) override;
  PMYSQL_RES mysql_use_result(PMYSQL pmysql) override;
  int mysql_options(PMYSQL pmysql, TMySqlOption option, int32_t& arg) override;
  int mysql_options(PMYSQL pmysql, TMySqlOption option, const String& arg) override;
  void mysql_free_result(PMYSQL_RES pres) override;
  PMYSQL_ROW mysql_fetch_row(PMYSQL_RES pres) override;
  const unsigned long* mysql_fetch_lengths(PMYSQL_RES pres) override;
  int mysql_server_init(int argc, char** argv, char** groups) override;
  void mysql_server_end() override;

  PMYSQL_STMT mysql_stmt_init(PMYSQL pmysql) override;
  int mysql_stmt_prepare(PMYSQL_STMT pstmt, const char* query, uint32_t length) override;
  int mysql_stmt_execute(PMYSQL_STMT pstmt) override;
  uint32_t mysql_stmt_param_count(PMYSQL_STMT pstmt) override;
  uint8_t mysql_stmt_bind_param(PMYSQL_STMT pstmt, void* bnd) override;
  uint8_t mysql_stmt_bind_result(PMYSQL_STMT pstmt, void* bnd) override;
  uint32_t mysql_stmt_field_count(PMYSQL_STMT pstmt) override;
  // Also frees the statement's column description handed out by mysql_stmt_result_metadata.
  uint8_t mysql_stmt_close(PMYSQL_STMT pstmt) override;
  uint8_t mysql_stmt_free_result(PMYSQL_STMT pstmt) override;
  uint32_t mysql_stmt_errno(PMYSQL_STMT pstmt) override;
  String mysql_stmt_error(PMYSQL_STMT pstmt) override;
  bool mysql_stmt_isservererror(PMYSQL_STMT pstmt) override;
  int mysql_stmt_fetch(PMYSQL_STMT pstmt) override;
  int mysql_stmt_fetch_column(PMYSQL_STMT pstmt, void* bind, uint32_t column, uint32_t offset) override;
  uint8_t mysql_stmt_send_long_data(PMYSQL_STMT pstmt, uint32_t param_number, const char* data,
                                    uint32_t length) override;
  // The statement's column description, as with the native interface: owned by the statement
  // (one per statement, freed by mysql_stmt_close), never given to mysql_free_result.
  PMYSQL_RES mysql_stmt_result_metadata(PMYSQL_STMT pstmt) override;
  PMYSQL_RES mysql_stmt_param_metadata(PMYSQL_STMT pstmt) override;
  uint64_t mysql_stmt_affected_rows(PMYSQL_STMT pstmt) override;
  uint8_t mysql_more_results(PMYSQL pmysql) override;
  // The low byte of the library's result, read as a signed value: -1 stays -1.
  int mysql_next_result(PMYSQL pmysql) override;

  bool LoadedMySQLLib() override;
  void LoadMySQLLib() override;
  void FreeMySQLLib() override;
  void CheckMySQLLib() override;

  int _mysql_stmt_execute(PMYSQL_STMT pstmt, TParamDescs* Params, bool Unicode) override;
  uint32_t _mysql_server_status(PMYSQL pmysql) override;
  // Only a library that offers its session facts tells the status word.
  bool ServerStatusKnown() const override;

  virtual String GetLibraryName() const;
  virtual TNotLinkedProc GetNotLinkedProc() const;

  // The system error code of the last load attempt.
  rtl::Cardinal LastError() const { return FLastError; }

 protected:
  struct TEntryPoints;
  std::unique_ptr<TEntryPoints> FEntries;
  rtl::Cardinal FLastError = 0;
  rtl::HMODULE hMySQLLib = nullptr;

  // Frees what the library handed out to statements still open, then unloads it.
  void unloadLibrary();

 private:
  std::mutex metadataLock_;
  std::unordered_map<PMYSQL_STMT, PMYSQL_RES> metadata_;
};

// The process-wide client-library interface.
TMySQLAPIClient& MySQLAPIClient();

}  // namespace velmora::dac
