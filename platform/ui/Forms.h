#pragma once
// Forms, the screen and the application object.
//
// A form class reads its description (an RCDATA resource named after the class, an XML
// form description) when made with TCustomForm::Create or Application->CreateForm; made
// with CreateNew it starts empty. Either way OnCreate runs last.
//
// Activation: OnActivate fires when a form becomes the application's active form: at its
// first show, and again when a modal form or a box over it closes. Other programs' windows
// never take part.

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/rtl/MessageLoop.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ScreenLayout.h"

namespace velmora::rtl {
VELMORA_EVENT_TYPE(TExceptionEvent, void(TObject* sender, Exception& error))
}  // namespace velmora::rtl

namespace velmora::ui {

class TUIBackend;
class TCustomForm;

enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter };
VELMORA_ENUM_TYPE(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter)
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
VELMORA_ENUM_TYPE(TBorderIcon, biSystemMenu, biMinimize, biMaximize, biHelp)
using TBorderIcons = rtl::EnumSet<TBorderIcon, biHelp>;
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
VELMORA_ENUM_TYPE(TFormStyle, fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop)
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
VELMORA_ENUM_TYPE(TWindowState, wsNormal, wsMinimized, wsMaximized)
// What the user asks of a window through its frame or the window system.
enum TSystemCommand { scMinimize, scMaximize, scRestore };

using rtl::TExceptionEvent;

// What a point of a window is to the window system: its client area, or the caption that
// moves the window when dragged.
enum THitTest { htClient, htCaption };

// One display of the screen, in screen coordinates.
struct TMonitor {
  Integer MonitorNum = 0;
  TRect BoundsRect{};
};

class TScrollingWinControl;

// One scroll bar of a scrolling control. Range is the extent of the content along the bar;
// Position runs from 0 to the range less the client extent (0 when the content fits) and a
// value outside is brought within. Changing it moves the control's children the other way
// by the difference.
class TControlScrollBar : public rtl::TPersistent {
  VELMORA_CLASS(TControlScrollBar, TPersistent)

 public:
  TControlScrollBar(TScrollingWinControl& control, TScrollBarKind kind);

  Integer Range() const { return range_; }
  void SetRange(Integer value);
  Integer Position() const { return position_; }
  void SetPosition(Integer value);

  static void DefinePublished(rtl::TPublishedTable& table);

 private:
  friend class TScrollingWinControl;
  Integer clientExtent() const;
  // The content's extent along the bar: the range, or the client extent when that is larger.
  Integer contentExtent() const { return std::max(range_, clientExtent()); }
  // Brings the position within the limits after the range or the client size changed.
  void keepWithin() { SetPosition(position_); }

  TScrollingWinControl& control_;
  TScrollBarKind kind_;
  Integer range_ = 0;
  Integer position_ = 0;
};

// A control whose content may be larger than its client area and is scrolled by its two
// scroll bars.
class TScrollingWinControl : public TWinControl {
  VELMORA_CLASS(TScrollingWinControl, TWinControl)

 public:
  explicit TScrollingWinControl(TComponent* owner);
  ~TScrollingWinControl() override;

  TControlScrollBar* HorzScrollBar() const { return horzScrollBar_.get(); }
  TControlScrollBar* VertScrollBar() const { return vertScrollBar_.get(); }

  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;
  bool AcceptsControls() const override { return true; }
  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  // The whole content, placed where the scroll positions put it.
  TRect AlignRect() const override;

 private:
  friend class TControlScrollBar;
  // Moves the children by the distance; the aligned ones are placed again.
  void scrollBy(Integer deltaX, Integer deltaY);

  std::unique_ptr<TControlScrollBar> horzScrollBar_;
  std::unique_ptr<TControlScrollBar> vertScrollBar_;
};

class TScrollBox : public TScrollingWinControl {
  VELMORA_CLASS(TScrollBox, TScrollingWinControl)

 public:
  explicit TScrollBox(TComponent* owner);
  TControlKind ControlKind() const override { return TControlKind::ScrollBox; }
};

// A reusable group of controls placed on forms; it reads no description of its own.
class TFrame : public TScrollingWinControl {
  VELMORA_CLASS(TFrame, TScrollingWinControl)

 public:
  explicit TFrame(TComponent* owner);
  TControlKind ControlKind() const override { return TControlKind::Panel; }
};

class TCustomForm : public TScrollingWinControl {
  VELMORA_CLASS(TCustomForm, TScrollingWinControl)

 public:
  // The bare form, as CreateNew makes it but without OnCreate; prefer Create or CreateNew.
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;
  void BeforeDestruction() override;

  // A form of the class with its description read, then OnCreate. The owner (when given)
  // frees it; else the caller does. A description that cannot be read raises EReadError
  // naming the component and property ("Error reading Go.OnClick: Method GoClikc not found
  // in TOrderForm") and no form is left.
  static TCustomForm* Create(const rtl::TClassInfo& formClass, TComponent* owner);
  // The same without the description.
  static TCustomForm* CreateNew(const rtl::TClassInfo& formClass, TComponent* owner);
  template <class F>
  static F* Create(TComponent* owner) {
    return static_cast<F*>(Create(F::StaticClass(), owner));
  }
  template <class F>
  static F* CreateNew(TComponent* owner) {
    return static_cast<F*>(CreateNew(F::StaticClass(), owner));
  }

  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons value);
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle value);
  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState value);
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool value) { keyPreview_ = value; }
  // Kept for form descriptions; a window always paints through a back buffer and places
  // its controls at their designed pixels, so neither changes what it shows.
  bool DoubleBuffered() const { return doubleBuffered_; }
  void SetDoubleBuffered(bool value) { doubleBuffered_ = value; }
  bool Scaled() const { return scaled_; }
  void SetScaled(bool value) { scaled_ = value; }

  // The control that has (or gets, once the form shows) the focus. Setting it focuses
  // the control when the form is shown; EInvalidOperation "Cannot focus a disabled or
  // invisible window" when it cannot take the focus then.
  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* control);
  // While the form runs modally a result other than mrNone ends ShowModal.
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value) { modalResult_ = value; }

  void Show();
  void Hide();
  // Shows the form and runs the message loop until ModalResult is set or the
  // application terminates; returns ModalResult (mrCancel after Terminate). Raises
  // EInvalidOperation "Cannot make a visible window modal" for a form already shown.
  TModalResult ShowModal();
  bool Modal() const { return modal_; }
  // OnCloseQuery (a False answer keeps the form), then OnClose with the action: caHide
  // hides, caFree frees the form once the running handlers return, caMinimize minimizes,
  // caNone keeps it. A modal form closes with ModalResult mrCancel unless one is set.
  virtual void Close();
  bool CloseQuery();
  // Frees the form from the message loop, after the running handler returns.
  void Release();
  // The application's active form.
  bool Active() const;
  // Puts a shown form above the program's other windows, which makes it the active one.
  void BringToFront();
  // The monitor that holds most of the form.
  const TMonitor& Monitor() const;
  // Moves the form the least distance that puts it wholly on the monitor (the form's own
  // when none is given); a form larger than the monitor keeps its top-left corner on it.
  void MakeFullyVisible(const TMonitor* monitor = nullptr);
  // What a point of the client area is; htCaption there makes a left press move the
  // window as a drag of its caption would. Every point is client area unless a form says
  // otherwise.
  virtual THitTest WMNCHitTest(TPoint point) const;

  // The form's drawing surface: while a backend paints, the window's; otherwise one that
  // only measures text.
  TCanvas* Canvas() const { return canvas_.Current(); }
  // Runs OnPaint on the canvas.
  void PaintTo(TCanvas& canvas);

  // Moves the focus to the next (or previous) enabled, visible tab stop after current,
  // wrapping around; returns the control that got it, nullptr when there is none.
  TWinControl* SelectNext(TWinControl* current, bool forward);
  // The button pressed by Enter (Default) or Escape (Cancel), when visible and enabled.
  class TButton* DefaultButton() const;
  class TButton* CancelButton() const;

  // The one input path, in the form's client coordinates. Keys go to the form first when
  // KeyPreview is set, then to the focused control (or the form); Tab and Shift+Tab move
  // the focus; shortcuts leave the focused control its editing keys (IsEditingKey). A press goes to the topmost visible, enabled control under the point, a
  // release to the control the press went to, which gets Click when the release is over it.
  void DispatchKeyDown(Word key, TShiftState shift);
  void DispatchKeyPress(Char key);
  void DispatchKeyUp(Word key, TShiftState shift);
  void DispatchMouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y);
  void DispatchMouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y);
  // A left press where WMNCHitTest answers htCaption moves the window: the window system
  // drags it; headless the form follows the moves itself, reading their points in the
  // client coordinates the press had, and the release ends the move (DispatchMoveSizeEnd).
  void DispatchMouseMove(TShiftState shift, Integer x, Integer y);
  // A second left press on the same control within GetDoubleClickTime also gets DblClick,
  // a third one within that time of the second TripleClick (a fourth press starts over).
  // The wheel goes to the control under the point, then its parents, then the form, each
  // through MouseWheelHandler, until one handles it; true when one did.
  bool DispatchMouseWheel(TShiftState shift, Integer wheelDelta, Integer x, Integer y);
  // The user finished moving or resizing the window to these bounds: the form takes them,
  // then MoveSizeEnded runs.
  void DispatchMoveSizeEnd(Integer left, Integer top, Integer width, Integer height);
  // The user minimized, maximized or restored the window: SystemCommand decides.
  void DispatchSystemCommand(TSystemCommand command) { SystemCommand(command); }

  TControlKind ControlKind() const override { return TControlKind::Window; }

  TNotifyEvent OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnHide;
  TNotifyEvent OnPaint;
  TNotifyEvent OnShow;

  void GetChildren(const rtl::TGetChildProc& proc, TComponent* root) override;
  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void VisibleChanged() override;
  void Loaded() override;
  // After a move or resize by the user has been applied; nothing by default.
  virtual void MoveSizeEnded() {}
  // A command from the window's frame; by default the window state follows it.
  virtual void SystemCommand(TSystemCommand command);
  // Another program's window was active and now one of this program's is; nothing by default.
  virtual void ApplicationActivated() {}

 private:
  friend class TApplication;
  friend class TControl;
  friend class TWinControl;
  // The control leaves the form or stops being reachable (hidden, disabled, freed): the
  // focus, the pressed and the hovered control let go of it and of what it holds.
  void controlLost(TControl* control);
  bool acceptsInput() const;
  void showing();
  void hiding();
  TControl* inputTarget(Integer x, Integer y) const;
  // The focus moves to control (nullptr: the form itself): OnExit on the old one, OnEnter
  // on the new one.
  void focusControl(TWinControl* control);
  void doCreate();

  TPosition position_ = poDesigned;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
  TFormStyle formStyle_ = fsNormal;
  TWindowState windowState_ = wsNormal;
  bool keyPreview_ = false;
  bool doubleBuffered_ = false;
  bool scaled_ = true;
  TWinControl* activeControl_ = nullptr;
  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  // When the form was last shown, counted over the program's forms: the forms shown after a
  // modal one take input while it runs.
  Cardinal shownOrder_ = 0;
  bool created_ = false;
  // A key whose OnKeyDown set Key := 0 types no character.
  bool suppressChar_ = false;
  // The shift state of the last key down, for the character it types (Shift+Tab).
  TShiftState keyShift_;
  TControl* pressed_ = nullptr;
  TControl* hovered_ = nullptr;
  // A headless move by the caption: where it was pressed and where the form stood then.
  bool movingByCaption_ = false;
  TPoint movePress_{};
  TPoint moveOrigin_{};
  // The last left press and how many came in a row on its control, for telling a double
  // and a triple click.
  std::uint64_t lastPressId_ = 0;
  Cardinal lastPressTick_ = 0;
  Integer pressCount_ = 0;
  TControlCanvas canvas_;
};

class TForm : public TCustomForm {
  VELMORA_CLASS(TForm, TCustomForm)

 public:
  explicit TForm(TComponent* owner);
};

// Non-visual components of a program grouped with a description of their own.
class TDataModule : public TComponent {
  VELMORA_CLASS(TDataModule, TComponent)

 public:
  explicit TDataModule(TComponent* owner);
  ~TDataModule() override;
  void BeforeDestruction() override;

  // As TCustomForm::Create and CreateNew: read the description named after the class
  // (or not), then OnCreate.
  static TDataModule* Create(const rtl::TClassInfo& moduleClass, TComponent* owner);
  static TDataModule* CreateNew(const rtl::TClassInfo& moduleClass, TComponent* owner);
  template <class M>
  static M* Create(TComponent* owner) {
    return static_cast<M*>(Create(M::StaticClass(), owner));
  }

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

  static void DefinePublished(rtl::TPublishedTable& table);

 private:
  void doCreate();
  bool created_ = false;
};

// Reads the description of root's class (the RCDATA resource named after the class) into
// root; false when there is none. Raises what the reader raises.
bool ReadComponentResource(TComponent& root);

// The forms of the program and which one is active.
class TScreen {
 public:
  int FormCount() const { return static_cast<int>(forms_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  TCustomForm* Forms(int index) const;
  TCustomForm* ActiveForm() const { return activeForm_; }
  TWinControl* ActiveControl() const;
  // The display size; a backend sets it, headless it stays 1024 × 768.
  Integer Width() const { return width_; }
  Integer Height() const { return height_; }
  void SetSize(Integer width, Integer height);
  // The display's resolution: the desktop layout's (ScreenLayout.h), 96 headless.
  Integer PixelsPerInch() const { return ScreenPixelsPerInch(); }
  // The displays, the primary first; a backend sets them, headless (and until one does)
  // one monitor covers the whole screen.
  int MonitorCount() const { return monitors_.empty() ? 1 : static_cast<int>(monitors_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  const TMonitor& Monitors(int index) const;
  void SetMonitors(const std::vector<TRect>& bounds);
  // The monitor a rectangle overlaps most; the primary when it overlaps none.
  const TMonitor& MonitorFromRect(const TRect& rect) const;
  // The cursor table: each id names a pointer shape of the desktop's cursor theme
  // ("default", "pointer", "grab", ...). The standard ids come filled in; programs add
  // their own ids. An unknown id shows the default shape.
  String CursorShape(TCursor cursor) const;
  void SetCursorShape(TCursor cursor, const String& shape) { cursors_[cursor] = shape; }

 private:
  friend class TCustomForm;
  friend class TApplication;
  std::map<TCursor, String> cursors_{{crDefault, u"default"},   {crNone, u"none"},
                                     {crArrow, u"default"},     {crCross, u"crosshair"},
                                     {crIBeam, u"text"},        {crSizeNESW, u"nesw-resize"},
                                     {crSizeNS, u"ns-resize"},  {crSizeNWSE, u"nwse-resize"},
                                     {crSizeWE, u"ew-resize"},  {crHourGlass, u"wait"},
                                     {crDrag, u"grabbing"},     {crNoDrop, u"no-drop"},
                                     {crHSplit, u"col-resize"}, {crVSplit, u"row-resize"},
                                     {crNo, u"not-allowed"},    {crAppStart, u"progress"},
                                     {crHelp, u"help"},         {crHandPoint, u"pointer"},
                                     {crSizeAll, u"move"}};
  std::vector<TCustomForm*> forms_;
  TCustomForm* activeForm_ = nullptr;
  Integer width_ = 1024;
  Integer height_ = 768;
  std::vector<TMonitor> monitors_;
  TMonitor wholeScreen_{0, {0, 0, 1024, 768}};
};

// The program's one screen object.
TScreen& Screen();

class TApplication : public TComponent {
  VELMORA_CLASS(TApplication, TComponent)

 public:
  // Becomes the program's Application while it lives, on the thread that made it (its
  // message loop is that thread's); there is one at a time.
  explicit TApplication(TComponent* owner);
  ~TApplication() override;

  // Opens the registered window-system backend when a display exists, unless Headless
  // was set; else everything stays headless.
  void Initialize();
  bool Headless() const { return headless_; }
  void SetHeadless(bool value) { headless_ = value; }
  // Set for the daily close: no box ever waits; boxes, dialogs and errors go to stderr.
  bool Unattended() const { return unattended_; }
  void SetUnattended(bool value);
  bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }
  void SetMainFormOnTaskBar(bool value) { mainFormOnTaskBar_ = value; }
  TUIBackend* Backend() const { return backend_.get(); }

  // Makes a form of the class, owned by the application, with its description read; the
  // first one made becomes MainForm. A data module class is made the same way.
  TComponent* CreateForm(const rtl::TClassInfo& formClass);
  template <class F>
  void CreateForm(F*& reference) {
    reference = static_cast<F*>(CreateForm(F::StaticClass()));
  }
  TCustomForm* MainForm() const { return mainForm_; }

  // Shows MainForm (when there is one) and handles messages until Terminate; closing
  // MainForm terminates.
  void Run();
  // Ends Run and every modal loop once the running handler returns.
  void Terminate();
  bool Terminated() const;
  void ProcessMessages();
  // Waits for the next message and handles it.
  void HandleMessage();
  rtl::TMessageLoop& Loop() const { return *loop_; }

  // Reports the exception being handled: EAbort is silent; OnException when assigned;
  // else a box, or, unattended, "<title>: <message>" on stderr and ExitCode 1. The
  // program goes on either way.
  void HandleException(TObject* sender);
  Integer ExitCode() const { return exitCode_; }
  // For a program that reports its own failure and ends.
  void SetExitCode(Integer value) { exitCode_ = value; }

  // MainForm minimized, or back to normal.
  void Minimize();
  void Restore();
  // The window system made one of the program's windows active after another program's:
  // every form of the program hears it (ApplicationActivated).
  void DispatchActivate();
  String ExeName() const;
  const String& Title() const { return title_; }
  void SetTitle(const String& value) { title_ = value; }

  // A modal form or a box is open over the active form while a scope is open; the
  // outermost one ending gives the form back its activation.
  void BeginModal();
  void EndModal();

  // The hint shown now beside the pointer (TControl::HintShown of the control it rests
  // on); empty when none is, also while it waits for its pause. A press or the pointer
  // leaving the control hides it, or cancels it before it shows.
  const String& Hint() const { return hint_; }
  // Where the shown hint stands: a point of its form's client area.
  TPoint HintPoint() const { return hintPoint_; }
  void CancelHint();
  // Shows a hint beside a point of the form's client area once the pause has passed; an
  // empty text cancels. A control that has hints of its own inside it (the preview's report
  // objects) calls it as the pointer moves between them.
  void ActivateHint(TCustomForm& form, const String& text, TPoint point);
  // Milliseconds the pointer rests before a hint shows (500), and before the next one shows
  // when it moves on from a shown hint to another (50).
  Cardinal HintPause() const { return hintPause_; }
  void SetHintPause(Cardinal value) { hintPause_ = value; }
  Cardinal HintShortPause() const { return hintShortPause_; }
  void SetHintShortPause(Cardinal value) { hintShortPause_ = value; }

  TExceptionEvent OnException;

 private:
  friend class TCustomForm;
  // Routes boxes, input boxes and common dialogs to the backend while interactive.
  void updateDialogHooks();
  void setActiveForm(TCustomForm* form);
  void formGone(TCustomForm* form);
  void showHint(TCustomForm& form, const String& text, TPoint point);
  void hintPauseEnded();
  void handleError(TObject* sender, const std::exception_ptr& error);
  void reportError(TObject* sender, Exception& error, const std::exception_ptr& original);
  static void exceptionHandler(TObject* sender, const std::exception_ptr& error);

  std::shared_ptr<rtl::TMessageLoop> loop_;
  std::unique_ptr<TUIBackend> backend_;
  TCustomForm* mainForm_ = nullptr;
  bool headless_ = false;
  bool unattended_ = false;
  bool mainFormOnTaskBar_ = false;
  Integer exitCode_ = 0;
  String title_;
  int modalDepth_ = 0;
  TCustomForm* formBeforeModal_ = nullptr;
  std::vector<TCustomForm*> modalStack_;
  Cardinal formsShown_ = 0;
  String hint_;
  TCustomForm* hintForm_ = nullptr;
  TPoint hintPoint_{};
  Cardinal hintPause_ = 500;
  Cardinal hintShortPause_ = 50;
  // The hint waiting for its pause: made on first use, on the loop's thread.
  std::unique_ptr<rtl::TLoopTimer> hintTimer_;
  String pendingHint_;
  TCustomForm* pendingHintForm_ = nullptr;
  TPoint pendingHintPoint_{};
  rtl::TExceptionHandler previousExceptionHandler_ = nullptr;
};

// The running application object; nullptr when none was made.
extern TApplication* Application;
// Long work on the user-interface thread calls it between steps: the application's pass
// (window events included) on the application's thread, else the thread loop's.
void ProcessMessages();

}  // namespace velmora::ui
