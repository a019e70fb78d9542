// A report's dialog page (an edit, a check box, OK) shown modally in a real GTK window:
// xdotool types, ticks the box and clicks OK as a person would, and ShowModal returns OK.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/rtl/MessageLoop.h"
#include "platform/ui/Forms.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClassDialogs.h"
#include "tests/report/core/frxDialogFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using velmora::testing::RunCommand;

TEST(DialogPageWindow, TheUserTicksTheBoxAndClicksOKAndTheDialogCloses) {
  // Set before GTK starts, which reads these then. A fixed theme and scale keep the controls under
  // the pixel positions clicked below.
  setenv("GTK_THEME", "Adwaita", 1);
  setenv("GDK_SCALE", "1", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  ui::gtk::RegisterGtkBackend();
  {
    ui::TApplication app(nullptr);
    app.Initialize();
    ASSERT_NE(app.Backend(), nullptr) << "no display: the test runs under xvfb-run";
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, "gtk-cursor-blink", FALSE, nullptr);
    StartReportCore();
    RegisterDialogTestClasses();

    TfrxReport report(nullptr);
    OrderDialog dialog(report);
    dialog.page->SetPosition(ui::poDesigned);
    dialog.page->SetBorderStyle(ui::bsDialog);
    dialog.page->OnCloseQuery = u"DialogPage1OnCloseQuery";
    dialog.edit->SetText(rtl::String());
    // The typed keys go to the focused control, so the edit must have the focus when the window
    // opens.
    dialog.page->DialogForm()->SetActiveControl(dialog.edit->Edit());

    std::filesystem::create_directories(VELMORA_SCREENSHOT_DIR);
    const std::string screenshot = std::string(VELMORA_SCREENSHOT_DIR) + "/order-dialog.png";
    // Stays -1 until the driving thread ends, then holds 0 or the exit code of the first step that
    // failed.
    std::atomic<int> driven{-1};
    // ShowModal holds the main thread until the dialog closes, so the input has to come from
    // another one.
    std::thread user([&] {
      // The window stands at the screen's origin: no window manager moves it.
      const auto found = RunCommand("xdotool search --sync --onlyvisible --name '^Order$' | head -1");
      // The pipeline's exit code is that of head, so a missing window shows only as an empty id.
      std::string id = found.output.substr(0, found.output.find('\n'));
      int status = id.empty() ? 1 : 0;
      if (status == 0) {
        status = RunCommand("sleep 0.5; xdotool windowfocus --sync " + id + " type --delay 40 'b719'").exitCode;
      }
      if (status == 0) status = RunCommand("xdotool mousemove 30 62 click 1").exitCode;
      // Taken before the click on OK, which closes the window; the pause lets the ticked box be
      // drawn.
      if (status == 0) status = RunCommand("sleep 0.3; import -window " + id + " '" + screenshot + "'").exitCode;
      if (status == 0) status = RunCommand("xdotool mousemove 130 104 click 1").exitCode;
      driven = status;
      app.Loop().Post([] {});
    });
    rtl::TLoopTimer limit;
    limit.SetInterval(30000);
    // If no click closes the dialog within 30 seconds, this ends ShowModal with mrAbort, and the
    // test fails instead of hanging.
    limit.OnTimer = [&](rtl::TObject*) { dialog.page->SetModalResult(ui::mrAbort); };
    const ui::TModalResult result = dialog.page->ShowModal();
    // The thread uses this block's locals by reference, and driven is final only once it has
    // ended.
    user.join();
    EXPECT_EQ(driven, 0);
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_EQ(dialog.edit->Text(), u"b719");
    EXPECT_TRUE(dialog.check->Checked());
    EXPECT_TRUE(std::filesystem::exists(screenshot));
  }
  // Done after the block, so the application is destroyed while its backend is still registered.
  ui::RegisterUIBackend(nullptr);
}

}  // namespace
}  // namespace velmora::report::test
