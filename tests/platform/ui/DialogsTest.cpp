/*
 * Runs the dialog functions and dialog classes without a screen and checks both the answer each
 * returns and the text it leaves behind. Without a script a dialog answers with its default and
 * writes a line to stderr. While a TScriptedMessageBoxes or TScriptedDialogs object is in scope,
 * the prepared answers are handed out instead and what would have been shown is recorded in it.
 * The last two tests follow exceptions into the application, which shows them in a box, passes
 * them to OnException or, unattended, writes them to stderr and sets the exit code.
 */
#include "platform/ui/Dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"

namespace velmora::ui {
namespace {

using namespace velmora::rtl;

// Each test gets a fresh application, so exit codes and handlers do not carry over. The title set
// here is the caption of ShowMessage and the prefix of the unattended error line.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override { app.SetTitle(u"kiosk"); }
  TApplication app{nullptr};
};

// Headless, every dialog returns at once with its default and says what it would have asked.
TEST_F(Dialogs, HeadlessDialogsAnswerTheirDefaultAndWriteTheirLine) {
  // The answer is kept as text so that modal results, booleans and strings fit one table. The line
  // is compared whole, with its newline.
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string result;
    std::string line;
  };
  // In the result column 6 is Yes, 1 is OK and 7 is No: with MB_DEFBUTTON2 the default of a Yes/No
  // box moves to No.
  const Case cases[] = {
      {"ShowMessage", [] { ShowMessage(u"Saved"); return std::string(); }, "", "kiosk: Saved\n"},
      {"MessageDlg Yes/No gives Yes",
       [] { return std::to_string(MessageDlg(u"Continue?", mtConfirmation, {mbYes, mbNo}, 0)); }, "6",
       "Confirm: Continue?\n"},
      {"MessageDlg OK/Cancel gives OK",
       [] { return std::to_string(MessageDlg(u"Print?", mtWarning, {mbOK, mbCancel}, 0)); }, "1",
       "Warning: Print?\n"},
      {"MessageBox with its second button as default",
       [] { return std::to_string(ui::MessageBox(u"Delete?", u"Menu", MB_YESNO | MB_DEFBUTTON2)); }, "7",
       "Menu: Delete?\n"},
      {"InputBox gives its default",
       [] { return StringToUTF8(InputBox(u"Table", u"Number", u"12")); }, "12", "Table: Number\n"},
      {"InputQuery is cancelled and keeps the value",
       [] {
         // A cancelled query must leave the variable alone, so it starts with a text that would
         // show an overwrite; false prints as 0, which gives "0kept".
         String value = u"kept";
         const bool confirmed = InputQuery(u"Guest", u"Name", value);
         return std::to_string(confirmed) + StringToUTF8(value);
       },
       "0kept", "Guest: Name\n"},
      {"Open dialog", [] {
         // With no title set the line starts with the dialog's own caption, and the text after the
         // colon is the file name.
         TOpenDialog dialog(nullptr);
         dialog.SetFileName(u"menu.csv");
         return std::to_string(dialog.Execute());
       }, "0", "Open: menu.csv\n"},
      {"Save dialog with a title", [] {
         TSaveDialog dialog(nullptr);
         dialog.SetTitle(u"Export");
         return std::to_string(dialog.Execute());
       }, "0", "Export: \n"},
      {"Colour dialog", [] { return std::to_string(TColorDialog(nullptr).Execute()); }, "0", "Color: \n"},
      {"Font dialog", [] { return std::to_string(TFontDialog(nullptr).Execute()); }, "0", "Font: Tahoma\n"},
      {"Print dialog", [] { return std::to_string(TPrintDialog(nullptr).Execute()); }, "0", "Print: \n"},
      {"Printer set-up dialog", [] { return std::to_string(TPrinterSetupDialog(nullptr).Execute()); }, "0",
       "Print Setup: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const std::string result = c.run();
    // Reading the captured text also ends the capture, which has to happen before the next case
    // starts one.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(result, c.result);
  }
  // An empty button set leaves no default to answer with, so the call raises instead of returning.
  EXPECT_THROW(MessageDlg(u"?", mtCustom, {}, 0), EInvalidOperation);
}

TEST_F(Dialogs, ScriptedAnswersComeBackInOrder) {
  TScriptedMessageBoxes boxes({IDYES, IDNO});
  // The first list answers the input boxes, the second the file dialogs. nullopt and false cancel,
  // true confirms with the name already in the dialog, and a string confirms with that file.
  TScriptedDialogs dialogs({u"719", std::nullopt}, {true, u"/data/orders.csv", false});
  EXPECT_EQ(MessageDlg(u"Continue?", mtConfirmation, {mbYes, mbNo}, 0), mrYes);
  EXPECT_EQ(MessageDlg(u"Continue?", mtConfirmation, {mbYes, mbNo}, 0), mrNo);
  EXPECT_EQ(InputBox(u"Code", u"Enter the code", u"0"), u"719");
  String value = u"old";
  EXPECT_FALSE(InputQuery(u"Code", u"Again", value));
  EXPECT_EQ(value, u"old");
  TOpenDialog open(nullptr);
  open.SetFileName(u"start.csv");
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName(), u"start.csv");
  // A confirmed answer naming a file is the file chosen; a cancelled one keeps it.
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName(), u"/data/orders.csv");
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName(), u"/data/orders.csv");
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[0].Caption, u"Confirm");
  ASSERT_EQ(dialogs.ShownInputs().size(), 2u);
  EXPECT_EQ(dialogs.ShownInputs()[1].Text, u"Again");
  ASSERT_EQ(dialogs.ShownDialogs().size(), 3u);
  // The record holds the name at the moment of showing, before the answer replaced it.
  EXPECT_EQ(dialogs.ShownDialogs()[1].Text, u"start.csv");
}

TEST_F(Dialogs, AnExceptionInAHandlerIsReportedAndTheLoopGoesOn) {
  TScriptedMessageBoxes boxes;
  bool later = false;
  TMessageLoop& loop = *TMessageLoop::Current();
  // Posted calls wait for ProcessMessages, so one call of it has to get past three throwing
  // handlers to reach the last one.
  loop.Post([] { throw EConvertError(u"'x' is not a valid integer value"); });
  loop.Post([] { Abort(); });
  loop.Post([] { throw 42; });
  loop.Post([&] { later = true; });
  loop.ProcessMessages();
  EXPECT_TRUE(later);
  // EAbort is silent; the others are shown, each once.
  ASSERT_EQ(boxes.Shown().size(), 2u);
  EXPECT_EQ(boxes.Shown()[0].Text, u"'x' is not a valid integer value");
  EXPECT_EQ(boxes.Shown()[1].Text, u"Unknown exception");
  // An error shown in a box leaves the exit code alone; only the unattended path below sets it.
  EXPECT_EQ(app.ExitCode(), 0);

  String seen;
  // An OnException handler takes the place of the box, so the count of shown boxes stays at two.
  app.OnException = [&](TObject*, Exception& error) { seen = error.Message(); };
  loop.Post([] { throw Exception(u"boom"); });
  loop.ProcessMessages();
  EXPECT_EQ(seen, u"boom");
  EXPECT_EQ(boxes.Shown().size(), 2u);
}

TEST_F(Dialogs, UnattendedErrorsGoToStderrAndSetTheExitCode) {
  app.SetUnattended(true);
  TScriptedMessageBoxes boxes;
  ::testing::internal::CaptureStderr();
  try {
    throw Exception(u"No connection");
  } catch (...) {
    // HandleException is given no exception, so it must be called inside the catch block, where
    // the current one can still be reached.
    app.HandleException(nullptr);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kiosk: No connection\n");
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_EQ(app.ExitCode(), 1);
}

}  // namespace
}  // namespace velmora::ui
