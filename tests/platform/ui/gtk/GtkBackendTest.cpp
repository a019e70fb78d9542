/*
 * Runs the application against a real GTK backend on a virtual X display and checks both
 * directions: what the controls' state does to GTK widgets and windows, and what input from
 * outside does to the controls. The fixture pins the look, registers the backend and initializes
 * the application, in that order; its helpers run the loop until something holds or for a given
 * time. Input and window properties go through command line tools such as xdotool and xprop, often
 * from a second thread, so the loop has to keep running meanwhile. Results from those threads
 * travel through atomics or posted calls.
 */
#include "platform/ui/gtk/GtkBackend.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/DBCGrids.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/InputDriver.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/support/ArrayDataSet.h"
#include "tests/support/Process.h"

namespace velmora::ui::gtk {
namespace {

using rtl::TMessageLoop;
using velmora::testing::RunCommand;
using velmora::testing::TempFile;

// The toplevel window with that title, when GTK shows one.
GtkWindow* shownWindow(const std::string& title) {
  // GTK returns a list that the caller frees, while the windows in it stay GTK's own. A window may
  // have no title, hence the null test before the comparison. If several visible windows share the
  // title, the last in the list is returned.
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* text = gtk_window_get_title(window);
    if (text != nullptr && title == text && gtk_widget_get_visible(GTK_WIDGET(window))) found = window;
  }
  g_list_free(windows);
  return found;
}

// An application on the virtual display, with what a screenshot depends on pinned: theme,
// fonts, scale, animations and the caret's blinking.
class GtkLoopTest : public ::testing::Test {
 protected:
  // The environment is set before the backend is registered and the application initialized,
  // because GTK reads these variables when it starts; set later, they would not affect the theme
  // or the scale.
  void SetUp() override {
    setenv("GTK_THEME", "Adwaita", 1);
    setenv("GDK_SCALE", "1", 1);
    setenv("GDK_DPI_SCALE", "1", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the colour chooser's choices stay in the test
    RegisterGtkBackend();
    app_ = std::make_unique<TApplication>(nullptr);
    app_->Initialize();
    ASSERT_NE(app_->Backend(), nullptr) << "no display: the test runs under xvfb-run";
    // The default settings object belongs to the display, so this can only follow a successful
    // Initialize. The gtk-xft-dpi setting counts in 1024ths of a dot per inch, so 96 * 1024 means
    // 96 dpi.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, "gtk-cursor-blink", FALSE,
                 "gtk-font-name", "Liberation Sans 10", "gtk-xft-dpi", 96 * 1024, "gtk-xft-antialias", 1,
                 "gtk-xft-hinting", 1, "gtk-xft-hintstyle", "hintslight", "gtk-xft-rgba", "none", nullptr);
  }
  void TearDown() override {
    // The application goes first, together with the forms it owns, while the backend is still
    // registered; only then is the backend taken away.
    app_.reset();
    RegisterUIBackend(nullptr);
  }
  // Runs the loop until done holds or the bound passes; tells whether done holds.
  bool runUntil(const std::function<bool()>& done, Cardinal bound = 10000) {
    // The limit timer only raises a flag; the loop looks at that flag and at done. The result
    // comes from asking done once more, so a condition that becomes true just as the bound passes
    // still counts as met.
    rtl::TLoopTimer limit;
    bool expired = false;
    limit.SetInterval(bound);
    limit.OnTimer = [&](TObject*) { expired = true; };
    app_->Loop().RunUntil([&] { return expired || done(); });
    return done();
  }
  // Lets the window system map and paint what was shown.
  void settle(Cardinal milliseconds) {
    // Unlike a sleep, this keeps the loop turning for the whole period, so events that arrive in
    // the meantime are handled.
    bool waited = false;
    rtl::TLoopTimer timer;
    timer.SetInterval(milliseconds);
    timer.OnTimer = [&](TObject*) { waited = true; };
    app_->Loop().RunUntil([&] { return waited; });
  }
  TForm* newForm(const String& caption, Integer width, Integer height) {
    // The application owns the form, so tests need not free it: it lives until TearDown resets
    // app_. Forms shown in a loop therefore stay open side by side.
    TForm* form = TCustomForm::CreateNew<TForm>(app_.get());
    form->SetCaption(caption);
    form->SetBounds(0, 0, width, height);
    return form;
  }

  std::unique_ptr<TApplication> app_;
};

TEST(GtkBackendTest, AskedForOrWithoutADisplayTheProgramRunsHeadless) {
  RegisterGtkBackend();
  {
    TApplication app(nullptr);
    // Headless has to be chosen before Initialize, which is where the backend is picked; the
    // registered GTK backend is then left unused even if a display is there.
    app.SetHeadless(true);
    app.Initialize();
    EXPECT_EQ(app.Backend(), nullptr);
  }
  // With both variables gone GTK finds no display under X11 or Wayland, so Initialize has to come
  // back without a backend instead of ending the program. The change applies to the whole process.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  {
    TApplication app(nullptr);
    app.Initialize();
    EXPECT_EQ(app.Backend(), nullptr);
    ::testing::internal::CaptureStderr();
    // With no backend the question is not shown: its text goes to stderr, headed by the title for
    // its kind, and the call answers Yes at once.
    EXPECT_EQ(MessageDlg(u"Continuati?", mtConfirmation, {mbYes, mbNo}, 0), mrYes);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Confirm: Continuati?\n");
  }
  RegisterUIBackend(nullptr);
}

TEST_F(GtkLoopTest, AWorkerPostWakesTheIdleLoopWithinASecond) {
  ASSERT_EQ(app_->Loop().TimeToNextTimer(), rtl::INFINITE);  // no timer would end the wait
  // The worker writes this one, so it is atomic. ranAt can stay a plain integer because both the
  // posted call and the loop that reads it run on this thread.
  std::atomic<gint64> postedAt{0};
  gint64 ranAt = 0;
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the loop is asleep in GLib by then
    postedAt = g_get_monotonic_time();
    app_->Loop().Post([&] { ranAt = g_get_monotonic_time(); });
  });
  // HandleMessage gets a bound of 5000 so that a lost wake-up cannot hang the test: if it returns
  // false before the posted call has run, ranAt is still 0 and the assertion below reports it.
  while (ranAt == 0 && app_->Loop().HandleMessage(5000)) {
  }
  worker.join();
  ASSERT_NE(ranAt, 0) << "the post did not wake the loop";
  // GLib's monotonic time is in microseconds, so this is one second.
  EXPECT_LT(ranAt - postedAt, 1'000'000);
}

TEST_F(GtkLoopTest, PostedCallsAndTimersRunInsideTheToolkitsOwnNestedLoops) {
  // A GLib loop of its own, as GTK runs for a confirmation inside a file chooser.
  struct Nested {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool entered = false;
  } nested;
  // The plus sign turns the lambda into the plain function pointer GLib expects, which is why the
  // state comes in through the data argument. The callback stays inside g_main_loop_run until
  // someone quits that loop, so the outer loop stands still meanwhile. It then removes itself and
  // runs once only.
  g_timeout_add(10, +[](gpointer data) {
    auto* state = static_cast<Nested*>(data);
    state->entered = true;
    g_main_loop_run(state->loop);
    return G_SOURCE_REMOVE;
  }, &nested);
  int ticks = 0;
  bool posted = false;
  std::thread worker;
  TTimer timer(nullptr);
  timer.SetInterval(20);
  timer.OnTimer = [&](TObject*) {
    // The second tick starts the worker, and a later tick sees its posted flag and quits the
    // nested loop. That takes at least three ticks, and both the timer and the post must be served
    // from within the nested loop for it to end.
    if (++ticks == 2) worker = std::thread([&] { app_->Loop().Post([&] { posted = true; }); });
    if (posted) g_main_loop_quit(nested.loop);
  };
  EXPECT_TRUE(runUntil([&] { return nested.entered && posted && !g_main_loop_is_running(nested.loop); }));
  worker.join();
  EXPECT_GE(ticks, 3);
  g_main_loop_unref(nested.loop);
}

// The Motif hints a window carries for the window manager, read back from the X server:
// the functions flag word and the decorations flag word; empty when xprop cannot read them.
struct MotifHints {
  unsigned long functions = 0, decorations = 0;
  bool read = false;
};
MotifHints motifHints(const std::string& title) {
  // Waits until the X server has handled the requests sent so far. xprop is a separate client and
  // could otherwise read the window before its hints have arrived.
  gdk_display_sync(gdk_display_get_default());
  const auto result = RunCommand("xprop -id \"$(xdotool search --name '^" + title + "$' | head -1)\" _MOTIF_WM_HINTS");
  MotifHints hints;
  unsigned long flags = 0;
  // The property's words come as flags, functions and decorations, in hexadecimal. Only when three
  // values were converted does the result count as read, so other output is not mistaken for hints
  // of zero.
  hints.read = result.exitCode == 0 && std::sscanf(result.output.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %lx, %lx, %lx",
                                                   &flags, &hints.functions, &hints.decorations) == 3;
  return hints;
}

// Border style and border icons reach the window manager: what GTK says of the window, and
// the Motif functions and decorations it offers (a fixed login window without icons gets
// neither minimize nor maximize).
TEST_F(GtkLoopTest, WindowsFollowTheFormsBorder) {
  struct Case {
    TFormBorderStyle border;
    TBorderIcons icons;
    bool decorated, resizable, deletable;
    GdkWindowTypeHint hint;
    bool minimize, maximize;
  };
  // The rules behind the rows: only the two sizeable borders can be resized, and the close button
  // follows biSystemMenu. Minimize and maximize follow their icons for bsSingle and bsSizeable,
  // but a dialog with both icons still gets neither.
  const Case cases[] = {
      {bsNone, {biSystemMenu}, false, false, true, GDK_WINDOW_TYPE_HINT_NORMAL, false, false},
      {bsSizeable, {biSystemMenu, biMinimize}, true, true, true, GDK_WINDOW_TYPE_HINT_NORMAL, true, false},
      {bsSizeable, {biSystemMenu, biMinimize, biMaximize}, true, true, true, GDK_WINDOW_TYPE_HINT_NORMAL, true, true},
      {bsSingle, {biSystemMenu}, true, false, true, GDK_WINDOW_TYPE_HINT_NORMAL, false, false},
      {bsSingle, {biSystemMenu, biMinimize, biMaximize}, true, false, true, GDK_WINDOW_TYPE_HINT_NORMAL, true, true},
      {bsSingle, {biSystemMenu, biMaximize}, true, false, true, GDK_WINDOW_TYPE_HINT_NORMAL, false, true},
      {bsSingle, {}, true, false, false, GDK_WINDOW_TYPE_HINT_NORMAL, false, false},
      {bsDialog, {}, true, false, false, GDK_WINDOW_TYPE_HINT_DIALOG, false, false},
      {bsDialog, {biSystemMenu, biMinimize, biMaximize}, true, false, true, GDK_WINDOW_TYPE_HINT_DIALOG, false, false},
      {bsSizeToolWin, {}, true, true, false, GDK_WINDOW_TYPE_HINT_UTILITY, false, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    // The forms of earlier rows are still open, so each needs a title of its own for shownWindow
    // and xdotool to find the right window.
    const std::string title = "Border " + std::to_string(index++);
    TForm* form = newForm(rtl::UTF8ToString(title), 200, 100);
    form->SetBorderStyle(c.border);
    form->SetBorderIcons(c.icons);
    form->Show();
    GtkWindow* window = shownWindow(title);
    ASSERT_NE(window, nullptr) << title;
    EXPECT_EQ(gtk_window_get_decorated(window), c.decorated) << title;
    EXPECT_EQ(gtk_window_get_resizable(window), c.resizable) << title;
    EXPECT_EQ(gtk_window_get_deletable(window), c.deletable) << title;
    EXPECT_EQ(gtk_window_get_type_hint(window), c.hint) << title;
    if (c.border != bsNone) {
      const MotifHints hints = motifHints(title);
      ASSERT_TRUE(hints.read) << title;
      EXPECT_EQ((hints.functions & GDK_FUNC_MINIMIZE) != 0, c.minimize) << title;
      EXPECT_EQ((hints.functions & GDK_FUNC_MAXIMIZE) != 0, c.maximize) << title;
      EXPECT_EQ((hints.functions & GDK_FUNC_RESIZE) != 0, c.resizable) << title;
      EXPECT_EQ((hints.functions & GDK_FUNC_CLOSE) != 0, c.deletable) << title;
      // If the ALL bit were set, the other bits would name the functions to leave out, and the
      // four checks above would mean the opposite.
      EXPECT_EQ(hints.functions & GDK_FUNC_ALL, 0u) << title;
      EXPECT_EQ((hints.decorations & GDK_DECOR_MINIMIZE) != 0, c.minimize) << title;
      EXPECT_EQ((hints.decorations & GDK_DECOR_MAXIMIZE) != 0, c.maximize) << title;
    }
    // A shown window follows a later change too.
    form->SetBorderStyle(c.border == bsNone ? bsSizeable : bsNone);
    // The window found before the change is read again, so the new border must reach the same
    // GtkWindow. A borderless form became sizeable and gains its decoration; the others became
    // borderless and lose it.
    EXPECT_EQ(gtk_window_get_decorated(window), c.border == bsNone) << title;
  }
}

// The widgets of exactly that type inside a widget, in the order GTK holds them.
std::vector<GtkWidget*> widgetsOf(GtkWidget* widget, GType type) {
  std::vector<GtkWidget*> found;
  // The type is compared exactly, not with a GTK_IS_ test, so derived types are left out.
  // GtkRadioButton derives from GtkCheckButton, and the radio buttons would otherwise be counted
  // among the check boxes.
  if (G_OBJECT_TYPE(widget) == type) found.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item != nullptr; item = item->next) {
      for (GtkWidget* inner : widgetsOf(GTK_WIDGET(item->data), type)) found.push_back(inner);
    }
    g_list_free(children);
  }
  return found;
}

bool active(GtkWidget* button) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)); }

TEST_F(GtkLoopTest, WidgetsShowTheControlsStateAndFollowIt) {
  TForm* form = newForm(u"State", 400, 300);
  // Places a control on the form and returns it with its own type. The state set before Show
  // checks what the widgets start with; the changes made after it check that they follow.
  const auto place = [&](auto* control, Integer top) {
    control->SetParent(form);
    control->SetBounds(10, top, 150, 26);
    return control;
  };
  auto* combo = place(new TComboBox(form), 10);
  for (const char16_t* item : {u"Supa", u"Ciorba", u"Paine"}) combo->Items()->Add(item);
  combo->SetItemIndex(1);
  auto* list = place(new TListBox(form), 40);
  list->Items()->Add(u"Numerar");
  list->Items()->Add(u"Card");
  list->SetItemIndex(1);
  auto* memo = place(new TMemo(form), 70);
  memo->Lines()->Add(u"linia 1");
  memo->Lines()->Add(u"linia 2");
  auto* check = place(new TCheckBox(form), 100);
  check->SetChecked(true);
  auto* first = place(new TRadioButton(form), 130);
  auto* second = place(new TRadioButton(form), 160);
  first->SetChecked(true);
  rtl::TDateTime day = 0;
  ASSERT_TRUE(rtl::TryEncodeDate(2026, 12, 12, day));
  auto* picker = place(new TDateTimePicker(form), 190);
  picker->SetDateTime(day);
  auto* locked = place(new TEdit(form), 220);
  locked->SetEnabled(false);
  form->Show();
  GtkWidget* window = GTK_WIDGET(shownWindow("State"));
  ASSERT_NE(window, nullptr);

  const auto combos = widgetsOf(window, GTK_TYPE_COMBO_BOX_TEXT);
  ASSERT_EQ(combos.size(), 1u);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combos[0])), 1);
  combo->SetItemIndex(2);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combos[0])), 2);

  const auto lists = widgetsOf(window, GTK_TYPE_TREE_VIEW);
  ASSERT_EQ(lists.size(), 1u);
  GtkTreeModel* model = nullptr;
  // The paths in this list belong to the caller as well as the list itself, so both are freed
  // below, once the row index has been read.
  GList* rows = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(lists[0])), &model);
  ASSERT_EQ(g_list_length(rows), 1u);
  EXPECT_EQ(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(rows->data))[0], 1);
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 2);
  g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));

  const auto memos = widgetsOf(window, GTK_TYPE_TEXT_VIEW);
  ASSERT_EQ(memos.size(), 1u);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(memos[0]));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  EXPECT_EQ(std::string(text), rtl::StringToUTF8(memo->Text()));
  g_free(text);

  const auto checks = widgetsOf(window, GTK_TYPE_CHECK_BUTTON);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_TRUE(active(checks[0]));
  check->SetChecked(false);
  EXPECT_FALSE(active(checks[0]));

  // Radio buttons: one checked, then the other, then none.
  const auto radios = widgetsOf(window, GTK_TYPE_RADIO_BUTTON);
  ASSERT_EQ(radios.size(), 2u);
  EXPECT_TRUE(active(radios[0]));
  EXPECT_FALSE(active(radios[1]));
  second->SetChecked(true);
  EXPECT_FALSE(active(radios[0]));
  EXPECT_TRUE(active(radios[1]));
  // A GTK radio group by itself keeps one of its buttons active, so a state with none checked does
  // not come from the toolkit and deserves its own check.
  second->SetChecked(false);
  EXPECT_FALSE(active(radios[0]));
  EXPECT_FALSE(active(radios[1]));

  const auto entries = widgetsOf(window, GTK_TYPE_ENTRY);
  // The date picker also shows its text in an entry. It was placed before the edit box, so it
  // comes first here and the disabled edit is the second.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entries[0]))), rtl::StringToUTF8(rtl::DateToStr(day)));
  EXPECT_FALSE(gtk_widget_get_sensitive(entries[1]));
  locked->SetEnabled(true);
  EXPECT_TRUE(gtk_widget_get_sensitive(entries[1]));
}

TEST_F(GtkLoopTest, TimersTickDuringShowModal) {
  TForm* form = newForm(u"Modal", 300, 200);
  auto* timer = new TTimer(form);
  int ticks = 0;
  bool windowShown = true;
  timer->SetInterval(30);
  timer->OnTimer = [&](TObject*) {
    // The flag can only fall: a single tick without the window on screen leaves it false to the
    // end.
    windowShown = windowShown && shownWindow("Modal") != nullptr;
    if (++ticks == 3) form->SetModalResult(mrOk);
  };
  EXPECT_EQ(form->ShowModal(), mrOk);
  // The third tick sets the result. An exact count also shows that ShowModal returned without
  // letting a fourth tick in.
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(windowShown);
  settle(50);
  EXPECT_EQ(shownWindow("Modal"), nullptr);
}

TEST_F(GtkLoopTest, TerminateInsideAModalLoopEndsBothLoops) {
  TForm* main = nullptr;
  app_->CreateForm(main);
  main->SetCaption(u"Main");
  main->SetBounds(0, 0, 300, 200);
  std::vector<std::string> ran;
  // The dialog is opened from a posted call so that its modal loop starts inside Run, with one
  // loop nested in the other.
  app_->Loop().Post([&] {
    TForm* dialog = newForm(u"Dialog", 200, 100);
    auto* timer = new TTimer(dialog);
    int ticks = 0;
    timer->SetInterval(20);
    timer->OnTimer = [&](TObject*) {
      ran.push_back("tick " + std::to_string(++ticks));
      if (ticks == 2) {
        app_->Terminate();
        ran.push_back("handler goes on");
      }
    };
    ran.push_back("modal result " + std::to_string(dialog->ShowModal()));
  });
  app_->Run();
  ran.push_back("run ended");
  // Terminate only asks the loops to end: the handler finishes first, then ShowModal returns 2
  // although no result was set, and last Run returns. No third tick comes in between.
  EXPECT_EQ(ran, (std::vector<std::string>{"tick 1", "tick 2", "handler goes on", "modal result 2", "run ended"}));
}

TEST_F(GtkLoopTest, AWorkersMessageBoxIsShownOnTheUiThreadAndAnswered) {
  ASSERT_EQ(TMessageLoop::Main(), TMessageLoop::Current());  // the application's loop
  newForm(u"Orders", 300, 200)->Show();
  // Zero means that no answer has come yet, which is what the wait below looks at.
  std::atomic<int> answer{0};
  std::thread worker([&] {
    const int given = rtl::MessageBox(u"Stergeti comanda?", u"Comenzi", rtl::MB_YESNO | rtl::MB_ICONQUESTION);
    // The worker is held in MessageBox until the box is answered. It hands the answer over as a
    // posted call, which also wakes the loop so that the waiting condition is looked at again. The
    // value is captured by copy because it is local to the worker.
    app_->Loop().Post([&, given] { answer = given; });
  });
  // The user presses No once the box shows; the timer runs inside the box's loop.
  bool boxShown = false;
  TTimer presser(nullptr);
  presser.SetInterval(50);
  presser.OnTimer = [&](TObject*) {
    // The title alone is not enough: the type test also proves that the worker's request became a
    // real GTK message box on this thread.
    if (GtkWindow* box = shownWindow("Comenzi"); box != nullptr && GTK_IS_MESSAGE_DIALOG(box)) {
      boxShown = true;
      gtk_dialog_response(GTK_DIALOG(box), rtl::IDNO);
    }
  };
  EXPECT_TRUE(runUntil([&] { return answer != 0; }));
  worker.join();
  EXPECT_TRUE(boxShown);
  EXPECT_EQ(answer, rtl::IDNO);
}

TEST_F(GtkLoopTest, UnattendedDialogsNeverBlockWithADisplay) {
  app_->SetUnattended(true);
  newForm(u"Close of day", 300, 200)->Show();
  ::testing::internal::CaptureStderr();
  ShowMessage(u"Casa inchisa");
  EXPECT_EQ(MessageDlg(u"Continuati?", mtConfirmation, {mbYes, mbNo}, 0), mrYes);
  // Unattended, a question gets its agreeing answer: Yes before, Retry here. An input box returns
  // its default, while InputQuery and the common dialogs report false, as if cancelled, and the
  // value passed in stays as it was.
  EXPECT_EQ(ui::MessageBox(u"Reincercati?", u"Imprimanta", rtl::MB_RETRYCANCEL), rtl::IDRETRY);
  EXPECT_EQ(InputBox(u"Cod", u"Codul clientului", u"719"), u"719");
  String value = u"unchanged";
  EXPECT_FALSE(InputQuery(u"Cod", u"Codul clientului", value));
  EXPECT_EQ(value, u"unchanged");
  TOpenDialog open(nullptr);
  open.SetFileName(u"/tmp/orders.csv");
  TSaveDialog save(nullptr);
  TColorDialog color(nullptr);
  TFontDialog font(nullptr);
  TPrintDialog print(nullptr);
  TPrinterSetupDialog printerSetup(nullptr);
  const std::initializer_list<TCommonDialog*> dialogs{&open, &save, &color, &font, &print, &printerSetup};
  for (TCommonDialog* dialog : dialogs) {
    EXPECT_FALSE(dialog->Execute()) << rtl::StringToUTF8(dialog->DisplayTitle());
  }
  const std::string lines = ::testing::internal::GetCapturedStderr();
  // The lines are looked for one by one within the captured text, so their order is not checked. A
  // file name set beforehand, as for the open dialog, is part of its line.
  for (const char* expected : {"Casa inchisa\n", "Confirm: Continuati?\n", "Imprimanta: Reincercati?\n",
                               "Cod: Codul clientului\n", "Open: /tmp/orders.csv\n", "Save As", "Color", "Font",
                               "Print", "Print Setup"}) {
    EXPECT_NE(lines.find(expected), std::string::npos) << expected << " not in\n" << lines;
  }
  EXPECT_EQ(shownWindow("Confirm"), nullptr);
}

// The first entry inside a widget, depth first.
GtkEntry* findEntry(GtkWidget* widget) {
  // An entry is itself returned without looking further. In a container the search stops at the
  // first hit, but the list of children is still freed on the way out.
  if (GTK_IS_ENTRY(widget)) return GTK_ENTRY(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkEntry* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
    found = findEntry(GTK_WIDGET(item->data));
  }
  g_list_free(children);
  return found;
}

TEST_F(GtkLoopTest, InteractiveDialogsRunInANestedLoopAndGiveTheAnswers) {
  newForm(u"Orders", 300, 200)->Show();
  // What the user does once a dialog with that title shows; the timer ticks in its loop.
  struct Step {
    const char* title;
    std::function<void(GtkWindow*)> act;
  };
  std::vector<Step> steps;
  TTimer user(nullptr);
  user.SetInterval(50);
  user.OnTimer = [&](TObject*) {
    if (steps.empty()) return;
    if (GtkWindow* dialog = shownWindow(steps.front().title)) {
      // The step leaves the list before it acts. A tick that comes while the dialog is being
      // answered then finds the next step and does not answer the same one twice.
      auto act = std::move(steps.front().act);
      steps.erase(steps.begin());
      act(dialog);
    }
  };
  const auto answer = [](const char* text, int response) {
    return [text, response](GtkWindow* dialog) {
      // A null text marks a dialog without an entry, so only the response is sent.
      if (text != nullptr) gtk_entry_set_text(findEntry(GTK_WIDGET(dialog)), text);
      gtk_dialog_response(GTK_DIALOG(dialog), response);
    };
  };
  // The steps are used up in the order of the calls below, each waiting until its title shows. The
  // two steps titled "Cod" serve InputBox, confirmed with 719, and then InputQuery, where 555 is
  // typed but cancelled, so the value stays 100.
  steps = {{"Cod", answer("719", GTK_RESPONSE_OK)},
           {"Cod", answer("555", GTK_RESPONSE_CANCEL)},
           {"Confirm", answer(nullptr, mrNo)},
           {"Color", [](GtkWindow* dialog) {
              const GdkRGBA blue{0.0, 0.0, 1.0, 1.0};
              gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &blue);
              gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            }},
           {"Font", [](GtkWindow* dialog) {
              gtk_font_chooser_set_font(GTK_FONT_CHOOSER(dialog), "Liberation Serif Bold 14");
              gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            }}};
  EXPECT_EQ(InputBox(u"Cod", u"Codul clientului", u"100"), u"719");
  String value = u"100";
  EXPECT_FALSE(InputQuery(u"Cod", u"Codul clientului", value));
  EXPECT_EQ(value, u"100");
  EXPECT_EQ(MessageDlg(u"Continuati?", mtConfirmation, {mbYes, mbNo}, 0), mrNo);
  TColorDialog color(nullptr);
  EXPECT_TRUE(color.Execute());
  EXPECT_EQ(color.Color(), graphics::clBlue);
  TFontDialog font(nullptr);
  // Starts from another family than the one chosen, so the expected name can only come from the
  // dialog's answer. The one string "Liberation Serif Bold 14" has to come back as name, style and
  // size.
  font.Font()->SetName(u"Liberation Sans");
  EXPECT_TRUE(font.Execute());
  EXPECT_EQ(font.Font()->Name(), u"Liberation Serif");
  EXPECT_EQ(font.Font()->Size(), 14);
  EXPECT_TRUE(font.Font()->Style().Contains(graphics::fsBold));
  // An empty list proves that each expected dialog really appeared.
  EXPECT_TRUE(steps.empty());
}

// A fixed form: labels, a password box, buttons, a radio group, a picture and six tiles.
TForm* buildFixedForm(TForm* form, db::test::TArrayDataSet*& dataSet) {
  form->SetBorderStyle(bsNone);
  // Name and size are set on the controls themselves so that the picture does not hang on
  // defaults. For the bold label this runs twice, since place has already given it the regular
  // font.
  const auto font = [](TControl* control, bool bold) {
    control->Font()->SetName(u"Liberation Sans");
    control->Font()->SetSize(10);
    if (bold) control->Font()->SetStyle({graphics::fsBold});
  };
  font(form, false);
  const auto place = [&](auto* control, Integer left, Integer top, Integer width, Integer height) {
    control->SetParent(form);
    control->SetBounds(left, top, width, height);
    font(control, false);
    return control;
  };
  place(new TLabel(form), 16, 18, 90, 20)->SetCaption(u"Cod client:");
  auto* bold = place(new TLabel(form), 16, 54, 90, 20);
  bold->SetCaption(u"Parola:");
  font(bold, true);
  place(new TEdit(form), 110, 12, 160, 28)->SetText(u"719");
  auto* password = place(new TEdit(form), 110, 48, 160, 28);
  password->SetPasswordChar(u'*');
  password->SetText(u"secret");
  auto* ok = place(new TButton(form), 290, 12, 90, 30);
  ok->SetCaption(u"OK");
  ok->SetDefault(true);
  place(new TButton(form), 290, 48, 90, 30)->SetCaption(u"Renunta");
  auto* payment = place(new TRadioGroup(form), 16, 88, 170, 90);
  payment->SetCaption(u"Plata");
  payment->Items()->Add(u"Numerar");
  payment->Items()->Add(u"Card");
  payment->SetItemIndex(1);
  auto* logo = place(new TImage(form), 210, 100, 48, 48);
  logo->Picture()->LoadFromFile(rtl::UTF8ToString(VELMORA_TEST_DATA_DIR "/logo.png"));

  // The form owns the data set; the reference parameter only lets the caller reach it. Its six
  // rows fill the three by two tiles of the grid exactly.
  dataSet = new db::test::TArrayDataSet(form);
  db::test::AddNumberedFieldDefs(*dataSet);
  db::test::FillNumberedRows(*dataSet, 6);
  auto* source = new db::TDataSource(form);
  source->SetDataSet(dataSet);
  auto* grid = place(new TDBCtrlGrid(form), 16, 190, 450, 120);
  grid->SetColCount(3);
  grid->SetRowCount(2);
  grid->SetDataSource(source);
  auto* name = new TDBText(form);
  // One text control on the grid's panel is enough for the six tiles: it is the template that is
  // drawn for each record.
  name->SetParent(grid->Panel());
  name->SetBounds(8, 8, 100, 20);
  font(name, false);
  name->SetDataSource(source);
  name->SetDataField(u"NAME");
  return form;
}

// VELMORA_UPDATE_GOLDEN=1 rewrites the golden picture; review it by eye before committing.
TEST_F(GtkLoopTest, FixedFormMatchesTheGoldenScreenshot) {
  db::test::TArrayDataSet* dataSet = nullptr;
  buildFixedForm(newForm(u"Fixed", 480, 320), dataSet)->Show();
  settle(800);
  GtkWindow* window = shownWindow("Fixed");
  ASSERT_NE(window, nullptr);
  // The window takes the keyboard once mapped (the focused box then shows its caret); a
  // loaded machine may take longer than the settling time for that.
  for (int i = 0; i < 50 && !gtk_window_has_toplevel_focus(window); ++i) settle(100);
  // The wait above ends after at most 50 rounds of 100 ms, about five seconds, so a window that
  // never gets the focus fails here instead of hanging.
  EXPECT_TRUE(gtk_window_has_toplevel_focus(window));
  settle(300);
  const std::string golden = VELMORA_TEST_DATA_DIR "/fixed-form.png";
  TempFile shot("", ".png");
  // Takes the picture from the screen itself, not from the widget. The crop fits because the
  // borderless form stands at the screen's origin with just this size; +repage drops the offset
  // that cropping leaves behind.
  const std::string grab = "xwd -root -silent | convert xwd:- -crop 480x320+0+0 +repage png:'" + shot.Path() + "'";
  ASSERT_EQ(RunCommand(grab).exitCode, 0);
  if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    ASSERT_EQ(RunCommand("cp '" + shot.Path() + "' '" + golden + "'").exitCode, 0);
  }
  // The AE metric counts the pixels that differ by more than the fuzz. ImageMagick writes the
  // count to stderr, hence the redirection, and it uses exit code 1 for pictures that differ and 2
  // for a real error, so only 2 is fatal here.
  const auto compare = RunCommand("compare -metric AE -fuzz 10% '" + shot.Path() + "' '" + golden + "' null: 2>&1");
  ASSERT_NE(compare.exitCode, 2) << compare.output;  // a missing or unreadable picture
  // Runs on one machine match to the pixel; the bound leaves room for anti-aliasing and
  // stays well under what a lost tile edge or a missing text costs (some 200 pixels).
  EXPECT_LE(std::atof(compare.output.c_str()), 60.0) << "pixels that differ: " << compare.output;
}

TEST_F(GtkLoopTest, TypingIntoTheWindowGivesTheHeadlessKeySequence) {
  TForm* form = newForm(u"Typing", 300, 120);
  auto* edit = new TEdit(form);
  edit->SetParent(form);
  edit->SetBounds(10, 10, 160, 28);
  auto* ok = new TButton(form);
  ok->SetParent(form);
  ok->SetBounds(10, 60, 80, 30);
  ok->SetCaption(u"OK");
  ok->SetDefault(true);
  std::vector<std::string> log;
  edit->OnKeyDown = [&](TObject*, Word& key, TShiftState) { log.push_back("down " + std::to_string(key)); };
  edit->OnKeyPress = [&](TObject*, Char& key) { log.push_back("press " + std::to_string(key)); };
  edit->OnKeyUp = [&](TObject*, Word& key, TShiftState) { log.push_back("up " + std::to_string(key)); };
  ok->OnClick = [&](TObject*) { log.push_back("OK"); };
  form->SetActiveControl(edit);
  form->Show();

  // The same keys first go through the input driver, and the log of that run becomes the expected
  // sequence for the real window. Log and text are cleared afterwards, or the typed text would be
  // added to the first one.
  TInputDriver(*form).Type(u"b719");
  TInputDriver(*form).Key(VK_RETURN);
  const std::vector<std::string> headless = log;
  ASSERT_EQ(edit->Text(), u"b719");
  log.clear();
  edit->SetText(u"");

  settle(300);
  std::atomic<int> typed{-1};
  std::thread typist([&] {
    typed = RunCommand("xdotool search --sync --name '^Typing$' windowfocus --sync type --delay 40 b719 && "
                       "xdotool key Return")
                .exitCode;
    // The empty call does nothing but wake the loop, so that the waiting condition is looked at
    // again after typed has been set.
    app_->Loop().Post([] {});
  });
  // Both halves are needed: xdotool may finish while its last key events are still on their way to
  // the window.
  runUntil([&] { return typed >= 0 && log.size() >= headless.size(); });
  typist.join();
  EXPECT_EQ(typed, 0);
  EXPECT_EQ(log, headless);
  EXPECT_EQ(edit->Text(), u"b719");
}

TEST_F(GtkLoopTest, ClicksInTheWindowReachTheEnabledControlUnderThePointer) {
  TForm* form = newForm(u"Clicks", 300, 200);
  std::vector<std::string> log;
  const auto button = [&](const char* name, Integer top, bool enabled) {
    auto* control = new TButton(form);
    control->SetParent(form);
    control->SetBounds(20, top, 100, 30);
    control->SetCaption(rtl::UTF8ToString(name));
    control->SetEnabled(enabled);
    control->OnClick = [&log, name](TObject*) { log.push_back(name); };
  };
  button("Send", 20, true);
  button("Locked", 70, false);
  form->OnClick = [&](TObject*) { log.push_back("form"); };
  form->Show();
  TInputDriver driver(*form);
  // The points are the middle of Send (20 + 50, 20 + 15), the middle of Locked, and bare form. The
  // xdotool run repeats them as screen coordinates.
  for (const auto& [x, y] : {std::pair{70, 35}, std::pair{70, 85}, std::pair{250, 150}}) driver.ClickAt(x, y);
  const std::vector<std::string> headless = log;
  log.clear();
  settle(300);
  // The window stands at the screen's origin: no window manager moves it.
  std::atomic<int> clicked{-1};
  std::thread user([&] {
    clicked = RunCommand("xdotool mousemove 70 35 click 1 mousemove 70 85 click 1 mousemove 250 150 click 1").exitCode;
    app_->Loop().Post([] {});
  });
  runUntil([&] { return clicked >= 0 && log.size() >= 3; }, 5000);
  user.join();
  EXPECT_EQ(clicked, 0);
  // The disabled button lets the click through to the form under it.
  EXPECT_EQ(headless, (std::vector<std::string>{"Send", "form", "form"}));
  EXPECT_EQ(log, headless);
}

// Long work on the loop's thread (a report run) never returns to the loop's wait: its calls to
// ProcessMessages must let the window's own events through, or Cancel is never pressed.
TEST_F(GtkLoopTest, ProcessMessagesDuringLongWorkLetsAClickThrough) {
  TForm* form = newForm(u"Busy", 200, 100);
  auto* cancel = new TButton(form);
  cancel->SetParent(form);
  cancel->SetBounds(20, 20, 100, 30);
  cancel->SetCaption(u"Cancel");
  bool cancelled = false;
  cancel->OnClick = [&](TObject*) { cancelled = true; };
  form->Show();
  settle(300);
  std::atomic<int> clicked{-1};
  std::thread user([&] { clicked = RunCommand("xdotool mousemove 70 35 click 1").exitCode; });
  // A deadline on the steady clock ends the loop if the click never arrives, so the test then
  // fails rather than running forever.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cancelled && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a step of the work
    ProcessMessages();
  }
  user.join();
  EXPECT_EQ(clicked, 0);
  EXPECT_TRUE(cancelled);
}

// With no window manager, windows shown over the program's own window (a borderless
// pop-up form and a menu) show their text on the screen, not only in their own pixels.
TEST_F(GtkLoopTest, PopupsOverAWindowShowTheirTextOnTheScreen) {
  TForm* form = newForm(u"Under the pop-ups", 400, 300);
  form->Show();
  TForm* popup = newForm(u"", 160, 40);
  popup->SetBorderStyle(bsNone);
  popup->SetFormStyle(fsStayOnTop);
  auto* label = new TLabel(popup);
  label->SetParent(popup);
  label->SetBounds(8, 8, 140, 20);
  label->SetCaption(u"Soup of the day");
  TPopupMenu menu(form);
  auto* item = new TMenuItem(nullptr);
  item->SetCaption(u"Roast potatoes");
  menu.Items()->Add(item);
  ASSERT_TRUE(runUntil([&] { return shownWindow("Under the pop-ups") != nullptr; }));
  settle(300);
  gint x = 0;
  gint y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(shownWindow("Under the pop-ups"))), &x, &y);
  // A form's bounds are screen coordinates, so the offset is added to the main window's origin to
  // place the pop-up well inside it. The same sum identifies the pop-up's window further down.
  popup->SetBounds(x + 40, y + 40, 160, 40);
  popup->Show();
  menu.Popup(*form, 40, 150);
  // The menu's window, once shown.
  GtkWidget* menuWindow = nullptr;
  ASSERT_TRUE(runUntil([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* at = windows; at != nullptr; at = at->next) {
      // A menu's toplevel window has no title to look for; it is recognized by holding a GtkMenu
      // as its child.
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(at->data));
      if (child != nullptr && GTK_IS_MENU(child) && gtk_widget_get_visible(GTK_WIDGET(at->data))) {
        menuWindow = GTK_WIDGET(at->data);
      }
    }
    g_list_free(windows);
    return menuWindow != nullptr;
  }));
  settle(500);
  const TempFile screen("", ".png");
  ASSERT_EQ(RunCommand("xwd -silent -root | convert xwd:- png:'" + screen.Path() + "'").exitCode, 0);
  // The darkest and lightest grey of the screen over a window.
  const auto greys = [&](GdkWindow* window) {
    gint left = 0;
    gint top = 0;
    gdk_window_get_origin(window, &left, &top);
    const std::string crop = std::to_string(gdk_window_get_width(window)) + "x" +
                             std::to_string(gdk_window_get_height(window)) + "+" + std::to_string(left) + "+" +
                             std::to_string(top);
    const auto range = RunCommand("convert '" + screen.Path() + "' -crop " + crop +
                                  " -colorspace gray -format '%[fx:minima] %[fx:maxima]' info:");
    double darkest = 0;
    double lightest = 0;
    EXPECT_EQ(std::sscanf(range.output.c_str(), "%lf %lf", &darkest, &lightest), 2) << range.output;
    return lightest - darkest;
  };
  // The pop-up has an empty caption, so it is found by its position. Windows without a GdkWindow
  // have no position to ask for and are skipped.
  GdkWindow* popupWindow = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* at = windows; at != nullptr; at = at->next) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(at->data));
    gint left = 0;
    gint top = 0;
    if (window != nullptr && gtk_widget_get_visible(GTK_WIDGET(at->data))) gdk_window_get_origin(window, &left, &top);
    if (window != nullptr && left == x + 40 && top == y + 40) popupWindow = window;
  }
  g_list_free(windows);
  ASSERT_NE(popupWindow, nullptr);
  EXPECT_GT(greys(popupWindow), 0.4) << "the pop-up form is one colour on the screen";
  EXPECT_GT(greys(gtk_widget_get_window(menuWindow)), 0.4) << "the menu is one colour on the screen";
  // Nothing was chosen from the menu, so it is still open and is hidden by hand before the test
  // ends.
  gtk_widget_hide(menuWindow);
}

}  // namespace
}  // namespace velmora::ui::gtk
