#pragma once
// A statement prepared on the server: parameters go out in the binary protocol, rows come back
// in the binary row layout.

#include <memory>
#include <vector>

#include "dac/mysql/MyCall.h"
#include "dac/mysql/MySqlBind.h"
#include "dac/mysql/MySqlResultSet.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

class TMySqlSession;
class TParamDescs;

// Type code and unsigned flag of a parameter, as sent with an execution.
using TMySqlFieldTypes = std::vector<uint16_t>;

constexpr int MYSQL_NO_DATA = 100;

class TMySqlStmt : public rtl::TObject {
 public:
  // The statement registers with its session; when the session goes first (a connection
  // closed after a lost link) the statement is left without one and raises 2006.
  explicit TMySqlStmt(TMySqlSession* session);
  // Frees the result and closes the statement on the server; errors of a lost session are
  // dropped.
  ~TMySqlStmt() override;

  // Raises EMySqlException with the server's error (syntax errors surface here).
  void Prepare(const char* query, rtl::Integer length);
  // Raises 2029 "Statement not prepared" before Prepare and 2000 when the statement has no
  // columns or their number differs from the result's.
  void BindResult();
  // Sends the parameter values (a leading result parameter is skipped) and reads the reply.
  // Raises 2030 "Not all parameters data supplied" before anything is sent when the number of
  // values differs from the statement's parameters. Unicode sends text as UTF-8.
  void Execute(TParamDescs* Params, bool Unicode);
  // 0 with the next row in binds (valid until the next fetch), MYSQL_NO_DATA at the end.
  int Fetch(TMySqlBinds*& binds);
  // The server sends no reply.
  void SendLongData(rtl::Integer ParamNumber, const void* Data, rtl::Integer Count);
  // Discards unread rows and the result.
  void FreeResult();
  // FreeResult, and closes a prepared statement on the server; sends nothing otherwise.
  void Close();

  rtl::Integer ParamCount() const { return fparamCount; }
  rtl::Integer FieldCount() const { return ffieldCount; }
  uint64_t AffectedRows() const { return faffectedRows; }
  TPrepStmtState State() const { return fstate; }
  // Nil once the session has gone.
  TMySqlSession* Session() const { return fsession; }
  // Called by the session as it goes: the statement and its result let go of it.
  void SessionClosed();
  // Column definitions and rows; nil while the statement has no columns.
  TMySqlResultSet* Result() const { return fresult.get(); }

  // The last error kept by the client interface.
  uint32_t Ferrno = 0;
  String Ferror;
  bool FIsServerError = false;

 private:
  // Raises 2006 once the session has no transport, or is gone.
  void requireConnection() const;

  TMySqlSession* fsession;
  std::unique_ptr<TMySqlResultSet> fresult;
  rtl::Integer fstmtId = 0;
  TPrepStmtState fstate = psUnknown;
  rtl::Integer fparamCount = 0;
  rtl::Integer ffieldCount = 0;
  uint64_t faffectedRows = 0;
  TMySqlFieldTypes FSendedTypes;
};

// Type code (low byte) and unsigned flag (0x80 in the high byte) of a parameter's data type.
uint16_t MySqlParamType(rtl::Word DataType);

class TParamDesc;
// The data type a parameter's value is sent as: an Int64 parameter holding an unsigned 64-bit
// value goes as UInt64, so that values above the signed range are neither refused nor wrapped.
rtl::Word ParamWireDataType(const TParamDesc& param);
// The bytes a text, memo, byte or blob parameter sends: byte arrays and binary blobs as they
// are, text as UTF-8 when Unicode, else in the ANSI code page; binary text cut to the declared size.
AnsiString ParamStringBytes(const TParamDesc& param, rtl::Word dataType, bool Unicode);
// A BCD or FMTBCD value as decimal text with "." whatever the locale's separator is.
AnsiString ParamDecimalText(const rtl::Variant& value, rtl::Word dataType);

}  // namespace velmora::dac
