#include "platform/ui/ScreenLayout.h"

#include <gtest/gtest.h>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::ui {
namespace {

using namespace velmora::rtl;

// A 300 x 200 form holding a panel docked to its left edge, a button anchored to its right
// edge, and inside the panel a label.
struct Layout {
  TApplication app{nullptr};
  TForm* form = TCustomForm::CreateNew<TForm>(&app);
  TPanel* side = new TPanel(form);
  TButton* button = new TButton(form);
  TLabel* label = new TLabel(form);
  Layout() {
    form->SetBounds(0, 0, 300, 200);
    side->SetParent(form);
    side->SetBounds(0, 0, 80, 200);
    side->SetAlign(alLeft);
    button->SetParent(form);
    button->SetBounds(210, 160, 75, 25);
    button->SetAnchors({akRight, akBottom});
    label->SetParent(side);
    label->SetBounds(10, 20, 50, 16);
  }
};

TEST(ScreenLayout, FlippedChildrenStandMirroredWithTheirEdgesSwapped) {
  for (const bool allLevels : {false, true}) {
    Layout layout;
    FlipChildren(*layout.form, allLevels);
    EXPECT_EQ(layout.side->Align(), alRight);
    EXPECT_EQ(layout.side->BoundsRect(), (TRect{220, 0, 300, 200}));
    EXPECT_EQ(layout.button->Anchors(), (TAnchors{akLeft, akBottom}));
    EXPECT_EQ(layout.button->BoundsRect(), (TRect{15, 160, 90, 185}));
    // Inside the 80-pixel panel, only when every level flips.
    EXPECT_EQ(layout.label->Left(), allLevels ? 20 : 10) << allLevels;
  }
}

TEST(ScreenLayout, ScaledControlsGrowFromWhereTheyStoodBeforeTheirParentsGrew) {
  Layout layout;
  ScaleControl(*layout.form, 144, 96);
  EXPECT_EQ(layout.form->Width(), 450);
  EXPECT_EQ(layout.form->Height(), 300);
  EXPECT_EQ(layout.side->BoundsRect(), (TRect{0, 0, 120, 300}));
  // Anchored right and bottom, it would have followed the form's new edges on its own.
  EXPECT_EQ(layout.button->BoundsRect(), (TRect{315, 240, 428, 278}));
  EXPECT_EQ(layout.label->BoundsRect(), (TRect{15, 30, 90, 54}));
  ScaleControl(*layout.form, 96, 96);
  EXPECT_EQ(layout.form->Width(), 450);
}

TEST(ScreenLayout, TheDesktopsDirectionAndDensityStartLeftToRightAt96) {
  EXPECT_EQ(ApplicationBiDiMode(), bdLeftToRight);
  EXPECT_FALSE(UseRightToLeftAlignment());
  EXPECT_EQ(ScreenPixelsPerInch(), 96);
  SetApplicationBiDiMode(bdRightToLeft);
  EXPECT_TRUE(UseRightToLeftAlignment());
  SetApplicationBiDiMode(bdLeftToRight);
  try {
    SetScreenPixelsPerInch(0);
    FAIL() << "no error";
  } catch (const EInvalidOperation& error) {
    EXPECT_EQ(error.Message(), u"Invalid pixels per inch 0");
  }
  EXPECT_EQ(ScreenPixelsPerInch(), 96);
}

}  // namespace
}  // namespace velmora::ui
