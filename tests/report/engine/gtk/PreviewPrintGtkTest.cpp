// The preview window on a virtual display, driven with xdotool: keys pressed while a print
// walks the pages, with the print scheduler of tests/support/cupsserver.sh behind it,
// and Esc in the edit box that Alt+click opens over a text.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/ExtCtrls.h"
#include "report/core/frxPrinter.h"
#include "report/engine/frxPageSettingsForm.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/report/engine/EngineFixture.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"
#include "tests/support/CupsServer.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using velmora::testing::CupsServerSuite;

// Turns the display's events directly (inside a long loop the loop's timers wait) until done
// or the time is up.
bool holdUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done() && std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return done();
}

class PreviewPrintGtkTest : public CupsServerSuite<GtkWindowTest> {
 protected:
  void SetUp() override {
    GtkWindowTest::SetUp();
    VELMORA_REQUIRE_CUPS(*server_);
    RegisterSchedulerPrinters();
  }
  void TearDown() override {
    RegisterPrinterSource({});
    GtkWindowTest::TearDown();
  }
  // Every job the scheduler has had, finished ones included.
  static std::string jobs() { return server_->Run("lpstat -W all -o").output; }
};

// A print from the window of a 200-page report: Esc, or a click on the message's Cancel,
// while the print walks the pages prints nothing and says so; the window keeps all 200
// pages, and Esc closes it once the print has stopped. Left alone the print sends one job.
TEST_F(PreviewPrintGtkTest, CancelOrEscWhileAPrintWalksThePagesPrintsNothing) {
  struct Press {
    const char* name;
    bool closes;
  };
  for (const Press press : {Press{"Esc", true}, Press{"Cancel", false}}) {
    SCOPED_TRACE(press.name);
    RowPerPage days(200);
    TfrxReport& report = days.report();
    report.PrintOptions()->SetPrinter(u"VelmoraPDF");
    report.ReportOptions()->SetName(u"Day orders");
    auto* form = ShowForOutput(report);
    ASSERT_NE(form, nullptr);
    const std::uint64_t id = form->ObjectId();
    TfrxPreview& preview = *form->Preview();
    ASSERT_EQ(drive("xdotool search --sync --onlyvisible --name '^Day orders$' windowfocus --sync"), 0);
    runUntil([] { return false; }, 300);
    const std::string before = jobs();

    Integer drawn = 0;
    Integer drawnWhenPressed = 0;
    bool pressed = false;
    report.OnPrintPage = [&](TfrxReportPage*, Integer) { ++drawn; };
    rtl::TLoopTimer during;
    during.SetInterval(1);
    during.OnTimer = [&](rtl::TObject*) {
      if (pressed || drawn < 20) return;
      pressed = true;
      drawnWhenPressed = drawn;
      // Through the input device: a key sent to the window itself finds it gone on the
      // release once the press has closed it.
      std::string command = "xdotool search --name '^Day orders$' windowfocus --sync && xdotool key Escape";
      if (!press.closes) {
        const graphics::TPoint cancel = preview.CancelButton()->ClientToForm({37, 12});
        command = "xdotool search --name '^Day orders$' mousemove --window %1 " + std::to_string(cancel.X) + " " +
                  std::to_string(cancel.Y) + " click 1";
      }
      EXPECT_EQ(velmora::testing::RunCommand(command).exitCode, 0);
      // Long enough for the key or the click to reach the window.
      holdUntil([] { return false; }, std::chrono::milliseconds(400));
    };
    // The print says it was cancelled in a box of its own; the user takes it with Enter. The
    // timer runs inside the box's loop.
    std::string told;
    ui::TTimer taker(nullptr);
    taker.SetInterval(50);
    taker.OnTimer = [&](rtl::TObject*) {
      GtkWidget* box = toplevel("Information");
      if (!told.empty() || box == nullptr || !GTK_IS_MESSAGE_DIALOG(box)) return;
      gchar* text = nullptr;
      g_object_get(box, "text", &text, nullptr);
      told = text != nullptr ? text : "?";
      g_free(text);
      EXPECT_EQ(velmora::testing::RunCommand(
                    "xdotool search --name '^Information$' windowfocus --sync && xdotool key Return")
                    .exitCode,
                0);
    };
    const bool printed = preview.Print();
    during.SetEnabled(false);
    taker.SetEnabled(false);
    ASSERT_TRUE(pressed) << "the print drew no page";
    EXPECT_EQ(told, "Printing was cancelled: nothing was printed.");
    EXPECT_LT(drawnWhenPressed, 200);
    EXPECT_LT(drawn, 200);
    EXPECT_FALSE(printed);
    EXPECT_EQ(report.PreviewPages()->GetCount(), 200);
    EXPECT_EQ(server_->Run("lpstat -o").output, "");
    EXPECT_EQ(jobs(), before);
    runUntil([&] { return rtl::TObject::FindLiveObject(id) == nullptr; }, press.closes ? 3000 : 300);
    EXPECT_EQ(rtl::TObject::FindLiveObject(id) == nullptr, press.closes);
    if (press.closes) continue;
    // Left alone the same print sends its job.
    EXPECT_TRUE(preview.Print());
    EXPECT_EQ(server_->Pdfs(1).size(), 1u);
    EXPECT_NE(jobs(), before);
    rtl::TObject::Free(form);
  }
}

// Esc or a click on Cancel around the moment the finished document goes to the scheduler.
// Pressed while the last page is drawn, the print stops: no job, the box, False. Pressed once
// the document was handed over, the whole report is printed, and the print says so: one job
// of every page, no box, True; Esc still closes the window afterwards.
TEST_F(PreviewPrintGtkTest, APressAroundTheHandOverEitherStopsThePrintOrLetsItSayItPrinted) {
  constexpr Integer kPages = 30;
  struct Case {
    const char* name;
    bool esc;
    bool afterHandOver;
  };
  const Case cases[] = {
      {"Esc as the last page is drawn", true, false},
      {"Cancel as the last page is drawn", false, false},
      {"Esc once the document is handed over", true, true},
      {"Cancel once the document is handed over", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowPerPage days(kPages);
    TfrxReport& report = days.report();
    report.PrintOptions()->SetPrinter(u"VelmoraPDF");
    report.ReportOptions()->SetName(u"Day orders");
    auto* form = ShowForOutput(report);
    ASSERT_NE(form, nullptr);
    const std::uint64_t id = form->ObjectId();
    TfrxPreview& preview = *form->Preview();
    ASSERT_EQ(drive("xdotool search --sync --onlyvisible --name '^Day orders$' windowfocus --sync"), 0);
    runUntil([] { return false; }, 300);
    const std::string before = jobs();
    const std::size_t pdfsBefore = server_->Pdfs(0).size();

    bool pressed = false;
    // Through the input device, and long enough for the key or the click to reach the window.
    auto press = [&] {
      pressed = true;
      std::string command = "xdotool search --name '^Day orders$' windowfocus --sync && xdotool key Escape";
      if (!c.esc) {
        const graphics::TPoint cancel = preview.CancelButton()->ClientToForm({37, 12});
        command = "xdotool search --name '^Day orders$' mousemove --window %1 " + std::to_string(cancel.X) + " " +
                  std::to_string(cancel.Y) + " click 1";
      }
      EXPECT_EQ(velmora::testing::RunCommand(command).exitCode, 0);
      holdUntil([] { return false; }, std::chrono::milliseconds(400));
    };
    report.OnProgress = [&](TfrxReport*, TfrxProgressType type, Integer page) {
      if (type == ptPrinting && page == kPages && !c.afterHandOver) press();
    };
    report.OnProgressStop = [&](TfrxReport*, TfrxProgressType type, Integer) {
      if (type == ptPrinting && c.afterHandOver) press();
    };
    std::string told;
    ui::TTimer taker(nullptr);
    taker.SetInterval(50);
    taker.OnTimer = [&](rtl::TObject*) {
      GtkWidget* box = toplevel("Information");
      if (!told.empty() || box == nullptr || !GTK_IS_MESSAGE_DIALOG(box)) return;
      gchar* text = nullptr;
      g_object_get(box, "text", &text, nullptr);
      told = text != nullptr ? text : "?";
      g_free(text);
      EXPECT_EQ(velmora::testing::RunCommand(
                    "xdotool search --name '^Information$' windowfocus --sync && xdotool key Return")
                    .exitCode,
                0);
    };
    const bool printed = preview.Print();
    taker.SetEnabled(false);
    report.OnProgress = nullptr;
    report.OnProgressStop = nullptr;
    ASSERT_TRUE(pressed);
    EXPECT_EQ(printed, c.afterHandOver);
    if (c.afterHandOver) {
      EXPECT_EQ(told, "");
      const std::vector<std::string> pdfs = server_->Pdfs(pdfsBefore + 1);
      ASSERT_EQ(pdfs.size(), pdfsBefore + 1);
      const std::string info = velmora::testing::RunCommand("pdfinfo '" + pdfs.back() + "'").output;
      EXPECT_NE(info.find("Pages:           " + std::to_string(kPages) + "\n"), std::string::npos) << info;
      EXPECT_NE(jobs(), before);
    } else {
      EXPECT_EQ(told, "Printing was cancelled: nothing was printed.");
      EXPECT_EQ(server_->Run("lpstat -o").output, "");
      EXPECT_EQ(jobs(), before);
      EXPECT_EQ(server_->Pdfs(0).size(), pdfsBefore);
    }
    runUntil([&] { return rtl::TObject::FindLiveObject(id) == nullptr; }, c.esc ? 3000 : 300);
    EXPECT_EQ(rtl::TObject::FindLiveObject(id) == nullptr, c.esc);
    if (rtl::TObject::FindLiveObject(id) != nullptr) rtl::TObject::Free(form);
    runUntil([] { return false; }, 200);
  }
}

class PreviewEditGtkTest : public GtkWindowTest {
 protected:
  // Where a point (x, y) of the first page's printable area stands in the window, as
  // xdotool takes it.
  static std::string onPage(TfrxPreviewForm& form, Extended x, Extended y) {
    TfrxPreview& preview = *form.Preview();
    TfrxPreviewWorkspace& ws = *preview.Workspace();
    const graphics::TRect r = ws.PageList().GetPageBounds(0, ws.Width() - 16, preview.Zoom(), false);
    const Extended margin = 10 * 3.77953;
    const graphics::TPoint p = ws.ClientToForm({r.Left - ws.HorzPosition() + static_cast<Integer>((margin + x) * preview.Zoom()),
                                                r.Top - ws.VertPosition() + static_cast<Integer>((margin + y) * preview.Zoom())});
    return std::to_string(p.X) + " " + std::to_string(p.Y);
  }
  // Alt+click on the memo grid's text "A" in the shown window of that title; the edit box it
  // opened, or nullptr.
  ui::TMemo* openEditBox(TfrxPreviewForm& form, const std::string& title) {
    EXPECT_EQ(drive("xdotool search --sync --onlyvisible --name '^" + title + "$' windowfocus --sync"), 0);
    runUntil([] { return false; }, 300);
    EXPECT_EQ(drive("xdotool search --name '^" + title + "$' mousemove --window %1 " + onPage(form, 260, 10) +
                    " keydown alt click 1 keyup alt"),
              0);
    runUntil([&] { return dynamic_cast<ui::TMemo*>(form.ActiveControl()) != nullptr; }, 3000);
    return dynamic_cast<ui::TMemo*>(form.ActiveControl());
  }
};

// Alt+click on a text opens its edit box; Esc there cancels the edit and leaves the window
// open, and the next Esc closes the window.
TEST_F(PreviewEditGtkTest, EscInTheEditBoxCancelsTheEditAndTheNextEscClosesTheWindow) {
  PreparedReport prepared;
  prepared.AddMemoGrid();
  prepared.Run(1, 1);
  auto* form = prepared.ShowModeless(u"Edit orders");
  ASSERT_NE(form, nullptr);
  const std::uint64_t id = form->ObjectId();
  auto* box = openEditBox(*form, "Edit orders");
  ASSERT_NE(box, nullptr) << "Alt+click opened no edit box";
  ASSERT_EQ(drive("xdotool search --name '^Edit orders$' windowfocus --sync type zz"), 0);
  runUntil([&] { return box->Text() == u"zz"; }, 3000);
  EXPECT_EQ(box->Text(), u"zz");
  ASSERT_EQ(drive("xdotool search --name '^Edit orders$' windowfocus --sync key Escape"), 0);
  runUntil([&] { return !box->Visible(); }, 3000);
  runUntil([] { return false; }, 300);
  ASSERT_NE(rtl::TObject::FindLiveObject(id), nullptr) << "Esc in the edit box closed the window";
  EXPECT_FALSE(box->Visible());
  auto& text = dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"A"));
  EXPECT_EQ(text.Text(), u"A\r\n");
  // Through the input device: the press closes the window, and a release sent to the window
  // itself would find it gone.
  ASSERT_EQ(drive("xdotool search --name '^Edit orders$' windowfocus --sync && xdotool key Escape"), 0);
  EXPECT_TRUE(runUntil([&] { return rtl::TObject::FindLiveObject(id) == nullptr; }, 3000));
  if (rtl::TObject::FindLiveObject(id) != nullptr) rtl::TObject::Free(form);
}

// An edit open when the page is written under it: Alt+click a text, type, a click on the Page
// Settings button and Enter in its dialog write the page and drop the cached one. The lock the
// dialog takes ends the edit first and stores what was typed; a later Ctrl+Enter, or a click on
// the page, finds no edit to end. The window stays.
TEST_F(PreviewEditGtkTest, AnEditOpenWhenThePageSettingsAreChosenIsStoredFirstAndTheWindowStays) {
  struct Finish {
    const char* name;
    bool click;
  };
  for (const Finish finish : {Finish{"Ctrl+Enter", false}, Finish{"a click on the page", true}}) {
    SCOPED_TRACE(finish.name);
    PreparedReport prepared;
    prepared.AddMemoGrid();
    prepared.Run(1, 1);
    auto* form = prepared.ShowModeless(u"Edit orders");
    ASSERT_NE(form, nullptr);
    const std::uint64_t id = form->ObjectId();
    const std::string window = "xdotool search --name '^Edit orders$' ";
    auto* box = openEditBox(*form, "Edit orders");
    ASSERT_NE(box, nullptr) << "Alt+click opened no edit box";
    ASSERT_EQ(drive(window + "windowfocus --sync type zz"), 0);
    ASSERT_TRUE(runUntil([&] { return box->Text() == u"zz"; }, 3000));

    ui::TControl& settings = *form->ToolButton(u"PageSettingsB");
    const graphics::TPoint button = settings.ClientToForm({settings.Width() / 2, settings.Height() / 2});
    // One command: the dialog runs its own loop inside the click until Enter closes it.
    ASSERT_EQ(drive(window + "mousemove --window %1 " + std::to_string(button.X) + " " + std::to_string(button.Y) +
                    " click 1 && timeout 20 xdotool search --sync --onlyvisible --name '^Page Settings$' "
                    "windowfocus --sync && xdotool key Return"),
              0);
    ASSERT_TRUE(runUntil([] { return shownWindow("Page Settings") == nullptr; }, 5000));
    runUntil([] { return false; }, 300);
    if (finish.click) {
      ASSERT_EQ(drive(window + "mousemove --window %1 " + onPage(*form, 100, 200) + " click 1"), 0);
    } else {
      ASSERT_EQ(drive(window + "windowfocus --sync && xdotool key ctrl+Return"), 0);
    }
    runUntil([] { return false; }, 500);
    ASSERT_NE(rtl::TObject::FindLiveObject(id), nullptr) << "the window went";
    EXPECT_FALSE(box->Visible());
    auto& text = dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"A"));
    EXPECT_EQ(text.Text(), u"zz\r\n");
    rtl::TObject::Free(form);
    runUntil([] { return false; }, 200);
  }
}

// The page-settings dialog writes into the page it was opened for as Enter closes it. With a
// page cache of one page and four pages in view, the window draws its pages again while the
// dialog is moved over it, which would push that page out of the cache first.
TEST_F(PreviewEditGtkTest, ThePageSettingsDialogMovedOverTheWindowClosesOnItsPage) {
  PreparedReport prepared;
  prepared.report->PreviewOptions()->SetPagesInCache(1);
  prepared.Run(4, 1);
  auto* form = prepared.ShowModeless(u"Week sheets");
  ASSERT_NE(form, nullptr);
  const std::uint64_t id = form->ObjectId();
  form->Preview()->SetZoom(0.25);
  const std::string window = "xdotool search --name '^Week sheets$' ";
  const std::string dialog = "xdotool search --name '^Page Settings$' ";
  ASSERT_EQ(drive("xdotool search --sync --onlyvisible --name '^Week sheets$' windowfocus --sync"), 0);
  runUntil([] { return false; }, 300);
  ui::TControl& settings = *form->ToolButton(u"PageSettingsB");
  const graphics::TPoint button = settings.ClientToForm({settings.Width() / 2, settings.Height() / 2});
  // One command: the dialog runs its own loop inside the click until Enter closes it.
  ASSERT_EQ(drive(window + "mousemove --window %1 " + std::to_string(button.X) + " " + std::to_string(button.Y) +
                  " click 1 && timeout 20 xdotool search --sync --onlyvisible --name '^Page Settings$' && " + dialog +
                  "windowmove 0 0 && sleep 0.3 && " + dialog + "windowmove 400 300 && sleep 0.3 && " + dialog +
                  "windowfocus --sync && xdotool key Return"),
            0);
  ASSERT_TRUE(runUntil([] { return shownWindow("Page Settings") == nullptr; }, 5000));
  runUntil([] { return false; }, 300);
  ASSERT_NE(rtl::TObject::FindLiveObject(id), nullptr) << "the window went";
  EXPECT_DOUBLE_EQ(prepared.Pages().GetPage(0)->LeftMargin(), 10);
  EXPECT_EQ(form->Preview()->PageCount(), 4);
  rtl::TObject::Free(form);
}

// The page-settings dialog opened from its button: a size that is not positive, too large for
// the window to lay out or not a number, or a margin below 0 or leaving no room, is refused
// with a box naming the field, and the dialog stays open on it; Esc then leaves the page as it
// was. A width of 1000 cm is taken, and "Page width" shows it at the smallest zoom.
TEST_F(PreviewEditGtkTest, ThePageSettingsDialogRefusesSizesThePageCannotTakeAndStaysOpen) {
  struct Case {
    const char* field;  // "width", "height" or "left"
    const char* typed;
    const char* said;  // nullptr: taken
  };
  const char* width = "Width: enter a size greater than 0 and up to 1000 cm.";
  const char* left = "Left margin: enter 0 or more, leaving room on the page.";
  const Case cases[] = {
      {"width", "-50", width},
      {"width", "0", width},
      {"height", "-21", "Height: enter a size greater than 0 and up to 1000 cm."},
      {"width", "100000000", width},
      {"width", "1000.5", width},
      {"width", "abc", width},
      {"left", "-1", left},
      {"left", "20.5", left},
      {"width", "1000", nullptr},
  };
  PreparedReport prepared;
  prepared.Run(1, 1);
  auto* form = prepared.ShowModeless(u"Sheet sizes");
  ASSERT_NE(form, nullptr);
  TfrxPreview& preview = *form->Preview();
  preview.SetZoomMode(zmPageWidth);
  const std::string window = "xdotool search --name '^Sheet sizes$' ";
  const std::string dialogWindow = "xdotool search --name '^Page Settings$' ";
  ASSERT_EQ(drive("xdotool search --sync --onlyvisible --name '^Sheet sizes$' windowfocus --sync"), 0);
  runUntil([] { return false; }, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    TfrxReportPage& page = *prepared.Pages().GetPage(0);
    const Extended pageWidth = page.PaperWidth();
    const Extended pageHeight = page.PaperHeight();
    const Extended leftMargin = page.LeftMargin();
    // Steps taken from a timer, which runs inside the dialog's own loop and the box's.
    int stage = 0;
    int ticks = 0;
    int settled = 0;
    std::string told;
    bool stayedOpen = false;
    bool onTheField = false;
    TfrxPageSettingsForm* dialog = nullptr;
    ui::TEdit* edit = nullptr;
    ui::TTimer steps(nullptr);
    steps.SetInterval(50);
    steps.OnTimer = [&](rtl::TObject*) {
      if (++ticks > 300 && dialog != nullptr && stage < 3) {
        ADD_FAILURE() << "stuck at step " << stage;
        stage = 3;
        dialog->SetModalResult(ui::mrCancel);
        return;
      }
      if (stage == 0) {
        for (int i = 0; dialog == nullptr && i < ui::Screen().FormCount(); ++i)
          dialog = dynamic_cast<TfrxPageSettingsForm*>(ui::Screen().Forms(i));
        if (dialog == nullptr || shownWindow("Page Settings") == nullptr) return;
        edit = std::string(c.field) == "width"    ? &dialog->WidthE()
               : std::string(c.field) == "height" ? &dialog->HeightE()
                                                  : &dialog->MarginLeftE();
        // The field takes the focus here; what is typed, and the Return, come through the device.
        edit->SetFocus();
        edit->SelectAll();
        stage = 1;
        EXPECT_EQ(velmora::testing::RunCommand(dialogWindow + "windowfocus --sync && xdotool key ctrl+a && " +
                                               "xdotool type -- '" + c.typed + "' && xdotool key Return")
                      .exitCode,
                  0);
      } else if (stage == 1) {
        GtkWidget* box = shownWindow("Error");
        if (box != nullptr && GTK_IS_MESSAGE_DIALOG(box)) {
          gchar* text = nullptr;
          g_object_get(box, "text", &text, nullptr);
          told = text != nullptr ? text : "?";
          g_free(text);
          stage = 2;
          EXPECT_EQ(velmora::testing::RunCommand("xdotool search --name '^Error$' windowfocus --sync && xdotool key Return")
                        .exitCode,
                    0);
        } else if (shownWindow("Page Settings") == nullptr) {
          stage = 3;
        }
      } else if (stage == 2 && shownWindow("Error") == nullptr && ++settled > 4) {
        stayedOpen = shownWindow("Page Settings") != nullptr;
        onTheField = edit->Focused();
        stage = 3;
        EXPECT_EQ(velmora::testing::RunCommand(dialogWindow + "windowfocus --sync && xdotool key Escape").exitCode, 0);
      }
    };
    ui::TControl& settings = *form->ToolButton(u"PageSettingsB");
    const graphics::TPoint button = settings.ClientToForm({settings.Width() / 2, settings.Height() / 2});
    ASSERT_EQ(drive(window + "mousemove --window %1 " + std::to_string(button.X) + " " + std::to_string(button.Y) +
                    " click 1"),
              0);
    ASSERT_TRUE(runUntil([&] { return stage == 3 && shownWindow("Page Settings") == nullptr; }, 20000));
    steps.SetEnabled(false);
    runUntil([] { return false; }, 300);
    TfrxReportPage& after = *prepared.Pages().GetPage(0);
    if (c.said == nullptr) {
      EXPECT_EQ(told, "");
      EXPECT_NEAR(static_cast<double>(after.PaperWidth()), 10000, 1e-6);
      EXPECT_DOUBLE_EQ(preview.Zoom(), 0.25);
      EXPECT_EQ(form->ZoomCB().Text(), u"25%");
    } else {
      EXPECT_EQ(told, c.said);
      EXPECT_TRUE(stayedOpen);
      EXPECT_TRUE(onTheField);
      EXPECT_DOUBLE_EQ(after.PaperWidth(), pageWidth);
      EXPECT_DOUBLE_EQ(after.PaperHeight(), pageHeight);
      EXPECT_DOUBLE_EQ(after.LeftMargin(), leftMargin);
      EXPECT_GT(preview.Zoom(), 0.25);
    }
  }
  rtl::TObject::Free(form);
}

// Ctrl+V typed in the edit box is the box's: the window's paste command does not take it for
// the text chosen before, which kept the desktop's clipboard while the edited text stored
// what was typed.
TEST_F(PreviewEditGtkTest, CtrlVInTheEditBoxLeavesTheChosenTextAlone) {
  PreparedReport prepared;
  prepared.AddMemoGrid();
  prepared.AllowEditing({pbPaste, pbCopy});
  prepared.Run(1, 1);
  auto* form = prepared.ShowModeless(u"Paste orders");
  ASSERT_NE(form, nullptr);
  TfrxPreview& preview = *form->Preview();
  auto* box = openEditBox(*form, "Paste orders");
  ASSERT_NE(box, nullptr) << "Alt+click opened no edit box";
  preview.SelectionList().Clear();
  preview.SelectionList().Add(prepared.Pages().GetPage(0)->FindObject(u"B"));
  ui::Clipboard().SetAsText(u"pasted");
  ASSERT_EQ(drive("xdotool search --name '^Paste orders$' windowfocus --sync key ctrl+v type zz"), 0);
  runUntil([&] { return box->Text() == u"zz"; }, 3000);
  EXPECT_TRUE(box->Visible());
  auto& b = dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"B"));
  EXPECT_EQ(b.Text(), u"B\r\n");
  ASSERT_EQ(drive("xdotool search --name '^Paste orders$' windowfocus --sync key ctrl+Return"), 0);
  runUntil([&] { return !box->Visible(); }, 3000);
  auto& text = dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"A"));
  EXPECT_EQ(text.Text(), u"zz\r\n");
  EXPECT_EQ(dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"B")).Text(), u"B\r\n");
  ui::Clipboard().Clear();
  rtl::TObject::Free(form);
}

// The window's shortcuts leave the focused box its editing keys. Ctrl+A in the edit box over
// a text selects all of it, so what is typed next replaces it; Ctrl+V in the page-number box
// is that box's, and the window's paste does not write the clipboard into the chosen text.
TEST_F(PreviewEditGtkTest, CtrlAInTheEditBoxAndCtrlVInThePageBoxAreTheBoxesOwn) {
  PreparedReport prepared;
  prepared.AddMemoGrid();
  prepared.AllowEditing({pbCopy, pbPaste});
  prepared.Run(1, 1);
  auto* form = prepared.ShowModeless(u"Box keys");
  ASSERT_NE(form, nullptr);
  auto* box = openEditBox(*form, "Box keys");
  ASSERT_NE(box, nullptr) << "Alt+click opened no edit box";
  const std::string window = "xdotool search --name '^Box keys$' ";
  ASSERT_EQ(drive(window + "windowfocus --sync type xy"), 0);
  ASSERT_TRUE(runUntil([&] { return box->Text() == u"xy"; }, 3000)) << rtl::StringToUTF8(box->Text());
  ASSERT_EQ(drive(window + "windowfocus --sync key ctrl+a"), 0);
  EXPECT_TRUE(runUntil([&] { return box->SelText() == u"xy"; }, 3000)) << rtl::StringToUTF8(box->SelText());
  ASSERT_EQ(drive(window + "windowfocus --sync type zz"), 0);
  EXPECT_TRUE(runUntil([&] { return box->Text() == u"zz"; }, 3000)) << rtl::StringToUTF8(box->Text());
  ASSERT_EQ(drive(window + "windowfocus --sync key ctrl+Return"), 0);
  ASSERT_TRUE(runUntil([&] { return !box->Visible(); }, 3000));
  auto& a = dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"A"));
  EXPECT_EQ(a.Text(), u"zz\r\n");

  TfrxPreview& preview = *form->Preview();
  preview.SelectionList().Clear();
  preview.SelectionList().Add(prepared.Pages().GetPage(0)->FindObject(u"B"));
  ui::Clipboard().SetAsText(u"pasted");
  ui::TEdit& pageBox = form->PageE();
  const graphics::TPoint at = pageBox.ClientToForm({pageBox.Width() / 2, pageBox.Height() / 2});
  ASSERT_EQ(drive(window + "mousemove --window %1 " + std::to_string(at.X) + " " + std::to_string(at.Y) + " click 1"), 0);
  ASSERT_TRUE(runUntil([&] { return pageBox.Focused(); }, 3000));
  ASSERT_EQ(drive(window + "windowfocus --sync key ctrl+v"), 0);
  runUntil([] { return false; }, 500);
  EXPECT_EQ(dynamic_cast<TfrxMemoView&>(*prepared.Pages().GetPage(0)->FindObject(u"B")).Text(), u"B\r\n");
  ui::Clipboard().Clear();
  rtl::TObject::Free(form);
}

// A click into the zoom box and "50" gave "100%50". A double click selects the number under
// the pointer and a triple click the whole text, so the typed zoom replaces it.
TEST_F(PreviewEditGtkTest, ADoubleOrTripleClickInTheZoomBoxSelectsWhatTheTypedZoomReplaces) {
  PreparedReport prepared;
  prepared.Run(3, 2);
  auto* form = prepared.ShowModeless(u"Zoom words");
  ASSERT_NE(form, nullptr);
  TfrxPreview& preview = *form->Preview();
  preview.SetZoom(1);
  TfrxComboBox& zoom = form->ZoomCB();
  ASSERT_EQ(drive("xdotool search --sync --onlyvisible --name '^Zoom words$' windowfocus --sync"), 0);
  runUntil([] { return false; }, 300);
  ASSERT_EQ(zoom.Text(), u"100%");
  const graphics::TPoint at = zoom.ClientToForm({6, zoom.Height() / 2});
  const std::string window = "xdotool search --name '^Zoom words$' ";
  struct Case {
    int clicks;
    const char* typed;
    Extended zoom;
    const char16_t* shown;
  };
  for (const Case c : {Case{2, "50", 0.5, u"50%"}, Case{3, "75", 0.75, u"75%"}}) {
    SCOPED_TRACE(c.clicks);
    runUntil([] { return false; }, 800);  // clear of the last click's double-click time
    ASSERT_EQ(drive(window + "mousemove --window %1 " + std::to_string(at.X) + " " + std::to_string(at.Y) +
                    " click --repeat " + std::to_string(c.clicks) + " --delay 80 1"),
              0);
    ASSERT_TRUE(runUntil([&] { return zoom.Focused(); }, 3000));
    runUntil([] { return false; }, 200);
    ASSERT_EQ(drive(window + "windowfocus --sync type --delay 60 " + std::string(c.typed)), 0);
    ASSERT_EQ(drive(window + "windowfocus --sync key Return"), 0);
    EXPECT_TRUE(runUntil([&] { return std::abs(preview.Zoom() - c.zoom) < 1e-9; }, 3000)) << preview.Zoom();
    EXPECT_TRUE(runUntil([&] { return zoom.Text() == c.shown; }, 3000)) << rtl::StringToUTF8(zoom.Text());
  }
  rtl::TObject::Free(form);
}

}  // namespace
}  // namespace velmora::report::test
