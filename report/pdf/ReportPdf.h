#pragma once
// Start-up of report/pdf: the export resource texts and the PDF export's class, after the
// report core's own start-up. Later calls do nothing.

namespace velmora::report {

void StartReportPdf();

}  // namespace velmora::report
