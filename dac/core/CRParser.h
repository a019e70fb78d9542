#pragma once
// The table-driven lexer of the data-access library, its keyword and symbol tables, and the
// SQL lexer with the routines that read and rewrite the clauses of a SELECT statement.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "dac/core/CLRClasses.h"
#include "dac/core/CRLists.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

using rtl::Char;
using rtl::Int64;
using rtl::Integer;
using rtl::String;

// Lexem kinds; positive codes are table values.
constexpr Integer LexEnd = 0;
constexpr Integer LexSymbol = -102;
constexpr Integer LexIdentifier = -103;
constexpr Integer LexNumber = -105;
constexpr Integer LexString = -106;
constexpr Integer LexBlank = -107;
constexpr Integer LexComment = -108;

// A keyword or symbol table: upper-case keys, codes as values. Lookups go through an index
// by key length, built on first use and dropped on every change.
class TLexemList : public TIntValueStringList {
 public:
  TLexemList() = default;
  ~TLexemList() override;

  // Table indexes whose key has Len characters, in table order; nullptr when none.
  const std::vector<Integer>* GetIndex(Integer Len);
  Integer MaxLength();

 protected:
  void Changed() override;

 private:
  struct LengthIndex {
    std::vector<std::unique_ptr<std::vector<Integer>>> entries;
    Integer maxLength = 0;
  };
  const LengthIndex* index();

  std::atomic<LengthIndex*> FIndexes{nullptr};
  std::mutex FLock;
};

// Lexem codes in a fixed order (the clause keywords of a statement).
class TClauseList {
 public:
  TClauseList() = default;
  TClauseList(std::initializer_list<Integer> codes) : FItems(codes) {}
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  Integer Get(Integer Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
  void Put(Integer Index, Integer Code) { FItems.at(static_cast<std::size_t>(Index)) = Code; }
  Integer Add(Integer Code);
  Integer IndexOf(Integer Code) const;

 private:
  std::vector<Integer> FItems;
};

// Tables built once per process and shared by every parser.
TLexemList* CommonSymbolLexems();
TLexemList* CommonKeywordLexems();
TLexemList* SQLSymbolLexems();
TLexemList* SQLKeywordLexems();
const TClauseList* SQLClauseLexems();

// Lexer over a text held in memory. Positions count from 1.
// Each class's constructor runs its own InitParser, so a derived parser is set up fully
// once its constructor has finished; properties are set after construction.
class TParser : public rtl::TObject {
 public:
  explicit TParser(const String& Text);
  // Stream input from the stream's position to its end, read in 64 KiB blocks through the
  // encoding (the ANSI one when none is given). The stream is not owned.
  TParser(rtl::TStream* Stream, Encoding* AEncoding);
  // ASize bytes from the stream's position; -1 for all that is left.
  TParser(rtl::TStream* Stream, Int64 ASize, Encoding* AEncoding);
  ~TParser() override;

  virtual void InitParser();
  virtual bool IsSymbol(Char c) const;
  virtual bool IsAlpha(Char c) const;
  virtual bool IsNumber(Char c) const;
  virtual bool IsStringQuote(Char c) const;
  virtual void SkipToChar(Char c);
  virtual void SkipToQuote(Char c);
  virtual bool IsIdentQuote(Char c) const;
  virtual bool IsInlineComment(Char c, Integer position);
  virtual void ToBegin();
  virtual Integer GetNext(String& Lexem);

  void SetText(const String& Text);
  Integer GetNextToken();
  // Reads to the lexem with Code (at bracket depth 0 when SkipSubQueries); Code or 0.
  Integer ToLexem(Integer Code, bool SkipSubQueries = false);
  // Reads to a lexem at depth 0 whose code is in Codes; with IsNestedQuery a ")" that
  // closes the enclosing bracket stops it and 9 is returned; 0 at the end.
  Integer ToLexem(const std::vector<Integer>& Codes, bool IsNestedQuery);
  // Scans, without keyword lookup, to a lexem that reads as Lexem.
  bool ToLexem(const String& Lexem);
  static bool IsSymbolCode(Integer Code) { return Code >= 1 && Code <= 28; }
  String GetSymbolByCode(Integer Code) const;

  // 0-based absolute offsets: after the last lexem, where its scan began, and the same for
  // the lexem before it.
  Int64 CurrPos() const { return Pos + Offset - 1; }
  Int64 PrevPos() const { return OldPos + Offset - 1; }
  Int64 PrevPrevPos() const { return OldOldPos - 1; }
  Int64 CurrLine() const { return FCurrLine; }
  Int64 PrevLine() const { return FPrevLine; }
  Integer CurrCol() const { return Pos - FCurrBegLine; }
  Integer PrevCol() const { return OldPos - FPrevBegLine; }
  void Back();
  // Character 0 outside the text.
  Char CharAt(Integer position);

  rtl::TStream* GetStream() const { return FStream; }
  Int64 StartStreamPosition() const { return FStartStreamPosition; }
  Encoding* GetEncoding() const { return FEncoding; }

  Integer Token() const { return FToken; }
  const String& Lexem() const { return FLexem; }
  bool OmitBlank() const { return FOmitBlank; }
  void SetOmitBlank(bool v) { FOmitBlank = v; }
  bool OmitComment() const { return FOmitComment; }
  void SetOmitComment(bool v) { FOmitComment = v; }
  bool OmitInlineComment() const { return FOmitInlineComment; }
  void SetOmitInlineComment(bool v) { FOmitInlineComment = v; }
  bool OmitKeywords() const { return FOmitKeywords; }
  void SetOmitKeywords(bool v) { FOmitKeywords = v; }
  bool Uppered() const { return FUppered; }
  void SetUppered(bool v) { FUppered = v; }
  bool QuotedString() const { return FQuotedString; }
  void SetQuotedString(bool v) { FQuotedString = v; }
  bool AdvancedStringParsing() const { return FAdvancedStringParsing; }
  void SetAdvancedStringParsing(bool v) { FAdvancedStringParsing = v; }
  Char DecSeparator() const { return FDecSeparator; }
  void SetDecSeparator(Char v) { FDecSeparator = v; }
  const String& CommentBegin() const { return FCommentBegin; }
  void SetCommentBegin(const String& v) { FCommentBegin = v; }
  const String& CommentEnd() const { return FCommentEnd; }
  void SetCommentEnd(const String& v) { FCommentEnd = v; }
  TLexemList* SymbolLexems() const { return FSymbolLexems; }
  void SetSymbolLexems(TLexemList* v) { FSymbolLexems = v; }
  TLexemList* KeywordLexems() const { return FKeywordLexems; }
  void SetKeywordLexems(TLexemList* v) { FKeywordLexems = v; }

 protected:
  bool FOmitBlank = true;
  bool FOmitComment = false;
  bool FOmitInlineComment = false;
  bool FUppered = true;
  bool FQuotedString = false;
  bool FAdvancedStringParsing = false;
  Char FDecSeparator = u'.';
  String FCommentBegin;
  String FCommentEnd;
  Integer OldPos = 1;
  Int64 OldOldPos = 1;
  Int64 FCurrLine = 0;
  Int64 FPrevLine = 0;
  Integer FCurrBegLine = 1;
  Integer FPrevBegLine = 1;
  Integer FLexemPos = -1;
  Integer FLexemLength = 0;
  Integer FToken = LexBlank;
  String FLexem;
  String FCurrentBlock;
  Integer FBlockOffset = 1;
  Integer FBlockSize = 0;
  Integer TextLength = 0;
  Integer Pos = 1;
  Int64 Offset = 0;
  TLexemList* FSymbolLexems = nullptr;
  TLexemList* FKeywordLexems = nullptr;
  bool FOmitKeywords = false;
  String FDesiredLexem;
  bool FDesiredLexemFound = false;
  Encoding* FEncoding = nullptr;
  rtl::TStream* FStream = nullptr;
  Int64 FStartStreamPosition = 0;
  Int64 FStreamSize = 0;
  Int64 StreamLength = 0;
  // Earlier blocks still needed by the current lexem, oldest first.
  std::deque<String> FStoredBlocks;
  TBytes FTmpBuffer;

 private:
  Char charAtOutsideBlock(Integer position);
  void readBlock();
  void dropStoredBlocks();
  void setTextLength();
  Integer InternalGetNext();
  void countLineBreak();
  bool skipBlanks();
  bool scanComment();
  Integer FindLexem(Integer position, Integer length, TLexemList* table);
  String lexemText(Integer position, Integer length);
  void checkDesired(Integer code, Integer symbolIndex);
  [[noreturn]] void unknownSymbol(Char c);
};

// The lexer set up for SQL: SQL quoting and comments, the SQL tables and the clause list.
class TSQLParser : public TParser {
 public:
  explicit TSQLParser(const String& Text);
  TSQLParser(rtl::TStream* Stream, Encoding* AEncoding);
  TSQLParser(rtl::TStream* Stream, Int64 ASize, Encoding* AEncoding);

  void InitParser() override;
  bool IsAlpha(Char c) const override;
  bool IsStringQuote(Char c) const override;
  bool IsIdentQuote(Char c) const override;
  bool IsInlineComment(Char c, Integer position) override;

  virtual bool IsMacroAllowed(Integer Code) const { return Code != LexString; }
  virtual bool IsSelectModifier(Integer Code) const { return Code == 100 || Code == 110; }
  virtual bool IsNumericMacroNameAllowed() const { return false; }
  virtual bool IsFunctionOrConst(const String& UpperedName) const { return UpperedName == u"NULL"; }
  virtual bool IsQuasiColumn(const String&) const { return false; }

  bool IsClauseLexem(Integer Code) const;
  // -2 when either code is no clause; else 1, 0 or -1 as Code1 stands after, at or before Code2.
  Integer CompareClauseLexems(Integer Code1, Integer Code2) const;

 protected:
  const TClauseList* FClauses = nullptr;
};

// The parser class a statement routine instantiates over the statement text.
using TSQLParserClass = std::unique_ptr<TSQLParser> (*)(const String& Text);

template <typename P>
std::unique_ptr<TSQLParser> SQLParserClass(const String& Text) {
  return std::make_unique<P>(Text);
}

// Reads Parser up to and including the SELECT of the main statement (past a leading WITH
// list); False, at the end of the text, when there is none.
bool FindMainSelect(TParser& Parser);
// The text of one top-level clause of the main SELECT; empty when it has none. A clause
// keyword directly after Prefix (the macro character) is not taken as the clause.
String ExtractClauseText(const String& SQL, TSQLParserClass ParserClass, bool OmitComments, const String& Prefix,
                         Integer ClauseCode);
String GetFromClauseText(const String& SQL, TSQLParserClass ParserClass, bool OmitComments, const String& Prefix);
String GetWhereClauseText(const String& SQL, TSQLParserClass ParserClass, bool OmitComments, const String& Prefix);
// The ORDER BY list, trimmed.
String GetOrderByText(const String& SQL, TSQLParserClass ParserClass);
// The select list of the main SELECT lies between ListStart (just after the SELECT keyword)
// and FromStart (where the FROM that ends it begins), both 0-based; False when the statement
// has no main SELECT or no FROM outside brackets.
bool FindSelectList(const String& SQL, TSQLParserClass ParserClass, Int64& ListStart, Int64& FromStart);
// Where and how Condition goes into the statement: Condition comes back decorated, StartPos
// and EndPos are -1 when there is no main SELECT.
void FindWherePosition(const String& SQL, String& Condition, TSQLParserClass ParserClass, Int64& EndPos,
                       Int64& StartPos, const String& Prefix, bool OmitComments);
String AddWhereCondition(const String& SQL, const String& Condition, TSQLParserClass ParserClass,
                         const String& Prefix, bool OmitComments);
// Replaces the WHERE condition; an empty Condition removes the clause.
String SetWhereCondition(const String& SQL, const String& Condition, TSQLParserClass ParserClass,
                         bool OmitComments);
// Replaces, adds or (with an empty list) removes the ORDER BY list; ";" separates like ",".
String SetOrderByText(const String& SQL, const String& OrderList, TSQLParserClass ParserClass);

}  // namespace velmora::dac
