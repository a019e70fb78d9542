#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxRes.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using velmora::testing::RunCommand;

using PreviewWindowGtkTest = GtkWindowTest;

TEST_F(PreviewWindowGtkTest, ThreePagesPageWithPageDownTheWheelCtrlWheelAndEnd) {
  PreparedReport prepared;
  prepared.Run(3, 2);
  auto* form = prepared.ShowModeless(u"Three pages");
  ASSERT_NE(form, nullptr);
  form->Preview()->SetZoom(0.5);
  TfrxPreviewWorkspace& ws = *form->Preview()->Workspace();
  ASSERT_EQ(drive("xdotool search --sync --name '^Three pages$' windowfocus --sync"), 0);
  ASSERT_EQ(drive("xdotool key --delay 80 Next Next"), 0);
  EXPECT_TRUE(runUntil([&] { return ws.VertPosition() == 600; }, 3000)) << ws.VertPosition();
  EXPECT_EQ(form->StatusText(), u"Page 2 of 3");
  // Over the pages: three notches down, one up.
  const std::string pages = "xdotool search --name '^Three pages$' mousemove --window %1 300 300 ";
  ASSERT_EQ(drive(pages + "click --repeat 3 --delay 80 5 click 4"), 0);
  EXPECT_TRUE(runUntil([&] { return ws.VertPosition() == 640; }, 3000)) << ws.VertPosition();
  // Ctrl and a notch away from the user zoom in by a tenth.
  ASSERT_EQ(drive("xdotool keydown ctrl click 4 keyup ctrl"), 0);
  EXPECT_TRUE(runUntil([&] { return std::abs(form->Preview()->Zoom() - 0.6) < 1e-9; }, 3000))
      << form->Preview()->Zoom();
  EXPECT_EQ(form->ZoomCB().Text(), u"60%");
  form->Preview()->SetZoom(0.5);
  ASSERT_EQ(drive("xdotool key End"), 0);
  EXPECT_TRUE(runUntil([&] { return form->StatusText() == u"Page 3 of 3"; }, 3000));
  ASSERT_EQ(drive("xdotool key ctrl+Home"), 0);
  EXPECT_TRUE(runUntil([&] { return form->StatusText() == u"Page 1 of 3"; }, 3000));
  runUntil([] { return false; }, 500);

  // The screenshot: grey beside the page, the white page, the current page's frame.
  const std::string folder = VELMORA_SCREENSHOT_DIR;
  const std::string shot = folder + "/preview-three-pages.png";
  ASSERT_EQ(RunCommand("mkdir -p '" + folder + "' && xwd -root -silent | convert xwd:- png:'" + shot + "'").exitCode, 0);
  GtkWidget* window = toplevel("Three pages");
  ASSERT_NE(window, nullptr);
  gint originX = 0;
  gint originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
  const graphics::TPoint workspace = ws.ClientToForm({0, 0});
  const graphics::TRect page = ws.PageList().GetPageBounds(0, ws.Width() - 16, ws.Zoom(), false);
  auto pixel = [&](Integer x, Integer y) {
    const auto result = RunCommand("convert '" + shot + "' -format '%[hex:p{" + std::to_string(originX + workspace.X + x) +
                                   "," + std::to_string(originY + workspace.Y + y) + "}]' info:");
    return result.output;
  };
  EXPECT_EQ(pixel(3, 3), "808080");
  EXPECT_EQ(pixel(page.Left + 20, page.Top + 300), "FFFFFF");
  EXPECT_EQ(pixel(page.Left - 1, page.Top + 40), "FFC73C");  // 0x3CC7FF is blue-green-red
}

// The pointer over a linked memo shows its address and the hand, a click follows the link;
// "3" and Enter in the page box go to page 3; F11 toggles full screen; the outline shows.
TEST_F(PreviewWindowGtkTest, LinksPageBoxFullScreenAndTheOutline) {
  PreparedReport prepared;
  auto* link = new TfrxMemoView(prepared.header);
  link->SetName(u"LinkMemo");
  link->SetBounds(300, 5, 150, 30);
  link->SetText(u"To page 3");
  link->Hyperlink()->SetKind(hkPageNumber);
  link->Hyperlink()->SetValue(u"3");
  prepared.Run(4, 2);
  prepared.report->PreviewOptions()->SetOutlineVisible(true);
  auto* form = prepared.ShowModeless(u"Linked pages");
  ASSERT_NE(form, nullptr);
  TfrxPreview& preview = *form->Preview();
  preview.SetZoom(1);
  preview.SetPageNo(1);
  ASSERT_TRUE(preview.OutlineVisible());
  ASSERT_EQ(drive("xdotool search --sync --name '^Linked pages$' windowfocus --sync"), 0);
  runUntil([] { return false; }, 300);
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  const graphics::TRect page = ws.PageList().GetPageBounds(0, ws.Width() - 16, 1, false);
  const graphics::TPoint over = ws.ClientToForm({page.Left + static_cast<Integer>(10 * 3.77953) + 360,
                                                 page.Top - ws.VertPosition() + static_cast<Integer>(10 * 3.77953) + 20});
  const std::string window = "xdotool search --name '^Linked pages$' ";
  ASSERT_EQ(drive(window + "mousemove --window %1 " + std::to_string(over.X) + " " + std::to_string(over.Y - 6) +
                  " mousemove --window %1 " + std::to_string(over.X) + " " + std::to_string(over.Y)),
            0);
  EXPECT_TRUE(runUntil([&] { return form->MessageText(false) == u"3"; }, 3000))
      << rtl::StringToUTF8(form->MessageText(false)) << " at " << over.X << "," << over.Y << " h " << ws.HorzPosition()
      << " v " << ws.VertPosition() << " page " << page.Left << "," << page.Top << " last "
      << (prepared.Pages().LastObjectOver() ? rtl::StringToUTF8(prepared.Pages().LastObjectOver()->Name()) : "-");
  EXPECT_EQ(ws.Cursor(), ui::crHandPoint);
  // What the workspace's GDK window shows is the hand's shape.
  EXPECT_EQ(ui::gtk::CursorShapeOf(ws), ui::Screen().CursorShape(ui::crHandPoint));
  EXPECT_EQ(ui::gtk::CursorShapeOf(ws), u"pointer");
  ASSERT_EQ(drive("xdotool click 1"), 0);
  EXPECT_TRUE(runUntil([&] { return form->StatusText() == u"Page 3 of 4"; }, 3000)) << rtl::StringToUTF8(form->StatusText());

  // The outline beside the pages, in a screenshot.
  runUntil([] { return false; }, 300);
  const std::string folder = VELMORA_SCREENSHOT_DIR;
  const std::string shot = folder + "/preview-outline.png";
  ASSERT_EQ(RunCommand("mkdir -p '" + folder + "' && xwd -root -silent | convert xwd:- png:'" + shot + "'").exitCode, 0);

  preview.SetPageNo(1);
  const graphics::TPoint box = form->PageE().ClientToForm({10, 10});
  ASSERT_EQ(drive(window + "mousemove --window %1 " + std::to_string(box.X) + " " + std::to_string(box.Y) +
                  " click --repeat 2 1 key --delay 60 ctrl+a BackSpace 3 Return"),
            0);
  EXPECT_TRUE(runUntil([&] { return form->StatusText() == u"Page 3 of 4"; }, 3000)) << rtl::StringToUTF8(form->StatusText());
  ASSERT_EQ(drive("xdotool key F11"), 0);
  EXPECT_TRUE(runUntil([&] { return form->FullScreen(); }, 3000));
  ASSERT_EQ(drive("xdotool key F11"), 0);
  EXPECT_TRUE(runUntil([&] { return !form->FullScreen(); }, 3000));
}

// The tool bar's images and the status bar's "Page 3 of 3" after End, the outline and its
// splitter in a screenshot; a hint over a button; the right-button menu chosen by keys.
TEST_F(PreviewWindowGtkTest, ToolBarStatusBarOutlineHintAndTheRightButtonMenu) {
  PreparedReport prepared;
  prepared.Run(3, 2);
  prepared.report->PreviewOptions()->SetOutlineVisible(true);
  auto* form = prepared.ShowModeless(u"Bars and menus");
  ASSERT_NE(form, nullptr);
  TfrxPreview& preview = *form->Preview();
  preview.SetZoom(0.5);
  ASSERT_EQ(drive("xdotool search --sync --name '^Bars and menus$' windowfocus --sync"), 0);
  ASSERT_EQ(drive("xdotool key End"), 0);
  EXPECT_TRUE(runUntil([&] { return form->StatusText() == u"Page 3 of 3"; }, 3000));
  runUntil([] { return false; }, 500);

  GtkWidget* window = shownWindow("Bars and menus");
  ASSERT_NE(window, nullptr);
  const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/preview-bars.png", window);
  // The print button's image, pixel for pixel, in the middle of its 23 × 23 button.
  ui::TControl& print = *form->ToolButton(u"PrintB");
  graphics::TBitmap image;
  GetResources().PreviewButtonImages().GetBitmap(2, image);
  const graphics::TColor background = image.Canvas().Pixels(0, 15);
  int compared = 0;
  for (Integer y = 0; y < 16; y += 3) {
    for (Integer x = 0; x < 16; x += 3) {
      const graphics::TColor color = image.Canvas().Pixels(x, y);
      if (color == background) continue;
      EXPECT_EQ(shot.At(print.ClientToForm({3 + x, 3 + y})), hex(color)) << x << "," << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 5);
  // Panel 0 holds the page text inside its sunken frame.
  ui::TStatusBar& status = form->StatusBar();
  const graphics::TRect panel = status.PanelRect(0);
  const graphics::TPoint panelAt = status.ClientToForm({panel.Left, panel.Top});
  EXPECT_EQ(shot.At({panelAt.X, panelAt.Y + 5}), hex(graphics::clBtnShadow));
  EXPECT_TRUE(shot.DarkIn({panelAt.X + 2, panelAt.Y + 2, panelAt.X + 80, panelAt.Y + panel.Bottom - panel.Top - 2}));
  EXPECT_FALSE(shot.DarkIn({panelAt.X + 120, panelAt.Y + 2, panelAt.X + 190, panelAt.Y + panel.Bottom - panel.Top - 2}));
  // The outline: white under its one row, the row's text dark; the splitter beside it.
  ui::TTreeView& tree = *preview.OutlineTree();
  const graphics::TPoint treeAt = tree.ClientToForm({0, 0});
  EXPECT_EQ(shot.At({treeAt.X + 60, treeAt.Y + 200}), hex(graphics::clWindow));
  EXPECT_TRUE(shot.DarkIn({treeAt.X + 16, treeAt.Y + 2, treeAt.X + 100, treeAt.Y + 16}));
  EXPECT_EQ(shot.At(preview.Splitter()->ClientToForm({1, 100})), hex(graphics::clBtnFace));

  // Resting on the last-page button shows its hint.
  const graphics::TPoint last = form->ToolButton(u"LastB")->ClientToForm({10, 10});
  const std::string move = "xdotool search --name '^Bars and menus$' mousemove --window %1 ";
  // The hint waits for the application's pause from the pointer's arrival.
  const auto moved = std::chrono::steady_clock::now();
  ASSERT_EQ(drive(move + std::to_string(last.X) + " " + std::to_string(last.Y)), 0);
  EXPECT_TRUE(runUntil([&] { return shownWindow("", "velmora-hint") != nullptr; }, 3000));
  EXPECT_GE(std::chrono::steady_clock::now() - moved, std::chrono::milliseconds(app_->HintPause()));
  EXPECT_EQ(app_->Hint(), u"Last Page");
  if (GtkWidget* hint = shownWindow("", "velmora-hint")) {
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(hint)))), "Last Page");
  }

  // The right button over the pages: Print, Open, Save, Find, then Zoom In by keys.
  const graphics::TPoint pages = preview.Workspace()->ClientToForm({200, 200});
  ASSERT_EQ(drive(move + std::to_string(pages.X) + " " + std::to_string(pages.Y) + " click 3"), 0);
  EXPECT_TRUE(runUntil([&] { return form->RightMenu().PopupCount() == 1; }, 3000));
  EXPECT_TRUE(runUntil([] {
    GList* windows = gtk_window_list_toplevels();
    bool shown = false;
    for (GList* item = windows; item != nullptr; item = item->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
      shown = shown || (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_visible(GTK_WIDGET(item->data)));
    }
    g_list_free(windows);
    return shown;
  }, 3000));
  EXPECT_EQ(app_->Hint(), u"");
  ASSERT_EQ(drive("xdotool key --delay 100 Down Down Down Down Down Return"), 0);
  EXPECT_TRUE(runUntil([&] { return std::abs(preview.Zoom() - 0.75) < 1e-9; }, 3000)) << preview.Zoom();
}


// The zoom box draws itself flat: frame, button, separator and arrow in PaintFlat's colours
// on the screen. A click on its button opens the list 100 pixels wide under it, a click on
// a row zooms; "150 %" typed and Enter zoom to 1.5.
TEST_F(PreviewWindowGtkTest, TheZoomBoxIsDrawnFlatOpensItsListAndTakesATypedZoom) {
  PreparedReport prepared;
  prepared.Run(3, 2);
  auto* form = prepared.ShowModeless(u"Zoom box");
  ASSERT_NE(form, nullptr);
  TfrxPreview& preview = *form->Preview();
  preview.SetZoom(1);
  TfrxComboBox& box = form->ZoomCB();
  ASSERT_EQ(drive("xdotool search --sync --name '^Zoom box$' windowfocus --sync"), 0);
  // The pointer rests on the pages, away from the box: the box is in its normal look.
  const graphics::TPoint pages = preview.Workspace()->ClientToForm({300, 300});
  const std::string window = "xdotool search --name '^Zoom box$' ";
  ASSERT_EQ(drive(window + "mousemove --window %1 " + std::to_string(pages.X) + " " + std::to_string(pages.Y)), 0);
  runUntil([] { return false; }, 500);
  ASSERT_EQ(box.Look(), clkNormal);
  GtkWidget* shown = shownWindow("Zoom box");
  ASSERT_NE(shown, nullptr);
  const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/preview-zoom-box.png", shown);
  const Integer w = box.Width();
  const Integer h = box.Height();
  const Integer arrowX = TfrxComboBox::kButtonWidth / 2 + w - TfrxComboBox::kButtonWidth - 4;
  const Integer arrowY = (h - 4) / 2 + 1;
  EXPECT_EQ(shot.At(box.ClientToForm({0, 0})), hex(graphics::clBtnFace));
  EXPECT_EQ(shot.At(box.ClientToForm({w - 1, h / 2})), hex(graphics::clBtnFace));
  EXPECT_EQ(shot.At(box.ClientToForm({1, h / 2})), hex(graphics::clWindow));
  EXPECT_EQ(shot.At(box.ClientToForm({w - 3, h - 3})), hex(graphics::clBtnFace));
  EXPECT_EQ(shot.At(box.ClientToForm({w - TfrxComboBox::kButtonWidth - 4, h / 2})), hex(graphics::clWindow));
  EXPECT_EQ(shot.At(box.ClientToForm({arrowX + 1, arrowY})), hex(graphics::clBtnText));
  EXPECT_EQ(shot.At(box.ClientToForm({arrowX + 3, arrowY})), hex(graphics::clBtnText));
  EXPECT_EQ(shot.At(box.ClientToForm({arrowX + 2, arrowY + 1})), hex(graphics::clBtnText));
  // "100%" in the edit part.
  const graphics::TPoint editAt = box.ClientToForm({3, 3});
  EXPECT_TRUE(shot.DarkIn({editAt.X, editAt.Y, editAt.X + w - TfrxComboBox::kButtonWidth - 8, editAt.Y + h - 6}));

  // The button opens the list under the box, 100 pixels wide; a row zooms.
  const graphics::TPoint button = box.ClientToForm({w - 5, h / 2});
  ASSERT_EQ(drive(window + "mousemove --window %1 " + std::to_string(button.X) + " " + std::to_string(button.Y) +
                  " click 1"),
            0);
  EXPECT_TRUE(runUntil([&] { return box.DroppedDown(); }, 3000));
  ASSERT_NE(box.List(), nullptr);
  EXPECT_EQ(box.List()->ParentForm()->Width(), 100);
  runUntil([] { return false; }, 500);
  // On the screen the list stands right under the box.
  gint originX = 0;
  gint originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(shown), &originX, &originY);
  const graphics::TRect bounds = box.ListBounds();
  EXPECT_EQ(bounds.Left, originX + box.ClientToForm({0, 0}).X);
  EXPECT_EQ(bounds.Top, originY + box.ClientToForm({0, h}).Y);
  // The list's own window, found by its place on the screen, as the X server holds it.
  const std::string geometry = std::to_string(bounds.Right - bounds.Left) + "x" +
                               std::to_string(bounds.Bottom - bounds.Top) + "+" + std::to_string(bounds.Left) + "+" +
                               std::to_string(bounds.Top);
  const std::string listShot = std::string(VELMORA_SCREENSHOT_DIR) + "/preview-zoom-list.png";
  ASSERT_EQ(drive("xwd -silent -id $(xwininfo -root -tree | grep -F ' " + geometry +
                  " ' | awk '{print $1}' | head -1) | convert xwd:- png:'" + listShot + "'"),
            0)
      << geometry;
  const auto listPixel = [&](Integer x, Integer y) {
    return RunCommand("convert '" + listShot + "' -format '%[hex:p{" + std::to_string(x) + "," + std::to_string(y) +
                      "}]' info:")
        .output;
  };
  // Its right frame lies past the box's own width; the first row, "25%", is highlighted
  // only when chosen, so rows show the window colour with dark text.
  EXPECT_EQ(listPixel(99, 5), hex(graphics::clWindowFrame));
  EXPECT_EQ(listPixel(95, 1 + 2 * box.ItemHeight() + 1), hex(graphics::clWindow));
  const auto dark = RunCommand("convert '" + listShot + "' -crop 40x" + std::to_string(4 * box.ItemHeight()) + "+2+1" +
                               " -colorspace gray -format '%[fx:minima]' info:");
  EXPECT_LT(std::stod(dark.output), 0x60 / 255.0);
  // "50%", the second row.
  ASSERT_EQ(drive("xdotool mousemove " + std::to_string(bounds.Left + 30) + " " +
                  std::to_string(bounds.Top + 1 + box.ItemHeight() + box.ItemHeight() / 2) + " click 1"),
            0);
  EXPECT_TRUE(runUntil([&] { return std::abs(preview.Zoom() - 0.5) < 1e-9; }, 3000)) << preview.Zoom();
  EXPECT_FALSE(box.DroppedDown());
  EXPECT_EQ(box.Text(), u"50%");

  // A click in the edit part, the old text rubbed out, "150 %" typed and Enter.
  const graphics::TPoint edit = box.ClientToForm({10, h / 2});
  ASSERT_EQ(drive(window + "mousemove --window %1 " + std::to_string(edit.X) + " " + std::to_string(edit.Y) + " click 1"),
            0);
  EXPECT_TRUE(runUntil([&] { return box.Focused(); }, 3000));
  ASSERT_EQ(drive("xdotool key --delay 60 End BackSpace BackSpace BackSpace type --delay 60 '150 %'"), 0);
  EXPECT_TRUE(runUntil([&] { return box.Text() == u"150 %"; }, 3000)) << rtl::StringToUTF8(box.Text());
  ASSERT_EQ(drive("xdotool key Return"), 0);
  EXPECT_TRUE(runUntil([&] { return std::abs(preview.Zoom() - 1.5) < 1e-9; }, 3000)) << preview.Zoom();
  EXPECT_EQ(box.Text(), u"150%");
}

}  // namespace
}  // namespace velmora::report::test
