// The who-ordered-what day report over 10,000 order lines of about 300 persons, prepared
// once and printed to a file at 600 dpi through the print driver (the printer canvas and
// the print job's PDF pages), beside cairo writing the same glyph runs and rules to its
// PDF surface. BM_DayReportPrint reports per_page_ms and time_ratio, its time over
// cairo's for the same pages; BM_DayReportPrintCairo cairo's own per_page_ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDayReport.h"
#include "bench/BenchDayReportRuns.h"
#include "platform/print/Print.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxPrinter.h"

using namespace velmora;
using namespace velmora::report;

namespace {

using bench::millisecondsSince;

// The virtual printer's papers and 600 dpi, with real jobs: each page a PDF page drawn
// by the print job, the document written to the print-to-file name.
class TFilePrinter : public TfrxVirtualPrinter {
 public:
  TFilePrinter() : TfrxVirtualPrinter(u"File printer", u"FILE:") {}
  void BeginDoc() override {
    print::TJobSettings settings;
    settings.Title = Title();
    settings.FileName = FileName();
    job_ = std::make_unique<print::TPrintJob>(Name(), std::move(settings), DPI().X, DPI().Y);
  }
  void BeginPage() override { job_->BeginPage(static_cast<double>(PaperWidth()), static_cast<double>(PaperHeight())); }
  void EndPage() override { job_->EndPage(); }
  void EndDoc() override {
    if (job_) job_->End();
    job_.reset();
  }
  void Abort() override { job_.reset(); }
  TCanvas* PageCanvas() override { return job_ ? job_->PageCanvas() : nullptr; }

 private:
  std::unique_ptr<print::TPrintJob> job_;
};

void BM_DayReportPrint(benchmark::State& state) {
  bench::DayReport day;
  day.Prepare();
  RegisterPrinterSource({[] {
                           std::vector<std::unique_ptr<TfrxCustomPrinter>> printers;
                           printers.push_back(std::make_unique<TFilePrinter>());
                           return printers;
                         },
                         [] { return rtl::String(u"File printer"); }});
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("velmora-print-bench-" + std::to_string(getpid()) + ".pdf"))
                               .string();
  TfrxPrintOptions& options = *day.report.PrintOptions();
  options.SetShowDialog(false);
  options.SetPrnOutFileName(rtl::UTF8ToString(file));
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!day.report.PreviewPages()->Print()) state.SkipWithError("printing failed");
    ms += millisecondsSince(start);
  }
  const double pages = static_cast<double>(day.report.PreviewPages()->Count());
  const double perRun = ms / static_cast<double>(state.iterations());
  state.counters["pages"] = pages;
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(file));
  state.counters["per_page_ms"] = perRun / pages;
  state.counters["time_ratio"] = perRun / bench::cairoMilliseconds();
  std::filesystem::remove(file);
  RegisterPrinterSource({});
}
BENCHMARK(BM_DayReportPrint)->Unit(benchmark::kMillisecond);

void BM_DayReportPrintCairo(benchmark::State& state) { bench::RunCairoPages(state); }
BENCHMARK(BM_DayReportPrintCairo)->Unit(benchmark::kMillisecond);

}  // namespace
