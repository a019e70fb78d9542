#include "report/core/ReportCore.h"

#include <mutex>

#include "report/core/frxChBox.h"
#include "report/core/frxClass.h"
#include "report/core/frxDBSet.h"
#include "report/core/frxDMPClass.h"
#include "report/core/frxDsgnIntf.h"
#include "report/core/frxIOTransports.h"
#include "report/core/frxPrinter.h"
#include "report/core/frxRes.h"

namespace velmora::report {

void StartReportCore() {
  static std::once_flag started;
  std::call_once(started, [] {
    StartResources();
    RegisterReportClasses();
    RegisterDBSetClasses();
    RegisterTransportClasses();
    RegisterPropertyEditors();
    GetPrinters();
    StartCheckBox();
    StartDMPClasses();
  });
}

}  // namespace velmora::report
