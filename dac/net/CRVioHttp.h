#pragma once
// A transport that carries the database protocol through a tunnel script on a web server:
// each write is a POST, each read a GET, with a long start request, a test request that
// names the relay, periodic keep-alive requests and a close request. Every exchange is one
// request of the HTTP client.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "dac/net/CRHttp.h"
#include "dac/net/CRVio.h"
#include "platform/rtl/Threads.h"

namespace velmora::dac {

// Calls its event after each idle interval; the interval restarts at every activity.
class TTimerThread : public rtl::TThread {
 public:
  TTimerThread(rtl::Cardinal interval, const rtl::TNotifyEvent& onTimer);
  ~TTimerThread() override;

  // Marks tunnel activity now.
  void Touch() { FPreviousTimeout = rtl::GetTickCount(); }

 protected:
  void Execute() override;
  void TerminatedSet() override { FEvent.SetEvent(); }

 private:
  const rtl::Cardinal FInterval;
  rtl::TNotifyEvent FOnTimer;
  std::atomic<rtl::Cardinal> FPreviousTimeout;
  rtl::TEvent FEvent{true, false};
};

// Runs one piece of work on its own thread; freeing it calls the abort method first, so a
// blocked request ends, and then waits.
class THttpConnector : public rtl::TThread {
 public:
  THttpConnector(const rtl::TThreadMethod& executeMethod, const rtl::TThreadMethod& abortMethod);
  ~THttpConnector() override;

  bool IsFinished() const { return FFinished.load(); }

 protected:
  void Execute() override;

 private:
  std::atomic<bool> FFinished{false};
  rtl::TThreadMethod FExecuteMethod;
  rtl::TThreadMethod FAbortMethod;
};

class TCRVioHttp : public TCRVio {
 public:
  static constexpr Integer kMaxWriteBlock = 2097152;
  static constexpr Integer kWaitRequestTimeout = 15;
  static constexpr Integer kMaxConnectAttempts = 3;
  // WaitForData gives up after this many failed "s" requests in a row.
  static constexpr Integer kMaxWaitFailures = 5;

  // The option objects (each may be nil) are copied.
  TCRVioHttp(TCRIOHandler* ioHandler, TIPVersion ipVersion, Integer port, const String& hostname,
             TProxyOptions* proxyOptions, THttpOptions* httpOptions);
  ~TCRVioHttp() override;

  TIPVersion IPVersion() const { return FIPVersion; }
  // SocketException "Cannot change TCP/IP version for the active connection" while open.
  void SetIPVersion(TIPVersion value);
  const String& Url() const { return FUrl; }
  const String& ConnectionId() const { return FConnectionId; }
  Integer PortID() const { return FPortID; }
  // Milliseconds between keep-alive requests, from the script's test answer.
  Integer ScriptNotificationTime() const { return FScriptNotificationTime; }

  Integer GetConnectionTimeout() override { return FConnectionTimeout; }
  void SetConnectionTimeout(Integer value) override { FConnectionTimeout = value; }
  Integer GetSendTimeout() override { return FSendTimeout; }
  void SetSendTimeout(Integer value) override { FSendTimeout = value; }
  Integer GetReceiveTimeout() override { return FReceiveTimeout; }
  void SetReceiveTimeout(Integer value) override { FReceiveTimeout = value == 0 ? 1 : value; }
  bool GetConnected() override { return !FClosed.load(); }
  // HttpException "Cannot establish HTTP connection" after three failed starts.
  void Connect() override;
  void Close() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  Integer Write(const Byte* buffer, Integer offset, Integer count) override;
  using TCRVio::Write;
  bool WaitForData(Integer millisecondsTimeout) override;

  // The keep-alive interval in ms for the script's value in seconds and a receive time-out.
  static Integer KeepAliveInterval(Integer scriptSeconds, Integer receiveTimeout);

 private:
  std::unique_ptr<TCRHttpWebRequest> newRequest(const String& url);
  std::unique_ptr<TCRHttpWebResponse> sendAction(const String& action, Integer readWriteTimeout = -1);
  // Reads the success flag; a failure closes the transport (except on the keep-alive
  // thread) and raises HttpException.
  void checkScriptAnswer(TCRHttpWebResponse& response, bool closeOnFailure = true);
  // Reads the port and interval lines, no more than a short answer holds and not past
  // LimitMs from Start.
  void parseTestAnswer(TCRHttpWebResponse& response, Cardinal start, rtl::Int64 limitMs);
  void raisePendingError();
  void keepAlive(rtl::TObject* sender);
  void runStartRequest();
  void abortStartRequest();
  void onStartRequestConnected(rtl::TObject* sender);
  void touch();

  TCRIOHandler* FIOHandler;
  std::unique_ptr<THttpOptions> FHttpOptions;
  std::unique_ptr<TProxyOptions> FProxyOptions;
  String FHostname;
  Integer FPort;
  String FConnectionId;
  String FUrl;
  String FTestUrl;
  Integer FPortID = 0;
  std::atomic<bool> FClosed{true};
  std::unique_ptr<TCRHttpWebRequest> FStartServerScriptRequest;
  std::unique_ptr<TCRHttpWebResponse> FLastReadResponse;
  Integer FConnectionTimeout = 30;
  Integer FSendTimeout = 0;
  Integer FReceiveTimeout = 30;
  Integer FScriptNotificationTime = 0;
  std::mutex FExceptionLock;
  std::exception_ptr FThreadException;
  TIPVersion FIPVersion;
  rtl::TEvent FIsConnectedEvent{true, false};
  std::unique_ptr<TTimerThread> FTimerThread;
  std::mutex closeLock_;
};

}  // namespace velmora::dac
