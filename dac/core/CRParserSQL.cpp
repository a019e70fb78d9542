// The SQL lexer and the routines that read and rewrite the clauses of a SELECT statement.
#include "dac/core/CRParser.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// These codes are compared with what the lexer returns, so each must equal the code its lexem has
// in the SQL keyword and symbol tables.
constexpr Integer kLeftBracket = 8;
constexpr Integer kRightBracket = 9;
constexpr Integer kSemicolon = 17;
constexpr Integer kBy = 104;
constexpr Integer kCase = 105;
constexpr Integer kDesc = 109;
constexpr Integer kEnd = 112;
constexpr Integer kFrom = 116;
constexpr Integer kOrder = 135;
constexpr Integer kSelect = 147;
constexpr Integer kWhere = 155;

// Depth is not held at zero: a ")" without a partner takes it to -1. Callers accept a keyword as
// top level only at exactly 0.
void countBracket(Integer code, Integer& depth) {
  if (code == kLeftBracket) ++depth;
  if (code == kRightBracket) --depth;
}

// A clause keyword right after the prefix (the macro character) is not a clause.
bool prefixed(const String& prefix, const String& previousLexem, Integer previousCode) {
  // The code is checked as well because a string literal may have the same text as the prefix.
  // With prefix "&", the WHERE in "&WHERE" is passed over.
  return !prefix.empty() && previousCode != LexString && previousLexem == prefix;
}

// Positions count from 1 and both ends are included, so 23 to 25 yields three characters.
String copyRange(const String& text, Int64 firstPosition, Int64 lastPosition) {
  return rtl::Copy(text, static_cast<int>(firstPosition), static_cast<int>(lastPosition - firstPosition + 1));
}

// Text appended after an inline comment would become part of the comment.
bool endsInInlineComment(TSQLParserClass parserClass, const String& text) {
  // The text goes through the lexer again, as a plain search for "--" would also hit those
  // characters inside a string literal.
  auto parser = parserClass(text);
  parser->SetOmitComment(false);
  Integer last = LexEnd;
  String lastLexem;
  String lexem;
  for (Integer code = parser->GetNext(lexem); code != LexEnd; code = parser->GetNext(lexem)) {
    last = code;
    lastLexem = lexem;
  }
  // Both comment styles arrive as LexComment, so a last lexem that does not begin with the block
  // comment's opening must be an inline one.
  return last == LexComment && lastLexem.compare(0, parser->CommentBegin().size(), parser->CommentBegin()) != 0;
}

// The clause text to append at a position: on a new line when the statement already has
// line breaks, or when a comment runs up to that position.
String placedClause(TSQLParserClass parserClass, const String& statement, Int64 position, const String& clause) {
  // Only text ahead of the insertion point is examined; a line break further on does not move the
  // clause to a new line.
  const String before = rtl::Copy(statement, 1, static_cast<int>(position - 1));
  if (before.find(u'\r') != String::npos || endsInInlineComment(parserClass, before)) return u"\r\n " + clause;
  return clause;
}

}  // namespace

// On true the parser stands just behind the main SELECT, and callers read on from there with a
// depth of their own starting at 0. In "WITH q AS (SELECT 1) SELECT a FROM q" the first SELECT is
// met at depth 1 and passed over.
bool FindMainSelect(TParser& Parser) {
  // A WITH list's own SELECTs stand in brackets, so the first SELECT outside brackets is
  // the main one whether or not a WITH comes first.
  Integer depth = 0;
  for (;;) {
    const Integer code = Parser.GetNextToken();
    if (code == LexEnd) return false;
    countBracket(code, depth);
    if (depth == 0 && code == kSelect) return true;
  }
}

// ---- TSQLParser ----

TSQLParser::TSQLParser(const String& Text) : TParser(Text) { TSQLParser::InitParser(); }

TSQLParser::TSQLParser(rtl::TStream* Stream, Encoding* AEncoding) : TParser(Stream, AEncoding) {
  // The qualified call runs this class's setup whatever a derived parser defines, so a derived
  // parser has to install its own tables itself.
  TSQLParser::InitParser();
}

TSQLParser::TSQLParser(rtl::TStream* Stream, Int64 ASize, Encoding* AEncoding) : TParser(Stream, ASize, AEncoding) {
  TSQLParser::InitParser();
}

void TSQLParser::InitParser() {
  // The base setup goes first so that it cannot overwrite the SQL values assigned after it.
  TParser::InitParser();
  FKeywordLexems = SQLKeywordLexems();
  FSymbolLexems = SQLSymbolLexems();
  FClauses = SQLClauseLexems();
  FDecSeparator = u'.';
}

bool TSQLParser::IsAlpha(Char c) const {
  // Besides A-Z and a-z this lets through "#" (35), "$" (36), "_" (95) and everything from 128 up.
  // Digits (48 to 57) are refused.
  if (c <= 34 || (c >= 37 && c <= 64) || (c >= 91 && c <= 94) || c == 96 || (c >= 123 && c <= 127)) return false;
  return true;
}

bool TSQLParser::IsStringQuote(Char c) const { return c == u'\''; }

bool TSQLParser::IsIdentQuote(Char c) const { return c == u'"'; }

bool TSQLParser::IsInlineComment(Char c, Integer position) {
  // The position test keeps a hyphen at the very end of the text from making CharAt read past it.
  return c == u'-' && position < TextLength && CharAt(position + 1) == u'-';
}

bool TSQLParser::IsClauseLexem(Integer Code) const { return FClauses->IndexOf(Code) >= 0; }

// A clause's rank is its place in FClauses, so the order of that list matters. The result -2 means
// that at least one code is no clause, and a caller testing for > 0 then sees "not later".
Integer TSQLParser::CompareClauseLexems(Integer Code1, Integer Code2) const {
  const Integer i1 = FClauses->IndexOf(Code1);
  const Integer i2 = FClauses->IndexOf(Code2);
  if (i1 < 0 || i2 < 0) return -2;
  if (i1 > i2) return 1;
  return i1 < i2 ? -1 : 0;
}

// ---- Reading clauses ----

String ExtractClauseText(const String& SQL, TSQLParserClass ParserClass, bool OmitComments, const String& Prefix,
                         Integer ClauseCode) {
  auto parser = ParserClass(SQL);
  parser->SetOmitComment(OmitComments);
  if (!FindMainSelect(*parser)) return String();
  Integer depth = 0;
  Int64 start = -1;
  String previousLexem;
  Integer previousCode = LexEnd;
  String lexem;
  for (;;) {
    const Integer code = parser->GetNext(lexem);
    if (code == LexEnd) break;
    countBracket(code, depth);
    // Requiring depth 0 keeps the keywords of a bracketed subquery from starting or ending the
    // clause.
    if (depth == 0 && !prefixed(Prefix, previousLexem, previousCode)) {
      if (code == ClauseCode) {
        // CurrPos is the keyword's last character, +1 the blank behind it and +2 the first
        // character of the text. A WHERE ending at 21 has its text from 23.
        start = parser->CurrPos() + 2;
      } else if (parser->IsClauseLexem(code)) {
        // Giving the keyword back makes CurrPos the end of the clause text again, which the copy
        // below relies on.
        parser->Back();
        break;
      }
    }
    previousLexem = lexem;
    previousCode = code;
  }
  // Start is still -1 if another clause keyword or the end of the text came before the wanted
  // clause.
  if (start < 0) return String();
  return copyRange(SQL, start, parser->CurrPos());
}

String GetFromClauseText(const String& SQL, TSQLParserClass ParserClass, bool OmitComments, const String& Prefix) {
  return ExtractClauseText(SQL, ParserClass, OmitComments, Prefix, kFrom);
}

String GetWhereClauseText(const String& SQL, TSQLParserClass ParserClass, bool OmitComments, const String& Prefix) {
  return ExtractClauseText(SQL, ParserClass, OmitComments, Prefix, kWhere);
}

String GetOrderByText(const String& SQL, TSQLParserClass ParserClass) {
  auto parser = ParserClass(SQL);
  parser->SetOmitComment(true);
  if (!FindMainSelect(*parser)) return String();
  if (parser->ToLexem(kOrder, true) != kOrder) return String();
  // Since comments are omitted, one between ORDER and BY does not get in the way.
  if (parser->GetNextToken() != kBy) return String();
  const Int64 afterBy = parser->CurrPos();
  Integer depth = 0;
  for (;;) {
    const Integer code = parser->GetNextToken();
    if (code == LexEnd) break;
    countBracket(code, depth);
    if (depth == 0 && parser->IsClauseLexem(code)) {
      parser->Back();
      break;
    }
  }
  // The copy is taken from SQL itself, so comments within the list are kept although the parser
  // skips them.
  return rtl::Trim(copyRange(SQL, afterBy + 2, parser->CurrPos()));
}

bool FindSelectList(const String& SQL, TSQLParserClass ParserClass, Int64& ListStart, Int64& FromStart) {
  auto parser = ParserClass(SQL);
  parser->SetOmitComment(true);
  if (!FindMainSelect(*parser)) return false;
  // This is the last character of SELECT, so the list begins one further on. It is already set if
  // the search for FROM then fails.
  ListStart = parser->CurrPos();
  if (parser->ToLexem(kFrom, true) != kFrom) return false;
  // Taking the keyword's length off its end gives the character before FROM: "SELECT a FROM t"
  // yields ListStart 6 and FromStart 13 - 4 = 9.
  FromStart = parser->CurrPos() - static_cast<Int64>(parser->Lexem().size());
  return true;
}

// ---- Rewriting the WHERE clause ----

void FindWherePosition(const String& SQL, String& Condition, TSQLParserClass ParserClass, Int64& EndPos,
                       Int64& StartPos, const String& Prefix, bool OmitComments) {
  // StartPos left at -1 tells the caller that there is no main SELECT; Condition is then
  // unchanged.
  StartPos = -1;
  EndPos = -1;
  auto parser = ParserClass(SQL);
  parser->SetOmitComment(OmitComments);
  if (!FindMainSelect(*parser)) return;
  bool whereFound = false;
  bool fromFound = false;
  Int64 wherePos = -1;
  Integer depth = 0;
  Integer previousCode = LexEnd;
  String previousLexem;
  String lexem;
  Integer code;
  for (;;) {
    code = parser->GetNext(lexem);
    if (code == LexEnd) break;
    const bool cancelled = prefixed(Prefix, previousLexem, previousCode);
    if (code == kFrom && depth == 0 && !cancelled) {
      fromFound = true;
    } else {
      countBracket(code, depth);
    }
    if (depth == 0 && !cancelled) {
      if (code == kWhere) {
        whereFound = true;
        wherePos = parser->CurrPos() + 2;
      } else if (fromFound && parser->IsClauseLexem(code)) {
        // Clause keywords ahead of FROM do not stop the scan; after it, the first one marks the
        // end of the table list or of the old condition.
        break;
      }
    }
    previousCode = code;
    previousLexem = lexem;
  }
  // The loop has read one token too many, so the end of the one before it is wanted.
  EndPos = parser->PrevPos();
  // With a closing semicolon the end lies one token further back, which puts the condition ahead
  // of the semicolon.
  if (code == LexEnd && previousCode == kSemicolon) EndPos = parser->PrevPrevPos();

  if (!whereFound) {
    Condition = u"\r\nWHERE " + Condition + u" ";
    // A StartPos beyond EndPos tells AddWhereCondition to insert no opening bracket.
    StartPos = EndPos + 1;
  } else if (previousCode == LexComment) {
    // After an inline comment the closing bracket needs a line of its own.
    Condition = u"\r\n) AND " + Condition + u" ";
    StartPos = wherePos;
  } else if (EndPos < wherePos) {
    // WHERE has no condition yet, so there is nothing to bracket or to join with AND.
    Condition = u" " + Condition;
    StartPos = EndPos + 1;
  } else {
    // The closing bracket pairs with the "(" that AddWhereCondition puts at StartPos. Without
    // them, adding c to "a OR b" would bind as a OR (b AND c).
    Condition = u") AND " + Condition + u" ";
    StartPos = wherePos;
  }
}

String AddWhereCondition(const String& SQL, const String& Condition, TSQLParserClass ParserClass,
                         const String& Prefix, bool OmitComments) {
  String result = SQL;
  if (rtl::Trim(Condition).empty()) return result;
  String decorated = Condition;
  Int64 endPos;
  Int64 startPos;
  FindWherePosition(SQL, decorated, ParserClass, endPos, startPos, Prefix, OmitComments);
  if (startPos == -1) return result;
  // The later position is filled first, because inserting the "(" would shift it. In "SELECT a
  // FROM t WHERE x=1" the text goes in at 26 and the bracket at 23, giving "WHERE (x=1) AND ...".
  rtl::Insert(decorated, result, static_cast<int>(endPos + 1));
  if (endPos >= startPos) rtl::Insert(u"(", result, static_cast<int>(startPos));
  return result;
}

String SetWhereCondition(const String& SQL, const String& Condition, TSQLParserClass ParserClass,
                         bool OmitComments) {
  auto parser = ParserClass(SQL);
  // Blanks must come back as tokens here, since the edges of the old clause are measured against
  // them.
  parser->SetOmitBlank(false);
  parser->SetOmitComment(OmitComments);
  if (!FindMainSelect(*parser)) return SQL;
  const bool replacing = !Condition.empty();
  Integer depth = 0;
  Int64 pendingEnd = -1;
  bool whereFound = false;
  bool blankNeeded = false;
  Int64 semicolonEnd = -1;
  Int64 start = -1;
  Integer previousCode = LexEnd;
  for (;;) {
    const Integer code = parser->GetNextToken();
    if (code == LexEnd) break;
    if (code == LexBlank) {
      // Only the first blank of a run sets this, so it holds the end of the last real token and
      // the blanks before the next clause survive.
      if (pendingEnd < 0) pendingEnd = parser->PrevPos();
      previousCode = code;
      continue;
    }
    if (depth == 0 && code != kWhere && parser->IsClauseLexem(code)) break;
    // A closing semicolon stays the last character: the clause goes in before it.
    semicolonEnd = code == kSemicolon && depth == 0 ? (pendingEnd >= 0 ? pendingEnd : parser->PrevPos()) : -1;
    pendingEnd = -1;
    if (code == kWhere && depth == 0 && !whereFound) {
      whereFound = true;
      if (replacing) {
        // The old condition starts after the blank that follows WHERE; without that blank
        // the new condition brings its own, or it would run into the keyword.
        if (parser->GetNextToken() != LexBlank) {
          parser->Back();
          blankNeeded = true;
        }
        start = parser->CurrPos() + 1;
      } else {
        // When the clause is removed, the blank before WHERE goes too. In "SELECT a FROM t WHERE
        // x=1 ORDER BY a" characters 16 to 25 are deleted, and the blank at 26 still separates t
        // from ORDER.
        start = (previousCode == LexBlank ? parser->PrevPrevPos() : parser->PrevPos()) + 1;
      }
      previousCode = code;
      continue;
    }
    countBracket(code, depth);
    previousCode = code;
  }
  Int64 end = pendingEnd >= 0 ? pendingEnd : static_cast<Int64>(SQL.size());
  if (semicolonEnd >= 0) end = semicolonEnd;

  String result = SQL;
  if (whereFound) rtl::Delete(result, static_cast<int>(start), static_cast<int>(end - start + 1));
  if (replacing) {
    if (whereFound) {
      rtl::Insert(blankNeeded ? u" " + Condition : Condition, result, static_cast<int>(start));
    } else {
      rtl::Insert(placedClause(ParserClass, result, end + 1, u" WHERE " + Condition), result, static_cast<int>(end + 1));
    }
  }
  return result;
}

// ---- Rewriting the ORDER BY list ----

String SetOrderByText(const String& SQL, const String& OrderList, TSQLParserClass ParserClass) {
  // The semicolons in OrderList separate its items; in the statement commas have to do that.
  const String list = rtl::StringReplace(OrderList, u";", u",", rtl::rfReplaceAll);
  auto parser = ParserClass(SQL);
  parser->SetOmitBlank(false);
  parser->SetOmitComment(true);
  if (!FindMainSelect(*parser)) return SQL;
  const bool replacing = !list.empty();
  Integer depth = 0;
  Int64 pendingEnd = -1;
  Int64 end = 0;
  Int64 start = -1;
  bool orderFound = false;
  bool endedByKeyword = false;
  Integer previousCode = LexEnd;
  Integer lastCode = LexEnd;
  // Keeps the end of the last real token and the bracket depth up to date. Unlike countBracket, it
  // never lets the depth fall below zero.
  auto step = [&](Integer code) {
    if (code == LexBlank) {
      if (pendingEnd < 0) pendingEnd = parser->PrevPos();
    } else {
      pendingEnd = -1;
    }
    if (code == kLeftBracket) ++depth;
    if (code == kRightBracket && depth > 0) --depth;
  };

  for (;;) {
    const Integer code = parser->GetNextToken();
    if (code == LexEnd) break;
    lastCode = code;
    if (code == kOrder && depth == 0) {
      // Taken before the parser moves on to BY, and includes the blank ahead of ORDER, so that
      // removing the clause leaves no doubled blank.
      const Int64 orderStart = (previousCode == LexBlank ? parser->PrevPrevPos() : parser->PrevPos()) + 1;
      if (parser->GetNextToken() != LexBlank) {
        parser->Back();
      } else if (parser->GetNextToken() != kBy) {
        // An ORDER not followed by BY is treated like an ordinary token and the search goes on.
        parser->Back();
      } else {
        orderFound = true;
        if (replacing) {
          if (parser->GetNextToken() != LexBlank) parser->Back();
          start = parser->CurrPos() + 1;
        } else {
          start = orderStart;
        }
        // The list runs to the first keyword outside brackets and CASE ... END.
        Integer caseDepth = 0;
        Integer listDepth = 0;
        for (;;) {
          const Integer item = parser->GetNextToken();
          if (item == LexEnd) break;
          lastCode = item;
          if (item == kLeftBracket) ++listDepth;
          if (item == kRightBracket && listDepth > 0) --listDepth;
          // Inside brackets nothing can end the list, and a CASE there is not counted either.
          if (listDepth != 0) continue;
          if (item == kCase) {
            ++caseDepth;
          } else if (item == kEnd && caseDepth > 0) {
            --caseDepth;
          } else if (item >= 100 && item != kDesc && caseDepth == 0) {
            // Stopping one short of PrevPos leaves the character before the keyword in place, so a
            // new list does not run into it.
            end = parser->PrevPos() - 1;
            endedByKeyword = true;
            break;
          }
        }
        break;
      }
      previousCode = kOrder;
      step(kOrder);
      continue;
    }
    // The first clause that ranks behind ORDER shows there is no ORDER BY to replace, and the new
    // one has to go in ahead of it.
    if (depth == 0 && parser->CompareClauseLexems(code, kOrder) > 0) {
      end = pendingEnd >= 0 ? pendingEnd : parser->PrevPos();
      endedByKeyword = true;
      break;
    }
    step(code);
    previousCode = code;
  }
  // In "SELECT a FROM t ORDER BY a;" this gives 26, the end of the list, and the semicolon at 27
  // stays last.
  if (!endedByKeyword && lastCode == kSemicolon) end = parser->PrevPrevPos();
  // Zero means no end was recorded, so the clause runs to the end of the text.
  if (end == 0) end = static_cast<Int64>(SQL.size());

  String result = SQL;
  if (orderFound) rtl::Delete(result, static_cast<int>(start), static_cast<int>(end - start + 1));
  if (replacing) {
    if (orderFound) {
      rtl::Insert(list, result, static_cast<int>(start));
    } else {
      rtl::Insert(placedClause(ParserClass, result, end + 1, u" ORDER BY " + list), result, static_cast<int>(end + 1));
    }
  }
  return result;
}

}  // namespace velmora::dac
