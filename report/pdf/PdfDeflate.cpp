#include "report/pdf/PdfDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxZLib.h"

namespace velmora::report {

using rtl::Byte;

namespace {

constexpr std::uint32_t kAdlerBase = 65521;
// The longest run whose sums cannot leave 32 bits before they are reduced; a multiple of 16.
constexpr std::size_t kAdlerRun = 5552;
// deflateInit's memory level, which the zlib header does not name.
constexpr int kDefaultMemLevel = 8;
// The two bytes deflateInit's stream starts with at the fastest level. The first names the
// method and the window; the second holds the level flag, and check bits that make the pair,
// read high byte first, a multiple of 31.
constexpr unsigned kDeflateMethod = 8;
constexpr unsigned kWindowBitsAbove8 = MAX_WBITS - 8;
constexpr unsigned kFastestLevelFlag = 0;
constexpr unsigned kMethodByte = kWindowBitsAbove8 << 4 | kDeflateMethod;
constexpr unsigned kUncheckedFlagByte = kFastestLevelFlag << 6;
constexpr unsigned kFlagByte = kUncheckedFlagByte + (31 - (kMethodByte << 8 | kUncheckedFlagByte) % 31) % 31;
constexpr Byte kFastestHeader[] = {static_cast<Byte>(kMethodByte), static_cast<Byte>(kFlagByte)};

#if defined(__SSE2__)
std::uint64_t laneSum(__m128i lanes) {
  alignas(16) std::uint32_t values[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(values), lanes);
  return std::uint64_t{values[0]} + values[1] + values[2] + values[3];
}

// Adds the sums of `chunks` 16-byte pieces at p to s1 and s2: each byte adds to s1, and s2
// gains s1 as it stands after every byte.
void addChunks(const Byte* p, std::size_t chunks, std::uint64_t& s1, std::uint64_t& s2) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i secondWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i sums = zero, earlierSums = zero, weighted = zero;
  for (std::size_t c = 0; c < chunks; ++c, p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    earlierSums = _mm_add_epi32(earlierSums, sums);
    sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), firstWeights));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), secondWeights));
  }
  s2 += 16 * chunks * s1 + 16 * laneSum(earlierSums) + laneSum(weighted);
  s1 += laneSum(sums);
}
#endif

[[noreturn]] void raiseCompressionError(int code) {
  switch (code) {
    case Z_MEM_ERROR:
      throw EZCompressionError(u"insufficient memory");
    case Z_STREAM_ERROR:
      throw EZCompressionError(u"stream error");
    case Z_VERSION_ERROR:
      throw EZCompressionError(u"incompatible version");
    default:
      throw EZCompressionError(u"error " + rtl::IntToStr(code));
  }
}

// Owns a raw deflate stream at the fastest level.
class TRawDeflate {
 public:
  TRawDeflate() {
    // Negative window bits: no zlib header and no checksum, which the caller writes.
    const int code = deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, kDefaultMemLevel, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) raiseCompressionError(code);
  }
  ~TRawDeflate() { deflateEnd(&stream_); }
  TRawDeflate(const TRawDeflate&) = delete;
  TRawDeflate& operator=(const TRawDeflate&) = delete;

  void Compress(std::span<const Byte> data, rtl::TMemoryStream& out) {
    Byte buffer[1 << 16];
    stream_.next_in = const_cast<Byte*>(data.data());
    stream_.avail_in = static_cast<uInt>(data.size());
    for (;;) {
      stream_.next_out = buffer;
      stream_.avail_out = sizeof buffer;
      const int code = deflate(&stream_, Z_FINISH);
      if (code < 0) raiseCompressionError(code);
      out.WriteBuffer(buffer, static_cast<rtl::Integer>(sizeof buffer - stream_.avail_out));
      if (code == Z_STREAM_END) return;
    }
  }

 private:
  z_stream stream_{};
};

}  // namespace

std::uint32_t PdfAdler32(std::uint32_t adler, std::span<const Byte> data) {
  std::uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  const Byte* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    std::size_t run = std::min(left, kAdlerRun);
    left -= run;
#if defined(__SSE2__)
    const std::size_t chunks = run / 16;
    addChunks(p, chunks, s1, s2);
    p += chunks * 16;
    run -= chunks * 16;
#endif
    for (; run > 0; --run) {
      s1 += *p++;
      s2 += s1;
    }
    s1 %= kAdlerBase;
    s2 %= kAdlerBase;
  }
  return static_cast<std::uint32_t>(s2 << 16 | s1);
}

void PdfDeflateFastest(std::span<const Byte> data, rtl::TMemoryStream& out) {
  // zlib would sum the input a few bytes at a time as it reads it; the sum over the whole
  // input at once is the same number, made many times faster.
  TRawDeflate raw;
  out.WriteBuffer(kFastestHeader, sizeof kFastestHeader);
  raw.Compress(data, out);
  const std::uint32_t adler = PdfAdler32(1, data);
  const Byte trailer[] = {static_cast<Byte>(adler >> 24), static_cast<Byte>(adler >> 16), static_cast<Byte>(adler >> 8),
                          static_cast<Byte>(adler)};
  out.WriteBuffer(trailer, sizeof trailer);
}

TPdfDeflateWorker::TPdfDeflateWorker(bool ownThread) {
  if (ownThread) thread_ = std::thread([this] { run(); });
}

TPdfDeflateWorker::~TPdfDeflateWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  thread_.join();
}

void TPdfDeflateWorker::makeHere(std::span<const Byte> data) {
  callerOutput_.Clear();
  callerError_ = nullptr;
  try {
    PdfDeflateFastest(data, callerOutput_);
  } catch (...) {
    callerError_ = std::current_exception();
  }
  madeHere_ = true;
}

void TPdfDeflateWorker::Start(std::span<const Byte> data) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable() || state_ == TState::Working) {
    lock.unlock();
    makeHere(data);
    return;
  }
  input_.assign(data.begin(), data.end());
  state_ = TState::Queued;
  lock.unlock();
  queued_.notify_one();
}

rtl::TMemoryStream& TPdfDeflateWorker::Take() {
  if (!madeHere_) {
    std::unique_lock lock(mutex_);
    if (state_ == TState::Made) {
      state_ = TState::Idle;
      if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
      return output_;
    }
    if (state_ == TState::Queued) {
      // Not begun: the thread is still waiting for a core, and the caller has one.
      state_ = TState::Idle;
    } else if (state_ == TState::Working) {
      wanted_ = false;
    }
    lock.unlock();
    // The thread only reads input_, and leaves it alone until it is idle again.
    makeHere(input_);
  }
  madeHere_ = false;
  if (callerError_) std::rethrow_exception(std::exchange(callerError_, nullptr));
  return callerOutput_;
}

void TPdfDeflateWorker::Drop() {
  madeHere_ = false;
  // The caller gave the document up; a failure to compress it changes nothing.
  callerError_ = nullptr;
  std::lock_guard lock(mutex_);
  if (state_ == TState::Working) {
    wanted_ = false;
    return;
  }
  state_ = TState::Idle;
  error_ = nullptr;
}

void TPdfDeflateWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || state_ == TState::Queued; });
    if (stopping_) return;
    state_ = TState::Working;
    wanted_ = true;
    // Nobody else touches the output or the error while the state is Working.
    lock.unlock();
    output_.Clear();
    std::exception_ptr error;
    try {
      PdfDeflateFastest(input_, output_);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    error_ = wanted_ ? error : nullptr;
    state_ = wanted_ ? TState::Made : TState::Idle;
  }
}

}  // namespace velmora::report
