// A report built into the preview window by ShowReport, and a long save with its message,
// on a virtual display driven with xdotool.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/rtl/Files.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxIOTransports.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/report/engine/EngineFixture.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using PreviewRunGtkTest = GtkWindowTest;

// The orders of one day grouped by person, each group an outline entry.
class GroupedOrders : public EngineReportTest {
 public:
  GroupedOrders() {
    SetUp();
    AddOrders(orderRows());
    auto* group = AddBand<TfrxGroupHeader>(u"GroupHeader1", 10, 20);
    group->SetCondition(u"frxDBDataset1.\"NAME\"");
    group->SetOutlineText(u"frxDBDataset1.\"NAME\"");
    AddCell(group, u"[frxDBDataset1.\"NAME\"]");
    AddMaster(50);
    page_->SetPaperHeight(1000 / PixelsPerMillimetre);
  }
  void TestBody() override {}
  TfrxReport& report() { return *report_; }
};

// ShowReport opens the window first and builds the report into it; once the run ends the
// outline beside the pages shows the three groups' rows.
TEST_F(PreviewRunGtkTest, ShowReportOfThreeGroupsShowsTheOutlineRows) {
  GroupedOrders orders;
  TfrxReport& report = orders.report();
  report.PreviewOptions()->SetModal(false);
  report.PreviewOptions()->SetOutlineVisible(true);
  report.ReportOptions()->SetName(u"Grouped orders");
  bool started = false;
  report.OnProgressStart = [&](TfrxReport*, TfrxProgressType, Integer) { started = true; };
  report.ShowReport();
  auto* form = dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm());
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(runUntil([&] { return started && !form->Preview()->Running(); }));
  ASSERT_EQ(drive("xdotool search --sync --onlyvisible --name '^Grouped orders$' windowfocus --sync"), 0);
  runUntil([] { return false; }, 500);
  GtkWidget* window = shownWindow("Grouped orders");
  ASSERT_NE(window, nullptr);
  const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/preview-run-outline.png", window);
  ui::TTreeView& tree = *form->Preview()->OutlineTree();
  ASSERT_TRUE(tree.Visible());
  const graphics::TPoint at = tree.ClientToForm({0, 0});
  const Integer row = ui::TTreeView::kRowHeight;
  // Each of the three rows carries its text; below them the tree is empty.
  for (Integer i = 0; i < 3; ++i)
    EXPECT_TRUE(shot.DarkIn({at.X + 4, at.Y + i * row + 2, at.X + 100, at.Y + (i + 1) * row - 2})) << "row " << i;
  EXPECT_FALSE(shot.DarkIn({at.X + 4, at.Y + 3 * row + 4, at.X + 100, at.Y + 6 * row}));
  EXPECT_EQ(shot.At({at.X + 60, at.Y + 200}), hex(graphics::clWindow));
  rtl::TObject::Free(form);
}

// While a 300-page report is saved the window shows "Saving file..." over the pages; a
// click on the message's Cancel stops the save and the file is not written.
TEST_F(PreviewRunGtkTest, SavingALongReportShowsItsMessageAndCancelStopsIt) {
  PreparedReport prepared;
  prepared.Run(300, 1);
  auto* form = prepared.ShowModeless(u"Saving orders");
  ASSERT_NE(form, nullptr);
  TfrxPreview& preview = *form->Preview();
  ASSERT_EQ(drive("xdotool search --sync --onlyvisible --name '^Saving orders$' windowfocus --sync"), 0);
  runUntil([] { return false; }, 300);
  const String folder = rtl::CreateTempFolder(String(), u"velmora-saving-") + u"/";
  const String target = folder + u"orders.fp3";
  GtkWidget* window = shownWindow("Saving orders");
  ASSERT_NE(window, nullptr);

  // Between pages of the save the loop turns. At the first turn with the message up, the
  // save is held there while the loop goes on turning, however fast its pages are written:
  // until the message has been painted, then, once the screen is taken and Cancel clicked,
  // until the click has reached the window. The tools talk to the X server only.
  bool shownWhileSaving = false;
  bool clicked = false;
  bool holding = false;
  // Inside the save the loop's own timers wait for its next turn, so the hold turns the
  // display's events directly, until done or the time is up.
  const auto holdUntil = [](const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < end) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return done();
  };
  rtl::TLoopTimer during;
  during.SetInterval(1);
  during.OnTimer = [&](rtl::TObject*) {
    if (clicked || holding || !preview.MessagePanel()->Visible()) return;
    holding = true;
    holdUntil([] { return false; }, std::chrono::milliseconds(150));
    clicked = true;
    const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/preview-saving.png", window);
    ui::TLabel& label = *preview.MessageLabel();
    const graphics::TPoint text = label.ClientToForm({0, 0});
    shownWhileSaving = label.Caption() == u"Saving file..." &&
                       shot.DarkIn({text.X + 60, text.Y + 2, text.X + 195, text.Y + 18}) &&
                       !shot.DarkIn({text.X + 2, text.Y - 16, text.X + 250, text.Y - 4});
    const graphics::TPoint cancel = preview.CancelButton()->ClientToForm({37, 12});
    EXPECT_EQ(velmora::testing::RunCommand("xdotool search --name '^Saving orders$' mousemove --window %1 " +
                                           std::to_string(cancel.X) + " " + std::to_string(cancel.Y) + " click 1")
                  .exitCode,
              0);
    EXPECT_TRUE(holdUntil([&] { return preview.Report()->Terminated(); }, std::chrono::seconds(5)))
        << "the click reached no Cancel";
    holding = false;
  };
  preview.SaveToFile(target);
  during.SetEnabled(false);
  EXPECT_TRUE(clicked) << "the save showed no message";
  EXPECT_TRUE(shownWhileSaving);
  EXPECT_FALSE(rtl::FileExists(target));
  EXPECT_FALSE(preview.MessagePanel()->Visible());
  // Saved again without Cancel, the file is written.
  preview.SaveToFile(target);
  EXPECT_TRUE(rtl::FileExists(target));
  DeleteFolderTree(folder);
  rtl::TObject::Free(form);
}

}  // namespace
}  // namespace velmora::report::test
