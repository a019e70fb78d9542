#pragma once
// Byte streams: the abstract TStream, files, memory and text held in memory, and the two
// small interfaces that objects offer to read, write and persist themselves.

#include <vector>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

// Origins of the 32-bit Seek.
constexpr Word soFromBeginning = 0;
constexpr Word soFromCurrent = 1;
constexpr Word soFromEnd = 2;
// Origins of the 64-bit Seek; a distinct type so that the two Seek forms never mix.
enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
  VELMORA_CLASS(TStream, TObject)

 public:
  // The number of bytes read or written; fewer than asked at the end of the data.
  virtual Integer Read(void* buffer, Integer count) = 0;
  virtual Integer Write(const void* buffer, Integer count) = 0;
  // Each form falls back on the other, so a descendant overrides at least one; a
  // descendant that overrides one form and wants the other callable adds
  // "using TStream::Seek". The 64-bit fallback raises ERangeError beyond 32 bits.
  virtual Integer Seek(Integer offset, Word origin);
  virtual Int64 Seek(Int64 offset, TSeekOrigin origin);

  // EReadError "Stream read error" / EWriteError "Stream write error" when short.
  void ReadBuffer(void* buffer, Integer count);
  void WriteBuffer(const void* buffer, Integer count);

  Int64 Position() { return Seek(Int64{0}, TSeekOrigin::soCurrent); }
  void SetPosition(Int64 position) { Seek(position, TSeekOrigin::soBeginning); }
  virtual Int64 Size();
  // Setting the size to the current position cuts the stream there.
  virtual void SetSize(Int64 newSize);

  // Copies count bytes from the source's position on; count 0 copies the whole source
  // from its start. Returns the number of bytes copied.
  Int64 CopyFrom(TStream* source, Int64 count);
};

// File open modes; fmCreate creates or empties the file. The share modes are accepted and
// not enforced: Linux has no mandatory sharing, and every opener here is cooperative.
constexpr Word fmCreate = 0xFF00;
constexpr Word fmOpenRead = 0x0000;
constexpr Word fmOpenWrite = 0x0001;
constexpr Word fmOpenReadWrite = 0x0002;
constexpr Word fmShareCompat = 0x0000;
constexpr Word fmShareExclusive = 0x0010;
constexpr Word fmShareDenyWrite = 0x0020;
constexpr Word fmShareDenyRead = 0x0030;
constexpr Word fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
  VELMORA_CLASS(TFileStream, TStream)

 public:
  // The name is mapped to a Linux path as every file name is (ToSystemPath). Raises EFCreateError "Cannot create file "%s". %s" or EFOpenError
  // "Cannot open file "%s". %s" with the system's reason.
  TFileStream(const String& fileName, Word mode);
  ~TFileStream() override;

  const String& FileName() const { return fileName_; }
  Integer Handle() const { return handle_; }

  // A failing read or write raises EReadError or EWriteError with the system's reason
  // rather than looking like the end of the file.
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  using TStream::Seek;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  void SetSize(Int64 newSize) override;

 private:
  String fileName_;
  Integer handle_ = -1;
};

class TMemoryStream : public TStream {
  VELMORA_CLASS(TMemoryStream, TStream)

 public:
  // The bytes; valid until the size changes.
  Byte* Memory() { return data_.data(); }
  const Byte* Memory() const { return data_.data(); }
  const TBytes& Bytes() const { return data_; }

  Integer Read(void* buffer, Integer count) override;
  // Writing past the end grows the stream; a gap left by seeking beyond the end is zeros.
  Integer Write(const void* buffer, Integer count) override;
  using TStream::Seek;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 Size() override { return static_cast<Int64>(data_.size()); }
  void SetSize(Int64 newSize) override;

  void Clear();
  // The whole of the other stream (from its start) replaces the content; position 0.
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const String& fileName);
  // Writes the whole content at the other stream's position.
  void SaveToStream(TStream* stream);
  void SaveToFile(const String& fileName);

 private:
  TBytes data_;
  Int64 position_ = 0;
};

// A memory stream over text encoded in a code page.
class TStringStream : public TMemoryStream {
  VELMORA_CLASS(TStringStream, TMemoryStream)

 public:
  explicit TStringStream(const String& text = String(), Cardinal codePage = CP_ACP);
  Cardinal CodePage() const { return codePage_; }
  // The whole content decoded from the stream's code page.
  String DataString() const;

 private:
  Cardinal codePage_;
};

inline constexpr HRESULT S_FALSE = 1;

// Sequential reads and writes as offered to the HTTP objects: S_OK when all cb bytes went
// through, S_FALSE when fewer did; the count done goes to *pcbRead / *pcbWritten when given.
class ISequentialStream {
 public:
  virtual ~ISequentialStream() = default;
  virtual HRESULT Read(void* pv, Cardinal cb, Cardinal* pcbRead) = 0;
  virtual HRESULT Write(const void* pv, Cardinal cb, Cardinal* pcbWritten) = 0;
};

// An object that can save itself to a stream and load itself back.
class IStreamPersist {
 public:
  virtual ~IStreamPersist() = default;
  virtual void LoadFromStream(TStream* stream) = 0;
  virtual void SaveToStream(TStream* stream) = 0;
};

}  // namespace velmora::rtl
