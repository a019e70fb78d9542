/*
 * Holds the reading direction and pixel density in two variables and rearranges control trees to
 * suit them. The setters only store a value and move no control, so FlipChildren and ScaleControl
 * have to be called separately. Neither of those reads the stored values: the caller decides
 * whether to flip and passes the ratio to scale by.
 */
#include "platform/ui/ScreenLayout.h"

#include <utility>
#include <vector>

#include "platform/rtl/Format.h"
#include "platform/rtl/Numbers.h"
#include "platform/ui/Controls.h"

namespace velmora::ui {

using namespace velmora::rtl;

namespace {

TBiDiMode biDiMode = bdLeftToRight;
Integer pixelsPerInch = 96;

TAlign mirroredAlign(TAlign align) {
  if (align == alLeft) return alRight;
  if (align == alRight) return alLeft;
  return align;
}

// Both sides are read from the untouched argument, so left and top becomes right and top, while a
// control anchored to both sides keeps both.
TAnchors mirroredAnchors(TAnchors anchors) {
  TAnchors result = anchors;
  result.Exclude(akLeft).Exclude(akRight);
  if (anchors.Contains(akLeft)) result.Include(akRight);
  if (anchors.Contains(akRight)) result.Include(akLeft);
  return result;
}

}  // namespace

TBiDiMode ApplicationBiDiMode() { return biDiMode; }
void SetApplicationBiDiMode(TBiDiMode mode) { biDiMode = mode; }
bool UseRightToLeftAlignment() { return biDiMode == bdRightToLeft; }

Integer ScreenPixelsPerInch() { return pixelsPerInch; }

void SetScreenPixelsPerInch(Integer value) {
  if (value < 1) throw EInvalidOperation(Format(u"Invalid pixels per inch %d", {Variant(value)}));
  pixelsPerInch = value;
}

void FlipChildren(TWinControl& control, bool allLevels) {
  const Integer width = control.ClientWidth();
  for (int i = 0; i < control.ControlCount(); ++i) {
    TControl* child = control.Controls(i);
    const TRect bounds = child->BoundsRect();
    // bounds was copied before this, so the mirrored place comes from the old one even if a new
    // alignment moves the child.
    child->SetAnchors(mirroredAnchors(child->Anchors()));
    child->SetAlign(mirroredAlign(child->Align()));
    // In a client width of 200, a child from 10 to 60 gets left 200 - 60 = 140 and keeps its width
    // of 50.
    child->SetBounds(width - bounds.Right, bounds.Top, bounds.Width(), bounds.Height());
    if (auto* inner = dynamic_cast<TWinControl*>(child); inner != nullptr && allLevels) FlipChildren(*inner, true);
  }
}

namespace {

// Every control with its bounds before any of them changed, parents before their children.
void collectBounds(TControl& control, std::vector<std::pair<TControl*, TRect>>& tree) {
  tree.emplace_back(&control, control.BoundsRect());
  if (auto* parent = dynamic_cast<TWinControl*>(&control))
    for (int i = 0; i < parent->ControlCount(); ++i) collectBounds(*parent->Controls(i), tree);
}

}  // namespace

void ScaleControl(TWinControl& control, Integer multiplier, Integer divisor) {
  if (multiplier == divisor) return;
  std::vector<std::pair<TControl*, TRect>> tree;
  collectBounds(control, tree);
  const auto scale = [&](Integer value) { return MulDiv(value, multiplier, divisor); };
  // A parent that grows realigns its children and moves those anchored to its far edges;
  // each child then takes its own scaled bounds over that, from what it was before.
  for (const auto& [item, bounds] : tree) {
    // The root keeps its left and top and only changes size. At 120 / 96 a child's left of 8
    // becomes 10 and its width of 80 becomes 100.
    const bool root = item == &control;
    item->SetBounds(root ? bounds.Left : scale(bounds.Left), root ? bounds.Top : scale(bounds.Top),
                    scale(bounds.Width()), scale(bounds.Height()));
  }
}

}  // namespace velmora::ui
