/*
 * Exercises forms, the application, the screen and the message loop together, with input sent
 * through TInputDriver as a user would give it. Covered are building a form from its XML
 * description and writing it back, focus and tab order, modal loops, activation, mouse handling,
 * monitors, closing and scroll boxes. ShowModal does not return until the form has a result, so
 * the tests post what should happen inside it to the loop beforehand. Closing with caFree also
 * works through the loop, so a form freed that way lives until messages are processed. Tests that
 * call Terminate run on a thread of their own.
 */
#include "platform/ui/Forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/InputDriver.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/FormFixture.h"
#include "tests/platform/ui/LoginForm.h"

namespace velmora::ui {
namespace {

using namespace velmora::rtl;
using testing::TLoginForm;
using Log = std::vector<std::string>;

// Shares an application and a stepped time between the form tests. The login form's description is
// registered before each test, and the teardown leaves the thread's loop without a clock and
// without waiting calls.
class Forms : public ::testing::Test {
 protected:
  void SetUp() override { testing::registerLoginForm(); }
  void TearDown() override {
    // The loop outlives the test: its clock must not read a test's variables any more.
    TMessageLoop::Current()->SetClock(nullptr);
    // Forms released by a test go before the application does.
    TMessageLoop::Current()->ProcessMessages();
  }

  // Goes through the application's CreateForm, which makes the first form created this way the
  // main form, and closing that one terminates the application. Tests that close or free a login
  // form therefore use TCustomForm::Create instead.
  TLoginForm& login() {
    TLoginForm* form = nullptr;
    app.CreateForm(form);
    return *form;
  }

  TApplication app{nullptr};
  // A stepped clock's time lives as long as the fixture, past the test body.
  std::uint64_t now_ = 0;
};

TEST_F(Forms, DescriptionBuildsTheFormWithParentsOwnersAndHandlers) {
  TLoginForm& form = login();
  EXPECT_EQ(app.MainForm(), &form);
  EXPECT_EQ(form.Caption(), u"Log in");
  EXPECT_EQ(form.Edit1().Owner(), &form);
  // Owner and parent differ here: the form owns the edit and so finds it by name, while the panel
  // is what it sits on.
  EXPECT_EQ(form.Edit1().Parent(), form.FindComponent(u"Panel1"));
  EXPECT_EQ(form.OK().Parent(), &form);
  EXPECT_EQ(form.Edit2().PasswordChar(), u'*');
  EXPECT_TRUE(form.OK().Default());
  EXPECT_EQ(form.CancelButton().ModalResult(), mrCancel);
  EXPECT_FALSE(form.Locked().Enabled());
  auto& payment = form.part<TRadioGroup>(u"Payment");
  ASSERT_EQ(payment.Items()->Count(), 2);
  EXPECT_EQ(payment.Buttons(1)->Caption(), u"Cash");
  EXPECT_TRUE(payment.Buttons(0)->Checked());
  EXPECT_EQ(form.Timer1().Interval(), 100u);
  // Reading a description does not show the form; that is left to Show or ShowModal.
  EXPECT_FALSE(form.Visible());
}

TEST_F(Forms, TypingEnterAndTabFollowTheHandlersAndTheTabOrder) {
  TLoginForm& form = login();
  form.Show();
  TInputDriver driver(form);
  // Showing the form gives the focus to the first stop, so typing works without a click.
  EXPECT_EQ(form.ActiveControl(), &form.Edit1());
  driver.Type(u"ana");
  // Edit1's OnKeyPress takes Enter and moves on, so OK is not pressed.
  driver.Key(VK_RETURN);
  EXPECT_EQ(form.ActiveControl(), &form.Edit2());
  driver.Type(u"s3cret");
  EXPECT_EQ(form.Edit1().Text(), u"ana");
  EXPECT_EQ(form.Edit2().Text(), u"s3cret");
  // One mask character stands for each typed one; Text keeps the real value.
  EXPECT_EQ(form.Edit2().DisplayText(), u"******");
  // An "ok" in the log would mean that Enter had also pressed the default button.
  EXPECT_TRUE(form.log == Log{"activate"});

  // The disabled button is passed over; the radio group is one stop, at its checked button.
  TControl* checkedPayment = form.part<TRadioGroup>(u"Payment").Buttons(0);
  // The round starts at Edit2, so five Tabs visit each stop once and come back to it.
  const std::vector<TControl*> forward{&form.OK(), &form.CancelButton(), checkedPayment, &form.Edit1(),
                                       &form.Edit2()};
  for (TControl* expected : forward) {
    driver.Key(VK_TAB);
    EXPECT_EQ(form.ActiveControl(), expected) << rtl::StringToUTF8(expected->Name());
  }
  driver.Key(VK_TAB, {ssShift});
  EXPECT_EQ(form.ActiveControl(), &form.Edit1());
  driver.Key(VK_TAB, {ssShift});
  // Going backwards from the first stop wraps round to the last one.
  EXPECT_EQ(form.ActiveControl(), checkedPayment);
}

TEST_F(Forms, DisabledButtonIgnoresAClickAndEnabledOnesFire) {
  TLoginForm& form = login();
  form.Show();
  TInputDriver driver(form);
  driver.Click(form.Locked());
  driver.Tap(form.OK());
  EXPECT_TRUE(form.log == (Log{"activate", "ok"}));
  // The button sets the form's modal result even though the form was shown with Show.
  EXPECT_EQ(form.ModalResult(), mrOk);
}

TEST_F(Forms, ShowModalReturnsThePressedButtonsModalResult) {
  struct Case {
    const char* name;
    // Acts on the form while its modal loop is running.
    std::function<void(TLoginForm&)> act;
    TModalResult expected;
  };
  const Case cases[] = {
      {"tap on OK", [](TLoginForm& form) { TInputDriver(form).Tap(form.OK()); }, mrOk},
      {"Escape presses Cancel", [](TLoginForm& form) { TInputDriver(form).Key(VK_ESCAPE); }, mrCancel},
      {"Enter in the password presses OK",
       [](TLoginForm& form) {
         form.Edit2().SetFocus();
         TInputDriver(form).Key(VK_RETURN);
       },
       mrOk},
      {"Close gives mrCancel", [](TLoginForm& form) { form.Close(); }, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* form = TCustomForm::Create<TLoginForm>(&app);
    // Posted first, because ShowModal blocks. The call runs inside the modal loop, so the
    // references it captures are still alive.
    TMessageLoop::Current()->Post([&] { c.act(*form); });
    EXPECT_EQ(form->ShowModal(), c.expected);
    EXPECT_FALSE(form->Visible());
    // Each way out, by button, key or Close, passes through the form's close handler.
    EXPECT_EQ(form->log.back(), "close");
    // Closing a modal form only hides it, so the test still has to free it.
    TObject::Free(form);
  }
  TLoginForm& shown = login();
  shown.Show();
  try {
    // The login form is already visible, which ShowModal must refuse before it starts a loop.
    shown.ShowModal();
    ADD_FAILURE() << "a shown form ran modally";
  } catch (const EInvalidOperation& error) {
    EXPECT_EQ(error.Message(), u"Cannot make a visible window modal");
  }
}

TEST_F(Forms, CloseQueryKeepsAModalFormOpenUntilItAgrees) {
  auto* form = TCustomForm::Create<TLoginForm>(&app);
  int asked = 0;
  form->OnCloseQuery = [&](TObject*, bool& canClose) {
    // The first question gets a no (1 > 1 is false), the second a yes.
    canClose = ++asked > 1;
    if (canClose) return;
    // Posted so that it runs once the refusal has been dealt with. By then the modal result must
    // be back at mrNone, or the loop would end in spite of the refusal.
    TMessageLoop::Current()->Post([&] {
      EXPECT_TRUE(form->Visible());
      EXPECT_EQ(form->ModalResult(), mrNone);
      TInputDriver(*form).Tap(form->CancelButton());
    });
  };
  TMessageLoop::Current()->Post([&] { TInputDriver(*form).Tap(form->OK()); });
  // The result is that of the second button, not of the refused OK.
  EXPECT_EQ(form->ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
  TObject::Free(form);
}

TEST_F(Forms, OnActivateFiresAtFirstShowAndWhenAModalFormOrBoxOverItCloses) {
  TLoginForm& main = login();
  main.Show();
  // Showing a form that is already shown, or moving the focus inside it, is no new activation.
  main.Show();
  main.Edit2().SetFocus();
  EXPECT_TRUE(main.log == Log{"activate"});

  TForm* dialog = TCustomForm::CreateNew<TForm>(&app);
  // Setting the modal result is enough to end the loop; no button is needed.
  TMessageLoop::Current()->Post([&] { dialog->SetModalResult(mrOk); });
  dialog->ShowModal();
  EXPECT_TRUE(main.log == (Log{"activate", "activate"}));

  {
    // A scripted box still counts as a window over the form, so its closing activates the form
    // again.
    TScriptedMessageBoxes boxes({IDOK});
    ShowMessage(u"Saved");
  }
  EXPECT_TRUE(main.log == (Log{"activate", "activate", "activate"}));

  // A form shown beside it takes the activation; hiding it gives it back.
  TForm* side = TCustomForm::CreateNew<TForm>(&app);
  side->Show();
  EXPECT_EQ(Screen().ActiveForm(), side);
  side->Hide();
  EXPECT_EQ(Screen().ActiveForm(), &main);
  // The fourth activation comes from hiding the form beside it.
  EXPECT_EQ(main.log.size(), 4u);
}

// While a form runs modally, the windows shown before it take no input, and those shown
// after it (a drop-down list it opens) do, until a modal form of their own starts.
TEST_F(Forms, AModalFormShutsOutTheFormsShownBeforeItButNotThoseItOpens) {
  TLoginForm& main = login();
  main.Show();
  // Without an owner the dialog must be freed by hand at the end.
  auto* dialog = TCustomForm::Create<TLoginForm>(nullptr);
  // The order of showing decides, not that of creation: the list exists before the dialog is shown
  // but opens after it, from inside its loop.
  TForm* list = TCustomForm::CreateNew<TForm>(&app);
  auto* pick = new TButton(list);
  pick->SetParent(list);
  pick->SetBounds(10, 10, 80, 25);
  int picked = 0;
  pick->OnClick = [&](TObject*) { ++picked; };
  TForm* nested = TCustomForm::CreateNew<TForm>(&app);
  TMessageLoop::Current()->Post([&] {
    TInputDriver(main).Tap(main.OK());
    EXPECT_TRUE(main.log == Log{"activate"}) << "the form under the modal one took a tap";
    list->Show();
    TInputDriver(*list).Tap(*pick);
    EXPECT_EQ(picked, 1) << "the list the modal form opened took no tap";
    // Posted from within the dialog's loop and run by the nested form's, since ShowModal below
    // starts that loop before this call gets its turn.
    TMessageLoop::Current()->Post([&] {
      TInputDriver(*list).Tap(*pick);
      EXPECT_EQ(picked, 1) << "a modal form over the list let a tap through";
      nested->SetModalResult(mrOk);
    });
    nested->ShowModal();
    // With the nested form closed the list takes input again, so this tap is the second that
    // counts.
    TInputDriver(*list).Tap(*pick);
    EXPECT_EQ(picked, 2);
    // Ends the outer loop; without it the ShowModal below would not return.
    TInputDriver(*dialog).Tap(dialog->OK());
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  TObject::Free(dialog);
}

TEST_F(Forms, TimerTicksInsideAModalLoopOnASteppedClock) {
  // Each reading of the clock moves it on by 100 ms, so the 100 ms timer falls due without real
  // waiting.
  TMessageLoop::Current()->SetClock([this] { return now_ += 100; });
  auto* form = TCustomForm::Create<TLoginForm>(&app);
  form->Timer1().SetEnabled(true);
  // Nothing is posted here: the form's own timer handler has to end the loop, which it does at the
  // third tick.
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(form->ticks, 3);
  TObject::Free(form);
}

// The wheel climbs from the control under the pointer through its parents to the form and
// stops at the first that handles it; no control under the point starts at the form.
TEST_F(Forms, WheelGoesUpFromTheControlUnderThePointerUntilHandled) {
  // The expected log lists the receivers in the order they were asked; handled is what the driver
  // reports back.
  struct Case {
    const char* name;
    Integer x, y;
    bool buttonHandles, panelHandles;
    Log expected;
    bool handled;
  };
  const Case cases[] = {
      {"button handles", 30, 30, true, true, {"button -120 Ctrl 30,30"}, true},
      {"panel handles", 30, 30, false, true, {"button -120 Ctrl 30,30", "panel -120 Ctrl 30,30"}, true},
      {"nobody", 30, 30, false, false, {"button -120 Ctrl 30,30", "panel -120 Ctrl 30,30", "form -120 Ctrl 30,30"}, false},
      {"outside the panel", 300, 250, true, true, {"form -120 Ctrl 300,250"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* form = TCustomForm::CreateNew<TForm>(&app);
    form->SetBounds(0, 0, 400, 300);
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(10, 10, 100, 100);
    auto* button = new TButton(form);
    button->SetParent(panel);
    button->SetBounds(10, 10, 50, 30);
    Log log;
    // Makes a handler that logs its name, the delta, Ctrl and the point, then answers as told. It
    // refers to the log, so the form is freed before the log goes out of scope.
    auto record = [&log](const char* who, bool handles) {
      return [&log, who, handles](TObject*, TShiftState shift, Integer delta, graphics::TPoint at, bool& handled) {
        log.push_back(std::string(who) + " " + std::to_string(delta) + (shift.Contains(ssCtrl) ? " Ctrl " : " ") +
                      std::to_string(at.X) + "," + std::to_string(at.Y));
        handled = handles;
      };
    };
    button->OnMouseWheel = record("button", c.buttonHandles);
    panel->OnMouseWheel = record("panel", c.panelHandles);
    form->OnMouseWheel = record("form", false);
    form->Show();
    // One step down arrives as a delta of -120. The point is the same at each level: the button
    // starts at (20, 20) on the form, yet it is told 30,30 and not 10,10.
    EXPECT_EQ(TInputDriver(*form).Wheel(c.x, c.y, -1, {ssCtrl}), c.handled);
    EXPECT_EQ(log, c.expected);
    TObject::Free(form);
  }
}

// Two presses within the double-click time make a double click; a third starts over, and a
// pause longer than the time or another control makes single clicks.
TEST_F(Forms, DoubleClickNeedsTwoPressesOnOneControlWithinTheDoubleClickTime) {
  // This clock stands still between the steps the test makes.
  TMessageLoop::Current()->SetClock([this] { return now_; });
  auto* form = TCustomForm::CreateNew<TForm>(&app);
  form->SetBounds(0, 0, 400, 300);
  auto* first = new TPanel(form);
  first->SetParent(form);
  first->SetBounds(0, 0, 100, 100);
  auto* second = new TPanel(form);
  second->SetParent(form);
  second->SetBounds(200, 0, 100, 100);
  Log log;
  first->OnDblClick = [&log](TObject*) { log.push_back("first"); };
  second->OnDblClick = [&log](TObject*) { log.push_back("second"); };
  form->Show();
  TInputDriver driver(*form);
  // The pauses below are chosen around this limit.
  ASSERT_EQ(GetDoubleClickTime(), 500u);
  driver.ClickAt(10, 10);
  now_ += 500;
  driver.ClickAt(10, 10);  // at the limit: double
  now_ += 10;
  driver.ClickAt(10, 10);  // a third press is a single click again
  now_ += 501;
  driver.ClickAt(10, 10);  // too late
  now_ += 10;
  driver.ClickAt(210, 10);  // another control
  now_ += 10;
  driver.ClickAt(210, 10);
  // The presses fall at 0, 500, 510, 1011, 1021 and 1031 ms. Only the first two and the last two
  // pair up; 1011 and 1021 are close enough but on different controls.
  EXPECT_EQ(log, (Log{"first", "second"}));
  TObject::Free(form);
}

TEST_F(Forms, CaFreeFreesTheFormOnlyAfterOnCloseReturns) {
  auto* form = TCustomForm::Create<TLoginForm>(&app);
  form->Show();
  form->closeAction = caFree;
  // The id can still be looked up after the form is gone, when the pointer may no longer be used.
  const std::uint64_t id = form->ObjectId();
  bool destroyed = false;
  form->OnDestroy = [&](TObject*) { destroyed = true; };
  // Assigning OnClose replaces the handler from the description, so this one calls FormClose
  // itself to get the close action set.
  form->OnClose = [&](TObject* sender, TCloseAction& action) {
    static_cast<TLoginForm*>(sender)->FormClose(sender, action);
    // Still whole here and after Close returns.
    static_cast<TLoginForm*>(sender)->log.push_back("after");
  };
  form->Close();
  // Close has only queued the release; the form goes when the loop next processes messages.
  ASSERT_EQ(TObject::FindLiveObject(id), form);
  EXPECT_TRUE(form->log == (Log{"activate", "close", "after"}));
  EXPECT_FALSE(destroyed);
  TMessageLoop::Current()->ProcessMessages();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(TObject::FindLiveObject(id), nullptr);
}

// Terminate is for good on a loop, so these run on threads of their own, each with its
// own loop and application.
void onOwnThread(const std::function<void()>& body) {
  // Joining at once lets the body capture the test's locals by reference and the test read them
  // afterwards.
  std::thread thread(body);
  thread.join();
}

// A borderless form whose upper half is caption.
class TCaptionForm : public TForm {
  VELMORA_CLASS(TCaptionForm, TForm)

 public:
  explicit TCaptionForm(TComponent* owner) : TForm(owner) {}
  // The answer decides whether a press starts moving the window or goes to the controls. Rows 0 to
  // 49 are caption, and from 50 on everything is client area.
  THitTest WMNCHitTest(TPoint point) const override { return point.Y < 50 ? htCaption : htClient; }
  void MoveSizeEnded() override { ++moveEnds; }
  int moveEnds = 0;
};

TEST_F(Forms, ADragOnTheCaptionMovesTheWindowAndAPressOnTheClientAreaDoesNot) {
  auto* form = TCustomForm::CreateNew<TCaptionForm>(&app);
  form->SetBounds(100, 100, 200, 100);
  auto* button = new TButton(form);
  button->SetParent(form);
  button->SetBounds(10, 60, 80, 25);
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  form->Show();
  TInputDriver(*form).Drag(20, 10, 70, 40);
  // The pointer went 50 right and 30 down, and so did the form, with its size kept.
  EXPECT_EQ(form->BoundsRect(), (TRect{150, 130, 350, 230}));
  EXPECT_EQ(form->moveEnds, 1);
  // This press lands on the button and is released outside it, so it neither moves the form nor
  // counts as a click.
  TInputDriver(*form).Drag(20, 70, 120, 80);
  EXPECT_EQ(form->BoundsRect(), (TRect{150, 130, 350, 230}));
  EXPECT_EQ(form->moveEnds, 1);
  TInputDriver(*form).Click(*button);
  EXPECT_EQ(clicks, 1);
}

TEST_F(Forms, MakeFullyVisibleMovesTheFormTheLeastDistanceOntoAMonitor) {
  // The second monitor is to the right of the first and larger: 1280 x 1024 beside 1024 x 768.
  Screen().SetMonitors({{0, 0, 1024, 768}, {1024, 0, 2304, 1024}});
  auto* form = TCustomForm::CreateNew<TForm>(&app);
  struct Case {
    TRect at;
    int monitor;  // -1: the form's own
    TRect expected;
  };
  // In the first case the larger part of the form is on monitor 0, so it moves 76 left and 32 up.
  // In the second only 24 columns are there, so the form belongs to monitor 1 and moves 24 right.
  // A named monitor wins over the form's own, as in the third.
  const Case cases[] = {
      {{900, 700, 1100, 800}, -1, {824, 668, 1024, 768}},
      {{1000, 300, 1200, 400}, -1, {1024, 300, 1224, 400}},
      {{300, 200, 500, 300}, 1, {1024, 200, 1224, 300}},
      {{2200, -50, 2400, 50}, 1, {2104, 0, 2304, 100}},
      {{10, 10, 210, 110}, 0, {10, 10, 210, 110}},
  };
  for (const Case& c : cases) {
    form->SetBounds(c.at.Left, c.at.Top, c.at.Width(), c.at.Height());
    form->MakeFullyVisible(c.monitor < 0 ? nullptr : &Screen().Monitors(c.monitor));
    EXPECT_EQ(form->BoundsRect(), c.expected) << c.at.Left << "," << c.at.Top;
  }
  form->SetBounds(1500, 500, 100, 100);
  EXPECT_EQ(form->Monitor().MonitorNum, 1);
  form->SetBounds(-500, -500, 100, 100);
  // A form that touches no monitor still gets one, here the first.
  EXPECT_EQ(form->Monitor().MonitorNum, 0);
  // An empty list brings back a single monitor of the screen's size, and takes this test's layout
  // off the screen again.
  Screen().SetMonitors({});
  EXPECT_EQ(Screen().MonitorCount(), 1);
  EXPECT_EQ(Screen().Monitors(0).BoundsRect, (TRect{0, 0, Screen().Width(), Screen().Height()}));
}

TEST_F(Forms, BringToFrontMakesAShownFormTheActiveOneAndLeavesAHiddenOneAlone) {
  auto* back = TCustomForm::CreateNew<TForm>(&app);
  auto* front = TCustomForm::CreateNew<TForm>(&app);
  back->Show();
  front->Show();
  back->BringToFront();
  EXPECT_EQ(Screen().ActiveForm(), back);
  // Forms are listed from front to back, so index 0 is the one just raised.
  EXPECT_EQ(Screen().Forms(0), back);
  front->Hide();
  // Raising a hidden form must neither show it nor take the activation from the visible one.
  front->BringToFront();
  EXPECT_EQ(Screen().ActiveForm(), back);
}

TEST(ApplicationRun, TerminateEndsRunAfterTheRunningHandlerReturns) {
  Log log;
  onOwnThread([&] {
    TApplication app(nullptr);
    TForm* form = nullptr;
    app.CreateForm(form);
    auto* button = new TButton(form);
    button->SetParent(form);
    button->SetBounds(0, 0, 50, 20);
    button->OnClick = [&](TObject*) {
      app.Terminate();
      log.push_back("handler goes on");
    };
    // Both calls are queued before Run starts. The click terminates the application, so the second
    // is left unrun and "next call" does not reach the log.
    app.Loop().Post([&] { TInputDriver(*form).Click(*button); });
    app.Loop().Post([&] { log.push_back("next call"); });
    app.Run();
    log.push_back("run returned");
  });
  EXPECT_TRUE(log == (Log{"handler goes on", "run returned"}));
}

TEST(ApplicationRun, ClosingTheMainFormTerminates) {
  onOwnThread([] {
    TApplication app(nullptr);
    TForm* main = nullptr;
    app.CreateForm(main);
    EXPECT_EQ(app.MainForm(), main);
    main->Show();
    main->Close();
    // Closing the main form ends the application instead of hiding the form. Run is not needed to
    // see that, as the flag is set at once.
    EXPECT_TRUE(main->Visible());
    EXPECT_TRUE(app.Terminated());
  });
}

TEST(ApplicationRun, TerminateInsideAModalLoopEndsBothLoops) {
  TModalResult result = mrNone;
  bool runReturned = false;
  onOwnThread([&] {
    TApplication app(nullptr);
    TForm* main = nullptr;
    app.CreateForm(main);
    app.Loop().Post([&] {
      TForm* dialog = TCustomForm::CreateNew<TForm>(&app);
      // Posted from OnShow, so it is the dialog's own loop that runs Terminate, nested inside Run.
      dialog->OnShow = [&](TObject*) { app.Loop().Post([&] { app.Terminate(); }); };
      result = dialog->ShowModal();
    });
    app.Run();
    runReturned = true;
  });
  // The cut-off modal loop reports a cancel, so callers do not take it for a confirmation.
  EXPECT_EQ(result, mrCancel);
  EXPECT_TRUE(runReturned);
}

// The handler named here is not a method of TBrokenForm, and the error has to repeat the name
// exactly as spelt.
constexpr char kBroken[] = R"(<object class="TBrokenForm" name="BrokenForm">
  <object class="TButton" name="Go">
    <ident name="OnClick">GoClikc</ident>
  </object>
</object>
)";

class TBrokenForm : public TForm {
  VELMORA_CLASS(TBrokenForm, TForm)
 public:
  explicit TBrokenForm(TComponent* owner) : TForm(owner) {}
};

TEST_F(Forms, UnknownHandlerNameFailsNamingItAndLeavesNoForm) {
  // The resource carries the class name, by which Create finds the description. The size leaves
  // out the literal's closing zero byte.
  RegisterResource(RT_RCDATA, u"TBrokenForm",
                   std::span(reinterpret_cast<const Byte*>(kBroken), sizeof(kBroken) - 1));
  const int before = app.ComponentCount();
  try {
    TCustomForm::Create<TBrokenForm>(&app);
    FAIL() << "an unknown handler was accepted";
  } catch (const EStreamError& error) {
    EXPECT_EQ(error.Message(), u"Error reading Go.OnClick: Method GoClikc not found in TBrokenForm");
    // The handler catches the base class, so the class name is checked to pin down the exact
    // exception.
    EXPECT_EQ(error.ClassName(), u"EReadError");
  }
  // The half-built form must be gone both from its owner and from the screen's list.
  EXPECT_EQ(app.ComponentCount(), before);
  EXPECT_EQ(Screen().FormCount(), 0);
}

// OnCreate stands before the timer in the text, yet the handler must run only after the timer has
// been read.
constexpr char kKitchenModule[] = R"(<object class="TKitchenModule" name="KitchenModule">
  <ident name="OnCreate">ModuleCreate</ident>
  <object class="TTimer" name="Poll">
    <integer name="Interval">5000</integer>
  </object>
</object>
)";

// Notes in its OnCreate handler how far the reading had got: the interval stays 0 if the timer is
// not there yet.
class TKitchenModule : public TDataModule {
  VELMORA_CLASS(TKitchenModule, TDataModule)
 public:
  explicit TKitchenModule(TComponent* owner) : TDataModule(owner) {}
  void ModuleCreate(TObject*) {
    auto* poll = dynamic_cast<TTimer*>(FindComponent(u"Poll"));
    pollIntervalAtCreate = poll != nullptr ? poll->Interval() : 0;
  }
  // Handler names in a description are looked up in this table; a method left out of it could not
  // be found by name.
  static void DefineMethods(TMethodTable& table) { VELMORA_METHOD(table, TKitchenModule, ModuleCreate); }
  Cardinal pollIntervalAtCreate = 0;
};

TEST_F(Forms, DataModuleReadsItsDescriptionBeforeOnCreateAndIsNoMainForm) {
  RegisterResource(RT_RCDATA, u"TKitchenModule",
                   std::span(reinterpret_cast<const Byte*>(kKitchenModule), sizeof(kKitchenModule) - 1));
  TKitchenModule* module = nullptr;
  app.CreateForm(module);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->Owner(), &app);
  EXPECT_EQ(module->pollIntervalAtCreate, 5000u);
  // CreateForm accepts a data module too, but only a form can become the main form.
  EXPECT_EQ(app.MainForm(), nullptr);
  bool destroyed = false;
  module->OnDestroy = [&](TObject*) { destroyed = true; };
  TObject::Free(module);
  EXPECT_TRUE(destroyed);
}

TEST_F(Forms, WritingAReadFormGivesItsDescriptionBack) {
  TLoginForm& form = login();
  TWriter writer;
  // The texts must match exactly, so a property the writer adds, drops or moves makes this fail.
  EXPECT_EQ(writer.WriteRootComponent(&form), testing::kLoginFormXml);
}

TEST_F(Forms, PictureTravelsInTheDescription) {
  TForm* form = TCustomForm::CreateNew<TForm>(&app);
  form->SetName(u"PictureForm");
  auto* image = new TImage(form);
  image->SetName(u"Logo");
  image->SetParent(form);
  graphics::TBitmap bitmap;
  bitmap.SetSize(2, 1);
  // Only the second pixel is coloured, so a picture read back empty or mirrored would be noticed.
  bitmap.Canvas().SetPixels(1, 0, graphics::clRed);
  image->Picture()->SetGraphic(&bitmap);
  TWriter writer;
  const std::string xml = writer.WriteRootComponent(form);

  // This form has no owner, so the pointer is what frees it. The reader fills an existing root
  // rather than creating one.
  std::unique_ptr<TForm, FreeObject> copy(TCustomForm::CreateNew<TForm>(nullptr));
  TReader(xml).ReadRootComponent(copy.get());
  auto* read = dynamic_cast<TImage*>(copy->FindComponent(u"Logo"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Parent(), copy.get());
  ASSERT_EQ(read->Picture()->Width(), 2);
  EXPECT_EQ(read->Picture()->Bitmap().Canvas().Pixels(1, 0), graphics::clRed);
}

using ScrollBox = testing::FormFixture;

// A 100 × 100 box over content of 250 × 400, with a button placed at (30, 200) unscrolled.
TEST_F(ScrollBox, PositionsStayWithinTheContentAndMoveTheChildren) {
  auto* box = place<TScrollBox>(10, 10, 100, 100);
  auto* button = place<TButton>(30, 200, 50, 20, box);
  TControlScrollBar& horz = *box->HorzScrollBar();
  TControlScrollBar& vert = *box->VertScrollBar();
  // The range is the size of the content, and the furthest position is the range less the client
  // size: 250 - 100 = 150 across and 400 - 100 = 300 down.
  horz.SetRange(250);
  vert.SetRange(400);
  struct Case {
    const char* name;
    Integer horz, vert;
    Integer expectedHorz, expectedVert;
  };
  // The cases run one after another on the same box, each starting where the last one stopped, so
  // an error in moving the children would add up.
  const Case cases[] = {
      {"down", 0, 150, 0, 150},
      {"past the end stops at the range less the client size", 0, 1000, 0, 300},
      {"both ways", 120, 20, 120, 20},
      {"below zero stops at zero", -5, -5, 0, 0},
      {"to the very end", 150, 300, 150, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    horz.SetPosition(c.horz);
    vert.SetPosition(c.vert);
    EXPECT_EQ(horz.Position(), c.expectedHorz);
    EXPECT_EQ(vert.Position(), c.expectedVert);
    // The button stands at its unscrolled place less the position: at 120 and 20 it runs from
    // (-90, 180) to (-40, 200).
    EXPECT_EQ(button->BoundsRect(), (TRect{30 - c.expectedHorz, 200 - c.expectedVert, 80 - c.expectedHorz,
                                           220 - c.expectedVert}));
  }

  // Less content, or a larger client area, scrolls back as far as needed.
  vert.SetRange(200);
  // With 200 of content in a client height of 100 the position falls from 300 to 100, and the
  // button moves down with it.
  EXPECT_EQ(vert.Position(), 100);
  EXPECT_EQ(button->Top(), 100);
  box->SetBounds(10, 10, 200, 100);
  // A box 200 wide leaves 250 - 200 = 50 to scroll, which puts the button at 30 - 50 = -20.
  EXPECT_EQ(horz.Position(), 50);
  EXPECT_EQ(button->Left(), -20);
  // Content that fits does not scroll.
  horz.SetRange(0);
  horz.SetPosition(40);
  EXPECT_EQ(horz.Position(), 0);
  EXPECT_EQ(button->Left(), 30);
}

// Aligned controls take the whole content's width and scroll with the rest, also when the
// box is resized or realigned later.
TEST_F(ScrollBox, AlignedControlsScrollWithTheContent) {
  auto* box = place<TScrollBox>(0, 0, 100, 100);
  auto* header = place<TPanel>(0, 0, 10, 30, box);
  header->SetAlign(alTop);
  box->HorzScrollBar()->SetRange(300);
  box->VertScrollBar()->SetRange(500);
  // The width comes from the range of 300, not from the 100 that can be seen.
  EXPECT_EQ(header->BoundsRect(), (TRect{0, 0, 300, 30}));
  box->HorzScrollBar()->SetPosition(80);
  box->VertScrollBar()->SetPosition(40);
  EXPECT_EQ(header->BoundsRect(), (TRect{-80, -40, 220, -10}));
  // Both positions still fit the larger box (at most 150 and 380), so realigning must put the
  // header exactly where it was.
  box->SetBounds(0, 0, 150, 120);
  EXPECT_EQ(header->BoundsRect(), (TRect{-80, -40, 220, -10}));
  auto* footer = place<TPanel>(0, 0, 10, 20, box);
  footer->SetAlign(alBottom);
  // The bottom is that of the content: 500 - 20 - 40 = 440. Aligning the footer must not shift the
  // header a second time.
  EXPECT_EQ(footer->BoundsRect(), (TRect{-80, 440, 220, 460}));
  EXPECT_EQ(header->BoundsRect(), (TRect{-80, -40, 220, -10}));
}

// The description keeps the scroll positions with the children where they were shown; read
// back, the children are not moved a second time.
TEST_F(ScrollBox, ScrolledBoxTravelsInTheDescription) {
  form->SetName(u"ScrollForm");
  auto* box = place<TScrollBox>(0, 0, 100, 100);
  box->SetName(u"Box");
  auto* button = place<TButton>(10, 300, 50, 20, box);
  button->SetName(u"Far");
  box->VertScrollBar()->SetRange(400);
  box->VertScrollBar()->SetPosition(250);
  // Placed at 300 and scrolled by 250, the button is shown at 50, and that is the value written.
  ASSERT_EQ(button->Top(), 50);
  TWriter writer;
  const std::string xml = writer.WriteRootComponent(form);

  std::unique_ptr<TForm, FreeObject> copy(TCustomForm::CreateNew<TForm>(nullptr));
  TReader(xml).ReadRootComponent(copy.get());
  auto* readBox = dynamic_cast<TScrollBox*>(copy->FindComponent(u"Box"));
  auto* readButton = dynamic_cast<TButton*>(copy->FindComponent(u"Far"));
  ASSERT_NE(readBox, nullptr);
  ASSERT_NE(readButton, nullptr);
  EXPECT_EQ(readBox->VertScrollBar()->Range(), 400);
  EXPECT_EQ(readBox->VertScrollBar()->Position(), 250);
  // Applying the position again on reading would put the button at 50 - 250 = -200.
  EXPECT_EQ(readButton->Top(), 50);
  // Scrolling back to the top finds it where it was placed.
  readBox->VertScrollBar()->SetPosition(0);
  EXPECT_EQ(readButton->Top(), 300);
}

}  // namespace
}  // namespace velmora::ui
