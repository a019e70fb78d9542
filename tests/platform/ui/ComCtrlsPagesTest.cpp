// The up-down arrows and the page control, driven headless.

#include <gtest/gtest.h>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/InputDriver.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/FormFixture.h"

namespace velmora::ui {
namespace {

using ComCtrlsPages = testing::FormFixture;

TEST_F(ComCtrlsPages, UpDownStepsFromWhatWasTypedAndStaysWithinItsLimits) {
  auto* edit = place<TEdit>(10, 10, 60, 21);
  auto* arrows = new TUpDown(form);
  arrows->SetMin(1);
  arrows->SetMax(3);
  // Associating moves the arrows onto the edit's parent, against its right edge (10 + 60 = 70),
  // and writes the position into the box. That position is 1 because Min is 1.
  arrows->SetAssociate(edit);
  EXPECT_EQ(arrows->Parent(), form);
  EXPECT_EQ(arrows->Left(), 70);
  EXPECT_EQ(edit->Text(), u"1");
  int changes = 0;
  arrows->OnChange = [&](TObject*) { ++changes; };

  struct Case {
    const char* name;
    const char16_t* typed;  // nullptr: leave the box as it is
    bool upper;
    const char16_t* expected;
  };
  // The cases share one edit and run in order. The position goes 1 to 2, stays at 3 after 3 is
  // typed, steps from a typed 2 down to 1, stays at 1, and after "x" steps from the remembered 1
  // to 2. Reordering them changes the expected texts.
  const Case cases[] = {
      {"the upper arrow steps up", nullptr, true, u"2"},
      {"and stops at Max", u"3", true, u"3"},
      {"a typed number is where the step starts", u"2", false, u"1"},
      {"the lower arrow stops at Min", nullptr, false, u"1"},
      {"text that is no number keeps the last position", u"x", true, u"2"},
  };
  form->Show();
  TInputDriver driver(*form);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.typed != nullptr) edit->SetText(c.typed);
    // Three pixels from the top hits the upper arrow and three from the bottom the lower one.
    driver.ClickAt(arrows->Left() + 5, arrows->Top() + (c.upper ? 3 : arrows->Height() - 3));
    EXPECT_EQ(edit->Text(), c.expected);
  }
  // Five clicks give three changes, since the two clicks at a limit move nothing and must not fire
  // OnChange.
  EXPECT_EQ(changes, 3);
  TObject::Free(edit);
  EXPECT_EQ(arrows->Associate(), nullptr);
  // Without an edit the limits still hold: 9 is cut to Max, which is 3.
  arrows->SetPosition(9);
  EXPECT_EQ(arrows->Position(), 3);
}

TEST_F(ComCtrlsPages, ATabPressShowsItsPageUnlessOnChangingRefuses) {
  auto* pages = place<TPageControl>(0, 0, 300, 200);
  TTabSheet* sheets[3];
  const char16_t* captions[] = {u"Export", u"Information", u"Security"};
  for (int i = 0; i < 3; ++i) {
    sheets[i] = new TTabSheet(form);
    sheets[i]->SetCaption(captions[i]);
    // The first sheet attached becomes the active one, and the later ones join hidden without
    // taking over.
    sheets[i]->SetPageControl(pages);
  }
  EXPECT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  EXPECT_TRUE(sheets[0]->Visible());
  EXPECT_FALSE(sheets[1]->Visible());
  // Even a hidden sheet is laid out: 2 pixels inside the 300 x 200 control on each side, below the
  // tab strip.
  EXPECT_EQ(sheets[1]->BoundsRect(), (TRect{2, TPageControl::kTabHeight + 2, 298, 198}));

  bool allow = true;
  int changes = 0;
  // The handler reads allow at each press, so the test can switch from consent to refusal without
  // replacing it.
  pages->OnChanging = [&](TObject*, bool& allowChange) { allowChange = allow; };
  pages->OnChange = [&](TObject*) { ++changes; };
  form->Show();
  TInputDriver driver(*form);
  const TRect third = pages->TabRect(2);
  ASSERT_GT(third.Width(), 16);
  driver.ClickAt(third.Left + 3, third.Top + 3);
  EXPECT_EQ(pages->ActivePageIndex(), 2);
  EXPECT_TRUE(sheets[2]->Visible());
  EXPECT_FALSE(sheets[0]->Visible());
  allow = false;
  const TRect first = pages->TabRect(0);
  driver.ClickAt(first.Left + 3, first.Top + 3);
  EXPECT_EQ(pages->ActivePageIndex(), 2);
  // The refused press on the first tab must not count as a change.
  EXPECT_EQ(changes, 1);

  // A hidden tab takes no room and no press; freeing the active sheet activates the first.
  sheets[1]->SetTabVisible(false);
  // Tab 1 keeps its index but has an empty rectangle, so tab 2 moves left to where the first tab
  // ends.
  EXPECT_EQ(pages->TabRect(1), TRect{});
  EXPECT_EQ(pages->TabRect(2).Left, first.Right);
  TObject::Free(sheets[2]);
  EXPECT_EQ(pages->PageCount(), 2);
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  EXPECT_THROW(pages->Pages(2), rtl::EListError);
  auto* edit = new TEdit(form);
  EXPECT_THROW(sheets[0]->SetParent(edit), EInvalidOperation);
}

}  // namespace
}  // namespace velmora::ui
