#include "platform/ui/StdCtrls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/InputDriver.h"
#include "platform/ui/TouchKeyboard.h"
#include "tests/platform/ui/FormFixture.h"

namespace velmora::ui {
namespace {

using namespace velmora::rtl;
using Log = std::vector<std::string>;

// A shown form with two edits and a button, and a log the handlers write to.
class Keys : public testing::FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    edit = place<TEdit>(10, 10, 200, 24);
    other = place<TEdit>(10, 40, 200, 24);
    button = place<TButton>(10, 80, 80, 30);
    button->OnClick = [this](TObject*) { log.push_back("click"); };
    form->Show();
  }

  TEdit* edit = nullptr;
  TEdit* other = nullptr;
  TButton* button = nullptr;
  Log log;
};

TEST_F(Keys, HandlersCanStopOrReplaceTheKey) {
  struct Case {
    const char* name;
    std::function<void(TEdit&)> bind;
    String expected;
  };
  const Case cases[] = {
      {"Key := 0 in OnKeyDown types nothing",
       [](TEdit& e) { e.OnKeyDown = [](TObject*, Word& key, TShiftState) { key = key == 'X' ? 0 : key; }; },
       u"ab"},
      {"Key := #0 in OnKeyPress keeps it out",
       [](TEdit& e) { e.OnKeyPress = [](TObject*, Char& key) { key = key == u'x' ? 0 : key; }; }, u"ab"},
      {"Key := 'A' in OnKeyPress replaces it",
       [](TEdit& e) { e.OnKeyPress = [](TObject*, Char& key) { key = key == u'x' ? u'A' : key; }; }, u"aAb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit->SetText(u"");
    edit->OnKeyDown = nullptr;
    edit->OnKeyPress = nullptr;
    c.bind(*edit);
    TInputDriver(*form).Type(u"axb");
    EXPECT_EQ(edit->Text(), c.expected);
  }
}

TEST_F(Keys, KeyPreviewFormSeesEveryKeyFirst) {
  form->SetKeyPreview(true);
  form->OnKeyDown = [this](TObject*, Word& key, TShiftState) { log.push_back("form down " + std::to_string(key)); };
  form->OnKeyPress = [this](TObject*, Char& key) { log.push_back("form press " + std::string(1, char(key))); };
  form->OnKeyUp = [this](TObject*, Word&, TShiftState) { log.push_back("form up"); };
  edit->OnKeyDown = [this](TObject*, Word&, TShiftState) { log.push_back("edit down"); };
  edit->OnKeyPress = [this](TObject*, Char&) { log.push_back("edit press"); };
  edit->OnKeyUp = [this](TObject*, Word&, TShiftState) { log.push_back("edit up"); };
  TInputDriver(*form).Type(u"q");
  EXPECT_TRUE(log == (Log{"form down 81", "edit down", "form press q", "edit press", "form up", "edit up"}));

  // The form taking the key leaves the box untouched.
  log.clear();
  form->OnKeyPress = [](TObject*, Char& key) { key = 0; };
  TInputDriver(*form).Type(u"r");
  EXPECT_EQ(edit->Text(), u"q");
}

TEST_F(Keys, EnterOrSpaceOnAFocusedButtonPressesIt) {
  button->SetFocus();
  TInputDriver driver(*form);
  driver.Key(VK_RETURN);
  driver.Key(VK_SPACE);
  EXPECT_TRUE(log == (Log{"click", "click"}));
  // Enter in an edit presses nothing when no button is the default.
  edit->SetFocus();
  driver.Key(VK_RETURN);
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(Keys, PasswordBoxShowsStarsAndKeepsTheTypedText) {
  edit->SetPasswordChar(u'*');
  TInputDriver driver(*form);
  driver.Type(u"pin7");
  driver.Key(VK_BACK);
  driver.Type(u"8");
  EXPECT_EQ(edit->Text(), u"pin8");
  EXPECT_EQ(edit->DisplayText(), u"****");
}

TEST_F(Keys, EditCaretNumbersOnlyAndReadOnly) {
  TInputDriver driver(*form);
  driver.Type(u"25");
  driver.Key(VK_LEFT);
  driver.Type(u"0");
  EXPECT_EQ(edit->Text(), u"205");
  driver.Key(VK_HOME);
  driver.Key(VK_DELETE);
  EXPECT_EQ(edit->Text(), u"05");
  edit->SetNumbersOnly(true);
  // The caret stayed at the start.
  driver.Type(u"x9");
  EXPECT_EQ(edit->Text(), u"905");
  edit->SetReadOnly(true);
  driver.Type(u"1");
  driver.Key(VK_BACK);
  EXPECT_EQ(edit->Text(), u"905");
}

// A selection is replaced by what is typed, removed by Backspace or Delete, and ended by
// the caret keys at its near or far end; setting the text or the caret ends it too.
TEST_F(Keys, TypingReplacesTheSelectionAndTheKeysEndIt) {
  struct Case {
    const char* name;
    Integer start, length;
    Word key;             // a key pressed first, 0 for none
    const char16_t* typed;
    const char16_t* text;
    Integer caret;
  };
  const Case cases[] = {
      {"all, typed over", 0, -1, 0, u"pui", u"pui", 3},
      {"middle, typed over", 2, 3, 0, u"X", u"ciXă de", 3},
      {"all, Backspace", 0, -1, VK_BACK, u"", u"", 0},
      {"middle, Delete", 2, 3, VK_DELETE, u"", u"ciă de", 2},
      {"Left goes to its start", 2, 3, VK_LEFT, u"-", u"ci-orbă de", 3},
      {"Right goes to its end", 2, 3, VK_RIGHT, u"-", u"ciorb-ă de", 6},
  };
  TInputDriver driver(*form);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit->SetText(u"ciorbă de");
    if (c.length < 0) {
      edit->SelectAll();
    } else {
      edit->SetSelStart(c.start);
      edit->SetSelLength(c.length);
    }
    EXPECT_EQ(edit->SelText(), c.length < 0 ? String(u"ciorbă de") : edit->Text().substr(c.start, c.length));
    if (c.key != 0) driver.Key(c.key);
    driver.Type(c.typed);
    EXPECT_EQ(edit->Text(), c.text);
    EXPECT_EQ(edit->SelStart(), c.caret);
    EXPECT_EQ(edit->SelLength(), 0);
  }
  // A length beyond the text is cut at its end; new text or a new caret ends the selection.
  edit->SetText(u"abc");
  edit->SetSelStart(1);
  edit->SetSelLength(10);
  EXPECT_EQ(edit->SelText(), u"bc");
  edit->SetSelStart(0);
  EXPECT_EQ(edit->SelLength(), 0);
  edit->SelectAll();
  edit->SetText(u"abcd");
  EXPECT_EQ(edit->SelLength(), 0);
  EXPECT_EQ(edit->SelStart(), 4);
  // Read-only text keeps its selection and its text.
  edit->SelectAll();
  edit->SetReadOnly(true);
  driver.Type(u"x");
  driver.Key(VK_DELETE);
  EXPECT_EQ(edit->Text(), u"abcd");
}

// The width of a text in a control's font, for pointing at a place in its box.
Integer textWidth(const TControl& control, const String& text) {
  TCanvas canvas;
  canvas.Font().Assign(control.Font());
  return canvas.TextWidth(text);
}

// Ctrl+A selects all of a box's text, a double click the word under the pointer and a
// triple click the line (all of a one-line box); what is typed next replaces it. A fourth
// press starts over and only moves the caret, as does a press after a pause.
TEST_F(Keys, CtrlAAndDoubleAndTripleClicksSelectWhatTypingReplaces) {
  Cardinal now = 100000;
  TMessageLoop::Current()->SetClock([&now] { return now; });
  struct Case {
    const char* name;
    const char16_t* text;
    const char16_t* before;  // the text left of the pointer; nullptr for Ctrl+A
    int presses;
    Cardinal pause;  // between the presses
    const char16_t* typed;
    const char16_t* result;
  };
  const Case cases[] = {
      {"Ctrl+A", u"100%", nullptr, 0, 0, u"50", u"50"},
      {"double click on the number", u"100%", u"1", 2, 100, u"50", u"50%"},
      {"double click on the last word", u"ciorbă de burtă", u"ciorbă de bu", 2, 100, u"pui", u"ciorbă de pui"},
      {"double click on an accented word", u"ciorbă de burtă", u"cio", 2, 100, u"supă", u"supă de burtă"},
      {"triple click", u"ciorbă de burtă", u"ciorbă d", 3, 100, u"pui", u"pui"},
      {"four presses", u"ciorbă de burtă", u"ciorbă de", 4, 100, u"!", u"ciorbă de! burtă"},
      {"two presses apart", u"ciorbă de burtă", u"ciorbă de", 2, 501, u"!", u"ciorbă de! burtă"},
  };
  TInputDriver driver(*form);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    now += 10000;
    edit->SetText(c.text);
    if (c.before == nullptr) {
      edit->SetFocus();
      driver.Key('A', {ssCtrl});
    }
    // Just right of the last character before the pointer's place, clear of the next one.
    const Integer x = c.before == nullptr ? 0 : edit->Left() + 3 + textWidth(*edit, c.before) + 1;
    for (int i = 0; i < c.presses; ++i) {
      driver.ClickAt(x, edit->Top() + 12);
      now += c.pause;
    }
    driver.Type(c.typed);
    EXPECT_EQ(edit->Text(), c.result);
  }
  TMessageLoop::Current()->SetClock(nullptr);
}

// In a memo a triple click selects the line under the pointer and a double click the word.
TEST_F(Keys, ATripleClickInAMemoSelectsTheLineUnderThePointer) {
  Cardinal now = 100000;
  TMessageLoop::Current()->SetClock([&now] { return now; });
  auto* memo = place<TMemo>(10, 120, 300, 120);
  memo->SetText(u"unu\r\ndoi trei\r\npatru");
  TCanvas canvas;
  canvas.Font().Assign(memo->Font());
  const Integer line = canvas.TextHeight(u"0");
  const Integer y = memo->Top() + 3 + line + line / 2;
  TInputDriver driver(*form);
  const Integer x = memo->Left() + 3 + textWidth(*memo, u"doi tr");
  for (int i = 0; i < 3; ++i) driver.ClickAt(x, y);
  EXPECT_EQ(memo->SelText(), u"doi trei");
  now += 10000;
  for (int i = 0; i < 2; ++i) driver.ClickAt(x, y);
  EXPECT_EQ(memo->SelText(), u"trei");
  TMessageLoop::Current()->SetClock(nullptr);
}

// A form's shortcuts, asking the focused box, never take the keys it edits with; keys the
// box has no use for still reach the form first.
TEST_F(Keys, AKeyPreviewFormLeavesTheFocusedBoxItsEditingKeys) {
  form->SetKeyPreview(true);
  bool formSaw = false;
  // A form that takes every key it sees as a shortcut of its own, unless the focused
  // control edits with it.
  form->OnKeyDown = [this, &formSaw](TObject*, Word& key, TShiftState shift) {
    if (form->ActiveControl() != nullptr && form->ActiveControl()->IsEditingKey(key, shift)) return;
    formSaw = true;
    key = 0;
  };
  struct Case {
    const char* name;
    Word key;
    TShiftState shift;
    bool formTakes;
    const char16_t* text;  // the box's text afterwards
    Integer caret;
    const char16_t* selected;
  };
  const Case cases[] = {
      {"Ctrl+A", 'A', {ssCtrl}, false, u"ciorbă", 0, u"ciorbă"},
      {"Ctrl+C", 'C', {ssCtrl}, false, u"ciorbă", 3, u""},
      {"Ctrl+V", 'V', {ssCtrl}, false, u"ciorbă", 3, u""},
      {"Ctrl+X", 'X', {ssCtrl}, false, u"ciorbă", 3, u""},
      {"Ctrl+Z", 'Z', {ssCtrl}, false, u"ciorbă", 3, u""},
      {"Home", VK_HOME, {}, false, u"ciorbă", 0, u""},
      {"End", VK_END, {}, false, u"ciorbă", 6, u""},
      {"Left", VK_LEFT, {}, false, u"ciorbă", 2, u""},
      {"Right", VK_RIGHT, {}, false, u"ciorbă", 4, u""},
      {"Backspace", VK_BACK, {}, false, u"cirbă", 2, u""},
      {"Delete", VK_DELETE, {}, false, u"ciobă", 3, u""},
      {"Esc", VK_ESCAPE, {}, true, u"ciorbă", 3, u""},
      {"F1", VK_F1, {}, true, u"ciorbă", 3, u""},
      {"Enter", VK_RETURN, {}, true, u"ciorbă", 3, u""},
      {"Ctrl+P", 'P', {ssCtrl}, true, u"ciorbă", 3, u""},
      {"Up", VK_UP, {}, true, u"ciorbă", 3, u""},
      {"Alt+Left", VK_LEFT, {ssAlt}, true, u"ciorbă", 3, u""},
  };
  TInputDriver driver(*form);
  edit->SetFocus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit->SetText(u"ciorbă");
    edit->SetSelStart(3);
    formSaw = false;
    driver.Key(c.key, c.shift);
    EXPECT_EQ(formSaw, c.formTakes);
    EXPECT_EQ(edit->Text(), c.text);
    EXPECT_EQ(edit->SelStart(), c.caret);
    EXPECT_EQ(edit->SelText(), c.selected);
  }
  // Enter is a memo's own; with a button focused the form has Ctrl+A.
  auto* memo = place<TMemo>(220, 10, 150, 80);
  memo->SetFocus();
  formSaw = false;
  driver.Key(VK_RETURN);
  EXPECT_FALSE(formSaw);
  EXPECT_EQ(memo->Text(), u"\r\n");
  button->SetFocus();
  driver.Key('A', {ssCtrl});
  EXPECT_TRUE(formSaw);
}

TEST_F(Keys, MemoTakesEnterAsALineBreakAndKeepsLinesAndTextTogether) {
  auto* memo = place<TMemo>(220, 10, 150, 80);
  memo->SetFocus();
  TInputDriver driver(*form);
  driver.Type(u"soup");
  driver.Key(VK_RETURN);
  driver.Type(u"pie");
  ASSERT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(memo->Lines()->Strings(1), u"pie");
  memo->Lines()->Add(u"tea");
  EXPECT_EQ(memo->Text(), u"soup\r\npie\r\ntea\r\n");
  EXPECT_TRUE(log.empty());
}

TEST_F(Keys, OnChangeFollowsTypingAndFocusEventsFollowTheFocus) {
  int changes = 0;
  edit->OnChange = [&](TObject*) { ++changes; };
  edit->OnExit = [this](TObject*) { log.push_back("edit exit"); };
  other->OnEnter = [this](TObject*) { log.push_back("other enter"); };
  TInputDriver driver(*form);
  driver.Type(u"ab");
  EXPECT_EQ(changes, 2);
  driver.Key(VK_TAB);
  EXPECT_TRUE(log == (Log{"edit exit", "other enter"}));
  // A click on a box focuses it.
  driver.Click(*edit);
  EXPECT_EQ(form->ActiveControl(), edit);
}

TEST_F(Keys, SetFocusOnAHiddenOrDisabledControlRaises) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"hidden", [this] { other->Hide(); }},
      {"disabled", [this] { other->SetEnabled(false); }},
      {"in a hidden parent",
       [this] {
         auto* panel = place<TPanel>(0, 100, 100, 50);
         other->SetParent(panel);
         panel->Hide();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    try {
      other->SetFocus();
      ADD_FAILURE() << "SetFocus succeeded";
    } catch (const EInvalidOperation& error) {
      EXPECT_EQ(error.Message(), u"Cannot focus a disabled or invisible window");
    }
    EXPECT_NE(form->ActiveControl(), other);
    other->SetParent(form);
    other->Show();
    other->SetEnabled(true);
  }
  // Hiding the focused control lets the focus go rather than leaving it on a hidden box.
  edit->SetFocus();
  edit->Hide();
  EXPECT_EQ(form->ActiveControl(), nullptr);
}

TEST_F(Keys, OnScreenKeyboardTypesIntoTheFocusedBoxWithoutTakingTheFocus) {
  auto* keyboard = place<TTouchKeyboard>(0, 150, 400, 120);
  other->SetFocus();
  TInputDriver driver(*form);
  const auto tapKey = [&](const String& caption) {
    for (const auto& key : keyboard->Keys()) {
      if (key.Caption != caption) continue;
      const TPoint point = keyboard->ClientToForm({key.Bounds.Left + 2, key.Bounds.Top + 2});
      driver.TapAt(point.X, point.Y);
      return;
    }
    FAIL() << "no key " << StringToUTF8(caption);
  };
  for (const char16_t* caption : {u"7", u"1", u"9", u"q", u"Back"}) tapKey(caption);
  EXPECT_EQ(other->Text(), u"719");
  EXPECT_EQ(form->ActiveControl(), other);
  // Small letters; Shift gives one capital, Caps Lock capitals until it is tapped again.
  other->SetText(u"");
  for (const char16_t* caption : {u"v", u"Shift", u"O", u"r", u"Caps", u"L", u"I", u"Caps", u"x"}) tapKey(caption);
  EXPECT_EQ(other->Text(), u"vOrLIx");
  EXPECT_FALSE(keyboard->ShiftOn());
  EXPECT_FALSE(keyboard->CapsLockOn());
  // Every caption is text that any face draws: no symbol outside printable ASCII.
  for (const auto& key : keyboard->Keys()) {
    for (const Char c : key.Caption) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << StringToUTF8(key.Caption);
  }
  // Its Enter travels as a key: a focused button is pressed by it.
  button->SetFocus();
  tapKey(u"Enter");
  EXPECT_TRUE(log == Log{"click"});
  EXPECT_THROW(keyboard->SetLayout(u"Numeric"), EInvalidOperation);
}

using Choices = testing::FormFixture;

TEST_F(Choices, CheckedTrueOnAnUncheckedRadioButtonAloneFiresOnClick) {
  auto* first = place<TRadioButton>(0, 0, 80, 20);
  auto* second = place<TRadioButton>(0, 30, 80, 20);
  Log log;
  first->OnClick = [&](TObject*) { log.push_back("first"); };
  second->OnClick = [&](TObject*) { log.push_back("second"); };
  first->SetChecked(true);
  first->SetChecked(true);
  second->SetChecked(true);
  EXPECT_FALSE(first->Checked());
  second->SetChecked(false);
  EXPECT_TRUE(log == (Log{"first", "second"}));
}

TEST_F(Choices, AClickOnARadioGroupButtonSetsItemIndexAndFiresTheGroupsOnClick) {
  auto* group = place<TRadioGroup>(10, 10, 200, 100);
  group->Items()->Add(u"Card");
  group->Items()->Add(u"Cash");
  group->Items()->Add(u"Voucher");
  int clicks = 0;
  group->OnClick = [&](TObject*) { ++clicks; };
  form->Show();
  TInputDriver(*form).Tap(*group->Buttons(2));
  EXPECT_EQ(group->ItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  group->SetItemIndex(0);
  EXPECT_TRUE(group->Buttons(0)->Checked());
  EXPECT_FALSE(group->Buttons(2)->Checked());
  EXPECT_EQ(clicks, 1);
}

TEST_F(Choices, UserSelectionInListAndComboBoxesFiresTheirEventsAndCodeDoesNot) {
  auto* list = place<TListBox>(0, 0, 100, 100);
  auto* combo = place<TComboBox>(150, 0, 100, 24);
  for (const char16_t* item : {u"soup", u"stew", u"pie"}) {
    list->Items()->Add(item);
    combo->Items()->Add(item);
  }
  Log log;
  list->OnClick = [&](TObject*) { log.push_back("list " + std::to_string(list->ItemIndex())); };
  combo->OnChange = [&](TObject*) { log.push_back("combo " + StringToUTF8(combo->Text())); };
  form->Show();
  list->SetItemIndex(0);
  combo->SetItemIndex(0);
  EXPECT_TRUE(log.empty());
  TInputDriver driver(*form);
  driver.ClickAt(10, 16 * 2 + 3);
  combo->SetFocus();
  driver.Key(VK_DOWN);
  EXPECT_TRUE(log == (Log{"list 2", "combo stew"}));
  EXPECT_THROW(list->Selected(3), EListError);
}

// A vertical bar at (100, 20), 16 × 200, over a range of 1000 with a page of 100: arrow
// buttons of 16, a track of 168 and a thumb of 16 whose start moves 152 pixels over the
// 900 positions. The log holds each request as its code and the position it offers.
class ScrollBars : public testing::FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    bar = place<TScrollBar>(0, 0, 10, 10);
    bar->SetKind(sbVertical);
    bar->SetBounds(100, 20, 16, 200);
    bar->SetPageSize(100);
    bar->SetParams(0, 0, 1000);
    bar->SetSmallChange(10);
    bar->SetLargeChange(100);
    bar->OnScroll = [this](TObject*, TScrollCode code, Integer& pos) {
      log.push_back(StringToUTF8(GetEnumName(TypeInfoFor(static_cast<TScrollCode*>(nullptr)), code)) + " " +
                    std::to_string(pos));
    };
    form->Show();
  }
  // A point of the bar, in the form's coordinates.
  Integer formY(Integer y) const { return bar->Top() + y; }

  TScrollBar* bar = nullptr;
  Log log;
};

TEST_F(ScrollBars, ThePartsAlongTheBarFollowThePosition) {
  struct Case {
    Integer position, y;
    TScrollBarPart part;
  };
  const Case cases[] = {
      {0, 0, TScrollBarPart::LineUp},      {0, 15, TScrollBarPart::LineUp},     {0, 16, TScrollBarPart::Thumb},
      {0, 31, TScrollBarPart::Thumb},      {0, 32, TScrollBarPart::PageDown},   {0, 183, TScrollBarPart::PageDown},
      {0, 184, TScrollBarPart::LineDown},  {0, 199, TScrollBarPart::LineDown},  {0, 200, TScrollBarPart::None},
      {450, 91, TScrollBarPart::PageUp},   {450, 92, TScrollBarPart::Thumb},    {450, 108, TScrollBarPart::PageDown},
      {900, 167, TScrollBarPart::PageUp},  {900, 168, TScrollBarPart::Thumb},   {900, 183, TScrollBarPart::Thumb},
  };
  for (const Case& c : cases) {
    bar->SetPosition(c.position);
    EXPECT_EQ(bar->PartAt({8, c.y}), c.part) << c.position << " at " << c.y;
  }
  EXPECT_EQ(bar->PartAt({16, 100}), TScrollBarPart::None);
  EXPECT_EQ(bar->ThumbLength(), 16);
  // A page covering the range leaves nothing to scroll: no thumb, the track is inert.
  bar->SetPageSize(1000);
  EXPECT_EQ(bar->Position(), 0);
  EXPECT_EQ(bar->ThumbLength(), 0);
  EXPECT_EQ(bar->PartAt({8, 100}), TScrollBarPart::None);
  TInputDriver(*form).ClickAt(108, formY(190));
  EXPECT_TRUE(log.empty());
}

TEST_F(ScrollBars, APressOnAnArrowOrBesideTheThumbScrollsALineOrAPage) {
  bar->SetPosition(450);  // thumb from 92 to 108
  struct Case {
    Integer y;
    const char* code;
    Integer position;
  };
  const Case cases[] = {
      {190, "scLineDown", 460}, {5, "scLineUp", 450}, {150, "scPageDown", 550},
      {40, "scPageUp", 450},    {20, "scPageUp", 350}, {5, "scLineUp", 340},
  };
  for (const Case& c : cases) {
    log.clear();
    TInputDriver(*form).ClickAt(108, formY(c.y));
    EXPECT_EQ(log, (Log{std::string(c.code) + " " + std::to_string(c.position),
                        "scEndScroll " + std::to_string(c.position)}))
        << c.y;
    EXPECT_EQ(bar->Position(), c.position);
  }
  // At an end a further step stays there.
  bar->SetPosition(895);
  TInputDriver(*form).ClickAt(108, formY(190));
  EXPECT_EQ(bar->Position(), 900);
}

TEST_F(ScrollBars, TheDraggedThumbTracksThenStaysWhereItIsLetGo) {
  bool trackedWhileDragging = true;
  bar->OnChange = [&](TObject*) { trackedWhileDragging = trackedWhileDragging && bar->Tracking(); };
  // Grabbed 4 pixels into the thumb and moved 76 down: the thumb starts at 92, half way.
  TInputDriver(*form).Drag(108, formY(20), 108, formY(96));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "scTrack 450");
  EXPECT_EQ(log[log.size() - 2], "scPosition 450");
  EXPECT_EQ(log.back(), "scEndScroll 450");
  for (std::size_t i = 0; i + 3 < log.size(); ++i) EXPECT_EQ(log[i].rfind("scTrack ", 0), 0u) << log[i];
  EXPECT_EQ(bar->Position(), 450);
  EXPECT_FALSE(bar->Tracking());
  EXPECT_TRUE(trackedWhileDragging);
  // Dragged past the bar's end (the pointer leaves the bar) the thumb stops at the last
  // position; a handler may put the position elsewhere.
  log.clear();
  TInputDriver(*form).Drag(108, formY(100), 108, formY(400));
  EXPECT_EQ(log.back(), "scEndScroll 900");
  EXPECT_EQ(bar->Position(), 900);
  bar->OnScroll = [](TObject*, TScrollCode code, Integer& pos) {
    if (code == scPosition) pos = pos / 100 * 100;
  };
  TInputDriver(*form).Drag(108, formY(175), 108, formY(100));
  EXPECT_EQ(bar->Position(), 400);
}

TEST_F(ScrollBars, KeysOfTheFocusedBarScrollAndGoToTheEnds) {
  bar->SetTabStop(true);
  bar->SetFocus();
  bar->SetPosition(450);
  struct Case {
    Word key;
    const char* code;
    Integer position;
  };
  const Case cases[] = {
      {VK_DOWN, "scLineDown", 460}, {VK_UP, "scLineUp", 450},   {VK_NEXT, "scPageDown", 550},
      {VK_PRIOR, "scPageUp", 450},  {VK_END, "scBottom", 900}, {VK_HOME, "scTop", 0},
  };
  for (const Case& c : cases) {
    log.clear();
    TInputDriver(*form).Key(c.key);
    EXPECT_EQ(log, (Log{std::string(c.code) + " " + std::to_string(c.position),
                        "scEndScroll " + std::to_string(c.position)}));
    EXPECT_EQ(bar->Position(), c.position);
  }
}

}  // namespace
}  // namespace velmora::ui
