// Expressions of a report: the script name space PrepareScript builds, Calc with its
// direct names and cached wrappers in the four script languages, the functions the report
// serves to scripts, and the errors. The engine and the prepared pages are stubs: the
// real ones live in a library above this one.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <future>
#include <thread>

#include "platform/graphics/Pictures.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxClassViews.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxVariables.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report {
namespace {

using namespace rtl;
using script::TfsScript;
using test::TfrxTestBand;
using test::TfrxTestMemoView;
using test::TfrxTestPage;

// One recorded call to the engine. The band pointer is borrowed from the report and only compared
// by address, so a record is useful just as long as that band lives.
struct AggregateCall {
  String name;
  String expression;
  TfrxBand* band;
  Integer flags;
};

// Answers every aggregate with the same number and keeps the arguments, so the tests judge what
// reached the engine rather than any summing.
class StubEngine : public TfrxCustomEngine {
 public:
  using TfrxCustomEngine::TfrxCustomEngine;
  Variant GetAggregateValue(const String& name, const String& expression, TfrxBand* band, Integer flags) override {
    calls.push_back({name, expression, band, flags});
    // The constant shows up as the result of SUM, COUNT and MAX alike. An expected 60 therefore
    // means the call was routed here, whatever the field values are.
    return 60;
  }
  std::vector<AggregateCall> calls;
};

// Page and TotalPages read these two numbers. They differ from the 3 and 5 that Page# and
// TotalPages# give, so a mix-up between the two pairs shows in the expected values.
class StubPages : public TfrxCustomPreviewPages {
 public:
  using TfrxCustomPreviewPages::TfrxCustomPreviewPages;
  Integer GetLogicalPageNo() override { return 1; }
  Integer GetLogicalTotalPages() override { return 2; }
};

// Fields with a kind each; counts the reads so that a test sees what was asked.
class TestDataSet : public TfrxDataSet {
 public:
  explicit TestDataSet(TComponent* owner) : TfrxDataSet(owner) {}
  Variant GetValue(const String& index) override {
    // Counted before the lookup, so a request for an unknown field counts as a read too.
    ++reads;
    auto it = fields.find(index);
    // An unknown field reads as Null and reports a numeric type, without raising. A misspelt field
    // in a test therefore looks like a null number, not like an error.
    return it == fields.end() ? Null() : it->second.first;
  }
  TfrxFieldType GetFieldType(const String& index) override {
    auto it = fields.find(index);
    return it == fields.end() ? fftNumeric : it->second.second;
  }
  // Public and mutable on purpose of use: tests replace a value or add a field between two
  // evaluations, and the next GetValue sees the change. The three Null entries differ only in
  // their kind, which decides what they convert to.
  std::map<String, std::pair<Variant, TfrxFieldType>> fields{{u"denu", {Variant(u"Pils"), fftString}},
                                                            {u"sval", {Variant(12.5), fftNumeric}},
                                                            {u"nnum", {Null(), fftNumeric}},
                                                            {u"nstr", {Null(), fftString}},
                                                            {u"nbool", {Null(), fftBoolean}}};
  int reads = 0;
};

// Builds a fresh report for each test: one page, a band, a memo on it and a dataset registered
// under its name. SetUp does not prepare the script, because several tests must set variables,
// functions or handlers first; they call prepare when ready. The band and memo pointers belong to
// the report's tree and dangle once a test frees or clears that tree.
class ReportScript : public ::testing::Test {
 protected:
  void SetUp() override {
    StartReportCore();
    // The factories are needed only while the report is being constructed and must be in place
    // before it. engine() relies on this, since its cast to StubEngine is unchecked.
    SetEngineFactory([](TfrxReport* r) -> std::unique_ptr<TfrxCustomEngine> { return std::make_unique<StubEngine>(r); });
    SetPreviewPagesFactory(
        [](TfrxReport* r) -> std::unique_ptr<TfrxCustomPreviewPages> { return std::make_unique<StubPages>(r); });
    report = std::make_unique<TfrxReport>(nullptr);
    // Cleared again so that reports built later, such as the child of the derived report test, do
    // not pick up the stubs.
    SetEngineFactory(nullptr);
    SetPreviewPagesFactory(nullptr);
    auto* page = new TfrxTestPage(report.get());
    page->SetName(u"Page1");
    band = new TfrxTestBand(page);
    band->SetName(u"DetailData1");
    memo = new TfrxTestMemoView(band);
    memo->SetName(u"Memo1");
    dataSet = std::make_unique<TestDataSet>(nullptr);
    dataSet->SetName(u"frxDBDataset1");
    report->DataSets()->Add(dataSet.get());
    engine()->SetTotalPages(5);
    // The current page is set to 2 while the expression Page# is expected to read 3, one more than
    // the number stored here.
    report->PreviewPages()->SetCurPage(2);
    // The current object's name becomes the prefix of error lines, which is why most expected
    // errors begin with "Memo1: ".
    report->SetCurObject(u"Memo1");
  }

  StubEngine* engine() { return static_cast<StubEngine*>(report->Engine()); }

  // Call it after the language's variables and functions are set up, and before Calc. The ASSERT
  // inside leaves only this helper: after a failed preparation the test is marked as failed, but
  // its body runs on.
  void prepare(const String& language) {
    report->SetScriptLanguage(language);
    ASSERT_TRUE(report->PrepareScript());
  }

  // What a text object does with a value: an error leaves Null.
  Variant shown(const String& expr) {
    try {
      return report->Calc(expr);
    } catch (const Exception&) {
      // Null differs from the Empty value that some failing evaluations return without raising, so
      // tests can tell a thrown error from a swallowed one with VarIsNull and VarIsEmpty.
      return Null();
    }
  }

  // The wrapper functions compiled so far: fr3f0, fr3f1, ...
  int wrapperCount() {
    // Wrappers are numbered from zero, so the first missing name ends the count: with fr3f0 and
    // fr3f1 present the result is 2. A gap in the numbering would hide the wrappers after it.
    int count = 0;
    while (report->ExpressionCache()->Script()->FindLocal(u"fr3f" + IntToStr(count)) != nullptr) ++count;
    return count;
  }

  std::vector<String> errors() {
    // A copy of the whole list lets one comparison check the number of lines, their order and
    // their text together.
    std::vector<String> lines;
    for (int i = 0; i < report->Errors().Count(); ++i) lines.push_back(report->Errors().Strings(i));
    return lines;
  }

  // Declared before the report because members are destroyed in reverse order: the report, whose
  // dataset list points here, goes first while the dataset still exists.
  std::unique_ptr<TestDataSet> dataSet;
  std::unique_ptr<TfrxReport> report;
  TfrxTestBand* band = nullptr;
  TfrxTestMemoView* memo = nullptr;
};

// How one script language writes equality and string quotes, the two things in which the shared
// test expressions have to differ.
struct Language {
  const char16_t* name;
  const char16_t* equals;
  const char16_t* quote;
};

// Two rows use "==" together with a double quote. The hyperlink test picks the languages with
// backslash escapes by exactly that pair, so a new row with the same pair would join its line
// break check.
const Language kLanguages[] = {{u"RuzuzoZerize", u"=", u"'"},
                               {u"D++Eridar", u"==", u"\""},
                               {u"DuvezIvuzuv", u"=", u"\""},
                               {u"JScript", u"==", u"\""}};

// Writes an expression in a language: "==" and "'" stand for its equality and quote.
bool startsWith(const String& prefix, const String& text) { return text.compare(0, prefix.size(), prefix) == 0; }
bool endsWith(const String& suffix, const String& text) {
  // The size check has to come first: the sizes are unsigned, and subtracting a longer suffix
  // would wrap round to a huge offset.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

String inLanguage(const Language& language, String text) {
  // Plain text replacement, inside string literals as well. For DuvezIvuzuv, IIF(1 == 2, 'a', 'b')
  // becomes IIF(1 = 2, "a", "b"). Double quotes already around a field name are left as they are,
  // in all four languages.
  text = StringReplace(text, u"==", language.equals, rfReplaceAll);
  return StringReplace(text, u"'", language.quote, rfReplaceAll);
}

TEST_F(ReportScript, ExpressionsInEveryLanguage) {
  struct Case {
    const char16_t* expression;
    Variant expected;
  };
  // A variable's text is itself an expression, so Sum3 evaluates to 3 and not to the string "1+2".
  report->Variables()->SetVariables(u"Sum3", u"1+2");
  // This text is no expression; the table expects it back unchanged, line break included.
  report->Variables()->SetVariables(u"Lines", u"a\r\nb");
  // The fraction is half a day, so a date that lost its time on the way would no longer match.
  report->Variables()->SetVariables(u"Started", Variant::FromDate(46000.5));
  // Mixes bare names with compound expressions and function calls. With 12.5 in sval the product
  // is 25, and because denu holds Pils the second IIF takes its first branch, 3 + 1 = 4.
  const Case cases[] = {
      {u"frxDBDataset1.\"denu\"", u"Pils"},
      {u"Page#", 3},
      {u"Page", 1},
      {u"TotalPages", 2},
      {u"TotalPages#", 5},
      {u"Sum3", 3},
      {u"Lines", u"a\r\nb"},
      {u"Started", Variant::FromDate(46000.5)},
      {u"<frxDBDataset1.\"sval\"> * 2", 25.0},
      {u"IIF(1 == 2, 'a', 'b')", u"b"},
      {u"IIF(<frxDBDataset1.\"denu\"> == 'Pils', <Sum3> + 1, 0)", 4},
      {u"SUM(<frxDBDataset1.\"sval\">,DetailData1)", 60},
      {u"Length('abc')", 3},
      {u"LENGTH('abc')", 3},
  };
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(StringToUTF8(language.name));
    prepare(language.name);
    for (const Case& c : cases) {
      const String expression = inLanguage(language, c.expression);
      SCOPED_TRACE(StringToUTF8(expression));
      EXPECT_TRUE(VarSameValue(report->Calc(expression), c.expected));
    }
    EXPECT_EQ(errors(), std::vector<String>{});
    // A second pass compiles nothing new.
    const int compiled = wrapperCount();
    for (const Case& c : cases) report->Calc(inLanguage(language, c.expression));
    // Compared with the count after the first pass instead of a fixed number, since not each
    // expression needs a wrapper: a bare field name, for one, is answered without any.
    EXPECT_EQ(wrapperCount(), compiled);
  }
}

// A report kept past its thread's own objects, as one in a static or in a thread_local
// made before its first expression is, is destroyed after the thread dropped the names and
// wrappers it looked up: clearing its lists on the way out must not reach them.
TEST_F(ReportScript, AReportDestroyedAfterItsThreadsLookupsLeavesThemAlone) {
  prepare(u"RuzuzoZerize");
  report->Variables()->SetVariables(u"Sum3", u"1+2");
  std::thread([this] {
    // Constructed before the first Calc on this thread. Thread-local objects are destroyed in
    // reverse order of construction, so anything Calc creates for the thread afterwards is gone by
    // the time this report is destroyed. Joining the thread waits for those destructors.
    thread_local std::unique_ptr<TfrxReport> kept;
    // Leaves the fixture's report empty, so nothing after the thread may use it. The dataset stays
    // with the fixture and outlives the moved report.
    kept = std::move(report);
    EXPECT_TRUE(VarSameValue(kept->Calc(u"Page#"), Variant(3)));
    // A compound expression beside the bare name above, so that the thread has looked up a wrapper
    // too: 3 + 1 = 4.
    EXPECT_TRUE(VarSameValue(kept->Calc(u"<Sum3> + 1"), Variant(4)));
  }).join();
}

// A report evaluated on one thread and prepared again on another: the preparation frees the
// wrappers, so the first thread's next evaluation must compile anew, not call a freed one.
TEST_F(ReportScript, APreparationOnAnotherThreadRetiresTheWrappersOfEveryThread) {
  // Switched on before any use, as the report is then evaluated and prepared on different threads.
  report->EngineOptions()->SetEnableThreadSafe(true);
  prepare(u"RuzuzoZerize");
  std::promise<void> evaluated;
  std::promise<void> preparedAgain;
  // Taken before the thread starts, so that the thread only waits on a future that already exists.
  // The two promises force a strict order: evaluate, prepare again, evaluate. The report is never
  // used by two threads at once here.
  std::future<void> preparedAgainSeen = preparedAgain.get_future();
  std::thread evaluating([&] {
    EXPECT_TRUE(VarSameValue(report->Calc(u"20 + 1"), Variant(21)));
    evaluated.set_value();
    preparedAgainSeen.wait();
    EXPECT_TRUE(VarSameValue(report->Calc(u"20 + 1"), Variant(21)));
  });
  evaluated.get_future().wait();
  // The preparation runs on a third thread, neither the evaluating one nor the one that made the
  // report, and is joined before the evaluating thread is released.
  std::thread([&] { EXPECT_TRUE(report->PrepareScript()); }).join();
  preparedAgain.set_value();
  evaluating.join();
  // One wrapper means the preparation removed the first and the second evaluation compiled its
  // own, starting again at fr3f0. Two would mean the old one survived, none that a stale one was
  // called.
  EXPECT_EQ(wrapperCount(), 1);
}

TEST_F(ReportScript, AFieldNameIsAnsweredWithoutCompiling) {
  prepare(u"RuzuzoZerize");
  EXPECT_EQ(report->Calc(u"frxDBDataset1.\"denu\""), Variant(u"Pils"));
  // Exactly one read: finding the field must not fetch its value an extra time.
  EXPECT_EQ(dataSet->reads, 1);
  EXPECT_EQ(report->ExpressionCache()->Script()->FindLocal(u"fr3f0"), nullptr);
  // A name the dataset list does not hold is an expression like any other.
  EXPECT_THROW(report->Calc(u"frxDBDataset2.\"denu\""), Exception);
}

TEST_F(ReportScript, NullFieldsFollowConvertNulls) {
  struct Case {
    const char16_t* field;
    Variant converted;
  };
  // Zero, an empty string and false are the replacements for a null number, string and boolean.
  // Which one applies follows from the field's kind, as the stored value is Null in each case.
  const Case cases[] = {{u"nnum", 0}, {u"nstr", u""}, {u"nbool", false}};
  prepare(u"RuzuzoZerize");
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.field));
    const String name = u"frxDBDataset1.\"" + String(c.field) + u"\"";
    report->EngineOptions()->SetConvertNulls(true);
    const Variant converted = report->Calc(name);
    // The type is checked apart from the value, because zero, an empty text and false may count as
    // equal when only values are compared.
    EXPECT_EQ(converted.VarType(), c.converted.VarType());
    EXPECT_TRUE(VarSameValue(converted, c.converted));
    // Switched without preparing again, right after the same name was evaluated. The option must
    // therefore be read at each evaluation and not be remembered with the name.
    report->EngineOptions()->SetConvertNulls(false);
    EXPECT_TRUE(VarIsNull(report->Calc(name)));
  }
}

TEST_F(ReportScript, AggregatesReachTheEngineWithTheirSourceText) {
  // The engine is handed the data band the aggregate names.
  band->SetName(u"TestBand1");
  // The fixture's band has just been renamed to free the name DetailData1 for this one, so that a
  // lookup by name can find only the data band.
  auto* dataBand = new TfrxMasterData(band->Parent());
  dataBand->SetName(u"DetailData1");
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(StringToUTF8(language.name));
    prepare(language.name);
    // The same engine serves all four languages, so the calls of the previous round must go before
    // the indexes below mean anything.
    engine()->calls.clear();
    // Needs no inLanguage: the double quotes are part of the field name, and the text has neither
    // an equality nor a string literal.
    EXPECT_EQ(report->Calc(u"SUM(<frxDBDataset1.\"sval\">,DetailData1)"), Variant(60));
    EXPECT_EQ(report->Calc(u"COUNT(DetailData1, 2)"), Variant(60));
    EXPECT_EQ(report->Calc(u"MAX(<frxDBDataset1.\"sval\"> + 1)"), Variant(60));
    ASSERT_EQ(engine()->calls.size(), 3u);
    EXPECT_EQ(engine()->calls[0].name, u"SUM");
    // The first argument arrives as source text, angle brackets and quotes included, not as the
    // field's value 12.5. The engine can then evaluate it itself, row by row if it wants.
    EXPECT_EQ(engine()->calls[0].expression, u"<frxDBDataset1.\"sval\">");
    EXPECT_EQ(engine()->calls[0].band, dataBand);
    EXPECT_EQ(engine()->calls[0].flags, 0);
    EXPECT_EQ(engine()->calls[1].name, u"COUNT");
    // COUNT takes the band as its first argument and the flags as its second, so there is no
    // expression to pass. For SUM the band is second, and flags left out arrive as 0.
    EXPECT_EQ(engine()->calls[1].expression, u"");
    EXPECT_EQ(engine()->calls[1].band, dataBand);
    EXPECT_EQ(engine()->calls[1].flags, 2);
    EXPECT_EQ(engine()->calls[2].expression, u"<frxDBDataset1.\"sval\"> + 1");
    // An aggregate that names no band hands over a null pointer, which an engine has to expect.
    EXPECT_EQ(engine()->calls[2].band, nullptr);
  }
}

TEST_F(ReportScript, ASyntaxErrorGivesOneLineAndItsNumberIsReused) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(StringToUTF8(language.name));
    report->Errors().Clear();
    prepare(language.name);
    EXPECT_EQ(report->Calc(u"1 + 2"), Variant(3));
    EXPECT_TRUE(VarIsNull(shown(u"1 +")));
    // The same text failing again for the same object adds no second line, which the count of one
    // below depends on.
    EXPECT_TRUE(VarIsNull(shown(u"1 +")));
    ASSERT_EQ(report->Errors().Count(), 1);
    EXPECT_TRUE(startsWith(u"Memo1: Error in expression '1 +': ", report->Errors().Strings(0)))
        << StringToUTF8(report->Errors().Strings(0));
    // Makes sure that the compiler's own message follows the prefix and is not empty, without
    // fixing its wording, which differs between languages.
    EXPECT_GT(report->Errors().Strings(0).size(), String(u"Memo1: Error in expression '1 +': ").size());
    EXPECT_EQ(report->Calc(u"2 * 3"), Variant(6));
    // The first expression holds fr3f0. The failed one gives its number back, so the next good
    // expression is compiled as fr3f1.
    EXPECT_NE(report->ExpressionCache()->Script()->FindLocal(u"fr3f1"), nullptr);
  }
}

TEST_F(ReportScript, CalcRaisesTheLineItAdds) {
  prepare(u"RuzuzoZerize");
  try {
    report->Calc(u"nosuch + 1");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The exception carries the very text that was added to Errors, object name included, so a
    // caller can show either.
    EXPECT_EQ(errors(), std::vector<String>{e.Message()});
    EXPECT_TRUE(startsWith(u"Memo1: Error in expression 'nosuch + 1': ", e.Message()));
  }
  // Calls from a script mark their errors and leave Errors alone.
  report->Errors().Clear();
  try {
    // In this mode the message gets a different prefix and no object name, and the error is left
    // to the calling script instead of being listed.
    report->Calc(u"nosuch + 1", TfrxReport::CalcFromScript);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_TRUE(startsWith(u"Error in Calc expression:Error in expression 'nosuch + 1': ", e.Message()));
  }
  EXPECT_EQ(report->Errors().Count(), 0);
}

// Every failing object gets its own line, also when another object (or none) failed with the
// same text; an error coming back from a nested evaluation keeps its single name.
TEST_F(ReportScript, AnErrorLineNamesItsObjectOnce) {
  prepare(u"RuzuzoZerize");
  // Without a current object the line has no prefix at all. The three evaluations use the same
  // text, so only the object's name keeps their lines apart.
  report->SetCurObject(String());
  EXPECT_EQ(shown(u"1 / 0"), Null());
  report->SetCurObject(u"Memo1");
  EXPECT_EQ(shown(u"1 / 0"), Null());
  report->SetCurObject(u"Memo2");
  EXPECT_EQ(shown(u"1 / 0"), Null());
  EXPECT_EQ(errors(), (std::vector<String>{u"Floating point division by zero", u"Memo1: Floating point division by zero",
                                           u"Memo2: Floating point division by zero"}));

  report->Errors().Clear();
  report->Variables()->SetVariables(u"Broken", u"10 / 0");
  report->SetCurObject(u"Memo1");
  // The division fails while Broken is evaluated inside the outer expression. Both levels see the
  // error, yet only one line with one "Memo1: " may result.
  EXPECT_EQ(shown(u"<Broken> + 1"), Null());
  EXPECT_EQ(errors(), std::vector<String>{u"Memo1: Floating point division by zero"});
}

TEST_F(ReportScript, DivisionByZero) {
  prepare(u"RuzuzoZerize");
  EXPECT_THROW(report->Calc(u"1 / 0"), Exception);
  EXPECT_EQ(errors(), std::vector<String>{u"Memo1: Floating point division by zero"});
  report->Errors().Clear();
  report->EngineOptions()->SetIgnoreDevByZero(true);
  // With the option on the result is Empty, not zero and not Null, and no line is added.
  EXPECT_TRUE(VarIsEmpty(report->Calc(u"1 / 0")));
  EXPECT_EQ(report->Errors().Count(), 0);
  // An integer division by zero has another text and stays an error.
  EXPECT_THROW(report->Calc(u"1 div 0"), Exception);
  EXPECT_EQ(report->Errors().Count(), 1);
}

TEST_F(ReportScript, AFailingIIFBranchGivesNothingAndLeavesItsLine) {
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(StringToUTF8(language.name));
    report->Errors().Clear();
    prepare(language.name);
    // The division as a whole expression raises, but inside a branch it does not: the line is
    // added and IIF returns Empty, so Calc ends normally.
    EXPECT_TRUE(VarIsEmpty(report->Calc(inLanguage(language, u"IIF(1 == 1, 1 / 0, 2)"))));
    EXPECT_EQ(errors(), std::vector<String>{u"Memo1: Floating point division by zero"});
  }
}

TEST_F(ReportScript, AVariableThatRefersToItselfEndsWithOneLine) {
  struct Case {
    const char16_t* name;
    const char16_t* value;
  };
  // Three shapes of cycle: a variable that is just its own name, one that uses itself inside an
  // expression, and a pair in which A needs B and B needs A.
  const Case cases[] = {{u"Direct", u"Direct"}, {u"Through", u"<Through> + 1"}, {u"A", u"<B> + 1"}};
  // Set once before the loop, because the last case closes its cycle through it.
  report->Variables()->SetVariables(u"B", u"<A> * 2");
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.name));
    report->Errors().Clear();
    report->Variables()->SetVariables(c.name, c.value);
    prepare(u"RuzuzoZerize");
    EXPECT_TRUE(VarIsNull(shown(c.name)));
    // The evaluation is nested when the cycle is noticed, so each level could report it; a single
    // line must remain. The text is shown on failure to tell which level spoke up.
    ASSERT_EQ(report->Errors().Count(), 1) << StringToUTF8(report->Errors().Text());
    EXPECT_TRUE(startsWith(u"Memo1: Variable \"", report->Errors().Strings(0)));
    EXPECT_TRUE(endsWith(u"\" refers to itself", report->Errors().Strings(0)));
  }
  // The same variable in another expression is no cycle.
  report->Errors().Clear();
  report->Variables()->SetVariables(u"Two", u"1 + 1");
  // Using a variable twice side by side is not nesting: the first use has ended before the second
  // begins, and 2 * 2 gives 4.
  EXPECT_EQ(report->Calc(u"<Two> * <Two>"), Variant(4));
  EXPECT_EQ(report->Errors().Count(), 0);
}

TEST_F(ReportScript, GetAndSetFromExpressions) {
  prepare(u"RuzuzoZerize");
  EXPECT_TRUE(VarIsEmpty(report->Calc(u"<nosuch>")));
  // An unknown name in angle brackets only leaves a line, without the object's name, and evaluates
  // to Empty. A bare unknown name in a compound expression raises instead.
  EXPECT_EQ(errors(), std::vector<String>{u"Unknown variable or datafield: nosuch"});
  // Set creates the variable if there is none of that name. Later expressions see it without
  // another preparation.
  report->Calc(u"Set('Made', 7)");
  EXPECT_EQ(report->Variables()->Variables(u"Made"), Variant(7));
  EXPECT_EQ(report->Calc(u"Made"), Variant(7));
}

TEST_F(ReportScript, PrepareScriptBuildsTheNameSpaceOnce) {
  // Not JScript, although that is the language prepared below. Preparation must succeed all the
  // same and carry the text over unchanged, so it cannot depend on this text compiling.
  report->ScriptText()->SetText(u"begin\r\n  x := 1;\r\nend.");
  prepare(u"JScript");
  // The second preparation meets the names the first one registered and must not fail on them as
  // duplicates.
  prepare(u"JScript");
  TfsScript* script = report->Script();
  for (const char16_t* name : {u"Report", u"Engine", u"PreviewPages", u"Value", u"Self", u"DetailData1", u"Memo1",
                               u"Page1", u"Get", u"Set", u"IIF", u"SUM", u"AVG", u"MIN", u"MAX", u"COUNT"})
    EXPECT_NE(script->FindLocal(name), nullptr) << StringToUTF8(name);
  EXPECT_EQ(report->Calc(u"Report"), Variant::FromObject(report.get()));
  EXPECT_EQ(script->Lines().Text(), report->ScriptText()->Text());
  EXPECT_EQ(script->SyntaxType(), u"JScript");
  EXPECT_EQ(report->ExpressionCache()->ScriptLanguage(), u"JScript");

  report->SetLocalValue(41);
  // The wrapper reads Value when it runs, 41 + 1 = 42, so SetLocalValue needs no new preparation.
  EXPECT_EQ(report->Calc(u"Value + 1"), Variant(42));
  report->SetSelfValue(memo);
  EXPECT_EQ(report->SelfValue(), memo);
  EXPECT_EQ(report->Calc(u"Self"), Variant::FromObject(memo));
}

TEST_F(ReportScript, UserFunctionsReachOnUserFunctionAndOutliveAPreparation) {
  report->OnUserFunction = [](const String& name, Variant& params) {
    // The arguments arrive as one variant array indexed from zero, and the function's name arrives
    // in upper case, whatever the spelling in the declaration or the call.
    return Variant(name + u":" + VarToStr(VarArrayGet(params, {0})));
  };
  report->AddFunction(u"function Shout(S: String): String");
  prepare(u"RuzuzoZerize");
  EXPECT_EQ(report->Calc(u"Shout('hi')"), Variant(u"SHOUT:hi"));
  prepare(u"RuzuzoZerize");
  // AddFunction is not repeated: the declaration must be registered again by the preparation
  // itself. The argument differs from the first call, so an old result cannot pass for a new one.
  EXPECT_EQ(report->Calc(u"Shout('again')"), Variant(u"SHOUT:again"));
}

TEST_F(ReportScript, SpellingsShareAWrapperUnlessCaseSensitive) {
  prepare(u"RuzuzoZerize");
  report->Calc(u"Length('abc')");
  report->Calc(u"LENGTH('abc')");
  EXPECT_EQ(wrapperCount(), 1);
  report->SetCaseSensitiveExpressions(true);
  report->Calc(u"Length('abc')");
  report->Calc(u"LENGTH('abc')");
  // Under the case-sensitive setting each spelling needs a wrapper of its own, which makes two;
  // before, both spellings shared one.
  EXPECT_EQ(wrapperCount(), 2);
}

TEST_F(ReportScript, FreedObjectsLeaveTheScriptAndAReloadRegistersTheNewOnes) {
  prepare(u"RuzuzoZerize");
  report->SetSelfValue(memo);
  // Freed while the script still knows it under two names, Memo1 and Self. Both must read as Null
  // afterwards instead of leading to the freed object, and the fixture's memo pointer must not be
  // used again.
  TObject::Free(memo);
  EXPECT_EQ(report->SelfValue(), nullptr);
  EXPECT_TRUE(VarIsNull(report->Calc(u"Memo1")));
  EXPECT_TRUE(VarIsNull(report->Calc(u"Self")));

  // A reload: the whole tree is replaced.
  report->Clear();
  auto* page = new TfrxTestPage(report.get());
  page->SetName(u"Page1");
  auto* fresh = new TfrxTestMemoView(page);
  fresh->SetName(u"Memo1");
  auto* added = new TfrxTestMemoView(page);
  added->SetName(u"Memo2");
  // Enough to register the new tree without a full preparation. Memo1 then means the new object,
  // while DetailData1, which was not created again, stays known and reads as Null.
  report->UpdateScriptObjects();
  EXPECT_EQ(report->Calc(u"Memo1"), Variant::FromObject(fresh));
  EXPECT_EQ(report->Calc(u"Memo2"), Variant::FromObject(added));
  EXPECT_TRUE(VarIsNull(report->Calc(u"DetailData1")));
  report->SetLocalValue(5);
  EXPECT_EQ(report->Calc(u"Value"), Variant(5));
}

TEST_F(ReportScript, GetDatasetAndField) {
  struct Case {
    const char16_t* name;
    bool found;
    const char16_t* field;
  };
  // The alias matches in any letter case and ends at the first dot followed by a quote; the field
  // runs from there to the last quote, so a."b keeps its inner quote. An unknown dataset still
  // yields the field name, but without quotes neither part is filled in.
  const Case cases[] = {{u"frxDBDataset1.\"denu\"", true, u"denu"},
                        {u"FRXDBDATASET1.\"a.\"b\"", true, u"a.\"b"},
                        {u"frxDBDataset1.denu", false, u""},
                        {u"other.\"denu\"", false, u"denu"},
                        {u"denu", false, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.name));
    TfrxDataSet* found = nullptr;
    String field;
    report->GetDatasetAndField(c.name, found, field);
    EXPECT_EQ(found, c.found ? dataSet.get() : nullptr);
    EXPECT_EQ(field, c.field);
  }
}

// The lookup by alias remembers its answers: a renamed, added or removed dataset must still
// be found where a fresh search over DataSets finds it.
TEST_F(ReportScript, GetDatasetFollowsRenamedAddedAndRemovedDatasets) {
  EXPECT_EQ(report->GetDataset(u"FRXDBDATASET1"), dataSet.get());
  // The miss matters as much as the hit: once remembered, it must be forgotten when the dataset
  // takes this name on the next line.
  EXPECT_EQ(report->GetDataset(u"Lines"), nullptr);
  dataSet->SetUserName(u"Lines");
  // A user name replaces the component name as the alias, so the old one no longer finds the
  // dataset and is free for another.
  EXPECT_EQ(report->GetDataset(u"FRXDBDATASET1"), nullptr);
  EXPECT_EQ(report->GetDataset(u"lines"), dataSet.get());

  TestDataSet other(nullptr);
  other.SetName(u"frxDBDataset1");
  report->DataSets()->Add(&other);
  EXPECT_EQ(report->GetDataset(u"FRXDBDATASET1"), &other);
  EXPECT_EQ(report->GetDataset(u"lines"), dataSet.get());
  report->DataSets()->Delete(u"Lines");
  EXPECT_EQ(report->GetDataset(u"lines"), nullptr);
  // The report belongs to the fixture and outlives this local dataset, so the list lets go of it
  // here, while it still exists.
  report->DataSets()->Delete(u"frxDBDataset1");
}

// Whole names are remembered too: each must follow a renamed, moved or removed dataset as the
// alias does, and names alike at their ends keep their own datasets.
TEST_F(ReportScript, GetDatasetAndFieldFollowsRenamedMovedAndRemovedDatasets) {
  // Checks the field on every call, so a name whose dataset is not found must still give its
  // field.
  const auto datasetOf = [this](const String& name) {
    TfrxDataSet* found = nullptr;
    String field;
    report->GetDatasetAndField(name, found, field);
    EXPECT_EQ(field, u"sval");
    return found;
  };
  TestDataSet other(nullptr);
  other.SetName(u"frxDBDataset2");
  // A value of its own, so that Calc shows which of the two datasets was read.
  other.fields[u"sval"].first = Variant(99.0);
  report->DataSets()->Add(&other);
  // The same length and the same last units: only their first letters tell them apart.
  dataSet->SetUserName(u"ALines");
  other.SetUserName(u"BLines");
  EXPECT_EQ(datasetOf(u"ALines.\"sval\""), dataSet.get());
  EXPECT_EQ(datasetOf(u"BLines.\"sval\""), &other);
  EXPECT_EQ(report->Calc(u"ALines.\"sval\""), Variant(12.5));
  EXPECT_EQ(report->Calc(u"BLines.\"sval\""), Variant(99.0));

  dataSet->SetUserName(u"CLines");
  EXPECT_EQ(datasetOf(u"ALines.\"sval\""), nullptr);
  EXPECT_EQ(datasetOf(u"CLines.\"sval\""), dataSet.get());

  // Moves the dataset added second to the front. Answers remembered by position would now point at
  // the wrong one.
  report->DataSets()->Items(1)->SetIndex(0);
  EXPECT_EQ(datasetOf(u"BLines.\"sval\""), &other);
  EXPECT_EQ(datasetOf(u"CLines.\"sval\""), dataSet.get());
  other.SetUserName(u"CLines");
  // Both datasets now share the alias, and the first in the list wins, which is the one just moved
  // to the front.
  EXPECT_EQ(datasetOf(u"CLines.\"sval\""), &other);

  // Removes only the first of the two with this alias. That is the local dataset, taken off the
  // list before it goes out of scope; the fixture's own is found from then on.
  report->DataSets()->Delete(u"CLines");
  EXPECT_EQ(datasetOf(u"CLines.\"sval\""), dataSet.get());
  EXPECT_EQ(datasetOf(u"BLines.\"sval\""), nullptr);
  EXPECT_EQ(report->Calc(u"CLines.\"sval\""), Variant(12.5));
}

TEST_F(ReportScript, ADerivedReportSeesItsParentsNamesAndLendsItsFunctions) {
  test::RegisterTestClasses();
  TMemoryStream saved;
  report->SaveToStream(&saved);
  // Built after SetUp cleared the factories, so it has no stub engine or pages, and nothing here
  // evaluates page numbers or aggregates.
  TfrxReport child(nullptr);
  test::DeriveFromSaved(child, saved);
  ASSERT_NE(child.ParentReportObject(), nullptr);
  ASSERT_TRUE(child.FindObject(u"Memo1")->IsAncestor());
  child.OnUserFunction = [](const String&, Variant& params) { return Variant(VarArrayGet(params, {0}).AsInteger() * 2); };
  child.AddFunction(u"function Twice(X: Integer): Integer");
  ASSERT_TRUE(child.PrepareScript());
  // Prepared twice because the names lent to the parent's script are already there the second time
  // and must not clash.
  ASSERT_TRUE(child.PrepareScript());
  // An inherited object is the derived report's own, named in the parent's script.
  EXPECT_EQ(child.Script()->FindLocal(u"Memo1"), nullptr);
  // The name is absent from the child's own script, yet the result is the child's object and not
  // the parent's object of the same name.
  EXPECT_EQ(child.Calc(u"Memo1"), Variant::FromObject(child.FindObject(u"Memo1")));
  EXPECT_NE(child.ParentReportObject()->Script()->FindLocal(u"Twice"), nullptr);
  EXPECT_EQ(child.Calc(u"Twice(21) + 0"), Variant(42));
  EXPECT_EQ(child.Errors().Count(), 0);
}

TEST_F(ReportScript, CompatibilityHandlersAreAskedWhenAssigned) {
  TfrxFR2Events& events = frxFR2Events();
  TfrxReport* prepared = nullptr;
  events.OnPrepareScript = [&](TfrxReport* active) { prepared = active; };
  events.OnGetValue = [](const String& name, Variant& value) {
    // Leaving the value alone for other names tells the report that this handler does not know
    // them, and the lookup goes on.
    if (name == u"Outside") value = 7;
  };
  events.OnGetScriptValue = [](Variant& params) { return Variant(u"asked " + VarToStr(VarArrayGet(params, {0}))); };
  prepare(u"RuzuzoZerize");
  const Variant outside = report->Calc(u"Outside");
  const Variant unknown = report->Calc(u"<nosuch>");
  // The result does not matter; the call is made for the wrapper it leaves behind, counted at the
  // end together with that of the angle-bracket expression.
  report->Calc(u"Value");
  // The handlers are not part of the report, and one captures a local by reference. They are taken
  // off before the checks, so none of them is called once this test has ended.
  events.OnPrepareScript = nullptr;
  events.OnGetValue = nullptr;
  events.OnGetScriptValue = nullptr;
  EXPECT_EQ(prepared, report.get());
  EXPECT_EQ(outside, Variant(7));
  // With a handler assigned, an unknown name goes to it instead of adding the "Unknown variable"
  // line, so Errors stays empty.
  EXPECT_EQ(unknown, Variant(u"asked nosuch"));
  EXPECT_EQ(report->Errors().Count(), 0);
  // Script variables are then left to the script itself: "Value" needed a wrapper.
  EXPECT_EQ(wrapperCount(), 2);
}

// A view's printed copy: brackets in TagStr and Hyperlink.Value read as their values until
// AfterPrint, values never expanded again.
TEST_F(ReportScript, ViewsExpandBracketsWhilePrinted) {
  prepare(u"RuzuzoZerize");
  auto* view = new TfrxView(band);
  view->SetName(u"View1");
  struct Case {
    const char16_t* tag;
    const char16_t* printed;
  };
  // An opening bracket without its closing one takes the rest of the text as its expression,
  // as a memo's text does.
  const Case cases[] = {
      {u"Total [1+1]", u"Total 2"},
      {u"[1+1][2*3] and [<frxDBDataset1.\"denu\">]", u"26 and Pils"},
      {u"[IIF(1 = 1, '[1+1]', '')]", u"[1+1]"},
      {u"[IIF(1 = 1, 'a]b', '')]", u"a]b"},
      {u"open [1+1", u"open 2"},
      {u"[2*3] then open [1+1", u"6 then open 2"},
      {u"no brackets", u"no brackets"},
      // Doubled and tripled delimiters hold the expression inside, as in a memo.
      {u"[[2*3]] and [[[1+1]]]", u"6 and 2"},
  };
  // Reuses the tag field for the link's text. The semicolons are ordinary characters here: only
  // the bracketed parts change, and the unclosed one at the end still evaluates to 4.
  const Case links[] = {{u"[1+1];x;[2+2]", u"2;x;4"}, {u"[1+1];x;[2+2", u"2;x;4"}, {u"[[1+1]];x", u"2;x"}};
  for (const Case& c : cases) {
    for (const Case& link : links) {
      SCOPED_TRACE(StringToUTF8(c.tag) + " / " + StringToUTF8(link.tag));
      view->SetTagStr(c.tag);
      view->Hyperlink()->SetValue(link.tag);
      // The order is fixed: BeforePrint keeps the originals, GetData expands them, AfterPrint puts
      // them back. One view serves all combinations, so a skipped restore would show in the checks
      // after AfterPrint.
      view->BeforePrint();
      view->GetData();
      // Neighbouring brackets join without a space, 2 and 6 giving "26". A value that itself
      // contains brackets, such as '[1+1]', is not expanded a second time.
      EXPECT_EQ(view->TagStr(), c.printed);
      EXPECT_EQ(view->Hyperlink()->Value(), link.printed);
      // Self means the view being printed from GetData on, although the test never sets it.
      EXPECT_EQ(report->Calc(u"Self"), Variant::FromObject(view));
      view->AfterPrint();
      EXPECT_EQ(view->TagStr(), c.tag);
      EXPECT_EQ(view->Hyperlink()->Value(), link.tag);
    }
  }
  EXPECT_EQ(errors(), std::vector<String>{});
}

// A hyperlink's expression gives its value; for every kind but a URL a text becomes a
// literal of the report's language that evaluates back to the same text.
TEST_F(ReportScript, HyperlinkTextsBecomeLiteralsOfTheLanguage) {
  auto* view = new TfrxView(band);
  view->SetName(u"View1");
  const char16_t* const texts[] = {u"plain", u"it's",       u"say \"hi\"", u"back\\slash", u"\\",
                                   u"''",    u"\"\"\"",     u"end\\",      u"a \\\"' b",   u"\\'\\\"\\\\"};
  // Leaves out hkURL, the one kind that takes the text as it is; it is checked on its own after
  // this loop.
  const TfrxHyperlinkKind kinds[] = {hkAnchor, hkPageNumber, hkDetailReport, hkDetailPage, hkCustom};
  // The field does not exist yet. Each round stores a new text under this name, and GetData reads
  // it afresh.
  view->Hyperlink()->SetExpression(u"frxDBDataset1.\"text\"");
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(StringToUTF8(language.name));
    prepare(language.name);
    for (const char16_t* text : texts) {
      SCOPED_TRACE(StringToUTF8(text));
      dataSet->fields[u"text"] = {Variant(text), fftString};
      for (const TfrxHyperlinkKind kind : kinds) {
        view->Hyperlink()->SetKind(kind);
        view->GetData();
        const String literal = view->Hyperlink()->Value();
        SCOPED_TRACE(StringToUTF8(literal));
        // A round trip instead of a fixed literal: each language may quote and escape in its own
        // way, as long as evaluating the literal gives back the same text.
        EXPECT_EQ(report->Calc(literal), Variant(text));
      }
      view->Hyperlink()->SetKind(hkURL);
      view->GetData();
      EXPECT_EQ(view->Hyperlink()->Value(), text);
    }
    // The languages with backslash escapes carry line breaks as escapes too.
    if (language.quote == String(u"\"") && language.equals == String(u"==")) {
      dataSet->fields[u"text"] = {Variant(u"two\r\nlines"), fftString};
      view->Hyperlink()->SetKind(hkCustom);
      view->GetData();
      // The literal holds a backslash and a letter for each of the two control characters, so it
      // stays on one line, and evaluating it restores the real line break.
      EXPECT_EQ(view->Hyperlink()->Value(), u"\"two\\r\\nlines\"");
      EXPECT_EQ(report->Calc(view->Hyperlink()->Value()), Variant(u"two\r\nlines"));
    }
    EXPECT_EQ(errors(), std::vector<String>{});
  }
  // Each part between separators is evaluated; only texts are quoted.
  prepare(u"RuzuzoZerize");
  // Split at the separator, the first part gives the number 2, which stays bare, and the second
  // the text Pils, which gets the language's quotes. For a URL neither is quoted.
  view->Hyperlink()->SetExpression(u"1+1|frxDBDataset1.\"denu\"");
  view->Hyperlink()->SetValuesSeparator(u"|");
  view->Hyperlink()->SetKind(hkDetailReport);
  view->GetData();
  EXPECT_EQ(view->Hyperlink()->Value(), u"2|'Pils'");
  view->Hyperlink()->SetKind(hkURL);
  view->GetData();
  EXPECT_EQ(view->Hyperlink()->Value(), u"2|Pils");
}

// A picture's FileLink names its file through bracket expressions; the link itself stays.
TEST_F(ReportScript, PictureFileLinksExpandBrackets) {
  prepare(u"RuzuzoZerize");
  graphics::TPngImage png;
  png.SetSize(5, 3);
  const String folder = UTF8ToString(::testing::TempDir());
  // The file name is what the first link expands to: denu holds Pils and 1+1 is 2. The second link
  // ends in 3, a file this test does not write.
  png.SaveToFile(folder + u"link-Pils-2.png");
  auto* view = new TfrxPictureView(band);
  view->SetName(u"Picture1");
  struct Case {
    const char16_t* link;
    bool loads;
  };
  const Case cases[] = {
      {u"link-[<frxDBDataset1.\"denu\">]-[1+1].png", true},
      {u"link-[<frxDBDataset1.\"denu\">]-[1+2].png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.link));
    // A picture is present before each run, so a link to a missing file is seen to clear it and
    // not merely to load nothing.
    view->Picture()->Assign(&png);
    view->SetFileLink(folder + c.link);
    view->BeforePrint();
    view->GetData();
    if (c.loads) {
      ASSERT_NE(view->Picture()->Graphic(), nullptr);
      EXPECT_EQ(view->Picture()->Width(), 5);
    } else {
      EXPECT_EQ(view->Picture()->Graphic(), nullptr);
    }
    view->AfterPrint();
    // The link keeps its brackets after printing, ready to be expanded again for the next record.
    EXPECT_EQ(view->FileLink(), folder + c.link);
  }
}

}  // namespace
}  // namespace velmora::report
