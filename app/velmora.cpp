// The kiosk program. Without arguments (or with an empty first one) it waits on the login
// screen; with a non-empty first argument it runs the daily close unattended. The report
// engine is not part of this build yet, so its day close fails at the reports step and
// leaves the order database as it was.

#include <memory>

#include "app/Program.h"
#include "app/Urapoarte.h"
#include "platform/ui/gtk/GtkBackend.h"

int main() {
  velmora::ui::gtk::RegisterGtkBackend();
  return velmora::app::RunProgram(std::make_unique<velmora::app::TUnavailableDayReports>());
}
