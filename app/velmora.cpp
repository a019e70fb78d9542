// The kiosk program. Without arguments (or with an empty first one) it waits on the login
// screen; with a non-empty first argument it runs the daily close unattended.

#include "app/Program.h"
#include "app/Settings.h"
#include "app/uparol.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OS.h"
#include "platform/ui/Forms.h"
#include "platform/ui/gtk/GtkBackend.h"

int main() {
  using namespace velmora;
  ui::gtk::RegisterGtkBackend();
  app::RegisterScreens();
  ui::TApplication application(nullptr);
  app::firstArgument = rtl::ParamStr(1);
  // No box may wait for somebody in the unattended close.
  application.SetUnattended(!app::firstArgument.empty());
  application.Initialize();
  application.SetMainFormOnTaskBar(true);
  try {
    app::Installation() = app::ReadInstallation();
  } catch (const rtl::Exception&) {
    // A box naming the setting, or unattended one line on stderr; nothing starts.
    application.HandleException(nullptr);
    return 1;
  }
  app::CreateScreens(application);
  application.Run();
  return application.ExitCode();
}
