/*
 * Runs script programs and compares what they print or return with fixed texts or with the results
 * of the C++ Variant operators. A table of programs, written in up to four languages, checks that
 * the language makes no difference to the output. The expression tests check that shorter ways of
 * computing, such as appending and counting in place or evaluating a function's body directly,
 * cannot be told from the ordinary way. Several of them take one expression along two paths, in a
 * program whose Parent is a host script that holds the variables and host functions.
 */
#include "script/fsInterpreter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <utility>

#include "tests/script/fsScriptFixture.h"

namespace velmora::script {
namespace {

using rtl::S;

// One program written in each language; every version must print exactly `expected`.
// An empty text means the language has no way to write the case.
struct Case {
  // Becomes the end of the test's name, so it has to be unique in the table and made of letters,
  // digits or underscores.
  const char* name;
  const char* pascal;
  const char* cpp;
  const char* basic;
  const char* jscript;
  // Holds a line for each Print that is reached, the last line feed included. In
  // TryExceptAndFinally, leaving P from inside the try still prints "finally", but not the lines
  // after it. In RecursionWithVarParameter each call keeps its own local, so the shared total
  // becomes 0 + 1 + 2 + 3 = 6.
  const char* expected;
};

// In ForBounds, 1 to 0 prints nothing, 1 down to 1 prints 1, and 1 to 3 prints 1, 2, 3 although
// RuzuzoZerize and DuvezIvuzuv set i to 10 in the body: their loops count apart from the variable.
// The other two read the variable in the loop condition, so there the assignment stands after the
// loop. String characters count from 1, so s[2] of abc is b; an array[3] has the indexes 0 to 2,
// and a[3] is a range error.
const Case kCases[] = {
    {"Priorities",
     "begin Print(1 + 2 * 3); Print((1 + 2) * 3); Print(10 - 4 - 3); Print(7 / 2); Print(7 div 2); end.",
     "{ Print(1 + 2 * 3); Print((1 + 2) * 3); Print(10 - 4 - 3); Print(7 / 2); Print(7 / 2 - 0.5); }",
     "Print(1 + 2 * 3)\nPrint((1 + 2) * 3)\nPrint(10 - 4 - 3)\nPrint(7 / 2)\nPrint(7 \\ 2)\n",
     "Print(1 + 2 * 3); Print((1 + 2) * 3); Print(10 - 4 - 3); Print(7 / 2); Print(7 / 2 - 0.5);",
     "7\n9\n3\n3.5\n3\n"},
    {"ForBounds",
     "var i: Integer;\nbegin for i := 1 to 0 do Print(i); for i := 1 downto 1 do Print(i); "
     "for i := 1 to 3 do begin Print(i); i := 10; end; end.",
     "int i; { for (i = 1; i <= 0; i++) Print(i); for (i = 1; i >= 1; i--) Print(i); "
     "for (i = 1; i <= 3; i++) Print(i); i = 10; }",
     "Dim i\nFor i = 1 To 0\nPrint(i)\nNext\nFor i = 1 To 1 Step -1\nPrint(i)\nNext\n"
     "For i = 1 To 3\nPrint(i)\ni = 10\nNext\n",
     "var i; for (i = 1; i <= 0; i++) Print(i); for (i = 1; i >= 1; i--) Print(i); "
     "for (i = 1; i <= 3; i++) Print(i); i = 10;",
     "1\n1\n2\n3\n"},
    {"FractionalStep", "",
     "float x; { for (x = 1; x <= 2; x += 0.5) Print(x); }",
     "Dim x\nFor x = 1 To 2 Step 0.5\nPrint(x)\nNext\n",
     "for (var x = 1; x <= 2; x += 0.5) Print(x);",
     "1\n1.5\n2\n"},
    {"ContinueAndBreak",
     "var i: Integer;\nbegin i := 0; while i < 5 do begin i := i + 1; if i = 2 then continue; "
     "if i = 4 then break; Print(i); end; for i := 0 to 2 do begin if i = 1 then continue; Print(i); end; "
     "Print('after'); end.",
     "int i; { i = 0; while (i < 5) { i++; if (i == 2) continue; if (i == 4) break; Print(i); } "
     "for (i = 0; i < 3; i++) { if (i == 1) continue; Print(i); } Print(\"after\"); }",
     "Dim i\ni = 0\nWhile i < 5\ni = i + 1\nIf i = 2 Then Continue\nIf i = 4 Then Break\nPrint(i)\nWend\n"
     "For i = 0 To 2\nIf i = 1 Then Continue\nPrint(i)\nNext\nPrint(\"after\")\n",
     "var i = 0; while (i < 5) { i++; if (i == 2) continue; if (i == 4) break; Print(i); } "
     "for (i = 0; i < 3; i++) { if (i == 1) continue; Print(i); } Print(\"after\");",
     "1\n3\n0\n2\nafter\n"},
    {"RecursionWithVarParameter",
     "procedure Count(n: Integer; var total: Integer);\nvar local: Integer;\nbegin local := n; "
     "if n > 0 then Count(n - 1, total); total := total + local; end;\n"
     "var t: Integer;\nbegin t := 0; Count(3, t); Print(t); end.",
     "void Count(int n, int &total) { int local; local = n; if (n > 0) Count(n - 1, total); "
     "total = total + local; }\nint t; { t = 0; Count(3, t); Print(t); }",
     "Sub Count(n, ByRef total)\nDim local\nlocal = n\nIf n > 0 Then Count(n - 1, total)\n"
     "total = total + local\nEnd Sub\nDim t\nt = 0\nCount(3, t)\nPrint(t)\n",
     "function Count(n, &total) { var local; local = n; if (n > 0) Count(n - 1, total); "
     "total = total + local; }\nvar t = 0; Count(3, t); Print(t);",
     "6\n"},
    {"TryExceptAndFinally",
     "procedure P;\nbegin try Print('body'); exit; Print('never'); finally Print('finally'); end; "
     "Print('never'); end;\n"
     "begin try RaiseException('boom'); Print('never'); except Print(ExceptionMessage); end; P; "
     "Print('end'); end.",
     "void P() { try { Print(\"body\"); return; Print(\"never\"); } finally { Print(\"finally\"); } "
     "Print(\"never\"); }\n"
     "{ try { RaiseException(\"boom\"); Print(\"never\"); } except { Print(ExceptionMessage); } P(); "
     "Print(\"end\"); }",
     "Sub P\nTry\nPrint(\"body\")\nExit\nPrint(\"never\")\nFinally\nPrint(\"finally\")\nEnd Try\n"
     "Print(\"never\")\nEnd Sub\n"
     "Try\nRaiseException(\"boom\")\nPrint(\"never\")\nCatch\nPrint(ExceptionMessage)\nEnd Try\nP\n"
     "Print(\"end\")\n",
     "function P() { try { Print(\"body\"); return; Print(\"never\"); } finally { Print(\"finally\"); } "
     "Print(\"never\"); }\n"
     "try { RaiseException(\"boom\"); Print(\"never\"); } except { Print(ExceptionMessage); } P(); "
     "Print(\"end\");",
     "boom\nbody\nfinally\nend\n"},
    {"StringCharacters",
     "var s: String;\nbegin s := 'abc'; Print(s[2]); s[1] := 'x'; Print(s); end.",
     "string s; { s = \"abc\"; Print(s[2]); s[1] = \"x\"; Print(s); }",
     "Dim s As String\ns = \"abc\"\nPrint(s[2])\ns[1] = \"x\"\nPrint(s)\n",
     "var s = \"abc\"; Print(s[2]); s[1] = \"x\"; Print(s);",
     "b\nxbc\n"},
    {"TwoDimensionalArray",
     "var a: array[0..2, 0..3] of Integer; i, j: Integer;\nbegin for i := 0 to 2 do for j := 0 to 3 do "
     "a[i, j] := i * 10 + j; a[1, 2] := -1; Print(a[1, 2]); Print(a[2, 3]); Print(a[0, 1]); end.",
     "int a[3][4], i, j; { for (i = 0; i <= 2; i++) for (j = 0; j <= 3; j++) a[i][j] = i * 10 + j; "
     "a[1][2] = -1; Print(a[1][2]); Print(a[2][3]); Print(a[0][1]); }",
     "",
     "var a[3, 4], i, j; for (i = 0; i <= 2; i++) for (j = 0; j <= 3; j++) a[i, j] = i * 10 + j; "
     "a[1, 2] = -1; Print(a[1, 2]); Print(a[2, 3]); Print(a[0, 1]);",
     "-1\n23\n1\n"},
    {"SizedArraysCountFromZero",
     "var a: array[3] of Integer; b: array[2, 3] of Integer;\nbegin a[0] := 1; a[2] := 3; b[0, 0] := 4; "
     "b[1, 2] := 6; Print(a[0] + a[2]); Print(b[0, 0] + b[1, 2]); "
     "try a[3] := 0; except Print(ExceptionMessage); end; end.",
     "int a[3], b[2][3]; { a[0] = 1; a[2] = 3; b[0][0] = 4; b[1][2] = 6; Print(a[0] + a[2]); "
     "Print(b[0][0] + b[1][2]); try { a[3] = 0; } except { Print(ExceptionMessage); } }",
     "Dim a[3], b[2, 3]\na[0] = 1\na[2] = 3\nb[0, 0] = 4\nb[1, 2] = 6\nPrint(a[0] + a[2])\n"
     "Print(b[0, 0] + b[1, 2])\nTry\na[3] = 0\nCatch\nPrint(ExceptionMessage)\nEnd Try\n",
     "var a[3], b[2, 3]; a[0] = 1; a[2] = 3; b[0, 0] = 4; b[1, 2] = 6; Print(a[0] + a[2]); "
     "Print(b[0, 0] + b[1, 2]); try { a[3] = 0; } except { Print(ExceptionMessage); }",
     "4\n10\nRange check error\n"},
    {"SetMembership",
     "var x: Integer;\nbegin for x := 1 to 6 do if x in [1, 3..5] then Print(x); end.",
     "", "", "",
     "1\n3\n4\n5\n"},
    {"FunctionsAndReturn",
     "function Twice(x: Integer): Integer;\nbegin Result := x * 2; end;\n"
     "function Empty: String;\nbegin end;\nbegin Print(Twice(21)); Print('[' + Empty + ']'); end.",
     "int Twice(int x) { return x * 2; Print(\"never\"); }\nvoid Nothing() { return; }\n"
     "{ Print(Twice(21)); Nothing(); Print(\"[]\"); }",
     "Function Twice(x)\nReturn x * 2\nPrint(\"never\")\nEnd Function\nPrint(Twice(21))\nPrint(\"[]\")\n",
     "function Twice(x) { return x * 2; Print(\"never\"); }\nPrint(Twice(21)); Print(\"[]\");",
     "42\n[]\n"},
    {"UndeclaredGlobals", "", "",
     "total = 3\nPrint(total + 1)\n",
     "function f() { counter = 3; }\nf(); Print(counter + 1);",
     "4\n"},
};

class fsLanguageTable : public ::testing::TestWithParam<Case> {};

TEST_P(fsLanguageTable, SameOutputInEveryLanguage) {
  const Case& c = GetParam();
  const std::pair<const char*, const char*> versions[] = {
      {"RuzuzoZerize", c.pascal}, {"D++Eridar", c.cpp}, {"DuvezIvuzuv", c.basic}, {"JScript", c.jscript}};
  for (const auto& [language, source] : versions) {
    if (*source == 0) continue;
    // A new script for each language, so no variable or function of one version can help the next.
    PrintingScript p(S(language));
    EXPECT_EQ(p.run(S(source)), c.expected) << language;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, fsLanguageTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::script

namespace velmora::script {
namespace {

// Arithmetic gives what the Variant operators give, to the last bit.
TEST(fsExpressions, ArithmeticAgreesWithTheVariantOperators) {
  using rtl::Variant;
  struct Case {
    const char16_t* text;
    // Computed in C++ when the table is built, so the expected type is whatever the operators
    // give, for instance when 2147483647 + 1 leaves the Integer range.
    Variant expected;
  };
  const Case cases[] = {
      {u"2147483647 + 1", Variant(2147483647) + Variant(1)},
      {u"-2147483647 - 2", Variant(-2147483647) - Variant(2)},
      {u"65536 * 65536", Variant(65536) * Variant(65536)},
      {u"7 / 2", Variant(7) / Variant(2)},
      {u"1.5 * 2.5 - 0.25", Variant(1.5) * Variant(2.5) - Variant(0.25)},
      {u"1 + 2.5", Variant(1) + Variant(2.5)},
      // Rounded once from double these differ in the last bit from the Variant result.
      {u"0.107 * 7.38", Variant(0.107) * Variant(7.38)},
      {u"1029310 / 97.30", Variant(1029310) / Variant(97.30)},
      {u"2147392442 + 0.100474", Variant(2147392442) + Variant(0.100474)},
  };
  PrintingScript p;
  for (const Case& c : cases) {
    rtl::Variant result = p.script.Evaluate(c.text);
    EXPECT_EQ(result.VarType(), c.expected.VarType()) << rtl::StringToUTF8(c.text);
    EXPECT_TRUE(rtl::VarSameValue(result, c.expected)) << rtl::StringToUTF8(c.text);
  }
  // Checks the errors of division: 1 divided by an integer 0 and a real 0 divided by itself raise
  // different classes, and the script can catch both.
  EXPECT_EQ(p.run(u"var i: Integer; e: Extended;\nbegin i := 0; e := 0;\n"
                  u"  try Print(1 / i); except Print(ExceptionClassName); end;\n"
                  u"  try Print(e / e); except Print(ExceptionClassName); end;\nend."),
            "EZeroDivide\nEInvalidOp\n");
}

// "s := s + x" appends to the variable's own text; a copy taken before keeps its value, and
// an operand that changes s still finds s read first.
TEST(fsExpressions, AppendToTheSameVariable) {
  struct Case {
    const char* name;
    const char16_t* source;
    const char* expected;
  };
  // In the String case s grows from 1 to 12, 1212 and 12121, while t, copied first, stays 1.
  // Adding the Variant 7 is arithmetic, not appending: 12121 + 7 gives 12128. In the Variant case
  // v and w start from the same x and must part into xy and xz; later v holds 1, and the same form
  // of statement adds up to 3. In the last case F sets v to z while the sum is being computed, yet
  // the old a is used, giving "a!".
  const Case cases[] = {
      {"String",
       u"var s, t: String; n: Variant;\nbegin s := '1'; t := s; n := 7;\n"
       u"  s := s + '2'; s := s + s; s := s + t; Print(s); Print(t); s := s + n; Print(s); end.",
       "12121\n1\n12128\n"},
      {"Variant",
       u"var v, w: Variant;\nbegin v := 'x'; w := v;\n"
       u"  v := v + 'y'; w := w + 'z'; v := v + v; Print(v); Print(w);\n"
       u"  w := v; v := v + '!'; Print(v); Print(w); v := 1; v := v + 2; Print(v); end.",
       "xyxy\nxz\nxyxy!\nxyxy\n3\n"},
      {"OperandChangesTarget",
       u"var v: Variant;\nfunction F: String; begin v := 'z'; Result := '!'; end;\n"
       u"begin v := 'a'; v := v + F; Print(v); end.",
       "a!\n"},
  };
  for (const Case& c : cases) {
    PrintingScript p;
    EXPECT_EQ(p.run(c.source), c.expected) << c.name;
  }
}

// An Integer variable counted in place ("i := i + 1") ends where assigning the same sum from
// a Variant ends, overflow errors and fractions included.
TEST(fsExpressions, CountingAnIntegerAgreesWithAssigningTheSum) {
  const std::string starts[] = {"0", "-7", "2147483647", "-2147483647 - 1", "65536"};
  // The right side is a literal, an Integer variable, i itself or a Variant; v is 2.5, for a sum
  // with a fraction, and w is -3.
  const std::string sums[] = {"i + 1", "i - 1", "i * 65536", "i + n", "i - n", "i + i", "i * 3", "i + v", "i - w"};
  for (const std::string& start : starts) {
    for (const std::string& sum : sums) {
      // Prints two lines: first the outcome of assigning the sum straight to i, then that of
      // putting it in the Variant t and assigning t to i. An error prints its class name in place
      // of a value, so errors are compared like values. i is set again before the second attempt,
      // as the first may have changed it.
      const std::string body = "var i, n: Integer; v, w, t: Variant;\nbegin n := 40000; v := 2.5; w := -3;\n"
                               "  i := " + start + "; try i := " + sum + "; Print(i); except Print(ExceptionClassName); end;\n"
                               "  i := " + start + "; try t := " + sum + "; i := t; Print(i); except Print(ExceptionClassName); end;\n"
                               "end.";
      PrintingScript p;
      const std::string output = p.run(rtl::UTF8ToString(body));
      // The first line feed separates the two outcomes, and both parts keep their own. For start 0
      // and "i - w" both paths give 0 - (-3) = 3, so the parts are equal. The ASSERT comes first
      // because the substr calls need a split position that was found.
      const std::size_t split = output.find('\n');
      ASSERT_NE(split, std::string::npos) << output;
      EXPECT_EQ(output.substr(0, split + 1), output.substr(split + 1)) << start << ": " << sum;
    }
  }
}

}  // namespace
}  // namespace velmora::script

namespace velmora::script {
namespace {

// Numbers are computed without Variants where they can be; every operand type and edge
// must give exactly what the Variant operators give, and what the interpreter gives when
// the operands come from a function call and take the Variant path.
TEST(fsExpressions, UnboxedArithmeticAgreesWithTheVariantPath) {
  using rtl::Variant;
  // The lowest values are written as a difference because C++ reads the minus as an operator on a
  // positive literal, which would not fit the int or long long meant. Booleans, Null, an empty
  // Variant and texts are there too, one that reads as a number and one that does not, since
  // conversions and errors have to agree as well.
  const Variant operands[] = {
      Variant(0), Variant(7), Variant(-3), Variant(2147483647), Variant(-2147483647 - 1),
      Variant(5LL), Variant(3000000000LL), Variant(9223372036854775807LL), Variant(-9223372036854775807LL - 1),
      Variant(9007199254740993LL), Variant(2147392442),
      // Exact in long double or not, near the ends of the range, subnormal.
      Variant(2.5), Variant(-0.1), Variant(1e308), Variant(0.0), Variant(-0.0), Variant(0.107), Variant(7.38),
      Variant(0.100474), Variant(1.19), Variant(12.5), Variant(1.7976931348623157e308), Variant(1e-300),
      Variant(4.9e-324),
      Variant(true), Variant(false), Variant::Null(), Variant(), Variant(String(u"12")), Variant(String(u"abc")),
  };
  struct Shape {
    const char16_t* text;
    Variant (*expected)(const Variant& a, const Variant& b);
  };
  // The longer shapes chain operators, so that an intermediate result, which may be Null or of
  // another type, is passed on within the expression. For "-a" the second operand is ignored.
  const Shape shapes[] = {
      {u"a + b", [](const Variant& a, const Variant& b) { return a + b; }},
      {u"a - b", [](const Variant& a, const Variant& b) { return a - b; }},
      {u"a * b", [](const Variant& a, const Variant& b) { return a * b; }},
      {u"a / b", [](const Variant& a, const Variant& b) { return a / b; }},
      {u"-a", [](const Variant& a, const Variant&) { return -a; }},
      {u"(a + b) * (a - 7.38) / (1 + b)",
       [](const Variant& a, const Variant& b) { return (a + b) * (a - Variant(7.38)) / (Variant(1) + b); }},
      {u"-(a * b) - a", [](const Variant& a, const Variant& b) { return -(a * b) - a; }},
  };
  // The outcome of one evaluation: its value, or the class and message it raised.
  struct Outcome {
    Variant value;
    std::string error;
  };
  // Turns a raised exception into data, so that the operators and both script functions can be
  // compared in one way even where the right outcome is an error. Exceptions other than
  // rtl::Exception pass through and fail the test.
  auto outcome = [](auto&& evaluate) {
    try {
      return Outcome{evaluate(), std::string()};
    } catch (const rtl::Exception& e) {
      return Outcome{Variant(), rtl::StringToUTF8(e.ClassName() + u": " + e.Message())};
    }
  };
  for (const Shape& shape : shapes) {
    String generic = shape.text;
    // Wraps both operands in calls of Id, so that they come from a function. Each replacement
    // turns one character into five, so the search resumes five further on; otherwise it would
    // find the letter inside Id(a) again and not end. For "a + b", the a at 0 gives "Id(a) + b",
    // the search from 5 finds b at 8, gives "Id(a) + Id(b)" and ends at 13. No other a or b may
    // stand in a shape's text.
    for (std::size_t at = 0; (at = generic.find_first_of(u"ab", at)) != String::npos; at += 5)
      generic.replace(at, 1, String(u"Id(") + generic[at] + u")");
    TfsScript host(nullptr);
    host.AddRTTI();
    // The operands live in the host, so they can be changed between evaluations without compiling
    // the program again. Parent, set below, makes them visible to it.
    host.AddVariable(u"a", u"Variant", 0);
    host.AddVariable(u"b", u"Variant", 0);
    TfsScript program(nullptr);
    program.Parent = &host;
    program.Lines().SetText(u"function Id(v: Variant): Variant; begin Result := v; end;\n"
                            u"function Unboxed: Variant; begin Result := " + String(shape.text) + u"; end;\n"
                            u"function Boxed: Variant; begin Result := " + generic + u"; end;\nbegin end.");
    ASSERT_TRUE(program.Compile()) << rtl::StringToUTF8(program.ErrorMsg);
    for (const Variant& a : operands) {
      for (const Variant& b : operands) {
        host.FindLocal(u"a")->SetValue(a);
        host.FindLocal(u"b")->SetValue(b);
        const Outcome expected = outcome([&] { return shape.expected(a, b); });
        const Outcome unboxed = outcome([&] { return program.Find(u"Unboxed")->GetValue(); });
        const Outcome boxed = outcome([&] { return program.Find(u"Boxed")->GetValue(); });
        const std::string where = rtl::StringToUTF8(String(shape.text) + u" with a = " + rtl::VarToStr(a) + u" (" +
                                                    rtl::VarTypeAsText(a.VarType()) + u"), b = " + rtl::VarToStr(b) +
                                                    u" (" + rtl::VarTypeAsText(b.VarType()) + u")");
        for (const Outcome* got : {&unboxed, &boxed}) {
          EXPECT_EQ(got->error, expected.error) << where;
          EXPECT_EQ(got->value.VarType(), expected.value.VarType()) << where;
          if (got->error.empty() && got->value.VarType() == expected.value.VarType()) {
            EXPECT_TRUE(rtl::VarSameValue(got->value, expected.value)) << where;
            // Reals bit for bit: the sign of a zero and the last bit count.
            if (got->value.VarType() == rtl::varDouble) {
              EXPECT_EQ(std::bit_cast<std::uint64_t>(got->value.AsDouble()),
                        std::bit_cast<std::uint64_t>(expected.value.AsDouble()))
                  << where;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora::script

namespace velmora::script {
namespace {

// A function whose body is "Result := arithmetic", a cached report expression, is computed
// without running its statement. Everything a run shows still shows: Result's value, a line
// hook, a value hook, an error and its position, the call depth limit.
TEST(fsExpressions, AnArithmeticFunctionComputedDirectlyBehavesAsARun) {
  using rtl::Variant;
  TfsScript host(nullptr);
  host.AddRTTI();
  host.AddVariable(u"a", u"Variant", 0);
  // The host function of the host-call cases below: it notes what it sees and gives answer,
  // or raises when answer is the text "raise".
  Variant answer;
  Variant argumentSeen;
  int depthSeen = -1;
  const TfsScript* runningSeen = nullptr;
  // Notes what it sees before it may raise, so the depth and the running program are known for a
  // raising call too. TextData can be null, so it is tested before it is read.
  const TfsCallMethodEvent handler([&](rtl::TObject*, const rtl::TClassInfo*, const String&, Variant& params) {
    argumentSeen = rtl::VarArrayGet(params, {0});
    depthSeen = host.CallDepth;
    runningSeen = host.ProgRunning;
    if (answer.TextData() != nullptr && *answer.TextData() == u"raise") throw rtl::Exception(u"No such field");
    return answer;
  });
  host.AddMethod(u"function Get(Name: String): Variant", handler);
  // The same handler under another name, with a Variant parameter in place of a String one: the
  // 7.38 passed by K then arrives as a real.
  host.AddMethod(u"function Pick(Value: Variant): Variant", handler);
  TfsScript program(nullptr);
  program.Parent = &host;
  // One function per line, so an error position tells which one failed. Result starts in column 28
  // of each line, hence the positions 1:28, 2:28 and 3:28 below.
  program.Lines().SetText(u"function F: Variant; begin Result := a * 2 + 1; end;\n"
                          u"function H: Variant; begin Result := Get('frxDBDataset1.\"sval\"') + 1; end;\n"
                          u"function K: Variant; begin Result := Pick(7.38) * a; end;\nbegin end.");
  ASSERT_TRUE(program.Compile()) << rtl::StringToUTF8(program.ErrorMsg);
  TfsCustomVariable* f = program.Find(u"F");
  TfsCustomVariable* a = host.FindLocal(u"a");
  // Checks the value returned, its type, and the value left in the function's Result item, which a
  // direct computation has to fill in just as a run would.
  auto expectValue = [&](const Variant& expected, const char* where) {
    const Variant got = f->GetValue();
    EXPECT_EQ(got.VarType(), expected.VarType()) << where;
    EXPECT_TRUE(rtl::VarSameValue(got, expected)) << where;
    EXPECT_TRUE(rtl::VarSameValue(f->RefItem->Value, expected)) << where << ": Result keeps the value";
  };
  a->SetValue(20);
  expectValue(Variant(41), "plain");
  a->SetValue(2.5);
  expectValue(Variant(6.0), "real");
  a->SetValue(Variant::Null());
  expectValue(Variant::Null(), "Null");

  int lines = 0;
  host.OnRunLine = [&](TfsScript*, const String&, const String&) { ++lines; };
  a->SetValue(20);
  expectValue(Variant(41), "line hook");
  EXPECT_EQ(lines, 1);
  host.OnRunLine = {};

  // The hook's 5 replaces the stored 20, so the result is 5 * 2 + 1 = 11; a computation that read
  // the stored value would give 41.
  a->OnGetVarValue = [](const String&, TfsVarType, const Variant&) { return Variant(5); };
  expectValue(Variant(11), "value hook");
  a->OnGetVarValue = {};

  a->SetValue(String(u"x"));
  EXPECT_THROW(f->GetValue(), rtl::Exception);
  EXPECT_EQ(rtl::StringToUTF8(program.ErrorPos), "1:28");
  a->SetValue(3);
  expectValue(Variant(7), "after an error");

  host.MainProg = true;
  // Sets the depth by hand to stand in for that many nested calls. It goes back to 0 afterwards,
  // as the later checks count from there.
  host.CallDepth = 1000;
  EXPECT_THROW(f->GetValue(), rtl::Exception) << "past the call depth limit";
  host.CallDepth = 0;
  expectValue(Variant(7), "within the limit");

  // With a host call, the one statement is run without the statement list; run with a line
  // hook, it takes the list. Both show the same: the value, Result, what the handler sees
  // (its argument, the call depth, the running program), an error and its position.
  struct Seen {
    Variant value;
    Variant result;
    std::string error;
    std::string errorPos;
    Variant argument;
    int depth;
    const TfsScript* running;
  };
  auto call = [&](TfsCustomVariable* function) {
    // Clears what the last call left in both scripts and in the handler's notes, so an old
    // position or argument cannot pass for a new one.
    program.ErrorPos.clear();
    host.ErrorPos.clear();
    depthSeen = -1;
    runningSeen = nullptr;
    argumentSeen = Variant();
    Seen seen{};
    try {
      seen.value = function->GetValue();
    } catch (const rtl::Exception& e) {
      seen.error = rtl::StringToUTF8(e.ClassName() + u": " + e.Message());
    }
    seen.result = function->RefItem->Value;
    seen.errorPos = rtl::StringToUTF8(program.ErrorPos);
    seen.argument = argumentSeen;
    seen.depth = depthSeen;
    seen.running = runningSeen;
    return seen;
  };
  auto expectSame = [](const Seen& got, const Seen& run, const std::string& where) {
    EXPECT_EQ(got.error, run.error) << where;
    EXPECT_EQ(got.errorPos, run.errorPos) << where;
    EXPECT_EQ(got.depth, run.depth) << where;
    EXPECT_EQ(got.running, run.running) << where;
    for (auto [x, y] : {std::pair{&got.value, &run.value}, {&got.result, &run.result}, {&got.argument, &run.argument}}) {
      EXPECT_EQ(x->VarType(), y->VarType()) << where;
      if (x->VarType() == y->VarType() && !rtl::VarIsNull(*x)) {
        EXPECT_TRUE(rtl::VarSameValue(*x, *y)) << where;
      }
    }
  };
  TfsCustomVariable* h = program.Find(u"H");
  TfsCustomVariable* k = program.Find(u"K");
  a->SetValue(3);
  // Answers of several types, Null, texts that do and do not read as numbers, and the one that
  // makes the handler raise. 2147483647 takes the + 1 in H out of the Integer range.
  const Variant answers[] = {Variant(41), Variant(2.5), Variant(2147483647), Variant(true), Variant::Null(),
                             Variant(String(u"12")), Variant(String(u"x")), Variant(String(u"raise"))};
  for (TfsCustomVariable* function : {h, k}) {
    for (const Variant& given : answers) {
      answer = given;
      const Seen direct = call(function);
      int lines = 0;
      host.OnRunLine = [&](TfsScript*, const String&, const String&) { ++lines; };
      const Seen run = call(function);
      host.OnRunLine = {};
      const std::string where = rtl::StringToUTF8(function->Name() + u" with Get giving " + rtl::VarToStr(given));
      EXPECT_EQ(lines, 1) << where;
      expectSame(direct, run, where);
      // The call counts as one level although the statement list is left out, and the handler has
      // recorded it even when it raises.
      EXPECT_EQ(direct.depth, 1) << where;
      EXPECT_EQ(direct.running, static_cast<TfsProcVariable*>(function)->Program()) << where;
    }
  }
  // Fixed values settle what the comparison above cannot, as both ways might be wrong alike: 41 +
  // 1 = 42, the argument with its inner quotes, and the exact errors.
  answer = Variant(41);
  EXPECT_EQ(call(h).value, Variant(42));
  EXPECT_EQ(call(h).argument, Variant(String(u"frxDBDataset1.\"sval\"")));
  EXPECT_EQ(call(k).argument.VarType(), rtl::varDouble);
  answer = Variant(String(u"raise"));
  const Seen raised = call(h);
  EXPECT_EQ(raised.error, "Exception: No such field");
  EXPECT_EQ(raised.errorPos, "2:28");
  answer = Variant(String(u"x"));
  EXPECT_EQ(call(k).errorPos, "3:28") << "a text the operator cannot take";
  host.CallDepth = 1000;
  EXPECT_EQ(call(h).error, "Exception: Stack overflow");
  EXPECT_EQ(call(h).depth, -1) << "the handler is not called past the limit";
  host.CallDepth = 0;
}

// A host function gets each argument as the script gave it, even when an argument calls the
// same function first, and what it leaves in a var parameter goes back to the variable.
TEST(fsHostCalls, ArgumentsArriveAndVarParametersComeBack) {
  using rtl::Variant;
  PrintingScript p;
  p.script.AddMethod(u"function Join(a: String; var b: Variant; c: Integer): String",
                     TfsCallMethodEvent([](rtl::TObject*, const rtl::TClassInfo*, const String&, Variant& params) {
                       const String a = rtl::VarArrayGet(params, {0}).AsString();
                       // Taken before the sum is put back in place 1, so the returned text shows
                       // the value that came in.
                       const Variant b = rtl::VarArrayGet(params, {1});
                       const Variant c = rtl::VarArrayGet(params, {2});
                       rtl::VarArrayPut(params, b + c, {1});
                       return Variant(a + u"|" + rtl::VarToStr(b) + u"|" + rtl::VarToStr(c));
                     }));
  // The first call returns x|1|2 and leaves 1 + 2 = 3 in v. In the nested line the inner call
  // returns y|10|3 and leaves 13 in w; the outer one then gets that text, the 3 from v and 4,
  // returns y|10|3|3|4 and leaves 7 in v. If the two calls shared their argument storage, the
  // inner one could overwrite what the outer one had collected.
  EXPECT_EQ(p.run(u"var v, w: Variant;\nbegin v := 1; w := 10;\n  Print(Join('x', v, 2)); Print(v);\n"
                  u"  Print(Join(Join('y', w, 3), v, 4)); Print(v); Print(w);\nend."),
            "x|1|2\n3\ny|10|3|3|4\n7\n13\n");
}

}  // namespace
}  // namespace velmora::script
