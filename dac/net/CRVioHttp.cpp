/*
 * Carries a byte stream through a script on a web server by turning each action into an HTTP
 * request whose "a" parameter names it. Connect keeps a start request running on a second thread
 * while it polls with test requests, until the script returns the port number that later requests
 * carry. Script answers begin with a three-byte flag, which is consumed before the payload is
 * read. A timer thread sends keep-alives once the tunnel has been idle; it stores a failure under
 * a lock, and the next read or write closes the transport and rethrows it.
 */
#include "dac/net/CRVioHttp.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Ticks.h"

namespace velmora::dac {

using namespace rtl;

namespace {

const String kFailedFlag = u"Invalid script response. Failed to read success flag";
const String kBadTestAnswer = u"Invalid HTTP script response on connection";

// Up to count body bytes, fewer only at the end of the body.
// The script's answer to a test request: "OK:", the port line and the interval line.
constexpr Integer kMaxTestAnswer = 1024;

// At most Count bytes of the body; with a LimitMs of 0 or more, none read past it from Start.
TBytes readUpTo(TCRHttpWebResponse& response, Integer count, Cardinal start = 0, Int64 limitMs = -1) {
  TBytes bytes(static_cast<std::size_t>(count));
  Integer done = 0;
  // The clock is checked between reads, so a read that is already blocked ends by the request's
  // own read time-out instead.
  while (done < count && (limitMs < 0 || TickCountDiff(start, GetTickCount()) < limitMs)) {
    const Integer n = response.ReadBuffer(bytes.data(), done, count - done);
    if (n <= 0) break;
    done += n;
  }
  // Callers take the size as the number of bytes that arrived; a flag shorter than 3 means the
  // body ended early.
  bytes.resize(static_cast<std::size_t>(done));
  return bytes;
}

String ansiText(const TBytes& bytes) {
  return AnsiToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool flagIs(const TBytes& flag, const char* expected) {
  return flag.size() == 3 && SameText(ansiText(flag), UTF8ToString(expected));
}

// Characters that PercentEncode leaves as they are. A "&" or "=" in the host name must not pass,
// or it would split the query string.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Two numbers 0..999999 joined by "_", from the system's random source so that two
// clients started in the same clock tick do not share a relay.
String newConnectionId() {
  const TBytes random = SecureRandomBytes(8);
  auto number = [&random](std::size_t at) {
    Cardinal value = 0;
    // Builds a big-endian number from four bytes: 00 0F 42 41 is 1000001, which the remainder
    // turns into 1. There is no zero padding.
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | random[at + i];
    return value % 1000000;
  };
  return UIntToStr(number(0)) + u"_" + UIntToStr(number(4));
}

void pauseFor(Cardinal ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// ---- TTimerThread ----

TTimerThread::TTimerThread(Cardinal interval, const TNotifyEvent& onTimer)
    : FInterval(std::max<Cardinal>(interval, 1)), FOnTimer(onTimer), FPreviousTimeout(GetTickCount()) {
  // Started last, because Execute reads the fields initialised above.
  Start();
}

TTimerThread::~TTimerThread() { TerminateAndWait(); }

void TTimerThread::Execute() {
  // The idle time is polled in tenths of the interval, since Touch moves the deadline without
  // waking this thread.
  const Cardinal step = std::max<Cardinal>(FInterval / 10, 1);
  while (!Terminated()) {
    if (FEvent.WaitFor(step) == wrSignaled) return;
    // Adding one step makes the event fire early rather than late: with an interval of 10000 and a
    // step of 1000 it fires once 9000 ms have passed.
    if (TickCountDiff(FPreviousTimeout.load(), GetTickCount()) + step >= FInterval) {
      FOnTimer(nullptr);
      // Counts the next interval from the end of the event, so a slow request is not followed at
      // once by another.
      Touch();
    }
  }
}

// ---- THttpConnector ----

THttpConnector::THttpConnector(const TThreadMethod& executeMethod, const TThreadMethod& abortMethod)
    : FExecuteMethod(executeMethod), FAbortMethod(abortMethod) {
  Start();
}

THttpConnector::~THttpConnector() {
  try {
    FAbortMethod();
  } catch (...) {
    // The start request may already be gone; the thread is waited for regardless.
  }
  TerminateAndWait();
}

void THttpConnector::Execute() {
  try {
    FExecuteMethod();
  } catch (...) {
    // The start request's outcome is read from its status, not from its error.
  }
  // Set after success and failure alike; Connect then stops testing in the current attempt.
  FFinished = true;
}

// ---- TCRVioHttp ----

TCRVioHttp::TCRVioHttp(TCRIOHandler* ioHandler, TIPVersion ipVersion, Integer port, const String& hostname,
                       TProxyOptions* proxyOptions, THttpOptions* httpOptions)
    : FIOHandler(ioHandler),
      FHttpOptions(std::make_unique<THttpOptions>()),
      FProxyOptions(std::make_unique<TProxyOptions>()),
      FHostname(hostname),
      FPort(port),
      FConnectionId(newConnectionId()),
      FIPVersion(ipVersion) {
  if (httpOptions) FHttpOptions->Assign(httpOptions);
  if (proxyOptions) FProxyOptions->Assign(proxyOptions);
  FUrl = Trim(FHttpOptions->Url());
  const bool endsInPhp = FUrl.size() >= 4 && FUrl.compare(FUrl.size() - 4, 4, u".php") == 0;
  // The query must follow a script name or a directory: "tunnel.php" stays as it is, "tunnel"
  // becomes "tunnel/". The comparison is case-sensitive, so "tunnel.PHP" also gets the slash.
  if (!endsInPhp && (FUrl.empty() || FUrl.back() != u'/')) FUrl += u'/';
  const String target = u"&s=" + PercentEncode(FHostname, unreserved) + u"&p=" + PercentEncode(IntToStr(FPort), unreserved) + u"&id=" + FConnectionId;
  FTestUrl = FUrl + u"?a=t" + target;
  // Carries the same s, p and id values as the test URL, so both requests name the same
  // connection. The port is 0 because the script has not reported one yet.
  FStartServerScriptRequest = newRequest(FUrl + u"?a=c" + target + u"&port=0");
  FStartServerScriptRequest->OnConnected = TNotifyEvent(this, &TCRVioHttp::onStartRequestConnected);
}

TCRVioHttp::~TCRVioHttp() { CloseForDestroy(); }

void TCRVioHttp::SetIPVersion(TIPVersion value) {
  if (!FClosed) {
    const String text = u"Cannot change TCP/IP version for the active connection";
    SetLastError(text, 0);
    throw SocketException(text, 0);
  }
  FIPVersion = value;
}

// Leaves one receive time-out of room before the script's limit, or takes half the limit when that
// is too short: 100 s with a time-out of 30 gives 70000 ms, 60 s gives 30000 ms. A time-out below
// 1 counts as 7, and the result is at least 1000 ms. The 64-bit arithmetic keeps the doubling and
// the product from overflowing.
Integer TCRVioHttp::KeepAliveInterval(Integer scriptSeconds, Integer receiveTimeout) {
  const Int64 r = receiveTimeout < 1 ? 7 : receiveTimeout;
  Int64 seconds = 2 * r < scriptSeconds ? scriptSeconds - r : scriptSeconds / 2;
  seconds = std::max<Int64>(seconds, 1);
  return static_cast<Integer>(std::min<Int64>(seconds * 1000, INT_MAX));
}

std::unique_ptr<TCRHttpWebRequest> TCRVioHttp::newRequest(const String& url) {
  auto request = std::make_unique<TCRHttpWebRequest>(url);
  request->SetIOHandler(FIOHandler);
  const bool trust = FHttpOptions->TrustServerCertificate();
  request->SSLOptions()->SetIgnoreServerCertificateValidity(trust);
  request->SSLOptions()->SetIgnoreServerCertificateConstraints(trust);
  request->SSLOptions()->SetTrustServerCertificate(trust);
  request->SetIPVersion(FIPVersion);
  request->SetReadWriteTimeout(FReceiveTimeout);
  request->SetContentType(u"application/octet-stream");
  // Successive reads use an identical URL, so a cached answer would deliver old data again.
  request->CachePolicy()->SetLevel(clNoCacheNoStore);
  request->Credentials()->SetUserName(FHttpOptions->Username());
  request->Credentials()->SetPassword(FHttpOptions->Password());
  request->Proxy()->SetAddress(FProxyOptions->Hostname());
  request->Proxy()->SetPort(FProxyOptions->Port());
  request->Proxy()->Credentials()->SetUserName(FProxyOptions->Username());
  request->Proxy()->Credentials()->SetPassword(FProxyOptions->Password());
  return request;
}

// Does not look for a stored keep-alive failure; a caller that must report one calls
// raisePendingError first. A negative time-out keeps the receive time-out set by newRequest.
std::unique_ptr<TCRHttpWebResponse> TCRVioHttp::sendAction(const String& action, Integer readWriteTimeout) {
  auto request = newRequest(FUrl + u"?a=" + action + u"&port=" + IntToStr(FPortID));
  if (readWriteTimeout >= 0) request->SetReadWriteTimeout(readWriteTimeout);
  auto response = request->GetResponse();
  // Reached only when the request succeeded, so a failed one does not postpone the next
  // keep-alive.
  touch();
  return response;
}

void TCRVioHttp::touch() {
  if (FTimerThread) FTimerThread->Touch();
}

void TCRVioHttp::checkScriptAnswer(TCRHttpWebResponse& response, bool closeOnFailure) {
  // Takes exactly three bytes, which leaves the response at the first payload byte for the caller.
  const TBytes flag = readUpTo(response, 3);
  if (flagIs(flag, "OK:")) return;
  String message;
  if (flag.size() < 3) {
    message = kFailedFlag;
  } else if (flagIs(flag, "ER:")) {
    message = ansiText(readUpTo(response, 1024));
    if (message.empty()) message = u"HTTP script reported error";
  } else {
    // The flag bytes are put back in front, so a body that starts with "<html>" is reported whole
    // and not as "ml>".
    message = u"HTTP script unknown error: " + ansiText(flag) + ansiText(readUpTo(response, 1024));
  }
  // The keep-alive thread passes false because Close waits for that thread, which would then wait
  // for itself. During Connect the transport still counts as closed, so Close sends no "x"
  // request.
  if (closeOnFailure) {
    try {
      Close();
    } catch (...) {
      // The script's error is the one to report.
    }
  }
  throw HttpException(message);
}

void TCRVioHttp::parseTestAnswer(TCRHttpWebResponse& response, Cardinal start, Int64 limitMs) {
  // A script that streams on past its answer must not hold the connect.
  const TBytes payload = readUpTo(response, kMaxTestAnswer, start, limitMs);
  // The shortest complete answer has four bytes, such as "1\n1\n". The flag has already been
  // consumed.
  if (payload.size() < 4) throw HttpException(kBadTestAnswer);
  const auto firstEnd = std::find(payload.begin() + 1, payload.end(), '\n');
  if (firstEnd == payload.end()) throw HttpException(kBadTestAnswer);
  // Both line ends are required, so a number cut off by the size or time limit is not taken for a
  // shorter one.
  const auto secondEnd = std::find(firstEnd + 1, payload.end(), '\n');
  if (secondEnd == payload.end()) throw HttpException(kBadTestAnswer);
  Integer portId = 0;
  Integer seconds = 0;
  if (!TryStrToInt(Trim(ansiText(TBytes(payload.begin(), firstEnd))), portId) ||
      !TryStrToInt(Trim(ansiText(TBytes(firstEnd + 1, secondEnd))), seconds))
    throw HttpException(kBadTestAnswer);
  // Stored only after both lines were parsed: "4021\n60\n" with a receive time-out of 30 gives
  // port 4021 and an interval of 30000 ms.
  FPortID = portId;
  FScriptNotificationTime = KeepAliveInterval(seconds, FReceiveTimeout);
}

void TCRVioHttp::raisePendingError() {
  std::exception_ptr error;
  {
    std::lock_guard lock(FExceptionLock);
    // Taking the error out reports it once. The lock must be released before Close, which takes
    // the same non-recursive mutex.
    std::swap(error, FThreadException);
  }
  if (!error) return;
  // The keep-alive thread only recorded the failure; closing happens here, on the thread
  // that owns the transport.
  try {
    Close();
  } catch (...) {
    // The recorded error is the one to report.
  }
  std::rethrow_exception(error);
}

void TCRVioHttp::onStartRequestConnected(TObject*) { FIsConnectedEvent.SetEvent(); }

void TCRVioHttp::runStartRequest() {
  try {
    // Set here and not at construction, since the time-out may have been changed in between.
    FStartServerScriptRequest->SetReadWriteTimeout(FConnectionTimeout);
    FStartServerScriptRequest->SetMethod(rmGET);
    FStartServerScriptRequest->GetResponse();
  } catch (...) {
    FStartServerScriptRequest->Disconnect();
    throw;
  }
  // The same request object serves each attempt, so it is disconnected on the normal path as well
  // as after an error.
  FStartServerScriptRequest->Disconnect();
}

// Called on the connecting thread by the connector's destructor, while runStartRequest may still
// be blocked on the other thread.
void TCRVioHttp::abortStartRequest() { FStartServerScriptRequest->Abort(); }

void TCRVioHttp::Connect() {
  TCRVio::TryConnect();
  ClearLastError();
  // Seconds become milliseconds: 30 gives 30000. Zero or less means the largest limit, INT_MAX ms,
  // which also caps large values.
  const Int64 limitMs = FConnectionTimeout <= 0 ? INT_MAX : std::min<Int64>(Int64{FConnectionTimeout} * 1000, INT_MAX);
  // The request was built in the constructor, so a version set since then has to be copied into
  // it.
  FStartServerScriptRequest->SetIPVersion(FIPVersion);
  bool connected = false;
  try {
    for (Integer attempt = 0; attempt < kMaxConnectAttempts && !connected; ++attempt) {
      FIsConnectedEvent.ResetEvent();
      // Each attempt has its own limit, so three attempts with a time-out of 30 can take about 90
      // seconds.
      const Cardinal start = GetTickCount();
      // Lives for one attempt: its destructor aborts the start request and waits for the thread,
      // so the next attempt cannot reuse the request while the old thread is running it.
      THttpConnector connector(TThreadMethod(this, &TCRVioHttp::runStartRequest),
                               TThreadMethod(this, &TCRVioHttp::abortStartRequest));
      // The start request is sent before the script can know this connection; a server
      // that never takes it must not hold the connect past its limit.
      FIsConnectedEvent.WaitFor(static_cast<Cardinal>(limitMs));
      Cardinal pause = 50;
      // The wait above counts towards the limit; if it used all of it, no test is sent and the
      // next attempt begins.
      while (TickCountDiff(start, GetTickCount()) < limitMs) {
        try {
          raisePendingError();
          auto request = newRequest(FTestUrl + u"&port=" + IntToStr(FPortID));
          // No single read waits past what is left of the limit.
          const Int64 leftMs = limitMs - TickCountDiff(start, GetTickCount());
          // Rounds up to whole seconds, so 2500 ms left gives 3. The lower bound of 1 covers a
          // limit that has just run out; the upper bound is the receive time-out, if one is set.
          request->SetReadWriteTimeout(static_cast<Integer>(
              std::clamp<Int64>((leftMs + 999) / 1000, 1, FReceiveTimeout > 0 ? FReceiveTimeout : INT_MAX)));
          auto response = request->GetResponse();
          // What is left of an answer read only in part is dropped with the connection,
          // not read to its end.
          struct DropUnread {
            TCRHttpWebResponse& response;
            // Declared after the response and so destroyed before it, which keeps the reference
            // valid on the success and exception paths.
            ~DropUnread() {
              if (!response.BodyComplete()) response.Abort();
            }
          } dropUnread{*response};
          checkScriptAnswer(*response);
          parseTestAnswer(*response, start, limitMs);
          connected = true;
          break;
        } catch (const Exception& e) {
          // Once the start request has ended, further tests in this attempt are pointless. Its
          // HTTP status replaces the test's error, and a status of OK leaves no detail for the
          // final message.
          if (connector.IsFinished()) {
            SetLastError(FStartServerScriptRequest->StatusCode() == scOK
                             ? String()
                             : FStartServerScriptRequest->StatusDescription(),
                         0);
            break;
          }
          SetLastError(e.Message(), 0);
        }
        pauseFor(pause);
        pause = std::min<Cardinal>(pause * 2, 1000);
      }
    }
  } catch (const Exception& e) {
    SetLastError(e.Message(), 0);
    throw;
  }
  if (!connected) {
    String message = u"Cannot establish HTTP connection";
    if (!FLastError.empty()) message += u": " + FLastError;
    SetLastError(message, 0);
    throw HttpException(message);
  }
  // Must come before the timer thread starts, because keepAlive does nothing while the transport
  // counts as closed.
  FClosed = false;
  FTimerThread = std::make_unique<TTimerThread>(static_cast<Cardinal>(FScriptNotificationTime),
                                                TNotifyEvent(this, &TCRVioHttp::keepAlive));
}

void TCRVioHttp::keepAlive(TObject*) {
  if (FClosed) return;
  try {
    auto response = sendAction(u"l");
    checkScriptAnswer(*response, false);
  } catch (...) {
    std::lock_guard lock(FExceptionLock);
    // A newer failure replaces one that has not been picked up yet.
    FThreadException = std::current_exception();
  }
}

// Sends blocks of at most kMaxWriteBlock: 5242880 bytes go out as 2097152, 2097152 and 1048576. A
// failure is not thrown; it ends the loop, and the caller sees a short count and the last error.
// If the third block fails, the result is 4194304.
Integer TCRVioHttp::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  if (FClosed) return 0;
  Integer written = 0;
  while (written < count) {
    const Integer block = std::min(count - written, kMaxWriteBlock);
    ClearLastError();
    try {
      raisePendingError();
      auto request = newRequest(FUrl + u"?a=w&port=" + IntToStr(FPortID));
      request->SetMethod(rmPOST);
      request->SetContentLength(block);
      request->WriteBuffer(buffer, offset + written, block);
      auto response = request->GetResponse();
      touch();
      checkScriptAnswer(*response);
    } catch (const Exception& e) {
      SetLastError(e.Message(), 0);
      break;
    }
    written += block;
  }
  return written;
}

Integer TCRVioHttp::Write(const Byte* buffer, Integer offset, Integer count) {
  return WriteNoWait(buffer, offset, count);
}

Integer TCRVioHttp::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  if (FClosed || count == 0) return 0;
  ClearLastError();
  try {
    // Moved out of the field first, so an exception or a short read drops the response.
    std::unique_ptr<TCRHttpWebResponse> response = std::move(FLastReadResponse);
    if (!response) {
      raisePendingError();
      response = sendAction(u"r");
      checkScriptAnswer(*response);
    }
    const Integer n = response->ReadBuffer(buffer, offset, count);
    // A full buffer may leave body bytes behind. The response is then kept, and the next read goes
    // on in it without a new request or flag.
    if (n == count && response->WaitForData(0)) FLastReadResponse = std::move(response);
    return n;
  } catch (const Exception& e) {
    SetLastError(e.Message(), 0);
    // Zero also means that no data came; the last error, cleared on entry, tells the two apart.
    return 0;
  }
}

bool TCRVioHttp::WaitForData(Integer millisecondsTimeout) {
  // A zero time-out only reports whether an earlier read left data behind and sends no request. A
  // negative one waits without a limit.
  if (FLastReadResponse || millisecondsTimeout == 0) return FLastReadResponse != nullptr;
  const Cardinal start = GetTickCount();
  Integer failures = 0;
  Cardinal pause = 50;
  while (!FClosed) {
    // Checked between requests, so an "s" request in progress is allowed to end first.
    if (millisecondsTimeout > 0 && TickCountDiff(start, GetTickCount()) >= static_cast<Cardinal>(millisecondsTimeout))
      return false;
    try {
      auto response = sendAction(u"s", kWaitRequestTimeout);
      const TBytes flag = readUpTo(*response, 3);
      if (flag.size() < 3) throw HttpException(kFailedFlag);
      if (flagIs(flag, "OK:")) return true;
      // Any other complete flag means no data yet: the count of failures in a row restarts and the
      // script is asked again at once.
      failures = 0;
    } catch (const Exception& e) {
      SetLastError(e.Message(), 0);
      if (++failures >= kMaxWaitFailures) return false;
      pauseFor(pause);
      pause = std::min<Cardinal>(pause * 2, 1000);
    }
  }
  // A closed transport ends the wait with true; the read that follows returns 0.
  return true;
}

void TCRVioHttp::Close() {
  if (FClosed) {
    TCRVio::Close();
    return;
  }
  {
    std::lock_guard lock(closeLock_);
    // The exchange lets one of several concurrent callers go on, so a single "x" request is sent.
    // It also makes later keep-alive events return at once.
    if (FClosed.exchange(true)) return;
  }
  try {
    sendAction(u"x");
  } catch (...) {
    // The relay lets go of an abandoned connection on its own; closing goes on.
  }
  TCRVio::Close();
  {
    std::lock_guard lock(FExceptionLock);
    FThreadException = nullptr;
  }
  // The keep-alive thread reads the pointer while it runs: stop it before the pointer changes.
  if (FTimerThread) FTimerThread->TerminateAndWait();
  FTimerThread.reset();
  // Left in place, this response would hand bytes of the closed connection to the first read after
  // a new Connect.
  FLastReadResponse.reset();
}

}  // namespace velmora::dac
