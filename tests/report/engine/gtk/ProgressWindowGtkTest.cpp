// The progress window of a long PDF export in a real GTK window: the form behind it takes
// no input, two screenshots show the bar moving on, a drag by its message moves the window,
// and xdotool's click on Cancel stops the export without leaving a file.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "report/engine/frxProgress.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using graphics::TPoint;

// The shown toplevel of that size; nullptr when none is.
GtkWidget* shownWindowOfSize(int width, int height) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WIDGET(item->data);
    if (gtk_widget_get_visible(window) && gtk_widget_get_allocated_width(window) == width &&
        gtk_widget_get_allocated_height(window) == height) {
      found = window;
    }
  }
  g_list_free(windows);
  return found;
}

class ProgressWindowGtkTest : public GtkWindowTest {
 protected:
  void SetUp() override {
    GtkWindowTest::SetUp();
    if (HasFatalFailure()) return;
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    StartReportPdf();
  }
  // Lets the window draw what it was last told.
  void settle() {
    runUntil([] { return false; }, 300);
  }
  static TPoint originOf(GtkWidget* window) {
    gint x = 0;
    gint y = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
    return {x, y};
  }
};

TEST_F(ProgressWindowGtkTest, AThreeHundredPageExportMovesTheBarAndAClickOnCancelStopsIt) {
  PreparedReport fixture;
  fixture.Run(300, 1);
  auto* owner = ui::TCustomForm::CreateNew<ui::TForm>(app_.get());
  owner->SetCaption(u"Velmora");
  owner->SetBounds(100, 100, 500, 400);
  owner->Show();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("velmora-progress-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string target = (folder / "days.pdf").string();
  TfrxPDFExport pdf(nullptr);
  pdf.SetShowDialog(false);
  pdf.SetShowProgress(true);
  // A short export first, as the daily close makes two: the window it leaves behind must
  // not take the form behind out of the second one's reach.
  const std::string first = (folder / "first.pdf").string();
  pdf.SetFileName(rtl::UTF8ToString(first));
  pdf.SetPageNumbers(u"1");
  ASSERT_TRUE(fixture.Pages().Export(&pdf));
  std::filesystem::remove(first);
  pdf.SetPageNumbers(String());
  pdf.SetFileName(rtl::UTF8ToString(target));

  // The bar's middle row at a tenth, four tenths and nine tenths of its width.
  const graphics::TRect bar{16, 37, 253, 54};
  const auto barAt = [&](double share) {
    return TPoint{bar.Left + static_cast<Integer>(share * bar.Width()), (bar.Top + bar.Bottom) / 2};
  };
  std::string early[3];
  std::string late[3];
  TPoint dragged{};
  Integer lastPage = 0;
  bool cancelled = false;
  fixture.report->OnProgress = [&](TfrxReport* report, TfrxProgressType, Integer page) {
    lastPage = page;
    if (page != 60 && page != 200 && page != 220 && page != 240) return;
    settle();
    GtkWidget* window = shownWindowOfSize(271, 101);
    ASSERT_NE(window, nullptr) << "page " << page;
    if (page == 60) {
      // The form behind takes no input while the export runs, on the screen as well.
      EXPECT_FALSE(owner->Enabled());
      GtkWidget* behind = shownWindowOfSize(500, 400);
      ASSERT_NE(behind, nullptr);
      // The window holds an event box, which holds the form's client area.
      GtkWidget* client = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(behind))));
      EXPECT_FALSE(gtk_widget_is_sensitive(client));
    }
    if (page == 60 || page == 200) {
      Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/progress-" + std::to_string(page) + ".png", window);
      for (int i = 0; i < 3; ++i) (page == 60 ? early : late)[i] = shot.At(barAt(i == 0 ? 0.1 : i == 1 ? 0.4 : 0.9));
    } else if (page == 220) {
      // Pressed on the message, the window follows the pointer as a caption would.
      const TPoint before = originOf(window);
      const std::string from = std::to_string(before.X + 135) + " " + std::to_string(before.Y + 20);
      ASSERT_EQ(drive("xdotool mousemove --sync " + from + " mousedown 1 mousemove_relative --sync 40 30 "
                      "mousemove_relative --sync 40 30 mouseup 1"),
                0);
      settle();
      const TPoint after = originOf(window);
      dragged = {after.X - before.X, after.Y - before.Y};
    } else {
      const TPoint origin = originOf(window);
      ASSERT_EQ(drive("xdotool mousemove --sync " + std::to_string(origin.X + 137) + " " +
                      std::to_string(origin.Y + 76) + " click 1"),
                0);
      runUntil([&] { return report->ProgressWindow()->Terminated(); });
      cancelled = report->ProgressWindow()->Terminated();
    }
  };

  EXPECT_FALSE(fixture.Pages().Export(&pdf));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(lastPage, 240);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // Filled at a tenth in both, at four tenths only later, at nine tenths in neither.
  EXPECT_EQ(early[0], late[0]);
  EXPECT_NE(early[1], late[1]);
  EXPECT_EQ(late[1], late[0]);
  EXPECT_EQ(early[2], late[2]);
  EXPECT_NE(early[1], early[0]);
  EXPECT_EQ(dragged, (TPoint{80, 60}));
  EXPECT_TRUE(owner->Enabled());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmora::report::test
