/*
 * Times the conversion of about one mebibyte of mixed text from UTF-8 to String and back; each
 * input is built before the timed loop, so only the conversion counts.
 */
#include <benchmark/benchmark.h>

#include "platform/rtl/Strings.h"

using namespace velmora::rtl;

namespace {

// Adds whole lines, so the text can end slightly past the size asked for.
std::string mixedText(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "SELECT * FROM pozorder WHERE nume = '\xC8\x98tefan \xF0\x9F\x98\x80';\n";
  return text;
}

void BM_UTF8ToString(benchmark::State& state) {
  const auto text = mixedText(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(UTF8ToString(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UTF8ToString);

void BM_StringToUTF8(benchmark::State& state) {
  const auto text = UTF8ToString(mixedText(1 << 20));
  for (auto _ : state) benchmark::DoNotOptimize(StringToUTF8(text));
  // A String unit takes two bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}
BENCHMARK(BM_StringToUTF8);

}  // namespace
