#pragma once
// Page and font streams compressed as the writer's FlateDecode filter wants them: a zlib
// stream at the fastest level, byte for byte what TZCompressionStream(zcFastest) makes.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

namespace velmora::report {

// The Adler-32 checksum that ends a zlib stream, continuing from `adler` (1 for a fresh one).
std::uint32_t PdfAdler32(std::uint32_t adler, std::span<const rtl::Byte> data);

// Appends the zlib stream of `data` at the fastest level to `out`. Raises
// EZCompressionError when zlib fails.
void PdfDeflateFastest(std::span<const rtl::Byte> data, rtl::TMemoryStream& out);

// Makes PdfDeflateFastest's stream of one input at a time on a thread of its own, so that
// the writer goes on with the next page meanwhile. Without a thread (one core) Start
// compresses at once on the caller's thread, and Take compresses an input the thread has
// not begun; Take behaves the same either way. Used by one thread at a time.
class TPdfDeflateWorker {
 public:
  explicit TPdfDeflateWorker(bool ownThread = std::thread::hardware_concurrency() > 1);
  // Drops the input given to Start, if any.
  ~TPdfDeflateWorker();
  TPdfDeflateWorker(const TPdfDeflateWorker&) = delete;
  TPdfDeflateWorker& operator=(const TPdfDeflateWorker&) = delete;

  // Begins compressing data, which must stay unchanged until Take or Drop returns; the
  // stream Take returned before is reused. One input at a time: Take or Drop comes first.
  void Start(std::span<const rtl::Byte> data);
  // The stream of the input given to Start, the caller's until the next Start: waited for,
  // or made here when the thread has not begun it. Raises what PdfDeflateFastest raised.
  rtl::TMemoryStream& Take();
  // Forgets the input given to Start, if any, with any error; waits while it is in work.
  void Drop();

 private:
  enum class TState { Idle, Queued, Working, Made };
  // Compresses the queued input, the lock released meanwhile.
  void make(std::unique_lock<std::mutex>& lock);
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  TState state_ = TState::Idle;
  std::span<const rtl::Byte> input_;
  bool stopping_ = false;
  rtl::TMemoryStream output_;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace velmora::report
