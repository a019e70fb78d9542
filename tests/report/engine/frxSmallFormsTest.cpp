// The password prompt, the inheritance question and the pop-up window, driven headless.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/ui/InputDriver.h"
#include "platform/ui/ScreenLayout.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassOptions.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxInheritError.h"
#include "report/engine/frxPassword.h"
#include "report/engine/frxPopupForm.h"
#include "report/engine/frxPageSettingsForm.h"
#include "report/engine/frxPrintDialog.h"
#include "report/engine/frxSearchDialog.h"
#include "tests/platform/ui/MirroredLayout.h"

namespace velmora::report {
namespace {

class SmallFormsTest : public ::testing::Test {
 protected:
  void SetUp() override { StartReportEngine(); }
  ui::TApplication app{nullptr};
};

// The captions a control shows that are cut at its width: its text measured in its font at
// the screen's pixels per inch, with the box of a check box or radio button beside it.
void collectCutCaptions(const ui::TWinControl& parent, Integer pixelsPerInch, std::vector<std::string>& cut) {
  for (int i = 0; i < parent.ControlCount(); ++i) {
    const ui::TControl& control = *parent.Controls(i);
    const ui::TControlKind kind = control.ControlKind();
    const bool boxed = kind == ui::TControlKind::CheckBox || kind == ui::TControlKind::RadioButton;
    if ((kind == ui::TControlKind::Label || boxed) && !control.Caption().empty()) {
      const auto* label = dynamic_cast<const ui::TLabel*>(&control);
      graphics::TBitmap bitmap;
      bitmap.SetSize(1, 1);
      bitmap.Canvas().Font().Assign(control.Font());
      bitmap.Canvas().Font().SetPixelsPerInch(pixelsPerInch);
      // A wrapping label wraps its words instead: its longest word counts.
      String widest = control.Caption();
      if (label != nullptr && label->WordWrap()) {
        widest.clear();
        const String& text = control.Caption();
        for (std::size_t from = 0; from <= text.size();) {
          const std::size_t space = std::min(text.find(u' ', from), text.size());
          const String word = text.substr(from, space - from);
          if (bitmap.Canvas().TextWidth(word) > bitmap.Canvas().TextWidth(widest)) widest = word;
          from = space + 1;
        }
      }
      const Integer needed = bitmap.Canvas().TextWidth(widest) + (boxed ? 13 * pixelsPerInch / 96 + 4 : 0);
      if (needed > control.Width()) {
        cut.push_back(rtl::StringToUTF8(control.Caption()) + " needs " + std::to_string(needed) + " has " +
                      std::to_string(control.Width()));
      }
    }
    if (const auto* inner = dynamic_cast<const ui::TWinControl*>(&control)) collectCutCaptions(*inner, pixelsPerInch, cut);
  }
}

// At 144 pixels per inch the print, page-settings, search, password and inheritance dialogs
// are half as large again as designed, and none of their captions is cut; the printer rows
// are 19 pixels high.
TEST_F(SmallFormsTest, AtOneHundredFortyFourPixelsPerInchTheDialogsGrowAndCutNoCaption) {
  struct Restore {
    ~Restore() { ui::SetScreenPixelsPerInch(96); }
  } restore;
  const std::vector<std::pair<const char*, std::function<ui::TForm*()>>> dialogs{
      {"print", [] { return ui::TCustomForm::CreateNew<TfrxPrintDialog>(nullptr); }},
      {"page settings", [] { return ui::TCustomForm::CreateNew<TfrxPageSettingsForm>(nullptr); }},
      {"search", [] { return ui::TCustomForm::CreateNew<TfrxSearchDialog>(nullptr); }},
      {"password", [] { return ui::TCustomForm::CreateNew<TfrxPasswordForm>(nullptr); }},
      {"inheritance", [] { return ui::TCustomForm::CreateNew<TfrxInheritErrorForm>(nullptr); }},
  };
  for (const auto& [name, make] : dialogs) {
    SCOPED_TRACE(name);
    ui::SetScreenPixelsPerInch(96);
    std::unique_ptr<ui::TForm, rtl::FreeObject> designed(make());
    ui::SetScreenPixelsPerInch(144);
    std::unique_ptr<ui::TForm, rtl::FreeObject> dense(make());
    EXPECT_EQ(dense->Width(), (designed->Width() * 3 + 1) / 2);
    EXPECT_EQ(dense->Height(), (designed->Height() * 3 + 1) / 2);
    std::vector<std::string> cut;
    collectCutCaptions(*dense, 144, cut);
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
    if (auto* print = dynamic_cast<TfrxPrintDialog*>(dense.get())) {
      EXPECT_EQ(print->PrintersCB->ItemHeight(), 19);
      EXPECT_EQ(dynamic_cast<TfrxPrintDialog*>(designed.get())->PrintersCB->ItemHeight(), 16);
    }
  }
}

// On a right-to-left desktop the print, search, password and inheritance dialogs stand
// mirrored, group contents included: OK and Cancel at the left, the labels at the right.
TEST_F(SmallFormsTest, RightToLeftThePrintSearchPasswordAndInheritanceDialogsAreMirrored) {
  struct Restore {
    ~Restore() {
      ui::SetApplicationBiDiMode(ui::bdLeftToRight);
      ui::SetScreenPixelsPerInch(96);
    }
  } restore;
  struct Case {
    const char* name;
    std::function<ui::TForm*()> make;
    std::function<const ui::TControl&(ui::TForm&)> okButton;
    Integer okLeft;  // right to left at 96 pixels per inch
  };
  const Case cases[] = {
      {"print", [] { return ui::TCustomForm::CreateNew<TfrxPrintDialog>(nullptr); },
       [](ui::TForm& f) -> const ui::TControl& { return *dynamic_cast<TfrxPrintDialog&>(f).OkB; }, 557 - 388 - 75},
      {"search", [] { return ui::TCustomForm::CreateNew<TfrxSearchDialog>(nullptr); },
       [](ui::TForm& f) -> const ui::TControl& { return dynamic_cast<TfrxSearchDialog&>(f).OkB(); }, 330 - 240 - 78},
      {"password", [] { return ui::TCustomForm::CreateNew<TfrxPasswordForm>(nullptr); },
       [](ui::TForm& f) -> const ui::TControl& { return *dynamic_cast<TfrxPasswordForm&>(f).OkB; }, 289 - 123 - 75},
      {"inheritance", [] { return ui::TCustomForm::CreateNew<TfrxInheritErrorForm>(nullptr); },
       [](ui::TForm& f) -> const ui::TControl& { return *dynamic_cast<TfrxInheritErrorForm&>(f).OkB; },
       369 - 203 - 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::SetScreenPixelsPerInch(96);
    ui::SetApplicationBiDiMode(ui::bdLeftToRight);
    std::unique_ptr<ui::TForm, rtl::FreeObject> designed(c.make());
    ui::SetApplicationBiDiMode(ui::bdRightToLeft);
    std::unique_ptr<ui::TForm, rtl::FreeObject> mirrored(c.make());
    EXPECT_EQ(c.okButton(*mirrored).Left(), c.okLeft);
    ui::testing::ExpectMirrored(*designed, *mirrored, c.name);
    // A dense right-to-left screen: mirrored, then grown.
    ui::SetScreenPixelsPerInch(144);
    std::unique_ptr<ui::TForm, rtl::FreeObject> dense(c.make());
    EXPECT_EQ(c.okButton(*dense).Left(), (c.okLeft * 3 + 1) / 2);
  }
}

// A control's top edge in its form's client area.
Integer topInForm(const ui::TControl& control) {
  Integer top = 0;
  for (const ui::TControl* at = &control; at->Parent() != nullptr; at = at->Parent()) top += at->Top();
  return top;
}

// The search dialog's rows stack from the top and the form is as high as the rows it
// shows: the hidden replace row takes no room; shown, it stands above the text row, which
// moves down with everything under it, and the form grows by its height.
TEST_F(SmallFormsTest, TheSearchDialogsRowsStackAndTheFormFitsThem) {
  std::unique_ptr<TfrxSearchDialog, rtl::FreeObject> dialog(ui::TCustomForm::CreateNew<TfrxSearchDialog>(nullptr));
  const Integer textTop = topInForm(dialog->TextE());
  const Integer buttonsTop = topInForm(dialog->OkB());
  const Integer height = dialog->Height();
  EXPECT_LT(textTop, 40);
  EXPECT_GE(height, topInForm(dialog->CancelB()) + dialog->CancelB().Height());
  EXPECT_LT(height, topInForm(dialog->CancelB()) + dialog->CancelB().Height() + 30);
  const Integer replaceHeight = dialog->ReplacePanel().Height();
  dialog->ReplacePanel().SetVisible(true);
  dialog->Show();
  EXPECT_GE(topInForm(dialog->TextE()), topInForm(dialog->ReplaceE()) + dialog->ReplaceE().Height());
  EXPECT_EQ(topInForm(dialog->TextE()), textTop + replaceHeight);
  EXPECT_EQ(topInForm(dialog->OkB()), buttonsTop + replaceHeight);
  EXPECT_EQ(dialog->Height(), height + replaceHeight);
  dialog->Hide();
}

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
      EXPECT_EQ(form->Owner(), &app);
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

// The sign is image 0 of the form's image list: another picture there is what it shows.
TEST_F(SmallFormsTest, TheInheritanceFormDrawsImageZeroOfItsImageList) {
  std::unique_ptr<TfrxInheritErrorForm, rtl::FreeObject> form(
      ui::TCustomForm::CreateNew<TfrxInheritErrorForm>(nullptr));
  ASSERT_EQ(form->ImageList1->Count(), 1);
  graphics::TBitmap green;
  green.SetPixelFormat(graphics::pf24bit);
  green.SetSize(32, 32);
  green.Canvas().Brush().SetColor(graphics::clLime);
  green.Canvas().FillRect({0, 0, 32, 32});
  form->ImageList1->Clear();
  form->ImageList1->AddMasked(green, graphics::clFuchsia);
  graphics::TBitmap pixels;
  pixels.SetPixelFormat(graphics::pf24bit);
  pixels.SetSize(32, 32);
  form->PaintBox1->PaintTo(pixels.Canvas());
  for (const graphics::TPoint p : {graphics::TPoint{1, 1}, graphics::TPoint{16, 27}, graphics::TPoint{30, 30}}) {
    EXPECT_EQ(pixels.Canvas().Pixels(p.X, p.Y), graphics::clLime);
  }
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
      EXPECT_EQ(form->Owner(), nullptr);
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
