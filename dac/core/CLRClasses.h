#pragma once
// Byte and text toolkit used by the wire code: little-endian value layouts, raw memory
// access, a growable packet buffer and the string builders.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/rtl/Events.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/RefCounted.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

using rtl::AnsiString;
using rtl::Byte;
using rtl::Cardinal;
using rtl::Char;
using rtl::Exception;
using rtl::Int64;
using rtl::Integer;
using rtl::NativeInt;
using rtl::Single;
using rtl::SmallInt;
using rtl::String;
using rtl::TBytes;
using rtl::WideString;
using rtl::Word;

using TCardinalArray = std::vector<Cardinal>;

// ---- Byte order ----

// Unsigned integers of 2, 3, 4 or 8 bytes in either byte order, read from and written into a
// byte range that is checked on every access: a value reaching past the range raises
// ArgumentException "Byte range outside its data" and touches nothing. Packet, record and
// cipher layouts all go through these instead of hand-written shifts.
enum class TByteOrder { LittleEndian, BigEndian };

template <std::size_t Size>
using TUnsignedOfSize =
    std::conditional_t<(Size <= 2), std::uint16_t, std::conditional_t<(Size <= 4), std::uint32_t, std::uint64_t>>;

[[noreturn]] void RaiseByteRangeError();

template <std::size_t Size, TByteOrder Order>
TUnsignedOfSize<Size> ReadUnsigned(std::span<const Byte> bytes, std::size_t offset) {
  static_assert(Size >= 2 && Size <= 8);
  if (offset > bytes.size() || bytes.size() - offset < Size) RaiseByteRangeError();
  const Byte* p = bytes.data() + offset;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < Size; ++i) {
    const std::size_t significance = Order == TByteOrder::LittleEndian ? i : Size - 1 - i;
    value |= std::uint64_t{p[i]} << (8 * significance);
  }
  return static_cast<TUnsignedOfSize<Size>>(value);
}

template <std::size_t Size, TByteOrder Order>
void WriteUnsigned(std::span<Byte> bytes, std::size_t offset, TUnsignedOfSize<Size> value) {
  static_assert(Size >= 2 && Size <= 8);
  if (offset > bytes.size() || bytes.size() - offset < Size) RaiseByteRangeError();
  Byte* p = bytes.data() + offset;
  for (std::size_t i = 0; i < Size; ++i) {
    const std::size_t significance = Order == TByteOrder::LittleEndian ? i : Size - 1 - i;
    p[i] = static_cast<Byte>(static_cast<std::uint64_t>(value) >> (8 * significance));
  }
}

template <std::size_t Size>
TUnsignedOfSize<Size> ReadLittleEndian(std::span<const Byte> bytes, std::size_t offset = 0) {
  return ReadUnsigned<Size, TByteOrder::LittleEndian>(bytes, offset);
}
template <std::size_t Size>
TUnsignedOfSize<Size> ReadBigEndian(std::span<const Byte> bytes, std::size_t offset = 0) {
  return ReadUnsigned<Size, TByteOrder::BigEndian>(bytes, offset);
}
template <std::size_t Size>
void WriteLittleEndian(std::span<Byte> bytes, std::size_t offset, TUnsignedOfSize<Size> value) {
  WriteUnsigned<Size, TByteOrder::LittleEndian>(bytes, offset, value);
}
template <std::size_t Size>
void WriteBigEndian(std::span<Byte> bytes, std::size_t offset, TUnsignedOfSize<Size> value) {
  WriteUnsigned<Size, TByteOrder::BigEndian>(bytes, offset, value);
}

// Values to and from little-endian bytes. Array overloads check that the value lies inside
// the array; pointer overloads trust the caller.
class BitConverter : public rtl::TObject {
 public:
  static TBytes GetBytes(Word value);
  static TBytes GetBytes(Cardinal value);
  static TBytes GetBytes(Int64 value);
  static TBytes GetBytes(double value);
  static TBytes GetBytes(Single value);
  static double Int64BitsToDouble(Int64 value);
  static Int64 DoubleToInt64Bits(double value);
  static double ToDouble(const TBytes& value, Integer startIndex);
  static double ToDouble(const void* value, Integer startIndex);
  static Single ToSingle(const TBytes& value, Integer startIndex);
  static SmallInt ToInt16(const TBytes& value, Integer startIndex);
  static Word ToUInt16(const TBytes& value, Integer startIndex);
  static Word ToUInt16(const void* value, Integer startIndex);
  static Integer ToInt32(const TBytes& value, Integer startIndex);
  static Integer ToInt32(const void* value, Integer startIndex);
  static Cardinal ToUInt32(const TBytes& value, Integer startIndex);
  static Int64 ToInt64(const TBytes& value, Integer startIndex);
  static Int64 ToInt64(const void* value, Integer startIndex);
  static bool IsLittleEndian() { return true; }
};

// Raw memory reads and writes at an address plus a byte offset.
class Marshal : public rtl::TObject {
 public:
  static void* AllocHGlobal(NativeInt cb);
  static void* ReallocHGlobal(void* pv, NativeInt cb);
  static void FreeHGlobal(void* hglobal);
  static void FreeCoTaskMem(void*) {}

  static Byte ReadByte(const void* ptr, NativeInt ofs = 0);
  static void WriteByte(void* ptr, Byte val);
  static void WriteByte(void* ptr, NativeInt ofs, Byte val);
  static SmallInt ReadInt16(const void* ptr, NativeInt ofs = 0);
  static void WriteInt16(void* ptr, SmallInt val);
  static void WriteInt16(void* ptr, NativeInt ofs, SmallInt val);
  static Integer ReadInt32(const void* ptr, NativeInt ofs = 0);
  static void WriteInt32(void* ptr, Integer val);
  static void WriteInt32(void* ptr, NativeInt ofs, Integer val);
  static Int64 ReadInt64(const void* ptr, NativeInt ofs = 0);
  static void WriteInt64(void* ptr, Int64 val);
  static void WriteInt64(void* ptr, NativeInt ofs, Int64 val);
  // Stores the double's eight bytes.
  static void WriteInt64(void* ptr, double val);
  // The native integer of the original platform was 32 bits wide; packet layouts rely on it.
  static Integer ReadNativeInt(const void* ptr, NativeInt ofs = 0);
  static void WriteNativeInt(void* ptr, Integer val);
  static void WriteNativeInt(void* ptr, NativeInt ofs, Integer val);
  static void* ReadIntPtr(const void* ptr, NativeInt ofs = 0);
  static void WriteIntPtr(void* ptr, void* val);
  static void WriteIntPtr(void* ptr, NativeInt ofs, void* val);

  // len < 0: the zero-terminated text; otherwise exactly len units, zeros included.
  static AnsiString PtrToStringAnsi(const void* ptr, Integer len = -1);
  static WideString PtrToStringUni(const void* ptr, Integer len = -1);
  // The string's own characters: valid while the string lives unchanged; never freed.
  static const void* StringToHGlobalAnsi(const AnsiString& s);
  static const void* StringToHGlobalUni(const WideString& s);

  static void Copy(const TBytes& source, Integer startIndex, void* destination, Integer length);
  static void Copy(const void* source, TBytes& destination, Integer startIndex, Integer length);

  // The object's interface with one reference taken for the caller.
  static rtl::TInterfacedObject* GetIUnknownForObject(rtl::TInterfacedObject* o);
  // The count after the call; Release frees the object at 0.
  static int AddRef(rtl::TInterfacedObject* pUnk) { return pUnk->AddRef(); }
  static int Release(rtl::TInterfacedObject* pUnk) { return pUnk->Release(); }
};

// Byte copies between 32-bit words, word arrays and byte arrays; offsets in bytes.
class Buffer : public rtl::TObject {
 public:
  static void BlockCopy(const Cardinal& src, Integer srcOffset, Cardinal& dst, Integer dstOffset, Integer count);
  static void BlockCopy(const Cardinal& src, Integer srcOffset, TCardinalArray& dst, Integer dstOffset, Integer count);
  static void BlockCopy(const Cardinal& src, Integer srcOffset, TBytes& dst, Integer dstOffset, Integer count);
  static void BlockCopy(const TCardinalArray& src, Integer srcOffset, TCardinalArray& dst, Integer dstOffset,
                        Integer count);
  static void BlockCopy(const TCardinalArray& src, Integer srcOffset, TBytes& dst, Integer dstOffset, Integer count);
  static void BlockCopy(const TBytes& src, Integer srcOffset, Cardinal& dst, Integer dstOffset, Integer count);
  static void BlockCopy(const TBytes& src, Integer srcOffset, TCardinalArray& dst, Integer dstOffset, Integer count);
  static void BlockCopy(const TBytes& src, Integer srcOffset, TBytes& dst, Integer dstOffset, Integer count);
  static Byte GetByte(const void* src, Integer Index);
  static void SetByte(void* src, Integer Index, Byte Value);
};

// The growable packet buffer. Read and Seek take the capacity as the end of the data
// (packet readers bound their reads themselves); writes grow and track the length.
class MemoryStream : public rtl::TObject {
 public:
  explicit MemoryStream(Integer Capacity);

  Integer Length() const { return FLength; }
  void SetLength(Integer Value);
  Integer Position() const { return FPosition; }
  void SetPosition(Integer Value);
  Integer Capacity() const { return static_cast<Integer>(FData.size()); }

  void Write(const TBytes& Buffer, Integer Offset, Integer Count);
  void Write(const void* Buffer, Integer Offset, Integer Count);
  void WriteByte(Byte Value);
  Integer Read(TBytes& Buffer, Integer Offset, Integer Count);
  Integer Read(void* Buffer, Integer Offset, Integer Count);
  Byte ReadByte();
  // Origin 0: from the start; 1: from the position; 2: the capacity minus Offset.
  Integer Seek(Integer Offset, Integer Origin);
  TBytes& GetBuffer() { return FData; }
  TBytes ToArray() const;
  void Close();

 private:
  void ensureLength(Integer needed);

  TBytes FData;
  Integer FPosition = 0;
  Integer FLength = 0;
};

// Shared body of the two string builders; positions count from 0.
template <typename C>
class StringBuilderBase : public rtl::TObject {
 public:
  using StringType = std::basic_string<C>;

  explicit StringBuilderBase(Integer capacity);
  StringBuilderBase(const StringType& value, Integer capacity);

  void Append(const StringType& value);
  void Append(const StringType& value, Integer startIndex, Integer count);
  void Append(C value);
  void Append(C value, Integer repeatCount);
  void Insert(Integer index, const StringType& value);
  // Replaces every occurrence, left to right, never looking at replaced text again.
  // An empty OldValue replaces nothing.
  void Replace(const StringType& OldValue, const StringType& NewValue);
  StringType ToString() const { return StringType(FString.data(), static_cast<std::size_t>(FActualLength)); }
  // Character 0 outside the capacity; spare characters inside it are returned as stored.
  C GetChar(Integer Index) const;
  Integer Length() const { return FActualLength; }
  // Shortening only hides characters; lengthening shows the spare ones again.
  void SetLength(Integer value);
  Integer Capacity() const { return static_cast<Integer>(FString.size()); }

 protected:
  void appendRaw(const C* value, Integer count);
  void appendBuilder(const StringBuilderBase* value);

 private:
  void makeRoom(Integer count);

  std::vector<C> FString;
  Integer FActualLength = 0;
};

extern template class StringBuilderBase<char>;
extern template class StringBuilderBase<char16_t>;

class AnsiStringBuilder : public StringBuilderBase<char> {
 public:
  using StringBuilderBase::StringBuilderBase;
  using StringBuilderBase::Append;
  void Append(const TBytes& value, Integer startIndex, Integer count);
  void Append(const AnsiStringBuilder* value) { appendBuilder(value); }
};

class WideStringBuilder : public StringBuilderBase<char16_t> {
 public:
  using StringBuilderBase::StringBuilderBase;
  using StringBuilderBase::Append;
  void Append(const WideStringBuilder* value) { appendBuilder(value); }
};

// ---- Text encodings ----

// Turns 8-bit (system ANSI code page) and UTF-16 strings into bytes and back. charIndex
// counts from 1; byteIndex and index count from 0. The encodings belong to this unit:
// callers never free one.
class Encoding : public rtl::TObject {
 public:
  virtual TBytes GetBytes(const AnsiString& chars) = 0;
  virtual Integer GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                           Integer byteIndex) = 0;
  virtual TBytes GetBytes(const WideString& chars) = 0;
  virtual Integer GetBytes(const WideString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                           Integer byteIndex) = 0;
  virtual AnsiString GetAnsiString(const TBytes& bytes);
  virtual AnsiString GetAnsiString(const TBytes& bytes, Integer index, Integer count) = 0;
  virtual WideString GetWideString(const TBytes& bytes);
  virtual WideString GetWideString(const TBytes& bytes, Integer index, Integer count) = 0;
  virtual Integer GetMaxByteCount(Integer charCount) = 0;
  virtual Integer GetMaxCharCount(Integer byteCount) = 0;

  String GetString(const TBytes& bytes) { return GetWideString(bytes); }
  String GetString(const TBytes& bytes, Integer index, Integer count) { return GetWideString(bytes, index, count); }

  // ASCII and ANSI are the default encoding: there is no 7-bit one.
  static Encoding* Default();
  static Encoding* ASCII();
  static Encoding* ANSI();
  static Encoding* Unicode();
  static Encoding* BigEndianUnicode();
  static Encoding* UTF8();
  // 1200, 1201, 65001 and the ANSI page give the singletons; any other page an encoding
  // made on first request and kept to the end of the run.
  static Encoding* GetEncoding(Cardinal codepage);
  static TBytes Convert(Encoding* srcEncoding, Encoding* dstEncoding, const TBytes& bytes);
  static TBytes Convert(Encoding* srcEncoding, Encoding* dstEncoding, const TBytes& bytes, Integer index,
                        Integer count);
};

// The system ANSI code page; the bytes are the 8-bit string's own.
class ANSIEncoding : public Encoding {
 public:
  using Encoding::GetAnsiString;
  using Encoding::GetWideString;
  TBytes GetBytes(const AnsiString& chars) override;
  Integer GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) override;
  TBytes GetBytes(const WideString& chars) override;
  Integer GetBytes(const WideString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) override;
  AnsiString GetAnsiString(const TBytes& bytes, Integer index, Integer count) override;
  WideString GetWideString(const TBytes& bytes, Integer index, Integer count) override;
  Integer GetMaxByteCount(Integer charCount) override;
  Integer GetMaxCharCount(Integer byteCount) override { return byteCount; }
};

// UTF-16 little-endian.
class UnicodeEncoding : public Encoding {
 public:
  using Encoding::GetAnsiString;
  using Encoding::GetWideString;
  TBytes GetBytes(const AnsiString& chars) override;
  Integer GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) override;
  TBytes GetBytes(const WideString& chars) override;
  Integer GetBytes(const WideString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) override;
  AnsiString GetAnsiString(const TBytes& bytes, Integer index, Integer count) override;
  WideString GetWideString(const TBytes& bytes, Integer index, Integer count) override;
  Integer GetMaxByteCount(Integer charCount) override { return 2 * charCount; }
  Integer GetMaxCharCount(Integer byteCount) override { return byteCount / 2; }
};

// UTF-16 big-endian.
class BigEndianUnicodeEncoding : public UnicodeEncoding {
 public:
  using UnicodeEncoding::GetAnsiString;
  using UnicodeEncoding::GetWideString;
  TBytes GetBytes(const AnsiString& chars) override;
  Integer GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) override;
  TBytes GetBytes(const WideString& chars) override;
  Integer GetBytes(const WideString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) override;
  WideString GetWideString(const TBytes& bytes, Integer index, Integer count) override;
};

class UTF8Encoding : public Encoding {
 public:
  using Encoding::GetAnsiString;
  using Encoding::GetWideString;
  TBytes GetBytes(const AnsiString& chars) override;
  // Raises "Invalid buffer length", writing nothing, when the bytes do not fit.
  Integer GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) override;
  TBytes GetBytes(const WideString& chars) override;
  Integer GetBytes(const WideString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) override;
  AnsiString GetAnsiString(const TBytes& bytes, Integer index, Integer count) override;
  WideString GetWideString(const TBytes& bytes, Integer index, Integer count) override;
  Integer GetMaxByteCount(Integer charCount) override { return 3 * charCount; }
  Integer GetMaxCharCount(Integer byteCount) override { return byteCount; }
};

// Any other code page, through the platform's conversion calls; a failed call raises
// EOSError.
class CodePageEncoding : public Encoding {
 public:
  explicit CodePageEncoding(Cardinal codePage) : FCodePage(codePage) {}
  using Encoding::GetAnsiString;
  using Encoding::GetWideString;
  Cardinal CodePage() const { return FCodePage; }
  TBytes GetBytes(const AnsiString& chars) override;
  Integer GetBytes(const AnsiString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) override;
  TBytes GetBytes(const WideString& chars) override;
  Integer GetBytes(const WideString& chars, Integer charIndex, Integer charCount, TBytes& bytes,
                   Integer byteIndex) override;
  AnsiString GetAnsiString(const TBytes& bytes, Integer index, Integer count) override;
  WideString GetWideString(const TBytes& bytes, Integer index, Integer count) override;
  Integer GetMaxByteCount(Integer charCount) override { return charCount; }
  Integer GetMaxCharCount(Integer byteCount) override { return byteCount; }

 private:
  Cardinal FCodePage;
};

// ---- Toolkit exceptions ----

class ArgumentException : public rtl::Exception {
 public:
  ArgumentException() : Exception(String()) {}
  using Exception::Exception;
  String ClassName() const override { return u"ArgumentException"; }
};

class NotSupportedException : public rtl::Exception {
 public:
  NotSupportedException() : Exception(String()) {}
  using Exception::Exception;
  String ClassName() const override { return u"NotSupportedException"; }
};

VELMORA_EXCEPTION(InvalidDataException, Exception);
VELMORA_EXCEPTION(InvalidOperationException, Exception);
VELMORA_EXCEPTION(JSONException, Exception);
VELMORA_EXCEPTION(OperationCanceledException, Exception);

// Several exceptions raised as one; owns them.
class AggregateException : public rtl::Exception {
 public:
  using Exception::Exception;
  // Message: the exceptions' messages joined by CR LF.
  explicit AggregateException(std::vector<std::unique_ptr<rtl::Exception>> exceptions);
  String ClassName() const override { return u"AggregateException"; }
  const std::vector<std::shared_ptr<rtl::Exception>>& Exceptions() const { return FExceptions; }

 private:
  // Shared so that the exception object itself stays copyable, as throwing needs.
  std::vector<std::shared_ptr<rtl::Exception>> FExceptions;
};

// ---- Cancellation ----

enum TScCancellationTokenState { ctsInited, ctsNotifying, ctsCanceled };

// Lets one thread ask operations on other threads to stop: a cancelled flag, callbacks
// run once on cancellation, and a sleep that cancellation interrupts.
class TScCancellationToken : public rtl::TObject {
 public:
  TScCancellationToken();
  ~TScCancellationToken() override;

  void ReInit();
  bool CanBeCanceled() const { return true; }
  // Runs the registered callbacks once; their errors come back as one AggregateException.
  void Cancel();
  bool IsCancellationRequested() const;
  void ThrowIfCancellationRequested() const;
  // Sleeps up to Timeout milliseconds; raises "Operation canceled" when cancelled.
  void Delay(Cardinal Timeout);
  // After cancellation the callback runs at once, on the caller's thread.
  void Register(const rtl::TThreadMethod& Event);
  void Unregister(const rtl::TThreadMethod& Event);

 private:
  TScCancellationTokenState FState = ctsInited;
  // Manual-reset; signalled when cancellation is requested.
  std::unique_ptr<rtl::TEvent> FWaiter;
  mutable std::mutex FLock;
  std::vector<rtl::TThreadMethod> FOnCancelEventList;
};

}  // namespace velmora::dac
