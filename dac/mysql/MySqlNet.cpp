#include "dac/mysql/MySqlNet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

#include "dac/core/MemUtils.h"
#include "dac/mysql/MySqlErrors.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Integer;

namespace {

void CheckPacketLength(Integer length) {
  if (length > MAX_ALLOWED_PACKET) throw EMySqlException(CR_NET_PACKET_TOO_LARGE);
}

// End-of-data and other status packets; SkipRow keeps one this short for the caller to read.
constexpr Integer kShortPacketLength = 8;

std::span<const Byte> BytesOf(const Byte* data, Integer count) { return {data, static_cast<std::size_t>(count)}; }

}  // namespace

// ---- Packet buffers ----

TMyPacketBuffer::TMyPacketBuffer(Integer capacity) { reserve(capacity); }

TMyPacketBuffer::~TMyPacketBuffer() { std::free(data_); }

void TMyPacketBuffer::reserve(Integer needed) {
  if (needed <= capacity_) return;
  // Received packets never pass the packet cap, so growth stops there unless a write needs more.
  const Integer grown = capacity_ <= MAX_ALLOWED_PACKET / 3 * 2 ? capacity_ + capacity_ / 2 : MAX_ALLOWED_PACKET;
  const Integer capacity = std::max(needed, grown);
  // realloc moves large blocks by remapping pages, neither copying nor clearing them.
  auto* data = static_cast<Byte*>(std::realloc(data_, static_cast<std::size_t>(capacity)));
  if (data == nullptr) throw std::bad_alloc();
  data_ = data;
  capacity_ = capacity;
}

void TMyPacketBuffer::SetLength(Integer value) {
  reserve(value);
  length_ = value;
}

void TMyPacketBuffer::Write(const void* bytes, Integer count) {
  if (count <= 0) return;
  reserve(position_ + count);
  std::memcpy(data_ + position_, bytes, static_cast<std::size_t>(count));
  position_ += count;
  length_ = std::max(length_, position_);
}

void TMyPacketBuffer::Release() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
}

// ---- TMySqlNet ----

TMySqlNet::TMySqlNet() : FCompressBuffer(std::make_unique<TMyPacketBuffer>(100)) {
  FRows.push_back(std::make_unique<TMyPacketBuffer>(NET_STAGING_CAPACITY));
}

TMySqlNet::~TMySqlNet() {
  try {
    Close();
  } catch (...) {
    // A transport that fails to close has nothing more to lose.
  }
}

void TMySqlNet::Setvio(std::unique_ptr<TCRVio> vio) { Fvio = std::move(vio); }

void TMySqlNet::Close() {
  for (auto& row : FRows) row->Release();
  FCompressBuffer->Release();
  FCompressedFrame = TBytes();
  FCompressBuffer->SetLength(0);
  FCompressBuffer->SetPosition(0);
  FRowNo = 0;
  FReceivedRowCount = 0;
  if (Fvio) {
    Fvio->Close();
    Fvio.reset();
  }
}

// ---- Staging and sending ----

void TMySqlNet::NewCommand() {
  FPacketNumber = 0;
  FComprPacketNumber = 0;
  Clear();
}

void TMySqlNet::Clear() {
  SetRowCount(1);
  current().SetLength(NET_HEADER_SIZE);
  current().SetPosition(NET_HEADER_SIZE);
}

void TMySqlNet::WriteByte(Byte value) { current().WriteByte(value); }

void TMySqlNet::WriteInt16(uint16_t value) {
  Byte bytes[2];
  WriteLittleEndian<2>(bytes, 0, value);
  current().Write(bytes, 2);
}

void TMySqlNet::WriteInt24(uint32_t value) {
  Byte bytes[3];
  WriteLittleEndian<3>(bytes, 0, value);
  current().Write(bytes, 3);
}

void TMySqlNet::WriteInt32(uint32_t value) {
  Byte bytes[4];
  WriteLittleEndian<4>(bytes, 0, value);
  current().Write(bytes, 4);
}

void TMySqlNet::WriteInt64(int64_t value) {
  Byte bytes[8];
  WriteLittleEndian<8>(bytes, 0, static_cast<uint64_t>(value));
  current().Write(bytes, 8);
}

void TMySqlNet::WriteBytes(const TBytes& value) { WriteBytes(value.data(), 0, static_cast<Integer>(value.size())); }

void TMySqlNet::WriteBytes(const TBytes& value, Integer offset, Integer count) {
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > value.size())
    throw ArgumentException(u"WriteBytes: range outside the array");
  WriteBytes(value.data(), offset, count);
}

void TMySqlNet::WriteBytes(const void* value, Integer offset, Integer count) {
  if (count > 0) current().Write(static_cast<const Byte*>(value) + offset, count);
}

void TMySqlNet::WriteString(const String& value) { WriteString(rtl::StringToAnsi(value)); }

void TMySqlNet::WriteString(const AnsiString& value) {
  WriteBytes(value.data(), 0, static_cast<Integer>(value.size()));
  WriteByte(0);
}

void TMySqlNet::WriteFieldLength(int64_t value) {
  if (value >= 0 && value <= 250) {
    WriteByte(static_cast<Byte>(value));
  } else if (value >= 0 && value <= 0xFFFF) {
    WriteByte(252);
    WriteInt16(static_cast<uint16_t>(value));
  } else if (value >= 0 && value <= 0xFFFFFF) {
    WriteByte(253);
    WriteInt24(static_cast<uint32_t>(value));
  } else {
    WriteByte(254);
    WriteInt64(value);
  }
}

void TMySqlNet::Fill(Byte value, Integer count) {
  for (Integer i = 0; i < count; ++i) WriteByte(value);
}

void TMySqlNet::writeHeader(Integer length) {
  Byte* buffer = current().Data();
  WriteLittleEndian<3>(std::span(buffer, NET_HEADER_SIZE), 0, static_cast<uint32_t>(length));
  buffer[3] = FPacketNumber++;
}

void TMySqlNet::Send() {
  TMyPacketBuffer& row = current();
  if (row.Length() - NET_HEADER_SIZE >= MAX_PACKET_LENGTH) {
    // Too long for one packet: split it like a streamed payload.
    const TBytes payload(row.Data() + NET_HEADER_SIZE, row.Data() + row.Length());
    Clear();
    WriteOrSendBytes(payload.data(), 0, static_cast<Integer>(payload.size()));
  }
  if (row.Length() > NET_HEADER_SIZE) {
    writeHeader(row.Length() - NET_HEADER_SIZE);
    transmit(row.Data(), row.Length());
    Clear();
  }
  if (FCompress) FPacketNumber = FComprPacketNumber;
}

void TMySqlNet::SendEmpty() {
  TMyPacketBuffer& row = current();
  if (row.Length() == NET_HEADER_SIZE) {
    writeHeader(0);
    transmit(row.Data(), NET_HEADER_SIZE);
  }
  if (FCompress) FPacketNumber = FComprPacketNumber;
}

void TMySqlNet::emitChunk(const Byte* data, Integer count, Integer packetLength) {
  TMyPacketBuffer& row = current();
  const Integer fits = std::clamp(NET_STAGING_CAPACITY - row.Length(), 0, count);
  row.SetPosition(row.Length());
  row.Write(data, fits);
  if (fits == count) return;
  writeHeader(packetLength);
  transmit(row.Data(), row.Length());
  Clear();
  // A compressed packet must hold whole plain packets, so the rest goes through the
  // compression step as one piece.
  transmit(data + fits, count - fits);
}

void TMySqlNet::WriteOrSendBytes(const void* buffer, Integer offset, Integer count) {
  const Byte* data = static_cast<const Byte*>(buffer) + offset;
  int64_t total = int64_t{current().Length()} - NET_HEADER_SIZE + count;
  bool emittedFull = false;
  while (total >= MAX_PACKET_LENGTH) {
    const Integer chunk = MAX_PACKET_LENGTH - (current().Length() - NET_HEADER_SIZE);
    emitChunk(data, chunk, MAX_PACKET_LENGTH);
    data += chunk;
    total -= MAX_PACKET_LENGTH;
    emittedFull = true;
  }
  if (total == 0 && emittedFull) {
    // The receiver reads on after a full packet, so an exact multiple ends with an empty one.
    writeHeader(0);
    transmit(current().Data(), NET_HEADER_SIZE);
    return;
  }
  emitChunk(data, static_cast<Integer>(total) - (current().Length() - NET_HEADER_SIZE), static_cast<Integer>(total));
}

void TMySqlNet::transmit(const Byte* data, Integer count) {
  if (!FCompress) {
    writeToVio(data, count);
    return;
  }
  // The compressed header holds 3-byte lengths; a full length would tell the server more follows.
  while (count >= MAX_PACKET_LENGTH) {
    transmitCompressed(data, MAX_PACKET_LENGTH - 1);
    data += MAX_PACKET_LENGTH - 1;
    count -= MAX_PACKET_LENGTH - 1;
  }
  transmitCompressed(data, count);
}

void TMySqlNet::transmitCompressed(const Byte* data, Integer count) {
  constexpr Integer kHeaders = NET_HEADER_SIZE + COMP_HEADER_SIZE;
  TBytes packet;
  Integer payloadLength = count;
  Integer uncompressedLength = 0;
  if (count > MIN_COMPRESS_LENGTH) {
    CheckCompressorLinked();
    Integer compressedLength = count + count / 5 + 12;
    packet.resize(static_cast<std::size_t>(kHeaders + compressedLength));
    // A block that does not fit the room goes stored.
    if (TryCompressBlock(packet.data() + kHeaders, compressedLength, data, count)) {
      payloadLength = compressedLength;
      uncompressedLength = count;
    }
  }
  if (uncompressedLength == 0) {
    packet.resize(static_cast<std::size_t>(kHeaders + count));
    std::memcpy(packet.data() + kHeaders, data, static_cast<std::size_t>(count));
  }
  WriteLittleEndian<3>(packet, 0, static_cast<uint32_t>(payloadLength));
  packet[3] = FComprPacketNumber++;
  WriteLittleEndian<3>(packet, NET_HEADER_SIZE, static_cast<uint32_t>(uncompressedLength));
  writeToVio(packet.data(), kHeaders + payloadLength);
}

void TMySqlNet::raiseLost() const {
  const String lastError = Fvio ? Fvio->LastError() : String();
  throw EMySqlException(CR_SERVER_LOST, lastError);
}

void TMySqlNet::writeToVio(const Byte* data, Integer count) {
  if (!Fvio || Fvio->Write(data, 0, count) != count) raiseLost();
}

void TMySqlNet::readFromVio(Byte* data, Integer count) {
  if (Fvio && Fvio->TakeReadAhead(data, count)) return;
  if (count > 0 && (!Fvio || Fvio->Read(data, 0, count) != count)) raiseLost();
}

// ---- Receiving ----

// Compressed frame: compressed length (3 bytes), sequence number (1), length before
// compression (3; 0: stored as it is), payload. One frame at a time is inflated, so the buffer
// never holds more than one frame's bytes however long a chain of full frames runs.
void TMySqlNet::fillCompressBuffer() {
  TMyPacketBuffer& buffer = *FCompressBuffer;
  buffer.SetLength(0);
  buffer.SetPosition(0);
  Byte header[NET_HEADER_SIZE + COMP_HEADER_SIZE];
  readFromVio(header, sizeof header);
  acceptSequence(header[3], u"ReceiveCompHeader");
  const auto compressedLength = static_cast<Integer>(ReadLittleEndian<3>(header, 0));
  const auto uncompressedLength = static_cast<Integer>(ReadLittleEndian<3>(header, NET_HEADER_SIZE));
  // A frame that carries nothing would let a server keep the reader looping without end.
  if (compressedLength == 0) throw EMySqlException(CR_MALFORMED_PACKET);
  if (uncompressedLength == 0) {
    buffer.SetLength(compressedLength);
    readFromVio(buffer.Data(), compressedLength);
    return;
  }
  FCompressedFrame.resize(static_cast<std::size_t>(compressedLength));
  readFromVio(FCompressedFrame.data(), compressedLength);
  buffer.SetLength(uncompressedLength);
  CheckCompressorLinked();
  Integer produced = uncompressedLength;
  try {
    UncompressBlock(buffer.Data(), produced, FCompressedFrame.data(), compressedLength);
  } catch (const rtl::Exception&) {
    buffer.SetLength(0);
    throw EMySqlException(ER_NET_UNCOMPRESS_ERROR);
  }
  if (produced != uncompressedLength) {
    buffer.SetLength(0);
    throw EMySqlException(ER_NET_UNCOMPRESS_ERROR);
  }
}

void TMySqlNet::readFromNet(Byte* data, Integer count) {
  if (!FCompress) {
    readFromVio(data, count);
    return;
  }
  TMyPacketBuffer& buffer = *FCompressBuffer;
  while (count > 0) {
    const Integer available = buffer.Length() - buffer.Position();
    if (available <= 0) {
      fillCompressBuffer();
      continue;
    }
    const Integer take = std::min(available, count);
    std::memcpy(data, buffer.Data() + buffer.Position(), static_cast<std::size_t>(take));
    buffer.SetPosition(buffer.Position() + take);
    data += take;
    count -= take;
  }
}

void TMySqlNet::acceptSequence(Byte received, const char16_t* reader) {
  if (received != FPacketNumber)
    throw EMySqlException(ER_NET_PACKETS_OUT_OF_ORDER,
                          rtl::Format(String(reader) + u": Net packets out of order: received[%d], expected[%d]",
                                      {static_cast<int>(received), static_cast<int>(FPacketNumber)}));
  ++FPacketNumber;
  FComprPacketNumber = FPacketNumber;
}

Integer TMySqlNet::receiveHeader() {
  Byte header[NET_HEADER_SIZE];
  readFromNet(header, NET_HEADER_SIZE);
  if (!FCompress) acceptSequence(header[3], u"ReceiveHeader");
  return static_cast<Integer>(ReadLittleEndian<3>(header, 0));
}

// A whole packet that lies in the transport's read-ahead, header and all, is taken in one step.
// Anything else (a packet cut short, one of a chain, a wrong sequence number) is left for the
// general path, which reads the same bytes and raises the same errors.
bool TMySqlNet::receiveReadAhead(TMyPacketBuffer& row) {
  if (!Fvio) return false;
  Integer available = 0;
  const Byte* data = Fvio->ReadAhead(available);
  if (available < NET_HEADER_SIZE) return false;
  const auto length = static_cast<Integer>(data[0] | (data[1] << 8) | (data[2] << 16));
  if (length == MAX_PACKET_LENGTH || available - NET_HEADER_SIZE < length || data[3] != FPacketNumber) return false;
  ++FPacketNumber;
  FComprPacketNumber = FPacketNumber;
  row.SetLength(length);
  // An empty packet leaves the buffer without storage, and memcpy must not see a null pointer.
  if (length > 0) std::memcpy(row.Data(), data + NET_HEADER_SIZE, static_cast<std::size_t>(length));
  Fvio->DropReadAhead(NET_HEADER_SIZE + length);
  return true;
}

void TMySqlNet::ReceiveRow() {
  if (FFirstPacket) {
    FFirstPacket = false;
  } else if (++FRowNo >= GetRowCount()) {
    FRowNo = 0;
    FReceivedRowCount = 0;
  }
  TMyPacketBuffer& row = current();
  row.SetPosition(0);
  if (!FCompress && receiveReadAhead(row)) {
    if (row.Length() > 0 && row.Data()[0] == 0xFF) ReadError();
    ++FReceivedRowCount;
    return;
  }
  row.SetLength(0);
  Integer length = 0;
  do {
    length = receiveHeader();
    const Integer start = row.Length();
    CheckPacketLength(start + length);
    row.SetLength(start + length);
    try {
      readFromNet(row.Data() + start, length);
    } catch (...) {
      // Only whole packets count as received; the rest of the buffer was never written.
      row.SetLength(start);
      throw;
    }
  } while (length == MAX_PACKET_LENGTH);
  row.SetPosition(0);
  if (row.Length() > 0 && row.Data()[0] == 0xFF) ReadError();
  ++FReceivedRowCount;
}

Integer TMySqlNet::SkipRow(Byte& firstByte) {
  if (FSkipBuffer.empty()) FSkipBuffer.resize(NET_SKIP_CHUNK);
  bool first = true;
  Integer length = 0;
  Integer packets = 0;
  do {
    length = receiveHeader();
    Integer left = length;
    while (left > 0) {
      const Integer chunk = std::min(left, NET_SKIP_CHUNK);
      readFromNet(FSkipBuffer.data(), chunk);
      if (first) {
        firstByte = FSkipBuffer[0];
        if (firstByte == 0xFF) {
          TMyPacketBuffer& row = current();
          row.SetLength(0);
          row.SetPosition(0);
          row.Write(FSkipBuffer.data(), chunk);
          row.SetPosition(0);
          ReadError();
        }
        first = false;
      }
      left -= chunk;
    }
    if (first && length == 0) {
      firstByte = 0;
      first = false;
    }
    ++packets;
  } while (length == MAX_PACKET_LENGTH);
  if (packets == 1 && length <= kShortPacketLength) {
    TMyPacketBuffer& row = current();
    row.SetLength(0);
    row.SetPosition(0);
    row.Write(FSkipBuffer.data(), length);
    row.SetPosition(0);
  }
  return length;
}

// ---- Reading ----

void TMySqlNet::require(Integer count) const {
  if (count < 0 || GetPosition() < 0 || GetLength() - GetPosition() < count) throw EMySqlException(CR_MALFORMED_PACKET);
}

Byte TMySqlNet::ReadByte() {
  require(1);
  TMyPacketBuffer& row = current();
  const Byte value = row.Data()[row.Position()];
  row.SetPosition(row.Position() + 1);
  return value;
}

void TMySqlNet::ReadBytes(void* buffer, Integer offset, Integer count) {
  require(count);
  TMyPacketBuffer& row = current();
  if (count > 0)
    std::memcpy(static_cast<Byte*>(buffer) + offset, row.Data() + row.Position(),
                static_cast<std::size_t>(count));
  row.SetPosition(row.Position() + count);
}

template <std::size_t Size>
TUnsignedOfSize<Size> TMySqlNet::readLittleEndian() {
  require(Size);
  const auto value = ReadLittleEndian<Size>(BytesOf(GetRow(), GetLength()), static_cast<std::size_t>(GetPosition()));
  SetPosition(GetPosition() + static_cast<Integer>(Size));
  return value;
}

uint16_t TMySqlNet::ReadInt16() { return readLittleEndian<2>(); }
uint32_t TMySqlNet::ReadInt24() { return readLittleEndian<3>(); }
int32_t TMySqlNet::ReadInt32() { return static_cast<int32_t>(readLittleEndian<4>()); }
int64_t TMySqlNet::ReadInt64() { return static_cast<int64_t>(readLittleEndian<8>()); }

AnsiString TMySqlNet::ReadString() {
  TMyPacketBuffer& row = current();
  const Byte* data = row.Data();
  const Integer start = std::clamp(row.Position(), 0, row.Length());
  Integer end = start;
  while (end < row.Length() && data[end] != 0) ++end;
  AnsiString value(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(end - start));
  row.SetPosition(end < row.Length() ? end + 1 : row.Length());
  return value;
}

AnsiString TMySqlNet::ReadString(Integer length) {
  require(length);
  TMyPacketBuffer& row = current();
  AnsiString value(reinterpret_cast<const char*>(row.Data() + row.Position()),
                   static_cast<std::size_t>(length));
  row.SetPosition(row.Position() + length);
  return value;
}

// Length-encoded integer: 0..250 itself; 251 NULL; 252, 253, 254 followed by 2, 3, 8 bytes;
// 255 never starts one.
int64_t TMySqlNet::ReadFieldLength() {
  const Byte first = ReadByte();
  if (first <= 250) return first;
  switch (first) {
    case 251: return -1;
    case 252: return ReadInt16();
    case 253: return ReadInt24();
    case 254: return ReadInt64();
    default: throw EMySqlException(CR_MALFORMED_PACKET);
  }
}

uint64_t TMySqlNet::ReadUnsignedFieldLength() {
  if (Remaining() > 0 && GetRow()[GetPosition()] == 254) {
    ReadByte();
    return readLittleEndian<8>();
  }
  const int64_t value = ReadFieldLength();
  return value < 0 ? 0 : static_cast<uint64_t>(value);
}

void TMySqlNet::ReadError() {
  if (ReadByte() != 0xFF) return;
  const auto code = static_cast<int16_t>(ReadInt16());
  const AnsiString text = ReadString(Remaining());
  const TBytes bytes(text.begin(), text.end());
  const String message = FIsUTF8 && !FSkipUTF8Check ? Encoding::UTF8()->GetString(bytes)
                                                    : Encoding::Default()->GetString(bytes);
  throw EMySqlException(code, true, message);
}

TMyPacketType TMySqlNet::GetPacketType(bool isConnectionPhase) {
  TMyPacketBuffer& row = current();
  if (row.Length() == 0) return ptUnknown;
  switch (row.Data()[0]) {
    case 0x00: return ptOK;
    case 0x01: return ptAuthMoreData;
    case 0xFE:
      if (isConnectionPhase && row.Length() == 1) return ptOldAuthSwitchRequest;
      return row.Length() > 8 ? ptAuthSwitchResponse : ptEOF;
    case 0xFF: return ptERR;
    default: return ptUnknown;
  }
}

void TMySqlNet::SetLength(Integer value) { current().SetLength(value); }
Integer TMySqlNet::GetPosition() const { return current().Position(); }
void TMySqlNet::SetPosition(Integer value) { current().SetPosition(value); }

Byte* TMySqlNet::GetRows(Integer index) {
  VELMORA_ASSERT(index >= 0 && index < GetRowCount(), u"Row index outside the ring");
  if (index >= FReceivedRowCount) throw ArgumentException(u"Invalid record number");
  return FRows[static_cast<std::size_t>(index)]->Data();
}

Integer TMySqlNet::GetRowLength(Integer index) {
  GetRows(index);
  return FRows[static_cast<std::size_t>(index)]->Length();
}

void TMySqlNet::SetRowCount(Integer value) {
  if (value <= 0) throw ArgumentException(u"Invalid row count");
  const auto count = static_cast<std::size_t>(value);
  if (FRows.size() > count) FRows.resize(count);
  while (FRows.size() < count) FRows.push_back(std::make_unique<TMyPacketBuffer>(0));
  FRowNo = 0;
  FReceivedRowCount = 0;
  FFirstPacket = true;
}

void TMySqlNet::SetEof() {
  if (FReceivedRowCount > 0) --FReceivedRowCount;
}

}  // namespace velmora::dac
