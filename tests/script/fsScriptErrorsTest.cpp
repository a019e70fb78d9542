/*
 * Checks how a script reports what goes wrong, from a bad source to a fault in a running program.
 * Compile and SetILCode answer false and leave the text in ErrorMsg and the place in ErrorPos,
 * with ErrorUnit naming the used unit at fault. Execute lets an uncaught error out as an exception
 * and still leaves its place in ErrorPos. Each test builds its own PrintingScript, so no script
 * state passes between them; the one thing they share is the global text SIdUndeclared, which one
 * test replaces and puts back. Programs that must fail while loading are written out as XML and
 * given straight to SetILCode.
 */
#include <gtest/gtest.h>

#include <new>
#include <sstream>

#include "platform/rtl/Exceptions.h"
#include "script/fsInterpreter.h"
#include "script/fsMessages.h"
#include "tests/script/fsScriptFixture.h"

namespace velmora::script {
namespace {

using rtl::S;

// Positions are those the translation gives each element: a name's is the place just after
// it, a statement's the place where it starts.
struct CompileErrorCase {
  const char* source;
  const char* message;
  // Written as "line:column", both counted from 1.
  const char* position;
};
// Names each case by its message, so test listings stay the same from run to run.
void PrintTo(const CompileErrorCase& c, std::ostream* os) { *os << c.message; }

class fsCompileErrors : public ::testing::TestWithParam<CompileErrorCase> {};

// A bad program is refused without an exception, with the exact text and where it is.
TEST_P(fsCompileErrors, ReportTextAndPosition) {
  const CompileErrorCase& c = GetParam();
  PrintingScript p;
  p.script.Lines().SetText(S(c.source));
  EXPECT_FALSE(p.script.Compile());
  EXPECT_EQ(rtl::StringToUTF8(p.script.ErrorMsg), c.message);
  EXPECT_EQ(rtl::StringToUTF8(p.script.ErrorPos), c.position);
  // Empty stands for the main program's own text; a fault in a used unit gives that unit's name
  // instead.
  EXPECT_EQ(p.script.ErrorUnit, u"");
}

// In "  x := 1;" the name x fills column 3, so its place is 2:4, while the assignment to True is
// blamed on the statement and gives 2:3. An operator also counts as ending just after itself: in "
// i := 1 + 'a';" the plus is in column 10 and the error is at 3:11. An unknown type is reported at
// the variable being declared, so TFoo gives 1:6, just after f.
INSTANTIATE_TEST_SUITE_P(
    Pascal, fsCompileErrors,
    ::testing::Values(
        CompileErrorCase{"begin\n  x := 1;\nend.", "Undeclared identifier: 'x'", "2:4"},
        CompileErrorCase{"var x: Integer;\nvar x: String;\nbegin end.", "Identifier redeclared: 'x'", "2:6"},
        CompileErrorCase{"var f: TFoo;\nbegin end.", "Unknown type: 'TFoo'", "1:6"},
        CompileErrorCase{"var i: Integer;\nbegin\n  i := 'a';\nend.", "Incompatible types: 'Integer', 'String'", "3:3"},
        CompileErrorCase{"var i: Integer;\nbegin\n  i := 1.5;\nend.", "Incompatible types: 'Integer', 'Extended'", "3:3"},
        CompileErrorCase{"var i: Integer;\nbegin\n  i := 1 + 'a';\nend.", "Incompatible types", "3:11"},
        CompileErrorCase{"begin\n  Copy('abc', 1);\nend.", "Not enough actual parameters", "2:7"},
        CompileErrorCase{"begin\n  Print(1, 2);\nend.", "Too many actual parameters", "2:8"},
        CompileErrorCase{"begin\n  True := False;\nend.", "Left side cannot be assigned to", "2:3"},
        CompileErrorCase{"var s: String;\nbegin\n  for s := 1 to 2 do ;\nend.", "For loop variable must be numeric variable",
                         "3:3"},
        CompileErrorCase{"var s: String;\nbegin\n  s.Length := 1;\nend.", "Strings doesn't have properties or methods",
                         "3:11"}));

TEST(fsScriptErrors, HostReplacedTextIsUsed) {
  // The text is a global used by every script, so it is kept here and must go back before the test
  // ends, or later tests would see the replaced wording.
  String saved = SIdUndeclared;
  SIdUndeclared = u"Unbekannter Bezeichner: ";
  PrintingScript p;
  p.script.Lines().SetText(u"begin y := 1; end.");
  EXPECT_FALSE(p.script.Compile());
  // Putting it back does not change ErrorMsg, which was already built by Compile from this prefix
  // and the quoted name.
  SIdUndeclared = saved;
  EXPECT_EQ(p.script.ErrorMsg, u"Unbekannter Bezeichner: 'y'");
}

TEST(fsScriptErrors, UsedUnitErrorNamesTheUnit) {
  PrintingScript p;
  p.script.OnGetUnit = [](TfsScript*, const String& name, String& text) {
    // For any other name the text stays as it was handed in.
    if (name == u"lib.pas") text = u"procedure Helper;\nbegin\n  missing := 1;\nend;\nbegin end.";
  };
  p.script.Lines().SetText(u"uses 'lib.pas';\nbegin Helper; end.");
  EXPECT_FALSE(p.script.Compile());
  EXPECT_EQ(p.script.ErrorMsg, u"Undeclared identifier: 'missing'");
  // Counted in the unit's text, not in the program that uses it: "missing" fills columns 3 to 9 of
  // the unit's third line.
  EXPECT_EQ(p.script.ErrorPos, u"3:10");
  EXPECT_EQ(p.script.ErrorUnit, u"lib.pas");
}

TEST(fsScriptErrors, UncaughtRaiseReachesCallerWithItsPosition) {
  PrintingScript p;
  p.script.Lines().SetText(u"procedure Fail;\nbegin\n  Print(1);\n  RaiseException('boom');\nend;\nbegin\n  Fail;\nend.");
  ASSERT_TRUE(p.script.Compile());
  try {
    p.script.Execute();
    FAIL() << "no exception";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"boom");
  }
  EXPECT_EQ(p.script.ErrorPos, u"4:3");
  // An exception leaving Execute must still end the run, or the script would go on looking busy to
  // its host.
  EXPECT_FALSE(p.script.IsRunning);
}

TEST(fsScriptErrors, RunTimeFaultsAreCatchableScriptErrors) {
  PrintingScript p;
  // One program goes through all the faults in turn, so each must leave the script fit to
  // continue; "done" shows the last one did. The endless recursion is told by its message, the
  // others by class name. The indexes are just past the end: s holds two characters and is read at
  // 3, and a stops at 1 and is written at 2.
  EXPECT_EQ(p.run(u"procedure Deep(n: Integer);\nbegin Deep(n + 1); end;\n"
                  u"var s: String; a: array[0..1] of Integer;\n"
                  u"begin\n"
                  u"  try Deep(0); except Print(ExceptionMessage); end;\n"
                  u"  s := 'ab';\n"
                  u"  try Print(s[3]); except Print(ExceptionClassName); end;\n"
                  u"  try a[2] := 1; except Print(ExceptionClassName); end;\n"
                  u"  try Print(Ord('')); except Print(ExceptionClassName); end;\n"
                  u"  try Print(DaysInMonth(2024, 13)); except Print(ExceptionClassName); end;\n"
                  u"  try Print(Round(1 / 0)); except Print(ExceptionClassName); end;\n"
                  u"  Print('done');\n"
                  u"end."),
            "Stack overflow\nERangeError\nERangeError\nEConvertError\nERangeError\nEZeroDivide\ndone\n");
}

// Memory refused while a script grows a text or an array is a script error: the script's
// try catches it, and uncaught it reaches the host as an exception with its position, in a
// statement list and in a function that is one assignment.
TEST(fsScriptErrors, RefusedMemoryIsAScriptErrorWithItsPosition) {
  // Each program meets the failure three times: caught at the call itself, caught by the caller of
  // Grow, whose body is a single return or assignment, and uncaught. The positions count the lines
  // of the source beside them, so adding a line above Huge(3) means changing the position too.
  const struct {
    const char16_t* language;
    const char16_t* source;
    const char* position;  // of the uncaught Huge(3)
  } programs[] = {
      {u"RuzuzoZerize",
       u"function Grow: String;\nbegin\n  Result := Huge(2);\nend;\nbegin\n  try Huge(1); except Print(ExceptionClassName + ' ' + "
       u"ExceptionMessage); end;\n  try Grow; except Print(ExceptionMessage); end;\n  Print('on');\n  Huge(3);\n  Print('never');\nend.",
       "9:3"},
      {u"D++Eridar",
       u"string Grow() {\n  return Huge(2);\n}\n{\n  try { Huge(1); } except { Print(ExceptionClassName + \" \" + "
       u"ExceptionMessage); }\n  try { Grow(); } except { Print(ExceptionMessage); }\n  Print(\"on\");\n  Huge(3);\n  Print(\"never\");\n}",
       "8:3"},
      {u"DuvezIvuzuv",
       u"Function Grow\nReturn Huge(2)\nEnd Function\n\nTry\nHuge(1)\nCatch\nPrint(ExceptionClassName & \" \" & ExceptionMessage)\nEnd Try\n"
       u"Try\nGrow\nCatch\nPrint(ExceptionMessage)\nEnd Try\nPrint(\"on\")\nHuge(3)\nPrint(\"never\")\n",
       "16:1"},
      {u"JScript",
       u"function Grow() {\n  return Huge(2);\n}\n{\n  try { Huge(1); } except { Print(ExceptionClassName + \" \" + "
       u"ExceptionMessage); }\n  try { Grow(); } except { Print(ExceptionMessage); }\n  Print(\"on\");\n  Huge(3);\n  Print(\"never\");\n}",
       "8:3"},
  };
  for (const auto& [language, source, position] : programs) {
    SCOPED_TRACE(rtl::StringToUTF8(language));
    PrintingScript p(language);
    // What a host function building a huge text meets when the memory runs out.
    p.script.AddMethod(u"function Huge(N: Integer): String",
                       TfsCallMethodNewEvent([](rtl::TObject*, const rtl::TClassInfo*, const String&, TfsMethodHelper*) -> Variant {
                         // A plain C++ exception, not one of the rtl classes, so the run itself
                         // has to turn it into EOutOfMemory before the script or the host sees it.
                         throw std::bad_alloc();
                       }));
    p.script.Lines().SetText(source);
    ASSERT_TRUE(p.script.Compile()) << rtl::StringToUTF8(p.script.ErrorPos + u": " + p.script.ErrorMsg);
    try {
      p.script.Execute();
      // A failure that does not return, so the remaining languages are still tried.
      ADD_FAILURE() << "no exception";
    } catch (const rtl::EOutOfMemory& e) {
      EXPECT_EQ(e.Message(), u"Out of memory");
    } catch (...) {
      // A bad_alloc that passed through the run unchanged would end up here.
      ADD_FAILURE() << "not a script error";
    }
    // The first two lines come from the two handlers and "on" shows the run went past them.
    // "never" is missing because the third failure ended the program.
    EXPECT_EQ(rtl::StringToUTF8(p.output), "EOutOfMemory Out of memory\nOut of memory\non\n");
    EXPECT_EQ(rtl::StringToUTF8(p.script.ErrorPos), position);
    EXPECT_FALSE(p.script.IsRunning);
  }
}

TEST(fsScriptErrors, BreakOutsideALoopStaysInItsProcedure) {
  PrintingScript p;
  // The break ends Stop before 'never' is printed but does not reach the loop that called it, so i
  // still takes both 1 and 2 and "in" appears twice.
  EXPECT_EQ(p.run(u"procedure Stop;\nbegin Print('in'); break; Print('never'); end;\n"
                  u"var i: Integer;\nbegin for i := 1 to 2 do Stop; Print('after'); end."),
            "in\nin\nafter\n");
}

TEST(fsScriptErrors, EvaluateReturnsCompileErrorsAsText) {
  PrintingScript p;
  EXPECT_EQ(p.script.Evaluate(u"6 * 7"), rtl::Variant(42));
  EXPECT_FALSE(p.script.EvaluteRiseError);
  rtl::Variant result = p.script.Evaluate(u"1 +");
  // The flag is what tells an error from a normal result, since the error text comes back as an
  // ordinary string and an expression may yield a string as well.
  EXPECT_TRUE(p.script.EvaluteRiseError);
  EXPECT_TRUE(rtl::VarIsStr(result));
  EXPECT_FALSE(result.AsString().empty());
}

TEST(fsScriptErrors, CallFunctionChecksItsArguments) {
  PrintingScript p;
  // The declarations have to be compiled before CallFunction can find them; the main body is
  // empty, so nothing is printed.
  ASSERT_EQ(p.run(u"function Add(a, b: Integer): Integer;\nbegin Result := a + b; end;\n"
                  u"procedure Swap(var a, b: Variant);\nvar t: Variant;\nbegin t := a; a := b; b := t; end;\n"
                  u"var v: Integer;\nbegin end."),
            "");
  EXPECT_EQ(p.script.CallFunction(u"Add", rtl::VarArrayOf({2, 3})), rtl::Variant(5));
  // v is a variable, not a routine, and the answer is Null rather than an exception. Passing Add
  // three values for its two parameters does raise one.
  EXPECT_TRUE(rtl::VarIsNull(p.script.CallFunction(u"v", rtl::VarArrayOf({1}))));
  EXPECT_THROW(p.script.CallFunction(u"Add", rtl::VarArrayOf({1, 2, 3})), rtl::Exception);
  rtl::Variant args = rtl::VarArrayOf({u"x", u"y"});
  // CallFunction1 writes var parameters back into the array it is given, so args must be a
  // variable of the caller's: {x, y} goes in and {y, x} comes out.
  p.script.CallFunction1(u"Swap", args);
  EXPECT_EQ(rtl::VarArrayGet(args, {0}), rtl::Variant(u"y"));
  EXPECT_EQ(rtl::VarArrayGet(args, {1}), rtl::Variant(u"x"));
}

}  // namespace
}  // namespace velmora::script

namespace velmora::script {
namespace {

TEST(fsScriptLoading, ARoutineInsideAStatementIsDeclared) {
  PrintingScript p(u"JScript");
  // The function is declared within the if block, yet the statement after the block can call it.
  EXPECT_EQ(p.run(u"if (1 == 1) { function g() { return 5; } }\nPrint(g());"), "5\n");
}

TEST(fsScriptLoading, DeeplyNestedOutsideProgramsAreLoadErrors) {
  std::string nested;
  for (int i = 0; i < 4000; ++i) nested += "<expr pos=\"2:" + std::to_string(i + 1) + "\">";
  nested += "<number text=\"1\" pos=\"1:2\"/>";
  for (int i = 0; i < 4000; ++i) nested += "</expr>";
  std::stringstream il("<?xml version=\"1.0\"?><program><callstmt pos=\"1:1\"><dsgn pos=\"1:1\"><node text=\"Print\" pos=\"1:6\"/>" +
                       nested + "</dsgn></callstmt></program>");
  PrintingScript p;
  EXPECT_FALSE(p.script.SetILCode(il));
  EXPECT_EQ(p.script.ErrorMsg, u"Program nested too deeply");
  // Where the element that went too deep stands.
  EXPECT_EQ(p.script.ErrorPos.substr(0, 2), u"2:");
}

// Operators short of an operand, or given a third, are refused at loading instead of
// leaving a half-built expression to run.
TEST(fsScriptLoading, ExpressionsWithTheWrongNumberOfOperandsAreLoadErrors) {
  // In order: a plus with nothing on its right, a multiplication with one number, two nots with
  // nothing to work on, and an unminus followed by one number too many.
  const char* const expressions[] = {
      "<op text=\"(\" pos=\"1:2\"/><number text=\"1\" pos=\"1:3\"/><op text=\"+\" pos=\"1:4\"/><op text=\")\" pos=\"1:5\"/>",
      "<op text=\"*\" pos=\"1:2\"/><number text=\"1\" pos=\"1:3\"/>",
      "<op text=\"not\" pos=\"1:2\"/><op text=\"not\" pos=\"1:3\"/>",
      "<op text=\"unminus\" pos=\"1:2\"/><number text=\"1\" pos=\"1:3\"/><number text=\"2\" pos=\"1:4\"/>",
  };
  for (const char* expression : expressions) {
    SCOPED_TRACE(expression);
    // The expression is wrapped as the argument of a valid Print call, which leaves the expression
    // as the sole thing to refuse.
    std::stringstream il(std::string("<?xml version=\"1.0\"?><program><callstmt pos=\"1:1\"><dsgn pos=\"1:1\">"
                                     "<node text=\"Print\" pos=\"1:6\"/><expr pos=\"1:1\">") +
                         expression + "</expr></dsgn></callstmt></program>");
    PrintingScript p;
    EXPECT_FALSE(p.script.SetILCode(il));
    EXPECT_EQ(p.script.ErrorMsg, u"Malformed expression");
  }
}

}  // namespace
}  // namespace velmora::script
