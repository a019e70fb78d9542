#pragma once
// The messages the TCP monitor client sends to an outside monitor program, and their byte
// form: every integer is 32 bits, most significant byte first; a string is its UTF-8 byte
// count followed by the bytes; a message is its Integer message type followed by its fields,
// with no further framing between messages.

#include <memory>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Cardinal;
using rtl::Integer;
using rtl::String;

class TCRVioTcp;

// Message type codes on the wire.
constexpr Integer kEventMessageType = 1;
constexpr Integer kStartupMessageType = 2;
constexpr Integer kEventStartMessageType = 4;
constexpr Integer kEventEndMessageType = 5;
constexpr Integer kKeepAliveMessageType = 6;

// Event type codes (EventType).
constexpr Integer kMonitoringStartedEvent = 0;
constexpr Integer kMonitoringFinishedEvent = 1;

struct TMsgSQLParam {
  String Name;
  String DataType;
  String ParamType;
  String Value;

  bool operator==(const TMsgSQLParam&) const = default;
};
using TMsgSQLParams = std::vector<TMsgSQLParam>;

// One traced event as the monitor component hands it over.
struct TMonitorEvent {
  Cardinal EventID = 0;
  Integer EventType = 0;
  Integer ObjectID = 0;
  String ObjectName;
  Integer ObjectType = 0;
  String ObjectTypeName;
  Integer ParentID = 0;
  String ParentName;
  Integer ParentType = 0;
  String ParentTypeName;
  String Description;
  String SQL;
  TMsgSQLParams Params;
  bool Failed = false;
  String ErrorText;
  Integer RowsAffected = 0;
  std::vector<String> CallStack;
};

class TMessagePacker : public rtl::TObject {
 public:
  virtual void WriteByte(Byte Value) = 0;
  virtual void WriteInteger(Integer Value) = 0;
  virtual void WriteString(const String& Value) = 0;
};

// The reading side of the same format; a reader raises when its input ends early.
class TMessageUnPacker : public rtl::TObject {
 public:
  virtual Byte ReadByte() = 0;
  virtual Integer ReadInteger() = 0;
  virtual Cardinal ReadCardinal() = 0;
  virtual String ReadString() = 0;
};

class TMonitorMessage : public rtl::TObject {
 public:
  virtual Integer MessageType() const = 0;
  // The fields after the message type, in wire order.
  virtual void Write(TMessagePacker& Packer) const;
  virtual void Read(TMessageUnPacker& Packer);

  Integer ProcessId = 0;
};

class TEventMessage : public TMonitorMessage {
 public:
  Integer MessageType() const override { return kEventMessageType; }
  void Write(TMessagePacker& Packer) const override;
  void Read(TMessageUnPacker& Packer) override;

  Integer EventType = 0;
  String Description;
  // Kept by the viewer; not on the wire.
  double TimeStamp = 0;
  Integer Index = 0;
};

class TStartupMessage : public TEventMessage {
 public:
  Integer MessageType() const override { return kStartupMessageType; }
  void Write(TMessagePacker& Packer) const override;
  void Read(TMessageUnPacker& Packer) override;

  String ExeName;
  // Kept by the viewer; not on the wire.
  String Host;
};

class TEventStartMessage : public TEventMessage {
 public:
  Integer MessageType() const override { return kEventStartMessageType; }
  void Write(TMessagePacker& Packer) const override;
  void Read(TMessageUnPacker& Packer) override;

  Integer EventID = 0;
  Cardinal StartTime = 0;
  Integer ObjectID = 0;
  String ObjectName;
  Integer ObjectType = 0;
  String ObjectTypeName;
  Integer ParentID = 0;
  String ParentName;
  Integer ParentType = 0;
  String ParentTypeName;
  String SQL;
  TMsgSQLParams Params;
  std::vector<String> CallStack;
};

class TEventEndMessage : public TEventMessage {
 public:
  Integer MessageType() const override { return kEventEndMessageType; }
  void Write(TMessagePacker& Packer) const override;
  void Read(TMessageUnPacker& Packer) override;

  Integer EventID = 0;
  Cardinal EndTime = 0;
  bool Failed = false;
  String ErrorText;
  TMsgSQLParams Params;
  Integer RowsAffected = 0;
};

// Writes messages to one TCP connection through a buffer of 1024 bytes that grows to at
// most 32768; larger messages stream through it. Nothing here raises into the caller's
// traced operation except WriteMessage's non-socket failures.
class TSocketMessagePacker : public TMessagePacker {
 public:
  static constexpr Integer kInitialBufferSize = 1024;
  static constexpr Integer kMaxBufferSize = 32768;

  TSocketMessagePacker();
  ~TSocketMessagePacker() override;

  const String& Host() const { return FHost; }
  void SetHost(const String& Value) { FHost = Value; }
  Integer Port() const { return FPort; }
  void SetPort(Integer Value) { FPort = Value; }
  Cardinal ReconnectTimeout() const { return FReconnectTimeout; }
  void SetReconnectTimeout(Cardinal Value) { FReconnectTimeout = Value; }
  Cardinal SendTimeout() const { return FSendTimeout; }
  void SetSendTimeout(Cardinal Value) { FSendTimeout = Value; }

  // Connects unless the last attempt failed less than ReconnectTimeout ms ago. The attempt
  // is limited to ReconnectTimeout (at least a second), so an unreachable host never holds
  // the sender for long.
  bool Open();
  void Close();
  bool IsActive();
  // Sends the keep-alive probe; a socket failure closes the connection.
  bool CheckActive();
  // A socket failure closes the connection and is swallowed.
  void WriteMessage(const TMonitorMessage& Msg);
  // Raises SocketException with the transport's last error on a short write.
  void Flush();
  void ClearBuffer() { FBufferOffset = 0; }
  void CheckAndRealloc(Integer ACount);

  void WriteByte(Byte Value) override;
  void WriteInteger(Integer Value) override;
  void WriteString(const String& Value) override;

 private:
  String FHost;
  Integer FPort = 0;
  Cardinal FReconnectTimeout = 5000;
  Cardinal FSendTimeout = 1000;
  std::unique_ptr<TCRVioTcp> FVioTcp;
  Cardinal FLastConnectTime = 0;
  bool FLastConnectFailed = false;
  std::vector<Byte> FBuffer;
  Integer FBufferOffset = 0;
};

}  // namespace velmora::dac
