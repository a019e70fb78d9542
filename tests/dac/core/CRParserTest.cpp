/*
 * Lexes short texts, byte streams and threaded input with TParser and TSQLParser and checks the
 * codes, lexems and positions that come back. Two helpers drain a parser into a token list and
 * render it as one string, so a failed comparison shows the whole sequence. Later tests move the
 * parser with Back, ToBegin and ToLexem, or swap its keyword and symbol tables. The stream tests
 * hold a text parser and a stream parser against each other, positions included. SQL keyword codes
 * are written as plain numbers, for example 147 for SELECT and 116 for FROM.
 */
#include "dac/core/CRParser.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;
using velmora::rtl::Exception;
using velmora::rtl::StringToUTF8;

namespace {

using Tokens = std::vector<std::pair<Integer, String>>;

// Keeps the closing LexEnd in the result, so expectations must list it too. The size check gives
// up at 101 tokens, so a parser that fails to reach LexEnd produces a failed comparison instead of
// an endless loop.
Tokens lex(TParser& parser) {
  Tokens tokens;
  String lexem;
  for (;;) {
    const Integer code = parser.GetNext(lexem);
    tokens.emplace_back(code, lexem);
    if (code == LexEnd || tokens.size() > 100) return tokens;
  }
}

// Joins each pair as code, colon, lexem and a blank, so the pair 14 and "." becomes "14:. ".
std::string show(const Tokens& tokens) {
  std::string out;
  for (const auto& [code, lexem] : tokens) out += std::to_string(code) + ":" + StringToUTF8(lexem) + " ";
  return out;
}

// The sql flag picks TSQLParser over TParser, and the two omit flags go to the setters before the
// first lexem is read.
struct LexCase {
  bool sql;
  bool omitBlank;
  bool omitComment;
  const char16_t* text;
  Tokens expected;
};

TEST(TParserTest, TokenSequences) {
  const LexCase cases[] = {
      {true, true, true, u"select a.b from t",
       {{147, u"SELECT"}, {LexIdentifier, u"a"}, {14, u"."}, {LexIdentifier, u"b"}, {116, u"FROM"},
        {LexIdentifier, u"t"}, {LexEnd, u""}}},
      {false, false, true, u"a  b", {{LexIdentifier, u"a"}, {LexBlank, u"  "}, {LexIdentifier, u"b"}, {LexEnd, u""}}},
      {false, true, true, u"12.5x", {{LexNumber, u"12.5"}, {LexIdentifier, u"x"}, {LexEnd, u""}}},
      {false, true, true, u"12.", {{LexNumber, u"12"}, {14, u"."}, {LexEnd, u""}}},
      {false, true, false, u"/* c */b", {{LexComment, u"/* c */"}, {LexIdentifier, u"b"}, {LexEnd, u""}}},
      {false, true, false, u"/*/b", {{LexComment, u"/*/"}, {LexIdentifier, u"b"}, {LexEnd, u""}}},
      {false, true, false, u"a // rest", {{LexIdentifier, u"a"}, {LexComment, u"// rest"}, {LexEnd, u""}}},
      {false, true, false, u"/* open", {{LexComment, u"/* open"}, {LexEnd, u""}}},
      {false, true, true, u"a /* skipped */  ", {{LexIdentifier, u"a"}, {LexEnd, u""}}},
      {true, true, true, u"'it''s'", {{LexString, u"it"}, {LexString, u"s"}, {LexEnd, u""}}},
      {true, true, true, u"'open", {{LexString, u"open"}, {LexEnd, u""}}},
      {true, true, false, u"a -- note\r\nb",
       {{LexIdentifier, u"a"}, {LexComment, u"-- note"}, {LexIdentifier, u"b"}, {LexEnd, u""}}},
      {true, true, true, u"\"Select\" #tmp $x _y",
       {{LexIdentifier, u"\"Select\""}, {LexIdentifier, u"#tmp"}, {LexIdentifier, u"$x"}, {LexIdentifier, u"_y"},
        {LexEnd, u""}}},
      // Symbols outside the SQL table lex as LexSymbol; the common table knows them all.
      {true, true, true, u"a<>b", {{LexIdentifier, u"a"}, {LexSymbol, u"<"}, {LexSymbol, u">"}, {LexIdentifier, u"b"},
                                   {LexEnd, u""}}},
      {false, true, true, u"a<>b", {{LexIdentifier, u"a"}, {18, u"<"}, {20, u">"}, {LexIdentifier, u"b"},
                                    {LexEnd, u""}}},
      {false, true, true, u"x and Or", {{LexIdentifier, u"x"}, {29, u"AND"}, {31, u"OR"}, {LexEnd, u""}}},
      {false, true, true, u"\"q\" 'r'", {{LexString, u"q"}, {LexString, u"r"}, {LexEnd, u""}}},
      {true, true, true, u"Ciorb\u0103 x1$y", {{LexIdentifier, u"Ciorb\u0103"}, {LexIdentifier, u"x1$y"}, {LexEnd, u""}}},
      {true, true, true, u"?:p@v", {{21, u"?"}, {16, u":"}, {LexIdentifier, u"p"}, {22, u"@"}, {LexIdentifier, u"v"},
                                    {LexEnd, u""}}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TParser> parser;
    if (c.sql) {
      parser = std::make_unique<TSQLParser>(c.text);
    } else {
      parser = std::make_unique<TParser>(c.text);
    }
    // Setting the point explicitly keeps the 12.5 row independent of the separator the parser
    // starts with.
    parser->SetDecSeparator(u'.');
    parser->SetOmitBlank(c.omitBlank);
    parser->SetOmitComment(c.omitComment);
    EXPECT_EQ(show(lex(*parser)), show(c.expected)) << StringToUTF8(c.text);
  }
}

TEST(TParserTest, FlagsChangeTheLexems) {
  TParser slashes(u"//");
  // With this flag on, the two slashes are no longer read as a comment start and come out as two
  // separate symbols of code 15.
  slashes.SetOmitInlineComment(true);
  EXPECT_EQ(show(lex(slashes)), show({{15, u"/"}, {15, u"/"}, {LexEnd, u""}}));

  TSQLParser quoted(u"'a' select");
  // Quoted strings now keep their quotes in the lexem, and with uppercasing off the keyword keeps
  // its spelling while its code stays 147.
  quoted.SetQuotedString(true);
  quoted.SetUppered(false);
  EXPECT_EQ(show(lex(quoted)), show({{LexString, u"'a'"}, {147, u"select"}, {LexEnd, u""}}));

  TSQLParser noKeywords(u"select");
  // Without keyword lookup the word select is an ordinary identifier.
  noKeywords.SetOmitKeywords(true);
  EXPECT_EQ(noKeywords.GetNextToken(), LexIdentifier);
}

TEST(TParserTest, UnknownCharacterNamesItsCode) {
  TParser parser(String(u"a ") + Char(1));
  parser.GetNextToken();
  try {
    parser.GetNextToken();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), String(u"Parser: The unknown symbol $0001  '") + Char(1) + u"'");
    // Positions count from 0: a is at 0 and the blank at 1, so 2 is the index of the character
    // that raised the error.
    EXPECT_EQ(parser.CurrPos(), 2);
  }
}

TEST(TParserTest, PositionsLinesAndBack) {
  // The text is a at 0, the line break at 1 and 2, and b at 3. After b is read, CurrPos is 4, just
  // behind it, and PrevPos is 1, just behind a. Lines count from 0, and CR LF together make one
  // line.
  TParser parser(u"a\r\nb");
  parser.GetNextToken();
  EXPECT_EQ(parser.GetNextToken(), LexIdentifier);
  EXPECT_EQ(parser.Lexem(), u"b");
  EXPECT_EQ(parser.CurrLine(), 1);
  EXPECT_EQ(parser.CurrCol(), 1);
  EXPECT_EQ(parser.CurrPos(), 4);
  EXPECT_EQ(parser.PrevPos(), 1);
  EXPECT_EQ(parser.PrevLine(), 0);
  // Going back undoes the last read, so the line is 0 again and the next call yields an
  // identifier, not LexEnd.
  parser.Back();
  EXPECT_EQ(parser.CurrLine(), 0);
  EXPECT_EQ(parser.GetNextToken(), LexIdentifier);
  EXPECT_EQ(parser.PrevPrevPos(), 1);

  TParser comment(u"/* a\nb\r\nc */ d");
  comment.SetOmitComment(true);
  EXPECT_EQ(comment.GetNextToken(), LexIdentifier);
  EXPECT_EQ(comment.CurrLine(), 2);
  EXPECT_EQ(comment.CurrCol(), 6);
  // CharAt counts from 1, unlike CurrPos, and returns character 0 beyond the end of the text.
  EXPECT_EQ(comment.CharAt(1), u'/');
  EXPECT_EQ(comment.CharAt(100), u'\0');
}

TEST(TParserTest, ToLexemForms) {
  struct Case {
    const char16_t* text;
    const char16_t* desired;
    bool found;
    const char16_t* next;  // the lexem after the match
  };
  // The search ignores case but does not take RETURN for RETURNS. Strings and comments do not
  // match even when their text does. A failed search uses up the text, so the lexem after it is
  // empty.
  const Case cases[] = {
      {u"R RETURN returns x", u"RETURNS", true, u"x"},
      {u"R RETURN", u"RETURNS", false, u""},
      {u"'returns' /* returns */ y", u"returns", false, u""},
      {u"a 12.5 b", u"12", true, u"b"},
      {u"a ; b", u";", true, u"b"},
      {u"a < b", u"<", true, u"b"},
  };
  for (const auto& c : cases) {
    TSQLParser parser(c.text);
    EXPECT_EQ(parser.ToLexem(String(c.desired)), c.found) << StringToUTF8(c.text);
    String next;
    parser.GetNext(next);
    EXPECT_EQ(next, c.next) << StringToUTF8(c.text);
  }

  // With the second argument true, the FROM inside the brackets is passed over and the next lexem
  // is t. With false, the search stops at the inner FROM and the next lexem is x.
  TSQLParser nested(u"select (select 1 from x) from t");
  EXPECT_EQ(nested.ToLexem(116, true), 116);
  EXPECT_EQ(nested.GetNextToken(), LexIdentifier);
  EXPECT_EQ(nested.Lexem(), u"t");
  TSQLParser flat(u"select (select 1 from x) from t");
  EXPECT_EQ(flat.ToLexem(116, false), 116);
  EXPECT_EQ(flat.GetNextToken(), LexIdentifier);
  EXPECT_EQ(flat.Lexem(), u"x");
  TSQLParser missing(u"select 1");
  // A code that does not occur yields 0.
  EXPECT_EQ(missing.ToLexem(116, true), 0);

  TSQLParser sub(u"a, (b where c)) where d");
  // The where inside the brackets is skipped. The search then ends with 9, which is not in the
  // list, before it reaches the outer where.
  EXPECT_EQ(sub.ToLexem(std::vector<Integer>{155, 135}, true), 9);
  TSQLParser codes(u"a, (b where c) order");
  // Here the brackets are balanced, so the search passes them and stops at order, code 135.
  EXPECT_EQ(codes.ToLexem(std::vector<Integer>{155, 135}, true), 135);
}

TEST(TParserTest, TablesAndClauses) {
  TSQLParser parser(u"");
  EXPECT_EQ(parser.GetSymbolByCode(10), u"*");
  EXPECT_EQ(parser.GetSymbolByCode(1), u"");
  EXPECT_TRUE(TParser::IsSymbolCode(28));
  // Symbol codes end at 28, which is also the size of the common symbol table; 29 is already the
  // keyword AND.
  EXPECT_FALSE(TParser::IsSymbolCode(29));
  EXPECT_EQ(CommonSymbolLexems()->Count(), 28);
  EXPECT_EQ(CommonSymbolLexems()->MaxLength(), 1);
  EXPECT_EQ(SQLKeywordLexems()->MaxLength(), 11);
  // The result tells the order of two clauses: 1 when the first comes later, -1 when it comes
  // earlier, 0 when they are equal. The -2 below is for 116, which IsClauseLexem rejects as well.
  EXPECT_EQ(parser.CompareClauseLexems(135, 155), 1);
  EXPECT_EQ(parser.CompareClauseLexems(155, 135), -1);
  EXPECT_EQ(parser.CompareClauseLexems(118, 118), 0);
  EXPECT_EQ(parser.CompareClauseLexems(116, 155), -2);
  EXPECT_TRUE(parser.IsClauseLexem(122));
  EXPECT_FALSE(parser.IsClauseLexem(116));
  EXPECT_TRUE(parser.IsFunctionOrConst(u"NULL"));
  EXPECT_FALSE(parser.IsFunctionOrConst(u"NOW"));
  EXPECT_TRUE(parser.IsSelectModifier(110));
  EXPECT_FALSE(parser.IsMacroAllowed(LexString));

  // A changed table drops its length index, and lookups see the change.
  TLexemList filter;
  filter.Add(u"=", 1);
  filter.Add(u">", 2);
  filter.Add(u"<", 3);
  filter.Sort();
  // MaxLength is read before the next two additions on purpose, so that a remembered 1 would show
  // up as a wrong answer afterwards.
  ASSERT_EQ(filter.MaxLength(), 1);
  filter.Add(u">=", 4);
  filter.Add(u"<>", 6);
  EXPECT_EQ(filter.MaxLength(), 2);
  // Parsers on several threads build the index of a fresh table once.
  TLexemList shared;
  shared.Add(u"SELECT", 1);
  shared.Add(u"FROM", 2);
  shared.Sort();
  std::vector<std::thread> threads;
  // All eight slots exist before the first thread starts, and each thread writes only its own, so
  // the vector needs no lock.
  std::vector<Integer> codes(8);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&shared, &codes, i] {
      TParser parser(u"from");
      parser.SetKeywordLexems(&shared);
      codes[i] = parser.GetNextToken();
    });
  }
  for (auto& t : threads) t.join();
  for (Integer code : codes) EXPECT_EQ(code, 2);

  // The longest symbol wins: ">=" is one lexem of code 4 rather than ">" followed by something
  // else, while a single "<" still gives 3.
  TParser longest(u"a>=b<>c<d");
  longest.SetSymbolLexems(&filter);
  EXPECT_EQ(show(lex(longest)),
            show({{LexIdentifier, u"a"}, {4, u">="}, {LexIdentifier, u"b"}, {6, u"<>"}, {LexIdentifier, u"c"},
                  {3, u"<"}, {LexIdentifier, u"d"}, {LexEnd, u""}}));
}

// A snapshot of the parser after one lexem. The defaulted comparison covers every field, so equal
// text at a different position counts as a difference.
struct Lexed {
  Integer code;
  String lexem;
  Int64 prevPos, currPos, line;
  Integer col;
  friend bool operator==(const Lexed&, const Lexed&) = default;
};

// Has no token limit, unlike lex, because the big script holds far more than 100 lexems.
std::vector<Lexed> lexAll(TParser& parser) {
  std::vector<Lexed> out;
  String lexem;
  for (;;) {
    const Integer code = parser.GetNext(lexem);
    out.push_back({code, lexem, parser.PrevPos(), parser.CurrPos(), parser.CurrLine(), parser.CurrCol()});
    if (code == LexEnd) return out;
  }
}

// The rewind matters because writing leaves the position at the end, and a parser starts reading
// at the current position.
void streamOf(velmora::rtl::TMemoryStream& stream, const std::string& bytes) {
  stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  stream.SetPosition(0);
}

// A script of several 64 KiB blocks with lexems that straddle the block ends.
String bigScript() {
  String script;
  for (int i = 0; script.size() < 200000; ++i) {
    // The growing number shifts the length of the rounds, so block ends fall at different places.
    // The two non-ASCII characters take two and four bytes in UTF-8, and the second is a surrogate
    // pair in UTF-16.
    script += u"SELECT a" + velmora::rtl::IntToStr(i) + u", '\u0219tring \U0001F372 " + velmora::rtl::IntToStr(i) +
              u"' FROM t /* comment\r\n over lines */ WHERE x = 12.5; -- end\r\n";
    // Round 0 and every 97th after it add an identifier of 5000 letters; the blank keeps it apart
    // from the following SELECT.
    if (i % 97 == 0) script += String(5000, u'q') + u" ";
  }
  return script;
}

TEST(TParserStreamTest, StreamInputLexesLikeText) {
  const String script = bigScript();
  TSQLParser fromText(script);
  fromText.SetOmitComment(false);
  const auto expected = lexAll(fromText);

  const struct {
    Encoding* encoding;
    std::string bytes;
  } inputs[] = {
      {Encoding::UTF8(), velmora::rtl::StringToUTF8(script)},
      {Encoding::Unicode(), [&] {
         const TBytes b = Encoding::Unicode()->GetBytes(script);
         return std::string(b.begin(), b.end());
       }()},
  };
  for (const auto& input : inputs) {
    velmora::rtl::TMemoryStream stream;
    streamOf(stream, input.bytes);
    TSQLParser fromStream(&stream, input.encoding);
    fromStream.SetOmitComment(false);
    const auto got = lexAll(fromStream);
    // Must be an ASSERT, since the loop below uses the indexes of got to read expected.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], expected[i]) << "lexem " << i << " " << StringToUTF8(expected[i].lexem);
    }
  }
}

TEST(TParserStreamTest, CharacterCutByTheBlockEndIsReadWhole) {
  // Byte 65536 is the first byte of a two-byte character.
  const std::string bytes = std::string(65535, 'a') + "\xC8\x99" + "b c";
  velmora::rtl::TMemoryStream stream;
  streamOf(stream, bytes);
  TParser parser(&stream, Encoding::UTF8());
  String lexem;
  EXPECT_EQ(parser.GetNext(lexem), LexIdentifier);
  EXPECT_EQ(lexem, String(65535, u'a') + u"\u0219b");
  EXPECT_EQ(parser.GetNext(lexem), LexIdentifier);
  EXPECT_EQ(lexem, u"c");
  // The position counts characters, not bytes: 65535 letters, the two-byte character, b, the blank
  // and c make 65539, while the stream holds 65540 bytes.
  EXPECT_EQ(parser.CurrPos(), 65539);
  EXPECT_EQ(parser.GetNextToken(), LexEnd);

  // A cut character at the very end of the data stays, as a replacement.
  velmora::rtl::TMemoryStream truncated;
  // Byte C8 opens a two-byte UTF-8 sequence whose second byte never comes.
  streamOf(truncated, "x \xC8");
  TParser last(&truncated, Encoding::UTF8());
  EXPECT_EQ(last.GetNext(lexem), LexIdentifier);
  EXPECT_EQ(last.GetNext(lexem), LexIdentifier);
  EXPECT_EQ(lexem, u"\uFFFD");
  EXPECT_EQ(last.GetNextToken(), LexEnd);
}

TEST(TParserStreamTest, PartOfAStreamAndBack) {
  velmora::rtl::TMemoryStream stream;
  streamOf(stream, "skip select a from t tail");
  stream.SetPosition(5);
  // The 15 limits the input to "select a from t", so the parser reports LexEnd before " tail".
  TSQLParser parser(&stream, 15, Encoding::ANSI());
  EXPECT_EQ(parser.StartStreamPosition(), 5);
  EXPECT_EQ(show(lex(parser)), show({{147, u"SELECT"}, {LexIdentifier, u"a"}, {116, u"FROM"}, {LexIdentifier, u"t"},
                                     {LexEnd, u""}}));
  // Returns to stream position 5, where this parser started, not to the start of the stream;
  // otherwise skip would be read first.
  parser.ToBegin();
  EXPECT_EQ(parser.GetNextToken(), 147);
  EXPECT_EQ(parser.GetNextToken(), LexIdentifier);
  parser.Back();
  EXPECT_EQ(parser.GetNextToken(), LexIdentifier);
  EXPECT_EQ(parser.Lexem(), u"a");
}

}  // namespace
