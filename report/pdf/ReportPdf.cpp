#include "report/pdf/ReportPdf.h"

#include <mutex>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Resources.h"
#include "report/core/ReportCore.h"
#include "report/pdf/frxExportPDF.h"
#include "report/pdf/frxExportPDFResources.h"
#include "report/pdf/frxrcExports.h"

namespace velmora::report {

void StartReportPdf() {
  static std::once_flag started;
  std::call_once(started, [] {
    StartReportCore();
    StartExportResources();
    // PDF/A documents take their metadata template and colour profile from here.
    rtl::RegisterResource(rtl::RT_RCDATA, u"Metafile", PDFMetafileResource());
    rtl::RegisterResource(rtl::RT_RCDATA, u"Profile", PDFProfileResource());
    // Form descriptions name the filter's class.
    rtl::RegisterClasses({&TfrxBaseDialogExportFilter::StaticClass(), &TfrxPDFExport::StaticClass()});
    PDFExportLock();
  });
}

}  // namespace velmora::report
