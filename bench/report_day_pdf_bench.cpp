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

constexpr int kLines = 10000;
constexpr int kPersons = 300;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// q4's rows for one day: each person orders 33 or 34 different dishes, in one or two time
// slots, sorted as q4 sorts them (slot, name, person, dish).
std::vector<std::vector<Variant>> orderLines() {
  const char16_t* first[] = {u"Ana",   u"Ion",    u"Ștefan", u"Mărioara", u"Țică",  u"Elena", u"Radu", u"Ioana",
                             u"Vlad",  u"Irina",  u"Cătălin", u"Bianca",  u"Sorin", u"Oana",  u"Tudor"};
  const char16_t* last[] = {u"Popescu", u"Țăranu",   u"Ilie",    u"Dumitrașcu", u"Bălan",   u"Mureșan", u"Stănescu",
                            u"Roșu",    u"Munteanu", u"Căpraru", u"Șerban",     u"Lazăr",   u"Neagu",   u"Vâlcu",
                            u"Pîrvu",   u"Ionescu",  u"Tănase",  u"Grădinaru",  u"Florea",  u"Olteanu"};
  const char16_t* bases[] = {u"Ciorbă de burtă", u"Sarmale cu mămăligă", u"Plăcintă cu brânză", u"Șnițel de pui",
                             u"Tocăniță",        u"Salată de varză",     u"Papanași",           u"Pilaf"};
  const char16_t* sides[] = {u"", u" cu smântână", u" și pâine", u" (porție mică)", u" de casă"};
  const char16_t* slots[] = {u"11:00-11:20", u"11:30-11:50", u"12:00-12:20", u"12:30-12:50"};
  const Variant day = Variant::FromDate(rtl::EncodeDate(2026, 12, 4));
  struct Line {
    String slot, name;
    int person;
    String dish;
    int code;
    int count;
  };
  std::vector<Line> lines;
  for (int p = 0; p < kPersons; ++p) {
    const String name = String(first[p % 15]) + u" " + last[(p / 15) % 20];
    const int dishes = p < kLines - 33 * kPersons ? 34 : 33;
    for (int k = 0; k < dishes; ++k) {
      const int code = (p * 7 + k) % 40;
      const int slot = k % 3 == 2 ? (p + 1) % 4 : p % 4;
      lines.push_back({slots[slot], name, p + 1, String(bases[code % 8]) + sides[code / 8], 101 + code, 1 + k % 3});
    }
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return std::tie(a.slot, a.name, a.person, a.dish) < std::tie(b.slot, b.name, b.person, b.dish);
  });
  std::vector<std::vector<Variant>> rows;
  for (const Line& l : lines) {
    const double price = 4.5 + (l.code % 17) * 1.25;
    rows.push_back({Variant(l.name), Variant(l.person), day, Variant(rtl::IntToStr(l.code)), Variant(l.dish),
                    Variant(price), Variant(l.count), Variant(price * l.count), Variant(l.slot)});
  }
  return rows;
}

// The report with its three datasets over memory datasets.
struct DayReport {
  DayReport() {
    auto lines = std::make_unique<dac::testing::TFetchedStore>(std::vector<dac::testing::FieldSpec>{
        {u"nume", dac::dtWStr, 60},
        {u"ridadr", dac::dtInt32},
        {u"data", dac::dtDate},
        {u"codart", dac::dtWStr, 10},
        {u"denu", dac::dtWStr, 60},
        {u"pret", dac::dtFloat},
        {u"scant", dac::dtInt32},
        {u"sval", dac::dtFloat},
        {u"seria", dac::dtWStr, 20}});
    lines->rows = orderLines();
    // The totals per dish, which the report lists among its datasets.
    std::map<String, std::vector<Variant>> dishes;
    for (const auto& row : lines->rows) {
      auto [at, added] = dishes.try_emplace(row[3].AsString(), std::vector<Variant>{row[3], row[4], row[5], Variant(0),
                                                                                   Variant(0.0)});
      at->second[3] = Variant(at->second[3].AsInteger() + row[6].AsInteger());
      at->second[4] = Variant(at->second[4].AsDouble() + row[7].AsDouble());
    }
    auto totals = std::make_unique<dac::testing::TFetchedStore>(std::vector<dac::testing::FieldSpec>{
        {u"codart", dac::dtWStr, 10}, {u"denu", dac::dtWStr, 60}, {u"pret", dac::dtFloat}, {u"scant", dac::dtInt32},
        {u"sval", dac::dtFloat}});
    for (auto& [code, row] : dishes) totals->rows.push_back(row);
    q2.SetData(std::move(totals));
    q2.Open();
    auto persons = std::make_unique<dac::testing::TFetchedStore>(
        std::vector<dac::testing::FieldSpec>{{u"data", dac::dtDate}, {u"COUNT(DISTINCT ridadr)", dac::dtInt32}});
    persons->rows = {{Variant::FromDate(rtl::EncodeDate(2026, 12, 4)), Variant(kPersons)}};
    q3.SetData(std::move(persons));
    q4.SetData(std::move(lines));
    q3.Open();
    q4.Open();
    const std::pair<TfrxDBDataset*, dac::TMemDataSet*> sets[] = {{&ds1, &q2}, {&ds2, &q3}, {&ds3, &q4}};
    Integer n = 1;
    for (auto [dataSet, query] : sets) {
      dataSet->SetName(u"frxDBDataset" + rtl::IntToStr(n++));
      dataSet->SetUserName(dataSet->Name());
      dataSet->SetDataSet(query);
      report.DataSets()->Add(dataSet);
    }
    report.EngineOptions()->SetNewSilentMode(simSilent);
    if (!report.LoadFromFile(rtl::UTF8ToString(VELMORA_SOURCE_DIR "/tests/report/engine/data/cinecetarsk.fr3"), true))
      throw std::runtime_error("the report file did not load");
  }
  void Prepare() {
    if (!report.PrepareReport())
      throw std::runtime_error("the report did not prepare: " + rtl::StringToUTF8(report.Errors().Text()));
  }
  // The prepared pages as a PDF in memory; its size.
  std::size_t Export() {
    TfrxPDFExport filter(nullptr);
    filter.SetShowDialog(false);
    rtl::TMemoryStream out;
    filter.SetStream(&out);
    if (!report.Export(&filter)) throw std::runtime_error("the export failed");
    return static_cast<std::size_t>(out.Size());
  }

  // The report classes are registered before the first member is made.
  struct Started {
    Started() {
      StartReportEngine();
      StartReportPdf();
    }
  } started;
  dac::TMemDataSet q2{nullptr}, q3{nullptr}, q4{nullptr};
  TfrxDBDataset ds1{nullptr}, ds2{nullptr}, ds3{nullptr};
  TfrxReport report{nullptr};
};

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
    bytes = day.Export();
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
