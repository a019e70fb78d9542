// The preview's pop-ups in a real window on a display without a window manager, as the
// kiosk's administration screen shows them: a modal preview opened by a button's click, a
// hint over a tool button, the zoom box's list, the Save button's menu, the search and
// print dialogs. Each window is taken by its own X id (xwd -id) and must show text whose
// pixels differ from its background; a tap on "Whole page" changes the page's size.

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/rtl/Strings.h"
#include "platform/ui/StdCtrls.h"
#include "report/core/frxPrinter.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using velmora::testing::RunCommand;

// A printer the dialog lists; nothing is printed, the dialog is cancelled.
class ShelfPrinter : public TfrxVirtualPrinter {
 public:
  explicit ShelfPrinter(const String& name) : TfrxVirtualPrinter(name, u"ipp://" + name) {}
};

class PreviewPopupsGtkTest : public GtkWindowTest {
 protected:
  void SetUp() override {
    GtkWindowTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterPrinterSource({[] {
                             std::vector<std::unique_ptr<TfrxCustomPrinter>> printers;
                             printers.push_back(std::make_unique<ShelfPrinter>(u"Canteen"));
                             return printers;
                           },
                           [] { return String(u"Canteen"); }});
  }
  void TearDown() override {
    RegisterPrinterSource({});
    GtkWindowTest::TearDown();
  }

  // Runs the call on the loop's thread, whichever loop turns there (a modal one too), and
  // gives its answer to the user's thread.
  template <class Call>
  auto onLoop(Call call) -> decltype(call()) {
    std::promise<decltype(call())> answer;
    auto future = answer.get_future();
    app_->Loop().Post([&] { answer.set_value(call()); });
    return future.get();
  }
  // Asks the loop's thread every 50 ms until the condition holds or 5 s passed.
  bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 100; ++i) {
      if (onLoop(condition)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The X id of a shown toplevel of this process that the test picks; 0 when none.
  unsigned long windowId(const std::function<bool(GtkWidget*)>& pick) {
    return onLoop([&] {
      unsigned long id = 0;
      GList* windows = gtk_window_list_toplevels();
      for (GList* item = windows; item != nullptr; item = item->next) {
        auto* window = GTK_WIDGET(item->data);
        if (gtk_widget_get_mapped(window) && gtk_widget_get_window(window) != nullptr && pick(window)) {
          id = GDK_WINDOW_XID(gtk_widget_get_window(window));
        }
      }
      g_list_free(windows);
      return id;
    });
  }
  // The window's own pixels as the X server holds them, in a PNG under the screenshot
  // folder; a failure of the tools fails the test.
  static std::string shoot(unsigned long id, const std::string& name) {
    const std::string shot = std::string(VELMORA_SCREENSHOT_DIR) + "/" + name;
    const auto done = RunCommand("mkdir -p '" + std::string(VELMORA_SCREENSHOT_DIR) + "' && xwd -silent -id " +
                                 std::to_string(id) + " | convert xwd:- png:'" + shot + "'");
    EXPECT_EQ(done.exitCode, 0) << done.output;
    return shot;
  }
  // Whether the picture shows text: dark pixels on a light background, so the darkest and
  // the lightest grey lie far apart and more than two colours appear.
  static ::testing::AssertionResult showsText(const std::string& shot) {
    const auto range = RunCommand("convert '" + shot + "' -colorspace gray -format '%[fx:minima] %[fx:maxima] %k' info:");
    if (range.exitCode != 0) return ::testing::AssertionFailure() << "convert failed: " << range.output;
    double darkest = 0;
    double lightest = 0;
    int colours = 0;
    if (std::sscanf(range.output.c_str(), "%lf %lf %d", &darkest, &lightest, &colours) != 3) {
      return ::testing::AssertionFailure() << "unreadable: " << range.output;
    }
    if (lightest < 0.6 || darkest > 0.4 || colours < 3) {
      return ::testing::AssertionFailure() << shot << ": grey " << darkest << " to " << lightest << ", " << colours
                                           << " colours";
    }
    return ::testing::AssertionSuccess();
  }
  static std::string clickAt(unsigned long window, graphics::TPoint at) {
    return "xdotool mousemove --window " + std::to_string(window) + " " + std::to_string(at.X) + " " +
           std::to_string(at.Y) + " click 1";
  }
};

TEST_F(PreviewPopupsGtkTest, AModalPreviewsHintZoomListMenuAndDialogsAreDrawnAndTakeInput) {
  PreparedReport prepared;
  prepared.Run(17, 2);
  prepared.report->ReportOptions()->SetName(u"Who ordered what");
  prepared.report->PreviewOptions()->SetModal(true);
  prepared.report->PreviewOptions()->SetButtons(
      {pbPrint, pbLoad, pbSave, pbFind, pbZoom, pbNavigator, pbOutline, pbPageSetup, pbExport});
  std::unique_ptr<ui::TForm, rtl::FreeObject> admin(ui::TCustomForm::CreateNew<ui::TForm>(nullptr));
  admin->SetCaption(u"Administration");
  admin->SetPosition(ui::poDesigned);
  admin->SetBounds(0, 0, 300, 200);
  auto* open = new ui::TButton(admin.get());
  open->SetParent(admin.get());
  open->SetBounds(20, 20, 120, 30);
  open->SetCaption(u"Report");
  open->OnClick = [&](rtl::TObject*) { prepared.report->ShowPreparedReport(); };
  admin->Show();

  std::atomic<bool> finished{false};
  std::thread user([&] {
    // However the steps end, the modal windows close and the loop hears that they did.
    struct Finish {
      PreviewPopupsGtkTest& test;
      std::atomic<bool>& finished;
      ~Finish() {
        finished = true;
        test.app_->Loop().Post([] {
          for (int i = 0; i < ui::Screen().FormCount(); ++i) {
            if (ui::Screen().Forms(i)->Modal()) ui::Screen().Forms(i)->SetModalResult(ui::mrCancel);
          }
        });
      }
    } finish{*this, finished};
    const auto adminId = windowId([](GtkWidget* w) {
      return std::string(gtk_window_get_title(GTK_WINDOW(w)) ? gtk_window_get_title(GTK_WINDOW(w)) : "") ==
             "Administration";
    });
    ASSERT_NE(adminId, 0u);
    ASSERT_EQ(RunCommand(clickAt(adminId, {60, 35})).exitCode, 0);
    ASSERT_TRUE(waitFor([] { return dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm()) != nullptr; }));
    auto* form = onLoop([] { return dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm()); });
    const auto previewId = windowId([](GtkWidget* w) {
      const char* title = gtk_window_get_title(GTK_WINDOW(w));
      return title != nullptr && std::string(title) == "Who ordered what";
    });
    ASSERT_NE(previewId, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The hint of the Print button.
    const graphics::TPoint print = onLoop([&] { return form->ToolButton(u"PrintB")->ClientToForm({11, 11}); });
    ASSERT_EQ(RunCommand("xdotool mousemove --window " + std::to_string(previewId) + " " + std::to_string(print.X) +
                         " " + std::to_string(print.Y))
                  .exitCode,
              0);
    unsigned long hintId = 0;
    for (int i = 0; i < 60 && hintId == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      hintId = windowId([](GtkWidget* w) { return std::string(gtk_widget_get_name(w)) == "velmora-hint"; });
    }
    ASSERT_NE(hintId, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(showsText(shoot(hintId, "popup-hint.png")));

    // The zoom box's list: drawn, and a tap on "Whole page" fits the page in the window.
    const graphics::TPoint button = onLoop([&] {
      TfrxComboBox& box = form->ZoomCB();
      return box.ClientToForm({box.Width() - 5, box.Height() / 2});
    });
    const Extended zoomBefore = onLoop([&] { return form->Preview()->Zoom(); });
    ASSERT_EQ(RunCommand(clickAt(previewId, button)).exitCode, 0);
    ASSERT_TRUE(waitFor([&] { return form->ZoomCB().DroppedDown(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const graphics::TRect bounds = onLoop([&] { return form->ZoomCB().ListBounds(); });
    const auto listId = windowId([&](GtkWidget* w) {
      gint x = 0;
      gint y = 0;
      gdk_window_get_origin(gtk_widget_get_window(w), &x, &y);
      return x == bounds.Left && y == bounds.Top && w != nullptr;
    });
    ASSERT_NE(listId, 0u);
    EXPECT_TRUE(showsText(shoot(listId, "popup-zoom-list.png")));
    const Integer itemHeight = onLoop([&] { return form->ZoomCB().ItemHeight(); });
    ASSERT_EQ(RunCommand("xdotool mousemove " + std::to_string(bounds.Left + 30) + " " +
                         std::to_string(bounds.Top + 1 + 7 * itemHeight + itemHeight / 2) + " click 1")
                  .exitCode,
              0);
    EXPECT_TRUE(waitFor([&] { return form->Preview()->ZoomMode() == zmWholePage; }));
    EXPECT_NE(onLoop([&] { return form->Preview()->Zoom(); }), zoomBefore);

    // The Save button's menu.
    const graphics::TPoint save = onLoop([&] {
      ui::TControl& saveB = *form->ToolButton(u"SaveB");
      return saveB.ClientToForm({saveB.Width() - 4, saveB.Height() / 2});
    });
    ASSERT_EQ(RunCommand(clickAt(previewId, save)).exitCode, 0);
    unsigned long menuId = 0;
    for (int i = 0; i < 60 && menuId == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      menuId = windowId([](GtkWidget* w) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
        return child != nullptr && GTK_IS_MENU(child);
      });
    }
    ASSERT_NE(menuId, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(showsText(shoot(menuId, "popup-save-menu.png")));
    ASSERT_EQ(RunCommand("xdotool key Escape").exitCode, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The modal search and print dialogs over the modal preview.
    for (const auto& [keys, title, name] : {std::tuple<const char*, const char*, const char*>{
                                                "ctrl+f", "Find text", "popup-search-dialog.png"},
                                            {"ctrl+p", "Print", "popup-print-dialog.png"}}) {
      ASSERT_EQ(RunCommand(std::string("xdotool key ") + keys).exitCode, 0);
      unsigned long dialogId = 0;
      for (int i = 0; i < 60 && dialogId == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dialogId = windowId([&](GtkWidget* w) {
          const char* shown = gtk_window_get_title(GTK_WINDOW(w));
          return shown != nullptr && std::string(shown) == title;
        });
      }
      ASSERT_NE(dialogId, 0u) << title;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      EXPECT_TRUE(showsText(shoot(dialogId, name))) << title;
      ASSERT_EQ(RunCommand("xdotool key Escape").exitCode, 0);
      EXPECT_TRUE(waitFor([&] { return dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm()) == form; })) << title;
    }
    EXPECT_EQ(RunCommand("xwd -root -silent | convert xwd:- png:'" + std::string(VELMORA_SCREENSHOT_DIR) +
                         "/popup-root.png'")
                  .exitCode,
              0);
    ASSERT_EQ(RunCommand("xdotool key Escape").exitCode, 0);
    EXPECT_TRUE(waitFor([&] { return ui::Screen().ActiveForm() == admin.get(); }));
  });
  runUntil([&] { return finished.load(); }, 90000);
  user.join();
}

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

}  // namespace
}  // namespace velmora::report::test
