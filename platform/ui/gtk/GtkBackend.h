#pragma once
// The GTK 3 window system behind the user-interface layer. A shown form is a GtkWindow
// whose client area is a GtkFixed; standard controls are GTK widgets at their Left, Top,
// Width and Height, the others drawing areas painted through the control's canvas. The
// widgets only show the controls' state: mouse and keyboard input is taken before the
// widgets see it and fed into the form's Dispatch entry points, the one input path the
// headless driver uses too. The message loop waits in GLib's main-context iteration, so
// window events, posted calls and timers wake the same wait.

#include <memory>

#include "platform/ui/UIBackend.h"

namespace velmora::ui::gtk {

// The backend on the display GTK finds ($DISPLAY); nullptr when none can be opened.
std::unique_ptr<TUIBackend> OpenGtkBackend();
// Makes OpenGtkBackend the program's backend; call before Application->Initialize.
void RegisterGtkBackend();
// The name of the cursor shape the control's window shows ("pointer", "grab", ...); empty
// before the window has one.
String CursorShapeOf(const TControl& control);

}  // namespace velmora::ui::gtk
