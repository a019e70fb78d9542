/*
 * Checks tool bars, speed buttons, status bars, pop-up menus, splitters and hints by building them
 * on a form and reading back their geometry, state and painted pixels. Mouse input mostly enters
 * through the form's Dispatch calls in form coordinates, so finding the control under the pointer
 * is tested along with the control's own reaction. Painting is tested by drawing a control into a
 * bitmap and reading single pixels. The hint tests replace the message loop's clock, so time
 * passes only when a test calls wait, and that clock must be taken away again before the fixture
 * goes.
 */
#include "platform/ui/ToolBars.h"

#include <gtest/gtest.h>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "tests/platform/ui/FormFixture.h"

namespace velmora::ui {
namespace {

using rtl::mbLeft;
using rtl::mbRight;
using rtl::ssLeft;
using testing::FormFixture;

// Gives each test a shown form with an empty tool bar. The base SetUp has to run first because the
// bar is built on the form it provides; add then appends buttons to the bar, and click presses
// them by way of the form.
class ToolBarTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    bar = new TToolBar(form);
    bar->SetParent(form);
    form->Show();
  }
  TToolButton* add(TToolButtonStyle style, const char16_t* caption = u"") {
    auto* button = new TToolButton(form);
    button->SetStyle(style);
    button->SetCaption(caption);
    button->SetParent(bar);
    return button;
  }
  // A press and release in the middle of a control, through the form.
  void click(TControl& control, Integer dx = -1) {
    // A negative dx stands for the horizontal middle. The point is converted to form coordinates
    // because the form, not the control, receives the press and the release.
    const TPoint at = control.ClientToForm({dx >= 0 ? dx : control.Width() / 2, control.Height() / 2});
    form->DispatchMouseDown(mbLeft, {ssLeft}, at.X, at.Y);
    form->DispatchMouseUp(mbLeft, {}, at.X, at.Y);
  }
  TToolBar* bar = nullptr;
};

TEST_F(ToolBarTest, ButtonsSitLeftToRightSkippingHiddenOnesAndWrapOnlyWhenWrapable) {
  TToolButton* a = add(tbsButton);
  TToolButton* separator = add(tbsSeparator);
  TToolButton* hidden = add(tbsButton);
  TToolButton* drop = add(tbsDropDown);
  hidden->Hide();
  auto* panel = new TPanel(form);
  panel->SetParent(bar);
  panel->SetWidth(56);
  bar->Arrange();
  EXPECT_EQ(bar->Align(), alTop);
  EXPECT_EQ(bar->Width(), 400);
  // The row starts at 2 and each control begins where the last visible one ends: the button is 23
  // wide (2 to 25), the separator 8 (to 33), the drop-down 23 plus a 12 wide arrow (to 68) and the
  // panel 56 (to 124). The hidden button takes no room.
  EXPECT_EQ(a->BoundsRect(), (TRect{2, 2, 25, 24}));
  EXPECT_EQ(separator->BoundsRect(), (TRect{25, 2, 33, 24}));
  EXPECT_EQ(drop->BoundsRect(), (TRect{33, 2, 33 + 23 + 12, 24}));
  EXPECT_EQ(panel->BoundsRect(), (TRect{68, 2, 124, 24}));
  hidden->Show();
  // Showing the hidden button shifts its successor by 23, from 33 to 56, with no further call to
  // Arrange here.
  EXPECT_EQ(drop->Left(), 56);

  // Narrowed to 60 pixels: a wrapping, auto-sized bar grows a row per overflow.
  bar->SetAlign(alNone);
  bar->SetAutoSize(true);
  // The first three controls end at 56. The drop-down would reach 56 + 35 = 91, past 60, so it
  // starts a second row at 2 + 22 = 24; the panel would reach 37 + 56 = 93 and starts a third at
  // 46.
  bar->SetWidth(60);
  EXPECT_EQ(drop->Top(), 24);
  EXPECT_EQ(panel->Top(), 46);
  EXPECT_EQ(bar->Height(), 2 + 3 * 22 + 2);
  // Without wrapping the controls go back to one row even though they overrun the 60 pixels, and
  // the auto-sized height shrinks to 2 + 22 + 2 = 26.
  bar->SetWrapable(false);
  EXPECT_EQ(panel->Top(), 2);
  EXPECT_EQ(bar->Height(), 26);
}

TEST_F(ToolBarTest, CaptionsWidenTheButtonsToTheirText) {
  TToolButton* wide = add(tbsButton, u"Page Settings");
  TToolButton* narrow = add(tbsButton, u"A");
  bar->SetShowCaptions(true);
  EXPECT_GT(wide->Width(), 40);
  // A caption shorter than the plain button leaves the width at 23: text can widen a button but
  // does not narrow it.
  EXPECT_EQ(narrow->Width(), 23);
  EXPECT_EQ(narrow->Left(), wide->Left() + wide->Width());
}

TEST_F(ToolBarTest, CheckButtonsToggleAndAGroupKeepsOneDown) {
  struct Case {
    bool grouped;
    bool allowAllUp;
    // Down states of a and b after a, b, b.
    bool afterA[2], afterB[2], afterBAgain[2];
  };
  // The rows differ in the last click on b. Ungrouped, b simply toggles and a is left alone;
  // grouped, b stays down because one button must be down; grouped with all-up allowed, b is
  // released and none is down.
  const Case cases[] = {
      {false, false, {true, false}, {true, true}, {true, false}},
      {true, false, {true, false}, {false, true}, {false, true}},
      {true, true, {true, false}, {false, true}, {false, false}},
  };
  // The bar is emptied before each case. Freeing a button removes it from the bar, so Controls(0)
  // is the next one each time and the loop ends at a count of zero.
  for (const Case& c : cases) {
    while (bar->ControlCount() > 0) rtl::TObject::Free(bar->Controls(0));
    TToolButton* a = add(tbsCheck);
    TToolButton* b = add(tbsCheck);
    int clicks = 0;
    for (TToolButton* button : {a, b}) {
      button->SetGrouped(c.grouped);
      button->SetAllowAllUp(c.allowAllUp);
      button->OnClick = [&](rtl::TObject*) { ++clicks; };
    }
    click(*a);
    EXPECT_EQ(a->Down(), c.afterA[0]);
    EXPECT_EQ(b->Down(), c.afterA[1]);
    click(*b);
    EXPECT_EQ(a->Down(), c.afterB[0]);
    EXPECT_EQ(b->Down(), c.afterB[1]);
    click(*b);
    EXPECT_EQ(a->Down(), c.afterBAgain[0]) << c.grouped << c.allowAllUp;
    EXPECT_EQ(b->Down(), c.afterBAgain[1]) << c.grouped << c.allowAllUp;
    // A click is reported even when it changes nothing: in the second case the third click leaves
    // b down and still counts.
    EXPECT_EQ(clicks, 3);
  }
}

TEST_F(ToolBarTest, DropDownMenusOpenUnderTheButton) {
  TPopupMenu menu(form);
  TToolButton* plain = add(tbsButton);
  TToolButton* drop = add(tbsDropDown);
  // Both buttons share one menu, so PopupComponent is what tells which of them opened it.
  plain->SetDropdownMenu(&menu);
  drop->SetDropdownMenu(&menu);
  int dropClicks = 0;
  drop->OnClick = [&](rtl::TObject*) { ++dropClicks; };
  // Without OnClick the whole button opens the menu.
  click(*plain);
  EXPECT_EQ(menu.PopupCount(), 1);
  EXPECT_EQ(menu.PopupComponent(), plain);
  // The point is in the button's own coordinates: the lower left corner of a 22 high button. In
  // the bar's coordinates it would be (2, 24).
  EXPECT_EQ(menu.PopupPoint(), (TPoint{0, 22}));
  // The arrow part opens it, the rest clicks.
  click(*drop, drop->Width() - 4);
  // The drop-down is 35 wide, so the press was at x 31, inside the arrow part that takes the last
  // 12 pixels from 23 on.
  EXPECT_EQ(menu.PopupCount(), 2);
  EXPECT_EQ(menu.PopupComponent(), drop);
  EXPECT_EQ(dropClicks, 0);
  click(*drop, 4);
  EXPECT_EQ(menu.PopupCount(), 2);
  EXPECT_EQ(dropClicks, 1);
}

TEST_F(ToolBarTest, TheImageIsDrawnFromTheBarsListAndGreyedWhenDisabled) {
  TImageList images(16, 16);
  graphics::TBitmap red;
  red.SetPixelFormat(graphics::pf24bit);
  red.SetSize(16, 16);
  red.Canvas().Brush().SetColor(graphics::clRed);
  red.Canvas().FillRect({0, 0, 16, 16});
  // One pixel in the lower left corner gets the mask colour, so AddMasked makes it transparent
  // there. Drawn at (3, 3), it lands on (3, 18), where the button's face must show through.
  red.Canvas().SetPixels(0, 15, graphics::clFuchsia);
  images.AddMasked(red, graphics::clFuchsia);
  bar->SetImages(&images);
  TToolButton* button = add(tbsButton);
  button->SetImageIndex(0);
  // Paints the button into a fresh bitmap on each call, so nothing of an earlier state remains,
  // and returns one pixel from within the image and the one under the masked corner.
  auto paint = [&] {
    graphics::TBitmap target;
    target.SetPixelFormat(graphics::pf24bit);
    target.SetSize(button->Width(), button->Height());
    button->PaintTo(target.Canvas());
    return std::pair{target.Canvas().Pixels(11, 11), target.Canvas().Pixels(3, 18)};
  };
  // The image sits in the middle of the 23 × 22 button: (3, 3) to (19, 19).
  const auto [inside, corner] = paint();
  EXPECT_EQ(inside, graphics::clRed);
  EXPECT_EQ(corner, graphics::ColorToRGB(graphics::clBtnFace));
  // The division is a whole-number one: 255 / 9 gives 28, and 28 + 150 = 178, which is 0xB2.
  button->SetEnabled(false);
  // Red (255, 0, 0): 255 / 9 + 150 = 178 in every channel.
  EXPECT_EQ(paint().first, graphics::TColor(0xB2B2B2));
}

TEST(SpeedButtonTest, AGroupKeepsOneButtonDownUnlessAllMayBeUp) {
  TApplication app{nullptr};
  auto* form = TCustomForm::CreateNew<TForm>(&app);
  auto* a = new TSpeedButton(form);
  auto* b = new TSpeedButton(form);
  auto* other = new TSpeedButton(form);
  for (TSpeedButton* button : {a, b, other}) button->SetParent(form);
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  other->SetGroupIndex(2);
  // This button is down in a group of its own, so it shows later that clicks in group 1 leave
  // other groups alone.
  other->SetDown(true);
  a->Click();
  EXPECT_TRUE(a->Down());
  b->Click();
  EXPECT_FALSE(a->Down());
  EXPECT_TRUE(b->Down());
  EXPECT_TRUE(other->Down());
  // Clicking the button that is already down does not release it while AllowAllUp is off; the same
  // click after the switch below does.
  b->Click();
  EXPECT_TRUE(b->Down());
  b->SetAllowAllUp(true);
  b->Click();
  EXPECT_FALSE(b->Down());
  // Without a group a button never stays down.
  auto* plain = new TSpeedButton(form);
  plain->SetDown(true);
  EXPECT_FALSE(plain->Down());
  EXPECT_THROW(plain->SetNumGlyphs(5), rtl::EInvalidOperation);
}

using StatusBarTest = FormFixture;

TEST_F(StatusBarTest, PanelsSitSideBySideAndTheLastTakesTheRest) {
  auto* bar = new TStatusBar(form);
  bar->SetParent(form);
  for (const Integer width : {200, 50, 50}) bar->AddPanel().SetWidth(width);
  EXPECT_EQ(bar->Align(), alBottom);
  // The bar is 19 high and sits at the bottom of a 400 by 300 form, so its top is 300 - 19 = 281.
  EXPECT_EQ(bar->BoundsRect(), (TRect{0, 281, 400, 300}));
  EXPECT_EQ(bar->PanelRect(0), (TRect{0, 2, 200, 19}));
  EXPECT_EQ(bar->PanelRect(1), (TRect{202, 2, 252, 19}));
  // Panels are 2 pixels apart: 200 + 2 = 202, and 252 + 2 = 254. The last one ignores its set
  // width of 50 and runs to the bar's right edge.
  EXPECT_EQ(bar->PanelRect(2), (TRect{254, 2, 400, 19}));
  const Integer before = bar->InvalidateCount();
  bar->Panels(0).SetText(u"Page 1 of 3");
  bar->Panels(0).SetText(u"Page 1 of 3");
  // Only the first of the two assignments changes the text, so only that one asks for a repaint.
  EXPECT_EQ(bar->InvalidateCount(), before + 1);
  EXPECT_THROW(bar->Panels(3), rtl::EListError);
}

TEST_F(StatusBarTest, APanelsTextIsDrawnInsideItsFrame) {
  auto* bar = new TStatusBar(form);
  bar->SetParent(form);
  bar->AddPanel().SetWidth(100);
  bar->AddPanel();
  bar->Panels(1).SetText(u"WWWW");
  graphics::TBitmap target;
  target.SetPixelFormat(graphics::pf24bit);
  target.SetSize(bar->Width(), bar->Height());
  bar->PaintTo(target.Canvas());
  // Looks for a dark pixel, judged by the lowest colour byte alone, in a span of columns. The rows
  // start at 4 and stop 2 short of the bottom to keep the frame lines out.
  auto darkIn = [&](Integer left, Integer right) {
    for (Integer x = left; x < right; ++x) {
      for (Integer y = 4; y < bar->Height() - 2; ++y) {
        if ((target.Canvas().Pixels(x, y) & 0xFF) < 0x60) return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(darkIn(2, 99));
  EXPECT_TRUE(darkIn(104, 140));
  // The first panel is 100 wide and the gap 2, so x 102 is the second panel's left frame line.
  // That is why the search for its text starts at 104.
  EXPECT_EQ(target.Canvas().Pixels(102, 10), graphics::ColorToRGB(graphics::clBtnShadow));
}

using PopupMenuTest = FormFixture;

TEST_F(PopupMenuTest, ARightButtonReleasePopsTheNearestMenuAndItemsClick) {
  form->Show();
  TPopupMenu menu(form);
  // The panel inside it stands at (20, 20), which is (30, 30) to (80, 80) on the form, so the
  // press at (45, 45) lands on the inner one and the search for a menu has to go up to the parent.
  auto* panel = place<TPanel>(10, 10, 200, 100);
  // The press lands on a panel inside, which has no menu of its own.
  place<TPanel>(20, 20, 50, 50, panel);
  panel->SetPopupMenu(&menu);
  int popups = 0;
  menu.OnPopup = [&](rtl::TObject*) { ++popups; };
  auto* print = new TMenuItem(nullptr);
  print->SetCaption(u"Print");
  auto* save = new TMenuItem(nullptr);
  save->SetCaption(u"Save");
  auto* asFile = new TMenuItem(nullptr);
  asFile->SetCaption(u"File");
  save->Add(asFile);
  menu.Items()->Add(print);
  menu.Items()->Add(save);
  int printed = 0;
  print->OnClick = [&](rtl::TObject*) { ++printed; };

  form->DispatchMouseDown(mbRight, {}, 45, 45);
  form->DispatchMouseUp(mbRight, {}, 45, 45);
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(menu.PopupComponent(), panel);
  // The point is relative to the control that owns the menu, not to the one pressed: 45 - 10 = 35
  // both ways.
  EXPECT_EQ(menu.PopupPoint(), (TPoint{35, 35}));
  // A left click pops nothing.
  form->DispatchMouseDown(mbLeft, {ssLeft}, 45, 45);
  form->DispatchMouseUp(mbLeft, {}, 45, 45);
  EXPECT_EQ(popups, 1);

  // Find ignores case: the caption is "Print".
  menu.Items()->Find(u"print")->Click();
  EXPECT_EQ(printed, 1);
  print->SetEnabled(false);
  print->Click();
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(menu.Items()->Find(u"Save")->Items(0), asFile);
  EXPECT_EQ(asFile->Parent(), save);
  // Moving an item takes it out of its former menu; freeing one takes it out of its menu.
  print->Add(asFile);
  EXPECT_EQ(save->Count(), 0);
  rtl::TObject::Free(asFile);
  EXPECT_EQ(print->Count(), 0);
  EXPECT_THROW(save->Items(0), rtl::EListError);
  // The control it last popped up over may go first.
  rtl::TObject::Free(panel);
  EXPECT_EQ(menu.PopupComponent(), nullptr);
}

using SplitterTest = FormFixture;

TEST_F(SplitterTest, DraggingResizesThePaneWithinMinSizeEvenOffTheSplitter) {
  form->Show();
  auto* pane = new TPanel(form);
  pane->SetParent(form);
  pane->SetWidth(120);
  pane->SetAlign(alLeft);
  auto* splitter = new TSplitter(form);
  splitter->SetParent(form);
  // Any position right of the pane's edge at 120 serves to order the two; alignment then pulls the
  // splitter against the pane, at 120.
  splitter->SetLeft(130);
  auto* client = new TPanel(form);
  client->SetParent(form);
  client->SetAlign(alClient);
  EXPECT_EQ(splitter->BoundsRect(), (TRect{120, 0, 123, 300}));
  EXPECT_EQ(splitter->Pane(), pane);
  EXPECT_EQ(splitter->Cursor(), crHSplit);
  int moved = 0;
  splitter->OnMoved = [&](rtl::TObject*) { ++moved; };
  // The width follows the distance from the press, not from the previous move: x 181 gives 120 +
  // 60 = 180. At 500 the limit is 400 - 3 - 30 = 367, and at 0 it is MinSize, 30. After both
  // limits, 141 still gives exactly 140.
  struct Step {
    Integer x;
    Integer width;
  };
  // Pressed at x 121; MinSize 30 on both sides of a 400-wide form.
  const Step steps[] = {{181, 180}, {300, 299}, {500, 367}, {0, 30}, {141, 140}};
  form->DispatchMouseDown(mbLeft, {ssLeft}, 121, 50);
  for (const Step& step : steps) {
    form->DispatchMouseMove({ssLeft}, step.x, 50);
    EXPECT_EQ(pane->Width(), step.width) << step.x;
    EXPECT_EQ(splitter->Left(), step.width);
    EXPECT_EQ(client->Left(), step.width + 3);
  }
  form->DispatchMouseUp(mbLeft, {}, 141, 50);
  // OnMoved reports the finished drag once, not each of the five moves.
  EXPECT_EQ(moved, 1);
  EXPECT_FALSE(splitter->MouseCapture());
  // Released: moves no longer drag.
  form->DispatchMouseMove({}, 200, 50);
  EXPECT_EQ(pane->Width(), 140);
}

// The hints run on a stepped loop clock: they wait for their pause, never for real time.
class HintTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    // The clock reads a member of this fixture, so TearDown has to remove it before the object is
    // destroyed.
    rtl::TMessageLoop::Current()->SetClock([this] { return now_; });
  }
  void TearDown() override { rtl::TMessageLoop::Current()->SetClock(nullptr); }
  // Lets time pass and runs what fell due.
  void wait(std::uint64_t milliseconds) {
    now_ += milliseconds;
    app.ProcessMessages();
  }
  std::uint64_t now_ = 1000;
};

TEST_F(HintTest, TheHintOfTheControlUnderThePointerShowsWhenHintsAreOnAbove) {
  form->Show();
  auto* panel = place<TPanel>(0, 0, 200, 100);
  auto* withHint = place<TPanel>(10, 10, 50, 50, panel);
  place<TPanel>(100, 10, 50, 50, panel);
  withHint->SetHint(u"Print");
  form->DispatchMouseMove({}, 20, 20);
  // This is well past the pause, so the empty hint comes from ShowHint being off, not from waiting
  // too little.
  wait(1000);
  EXPECT_EQ(app.Hint(), u"");
  form->SetShowHint(true);
  // The pointer goes to the panel without a hint and back, so that it enters the hinted one anew
  // now that hints are on for the form above it.
  form->DispatchMouseMove({}, 110, 20);
  form->DispatchMouseMove({}, 20, 20);
  wait(500);
  EXPECT_EQ(app.Hint(), u"Print");
  EXPECT_EQ(app.HintPoint(), (TPoint{20, 20}));
  EXPECT_EQ(withHint->HintShown(), u"Print");
  form->DispatchMouseMove({}, 110, 20);
  EXPECT_EQ(app.Hint(), u"");
  form->DispatchMouseMove({}, 20, 20);
  wait(500);
  EXPECT_EQ(app.Hint(), u"Print");
  form->DispatchMouseDown(mbLeft, {ssLeft}, 20, 20);
  EXPECT_EQ(app.Hint(), u"");
}

// No hint before HintPause, the hint once it has passed; leaving or pressing before then
// cancels it. Moving on from a shown hint to the next hinted control waits HintShortPause.
TEST_F(HintTest, AHintWaitsForItsPauseAndLeavingOrPressingCancelsIt) {
  form->Show();
  form->SetShowHint(true);
  auto* print = place<TPanel>(10, 10, 50, 50);
  auto* save = place<TPanel>(60, 10, 50, 50);
  place<TPanel>(200, 10, 50, 50);
  print->SetHint(u"Print");
  save->SetHint(u"Save");
  EXPECT_EQ(app.HintPause(), 500u);
  EXPECT_EQ(app.HintShortPause(), 50u);
  form->DispatchMouseMove({}, 20, 20);
  wait(499);
  EXPECT_EQ(app.Hint(), u"");
  wait(1);
  EXPECT_EQ(app.Hint(), u"Print");
  // On to the next button: its hint after the short pause.
  form->DispatchMouseMove({}, 70, 20);
  EXPECT_EQ(app.Hint(), u"");
  wait(49);
  EXPECT_EQ(app.Hint(), u"");
  wait(1);
  EXPECT_EQ(app.Hint(), u"Save");
  // Leaving to a control without a hint, then coming back: the full pause again.
  form->DispatchMouseMove({}, 210, 20);
  form->DispatchMouseMove({}, 20, 20);
  // 100 ms is more than the short pause of 50 and less than the full 500, so an empty hint proves
  // that the visit to the control without a hint brought back the full pause.
  wait(100);
  EXPECT_EQ(app.Hint(), u"");
  // Leaving before the pause ends shows nothing, ever.
  form->DispatchMouseMove({}, 210, 20);
  wait(1000);
  EXPECT_EQ(app.Hint(), u"");
  // A press while it waits cancels it too.
  form->DispatchMouseMove({}, 20, 20);
  wait(200);
  form->DispatchMouseDown(mbLeft, {ssLeft}, 20, 20);
  form->DispatchMouseUp(mbLeft, {}, 20, 20);
  wait(1000);
  EXPECT_EQ(app.Hint(), u"");
  // A longer pause of the application's own.
  app.SetHintPause(800);
  // Passing over the panel without a hint first makes the full pause apply to the next control.
  // The 700 ms below exceed the former 500, and 100 more complete the new 800.
  form->DispatchMouseMove({}, 210, 20);
  form->DispatchMouseMove({}, 70, 20);
  wait(700);
  EXPECT_EQ(app.Hint(), u"");
  wait(100);
  EXPECT_EQ(app.Hint(), u"Save");
  EXPECT_EQ(app.HintPoint(), (TPoint{70, 20}));
}

// A form freed while its hint waits shows nothing afterwards.
TEST_F(HintTest, AFormFreedWhileItsHintWaitsShowsNothing) {
  auto* other = TCustomForm::CreateNew<TForm>(&app);
  other->SetBounds(0, 0, 100, 100);
  other->SetShowHint(true);
  other->Show();
  auto* button = new TPanel(other);
  button->SetParent(other);
  button->SetBounds(0, 0, 50, 50);
  button->SetHint(u"Print");
  other->DispatchMouseMove({}, 10, 10);
  // The form goes while its hint is still pending; the wait that follows carries the clock past
  // the moment at which it would have been shown.
  delete other;
  wait(1000);
  EXPECT_EQ(app.Hint(), u"");
}

}  // namespace
}  // namespace velmora::ui
