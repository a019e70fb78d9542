#pragma once
// The who-ordered-what day report as cairo's yardstick: one untimed pass of the export
// driver into a recording filter keeps every text line with its font, place and alignment
// and every line view; HarfBuzz shapes the lines into glyph runs, which cairo then writes
// to its PDF surface with the rules, page by page.

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchCairo.h"
#include "bench/BenchDayReport.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassShapes.h"

namespace velmora::bench {

using report::TfrxComponent;
using report::TfrxCustomExportFilter;
using report::TfrxCustomMemoView;
using report::TfrxLineView;
using report::TfrxReportPage;
using rtl::Extended;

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
                                    memo->HAlign() == report::haRight});
    }
  }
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

inline std::vector<TCairoPage> cairoPages(const std::vector<TRecordedPage>& recorded) {
  CairoShaper regular(kLiberationSansRegular), bold(kLiberationSansBold);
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

inline cairo_status_t keepBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The pages on an A4 cairo PDF surface in memory; its size.
inline std::size_t exportCairo(const std::vector<TCairoPage>& pages, const FreeTypeFaces& freeType) {
  std::string bytes;
  {
    CairoPdfDocument document(keepBytes, &bytes, freeType);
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
inline const std::vector<TCairoPage>& recordedPages() {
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

inline double cairoMilliseconds() {
  static const double ms = [] {
    const auto& pages = recordedPages();
    FreeTypeFaces freeType;
    exportCairo(pages, freeType);
    const auto start = std::chrono::steady_clock::now();
    constexpr int kRounds = 5;
    for (int i = 0; i < kRounds; ++i) exportCairo(pages, freeType);
    return millisecondsSince(start) / kRounds;
  }();
  return ms;
}

// The benchmark body of cairo writing the recorded pages: its file size and time per page.
inline void RunCairoPages(benchmark::State& state) {
  const auto& pages = recordedPages();
  FreeTypeFaces freeType;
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

}  // namespace velmora::bench
