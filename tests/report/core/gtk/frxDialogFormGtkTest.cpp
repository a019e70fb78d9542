// A dialog page's form in a real GTK window on the virtual display (no window manager):
// xdotool resizes and moves the window as a person's drag would, and the form tells of each
// finished move or resize once (OnModify), with the window's new bounds.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/ui/StdCtrls.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClassDialogs.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"

namespace velmora::report::test {
namespace {

using Bounds = std::array<rtl::Integer, 4>;

class DialogFormWindow : public GtkWindowTest {
 protected:
  // Where the tests' dialogs stand: as designed, at 20,20 and 300 × 200.
  static void place(TfrxDialogForm& form, const rtl::String& caption) {
    form.SetPosition(ui::poDesigned);
    form.SetCaption(caption);
    form.SetBounds(20, 20, 300, 200);
  }
};

TEST_F(DialogFormWindow, EachMoveOrResizeByTheUserFiresOnModifyOnceAndTheProgramsOwnChangesNone) {
  StartReportCore();
  TfrxDialogForm form(nullptr);
  place(form, u"Dialog resized");
  std::vector<Bounds> seen;
  form.OnModify = [&](rtl::TObject*) { seen.push_back({form.Left(), form.Top(), form.Width(), form.Height()}); };
  form.Show();
  const auto found = run("xdotool search --sync --onlyvisible --name '^Dialog resized$' | head -1");
  const std::string id = found.output.substr(0, found.output.find('\n'));
  ASSERT_FALSE(id.empty()) << found.output;
  // Where the window was first put is no move: nothing fires once it has settled.
  runUntil([] { return false; }, 800);
  EXPECT_TRUE(seen.empty());

  const struct {
    const char* what;
    std::string command;  // xdotool's, or empty for the program's own SetBounds
    Bounds after;         // the form's bounds afterwards
    bool fires;
  } steps[] = {
      {"a resize", "xdotool windowsize " + id + " 420 260", {20, 20, 420, 260}, true},
      {"a move", "xdotool windowmove " + id + " 100 80", {100, 80, 420, 260}, true},
      // A drag is a stream of sizes closer together than the quiet period: one end.
      {"a drag through three sizes",
       "xdotool windowsize " + id + " 380 240 sleep 0.05 windowsize " + id + " 390 245 sleep 0.05 windowsize " + id +
           " 400 250",
       {100, 80, 400, 250}, true},
      {"the program's own resize and move", "", {60, 50, 350, 220}, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::size_t before = seen.size();
    if (step.command.empty()) {
      form.SetBounds(step.after[0], step.after[1], step.after[2], step.after[3]);
    } else {
      ASSERT_EQ(drive(step.command), 0);
    }
    if (step.fires) {
      EXPECT_TRUE(runUntil([&] { return seen.size() > before; }, 5000));
    }
    // Longer than the quiet period again: no second report of the same change.
    runUntil([] { return false; }, 800);
    ASSERT_EQ(seen.size(), before + (step.fires ? 1 : 0));
    if (step.fires) {
      EXPECT_EQ(seen.back(), step.after);
    }
    EXPECT_EQ((Bounds{form.Left(), form.Top(), form.Width(), form.Height()}), step.after);
  }
  form.Hide();
}

// The form wants the arrow keys and Tab for itself: typed in the real window, each reaches
// the form's key handler, and Tab goes on to the next control.
TEST_F(DialogFormWindow, TheArrowKeysAndTabReachTheForm) {
  StartReportCore();
  TfrxDialogForm form(nullptr);
  place(form, u"Dialog keys");
  auto* first = new ui::TEdit(&form);
  first->SetParent(&form);
  first->SetBounds(10, 10, 200, 24);
  auto* second = new ui::TEdit(&form);
  second->SetParent(&form);
  second->SetBounds(10, 50, 200, 24);
  std::vector<rtl::Word> keys;
  form.OnKeyDown = [&](rtl::TObject*, rtl::Word& key, ui::TShiftState) { keys.push_back(key); };
  form.Show();
  form.SetActiveControl(first);
  ASSERT_EQ(drive("xdotool search --sync --onlyvisible --name '^Dialog keys$' windowfocus --sync"), 0);
  runUntil([] { return false; }, 300);
  ASSERT_EQ(drive("xdotool key --delay 80 Left Right Up Down Tab"), 0);
  const std::vector<rtl::Word> typed{ui::VK_LEFT, ui::VK_RIGHT, ui::VK_UP, ui::VK_DOWN, ui::VK_TAB};
  EXPECT_TRUE(runUntil([&] { return keys.size() >= typed.size(); }, 5000));
  EXPECT_EQ(keys, typed);
  EXPECT_EQ(form.ActiveControl(), second);
  form.Hide();
}

}  // namespace
}  // namespace velmora::report::test
