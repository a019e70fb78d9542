// A text object's work per printed row: GetData (a 60-character dish name with diacritics
// and a price in a number format, read from a report dataset) plus CalcHeight, beside
// hb_shape of the same text at the same font size. The ratio of the two is the layer's cost
// over bare shaping.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/BenchHarfBuzz.h"
#include "platform/graphics/FontFaces.h"
#include "platform/rtl/Variant.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxDBSet.h"
#include "tests/support/ArrayDataSet.h"

using namespace velmora;
using namespace velmora::report;
using rtl::Variant;

namespace {

constexpr int kRows = 1000;

// Sixty characters each.
const char16_t* const kDishes[] = {
    u"Ciorb\u0103 r\u0103d\u0103u\u021bean\u0103 cu piept de pui \u0219i sm\u00e2nt\u00e2n\u0103 grasa",
    u"Sv\u00ed\u010dkov\u00e1 na smetan\u011b s houskov\u00fdm knedl\u00edkem a brusinkami",
    u"G\u00fcve\u00e7 cu legume de gr\u0103din\u0103, m\u0103m\u0103lig\u0103 \u0219i ardei iute",
};

struct Fixture {
  Fixture() {
    StartReportCore();
    rows.FieldDefs().Add(u"denu", db::ftString, 60);
    rows.FieldDefs().Add(u"pret", db::ftFloat);
    rows.Open();
    for (int i = 0; i < kRows; ++i)
      rows.AddRow({Variant(rtl::String(kDishes[i % 3]).substr(0, 60)), Variant(10.5 + (i % 40) * 0.25)});
    dataSet.SetName(u"frxDBDataset1");
    dataSet.SetDataSet(&rows);
    report.DataSets()->Add(&dataSet);
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    auto* band = new TfrxMasterData(page);
    band->SetName(u"MasterData1");
    band->SetBounds(0, 20, 700, 17);
    memo = new TfrxMemoView(band);
    memo->SetName(u"Memo1");
    memo->SetBounds(10, 0, 386, 17);
    memo->SetText(u"[frxDBDataset1.\"denu\"] [frxDBDataset1.\"pret\" #N0.00]");
    report.PrepareScript();
    report.DataSets()->Initialize();
  }
  ~Fixture() { report.DataSets()->Finalize(); }

  db::test::TArrayDataSet rows;
  TfrxDBDataset dataSet{nullptr};
  TfrxReport report{nullptr};
  TfrxMemoView* memo = nullptr;
};

Fixture& fixture() {
  static Fixture shared;
  return shared;
}

void BM_MemoGetDataCalcHeight(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    for (f.dataSet.First(); !f.dataSet.Eof(); f.dataSet.Next()) {
      f.memo->BeforePrint();
      f.memo->GetData();
      benchmark::DoNotOptimize(f.memo->CalcHeight());
      f.memo->AfterPrint();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MemoGetDataCalcHeight)->Unit(benchmark::kMicrosecond);

// The memo's own text of every row, shaped at the layout's 600 units per inch.
void BM_HbShapeMemoText(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<rtl::String> texts;
  for (f.dataSet.First(); !f.dataSet.Eof(); f.dataSet.Next()) {
    f.memo->BeforePrint();
    f.memo->GetData();
    texts.push_back(f.memo->Text());
    f.memo->AfterPrint();
  }
  graphics::TFont font;
  font.SetName(u"Arial");
  font.SetPixelsPerInch(600);
  font.SetSize(10);
  const graphics::TScaledFont scaled(font);
  bench::HarfBuzzShaper shaper(scaled);
  for (auto _ : state) {
    for (const rtl::String& text : texts) benchmark::DoNotOptimize(shaper.Shape(text));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HbShapeMemoText)->Unit(benchmark::kMicrosecond);

}  // namespace
