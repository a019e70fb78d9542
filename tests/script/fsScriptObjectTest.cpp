// The script object: lookup through parents, registration, run control and local resets.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Filer.h"
#include "script/fsInterpreter.h"
#include "tests/script/fsScriptFixture.h"

namespace velmora::script {

// A form holding a script component, with handlers for its four events.
class TScriptForm : public rtl::TComponent {
  VELMORA_CLASS(TScriptForm, TComponent)

 public:
  using TComponent::TComponent;
  void ScriptGetUnit(TfsScript*, const String& name, String& text) {
    // Other unit names leave the text untouched.
    if (name == u"greeting.pas") text = u"function Greeting: String;\nbegin Result := 'hello'; end;\nbegin end.";
  }
  // Does nothing when called; it is here so that the event has a method whose name can be stored
  // and bound again.
  void ScriptGetILUnit(TfsScript*, const String&, String&) {}
  void ScriptRunLine(TfsScript*, const String&, const String& pos) { positions.push_back(pos); }
  // Hands back the value it was given, so reading variables is not affected by the handler.
  Variant ScriptGetVarValue(const String&, TfsVarType, const Variant& old) { return old; }
  std::vector<String> positions;

  // A stored form keeps each handler as a method name, so a handler has to be listed here for its
  // event to be written and bound again on reading.
  static void DefineMethods(rtl::TMethodTable& table) {
    VELMORA_METHOD(table, TScriptForm, ScriptGetUnit);
    VELMORA_METHOD(table, TScriptForm, ScriptGetILUnit);
    VELMORA_METHOD(table, TScriptForm, ScriptRunLine);
    VELMORA_METHOD(table, TScriptForm, ScriptGetVarValue);
  }
  void GetChildren(const rtl::TGetChildProc& proc, TComponent*) override {
    // Passes on the components the form owns, which is how the script gets into the stored form.
    for (int i = 0; i < ComponentCount(); ++i) proc(Components(i));
  }
};

namespace {

using rtl::Variant;

TEST(fsScriptObject, LookupClimbsParentsAndTheNewestEqualNameWins) {
  // Parent is a plain pointer. Declared in this order, the scripts are destroyed child first, so
  // no Parent points to a script already gone.
  TfsScript grand(nullptr), parent(nullptr), child(nullptr);
  grand.AddRTTI();
  parent.Parent = &grand;
  child.Parent = &parent;
  grand.AddVariable(u"Shared", u"Variant", 1);
  // Found two levels up and in another letter case.
  EXPECT_EQ(child.GetVariables(u"shared"), Variant(1));
  child.AddVariable(u"Other", u"Variant", 2);
  child.Add(u"SHARED", std::make_unique<TfsVariable>(u"SHARED", fvtVariant, u""));
  // The child's own SHARED now hides the one in grand.
  EXPECT_EQ(child.Find(u"Shared"), child.FindLocal(u"shared"));

  // Makes a host function with a fixed result, so that the value shows which of two registrations
  // answered.
  auto answer = [](Variant result) {
    return TfsCallMethodEvent([result](rtl::TObject*, const rtl::TClassInfo*, const String&, Variant&) { return result; });
  };
  child.AddMethod(u"function F: Integer", answer(1));
  child.AddMethod(u"function F: Integer", answer(2));
  EXPECT_EQ(child.Find(u"F")->GetValue(), Variant(2));
  // SetVariables creates a Variant variable in this script when the name is unknown.
  child.SetVariables(u"Fresh", u"x");
  // FindLocal does not look in the parents, so this also proves the variable was created in child.
  EXPECT_EQ(child.FindLocal(u"Fresh")->Typ(), fvtVariant);
}

TEST(fsScriptObject, TakingAnItemOutLetsTheNextOfItsNameAnswer) {
  TfsScript script(nullptr);
  auto add = [&script](const String& name, std::uintptr_t owner) {
    auto item = std::make_unique<TfsVariable>(name, fvtVariant, u"");
    TfsVariable* added = item.get();
    // The owner must be set before Add, because RemoveItems later picks the items by the AddedBy
    // value in force when they were added.
    script.AddedBy = owner;
    script.Add(name, std::move(item));
    return added;
  };
  TfsVariable* oldest = add(u"Total", 1);
  TfsVariable* middle = add(u"TOTAL", 2);
  TfsVariable* newest = add(u"total", 1);
  // Begins with the same letters as the others, to show that whole names are compared.
  TfsVariable* longer = add(u"Totals", 1);
  EXPECT_EQ(script.FindLocal(u"ToTaL"), newest);

  // Remove hands the item over to the caller. Taking out one that is hidden changes nothing, as
  // newest still answers.
  std::unique_ptr<TfsItem> taken = script.Remove(middle);
  EXPECT_EQ(script.FindLocal(u"Total"), newest);
  // Assigning to taken frees middle, so that pointer must not be used from here on.
  taken = script.Remove(newest);
  EXPECT_EQ(script.FindLocal(u"Total"), oldest);
  EXPECT_EQ(script.FindLocal(u"TOTALS"), longer);

  TfsVariable* later = add(u"TOTAL", 2);
  EXPECT_EQ(script.FindLocal(u"total"), later);
  script.RemoveItems(2);
  // Removing owner 2 takes later away, and the name falls back to oldest, which owner 1 added.
  EXPECT_EQ(script.FindLocal(u"total"), oldest);
  script.RemoveItems(1);
  EXPECT_EQ(script.FindLocal(u"total"), nullptr);
  EXPECT_EQ(script.FindLocal(u"Totals"), nullptr);
  EXPECT_EQ(script.Count(), 0);
}

TEST(fsScriptObject, CompileAddsToEarlierItemsAndRecordsCodeLines) {
  PrintingScript p;
  ASSERT_EQ(p.run(u"function A: Integer;\nbegin Result := 1; end;\nbegin\n  Print(A);\nend."), "1\n");
  // Drops the first program's statements but keeps the function A, which the next source calls.
  // The output is cleared too, since run returns everything printed so far.
  p.script.Statement().Clear();
  p.output.clear();
  ASSERT_EQ(p.run(u"function B: Integer;\nbegin Result := A + 1; end;\nbegin\n\n  Print(B);\nend."), "2\n");
  EXPECT_TRUE(p.script.IsExecutableLine(2));
  EXPECT_TRUE(p.script.IsExecutableLine(5));
  EXPECT_FALSE(p.script.IsExecutableLine(1));
  EXPECT_FALSE(p.script.IsExecutableLine(6));
  // Lines are recorded for each unit separately, so the same number in another unit does not
  // count.
  EXPECT_FALSE(p.script.IsExecutableLine(5, u"unit.pas"));
}

// The handler is told the script whose statement runs: in a procedure, its body. Terminating
// that stops the procedure alone; terminating the main program stops the caller as well.
TEST(fsScriptObject, TerminateFromARunLineHandlerStopsBeforeTheNextStatement) {
  const struct {
    const char* name;
    const char16_t* source;
    const char16_t* line;  // of the statement about to run when the handler terminates
    bool sender;
    const char* printed;
  } cases[] = {
      {"main program", u"begin\n  Print(1);\n  Print(2);\n  Print(3);\nend.", u"3:", true, "1\n"},
      {"procedure's body", u"procedure P;\nbegin\n  Print(1);\n  Print(2);\nend;\nbegin\n  P;\n  Print(3);\nend.", u"4:", true,
       "1\n3\n"},
      {"main program from a procedure", u"procedure P;\nbegin\n  Print(1);\n  Print(2);\nend;\nbegin\n  P;\n  Print(3);\nend.",
       u"4:", false, "1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintingScript p;
    p.script.OnRunLine = [&](TfsScript* sender, const String&, const String& pos) {
      if (pos.rfind(c.line, 0) != 0) return;
      if (c.sender) sender->Terminate();
      else p.script.Terminate();
    };
    EXPECT_EQ(p.run(c.source), c.printed);
  }
}

TEST(fsScriptObject, ClearLocalVarsResetsLocalsAfterEachCall) {
  PrintingScript p;
  p.script.ClearLocalVars = true;
  p.script.MainProg = true;
  // The second call finds s empty again, but b still True from the first: the reset seen here
  // reaches the String and leaves the Boolean as it was.
  ASSERT_EQ(p.run(u"procedure P;\nvar s: String; b: Boolean;\nbegin Print('[' + s + ']'); Print(b); s := 'set'; b := True; end;\n"
                  u"begin P; P; end."),
            "[]\nFalse\n[]\nTrue\n");
}

TEST(fsScriptObject, TypedAssignmentAndReadOnlyConstants) {
  PrintingScript p;
  // The assignment converts to the declared type: the whole number 2 stored in an Extended reports
  // type 5, and the date reports 7 rather than a plain number's type.
  EXPECT_EQ(p.run(u"const Limit = 3;\nvar f: Extended; d: TDateTime; i: Integer;\n"
                  u"begin\n  f := 2; Print(VarType(f));\n  d := EncodeDate(2024, 1, 1); Print(VarType(d));\n"
                  u"  i := Round(2.6); Print(i);\nend."),
            "5\n7\n3\n");
  TfsCustomVariable* limit = p.script.Find(u"Limit");
  // Setting a constant from the host is ignored without an exception, and it keeps its 3.
  limit->SetValue(9);
  EXPECT_EQ(limit->GetValue(), Variant(3));
}

// A stored form brings the script back with its text, language and handlers: saved again it
// gives the same bytes, and the loaded script compiles through the bound unit handler.
TEST(fsScriptObject, StreamsWithItsForm) {
  // The reader creates the form from its stored class name, so the class has to be registered
  // before loading.
  rtl::RegisterClass(TScriptForm::StaticClass());
  TScriptForm form(nullptr);
  form.SetName(u"ScriptForm");
  // The form is the owner, so the script is not deleted here.
  auto* script = new TfsScript(&form);
  script->SetName(u"Script1");
  script->Lines().SetText(u"uses 'greeting.pas';\nvar Said: String;\nbegin\n  Said := Greeting;\nend.");
  script->SetSyntaxType(u"RuzuzoZerize");
  script->OnGetUnit = TfsGetUnitEvent(&form, &TScriptForm::ScriptGetUnit);
  script->OnGetILUnit = TfsGetUnitEvent(&form, &TScriptForm::ScriptGetILUnit);
  script->OnRunLine = TfsRunLineEvent(&form, &TScriptForm::ScriptRunLine);
  script->OnGetVarValue = TfsGetVariableValueEvent(&form, &TScriptForm::ScriptGetVarValue);
  const std::string stored = rtl::TWriter().WriteRootComponent(&form);
  for (const char* expected : {"<string name=\"SyntaxType\">RuzuzoZerize</string>", "<ident name=\"OnGetUnit\">ScriptGetUnit</ident>",
                               "<ident name=\"OnGetILUnit\">ScriptGetILUnit</ident>", "<ident name=\"OnRunLine\">ScriptRunLine</ident>",
                               "<ident name=\"OnGetVarValue\">ScriptGetVarValue</ident>", "Said := Greeting;"})
    EXPECT_NE(stored.find(expected), std::string::npos) << expected << "\n" << stored;

  std::unique_ptr<TScriptForm> loaded(static_cast<TScriptForm*>(rtl::TReader(stored).ReadRootComponent(nullptr)));
  // Equal bytes cover the stored properties and handler names in one comparison.
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(loaded.get()), stored);
  auto* copy = static_cast<TfsScript*>(loaded->FindComponent(u"Script1"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Lines().Text(), script->Lines().Text());
  EXPECT_TRUE(copy->OnGetILUnit);
  EXPECT_TRUE(copy->OnGetVarValue);
  // This script is not built by the fixture, so the system module has to be added before
  // compiling.
  copy->AddRTTI();
  ASSERT_TRUE(copy->Compile()) << rtl::StringToUTF8(copy->ErrorMsg);
  copy->Execute();
  EXPECT_EQ(copy->GetVariables(u"Said"), Variant(u"hello"));
  EXPECT_EQ(loaded->positions, (std::vector<String>{u"4:3", u"2:7"}));
}

TEST(fsScriptObject, IntermediateProgramRoundTrip) {
  PrintingScript p;
  p.script.Lines().SetText(u"var i: Integer;\nbegin for i := 1 to 2 do Print(i * 10); end.");
  std::stringstream il;
  // Works from the source text alone; Compile is not called first.
  ASSERT_TRUE(p.script.GetILCode(il));
  PrintingScript loaded;
  // This script never gets the source text, so what it prints comes from the intermediate program.
  ASSERT_TRUE(loaded.script.SetILCode(il)) << rtl::StringToUTF8(loaded.script.ErrorMsg);
  loaded.script.Execute();
  EXPECT_EQ(rtl::StringToUTF8(loaded.output), "10\n20\n");

  // Well-formed XML that names something unknown. The error takes its place from the node, 1:5,
  // and not from the call around it at 1:1.
  std::stringstream broken("<?xml version=\"1.0\"?><program><callstmt pos=\"1:1\"><dsgn pos=\"1:1\"><node text=\"Nope\" pos=\"1:5\"/></dsgn></callstmt></program>");
  PrintingScript bad;
  EXPECT_FALSE(bad.script.SetILCode(broken));
  EXPECT_EQ(bad.script.ErrorMsg, u"Undeclared identifier: 'Nope'");
  EXPECT_EQ(bad.script.ErrorPos, u"1:5");
}

}  // namespace
}  // namespace velmora::script
