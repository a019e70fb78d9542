#pragma once
// The seam between the controls and a window system. Without a backend everything runs
// headless: forms and controls keep their state, input comes from the test driver, and
// boxes and dialogs answer at once with their defaults (Dialogs.h). A backend mirrors
// the state in widgets and feeds the window system's input into the same entry points
// the test driver uses (TCustomForm::DispatchKeyDown and its siblings), so there is one
// input path.
//
// Calls into a backend come on the user-interface thread only.

#include <functional>
#include <memory>

#include "platform/rtl/MessageLoop.h"
#include "platform/ui/Controls.h"

namespace velmora::ui {

class TCommonDialog;
class TPopupMenu;

// The window-system side of one control.
class TControlPeer {
 public:
  virtual ~TControlPeer() = default;
  // The control changed; the peer reads the new state from the control.
  virtual void Changed(TPeerChange change) = 0;
};

class TUIBackend {
 public:
  virtual ~TUIBackend() = default;

  // Makes the peer of a control when its form is first shown: the form's first, then each
  // parent's before its controls'. A control of a kind the backend has no widget for gets
  // a drawn area (TControlKind::Drawn) painted through PaintTo.
  virtual std::unique_ptr<TControlPeer> CreatePeer(TControl& control) = 0;
  // The form became the application's active form (shown, or back after a modal form or
  // box over it closed): raise its window and give it the keyboard.
  virtual void ActivateForm(TCustomForm& form) = 0;

  // Interactive dialogs, shown in a nested loop on the same message loop; only called when
  // the application is not unattended.
  virtual int MessageBox(const rtl::TMessageBoxRequest& request) = 0;
  // True when confirmed; value holds the initial text and receives the entered one.
  virtual bool InputQuery(const String& caption, const String& prompt, String& value) = 0;
  // True when confirmed; the dialog's properties give the initial state and receive the choice.
  virtual bool ExecuteDialog(TCommonDialog& dialog) = 0;

  // Shows a pop-up menu with its corner at a point of the control's client area and
  // returns at once; a chosen item gets Click. The default shows nothing.
  virtual void PopupMenu(TPopupMenu& /*menu*/, TControl& /*control*/, TPoint /*point*/) {}
  // Lets the window system move the form's window with the pointer from the press being
  // handled, as a drag of its caption does. The default does nothing.
  virtual void BeginMoveDrag(TCustomForm& /*form*/) {}
  // Shows the hint text beside a point of the form's client area; an empty text hides it.
  // The default shows nothing.
  virtual void ShowHint(TCustomForm& /*form*/, const String& /*text*/, TPoint /*point*/) {}

  // Installs the window system's event pump as the loop's wait step, and removes it.
  virtual void Attach(rtl::TMessageLoop& loop) = 0;
  virtual void Detach(rtl::TMessageLoop& loop) = 0;
};

// Makes the backend of a program that shows windows; it returns nullptr when no display
// can be opened, and the program then runs headless.
using TUIBackendFactory = std::function<std::unique_ptr<TUIBackend>()>;
// Registered by the window-system library before Application->Initialize; nullptr removes it.
void RegisterUIBackend(TUIBackendFactory factory);
const TUIBackendFactory& RegisteredUIBackend();

}  // namespace velmora::ui
