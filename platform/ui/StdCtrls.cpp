/*
 * Gives the standard controls their behaviour: text entry, buttons, check and radio buttons, item
 * lists and a scroll bar. Mouse and key handlers turn input into calls to the same setters a
 * program uses; a setter stores the value, limited where it has a range, and then reports it
 * through Changed or Invalidate. A key handler sets key to 0 once it has taken the key and
 * otherwise leaves it for others. Memo, combo box and list box each own a string list whose
 * OnChange keeps the control's own state in step with it.
 */
#include "platform/ui/StdCtrls.h"

#include <algorithm>

#include "platform/ui/Forms.h"

namespace velmora::ui {

using namespace velmora::rtl;

namespace {
void checkListIndex(Integer index, Integer count) {
  if (index < 0 || index >= count) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

// Besides ASCII letters, digits and the underscore, everything from 0xC0 up counts, so accented
// and Cyrillic letters belong to words. The two exceptions are the multiplication and division
// signs, which sit among the Latin-1 letters.
bool isWordChar(Char c) {
  return c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

// Where an edit box's text starts inside it: within its frame, or at its edge without one.
Integer textInset(TBorderStyle border) { return border == bsNone ? 1 : 3; }
}  // namespace

TTextSpan WordAt(const String& text, Integer position) {
  const auto size = static_cast<Integer>(text.size());
  position = std::clamp<Integer>(position, 0, size);
  const auto at = [&text](Integer i) { return text[static_cast<std::size_t>(i)]; };
  Integer start = position;
  // A position lies between two characters, so a word counts when it touches either side. In "ab,
  // cd" position 2 gives "ab", though a comma follows; position 3 touches no word and gives the
  // single space after it. At the end of the text with no word before it the span is empty.
  if (!(position < size && isWordChar(at(position))) && !(position > 0 && isWordChar(at(position - 1)))) {
    return {position, position < size ? 1 : 0};
  }
  while (start > 0 && isWordChar(at(start - 1))) --start;
  Integer end = position;
  while (end < size && isWordChar(at(end))) ++end;
  return {start, end - start};
}

// The span leaves out the line break itself. In "ab\r\ncd" position 4 finds the \n at 3, so the
// line starts at 4 and has length 2.
TTextSpan LineAt(const String& text, Integer position) {
  position = std::clamp<Integer>(position, 0, static_cast<Integer>(text.size()));
  // Position 0 has nothing before it. Without the test, position - 1 would convert to npos and the
  // search would run over the whole text.
  const std::size_t before = position == 0 ? String::npos : text.find_last_of(u"\r\n", static_cast<std::size_t>(position - 1));
  const Integer start = before == String::npos ? 0 : static_cast<Integer>(before) + 1;
  const std::size_t after = text.find_first_of(u"\r\n", static_cast<std::size_t>(position));
  const Integer end = after == String::npos ? static_cast<Integer>(text.size()) : static_cast<Integer>(after);
  return {start, end - start};
}

// Measures ever longer beginnings of the line, not single characters, so the widths are those of
// the text as a run. An x left of the text gives 0, one beyond its end gives the line's length.
Integer CaretAtX(TFont& font, const String& line, Integer x) {
  TCanvas canvas;
  canvas.Font().Assign(&font);
  Integer previous = 0;
  for (std::size_t i = 1; i <= line.size(); ++i) {
    // With 10 pixels before a character and 17 after it, the limit is 28 / 2 = 14: x = 13 puts the
    // caret before the character, x = 14 after it.
    const Integer width = canvas.TextWidth(line.substr(0, i));
    // Past the middle of a character the caret goes after it.
    if (x < (previous + width + 1) / 2) return static_cast<Integer>(i) - 1;
    previous = width;
  }
  return static_cast<Integer>(line.size());
}

// --- TLabel --------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {}

void TLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Changed(TPeerChange::State);
}

void TLabel::SetWordWrap(bool value) {
  wordWrap_ = value;
  Changed(TPeerChange::State);
}

void TLabel::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TLabel, Caption);
  VELMORA_PROPERTY(table, TLabel, Alignment).Default(taLeftJustify);
  VELMORA_PROPERTY(table, TLabel, WordWrap).Default(false);
}

// --- TEdit ---------------------------------------------------------------------------

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  SetColor(graphics::clWindow);
}

void TEdit::SetPasswordChar(Char value) {
  passwordChar_ = value;
  Changed(TPeerChange::Text);
}

void TEdit::SetBorderStyle(TBorderStyle value) {
  borderStyle_ = value;
  Changed(TPeerChange::State);
}

// The masked text has as many characters as the real one, so a position found in one is valid in
// the other. PositionAt relies on this.
String TEdit::DisplayText() const {
  if (passwordChar_ == 0) return Text();
  return String(Text().size(), passwordChar_);
}

// Moving the start drops the selection, so a caller that wants a range sets SetSelStart first and
// SetSelLength after it.
void TEdit::SetSelStart(Integer value) {
  caret_ = std::clamp<Integer>(value, 0, static_cast<Integer>(Text().size()));
  selLength_ = 0;
  Changed(TPeerChange::State);
}

void TEdit::SetSelLength(Integer value) {
  // Limited to what follows the caret: with 5 characters and the caret at 3, a length of 10
  // becomes 2. SelText and the deleting methods rely on the range lying inside the text.
  selLength_ = std::clamp<Integer>(value, 0, static_cast<Integer>(Text().size()) - caret_);
  Changed(TPeerChange::State);
}

void TEdit::SelectAll() {
  // The caret has to be at 0 before the length is set, or SetSelLength would cut the length to the
  // text behind the old caret. Setting the field directly also reports the change once instead of
  // twice.
  caret_ = 0;
  SetSelLength(static_cast<Integer>(Text().size()));
}

String TEdit::SelText() const {
  return Text().substr(static_cast<std::size_t>(caret_), static_cast<std::size_t>(selLength_));
}

void TEdit::TextChanged() {
  // Text set by a program puts the caret at its end and drops the selection. While typing_ is set,
  // typed() has already placed the caret and it stays there.
  if (!typing_) {
    caret_ = static_cast<Integer>(Text().size());
    selLength_ = 0;
  }
  if (OnChange) OnChange(this);
}

// The one way in for edits made by the user. The caret belongs to the new text and is stored
// before SetText, so an OnChange handler run by the new text already finds it in place.
void TEdit::typed(const String& value, Integer caret) {
  const TScopedValue typing(typing_, true);
  caret_ = caret;
  selLength_ = 0;
  SetText(value);
}

// Tells whether there was a selection to remove. Callers delete a single character only when this
// returns false, so one key press never removes both.
bool TEdit::deleteSelection() {
  if (selLength_ == 0) return false;
  typed(String(Text()).erase(static_cast<std::size_t>(caret_), static_cast<std::size_t>(selLength_)), caret_);
  return true;
}

void TEdit::insertAtCaret(const String& text) {
  String value = Text();
  // Replaces the selection; with none the length is 0 and this is a plain insertion. In "abcd"
  // with caret 1 and two characters selected, "X" gives "aXd" and the caret moves to 2.
  value.replace(static_cast<std::size_t>(caret_), static_cast<std::size_t>(selLength_), text);
  typed(value, caret_ + static_cast<Integer>(text.size()));
}

// Has to agree with DoKeyDown and DoKeyPress about which keys the box uses. Alt rules a key out
// even together with Ctrl, which is how Windows reports AltGr, so characters typed that way are
// not taken for shortcuts.
bool TEdit::IsEditingKey(Word key, TShiftState shift) const {
  if (shift.Contains(ssAlt)) return false;
  if (shift.Contains(ssCtrl) && (key == 'A' || key == 'C' || key == 'V' || key == 'X' || key == 'Z')) return true;
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
    case VK_BACK:
    case VK_DELETE:
      return true;
    default:
      return false;
  }
}

Integer TEdit::PositionAt(Integer x, Integer) const {
  // Measures what is shown, so a click in a password box lands between the mask characters. The
  // frame's inset is taken off because CaretAtX counts from the start of the text.
  return CaretAtX(*Font(), DisplayText(), x - textInset(borderStyle_));
}

TTextSpan TEdit::LineSpanAt(Integer) const { return {0, static_cast<Integer>(Text().size())}; }

void TEdit::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TWinControl::MouseDown(button, shift, x, y);
  // A finger on a kiosk's box leaves the caret where typing left it.
  if (button != mbLeft || shift.Contains(ssTouch)) return;
  // Remembered because DblClick and TripleClick receive no coordinates and select around this
  // position.
  pressedAt_ = PositionAt(x, y);
  SetSelStart(pressedAt_);
}

void TEdit::DblClick() {
  TWinControl::DblClick();
  // A password box shows no words: the whole of it, as a triple click.
  const TTextSpan word = passwordChar_ != 0 ? LineSpanAt(pressedAt_) : WordAt(Text(), pressedAt_);
  // Start before length: SetSelStart resets the length to 0.
  SetSelStart(word.start);
  SetSelLength(word.length);
}

void TEdit::TripleClick() {
  const TTextSpan line = LineSpanAt(pressedAt_);
  SetSelStart(line.start);
  SetSelLength(line.length);
}

void TEdit::DoKeyDown(Word& key, TShiftState shift) {
  const auto length = static_cast<Integer>(Text().size());
  // Any other key with Ctrl, the arrows included, returns with key unchanged and does not move the
  // caret.
  if (shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
    if (key == 'A') SelectAll();
    // Copy, cut, paste and undo are the box's keys too, though it offers none of them yet.
    else if (key != 'C' && key != 'X' && key != 'V' && key != 'Z') return;
    key = 0;
    return;
  }
  switch (key) {
    case VK_LEFT:
      // With a selection, Left goes to its start and Right to its end without a further step.
      // Otherwise the caret moves by one, and SetSelStart stops it at either end, turning -1 into
      // 0.
      SetSelStart(selLength_ > 0 ? caret_ : caret_ - 1);
      break;
    case VK_RIGHT:
      SetSelStart(selLength_ > 0 ? caret_ + selLength_ : caret_ + 1);
      break;
    case VK_HOME:
      SetSelStart(0);
      break;
    case VK_END:
      SetSelStart(length);
      break;
    case VK_DELETE:
      // A read-only box still takes the key: break leads to key = 0 below.
      if (readOnly_) break;
      // The character after the caret goes only when nothing was selected; at the end of the text
      // nothing happens.
      if (!deleteSelection() && caret_ < length)
        typed(String(Text()).erase(static_cast<std::size_t>(caret_), 1), caret_);
      break;
    // Backspace ends up here too and passes on untouched, since DoKeyPress handles it as the
    // character \b.
    default:
      return;
  }
  key = 0;
}

void TEdit::DoKeyPress(Char& key) {
  if (key == u'\b') {
    key = 0;
    // The order matters: deleteSelection does its work inside the condition. Only a writable box
    // without a selection and with text before the caret gets to the line that removes one
    // character.
    if (readOnly_ || deleteSelection() || caret_ == 0) return;
    typed(String(Text()).erase(static_cast<std::size_t>(caret_ - 1), 1), caret_ - 1);
    return;
  }
  // Other control characters (Enter, Escape, Tab) are the form's.
  if (key < u' ') return;
  // The character is copied before key is cleared, so input refused below counts as handled too.
  // From here on the name typed means this character and hides the method, which insertAtCaret
  // calls instead.
  const Char typed = key;
  key = 0;
  if (readOnly_) return;
  if (numbersOnly_ && (typed < u'0' || typed > u'9')) return;
  insertAtCaret(String(1, typed));
}

void TEdit::DefinePublished(TPublishedTable& table) {
  // These two defaults repeat what the constructor sets, so the two places have to change
  // together.
  table.Republish(u"TabStop").Default(true);
  table.Republish(u"Color").Default(graphics::clWindow);
  VELMORA_PROPERTY(table, TEdit, Text);
  VELMORA_PROPERTY(table, TEdit, PasswordChar).Default(0);
  VELMORA_PROPERTY(table, TEdit, ReadOnly).Default(false);
  VELMORA_PROPERTY(table, TEdit, NumbersOnly).Default(false);
  VELMORA_PROPERTY(table, TEdit, BorderStyle).Default(bsSingle);
  VELMORA_EVENT(table, TEdit, OnChange);
}

// --- TMemo ---------------------------------------------------------------------------

TMemo::TMemo(TComponent* owner) : TEdit(owner), lines_(std::make_unique<TStringList>()) {
  // Lines and text mirror each other, and syncing_ stops the echo. A change to the list sets the
  // text, and TextChanged then leaves the list alone; a change to the text fills the list, and
  // this handler returns at once.
  lines_->OnChange = [this](TObject*) {
    if (syncing_) return;
    const TScopedValue syncing(syncing_, true);
    SetText(lines_->Text());
  };
}

// The handler captures this, so it is removed before the members go and the list cannot call into
// a memo that is being destroyed.
TMemo::~TMemo() { lines_->OnChange = nullptr; }

void TMemo::TextChanged() {
  if (!syncing_) {
    const TScopedValue syncing(syncing_, true);
    lines_->SetText(Text());
  }
  // Comes last because it raises OnChange: a handler then finds Lines already matching Text.
  TEdit::TextChanged();
}

void TMemo::DoKeyPress(Char& key) {
  // TEdit leaves Enter to the form, so the memo has to catch it first. The break is stored as two
  // characters, which moves the caret by 2, and a read-only memo takes the key without inserting
  // anything.
  if (key == u'\r') {
    key = 0;
    if (!ReadOnly()) insertAtCaret(u"\r\n");
    return;
  }
  TEdit::DoKeyPress(key);
}

// Enter alone or with Shift belongs to the memo; with Ctrl or Alt it does not.
bool TMemo::IsEditingKey(Word key, TShiftState shift) const {
  return (key == VK_RETURN && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) || TEdit::IsEditingKey(key, shift);
}

Integer TMemo::PositionAt(Integer x, Integer y) const {
  TCanvas canvas;
  canvas.Font().Assign(Font());
  // At least 1, because the row is found by dividing by it.
  const Integer lineHeight = std::max(canvas.TextHeight(u"0"), 1);
  const String& text = Text();
  // The lines as stored, one under the other from the top.
  Integer row = std::max((y - textInset(BorderStyle())) / lineHeight, 0);
  TTextSpan line = LineAt(text, 0);
  while (row > 0) {
    const Integer next = line.start + line.length;
    // No break follows, so this is the last line, and a point below the text lands on it.
    if (next >= static_cast<Integer>(text.size())) break;
    // \r\n is one break and has to be skipped whole, or LineAt would find an empty line between
    // the two characters. A lone \r or \n counts as one.
    const Integer skip = text.compare(static_cast<std::size_t>(next), 2, u"\r\n") == 0 ? 2 : 1;
    line = LineAt(text, next + skip);
    --row;
  }
  const String lineText = text.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.length));
  // CaretAtX counts within the line, so the line's start is added to get a position in the whole
  // text.
  return line.start + CaretAtX(*Font(), lineText, x - textInset(BorderStyle()));
}

TTextSpan TMemo::LineSpanAt(Integer position) const { return LineAt(Text(), position); }

void TMemo::SetAlignment(TAlignment value) {
  alignment_ = value;
  Changed(TPeerChange::State);
}

void TMemo::SetWordWrap(bool value) {
  wordWrap_ = value;
  Changed(TPeerChange::State);
}

void TMemo::DefinePublished(TPublishedTable& table) {
  // Lines carries the same content, so Text is not stored a second time.
  table.Republish(u"Text").Stored(false);
  VELMORA_PROPERTY(table, TMemo, Lines);
  VELMORA_PROPERTY(table, TMemo, Alignment).Default(taLeftJustify);
  VELMORA_PROPERTY(table, TMemo, WordWrap).Default(false);
}

// --- TButton -------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

// The form gets its modal result before the base click runs, so code called by that click finds
// the result set and can still change it.
void TButton::Click() {
  if (modalResult_ != mrNone) {
    if (TCustomForm* form = ParentForm()) form->SetModalResult(modalResult_);
  }
  TWinControl::Click();
}

void TButton::DoKeyPress(Char& key) {
  if (key != u'\r' && key != u' ') return;
  key = 0;
  Click();
}

void TButton::DefinePublished(TPublishedTable& table) {
  table.Republish(u"TabStop").Default(true);
  VELMORA_PROPERTY(table, TButton, Caption);
  VELMORA_PROPERTY(table, TButton, Default).Default(false);
  VELMORA_PROPERTY(table, TButton, Cancel).Default(false);
  VELMORA_PROPERTY(table, TButton, ModalResult).Default(mrNone);
}

// --- TCheckBox and TRadioButton ------------------------------------------------------

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

// Setting the value it already has does nothing, so no click is raised. A real change raises one
// even when a program makes it. The base method is named outright because TCheckBox::Click would
// toggle the box again.
void TCheckBox::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  Changed(TPeerChange::State);
  // Read from a description, the stored state is no click.
  if (!ComponentState().Contains(csLoading)) TWinControl::Click();
}

// Raises no click itself; SetChecked does that once the new state is stored.
void TCheckBox::Click() { SetChecked(!checked_); }

void TCheckBox::DoKeyPress(Char& key) {
  if (key != u' ') return;
  key = 0;
  Click();
}

void TCheckBox::DefinePublished(TPublishedTable& table) {
  table.Republish(u"TabStop").Default(true);
  VELMORA_PROPERTY(table, TCheckBox, Caption);
  VELMORA_PROPERTY(table, TCheckBox, Checked).Default(false);
}

TRadioButton::TRadioButton(TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

void TRadioButton::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  Changed(TPeerChange::State);
  // A button that is switched off stops here. This keeps the calls to the siblings below from
  // spreading further, and switching off raises no click.
  if (!value) return;
  if (TWinControl* parent = Parent()) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
      // The group is made of the radio buttons directly inside the same parent. The others are
      // switched off before the click is raised, so a handler finds this one as the only one
      // checked. This happens while loading too.
      auto* sibling = dynamic_cast<TRadioButton*>(parent->Controls(i));
      if (sibling != nullptr && sibling != this) sibling->SetChecked(false);
    }
  }
  if (!ComponentState().Contains(csLoading)) TWinControl::Click();
}

// Clicking a checked button changes nothing; it goes off only through SetChecked(false), as when a
// sibling is chosen.
void TRadioButton::Click() { SetChecked(true); }

void TRadioButton::DoKeyPress(Char& key) {
  if (key != u' ') return;
  key = 0;
  Click();
}

void TRadioButton::DefinePublished(TPublishedTable& table) {
  table.Republish(u"TabStop").Default(true);
  VELMORA_PROPERTY(table, TRadioButton, Caption);
  VELMORA_PROPERTY(table, TRadioButton, Checked).Default(false);
}

// --- TGroupBox -----------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {}

void TGroupBox::DefinePublished(TPublishedTable& table) { VELMORA_PROPERTY(table, TGroupBox, Caption); }

// --- TCustomComboBox -----------------------------------------------------------------

TCustomComboBox::TCustomComboBox(TComponent* owner) : TWinControl(owner), items_(std::make_unique<TStringList>()) {
  SetTabStop(true);
  SetColor(graphics::clWindow);
  // Edits made directly to the list arrive here as well, so the control hears of them without its
  // own add or delete methods.
  items_->OnChange = [this](TObject*) { itemsChanged(); };
}

// Removed first, because the handler captures this and the list is destroyed with the control.
TCustomComboBox::~TCustomComboBox() { items_->OnChange = nullptr; }

void TCustomComboBox::itemsChanged() {
  // With the index at 3 and only three items left, the choice falls back to none. An index still
  // in range stays as it is, and the text is not touched here.
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  Changed(TPeerChange::State);
}

// Shared by combo box and list box. The colours are set before the choice between the two ways of
// drawing, so an OnDrawItem handler starts with the brush and font that suit the item's state.
void TItemPainter::Paint(TWinControl& control, TCanvas& canvas, Integer index, const TRect& rect,
                         TOwnerDrawState state, bool ownerDraw, const TDrawItemEvent& onDrawItem,
                         const String& text) {
  canvas_.PaintOn(canvas, *control.Font(), [&] {
    const bool selected = state.Contains(odSelected);
    canvas.Brush().SetColor(selected ? graphics::clHighlight : control.Color());
    if (selected) canvas.Font().SetColor(graphics::clHighlightText);
    // Owner drawing without a handler falls through to the plain text, so the item is not left
    // blank.
    if (ownerDraw && onDrawItem) {
      onDrawItem(&control, index, rect, state);
      return;
    }
    canvas.FillRect(rect);
    canvas.TextOut(rect.Left + 2, rect.Top, text);
  });
}

void TCustomComboBox::SetItemHeight(Integer value) {
  if (value <= 0) return;
  itemHeight_ = value;
  Changed(TPeerChange::State);
}

void TCustomComboBox::DrawItemTo(TCanvas& canvas, Integer index, const TRect& rect, TOwnerDrawState state) {
  checkListIndex(index, items_->Count());
  painter_.Paint(*this, canvas, index, rect, state, OwnerDraw(), OnDrawItem, items_->Strings(index));
}

void TCustomComboBox::SetItemIndex(Integer value) {
  // An index out of range means no choice and raises no error, unlike DrawItemTo, which checks its
  // index and throws.
  if (value < -1 || value >= items_->Count()) value = -1;
  itemIndex_ = value;
  // The index is stored first, so whatever the new text sets off already sees the matching item.
  // No choice empties the text.
  SetText(value >= 0 ? items_->Strings(value) : String());
  Changed(TPeerChange::State);
}

void TCustomComboBox::Select(Integer index) {
  const Integer previous = itemIndex_;
  SetItemIndex(index);
  // Compares with the index as stored, after SetItemIndex has checked it: asking for item 9 of 3
  // with nothing chosen leaves -1 and raises no OnChange.
  if (itemIndex_ != previous && OnChange) OnChange(this);
}

void TCustomComboBox::SetDroppedDown(bool value) {
  if (value == droppedDown_) return;
  // Stored before the events, so a handler that sets the same value again returns at the check
  // above instead of looping.
  droppedDown_ = value;
  Changed(TPeerChange::State);
  if (value && OnDropDown) OnDropDown(this);
  if (!value && OnCloseUp) OnCloseUp(this);
}

void TCustomComboBox::DoKeyDown(Word& key, TShiftState) {
  // With nothing chosen the index is -1, so Down picks item 0. At either end the key is left
  // untouched for others.
  if (key == VK_DOWN && itemIndex_ + 1 < items_->Count()) Select(itemIndex_ + 1);
  else if (key == VK_UP && itemIndex_ > 0) Select(itemIndex_ - 1);
  else return;
  key = 0;
}

void TCustomComboBox::DefinePublished(TPublishedTable& table) {
  table.Republish(u"TabStop").Default(true);
  table.Republish(u"Color").Default(graphics::clWindow);
  VELMORA_PROPERTY(table, TCustomComboBox, Style).Default(csDropDown);
  VELMORA_PROPERTY(table, TCustomComboBox, Items);
  // Stands between Items and Text for a reason: set before its items exist, an index falls back to
  // -1, and setting an index overwrites the text.
  VELMORA_PROPERTY(table, TCustomComboBox, ItemIndex).Default(-1);
  VELMORA_PROPERTY(table, TCustomComboBox, ItemHeight).Default(16);
  VELMORA_PROPERTY(table, TCustomComboBox, Text);
  VELMORA_EVENT(table, TCustomComboBox, OnChange);
  VELMORA_EVENT(table, TCustomComboBox, OnDropDown);
  VELMORA_EVENT(table, TCustomComboBox, OnCloseUp);
}

TComboBox::TComboBox(TComponent* owner) : TCustomComboBox(owner) {}

// --- TCustomListBox ------------------------------------------------------------------

TCustomListBox::TCustomListBox(TComponent* owner) : TWinControl(owner), items_(std::make_unique<TStringList>()) {
  SetTabStop(true);
  SetColor(graphics::clWindow);
  items_->OnChange = [this](TObject*) { itemsChanged(); };
}

TCustomListBox::~TCustomListBox() { items_->OnChange = nullptr; }

void TCustomListBox::itemsChanged() {
  // selected_ needs one entry per item, since painting and selecting use item indexes on it
  // directly. Changing the list drops the marks, and only the current item gets its mark back.
  selected_.assign(static_cast<std::size_t>(items_->Count()), false);
  if (itemIndex_ >= items_->Count()) itemIndex_ = -1;
  if (itemIndex_ >= 0) selected_[static_cast<std::size_t>(itemIndex_)] = true;
  Changed(TPeerChange::State);
}

void TCustomListBox::SetItemIndex(Integer value) {
  if (value < -1 || value >= items_->Count()) value = -1;
  itemIndex_ = value;
  // With multiple selection the other marks stay and this item's mark is added to them.
  if (!multiSelect_) std::fill(selected_.begin(), selected_.end(), false);
  if (value >= 0) selected_[static_cast<std::size_t>(value)] = true;
  Changed(TPeerChange::State);
}

void TCustomListBox::SetMultiSelect(bool value) {
  multiSelect_ = value;
  // Going back to single selection keeps only the current item: with 1, 3 and 4 marked and 3
  // current, 1 and 4 lose their marks.
  if (!value) SetItemIndex(itemIndex_);
}

bool TCustomListBox::Selected(Integer index) const {
  checkListIndex(index, items_->Count());
  return selected_[static_cast<std::size_t>(index)];
}

void TCustomListBox::SetSelected(Integer index, bool value) {
  checkListIndex(index, items_->Count());
  if (!multiSelect_) {
    // In single selection, clearing the current item leaves none chosen, while clearing another
    // one sets the same index again.
    SetItemIndex(value ? index : (index == itemIndex_ ? -1 : itemIndex_));
    return;
  }
  selected_[static_cast<std::size_t>(index)] = value;
  Changed(TPeerChange::State);
}

Integer TCustomListBox::SelCount() const {
  // -1 says that counting does not apply, as distinct from 0 for a multiple selection with nothing
  // marked.
  if (!multiSelect_) return -1;
  return static_cast<Integer>(std::count(selected_.begin(), selected_.end(), true));
}

void TCustomListBox::SetItemHeight(Integer value) {
  // A height of 0 or less is ignored, because ItemAtPos divides by it and PaintItemsTo steps by
  // it.
  if (value <= 0) return;
  itemHeight_ = value;
  Changed(TPeerChange::State);
}

void TCustomListBox::SetStyle(TListBoxStyle value) {
  style_ = value;
  Changed(TPeerChange::State);
}

void TCustomListBox::DrawItemTo(TCanvas& canvas, Integer index, const TRect& rect, TOwnerDrawState state) {
  checkListIndex(index, items_->Count());
  painter_.Paint(*this, canvas, index, rect, state, OwnerDraw(), OnDrawItem, items_->Strings(index));
}

void TCustomListBox::PaintItemsTo(TCanvas& canvas) {
  // Draws from item 0 and stops at the first row that starts below the box. With a height of 100
  // and rows of 16, rows 0 to 6 are drawn, the last one only partly inside.
  for (Integer index = 0; index < items_->Count() && index * itemHeight_ < Height(); ++index) {
    const TRect rect{0, index * itemHeight_, Width(), (index + 1) * itemHeight_};
    TOwnerDrawState state;
    if (selected_[static_cast<std::size_t>(index)]) state.Include(odSelected);
    if (index == itemIndex_ && Focused()) state.Include(odFocused);
    if (!EnabledInParents()) state.Include(odDisabled);
    DrawItemTo(canvas, index, rect, state);
  }
}

Integer TCustomListBox::ItemAtPos(TPoint point) const {
  // Negative y has to be refused before the division, which rounds towards zero: -5 / 16 would
  // give item 0.
  if (itemHeight_ <= 0 || point.X < 0 || point.Y < 0 || point.X >= Width()) return -1;
  const Integer index = point.Y / itemHeight_;
  return index < items_->Count() ? index : -1;
}

void TCustomListBox::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  const Integer index = ItemAtPos({x, y});
  if (index >= 0) {
    if (multiSelect_) {
      // Set directly, because SetItemIndex would mark the item first and the toggle on the next
      // line would then always clear it.
      itemIndex_ = index;
      SetSelected(index, !selected_[static_cast<std::size_t>(index)]);
    } else {
      SetItemIndex(index);
    }
  }
  // Runs last, so whatever the base class sets off finds the new selection.
  TWinControl::MouseDown(button, shift, x, y);
}

void TCustomListBox::DoKeyDown(Word& key, TShiftState) {
  if (key == VK_DOWN && itemIndex_ + 1 < items_->Count()) SetItemIndex(itemIndex_ + 1);
  else if (key == VK_UP && itemIndex_ > 0) SetItemIndex(itemIndex_ - 1);
  else return;
  key = 0;
  // Moving the choice by key counts as a click, so code that reacts to clicks follows the keyboard
  // as well.
  TWinControl::Click();
}

void TCustomListBox::DefinePublished(TPublishedTable& table) {
  table.Republish(u"TabStop").Default(true);
  table.Republish(u"Color").Default(graphics::clWindow);
  VELMORA_PROPERTY(table, TCustomListBox, Items);
  VELMORA_PROPERTY(table, TCustomListBox, ItemHeight).Default(16);
  VELMORA_PROPERTY(table, TCustomListBox, Style).Default(lbStandard);
  VELMORA_PROPERTY(table, TCustomListBox, MultiSelect).Default(false);
  VELMORA_PROPERTY(table, TCustomListBox, ItemIndex).Default(-1);
}

TListBox::TListBox(TComponent* owner) : TCustomListBox(owner) {}

// --- TScrollBar ----------------------------------------------------------------------

TScrollBar::TScrollBar(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 121, 17);
  SetColor(graphics::clScrollBar);
}

void TScrollBar::SetKind(TScrollBarKind value) {
  if (value == kind_) return;
  kind_ = value;
  // Exchanges width and height, so a bar of 121 by 17 becomes 17 by 121 at the same left and top.
  SetBounds(Left(), Top(), Height(), Width());
}

// The limits come first because SetPosition fits the position into them; a max below min is raised
// to min. Invalidate is called here because SetPosition returns early when the position stays the
// same, though the thumb may have changed.
void TScrollBar::SetParams(Integer position, Integer min, Integer max) {
  min_ = min;
  max_ = std::max(min, max);
  Invalidate();
  SetPosition(position);
}

void TScrollBar::SetPageSize(Integer value) {
  pageSize_ = std::max(0, value);
  Invalidate();
  // Fits the old position to the new page size, which may move it and so raise OnChange.
  SetPosition(position_);
}

void TScrollBar::SetPosition(Integer value) {
  value = clamp(value);
  if (value == position_) return;
  position_ = value;
  Invalidate();
  if (OnChange) OnChange(this);
}

// The thumb takes the page's share of the track: a track of 200 with a page of 25 in a range of 0
// to 100 gives 50. Without a page size it is as long as the bar is thick. The minimum length is
// itself cut to the track, so the thumb does not outgrow a short bar.
Integer TScrollBar::ThumbLength() const {
  if (!CanScroll()) return 0;
  const Integer track = length() - 2 * buttonLength();
  const auto share = static_cast<Integer>(static_cast<long long>(track) * pageSize_ / (max_ - min_));
  return std::min(track, std::max(std::min(kMinThumb, track), pageSize_ > 0 ? share : thickness()));
}

// Spreads the positions from min_ to max_ - pageSize_ over the room the thumb can move in. With
// buttons of 17, 150 free pixels, a range of 0 to 100 and a page of 25, position 30 gives 17 + 150
// * 30 / 75 = 77. The product is formed in long long so that large ranges do not overflow.
Integer TScrollBar::thumbStartAt(Integer position) const {
  const Integer free = length() - 2 * buttonLength() - ThumbLength();
  const Integer span = max_ - min_ - pageSize_;
  if (span <= 0) return buttonLength();
  return buttonLength() + static_cast<Integer>(static_cast<long long>(free) * (position - min_) / span);
}

// The reverse of thumbStartAt, rounded to the nearest position by adding half of free. With the
// same numbers, start 77 is 60 along and gives (60 * 75 + 75) / 150 = 30. A thumb without room to
// move gives min_, which also avoids dividing by zero.
Integer TScrollBar::positionAtThumbStart(Integer start) const {
  const Integer free = length() - 2 * buttonLength() - ThumbLength();
  if (free <= 0) return min_;
  const long long span = max_ - min_ - pageSize_;
  const long long along = std::max(0, std::min(start - buttonLength(), free));
  return clamp(min_ + static_cast<Integer>((along * span + free / 2) / free));
}

TScrollBarPart TScrollBar::PartAt(TPoint point) const {
  const Integer along = kind_ == sbVertical ? point.Y : point.X;
  const Integer across = kind_ == sbVertical ? point.X : point.Y;
  if (along < 0 || along >= length() || across < 0 || across >= thickness()) return TScrollBarPart::None;
  // Checked from one end to the other, so each test only needs its upper bound. The arrow buttons
  // are recognised even when the bar cannot scroll; the track and thumb are not.
  if (along < buttonLength()) return TScrollBarPart::LineUp;
  if (along >= length() - buttonLength()) return TScrollBarPart::LineDown;
  if (!CanScroll()) return TScrollBarPart::None;
  if (along < ThumbStart()) return TScrollBarPart::PageUp;
  if (along < ThumbStart() + ThumbLength()) return TScrollBarPart::Thumb;
  return TScrollBarPart::PageDown;
}

void TScrollBar::Scroll(TScrollCode code) {
  Integer position = position_;
  switch (code) {
    case scLineUp: position -= smallChange_; break;
    case scLineDown: position += smallChange_; break;
    case scPageUp: position -= largeChange_; break;
    case scPageDown: position += largeChange_; break;
    case scPosition:
    case scTrack: position = TrackPos(); break;
    case scTop: position = min_; break;
    case scBottom: position = clamp(max_); break;
    case scEndScroll: break;
  }
  // Runs before the move with the position asked for. A line or page step may still lie beyond the
  // range here, since SetPosition fits it in only afterwards.
  if (OnScroll) OnScroll(this, code, position);
  // scEndScroll only reports. Setting the position then would undo a move the handler had just
  // made, since the local value was read before it ran.
  if (code != scEndScroll) SetPosition(position);
}

void TScrollBar::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft || !CanScroll()) return;
  pressed_ = PartAt({x, y});
  switch (pressed_) {
    case TScrollBarPart::None: return;
    case TScrollBarPart::LineUp: Scroll(scLineUp); break;
    case TScrollBarPart::LineDown: Scroll(scLineDown); break;
    case TScrollBarPart::PageUp: Scroll(scPageUp); break;
    case TScrollBarPart::PageDown: Scroll(scPageDown); break;
    case TScrollBarPart::Thumb:
      // Where inside the thumb it was grabbed, so it does not jump to the pointer. Grabbed at 80
      // with the thumb at 77, the grip is 3, and moving to 90 puts the thumb's start at 87.
      grip_ = (kind_ == sbVertical ? y : x) - ThumbStart();
      // Starting from the current position means MouseMove sends nothing until the drag reaches
      // another one.
      trackPos_ = position_;
      tracking_ = true;
      // The drag goes on wherever the pointer goes until the release.
      SetMouseCapture(true);
      Invalidate();
      break;
  }
}

void TScrollBar::MouseMove(TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseMove(shift, x, y);
  if (!tracking_) return;
  const Integer track = positionAtThumbStart((kind_ == sbVertical ? y : x) - grip_);
  // On a short bar or a small range several pixels share one position; moves among them send no
  // scTrack.
  if (track == trackPos_) return;
  trackPos_ = track;
  Invalidate();
  Scroll(scTrack);
}

void TScrollBar::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseUp(button, shift, x, y);
  // Without a part pressed there is no scroll to finish, so no scEndScroll goes out.
  if (button != mbLeft || pressed_ == TScrollBarPart::None) return;
  pressed_ = TScrollBarPart::None;
  if (tracking_) {
    // A drag ends with scPosition and then scEndScroll, the first sent while tracking_ is still
    // set. A press on a button or the track ends with scEndScroll alone.
    Scroll(scPosition);
    tracking_ = false;
    Invalidate();
  }
  Scroll(scEndScroll);
}

void TScrollBar::DoKeyDown(Word& key, TShiftState shift) {
  TScrollCode code = scEndScroll;
  switch (key) {
    case VK_UP:
    case VK_LEFT: code = scLineUp; break;
    case VK_DOWN:
    case VK_RIGHT: code = scLineDown; break;
    case VK_PRIOR: code = scPageUp; break;
    case VK_NEXT: code = scPageDown; break;
    case VK_HOME: code = scTop; break;
    case VK_END: code = scBottom; break;
    default: TCustomControl::DoKeyDown(key, shift); return;
  }
  key = 0;
  Scroll(code);
  // A key press is a whole scroll by itself, so its end is reported right after the step, as a
  // mouse release does.
  Scroll(scEndScroll);
}

void TScrollBar::Paint() {
  using namespace graphics;
  TCanvas& canvas = *Canvas();
  const bool vertical = kind_ == sbVertical;
  // A rectangle from a start and an end along the bar, across all its thickness.
  auto span = [&](Integer from, Integer to) {
    return vertical ? TRect{0, from, thickness(), to} : TRect{from, 0, to, thickness()};
  };
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(ClientRect());
  const Integer button = buttonLength();
  const TColor glyph = CanScroll() ? clBtnText : clGrayText;
  // Each arrow button: flat face, a triangle of four rows pointing away from the track.
  for (const bool forward : {false, true}) {
    const TRect face = forward ? span(length() - button, length()) : span(0, button);
    const bool down = pressed_ == (forward ? TScrollBarPart::LineDown : TScrollBarPart::LineUp);
    canvas.Brush().SetColor(down ? clBtnShadow : clBtnFace);
    canvas.FillRect(face);
    canvas.Brush().SetColor(glyph);
    const Integer centreAlong = (vertical ? face.Top + face.Bottom : face.Left + face.Right) / 2;
    const Integer centreAcross = thickness() / 2;
    for (Integer row = 0; row < 4; ++row) {
      // Row 0 is the tip, one pixel wide, and each row adds two, up to 7. With the centre at 8,
      // the first button's tip is at 6 and its base at 9; the other button runs the opposite way,
      // from 9 to 6.
      const Integer at = forward ? centreAlong + 1 - row : centreAlong - 2 + row;
      canvas.FillRect(vertical ? TRect{centreAcross - row, at, centreAcross + row + 1, at + 1}
                               : TRect{at, centreAcross - row, at + 1, centreAcross + row + 1});
    }
  }
  // A length of 0 means the bar cannot scroll, and the track stays empty.
  if (const Integer thumb = ThumbLength(); thumb > 0) {
    const Integer start = ThumbStart();
    canvas.Brush().SetColor(tracking_ ? cl3DDkShadow : clBtnShadow);
    const TRect face = span(start, start + thumb);
    // Drawn two pixels narrower on each side than the area PartAt takes for the thumb, so a press
    // just beside the visible thumb still grabs it.
    canvas.FillRect(vertical ? TRect{face.Left + 2, face.Top, face.Right - 2, face.Bottom}
                             : TRect{face.Left, face.Top + 2, face.Right, face.Bottom - 2});
  }
}

}  // namespace velmora::ui
