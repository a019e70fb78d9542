#include "report/engine/frxCtrls.h"

#include <algorithm>
#include <cstdint>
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
  OnMouseEnter = [this](rtl::TObject*) { FMouseInControl = true; };
  OnMouseLeave = [this](rtl::TObject*) { FMouseInControl = false; };
}

graphics::TColor BlendColors(graphics::TColor c1, graphics::TColor c2, Integer a) {
  const auto rgb1 = static_cast<std::uint32_t>(graphics::ColorToRGB(c1));
  const auto rgb2 = static_cast<std::uint32_t>(graphics::ColorToRGB(c2));
  const std::uint32_t b = a < 100 ? 100 : 1000;
  const auto weight = static_cast<std::uint32_t>(std::clamp<Integer>(a, 0, static_cast<Integer>(b)));
  std::uint32_t result = 0;
  for (const int shift : {0, 8, 16}) {
    const std::uint32_t channel = (((rgb1 >> shift) & 0xFF) * weight + ((rgb2 >> shift) & 0xFF) * (b - weight) + b / 2) / b;
    result |= channel << shift;
  }
  return static_cast<graphics::TColor>(result);
}

TfrxComboLook TfrxCustomComboBox::Look() const {
  if (!EnabledInParents()) return clkDisabled;
  if (DroppedDown()) return clkDroppedDown;
  return Focused() || FMouseInControl || ComponentState().Contains(rtl::csDesigning) ? clkHot : clkNormal;
}

void TfrxCustomComboBox::PaintFlat(graphics::TCanvas& canvas, TfrxComboLook look) const {
  using namespace graphics;
  const Integer w = Width();
  const Integer h = Height();
  canvas.Brush().SetStyle(bsSolid);
  if (look == clkDisabled) {
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect({0, 0, w, h});
    canvas.Brush().SetColor(clBtnShadow);
    canvas.FrameRect({0, 0, w, h});
  } else {
    canvas.Brush().SetColor(look == clkNormal ? clBtnFace : clHighlight);
    canvas.FrameRect({0, 0, w, h});
    canvas.Brush().SetColor(clWindow);
    canvas.FrameRect({1, 1, w - 1, h - 1});
    canvas.FrameRect({1, 1, w - kButtonWidth - 2, h - 1});
    const TRect button{w - kButtonWidth - 3, 1, w - 1, h - 1};
    if (look == clkNormal) {
      canvas.Brush().SetColor(clBtnFace);
      canvas.FillRect(button);
      canvas.Brush().SetColor(clWindow);
      canvas.FrameRect(button);
    } else {
      canvas.Brush().SetColor(BlendColors(clHighlight, clWindow, look == clkHot ? 30 : 50));
      canvas.FillRect(button);
    }
    canvas.Pen().SetColor(look == clkNormal ? clWindow : clHighlight);
    canvas.MoveTo(w - kButtonWidth - 4, 1);
    canvas.LineTo(w - kButtonWidth - 4, h - 1);
  }
  // A small triangle pointing down: three lines, each one pixel shorter at both ends.
  canvas.Pen().SetColor(look == clkDisabled ? clGrayText : look == clkDroppedDown ? clCaptionText : clBtnText);
  const Integer x = kButtonWidth / 2 + w - kButtonWidth - 4;
  const Integer y = (h - 4) / 2 + 1;
  for (Integer i = 0; i < 3; ++i) {
    canvas.MoveTo(x + i, y + i);
    canvas.LineTo(x + 5 - i, y + i);
  }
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
