/*
 * Reads short texts through the tokenizer and checks both the token that comes back and the
 * position left behind. Positions count from one, so a read that ends with the text leaves the
 * position at its length plus one. The helper below sets a language's options and then loads the
 * text. The reads on one parser share its position, so the order of the calls in a test matters: a
 * successful read moves on, while a refused one leaves the token for the next getter to try.
 */
#include "script/fsParser.h"

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"

namespace velmora::script {
namespace {

using rtl::StringToUTF8;

// The tokenizer as each language's grammar configures it.
enum class Lang { RuzuzoZerize, DppEridar, DuvezIvuzuv };

// RuzuzoZerize has no branch because it runs on the parser's defaults: braces, (* *) and // for
// comments, single quotes, $ for hex, and line ends skipped like blanks.
TfsParser make(Lang lang, const String& text) {
  TfsParser p;
  if (lang == Lang::DppEridar) {
    // A block comment is given as opener, comma, closer. Both slots take the same pair, so neither
    // keeps its default.
    p.SetCommentBlock1(u"/*,*/");
    p.SetCommentBlock2(u"/*,*/");
    p.SetStringQuotes(u"\"");
    p.SetHexSequence(u"0x");
    p.SetSpecStrChar(true);
    p.SetCaseSensitive(true);
  } else if (lang == Lang::DuvezIvuzuv) {
    p.SetCommentLine1(u"'");
    p.SetCommentLine2(u"rem");
    p.SetCommentBlock1(u"/\\,/\\");
    p.SetCommentBlock2(u"/\\,/\\");
    p.SetStringQuotes(u"\"");
    p.SetHexSequence(u"0x");
    // Line ends become tokens here, so GetWord stops at one until GetEOL has read it.
    p.SetSkipEOL(false);
    // An underscore joins a line to the next, which hides that line end from GetEOL.
    p.SetSkiPChar(u"_");
  }
  p.SetText(text);
  return p;
}

TEST(TfsParser, EmptyTextReadsNothingAtLineOneColumnOne) {
  TfsParser p;
  p.SetText(u"");
  EXPECT_EQ(p.GetXYPosition(), u"1:1");
  EXPECT_EQ(p.GetWord(), u"");
  EXPECT_EQ(p.GetNumber(), u"");
  EXPECT_EQ(p.GetString(), u"");
  EXPECT_EQ(p.GetChar(), u"");
  EXPECT_FALSE(p.GetEOL());
  EXPECT_EQ(p.Position(), 1);
}

TEST(TfsParser, Strings) {
  struct Case {
    Lang lang;
    String text;
    String token;  // empty: no string here
    int end;       // position after the read
  };
  // Whatever the source quotes, the token comes back in single quotes with escapes resolved and
  // inner quotes left single. Adjoining pieces merge: in the second row the literal fills columns
  // 3 to 11, so the read ends at 12. A doubled double quote means one quote in DuvezIvuzuv, but in
  // DppEridar it ends one string and starts another, giving 'ab'.
  const Case cases[] = {
      {Lang::RuzuzoZerize, u"'it''s'", u"'it's'", 8},
      {Lang::RuzuzoZerize, u"  'a'#13'b' x", u"'a\rb'", 12},
      {Lang::RuzuzoZerize, u"#$41#66", u"'AB'", 8},
      {Lang::RuzuzoZerize, u"'tab\tok'", u"'tab\tok'", 9},
      {Lang::RuzuzoZerize, u"'open\r\n'", u"", 1},
      {Lang::RuzuzoZerize, u"'a' 'b'", u"'a'", 4},
      {Lang::RuzuzoZerize, u"'", u"", 1},
      {Lang::DppEridar, u"\"a\\\"b\"", u"'a\"b'", 7},
      {Lang::DppEridar, u"\"\\x41\\n\\q\"", u"'A\nq'", 11},
      {Lang::DppEridar, u"\"\\x\"", u"''", 5},
      {Lang::DppEridar, u"\"a\"\"b\"", u"'ab'", 7},
      {Lang::DppEridar, u"\"end\\", u"", 1},
      {Lang::DuvezIvuzuv, u"\"say \"\"hi\"\"\"", u"'say \"hi\"'", 13},
  };
  for (const Case& c : cases) {
    TfsParser p = make(c.lang, c.text);
    EXPECT_EQ(p.GetString(), c.token) << StringToUTF8(c.text);
    // A refused string still costs the leading blanks, so the expected position is the first
    // character that is not a blank. An empty literal is no refusal: its token is two quotes.
    EXPECT_EQ(p.Position(), c.token.empty() ? static_cast<int>(c.text.find_first_not_of(u' ')) + 1 : c.end)
        << StringToUTF8(c.text);
  }
}

TEST(TfsParser, Numbers) {
  struct Case {
    Lang lang;
    String text;
    String token;
    int end;
  };
  // A dot or an e belongs to the number only if digits follow: 1..5 gives 1 and stops at position
  // 2, leaving both dots. Hex is returned with a $ prefix, so 0x1f becomes $1f.
  const Case cases[] = {
      {Lang::RuzuzoZerize, u"1..5", u"1", 2},
      {Lang::RuzuzoZerize, u"3.25", u"3.25", 5},
      {Lang::RuzuzoZerize, u"1e", u"1", 2},
      {Lang::RuzuzoZerize, u"1e+5;", u"1e+5", 5},
      {Lang::RuzuzoZerize, u"2.5E-3", u"2.5E-3", 7},
      {Lang::RuzuzoZerize, u"$1F", u"$1F", 4},
      {Lang::RuzuzoZerize, u"$", u"", 1},
      {Lang::RuzuzoZerize, u"x1", u"", 1},
      {Lang::DppEridar, u"0x1f+", u"$1f", 5},
      {Lang::DppEridar, u"0", u"0", 2},
  };
  for (const Case& c : cases) {
    TfsParser p = make(c.lang, c.text);
    EXPECT_EQ(p.GetNumber(), c.token) << StringToUTF8(c.text);
    EXPECT_EQ(p.Position(), c.end) << StringToUTF8(c.text);
  }
}

TEST(TfsParser, WordsIdentifiersAndKeywords) {
  TfsParser p;
  p.AddKeyword(u"begin");
  p.AddKeyword(u"end");
  // Keywords still ignore case at this point, so this duplicates the first one and the count stays
  // at two.
  p.AddKeyword(u"BEGIN");
  EXPECT_EQ(p.Keywords().size(), 2u);
  p.SetText(u" Begin x_1 9a \u00e9t\u00e9");
  // GetIdent refuses a keyword but has already passed the leading blank, hence position 2. GetWord
  // then takes the same word.
  EXPECT_EQ(p.GetIdent(), u"");
  EXPECT_EQ(p.Position(), 2);
  EXPECT_EQ(p.GetWord(), u"Begin");
  EXPECT_EQ(p.GetIdent(), u"x_1");
  EXPECT_EQ(p.GetWord(), u"");  // a digit starts no word
  EXPECT_EQ(p.GetNumber(), u"9");
  EXPECT_EQ(p.GetWord(), u"a");
  EXPECT_EQ(p.GetWord(), u"\u00e9t\u00e9");

  // The switch also affects keywords added earlier: they now match only in the spelling first
  // stored.
  p.SetCaseSensitive(true);
  EXPECT_TRUE(p.IsKeyWord(u"begin"));
  EXPECT_FALSE(p.IsKeyWord(u"Begin"));
}

TEST(TfsParser, CommentsAndLineEnds) {
  {
    TfsParser p = make(Lang::RuzuzoZerize, u"{ a } (* b *) // c\r\n  x");
    EXPECT_EQ(p.GetWord(), u"x");
  }
  {
    TfsParser p = make(Lang::RuzuzoZerize, u"{ never closed\r\n x");
    EXPECT_EQ(p.GetWord(), u"");
  }
  {
    // A comment that has the line to itself goes with its line end; one after code leaves it.
    TfsParser p = make(Lang::DuvezIvuzuv, u"' own line\r\nx ' after\r\ny");
    EXPECT_FALSE(p.GetEOL());
    EXPECT_EQ(p.GetWord(), u"x");
    EXPECT_TRUE(p.GetEOL());
    EXPECT_EQ(p.GetWord(), u"y");
  }
  {
    TfsParser p = make(Lang::DuvezIvuzuv, u"' own line\nx ' after\n\ny");
    EXPECT_FALSE(p.GetEOL());
    EXPECT_EQ(p.GetWord(), u"x");
    // One GetEOL covers both line ends in a row, so the blank line yields no token of its own.
    EXPECT_TRUE(p.GetEOL());
    EXPECT_EQ(p.GetWord(), u"y");
  }
  {
    TfsParser p = make(Lang::DuvezIvuzuv, u"rem note\r\nREM\r\nremaining rem_1");
    EXPECT_EQ(p.GetWord(), u"REM");  // the opener is compared case-sensitively
    EXPECT_TRUE(p.GetEOL());
    EXPECT_EQ(p.GetWord(), u"remaining");  // and opens a comment only as a whole word
    EXPECT_EQ(p.GetWord(), u"rem_1");
  }
  {
    TfsParser p = make(Lang::DuvezIvuzuv, u"a + _\r\n   _  \r\n b");
    EXPECT_EQ(p.GetWord(), u"a");
    // Moves past the blank after a, so that GetChar stands on the plus.
    p.SkipSpaces();
    EXPECT_EQ(p.GetChar(), u"+");
    EXPECT_FALSE(p.GetEOL());
    EXPECT_EQ(p.GetWord(), u"b");
  }
  {
    // A block comment without a closer runs to the end of the text.
    TfsParser p;
    p.SetCommentBlock1(u"{");
    p.SetText(u"{ x");
    EXPECT_EQ(p.GetWord(), u"");
    EXPECT_EQ(p.Position(), 4);
  }
  {
    TfsParser p = make(Lang::DppEridar, u"/**/ /* x */ 1");
    EXPECT_EQ(p.GetNumber(), u"1");
  }
}

TEST(TfsParser, ManyCommentsInARowDoNotRecurse) {
  String text;
  // Skipping with one nested call per comment would need 200000 stack frames here, so the skip has
  // to be a loop.
  for (int i = 0; i < 200000; ++i) text += u"{}";
  text += u"x";
  TfsParser p = make(Lang::RuzuzoZerize, text);
  EXPECT_EQ(p.GetWord(), u"x");
}

TEST(TfsParser, ReportDataReference) {
  struct Case {
    String text;
    String raw;
  };
  // The reference ends before the first > or ] that is neither quoted nor paired with an inner <.
  // In a<b>c]d> the first > closes the inner <, so the read stops at ]. The closer itself is left
  // unread.
  const Case cases[] = {
      {u"frxDBDataset1.\"sval\">,DetailData1)", u"frxDBDataset1.\"sval\""},
      {u"Data.\"a>b\">", u"Data.\"a>b\""},
      {u"Data.'it''s]'] rest", u"Data.'it''s]'"},
      {u"a<b>c]d>", u"a<b>c"},
      {u"unclosed", u"unclosed"},
  };
  for (const Case& c : cases) {
    TfsParser p;
    p.SetText(c.text);
    EXPECT_EQ(p.GetFRString(), c.raw) << StringToUTF8(c.text);
    EXPECT_EQ(p.Position(), static_cast<int>(c.raw.size()) + 1);
  }
}

TEST(TfsParser, Positions) {
  TfsParser p;
  p.SetText(u"ab\r\ncd\n\nef");
  // Both characters of a CR LF pair belong to the line they end, so position 4 is 1:4 and the next
  // line starts at 5.
  const std::pair<int, String> cases[] = {{1, u"1:1"}, {3, u"1:3"}, {4, u"1:4"}, {5, u"2:1"},
                                          {7, u"2:3"}, {8, u"3:1"}, {9, u"4:1"}, {10, u"4:2"}};
  for (const auto& [position, text] : cases) {
    p.SetPosition(position);
    EXPECT_EQ(p.GetXYPosition(), text) << position;
  }
  // The point is column first, the reverse of the line:column text above. A line before the first
  // or after the last gives -1.
  EXPECT_EQ(p.GetPlainPosition({2, 2}), 6);
  EXPECT_EQ(p.GetPlainPosition({1, 4}), 9);
  EXPECT_EQ(p.GetPlainPosition({1, 0}), -1);
  EXPECT_EQ(p.GetPlainPosition({1, 5}), -1);
}

}  // namespace
}  // namespace velmora::script
