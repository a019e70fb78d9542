#pragma once
// Start-up of report/core: the units' one-time initialisation, in unit order. The program
// calls it once before any report is made; later calls do nothing.

namespace velmora::report {

void StartReportCore();

}  // namespace velmora::report
