// The benchmark report's 300 pages exported encrypted beside plain, and the throughput of
// the PDF writer's MD5, SHA-1, Whirlpool and one-block AES beside the system libcrypto on the
// same 64 KiB buffer. Each of ours reports "vs_libcrypto": its throughput over libcrypto's.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "bench/BenchPdfPages.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxCrypto.h"

using namespace velmora;
using namespace velmora::report;
using namespace velmora::report::bench;

namespace {

// Times PDF export with and without a password, and digests and AES against libcrypto. The digest
// and AES benchmarks each hand measure two actions over a buffer of this size, ours and
// libcrypto's; it takes the speed from the benchmark loop, then the ratio from separate runs,
// equal in number. Our action must cover the whole buffer once per call, since the byte count
// assumes that.
constexpr std::size_t kBufferSize = 64 * 1024;

void exportPages(benchmark::State& state, const rtl::String& password) {
  StartReportPdf();
  const auto pages = reportPages();
  std::size_t bytes = 0;
  for (auto _ : state) bytes = exportOurs(pages, password);
  // The size of the last export, not a sum over the iterations.
  state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_PdfExportPlain(benchmark::State& state) { exportPages(state, {}); }
BENCHMARK(BM_PdfExportPlain)->Unit(benchmark::kMillisecond);

void BM_PdfExportEncrypted(benchmark::State& state) { exportPages(state, u"citire"); }
BENCHMARK(BM_PdfExportEncrypted)->Unit(benchmark::kMillisecond);

double secondsFor(const std::function<void()>& action, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Whirlpool lives in libcrypto's legacy provider.
EVP_MD* libcryptoDigest(const char* name) {
  static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Once a provider is loaded explicitly, libcrypto no longer loads the default one by itself, so
  // without this line MD5 and SHA1 could not be fetched.
  static OSSL_PROVIDER* const defaults = OSSL_PROVIDER_load(nullptr, "default");
  (void)legacy;
  (void)defaults;
  return EVP_MD_fetch(nullptr, name, nullptr);
}

// Times ours in the loop, then both for a fixed number of runs for the ratio.
void measure(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& theirs) {
  for (auto _ : state) ours();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
  const double oursSeconds = secondsFor(ours, 50);
  const double theirSeconds = secondsFor(theirs, 50);
  // Both times cover the same bytes, so the throughput ratio is the inverse of the time ratio:
  // 0.05 s for libcrypto and 0.2 s for ours gives 0.25, a quarter of its speed.
  state.counters["vs_libcrypto"] = theirSeconds / oursSeconds;
}

void digestBenchmark(benchmark::State& state, const rtl::String& name, const char* libcryptoName) {
  const std::vector<rtl::Byte> buffer(kBufferSize, 0x61);
  const std::unique_ptr<TCryptoHash> hash = TCryptoHash::Create(name);
  // Both sides write here, so the two names must mean the same algorithm: the size comes from our
  // hash, and EVP_Digest is not told it.
  std::vector<rtl::Byte> digest(hash->DigestSize());
  EVP_MD* md = libcryptoDigest(libcryptoName);
  measure(
      state,
      [&] {
        // A new object per run starts from the initial state, and its creation counts in the time,
        // as EVP_Digest's own set-up does.
        const std::unique_ptr<TCryptoHash> fresh = TCryptoHash::Create(name);
        fresh->Push(buffer.data(), buffer.size());
        fresh->GetDigest(digest.data(), digest.size());
        benchmark::DoNotOptimize(digest.data());
      },
      [&] {
        unsigned int length = 0;
        EVP_Digest(buffer.data(), buffer.size(), digest.data(), &length, md, nullptr);
        benchmark::DoNotOptimize(digest.data());
      });
  EVP_MD_free(md);
}

void BM_MD5(benchmark::State& state) { digestBenchmark(state, u"MD5", "MD5"); }
BENCHMARK(BM_MD5);
void BM_SHA1(benchmark::State& state) { digestBenchmark(state, u"SHA1", "SHA1"); }
BENCHMARK(BM_SHA1);
void BM_Whirlpool(benchmark::State& state) { digestBenchmark(state, u"Whirlpool", "WHIRLPOOL"); }
BENCHMARK(BM_Whirlpool);

// AES-128 block by block over the buffer, beside libcrypto's ECB without padding.
void BM_AES128Blocks(benchmark::State& state) {
  std::vector<rtl::Byte> buffer(kBufferSize, 0x5A);
  const std::vector<rtl::Byte> key(16, 0x2B);
  TCryptoAES aes(key.data(), key.size());
  const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> evp(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
  measure(
      state,
      [&] {
        // Encrypts in place in 65536 / 16 = 4096 calls. The buffer size must stay a multiple of
        // 16, or the last call would reach past the end.
        for (std::size_t at = 0; at < buffer.size(); at += 16) aes.Encrypt(&buffer[at], &buffer[at]);
        benchmark::DoNotOptimize(buffer.data());
      },
      [&] {
        EVP_EncryptInit_ex(evp.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
        EVP_CIPHER_CTX_set_padding(evp.get(), 0);
        int length = 0;
        // With whole blocks and no padding this call writes all the output, so no final call is
        // needed.
        EVP_EncryptUpdate(evp.get(), buffer.data(), &length, buffer.data(), static_cast<int>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
      });
}
BENCHMARK(BM_AES128Blocks);

}  // namespace
