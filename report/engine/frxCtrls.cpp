#include "report/engine/frxCtrls.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/Forms.h"

namespace velmora::report {

using graphics::TRect;

TfrxScrollWin::TfrxScrollWin(rtl::TComponent* owner) : ui::TCustomControl(owner) {}

Integer TfrxScrollWin::clampPosition(Integer value, Integer range, Integer page) {
  return std::max(0, std::min(value, range - page));
}

void TfrxScrollWin::SetHorzRange(Integer value) {
  FHorzRange = value;
  SetHorzPosition(FHorzPosition);
  Invalidate();
}

void TfrxScrollWin::SetVertRange(Integer value) {
  FVertRange = value;
  SetVertPosition(FVertPosition);
  Invalidate();
}

void TfrxScrollWin::SetHorzPage(Integer value) {
  FHorzPage = value;
  SetHorzRange(FHorzRange);
}

void TfrxScrollWin::SetVertPage(Integer value) {
  FVertPage = value;
  SetVertRange(FVertRange);
}

void TfrxScrollWin::SetHorzPosition(Integer value) {
  value = clampPosition(value, FHorzRange, FHorzPage);
  if (value == FHorzPosition) return;
  FHorzPosition = value;
  HorzPositionChanged();
}

void TfrxScrollWin::SetVertPosition(Integer value) {
  value = clampPosition(value, FVertRange, FVertPage);
  if (value == FVertPosition) return;
  FVertPosition = value;
  VertPositionChanged();
}

void TfrxScrollWin::PaintScrollBars(graphics::TCanvas& canvas) {
  // A bar shows only while there is something to scroll; its thumb is the page's share.
  auto bar = [&canvas](TRect track, Integer range, Integer page, Integer position, bool vertical) {
    if (range <= page || page <= 0) return;
    canvas.Brush().SetStyle(graphics::bsSolid);
    canvas.Brush().SetColor(static_cast<graphics::TColor>(0xE0E0E0));
    canvas.FillRect(track);
    const Integer length = vertical ? track.Bottom - track.Top : track.Right - track.Left;
    const Integer thumb = std::max<Integer>(8, static_cast<Integer>(static_cast<long long>(length) * page / range));
    const Integer start =
        static_cast<Integer>(static_cast<long long>(length - thumb) * position / std::max(1, range - page));
    canvas.Brush().SetColor(static_cast<graphics::TColor>(0x909090));
    canvas.FillRect(vertical ? TRect{track.Left + 3, track.Top + start, track.Right - 3, track.Top + start + thumb}
                             : TRect{track.Left + start, track.Top + 3, track.Left + start + thumb, track.Bottom - 3});
  };
  const Integer w = Width();
  const Integer h = Height();
  bar({w - kScrollBarSize, 0, w, h - kScrollBarSize}, FVertRange, FVertPage, FVertPosition, true);
  bar({0, h - kScrollBarSize, w - kScrollBarSize, h}, FHorzRange, FHorzPage, FHorzPosition, false);
}

TfrxCustomComboBox::TfrxCustomComboBox(rtl::TComponent* owner) : ui::TComboBox(owner) {
  SetItemHeight(std::abs(Font()->Height()));
  SetWidth(100);
}

graphics::TPoint TfrxCustomComboBox::screenOrigin() const {
  graphics::TPoint origin{0, 0};
  for (const ui::TControl* control = this; control != nullptr; control = control->Parent()) {
    origin.X += control->Left();
    origin.Y += control->Top();
  }
  return origin;
}

TRect TfrxCustomComboBox::ListBounds() const {
  const graphics::TPoint origin = screenOrigin();
  const Integer left = origin.X;
  const Integer top = origin.Y;
  const Integer count = Items()->Count();
  const Integer rows = FDropDownCount <= 0 || count == 0 ? 1 : std::min(FDropDownCount, count);
  const Integer height = ItemHeight() * rows + 2;
  const Integer width = FListWidth != 0 ? FListWidth : Width();
  const Integer below = top + Height();
  if (below + height > ui::Screen().Height()) return TRect{left, top - height, left + width, top};
  return TRect{left, below, left + width, below + height};
}

bool TfrxCustomComboBox::UpDropdown() const { return ListBounds().Top < screenOrigin().Y; }

TfrxTBPanel::TfrxTBPanel(rtl::TComponent* owner) : ui::TPanel(owner) {
  SetAlign(ui::alLeft);
  SetWidth(8);
  SetHeight(8);
}

void TfrxTBPanel::SetParent(ui::TWinControl* parent) {
  ui::TPanel::SetParent(parent);
  if (dynamic_cast<ui::TPanel*>(parent) == nullptr) return;
  const bool vertical = parent->Align() == ui::alLeft || parent->Align() == ui::alRight;
  SetAlign(vertical ? ui::alTop : ui::alLeft);
}

}  // namespace velmora::report
