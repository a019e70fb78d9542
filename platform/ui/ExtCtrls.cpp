/*
 * Draws bevelled panels and pictures, passes painting on to a handler, and keeps a set of radio
 * buttons in step with a list of strings. A change of that list runs rebuild, which frees the old
 * buttons, makes new ones, places them with arrange and checks one through SetItemIndex. A click
 * comes back through buttonClicked, which records the index and moves the tab stop before the
 * group's own click is reported. The flag updating_ separates the two directions: while
 * SetItemIndex checks buttons itself, buttonClicked returns at once.
 */
#include "platform/ui/ExtCtrls.h"

#include <algorithm>

namespace velmora::ui {

using namespace velmora::rtl;

// --- TPanel, TImage, TPaintBox -------------------------------------------------------

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) {}

void TPanel::SetBevelOuter(TPanelBevel value) {
  bevelOuter_ = value;
  Invalidate();
}

void TPanel::SetBevelWidth(Integer value) {
  // Raises anything below 1 to 1, so a raised or lowered panel has at least one ring to draw.
  bevelWidth_ = std::max<Integer>(value, 1);
  Invalidate();
}

void TPanel::Paint() {
  if (bevelOuter_ != bvRaised && bevelOuter_ != bvLowered) return;
  TCanvas& canvas = *Canvas();
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  const TColor light = bevelOuter_ == bvRaised ? graphics::clBtnHighlight : graphics::clBtnShadow;
  const TColor dark = bevelOuter_ == bvRaised ? graphics::clBtnShadow : graphics::clBtnHighlight;
  // Ring by ring from the outside: the light sides first, the dark ones over their corners.
  for (Integer ring = 0; ring < bevelWidth_; ++ring) {
    // Each ring lies one pixel further in. On a panel 100 wide and 50 high, ring 1 has right 99
    // and bottom 49, so its lower edge is row 48 and its right edge column 98.
    const Integer right = Width() - ring;
    const Integer bottom = Height() - ring;
    canvas.Brush().SetColor(light);
    canvas.FillRect({ring, ring, right, ring + 1});
    canvas.FillRect({ring, ring, ring + 1, bottom});
    canvas.Brush().SetColor(dark);
    canvas.FillRect({ring, bottom - 1, right, bottom});
    canvas.FillRect({right - 1, ring, right, bottom});
  }
}

void TPanel::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TPanel, Caption);
  VELMORA_PROPERTY(table, TPanel, BevelOuter).Default(bvNone);
  VELMORA_PROPERTY(table, TPanel, BevelWidth).Default(1);
}

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<graphics::TPicture>()) {
  picture_->OnChange = [this](TObject*) { Invalidate(); };
}

// The handler holds a pointer to this control. Taking it off first keeps a late change of the
// picture from calling Invalidate on a control already being destroyed.
TImage::~TImage() { picture_->OnChange = nullptr; }

void TImage::SetStretch(bool value) {
  if (value == stretch_) return;
  stretch_ = value;
  Invalidate();
}

void TImage::Paint() {
  const graphics::TGraphic* graphic = picture_->Graphic();
  if (graphic == nullptr) return;
  if (stretch_) Canvas()->StretchDraw(ClientRect(), *graphic);
  else Canvas()->Draw(0, 0, *graphic);
}

void TImage::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TImage, Picture);
  VELMORA_PROPERTY(table, TImage, Stretch).Default(false);
}

TPaintBox::TPaintBox(TComponent* owner) : TGraphicControl(owner) {}

void TPaintBox::Paint() {
  if (OnPaint) OnPaint(this);
}

void TPaintBox::DefinePublished(TPublishedTable& table) { VELMORA_EVENT(table, TPaintBox, OnPaint); }

// --- TRadioGroup ---------------------------------------------------------------------

TRadioGroup::TRadioGroup(TComponent* owner) : TGroupBox(owner), items_(std::make_unique<TStringList>()) {
  items_->OnChange = [this](TObject*) { rebuild(); };
}

TRadioGroup::~TRadioGroup() { items_->OnChange = nullptr; }

void TRadioGroup::rebuild() {
  // The buttons are the group's own: owned by it, so never stored with the form.
  for (TRadioButton* button : buttons_) TObject::Free(button);
  buttons_.clear();
  for (Integer i = 0; i < items_->Count(); ++i) {
    auto* button = new TRadioButton(this);
    button->SetCaption(items_->Strings(i));
    button->OnClick = TNotifyEvent(this, &TRadioGroup::buttonClicked);
    button->SetParent(this);
    buttons_.push_back(button);
  }
  // A shorter list can leave the old index without a button: with index 4 and only 3 lines left,
  // nothing stays checked. An index still in range survives, though the line behind it may be
  // another one.
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  arrange();
  SetItemIndex(itemIndex_);
}

void TRadioGroup::arrange() {
  if (buttons_.empty()) return;
  const auto count = static_cast<Integer>(buttons_.size());
  // Rounds up, so 7 buttons in 3 columns give 3 rows. Columns fill from top to bottom: button 5
  // goes to column 5 / 3 = 1, row 5 % 3 = 2.
  const Integer rows = (count + columns_ - 1) / columns_;
  // Room for the caption at the top, as the group box draws it.
  const Integer top = 16, inner = std::max(0, Height() - top - 4);
  const Integer columnWidth = std::max(0, (Width() - 16) / columns_);
  const Integer rowHeight = rows > 0 ? inner / rows : 0;
  for (Integer i = 0; i < count; ++i) {
    buttons_[static_cast<std::size_t>(i)]->SetBounds(8 + (i / rows) * columnWidth, top + (i % rows) * rowHeight,
                                                     columnWidth, rowHeight);
  }
}

void TRadioGroup::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  TGroupBox::SetBounds(left, top, width, height);
  arrange();
}

void TRadioGroup::SetItemIndex(Integer value) {
  // Falls back to none without raising, unlike Buttons, which raises for an index out of range.
  if (value < -1 || value >= static_cast<Integer>(buttons_.size())) value = -1;
  itemIndex_ = value;
  updating_ = true;
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->SetChecked(static_cast<Integer>(i) == value);
  updating_ = false;
  updateTabStops();
}

void TRadioGroup::updateTabStops() {
  // Tab reaches the group once: at its checked button, or its first when none is.
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->SetTabStop(static_cast<Integer>(i) == std::max<Integer>(itemIndex_, 0));
  }
}

void TRadioGroup::SetColumns(Integer value) {
  if (value < 1 || value > 16) throw EInvalidOperation(u"Columns must be between 1 and 16");
  columns_ = value;
  arrange();
}

TRadioButton* TRadioGroup::Buttons(Integer index) const {
  if (index < 0 || index >= static_cast<Integer>(buttons_.size())) {
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  }
  return buttons_[static_cast<std::size_t>(index)];
}

void TRadioGroup::buttonClicked(TObject* sender) {
  if (updating_) return;
  const auto found = std::find(buttons_.begin(), buttons_.end(), sender);
  // The index and the tab stops are brought up to date before Click, so a handler reading
  // ItemIndex sees the new choice.
  itemIndex_ = static_cast<Integer>(found - buttons_.begin());
  updateTabStops();
  Click();
}

void TRadioGroup::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TRadioGroup, Columns).Default(1);
  // Items stands before ItemIndex because SetItemIndex turns an index without a button into -1:
  // the buttons have to exist when a stored index is set.
  VELMORA_PROPERTY(table, TRadioGroup, Items);
  VELMORA_PROPERTY(table, TRadioGroup, ItemIndex).Default(-1);
}

// --- TTimer --------------------------------------------------------------------------

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() = default;

void TTimer::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TTimer, Enabled).Default(true);
  VELMORA_PROPERTY(table, TTimer, Interval).Default(1000);
  VELMORA_EVENT(table, TTimer, OnTimer);
}

}  // namespace velmora::ui
