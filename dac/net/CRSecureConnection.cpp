/*
 * Carries line and byte traffic over a plain or secure transport and keeps connections for reuse,
 * with the URL, header and version parsing that goes with it. TScConnectionPoolManager finds or
 * makes the pool whose parameters match, and the pool hands out a connection that remembers it. A
 * connection needs its transport from CreateVio or InitVio before it can connect, read or write.
 * ReadLine, Read and CheckForDataOnSource share one buffer, whose unread bytes lie between
 * FReadPos and FWritePos. TryReturnToPool gives a connection back, and Disconnect does so after
 * closing it and invalidating the pool.
 */
#include "dac/net/CRSecureConnection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "dac/net/CRHttp.h"
#include "dac/net/CRVioTcp.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Ticks.h"

namespace velmora::dac {

using namespace rtl;

namespace {

const String kMessageInvalid = u"Protocol error: message is invalid";

bool isDigits(const String& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](Char c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// ---- TScVersion ----

bool TScVersion::IsEqual(const TScVersion* obj) const {
  return obj != nullptr && FMajor == obj->FMajor && FMinor == obj->FMinor && FBuild == obj->FBuild &&
         FRevision == obj->FRevision;
}

// A negative build or revision means absent and is left out, so 1, 2, -1, -1 prints as 1.2.
String TScVersion::ToString() const {
  String result = IntToStr(FMajor) + u"." + IntToStr(FMinor);
  if (FBuild >= 0) result += u"." + IntToStr(FBuild);
  if (FRevision >= 0) result += u"." + IntToStr(FRevision);
  return result;
}

// Accepts two to four numbers separated by dots: 1.10.3 gives major 1, minor 10, build 3 and
// revision -1. An empty part, as in 1..2, is refused by isDigits. The fields are written only
// after every part has converted, so a failed parse leaves the old version in place.
void TScVersion::Parse(const String& value) {
  std::vector<String> parts(1);
  for (Char c : value) {
    if (c == u'.')
      parts.emplace_back();
    else if (c >= u'0' && c <= u'9')
      parts.back() += c;
    else
      throw EConvertError(u"Invalid version format");
  }
  if (parts.size() < 2 || parts.size() > 4) throw EConvertError(u"Invalid version format");
  Integer numbers[4] = {-1, -1, -1, -1};
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (!isDigits(parts[i]) || !TryStrToInt(parts[i], numbers[i])) throw EConvertError(u"Invalid version format");
  FMajor = numbers[0];
  FMinor = numbers[1];
  FBuild = numbers[2];
  FRevision = numbers[3];
}

void TScVersion::AssignTo(TPersistent* dest) {
  if (auto* target = dynamic_cast<TScVersion*>(dest)) {
    target->FMajor = FMajor;
    target->FMinor = FMinor;
    target->FBuild = FBuild;
    target->FRevision = FRevision;
    return;
  }
  TPersistent::AssignTo(dest);
}

void TScVersion::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TScVersion, Major);
  VELMORA_PROPERTY(table, TScVersion, Minor);
  VELMORA_PROPERTY(table, TScVersion, Build);
  VELMORA_PROPERTY(table, TScVersion, Revision);
}

// ---- TScNetworkCredential, TScWebProxy ----

void TScNetworkCredential::AssignTo(TPersistent* dest) {
  if (auto* target = dynamic_cast<TScNetworkCredential*>(dest)) {
    target->FDomain = FDomain;
    target->FPassword = FPassword;
    target->FUserName = FUserName;
    return;
  }
  TPersistent::AssignTo(dest);
}

void TScNetworkCredential::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TScNetworkCredential, Domain);
  VELMORA_PROPERTY(table, TScNetworkCredential, Password);
  VELMORA_PROPERTY(table, TScNetworkCredential, UserName);
}

TScWebProxy::TScWebProxy() : FCredentials(std::make_unique<TScNetworkCredential>()) {}

void TScWebProxy::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TScWebProxy, Address);
  VELMORA_PROPERTY(table, TScWebProxy, Port).Default(8080);
  VELMORA_PROPERTY(table, TScWebProxy, Credentials);
}
TScWebProxy::~TScWebProxy() = default;

void TScWebProxy::AssignTo(TPersistent* dest) {
  if (auto* target = dynamic_cast<TScWebProxy*>(dest)) {
    target->FAddress = FAddress;
    target->FPort = FPort;
    // Copied into the target's own credentials object, so the two proxies do not share one.
    target->FCredentials->Assign(FCredentials.get());
    return;
  }
  TPersistent::AssignTo(dest);
}

// ---- TScHttpParser ----

String TScHttpParser::ParseScheme(String& parseString) {
  if (parseString.size() < 3) return String();
  std::size_t i = 0;
  auto schemeChar = [](Char c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'-' || c == u'.';
  };
  while (i < parseString.size() && schemeChar(parseString[i])) ++i;
  if (i + 1 >= parseString.size() || parseString[i] != u':' || parseString[i + 1] != u'/') return String();
  String scheme = parseString.substr(0, i + 1);
  parseString.erase(0, i + 1);
  return scheme;
}

// Cuts one piece after another out of rest, so that later searches cannot hit characters of an
// earlier piece. The pieces keep their marks: fragment, query and parameters their first
// character, scheme and port their colon. The input /a/b.html;x?q=1#top gives Fragment #top, Query
// ?q=1, Parameters ;x, Resource b.html and Path /a/.
TScUrlParts TScHttpParser::ParseURL(const String& url) {
  TScUrlParts p;
  String rest = url;
  auto cutFrom = [&rest](Char c) {
    const auto at = rest.find(c);
    if (at == String::npos) return String();
    String tail = rest.substr(at);
    rest.erase(at);
    return tail;
  };
  p.Fragment = cutFrom(u'#');
  p.Scheme = ParseScheme(rest);
  if (rest.compare(0, 2, u"//") == 0) {
    const auto slash = rest.find(u'/', 2);
    p.NetworkLocation = rest.substr(2, slash == String::npos ? String::npos : slash - 2);
    rest.erase(0, slash == String::npos ? rest.size() : slash);
  } else {
    // Without a leading // the text before the first slash still counts as the location: host/a
    // gives host and /a. A slash at the very start means there is no location.
    const auto slash = rest.find(u'/');
    if (slash == String::npos) {
      p.NetworkLocation = rest;
      rest.clear();
    } else if (slash > 0) {
      p.NetworkLocation = rest.substr(0, slash);
      rest.erase(0, slash);
    }
  }
  p.Query = cutFrom(u'?');
  p.Parameters = cutFrom(u';');
  // A resource is split off only when rest contains a dot, so /a/b stays whole as the path.
  if (rest.find(u'.') != String::npos) {
    const auto slash = rest.rfind(u'/');
    p.Resource = slash == String::npos ? rest : rest.substr(slash + 1);
    rest.erase(slash == String::npos ? 0 : slash + 1);
  }
  p.Path = rest.empty() ? String(u"/") : rest;
  if (!p.NetworkLocation.empty()) {
    // User and password go first, so that the colon between them is not mistaken for the port:
    // u:p@host:81 gives User u, Password p, then host and :81.
    const auto at = p.NetworkLocation.find(u'@');
    if (at != String::npos) {
      p.User = p.NetworkLocation.substr(0, at);
      p.NetworkLocation.erase(0, at + 1);
      const auto colon = p.User.find(u':');
      if (colon != String::npos) {
        p.Password = p.User.substr(colon + 1);
        p.User.erase(colon);
      }
    }
    // A bracketed IPv6 literal keeps its colons; the port follows the "]".
    std::size_t searchFrom = 0;
    // In [::1]:443 the search starts at index 4 and finds :443. With no closing bracket it starts
    // at the end and finds no port.
    if (!p.NetworkLocation.empty() && p.NetworkLocation[0] == u'[') {
      const auto close = p.NetworkLocation.find(u']');
      searchFrom = close == String::npos ? p.NetworkLocation.size() : close;
    }
    const auto colon = p.NetworkLocation.find(u':', searchFrom);
    if (colon != String::npos) {
      p.Port = p.NetworkLocation.substr(colon);
      p.NetworkLocation.erase(colon);
    }
  }
  return p;
}

void TScHttpParser::ParseURL(const String& url, String& scheme, String& user, String& password,
                             String& networkLocation, String& port, String& path, String& resource,
                             String& parameters, String& query, String& fragment) {
  TScUrlParts p = ParseURL(url);
  scheme = p.Scheme;
  user = p.User;
  password = p.Password;
  networkLocation = p.NetworkLocation;
  port = p.Port;
  path = p.Path;
  resource = p.Resource;
  parameters = p.Parameters;
  query = p.Query;
  fragment = p.Fragment;
}

// Words count from 1: word 2 of a,b,c is b. A number below 1 or past the last word gives an empty
// string.
String TScHttpParser::NthWord(const String& inputString, const String& delimiter, Integer number) {
  if (delimiter.empty()) return number == 1 ? inputString : String();
  std::size_t start = 0;
  for (Integer word = 1;; ++word) {
    const auto end = inputString.find(delimiter, start);
    if (word == number) return inputString.substr(start, end == String::npos ? String::npos : end - start);
    if (end == String::npos) return String();
    start = end + delimiter.size();
  }
}

// Neighbouring delimiters enclose an empty word, so a,,b has three words.
Integer TScHttpParser::WordsCount(const String& inputString, const String& delimiter) {
  if (inputString.empty()) return 0;
  if (delimiter.empty()) return 1;
  Integer count = 1;
  for (auto at = inputString.find(delimiter); at != String::npos; at = inputString.find(delimiter, at + delimiter.size()))
    ++count;
  return count;
}

// Splits at the first colon only, so Host: a:81 gives Host and a:81. The value is trimmed, the key
// is not.
void TScHttpParser::ParseKeyValue(const String& token, String& key, String& value) {
  const auto colon = token.find(u':');
  if (colon == String::npos) {
    key = token;
    value.clear();
    return;
  }
  key = token.substr(0, colon);
  value = Trim(token.substr(colon + 1));
}

// Empty pieces inside the list are kept, but an empty last one is dropped: a, ,b, gives a, an
// empty string and b. The kept ones count in the zero-based position that FindToken returns.
std::vector<String> TScHttpParser::ParseTokens(const String& tokens, Char delimiter) {
  std::vector<String> result;
  std::size_t start = 0;
  for (auto at = tokens.find(delimiter); at != String::npos; at = tokens.find(delimiter, start)) {
    result.push_back(Trim(tokens.substr(start, at - start)));
    start = at + 1;
  }
  String last = Trim(tokens.substr(start));
  if (!last.empty()) result.push_back(last);
  return result;
}

Integer TScHttpParser::FindToken(const String& token, const String& tokens, Char delimiter) {
  const auto pieces = ParseTokens(tokens, delimiter);
  for (std::size_t i = 0; i < pieces.size(); ++i)
    if (SameText(pieces[i], token)) return static_cast<Integer>(i);
  return -1;
}

// ---- TScSecureConnectionParameters ----

TScSecureConnectionParameters::TScSecureConnectionParameters()
    : FProxyOptions(std::make_unique<TProxyOptions>()), FSSLOptions(std::make_unique<TSSLOptions>()) {}

TScSecureConnectionParameters::~TScSecureConnectionParameters() = default;

// TScConnectionPoolManager uses this to decide whether an existing pool can serve a caller's
// parameters. A null argument never matches.
bool TScSecureConnectionParameters::Equals(const TScSecureConnectionParameters* other) const {
  // The proxy password is compared exactly: two passwords differing in case are two logins.
  return other != nullptr && MinPoolSize == other->MinPoolSize && MaxPoolSize == other->MaxPoolSize &&
         ConnectionLifeTime == other->ConnectionLifeTime && Port == other->Port && IPVersion == other->IPVersion &&
         IsSecure == other->IsSecure && FProxyOptions->Port() == other->FProxyOptions->Port() &&
         SameText(ConnectionGroupName, other->ConnectionGroupName) && SameText(BindAddress, other->BindAddress) &&
         SameText(Hostname, other->Hostname) && SameText(ProviderName, other->ProviderName) &&
         SameText(FProxyOptions->Hostname(), other->FProxyOptions->Hostname()) &&
         SameText(FProxyOptions->Username(), other->FProxyOptions->Username()) &&
         FProxyOptions->Password() == other->FProxyOptions->Password();
}

void TScSecureConnectionParameters::AssignTo(TPersistent* dest) {
  if (auto* target = dynamic_cast<TScSecureConnectionParameters*>(dest)) {
    // The option objects are copied into the target's own, while IOHandler below ends up as the
    // same handler in both.
    target->FProxyOptions->Assign(FProxyOptions.get());
    target->FSSLOptions->Assign(FSSLOptions.get());
    target->MinPoolSize = MinPoolSize;
    target->MaxPoolSize = MaxPoolSize;
    target->ConnectionLifeTime = ConnectionLifeTime;
    target->ConnectionGroupName = ConnectionGroupName;
    target->ProviderName = ProviderName;
    target->BindAddress = BindAddress;
    target->Hostname = Hostname;
    target->Port = Port;
    target->IPVersion = IPVersion;
    target->Timeout = Timeout;
    target->IsSecure = IsSecure;
    target->IOHandler = IOHandler;
    return;
  }
  TPersistent::AssignTo(dest);
}

// ---- TScSecureConnection ----

TScSecureConnection::TScSecureConnection() : FReadBuffer(kBufferStep) {}

namespace {

// Held shared while a connection goes back to its pool and exclusively while a pool
// orphans the connections still out, so a give-back never runs into a pool being freed.
std::shared_mutex& keepAlivePoolLifetime() {
  // One lock serves all pools: a connection must hold it before it reads its pool pointer, so it
  // cannot live inside the pool.
  static std::shared_mutex lock;
  return lock;
}

}  // namespace

// The last reference is gone, so no pool holds the connection any more.
TScSecureConnection::~TScSecureConnection() {
  try {
    // The pool's destructor can drop the last reference while it holds the lifetime lock
    // exclusively. Disconnect would ask for that lock again on the same thread, so only the
    // transport is closed here.
    closeTransport();
  } catch (...) {
    // A connection going away has nobody left to tell.
  }
}

// Drops one reference and deletes the object with the last one, so a caller must not touch the
// connection after giving up its own. A count already at zero or below raises an assertion.
void TScSecureConnection::Release() {
  const Integer count = FRefCount.load();
  if (count <= 0) throw EAssertionFailed(u"TScSecureConnection.Free RefCount = " + IntToStr(count));
  if (--FRefCount == 0) delete this;
}

// Builds the transport once and leaves it unconnected: a TCRVioHandler over IOHandler when
// IsSecure is set, otherwise a TCRVioTcp with the proxy options. A secure request without an
// IOHandler fails before FVio is set.
void TScSecureConnection::CreateVio(const TScSecureConnectionParameters* parameters) {
  if (FVio) throw Exception(u"Secure connection is already created");
  std::lock_guard lock(FLock);
  FIsSecure = parameters->IsSecure;
  if (FIsSecure) {
    if (parameters->IOHandler == nullptr) throw Exception(u"Secure connection is not available");
    FVio = std::make_unique<TCRVioHandler>(parameters->Hostname, parameters->Port, parameters->IOHandler, nullptr,
                                           nullptr, parameters->SSLOptions(), nullptr, parameters->IPVersion);
  } else {
    FVio = std::make_unique<TCRVioTcp>(parameters->ProxyOptions(), parameters->ProviderName, parameters->Hostname,
                                       parameters->Port, parameters->IPVersion);
  }
  FVio->SetTimeout(parameters->Timeout);
  attachHandlers();
  Bind(parameters->BindAddress);
}

// Takes over a ready transport, which may already be connected; attachHandlers checks for that. If
// the parameters ask for a secure connection, vio is dropped and CreateVio builds the transport
// instead. That branch comes before the lock because CreateVio takes FLock itself.
void TScSecureConnection::InitVio(const TScSecureConnectionParameters* parameters, std::unique_ptr<TCRVioTcp> vio) {
  if (!vio) throw Exception(u"Invalid input arguments");
  if (FVio) throw Exception(u"Secure connection is already created");
  if (parameters->IsSecure) {
    CreateVio(parameters);
    return;
  }
  std::lock_guard lock(FLock);
  FIsSecure = false;
  FVio = std::move(vio);
  FVio->SetTimeout(parameters->Timeout);
  attachHandlers();
}

// Can be called before the transport exists: the handler is then only stored, and attachHandlers
// passes it on later. Receiving starts here only on a live connection; otherwise Connect starts
// it.
void TScSecureConnection::setOnAsyncReceive(rtl::TNotifyEvent handler) {
  if (handler == static_cast<const rtl::TNotifyEvent&>(OnAsyncReceive)) return;
  OnAsyncReceive.Store(handler);
  if (FVio) {
    FVio->OnAsyncReceive = handler;
    if (handler && FIsConnected) FVio->SetNonBlocking(true);
  }
}

void TScSecureConnection::attachHandlers() {
  FVio->OnClose = AfterDisconnect;
  // The receive thread starts once the transport is connected: waiting on a socket not yet
  // open would end the thread and close the transport under the connect.
  FVio->OnAsyncReceive = OnAsyncReceive;
  if (OnAsyncReceive && FVio->Connected()) FVio->SetNonBlocking(true);
}

void TScSecureConnection::Bind(const String& bindAddress) {
  if (bindAddress.empty()) return;
  if (auto* tcp = dynamic_cast<TCRVioTcp*>(FVio.get())) {
    tcp->SetBindAddress(bindAddress);
    tcp->Bind();
  }
}

// The connection's age counts from before the connect, so the time spent connecting is part of it.
// The flags change only after FVio->Connect has returned, and keep their values if it throws.
void TScSecureConnection::Connect() {
  FConnectionTime = GetTickCount();
  FVio->Connect();
  FIsDisconnected = false;
  FIsConnected = true;
  if (OnAsyncReceive) FVio->SetNonBlocking(true);
}

// Tests and sets the flag under FLock, so of several callers only one closes the transport and
// gets true. Disconnect relies on that to give the connection back once. The flag is set before
// Close, so a Close that throws is not tried again.
bool TScSecureConnection::closeTransport() {
  std::lock_guard lock(FLock);
  if (FIsDisconnected) return false;
  FIsDisconnected = true;
  FIsConnected = false;
  if (FVio) FVio->Close();
  return true;
}

void TScSecureConnection::Disconnect() {
  std::shared_lock lifetime(keepAlivePoolLifetime());
  if (!closeTransport()) return;
  // A broken pooled connection makes its pool's other connections suspect too; putting it
  // back destroys it.
  if (TScConnectionPool* pool = FPool.load()) {
    pool->Invalidate();
    // PutConnection can delete this object, so no member may be used after it.
    pool->PutConnection(this);
  }
}

// Stops the traffic but leaves the pool alone. Since FIsDisconnected is now set, a later
// Disconnect returns early, and a pooled connection goes back through TryReturnToPool.
void TScSecureConnection::Abort() {
  std::lock_guard lock(FLock);
  if (FIsDisconnected) return;
  FIsDisconnected = true;
  FIsConnected = false;
  // A shutdown wakes the blocked reader without freeing the descriptor under it; the
  // socket itself closes on the owner's thread with the transport.
  if (auto* tcp = dynamic_cast<TCRVioTcp*>(FVio.get()))
    tcp->ShutDown(SHUT_RDWR);
  else if (FVio)
    FVio->Close();
}

bool TScSecureConnection::IsValid() const { return !FIsDisconnected && FVio != nullptr; }

// Asks the transport and refreshes FIsConnected with the answer, whereas IsValid looks only at the
// disconnect flag and whether a transport exists.
bool TScSecureConnection::CheckIsConnected() {
  const bool connected = !FIsDisconnected && FVio && FVio->Connected();
  FIsConnected = connected;
  return connected;
}

bool TScSecureConnection::IsSecure() {
  auto* handler = dynamic_cast<TCRVioHandler*>(FVio.get());
  return FIsSecure && handler != nullptr && handler->IsSecure();
}

void TScSecureConnection::SetIsSecure(bool value) {
  if (!FIsSecure) return;
  if (auto* handler = dynamic_cast<TCRVioHandler*>(FVio.get())) handler->SetIsSecure(value);
}

Integer TScSecureConnection::Write(const Byte* buffer, Integer offset, Integer count) {
  const Integer written = FVio->Write(buffer, offset, count);
  // A short write loses request bytes as surely as a failed one.
  if (written != count || FVio->LastErrorCode() != 0) {
    const String text = FVio->LastError().empty() ? String(u"Error on data writing to the connection") : FVio->LastError();
    throw SocketException(text, FVio->LastErrorCode());
  }
  return written;
}

Integer TScSecureConnection::Write(const TBytes& data) {
  return Write(data.data(), 0, static_cast<Integer>(data.size()));
}

void TScSecureConnection::WriteLine(const String& str) {
  AnsiString bytes = StringToAnsi(str);
  bytes += "\r\n";
  Write(reinterpret_cast<const Byte*>(bytes.data()), 0, static_cast<Integer>(bytes.size()));
}

// Reads straight from the transport, past FReadBuffer. Bytes that ReadLine has already buffered do
// not appear here, so they must be drained with Read first to keep the stream in order.
Integer TScSecureConnection::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  return FVio->ReadNoWait(buffer, offset, count);
}

bool TScSecureConnection::WaitForData(Integer millisecondsTimeout) { return FVio->WaitForData(millisecondsTimeout); }

// Discards unread bytes as well, and goes back to the starting size after long lines have made the
// buffer grow.
void TScSecureConnection::ClearBuffer() {
  FReadBuffer.assign(kBufferStep, 0);
  FReadBuffer.shrink_to_fit();
  FReadPos = 0;
  FWritePos = 0;
}

// Avoids moving data on every read: an emptied buffer just resets both positions, and unread bytes
// move to the front only once more than kBufferStep used bytes lie before them. Buffer indexes
// taken before the call may be stale after it.
void TScSecureConnection::compactBuffer() {
  if (FReadPos == FWritePos) {
    FReadPos = FWritePos = 0;
  } else if (FReadPos > kBufferStep) {
    std::memmove(FReadBuffer.data(), FReadBuffer.data() + FReadPos, static_cast<std::size_t>(FWritePos - FReadPos));
    FWritePos -= FReadPos;
    FReadPos = 0;
  }
}

void TScSecureConnection::growBuffer() { FReadBuffer.resize(FReadBuffer.size() + kBufferStep); }

// Returns the next line without its CRLF, reading until one is complete. An invalid connection
// gives an empty string, just as a blank line does, so a caller needs IsValid to tell them apart.
// A failed read ends in an exception.
String TScSecureConnection::ReadLine(TScCancellationToken* cancellationToken) {
  if (!IsValid()) return String();
  Integer scanFrom = FReadPos;
  for (;;) {
    // A CR left at the end of the previous read is looked at again with the new bytes.
    for (Integer i = scanFrom; i + 1 < FWritePos; ++i) {
      if (FReadBuffer[i] == '\r' && FReadBuffer[i + 1] == '\n') {
        const String line =
            AnsiToString(std::string_view(reinterpret_cast<const char*>(FReadBuffer.data() + FReadPos), i - FReadPos));
        FReadPos = i + 2;
        compactBuffer();
        return line;
      }
    }
    // Reached when the buffered bytes hold no CRLF. The limit keeps a peer that never ends its
    // line from growing the buffer without bound.
    if (FWritePos - FReadPos > kMaxLineLength) throw HttpException(kMessageInvalid);
    // With A, B and CR at 0 to 2, FWritePos is 3 and the scan resumes at 2, so an LF arriving at 3
    // completes the line AB.
    scanFrom = std::max(FReadPos, FWritePos - 1);
    if (FWritePos == static_cast<Integer>(FReadBuffer.size())) {
      // A full buffer first wins back the used bytes at the front and grows only when there are
      // none. scanFrom points into the same bytes and must shift with them.
      if (FReadPos > 0) {
        const Integer shift = FReadPos;
        std::memmove(FReadBuffer.data(), FReadBuffer.data() + shift, static_cast<std::size_t>(FWritePos - shift));
        FWritePos -= shift;
        FReadPos = 0;
        scanFrom -= shift;
      } else {
        growBuffer();
      }
    }
    const Integer n = FVio->ReadNoWait(FReadBuffer.data(), FWritePos, static_cast<Integer>(FReadBuffer.size()) - FWritePos);
    if (n <= 0) RaiseLastError();
    FWritePos += n;
    if (cancellationToken) cancellationToken->ThrowIfCancellationRequested();
  }
}

// Tries to have needCount unread bytes buffered and returns how many there are, consuming none. It
// makes at most one read, so the result can be lower than needCount; a timeout or failed read
// shows only as a count that did not grow. A negative timeout skips the wait and goes straight to
// the read.
Integer TScSecureConnection::CheckForDataOnSource(Integer needCount, Integer timeoutMSec) {
  if (needCount > 0 && FWritePos - FReadPos < needCount) {
    if (FReadPos + needCount > static_cast<Integer>(FReadBuffer.size())) {
      compactBuffer();
      if (FReadPos + needCount > static_cast<Integer>(FReadBuffer.size())) growBuffer();
    }
    if (FWritePos == static_cast<Integer>(FReadBuffer.size())) growBuffer();
    if (timeoutMSec < 0 || FVio->WaitForData(timeoutMSec)) {
      const Integer n =
          FVio->ReadNoWait(FReadBuffer.data(), FWritePos, static_cast<Integer>(FReadBuffer.size()) - FWritePos);
      if (n > 0) FWritePos += n;
    }
  }
  return FWritePos - FReadPos;
}

// Serves buffered bytes first, then makes at most one transport read, so it can return less than
// count. A null buffer skips bytes instead of copying them. With 10 bytes buffered, count 30 and
// the missing 20 below kDirectReadSize, a read that brings 50 delivers 10 + 20 and leaves 30
// buffered.
Integer TScSecureConnection::Read(Byte* buffer, Integer offset, Integer count) {
  Integer delivered = std::min(count, FWritePos - FReadPos);
  if (delivered > 0) {
    if (buffer) std::memcpy(buffer + offset, FReadBuffer.data() + FReadPos, static_cast<std::size_t>(delivered));
    FReadPos += delivered;
    compactBuffer();
  }
  const Integer wanted = count - delivered;
  if (wanted <= 0) return delivered;
  // Bytes still unread here would be overwritten by the read below or overtaken by a direct one.
  if (FWritePos != FReadPos) throw Exception(u"ReadNoWait internal error");
  if (buffer != nullptr && wanted >= kDirectReadSize) {
    const Integer n = FVio->ReadNoWait(buffer, offset + delivered, wanted);
    return delivered + std::max<Integer>(n, 0);
  }
  const Integer n = FVio->ReadNoWait(FReadBuffer.data(), 0, static_cast<Integer>(FReadBuffer.size()));
  if (n <= 0) return delivered;
  FReadPos = 0;
  FWritePos = n;
  const Integer more = std::min(wanted, n);
  if (buffer) std::memcpy(buffer + offset + delivered, FReadBuffer.data(), static_cast<std::size_t>(more));
  FReadPos = more;
  compactBuffer();
  return delivered + more;
}

// Never returns, which ReadLine counts on when it adds n afterwards. A read that ended without any
// error text gets the fixed message.
void TScSecureConnection::RaiseLastError() {
  if (FVio && !FVio->LastError().empty()) throw SocketException(FVio->LastError(), FVio->LastErrorCode());
  throw Exception(u"Error on data reading from the connection: \r\nAn existing connection was forcibly closed by the remote host");
}

// Does nothing for a connection without a pool, including one whose pool has been destroyed. As in
// Disconnect, the object may be gone once PutConnection returns.
void TScSecureConnection::TryReturnToPool() {
  std::shared_lock lifetime(keepAlivePoolLifetime());
  if (TScConnectionPool* pool = FPool.load()) pool->PutConnection(this);
}

void TScSecureConnection::SetReadWriteTimeout(Integer value) { FVio->SetTimeout(value); }

// A transport that is not a TCRVioTcp ignores the option; the address getters below answer for it
// with an empty string or port 0.
void TScSecureConnection::SetSocketOption(Integer optionLevel, Integer optionName, Integer optionValue) {
  if (auto* tcp = dynamic_cast<TCRVioTcp*>(FVio.get())) tcp->SetSocketOption(optionLevel, optionName, optionValue);
}

String TScSecureConnection::GetLocalIP() {
  auto* tcp = dynamic_cast<TCRVioTcp*>(FVio.get());
  return tcp ? tcp->GetLocalIP() : String();
}

Integer TScSecureConnection::GetLocalPort() {
  auto* tcp = dynamic_cast<TCRVioTcp*>(FVio.get());
  return tcp ? tcp->GetLocalPort() : 0;
}

String TScSecureConnection::GetRemoteIP() {
  auto* tcp = dynamic_cast<TCRVioTcp*>(FVio.get());
  return tcp ? tcp->GetRemoteIP() : String();
}

Integer TScSecureConnection::GetRemotePort() {
  auto* tcp = dynamic_cast<TCRVioTcp*>(FVio.get());
  return tcp ? tcp->GetRemotePort() : 0;
}

// ---- the keep-alive pool ----

TScConnectionPool::TScConnectionPool(const TScSecureConnectionParameters* connectionParameters)
    : TConnectionPoolRing(connectionParameters->MaxPoolSize, connectionParameters->MinPoolSize),
      FConnectionParameters(std::make_unique<TScSecureConnectionParameters>()) {
  // The pool outlives this call, so it keeps its own copy to match and connect with, whatever the
  // caller does to its object later.
  FConnectionParameters->Assign(const_cast<TScSecureConnectionParameters*>(connectionParameters));
}

TScConnectionPool::~TScConnectionPool() {
  {
    std::unique_lock lifetime(keepAlivePoolLifetime());
    std::lock_guard taken(takenLock_);
    // Connections still out are cut loose: with a null pool, their later Disconnect or
    // TryReturnToPool cannot reach the freed one. Release gives up the pool's reference.
    for (TScSecureConnection* connection : taken_) {
      connection->SetPool(nullptr);
      connection->Release();
    }
    taken_.clear();
  }
  Clear();
}

// Takes back a connection that this pool handed out. The pool pointer is cleared first, so a later
// give-back finds no pool and does nothing. takenLock_ is let go before PutBack, so it is not held
// while the connection is stored or destroyed.
bool TScConnectionPool::PutConnection(TScSecureConnection* connection) {
  if (connection->Pool() != this) throw EAssertionFailed(u"Assertion failure");
  connection->SetPool(nullptr);
  {
    std::lock_guard taken(takenLock_);
    taken_.erase(connection);
  }
  return PutBack(connection);
}

// CreateVio only builds the transport; nothing here connects it. If it throws, Release disposes of
// the half-built connection before the error goes on.
TScSecureConnection* TScConnectionPool::CreatePooledConnection() {
  auto* connection = new TScSecureConnection();
  try {
    connection->CreateVio(FConnectionParameters.get());
  } catch (...) {
    connection->Release();
    throw;
  }
  return connection;
}

// Uses closeTransport because Disconnect would take the lifetime lock and look for a pool to
// return to. The steps are guarded separately so that a failed close still drops the reference.
void TScConnectionPool::DestroyPooledConnection(TScSecureConnection* connection) {
  try {
    connection->closeTransport();
  } catch (...) {
    // The connection is dropped either way.
  }
  try {
    connection->Release();
  } catch (...) {
    // As above.
  }
}

// Stamps the connection with the current version so that one invalidation costs one check: with
// the pool at 4 and the connection at 3, the first take asks the transport and sets 4, and the
// next take skips the question.
bool TScConnectionPool::check(TScSecureConnection* connection) {
  const bool connected = connection->CheckIsConnected();
  connection->SetPoolVersion(InvalidateVersion());
  return connected;
}

// A lifetime of 0 means no limit. With 30000, a connection made at tick 1000 still passes at 31000
// and expires at 31001.
bool TScConnectionPool::lifetimeExpired(TScSecureConnection* connection) const {
  const Integer lifetime = FConnectionParameters->ConnectionLifeTime;
  return lifetime != 0 &&
         TickCountDiff(connection->ConnectionTime(), GetTickCount()) > static_cast<Cardinal>(lifetime);
}

bool TScConnectionPool::UsableOnTake(TScSecureConnection* connection) {
  return connection->PoolVersion() >= InvalidateVersion() || check(connection);
}

bool TScConnectionPool::UsableOnReturn(TScSecureConnection* connection) {
  if (lifetimeExpired(connection) || !connection->IsConnected()) return false;
  return connection->PoolVersion() >= InvalidateVersion() || check(connection);
}

// A connection returned since the previous pass gets by on a current version alone. One that has
// stayed longer has its transport asked, because the peer may have closed it meanwhile.
bool TScConnectionPool::UsableOnPass(TScSecureConnection* connection, bool returnedSincePreviousPass) {
  if (lifetimeExpired(connection)) return false;
  if (returnedSincePreviousPass && connection->PoolVersion() >= InvalidateVersion()) return true;
  return check(connection);
}

// The pool pointer lets the connection find its way back, and taken_ lets the destructor reach it
// while it is out.
void TScConnectionPool::HandOut(TScSecureConnection* connection) {
  connection->SetPool(this);
  connection->SetPoolVersion(InvalidateVersion());
  std::lock_guard taken(takenLock_);
  taken_.insert(connection);
}

namespace {

std::mutex gManagerLock;
std::unique_ptr<TConnectionPoolList<TScConnectionPool>> gManager;

}  // namespace

TScSecureConnection* TScConnectionPoolManager::GetConnection(const TScSecureConnectionParameters* parameters) {
  TConnectionPoolList<TScConnectionPool>* manager;
  {
    std::lock_guard lock(gManagerLock);
    if (!gManager) gManager = std::make_unique<TConnectionPoolList<TScConnectionPool>>();
    // The raw pointer stays good after the lock is let go because Clear empties the list without
    // replacing it. gManagerLock is therefore not held while a pool produces a connection.
    manager = gManager.get();
  }
  return manager->WithPool([parameters](TScConnectionPool& pool) { return pool.ConnectionParameters()->Equals(parameters); },
                           [parameters] { return std::make_unique<TScConnectionPool>(parameters); },
                           [](TScConnectionPool& pool) { return pool.GetConnection(); });
}

void TScConnectionPoolManager::Clear() {
  std::lock_guard lock(gManagerLock);
  if (gManager) gManager->Clear();
}

// Before the first GetConnection there is no list, which counts as zero pools.
Integer TScConnectionPoolManager::PoolCount() {
  std::lock_guard lock(gManagerLock);
  return gManager ? gManager->PoolCount() : 0;
}

}  // namespace velmora::dac
