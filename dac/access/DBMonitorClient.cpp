// Queueing, the send thread and its connection decisions.
#include "dac/access/DBMonitorClient.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/rtl/Format.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Ticks.h"

namespace velmora::dac {

namespace {
// How long destruction lets the send thread drain what is queued (a finish message
// usually) before the thread drops the rest.
constexpr Cardinal kDrainGraceMs = 1000;

// Asked once: a system call per traced event would be most of its cost.
Integer processId() {
  static const Integer id = static_cast<Integer>(::getpid());
  return id;
}

Integer nextSlot(Integer index) { return index == TDBMonitor::kCacheSlots - 1 ? 0 : index + 1; }
}  // namespace

TEventSendThread::TEventSendThread(TDBMonitor* DBMonitor) : FDBMonitor(DBMonitor) {}

TEventSendThread::~TEventSendThread() { TerminateAndWait(); }

void TEventSendThread::Execute() {
  while (!Terminated()) {
    FDBMonitor->FNewMesEvent.WaitFor(rtl::INFINITE);
    FDBMonitor->SendQueued();
  }
  FDBMonitor->FPacker->Close();
  FEndEvent.SetEvent();
}

TDBMonitor::TDBMonitor() : FPacker(std::make_unique<TSocketMessagePacker>()) {}

TDBMonitor::~TDBMonitor() {
  if (FSendThread) {
    FSendThread->Terminate();
    FNewMesEvent.SetEvent();
    // The transport is not closed from here: it is not safe to close while the send
    // thread connects on it. Its connect and send limits bound the remaining wait.
    if (FSendThread->EndEvent().WaitFor(kDrainGraceMs) != rtl::wrSignaled) abandoned_.store(true);
    FSendThread->TerminateAndWait();
    FSendThread.reset();
  }
}

String TDBMonitor::Caption() const {
  std::lock_guard lock(FAddEventLock);
  return FCaption;
}
void TDBMonitor::SetCaption(const String& Value) {
  std::lock_guard lock(FAddEventLock);
  FCaption = Value;
}
String TDBMonitor::Host() const {
  std::lock_guard lock(FAddEventLock);
  return FHost;
}
void TDBMonitor::SetHost(const String& Value) {
  std::lock_guard lock(FAddEventLock);
  FHost = Value;
}
Integer TDBMonitor::Port() const {
  std::lock_guard lock(FAddEventLock);
  return FPort;
}
void TDBMonitor::SetPort(Integer Value) {
  std::lock_guard lock(FAddEventLock);
  FPort = Value;
}
Integer TDBMonitor::ReconnectTimeout() const {
  std::lock_guard lock(FAddEventLock);
  return FReconnectTimeout;
}
void TDBMonitor::SetReconnectTimeout(Integer Value) {
  std::lock_guard lock(FAddEventLock);
  FReconnectTimeout = Value;
}
Integer TDBMonitor::SendTimeout() const {
  std::lock_guard lock(FAddEventLock);
  return FSendTimeout;
}
void TDBMonitor::SetSendTimeout(Integer Value) {
  std::lock_guard lock(FAddEventLock);
  FSendTimeout = Value;
}

// Made once, under the lock, as producers and the send thread both may ask first.
const TStartupMessage& TDBMonitor::GetStartupMessage() {
  std::lock_guard lock(FAddEventLock);
  if (!FStartupMessage) {
    FStartupMessage = std::make_unique<TStartupMessage>();
    FStartupMessage->ProcessId = processId();
    FStartupMessage->EventType = kMonitoringStartedEvent;
    FStartupMessage->Description = rtl::Format(u"%s monitoring is started", {FCaption});
    FStartupMessage->ExeName = rtl::ParamStr(0);
    if (FStartupMessage->ExeName.empty()) FStartupMessage->ExeName = rtl::ExeName();
  }
  return *FStartupMessage;
}

void TDBMonitor::Startup() {
  const TStartupMessage& cached = GetStartupMessage();
  auto message = std::make_unique<TStartupMessage>();
  message->ProcessId = cached.ProcessId;
  message->EventType = cached.EventType;
  message->Description = cached.Description;
  message->ExeName = cached.ExeName;
  AddEvent(std::move(message));
}

void TDBMonitor::Finish() {
  auto message = std::make_unique<TEventMessage>();
  message->ProcessId = processId();
  message->EventType = kMonitoringFinishedEvent;
  message->Description = rtl::Format(u"%s monitoring is finished", {Caption()});
  AddEvent(std::move(message));
}

void TDBMonitor::SendEventStart(TMonitorEvent& Event) {
  Event.EventID = static_cast<Cardinal>(rtl::InterlockedIncrement(FLastEventID));
  auto message = std::make_unique<TEventStartMessage>();
  message->ProcessId = processId();
  message->EventType = Event.EventType;
  message->Description = Event.Description;
  message->StartTime = rtl::GetTickCount();
  message->EventID = static_cast<Integer>(Event.EventID);
  message->ObjectID = Event.ObjectID;
  message->ObjectName = Event.ObjectName;
  message->ObjectType = Event.ObjectType;
  message->ObjectTypeName = Event.ObjectTypeName;
  message->ParentID = Event.ParentID;
  message->ParentName = Event.ParentName;
  message->ParentType = Event.ParentType;
  message->ParentTypeName = Event.ParentTypeName;
  message->SQL = Event.SQL;
  message->Params = Event.Params;
  message->CallStack = Event.CallStack;
  AddEvent(std::move(message));
}

void TDBMonitor::SendEventEnd(const TMonitorEvent& Event) {
  auto message = std::make_unique<TEventEndMessage>();
  message->ProcessId = processId();
  message->EventType = Event.EventType;
  message->Description = Event.Description;
  message->EndTime = rtl::GetTickCount();
  message->EventID = Event.EventID != 0 ? static_cast<Integer>(Event.EventID) : FLastEventID.load();
  message->Failed = Event.Failed;
  message->ErrorText = Event.ErrorText;
  message->Params = Event.Params;
  message->RowsAffected = Event.RowsAffected;
  AddEvent(std::move(message));
}

void TDBMonitor::SendEvent(TMonitorEvent& Event) {
  SendEventStart(Event);
  SendEventEnd(Event);
}

bool TDBMonitor::IsMonitorActive() {
  if (FPacker->CheckActive()) return true;
  {
    std::lock_guard lock(FAddEventLock);
    FPacker->SetHost(FHost);
    FPacker->SetPort(FPort);
    FPacker->SetReconnectTimeout(static_cast<Cardinal>(std::max(FReconnectTimeout, 0)));
    FPacker->SetSendTimeout(static_cast<Cardinal>(std::max(FSendTimeout, 0)));
  }
  return FPacker->Open();
}

Integer TDBMonitor::QueuedCount() const {
  const Integer count = FCacheTail.load() - FCacheHead.load();
  return count < 0 ? count + kCacheSlots : count;
}

void TDBMonitor::AddEvent(std::unique_ptr<TMonitorMessage> Msg) {
  std::lock_guard lock(FAddEventLock);
  const Integer tail = FCacheTail.load();
  const Integer next = nextSlot(tail);
  // A full ring drops the message: the traced thread never waits for the monitor.
  if (next == FCacheHead.load()) return;
  FEventCache[static_cast<std::size_t>(tail)] = std::move(Msg);
  FCacheTail.store(next);
  FNewMesEvent.SetEvent();
  if (!FSendThread) {
    FSendThread = std::make_unique<TEventSendThread>(this);
    FSendThread->Start();
  }
}

void TDBMonitor::SendMessage(const TMonitorMessage& Msg) { FPacker->WriteMessage(Msg); }

void TDBMonitor::SendQueued() {
  Integer head = FCacheHead.load();
  while (head != FCacheTail.load() && !abandoned_.load()) {
    const TMonitorMessage& message = *FEventCache[static_cast<std::size_t>(head)];
    const bool isFinish = message.MessageType() == kEventMessageType;
    try {
      const bool connected = FPacker->CheckActive();
      // A finish message never opens a connection just to say goodbye. A working connection
      // is not probed twice: a second probe that failed would reopen it behind the decision
      // below, and the new connection would miss its startup message.
      const bool send = connected || (!isFinish && IsMonitorActive());
      if (send) {
        if (!connected && message.MessageType() != kStartupMessageType) SendMessage(GetStartupMessage());
        SendMessage(message);
        if (isFinish) FPacker->Close();
      }
    } catch (const std::exception&) {
      // The message is dropped; the traced program never learns of the monitor's troubles.
    }
    FEventCache[static_cast<std::size_t>(head)].reset();
    head = nextSlot(head);
    FCacheHead.store(head);
  }
}

TDBMonitor* GetDBMonitor() {
  static TDBMonitor monitor;
  return &monitor;
}

}  // namespace velmora::dac
