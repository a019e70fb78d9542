#pragma once
// Controls: every control is a plain object that keeps its own state (bounds, text,
// visibility, focus) and works without a display. A window-system backend, when one is
// installed, mirrors that state in a peer (UIBackend.h); the object stays the truth.
//
// Lifetimes: a control belongs to its owner (freed with it) and sits in its parent (drawn
// in it, focus and taps routed through it). Freeing a parent takes its controls out of it
// without freeing them; their owner does that.

#include <functional>
#include <memory>
#include <vector>

#include "platform/db/DB.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Reflection.h"

namespace velmora::rtl {

// Shift bits 0 to 6 are what handlers bound from scripts receive; ssTouch stays local.
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssTouch };
VELMORA_ENUM_TYPE(TShiftStateItem, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssTouch)
using TShiftState = EnumSet<TShiftStateItem, ssTouch>;
enum TMouseButton { mbLeft, mbRight, mbMiddle };
VELMORA_ENUM_TYPE(TMouseButton, mbLeft, mbRight, mbMiddle)
enum TCloseAction { caNone, caHide, caFree, caMinimize };
VELMORA_ENUM_TYPE(TCloseAction, caNone, caHide, caFree, caMinimize)

VELMORA_EVENT_TYPE(TKeyEvent, void(TObject* sender, Word& key, TShiftState shift))
VELMORA_EVENT_TYPE(TKeyPressEvent, void(TObject* sender, Char& key))
VELMORA_EVENT_TYPE(TMouseEvent, void(TObject* sender, TMouseButton button, TShiftState shift, Integer x, Integer y))
VELMORA_EVENT_TYPE(TMouseMoveEvent, void(TObject* sender, TShiftState shift, Integer x, Integer y))
VELMORA_EVENT_TYPE(TCloseEvent, void(TObject* sender, TCloseAction& action))
VELMORA_EVENT_TYPE(TCloseQueryEvent, void(TObject* sender, bool& canClose))
VELMORA_EVENT_TYPE(TCanResizeEvent, void(TObject* sender, Integer& newWidth, Integer& newHeight, bool& resize))
VELMORA_EVENT_TYPE(TMouseWheelEvent, void(TObject* sender, TShiftState shift, Integer wheelDelta,
                                          graphics::TPoint mousePos, bool& handled))

}  // namespace velmora::rtl

namespace velmora::ui {

using rtl::Cardinal;
using rtl::Char;
using rtl::Exception;
using rtl::Integer;
using rtl::String;
using rtl::TCanResizeEvent;
using rtl::TCloseAction;
using rtl::TCloseEvent;
using rtl::TCloseQueryEvent;
using rtl::TComponent;
using rtl::TKeyEvent;
using rtl::TKeyPressEvent;
using rtl::TMouseButton;
using rtl::TMouseEvent;
using rtl::TMouseMoveEvent;
using rtl::TMouseWheelEvent;
using rtl::TNotifyEvent;
using rtl::TObject;
using rtl::TShiftState;
using rtl::Word;
using graphics::TCanvas;
using graphics::TColor;
using graphics::TFont;
using graphics::TPoint;
using graphics::TRect;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
VELMORA_ENUM_TYPE(TFormBorderStyle, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)
// A control's border: bsNone or bsSingle.
using TBorderStyle = TFormBorderStyle;

// Raised for what a control cannot do in its state: "Cannot focus a disabled or invisible
// window".
using rtl::EInvalidOperation;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
VELMORA_ENUM_TYPE(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient)
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
VELMORA_ENUM_TYPE(TAnchorKind, akLeft, akTop, akRight, akBottom)
using TAnchors = rtl::EnumSet<TAnchorKind, akBottom>;
// One alignment type for fields and controls, so that a field's alignment draws as it is.
using db::TAlignment;
using db::taCenter;
using db::taLeftJustify;
using db::taRightJustify;

using TModalResult = Integer;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrClose = 8;
inline constexpr TModalResult mrHelp = 9;
inline constexpr TModalResult mrTryAgain = 10;
inline constexpr TModalResult mrContinue = 11;
inline constexpr TModalResult mrAll = 12;
inline constexpr TModalResult mrNoToAll = 13;
inline constexpr TModalResult mrYesToAll = 14;

// Virtual-key codes of the keys the controls handle themselves; letters and digits are
// their upper-case ASCII codes.
inline constexpr Word VK_BACK = 8;
inline constexpr Word VK_TAB = 9;
inline constexpr Word VK_RETURN = 13;
inline constexpr Word VK_SHIFT = 16;
inline constexpr Word VK_CONTROL = 17;
inline constexpr Word VK_MENU = 18;
inline constexpr Word VK_CAPITAL = 20;
inline constexpr Word VK_ESCAPE = 27;
inline constexpr Word VK_SPACE = 32;
inline constexpr Word VK_PRIOR = 33;
inline constexpr Word VK_NEXT = 34;
inline constexpr Word VK_END = 35;
inline constexpr Word VK_HOME = 36;
inline constexpr Word VK_LEFT = 37;
inline constexpr Word VK_UP = 38;
inline constexpr Word VK_RIGHT = 39;
inline constexpr Word VK_DOWN = 40;
inline constexpr Word VK_INSERT = 45;
inline constexpr Word VK_DELETE = 46;
inline constexpr Word VK_F1 = 112;
inline constexpr Word VK_F2 = 113;
inline constexpr Word VK_F3 = 114;
inline constexpr Word VK_F4 = 115;
inline constexpr Word VK_F5 = 116;
inline constexpr Word VK_F6 = 117;
inline constexpr Word VK_F7 = 118;
inline constexpr Word VK_F8 = 119;
inline constexpr Word VK_F9 = 120;
inline constexpr Word VK_F10 = 121;
inline constexpr Word VK_F11 = 122;
inline constexpr Word VK_F12 = 123;

enum TScrollBarKind { sbHorizontal, sbVertical };
VELMORA_ENUM_TYPE(TScrollBarKind, sbHorizontal, sbVertical)

// The edges a control draws around itself inside its bounds: none, a lowered and a raised
// edge (tile and soft), or a single flat line.
enum TBevelKind { bkNone, bkTile, bkSoft, bkFlat };
VELMORA_ENUM_TYPE(TBevelKind, bkNone, bkTile, bkSoft, bkFlat)

// Where a dragged object is against the control under it.
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
VELMORA_ENUM_TYPE(TDragState, dsDragEnter, dsDragLeave, dsDragMove)

// Mouse cursors: the standard shapes are the numbers 0 to -22; the screen's cursor table
// maps a number to what is shown.
using TCursor = rtl::SmallInt;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;
inline constexpr TCursor crSize = crSizeAll;

// The 22 identifiers ("crDefault" ... "crSizeAll"; crSize is the same cursor as crSizeAll
// and reads back under that name). Identifier lookups ignore case.
bool CursorToIdent(Integer cursor, String& ident);
bool IdentToCursor(const String& ident, Integer& cursor);
void GetCursorValues(const std::function<void(const String& name)>& proc);
// The identifier, else the number in decimal.
String CursorToString(TCursor cursor);
// An identifier, else a decimal number; EConvertError for anything else.
TCursor StringToCursor(const String& text);

// What a backend peer stands for: a native widget of that kind, a top-level window, or
// an area the control paints itself (Paint on a canvas).
enum class TControlKind {
  Window,
  Label,
  Edit,
  Memo,
  Button,
  CheckBox,
  RadioButton,
  GroupBox,
  Panel,
  ComboBox,
  ListBox,
  ScrollBox,
  DateTimePicker,
  ProgressBar,
  Drawn
};

// What changed in a control, for its peer.
enum class TPeerChange { Bounds, Text, Visible, Enabled, Font, Color, State, Focus, Paint, Cursor };

class TControlPeer;
class TWinControl;
class TCustomForm;
class TPopupMenu;

// The millisecond clock input timing reads (double clicks, the preview's refresh rate):
// the thread's message-loop clock, which tests step with SetClock.
Cardinal InputTickCount();
// The longest pause between two presses that still makes a double click: the window
// system's setting once a backend reports it, 500 ms headless.
Cardinal GetDoubleClickTime();
void SetDoubleClickTime(Cardinal milliseconds);

// Gives a variable a value while the scope lives and puts the previous one back, also when
// an exception leaves the scope (a re-entrance flag, the canvas being painted on).
template <class T>
class TScopedValue {
 public:
  TScopedValue(T& target, T value) : target_(target), previous_(target) { target_ = value; }
  ~TScopedValue() { target_ = previous_; }
  TScopedValue(const TScopedValue&) = delete;
  TScopedValue& operator=(const TScopedValue&) = delete;

 private:
  T& target_;
  T previous_;
};

class TControl : public TComponent {
  VELMORA_CLASS(TControl, TComponent)

 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;
  void BeforeDestruction() override;

  TWinControl* Parent() const { return parent_; }
  // Moves the control into another parent (nullptr takes it out). A control cannot be
  // its own parent or an ancestor's: EInvalidOperation "A control cannot have itself as
  // its parent".
  virtual void SetParent(TWinControl* parent);

  Integer Left() const { return left_; }
  void SetLeft(Integer value) { SetBounds(value, top_, width_, height_); }
  Integer Top() const { return top_; }
  void SetTop(Integer value) { SetBounds(left_, value, width_, height_); }
  Integer Width() const { return width_; }
  void SetWidth(Integer value) { SetBounds(left_, top_, value, height_); }
  Integer Height() const { return height_; }
  void SetHeight(Integer value) { SetBounds(left_, top_, width_, value); }
  // OnCanResize may change or refuse a new size; OnResize follows a size change.
  virtual void SetBounds(Integer left, Integer top, Integer width, Integer height);
  TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
  TRect ClientRect() const { return {0, 0, width_, height_}; }
  Integer ClientWidth() const { return width_; }
  Integer ClientHeight() const { return height_; }
  // Between this control's client coordinates and its form's.
  TPoint ClientToForm(TPoint point) const;
  TPoint FormToClient(TPoint point) const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors value);

  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible here and in every parent up to a shown form.
  bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool value);
  // Enabled here and in every parent.
  bool EnabledInParents() const;

  // Caption and Text are one value: a label's caption is its text.
  const String& Caption() const { return text_; }
  void SetCaption(const String& value) { SetText(value); }
  const String& Text() const { return text_; }
  virtual void SetText(const String& value);

  TColor Color() const { return color_; }
  void SetColor(TColor value);
  // The pointer's shape over the control, an id of the screen's cursor table.
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor value);
  TFont* Font() const { return font_.get(); }
  void SetFont(TFont* value);
  // The text shown beside the pointer while it rests on the control, when ShowHint is set
  // here or in a parent.
  const String& Hint() const { return hint_; }
  void SetHint(const String& value) { hint_ = value; }
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool value) { showHint_ = value; }
  // The hint shown over the control: its Hint when ShowHint holds here or in a parent.
  String HintShown() const;
  // The menu a right-button release over the control (or a control in it without a menu
  // of its own) pops up; not owned.
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* value) { popupMenu_ = value; }
  // While set and a button is held, the pointer's moves go to this control wherever the
  // pointer is (a splitter being dragged); the release clears it.
  bool MouseCapture() const { return mouseCapture_; }
  void SetMouseCapture(bool value) { mouseCapture_ = value; }

  // The form the control is placed in, through its parents; nullptr outside a form.
  TCustomForm* ParentForm() const;
  // Asks the peer to repaint; headless it only counts.
  void Invalidate();
  Integer InvalidateCount() const { return invalidateCount_; }

  // Mouse input in the control's client coordinates; Click follows a press and release
  // over the same control. Disabled controls get none of these (input routing skips them).
  virtual void Click();
  virtual void DblClick();
  // A third left press on the same control within the double-click time of the second;
  // an edit box selects its line with it. Nothing by default.
  virtual void TripleClick() {}
  virtual void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y);
  virtual void MouseMove(TShiftState shift, Integer x, Integer y);
  // A wheel turn over the control: WheelDelta is +120 a notch away from the user, -120
  // toward; MousePos in the form's client coordinates. True when handled, which stops the
  // form from offering it to the parents. The base fires OnMouseWheel.
  virtual bool DoMouseWheel(TShiftState shift, Integer wheelDelta, TPoint mousePos);
  // Where the form hands a wheel turn over this control; True when it was handled. The
  // base runs DoMouseWheel; a control whose owner decides what its wheel does (scroll, zoom)
  // sends it there instead.
  virtual bool MouseWheelHandler(TShiftState shift, Integer wheelDelta, TPoint mousePos) {
    return DoMouseWheel(shift, wheelDelta, mousePos);
  }

  virtual TControlKind ControlKind() const = 0;
  // Whether other controls may be placed into this one; containers answer True.
  virtual bool AcceptsControls() const { return false; }
  TControlPeer* Peer() const { return peer_.get(); }
  // The backend's peer, made when the form is first shown; nullptr removes it.
  void SetPeer(std::unique_ptr<TControlPeer> peer);

  TCanResizeEvent OnCanResize;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  rtl::TMouseEvent OnMouseDown;
  rtl::TMouseMoveEvent OnMouseMove;
  rtl::TMouseEvent OnMouseUp;
  TMouseWheelEvent OnMouseWheel;
  // The pointer moved onto or off the control (DispatchMouseMove tracks it).
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnResize;

  TComponent* GetParentComponent() const override;
  bool HasParent() const override { return true; }
  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  // Places the control in parent->GetChildParent(), which must be a TWinControl.
  void SetParentComponent(TComponent* parent) override;
  // Tells the peer, when there is one.
  void Changed(TPeerChange change);
  // A font left as every control starts with is not stored.
  bool FontStored() const;
  // After the value changed (and the peer heard of it).
  virtual void VisibleChanged() {}
  virtual void TextChanged() {}

 private:
  friend class TWinControl;
  friend class TCustomForm;
  // Hidden or disabled: the form's focus and pointer let go of it.
  void unreachable();

  TWinControl* parent_ = nullptr;
  Integer left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  TAnchors anchors_{akLeft, akTop};
  bool visible_ = true;
  bool enabled_ = true;
  String text_;
  TColor color_ = graphics::clBtnFace;
  TCursor cursor_ = crDefault;
  String hint_;
  bool showHint_ = false;
  bool mouseCapture_ = false;
  TPopupMenu* popupMenu_ = nullptr;
  std::unique_ptr<TFont> font_;
  Integer invalidateCount_ = 0;
  std::unique_ptr<TControlPeer> peer_;
};

// A control that can hold other controls, take the focus and receive keys.
class TWinControl : public TControl {
  VELMORA_CLASS(TWinControl, TControl)

 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;
  void BeforeDestruction() override;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  TControl* Controls(int index) const;
  // The topmost visible, enabled control under a point of the client area, searched
  // through nested parents; nullptr when the point is on this control itself.
  TControl* ControlAtPos(TPoint point) const;

  // Place among the parent's tab stops; setting it moves the others along. -1 until the
  // control has a parent.
  Integer TabOrder() const;
  void SetTabOrder(Integer value);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool value) { tabStop_ = value; }
  // Focusable: showing, enabled in every parent, in a form.
  bool CanFocus() const;
  bool Focused() const;
  // Raises EInvalidOperation "Cannot focus a disabled or invisible window" when the
  // control or one of its parents is hidden or disabled.
  virtual void SetFocus();
  // This control's tab stops and those of its nested parents, in tab order.
  std::vector<TWinControl*> TabList() const;

  // Key input, as the form routes it to the focused control: the event first (Key := 0
  // or #0 stops), then the control's own handling.
  virtual void KeyDown(Word& key, TShiftState shift);
  virtual void KeyPress(Char& key);
  virtual void KeyUp(Word& key, TShiftState shift);
  // The keys this control edits its text with while it has the focus (the caret keys,
  // Backspace and Delete, select-all, copy, cut, paste, undo). The form's key preview and
  // shortcuts leave them to the control. None by default.
  virtual bool IsEditingKey(Word /*key*/, TShiftState /*shift*/) const { return false; }

  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
  // Places the aligned controls: top, bottom, left, right, then client, in control order;
  // anchored ones keep their distances to the right and bottom edges.
  void AlignControls();

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;

  void GetChildren(const rtl::TGetChildProc& proc, TComponent* root) override;
  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  // The area AlignControls shares out, in client coordinates.
  virtual TRect AlignRect() const { return ClientRect(); }
  // The control's own handling after the events let a key through.
  virtual void DoKeyDown(Word& key, TShiftState shift);
  virtual void DoKeyPress(Char& key);
  // Called by the form when the focus arrives or leaves.
  virtual void DoEnter();
  virtual void DoExit();

 private:
  friend class TControl;
  friend class TCustomForm;
  void insertControl(TControl* control);
  void removeControl(TControl* control);
  void collectTabStops(std::vector<TWinControl*>& list) const;
  void alignAfterResize(Integer oldWidth, Integer oldHeight);
  // A tab order read before the control has a parent is kept until it gets one.
  bool TabOrderStored() const { return parent_ != nullptr || pendingTabOrder_ >= 0; }

  std::vector<TControl*> controls_;
  // Tab order among the siblings: the parent's tabList_ holds them in order.
  std::vector<TWinControl*> tabList_;
  Integer pendingTabOrder_ = -1;
  bool tabStop_ = false;
  bool aligning_ = false;
};

// The canvas of a control that paints itself: while PaintOn runs, the one it was given,
// with the control's font; otherwise one that only measures text.
class TControlCanvas {
 public:
  TControlCanvas();
  ~TControlCanvas();
  TCanvas* Current() const { return current_; }
  void PaintOn(TCanvas& canvas, TFont& font, const std::function<void()>& paint);

 private:
  std::unique_ptr<TCanvas> measuring_;
  TCanvas* current_;
};

// A control without a window of its own that paints itself on its parent.
class TGraphicControl : public TControl {
  VELMORA_CLASS(TGraphicControl, TControl)

 public:
  explicit TGraphicControl(TComponent* owner);
  ~TGraphicControl() override;

  // The canvas Paint draws on: during PaintTo the one given, else one that only
  // measures text.
  TCanvas* Canvas() const { return canvas_.Current(); }
  // Paints the control on the canvas, its origin at the control's top-left corner.
  void PaintTo(TCanvas& canvas);
  TControlKind ControlKind() const override { return TControlKind::Drawn; }

 protected:
  virtual void Paint() {}

 private:
  TControlCanvas canvas_;
};

// A windowed control that paints itself (grids, the preview's widgets).
class TCustomControl : public TWinControl {
  VELMORA_CLASS(TCustomControl, TWinControl)

 public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;

  TCanvas* Canvas() const { return canvas_.Current(); }
  void PaintTo(TCanvas& canvas);
  TControlKind ControlKind() const override { return TControlKind::Drawn; }

 protected:
  virtual void Paint() {}

 private:
  TControlCanvas canvas_;
};

}  // namespace velmora::ui
