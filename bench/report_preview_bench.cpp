// Painting prepared pages for the preview: DrawPage of each page of the day report at zoom 1
// on a 96-dpi bitmap of the page's size, beside cairo drawing the same text runs and rules
// on an image surface of that size. The runs and rules come from one untimed DrawPage of
// every page into a display list: each text record's glyphs shaped once with HarfBuzz at
// its origin, each line with its pen width and colour. BM_PreviewDrawPage reports
// per_page_ms and time_ratio, its time over cairo's for the same pages, and the same for
// pages drawn from the page cache (cached_per_page_ms, cached_time_ratio); BM_PreviewCairo
// cairo's per_page_ms and the runs and rules per page; BM_PreviewWorkspacePaint one paint
// of a 1024 × 768 preview workspace showing the first page at zoom 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "bench/BenchCairo.h"
#include "bench/BenchDayReport.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/Metafile.h"
#include "report/engine/frxPreview.h"
#include "report/engine/frxPreviewPages.h"

using namespace velmora;
using namespace velmora::report;
using rtl::Integer;

namespace {

using bench::DayReport;
using bench::millisecondsSince;

// The day report prepared once for every benchmark of this program.
DayReport& preparedDay() {
  static DayReport day;
  static const bool prepared = (day.Prepare(), true);
  (void)prepared;
  return day;
}

graphics::TSize pageSize(DayReport& day, Integer index) {
  const TfrxPoint size = day.report.PreviewPages()->GetPageSize(index);
  return {static_cast<Integer>(std::lround(size.X)), static_cast<Integer>(std::lround(size.Y))};
}

struct TCairoRun {
  bool bold;
  double size;
  double red, green, blue;
  std::vector<cairo_glyph_t> glyphs;
};
struct TCairoRule {
  std::vector<graphics::TPoint> points;
  double width;
  double red, green, blue;
};
struct TCairoPage {
  std::vector<TCairoRun> runs;
  std::vector<TCairoRule> rules;
};

std::tuple<double, double, double> channels(graphics::TColor colour) {
  const auto rgb = static_cast<std::uint32_t>(graphics::ColorToRGB(colour));
  return {(rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, ((rgb >> 16) & 0xFF) / 255.0};
}

// Every page drawn once into a display list and turned into cairo's glyph runs and lines.
const std::vector<TCairoPage>& recordedPages() {
  static const std::vector<TCairoPage> pages = [] {
    DayReport& day = preparedDay();
    bench::CairoShaper regular(bench::kLiberationSansRegular), bold(bench::kLiberationSansBold);
    std::vector<TCairoPage> result;
    for (Integer i = 0; i < day.report.PreviewPages()->Count(); ++i) {
      graphics::TMetafile list;
      {
        graphics::TMetafileCanvas canvas(list, 0);
        day.report.PreviewPages()->DrawPage(i, &canvas, 1, 1, 0, 0, false);
      }
      TCairoPage& page = result.emplace_back();
      for (const graphics::TDrawRecord& record : list.Records()) {
        const auto [r, g, b] = channels(record.Pen.Color);
        if (record.Kind == graphics::TDrawKind::LineTo || record.Kind == graphics::TDrawKind::Polyline) {
          page.rules.push_back({record.Points, static_cast<double>(std::max<Integer>(1, record.Pen.Width)), r, g, b});
        } else if (record.Kind == graphics::TDrawKind::ExtTextOut && !record.Text.empty()) {
          const bool isBold = record.Font.Style.Contains(graphics::fsBold);
          const double size = std::abs(record.Font.Height);
          // The origin is the text's top; Liberation Sans rises 0.905 em above its baseline.
          const double baseline = record.Origin.Y + 0.905 * size;
          const auto [fr, fg, fb] = channels(record.Font.Color);
          page.runs.push_back({isBold, size, fr, fg, fb,
                               (isBold ? bold : regular).Shape(record.Text, record.Origin.X, baseline, size)});
        }
      }
    }
    return result;
  }();
  return pages;
}

// One page on a white cairo image surface.
void paintCairo(cairo_t* cr, const TCairoPage& page, cairo_font_face_t* const faces[2]) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (const TCairoRun& run : page.runs) {
    cairo_set_font_face(cr, faces[run.bold ? 1 : 0]);
    cairo_set_font_size(cr, run.size);
    cairo_set_source_rgb(cr, run.red, run.green, run.blue);
    cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
  }
  for (const TCairoRule& rule : page.rules) {
    cairo_move_to(cr, rule.points[0].X + 0.5, rule.points[0].Y + 0.5);
    for (std::size_t i = 1; i < rule.points.size(); ++i) cairo_line_to(cr, rule.points[i].X + 0.5, rule.points[i].Y + 0.5);
    cairo_set_line_width(cr, rule.width);
    cairo_set_source_rgb(cr, rule.red, rule.green, rule.blue);
    cairo_stroke(cr);
  }
}

// cairo's time for all pages, each on a surface of the page's size.
double cairoMilliseconds(const std::vector<TCairoPage>& pages, graphics::TSize size) {
  bench::FreeTypeFaces freeType;
  cairo_font_face_t* faces[2] = {cairo_ft_font_face_create_for_ft_face(freeType.regular, 0),
                                 cairo_ft_font_face_create_for_ft_face(freeType.bold, 0)};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.cx, size.cy);
  cairo_t* cr = cairo_create(surface);
  const auto start = std::chrono::steady_clock::now();
  for (const TCairoPage& page : pages) paintCairo(cr, page, faces);
  cairo_surface_flush(surface);
  const double ms = millisecondsSince(start);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(faces[0]);
  cairo_font_face_destroy(faces[1]);
  return ms;
}

void BM_PreviewDrawPage(benchmark::State& state) {
  DayReport& day = preparedDay();
  TfrxCustomPreviewPages& pages = *day.report.PreviewPages();
  const graphics::TSize size = pageSize(day, 0);
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(size.cx, size.cy);
  const Integer count = pages.Count();
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (Integer i = 0; i < count; ++i) pages.DrawPage(i, &bitmap.Canvas(), 1, 1, 0, 0, false);
    ms += millisecondsSince(start);
  }
  // Most of the time above goes to rebuilding pages that left the page cache. The pages
  // that fit in the cache, drawn again once they are in it, give the drawing alone.
  const Integer cached = std::min(count, day.report.PreviewOptions()->PagesInCache());
  for (Integer i = 0; i < cached; ++i) pages.DrawPage(i, &bitmap.Canvas(), 1, 1, 0, 0, false);
  constexpr int kCachedRounds = 5;
  const auto cachedStart = std::chrono::steady_clock::now();
  for (int round = 0; round < kCachedRounds; ++round) {
    for (Integer i = 0; i < cached; ++i) pages.DrawPage(i, &bitmap.Canvas(), 1, 1, 0, 0, false);
  }
  const double cachedMs = millisecondsSince(cachedStart) / kCachedRounds / std::max<Integer>(cached, 1);
  const auto& recorded = recordedPages();
  double cairoMs = 0;
  constexpr int kCairoRounds = 5;
  for (int i = 0; i < kCairoRounds; ++i) cairoMs += cairoMilliseconds(recorded, size);
  const double runs = static_cast<double>(state.iterations());
  const double cairoPerPage = cairoMs / kCairoRounds / count;
  state.counters["cached_per_page_ms"] = cachedMs;
  state.counters["cached_time_ratio"] = cachedMs / cairoPerPage;
  state.counters["pages"] = count;
  state.counters["page_width"] = size.cx;
  state.counters["page_height"] = size.cy;
  state.counters["per_page_ms"] = ms / runs / count;
  state.counters["cairo_per_page_ms"] = cairoPerPage;
  state.counters["time_ratio"] = (ms / runs) / (cairoMs / kCairoRounds);
}
BENCHMARK(BM_PreviewDrawPage)->Unit(benchmark::kMillisecond);

void BM_PreviewCairo(benchmark::State& state) {
  const auto& recorded = recordedPages();
  const graphics::TSize size = pageSize(preparedDay(), 0);
  double ms = 0;
  for (auto _ : state) ms += cairoMilliseconds(recorded, size);
  double runs = 0, rules = 0;
  for (const TCairoPage& page : recorded) {
    runs += static_cast<double>(page.runs.size());
    rules += static_cast<double>(page.rules.size());
  }
  const auto pages = static_cast<double>(recorded.size());
  state.counters["pages"] = pages;
  state.counters["runs_per_page"] = runs / pages;
  state.counters["rules_per_page"] = rules / pages;
  state.counters["per_page_ms"] = ms / static_cast<double>(state.iterations()) / pages;
}
BENCHMARK(BM_PreviewCairo)->Unit(benchmark::kMillisecond);

// One screen of the preview: a 1024 × 768 workspace at zoom 1 over the first page.
void BM_PreviewWorkspacePaint(benchmark::State& state) {
  DayReport& day = preparedDay();
  TfrxPreview preview(nullptr);
  preview.SetBounds(0, 0, 1024, 768);
  preview.Init(&day.report, day.report.PreviewPages());
  preview.SetZoom(1);
  TfrxPreviewWorkspace& workspace = *preview.Workspace();
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(workspace.Width(), workspace.Height());
  for (auto _ : state) workspace.PaintTo(bitmap.Canvas());
  // What the paint showed: white page pixels and dark text pixels, so that an empty paint
  // cannot pass for a fast one.
  double white = 0, dark = 0;
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (Integer x = 0; x < bitmap.Width(); ++x) {
      const Integer sum = row[3 * x] + row[3 * x + 1] + row[3 * x + 2];
      if (sum == 3 * 255) ++white;
      else if (sum < 3 * 96) ++dark;
    }
  }
  state.counters["white_pixels"] = white;
  state.counters["dark_pixels"] = dark;
  state.counters["width"] = workspace.Width();
  state.counters["height"] = workspace.Height();
  preview.UnInit(day.report.PreviewPages());
}
BENCHMARK(BM_PreviewWorkspacePaint)->Unit(benchmark::kMillisecond);

}  // namespace
