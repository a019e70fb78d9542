// Blob fields read and written in the caller's text units, whichever kind the blob keeps.

#include <algorithm>
#include <cstring>
#include <vector>

#include "dac/core/MemData.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// The blob reads its rollback copy while the holder lives.
class RollbackRead {
 public:
  // Switches only when asked, when a snapshot exists and when the mode is not already on. The
  // destructor undoes just its own switch, so an outer holder or caller keeps its mode.
  RollbackRead(TBlob& blob, bool fromRollback)
      : blob_(blob), switched_(fromRollback && !blob.GetUseRollback() && blob.CanRollback()) {
    if (switched_) blob_.SetUseRollback(true);
  }
  ~RollbackRead() {
    if (switched_) blob_.SetUseRollback(false);
  }
  RollbackRead(const RollbackRead&) = delete;
  RollbackRead& operator=(const RollbackRead&) = delete;

 private:
  TBlob& blob_;
  bool switched_;
};

// An empty range returns no bytes without calling Read, where a count of 0 would fetch the rest of
// the blob.
std::vector<Byte> readRange(TBlob& Blob, Cardinal Start, Cardinal End) {
  std::vector<Byte> bytes(End > Start ? End - Start : 0);
  if (!bytes.empty()) bytes.resize(Blob.Read(Start, static_cast<Cardinal>(bytes.size()), bytes.data()));
  return bytes;
}

}  // namespace

// Position, Count and the result are bytes in the caller's width. Take an 8-bit blob of 10 bytes
// on a single-byte page, read as UTF-16 with Position 4 and Count 6: the converted size is 20 and
// stop is 10. Blob bytes 2 to 5 are read, and 6 bytes are returned.
Cardinal TData::ReadBlob(TBlob& Blob, Cardinal Position, Cardinal Count, void* Dest, bool FromRollback,
                         bool TrueUnicode) {
  RollbackRead rollback(Blob, FromRollback);
  if (TrueUnicode == Blob.IsUnicode()) return Blob.Read(Position, Count, Dest);
  const auto at = static_cast<Integer>(Position);
  // Positions in the other width end at the size of the converted text; Dest holds Count
  // units of the caller's width and not a byte more.
  const Integer otherSize = TrueUnicode ? Blob.GetSizeUni() : Blob.GetSizeAnsi();
  // Checked before translating, because on a multi-byte page a position past the end throws
  // instead of giving 0.
  if (at >= otherSize) return 0;
  const Integer stop = Count == 0 ? otherSize : static_cast<Integer>(std::min<Int64>(Int64(at) + Count, otherSize));
  if (TrueUnicode) {
    const auto start = static_cast<Cardinal>(Blob.TranslatePositionToUni(at));
    const auto end = static_cast<Cardinal>(Blob.TranslatePositionToUni(stop));
    const std::vector<Byte> bytes = readRange(Blob, start, end);
    const String text = Variant::FromAnsiString(AnsiString(bytes.begin(), bytes.end())).AsString();
    const std::size_t size = std::min<std::size_t>(text.size() * 2, static_cast<std::size_t>(stop - at));
    std::memcpy(Dest, text.data(), size);
    return static_cast<Cardinal>(size);
  }
  const auto start = static_cast<Cardinal>(Blob.TranslatePositionToAnsi(at));
  const auto end = static_cast<Cardinal>(Blob.TranslatePositionToAnsi(stop));
  const std::vector<Byte> bytes = readRange(Blob, start, end);
  String text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  const AnsiString ansi = Variant(text).AsAnsiString();
  const std::size_t size = std::min<std::size_t>(ansi.size(), static_cast<std::size_t>(stop - at));
  std::memcpy(Dest, ansi.data(), size);
  return static_cast<Cardinal>(size);
}

// Position and Count are in the caller's width and are converted when the blob keeps the other
// one. On a single-byte page, 3 ANSI characters at position 2 of a UTF-16 blob become 6 bytes at
// offset 4.
void TData::WriteBlob(TBlob& Blob, Cardinal Position, Integer Count, const void* Source, bool TrueUnicode) {
  // Must precede the write, which takes the snapshot itself once the mode is on.
  Blob.EnableRollback();
  if (TrueUnicode == Blob.IsUnicode()) {
    std::size_t count = static_cast<std::size_t>(std::max(Count, 0));
    // A negative Count marks zero-terminated 8-bit text. For UTF-16 callers it is not a marker and
    // amounts to 0.
    if (Count < 0 && !TrueUnicode) count = std::strlen(static_cast<const char*>(Source));
    Blob.Write(Position, static_cast<Cardinal>(count), Source);
    return;
  }
  const auto at = static_cast<Integer>(Position);
  if (!TrueUnicode) {
    const auto* text = static_cast<const char*>(Source);
    const AnsiString ansi = Count < 0 ? AnsiString(text) : AnsiString(text, static_cast<std::size_t>(Count));
    const String wide = Variant::FromAnsiString(ansi).AsString();
    Blob.Write(static_cast<Cardinal>(Blob.TranslatePositionToAnsi(at)), static_cast<Cardinal>(wide.size() * 2),
               wide.data());
    return;
  }
  // UTF-16 text into an 8-bit blob: converted through the ANSI code page.
  String wide(static_cast<std::size_t>(Count > 0 ? Count / 2 : 0), u'\0');
  // Count is in bytes, so 6 gives 3 characters and an odd last byte is dropped. A count of 0 or
  // less gives an empty text.
  std::memcpy(wide.data(), Source, wide.size() * 2);
  const AnsiString ansi = Variant(wide).AsAnsiString();
  Blob.Write(static_cast<Cardinal>(Blob.TranslatePositionToUni(at)), static_cast<Cardinal>(ansi.size()), ansi.data());
}

// Size is in the caller's width, but the result is in the blob's own: a UTF-16 caller cutting an
// 8-bit blob to 10 on a single-byte page gets 5 back.
Cardinal TData::TruncateBlob(TBlob& Blob, Cardinal Size, bool TrueUnicode) {
  Blob.EnableRollback();
  Cardinal size = Size;
  if (TrueUnicode != Blob.IsUnicode())
    size = static_cast<Cardinal>(TrueUnicode ? Blob.TranslatePositionToUni(static_cast<Integer>(Size))
                                             : Blob.TranslatePositionToAnsi(static_cast<Integer>(Size)));
  Blob.Truncate(size);
  return size;
}

Cardinal TData::GetBlobSize(TBlob& Blob, bool FromRollback, bool TrueUnicode) {
  RollbackRead rollback(Blob, FromRollback);
  if (TrueUnicode == Blob.IsUnicode()) return Blob.Size();
  return static_cast<Cardinal>(TrueUnicode ? Blob.GetSizeUni() : Blob.GetSizeAnsi());
}

// NewSize is in the caller's width, and FromRollback affects only the current size it is compared
// with.
void TData::SetBlobSize(TBlob& Blob, Cardinal NewSize, bool FromRollback, bool TrueUnicode) {
  if (TrueUnicode == Blob.IsUnicode()) {
    Blob.SetSize(NewSize);
    return;
  }
  const Cardinal current = GetBlobSize(Blob, FromRollback, TrueUnicode);
  if (NewSize > current) {
    // The added bytes are zeros, and a zero character takes one byte in 8-bit text and two in
    // UTF-16. An 8-bit blob of 10 bytes on a single-byte page measures 20 for a UTF-16 caller, so
    // asking for 26 adds 3.
    const Cardinal grow = TrueUnicode ? (NewSize - current) / 2 : (NewSize - current) * 2;
    Blob.SetSize(Blob.Size() + grow);
  } else {
    Blob.SetSize(static_cast<Cardinal>(TrueUnicode ? Blob.TranslatePositionToUni(static_cast<Integer>(NewSize))
                                                   : Blob.TranslatePositionToAnsi(static_cast<Integer>(NewSize))));
  }
}

Cardinal TData::ReadBlob(const TFieldDesc& Field, Byte* RecBuf, Cardinal Position, Cardinal Count, void* Dest,
                         bool FromRollback, bool TrueUnicode) {
  return ReadBlob(*GetBlob(Field, RecBuf), Position, Count, Dest, FromRollback, TrueUnicode);
}

void TData::WriteBlob(const TFieldDesc& Field, Byte* RecBuf, Cardinal Position, Integer Count, const void* Source,
                      bool TrueUnicode) {
  WriteBlob(*GetBlob(Field, RecBuf), Position, Count, Source, TrueUnicode);
  // Done after the write, so an exception leaves the field's null flag as it was. A write of no
  // bytes also makes the field not null.
  SetNull(Field, RecBuf, false);
}

Cardinal TData::TruncateBlob(const TFieldDesc& Field, Byte* RecBuf, Cardinal Size, bool TrueUnicode) {
  const Cardinal size = TruncateBlob(*GetBlob(Field, RecBuf), Size, TrueUnicode);
  // Cutting to nothing makes the field null, whereas SetBlobSize with 0 leaves it not null.
  if (Size == 0) SetNull(Field, RecBuf, true);
  return size;
}

Cardinal TData::GetBlobSize(const TFieldDesc& Field, Byte* RecBuf, bool FromRollback, bool TrueUnicode) {
  // A null field answers 0 without looking at its blob, even when FromRollback is set.
  if (GetNull(Field, RecBuf)) return 0;
  return GetBlobSize(*GetBlob(Field, RecBuf), FromRollback, TrueUnicode);
}

void TData::SetBlobSize(const TFieldDesc& Field, Byte* RecBuf, Cardinal NewSize, bool FromRollback,
                        bool TrueUnicode) {
  SetNull(Field, RecBuf, false);
  SetBlobSize(*GetBlob(Field, RecBuf), NewSize, FromRollback, TrueUnicode);
}

// Lengths matter only for dtBytes; other types match whatever their lengths. A blob field is equal
// to none, not even to itself.
bool TData::IsEqualDataType(const TFieldDesc& Field1, const TFieldDesc& Field2) const {
  return Field1.DataType() == Field2.DataType() && (Field1.DataType() != dtBytes || Field1.Length() == Field2.Length()) &&
         !Field1.IsBlob();
}

}  // namespace velmora::dac
