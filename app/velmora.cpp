// The kiosk program. Without arguments (or with an empty first one) it waits on the login
// screen; with a non-empty first argument it runs the daily close unattended.

#include "app/Program.h"
#include "platform/ui/gtk/GtkBackend.h"

int main() {
  velmora::ui::gtk::RegisterGtkBackend();
  return velmora::app::RunProgram();
}
