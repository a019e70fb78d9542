// The MySQL provider command: text and prepared execution, results, batches and breaking.
#include "dac/mysql/MySqlCommand.h"

#include <algorithm>
#include <mutex>

#include "dac/access/CRAccessLexems.h"
#include "dac/mysql/MyDataTypeMap.h"
#include "dac/mysql/MyParser.h"
#include "dac/mysql/MySqlApiDirect.h"
#include "dac/mysql/MySqlClasses.h"
#include "dac/mysql/MySqlErrors.h"
#include "dac/mysql/MySqlInfo.h"
#include "platform/db/DB.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// A connection the caller has locked, released when the step ends however it ends.
class LockedConnection {
 public:
  // Adopts a lock that is already held: the constructor does not call Lock, so the caller must
  // have done so, and the destructor gives it back exactly once. A nil connection makes the guard
  // do nothing.
  explicit LockedConnection(TMySQLConnection* Connection) : connection_(Connection) {}
  ~LockedConnection() {
    if (connection_ != nullptr) connection_->Release();
  }
  // A copy would release the same lock a second time.
  LockedConnection(const LockedConnection&) = delete;
  LockedConnection& operator=(const LockedConnection&) = delete;

 private:
  TMySQLConnection* connection_;
};

// One row at a later offset still counts as a batch: Iters 1 with Offset 4 gives true, while Iters
// 1 with Offset 0 is an ordinary execution.
bool isBatch(Integer Iters, Integer Offset) { return Iters > 1 || Offset > 0; }

}  // namespace

TMySQLCommand::TMySQLCommand() : FCachedSQL(std::make_unique<rtl::TStringList>()) {}

// The statement is closed before the connection goes back, because Unprepare closes it through
// FConnection, which may still be the separately opened one. That connection is then returned as
// invalid, so its open transaction is not committed here.
TMySQLCommand::~TMySQLCommand() {
  // A destructor must not throw; a statement the server cannot close any more is gone with its session.
  try {
    Unprepare();
  } catch (const rtl::Exception&) {
  }
  if (FConnectionSwap != nullptr) ReturnCreatedConnection(true);
}

// Tells a block label from a named parameter. In "outer: LOOP" the colon follows an identifier and
// precedes LOOP, so it belongs to the label; the same holds before BEGIN, REPEAT and WHILE.
bool TMySQLCommand::ColonIsNotParam(Integer Code, Integer PrevCode) const {
  return PrevCode == LexIdentifier &&
         (Code == lexem::Begin || Code == mylexem::Loop || Code == mylexem::Repeat || Code == mylexem::While);
}

TTableInfoClass TMySQLCommand::GetTableInfoClass() const { return &TableInfoClassOf<TMyTableInfo>; }
TSQLInfoClass TMySQLCommand::GetSQLInfoClass() const { return &SQLInfoClassOf<TMySQLInfo>; }
TSQLParserClass TMySQLCommand::GetParserClass() const {
  // The text is read as the session reads it; before it opens, as the default mode does.
  return MyParserClass(FConnection == nullptr || !FConnection->GetConnected() || FConnection->NeedBackslashes());
}
TCRMapRulesClass TMySQLCommand::GetMapRulesClass() const { return &ProviderClassOf<TCRMapRules, TMyMapRules>; }

// Two pointers are kept: the base class holds the connection that was assigned, while this class's
// FConnection may point to a separate one during a swap. The comparison therefore uses the base
// field.
void TMySQLCommand::SetConnection(TCRConnection* Value) {
  if (Value == TCRCommand::FConnection) return;
  TCRCommand::SetConnection(Value);
  FConnection = static_cast<TMySQLConnection*>(Value);
}

// The cached pieces were cut from the former text, so they are dropped here and cut again when
// BuildSQLWithParams next needs them.
void TMySQLCommand::SetSQL(const String& Value) {
  TCRCommand::SetSQL(Value);
  FCachedSQL->Clear();
}

void TMySQLCommand::Check(const void* Status) {
  VELMORA_ASSERT(FConnection != nullptr, u"TMySQLCommand: no connection");
  FConnection->Check(Status, FComponent);
}

void TMySQLCommand::Check(int Status) {
  VELMORA_ASSERT(FConnection != nullptr, u"TMySQLCommand: no connection");
  FConnection->Check(Status, FComponent);
}

void TMySQLCommand::Check() {
  VELMORA_ASSERT(FConnection != nullptr, u"TMySQLCommand: no connection");
  FConnection->Check(FComponent);
}

// Statement errors are kept on the statement handle, not on the connection handle, so prepared
// calls are checked through Fstmt.
void TMySQLCommand::CheckStmt(int Status) {
  VELMORA_ASSERT(FConnection != nullptr, u"TMySQLCommand: no connection");
  FConnection->CheckStmt(Fstmt, Status, FComponent);
}

// ---- Statement text ----

void TMySQLCommand::SplitAtPlaceholders(const String& SQL, rtl::TStrings& Pieces, TSQLParserClass ParserClass) {
  Pieces.Clear();
  const std::unique_ptr<TSQLParser> lexer = ParserClass(SQL);
  TSQLParser& parser = *lexer;
  // Pieces are cut from the original text by position, so blanks and comments between the
  // placeholders are kept whatever the lexer skips.
  parser.SetOmitBlank(false);
  parser.SetOmitComment(true);
  parser.SetQuotedString(true);
  std::size_t start = 0;
  for (Integer code = parser.GetNextToken(); code != LexEnd; code = parser.GetNextToken()) {
    if (code != lexem::Question) continue;
    const auto end = static_cast<std::size_t>(parser.CurrPos()) - 1;  // the "?" itself
    Pieces.Add(SQL.substr(start, end - start));
    start = end + 1;
  }
  Pieces.Add(SQL.substr(start));
}

void TMySQLCommand::fillCachedSQL() { SplitAtPlaceholders(FSQL, *FCachedSQL, GetParserClass()); }

// Makes a query return no rows while keeping its columns. "SELECT a FROM t LIMIT 10" becomes
// "SELECT a FROM t LIMIT 0", and a text without a limit gets one added. A text where SET or a
// semicolon comes before any SELECT is returned unchanged.
String TMySQLCommand::SetLimit0(const String& SQL, TSQLParserClass ParserClass) {
  const std::unique_ptr<TSQLParser> lexer = ParserClass(SQL);
  TSQLParser& parser = *lexer;
  parser.SetOmitBlank(false);
  parser.SetOmitComment(true);
  if (parser.ToLexem({lexem::Select, lexem::Set, lexem::Semicolon}, false) != lexem::Select) return SQL;
  const Integer found = parser.ToLexem({lexem::Limit, mylexem::Procedure, lexem::For, lexem::Lock, lexem::Semicolon}, false);
  if (found == 0) return SQL + u" LIMIT 0";
  if (found == lexem::Limit) {
    // Just one blank and a plain number after LIMIT are rewritten; with anything else there, such
    // as a placeholder, the text is returned as it was.
    if (parser.GetNextToken() != LexBlank) return SQL;
    if (parser.GetNextToken() != LexNumber) return SQL;
    const auto end = static_cast<std::size_t>(parser.CurrPos());
    const std::size_t start = end - parser.Lexem().size();
    return SQL.substr(0, start) + u"0" + SQL.substr(end);
  }
  // PROCEDURE, FOR, LOCK and a semicolon must come after the limit, so it is inserted in front of
  // the word found: "SELECT a FROM t FOR UPDATE" gets its LIMIT 0 before FOR.
  const std::size_t at = static_cast<std::size_t>(parser.CurrPos()) - parser.Lexem().size();
  return SQL.substr(0, at) + u" LIMIT 0 " + SQL.substr(at);
}

// Finds the parameter that fills the placeholder at a zero-based position, or nil when there is
// none. Outside routine calls this is plain list order.
TParamDesc* TMySQLCommand::ParamByPosition(Integer Position) {
  if (!FStoredProc) return Position >= 0 && Position < FParams.Count() ? FParams[Position] : nullptr;
  // A routine call sends its SET of in-out values first, then the CALL's inputs.
  Integer n = 0;
  // With parameters p1 (in), p2 (in-out) and p3 (in), position 0 gives p2, 1 gives p1 and 2 gives
  // p3. The counter advances just on a matching direction, so output and result parameters take no
  // position.
  for (TParamDirection direction : {pdInputOutput, pdInput})
    for (Integer i = 0; i < FParams.Count(); ++i)
      if (FParams[i]->GetParamType() == direction && n++ == Position) return FParams[i];
  return nullptr;
}

// Text is converted piece by piece to the session's encoding, because the values placed between
// the pieces are written as bytes into the same builder.
void TMySQLCommand::appendText(AnsiStringBuilder& Builder, const String& Text) const {
  Builder.Append(rtl::StringToAnsi(Text, FConnection->IsUtf8() ? rtl::CP_UTF8 : rtl::CP_ACP));
}

// A position without a parameter adds nothing to the text.
void TMySQLCommand::appendParamValue(AnsiStringBuilder& Builder, TParamDesc* Param, bool SendCompressed) const {
  if (Param == nullptr) return;
  FConnection->AppendValueToSQL(Builder, Param->GetDataType(), Param->GetValue(), Param->GetNull(),
                                FConnection->UseUnicode(), SendCompressed);
}

// Writes the statement with its values in place of the placeholders. Known parameter positions in
// FParamsInfo are used first; without them the text is split at its question marks.
AnsiString TMySQLCommand::BuildSQLWithParams() {
  const bool sendCompressed = FCompressBlob == cbServer || FCompressBlob == cbClientServer;
  Integer capacity = static_cast<Integer>(FSQL.size());
  // Escaping can double a character, hence twice the declared size; this is the builder's starting
  // capacity.
  for (Integer i = 0; i < FParams.Count(); ++i) capacity += 2 * std::max<Integer>(FParams[i]->GetSize(), 0);
  AnsiStringBuilder builder(capacity);
  if (FParamsInfo.Count() > 0) {
    // A routine call is exempt from the count check, since its output and result parameters have
    // no placeholder in the text.
    if (!FStoredProc && FParamsInfo.Count() != FParams.Count())
      throw db::EDatabaseError(rtl::Format(SIncorrectParamCount, {FParamsInfo.Count(), FParams.Count()}));
    std::size_t copied = 0;
    for (Integer i = 0; i < FParamsInfo.Count(); ++i) {
      const TDAParamInfo* info = FParamsInfo[i];
      // Positions count from 1 and EndPosition lies just past the parameter. In "a=? AND b=?" the
      // first one has 3 and 4, so the text copied before it is offsets 0 to 1 and copying resumes
      // at offset 3.
      const auto start = static_cast<std::size_t>(info->StartPosition - 1);
      appendText(builder, FSQL.substr(copied, start - copied));
      TParamDesc* param = info->ParamRef != nullptr && !FStoredProc ? info->ParamRef : ParamByPosition(i);
      appendParamValue(builder, param, sendCompressed);
      copied = static_cast<std::size_t>(info->EndPosition - 1);
    }
    appendText(builder, FSQL.substr(std::min(copied, FSQL.size())));
    return builder.ToString();
  }
  if (FCachedSQL->Count() == 0) fillCachedSQL();
  Integer n = 0;
  for (Integer i = 0; i < FCachedSQL->Count(); ++i) {
    appendText(builder, FCachedSQL->Strings(i));
    // The last piece has no placeholder after it.
    if (i + 1 == FCachedSQL->Count()) break;
    TParamDesc* param = ParamByPosition(n++);
    while (param != nullptr && param->GetParamType() == pdResult) param = ParamByPosition(n++);
    appendParamValue(builder, param, sendCompressed);
  }
  return builder.ToString();
}

// ---- Prepare ----

TMySQLConnection* TMySQLCommand::lockForStatement() {
  TMySQLConnection* own = FConnection;
  own->Lock();
  if (!(FCreateConnection && FUseCreateConnection)) return own;
  try {
    SwitchToCreatedConnection();
    if (FConnection != own) FConnection->Lock();
  } catch (...) {
    own->Release();
    throw;
  }
  if (FConnection != own) own->Release();
  return FConnection;
}

// Needs both client and server to be 4.1 or later. FPrepared is set once the server has accepted
// the text; on a failure the handle is closed and cleared, so the command can be prepared again.
void TMySQLCommand::Prepare() {
  if (FPrepared) return;
  if (!FConnection->IsClient41()) throw db::EDatabaseError(SPrepareNotSupportedClient);
  if (!FConnection->IsServer41()) throw db::EDatabaseError(SPrepareNotSupportedServer);
  LockedConnection lock(lockForStatement());
  // The interface is fetched after locking, because lockForStatement may have replaced
  // FConnection.
  TMySQLAPI* api = FConnection->MySQLAPI();
  Fstmt = api->mysql_stmt_init(FConnection->MySQL());
  try {
    Check(Fstmt);
    api->SetTimeout(FConnection->MySQL(), FCommandTimeout);
    const AnsiString text = rtl::StringToAnsi(FSQL, FConnection->IsUtf8() ? rtl::CP_UTF8 : rtl::CP_ACP);
    CheckStmt(api->mysql_stmt_prepare(Fstmt, text.data(), static_cast<uint32_t>(text.size())));
  } catch (...) {
    if (Fstmt != nullptr) api->mysql_stmt_close(Fstmt);
    Fstmt = nullptr;
    throw;
  }
  FPrepared = true;
  TCRCommand::Prepare();
}

void TMySQLCommand::Unprepare() {
  if (!FPrepared || Fstmt == nullptr) return;
  {
    // The guard adopts this lock, and the inner block ends it before the base class is called.
    FConnection->Lock();
    LockedConnection lock(FConnection);
    // The statement is gone for us whatever the server answers.
    FConnection->MySQLAPI()->mysql_stmt_close(Fstmt);
  }
  Fstmt = nullptr;
  TCRCommand::Unprepare();
  FPrepared = false;
}

// ---- Execute ----

void TMySQLCommand::Execute() {
  if (FCursorState != csInactive && FCursorState != csPrepared) {
    // A statement sent now would be refused by the session (or lost): say so.
    EMyError error(CR_COMMANDS_OUT_OF_SYNC, MySqlErrorText(CR_COMMANDS_OUT_OF_SYNC));
    error.SetComponent(FComponent);
    throw error;
  }
  TMySQLConnection* locked = lockForStatement();
  const TCursorState oldState = FCursorState;
  try {
    InternalExecute();
  } catch (...) {
    // A cursor that was left inactive stays so; otherwise the state from before the call is put
    // back.
    if (FCursorState != csInactive) FCursorState = oldState;
    // The lock is given up before FAfterExecute runs, on success as on failure, so the handler is
    // not called with the connection held.
    locked->Release();
    if (FAfterExecute) FAfterExecute(false);
    bool broken;
    {
      // A failed run leaves FWaitForBreak as BreakExec set it. When a break was asked for, the
      // server's error is replaced by the silent abort.
      std::lock_guard guard(FBreakExecCS);
      broken = FWaitForBreak;
    }
    if (broken) rtl::Abort();
    throw;
  }
  locked->Release();
  if (FAfterExecute) FAfterExecute(true);
}

// Also moves the cursor: a reply with columns makes it csExecuted, one without makes it
// csInactive. Calling this is therefore a step of the execution and not a mere query.
Integer TMySQLCommand::GetAffectedRows() {
  TMySQLAPI* api = FConnection->MySQLAPI();
  uint64_t rows;
  uint32_t fields;
  if (FPrepared) {
    rows = api->mysql_stmt_affected_rows(Fstmt);
    fields = api->mysql_stmt_field_count(Fstmt);
  } else {
    rows = api->mysql_affected_rows(FConnection->MySQL());
    fields = api->mysql_field_count(FConnection->MySQL());
  }
  FCursorState = fields != 0 ? csExecuted : csInactive;
  // For a query whose rows are not yet read the client reports all bits set, which the cast turns
  // into -1; prRowsAffected shows that as 0.
  return static_cast<Integer>(static_cast<int32_t>(rows));
}

// Values are written into the text when there are parameters and it contains a question mark;
// otherwise it goes out as it stands. FOnExecute sees the text that is about to be sent, values
// included.
void TMySQLCommand::sendText() {
  TMySQLAPI* api = FConnection->MySQLAPI();
  const bool withParams = FParams.Count() > 0 && FSQL.find(u'?') != String::npos;
  AnsiString text;
  if (withParams) {
    text = BuildSQLWithParams();
    if (FOnExecute) FOnExecute(rtl::AnsiToString(text, FConnection->IsUtf8() ? rtl::CP_UTF8 : rtl::CP_ACP));
  } else {
    if (FOnExecute) FOnExecute(FSQL);
    // A batch goes in the session's encoding too, so its values arrive intact.
    text = rtl::StringToAnsi(FSQL, FConnection->IsUtf8() ? rtl::CP_UTF8 : rtl::CP_ACP);
  }
  Check(api->mysql_real_query(FConnection->MySQL(), text.data(), static_cast<uint32_t>(text.size())));
}

// Steps through the results of a multi-statement text until one has rows or none is left, adding
// up the counts. With counts 2, 0 and 3, FRowsAffected ends as 5 and FRowsAffectedPrev as 0, the
// count before the last.
void TMySQLCommand::walkFurtherResults() {
  TMySQLAPI* api = FConnection->MySQLAPI();
  Integer previous = FRowsAffected;
  while (FSQLResult == nullptr) {
    const int next = api->mysql_next_result(FConnection->MySQL());
    if (next == -1) break;
    if (next > 0) {
      FCursorState = csInactive;
      Check(next);
    }
    FRowsAffectedPrev = previous;
    const Integer rows = GetAffectedRows();
    previous = rows;
    // The -1 of a result with rows must not lower the sum.
    if (rows > 0) FRowsAffected += rows;
    FSQLResult = api->mysql_use_result(FConnection->MySQL());
    // A nil result means either a statement without rows or a failure; the pending error number
    // tells them apart.
    Check();
  }
}

// Sends the statement, or continues with the current result when FOpenNext is set, and then either
// keeps the result for reading or drains it. The caller must hold the connection's lock.
void TMySQLCommand::InternalExecute() {
  TMySQLAPI* api = FConnection->MySQLAPI();
  FCanReadParams = false;
  FIsSelectParams = false;
  api->SetTimeout(FConnection->MySQL(), FCommandTimeout);
  setSkipPacket(FStoredProc);
  {
    // The flag and the thread id are set together before anything is sent, so a break from another
    // thread finds the right session to kill. An earlier break request is forgotten here.
    std::lock_guard guard(FBreakExecCS);
    FExecuting = true;
    FWaitForBreak = false;
    executingThreadId_ = FConnection->GetThreadId();
  }
  FCursorState = csExecuting;
  bool succeeded = false;
  try {
    if (FPrepared) {
      CheckStmt(api->_mysql_stmt_execute(Fstmt, &FParams, FConnection->UseUnicode()));
      FRowsAffectedPrev = FRowsAffected;
      FRowsAffected = GetAffectedRows();
      if (FRequestResultset) {
        FSQLResult = api->mysql_stmt_result_metadata(Fstmt);
        Check();
      } else {
        Close();
      }
    } else {
      if (!FOpenNext) sendText();
      FRowsAffectedPrev = FRowsAffected;
      FRowsAffected = GetAffectedRows();
      if (!FRequestResultset) {
        if (isBatch(FBatchIters, FBatchOffset)) {
          // A batch is many statements in one text, so its results are walked for their counts
          // before Close discards what remains.
          FSQLResult = api->mysql_use_result(FConnection->MySQL());
          Check();
          if (FConnection->IsClient41()) walkFurtherResults();
          Close();
        } else if (FStoredProc) {
          readOutputValues();
        } else {
          Close();
        }
      } else if (!FOpenNext) {
        FSQLResult = api->mysql_use_result(FConnection->MySQL());
        Check();
        if (FConnection->IsClient41() && FSQLResult == nullptr && api->mysql_more_results(FConnection->MySQL()) != 0)
          walkFurtherResults();
      }
    }
    succeeded = true;
  } catch (...) {
    if (FSQLResult == nullptr) FCursorState = csInactive;
    std::lock_guard guard(FBreakExecCS);
    FExecuting = false;
    throw;
  }
  if (FSQLResult == nullptr) FCursorState = csInactive;
  std::lock_guard guard(FBreakExecCS);
  FExecuting = false;
  if (succeeded) FWaitForBreak = false;
}

// The handle is a TMySqlSession just when the direct interface made it, so the cast depends on
// this test; other interfaces are left alone.
void TMySQLCommand::setSkipPacket(bool Value) {
  if (dynamic_cast<TMySQLAPIDirect*>(FConnection->MySQLAPI()) != nullptr)
    static_cast<TMySqlSession*>(FConnection->MySQL())->SetSkipPacket(Value);
}

void TMySQLCommand::TakeNextResult() {
  FSQLResult = FSQLResultNext;
  FRowsAffected = FRowsAffectedNext;
  FSQLResultNext = nullptr;
}

// Reads away everything the statement returned, because the session accepts no new statement
// before that. A prepared command frees the result of its statement handle instead.
void TMySQLCommand::Close() {
  TMySQLAPI* api = FConnection->MySQLAPI();
  if (FPrepared) {
    api->mysql_stmt_free_result(Fstmt);
    return;
  }
  setSkipPacket(false);
  // A result that was never fetched still waits on the session, so it is taken here in order to be
  // freed.
  PMYSQL_RES pending = FSQLResult != nullptr ? FSQLResult : api->mysql_use_result(FConnection->MySQL());
  if (pending != nullptr) api->mysql_free_result(pending);
  // A freed result must not be read again through this command.
  FSQLResult = nullptr;
  if (!FConnection->IsClient41()) return;
  for (;;) {
    // The reply is 0 for a further result, -1 when there is none, and above 0 for an error, which
    // Check raises.
    const int next = api->mysql_next_result(FConnection->MySQL());
    if (next > 0) Check();
    if (next != 0) return;
    if (PMYSQL_RES further = api->mysql_use_result(FConnection->MySQL())) api->mysql_free_result(further);
  }
}

// ---- Separate connection ----

void TMySQLCommand::SwitchToCreatedConnection() {
  if (FCursorState == csExecuted || FConnectionSwap != nullptr) return;
  TMySQLAPI* api = FConnection->MySQLAPI();
  api->SetTimeout(FConnection->MySQL(), FCommandTimeout);
  // The ping needs an idle session, so it is left out while a result is held.
  if (FSQLResult == nullptr) Check(api->mysql_ping(FConnection->MySQL()));
  std::unique_ptr<TMySQLConnection> created;
  if (FConnection->FGetPooledConnection) {
    std::unique_ptr<TCRConnection> handedOut = FConnection->FGetPooledConnection();
    VELMORA_ASSERT(dynamic_cast<TMySQLConnection*>(handedOut.get()) != nullptr,
                   u"MySqlCommand: the pooled connection is no MySQL connection");
    created.reset(static_cast<TMySQLConnection*>(handedOut.release()));
  } else {
    created = std::make_unique<TMySQLConnection>();
    created->Assign(FConnection);
  }
  created->Connect(String());
  // An open transaction on the first connection is matched by one on the new session, which
  // ReturnCreatedConnection later commits unless the connection is invalid.
  if (FConnection->GetInternalTransaction()->GetInTransaction())
    created->GetInternalTransaction()->StartTransaction();
  created->FAdditional = true;
  // The swap comes last: if connecting or starting the transaction fails, the command still has
  // its former connection and the new one is freed.
  FConnectionSwap = FConnection;
  FConnection = created.get();
  createdConnection_ = std::move(created);
}

void TMySQLCommand::ReturnCreatedConnection(bool Invalid) {
  if (FConnectionSwap == nullptr) return;
  if (createdConnection_ != nullptr) {
    TCRTransaction* transaction = createdConnection_->GetInternalTransaction();
    if (transaction->GetInTransaction() && !Invalid) transaction->Commit();
    if (createdConnection_->Pool() != nullptr) {
      // The pool may hand it out next as a component's own connection, which reconnects.
      createdConnection_->FAdditional = false;
      createdConnection_->SetIsValid(!Invalid);
      // Ownership passes to the pool here, so the pointer must be released and not destroyed.
      createdConnection_.release()->ReturnToPool();
    } else {
      createdConnection_->FAdditional = true;
      createdConnection_->Disconnect();
      createdConnection_.reset();
    }
  }
  FConnection = FConnectionSwap;
  FConnectionSwap = nullptr;
}

// ---- Batches ----

void TMySQLCommand::GetBatchSQL(Integer Iters, Integer Offset, String& SQL) {
  // Trimming on the right leaves the parameter positions valid and puts a closing semicolon, if
  // any, at the very end.
  const String text = rtl::TrimRight(FSQL);
  const bool endsWithSemicolon = !text.empty() && text.back() == u';';
  if (FParsedSQLType == qtUnparsed) ParseSQLType();
  // Writes the part of the text from one offset up to another with the values of one row. With
  // Offset 5, row 0 takes item 5 and row 1 takes item 6.
  auto rowText = [&](Integer row, std::size_t from, std::size_t to) {
    WideStringBuilder builder(static_cast<Integer>(to - from) * 2);
    std::size_t copied = from;
    for (Integer i = 0; i < FParamsInfo.Count(); ++i) {
      const TDAParamInfo* info = FParamsInfo[i];
      const auto start = static_cast<std::size_t>(info->StartPosition - 1);
      builder.Append(text.substr(copied, start - copied));
      TParamDesc* param = info->ParamRef != nullptr ? info->ParamRef : ParamByPosition(i);
      if (param != nullptr) {
        const Integer item = row + Offset;
        FConnection->AppendValueToSQL(builder, param->GetDataType(), param->GetItemValue(item),
                                      param->GetItemNull(item), FConnection->UseUnicode(), false);
      }
      copied = static_cast<std::size_t>(info->EndPosition - 1);
    }
    builder.Append(text.substr(copied, to - copied));
    return builder.ToString();
  };
  SQL.clear();
  const bool hasParams = FParamsInfo.Count() > 0;
  switch (FParsedSQLType) {
    case qtInsert:
      if (hasParams) {
        const auto first = static_cast<std::size_t>(FParamsInfo[0]->StartPosition - 1);
        const auto last = static_cast<std::size_t>(FParamsInfo[FParamsInfo.Count() - 1]->EndPosition - 1);
        // The repeated group runs from the last parenthesis before the first parameter to the
        // first one closing after the last parameter. What follows it, such as an ON DUPLICATE KEY
        // clause, is added once.
        const std::size_t open = text.rfind(u'(', first);
        const std::size_t close = text.find(u')', last);
        if (open == String::npos || close == String::npos) throw rtl::Exception(SNotAllowableForBulk);
        SQL = text.substr(0, open);
        for (Integer row = 0; row < Iters; ++row) {
          if (row > 0) SQL += u",";
          SQL += rowText(row, open, close + 1);
        }
        SQL += text.substr(close + 1);
        return;
      }
      [[fallthrough]];
    case qtUpdate:
    case qtDelete:
      for (Integer row = 0; row < Iters; ++row) {
        SQL += hasParams ? rowText(row, 0, text.size()) : text;
        // A text that brings its own semicolon gets no second one, which would form an empty
        // statement.
        if (!endsWithSemicolon) SQL += u";";
      }
      return;
    default: return;
  }
}

// An INSERT, or any statement type on a 4.1 server, goes out as one batch. For older servers the
// rows are sent singly and their counts added: three rows at offset 10 run as 10, 11 and 12.
void TMySQLCommand::InternalExecuteBatch(Integer Iters, Integer Offset) {
  if (FParsedSQLType == qtUnparsed) ParseSQLType();
  auto* batch = static_cast<TMySQLCommand*>(GetBatchCommand());
  if (FParsedSQLType == qtInsert || FConnection->IsServer41()) {
    TCRCommand::InternalExecuteBatch(Iters, Offset);
    FRowsAffected = batch->FRowsAffected;
  } else {
    Integer total = 0;
    for (Integer row = 0; row < Iters; ++row) {
      TCRCommand::InternalExecuteBatch(1, Offset + row);
      total += batch->FRowsAffected;
    }
    FRowsAffected = total;
  }
  FParamsProcessed = Iters;
}

// ---- Break ----

bool TMySQLCommand::Executing() {
  std::lock_guard guard(FBreakExecCS);
  return FExecuting;
}

// KILL ends the whole session of the running statement. The critical section is held throughout,
// so the executing thread cannot finish and begin another statement before the kill has been sent.
void TMySQLCommand::BreakExec() {
  std::lock_guard guard(FBreakExecCS);
  FWaitForBreak = true;
  if (!FExecuting) return;
  killOnSecondConnection(u"KILL ");
}

// KILL QUERY stops the statement but leaves the session open. It does not depend on FExecuting, so
// it also works while rows are being read after Execute has returned.
void TMySQLCommand::BreakResult() {
  std::lock_guard guard(FBreakExecCS);
  killOnSecondConnection(u"KILL QUERY ");
}

// The busy session cannot take the KILL itself, so a short-lived connection with the same settings
// sends it. A failure to connect reaches the caller; a failure of the KILL is ignored.
void TMySQLCommand::killOnSecondConnection(const String& statement) {
  TMySQLConnection killer;
  killer.Assign(FConnection);
  killer.Connect(String());
  try {
    killer.ExecuteDirect(statement + rtl::IntToStr(executingThreadId_));
  } catch (const rtl::Exception&) {
    // The statement may have ended meanwhile; there is nothing left to break then.
  }
  killer.Disconnect();
}

// ---- Properties ----

bool TMySQLCommand::SetProp(TPropId Prop, const rtl::Variant& Value) {
  switch (Prop) {
    case prCanReadParams: FCanReadParams = Value.AsBoolean(); return true;
    case prIsStoredProc: FStoredProc = Value.AsBoolean(); return true;
    // Takes effect at the next prepare or execution, which hands it to the client interface.
    case prCommandTimeout: FCommandTimeout = Value.AsInteger(); return true;
    default: return TCRCommand::SetProp(Prop, Value);
  }
}

bool TMySQLCommand::GetProp(TPropId Prop, rtl::Variant& Value) {
  switch (Prop) {
    case prRowsAffected: {
      Integer rows = FRowsAffected;
      if (FIsSelectParams) {
        VELMORA_ASSERT(FStoredProc, u"TMySQLCommand: select params without a routine call");
        // While the output values are being selected, the latest count belongs to that query, so
        // the one before it is reported.
        rows = FRowsAffectedPrev;
      }
      Value = rows == -1 ? 0 : rows;
      return true;
    }
    case prCanReadParams: Value = FCanReadParams; return true;
    case prIsSelectParams: Value = FIsSelectParams; return true;
    default: return TCRCommand::GetProp(Prop, Value);
  }
}

}  // namespace velmora::dac
