// Shared objects, blob content in pieces and blobs.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "dac/core/MemData.h"
#include "dac/core/CLRClasses.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

// The handle exists only if GCHandle was called, so an object that never asked for one has nothing
// to release here.
TSharedObject::~TSharedObject() {
  if (FGCHandle != nullptr) ReleaseGCHandle(FGCHandle);
}

void TSharedObject::CheckValid() const {
  if (RefCount() == 0) throw Exception(u"Invalid SharedObject");
}

// Creates the handle on the first call and returns the same one afterwards; the destructor gives
// it back.
TGCHandle TSharedObject::GCHandle() {
  if (FGCHandle == nullptr) FGCHandle = NewGCHandle(this);
  return FGCHandle;
}

Variant TSharedObject::ToVariant() { return Variant::FromRef(this); }

// A clear variant yields null, so callers must expect null as well as an exception. A reference to
// an object of another class fails the dynamic_cast and raises EInvalidCast.
TSharedObject* TSharedObject::FromVariant(const Variant& Value) {
  if (VarIsClear(Value)) return nullptr;
  VELMORA_ASSERT(Value.VarType() == varByRef, u"Variant of type " + VarTypeAsText(Value.VarType()) +
                                                  u" does not hold a shared object");
  auto* object = dynamic_cast<TSharedObject*>(Value.RefObject());
  if (object == nullptr) throw EInvalidCast(u"Invalid class typecast");
  return object;
}

Extended ReadExtendedSlot(const Byte* Buf) {
  // Starting from zero keeps the value defined even where kExtendedSize is smaller than the
  // in-memory type. The copy goes through memcpy because a record slot need not be aligned.
  Extended value = 0;
  std::memcpy(&value, Buf, kExtendedSize);
  return value;
}

void WriteExtendedSlot(Byte* Buf, Extended Value) { std::memcpy(Buf, &Value, kExtendedSize); }

// Hands out the raw pointer held in the record without touching its reference count.
TSharedObject* ReadObjectSlot(const Byte* RecBuf, Integer Offset) {
  TSharedObject* value = nullptr;
  std::memcpy(&value, RecBuf + Offset, sizeof value);
  return value;
}

// Overwrites the slot only: the old object is not released and the new one gets no AddRef, so the
// caller must balance the references.
void WriteObjectSlot(Byte* RecBuf, Integer Offset, TSharedObject* Value) {
  std::memcpy(RecBuf + Offset, &Value, sizeof Value);
}

void* ReadAddressSlot(const Byte* RecBuf, Integer Offset) {
  void* value = nullptr;
  std::memcpy(&value, RecBuf + Offset, sizeof value);
  return value;
}

void WriteAddressSlot(Byte* RecBuf, Integer Offset, void* Value) { std::memcpy(RecBuf + Offset, &Value, sizeof Value); }

// Read once by the TCRBlobData constructor, so a change affects only blob data created afterwards.
Integer DefaultPieceSize = 65514;

// The content starts right behind the header in the same memory block, so this pointer goes stale
// as soon as ReallocPiece moves the piece.
Byte* PieceData(PPieceHeader Piece) {
  return Piece == nullptr ? nullptr : reinterpret_cast<Byte*>(Piece) + sizeof(TPieceHeader);
}

namespace {

// Header and content share one malloc block because ReallocPiece resizes it with realloc and
// FreePiece returns it with free; new and delete must not be mixed in. Apart from its size the
// header starts as zero or null, so the piece is empty and belongs to no blob.
PPieceHeader allocRaw(Integer size) {
  void* memory = std::malloc(sizeof(TPieceHeader) + static_cast<std::size_t>(size));
  if (memory == nullptr) throw EOutOfMemory(u"Out of memory");
  return new (memory) TPieceHeader{nullptr, size, 0, nullptr, nullptr, 0};
}

// The whole content of a chain, in order.
template <class Fn>
void forEachPiece(PPieceHeader first, Fn fn) {
  for (PPieceHeader piece = first; piece != nullptr;) {
    // Taken before the callback runs, because the callback may free the piece.
    PPieceHeader next = piece->Next;
    fn(piece);
    piece = next;
  }
}

}  // namespace

TCRBlobData::TCRBlobData() : FPieceSize(DefaultPieceSize) {}

TCRBlobData::~TCRBlobData() { TCRBlobData::Truncate(0); }

// Sums Used over the chain rather than Size, since a piece may have spare capacity. The sum is
// recomputed on each call, so its cost grows with the number of pieces.
Integer TCRBlobData::GetDataSize() const {
  Integer size = 0;
  for (PPieceHeader piece = FFirstPiece; piece != nullptr; piece = piece->Next) size += piece->Used;
  return size;
}

Cardinal TCRBlobData::GetSize() { return static_cast<Cardinal>(GetDataSize()); }

// Shrinking goes through Truncate. Growing appends one zero-filled piece for the difference and
// leaves spare capacity alone: going from 10 to 14 bytes adds a piece of 4.
void TCRBlobData::SetSize(Cardinal Value) {
  const Cardinal size = GetSize();
  if (Value < size) {
    Truncate(Value);
  } else if (Value > size) {
    PPieceHeader piece = nullptr;
    AllocPiece(piece, static_cast<Integer>(Value - size));
    std::memset(PieceData(piece), 0, Value - size);
    piece->Used = piece->Size;
    AppendPiece(piece);
  }
}

void TCRBlobData::Clear() {
  Truncate(0);
  FIsNull = true;
}

// Zero frees every piece, while any other size only lowers Used and keeps the memory until
// Compress or Defrag. With three full pieces of 10, cutting to 15 leaves Used at 10, 5 and 0. A
// size above the current one changes nothing.
void TCRBlobData::Truncate(Cardinal NewSize) {
  // FreePiece unlinks the head, which moves FFirstPiece on to the next piece and ends the loop.
  if (NewSize == 0) {
    while (FFirstPiece != nullptr) FreePiece(FFirstPiece);
    return;
  }
  Cardinal total = 0;
  for (PPieceHeader piece = FFirstPiece; piece != nullptr; piece = piece->Next) {
    if (total >= NewSize) {
      piece->Used = 0;
    } else if (total + static_cast<Cardinal>(piece->Used) > NewSize) {
      piece->Used = static_cast<Integer>(NewSize - total);
    }
    total += static_cast<Cardinal>(piece->Used);
  }
}

// Returns the number of bytes copied, which is less than Count when the content ends first. With
// two full pieces of 10, Position 8 and Count 5 give an end of 13: 2 bytes come from the first
// piece and 3 from the second.
Cardinal TCRBlobData::Read(Cardinal Position, Cardinal Count, void* Dest) {
  if (FFirstPiece == nullptr) return 0;
  const Cardinal size = GetSize();
  if (Position > size) return 0;
  // A Count of 0 means everything up to the end, so callers that want nothing must not call. The
  // sum is made in 64 bits so that a large Count can't wrap around.
  const Cardinal end = Count == 0 ? size : std::min<std::uint64_t>(std::uint64_t{Position} + Count, size);
  auto* out = static_cast<Byte*>(Dest);
  Cardinal copied = 0;
  Cardinal total = 0;
  for (PPieceHeader piece = FFirstPiece; piece != nullptr && total < end; piece = piece->Next) {
    const Cardinal used = static_cast<Cardinal>(piece->Used);
    if (total + used > Position) {
      const Cardinal from = Position > total ? Position - total : 0;
      const Cardinal to = std::min(used, end - total);
      std::memcpy(out + copied, PieceData(piece) + from, to - from);
      copied += to - from;
    }
    total += used;
  }
  return copied;
}

// Overwrites from Position and extends the chain as needed. With a piece size of 10, writing 15
// bytes into an empty blob gives one full piece and one with Used 5. Writing 3 more at 15 then
// lands in the spare room of the second: offset 5, stop 8, Used 8.
void TCRBlobData::Write(Cardinal Position, Cardinal Count, const void* Source) {
  // Happens even for a Count of 0, which is how an empty value is told apart from a null one.
  FIsNull = false;
  const Cardinal size = GetSize();
  // A start beyond the end is pulled back to the end, so no undefined bytes appear between the old
  // content and the new.
  if (Position > size) Position = size;
  const std::uint64_t end = std::uint64_t{Position} + Count;
  const auto* in = static_cast<const Byte*>(Source);
  std::uint64_t taken = 0;
  std::uint64_t total = 0;
  PPieceHeader piece = FFirstPiece;
  while (total < end) {
    if (piece == nullptr) {
      AllocPiece(piece, static_cast<Integer>(std::min<std::uint64_t>(static_cast<Cardinal>(FPieceSize), Count)));
      AppendPiece(piece);
    }
    const std::uint64_t capacity = static_cast<std::uint64_t>(piece->Size);
    if (total + capacity > Position) {
      const std::uint64_t offset = Position > total ? Position - total : 0;
      VELMORA_ASSERT(offset <= static_cast<std::uint64_t>(piece->Used), u"Blob write leaves a gap");
      const std::uint64_t stop = std::min(capacity, end - total);
      if (stop > offset) {
        std::memcpy(PieceData(piece) + offset, in + taken, static_cast<std::size_t>(stop - offset));
        taken += stop - offset;
        // Overwriting the middle of a piece must not shorten it, hence the maximum.
        piece->Used = std::max(piece->Used, static_cast<Integer>(stop));
      }
    }
    // Positions count used bytes, not capacity. Used has already been raised for what was just
    // written, so total reaches end once the last byte is placed.
    total += static_cast<std::uint64_t>(piece->Used);
    piece = piece->Next;
  }
}

bool TCRBlobData::IsEmpty() const { return FFirstPiece == nullptr || FFirstPiece->Used == 0; }

// Both conditions are needed: SetSize adds content without resetting FIsNull, and such a blob is
// not null.
bool TCRBlobData::IsNull() const { return FIsNull && IsEmpty(); }

void TCRBlobData::Compress() {
  for (PPieceHeader piece = FFirstPiece; piece != nullptr;) {
    // Saved first because the current piece may be freed, or moved by realloc.
    PPieceHeader next = piece->Next;
    if (piece->Used == 0)
      FreePiece(piece);
    else
      CompressPiece(piece);
    piece = next;
  }
}

// Rebuilds the chain so that pieces hold at least MinPieceSize bytes, except possibly the last.
// Zero, or more than the content, asks for a single piece.
void TCRBlobData::Defrag(Integer MinPieceSize) {
  if (FFirstPiece == nullptr) return;
  const Integer size = GetDataSize();
  if (MinPieceSize == 0 || MinPieceSize > size) MinPieceSize = size;
  if (MinPieceSize == 0) {
    Truncate(0);
    return;
  }
  // Gather the bytes once; the chain is then refilled into pieces of MinPieceSize.
  Integer remaining = size;
  // Leading pieces that are already large enough, or that hold all that remains, stay untouched
  // and only empty ones are dropped. The first piece that is too small stops the scan, and
  // refilling starts there.
  PPieceHeader piece = FFirstPiece;
  while (piece != nullptr) {
    PPieceHeader next = piece->Next;
    if (piece->Used == 0) {
      FreePiece(piece);
    } else if (piece->Used >= MinPieceSize || piece->Used == remaining) {
      remaining -= piece->Used;
    } else {
      break;
    }
    piece = next;
  }
  if (piece == nullptr) return;
  std::vector<Byte> bytes(static_cast<std::size_t>(remaining));
  Integer gathered = 0;
  for (PPieceHeader p = piece; p != nullptr; p = p->Next) {
    std::memcpy(bytes.data() + gathered, PieceData(p), static_cast<std::size_t>(p->Used));
    gathered += p->Used;
  }
  Integer placed = 0;
  PPieceHeader target = piece;
  // The existing pieces suffice: each target takes its full Size, which is at least what it held
  // before, until the bytes run out. Their old content can be overwritten or moved freely because
  // it was gathered into the vector first.
  for (;;) {
    VELMORA_ASSERT(target != nullptr, u"Defrag ran out of pieces");
    if (target->Size < MinPieceSize) ReallocPiece(target, MinPieceSize);
    const Integer amount = std::min(target->Size, remaining - placed);
    std::memcpy(PieceData(target), bytes.data() + placed, static_cast<std::size_t>(amount));
    target->Used = amount;
    placed += amount;
    if (placed == remaining) break;
    target = target->Next;
  }
  while (target->Next != nullptr) FreePiece(target->Next);
}

// Dest receives the original pieces, and this object keeps a fresh copy in a single piece.
// Afterwards both hold the same bytes but share no memory, and pointers to the old pieces now lead
// into Dest.
void TCRBlobData::CopyTo(TCRBlobData& Dest) {
  Dest.Truncate(0);
  Dest.FIsNull = FIsNull;
  if (FFirstPiece == nullptr) return;
  const Cardinal size = GetSize();
  // The copy is made before any piece changes hands, so a failed allocation leaves the source
  // chain as it was.
  PPieceHeader copy = nullptr;
  if (size > 0) {
    AllocPiece(copy, static_cast<Integer>(size));
    copy->Used = static_cast<Integer>(Read(0, size, PieceData(copy)));
  }
  Dest.FFirstPiece = FFirstPiece;
  // Each piece must name its new owner, since DeletePiece checks Blob and works on that owner's
  // chain.
  for (PPieceHeader piece = FFirstPiece; piece != nullptr; piece = piece->Next) piece->Blob = &Dest;
  FFirstPiece = nullptr;
  if (copy != nullptr) AppendPiece(copy);
}

// The new piece is not linked to the blob; until AppendPiece is called, the caller has to free it.
void TCRBlobData::AllocPiece(PPieceHeader& Piece, Integer Size) {
  VELMORA_ASSERT(Size > 0, u"AllocPiece with size " + IntToStr(Size));
  Piece = allocRaw(Size);
}

// The block may move, so Piece is updated and any other pointer to it becomes invalid. Used is cut
// when the new size is smaller, and size 0 frees the piece and sets Piece to null.
void TCRBlobData::ReallocPiece(PPieceHeader& Piece, Integer Size) {
  if (Size == 0) {
    FreePiece(Piece);
    Piece = nullptr;
    return;
  }
  if (Size == Piece->Size) return;
  void* memory = std::realloc(Piece, sizeof(TPieceHeader) + static_cast<std::size_t>(Size));
  // A failed realloc leaves the old block intact and still linked, so the chain is valid when this
  // is thrown.
  if (memory == nullptr) throw EOutOfMemory(u"Out of memory");
  auto* piece = static_cast<PPieceHeader>(memory);
  piece->Size = Size;
  piece->Used = std::min(piece->Used, Size);
  // The neighbours, or FFirstPiece for the head, still point to the old address. A piece outside
  // any chain has nothing to repair.
  if (piece->Blob != nullptr) {
    if (piece->Prev != nullptr)
      piece->Prev->Next = piece;
    else
      FFirstPiece = piece;
    if (piece->Next != nullptr) piece->Next->Prev = piece;
  }
  Piece = piece;
}

// A linked piece is taken out of its chain first; a loose one, with Blob null, is simply freed.
void TCRBlobData::FreePiece(PPieceHeader Piece) {
  if (Piece->Blob != nullptr) DeletePiece(Piece);
  std::free(Piece);
}

// Walks to the end of the chain on every call. Any earlier Next link is overwritten, so a caller
// adding a whole chain must save it first.
void TCRBlobData::AppendPiece(PPieceHeader Piece) {
  Piece->Blob = this;
  Piece->Next = nullptr;
  if (FFirstPiece == nullptr) {
    Piece->Prev = nullptr;
    FFirstPiece = Piece;
    return;
  }
  PPieceHeader last = FFirstPiece;
  while (last->Next != nullptr) last = last->Next;
  last->Next = Piece;
  Piece->Prev = last;
}

void TCRBlobData::DeletePiece(PPieceHeader Piece) {
  VELMORA_ASSERT(Piece->Blob == this, u"Piece belongs to another blob");
  if (Piece->Prev != nullptr)
    Piece->Prev->Next = Piece->Next;
  else
    FFirstPiece = Piece->Next;
  if (Piece->Next != nullptr) Piece->Next->Prev = Piece->Prev;
  Piece->Prev = nullptr;
  Piece->Next = nullptr;
  Piece->Blob = nullptr;
}

// A piece with no used bytes is freed by this, because ReallocPiece treats size 0 that way.
void TCRBlobData::CompressPiece(PPieceHeader& Piece) {
  if (Piece->Used < Piece->Size) ReallocPiece(Piece, Piece->Used);
}

// Frees the current content and takes ownership of the new chain, whose pieces still carry the
// writer's links and have no owner. A null chain leaves the blob without pieces.
void TCRBlobData::replaceChain(PPieceHeader newFirst) {
  while (FFirstPiece != nullptr) FreePiece(FFirstPiece);
  for (PPieceHeader piece = newFirst; piece != nullptr;) {
    PPieceHeader next = piece->Next;
    piece->Blob = nullptr;
    piece->Prev = piece->Next = nullptr;
    AppendPiece(piece);
    piece = next;
  }
}

namespace {

// Output of a line-break rewrite: a chain of new pieces filled unit by unit.
template <class Unit>
class PieceWriter {
 public:
  PieceWriter() = default;
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;
  // Frees what was not released, for instance when an allocation throws halfway. These pieces
  // belong to no blob, so plain free is enough.
  ~PieceWriter() {
    forEachPiece(first_, [](PPieceHeader piece) { std::free(piece); });
  }

  // Starts a piece of the capacity when fewer than minFree units are left in the current one.
  void ensure(Integer capacity, Integer minFree) {
    // Free space is counted in whole units. Callers must reserve here before put, which does no
    // check of its own.
    if (current_ != nullptr && (current_->Size - current_->Used) / Integer(sizeof(Unit)) >= minFree) return;
    PPieceHeader piece = allocRaw(std::max<Integer>(capacity, minFree * Integer(sizeof(Unit))));
    if (current_ == nullptr) {
      first_ = piece;
    } else {
      current_->Next = piece;
      piece->Prev = current_;
    }
    current_ = piece;
  }

  void put(Unit unit) {
    std::memcpy(PieceData(current_) + current_->Used, &unit, sizeof unit);
    current_->Used += Integer(sizeof(Unit));
  }

  // Ownership passes to the caller and the destructor then finds nothing to free. The writer must
  // not be used again, since current_ still points into the released chain.
  PPieceHeader release() { return std::exchange(first_, nullptr); }

 private:
  PPieceHeader first_ = nullptr;
  PPieceHeader current_ = nullptr;
};

template <class Unit>
Unit unitAt(PPieceHeader piece, Integer index) {
  Unit unit{};
  std::memcpy(&unit, PieceData(piece) + index * Integer(sizeof(Unit)), sizeof unit);
  return unit;
}

}  // namespace

// Puts a CR before each LF that lacks one and leaves a lone CR inside the text alone: "a LF"
// becomes "a CR LF", while "a CR LF" stays as it is. The result is built aside and swapped in at
// the end, so an exception leaves the old content in place.
template <class Unit>
void TCRBlobData::addCR(bool crAtEndGetsLF) {
  constexpr Unit cr = 13;
  constexpr Unit lf = 10;
  PieceWriter<Unit> out;
  Integer left = GetDataSize();
  // True when the last non-empty piece ended in CR. If the next one starts with LF, that LF has
  // already been written together with the CR and is skipped.
  bool skipLeadingLF = false;
  for (PPieceHeader piece = FFirstPiece; piece != nullptr; piece = piece->Next) {
    const Integer units = piece->Used / Integer(sizeof(Unit));
    for (Integer i = 0; i < units; ++i) {
      const Unit unit = unitAt<Unit>(piece, i);
      const Integer rest = left - i * Integer(sizeof(Unit));
      if (i == 0 && skipLeadingLF && unit == lf) continue;
      // Room for a CR LF pair, so a pair never splits across output pieces.
      out.ensure(rest < FPieceSize / 2 ? rest * 2 : FPieceSize, 2);
      if (unit == lf) {
        const bool afterCR = i > 0 ? unitAt<Unit>(piece, i - 1) == cr : skipLeadingLF;
        if (!afterCR) out.put(cr);
        out.put(lf);
        continue;
      }
      out.put(unit);
      // A CR that ends a piece needs a look into the next non-empty one to see whether its LF
      // follows there. At the very end of the content, crAtEndGetsLF decides whether the CR is
      // completed to a pair.
      if (unit == cr && i == units - 1) {
        PPieceHeader next = piece->Next;
        while (next != nullptr && next->Used == 0) next = next->Next;
        if (next != nullptr && unitAt<Unit>(next, 0) == lf) {
          out.put(lf);
        } else if (next == nullptr && crAtEndGetsLF) {
          out.put(lf);
        }
      }
    }
    left -= piece->Used;
    if (units > 0) skipLeadingLF = unitAt<Unit>(piece, units - 1) == cr;
  }
  replaceChain(out.release());
}

// Drops a CR only when an LF follows it directly. Each CR is held back until the next unit is
// known: for CR CR LF the first is written when the second arrives, and the second is dropped at
// the LF, leaving CR LF.
template <class Unit>
void TCRBlobData::removeCR() {
  constexpr Unit cr = 13;
  constexpr Unit lf = 10;
  PieceWriter<Unit> out;
  Integer left = GetDataSize();
  // Declared outside the piece loop so that a CR at the end of one piece is matched with an LF at
  // the start of the next.
  bool pendingCR = false;
  for (PPieceHeader piece = FFirstPiece; piece != nullptr; piece = piece->Next) {
    const Integer units = piece->Used / Integer(sizeof(Unit));
    for (Integer i = 0; i < units; ++i) {
      const Unit unit = unitAt<Unit>(piece, i);
      const Integer capacity = std::min(FPieceSize, left - i * Integer(sizeof(Unit)));
      out.ensure(capacity, 1);
      if (pendingCR && unit != lf) {
        out.put(cr);
        out.ensure(capacity, 1);
      }
      pendingCR = unit == cr;
      if (!pendingCR) out.put(unit);
    }
    left -= piece->Used;
  }
  // A CR that ends the content has no LF after it and must be kept.
  if (pendingCR) {
    out.ensure(1 * Integer(sizeof(Unit)), 1);
    out.put(cr);
  }
  replaceChain(out.release());
}

// 8-bit text gets an LF after a CR that ends the content; UTF-16 text does not.
void TCRBlobData::AddCRString() { addCR<Byte>(true); }
void TCRBlobData::AddCRUnicode() { addCR<Char>(false); }
void TCRBlobData::RemoveCRString() { removeCR<Byte>(); }
void TCRBlobData::RemoveCRUnicode() { removeCR<Char>(); }

namespace {

// The ANSI code page can take more than one byte for a character: a far-east page, or UTF-8.
bool multiByteSystem() { return SysLocale().FarEast || GetACP() == CP_UTF8; }

Integer ansiLength(const Char* data, Integer units) {
  // The Windows conversion functions treat a length of 0 as an error, so empty text is answered
  // here. The null buffer in the call asks only for the size needed.
  if (units == 0) return 0;
  return WideCharToMultiByte(CP_ACP, 0, data, units, nullptr, 0, nullptr, nullptr);
}

Integer wideLength(const char* data, Integer bytes) {
  if (bytes == 0) return 0;
  return MultiByteToWideChar(CP_ACP, 0, data, bytes, nullptr, 0);
}

// The bytes of one 8-bit character starting at Data[0] of Left bytes.
Integer ansiCharLength(const Byte* Data, Integer Left) {
  // A lead byte with nothing after it counts as a character of its own, so the walk can't run past
  // the end.
  if (GetACP() != CP_UTF8) return IsDBCSLeadByte(Data[0]) && Left > 1 ? 2 : 1;
  const Byte lead = Data[0];
  // Bytes that can't start a UTF-8 sequence, as well as cut or malformed sequences, count as one
  // byte each. The caller thus advances by at least one byte.
  const Integer length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  if (length > Left) return 1;
  for (Integer i = 1; i < length; ++i)
    if ((Data[i] & 0xC0) != 0x80) return 1;
  return length;
}

}  // namespace

// The other width is worked out on the whole content, so a character split between two
// pieces is counted once.
std::vector<Byte> TCRBlobData::contiguous() {
  std::vector<Byte> bytes;
  bytes.reserve(static_cast<std::size_t>(GetDataSize()));
  for (PPieceHeader piece = FFirstPiece; piece != nullptr; piece = piece->Next)
    bytes.insert(bytes.end(), PieceData(piece), PieceData(piece) + piece->Used);
  return bytes;
}

// Byte size of the UTF-16 content once converted to ANSI. With a single-byte page each 2-byte unit
// becomes one byte; otherwise the text has to be measured.
Integer TCRBlobData::GetSizeAnsi() {
  if (!multiByteSystem()) return GetDataSize() / 2;
  const std::vector<Byte> bytes = contiguous();
  return ansiLength(reinterpret_cast<const Char*>(bytes.data()), static_cast<Integer>(bytes.size() / 2));
}

Integer TCRBlobData::GetSizeUni() {
  if (!multiByteSystem()) return GetDataSize() * 2;
  const std::vector<Byte> bytes = contiguous();
  return 2 * wideLength(reinterpret_cast<const char*>(bytes.data()), static_cast<Integer>(bytes.size()));
}

// Takes a byte offset in the ANSI form and returns the matching byte offset in the stored UTF-16.
// With UTF-8 as the ANSI page and the text "aéb", 3 gives 4, because a and é take 1 + 2 bytes
// there. Offset 2 falls inside é and throws, as does one past the end.
Integer TCRBlobData::TranslatePositionToAnsi(Integer Position) {
  if (!multiByteSystem() || Position == 0) return Position * 2;
  const std::vector<Byte> bytes = contiguous();
  const auto* text = reinterpret_cast<const Char*>(bytes.data());
  const auto units = static_cast<Integer>(bytes.size() / 2);
  Integer ansiTotal = 0;
  for (Integer i = 0; i < units;) {
    // A surrogate pair is one character.
    const Integer step = i + 1 < units && (text[i] & 0xFC00) == 0xD800 && (text[i + 1] & 0xFC00) == 0xDC00 ? 2 : 1;
    ansiTotal += ansiLength(text + i, step);
    i += step;
    if (ansiTotal == Position) return 2 * i;
    if (ansiTotal > Position) break;
  }
  throw Exception(u"Invalid BLOB position");
}

// The opposite direction: a byte offset in the UTF-16 form becomes one in the stored 8-bit text.
// For "aéb" in UTF-8, 4 gives 3, while the odd offset 3 throws.
Integer TCRBlobData::TranslatePositionToUni(Integer Position) {
  if (!multiByteSystem() || Position == 0) return Position / 2;
  const std::vector<Byte> bytes = contiguous();
  const auto size = static_cast<Integer>(bytes.size());
  Integer wideTotal = 0;
  for (Integer i = 0; i < size;) {
    const Integer step = ansiCharLength(bytes.data() + i, size - i);
    wideTotal += 2 * wideLength(reinterpret_cast<const char*>(bytes.data() + i), step);
    i += step;
    if (wideTotal == Position) return i;
    if (wideTotal > Position) break;
  }
  throw Exception(u"Invalid BLOB position");
}

TBlob::TBlob(bool IsUnicode) : TBlob(IsUnicode, new TCRBlobData) {}

// Takes over the caller's reference to Data: there is no AddRef here, but the destructor calls
// Free.
TBlob::TBlob(bool IsUnicode, TCRBlobData* Data) : FData(Data), FIsUnicode(IsUnicode) {}

TBlob::~TBlob() {
  // While rollback reading is on, FData and FRollback are the same object and the current content
  // sits in FStoredData. Sorting them out first gives each object exactly one Free.
  if (FStoredData != nullptr) {
    FRollback = FData;
    FData = FStoredData;
  }
  FData->Free();
  if (FRollback != nullptr) FRollback->Free();
}

void TBlob::CheckValid() const {
  if (RefCount() == 0) throw Exception(u"Invalid BLOB");
}

TBlob* TBlob::CreateBlob() { return new TBlob(FIsUnicode); }

TCRBlobData* TBlob::CreateBlobData() { return new TCRBlobData; }

// The snapshot receives the original pieces and FData goes on with the copy, as CopyTo arranges
// it.
void TBlob::SaveToRollback() {
  if (!FNeedRollback) throw Exception(u"Blob must be in cached mode");
  FRollback = CreateBlobData();
  FData->CopyTo(*FRollback);
}

// Must run before a change is made. Only the first change takes a snapshot; later ones keep it
// until Commit or Cancel removes it.
void TBlob::rollbackWhenDue() {
  if (FNeedRollback && FRollback == nullptr) SaveToRollback();
}

Cardinal TBlob::GetSize() { return FData->GetSize(); }

void TBlob::SetSize(Cardinal Value) { FData->SetSize(Value); }

void TBlob::SetIsUnicode(bool Value) {
  if (Value == FIsUnicode) return;
  if (GetSize() > 0) throw Exception(u"Cannot change IsUnicode if Size > 0");
  FIsUnicode = Value;
}

Integer TBlob::GetSizeAnsi() {
  VELMORA_ASSERT(FIsUnicode, u"GetSizeAnsi of an 8-bit blob");
  return FData->GetSizeAnsi();
}

Integer TBlob::GetSizeUni() {
  VELMORA_ASSERT(!FIsUnicode, u"GetSizeUni of a UTF-16 blob");
  return FData->GetSizeUni();
}

Cardinal TBlob::Read(Cardinal Position, Cardinal Count, void* Dest) {
  CheckValid();
  CheckValue();
  return FData->Read(Position, Count, Dest);
}

void TBlob::Write(Cardinal Position, Cardinal Count, const void* Source) {
  CheckValid();
  rollbackWhenDue();
  FData->Write(Position, Count, Source);
}

void TBlob::Clear() {
  // A blob that is already null has nothing worth a snapshot; at most an empty piece is left to
  // free.
  if (FData->IsNull()) {
    if (FData->FirstPiece() != nullptr) FData->Clear();
    return;
  }
  rollbackWhenDue();
  FData->Clear();
}

void TBlob::Truncate(Cardinal NewSize) {
  rollbackWhenDue();
  FData->Truncate(NewSize);
}

void TBlob::Defrag(Integer MinPieceSize) { FData->Defrag(MinPieceSize); }

// Replaces the content, reading from the start of the stream. If the stream delivers nothing, the
// blob stays null because Write is never reached.
void TBlob::LoadFromStream(TStream& Stream) {
  Clear();
  if (Stream.Size() != 0) Stream.Seek(Int64{0}, TSeekOrigin::soBeginning);
  std::vector<Byte> chunk(static_cast<std::size_t>(PieceSize()));
  Cardinal position = 0;
  for (;;) {
    const Integer read = Stream.Read(chunk.data(), static_cast<Integer>(chunk.size()));
    if (read <= 0) break;
    Write(position, static_cast<Cardinal>(read), chunk.data());
    position += static_cast<Cardinal>(read);
  }
}

void TBlob::SaveToStream(TStream& Stream) {
  Stream.SetSize(0);
  std::vector<Byte> chunk(static_cast<std::size_t>(PieceSize()));
  Cardinal position = 0;
  for (;;) {
    const Cardinal read = Read(position, static_cast<Cardinal>(chunk.size()), chunk.data());
    if (read == 0) break;
    Stream.WriteBuffer(chunk.data(), static_cast<Integer>(read));
    position += read;
  }
}

void TBlob::LoadFromFile(const String& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TBlob::SaveToFile(const String& FileName) {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(stream);
}

void TBlob::Commit() {
  if (FRollback == nullptr) return;
  FRollback->Free();
  FRollback = nullptr;
}

// The snapshot becomes the current data, together with its reference. With FRollback null again,
// the next change takes a new snapshot.
void TBlob::Cancel() {
  if (FRollback == nullptr) return;
  FData->Free();
  FData = FRollback;
  FRollback = nullptr;
}

// The clone shares the data object through SetData rather than copying bytes. With both flags
// false it is an empty blob of the same kind. If FromRollback is set but there is no snapshot, the
// current data is shared.
TBlob* TBlob::Clone(bool FromRollback, bool CloneData) {
  TBlob* result = CreateBlob();
  const bool wasOn = GetUseRollback();
  if (FromRollback) SetUseRollback(true);
  try {
    if (FromRollback || CloneData) result->SetData(FData);
  } catch (...) {
    // Restores the mode that was found, so a blob already reading its rollback stays in that mode.
    if (FromRollback) SetUseRollback(wasOn);
    result->Free();
    throw;
  }
  if (FromRollback) SetUseRollback(wasOn);
  return result;
}

// Copies the bytes, unlike Clone. Clear has to come first because SetIsUnicode refuses a blob that
// has content.
void TBlob::Assign(TBlob& Source) {
  Clear();
  SetIsUnicode(Source.IsUnicode());
  std::vector<Byte> buffer(65536);
  Cardinal position = 0;
  for (;;) {
    const Cardinal read = Source.Read(position, static_cast<Cardinal>(buffer.size()), buffer.data());
    if (read == 0) break;
    Write(position, read, buffer.data());
    position += read;
  }
}

// The blob takes its own reference to Value and drops the one to its old data; the caller keeps
// its own.
void TBlob::SetData(TCRBlobData* Value) {
  if (Value == FData) return;
  VELMORA_ASSERT(!GetUseRollback() && Value != nullptr, u"SetData");
  Value->AddRef();
  FData->Free();
  FData = Value;
}

// A non-null FStoredData marks the mode as on. Calls don't nest: a second true changes nothing and
// a single false ends the mode. Without a snapshot, true has no effect.
void TBlob::SetUseRollback(bool Value) {
  if (Value) {
    if (FRollback == nullptr || FStoredData != nullptr) return;
    FStoredData = FData;
    FData = FRollback;
  } else if (FStoredData != nullptr) {
    FData = FStoredData;
    FStoredData = nullptr;
  }
}

bool TBlob::IsEmpty() {
  CheckValue();
  return FData->IsEmpty();
}

bool TBlob::IsNull() {
  CheckValue();
  return FData->IsNull();
}

void TBlob::Compress() { FData->Compress(); }

void TBlob::AddCR() {
  CheckValid();
  CheckValue();
  rollbackWhenDue();
  if (FIsUnicode)
    FData->AddCRUnicode();
  else
    FData->AddCRString();
}

void TBlob::RemoveCR() {
  CheckValid();
  CheckValue();
  rollbackWhenDue();
  if (FIsUnicode)
    FData->RemoveCRUnicode();
  else
    FData->RemoveCRString();
}

Integer TBlob::TranslatePositionToAnsi(Integer Position) {
  VELMORA_ASSERT(FIsUnicode, u"TranslatePositionToAnsi of an 8-bit blob");
  return FData->TranslatePositionToAnsi(Position);
}

Integer TBlob::TranslatePositionToUni(Integer Position) {
  VELMORA_ASSERT(!FIsUnicode, u"TranslatePositionToUni of a UTF-16 blob");
  return FData->TranslatePositionToUni(Position);
}

TBytes TBlob::AsBytes() {
  TBytes result(GetSize());
  // An empty result must skip the call, since Read takes a count of 0 as a request for everything.
  if (!result.empty()) result.resize(Read(0, static_cast<Cardinal>(result.size()), result.data()));
  return result;
}

// An empty value leaves the blob empty but not null: Clear sets the null flag and the zero-length
// Write resets it.
void TBlob::SetAsBytes(const TBytes& Value) {
  Clear();
  Write(0, static_cast<Cardinal>(Value.size()), Value.data());
}

String TBlob::AsWideString() {
  if (!FIsUnicode) return Encoding::ANSI()->GetWideString(AsBytes());
  // An odd byte count still yields its last character, completed with a zero byte.
  const Cardinal size = GetSize();
  String result((size + 1) / 2, u'\0');
  if (size > 0) Read(0, size, result.data());
  return result;
}

void TBlob::SetAsWideString(const String& Value) {
  if (!FIsUnicode) {
    SetAsBytes(Encoding::ANSI()->GetBytes(Value));
    return;
  }
  Clear();
  Write(0, static_cast<Cardinal>(Value.size() * 2), Value.data());
}

AnsiString TBlob::AsAnsiString() {
  if (FIsUnicode) return StringToAnsi(AsWideString());
  const TBytes bytes = AsBytes();
  return AnsiString(bytes.begin(), bytes.end());
}

void TBlob::SetAsAnsiString(const AnsiString& Value) {
  if (FIsUnicode) {
    SetAsWideString(AnsiToString(Value));
    return;
  }
  Clear();
  Write(0, static_cast<Cardinal>(Value.size()), Value.data());
}

}  // namespace velmora::dac
