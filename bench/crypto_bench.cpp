// Throughput of our AES-CBC and SHA-256 beside the system libcrypto. Each benchmark also
// reports "vs_libcrypto": our throughput divided by libcrypto's on the same buffer.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <memory>

#include "dac/net/CRCipher.h"
#include "dac/net/CRHash.h"

using namespace velmora::dac;
using velmora::rtl::Byte;
using velmora::rtl::TBytes;

namespace {

// 65,536 bytes are exactly 4,096 AES blocks of 16 bytes, so CBC needs no padding.
constexpr std::size_t kBufferSize = 64 * 1024;

// Returns the wall time of all the runs together, not of one; the ratios below therefore use the
// same run count on both sides.
template <typename Action>
double secondsFor(Action&& action, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Owns the cipher context, so one allocation serves all the runs and is freed on every way out.
struct EvpContext {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context{EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free};
};

// Encrypts the buffer in place. Initialising on each call restarts the chain from the given IV.
// There is no final call, so the length must be a multiple of 16: a partial last block would stay
// in the context unwritten.
void libcryptoAesCbc(EvpContext& evp, const TBytes& key, const TBytes& iv, TBytes& buffer) {
  EVP_EncryptInit_ex(evp.context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(evp.context.get(), 0);
  int length = 0;
  EVP_EncryptUpdate(evp.context.get(), buffer.data(), &length, buffer.data(), static_cast<int>(buffer.size()));
}

void BM_AesCbcEncrypt(benchmark::State& state) {
  const TBytes key(32, 0x2B);
  const TBytes iv(16, 0x01);
  TBytes buffer(kBufferSize, 0x5A);
  TCipher_Rijndael cipher;
  cipher.SetKey(key);
  const auto ours = [&] {
    // CBC chains from block to block, so the IV is set again to start every run from the same
    // state, as the libcrypto side does.
    cipher.SetIV(iv);
    cipher.EncodeBuffer(buffer.data(), buffer.data(), buffer.size());
  };
  for (auto _ : state) {
    ours();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
  EvpContext evp;
  // Both sides are timed again after the benchmark loop, so the comparison adds nothing to the
  // reported time.
  const double oursSeconds = secondsFor(ours, 50);
  const double theirSeconds = secondsFor([&] { libcryptoAesCbc(evp, key, iv, buffer); }, 50);
  // Throughput is the inverse of time, hence their seconds over ours: 20 ms for us against 10 ms
  // for them gives 0.5, half their speed.
  state.counters["vs_libcrypto"] = theirSeconds / oursSeconds;
}
BENCHMARK(BM_AesCbcEncrypt);

void BM_AesCbcEncryptLibcrypto(benchmark::State& state) {
  const TBytes key(32, 0x2B);
  const TBytes iv(16, 0x01);
  TBytes buffer(kBufferSize, 0x5A);
  EvpContext evp;
  for (auto _ : state) {
    libcryptoAesCbc(evp, key, iv, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_AesCbcEncryptLibcrypto);

// The digest must have room for the 32 bytes of a SHA-256 result.
void libcryptoSha256(const TBytes& buffer, Byte* digest) {
  unsigned int length = 0;
  EVP_Digest(buffer.data(), buffer.size(), digest, &length, EVP_sha256(), nullptr);
}

void BM_Sha256(benchmark::State& state) {
  const TBytes buffer(kBufferSize, 0x61);
  THash_SHA2_256 hash;
  TBytes digest;
  const auto ours = [&] { digest = hash.ComputeHash(buffer); };
  for (auto _ : state) {
    ours();
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
  Byte theirs[32];
  const double oursSeconds = secondsFor(ours, 50);
  const double theirSeconds = secondsFor([&] { libcryptoSha256(buffer, theirs); }, 50);
  state.counters["vs_libcrypto"] = theirSeconds / oursSeconds;
}
BENCHMARK(BM_Sha256);

void BM_Sha256Libcrypto(benchmark::State& state) {
  const TBytes buffer(kBufferSize, 0x61);
  Byte digest[32];
  for (auto _ : state) {
    libcryptoSha256(buffer, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_Sha256Libcrypto);

}  // namespace
