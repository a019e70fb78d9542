// Blob content held compressed in one piece.

#include <cstring>

#include "dac/core/MemData.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// These bytes at the start of a piece are the mark by which compressed content is recognised.
// Stored content stops being recognised if they change.
constexpr Byte kSignature[16] = {0x39, 0x8C, 0x9D, 0xF1, 0x58, 0x55, 0x49, 0x38,
                                 0xA6, 0x52, 0x87, 0xCE, 0xE0, 0xC6, 0xDA, 0x7E};
// 16 bytes of signature and 4 bytes of uncompressed size; the compressed stream follows.
constexpr Integer kHeaderSize = 20;
// Content this small is never worth compressing.
constexpr Cardinal kMinCompressSize = 50;

// Reads the lowest byte first, whatever the alignment of the address: 2C 01 00 00 gives 300.
// writeSize must keep the same order.
Integer readSize(const Byte* at) {
  return static_cast<Integer>(Cardinal{at[0]} | Cardinal{at[1]} << 8 | Cardinal{at[2]} << 16 | Cardinal{at[3]} << 24);
}

void writeSize(Byte* at, Integer value) {
  const auto bits = static_cast<Cardinal>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<Byte>(bits >> (8 * i));
}

}  // namespace

// No flag holds the state; it is read from the first piece each time. The test of Used comes first
// so that memcmp stays within filled bytes.
bool TCompressedBlobData::IsCompressed() const {
  const PPieceHeader piece = FirstPiece();
  return piece != nullptr && piece->Used > kHeaderSize && std::memcmp(PieceData(piece), kSignature, 16) == 0;
}

Integer TCompressedBlobData::UnCompressedSize() const {
  VELMORA_ASSERT(IsCompressed(), u"Blob is not compressed");
  return readSize(PieceData(FirstPiece()) + 16);
}

// Callers see the size of the content, not of its compressed form. A stored 0 cannot come from
// CompressFrom, which keeps a result only if it is smaller than the source although it includes
// the 20-byte header.
Cardinal TCompressedBlobData::GetSize() {
  if (!IsCompressed()) return TCRBlobData::GetSize();
  const Integer size = UnCompressedSize();
  VELMORA_ASSERT(size != 0, u"Compressed blob of size 0");
  return static_cast<Cardinal>(size);
}

Cardinal TCompressedBlobData::GetCompressedSize() {
  if (!IsCompressed()) throw Exception(u"Blob is not compressed");
  return static_cast<Cardinal>(GetDataSize());
}

void TCompressedBlobData::SetSize(Cardinal Value) {
  if (IsCompressed()) VELMORA_ASSERT(Value == 0 || Value == GetSize(), u"Size of compressed blob changed");
  TCRBlobData::SetSize(Value);
}

void TCompressedBlobData::Truncate(Cardinal NewSize) {
  // NewSize counts content bytes, so the content has to be plain before it is cut. For 0 there is
  // nothing to keep and unpacking is spared.
  if (NewSize != 0) SetCompressed(false);
  TCRBlobData::Truncate(NewSize);
}

// Replaces the content by a compressed form of Source, or returns false and leaves the blob as it
// was. Source may lie in the blob's own first piece, as it does when SetCompressed calls, so that
// piece is freed only after compression.
bool TCompressedBlobData::CompressFrom(const void* Source, Integer Count) {
  CheckCompressorLinked();
  PPieceHeader piece = nullptr;
  // Leaves room for output that grows: for 1000 bytes it asks for 1232, of which 20 go to the
  // header.
  AllocPiece(piece, Count + Count / 5 + 32);
  Integer compressed = piece->Size - kHeaderSize;
  bool shrank = false;
  try {
    CompressBlock(PieceData(piece) + kHeaderSize, compressed, Source, Count);
    piece->Used = compressed + kHeaderSize;
    // The header counts too: 100 bytes packed into 85 make 105 and are dropped, packed into 79
    // they make 99 and are kept.
    shrank = piece->Used < Count;
  } catch (const std::exception&) {
    // A compressor failure only means the content stays as it is.
    shrank = false;
  }
  if (!shrank) {
    FreePiece(piece);
    return false;
  }
  std::memcpy(PieceData(piece), kSignature, 16);
  writeSize(PieceData(piece) + 16, Count);
  CompressPiece(piece);
  // Only one piece is replaced, so callers must bring the content down to at most one:
  // SetCompressed defragments, Write truncates.
  if (FirstPiece() != nullptr) FreePiece(FirstPiece());
  AppendPiece(piece);
  return true;
}

// DestLen passes in the room at Dest and comes back as the number of bytes produced. Callers
// compare it with the size in the header.
void TCompressedBlobData::UncompressTo(void* Dest, Integer& DestLen) {
  VELMORA_ASSERT(FirstPiece() != nullptr, u"Compressed blob without piece");
  // The stream must lie in one block for UncompressBlock, so the pieces are joined before the
  // first one is fetched.
  Defrag(0);
  const PPieceHeader piece = FirstPiece();
  VELMORA_ASSERT(piece->Next == nullptr, u"Compressed blob in more than one piece");
  if (piece->Used <= kHeaderSize) throw Exception(u"Invalid compressed blob size");
  if (std::memcmp(PieceData(piece), kSignature, 16) != 0) throw Exception(u"Invalid compressed blob header");
  CheckCompressorLinked();
  try {
    UncompressBlock(Dest, DestLen, PieceData(piece) + kHeaderSize, piece->Used - kHeaderSize);
  } catch (const std::exception&) {
    throw Exception(u"Invalid compressed blob data");
  }
}

// True means the request was acted on, not that the form changed: content of up to 50 bytes, or
// content that does not shrink, stays plain. False means there was no content or it already had
// the wanted form.
bool TCompressedBlobData::SetCompressed(bool Value) {
  if (FirstPiece() == nullptr || Value == IsCompressed()) return false;
  if (Value) {
    const Cardinal size = GetSize();
    if (size > kMinCompressSize) {
      Defrag(0);
      CompressFrom(PieceData(FirstPiece()), static_cast<Integer>(size));
    }
    return true;
  }
  const Integer size = UnCompressedSize();
  PPieceHeader piece = nullptr;
  // Unpacking goes to a new piece and the old one is freed at the very end, so a failure leaves
  // the compressed content in place.
  AllocPiece(piece, size);
  try {
    Integer produced = size;
    UncompressTo(PieceData(piece), produced);
    piece->Used = produced;
    // A short or damaged stream must never pass for the content.
    if (produced != size) throw Exception(u"Invalid uncompressed blob size");
  } catch (...) {
    FreePiece(piece);
    throw;
  }
  FreePiece(FirstPiece());
  AppendPiece(piece);
  return true;
}

Cardinal TCompressedBlobData::Read(Cardinal Position, Cardinal Count, void* Dest) {
  if (!IsCompressed()) return TCRBlobData::Read(Position, Count, Dest);
  const Cardinal size = GetSize();
  // A read of the whole content, for which Count may also be 0, unpacks straight into Dest and
  // keeps the blob compressed. Dest then needs room for GetSize() bytes.
  if (Position == 0 && (Count == 0 || Count == size)) {
    Integer produced = static_cast<Integer>(size);
    UncompressTo(Dest, produced);
    if (produced != static_cast<Integer>(size)) throw Exception(u"Invalid uncompressed blob size");
    return size;
  }
  // A partial read unpacks the blob itself, and it stays plain afterwards, so further partial
  // reads need no unpacking.
  SetCompressed(false);
  return TCRBlobData::Read(Position, Count, Dest);
}

void TCompressedBlobData::Write(Cardinal Position, Cardinal Count, const void* Source) {
  if (!IsCompressed()) {
    TCRBlobData::Write(Position, Count, Source);
    return;
  }
  if (Position == 0 && Count == GetSize()) {
    // The old pieces go before Source is read, so Source must not point into them.
    TCRBlobData::Truncate(0);
    SetIsNull(false);
    if (Count > kMinCompressSize && CompressFrom(Source, static_cast<Integer>(Count))) return;
    TCRBlobData::Write(Position, Count, Source);
    return;
  }
  SetCompressed(false);
  TCRBlobData::Write(Position, Count, Source);
}

TCompressedBlob::TCompressedBlob(bool IsUnicode) : TBlob(IsUnicode, new TCompressedBlobData) {}

TCRBlobData* TCompressedBlob::CreateBlobData() { return new TCompressedBlobData; }

// The unchecked cast relies on the constructor and CreateBlobData, which both supply a
// TCompressedBlobData.
TCompressedBlobData& TCompressedBlob::content() const { return static_cast<TCompressedBlobData&>(*GetData()); }

bool TCompressedBlob::Compressed() { return content().IsCompressed(); }

void TCompressedBlob::SetCompressed(bool Value) {
  CheckValid();
  CheckValue();
  content().SetCompressed(Value);
}

Cardinal TCompressedBlob::CompressedSize() { return content().GetCompressedSize(); }

}  // namespace velmora::dac
