#include "script/fsSysFunctions.h"

#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/MessageLoop.h"
#include "tests/script/fsScriptFixture.h"

namespace velmora::script {
namespace {

using rtl::S;

struct Case {
  const char* expression;
  const char* printed;
};
// Names each case by its expression, so test listings stay the same from run to run.
void PrintTo(const Case& c, std::ostream* os) { *os << c.expression; }

// Each expression is printed by a one-line program; the text is what VarToStr gives.
const Case kCases[] = {
    {"Round(2.5)", "2"},
    {"Round(3.5)", "4"},
    {"Round(-2.5)", "-2"},
    {"Round(4294967298.0)", "2"},
    {"Trunc(-2.7)", "-2"},
    {"Int(-2.7)", "-2"},
    {"VarType(Int(-2.7))", "5"},
    {"Frac(-2.75)", "-0.75"},
    {"Abs(-3)", "3"},
    {"VarType(Abs(-3))", "5"},
    {"Sqrt(16)", "4"},
    {"IntToStr(42)", "42"},
    {"BoolToStr(True)", "-1"},
    {"BoolToStr(False)", "0"},
    {"StrToBool('true')", "True"},
    {"StrToBool('0')", "False"},
    {"StrToInt('12') + 1", "13"},
    {"VarType(IntToStr(1))", "258"},
    {"VarType(Null)", "1"},
    {"Copy('abcdef', 0, 2)", "ab"},
    {"Copy('abc', 5, 2)", ""},
    {"Copy('abcdef', 3, -1)", ""},
    {"Pos('', 'abc')", "0"},
    {"Pos('c', 'abc')", "3"},
    {"Length(12345)", "5"},
    {"Length(VarArrayCreate([1, 5], varVariant))", "5"},
    {"NameCase('jOHN  smith')", "John  Smith"},
    {"Uppercase('abc') + Lowercase('DEF')", "ABCdef"},
    {"Trim('  x  ')", "x"},
    {"Chr(65) + Chr(65536 + 66)", "AB"},
    {"Ord('A')", "65"},
    {"CompareText('abc', 'ABC')", "0"},
    {"DaysInMonth(2024, 2)", "29"},
    {"DaysInMonth(1900, 2)", "28"},
    {"IsLeapYear(2000)", "True"},
    {"DayOfWeek(EncodeDate(2024, 3, 3))", "1"},
    {"FormatDateTime('yyyy-mm-dd', EncodeDate(2024, 2, 29))", "2024-02-29"},
    {"Format('%d-%s-%.2f', [7, 'x', 1.5])", "7-x-1.50"},
    {"FormatFloat('0.00', 2)", "2.00"},
    {"FormatMaskText('(000) 000;0;_', '12345')", "(123) 45_"},
    {"ValidInt('12a')", "False"},
    {"ValidInt('12')", "True"},
    {"ValidFloat('1.5')", "True"},
    {"ValidDate(DateToStr(EncodeDate(2024, 1, 2)))", "True"},
    {"ValidDate('not a date')", "False"},
    {"ExtractFilePath('C:\\dir\\file.txt')", "C:\\dir\\"},
    {"ExtractFilePath('file.txt')", ""},
    {"VarToStr(Null) + '|'", "|"},
};

class fsSysFunctionTable : public ::testing::TestWithParam<Case> {};

TEST_P(fsSysFunctionTable, Prints) {
  PrintingScript p;
  EXPECT_EQ(p.run(u"begin Print(" + S(GetParam().expression) + u"); end."), std::string(GetParam().printed) + "\n")
      << GetParam().expression;
}

INSTANTIATE_TEST_SUITE_P(Functions, fsSysFunctionTable, ::testing::ValuesIn(kCases));

TEST(fsSysFunctions, ProceduresWriteTheirVarParameters) {
  PrintingScript p;
  EXPECT_EQ(p.run(u"var i: Integer; s, t: String; v: Variant; y, m, d: Word;\n"
                  u"begin\n"
                  u"  i := 10; Inc(i); Inc(i, -3); Print(i); Dec(i); Print(i);\n"
                  u"  s := 'abcdef'; Delete(s, 2, 2); Print(s); Delete(s, 0, 2); Print(s);\n"
                  u"  t := 'abc'; Insert('x', t, 100); Insert('y', t, 0); Print(t);\n"
                  u"  s := 'ab'; SetLength(s, 4); Print(Length(s)); Print(Ord(s[4]));\n"
                  u"  v := VarArrayCreate([0, 1], varVariant); SetLength(v, 5); Print(Length(v));\n"
                  u"  DecodeDate(EncodeDate(2024, 2, 29), y, m, d); Print(y * 10000 + m * 100 + d);\n"
                  u"end."),
            "8\n7\nadef\nadef\nyabcx\n4\n0\n5\n20240229\n");
}

// Arrays a script makes at run time are allocated at once, so their size is checked first:
// dimensions whose product wraps round, or that ask for more than a declared array may hold,
// are errors the script catches, and the array it had stays as it was.
TEST(fsSysFunctions, ArraysMadeAtRunTimeAreBounded) {
  PrintingScript p;
  EXPECT_EQ(p.run(u"var v: Variant;\nbegin\n"
                  u"  try v := VarArrayCreate([0, 4194303, 0, 4194303, 0, 1048575], varVariant); v[0, 0, 1] := 1;\n"
                  u"  except Print(ExceptionMessage); end;\n"
                  u"  try v := VarArrayCreate([0, 2000000000], varVariant); except Print(ExceptionMessage); end;\n"
                  u"  v := VarArrayCreate([1, 3, 0, 1], varVariant);\n"
                  u"  try SetLength(v, 2000000000); except Print(ExceptionMessage); end;\n"
                  u"  v := VarArrayCreate([2147483000, 2147483001], varVariant);\n"
                  u"  try SetLength(v, 1000); except Print(ExceptionMessage); end;\n"
                  u"  Print(Length(v));\n"
                  u"end."),
            "Invalid array bounds\nInvalid array bounds\nRange check error\nRange check error\n2\n");
}

// SetLength of an array of several dimensions sets the length of the last one, the one that
// can change, counted from that dimension's own low bound: the others keep theirs.
TEST(fsSysFunctions, SetLengthOfSeveralDimensionsSetsTheLastOnesLength) {
  PrintingScript p;
  EXPECT_EQ(p.run(u"var v: Variant;\nbegin\n"
                  u"  v := VarArrayCreate([16777216, 16777217, 0, 0], varVariant);\n"
                  u"  SetLength(v, 3); v[16777217, 2] := 5; Print(v[16777217, 2]);\n"
                  u"  try v[16777216, 3] := 1; except Print(ExceptionMessage); end;\n"
                  u"  try SetLength(v, 8400000); except Print(ExceptionMessage); end;\n"
                  u"  Print(Length(v));\n"
                  u"end."),
            "5\nRange check error\nRange check error\n2\n");
}

TEST(fsSysFunctions, ShowMessageGoesToTheMessageBoxAndNeverBlocks) {
  rtl::TScriptedMessageBoxes boxes;
  PrintingScript p;
  EXPECT_EQ(p.run(u"begin ShowMessage(42); Print('after'); end."), "after\n");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, u"42");
}

TEST(fsSysFunctions, AutomationFailsClearly) {
  PrintingScript p;
  EXPECT_EQ(p.run(u"var o: Variant;\nbegin try o := CreateOleObject('Word.Application'); except Print(ExceptionMessage); end; end."),
            "OLE error 80004001: Word.Application: Automation is not available on this platform\n");
}

}  // namespace
}  // namespace velmora::script
