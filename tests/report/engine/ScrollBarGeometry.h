#pragma once
// Where the preview's vertical scroll bar is grabbed and let go to bring its thumb half way
// along its track, and which page a report of equal pages, one a row, shows at a scroll
// position: shared by the headless and the window tests of the bar.

#include "platform/ui/StdCtrls.h"

namespace velmora::report::test {

struct ThumbDragToMiddle {
  rtl::Integer travel;     // how far the thumb can move between the two arrow buttons
  rtl::Integer grabbedAt;  // the thumb's middle now, in the bar's client coordinates
  rtl::Integer droppedAt;  // where that middle stands with the thumb half way along
};

inline ThumbDragToMiddle ThumbDragToMiddleOf(const ui::TScrollBar& bar) {
  const rtl::Integer button = bar.Width();
  const rtl::Integer travel = bar.Height() - 2 * button - bar.ThumbLength();
  const rtl::Integer grip = bar.ThumbLength() / 2;
  return {travel, bar.ThumbStart() + grip, button + travel / 2 + grip};
}

// The last page whose top, less a fifth of its height, the view's top has passed; pages
// stand 10 pixels below the surface's top and 10 apart.
inline rtl::Integer PageAtScrollTop(rtl::Integer top, rtl::Integer pageHeight, rtl::Integer pageCount) {
  rtl::Integer page = 1;
  for (rtl::Integer k = 2; k <= pageCount; ++k) {
    if (top >= 10 + (k - 1) * (pageHeight + 10) - pageHeight / 5) page = k;
  }
  return page;
}

}  // namespace velmora::report::test
