#include "report/engine/frxPreview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/ui/InputDriver.h"
#include "platform/ui/ScreenLayout.h"
#include "report/core/frxClassMemo.h"
#include "report/engine/frxCtrls.h"
#include "report/engine/frxPreviewForm.h"
#include "report/engine/frxProgress.h"
#include "tests/report/engine/EngineFixture.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"

namespace velmora::report::test {
namespace {

using graphics::TRect;

// Pages drawn through the prepared pages, counted by a view each page carries.
Integer pagesDrawn = 0;

class TfrxDrawCountView : public TfrxView {
  VELMORA_CLASS(TfrxDrawCountView, TfrxView)

 public:
  explicit TfrxDrawCountView(TComponent* owner) : TfrxView(owner) {}
  void Draw(graphics::TCanvas&, Extended, Extended, Extended, Extended) override { ++pagesDrawn; }
};

std::vector<Integer> offsetsX(const TfrxPageList& list) {
  std::vector<Integer> result;
  for (Integer i = 0; i < list.Count(); ++i) result.push_back(list.GetItems(i).OffsetX);
  return result;
}

TEST(PageList, RowsAreCentredWithTenPixelGaps) {
  struct Case {
    const char* name;
    std::vector<Integer> widths;
    Integer clientWidth;
    std::vector<Integer> offsets;
    Integer maxWidth;
  };
  const Case cases[] = {
      {"three in one row", {100, 100, 100}, 350, {25, 135, 245}, 330},
      {"a page wider than the client", {500}, 300, {10}, 510},
      {"the third wraps", {100, 100, 100}, 300, {55, 165, 110}, 220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrxPageList list;
    for (Integer w : c.widths) list.AddPage(w, 200, 1);
    list.CalcBounds(c.clientWidth);
    EXPECT_EQ(offsetsX(list), c.offsets);
    EXPECT_EQ(list.MaxWidth(), c.maxWidth);
  }
  TfrxPageList empty;
  EXPECT_EQ(empty.GetMaxBounds().X, 0);
  EXPECT_EQ(empty.GetMaxBounds().Y, 0);
}

TEST(PageList, FindPageCountsAPageReachedWithinAFifthOfItsHeight) {
  TfrxPageList list;
  for (int i = 0; i < 3; ++i) list.AddPage(100, 100, 1);
  list.CalcBounds(120);  // one page a row: tops 10, 120, 230
  ASSERT_EQ(list.GetItems(2).OffsetY, 230);
  struct Case {
    Integer y, x, page;
  };
  const Case cases[] = {
      {0, 0, 0},       {209, 0, 1},     {210, 0, 2},      // 230 − a fifth of 100
      {-30, 0, -1},    {150, 50, 1},    {150, 500, 1},    // outside every page: the bisection
      {115, 40, 0},   // in the gap below page 1, with x: the bisection's page
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.FindPage(c.y, c.x), c.page) << c.y << "," << c.x;
  }
}

TEST(PageList, BoundsMirrorRightToLeftAndGiveAFourForAnUnknownPage) {
  TfrxPageList list;
  list.AddPage(100, 200, 1.5);  // 150 × 300
  list.CalcBounds(400);
  const TRect ltr = list.GetPageBounds(0, 400, 1.5, false);
  const TRect rtl = list.GetPageBounds(0, 400, 1.5, true);
  EXPECT_EQ(ltr.Left, list.GetItems(0).OffsetX);
  EXPECT_EQ(rtl.Left, 400 - 150 - ltr.Left);
  EXPECT_EQ(rtl.Right - rtl.Left, 150);
  const TRect a4 = list.GetPageBounds(5, 1000, 1, false);
  EXPECT_EQ(a4.Left, 103);
  EXPECT_EQ(a4.Top, 10);
  EXPECT_EQ(a4.Right, 897);
  EXPECT_EQ(a4.Bottom, 1133);
  EXPECT_EQ(list.GetPageBounds(-1, 500, 1, false).Left, 10);
}

TEST(ScrollWin, PositionsStayWithinTheRangeLessThePage) {
  struct Probe : TfrxScrollWin {
    using TfrxScrollWin::TfrxScrollWin;
    int changes = 0;
    void VertPositionChanged() override { ++changes; }
  };
  Probe win(nullptr);
  win.SetVertPage(150);
  win.SetVertRange(100);
  win.SetVertPosition(50);
  EXPECT_EQ(win.VertPosition(), 0);
  EXPECT_EQ(win.VertScrollBar()->Max(), 0);
  EXPECT_EQ(win.changes, 0);
  win.SetVertRange(1000);
  win.SetVertPosition(5000);
  EXPECT_EQ(win.VertPosition(), 850);
  win.SetVertPosition(900);
  EXPECT_EQ(win.changes, 1);
  win.SetVertPosition(-5);
  EXPECT_EQ(win.VertPosition(), 0);
  EXPECT_EQ(win.changes, 2);
}

// The flat look: white and black at 30 % blend to 77; frame, button, separator and arrow in
// each look, on a 49 × 24 box (button from x 35, separator at 34, arrow from (39, 11)).
TEST(FlatComboBox, BlendAndTheFourLooks) {
  using namespace graphics;
  EXPECT_EQ(BlendColors(clWhite, clBlack, 30), TColor(0x4D4D4D));
  EXPECT_EQ(BlendColors(clWhite, clBlack, 300), TColor(0x4D4D4D));
  EXPECT_EQ(BlendColors(0x0000FF, 0xFF0000, 50), TColor(0x800080));
  ui::TApplication app(nullptr);
  ui::TForm form(nullptr);
  TfrxComboBox box(nullptr);
  box.SetParent(&form);
  box.SetBounds(0, 0, 49, 24);
  struct Case {
    TfrxComboLook look;
    TColor frame, button, separator, arrow;
  };
  const TColor hot = BlendColors(clHighlight, clWindow, 30);
  const TColor dropped = BlendColors(clHighlight, clWindow, 50);
  const Case cases[] = {
      {clkNormal, clBtnFace, clBtnFace, clWindow, clBtnText},
      {clkHot, clHighlight, hot, clHighlight, clBtnText},
      {clkDroppedDown, clHighlight, dropped, clHighlight, clCaptionText},
      {clkDisabled, clBtnShadow, clBtnFace, clBtnFace, clGrayText},
  };
  for (const Case& c : cases) {
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(49, 24);
    box.PaintFlat(target.Canvas(), c.look);
    TCanvas& canvas = target.Canvas();
    EXPECT_EQ(canvas.Pixels(0, 0), ColorToRGB(c.frame)) << c.look;
    EXPECT_EQ(canvas.Pixels(46, 20), ColorToRGB(c.button)) << c.look;
    EXPECT_EQ(canvas.Pixels(34, 12), ColorToRGB(c.separator)) << c.look;
    EXPECT_EQ(canvas.Pixels(40, 11), ColorToRGB(c.arrow)) << c.look;
    EXPECT_EQ(canvas.Pixels(41, 11), ColorToRGB(c.arrow)) << c.look;
    EXPECT_NE(canvas.Pixels(41, 14), ColorToRGB(c.arrow)) << c.look;
  }
  EXPECT_EQ(box.Look(), clkNormal);
  box.SetEnabled(false);
  EXPECT_EQ(box.Look(), clkDisabled);
}

// The height of a line of text in a font, as a canvas measures it.
Integer lineHeight(graphics::TFont& font) {
  graphics::TBitmap bitmap;
  bitmap.SetSize(1, 1);
  bitmap.Canvas().Font().Assign(&font);
  return bitmap.Canvas().TextHeight(u"\u00C4g");
}

// The list rows are a line of the font high, accents and descenders included, from the
// start and after each new font; Sorted orders the items and keeps the chosen one chosen;
// MaxLength stops typing, not the program's text.
TEST(FlatComboBox, FontSetsTheItemHeightSortedOrdersAndMaxLengthStopsTyping) {
  ui::TApplication app(nullptr);
  auto* form = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  auto* box = new TfrxComboBox(form);
  box->SetParent(form);
  form->Show();
  EXPECT_EQ(box->ItemHeight(), lineHeight(*box->Font()));
  EXPECT_GT(box->ItemHeight(), std::abs(box->Font()->Height()));
  box->Font()->SetHeight(-24);
  EXPECT_EQ(box->ItemHeight(), lineHeight(*box->Font()));
  EXPECT_GT(box->ItemHeight(), 24);
  box->Font()->SetSize(8);
  EXPECT_EQ(box->ItemHeight(), lineHeight(*box->Font()));

  for (const char16_t* entry : {u"soup", u"bread", u"apple"}) box->Items()->Add(entry);
  box->SetItemIndex(0);
  box->SetSorted(true);
  EXPECT_TRUE(box->Sorted());
  EXPECT_EQ(box->Items()->Strings(0), u"apple");
  EXPECT_EQ(box->Items()->Strings(2), u"soup");
  EXPECT_EQ(box->ItemIndex(), 2);
  // Items added or removed in front of the chosen one leave it chosen; removed, nothing is.
  box->Items()->Add(u"cake");
  EXPECT_EQ(box->Items()->Strings(2), u"cake");
  EXPECT_EQ(box->ItemIndex(), 3);
  EXPECT_EQ(box->Text(), u"soup");
  box->Items()->Delete(0);
  EXPECT_EQ(box->ItemIndex(), 2);
  box->Items()->Delete(2);
  EXPECT_EQ(box->ItemIndex(), -1);

  box->SetMaxLength(4);
  box->SetText(u"");
  box->SetFocus();
  ui::TInputDriver(*form).Type(u"150 %");
  EXPECT_EQ(box->Text(), u"150 ");
  box->SetText(u"a longer text");
  EXPECT_EQ(box->Text(), u"a longer text");
}

// The chosen item is a place in the list, not a text: of two equal items the chosen one
// stays chosen as Sorted orders them and as items come and go around it, and renamed it stays
// chosen, showing its new name.
TEST(FlatComboBox, TheChosenOfTwoEqualItemsStaysChosenAndARenamedOneStaysChosen) {
  ui::TApplication app(nullptr);
  TfrxComboBox box(nullptr);
  rtl::TStringList first, second;  // what tells the two equal items apart
  box.Items()->AddObject(u"broth", &first);
  box.Items()->Add(u"cake");
  box.Items()->AddObject(u"broth", &second);
  box.SetItemIndex(2);
  box.SetSorted(true);
  ASSERT_EQ(box.Items()->Strings(1), u"broth");
  EXPECT_EQ(box.ItemIndex(), 1);
  EXPECT_EQ(box.Items()->Objects(box.ItemIndex()), &second);
  box.Items()->Add(u"apple");
  EXPECT_EQ(box.Items()->Objects(box.ItemIndex()), &second);
  box.Items()->Delete(0);
  EXPECT_EQ(box.Items()->Objects(box.ItemIndex()), &second);
  box.SetSorted(false);
  box.Items()->Exchange(0, 1);
  EXPECT_EQ(box.Items()->Objects(box.ItemIndex()), &second);
  box.Items()->Move(0, 2);
  EXPECT_EQ(box.Items()->Objects(box.ItemIndex()), &second);
  box.Items()->SetStrings(box.ItemIndex(), u"soup");
  EXPECT_EQ(box.Items()->Objects(box.ItemIndex()), &second);
  EXPECT_EQ(box.Text(), u"soup");
  // Renaming another item leaves the choice and the text alone.
  box.Items()->SetStrings(box.ItemIndex() == 0 ? 1 : 0, u"tea");
  EXPECT_EQ(box.Items()->Objects(box.ItemIndex()), &second);
  EXPECT_EQ(box.Text(), u"soup");
  box.Items()->Clear();
  EXPECT_EQ(box.ItemIndex(), -1);
}

// The box publishes the framework's usual combo properties with its own list width and
// read-only switch, so a stored form sets them by name.
TEST(FlatComboBox, PublishesItsPropertiesByName) {
  ui::TApplication app(nullptr);
  TfrxComboBox box(nullptr);
  for (const char16_t* name : {u"Color", u"DropDownCount", u"Items", u"ItemIndex", u"Text", u"Sorted", u"MaxLength",
                               u"ListWidth", u"ReadOnly", u"OnChange", u"OnDropDown", u"OnCloseUp"}) {
    EXPECT_NE(rtl::GetPropInfo(box, name), nullptr) << rtl::StringToUTF8(name);
  }
  for (const char16_t* entry : {u"soup", u"apple"}) box.Items()->Add(entry);
  rtl::SetOrdProp(box, *rtl::GetPropInfo(box, u"Sorted"), 1);
  rtl::SetOrdProp(box, *rtl::GetPropInfo(box, u"MaxLength"), 3);
  rtl::SetOrdProp(box, *rtl::GetPropInfo(box, u"ListWidth"), 120);
  rtl::SetOrdProp(box, *rtl::GetPropInfo(box, u"ReadOnly"), 1);
  EXPECT_EQ(box.Items()->Strings(0), u"apple");
  EXPECT_EQ(box.MaxLength(), 3);
  EXPECT_EQ(box.ListWidth(), 120);
  EXPECT_TRUE(box.ReadOnly());
  EXPECT_EQ(rtl::GetOrdProp(box, *rtl::GetPropInfo(box, u"DropDownCount")), 8);
}

// The open list is ListWidth wide (the box's width at 0), DropDownCount items high, and
// opens above the box when it would pass the screen's bottom.
TEST(FlatComboBox, TheListTakesItsOwnWidthAndOpensAboveNearTheScreensBottom) {
  ui::TApplication app(nullptr);
  ui::TForm form(nullptr);
  form.SetBounds(100, 50, 400, 800);
  TfrxComboBox box(nullptr);
  box.SetParent(&form);
  EXPECT_EQ(box.Width(), 100);
  const Integer item = box.ItemHeight();
  EXPECT_EQ(item, lineHeight(*box.Font()));
  struct Case {
    Integer width, listWidth, items, dropDownCount, top;
    TRect list;
    bool up;
  };
  const Case cases[] = {
      {49, 100, 8, 8, 10, {110, 84, 210, 86 + 8 * item}, false},
      {49, 0, 12, 8, 10, {110, 84, 159, 86 + 8 * item}, false},
      {49, 100, 0, 8, 10, {110, 84, 210, 86 + item}, false},
      {49, 100, 5, 0, 10, {110, 84, 210, 86 + item}, false},
      {49, 100, 3, 8, 700, {110, 750 - 3 * item - 2, 210, 750}, true},
  };
  for (const Case& c : cases) {
    box.SetBounds(10, c.top, c.width, 24);
    box.SetListWidth(c.listWidth);
    box.SetDropDownCount(c.dropDownCount);
    box.Items()->Clear();
    for (Integer i = 0; i < c.items; ++i) box.Items()->Add(rtl::IntToStr(i * 25) + u"%");
    const TRect list = box.ListBounds();
    EXPECT_EQ(list.Left, c.list.Left) << c.listWidth << " " << c.items;
    EXPECT_EQ(list.Top, c.list.Top) << c.listWidth << " " << c.items;
    EXPECT_EQ(list.Right, c.list.Right) << c.listWidth << " " << c.items;
    EXPECT_EQ(list.Bottom, c.list.Bottom) << c.listWidth << " " << c.items;
    EXPECT_EQ(box.UpDropdown(), c.up) << c.top;
  }
}

// A zoom box on a shown form: its items, a log of what it fires, and the pointer's ways.
class FlatComboBoxOnAForm : public ::testing::Test {
 protected:
  void SetUp() override {
    rtl::TMessageLoop::Current()->SetClock([this] { return now; });
    form = ui::TCustomForm::CreateNew<ui::TForm>(&app);
    form->SetBounds(100, 50, 400, 300);
    box = new TfrxComboBox(form);
    box->SetParent(form);
    box->SetBounds(10, 10, 49, 23);
    box->SetListWidth(100);
    for (const char16_t* entry : {u"25%", u"50%", u"75%", u"100%", u"150%"}) box->Items()->Add(entry);
    box->OnChange = [this](rtl::TObject*) { log.push_back("change " + rtl::StringToUTF8(box->Text())); };
    box->OnDropDown = [this](rtl::TObject*) { log.push_back("drop"); };
    box->OnCloseUp = [this](rtl::TObject*) { log.push_back("close"); };
    other = new ui::TPanel(form);
    other->SetParent(form);
    other->SetBounds(200, 200, 50, 50);
    form->Show();
  }
  void TearDown() override { rtl::TMessageLoop::Current()->SetClock(nullptr); }
  // A press and release on the drop-down button, later than anything before.
  void clickButton() {
    now += 1000;
    const graphics::TPoint p = box->ClientToForm({box->Width() - 4, 10});
    ui::TInputDriver(*form).ClickAt(p.X, p.Y);
  }
  // A click on a row of the open list, in its own window.
  void clickRow(Integer row) {
    ui::TCustomForm& list = *box->List()->ParentForm();
    ui::TInputDriver(list).ClickAt(20, 1 + row * box->ItemHeight() + box->ItemHeight() / 2);
    app.ProcessMessages();
  }

  ui::TApplication app{nullptr};
  ui::TForm* form = nullptr;
  TfrxComboBox* box = nullptr;
  ui::TPanel* other = nullptr;
  std::vector<std::string> log;
  std::uint64_t now = 1000;
};

// The button opens the 100-wide list under the 49-wide box in a window of its own, which
// takes the activation; a row picks its item, closes the list and gives the activation back.
TEST_F(FlatComboBoxOnAForm, TheButtonOpensTheListAndARowPicksItsItem) {
  clickButton();
  ASSERT_TRUE(box->DroppedDown());
  ui::TCustomForm& list = *box->List()->ParentForm();
  const TRect bounds = box->ListBounds();
  EXPECT_EQ(bounds.Right - bounds.Left, 100);
  EXPECT_EQ(list.BoundsRect(), bounds);
  EXPECT_EQ(list.Top(), 50 + 10 + 23);
  EXPECT_TRUE(list.Active());
  EXPECT_EQ(box->Look(), clkDroppedDown);
  // The pointer highlights the row under it.
  list.DispatchMouseMove({}, 20, 1 + 2 * box->ItemHeight() + 1);
  EXPECT_EQ(box->List()->ItemIndex(), 2);
  {
    using namespace graphics;
    TBitmap rows;
    rows.SetPixelFormat(pf24bit);
    rows.SetSize(100, list.Height());
    box->List()->PaintTo(rows.Canvas());
    const Integer h = box->ItemHeight();
    EXPECT_EQ(rows.Canvas().Pixels(99, 5), ColorToRGB(clWindowFrame));
    EXPECT_EQ(rows.Canvas().Pixels(90, 1 + h + 1), ColorToRGB(clWindow));
    EXPECT_EQ(rows.Canvas().Pixels(90, 1 + 2 * h + 1), ColorToRGB(clHighlight));
  }
  clickRow(4);
  EXPECT_FALSE(box->DroppedDown());
  EXPECT_EQ(box->ItemIndex(), 4);
  EXPECT_EQ(box->Text(), u"150%");
  EXPECT_TRUE(form->Active());
  EXPECT_EQ(log, (std::vector<std::string>{"drop", "close", "change 150%"}));
  // The list window goes once the loop runs.
  EXPECT_EQ(box->ComponentCount(), 0);
  // Opened again at once, it highlights the box's item; the button closes it without a pick.
  now -= 1000;
  clickButton();
  ASSERT_TRUE(box->DroppedDown());
  EXPECT_EQ(box->List()->ItemIndex(), 4);
  clickButton();
  EXPECT_FALSE(box->DroppedDown());
  EXPECT_EQ(box->ItemIndex(), 4);
}

// The open list shows the chosen item: its top row stays while the item lies within the
// first DropDownCount rows, and moves only as far as the item needs.
TEST_F(FlatComboBoxOnAForm, TheOpenListKeepsItsTopWhileTheChosenItemShows) {
  box->SetDropDownCount(3);
  box->SetItemIndex(2);
  clickButton();
  ASSERT_TRUE(box->DroppedDown());
  EXPECT_EQ(box->List()->ItemIndex(), 2);
  EXPECT_EQ(box->List()->TopIndex(), 0);
  box->SetDroppedDown(false);
  box->SetItemIndex(4);
  clickButton();
  ASSERT_TRUE(box->DroppedDown());
  EXPECT_EQ(box->List()->TopIndex(), 2);
  ui::TInputDriver keys(*box->List()->ParentForm());
  keys.Key(ui::VK_UP);
  keys.Key(ui::VK_UP);
  EXPECT_EQ(box->List()->TopIndex(), 2);
  keys.Key(ui::VK_UP);
  EXPECT_EQ(box->List()->ItemIndex(), 1);
  EXPECT_EQ(box->List()->TopIndex(), 1);
}

// A press elsewhere takes the activation from the list and closes it; when that press lands
// on the button it does not open the list again at once. The keys move, pick and close.
TEST_F(FlatComboBoxOnAForm, APressElsewhereClosesTheListAndTheKeysMovePickAndClose) {
  clickButton();
  ASSERT_TRUE(box->DroppedDown());
  // The window system makes the pressed window the active one before the press arrives.
  form->Show();
  EXPECT_FALSE(box->DroppedDown());
  const graphics::TPoint p = box->ClientToForm({box->Width() - 4, 10});
  form->DispatchMouseDown(rtl::mbLeft, {rtl::ssLeft}, p.X, p.Y);
  form->DispatchMouseUp(rtl::mbLeft, {}, p.X, p.Y);
  EXPECT_FALSE(box->DroppedDown());
  clickButton();
  ASSERT_TRUE(box->DroppedDown());
  ui::TCustomForm& list = *box->List()->ParentForm();
  ui::TInputDriver keys(list);
  keys.Key(ui::VK_DOWN);
  keys.Key(ui::VK_DOWN);
  keys.Key(ui::VK_UP);
  EXPECT_EQ(box->List()->ItemIndex(), 0);
  keys.Key(ui::VK_DOWN);
  keys.Key(ui::VK_RETURN);
  EXPECT_FALSE(box->DroppedDown());
  EXPECT_EQ(box->Text(), u"50%");
  clickButton();
  ui::TInputDriver(*box->List()->ParentForm()).Key(ui::VK_ESCAPE);
  EXPECT_FALSE(box->DroppedDown());
  EXPECT_EQ(box->Text(), u"50%");
  // F4 opens and closes from the box itself.
  ui::TInputDriver boxKeys(*form);
  form->SetActiveControl(box);
  boxKeys.Key(ui::VK_F4);
  EXPECT_TRUE(box->DroppedDown());
  box->SetDroppedDown(false);
  EXPECT_EQ(log, (std::vector<std::string>{"drop", "close", "drop", "close", "change 50%", "drop", "close", "drop",
                                           "close"}));
  // A disabled box closes its list and opens none.
  box->SetDroppedDown(true);
  box->SetEnabled(false);
  EXPECT_FALSE(box->DroppedDown());
  EXPECT_EQ(box->Look(), clkDisabled);
}

// Typed text goes in at the caret and leaves no item selected; Backspace, Delete and the
// caret keys edit; the arrow keys pick the next and previous items.
TEST_F(FlatComboBoxOnAForm, TypingEditsTheTextAtTheCaret) {
  form->SetActiveControl(box);
  ui::TInputDriver keys(*form);
  box->Select(1);
  log.clear();
  keys.Key(ui::VK_DOWN);
  EXPECT_EQ(box->Text(), u"75%");
  keys.Key(ui::VK_UP);
  EXPECT_EQ(box->Text(), u"50%");
  EXPECT_EQ(log, (std::vector<std::string>{"change 75%", "change 50%"}));
  EXPECT_EQ(box->SelStart(), 3);
  keys.Key(ui::VK_BACK);
  keys.Key(ui::VK_BACK);
  keys.Key(ui::VK_BACK);
  keys.Type(u"150 %");
  EXPECT_EQ(box->Text(), u"150 %");
  EXPECT_EQ(box->ItemIndex(), -1);
  keys.Key(ui::VK_HOME);
  keys.Key(ui::VK_DELETE);
  keys.Key(ui::VK_RIGHT);
  keys.Type(u"2");
  EXPECT_EQ(box->Text(), u"520 %");
  EXPECT_EQ(box->SelStart(), 2);
  keys.Key(ui::VK_END);
  keys.Key(ui::VK_BACK);
  EXPECT_EQ(box->Text(), u"520 ");
  // Typing fires no OnChange; a read-only box takes no typing.
  EXPECT_EQ(log.size(), 2u);
  box->SetReadOnly(true);
  keys.Type(u"9");
  EXPECT_EQ(box->Text(), u"520 ");
}

// Up and Down show the next item's text but leave the caret where the user put it, at the
// end of a shorter text at most.
TEST_F(FlatComboBoxOnAForm, TheArrowKeysKeepTheCaret) {
  form->SetActiveControl(box);
  ui::TInputDriver keys(*form);
  box->Select(2);
  keys.Key(ui::VK_HOME);
  keys.Key(ui::VK_RIGHT);
  keys.Key(ui::VK_DOWN);
  EXPECT_EQ(box->Text(), u"100%");
  EXPECT_EQ(box->SelStart(), 1);
  keys.Key(ui::VK_END);
  EXPECT_EQ(box->SelStart(), 4);
  keys.Key(ui::VK_UP);
  EXPECT_EQ(box->Text(), u"75%");
  EXPECT_EQ(box->SelStart(), 3);
  // Typing goes in where the caret stayed.
  keys.Key(ui::VK_HOME);
  keys.Key(ui::VK_DOWN);
  keys.Type(u"1");
  EXPECT_EQ(box->Text(), u"1100%");
}

// In the edit part Ctrl+A selects all of the text, a double click the word under the
// pointer and a triple click all of it; what is typed next replaces the selection, and
// Backspace or Delete remove it (a click into "100%" and "50" gave "100%50"). A click on the
// button selects nothing.
TEST_F(FlatComboBoxOnAForm, CtrlAAndDoubleAndTripleClicksSelectWhatTypingReplaces) {
  box->SetBounds(10, 10, 120, 23);
  struct Case {
    const char* name;
    const char16_t* before;  // the text left of the pointer; nullptr for Ctrl+A
    int presses;
    ui::Word key;  // pressed after the presses, 0 for none
    const char16_t* typed;
    const char16_t* result;
  };
  const Case cases[] = {
      {"Ctrl+A", nullptr, 0, 0, u"50", u"50"},
      {"double click on the number", u"1", 2, 0, u"50", u"50%"},
      {"triple click", u"1", 3, 0, u"75", u"75"},
      {"double click, Backspace", u"10", 2, ui::VK_BACK, u"", u"%"},
      {"triple click, Delete", u"10", 3, ui::VK_DELETE, u"2", u"2"},
      {"one click", u"10", 1, 0, u"5", u"1050%"},
  };
  ui::TInputDriver driver(*form);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    now += 10000;
    box->SetText(u"100%");
    form->SetActiveControl(box);
    if (c.before == nullptr) driver.Key('A', {rtl::ssCtrl});
    const Integer x = c.before == nullptr ? 0 : 3 + box->Canvas()->TextWidth(c.before) + 1;
    const graphics::TPoint at = box->ClientToForm({x, 11});
    for (int i = 0; i < c.presses; ++i) {
      driver.ClickAt(at.X, at.Y);
      now += 100;
    }
    if (c.key != 0) driver.Key(c.key);
    driver.Type(c.typed);
    EXPECT_EQ(box->Text(), c.result);
    EXPECT_FALSE(box->DroppedDown());
  }
  // Presses on the button open and close the list and leave the text as it was.
  now += 10000;
  box->SetText(u"100%");
  for (int i = 0; i < 3; ++i) {
    clickButton();
    now -= 900;
  }
  box->SetDroppedDown(false);
  driver.Type(u"5");
  EXPECT_EQ(box->Text(), u"100%5");
}

// On its own canvas the box paints the flat look of the moment and its text in the edit
// part, a caret while focused.
TEST_F(FlatComboBoxOnAForm, ThePaintedBoxShowsItsLookAndText) {
  using namespace graphics;
  box->SetText(u"100%");
  const auto paint = [this] {
    auto target = std::make_unique<TBitmap>();
    target->SetPixelFormat(pf24bit);
    target->SetSize(box->Width(), box->Height());
    box->PaintTo(target->Canvas());
    return target;
  };
  const auto darkIn = [](TCanvas& canvas, TRect rect) {
    for (Integer y = rect.Top; y < rect.Bottom; ++y) {
      for (Integer x = rect.Left; x < rect.Right; ++x) {
        const TColor c = canvas.Pixels(x, y);
        if ((c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60) return true;
      }
    }
    return false;
  };
  // Showing the form focused the box: hot.
  ASSERT_TRUE(box->Focused());
  auto hot = paint();
  form->SetActiveControl(nullptr);
  auto normal = paint();
  EXPECT_EQ(normal->Canvas().Pixels(0, 0), ColorToRGB(clBtnFace));
  EXPECT_EQ(normal->Canvas().Pixels(1, 5), ColorToRGB(clWindow));
  EXPECT_EQ(hot->Canvas().Pixels(0, 0), ColorToRGB(clHighlight));
  // The text in the edit part, and in the focused box the caret after it.
  const Integer caretX = 3 + box->Canvas()->TextWidth(u"100%");
  EXPECT_TRUE(darkIn(normal->Canvas(), {3, 3, caretX, 20}));
  EXPECT_FALSE(darkIn(normal->Canvas(), {caretX, 3, box->Width() - TfrxComboBox::kButtonWidth - 5, 20}));
  EXPECT_EQ(hot->Canvas().Pixels(caretX, 4), ColorToRGB(box->Font()->Color()));
  EXPECT_EQ(normal->Canvas().Pixels(caretX, 4), ColorToRGB(clWindow));
}

TEST(ToolBarPanel, AlignsLeftInAHorizontalBarAndTopInAVerticalOne) {
  ui::TApplication app(nullptr);
  ui::TForm form(nullptr);
  ui::TPanel horizontal(nullptr);
  horizontal.SetParent(&form);
  horizontal.SetAlign(ui::alTop);
  ui::TPanel vertical(nullptr);
  vertical.SetParent(&form);
  vertical.SetAlign(ui::alRight);
  TfrxTBPanel panel(nullptr);
  EXPECT_EQ(panel.Align(), ui::alLeft);
  EXPECT_EQ(panel.Width(), 8);
  EXPECT_EQ(panel.Height(), 8);
  panel.SetParent(&vertical);
  EXPECT_EQ(panel.Align(), ui::alTop);
  panel.SetParent(&horizontal);
  EXPECT_EQ(panel.Align(), ui::alLeft);
  panel.SetAlign(ui::alNone);
  panel.SetParent(&form);  // not a panel: the alignment stays
  EXPECT_EQ(panel.Align(), ui::alNone);
  panel.SetParent(nullptr);
}

// A preview of a prepared report whose pages are 600 × 800 pixels.
class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    prepared.design->SetPaperWidth(600 / 3.77953);
    prepared.design->SetPaperHeight(800 / 3.77953);
    // Borderless, as in the preview window: the workspace fills the control.
    preview.SetBorderStyle(ui::bsNone);
    preview.SetBounds(0, 0, 626, 626);
  }
  void TearDown() override { rtl::TMessageLoop::Current()->SetClock(nullptr); }

  void show(Integer pages, Integer rows = 1) {
    prepared.Run(pages, rows);
    preview.Init(prepared.report.get(), prepared.report->PreviewPages());
  }

  PreparedReport prepared;
  TfrxPreview preview{nullptr};
  std::uint64_t now_ = 0;
};

TEST_F(Preview, ZoomRulesAndModes) {
  show(1);
  ASSERT_EQ(prepared.Pages().GetPageSize(0).X, 600);
  ASSERT_EQ(prepared.Pages().GetPageSize(0).Y, 800);
  preview.SetZoom(0.1);
  EXPECT_EQ(preview.Zoom(), 0.25);
  preview.SetZoom(std::nan(""));
  EXPECT_EQ(preview.Zoom(), 0.25);
  preview.SetZoomMode(zmWholePage);
  EXPECT_DOUBLE_EQ(preview.Zoom(), 0.75);
  EXPECT_EQ(preview.Workspace()->PageList().GetItems(0).Height, 600);
  preview.SetZoom(0.35);
  preview.MouseWheelScroll(-120, {rtl::ssCtrl}, false, {});
  EXPECT_DOUBLE_EQ(preview.Zoom(), 0.3);
  preview.MouseWheelScroll(120, {rtl::ssCtrl}, false, {});
  EXPECT_DOUBLE_EQ(preview.Zoom(), 0.4);
  preview.SetZoomMode(zmPageWidth);
  EXPECT_DOUBLE_EQ(preview.Zoom(), (626.0 - 16 - 26) / 600);
}

// A pages area narrower than the scroll bar and the margins leaves no room for the page's
// width: "Page width" then gives the lowest zoom, not a negative one that turns the pages.
TEST_F(Preview, PageWidthInAnAreaTooNarrowForItGivesTheLowestZoom) {
  show(2);
  for (const Integer width : {30, 42}) {
    SCOPED_TRACE(width);
    preview.SetBounds(0, 0, width, 626);
    preview.SetZoomMode(zmPageWidth);
    EXPECT_DOUBLE_EQ(preview.Zoom(), 0.25);
    EXPECT_GT(preview.Workspace()->PageList().GetItems(0).Height, 0);
  }
  preview.SetBounds(0, 0, 626, 626);
  EXPECT_DOUBLE_EQ(preview.Zoom(), (626.0 - 16 - 26) / 600);
}

TEST_F(Preview, ATypedZoomIsLimitedSoThatPageRectanglesFitIn32Bits) {
  show(3);
  preview.SetZoom(1e12);
  const TfrxPageList& list = preview.Workspace()->PageList();
  EXPECT_LT(preview.Zoom(), 1e12);
  EXPECT_GT(list.GetItems(2).OffsetY, list.GetItems(1).OffsetY);
  EXPECT_GT(list.GetMaxBounds().Y, list.GetItems(2).OffsetY);
  EXPECT_GT(preview.Workspace()->VertRange(), 0);
}

TEST_F(Preview, PageNumbersAreClampedAndKeysAndWheelMove) {
  show(5);
  struct Case {
    Integer set, expected;
  };
  for (const Case& c : {Case{0, 1}, Case{99, 5}, Case{3, 3}}) {
    preview.SetPageNo(c.set);
    EXPECT_EQ(preview.PageNo(), c.expected) << c.set;
  }
  std::vector<Integer> changed;
  preview.OnPageChanged = [&changed](TfrxPreview*, Integer page) { changed.push_back(page); };
  preview.SetZoom(1);
  preview.Last();
  ui::Word key = ui::VK_NEXT;
  preview.KeyDown(key, {rtl::ssCtrl});
  EXPECT_EQ(preview.PageNo(), 5);
  key = ui::VK_HOME;
  preview.KeyDown(key, {});
  EXPECT_EQ(preview.PageNo(), 1);
  EXPECT_EQ(preview.Workspace()->VertPosition(), 0);
  // Page Down scrolls 300 pixels, the wheel 20 against its direction; the page under the
  // top of the view becomes the current one.
  key = ui::VK_NEXT;
  for (int i = 0; i < 3; ++i) preview.KeyDown(key, {});
  EXPECT_EQ(preview.Workspace()->VertPosition(), 900);
  EXPECT_EQ(preview.PageNo(), 2);  // page 2 starts at 820
  preview.MouseWheelScroll(-120, {}, false, {});
  EXPECT_EQ(preview.Workspace()->VertPosition(), 920);
  EXPECT_EQ(changed.back(), 2);
  TfrxPreview empty(nullptr);
  empty.SetPageNo(3);
  EXPECT_EQ(empty.PageNo(), 0);
}

TEST_F(Preview, DeletingTheCurrentMiddlePageStepsBack) {
  show(3);
  preview.SetPageNo(2);
  preview.DeletePage();
  EXPECT_EQ(preview.PageCount(), 2);
  EXPECT_EQ(preview.PageNo(), 1);
  EXPECT_EQ(preview.Workspace()->PageList().Count(), 2);
}

TEST_F(Preview, AnEmptyPreviewHasScrollRangesOfTen) {
  prepared.Run(0, 1);
  preview.Init(prepared.report.get(), prepared.report->PreviewPages());
  preview.Workspace()->UpdateScrollBars();
  EXPECT_EQ(preview.Workspace()->HorzRange(), 10);
  EXPECT_EQ(preview.Workspace()->VertRange(), 10);
}

TEST_F(Preview, AFastFirstPageRefreshesEveryFiftyPages) {
  struct Case {
    std::uint64_t firstPageMs;
    rtl::Cardinal interval;
  };
  for (const Case& c : {Case{3, 50}, Case{7, 20}, Case{10, 5}}) {
    rtl::TMessageLoop::Current()->SetClock([this] { return now_; });
    show(2);
    preview.InternalOnProgressStart(prepared.report.get(), ptRunning, 0);
    preview.InternalOnProgress(prepared.report.get(), ptRunning, 0);
    now_ += c.firstPageMs;
    preview.InternalOnProgress(prepared.report.get(), ptRunning, 1);
    EXPECT_EQ(preview.RefreshInterval(), c.interval) << c.firstPageMs;
    EXPECT_TRUE(preview.Running());
    preview.InternalOnProgressStop(prepared.report.get(), ptRunning, 0);
    EXPECT_FALSE(preview.Running());
  }
}

// The workspace paints grey around white pages, frames the current page and draws the
// pages' contents through the prepared pages.
TEST_F(Preview, PaintsTheVisiblePagesOnTheBackground) {
  show(3);
  preview.SetZoom(0.5);  // 300 × 400 pages, one a row in a 584-wide layout
  preview.SetPageNo(1);
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(ws.Width(), ws.Height());
  ws.PaintTo(bitmap.Canvas());
  const TRect page = ws.PageList().GetPageBounds(0, ws.Width() - 16, 0.5, false);
  graphics::TCanvas& canvas = bitmap.Canvas();
  EXPECT_EQ(canvas.Pixels(5, 5), 0x808080);
  EXPECT_EQ(canvas.Pixels(page.Left + 150, page.Top + 380), graphics::clWhite);
  EXPECT_EQ(canvas.Pixels(page.Left - 1, page.Top + 100), 0x3CC7FF);
  // The header's yellow shape (10 mm margin + 10 px, 5 px down) at half size.
  const Integer shapeX = page.Left + static_cast<Integer>((10 * 3.77953 + 20) * 0.5);
  const Integer shapeY = page.Top + static_cast<Integer>((10 * 3.77953 + 15) * 0.5);
  EXPECT_EQ(canvas.Pixels(shapeX, shapeY), graphics::clYellow);
  // The second page's top edge is in view without the current page's frame.
  const TRect second = ws.PageList().GetPageBounds(1, ws.Width() - 16, 0.5, false);
  ASSERT_LT(second.Top, ws.Height());
  EXPECT_EQ(canvas.Pixels(second.Left - 1, second.Top + 20), 0x808080);
}

// A new current page moves the frame only: the pages stay as last painted and none is drawn
// again, while the frame leaves the old page for the new one. Another change of the view
// paints the pages again.
TEST_F(Preview, ANewCurrentPageRepaintsOnlyTheFrames) {
  rtl::RegisterClasses({&TfrxDrawCountView::StaticClass()});
  auto* counted = new TfrxDrawCountView(prepared.header);
  counted->SetName(u"Counted1");
  counted->SetBounds(300, 5, 10, 10);
  show(3);
  preview.SetZoom(0.5);
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  const auto paint = [&] {
    auto bitmap = std::make_unique<graphics::TBitmap>();
    bitmap->SetPixelFormat(graphics::pf24bit);
    bitmap->SetSize(ws.Width(), ws.Height());
    ws.PaintTo(bitmap->Canvas());
    return bitmap;
  };
  pagesDrawn = 0;
  paint();
  const Integer drawn = pagesDrawn;
  ASSERT_GE(drawn, 2);
  preview.UpdatePageNo(2);
  const auto framed = paint();
  EXPECT_EQ(pagesDrawn, drawn);
  const TRect first = ws.PageList().GetPageBounds(0, ws.Width() - 16, 0.5, false);
  const TRect second = ws.PageList().GetPageBounds(1, ws.Width() - 16, 0.5, false);
  graphics::TCanvas& canvas = framed->Canvas();
  EXPECT_EQ(canvas.Pixels(first.Left - 1, first.Top + 100), 0x808080);
  EXPECT_EQ(canvas.Pixels(second.Left - 1, second.Top + 20), 0x3CC7FF);
  // The first page's yellow shape, as painted before.
  const Integer shapeX = first.Left + static_cast<Integer>((10 * 3.77953 + 20) * 0.5);
  const Integer shapeY = first.Top + static_cast<Integer>((10 * 3.77953 + 15) * 0.5);
  EXPECT_EQ(canvas.Pixels(shapeX, shapeY), graphics::clYellow);
  preview.SetZoom(0.4);
  paint();
  EXPECT_GT(pagesDrawn, drawn);
}

// The thumbnail strip numbers its pages white on the background colour, takes every wheel
// turn for itself, and a click there makes that page the current one.
TEST_F(Preview, TheThumbnailStripNumbersItsPagesTakesTheWheelAndAClickTurnsThePage) {
  show(3);
  preview.SetThumbnailVisible(true);
  TfrxPreviewWorkspace& strip = *preview.Thumbnail();
  ASSERT_TRUE(strip.IsThumbnail());
  ASSERT_EQ(strip.PageList().Count(), 3);
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(strip.Width(), strip.Height());
  strip.PaintTo(bitmap.Canvas());
  const TRect first = strip.PageList().GetPageBounds(0, strip.Width() - 16, 0.1, false);
  EXPECT_EQ(first.Width(), 60);
  Integer white = 0, grey = 0;
  for (Integer y = first.Top + 1; y < first.Top + 12; ++y) {
    for (Integer x = first.Left + 1; x < first.Left + 16; ++x) {
      const graphics::TColor pixel = bitmap.Canvas().Pixels(x, y);
      white += pixel == graphics::clWhite ? 1 : 0;
      grey += pixel == 0x808080 ? 1 : 0;
    }
  }
  EXPECT_GT(grey, 20) << "the number's own background on the white page";
  EXPECT_GT(white, 3) << "the number's white figure";
  EXPECT_TRUE(strip.DoMouseWheel({}, -120, {0, 0}));
  const TRect third = strip.PageList().GetPageBounds(2, strip.Width() - 16, 0.1, false);
  strip.MouseDown(rtl::mbLeft, {rtl::ssLeft}, third.Left + 20, third.Top + 20 - strip.VertPosition());
  strip.MouseUp(rtl::mbLeft, {}, third.Left + 20, third.Top + 20 - strip.VertPosition());
  EXPECT_EQ(preview.PageNo(), 3);
}

// SetPosition brings a point below a page's top margin to the top of the view, and
// GetTopPosition reads the same point back for the current page.
TEST_F(Preview, SetPositionAndGetTopPositionAreInverse) {
  show(3);
  preview.SetZoom(1);
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  const Extended margin = prepared.Pages().GetPage(1)->TopMargin() * 3.77953;
  ws.SetPosition(2, 100);
  const TRect second = ws.PageList().GetPageBounds(1, ws.Width() - 16, 1, false);
  EXPECT_EQ(ws.VertPosition(), second.Top + static_cast<Integer>(std::nearbyint(margin + 100)) - 10);
  EXPECT_EQ(preview.PageNo(), 2);
  EXPECT_EQ(ws.GetTopPosition(), 100);
  const Integer before = ws.VertPosition();
  ws.SetPosition(9, 100);
  EXPECT_EQ(ws.VertPosition(), before) << "no such page";
}

// While locked, the workspace shows the snapshot it took instead of the pages.
TEST_F(Preview, WhileLockedTheSnapshotStandsForThePages) {
  show(3);
  preview.SetZoom(1);
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  const auto paint = [&ws] {
    auto bitmap = std::make_unique<graphics::TBitmap>();
    bitmap->SetPixelFormat(graphics::pf24bit);
    bitmap->SetSize(ws.Width(), ws.Height());
    ws.PaintTo(bitmap->Canvas());
    return bitmap;
  };
  const auto atOne = paint();
  ws.SetLocked(true);
  preview.SetZoom(0.5);
  ASSERT_EQ(ws.PageList().GetItems(0).Width, 300);
  const auto locked = paint();
  ws.SetLocked(false);
  const auto atHalf = paint();
  const auto same = [](graphics::TBitmap& a, graphics::TBitmap& b) {
    for (Integer y = 0; y < a.Height(); y += 7) {
      for (Integer x = 0; x < a.Width(); x += 7) {
        if (a.Canvas().Pixels(x, y) != b.Canvas().Pixels(x, y)) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(same(*locked, *atOne));
  EXPECT_FALSE(same(*atHalf, *atOne));
}

TEST_F(Preview, DraggingScrollsAndAClickSelectsThePageUnderThePointer) {
  show(3);
  preview.SetZoom(0.5);
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  ws.MouseDown(rtl::mbLeft, {rtl::ssLeft}, 100, 300);
  ws.MouseMove({rtl::ssLeft}, 100, 200);
  EXPECT_EQ(ws.VertPosition(), 100);
  ws.MouseUp(rtl::mbLeft, {}, 100, 200);
  const TRect second = ws.PageList().GetPageBounds(1, ws.Width() - 16, 0.5, false);
  ws.MouseUp(rtl::mbLeft, {}, second.Left + 5, second.Top + 5 - ws.VertPosition());
  EXPECT_EQ(preview.PageNo(), 2);
  EXPECT_EQ(ws.VertPosition(), 100);  // choosing a page by clicking does not scroll
}

// The search walks the text output of the pages: each hit once, the same page first, then
// the next pages, and "Text not found" only past the last one.
TEST_F(Preview, FindTextContinuesAfterEachHitAndEndsPastTheLastPage) {
  auto* memo = new TfrxMemoView(prepared.data);
  memo->SetName(u"RowMemo");
  memo->SetBounds(10, 20, 200, 20);
  memo->SetText(u"Row of beans");
  preview.FindNext();  // before any search: nothing
  EXPECT_FALSE(preview.FindTextFound());
  show(2, 2);  // two rows a page
  preview.SetZoom(1);
  EXPECT_FALSE(preview.FindText(u"ROW", true, true));  // case-sensitive: no hit
  ASSERT_TRUE(preview.FindText(u"row", true, false));
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  std::vector<std::pair<Integer, Integer>> hits{{ws.LastFoundPage(), ws.FoundRect().Top}};
  for (int i = 0; i < 4; ++i) {
    preview.FindNext();
    if (!preview.FindTextFound()) break;
    hits.emplace_back(ws.LastFoundPage(), ws.FoundRect().Top);
  }
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].first, 0);
  EXPECT_EQ(hits[1].first, 0);
  EXPECT_LT(hits[0].second, hits[1].second);
  EXPECT_EQ(hits[2].first, 1);
  EXPECT_EQ(hits[3].first, 1);
  EXPECT_FALSE(preview.FindTextFound());
  // The last hit, on page 2 below the view at first, was scrolled into view and drawn inverted.
  preview.SetPageNo(1);
  ASSERT_TRUE(preview.FindText(u"beans", true, false));
  preview.FindNext();
  preview.FindNext();
  ASSERT_TRUE(preview.FindTextFound());
  EXPECT_EQ(ws.LastFoundPage(), 1);
  EXPECT_GT(ws.VertPosition(), 0);
  const TRect page = ws.PageList().GetPageBounds(1, ws.Width() - 16, 1, false);
  const Integer hitBottom = page.Top + ws.FoundRect().Bottom;
  EXPECT_GE(hitBottom, ws.VertPosition());
  EXPECT_LE(hitBottom, ws.VertPosition() + ws.Height() - 16);
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(ws.Width(), ws.Height());
  ws.PaintTo(bitmap.Canvas());
  // The white just left of the text turns black; further left the page stays white.
  const Integer x = page.Left + ws.FoundRect().Left - 1 - ws.HorzPosition();
  const Integer y = page.Top + (ws.FoundRect().Top + ws.FoundRect().Bottom) / 2 - ws.VertPosition();
  EXPECT_EQ(bitmap.Canvas().Pixels(x, y), graphics::clBlack);
  EXPECT_EQ(bitmap.Canvas().Pixels(x - 3, y), graphics::clWhite);
}

// FindTextClear forgets where the search stood: the hit is no longer shown, and F3 searches
// the same text from the first page again.
TEST_F(Preview, FindTextClearStartsTheSearchOverForF3) {
  auto* memo = new TfrxMemoView(prepared.data);
  memo->SetName(u"RowMemo");
  memo->SetBounds(10, 20, 200, 20);
  memo->SetText(u"Row of beans");
  show(2, 2);
  ASSERT_TRUE(preview.FindText(u"beans", true, false));
  const auto hit = [&] { return std::pair{preview.Workspace()->LastFoundPage(), preview.Workspace()->FoundRect().Top}; };
  const auto firstHit = hit();
  preview.FindNext();
  ASSERT_TRUE(preview.FindTextFound());
  EXPECT_NE(hit(), firstHit);
  preview.FindTextClear();
  EXPECT_FALSE(preview.FindTextFound());
  preview.FindNext();
  EXPECT_TRUE(preview.FindTextFound());
  EXPECT_EQ(hit(), firstHit);
}

// Right to left the outline stands at the right edge, beside the pages.
TEST_F(Preview, RightToLeftTheOutlineStandsAtTheRightEdge) {
  show(1);
  for (const bool rtl : {false, true}) {
    preview.Workspace()->SetRTLLanguage(rtl);
    preview.SetOutlineVisible(false);
    preview.SetOutlineVisible(true);
    const ui::TTreeView& tree = *preview.OutlineTree();
    EXPECT_EQ(tree.Left() > preview.Workspace()->Left(), rtl) << rtl;
    EXPECT_EQ(rtl ? tree.Left() + tree.Width() : tree.Left(), rtl ? preview.Width() : 0);
  }
}

// A control an application placed, right to left, stands its outline and its thumbnail
// strip at its right edge, also when they are shown again later.
TEST_F(Preview, APlacedControlKeepsItsPanesAtTheRightEdgeRightToLeft) {
  struct Direction {
    Direction() { ui::SetApplicationBiDiMode(ui::bdRightToLeft); }
    ~Direction() { ui::SetApplicationBiDiMode(ui::bdLeftToRight); }
  } rightToLeft;
  prepared.report->PreviewOptions()->SetOutlineVisible(true);
  show(2);
  const ui::TTreeView& tree = *preview.OutlineTree();
  ASSERT_TRUE(tree.Visible());
  EXPECT_EQ(tree.Left() + tree.Width(), preview.Width());
  preview.SetThumbnailVisible(true);
  EXPECT_EQ(preview.Thumbnail()->Left() + preview.Thumbnail()->Width(), preview.Width());
  preview.SetOutlineVisible(true);
  EXPECT_EQ(tree.Left() + tree.Width(), preview.Width());
  EXPECT_EQ(preview.Splitter()->Left() + preview.Splitter()->Width(), tree.Left());
}

// The preview control's OnMouseDown hears the presses on its pages, and only there.
TEST_F(Preview, OnMouseDownHearsThePressesOnThePages) {
  show(2);
  std::vector<std::pair<rtl::TObject*, graphics::TPoint>> presses;
  preview.OnMouseDown = [&](rtl::TObject* sender, ui::TMouseButton, ui::TShiftState, Integer x, Integer y) {
    presses.emplace_back(sender, graphics::TPoint{x, y});
  };
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  ws.MouseDown(rtl::mbLeft, {rtl::ssLeft}, 120, 200);
  ws.MouseUp(rtl::mbLeft, {}, 120, 200);
  preview.Thumbnail()->MouseDown(rtl::mbLeft, {rtl::ssLeft}, 10, 10);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].first, &ws);
  EXPECT_EQ(presses[0].second, (graphics::TPoint{120, 200}));
}

// A changed object's OnContentChanged handler runs through the report's DoNotifyEvent, with
// the object as the sender; without a report attached nothing runs.
TEST(PreviewObjectChanged, RunsTheObjectsContentChangedHandlerThroughTheReport) {
  StartReportEngine();
  struct NotingReport : TfrxReport {
    using TfrxReport::TfrxReport;
    void DoNotifyEvent(rtl::TObject* obj, const String& eventName, bool) override { noted.emplace_back(obj, eventName); }
    std::vector<std::pair<rtl::TObject*, String>> noted;
  };
  NotingReport report(nullptr);
  TfrxMemoView memo(nullptr);
  memo.OnContentChanged = u"MemoContentChanged";
  TfrxPreview preview(nullptr);
  preview.ObjectChanged(&memo, false);
  EXPECT_TRUE(report.noted.empty());
  preview.Init(&report, report.PreviewPages());
  preview.ObjectChanged(&memo, false);
  ASSERT_EQ(report.noted.size(), 1u);
  EXPECT_EQ(report.noted[0].first, &memo);
  EXPECT_EQ(report.noted[0].second, u"MemoContentChanged");
}

TEST(ProgressWindow, CancelTerminatesClosesAndEnablesTheFormBehindAgain) {
  StartReportEngine();  // the button's caption comes from the resource table
  ui::TApplication app(nullptr);
  auto* owner = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  owner->Show();
  ASSERT_EQ(ui::Screen().ActiveForm(), owner);
  {
    std::unique_ptr<TfrxProgress> progress(ui::TCustomForm::CreateNew<TfrxProgress>(nullptr));
    EXPECT_FALSE(owner->Enabled());
    progress->Execute(2, u"Exporting page 1", true, true);
    EXPECT_EQ(progress->LMessage().Top(), 15);
    EXPECT_EQ(progress->LMessage().Caption(), u"Exporting page 1");
    EXPECT_EQ(progress->CancelB().Caption(), u"Cancel");
    progress->Tick();
    progress->Tick();
    progress->Tick();
    EXPECT_EQ(progress->Position(), 2);
    progress->SetShowProgress(false);
    EXPECT_EQ(progress->LMessage().Top(), 35);
    ui::TInputDriver(*progress).Click(progress->CancelB());
    EXPECT_TRUE(progress->Terminated());
    EXPECT_FALSE(progress->Visible());
    EXPECT_TRUE(owner->Enabled());
    owner->SetEnabled(false);
  }
  EXPECT_TRUE(owner->Enabled());  // also when the window goes without being hidden
}

TEST(ProgressWindow, OpensOnTheOwnersMonitorFollowsItsPositionInFrontAndDragsFromAnywhereButCancel) {
  StartReportEngine();
  ui::TApplication app(nullptr);
  ui::Screen().SetMonitors({{0, 0, 1024, 768}, {1024, 0, 2048, 768}});
  auto* owner = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  owner->SetBounds(1300, 100, 400, 300);
  owner->Show();
  std::unique_ptr<TfrxProgress> progress(ui::TCustomForm::CreateNew<TfrxProgress>(nullptr));
  EXPECT_EQ(progress->Panel1().Align(), ui::alClient);
  EXPECT_EQ(progress->Panel1().BevelWidth(), 2);
  EXPECT_EQ(progress->Font()->Name(), u"MS Sans Serif");
  EXPECT_EQ(progress->LMessage().Font()->Name(), u"Tahoma");
  EXPECT_EQ(progress->CancelB().Font()->Size(), 8);
  EXPECT_EQ(progress->Bar().Max(), 100);
  progress->Execute(300, u"", true, true);
  // Centred on the screen, then moved wholly onto the monitor of the form it stands for.
  EXPECT_EQ(progress->BoundsRect(), (TRect{1024, 333, 1295, 434}));
  EXPECT_TRUE(progress->Bar().Visible());
  EXPECT_EQ(progress->Bar().Max(), 300);
  EXPECT_EQ(progress->Bar().BoundsRect(), (TRect{16, 37, 253, 54}));
  // Another window came over it; the next step brings it back to the front.
  auto* other = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  other->Show();
  progress->SetPosition(120);
  EXPECT_EQ(progress->Bar().Position(), 120);
  EXPECT_EQ(ui::Screen().ActiveForm(), progress.get());
  progress->SetShowProgress(false);
  EXPECT_FALSE(progress->Bar().Visible());
  // Dragged by the message, by the bar's place and by the panel's edge; Cancel is a button.
  ui::TInputDriver driver(*progress);
  driver.Drag(130, 20, 30, 120);
  driver.Drag(20, 45, 120, 45);
  driver.Drag(1, 1, 2, 2);
  EXPECT_EQ(progress->BoundsRect(), (TRect{1025, 434, 1296, 535}));
  EXPECT_FALSE(progress->Terminated());
  driver.Click(progress->CancelB());
  EXPECT_TRUE(progress->Terminated());
  ui::Screen().SetMonitors({});
}

// Laid out for a left-to-right desktop at 96 pixels per inch, the window mirrors itself for
// a right-to-left one and grows with the screen's density, its message's place included.
TEST(ProgressWindow, MirrorsForRightToLeftAndScalesToThePixelDensity) {
  StartReportEngine();
  ui::TApplication app(nullptr);
  struct Case {
    ui::TBiDiMode mode;
    Integer pixelsPerInch;
    TRect form, message, bar, cancel;
    Integer messageTopWithoutBar;
  };
  const Case cases[] = {
      {ui::bdLeftToRight, 96, {0, 0, 271, 101}, {16, 15, 253, 35}, {16, 37, 253, 54}, {100, 64, 175, 89}, 35},
      {ui::bdRightToLeft, 96, {0, 0, 271, 101}, {18, 15, 255, 35}, {18, 37, 255, 54}, {96, 64, 171, 89}, 35},
      {ui::bdLeftToRight, 192, {0, 0, 542, 202}, {32, 30, 506, 70}, {32, 74, 506, 108}, {200, 128, 350, 178}, 70},
      // Halves round away from zero: 37 x 1.5 = 55.5 gives 56.
      {ui::bdRightToLeft, 144, {0, 0, 407, 152}, {27, 23, 383, 53}, {27, 56, 383, 82}, {144, 96, 257, 134}, 53},
  };
  for (const Case& c : cases) {
    ui::SetApplicationBiDiMode(c.mode);
    ui::SetScreenPixelsPerInch(c.pixelsPerInch);
    std::unique_ptr<TfrxProgress> progress(ui::TCustomForm::CreateNew<TfrxProgress>(nullptr));
    progress->Execute(10, u"Exporting page 1", true, true);
    const std::string what = std::to_string(c.mode) + " at " + std::to_string(c.pixelsPerInch);
    EXPECT_EQ((TRect{0, 0, progress->Width(), progress->Height()}), c.form) << what;
    EXPECT_EQ(progress->Panel1().BoundsRect(), c.form) << what;
    EXPECT_EQ(progress->LMessage().BoundsRect(), c.message) << what;
    EXPECT_EQ(progress->Bar().BoundsRect(), c.bar) << what;
    EXPECT_EQ(progress->CancelB().BoundsRect(), c.cancel) << what;
    progress->SetShowProgress(false);
    EXPECT_EQ(progress->LMessage().Top(), c.messageTopWithoutBar) << what;
    EXPECT_EQ(progress->CancelB().Font()->Size(), 8) << what;
  }
  ui::SetApplicationBiDiMode(ui::bdLeftToRight);
  ui::SetScreenPixelsPerInch(96);
}

// ShowReport goes through the preview hook into a window whose status follows the keys.
TEST(PreviewWindow, ShowPreparedReportShowsTheWindowAndKeysPageThroughIt) {
  ui::TApplication app(nullptr);
  PreparedReport prepared;
  prepared.Run(3, 1);
  auto* form = prepared.ShowModeless();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Width(), 819);
  EXPECT_EQ(form->StatusText(), u"Page 1 of 3");
  ui::TInputDriver driver(*form);
  driver.Key(ui::VK_END);
  EXPECT_EQ(form->StatusText(), u"Page 3 of 3");
  driver.Key(ui::VK_PRIOR, {rtl::ssCtrl});
  EXPECT_EQ(form->StatusText(), u"Page 2 of 3");
  driver.Key(ui::VK_HOME);
  const Integer middleX = form->Preview()->Left() + form->Preview()->Width() / 2;
  const Integer middleY = form->Preview()->Top() + form->Preview()->Height() / 2;
  EXPECT_TRUE(driver.Wheel(middleX, middleY, -60));
  EXPECT_EQ(form->Preview()->Workspace()->VertPosition(), 1200);
  EXPECT_EQ(form->StatusText(), u"Page 2 of 3");
  // "3" and Enter in the page box; a typed zoom, an empty one, whole page from the list.
  form->SetActiveControl(&form->PageE());
  form->PageE().SetText(u"");
  driver.Type(u"3");
  driver.Key(ui::VK_RETURN);
  EXPECT_EQ(form->StatusText(), u"Page 3 of 3");
  EXPECT_EQ(form->ActiveControl(), form->Preview());
  form->SetActiveControl(&form->ZoomCB());
  form->ZoomCB().SetText(u"");
  driver.Type(u"150 %");
  driver.Key(ui::VK_RETURN);
  EXPECT_DOUBLE_EQ(form->Preview()->Zoom(), 1.5);
  EXPECT_EQ(form->ZoomCB().Text(), u"150%");
  EXPECT_EQ(form->StatusText(), u"Page 3 of 3");
  form->SetActiveControl(&form->ZoomCB());
  form->ZoomCB().SetText(u"");
  driver.Key(ui::VK_RETURN);
  EXPECT_DOUBLE_EQ(form->Preview()->Zoom(), 1.5);
  form->ZoomCB().Select(7);
  EXPECT_EQ(form->Preview()->ZoomMode(), zmWholePage);
  EXPECT_EQ(form->ZoomCB().Text(), rtl::IntToStr(std::lround(form->Preview()->Zoom() * 100)) + u"%");
  driver.Key(ui::VK_F11);
  EXPECT_TRUE(form->FullScreen());
  driver.Key(ui::VK_F11);
  EXPECT_FALSE(form->FullScreen());
  const std::uint64_t id = form->ObjectId();
  driver.Key(ui::VK_ESCAPE);
  rtl::TMessageLoop::Current()->ProcessMessages();
  EXPECT_EQ(rtl::TObject::FindLiveObject(id), nullptr);
}

// A two-page report shown in a modeless preview window; the window, or nullptr.
TfrxPreviewForm* showTwoPagesModeless(PreparedReport& prepared) {
  prepared.Run(2, 1);
  return prepared.ShowModeless();
}

// While the first pass of a two-pass report runs, the status counts that pass's pages.
// The prepared pages tell the preview of every page as the run adds it.
TEST(PreviewWindow, TheFirstPassOfATwoPassReportCountsItsPages) {
  ui::TApplication app(nullptr);
  PreparedReport prepared;
  TfrxPreviewForm* form = showTwoPagesModeless(prepared);
  ASSERT_NE(form, nullptr);
  TfrxReport* report = prepared.report.get();
  report->EngineOptions()->SetDoublePass(true);
  std::vector<std::string> texts;
  prepared.beforePage = [&](Integer) {
    report->Engine()->SetFinalPass(false);
    form->Preview()->InternalOnProgress(report, ptRunning, 0);
    texts.push_back(rtl::StringToUTF8(form->StatusText()));
    report->Engine()->SetFinalPass(true);
  };
  prepared.Run(2, 1);
  EXPECT_EQ(texts, (std::vector<std::string>{"First pass: page  1", "First pass: page  2"}));
  EXPECT_EQ(form->StatusText(), u"Page 1 of 2");
  rtl::TObject::Free(form);
}

// While a report runs into the window, Esc cancels the run instead of closing, and closing
// is refused until the run stops.
TEST(PreviewWindow, WhileAReportRunsEscCancelsAndClosingIsRefused) {
  ui::TApplication app(nullptr);
  PreparedReport prepared;
  TfrxPreviewForm* form = showTwoPagesModeless(prepared);
  ASSERT_NE(form, nullptr);
  TfrxReport* report = prepared.report.get();
  ui::TInputDriver driver(*form);
  prepared.beforePage = [&](Integer page) {
    if (page != 1) return;
    EXPECT_EQ(form->CancelB().Caption(), u"Cancel");
    driver.Key(ui::VK_ESCAPE);
    EXPECT_TRUE(report->Terminated());
    form->Close();
    EXPECT_TRUE(form->Visible());
  };
  prepared.Run(2, 1);
  EXPECT_EQ(form->CancelB().Caption(), u"Close");
  EXPECT_EQ(form->StatusText(), u"Page 1 of 2");
  const std::uint64_t id = form->ObjectId();
  driver.Key(ui::VK_ESCAPE);
  rtl::TMessageLoop::Current()->ProcessMessages();
  EXPECT_EQ(rtl::TObject::FindLiveObject(id), nullptr);
}

// The orders of one day grouped by person, built by the engine into a modeless preview
// window through ShowReport, whose run is started by the report's timer.
class PreviewRun : public EngineReportTest {
 protected:
  void SetUp() override {
    EngineReportTest::SetUp();
    AddOrders(orderRows());
    auto* group = AddBand<TfrxGroupHeader>(u"GroupHeader1", 10, 20);
    group->SetCondition(u"frxDBDataset1.\"NAME\"");
    group->SetOutlineText(u"frxDBDataset1.\"NAME\"");
    AddCell(group, u"[frxDBDataset1.\"NAME\"]");
    AddMaster(50);
    page_->SetPaperHeight(1000 / PixelsPerMillimetre);
    report_->PreviewOptions()->SetModal(false);
  }
  void TearDown() override {
    if (form_ != nullptr) rtl::TObject::Free(form_);
  }
  // ShowReport, then the loop turns until the run has ended.
  TfrxPreviewForm& showReport() {
    report_->ShowReport();
    if (form_ == nullptr) form_ = dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm());
    EXPECT_NE(form_, nullptr);
    rtl::TLoopTimer limit;
    bool expired = false;
    limit.SetInterval(10000);
    limit.OnTimer = [&](rtl::TObject*) { expired = true; };
    bool started = false;
    report_->OnProgressStart = [&](TfrxReport*, TfrxProgressType, Integer) { started = true; };
    app_.Loop().RunUntil([&] { return expired || (started && !form_->Preview()->Running()); });
    // The handler sees this frame's locals: later runs must not reach it.
    report_->OnProgressStart = nullptr;
    EXPECT_FALSE(expired) << "the run did not end";
    return *form_;
  }
  void drillDown() { static_cast<TfrxGroupHeader*>(report_->FindObject(u"GroupHeader1"))->SetDrillDown(true); }

  ui::TApplication app_{nullptr};
  TfrxPreviewForm* form_ = nullptr;
};

// The outline is read again when the run into the window ends, and the status message of
// the run is cleared.
TEST_F(PreviewRun, ShowReportFillsTheOutlineWhenTheRunEnds) {
  report_->OnProgress = [this](TfrxReport*, TfrxProgressType, Integer) {
    report_->SetProgressMessage(u"Reading orders", false, false);
  };
  TfrxPreviewForm& window = showReport();
  ui::TTreeView& outline = *window.Preview()->OutlineTree();
  ASSERT_EQ(outline.RootCount(), 3);
  EXPECT_EQ(outline.Root(0)->Text(), u"Ana Popescu");
  EXPECT_EQ(outline.Root(1)->Text(), u"Ion Țăranu");
  EXPECT_EQ(outline.Root(2)->Text(), u"Ștefan Ilie");
  EXPECT_EQ(window.MessageText(false), u"");
  EXPECT_EQ(window.CancelB().Caption(), u"Close");
}

// A new run in the open window starts with every drill-down group closed: neither a group
// opened by a click nor "Expand all" carries over.
TEST_F(PreviewRun, ANewRunStartsWithEveryDrillDownClosed) {
  drillDown();
  const std::string closed = "GroupHeader1:Ana Popescu GroupHeader1:Ion Țăranu GroupHeader1:Ștefan Ilie ";
  TfrxPreviewForm& window = showReport();
  EXPECT_EQ(Layout(), closed);
  // The second group opened, as a click on it does.
  report_->DrillState().Add(u"GroupHeader1.2");
  window.Preview()->RefreshReport();
  EXPECT_EQ(Layout(), "GroupHeader1:Ana Popescu GroupHeader1:Ion Țăranu MasterData1:Ciorbă GroupHeader1:Ștefan Ilie ");
  showReport();
  EXPECT_EQ(Layout(), closed);
  ui::TMenuItem* expandAll = window.RightMenu().Items()->Find(u"Expand all");
  ASSERT_NE(expandAll, nullptr);
  expandAll->Click();
  EXPECT_EQ(Layout(),
            "GroupHeader1:Ana Popescu MasterData1:Ciorbă MasterData1:Sarmale MasterData1:Plăcintă "
            "GroupHeader1:Ion Țăranu MasterData1:Ciorbă GroupHeader1:Ștefan Ilie MasterData1:Mămăligă ");
  showReport();
  EXPECT_EQ(Layout(), closed);
}

}  // namespace
}  // namespace velmora::report::test
