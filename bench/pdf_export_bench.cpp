// 300 pages shaped like the who-ordered-what report (a group header in bold, then rows of
// five memos: name, dish, portions, price, total, Romanian text in Liberation Sans) written
// by our PDF export, beside cairo's PDF surface writing the same glyph runs, which are
// shaped once, untimed. Both report their file size; BM_PdfExport also reports its size
// over cairo's as size_ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/BenchCairo.h"
#include "bench/BenchPdfPages.h"
#include "platform/rtl/Strings.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"

using namespace velmora;
using namespace velmora::report;
using namespace velmora::report::bench;

namespace {

// One cell's glyphs placed for cairo, in points.
struct TGlyphRun {
  bool bold;
  std::vector<cairo_glyph_t> glyphs;
  double ruleLeft, ruleRight, ruleY;
};

std::vector<std::vector<TGlyphRun>> glyphRuns(const std::vector<std::vector<TCell>>& pages) {
  velmora::bench::CairoShaper regular(velmora::bench::kLiberationSansRegular), bold(velmora::bench::kLiberationSansBold);
  std::vector<std::vector<TGlyphRun>> runs(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (const TCell& cell : pages[p]) {
      const double x = (cell.left + 2) * 0.75, y = (cell.top + 1 + 12) * 0.75;
      runs[p].push_back({cell.bold, (cell.bold ? bold : regular).Shape(cell.text, x, y, 10), cell.left * 0.75,
                         (cell.left + cell.width) * 0.75, (cell.top + cell.height) * 0.75});
    }
  return runs;
}

cairo_status_t countBytes(void* closure, const unsigned char*, unsigned int length) {
  *static_cast<std::size_t*>(closure) += length;
  return CAIRO_STATUS_SUCCESS;
}

std::size_t exportCairo(const std::vector<std::vector<TGlyphRun>>& runs, const velmora::bench::FreeTypeFaces& freeType) {
  std::size_t bytes = 0;
  {
    velmora::bench::CairoPdfDocument document(countBytes, &bytes, freeType);
    cairo_t* cr = document.cr;
    cairo_set_font_size(cr, 10);
    for (const auto& page : runs) {
      for (const TGlyphRun& run : page) {
        cairo_set_font_face(cr, document.faces[run.bold ? 1 : 0]);
        cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
        cairo_move_to(cr, run.ruleLeft, run.ruleY);
        cairo_line_to(cr, run.ruleRight, run.ruleY);
        cairo_stroke(cr);
      }
      cairo_show_page(cr);
    }
  }
  return bytes;
}

void BM_PdfExport(benchmark::State& state) {
  StartReportPdf();
  const auto pages = reportPages();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = exportOurs(pages);
  velmora::bench::FreeTypeFaces freeType;
  const std::size_t cairoBytes = exportCairo(glyphRuns(pages), freeType);
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["size_ratio"] = static_cast<double>(bytes) / static_cast<double>(cairoBytes);
}
BENCHMARK(BM_PdfExport)->Unit(benchmark::kMillisecond);

void BM_CairoPdf(benchmark::State& state) {
  const auto runs = glyphRuns(reportPages());
  velmora::bench::FreeTypeFaces freeType;
  std::size_t bytes = 0;
  for (auto _ : state) bytes = exportCairo(runs, freeType);
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CairoPdf)->Unit(benchmark::kMillisecond);

}  // namespace
