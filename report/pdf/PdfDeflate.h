#pragma once
// Page and font streams compressed as the writer's FlateDecode filter wants them: a zlib
// stream at the fastest level, byte for byte what TZCompressionStream(zcFastest) makes.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/rtl/Streams.h"
#include "platform/rtl/Types.h"

namespace velmora::report {

// The Adler-32 checksum that ends a zlib stream, continuing from `adler` (1 for a fresh one).
std::uint32_t PdfAdler32(std::uint32_t adler, std::span<const rtl::Byte> data);

// Appends the zlib stream of `data` at the fastest level to `out`. Raises
// EZCompressionError when zlib fails.
void PdfDeflateFastest(std::span<const rtl::Byte> data, rtl::TMemoryStream& out);

// Makes PdfDeflateFastest's stream of one input at a time on a thread of its own, so that
// the writer goes on with the next page meanwhile. Take never waits for the thread: an
// input the thread has not finished is compressed again on the caller's thread, as a
// thread that lost its core to a busy machine may take longer than that. Without a thread
// (one core) Start compresses at once on the caller's thread; Take behaves the same either
// way. Used by one thread at a time.
class TPdfDeflateWorker {
 public:
  explicit TPdfDeflateWorker(bool ownThread = std::thread::hardware_concurrency() > 1);
  // Waits for the thread to finish the input it is in work on.
  ~TPdfDeflateWorker();
  TPdfDeflateWorker(const TPdfDeflateWorker&) = delete;
  TPdfDeflateWorker& operator=(const TPdfDeflateWorker&) = delete;

  // Begins compressing a copy of data, so the caller may change data at once; the stream
  // Take returned before is reused. One input at a time: Take or Drop comes first. While
  // the thread is still in work on an input given up, data is compressed here at once.
  void Start(std::span<const rtl::Byte> data);
  // The stream of the input given to Start, the caller's until the next Start. Raises what
  // PdfDeflateFastest raised.
  rtl::TMemoryStream& Take();
  // Forgets the input given to Start, if any, with any error.
  void Drop();

 private:
  // The thread's side: nothing to do, an input waiting for it, in its work, or made.
  enum class TState { Idle, Queued, Working, Made };
  // Compresses data into callerOutput_ on the caller's thread, keeping any error for Take.
  void makeHere(std::span<const rtl::Byte> data);
  void run();

  std::mutex mutex_;
  std::condition_variable queued_;
  TState state_ = TState::Idle;
  // Whether the input in the thread's work is still to be taken; Take and Drop give it up.
  bool wanted_ = false;
  bool stopping_ = false;
  // The thread's input, output and error; input_ changes only while the thread is idle.
  std::vector<rtl::Byte> input_;
  rtl::TMemoryStream output_;
  std::exception_ptr error_;
  // The caller's side, touched by the caller alone: a stream made on its thread for Take.
  bool madeHere_ = false;
  rtl::TMemoryStream callerOutput_;
  std::exception_ptr callerError_;
  std::thread thread_;
};

}  // namespace velmora::report
