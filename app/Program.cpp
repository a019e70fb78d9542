#include "app/Program.h"

#include <cstdio>

#include "app/FormResources.h"
#include "app/Settings.h"
#include "app/Urapoarte.h"
#include "app/uoferta.h"
#include "app/uorder.h"
#include "app/uparol.h"
#include "app/uzicard.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OS.h"
#include "report/core/frxPrinter.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxInheritError.h"
#include "report/engine/frxPassword.h"
#include "report/engine/frxPrintDialog.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDFDialog.h"

namespace velmora::app {

namespace {

void pointAtOrderDatabase(dac::TMyConnection& connection, const TInstallation& installation) {
  connection.SetServer(installation.ordserver);
  connection.SetPort(installation.ordport);
  connection.SetUsername(installation.orduser);
  connection.SetPassword(installation.ordpass);
}

}  // namespace

void RegisterScreens() {
  // The administration screen's reports and their PDF exports.
  report::StartReportEngine();
  report::StartReportPdf();
  // The report windows the preview and report loading open, and the print scheduler's queues.
  report::RegisterPrintDialog();
  report::RegisterExportDialogs();
  report::RegisterPasswordForm();
  report::RegisterInheritErrorForm();
  report::RegisterSchedulerPrinters();
  // The data components the descriptions place beside the controls.
  rtl::RegisterClasses({&dac::TMyConnection::StaticClass(), &dac::TMyQuery::StaticClass(),
                        &db::TDataSource::StaticClass()});
  rtl::RegisterClass(TForm1::StaticClass());
  rtl::RegisterClass(Torder::StaticClass());
  rtl::RegisterClass(Trapoarte::StaticClass());
  rtl::RegisterClass(Tzicard::StaticClass());
  rtl::RegisterClass(Toferta_saptamanii::StaticClass());
  RegisterFormResources();
}

void CreateScreens(ui::TApplication& application) {
  application.CreateForm(Form1);
  application.CreateForm(order);
  application.CreateForm(rapoarte);
  application.CreateForm(zicard);
  application.CreateForm(oferta_saptamanii);

  const TInstallation& installation = Installation();
  pointAtOrderDatabase(*Form1->Myc, installation);
  pointAtOrderDatabase(*order->MyConnection1, installation);
  pointAtOrderDatabase(*rapoarte->MyC, installation);
  pointAtOrderDatabase(*oferta_saptamanii->MyConnection1, installation);
  // Its server is chosen before each copy; the rest is fixed.
  rapoarte->myd1->SetPort(installation.locport);
  rapoarte->myd1->SetUsername(installation.locuser);
  rapoarte->myd1->SetPassword(installation.locpass);
}

int RunProgram() {
  RegisterScreens();
  ui::TApplication application(nullptr);
  firstArgument = rtl::ParamStr(1);
  // No box may wait for somebody in the unattended close.
  application.SetUnattended(!firstArgument.empty());
  application.Initialize();
  // A kiosk without its screen would take orders from nobody and look alive to whoever
  // supervises it: say so and stop, so that it can be restarted once the display is there.
  if (firstArgument.empty() && application.Backend() == nullptr) {
    std::fputs("velmora: cannot open the display (DISPLAY or WAYLAND_DISPLAY); the kiosk needs one\n", stderr);
    return 1;
  }
  application.SetMainFormOnTaskBar(true);
  try {
    Installation() = ReadInstallation();
  } catch (const rtl::Exception&) {
    // A box naming the setting, or unattended one line on stderr; nothing starts.
    application.HandleException(nullptr);
    return 1;
  }
  CreateScreens(application);
  application.Run();
  return application.ExitCode();
}

}  // namespace velmora::app
