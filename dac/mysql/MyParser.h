#pragma once
// The lexer for MySQL statement text: the SQL lexer with MySQL's quoting ("'" and '"' strings
// with backslash escapes, backquoted identifiers), its comments ("#", "-- ", "/* */") and its
// extra keywords.

#include "dac/core/CRParser.h"

namespace velmora::dac {

// Keyword codes MySQL adds to the SQL keyword table.
namespace mylexem {
constexpr Integer Alter = 1000;
constexpr Integer Charset = 1001;
constexpr Integer Columns = 1002;
constexpr Integer Create = 1003;
constexpr Integer Cross = 1004;
constexpr Integer Delimiter = 1005;
constexpr Integer Describe = 1006;
constexpr Integer DistinctRow = 1007;
constexpr Integer Engines = 1008;
constexpr Integer Explain = 1009;
constexpr Integer Force = 1010;
constexpr Integer Function = 1011;
constexpr Integer Handler = 1012;
constexpr Integer Ignore = 1013;
constexpr Integer Natural = 1014;
constexpr Integer Privileges = 1015;
constexpr Integer Procedure = 1016;
constexpr Integer ProcessList = 1017;
constexpr Integer Replace = 1018;
constexpr Integer Show = 1019;
constexpr Integer Slave = 1020;
constexpr Integer Status = 1021;
constexpr Integer StraightJoin = 1022;
constexpr Integer Trigger = 1023;
constexpr Integer Use = 1024;
constexpr Integer Loop = 1025;
constexpr Integer Repeat = 1026;
constexpr Integer While = 1027;
}  // namespace mylexem

// The SQL keyword table with the MySQL keywords, and the MySQL clause order (WHERE, GROUP,
// HAVING, ORDER, LIMIT, PROCEDURE, FOR, LOCK); built once per process.
TLexemList* MyKeywordLexems();
const TClauseList* MyClauseLexems();

class TMyParser : public TSQLParser {
 public:
  // BackslashEscapes off: the session runs with NO_BACKSLASH_ESCAPES, where a backslash inside
  // a string is an ordinary character and only a doubled quote stays inside.
  explicit TMyParser(const String& Text, bool BackslashEscapes = true);

  void InitParser() override;
  // "#" opens a comment even straight after a name, so it never belongs to one.
  bool IsAlpha(Char c) const override;
  bool IsStringQuote(Char c) const override;
  // A backslash escapes the next character (unless the session has no backslash escapes); a
  // line end inside the string counts one line (CR LF and also LF LF count once).
  void SkipToQuote(Char c) override;
  bool IsIdentQuote(Char c) const override;
  // "#", or "-- " followed by at least one more character.
  bool IsInlineComment(Char c, Integer position) override;

 private:
  bool backslashEscapes_;
};

// The lexer of a session that runs with NO_BACKSLASH_ESCAPES.
class TMyParserNoBackslashEscapes : public TMyParser {
 public:
  explicit TMyParserNoBackslashEscapes(const String& Text) : TMyParser(Text, false) {}
};

// The lexer class that reads statement text as a session in this mode does.
TSQLParserClass MyParserClass(bool BackslashEscapes);

}  // namespace velmora::dac
