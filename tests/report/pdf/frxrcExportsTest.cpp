/*
 * Checks that export texts can be looked up by key in the shared resource table once the report
 * core and the export resources are started.
 */
#include "report/pdf/frxrcExports.h"

#include <gtest/gtest.h>

#include "report/core/ReportCore.h"
#include "report/core/frxRes.h"

namespace velmora::report {
namespace {

TEST(frxrcExportsTest, ExportTextsJoinTheResourceTable) {
  StartReportCore();
  StartExportResources();
  // Starting twice must be harmless: the lookups below still find their texts.
  StartExportResources();
  struct Case {
    const char16_t* key;
    const char16_t* text;
  };
  const Case cases[] = {
      {u"8700", u"Export to PDF"},          {u"8707", u"PDF file (*.pdf)|*.pdf"},
      {u"8708", u".pdf"},                   {u"8602", u"JPEG quality"},
      {u"8979", u"Authentification"},       {u"8988", u"Print scaling"},
      {u"PDFexport", u"PDF file"},          {u"1", u"OK"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetResources().Get(c.key), c.text);
}

}  // namespace
}  // namespace velmora::report
