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
#include "platform/ui/ScreenLayout.h"
#include "report/engine/frxInheritError.h"
#include "report/engine/frxPageSettingsForm.h"
#include "report/engine/frxPassword.h"
#include "report/engine/frxPrintDialog.h"
#include "report/engine/frxSearchDialog.h"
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

// The texts of a window's labels, check boxes, radio buttons and group captions that need
// more room than their control was given (GTK lets such a text run over its neighbours or
// cuts it at the parent's edge): a wrapping label when its lines need more height than it
// has, any other when its natural width is more than its width.
void collectCutTexts(GtkWidget* widget, std::vector<std::string>& cut) {
  const auto report = [&](GtkWidget* shown, int needed, int has) {
    if (needed <= has) return;
    const char* text = GTK_IS_LABEL(shown) ? gtk_label_get_text(GTK_LABEL(shown))
                                           : gtk_button_get_label(GTK_BUTTON(shown));
    if (text == nullptr || *text == 0) return;
    cut.push_back(std::string(text) + " needs " + std::to_string(needed) + " has " + std::to_string(has));
  };
  int width = -1, height = -1;
  gtk_widget_get_size_request(widget, &width, &height);
  if (gtk_widget_get_visible(widget) && gtk_widget_get_mapped(widget) && width >= 0) {
    int minimum = 0, natural = 0;
    if (GTK_IS_LABEL(widget) && gtk_label_get_line_wrap(GTK_LABEL(widget))) {
      gtk_widget_get_preferred_height_for_width(widget, width, &minimum, &natural);
      report(widget, natural, height);
    } else if (GTK_IS_LABEL(widget) || GTK_IS_CHECK_BUTTON(widget)) {
      gtk_widget_get_preferred_width(widget, &minimum, &natural);
      report(widget, natural, width);
    } else if (GTK_IS_FRAME(widget) && gtk_frame_get_label_widget(GTK_FRAME(widget)) != nullptr) {
      gtk_widget_get_preferred_width(gtk_frame_get_label_widget(GTK_FRAME(widget)), &minimum, &natural);
      report(gtk_frame_get_label_widget(GTK_FRAME(widget)), natural, width);
    }
  }
  // A check button's own label was measured with it.
  if (GTK_IS_CONTAINER(widget) && !GTK_IS_CHECK_BUTTON(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child != nullptr; child = child->next) collectCutTexts(GTK_WIDGET(child->data), cut);
    g_list_free(children);
  }
}

// On a screen of 144 pixels per inch the print, page-settings, search, password and
// inheritance dialogs grow with the fonts GTK draws there, and none of their texts is cut;
// the printer rows are 19 pixels high.
TEST_F(DialogWindowTest, AtOneHundredFortyFourPixelsPerInchNoTextOfTheDialogsIsCut) {
  struct Restore {
    ~Restore() {
      g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 96 * 1024, nullptr);
      ui::SetScreenPixelsPerInch(96);
    }
  } restore;
  // What a desktop set to 144 dots per inch tells GTK, and the program reads from it.
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 144 * 1024, nullptr);
  ASSERT_EQ(static_cast<int>(gdk_screen_get_resolution(gdk_screen_get_default()) + 0.5), 144);
  ui::SetScreenPixelsPerInch(144);
  RegisterPrinterSource({});
  TfrxReport report(nullptr);
  const std::vector<std::pair<std::string, std::function<ui::TForm*()>>> dialogs{
      {"print",
       [&] {
         auto* print = ui::TCustomForm::CreateNew<TfrxPrintDialog>(nullptr);
         print->AReport = &report;
         return print;
       }},
      {"page-settings", [] { return ui::TCustomForm::CreateNew<TfrxPageSettingsForm>(nullptr); }},
      {"search", [] { return ui::TCustomForm::CreateNew<TfrxSearchDialog>(nullptr); }},
      {"password", [] { return ui::TCustomForm::CreateNew<TfrxPasswordForm>(nullptr); }},
      {"inheritance", [] { return ui::TCustomForm::CreateNew<TfrxInheritErrorForm>(nullptr); }},
  };
  for (const auto& [name, make] : dialogs) {
    SCOPED_TRACE(name);
    std::unique_ptr<ui::TForm, rtl::FreeObject> dialog(make());
    dialog->SetPosition(ui::poDesigned);
    dialog->SetCaption(rtl::UTF8ToString("dense " + name));
    dialog->Show();
    ASSERT_TRUE(runUntil([&] {
      GtkWidget* window = toplevel("dense " + name);
      return window != nullptr && gtk_widget_get_mapped(window);
    }));
    runUntil([] { return false; }, 300);
    std::vector<std::string> cut;
    collectCutTexts(toplevel("dense " + name), cut);
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
    if (auto* print = dynamic_cast<TfrxPrintDialog*>(dialog.get())) {
      EXPECT_EQ(print->PrintersCB->ItemHeight(), 19);
    }
    screenshot("dense-" + name + ".png");
    dialog->Hide();
  }
}

// F1 in the search dialog leaves the help notice beside it, and the dialog keeps the keys:
// Escape, typed next, still cancels it.
TEST_F(DialogWindowTest, F1InTheSearchDialogShowsTheNoticeAndEscapeStillCancels) {
  std::unique_ptr<TfrxSearchDialog, rtl::FreeObject> dialog(ui::TCustomForm::CreateNew<TfrxSearchDialog>(nullptr));
  dialog->SetPosition(ui::poDesigned);
  bool noticeShown = false;
  dialog->OnKeyUp = [&](rtl::TObject*, rtl::Word& key, ui::TShiftState) {
    if (key == ui::VK_F1) noticeShown = shownWindow("Help") != nullptr;
  };
  ui::TModalResult result = ui::mrNone;
  const std::string failure = driveModal(
      *dialog, "Find Text", {"sleep 0.5", "xdotool key F1", "sleep 0.5", "xdotool key Escape"}, result);
  ASSERT_EQ(failure, "");
  EXPECT_TRUE(noticeShown);
  EXPECT_EQ(result, ui::mrCancel) << "the dialog took no key beside the notice";
  EXPECT_NE(shownWindow("Help"), nullptr) << "Escape went to the notice";
}

}  // namespace
}  // namespace velmora::report::test
