// The preview's outline in a real window on a display without a window manager: clicks on
// its rows and its own pop-up menu, driven with xdotool.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "report/engine/frxPreviewForm.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"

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

}  // namespace
}  // namespace velmora::report::test
