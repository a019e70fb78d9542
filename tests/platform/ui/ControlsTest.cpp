/*
 * Checks how controls are laid out, found under a point and nested, and how cursor names map to
 * numbers. The layout tests build panels and buttons on the fixture's form, change one property or
 * size, and compare the resulting rectangles, which are relative to the parent. The cursor test
 * needs no form: it lists the standard names and converts each to a number and back.
 */
#include "platform/ui/Controls.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Strings.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/FormFixture.h"

namespace velmora::ui {
namespace {

using namespace velmora::rtl;
using Layout = testing::FormFixture;

TRect bounds(const TControl& control) { return control.BoundsRect(); }

TEST_F(Layout, AlignedControlsShareTheClientAreaAndAnchorsFollowAResize) {
  auto* header = place<TPanel>(0, 0, 10, 30);
  auto* footer = place<TPanel>(0, 0, 10, 20);
  auto* side = place<TPanel>(0, 0, 50, 10);
  auto* body = place<TPanel>(0, 0, 10, 10);
  // The alignments are set from the inside out, yet top and bottom still take the full 400 pixels
  // first, then left takes its side between them, and the client control gets the rest. The result
  // must not depend on the order of these calls.
  body->SetAlign(alClient);
  side->SetAlign(alLeft);
  footer->SetAlign(alBottom);
  header->SetAlign(alTop);
  EXPECT_EQ(bounds(*header), (TRect{0, 0, 400, 30}));
  EXPECT_EQ(bounds(*footer), (TRect{0, 280, 400, 300}));
  EXPECT_EQ(bounds(*side), (TRect{0, 30, 50, 280}));
  EXPECT_EQ(bounds(*body), (TRect{50, 30, 400, 280}));

  // Anchored edges keep their distance to the parent's edges from then on.
  auto* stretched = place<TButton>(10, 10, 100, 20, body);
  // The body is 350 x 250 here, so the stretched button ends 240 from its right edge and the
  // corner button 110 from the right and 30 from the bottom. At 450 x 350 those distances give
  // right edges of 210 and 340 and a bottom of 320.
  auto* corner = place<TButton>(200, 200, 40, 20, body);
  stretched->SetAnchors({akLeft, akTop, akRight});
  corner->SetAnchors({akRight, akBottom});

  form->SetBounds(0, 0, 500, 400);
  EXPECT_EQ(bounds(*body), (TRect{50, 30, 500, 380}));
  EXPECT_EQ(bounds(*stretched), (TRect{10, 10, 210, 30}));
  EXPECT_EQ(bounds(*corner), (TRect{300, 300, 340, 320}));
  // A hidden aligned control gives its room back.
  header->Hide();
  EXPECT_EQ(bounds(*side), (TRect{0, 0, 50, 380}));
}

TEST_F(Layout, OnCanResizeMayChangeOrRefuseANewSize) {
  auto* panel = place<TPanel>(0, 0, 100, 100);
  int resized = 0;
  panel->OnResize = [&](TObject*) { ++resized; };
  // The handler may both alter and veto. A width of 300 is cut to 150, so the right edge is 5 +
  // 150 = 155; a height of 500 is refused, and then the width of 120 is dropped with it.
  panel->OnCanResize = [](TObject*, Integer& width, Integer& height, bool& resize) {
    width = std::min<Integer>(width, 150);
    resize = height <= 200;
  };
  panel->SetBounds(5, 5, 300, 120);
  EXPECT_EQ(bounds(*panel), (TRect{5, 5, 155, 125}));
  panel->SetBounds(5, 5, 120, 500);
  EXPECT_EQ(bounds(*panel), (TRect{5, 5, 155, 125}));
  EXPECT_EQ(resized, 1);
}

TEST_F(Layout, TapsFindTheTopmostVisibleEnabledControlThroughNestedParents) {
  auto* panel = place<TPanel>(0, 0, 200, 200);
  auto* below = place<TButton>(10, 10, 50, 50, panel);
  // Both buttons have the same bounds, so only the order of creation decides: the later one lies
  // on top.
  auto* above = place<TButton>(10, 10, 50, 50, panel);
  EXPECT_EQ(form->ControlAtPos({20, 20}), above);
  above->SetEnabled(false);
  EXPECT_EQ(form->ControlAtPos({20, 20}), below);
  below->Hide();
  EXPECT_EQ(form->ControlAtPos({20, 20}), panel);
  EXPECT_EQ(form->ControlAtPos({300, 20}), nullptr);
  EXPECT_EQ(below->ClientToForm({1, 2}), (TPoint{11, 12}));
}

TEST_F(Layout, AControlCannotBePlacedInsideItself) {
  auto* outer = place<TPanel>(0, 0, 200, 200);
  auto* inner = place<TPanel>(0, 0, 100, 100, outer);
  try {
    // A refused parent must leave the tree as it was, so the parent is checked again after the
    // exception.
    outer->SetParent(inner);
    FAIL() << "a cycle of parents was accepted";
  } catch (const EInvalidOperation& error) {
    EXPECT_EQ(error.Message(), u"A control cannot have itself as its parent");
  }
  EXPECT_EQ(outer->Parent(), form);
  EXPECT_THROW(form->Controls(5), EListError);
}

}  // namespace
}  // namespace velmora::ui

namespace velmora::ui {
namespace {

// The 22 names come in order of falling number: index 4 is -4, index 5 is -6 and index 21 is -22.
TEST(CursorTest, StandardIdentifiersAndNumbersBothWays) {
  std::vector<String> names;
  GetCursorValues([&names](const String& name) { names.push_back(name); });
  ASSERT_EQ(names.size(), 22u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TCursor cursor = StringToCursor(names[i]);
    // -5 is not a cursor of its own, so the numbers skip it.
    const auto index = static_cast<Integer>(i);
    EXPECT_EQ(cursor, index < 5 ? -index : -index - 1)
        << rtl::StringToUTF8(names[i]);
    EXPECT_EQ(CursorToString(cursor), names[i]);
  }
  // Names are matched without regard to case. crSize is written as crSizeAll, and a number without
  // a name is written as digits and read back the same way.
  EXPECT_EQ(StringToCursor(u"CRHANDPOINT"), crHandPoint);
  EXPECT_EQ(CursorToString(crSize), u"crSizeAll");
  EXPECT_EQ(CursorToString(5), u"5");
  EXPECT_EQ(StringToCursor(u"-5"), -5);
  EXPECT_THROW(StringToCursor(u"crPointer"), rtl::EConvertError);
  EXPECT_THROW(StringToCursor(u"40000"), rtl::EConvertError);
}

}  // namespace
}  // namespace velmora::ui
