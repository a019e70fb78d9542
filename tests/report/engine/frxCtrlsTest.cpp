// The scroll model of the report engine's scrolling surface: what its bars ask, where the
// bars sit inside border and bevel, and the bars of the preview window over 40 pages.

#include "report/engine/frxCtrls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Strings.h"
#include "platform/ui/InputDriver.h"
#include "report/engine/frxPreview.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/report/engine/ScrollBarGeometry.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"

namespace velmora::report::test {
namespace {

using graphics::TPoint;
using graphics::TRect;

// Each request of a bar, horizontal and vertical alike, over a range of 5000 with a page of
// 500 and the preview's steps (8 a line, 300 a page); the other axis stays where it is.
TEST(ScrollWin, EachScrollCodeMovesThePositionByItsStep) {
  struct Case {
    Integer start;
    ui::TScrollCode code;
    Integer pos;  // the request's own position, taken for the thumb codes without a drag
    Integer expected;
  };
  const Case cases[] = {
      {1000, ui::scLineUp, 0, 992},     {1000, ui::scLineDown, 0, 1008},  {1000, ui::scPageUp, 0, 700},
      {1000, ui::scPageDown, 0, 1300},  {100, ui::scPageUp, 0, 0},        {4400, ui::scPageDown, 0, 4500},
      {1000, ui::scTrack, 2500, 2500},  {1000, ui::scPosition, 2600, 2600}, {1000, ui::scTrack, 9000, 4500},
      {1000, ui::scTop, 0, 0},          {1000, ui::scBottom, 0, 4500},    {1000, ui::scEndScroll, 7, 1000},
  };
  for (const ui::TScrollBarKind kind : {ui::sbHorizontal, ui::sbVertical}) {
    for (const Case& c : cases) {
      TfrxScrollWin win(nullptr);
      win.SetBounds(0, 0, 600, 600);
      win.SetSmallChange(8);
      win.SetLargeChange(300);
      win.SetHorzPage(500);
      win.SetVertPage(500);
      win.SetHorzRange(5000);
      win.SetVertRange(5000);
      win.SetHorzPosition(c.start);
      win.SetVertPosition(c.start);
      win.ScrollMessage(kind, c.code, c.pos);
      const bool vertical = kind == ui::sbVertical;
      SCOPED_TRACE(std::string(vertical ? "vertical " : "horizontal ") + std::to_string(c.code) + " from " +
                   std::to_string(c.start));
      EXPECT_EQ(vertical ? win.VertPosition() : win.HorzPosition(), c.expected);
      EXPECT_EQ(vertical ? win.HorzPosition() : win.VertPosition(), c.start);
      const ui::TScrollBar& bar = vertical ? *win.VertScrollBar() : *win.HorzScrollBar();
      EXPECT_EQ(bar.Position(), c.expected);
      EXPECT_EQ(bar.Max(), 5000);
      EXPECT_EQ(bar.PageSize(), 500);
    }
  }
}

// The bars stand inside the border (a sunken edge of two pixels) and the bevel (two, or one
// when flat); the control paints its client area in its colour, the square between the bars
// and the edges over it.
TEST(ScrollWin, BorderAndBevelMoveTheBarsInsideTheirEdges) {
  struct Case {
    ui::TBorderStyle border;
    ui::TBevelKind bevel;
    Integer frame;
  };
  const Case cases[] = {
      {ui::bsNone, ui::bkNone, 0}, {ui::bsSingle, ui::bkNone, 2}, {ui::bsSingle, ui::bkFlat, 3},
      {ui::bsNone, ui::bkSoft, 2}, {ui::bsSingle, ui::bkTile, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    TfrxScrollWin win(nullptr);
    win.SetColor(graphics::clWhite);
    win.SetBounds(0, 0, 300, 200);
    win.SetBorderStyle(c.border);
    win.SetBevelKind(c.bevel);
    EXPECT_EQ(win.BorderStyle(), c.border);
    EXPECT_EQ(win.BevelKind(), c.bevel);
    const TRect area = win.ClientArea();
    EXPECT_EQ(area.Left, c.frame);
    EXPECT_EQ(area.Top, c.frame);
    EXPECT_EQ(area.Right, 300 - c.frame - 16);
    EXPECT_EQ(area.Bottom, 200 - c.frame - 16);
    const ui::TScrollBar& vertical = *win.VertScrollBar();
    const ui::TScrollBar& horizontal = *win.HorzScrollBar();
    EXPECT_EQ(vertical.BoundsRect(), (TRect{area.Right, area.Top, area.Right + 16, area.Bottom}));
    EXPECT_EQ(horizontal.BoundsRect(), (TRect{area.Left, area.Bottom, area.Right, area.Bottom + 16}));
    graphics::TBitmap target;
    target.SetPixelFormat(graphics::pf24bit);
    target.SetSize(300, 200);
    win.PaintTo(target.Canvas());
    graphics::TCanvas& canvas = target.Canvas();
    EXPECT_EQ(canvas.Pixels(area.Right + 8, area.Bottom + 8), graphics::ColorToRGB(graphics::clBtnFace));
    EXPECT_EQ(canvas.Pixels(150, c.frame), graphics::ColorToRGB(graphics::clWhite));
    if (c.border == ui::bsSingle) {
      EXPECT_EQ(canvas.Pixels(150, 0), graphics::ColorToRGB(graphics::clBtnShadow));
      EXPECT_EQ(canvas.Pixels(150, 1), graphics::ColorToRGB(graphics::cl3DDkShadow));
      EXPECT_EQ(canvas.Pixels(299, 100), graphics::ColorToRGB(graphics::clBtnHighlight));
    }
  }
}

// The control wants every key: with the focus on it, Tab moves no focus and Enter and
// Escape press none of the form's buttons.
TEST(ScrollWin, KeepsTabEnterAndEscape) {
  ui::TApplication app(nullptr);
  auto* form = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  auto* win = new TfrxScrollWin(form);
  win->SetParent(form);
  win->SetTabStop(true);
  win->SetBounds(0, 0, 200, 200);
  auto* edit = new ui::TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(0, 210, 100, 21);
  std::vector<std::string> pressed;
  for (const bool isDefault : {true, false}) {
    auto* button = new ui::TButton(form);
    button->SetParent(form);
    button->SetBounds(isDefault ? 0 : 100, 240, 75, 25);
    if (isDefault) button->SetDefault(true);
    else button->SetCancel(true);
    button->OnClick = [&pressed, isDefault](rtl::TObject*) { pressed.push_back(isDefault ? "default" : "cancel"); };
  }
  form->Show();
  form->SetActiveControl(win);
  ui::TInputDriver keys(*form);
  for (const ui::Word key : {ui::VK_TAB, ui::VK_RETURN, ui::VK_ESCAPE}) {
    keys.Key(key);
    EXPECT_EQ(form->ActiveControl(), win) << key;
  }
  EXPECT_TRUE(pressed.empty());
  // From the edit the same keys are the form's.
  form->SetActiveControl(edit);
  keys.Key(ui::VK_RETURN);
  keys.Key(ui::VK_ESCAPE);
  EXPECT_EQ(pressed, (std::vector<std::string>{"default", "cancel"}));
}

// A 40-page report, one page a row, in a modeless preview window.
class FortyPagePreview : public ::testing::Test {
 protected:
  void SetUp() override {
    prepared.Run(40, 1);
    window = prepared.ShowModeless();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override { rtl::TObject::Free(window); }

  ui::TApplication app{nullptr};
  PreparedReport prepared;
  TfrxPreviewForm* window = nullptr;
};

// A 40-page report in the preview window: the thumb dragged to the middle of its track
// scrolls to the middle of the report and the status bar names the page there; a click
// in the track below the thumb moves down one step of 300 pixels. Neither press reaches
// the pages: the preview hears no click and nothing is dragged the other way.
TEST_F(FortyPagePreview, ThePreviewsBarScrollsByThumbAndTrack) {
  TfrxPreview& preview = *window->Preview();
  int clicks = 0;
  preview.OnClick = [&](rtl::TObject*) { ++clicks; };
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  const ui::TScrollBar& bar = *ws.VertScrollBar();
  ASSERT_TRUE(bar.CanScroll());
  ASSERT_EQ(window->StatusText(), u"Page 1 of 40");
  // One page a row, 10 pixels apart.
  const Integer height = ws.PageList().GetItems(0).Height;
  ASSERT_EQ(ws.PageList().GetItems(1).OffsetY, ws.PageList().GetItems(0).OffsetY + height + 10);

  const ThumbDragToMiddle thumb = ThumbDragToMiddleOf(bar);
  const TPoint from = bar.ClientToForm({8, thumb.grabbedAt});
  const TPoint to = bar.ClientToForm({8, thumb.droppedAt});
  ui::TInputDriver driver(*window);
  driver.Drag(from.X, from.Y, to.X, to.Y);
  const Integer last = ws.VertRange() - ws.VertPage();
  EXPECT_NEAR(ws.VertPosition(), last / 2, last / thumb.travel + 1);
  auto pageAt = [&](Integer top) { return PageAtScrollTop(top, height, 40); };
  const Integer middle = pageAt(ws.VertPosition());
  EXPECT_GE(middle, 19);
  EXPECT_LE(middle, 22);
  EXPECT_EQ(window->StatusText(), u"Page " + rtl::IntToStr(middle) + u" of 40");

  const Integer before = ws.VertPosition();
  const TPoint below = bar.ClientToForm({8, bar.ThumbStart() + bar.ThumbLength() + 20});
  driver.ClickAt(below.X, below.Y);
  EXPECT_EQ(ws.VertPosition(), before + 300);
  EXPECT_EQ(window->StatusText(), u"Page " + rtl::IntToStr(pageAt(before + 300)) + u" of 40");
  EXPECT_EQ(clicks, 0);
}

// With a border the pages lie inside it: the scroll pages are the client area's size and
// the first page's frame is drawn where the client area puts it. A drag that starts on the
// border or in the square between the bars moves nothing, and a release there names no page.
TEST_F(FortyPagePreview, ABorderedWorkspaceShowsItsPagesInsideAndItsEdgesStartNoDrag) {
  TfrxPreview& preview = *window->Preview();
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  ws.SetBorderStyle(ui::bsSingle);
  const TRect area = ws.ClientArea();
  ASSERT_EQ(area.Left, 2);
  EXPECT_EQ(ws.HorzPage(), ws.Width() - 4 - 16);
  EXPECT_EQ(ws.VertPage(), ws.Height() - 4 - 16);
  preview.SetPageNo(3);
  const Integer top = ws.VertPosition();
  const TRect page = ws.PageList().GetPageBounds(2, area.Right - area.Left, ws.Zoom(), false);
  const Integer left = area.Left + page.Left - ws.HorzPosition();
  const Integer y = area.Top + page.Top - top + 40;
  graphics::TBitmap shot;
  shot.SetPixelFormat(graphics::pf24bit);
  shot.SetSize(ws.Width(), ws.Height());
  ws.PaintTo(shot.Canvas());
  EXPECT_EQ(shot.Canvas().Pixels(left, y), graphics::ColorToRGB(ws.FrameColor()));
  EXPECT_EQ(shot.Canvas().Pixels(left + 1, y), graphics::ColorToRGB(graphics::clWhite));
  EXPECT_EQ(shot.Canvas().Pixels(left - 3, y), graphics::ColorToRGB(ws.BackColor()));

  int clicks = 0;
  preview.OnClick = [&](rtl::TObject*) { ++clicks; };
  ui::TInputDriver driver(*window);
  const TPoint corner = ws.ClientToForm({area.Right + 8, area.Bottom + 8});
  const TPoint border = ws.ClientToForm({1, area.Bottom / 2});
  for (const TPoint from : {corner, border}) {
    driver.Drag(from.X, from.Y, from.X - 150, from.Y - 300);
    EXPECT_EQ(ws.VertPosition(), top);
    EXPECT_EQ(preview.PageNo(), 3);
  }
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(window->StatusText(), u"Page 3 of 40");
  // Inside the client area the same drag moves the pages.
  const TPoint inside = ws.ClientToForm({area.Right / 2, area.Bottom / 2});
  driver.Drag(inside.X, inside.Y, inside.X, inside.Y - 200);
  EXPECT_EQ(ws.VertPosition(), top + 200);
}

}  // namespace
}  // namespace velmora::report::test
