#pragma once
// zlib for the report engine: a write-only stream that compresses into a target stream, a
// whole-buffer inflater, one-call stream compression (PDF content streams) and the reader
// of the engine's compressed image resources.

#include <cstddef>

#include <zlib.h>

#include "platform/rtl/Events.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace velmora::report {

using rtl::Byte;
using rtl::Exception;
using rtl::Int64;
using rtl::Integer;
using rtl::String;

VELMORA_EXCEPTION(EZLibError, Exception);
// Both carry zlib's own text for the failing code ("data error", "buffer error", ...).
VELMORA_EXCEPTION(EZCompressionError, EZLibError);
VELMORA_EXCEPTION(EZDecompressionError, EZLibError);

enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };

class TCustomZStream : public rtl::TStream {
  VELMORA_CLASS(TCustomZStream, rtl::TStream)

 public:
  // Called after each full output buffer was written to the target.
  rtl::TNotifyEvent OnProgress;

 protected:
  // The stream is not owned; its current position is where output starts.
  explicit TCustomZStream(rtl::TStream* stream);
  void Progress();

  rtl::TStream* FStream;
  // 64-bit, so that a target beyond 4 GiB is written where it stands.
  Int64 FStreamPos;
  z_stream FZStream{};
  Byte FBuffer[65536];
};

// Everything written comes out on the target as one zlib stream (RFC 1950). Finish ends it
// and raises when the target fails; a stream freed unfinished finishes without raising.
class TZCompressionStream : public TCustomZStream {
  VELMORA_CLASS(TZCompressionStream, TCustomZStream)

 public:
  TZCompressionStream(rtl::TStream* dest, TZCompressionLevel compressionLevel = zcDefault);
  ~TZCompressionStream() override;

  // Raises EZCompressionError "Invalid ZStream operation!".
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  // Only Seek(0, soCurrent), giving the number of bytes written so far; anything else
  // raises EZCompressionError "Invalid ZStream operation!".
  using TStream::Seek;
  Int64 Seek(Int64 offset, rtl::TSeekOrigin origin) override;
  // Writes the rest of the compressed data and the trailer; later calls do nothing.
  void Finish();
  // (1 - output / input) x 100; 0 before any input.
  float CompressionRate() const;

 private:
  void writeBuffer(std::size_t count);
  bool finished_ = false;
};

// Inflates a whole zlib buffer; truncated or corrupted data raises EZDecompressionError.
rtl::TBytes ZDecompressBuffer(const Byte* in, std::size_t inSize, std::size_t outEstimate = 0);
// Compresses the whole source (from its start) into dest at dest's position.
void ZCompressStream(rtl::TStream* source, rtl::TStream* dest, TZCompressionLevel level = zcDefault);
// Unpacks one image resource: a gzip member whose time field holds the Adler-32 of the
// data; the member's file name goes to name.
void UnpackImageResource(rtl::TStream* source, rtl::TStream* dest, String& name);

}  // namespace velmora::report
