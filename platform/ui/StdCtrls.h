#pragma once
// The standard controls: labels, edits, memos, buttons, check and radio buttons, group
// boxes, combo and list boxes. Typing goes through the keys the form routes here
// (KeyPress inserts, KeyDown moves the caret), so what a backend's widget shows is the
// control's state, never the other way round.

#include <algorithm>
#include <memory>

#include "platform/rtl/StringList.h"
#include "platform/ui/Controls.h"

namespace velmora::ui {

class TLabel : public TGraphicControl {
  VELMORA_CLASS(TLabel, TGraphicControl)

 public:
  explicit TLabel(TComponent* owner);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  TControlKind ControlKind() const override { return TControlKind::Label; }

  static void DefinePublished(rtl::TPublishedTable& table);

 private:
  TAlignment alignment_ = taLeftJustify;
  bool wordWrap_ = false;
};

// A stretch of text: where it starts and how many UTF-16 units it holds.
struct TTextSpan {
  Integer start = 0;
  Integer length = 0;
  bool operator==(const TTextSpan&) const = default;
};
// What a double click selects around a caret position: the run of letters, digits and
// underscores the position touches, else the one character after it.
TTextSpan WordAt(const String& text, Integer position);
// The line (without its line break) that holds a caret position.
TTextSpan LineAt(const String& text, Integer position);
// The caret position nearest a distance from the start of a line of text in a font.
Integer CaretAtX(TFont& font, const String& line, Integer x);

class TEdit : public TWinControl {
  VELMORA_CLASS(TEdit, TWinControl)

 public:
  explicit TEdit(TComponent* owner);

  // Shown instead of every character when not #0; Text keeps what was typed.
  Char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(Char value);
  // What the box shows.
  String DisplayText() const;
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  // Typed characters other than digits are refused.
  bool NumbersOnly() const { return numbersOnly_; }
  void SetNumbersOnly(bool value) { numbersOnly_ = value; }
  // bsNone: no frame of its own, for a box that stands inside another control.
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);
  // The caret, in UTF-16 units from the start; setting the text puts it at the end.
  // Setting it also ends a selection.
  Integer SelStart() const { return caret_; }
  void SetSelStart(Integer value);
  // The selected text runs SelLength units from SelStart; typing replaces it, Backspace
  // and Delete remove it, and the caret keys end it.
  Integer SelLength() const { return selLength_; }
  void SetSelLength(Integer value);
  void SelectAll();
  String SelText() const;
  TControlKind ControlKind() const override { return TControlKind::Edit; }
  // The caret keys, Backspace, Delete, and Ctrl with A (select all), C, X, V and Z; a memo
  // adds Enter.
  bool IsEditingKey(Word key, TShiftState shift) const override;

  TNotifyEvent OnChange;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void DoKeyDown(Word& key, TShiftState shift) override;
  void DoKeyPress(Char& key) override;
  void TextChanged() override;
  // A left press puts the caret at the pointer; a double click selects the word there, a
  // triple click the line (all of a one-line box).
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void DblClick() override;
  void TripleClick() override;
  // The caret position nearest a point of the client area.
  virtual Integer PositionAt(Integer x, Integer y) const;
  // The text a triple click at a caret position selects.
  virtual TTextSpan LineSpanAt(Integer position) const;
  // Inserts typed text at the caret in place of the selection (a line break only where
  // the control allows it).
  void insertAtCaret(const String& text);

 private:
  // The text as typing left it, with the caret where typing put it and no selection.
  void typed(const String& value, Integer caret);
  // The text without the selection, the caret where it began; false without a selection.
  bool deleteSelection();

  Char passwordChar_ = 0;
  bool readOnly_ = false;
  bool numbersOnly_ = false;
  TBorderStyle borderStyle_ = bsSingle;
  Integer caret_ = 0;
  Integer selLength_ = 0;
  // Set while typing changes the text, so the caret stays where typing left it.
  bool typing_ = false;
  // Where the last press put the caret, for the double and triple click that follow.
  Integer pressedAt_ = 0;
};

// Lines of text; Enter starts a new line, stored as CR LF.
class TMemo : public TEdit {
  VELMORA_CLASS(TMemo, TEdit)

 public:
  explicit TMemo(TComponent* owner);
  ~TMemo() override;
  rtl::TStrings* Lines() const { return lines_.get(); }
  void SetLines(rtl::TStrings* value) { lines_->Assign(value); }
  TControlKind ControlKind() const override { return TControlKind::Memo; }
  // How the lines stand in the box, and whether a long line breaks at the box's width
  // (off unless set).
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);

  bool IsEditingKey(Word key, TShiftState shift) const override;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void DoKeyPress(Char& key) override;
  void TextChanged() override;
  Integer PositionAt(Integer x, Integer y) const override;
  TTextSpan LineSpanAt(Integer position) const override;

 private:
  std::unique_ptr<rtl::TStringList> lines_;
  bool syncing_ = false;
  TAlignment alignment_ = taLeftJustify;
  bool wordWrap_ = false;
};

class TButton : public TWinControl {
  VELMORA_CLASS(TButton, TWinControl)

 public:
  explicit TButton(TComponent* owner);
  // Pressed by Enter anywhere on the form (unless a handler took the key).
  bool Default() const { return default_; }
  void SetDefault(bool value) { default_ = value; }
  // Pressed by Escape anywhere on the form.
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }
  // Given to the form when the button is pressed, which ends ShowModal.
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value) { modalResult_ = value; }
  void Click() override;
  TControlKind ControlKind() const override { return TControlKind::Button; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  // Enter or Space on the focused button presses it.
  void DoKeyPress(Char& key) override;

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modalResult_ = mrNone;
};

// A check box toggles on a click; a changed Checked fires OnClick.
class TCheckBox : public TWinControl {
  VELMORA_CLASS(TCheckBox, TWinControl)

 public:
  explicit TCheckBox(TComponent* owner);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  void Click() override;
  TControlKind ControlKind() const override { return TControlKind::CheckBox; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void DoKeyPress(Char& key) override;

 private:
  bool checked_ = false;
};

// Checked := True on an unchecked radio button unchecks its siblings and fires OnClick;
// any other assignment fires nothing.
class TRadioButton : public TWinControl {
  VELMORA_CLASS(TRadioButton, TWinControl)

 public:
  explicit TRadioButton(TComponent* owner);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  void Click() override;
  TControlKind ControlKind() const override { return TControlKind::RadioButton; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void DoKeyPress(Char& key) override;

 private:
  bool checked_ = false;
};

class TGroupBox : public TWinControl {
  VELMORA_CLASS(TGroupBox, TWinControl)

 public:
  explicit TGroupBox(TComponent* owner);
  TControlKind ControlKind() const override { return TControlKind::GroupBox; }
  bool AcceptsControls() const override { return true; }

  static void DefinePublished(rtl::TPublishedTable& table);
};

// What an owner-drawn item is in when it is drawn.
enum TOwnerDrawStateItem { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odComboBoxEdit };
VELMORA_ENUM_TYPE(TOwnerDrawStateItem, odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault,
                  odComboBoxEdit)
using TOwnerDrawState = rtl::EnumSet<TOwnerDrawStateItem, odComboBoxEdit>;
// Draws item index of the control in rect of its Canvas, which holds the control's font
// and a brush of its colour (the highlight's when selected).
VELMORA_EVENT_TYPE(TDrawItemEvent, void(TWinControl* control, Integer index, TRect rect, TOwnerDrawState state))

// The item drawing shared by the combo and list boxes: an owner-drawn style calls
// OnDrawItem when assigned, any other style (or no handler) fills the rectangle and
// writes the item's text at its left plus 2.
class TItemPainter {
 public:
  TCanvas* Canvas() const { return canvas_.Current(); }
  void Paint(TWinControl& control, TCanvas& canvas, Integer index, const TRect& rect, TOwnerDrawState state,
             bool ownerDraw, const TDrawItemEvent& onDrawItem, const String& text);

 private:
  TControlCanvas canvas_;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
VELMORA_ENUM_TYPE(TComboBoxStyle, csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable)

class TCustomComboBox : public TWinControl {
  VELMORA_CLASS(TCustomComboBox, TWinControl)

 public:
  explicit TCustomComboBox(TComponent* owner);
  ~TCustomComboBox() override;
  rtl::TStrings* Items() const { return items_.get(); }
  void SetItems(rtl::TStrings* value) { items_->Assign(value); }
  // -1 for none; setting it shows the item's text and fires nothing.
  Integer ItemIndex() const { return itemIndex_; }
  void SetItemIndex(Integer value);
  // As the user picks an item: ItemIndex, then OnChange when it changed.
  void Select(Integer index);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle value) { style_ = value; }
  bool DroppedDown() const { return droppedDown_; }
  // Opening fires OnDropDown, closing OnCloseUp.
  void SetDroppedDown(bool value);
  // The height of one item in the drop-down list (owner-drawn styles draw in it).
  Integer ItemHeight() const { return itemHeight_; }
  void SetItemHeight(Integer value);
  bool OwnerDraw() const { return style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable; }
  // The canvas OnDrawItem draws on; only valid while an item is drawn.
  TCanvas* Canvas() const { return painter_.Canvas(); }
  // Draws item index into rect of canvas, as the drop-down list and the closed box show it.
  void DrawItemTo(TCanvas& canvas, Integer index, const TRect& rect, TOwnerDrawState state);
  TControlKind ControlKind() const override { return TControlKind::ComboBox; }

  TDrawItemEvent OnDrawItem;
  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  // Up and Down pick the previous and next item.
  void DoKeyDown(Word& key, TShiftState shift) override;

 private:
  void itemsChanged();

  std::unique_ptr<rtl::TStringList> items_;
  Integer itemIndex_ = -1;
  TComboBoxStyle style_ = csDropDown;
  bool droppedDown_ = false;
  Integer itemHeight_ = 16;
  TItemPainter painter_;
};

class TComboBox : public TCustomComboBox {
  VELMORA_CLASS(TComboBox, TCustomComboBox)

 public:
  explicit TComboBox(TComponent* owner);
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
VELMORA_ENUM_TYPE(TListBoxStyle, lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable)

class TCustomListBox : public TWinControl {
  VELMORA_CLASS(TCustomListBox, TWinControl)

 public:
  explicit TCustomListBox(TComponent* owner);
  ~TCustomListBox() override;
  rtl::TStrings* Items() const { return items_.get(); }
  void SetItems(rtl::TStrings* value) { items_->Assign(value); }
  // -1 for none; in a single-selection box the selected item.
  Integer ItemIndex() const { return itemIndex_; }
  void SetItemIndex(Integer value);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool value);
  // Raises EListError "List index out of bounds (%d)" for an index past the items.
  bool Selected(Integer index) const;
  void SetSelected(Integer index, bool value);
  Integer SelCount() const;
  Integer ItemHeight() const { return itemHeight_; }
  void SetItemHeight(Integer value);
  // The item under a point of the client area; -1 for none.
  Integer ItemAtPos(TPoint point) const;
  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle value);
  bool OwnerDraw() const { return style_ != lbStandard; }
  // The canvas OnDrawItem draws on; only valid while an item is drawn.
  TCanvas* Canvas() const { return painter_.Canvas(); }
  // Draws item index into rect of canvas in the given state.
  void DrawItemTo(TCanvas& canvas, Integer index, const TRect& rect, TOwnerDrawState state);
  // Draws the visible items one under the other from the top of canvas, each ItemHeight
  // high and the box's width wide.
  void PaintItemsTo(TCanvas& canvas);
  TControlKind ControlKind() const override { return TControlKind::ListBox; }

  TDrawItemEvent OnDrawItem;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  // A press selects the item under it (toggles it in a multi-selection box); the click
  // that follows fires OnClick. Up and Down move the selection and fire OnClick.
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void DoKeyDown(Word& key, TShiftState shift) override;

 private:
  void itemsChanged();
  void checkIndex(Integer index) const;

  std::unique_ptr<rtl::TStringList> items_;
  std::vector<bool> selected_;
  Integer itemIndex_ = -1;
  Integer itemHeight_ = 16;
  bool multiSelect_ = false;
  TListBoxStyle style_ = lbStandard;
  TItemPainter painter_;
};

class TListBox : public TCustomListBox {
  VELMORA_CLASS(TListBox, TCustomListBox)

 public:
  explicit TListBox(TComponent* owner);
};

// What a scroll bar asks its owner to do: a line or a page back or forward, follow the
// dragged thumb (scTrack) or stop where it was let go (scPosition), go to either end, and
// scEndScroll once the press that started it is over.
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
VELMORA_ENUM_TYPE(TScrollCode, scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom,
                  scEndScroll)
VELMORA_EVENT_TYPE(TScrollEvent, void(TObject* sender, TScrollCode scrollCode, Integer& scrollPos))

// The parts of a scroll bar along its length: the arrow buttons at both ends, the track
// before and after the thumb, and the thumb.
enum class TScrollBarPart { None, LineUp, PageUp, Thumb, PageDown, LineDown };

// A scroll bar that draws itself flat: an arrow button at each end (as long as the bar is
// thick, or half the bar when it is short) and between them a track with a thumb as long
// as the page's share of the range, never shorter than kMinThumb.
//
// The position runs from Min to Max − PageSize, Min when the page covers the range; then
// there is nothing to scroll and the bar shows no thumb and ignores presses. A press on an
// arrow or on the track beside the thumb scrolls (Scroll with the line or page code); a
// press on the thumb drags it: every move that changes the thumb's place is scTrack, the
// release scPosition; every press ends with scEndScroll. While the bar has the focus the
// arrow keys scroll a line, Page Up and Page Down a page, Home and End go to the ends.
class TScrollBar : public TCustomControl {
  VELMORA_CLASS(TScrollBar, TCustomControl)

 public:
  static constexpr Integer kMinThumb = 8;

  // Horizontal, 121 × 17.
  explicit TScrollBar(TComponent* owner);

  TScrollBarKind Kind() const { return kind_; }
  void SetKind(TScrollBarKind value);
  Integer Min() const { return min_; }
  Integer Max() const { return max_; }
  // Both limits and the position at once, as the owner of a scrolled view sets them.
  void SetParams(Integer position, Integer min, Integer max);
  Integer PageSize() const { return pageSize_; }
  void SetPageSize(Integer value);
  Integer Position() const { return position_; }
  // Brought within the limits; OnChange when it changed.
  void SetPosition(Integer value);
  // The thumb's position while it is dragged, else Position.
  Integer TrackPos() const { return tracking_ ? trackPos_ : position_; }
  bool Tracking() const { return tracking_; }
  Integer SmallChange() const { return smallChange_; }
  void SetSmallChange(Integer value) { smallChange_ = value; }
  Integer LargeChange() const { return largeChange_; }
  void SetLargeChange(Integer value) { largeChange_ = value; }
  // Max − PageSize exceeds Min.
  bool CanScroll() const { return max_ - min_ > pageSize_; }

  // Client pixels along the bar: where the thumb starts and how long it is (0 without a
  // thumb), and which part lies at a point.
  Integer ThumbStart() const { return thumbStartAt(TrackPos()); }
  Integer ThumbLength() const;
  TScrollBarPart PartAt(TPoint point) const;

  // The new position a code gives (line and page by SmallChange and LargeChange, the thumb
  // codes TrackPos, the ends Min and Max), offered to OnScroll, which may change it, then
  // set; scEndScroll changes nothing.
  void Scroll(TScrollCode code);

  TScrollEvent OnScroll;
  TNotifyEvent OnChange;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void MouseMove(TShiftState shift, Integer x, Integer y) override;
  void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void DoKeyDown(Word& key, TShiftState shift) override;

 private:
  Integer length() const { return kind_ == sbVertical ? Height() : Width(); }
  Integer thickness() const { return kind_ == sbVertical ? Width() : Height(); }
  Integer buttonLength() const { return std::min(thickness(), length() / 2); }
  Integer thumbStartAt(Integer position) const;
  // The position whose thumb starts nearest a pixel along the bar.
  Integer positionAtThumbStart(Integer start) const;
  Integer clamp(Integer value) const { return std::max(min_, std::min(value, std::max(min_, max_ - pageSize_))); }

  TScrollBarKind kind_ = sbHorizontal;
  Integer min_ = 0;
  Integer max_ = 100;
  Integer pageSize_ = 0;
  Integer position_ = 0;
  Integer smallChange_ = 1;
  Integer largeChange_ = 1;
  TScrollBarPart pressed_ = TScrollBarPart::None;
  bool tracking_ = false;
  Integer trackPos_ = 0;
  Integer grip_ = 0;  // the pointer's distance from the thumb's start while dragging
};

}  // namespace velmora::ui
