/*
 * Compresses into and out of zlib streams on top of zlib's own calls. A TZCompressionStream
 * deflates what is written to it into a fixed buffer and passes full buffers on to the target
 * stream; Finish must come last, as it drains the remainder and the trailer. Decompression works
 * on whole blocks of memory instead, growing the output until zlib reports the end. Negative zlib
 * codes become exceptions, one class for each direction.
 */
#include "report/core/frxZLib.h"

#include <cstring>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Strings.h"

namespace velmora::report {

using namespace rtl;

namespace {

constexpr const char16_t* kInvalidOperation = u"Invalid ZStream operation!";

String zlibMessage(int code) {
  switch (code) {
    case Z_ERRNO:
      return u"file error";
    case Z_STREAM_ERROR:
      return u"stream error";
    case Z_DATA_ERROR:
      return u"data error";
    case Z_MEM_ERROR:
      return u"insufficient memory";
    case Z_BUF_ERROR:
      return u"buffer error";
    case Z_VERSION_ERROR:
      return u"incompatible version";
    default:
      return u"error " + IntToStr(code);
  }
}

// Codes of zero and above pass through, because Finish has to tell Z_STREAM_END from Z_OK.
int checkCompress(int code) {
  if (code < 0) throw EZCompressionError(zlibMessage(code));
  return code;
}

int checkDecompress(int code) {
  if (code < 0) throw EZDecompressionError(zlibMessage(code));
  return code;
}

int zlibLevel(TZCompressionLevel level) {
  switch (level) {
    case zcNone:
      return Z_NO_COMPRESSION;
    case zcFastest:
      return Z_BEST_SPEED;
    case zcMax:
      return Z_BEST_COMPRESSION;
    default:
      return Z_DEFAULT_COMPRESSION;
  }
}

}  // namespace

TCustomZStream::TCustomZStream(TStream* stream) : FStream(stream), FStreamPos(stream->Position()) {}

void TCustomZStream::Progress() {
  if (OnProgress) OnProgress(this);
}

TZCompressionStream::TZCompressionStream(TStream* dest, TZCompressionLevel compressionLevel) : TCustomZStream(dest) {
  FZStream.next_out = FBuffer;
  FZStream.avail_out = sizeof FBuffer;
  // A failure here raises out of the constructor, so the destructor never calls Finish on a
  // deflate state that was not set up.
  checkCompress(deflateInit(&FZStream, zlibLevel(compressionLevel)));
}

TZCompressionStream::~TZCompressionStream() {
  if (!finished_) {
    // A destructor must not raise: a target that fails here loses the trailer, which the
    // caller that wanted to know calls Finish for.
    try {
      Finish();
    } catch (...) {
    }
  }
}

// Returns the target to where the last write ended, so moving its position between writes does not
// scatter the compressed data.
void TZCompressionStream::writeBuffer(std::size_t count) {
  if (FStream->Position() != FStreamPos) FStream->SetPosition(FStreamPos);
  FStream->WriteBuffer(FBuffer, static_cast<Integer>(count));
  FStreamPos = FStream->Position();
}

Integer TZCompressionStream::Read(void*, Integer) { throw EZCompressionError(kInvalidOperation); }

Integer TZCompressionStream::Write(const void* buffer, Integer count) {
  FZStream.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  FZStream.avail_in = static_cast<uInt>(count);
  while (FZStream.avail_in > 0) {
    checkCompress(deflate(&FZStream, Z_NO_FLUSH));
    // The buffer is emptied as soon as it is full, so Write returns with output room left. Finish
    // relies on this: deflate without room makes no progress and reports Z_BUF_ERROR, which
    // raises.
    if (FZStream.avail_out == 0) {
      writeBuffer(sizeof FBuffer);
      FZStream.next_out = FBuffer;
      FZStream.avail_out = sizeof FBuffer;
      Progress();
    }
  }
  return count;
}

Int64 TZCompressionStream::Seek(Int64 offset, TSeekOrigin origin) {
  // The one supported call asks for the position, which counts uncompressed bytes taken in, not
  // bytes written to the target.
  if (offset == 0 && origin == TSeekOrigin::soCurrent) return static_cast<Int64>(FZStream.total_in);
  throw EZCompressionError(kInvalidOperation);
}

void TZCompressionStream::Finish() {
  if (finished_) return;
  // Set before the work, so that after a failure the destructor does not try again and deflateEnd
  // runs only once.
  finished_ = true;
  try {
    FZStream.next_in = nullptr;
    FZStream.avail_in = 0;
    while (checkCompress(deflate(&FZStream, Z_FINISH)) != Z_STREAM_END) {
      writeBuffer(sizeof FBuffer - FZStream.avail_out);
      FZStream.next_out = FBuffer;
      FZStream.avail_out = sizeof FBuffer;
    }
    if (FZStream.avail_out < sizeof FBuffer) writeBuffer(sizeof FBuffer - FZStream.avail_out);
  } catch (...) {
    deflateEnd(&FZStream);
    throw;
  }
  deflateEnd(&FZStream);
}

// Percentage saved: 1000 bytes in and 250 out give 75. Output larger than the input gives a
// negative rate.
float TZCompressionStream::CompressionRate() const {
  if (FZStream.total_in == 0) return 0;
  return static_cast<float>((1.0 - static_cast<double>(FZStream.total_out) / FZStream.total_in) * 100.0);
}

TBytes ZDecompressBuffer(const Byte* in, std::size_t inSize, std::size_t outEstimate) {
  // Rounds the input size up to a multiple of 256 and adds 256: 1000 gives 1280, and 0 still gives
  // 256, so each growth adds room.
  const std::size_t step = (inSize + 255) / 256 * 256 + 256;
  TBytes out(outEstimate > 0 ? outEstimate : step);
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(inSize);
  checkDecompress(inflateInit(&stream));
  try {
    for (;;) {
      // Computed anew on each pass, since resize may move the data.
      stream.next_out = out.data() + stream.total_out;
      stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
      const int code = checkDecompress(inflate(&stream, Z_NO_FLUSH));
      if (code == Z_STREAM_END) break;
      // Input used up before the end of the stream: the data was cut short.
      if (stream.avail_in == 0 && stream.avail_out > 0) checkDecompress(Z_BUF_ERROR);
      out.resize(out.size() + step);
    }
  } catch (...) {
    inflateEnd(&stream);
    throw;
  }
  out.resize(stream.total_out);
  checkDecompress(inflateEnd(&stream));
  return out;
}

// Compresses source from its beginning, wherever it stands, to dest's current position.
void ZCompressStream(TStream* source, TStream* dest, TZCompressionLevel level) {
  TZCompressionStream compressor(dest, level);
  source->SetPosition(0);
  Byte buffer[65536];
  for (;;) {
    const Integer n = source->Read(buffer, sizeof buffer);
    if (n <= 0) break;
    compressor.WriteBuffer(buffer, n);
  }
  // Called here so that a failing last write raises; the destructor would swallow it.
  compressor.Finish();
}

// A gzip member (RFC 1952): 1F 8B, method 8, flags, 4-byte time, extra flags, system,
// the zero-terminated name when flag 8 is set, raw deflate data, CRC-32 and length.
// The image resources keep the data's Adler-32 in the time field, most significant byte
// first, so the deflate data becomes a zlib stream with 78 DA in front and those 4 bytes
// behind.
void UnpackImageResource(TStream* source, TStream* dest, String& name) {
  Byte head[4] = {};
  source->ReadBuffer(head, 4);
  Byte adler[4] = {};
  if (head[0] == 0x1F && head[1] == 0x8B && head[2] == 8) {
    source->ReadBuffer(adler, 4);
    Byte extra[2];
    source->ReadBuffer(extra, 2);
    if ((head[3] & 8) != 0) {
      std::string bytes;
      char c = 0;
      while (source->Read(&c, 1) == 1 && c != '\0') bytes += c;
      name = AnsiToString(bytes, CP_ACP);
    }
  }
  // The 8 bytes left out are the closing CRC-32 and length. With a 10-byte header and no name, a
  // 100-byte source holds 82 bytes of deflate data, giving an 88-byte zlib stream.
  const Int64 dataSize = source->Size() - 8 - source->Position();
  TBytes zlibData{0x78, 0xDA};
  if (dataSize > 0) {
    zlibData.resize(2 + static_cast<std::size_t>(dataSize));
    source->ReadBuffer(zlibData.data() + 2, static_cast<Integer>(dataSize));
  }
  zlibData.insert(zlibData.end(), adler, adler + 4);
  // Inflate checks the result against the appended Adler-32; a mismatch raises before anything is
  // written to dest.
  const TBytes data = ZDecompressBuffer(zlibData.data(), zlibData.size());
  if (!data.empty()) dest->WriteBuffer(data.data(), static_cast<Integer>(data.size()));
}

}  // namespace velmora::report
