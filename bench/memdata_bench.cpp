/*
 * Times the string heap against the system allocator on the same buffer sizes, then blob writes
 * and whole reads of compressed content. Both blob cases draw their bytes from one text generator,
 * so runs of equal size handle equal content. Item and byte totals cover all iterations, which
 * makes the reported rates per buffer and per content byte.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "dac/core/MemData.h"

using namespace velmora::dac;

namespace {

// Small values as a fetched result set makes them: many short strings, freed together.
void BM_StringHeapSmallBuffers(benchmark::State& state) {
  TStringHeap heap;
  std::vector<void*> held(4096);
  for (auto _ : state) {
    // Sizes run from 8 to 127 bytes and repeat every 120 buffers: i = 119 asks for 127, i = 120
    // for 8 again.
    for (std::size_t i = 0; i < held.size(); ++i) held[i] = heap.NewBuf(static_cast<Integer>(8 + i % 120));
    for (void* buf : held) heap.DisposeBuf(buf);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * held.size()));
}
BENCHMARK(BM_StringHeapSmallBuffers);

// The same pattern through the system allocator, for comparison.
void BM_MallocSmallBuffers(benchmark::State& state) {
  std::vector<void*> held(4096);
  for (auto _ : state) {
    for (std::size_t i = 0; i < held.size(); ++i) held[i] = std::malloc(8 + i % 120);
    benchmark::DoNotOptimize(held.data());
    for (void* buf : held) std::free(buf);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * held.size()));
}
BENCHMARK(BM_MallocSmallBuffers);

std::vector<Byte> menuText(std::size_t size) {
  std::vector<Byte> bytes;
  const char* words[] = {"ciorba ", "sarmale ", "mamaliga ", "placinta ", "paine "};
  // Stepping by 7 modulo 5 visits the words in the order 0, 2, 4, 1, 3. The inner size check cuts
  // the last word short, so the result has exactly the requested length.
  for (std::size_t i = 0; bytes.size() < size; ++i)
    for (const char* p = words[(i * 7) % 5]; *p != 0 && bytes.size() < size; ++p) bytes.push_back(static_cast<Byte>(*p));
  return bytes;
}

void BM_BlobWriteInPieces(benchmark::State& state) {
  const auto bytes = menuText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto* blob = new TBlob;
    blob->Write(0, static_cast<Cardinal>(bytes.size()), bytes.data());
    blob->Free();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BlobWriteInPieces)->Arg(1 << 10)->Arg(1 << 20);

// A whole read of compressed content goes straight into the caller's buffer.
void BM_CompressedBlobWholeRead(benchmark::State& state) {
  const auto bytes = menuText(static_cast<std::size_t>(state.range(0)));
  auto* blob = new TCompressedBlob;
  blob->Write(0, static_cast<Cardinal>(bytes.size()), bytes.data());
  // Switched on before the loop, so only reads are timed.
  blob->SetCompressed(true);
  std::vector<Byte> out(bytes.size());
  for (auto _ : state) benchmark::DoNotOptimize(blob->Read(0, 0, out.data()));
  blob->Free();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CompressedBlobWholeRead)->Arg(1 << 20);

}  // namespace
