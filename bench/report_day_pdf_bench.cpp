// The who-ordered-what day report over 10,000 order lines of about 300 persons in a memory
// dataset, prepared and exported to PDF in memory, beside cairo writing the same glyph runs
// and rules to its PDF surface. The runs come from one untimed pass of the export driver
// into a recording filter: every text line with its font, place and alignment, every line
// view. BM_DayReportPdf reports per_page_ms and time_ratio, its time over cairo's for the
// same pages, and where the time goes: prepare_ms, export_ms and of that driver_ms, the
// export driver handing the pages to a filter that writes nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    day.Prepare();
    prepareMs += millisecondsSince(start);
    start = std::chrono::steady_clock::now();
    bytes = exportPdf(day.report);
    exportMs += millisecondsSince(start);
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
}
BENCHMARK(BM_DayReportPdf)->Unit(benchmark::kMillisecond);

void BM_DayReportCairo(benchmark::State& state) { bench::RunCairoPages(state); }
BENCHMARK(BM_DayReportCairo)->Unit(benchmark::kMillisecond);

}  // namespace
