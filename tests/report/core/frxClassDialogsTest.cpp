// Dialog pages and dialog objects without a display: where controls are placed, what the
// page's form takes from the page, a modal dialog closed by OK from the message loop, the
// design drawing, and a report with a check box, styles and a dialog page in report XML.
#include "report/core/frxClassDialogs.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "platform/graphics/Pictures.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/InputDriver.h"
#include "report/core/frxChBox.h"
#include "report/core/frxClassStyles.h"
#include "report/core/frxDataSet.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/report/core/frxDialogFixture.h"
#include "tests/report/core/frxReportFormFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using namespace graphics;

// Changes dialog pages and the objects on them, then checks what arrives at the real forms and
// controls behind them, and the other way round. Many of the tests start from an OrderDialog,
// whose page, edit, check box and OK button they use directly. The tests that show a dialog post
// the user's actions to the application's loop first, because ShowModal returns only once the
// dialog has closed. The first and last tests also write objects out and read them into a second
// tree, to see what survives.
class Dialogs : public ReportOnFormTest<> {
 protected:
  void SetUp() override {
    ReportOnFormTest::SetUp();
    RegisterDialogTestClasses();
  }
};

TEST_F(Dialogs, DataComponentsAre28SquareAndKeepTheirPlaceInFormDescriptions) {
  TReportsModule module(nullptr);
  module.SetName(u"ReportsModule");
  auto* report = new TfrxReport(&module);
  report->SetName(u"frxReport1");
  auto* page = new TfrxReportPage(report);
  page->SetName(u"Page1");
  auto* first = new TfrxUserDataSet(page);
  first->SetName(u"UserDataSet1");
  auto* second = new TfrxUserDataSet(page);
  second->SetName(u"UserDataSet2");
  // The data sets were made on a report page. This call moves them to the page named Data and
  // gives them their places there, the second one at 124.
  report->CheckDataPage();
  EXPECT_EQ(first->Width(), 28);
  EXPECT_EQ(first->Height(), 28);
  EXPECT_EQ(second->Left(), 124);
  EXPECT_EQ(second->Parent()->Name(), u"Data");
  // Fractions on both sides of a half show that the description keeps whole numbers by rounding,
  // not by cutting: 130.4 comes back as 130 and 57.6 as 58.
  second->SetLeft(130.4);
  second->SetTop(57.6);

  const std::string description = TWriter().WriteRootComponent(&module);
  EXPECT_NE(description.find("pLeft"), std::string::npos) << description;
  EXPECT_NE(description.find("pTop"), std::string::npos) << description;
  TReportsModule back(nullptr);
  TReader(description).ReadRootComponent(&back);
  auto* read = dynamic_cast<TfrxReport*>(back.FindComponent(u"frxReport1"));
  ASSERT_NE(read, nullptr);
  TfrxComponent* readSecond = read->FindObject(u"UserDataSet2");
  ASSERT_NE(readSecond, nullptr);
  EXPECT_EQ(readSecond->Left(), 130);
  EXPECT_EQ(readSecond->Top(), 58);

  // Designing, it is a raised 28 x 28 face with its name below, whatever size it was given.
  first->SetWidth(50);
  TBitmap bitmap;
  bitmap.SetSize(200, 80);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, 200, 80});
  // The offset of -40 shifts the face to columns 20 to 47, so column 47 checked below is its
  // raised right edge and column 50 lies outside it.
  first->Draw(bitmap.Canvas(), 1, 1, -40, 0);
  // Drawing itself put the width of 50 back to 28, so this has to be read after Draw.
  EXPECT_EQ(first->Width(), 28);
  const TColor face = ColorToRGB(clBtnFace);
  EXPECT_EQ(bitmap.Canvas().Pixels(24, 24), face);
  EXPECT_EQ(bitmap.Canvas().Pixels(44, 44), face);
  const TColor rightEdge = bitmap.Canvas().Pixels(47, 30);
  EXPECT_TRUE(rightEdge != face && rightEdge != clWhite) << rightEdge;
  EXPECT_EQ(bitmap.Canvas().Pixels(50, 30), clWhite);  // nothing beyond 28 pixels
  Integer inked = 0;
  for (Integer y = 52; y < 66; ++y)
    for (Integer x = 0; x < 200; ++x) inked += bitmap.Canvas().Pixels(x, y) != clWhite;
  EXPECT_GT(inked, 20) << "the name is written under the face";
}

// A control that paints itself shows its own picture in the design view, on a button face
// of its rounded size at its place; a control painted by the window system shows its caption.
TEST_F(Dialogs, AControlThatPaintsItselfShowsItsOwnPictureWhenDrawn) {
  struct TSwatch : ui::TGraphicControl {
    using ui::TGraphicControl::TGraphicControl;
    void Paint() override {
      Canvas()->Brush().SetStyle(bsSolid);
      Canvas()->Brush().SetColor(clRed);
      // The two outermost pixels on each side stay unpainted, so that the button face beneath can
      // be seen there.
      Canvas()->FillRect(TRect{2, 2, Width() - 2, Height() - 2});
    }
  };
  TfrxReport report(nullptr);
  OrderDialog dialog(report);
  auto* swatch = new TfrxTestWrappedControl(dialog.page, new TSwatch(nullptr));
  // Rounded, the control starts at (10, 20) and covers x 10 to 39 and y 20 to 34. So (39, 34) is
  // its last pixel, still in the unpainted margin, and (40, 35) is the first one outside.
  swatch->SetBounds(10.4, 20.4, 30, 15);
  TBitmap bitmap;
  bitmap.SetSize(80, 60);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, 80, 60});
  swatch->Draw(bitmap.Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(bitmap.Canvas().Pixels(25, 27), clRed);
  EXPECT_EQ(bitmap.Canvas().Pixels(11, 21), ColorToRGB(clBtnFace)) << "the face shows around what it paints";
  EXPECT_EQ(bitmap.Canvas().Pixels(39, 34), ColorToRGB(clBtnFace));
  EXPECT_EQ(bitmap.Canvas().Pixels(40, 35), clWhite) << "nothing beyond its rounded size";
  EXPECT_EQ(bitmap.Canvas().Pixels(9, 27), clWhite);
}

TEST_F(Dialogs, AControlSitsInThePanelsControlThePagesFormOrTheHiddenForm) {
  TfrxReport report(nullptr);
  OrderDialog dialog(report);
  auto* panel = new TfrxTestPanelControl(dialog.page);
  panel->SetName(u"Panel1");
  auto* inPanel = new TfrxTestEditControl(panel);
  EXPECT_EQ(inPanel->Control()->Parent(), panel->Control());
  EXPECT_EQ(dialog.edit->Control()->Parent(), dialog.page->DialogForm());
  EXPECT_TRUE(panel->IsAcceptControls());
  EXPECT_FALSE(dialog.edit->IsAcceptControls());
  EXPECT_TRUE(inPanel->IsAcceptAsChild(panel));
  EXPECT_FALSE(inPanel->IsAcceptAsChild(&report));

  // With no parent there is no form to sit in, so the control waits in a shared form that is never
  // shown here. Setting a parent later moves the same control over to that page's form.
  auto* loose = new TfrxTestEditControl(nullptr);
  EXPECT_EQ(loose->Control()->Parent(), frxParentForm());
  EXPECT_FALSE(frxParentForm()->Visible());
  loose->SetParent(dialog.page);
  EXPECT_EQ(loose->Control()->Parent(), dialog.page->DialogForm());
  // Positions on a dialog page count from the page, wherever the page itself lies.
  dialog.page->SetBounds(300, 200, 400, 300);
  panel->SetBounds(20, 30, 200, 100);
  inPanel->SetBounds(5, 6, 50, 20);
  EXPECT_EQ(panel->AbsLeft(), 20);
  EXPECT_EQ(panel->AbsTop(), 30);
  // 20 + 5 = 25 across and 30 + 6 = 36 down; the page's own 300 and 200 are not added.
  EXPECT_EQ(inPanel->AbsLeft(), 25);
  EXPECT_EQ(inPanel->AbsTop(), 36);
  inPanel->SetParent(nullptr);
  EXPECT_EQ(inPanel->Control()->Parent(), frxParentForm());
  // Taken out of the panel, the object is no longer part of the dialog's tree, so the test frees
  // it itself.
  TObject::Free(inPanel);

  // Geometry is rounded onto the control; a caption that showed the name follows it.
  dialog.check->SetBounds(10.5, 11.5, 99.6, 20.2);
  // Halves go to the even neighbour: 10.5 becomes 10 but 11.5 becomes 12. The size is rounded on
  // its own, 99.6 to 100 and 20.2 to 20, which puts the right edge at 110 and the bottom at 32.
  EXPECT_EQ(dialog.check->Control()->BoundsRect(), (TRect{10, 12, 110, 32}));
  // The edit's text still equals its name, so renaming changes it. The check box has a caption of
  // its own, which a new name must leave alone.
  EXPECT_EQ(dialog.edit->Text(), u"Edit1");
  dialog.edit->SetName(u"NameEdit");
  EXPECT_EQ(dialog.edit->Text(), u"NameEdit");
  dialog.check->SetName(u"BreadBox");
  EXPECT_EQ(dialog.check->Caption(), u"Extra bread");
  EXPECT_EQ(dialog.edit->BaseName(), u"TestEdit");
  // Set on the page only; both the form and the edit inside it have to pick the size up.
  dialog.page->Font()->SetSize(12);
  EXPECT_EQ(dialog.edit->Control()->Font()->Size(), 12);
  EXPECT_EQ(dialog.page->DialogForm()->Font()->Size(), 12);
}

// A derived wrapper names its objects after itself, not after the class whose constructor made the control.
class TfrxTestNoteEditControl : public TfrxTestEditControl {
  VELMORA_CLASS(TfrxTestNoteEditControl, TfrxTestEditControl)

 public:
  using TfrxTestEditControl::TfrxTestEditControl;
};

TEST_F(Dialogs, NewControlsAreNamedAfterTheirOwnClass) {
  TfrxReport report(nullptr);
  OrderDialog dialog(report);
  struct Case {
    TfrxDialogControl* control;
    const char16_t* baseName;
  };
  const Case cases[] = {
      {new TfrxTestNoteEditControl(dialog.page), u"TestNoteEdit"},
      {new TfrxDialogControl(dialog.page), u"Dialog"},
      {new TfrxTestButtonControl(dialog.page), u"TestButton"},
  };
  for (const Case& c : cases) {
    // The base name is the class name without its leading Tfrx and its closing Control, so
    // TfrxTestNoteEditControl gives TestNoteEdit and TfrxDialogControl just Dialog.
    EXPECT_EQ(c.control->BaseName(), c.baseName);
    c.control->CreateUniqueName();
    // Nothing in the dialog uses these base names yet, so the first number tried, 1, is free.
    EXPECT_EQ(c.control->Name(), String(c.baseName) + u"1");
  }
}

TEST_F(Dialogs, AControlTakesChildrenWhenItsWrappedControlDoes) {
  struct Case {
    const char* name;
    ui::TControl* control;
    bool accepts;
  };
  // The radio group is the telling case: it is a group of controls like the group box, yet it must
  // not take children.
  for (const Case& c : {Case{"panel", new ui::TPanel(nullptr), true},
                        Case{"group box", new ui::TGroupBox(nullptr), true},
                        Case{"scroll box", new ui::TScrollBox(nullptr), true},
                        Case{"radio group", new ui::TRadioGroup(nullptr), false},
                        Case{"edit", new ui::TEdit(nullptr), false},
                        Case{"button", new ui::TButton(nullptr), false}}) {
    SCOPED_TRACE(c.name);
    TfrxTestWrappedControl wrapped(nullptr, c.control);
    EXPECT_EQ(wrapped.IsAcceptControls(), c.accepts);
  }
}

TEST_F(Dialogs, ThePageMakesItsFormThreadSafeWhenTheReportRunsThreadSafe) {
  for (bool threadSafe : {false, true}) {
    SCOPED_TRACE(threadSafe ? "thread-safe" : "not thread-safe");
    TfrxReport report(nullptr);
    // Set before the page is made, since the form is checked as the page first provides it.
    report.EngineOptions()->SetEnableThreadSafe(threadSafe);
    auto* page = new TfrxDialogPage(&report);
    TfrxDialogForm* form = page->DialogForm();
    EXPECT_EQ(form->ThreadSafe(), threadSafe);
    EXPECT_EQ(form->Owner(), nullptr);
    EXPECT_EQ(page->Tag(), 0);
    EXPECT_TRUE(form->KeyPreview());
    EXPECT_EQ(form->Font()->Name(), u"Tahoma");
    EXPECT_EQ(form->Color(), clBtnFace);
    // The designed layout is skipped by a thread-safe form.
    EXPECT_EQ(form->Width() == 116 && form->Height() == 59, !threadSafe);
    page->SetClientWidth(300);
    // The outer size comes out equal to the client size, so no border or title bar is added here.
    // 180.4 is rounded to 180 and reads back as the rounded value, not the one that was set.
    page->SetClientHeight(180.4);
    EXPECT_EQ(page->Width(), 300);
    EXPECT_EQ(page->Height(), 180);
    EXPECT_EQ(page->ClientHeight(), 180);
    page->SetLeft(40.6);
    EXPECT_EQ(form->Left(), 41);
    page->SetCaption(u"Order");
    EXPECT_EQ(form->Caption(), u"Order");
  }
}

TEST_F(Dialogs, TheFormTellsOfAMoveOrResizeByTheUserAfterTakingTheNewBounds) {
  TfrxDialogForm form(nullptr);
  using Bounds = std::array<Integer, 4>;
  std::vector<Bounds> seen;
  // The bounds are copied inside the handler, so the test sees what the form held at the moment of
  // the call; a handler called too early would record the old ones.
  form.OnModify = [&](TObject* sender) {
    EXPECT_EQ(sender, &form);
    seen.push_back(Bounds{form.Left(), form.Top(), form.Width(), form.Height()});
  };
  form.SetBounds(10, 10, 200, 100);
  EXPECT_TRUE(seen.empty()) << "a program's own change is no modification";
  // The first call only moves the form and the second only resizes it; each must be told once.
  form.DispatchMoveSizeEnd(30, 40, 200, 100);
  form.DispatchMoveSizeEnd(30, 40, 320, 150);
  EXPECT_EQ(seen, (std::vector<Bounds>{{30, 40, 200, 100}, {30, 40, 320, 150}}));
}

// The close query goes to the page's script procedure, which never runs here: the dialog
// closes as asked.
TEST_F(Dialogs, OKPressedFromTheLoopEndsTheModalDialogWithinTheLimit) {
  ui::TApplication app(nullptr);
  app.SetHeadless(true);
  app.Initialize();
  TfrxReport report(nullptr);
  OrderDialog dialog(report);
  dialog.page->SetBorderStyle(ui::bsDialog);
  // With the designed position the form is not centred or placed elsewhere, so the Left of 30 can
  // be checked after closing.
  dialog.page->SetPosition(ui::poDesigned);
  dialog.page->SetLeft(30);
  dialog.page->OnCloseQuery = u"KeepOpen";
  // No script is prepared in this test, so these names lead to no procedure and both typed
  // characters must reach the edit unchanged.
  dialog.page->OnKeyPress = u"UpperCase";
  dialog.page->OnKeyDown = u"NoDigits";
  bool activated = false;
  // The handler must be given the page as sender, not the form behind it.
  dialog.check->OnActivate = [&](TObject* sender) { activated = sender == dialog.page; };
  ui::TForm* form = dialog.page->DialogForm();
  // Typed keys go to the active control. The text is emptied as well, because a new edit shows its
  // name and b7 would be mixed with it.
  form->SetActiveControl(dialog.edit->Edit());
  dialog.edit->SetText(String());

  // Posted before ShowModal and run by the modal loop. The order matters: typing comes first while
  // the edit has the focus, and OK last because it closes the dialog. The captured locals are
  // still alive, as ShowModal returns before they go.
  app.Loop().Post([&] {
    ui::TInputDriver driver(*form);
    driver.Type(u"b7");
    driver.Click(*dialog.check->Control());
    driver.Click(*dialog.ok->Control());
  });
  // If the clicks fail to close the dialog, this ends it after five seconds with mrAbort, so the
  // test fails on the result instead of hanging.
  rtl::TLoopTimer limit;
  limit.SetInterval(5000);
  limit.OnTimer = [&](TObject*) { form->SetModalResult(ui::mrAbort); };
  const auto started = std::chrono::steady_clock::now();
  const ui::TModalResult result = dialog.page->ShowModal();
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result, ui::mrOk);
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(form->BorderStyle(), ui::bsDialog);
  EXPECT_EQ(form->FormStyle(), ui::fsStayOnTop);
  EXPECT_EQ(dialog.edit->Text(), u"b7");
  EXPECT_TRUE(dialog.check->Checked());
  EXPECT_TRUE(activated);
  EXPECT_EQ(dialog.page->Left(), 30);
  EXPECT_EQ(dialog.page->ModalResult(), ui::mrOk);
}

// The user moves and resizes the shown dialog: the page keeps the form's new bounds.
TEST_F(Dialogs, AMovedOrResizedDialogGivesItsBoundsToThePage) {
  ui::TApplication app(nullptr);
  app.SetHeadless(true);
  app.Initialize();
  TfrxReport report(nullptr);
  OrderDialog dialog(report);
  dialog.page->SetPosition(ui::poDesigned);
  ui::TForm* form = dialog.page->DialogForm();
  // The move and resize arrive while the dialog is shown, and only then is it closed. The result
  // is set directly, as no button matters here.
  app.Loop().Post([&] {
    form->DispatchMoveSizeEnd(50, 60, 300, 200);
    form->SetModalResult(ui::mrOk);
  });
  rtl::TLoopTimer limit;
  limit.SetInterval(5000);
  limit.OnTimer = [&](TObject*) { form->SetModalResult(ui::mrAbort); };
  EXPECT_EQ(dialog.page->ShowModal(), ui::mrOk);
  EXPECT_EQ(dialog.page->Left(), 50);
  EXPECT_EQ(dialog.page->Top(), 60);
  EXPECT_EQ(dialog.page->Width(), 300);
  EXPECT_EQ(dialog.page->Height(), 200);
}

// Hints reach the wrapped control, and the page's form shows them.
TEST_F(Dialogs, HintsReachTheControlAndThePagesFormShowsThem) {
  TfrxReport report(nullptr);
  OrderDialog dialog(report);
  EXPECT_TRUE(dialog.page->DialogForm()->ShowHint());
  dialog.ok->SetHint(u"Sends the order");
  // The text alone is not enough: the control has its own switch, which must follow the object's
  // both on and, below, off.
  dialog.ok->SetShowHint(true);
  EXPECT_EQ(dialog.ok->Control()->Hint(), u"Sends the order");
  EXPECT_TRUE(dialog.ok->Control()->ShowHint());
  EXPECT_EQ(dialog.ok->Control()->HintShown(), u"Sends the order");
  dialog.ok->SetShowHint(false);
  EXPECT_FALSE(dialog.ok->Control()->ShowHint());
}

TEST_F(Dialogs, AReportWithACheckBoxStylesAndADialogPageLoadsAndSavesTheSameBytes) {
  TfrxReport report(nullptr);
  auto* page = new TfrxReportPage(&report);
  page->SetName(u"Page1");
  auto* band = new TfrxMasterData(page);
  band->SetName(u"MasterData1");
  band->SetBounds(0, 20, 700, 30);
  auto* box = new TfrxCheckBoxView(band);
  box->SetName(u"ExtraBox");
  box->SetLeft(8);
  box->SetCheckStyle(csCheck);
  box->SetUncheckStyle(usMinus);
  // The quotes and angle brackets here and in the style's name cannot stand as they are in an XML
  // attribute, so they show whether the writer turns them into character references such as &#60;.
  box->SetExpression(u"<Line.\"extra\"> = 1");
  box->SetCheckColor(clNavy);
  TfrxStyleItem* style = report.Styles()->Add();
  style->SetName(u"Heading <b> & \"quoted\"");
  style->SetApplyFrame(false);
  OrderDialog dialog(report);
  dialog.page->OnCloseQuery = u"DialogPage1OnCloseQuery";
  // Both are set against their initial values, so that they are written and a reader that skipped
  // them would be noticed.
  dialog.page->SetDoubleBuffered(true);
  dialog.page->SetScaled(false);
  EXPECT_TRUE(dialog.page->DialogForm()->DoubleBuffered()) << "the page's DoubleBuffered is the form's";
  EXPECT_FALSE(dialog.page->DialogForm()->Scaled());
  dialog.check->SetChecked(true);
  report.CheckDataPage();

  const std::string first = saveText(report);
  EXPECT_TRUE(velmora::testing::XmlLintAccepts(first)) << first;
  // The check box element is matched whole. It has no Checked attribute although the box is
  // checked, because that is its initial state; the reader must arrive at the same. CheckColor is
  // clNavy in decimal: 0x800000, with blue in the high byte, is 8388608.
  for (const char* expected :
       {"<TfrxCheckBoxView Name=\"ExtraBox\" AllowVectorExport=\"True\" Left=\"8\" Top=\"0\" Width=\"18.89765\" "
        "Height=\"18.89765\" CheckColor=\"8388608\" CheckStyle=\"csCheck\" "
        "Expression=\"&#60;Line.&#34;extra&#34;&#62; = 1\" Frame.Typ=\"0\" UncheckStyle=\"usMinus\"/>",
        "<Styles>", "Name=\"Heading &#60;b&#62; &#38; &#34;quoted&#34;\"", "<TfrxDialogPage Name=\"DialogPage1\"",
        "OnCloseQuery=\"DialogPage1OnCloseQuery\"", "DoubleBuffered=\"True\"", "Scaled=\"False\"",
        "<TfrxTestButtonControl Name=\"OKButton\""}) {
    EXPECT_NE(first.find(expected), std::string::npos) << expected << "\n" << first;
  }

  TfrxReport read(nullptr);
  loadText(read, first);
  // The error text is printed on failure, since a class or property the reader does not know would
  // otherwise only show as a missing object further down.
  EXPECT_EQ(read.Errors().Count(), 0) << StringToUTF8(read.Errors().Text());
  auto* readBox = dynamic_cast<TfrxCheckBoxView*>(read.FindObject(u"ExtraBox"));
  ASSERT_NE(readBox, nullptr);
  EXPECT_EQ(readBox->CheckStyle(), csCheck);
  EXPECT_TRUE(readBox->Checked());
  auto* readPage = dynamic_cast<TfrxDialogPage*>(read.FindObject(u"DialogPage1"));
  ASSERT_NE(readPage, nullptr);
  EXPECT_EQ(readPage->DialogForm()->Caption(), u"Order");
  EXPECT_TRUE(readPage->DialogForm()->DoubleBuffered());
  EXPECT_FALSE(readPage->DialogForm()->Scaled());
  auto* readCheck = dynamic_cast<TfrxTestCheckBoxControl*>(read.FindObject(u"CheckBox1"));
  ASSERT_NE(readCheck, nullptr);
  EXPECT_TRUE(readCheck->Checked());
  EXPECT_EQ(readCheck->Caption(), u"Extra bread");
  auto* readOk = dynamic_cast<TfrxTestButtonControl*>(read.FindObject(u"OKButton"));
  ASSERT_NE(readOk, nullptr);
  // Reading has to build the real controls too and put them in the form of the page just read, not
  // leave them in the hidden one.
  EXPECT_EQ(readOk->Control()->Parent(), readPage->DialogForm());
  EXPECT_EQ(readOk->ModalResult(), ui::mrOk);
  EXPECT_EQ(readOk->Caption(), u"OK");
  // Saving the copy again catches differences in any written property that the checks above do not
  // name.
  EXPECT_EQ(saveText(read), first);
}

}  // namespace
}  // namespace velmora::report::test
