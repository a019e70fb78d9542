#pragma once
// The program's start-up: the screens made once, in a fixed order, the login screen first
// as the main form, and the installation's settings given to every database connection.


#include "platform/ui/Forms.h"

namespace velmora::app {

// Starts the report engine and its PDF export and makes the five screen classes and their
// descriptions known to the form reader.
void RegisterScreens();

// Creates TForm1 (the main form), Torder, Trapoarte, Tzicard and Toferta_saptamanii, owned
// by the application, and points the order-database connections and the local-server
// connection at the installation (Installation()). No connection is opened.
void CreateScreens(ui::TApplication& application);

// The whole program after the window system's backend is registered: the run mode from the
// first argument, the installation read (a setting that cannot be used ends it with 1), the
// screens made, then the message loop. Returns the exit status.
int RunProgram();

}  // namespace velmora::app
