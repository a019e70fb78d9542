/*
 * Implements the common stream operations on top of Read, Write and Seek, and the streams over a
 * file, a block of memory and a text. The loading and saving of TMemoryStream go through the
 * shared CopyFrom and WriteBuffer. TStream's two Seek forms forward to each other, so a stream
 * class has to supply at least one of them, or a seek would not end. TFileStream keeps its
 * position in the system's file handle, TMemoryStream in position_, which may lie outside the
 * content.
 */
#include "platform/rtl/Streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

String systemReason(int error) { return SysErrorMessage(static_cast<Cardinal>(error)); }

constexpr Integer kCopyChunk = 0xF000;

// A memory stream holds at most MaxInt bytes: its content goes out whole with the 32-bit
// counts of Read, Write and SaveToStream. The bound also keeps a position set far past the
// end (by a script, say) from zero-filling gigabytes at the next write.
constexpr Int64 kMaxMemoryStreamSize = std::numeric_limits<Integer>::max();

[[noreturn]] void memoryStreamTooLarge() {
  throw EStreamError(u"A memory stream holds at most " + IntToStr(kMaxMemoryStreamSize) + u" bytes");
}

}  // namespace

// ---- TStream

Integer TStream::Seek(Integer offset, Word origin) {
  if (origin > soFromEnd) throw EStreamError(u"Invalid stream operation");
  return static_cast<Integer>(Seek(Int64{offset}, static_cast<TSeekOrigin>(origin)));
}

// An offset that the 32-bit form cannot take is refused rather than cut short.
Int64 TStream::Seek(Int64 offset, TSeekOrigin origin) {
  if (offset < std::numeric_limits<Integer>::min() || offset > std::numeric_limits<Integer>::max())
    throw ERangeError(u"Range check error");
  return Seek(static_cast<Integer>(offset), static_cast<Word>(origin));
}

void TStream::ReadBuffer(void* buffer, Integer count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(u"Stream read error");
}

void TStream::WriteBuffer(const void* buffer, Integer count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(u"Stream write error");
}

// Finds the end by seeking there and then back, so the stream has to be seekable and its position
// moves for a moment.
Int64 TStream::Size() {
  const Int64 position = Seek(Int64{0}, TSeekOrigin::soCurrent);
  const Int64 size = Seek(Int64{0}, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(Int64) {}

// A count of 0 means the whole source from its start; another count copies from the source's
// current position. A copy of 100000 bytes goes as chunks of 61440 and 38560. If the source runs
// out, ReadBuffer raises, and the chunks written before stay in this stream.
Int64 TStream::CopyFrom(TStream* source, Int64 count) {
  if (count == 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  const Int64 total = count;
  // At least one byte, so a negative count does not turn into a huge size; the loop then copies
  // nothing.
  std::vector<Byte> buffer(static_cast<std::size_t>(std::min<Int64>(std::max<Int64>(count, 1), kCopyChunk)));
  while (count > 0) {
    const Integer chunk = static_cast<Integer>(std::min<Int64>(count, kCopyChunk));
    source->ReadBuffer(buffer.data(), chunk);
    WriteBuffer(buffer.data(), chunk);
    count -= chunk;
  }
  return total;
}

// ---- TFileStream

TFileStream::TFileStream(const String& fileName, Word mode) : fileName_(fileName) {
  const std::string path = ToSystemPath(fileName);
  // The messages name the file as the system saw it, not as the caller named it.
  if ((mode & fmCreate) == fmCreate) {
    handle_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle_ < 0) {
      // Taken first, since building the message could change errno.
      const String reason = systemReason(errno);
      throw EFCreateError(u"Cannot create file \"" + UTF8ToString(path) + u"\". " + reason);
    }
    return;
  }
  int flags = O_RDONLY;
  // The low two bits choose the access; other bits, such as share flags, do not change how the
  // file is opened.
  if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
  if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  handle_ = ::open(path.c_str(), flags | O_CLOEXEC);
  if (handle_ < 0) {
    const String reason = systemReason(errno);
    throw EFOpenError(u"Cannot open file \"" + UTF8ToString(path) + u"\". " + reason);
  }
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

// Goes on until count bytes are in or the file ends, because the system may return fewer at a
// time. A result below count therefore means the end was reached, which ReadBuffer relies on.
Integer TFileStream::Read(void* buffer, Integer count) {
  Integer done = 0;
  while (done < count) {
    const ssize_t n = ::read(handle_, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(u"Stream read error: " + systemReason(errno));
    if (n == 0) break;
    done += static_cast<Integer>(n);
  }
  return done;
}

Integer TFileStream::Write(const void* buffer, Integer count) {
  Integer done = 0;
  while (done < count) {
    const ssize_t n =
        ::write(handle_, static_cast<const char*>(buffer) + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EWriteError(u"Stream write error: " + systemReason(errno));
    done += static_cast<Integer>(n);
  }
  return done;
}

Int64 TFileStream::Seek(Int64 offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence);
  // A seek before the start is refused by the system and leaves the position as it was.
  return result < 0 ? -1 : static_cast<Int64>(result);
}

// Leaves the position at the new end, unlike TMemoryStream, which moves it only when it lies
// beyond. A negative size fails in ftruncate and raises.
void TFileStream::SetSize(Int64 newSize) {
  Seek(newSize, TSeekOrigin::soBeginning);
  if (::ftruncate(handle_, static_cast<off_t>(newSize)) != 0)
    throw EWriteError(u"Stream write error: " + systemReason(errno));
}

// ---- TMemoryStream

Integer TMemoryStream::Read(void* buffer, Integer count) {
  const Int64 size = Size();
  if (position_ < 0 || count <= 0 || position_ >= size) return 0;
  const Integer n = static_cast<Integer>(std::min<Int64>(count, size - position_));
  std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

Integer TMemoryStream::Write(const void* buffer, Integer count) {
  if (position_ < 0 || count <= 0) return 0;
  // Refused before anything grows, and before the end is computed from a position near the
  // top of the range.
  if (position_ > kMaxMemoryStreamSize - count) memoryStreamTooLarge();
  const Int64 end = position_ + count;
  const auto* bytes = static_cast<const Byte*>(buffer);
  if (end <= Size()) {
    std::memcpy(data_.data() + position_, bytes, static_cast<std::size_t>(count));
  } else {
    // Appended bytes are copied in once rather than zero-filled first and then copied.
    if (position_ > Size()) data_.resize(static_cast<std::size_t>(position_));
    // With 10 bytes held, position 8 and count 5, the first 2 bytes overwrite and the other 3 are
    // appended. At position 12 the content has just been filled with zeros up to 12, so the
    // overlap is 0.
    const auto overlap = static_cast<std::size_t>(Size() - position_);
    if (overlap > 0) std::memcpy(data_.data() + position_, bytes, overlap);
    data_.insert(data_.end(), bytes + overlap, bytes + count);
  }
  position_ = end;
  return count;
}

Int64 TMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
  switch (origin) {
    // Taken unchecked: at a negative position Read and Write return 0, and past the end Read
    // returns 0 while Write fills the gap with zeros.
    case TSeekOrigin::soBeginning: position_ = offset; break;
    // Computed aside: a refused seek leaves the position where it was.
    case TSeekOrigin::soCurrent:
    case TSeekOrigin::soEnd: {
      Int64 position = 0;
      if (__builtin_add_overflow(origin == TSeekOrigin::soCurrent ? position_ : Size(), offset, &position))
        throw EStreamError(u"Invalid stream operation");
      position_ = position;
      break;
    }
  }
  return position_;
}

void TMemoryStream::SetSize(Int64 newSize) {
  if (newSize < 0) throw EStreamError(u"Invalid stream operation");
  if (newSize > kMaxMemoryStreamSize) memoryStreamTooLarge();
  data_.resize(static_cast<std::size_t>(newSize));
  if (position_ > newSize) position_ = newSize;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

// Loads into a separate stream first, so a failed read leaves the present content and position as
// they were. CopyFrom with 0 rewinds the source, so the whole of it is taken.
void TMemoryStream::LoadFromStream(TStream* stream) {
  TMemoryStream loaded;
  loaded.CopyFrom(stream, 0);
  data_ = std::move(loaded.data_);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const String& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

// Writes the whole content whatever position_ is. The cast holds because Write and SetSize keep
// the size within kMaxMemoryStreamSize.
void TMemoryStream::SaveToStream(TStream* stream) {
  if (!data_.empty()) stream->WriteBuffer(data_.data(), static_cast<Integer>(data_.size()));
}

void TMemoryStream::SaveToFile(const String& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}

// ---- TStringStream

TStringStream::TStringStream(const String& text, Cardinal codePage) : codePage_(codePage) {
  const AnsiString bytes = StringToAnsi(text, codePage);
  WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  // Writing left the position after the text; the first read has to start at its beginning.
  SetPosition(0);
}

// Decodes the whole content, including bytes written since construction, whatever the position.
String TStringStream::DataString() const {
  const TBytes& bytes = Bytes();
  return AnsiToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), codePage_);
}

}  // namespace velmora::rtl
