// The preview window as a desktop user meets it: each case runs on a bare virtual display
// and again with openbox managing the windows (with_openbox.sh), and reads what it checks
// from screenshots.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/report/engine/LetterProfiles.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using graphics::TPoint;
using graphics::TRect;
using velmora::testing::RunCommand;

class PreviewWindowManagerGtkTest : public GtkWindowTest {
 protected:
  // Whether a window manager runs on the display: it names its check window on the root.
  static bool windowManagerRuns() {
    return RunCommand("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").output.find("window id") != std::string::npos;
  }
  static TPoint clientSize(GtkWidget* window) {
    return {gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window)};
  }
  // Lets the window settle after the window manager or xdotool changed it.
  void settle() { runUntil([] { return false; }, 1500); }
  // The prepared pages in a modeless preview that is not maximized, shown and given the
  // keys (a window manager activates it); the window is nullptr when it did not show.
  struct Shown {
    TfrxPreviewForm* form = nullptr;
    GtkWidget* window = nullptr;
  };
  Shown showWithTheKeys(PreparedReport& prepared, const std::string& caption) {
    prepared.report->PreviewOptions()->SetMaximized(false);
    Shown shown;
    shown.form = prepared.ShowModeless(rtl::UTF8ToString(caption));
    if (shown.form == nullptr) return shown;
    EXPECT_EQ(drive("xdotool search --sync --name '^" + caption + "$' " +
                    (windowManagerRuns() ? "windowactivate --sync" : "windowfocus --sync")),
              0);
    settle();
    shown.window = shownWindow(caption);
    return shown;
  }
  // The window's client area in grey from a screenshot kept under name.
  GreyPicture clientInGrey(const Shown& shown, const std::string& name) {
    const std::string file = std::string(VELMORA_SCREENSHOT_DIR) + "/" + (windowManagerRuns() ? "wm-" : "bare-") + name;
    const Screenshot shot(file + ".png", shown.window);
    gint originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(shown.window), &originX, &originY);
    EXPECT_EQ(RunCommand("convert '" + file + ".png' -crop " + std::to_string(shown.form->Width()) + "x" +
                         std::to_string(shown.form->Height()) + "+" + std::to_string(originX) + "+" +
                         std::to_string(originY) + " +repage -colorspace gray -depth 8 pgm:'" + file + ".pgm'")
                  .exitCode,
              0);
    return readPgm(file + ".pgm");
  }
  // Where the first page's corner stands in the window's client area.
  static TPoint pageCorner(TfrxPreviewForm& form) {
    const TfrxPreviewWorkspace& ws = *form.Preview()->Workspace();
    const TRect page = ws.PageList().GetPageBounds(0, ws.Width() - 16, ws.Zoom(), false);
    return ws.ClientToForm({page.Left - ws.HorzPosition(), page.Top - ws.VertPosition()});
  }
};

// A double click on the title bar, where openbox maximizes and restores a window.
std::string doubleClickTitle(GtkWidget* window) {
  gint x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
  return "xdotool mousemove " + std::to_string(x + 120) + " " + std::to_string(y - 8) + " click --repeat 2 --delay 120 1";
}

// The tool bar spans the window's top, the status bar its bottom, and the pages the rest,
// the page centred in it: read from a screenshot in the window's client coordinates.
void expectLaidOutTo(TfrxPreviewForm& form, GtkWidget* window, TPoint client, const std::string& name) {
  SCOPED_TRACE(name + " at " + std::to_string(client.X) + " x " + std::to_string(client.Y));
  EXPECT_EQ(form.Width(), client.X);
  EXPECT_EQ(form.Height(), client.Y);
  const Integer barTop = form.StatusBar().Top();
  EXPECT_EQ(barTop + form.StatusBar().Height(), client.Y);
  EXPECT_EQ(form.ToolBar().Width(), client.X);
  const Integer pagesTop = form.ToolBar().Top() + form.ToolBar().Height();
  const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/" + name + ".png", window);
  const std::string barColour = shot.At({form.StatusBar().Width() / 2, barTop + form.StatusBar().Height() / 2});
  // The status bar reaches the right edge; the tool bar's blank end reaches it too.
  EXPECT_EQ(shot.At({client.X - 4, barTop + form.StatusBar().Height() / 2}), barColour);
  EXPECT_EQ(shot.At({client.X - 4, pagesTop / 2}), shot.At({form.ToolBar().Width() - 40, pagesTop / 2}));
  // The pages' grey at the left and at the right (short of the vertical scroll bar), at
  // the top and right above the horizontal scroll bar; the first page white where the
  // workspace has it, grey beside it.
  EXPECT_EQ(shot.At({4, pagesTop + 4}), "808080");
  EXPECT_EQ(shot.At({client.X - 16 - 4, pagesTop + 4}), "808080");
  EXPECT_EQ(shot.At({client.X - 16 - 4, barTop - 16 - 4}), "808080");
  const TfrxPreviewWorkspace& ws = *form.Preview()->Workspace();
  const TRect page = ws.PageList().GetPageBounds(0, ws.Width() - 16, ws.Zoom(), false);
  const TPoint pageCorner = ws.ClientToForm({page.Left - ws.HorzPosition(), page.Top - ws.VertPosition()});
  EXPECT_EQ(shot.At({pageCorner.X + page.Width() / 2, pageCorner.Y + 200}), "FFFFFF");
  EXPECT_EQ(shot.At({pageCorner.X - 6, pageCorner.Y + 200}), "808080");
}

// Waits, a few settles at most, until the pages' grey reaches the client's right edge: on a
// busy machine a window the window manager just resized is painted late.
void waitForThePagesPaintedTo(TfrxPreviewForm& form, GtkWidget* window, TPoint client,
                              const std::function<void()>& settle) {
  const Integer pagesTop = form.ToolBar().Top() + form.ToolBar().Height();
  for (int tries = 0; tries < 10; ++tries) {
    const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/waiting.png", window);
    if (shot.At({client.X - 16 - 4, pagesTop + 4}) == "808080") return;
    settle();
  }
}

// The border style and icons reach the window manager: the preview window may be minimized
// and maximized; a fixed window without border icons, as the kiosk's login, shows no buttons
// for either (nor for closing) and cannot be maximized or resized. The hints are read back
// on both displays; under openbox also the actions it allows (openbox keeps minimizing and
// closing possible whatever a window asks, and takes the buttons away).
TEST_F(PreviewWindowManagerGtkTest, AFixedWindowWithoutBorderIconsCannotBeMinimizedOrMaximized) {
  PreparedReport prepared;
  prepared.Run(1, 1);
  const Shown preview = showWithTheKeys(prepared, "Menu of the week");
  ASSERT_NE(preview.window, nullptr);
  auto* login = ui::TCustomForm::CreateNew<ui::TForm>(app_.get());
  login->SetCaption(u"Login");
  login->SetBounds(100, 100, 300, 200);
  login->SetBorderStyle(ui::bsSingle);
  login->SetBorderIcons({});
  login->Show();
  ASSERT_EQ(drive("xdotool search --sync --onlyvisible --name '^Login$'"), 0);
  settle();
  const auto property = [&](const std::string& title, const std::string& name) {
    return run("xprop -id \"$(xdotool search --name '^" + title + "$' | head -1)\" " + name).output;
  };
  if (windowManagerRuns()) {
    const std::string previewActions = property("Menu of the week", "_NET_WM_ALLOWED_ACTIONS");
    const std::string loginActions = property("Login", "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_NE(previewActions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << previewActions;
    EXPECT_NE(previewActions.find("_NET_WM_ACTION_MAXIMIZE_HORZ"), std::string::npos) << previewActions;
    EXPECT_NE(loginActions.find("_NET_WM_ACTION_MOVE"), std::string::npos) << loginActions;
    for (const char* action :
         {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"}) {
      EXPECT_EQ(loginActions.find(action), std::string::npos) << action << ": " << loginActions;
    }
  }
  // Flags, functions, decorations: functions 0x4 is moving alone, decorations 0xa border and
  // title alone, without the menu, minimize and maximize buttons.
  const std::string hints = property("Login", "_MOTIF_WM_HINTS");
  EXPECT_NE(hints.find("= 0x3, 0x4, 0xa,"), std::string::npos) << hints;
  rtl::TObject::Free(login);
  rtl::TObject::Free(preview.form);
}

// The preview opens maximized under a window manager; maximize and restore (a double click
// on the title bar) or, without one, a size given from outside (xdotool, as a drag of the
// border would) lay the bars and the pages out to the window's new size each time.
TEST_F(PreviewWindowManagerGtkTest, MaximizedAndRestoredThePreviewLaysItsBarsAndPagesOutToItsSize) {
  PreparedReport prepared;
  prepared.Run(2, 1);
  ASSERT_TRUE(prepared.report->PreviewOptions()->Maximized());
  auto* form = prepared.ShowModeless(u"Sized preview");
  ASSERT_NE(form, nullptr);
  form->Preview()->SetZoom(0.5);
  ASSERT_EQ(drive("xdotool search --sync --name '^Sized preview$'"), 0);
  settle();
  GtkWidget* window = shownWindow("Sized preview");
  ASSERT_NE(window, nullptr);
  if (windowManagerRuns()) {
    const TPoint maximized = clientSize(window);
    EXPECT_GT(maximized.X, 1000);
    EXPECT_GT(maximized.Y, 900);
    waitForThePagesPaintedTo(*form, window, maximized, [this] { settle(); });
    expectLaidOutTo(*form, window, maximized, "wm-opened-maximized");
    ASSERT_EQ(drive(doubleClickTitle(window)), 0);
    EXPECT_TRUE(runUntil([&] { return clientSize(window).X < maximized.X; }, 3000));
    settle();
    EXPECT_EQ(form->WindowState(), ui::wsNormal);
    waitForThePagesPaintedTo(*form, window, clientSize(window), [this] { settle(); });
    expectLaidOutTo(*form, window, clientSize(window), "wm-restored");
    EXPECT_LT(form->Width(), maximized.X);
    ASSERT_EQ(drive(doubleClickTitle(window)), 0);
    EXPECT_TRUE(runUntil([&] { return clientSize(window).X == maximized.X; }, 3000));
    settle();
    EXPECT_EQ(form->WindowState(), ui::wsMaximized);
    waitForThePagesPaintedTo(*form, window, maximized, [this] { settle(); });
    expectLaidOutTo(*form, window, maximized, "wm-maximized-again");
  } else {
    // No window manager maximizes: the window keeps the form's size until it is given another.
    waitForThePagesPaintedTo(*form, window, clientSize(window), [this] { settle(); });
    expectLaidOutTo(*form, window, clientSize(window), "bare-opened");
    const std::string resize = "xdotool search --name '^Sized preview$' windowsize %1 ";
    ASSERT_EQ(drive(resize + "1000 740"), 0);
    EXPECT_TRUE(runUntil([&] { return clientSize(window).X == 1000; }, 3000));
    settle();
    waitForThePagesPaintedTo(*form, window, TPoint{1000, 740}, [this] { settle(); });
    expectLaidOutTo(*form, window, {1000, 740}, "bare-enlarged");
    ASSERT_EQ(drive(resize + "700 560"), 0);
    EXPECT_TRUE(runUntil([&] { return clientSize(window).X == 700; }, 3000));
    settle();
    waitForThePagesPaintedTo(*form, window, TPoint{700, 560}, [this] { settle(); });
    expectLaidOutTo(*form, window, {700, 560}, "bare-shrunk");
  }
}

// The page box shows a caret and a focus ring only while the keys go to it: not while
// they page through the report, nor once a click on the pages took them back.
TEST_F(PreviewWindowManagerGtkTest, ThePageBoxShowsTheFocusOnlyWhileItHasIt) {
  PreparedReport prepared;
  prepared.Run(3, 1);
  const auto [form, window] = showWithTheKeys(prepared, "Page box");
  ASSERT_NE(window, nullptr);
  const bool managed = windowManagerRuns();
  ui::TEdit& box = form->PageE();
  const TPoint at = box.ClientToForm({0, 0});
  const TRect boxRect{at.X, at.Y, at.X + box.Width(), at.Y + box.Height()};
  // The theme's focus ring is blue; the box's frame and text are grey and black otherwise.
  const auto ringShown = [&](const std::string& shown) {
    const std::string name = (managed ? "wm-" : "bare-") + shown;
    const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/" + name + ".png", window);
    gint originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
    const std::string crop = std::to_string(boxRect.Width()) + "x" + std::to_string(boxRect.Height()) + "+" +
                             std::to_string(originX + boxRect.Left) + "+" + std::to_string(originY + boxRect.Top);
    return RunCommand("convert '" + std::string(VELMORA_SCREENSHOT_DIR) + "/" + name + ".png' -crop " + crop +
                      " +repage -fx '(b-r>0.25)' -format '%[fx:maxima]' info:")
               .output == "1";
  };
  const auto entryHasFocus = [&] {
    GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(window));
    return focused != nullptr && GTK_IS_ENTRY(focused);
  };
  EXPECT_NE(form->ActiveControl(), &box);
  ASSERT_EQ(drive("xdotool key ctrl+Next"), 0);
  EXPECT_TRUE(runUntil([&] { return form->StatusText() == u"Page 2 of 3"; }, 3000));
  settle();
  EXPECT_FALSE(entryHasFocus());
  EXPECT_FALSE(ringShown("page-box-keys-to-pages"));
  {
    // The box is borderless: white to its left edge, where a frame would be grey.
    const Screenshot shot(std::string(VELMORA_SCREENSHOT_DIR) + "/" + (managed ? "wm-" : "bare-") +
                              "page-box-borderless.png",
                          window);
    EXPECT_EQ(shot.At({boxRect.Left, boxRect.Top + boxRect.Height() / 2}), "FFFFFF");
  }

  const std::string inWindow = "xdotool search --name '^Page box$' mousemove --window %1 ";
  ASSERT_EQ(drive(inWindow + std::to_string(boxRect.Left + 10) + " " + std::to_string(boxRect.Top + 10) + " click 1"), 0);
  EXPECT_TRUE(runUntil([&] { return form->ActiveControl() == &box; }, 3000));
  settle();
  EXPECT_TRUE(entryHasFocus());
  EXPECT_TRUE(ringShown("page-box-focused"));
  ASSERT_EQ(drive("xdotool key ctrl+a type 3"), 0);
  ASSERT_EQ(drive("xdotool key Return"), 0);
  EXPECT_TRUE(runUntil([&] { return form->StatusText() == u"Page 3 of 3"; }, 3000));

  const TPoint pages = form->Preview()->Workspace()->ClientToForm({20, 20});
  ASSERT_EQ(drive(inWindow + std::to_string(pages.X) + " " + std::to_string(pages.Y) + " click 1"), 0);
  EXPECT_TRUE(runUntil([&] { return form->ActiveControl() != &box; }, 3000));
  settle();
  EXPECT_FALSE(entryHasFocus());
  EXPECT_FALSE(ringShown("page-box-keys-back-to-pages"));
  ASSERT_EQ(drive("xdotool key ctrl+Prior"), 0);
  EXPECT_TRUE(runUntil([&] { return form->StatusText() == u"Page 2 of 3"; }, 3000));
}

// At half size in the window, the names' letters stand apart as poppler draws them from
// the report's PDF (see TextKeepsItsLettersApartAsPopplerDrawsThemAtEveryZoom for the
// measure): the zoom typed into the zoom box, the page read from a screenshot.
TEST_F(PreviewWindowManagerGtkTest, AtHalfSizeTheLettersStandApartAsPopplerDrawsThem) {
  LetterPage letters;
  const auto [form, window] = showWithTheKeys(letters.fixture, "Letters");
  ASSERT_NE(window, nullptr);
  TfrxComboBox& box = form->ZoomCB();
  const TPoint edit = box.ClientToForm({10, box.Height() / 2});
  ASSERT_EQ(drive("xdotool search --name '^Letters$' mousemove --window %1 " + std::to_string(edit.X) + " " +
                  std::to_string(edit.Y) + " click 1"),
            0);
  EXPECT_TRUE(runUntil([&] { return box.Focused(); }, 3000));
  ASSERT_EQ(drive("xdotool key --delay 60 End BackSpace BackSpace BackSpace BackSpace BackSpace type --delay 60 '50'"),
            0);
  ASSERT_EQ(drive("xdotool key Return"), 0);
  const TfrxPreviewWorkspace& ws = *form->Preview()->Workspace();
  EXPECT_TRUE(runUntil([&] { return std::abs(ws.Zoom() - 0.5) < 1e-9; }, 3000)) << ws.Zoom();
  settle();

  std::string report;
  EXPECT_LE(letters.MeanDistance(clientInGrey({form, window}, "letters-50"), pageCorner(*form), 0.5, 1, report), 0.2)
      << report;
}

// Hebrew, joined Arabic, decomposed Romanian and a tab in the window at full size, each memo's box
// against poppler's drawing of the report's PDF at 96 pixels per inch. The two do not agree
// pixel for pixel (a few per cent of a box's pixels differ by more than a third of the grey
// scale): the window's font is 19 pixels high for 14 points where the PDF's is 18.67, so its
// glyphs are 2 % larger and stand up to a few pixels off poppler's along a line, and poppler
// draws its strokes darker. What the two share is where the ink lies: every dark pixel of
// either has one of the other within 2 pixels once each 32-column strip is moved by up to 5
// pixels, and what is left unmatched is lone pixels along the strokes. Beside each memo the
// same text drawn wrong as the old canvas did (Hebrew backwards, Arabic letters unjoined, the
// marks over the blank after their letter, a box for the tab) leaves patches of ink of its
// own: a mark's is 8 pixels and more. Joined Arabic letters stood apart by as much as their
// forms alone are wider (a gap of 12 pixels after a beh that begins a join) while the
// layout measured the letters alone: a patch of 17 pixels.
TEST_F(PreviewWindowManagerGtkTest, RightToLeftJoinedAndCombiningTextAndATabStandWherePopplerDrawsThem) {
  const auto& cases = kScriptsAndTheirWrongDrawing;
  constexpr Extended kWidth = 300, kHeight = 50;
  // The largest patch of ink without a counterpart a right memo may leave, in pixels.
  constexpr int kLimit = 3;
  PreparedReport prepared;
  StartReportPdf();
  prepared.header->SetHeight(300);
  const auto addMemo = [&](const String& name, const String& text, bool rightToLeft, Extended left, Extended top) {
    auto* memo = new TfrxMemoView(prepared.header);
    memo->SetName(name);
    memo->SetBounds(left, top, kWidth, kHeight);
    memo->Font()->SetName(u"DejaVu Sans");
    memo->Font()->SetSize(14);
    memo->SetRTLReading(rightToLeft);
    memo->SetText(text);
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Extended top = 45 + 60 * static_cast<Extended>(i);
    addMemo(u"Right" + IntToStr(static_cast<Integer>(i)), cases[i].text, cases[i].rightToLeft, 20, top);
    addMemo(u"Wrong" + IntToStr(static_cast<Integer>(i)), cases[i].wrong, cases[i].rightToLeft, 380, top);
  }
  prepared.Run(1, 0);
  // The PDF stays beside the screenshots.
  const std::string pdf = std::string(VELMORA_SCREENSHOT_DIR) + "/scripts.pdf";
  ASSERT_EQ(RunCommand("mkdir -p '" + std::string(VELMORA_SCREENSHOT_DIR) + "'").exitCode, 0);
  {
    TfrxPDFExport filter(nullptr);
    filter.SetShowDialog(false);
    filter.SetFileName(UTF8ToString(pdf));
    ASSERT_TRUE(prepared.Pages().Export(&filter));
  }
  const GreyPicture poppler = popplerPage(pdf, 96);

  const Shown shown = showWithTheKeys(prepared, "Scripts");
  ASSERT_NE(shown.window, nullptr);
  shown.form->Preview()->SetZoom(1);
  const TfrxPreviewWorkspace& ws = *shown.form->Preview()->Workspace();
  EXPECT_TRUE(runUntil([&] { return std::abs(ws.Zoom() - 1) < 1e-9; }, 3000)) << ws.Zoom();
  settle();
  const GreyPicture window = clientInGrey(shown, "scripts-100");
  const TPoint corner = pageCorner(*shown.form);
  TfrxReportPage* page = prepared.Pages().GetPage(0);
  // A memo's box on the page, in pixels.
  const auto boxOf = [&](const String& name) {
    auto* memo = dynamic_cast<TfrxView*>(page->FindObject(name));
    EXPECT_NE(memo, nullptr) << rtl::StringToUTF8(name);
    if (memo == nullptr) return TPoint{};
    return TPoint{static_cast<Integer>(std::lround(page->LeftMargin() * PixelsPerMillimetre + memo->AbsLeft())),
                  static_cast<Integer>(std::lround(page->TopMargin() * PixelsPerMillimetre + memo->AbsTop()))};
  };
  const TPoint size{static_cast<Integer>(kWidth), static_cast<Integer>(kHeight)};
  const auto plus = [](TPoint a, TPoint b) { return TPoint{a.X + b.X, a.Y + b.Y}; };
  // The share of a box's pixels that differ from poppler's by more than a third of the scale.
  const auto differing = [&](TPoint ours, TPoint theirs) {
    int count = 0;
    for (int y = 0; y < size.Y; ++y) {
      for (int x = 0; x < size.X; ++x) {
        count += std::abs(window.At(ours.X + x, ours.Y + y) - poppler.At(theirs.X + x, theirs.Y + y)) > 85;
      }
    }
    return double(count) / (size.X * size.Y);
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const TPoint pdfBox = boxOf(u"Right" + IntToStr(static_cast<Integer>(i)));
    const TPoint right = plus(pdfBox, corner);
    const TPoint wrong = plus(boxOf(u"Wrong" + IntToStr(static_cast<Integer>(i))), corner);
    ASSERT_LE(wrong.X + size.X, window.width) << "the memo is outside the window";
    ASSERT_LE(wrong.Y + size.Y, window.height) << "the memo is outside the window";
    const int drawn = unmatchedInk(window, right, poppler, pdfBox, size);
    const int drawnWrong = unmatchedInk(window, wrong, poppler, pdfBox, size);
    const std::string report = "largest patch of ink without a counterpart: " + std::to_string(drawn) +
                               " pixels, drawn wrong " + std::to_string(drawnWrong) + "; pixels differing " +
                               std::to_string(differing(right, pdfBox));
    EXPECT_LE(drawn, kLimit) << report;
    EXPECT_GT(drawnWrong, kLimit) << report;
  }
}

}  // namespace
}  // namespace velmora::report::test
