// The MySQL lexer.
#include "dac/mysql/MyParser.h"

#include "dac/access/CRAccessLexems.h"

namespace velmora::dac {

namespace {

struct MyTables {
  TLexemList keywords;
  TClauseList clauses{lexem::Where, lexem::Group, lexem::Having, lexem::Order,
                      lexem::Limit, mylexem::Procedure, lexem::For, lexem::Lock};

  // The MySQL words go in after the shared SQL ones, and the sort comes last so that it covers
  // both.
  MyTables() {
    TLexemList* sql = SQLKeywordLexems();
    for (Integer i = 0; i < sql->Count(); ++i) keywords.Add(sql->GetKey(i), sql->GetValue(i));
    const std::pair<const char16_t*, Integer> mysqlKeywords[] = {
        {u"ALTER", mylexem::Alter},         {u"CHARSET", mylexem::Charset},
        {u"COLUMNS", mylexem::Columns},     {u"CREATE", mylexem::Create},
        {u"CROSS", mylexem::Cross},         {u"DELIMITER", mylexem::Delimiter},
        {u"DESCRIBE", mylexem::Describe},   {u"DISTINCTROW", mylexem::DistinctRow},
        {u"ENGINES", mylexem::Engines},     {u"EXPLAIN", mylexem::Explain},
        {u"FORCE", mylexem::Force},         {u"FUNCTION", mylexem::Function},
        {u"HANDLER", mylexem::Handler},     {u"IGNORE", mylexem::Ignore},
        {u"NATURAL", mylexem::Natural},     {u"PRIVILEGES", mylexem::Privileges},
        {u"PROCEDURE", mylexem::Procedure}, {u"PROCESSLIST", mylexem::ProcessList},
        {u"REPLACE", mylexem::Replace},     {u"SHOW", mylexem::Show},
        {u"SLAVE", mylexem::Slave},         {u"STATUS", mylexem::Status},
        {u"STRAIGHT_JOIN", mylexem::StraightJoin}, {u"TRIGGER", mylexem::Trigger},
        {u"USE", mylexem::Use},             {u"LOOP", mylexem::Loop},
        {u"REPEAT", mylexem::Repeat},       {u"WHILE", mylexem::While},
    };
    for (const auto& [key, code] : mysqlKeywords) keywords.Add(key, code);
    keywords.Sort();
  }
};

// Built on the first call and kept until the process ends, so the table pointers handed to parsers
// stay valid.
MyTables& myTables() {
  static MyTables instance;
  return instance;
}

}  // namespace

TLexemList* MyKeywordLexems() { return &myTables().keywords; }
const TClauseList* MyClauseLexems() { return &myTables().clauses; }

// The base constructor cannot reach this class's InitParser, because virtual calls during base
// construction stop at the base; the explicit call installs the MySQL tables.
TMyParser::TMyParser(const String& Text, bool BackslashEscapes) : TSQLParser(Text), backslashEscapes_(BackslashEscapes) {
  TMyParser::InitParser();
}

// The escape mode is carried by the class itself, so a parser of either kind can be created from
// the statement text alone.
TSQLParserClass MyParserClass(bool BackslashEscapes) {
  return BackslashEscapes ? &SQLParserClass<TMyParser> : &SQLParserClass<TMyParserNoBackslashEscapes>;
}

void TMyParser::InitParser() {
  // The base setup comes first so that the MySQL values below are the ones that remain.
  TSQLParser::InitParser();
  FKeywordLexems = MyKeywordLexems();
  FClauses = MyClauseLexems();
  FCommentBegin = u"/*";
  FCommentEnd = u"*/";
}

bool TMyParser::IsAlpha(Char c) const { return c != u'#' && TSQLParser::IsAlpha(c); }

bool TMyParser::IsStringQuote(Char c) const { return c == u'\'' || c == u'"'; }

bool TMyParser::IsIdentQuote(Char c) const { return c == u'`'; }

// Leaves Pos on the closing quote, or one past TextLength when there is none. In 'it\'s' the
// backslash steps over the middle quote and the scan stops at the last one; with escapes off it
// stops right after the backslash.
void TMyParser::SkipToQuote(Char c) {
  // Inside backquotes a backslash is an ordinary character for the server.
  const bool escapes = backslashEscapes_ && c != u'`';
  while (Pos <= TextLength) {
    const Char ch = CharAt(Pos);
    if (ch == u'\r' || ch == u'\n') {
      if (CharAt(Pos + 1) == u'\n') ++Pos;
      ++FCurrLine;
      FCurrBegLine = Pos + 1;
    } else if (ch == u'\\' && escapes && Pos < TextLength) {
      ++Pos;
    } else if (ch == c) {
      return;
    }
    ++Pos;
  }
}

bool TMyParser::IsInlineComment(Char c, Integer position) {
  if (c == u'#') return true;
  // For "-- x" at position 1, TextLength is 4 and 1 + 3 <= 4 holds, so it is a comment. In 5--3 no
  // blank follows the dashes, so they stay operators.
  return c == u'-' && position + 3 <= TextLength && CharAt(position + 1) == u'-' && CharAt(position + 2) == u' ';
}

}  // namespace velmora::dac
