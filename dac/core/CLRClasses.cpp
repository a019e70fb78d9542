/*
 * Turns numbers into little-endian bytes and back, reads and writes raw memory, and keeps the
 * growing buffers behind a byte stream and the string builders. Numeric conversions go through
 * loadLE and storeLE, so their byte order does not depend on the machine, while pointer and block
 * copies move bytes as they lie in memory. Array arguments are range-checked; bare pointers carry
 * no size, so their callers answer for the range. The stream and the builders track a length apart
 * from the capacity.
 */
#include "dac/core/CLRClasses.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/rtl/Exceptions.h"

namespace velmora::dac {

namespace {

// Little-endian loads and stores of a whole value at an address the caller vouches for.
template <typename T>
T loadLE(const std::uint8_t* p) {
  return static_cast<T>(ReadLittleEndian<sizeof(T)>(std::span(p, sizeof(T))));
}

// The cast to the unsigned type keeps a negative value's bits: SmallInt -2 is stored as FE FF. It
// also limits T to integers, which is why floating-point callers go through bit_cast first.
template <typename T>
void storeLE(std::uint8_t* p, T value) {
  WriteLittleEndian<sizeof(T)>(std::span(p, sizeof(T)), 0, static_cast<std::make_unsigned_t<T>>(value));
}

template <typename T>
TBytes bytesOf(T value) {
  TBytes result(sizeof(T));
  storeLE(result.data(), value);
  return result;
}

// Both signs are tested before the casts, which would turn a negative number into a huge one. The
// sum is formed in size_t, where two non-negative Integers cannot overflow. A count of 0 at the
// very end of the array passes.
void checkRange(std::size_t size, Integer offset, Integer count) {
  VELMORA_ASSERT(offset >= 0 && count >= 0 && static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) <= size,
                 u"Byte range outside its array");
}

template <typename T>
T loadFrom(const TBytes& value, Integer startIndex) {
  checkRange(value.size(), startIndex, sizeof(T));
  return loadLE<T>(value.data() + startIndex);
}

const std::uint8_t* at(const void* ptr, NativeInt ofs) { return static_cast<const std::uint8_t*>(ptr) + ofs; }
std::uint8_t* at(void* ptr, NativeInt ofs) { return static_cast<std::uint8_t*>(ptr) + ofs; }

}  // namespace

void RaiseByteRangeError() { throw ArgumentException(u"Byte range outside its data"); }

// ---- BitConverter ----

TBytes BitConverter::GetBytes(Word value) { return bytesOf(value); }
TBytes BitConverter::GetBytes(Cardinal value) { return bytesOf(value); }
TBytes BitConverter::GetBytes(Int64 value) { return bytesOf(value); }
// The bit pattern is converted, not the number: 1.0 is 3FF0000000000000 in hexadecimal, so the
// result is 00 00 00 00 00 00 F0 3F.
TBytes BitConverter::GetBytes(double value) { return bytesOf(std::bit_cast<std::uint64_t>(value)); }
TBytes BitConverter::GetBytes(Single value) { return bytesOf(std::bit_cast<std::uint32_t>(value)); }
double BitConverter::Int64BitsToDouble(Int64 value) { return std::bit_cast<double>(value); }
Int64 BitConverter::DoubleToInt64Bits(double value) { return std::bit_cast<Int64>(value); }

double BitConverter::ToDouble(const TBytes& value, Integer startIndex) {
  return std::bit_cast<double>(loadFrom<std::uint64_t>(value, startIndex));
}
double BitConverter::ToDouble(const void* value, Integer startIndex) {
  return std::bit_cast<double>(loadLE<std::uint64_t>(at(value, startIndex)));
}
Single BitConverter::ToSingle(const TBytes& value, Integer startIndex) {
  return std::bit_cast<Single>(loadFrom<std::uint32_t>(value, startIndex));
}
SmallInt BitConverter::ToInt16(const TBytes& value, Integer startIndex) { return loadFrom<SmallInt>(value, startIndex); }
Word BitConverter::ToUInt16(const TBytes& value, Integer startIndex) { return loadFrom<Word>(value, startIndex); }
Word BitConverter::ToUInt16(const void* value, Integer startIndex) { return loadLE<Word>(at(value, startIndex)); }
Integer BitConverter::ToInt32(const TBytes& value, Integer startIndex) { return loadFrom<Integer>(value, startIndex); }
Integer BitConverter::ToInt32(const void* value, Integer startIndex) { return loadLE<Integer>(at(value, startIndex)); }
Cardinal BitConverter::ToUInt32(const TBytes& value, Integer startIndex) { return loadFrom<Cardinal>(value, startIndex); }
Int64 BitConverter::ToInt64(const TBytes& value, Integer startIndex) { return loadFrom<Int64>(value, startIndex); }
Int64 BitConverter::ToInt64(const void* value, Integer startIndex) { return loadLE<Int64>(at(value, startIndex)); }

// ---- Marshal ----

void* Marshal::AllocHGlobal(NativeInt cb) {
  // malloc(0) may return null, which would look like a failure, so at least one byte is requested;
  // a negative cb is treated the same way.
  void* block = std::malloc(static_cast<std::size_t>(std::max<NativeInt>(cb, 1)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* Marshal::ReallocHGlobal(void* pv, NativeInt cb) {
  // The size is at least 1 because realloc with 0 may free the block. When this raises, the old
  // block is still allocated and still the caller's; on success pv must not be used again.
  void* block = std::realloc(pv, static_cast<std::size_t>(std::max<NativeInt>(cb, 1)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void Marshal::FreeHGlobal(void* hglobal) { std::free(hglobal); }

Byte Marshal::ReadByte(const void* ptr, NativeInt ofs) { return *at(ptr, ofs); }
void Marshal::WriteByte(void* ptr, Byte val) { *at(ptr, 0) = val; }
void Marshal::WriteByte(void* ptr, NativeInt ofs, Byte val) { *at(ptr, ofs) = val; }
SmallInt Marshal::ReadInt16(const void* ptr, NativeInt ofs) { return loadLE<SmallInt>(at(ptr, ofs)); }
void Marshal::WriteInt16(void* ptr, SmallInt val) { storeLE(at(ptr, 0), val); }
void Marshal::WriteInt16(void* ptr, NativeInt ofs, SmallInt val) { storeLE(at(ptr, ofs), val); }
Integer Marshal::ReadInt32(const void* ptr, NativeInt ofs) { return loadLE<Integer>(at(ptr, ofs)); }
void Marshal::WriteInt32(void* ptr, Integer val) { storeLE(at(ptr, 0), val); }
void Marshal::WriteInt32(void* ptr, NativeInt ofs, Integer val) { storeLE(at(ptr, ofs), val); }
Int64 Marshal::ReadInt64(const void* ptr, NativeInt ofs) { return loadLE<Int64>(at(ptr, ofs)); }
void Marshal::WriteInt64(void* ptr, Int64 val) { storeLE(at(ptr, 0), val); }
void Marshal::WriteInt64(void* ptr, NativeInt ofs, Int64 val) { storeLE(at(ptr, ofs), val); }
void Marshal::WriteInt64(void* ptr, double val) { storeLE(at(ptr, 0), std::bit_cast<std::uint64_t>(val)); }
Integer Marshal::ReadNativeInt(const void* ptr, NativeInt ofs) { return loadLE<Integer>(at(ptr, ofs)); }
void Marshal::WriteNativeInt(void* ptr, Integer val) { storeLE(at(ptr, 0), val); }
void Marshal::WriteNativeInt(void* ptr, NativeInt ofs, Integer val) { storeLE(at(ptr, ofs), val); }

void* Marshal::ReadIntPtr(const void* ptr, NativeInt ofs) {
  void* result = nullptr;
  // memcpy also works at an address that is not aligned for a pointer. The bytes are in the
  // machine's own order, unlike the little-endian loads above.
  std::memcpy(&result, at(ptr, ofs), sizeof result);
  return result;
}
void Marshal::WriteIntPtr(void* ptr, void* val) { std::memcpy(at(ptr, 0), &val, sizeof val); }
void Marshal::WriteIntPtr(void* ptr, NativeInt ofs, void* val) { std::memcpy(at(ptr, ofs), &val, sizeof val); }

AnsiString Marshal::PtrToStringAnsi(const void* ptr, Integer len) {
  const auto* p = static_cast<const char*>(ptr);
  if (len < 0) return AnsiString(p);
  return AnsiString(p, static_cast<std::size_t>(len));
}

// len counts 16-bit units, and a negative one means up to the terminating zero, which must then
// exist. The bytes 41 00 42 00 00 00 give AB for -1, but three characters, the last one zero, for
// 3.
WideString Marshal::PtrToStringUni(const void* ptr, Integer len) {
  const auto* p = static_cast<const std::uint8_t*>(ptr);
  WideString result;
  for (Integer i = 0; len < 0 || i < len; ++i) {
    const Char c = loadLE<Char>(p + 2 * i);
    if (len < 0 && c == 0) break;
    result.push_back(c);
  }
  return result;
}

// Nothing is allocated: the result points into s, so it is valid only while s lives unchanged, and
// it must not be passed to FreeHGlobal.
const void* Marshal::StringToHGlobalAnsi(const AnsiString& s) { return s.data(); }
const void* Marshal::StringToHGlobalUni(const WideString& s) { return s.data(); }

// A length of 0 or less returns before the range check, so startIndex does not matter then. Only
// the array side can be checked; destination must have room for length bytes.
void Marshal::Copy(const TBytes& source, Integer startIndex, void* destination, Integer length) {
  if (length <= 0) return;
  checkRange(source.size(), startIndex, length);
  std::memmove(destination, source.data() + startIndex, static_cast<std::size_t>(length));
}

void Marshal::Copy(const void* source, TBytes& destination, Integer startIndex, Integer length) {
  if (length <= 0) return;
  checkRange(destination.size(), startIndex, length);
  std::memmove(destination.data() + startIndex, source, static_cast<std::size_t>(length));
}

// The same object comes back with one more reference, which the caller has to release; o must not
// be null.
rtl::TInterfacedObject* Marshal::GetIUnknownForObject(rtl::TInterfacedObject* o) {
  o->AddRef();
  return o;
}

// ---- Buffer ----

namespace {

// Offsets and count are in bytes even for Cardinal arrays: to copy element 2 alone, pass an offset
// of 8 and a count of 4. Both ranges are checked before any byte moves.
void blockCopy(const void* src, std::size_t srcSize, Integer srcOffset, void* dst, std::size_t dstSize,
               Integer dstOffset, Integer count) {
  if (count <= 0) return;
  checkRange(srcSize, srcOffset, count);
  checkRange(dstSize, dstOffset, count);
  // memmove: overlapping ranges copy as if through a temporary.
  std::memmove(static_cast<std::uint8_t*>(dst) + dstOffset, static_cast<const std::uint8_t*>(src) + srcOffset,
               static_cast<std::size_t>(count));
}

std::size_t byteSize(const TCardinalArray& a) { return a.size() * sizeof(Cardinal); }

}  // namespace

void Buffer::BlockCopy(const Cardinal& src, Integer srcOffset, Cardinal& dst, Integer dstOffset, Integer count) {
  blockCopy(&src, sizeof src, srcOffset, &dst, sizeof dst, dstOffset, count);
}
void Buffer::BlockCopy(const Cardinal& src, Integer srcOffset, TCardinalArray& dst, Integer dstOffset, Integer count) {
  blockCopy(&src, sizeof src, srcOffset, dst.data(), byteSize(dst), dstOffset, count);
}
void Buffer::BlockCopy(const Cardinal& src, Integer srcOffset, TBytes& dst, Integer dstOffset, Integer count) {
  blockCopy(&src, sizeof src, srcOffset, dst.data(), dst.size(), dstOffset, count);
}
void Buffer::BlockCopy(const TCardinalArray& src, Integer srcOffset, TCardinalArray& dst, Integer dstOffset,
                       Integer count) {
  blockCopy(src.data(), byteSize(src), srcOffset, dst.data(), byteSize(dst), dstOffset, count);
}
void Buffer::BlockCopy(const TCardinalArray& src, Integer srcOffset, TBytes& dst, Integer dstOffset, Integer count) {
  blockCopy(src.data(), byteSize(src), srcOffset, dst.data(), dst.size(), dstOffset, count);
}
void Buffer::BlockCopy(const TBytes& src, Integer srcOffset, Cardinal& dst, Integer dstOffset, Integer count) {
  blockCopy(src.data(), src.size(), srcOffset, &dst, sizeof dst, dstOffset, count);
}
void Buffer::BlockCopy(const TBytes& src, Integer srcOffset, TCardinalArray& dst, Integer dstOffset, Integer count) {
  blockCopy(src.data(), src.size(), srcOffset, dst.data(), byteSize(dst), dstOffset, count);
}
void Buffer::BlockCopy(const TBytes& src, Integer srcOffset, TBytes& dst, Integer dstOffset, Integer count) {
  blockCopy(src.data(), src.size(), srcOffset, dst.data(), dst.size(), dstOffset, count);
}

Byte Buffer::GetByte(const void* src, Integer Index) { return *at(src, Index); }
void Buffer::SetByte(void* src, Integer Index, Byte Value) { *at(src, Index) = Value; }

// ---- MemoryStream ----

MemoryStream::MemoryStream(Integer Capacity) : FData(static_cast<std::size_t>(std::max(Capacity, 0))) {}

// Grows by at least half of the capacity, so that many small writes do not each reallocate: with a
// capacity of 100, a Value of 101 gives 150. A smaller Value changes only FLength and keeps the
// buffer.
void MemoryStream::SetLength(Integer Value) {
  const Integer capacity = Capacity();
  if (capacity < Value) FData.resize(static_cast<std::size_t>(std::max(Value, capacity + capacity / 2)));
  FLength = Value;
}

void MemoryStream::ensureLength(Integer needed) {
  if (FLength < needed) SetLength(needed);
}

// A position beyond the length extends the stream, whereas Seek clamps to the capacity. A negative
// one is stored as it is, and Read and Write then do nothing.
void MemoryStream::SetPosition(Integer Value) {
  ensureLength(Value);
  FPosition = Value;
}

void MemoryStream::Write(const TBytes& Buffer, Integer Offset, Integer Count) {
  if (FPosition < 0 || Count < 1) return;
  checkRange(Buffer.size(), Offset, Count);
  Write(Buffer.data(), Offset, Count);
}

void MemoryStream::Write(const void* Buffer, Integer Offset, Integer Count) {
  if (FPosition < 0 || Count < 1) return;
  // Must come before FData.data() is taken, as growing can move the buffer. A write that ends
  // within the length overwrites bytes and leaves FLength alone.
  ensureLength(FPosition + Count);
  std::memmove(FData.data() + FPosition, at(Buffer, Offset), static_cast<std::size_t>(Count));
  FPosition += Count;
}

void MemoryStream::WriteByte(Byte Value) {
  ensureLength(FPosition + 1);
  FData[static_cast<std::size_t>(FPosition)] = Value;
  ++FPosition;
}

Integer MemoryStream::Read(TBytes& Buffer, Integer Offset, Integer Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  // Cut to what is left before the check, so Buffer needs room only for the bytes delivered: with
  // a capacity of 10 and a position of 8, a Count of 5 gives 2.
  const Integer n = std::max(0, std::min(Count, Capacity() - FPosition));
  checkRange(Buffer.size(), Offset, n);
  return Read(Buffer.data(), Offset, n);
}

Integer MemoryStream::Read(void* Buffer, Integer Offset, Integer Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  const Integer n = std::max(0, std::min(Count, Capacity() - FPosition));
  if (n > 0) std::memmove(at(Buffer, Offset), FData.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

Byte MemoryStream::ReadByte() {
  VELMORA_ASSERT(FPosition >= 0 && FPosition < Capacity(), u"MemoryStream read past its buffer");
  return FData[static_cast<std::size_t>(FPosition++)];
}

// Origin 0 counts from the start, 1 from the position and 2 backwards from the end of the buffer:
// with a capacity of 100, Seek(10, 2) gives 90. Another Origin leaves the position as it was,
// apart from the clamp.
Integer MemoryStream::Seek(Integer Offset, Integer Origin) {
  switch (Origin) {
    case 0: FPosition = Offset; break;
    case 1: FPosition += Offset; break;
    case 2: FPosition = Capacity() - Offset; break;
    default: break;
  }
  FPosition = std::clamp(FPosition, 0, Capacity());
  return FPosition;
}

// Copies the bytes before the current position, so moving the position changes the result; after
// Seek(0, 0) it is empty.
TBytes MemoryStream::ToArray() const {
  const auto end = static_cast<std::size_t>(std::clamp(FPosition, 0, Capacity()));
  return TBytes(FData.begin(), FData.begin() + static_cast<std::ptrdiff_t>(end));
}

void MemoryStream::Close() {
  FData.clear();
  FData.shrink_to_fit();
}

// ---- String builders ----

template <typename C>
StringBuilderBase<C>::StringBuilderBase(Integer capacity) : FString(static_cast<std::size_t>(std::max(capacity, 0))) {}

template <typename C>
StringBuilderBase<C>::StringBuilderBase(const StringType& value, Integer capacity) : StringBuilderBase(capacity) {
  Append(value);
}

// The new size is the content plus count plus half the old capacity: with a capacity of 16, 14
// characters used and a count of 5, it is 5 + 14 + 8 = 27. Iterators into FString may be invalid
// afterwards, so callers take theirs after this call.
template <typename C>
void StringBuilderBase<C>::makeRoom(Integer count) {
  const Integer capacity = Capacity();
  if (capacity - FActualLength < count) FString.resize(static_cast<std::size_t>(count + FActualLength + capacity / 2));
}

// value must not point into FString, because makeRoom may move the buffer before the copy reads
// it.
template <typename C>
void StringBuilderBase<C>::appendRaw(const C* value, Integer count) {
  if (count <= 0) return;
  makeRoom(count);
  std::copy(value, value + count, FString.begin() + FActualLength);
  FActualLength += count;
}

template <typename C>
void StringBuilderBase<C>::Append(const StringType& value) {
  appendRaw(value.data(), static_cast<Integer>(value.size()));
}

template <typename C>
void StringBuilderBase<C>::Append(const StringType& value, Integer startIndex, Integer count) {
  if (count <= 0) return;
  checkRange(value.size(), startIndex, count);
  appendRaw(value.data() + startIndex, count);
}

template <typename C>
void StringBuilderBase<C>::Append(C value) {
  appendRaw(&value, 1);
}

template <typename C>
void StringBuilderBase<C>::Append(C value, Integer repeatCount) {
  if (repeatCount <= 0) return;
  makeRoom(repeatCount);
  std::fill_n(FString.begin() + FActualLength, repeatCount, value);
  FActualLength += repeatCount;
}

template <typename C>
void StringBuilderBase<C>::appendBuilder(const StringBuilderBase* value) {
  if (value == nullptr || value->FActualLength == 0) return;
  // Copy first: the builder may be appended to itself.
  const StringType content = value->ToString();
  Append(content);
}

template <typename C>
void StringBuilderBase<C>::Insert(Integer index, const StringType& value) {
  VELMORA_ASSERT(index >= 0 && index <= FActualLength, u"Builder insert position outside its content");
  const auto count = static_cast<Integer>(value.size());
  if (count == 0) return;
  makeRoom(count);
  // The tail moves right within one buffer, so it is copied from its end; a forward copy could
  // overwrite characters not yet moved. Inserting cd at 2 in abef first moves ef to 4, then fills
  // 2 and 3.
  std::copy_backward(FString.begin() + index, FString.begin() + FActualLength,
                     FString.begin() + FActualLength + count);
  std::copy(value.begin(), value.end(), FString.begin() + index);
  FActualLength += count;
}

// Works in place from left to right and resumes behind each replacement, so the new text is never
// searched and replacing a with aa ends. With X replaced by YY, aXbX becomes aYYbX, the search
// goes on at 3, and the result is aYYbYY.
template <typename C>
void StringBuilderBase<C>::Replace(const StringType& OldValue, const StringType& NewValue) {
  const auto m = static_cast<Integer>(OldValue.size());
  const auto k = static_cast<Integer>(NewValue.size());
  if (m == 0) return;  // nothing to look for; searching would never end
  Integer p = 0;
  for (;;) {
    Integer i = -1;
    for (Integer j = p; j <= FActualLength - m; ++j) {
      if (std::equal(OldValue.begin(), OldValue.end(), FString.begin() + j)) {
        i = j;
        break;
      }
    }
    if (i < 0) return;
    if (k < m) {
      std::copy(NewValue.begin(), NewValue.end(), FString.begin() + i);
      std::copy(FString.begin() + i + m, FString.begin() + FActualLength, FString.begin() + i + k);
      FActualLength -= m - k;
    } else if (k > m) {
      // The first m characters overwrite the match and only the rest is inserted, so the tail
      // moves once; Insert also updates FActualLength.
      std::copy(NewValue.begin(), NewValue.begin() + m, FString.begin() + i);
      Insert(i + m, NewValue.substr(static_cast<std::size_t>(m)));
    } else {
      std::copy(NewValue.begin(), NewValue.end(), FString.begin() + i);
    }
    p = i + k;
  }
}

template <typename C>
C StringBuilderBase<C>::GetChar(Integer Index) const {
  if (Index < 0 || Index >= Capacity()) return C(0);
  return FString[static_cast<std::size_t>(Index)];
}

// With a capacity of 16 and 10 characters used, a value of 12 exceeds the 6 free and resizes to 12
// + 10 + 8 = 30. Without a resize the capacity is at least value + FActualLength, so the new
// length fits either way.
template <typename C>
void StringBuilderBase<C>::SetLength(Integer value) {
  VELMORA_ASSERT(value >= 0, u"Negative builder length");
  const Integer capacity = Capacity();
  // The free room, not the capacity, is compared: lengthening may grow more than needed.
  if (capacity - FActualLength < value) FString.resize(static_cast<std::size_t>(value + FActualLength + capacity / 2));
  FActualLength = value;
}

template class StringBuilderBase<char>;
template class StringBuilderBase<char16_t>;

void AnsiStringBuilder::Append(const TBytes& value, Integer startIndex, Integer count) {
  if (count <= 0) return;
  checkRange(value.size(), startIndex, count);
  // Each byte becomes one char with no decoding; the temporary supplies the char pointer that
  // appendRaw takes.
  AnsiString chars(value.begin() + startIndex, value.begin() + startIndex + count);
  appendRaw(chars.data(), count);
}

}  // namespace velmora::dac
