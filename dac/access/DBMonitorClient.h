#pragma once
// The process's TCP monitor client: traced threads queue events in a fixed ring of 1001
// slots under one short lock and never wait for the network; one send thread drains the
// ring, connecting with a back-off, and drops what it cannot send.

#include <array>
#include <atomic>
#include <memory>

#include "dac/access/DBMonitorMessages.h"
#include "platform/rtl/Threads.h"

namespace velmora::dac {

class TDBMonitor;

class TEventSendThread : public rtl::TThread {
 public:
  explicit TEventSendThread(TDBMonitor* DBMonitor);
  ~TEventSendThread() override;

  // Signalled when Execute ends.
  rtl::TEvent& EndEvent() { return FEndEvent; }

 protected:
  void Execute() override;

 private:
  TDBMonitor* FDBMonitor;
  rtl::TEvent FEndEvent{true, false};
};

class TDBMonitor : public rtl::TObject {
 public:
  static constexpr Integer kCacheSlots = 1001;

  TDBMonitor();
  // Stops the send thread within seconds: it gets a second to drain the queue, then drops
  // the rest once its connect attempt (limited by ReconnectTimeout) or send (SendTimeout)
  // in progress ends.
  ~TDBMonitor() override;

  // The settings may change while the send thread runs; it reads them under the lock.
  String Caption() const;
  void SetCaption(const String& Value);
  String Host() const;
  void SetHost(const String& Value);
  Integer Port() const;
  void SetPort(Integer Value);
  Integer ReconnectTimeout() const;
  void SetReconnectTimeout(Integer Value);
  Integer SendTimeout() const;
  void SetSendTimeout(Integer Value);

  void Startup();
  void Finish();
  // Issues the event's id (distinct across threads) and queues its start message.
  void SendEventStart(TMonitorEvent& Event);
  // An EventID of 0 stands for the last id issued.
  void SendEventEnd(const TMonitorEvent& Event);
  void SendEvent(TMonitorEvent& Event);
  // Used by the send thread: may open a new connection.
  bool IsMonitorActive();

  // Messages waiting in the ring (at most kCacheSlots - 1).
  Integer QueuedCount() const;

 private:
  friend class TEventSendThread;

  const TStartupMessage& GetStartupMessage();
  // Takes ownership; drops the message when the ring is full.
  void AddEvent(std::unique_ptr<TMonitorMessage> Msg);
  // One pass of the send thread over the queued messages.
  void SendQueued();
  void SendMessage(const TMonitorMessage& Msg);

  std::unique_ptr<TSocketMessagePacker> FPacker;
  String FCaption;
  String FHost;
  Integer FPort = 0;
  Integer FReconnectTimeout = 5000;
  Integer FSendTimeout = 1000;
  std::atomic<Integer> FLastEventID{0};
  std::array<std::unique_ptr<TMonitorMessage>, kCacheSlots> FEventCache;
  // The producers move the tail under the lock; the send thread alone moves the head.
  std::atomic<Integer> FCacheHead{0};
  std::atomic<Integer> FCacheTail{0};
  std::unique_ptr<TStartupMessage> FStartupMessage;
  mutable rtl::TCriticalSection FAddEventLock;
  rtl::TEvent FNewMesEvent{false, false};
  std::unique_ptr<TEventSendThread> FSendThread;
  // Set by the destructor once the send thread had its time to drain: it then stops.
  std::atomic<bool> abandoned_{false};
};

// The process-wide client, made at first use and freed when the program ends.
TDBMonitor* GetDBMonitor();

}  // namespace velmora::dac
