// Owner-drawn combo and list boxes: the handler draws each item where the box shows it.

#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/FormFixture.h"

namespace velmora::ui {
namespace {

using StdCtrlsOwnerDraw = testing::FormFixture;

// What one handler call received, copied so that it can be checked once painting is over.
struct Drawn {
  Integer index;
  TRect rect;
  bool selected;
};

// Paints a list of three 16-pixel rows into a bitmap of the box's size, then checks both the
// arguments the handler got and the pixels it left.
TEST_F(StdCtrlsOwnerDraw, AListBoxDrawsEachVisibleItemInItsRowThroughTheHandler) {
  auto* list = place<TListBox>(0, 0, 50, 40);
  list->Items()->SetText(u"red\r\ngreen\r\nblue\r\n");
  list->SetItemHeight(16);
  list->SetStyle(lbOwnerDrawFixed);
  list->SetItemIndex(1);
  std::vector<Drawn> calls;
  list->OnDrawItem = [&](TWinControl* control, Integer index, TRect rect, TOwnerDrawState state) {
    EXPECT_EQ(control, list);
    calls.push_back({index, rect, state.Contains(odSelected)});
    // Indexed by item, so the table needs one colour for each of the three items.
    const TColor colours[] = {graphics::clRed, graphics::clLime, graphics::clBlue};
    list->Canvas()->Brush().SetColor(colours[index]);
    list->Canvas()->FillRect(rect);
  };
  graphics::TBitmap pixels;
  pixels.SetPixelFormat(graphics::pf24bit);
  pixels.SetSize(50, 40);
  list->PaintItemsTo(pixels.Canvas());
  // The third row starts at 32, inside the 40-pixel box, so it is drawn too.
  ASSERT_EQ(calls.size(), 3u);
  // Row 1 runs from 1 * 16 = 16 to 32 and spans the full width of 50.
  EXPECT_EQ(calls[1].rect, (TRect{0, 16, 50, 32}));
  EXPECT_FALSE(calls[0].selected);
  EXPECT_TRUE(calls[1].selected);
  // The sampled heights 8, 20 and 36 fall in rows 0, 1 and 2; 36 is still inside the 40-pixel
  // bitmap although the last row would end at 48. Row 1 is the selected one, and it must show the
  // handler's lime.
  EXPECT_EQ(pixels.Canvas().Pixels(25, 8), graphics::clRed);
  EXPECT_EQ(pixels.Canvas().Pixels(25, 20), graphics::clLime);
  EXPECT_EQ(pixels.Canvas().Pixels(25, 36), graphics::clBlue);

  // Without the owner-drawn style the handler is not asked: the box draws the text itself.
  calls.clear();
  list->SetStyle(lbStandard);
  list->PaintItemsTo(pixels.Canvas());
  EXPECT_TRUE(calls.empty());
}

TEST_F(StdCtrlsOwnerDraw, AComboBoxDrawsAnItemWithItsHeightAndRefusesAnIndexPastItsItems) {
  auto* combo = place<TComboBox>(0, 0, 120, 21);
  combo->SetStyle(csOwnerDrawFixed);
  // The item height is independent of the box's own height, which was placed at 21.
  combo->SetItemHeight(34);
  combo->Items()->SetText(u"Default\r\nScale\r\n");
  EXPECT_TRUE(combo->OwnerDraw());
  EXPECT_EQ(combo->ItemHeight(), 34);
  std::vector<Drawn> calls;
  combo->OnDrawItem = [&](TWinControl*, Integer index, TRect rect, TOwnerDrawState state) {
    calls.push_back({index, rect, state.Contains(odSelected)});
  };
  graphics::TBitmap pixels;
  pixels.SetSize(120, 34);
  // The caller supplies the rectangle and the state here, so odSelected reaches the handler
  // although no item was selected on the combo.
  combo->DrawItemTo(pixels.Canvas(), 1, {0, 0, 120, 34}, {odSelected});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].index, 1);
  EXPECT_TRUE(calls[0].selected);
  // With two items the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_THROW(combo->DrawItemTo(pixels.Canvas(), 2, {0, 0, 120, 34}, {}), rtl::EListError);
}

}  // namespace
}  // namespace velmora::ui
