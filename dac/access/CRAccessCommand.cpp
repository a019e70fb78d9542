// The provider command: parameter scan, statement kind and batch execution.
#include <cstdint>

#include "dac/access/CRAccess.h"
#include "dac/access/CRAccessLexems.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

// Turns the statement given to a command into the text that is sent, works out its kind and runs
// it once for many parameter rows. SetSQL keeps the original in FUserSQL and stores the result of
// ParseSQL in FSQL; that scan also fills FParams, FParamsInfo and, as a by-product,
// FParsedSQLType. When the scan left the kind open, IsValidBatchSQL has ParseSQLType read it from
// FSQL. ExecuteBatch checks the kind, then passes FSQL to a second command object under the lock
// of the connection's internal transaction. A connection must therefore be set before
// ExecuteBatch.
TCRCommand::TCRCommand() = default;
TCRCommand::~TCRCommand() = default;

// ParseSQL and ParseSQLType get their parser here, so a provider class has to override it; the
// return after the assertion only completes the function.
TSQLParserClass TCRCommand::GetParserClass() const {
  VELMORA_ASSERT(false, SMustBeOverrided);
  return &SQLParserClass<TSQLParser>;
}

TCRMapRulesClass TCRCommand::GetMapRulesClass() const { return &ProviderClassOf<TCRMapRules, TCRMapRules>; }

std::unique_ptr<TSQLInfo> TCRCommand::CreateSQLInfo() { return GetSQLInfoClass()(GetParserClass()); }

// The connection's instance wins whenever there is one. A command without a connection creates its
// own on first use and keeps it in FSQLInfo.
TSQLInfo& TCRCommand::SQLInfo() {
  if (FConnection != nullptr) return FConnection->SQLInfo();
  if (FSQLInfo == nullptr) FSQLInfo = CreateSQLInfo();
  return *FSQLInfo;
}

void TCRCommand::Unprepare() {
  SetCursorState(csInactive);
  if (FBatchCommand != nullptr && FBatchCommand->GetPrepared()) FBatchCommand->Unprepare();
}

void TCRCommand::SetSQL(const String& Value) {
  // Must precede ParseSQL, which may set the kind. Text without a colon leaves qtUnparsed in
  // place, and IsValidBatchSQL later takes that as the signal to parse.
  FParsedSQLType = qtUnparsed;
  FBatchIters = 1;
  FBatchOffset = 0;
  FUserSQL = Value;
  FSQL = FDisableParamScan ? Value : ParseSQL(Value, &FParams);
}

TParamDesc* TCRCommand::AddParam() {
  std::unique_ptr<TParamDesc> param = GetParamDescClass()();
  param->SetCommand(this);
  // Taken before release(), which empties the unique_ptr; from then on the list holds the object
  // and callers only borrow the pointer.
  TParamDesc* result = param.get();
  FParams.Add(param.release());
  return result;
}

TDAParamInfo* TCRCommand::AddParamPosition(const String& Name, Integer Start, TParamDesc* Param, Integer End) {
  TDAParamInfo* occurrence = FParamsInfo.AddInfo();
  occurrence->ParamName = Name;
  occurrence->ParamRef = Param;
  occurrence->StartPosition = Start;
  occurrence->EndPosition = End;
  return occurrence;
}

void TCRCommand::SetCursor(TCRCursor*) { throw rtl::Exception(SOperationNotSupported); }

// Copies the text piecewise, replacing each parameter as it is met. "a = :x" becomes "a = ?" with
// a parameter list; with a null list and the prefix "p_" it becomes "a = p_x".
String TCRCommand::ParseSQL(const String& SQL, TParamDescs* Params, const String& RenamePrefix) {
  FParamsInfo.Clear();
  if (FScanParams && Params != nullptr) Params->Clear();
  // Without a colon there can be no parameter, so the text goes back unchanged and no parser is
  // created. The lists above are cleared first, so that entries of the previous statement do not
  // linger.
  if (SQL.find(u':') == String::npos) return SQL;

  FParsedSQLType = qtUnknown;
  TSQLInfo& info = SQLInfo();
  const bool detectReturning = info.DetectReturningSQLType();
  WideStringBuilder builder(static_cast<Integer>(SQL.size() + SQL.size() / 2));
  std::unique_ptr<TSQLParser> parser = GetParserClass()(SQL);
  // Blanks must arrive as tokens: in ": x" the token after the colon is then a blank, and the
  // colon stays literal. Skipped comments still reach the output, because the text between
  // parameters is copied by position.
  parser->SetOmitBlank(false);
  parser->SetOmitComment(true);
  parser->SetQuotedString(true);
  parser->SetUppered(false);
  parser->SetDecSeparator(u'.');

  Integer copyPos = 1;  // 1-based position of the first character not yet copied
  Integer prevCode = 0;
  for (Integer code = parser->GetNextToken(); code != LexEnd; code = parser->GetNextToken()) {
    if (code == lexem::Colon) {
      const auto colonPos = static_cast<Integer>(parser->CurrPos());
      // Copies up to but not including the colon. For "a=:b" the colon is at 3, so two characters
      // from index 0 are copied and copyPos becomes 4.
      builder.Append(SQL.substr(static_cast<std::size_t>(copyPos - 1), static_cast<std::size_t>(colonPos - copyPos)));
      copyPos = colonPos + 1;
      parseSQLParam(*parser, SQL, builder, copyPos, prevCode, Params, RenamePrefix);
    } else if (FParsedSQLType == qtUnknown) {
      // The first token that matches decides; others leave qtUnknown and the search goes on.
      // ParseSQLType is stricter and looks at the first token alone.
      switch (code) {
        case lexem::Delete: FParsedSQLType = qtDelete; break;
        case lexem::Insert: FParsedSQLType = qtInsert; break;
        case lexem::Select:
        case lexem::With: FParsedSQLType = qtSelect; break;
        case lexem::Update: FParsedSQLType = qtUpdate; break;
        default:
          if (info.IsCursorSQLType(code)) FParsedSQLType = qtCursor;
      }
    } else if (code == lexem::Returning && detectReturning) {
      // Only insert and update have a returning kind; a delete stays qtDelete.
      if (FParsedSQLType == qtInsert) FParsedSQLType = qtInsertReturning;
      if (FParsedSQLType == qtUpdate) FParsedSQLType = qtUpdateReturning;
    }
    // Blanks are left out so that ColonIsNotParam gets the last meaningful token. After a
    // parameter this is the colon, since code still holds it and not the name.
    if (code != LexBlank) prevCode = code;
  }
  if (copyPos <= static_cast<Integer>(SQL.size())) builder.Append(SQL.substr(static_cast<std::size_t>(copyPos - 1)));
  return builder.ToString();
}

// param := ":" ["@"] (identifier | quoted-identifier | number [identifier] | keyword)
void TCRCommand::parseSQLParam(TSQLParser& Parser, const String& SQL, WideStringBuilder& Builder, Integer& CopyPos,
                               Integer PrevCode, TParamDescs* Params, const String& RenamePrefix) {
  (void)SQL;
  Integer code = Parser.GetNextToken();
  bool at = false;
  if (code == lexem::At) {
    at = true;
    code = Parser.GetNextToken();
  }
  const bool nameToken = code == LexIdentifier || code == LexNumber || lexem::IsKeyword(code);
  // A literal colon is written back together with the token read after it, since the caller's loop
  // will not see that token again. A second colon directly after the first is thus passed through
  // and does not start a parameter.
  if (!nameToken || ColonIsNotParam(code, PrevCode)) {
    Builder.Append(u":");
    if (at) Builder.Append(u"@");
    if (code != LexEnd) Builder.Append(Parser.Lexem());
    CopyPos = static_cast<Integer>(Parser.CurrPos()) + 1;
    return;
  }
  String name = (at ? String(u"@") : String()) + Parser.Lexem();
  if (code == LexNumber) {
    // A name may begin with digits: ":1a" yields "1a". Any other token is pushed back for the
    // caller's loop, and CopyPos is computed only after that.
    const Integer next = Parser.GetNextToken();
    if (next == LexIdentifier) {
      name += Parser.Lexem();
    } else {
      Parser.Back();
    }
  }
  CopyPos = static_cast<Integer>(Parser.CurrPos()) + 1;
  TSQLInfo& info = SQLInfo();
  if (name.size() >= 2 && name.front() == info.LeftQuote() && name.back() == info.RightQuote())
    name = name.substr(1, name.size() - 2);

  if (Params == nullptr) {
    Builder.Append(RenamePrefix + name);
    return;
  }
  TParamDesc* param = nullptr;
  if (FScanParams) {
    // Each occurrence gets its own description, so a name used twice gives two entries in FParams.
    param = AddParam();
    param->SetName(name);
  } else if (FParamsInfo.Count() < Params->Count()) {
    // With scanning off the list is kept and matched by name. Once as many occurrences are
    // recorded as the list has entries, the reference stays null.
    param = Params->FindParam(name);
  }
  Builder.Append(u"?");
  // The "?" is already appended, so the length is its 1-based position: after "a=" it stands at 3
  // and ends at 4.
  AddParamPosition(name, Builder.Length(), param, Builder.Length() + 1);
  AfterParamScanned(Builder, Parser, param);
}

void TCRCommand::ParseSQLType() { FParsedSQLType = ParseSQLType(FSQL); }

TParsedSQLType TCRCommand::ParseSQLType(const String& SQL) {
  std::unique_ptr<TSQLParser> parser = GetParserClass()(SQL);
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  TSQLInfo& info = SQLInfo();
  const Integer first = parser->GetNextToken();
  auto returningFollows = [&]() {
    // The parser moves forward only if the server's info asks for the detection; otherwise the
    // kind rests on the first token.
    return info.DetectReturningSQLType() && parser->ToLexem(lexem::Returning) == lexem::Returning;
  };
  switch (first) {
    case lexem::Delete: return qtDelete;
    case lexem::Insert: return returningFollows() ? qtInsertReturning : qtInsert;
    case lexem::Update: return returningFollows() ? qtUpdateReturning : qtUpdate;
    case lexem::With: return qtSelect;
    case lexem::Select: {
      // Only words outside brackets count, so the FROM of a bracketed subquery is ignored. INTO
      // before FROM gives qtSelectInto, FROM first gives qtSelect, and neither, as in "select
      // f(1)", gives qtSelectProc.
      Integer depth = 0;
      for (Integer code = parser->GetNextToken(); code != LexEnd; code = parser->GetNextToken()) {
        if (code == lexem::LeftBracket) ++depth;
        if (code == lexem::RightBracket) --depth;
        if (depth != 0) continue;
        if (code == lexem::From) return qtSelect;
        if (code == lexem::Into) return qtSelectInto;
      }
      return qtSelectProc;
    }
    default: return info.IsCursorSQLType(first) ? qtCursor : qtUnknown;
  }
}

bool TCRCommand::IsValidBatchSQL() {
  if (FParsedSQLType == qtUnparsed) ParseSQLType();
  return FParsedSQLType == qtInsert || FParsedSQLType == qtUpdate || FParsedSQLType == qtDelete ||
         FParsedSQLType == qtInsertReturning || FParsedSQLType == qtUpdateReturning;
}

void TCRCommand::CreateBatchCommand() {
  if (FBatchCommand != nullptr) return;
  FBatchCommand = FConnection->GetCommandClass()();
  FBatchCommand->FBatchOwner = this;
  FBatchCommand->SetConnection(FConnection);
  // The batch command receives FSQL, whose parameters are already "?", and has to take it over
  // without another scan.
  FBatchCommand->SetProp(prDisableParamScan, true);
  FBatchCommand->FTrimFixedChar = FTrimFixedChar;
}

void TCRCommand::GetBatchSQL(Integer, Integer, String& SQL) { SQL = FSQL; }

void TCRCommand::InternalExecuteBatch(Integer Iters, Integer Offset) {
  VELMORA_ASSERT(FBatchCommand != nullptr, u"CRAccess: no batch command");
  String sql;
  GetBatchSQL(Iters, Offset, sql);
  FBatchCommand->SetSQL(sql);
  // Set after SetSQL, which resets the count to 1 and the offset to 0.
  FBatchCommand->FBatchIters = Iters;
  FBatchCommand->FBatchOffset = Offset;
  FBatchCommand->FParamsProcessed = 0;
  // The rows done are the command's own answer, also when a row failed.
  try {
    FBatchCommand->Execute();
  } catch (...) {
    FParamsProcessed = FBatchCommand->FParamsProcessed;
    throw;
  }
  FParamsProcessed = FBatchCommand->FParamsProcessed;
}

String TCRCommand::batchSavepointName() const {
  // The name is computed anew at each call and comes out the same because the object does not
  // move: an address ending in A0B4C0D0 gives "SAVEPOINT_BU_A0B4C0D0".
  const auto identity = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
  return u"SAVEPOINT_BU_" + rtl::IntToHex(identity, 8);
}

void TCRCommand::ExecuteBatch(Integer Iters, Integer Offset) {
  if (!IsValidBatchSQL()) throw rtl::Exception(SNotAllowableForBulk);
  // Rows are taken from Offset on, so 100 iterations at offset 50 need an array of at least 150.
  // Errors up to this point leave before the lock is taken and do not call FAfterExecute.
  if (FParams.Count() > 0 && FParams[0]->GetArraySize() < Iters + Offset)
    throw rtl::Exception(SInvalidBatchParamsCount);
  CreateBatchCommand();

  TCRTransaction* transaction = FConnection->GetInternalTransaction();
  transaction->Lock();
  bool savepointSet = false;
  bool started = false;
  try {
    // Inside an active transaction a guarded batch sets a savepoint; outside one, an atomic batch
    // opens its own transaction. In the remaining cases it runs with neither, and a failure undoes
    // nothing here.
    const bool guarded = IsAtomicBatch() || NeedBatchSavepoint();
    if (guarded && transaction->GetInTransaction()) {
      transaction->Savepoint(batchSavepointName());
      savepointSet = true;
    } else if (IsAtomicBatch()) {
      transaction->StartTransaction();
      started = true;
    }
    InternalExecuteBatch(Iters, Offset);
    // Kept inside the try so that a failed commit also reaches the rollback below.
    if (started) transaction->Commit();
  } catch (...) {
    // The earlier work of an enclosing transaction survives; the batch's own does not.
    try {
      if (savepointSet) {
        transaction->RollbackToSavepoint(batchSavepointName());
      } else if (started && transaction->GetInTransaction()) {
        transaction->Rollback();
      }
    } catch (...) {
      // An error of the rollback itself replaces the batch's error for the caller; the lock is
      // still released and the callback still told of the failure.
      transaction->Unlock();
      if (FAfterExecute) FAfterExecute(false);
      throw;
    }
    transaction->Unlock();
    if (FAfterExecute) FAfterExecute(false);
    throw;
  }
  // Released before the callback, which therefore runs outside this lock.
  transaction->Unlock();
  if (FAfterExecute) FAfterExecute(true);
}

bool TCRCommand::SetProp(TPropId Prop, const rtl::Variant& Value) {
  switch (Prop) {
    case prAutoCommit: FAutoCommit = Value.AsBoolean(); return true;
    case prScanParams: {
      const bool scan = Value.AsBoolean();
      if (scan == FScanParams) return true;
      FScanParams = scan;
      // FScanParams has to be updated first, because ParseSQL reads it to decide whether to
      // rebuild the list. The scan starts from FUserSQL, as FSQL may no longer contain the names.
      if (scan && !FUserSQL.empty()) ParseSQL();
      return true;
    }
    case prCompressBlobMode: FCompressBlob = static_cast<TCompressBlobMode>(Value.AsInteger()); return true;
    case prDisableParamScan: FDisableParamScan = Value.AsBoolean(); return true;
    case prQuoteNames: FQuoteNames = Value.AsBoolean(); return true;
    case prEnableBCD: FEnableBCD = Value.AsBoolean(); return true;
    case prEnableFMTBCD: FEnableFMTBCD = Value.AsBoolean(); return true;
    case prCanReadParams:
    case prIsStoredProc:
    case prParamsProcessed:
    case prCommandTimeout:
    // Accepted without effect in this class, so that setting them does not raise the
    // unknown-property error.
    case prNonBlocking: return true;
    case prBatchIters: FBatchIters = Value.AsInteger(); return true;
    case prBatchOffset: FBatchOffset = Value.AsInteger(); return true;
    default: RaiseUnknownProp(Prop);
  }
}

bool TCRCommand::GetProp(TPropId Prop, rtl::Variant& Value) {
  Value = rtl::Variant();
  switch (Prop) {
    case prScanParams: Value = FScanParams; return true;
    case prDisableParamScan: Value = FDisableParamScan; return true;
    case prQuoteNames: Value = FQuoteNames; return true;
    case prCanReadParams: Value = true; return true;
    case prIsSelectParams:
    case prParamsDescribed:
    case prNonBlocking: Value = false; return true;
    case prParamsProcessed: Value = FParamsProcessed; return true;
    case prCommandTimeout: Value = 0; return true;
    default: RaiseUnknownProp(Prop);
  }
}

}  // namespace velmora::dac
