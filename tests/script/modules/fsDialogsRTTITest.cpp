/*
 * Runs small scripts that open message boxes, input prompts and file dialogs, and compares what
 * they print with exact text. Most tests put a scripted answerer in scope first, so its queued
 * replies are ready when the script runs, and afterwards read back what was shown. The last test
 * queues nothing and checks the built-in answers instead.
 */
#include "script/modules/fsDialogsRTTI.h"

#include <gtest/gtest.h>

#include "platform/rtl/MessageLoop.h"
#include "platform/ui/Dialogs.h"
#include "script/modules/fsClassesRTTI.h"
#include "tests/script/fsScriptFixture.h"

namespace velmora::script {
namespace {

// A printing script with the classes and dialogs modules.
struct DialogsScript : PrintingScript {
  // Both modules are registered while the base constructor's argument is evaluated, so they exist
  // before the script itself is built.
  static String withModules() {
    classes::RegisterModule();
    dialogs::RegisterModule();
    return u"RuzuzoZerize";
  }
  DialogsScript() : PrintingScript(withModules()) {}
};

TEST(DialogsModule, MessageDlgReturnsThePressedButton) {
  // The two valid calls take 6 and then 7 from this queue. The calls with type 9 and with button
  // set 4096 ($1000) raise instead of showing a box, which is why only two boxes are counted
  // below.
  rtl::TScriptedMessageBoxes boxes({6, 7});
  DialogsScript s;
  EXPECT_EQ(s.run(u"begin\n  Print(mbYes + mbNo); Print(mbHelp); Print(mtConfirmation);\n"
                  u"  Print(MessageDlg('Continue?', mtConfirmation, mbYes + mbNo, 0));\n"
                  u"  Print(MessageDlg('Continue?', mtConfirmation, mbYes + mbNo, 0));\n"
                  u"  try MessageDlg('x', 9, mbOK, 0); except Print(ExceptionMessage); end;\n"
                  u"  try MessageDlg('x', mtError, 4096, 0); except Print(ExceptionMessage); end;\nend."),
            "3\n1024\n3\n6\n7\nInvalid message dialog type 9\nSet value $1000 has bits outside its type\n");
  auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Text, u"Continue?");
}

TEST(DialogsModule, InputAnsweredAndCancelled) {
  // The first list answers input prompts in order, with nullopt standing for a cancel; the second
  // answers file dialogs. The cancelled second InputQuery leaves v at 'typed', and the cancelled
  // InputBox gives back its default.
  ui::TScriptedDialogs answers({String(u"typed"), std::nullopt, std::nullopt, String(u"box")}, {true, false});
  DialogsScript s;
  EXPECT_EQ(s.run(u"var v: String; D: TOpenDialog;\nbegin\n  v := 'start';\n"
                  u"  Print(InputQuery('Meal', 'Name?', v)); Print(v);\n  Print(InputQuery('Meal', 'Name?', v)); Print(v);\n"
                  u"  Print(InputBox('Meal', 'Name?', 'default')); Print(InputBox('Meal', 'Name?', 'default'));\n"
                  u"  D := TOpenDialog.Create(nil); Print(D.Execute); Print(D.Execute); D.Free;\nend."),
            "True\ntyped\nFalse\ntyped\ndefault\nbox\nTrue\nFalse\n");
  EXPECT_EQ(answers.ShownInputs().size(), 4u);
  EXPECT_EQ(answers.ShownDialogs().size(), 2u);
}

// The file a confirmed dialog was given is its FileName; a cancelled one keeps the old one.
TEST(DialogsModule, ConfirmedFileDialogsGiveTheChosenFile) {
  // In this queue a string confirms the dialog with that file name and false cancels it.
  ui::TScriptedDialogs answers({}, {u"/data/orders.csv", false, u"/data/summary.pdf"});
  DialogsScript s;
  EXPECT_EQ(s.run(u"var O: TOpenDialog; S: TSaveDialog;\nbegin\n  O := TOpenDialog.Create(nil); O.FileName := 'start.csv';\n"
                  u"  if O.Execute then Print(O.FileName);\n  if not O.Execute then Print(O.FileName);\n"
                  u"  S := TSaveDialog.Create(nil);\n  if S.Execute then Print(S.FileName);\n  O.Free; S.Free;\nend."),
            "/data/orders.csv\n/data/orders.csv\n/data/summary.pdf\n");
  ASSERT_EQ(answers.ShownDialogs().size(), 3u);
  EXPECT_EQ(answers.ShownDialogs()[0].Text, u"start.csv");
  // The script sets no title, so this is the save dialog's default caption.
  EXPECT_EQ(answers.ShownDialogs()[2].Caption, u"Save As");
}

// With no display and no hooks every dialog answers at once, saying so on stderr.
TEST(DialogsModule, HeadlessDialogsReturnAtOnce) {
  DialogsScript s;
  ::testing::internal::CaptureStderr();
  std::string printed = s.run(u"var v: String; D: TOpenDialog;\nbegin\n  v := 'kept';\n"
                              u"  Print(InputQuery('Meal', 'Name?', v)); Print(v); Print(InputBox('Meal', 'Name?', 'dflt'));\n"
                              u"  D := TOpenDialog.Create(nil); D.Title := 'Pick'; Print(D.Execute); D.Free;\n"
                              u"  Print(MessageDlg('Sure?', mtConfirmation, mbYes + mbNo, 0));\nend.");
  std::string errors = ::testing::internal::GetCapturedStderr();
  // The prompts and the file dialog answer as if cancelled, so v stays 'kept', while the message
  // box answers 6, the Yes result.
  EXPECT_EQ(printed, "False\nkept\ndflt\nFalse\n6\n");
  EXPECT_NE(errors.find("Name?"), std::string::npos);
  EXPECT_NE(errors.find("Pick"), std::string::npos);
  EXPECT_NE(errors.find("Sure?"), std::string::npos);
}

}  // namespace
}  // namespace velmora::script
