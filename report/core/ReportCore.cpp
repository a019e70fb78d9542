/*
 * Runs the one-time start-up steps of the report units in a fixed order, with the cursor shapes
 * set in between. Later callers find the flag set and return at once.
 */
#include "report/core/ReportCore.h"

#include <mutex>

#include "platform/ui/Forms.h"
#include "report/core/frxChBox.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassDialogs.h"
#include "report/core/frxDBSet.h"
#include "report/core/frxDMPClass.h"
#include "report/core/frxDsgnIntf.h"
#include "report/core/frxIOTransports.h"
#include "report/core/frxPrinter.h"
#include "report/core/frxRes.h"

namespace velmora::report {

void StartReportCore() {
  static std::once_flag started;
  // Callers on other threads wait here until the first run has finished. An exception leaves the
  // flag unset, so the next call starts again from StartResources.
  std::call_once(started, [] {
    StartResources();
    RegisterReportClasses();
    RegisterDBSetClasses();
    RegisterTransportClasses();
    frxParentForm();
    // The cursor theme's shapes stand in for the program's own cursor pictures.
    ui::Screen().SetCursorShape(crHand, u"grab");
    ui::Screen().SetCursorShape(crZoom, u"zoom-in");
    ui::Screen().SetCursorShape(crFormat, u"copy");
    RegisterPropertyEditors();
    GetPrinters();
    StartCheckBox();
    StartDMPClasses();
  });
}

}  // namespace velmora::report
