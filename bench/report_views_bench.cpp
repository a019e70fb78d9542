// A page of 500 framed and filled views drawn on a bitmap, beside cairo drawing the same
// rectangles, fills and frame lines straight onto an image surface. Goal: our time over
// cairo's at most 1.5.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <array>
#include <memory>
#include <vector>

#include "report/core/frxClass.h"

using namespace velmora;
using namespace velmora::report;

namespace {

constexpr int kColumns = 20, kRows = 25, kCellWidth = 38, kCellHeight = 30;
constexpr int kWidth = kColumns * kCellWidth + 8, kHeight = kRows * kCellHeight + 8;

struct Cell {
  int x, y, width, height;
  graphics::TColor fill;
};

std::vector<Cell> cells() {
  std::vector<Cell> result;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      result.push_back({4 + column * kCellWidth, 4 + row * kCellHeight, kCellWidth - 6, kCellHeight - 6,
                        graphics::TColor((0x40 + row * 7 % 160) | (0x80 + column * 5) << 8 | 0xC0 << 16)});
    }
  }
  return result;
}

std::vector<std::unique_ptr<TfrxView>> views() {
  std::vector<std::unique_ptr<TfrxView>> result;
  for (const Cell& cell : cells()) {
    auto view = std::make_unique<TfrxView>(nullptr);
    view->SetBounds(cell.x, cell.y, cell.width, cell.height);
    view->SetColor(cell.fill);
    view->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    view->Frame()->SetColor(graphics::clNavy);
    result.push_back(std::move(view));
  }
  return result;
}

void BM_ReportViews(benchmark::State& state) {
  const auto page = views();
  graphics::TBitmap bitmap;
  bitmap.SetSize(kWidth, kHeight);
  for (auto _ : state) {
    for (const auto& view : page) view->Draw(bitmap.Canvas(), 1, 1, 0, 0);
    // Read back as cairo's side is: its drawing surface flushed. ScanLine would also turn
    // the whole surface into the bitmap's packed rows, work cairo's side does not do.
    cairo_surface_t* surface = bitmap.Surface();
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ReportViews)->Unit(benchmark::kMillisecond);

// The same pixels' work done directly: each fill, then four one-pixel frame lines.
void BM_CairoDirect(benchmark::State& state) {
  const auto page = cells();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_line_width(cr, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  for (auto _ : state) {
    for (const Cell& cell : page) {
      cairo_set_source_rgb(cr, (cell.fill & 0xFF) / 255.0, ((cell.fill >> 8) & 0xFF) / 255.0,
                           ((cell.fill >> 16) & 0xFF) / 255.0);
      cairo_rectangle(cr, cell.x, cell.y, cell.width + 1, cell.height + 1);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0.5);
      const double left = cell.x + 0.5, top = cell.y + 0.5;
      const double right = left + cell.width, bottom = top + cell.height;
      for (const auto& [ax, ay, bx, by] : {std::array{left, top, left, bottom}, std::array{right, top, right, bottom},
                                           std::array{left, top, right, top}, std::array{left, bottom, right, bottom}}) {
        cairo_move_to(cr, ax, ay);
        cairo_line_to(cr, bx, by);
        cairo_stroke(cr);
      }
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CairoDirect)->Unit(benchmark::kMillisecond);

}  // namespace
