// The preview's pop-ups in a real window on a display without a window manager, driven
// with xdotool: the outline's clicks and its own menu; the tool tip, the zoom box's list,
// the save button's menu and the print dialog of a modal preview, on the screen.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "report/core/frxPrinter.h"
#include "report/core/frxRes.h"
#include "report/engine/frxPrintDialog.h"
#include "report/engine/frxPreviewPages.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"
#include "tests/support/CupsServer.h"

namespace velmora::report::test {
namespace {

using PreviewPopupsGtkTest = GtkWindowTest;

// Click an outline entry, go elsewhere, click the same entry again: the pages go back there
// and take the keys. A right click on the tree opens its own menu; "Collapse all" folds it.
TEST_F(PreviewPopupsGtkTest, AClickOnTheSelectedOutlineRowGoesThereAndTheTreeHasItsOwnMenu) {
  PreparedReport prepared;
  prepared.Run(4, 2);
  TfrxCustomOutline& outline = *prepared.Pages().Outline();
  outline.LevelRoot();
  outline.AddItem(u"Monday", 0);
  outline.AddItem(u"Soup", 40);
  outline.LevelUp();
  outline.LevelUp();
  prepared.report->PreviewOptions()->SetOutlineVisible(true);
  prepared.report->PreviewOptions()->SetOutlineExpand(true);
  auto* form = prepared.ShowModeless(u"Outline clicks");
  ASSERT_NE(form, nullptr);
  TfrxPreview& preview = *form->Preview();
  preview.SetZoom(0.5);
  ui::TTreeView& tree = *preview.OutlineTree();
  ASSERT_EQ(tree.RootCount(), 2);
  ASSERT_TRUE(tree.Root(1)->Expanded());
  ASSERT_EQ(drive("xdotool search --sync --name '^Outline clicks$' windowfocus --sync"), 0);
  const std::string window = "xdotool search --name '^Outline clicks$' mousemove --window %1 ";
  const graphics::TPoint first = tree.ClientToForm({40, 5});
  const std::string onFirst = window + std::to_string(first.X) + " " + std::to_string(first.Y);
  ASSERT_EQ(drive(onFirst + " click 1"), 0);
  EXPECT_TRUE(runUntil([&] { return preview.PageNo() == 1 && preview.Focused(); }, 3000));
  ASSERT_EQ(drive("xdotool key End"), 0);
  EXPECT_TRUE(runUntil([&] { return preview.PageNo() == 4; }, 3000));
  ASSERT_EQ(tree.Selected(), tree.Root(0));
  form->SetActiveControl(nullptr);
  ASSERT_EQ(drive(onFirst + " click 1"), 0);
  EXPECT_TRUE(runUntil([&] { return preview.PageNo() == 1; }, 3000)) << preview.PageNo();
  EXPECT_TRUE(preview.Focused());
  // The keys now turn the pages.
  ASSERT_EQ(drive("xdotool key ctrl+Next"), 0);
  EXPECT_TRUE(runUntil([&] { return preview.PageNo() == 2; }, 3000)) << preview.PageNo();

  ASSERT_EQ(drive(onFirst + " click 3"), 0);
  EXPECT_TRUE(runUntil([&] { return preview.OutlinePopup()->PopupCount() == 1; }, 3000));
  EXPECT_EQ(form->RightMenu().PopupCount(), 0);
  runUntil([] { return false; }, 300);
  ASSERT_EQ(drive("xdotool key --delay 150 Down Return"), 0);
  EXPECT_TRUE(runUntil([&] { return !tree.Root(1)->Expanded(); }, 3000));
}


// A window of this process on the screen: its place, empty when it is not shown.
struct ScreenWindow {
  graphics::TRect bounds{};
  bool Shown() const { return bounds.Right > bounds.Left; }
};

ScreenWindow onScreen(GtkWidget* window) {
  ScreenWindow found;
  GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(window) : nullptr;
  if (gdk == nullptr || !gtk_widget_get_visible(window)) return found;
  gint x = 0;
  gint y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  found.bounds = {x, y, x + gdk_window_get_width(gdk), y + gdk_window_get_height(gdk)};
  return found;
}

// The shown toplevel window for which the test holds; none when there is none.
ScreenWindow shownToplevel(const std::function<bool(GtkWidget*)>& wanted) {
  ScreenWindow found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WIDGET(item->data);
    if (gtk_widget_get_visible(window) && wanted(window)) found = onScreen(window);
  }
  g_list_free(windows);
  return found;
}

// The darkest and the lightest grey of an image file, within a rectangle when one is given.
struct GreyRange {
  double darkest = 0;
  double lightest = 0;
};

GreyRange greys(const std::string& file, const graphics::TRect* within = nullptr) {
  std::string crop;
  if (within != nullptr) {
    crop = " -crop " + std::to_string(within->Right - within->Left) + "x" + std::to_string(within->Bottom - within->Top) +
           "+" + std::to_string(within->Left) + "+" + std::to_string(within->Top);
  }
  const auto result =
      velmora::testing::RunCommand("convert '" + file + "'" + crop + " -colorspace gray -format '%[fx:minima] %[fx:maxima]' info:");
  GreyRange range;
  if (std::sscanf(result.output.c_str(), "%lf %lf", &range.darkest, &range.lightest) != 2) range = {};
  return range;
}

class PreviewPopupsOnScreenTest : public GtkWindowTest {
 protected:
  // Whether the form is still one of the program's (a closed preview is freed).
  static bool stillShown(const ui::TCustomForm* form) {
    for (int i = 0; i < ui::Screen().FormCount(); ++i) {
      if (ui::Screen().Forms(i) == form) return true;
    }
    return false;
  }
  // Runs on the loop's thread, from the user's, and gives the result.
  template <class F>
  auto onLoop(F call) -> decltype(call()) {
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto result = task.get_future();
    app_->Loop().Post([&task] { task(); });
    return result.get();
  }
  // From the user's thread: waits up to five seconds for the condition, read on the loop.
  bool waitFor(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      if (onLoop(condition)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  static std::string shot(const std::string& name) { return std::string(VELMORA_SCREENSHOT_DIR) + "/" + name; }
  // The window by its own id and the whole screen as PNG files: the window's text must
  // differ from its background in both, the screen being what the user sees.
  void expectDrawn(const std::function<ScreenWindow()>& find, const std::string& name) {
    // The window takes its place and draws at its next frames; the screen is read once it
    // had the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const ScreenWindow window = onLoop(find);
    ASSERT_TRUE(window.Shown()) << name << " is not shown";
    const std::string own = shot(name + ".png");
    const std::string screen = shot(name + "-screen.png");
    // The window's own id, found by its place among the screen's windows.
    const graphics::TRect& at = window.bounds;
    const std::string geometry = std::to_string(at.Right - at.Left) + "x" + std::to_string(at.Bottom - at.Top) + "+" +
                                 std::to_string(at.Left) + "+" + std::to_string(at.Top);
    ASSERT_EQ(velmora::testing::RunCommand("mkdir -p '" + std::string(VELMORA_SCREENSHOT_DIR) +
                                           "' && xwd -silent -id $(xwininfo -root -tree | grep -F ' " + geometry +
                                           " ' | awk '{print $1}' | head -1) | convert xwd:- png:'" + own + "'")
                  .exitCode,
              0)
        << name << " " << geometry;
    ASSERT_EQ(velmora::testing::RunCommand("xwd -silent -root | convert xwd:- png:'" + screen + "'").exitCode, 0);
    const GreyRange inWindow = greys(own);
    EXPECT_GT(inWindow.lightest - inWindow.darkest, 0.4) << name << ": " << inWindow.darkest << " to " << inWindow.lightest;
    const GreyRange seen = greys(screen, &window.bounds);
    EXPECT_GT(seen.lightest - seen.darkest, 0.4) << name << " on the screen: " << seen.darkest << " to " << seen.lightest;
  }
  static int user(const std::string& command) { return velmora::testing::RunCommand(command).exitCode; }
  static std::string clickAt(graphics::TPoint point) {
    return "xdotool mousemove " + std::to_string(point.X) + " " + std::to_string(point.Y) + " click 1";
  }
  // Closes the help notices the program shows; from the user's thread.
  void closeHelpNotices() {
    onLoop([] {
      for (int i = 0; i < ui::Screen().FormCount(); ++i) {
        if (ui::Screen().Forms(i)->Name() == u"HelpNotice") ui::Screen().Forms(i)->Close();
      }
      return 0;
    });
  }
  // Shows the report's preview as a modal window of that title and has a person use it
  // from a thread of its own once it is on the screen and the active form; then the person
  // closes what is left open, help notices and the preview, so that the preview's loop
  // returns. A person lost on the way meets a timer that closes the active window, so that
  // the test ends.
  void useModalPreview(PreparedReport& prepared, const std::string& title,
                       const std::function<void(TfrxPreviewForm&)>& use) {
    prepared.report->ReportOptions()->SetName(rtl::UTF8ToString(title));
    prepared.report->PreviewOptions()->SetModal(true);
    TfrxPreviewForm* form = nullptr;
    std::atomic<bool> done{false};
    std::thread person([&] {
      if (user("timeout 20 xdotool search --sync --onlyvisible --name '^" + title + "$'") != 0 ||
          !waitFor([&] { return (form = dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm())) != nullptr; })) {
        ADD_FAILURE() << "no preview window";
      } else {
        use(*form);
      }
      closeHelpNotices();
      onLoop([&] {
        if (stillShown(form)) form->Close();
        return 0;
      });
      done = true;
    });
    rtl::TLoopTimer limit;
    limit.SetInterval(90000);
    limit.OnTimer = [&](rtl::TObject*) {
      if (ui::TCustomForm* shown = ui::Screen().ActiveForm()) shown->Close();
    };
    prepared.report->ShowPreparedReport();
    runUntil([&] { return done.load(); }, 60000);
    person.join();
  }
};

// The kiosk's modal preview as a user meets it: a tool tip, the zoom box's list, the save
// button's menu and the print dialog each show their text on the screen over the window,
// and the list takes a tap on "Whole page" and the arrow keys.
TEST_F(PreviewPopupsOnScreenTest, EveryPopupOfAModalPreviewIsDrawnOnTheScreenAndTheZoomListTakesInput) {
  velmora::testing::TestCupsServer cups;
  VELMORA_REQUIRE_CUPS(cups);
  RegisterSchedulerPrinters();
  RegisterPrintDialog();
  PreparedReport prepared;
  prepared.Run(17, 2);
  useModalPreview(prepared, "Who ordered what", [&](TfrxPreviewForm& form) {
    // Screen points of the form's controls.
    const auto screenPoint = [&](const ui::TControl& control, graphics::TPoint at) {
      return onLoop([&] {
        const ScreenWindow window = onScreen(shownWindow("Who ordered what"));
        const graphics::TPoint inForm = control.ClientToForm(at);
        return graphics::TPoint{window.bounds.Left + inForm.X, window.bounds.Top + inForm.Y};
      });
    };
    ui::TControl& print = *form.ToolButton(u"PrintB");
    ui::TControl& save = *form.ToolButton(u"SaveB");
    TfrxComboBox& zoom = form.ZoomCB();
    TfrxPreview& preview = *form.Preview();

    // The tool tip of the Print button.
    const graphics::TPoint onPrint = screenPoint(print, {print.Width() / 2, print.Height() / 2});
    EXPECT_EQ(user("xdotool mousemove " + std::to_string(onPrint.X) + " " + std::to_string(onPrint.Y)), 0);
    EXPECT_TRUE(waitFor([] { return shownWindow("", "velmora-hint") != nullptr; }));
    expectDrawn([] { return onScreen(shownWindow("", "velmora-hint")); }, "modal-preview-tool-tip");

    // The zoom box's list, and a tap on its "Whole page".
    const graphics::TPoint arrow = screenPoint(zoom, {zoom.Width() - 5, zoom.Height() / 2});
    EXPECT_EQ(user(clickAt(arrow)), 0);
    EXPECT_TRUE(waitFor([&] { return zoom.DroppedDown(); }));
    const graphics::TRect listBounds = onLoop([&] { return zoom.ListBounds(); });
    expectDrawn(
        [&] { return shownToplevel([&](GtkWidget* window) { return onScreen(window).bounds == listBounds; }); },
        "modal-preview-zoom-list");
    const Extended before = onLoop([&] { return preview.Zoom(); });
    const Integer rowHeight = onLoop([&] { return zoom.ItemHeight(); });
    EXPECT_EQ(user(clickAt({listBounds.Left + 30, listBounds.Top + 1 + 7 * rowHeight + rowHeight / 2})), 0);
    EXPECT_TRUE(waitFor([&] { return preview.ZoomMode() == zmWholePage && !zoom.DroppedDown(); }));
    EXPECT_NE(onLoop([&] { return preview.Zoom(); }), before) << "the page kept its size";
    // Opened again, Up and Enter choose "Page width".
    EXPECT_EQ(user(clickAt(arrow)), 0);
    EXPECT_TRUE(waitFor([&] { return zoom.DroppedDown(); }));
    EXPECT_EQ(user("xdotool key --delay 150 Up Return"), 0);
    EXPECT_TRUE(waitFor([&] { return preview.ZoomMode() == zmPageWidth && !zoom.DroppedDown(); }));

    // The save button's menu.
    EXPECT_EQ(user(clickAt(screenPoint(save, {save.Width() / 2, save.Height() / 2}))), 0);
    const auto menu = [] {
      return shownToplevel([](GtkWidget* window) { return GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(window))); });
    };
    EXPECT_TRUE(waitFor([&] { return menu().Shown(); }));
    expectDrawn(menu, "modal-preview-save-menu");
    EXPECT_EQ(user("xdotool key Escape"), 0);
    EXPECT_TRUE(waitFor([&] { return !menu().Shown(); }));

    // The print dialog, left with Escape.
    EXPECT_EQ(user(clickAt(onPrint)), 0);
    EXPECT_TRUE(waitFor([] { return shownWindow("Print") != nullptr; }));
    expectDrawn([] { return onScreen(shownWindow("Print")); }, "modal-preview-print-dialog");
    EXPECT_EQ(user("xdotool key Escape"), 0);
    EXPECT_TRUE(waitFor([] { return shownWindow("Print") == nullptr; }));
  });
  SetPrintDialogHook(nullptr);
  RegisterPrinterSource({});
}

// F1 in the preview window shows the help notice on the screen without waiting for it: the
// window under it keeps taking keys.
TEST_F(PreviewPopupsOnScreenTest, F1ShowsTheHelpNoticeAndTheWindowGoesOnTakingKeys) {
  PreparedReport prepared;
  prepared.Run(5, 2);
  useModalPreview(prepared, "Week menu", [&](TfrxPreviewForm& form) {
    TfrxPreview& preview = *form.Preview();
    const auto notice = [] { return shownWindow("Help"); };
    const auto noticeText = [&] {
      return onLoop([] {
        for (int i = 0; i < ui::Screen().FormCount(); ++i) {
          const ui::TCustomForm* shown = ui::Screen().Forms(i);
          if (shown->Name() == u"HelpNotice") return shown->Controls(0)->Caption();
        }
        return String();
      });
    };
    // A click at a free point of a window (in its client area) gives it the keys back.
    const auto clickIn = [&](const std::string& title, graphics::TPoint point) {
      const graphics::TPoint at = onLoop([&] {
        const ScreenWindow window = onScreen(shownWindow(title));
        return graphics::TPoint{window.bounds.Left + point.X, window.bounds.Top + point.Y};
      });
      return user(clickAt(at));
    };
    const graphics::TPoint onPages = preview.Workspace()->ClientToForm({20, 20});

    // In the preview window: the notice, and the pages still turn with End.
    EXPECT_EQ(clickIn("Week menu", onPages), 0);
    EXPECT_EQ(user("xdotool key F1"), 0);
    EXPECT_TRUE(waitFor([&] { return notice() != nullptr; }));
    EXPECT_NE(noticeText().find(u"Reports.chm"), String::npos) << rtl::StringToUTF8(noticeText());
    expectDrawn([&] { return onScreen(notice()); }, "help-notice-over-preview");
    EXPECT_EQ(clickIn("Week menu", onPages), 0);
    EXPECT_EQ(user("xdotool key End"), 0);
    EXPECT_TRUE(waitFor([&] { return preview.PageNo() == 5; })) << "the preview took no key beside the notice";
  });
}

// F1 in the print and page-setup dialogs shows the notice beside them, and the dialog keeps
// the keyboard: Escape, typed next without touching the mouse, still closes it.
TEST_F(PreviewPopupsOnScreenTest, F1InThePreviewsDialogsShowsTheNoticeAndTheDialogKeepsItsKeys) {
  velmora::testing::TestCupsServer cups;
  VELMORA_REQUIRE_CUPS(cups);
  RegisterSchedulerPrinters();
  RegisterPrintDialog();
  PreparedReport prepared;
  prepared.Run(3, 2);
  useModalPreview(prepared, "Week menu", [&](TfrxPreviewForm& form) {
    struct Case {
      const char16_t* button;
      const char* title;
    };
    const Case cases[] = {{u"PrintB", "Print"}, {u"PageSettingsB", "Page Settings"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.title);
      ui::TControl& button = *form.ToolButton(c.button);
      const graphics::TPoint onButton = onLoop([&] {
        const ScreenWindow window = onScreen(shownWindow("Week menu"));
        const graphics::TPoint inForm = button.ClientToForm({button.Width() / 2, button.Height() / 2});
        return graphics::TPoint{window.bounds.Left + inForm.X, window.bounds.Top + inForm.Y};
      });
      EXPECT_EQ(user(clickAt(onButton)), 0);
      if (!waitFor([&] { return shownWindow(c.title) != nullptr; })) {
        ADD_FAILURE() << "no dialog";
        continue;
      }
      EXPECT_EQ(user("timeout 20 xdotool search --sync --onlyvisible --name '^" + std::string(c.title) + "$'"), 0);
      EXPECT_EQ(user("xdotool key F1"), 0);
      EXPECT_TRUE(waitFor([] { return shownWindow("Help") != nullptr; }));
      expectDrawn([] { return onScreen(shownWindow("Help")); }, std::string("help-notice-over-") + c.title);
      EXPECT_EQ(user("xdotool key Escape"), 0);
      EXPECT_TRUE(waitFor([&] { return shownWindow(c.title) == nullptr; })) << "the dialog took no key beside the notice";
      EXPECT_TRUE(onLoop([] { return shownWindow("Help") != nullptr; })) << "Escape went to the notice";
      closeHelpNotices();
      EXPECT_TRUE(waitFor([] { return shownWindow("Help") == nullptr; }));
    }
  });
  SetPrintDialogHook(nullptr);
  RegisterPrinterSource({});
}

}  // namespace
}  // namespace velmora::report::test
