#include "dac/mysql/MyParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dac/access/CRAccessLexems.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using Tokens = std::vector<std::pair<Integer, String>>;

std::string show(TParser& parser) {
  std::string out;
  String lexem;
  for (int guard = 0; guard < 100; ++guard) {
    const Integer code = parser.GetNext(lexem);
    out += std::to_string(code) + ":" + rtl::StringToUTF8(lexem) + " ";
    if (code == LexEnd) break;
  }
  return out;
}

std::string show(const Tokens& tokens) {
  std::string out;
  for (const auto& [code, lexem] : tokens) out += std::to_string(code) + ":" + rtl::StringToUTF8(lexem) + " ";
  return out;
}

TEST(TMyParserTest, QuotingCommentsAndKeywords) {
  struct Case {
    bool omitComment;
    const char16_t* text;
    Tokens expected;
  };
  const Case cases[] = {
      // An escaped quote does not end the string.
      {true, u"SELECT 'it\\'s' x", {{147, u"SELECT"}, {LexString, u"it\\'s"}, {LexIdentifier, u"x"}, {LexEnd, u""}}},
      // A double-quoted text is a string; a backquoted name an identifier (backslash kept as it is).
      {true, u"\"a\\\"b\" `c\\`", {{LexString, u"a\\\"b"}, {LexIdentifier, u"`c\\`"}, {LexEnd, u""}}},
      {true, u"`a b`.x", {{LexIdentifier, u"`a b`"}, {14, u"."}, {LexIdentifier, u"x"}, {LexEnd, u""}}},
      {false, u"a #note\nb", {{LexIdentifier, u"a"}, {LexComment, u"#note"}, {LexIdentifier, u"b"}, {LexEnd, u""}}},
      {false, u"a#b", {{LexIdentifier, u"a"}, {LexComment, u"#b"}, {LexEnd, u""}}},
      {false, u"a -- x\nb", {{LexIdentifier, u"a"}, {LexComment, u"-- x"}, {LexIdentifier, u"b"}, {LexEnd, u""}}},
      // "--" directly followed by a letter is two minus symbols; "-- " at the very end is no comment.
      {false, u"a--b", {{LexIdentifier, u"a"}, {LexSymbol, u"-"}, {LexSymbol, u"-"}, {LexIdentifier, u"b"},
                        {LexEnd, u""}}},
      {false, u"a-- ", {{LexIdentifier, u"a"}, {LexSymbol, u"-"}, {LexSymbol, u"-"}, {LexEnd, u""}}},
      {false, u"/* c */x", {{LexComment, u"/* c */"}, {LexIdentifier, u"x"}, {LexEnd, u""}}},
      // A backslash as the last character of an open string stays inside the text.
      {true, u"'ab\\", {{LexString, u"ab\\"}, {LexEnd, u""}}},
      {true, u"alter Show replace straight_join processlist while",
       {{1000, u"ALTER"}, {1019, u"SHOW"}, {1018, u"REPLACE"}, {1022, u"STRAIGHT_JOIN"}, {1017, u"PROCESSLIST"},
        {1027, u"WHILE"}, {LexEnd, u""}}},
      // The SQL keywords keep their codes.
      {true, u"select from limit lock for",
       {{147, u"SELECT"}, {116, u"FROM"}, {127, u"LIMIT"}, {128, u"LOCK"}, {115, u"FOR"}, {LexEnd, u""}}},
  };
  for (const Case& c : cases) {
    TMyParser parser(c.text);
    parser.SetOmitComment(c.omitComment);
    EXPECT_EQ(show(parser), show(c.expected)) << rtl::StringToUTF8(c.text);
  }
}

TEST(TMyParserTest, LineEndsInsideStrings) {
  struct Case {
    const char16_t* text;
    Int64 lines;
  };
  // CR LF counts once, and so (as the lexer has always counted) do two line feeds in a row.
  const Case cases[] = {{u"'a\r\nb' x", 1}, {u"'a\n\nb' x", 1}, {u"'a\nb\nc' x", 2}, {u"'a\\\nb' x", 0}};
  for (const Case& c : cases) {
    TMyParser parser(c.text);
    String lexem;
    EXPECT_EQ(parser.GetNext(lexem), LexString);
    EXPECT_EQ(parser.CurrLine(), c.lines) << rtl::StringToUTF8(c.text);
  }
}

// Under NO_BACKSLASH_ESCAPES a backslash is an ordinary character: the quote after it ends the
// string, and what follows is statement text again (where a parameter or a macro may stand).
TEST(TMyParserTest, BackslashesFollowTheSessionMode) {
  struct Case {
    const char16_t* text;
    bool backslashEscapes;
    Tokens expected;
  };
  const Case cases[] = {
      {uR"('a\\' :p)", true, {{LexString, uR"('a\\')"}, {LexBlank, u" "}, {lexem::Colon, u":"}, {LexIdentifier, u"p"},
                              {LexEnd, u""}}},
      {uR"('a\' :p')", true, {{LexString, uR"('a\' :p')"}, {LexEnd, u""}}},
      {uR"('a\' :p')", false, {{LexString, uR"('a\')"}, {LexBlank, u" "}, {lexem::Colon, u":"}, {LexIdentifier, u"p"},
                               {LexString, u"'"}, {LexEnd, u""}}},
      {uR"('a\'' :p b')", false, {{LexString, uR"('a\')"}, {LexString, u"' :p b'"}, {LexEnd, u""}}},
      {uR"("x\" &m)", false, {{LexString, uR"("x\")"}, {LexBlank, u" "}, {LexSymbol, u"&"}, {LexIdentifier, u"m"},
                              {LexEnd, u""}}},
      {uR"(`a\` b)", false, {{LexIdentifier, uR"(`a\`)"}, {LexBlank, u" "}, {LexIdentifier, u"b"}, {LexEnd, u""}}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TSQLParser> parser = MyParserClass(c.backslashEscapes)(c.text);
    parser->SetOmitBlank(false);
    parser->SetQuotedString(true);
    EXPECT_EQ(show(*parser), show(c.expected)) << rtl::StringToUTF8(c.text) << " backslashes " << c.backslashEscapes;
  }
}

TEST(TMyParserTest, ClauseOrder) {
  TMyParser parser(u"");
  EXPECT_EQ(parser.CompareClauseLexems(127, 135), 1);   // LIMIT after ORDER
  EXPECT_EQ(parser.CompareClauseLexems(127, 1016), -1);  // before PROCEDURE
  EXPECT_EQ(parser.CompareClauseLexems(1016, 115), -1);  // PROCEDURE before FOR
  EXPECT_EQ(parser.CompareClauseLexems(115, 128), -1);   // FOR before LOCK
  EXPECT_EQ(parser.CompareClauseLexems(155, 118), -1);   // WHERE before GROUP
}

}  // namespace
}  // namespace velmora::dac
