// The SQLite test provider.
#include "tests/dac/access/sqlite/SqliteProvider.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/rtl/Numbers.h"
#include "tests/dac/access/sqlite/SqliteMetaData.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac::testing {

namespace {

// Runs the data-access layer's SQL on a SQLite file. A connection owns or borrows a database
// handle; a command prepares, binds and steps statements on it; a record set describes the result
// columns and copies the rows into record blocks; a transaction sends its control statements
// through its first connection. A command must be executed before its rows are fetched, and a
// cursor's statement stays prepared so the record set can go on stepping it. Statement runs and
// block fetches pass through the connection's StatementStep, where a test can inject failures, and
// errors go through RaiseError to the connection's handler.
class TSqliteMapRules : public TCRMapRules {
 public:
  TConverterManager* GetConverterManager() const override {
    // One manager serves all rule objects; it is built on first use and lives until the program
    // ends.
    static TConverterManager manager;
    return &manager;
  }
};

void registerTypes() {
  // The initializer of a function's static runs once even when several threads construct
  // connections together, so the types are not added twice.
  static const bool registered = [] {
    TDBTypeInfos& types = GlobalDBTypeInfos();
    types.Add(sqliteInteger, u"INTEGER", false, false);
    types.Add(sqliteReal, u"REAL", false, false);
    types.Add(sqliteText, u"TEXT", false, false);
    types.Add(sqliteVarchar, u"VARCHAR", true, false);
    types.Add(sqliteBlob, u"BLOB", false, false);
    return true;
  }();
  (void)registered;
}

int traceStatement(unsigned type, void* context, void*, void* text) {
  // The context is the connection that registered the callback in Connect. For this event SQLite
  // passes the statement's text with its placeholders, so the log does not show bound values.
  auto* connection = static_cast<TSqliteConnection*>(context);
  if (type == SQLITE_TRACE_STMT && !connection->readingSchema_)
    connection->Log.emplace_back(static_cast<const char*>(text));
  return 0;
}

std::string utf8(const String& text) { return rtl::StringToUTF8(text); }

// Pooled connections open and close on many threads.
std::atomic<int> openHandles{0};
// Grows with each open and never falls, whereas openHandles goes down again on close. The
// difference shows whether connections were reused or reopened.
std::atomic<int> openedHandles{0};

// Takes the handle by reference and clears it, so a second call does nothing and the count drops
// once per handle. With sqlite3_close_v2, statements not yet finalized do not make the close fail.
void closeHandle(sqlite3*& handle) {
  if (handle == nullptr) return;
  sqlite3_close_v2(handle);
  handle = nullptr;
  --openHandles;
}

}  // namespace

// ---- TSqliteConnection ----

TSqliteConnection::TSqliteConnection() {
  registerTypes();
  Init();
}

TSqliteConnection::~TSqliteConnection() {
  // The record set and command may still hold prepared statements, so they go before the handle. A
  // borrowed handle is left to its owner.
  FRecordSet.reset();
  FCommand.reset();
  if (FNativeConnection) closeHandle(handle_);
}

int TSqliteConnection::OpenHandles() { return openHandles.load(); }
int TSqliteConnection::OpenedHandles() { return openedHandles.load(); }

bool TSqliteConnection::CheckIsValid() {
  // Counts the calls, so a test can see how often validity was asked for. A lost connection is
  // invalid even while FIsValid still holds.
  ++ValidityChecks;
  return FIsValid && !lost_;
}

TCRCommandClass TSqliteConnection::GetCommandClass() { return &ProviderClassOf<TCRCommand, TSqliteCommand>; }

TCRRecordSetClass TSqliteConnection::GetRecordSetClass() { return &ProviderClassOf<TCRRecordSet, TSqliteRecordSet>; }

TCRTransactionClass TSqliteConnection::GetTransactionClass() {
  return &ProviderClassOf<TCRTransaction, TSqliteTransaction>;
}

TCRLoaderClass TSqliteConnection::GetLoaderClass() { return &ProviderClassOf<TCRLoader, TSqliteLoader>; }

TCRMetaDataClass TSqliteConnection::GetMetaDataClass() { return &ProviderClassOf<TCRMetaData, TSqliteMetaData>; }

void TSqliteConnection::Connect(const String& ConnectString) {
  // A pooled connection arrives connected, as a server provider's does.
  if (FConnected) return;
  // Each injected fault uses up one attempt: with connectFaults_ at 2, two calls fail and the
  // third opens the file.
  if (connectFaults_ > 0) {
    --connectFaults_;
    RaiseError(ESqliteError(u"Cannot connect to " + FServer, SQLITE_CANTOPEN, true));
  }
  closeHandle(handle_);
  const int rc = sqlite3_open_v2(utf8(FServer).c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Counted before the result is checked, because SQLite normally returns a handle even for a
  // failed open, and closeHandle below takes it off the count again.
  ++openHandles;
  ++openedHandles;
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the handle is closed.
    const String message = rtl::UTF8ToString(sqlite3_errmsg(handle_));
    closeHandle(handle_);
    throw ESqliteError(message, rc, true);
  }
  // The callback keeps this connection as its context. Statements run by a connection that
  // borrowed the handle are therefore logged here too.
  sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &traceStatement, this);
  FConnected = true;
  TCRConnection::Connect(ConnectString);
}

void TSqliteConnection::Disconnect() {
  // Records the timeout in force at each disconnect, so a test can check what was set beforehand.
  DisconnectTimeouts.push_back(connectionTimeout_);
  // Statements still prepared keep the handle alive until they are finalized; a shared
  // handle belongs to the connection it came from.
  if (FNativeConnection)
    closeHandle(handle_);
  else
    handle_ = nullptr;
  FConnected = false;
}

void TSqliteConnection::Ping() { ExecuteSQL(u"SELECT 1"); }

void TSqliteConnection::AssignConnect(TCRConnection* Source) {
  if (Source == nullptr) {
    // Stops sharing: the handle stays with the connection it came from.
    if (!FNativeConnection) handle_ = nullptr;
    FConnected = handle_ != nullptr;
    FNativeConnection = true;
    return;
  }
  auto* source = dynamic_cast<TSqliteConnection*>(Source);
  VELMORA_ASSERT(source != nullptr, u"Not an SQLite connection");
  // Copies the source's handle and state and marks them as borrowed, so Disconnect and the
  // destructor will not close it. The source must stay connected for as long as the handle is used
  // here.
  handle_ = source->handle_;
  FConnected = source->FConnected;
  FNativeConnection = false;
}

String TSqliteConnection::GetServerVersion() const { return rtl::UTF8ToString(sqlite3_libversion()); }

bool TSqliteConnection::SetProp(TPropId Prop, const rtl::Variant& Value) {
  if (Prop == prConnectionTimeout) {
    // The value is stored for GetProp and for the record Disconnect makes; SQLite itself is not
    // told.
    connectionTimeout_ = Value.AsInteger();
    return true;
  }
  return TCRConnection::SetProp(Prop, Value);
}

bool TSqliteConnection::GetProp(TPropId Prop, rtl::Variant& Value) {
  switch (Prop) {
    case prConnectionTimeout: Value = connectionTimeout_; return true;
    case prLastInsertId:
      // Without a handle the id is 0, the same value SQLite gives before any insert.
      Value = static_cast<rtl::Int64>(handle_ != nullptr ? sqlite3_last_insert_rowid(handle_) : 0);
      return true;
    default: return TCRConnection::GetProp(Prop, Value);
  }
}

// Lets Pass statements through and then fails Count of them. With Pass 2 and Count 1 the first two
// succeed, the third fails and the fourth succeeds again.
void TSqliteConnection::FailStatements(int Pass, int Count, bool Fatal) {
  statementPass_ = Pass;
  statementFaults_ = Count;
  statementFaultsFatal_ = Fatal;
}

// Called before each statement run, each batch row, each statement of a script's tail and each
// block fetch, so all of these use up the counters set by FailStatements.
void TSqliteConnection::StatementStep() {
  if (statementPass_ > 0) {
    --statementPass_;
    return;
  }
  if (statementFaults_ == 0) return;
  --statementFaults_;
  // The connection is marked invalid before the error is raised, so an error handler already sees
  // it as lost.
  if (statementFaultsFatal_) FIsValid = false;
  RaiseError(ESqliteError(statementFaultsFatal_ ? u"Lost connection (injected)" : u"Statement failed (injected)",
                          SQLITE_IOERR, statementFaultsFatal_));
}

// Does not return: both outcomes throw, and callers rely on that to leave their loops. The error
// is copied because the component is filled in when the thrower gave none.
void TSqliteConnection::RaiseError(const ESqliteError& E) {
  ESqliteError error = E;
  if (error.Component() == nullptr) error.SetComponent(FComponent);
  bool fail = true;
  DoError(error, fail);
  // A handler that clears Fail takes the error; the operation is abandoned silently.
  if (!fail) throw rtl::EAbort(String());
  throw error;
}

void TSqliteConnection::RaiseLastError() {
  // SQLite keeps only the latest error of a handle, so this must be called before anything else
  // uses it. Without a handle a fixed code and text stand in.
  const int code = handle_ != nullptr ? sqlite3_extended_errcode(handle_) : SQLITE_MISUSE;
  const String message = rtl::UTF8ToString(handle_ != nullptr ? sqlite3_errmsg(handle_) : "no connection");
  RaiseError(ESqliteError(message, code, false));
}

// ---- TSqliteCommand ----

TSqliteCommand::~TSqliteCommand() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
}

TCRMapRulesClass TSqliteCommand::GetMapRulesClass() const { return &ProviderClassOf<TCRMapRules, TSqliteMapRules>; }

void TSqliteCommand::Prepare() {
  // Preparing twice is harmless; a new text gets here only after SetSQL has dropped the old
  // statement.
  if (statement_ != nullptr) return;
  TSqliteConnection* connection = Connection();
  const std::string text = utf8(FSQL);
  const char* tail = nullptr;
  // SQLite compiles just the first statement of the text and points tail at what follows it.
  if (sqlite3_prepare_v2(connection->Handle(), text.c_str(), -1, &statement_, &tail) != SQLITE_OK) {
    statement_ = nullptr;
    connection->RaiseLastError();
  }
  // The tail points into the local text, so it is copied before that goes away; runTail executes
  // it later.
  tail_ = tail != nullptr ? std::string(tail) : std::string();
  // A statement with result columns is a cursor, whatever its first word: an INSERT with RETURNING
  // counts as one too.
  FCommandType = sqlite3_column_count(statement_) > 0 ? ctCursor : ctStatement;
  TCRCommand::Prepare();
}

void TSqliteCommand::Unprepare() {
  if (statement_ != nullptr) sqlite3_finalize(statement_);
  statement_ = nullptr;
  TCRCommand::Unprepare();
}

void TSqliteCommand::Close() {
  // Resetting ends the current run but keeps the statement prepared, so the next Execute need not
  // compile it again.
  if (statement_ != nullptr) sqlite3_reset(statement_);
}

void TSqliteCommand::SetSQL(const String& Value) {
  // The compiled statement belongs to the old text and would otherwise be run in place of the new
  // one.
  if (statement_ != nullptr) Unprepare();
  TCRCommand::SetSQL(Value);
}

namespace {

struct ProcParam {
  String name;
  Word dataType;
  TParamDirection direction;
};

// The parameters of a procedure as the test's table proc_params describes them, in order.
std::vector<ProcParam> describeProc(TSqliteConnection& Connection, const String& Name) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(Connection.Handle(), "SELECT name, type FROM proc_params WHERE proc = ? ORDER BY position", -1,
                         &statement, nullptr) != SQLITE_OK)
    Connection.RaiseLastError();
  // SQLITE_TRANSIENT makes SQLite copy the text, as the temporary string is gone after this line.
  sqlite3_bind_text(statement, 1, utf8(Name).c_str(), -1, SQLITE_TRANSIENT);
  std::vector<ProcParam> params;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    // The type is compared in upper case; anything but INTEGER and REAL becomes a wide string, and
    // each parameter is an input.
    const String type = rtl::UpperCase(rtl::UTF8ToString(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
    params.push_back({rtl::UTF8ToString(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
                      type == u"INTEGER" ? dtInt64 : type == u"REAL" ? dtFloat : dtWStr, pdInput});
  }
  sqlite3_finalize(statement);
  return params;
}

}  // namespace

// A procedure is a function the test registered; its call is a SELECT of it with one
// named parameter per argument.
void TSqliteCommand::CreateProcCall(const String& Name, bool NeedDescribe, bool) {
  // The names, types and directions are collected before SetSQL gives the command its new text,
  // and are put back on the parameters afterwards.
  std::vector<ProcParam> params;
  if (NeedDescribe) {
    params = describeProc(*Connection(), Name);
  } else {
    for (Integer i = 0; i < FParams.Count(); ++i)
      params.push_back({FParams[i]->GetName(), FParams[i]->GetDataType(), FParams[i]->GetParamType()});
  }
  String sql = u"SELECT " + Name + u"(";
  // A function F with parameters a and b gives "SELECT F(:a, :b)"; without parameters the brackets
  // stay empty.
  for (std::size_t i = 0; i < params.size(); ++i) sql += (i > 0 ? u", :" : u":") + params[i].name;
  SetSQL(sql + u")");
  for (const ProcParam& param : params) {
    // Relies on SetSQL having found each name just written into the text.
    TParamDesc* desc = FParams.FindParam(param.name);
    desc->SetDataType(param.dataType);
    desc->SetParamType(param.direction);
  }
}

bool TSqliteCommand::SetProp(TPropId Prop, const rtl::Variant& Value) {
  // Both values are noted here and still passed on to the base. Execute uses isStoredProc_ to
  // decide whether a call runs to its end.
  if (Prop == prIsStoredProc) isStoredProc_ = Value.AsBoolean();
  if (Prop == prNonBlocking) NonBlocking = Value.AsBoolean();
  return TCRCommand::SetProp(Prop, Value);
}

bool TSqliteCommand::GetProp(TPropId Prop, rtl::Variant& Value) {
  if (Prop == prRowsAffected) {
    Value = rowsAffected_;
    return true;
  }
  return TCRCommand::GetProp(Prop, Value);
}

// Binds the parameters of one statement from Source. Offset is the number of parameters used by
// earlier statements of the same text, and Row picks the element of array parameters. For a batch,
// Source is the owner of the values, not the command that runs.
void TSqliteCommand::bindRow(sqlite3_stmt* Statement, TCRCommand& Source, Integer Row, int Offset) {
  TDAParamsInfo& occurrences = Source.ParamsInfo();
  TParamDescs& params = Source.Params();
  const int count = sqlite3_bind_parameter_count(Statement);
  for (int i = 0; i < count; ++i) {
    const int k = Offset + i;
    // The occurrence list ties a position in the text to its parameter; past its end the parameter
    // at the same position is used. With neither, the value is empty and NULL is bound.
    TParamDesc* param = k < occurrences.Count() ? occurrences[k]->ParamRef : nullptr;
    if (param == nullptr && k < params.Count()) param = params[k];
    const rtl::Variant value = param == nullptr            ? rtl::Variant()
                               : param->GetArraySize() > 1 ? param->GetItemValue(Row)
                                                           : param->GetValue();
    // SQLite numbers parameters from 1.
    const int index = i + 1;
    // Only a by-reference variant can carry an object. Other values are replaced with an empty one
    // here, so they fall through to the tests below.
    if (auto* blob = dynamic_cast<TBlob*>(TSharedObject::FromVariant(value.VarType() == rtl::varByRef ? value : rtl::Variant()))) {
      // Memos go as text, binary blobs as their bytes.
      if (blob->IsNull()) {
        sqlite3_bind_null(Statement, index);
      } else if (param->GetDataType() == dtBlob) {
        const TBytes bytes = blob->AsBytes();
        sqlite3_bind_blob(Statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_text(Statement, index, utf8(blob->AsWideString()).c_str(), -1, SQLITE_TRANSIENT);
      }
    } else if (rtl::VarIsEmpty(value) || rtl::VarIsNull(value)) {
      sqlite3_bind_null(Statement, index);
    } else if (value.VarType() == (rtl::varArray | rtl::varByte)) {
      const TBytes bytes = db::VariantToBytes(value);
      sqlite3_bind_blob(Statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    } else if (rtl::VarIsOrdinal(value)) {
      // Whole numbers are tested before the wider numeric check, so 64-bit values are not rounded
      // by a trip through double.
      sqlite3_bind_int64(Statement, index, value.AsInt64());
    } else if (rtl::VarIsFloat(value) || rtl::VarIsNumeric(value)) {
      sqlite3_bind_double(Statement, index, value.AsDouble());
    } else {
      sqlite3_bind_text(Statement, index, utf8(value.AsString()).c_str(), -1, SQLITE_TRANSIENT);
    }
  }
}

void TSqliteCommand::runTail() {
  TSqliteConnection* connection = Connection();
  // Parameters are numbered across the whole text. If the first statement has two and the second
  // one, the second binds from position 2 and the third from position 3.
  int offset = sqlite3_bind_parameter_count(statement_);
  int changes = rowsAffected_;
  std::string rest = tail_;
  for (;;) {
    sqlite3_stmt* next = nullptr;
    const char* after = nullptr;
    if (sqlite3_prepare_v2(connection->Handle(), rest.c_str(), -1, &next, &after) != SQLITE_OK)
      connection->RaiseLastError();
    // Only blanks or comments were left.
    if (next == nullptr) break;
    // The remainder is copied into a new string before rest is replaced, since after points into
    // the old one.
    rest = after != nullptr ? std::string(after) : std::string();
    try {
      connection->StatementStep();
      bindRow(next, *this, 0, offset);
      // Rows a tail statement returns are stepped over and dropped; any result other than a row or
      // the end raises the error.
      for (int rc = sqlite3_step(next); rc != SQLITE_DONE; rc = sqlite3_step(next))
        if (rc != SQLITE_ROW) connection->RaiseLastError();
    } catch (...) {
      // The statement is held only by this local pointer, so it must be finalized before the error
      // leaves.
      sqlite3_finalize(next);
      throw;
    }
    offset += sqlite3_bind_parameter_count(next);
    changes += sqlite3_changes(connection->Handle());
    sqlite3_finalize(next);
  }
  // Stored only once the whole tail has run, as the sum over the first statement and those after
  // it.
  rowsAffected_ = changes;
}

void TSqliteCommand::runToEnd() {
  // Steps past any rows without reading them. RaiseLastError throws, which is what ends the loop
  // on an error.
  for (;;) {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_ROW) continue;
    Connection()->RaiseLastError();
  }
  rowsAffected_ = sqlite3_changes(Connection()->Handle());
}

void TSqliteCommand::Execute() {
  TSqliteConnection* connection = Connection();
  // A statement of a link that was re-established belongs to the closed handle.
  if (statement_ != nullptr && sqlite3_db_handle(statement_) != connection->Handle()) Unprepare();
  FExecuting = true;
  // Clears the flag on every way out, including exceptions and the early return of the batch.
  struct ExecutingFlag {
    bool& flag;
    ~ExecutingFlag() { flag = false; }
  } executing{FExecuting};
  if (FBatchOwner != nullptr) {
    // The statement is prepared once and stays prepared, so later batches of the same text reuse
    // it.
    if (statement_ == nullptr) Prepare();
    FCommandType = ctStatement;
    // One parameter row of the owner per step.
    for (Integer row = FBatchOffset; row < FBatchOffset + FBatchIters; ++row) {
      connection->StatementStep();
      // SQLite refuses to bind to a statement that has been stepped and not reset. Clearing the
      // bindings keeps a value of the previous row from showing up in this one.
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
      bindRow(statement_, *FBatchOwner, row, 0);
      runToEnd();
      // Raised after the row succeeded, so after a failure it tells how many rows were processed.
      ++FParamsProcessed;
    }
    cursorState_ = csExecuted;
    return;
  }
  // A statement prepared only for this execution is not left prepared: the owner did not
  // ask for it and holds no connection for it.
  const bool preparedHere = statement_ == nullptr;
  // A result's rows are stepped by the record set; a procedure call of a command component
  // runs to its end.
  const bool callToEnd = isStoredProc_ && !RowsWanted;
  // The owning component hears of the outcome either way, as from a server's command.
  try {
    // Preparing inside the try block means that a syntax error, too, is reported through
    // FAfterExecute.
    if (preparedHere) Prepare();
    // Closing forgets the kind; the prepared statement still knows it.
    FCommandType = sqlite3_column_count(statement_) > 0 ? ctCursor : ctStatement;
    connection->StatementStep();
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    bindRow(statement_, *this, 0, 0);
    cursorState_ = csExecuted;
    // A cursor is only bound here; its first step is left to FetchBlock, so that no row is lost.
    if (FCommandType != ctCursor || callToEnd) runToEnd();
    // Statements after the first run only for a plain script, not behind a cursor or a procedure
    // call.
    if (FCommandType != ctCursor && !isStoredProc_) runTail();
  } catch (...) {
    // The statement is released before the component is told, and the original exception then goes
    // on to the caller.
    if (preparedHere) Unprepare();
    if (FAfterExecute) FAfterExecute(false);
    throw;
  }
  // A cursor whose rows are still to be fetched stays prepared even if it was prepared here.
  if (preparedHere && (FCommandType != ctCursor || callToEnd)) {
    Unprepare();
    // Set again after Unprepare, so the command still counts as executed.
    cursorState_ = csExecuted;
  }
  if (FAfterExecute) FAfterExecute(true);
}

// ---- TSqliteRecordSet ----

TSqliteRecordSet::TSqliteRecordSet() { Init(); }

// Closing here, while the object is still a TSqliteRecordSet, lets this class's overrides take
// part.
TSqliteRecordSet::~TSqliteRecordSet() { Close(); }

void TSqliteRecordSet::CreateCommand() {
  auto command = std::make_unique<TSqliteCommand>();
  // Keeps Execute from running a procedure call to its end, which would use up the rows before
  // FetchBlock sees them.
  command->RowsWanted = true;
  SetCommand(std::move(command));
}

void TSqliteRecordSet::InternalClose() {
  TCRRecordSet::InternalClose();
  CloseCommand();
}

namespace {

struct DeclaredType {
  Word dataType;
  Word dbType;
  Integer length;
};

// The field type a declared column type stands for.
DeclaredType declaredType(const char* declared) {
  // SQLite gives no declared type for an expression such as COUNT(*). The field becomes a variant,
  // and readRow types it by the value in each row.
  if (declared == nullptr) return {dtVariant, 0, 0};
  const String type = rtl::UpperCase(rtl::UTF8ToString(declared));
  auto has = [&](const char16_t* part) { return type.find(part) != String::npos; };
  // The tests go by part of the name and in order, so BIGINT and INTEGER both match here before
  // anything else is tried.
  if (has(u"INT")) return {dtInt64, sqliteInteger, 0};
  if (has(u"CHAR") && type.find(u'(') != String::npos) {
    const std::size_t open = type.find(u'(');
    // For VARCHAR(40) the brackets are at 7 and 10, so two characters from 8 are taken: "40". Text
    // that is not a number gives 255.
    const Integer length = rtl::StrToIntDef(type.substr(open + 1, type.find(u')') - open - 1), 255);
    return {dtWStr, sqliteVarchar, length};
  }
  // Character types without a length have no bound to size a record slot by, so they become memos.
  if (has(u"CHAR") || has(u"TEXT") || has(u"CLOB")) return {dtWideMemo, sqliteText, 0};
  if (has(u"BLOB")) return {dtBlob, sqliteBlob, 0};
  // Everything left over, such as REAL, NUMERIC or DECIMAL, is read as a double.
  return {dtFloat, sqliteReal, 0};
}

}  // namespace

bool TSqliteRecordSet::isGenerated(TSqliteConnection& Connection, const char* Database, const char* Table,
                                   const char* Column) {
  // The schema query is not one of the statements the tests see in the log.
  Connection.readingSchema_ = true;
  sqlite3_stmt* info = nullptr;
  bool generated = false;
  if (sqlite3_prepare_v2(Connection.Handle(), "SELECT hidden FROM pragma_table_xinfo(?1, ?2) WHERE name = ?3", -1,
                         &info, nullptr) == SQLITE_OK) {
    // SQLITE_STATIC saves a copy: the caller's strings outlive the statement, which is finalized
    // before returning.
    sqlite3_bind_text(info, 1, Table, -1, SQLITE_STATIC);
    sqlite3_bind_text(info, 2, Database, -1, SQLITE_STATIC);
    sqlite3_bind_text(info, 3, Column, -1, SQLITE_STATIC);
    // 2 and 3 mark virtual and stored generated columns.
    generated = sqlite3_step(info) == SQLITE_ROW && sqlite3_column_int(info, 0) >= 2;
  }
  // Finalizing a null statement does nothing, so a failed prepare needs no path of its own; the
  // answer is then false.
  sqlite3_finalize(info);
  Connection.readingSchema_ = false;
  return generated;
}

String TSqliteRecordSet::defaultOf(TSqliteConnection& Connection, const char* Database, const char* Table,
                                   const char* Column) {
  // Keeps the lookup out of the connection's log until the flag is cleared below.
  Connection.readingSchema_ = true;
  sqlite3_stmt* info = nullptr;
  String text;
  if (sqlite3_prepare_v2(Connection.Handle(), "SELECT dflt_value FROM pragma_table_xinfo(?1, ?2) WHERE name = ?3",
                         -1, &info, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(info, 1, Table, -1, SQLITE_STATIC);
    sqlite3_bind_text(info, 2, Database, -1, SQLITE_STATIC);
    sqlite3_bind_text(info, 3, Column, -1, SQLITE_STATIC);
    // A column without a default, an unknown column and a failed query all give an empty text. A
    // default comes back as written in the table, so a text default keeps its quotes.
    if (sqlite3_step(info) == SQLITE_ROW && sqlite3_column_type(info, 0) != SQLITE_NULL)
      text = rtl::UTF8ToString(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)));
  }
  sqlite3_finalize(info);
  Connection.readingSchema_ = false;
  return text;
}

// Like a server's column catalog, the table tells the default of each column asked about.
void TSqliteRecordSet::RequestFieldsInfo(const TSQLObjectsInfo& Tables, TCRColumnsInfo& Columns) {
  // The lookup costs a query per column, so it is made only when default values were asked for.
  if (!FDefaultValues || Tables.empty()) return;
  TSqliteConnection& connection = *Command()->Connection();
  for (Integer i = 0; i < Columns.Count(); ++i) {
    TCRColumnInfo& column = *Columns[i];
    if (column.Name.empty() || column.Name == u"*") continue;
    // A column not tied to a table is looked up in the first one; the check above ensures there is
    // one.
    const TSQLObjectInfo& table = Tables[static_cast<std::size_t>(column.TableIndex >= 0 ? column.TableIndex : 0)];
    const std::string schema = table.Schema.empty() ? std::string("main") : rtl::StringToUTF8(table.Schema);
    column.Expr = defaultOf(connection, schema.c_str(), rtl::StringToUTF8(table.Name).c_str(),
                            rtl::StringToUTF8(column.Name).c_str());
  }
}

void TSqliteRecordSet::CreateFieldDescs() {
  TSqliteCommand* command = Command();
  // The columns can be described without running the query; preparing it is enough.
  if (command->Statement() == nullptr) command->Prepare();
  sqlite3_stmt* statement = command->Statement();
  sqlite3* handle = command->Connection()->Handle();
  const int count = sqlite3_column_count(statement);
  for (int i = 0; i < count; ++i) {
    const DeclaredType type = declaredType(sqlite3_column_decltype(statement, i));
    auto* field = new TCRFieldDesc(RecordSetClass());
    field->SetName(rtl::UTF8ToString(sqlite3_column_name(statement, i)));
    const char* origin = sqlite3_column_origin_name(statement, i);
    // Behind an alias the origin is the real column: in SELECT id AS k the name is k and the
    // actual name id. An expression has no origin and uses its own name.
    field->SetActualName(origin != nullptr ? rtl::UTF8ToString(origin) : field->Name());
    field->SetDataType(type.dataType);
    field->SetLength(static_cast<Word>(type.length));
    field->SetSize(RecordSetClass()->GetBufferSize(type.dataType, type.length));
    // The field number counts from 1, the actual one from 0; readRow passes the latter to SQLite
    // as the column index.
    field->SetFieldNo(static_cast<Word>(i + 1));
    field->SetActualFieldNo(i);
    field->FDBType = type.dbType;
    field->FDBLength = type.length;
    const char* table = sqlite3_column_table_name(statement, i);
    // Only a result column taken straight from a table column has key, null and default rules to
    // look up; other fields keep their initial flags.
    if (table != nullptr && origin != nullptr) {
      int notNull = 0;
      int primaryKey = 0;
      int autoIncrement = 0;
      if (sqlite3_table_column_metadata(handle, sqlite3_column_database_name(statement, i), table, origin, nullptr,
                                        nullptr, &notNull, &primaryKey, &autoIncrement) == SQLITE_OK) {
        field->SetIsKey(primaryKey != 0);
        field->SetIsAutoIncrement(autoIncrement != 0);
        field->SetRequired(notNull != 0);
        field->SetReadOnly(isGenerated(*command->Connection(), sqlite3_column_database_name(statement, i), table, origin));
      }
    }
    Fields().Add(field);
  }
  // The text is parsed only if the tables are not yet known.
  if (FTablesInfo->Count() == 0) command->SQLInfo().ParseTablesInfo(command->SQL(), *FTablesInfo);
}

void TSqliteRecordSet::FetchBlock(TBlockHeader* Block, bool, Integer& RowsObtained) {
  RowsObtained = 0;
  TSqliteCommand* command = Command();
  sqlite3_stmt* statement = command->Statement();
  // With no open cursor there is nothing to step, so the fetch ends at once with no rows.
  if (statement == nullptr || command->CommandType() != ctCursor) {
    command->SetCursorState(csFetched);
    return;
  }
  // Counts as one step per block, not per row, so an injected failure can also strike in the
  // middle of a result.
  command->Connection()->StatementStep();
  for (Integer i = 0; i < Block->ItemCount; ++i) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) {
      // The rows already read into this block stay valid. With 30 rows and blocks of 25, the
      // second call obtains 5 and ends here; with exactly 25 rows, the second call obtains none.
      command->SetCursorState(csFetched);
      return;
    }
    if (rc != SQLITE_ROW) command->Connection()->RaiseLastError();
    readRow(BlockMan->GetRecordPtr(BlockMan->BlockItem(Block, i)));
    ++RowsObtained;
  }
}

void TSqliteRecordSet::readRow(Byte* Record) {
  sqlite3_stmt* statement = Command()->Statement();
  InitRecord(Record);
  // Memo, blob and variant slots need their objects before the loop below writes into them.
  if (HasComplexFields()) CreateComplexFields(Record, true);
  for (Integer i = 0; i < Fields().Count(); ++i) {
    const TFieldDesc& field = *Fields()[i];
    const int column = field.ActualFieldNo();
    // A field the statement does not return (a key-only pass) stays empty.
    if (column < 0) continue;
    // The type is asked before any value is read, because a converting read can change what SQLite
    // reports. A NULL column is left as InitRecord set it.
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL) continue;
    Byte* slot = Record + field.Offset();
    switch (field.DataType()) {
      case dtInt64: {
        const sqlite3_int64 value = sqlite3_column_int64(statement, column);
        // Copied bytewise, as a slot's offset in the record need not be aligned for the type.
        std::memcpy(slot, &value, sizeof value);
        break;
      }
      case dtFloat: {
        const double value = sqlite3_column_double(statement, column);
        std::memcpy(slot, &value, sizeof value);
        break;
      }
      case dtWStr: {
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, column));
        // The byte count is asked after the text, so that it refers to the UTF-16 form. For
        // 'abcde' in a VARCHAR(3) it is 10 bytes, or 5 units, cut to 3; the terminator then goes
        // into the fourth unit.
        const auto units = std::min<Integer>(sqlite3_column_bytes16(statement, column) / 2, field.Length());
        std::memcpy(slot, text, static_cast<std::size_t>(units) * 2);
        std::memset(slot + units * 2, 0, 2);
        break;
      }
      case dtWideMemo:
      case dtBlob: {
        // The data is fetched before its size, as reading it as UTF-16 may convert it and change
        // the length.
        const void* data = field.DataType() == dtBlob ? sqlite3_column_blob(statement, column)
                                                      : sqlite3_column_text16(statement, column);
        const int bytes = field.DataType() == dtBlob ? sqlite3_column_bytes(statement, column)
                                                     : sqlite3_column_bytes16(statement, column);
        GetBlob(field, Record)->Write(0, static_cast<Cardinal>(bytes), data);
        break;
      }
      default: {
        auto* object = static_cast<TVariantObject*>(ReadObjectSlot(Record, field.Offset()));
        // A SQLite column may hold a different type in each row, so the value's own type decides;
        // text and blobs are both read as text.
        if (type == SQLITE_INTEGER) {
          object->SetValue(static_cast<rtl::Int64>(sqlite3_column_int64(statement, column)));
        } else if (type == SQLITE_FLOAT) {
          object->SetValue(sqlite3_column_double(statement, column));
        } else {
          object->SetValue(rtl::UTF8ToString(reinterpret_cast<const char*>(sqlite3_column_text(statement, column))));
        }
        break;
      }
    }
    // Reached only when a value was stored; the skipped columns above never get here.
    SetNull(field, Record, false);
  }
}

// ---- TSqliteTransaction ----

void TSqliteTransaction::run(const String& SQL) { FConnections.at(0)->ExecuteSQL(SQL); }

void TSqliteTransaction::StartTransaction() {
  CheckInactive();
  run(u"BEGIN");
  // Set only after BEGIN succeeded, so a failed start leaves the transaction inactive.
  FActive = true;
}

void TSqliteTransaction::Commit() {
  CheckActive();
  run(u"COMMIT");
  // If COMMIT throws, the transaction still counts as active and can be rolled back.
  FActive = false;
}

void TSqliteTransaction::Rollback() {
  CheckActive();
  run(u"ROLLBACK");
  FActive = false;
}

void TSqliteTransaction::Savepoint(const String& Name) {
  CheckActive();
  // The name goes into the statement as it is, so it must be valid as an SQL identifier.
  run(u"SAVEPOINT " + Name);
}

void TSqliteTransaction::ReleaseSavepoint(const String& Name) {
  CheckActive();
  run(u"RELEASE SAVEPOINT " + Name);
}

void TSqliteTransaction::RollbackToSavepoint(const String& Name) {
  CheckActive();
  // Undoes the work since the savepoint but keeps both it and the transaction open, so FActive
  // does not change.
  run(u"ROLLBACK TO SAVEPOINT " + Name);
}

}  // namespace velmora::dac::testing
