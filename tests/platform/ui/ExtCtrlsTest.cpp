/*
 * Checks timers, images, panels, progress bars, paint boxes and date pickers by working them
 * directly and reading back their state, events or pixels. The painting tests draw a control on a
 * small bitmap and sample points of it. The pointer and calendar tests go through a shown form,
 * because the form is what hands the input on to its controls. The timer test puts its own clock
 * on the thread's message loop, so time moves only when the test changes a variable.
 */
#include "platform/ui/ExtCtrls.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/rtl/DateTime.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/InputDriver.h"
#include "tests/platform/ui/FormFixture.h"

namespace velmora::ui {
namespace {

using namespace velmora::rtl;

TEST(Timer, SwitchedOffAndOnItWaitsAFullPeriodAgain) {
  std::uint64_t now = 0;
  TMessageLoop& loop = *TMessageLoop::Current();
  loop.SetClock([&] { return now; });
  int ticks = 0;
  {
    // The inner block destroys the timer before the clock is taken away.
    TTimer timer(nullptr);
    timer.SetInterval(100);
    timer.OnTimer = [&](TObject*) { ++ticks; };
    now = 60;
    // The first period would end at 100. Switching off and on at 60 starts a new one, due at 160,
    // so nothing may tick at 100.
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    now = 100;
    loop.ProcessMessages();
    EXPECT_EQ(ticks, 0);
    now = 160;
    loop.ProcessMessages();
    EXPECT_EQ(ticks, 1);
    timer.SetEnabled(false);
    // The next tick would have been due at 260; at 400 a disabled timer still has nothing to catch
    // up on.
    now = 400;
    loop.ProcessMessages();
    EXPECT_EQ(ticks, 1);
  }
  // The loop outlives this test and the clock reads a local variable, so it must be removed before
  // the function returns.
  loop.SetClock(nullptr);
}

TEST(Image, PaintsItsPictureAtTheCornerOrStretched) {
  TImage image(nullptr);
  image.SetBounds(0, 0, 4, 4);
  graphics::TBitmap picture;
  picture.SetSize(1, 1);
  picture.Canvas().SetPixels(0, 0, graphics::clRed);
  image.Picture()->SetGraphic(&picture);
  const auto paint = [&] {
    // A new bitmap for each paint keeps the first picture from showing through in the second.
    graphics::TBitmap target;
    target.SetSize(4, 4);
    image.PaintTo(target.Canvas());
    return std::pair{target.Canvas().Pixels(0, 0), target.Canvas().Pixels(3, 3)};
  };
  // The 1 x 1 picture covers only the corner; the opposite corner keeps the black of a new bitmap.
  EXPECT_EQ(paint(), std::pair(graphics::clRed, graphics::clBlack));
  image.SetStretch(true);
  EXPECT_EQ(paint(), std::pair(graphics::clRed, graphics::clRed));
}

TEST(Panel, DrawsARaisedOrLoweredEdgeOfItsBevelWidthAndNothingWithoutOne) {
  TPanel panel(nullptr);
  panel.SetBounds(0, 0, 10, 8);
  panel.SetColor(graphics::clBlue);
  const auto paint = [&] {
    graphics::TBitmap target;
    target.SetSize(10, 8);
    // Red marks what the panel leaves unpainted, as its own colour is blue.
    target.Canvas().Brush().SetColor(graphics::clRed);
    target.Canvas().FillRect({0, 0, 10, 8});
    panel.PaintTo(target.Canvas());
    const auto at = [&](Integer x, Integer y) { return graphics::ColorToRGB(target.Canvas().Pixels(x, y)); };
    // Outer ring, second ring, inside, on the top-left then the bottom-right sides.
    return std::vector<graphics::TColor>{at(0, 0), at(1, 1), at(2, 2), at(9, 7), at(8, 6), at(7, 5)};
  };
  // The edge colours are system colours, so they are turned into RGB values before they are
  // compared with pixels.
  const graphics::TColor light = graphics::ColorToRGB(graphics::clBtnHighlight);
  const graphics::TColor dark = graphics::ColorToRGB(graphics::clBtnShadow);
  const graphics::TColor blue = graphics::clBlue, red = graphics::clRed;
  // Without a bevel not even the blue inside is painted.
  EXPECT_EQ(paint(), (std::vector<graphics::TColor>{red, red, red, red, red, red}));
  panel.SetBevelOuter(bvRaised);
  panel.SetBevelWidth(2);
  // A width of 2 fills the two outer rings, light at the top left and dark at the bottom right;
  // the third ring is already the inside.
  EXPECT_EQ(paint(), (std::vector<graphics::TColor>{light, light, blue, dark, dark, blue}));
  panel.SetBevelOuter(bvLowered);
  panel.SetBevelWidth(1);
  EXPECT_EQ(paint(), (std::vector<graphics::TColor>{dark, blue, blue, light, blue, blue}));
}

TEST(ProgressBar, PositionStaysWithinTheRangeAndStepItStartsOverPastTheMaximum) {
  TProgressBar bar(nullptr);
  bar.SetMax(300);
  bar.SetPosition(75);
  // The minimum starts at 0, so 75 of 300 is a quarter.
  EXPECT_DOUBLE_EQ(bar.Fraction(), 0.25);
  bar.SetPosition(400);
  EXPECT_EQ(bar.Position(), 300);
  bar.SetMin(10);
  bar.SetPosition(-5);
  EXPECT_EQ(bar.Position(), 10);
  bar.SetMax(20);
  bar.SetStep(4);
  bar.SetPosition(18);
  bar.StepIt();
  // The range is 10 to 20: 18 + 4 is 22, which is 2 past the maximum, and the bar goes on at 10 +
  // 2.
  EXPECT_EQ(bar.Position(), 12);
  // The range is now empty. The position is pulled down to its only value, and the fraction must
  // come out as 0 instead of dividing by zero.
  bar.SetMax(10);
  EXPECT_EQ(bar.Position(), 10);
  EXPECT_DOUBLE_EQ(bar.Fraction(), 0);
}

using PointerPath = testing::FormFixture;

TEST_F(PointerPath, EnterAndLeaveFollowThePointerAndPaintBoxesPaintThroughOnPaint) {
  auto* box = place<TPaintBox>(10, 10, 50, 50);
  std::vector<std::string> log;
  box->OnMouseEnter = [&](TObject*) { log.push_back("enter"); };
  box->OnMouseLeave = [&](TObject*) { log.push_back("leave"); };
  box->OnMouseMove = [&](TObject*, TShiftState, Integer x, Integer y) {
    log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  };
  // No brush is set, so the fill uses the canvas's default white.
  box->OnPaint = [&](TObject* sender) { static_cast<TPaintBox*>(sender)->Canvas()->FillRect({0, 0, 2, 2}); };
  form->Show();
  form->DispatchMouseMove({}, 5, 5);
  form->DispatchMouseMove({}, 20, 30);
  form->DispatchMouseMove({}, 150, 30);
  // The point (5, 5) is outside the box and logs nothing. The form's (20, 30) is (10, 20) inside a
  // box placed at (10, 10), and entering comes before the move.
  EXPECT_TRUE(log == (std::vector<std::string>{"enter", "move 10,20", "leave"}));
  graphics::TBitmap target;
  target.SetSize(4, 4);
  box->PaintTo(target.Canvas());
  EXPECT_EQ(target.Canvas().Pixels(1, 1), graphics::clWhite);
}

TEST(DateTimePicker, ArrowsStepTheEditedPartAndFireOnChange) {
  TDateTimePicker picker(nullptr);
  // The whole part is the day and the fraction the time, so .5 is noon.
  picker.SetDateTime(45000.5);
  int changes = 0;
  picker.OnChange = [&](TObject*) { ++changes; };
  Word key = VK_UP;
  picker.KeyDown(key, {});
  EXPECT_DOUBLE_EQ(picker.DateTime(), 45001.5);
  picker.SetKind(dtkTime);
  key = VK_DOWN;
  picker.KeyDown(key, {});
  // In time mode an arrow steps one minute, 1/1440 of a day.
  EXPECT_NEAR(picker.DateTime(), 45001.5 - 1.0 / 1440, 1e-9);
  EXPECT_EQ(changes, 2);
  // Only the whole part is taken: the .9 is dropped and the time already set stays. SetTime below
  // does the reverse.
  picker.SetDate(45100.9);
  EXPECT_NEAR(picker.DateTime(), 45100.5 - 1.0 / 1440, 1e-9);
  picker.SetTime(0.25);
  EXPECT_DOUBLE_EQ(picker.DateTime(), 45100.25);
  // Values set from code do not fire OnChange; the two changes came from the keys.
  EXPECT_EQ(changes, 2);
}

using DateTimePickerOnAForm = testing::FormFixture;

TEST_F(DateTimePickerOnAForm, ItsCalendarDropsDownByTouchAndByKeysAndPicksADay) {
  auto* picker = place<TDateTimePicker>(10, 10, 120, 24);
  picker->SetDateTime(EncodeDate(2026, 12, 13) + 0.5);
  int changes = 0;
  picker->OnChange = [&](TObject*) { ++changes; };
  form->Show();
  TInputDriver driver(*form);
  // Calendar rectangles are in the calendar's own coordinates, while the driver taps in those of
  // the form.
  const auto tapIn = [&](const TRect& rect) {
    const TPoint at = picker->Calendar()->ClientToForm({rect.Left + rect.Width() / 2, rect.Top + rect.Height() / 2});
    driver.TapAt(at.X, at.Y);
  };

  // A finger: the calendar opens under the picker, over the form, and a day is picked.
  driver.Tap(*picker);
  ASSERT_TRUE(picker->DroppedDown());
  EXPECT_EQ(picker->Calendar()->Parent(), form);
  // The top is the picker's 10 plus its height of 24.
  EXPECT_EQ(picker->Calendar()->Top(), 34);
  EXPECT_DOUBLE_EQ(picker->MarkedDay(), EncodeDate(2026, 12, 13));
  tapIn(picker->Calendar()->DayRect(EncodeDate(2026, 12, 24)));
  EXPECT_FALSE(picker->DroppedDown());
  // Picking a day keeps the time, here noon.
  EXPECT_DOUBLE_EQ(picker->DateTime(), EncodeDate(2026, 12, 24) + 0.5);
  EXPECT_EQ(changes, 1);
  // ">" turns to January, where the 31st of a shorter month would not exist.
  driver.Tap(*picker);
  tapIn(picker->Calendar()->NextMonthRect());
  // Turning the month only moves the mark; the calendar stays open, and OnChange waits for a day
  // to be picked.
  EXPECT_DOUBLE_EQ(picker->MarkedDay(), EncodeDate(2027, 1, 24));
  tapIn(picker->Calendar()->DayRect(EncodeDate(2027, 1, 4)));
  EXPECT_DOUBLE_EQ(picker->Date(), EncodeDate(2027, 1, 4));
  EXPECT_EQ(changes, 2);

  // Keys: F4 opens, the arrows mark, Enter picks; Escape closes without a change.
  driver.Key(VK_F4);
  ASSERT_TRUE(picker->DroppedDown());
  driver.Key(VK_RIGHT);
  driver.Key(VK_DOWN);
  driver.Key(VK_PRIOR);
  // From 4 January, Right gives the 5th, Down a week later the 12th, and Page Up the same day of
  // December.
  EXPECT_DOUBLE_EQ(picker->MarkedDay(), EncodeDate(2026, 12, 12));
  driver.Key(VK_RETURN);
  EXPECT_DOUBLE_EQ(picker->Date(), EncodeDate(2026, 12, 12));
  EXPECT_EQ(changes, 3);
  // Alt+Down opens the calendar as F4 does; the day marked with Left is dropped by Escape.
  driver.Key(VK_DOWN, {ssAlt});
  driver.Key(VK_LEFT);
  driver.Key(VK_ESCAPE);
  EXPECT_FALSE(picker->DroppedDown());
  EXPECT_DOUBLE_EQ(picker->Date(), EncodeDate(2026, 12, 12));
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace velmora::ui
