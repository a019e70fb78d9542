#pragma once
// Packet framing of the MySQL client/server protocol over one byte-stream transport: staging
// and sending with sequence numbers, splitting at the maximum packet length, compressed
// framing, a ring of received packet buffers, and the protocol's integer and string encodings.

#include <cstdint>
#include <memory>
#include <vector>

#include "dac/core/CLRClasses.h"
#include "dac/mysql/MyCall.h"
#include "dac/net/CRVio.h"

namespace velmora::dac {

// One ring slot or the inflated-input buffer. It grows geometrically and leaves the bytes it
// adds unwritten, so that receiving a chain of full packets costs time linear in its bytes and
// memory close to its length; added bytes are undefined until written.
class TMyPacketBuffer {
 public:
  explicit TMyPacketBuffer(rtl::Integer capacity);
  ~TMyPacketBuffer();
  TMyPacketBuffer(const TMyPacketBuffer&) = delete;
  TMyPacketBuffer& operator=(const TMyPacketBuffer&) = delete;

  rtl::Byte* Data() { return data_; }
  const rtl::Byte* Data() const { return data_; }
  rtl::Integer Length() const { return length_; }
  void SetLength(rtl::Integer value);
  // May lie past the length; reads there find nothing left.
  rtl::Integer Position() const { return position_; }
  void SetPosition(rtl::Integer value) { position_ = value; }
  rtl::Integer Capacity() const { return capacity_; }
  // At the position; the length follows when the write passes it.
  void Write(const void* bytes, rtl::Integer count);
  void WriteByte(rtl::Byte value) { Write(&value, 1); }
  // Frees the memory; length and position stay.
  void Release();

 private:
  void reserve(rtl::Integer needed);

  rtl::Byte* data_ = nullptr;
  rtl::Integer length_ = 0;
  rtl::Integer position_ = 0;
  rtl::Integer capacity_ = 0;
};

enum TMyPacketType { ptOK, ptAuthMoreData, ptOldAuthSwitchRequest, ptAuthSwitchResponse, ptEOF, ptERR, ptUnknown };

class TMySqlNet {
 public:
  TMySqlNet();
  ~TMySqlNet();
  TMySqlNet(const TMySqlNet&) = delete;
  TMySqlNet& operator=(const TMySqlNet&) = delete;

  TCRVio* vio() const { return Fvio.get(); }
  // Takes ownership; the previous transport is freed.
  void Setvio(std::unique_ptr<TCRVio> vio);
  // Releases every buffer and frees the transport.
  void Close();

  bool IsUTF8() const { return FIsUTF8; }
  void SetIsUTF8(bool value) { FIsUTF8 = value; }
  bool SkipUTF8Check() const { return FSkipUTF8Check; }
  void SetSkipUTF8Check(bool value) { FSkipUTF8Check = value; }
  bool Compress() const { return FCompress; }
  void SetCompress(bool value) { FCompress = value; }

  // Staging and sending.
  void NewCommand();
  void Clear();
  void WriteByte(rtl::Byte value);
  void WriteBool(bool value) { WriteByte(value ? 1 : 0); }
  void WriteInt16(uint16_t value);
  void WriteInt24(uint32_t value);
  void WriteInt32(uint32_t value);
  void WriteInt64(int64_t value);
  void WriteBytes(const TBytes& value);
  void WriteBytes(const TBytes& value, rtl::Integer offset, rtl::Integer count);
  void WriteBytes(const void* value, rtl::Integer offset, rtl::Integer count);
  // The text in the ANSI code page and a zero byte.
  void WriteString(const String& value);
  // 8-bit text as it is and a zero byte.
  void WriteString(const AnsiString& value);
  void WriteFieldLength(int64_t value);
  void Fill(rtl::Byte value, rtl::Integer count);
  // Streams payloads of the maximum packet length and more straight from the caller's buffer.
  void WriteOrSendBytes(const void* buffer, rtl::Integer offset, rtl::Integer count);
  void Send();
  void SendEmpty();

  // Receiving. A logical packet that would pass MAX_ALLOWED_PACKET raises 2020 before the
  // physical packet or compressed frame that passes it is read.
  void ReceiveRow();
  // Discards one logical packet; gives the payload length of its last physical packet. A packet
  // of at most 8 bytes (an end-of-data packet) is left in the current slot at position 0.
  rtl::Integer SkipRow(rtl::Byte& firstByte);

  // Reading the current packet; a read past its end, and anything else that does not parse,
  // raises 2027.
  rtl::Byte ReadByte();
  uint16_t ReadInt16();
  uint16_t ReadUInt16() { return ReadInt16(); }
  uint32_t ReadInt24();
  int32_t ReadInt32();
  int64_t ReadInt64();
  void ReadBytes(void* buffer, rtl::Integer offset, rtl::Integer count);
  AnsiString ReadString();
  AnsiString ReadString(rtl::Integer length);
  // -1 stands for NULL.
  int64_t ReadFieldLength();
  // The 8-byte form as the full unsigned value, for counters; NULL reads as 0.
  uint64_t ReadUnsignedFieldLength();
  // Raises the server error when the packet at the position is an error packet.
  void ReadError();
  TMyPacketType GetPacketType(bool isConnectionPhase);

  rtl::Byte* GetRow() { return current().Data(); }
  rtl::Integer GetLength() const { return current().Length(); }
  void SetLength(rtl::Integer value);
  rtl::Integer GetPosition() const;
  void SetPosition(rtl::Integer value);
  // Bytes between the position and the end of the current packet.
  rtl::Integer Remaining() const { return GetLength() - GetPosition(); }
  rtl::Byte* GetRows(rtl::Integer index);
  rtl::Integer GetRowLength(rtl::Integer index);
  rtl::Integer GetRowCount() const { return static_cast<rtl::Integer>(FRows.size()); }
  void SetRowCount(rtl::Integer value);
  rtl::Integer ReceivedRowCount() const { return FReceivedRowCount; }
  rtl::Integer RowNo() const { return FRowNo; }
  // The end-of-data packet is not a row.
  void SetEof();

  rtl::Byte PacketNumber() const { return FPacketNumber; }

 private:
  TMyPacketBuffer& current() { return *FRows[static_cast<std::size_t>(FRowNo)]; }
  const TMyPacketBuffer& current() const { return *FRows[static_cast<std::size_t>(FRowNo)]; }
  void require(rtl::Integer count) const;
  void writeHeader(rtl::Integer length);
  void emitChunk(const rtl::Byte* data, rtl::Integer count, rtl::Integer packetLength);
  void transmit(const rtl::Byte* data, rtl::Integer count);
  void transmitCompressed(const rtl::Byte* data, rtl::Integer count);
  void writeToVio(const rtl::Byte* data, rtl::Integer count);
  void readFromVio(rtl::Byte* data, rtl::Integer count);
  void readFromNet(rtl::Byte* data, rtl::Integer count);
  void fillCompressBuffer();
  // A received sequence number must be the expected one (else 1156, naming the reader);
  // both counters then move on.
  void acceptSequence(rtl::Byte received, const char16_t* reader);
  rtl::Integer receiveHeader();
  bool receiveReadAhead(TMyPacketBuffer& row);
  template <std::size_t Size>
  TUnsignedOfSize<Size> readLittleEndian();
  [[noreturn]] void raiseLost() const;

  std::unique_ptr<TCRVio> Fvio;
  bool FIsUTF8 = false;
  std::vector<std::unique_ptr<TMyPacketBuffer>> FRows;
  rtl::Integer FReceivedRowCount = 0;
  rtl::Integer FRowNo = 0;
  bool FFirstPacket = true;
  bool FSkipUTF8Check = false;
  std::unique_ptr<TMyPacketBuffer> FCompressBuffer;
  TBytes FSkipBuffer;
  // The compressed payload of the frame being inflated, kept between frames.
  TBytes FCompressedFrame;
  rtl::Byte FPacketNumber = 0;
  rtl::Byte FComprPacketNumber = 0;
  bool FCompress = false;
};

}  // namespace velmora::dac
