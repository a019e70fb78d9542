/*
 * Checks a parser that turns source in four script languages into an XML program tree, against
 * written-out programs, error texts and positions. Most tests build a Translation, which ties a
 * context to a parser and serves units from a map. After run(), il() or the tree under ILScript()
 * holds the program, and the context holds the error text, position and unit. The language has to
 * be selected before a run, and a unit put in the map before the run that uses it. Faulty source
 * makes a run return false, while unknown languages, broken grammars and absent unit files raise.
 */
#include "script/fsILParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "script/fsTools.h"
#include "tests/support/Process.h"

namespace velmora::script {
namespace {

using rtl::StringToUTF8;
using rtl::UTF8ToString;

// The indent flag is set on every call, so a compact save after an indented one is compact again.
// Tests that compare text rely on the default false, since indentation would put extra characters
// between the elements.
std::string saveIL(TfsILParser& parser, bool autoIndent = false) {
  std::ostringstream out;
  parser.ILScript().SetAutoIndent(autoIndent);
  parser.ILScript().SaveToStream(out);
  return out.str();
}

// A translation with used units served from memory.
struct Translation {
  // The parser is constructed on this context, and members are built in the order of their
  // declaration, so context has to stay above parser.
  TfsScriptContext context;
  TfsILParser parser{context};
  std::map<String, String> units;

  // The callback captures this, so a Translation must stay where it was built: a copy would still
  // look units up in the first object's map. The lookup is by exact spelling, and for an unknown
  // name text is left as it came in.
  explicit Translation(const String& language) {
    context.GetUnitText = [this](const String& name, String& text) {
      auto it = units.find(name);
      if (it != units.end()) text = it->second;
    };
    parser.SelectLanguage(language);
  }
  bool run(const String& source) { return parser.MakeILScript(source); }
  // The program without its header line.
  std::string il() { return saveIL(parser).substr(std::string("<?xml version=\"1.0\"?>").size()); }
};

// Binary mode keeps the carriage returns in the text, on which the line-ending test depends. The
// extra parentheses around the first iterator make the line define a string; without them C++
// would read it as a function declaration. A file that cannot be opened gives an empty text here
// rather than an error.
String readSample(const char* name) {
  std::ifstream file(std::string(VELMORA_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return UTF8ToString(bytes);
}

void collectNames(const TfsXMLItem* item, std::map<String, int>& names) {
  ++names[item->Name()];
  for (int i = 0; i < item->Count(); ++i) collectNames(item->Items(i), names);
}

// Searches depth first, parent before children, and returns the first string element whose text
// contains part, or null when there is none. The result points into the searched tree, so it is
// good only as long as that tree.
const TfsXMLItem* findString(const TfsXMLItem* item, const String& part) {
  if (item->Name() == u"string" && item->Prop(u"text").find(part) != String::npos) return item;
  for (int i = 0; i < item->Count(); ++i) {
    if (const TfsXMLItem* found = findString(item->Items(i), part)) return found;
  }
  return nullptr;
}

TEST(TfsILParser, SampleProgramsTranslateToWellFormedPrograms) {
  struct Case {
    const char16_t* language;
    const char* file;
    const char16_t* unitName;
    const char16_t* unitText;
    const char16_t* greeting;  // the string value as the program holds it
    std::vector<String> elements;
  };
  const std::vector<String> common = {u"var",       u"function", u"parameters", u"assignstmt", u"callstmt",
                                      u"whilestmt", u"repeatstmt", u"trystmt",  u"exceptstmt", u"casestmt",
                                      u"caseselector", u"array",  u"dim",       u"ifstmt",     u"uses"};
  // The greeting is held between single quotes whichever quote the source uses. Characters that
  // XML would escape stand here as themselves, since the check reads the property and not the
  // saved text. The D++Eridar and JScript values end in a real line feed inside the quotes.
  const Case cases[] = {
      {u"RuzuzoZerize", "sample.pas", u"lib.pas", u"var LibValue: Integer; begin end.",
       u"'! It's \"fine\" & <ok>'",
       {u"procedure", u"forstmt", u"downto", u"with", u"finallystmt", u"const", u"range", u"addr"}},
      {u"D++Eridar", "sample.cpp", u"lib.cpp", u"int LibValue; {}", u"'! It's \"fine\" & <ok>\n'",
       {u"cppforstmt", u"finallystmt", u"const", u"modificator", u"new", u"delete", u"return", u"inverse"}},
      {u"DuvezIvuzuv", "sample.bas", u"lib.vb", u"Dim LibValue = 1\r\n", u"'! It\"s fine & <ok>'",
       {u"procedure", u"vbforstmt", u"with", u"elsestmt", u"new", u"delete", u"return", u"exit"}},
      {u"JScript", "sample.js", u"lib.js", u"var LibValue = 1;", u"'! It's \"fine\" & <ok>\n'",
       {u"cppforstmt", u"with", u"finallystmt", u"modificator", u"new", u"delete", u"return", u"inverse"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Translation t(c.language);
    t.units[c.unitName] = c.unitText;
    ASSERT_TRUE(t.run(readSample(c.file))) << StringToUTF8(t.context.ErrorMsg) << " at "
                                            << StringToUTF8(t.context.ErrorPos);
    EXPECT_EQ(t.context.ErrorMsg, u"");
    EXPECT_EQ(t.context.ErrorPos, u"");
    EXPECT_TRUE(testing::XmlLintAccepts(saveIL(t.parser)));
    EXPECT_TRUE(testing::XmlLintAccepts(saveIL(t.parser, true)));

    std::map<String, int> names;
    collectNames(t.parser.ILScript().Root(), names);
    for (const auto* list : {&common, &c.elements}) {
      // Indexing the map adds a missing name with count 0, so an absent element is reported by
      // name and the loop goes on.
      for (const String& name : *list) EXPECT_GT(names[name], 0) << StringToUTF8(name);
    }
    const TfsXMLItem* greeting = findString(t.parser.ILScript().Root(), u"fine");
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->Prop(u"text"), c.greeting);
  }
}

TEST(TfsILParser, BareLineFeedsReadLikeCarriageReturnLineFeeds) {
  // Columns count from the last line feed, so both forms give the same program.
  const String crlf = readSample("sample.bas");
  const String lf = rtl::StringReplace(crlf, u"\r\n", u"\n", rtl::rfReplaceAll);
  // Fails if the sample has no carriage returns; the two texts would then be the same and the
  // comparison below would prove nothing.
  ASSERT_NE(lf, crlf);
  Translation a(u"DuvezIvuzuv");
  Translation b(u"DuvezIvuzuv");
  ASSERT_TRUE(a.run(crlf));
  ASSERT_TRUE(b.run(lf)) << StringToUTF8(b.context.ErrorMsg) << " at " << StringToUTF8(b.context.ErrorPos);
  // The programs carry line and column positions, so equality covers the counting of positions as
  // well as the structure.
  EXPECT_EQ(a.il(), b.il());
}

TEST(TfsILParser, ProgramsOfSmallSources) {
  struct Case {
    const char16_t* language;
    const char16_t* source;
    // The program without its header line. Null means that the source must be refused; a text that
    // lacks the closing tag gets the language's type list and the tag added in the loop.
    const char* il;
  };
  const char* const cppTypes =
      "<types><int type=\"integer\"/><long type=\"integer\"/><void type=\"integer\"/><bool type=\"boolean\"/>"
      "<float type=\"extended\"/></types>";
  const char* const basTypes = "<types><decimal type=\"extended\"/></types>";
  // Positions are line:column, counted from 1. A dsgn or expr carries the column where it starts,
  // a node, number or op the column just past its token. In "begin x := -1 end." x stands in
  // column 7, so dsgn has 1:7 and node 1:8. The expression starts at the minus, 1:12; the minus
  // ends at 1:13 and the number at 1:14, which is also the expression's pos1. A bare carriage
  // return starts no new line: after a language line of 22 characters and the return, begin is at
  // 1:24.
  const Case cases[] = {
      {u"RuzuzoZerize", u"begin end.", "<program><compoundstmt pos=\"1:1\"/><types/></program>"},
      {u"RuzuzoZerize", u"begin end. text after the end is ignored",
       "<program><compoundstmt pos=\"1:1\"/><types/></program>"},
      {u"RuzuzoZerize", u"begin x := -1 end.",
       "<program><compoundstmt pos=\"1:1\"><assignstmt pos=\"1:7\"><dsgn pos=\"1:7\"><node text=\"x\" pos=\"1:8\"/>"
       "</dsgn><expr pos=\"1:12\" pos1=\"1:14\"><op text=\"unminus\" pos=\"1:13\"/><number text=\"1\" pos=\"1:14\"/>"
       "</expr></assignstmt></compoundstmt><types/></program>"},
      {u"RuzuzoZerize", u"begin x := [1, 2..3] end.",
       "<program><compoundstmt pos=\"1:1\"><assignstmt pos=\"1:7\"><dsgn pos=\"1:7\"><node text=\"x\" pos=\"1:8\"/>"
       "</dsgn><expr pos=\"1:12\" pos1=\"1:21\"><set pos=\"1:13\"><expr pos=\"1:13\" pos1=\"1:14\"><number text=\"1\" "
       "pos=\"1:14\"/></expr><expr pos=\"1:16\" pos1=\"1:17\"><number text=\"2\" pos=\"1:17\"/></expr><range "
       "text=\".\" pos=\"1:18\"/><expr pos=\"1:19\" pos1=\"1:20\"><number text=\"3\" pos=\"1:20\"/></expr></set>"
       "</expr></assignstmt></compoundstmt><types/></program>"},
      // A trailing comma before the colon is taken by the list.
      {u"RuzuzoZerize", u"var a, b,: Integer = 5; begin end.",
       "<program><var pos=\"1:5\"><ident text=\"a\" pos=\"1:6\"/><ident text=\"b\" pos=\"1:9\"/><type "
       "text=\"Integer\" pos=\"1:19\"/><init pos=\"1:20\"><expr pos=\"1:22\" pos1=\"1:23\"><number text=\"5\" "
       "pos=\"1:23\"/></expr></init></var><compoundstmt pos=\"1:25\"/><types/></program>"},
      // The third constant fails at "begin"; a list of two ends there cleanly.
      {u"RuzuzoZerize", u"const A = 1; B = 2; begin end.",
       "<program><const pos=\"1:7\"><ident text=\"A\" pos=\"1:8\"/><expr pos=\"1:11\" pos1=\"1:12\"><number "
       "text=\"1\" pos=\"1:12\"/></expr></const><const pos=\"1:14\"><ident text=\"B\" pos=\"1:15\"/><expr "
       "pos=\"1:18\" pos1=\"1:19\"><number text=\"2\" pos=\"1:19\"/></expr></const><compoundstmt pos=\"1:21\"/>"
       "<types/></program>"},
      {u"RuzuzoZerize", u"BEGIN for i := 1 to 2 do End.",
       "<program><compoundstmt pos=\"1:1\"><forstmt pos=\"1:7\"><ident text=\"i\" pos=\"1:12\"/><expr pos=\"1:16\" "
       "pos1=\"1:17\"><number text=\"1\" pos=\"1:17\"/></expr><expr pos=\"1:21\" pos1=\"1:22\"><number text=\"2\" "
       "pos=\"1:22\"/></expr></forstmt></compoundstmt><types/></program>"},
      // Quotes, control characters and an entity-looking text all survive as values.
      {u"RuzuzoZerize", u"begin s := 'it''s'#13'&#65;' end.",
       "<program><compoundstmt pos=\"1:1\"><assignstmt pos=\"1:7\"><dsgn pos=\"1:7\"><node text=\"s\" pos=\"1:8\"/>"
       "</dsgn><expr pos=\"1:12\" pos1=\"1:29\"><string text=\"'it's&#13;&#38;#65;'\" pos=\"1:29\"/></expr>"
       "</assignstmt></compoundstmt><types/></program>"},
      {u"RuzuzoZerize", u"#language JScript\r\nx = 1",
       "<program><compoundstmt pos=\"2:1\"><assignstmt pos=\"2:1\"><dsgn pos=\"2:1\"><node text=\"x\" pos=\"2:2\"/>"
       "</dsgn><expr pos=\"2:5\" pos1=\"2:6\"><number text=\"1\" pos=\"2:6\"/></expr></assignstmt></compoundstmt>"
       "<types/></program>"},
      {u"JScript", u"#language RuzuzoZerize\nbegin end.", "<program><compoundstmt pos=\"2:1\"/><types/></program>"},
      {u"JScript", u"#language RuzuzoZerize\rbegin end.", "<program><compoundstmt pos=\"1:24\"/><types/></program>"},
      // The named language keeps none of the replaced language's case sensitivity or comments.
      {u"D++Eridar", u"#language RuzuzoZerize\r\nBEGIN END.", "<program><compoundstmt pos=\"2:1\"/><types/></program>"},
      {u"DuvezIvuzuv", u"#language RuzuzoZerize\r\nbegin rem end.",
       "<program><compoundstmt pos=\"2:1\"><callstmt pos=\"2:7\"><dsgn pos=\"2:7\"><node text=\"rem\" "
       "pos=\"2:10\"/></dsgn></callstmt></compoundstmt><types/></program>"},
      // A language line must start the text.
      {u"JScript", u" #language RuzuzoZerize", nullptr},
      {u"D++Eridar", u"{ x++; y += 2; If(x); }",
       "<program><compoundstmt pos=\"1:1\"><callstmt pos=\"1:3\"><dsgn pos=\"1:3\"><node text=\"x\" pos=\"1:4\"/>"
       "</dsgn><modificator text=\"+\" pos=\"1:6\"/></callstmt><assignstmt pos=\"1:8\"><dsgn pos=\"1:8\"><node "
       "text=\"y\" pos=\"1:9\"/></dsgn><modificator text=\"+\" pos=\"1:11\"/><expr pos=\"1:13\" pos1=\"1:14\">"
       "<number text=\"2\" pos=\"1:14\"/></expr></assignstmt><callstmt pos=\"1:16\"><dsgn pos=\"1:16\"><node "
       "text=\"If\" pos=\"1:18\"/><expr pos=\"1:19\" pos1=\"1:20\"><dsgn pos=\"1:19\"><node text=\"x\" "
       "pos=\"1:20\"/></dsgn></expr></dsgn></callstmt></compoundstmt>"},
      {u"D++Eridar", u"void f() {} { f(); return; }",
       "<program><function pos=\"1:1\"><type text=\"void\" pos=\"1:5\"/><name text=\"f\" pos=\"1:7\"/><parameters "
       "pos=\"1:7\"/><compoundstmt pos=\"1:10\"/></function><compoundstmt pos=\"1:13\"><callstmt pos=\"1:15\"><dsgn "
       "pos=\"1:15\"><node text=\"f\" pos=\"1:16\"/></dsgn></callstmt><return pos=\"1:20\"/></compoundstmt>"},
      {u"DuvezIvuzuv", u"x = 1 : y = 2\r\n",
       "<program><compoundstmt pos=\"1:1\"><assignstmt pos=\"1:1\"><dsgn pos=\"1:1\"><node text=\"x\" pos=\"1:2\"/>"
       "</dsgn><expr pos=\"1:5\" pos1=\"1:6\"><number text=\"1\" pos=\"1:6\"/></expr></assignstmt><assignstmt "
       "pos=\"1:9\"><dsgn pos=\"1:9\"><node text=\"y\" pos=\"1:10\"/></dsgn><expr pos=\"1:13\" pos1=\"1:14\"><number "
       "text=\"2\" pos=\"1:14\"/></expr></assignstmt></compoundstmt>"},
      {u"DuvezIvuzuv", u"If a Then b = 1\r\n",
       "<program><compoundstmt pos=\"1:1\"><ifstmt pos=\"1:1\"><expr pos=\"1:4\" pos1=\"1:5\"><dsgn pos=\"1:4\"><node "
       "text=\"a\" pos=\"1:5\"/></dsgn></expr><thenstmt pos=\"1:11\"><assignstmt pos=\"1:11\"><dsgn pos=\"1:11\">"
       "<node text=\"b\" pos=\"1:12\"/></dsgn><expr pos=\"1:15\" pos1=\"1:16\"><number text=\"1\" pos=\"1:16\"/>"
       "</expr></assignstmt></thenstmt></ifstmt></compoundstmt>"},
      // SET gives one assignment, not an assignment inside an assignment.
      {u"DuvezIvuzuv", u"SET a = b\r\n",
       "<program><compoundstmt pos=\"1:1\"><assignstmt pos=\"1:5\"><dsgn pos=\"1:5\"><node text=\"a\" pos=\"1:6\"/>"
       "</dsgn><expr pos=\"1:9\" pos1=\"1:10\"><dsgn pos=\"1:9\"><node text=\"b\" pos=\"1:10\"/></dsgn></expr>"
       "</assignstmt></compoundstmt>"},
      {u"JScript", u"a = b == c; b = \"x&#65;\";",
       "<program><compoundstmt pos=\"1:1\"><assignstmt pos=\"1:1\"><dsgn pos=\"1:1\"><node text=\"a\" pos=\"1:2\"/>"
       "</dsgn><expr pos=\"1:5\" pos1=\"1:11\"><dsgn pos=\"1:5\"><node text=\"b\" pos=\"1:6\"/></dsgn><op text=\"=\" "
       "pos=\"1:9\"/><dsgn pos=\"1:10\"><node text=\"c\" pos=\"1:11\"/></dsgn></expr></assignstmt><assignstmt "
       "pos=\"1:13\"><dsgn pos=\"1:13\"><node text=\"b\" pos=\"1:14\"/></dsgn><expr pos=\"1:17\" pos1=\"1:25\">"
       "<string text=\"'x&#38;#65;'\" pos=\"1:25\"/></expr></assignstmt></compoundstmt><types/></program>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.source));
    Translation t(c.language);
    bool ok = t.run(c.source);
    if (c.il == nullptr) {
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok) << StringToUTF8(t.context.ErrorMsg);
    std::string expected = c.il;
    // The aliases close every program; the longer type lists are written once above.
    if (expected.rfind("</program>") == std::string::npos) {
      // Wrapped in String because comparing two char16_t pointers would compare addresses. The
      // other branch is for DuvezIvuzuv; the expected programs in RuzuzoZerize and JScript contain
      // their own empty types element and do not get here.
      expected += c.language == String(u"D++Eridar") ? cppTypes : basTypes;
      expected += "</program>";
    }
    EXPECT_EQ(t.il(), expected);
  }
}

TEST(TfsILParser, ReportExpressionsWrappedAsFunctions) {
  // Each language's wrapping of SUM(<frxDBDataset1."sval">,DetailData1) as a function fr3f<N>.
  const String expression = u"SUM(<frxDBDataset1.\"sval\">,DetailData1)";
  const std::pair<const char16_t*, String> cases[] = {
      {u"RuzuzoZerize", u"function fr3f1: Variant; begin Result := " + expression + u" end; begin end."},
      {u"D++Eridar", u"Variant fr3f1() { return " + expression + u"; } {}"},
      {u"DuvezIvuzuv", u"function fr3f1\r\nreturn " + expression + u"\r\nend function\r\n"},
      {u"JScript", u"function fr3f1() { return " + expression + u"; }"},
  };
  for (const auto& [language, source] : cases) {
    SCOPED_TRACE(StringToUTF8(language));
    Translation t(language);
    ASSERT_TRUE(t.run(source)) << StringToUTF8(t.context.ErrorMsg) << " at " << StringToUTF8(t.context.ErrorPos);
    std::string il = t.il();
    EXPECT_NE(il.find("<name text=\"fr3f1\""), std::string::npos) << il;
    // The data reference becomes a call of Get with the raw text, an argument of SUM.
    EXPECT_NE(il.find("<node text=\"SUM\""), std::string::npos) << il;
    EXPECT_NE(il.find("<node text=\"Get\""), std::string::npos) << il;
    // The quotes inside the reference stay in the value and are saved as numeric entities, while
    // the angle brackets around it are gone.
    EXPECT_NE(il.find("<string text=\"'frxDBDataset1.&#34;sval&#34;'\""), std::string::npos) << il;
    EXPECT_NE(il.find("<node text=\"DetailData1\""), std::string::npos) << il;
    EXPECT_TRUE(testing::XmlLintAccepts(saveIL(t.parser)));
  }
}

TEST(TfsILParser, SyntaxErrorsGiveTextAndPosition) {
  struct Case {
    const char16_t* language;
    const char16_t* source;
    const char16_t* message;
    // Where the parser stopped: at the token it could not use, or just past the text when
    // something is missing there.
    const char16_t* pos;
  };
  // In "begin x := 1 y := 2 end." the first assignment ends in column 12, the blank is skipped and
  // the error stands at y, 1:14. In "begin end", nine characters long, the missing dot is reported
  // at 1:10. Line ends matter in DuvezIvuzuv: an End without If is reported at 3:4, still on its
  // own line. A single = in a D++Eridar condition ends the expression, so the closing bracket is
  // expected there, at 1:9.
  const Case cases[] = {
      {u"RuzuzoZerize", u"", u"'BEGIN' expected", u"1:1"},
      {u"RuzuzoZerize", u"begin end", u"'.' expected", u"1:10"},
      {u"RuzuzoZerize", u"begin\r\n  x : = 1\r\nend.", u"'=' expected", u"2:7"},
      {u"RuzuzoZerize", u"const begin end.", u"Identifier expected", u"1:7"},
      {u"RuzuzoZerize", u"begin x := 1 y := 2 end.", u"';' expected", u"1:14"},
      {u"RuzuzoZerize", u"begin x := 'open\r\nend.", u"Expression expected", u"1:12"},
      {u"RuzuzoZerize", u"begin x := (1 end.", u"')' expected", u"1:15"},
      {u"RuzuzoZerize", u"begin if x y := 1 end.", u"'THEN' expected", u"1:12"},
      {u"RuzuzoZerize", u"begin try x := 1 end end.", u"'FINALLY' or 'EXCEPT' expected", u"1:18"},
      {u"RuzuzoZerize", u"begin x := <a.\"b\" end.", u"'>' expected", u"1:23"},
      {u"D++Eridar", u"{ if (a = b) x(); }", u"')' expected", u"1:9"},
      {u"D++Eridar", u"{ x = 1 }", u"';' expected", u"1:9"},
      {u"D++Eridar", u"# x 1 {}", u"'DEFINE' expected", u"1:3"},
      {u"D++Eridar", u"{ }\r\n  x = 1;", u"Statement expected", u"2:3"},
      {u"DuvezIvuzuv", u"a = 1 b = 2\r\n", u"End of line expected", u"1:7"},
      {u"DuvezIvuzuv", u"x = 1\r\nREM\r\ny = 2\r\n", u"End of line expected", u"2:1"},
      {u"DuvezIvuzuv", u") x\r\n", u"End of line expected", u"1:1"},
      {u"DuvezIvuzuv", u"If a Then\r\n b = 1\r\nEnd\r\n", u"'IF' expected", u"3:4"},
      {u"DuvezIvuzuv", u"For i = 1 10\r\nNext\r\n", u"'TO' expected", u"1:11"},
      {u"JScript", u"x = 1; ) y = 2;", u"Statement expected", u"1:8"},
      {u"JScript", u"if (x", u"')' expected", u"1:6"},
      {u"JScript", u"do x(); until (y);", u"'WHILE' expected", u"1:9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.source));
    Translation t(c.language);
    // Marks the tree before the run; the last check in the loop then shows that a refused source
    // leaves the former root in place.
    t.parser.ILScript().Root()->SetName(u"untouched");
    EXPECT_FALSE(t.run(c.source));
    EXPECT_EQ(t.context.ErrorMsg, c.message);
    EXPECT_EQ(t.context.ErrorPos, c.pos);
    EXPECT_EQ(t.parser.ILScript().Root()->Name(), u"untouched");
  }
}

TEST(TfsILParser, LanguageLineResetsTheDeclarationRule) {
  Translation t(u"DuvezIvuzuv");
  EXPECT_FALSE(t.parser.NeedDeclareVars());
  ASSERT_TRUE(t.run(u"#language RuzuzoZerize\r\nbegin end."));
  // The language line overrides the selected language for the parser itself: after the run, both
  // the language name and the rule that variables need declaring are those of RuzuzoZerize.
  EXPECT_TRUE(t.parser.NeedDeclareVars());
  EXPECT_EQ(t.parser.LangName(), u"RuzuzoZerize");
}

TEST(TfsILParser, DeepNestingIsASyntaxErrorNotACrash) {
  Translation t(u"RuzuzoZerize");
  String source = u"begin x := ";
  // The brackets open 100000 levels and none is closed, so the limit has to act on the way down,
  // before the source runs into its missing end.
  for (int i = 0; i < 100000; ++i) source += u"(";
  EXPECT_FALSE(t.run(source));
  EXPECT_EQ(t.context.ErrorMsg, u"Program nested too deeply");
  EXPECT_EQ(t.context.ErrorPos.rfind(u"1:", 0), 0u);

  // Within the limit, nesting is fine.
  Translation shallow(u"RuzuzoZerize");
  EXPECT_TRUE(shallow.run(u"begin x := " + String(100, u'(') + u"1" + String(100, u')') + u" end."));
}

TEST(TfsILParser, LanguageAndGrammarFaultsRaise) {
  Translation t(u"JScript");
  try {
    // The name in the language line is looked up during the run, and a failed lookup raises where
    // a syntax error would return false.
    t.run(u"#language Cobol\r\nx = 1;");
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Language 'Cobol' not found");
  }

  // An element that names no rule fails when it is reached, not when the grammar loads.
  RegisterLanguage(u"Faulty",
                   u"<?xml version=\"1.0\"?><language><parser><errors><err1 text=\"Name expected\"/></errors></parser>"
                   u"<program><switch><ident add=\"name\" err=\"err1\"/><nosuchrule/></switch></program></language>");
  // Selecting the grammar works although nosuchrule is in it. The source x is an identifier and
  // satisfies the first branch of the switch; 1 is not, so the parser goes on to the second branch
  // and raises.
  Translation faulty(u"Faulty");
  EXPECT_TRUE(faulty.run(u"x"));
  EXPECT_THROW(faulty.run(u"1"), rtl::Exception);
  try {
    faulty.run(u"1");
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid language definition");
  }
}

TEST(TfsILParser, UsedUnits) {
  {
    // A unit used twice, directly or through another unit, is translated once; the uses
    // elements stand in the reverse order of the clause.
    Translation t(u"RuzuzoZerize");
    // Asks for b.pas, while the map has B.pas. The main clause is worked through from its end, so
    // B.pas is already in the list when a.pas is translated; the names match without regard to
    // case, and a.pas gets no uses element.
    t.units[u"a.pas"] = u"uses 'b.pas'; var A: Integer; begin end.";
    t.units[u"B.pas"] = u"var B: Integer; begin end.";
    // An empty unit is accepted here and gives a uses element with no program inside.
    t.units[u"empty.pas"] = u"";
    ASSERT_TRUE(t.run(u"uses 'a.pas', 'B.pas', 'empty.pas'; begin end."));
    // Positions inside a unit count from the start of that unit's own text: A is at 1:19 because
    // it stands in column 19 of a.pas.
    EXPECT_EQ(t.il(),
              "<program><uses unit=\"empty.pas\"/><uses unit=\"B.pas\"><program><var pos=\"1:5\"><ident text=\"B\" "
              "pos=\"1:6\"/><type text=\"Integer\" pos=\"1:15\"/></var><compoundstmt pos=\"1:17\"/><types/></program>"
              "</uses><uses unit=\"a.pas\"><program><var pos=\"1:19\"><ident text=\"A\" pos=\"1:20\"/><type "
              "text=\"Integer\" pos=\"1:29\"/></var><compoundstmt pos=\"1:31\"/><types/></program></uses>"
              "<compoundstmt pos=\"1:37\"/><types/></program>");
    EXPECT_EQ(t.parser.UsesList(), (std::vector<String>{u"empty.pas", u"B.pas", u"a.pas"}));

    Translation twice(u"RuzuzoZerize");
    twice.units[u"b.pas"] = u"var B: Integer; begin end.";
    ASSERT_TRUE(twice.run(u"uses 'b.pas', 'b.pas'; begin end."));
    EXPECT_EQ(twice.il().find("<uses", twice.il().find("<uses") + 1), std::string::npos) << twice.il();
  }
  {
    // An error inside a unit carries the unit's position and names the unit.
    Translation t(u"RuzuzoZerize");
    t.units[u"a.pas"] = u"uses 'bad.pas'; begin end.";
    t.units[u"bad.pas"] = u"begin\r\n  x := ; end.";
    EXPECT_FALSE(t.run(u"uses 'a.pas';\r\nbegin end."));
    EXPECT_EQ(t.context.ErrorMsg, u"Expression expected");
    EXPECT_EQ(t.context.ErrorPos, u"2:8");
    EXPECT_EQ(t.context.ErrorUnit, u"bad.pas");
  }
  {
    // A unit that fails without a message still fails the program.
    Translation t(u"DuvezIvuzuv");
    t.units[u"blank.vb"] = u"   ";
    EXPECT_FALSE(t.run(u"Imports \"blank.vb\"\r\n"));
    EXPECT_EQ(t.context.ErrorUnit, u"blank.vb");
  }
  {
    // A unit whose name needs escaping still gives a well-formed program.
    Translation t(u"JScript");
    t.units[u"a&b\".js"] = u"x = 1;";
    // In the script the quote is written with a backslash, which is gone by the time the unit is
    // looked up, so the map key holds the bare quote.
    ASSERT_TRUE(t.run(u"import \"a&b\\\".js\";"));
    EXPECT_NE(t.il().find("<uses unit=\"a&#38;b&#34;.js\">"), std::string::npos) << t.il();
    EXPECT_TRUE(testing::XmlLintAccepts(saveIL(t.parser)));
    // Prop gives the name unescaped. The uses element is one level deeper than in the RuzuzoZerize
    // programs, inside the root's first child.
    EXPECT_EQ(t.parser.ILScript().Root()->Items(0)->Items(0)->Prop(u"unit"), u"a&b\".js");
  }
}

TEST(TfsILParser, UnitFilesAreFoundAlongTheIncludePath) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's directories.
  fs::path dir = fs::temp_directory_path() / ("velmora-units-" + std::to_string(::getpid()));
  fs::create_directories(dir / "lib");
  // The stream is a temporary, so the file is flushed and closed at the semicolon, before the
  // parser opens it. The text starts with the UTF-8 byte order mark and declares a name with two
  // accented letters. Hex escapes in C++ run on over hex digits, so the characters after them
  // matter: v, t and the colon end them here.
  std::ofstream(dir / "lib" / "util.pas", std::ios::binary) << "\xEF\xBB\xBFvar \xC3\x89t\xC3\xA9: Integer; begin end.";

  TfsScriptContext context;
  // The first directory does not exist, so the search has to go on to the second. No GetUnitText
  // is set on this context, which leaves the disk as the source of the unit.
  context.IncludePath = {UTF8ToString((dir / "missing").string()), UTF8ToString((dir / "lib").string())};
  TfsILParser parser(context);
  parser.SelectLanguage(u"RuzuzoZerize");
  // Left over on purpose: a successful run has to clear the message of an earlier one.
  context.ErrorMsg = u"stale";
  ASSERT_TRUE(parser.MakeILScript(u"uses 'util.pas'; begin end.")) << StringToUTF8(context.ErrorMsg);
  EXPECT_EQ(context.ErrorMsg, u"");
  EXPECT_EQ(parser.ILScript().Root()->Items(0)->Prop(u"unit"), u"util.pas");
  EXPECT_NE(saveIL(parser).find("<ident text=\"\xC3\x89t\xC3\xA9\""), std::string::npos) << saveIL(parser);

  TfsILParser missing(context);
  missing.SelectLanguage(u"RuzuzoZerize");
  // A unit found in no directory raises a file error; the run does not return false with a message
  // as it does for a syntax error.
  EXPECT_THROW(missing.MakeILScript(u"uses 'nowhere.pas'; begin end."), rtl::EFOpenError);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora::script
