#pragma once
// A check that a form built on a right-to-left desktop is the mirror image of the same
// form built left to right.

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Strings.h"
#include "platform/ui/Controls.h"

namespace velmora::ui::testing {

// Each control of mirrored stands where its twin of designed stands seen from the other
// side of their parents; sizes stay. path names the parents in the failure messages.
inline void ExpectMirrored(const TWinControl& designed, const TWinControl& mirrored, const std::string& path) {
  ASSERT_EQ(designed.ControlCount(), mirrored.ControlCount()) << path;
  for (int i = 0; i < designed.ControlCount(); ++i) {
    const TControl& left = *designed.Controls(i);
    const TControl& right = *mirrored.Controls(i);
    const std::string where = path + "/" + rtl::StringToUTF8(left.Caption()) + "#" + std::to_string(i);
    EXPECT_EQ(right.Left(), designed.ClientWidth() - left.Left() - left.Width()) << where;
    EXPECT_EQ(right.Top(), left.Top()) << where;
    EXPECT_EQ(right.Width(), left.Width()) << where;
    EXPECT_EQ(right.Height(), left.Height()) << where;
    const auto* innerLeft = dynamic_cast<const TWinControl*>(&left);
    const auto* innerRight = dynamic_cast<const TWinControl*>(&right);
    if (innerLeft != nullptr && innerRight != nullptr) ExpectMirrored(*innerLeft, *innerRight, where);
  }
}

}  // namespace velmora::ui::testing
