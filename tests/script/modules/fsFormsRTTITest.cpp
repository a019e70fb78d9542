/*
 * Builds forms from scripts and then acts on the real controls from C++, checking that events
 * reach script procedures and that changes to by-reference parameters come back. A script binds a
 * handler by assigning a procedure's name to an event property; the test fetches the control
 * through the script variable, fires the event and reads the printed text. Other tests cover
 * unbinding, nested events, four script languages, scrolling, and which objects a script is
 * allowed to free.
 */
#include "script/modules/fsFormsRTTI.h"

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/InputDriver.h"
#include "platform/ui/StdCtrls.h"
#include "script/modules/fsClassesRTTI.h"
#include "script/modules/fsGraphicsRTTI.h"
#include "tests/script/fsScriptFixture.h"

namespace velmora::script {
namespace {

using namespace velmora::ui;

// A headless application and a printing script with the classes, graphics and forms modules.
struct FormsScript {
  // Passing the language through here makes the registrations run before the script member is
  // constructed.
  static String withModules(const String& language) {
    classes::RegisterModule();
    graphics::RegisterModule();
    forms::RegisterModule();
    return language;
  }
  explicit FormsScript(const String& language = u"RuzuzoZerize") : s(withModules(language)) {}

  // The cast is unchecked, so T must be the class the script really stored under that name.
  template <class T>
  T* object(const String& name) {
    return static_cast<T*>(InstanceOf(s.script.GetVariables(name)));
  }
  // Takes the text and empties the buffer, so each expectation sees only what was printed since
  // the last call.
  std::string output() {
    std::string text = rtl::StringToUTF8(s.output);
    s.output.clear();
    return text;
  }

  // Declared before the script because members are built in order and destroyed in reverse: the
  // application is there before any script runs and goes last.
  TApplication app{nullptr};
  PrintingScript s;
};

// Handlers are bound by name. Three has a parameter list that does not fit OnClick and F is a
// variable, so both bindings must be refused. CloseQuery lets the form close only when its Tag is
// 1, which the test uses to try both outcomes.
const char16_t* const kFormScript =
    u"var F: TForm; B: TButton; E: TEdit;\n"
    u"procedure Button1Click(Sender: TObject);\nbegin Print('clicked ' + TButton(Sender).Caption); end;\n"
    u"procedure EditKeyPress(Sender: TObject; var Key: String);\nbegin if Key = 'x' then Key := 'A' else if Key = 'y' then Key := #0 else if Key = 'z' then Key := ''; end;\n"
    u"procedure EditKeyDown(Sender: TObject; var Key: Integer; Shift: Integer);\nbegin Print(Key); if Key = 8 then Key := 0; end;\n"
    u"procedure Down(Sender: TObject; Button, Shift, X, Y: Integer);\nbegin Print(Button); Print(Shift and ssCtrl); Print(X * 100 + Y); end;\n"
    u"procedure CloseQuery(Sender: TObject; var CanClose: Boolean);\nbegin Print('query'); CanClose := F.Tag = 1; end;\n"
    u"procedure Closing(Sender: TObject; var Action: Integer);\nbegin Print(Action); Action := caFree; end;\n"
    u"procedure Three(a, b, c: Integer);\nbegin end;\n"
    u"begin\n"
    u"  F := TForm.Create(nil); F.SetBounds(0, 0, 300, 200);\n"
    u"  B := TButton.Create(F); B.Parent := F; B.SetBounds(10, 10, 80, 25); B.Caption := 'Order';\n"
    u"  E := TEdit.Create(F); E.Parent := F; E.SetBounds(10, 50, 80, 25);\n"
    u"  B.OnClick := 'Button1Click'; E.OnKeyPress := 'EditKeyPress'; E.OnKeyDown := 'EditKeyDown';\n"
    u"  B.OnMouseDown := 'Down'; F.OnCloseQuery := 'CloseQuery'; F.OnClose := 'Closing';\n"
    u"  try B.OnClick := 'Three'; except Print(ExceptionMessage); end;\n"
    u"  try B.OnClick := 'F'; except Print(ExceptionMessage); end;\n"
    u"  Print(B.OnClick = ''); Print(crSize = crSizeAll); Print(crSizeAll); Print(VK_SCROLL); Print(mrYesToAll);\n"
    u"end.";

TEST(FormsModule, EventsReachTheScriptAndWriteBack) {
  FormsScript h;
  // The first two lines come from the refused bindings; the True after them shows that OnClick
  // does not read back as empty.
  ASSERT_EQ(h.s.run(kFormScript),
            "Event handler must be a procedure\nEvent handler must be a procedure\nTrue\nTrue\n-22\n145\n14\n");
  // Drops the text already checked, so that the next check starts from an empty buffer.
  h.output();
  auto* form = h.object<TForm>(u"F");
  auto* button = h.object<TButton>(u"B");
  auto* edit = h.object<TEdit>(u"E");
  ASSERT_NE(form, nullptr);

  // The refused bindings left the first handler in place.
  form->Show();
  TInputDriver(*form).Click(*button);
  // The click lands in the middle of the 80 by 25 button: X is 40 and Y is 12, printed as 40 * 100
  // + 12 = 4012. The mouse-down handler runs before the click handler.
  EXPECT_EQ(h.output(), "0\n0\n4012\nclicked Order\n");

  // The right button prints 1, masking the shift state with ssCtrl leaves 4, and 7 * 100 + 8 gives
  // 708.
  button->MouseDown(rtl::mbRight, TShiftState{rtl::ssCtrl, rtl::ssRight}, 7, 8);
  EXPECT_EQ(h.output(), "1\n4\n708\n");

  // The edit inserts what the handler leaves: 'x' becomes 'A', #0 and '' drop the key.
  for (Char typed : {u'x', u'y', u'z', u'q'}) {
    Char key = typed;
    edit->KeyPress(key);
  }
  EXPECT_EQ(edit->Text(), u"Aq");
  // Key := 0 in the key-down handler keeps the edit from deleting.
  rtl::Word back = VK_BACK;
  // The handler prints 8 and sets Key to 0, so the edit must ignore the key.
  edit->KeyDown(back, {});
  EXPECT_EQ(edit->Text(), u"Aq");
  rtl::Word del = VK_DELETE;
  // With the caret at the start, Delete has the 'A' in front of it. The handler leaves key 46
  // alone, so this time the edit does act and "q" remains.
  edit->SetSelStart(0);
  edit->KeyDown(del, {});
  EXPECT_EQ(edit->Text(), u"q");
  EXPECT_EQ(h.output(), "8\n46\n");

  // Tag is still 0, so the query handler refuses. The form stays visible and the closing handler
  // does not run, since only "query" is printed.
  form->Close();
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(h.output(), "query\n");
  form->SetTag(1);
  form->Close();
  // Closing has set the action to caFree; running the message loop lets a queued release finish
  // before the variable is checked.
  h.app.ProcessMessages();
  EXPECT_EQ(h.output(), "query\n1\n");
  // The script's variable must turn null with the form, or later script code would use a dead
  // object.
  EXPECT_EQ(h.s.script.GetVariables(u"F").AsObject(), nullptr);
}

TEST(FormsModule, ClearingUnbindsAndFreedControlsAreLeftAlone) {
  FormsScript h;
  // Assigning '0' unbinds the handler just as an empty name would, and the property then reads
  // back as an empty string, hence the single blank line.
  ASSERT_EQ(h.s.run(u"var F: TForm; B, C: TButton;\nprocedure Clicked(Sender: TObject);\nbegin Print('click'); end;\n"
                    u"begin\n  F := TForm.Create(nil); B := TButton.Create(F); B.Parent := F; C := TButton.Create(F);\n"
                    u"  C.Parent := F; B.OnClick := 'Clicked'; C.OnClick := 'Clicked'; C.OnClick := '0'; Print(C.OnClick);\n"
                    u"end."),
            "\n");
  auto* form = h.object<TForm>(u"F");
  auto* button = h.object<TButton>(u"B");
  auto* other = h.object<TButton>(u"C");
  EXPECT_FALSE(other->OnClick);
  EXPECT_TRUE(button->OnClick);
  // C goes before the script is cleared, so Clear has to unbind B without touching the freed C.
  rtl::TObject::Free(other);
  h.s.script.Clear();
  // After Clear there is no procedure left to call, so the surviving button must have lost its
  // handler too.
  EXPECT_FALSE(button->OnClick);
  rtl::TObject::Free(form);
}

// A handler fired while its own procedure runs keeps the outer call's locals.
TEST(FormsModule, ReentrantHandlerKeepsTheOuterLocals) {
  FormsScript h;
  // OnResize is bound as the last step, so building the controls prints nothing.
  ASSERT_EQ(h.s.run(u"var F: TForm; B: TButton; Depth: Integer;\n"
                    u"procedure Resized(Sender: TObject);\nvar Mine: Integer;\nbegin\n  Depth := Depth + 1; Mine := Depth * 10;\n"
                    u"  if Depth = 1 then B.SetBounds(0, 0, 50, 50);\n  Print(Mine);\nend;\n"
                    u"begin\n  F := TForm.Create(nil); B := TButton.Create(F); B.Parent := F; B.OnResize := 'Resized';\nend."),
            "");
  // The outer call sets Depth to 1 and Mine to 10, then resizes the button, which fires the
  // handler again. The inner call sets Mine to 20, prints it and, as Depth is now 2, resizes no
  // further. Back outside, Mine must still be 10; shared locals would print 20 twice.
  h.object<TButton>(u"B")->SetBounds(0, 0, 20, 20);
  EXPECT_EQ(h.output(), "20\n10\n");
  rtl::TObject::Free(h.object<TForm>(u"F"));
}

// Each source has to leave its objects in variables named F, B and E and print "clicked" on a
// click, because one test body looks them up for all languages.
struct LanguageCase {
  const char16_t* language;
  const char16_t* source;
};

// Each language builds a form, binds a click and a key-press handler; the driver clicks
// and types as a user would.
class FormsInEveryLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(FormsInEveryLanguage, BoundProceduresRun) {
  FormsScript h(GetParam().language);
  ASSERT_EQ(h.s.run(GetParam().source), "");
  auto* form = h.object<TForm>(u"F");
  ASSERT_NE(form, nullptr);
  form->Show();
  TInputDriver driver(*form);
  driver.Click(*h.object<TButton>(u"B"));
  EXPECT_EQ(h.output(), "clicked\n");
  // Typed characters go to the focused control, so the edit needs the focus first. Its handler
  // replaces 'x' and 'y' with 'A', giving "AA".
  h.object<TEdit>(u"E")->SetFocus();
  driver.Type(u"xy");
  EXPECT_EQ(h.object<TEdit>(u"E")->Text(), u"AA");
  rtl::TObject::Free(form);
}

// The four sources do the same work and differ mainly in how Key is passed by reference: var, & or
// ByRef. Without that the handler's 'A' would not reach the edit.
INSTANTIATE_TEST_SUITE_P(
    Languages, FormsInEveryLanguage,
    ::testing::Values(
        LanguageCase{u"RuzuzoZerize",
                     u"var F: TForm; B: TButton; E: TEdit;\n"
                     u"procedure Button1Click(Sender: TObject);\nbegin Print('clicked'); end;\n"
                     u"procedure EditKeyPress(Sender: TObject; var Key: String);\nbegin Key := 'A'; end;\n"
                     u"begin\n  F := TForm.Create(nil); B := TButton.Create(F); B.Parent := F; B.SetBounds(10, 10, 80, 25);\n"
                     u"  E := TEdit.Create(F); E.Parent := F; E.SetBounds(10, 50, 80, 25);\n"
                     u"  B.OnClick := 'Button1Click'; E.OnKeyPress := 'EditKeyPress';\nend."},
        LanguageCase{u"D++Eridar",
                     u"TForm F; TButton B; TEdit E;\n"
                     u"void Button1Click(TObject Sender) { Print(\"clicked\"); }\n"
                     u"void EditKeyPress(TObject Sender, string &Key) { Key = \"A\"; }\n"
                     u"{\n  F = new TForm(nil); B = new TButton(F); B.Parent = F; B.SetBounds(10, 10, 80, 25);\n"
                     u"  E = new TEdit(F); E.Parent = F; E.SetBounds(10, 50, 80, 25);\n"
                     u"  B.OnClick = \"Button1Click\"; E.OnKeyPress = \"EditKeyPress\";\n}"},
        LanguageCase{u"DuvezIvuzuv",
                     u"Dim F, B, E\n"
                     u"Sub Button1Click(Sender)\n  Print(\"clicked\")\nEnd Sub\n"
                     u"Sub EditKeyPress(Sender, ByRef Key)\n  Key = \"A\"\nEnd Sub\n"
                     u"F = New TForm(nil)\nB = New TButton(F)\nB.Parent = F\nB.SetBounds(10, 10, 80, 25)\n"
                     u"E = New TEdit(F)\nE.Parent = F\nE.SetBounds(10, 50, 80, 25)\n"
                     u"B.OnClick = \"Button1Click\"\nE.OnKeyPress = \"EditKeyPress\"\n"},
        LanguageCase{u"JScript",
                     u"var F, B, E;\n"
                     u"function Button1Click(Sender) { Print(\"clicked\"); }\n"
                     u"function EditKeyPress(Sender, &Key) { Key = \"A\"; }\n"
                     u"F = new TForm(nil); B = new TButton(F); B.Parent = F; B.SetBounds(10, 10, 80, 25);\n"
                     u"E = new TEdit(F); E.Parent = F; E.SetBounds(10, 50, 80, 25);\n"
                     u"B.OnClick = \"Button1Click\"; E.OnKeyPress = \"EditKeyPress\";\n"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the plus signs are taken out:
      // "D++Eridar" becomes "DEridar".
      std::string name = rtl::StringToUTF8(info.param.language);
      std::erase(name, '+');
      return name;
    });

// A script scrolls a box through its scroll bar; the button moves the other way, and a
// position past the content stops at its end.
TEST(FormsModule, ScrollBoxScrollsItsControls) {
  FormsScript h;
  // The button starts at 200, so position 150 puts it at 50. The range of 400 less the box height
  // of 100 caps the position at 300, which moves the button to -100. The horizontal bar gets no
  // range, so its position stays 0 and Left stays 10.
  EXPECT_EQ(h.s.run(u"var F: TForm; S: TScrollBox; B: TButton;\nbegin\n"
                    u"  F := TForm.Create(nil); S := TScrollBox.Create(F); S.Parent := F; S.SetBounds(0, 0, 100, 100);\n"
                    u"  B := TButton.Create(F); B.Parent := S; B.SetBounds(10, 200, 50, 20);\n"
                    u"  Print(S.VertScrollBar.ClassName); S.VertScrollBar.Range := 400;\n"
                    u"  S.VertScrollBar.Position := 150; Print(B.Top);\n"
                    u"  S.VertScrollBar.Position := 1000; Print(S.VertScrollBar.Position); Print(B.Top);\n"
                    u"  S.HorzScrollBar.Position := 20; Print(S.HorzScrollBar.Position); Print(B.Left);\n  F.Free;\nend."),
            "TControlScrollBar\n50\n300\n-100\n0\n10\n");
}

// A script frees only what a script constructed: the host's form and button, the button's
// font and a scroll box's bar stay with their owners, the script gets the error and the host
// goes on using them; a component the script made for the host's form goes again.
TEST(FormsModule, ScriptCannotFreeWhatOthersOwn) {
  FormsScript h;
  // The form lives on the stack and owns the button and the box, so nothing here deletes them.
  // Being declared after h, it is destroyed before the script.
  TForm form(nullptr);
  auto* button = new TButton(&form);
  auto* box = new TScrollBox(&form);
  h.s.script.AddObject(u"HostForm", &form);
  h.s.script.AddObject(u"B", button);
  h.s.script.AddObject(u"S", box);
  // Each refused Free raises an error the script can catch. X was created by the script, so it may
  // be freed although HostForm owns it. After L is freed its variable no longer holds an object,
  // and the second Free fails with a different message.
  EXPECT_EQ(h.s.run(u"var X: TButton; L: TStringList;\nbegin\n"
                    u"  try B.Font.Free; except Print(ExceptionMessage); end;\n"
                    u"  try S.VertScrollBar.Free; except Print(ExceptionMessage); end;\n"
                    u"  try B.Free; except Print(ExceptionMessage); end;\n"
                    u"  try HostForm.Free; except Print(ExceptionMessage); end;\n"
                    u"  X := TButton.Create(HostForm); X.Free;\n"
                    u"  L := TStringList.Create; L.Free; try L.Free; except Print(ExceptionMessage); end;\n"
                    u"  B.Font.Name := 'Arial'; S.VertScrollBar.Range := 400;\nend."),
            "Cannot free TFont: it is owned by another object or by the host\n"
            "Cannot free TControlScrollBar: it is owned by another object or by the host\n"
            "Cannot free TButton: it is owned by another object or by the host\n"
            "Cannot free TForm: it is owned by another object or by the host\n"
            "Class type required\n");
  // The font and the scroll bar take new values after the refused frees, which shows they are
  // still alive.
  EXPECT_EQ(button->Font()->Name(), u"Arial");
  EXPECT_EQ(box->VertScrollBar()->Range(), 400);
  // Only the button and the box remain; X has left the form's component list.
  EXPECT_EQ(form.ComponentCount(), 2);
}

TEST(FormsModule, ApplicationExeNameIsTheRunningProgram) {
  FormsScript h;
  EXPECT_EQ(h.s.run(u"begin Print(Application.ExeName); end."), rtl::StringToUTF8(h.app.ExeName()) + "\n");
  // The path must be absolute, not just the bare program name.
  EXPECT_EQ(h.app.ExeName().substr(0, 1), u"/");
}

}  // namespace
}  // namespace velmora::script
