// The preview window's vertical scroll bar on a virtual display, driven with xdotool: the
// thumb dragged to the middle of a 40-page report, then a click in the track below it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/rtl/Strings.h"
#include "report/engine/frxPreviewForm.h"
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
  const Integer button = bar.Width();
  const Integer travel = bar.Height() - 2 * button - bar.ThumbLength();
  const Integer grip = bar.ThumbLength() / 2;
  const Integer grabbedAt = bar.ThumbStart() + grip;
  const Integer droppedAt = button + travel / 2 + grip;
  const Integer last = ws.VertRange() - ws.VertPage();
  ASSERT_EQ(drive("xdotool mousemove --sync " + screen(grabbedAt) + " mousedown 1 sleep 0.1 mousemove --sync " +
                  screen((grabbedAt + droppedAt) / 2) + " sleep 0.1 mousemove --sync " + screen(droppedAt) +
                  " sleep 0.1 mouseup 1"),
            0);
  EXPECT_TRUE(runUntil([&] { return !bar.Tracking() && std::abs(ws.VertPosition() - last / 2) <= last / travel + 1; },
                       3000))
      << ws.VertPosition() << " of " << last;
  // The page whose top, less a fifth of its height, the view's top has passed.
  auto pageAt = [&](Integer top) {
    Integer page = 1;
    for (Integer k = 2; k <= 40; ++k) {
      if (top >= 10 + (k - 1) * (height + 10) - height / 5) page = k;
    }
    return page;
  };
  const Integer middle = pageAt(ws.VertPosition());
  EXPECT_GE(middle, 19);
  EXPECT_LE(middle, 22);
  EXPECT_EQ(rtl::StringToUTF8(form->StatusText()), "Page " + std::to_string(middle) + " of 40");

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
