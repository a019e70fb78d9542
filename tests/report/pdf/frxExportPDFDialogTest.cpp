// The export dialogs driven headless as a user would: typing, ticking and OK, then what the
// filter writes.

#include "report/pdf/frxExportPDFDialog.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/rtl/MessageLoop.h"
#include "platform/ui/InputDriver.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"

namespace velmora::report {
namespace {

using testing::ExpectReadersAccept;
using testing::ExportToFile;
using testing::MakeFilter;
using velmora::testing::RunCommand;
using velmora::testing::TempFile;

class frxExportPDFDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter = MakeFilter();
    RegisterExportDialogs();
  }
  void TearDown() override {
    TfrxBaseDialogExportFilter::RegisterExportDialog(TfrxBaseDialogExportFilter::StaticClass(), {});
    TfrxBaseDialogExportFilter::RegisterExportDialog(TfrxPDFExport::StaticClass(), {});
  }
  // Shows the filter's dialog and acts in it once it is up; the act ends it with a button.
  ui::TModalResult showAndDo(const std::function<void(TfrxPDFExportDialog&, ui::TInputDriver&)>& act) {
    app.Loop().Post([&] {
      auto* dialog = dynamic_cast<TfrxPDFExportDialog*>(ui::Screen().ActiveForm());
      ASSERT_NE(dialog, nullptr);
      ui::TInputDriver driver(*dialog);
      act(*dialog, driver);
      if (dialog->ModalResult() == ui::mrNone) dialog->SetModalResult(ui::mrAbort);
    });
    return filter->ShowModal();
  }

  ui::TApplication app{nullptr};
  std::unique_ptr<TfrxPDFExport> filter;
};

TEST_F(frxExportPDFDialogTest, ACallersStreamNeedsNoDialog) {
  rtl::TMemoryStream out;
  filter->SetStream(&out);
  bool posted = false;
  app.Loop().Post([&] { posted = true; });
  EXPECT_EQ(filter->ShowModal(), ui::mrOk);
  EXPECT_FALSE(posted) << "no modal loop ran";
  EXPECT_EQ(ui::Screen().FormCount(), 0);
  filter->SetStream(nullptr);
}

TEST_F(frxExportPDFDialogTest, ThePageBoxTakesDigitsCommasAndDashesAndTypingChoosesPages) {
  const ui::TModalResult result = showAndDo([](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
    EXPECT_EQ(dialog.Caption(), u"Export to PDF");
    EXPECT_EQ(dialog.PageControl1->PageCount(), 4);
    EXPECT_EQ(dialog.ExportPage->Caption(), u"Export");
    EXPECT_EQ(dialog.PageNumbersRB->Caption(), u"Pages:");
    EXPECT_EQ(dialog.OpenCB->Caption(), u"Open after export");
    EXPECT_EQ(dialog.SecGB->Caption(), u"Authentification");
    EXPECT_EQ(dialog.FiltersNameCB->Items()->Count(), 1);
    dialog.PageNumbersE->SetFocus();
    driver.Type(u"x");
    EXPECT_EQ(dialog.PageNumbersE->Text(), u"");
    EXPECT_TRUE(dialog.AllRB->Checked());
    driver.Type(u"2-4,7a");
    EXPECT_EQ(dialog.PageNumbersE->Text(), u"2-4,7");
    EXPECT_TRUE(dialog.PageNumbersRB->Checked());
    driver.Click(*dialog.OkB);
  });
  EXPECT_EQ(result, ui::mrOk);
  EXPECT_EQ(filter->PageNumbers(), u"2-4,7");
  EXPECT_EQ(filter->CurPage(), 0);
}

TEST_F(frxExportPDFDialogTest, PdfAHidesTheSecurityGroupsAndCancelChangesNothing) {
  filter->SetPageNumbers(u"3");
  filter->SetTitle(u"Orders");
  const ui::TModalResult result = showAndDo([](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
    EXPECT_TRUE(dialog.PageNumbersRB->Checked());
    EXPECT_EQ(dialog.TitleE->Text(), u"Orders");
    EXPECT_TRUE(dialog.SecGB->Visible());
    dialog.PDFACB->Click();
    EXPECT_FALSE(dialog.SecGB->Visible());
    EXPECT_FALSE(dialog.PermGB->Visible());
    dialog.PDFACB->Click();
    EXPECT_TRUE(dialog.PermGB->Visible());
    dialog.PDFACB->Click();
    dialog.TitleE->SetText(u"changed");
    driver.Key(ui::VK_ESCAPE);
  });
  EXPECT_EQ(result, ui::mrCancel);
  EXPECT_FALSE(filter->PdfA());
  EXPECT_EQ(filter->Title(), u"Orders");
  EXPECT_EQ(filter->PageNumbers(), u"3");
}

TEST_F(frxExportPDFDialogTest, ASlaveExportHidesOpenAfterExportAndClearsIt) {
  filter->SetSlaveExport(true);
  filter->SetOpenAfterExport(true);
  showAndDo([](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
    EXPECT_FALSE(dialog.OpenCB->Visible());
    EXPECT_FALSE(dialog.OpenCB->Enabled());
    EXPECT_FALSE(dialog.OpenCB->Checked());
    EXPECT_FALSE(dialog.FiltersNameCB->Enabled());
    dialog.CurPageRB->Click();
    driver.Click(*dialog.OkB);
  });
  EXPECT_FALSE(filter->OpenAfterExport());
  EXPECT_NE(filter->CurPage(), 0);
}

TEST_F(frxExportPDFDialogTest, OkWithEveryPermissionClearedWritesPermissionWordMinus64) {
  showAndDo([](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
    dialog.OwnPassE->SetText(u"owner");
    for (ui::TCheckBox* box : {dialog.PrintCB, dialog.ModCB, dialog.CopyCB, dialog.AnnotCB}) box->Click();
    dialog.Quality->SetText(u"80");
    driver.Click(*dialog.OkB);
  });
  EXPECT_TRUE(filter->ProtectionFlags().Empty());
  EXPECT_EQ(filter->EncBits(), -64);
  EXPECT_EQ(filter->Quality(), 80);
  TempFile pdf("", ".pdf");
  ASSERT_TRUE(ExportToFile(*filter, pdf.Path(), {nullptr}));
  ExpectReadersAccept(pdf.Path(), "owner");
  const auto shown = RunCommand("qpdf --show-encryption --password=owner " + pdf.Path() + " 2>&1");
  EXPECT_NE(shown.output.find("P = -64\n"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("print low resolution: not allowed"), std::string::npos) << shown.output;
}

TEST_F(frxExportPDFDialogTest, AQualityThatIsNoNumberRaisesOnOk) {
  EXPECT_THROW(showAndDo([](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
                 dialog.Quality->SetText(u"high");
                 driver.Click(*dialog.OkB);
               }),
               rtl::EConvertError);
  EXPECT_EQ(filter->Quality(), 95);
}

}  // namespace
}  // namespace velmora::report
