/*
 * Implements a surface that scrolls by its own two bars, and a flat editable combo box with a
 * pop-up list. In the scroll window, bar requests and range or page changes all end in the
 * position setters, which clamp, tell the bar and call the change hooks. The combo box shares its
 * chosen index with its item list, which shifts it as items come and go. Keyboard edits pass
 * through typed(), which keeps TextChanged from moving the caret. FList and FListForm are set and
 * cleared together, and a pick comes back through listPicked, which closes the window before it
 * selects.
 */
#include "report/engine/frxCtrls.h"

#include <algorithm>
#include <cstdint>

#include "platform/graphics/FontFaces.h"
#include "platform/ui/Forms.h"
#include "report/engine/frxPopupForm.h"

namespace velmora::report {

using graphics::TRect;

namespace {

// One rectangle's edge, the top and left in one colour, the bottom and right in another.
void drawEdge(graphics::TCanvas& canvas, TRect r, graphics::TColor topLeft, graphics::TColor bottomRight) {
  // The rectangles are half-open, so for r = {0, 0, 10, 5} the bottom line is row 4 and the right
  // line column 9. The second colour goes on last and therefore owns the top-right and bottom-left
  // corner pixels.
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Brush().SetColor(topLeft);
  canvas.FillRect({r.Left, r.Top, r.Right, r.Top + 1});
  canvas.FillRect({r.Left, r.Top, r.Left + 1, r.Bottom});
  canvas.Brush().SetColor(bottomRight);
  canvas.FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom});
  canvas.FillRect({r.Right - 1, r.Top, r.Right, r.Bottom});
}

// The height of a line of the font, internal leading included: a list row of that height
// shows the font's accents and descenders whole.
Integer fontPixelHeight(const graphics::TFont& font) { return graphics::TScaledFont(font).GetTextMetrics().tmHeight; }

}  // namespace

void DrawSunkenEdge(graphics::TCanvas& canvas, const TRect& rect) {
  // Only the one-pixel lines of two nested rings are filled; whatever was painted inside them
  // stays.
  drawEdge(canvas, rect, graphics::clBtnShadow, graphics::clBtnHighlight);
  drawEdge(canvas, {rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1}, graphics::cl3DDkShadow,
           graphics::cl3DLight);
}

TfrxScrollWin::TfrxScrollWin(rtl::TComponent* owner) : ui::TCustomControl(owner) {
  for (const ui::TScrollBarKind kind : {ui::sbHorizontal, ui::sbVertical}) {
    // The scroll window is the bar's owner, so the member pointers are plain references and
    // nothing here deletes them.
    auto* bar = new ui::TScrollBar(this);
    bar->SetKind(kind);
    bar->SetParent(this);
    // The kind is captured by value because the handler outlives the loop variable.
    bar->OnScroll = [this, kind](rtl::TObject*, ui::TScrollCode code, Integer& pos) {
      ScrollMessage(kind, code, pos);
      // The bar shows where the control came to, not where the request alone would go.
      pos = kind == ui::sbVertical ? FVertPosition : FHorzPosition;
    };
    (kind == ui::sbVertical ? vertBar_ : horzBar_) = bar;
  }
  // Both bars must exist by now: updateBar and placeBars use them without a null check.
  updateBar(*horzBar_, FHorzRange, FHorzPage, FHorzPosition);
  updateBar(*vertBar_, FVertRange, FVertPage, FVertPosition);
  // During construction the call to ClientAreaChanged reaches this class's empty version, so a
  // derived class has to do its first layout itself.
  placeBars();
}

Integer TfrxScrollWin::clampPosition(Integer value, Integer range, Integer page) {
  // The upper bound is applied first and 0 last, so content smaller than the page gives 0 and not
  // a negative position. With range 100 and page 30, 80 becomes 70; with range 20 and page 30,
  // every value becomes 0.
  return std::max(0, std::min(value, range - page));
}

Integer TfrxScrollWin::frameWidth() const {
  // Border and bevel add up: bsSingle with a tile bevel takes 4 pixels on each side, with a flat
  // one 3.
  const Integer border = FBorderStyle == ui::bsSingle ? 2 : 0;
  const Integer bevel = bevelKind_ == ui::bkNone ? 0 : bevelKind_ == ui::bkFlat ? 1 : 2;
  return border + bevel;
}

TRect TfrxScrollWin::ClientArea() const {
  const Integer frame = frameWidth();
  // The lower limit keeps the rectangle from turning inside out in a tiny control: at width 10 and
  // frame 2, 10 - 2 - 16 is -8, so the right edge becomes 2 and the area is empty.
  return {frame, frame, std::max(frame, Width() - frame - kScrollBarSize),
          std::max(frame, Height() - frame - kScrollBarSize)};
}

bool TfrxScrollWin::InClientArea(Integer x, Integer y) const {
  const TRect area = ClientArea();
  // Right and bottom are exclusive, so the first pixel of a bar is already outside, and an empty
  // area contains no point.
  return x >= area.Left && x < area.Right && y >= area.Top && y < area.Bottom;
}

void TfrxScrollWin::placeBars() {
  // The bars start exactly where the client area ends, so whatever changes the size, border or
  // bevel must come through here. The hook runs after the bars have moved, even if the area came
  // out the same.
  const TRect area = ClientArea();
  vertBar_->SetBounds(area.Right, area.Top, kScrollBarSize, area.Bottom - area.Top);
  horzBar_->SetBounds(area.Left, area.Bottom, area.Right - area.Left, kScrollBarSize);
  ClientAreaChanged();
}

void TfrxScrollWin::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  // The base takes the new bounds first, as the client area is computed from Width and Height.
  ui::TCustomControl::SetBounds(left, top, width, height);
  placeBars();
}

void TfrxScrollWin::SetBorderStyle(ui::TBorderStyle value) {
  // Any style other than bsSingle is stored as bsNone, which leaves frameWidth and PaintFrame just
  // two cases.
  FBorderStyle = value == ui::bsSingle ? ui::bsSingle : ui::bsNone;
  placeBars();
  Invalidate();
}

void TfrxScrollWin::SetBevelKind(ui::TBevelKind value) {
  bevelKind_ = value;
  placeBars();
  Invalidate();
}

void TfrxScrollWin::updateBar(ui::TScrollBar& bar, Integer range, Integer page, Integer position) {
  bar.SetPageSize(page);
  // The bar's maximum is the whole range, not range - page; narrowing to the last reachable
  // position is left to the position setters.
  bar.SetParams(position, 0, range < page ? 0 : range);
}

void TfrxScrollWin::SetHorzRange(Integer value) {
  FHorzRange = value;
  // The bar first gets the new range with the old position, then the setter pulls the position in
  // if it no longer fits. With page 20 and position 80, cutting the range from 100 to 60 moves it
  // to 40 and calls the hook once; a position that still fits calls nothing.
  updateBar(*horzBar_, FHorzRange, FHorzPage, FHorzPosition);
  SetHorzPosition(FHorzPosition);
}

void TfrxScrollWin::SetVertRange(Integer value) {
  FVertRange = value;
  updateBar(*vertBar_, FVertRange, FVertPage, FVertPosition);
  SetVertPosition(FVertPosition);
}

void TfrxScrollWin::SetHorzPage(Integer value) {
  FHorzPage = value;
  // A larger page lowers the last reachable position, so the unchanged range is set again to
  // refresh the bar and clamp once more.
  SetHorzRange(FHorzRange);
}

void TfrxScrollWin::SetVertPage(Integer value) {
  FVertPage = value;
  SetVertRange(FVertRange);
}

void TfrxScrollWin::SetHorzPosition(Integer value) {
  value = clampPosition(value, FHorzRange, FHorzPage);
  // Comparing after the clamp keeps repeated requests past an end silent.
  if (value == FHorzPosition) return;
  // The field is stored before the bar and the hook run, so both find the new position. No repaint
  // is requested here; a derived class can do that in its hook.
  FHorzPosition = value;
  horzBar_->SetPosition(value);
  HorzPositionChanged();
}

void TfrxScrollWin::SetVertPosition(Integer value) {
  value = clampPosition(value, FVertRange, FVertPage);
  if (value == FVertPosition) return;
  // Same order as in SetHorzPosition: field, bar, hook.
  FVertPosition = value;
  vertBar_->SetPosition(value);
  VertPositionChanged();
}

void TfrxScrollWin::ScrollMessage(ui::TScrollBarKind kind, ui::TScrollCode code, Integer pos) {
  const bool vertical = kind == ui::sbVertical;
  const ui::TScrollBar& bar = vertical ? *vertBar_ : *horzBar_;
  // The sums below may run out of range, as the setter clamps them: a page up of 10 from position
  // 5 asks for -5 and lands on 0.
  Integer position = vertical ? FVertPosition : FHorzPosition;
  switch (code) {
    case ui::scLineUp: position -= FSmallChange; break;
    case ui::scLineDown: position += FSmallChange; break;
    case ui::scPageUp: position -= FLargeChange; break;
    case ui::scPageDown: position += FLargeChange; break;
    case ui::scPosition:
    case ui::scTrack: position = bar.Tracking() ? bar.TrackPos() : pos; break;
    case ui::scTop: position = 0; break;
    // The range lies beyond the last position; with range 100 and page 30 the setter brings it
    // back to 70.
    case ui::scBottom: position = vertical ? FVertRange : FHorzRange; break;
    default: return;
  }
  if (vertical) SetVertPosition(position);
  else SetHorzPosition(position);
}

void TfrxScrollWin::Paint() {
  graphics::TCanvas& canvas = *Canvas();
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Brush().SetColor(Color());
  // Only the client area is filled, since the bars are child controls and PaintFrame covers the
  // rest.
  canvas.FillRect(ClientArea());
  PaintFrame(canvas);
}

void TfrxScrollWin::DoKeyPress(rtl::Char& key) {
  if (key == u'\t' || key == u'\r' || key == u'\x1b') key = 0;
}

void TfrxScrollWin::PaintFrame(graphics::TCanvas& canvas) {
  using namespace graphics;
  const TRect area = ClientArea();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clBtnFace);
  // Neither bar reaches this square of kScrollBarSize by kScrollBarSize, so it has to be filled
  // here.
  canvas.FillRect({area.Right, area.Bottom, area.Right + kScrollBarSize, area.Bottom + kScrollBarSize});
  TRect r{0, 0, Width(), Height()};
  auto inset = [&r] { r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1}; };
  if (FBorderStyle == ui::bsSingle) {
    DrawSunkenEdge(canvas, r);
    // The bevel starts inside the two border pixels, matching the sum in frameWidth.
    r = {r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
  }
  switch (bevelKind_) {
    case ui::bkNone: break;
    case ui::bkFlat: drawEdge(canvas, r, clBtnShadow, clBtnShadow); break;
    case ui::bkTile:
    case ui::bkSoft:
      // Two rings with their colours swapped look like a groove; tile and soft are drawn alike.
      drawEdge(canvas, r, clBtnShadow, clBtnHighlight);
      inset();
      drawEdge(canvas, r, clBtnHighlight, clBtnShadow);
      break;
  }
}

// The list keeps a reference to the box and reads items and row height from it at each use, so the
// box must outlive it.
TfrxComboList::TfrxComboList(rtl::TComponent* owner, TfrxCustomComboBox& box) : ui::TCustomControl(owner), FBox(box) {
  SetColor(graphics::clWindow);
}

// Two pixels go to the frame: a height of 130 with 16-pixel rows gives 8. The minimum of 1 keeps
// the scrolling sums valid in a very low list, and the divisor is positive because SetItemHeight
// refuses anything else.
Integer TfrxComboList::rows() const { return std::max<Integer>(1, (Height() - 2) / FBox.ItemHeight()); }

void TfrxComboList::SetItemIndex(Integer value) {
  const Integer count = FBox.Items()->Count();
  // An index out of range clears the highlight and leaves the top row alone. With 8 rows and top
  // 0, item 10 makes the top 3, so that it shows as the last row.
  if (value < -1 || value >= count) value = -1;
  FItemIndex = value;
  // The top row stays while the item shows; else the item becomes the first or last row.
  if (value >= 0 && value < FTopIndex) FTopIndex = value;
  else if (value >= FTopIndex + rows()) FTopIndex = value - rows() + 1;
  Invalidate();
}

Integer TfrxComboList::ItemAtPos(graphics::TPoint point) const {
  // Row 0 starts below the one-pixel top frame: with 16-pixel rows, Y from 1 to 16 is row 0 and 17
  // is row 1.
  if (point.X < 0 || point.X >= Width() || point.Y < 1) return -1;
  const Integer row = (point.Y - 1) / FBox.ItemHeight();
  const Integer index = FTopIndex + row;
  // The test against rows() leaves out a partly visible strip at the bottom, which Paint does not
  // draw either.
  return row < rows() && index < FBox.Items()->Count() ? index : -1;
}

void TfrxComboList::Paint() {
  using namespace graphics;
  TCanvas& canvas = *Canvas();
  const Integer w = Width();
  const Integer h = Height();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clWindow);
  canvas.FillRect({0, 0, w, h});
  canvas.Brush().SetColor(clWindowFrame);
  canvas.FrameRect({0, 0, w, h});
  const Integer itemHeight = FBox.ItemHeight();
  const Integer count = FBox.Items()->Count();
  for (Integer row = 0; row < rows() && FTopIndex + row < count; ++row) {
    const Integer index = FTopIndex + row;
    const TRect rect{1, 1 + row * itemHeight, w - 1, 1 + (row + 1) * itemHeight};
    const bool selected = index == FItemIndex;
    canvas.Brush().SetColor(selected ? clHighlight : clWindow);
    canvas.Font().SetColor(selected ? clHighlightText : clWindowText);
    // ETO_OPAQUE fills the whole row rectangle, so the highlight spans the list's width and not
    // just the text.
    canvas.ExtTextOut(rect.Left + 2, rect.Top + (itemHeight - canvas.TextHeight(u"0")) / 2,
                      ETO_CLIPPED | ETO_OPAQUE, &rect, FBox.Items()->Strings(index));
  }
}

void TfrxComboList::MouseMove(rtl::TShiftState shift, Integer x, Integer y) {
  ui::TCustomControl::MouseMove(shift, x, y);
  // Off the rows the last highlight stays, and moving within one row causes no repaint. The box's
  // own ItemIndex does not follow the pointer.
  if (const Integer index = ItemAtPos({x, y}); index >= 0 && index != FItemIndex) SetItemIndex(index);
}

void TfrxComboList::MouseUp(rtl::TMouseButton button, rtl::TShiftState shift, Integer x, Integer y) {
  ui::TCustomControl::MouseUp(button, shift, x, y);
  if (button != rtl::mbLeft) return;
  // The release picks, not the press. listPicked closes the window this list lives in, so nothing
  // here touches the list afterwards.
  if (const Integer index = ItemAtPos({x, y}); index >= 0) FBox.listPicked(index);
}

TfrxCustomComboBox::TfrxCustomComboBox(rtl::TComponent* owner)
    : ui::TCustomControl(owner), FItems(std::make_unique<TfrxComboItems>(*this)) {
  SetTabStop(true);
  SetColor(graphics::clWindow);
  SetItemHeight(fontPixelHeight(*Font()));
  // A new font gives the list rows its height.
  Font()->OnChange = [this, repaint = Font()->OnChange](rtl::TObject* sender) {
    // The handler found on the font is kept and runs first, so replacing it loses none of its
    // work.
    if (repaint) repaint(sender);
    SetItemHeight(fontPixelHeight(*Font()));
  };
  FItems->OnChange = [this](rtl::TObject*) {
    // An open list reads the items directly and only needs a repaint when they change; while
    // closed there is nothing to update.
    if (FList != nullptr) FList->Invalidate();
  };
  SetWidth(100);
  SetHeight(21);
  OnMouseEnter = [this](rtl::TObject*) {
    // Look reads this flag, and the repaint turns the frame hot or back to normal.
    FMouseInControl = true;
    Invalidate();
  };
  OnMouseLeave = [this](rtl::TObject*) {
    FMouseInControl = false;
    Invalidate();
  };
}

TfrxCustomComboBox::~TfrxCustomComboBox() {
  // An open list goes first, while the box its rows read from is whole.
  ui::TCustomForm* form = FListForm;
  FListForm = nullptr;
  FList = nullptr;
  if (form == nullptr) return;
  // The handlers capture this box, so they are removed before the form is freed: no listClosed and
  // no OnCloseUp may run from a box being destroyed.
  form->OnClose = rtl::TCloseEvent();
  form->OnDeactivate = rtl::TNotifyEvent();
  rtl::TObject::Free(form);
}

void TfrxCustomComboBox::SetItemIndex(Integer value) {
  // An index out of range counts as none and empties the text. The index is stored before SetText,
  // so anything the text change triggers sees the new choice.
  if (value < -1 || value >= FItems->Count()) value = -1;
  FItemIndex = value;
  SetText(value >= 0 ? FItems->Strings(value) : String());
  Invalidate();
}

void TfrxCustomComboBox::Select(Integer index) {
  const Integer previous = FItemIndex;
  SetItemIndex(index);
  // The comparison uses the index SetItemIndex settled on. Picking the chosen item again fires
  // nothing, but after typing, which resets the index to -1, picking the same item does fire.
  if (FItemIndex != previous && OnChange) OnChange(this);
}

void TfrxCustomComboBox::SetSorted(bool value) { FItems->SetSortedKeepingChosen(value); }

// --- The items and the chosen one -------------------------------------------------------

Integer TfrxComboItems::AddObject(const String& s, rtl::TObject* object) {
  // The count from before tells an item really added from a duplicate the list ignored. A new item
  // at or before the chosen place pushes the choice down: chosen 2, added at 2, becomes 3.
  const Integer count = Count();
  const Integer index = rtl::TStringList::AddObject(s, object);
  // A sorted list may ignore a second equal item.
  if (Count() > count && index <= FBox.FItemIndex) ++FBox.FItemIndex;
  return index;
}

void TfrxComboItems::InsertObject(Integer index, const String& s, rtl::TObject* object) {
  rtl::TStringList::InsertObject(index, s, object);
  // With nothing chosen the index is -1, which no insertion point can reach, so it stays -1.
  if (index <= FBox.FItemIndex) ++FBox.FItemIndex;
}

void TfrxComboItems::Delete(Integer index) {
  // The base call comes first: if it raises, the choice is unchanged. With item 3 chosen, deleting
  // 1 makes it 2, while deleting 3 leaves none chosen but does not touch the box's text.
  rtl::TStringList::Delete(index);
  Integer& chosen = FBox.FItemIndex;
  if (index == chosen) chosen = -1;
  else if (index < chosen) --chosen;
}

void TfrxComboItems::Clear() {
  // The choice is dropped before the items go, so a change handler run by the clearing never sees
  // an index into an empty list.
  FBox.FItemIndex = -1;
  rtl::TStringList::Clear();
}

void TfrxComboItems::Move(Integer curIndex, Integer newIndex) {
  rtl::TStringList::Move(curIndex, newIndex);
  // The choice shifts only when the moved item crosses it. With 2 chosen, moving 0 to 4 makes it
  // 1, moving 4 to 1 makes it 3, and moving 3 to 4 leaves it.
  Integer& chosen = FBox.FItemIndex;
  if (chosen == curIndex) chosen = newIndex;
  else if (curIndex < chosen && newIndex >= chosen) --chosen;
  else if (curIndex > chosen && newIndex <= chosen) ++chosen;
}

void TfrxComboItems::Exchange(Integer index1, Integer index2) {
  rtl::TStringList::Exchange(index1, index2);
  Integer& chosen = FBox.FItemIndex;
  if (chosen == index1) chosen = index2;
  else if (chosen == index2) chosen = index1;
}

void TfrxComboItems::Put(Integer index, const String& s) {
  rtl::TStringList::Put(index, s);
  // The box shows the chosen item under its new name.
  if (index == FBox.FItemIndex) FBox.SetItemIndex(index);
}

void TfrxComboItems::SetSortedKeepingChosen(bool value) {
  Integer& chosen = FBox.FItemIndex;
  // Turning sorting off, an already sorted list or no choice leaves the index valid, so no new
  // place has to be worked out.
  if (!value || Sorted() || chosen < 0) {
    SetSorted(value);
    return;
  }
  // Sorting keeps equal items in their order: the chosen one follows every smaller item
  // and the equal ones before it.
  const String text = Strings(chosen);
  // For c, a, b, a with the last item chosen, nothing is smaller and one equal item stands before
  // it, so the place is 1, the second a of a, a, b, c.
  Integer place = 0;
  for (Integer i = 0; i < Count(); ++i) {
    const int order = CompareStrings(Strings(i), text);
    if (order < 0 || (order == 0 && i < chosen)) ++place;
  }
  // The place had to be counted before this call reorders the items, and is stored only after it.
  SetSorted(true);
  chosen = place;
}

// A negative limit becomes 0, which insertAtCaret takes as no limit.
void TfrxCustomComboBox::SetMaxLength(Integer value) { maxLength_ = std::max<Integer>(value, 0); }

void TfrxCustomComboBox::SetItemHeight(Integer value) {
  // Zero and negative heights are ignored, because the list divides by this value.
  if (value > 0) FItemHeight = value;
}

void TfrxCustomComboBox::SetEnabled(bool value) {
  // The list is closed first, so a disabled box never keeps one open.
  if (!value) SetDroppedDown(false);
  ui::TCustomControl::SetEnabled(value);
  Invalidate();
}

void TfrxCustomComboBox::TextChanged() {
  // Text from the program or an item makes the old caret and selection offsets meaningless, so
  // both are reset. During typing, typed() has already set them for the new text.
  if (!FTyping) {
    FCaret = static_cast<Integer>(Text().size());
    FSelLength = 0;
  }
  Invalidate();
}

void TfrxCustomComboBox::typed(const String& value, Integer caret) {
  // The flag is up while SetText runs, so TextChanged keeps the caret given here. The caller must
  // pass a caret that lies within value.
  const ui::TScopedValue typing(FTyping, true);
  FCaret = caret;
  FSelLength = 0;
  // Edited text belongs to no item, even if it happens to equal one.
  FItemIndex = -1;
  SetText(value);
}

void TfrxCustomComboBox::SetSelStart(Integer value) {
  FCaret = std::clamp<Integer>(value, 0, static_cast<Integer>(Text().size()));
  // Since this ends the selection, a caller that wants one sets SelStart before SelLength.
  FSelLength = 0;
  Invalidate();
}

void TfrxCustomComboBox::SetSelLength(Integer value) {
  // The selection runs forward from the caret and stops at the end of the text: 5 units with the
  // caret at 3 cut a request for 10 down to 2. The upper bound stays valid only while the caret
  // lies within the text.
  FSelLength = std::clamp<Integer>(value, 0, static_cast<Integer>(Text().size()) - FCaret);
  Invalidate();
}

void TfrxCustomComboBox::SelectAll() {
  // The caret moves first, because SetSelLength measures the room left from it.
  FCaret = 0;
  SetSelLength(static_cast<Integer>(Text().size()));
}

String TfrxCustomComboBox::SelText() const {
  return Text().substr(static_cast<std::size_t>(FCaret), static_cast<std::size_t>(FSelLength));
}

bool TfrxCustomComboBox::deleteSelection() {
  if (FSelLength == 0) return false;
  // With the caret at 1 and three units selected, abcdef becomes aef and the caret stays at 1.
  // ReadOnly is not tested here; the callers do that.
  typed(String(Text()).erase(static_cast<std::size_t>(FCaret), static_cast<std::size_t>(FSelLength)), FCaret);
  return true;
}

void TfrxCustomComboBox::insertAtCaret(const String& text) {
  // Without a selection the replaced length is 0, which makes this a plain insertion. Text that
  // would pass the limit is refused as a whole, not cut to fit, and then caret and selection stay
  // as they were.
  String value = Text();
  value.replace(static_cast<std::size_t>(FCaret), static_cast<std::size_t>(FSelLength), text);
  // Text the program set beyond the limit may still be shortened.
  if (maxLength_ > 0 && static_cast<Integer>(value.size()) > maxLength_ && value.size() > Text().size()) return;
  typed(value, FCaret + static_cast<Integer>(text.size()));
}

bool TfrxCustomComboBox::IsEditingKey(rtl::Word key, rtl::TShiftState shift) const {
  if (shift.Contains(rtl::ssAlt)) return false;
  // With Ctrl only these letters are claimed, so Ctrl with an arrow key is left to others, just as
  // DoKeyDown leaves it.
  if (shift.Contains(rtl::ssCtrl)) return key == 'A' || key == 'C' || key == 'V' || key == 'X' || key == 'Z';
  return key == ui::VK_LEFT || key == ui::VK_RIGHT || key == ui::VK_HOME || key == ui::VK_END ||
         key == ui::VK_BACK || key == ui::VK_DELETE;
}

// The 3 is the left edge of the edit part in Paint; the two must change together.
Integer TfrxCustomComboBox::positionAt(Integer x) const { return ui::CaretAtX(*Font(), Text(), x - 3); }

void TfrxCustomComboBox::DblClick() {
  ui::TCustomControl::DblClick();
  // A negative value means the last press hit the button, so a double click there selects no word.
  if (pressedAt_ < 0) return;
  const ui::TTextSpan word = ui::WordAt(Text(), pressedAt_);
  FCaret = word.start;
  SetSelLength(word.length);
}

void TfrxCustomComboBox::TripleClick() {
  if (pressedAt_ >= 0) SelectAll();
}

void TfrxCustomComboBox::DoEnter() {
  ui::TCustomControl::DoEnter();
  // Caret, selection and the hot look depend on the focus, so gaining or losing it needs a
  // repaint.
  Invalidate();
}

void TfrxCustomComboBox::DoExit() {
  ui::TCustomControl::DoExit();
  Invalidate();
}

void TfrxCustomComboBox::SetDroppedDown(bool value) {
  // From here on, closing implies that a form exists and opening that none does.
  if (value == DroppedDown()) return;
  if (!value) {
    // Closing the window hides it and frees it later; listClosed follows from its OnClose.
    FListForm->Close();
    return;
  }
  auto* form = ui::TCustomForm::CreateNew<TfrxPopupForm>(this);
  const TRect bounds = ListBounds();
  form->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
  form->SetKeyPreview(true);
  FListForm = form;
  // The form owns the list, which is therefore freed with it and never by the box.
  FList = new TfrxComboList(form, *this);
  FList->SetParent(form);
  FList->SetAlign(ui::alClient);
  // The highlight is set after bounds and alignment, since scrolling it into view depends on the
  // list's height.
  FList->SetItemIndex(FItemIndex);
  // The arrow keys move the highlight, Enter picks it, Escape closes; the box keeps the
  // keyboard's other keys while its list is open.
  form->OnKeyDown = [this](rtl::TObject*, rtl::Word& key, rtl::TShiftState) {
    // The form is freed some time after closing, so a late key can arrive when the list is already
    // gone.
    if (FList == nullptr) return;
    const Integer count = FItems->Count();
    // The highlight stops at both ends instead of wrapping round, and the box's own index changes
    // only on Enter.
    if (key == ui::VK_DOWN && FList->ItemIndex() + 1 < count) FList->SetItemIndex(FList->ItemIndex() + 1);
    else if (key == ui::VK_UP && FList->ItemIndex() > 0) FList->SetItemIndex(FList->ItemIndex() - 1);
    else if (key == ui::VK_RETURN) listPicked(FList->ItemIndex());
    else if (key == ui::VK_ESCAPE) listPicked(-1);
    else return;
    key = 0;
  };
  // The pop-up's own close handler is kept and runs first; the box then clears its pointers in
  // listClosed.
  const rtl::TCloseEvent close = form->OnClose;
  form->OnClose = [this, close](rtl::TObject* sender, rtl::TCloseAction& action) {
    if (close) close(sender, action);
    listClosed();
  };
  // This handler is kept too but runs last: it may close the list and clear FListForm, after which
  // the loss of activation could no longer be noted.
  const rtl::TNotifyEvent deactivate = form->OnDeactivate;
  form->OnDeactivate = [this, deactivate](rtl::TObject* sender) {
    // Only a list still open is closed by losing the activation (a picked one hides first).
    if (FListForm != nullptr) {
      FClosedByDeactivation = true;
      FClosedAt = ui::InputTickCount();
    }
    if (deactivate) deactivate(sender);
  };
  // The handler runs with the list built but not yet shown, and after its bounds were measured:
  // items added here appear in the list but do not make the window taller.
  if (OnDropDown) OnDropDown(this);
  form->Show();
  Invalidate();
}

void TfrxCustomComboBox::listClosed() {
  ui::TCustomForm* form = FListForm;
  // A second close notification finds nothing, so OnCloseUp fires once for each opening.
  if (form == nullptr) return;
  // The pointers are cleared before Hide, because hiding takes the activation away and the
  // OnDeactivate handler would otherwise count a pick or Escape as a close by deactivation.
  FListForm = nullptr;
  FList = nullptr;
  // Hidden at once, so that the window that opened it takes the activation back now.
  form->Hide();
  Invalidate();
  if (OnCloseUp) OnCloseUp(this);
}

void TfrxCustomComboBox::listPicked(Integer index) {
  // Closing comes before selecting, so OnCloseUp fires before OnChange and an OnChange handler
  // finds the list closed.
  if (DroppedDown()) FListForm->Close();
  if (index >= 0) Select(index);
}

void TfrxCustomComboBox::MouseDown(rtl::TMouseButton button, rtl::TShiftState shift, Integer x, Integer y) {
  ui::TCustomControl::MouseDown(button, shift, x, y);
  if (button != rtl::mbLeft) return;
  // At width 100 the edit part takes x below 86 and the button the rest, the same column where
  // PaintFlat starts the button.
  if (x < Width() - kButtonWidth - 3) {
    pressedAt_ = positionAt(x);
    SetSelStart(pressedAt_);
    return;
  }
  // Tells DblClick and TripleClick that this press was not in the text.
  pressedAt_ = -1;
  // The press that closed the list by taking its window's activation away only closes it.
  const bool justClosed = FClosedByDeactivation && ui::InputTickCount() - FClosedAt <= kReopenGuard;
  // The mark serves one press only. If the list closed at tick 5000, a press at 5080 is swallowed,
  // while one at 5101 opens the list again.
  FClosedByDeactivation = false;
  if (!justClosed) SetDroppedDown(!DroppedDown());
}

void TfrxCustomComboBox::selectKeepingCaret(Integer index) {
  // Select puts the caret at the end by way of TextChanged, so it is saved and restored, cut to
  // the new text: caret 5 becomes 3 when the new item has 3 units.
  const Integer caret = FCaret;
  Select(index);
  FCaret = std::min(caret, static_cast<Integer>(Text().size()));
}

void TfrxCustomComboBox::DoKeyDown(rtl::Word& key, rtl::TShiftState shift) {
  const auto length = static_cast<Integer>(Text().size());
  // Ctrl together with Alt is how AltGr arrives on Windows keyboards, so it is not taken for a
  // Ctrl shortcut.
  if (shift.Contains(rtl::ssCtrl) && !shift.Contains(rtl::ssAlt)) {
    if (key == 'A') SelectAll();
    // Copy, cut, paste and undo are the edit part's keys too, though it offers none of them yet.
    else if (key != 'C' && key != 'X' && key != 'V' && key != 'Z') return;
    // A zeroed key counts as handled; the other Ctrl keys returned above with theirs intact.
    key = 0;
    return;
  }
  switch (key) {
    case ui::VK_F4: SetDroppedDown(!DroppedDown()); break;
    case ui::VK_DOWN:
      // Without Alt the next item is taken; from -1 that is item 0, and at the last item nothing
      // moves.
      if (shift.Contains(rtl::ssAlt)) SetDroppedDown(true);
      else if (FItemIndex + 1 < FItems->Count()) selectKeepingCaret(FItemIndex + 1);
      break;
    case ui::VK_UP:
      if (FItemIndex > 0) selectKeepingCaret(FItemIndex - 1);
      break;
    // A selection collapses to its near end instead of the caret moving: with the caret at 1 and 3
    // units selected, Left gives 1 and Right gives 4. Steps past either end are clamped in
    // SetSelStart.
    case ui::VK_LEFT: SetSelStart(FSelLength > 0 ? FCaret : FCaret - 1); break;
    case ui::VK_RIGHT: SetSelStart(FSelLength > 0 ? FCaret + FSelLength : FCaret + 1); break;
    case ui::VK_HOME: SetSelStart(0); break;
    case ui::VK_END: SetSelStart(length); break;
    case ui::VK_DELETE:
      // Removing a selection is the whole action, so no further unit is deleted. A read-only box
      // still consumes the key.
      if (FReadOnly || deleteSelection()) break;
      if (FCaret < length) typed(String(Text()).erase(static_cast<std::size_t>(FCaret), 1), FCaret);
      break;
    // Other keys go on untouched, Backspace among them, which DoKeyPress handles as a character.
    default: return;
  }
  key = 0;
  Invalidate();
}

void TfrxCustomComboBox::DoKeyPress(rtl::Char& key) {
  // Enter, Escape and Tab are the form's (and the OnKeyPress handler's).
  if (key != u'\b' && key < u' ') return;
  // The character is consumed before ReadOnly is tested, so a read-only box swallows typing as
  // well.
  const rtl::Char typedKey = key;
  key = 0;
  if (FReadOnly) return;
  if (typedKey == u'\b') {
    if (!deleteSelection() && FCaret > 0)
      typed(String(Text()).erase(static_cast<std::size_t>(FCaret - 1), 1), FCaret - 1);
    return;
  }
  insertAtCaret(String(1, typedKey));
}

void TfrxCustomComboBox::Paint() {
  using namespace graphics;
  TCanvas& canvas = *Canvas();
  const TfrxComboLook look = Look();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect({0, 0, Width(), Height()});
  PaintFlat(canvas, look);
  // The edit part: inside the frame, left of the button.
  const TRect edit{3, 3, Width() - kButtonWidth - 5, Height() - 3};
  // A box up to 19 pixels wide or 6 high has no room for text and shows only its frame and button.
  if (edit.Right <= edit.Left || edit.Bottom <= edit.Top) return;
  canvas.Brush().SetColor(look == clkDisabled ? clBtnFace : Color());
  canvas.Font().SetColor(look == clkDisabled ? clGrayText : Font()->Color());
  const Integer top = edit.Top + (edit.Bottom - edit.Top - canvas.TextHeight(u"0")) / 2;
  canvas.ExtTextOut(edit.Left, top, ETO_CLIPPED | ETO_OPAQUE, &edit, Text());
  // The selected piece is drawn over the plain text at the same height, and the early return
  // leaves out the caret while it shows.
  if (Focused() && FSelLength > 0) {
    const Integer from = edit.Left + canvas.TextWidth(Text().substr(0, static_cast<std::size_t>(FCaret)));
    const String selected = SelText();
    const TRect marked{from, edit.Top, std::min<Integer>(edit.Right, from + canvas.TextWidth(selected)), edit.Bottom};
    canvas.Brush().SetColor(clHighlight);
    canvas.Font().SetColor(clHighlightText);
    canvas.ExtTextOut(from, top, ETO_CLIPPED | ETO_OPAQUE, &marked, selected);
    return;
  }
  if (Focused() && !DroppedDown()) {
    // The limit keeps the caret on the last visible column when the text is wider than the edit
    // part.
    const Integer x = std::min(edit.Right - 1, edit.Left + canvas.TextWidth(Text().substr(0, static_cast<std::size_t>(FCaret))));
    canvas.Pen().SetColor(Font()->Color());
    canvas.MoveTo(x, edit.Top);
    canvas.LineTo(x, edit.Bottom);
  }
}

void TfrxComboBox::DefinePublished(rtl::TPublishedTable& table) {
  // The defaults repeat the starting values from the constructor and the field initialisers, such
  // as 8 rows and index -1; change both together.
  table.Republish(u"TabStop").Default(true);
  table.Republish(u"Color").Default(graphics::clWindow);
  VELMORA_PROPERTY(table, TfrxComboBox, DropDownCount).Default(8);
  VELMORA_PROPERTY(table, TfrxComboBox, Items);
  // Items stands ahead of this entry: an index applied while the list is still empty would turn
  // into -1.
  VELMORA_PROPERTY(table, TfrxComboBox, ItemIndex).Default(-1);
  // No default is given, since the starting height comes from the font.
  VELMORA_PROPERTY(table, TfrxComboBox, ItemHeight);
  VELMORA_PROPERTY(table, TfrxComboBox, Sorted).Default(false);
  VELMORA_PROPERTY(table, TfrxComboBox, MaxLength).Default(0);
  VELMORA_PROPERTY(table, TfrxComboBox, Text);
  VELMORA_PROPERTY(table, TfrxComboBox, ListWidth).Default(0);
  VELMORA_PROPERTY(table, TfrxComboBox, ReadOnly).Default(false);
  VELMORA_EVENT(table, TfrxComboBox, OnChange);
  VELMORA_EVENT(table, TfrxComboBox, OnDropDown);
  VELMORA_EVENT(table, TfrxComboBox, OnCloseUp);
}

graphics::TColor BlendColors(graphics::TColor c1, graphics::TColor c2, Integer a) {
  const auto rgb1 = static_cast<std::uint32_t>(graphics::ColorToRGB(c1));
  const auto rgb2 = static_cast<std::uint32_t>(graphics::ColorToRGB(c2));
  // The scale switches at 100: 99 means 99 percent of c1, but 100 means 100 of 1000, a tenth.
  const std::uint32_t b = a < 100 ? 100 : 1000;
  const auto weight = static_cast<std::uint32_t>(std::clamp<Integer>(a, 0, static_cast<Integer>(b)));
  std::uint32_t result = 0;
  for (const int shift : {0, 8, 16}) {
    // Adding b / 2 rounds to nearest: with a = 30, channels 0 and 255 give (0 + 17850 + 50) / 100
    // = 179. The clamped weight keeps the result within 0 to 255.
    const std::uint32_t channel = (((rgb1 >> shift) & 0xFF) * weight + ((rgb2 >> shift) & 0xFF) * (b - weight) + b / 2) / b;
    result |= channel << shift;
  }
  return static_cast<graphics::TColor>(result);
}

TfrxComboLook TfrxCustomComboBox::Look() const {
  // The first match wins, so a disabled parent outranks an open list, and an open list outranks
  // focus and pointer.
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
    // This covers the box's own colour, which Paint has already filled in.
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect({0, 0, w, h});
    canvas.Brush().SetColor(clBtnShadow);
    canvas.FrameRect({0, 0, w, h});
  } else {
    canvas.Brush().SetColor(look == clkNormal ? clBtnFace : clHighlight);
    canvas.FrameRect({0, 0, w, h});
    canvas.Brush().SetColor(clWindow);
    canvas.FrameRect({1, 1, w - 1, h - 1});
    // The right line of this inner frame falls on the button's first column, so the button has to
    // be painted after it.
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
  // At 100 by 21 pixels this gives x = 90 and y = 9. LineTo leaves out its end point, so the three
  // lines are 5, 3 and 1 pixels long.
  const Integer x = kButtonWidth / 2 + w - kButtonWidth - 4;
  const Integer y = (h - 4) / 2 + 1;
  for (Integer i = 0; i < 3; ++i) {
    canvas.MoveTo(x + i, y + i);
    canvas.LineTo(x + 5 - i, y + i);
  }
}

graphics::TPoint TfrxCustomComboBox::screenOrigin() const {
  graphics::TPoint origin{0, 0};
  // Each Left and Top is relative to the parent, so the sum up to the topmost control gives the
  // place on the screen.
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
  // An empty list or a count of 0 or less still gets one row, so the window never shrinks to its
  // frame.
  const Integer rows = FDropDownCount <= 0 || count == 0 ? 1 : std::min(FDropDownCount, count);
  const Integer height = ItemHeight() * rows + 2;
  const Integer width = FListWidth != 0 ? FListWidth : Width();
  const Integer below = top + Height();
  // An exact fit stays below. On a screen 600 high, a box at 560 with height 21 and eight 16-pixel
  // rows would reach 581 + 130 = 711, so the list runs from 430 to 560.
  if (below + height > ui::Screen().Height()) return TRect{left, top - height, left + width, top};
  return TRect{left, below, left + width, below + height};
}

// A list below starts at the box's bottom edge, so a top above the box's own top means it was
// flipped.
bool TfrxCustomComboBox::UpDropdown() const { return ListBounds().Top < screenOrigin().Y; }

TfrxTBPanel::TfrxTBPanel(rtl::TComponent* owner) : ui::TPanel(owner) {
  SetAlign(ui::alLeft);
  SetWidth(8);
  SetHeight(8);
}

void TfrxTBPanel::SetParent(ui::TWinControl* parent) {
  ui::TPanel::SetParent(parent);
  // A null parent or one that is no panel fails the cast and leaves the alignment as it was.
  if (dynamic_cast<ui::TPanel*>(parent) == nullptr) return;
  // The parent's alignment is read only at this moment; if the bar is docked to another side
  // later, the panel does not follow by itself.
  const bool vertical = parent->Align() == ui::alLeft || parent->Align() == ui::alRight;
  SetAlign(vertical ? ui::alTop : ui::alLeft);
}

}  // namespace velmora::report
