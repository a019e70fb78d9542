#pragma once
// Prepared pages read back as a reader of their PDF sees them: the text pdftotext finds, its
// words, and numbers written after a prefix.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Strings.h"
#include "report/engine/frxPreviewPages.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"
#include "tests/support/Process.h"

namespace velmora::report::test {

// The text pdftotext reads from the prepared pages written as a PDF.
inline std::string PdfText(TfrxPreviewPages& prepared) {
  StartReportPdf();
  velmora::testing::TempFile target("", ".pdf");
  TfrxPDFExport filter(nullptr);
  filter.SetShowDialog(false);
  filter.SetFileName(rtl::UTF8ToString(target.Path()));
  EXPECT_TRUE(prepared.Export(&filter));
  const auto shown = velmora::testing::RunCommand("pdftotext '" + target.Path() + "' - 2>&1");
  EXPECT_EQ(shown.exitCode, 0) << shown.output;
  return shown.output;
}

// The words of a text, each with how often it occurs.
inline std::map<std::string, int> Words(const std::string& text) {
  std::map<std::string, int> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) ++words[word];
  return words;
}

// The number after prefix in the first of texts that starts with it, -1 when none.
inline long NumberAfter(const std::vector<rtl::String>& texts, const std::string& prefix) {
  for (const rtl::String& text : texts) {
    const std::string t = rtl::StringToUTF8(text);
    if (t.rfind(prefix, 0) == 0) return std::atol(t.c_str() + prefix.size());
  }
  return -1;
}

}  // namespace velmora::report::test
