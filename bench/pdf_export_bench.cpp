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
#include "platform/rtl/Strings.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"

using namespace velmora;
using namespace velmora::report;

namespace {

constexpr int kPages = 300;
constexpr int kRows = 36;

struct TCell {
  rtl::String text;
  bool bold;
  double left, top, width, height;
};

std::vector<std::vector<TCell>> reportPages() {
  const char16_t* names[] = {u"Ștefan Țurcanu", u"Ioana Bălan", u"Andrei Mărgineanu", u"Mihaela Roșu"};
  const char16_t* dishes[] = {u"Ciorbă de perișoare", u"Mămăligă cu brânză", u"Sarmale cu smântână",
                              u"Plăcintă cu dovleac"};
  std::vector<std::vector<TCell>> pages(kPages);
  for (int p = 0; p < kPages; ++p) {
    pages[p].push_back({u"Secția " + rtl::IntToStr(p + 1) + u" – comenzi pentru ziua de mâine", true, 40, 40, 700, 24});
    for (int r = 0; r < kRows; ++r) {
      const double top = 70 + r * 28;
      const int i = p * kRows + r;
      pages[p].push_back({names[i % 4], false, 40, top, 180, 24});
      pages[p].push_back({dishes[(i / 4) % 4], false, 220, top, 220, 24});
      pages[p].push_back({rtl::IntToStr(1 + i % 3) + u" porții", false, 440, top, 100, 24});
      pages[p].push_back({u"12,50", false, 540, top, 90, 24});
      pages[p].push_back({rtl::IntToStr(12 * (1 + i % 3)) + u",50 lei", true, 630, top, 110, 24});
    }
  }
  return pages;
}

std::size_t exportOurs(const std::vector<std::vector<TCell>>& pages) {
  TfrxPDFExport filter(nullptr);
  filter.SetShowDialog(false);
  rtl::TMemoryStream out;
  filter.SetStream(&out);
  auto page = std::make_unique<TfrxReportPage>(nullptr);
  graphics::TFont regular, bold;
  regular.SetName(u"Liberation Sans");
  regular.SetSize(10);
  bold.Assign(&regular);
  bold.SetStyle({graphics::fsBold});
  filter.Start();
  for (std::size_t p = 0; p < pages.size(); ++p) {
    filter.StartPage(page.get(), static_cast<rtl::Integer>(p));
    for (const TCell& cell : pages[p]) {
      TfrxView view(nullptr);
      view.SetBounds(cell.left, cell.top, cell.width, cell.height);
      view.Frame()->SetTyp({ftBottom});
      TfrxWideStrings lines;
      lines.Add(cell.text);
      TfrxPDFTextBlock text;
      text.Lines = &lines;
      text.Font = cell.bold ? &bold : &regular;
      filter.ExportText(&view, text);
    }
    filter.FinishPage(page.get(), static_cast<rtl::Integer>(p));
  }
  filter.Finish();
  filter.SetStream(nullptr);
  return static_cast<std::size_t>(out.Size());
}

// One cell's glyphs placed for cairo, in points.
struct TGlyphRun {
  bool bold;
  std::vector<cairo_glyph_t> glyphs;
  double ruleLeft, ruleRight, ruleY;
};


std::vector<std::vector<TGlyphRun>> glyphRuns(const std::vector<std::vector<TCell>>& pages) {
  bench::CairoShaper regular(bench::kLiberationSansRegular), bold(bench::kLiberationSansBold);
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

std::size_t exportCairo(const std::vector<std::vector<TGlyphRun>>& runs, const bench::FreeTypeFaces& freeType) {
  std::size_t bytes = 0;
  {
    bench::CairoPdfDocument document(countBytes, &bytes, freeType);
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
  bench::FreeTypeFaces freeType;
  const std::size_t cairoBytes = exportCairo(glyphRuns(pages), freeType);
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["size_ratio"] = static_cast<double>(bytes) / static_cast<double>(cairoBytes);
}
BENCHMARK(BM_PdfExport)->Unit(benchmark::kMillisecond);

void BM_CairoPdf(benchmark::State& state) {
  const auto runs = glyphRuns(reportPages());
  bench::FreeTypeFaces freeType;
  std::size_t bytes = 0;
  for (auto _ : state) bytes = exportCairo(runs, freeType);
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CairoPdf)->Unit(benchmark::kMillisecond);

}  // namespace
