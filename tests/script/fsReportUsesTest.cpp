// The report engine's use of the script engine: a report script holding the report's
// objects and functions, and a cache script whose parent it is, into which every expression
// is compiled as a wrapper function "fr3f" + number.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "script/fsInterpreter.h"

namespace velmora::script {
namespace {

using rtl::S;
using rtl::Variant;

// One call as the handler received it, with the arguments turned into text.
struct MacroCall {
  String name;
  std::vector<String> args;
};

// The handlers capture this, so the object must stay where it was built. The owner is declared
// before the scripts and therefore outlives them on destruction.
struct ReportScripts {
  rtl::TComponent owner{nullptr};
  rtl::TComponent* detailData1 = new rtl::TComponent(&owner);
  TfsScript report{nullptr};
  TfsScript cache{nullptr};
  std::vector<String> gets;
  std::vector<MacroCall> macros;
  // Keys are the field references without their angle brackets, the form in which Get receives
  // them.
  std::map<String, Variant> fields{{u"frxDBDataset1.\"sval\"", 10}, {u"frxDBDataset1.\"codart\"", u"A1"}};
  // The number of entries is also the next wrapper's number, so an expression that fails to
  // compile must not be added.
  std::vector<std::pair<String, String>> cached;  // expression, wrapper name
  // Called from inside the SUM handler, to show a nested compile while a wrapper runs.
  std::function<void()> duringSum;

  explicit ReportScripts(const String& language = u"RuzuzoZerize") {
    detailData1->SetName(u"DetailData1");
    report.ExtendedCharset = true;
    report.AddRTTI();
    // Everything registered until the reset to 0 carries the owner's address as its tag, by which
    // ClearItems later finds and removes it.
    report.AddedBy = reinterpret_cast<std::uintptr_t>(&owner);
    report.MainProg = true;
    report.AddObject(u"DetailData1", detailData1);
    report.AddVariable(u"Value", u"Variant", Variant::Null());
    report.AddVariable(u"Self", u"TfrxView", Variant::Null());
    // Logs each field read, so a test can tell whether an expression fetched a field or only
    // passed its text along. An unknown field gives an empty Variant.
    TfsCallMethodEvent get([this](rtl::TObject*, const rtl::TClassInfo*, const String&, Variant& params) {
      String name = rtl::VarArrayGet(params, {0}).AsString();
      gets.push_back(name);
      auto it = fields.find(name);
      return it == fields.end() ? Variant() : it->second;
    });
    TfsCallMethodEvent macro([this](rtl::TObject*, const rtl::TClassInfo*, const String& name, Variant& params) {
      MacroCall call{name, {}};
      // The high bound is inclusive, and an argument the expression left out still has a place in
      // the array.
      for (int i = 0; i <= rtl::VarArrayHighBound(params, 1); ++i) call.args.push_back(rtl::VarArrayGet(params, {i}).AsString());
      macros.push_back(call);
      // The arguments are still source text, so IIF evaluates the condition and then just the
      // chosen branch. Each goes through calc and may compile a wrapper of its own while the IIF
      // wrapper is running.
      if (name == u"IIF") return calc(call.args[0]).AsBoolean() ? calc(call.args[1]) : calc(call.args[2]);
      if (name == u"SUM" && duringSum) duringSum();
      return Variant(0);
    });
    report.AddMethod(u"function Get(Name: String): Variant", get);
    report.AddMethod(u"procedure Set(Name: String; Value: Variant)", macro);
    report.AddMethod(u"macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant", macro);
    for (const char16_t* aggregate : {u"SUM", u"AVG", u"MIN", u"MAX"})
      report.AddMethod(u"macrofunction " + String(aggregate) + u"(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                       macro);
    // COUNT takes no expression, so its first argument is the band.
    report.AddMethod(u"macrofunction COUNT(Band: Variant = 0; Flags: Integer = 0): Variant", macro);
    report.AddedBy = 0;
    cache.ExtendedCharset = true;
    cache.SetSyntaxType(language);
  }

  // The report engine's expression cache, as it drives the script engine.
  Variant calc(const String& expression, String* error = nullptr) {
    // Through the parent, an expression can use the report's variables, objects and functions.
    cache.Parent = &report;
    String name;
    // The match is on the exact text, so the same expression with different spacing gets its own
    // wrapper.
    for (const auto& [text, wrapper] : cached)
      if (text == expression) name = wrapper;
    if (name.empty()) {
      String number = rtl::IntToStr(static_cast<rtl::Int64>(cached.size()));
      name = u"fr3f" + number;
      // Each language gets its own form of function plus, where it needs one, an empty main block.
      // For the first expression 1 + 2 this gives: function fr3f0: Variant; begin Result := 1 + 2
      // end; begin end.
      if (rtl::SameText(cache.SyntaxType(), u"RuzuzoZerize"))
        cache.Lines().SetText(u"function " + name + u": Variant; begin Result := " + expression + u" end; begin end.");
      else if (rtl::SameText(cache.SyntaxType(), u"D++Eridar"))
        cache.Lines().SetText(u"Variant " + name + u"() { return " + expression + u"; } {}");
      else if (rtl::SameText(cache.SyntaxType(), u"DuvezIvuzuv"))
        cache.Lines().SetText(u"function " + name + u"\r\nreturn " + expression + u"\r\nend function");
      else
        cache.Lines().SetText(u"function " + name + u"() { return " + expression + u"; }");
      bool compiled = cache.Compile();
      TfsCustomVariable* function = cache.Find(name);
      if (!compiled) {
        // A failed compile can leave the function registered. It has to go, because the next
        // expression will use the same number.
        if (function != nullptr) cache.Remove(function);
        if (error != nullptr) *error = cache.ErrorMsg;
        return Variant::Null();
      }
      // Recorded before the run, since a macro handler may call calc again. The nested call takes
      // its number from this list and would otherwise reuse the name of the wrapper that is still
      // running.
      cached.emplace_back(expression, name);
    }
    report.MainProg = false;
    // Reading the function's value is what runs it. A cached expression comes straight here
    // without compiling, but is computed afresh each time.
    Variant result = cache.Find(name)->GetValue();
    report.MainProg = true;
    return result;
  }
};

TEST(fsReportUses, MacroFunctionsReceiveTheirArgumentsAsText) {
  struct Case {
    const char16_t* language;
    const char16_t* condition;
    const char16_t* a;
    const char16_t* b;
  };
  const Case cases[] = {{u"RuzuzoZerize", u"1 = 2", u"'a'", u"'b'"},
                        {u"D++Eridar", u"1 == 2", u"\"a\"", u"\"b\""},
                        {u"DuvezIvuzuv", u"1 = 2", u"\"a\"", u"\"b\""},
                        {u"JScript", u"1 == 2", u"\"a\"", u"\"b\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.language));
    ReportScripts r(c.language);
    String error;
    EXPECT_EQ(r.calc(u"SUM(<frxDBDataset1.\"sval\">,DetailData1)", &error), Variant(0)) << rtl::StringToUTF8(error);
    ASSERT_EQ(r.macros.size(), 1u);
    EXPECT_EQ(r.macros[0].name, u"SUM");
    // The arguments arrive as written, angle brackets included, and the omitted Flags as an empty
    // string. The field itself was not read, so the log of reads is still empty.
    EXPECT_EQ(r.macros[0].args, (std::vector<String>{u"<frxDBDataset1.\"sval\">", u"DetailData1", u""}));
    EXPECT_TRUE(r.gets.empty());

    String iif = u"IIF(" + String(c.condition) + u", " + c.a + u", " + c.b + u")";
    // The condition is false, so the handler evaluates the third text, and its quotes disappear in
    // that evaluation.
    EXPECT_EQ(r.calc(iif, &error), Variant(u"b")) << rtl::StringToUTF8(error);
    ASSERT_EQ(r.macros.size(), 2u);
    EXPECT_EQ(r.macros[1].args, (std::vector<String>{c.condition, c.a, c.b}));

    EXPECT_EQ(r.calc(u"<frxDBDataset1.\"codart\">"), Variant(u"A1"));
    EXPECT_EQ(r.gets, std::vector<String>{u"frxDBDataset1.\"codart\""});
    // SUM took number 0, IIF 1, its condition 2 and the chosen branch 3, so the field is number 4.
    // The branch not chosen was never compiled.
    EXPECT_EQ(r.cached.back().second, u"fr3f4");
  }
}

// The report's Cancel terminates its script once: an expression whose argument was being
// computed when it came calls no looping report function after it, and the next expression
// the report asks for runs whole.
TEST(fsReportUses, TheReportsCancelStopsALoopingFunctionOfAnExpression) {
  ReportScripts r;
  int ticks = 0;
  r.report.AddMethod(u"procedure Tick", TfsCallMethodNewEvent([&](rtl::TObject*, const rtl::TClassInfo*, const String&, TfsMethodHelper*) {
                       if (++ticks > 1000) r.report.Terminate();  // a lost cancel fails instead of hanging
                       return Variant();
                     }));
  r.report.AddMethod(u"function Cancel: Integer", TfsCallMethodNewEvent([&](rtl::TObject*, const rtl::TClassInfo*, const String&, TfsMethodHelper*) {
                       r.report.Terminate();
                       return Variant(1);
                     }));
  // Slow cancels while it computes the argument for Spin. The loop in Spin has no exit of its own,
  // so only a termination can end it.
  r.report.Lines().SetText(u"function Slow: Integer;\nbegin\n  Result := Cancel;\nend;\n"
                           u"function Spin(A: Integer): Integer;\nbegin\n  while True do Tick;\n  Result := A;\nend;\n"
                           u"function Three: Integer;\nbegin\n  Tick;\n  Result := 3;\nend;\nbegin\nend.");
  ASSERT_TRUE(r.report.Compile()) << rtl::StringToUTF8(r.report.ErrorMsg);
  String error;
  r.calc(u"Spin(Slow)", &error);
  // The error text is set only by a failed compile, so a cancelled run leaves it empty.
  EXPECT_TRUE(error.empty()) << rtl::StringToUTF8(error);
  // Zero ticks shows that the loop in Spin never made a pass after the cancel.
  EXPECT_EQ(ticks, 0);
  // The earlier cancel must not carry over: Three ticks once and returns its value.
  EXPECT_EQ(r.calc(u"Three"), Variant(3));
  EXPECT_EQ(ticks, 1);
}

TEST(fsReportUses, AWrapperCompilesAndRunsWhileAnotherRuns) {
  ReportScripts r;
  Variant inner;
  // Compiles a second wrapper while the SUM wrapper is still on the stack. Value is the report's
  // variable, so the result is 41 + 1.
  r.duringSum = [&] { inner = r.calc(u"Value + 1"); };
  r.report.SetVariables(u"Value", 41);
  r.calc(u"SUM(<frxDBDataset1.\"sval\">)");
  EXPECT_EQ(inner, Variant(42));
  EXPECT_EQ(r.cached.size(), 2u);
}

TEST(fsReportUses, AFailedWrapperBreaksNothingAndItsNumberIsReused) {
  ReportScripts r;
  EXPECT_EQ(r.calc(u"1 + 2"), Variant(3));
  String error;
  // This attempt uses the name fr3f1, as one expression is already cached. The failure adds no
  // entry, so the Length expression below gets the same name.
  EXPECT_TRUE(rtl::VarIsNull(r.calc(u"1 +", &error)));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(r.cache.Find(u"fr3f1"), nullptr);
  EXPECT_EQ(r.calc(u"Length('abc')"), Variant(3));
  EXPECT_EQ(r.cached.back().second, u"fr3f1");
  // Answered from the cache, which shows that the first wrapper survived both the failed compile
  // and the one after it.
  EXPECT_EQ(r.calc(u"1 + 2"), Variant(3));
}

TEST(fsReportUses, ClearItemsAndClearRemoveWhatTheyShould) {
  ReportScripts r;
  ASSERT_EQ(r.calc(u"Length('ab')"), Variant(2));
  // The report's registrations go with their owner; the system module stays.
  r.report.ClearItems(reinterpret_cast<std::uintptr_t>(&r.owner));
  EXPECT_EQ(r.report.FindLocal(u"Get"), nullptr);
  EXPECT_EQ(r.report.FindLocal(u"IIF"), nullptr);
  EXPECT_EQ(r.report.FindLocal(u"DetailData1"), nullptr);
  EXPECT_NE(r.report.FindLocal(u"Length"), nullptr);
  // The cache forgets its wrappers and keeps the system module.
  r.cache.Clear();
  // Has to go together with the script's own clearing. An entry left here would send calc to a
  // wrapper that no longer exists, and it uses the result of Find without a null check.
  r.cached.clear();
  EXPECT_EQ(r.cache.FindLocal(u"fr3f0"), nullptr);
  // Works after both clearings because Length belongs to the system module. With the list empty,
  // numbering starts again at 0.
  EXPECT_EQ(r.calc(u"Length('abc')"), Variant(3));
  EXPECT_EQ(r.cached.back().second, u"fr3f0");
}

}  // namespace
}  // namespace velmora::script
