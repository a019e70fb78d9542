/*
 * Runs MySQL statements for a dataset and turns the server's column descriptions into typed field
 * descriptors. InternalPrepare or ExecCommand leaves a result on the command; CreateFieldDescs
 * hands it to describeResultFields, which types each column and then reads the statement text to
 * complete the table list. CloseResult reads off or abandons the remaining rows, frees the result
 * and can step ahead to the next one of a multi-statement text. The methods share the command's
 * type, cursor state and two result slots, current and next, together with FOpenNextState. A
 * result has to be finished before its session can take another command, so the closing steps come
 * before a new execution or a disconnect.
 */
#include "dac/mysql/MySqlRecordSet.h"

#include <algorithm>
#include <climits>
#include <string>

#include "dac/access/CRAccessLexems.h"
#include "dac/mysql/MyParser.h"
#include "dac/mysql/MySqlClasses.h"
#include "platform/db/DB.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// Column flags of the wire description.
constexpr Cardinal NOT_NULL_FLAG = 1;
constexpr Cardinal PRI_KEY_FLAG = 2;
constexpr Cardinal UNIQUE_KEY_FLAG = 4;
constexpr Cardinal MULTIPLE_KEY_FLAG = 8;
constexpr Cardinal AUTO_INCREMENT_FLAG = 512;
constexpr Cardinal TIMESTAMP_FLAG = 1024;
constexpr Cardinal ON_UPDATE_NOW_FLAG = 8192;
constexpr Cardinal PART_KEY_FLAG = 16384;

// A parser over statement text for the readers below: comments skipped, no upper-casing.
std::unique_ptr<TMyParser> statementParser(const String& SQL, bool OmitBlank) {
  auto parser = std::make_unique<TMyParser>(SQL);
  parser->SetOmitBlank(OmitBlank);
  parser->SetOmitComment(true);
  parser->SetUppered(false);
  return parser;
}

// Each keyword occurs in the text, in the order given.
bool containsKeywords(const String& SQL, std::initializer_list<Integer> Codes) {
  auto parser = statementParser(SQL, true);
  // One parser serves the whole list, so the search for a later code starts where the previous one
  // was found. With {Slave, Status}, "SHOW SLAVE STATUS" matches, while a text with STATUS only
  // before SLAVE does not.
  for (Integer code : Codes)
    if (parser->ToLexem(code) != code) return false;
  return true;
}

// Recognises the words that can open a join, not just JOIN itself: in "a LEFT OUTER JOIN b" the
// word LEFT already ends the reference to a.
bool isJoinWord(Integer Code) {
  switch (Code) {
    case lexem::Join:
    case lexem::Left:
    case lexem::Right:
    case lexem::Inner:
    case lexem::Outer:
    case lexem::Full:
    case mylexem::Cross:
    case mylexem::Natural:
    case mylexem::StraightJoin:
      return true;
    default:
      return false;
  }
}

// These clauses close the table list of one SELECT. UNION and the semicolon are left out because
// parseTableNames treats them separately: a UNION can lead to another FROM.
bool endsTableList(Integer Code) {
  return Code == lexem::Where || Code == lexem::Group || Code == lexem::Having || Code == lexem::Order || Code == lexem::Limit;
}

// Wire lengths are unsigned 32-bit, descriptor lengths are signed. A column reported with
// 4294967295 bytes becomes INT_MAX here instead of turning negative.
Integer clampLength(uint32_t Value) { return Value > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<Integer>(Value); }

}  // namespace

TMySQLRecordSet::TMySQLRecordSet() { Init(); }

TMySQLRecordSet::~TMySQLRecordSet() {
  // Closing comes before unpreparing, because unread rows would keep the session busy when the
  // statement has to be closed on the server.
  Close();
  // A prepared statement lives on the server until it is closed.
  if (Prepared()) UnPrepare();
}

void TMySQLRecordSet::CreateCommand() {
  auto command = std::make_unique<TMySQLCommand>();
  command->SetRequestResultset(true);
  command->SetEnableBoolean(FEnableBoolean);
  command->SetCreateConnection(FCreateConnection);
  // Rows read bit by bit block their session until the last one is fetched, so a separate session
  // is of use only when the rows are not all fetched at once.
  command->SetUseCreateConnection(!FFetchAll);
  SetCommand(std::move(command));
}

// While ConnectionSwap() is set, this is the separate session and the swap holds the dataset's own
// one. The answer can therefore change after ReturnCreatedConnection, and it can be null.
TMySQLConnection* TMySQLRecordSet::connection() const { return Command()->Connection(); }

// ---- Cached connection facts

bool TMySQLRecordSet::GetIsClient41() {
  // This getter and those after it refresh a cached copy while a connection is present and answer
  // from the copy once it is gone. Disconnect calls several of them just for that refresh.
  if (connection() != nullptr) FIsClient41 = connection()->IsClient41();
  return FIsClient41;
}

bool TMySQLRecordSet::GetUseUnicode() {
  if (connection() != nullptr) FUseUnicode = connection()->UseUnicode();
  return FUseUnicode;
}

bool TMySQLRecordSet::GetIsUtf8() {
  if (connection() != nullptr) FIsUtf8 = connection()->IsUtf8();
  return FIsUtf8;
}

bool TMySQLRecordSet::GetOptimizedBigInt() {
  if (connection() != nullptr) FOptimizedBigInt = connection()->OptimizedBigInt();
  return FOptimizedBigInt;
}

Integer TMySQLRecordSet::GetServerPrimaryVer() {
  if (connection() != nullptr) FServerPrimaryVer = connection()->ServerPrimaryVer();
  return FServerPrimaryVer;
}

Integer TMySQLRecordSet::GetServerMinorVer() {
  if (connection() != nullptr) FServerMinorVer = connection()->ServerMinorVer();
  return FServerMinorVer;
}

Integer TMySQLRecordSet::GetServerReleaseVer() {
  if (connection() != nullptr) FServerReleaseVer = connection()->ServerReleaseVer();
  return FServerReleaseVer;
}

// ---- Properties

bool TMySQLRecordSet::GetProp(TPropId Prop, Variant& Value) {
  switch (Prop) {
    case prOpenNext: Value = Command()->OpenNext(); return true;
    case prCommandTimeout: Value = Command()->CommandTimeout(); return true;
    case prEnableBoolean: Value = FEnableBoolean; return true;
    case prCreateConnection: Value = FCreateConnection; return true;
    case prBinaryAsString: Value = FBinaryAsString; return true;
    default: return TCRRecordSet::GetProp(Prop, Value);
  }
}

bool TMySQLRecordSet::SetProp(TPropId Prop, const Variant& Value) {
  switch (Prop) {
    case prFetchAll:
      // While FLockFetchAll is set the assignment is accepted but has no effect; returning true
      // keeps it from being passed on to the base class.
      if (FLockFetchAll) return true;
      // A unidirectional record set does not fetch all: with FUniDirectional set, a value of true
      // is stored as false, and the command is told that it may use a separate session.
      FFetchAll = Value.AsBoolean() && !FUniDirectional;
      Command()->SetUseCreateConnection(!FFetchAll);
      return true;
    case prFieldsAsString: FFieldsAsString = Value.AsBoolean(); return true;
    case prNullForZeroDate: FNullForZeroDate = Value.AsBoolean(); return true;
    case prNumberFieldsAsString: FNumberFieldsAsString = Value.AsBoolean(); return true;
    case prEnableBoolean: FEnableBoolean = Value.AsBoolean(); return true;
    case prUseHandler: FUseHandler = Value.AsBoolean(); return true;
    case prBinaryAsString: FBinaryAsString = Value.AsBoolean(); return true;
    case prOpenNext: Command()->SetOpenNext(Value.AsBoolean()); return true;
    case prCommandTimeout: return Command()->SetProp(prCommandTimeout, Value);
    case prCreateConnection:
      FCreateConnection = Value.AsBoolean();
      Command()->SetCreateConnection(FCreateConnection);
      return true;
    default: return TCRRecordSet::SetProp(Prop, Value);
  }
}

// ---- Prepare, open, close

void TMySQLRecordSet::InternalPrepare() {
  try {
    TCRRecordSet::InternalPrepare();
    TMySQLCommand* command = Command();
    VELMORA_ASSERT(command->Stmt() != nullptr, u"A prepared command has a statement");
    TMySQLAPI* api = connection()->MySQLAPI();
    // The number of result columns decides the type: a prepared SELECT has at least one and
    // becomes a cursor, an UPDATE has none and becomes a plain statement.
    command->SetCommandType(api->mysql_stmt_field_count(command->Stmt()) != 0 ? ctCursor : ctStatement);
    // The metadata describes the columns before any execution, which lets CreateFieldDescs work on
    // a prepared statement without running it. For a statement without columns the library returns
    // null.
    command->SetSQLResult(api->mysql_stmt_result_metadata(command->Stmt()));
  } catch (...) {
    // A failure after the base class has prepared would leave a half-prepared command, so the
    // preparation is rolled back before the error goes on.
    InternalUnPrepare();
    throw;
  }
}

void TMySQLRecordSet::InternalUnPrepare() {
  TMySQLCommand* command = Command();
  // The statement's metadata belongs to the statement, not to a result of the session.
  if (command->GetPrepared()) command->SetSQLResult(nullptr);
  // The state is reset whether or not the base call succeeds, and only after it, so that a
  // separate session is still held while the base class works.
  try {
    TCRRecordSet::InternalUnPrepare();
  } catch (...) {
    command->SetCursorState(csInactive);
    command->SetCommandType(ctUnknown);
    command->ReturnCreatedConnection(false);
    throw;
  }
  command->SetCursorState(csInactive);
  command->SetCommandType(ctUnknown);
  command->ReturnCreatedConnection(false);
}

void TMySQLRecordSet::InternalOpen(bool DisableInitFields) {
  try {
    TCRRecordSet::InternalOpen(DisableInitFields);
  } catch (...) {
    // The open's own error is the one to report; freeing the result must not replace it.
    try {
      CloseResult(false, true);
    } catch (const Exception&) {
    }
    throw;
  }
}

// Runs the statement and settles what it was. If rows were found, the command ends as ctCursor in
// state csExecuted with the result in SQLResult(). If none were found and OpenNext is off, it ends
// as ctStatement. Whatever is not a cursor is set inactive at the end.
void TMySQLRecordSet::ExecCommand(Integer Iters, Integer Offset) {
  TMySQLCommand* command = Command();
  // A dataset that executed a statement and found rows opens on the result it holds:
  // sending the statement again would find the session still busy with those rows.
  if (command->CommandType() == ctCursor && command->GetCursorState() == csExecuted && command->SQLResult() != nullptr)
    return;
  // Both values belong to the previous execution. A stale osNoMoreResults would make CloseResult
  // skip the search for further results, and a stale kill flag would be passed on when the
  // separate session is returned.
  FOpenNextState = osNotChecked;
  fetchConnectionKilled_ = false;
  try {
    TCRRecordSet::ExecCommand(Iters, Offset);
    // With OpenNext the results are taken one at a time, so a result parked as the next one has to
    // become the current one before the checks below look at SQLResult().
    if (command->OpenNext() && command->CommandType() == ctUnknown) command->TakeNextResult();
  } catch (...) {
    // The execution's error is the one to report; cleaning up must not replace it.
    try {
      CloseResult(false, true);
      command->ReturnCreatedConnection(false);
    } catch (const Exception&) {
    }
    if (command->CommandType() != ctCursor) command->SetCursorState(csInactive);
    throw;
  }
  if (command->SQLResult() != nullptr) {
    command->SetCommandType(ctCursor);
    command->SetCursorState(csExecuted);
  } else if (!command->OpenNext()) {
    // The first statement gave no rows, but a later one may. For "UPDATE t SET a = 1; SELECT *
    // FROM t" the read-ahead steps past the UPDATE and parks the rows of the SELECT, which then
    // become the result this dataset opens on.
    CloseResult(true, true);
    if (command->SQLResultNext() != nullptr) {
      command->TakeNextResult();
      command->SetCommandType(ctCursor);
      command->SetCursorState(csExecuted);
    } else {
      command->SetCommandType(ctStatement);
    }
  }
  if (command->CommandType() != ctCursor) command->SetCursorState(csInactive);
}

// Finishes the current result and records in FOpenNextState whether another may follow. ReadAhead
// makes it step over statements without rows until a result is parked in SQLResultNext() or the
// end is reached. Drain makes it read off the rows left over, unless the fast close applies. The
// prepared branch reads its rows to the end whatever the two arguments say.
void TMySQLRecordSet::CloseResult(bool ReadAhead, bool Drain) {
  TMySQLCommand* command = Command();
  // The lock is needed only when the command runs on the shared connection. The pointer is kept
  // for the guard below, because connection() may name another session by the time the lock is
  // released; the guard also releases it when an exception leaves the method.
  TMySQLConnection* locked = command->ConnectionSwap() == nullptr ? connection() : nullptr;
  if (locked != nullptr) locked->Lock();
  struct Unlock {
    TMySQLConnection* connection;
    ~Unlock() {
      if (connection != nullptr) connection->Release();
    }
  } unlock{locked};

  TMySQLConnection* conn = connection();
  TMySQLAPI* api = conn != nullptr ? conn->MySQLAPI() : nullptr;
  if (Prepared()) {
    // In state csPrepared nothing has been executed, so there are no rows to skip.
    if (command->GetCursorState() != csPrepared && command->CommandType() == ctCursor && api != nullptr) {
      PMYSQL_STMT stmt = command->Stmt();
      command->CheckStmt(static_cast<int>(api->mysql_stmt_errno(stmt)));
      if (usesResultBindings()) {
        // Skipped rows must not land in records the dataset holds.
        if (FFetchBuffer == nullptr) AllocFetchBuffer();
        discardRecord_.assign(static_cast<std::size_t>(RecordSize()), 0);
        bindFetchRow(discardRecord_.data());
        command->CheckStmt(api->_mysql_stmt_bind_result(stmt, FFetchBnd));
      }
      PMYSQL_ROW row = nullptr;
      // Reading on to the end is what frees the session: MySQL refuses other commands while rows
      // of a statement are still unread.
      for (;;) {
        const int outcome = api->_mysql_stmt_fetch(stmt, row);
        if (outcome == 100) break;
        // A value longer than its slot is no error while rows are skipped.
        if (outcome != 101) command->CheckStmt(outcome);
      }
    }
  } else if (api != nullptr && conn->MySQL() != nullptr) {
    if (PMYSQL_RES result = command->SQLResult()) {
      // The fast close ends the session instead of reading the rows. It needs a separate session,
      // since the dataset's own one must survive, and FIsCanFastClose, since results of later
      // statements would be lost with the session.
      if (!FFetchAll && FCreateConnection && FIsCanFastClose && command->ConnectionSwap() != nullptr) {
        // A short remainder is simply read. With FFetchRows at 25 and 10 rows left, the loop stops
        // at 10 and no KILL is sent; only when a full 25 were read is the rest taken to be long.
        Integer read = 0;
        while (read < FFetchRows && api->mysql_fetch_row(result) != nullptr) ++read;
        if (read == FFetchRows) {
          // Many rows may follow: ending the separate session is cheaper than reading them.
          TMySQLConnection* own = command->ConnectionSwap();
          // The thread id is that of the separate session, while the KILL travels over the
          // dataset's own connection, because a session that is still delivering rows cannot
          // accept a command.
          const std::string kill = "KILL " + std::to_string(conn->GetThreadId());
          own->Lock();
          const int killed = own->MySQLAPI()->mysql_real_query(own->MySQL(), kill.data(),
                                                               static_cast<uint32_t>(kill.size()));
          own->Release();
          // A failed KILL (the session already ended) leaves the rows to the read below.
          fetchConnectionKilled_ = killed == 0;
          // mysql_fetch_row returns null at the last row and also when the session is lost, so
          // this loop ends in either case.
          while (api->mysql_fetch_row(result) != nullptr) {
          }
        }
      } else if (Drain) {
        // A fetch break stops the statement first; the rows read after it are only those
        // already on their way.
        if (FWaitForFetchBreak) command->BreakResult();
        while (api->mysql_fetch_row(result) != nullptr) {
        }
      }
      // Asked while conn still names the session that ran the statement; ReturnCreatedConnection
      // below may give that session back.
      const bool more = conn->IsClient41() && api->mysql_more_results(conn->MySQL()) != 0;
      // The result belongs to the session; it is freed before a separate session goes away.
      api->mysql_free_result(result);
      command->SetSQLResult(nullptr);
      if (more) {
        FOpenNextState = osMoreResults;
      } else {
        FOpenNextState = osNoMoreResults;
        // The separate session is returned only when nothing follows, because further results can
        // be read only from the session that ran the text. The flag passes on whether that session
        // was killed.
        command->ReturnCreatedConnection(fetchConnectionKilled_);
      }
    } else if (FOpenNextState != osNoMoreResults) {
      // There is no result to free, but the statement is not known to be the last: an UPDATE may
      // be followed by a SELECT. This state lets the read-ahead below ask the server.
      FOpenNextState = osMoreResults;
    }
    // The command may be back on the dataset's own connection by now, so the connection and its
    // API are looked up again.
    conn = connection();
    api = conn->MySQLAPI();
    if (FOpenNextState != osNoMoreResults && ReadAhead && conn->IsClient41()) {
      // Starting value in case no further statement is found; each statement passed in the loop
      // replaces it with its own row count.
      command->SetRowsAffectedNext(-2);
      try {
        // Each pass moves on by one statement. With "UPDATE ...; UPDATE ...; SELECT ..." and the
        // first one done, pass one reaches the second UPDATE, which has no result, and pass two
        // parks the rows of the SELECT and ends the loop. Without a SELECT, mysql_next_result
        // answers -1 and the loop ends with nothing parked.
        while (command->SQLResultNext() == nullptr) {
          const int next = api->mysql_next_result(conn->MySQL());
          if (next == -1) {
            FOpenNextState = osNoMoreResults;
            break;
          }
          if (next > 0) {
            // The states are set before Check, which reports the error by leaving the method.
            FOpenNextState = osError;
            command->SetCursorState(csInactive);
            command->SetCommandType(ctUnknown);
            command->Check(next);
          }
          FOpenNextState = osMoreResults;
          // Counting the next statement's rows must not change the state of this one.
          const TCursorState state = command->GetCursorState();
          command->SetRowsAffectedNext(command->GetAffectedRows());
          command->SetCursorState(state);
          // mysql_use_result returns null both for a statement without rows and on an error. Check
          // tells the two apart: after an error it raises, otherwise the loop goes on to the next
          // statement.
          command->SetSQLResultNext(api->mysql_use_result(conn->MySQL()));
          command->Check();
        }
      } catch (...) {
        // A result parked just before the failure would otherwise stay unfreed and keep the
        // session busy.
        if (command->SQLResultNext() != nullptr) {
          api->mysql_free_result(command->SQLResultNext());
          command->SetSQLResultNext(nullptr);
        }
        throw;
      }
      // With a result parked the session must stay, because its rows are still to be read from it.
      // It goes back only when the read-ahead came to the end.
      if (FOpenNextState != osMoreResults) command->ReturnCreatedConnection(fetchConnectionKilled_);
    }
  } else {
    // Without a session handle no further result can arrive, so the command falls back to the
    // state it had before execution.
    FOpenNextState = osNoMoreResults;
    command->SetCommandType(ctUnknown);
    command->SetCursorState(csInactive);
  }
  if (command->GetCursorState() == csFetching || command->GetCursorState() == csFetchingAll)
    command->SetCursorState(csFetched);
}

void TMySQLRecordSet::CloseAllResults() {
  TMySQLCommand* command = Command();
  // For "SELECT 1; SELECT 2" the first pass frees the first result, parks the second and makes it
  // current. The second pass frees that one, finds nothing parked and leaves the loop.
  do {
    CloseResult(true, true);
    if (command->SQLResultNext() == nullptr) break;
    command->TakeNextResult();
  } while (FOpenNextState == osMoreResults);
  // A result taken last is freed too.
  if (command->SQLResult() != nullptr) CloseResult(false, true);
}

void TMySQLRecordSet::InternalClose() {
  TMySQLCommand* command = Command();
  // With OpenNext only the current result is finished, and the one after it stays parked for the
  // next open. Without it nobody will ask for the later results, so they are read off and freed as
  // well.
  if (command->OpenNext())
    CloseResult(true, true);
  else
    CloseAllResults();
  command->SetCursorState(csInactive);
  // A prepared statement keeps the type that InternalPrepare found, because it can be opened again
  // without being prepared anew.
  if (!Prepared()) command->SetCommandType(ctUnknown);
  // The maximum timestamp is stored in the table entry, not with the rows. Setting it to 0 keeps a
  // value from the closed rows from carrying over into the next open.
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TMySQLFieldDesc*>(Fields()[i]);
    if (field != nullptr && field->FMySQLType == FIELD_TYPE_TIMESTAMP && field->FTableInfo != nullptr)
      static_cast<TMyTableInfo*>(field->FTableInfo)->SetMaxTimestamp(0);
  }
  TCRRecordSet::InternalClose();
}

void TMySQLRecordSet::Reopen() {
  // Results still pending from the last execution would block the session, so they are finished
  // before the base class opens again.
  CloseAllResults();
  TCRRecordSet::Reopen();
}

void TMySQLRecordSet::Disconnect() {
  if (!Prepared()) CloseResult(false, true);
  // These calls are made for their side effect: each stores the connection's current answer, so
  // the getters can still reply after the connection is gone.
  GetIsClient41();
  GetUseUnicode();
  GetOptimizedBigInt();
  GetServerPrimaryVer();
  GetServerMinorVer();
  TCRRecordSet::Disconnect();
}

void TMySQLRecordSet::ExplicitInitFields() {
  TMySQLCommand* command = Command();
  // Read before the base call, since describing the fields may itself execute the statement. Only
  // a command that had already been executed keeps its state; otherwise it goes back to inactive
  // and unknown, as if nothing had run. The comparison relies on the states after execution being
  // ordered above csPrepared.
  const bool executed = command->GetCursorState() > csPrepared;
  try {
    TCRRecordSet::ExplicitInitFields();
  } catch (...) {
    if (!executed) {
      command->SetCursorState(csInactive);
      command->SetCommandType(ctUnknown);
    }
    throw;
  }
  if (!executed) {
    command->SetCursorState(csInactive);
    command->SetCommandType(ctUnknown);
  }
}

bool TMySQLRecordSet::RowsReturn() const {
  TMySQLCommand* command = Command();
  if (command->CommandType() != ctUnknown) return TCRRecordSet::RowsReturn();
  // No type is known yet, so the results at hand decide. A parked result counts only with
  // OpenNext, where the caller can still move on to it.
  return command->SQLResult() != nullptr || (command->OpenNext() && command->SQLResultNext() != nullptr);
}

bool TMySQLRecordSet::CanDisconnect() const {
  if (!TCRRecordSet::CanDisconnect()) return false;
  // A HANDLER opened on the server lives only as long as its session, so with FUseHandler the
  // disconnect depends on further conditions, and a missing connection means no.
  if (!FUseHandler) return true;
  TMySQLConnection* conn = connection();
  return conn != nullptr && conn->IsClient41() && conn->IsServer41();
}

bool TMySQLRecordSet::ForceInitFields() const {
  TMySQLCommand* command = Command();
  // A stored procedure can return results of different shape. If FValueLens has 3 entries and the
  // new result has 5 columns, the descriptors must be built again; with an empty FValueLens there
  // is nothing to compare with.
  if (!command->StoredProc() || command->SQLResult() == nullptr || FValueLens.empty()) return false;
  return connection()->MySQLAPI()->mysql_num_fields(command->SQLResult()) != FValueLens.size();
}

// ---- Field descriptors

void TMySQLRecordSet::CreateFieldDescs() {
  // There are two ways in. A command of known type is prepared or executed, and the result it
  // holds is described directly. Otherwise a form without rows is executed just for its columns,
  // after which the results are closed and the statement text is put back.
  TMySQLCommand* command = Command();
  FIsCanFastClose = false;
  if (command->CommandType() != ctUnknown) {
    if (command->CommandType() == ctCursor) {
      describeResultFields(command->SQL());
      if (command->ConnectionSwap() != nullptr) {
        // Fast closing is allowed for a SELECT with no semicolon after it. "SELECT a FROM t"
        // qualifies; "SELECT 1; SELECT 2" does not, because ending the session would lose the
        // second result. The parser skips comments, so a semicolon inside one does not count.
        auto parser = statementParser(command->SQL(), true);
        FIsCanFastClose = parser->ToLexem(lexem::Select) == lexem::Select &&
                          parser->ToLexem(lexem::Semicolon) != lexem::Semicolon;
      }
    }
    if (Fields().Count() == 0) {
      // The result is freed before the error is raised, so that the session is not left busy.
      CloseResult(false, true);
      db::DatabaseError(SNotRows);
    }
    return;
  }
  // Described before any execution: run a form of the statement that returns no rows.
  const String savedSQL = command->SQL();
  // The statement is kept in two forms, as text and as the split list in CachedSQL(). Both are
  // saved, because both must be put back after the run without rows.
  TStringList savedSplit;
  savedSplit.Assign(&command->CachedSQL());
  auto restore = [&] {
    try {
      CloseAllResults();
    } catch (...) {
      if (!Prepared()) command->SetCursorState(csInactive);
      throw;
    }
    if (!Prepared()) command->SetCursorState(csInactive);
  };
  // Used on success and on failure; otherwise the next open would run the form without rows. The
  // parameter scan is switched off meanwhile, because putting back the same text must not disturb
  // the parameters.
  auto restoreText = [&] {
    command->SetDisableParamScan(true);
    command->SetSQL(savedSQL);
    command->SetDisableParamScan(false);
    command->CachedSQL().Assign(&savedSplit);
  };
  try {
    // A procedure call has no LIMIT clause, so a stored procedure is executed as it is even when
    // only its columns are wanted.
    if (!command->StoredProc()) command->SetLimit0();
    FOpenNextState = osNotChecked;
    command->Execute();
    // The first statement had no rows, so the read-ahead looks for the first one that has, and
    // that result is described.
    if (command->SQLResult() == nullptr) {
      CloseResult(true, true);
      command->TakeNextResult();
    }
    // This must come before restore(), which frees the result being described.
    if (command->SQLResult() != nullptr) describeResultFields(command->SQL());
    restore();
  } catch (...) {
    try {
      restore();
    } catch (const Exception&) {
    }
    restoreText();
    throw;
  }
  restoreText();
}

void TMySQLRecordSet::describeResultFields(const String& SQL) {
  TMySQLCommand* command = Command();
  // The columns of a prepared statement were described from its metadata; executing it must not
  // add the same descriptors a second time.
  if (command->GetPrepared() && Fields().Count() > 0) return;
  FNulls.clear();
  const bool isShow = containsKeywords(SQL, {mylexem::Show});
  const bool isOldDescribe =
      GetServerPrimaryVer() < 5 && (containsKeywords(SQL, {mylexem::Explain}) || containsKeywords(SQL, {mylexem::Describe}));
  TMySQLAPI* api = connection()->MySQLAPI();
  PMYSQL_RES result = command->SQLResult();
  const uint32_t count = api->mysql_num_fields(result);
  // Changes to the table list are bracketed, and EndUpdate is called on both ways out so that a
  // failing column does not leave the list in update mode.
  FTablesInfo->BeginUpdate();
  try {
    for (uint32_t i = 0; i < count; ++i) {
      const TMYSQL_FIELD column = api->_mysql_fetch_field_direct(result, i, GetUseUnicode());
      auto field = std::make_unique<TMySQLFieldDesc>(RecordSetClass());
      // Field numbers start at 1 and actual numbers at 0: the first column gets 1 and 0.
      // NeedInitFieldsOnFetch subtracts 1 to get from the field number back to the column index.
      field->SetFieldNo(static_cast<Word>(i + 1));
      field->SetActualFieldNo(static_cast<Integer>(i));
      describeField(*field, column, isShow, isOldDescribe, SQL);
      // From here on the list holds the descriptor. Until this line the unique_ptr frees it if
      // describeField throws.
      Fields().Add(field.release());
    }
  } catch (...) {
    FTablesInfo->EndUpdate();
    throw;
  }
  FTablesInfo->EndUpdate();
  // Runs after the loop because it looks up the table entries that describeField has added and may
  // change the descriptors already in the list.
  parseTableNames(SQL);
}

void TMySQLRecordSet::describeField(TMySQLFieldDesc& Field, const TMYSQL_FIELD& Column, bool IsShow,
                                    bool IsOldDescribe, const String& SQL) {
  const Cardinal codePage = GetIsUtf8() ? CP_UTF8 : CP_ACP;
  const String name = AnsiToString(Column.Name, codePage);
  const String orgName = AnsiToString(Column.OrgName, codePage);
  const String table = AnsiToString(Column.Table, codePage);
  const String orgTable = AnsiToString(Column.OrgTable, codePage);
  Field.SetName(name);
  Field.SetActualName(orgName);
  // A computed column such as "a + 1" comes without a table name and is left without a table
  // entry.
  if (!table.empty()) {
    TCRTableInfo* info = FTablesInfo->Items(AddSQLObjectIfNeed(table, false));
    // For "FROM orders o" the server sends o as the table and orders as the original table. The
    // entry is found or added under o, then gets orders as its name and o as its alias.
    if (!orgTable.empty()) info->SetTableName(MySQLInfo().NormalizeName(orgTable));
    info->SetTableAlias(MySQLInfo().NormalizeName(table));
    Field.FTableInfo = info;
  }

  // Lengths: L decides the type, L2 is what the descriptor keeps.
  const TMySqlFieldType type = Column.MyType;
  const uint32_t bytes = Column.LengthInBytes;
  const bool textLike = (type == FIELD_TYPE_NULL || type == FIELD_TYPE_VARCHAR || type == FIELD_TYPE_JSON ||
                         type >= FIELD_TYPE_ENUM) &&
                        Column.CharsetNr != MYSQL_BINARY_CHARSET && !IsShow && (!orgTable.empty() || bytes != 1023);
  const bool temporal = (type == FIELD_TYPE_TIMESTAMP || type == FIELD_TYPE_DATE || type == FIELD_TYPE_TIME ||
                         type == FIELD_TYPE_DATETIME) &&
                        Column.CharsetNr != MYSQL_BINARY_CHARSET;
  // Never below 1, so the divisions that follow are safe from zero and a missing connection leaves
  // lengths in bytes.
  const uint32_t perChar = std::max<uint32_t>(1, connection() != nullptr ? connection()->DBCharLength() : 1);
  // The server counts bytes, the descriptor counts characters. With 3 bytes per character a
  // VARCHAR(20) arrives as 60: l2 becomes 20 in any case, while l becomes 20 with Unicode on and
  // stays 60 without it.
  uint32_t l2 = (textLike || temporal) ? bytes / perChar : bytes;
  uint32_t l = (temporal || (GetUseUnicode() && textLike)) ? bytes / perChar : bytes;
  // For some SHOW columns the reported length is too small for the values, so l is raised by
  // column name and statement keywords. Only l changes, and with it the chosen type and field
  // length; l2 keeps the reported figure.
  if (IsShow) {
    const String lower = LowerCase(name);
    const Integer major = GetServerPrimaryVer();
    const Integer minor = GetServerMinorVer();
    auto is = [&](std::initializer_list<const char16_t*> names) {
      for (const char16_t* n : names)
        if (lower == n) return true;
      return false;
    };
    // The first matching branch wins. A State column of SHOW PROCESSLIST reported with 30 becomes
    // 90, while a Status column is raised only if its length is 10 or less and the text contains
    // STATUS.
    if (is({u"status"}) && l <= 10 && containsKeywords(SQL, {mylexem::Status}))
      l = 65535;
    else if (is({u"privilege", u"context"}) && l < 30 && containsKeywords(SQL, {mylexem::Privileges}))
      l = 40;
    else if (is({u"state", u"command"}) && containsKeywords(SQL, {mylexem::ProcessList}))
      l *= 3;
    else if (is({u"slave_io_state"}) && l < 80 && containsKeywords(SQL, {mylexem::Slave, mylexem::Status}))
      l = 80;
    else if (is({u"slave_io_running", u"slave_sql_running"}) && l < 3 &&
             containsKeywords(SQL, {mylexem::Slave, mylexem::Status}))
      l *= 3;
    else if (is({u"last_error", u"last_io_error", u"last_sql_error"}) && l < 80 &&
             containsKeywords(SQL, {mylexem::Slave, mylexem::Status}))
      l = 2048;
    else if (is({u"create table"}) && ((major == 4 && minor == 0) || major == 5) && containsKeywords(SQL, {mylexem::Create}))
      l = 65535;
    else if (is({u"create procedure"}) && major == 5 && containsKeywords(SQL, {mylexem::Create}))
      l = 65535;
    else if (is({u"user"}) && major == 5 && GetServerReleaseVer() > 51)
      l = 16;
    else if (is({u"host"}) && major == 5 && GetServerReleaseVer() > 51)
      l = 60;
    // Stands outside the chain, so on a 5.0 server it applies to each column of SHOW ENGINES: a
    // length of 10 becomes 31.
    if (major == 5 && minor == 0 && containsKeywords(SQL, {mylexem::Engines})) l = l * 3 + 1;
  }
  if (IsOldDescribe && LowerCase(name) == u"type") l = 65534;
  if (!FNumberFieldsAsString && (type == FIELD_TYPE_DECIMAL || type == 246)) {
    // The reported length counts the sign and the decimal point.
    const uint32_t extra = Column.Decimals == 0 ? 1 : 2;
    // DECIMAL(10,2) reported as 12 and DECIMAL(10,0) reported as 11 both come out as 10. The
    // comparison keeps the unsigned values from wrapping round when the reported length is no
    // larger than the extra.
    l = l > extra ? l - extra : 0;
    l2 = l2 > extra ? l2 - extra : 0;
  }

  Field.FMySQLType = type;
  Field.FDBType = TMyConverterManager::GetDBType(type, l, Column.Flags, Column.CharsetNr);
  // Holds l only for the type detection below; once the type is chosen it is replaced by l2.
  Field.FDBLength = clampLength(l);
  Field.FDBScale = static_cast<Integer>(Column.Decimals);
  Word dataType = 0, subType = 0;
  Integer length = 0, scale = 0;
  bool fixed = false;
  DetectFieldType(name, Field.FDBType, Field.FDBLength, Field.FDBScale, table, dataType, subType, length, scale,
                  fixed);
  Field.FDBLength = clampLength(l2);
  Field.SetDataType(dataType);
  Field.SetSubDataType(subType);
  // The descriptor's length is a Word. Without the limit a length of 65536 would be stored as 0.
  Field.SetLength(static_cast<Word>(std::min(length, 65535)));
  Field.SetScale(static_cast<Word>(scale));
  Field.SetFixed(fixed);

  const Cardinal flags = Column.Flags;
  Field.FIsUnsigned = (flags & MYSQL_UNSIGNED_FLAG) != 0;
  Field.SetReadOnly(type == FIELD_TYPE_NULL);
  Field.SetIsAutoIncrement((flags & AUTO_INCREMENT_FLAG) != 0);
  // NOT NULL alone does not make a field required: for auto-increment and timestamp columns the
  // server can supply the value, so leaving them empty must be allowed.
  Field.SetRequired((flags & NOT_NULL_FLAG) != 0 && !Field.IsAutoIncrement() && type != FIELD_TYPE_TIMESTAMP);
  Field.FIsBinary = (flags & MYSQL_BINARY_FLAG) != 0;
  // Membership in any kind of index marks a key field; the primary key is noted separately so that
  // DetectKeyFieldDescs can prefer it.
  Field.SetIsKey((flags & (PRI_KEY_FLAG | UNIQUE_KEY_FLAG | MULTIPLE_KEY_FLAG | PART_KEY_FLAG)) != 0);
  Field.FIsPrimaryKey = (flags & PRI_KEY_FLAG) != 0;
  const Integer major = GetServerPrimaryVer();
  // From 5.1.23 on, the separate ON UPDATE flag is required as well; 5.1.22 and older are judged
  // by the timestamp flag alone.
  const bool onUpdateKnown = major > 5 || (major == 5 && (GetServerMinorVer() > 1 ||
                                                           (GetServerMinorVer() == 1 && GetServerReleaseVer() >= 23)));
  Field.FIsCurrentTimestamp = onUpdateKnown
                                  ? (flags & TIMESTAMP_FLAG) != 0 && (flags & ON_UPDATE_NOW_FLAG) != 0
                                  : (flags & TIMESTAMP_FLAG) != 0;
  // The table entry refers to the descriptor itself, so the reference is good only as long as the
  // descriptor exists. GetTimestampField hands it out later.
  if (Field.FTableInfo != nullptr && Field.FIsCurrentTimestamp)
    static_cast<TMyTableInfo*>(Field.FTableInfo)->SetTimestampField(&Field);
  // Comes last because the buffer size depends on the final data type and on the length after the
  // limit to a Word.
  Field.SetSize(RecordSetClass()->GetBufferSize(dataType, Field.Length()));
}

void TMySQLRecordSet::DetectFieldType(const String& FieldName, Word DBType, Integer DBLength, Integer DBScale,
                                      const String& TableName, Word& DataType, Word& SubDataType, Integer& Length,
                                      Integer& Scale, bool& Fixed) const {
  Length = 0;
  Scale = 0;
  SubDataType = 0;
  Fixed = false;
  // The getters refresh their cached copies and so are not const, although this method is.
  auto* self = const_cast<TMySQLRecordSet*>(this);
  const bool useUnicode = self->GetUseUnicode();
  // A mapping rule for the column decides the type ahead of the string options and the defaults.
  // The later steps, from the Ext types on, still apply to it.
  if (TFetchConverter* converter = GetMapFetchConverter(FieldName, DBType, DBLength, DBScale)) {
    DataType = converter->InternalDataType();
    if (DBType == myTime && DataType == dtDateTime) SubDataType = dtTime;
    Fixed = DBType == myChar || DBType == myBinary || DBType == myEnum || DBType == mySet;
  } else {
    const bool blobType = DBType == myTinyBlob || DBType == myBlob || DBType == myTinyText || DBType == myText ||
                          DBType == myLongBlob || DBType == myMediumBlob || DBType == myLongText ||
                          DBType == myMediumText || DBType == myJSON;
    // Turning everything into strings stops short of the long types: text, blob and JSON columns
    // keep their own type.
    if (FFieldsAsString && !blobType) {
      DataType = dtAStr;
    } else if (FNumberFieldsAsString && DBType >= myBit && DBType <= myYear) {
      // The test is a range, so it relies on the numeric and date types lying between myBit and
      // myYear in the order of their codes.
      DataType = dtAStr;
    } else {
      TMyDataTypeOptions options;
      TMySQLConnection* conn = connection();
      options.CheckPrecision = conn != nullptr && conn->CheckPrecision();
      options.EnableBCD = Command()->EnableBCD() || (conn != nullptr && conn->EnableBCD());
      options.EnableFMTBCD = Command()->EnableFMTBCD() || (conn != nullptr && conn->EnableFMTBCD());
      options.UseUnicode = useUnicode;
      options.OptimizedBigInt = self->GetOptimizedBigInt();
      options.BinaryAsString = FBinaryAsString;
      options.EnableBoolean = FEnableBoolean;
      DataType = MyDefaultDataType(DBType, DBLength, DBScale, options, Fixed);
      if (DBType == myFloat) SubDataType = dtSingle;
    }
    // A computed VARCHAR the server reports at its largest length holds long text.
    if ((DBType == myVarchar || DBType == myVarbinary) && DBLength == 65535 && TableName.empty())
      DataType = DBType == myVarbinary ? dtBlob : (useUnicode ? dtWideMemo : dtMemo);
    // Without FLongStrings the limit lies at 256: a VARCHAR(255) stays a string, a VARCHAR(256)
    // becomes a memo.
    if (!FLongStrings && DBLength >= 256) {
      if (DataType == dtAStr) DataType = dtMemo;
      if (DataType == dtWStr) DataType = dtWideMemo;
    }
  }
  if (Fixed) SubDataType = 5;
  // With FFlatBuffers off a VARCHAR(31) keeps the plain type and a VARCHAR(32) gets the Ext one; a
  // length of 0 leads to the Ext type in both modes. This must follow the memo step above, so that
  // columns already turned into memos are left alone.
  if ((!FFlatBuffers && DBLength >= 32) || DBLength == 0) {
    if (DataType == dtAStr) DataType = dtExtAStr;
    if (DataType == dtWStr) DataType = dtExtWStr;
    if (DataType == dtBytes || DataType == dtVarBytes) DataType = dtExtVarBytes;
  }
  Length = (DataType == dtBlob || DataType == dtMemo || DataType == dtWideMemo) ? 0 : DBLength;
  // A number shown as text needs room for its longest form, sign included: "-32768" takes 6
  // characters, "-2147483648" takes 11, and a date and time such as "2024-01-31 10:20:30" takes
  // 19.
  if (DataType == dtAStr && FNumberFieldsAsString) {
    switch (DBType) {
      case myTiny: case myTinyUnsigned: Length = 4; break;
      case mySmall: case mySmallUnsigned: Length = 6; break;
      case myMedium: case myMediumUnsigned: Length = 9; break;
      case myInt: case myIntUnsigned: Length = 11; break;
      case myBigint: case myBigintUnsigned: Length = 20; break;
      case myFloat: Length = 13; break;
      case myDouble: Length = 23; break;
      case myDate: case myTime: Length = 10; break;
      case myDateTime: case myTimestamp: Length = 19; break;
      default: break;
    }
  }
  switch (DataType) {
    case dtExtAStr:
    case dtExtWStr:
      // An Ext string without a known length gets a large limit instead of 0.
      if (Length == 0) Length = 65530;
      break;
    case dtSingle:
    case dtFloat:
    case dtBCD:
      Scale = DBScale;
      break;
    case dtFMTBCD:
      Scale = DBScale;
      Length = std::min(Length, 64);
      break;
    case dtDate:
    case dtTime:
    case dtDateTime:
      // For date and time types the decimals are the digits of the fractional second, so a
      // DATETIME(3) gets scale 3, but only on a connection that supports fractions.
      if (connection() != nullptr && connection()->IsFractionSupported()) Scale = DBScale;
      break;
    default:
      break;
  }
}

void TMySQLRecordSet::parseTableNames(const String& SQL) {
  // Completes the table entries from the statement text, which can hold what the column
  // descriptions lack, such as the database in "db.tbl". For HANDLER the name after the keyword is
  // taken; for SELECT the FROM lists are walked.
  auto parser = statementParser(SQL, true);
  if (FUseHandler && parser->ToLexem(mylexem::Handler) == mylexem::Handler) {
    String lexem;
    parser->GetNext(lexem);
    noteTableReference(lexem, String());
  } else {
    // Searching consumes the text, so a failed search for HANDLER would leave nothing for the next
    // one. Each search therefore starts with a new parser.
    parser = statementParser(SQL, true);
    if (parser->ToLexem(lexem::Select) != lexem::Select) {
      // SHOW ... COLUMNS and DESC describe columns whose Type text may be long.
      for (Integer i = 0; i < Fields().Count(); ++i) {
        TFieldDesc* field = Fields()[i];
        if (field->Name() != u"Type") continue;
        field->SetLength(256);
        if (!FLongStrings) field->SetDataType(dtMemo);
        field->SetSize(RecordSetClass()->GetBufferSize(field->DataType(), field->Length()));
      }
      return;
    }
    // Blanks are kept this time, because readTableReference uses them to see where a name ends.
    parser = statementParser(SQL, false);
    if (parser->ToLexem(lexem::From, true) == lexem::From) {
      String token;
      Integer code = LexBlank;
      // Each pass reads one reference, and the lexem after it decides how to go on. In "FROM a
      // JOIN b ON a.id = b.id, c WHERE ..." a is followed by JOIN, b by ON, whose condition is
      // skipped up to the comma, and c by WHERE, where the walk ends unless a UNION follows.
      for (;;) {
        readTableReference(*parser, code, token);
        if (code == lexem::Comma) continue;
        if (isJoinWord(code)) {
          while (code != lexem::Join && code != LexEnd) code = parser->GetNext(token);
          if (code == LexEnd) break;
          continue;
        }
        if (code == lexem::On) {
          // Skip the join condition up to the next join or the end of the list.
          Integer depth = 0;
          // The depth keeps words inside brackets from ending the condition: the comma in "ON a.x
          // = COALESCE(b.x, 0)" is no list separator.
          do {
            code = parser->GetNext(token);
            if (code == lexem::LeftBracket) ++depth;
            if (code == lexem::RightBracket) --depth;
          } while (code != LexEnd && !(depth == 0 && (isJoinWord(code) || code == lexem::Comma || endsTableList(code) ||
                                                        code == lexem::Union || code == lexem::Semicolon)));
          if (isJoinWord(code)) {
            while (code != lexem::Join && code != LexEnd) code = parser->GetNext(token);
            if (code == LexEnd) break;
            continue;
          }
          if (code == lexem::Comma) continue;
        }
        if (endsTableList(code) && parser->ToLexem(lexem::Union, true) != lexem::Union) break;
        // After a UNION the next SELECT has a table list of its own, so the walk resumes behind
        // its FROM.
        if (endsTableList(code) || code == lexem::Union) {
          if (parser->ToLexem(lexem::From, true) != lexem::From) break;
          continue;
        }
        break;
      }
    }
  }
  // Entries that came from the column descriptions but were not met in the text get their plain
  // name as the full name, so that none is left empty.
  for (Integer i = 0; i < FTablesInfo->Count(); ++i) {
    TCRTableInfo* info = FTablesInfo->Items(i);
    if (info->TableNameFull().empty()) info->SetTableNameFull(info->TableName());
  }
}

// Reads one table reference (name, or a derived table, and its alias); on return Code and
// Token hold the first lexem after it (blanks skipped).
void TMySQLRecordSet::readTableReference(TMyParser& Parser, Integer& Code, String& Token) {
  auto nextSolid = [&] {
    do Code = Parser.GetNext(Token);
    while (Code == LexBlank);
  };
  nextSolid();
  String name;
  if (Code == lexem::LeftBracket) {
    // A derived table: the first table of its inner FROM; the alias after ")" names it.
    Integer depth = 1;
    // Only the first FROM inside the brackets counts. "(SELECT x FROM orders) o" gives the name
    // orders and the alias o; the flag keeps a later FROM, such as one in a subquery, from
    // replacing the name.
    bool inner = false;
    while (depth > 0) {
      nextSolid();
      // The bracket was not closed. Nothing is noted, and the end code left in Code makes the
      // caller stop.
      if (Code == LexEnd) return;
      if (Code == lexem::LeftBracket) ++depth;
      if (Code == lexem::RightBracket) --depth;
      if (!inner && Code == lexem::From) {
        inner = true;
        nextSolid();
        name = Token;
      }
    }
    nextSolid();
  } else {
    // db . tbl with blanks around the dot is one name; a keyword right after "." is a part.
    bool afterDot = false;
    while (Code != LexEnd) {
      // A first part may also be a word that has its own lexem code but is not a keyword. After a
      // dot even a keyword is accepted, since it can only be a name there.
      const bool part = Code == LexIdentifier || Code == LexString || Code == LexNumber ||
                        (afterDot && Code > 0 && !TParser::IsSymbolCode(Code)) ||
                        (name.empty() && Code > 0 && !TParser::IsSymbolCode(Code) && !lexem::IsKeyword(Code));
      if (Code == lexem::Dot) {
        name += u'.';
        afterDot = true;
      } else if (part && (afterDot || name.empty())) {
        name += Token;
        afterDot = false;
      } else {
        break;
      }
      // Trace of "db . tbl t": after db the blank is skipped and a dot follows, so the loop goes
      // on; after the dot afterDot keeps it going to tbl; after tbl the next solid lexem is t,
      // which is neither, so the loop ends with t ready to be read as the alias.
      Code = Parser.GetNext(Token);
      if (Code == LexBlank) {
        nextSolid();
        if (Code != lexem::Dot && !afterDot) break;
      }
    }
  }
  String alias;
  if (Code == lexem::As) {
    nextSolid();
    alias = Token;
    nextSolid();
  } else if (Code == LexIdentifier || Code == LexString) {
    // An alias without AS must be an identifier or a string. A keyword such as WHERE or JOIN is no
    // alias and stays in Code for the caller.
    alias = Token;
    nextSolid();
  }
  if (name.empty() && alias.empty()) return;
  noteTableReference(name, alias);
}

void TMySQLRecordSet::noteTableReference(const String& Name, const String& Alias) {
  // Joins what the text says about a table with the entry made from the column descriptions. The
  // full name keeps the database; the plain table name is stored without database and quotes.
  const String fullName = MySQLInfo().NormalizeName(Name, false, true);
  if (fullName.empty()) db::DatabaseError(STableNameEmpty);
  String tableName = fullName;
  String database;
  MySQLInfo().SplitObjectName(Name, database, tableName);
  tableName = MySQLInfo().UnQuote(tableName);
  TCRTableInfo* info = nullptr;
  // The server reports the alias as the table of a column, so an entry for this reference is
  // listed under the alias. If no column came from the table, the entry is added here.
  if (!Alias.empty()) {
    info = FTablesInfo->Items(AddSQLObjectIfNeed(Alias, false));
    info->SetTableName(tableName);
    info->SetTableAlias(MySQLInfo().NormalizeName(Alias, false, true));
  } else {
    const Integer index = GetSQLObjectIndex(Name);
    if (index >= 0) {
      info = FTablesInfo->Items(index);
      // The server reported another original table under the name used in the text, which is how a
      // view looks: v over t arrives as table v with original table t. The fields then take their
      // names in the view as actual names, since the base table's column names need not exist in
      // v.
      if (!SameText(info->TableName(), info->TableAlias()) && SameText(info->TableAlias(), tableName)) {
        info->SetIsView(true);
        for (Integer i = 0; i < Fields().Count(); ++i) {
          auto* field = dynamic_cast<TCRFieldDesc*>(Fields()[i]);
          if (field != nullptr && field->FTableInfo == info) field->SetActualName(field->Name());
        }
      }
      info->SetTableAlias(String());
    } else if (GetServerPrimaryVer() >= 5) {
      // No column led to an entry for this table. On servers from version 5 one is added and
      // marked as a view; on older servers the table is left out.
      info = FTablesInfo->Items(AddSQLObjectIfNeed(Name, true));
    }
  }
  if (info != nullptr) info->SetTableNameFull(fullName);
}

// Finds a table entry by name and, failing that, by alias; IsAlias reports which one matched. The
// key drops the database when it is the connection's own: with shop as current database
// "shop.orders" is looked up as orders, while "crm.orders" keeps its prefix. The result is -1 when
// nothing matches or there is no connection.
Integer TMySQLRecordSet::GetSQLObjectIndex(const String& ObjName, bool* IsAlias) const {
  if (IsAlias != nullptr) *IsAlias = false;
  TMySQLConnection* conn = connection();
  if (conn == nullptr) return -1;
  String database, object;
  MySQLInfo().SplitObjectName(ObjName, database, object);
  database = MySQLInfo().UnQuote(database);
  object = MySQLInfo().UnQuote(object);
  const String key = !database.empty() && !SameText(database, conn->Database())
                         ? MySQLInfo().QuoteIfNeed(database) + u"." + MySQLInfo().QuoteIfNeed(object)
                         : MySQLInfo().QuoteIfNeed(object);
  Integer index = FTablesInfo->IndexByName(key);
  if (index >= 0) return index;
  index = FTablesInfo->IndexByAlias(key);
  if (index >= 0 && IsAlias != nullptr) *IsAlias = true;
  return index;
}

Integer TMySQLRecordSet::AddSQLObjectIfNeed(const String& ObjName, bool IsView) {
  const String name = MySQLInfo().NormalizeName(ObjName, false, true);
  // The list is searched first, so a table used by several columns gets one entry. IsView affects
  // only a new entry; an existing one keeps its mark.
  Integer index = GetSQLObjectIndex(name);
  if (index >= 0) return index;
  TCRTableInfo* info = FTablesInfo->Add();
  info->SetTableName(name);
  info->SetIsView(IsView);
  return FTablesInfo->IndexOf(info);
}

TMySQLFieldDesc* TMySQLRecordSet::GetTimestampField() const {
  TCRTableInfo* table = UpdatingTableInfo();
  return table != nullptr ? static_cast<TMyTableInfo*>(table)->TimestampField() : nullptr;
}

void TMySQLRecordSet::DetectIdentityField() {
  FIdentityField = nullptr;
  TCRTableInfo* table = UpdatingTableInfo();
  if (table == nullptr) return;
  Integer primaryKeys = 0;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TMySQLFieldDesc*>(Fields()[i]);
    if (field == nullptr) continue;
    if (field->FIsPrimaryKey) ++primaryKeys;
    // MySQL allows one auto-increment column per table, so within the table being updated there is
    // a single identity column. The same column of a joined table is passed over.
    if (field->FieldDescKind() == fdkData && field->FTableInfo == table && field->IsAutoIncrement())
      FIdentityField = field;
  }
  // With a primary key over id and region and both columns selected, the count is 2, so the
  // identity value alone does not name a row.
  FIdentityIsPartOfComplexPK = FIdentityField != nullptr && primaryKeys > 1;
}

void TMySQLRecordSet::DetectKeyFieldDescs(TFieldDescArray& KeyFieldDescs, bool ForceUseAllFields) {
  KeyFieldDescs.clear();
  TCRTableInfo* table = UpdatingTableInfo();
  bool anyPrimary = false;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TMySQLFieldDesc*>(Fields()[i]);
    if (field == nullptr || field->FieldDescKind() != fdkData || !field->IsKey()) continue;
    // Fields of other tables are passed over unless all are asked for. A field without a table
    // entry is still accepted, provided FSetFieldsReadOnly is off.
    if (!ForceUseAllFields && field->FTableInfo != table && !(field->FTableInfo == nullptr && !FSetFieldsReadOnly))
      continue;
    KeyFieldDescs.push_back(field);
    anyPrimary = anyPrimary || field->FIsPrimaryKey;
  }
  // A primary key field makes the other keys superfluous: with id as primary key and email as
  // unique key, only id remains. The cast is valid because only TMySQLFieldDesc objects were added
  // above.
  if (anyPrimary)
    std::erase_if(KeyFieldDescs, [](TFieldDesc* f) { return !static_cast<TMySQLFieldDesc*>(f)->FIsPrimaryKey; });
}

void TMySQLRecordSet::DetectDataFieldDescs(TFieldDescArray& DataFieldDescs, bool ForceUseAllFields) {
  DataFieldDescs.clear();
  TCRTableInfo* table = UpdatingTableInfo();
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TCRFieldDesc*>(Fields()[i]);
    if (field == nullptr || field->FieldDescKind() != fdkData || !field->Updateable() || field->ReadOnly()) continue;
    // The same table test as for the key fields, so that data and key fields are chosen from the
    // same tables.
    if (!ForceUseAllFields && field->FTableInfo != table && !(field->FTableInfo == nullptr && !FSetFieldsReadOnly))
      continue;
    DataFieldDescs.push_back(field);
  }
}

// Without one table to update, or with a full refresh, the keys may come from more than a single
// table.
bool TMySQLRecordSet::CanUseAllKeyFields() const { return UpdatingTableInfo() == nullptr || FFullRefresh; }

TOnDemandConverter* TMySQLRecordSet::GetMapOnDemandConverter(const String& FieldName, Word DataType, Word DBType,
                                                             Integer DBLength, Integer DBScale,
                                                             TCRMapRule*& MapRule) const {
  // A MEDIUMINT UNSIGNED fits an Int32 field, but its rules are those of unsigned 32-bit values.
  if (DBType == myMediumUnsigned && DataType == dtInt32) DataType = dtUInt32;
  return TCRRecordSet::GetMapOnDemandConverter(FieldName, DataType, DBType, DBLength, DBScale, MapRule);
}

// The types of a prepared statement can change between preparing and executing, for instance when
// a column is just a parameter, as in "SELECT ?". The types in the current result are therefore
// compared with the described ones, and a single difference has the fields built again.
bool TMySQLRecordSet::NeedInitFieldsOnFetch() const {
  if (TCRRecordSet::NeedInitFieldsOnFetch()) return true;
  TMySQLCommand* command = Command();
  if (!Prepared() || command->SQLResult() == nullptr) return false;
  TMySQLAPI* api = connection()->MySQLAPI();
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TMySQLFieldDesc*>(Fields()[i]);
    if (field == nullptr || field->FieldDescKind() != fdkData) continue;
    const TMYSQL_FIELD column =
        api->_mysql_fetch_field_direct(command->SQLResult(), static_cast<uint32_t>(field->FieldNo() - 1), false);
    if (column.MyType != field->FMySQLType) return true;
  }
  return false;
}

}  // namespace velmora::dac
