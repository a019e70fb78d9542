#include "dac/mysql/MySqlNet.h"

#include <algorithm>
#include <cstring>

#include "dac/core/MemUtils.h"
#include "dac/mysql/MySqlErrors.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Integer;

namespace {

void PutLittleEndian(Byte* target, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) target[i] = static_cast<Byte>(value >> (8 * i));
}

uint64_t GetLittleEndian(const Byte* source, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | source[i];
  return value;
}

void CheckPacketLength(Integer length) {
  if (length > MAX_ALLOWED_PACKET) throw EMySqlException(CR_NET_PACKET_TOO_LARGE);
}

}  // namespace

TMySqlNet::TMySqlNet() : FCompressBuffer(std::make_unique<MemoryStream>(100)) {
  FRows.push_back(std::make_unique<MemoryStream>(NET_STAGING_CAPACITY));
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
  for (auto& row : FRows) row->Close();
  FCompressBuffer->Close();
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
  PutLittleEndian(bytes, value, 2);
  current().Write(bytes, 0, 2);
}

void TMySqlNet::WriteInt24(uint32_t value) {
  Byte bytes[3];
  PutLittleEndian(bytes, value, 3);
  current().Write(bytes, 0, 3);
}

void TMySqlNet::WriteInt32(uint32_t value) {
  Byte bytes[4];
  PutLittleEndian(bytes, value, 4);
  current().Write(bytes, 0, 4);
}

void TMySqlNet::WriteInt64(int64_t value) {
  Byte bytes[8];
  PutLittleEndian(bytes, static_cast<uint64_t>(value), 8);
  current().Write(bytes, 0, 8);
}

void TMySqlNet::WriteBytes(const TBytes& value) { WriteBytes(value.data(), 0, static_cast<Integer>(value.size())); }

void TMySqlNet::WriteBytes(const TBytes& value, Integer offset, Integer count) {
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > value.size())
    throw ArgumentException(u"WriteBytes: range outside the array");
  WriteBytes(value.data(), offset, count);
}

void TMySqlNet::WriteBytes(const void* value, Integer offset, Integer count) {
  if (count > 0) current().Write(value, offset, count);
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
  Byte* buffer = current().GetBuffer().data();
  PutLittleEndian(buffer, static_cast<uint32_t>(length), 3);
  buffer[3] = FPacketNumber++;
}

void TMySqlNet::Send() {
  MemoryStream& row = current();
  if (row.Length() - NET_HEADER_SIZE >= MAX_PACKET_LENGTH) {
    // Too long for one packet: split it like a streamed payload.
    const TBytes payload(row.GetBuffer().begin() + NET_HEADER_SIZE, row.GetBuffer().begin() + row.Length());
    Clear();
    WriteOrSendBytes(payload.data(), 0, static_cast<Integer>(payload.size()));
  }
  if (row.Length() > NET_HEADER_SIZE) {
    writeHeader(row.Length() - NET_HEADER_SIZE);
    transmit(row.GetBuffer().data(), row.Length());
    Clear();
  }
  if (FCompress) FPacketNumber = FComprPacketNumber;
}

void TMySqlNet::SendEmpty() {
  MemoryStream& row = current();
  if (row.Length() == NET_HEADER_SIZE) {
    writeHeader(0);
    transmit(row.GetBuffer().data(), NET_HEADER_SIZE);
  }
  if (FCompress) FPacketNumber = FComprPacketNumber;
}

void TMySqlNet::emitChunk(const Byte* data, Integer count, Integer packetLength) {
  MemoryStream& row = current();
  const Integer fits = std::clamp(NET_STAGING_CAPACITY - row.Length(), 0, count);
  row.SetPosition(row.Length());
  if (fits > 0) row.Write(data, 0, fits);
  if (fits == count) return;
  writeHeader(packetLength);
  transmit(row.GetBuffer().data(), row.Length());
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
    transmit(current().GetBuffer().data(), NET_HEADER_SIZE);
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
  TBytes packet;
  Integer payloadLength = count;
  Integer uncompressedLength = 0;
  if (count > MIN_COMPRESS_LENGTH) {
    CheckCompressorLinked();
    Integer compressedLength = count + count / 5 + 12;
    packet.resize(static_cast<std::size_t>(NET_HEADER_SIZE + COMP_HEADER_SIZE + compressedLength));
    try {
      CompressBlock(packet.data() + NET_HEADER_SIZE + COMP_HEADER_SIZE, compressedLength, data, count);
      payloadLength = compressedLength;
      uncompressedLength = count;
    } catch (const rtl::Exception&) {
      // Data that does not compress goes stored.
    }
  }
  if (uncompressedLength == 0) {
    packet.resize(static_cast<std::size_t>(NET_HEADER_SIZE + COMP_HEADER_SIZE + count));
    std::memcpy(packet.data() + NET_HEADER_SIZE + COMP_HEADER_SIZE, data, static_cast<std::size_t>(count));
  }
  PutLittleEndian(packet.data(), static_cast<uint32_t>(payloadLength), 3);
  packet[3] = FComprPacketNumber++;
  PutLittleEndian(packet.data() + NET_HEADER_SIZE, static_cast<uint32_t>(uncompressedLength), 3);
  writeToVio(packet.data(), NET_HEADER_SIZE + COMP_HEADER_SIZE + payloadLength);
}

void TMySqlNet::raiseLost() const {
  const String lastError = Fvio ? Fvio->LastError() : String();
  throw EMySqlException(CR_SERVER_LOST, lastError);
}

void TMySqlNet::writeToVio(const Byte* data, Integer count) {
  if (!Fvio || Fvio->Write(data, 0, count) != count) raiseLost();
}

void TMySqlNet::readFromVio(Byte* data, Integer count) {
  if (count > 0 && (!Fvio || Fvio->Read(data, 0, count) != count)) raiseLost();
}

// ---- Receiving ----

void TMySqlNet::fillCompressBuffer() {
  MemoryStream& buffer = *FCompressBuffer;
  buffer.SetLength(0);
  buffer.SetPosition(0);
  Integer payloadLength = 0;
  do {
    Byte header[NET_HEADER_SIZE + COMP_HEADER_SIZE];
    readFromVio(header, sizeof header);
    if (header[3] != FPacketNumber)
      throw EMySqlException(ER_NET_PACKETS_OUT_OF_ORDER,
                            rtl::Format(u"ReceiveCompHeader: Net packets out of order: received[%d], expected[%d]",
                                        {static_cast<int>(header[3]), static_cast<int>(FPacketNumber)}));
    ++FPacketNumber;
    FComprPacketNumber = FPacketNumber;
    const auto compressedLength = static_cast<Integer>(GetLittleEndian(header, 3));
    const auto uncompressedLength = static_cast<Integer>(GetLittleEndian(header + NET_HEADER_SIZE, 3));
    const Integer start = buffer.Length();
    CheckPacketLength(start + std::max(compressedLength, uncompressedLength));
    if (uncompressedLength == 0) {
      buffer.SetLength(start + compressedLength);
      readFromVio(buffer.GetBuffer().data() + start, compressedLength);
      payloadLength = compressedLength;
    } else {
      TBytes compressed(static_cast<std::size_t>(compressedLength));
      readFromVio(compressed.data(), compressedLength);
      buffer.SetLength(start + uncompressedLength);
      CheckCompressorLinked();
      Integer produced = uncompressedLength;
      try {
        UncompressBlock(buffer.GetBuffer().data() + start, produced, compressed.data(), compressedLength);
      } catch (const rtl::Exception&) {
        throw EMySqlException(ER_NET_UNCOMPRESS_ERROR);
      }
      if (produced != uncompressedLength) throw EMySqlException(ER_NET_UNCOMPRESS_ERROR);
      payloadLength = uncompressedLength;
    }
  } while (payloadLength == MAX_PACKET_LENGTH);
  buffer.SetPosition(0);
}

void TMySqlNet::readFromNet(Byte* data, Integer count) {
  if (!FCompress) {
    readFromVio(data, count);
    return;
  }
  MemoryStream& buffer = *FCompressBuffer;
  while (count > 0) {
    const Integer available = buffer.Length() - buffer.Position();
    if (available <= 0) {
      fillCompressBuffer();
      continue;
    }
    const Integer take = std::min(available, count);
    std::memcpy(data, buffer.GetBuffer().data() + buffer.Position(), static_cast<std::size_t>(take));
    buffer.SetPosition(buffer.Position() + take);
    data += take;
    count -= take;
  }
}

Integer TMySqlNet::receiveHeader() {
  Byte header[NET_HEADER_SIZE];
  readFromNet(header, NET_HEADER_SIZE);
  if (!FCompress) {
    if (header[3] != FPacketNumber)
      throw EMySqlException(ER_NET_PACKETS_OUT_OF_ORDER,
                            rtl::Format(u"ReceiveHeader: Net packets out of order: received[%d], expected[%d]",
                                        {static_cast<int>(header[3]), static_cast<int>(FPacketNumber)}));
    ++FPacketNumber;
    FComprPacketNumber = FPacketNumber;
  }
  return static_cast<Integer>(GetLittleEndian(header, 3));
}

void TMySqlNet::ReceiveRow() {
  if (FFirstPacket) {
    FFirstPacket = false;
  } else if (++FRowNo >= GetRowCount()) {
    FRowNo = 0;
    FReceivedRowCount = 0;
  }
  MemoryStream& row = current();
  row.SetPosition(0);
  row.SetLength(0);
  Integer length = 0;
  do {
    length = receiveHeader();
    const Integer start = row.Length();
    CheckPacketLength(start + length);
    row.SetLength(start + length);
    readFromNet(row.GetBuffer().data() + start, length);
  } while (length == MAX_PACKET_LENGTH);
  row.SetPosition(0);
  if (row.Length() > 0 && row.GetBuffer()[0] == 0xFF) ReadError();
  ++FReceivedRowCount;
}

Integer TMySqlNet::SkipRow(Byte& firstByte) {
  if (FSkipBuffer.empty()) FSkipBuffer.resize(NET_SKIP_CHUNK);
  bool first = true;
  Integer length = 0;
  do {
    length = receiveHeader();
    Integer left = length;
    while (left > 0) {
      const Integer chunk = std::min(left, NET_SKIP_CHUNK);
      readFromNet(FSkipBuffer.data(), chunk);
      if (first) {
        firstByte = FSkipBuffer[0];
        if (firstByte == 0xFF) {
          MemoryStream& row = current();
          row.SetLength(chunk);
          std::memcpy(row.GetBuffer().data(), FSkipBuffer.data(), static_cast<std::size_t>(chunk));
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
  } while (length == MAX_PACKET_LENGTH);
  return length;
}

// ---- Reading ----

void TMySqlNet::require(Integer count) const {
  if (count < 0 || GetPosition() < 0 || GetLength() - GetPosition() < count) throw EMySqlException(CR_MALFORMED_PACKET);
}

Byte TMySqlNet::ReadByte() {
  require(1);
  MemoryStream& row = current();
  const Byte value = row.GetBuffer()[static_cast<std::size_t>(row.Position())];
  row.SetPosition(row.Position() + 1);
  return value;
}

void TMySqlNet::ReadBytes(void* buffer, Integer offset, Integer count) {
  require(count);
  MemoryStream& row = current();
  if (count > 0)
    std::memcpy(static_cast<Byte*>(buffer) + offset, row.GetBuffer().data() + row.Position(),
                static_cast<std::size_t>(count));
  row.SetPosition(row.Position() + count);
}

uint16_t TMySqlNet::ReadInt16() {
  Byte bytes[2];
  ReadBytes(bytes, 0, 2);
  return static_cast<uint16_t>(GetLittleEndian(bytes, 2));
}

uint32_t TMySqlNet::ReadInt24() {
  Byte bytes[3];
  ReadBytes(bytes, 0, 3);
  return static_cast<uint32_t>(GetLittleEndian(bytes, 3));
}

int32_t TMySqlNet::ReadInt32() {
  Byte bytes[4];
  ReadBytes(bytes, 0, 4);
  return static_cast<int32_t>(GetLittleEndian(bytes, 4));
}

int64_t TMySqlNet::ReadInt64() {
  Byte bytes[8];
  ReadBytes(bytes, 0, 8);
  return static_cast<int64_t>(GetLittleEndian(bytes, 8));
}

AnsiString TMySqlNet::ReadString() {
  MemoryStream& row = current();
  const Byte* data = row.GetBuffer().data();
  const Integer start = std::clamp(row.Position(), 0, row.Length());
  Integer end = start;
  while (end < row.Length() && data[end] != 0) ++end;
  AnsiString value(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(end - start));
  row.SetPosition(end < row.Length() ? end + 1 : row.Length());
  return value;
}

AnsiString TMySqlNet::ReadString(Integer length) {
  require(length);
  MemoryStream& row = current();
  AnsiString value(reinterpret_cast<const char*>(row.GetBuffer().data() + row.Position()),
                   static_cast<std::size_t>(length));
  row.SetPosition(row.Position() + length);
  return value;
}

int64_t TMySqlNet::ReadFieldLength() {
  const Byte first = ReadByte();
  if (first <= 250) return first;
  switch (first) {
    case 251: return -1;
    case 252: return ReadInt16();
    case 253: return ReadInt24();
    case 254: return ReadInt64();
    default: throw ArgumentException(u"Invalid field length");
  }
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
  MemoryStream& row = current();
  if (row.Length() == 0) return ptUnknown;
  switch (row.GetBuffer()[0]) {
    case 0x00: return ptOK;
    case 0x01: return ptAuthMoreData;
    case 0xFE:
      if (isConnectionPhase && row.Length() == 1) return ptOldAuthSwitchRequest;
      return row.Length() > 8 ? ptAuthSwitchResponse : ptEOF;
    case 0xFF: return ptERR;
    default: return ptUnknown;
  }
}

Byte* TMySqlNet::GetRow() { return current().GetBuffer().data(); }
Integer TMySqlNet::GetLength() const { return current().Length(); }
void TMySqlNet::SetLength(Integer value) { current().SetLength(value); }
Integer TMySqlNet::GetPosition() const { return current().Position(); }
void TMySqlNet::SetPosition(Integer value) { current().SetPosition(value); }

Byte* TMySqlNet::GetRows(Integer index) {
  VELMORA_ASSERT(index >= 0 && index < GetRowCount(), u"Row index outside the ring");
  if (index >= FReceivedRowCount) throw ArgumentException(u"Invalid record number");
  return FRows[static_cast<std::size_t>(index)]->GetBuffer().data();
}

Integer TMySqlNet::GetRowLength(Integer index) {
  GetRows(index);
  return FRows[static_cast<std::size_t>(index)]->Length();
}

void TMySqlNet::SetRowCount(Integer value) {
  if (value <= 0) throw ArgumentException(u"Invalid row count");
  const auto count = static_cast<std::size_t>(value);
  if (FRows.size() > count) FRows.resize(count);
  while (FRows.size() < count) FRows.push_back(std::make_unique<MemoryStream>(0));
  FRowNo = 0;
  FReceivedRowCount = 0;
  FFirstPacket = true;
}

void TMySqlNet::SetEof() {
  if (FReceivedRowCount > 0) --FReceivedRowCount;
}

}  // namespace velmora::dac
