#pragma once
// The day reports' PDF files as their readers see them: every file must pass qpdf's
// structure check, embed its fonts as subsets (pdffonts), draw with mupdf and ghostscript,
// and have the report's paper size (pdfinfo); its text must show what the `mariadb` client
// returns for the report's queries (tests/support/day_report_pdf_check.py).

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/MariaDb.h"
#include "tests/support/Process.h"

namespace velmora::app::testing {

enum class DayReport { kTotal, kWhoWhat };

inline std::string PdfQuoted(const std::string& text) { return "'" + text + "'"; }

// What the PDF readers find wrong with the file; empty when it passes all of them.
inline std::string PdfReaderProblems(const std::string& path, DayReport report) {
  using velmora::testing::RunCommand;
  const std::string file = PdfQuoted(path);
  std::string problems;
  const struct {
    const char* tool;
    std::string command;
  } checks[] = {
      {"qpdf --check", "qpdf --check " + file + " 2>&1"},
      {"mutool draw", "mutool draw -q -o /dev/null -F txt " + file + " 2>&1"},
      {"gs nullpage", "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + file + " 2>&1"},
  };
  for (const auto& check : checks) {
    const auto result = RunCommand(check.command);
    if (result.exitCode != 0) problems += std::string(check.tool) + " fails: " + result.output + "\n";
  }
  // Every font line: "name type encoding emb sub uni object ID"; emb and sub must be "yes".
  const auto fonts = RunCommand("pdffonts " + file + " 2>&1");
  std::istringstream lines(fonts.output);
  int fontCount = 0;
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n < 2 || line.empty()) continue;
    ++fontCount;
    if (line.find(" yes yes ") == std::string::npos) problems += "a font not embedded as a subset: " + line + "\n";
  }
  if (fonts.exitCode != 0 || fontCount == 0) problems += "pdffonts finds no font: " + fonts.output + "\n";
  const char* size = report == DayReport::kTotal ? "Page size:       612 x 792 pts (letter)"
                                                 : "Page size:       595.28 x 841.89 pts (A4)";
  const auto info = RunCommand("pdfinfo " + file + " 2>&1");
  if (info.exitCode != 0 || info.output.find(size) == std::string::npos) {
    problems += std::string("pdfinfo does not give \"") + size + "\": " + info.output + "\n";
  }
  return problems;
}

// How many lines of the file's text, as pdftotext lays it out, show the text; -1 when
// pdftotext fails. A person's name shows only in the headers of the who-ordered-what report.
inline int PdfLinesShowing(const std::string& path, const std::string& text) {
  const auto laidOut = velmora::testing::RunCommand("pdftotext -layout " + PdfQuoted(path) + " - 2>&1");
  if (laidOut.exitCode != 0) return -1;
  std::istringstream lines(laidOut.output);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

// The content checker against the order database on the server: its report of differences
// (empty when the PDF shows the day's rows), with the readers' problems before it.
inline std::string DayReportProblems(const std::string& path, DayReport report, const std::string& isoDay,
                                     const velmora::testing::MariaDbSettings& server,
                                     const std::string& database = "quorvane_order_tarsk") {
  std::string problems = PdfReaderProblems(path, report);
  const auto checked = velmora::testing::RunCommand(
      "MYSQL_PWD=" + PdfQuoted(server.password) + " /usr/bin/python3 " +
      PdfQuoted(std::string(VELMORA_SOURCE_DIR) + "/tests/support/day_report_pdf_check.py") + " --kind " +
      (report == DayReport::kTotal ? "total" : "whowhat") + " --day " + isoDay + " --pdf " + PdfQuoted(path) +
      " --database " + database + " --mysql-arg=--no-defaults --mysql-arg=--protocol=TCP --mysql-arg=-h" +
      server.host + " --mysql-arg=-P" + std::to_string(server.port) + " --mysql-arg=-u" + server.user + " 2>&1");
  if (checked.exitCode != 0) problems += "the day report checker: " + checked.output;
  return problems;
}

}  // namespace velmora::app::testing
