// The up-down arrows and the page control with its tab sheets.

#include <algorithm>

#include "platform/rtl/Numbers.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"

namespace velmora::ui {

using namespace velmora::rtl;

// --- TUpDown -------------------------------------------------------------------------

TUpDown::TUpDown(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 17, 21); }

// Storing a new limit runs the current position through SetPosition again, so a value now outside
// the range is pulled in and the associate's text follows.
void TUpDown::SetMin(Integer value) {
  min_ = value;
  SetPosition(position_);
}

void TUpDown::SetMax(Integer value) {
  max_ = value;
  SetPosition(position_);
}

void TUpDown::SetPosition(Integer value) {
  // std::clamp needs its low bound not above its high one, so the limits are sorted first. With
  // min_ 200 and max_ 100 the range is 100 to 200, which keeps Min and Max settable in either
  // order.
  position_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  if (associate_ != nullptr) associate_->SetText(IntToStr(position_));
  Invalidate();
}

// The old associate's free notification is dropped before the pointer changes, and the new one is
// registered so that Notification can clear it. The closing SetPosition overwrites the associate's
// text with the current position.
void TUpDown::SetAssociate(TWinControl* value) {
  if (associate_ != nullptr) associate_->RemoveFreeNotification(this);
  associate_ = value;
  if (associate_ == nullptr) return;
  associate_->FreeNotification(this);
  // The arrows stand at the right edge of the control they step.
  if (associate_->Parent() != nullptr && Parent() == nullptr) SetParent(associate_->Parent());
  // An associate at Left 10 with Width 80 puts the arrows at 90, with its top and height. This is
  // worked out once here and does not follow later moves of the associate.
  SetBounds(associate_->Left() + associate_->Width(), associate_->Top(), Width(), associate_->Height());
  SetPosition(position_);
}

void TUpDown::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  // SetPosition and Step use associate_ whenever it is not null, so it must be cleared before the
  // component is gone.
  if (operation == opRemove && component == associate_) associate_ = nullptr;
}

void TUpDown::Step(bool up) {
  if (associate_ != nullptr) {
    // What the user typed into the associate is where the step starts; anything else
    // keeps the last position.
    Integer typed = 0;
    if (TryStrToInt(associate_->Text(), typed)) position_ = typed;
  }
  // Taken after the typed number is adopted, so OnChange compares with what the user saw. With Max
  // 100, typing 250 and stepping up gives 251, clamped to 100, and fires OnChange; stepping up
  // from 100 fires only OnClick.
  const Integer previous = position_;
  SetPosition(position_ + (up ? increment_ : -increment_));
  if (position_ != previous && OnChange) OnChange(this);
  if (OnClick) OnClick(this);
}

void TUpDown::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  // With a height of 21 the split is at 10: y 0 to 9 steps up, 10 and below steps down.
  if (button == rtl::mbLeft) Step(y < Height() / 2);
}

void TUpDown::DoKeyDown(Word& key, TShiftState shift) {
  if (key == VK_UP || key == VK_DOWN) {
    Step(key == VK_UP);
    // A zero key marks the keystroke as used up.
    key = 0;
    return;
  }
  TCustomControl::DoKeyDown(key, shift);
}

void TUpDown::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Brush().SetColor(Color());
  canvas.Pen().SetColor(graphics::clBtnShadow);
  const Integer half = Height() / 2;
  canvas.Rectangle(0, 0, Width(), half);
  canvas.Rectangle(0, half, Width(), Height());
  canvas.Brush().SetColor(EnabledInParents() ? graphics::clBtnText : graphics::clGrayText);
  canvas.Pen().SetColor(canvas.Brush().Color());
  const Integer middle = Width() / 2;
  canvas.Polygon({{middle - 3, half - 4}, {middle + 3, half - 4}, {middle, half - 7}});
  canvas.Polygon({{middle - 3, half + 4}, {middle + 3, half + 4}, {middle, half + 7}});
}

void TUpDown::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TUpDown, Min).Default(0);
  VELMORA_PROPERTY(table, TUpDown, Max).Default(100);
  VELMORA_PROPERTY(table, TUpDown, Increment).Default(1);
  VELMORA_PROPERTY(table, TUpDown, Position).Default(0);
  VELMORA_EVENT(table, TUpDown, OnChange);
}

// --- TTabSheet -----------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {}

// The page control holds a plain pointer to this sheet, so the sheet takes itself out of the list
// and lets another page become active.
TTabSheet::~TTabSheet() {
  if (pageControl_ != nullptr) pageControl_->removePage(this);
}

void TTabSheet::SetPageControl(TPageControl* value) { SetParent(value); }

// The type check comes first, so a refused parent changes nothing. The old page control then
// forgets the sheet before the parent link moves, and the new one lists it only once it is a
// child. Setting the same page control again adds no second entry.
void TTabSheet::SetParent(TWinControl* parent) {
  auto* pages = dynamic_cast<TPageControl*>(parent);
  if (parent != nullptr && pages == nullptr) {
    throw EInvalidOperation(u"Tab sheet '" + Name() + u"' can only be placed in a page control");
  }
  if (pageControl_ != nullptr && pageControl_ != pages) pageControl_->removePage(this);
  TWinControl::SetParent(parent);
  if (pages != nullptr && pageControl_ != pages) pages->insertPage(this);
}

Integer TTabSheet::PageIndex() const {
  if (pageControl_ == nullptr) return -1;
  const auto& pages = pageControl_->pages_;
  return static_cast<Integer>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

// Only the tab is affected: the sheet keeps its page index and, if it was the active page, stays
// active.
void TTabSheet::SetTabVisible(bool value) {
  tabVisible_ = value;
  if (pageControl_ != nullptr) pageControl_->Invalidate();
}

// The caption's width sets the width of its tab and shifts the tabs after it, so the whole page
// control is repainted.
void TTabSheet::TextChanged() {
  if (pageControl_ != nullptr) pageControl_->Invalidate();
}

void TTabSheet::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TTabSheet, Caption);
  VELMORA_PROPERTY(table, TTabSheet, TabVisible).Default(true);
}

// --- TPageControl --------------------------------------------------------------------

TPageControl::TPageControl(TComponent* owner) : TCustomControl(owner) { SetTabStop(true); }

TPageControl::~TPageControl() {
  // Sheets may outlive the page control; with the link cleared their destructors do not call
  // removePage on it.
  for (TTabSheet* page : pages_) page->pageControl_ = nullptr;
}

TTabSheet* TPageControl::Pages(Integer index) const {
  if (index < 0 || index >= PageCount()) {
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  }
  return pages_[static_cast<std::size_t>(index)];
}

// The back pointer and the list entry must be in place before SetActivePage, which rejects foreign
// pages and walks pages_. The first sheet becomes active, later ones start hidden.
void TPageControl::insertPage(TTabSheet* page) {
  page->pageControl_ = this;
  pages_.push_back(page);
  placePage(page);
  if (activePage_ == nullptr) {
    SetActivePage(page);
  } else {
    page->SetVisible(false);
  }
  Invalidate();
}

void TPageControl::removePage(TTabSheet* page) {
  page->pageControl_ = nullptr;
  // Erased before a successor is picked, or front() could return the leaving page, which
  // SetActivePage would refuse because its link is already null.
  std::erase(pages_, page);
  if (activePage_ == page) {
    activePage_ = nullptr;
    if (!pages_.empty()) SetActivePage(pages_.front());
  }
  Invalidate();
}

void TPageControl::placePage(TTabSheet* page) {
  // Leaves a two pixel margin inside the frame below the tabs; a 200 wide control gives a 196 wide
  // page. The floor of 0 keeps a very small control from producing negative sizes.
  page->SetBounds(2, kTabHeight + 2, std::max(0, Width() - 4), std::max(0, Height() - kTabHeight - 4));
}

void TPageControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  TCustomControl::SetBounds(left, top, width, height);
  for (TTabSheet* page : pages_) placePage(page);
}

// Null is accepted and hides all pages. No event is raised here; OnChanging and OnChange come from
// MouseDown.
void TPageControl::SetActivePage(TTabSheet* page) {
  if (page != nullptr && page->pageControl_ != this) {
    throw EInvalidOperation(u"Tab sheet '" + page->Name() + u"' is not on this page control");
  }
  activePage_ = page;
  for (TTabSheet* each : pages_) each->SetVisible(each == page);
  Invalidate();
}

Integer TPageControl::ActivePageIndex() const { return activePage_ != nullptr ? activePage_->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(Integer value) {
  // An index out of range leaves no page active, whereas Pages throws for it.
  SetActivePage(value >= 0 && value < PageCount() ? pages_[static_cast<std::size_t>(value)] : nullptr);
}

// Widths add up from the left, skipping hidden tabs. Captions 30 and 40 wide give tabs from 2 to
// 48 and from 48 to 104. A hidden or unknown index yields an empty rectangle, which IndexOfTabAt
// cannot hit and Paint skips.
TRect TPageControl::TabRect(Integer index) const {
  Integer left = 2;
  for (Integer i = 0; i < PageCount(); ++i) {
    const TTabSheet* page = pages_[static_cast<std::size_t>(i)];
    if (!page->TabVisible()) continue;
    const Integer width = Canvas()->TextWidth(page->Caption()) + 16;
    if (i == index) return {left, 0, left + width, kTabHeight};
    left += width;
  }
  return {};
}

Integer TPageControl::IndexOfTabAt(Integer x, Integer y) const {
  for (Integer i = 0; i < PageCount(); ++i) {
    const TRect tab = TabRect(i);
    if (x >= tab.Left && x < tab.Right && y >= tab.Top && y < tab.Bottom) return i;
  }
  return -1;
}

void TPageControl::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  const Integer index = IndexOfTabAt(x, y);
  if (button != rtl::mbLeft || index < 0 || index == ActivePageIndex()) return;
  bool allow = true;
  // The handler can veto the switch through allow while the old page is still active.
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return;
  SetActivePageIndex(index);
  if (OnChange) OnChange(this);
}

void TPageControl::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  canvas.Pen().SetColor(graphics::clBtnShadow);
  canvas.Brush().SetStyle(graphics::bsClear);
  canvas.Rectangle(0, kTabHeight, Width(), Height());
  for (Integer i = 0; i < PageCount(); ++i) {
    const TRect tab = TabRect(i);
    if (tab.Width() == 0) continue;
    const bool active = i == ActivePageIndex();
    canvas.Brush().SetStyle(graphics::bsSolid);
    canvas.Brush().SetColor(active ? Color() : graphics::clBtnShadow);
    // The active tab reaches one pixel lower to cover the frame line beneath it, so it looks
    // joined to the page; the others start two pixels lower.
    canvas.Rectangle(tab.Left, tab.Top + (active ? 0 : 2), tab.Right, tab.Bottom + (active ? 1 : 0));
    canvas.Brush().SetStyle(graphics::bsClear);
    canvas.TextOut(tab.Left + 8, tab.Top + 4, pages_[static_cast<std::size_t>(i)]->Caption());
  }
}

void TPageControl::DefinePublished(TPublishedTable& table) {
  // Matches the SetTabStop(true) in the constructor, since TWinControl declares false as the
  // default.
  table.Republish(u"TabStop").Default(true);
  VELMORA_EVENT(table, TPageControl, OnChange);
}

}  // namespace velmora::ui
