#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "report/core/frxClassMemo.h"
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
  prepared.report->PreviewOptions()->SetModal(false);
  prepared.report->ReportOptions()->SetName(u"Three pages");
  prepared.report->ShowPreparedReport();
  auto* form = dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm());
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
  prepared.report->PreviewOptions()->SetModal(false);
  prepared.report->PreviewOptions()->SetOutlineVisible(true);
  prepared.report->ReportOptions()->SetName(u"Linked pages");
  prepared.report->ShowPreparedReport();
  auto* form = dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm());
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

}  // namespace
}  // namespace velmora::report::test
