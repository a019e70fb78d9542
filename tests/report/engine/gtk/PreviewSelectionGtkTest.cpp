// Selecting objects in the preview with the real pointer, and the edit box Alt+click opens,
// in a real window: xdotool drags a rectangle and clicks, xclip reads the clipboard.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/rtl/Strings.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "report/core/frxClassMemo.h"
#include "report/engine/frxInPlaceEditors.h"
#include "report/engine/frxPreview.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

constexpr Extended kPxPerMm = 3.77953;

// Four text objects two by two (A B over C D) in a preview at zoom 1 on a window whose
// Ctrl+C copies the selection, as the preview window's copy command does.
class PreviewSelectionGtkTest : public GtkWindowTest {
 protected:
  void SetUp() override {
    GtkWindowTest::SetUp();
    prepared.header->SetBounds(0, 0, 718, 100);
    prepared.AddMemoGrid();
    prepared.Run(1, 0);
    form = ui::TCustomForm::CreateNew<ui::TForm>(app_.get());
    form->SetCaption(u"Selection");
    form->SetBounds(0, 0, 760, 640);
    form->SetKeyPreview(true);
    preview = new TfrxPreview(form);
    preview->SetParent(form);
    preview->SetBounds(0, 0, 740, 620);
    form->OnKeyDown = [this](rtl::TObject*, ui::Word& key, ui::TShiftState shift) {
      if (key == 'C' && shift.Contains(rtl::ssCtrl)) preview->InternalCopy();
    };
    prepared.report->ReportOptions()->SetName(u"First");
    prepared.report->SetPreview(preview);
    preview->SetZoom(1);
    form->Show();
    ASSERT_EQ(drive("xdotool search --sync --name '^Selection$' windowfocus --sync"), 0);
    runUntil([] { return false; }, 300);
  }
  void TearDown() override {
    prepared.report->SetPreview(nullptr);
    GtkWindowTest::TearDown();
  }
  TfrxReportPage& page() { return *prepared.Pages().GetPage(0); }
  TfrxMemoView& memo(const char16_t* name) { return dynamic_cast<TfrxMemoView&>(*page().FindObject(name)); }
  // A point of the page header, as xdotool's window coordinates.
  std::string at(Extended x, Extended y) {
    TfrxPreviewWorkspace& ws = *preview->Workspace();
    const graphics::TRect r = ws.PageList().GetPageBounds(0, ws.Width() - 16, 1, false);
    const graphics::TPoint p = ws.ClientToForm({r.Left - ws.HorzPosition() + static_cast<Integer>(10 * kPxPerMm + x),
                                                r.Top - ws.VertPosition() + static_cast<Integer>(10 * kPxPerMm + y)});
    return std::to_string(p.X) + " " + std::to_string(p.Y);
  }

  PreparedReport prepared;
  ui::TForm* form = nullptr;
  TfrxPreview* preview = nullptr;
  const std::string window = "xdotool search --name '^Selection$' ";
};

TEST_F(PreviewSelectionGtkTest, ARectangleDraggedOverTwoMemosAndCtrlCPutsThemOnTheClipboard) {
  // Shift and the left button held from above A's top left corner to below B's bottom right.
  ASSERT_EQ(drive(window + "mousemove --window %1 " + at(240, 0) + " keydown shift mousedown 1 mousemove --window %1 " +
                  at(380, 20) + " mousemove --window %1 " + at(510, 40)),
            0);
  EXPECT_TRUE(runUntil([&] { return preview->Workspace()->SelectRect().Height() != 0; }, 3000));
  runUntil([] { return false; }, 300);
  screenshot("preview-rubber-band.png");
  ASSERT_EQ(drive("xdotool mouseup 1 keyup shift key ctrl+c"), 0);
  EXPECT_TRUE(runUntil([&] { return preview->SelectionList().Count() == 2; }, 3000)) << preview->SelectionList().Count();
  EXPECT_TRUE(runUntil([&] { return ui::Clipboard().AsText() == u"A\tB"; }, 3000));
  const auto copied = run("xclip -o -selection clipboard");
  ASSERT_EQ(copied.exitCode, 0);
  EXPECT_EQ(copied.output, "A\tB");

  // Shift+click adds C, a click without Shift clears the selection.
  ASSERT_EQ(drive(window + "mousemove --window %1 " + at(260, 55) + " keydown shift click 1 keyup shift key ctrl+c"), 0);
  EXPECT_TRUE(runUntil([&] { return ui::Clipboard().AsText() == u"A\tB\r\nC"; }, 3000))
      << rtl::StringToUTF8(ui::Clipboard().AsText());
  EXPECT_EQ(run("xclip -o -selection clipboard").output, "A\tB\r\nC");
  ASSERT_EQ(drive(window + "mousemove --window %1 " + at(600, 300) + " click 1"), 0);
  EXPECT_TRUE(runUntil([&] { return preview->SelectionList().Count() == 0; }, 3000));
}

// The widget the edit box shows in, found in the window by its kind.
GtkTextView* findTextView(GtkWidget* widget) {
  if (GTK_IS_TEXT_VIEW(widget) && gtk_widget_get_visible(widget)) return GTK_TEXT_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkTextView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = findTextView(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

TEST_F(PreviewSelectionGtkTest, AltClickOpensAnEditBoxThatWrapsAndAlignsAsTheMemo) {
  memo(u"A").SetWordWrap(true);
  memo(u"A").SetHAlign(haRight);
  memo(u"A").SetText(u"Ciorbă de burtă cu smântână");
  ASSERT_EQ(drive(window + "mousemove --window %1 " + at(260, 10) + " keydown alt click 1 keyup alt"), 0);
  TfrxComponentEditorsManager* manager = preview->InPlaceEditorsList()->FindEditorsManager(&memo(u"A"));
  ASSERT_NE(manager, nullptr);
  ui::TMemo* box = nullptr;
  for (Integer i = 0; i < manager->Count(); ++i) {
    if (auto* editor = dynamic_cast<TfrxInPlaceMemoEditorBase*>(manager->Editors(i))) box = editor->InPlaceMemo();
  }
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(runUntil([&] { return box->Visible(); }, 3000));
  runUntil([] { return false; }, 300);
  GtkWidget* shown = toplevel("Selection");
  ASSERT_NE(shown, nullptr);
  const std::string shot = screenshot("preview-edit-box.png");

  GtkTextView* view = findTextView(shown);
  ASSERT_NE(view, nullptr);
  // The box has the keyboard, and its whole text shows selected: most of the box is the
  // selection's blue, where an unselected box is white with dark letters.
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(view)));
  {
    gint x = 0;
    gint y = 0;
    gdk_window_get_origin(gtk_widget_get_window(shown), &x, &y);
    const graphics::TPoint corner = box->ClientToForm({0, 0});
    const std::string crop = std::to_string(box->Width()) + "x" + std::to_string(box->Height()) + "+" +
                             std::to_string(x + corner.X) + "+" + std::to_string(y + corner.Y);
    const auto blue = run("convert '" + shot + "' -crop " + crop + " -fx '(b-r)>0.3' -format '%[fx:mean]' info:");
    ASSERT_EQ(blue.exitCode, 0);
    EXPECT_GT(std::stod(blue.output), 0.3) << blue.output;
  }
  EXPECT_NE(gtk_text_view_get_wrap_mode(view), GTK_WRAP_NONE);
  EXPECT_EQ(gtk_text_view_get_justification(view), GTK_JUSTIFY_RIGHT);
  // The text is wider than the box, so its first shown line ends before the text does.
  GtkTextIter lineEnd;
  gtk_text_buffer_get_start_iter(gtk_text_view_get_buffer(view), &lineEnd);
  ASSERT_TRUE(gtk_text_view_forward_display_line_end(view, &lineEnd));
  EXPECT_FALSE(gtk_text_iter_is_end(&lineEnd));
  // And the box stays the object's width.
  EXPECT_LE(gtk_widget_get_allocated_width(gtk_widget_get_parent(GTK_WIDGET(view))), box->Width());

  // Esc closes it; a memo without wrap, centred, opens the box that way.
  ASSERT_EQ(drive("xdotool key Escape"), 0);
  ASSERT_TRUE(runUntil([&] { return !box->Visible(); }, 3000));
  memo(u"B").SetHAlign(haCenter);
  memo(u"B").SetWordWrap(false);
  ASSERT_EQ(drive(window + "mousemove --window %1 " + at(410, 10) + " keydown alt click 1 keyup alt"), 0);
  ASSERT_TRUE(runUntil([&] { return box->Visible(); }, 3000));
  runUntil([] { return false; }, 200);
  view = findTextView(shown);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(gtk_text_view_get_wrap_mode(view), GTK_WRAP_NONE);
  EXPECT_EQ(gtk_text_view_get_justification(view), GTK_JUSTIFY_CENTER);
  // The box shows its whole text selected: what is typed replaces it, and Ctrl+Enter
  // stores it in the object.
  GtkTextIter from;
  GtkTextIter to;
  ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(gtk_text_view_get_buffer(view), &from, &to));
  EXPECT_TRUE(gtk_text_iter_is_start(&from));
  EXPECT_TRUE(gtk_text_iter_is_end(&to));
  ASSERT_EQ(drive("xdotool type --delay 60 'Nou'"), 0);
  EXPECT_TRUE(runUntil([&] { return box->Text() == u"Nou"; }, 3000)) << rtl::StringToUTF8(box->Text());
  ASSERT_EQ(drive("xdotool key ctrl+Return"), 0);
  ASSERT_TRUE(runUntil([&] { return !box->Visible(); }, 3000));
  EXPECT_EQ(memo(u"B").Text(), u"Nou\r\n");
}

// Two reports in tabs of one control: the strip shows, a press on a tab shows its report,
// a press on the second tab's cross closes it.
TEST_F(PreviewSelectionGtkTest, TabsSwitchAndCloseUnderThePointer) {
  PreparedReport second;
  second.Run(2, 1);
  second.report->ReportOptions()->SetName(u"Second");
  preview->SetEachReportInTab(true);
  second.report->SetPreview(preview);
  ASSERT_EQ(preview->TabItems().Count(), 2);
  ASSERT_TRUE(runUntil([&] { return preview->Tabs()->Showing(); }, 3000));
  runUntil([] { return false; }, 300);
  screenshot("preview-tabs.png");
  const auto tabPoint = [&](Integer tab, Integer dx) {
    const graphics::TPoint p = preview->Tabs()->ClientToForm({preview->Tabs()->TabRect(tab).Left + dx, 12});
    return std::to_string(p.X) + " " + std::to_string(p.Y);
  };
  ASSERT_EQ(drive(window + "mousemove --window %1 " + tabPoint(0, 20) + " click 1"), 0);
  EXPECT_TRUE(runUntil([&] { return preview->Report() == prepared.report.get(); }, 3000));
  EXPECT_EQ(preview->PageCount(), 1);
  ASSERT_EQ(drive(window + "mousemove --window %1 " + tabPoint(1, 40) + " click 1"), 0);
  EXPECT_TRUE(runUntil([&] { return preview->Report() == second.report.get(); }, 3000));
  EXPECT_EQ(preview->PageCount(), 2);
  ASSERT_EQ(drive(window + "mousemove --window %1 " + tabPoint(1, 12) + " click 1"), 0);
  EXPECT_TRUE(runUntil([&] { return preview->TabItems().Count() == 1; }, 3000));
  EXPECT_EQ(preview->Report(), prepared.report.get());
  EXPECT_FALSE(preview->Tabs()->Visible());
}

}  // namespace
}  // namespace velmora::report::test
