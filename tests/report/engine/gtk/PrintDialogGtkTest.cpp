// The print dialog and the PDF export dialog in real GTK windows: xdotool types into the
// page box and turns the PDF dialog's pages; the screenshots stay as the test's artefacts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/MessageLoop.h"
#include "platform/ui/Forms.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "report/core/frxPrinter.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxPrintDialog.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"
#include "report/pdf/frxExportPDFDialog.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using velmora::testing::RunCommand;

class DialogWindowTest : public GtkWindowTest {
 protected:
  void SetUp() override {
    GtkWindowTest::SetUp();
    if (HasFatalFailure()) return;
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, "gtk-cursor-blink", FALSE, nullptr);
    StartReportPdf();
    std::filesystem::create_directories(VELMORA_SCREENSHOT_DIR);
  }
  // Runs the form modally while a user thread runs the commands against its window
  // (%1 stands for the window's id); the first failing command's output, or "".
  std::string driveModal(ui::TCustomForm& form, const std::string& title, const std::vector<std::string>& commands,
                         ui::TModalResult& result) {
    std::string failure;
    std::thread user([&] {
      const auto found = RunCommand("xdotool search --sync --onlyvisible --name '^" + title + "$' | head -1");
      const std::string id = found.output.substr(0, found.output.find('\n'));
      if (id.empty()) failure = "no window " + title;
      for (std::string command : commands) {
        if (!failure.empty()) break;
        for (std::size_t at; (at = command.find("%1")) != std::string::npos;) command.replace(at, 2, id);
        const auto done = RunCommand(command + " 2>&1");
        if (done.exitCode != 0) failure = command + ": " + done.output;
        outputs.push_back(done.output);
      }
      app_->Loop().Post([] {});
    });
    rtl::TLoopTimer limit;
    limit.SetInterval(30000);
    limit.OnTimer = [&](rtl::TObject*) { form.SetModalResult(ui::mrAbort); };
    result = form.ShowModal();
    user.join();
    return failure;
  }
  static std::string shot(const std::string& name) { return std::string(VELMORA_SCREENSHOT_DIR) + "/" + name; }
  // A click at a point of the form's client area.
  static std::string clickAt(graphics::TPoint point) {
    return "xdotool mousemove --window %1 " + std::to_string(point.X) + " " + std::to_string(point.Y) + " click 1";
  }

  std::vector<std::string> outputs;
};

TEST_F(DialogWindowTest, ThePrintDialogIs557By333AndTypingPagesSelectsPages) {
  RegisterPrinterSource({});
  TfrxReport report(nullptr);
  std::unique_ptr<TfrxPrintDialog, rtl::FreeObject> dialog(ui::TCustomForm::CreateNew<TfrxPrintDialog>(nullptr));
  dialog->SetPosition(ui::poDesigned);
  dialog->AReport = &report;
  const graphics::TPoint pageBox = dialog->PageNumbersE->ClientToForm({20, 10});
  const graphics::TPoint ok = dialog->OkB->ClientToForm({30, 12});
  ui::TModalResult result = ui::mrNone;
  const std::string failure =
      driveModal(*dialog, "Print",
                 {"xdotool getwindowgeometry %1", "sleep 0.5; " + clickAt(pageBox),
                  "xdotool windowfocus --sync %1 type --delay 40 '2-4'",
                  "sleep 0.3; import -window %1 '" + shot("print-dialog.png") + "'", clickAt(ok)},
                 result);
  ASSERT_EQ(failure, "");
  // Every control keeps its designed size, the 61-pixel order list too, so the window has
  // the designed client size.
  const std::size_t at = outputs[0].find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << outputs[0];
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(outputs[0].c_str() + at, "Geometry: %dx%d", &width, &height), 2);
  EXPECT_EQ(width, 557);
  EXPECT_EQ(height, 333);
  EXPECT_EQ(result, ui::mrOk);
  EXPECT_TRUE(dialog->PageNumbersRB->Checked());
  EXPECT_EQ(report.PrintOptions()->PageNumbers(), u"2-4");
  EXPECT_TRUE(std::filesystem::exists(shot("print-dialog.png")));
}

TEST_F(DialogWindowTest, ThePdfDialogShowsItsFourPages) {
  TfrxPDFExport filter(nullptr);
  std::unique_ptr<TfrxPDFExportDialog, rtl::FreeObject> dialog(
      ui::TCustomForm::CreateNew<TfrxPDFExportDialog>(nullptr));
  dialog->SetPosition(ui::poDesigned);
  dialog->InitFromFilter(&filter);
  std::vector<std::string> commands{"sleep 0.5"};
  for (Integer page = 0; page < dialog->PageControl1->PageCount(); ++page) {
    const graphics::TRect tab = dialog->PageControl1->TabRect(page);
    commands.push_back(clickAt(dialog->PageControl1->ClientToForm({tab.Left + 5, tab.Top + 8})));
    commands.push_back("sleep 0.3; import -window %1 '" + shot("pdf-dialog-page" + std::to_string(page + 1) + ".png") +
                       "'");
  }
  commands.push_back(clickAt(dialog->OkB->ClientToForm({30, 12})));
  ui::TModalResult result = ui::mrNone;
  ASSERT_EQ(driveModal(*dialog, "Export to PDF", commands, result), "");
  EXPECT_EQ(result, ui::mrOk);
  EXPECT_EQ(dialog->PageControl1->ActivePage(), dialog->ViewerPage);
  for (int page = 1; page <= 4; ++page) {
    EXPECT_TRUE(std::filesystem::exists(shot("pdf-dialog-page" + std::to_string(page) + ".png"))) << page;
  }
}

}  // namespace
}  // namespace velmora::report::test
