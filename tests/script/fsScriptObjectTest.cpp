// The script object: lookup through parents, registration, run control and local resets.
#include <gtest/gtest.h>

#include <sstream>

#include "script/fsInterpreter.h"
#include "tests/script/fsScriptFixture.h"

namespace velmora::script {
namespace {

using rtl::Variant;

TEST(fsScriptObject, LookupClimbsParentsAndTheNewestEqualNameWins) {
  TfsScript grand(nullptr), parent(nullptr), child(nullptr);
  grand.AddRTTI();
  parent.Parent = &grand;
  child.Parent = &parent;
  grand.AddVariable(u"Shared", u"Variant", 1);
  EXPECT_EQ(child.GetVariables(u"shared"), Variant(1));
  child.AddVariable(u"Other", u"Variant", 2);
  child.Add(u"SHARED", std::make_unique<TfsVariable>(u"SHARED", fvtVariant, u""));
  EXPECT_EQ(child.Find(u"Shared"), child.FindLocal(u"shared"));

  auto answer = [](Variant result) {
    return TfsCallMethodEvent([result](rtl::TObject*, const rtl::TClassInfo*, const String&, Variant&) { return result; });
  };
  child.AddMethod(u"function F: Integer", answer(1));
  child.AddMethod(u"function F: Integer", answer(2));
  EXPECT_EQ(child.Find(u"F")->GetValue(), Variant(2));
  // SetVariables creates a Variant variable in this script when the name is unknown.
  child.SetVariables(u"Fresh", u"x");
  EXPECT_EQ(child.FindLocal(u"Fresh")->Typ(), fvtVariant);
}

TEST(fsScriptObject, CompileAddsToEarlierItemsAndRecordsCodeLines) {
  PrintingScript p;
  ASSERT_EQ(p.run(u"function A: Integer;\nbegin Result := 1; end;\nbegin\n  Print(A);\nend."), "1\n");
  p.script.Statement().Clear();
  p.output.clear();
  ASSERT_EQ(p.run(u"function B: Integer;\nbegin Result := A + 1; end;\nbegin\n\n  Print(B);\nend."), "2\n");
  EXPECT_TRUE(p.script.IsExecutableLine(2));
  EXPECT_TRUE(p.script.IsExecutableLine(5));
  EXPECT_FALSE(p.script.IsExecutableLine(1));
  EXPECT_FALSE(p.script.IsExecutableLine(6));
  EXPECT_FALSE(p.script.IsExecutableLine(5, u"unit.pas"));
}

TEST(fsScriptObject, TerminateFromARunLineHandlerStopsBeforeTheNextStatement) {
  PrintingScript p;
  p.script.OnRunLine = [](TfsScript* sender, const String&, const String& pos) {
    if (pos == u"3:3") sender->Terminate();
  };
  EXPECT_EQ(p.run(u"begin\n  Print(1);\n  Print(2);\n  Print(3);\nend."), "1\n");
}

TEST(fsScriptObject, ClearLocalVarsResetsLocalsAfterEachCall) {
  PrintingScript p;
  p.script.ClearLocalVars = true;
  p.script.MainProg = true;
  ASSERT_EQ(p.run(u"procedure P;\nvar s: String; b: Boolean;\nbegin Print('[' + s + ']'); Print(b); s := 'set'; b := True; end;\n"
                  u"begin P; P; end."),
            "[]\nFalse\n[]\nTrue\n");
}

TEST(fsScriptObject, TypedAssignmentAndReadOnlyConstants) {
  PrintingScript p;
  EXPECT_EQ(p.run(u"const Limit = 3;\nvar f: Extended; d: TDateTime; i: Integer;\n"
                  u"begin\n  f := 2; Print(VarType(f));\n  d := EncodeDate(2024, 1, 1); Print(VarType(d));\n"
                  u"  i := Round(2.6); Print(i);\nend."),
            "5\n7\n3\n");
  TfsCustomVariable* limit = p.script.Find(u"Limit");
  limit->SetValue(9);
  EXPECT_EQ(limit->GetValue(), Variant(3));
}

TEST(fsScriptObject, IntermediateProgramRoundTrip) {
  PrintingScript p;
  p.script.Lines().SetText(u"var i: Integer;\nbegin for i := 1 to 2 do Print(i * 10); end.");
  std::stringstream il;
  ASSERT_TRUE(p.script.GetILCode(il));
  PrintingScript loaded;
  ASSERT_TRUE(loaded.script.SetILCode(il)) << rtl::StringToUTF8(loaded.script.ErrorMsg);
  loaded.script.Execute();
  EXPECT_EQ(rtl::StringToUTF8(loaded.output), "10\n20\n");

  std::stringstream broken("<?xml version=\"1.0\"?><program><callstmt pos=\"1:1\"><dsgn pos=\"1:1\"><node text=\"Nope\" pos=\"1:5\"/></dsgn></callstmt></program>");
  PrintingScript bad;
  EXPECT_FALSE(bad.script.SetILCode(broken));
  EXPECT_EQ(bad.script.ErrorMsg, u"Undeclared identifier: 'Nope'");
  EXPECT_EQ(bad.script.ErrorPos, u"1:5");
}

}  // namespace
}  // namespace velmora::script
