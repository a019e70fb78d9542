// The who-ordered-what day report over 10,000 order lines of about 300 persons in a memory
// dataset, prepared and exported to PDF in memory, beside cairo writing the same glyph runs
// and rules to its PDF surface. The runs come from one untimed pass of the export driver
// into a recording filter: every text line with its font, place and alignment, every line
// view. BM_DayReportPdf reports per_page_ms and time_ratio, its time over cairo's for the
// same pages, and where the time goes: prepare_ms, export_ms and of that driver_ms, the
// export driver handing the pages to a filter that writes nothing; peak_rss_mb, the resident
// high-water mark of the process during one prepare and export; reportlab_speedup,
// python3-reportlab's time building the same table (bench/day_report_reportlab.py, median of
// five rounds in this run) over this report's. BM_DayReportReportlab is that script's own
// time per document.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "dac/core/MemDS.h"
#include "platform/rtl/DateTime.h"
#include "bench/BenchCairo.h"
#include "bench/BenchDayReport.h"
#include "bench/BenchDayReportRuns.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxDBSet.h"
#include "report/engine/ReportEngine.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"
#include "tests/dac/core/RecordStoreFixture.h"

using namespace velmora;
using namespace velmora::report;
using rtl::Extended;
using rtl::Integer;
using rtl::String;
using rtl::Variant;

namespace {

using bench::DayReport;
using bench::cairoMilliseconds;
using bench::millisecondsSince;

// What the peer script printed: its median milliseconds, pages and bytes.
struct TPeerRun {
  double ms = 0;
  int pages = 0;
  long bytes = 0;
};

// One run of the reportlab peer with that many rounds; throws when the script fails, so
// that a missing library cannot pass for a fast peer.
TPeerRun runReportlab(int rounds) {
  const std::string command = VELMORA_PEER_PYTHON " " VELMORA_SOURCE_DIR "/bench/day_report_reportlab.py --rounds " +
                              std::to_string(rounds);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("the reportlab peer did not start");
  TPeerRun run;
  const int read = std::fscanf(pipe, "%lf %d %ld", &run.ms, &run.pages, &run.bytes);
  if (pclose(pipe) != 0 || read != 3) throw std::runtime_error("the reportlab peer failed: " + command);
  return run;
}

double reportlabMilliseconds() {
  static const double ms = runReportlab(5).ms;
  return ms;
}

// The process's resident high-water mark in megabytes, and its reset to what is resident now.
double peakResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  throw std::runtime_error("no VmHWM in /proc/self/status");
}
void resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  if (!clear.flush()) throw std::runtime_error("the resident high-water mark could not be reset");
}

// The prepared pages as a PDF in memory; its size.
std::size_t exportPdf(TfrxReport& report) {
  StartReportPdf();
  TfrxPDFExport filter(nullptr);
  filter.SetShowDialog(false);
  rtl::TMemoryStream out;
  filter.SetStream(&out);
  if (!report.Export(&filter)) throw std::runtime_error("the export failed");
  return static_cast<std::size_t>(out.Size());
}

// Takes every object and writes nothing.
class TNullFilter : public TfrxCustomExportFilter {
 public:
  using TfrxCustomExportFilter::TfrxCustomExportFilter;
  void ExportObject(TfrxComponent*) override {}
};

void BM_DayReportPdf(benchmark::State& state) {
  DayReport day;
  double prepareMs = 0, exportMs = 0;
  std::size_t bytes = 0;
  bool first = true;
  for (auto _ : state) {
    if (first) resetPeakResident();
    auto start = std::chrono::steady_clock::now();
    day.Prepare();
    prepareMs += millisecondsSince(start);
    start = std::chrono::steady_clock::now();
    bytes = exportPdf(day.report);
    exportMs += millisecondsSince(start);
    if (first) state.counters["peak_rss_mb"] = peakResidentMegabytes();
    first = false;
  }
  // The export driver alone: the same pages rebuilt and handed to a filter that writes nothing.
  TNullFilter nothing(nullptr);
  nothing.SetShowDialog(false);
  rtl::TMemoryStream unused;
  nothing.SetStream(&unused);
  const auto start = std::chrono::steady_clock::now();
  if (!day.report.Export(&nothing)) state.SkipWithError("the export driver failed");
  state.counters["driver_ms"] = millisecondsSince(start);
  const double runs = static_cast<double>(state.iterations());
  const double pages = static_cast<double>(day.report.PreviewPages()->Count());
  state.counters["pages"] = pages;
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["prepare_ms"] = prepareMs / runs;
  state.counters["export_ms"] = exportMs / runs;
  state.counters["per_page_ms"] = (prepareMs + exportMs) / runs / pages;
  state.counters["time_ratio"] = (prepareMs + exportMs) / runs / cairoMilliseconds();
  state.counters["reportlab_speedup"] = reportlabMilliseconds() / ((prepareMs + exportMs) / runs);
}
BENCHMARK(BM_DayReportPdf)->Unit(benchmark::kMillisecond);

void BM_DayReportReportlab(benchmark::State& state) {
  TPeerRun run;
  for (auto _ : state) {
    run = runReportlab(1);
    state.SetIterationTime(run.ms / 1000);
  }
  state.counters["pages"] = run.pages;
  state.counters["file_bytes"] = static_cast<double>(run.bytes);
  state.counters["per_page_ms"] = run.ms / run.pages;
}
BENCHMARK(BM_DayReportReportlab)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DayReportCairo(benchmark::State& state) { bench::RunCairoPages(state); }
BENCHMARK(BM_DayReportCairo)->Unit(benchmark::kMillisecond);

}  // namespace
