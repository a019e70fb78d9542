// The who-ordered-what day report over 10,000 order lines of about 300 persons in a memory
// dataset, prepared and exported to PDF in memory, beside cairo writing the same glyph runs
// and rules to its PDF surface. The runs come from one untimed pass of the export driver
// into a recording filter: every text line with its font, place and alignment, every line
// view. BM_DayReportPdf reports per_page_ms and time_ratio, its time over cairo's for the
// same pages, and where the time goes: prepare_ms, export_ms and of that driver_ms, the
// export driver handing the pages to a filter that writes nothing; peak_rss_mb, the resident
// high-water mark of a child process that loads the day, prepares and exports it once; reportlab_speedup,
// python3-reportlab's time building the same table (bench/day_report_reportlab.py, median of
// five rounds run right after this repetition) over this report's. BM_DayReportReportlab is that script's own
// time per document.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The resident high-water mark, in megabytes, of a child process that loads the day, prepares
// it and exports it once. A child starts from what the benchmark process holds before any
// prepare and its peak is its own: the benchmark process's peak would include the pages of
// earlier repetitions that are still held or not yet given back to the system.
double peakResidentOfOneDay() {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("no pipe for the resident measurement");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("the resident measurement could not fork");
  if (child == 0) {
    close(channel[0]);
    long peakKb = -1;
    try {
      DayReport day;
      day.Prepare();
      exportPdf(day.report);
      rusage usage{};
      if (getrusage(RUSAGE_SELF, &usage) == 0) peakKb = usage.ru_maxrss;
    } catch (...) {
      peakKb = -1;
    }
    const bool written = write(channel[1], &peakKb, sizeof peakKb) == static_cast<ssize_t>(sizeof peakKb);
    _exit(written && peakKb > 0 ? 0 : 1);
  }
  close(channel[1]);
  long peakKb = -1;
  const bool received = read(channel[0], &peakKb, sizeof peakKb) == static_cast<ssize_t>(sizeof peakKb);
  close(channel[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !received)
    throw std::runtime_error("the resident measurement's child failed");
  return static_cast<double>(peakKb) / 1024;
}

// Takes every object and writes nothing.
class TNullFilter : public TfrxCustomExportFilter {
 public:
  using TfrxCustomExportFilter::TfrxCustomExportFilter;
  void ExportObject(TfrxComponent*) override {}
};

void BM_DayReportPdf(benchmark::State& state) {
  // Measured once, before this process has prepared anything.
  static const double peakMb = peakResidentOfOneDay();
  DayReport day;
  double prepareMs = 0, exportMs = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    day.Prepare();
    prepareMs += millisecondsSince(start);
    start = std::chrono::steady_clock::now();
    bytes = exportPdf(day.report);
    exportMs += millisecondsSince(start);
  }
  state.counters["peak_rss_mb"] = peakMb;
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
  // The peer runs beside each repetition, so that a busy moment weighs on both sides of it.
  state.counters["reportlab_speedup"] = runReportlab(5).ms / ((prepareMs + exportMs) / runs);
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
