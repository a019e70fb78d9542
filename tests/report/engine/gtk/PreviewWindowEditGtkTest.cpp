// The preview window with the real pointer and keys: a rubber band selects a text object,
// which the page shows hatched; Ctrl+C puts it on the desktop's clipboard and Ctrl+V pastes
// what xclip put there. While a two-pass report runs, the status bar counts the first pass.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <set>
#include <string>
#include <utility>

#include "platform/rtl/Strings.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Forms.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassMemo.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/report/engine/EngineFixture.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"

namespace velmora::report::test {
namespace {

constexpr Extended kPxPerMm = 3.77953;

using PreviewWindowEditGtkTest = GtkWindowTest;

TEST_F(PreviewWindowEditGtkTest, ARubberBandHatchesTheSelectedMemoAndCtrlCAndCtrlVUseTheClipboard) {
  PreparedReport prepared;
  prepared.header->SetBounds(0, 0, 718, 200);
  prepared.AddMemoGrid();
  prepared.Run(1, 0);
  TfrxPreviewOptions& options = *prepared.report->PreviewOptions();
  options.SetButtons(options.Buttons() + TfrxPreviewButtons{pbSelection, pbCopy, pbPaste});
  options.SetAllowPreviewEdit(true);
  auto* form = prepared.ShowModeless(u"Editing");
  ASSERT_NE(form, nullptr);
  TfrxPreview& preview = *form->Preview();
  preview.SetZoom(1);
  preview.SetPageNo(1);
  ASSERT_EQ(drive("xdotool search --sync --name '^Editing$' windowfocus --sync"), 0);
  runUntil([] { return false; }, 300);
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  // A point of the page header in the window, and as xdotool's argument.
  const auto formAt = [&](Extended x, Extended y) {
    const graphics::TRect r = ws.PageList().GetPageBounds(0, ws.Width() - 16, 1, false);
    return ws.ClientToForm({r.Left - ws.HorzPosition() + static_cast<Integer>(10 * kPxPerMm + x),
                            r.Top - ws.VertPosition() + static_cast<Integer>(10 * kPxPerMm + y)});
  };
  const auto arg = [&](Extended x, Extended y) {
    const graphics::TPoint p = formAt(x, y);
    return std::to_string(p.X) + " " + std::to_string(p.Y);
  };
  // Two neighbouring pixels inside a memo, clear of its text: one falls on a hatched cell.
  const auto pair = [&](const Screenshot& shot, Extended left, Extended top) {
    const graphics::TPoint p = formAt(left + 70, top + 22);
    return std::set<std::string>{shot.At(p), shot.At({p.X + 1, p.Y})};
  };
  const std::string window = "xdotool search --name '^Editing$' ";

  // Shift and the left button from above A's top left corner to below its bottom right.
  ASSERT_EQ(drive(window + "mousemove --window %1 " + arg(240, 0) + " keydown shift mousedown 1 mousemove --window %1 " +
                  arg(300, 20) + " mousemove --window %1 " + arg(360, 40) + " mouseup 1 keyup shift"),
            0);
  ASSERT_TRUE(runUntil([&] { return preview.SelectionList().Count() == 1; }, 3000)) << preview.SelectionList().Count();
  runUntil([] { return false; }, 400);
  GtkWidget* shown = shownWindow("Editing");
  ASSERT_NE(shown, nullptr);
  {
    const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/preview-selection-highlight.png", shown);
    EXPECT_EQ(pair(shot, 250, 5), (std::set<std::string>{"A6CAF0", "FFFFFF"}));
    const std::pair<Extended, Extended> others[] = {{400, 5}, {250, 50}, {400, 50}};
    for (const auto& [left, top] : others)
      EXPECT_EQ(pair(shot, left, top), std::set<std::string>{"FFFFFF"}) << left << "," << top;
    // Nothing of the text beyond A's one letter.
    const graphics::TPoint text = formAt(250, 5);
    EXPECT_FALSE(shot.DarkIn({text.X + 16, text.Y + 4, text.X + 44, text.Y + 20}));
  }

  ASSERT_EQ(drive("xdotool key ctrl+c"), 0);
  EXPECT_TRUE(runUntil([&] { return run("xclip -o -selection clipboard").output == "A"; }, 3000));

  ASSERT_EQ(run("printf 'Pasted' | xclip -i -selection clipboard >/dev/null 2>&1").exitCode, 0);
  ASSERT_TRUE(runUntil([&] { return run("xclip -o -selection clipboard").output == "Pasted"; }, 3000));
  ASSERT_EQ(drive("xdotool key ctrl+v"), 0);
  auto& a = dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"A"));
  EXPECT_TRUE(runUntil([&] { return a.Text() == u"Pasted\r\n"; }, 3000)) << rtl::StringToUTF8(a.Text());
  runUntil([] { return false; }, 400);
  {
    // The page shows the pasted text, still hatched as selected.
    const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/preview-pasted.png", shown);
    const graphics::TPoint text = formAt(250, 5);
    EXPECT_TRUE(shot.DarkIn({text.X + 16, text.Y + 4, text.X + 44, text.Y + 20}));
    EXPECT_EQ(pair(shot, 250, 5), (std::set<std::string>{"A6CAF0", "FFFFFF"}));
  }

  // A click beside the objects clears the selection and the hatching with it.
  ASSERT_EQ(drive(window + "mousemove --window %1 " + arg(600, 150) + " click 1"), 0);
  ASSERT_TRUE(runUntil([&] { return preview.SelectionList().Count() == 0; }, 3000));
  runUntil([] { return false; }, 400);
  const Screenshot cleared(std::string(VELMORA_SCREENSHOT_DIR) + "/preview-selection-cleared.png", shown);
  EXPECT_EQ(pair(cleared, 250, 5), std::set<std::string>{"FFFFFF"});
  // Give the clipboard back, which ends the xclip holding it.
  ui::Clipboard().SetAsText(u"done");
}

// A report of `pages` pages, each a title band with one text.
std::unique_ptr<TfrxReport> PagesReport(const String& name, Integer pages) {
  auto report = std::make_unique<TfrxReport>(nullptr);
  report->EngineOptions()->SetNewSilentMode(simSilent);
  report->ReportOptions()->SetName(name);
  for (Integer p = 1; p <= pages; ++p) {
    auto* page = new TfrxReportPage(report.get());
    page->SetName(u"Page" + IntToStr(p));
    auto* title = new TfrxReportTitle(page);
    title->SetName(u"Title" + IntToStr(p));
    title->SetBounds(0, 0, 700, 60);
    auto* memo = new TfrxMemoView(title);
    memo->SetName(u"Memo" + IntToStr(p));
    memo->SetBounds(20, 10, 200, 30);
    memo->SetText(u"Page " + IntToStr(p));
  }
  return report;
}

// While the first pass runs, the window's status bar shows "First pass: page " and the
// count. The report's progress handler, which runs between pages, lets the window paint
// and takes the screenshot then.
TEST_F(PreviewWindowEditGtkTest, TheStatusBarCountsTheFirstPassOfATwoPassReport) {
  InstallEngineForTests();
  std::unique_ptr<TfrxReport> report = PagesReport(u"Two passes", 8);
  report->EngineOptions()->SetDoublePass(true);
  report->PreviewOptions()->SetModal(false);
  TfrxPreviewForm* form = nullptr;
  std::string firstPassText;
  bool firstPassShown = false;
  const auto statusPanel = [&] {
    ui::TStatusBar& status = form->StatusBar();
    const graphics::TRect panel = status.PanelRect(0);
    const graphics::TPoint at = status.ClientToForm({panel.Left, panel.Top});
    // Right of where "Page n of n" ends, inside panel 0.
    return graphics::TRect{at.X + 68, at.Y + 2, at.X + 190, at.Y + panel.Bottom - panel.Top - 2};
  };
  // The panel's sunken frame: the status bar is on the screen.
  const auto statusPainted = [&](const Screenshot& shot) {
    ui::TStatusBar& status = form->StatusBar();
    const graphics::TRect panel = status.PanelRect(0);
    const graphics::TPoint at = status.ClientToForm({panel.Left, panel.Top});
    return shot.At({at.X, at.Y + 5}) == hex(graphics::clBtnShadow);
  };
  report->OnProgress = [&](TfrxReport* sender, TfrxProgressType type, Integer) {
    if (!firstPassText.empty() || type != ptRunning || sender->Engine()->FinalPass()) return;
    form = dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm());
    GtkWidget* shown = shownWindow("Two passes");
    if (form == nullptr || shown == nullptr || !form->StatusText().starts_with(u"First pass: page ")) return;
    firstPassText = rtl::StringToUTF8(form->StatusText());
    // The window was only just mapped: the loop turns a while so that it is painted.
    EXPECT_EQ(drive("xdotool search --sync --onlyvisible --name '^Two passes$' windowfocus --sync"), 0);
    runUntil([] { return false; }, 500);
    const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/preview-first-pass.png", shown);
    firstPassShown = statusPainted(shot) && shot.DarkIn(statusPanel());
  };
  report->ShowReport();
  if (form == nullptr) form = dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm());
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(runUntil([&] { return !form->Preview()->Running() && form->StatusText() == u"Page 1 of 8"; }, 20000))
      << rtl::StringToUTF8(form->StatusText());
  EXPECT_TRUE(firstPassText.starts_with("First pass: page  ")) << firstPassText;
  EXPECT_TRUE(firstPassShown);
  // The final text is shorter: the same part of the panel is empty now.
  runUntil([] { return false; }, 400);
  const Screenshot after(std::string(VELMORA_SCREENSHOT_DIR) + "/preview-after-passes.png", shownWindow("Two passes"));
  EXPECT_TRUE(statusPainted(after));
  EXPECT_FALSE(after.DarkIn(statusPanel()));
  report->OnProgress = nullptr;
}

}  // namespace
}  // namespace velmora::report::test
