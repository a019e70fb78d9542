// Loading a report whose page names a number of columns, from a few to more than any page
// holds: the load takes about as long whatever the number says, as the file is the same size.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassPages.h"

using namespace velmora;
using namespace velmora::report;

namespace {

// A report with one A4 page of 10 mm margins, the number of columns written after them.
std::string reportText(long long columns) {
  TfrxReport report(nullptr);
  auto* page = new TfrxReportPage(&report);
  page->SetName(u"Page1");
  page->SetLeftMargin(10);
  page->SetRightMargin(10);
  rtl::TMemoryStream stream;
  report.SaveToStream(&stream);
  std::string text(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
  std::size_t close = text.find('>', text.find("<TfrxReportPage "));
  if (text[close - 1] == '/') --close;
  text.insert(close, " Columns=\"" + std::to_string(columns) + "\"");
  return text;
}

void BM_LoadPageColumns(benchmark::State& state) {
  StartReportCore();
  const std::string text = reportText(state.range(0));
  for (auto _ : state) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<rtl::Integer>(text.size()));
    stream.SetPosition(0);
    TfrxReport report(nullptr);
    report.EngineOptions()->SetNewSilentMode(simSilent);
    report.LoadFromStream(&stream);
    auto* page = static_cast<TfrxReportPage*>(report.FindObject(u"Page1"));
    benchmark::DoNotOptimize(page->ColumnPositions()->Count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadPageColumns)->Arg(2)->Arg(700)->Arg(4000000)->Arg(2147483647)->Unit(benchmark::kMicrosecond);

}  // namespace
