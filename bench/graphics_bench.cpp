// The report engine's per-paragraph query: cumulative advances of a 2,000-character
// paragraph in Arial 10 at 600 pixels per inch, beside hb_shape of the same text at the
// same scale with ligatures and kerning off; and a metafile clipped by a region of many
// rectangles, read and drawn.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchHarfBuzz.h"
#include "platform/graphics/FontFaces.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/Streams.h"

using namespace velmora::graphics;

namespace {

velmora::rtl::String paragraph() {
  const velmora::rtl::String sentence =
      u"Meniul zilei: ciorb\u0103 de legume, sarmale cu m\u0103m\u0103lig\u0103, pl\u0103cint\u0103 cu br\u00e2nz\u0103 \u0219i "
      u"ceai de tei; comanda se ridic\u0103 la ghi\u0219eul 3 p\u00e2n\u0103 la ora 12:30. ";
  velmora::rtl::String text;
  while (text.size() < 2000) text += sentence;
  text.resize(2000);
  return text;
}

std::unique_ptr<TFont> arialAt600() {
  auto font = std::make_unique<TFont>();
  font->SetName(u"Arial");
  font->SetPixelsPerInch(600);
  font->SetSize(10);
  return font;
}

void BM_CumulativeAdvances(benchmark::State& state) {
  const auto text = paragraph();
  const TScaledFont font(*arialAt600());
  for (auto _ : state) benchmark::DoNotOptimize(font.CumulativeAdvances(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CumulativeAdvances);

void BM_HbShape(benchmark::State& state) {
  const auto text = paragraph();
  const TScaledFont scaled(*arialAt600());
  velmora::bench::HarfBuzzShaper shaper(scaled);
  for (auto _ : state) benchmark::DoNotOptimize(shaper.Shape(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HbShape);

}  // namespace

namespace {

void put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// An enhanced metafile of 800 x 400 pixels whose clip region is a checkerboard of cells
// one pixel apart, cells in all, and which then fills the picture.
std::string checkeredClipMetafile(int cells) {
  std::string records;
  const auto record = [&records](std::uint32_t type, const std::vector<std::uint32_t>& fields) {
    put32(records, type);
    put32(records, static_cast<std::uint32_t>(8 + 4 * fields.size()));
    for (std::uint32_t field : fields) put32(records, field);
  };
  std::vector<std::uint32_t> region{0, 5, 32, 1, static_cast<std::uint32_t>(cells), static_cast<std::uint32_t>(16 * cells), 0, 0, 799, 399};
  for (int i = 0; i < cells; ++i) {
    const std::uint32_t x = 2 * (i % 400) + (i / 400) % 2, y = i / 400;
    region.insert(region.end(), {x, y, x + 1, y + 1});
  }
  region[0] = static_cast<std::uint32_t>(4 * (region.size() - 2));
  record(75, region);                 // the clip region, copied in
  record(43, {0, 0, 800, 400});       // a rectangle over the picture
  record(14, {0, 16, 20});            // the end
  std::string file;
  // Header: bounds, the frame in hundredths of a millimetre, " EMF", version, size,
  // records, handles, the reference device in pixels and millimetres.
  put32(file, 1);
  put32(file, 108);
  for (std::uint32_t v : {0u, 0u, 799u, 399u, 0u, 0u, 21167u, 10583u, 0x464D4520u, 0x10000u}) put32(file, v);
  put32(file, static_cast<std::uint32_t>(108 + records.size()));
  put32(file, 4);
  put32(file, 8);  // handles, and a reserved half
  for (std::uint32_t v : {0u, 0u, 0u, 1920u, 1080u, 508u, 286u, 0u, 0u, 0u, 508000u, 286000u}) put32(file, v);
  return file + records;
}

// Reading and drawing a metafile whose clip is a region of many separate rectangles: the
// work grows with their number, not with its square.
void BM_MetafileClipRegionOfManyCells(benchmark::State& state) {
  const std::string bytes = checkeredClipMetafile(static_cast<int>(state.range(0)));
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(800, 400);
  for (auto _ : state) {
    velmora::rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<velmora::rtl::Integer>(bytes.size()));
    stream.SetPosition(0);
    TMetafile metafile;
    metafile.LoadFromStream(stream);
    bitmap.Canvas().StretchDraw(TRect{0, 0, 800, 400}, metafile);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MetafileClipRegionOfManyCells)->RangeMultiplier(2)->Range(2500, 40000)->Complexity();

}  // namespace
