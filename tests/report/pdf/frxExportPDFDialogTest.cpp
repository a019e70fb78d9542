// The export dialogs driven headless as a user would: typing, ticking and OK, then what the
// filter writes.

#include "report/pdf/frxExportPDFDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Files.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/InputDriver.h"
#include "platform/ui/ScreenLayout.h"
#include "report/engine/frxIOTransportDialog.h"
#include "report/engine/frxPreview.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/platform/ui/MirroredLayout.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"
#include "tests/support/RecordingOpener.h"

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
    // As in the program: the dialog transport is registered.
    StartReportEngine();
    filter = MakeFilter();
    RegisterExportDialogs();
  }
  void TearDown() override {
    TfrxBaseDialogExportFilter::RegisterExportDialog(TfrxBaseDialogExportFilter::StaticClass(), {});
    TfrxBaseDialogExportFilter::RegisterExportDialog(TfrxPDFExport::StaticClass(), {});
  }
  using DialogAct = std::function<void(TfrxPDFExportDialog&, ui::TInputDriver&)>;
  // Acts in the filter's dialog once it is up; the act ends it with a button, or it is aborted.
  void actWhenUp(DialogAct act) {
    app.Loop().Post([act = std::move(act)] {
      auto* dialog = dynamic_cast<TfrxPDFExportDialog*>(ui::Screen().ActiveForm());
      ASSERT_NE(dialog, nullptr);
      ui::TInputDriver driver(*dialog);
      act(*dialog, driver);
      if (dialog->ModalResult() == ui::mrNone) dialog->SetModalResult(ui::mrAbort);
    });
  }
  // Shows the filter's dialog and acts in it once it is up.
  ui::TModalResult showAndDo(DialogAct act) {
    actWhenUp(std::move(act));
    return filter->ShowModal();
  }

  ui::TApplication app{nullptr};
  std::unique_ptr<TfrxPDFExport> filter;
};

TEST_F(frxExportPDFDialogTest, ACallersStreamNeedsNoDialog) {
  rtl::TMemoryStream out;
  filter->SetStream(&out);
  // The task outlives the test when no loop runs it: it holds its flag itself.
  const auto posted = std::make_shared<bool>(false);
  app.Loop().Post([posted] { *posted = true; });
  // The report's hidden parent form may already be there; no dialog form is added.
  const int formsBefore = ui::Screen().FormCount();
  EXPECT_EQ(filter->ShowModal(), ui::mrOk);
  EXPECT_FALSE(*posted) << "no modal loop ran";
  EXPECT_EQ(ui::Screen().FormCount(), formsBefore);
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

// On a right-to-left desktop the export dialogs stand mirrored, the controls of the base
// dialog's single page too once they are folded onto the form: OK and Cancel at the left.
TEST_F(frxExportPDFDialogTest, RightToLeftTheExportDialogsAreMirrored) {
  struct Restore {
    ~Restore() { ui::SetApplicationBiDiMode(ui::bdLeftToRight); }
  } restore;
  for (const rtl::TClassInfo* dialogClass : {&TfrxBaseExportDialog::StaticClass(), &TfrxPDFExportDialog::StaticClass()}) {
    SCOPED_TRACE(rtl::StringToUTF8(dialogClass->ClassName()));
    ui::SetApplicationBiDiMode(ui::bdLeftToRight);
    std::unique_ptr<TfrxBaseExportDialog, rtl::FreeObject> designed(
        static_cast<TfrxBaseExportDialog*>(ui::TCustomForm::CreateNew(*dialogClass, nullptr)));
    ui::SetApplicationBiDiMode(ui::bdRightToLeft);
    std::unique_ptr<TfrxBaseExportDialog, rtl::FreeObject> mirrored(
        static_cast<TfrxBaseExportDialog*>(ui::TCustomForm::CreateNew(*dialogClass, nullptr)));
    EXPECT_EQ(mirrored->OkB->Left(), 372 - 206 - 75);
    EXPECT_EQ(mirrored->CancelB->Left(), 372 - 290 - 75);
    EXPECT_EQ(mirrored->OpenCB->Left(), 372 - 8 - mirrored->OpenCB->Width());
    ui::testing::ExpectMirrored(*designed, *mirrored, "form");
  }
}

// F1 shows the help notice beside the dialog without waiting for it: the dialog is still the
// active window and Escape, pressed next, still cancels it.
TEST_F(frxExportPDFDialogTest, F1ShowsTheHelpNoticeAndTheDialogKeepsItsKeys) {
  const auto notices = [] {
    std::vector<ui::TCustomForm*> found;
    for (int i = 0; i < ui::Screen().FormCount(); ++i) {
      if (ui::Screen().Forms(i)->Name() == u"HelpNotice") found.push_back(ui::Screen().Forms(i));
    }
    return found;
  };
  String notice;
  const ui::TModalResult result = showAndDo([&](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
    driver.Key(ui::VK_F1);
    const auto shown = notices();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0]->Visible());
    notice = shown[0]->Controls(0)->Caption();
    EXPECT_EQ(ui::Screen().ActiveForm(), &dialog);
    driver.Key(ui::VK_ESCAPE);
  });
  EXPECT_EQ(result, ui::mrCancel);
  EXPECT_NE(notice.find(u"Help cannot be shown"), String::npos) << rtl::StringToUTF8(notice);
  for (ui::TCustomForm* shown : notices()) shown->Close();
  app.ProcessMessages();
  EXPECT_TRUE(notices().empty());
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
  // "File", the first place offered, asks for the file.
  const String path = rtl::UTF8ToString(pdf.Path());
  ui::TScriptedDialogs saveAs({}, {path.c_str()});
  ASSERT_TRUE(ExportToFile(*filter, pdf.Path(), {nullptr}));
  EXPECT_EQ(saveAs.ShownDialogs().size(), 1u);
  ExpectReadersAccept(pdf.Path(), "owner");
  const auto shown = RunCommand("qpdf --show-encryption --password=owner " + pdf.Path() + " 2>&1");
  EXPECT_NE(shown.output.find("P = -64\n"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("print low resolution: not allowed"), std::string::npos) << shown.output;
}

// Every option of the PDF dialog shows the filter's setting, and what the user changes there
// is what the filter takes on OK: each box against its own setting, each edit its own text.
TEST_F(frxExportPDFDialogTest, EveryOptionShowsTheFiltersSettingAndOkGivesItBack) {
  using Box = ui::TCheckBox* TfrxPDFExportDialog::*;
  using Edit = ui::TEdit* TfrxPDFExportDialog::*;
  struct Flag {
    const char* name;
    Box box;
    std::function<bool(const TfrxPDFExport&)> get;
    std::function<void(TfrxPDFExport&, bool)> set;
  };
  const Flag flags[] = {
      {"PDF/A", &TfrxPDFExportDialog::PDFACB, [](const TfrxPDFExport& f) { return f.PdfA(); },
       [](TfrxPDFExport& f, bool v) { f.SetPdfA(v); }},
      {"embedded fonts", &TfrxPDFExportDialog::EmbeddedCB, [](const TfrxPDFExport& f) { return f.EmbeddedFonts(); },
       [](TfrxPDFExport& f, bool v) { f.SetEmbeddedFonts(v); }},
      {"print optimized", &TfrxPDFExportDialog::PrintOptCB, [](const TfrxPDFExport& f) { return f.PrintOptimized(); },
       [](TfrxPDFExport& f, bool v) { f.SetPrintOptimized(v); }},
      {"background", &TfrxPDFExportDialog::BackgrCB, [](const TfrxPDFExport& f) { return f.Background(); },
       [](TfrxPDFExport& f, bool v) { f.SetBackground(v); }},
      {"transparency", &TfrxPDFExportDialog::TransparentCB, [](const TfrxPDFExport& f) { return f.Transparency(); },
       [](TfrxPDFExport& f, bool v) { f.SetTransparency(v); }},
      {"hide toolbar", &TfrxPDFExportDialog::HideToolbarCB, [](const TfrxPDFExport& f) { return f.HideToolbar(); },
       [](TfrxPDFExport& f, bool v) { f.SetHideToolbar(v); }},
      {"hide menubar", &TfrxPDFExportDialog::HideMenubarCB, [](const TfrxPDFExport& f) { return f.HideMenubar(); },
       [](TfrxPDFExport& f, bool v) { f.SetHideMenubar(v); }},
      {"hide window UI", &TfrxPDFExportDialog::HideWindowUICB, [](const TfrxPDFExport& f) { return f.HideWindowUI(); },
       [](TfrxPDFExport& f, bool v) { f.SetHideWindowUI(v); }},
      {"fit window", &TfrxPDFExportDialog::FitWindowCB, [](const TfrxPDFExport& f) { return f.FitWindow(); },
       [](TfrxPDFExport& f, bool v) { f.SetFitWindow(v); }},
      {"center window", &TfrxPDFExportDialog::CenterWindowCB, [](const TfrxPDFExport& f) { return f.CenterWindow(); },
       [](TfrxPDFExport& f, bool v) { f.SetCenterWindow(v); }},
      {"print scaling", &TfrxPDFExportDialog::PrintScalingCB, [](const TfrxPDFExport& f) { return f.PrintScaling(); },
       [](TfrxPDFExport& f, bool v) { f.SetPrintScaling(v); }},
  };
  struct Text {
    const char* name;
    Edit edit;
    std::function<String(const TfrxPDFExport&)> get;
    std::function<void(TfrxPDFExport&, const String&)> set;
  };
  const Text texts[] = {
      {"title", &TfrxPDFExportDialog::TitleE, [](const TfrxPDFExport& f) { return f.Title(); },
       [](TfrxPDFExport& f, const String& v) { f.SetTitle(v); }},
      {"author", &TfrxPDFExportDialog::AuthorE, [](const TfrxPDFExport& f) { return f.Author(); },
       [](TfrxPDFExport& f, const String& v) { f.SetAuthor(v); }},
      {"subject", &TfrxPDFExportDialog::SubjectE, [](const TfrxPDFExport& f) { return f.Subject(); },
       [](TfrxPDFExport& f, const String& v) { f.SetSubject(v); }},
      {"keywords", &TfrxPDFExportDialog::KeywordsE, [](const TfrxPDFExport& f) { return f.Keywords(); },
       [](TfrxPDFExport& f, const String& v) { f.SetKeywords(v); }},
      {"creator", &TfrxPDFExportDialog::CreatorE, [](const TfrxPDFExport& f) { return f.Creator(); },
       [](TfrxPDFExport& f, const String& v) { f.SetCreator(v); }},
      {"producer", &TfrxPDFExportDialog::ProducerE, [](const TfrxPDFExport& f) { return f.Producer(); },
       [](TfrxPDFExport& f, const String& v) { f.SetProducer(v); }},
      {"owner password", &TfrxPDFExportDialog::OwnPassE, [](const TfrxPDFExport& f) { return f.OwnerPassword(); },
       [](TfrxPDFExport& f, const String& v) { f.SetOwnerPassword(v); }},
      {"user password", &TfrxPDFExportDialog::UserPassE, [](const TfrxPDFExport& f) { return f.UserPassword(); },
       [](TfrxPDFExport& f, const String& v) { f.SetUserPassword(v); }},
  };
  // Permissions as the boxes show them, in the boxes' order.
  const std::pair<Box, TfrxPDFEncBit> permissions[] = {{&TfrxPDFExportDialog::PrintCB, ePrint},
                                                       {&TfrxPDFExportDialog::ModCB, eModify},
                                                       {&TfrxPDFExportDialog::CopyCB, eCopy},
                                                       {&TfrxPDFExportDialog::AnnotCB, eAnnot}};
  const std::size_t rounds = std::max(std::size(flags), std::size(permissions));
  // Round n: only setting n is on (of the flags and of the permissions) and every text says
  // "n <name>"; the user turns setting n off and the next one on, and types "n+1 <name>".
  for (std::size_t n = 0; n < rounds; ++n) {
    SCOPED_TRACE(n);
    const std::size_t flag = n % std::size(flags), nextFlag = (n + 1) % std::size(flags);
    const std::size_t permission = n % std::size(permissions), nextPermission = (n + 1) % std::size(permissions);
    const auto textOf = [](std::size_t round, const Text& t) {
      return rtl::UTF8ToString(std::to_string(round) + " " + t.name);
    };
    for (std::size_t i = 0; i < std::size(flags); ++i) flags[i].set(*filter, i == flag);
    for (const Text& t : texts) t.set(*filter, textOf(n, t));
    filter->SetQuality(static_cast<Integer>(n));
    TfrxPDFEncBits allowed;
    allowed.Include(permissions[permission].second);
    filter->SetProtectionFlags(allowed);

    const ui::TModalResult result = showAndDo([&](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
      for (std::size_t i = 0; i < std::size(flags); ++i) {
        EXPECT_EQ((dialog.*flags[i].box)->Checked(), i == flag) << flags[i].name;
      }
      for (std::size_t i = 0; i < std::size(permissions); ++i) {
        EXPECT_EQ((dialog.*permissions[i].first)->Checked(), i == permission) << i;
      }
      for (const Text& t : texts) {
        EXPECT_EQ((dialog.*t.edit)->Text(), textOf(n, t)) << t.name;
        (dialog.*t.edit)->SetText(textOf(n + 1, t));
      }
      EXPECT_EQ(dialog.Quality->Text(), rtl::IntToStr(static_cast<Integer>(n)));
      dialog.Quality->SetText(rtl::IntToStr(static_cast<Integer>(n + 1)));
      (dialog.*flags[flag].box)->Click();
      (dialog.*flags[nextFlag].box)->Click();
      (dialog.*permissions[permission].first)->Click();
      (dialog.*permissions[nextPermission].first)->Click();
      driver.Click(*dialog.OkB);
    });
    ASSERT_EQ(result, ui::mrOk);
    for (std::size_t i = 0; i < std::size(flags); ++i) EXPECT_EQ(flags[i].get(*filter), i == nextFlag) << flags[i].name;
    for (const Text& t : texts) EXPECT_EQ(t.get(*filter), textOf(n + 1, t)) << t.name;
    EXPECT_EQ(filter->Quality(), static_cast<Integer>(n + 1));
    TfrxPDFEncBits expected;
    expected.Include(permissions[nextPermission].second);
    EXPECT_EQ(filter->ProtectionFlags(), expected);
  }
}

TEST_F(frxExportPDFDialogTest, AQualityThatIsNoNumberRaisesOnOk) {
  EXPECT_THROW(showAndDo([](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
                 dialog.Quality->SetText(u"high");
                 driver.Click(*dialog.OkB);
               }),
               rtl::EConvertError);
  EXPECT_EQ(filter->Quality(), 95);
}

// A file transport a deployment offers for exports only ("Archive"); it counts its openings,
// so a test can tell that an export wrote through it.
class TArchiveTransport : public TfrxIOTransportFile {
  VELMORA_CLASS(TArchiveTransport, TfrxIOTransportFile)

 public:
  explicit TArchiveTransport(rtl::TComponent* owner) : TfrxIOTransportFile(owner) {
    // Past the file transport's setter, which offers itself nowhere.
    FVisibility = TfrxFilterVisibility{fvExport};
  }
  String GetDescription() override { return u"Archive"; }
  bool OpenFilter() override {
    ++openings;
    return TfrxIOTransportFile::OpenFilter();
  }
  static inline int openings = 0;
};

// The export of a prepared report of three pages, as the preview's export command runs
// it: the filter's dialog first, then the file.
class frxExportDialogTransports : public frxExportPDFDialogTest {
 protected:
  void SetUp() override {
    frxExportPDFDialogTest::SetUp();
    StartReportEngine();
    prepared.Run(3, 1);
    folder = rtl::CreateTempFolder(String(), u"velmora-exportto-") + u"/";
    filter->SetShowDialog(true);
    filter->SetOpenAfterExport(false);
  }
  void TearDown() override {
    DeleteFolderTree(folder);
    frxExportPDFDialogTest::TearDown();
  }
  // Exports through the dialog; act answers it once it is up.
  bool exportWith(DialogAct act) {
    actWhenUp(std::move(act));
    return prepared.Pages().Export(filter.get());
  }
  static std::vector<String> listed(const ui::TComboBox& box) {
    std::vector<String> names;
    for (Integer i = 0; i < box.Items()->Count(); ++i) names.push_back(box.Items()->Strings(i));
    return names;
  }

  test::PreparedReport prepared;
  String folder;
};

TEST_F(frxExportDialogTransports, SaveToListsTheExportTransportsAndTheChosenOneWritesTheFile) {
  std::unique_ptr<TArchiveTransport> archive(new TArchiveTransport(nullptr));
  TArchiveTransport::openings = 0;
  const String target = folder + u"archived.pdf";
  filter->SetFileName(target);
  const bool exported = exportWith([](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
    // The dialog transport offers itself for exports as "File"; the file transport does not.
    EXPECT_EQ(listed(*dialog.FiltersNameCB), (std::vector<String>{u"File", u"Archive"}));
    EXPECT_EQ(dialog.FiltersNameCB->ItemIndex(), 0);
    dialog.FiltersNameCB->SetFocus();
    driver.Key(ui::VK_DOWN);
    EXPECT_EQ(dialog.FiltersNameCB->ItemIndex(), 1);
    driver.Click(*dialog.OkB);
  });
  EXPECT_TRUE(exported);
  // A copy made for the export wrote the file; the listed transport stays as it was.
  EXPECT_EQ(filter->DefaultIOTransport()->OriginalCopy(), archive.get());
  EXPECT_EQ(filter->DefaultIOTransport()->CreatedFrom(), fvExport);
  EXPECT_EQ(TArchiveTransport::openings, 1);
  EXPECT_EQ(archive->FileName(), u"");
  ASSERT_TRUE(rtl::FileExists(target));
  ExpectReadersAccept(rtl::StringToUTF8(target));
  EXPECT_EQ(RunCommand("pdfinfo '" + rtl::StringToUTF8(target) + "' | sed -n 's/^Pages: *//p'").output, "3\n");
}

TEST_F(frxExportDialogTransports, TheFileEntryAsksForTheFileWithASaveDialog) {
  prepared.report->SetFileName(u"/reports/daily.fr3");
  const String chosen = folder + u"chosen.pdf";
  ui::TScriptedDialogs dialogs({}, {chosen.c_str()});
  const bool exported = exportWith([](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
    EXPECT_EQ(dialog.FiltersNameCB->Text(), u"File");
    driver.Click(*dialog.OkB);
  });
  EXPECT_TRUE(exported);
  auto* transport = dynamic_cast<TfrxIOTransportFileDialog*>(filter->DefaultIOTransport());
  ASSERT_NE(transport, nullptr);
  // The save dialog proposed the report's name with the filter's extension.
  ASSERT_EQ(dialogs.ShownDialogs().size(), 1u);
  EXPECT_EQ(dialogs.ShownDialogs()[0].Text, u"daily.pdf");
  ASSERT_TRUE(rtl::FileExists(chosen));
  ExpectReadersAccept(rtl::StringToUTF8(chosen));
  EXPECT_FALSE(rtl::FileExists(folder + u"daily.pdf"));
}

// "Open after export" ticked in the dialog opens the written file with the desktop's opener;
// unticked, or when the export writes into a caller's stream, nothing is opened.
TEST_F(frxExportDialogTransports, OpenAfterExportHandsTheWrittenFileToTheDesktop) {
  velmora::testing::RecordingOpener opener;
  struct Case {
    const char* name;
    bool tick;
    bool callersStream;
    bool opened;
  };
  const Case cases[] = {{"ticked", true, false, true}, {"left unticked", false, false, false},
                        {"into a caller's stream", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const String chosen = folder + rtl::UTF8ToString(c.name).substr(0, 4) + u".pdf";
    ui::TScriptedDialogs dialogs({}, {chosen.c_str()});
    rtl::TMemoryStream stream;
    // A caller's stream goes with a file name of its own, a file there to be opened.
    if (c.callersStream) std::ofstream(rtl::StringToUTF8(chosen)) << "earlier";
    filter->SetFileName(c.callersStream ? chosen : String());
    filter->SetOpenAfterExport(c.callersStream);
    filter->SetStream(c.callersStream ? &stream : nullptr);
    if (!c.callersStream) {
      actWhenUp([&](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
        EXPECT_FALSE(dialog.OpenCB->Checked());
        if (c.tick) driver.Click(*dialog.OpenCB);
        driver.Click(*dialog.OkB);
      });
    }
    EXPECT_TRUE(prepared.Pages().Export(filter.get()));
    filter->SetStream(nullptr);
    EXPECT_TRUE(rtl::FileExists(chosen));
    EXPECT_EQ(opener.StartedWith(c.opened ? 400 : 40), c.opened ? rtl::StringToUTF8(chosen) + "|" : "");
  }
}

// The outline box shows the outline the user sees: the preview's when one is attached,
// else the report's option; a report without outline cannot export one.
TEST_F(frxExportDialogTransports, TheOutlineBoxFollowsTheAttachedPreview) {
  struct Case {
    const char* name;
    bool option;
    bool withPreview;
    bool shown;
    bool expected;
  };
  const Case cases[] = {
      {"no preview, option on", true, false, false, true},
      {"no preview, option off", false, false, false, false},
      {"preview shows it, option off", false, true, true, true},
      {"preview hides it, option on", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepared.report->PreviewOptions()->SetOutlineVisible(c.option);
    TfrxPreviewForm* window = nullptr;
    if (c.withPreview) {
      window = prepared.ShowModeless();
      ASSERT_NE(window, nullptr);
      window->Preview()->SetOutlineVisible(c.shown);
    }
    exportWith([&](TfrxPDFExportDialog& dialog, ui::TInputDriver& driver) {
      EXPECT_EQ(dialog.OutlineCB->Checked(), c.expected);
      EXPECT_EQ(dialog.OutlineCB->Enabled(), c.expected);
      driver.Key(ui::VK_ESCAPE);
    });
    EXPECT_EQ(filter->Outline(), c.expected);
    if (window != nullptr) window->Close();
    app.ProcessMessages();
    EXPECT_EQ(prepared.report->Preview(), nullptr);
  }
}

}  // namespace
}  // namespace velmora::report
