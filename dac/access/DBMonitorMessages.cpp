// Message fields in wire order, and the buffered socket writer.
#include "dac/access/DBMonitorMessages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dac/net/CRVioTcp.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Ticks.h"

namespace velmora::dac {

namespace {

// Parameters: Integer count, then per parameter Name, DataType, ParamType, Value.
void writeParams(TMessagePacker& Packer, const TMsgSQLParams& Params) {
  // The count is written even for an empty list, since readParams needs it to know how many groups
  // of four strings follow.
  Packer.WriteInteger(static_cast<Integer>(Params.size()));
  for (const TMsgSQLParam& param : Params) {
    Packer.WriteString(param.Name);
    Packer.WriteString(param.DataType);
    Packer.WriteString(param.ParamType);
    Packer.WriteString(param.Value);
  }
}

// A count read from the wire; a negative one is corrupt input, not an empty list.
std::size_t readCount(TMessageUnPacker& Packer) {
  const Integer count = Packer.ReadInteger();
  if (count < 0) throw rtl::Exception(u"Invalid monitor message: negative count");
  return static_cast<std::size_t>(count);
}

// Reads back what writeParams wrote. The count is read once, when the loop starts, and elements
// are added one by one, so a huge count in corrupt input reserves no memory up front.
TMsgSQLParams readParams(TMessageUnPacker& Packer) {
  TMsgSQLParams params;
  for (std::size_t i = readCount(Packer); i > 0; --i) {
    TMsgSQLParam param;
    param.Name = Packer.ReadString();
    param.DataType = Packer.ReadString();
    param.ParamType = Packer.ReadString();
    param.Value = Packer.ReadString();
    params.push_back(std::move(param));
  }
  return params;
}

}  // namespace

// ProcessId.
void TMonitorMessage::Write(TMessagePacker& Packer) const { Packer.WriteInteger(ProcessId); }
void TMonitorMessage::Read(TMessageUnPacker& Packer) { ProcessId = Packer.ReadInteger(); }

// ProcessId, EventType, Description.
void TEventMessage::Write(TMessagePacker& Packer) const {
  TMonitorMessage::Write(Packer);
  Packer.WriteInteger(EventType);
  Packer.WriteString(Description);
}

// Base fields come first on both sides. Nothing on the wire marks where a field ends, so a field
// added or moved in a Write must change in the matching Read too.
void TEventMessage::Read(TMessageUnPacker& Packer) {
  TMonitorMessage::Read(Packer);
  EventType = Packer.ReadInteger();
  Description = Packer.ReadString();
}

// Event fields, ExeName.
void TStartupMessage::Write(TMessagePacker& Packer) const {
  TEventMessage::Write(Packer);
  Packer.WriteString(ExeName);
}

void TStartupMessage::Read(TMessageUnPacker& Packer) {
  TEventMessage::Read(Packer);
  ExeName = Packer.ReadString();
}

// Event fields, EventID, StartTime, the object's and its parent's ID, name, type and type
// name, SQL, parameters, call-stack count and entries.
void TEventStartMessage::Write(TMessagePacker& Packer) const {
  TEventMessage::Write(Packer);
  Packer.WriteInteger(EventID);
  // The cast keeps all 32 bits and ReadCardinal gets them back: 3000000000 goes out as B2 D0 5E
  // 00, the same bytes as the Integer -1294967296.
  Packer.WriteInteger(static_cast<Integer>(StartTime));
  Packer.WriteInteger(ObjectID);
  Packer.WriteString(ObjectName);
  Packer.WriteInteger(ObjectType);
  Packer.WriteString(ObjectTypeName);
  Packer.WriteInteger(ParentID);
  Packer.WriteString(ParentName);
  Packer.WriteInteger(ParentType);
  Packer.WriteString(ParentTypeName);
  Packer.WriteString(SQL);
  writeParams(Packer, Params);
  Packer.WriteInteger(static_cast<Integer>(CallStack.size()));
  for (const String& entry : CallStack) Packer.WriteString(entry);
}

void TEventStartMessage::Read(TMessageUnPacker& Packer) {
  TEventMessage::Read(Packer);
  EventID = Packer.ReadInteger();
  StartTime = Packer.ReadCardinal();
  ObjectID = Packer.ReadInteger();
  ObjectName = Packer.ReadString();
  ObjectType = Packer.ReadInteger();
  ObjectTypeName = Packer.ReadString();
  ParentID = Packer.ReadInteger();
  ParentName = Packer.ReadString();
  ParentType = Packer.ReadInteger();
  ParentTypeName = Packer.ReadString();
  SQL = Packer.ReadString();
  Params = readParams(Packer);
  // Entries are appended below, so those of an earlier Read into the same object must go first;
  // Params is assigned whole and needs no such step.
  CallStack.clear();
  for (std::size_t i = readCount(Packer); i > 0; --i) CallStack.push_back(Packer.ReadString());
}

// Event fields, EventID, EndTime, Failed (0 or 1), ErrorText, parameters, RowsAffected.
void TEventEndMessage::Write(TMessagePacker& Packer) const {
  TEventMessage::Write(Packer);
  Packer.WriteInteger(EventID);
  Packer.WriteInteger(static_cast<Integer>(EndTime));
  Packer.WriteInteger(Failed ? 1 : 0);
  Packer.WriteString(ErrorText);
  writeParams(Packer, Params);
  Packer.WriteInteger(RowsAffected);
}

void TEventEndMessage::Read(TMessageUnPacker& Packer) {
  TEventMessage::Read(Packer);
  EventID = Packer.ReadInteger();
  EndTime = Packer.ReadCardinal();
  Failed = Packer.ReadInteger() != 0;
  ErrorText = Packer.ReadString();
  Params = readParams(Packer);
  RowsAffected = Packer.ReadInteger();
}

TSocketMessagePacker::TSocketMessagePacker()
    : FVioTcp(std::make_unique<TCRVioTcp>(nullptr, String(), String(), 0, ivIPv4)),
      FBuffer(kInitialBufferSize) {}

// Defined here because the header only declares TCRVioTcp, and the unique_ptr needs the complete
// type to delete it.
TSocketMessagePacker::~TSocketMessagePacker() = default;

namespace {
// Whole seconds, rounded up, and at least one: a time-out of 0 would mean no limit.
Integer atLeastOneSecond(Cardinal milliseconds) {
  // For example, 1500 gives 1 + 1 = 2, 5000 gives 5, and 0 is raised to 1.
  return static_cast<Integer>(std::max<Cardinal>(1, std::min<Cardinal>(milliseconds, 2000000000u) / 1000 +
                                                        (milliseconds % 1000 != 0 ? 1 : 0)));
}
}  // namespace

// The back-off applies only after a failed attempt; losing an established connection allows a new
// attempt at once. With the default of 5000, a call 3000 ms after a failure returns false without
// touching the socket.
bool TSocketMessagePacker::Open() {
  if (FLastConnectFailed && rtl::GetTickCount() - FLastConnectTime < FReconnectTimeout) return false;
  FVioTcp->SetHost(FHost.empty() ? String(u"localhost") : FHost);
  FVioTcp->SetPort(FPort == 0 ? 1000 : FPort);
  FVioTcp->SetConnectionTimeout(atLeastOneSecond(FReconnectTimeout));
  // Runs for a false result and for an exception alike. The time is taken after the attempt, so a
  // slow failure does not use up the back-off period.
  const auto failed = [this] {
    FVioTcp->Close();
    FLastConnectFailed = true;
    FLastConnectTime = rtl::GetTickCount();
  };
  try {
    if (FVioTcp->TryConnect()) {
      FVioTcp->SetSendTimeout(atLeastOneSecond(FSendTimeout));
      FLastConnectFailed = false;
      return true;
    }
  } catch (...) {
    failed();
    throw;
  }
  failed();
  return false;
}

void TSocketMessagePacker::Close() { FVioTcp->Close(); }

bool TSocketMessagePacker::IsActive() { return FVioTcp->Connected(); }

bool TSocketMessagePacker::CheckActive() {
  if (!IsActive()) return false;
  try {
    ClearBuffer();
    WriteInteger(kKeepAliveMessageType);
    Flush();
  } catch (const SocketException&) {
    Close();
  }
  return IsActive();
}

void TSocketMessagePacker::WriteMessage(const TMonitorMessage& Msg) {
  try {
    // A Write that raised something other than SocketException leaves its bytes in the buffer;
    // without this they would go out in front of the next message.
    ClearBuffer();
    WriteInteger(Msg.MessageType());
    Msg.Write(*this);
    Flush();
  } catch (const SocketException&) {
    // The monitor went away: the next message reconnects.
    Close();
  }
}

void TSocketMessagePacker::Flush() {
  const Integer used = FBufferOffset;
  // Reset before the write, so bytes that fail to go out are dropped and not sent again by a later
  // Flush.
  FBufferOffset = 0;
  if (used == 0) return;
  if (FVioTcp->Write(FBuffer.data(), 0, used) != used) throw SocketException(FVioTcp->LastError());
}

// Grows the buffer first and sends only when growth is not enough. With 1022 of 1024 bytes used, a
// request for 4 doubles the buffer to 2048; with 32766 of 32768 used, it flushes and starts again
// at offset 0. ACount must not exceed kMaxBufferSize, as no check follows the flush.
void TSocketMessagePacker::CheckAndRealloc(Integer ACount) {
  const auto size = static_cast<Integer>(FBuffer.size());
  if (size - FBufferOffset >= ACount) return;
  if (size < kMaxBufferSize)
    FBuffer.resize(static_cast<std::size_t>(std::min(kMaxBufferSize, std::max(FBufferOffset + ACount, size * 2))));
  if (static_cast<Integer>(FBuffer.size()) - FBufferOffset < ACount) Flush();
}

void TSocketMessagePacker::WriteByte(Byte Value) {
  CheckAndRealloc(1);
  FBuffer[static_cast<std::size_t>(FBufferOffset++)] = Value;
}

void TSocketMessagePacker::WriteInteger(Integer Value) {
  CheckAndRealloc(4);
  const auto bits = static_cast<Cardinal>(Value);
  for (int shift = 24; shift >= 0; shift -= 8)
    FBuffer[static_cast<std::size_t>(FBufferOffset++)] = static_cast<Byte>(bits >> shift);
}

void TSocketMessagePacker::WriteString(const String& Value) {
  const std::string utf8 = rtl::StringToUTF8(Value);
  WriteInteger(static_cast<Integer>(utf8.size()));
  std::size_t written = 0;
  while (written < utf8.size()) {
    // Asking for one byte is enough: a full buffer either grows or is flushed, and the next piece
    // fills whatever room there is. Starting from an empty buffer, 40000 bytes of text and their
    // count make 40004; the first 32768 are flushed and 7236 stay for the next Flush.
    if (FBufferOffset == static_cast<Integer>(FBuffer.size())) CheckAndRealloc(1);
    const std::size_t piece =
        std::min(utf8.size() - written, FBuffer.size() - static_cast<std::size_t>(FBufferOffset));
    std::memcpy(FBuffer.data() + FBufferOffset, utf8.data() + written, piece);
    FBufferOffset += static_cast<Integer>(piece);
    written += piece;
  }
}

}  // namespace velmora::dac
