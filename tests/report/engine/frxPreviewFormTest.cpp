// The preview window's tool bar, status texts, outline and search dialog, headless.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Files.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Numbers.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/InputDriver.h"
#include "platform/ui/ScreenLayout.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxIOTransports.h"
#include "report/core/frxPrinter.h"
#include "report/engine/frxIOTransportDialog.h"
#include "report/engine/frxPageSettingsForm.h"
#include "report/engine/frxPreviewForm.h"
#include "report/engine/frxSearchDialog.h"
#include "tests/report/engine/EngineFixture.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

class PreviewForm : public ::testing::Test {
 protected:
  TfrxPreviewForm& show(Integer pages = 3) {
    prepared.Run(pages, 1);
    form = prepared.ShowModeless();
    EXPECT_NE(form, nullptr);
    return *form;
  }
  void TearDown() override {
    if (form != nullptr) rtl::TObject::Free(form);
  }
  bool shown(const char16_t* name) const { return form->ToolButton(name)->Visible(); }

  ui::TApplication app{nullptr};
  PreparedReport prepared;
  TfrxPreviewForm* form = nullptr;
};

TEST_F(PreviewForm, TheToolBarShowsWhatThePreviewButtonsAsk) {
  TfrxPreviewOptions& options = *prepared.report->PreviewOptions();
  options.SetButtons({pbPrint, pbNavigator, pbExportQuick, pbOutline});
  show();
  for (const char16_t* name : {u"PrintB", u"FirstB", u"PriorB", u"PageE", u"NextB", u"LastB", u"OutlineB", u"ThumbB",
                               u"CancelB"}) {
    EXPECT_TRUE(shown(name)) << rtl::StringToUTF8(name);
  }
  // No zoom buttons, box or full screen without pbZoom; no PDF button without a PDF export.
  for (const char16_t* name : {u"ZoomPlusB", u"Sep3", u"ZoomMinusB", u"FullScreenBtn", u"PdfB", u"OpenB", u"SaveB",
                               u"FindB"}) {
    EXPECT_FALSE(shown(name)) << rtl::StringToUTF8(name);
  }
  // Shown controls sit side by side without overlapping.
  const ui::TControl* print = form->ToolButton(u"PrintB");
  const ui::TControl* first = form->ToolButton(u"FirstB");
  EXPECT_LE(print->Left() + print->Width(), first->Left());
}

TEST_F(PreviewForm, ZoomButtonsStepAQuarterAndNavigationButtonsTurnPages) {
  TfrxPreviewForm& window = show();
  TfrxPreview& preview = *window.Preview();
  preview.SetZoom(1);
  ui::TInputDriver driver(window);
  driver.Click(*window.ToolButton(u"ZoomPlusB"));
  EXPECT_DOUBLE_EQ(preview.Zoom(), 1.25);
  EXPECT_EQ(window.ZoomCB().Text(), u"125%");
  // The narrow zoom box opens a list wide enough for its entries.
  EXPECT_EQ(window.ZoomCB().Width(), 49);
  const graphics::TRect list = window.ZoomCB().ListBounds();
  EXPECT_EQ(list.Right - list.Left, 100);
  driver.Click(*window.ToolButton(u"ZoomMinusB"));
  driver.Click(*window.ToolButton(u"ZoomMinusB"));
  EXPECT_DOUBLE_EQ(preview.Zoom(), 0.75);
  driver.Click(*window.ToolButton(u"LastB"));
  EXPECT_EQ(window.StatusText(), u"Page 3 of 3");
  driver.Click(*window.ToolButton(u"PriorB"));
  EXPECT_EQ(window.StatusText(), u"Page 2 of 3");
  driver.Click(*window.ToolButton(u"FirstB"));
  EXPECT_EQ(window.StatusText(), u"Page 1 of 3");
  driver.Click(*window.ToolButton(u"NextB"));
  EXPECT_EQ(window.StatusText(), u"Page 2 of 3");
}

// The window's control is the report's preview while it is open, so the report's progress
// messages reach its status bar; closing the window detaches it, modeless or modal.
TEST_F(PreviewForm, TheOpenWindowIsTheReportsPreviewAndShowsItsProgressMessages) {
  TfrxPreviewForm& window = show();
  TfrxReport& report = *prepared.report;
  EXPECT_EQ(report.Preview(), window.Preview());
  EXPECT_EQ(window.Preview()->PreviewForm(), &window);
  report.SetProgressMessage(u"Reading orders", false, false);
  report.SetProgressMessage(u"Total of the day", true, false);
  EXPECT_EQ(window.MessageText(false), u"Reading orders");
  EXPECT_EQ(window.MessageText(true), u"Total of the day");
  // Shown again while open, the report re-binds the same window instead of opening another.
  report.ShowPreparedReport();
  EXPECT_EQ(ui::Screen().ActiveForm(), &window);
  EXPECT_EQ(window.StatusText(), u"Page 1 of 3");
  window.Close();
  rtl::TMessageLoop::Current()->ProcessMessages();
  form = nullptr;
  EXPECT_EQ(report.Preview(), nullptr);
  report.SetProgressMessage(u"after closing", false, false);

  report.PreviewOptions()->SetModal(true);
  String seen;
  app.Loop().Post([&] {
    auto* modal = dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm());
    ASSERT_NE(modal, nullptr);
    ASSERT_EQ(report.Preview(), modal->Preview());
    report.SetProgressMessage(u"Page 2 of the run", false, false);
    seen = modal->MessageText(false);
    modal->Close();
  });
  report.ShowPreparedReport();
  EXPECT_EQ(seen, u"Page 2 of the run");
  EXPECT_EQ(report.Preview(), nullptr);
}

// A report freed while its modeless window stays open takes its pages along; the window
// then shows no pages instead of reaching into them.
TEST_F(PreviewForm, AReportFreedUnderAnOpenWindowLeavesItEmpty) {
  TfrxPreviewForm& window = show();
  prepared.report.reset();
  EXPECT_EQ(window.Preview()->Report(), nullptr);
  EXPECT_EQ(window.Preview()->PageCount(), 0);
  ui::TInputDriver(window).Key(ui::VK_END);
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(200, 200);
  window.Preview()->Workspace()->PaintTo(bitmap.Canvas());
  window.Preview()->SetPageNo(2);
  EXPECT_EQ(window.Preview()->PageNo(), 0);
}

TEST_F(PreviewForm, TheOutlineListsThePagesEntriesAndAClickGoesThere) {
  prepared.report->PreviewOptions()->SetButtons({pbOutline, pbNavigator});
  TfrxPreviewForm& window = show(3);
  TfrxPreview& preview = *window.Preview();
  preview.SetZoom(1);
  preview.SetPageNo(3);
  ui::TInputDriver driver(window);
  driver.Click(*window.ToolButton(u"OutlineB"));
  ASSERT_TRUE(preview.OutlineVisible());
  EXPECT_FALSE(preview.ThumbnailVisible());
  ui::TTreeView& tree = *preview.OutlineTree();
  ASSERT_EQ(tree.RootCount(), 1);
  EXPECT_EQ(tree.Root(0)->Text(), u"Rows & totals");
  EXPECT_EQ(tree.Root(0)->ImageIndex, 1);
  EXPECT_EQ(tree.Root(0)->StateIndex, 60);
  driver.Click(tree);  // the middle of the tree is below its one row: nothing
  EXPECT_EQ(preview.PageNo(), 3);
  const graphics::TPoint row = tree.ClientToForm({40, 5});
  driver.ClickAt(row.X, row.Y);
  EXPECT_EQ(preview.PageNo(), 1);
  EXPECT_EQ(window.StatusText(), u"Page 1 of 3");
  EXPECT_TRUE(preview.Focused());
  // Away and back by a click on the row still selected.
  preview.SetPageNo(3);
  window.SetActiveControl(nullptr);
  driver.ClickAt(row.X, row.Y);
  EXPECT_EQ(preview.PageNo(), 1);
  EXPECT_EQ(window.StatusText(), u"Page 1 of 3");
  EXPECT_TRUE(preview.Focused());
  // The thumbnails take the outline's place, and the buttons follow.
  driver.Click(*window.ToolButton(u"ThumbB"));
  EXPECT_TRUE(preview.ThumbnailVisible());
  EXPECT_FALSE(preview.OutlineVisible());
  EXPECT_FALSE(dynamic_cast<ui::TToolButton*>(window.ToolButton(u"OutlineB"))->Down());
  EXPECT_TRUE(dynamic_cast<ui::TToolButton*>(window.ToolButton(u"ThumbB"))->Down());
}

TEST_F(PreviewForm, ThePointerOverALinkFillsTheStatusPanelsAndAClickFollowsIt) {
  auto* link = new TfrxMemoView(prepared.header);
  link->SetName(u"LinkMemo");
  link->SetBounds(300, 5, 150, 30);
  link->Hyperlink()->SetKind(hkPageNumber);
  link->Hyperlink()->SetValue(u"3");
  link->SetHint(u"Goes to page 3");
  link->SetShowHint(true);
  TfrxPreviewForm& window = show(4);
  TfrxPreviewWorkspace& ws = *window.Preview()->Workspace();
  window.Preview()->SetZoom(1);
  window.Preview()->SetPageNo(1);
  const graphics::TRect page = ws.PageList().GetPageBounds(0, ws.Width() - 16, 1, false);
  const graphics::TPoint over = ws.ClientToForm(
      {page.Left - ws.HorzPosition() + 38 + 360, page.Top - ws.VertPosition() + 38 + 20});
  ui::TInputDriver driver(window);
  window.DispatchMouseMove({}, over.X, over.Y);
  EXPECT_EQ(window.MessageText(false), u"3");
  EXPECT_EQ(window.MessageText(true), u"Goes to page 3");
  driver.ClickAt(over.X, over.Y);
  EXPECT_EQ(window.StatusText(), u"Page 3 of 4");
  window.DispatchMouseMove({}, over.X, over.Y + 200);
  EXPECT_EQ(window.MessageText(false), u"");
  EXPECT_EQ(window.MessageText(true), u"");
}

TEST_F(PreviewForm, TheSearchDialogFindsAndOffersTheLastTextAgain) {
  auto* memo = new TfrxMemoView(prepared.data);
  memo->SetName(u"RowMemo");
  memo->SetBounds(10, 20, 200, 20);
  memo->SetText(u"Row of beans");
  TfrxPreviewForm& window = show(2);
  TfrxPreview& preview = *window.Preview();
  rtl::TLoopTimer limit;
  limit.SetInterval(5000);
  limit.OnTimer = [&](rtl::TObject*) {
    if (auto* dialog = dynamic_cast<TfrxSearchDialog*>(ui::Screen().ActiveForm())) dialog->SetModalResult(ui::mrAbort);
  };
  String offered;
  app.Loop().Post([&] {
    auto* dialog = dynamic_cast<TfrxSearchDialog*>(ui::Screen().ActiveForm());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Owner(), &app);
    offered = dialog->TextE().Text();
    dialog->TextE().SetText(u"beans");
    ui::TInputDriver(*dialog).Click(dialog->OkB());
  });
  ui::TInputDriver(window).Click(*window.ToolButton(u"FindB"));
  EXPECT_TRUE(preview.FindTextFound());
  EXPECT_EQ(preview.Workspace()->LastFoundPage(), 0);
  EXPECT_EQ(TfrxSearchDialog::LastSearchText(), u"beans");

  // A second dialog starts with that text, focused and selected, so that typing replaces
  // it; Ctrl+F opens it too. Cancel searches nothing.
  String typed;
  app.Loop().Post([&] {
    auto* dialog = dynamic_cast<TfrxSearchDialog*>(ui::Screen().ActiveForm());
    ASSERT_NE(dialog, nullptr);
    offered = dialog->TextE().Text();
    EXPECT_EQ(dialog->ActiveControl(), &dialog->TextE());
    EXPECT_EQ(dialog->TextE().SelText(), u"beans");
    ui::TInputDriver driver(*dialog);
    driver.Type(u"other");
    typed = dialog->TextE().Text();
    driver.Click(dialog->CancelB());
  });
  ui::TInputDriver(window).Key('F', {rtl::ssCtrl});
  EXPECT_EQ(offered, u"beans");
  EXPECT_EQ(typed, u"other");
  EXPECT_EQ(TfrxSearchDialog::LastSearchText(), u"beans");
  // F3 continues the first search on the same page.
  ui::TInputDriver(window).Key(ui::VK_F3);
  EXPECT_TRUE(preview.FindTextFound());
}

TEST_F(PreviewForm, CtrlSSavesUnderTheProposedNameAndCtrlOLoadsItBack) {
  const String folder = rtl::CreateTempFolder(String(), u"velmora-preview-") + u"/";
  prepared.report->SetFileName(u"/reports/daily.fr3");
  TfrxPreviewForm& window = show(3);
  ui::TScriptedDialogs dialogs({}, {(folder + u"saved.fp3").c_str(), (folder + u"saved.fp3").c_str()});
  ui::TInputDriver driver(window);
  driver.Key('S', {rtl::ssCtrl});
  ASSERT_TRUE(rtl::FileExists(folder + u"saved.fp3"));
  window.Preview()->Clear();
  EXPECT_EQ(window.Preview()->PageCount(), 0);
  driver.Key('O', {rtl::ssCtrl});
  EXPECT_EQ(window.Preview()->PageCount(), 3);
  EXPECT_EQ(window.Preview()->OutlineTree()->RootCount(), 1);
  const auto shown = dialogs.ShownDialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Text, u"daily.fp3");
  DeleteFolderTree(folder);
  // The dialog transport is what the windows offer for saving.
  rtl::TStringList offered;
  FillIOTransportList(offered, fvPreview);
  ASSERT_GE(offered.Count(), 1);
  EXPECT_EQ(offered.Strings(0), u"File");
  FillIOTransportList(offered, fvOther);
  EXPECT_EQ(offered.Count(), 0);
}

// A report that was never saved has no name to propose: the dialog's name is the file.
TEST_F(PreviewForm, CtrlSSavesAReportWithoutAFileNameUnderTheDialogsName) {
  const String folder = rtl::CreateTempFolder(String(), u"velmora-preview-") + u"/";
  TfrxPreviewForm& window = show(2);
  ui::TScriptedDialogs dialogs({}, {(folder + u"unnamed.fp3").c_str()});
  ui::TInputDriver(window).Key('S', {rtl::ssCtrl});
  EXPECT_TRUE(rtl::FileExists(folder + u"unnamed.fp3"));
  DeleteFolderTree(folder);
}

// The save button's menu: with one transport for the preview the prepared-report item saves
// at once, with two it opens one item per transport, each saving through its own.
TEST_F(PreviewForm, OneTransportSavesDirectlyAndTwoOpenASubmenu) {
  const String folder = rtl::CreateTempFolder(String(), u"velmora-exportmenu-") + u"/";
  prepared.report->PreviewOptions()->SetButtons({pbSave, pbExport});
  prepared.report->SetFileName(u"/reports/daily.fr3");
  TfrxPreviewForm& window = show(2);
  ui::TMenuItem& items = *window.ExportPopup().Items();
  rtl::TStringList offered;
  FillIOTransportList(offered, fvPreview);
  ASSERT_EQ(offered.Count(), 1);
  ASSERT_GE(items.Count(), 1);
  EXPECT_EQ(items.Items(0)->Caption(), u"Prepared Report...");
  EXPECT_EQ(items.Items(0)->Count(), 0);
  // The button opens the menu under itself.
  ui::TControl& save = *window.ToolButton(u"SaveB");
  ui::TInputDriver(window).Click(save);
  EXPECT_EQ(window.ExportPopup().PopupComponent(), &save);
  EXPECT_EQ(window.ExportPopup().PopupPoint(), (graphics::TPoint{0, save.Height()}));
  {
    ui::TScriptedDialogs dialogs({}, {(folder + u"one.fp3").c_str()});
    items.Items(0)->Click();
    EXPECT_TRUE(rtl::FileExists(folder + u"one.fp3"));
  }

  std::unique_ptr<TfrxIOTransportFileDialog> second(new TfrxIOTransportFileDialog(nullptr));
  second->SetShowDialog(true);
  window.Init(prepared.report.get());
  ui::TMenuItem& saveItem = *items.Items(0);
  ASSERT_EQ(saveItem.Count(), 2);
  EXPECT_EQ(saveItem.Items(0)->Caption(), u"File");
  EXPECT_EQ(saveItem.Items(1)->Tag(), 1);
  {
    ui::TScriptedDialogs dialogs({}, {(folder + u"two.fp3").c_str()});
    saveItem.Items(1)->Click();
    EXPECT_TRUE(rtl::FileExists(folder + u"two.fp3"));
  }
  // The right-button menu repeats the save button with its submenu.
  ui::TMenuItem* repeated = window.RightMenu().Items()->Find(u"Save");
  ASSERT_NE(repeated, nullptr);
  // The prepared-report item, then the line before the (here no) exports.
  ASSERT_EQ(repeated->Count(), 2);
  EXPECT_EQ(repeated->Items(0)->Count(), 2);
  EXPECT_TRUE(repeated->Items(1)->IsLine());
  second.reset();
  window.Init(prepared.report.get());
  EXPECT_EQ(items.Items(0)->Count(), 0);
  DeleteFolderTree(folder);
}

// The save dialog answered as a user would: the file types it offers are recorded, then a
// file name and the type at that place (counted from 1) are chosen.
struct SaveDialogChoice {
  static inline String offered;
  static inline String fileName;
  static inline Integer type = 1;
  static bool answer(ui::TCommonDialog& dialog) {
    auto& files = dynamic_cast<ui::TOpenDialog&>(dialog);
    offered = files.Filter();
    files.SetFileName(fileName);
    files.SetFilterIndex(type);
    return true;
  }
};

// A transport registered for the preview's file types is offered in the save dialog after
// the prepared report's own type; chosen, it writes the file, with its extension added.
TEST_F(PreviewForm, ARegisteredFileTypeTransportIsOfferedInTheSaveDialogAndWritesWhenChosen) {
  const String folder = rtl::CreateTempFolder(String(), u"velmora-filetypes-") + u"/";
  std::unique_ptr<TfrxSaveToCompressedFilter> compressed(new TfrxSaveToCompressedFilter(nullptr));
  TfrxPreviewForm& window = show(2);
  const ui::TCommonDialogHook previous = ui::SetCommonDialogHook(&SaveDialogChoice::answer);
  struct Case {
    const char16_t* typed;
    Integer type;
    const char16_t* written;
    bool compressed;
  };
  for (const Case& c : {Case{u"plain.fp3", 1, u"plain.fp3", false}, Case{u"packed", 2, u"packed.fp3", true}}) {
    SaveDialogChoice::fileName = folder + c.typed;
    SaveDialogChoice::type = c.type;
    ui::TInputDriver(window).Key('S', {rtl::ssCtrl});
    EXPECT_EQ(SaveDialogChoice::offered, u"Prepared Report (*.fp3)|*.fp3|Compressed prepared report (*.fp3)|*.fp3");
    EXPECT_TRUE(rtl::FileExists(folder + c.written)) << c.type;
    // The compressed-report transport marks the report compressed when it opens.
    EXPECT_EQ(prepared.report->ReportOptions()->Compressed(), c.compressed);
  }
  ui::SetCommonDialogHook(previous);
  // Cancelled, nothing is written and the copies made for the dialog are gone.
  ui::TScriptedDialogs cancelled({}, {false});
  window.Preview()->SaveToFile();
  EXPECT_EQ(GetIOTransportsCollection().Count(), 2);
  EXPECT_EQ(GetIOTransportItem(1), compressed.get());
  DeleteFolderTree(folder);
}

// Saving to a named file shows "Saving file..." in the middle of the pages with Cancel,
// which stops the save before the file is touched; loading shows "Loading file...". The
// window refuses to close meanwhile; the panel goes with the operation.
TEST_F(PreviewForm, SavingAndLoadingShowTheirMessageAndCancelStopsTheSave) {
  const String folder = rtl::CreateTempFolder(String(), u"velmora-saving-") + u"/";
  const String target = folder + u"orders.fp3";
  TfrxPreviewForm& window = show(40);
  TfrxPreview& preview = *window.Preview();
  String saving;
  graphics::TRect panel;
  bool closed = true;
  app.Loop().Post([&] {
    saving = preview.MessageLabel()->Caption();
    ui::TPanel& shown = *preview.MessagePanel();
    panel = {shown.Left(), shown.Top(), shown.Left() + shown.Width(), shown.Top() + shown.Height()};
    closed = window.CloseQuery();
    ASSERT_TRUE(preview.CancelButton()->Visible());
    ui::TInputDriver(window).Click(*preview.CancelButton());
  });
  preview.SaveToFile(target);
  EXPECT_EQ(saving, u"Saving file...");
  EXPECT_EQ(panel, (graphics::TRect{(preview.Width() - 260) / 2, (preview.Height() - 75) / 3,
                                    (preview.Width() - 260) / 2 + 260, (preview.Height() - 75) / 3 + 75}));
  EXPECT_FALSE(closed);
  EXPECT_FALSE(rtl::FileExists(target));
  EXPECT_FALSE(preview.MessagePanel()->Visible());
  EXPECT_FALSE(preview.Locked());

  preview.SaveToFile(target);
  ASSERT_TRUE(rtl::FileExists(target));
  String loading;
  bool cancelWhileLoading = true;
  app.Loop().Post([&] {
    loading = preview.MessageLabel()->Caption();
    cancelWhileLoading = preview.CancelButton()->Visible();
  });
  preview.LoadFromFile(target);
  EXPECT_EQ(loading, u"Loading file...");
  // A file is read whole: nothing there for a Cancel to stop.
  EXPECT_FALSE(cancelWhileLoading);
  EXPECT_EQ(preview.PageCount(), 40);
  EXPECT_FALSE(preview.MessagePanel()->Visible());
  DeleteFolderTree(folder);
}

// Runs the call after that many passes of the message loop: a save lets the loop run once
// as its message shows and once before each record it writes, so a few passes in the call
// comes in the middle of the save.
void afterPasses(int passes, std::function<void()> call) {
  rtl::TMessageLoop::Current()->Post([passes, call = std::move(call)]() mutable {
    if (passes <= 1) call();
    else afterPasses(passes - 1, std::move(call));
  });
}

// The close glyph of the selected tab, in the window's coordinates.
graphics::TPoint tabCloseGlyph(TfrxPreview& preview) {
  const graphics::TRect tab = preview.Tabs()->TabRect(preview.Tabs()->ActivePageIndex());
  return preview.Tabs()->ClientToForm({tab.Left + 12, 12});
}

// Ctrl+S over 300 pages, its dialog answered: while the save writes, Ctrl+O, a second
// Ctrl+S, a click on the close glyph of a tab, "Collapse all" and a page added are refused,
// and the file holds every page. Once the save has ended the same click closes the tab.
TEST_F(PreviewForm, CommandsThatChangeThePagesWaitForASaveToEnd) {
  const String folder = rtl::CreateTempFolder(String(), u"velmora-busy-") + u"/";
  TfrxPreviewForm& window = show(300);
  TfrxPreview& preview = *window.Preview();
  preview.AddPreviewTab(prepared.report.get(), u"Second", String(), false, u"Second");
  ASSERT_EQ(preview.TabItems().Count(), 2);
  ui::TScriptedDialogs dialogs({}, {(folder + u"all.fp3").c_str(), (folder + u"other.fp3").c_str()});
  ui::TInputDriver driver(window);
  const graphics::TPoint glyph = tabCloseGlyph(preview);
  ui::TMenuItem* collapse = nullptr;
  for (int i = 0; i < window.RightMenu().Items()->Count(); ++i) {
    if (window.RightMenu().Items()->Items(i)->Name() == u"CollapseMI") collapse = window.RightMenu().Items()->Items(i);
  }
  ASSERT_NE(collapse, nullptr);
  bool lockedMeanwhile = false;
  afterPasses(5, [&] {
    lockedMeanwhile = preview.Locked();
    driver.Key('O', {rtl::ssCtrl});
    driver.Key('S', {rtl::ssCtrl});
    driver.ClickAt(glyph.X, glyph.Y);
    collapse->Click();
    preview.AddPage();
  });
  driver.Key('S', {rtl::ssCtrl});
  EXPECT_TRUE(lockedMeanwhile);
  EXPECT_EQ(dialogs.ShownDialogs().size(), 1u);
  EXPECT_EQ(preview.TabItems().Count(), 2);
  EXPECT_EQ(preview.PageCount(), 300);
  EXPECT_FALSE(preview.Locked());
  {
    PreparedReport reader;
    reader.Pages().LoadFromFile(folder + u"all.fp3");
    EXPECT_EQ(reader.Pages().GetCount(), 300);
  }
  driver.ClickAt(glyph.X, glyph.Y);
  EXPECT_EQ(preview.TabItems().Count(), 1);
  DeleteFolderTree(folder);
}

// A key or a click a user gives the window, through its input driver.
using WindowPress = std::function<void(TfrxPreviewForm&, ui::TInputDriver&)>;
struct NamedPress {
  const char* name;
  WindowPress press;
};
void pressEsc(TfrxPreviewForm&, ui::TInputDriver& driver) { driver.Key(ui::VK_ESCAPE); }
void clickCloseButton(TfrxPreviewForm& window, ui::TInputDriver& driver) {
  driver.Click(*window.ToolButton(u"CancelB"));
}

// In the middle of a save of a modeless window over 300 pages with two tabs, Ctrl+O and a
// click on a tab's close glyph are refused; then Esc, the Close button or the window's close
// box cancels the save, nothing is written, and the window goes once the save has stopped,
// not while its pages are walked.
TEST_F(PreviewForm, ClosingDuringASaveCancelsItAndTheWindowGoesOnceItStopped) {
  const NamedPress presses[] = {
      {"Esc", pressEsc},
      {"Close button", clickCloseButton},
      // What the desktop's close box asks of the form.
      {"close box", [](TfrxPreviewForm& window, ui::TInputDriver&) { window.Close(); }},
  };
  for (const NamedPress& p : presses) {
    SCOPED_TRACE(p.name);
    const String folder = rtl::CreateTempFolder(String(), u"velmora-busy-") + u"/";
    TfrxPreviewForm& window = show(300);
    ASSERT_TRUE(window.FreeOnClose());
    TfrxPreview& preview = *window.Preview();
    preview.AddPreviewTab(prepared.report.get(), u"Second", String(), false, u"Second");
    ui::TScriptedDialogs dialogs({}, {(folder + u"other.fp3").c_str(), (folder + u"loaded.fp3").c_str()});
    ui::TInputDriver driver(window);
    const graphics::TPoint glyph = tabCloseGlyph(preview);
    const std::uint64_t id = window.ObjectId();
    bool savingWhenClosed = false;
    Integer tabsWhenClosed = 0;
    afterPasses(5, [&] {
      driver.Key('O', {rtl::ssCtrl});
      driver.ClickAt(glyph.X, glyph.Y);
      tabsWhenClosed = preview.TabItems().Count();
      savingWhenClosed = preview.Locked();
      p.press(window, driver);
    });
    driver.Key('S', {rtl::ssCtrl});
    EXPECT_TRUE(savingWhenClosed);
    EXPECT_EQ(tabsWhenClosed, 2);
    EXPECT_EQ(dialogs.ShownDialogs().size(), 1u) << "Ctrl+O opened its dialog during the save";
    // The close waited for the save to stop.
    ASSERT_NE(rtl::TObject::FindLiveObject(id), nullptr);
    EXPECT_EQ(preview.PageCount(), 300);
    EXPECT_FALSE(rtl::FileExists(folder + u"other.fp3"));
    for (int pass = 0; pass < 3; ++pass) rtl::TMessageLoop::Current()->ProcessMessages();
    EXPECT_EQ(rtl::TObject::FindLiveObject(id), nullptr);
    if (rtl::TObject::FindLiveObject(id) == nullptr) form = nullptr;
    DeleteFolderTree(folder);
  }
}

// Writes a line per page into its file, which an export stopped halfway leaves as it was.
class TfrxPageLinesExport : public TfrxCustomExportFilter {
  VELMORA_CLASS(TfrxPageLinesExport, TfrxCustomExportFilter)

 public:
  explicit TfrxPageLinesExport(rtl::TComponent* owner) : TfrxCustomExportFilter(owner) {
    SetShowDialog(false);
    SetShowProgress(false);
  }
  bool Start() override {
    out_ = IOTransport()->GetStream(FileName());
    return out_ != nullptr;
  }
  void StartPage(TfrxReportPage*, Integer index) override {
    const std::string line = "page " + std::to_string(index + 1) + "\n";
    out_->WriteBuffer(line.data(), static_cast<Integer>(line.size()));
  }
  void ExportObject(TfrxComponent*) override {}

 private:
  rtl::TStream* out_ = nullptr;
};

// An export from the window over 300 pages runs under the lock with its message and Cancel:
// Ctrl+S and a click on a tab's close glyph are refused while it writes, and Esc cancels it,
// leaving the old file, before the window goes. Left alone the export writes every page.
TEST_F(PreviewForm, AnExportRunsLockedWithItsMessageAndEscCancelsItBeforeTheWindowGoes) {
  RowPerPage days(300);
  TfrxReport& report = days.report();
  ASSERT_TRUE(report.PrepareReport());
  ASSERT_EQ(report.PreviewPages()->GetCount(), 300);
  form = ShowModeless(report);
  ASSERT_NE(form, nullptr);
  TfrxPreviewForm& window = *form;
  TfrxPreview& preview = *window.Preview();
  const String folder = rtl::CreateTempFolder(String(), u"velmora-busy-") + u"/";
  const std::string file = rtl::StringToUTF8(folder) + "orders.txt";
  TfrxPageLinesExport filter(nullptr);
  filter.SetFileName(rtl::UTF8ToString(file));
  ASSERT_TRUE(preview.Export(&filter)) << rtl::StringToUTF8(report.Errors().Text());
  const std::string written = velmora::testing::ReadFileBytes(file);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 300);
  EXPECT_NE(written.find("page 300\n"), std::string::npos);
  std::ofstream(file) << "old export\n";

  preview.AddPreviewTab(&report, u"Second", String(), false, u"Second");
  ASSERT_EQ(preview.TabItems().Count(), 2);
  ui::TScriptedDialogs dialogs({}, {(folder + u"saved.fp3").c_str()});
  ui::TInputDriver driver(window);
  const graphics::TPoint glyph = tabCloseGlyph(preview);
  const std::uint64_t id = window.ObjectId();
  String message;
  bool cancelShown = false;
  bool exportingWhenEsc = false;
  afterPasses(5, [&] {
    message = preview.MessageLabel()->Caption();
    cancelShown = preview.MessagePanel()->Visible() && preview.CancelButton()->Visible();
    driver.Key('S', {rtl::ssCtrl});
    driver.ClickAt(glyph.X, glyph.Y);
    exportingWhenEsc = preview.Locked();
    driver.Key(ui::VK_ESCAPE);
  });
  EXPECT_FALSE(preview.Export(&filter));
  EXPECT_TRUE(exportingWhenEsc);
  EXPECT_EQ(message, u"Saving file...");
  EXPECT_TRUE(cancelShown);
  EXPECT_TRUE(dialogs.ShownDialogs().empty()) << "Ctrl+S opened its dialog during the export";
  EXPECT_EQ(preview.TabItems().Count(), 2);
  EXPECT_EQ(velmora::testing::ReadFileBytes(file), "old export\n");
  ASSERT_NE(rtl::TObject::FindLiveObject(id), nullptr) << "the window went while the export ran";
  for (int pass = 0; pass < 3; ++pass) rtl::TMessageLoop::Current()->ProcessMessages();
  EXPECT_EQ(rtl::TObject::FindLiveObject(id), nullptr);
  if (rtl::TObject::FindLiveObject(id) != nullptr) rtl::TObject::Free(form);
  form = nullptr;
  DeleteFolderTree(folder);
}

// Counts what reaches the printer.
struct PrintCount {
  Integer docs = 0;
  Integer pages = 0;
  Integer aborts = 0;
};

class TCountingPrinter : public TfrxVirtualPrinter {
 public:
  explicit TCountingPrinter(PrintCount& count) : TfrxVirtualPrinter(u"Counter", String()), count_(count) {}
  void BeginDoc() override { ++count_.docs; }
  void BeginPage() override { ++count_.pages; }
  void Abort() override { ++count_.aborts; }

 private:
  PrintCount& count_;
};

// While it lives, the only printer there is: "Counter", counting into `printed`.
class CountingPrinterSource {
 public:
  explicit CountingPrinterSource(PrintCount& printed) {
    RegisterPrinterSource({[&printed] {
                             std::vector<std::unique_ptr<TfrxCustomPrinter>> printers;
                             printers.push_back(std::make_unique<TCountingPrinter>(printed));
                             return printers;
                           },
                           [] { return String(u"Counter"); }});
  }
  ~CountingPrinterSource() { RegisterPrinterSource({}); }
  CountingPrinterSource(const CountingPrinterSource&) = delete;
  CountingPrinterSource& operator=(const CountingPrinterSource&) = delete;
};

// Runs the call once a run of the report has built that many pages; tries no more once the
// flag is cleared.
void whenRebuilt(TfrxReport& report, Integer pages, std::shared_ptr<bool> live, std::function<void()> call) {
  rtl::TMessageLoop::Current()->Post([&report, pages, live, call = std::move(call)]() mutable {
    if (!*live) return;
    if (report.Engine() != nullptr && report.Engine()->Running() && report.PreviewPages()->GetCount() >= pages) {
      *live = false;
      call();
    } else {
      whenRebuilt(report, pages, live, std::move(call));
    }
  });
}

// A print or an export from the window writes the pages as they are. Cancel on its
// message, Esc or the Close button pressed at the 20th of 200 pages prints or writes
// nothing (the printer's job is aborted, the old file stays), and the window keeps (or
// closes with) all 200 pages.
TEST_F(PreviewForm, CancelWhileAPrintOrExportWalksThePagesOutputsNothingAndKeepsEveryPage) {
  struct Press {
    const char* name;
    WindowPress press;
    bool closes;
  };
  const Press presses[] = {
      {"Cancel",
       [](TfrxPreviewForm& window, ui::TInputDriver& driver) { driver.Click(*window.Preview()->CancelButton()); },
       false},
      {"Esc", pressEsc, true},
      {"Close button", clickCloseButton, true},
  };
  PrintCount printed;
  const CountingPrinterSource counter(printed);
  const String folder = rtl::CreateTempFolder(String(), u"velmora-cancel-") + u"/";
  const std::string file = rtl::StringToUTF8(folder) + "orders.txt";
  for (const bool print : {true, false}) {
    for (const Press& p : presses) {
      SCOPED_TRACE(std::string(print ? "print, " : "export, ") + p.name);
      RowPerPage days(200);
      TfrxReport& report = days.report();
      auto* window = ShowForOutput(report);
      ASSERT_NE(window, nullptr);
      const std::uint64_t id = window->ObjectId();
      ui::TInputDriver driver(*window);
      std::ofstream(file) << "old export\n";
      TfrxPageLinesExport filter(nullptr);
      filter.SetFileName(rtl::UTF8ToString(file));
      filter.SetShowProgress(true);
      printed = PrintCount{};
      Integer pageWhenPressed = 0;
      auto press = [&](Integer page) {
        if (pageWhenPressed != 0 || page < 20) return;
        pageWhenPressed = page;
        rtl::TMessageLoop::Current()->Post([&] { p.press(*window, driver); });
      };
      report.OnPrintPage = [&](TfrxReportPage*, Integer) { press(printed.pages + 1); };
      report.OnProgress = [&](TfrxReport*, TfrxProgressType type, Integer progress) {
        if (type == ptExporting) press(progress);
      };
      rtl::TScriptedMessageBoxes boxes;
      const bool done = print ? window->Preview()->Print() : window->Preview()->Export(&filter);
      EXPECT_EQ(pageWhenPressed, 20);
      EXPECT_FALSE(done);
      // A stopped print says so once; a stopped export ends quietly.
      const std::vector<rtl::TMessageBoxRequest> told = boxes.Shown();
      if (print) {
        EXPECT_EQ(printed.aborts, 1);
        EXPECT_LT(printed.pages, 200);
        EXPECT_EQ(told.size(), 1u);
        if (!told.empty()) {
          EXPECT_EQ(told[0].Text, u"Printing was cancelled: nothing was printed.");
        }
      } else {
        EXPECT_TRUE(told.empty());
      }
      EXPECT_EQ(velmora::testing::ReadFileBytes(file), "old export\n");
      EXPECT_EQ(report.PreviewPages()->GetCount(), 200);
      ASSERT_NE(rtl::TObject::FindLiveObject(id), nullptr);
      EXPECT_EQ(window->Preview()->PageCount(), 200);
      for (int pass = 0; pass < 3; ++pass) rtl::TMessageLoop::Current()->ProcessMessages();
      EXPECT_EQ(rtl::TObject::FindLiveObject(id) == nullptr, p.closes);
      if (rtl::TObject::FindLiveObject(id) != nullptr) rtl::TObject::Free(window);
    }
  }
  DeleteFolderTree(folder);
}

// A link to a detail page prepares that page into a tab of its own, which runs the message
// queue page by page. Closing the window waits for the run, which works on the window's
// pages: Esc or the Close button, pressed after 20 of its 200 pages, close the window once
// the tab is there with all 200.
TEST_F(PreviewForm, ClosingWhileADetailPageIsPreparedWaitsForItsTab) {
  const NamedPress presses[] = {
      {"Esc", pressEsc},
      {"Close button", clickCloseButton},
  };
  for (const NamedPress& p : presses) {
    SCOPED_TRACE(p.name);
    RowPerPage days(3);
    TfrxReport& report = days.report();
    auto* link = new TfrxMemoView(report.FindObject(u"MasterData1"));
    link->SetName(u"DetailLink");
    link->SetBounds(120, 0, 100, 20);
    link->SetText(u"Orders");
    link->Hyperlink()->SetKind(hkDetailPage);
    link->Hyperlink()->SetDetailPage(u"DetailPage");
    link->Hyperlink()->SetValue(u"orders");
    auto* detail = new TfrxReportPage(&report);
    detail->SetName(u"DetailPage");
    detail->SetVisible(false);
    detail->SetPaperHeight(200.5L / PixelsPerMillimetre);
    auto* rows = new TfrxMasterData(detail);
    rows->SetName(u"DetailRows");
    rows->SetBounds(0, 10, 700, 150);
    rows->SetRowCount(200);
    ASSERT_TRUE(report.PrepareReport());
    auto* window = ShowModeless(report);
    ASSERT_NE(window, nullptr);
    const std::uint64_t id = window->ObjectId();
    TfrxPreview& preview = *window->Preview();
    preview.SetZoom(1);
    preview.SetPageNo(1);
    TfrxPreviewWorkspace& ws = *preview.Workspace();
    const graphics::TRect page = ws.PageList().GetPageBounds(0, ws.Width() - 16, 1, false);
    const graphics::TPoint at = ws.ClientToForm({page.Left - ws.HorzPosition() + 150, page.Top - ws.VertPosition() + 20});
    ui::TInputDriver driver(*window);
    Integer builtWhenPressed = 0;
    auto live = std::make_shared<bool>(true);
    whenRebuilt(report, 20, live, [&] {
      builtWhenPressed = report.PreviewPages()->GetCount();
      p.press(*window, driver);
    });
    driver.ClickAt(at.X, at.Y);
    *live = false;
    EXPECT_GE(builtWhenPressed, 20);
    EXPECT_LT(builtWhenPressed, 200);
    ASSERT_NE(rtl::TObject::FindLiveObject(id), nullptr) << "the window went while the page was prepared";
    EXPECT_EQ(preview.TabItems().Count(), 2);
    EXPECT_EQ(preview.PageCount(), 200);
    for (int pass = 0; pass < 3; ++pass) rtl::TMessageLoop::Current()->ProcessMessages();
    EXPECT_EQ(rtl::TObject::FindLiveObject(id), nullptr);
    if (rtl::TObject::FindLiveObject(id) != nullptr) rtl::TObject::Free(window);
  }
}

// A print or an export writes the pages the window shows: those of a prepared report opened
// in it, or with a text changed there, not the report the window was opened with built again.
TEST_F(PreviewForm, APrintOrAnExportWritesThePagesTheWindowShows) {
  PrintCount printed;
  const CountingPrinterSource counter(printed);
  const String folder = rtl::CreateTempFolder(String(), u"velmora-shown-") + u"/";
  RowPerPage other(3);
  ASSERT_TRUE(other.report().PrepareReport());
  other.report().PreviewPages()->SaveToFile(folder + u"three.fp3");
  const auto firstText = [](TfrxPreview& preview) {
    auto* text = dynamic_cast<TTestText*>(preview.PreviewPages()->GetPage(0)->FindObject(u"MasterData1Text"));
    return text != nullptr ? rtl::Trim(text->Text()) : String(u"no text");
  };
  struct Case {
    const char* name;
    std::function<void(TfrxPreview&)> change;
    Integer pages;
    const char16_t* text;
  };
  const Case cases[] = {
      {"a file opened", [&](TfrxPreview& preview) { preview.LoadFromFile(folder + u"three.fp3"); }, 3, u"Soup"},
      {"a text changed",
       [](TfrxPreview& preview) {
         auto* text = dynamic_cast<TTestText*>(preview.PreviewPages()->GetPage(0)->FindObject(u"MasterData1Text"));
         ASSERT_NE(text, nullptr);
         text->SetText(u"Ciorbă");
         preview.ObjectChanged(text, true);
       },
       5, u"Ciorbă"},
  };
  for (const Case& c : cases) {
    for (const bool print : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (print ? ", print" : ", export"));
      RowPerPage days(5);
      TfrxReport& report = days.report();
      report.PrintOptions()->SetShowDialog(false);
      ASSERT_TRUE(report.PrepareReport());
      auto* window = ShowModeless(report);
      ASSERT_NE(window, nullptr);
      TfrxPreview& preview = *window->Preview();
      c.change(preview);
      ASSERT_EQ(preview.PageCount(), c.pages);
      ASSERT_EQ(firstText(preview), c.text);
      printed = PrintCount{};
      const std::string file = rtl::StringToUTF8(folder) + "orders.txt";
      TfrxPageLinesExport filter(nullptr);
      filter.SetFileName(rtl::UTF8ToString(file));
      EXPECT_TRUE(print ? preview.Print() : preview.Export(&filter));
      if (print) {
        EXPECT_EQ(printed.pages, c.pages);
      } else {
        const std::string written = velmora::testing::ReadFileBytes(file);
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), c.pages);
      }
      EXPECT_EQ(preview.PageCount(), c.pages);
      EXPECT_EQ(firstText(preview), c.text);
      rtl::TObject::Free(window);
    }
  }
  DeleteFolderTree(folder);
}

// A point of a page-header object on the first page, in the window's coordinates.
graphics::TPoint onFirstPage(TfrxPreview& preview, Extended x, Extended y) {
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  const Extended zoom = preview.Zoom();
  const graphics::TRect r = ws.PageList().GetPageBounds(0, ws.Width() - 16, zoom, false);
  const Extended margin = 10 * 3.77953;
  return ws.ClientToForm({r.Left - ws.HorzPosition() + static_cast<Integer>((margin + x) * zoom),
                          r.Top - ws.VertPosition() + static_cast<Integer>((margin + y) * zoom)});
}

// Alt+click through the driver on the memo grid's text "A": the edit box it opened, or nullptr.
ui::TMemo* openEditBox(TfrxPreviewForm& window, ui::TInputDriver& driver) {
  const graphics::TPoint a = onFirstPage(*window.Preview(), 260, 10);
  driver.ClickAt(a.X, a.Y, {rtl::ssAlt});
  return dynamic_cast<ui::TMemo*>(window.ActiveControl());
}

// Esc in the edit box that Alt+click opens over a text cancels the edit and leaves the
// window open; the next Esc closes it.
TEST_F(PreviewForm, EscInTheEditBoxCancelsTheEditAndTheNextEscClosesTheWindow) {
  prepared.AddMemoGrid();
  TfrxPreviewForm& window = show(1);
  ASSERT_TRUE(window.FreeOnClose());
  const std::uint64_t id = window.ObjectId();
  ui::TInputDriver driver(window);
  ui::TMemo* box = openEditBox(window, driver);
  ASSERT_NE(box, nullptr) << "no edit box opened";
  ASSERT_TRUE(box->Visible());
  driver.Type(u"zz");
  driver.Key(ui::VK_ESCAPE);
  for (int pass = 0; pass < 3; ++pass) rtl::TMessageLoop::Current()->ProcessMessages();
  if (rtl::TObject::FindLiveObject(id) == nullptr) form = nullptr;
  ASSERT_NE(form, nullptr) << "Esc in the edit box closed the window";
  EXPECT_FALSE(box->Visible());
  auto& text = dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"A"));
  EXPECT_EQ(text.Text(), u"A\r\n");
  driver.Key(ui::VK_ESCAPE);
  for (int pass = 0; pass < 3; ++pass) rtl::TMessageLoop::Current()->ProcessMessages();
  EXPECT_EQ(rtl::TObject::FindLiveObject(id), nullptr);
  if (rtl::TObject::FindLiveObject(id) == nullptr) form = nullptr;
}

// Ctrl+V and "Paste content" while a save writes the pages change nothing: the file holds
// the pages as they were when the save began, and the page keeps its text.
TEST_F(PreviewForm, PasteIsRefusedWhileASaveWritesThePages) {
  prepared.AddMemoGrid();
  prepared.AllowEditing({pbPaste});
  const String folder = rtl::CreateTempFolder(String(), u"velmora-paste-") + u"/";
  TfrxPreviewForm& window = show(300);
  TfrxPreview& preview = *window.Preview();
  ui::TMenuItem* paste = nullptr;
  for (int i = 0; i < window.RightMenu().Items()->Count(); ++i) {
    if (window.RightMenu().Items()->Items(i)->Name() == u"PasteCmd1") paste = window.RightMenu().Items()->Items(i);
  }
  ASSERT_NE(paste, nullptr);
  struct Case {
    const char* name;
    std::function<void(ui::TInputDriver&)> paste;
  };
  const Case cases[] = {
      {"Ctrl+V", [](ui::TInputDriver& driver) { driver.Key('V', {rtl::ssCtrl}); }},
      {"Paste content", [paste](ui::TInputDriver&) { paste->Click(); }},
  };
  ui::TInputDriver driver(window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const String file = folder + u"all.fp3";
    ui::Clipboard().SetAsText(u"pasted");
    preview.SelectionList().Clear();
    preview.SelectionList().Add(prepared.Pages().GetPage(0)->FindObject(u"A"));
    ui::TScriptedDialogs dialogs({}, {file.c_str()});
    bool lockedMeanwhile = false;
    afterPasses(5, [&] {
      lockedMeanwhile = preview.Locked();
      c.paste(driver);
    });
    driver.Key('S', {rtl::ssCtrl});
    EXPECT_TRUE(lockedMeanwhile);
    auto& text = dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"A"));
    EXPECT_EQ(text.Text(), u"A\r\n");
    PreparedReport reader;
    ASSERT_TRUE(reader.Pages().LoadFromFile(file));
    EXPECT_EQ(reader.Pages().GetCount(), 300);
    auto& saved = dynamic_cast<TfrxMemoView&>(*reader.Pages().GetPage(0)->FindObject(u"A"));
    EXPECT_EQ(saved.Text(), u"A\r\n");
  }
  ui::Clipboard().Clear();
  DeleteFolderTree(folder);
}

// A right click on the outline shows the tree's own menu, "Collapse all" and "Expand all",
// not the window's; they fold the whole tree and give the pages the focus. A new run
// empties the tree at its start.
TEST_F(PreviewForm, TheOutlinesOwnMenuCollapsesAndExpandsItAndANewRunEmptiesIt) {
  TfrxPreviewForm& window = show(3);
  TfrxPreview& preview = *window.Preview();
  TfrxCustomOutline& outline = *prepared.Pages().Outline();
  outline.LevelRoot();
  outline.AddItem(u"Monday", 0);
  outline.AddItem(u"Soup", 40);
  outline.LevelUp();
  outline.LevelUp();
  preview.SetOutlineVisible(true);
  preview.UpdateOutline();
  preview.OutlineTree()->FullExpand();
  ui::TTreeView& tree = *preview.OutlineTree();
  ASSERT_EQ(tree.RootCount(), 2);
  ASSERT_TRUE(tree.Root(1)->Expanded());
  const graphics::TPoint at = tree.ClientToForm({40, 5});
  window.DispatchMouseDown(rtl::mbRight, {rtl::ssRight}, at.X, at.Y);
  window.DispatchMouseUp(rtl::mbRight, {}, at.X, at.Y);
  ui::TPopupMenu& menu = *preview.OutlinePopup();
  EXPECT_EQ(menu.PopupCount(), 1);
  EXPECT_EQ(window.RightMenu().PopupCount(), 0);
  ASSERT_EQ(menu.Items()->Count(), 2);
  EXPECT_EQ(menu.Items()->Items(0)->Caption(), u"Collapse all");
  EXPECT_EQ(menu.Items()->Items(1)->Caption(), u"Expand all");
  menu.Items()->Items(0)->Click();
  EXPECT_FALSE(tree.Root(1)->Expanded());
  EXPECT_TRUE(preview.Workspace()->Focused());
  menu.Items()->Items(1)->Click();
  EXPECT_TRUE(tree.Root(1)->Expanded());
  EXPECT_EQ(tree.TopItem(), tree.Root(0));

  preview.Clear();
  EXPECT_EQ(tree.RootCount(), 0);
}

// An outline as deep as a script that adds a level per row makes it is shown, opened,
// closed and emptied without running out of stack; an item on the largest page number a
// file can hold goes to the last page.
TEST_F(PreviewForm, AnOutlineDeeperThanTheStackIsShownOpenedAndEmptied) {
  constexpr Integer kDepth = 100000;
  TfrxPreviewForm& window = show(3);
  TfrxPreview& preview = *window.Preview();
  TfrxCustomOutline& outline = *prepared.Pages().Outline();
  outline.LevelRoot();
  for (Integer i = 0; i < kDepth; ++i) outline.AddItem(u"Level " + IntToStr(i), i);
  outline.LevelRoot();
  outline.AddItem(u"Far", 0);
  outline.CurItem()->SetProp(u"page", u"2147483647");
  outline.LevelRoot();
  preview.SetOutlineVisible(true);
  preview.UpdateOutline();
  ui::TTreeView& tree = *preview.OutlineTree();
  tree.FullExpand();
  const std::vector<ui::TTreeNode*> rows = tree.VisibleNodes();
  ASSERT_GE(rows.size(), std::size_t(kDepth) + 1);
  EXPECT_EQ(rows[rows.size() - 2]->Text(), u"Level " + IntToStr(kDepth - 1));
  EXPECT_EQ(rows[rows.size() - 2]->Level(), kDepth - 1);
  tree.FullCollapse();
  EXPECT_EQ(tree.VisibleNodes().size(), std::size_t(tree.RootCount()));
  // The page a hostile file names is beyond the report: the item leads nowhere.
  const Integer shown = preview.PageNo();
  tree.SetSelected(tree.Root(tree.RootCount() - 1));
  EXPECT_EQ(preview.PageNo(), shown);
  preview.Clear();
  EXPECT_EQ(tree.RootCount(), 0);
}

// A report read right to left shows its outline at the window's right edge from the start.
TEST_F(PreviewForm, ARightToLeftReportShowsItsOutlineAtTheRightEdge) {
  prepared.report->PreviewOptions()->SetRTLPreview(true);
  prepared.report->PreviewOptions()->SetOutlineVisible(true);
  TfrxPreviewForm& window = show(2);
  TfrxPreview& preview = *window.Preview();
  ASSERT_TRUE(preview.OutlineVisible());
  const ui::TTreeView& tree = *preview.OutlineTree();
  EXPECT_GT(tree.Left(), preview.Workspace()->Left());
  EXPECT_EQ(tree.Left() + tree.Width(), preview.ClientWidth());
}

// Right to left the window is mirrored: the tool bar starts at the right edge, the outline
// stands at the preview's right edge, the page count stands left of the page box, and all
// of it stays so when the count widens, the outline is shown again or Init runs again.
TEST_F(PreviewForm, RightToLeftTheWindowIsMirrored) {
  struct Direction {
    Direction() { ui::SetApplicationBiDiMode(ui::bdRightToLeft); }
    ~Direction() { ui::SetApplicationBiDiMode(ui::bdLeftToRight); }
  } rightToLeft;
  prepared.report->PreviewOptions()->SetOutlineVisible(true);
  TfrxPreviewForm& window = show(9);
  TfrxPreview& preview = *window.Preview();
  const ui::TControl& print = *window.ToolButton(u"PrintB");
  const ui::TControl& first = *window.ToolButton(u"FirstB");
  const ui::TControl& sep4 = *window.ToolButton(u"Sep4");
  const ui::TControl& pageE = window.PageE();
  const ui::TControl& of = *window.ToolButton(u"OfNL");
  const ui::TTreeView& tree = *preview.OutlineTree();
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(print.Left() + print.Width(), window.ToolBar().Width() - ui::TToolBar::kBorder);
    EXPECT_LT(first.Left(), print.Left());
    ASSERT_TRUE(preview.OutlineVisible());
    EXPECT_EQ(tree.Left() + tree.Width(), preview.ClientWidth());
    EXPECT_GT(tree.Left(), preview.Workspace()->Left());
    EXPECT_EQ(of.Left(), 4);
    EXPECT_LE(of.Left() + of.Width(), pageE.Left());
    EXPECT_EQ(pageE.Left() + pageE.Width(), sep4.Width() - 2);
  };
  check("shown");
  EXPECT_EQ(window.StatusText(), u"Page 1 of 9");
  preview.AddPage();
  ASSERT_EQ(preview.PageCount(), 10);
  check("count widened");
  preview.SetOutlineVisible(false);
  preview.SetOutlineVisible(true);
  check("outline shown again");
  window.Init(prepared.report.get());
  check("bound again");
}

// Closing the window fires the report's OnClosePreview with the window; a modeless window
// is freed on close.
TEST_F(PreviewForm, ClosingFiresOnClosePreviewAndFreesAModelessWindow) {
  TfrxPreviewForm& window = show(1);
  EXPECT_TRUE(window.FreeOnClose());
  EXPECT_FALSE(window.IsClosing());
  rtl::TObject* sender = nullptr;
  bool closing = false;
  prepared.report->OnClosePreview = [&](rtl::TObject* from) {
    sender = from;
    closing = window.IsClosing();
  };
  const std::uint64_t id = window.ObjectId();
  ui::TInputDriver(window).Key(ui::VK_ESCAPE);
  rtl::TMessageLoop::Current()->ProcessMessages();
  form = nullptr;
  EXPECT_EQ(sender, &window);
  EXPECT_TRUE(closing);
  EXPECT_EQ(rtl::TObject::FindLiveObject(id), nullptr);
}

// A right-button release over the pages pops the window's menu: the designed items, then
// the tool bar's commands by their hints up to the second separator.
TEST_F(PreviewForm, TheRightButtonMenuRepeatsTheToolBarsCommands) {
  prepared.report->PreviewOptions()->SetButtons({pbPrint, pbLoad, pbSave, pbFind, pbZoom, pbNavigator, pbOutline});
  TfrxPreviewForm& window = show(3);
  TfrxPreview& preview = *window.Preview();
  const graphics::TPoint at = preview.Workspace()->ClientToForm({200, 200});
  window.DispatchMouseDown(rtl::mbRight, {rtl::ssRight}, at.X, at.Y);
  window.DispatchMouseUp(rtl::mbRight, {}, at.X, at.Y);
  ui::TPopupMenu& menu = window.RightMenu();
  EXPECT_EQ(menu.PopupCount(), 1);
  std::vector<String> captions;
  for (int i = 0; i < menu.Items()->Count(); ++i) {
    if (menu.Items()->Items(i)->Visible()) captions.push_back(menu.Items()->Items(i)->Caption());
  }
  // Copy and paste need pbCopy and pbPaste; the drill-down items a drill-down group.
  const std::vector<String> expected{u"Print", u"Open", u"Save", u"Find", u"-", u"Zoom In", u"Zoom Out", u"Full Screen"};
  EXPECT_EQ(captions, expected);
  preview.SetPageNo(3);
  menu.Items()->Find(u"Zoom In")->Click();
  EXPECT_DOUBLE_EQ(preview.Zoom(), 1.25);
  EXPECT_EQ(preview.PageNo(), 3);
  // While nothing can be printed the repeated item is disabled with its button.
  preview.Clear();
  window.Init(prepared.report.get());
  EXPECT_FALSE(menu.Items()->Find(u"Print")->Enabled());
  EXPECT_FALSE(window.ToolButton(u"PrintB")->Enabled());
  EXPECT_TRUE(menu.Items()->Find(u"Open")->Enabled());
}

// Ctrl+C and Ctrl+V in the window copy and paste the selection, under the rules of the
// right-button menu: the copy and paste buttons, preview editing, and a selection.
TEST_F(PreviewForm, CtrlCAndCtrlVCopyAndPasteTheSelection) {
  prepared.header->SetBounds(0, 0, 718, 200);
  prepared.AddMemoGrid();
  prepared.AllowEditing({pbCopy, pbPaste});
  TfrxPreviewForm& window = show(1);
  TfrxPreview& preview = *window.Preview();
  ui::TInputDriver keys(window);
  ui::Clipboard().SetAsText(u"before");
  keys.Key('C', {rtl::ssCtrl});
  EXPECT_EQ(ui::Clipboard().AsText(), u"before");

  TfrxReportPage& page = *prepared.Pages().GetPage(0);
  auto* a = dynamic_cast<TfrxMemoView*>(page.FindObject(u"A"));
  auto* b = dynamic_cast<TfrxMemoView*>(page.FindObject(u"B"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  preview.SelectionList().Add(b);
  preview.SelectionList().Add(a);
  keys.Key('C', {rtl::ssCtrl});
  EXPECT_EQ(ui::Clipboard().AsText(), u"A\tB");
  ui::Clipboard().SetAsText(u"1\t2");
  keys.Key('V', {rtl::ssCtrl});
  EXPECT_EQ(a->Text(), u"1\r\n");
  EXPECT_EQ(b->Text(), u"2\r\n");

  // Without preview editing the shortcuts do nothing.
  prepared.report->PreviewOptions()->SetAllowPreviewEdit(false);
  ui::Clipboard().SetAsText(u"after");
  keys.Key('C', {rtl::ssCtrl});
  EXPECT_EQ(ui::Clipboard().AsText(), u"after");
}

// Hints of the tool bar in the window; the status bar's panels share what panel 0 leaves.
TEST_F(PreviewForm, ToolButtonsShowTheirHintsAndTheStatusPanelsShareTheWidth) {
  TfrxPreviewForm& window = show(3);
  ui::TControl& last = *window.ToolButton(u"LastB");
  const graphics::TPoint at = last.ClientToForm({5, 5});
  std::uint64_t now = 1000;
  rtl::TMessageLoop::Current()->SetClock([&now] { return now; });
  window.DispatchMouseMove({}, at.X, at.Y);
  now += app.HintPause();
  app.ProcessMessages();
  rtl::TMessageLoop::Current()->SetClock(nullptr);
  EXPECT_EQ(app.Hint(), u"Last Page");
  EXPECT_EQ(window.StatusBar().Panels(0).Width(), 200);
  const Integer rest = window.ClientWidth() - 200;
  EXPECT_EQ(window.StatusBar().Panels(1).Width(), (rest + 1) / 2);
  window.Preview()->Last();
  EXPECT_EQ(window.StatusText(), u"Page 3 of 3");
  EXPECT_EQ(dynamic_cast<ui::TLabel*>(window.ToolButton(u"OfNL"))->Caption(), u"of 3");
  EXPECT_EQ(window.PageE().Text(), u"3");
  // The splitter, 4 pixels wide, comes with the outline and drags its width.
  window.Preview()->SetOutlineVisible(true);
  ui::TSplitter& splitter = *window.Preview()->Splitter();
  ASSERT_TRUE(splitter.Visible());
  EXPECT_EQ(splitter.Width(), 4);
  EXPECT_EQ(splitter.Pane(), window.Preview()->OutlineTree());
  const graphics::TPoint grip = splitter.ClientToForm({1, 50});
  window.DispatchMouseDown(rtl::mbLeft, {rtl::ssLeft}, grip.X, grip.Y);
  window.DispatchMouseMove({rtl::ssLeft}, grip.X + 60, grip.Y);
  window.DispatchMouseUp(rtl::mbLeft, {}, grip.X + 60, grip.Y);
  EXPECT_EQ(window.Preview()->OutlineTree()->Width(), 180);
  EXPECT_EQ(window.Preview()->Workspace()->Left(), 184);
}

// Halves go to the even neighbour, as everywhere in the report engine: the status panels'
// shares of the width beside the page panel and the zoom the box shows.
TEST_F(PreviewForm, StatusPanelSharesAndTheShownZoomRoundHalvesToEven) {
  TfrxPreviewForm& window = show();
  struct WidthCase {
    Integer width;
    Integer share;
  };
  // Beside the 200-pixel page panel: 619 pixels give 309.5 each, 621 give 310.5, 623 give 311.5.
  for (const WidthCase c : {WidthCase{819, 310}, WidthCase{821, 310}, WidthCase{823, 312}}) {
    window.SetBounds(window.Left(), window.Top(), c.width, window.Height());
    EXPECT_EQ(window.StatusBar().Panels(1).Width(), c.share) << c.width;
    EXPECT_EQ(window.StatusBar().Panels(2).Width(), c.share) << c.width;
  }
  struct ZoomCase {
    const char16_t* typed;
    Extended zoom;
    const char16_t* shown;
  };
  for (const ZoomCase c : {ZoomCase{u"62.5%", 0.625, u"62%"}, ZoomCase{u"87.5 %", 0.875, u"88%"},
                           ZoomCase{u"112,5%", 1.125, u"112%"}, ZoomCase{u"150 %", 1.5, u"150%"}}) {
    window.ZoomCB().SetText(c.typed);
    window.ZoomCBClick();
    EXPECT_DOUBLE_EQ(window.Preview()->Zoom(), c.zoom) << rtl::StringToUTF8(c.typed);
    EXPECT_EQ(window.ZoomCB().Text(), c.shown) << rtl::StringToUTF8(c.typed);
  }
  // The box's two modes show the zoom they chose.
  window.ZoomCB().SetItemIndex(7);
  window.ZoomCBClick();
  EXPECT_EQ(window.Preview()->ZoomMode(), zmWholePage);
  const auto percent = static_cast<Integer>(rtl::Round(window.Preview()->Zoom() * 100));
  EXPECT_EQ(window.ZoomCB().Text(), rtl::IntToStr(percent) + u"%");
}

// A zoom typed far beyond what page rectangles can hold is held to the largest that fits,
// also in a window without pages, where no layout runs, and the box shows that zoom.
TEST_F(PreviewForm, AZoomTypedFarTooLargeIsHeldAndShown) {
  TfrxPreviewForm empty(nullptr);
  for (TfrxPreviewForm* window : {&empty, &show()}) {
    window->ZoomCB().SetText(u"1e30%");
    window->ZoomCBClick();
    const Extended zoom = window->Preview()->Zoom();
    EXPECT_GT(zoom, 1);
    EXPECT_LT(zoom, Extended{INT_MAX});
    EXPECT_EQ(window->ZoomCB().Text(), rtl::IntToStr(rtl::Round(zoom * 100)) + u"%");
  }
  // So is the zoom a report's preview options give, before the report has pages.
  PreparedReport unprepared;
  unprepared.report->PreviewOptions()->SetZoom(1e30);
  TfrxPreviewForm window(nullptr);
  window.Init(unprepared.report.get());
  EXPECT_LT(window.Preview()->Zoom(), Extended{INT_MAX});
  window.ZoomCB().SetItemIndex(7);
  window.ZoomCBClick();
  EXPECT_EQ(window.ZoomCB().Text(), rtl::IntToStr(rtl::Round(window.Preview()->Zoom() * 100)) + u"%");
}

// The window is laid out at 96 pixels per inch and scaled to the screen's when a report
// comes into it, once however often it does.
TEST_F(PreviewForm, TheWindowIsScaledToTheScreensPixelsPerInchOnce) {
  ui::SetScreenPixelsPerInch(144);
  prepared.Run(3, 1);
  TfrxPreviewForm window(nullptr);
  const graphics::TRect designed = window.BoundsRect();
  window.Init(prepared.report.get());
  window.Init(prepared.report.get());
  ui::SetScreenPixelsPerInch(96);
  // 819 x 622 at 96 pixels per inch, rounded half away from zero.
  EXPECT_EQ(window.Width(), ((designed.Right - designed.Left) * 3 + 1) / 2);
  EXPECT_EQ(window.Height(), ((designed.Bottom - designed.Top) * 3 + 1) / 2);
}

// The status bar is 24 pixels high on a display finer than 96 pixels per inch, else the
// bar's own height; the window's preview has no border of its own, a preview placed by an
// application has a sunken one with its panes inside.
TEST_F(PreviewForm, TheStatusBarGrowsAboveNinetySixDpiAndThePreviewBorderHoldsItsPanes) {
  struct Case {
    Integer dpi;
    Integer height;
  };
  for (const Case c : {Case{96, 19}, Case{120, 24}}) {
    ui::SetScreenPixelsPerInch(c.dpi);
    TfrxPreviewForm window(nullptr);
    EXPECT_EQ(window.StatusBar().Height(), c.height) << c.dpi;
    EXPECT_EQ(window.Preview()->BorderStyle(), ui::bsNone);
    EXPECT_EQ(window.Preview()->Workspace()->Left(), 0);
  }
  ui::SetScreenPixelsPerInch(96);

  TfrxPreview placed(nullptr);
  placed.SetBounds(0, 0, 300, 200);
  EXPECT_EQ(placed.BorderStyle(), ui::bsSingle);
  EXPECT_EQ(placed.Workspace()->BoundsRect(), (graphics::TRect{2, 2, 298, 198}));
  graphics::TBitmap shot;
  shot.SetPixelFormat(graphics::pf24bit);
  shot.SetSize(300, 200);
  placed.PaintTo(shot.Canvas());
  EXPECT_EQ(shot.Canvas().Pixels(0, 100), graphics::ColorToRGB(graphics::clBtnShadow));
  EXPECT_EQ(shot.Canvas().Pixels(1, 100), graphics::ColorToRGB(graphics::cl3DDkShadow));
  EXPECT_EQ(shot.Canvas().Pixels(299, 100), graphics::ColorToRGB(graphics::clBtnHighlight));
  placed.SetBorderStyle(ui::bsNone);
  EXPECT_EQ(placed.Workspace()->BoundsRect(), (graphics::TRect{0, 0, 300, 200}));
}

// Minimizing a modal preview takes the program's main window down with it, and the program
// coming back brings both back with the preview in front; a modeless preview goes down alone.
TEST_F(PreviewForm, AModalPreviewMinimizesWithTheMainWindowAndComesBackInFront) {
  app.CreateForm(ui::TForm::StaticClass());
  ui::TCustomForm* mainForm = app.MainForm();
  ASSERT_NE(mainForm, nullptr);
  mainForm->Show();
  prepared.Run(2, 1);
  prepared.report->PreviewOptions()->SetModal(true);
  std::vector<ui::TWindowState> states;
  bool inFront = false;
  app.Loop().Post([&] {
    auto* window = dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->Modal());
    window->DispatchSystemCommand(ui::scMinimize);
    states = {mainForm->WindowState(), window->WindowState()};
    app.DispatchActivate();
    states.push_back(mainForm->WindowState());
    states.push_back(window->WindowState());
    inFront = ui::Screen().ActiveForm() == window;
    window->Close();
  });
  prepared.report->ShowPreparedReport();
  EXPECT_EQ(states, (std::vector<ui::TWindowState>{ui::wsMinimized, ui::wsMinimized, ui::wsNormal, ui::wsNormal}));
  EXPECT_TRUE(inFront);

  TfrxPreviewForm* modeless = prepared.ShowModeless();
  ASSERT_NE(modeless, nullptr);
  modeless->DispatchSystemCommand(ui::scMinimize);
  EXPECT_EQ(modeless->WindowState(), ui::wsMinimized);
  EXPECT_EQ(mainForm->WindowState(), ui::wsNormal);
  // With the main window up, the program coming back changes nothing.
  app.DispatchActivate();
  EXPECT_EQ(modeless->WindowState(), ui::wsMinimized);
  rtl::TObject::Free(modeless);
}

// A modeless window still open when the program ends is freed with the application (the leak
// checker sees it otherwise), also after its report has gone.
TEST_F(PreviewForm, AModelessWindowLeftOpenGoesWithTheApplication) {
  prepared.Run(2, 1);
  TfrxPreviewForm* modeless = prepared.ShowModeless();
  ASSERT_NE(modeless, nullptr);
  EXPECT_EQ(modeless->Owner(), &app);
}

// The page-settings dialog over the current page of a shown report, run by a posted step.
class PageSettings : public PreviewForm {
 protected:
  void SetUp() override {
    folder = rtl::CreateTempFolder(String(), u"velmora-pagesettings-") + u"/";
    prepared.report->SetIniFile(folder + u"settings.ini");
    prepared.design->SetPaperSize(9);  // A4, 210 x 297 mm
  }
  void TearDown() override {
    DeleteFolderTree(folder);
    PreviewForm::TearDown();
  }
  void useInches() {
    auto ini = prepared.report->GetIniFile();
    ini->WriteInteger(u"Form5.TfrxDesignerForm", u"Units", duInches);
    ini->UpdateFile();
  }
  // Opens the dialog, lets step work on it, and answers what the preview's first page is.
  TfrxReportPage* run(const std::function<void(TfrxPageSettingsForm&)>& step) {
    app.Loop().Post([&] {
      auto* dialog = dynamic_cast<TfrxPageSettingsForm*>(ui::Screen().ActiveForm());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->Owner(), &app);
      step(*dialog);
    });
    form->Preview()->PageSetupDlg();
    return prepared.Pages().GetPage(0);
  }

  String folder;
};

TEST_F(PageSettings, InchesShowAndOKWithoutEditsKeepsTheMillimetres) {
  useInches();
  show(1);
  String shown;
  TfrxReportPage* page = run([&](TfrxPageSettingsForm& dialog) {
    shown = dialog.WidthE().Text();
    EXPECT_EQ(dialog.SizeCB().ItemIndex(), GetPrinters().Printer()->PaperIndex(9));
    dialog.OKB().Click();
  });
  EXPECT_EQ(shown, u"8.27");
  EXPECT_DOUBLE_EQ(page->PaperWidth(), 210);
  EXPECT_DOUBLE_EQ(page->LeftMargin(), 10);
}

TEST_F(PageSettings, CustomThenLandscapeExchangesAndATypedWidthSelectsCustom) {
  show(1);
  String typedSelects;
  String width;
  String height;
  std::vector<bool> pictures;
  run([&](TfrxPageSettingsForm& dialog) {
    // The upright sheet shows beside a portrait page, the lying one once landscape is chosen.
    pictures = {dialog.PortraitImg().Visible(), dialog.LandscapeImg().Visible()};
    EXPECT_LT(dialog.PortraitImg().Width(), dialog.PortraitImg().Height());
    EXPECT_GT(dialog.LandscapeImg().Width(), dialog.LandscapeImg().Height());
    dialog.WidthE().SetText(u"15");
    typedSelects = dialog.SizeCB().Text();
    dialog.HeightE().SetText(u"25");
    ui::TInputDriver(dialog).Click(dialog.LandscapeRB());
    pictures.push_back(dialog.PortraitImg().Visible());
    pictures.push_back(dialog.LandscapeImg().Visible());
    width = dialog.WidthE().Text();
    height = dialog.HeightE().Text();
    dialog.CancelB().Click();
  });
  EXPECT_EQ(pictures, (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(typedSelects, u"Custom");
  EXPECT_EQ(width, u"25");
  EXPECT_EQ(height, u"15");
  // Cancel changed nothing.
  TfrxReportPage* page = prepared.Pages().GetPage(0);
  EXPECT_DOUBLE_EQ(page->PaperWidth(), 210);
  EXPECT_EQ(page->Orientation(), poPortrait);
}

// A size typed so far that is no number yet: turning a size of the user's own exchanges the
// texts as typed (OK then names the field), and a listed paper brings its own size.
TEST_F(PageSettings, ASizeThatIsNoNumberYetTurnsAsTypedOrGivesWayToAListedPaper) {
  show(1);
  std::vector<String> seen;
  run([&](TfrxPageSettingsForm& dialog) {
    dialog.WidthE().SetText(u"abc");
    ui::TInputDriver(dialog).Click(dialog.LandscapeRB());
    seen.push_back(dialog.SizeCB().Text());
    seen.push_back(dialog.WidthE().Text());
    seen.push_back(dialog.HeightE().Text());
    ui::TInputDriver(dialog).Click(dialog.PortraitRB());
    seen.push_back(dialog.WidthE().Text());
    seen.push_back(dialog.HeightE().Text());
    dialog.HeightE().SetText(u"x1");
    dialog.SizeCB().SetItemIndex(GetPrinters().Printer()->PaperIndex(9));
    dialog.SizeCB().OnChange(&dialog.SizeCB());
    seen.push_back(dialog.WidthE().Text());
    seen.push_back(dialog.HeightE().Text());
    dialog.CancelB().Click();
  });
  EXPECT_EQ(seen, (std::vector<String>{u"Custom", u"29.70", u"abc", u"abc", u"29.70", u"21", u"29.70"}));
  TfrxReportPage* page = prepared.Pages().GetPage(0);
  EXPECT_DOUBLE_EQ(page->PaperWidth(), 210);
  EXPECT_DOUBLE_EQ(page->PaperHeight(), 297);
}

// Every group and label of the dialog is found on it by its name and shows its text; the
// unit labels follow the designer's unit.
TEST_F(PageSettings, GroupsAndLabelsAreFoundByNameWithTheirTexts) {
  useInches();
  show(1);
  struct Case {
    const char16_t* name;
    const char16_t* caption;
  };
  const Case cases[] = {{u"SizeL", u"Size"},       {u"WidthL", u"Width"},   {u"HeightL", u"Height"},
                        {u"OrientationL", u"Orientation"}, {u"MarginsL", u"Margins"}, {u"LeftL", u"Left"},
                        {u"TopL", u"Top"},         {u"RightL", u"Right"},   {u"BottomL", u"Bottom"},
                        {u"OtherL", u"Other"},     {u"UnitL1", u"in"},      {u"UnitL2", u"in"},
                        {u"UnitL3", u"in"},        {u"UnitL4", u"in"},      {u"UnitL5", u"in"},
                        {u"UnitL6", u"in"}};
  run([&](TfrxPageSettingsForm& dialog) {
    for (const Case& c : cases) {
      SCOPED_TRACE(rtl::StringToUTF8(c.name));
      auto* control = dynamic_cast<ui::TControl*>(dialog.FindComponent(c.name));
      // No ASSERT here: the dialog must still be closed below.
      EXPECT_NE(control, nullptr);
      if (control == nullptr) continue;
      EXPECT_EQ(control->Caption(), c.caption);
      EXPECT_TRUE(control->Visible());
    }
    // The width's unit is the one beside the width field; the current page is the default.
    EXPECT_EQ(dialog.FindComponent(u"UnitL1"), &dialog.UnitL1());
    EXPECT_EQ(dialog.ApplyToCurRB().Caption(), u"Apply to the current page");
    EXPECT_TRUE(dialog.ApplyToCurRB().Checked());
    dialog.CancelB().Click();
  });
}

TEST_F(PageSettings, AMarginForTheCurrentPageOrAllPages) {
  show(2);
  TfrxReportPage* page = run([&](TfrxPageSettingsForm& dialog) {
    dialog.MarginLeftE().SetText(u"2,5");
    dialog.OKB().Click();
  });
  EXPECT_DOUBLE_EQ(page->LeftMargin(), 25);
  EXPECT_DOUBLE_EQ(prepared.design->LeftMargin(), 10);
  // All pages: the design page takes it and the report is prepared again.
  bool preparedAgain = false;
  prepared.report->OnBeginDoc = [&](rtl::TObject*) { preparedAgain = true; };
  run([&](TfrxPageSettingsForm& dialog) {
    dialog.MarginTopE().SetText(u"3");
    dialog.ApplyToAllRB().Click();
    dialog.OKB().Click();
  });
  EXPECT_TRUE(preparedAgain);
  // Preparing read the design back: the page is a new object by the same name.
  auto* design = dynamic_cast<TfrxReportPage*>(prepared.report->FindObject(u"Page1"));
  ASSERT_NE(design, nullptr);
  EXPECT_DOUBLE_EQ(design->TopMargin(), 30);
}


// The dialog writes its settings into the page it was opened for, as it closes. With a
// page cache of one page and several pages in view, the window drawn while the dialog is
// open (moved over it, say) would push that page out of the cache.
TEST_F(PageSettings, TheWindowDrawnWhileTheDialogIsOpenKeepsItsPage) {
  prepared.report->PreviewOptions()->SetPagesInCache(1);
  show(4);
  form->Preview()->SetZoom(0.25);
  TfrxReportPage* page = run([&](TfrxPageSettingsForm& dialog) {
    graphics::TBitmap bitmap;
    bitmap.SetPixelFormat(graphics::pf24bit);
    bitmap.SetSize(form->Preview()->Workspace()->Width(), form->Preview()->Workspace()->Height());
    form->Preview()->Workspace()->PaintTo(bitmap.Canvas());
    dialog.MarginLeftE().SetText(u"2,5");
    dialog.OKB().Click();
  });
  EXPECT_DOUBLE_EQ(page->LeftMargin(), 25);
  EXPECT_DOUBLE_EQ(prepared.Pages().GetPage(1)->LeftMargin(), 10);
}

// Prints or exports (as page lines into folder) what the preview shows, with press called
// once the print has passed its second page or the export its third; the output must run
// whole, pages pages.
void OutputWithAPressMidway(TfrxReport& report, TfrxPreview& preview, bool print, const PrintCount& printed,
                            const String& folder, Integer pages, const std::function<void()>& press) {
  bool pressed = false;
  const auto once = [&] {
    if (pressed) return;
    pressed = true;
    press();
  };
  report.OnPrintPage = [&](TfrxReportPage*, Integer) {
    if (printed.pages >= 2) once();
  };
  report.OnProgress = [&](TfrxReport*, TfrxProgressType type, Integer progress) {
    if (type == ptExporting && progress >= 3) once();
  };
  const std::string file = rtl::StringToUTF8(folder) + "orders.txt";
  TfrxPageLinesExport filter(nullptr);
  filter.SetFileName(rtl::UTF8ToString(file));
  filter.SetShowProgress(true);
  const bool done = print ? preview.Print() : preview.Export(&filter);
  report.OnPrintPage = nullptr;
  report.OnProgress = nullptr;
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(done);
  if (print) {
    EXPECT_EQ(printed.pages, pages);
  } else {
    const std::string written = velmora::testing::ReadFileBytes(file);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), pages);
  }
}

// A search draws pages of its own, and the page cache lets go of the oldest: Ctrl+F and F3
// while a print or an export walks the pages would free the page it is drawing. With the
// report's own progress window off, the preview window takes keys meanwhile; both are
// refused like the Find button, and the output runs whole.
TEST_F(PreviewForm, SearchKeysAreRefusedWhileAPrintOrAnExportWalksThePages) {
  PrintCount printed;
  const CountingPrinterSource counter(printed);
  const String folder = rtl::CreateTempFolder(String(), u"velmora-search-") + u"/";
  for (const bool print : {true, false}) {
    for (const bool f3 : {false, true}) {
      SCOPED_TRACE(std::string(print ? "print, " : "export, ") + (f3 ? "F3" : "Ctrl+F"));
      RowPerPage days(120);
      TfrxReport& report = days.report();
      auto* window = ShowForOutput(report);
      ASSERT_NE(window, nullptr);
      TfrxPreview& preview = *window->Preview();
      ui::TInputDriver driver(*window);
      // A search that F3 goes on with from the first page, over every page.
      preview.FindText(u"nowhere", true, false);
      preview.Workspace()->StartSearch(u"nowhere", false, 0);
      printed = PrintCount{};
      bool dialogShown = false;
      OutputWithAPressMidway(report, preview, print, printed, folder, 120, [&] {
        rtl::TMessageLoop::Current()->Post([&] {
          // Answers the search dialog, should it open.
          rtl::TMessageLoop::Current()->Post([&] {
            auto* dialog = dynamic_cast<TfrxSearchDialog*>(ui::Screen().ActiveForm());
            if (dialog == nullptr) return;
            dialogShown = true;
            dialog->TextE().SetText(u"nowhere");
            dialog->TopCB().SetChecked(true);
            ui::TInputDriver(*dialog).Click(dialog->OkB());
          });
          if (f3) driver.Key(ui::VK_F3);
          else driver.Key('F', {rtl::ssCtrl});
        });
      });
      EXPECT_FALSE(dialogShown);
      rtl::TObject::Free(window);
    }
  }
  DeleteFolderTree(folder);
}

// A click on the outline goes to its page, which it reads through the page cache. With a
// cache of one page, a click while a print or an export walks the pages would push out the
// page being written: the outline takes no click meanwhile, and the output runs whole.
TEST_F(PreviewForm, TheOutlineTakesNoClickWhileAPrintOrAnExportWalksThePages) {
  PrintCount printed;
  const CountingPrinterSource counter(printed);
  const String folder = rtl::CreateTempFolder(String(), u"velmora-outline-") + u"/";
  for (const bool print : {true, false}) {
    SCOPED_TRACE(print ? "print" : "export");
    RowPerPage days(40);
    TfrxReport& report = days.report();
    dynamic_cast<TfrxBand&>(*report.FindObject(u"MasterData1")).SetOutlineText(u"'Row'");
    report.PreviewOptions()->SetPagesInCache(1);
    auto* window = ShowForOutput(report);
    ASSERT_NE(window, nullptr);
    TfrxPreview& preview = *window->Preview();
    preview.SetOutlineVisible(true);
    preview.SetPageNo(20);
    ui::TInputDriver driver(*window);
    printed = PrintCount{};
    Integer rows = 0;
    OutputWithAPressMidway(report, preview, print, printed, folder, 40, [&] {
      rtl::TMessageLoop::Current()->Post([&] {
        ui::TTreeView& tree = *preview.OutlineTree();
        rows = tree.RootCount();
        const graphics::TPoint row = tree.ClientToForm({40, 5});
        driver.ClickAt(row.X, row.Y);
      });
    });
    EXPECT_EQ(rows, 40);
    EXPECT_EQ(preview.PageNo(), 20);
    rtl::TObject::Free(window);
  }
  DeleteFolderTree(folder);
}

// An edit box left open over a text while a save writes the pages: a long operation first
// closes it, keeping what was typed, so that Ctrl+Enter meanwhile changes no page under the
// save and the file holds the text the window shows.
TEST_F(PreviewForm, AnEditBoxOpenWhenASaveBeginsIsStoredFirstAndTakesNoKeysMeanwhile) {
  prepared.AddMemoGrid();
  const String folder = rtl::CreateTempFolder(String(), u"velmora-editsave-") + u"/";
  TfrxPreviewForm& window = show(300);
  TfrxPreview& preview = *window.Preview();
  ui::TInputDriver driver(window);
  ui::TMemo* box = openEditBox(window, driver);
  ASSERT_NE(box, nullptr) << "no edit box opened";
  driver.Type(u"zz");
  bool lockedMeanwhile = false;
  bool boxOpenMeanwhile = true;
  afterPasses(5, [&] {
    lockedMeanwhile = preview.Locked();
    boxOpenMeanwhile = box->Visible();
    driver.Type(u"q");
    driver.Key(ui::VK_RETURN, {rtl::ssCtrl});
  });
  preview.SaveToFile(folder + u"all.fp3");
  EXPECT_TRUE(lockedMeanwhile);
  EXPECT_FALSE(boxOpenMeanwhile) << "the edit box stayed open over the save";
  auto& text = dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"A"));
  EXPECT_EQ(text.Text(), u"zz\r\n");
  PreparedReport reader;
  ASSERT_TRUE(reader.Pages().LoadFromFile(folder + u"all.fp3"));
  auto& saved = dynamic_cast<TfrxMemoView&>(*reader.Pages().GetPage(0)->FindObject(u"A"));
  EXPECT_EQ(saved.Text(), u"zz\r\n");
  DeleteFolderTree(folder);
}


// Ctrl+V and Ctrl+C typed in the edit box are the box's, as Esc is: the window's copy and
// paste commands do not take them for the selected objects, which would paste into another
// text than the one being edited, or copy it instead of the box's selection.
TEST_F(PreviewForm, CtrlVAndCtrlCInTheEditBoxLeaveTheSelectedObjectsAlone) {
  prepared.AddMemoGrid();
  prepared.AllowEditing({pbPaste, pbCopy});
  TfrxPreviewForm& window = show(1);
  TfrxPreview& preview = *window.Preview();
  ui::TInputDriver driver(window);
  ui::TMemo* box = openEditBox(window, driver);
  ASSERT_NE(box, nullptr) << "no edit box opened";
  // Another text chosen before, as a rubber band leaves it.
  preview.SelectionList().Clear();
  preview.SelectionList().Add(prepared.Pages().GetPage(0)->FindObject(u"B"));
  ui::Clipboard().SetAsText(u"held");
  driver.Key('V', {rtl::ssCtrl});
  driver.Key('C', {rtl::ssCtrl});
  EXPECT_TRUE(box->Visible());
  EXPECT_EQ(ui::Clipboard().AsText(), u"held");
  auto& b = dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"B"));
  EXPECT_EQ(b.Text(), u"B\r\n");
  // With the box closed the same keys work on the selection.
  driver.Key(ui::VK_ESCAPE);
  ASSERT_FALSE(box->Visible());
  preview.SelectionList().Clear();
  preview.SelectionList().Add(prepared.Pages().GetPage(0)->FindObject(u"B"));
  driver.Key('V', {rtl::ssCtrl});
  EXPECT_EQ(dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"B")).Text(), u"held\r\n");
  ui::Clipboard().Clear();
}

// The window's copy and paste shortcuts leave every focused edit box its keys, not only the
// box over a text: Ctrl+V or Ctrl+C in the page-number box or the zoom box neither pastes
// into the selected text nor copies it, and Ctrl+A there selects the box's text.
TEST_F(PreviewForm, TheCopyAndPasteKeysInThePageAndZoomBoxesAreTheBoxes) {
  prepared.AddMemoGrid();
  prepared.AllowEditing({pbCopy, pbPaste});
  TfrxPreviewForm& window = show(1);
  TfrxPreview& preview = *window.Preview();
  ui::TInputDriver driver(window);
  struct Case {
    const char* name;
    ui::TWinControl* box;
    rtl::Word key;
  };
  const Case cases[] = {
      {"Ctrl+C in the page box", &window.PageE(), 'C'},
      {"Ctrl+C in the zoom box", &window.ZoomCB(), 'C'},
      {"Ctrl+V in the page box", &window.PageE(), 'V'},
      {"Ctrl+V in the zoom box", &window.ZoomCB(), 'V'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    preview.SelectionList().Clear();
    preview.SelectionList().Add(prepared.Pages().GetPage(0)->FindObject(u"B"));
    ui::Clipboard().SetAsText(u"held");
    c.box->SetFocus();
    driver.Key(c.key, {rtl::ssCtrl});
    EXPECT_EQ(ui::Clipboard().AsText(), u"held");
    EXPECT_EQ(dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"B")).Text(), u"B\r\n");
  }
  window.ZoomCB().SetFocus();
  driver.Key('A', {rtl::ssCtrl});
  driver.Type(u"50");
  EXPECT_EQ(window.ZoomCB().Text(), u"50");
  window.PageE().SetFocus();
  driver.Key('A', {rtl::ssCtrl});
  driver.Type(u"1");
  EXPECT_EQ(window.PageE().Text(), u"1");
  ui::Clipboard().Clear();
}

}  // namespace
}  // namespace velmora::report::test
