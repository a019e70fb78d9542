#include <benchmark/benchmark.h>

#include "dac/core/CRParser.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;

namespace {

// A script of about 1 MB mixing statements, strings, comments, numbers and quoted names.
velmora::rtl::String sqlScript() {
  const velmora::rtl::String statements[] = {
      u"SELECT o.id, o.total, c.\"name\" FROM pozorder o INNER JOIN client c ON c.id = o.client\r\n"
      u"WHERE o.day >= '2026-12-01' AND o.total > 12.50 -- only the paid ones\r\nORDER BY o.id DESC;\r\n",
      u"/* daily close */ UPDATE pozorder SET state = 2, note = 'it''s closed' WHERE state = 1;\r\n",
      u"INSERT INTO menu (day, dish, price) VALUES ('2026-12-12', 'Ciorb\u0103 de burt\u0103', 18.75);\r\n",
      u"SELECT dish, COUNT(*) AS n FROM pozorder GROUP BY dish HAVING COUNT(*) > 3 ORDER BY n;\r\n",
  };
  velmora::rtl::String script;
  for (std::size_t i = 0; script.size() < (1u << 20); ++i) script += statements[i % 4];
  return script;
}

void BM_SQLLexer(benchmark::State& state) {
  const velmora::rtl::String script = sqlScript();
  for (auto _ : state) {
    TSQLParser parser(script);
    parser.SetOmitComment(false);
    Integer lexems = 0;
    while (parser.GetNextToken() != LexEnd) ++lexems;
    benchmark::DoNotOptimize(lexems);
  }
  // Counted as characters of the script (one byte each in the ASCII majority).
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}
BENCHMARK(BM_SQLLexer)->Unit(benchmark::kMillisecond);

}  // namespace
