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

// What the PDF writer is handed, in points: text lines and rules.
struct TRecordedText {
  String text;
  bool bold;
  double size;
  double left, right, baseline;
  bool alignRight;
};
struct TRecordedRule {
  double x1, y1, x2, y2;
};
struct TRecordedPage {
  std::vector<TRecordedText> texts;
  std::vector<TRecordedRule> rules;
};

// The export driver's pass into a filter that keeps every text line and line view.
class TRecordingFilter : public TfrxCustomExportFilter {
 public:
  using TfrxCustomExportFilter::TfrxCustomExportFilter;
  std::vector<TRecordedPage> pages;

  void StartPage(TfrxReportPage*, Integer) override { pages.emplace_back(); }
  void ExportObject(TfrxComponent* obj) override {
    const auto pt = [](Extended pixels) { return static_cast<double>(pixels * 0.75L); };
    if (auto* line = dynamic_cast<TfrxLineView*>(obj)) {
      pages.back().rules.push_back({pt(line->AbsLeft()), pt(line->AbsTop()), pt(line->AbsLeft() + line->Width()),
                                    pt(line->AbsTop() + line->Height())});
      return;
    }
    auto* memo = dynamic_cast<TfrxCustomMemoView*>(obj);
    if (memo == nullptr) return;
    rtl::TStringList lines;
    lines.SetText(memo->Text());
    const double size = memo->Font()->Size();
    const Extended lineHeight = size / 72 * 96 * 1.15;
    for (Integer i = 0; i < lines.Count(); ++i) {
      if (lines.Strings(i).empty()) continue;
      pages.back().texts.push_back({lines.Strings(i), memo->Font()->Style().Contains(graphics::fsBold), size,
                                    pt(memo->AbsLeft() + memo->GapX()), pt(memo->AbsLeft() + memo->Width() - memo->GapX()),
                                    pt(memo->AbsTop() + memo->GapY() + lineHeight * (i + 0.8L)),
                                    memo->HAlign() == haRight});
    }
  }
};

// Takes every object and writes nothing.
class TNullFilter : public TfrxCustomExportFilter {
 public:
  using TfrxCustomExportFilter::TfrxCustomExportFilter;
  void ExportObject(TfrxComponent*) override {}
};

// One shaped run for cairo.
struct TGlyphRun {
  bool bold;
  double size;
  std::vector<cairo_glyph_t> glyphs;
};
struct TCairoPage {
  std::vector<TGlyphRun> runs;
  std::vector<TRecordedRule> rules;
};


std::vector<TCairoPage> cairoPages(const std::vector<TRecordedPage>& recorded) {
  bench::CairoShaper regular(bench::kLiberationSansRegular), bold(bench::kLiberationSansBold);
  std::vector<TCairoPage> pages(recorded.size());
  for (std::size_t p = 0; p < recorded.size(); ++p) {
    for (const TRecordedText& t : recorded[p].texts) {
      const double x = t.alignRight ? t.right : t.left;
      pages[p].runs.push_back({t.bold, t.size, (t.bold ? bold : regular).Shape(t.text, x, t.baseline, t.size, t.alignRight)});
    }
    pages[p].rules = recorded[p].rules;
  }
  return pages;
}

cairo_status_t keepBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}


// The pages on an A4 cairo PDF surface in memory; its size.
std::size_t exportCairo(const std::vector<TCairoPage>& pages, const bench::FreeTypeFaces& freeType) {
  std::string bytes;
  {
    bench::CairoPdfDocument document(keepBytes, &bytes, freeType);
    cairo_t* cr = document.cr;
    for (const TCairoPage& page : pages) {
      for (const TGlyphRun& run : page.runs) {
        cairo_set_font_face(cr, document.faces[run.bold ? 1 : 0]);
        cairo_set_font_size(cr, run.size);
        cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
      }
      for (const TRecordedRule& rule : page.rules) {
        cairo_move_to(cr, rule.x1, rule.y1);
        cairo_line_to(cr, rule.x2, rule.y2);
        cairo_stroke(cr);
      }
      cairo_show_page(cr);
    }
  }
  return bytes.size();
}

// The report prepared once and recorded as the PDF writer would be handed it.
const std::vector<TCairoPage>& recordedPages() {
  static const std::vector<TCairoPage> pages = [] {
    DayReport day;
    day.Prepare();
    TRecordingFilter recorder(nullptr);
    recorder.SetShowDialog(false);
    rtl::TMemoryStream unused;
    recorder.SetStream(&unused);
    if (!day.report.Export(&recorder)) throw std::runtime_error("the recording pass failed");
    return cairoPages(recorder.pages);
  }();
  return pages;
}

double cairoMilliseconds() {
  static const double ms = [] {
    const auto& pages = recordedPages();
    bench::FreeTypeFaces freeType;
    exportCairo(pages, freeType);
    const auto start = std::chrono::steady_clock::now();
    constexpr int kRounds = 5;
    for (int i = 0; i < kRounds; ++i) exportCairo(pages, freeType);
    return millisecondsSince(start) / kRounds;
  }();
  return ms;
}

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

void BM_DayReportCairo(benchmark::State& state) {
  const auto& pages = recordedPages();
  bench::FreeTypeFaces freeType;
  std::size_t bytes = 0;
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bytes = exportCairo(pages, freeType);
    ms += millisecondsSince(start);
  }
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["per_page_ms"] = ms / static_cast<double>(state.iterations()) / static_cast<double>(pages.size());
}
BENCHMARK(BM_DayReportCairo)->Unit(benchmark::kMillisecond);

}  // namespace
