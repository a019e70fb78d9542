#pragma once
// Start-up of report/engine: reports made from now on run on TfrxEngine into
// TfrxPreviewPages. The program calls it once before any report is made; later calls do
// nothing.

#include "report/core/ReportCore.h"

namespace velmora::report {

void StartReportEngine();

}  // namespace velmora::report
