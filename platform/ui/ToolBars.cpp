/*
 * Draws and lays out flat button strips, status panels and a drag bar that resizes its neighbour,
 * on the control base classes' canvas and mouse hooks. A tool button holds its own state but
 * leaves its place to the bar: changes that affect its size or visibility end in the bar's
 * Arrange, which walks the child controls in order and sets their bounds. A press on a tool button
 * runs MouseDown before Click, and a flag set in the first tells the second that the menu was
 * already shown. Status panels live in the bar that owns them and repaint through it. The splitter
 * keeps its drag state from MouseDown through MouseMove to MouseUp.
 */
#include "platform/ui/ToolBars.h"

#include <algorithm>

#include "platform/rtl/Numbers.h"
#include "platform/ui/ScreenLayout.h"

namespace velmora::ui {

using graphics::TBitmap;
using rtl::EInvalidOperation;
using rtl::EListError;
using rtl::IntToStr;
using rtl::mbLeft;

namespace {

// Marked noreturn so that a function with a result, such as TToolBar::Buttons, can end in this
// call without a return after it.
[[noreturn]] void indexError(Integer index) { throw EListError(u"List index out of bounds (" + IntToStr(index) + u")"); }

// Cell index of a strip of count equal cells, its bottom-left pixel left out when drawn.
void drawCell(TCanvas& canvas, Integer x, Integer y, const TBitmap& strip, Integer count, Integer index) {
  // A strip 64 wide with 4 cells gives cells 16 wide; cell 3 is cut out by drawing the whole strip
  // at -48, so the bitmap's edges clip the other cells away. A strip with no width or height draws
  // nothing.
  const Integer width = strip.Width() / count;
  if (width <= 0 || strip.Height() <= 0) return;
  TBitmap cell;
  cell.SetPixelFormat(graphics::pf24bit);
  cell.SetSize(width, strip.Height());
  cell.Canvas().Draw(-index * width, 0, strip);
  cell.SetTransparentMode(graphics::tmFixed);
  // The key colour is read from the cut-out cell, not from the strip, so cells of one strip may
  // have different background colours.
  cell.SetTransparentColor(cell.Canvas().Pixels(0, cell.Height() - 1));
  cell.SetTransparent(true);
  canvas.Draw(x, y, cell);
}

// A sunken (or raised) one-pixel edge.
void drawEdge(TCanvas& canvas, const TRect& rect, bool sunken) {
  // One stroke goes up the left side and along the top, then the pen changes colour and the stroke
  // continues down the right side and back along the bottom. Shadow at the top left makes the edge
  // look sunken, highlight there makes it look raised.
  canvas.Pen().SetColor(sunken ? graphics::clBtnShadow : graphics::clBtnHighlight);
  canvas.MoveTo(rect.Left, rect.Bottom - 1);
  canvas.LineTo(rect.Left, rect.Top);
  canvas.LineTo(rect.Right - 1, rect.Top);
  canvas.Pen().SetColor(sunken ? graphics::clBtnHighlight : graphics::clBtnShadow);
  canvas.LineTo(rect.Right - 1, rect.Bottom - 1);
  canvas.LineTo(rect.Left, rect.Bottom - 1);
}

}  // namespace

// --- TSpeedButton ------------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner), glyph_(std::make_unique<TBitmap>()) {
  SetBounds(0, 0, 23, 22);
}

TSpeedButton::~TSpeedButton() = default;

// The button keeps its own bitmap object and takes the picture over with Assign. The const_cast is
// there because Assign has a parameter that is not const.
void TSpeedButton::SetGlyph(const TBitmap* value) {
  glyph_->Assign(const_cast<TBitmap*>(value));
  Invalidate();
}

void TSpeedButton::SetNumGlyphs(Integer value) {
  // Paint divides the glyph's width by this number, so zero must never be stored.
  if (value < 1 || value > 4) throw EInvalidOperation(u"NumGlyphs must be between 1 and 4");
  numGlyphs_ = value;
  Invalidate();
}

// Group index 0 means no group, and such a button cannot stay down. Pressing a grouped button
// releases the siblings with the same index under the same parent. Their field is written
// directly, so releasing them neither recurses nor fires an event.
void TSpeedButton::SetDown(bool value) {
  if (groupIndex_ == 0) value = false;
  if (value == down_) return;
  down_ = value;
  if (down_ && Parent() != nullptr) {
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
      auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
      if (other != nullptr && other != this && other->groupIndex_ == groupIndex_ && other->down_) {
        other->down_ = false;
        other->Invalidate();
      }
    }
  }
  Invalidate();
}

void TSpeedButton::SetFlat(bool value) {
  flat_ = value;
  Invalidate();
}

void TSpeedButton::Click() {
  // An up button goes down. A down one comes up when allowAllUp_ is set; otherwise SetDown(true)
  // finds nothing to change, and the button stays down. The state is settled before the inherited
  // Click runs.
  if (groupIndex_ != 0) SetDown(!down_ || !allowAllUp_);
  TGraphicControl::Click();
}

void TSpeedButton::Paint() {
  TCanvas& canvas = *Canvas();
  const TRect client = ClientRect();
  canvas.Brush().SetColor(Color());
  canvas.FillRect(client);
  // A flat button shows an edge only while it is down.
  if (down_ || !flat_) drawEdge(canvas, client, down_);
  // Cells: up, disabled, pressed, down.
  Integer cell = 0;
  // Being disabled takes precedence over being down. The down picture needs a strip of four cells;
  // with fewer, a down button shows the first cell and is told apart by its edge and the one-pixel
  // shift.
  if (!EnabledInParents() && numGlyphs_ > 1) cell = 1;
  else if (down_ && numGlyphs_ > 3) cell = 3;
  const Integer glyphWidth = glyph_->Width() / numGlyphs_;
  // The gap of 4 counts only when there is both a glyph and a caption, so either one alone is
  // centred exactly. A 16-wide glyph without caption on a 23-wide button starts at (23 - 16) / 2 =
  // 3.
  const Integer textWidth = Caption().empty() ? 0 : canvas.TextWidth(Caption()) + (glyphWidth > 0 ? 4 : 0);
  const Integer shift = down_ ? 1 : 0;
  Integer x = (Width() - glyphWidth - textWidth) / 2 + shift;
  if (glyphWidth > 0) {
    drawCell(canvas, x, (Height() - glyph_->Height()) / 2 + shift, *glyph_, numGlyphs_, cell);
    x += glyphWidth + 4;
  }
  if (!Caption().empty()) {
    // A clear brush keeps TextOut from filling a box behind the letters.
    canvas.Brush().SetStyle(graphics::bsClear);
    canvas.Font().SetColor(EnabledInParents() ? graphics::clBtnText : graphics::clGrayText);
    canvas.TextOut(x, (Height() - canvas.TextHeight(Caption())) / 2 + shift, Caption());
  }
}

// --- TToolButton -------------------------------------------------------------------------

TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 23, 22); }

// Null when the button has no parent or stands on some other kind of control; callers must check
// for that.
TToolBar* TToolButton::ToolBar() const { return dynamic_cast<TToolBar*>(Parent()); }

void TToolButton::relayout() {
  if (TToolBar* bar = ToolBar()) bar->Arrange();
}

void TToolButton::SetStyle(TToolButtonStyle value) {
  if (value == style_) return;
  style_ = value;
  // Down belongs to the check style, so leaving that style drops it. The layout is redone because
  // a separator and a drop-down button have widths of their own.
  if (style_ != tbsCheck) down_ = false;
  relayout();
  Invalidate();
}

void TToolButton::SetImageIndex(Integer value) {
  imageIndex_ = value;
  Invalidate();
}

// The unbroken run of grouped check buttons around this one, in the parent's control order. Any
// other control ends the run: with check buttons A and B, a separator, then C, the group of B is A
// and B, and C is alone. A button that is not a grouped check button, or has no parent, gets just
// itself.
std::vector<TToolButton*> TToolButton::group() const {
  std::vector<TToolButton*> buttons;
  TWinControl* parent = Parent();
  if (parent == nullptr || !grouped_ || style_ != tbsCheck) {
    buttons.push_back(const_cast<TToolButton*>(this));
    return buttons;
  }
  // The search has no end test; it relies on a control being listed among its parent's controls.
  int index = 0;
  while (parent->Controls(index) != this) ++index;
  auto member = [&](int i) {
    auto* button = dynamic_cast<TToolButton*>(parent->Controls(i));
    return button != nullptr && button->grouped_ && button->style_ == tbsCheck ? button : nullptr;
  };
  int first = index;
  while (first > 0 && member(first - 1) != nullptr) --first;
  for (int i = first; i < parent->ControlCount() && member(i) != nullptr; ++i) buttons.push_back(member(i));
  return buttons;
}

void TToolButton::SetDown(bool value) {
  if (value == down_) return;
  down_ = value;
  if (down_) {
    // The others are released by writing their field, not through SetDown, so no further group
    // walk starts from them.
    for (TToolButton* other : group()) {
      if (other != this && other->down_) {
        other->down_ = false;
        other->Invalidate();
      }
    }
  }
  Invalidate();
}

void TToolButton::ShowDropdown() {
  if (dropdownMenu_ != nullptr) dropdownMenu_->Popup(*this, 0, Height());
}

void TToolButton::SetParent(TWinControl* parent) {
  // Read before the inherited call, since ToolBar() follows the current parent. The old bar then
  // closes the gap and the new one makes room.
  TToolBar* before = ToolBar();
  TGraphicControl::SetParent(parent);
  if (before != nullptr && before != ToolBar()) before->Arrange();
  relayout();
}

void TToolButton::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  // Cleared on each press, so a flag left by a press that never became a click cannot swallow a
  // later click.
  menuShown_ = false;
  TGraphicControl::MouseDown(button, shift, x, y);
  if (button == mbLeft && style_ == tbsDropDown && x >= Width() - kArrowWidth && dropdownMenu_ != nullptr) {
    // Set before the menu opens, so it already holds if the click arrives while ShowDropdown is
    // still running.
    menuShown_ = true;
    ShowDropdown();
  }
}

// A separator ignores clicks, and a click whose press opened the menu from the arrow part is used
// up here. A check button changes its state before the inherited Click, which therefore runs with
// the new Down.
void TToolButton::Click() {
  if (IsSeparator()) return;
  if (menuShown_) {
    menuShown_ = false;
    return;
  }
  if (style_ == tbsCheck) {
    bool allUp = allowAllUp_;
    // One member that allows it is enough to let the whole group be up.
    for (TToolButton* member : group()) allUp = allUp || member->allowAllUp_;
    // A grouped button stays down unless the group lets all be up.
    if (!down_ || !grouped_ || allUp) SetDown(!down_);
  }
  // Without an OnClick handler the whole button opens the menu, and the inherited Click is
  // skipped. With a handler, the menu of a drop-down button opens from its arrow part.
  if (dropdownMenu_ != nullptr && !OnClick && style_ != tbsCheck) {
    ShowDropdown();
    return;
  }
  TGraphicControl::Click();
}

// Arrange passes over hidden controls, so showing or hiding one moves those after it.
void TToolButton::VisibleChanged() { relayout(); }

void TToolButton::TextChanged() {
  // A caption affects the width only while the bar shows captions; otherwise the layout can stay.
  if (TToolBar* bar = ToolBar(); bar != nullptr && bar->ShowCaptions()) bar->Arrange();
}

void TToolButton::Paint() {
  TCanvas& canvas = *Canvas();
  TToolBar* bar = ToolBar();
  const TRect client = ClientRect();
  canvas.Brush().SetColor(bar != nullptr ? bar->Color() : Color());
  canvas.FillRect(client);
  if (IsSeparator()) {
    const Integer x = Width() / 2 - 1;
    canvas.Pen().SetColor(graphics::clBtnShadow);
    canvas.MoveTo(x, 2);
    canvas.LineTo(x, Height() - 2);
    canvas.Pen().SetColor(graphics::clBtnHighlight);
    canvas.MoveTo(x + 1, 2);
    canvas.LineTo(x + 1, Height() - 2);
    return;
  }
  const bool enabled = EnabledInParents();
  if (down_) {
    canvas.Brush().SetColor(graphics::clBtnHighlight);
    canvas.FillRect({1, 1, client.Right - 1, client.Bottom - 1});
    drawEdge(canvas, client, true);
  }
  const Integer arrow = style_ == tbsDropDown ? kArrowWidth : 0;
  const Integer shift = down_ ? 1 : 0;
  TImageList* images = bar != nullptr ? bar->Images() : nullptr;
  const bool captions = bar != nullptr && bar->ShowCaptions() && !Caption().empty();
  // Centred for a button without an image; when an image is drawn, this is replaced by the row
  // just below it.
  Integer textTop = (Height() - canvas.TextHeight(Caption())) / 2;
  if (images != nullptr && imageIndex_ >= 0 && imageIndex_ < images->Count()) {
    const Integer x = (Width() - arrow - images->Width()) / 2 + shift;
    const Integer y = (captions ? 3 : (Height() - images->Height()) / 2) + shift;
    if (enabled) {
      images->Draw(canvas, x, y, imageIndex_);
    } else {
      // Greyed: every drawn pixel lightened toward the face colour.
      TBitmap image;
      images->GetBitmap(imageIndex_, image);
      // Taken from the bottom-left pixel before any pixel is changed. Background pixels are then
      // skipped, so they still match this colour when the image is drawn as transparent.
      const graphics::TColor transparent = image.Canvas().Pixels(0, image.Height() - 1);
      for (Integer py = 0; py < image.Height(); ++py) {
        for (Integer px = 0; px < image.Width(); ++px) {
          const graphics::TColor c = image.Canvas().Pixels(px, py);
          if (c == transparent) continue;
          // The sum of the three channels divided by 9 is a third of their average, and 150 is
          // added. Black becomes 150, pure red 255 / 9 + 150 = 178 and white 235, so the picture
          // keeps weak contrast in light greys.
          const Integer grey = std::min(255, ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 9 + 150);
          image.Canvas().SetPixels(px, py, static_cast<graphics::TColor>(grey | (grey << 8) | (grey << 16)));
        }
      }
      image.SetTransparentMode(graphics::tmFixed);
      image.SetTransparentColor(transparent);
      image.SetTransparent(true);
      canvas.Draw(x, y, image);
    }
    textTop = y + images->Height() + 1;
  }
  if (captions) {
    canvas.Brush().SetStyle(graphics::bsClear);
    canvas.Font().SetColor(enabled ? graphics::clBtnText : graphics::clGrayText);
    canvas.TextOut((Width() - arrow - canvas.TextWidth(Caption())) / 2 + shift, textTop + shift, Caption());
  }
  if (arrow > 0) {
    // A small triangle pointing down, in the middle of the arrow part.
    canvas.Pen().SetColor(enabled ? graphics::clBtnText : graphics::clGrayText);
    const Integer x = Width() - arrow + 3;
    const Integer y = Height() / 2 - 1;
    // The three rows run from x + i to x + 5 - i, so their lengths are 5, 3 and 1.
    for (Integer i = 0; i < 3; ++i) {
      canvas.MoveTo(x + i, y + i);
      canvas.LineTo(x + 5 - i, y + i);
    }
  }
}

// --- TToolBar ----------------------------------------------------------------------------

TToolBar::TToolBar(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
}

void TToolBar::SetImages(TImageList* value) {
  images_ = value;
  Arrange();
  Invalidate();
}

void TToolBar::SetShowCaptions(bool value) {
  showCaptions_ = value;
  Arrange();
}

void TToolBar::SetButtonHeight(Integer value) {
  buttonHeight_ = value;
  Arrange();
}

void TToolBar::SetButtonWidth(Integer value) {
  buttonWidth_ = value;
  Arrange();
}

void TToolBar::SetWrapable(bool value) {
  wrapable_ = value;
  Arrange();
}

void TToolBar::SetAutoSize(bool value) {
  autoSize_ = value;
  Arrange();
}

Integer TToolBar::ButtonCount() const {
  Integer count = 0;
  for (int i = 0; i < ControlCount(); ++i) count += dynamic_cast<TToolButton*>(Controls(i)) != nullptr ? 1 : 0;
  return count;
}

// The index counts tool buttons, not controls: seen advances only when the cast succeeds, so an
// edit box between two buttons is passed over. A negative index skips the loop and raises the same
// error as one past the end.
TToolButton* TToolBar::Buttons(Integer index) const {
  Integer seen = 0;
  for (int i = 0; i < ControlCount() && index >= 0; ++i) {
    if (auto* button = dynamic_cast<TToolButton*>(Controls(i)); button != nullptr && seen++ == index) return button;
  }
  indexError(index);
}

Integer TToolBar::ButtonExtent(const TToolButton& button) const {
  if (button.IsSeparator()) return TToolButton::kSeparatorWidth;
  Integer width = buttonWidth_;
  if (showCaptions_ && !button.Caption().empty()) {
    // A scratch bitmap supplies a canvas for measuring, since this runs during layout, outside any
    // painting.
    TBitmap measure;
    measure.Canvas().Font().Assign(button.Font());
    // The button width is a minimum: with 23 set, a caption 40 wide gives 48, while one 10 wide
    // leaves 23.
    width = std::max(width, measure.Canvas().TextWidth(button.Caption()) + 8);
  }
  return width + (button.Style() == tbsDropDown ? TToolButton::kArrowWidth : 0);
}

// Places the visible controls from left to right, or mirrored, in control order. Tool buttons get
// their width from ButtonExtent, other controls keep their own, and both take the bar's button
// height.
void TToolBar::Arrange() {
  // Setting bounds, alignment or height below can lead back here; the flag makes such nested calls
  // return at once, and the guard resets it on leaving, even by an exception.
  if (arranging_) return;
  TScopedValue<bool> guard(arranging_, true);
  const bool rightToLeft = UseRightToLeftAlignment();
  Integer x = kBorder;
  Integer y = kBorder;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* control = Controls(i);
    if (!control->Visible()) continue;
    // The bar places its controls itself.
    if (control->Align() != alNone) control->SetAlign(alNone);
    auto* button = dynamic_cast<TToolButton*>(control);
    const Integer width = button != nullptr ? ButtonExtent(*button) : control->Width();
    // The test x > kBorder keeps a control that is wider than the bar on the row it would start,
    // instead of leaving an empty row before it.
    if (wrapable_ && x > kBorder && x + width > Width() - kBorder) {
      x = kBorder;
      y += buttonHeight_;
    }
    // Right to left the first control stands at the right edge.
    control->SetBounds(rightToLeft ? Width() - x - width : x, y, width, buttonHeight_);
    // x advances the same way in both directions; only the placing is mirrored. In a bar 150 wide,
    // a control 23 wide at x = 30 stands from 97 to 120 when right to left.
    x += width;
  }
  // y is the top of the last row here, so adding one button height and the lower border gives the
  // height for all rows.
  if (autoSize_ && Height() != y + buttonHeight_ + kBorder) SetHeight(y + buttonHeight_ + kBorder);
  Invalidate();
}

void TToolBar::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  // Compared before the inherited call overwrites the old width. Wrapping and mirroring depend on
  // the width alone, so a change of height, such as the one Arrange makes, needs no new layout.
  const bool widthChanged = width != Width();
  TCustomControl::SetBounds(left, top, width, height);
  if (widthChanged) Arrange();
}

void TToolBar::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  canvas.Pen().SetColor(graphics::clBtnShadow);
  canvas.MoveTo(0, Height() - 1);
  canvas.LineTo(Width(), Height() - 1);
}

// --- TStatusBar --------------------------------------------------------------------------

void TStatusPanel::SetText(const String& value) {
  if (value == text_) return;
  text_ = value;
  bar_.Invalidate();
}

void TStatusPanel::SetWidth(Integer value) {
  if (value == width_) return;
  // Panels to the right shift as well, because PanelRect adds up the widths before them; hence the
  // whole bar is repainted.
  width_ = value;
  bar_.Invalidate();
}

void TStatusPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  bar_.Invalidate();
}

TStatusBar::TStatusBar(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 150, 19);
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

TStatusPanel& TStatusBar::Panels(Integer index) const {
  if (index < 0 || index >= PanelCount()) indexError(index);
  return *panels_[static_cast<std::size_t>(index)];
}

TStatusPanel& TStatusBar::AddPanel() {
  // Panels are held by pointer, so the returned reference stays good when the vector grows, until
  // ClearPanels destroys the panel.
  panels_.push_back(std::make_unique<TStatusPanel>(*this));
  Invalidate();
  return *panels_.back();
}

void TStatusBar::ClearPanels() {
  panels_.clear();
  Invalidate();
}

// Panels stand 2 pixels apart, and the last one runs to the bar's right edge whatever its own
// width. With widths 50, 80 and 40 in a bar 150 wide, the second spans 52 to 132 and the third 134
// to 150. In a bar only 100 wide the third would end before it starts, so max gives it zero width.
TRect TStatusBar::PanelRect(Integer index) const {
  if (index < 0 || index >= PanelCount()) indexError(index);
  Integer left = 0;
  for (Integer i = 0; i < index; ++i) left += panels_[static_cast<std::size_t>(i)]->Width() + 2;
  const Integer right = index == PanelCount() - 1 ? Width() : left + Panels(index).Width();
  return {left, 2, std::max(left, right), Height()};
}

void TStatusBar::SetSimplePanel(bool value) {
  simplePanel_ = value;
  Invalidate();
}

void TStatusBar::SetSimpleText(const String& value) {
  if (value == simpleText_) return;
  simpleText_ = value;
  Invalidate();
}

void TStatusBar::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  auto panel = [&](const TRect& rect, const String& text, TAlignment alignment) {
    drawEdge(canvas, rect, true);
    if (text.empty()) return;
    const Integer width = canvas.TextWidth(text);
    // Text keeps 3 pixels from the side it is aligned to. For a panel from 52 to 132 and a text 30
    // wide, x is 55 at the left, 99 at the right and 77 in the centre.
    Integer x = rect.Left + 3;
    if (alignment == taRightJustify) x = rect.Right - 3 - width;
    else if (alignment == taCenter) x = (rect.Left + rect.Right - width) / 2;
    canvas.Brush().SetStyle(graphics::bsClear);
    canvas.Font().SetColor(graphics::clBtnText);
    canvas.TextOut(x, (rect.Top + rect.Bottom - canvas.TextHeight(text)) / 2, text);
    // Back to solid, so the clear brush used for this text does not carry over to later drawing.
    canvas.Brush().SetStyle(graphics::bsSolid);
  };
  // In simple mode one panel fills the bar, and the stored panels are kept but not drawn.
  if (simplePanel_) {
    panel({0, 2, Width(), Height()}, simpleText_, taLeftJustify);
    return;
  }
  for (Integer i = 0; i < PanelCount(); ++i) panel(PanelRect(i), Panels(i).Text(), Panels(i).Alignment());
}

// --- TSplitter ---------------------------------------------------------------------------

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 3, 100);
  SetAlign(alLeft);
  SetCursor(crHSplit);
}

// The control a drag resizes: the first visible sibling with the same alignment whose edge meets
// the splitter's exactly. A left-aligned splitter at 100 takes the left-aligned control that ends
// at 100. Null when nothing touches, or when the splitter's own alignment gives it no side.
TControl* TSplitter::Pane() const {
  TWinControl* parent = Parent();
  if (parent == nullptr || Align() == alNone || Align() == alClient) return nullptr;
  const TRect own = BoundsRect();
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* control = parent->Controls(i);
    if (control == this || !control->Visible() || control->Align() != Align()) continue;
    const TRect r = control->BoundsRect();
    const bool touches = (Align() == alLeft && r.Right == own.Left) || (Align() == alRight && r.Left == own.Right) ||
                         (Align() == alTop && r.Bottom == own.Top) || (Align() == alBottom && r.Top == own.Bottom);
    if (touches) return control;
  }
  return nullptr;
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TGraphicControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  dragged_ = Pane();
  if (dragged_ == nullptr) return;
  // Form coordinates, because the splitter itself moves as the pane is resized, which would shift
  // its client coordinates under a pointer at rest.
  const TPoint at = ClientToForm({x, y});
  startPointer_ = vertical() ? at.X : at.Y;
  startSize_ = vertical() ? dragged_->Width() : dragged_->Height();
  SetMouseCapture(true);
}

void TSplitter::MouseMove(TShiftState shift, Integer x, Integer y) {
  TGraphicControl::MouseMove(shift, x, y);
  if (dragged_ == nullptr || !MouseCapture()) return;
  const TPoint at = ClientToForm({x, y});
  Integer delta = (vertical() ? at.X : at.Y) - startPointer_;
  // A pane at the right or bottom grows as the pointer moves left or up, so the sign is turned.
  if (Align() == alRight || Align() == alBottom) delta = -delta;
  // What the client-aligned neighbour (or else the parent) has left must stay MinSize too.
  Integer room = vertical() ? Parent()->ClientWidth() : Parent()->ClientHeight();
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    TControl* control = Parent()->Controls(i);
    if (control->Visible() && control->Align() == alClient) room = vertical() ? control->Width() : control->Height();
  }
  const Integer current = vertical() ? dragged_->Width() : dragged_->Height();
  // The pane may take what the neighbour has beyond MinSize. With a current and starting size of
  // 100, room 90 and MinSize 30, the limit is 160, so a pull of 80 stops at 160 instead of 180.
  // The outer max is applied last, so MinSize wins when the limit is smaller still. Working from
  // the starting size keeps the pane in step with the pointer after it hit a limit.
  const Integer limit = current + room - minSize_;
  const Integer size = std::max(minSize_, std::min(startSize_ + delta, limit));
  if (size == current) return;
  if (vertical()) dragged_->SetWidth(size);
  else dragged_->SetHeight(size);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TGraphicControl::MouseUp(button, shift, x, y);
  if (dragged_ == nullptr) return;
  // Cleared before OnMoved, so the handler runs with the drag already over. The event also fires
  // when a press on a pane's splitter ended without changing its size.
  dragged_ = nullptr;
  if (OnMoved) OnMoved(this);
}

void TSplitter::Paint() {
  Canvas()->Brush().SetColor(Color());
  Canvas()->FillRect(ClientRect());
}

}  // namespace velmora::ui
