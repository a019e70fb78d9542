// The password prompt, the inheritance question and the pop-up window, driven headless.

#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/Colors.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/ui/InputDriver.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassOptions.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxInheritError.h"
#include "report/engine/frxPassword.h"
#include "report/engine/frxPopupForm.h"

namespace velmora::report {
namespace {

class SmallFormsTest : public ::testing::Test {
 protected:
  void SetUp() override { StartReportEngine(); }
  ui::TApplication app{nullptr};
};

TEST_F(SmallFormsTest, ThePasswordFormAsksForAProtectedReportsPassword) {
  RegisterPasswordForm();
  struct Case {
    const char16_t* typed;
    bool ok;
    bool accepted;
  };
  for (const Case c : {Case{u"secret", true, true}, Case{u"secret", false, false}}) {
    TfrxReportOptions options;
    options.SetPassword(u"secret");
    app.Loop().Post([&] {
      auto* form = dynamic_cast<TfrxPasswordForm*>(ui::Screen().ActiveForm());
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->Caption(), u"Password");
      EXPECT_EQ(form->PasswordL->Caption(), u"Enter the password:");
      EXPECT_EQ(form->Image1->Picture()->Width(), 32);
      ui::TInputDriver driver(*form);
      driver.Type(c.typed);
      EXPECT_EQ(form->PasswordE->DisplayText(), u"******");
      driver.Key(c.ok ? ui::VK_RETURN : ui::VK_ESCAPE);
    });
    EXPECT_EQ(options.CheckPassword(), c.accepted);
  }
  SetPasswordPrompt(nullptr);
}

TEST_F(SmallFormsTest, TheInheritanceQuestionOffersDeletingOrRenaming) {
  std::unique_ptr<TfrxInheritErrorForm, rtl::FreeObject> form(
      ui::TCustomForm::CreateNew<TfrxInheritErrorForm>(nullptr));
  EXPECT_EQ(form->Caption(), u"Error");
  EXPECT_EQ(form->MessageL->Caption(), u"Base and inherited reports have duplicate objects. What should we do?");
  EXPECT_EQ(form->DeleteRB->Caption(), u"Delete duplicates");
  EXPECT_EQ(form->RenameRB->Caption(), u"Rename duplicates");
  EXPECT_TRUE(form->DeleteRB->Checked());
  graphics::TBitmap pixels;
  pixels.SetPixelFormat(graphics::pf24bit);
  pixels.SetSize(32, 32);
  form->PaintBox1->PaintTo(pixels.Canvas());
  EXPECT_EQ(pixels.Canvas().Pixels(16, 27), graphics::clYellow);
  EXPECT_EQ(pixels.Canvas().Pixels(1, 1), graphics::ColorToRGB(form->PaintBox1->Color()));
  app.Loop().Post([&] {
    ui::TInputDriver driver(*form);
    driver.Click(*form->RenameRB);
    driver.Click(*form->OkB);
  });
  EXPECT_EQ(form->ShowModal(), ui::mrOk);
  EXPECT_TRUE(form->RenameRB->Checked());
  EXPECT_FALSE(form->DeleteRB->Checked());
}

// Installed as the report's prompt, the form's choice is the answer inheriting acts on.
TEST_F(SmallFormsTest, TheInheritanceFormAnswersTheReportsPrompt) {
  RegisterInheritErrorForm();
  struct Case {
    const char* name;
    bool rename, ok;
    TfrxInheritErrorChoice choice;
  };
  for (const Case& c : {Case{"delete", false, true, TfrxInheritErrorChoice::DeleteDuplicates},
                        Case{"rename", true, true, TfrxInheritErrorChoice::RenameDuplicates},
                        Case{"cancel", true, false, TfrxInheritErrorChoice::Cancel}}) {
    SCOPED_TRACE(c.name);
    app.Loop().Post([&] {
      auto* form = dynamic_cast<TfrxInheritErrorForm*>(ui::Screen().ActiveForm());
      ASSERT_NE(form, nullptr);
      ui::TInputDriver driver(*form);
      if (c.rename) driver.Click(*form->RenameRB);
      driver.Click(c.ok ? *form->OkB : *form->CancelB);
    });
    const TfrxInheritErrorPrompt prompt = SetInheritErrorPrompt(nullptr);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt(nullptr), c.choice);
    SetInheritErrorPrompt(prompt);
  }
  SetInheritErrorPrompt(nullptr);
}

// The program's password form, unattended: it does not open and the check fails at once.
// A form that did open would wait here until the limit closed it.
TEST_F(SmallFormsTest, UnattendedThePasswordIsRefusedWithoutAWindow) {
  RegisterPasswordForm();
  app.SetUnattended(true);
  bool opened = false;
  rtl::TLoopTimer limit;
  limit.SetInterval(3000);
  limit.OnTimer = [&](rtl::TObject*) {
    if (auto* form = ui::Screen().ActiveForm()) {
      opened = true;
      form->SetModalResult(ui::mrOk);
    }
  };
  TfrxReport report(nullptr);
  report.EngineOptions()->SetNewSilentMode(simSilent);
  report.ReportOptions()->SetPassword(u"secret");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(report.ReportOptions()->CheckPassword());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(report.Errors().Text(), u"Invalid password\r\n");
  EXPECT_FALSE(opened);
  SetPasswordPrompt(nullptr);
}

TEST_F(SmallFormsTest, APopupClosesAndGoesAwayWhenItLosesTheActivation) {
  app.Loop().SetClock([] { return rtl::Cardinal{4242}; });
  auto* owner = ui::TCustomForm::CreateNew<ui::TForm>(&app);
  owner->Show();
  auto* popup = ui::TCustomForm::CreateNew<TfrxPopupForm>(&app);
  EXPECT_EQ(popup->BorderStyle(), ui::bsNone);
  EXPECT_EQ(popup->FormStyle(), ui::fsStayOnTop);
  EXPECT_EQ(popup->ClientWidth(), 658);
  const std::uint64_t id = popup->ObjectId();
  popup->Show();
  owner->Hide();
  owner->Show();
  app.ProcessMessages();
  EXPECT_EQ(PopupFormLastDeactivated(), 4242u);
  EXPECT_EQ(rtl::TObject::FindLiveObject(id), nullptr);
}

}  // namespace
}  // namespace velmora::report
