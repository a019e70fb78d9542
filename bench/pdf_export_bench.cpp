// 300 pages shaped like the who-ordered-what report (a group header in bold, then rows of
// five memos: name, dish, portions, price, total, Romanian text in Liberation Sans) written
// by our PDF export, beside cairo's PDF surface writing the same glyph runs, which are
// shaped once, untimed. Both report their file size; BM_PdfExport also reports its size
// over cairo's as size_ratio.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <memory>
#include <string>
#include <vector>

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

class TShaper {
 public:
  explicit TShaper(const char* path) {
    blob_ = hb_blob_create_from_file(path);
    face_ = hb_face_create(blob_, 0);
    font_ = hb_font_create(face_);
    hb_font_set_scale(font_, 1000, 1000);
  }
  ~TShaper() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
  }
  std::vector<cairo_glyph_t> Shape(const rtl::String& text, double x, double y, double size) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                        static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font_, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    std::vector<cairo_glyph_t> glyphs;
    for (unsigned i = 0; i < count; ++i) {
      glyphs.push_back({infos[i].codepoint, x + positions[i].x_offset * size / 1000, y});
      x += positions[i].x_advance * size / 1000;
    }
    hb_buffer_destroy(buffer);
    return glyphs;
  }

 private:
  hb_blob_t* blob_;
  hb_face_t* face_;
  hb_font_t* font_;
};

std::vector<std::vector<TGlyphRun>> glyphRuns(const std::vector<std::vector<TCell>>& pages) {
  TShaper regular(kRegular), bold(kBold);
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

std::size_t exportCairo(const std::vector<std::vector<TGlyphRun>>& runs, FT_Face regular, FT_Face bold) {
  std::size_t bytes = 0;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(countBytes, &bytes, 595.28, 841.89);
  cairo_t* cr = cairo_create(surface);
  cairo_font_face_t* faces[2] = {cairo_ft_font_face_create_for_ft_face(regular, 0),
                                 cairo_ft_font_face_create_for_ft_face(bold, 0)};
  cairo_set_font_size(cr, 10);
  cairo_set_line_width(cr, 0.75);
  for (const auto& page : runs) {
    for (const TGlyphRun& run : page) {
      cairo_set_font_face(cr, faces[run.bold ? 1 : 0]);
      cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
      cairo_move_to(cr, run.ruleLeft, run.ruleY);
      cairo_line_to(cr, run.ruleRight, run.ruleY);
      cairo_stroke(cr);
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(faces[0]);
  cairo_font_face_destroy(faces[1]);
  return bytes;
}

struct TFreeType {
  FT_Library library = nullptr;
  FT_Face regular = nullptr, bold = nullptr;
  TFreeType() {
    FT_Init_FreeType(&library);
    FT_New_Face(library, kRegular, 0, &regular);
    FT_New_Face(library, kBold, 0, &bold);
  }
  ~TFreeType() {
    FT_Done_Face(regular);
    FT_Done_Face(bold);
    FT_Done_FreeType(library);
  }
};

void BM_PdfExport(benchmark::State& state) {
  StartReportPdf();
  const auto pages = reportPages();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = exportOurs(pages);
  TFreeType freeType;
  const std::size_t cairoBytes = exportCairo(glyphRuns(pages), freeType.regular, freeType.bold);
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["size_ratio"] = static_cast<double>(bytes) / static_cast<double>(cairoBytes);
}
BENCHMARK(BM_PdfExport)->Unit(benchmark::kMillisecond);

void BM_CairoPdf(benchmark::State& state) {
  const auto runs = glyphRuns(reportPages());
  TFreeType freeType;
  std::size_t bytes = 0;
  for (auto _ : state) bytes = exportCairo(runs, freeType.regular, freeType.bold);
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CairoPdf)->Unit(benchmark::kMillisecond);

}  // namespace
