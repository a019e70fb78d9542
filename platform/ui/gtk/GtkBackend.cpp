#include "platform/ui/gtk/GtkBackend.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ScreenLayout.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/gtk/GtkClipboard.h"

namespace velmora::ui::gtk {

using namespace velmora::rtl;

namespace {

std::string utf8(const String& text) { return StringToUTF8(text); }

// A cursor made for a control carries the name of its shape under this key.
constexpr const char* kCursorShapeKey = "velmora-cursor-shape";

// The GtkWindow of a form carries its peer under this key.
constexpr const char* kPeerKey = "velmora-form-peer";

// --- The wait step: one GLib source stands for the loop's own work ------------------------

// prepare and check ask the loop whether a posted call or a timer is ready and how long
// the next timer is off, so the main context sleeps exactly that long and never polls.
struct LoopSource {
  GSource source;
  TMessageLoop* loop;
  gint64 deadline;  // monotonic microseconds ending the current Wait; -1 for none
  int waitDepth;    // GLib's dispatch depth where the current Wait iterates; -1 for none
  bool fired;
};

gboolean loopSourcePrepare(GSource* source, gint* timeout) {
  auto* self = reinterpret_cast<LoopSource*>(source);
  if (self->loop->HasPendingWork()) {
    *timeout = 0;
    return TRUE;
  }
  const Cardinal next = self->loop->TimeToNextTimer();
  gint64 wait = next == INFINITE ? -1 : static_cast<gint64>(next);
  if (self->deadline >= 0) {
    const gint64 left = std::max<gint64>(0, (self->deadline - g_get_monotonic_time() + 999) / 1000);
    wait = wait < 0 ? left : std::min(wait, left);
  }
  *timeout = static_cast<gint>(std::min<gint64>(wait, INT_MAX));
  return wait == 0;
}

gboolean loopSourceCheck(GSource* source) {
  auto* self = reinterpret_cast<LoopSource*>(source);
  return self->loop->HasPendingWork() || (self->deadline >= 0 && g_get_monotonic_time() >= self->deadline);
}

gboolean loopSourceDispatch(GSource* source, GSourceFunc, gpointer) {
  auto* self = reinterpret_cast<LoopSource*>(source);
  if (self->waitDepth >= 0 && g_main_depth() == self->waitDepth + 1) {
    // The loop runs its pass itself once the wait returns.
    self->fired = true;
  } else {
    // A loop of the toolkit's own (a confirmation inside a file chooser) iterates: the
    // posted calls and timers run here, or they would wait and the source spin.
    self->loop->ProcessMessages();
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs loopSourceFuncs = {loopSourcePrepare, loopSourceCheck, loopSourceDispatch, nullptr, nullptr, nullptr};

class GtkWaitStep : public TLoopWaitStep {
 public:
  static constexpr int kPollIterations = 100;

  explicit GtkWaitStep(TMessageLoop& loop)
      : source_(reinterpret_cast<LoopSource*>(g_source_new(&loopSourceFuncs, sizeof(LoopSource)))) {
    source_->loop = &loop;
    source_->deadline = -1;
    source_->waitDepth = -1;
    source_->fired = false;
    g_source_attach(&source_->source, nullptr);
  }
  ~GtkWaitStep() override {
    g_source_destroy(&source_->source);
    g_source_unref(&source_->source);
  }
  GtkWaitStep(const GtkWaitStep&) = delete;
  GtkWaitStep& operator=(const GtkWaitStep&) = delete;

  // Waits nest (a modal loop inside an event handler): each keeps the outer one's state.
  bool Wait(Cardinal timeout) override {
    const gint64 outerDeadline = source_->deadline;
    const int outerDepth = source_->waitDepth;
    source_->deadline = timeout == INFINITE ? -1 : g_get_monotonic_time() + static_cast<gint64>(timeout) * 1000;
    source_->waitDepth = g_main_depth();
    source_->fired = false;
    const bool dispatched = g_main_context_iteration(nullptr, TRUE);
    const bool fired = source_->fired;
    source_->deadline = outerDeadline;
    source_->waitDepth = outerDepth;
    source_->fired = false;
    return dispatched && !fired;
  }
  // GLib keeps the wake-up for the next iteration when none is in progress.
  void Wake() override { g_main_context_wakeup(nullptr); }
  // Bounded, since painting and a busy loop source can keep the context pending; the loop's
  // own work runs in its source's dispatch, as in the toolkit's own loops.
  bool Poll() override {
    const int outerDepth = source_->waitDepth;
    source_->waitDepth = -1;
    bool handled = false;
    for (int i = 0; i < kPollIterations && g_main_context_pending(nullptr); ++i) {
      handled = g_main_context_iteration(nullptr, FALSE) || handled;
    }
    source_->waitDepth = outerDepth;
    return handled;
  }

 private:
  LoopSource* source_;
};

// --- Keys -----------------------------------------------------------------------------

TShiftState shiftOf(guint state) {
  TShiftState shift;
  if (state & GDK_SHIFT_MASK) shift.Include(ssShift);
  if (state & GDK_CONTROL_MASK) shift.Include(ssCtrl);
  if (state & GDK_MOD1_MASK) shift.Include(ssAlt);
  if (state & GDK_BUTTON1_MASK) shift.Include(ssLeft);
  if (state & GDK_BUTTON3_MASK) shift.Include(ssRight);
  if (state & GDK_BUTTON2_MASK) shift.Include(ssMiddle);
  return shift;
}

// The key code of a GDK key: letters and digits by their upper-case code, as the
// headless driver sends them; 0 for keys the controls do not know.
Word keyOf(guint keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return static_cast<Word>(keyval - GDK_KEY_a + 'A');
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<Word>(keyval);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<Word>(keyval);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return static_cast<Word>(keyval - GDK_KEY_F1 + VK_F1);
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return static_cast<Word>(keyval - GDK_KEY_KP_0 + '0');
  switch (keyval) {
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R: return VK_MENU;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return VK_NEXT;
    case GDK_KEY_End: return VK_END;
    case GDK_KEY_Home: return VK_HOME;
    case GDK_KEY_Left: return VK_LEFT;
    case GDK_KEY_Up: return VK_UP;
    case GDK_KEY_Right: return VK_RIGHT;
    case GDK_KEY_Down: return VK_DOWN;
    case GDK_KEY_Delete: return VK_DELETE;
    default: return 0;
  }
}

// The character a key types, control characters included; 0 when it types none.
Char charOf(const GdkEventKey* event) {
  switch (event->keyval) {
    case GDK_KEY_BackSpace: return u'\b';
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return u'\t';
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return u'\r';
    case GDK_KEY_Escape: return u'\x1b';
    default: break;
  }
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return 0;
  const gunichar typed = gdk_keyval_to_unicode(event->keyval);
  return typed >= 0x20 && typed < 0x10000 && typed != 0x7F ? static_cast<Char>(typed) : 0;
}

TMouseButton buttonOf(guint button) {
  switch (button) {
    case 3: return mbRight;
    case 2: return mbMiddle;
    default: return mbLeft;
  }
}

// --- A form's client area --------------------------------------------------------------

// The event box a form's controls stand in. Its least size is one pixel while the window
// may be resized: the controls are placed at the form's size, and were that size the
// window's least, no window manager could make it smaller again after a maximize, nor a
// user by dragging its border. A window of fixed size keeps the size of what it holds.
struct ClientBox {
  GtkEventBox parent;
};
struct ClientBoxClass {
  GtkEventBoxClass parent;
};
G_DEFINE_TYPE(ClientBox, client_box, GTK_TYPE_EVENT_BOX)

bool inResizableWindow(GtkWidget* widget) {
  GtkWidget* window = gtk_widget_get_toplevel(widget);
  return GTK_IS_WINDOW(window) && gtk_window_get_resizable(GTK_WINDOW(window));
}

void clientBoxWidth(GtkWidget* widget, gint* minimum, gint* natural) {
  GTK_WIDGET_CLASS(client_box_parent_class)->get_preferred_width(widget, minimum, natural);
  if (inResizableWindow(widget)) *minimum = 1;
}

void clientBoxHeight(GtkWidget* widget, gint* minimum, gint* natural) {
  GTK_WIDGET_CLASS(client_box_parent_class)->get_preferred_height(widget, minimum, natural);
  if (inResizableWindow(widget)) *minimum = 1;
}

void clientBoxWidthForHeight(GtkWidget* widget, gint height, gint* minimum, gint* natural) {
  GTK_WIDGET_CLASS(client_box_parent_class)->get_preferred_width_for_height(widget, height, minimum, natural);
  if (inResizableWindow(widget)) *minimum = 1;
}

void clientBoxHeightForWidth(GtkWidget* widget, gint width, gint* minimum, gint* natural) {
  GTK_WIDGET_CLASS(client_box_parent_class)->get_preferred_height_for_width(widget, width, minimum, natural);
  if (inResizableWindow(widget)) *minimum = 1;
}

void client_box_class_init(ClientBoxClass* type) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(type);
  widget->get_preferred_width = clientBoxWidth;
  widget->get_preferred_height = clientBoxHeight;
  widget->get_preferred_width_for_height = clientBoxWidthForHeight;
  widget->get_preferred_height_for_width = clientBoxHeightForWidth;
}

void client_box_init(ClientBox*) {}

// --- Peers ----------------------------------------------------------------------------

// Fonts and colours reach GTK widgets through a style sheet of their own.
std::string cssColor(TColor color) {
  const TColor rgb = graphics::ColorToRGB(color);
  char text[32];
  std::snprintf(text, sizeof text, "rgb(%u,%u,%u)", static_cast<unsigned>(rgb & 0xFF),
                static_cast<unsigned>((rgb >> 8) & 0xFF), static_cast<unsigned>((rgb >> 16) & 0xFF));
  return text;
}

void showWindowHints(GtkWindow* window, const TCustomForm& form);

class GtkPeer : public TControlPeer {
 public:
  GtkPeer(TControl& control, GtkWidget* parentContainer) : control_(control) {
    build();
    g_object_ref_sink(outer_);
    if (parentContainer != nullptr) {
      gtk_fixed_put(GTK_FIXED(parentContainer), outer_, control.Left(), control.Top());
    }
    css_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(styled()), GTK_STYLE_PROVIDER(css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    for (const TPeerChange change : {TPeerChange::Bounds, TPeerChange::Text, TPeerChange::Font,
                                     TPeerChange::State, TPeerChange::Enabled}) {
      Changed(change);
    }
    if (parentContainer != nullptr) gtk_widget_set_visible(outer_, control.Visible());
  }
  ~GtkPeer() override {
    gtk_widget_destroy(outer_);
    g_object_unref(outer_);
    if (noneChecked_ != nullptr) {
      gtk_widget_destroy(noneChecked_);
      g_object_unref(noneChecked_);
    }
    g_object_unref(css_);
  }
  GtkPeer(const GtkPeer&) = delete;
  GtkPeer& operator=(const GtkPeer&) = delete;

  // Where the control's own controls are placed.
  GtkWidget* Container() const { return container_; }
  // The GDK window the control's cursor is set on; nullptr before it is realized.
  GdkWindow* CursorWindow() const { return gtk_widget_get_window(drawing_ != nullptr ? drawing_ : widget_); }
  GtkWindow* Window() const { return GTK_IS_WINDOW(outer_) ? GTK_WINDOW(outer_) : nullptr; }
  TCustomForm& Form() const { return static_cast<TCustomForm&>(control_); }
  // The form peer whose window holds a GDK window; nullptr for the toolkit's own dialogs.
  static GtkPeer* OfWindow(GdkWindow* window);
  // A point of the screen in the form's client coordinates.
  TPoint ClientPoint(gdouble rootX, gdouble rootY) const;

  void Changed(TPeerChange change) override {
    switch (change) {
      case TPeerChange::Bounds: placeBounds(); break;
      case TPeerChange::Text: showText(); break;
      case TPeerChange::Visible: showVisible(); break;
      case TPeerChange::Enabled: gtk_widget_set_sensitive(widget_, control_.Enabled()); break;
      case TPeerChange::Font:
      case TPeerChange::Color: styleFont(); break;
      case TPeerChange::State: showState(); break;
      case TPeerChange::Focus: showFocus(); break;
      case TPeerChange::Paint:
        gtk_widget_queue_draw(drawing_ != nullptr ? drawing_ : widget_);
        break;
      case TPeerChange::Cursor: showCursor(); break;
    }
  }

  // The widget that shows the keyboard's focus (an entry's caret and ring) is the form's
  // focused control's, or none when that control draws itself: the keys go to the form's
  // focused control whatever widget GTK would give them to.
  void showFocus() {
    auto* toplevel = gtk_widget_get_toplevel(widget_);
    if (!GTK_IS_WINDOW(toplevel) || widget_ == toplevel) return;
    GtkWindow* window = GTK_WINDOW(toplevel);
    TCustomForm* form = control_.ParentForm();
    if (form != nullptr && form->ActiveControl() == &control_) gtk_widget_grab_focus(widget_);
    GtkWidget* shown = gtk_window_get_focus(window);
    const bool showsHere = shown != nullptr && (shown == widget_ || gtk_widget_is_ancestor(shown, widget_));
    const bool wanted = form != nullptr && form->ActiveControl() != nullptr && form->ActiveControl()->Peer() != nullptr &&
                        static_cast<GtkPeer*>(form->ActiveControl()->Peer())->widget_ == widget_;
    if (shown != nullptr && showsHere != wanted) gtk_window_set_focus(window, nullptr);
  }

  // GTK gives a window's first entry the focus as it shows; the form's focused control
  // shows it instead, or no widget when the form has none or that control draws itself.
  void showFormFocus() {
    GtkWindow* window = Window();
    TWinControl* focused = Form().ActiveControl();
    if (window == nullptr) return;
    if (focused != nullptr && focused->Peer() != nullptr) {
      static_cast<GtkPeer*>(focused->Peer())->showFocus();
    } else {
      gtk_window_set_focus(window, nullptr);
    }
  }

  // The control's shape from the screen's cursor table, on its drawn area's window.
  void showCursor() {
    GtkWidget* target = drawing_ != nullptr ? drawing_ : widget_;
    GdkWindow* window = gtk_widget_get_window(target);
    if (window == nullptr) return;
    const std::string shape = utf8(Screen().CursorShape(control_.Cursor()));
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), shape.c_str());
    // The shape's name stays with the cursor, so that what a window shows can be asked.
    if (cursor != nullptr) g_object_set_data_full(G_OBJECT(cursor), kCursorShapeKey, g_strdup(shape.c_str()), g_free);
    gdk_window_set_cursor(window, cursor);
    if (cursor != nullptr) g_object_unref(cursor);
  }

 private:
  void build();
  void buildWindow();
  void placeBounds();
  void showText();
  void showVisible();
  void showState();
  // The edit's caret, or its selection, in the entry.
  void showSelection(const TEdit& edit);
  // The memo's caret, or its selection, in the text view.
  void showMemoSelection(const TMemo& memo);
  void styleFont();
  GtkWidget* styled() const { return GTK_IS_WINDOW(outer_) ? container_ : widget_; }
  // A combo or list box whose items the control draws; decided when the widget is made.
  bool ownerDrawn() const {
    if (auto* combo = dynamic_cast<const TCustomComboBox*>(&control_)) return combo->OwnerDraw();
    if (auto* list = dynamic_cast<const TCustomListBox*>(&control_)) return list->OwnerDraw();
    return false;
  }
  // The store's rows become the items as the control draws them, one picture per row.
  static void fillDrawnItems(GtkListStore* store, Integer count, Integer width, Integer height,
                             const std::function<void(Integer index, TCanvas& canvas, const TRect& rect)>& draw);
  static gboolean onDraw(GtkWidget* widget, cairo_t* cairo, gpointer self);
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onMapped(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  // The window manager minimized, maximized or restored the window: the form hears it as
  // the user's command, unless its own state asked for it.
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  // A window of the program takes the keyboard from another program's.
  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer self);
  // GTK tells no end of a move or resize, only a stream of configure events while the user
  // drags. The move or resize counts as ended once the stream has been quiet for
  // kMoveSizeSettle ms on the loop's timer; a button release would be no sign, since a
  // keyboard move, a window manager's frame and xdotool give none to the window. The first
  // settled place after showing is where the window was put, not a move; a side that has
  // what the form asked for (its own resize or move) is no user's change either.
  void configured(gint left, gint top, gint width, gint height);
  void settleMoveSize();

  TControl& control_;
  GtkWidget* outer_ = nullptr;      // placed in the parent's container, or the window
  GtkWidget* widget_ = nullptr;     // the widget of the control's kind
  GtkWidget* container_ = nullptr;  // a GtkFixed for the controls inside, when it holds any
  GtkWidget* drawing_ = nullptr;    // the area painted through the control's canvas
  GtkWidget* noneChecked_ = nullptr;  // a radio button's hidden partner: none of them checked
  GtkCssProvider* css_ = nullptr;
  static constexpr Cardinal kMoveSizeSettle = 200;
  std::unique_ptr<TLoopTimer> moveSizeTimer_;  // made at the first configure event
  TRect configuredTo_{};                       // the latest configure event's bounds
  TRect settledAt_{};                          // the bounds of the last settle
  bool settledOnce_ = false;
  bool followingWindowState_ = false;  // the form takes a state the window manager gave the window
  bool paintFailed_ = false;  // the last paint raised; its error is reported already
};

void GtkPeer::build() {
  auto* label = dynamic_cast<TLabel*>(&control_);
  switch (control_.ControlKind()) {
    case TControlKind::Window: buildWindow(); return;
    case TControlKind::Label:
      widget_ = gtk_label_new(nullptr);
      gtk_label_set_xalign(GTK_LABEL(widget_), label == nullptr || label->Alignment() == taLeftJustify ? 0.0f
                                               : label->Alignment() == taCenter                       ? 0.5f
                                                                                                      : 1.0f);
      gtk_label_set_yalign(GTK_LABEL(widget_), 0.0f);
      gtk_label_set_line_wrap(GTK_LABEL(widget_), label != nullptr && label->WordWrap());
      break;
    case TControlKind::Edit:
    case TControlKind::DateTimePicker:
      // The control keeps the text and the caret; the entry only shows them.
      widget_ = gtk_entry_new();
      gtk_editable_set_editable(GTK_EDITABLE(widget_), FALSE);
      gtk_entry_set_width_chars(GTK_ENTRY(widget_), 1);
      break;
    case TControlKind::Memo:
      widget_ = gtk_text_view_new();
      gtk_text_view_set_editable(GTK_TEXT_VIEW(widget_), FALSE);
      // The box keeps the control's size: long lines wrap at its width or run past its
      // edge, instead of widening it over its neighbours.
      outer_ = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(outer_), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
      gtk_container_add(GTK_CONTAINER(outer_), widget_);
      gtk_widget_show(widget_);
      return;
    case TControlKind::Button: widget_ = gtk_button_new_with_label(""); break;
    case TControlKind::ProgressBar: widget_ = gtk_progress_bar_new(); break;
    case TControlKind::CheckBox: widget_ = gtk_check_button_new_with_label(""); break;
    case TControlKind::RadioButton:
      noneChecked_ = GTK_WIDGET(g_object_ref_sink(gtk_radio_button_new(nullptr)));
      widget_ = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(noneChecked_), "");
      break;
    case TControlKind::GroupBox:
      // The box's controls stand on it at their own coordinates, frame and caption under them.
      outer_ = container_ = gtk_fixed_new();
      widget_ = gtk_frame_new(nullptr);
      gtk_fixed_put(GTK_FIXED(container_), widget_, 0, 0);
      gtk_widget_show(widget_);
      return;
    case TControlKind::Panel:
    case TControlKind::ScrollBox:
      outer_ = widget_ = container_ = gtk_fixed_new();
      if (dynamic_cast<TCustomControl*>(&control_) != nullptr) {
        drawing_ = gtk_drawing_area_new();
        gtk_fixed_put(GTK_FIXED(container_), drawing_, 0, 0);
        g_signal_connect(drawing_, "draw", G_CALLBACK(onDraw), this);
        gtk_widget_show(drawing_);
      }
      return;
    case TControlKind::ComboBox:
      if (ownerDrawn()) {
        // Each item is a picture the control draws (OnDrawItem).
        GtkListStore* store = gtk_list_store_new(1, GDK_TYPE_PIXBUF);
        widget_ = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
        g_object_unref(store);
        GtkCellRenderer* cell = gtk_cell_renderer_pixbuf_new();
        gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(widget_), cell, TRUE);
        gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(widget_), cell, "pixbuf", 0, nullptr);
      } else {
        widget_ = gtk_combo_box_text_new();
        // The box keeps the control's width: a long item is cut short rather than
        // widening the box over its neighbours. The text asks for no width of its own, so
        // the box's natural width (what a fixed container gives it) is the control's; it
        // still draws over all the width the box gets.
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(widget_));
        for (GList* cell = cells; cell != nullptr; cell = cell->next) {
          if (GTK_IS_CELL_RENDERER_TEXT(cell->data)) {
            g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
            gtk_cell_renderer_set_fixed_size(GTK_CELL_RENDERER(cell->data), 1, -1);
          }
        }
        g_list_free(cells);
      }
      break;
    case TControlKind::ListBox: {
      const bool drawn = ownerDrawn();
      widget_ = gtk_tree_view_new_with_model(
          GTK_TREE_MODEL(gtk_list_store_new(1, drawn ? GDK_TYPE_PIXBUF : G_TYPE_STRING)));
      g_object_unref(gtk_tree_view_get_model(GTK_TREE_VIEW(widget_)));
      gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(widget_), FALSE);
      gtk_tree_view_append_column(
          GTK_TREE_VIEW(widget_),
          drawn ? gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_pixbuf_new(), "pixbuf", 0, nullptr)
                : gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_text_new(), "text", 0, nullptr));
      break;
    }
    case TControlKind::Drawn:
      widget_ = drawing_ = gtk_drawing_area_new();
      g_signal_connect(drawing_, "draw", G_CALLBACK(onDraw), this);
      if (dynamic_cast<TWinControl*>(&control_) != nullptr) {
        // A drawn control can hold controls of its own (a grid's panel and its texts).
        outer_ = container_ = gtk_fixed_new();
        gtk_fixed_put(GTK_FIXED(container_), drawing_, 0, 0);
        gtk_widget_show(drawing_);
        return;
      }
      break;
  }
  outer_ = widget_;
}

void GtkPeer::buildWindow() {
  auto& form = static_cast<TCustomForm&>(control_);
  outer_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (form.Position() == poScreenCenter || form.Position() == poDesktopCenter) {
    gtk_window_set_position(GTK_WINDOW(outer_), GTK_WIN_POS_CENTER);
  }
  // The event box selects the pointer's events over the whole client area; the backend's
  // event handler takes them before any widget does (routeEvent).
  GtkWidget* events = GTK_WIDGET(g_object_new(client_box_get_type(), nullptr));
  gtk_event_box_set_above_child(GTK_EVENT_BOX(events), TRUE);
  gtk_widget_add_events(events, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_SCROLL_MASK);
  container_ = widget_ = gtk_fixed_new();
  drawing_ = gtk_drawing_area_new();
  gtk_fixed_put(GTK_FIXED(container_), drawing_, 0, 0);
  g_signal_connect(drawing_, "draw", G_CALLBACK(onDraw), this);
  gtk_container_add(GTK_CONTAINER(events), container_);
  gtk_container_add(GTK_CONTAINER(outer_), events);
  gtk_widget_show_all(events);
  g_object_set_data(G_OBJECT(outer_), kPeerKey, this);
  g_signal_connect(outer_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(outer_, "map-event", G_CALLBACK(onMapped), this);
  g_signal_connect(outer_, "configure-event", G_CALLBACK(onConfigure), this);
  g_signal_connect(outer_, "window-state-event", G_CALLBACK(onWindowState), this);
  g_signal_connect(outer_, "focus-in-event", G_CALLBACK(onFocusIn), this);
  g_signal_connect(outer_, "focus-out-event", G_CALLBACK(onFocusOut), this);
  // GTK sets hints of its own when it realizes the window: the form's come after them.
  g_signal_connect_after(outer_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer peer) {
                           showWindowHints(GTK_WINDOW(widget), static_cast<GtkPeer*>(peer)->Form());
                         }), this);
}

void GtkPeer::placeBounds() {
  const gint width = std::max(control_.Width(), 1);
  const gint height = std::max(control_.Height(), 1);
  if (GtkWindow* window = Window()) {
    gtk_widget_set_size_request(container_, width, height);
    gtk_window_resize(window, width, height);
    if (static_cast<TCustomForm&>(control_).Position() == poDesigned) {
      gtk_window_move(window, control_.Left(), control_.Top());
    }
  } else {
    if (GtkWidget* parent = gtk_widget_get_parent(outer_); parent != nullptr && GTK_IS_FIXED(parent)) {
      gtk_fixed_move(GTK_FIXED(parent), outer_, control_.Left(), control_.Top());
    }
    gtk_widget_set_size_request(outer_, width, height);
    if (widget_ != outer_) gtk_widget_set_size_request(widget_, width, height);
  }
  if (drawing_ != nullptr && drawing_ != widget_) gtk_widget_set_size_request(drawing_, width, height);
}

void GtkPeer::showSelection(const TEdit& edit) {
  // The entry counts characters where the control counts UTF-16 units.
  const String shown = edit.DisplayText();
  auto characters = [&shown](Integer units) {
    return static_cast<gint>(g_utf8_strlen(utf8(shown.substr(0, static_cast<std::size_t>(units))).c_str(), -1));
  };
  const gint start = characters(edit.SelStart());
  if (edit.SelLength() == 0) gtk_editable_set_position(GTK_EDITABLE(widget_), start);
  else gtk_editable_select_region(GTK_EDITABLE(widget_), start, characters(edit.SelStart() + edit.SelLength()));
}

void GtkPeer::showMemoSelection(const TMemo& memo) {
  // The buffer counts characters where the control counts UTF-16 units.
  const String shown = memo.Text();
  auto at = [&](Integer units) {
    GtkTextIter iter;
    const auto characters = g_utf8_strlen(utf8(shown.substr(0, static_cast<std::size_t>(units))).c_str(), -1);
    gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget_)), &iter,
                                       static_cast<gint>(characters));
    return iter;
  };
  const GtkTextIter start = at(memo.SelStart());
  const GtkTextIter end = at(memo.SelStart() + memo.SelLength());
  gtk_text_buffer_select_range(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget_)), &end, &start);
}

void GtkPeer::showText() {
  const std::string text = utf8(control_.Text());
  switch (control_.ControlKind()) {
    case TControlKind::Window: gtk_window_set_title(Window(), text.c_str()); break;
    case TControlKind::Label: gtk_label_set_text(GTK_LABEL(widget_), text.c_str()); break;
    case TControlKind::Edit: {
      auto& edit = static_cast<TEdit&>(control_);
      gtk_entry_set_text(GTK_ENTRY(widget_), utf8(edit.DisplayText()).c_str());
      showSelection(edit);
      break;
    }
    case TControlKind::Memo:
      gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget_)), text.c_str(), -1);
      if (auto* memo = dynamic_cast<TMemo*>(&control_)) showMemoSelection(*memo);
      break;
    case TControlKind::Button:
    case TControlKind::CheckBox:
    case TControlKind::RadioButton: gtk_button_set_label(GTK_BUTTON(widget_), text.c_str()); break;
    case TControlKind::GroupBox:
      gtk_frame_set_label(GTK_FRAME(widget_), text.empty() ? nullptr : text.c_str());
      break;
    case TControlKind::Drawn:
    case TControlKind::Panel: gtk_widget_queue_draw(container_ != nullptr ? container_ : widget_); break;
    case TControlKind::ComboBox:
    case TControlKind::ListBox:
    case TControlKind::DateTimePicker:
    case TControlKind::ScrollBox: showState(); break;
    case TControlKind::ProgressBar: break;
  }
}

void GtkPeer::showVisible() {
  if (GtkWindow* window = Window()) {
    if (control_.Visible()) {
      // A modal form keeps the pointer and keys away from the program's other windows.
      gtk_window_set_modal(window, static_cast<TCustomForm&>(control_).Modal());
      gtk_widget_show(outer_);
    } else {
      gtk_widget_hide(outer_);
    }
    return;
  }
  gtk_widget_set_visible(outer_, control_.Visible());
}

// What the window manager may offer for the form's window, as Motif hints: the border icons
// within what the border style allows. Minimize and maximize need the system menu; dialogs
// and tool windows get neither. A single-border window is not resized by its edges but may
// still be maximized when it asks to be, and the program may maximize any. A window without
// border keeps GTK's own hints.
void showWindowHints(GtkWindow* window, const TCustomForm& form) {
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdkWindow == nullptr || form.BorderStyle() == bsNone) return;
  const TFormBorderStyle border = form.BorderStyle();
  const TBorderIcons icons = form.BorderIcons();
  const bool sizeable = border == bsSizeable || border == bsSizeToolWin;
  const bool menu = icons.Contains(biSystemMenu);
  const bool boxes = menu && border != bsDialog && border != bsToolWindow && border != bsSizeToolWin;
  int functions = GDK_FUNC_MOVE;
  int decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE;
  if (sizeable) {
    functions |= GDK_FUNC_RESIZE;
    decorations |= GDK_DECOR_RESIZEH;
  }
  if (menu) {
    functions |= GDK_FUNC_CLOSE;
    decorations |= GDK_DECOR_MENU;
  }
  if (boxes && icons.Contains(biMinimize)) {
    functions |= GDK_FUNC_MINIMIZE;
    decorations |= GDK_DECOR_MINIMIZE;
  }
  if (boxes && icons.Contains(biMaximize)) {
    functions |= GDK_FUNC_MAXIMIZE;
    decorations |= GDK_DECOR_MAXIMIZE;
  }
  if (form.WindowState() == wsMaximized) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gdkWindow, static_cast<GdkWMFunction>(functions));
  gdk_window_set_decorations(gdkWindow, static_cast<GdkWMDecoration>(decorations));
}

// The window follows the form's border, style and state; the window manager does the rest.
void showWindowState(GtkWindow* window, const TCustomForm& form) {
  gtk_window_set_resizable(window, form.BorderStyle() == bsSizeable || form.BorderStyle() == bsSizeToolWin);
  gtk_window_set_decorated(window, form.BorderStyle() != bsNone);
  gtk_window_set_deletable(window, form.BorderIcons().Contains(biSystemMenu));
  showWindowHints(window, form);
  // The kind of window counts only before the window is mapped.
  if (!gtk_widget_get_mapped(GTK_WIDGET(window))) {
    gtk_window_set_type_hint(window, form.BorderStyle() == bsDialog ? GDK_WINDOW_TYPE_HINT_DIALOG
                                     : form.BorderStyle() == bsToolWindow || form.BorderStyle() == bsSizeToolWin
                                         ? GDK_WINDOW_TYPE_HINT_UTILITY
                                         : GDK_WINDOW_TYPE_HINT_NORMAL);
  }
  gtk_window_set_keep_above(window, form.FormStyle() == fsStayOnTop);
  switch (form.WindowState()) {
    case wsMinimized: gtk_window_iconify(window); break;
    case wsMaximized:
      gtk_window_deiconify(window);
      gtk_window_maximize(window);
      break;
    case wsNormal:
      gtk_window_deiconify(window);
      gtk_window_unmaximize(window);
      break;
  }
}

void GtkPeer::showState() {
  if (GtkWindow* window = Window()) {
    if (!followingWindowState_) showWindowState(window, static_cast<TCustomForm&>(control_));
  } else if (auto* check = dynamic_cast<TCheckBox*>(&control_)) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget_), check->Checked());
  } else if (auto* radio = dynamic_cast<TRadioButton*>(&control_)) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radio->Checked() ? widget_ : noneChecked_), TRUE);
  } else if (auto* memo = dynamic_cast<TMemo*>(&control_)) {
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(widget_), memo->WordWrap() ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
    gtk_text_view_set_justification(GTK_TEXT_VIEW(widget_), memo->Alignment() == taCenter        ? GTK_JUSTIFY_CENTER
                                                             : memo->Alignment() == taRightJustify ? GTK_JUSTIFY_RIGHT
                                                                                                   : GTK_JUSTIFY_LEFT);
    showMemoSelection(*memo);
  } else if (auto* edit = dynamic_cast<TEdit*>(&control_); edit != nullptr && edit->ControlKind() == TControlKind::Edit) {
    gtk_entry_set_has_frame(GTK_ENTRY(widget_), edit->BorderStyle() != bsNone);
    showSelection(*edit);
  } else if (auto* combo = dynamic_cast<TCustomComboBox*>(&control_); combo != nullptr && ownerDrawn()) {
    fillDrawnItems(GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(widget_))), combo->Items()->Count(),
                   combo->Width() - 24, combo->ItemHeight(),
                   [&](Integer index, TCanvas& canvas, const TRect& rect) { combo->DrawItemTo(canvas, index, rect, {}); });
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget_), combo->ItemIndex());
  } else if (auto* list = dynamic_cast<TCustomListBox*>(&control_); list != nullptr && ownerDrawn()) {
    fillDrawnItems(GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(widget_))), list->Items()->Count(),
                   list->Width() - 4, list->ItemHeight(), [&](Integer index, TCanvas& canvas, const TRect& rect) {
                     list->DrawItemTo(canvas, index, rect, {});
                   });
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget_));
    gtk_tree_selection_unselect_all(selection);
    if (list->ItemIndex() >= 0) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(list->ItemIndex(), -1);
      gtk_tree_selection_select_path(selection, path);
      gtk_tree_path_free(path);
    }
  } else if (auto* combo = dynamic_cast<TCustomComboBox*>(&control_)) {
    GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(widget_);
    gtk_combo_box_text_remove_all(box);
    for (int i = 0; i < combo->Items()->Count(); ++i) {
      gtk_combo_box_text_append_text(box, utf8(combo->Items()->Strings(i)).c_str());
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(box), combo->ItemIndex());
  } else if (auto* list = dynamic_cast<TCustomListBox*>(&control_)) {
    GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(widget_)));
    gtk_list_store_clear(store);
    GtkTreeIter row;
    for (int i = 0; i < list->Items()->Count(); ++i) {
      gtk_list_store_insert_with_values(store, &row, -1, 0, utf8(list->Items()->Strings(i)).c_str(), -1);
    }
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(widget_));
    gtk_tree_selection_unselect_all(selection);
    if (list->ItemIndex() >= 0) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(list->ItemIndex(), -1);
      gtk_tree_selection_select_path(selection, path);
      gtk_tree_path_free(path);
    }
  } else if (auto* bar = dynamic_cast<TProgressBar*>(&control_)) {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget_), bar->Fraction());
  } else if (auto* picker = dynamic_cast<TDateTimePicker*>(&control_)) {
    const String shown = picker->Kind() == dtkDate ? DateToStr(picker->DateTime()) : TimeToStr(picker->DateTime());
    gtk_entry_set_text(GTK_ENTRY(widget_), utf8(shown).c_str());
  } else if (drawing_ != nullptr) {
    gtk_widget_queue_draw(drawing_);
  }
}

void GtkPeer::styleFont() {
  const TFont& font = *control_.Font();
  std::string css = "* { font-family: \"" + utf8(font.Name()) + "\"; font-size: " +
                    std::to_string(std::abs(font.Size())) + "pt; font-weight: " +
                    (font.Style().Contains(graphics::fsBold) ? "bold" : "normal") +
                    "; font-style: " + (font.Style().Contains(graphics::fsItalic) ? "italic" : "normal") +
                    "; color: " + cssColor(font.Color()) + ";";
  // Edit boxes show their colour too (the card box is green on green), and a group box
  // covers what lies under it (the time-slot chooser stands over the tiles).
  const TControlKind kind = control_.ControlKind();
  if (kind == TControlKind::Window || kind == TControlKind::Panel || kind == TControlKind::Edit ||
      kind == TControlKind::GroupBox) {
    css += " background-color: " + cssColor(control_.Color()) + ";";
  }
  css += " }";
  // A disabled control reads as out of use: its text greyed and, on a button, a face darker
  // than an enabled one (the theme's own is lighter, which reads as the opposite).
  css += " *:disabled { color: mix(" + cssColor(font.Color()) + ", rgb(160,160,160), 0.75); }";
  if (kind == TControlKind::Button) {
    css += " button:disabled { background-image: none; background-color: rgb(205,205,205); }";
  }
  // The theme's bar is a thin line; the control's bar fills its height.
  if (kind == TControlKind::ProgressBar) {
    const std::string height = std::to_string(std::max(control_.Height() - 2, 1));
    css += " trough, progress { min-height: " + height + "px; }";
  }
  gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr);
}

void GtkPeer::fillDrawnItems(GtkListStore* store, Integer count, Integer width, Integer height,
                             const std::function<void(Integer index, TCanvas& canvas, const TRect& rect)>& draw) {
  gtk_list_store_clear(store);
  width = std::max(width, 1);
  height = std::max(height, 1);
  GtkTreeIter row;
  for (Integer index = 0; index < count; ++index) {
    graphics::TBitmap pixels;
    pixels.SetPixelFormat(graphics::pf32bit);
    pixels.SetSize(width, height);
    draw(index, pixels.Canvas(), {0, 0, width, height});
    GdkPixbuf* item = gdk_pixbuf_get_from_surface(pixels.Surface(), 0, 0, width, height);
    gtk_list_store_insert_with_values(store, &row, -1, 0, item, -1);
    g_object_unref(item);
  }
}

gboolean GtkPeer::onDraw(GtkWidget* widget, cairo_t* cairo, gpointer data) {
  auto* self = static_cast<GtkPeer*>(data);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  graphics::TBitmap pixels;
  pixels.SetPixelFormat(graphics::pf32bit);
  pixels.SetSize(width, height);
  graphics::TCanvas& canvas = pixels.Canvas();
  try {
    if (auto* form = dynamic_cast<TCustomForm*>(&self->control_)) {
      canvas.Brush().SetColor(form->Color());
      canvas.FillRect({0, 0, width, height});
      form->PaintTo(canvas);
    } else if (auto* custom = dynamic_cast<TCustomControl*>(&self->control_)) {
      custom->PaintTo(canvas);
    } else if (auto* graphic = dynamic_cast<TGraphicControl*>(&self->control_)) {
      graphic->PaintTo(canvas);
    }
    self->paintFailed_ = false;
  } catch (...) {
    // A box shown from inside a paint would run the loop where the toolkit paints nothing,
    // every window blank behind it: the error is reported once the paint is over, once
    // until a paint succeeds again, and what was painted is shown.
    if (!self->paintFailed_) {
      self->paintFailed_ = true;
      TMessageLoop::Current()->Post([id = self->control_.ObjectId(), error = std::current_exception()] {
        HandleException(TObject::FindLiveObject(id), error);
      });
    }
  }
  // The graphics header names cairo's surface type before cairo's own header is seen here.
  cairo_set_source_surface(cairo, pixels.Surface(), 0, 0);
  cairo_paint(cairo);
  return TRUE;
}

gboolean GtkPeer::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  // The form decides: OnCloseQuery and OnClose run, the window stays until it hides.
  auto& form = static_cast<TCustomForm&>(static_cast<GtkPeer*>(data)->control_);
  try {
    form.Close();
  } catch (...) {
    HandleException(&form, std::current_exception());
  }
  return TRUE;
}

gboolean GtkPeer::onMapped(GtkWidget*, GdkEvent*, gpointer data) {
  // Without a window manager nobody gives a new window the keyboard: the active form takes
  // it once it can, that is once it is mapped.
  auto* self = static_cast<GtkPeer*>(data);
  if (self->Form().Active()) gtk_window_present(self->Window());
  self->showFormFocus();
  return FALSE;
}

gboolean GtkPeer::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // The window system tells what it did; a window system without a manager never
  // maximizes, so the form's own state stays as it is there.
  constexpr auto kStates = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED;
  if ((event->changed_mask & kStates) == 0) return FALSE;
  auto& form = static_cast<TCustomForm&>(static_cast<GtkPeer*>(data)->control_);
  const TWindowState shown = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0   ? wsMinimized
                             : (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0 ? wsMaximized
                                                                                           : wsNormal;
  if (shown == form.WindowState()) return FALSE;
  try {
    // The window has the state already: asked for again, the toolkit would wait for a
    // window manager's answer that never comes and paint nothing meanwhile.
    auto* self = static_cast<GtkPeer*>(data);
    const TScopedValue following(self->followingWindowState_, true);
    form.DispatchSystemCommand(shown == wsMinimized ? scMinimize : shown == wsMaximized ? scMaximize : scRestore);
  } catch (...) {
    HandleException(&form, std::current_exception());
  }
  return FALSE;
}

namespace {
// Whether a window of the program has the keyboard; a focus passing between two of them
// leaves it set, since the new one gains it before the loop looks again.
bool programFocused = false;
bool focusCheckPosted = false;
}  // namespace

gboolean GtkPeer::onFocusIn(GtkWidget*, GdkEvent*, gpointer) {
  if (!programFocused) {
    programFocused = true;
    if (Application != nullptr) {
      try {
        Application->DispatchActivate();
      } catch (...) {
        HandleException(Application, std::current_exception());
      }
    }
  }
  return FALSE;
}

gboolean GtkPeer::onFocusOut(GtkWidget*, GdkEvent*, gpointer) {
  if (focusCheckPosted) return FALSE;
  focusCheckPosted = true;
  TMessageLoop::Current()->Post([] {
    focusCheckPosted = false;
    bool focused = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next)
      focused = focused || gtk_window_has_toplevel_focus(GTK_WINDOW(item->data));
    g_list_free(windows);
    programFocused = focused;
  });
  return FALSE;
}

gboolean GtkPeer::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<GtkPeer*>(data);
  // The frame's place on the screen, as the form's Left and Top mean it.
  gint left = 0;
  gint top = 0;
  gtk_window_get_position(self->Window(), &left, &top);
  self->configured(left, top, event->width, event->height);
  return FALSE;
}

void GtkPeer::configured(gint left, gint top, gint width, gint height) {
  configuredTo_ = {left, top, left + width, top + height};
  if (!moveSizeTimer_) {
    moveSizeTimer_ = std::make_unique<TLoopTimer>();
    moveSizeTimer_->SetInterval(kMoveSizeSettle);
    moveSizeTimer_->OnTimer = [this](TObject*) { settleMoveSize(); };
  }
  // Each event starts the quiet period afresh.
  moveSizeTimer_->SetEnabled(false);
  moveSizeTimer_->SetEnabled(true);
}

void GtkPeer::settleMoveSize() {
  moveSizeTimer_->SetEnabled(false);
  const TRect was = settledAt_;
  const TRect now = configuredTo_;
  settledAt_ = now;
  TCustomForm& form = Form();
  if (!settledOnce_) {
    settledOnce_ = true;
    // Where the window was put is no move; but a size the window manager gave it as it
    // showed (opened maximized, or fitted to the screen) is the size its controls have.
    if (now.Width() == form.Width() && now.Height() == form.Height()) return;
    try {
      form.SetBounds(form.Left(), form.Top(), now.Width(), now.Height());
    } catch (...) {
      HandleException(&form, std::current_exception());
    }
    return;
  }
  const bool moved = (now.Left != was.Left || now.Top != was.Top) &&
                     (now.Left != form.Left() || now.Top != form.Top());
  const bool sized = (now.Width() != was.Width() || now.Height() != was.Height()) &&
                     (now.Width() != form.Width() || now.Height() != form.Height());
  if (!moved && !sized) return;
  // The form's handlers may free the form, and this peer with it: nothing follows.
  try {
    form.DispatchMoveSizeEnd(now.Left, now.Top, now.Width(), now.Height());
  } catch (...) {
    HandleException(&form, std::current_exception());
  }
}

GtkPeer* GtkPeer::OfWindow(GdkWindow* window) {
  if (window == nullptr) return nullptr;
  gpointer widget = nullptr;
  gdk_window_get_user_data(gdk_window_get_toplevel(window), &widget);
  return widget != nullptr ? static_cast<GtkPeer*>(g_object_get_data(G_OBJECT(widget), kPeerKey)) : nullptr;
}

TPoint GtkPeer::ClientPoint(gdouble rootX, gdouble rootY) const {
  gint originX = 0;
  gint originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(container_), &originX, &originY);
  if (!gtk_widget_get_has_window(container_)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(container_, &allocation);
    originX += allocation.x;
    originY += allocation.y;
  }
  return {static_cast<Integer>(rootX) - originX, static_cast<Integer>(rootY) - originY};
}

// --- Input ----------------------------------------------------------------------------

// Whether a form belongs to the form whose window holds the modal grab: a pop-up that
// form opened (the zoom box's list of a modal preview) is part of it and takes input.
bool ownedByGrabbingForm(const TCustomForm& form, GtkWidget* grabWindow) {
  for (const rtl::TComponent* owner = form.Owner(); owner != nullptr; owner = owner->Owner()) {
    const auto* ownerForm = dynamic_cast<const TCustomForm*>(owner);
    if (ownerForm == nullptr) continue;
    const auto* ownerPeer = dynamic_cast<const GtkPeer*>(ownerForm->Peer());
    if (ownerPeer != nullptr && GTK_WIDGET(ownerPeer->Window()) == grabWindow) return true;
  }
  return false;
}

// The peer whose form takes an input event, nullptr when the toolkit handles it. Pointer
// events go to the form under the pointer, keys to the application's active form wherever
// the window system sent them; while one of the toolkit's dialogs holds the input, or a
// modal form's window does and the event is elsewhere, the toolkit decides as usual.
GtkPeer* inputPeer(GdkEvent* event, bool isKey) {
  GtkPeer* peer = GtkPeer::OfWindow(event->any.window);
  if (peer == nullptr) return nullptr;
  if (isKey) {
    TCustomForm* active = Screen().ActiveForm();
    peer = active != nullptr ? dynamic_cast<GtkPeer*>(active->Peer()) : nullptr;
    if (peer == nullptr || peer->Window() == nullptr) return nullptr;
  }
  if (GtkWidget* grab = gtk_grab_get_current();
      grab != nullptr && gtk_widget_get_toplevel(grab) != GTK_WIDGET(peer->Window()) &&
      !ownedByGrabbingForm(peer->Form(), gtk_widget_get_toplevel(grab))) {
    return nullptr;
  }
  return peer;
}

void dispatchInput(GtkPeer& peer, GdkEvent* event) {
  TCustomForm& form = peer.Form();
  switch (event->type) {
    case GDK_KEY_PRESS: {
      const Word key = keyOf(event->key.keyval);
      if (key != 0) form.DispatchKeyDown(key, shiftOf(event->key.state));
      if (const Char typed = charOf(&event->key); typed != 0) form.DispatchKeyPress(typed);
      break;
    }
    case GDK_KEY_RELEASE:
      if (const Word key = keyOf(event->key.keyval); key != 0) form.DispatchKeyUp(key, shiftOf(event->key.state));
      break;
    case GDK_BUTTON_PRESS: {
      const TPoint at = peer.ClientPoint(event->button.x_root, event->button.y_root);
      // A press in another of the program's windows makes that form the active one.
      if (!form.Active()) form.Show();
      const TMouseButton button = buttonOf(event->button.button);
      TShiftState shift = shiftOf(event->button.state);
      shift.Include(button == mbLeft ? ssLeft : button == mbRight ? ssRight : ssMiddle);
      form.DispatchMouseDown(button, shift, at.X, at.Y);
      break;
    }
    case GDK_BUTTON_RELEASE: {
      const TPoint at = peer.ClientPoint(event->button.x_root, event->button.y_root);
      form.DispatchMouseUp(buttonOf(event->button.button), shiftOf(event->button.state), at.X, at.Y);
      break;
    }
    case GDK_MOTION_NOTIFY: {
      const TPoint at = peer.ClientPoint(event->motion.x_root, event->motion.y_root);
      form.DispatchMouseMove(shiftOf(event->motion.state), at.X, at.Y);
      break;
    }
    case GDK_SCROLL: {
      const TPoint at = peer.ClientPoint(event->scroll.x_root, event->scroll.y_root);
      const TShiftState shift = shiftOf(event->scroll.state);
      // Discrete notches only: without the smooth-scroll mask GDK reports no others.
      if (event->scroll.direction == GDK_SCROLL_UP) form.DispatchMouseWheel(shift, 120, at.X, at.Y);
      else if (event->scroll.direction == GDK_SCROLL_DOWN) form.DispatchMouseWheel(shift, -120, at.X, at.Y);
      break;
    }
    default:
      break;
  }
}

void toolkitEvent(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

// The input event the forms are handling now: a pop-up menu opened by it grabs the pointer
// with it.
GdkEvent* gDispatchedEvent = nullptr;

// GDK's event handler. Whatever widget lies under the pointer or holds the focus, the
// forms' input goes through the forms' Dispatch entry points, the one input path, so a
// widget shown after the window was first laid out (a panel over the tiles) cannot keep a
// press for itself. Everything else is the toolkit's.
void routeEvent(GdkEvent* event, gpointer) {
  bool isKey = false;
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE: isKey = true; break;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS: break;
    default: toolkitEvent(event, nullptr); return;
  }
  GtkPeer* peer = inputPeer(event, isKey);
  if (peer == nullptr) {
    toolkitEvent(event, nullptr);
    return;
  }
  // A double press comes after its two single presses, which the form has had.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return;
  gDispatchedEvent = event;
  try {
    dispatchInput(*peer, event);
  } catch (...) {
    HandleException(&peer->Form(), std::current_exception());
  }
  gDispatchedEvent = nullptr;
}

// --- Pop-up menus and hints -----------------------------------------------------------

// A point of a control's client area as a 1 × 1 rectangle of the GDK window its form's
// client area lies in; nullptr when the form shows no window.
GdkWindow* formWindowRect(TControl& control, TPoint point, GdkRectangle& rect) {
  auto* form = dynamic_cast<TCustomForm*>(&control);
  const TPoint at = form != nullptr ? point : control.ClientToForm(point);
  if (form == nullptr) form = control.ParentForm();
  auto* peer = form != nullptr ? dynamic_cast<GtkPeer*>(form->Peer()) : nullptr;
  if (peer == nullptr || peer->Window() == nullptr) return nullptr;
  GtkWidget* container = peer->Container();
  GdkWindow* window = gtk_widget_get_window(container);
  if (window == nullptr) return nullptr;
  rect = {at.X, at.Y, 1, 1};
  if (!gtk_widget_get_has_window(container)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(container, &allocation);
    rect.x += allocation.x;
    rect.y += allocation.y;
  }
  return window;
}

void activateMenuItem(GtkMenuItem*, gpointer data) {
  // The item may have gone while the menu was open.
  auto* item = dynamic_cast<TMenuItem*>(TObject::FindLiveObject(*static_cast<std::uint64_t*>(data)));
  if (item == nullptr) return;
  try {
    item->Click();
  } catch (...) {
    HandleException(item, std::current_exception());
  }
}

// The visible items as a GTK menu; an item with items of its own opens a submenu.
GtkWidget* buildMenu(const TMenuItem& items) {
  GtkWidget* menu = gtk_menu_new();
  for (int i = 0; i < items.Count(); ++i) {
    const TMenuItem& item = *items.Items(i);
    if (!item.Visible()) continue;
    GtkWidget* widget = nullptr;
    if (item.IsLine()) {
      widget = gtk_separator_menu_item_new();
    } else if (item.Checked()) {
      widget = gtk_check_menu_item_new_with_label(utf8(item.Caption()).c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
    } else {
      widget = gtk_menu_item_new_with_label(utf8(item.Caption()).c_str());
    }
    gtk_widget_set_sensitive(widget, item.Enabled());
    if (item.Count() > 0) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), buildMenu(item));
    } else if (!item.IsLine()) {
      g_signal_connect_data(widget, "activate", G_CALLBACK(activateMenuItem), new std::uint64_t(item.ObjectId()),
                            [](gpointer data, GClosure*) { delete static_cast<std::uint64_t*>(data); },
                            GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  return menu;
}

gboolean destroyLater(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  g_object_unref(widget);
  return G_SOURCE_REMOVE;
}

// --- Dialogs --------------------------------------------------------------------------

const char* answerLabel(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

GtkMessageType messageTypeOf(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR: return GTK_MESSAGE_ERROR;
    case MB_ICONQUESTION: return GTK_MESSAGE_QUESTION;
    case MB_ICONWARNING: return GTK_MESSAGE_WARNING;
    case MB_ICONINFORMATION: return GTK_MESSAGE_INFO;
    default: return GTK_MESSAGE_OTHER;
  }
}

// "Text files (*.txt)|*.txt|All files|*.*" as GTK file filters.
void addFilters(GtkFileChooser* chooser, const String& filter, Integer filterIndex) {
  const std::string text = utf8(filter);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    const std::size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    GtkFileFilter* fileFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(fileFilter, parts[i].c_str());
    std::size_t from = 0;
    const std::string& patterns = parts[i + 1];
    while (from <= patterns.size()) {
      const std::size_t semicolon = patterns.find(';', from);
      gtk_file_filter_add_pattern(fileFilter, patterns.substr(from, semicolon - from).c_str());
      if (semicolon == std::string::npos) break;
      from = semicolon + 1;
    }
    gtk_file_chooser_add_filter(chooser, fileFilter);
    if (static_cast<Integer>(i / 2 + 1) == filterIndex) gtk_file_chooser_set_filter(chooser, fileFilter);
  }
}

class GtkBackend : public TUIBackend {
 public:
  GtkBackend() {
    gdk_event_handler_set(&routeEvent, nullptr, nullptr);
    Clipboard().SetMirror(MakeGtkClipboardMirror());
    GdkDisplay* display = gdk_display_get_default();
    std::vector<TRect> monitors;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      const TRect bounds{area.x, area.y, area.x + area.width, area.y + area.height};
      monitors.insert(monitor == primary ? monitors.begin() : monitors.end(), bounds);
    }
    if (!monitors.empty()) Screen().SetMonitors(monitors);
    if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default())) {
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      Screen().SetSize(area.width, area.height);
    } else if (gdk_display_get_n_monitors(gdk_display_get_default()) > 0) {
      GdkRectangle area;
      gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
      Screen().SetSize(area.width, area.height);
    }
    if (gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL) SetApplicationBiDiMode(bdRightToLeft);
    // Negative while the desktop names no font resolution: the toolkit then draws at 96.
    const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
    if (resolution >= 1) SetScreenPixelsPerInch(static_cast<Integer>(resolution + 0.5));
  }

  ~GtkBackend() override {
    if (menu_ != nullptr) destroyLater(menu_);
    if (hint_ != nullptr) destroyLater(hint_);
    Clipboard().SetMirror(nullptr);
    gdk_event_handler_set(&toolkitEvent, nullptr, nullptr);
  }
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  std::unique_ptr<TControlPeer> CreatePeer(TControl& control) override {
    GtkWidget* container = nullptr;
    if (control.ControlKind() != TControlKind::Window && control.Parent() != nullptr) {
      if (auto* parent = dynamic_cast<GtkPeer*>(control.Parent()->Peer())) container = parent->Container();
    }
    return std::make_unique<GtkPeer>(control, container);
  }

  void ActivateForm(TCustomForm& form) override {
    if (auto* peer = dynamic_cast<GtkPeer*>(form.Peer()); peer != nullptr && peer->Window() != nullptr) {
      gtk_window_present(peer->Window());
    }
    // Without a window manager nothing keeps a stay-on-top window above the one just raised.
    for (int i = 0; i < Screen().FormCount(); ++i) {
      const TCustomForm& other = *Screen().Forms(i);
      if (&other == &form || other.FormStyle() != fsStayOnTop || !other.Visible()) continue;
      if (auto* peer = dynamic_cast<GtkPeer*>(other.Peer()); peer != nullptr && peer->Window() != nullptr) {
        if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(peer->Window()))) gdk_window_raise(window);
      }
    }
  }

  int MessageBox(const TMessageBoxRequest& request) override {
    GtkWidget* dialog = gtk_message_dialog_new(activeWindow(), GTK_DIALOG_MODAL, messageTypeOf(request.Flags),
                                               GTK_BUTTONS_NONE, "%s", utf8(request.Text).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), utf8(request.Caption).c_str());
    for (const int answer : request.Answers) gtk_dialog_add_button(GTK_DIALOG(dialog), answerLabel(answer), answer);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), request.DefaultAnswer);
    const bool offersCancel =
        std::find(request.Answers.begin(), request.Answers.end(), IDCANCEL) != request.Answers.end();
    const int response = run(dialog);
    if (response > 0) return response;
    // Closed by the window manager or by Terminate: what Escape would give.
    return offersCancel ? IDCANCEL : request.DefaultAnswer;
  }

  bool InputQuery(const String& caption, const String& prompt, String& value) override {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(utf8(caption).c_str(), activeWindow(), GTK_DIALOG_MODAL, "OK",
                                                    GTK_RESPONSE_OK, "Cancel", GTK_RESPONSE_CANCEL, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* label = gtk_label_new(utf8(prompt).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), utf8(value).c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_container_add(GTK_CONTAINER(area), label);
    gtk_container_add(GTK_CONTAINER(area), entry);
    gtk_widget_show_all(area);
    String entered;
    const int response = run(dialog, [&] { entered = UTF8ToString(gtk_entry_get_text(GTK_ENTRY(entry))); });
    if (response != GTK_RESPONSE_OK) return false;
    value = entered;
    return true;
  }

  bool ExecuteDialog(TCommonDialog& dialog) override {
    const std::string title = utf8(dialog.DisplayTitle());
    if (auto* open = dynamic_cast<TOpenDialog*>(&dialog)) return fileDialog(*open, title);
    if (auto* color = dynamic_cast<TColorDialog*>(&dialog)) {
      GtkWidget* chooser = gtk_color_chooser_dialog_new(title.c_str(), activeWindow());
      const TColor rgb = graphics::ColorToRGB(color->Color());
      const GdkRGBA initial{(rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, ((rgb >> 16) & 0xFF) / 255.0, 1.0};
      gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), &initial);
      GdkRGBA chosen = initial;
      if (run(chooser, [&] { gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &chosen); }) !=
          GTK_RESPONSE_OK) {
        return false;
      }
      const auto channel = [](double value) { return static_cast<TColor>(value * 255.0 + 0.5); };
      color->SetColor(channel(chosen.red) | channel(chosen.green) << 8 | channel(chosen.blue) << 16);
      return true;
    }
    if (auto* fontDialog = dynamic_cast<TFontDialog*>(&dialog)) {
      GtkWidget* chooser = gtk_font_chooser_dialog_new(title.c_str(), activeWindow());
      TFont& font = *fontDialog->Font();
      const std::string initial = utf8(font.Name()) + " " + std::to_string(std::abs(font.Size()));
      gtk_font_chooser_set_font(GTK_FONT_CHOOSER(chooser), initial.c_str());
      PangoFontDescription* chosen = nullptr;
      if (run(chooser, [&] { chosen = gtk_font_chooser_get_font_desc(GTK_FONT_CHOOSER(chooser)); }) !=
              GTK_RESPONSE_OK ||
          chosen == nullptr) {
        if (chosen != nullptr) pango_font_description_free(chosen);
        return false;
      }
      font.SetName(UTF8ToString(pango_font_description_get_family(chosen)));
      font.SetSize(pango_font_description_get_size(chosen) / PANGO_SCALE);
      graphics::TFontStyles style = font.Style();
      style.Exclude(graphics::fsBold);
      style.Exclude(graphics::fsItalic);
      if (pango_font_description_get_weight(chosen) >= PANGO_WEIGHT_BOLD) style.Include(graphics::fsBold);
      if (pango_font_description_get_style(chosen) != PANGO_STYLE_NORMAL) style.Include(graphics::fsItalic);
      font.SetStyle(style);
      pango_font_description_free(chosen);
      return true;
    }
    if (auto* print = dynamic_cast<TPrintDialog*>(&dialog)) return printDialog(print, title);
    return printDialog(nullptr, title);
  }

  void Attach(TMessageLoop& loop) override {
    loop_ = &loop;
    loop.SetWaitStep(std::make_shared<GtkWaitStep>(loop));
  }
  void Detach(TMessageLoop& loop) override {
    loop.SetWaitStep(nullptr);
    loop_ = nullptr;
  }

 private:
  // The window a dialog stands over: the active form's, or while a box has taken the
  // activation, the most recently active form still shown.
  static GtkWindow* activeWindow() {
    for (int i = -1; i < Screen().FormCount(); ++i) {
      TCustomForm* form = i < 0 ? Screen().ActiveForm() : Screen().Forms(i);
      if (form == nullptr || !form->Visible()) continue;
      if (auto* peer = dynamic_cast<GtkPeer*>(form->Peer()); peer != nullptr && peer->Window() != nullptr) {
        return peer->Window();
      }
    }
    return nullptr;
  }

  // Shows a dialog in a nested loop on the program's message loop, so posted calls and
  // timers go on; reads its answer while it still exists, then destroys it. Gives the
  // response (GTK_RESPONSE_OK for an accepted file, colour or font), GTK_RESPONSE_NONE
  // when the loop ended first.
  int run(GtkWidget* dialog, const std::function<void()>& readAnswer = {}) {
    int response = GTK_RESPONSE_NONE;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint id, gpointer target) {
                       *static_cast<int*>(target) = id;
                     }),
                     &response);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Placed by the toolkit, as no window manager may be there to do it.
    gtk_window_set_position(GTK_WINDOW(dialog), gtk_window_get_transient_for(GTK_WINDOW(dialog)) != nullptr
                                                    ? GTK_WIN_POS_CENTER_ON_PARENT
                                                    : GTK_WIN_POS_CENTER);
    gtk_widget_show(dialog);
    const bool answered = loop_ != nullptr && loop_->RunUntil([&] { return response != GTK_RESPONSE_NONE; });
    if (answered && readAnswer) readAnswer();
    if (answered && response == GTK_RESPONSE_ACCEPT) response = GTK_RESPONSE_OK;
    gtk_widget_destroy(dialog);
    return answered ? response : GTK_RESPONSE_NONE;
  }

  bool fileDialog(TOpenDialog& dialog, const std::string& title) {
    const bool saving = dynamic_cast<TSaveDialog*>(&dialog) != nullptr;
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        title.c_str(), activeWindow(), saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        "Cancel", GTK_RESPONSE_CANCEL, saving ? "Save" : "Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    addFilters(files, dialog.Filter(), dialog.FilterIndex());
    if (!dialog.InitialDir().empty()) gtk_file_chooser_set_current_folder(files, utf8(dialog.InitialDir()).c_str());
    if (!dialog.FileName().empty()) {
      if (saving) {
        gtk_file_chooser_set_current_name(files, utf8(dialog.FileName()).c_str());
      } else {
        gtk_file_chooser_set_filename(files, utf8(dialog.FileName()).c_str());
      }
    }
    gtk_file_chooser_set_do_overwrite_confirmation(files, dialog.Options().Contains(ofOverwritePrompt));
    String chosen;
    Integer chosenType = dialog.FilterIndex();
    const int response = run(chooser, [&] {
      if (gchar* name = gtk_file_chooser_get_filename(files)) {
        chosen = UTF8ToString(name);
        g_free(name);
      }
      // The file type chosen in the list, counted from 1 as the filter text lists them.
      GSList* filters = gtk_file_chooser_list_filters(files);
      const gint at = g_slist_index(filters, gtk_file_chooser_get_filter(files));
      if (at >= 0) chosenType = at + 1;
      g_slist_free(filters);
    });
    if (response != GTK_RESPONSE_OK || chosen.empty()) return false;
    if (saving && !dialog.DefaultExt().empty() && chosen.find(u'.', chosen.rfind(u'/') + 1) == String::npos) {
      // The extension is given with or without its dot.
      chosen += dialog.DefaultExt()[0] == u'.' ? dialog.DefaultExt() : u"." + dialog.DefaultExt();
    }
    dialog.SetFileName(chosen);
    dialog.SetFilterIndex(chosenType);
    return true;
  }

  // The print dialog, and without a TPrintDialog the printer choice alone.
  bool printDialog(TPrintDialog* print, const std::string& title) {
    GtkWidget* chooser = gtk_print_unix_dialog_new(title.c_str(), activeWindow());
    GtkPrintUnixDialog* unix = GTK_PRINT_UNIX_DIALOG(chooser);
    GtkPrintSettings* settings = gtk_print_settings_new();
    if (print != nullptr) {
      gtk_print_settings_set_n_copies(settings, std::max<Integer>(print->Copies(), 1));
      if (print->PrintRange() == prPageNums) {
        gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
        GtkPageRange range{print->FromPage() - 1, print->ToPage() - 1};
        gtk_print_settings_set_page_ranges(settings, &range, 1);
      }
      gtk_print_unix_dialog_set_manual_capabilities(
          unix, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_PAGE_SET));
    }
    gtk_print_unix_dialog_set_settings(unix, settings);
    g_object_unref(settings);
    GtkPrintSettings* chosen = nullptr;
    const int response = run(chooser, [&] { chosen = gtk_print_unix_dialog_get_settings(unix); });
    if (response != GTK_RESPONSE_OK || chosen == nullptr) {
      if (chosen != nullptr) g_object_unref(chosen);
      return false;
    }
    if (print != nullptr) {
      print->SetCopies(gtk_print_settings_get_n_copies(chosen));
      if (gtk_print_settings_get_print_pages(chosen) == GTK_PRINT_PAGES_RANGES) {
        gint count = 0;
        GtkPageRange* ranges = gtk_print_settings_get_page_ranges(chosen, &count);
        if (count > 0) {
          print->SetPrintRange(prPageNums);
          print->SetFromPage(ranges[0].start + 1);
          print->SetToPage(ranges[count - 1].end + 1);
        }
        g_free(ranges);
      } else {
        print->SetPrintRange(prAllPages);
      }
    }
    g_object_unref(chosen);
    return true;
  }

  void BeginMoveDrag(TCustomForm& form) override {
    auto* peer = dynamic_cast<GtkPeer*>(form.Peer());
    if (peer == nullptr || peer->Window() == nullptr || gDispatchedEvent == nullptr ||
        gDispatchedEvent->type != GDK_BUTTON_PRESS) {
      return;
    }
    const GdkEventButton& press = gDispatchedEvent->button;
    gtk_window_begin_move_drag(peer->Window(), static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
  }

  // The menu stays until the next one opens: its item's activation comes after it closed.
  void PopupMenu(TPopupMenu& menu, TControl& control, TPoint point) override {
    GdkRectangle rect;
    GdkWindow* window = formWindowRect(control, point, rect);
    if (window == nullptr) return;
    if (menu_ != nullptr) g_idle_add(&destroyLater, menu_);
    menu_ = buildMenu(*menu.Items());
    g_object_ref_sink(menu_);
    gtk_menu_popup_at_rect(GTK_MENU(menu_), window, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           gDispatchedEvent);
  }

  // One small borderless window under the pointer, named "velmora-hint".
  void ShowHint(TCustomForm& form, const String& text, TPoint point) override {
    GdkRectangle rect;
    GdkWindow* window = text.empty() ? nullptr : formWindowRect(form, point, rect);
    if (window == nullptr) {
      if (hint_ != nullptr) gtk_widget_hide(hint_);
      return;
    }
    if (hint_ == nullptr) {
      hint_ = gtk_window_new(GTK_WINDOW_POPUP);
      g_object_ref_sink(hint_);
      gtk_widget_set_name(hint_, "velmora-hint");
      gtk_container_set_border_width(GTK_CONTAINER(hint_), 3);
      gtk_container_add(GTK_CONTAINER(hint_), gtk_label_new(nullptr));
    }
    gtk_label_set_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(hint_))), utf8(text).c_str());
    gint originX = 0;
    gint originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    gtk_window_resize(GTK_WINDOW(hint_), 1, 1);
    gtk_window_move(GTK_WINDOW(hint_), originX + rect.x, originY + rect.y + 20);
    gtk_widget_show_all(hint_);
  }

  TMessageLoop* loop_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* hint_ = nullptr;
};

// The theme's drop-down button has wide padding, a 16-pixel arrow and a 34-pixel height:
// more than the designed sizes of small boxes (a 61 × 21 list of two entries), and a box
// bigger than its control widens the window around it. A slimmer button leaves the
// designed sizes room for the text.
void styleDropDowns() {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "combobox button.combo { padding: 0 3px; min-width: 0; min-height: 0; }"
                                  " combobox arrow { min-width: 12px; min-height: 12px; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

std::unique_ptr<TUIBackend> OpenGtkBackend() {
  // Where the X server offers OpenGL, the toolkit gives every window an OpenGL visual of its
  // own choice with a colormap of its own instead of the screen's default ones. With no
  // window manager to install that colormap (a kiosk, a virtual display), the server leaves
  // a window that lies wholly over another of the same colormap unshown: tool tips, drop-down
  // lists, menus and dialogs stay black over the program's windows. Nothing here draws with
  // OpenGL, so the windows keep the screen's visual; a GDK_GL set by the user stands.
  g_setenv("GDK_GL", "disable", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  styleDropDowns();
  gint doubleClickTime = 0;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleClickTime, nullptr);
  if (doubleClickTime > 0) SetDoubleClickTime(static_cast<Cardinal>(doubleClickTime));
  return std::make_unique<GtkBackend>();
}

void RegisterGtkBackend() { RegisterUIBackend(&OpenGtkBackend); }

String CursorShapeOf(const TControl& control) {
  auto* peer = dynamic_cast<GtkPeer*>(control.Peer());
  GdkWindow* window = peer != nullptr ? peer->CursorWindow() : nullptr;
  GdkCursor* cursor = window != nullptr ? gdk_window_get_cursor(window) : nullptr;
  const auto* shape = cursor != nullptr ? static_cast<const char*>(g_object_get_data(G_OBJECT(cursor), kCursorShapeKey))
                                        : nullptr;
  return shape != nullptr ? UTF8ToString(shape) : String();
}

}  // namespace velmora::ui::gtk
