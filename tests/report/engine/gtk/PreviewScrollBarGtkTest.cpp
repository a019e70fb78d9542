// The preview window's vertical scroll bar on a virtual display, driven with xdotool: the
// thumb dragged to the middle of a 40-page report, then a click in the track below it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/rtl/Strings.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/report/engine/ScrollBarGeometry.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"

namespace velmora::report::test {
namespace {

using graphics::TPoint;
using PreviewScrollBarGtkTest = GtkWindowTest;

TEST_F(PreviewScrollBarGtkTest, TheThumbDraggedToTheMiddleShowsTheMiddlePageAndTheTrackStepsAPage) {
  PreparedReport prepared;
  prepared.Run(40, 1);
  TfrxPreviewForm* form = prepared.ShowModeless(u"Forty pages");
  ASSERT_NE(form, nullptr);
  TfrxPreview& preview = *form->Preview();
  int clicks = 0;
  preview.OnClick = [&](rtl::TObject*) { ++clicks; };
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  const ui::TScrollBar& bar = *ws.VertScrollBar();
  ASSERT_EQ(drive("xdotool search --sync --name '^Forty pages$'"), 0);
  runUntil([] { return false; }, 500);
  GtkWidget* window = shownWindow("Forty pages");
  ASSERT_NE(window, nullptr);
  gint originX = 0;
  gint originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
  // A point of the bar on the screen.
  auto screen = [&](Integer y) {
    const TPoint at = bar.ClientToForm({bar.Width() / 2, y});
    return std::to_string(originX + at.X) + " " + std::to_string(originY + at.Y);
  };
  ASSERT_EQ(form->StatusText(), u"Page 1 of 40");
  const Integer height = ws.PageList().GetItems(0).Height;
  ASSERT_EQ(ws.PageList().GetItems(1).OffsetY, ws.PageList().GetItems(0).OffsetY + height + 10);

  // Grabbed in its middle, the thumb is moved until its start stands half way along its travel.
  const ThumbDragToMiddle thumb = ThumbDragToMiddleOf(bar);
  const Integer grabbedAt = thumb.grabbedAt;
  const Integer droppedAt = thumb.droppedAt;
  const Integer travel = thumb.travel;
  const Integer last = ws.VertRange() - ws.VertPage();
  ASSERT_EQ(drive("xdotool mousemove --sync " + screen(grabbedAt) + " mousedown 1 sleep 0.1 mousemove --sync " +
                  screen((grabbedAt + droppedAt) / 2) + " sleep 0.1 mousemove --sync " + screen(droppedAt) +
                  " sleep 0.1 mouseup 1"),
            0);
  EXPECT_TRUE(runUntil([&] { return !bar.Tracking() && std::abs(ws.VertPosition() - last / 2) <= last / travel + 1; },
                       3000))
      << ws.VertPosition() << " of " << last;
  auto pageAt = [&](Integer top) { return PageAtScrollTop(top, height, 40); };
  const Integer middle = pageAt(ws.VertPosition());
  EXPECT_GE(middle, 19);
  EXPECT_LE(middle, 22);
  EXPECT_EQ(rtl::StringToUTF8(form->StatusText()), "Page " + std::to_string(middle) + " of 40");
  // On the screen the thumb stands in the middle of the track, which is bare above it.
  runUntil([] { return false; }, 300);
  const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/preview-scroll-thumb.png", window);
  const Integer across = bar.Width() / 2;
  EXPECT_EQ(shot.At(bar.ClientToForm({across, bar.ThumbStart() + bar.ThumbLength() / 2})), hex(graphics::clBtnShadow));
  EXPECT_EQ(shot.At(bar.ClientToForm({across, bar.Width() + 4})), hex(bar.Color()));
  EXPECT_EQ(shot.At(bar.ClientToForm({across, bar.ThumbStart() - 4})), hex(bar.Color()));

  // A click in the track below the thumb moves one step down.
  const Integer before = ws.VertPosition();
  ASSERT_EQ(drive("xdotool mousemove --sync " + screen(bar.ThumbStart() + bar.ThumbLength() + 20) + " click 1"), 0);
  EXPECT_TRUE(runUntil([&] { return ws.VertPosition() == before + 300; }, 3000)) << ws.VertPosition();
  EXPECT_EQ(rtl::StringToUTF8(form->StatusText()), "Page " + std::to_string(pageAt(before + 300)) + " of 40");
  EXPECT_EQ(clicks, 0);
  rtl::TObject::Free(form);
}

}  // namespace
}  // namespace velmora::report::test
