/*
 * Sends HTTP requests over plain or TLS connections and reads the answers, with pooling, proxy
 * tunnels, retries and redirects. GetResponse checks the request, then repeats attempt, which
 * parses the address, opens a connection, sends head and body and lets the response read its head,
 * until the outcome is Done or an exception ends it. The response reads the body lazily through
 * ReadBuffer, which picks the chunked or the plain path. Request and response each hold their own
 * reference to the shared connection, so each must release it. When the response lets go, it
 * drains the body and returns a pooled connection only if nothing is left unread.
 */
#include "dac/net/CRHttp.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "dac/net/CRBase64.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace rtl;

namespace {

const String kMessageInvalid = u"Protocol error: message is invalid";
const String kLengthInvalid = u"Protocol error: message length is invalid";
const String kExecuted = u"The operation is not allowed when the request is executed";

// Ties an enum value to its number; HttpStatusCodeOf and HttpStatusNumberOf search the table from
// the top in either direction.
struct StatusEntry {
  TScHttpStatusCode code;
  Integer number;
};

// In declaration order, so the first entry with a number is the value that number maps to.
constexpr StatusEntry kStatusTable[] = {
    {scAccepted, 202}, {scAmbiguous, 300}, {scBadGateway, 502}, {scBadRequest, 400}, {scConflict, 409},
    {scContinue, 100}, {scCreated, 201}, {scExpectationFailed, 417}, {scForbidden, 403}, {scFound, 302},
    {scGatewayTimeout, 504}, {scGone, 410}, {scHttpVersionNotSupported, 505}, {scInternalServerError, 500},
    {scLengthRequired, 411}, {scMethodNotAllowed, 405}, {scMoved, 301}, {scMovedPermanently, 301},
    {scMultipleChoices, 300}, {scNoContent, 204}, {scNonAuthoritativeInformation, 203}, {scNotAcceptable, 406},
    {scNotFound, 404}, {scNotImplemented, 501}, {scNotModified, 304}, {scOK, 200}, {scPartialContent, 206},
    {scPaymentRequired, 402}, {scPreconditionFailed, 412}, {scProxyAuthenticationRequired, 407},
    {scRedirect, 302}, {scRedirectKeepVerb, 307}, {scRedirectMethod, 303}, {scRequestedRangeNotSatisfiable, 416},
    {scRequestEntityTooLarge, 413}, {scRequestTimeout, 408}, {scRequestUriTooLong, 414}, {scResetContent, 205},
    {scSeeOther, 303}, {scServiceUnavailable, 503}, {scSwitchingProtocols, 101}, {scTemporaryRedirect, 307},
    {scUnauthorized, 401}, {scUnsupportedMediaType, 415}, {scUnused, 306}, {scUpgradeRequired, 426},
    {scUseProxy, 305}, {scUnknown, 0}};

// Fixed English names, independent of the locale, because they go out in header dates. Sunday
// stands first to match DayOfWeek, which counts from 1 for Sunday.
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Headers that BuildHead writes itself or that have a property of their own. CheckNewItem refuses
// them as free headers, so that none is sent twice with different values.
const char16_t* const kPropertyHeaders[] = {
    u"Accept", u"Cache-Control", u"Connection", u"Content-Length", u"Content-Type", u"Cookie", u"Date",
    u"Expect", u"From", u"Host", u"If-Modified-Since", u"Port", u"Pragma", u"Proxy-Connection", u"Range",
    u"Referer", u"Transfer-Encoding", u"Upgrade", u"User-Agent"};

// Scheme names carry their colon, as FUrl.Scheme does; without it portNumber would find no match.
struct SchemePort {
  const char16_t* scheme;
  Integer port;
};
constexpr SchemePort kDefaultPorts[] = {
    {u"http:", 80}, {u"https:", 443}, {u"ws:", 80}, {u"wss:", 443}, {u"ftp:", 21}, {u"telnet:", 23},
    {u"smtp:", 25}, {u"whois:", 43}, {u"whois++:", 63}, {u"gopher:", 70}, {u"pop3:", 110}, {u"nntp:", 119},
    {u"news:", 119}, {u"imap2:", 143}, {u"irc:", 194}, {u"wais:", 210}, {u"imap3:", 220}, {u"ldap:", 389}};

// Decides both whether BuildHead writes the content headers and whether attempt calls sendBody, so
// the head and the bytes after it agree.
bool hasBody(TScRequestMethod method) {
  return method == rmOPTIONS || method == rmPOST || method == rmPUT || method == rmDELETE || method == rmTRACE ||
         method == rmPATCH;
}

String twoDigits(Integer value) { return value < 10 ? u"0" + IntToStr(value) : IntToStr(value); }

// Joins user and password with a colon and encodes the result as Base64: user "a" with password
// "b" gives "Basic YTpi".
String basicAuthorization(const String& user, const String& password) {
  const AnsiString plain = StringToAnsi(user + u":" + password);
  const TBytes encoded = TBase64::Encode(TBytes(plain.begin(), plain.end()));
  return u"Basic " + AnsiToString(std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
}

// Spaces, control bytes and bytes above 0x7F cannot stand in a request line as they are.
bool fitsRequestLine(unsigned char c) { return c > 0x20 && c < 0x7F; }

// The month number 1..12 of a three-letter name, ignoring case; 0 when none.
Word monthOf(const String& name) {
  for (Word i = 0; i < 12; ++i)
    if (SameText(name, UTF8ToString(kMonthNames[i]))) return static_cast<Word>(i + 1);
  return 0;
}

// Reads one numeric field of a date. Trim lets a space-padded day such as " 6" pass as 6, and a
// negative number is refused because the cast to Word would turn it into a large positive one.
Word numberAt(const String& s, std::size_t at, std::size_t length) {
  Integer value = 0;
  if (!TryStrToInt(Trim(s.substr(at, length)), value) || value < 0) throw EConvertError(u"Invalid date format");
  return static_cast<Word>(value);
}

// Month 0 is monthOf's answer for an unknown name, so a bad month fails here together with days
// and times that do not exist.
TDateTime dateOf(Word year, Word month, Word day, Word hour, Word minute, Word second) {
  TDateTime date = 0;
  TDateTime time = 0;
  if (month == 0 || !TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time))
    throw EConvertError(u"Invalid date format");
  return date + time;
}

}  // namespace

// Works on the UTF-8 bytes, not the characters, and leaves to keep which bytes stay as they are.
// With fitsRequestLine a space becomes %20 and an e with acute accent becomes %C3%A9, while a
// percent sign stays, so escapes already in an address are not encoded twice.
String PercentEncode(const String& text, bool (*keep)(unsigned char c)) {
  static const char kHex[] = "0123456789ABCDEF";
  String result;
  for (unsigned char c : StringToUTF8(text)) {
    if (keep(c)) {
      result += static_cast<Char>(c);
    } else {
      result += u'%';
      result += static_cast<Char>(kHex[c >> 4]);
      result += static_cast<Char>(kHex[c & 15]);
    }
  }
  return result;
}

// Several enum values share a number and the first in the table wins: 302 gives scFound, not
// scRedirect. A number outside the table gives scUnknown.
TScHttpStatusCode HttpStatusCodeOf(Integer number) {
  for (const StatusEntry& entry : kStatusTable)
    if (entry.number == number) return entry.code;
  return scUnknown;
}

Integer HttpStatusNumberOf(TScHttpStatusCode code) {
  for (const StatusEntry& entry : kStatusTable)
    if (entry.code == code) return entry.number;
  return 0;
}

// Indexed by the enum value without a range check, so the names must keep the order of
// TScRequestMethod.
String RequestMethodName(TScRequestMethod method) {
  static const char16_t* const kNames[] = {u"GET", u"HEAD", u"OPTIONS", u"POST", u"PUT",
                                          u"DELETE", u"TRACE", u"CONNECT", u"PATCH"};
  return kNames[method];
}

// Formats the value as it stands and adds "GMT" without converting a time zone, so the caller must
// pass UTC.
String HttpDateToString(TDateTime value) {
  Word year, month, day, hour, minute, second, msec;
  DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  return UTF8ToString(kDayNames[DayOfWeek(value) - 1]) + u", " + twoDigits(day) + u" " +
         UTF8ToString(kMonthNames[month - 1]) + u" " + IntToStr(year) + u" " + twoDigits(hour) + u":" +
         twoDigits(minute) + u":" + twoDigits(second) + u" GMT";
}

// Accepts the three date forms of HTTP, told apart by the "GMT" ending and the place of the comma.
// Fields are cut at fixed positions, which is why each form checks its exact length first. The
// name of the weekday is not compared with the date.
TDateTime HttpStringToDate(const String& value) {
  const String s = Trim(value);
  const bool gmt = s.size() >= 3 && s.compare(s.size() - 3, 3, u"GMT") == 0;
  if (!gmt) {
    // "Sun Nov  6 08:49:37 1994"
    if (s.size() != 24) throw EConvertError(u"Invalid date format");
    return dateOf(numberAt(s, 20, 4), monthOf(s.substr(4, 3)), numberAt(s, 8, 2), numberAt(s, 11, 2),
                  numberAt(s, 14, 2), numberAt(s, 17, 2));
  }
  if (s.size() > 3 && s[3] == u',') {
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    if (s.size() != 29) throw EConvertError(u"Invalid date format");
    return dateOf(numberAt(s, 12, 4), monthOf(s.substr(8, 3)), numberAt(s, 5, 2), numberAt(s, 17, 2),
                  numberAt(s, 20, 2), numberAt(s, 23, 2));
  }
  // "Sunday, 06-Nov-94 08:49:37 GMT"
  const auto comma = s.find(u',');
  if (comma == String::npos || s.size() - comma != 24) throw EConvertError(u"Invalid date format");
  // Day names differ in length, so the positions are counted from the comma: the day stands at 2,
  // the month at 5, the year at 9 and the hour at 12.
  const String t = s.substr(comma);
  const Word shortYear = numberAt(t, 9, 2);
  // Two-digit years pivot at 52: 51 becomes 2051, 52 becomes 1952 and 94 becomes 1994.
  const Word year = static_cast<Word>(shortYear < 52 ? 2000 + shortYear : 1900 + shortYear);
  return dateOf(year, monthOf(t.substr(5, 3)), numberAt(t, 2, 2), numberAt(t, 12, 2), numberAt(t, 15, 2),
                numberAt(t, 18, 2));
}

// ---- header collections ----

String TScWebHeaderCollection::Text() const {
  String result;
  for (Integer i = 0; i < Count(); ++i) result += GetKey(i) + u"=" + GetValue(i) + u"\r\n";
  return result;
}

// Reads back the lines that Text writes, after dropping the present headers. Lines may end in LF
// or CR LF. Only the first equals sign separates, so "A=b=c" gives the key "A" and the value
// "b=c"; a line without one becomes a key with an empty value.
void TScWebHeaderCollection::SetText(const String& value) {
  Clear();
  std::size_t start = 0;
  while (start < value.size()) {
    auto end = value.find(u'\n', start);
    if (end == String::npos) end = value.size();
    String line = value.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    start = end + 1;
    const auto equals = line.find(u'=');
    if (equals == String::npos)
      Add(line, String());
    else
      Add(line.substr(0, equals), line.substr(equals + 1));
  }
}

// Unlike Text, which uses an equals sign for storage, this gives the form that BuildHead puts on
// the wire.
String TScWebHeaderCollection::ToString() const {
  String result;
  for (Integer i = 0; i < Count(); ++i) result += GetKey(i) + u": " + GetValue(i) + u"\r\n";
  return result;
}

// An assigned handler replaces the built-in check entirely; the list of property headers is
// consulted only without one.
void TScWebRequestHeaderCollection::CheckNewItem(const String& key, const String& value) {
  if (OnCheckNewHeader) {
    OnCheckNewHeader(key, value);
    return;
  }
  for (const char16_t* name : kPropertyHeaders)
    if (SameText(key, name))
      throw Exception(u"The '" + key + u"' header must be modified using the appropriate property or method");
}

void TScRequestCachePolicy::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TScRequestCachePolicy, Level).Default(clDefault);
}

// Copies the level to another cache policy; a target of a different type is left to the base
// class.
void TScRequestCachePolicy::AssignTo(TPersistent* dest) {
  if (auto* target = dynamic_cast<TScRequestCachePolicy*>(dest)) {
    target->FLevel = FLevel;
    return;
  }
  TPersistent::AssignTo(dest);
}

// ---- TCRHttpWebResponse ----

TCRHttpWebResponse::TCRHttpWebResponse()
    : FCookies(std::make_unique<TStringList>()),
      FHeaders(std::make_unique<TScWebResponseHeaderCollection>()),
      FProtocolVersion(std::make_unique<TScVersion>()) {
  // With a strict delimiter only the semicolon separates entries, so spaces inside a cookie do not
  // split it.
  FCookies->SetDelimiter(u';');
  FCookies->SetStrictDelimiter(true);
}

TCRHttpWebResponse::~TCRHttpWebResponse() { releaseConnection(); }

// Lets go of the old connection first, which may drain its body, then takes a reference of its
// own. Passing nullptr just releases.
void TCRHttpWebResponse::SetConnection(TScSecureConnection* connection) {
  releaseConnection();
  if (connection) connection->AddRef();
  FConnection = connection;
}

// Reads the rest of the body and throws it away, so that the next answer on this connection would
// start at its own status line.
void TCRHttpWebResponse::drain() {
  Byte scratch[4096];
  while (ReadBuffer(scratch, 0, sizeof scratch) > 0) {
  }
}

// Gives up the connection and decides its fate. A pooled one goes back only if a head was read,
// the body came to its end and no bytes are left over; otherwise it is disconnected. One without a
// pool just loses this reference.
void TCRHttpWebResponse::releaseConnection() {
  if (FConnection == nullptr) return;
  TScSecureConnection* connection = FConnection;
  bool clean = false;
  // A body that runs to the end of the stream uses up the connection, and without a status the
  // position in the stream is unknown, so draining is pointless in both cases.
  if (!FReadToClose && FStatusNumber != 0) {
    try {
      drain();
      clean = BodyComplete() && connection->Buffered() == 0;
    } catch (const std::exception&) {
      // A broken body only means the connection cannot be reused.
    }
  }
  // Cleared only after the drain, because ReadBuffer returns 0 at once when FConnection is null.
  FConnection = nullptr;
  if (connection->Pool() != nullptr) {
    if (clean)
      connection->TryReturnToPool();
    else
      connection->Disconnect();
  }
  connection->Release();
}

// A chunked body is complete only once the last chunk has set FBodyEnded: FContentLength then
// merely adds up the chunks announced so far, so comparing it with FBytesRead would report the end
// after each chunk.
bool TCRHttpWebResponse::BodyComplete() const {
  if (FBodyEnded) return true;
  if (FChunked || FReadToClose) return false;
  return FContentLength >= 0 && FBytesRead >= FContentLength;
}

bool TCRHttpWebResponse::IsSecure() const { return FConnection != nullptr && FConnection->IsSecure(); }

// Returns 0 when the header is absent, but a malformed date throws from HttpStringToDate.
TDateTime TCRHttpWebResponse::LastModified() const {
  String value;
  if (!FHeaders->TryGetValue(u"Last-Modified", value)) return 0;
  return HttpStringToDate(value);
}

String TCRHttpWebResponse::GetResponseHeader(const String& headerName) const {
  String value;
  if (!FHeaders->TryGetValue(headerName, value)) throw Exception(u"\"" + headerName + u"\" header field is not found");
  return value;
}

void TCRHttpWebResponse::Abort() {
  if (FConnection) FConnection->Abort();
}

// Resets what describes one answer. FContentLength is -1 while no length is known, which differs
// from 0, an empty body.
void TCRHttpWebResponse::ClearHead() {
  FHeadStarted = false;
  FStatusNumber = 0;
  FStatusDescription.clear();
  FRetryAfter = 0;
  FContentLength = -1;
  FBytesRead = 0;
  FChunked = false;
  FBodyEnded = false;
  FReadToClose = false;
  FChunkLeft = 0;
  FHeaders->Clear();
}

// Reads the status line and the header lines up to the empty one. For "HTTP/1.1 404 Not Found" the
// version is "1.1", the number 404 and the description "Not Found". A missing or unreadable number
// leaves 0.
void TCRHttpWebResponse::readHead(TScCancellationToken* cancellationToken) {
  // Status line: "HTTP/" version " " number " " description.
  const String statusLine = FConnection->ReadLine(cancellationToken);
  // Set as soon as a first line has arrived: GetResponse then no longer takes a failure for a
  // stale connection and does not resend.
  FHeadStarted = true;
  if (UpperCase(statusLine.substr(0, 5)) != u"HTTP/") throw HttpException(u"Unknown protocol");
  const auto firstSpace = statusLine.find(u' ');
  FProtocolVersion->Parse(Trim(statusLine.substr(5, firstSpace == String::npos ? String::npos : firstSpace - 5)));
  if (firstSpace != String::npos) {
    const auto secondSpace = statusLine.find(u' ', firstSpace + 1);
    FStatusNumber = StrToIntDef(
        statusLine.substr(firstSpace + 1, secondSpace == String::npos ? String::npos : secondSpace - firstSpace - 1),
        0);
    if (secondSpace != String::npos) FStatusDescription = statusLine.substr(secondSpace + 1);
  }

  for (Integer lines = 0;; ++lines) {
    const String line = Trim(FConnection->ReadLine(cancellationToken));
    if (line.empty()) break;
    // Bounds the header count, so an endless stream of lines cannot keep the loop running.
    if (lines >= kMaxHeaderLines) throw HttpException(kMessageInvalid);
    String key, value;
    TScHttpParser::ParseKeyValue(line, key, value);
    FHeaders->Add(key, value);
  }
}

// Reads up to the final head and works out how the body is delimited: by chunks, by a length, by
// the end of the stream, or not at all. FMethod must already hold the method that was sent, since
// a HEAD answer has no body whatever it announces.
void TCRHttpWebResponse::RetrieveHeaders(TScCancellationToken* cancellationToken) {
  // Drops bytes left from an earlier exchange, which would otherwise be read as the status line.
  FConnection->ClearBuffer();
  // An interim answer (100 Continue, 102, 103) is read past to the final one; the final
  // head may already sit in the buffer behind it. 101 ends the exchange as it stands.
  for (Integer interim = 0;; ++interim) {
    ClearHead();
    readHead(cancellationToken);
    if (FStatusNumber < 100 || FStatusNumber >= 200 || FStatusNumber == 101) break;
    if (interim >= kMaxHeaderLines) throw HttpException(kMessageInvalid);
  }

  FCookies->Clear();
  String cookie;
  if (FHeaders->TryGetValue(u"Set-Cookie", cookie))
    for (const String& token : TScHttpParser::ParseTokens(cookie, u';')) FCookies->Add(token);
  FHeaders->TryGetValue(u"Location", FLocation);
  FRetryAfter = StrToIntDef(FHeaders->GetName(u"Retry-After"), 0);

  String transferEncoding;
  // When this header is present, Content-Length is not looked at. Without "chunked" in it the
  // length stays -1, and the body is read to the end of the stream.
  if (FHeaders->TryGetValue(u"Transfer-Encoding", transferEncoding)) {
    if (TScHttpParser::FindToken(u"chunked", transferEncoding, u',') >= 0) {
      FChunked = true;
      // Starts at 0 because readChunkSize adds the size of each chunk as it is announced.
      FContentLength = 0;
    }
  } else {
    String length;
    if (FHeaders->TryGetValue(u"Content-Length", length)) {
      FContentLength = StrToInt64Def(Trim(length), 0);
      if (FContentLength < 0) throw HttpException(kMessageInvalid);
    }
  }
  // These answers never carry a body, whatever their headers say; reading one would wait
  // for bytes that never come.
  if (FMethod == rmHEAD || (FStatusNumber >= 100 && FStatusNumber < 200) || FStatusNumber == 204 ||
      FStatusNumber == 304) {
    FBodyEnded = true;
    FChunked = false;
  } else if (!FChunked && FContentLength < 0) {
    FReadToClose = true;
  }
}

// Returns the number of bytes stored, or 0 at the end of the body. A chunked read may return fewer
// bytes than asked for while more follow, so callers loop until they get 0.
Integer TCRHttpWebResponse::ReadBuffer(Byte* buffer, Integer offset, Integer count) {
  if (count <= 0 || FBodyEnded || FConnection == nullptr) return 0;
  return FChunked ? readChunked(buffer, offset, count) : readPlain(buffer, offset, count);
}

Integer TCRHttpWebResponse::readPlain(Byte* buffer, Integer offset, Integer count) {
  if (!FConnection->IsValid()) return 0;
  // With a known length the request is cut to what remains and then filled completely: of 100
  // bytes with 90 read, a count of 4096 becomes 10. Once all are read the count is 0, so the loop
  // does not touch the connection again.
  if (FContentLength >= 0) {
    count = static_cast<Integer>(std::min<Int64>(count, FContentLength - FBytesRead));
    Integer done = 0;
    while (done < count) {
      const Integer n = FConnection->Read(buffer, offset + done, count - done);
      // The stream ended before the announced length: the body is cut short.
      if (n <= 0) throw HttpException(kLengthInvalid);
      done += n;
    }
    FBytesRead += done;
    return done;
  }
  // Undelimited: the body runs to the end of the stream.
  const Integer n = FConnection->Read(buffer, offset, count);
  if (n <= 0) {
    // Tells a broken connection from a regular end: without a length both look like a read of no
    // bytes, and only the recorded error shows the difference.
    if (FConnection->Vio() && !FConnection->Vio()->LastError().empty()) FConnection->RaiseLastError();
    FBodyEnded = true;
    return 0;
  }
  FBytesRead += n;
  return n;
}

// Reads the line that opens a chunk and ignores extensions after a semicolon: "1A;x=y" gives 1 *
// 16 + 10 = 26. Size 0 ends the body.
void TCRHttpWebResponse::readChunkSize() {
  const String line = FConnection->ReadLine();
  const String size = Trim(TScHttpParser::NthWord(line, u";", 1));
  Int64 value = 0;
  for (Char c : size) {
    Integer digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      throw HttpException(kMessageInvalid);
    // Tested before multiplying, so value never passes 2^62 and the signed arithmetic cannot
    // overflow.
    if (value > ((Int64{1} << 62) - digit) / 16) throw HttpException(kMessageInvalid);
    value = value * 16 + digit;
  }
  if (value == 0) {
    // The last chunk: trailer lines up to an empty one join the headers.
    for (Integer lines = 0;; ++lines) {
      const String trailer = Trim(FConnection->ReadLine());
      if (trailer.empty()) break;
      if (lines >= kMaxHeaderLines) throw HttpException(kMessageInvalid);
      String key, headerValue;
      TScHttpParser::ParseKeyValue(trailer, key, headerValue);
      FHeaders->Add(key, headerValue);
    }
    FBodyEnded = true;
    return;
  }
  FChunkLeft = value;
  FContentLength += value;
}

// Hands out bytes of the current chunk only, at most FChunkLeft. A new size line is read only when
// the previous chunk is used up, so one call never spans two chunks.
Integer TCRHttpWebResponse::readChunked(Byte* buffer, Integer offset, Integer count) {
  if (FChunkLeft == 0) {
    readChunkSize();
    if (FBodyEnded) return 0;
  }
  const Integer wanted = static_cast<Integer>(std::min<Int64>(count, FChunkLeft));
  const Integer n = FConnection->Read(buffer, offset, wanted);
  if (n <= 0) throw HttpException(kLengthInvalid);
  FChunkLeft -= n;
  FBytesRead += n;
  if (FChunkLeft == 0) {
    // The chunk's own CR LF, waited for even when it arrives in a later packet.
    while (FConnection->Buffered() < 2) {
      const Integer before = FConnection->Buffered();
      // An unchanged byte count after waiting means that nothing more is coming, so the loop must
      // stop here instead of spinning.
      if (FConnection->CheckForDataOnSource(2, -1) == before) {
        FBodyEnded = true;
        throw HttpException(kMessageInvalid);
      }
    }
    Byte crlf[2];
    FConnection->Read(crlf, 0, 2);
    if (crlf[0] != '\r' || crlf[1] != '\n') {
      FBodyEnded = true;
      throw HttpException(kMessageInvalid);
    }
  }
  return n;
}

String TCRHttpWebResponse::ReadAsString() {
  const TBytes bytes = ReadAsBytes();
  return UTF8ToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Grows the buffer by 32768 bytes whenever fewer than 1024 are free, so ReadBuffer always has room
// and a result of 0 can only mean the end. The final resize cuts off the unused part.
TBytes TCRHttpWebResponse::ReadAsBytes() {
  TBytes result;
  std::size_t used = 0;
  for (;;) {
    if (result.size() - used < 1024) result.resize(result.size() + 32768);
    const Integer n = ReadBuffer(result.data(), static_cast<Integer>(used), static_cast<Integer>(result.size() - used));
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  result.resize(used);
  return result;
}

// Copies block by block without holding the whole body in memory, starting where earlier reads
// stopped, and returns the number of bytes written.
Int64 TCRHttpWebResponse::ReadToStream(TStream* stream) {
  TBytes block(32768);
  Int64 total = 0;
  for (;;) {
    const Integer n = ReadBuffer(block.data(), 0, static_cast<Integer>(block.size()));
    if (n <= 0) break;
    stream->WriteBuffer(block.data(), n);
    total += n;
  }
  return total;
}

// Waits on the connection only when the body has no known end and nothing is buffered. A chunked
// body that has not ended reports true at once, so the read that follows may still block.
bool TCRHttpWebResponse::WaitForData(Integer millisecondsTimeout) {
  if (FConnection == nullptr || FBodyEnded) return false;
  if (FChunked || FConnection->Buffered() > 0) return true;
  if (FContentLength < 0) return FConnection->WaitForData(millisecondsTimeout);
  return FBytesRead < FContentLength;
}

// ---- TCRHttpWebRequest ----

TCRHttpWebRequest::TCRHttpWebRequest(const String& url)
    : FCachePolicy(std::make_unique<TScRequestCachePolicy>()),
      FCookies(std::make_unique<TStringList>()),
      FCredentials(std::make_unique<TScNetworkCredential>()),
      FHeaders(std::make_unique<TScWebRequestHeaderCollection>()),
      FProtocolVersion(std::make_unique<TScVersion>(1, 1)),
      FProxy(std::make_unique<TScWebProxy>()),
      FRequestUri(url),
      FSSLOptions(std::make_unique<TSSLOptions>()),
      FAddress(url) {
  FCookies->SetDelimiter(u';');
  FCookies->SetStrictDelimiter(true);
}

TCRHttpWebRequest::~TCRHttpWebRequest() { releaseConnection(); }

// FSecureConnection is set from the opening of a connection until Disconnect or a failure releases
// it, so it serves as the mark of a running or finished request.
void TCRHttpWebRequest::checkIdle() const {
  if (FSecureConnection != nullptr) throw HttpException(kExecuted);
}

// Setting the present value again is allowed at any time; only a real change needs an idle
// request.
void TCRHttpWebRequest::SetKeepAlive(bool value) {
  if (value == FKeepAlive) return;
  checkIdle();
  FKeepAlive = value;
}

void TCRHttpWebRequest::SetReadWriteTimeout(Integer value) {
  if (value == FReadWriteTimeout) return;
  checkIdle();
  FReadWriteTimeout = value;
}

void TCRHttpWebRequest::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Accept);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, CachePolicy);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Connection);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, ConnectionGroupName);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, ContentLength).Default(-1);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, ContentType);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Cookies);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Credentials);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Date).Type(rtl::TypeInfoTDateTime());
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Expect);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, From);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Host);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Range);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Referer);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, TransferEncoding);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Upgrade);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, UserAgent);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, IfModifiedSince).Type(rtl::TypeInfoTDateTime());
  VELMORA_PROPERTY(table, TCRHttpWebRequest, KeepAlive).Default(true);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Method).Default(rmGET);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, ProtocolVersion);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, Proxy);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, ReadWriteTimeout).Default(15);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, RequestUri);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, IPVersion).Default(ivIPv4);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, MaximumAutomaticRedirections).Default(50);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, SendChunked).Default(false);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, SendBlockSize).Default(32768);
  VELMORA_PROPERTY(table, TCRHttpWebRequest, SSLOptions);
  VELMORA_EVENT(table, TCRHttpWebRequest, OnConnected);
  VELMORA_EVENT(table, TCRHttpWebRequest, OnAuthenticationNeeded);
  VELMORA_EVENT(table, TCRHttpWebRequest, BeforeSendRequest);
  VELMORA_EVENT(table, TCRHttpWebRequest, AfterSendRequest);
}

void TCRHttpWebRequest::DefineProperties(TFiler& filer) {
  TPersistent::DefineProperties(filer);
  filer.DefineProperty(
      u"HeadersText",
      [this](TReader& reader) {
        // Stored headers were accepted when they were added; the property headers among
        // them load back without the check that guards new ones.
        const TScOnCheckNewStrValueEvent check = FHeaders->OnCheckNewHeader;
        // The empty handler switches the built-in check off, because an assigned handler takes its
        // place. The old one is put back on both paths; otherwise a failed load would leave the
        // collection unguarded.
        FHeaders->OnCheckNewHeader = [](const String&, const String&) {};
        try {
          FHeaders->SetText(reader.ReadString());
        } catch (...) {
          FHeaders->OnCheckNewHeader = check;
          throw;
        }
        FHeaders->OnCheckNewHeader = check;
      },
      [this](TWriter& writer) { writer.WriteString(FHeaders->Text()); }, FHeaders->Count() > 0);
}

bool TCRHttpWebRequest::IsSecure() const { return FSecureConnection != nullptr && FSecureConnection->IsSecure(); }

// Appends to the buffered body, so several calls build it up piece by piece. WriteData, in
// contrast, replaces the body.
void TCRHttpWebRequest::WriteBuffer(const Byte* buffer, Integer offset, Integer count) {
  if (FSendChunked) throw HttpException(u"You can not write buffered data when SendChunked is set");
  FBody.insert(FBody.end(), buffer + offset, buffer + offset + count);
}

void TCRHttpWebRequest::WriteBuffer(const TBytes& data) {
  WriteBuffer(data.data(), 0, static_cast<Integer>(data.size()));
}

// Takes the stream from its present position to its end; a position past the end gives an empty
// body, not a negative size.
void TCRHttpWebRequest::WriteData(TStream* stream) {
  if (FSendChunked) throw HttpException(u"You can not write buffered data when SendChunked is set");
  const Int64 size = stream->Size() - stream->Position();
  TBytes data(static_cast<std::size_t>(std::max<Int64>(size, 0)));
  if (!data.empty()) stream->ReadBuffer(data.data(), static_cast<Integer>(data.size()));
  FBody = std::move(data);
}

Integer TCRHttpWebRequest::Write(const Byte* buffer, Integer count) {
  WriteBuffer(buffer, 0, count);
  return count;
}

// Returns no more than FContentLength bytes when a length is set, which is the part that sendBody
// would send.
TBytes TCRHttpWebRequest::ReadBuffer() const {
  if (FContentLength >= 0 && static_cast<Int64>(FBody.size()) > FContentLength)
    return TBytes(FBody.begin(), FBody.begin() + FContentLength);
  return FBody;
}

// Copies from the start of the body on each call and keeps no read position.
Integer TCRHttpWebRequest::Read(Byte* buffer, Integer count) const {
  Int64 available = static_cast<Int64>(FBody.size());
  if (FContentLength >= 0) available = std::min(available, FContentLength);
  const Integer n = static_cast<Integer>(std::min<Int64>(count, available));
  if (n > 0) std::memcpy(buffer, FBody.data(), static_cast<std::size_t>(n));
  return n;
}

// FUrl.Port includes its colon, so ":8080" gives 8080, and a lone colon counts as no port. Then
// the scheme decides, and 80 serves unknown schemes.
Integer TCRHttpWebRequest::portNumber() const {
  if (FUrl.Port.size() > 1) return StrToIntDef(FUrl.Port.substr(1), 0);
  for (const SchemePort& entry : kDefaultPorts)
    if (SameText(FUrl.Scheme, entry.scheme)) return entry.port;
  return 80;
}

// Builds the request line and the headers up to the empty line. It serves both the caller's
// request and the CONNECT that attempt sends to a proxy, told apart by FMethod and FOldMethod.
AnsiString TCRHttpWebRequest::BuildHead() {
  String target;
  if (FMethod == rmCONNECT)
    target = FUrl.NetworkLocation + u":" + IntToStr(portNumber());
  else
    target = PercentEncode(FUrl.Path + FUrl.Resource + FUrl.Parameters + FUrl.Query + FUrl.Fragment, fitsRequestLine);
  String head = RequestMethodName(FMethod) + u" " + target + u" HTTP/" + FProtocolVersion->ToString() + u"\r\n";
  auto header = [&head](const String& name, const String& value) { head += name + u": " + value + u"\r\n"; };

  header(u"Host", FHost.empty() ? FUrl.NetworkLocation + FUrl.Port : FHost);
  if (!FProxy->Address().empty()) {
    if (FKeepAlive) header(u"Proxy-Connection", u"keep-alive");
    header(u"Port", IntToStr(portNumber()));
    const TScNetworkCredential* proxyLogin = FProxy->Credentials();
    if (!proxyLogin->UserName().empty() && !proxyLogin->Password().empty())
      header(u"Proxy-Authorization", basicAuthorization(proxyLogin->UserName(), proxyLogin->Password()));
  }
  // FOldMethod differs from CONNECT only while attempt opens a tunnel for another method. That
  // head is for the proxy, so the caller's credentials, cookies and own headers stay out of it.
  const bool internalConnect = FMethod == rmCONNECT && FOldMethod != rmCONNECT;
  if (!internalConnect) {
    if (FCachePolicy->Level() == clNoCacheNoStore) {
      header(u"Cache-Control", u"no-store,no-cache");
      header(u"Pragma", u"no-cache");
    } else if (FCachePolicy->Level() == clReload) {
      header(u"Cache-Control", u"no-cache");
      header(u"Pragma", u"no-cache");
    }
    if (!FCredentials->UserName().empty() && !FCredentials->Password().empty())
      header(u"Authorization", basicAuthorization(FCredentials->UserName(), FCredentials->Password()));
    if (!FUpgrade.empty()) header(u"Upgrade", FUpgrade);
    const String word = FKeepAlive ? u"keep-alive" : u"close";
    // The result is kept in FConnection. The search for the word prevents a retry or redirect,
    // which builds the head again, from putting it in front a second time: "Upgrade" becomes
    // "keep-alive, Upgrade" once.
    if (FConnection.empty())
      FConnection = word;
    else if (FConnection.find(word) == String::npos)
      FConnection = word + u", " + FConnection;
    header(u"Connection", FConnection);
    if (FDate != 0) header(u"Date", HttpDateToString(FDate));
    if (!FTransferEncoding.empty()) header(u"Transfer-Encoding", FTransferEncoding);
    if (!FAccept.empty()) header(u"Accept", FAccept);
    if (!FExpect.empty()) header(u"Expect", FExpect);
    if (!FFrom.empty()) header(u"From", FFrom);
    if (FIfModifiedSince != 0) header(u"If-Modified-Since", HttpDateToString(FIfModifiedSince));
    if (!FRange.empty()) header(u"Range", FRange);
    if (!FReferer.empty()) header(u"Referer", FReferer);
    if (FCookies->Count() > 0) {
      String cookies;
      for (Integer i = 0; i < FCookies->Count(); ++i) cookies += (i > 0 ? u";" : u"") + FCookies->Strings(i);
      header(u"Cookie", cookies);
    }
    if (hasBody(FMethod)) {
      if (!FContentType.empty()) header(u"Content-Type", FContentType);
      // The chunks carry their own sizes, so a chunked request sends no Content-Length even when
      // one is set.
      if (FContentLength >= 0 && !FSendChunked) header(u"Content-Length", IntToStr(FContentLength));
    }
    head += FHeaders->ToString();
  }
  if (!FUserAgent.empty()) header(u"User-Agent", FUserAgent);
  head += u"\r\n";
  return StringToAnsi(head);
}

// Refuses contradictory settings before a connection is opened. A content length of -1 means
// unset: POST and PUT need a length or chunks, while GET and HEAD may have neither. A chunked body
// comes from the stream or the event, an unchunked one from FBody, and mixing the two is an error.
void TCRHttpWebRequest::checkBeforeSending() const {
  checkIdle();
  if ((FMethod == rmGET || FMethod == rmHEAD) && (FContentLength >= 0 || FSendChunked))
    throw HttpException(u"Cannot send a content-body with the " + RequestMethodName(FMethod) + u" verb-type");
  if ((FMethod == rmPOST || FMethod == rmPUT) && FContentLength == -1 && !FSendChunked)
    throw HttpException(u"ContentLength must be set for POST or PUT requests");
  if (FSendChunked) {
    if (FRequestStream == nullptr && !OnGetNextChunkData)
      throw HttpException(u"RequestStream must be assigned when SendChunked is set");
    if (!FBody.empty()) throw HttpException(u"Buffered data should not be wrote when SendChunked is set");
  } else {
    if (FRequestStream != nullptr) throw HttpException(u"RequestStream can be used only when SendChunked is set");
    // sendBody reads FContentLength bytes straight from FBody, so a shorter buffer would be read
    // past its end. A longer one is allowed and is cut off.
    if (FContentLength > 0 && static_cast<Int64>(FBody.size()) < FContentLength)
      throw HttpException(u"You must write ContentLength bytes to the request buffer before calling GetResponse");
    if (!FTransferEncoding.empty()) throw HttpException(u"SendChunked must be set when TransferEncoding is set");
  }
}

// The pointer is taken out under the lock, so that Abort on another thread sees either a
// connection still referenced here or null. Release runs after the lock is given up.
void TCRHttpWebRequest::releaseConnection() {
  TScSecureConnection* connection;
  {
    std::lock_guard lock(connectionLock_);
    connection = FSecureConnection;
    FSecureConnection = nullptr;
  }
  if (connection) connection->Release();
}

void TCRHttpWebRequest::Disconnect() {
  releaseConnection();
  FBody.clear();
}

// Holds the lock for the whole call, so releaseConnection cannot drop the reference while Abort is
// using the pointer.
void TCRHttpWebRequest::Abort() {
  std::lock_guard lock(connectionLock_);
  if (FSecureConnection) FSecureConnection->Abort();
}

// Fills in the connection parameters and stores either a pooled or a new connection in
// FSecureConnection. Only a request with a group name and keep-alive uses the pool. Cancellation
// is checked after the pointer is stored, so the cleanup in GetResponse finds the connection and
// releases it.
void TCRHttpWebRequest::openConnection(TScCancellationToken* cancellationToken) {
  TScSecureConnectionParameters parameters;
  parameters.ConnectionGroupName = FConnectionGroupName;
  String host = FUrl.NetworkLocation;
  // An IPv6 literal stands in brackets in an address but is passed on without them: "[::1]"
  // becomes "::1".
  if (host.size() > 1 && host.front() == u'[' && host.back() == u']') host = host.substr(1, host.size() - 2);
  if (!FProxy->Address().empty()) {
    parameters.Hostname = FProxy->Address();
    parameters.Port = FProxy->Port();
  } else {
    parameters.Hostname = host;
    parameters.Port = portNumber();
  }
  parameters.IsSecure = SameText(FUrl.Scheme, u"https:") || SameText(FUrl.Scheme, u"wss:");
  // The name is that of the target host even when a proxy is used, since the TLS identity belongs
  // to the target and not to the proxy.
  FSSLOptions->SetIdentityDNSName(host);
  parameters.IPVersion = FIPVersion;
  parameters.Timeout = FReadWriteTimeout;
  parameters.SSLOptions()->Assign(FSSLOptions.get());
  parameters.IOHandler = FIOHandler;
  FPooled = false;
  FReused = false;
  if (!FConnectionGroupName.empty() && FKeepAlive) {
    TScSecureConnection* connection = TScConnectionPoolManager::GetConnection(&parameters);
    // This reference belongs to the request and is dropped in releaseConnection.
    connection->AddRef();
    {
      std::lock_guard lock(connectionLock_);
      FSecureConnection = connection;
    }
    FPooled = true;
    // Recorded before attempt connects anything: only a connection that was already open can have
    // gone stale while idle, and GetResponse resends only in that case.
    FReused = connection->IsConnected();
    if (cancellationToken) cancellationToken->ThrowIfCancellationRequested();
    return;
  }
  auto* connection = new TScSecureConnection();
  try {
    connection->CreateVio(&parameters);
  } catch (...) {
    // Nothing else holds the new connection yet, so it must be released here when CreateVio fails.
    connection->Release();
    throw;
  }
  {
    std::lock_guard lock(connectionLock_);
    FSecureConnection = connection;
  }
  if (cancellationToken) cancellationToken->ThrowIfCancellationRequested();
}

void TCRHttpWebRequest::sendHead() {
  const AnsiString head = BuildHead();
  FSecureConnection->Write(reinterpret_cast<const Byte*>(head.data()), 0, static_cast<Integer>(head.size()));
}

// Sends one piece of an unchunked body. The event sees the byte count before this piece and can
// cancel; FSentBytes grows only after Write has returned.
void TCRHttpWebRequest::sendBlock(const Byte* data, Integer count, TScCancellationToken* cancellationToken) {
  if (BeforeSendData) {
    bool cancel = false;
    BeforeSendData(this, FSentBytes, FContentLength, cancel);
    if (cancel) throw OperationCanceledException(u"Data sending canceled");
  }
  FSecureConnection->Write(data, 0, count);
  FSentBytes += count;
  if (cancellationToken) cancellationToken->ThrowIfCancellationRequested();
}

// Sends the buffered body in blocks or a streamed one in chunks. With 70000 bytes and a block size
// of 32768, the blocks are 32768, 32768 and 4464 bytes. An unset length of -1 sends nothing when
// not chunked, as the loop condition fails at once.
void TCRHttpWebRequest::sendBody(TScCancellationToken* cancellationToken) {
  FSentBytes = 0;
  if (!FSendChunked) {
    const Integer blockSize = FSendBlockSize > 0 ? FSendBlockSize : static_cast<Integer>(FContentLength);
    while (FSentBytes < FContentLength) {
      const Integer n = static_cast<Integer>(std::min<Int64>(blockSize, FContentLength - FSentBytes));
      sendBlock(FBody.data() + FSentBytes, n, cancellationToken);
    }
    return;
  }
  Integer bufferSize = 32768;
  if (FSendBlockSize > 0)
    bufferSize = FSendBlockSize;
  else if (FContentLength > 0)
    bufferSize = static_cast<Integer>(std::min<Int64>(FContentLength, 0x7FFFFFFF));
  TBytes sendBuffer(FRequestStream ? static_cast<std::size_t>(bufferSize) : 0);
  // Without a length the source decides the end by delivering nothing; with one the loop also
  // stops once that many bytes are sent.
  while (FContentLength == -1 || FSentBytes < FContentLength) {
    const Byte* data = nullptr;
    Integer count = 0;
    if (FRequestStream == nullptr) {
      OnGetNextChunkData(this, data, count);
    } else {
      Integer wanted = bufferSize;
      if (FContentLength >= 0) wanted = static_cast<Integer>(std::min<Int64>(wanted, FContentLength - FSentBytes));
      count = FRequestStream->Read(sendBuffer.data(), wanted);
      data = sendBuffer.data();
    }
    // An empty read must not become a chunk, since a chunk of size 0 is the end mark itself.
    if (count <= 0) break;
    // 26 bytes of data go out as "1A", CR LF, the data and CR LF. Building the whole chunk in one
    // block lets a single Write send it.
    const AnsiString size = StringToAnsi(IntToHex(count, 1)) + "\r\n";
    TBytes block(size.begin(), size.end());
    block.insert(block.end(), data, data + count);
    block.push_back('\r');
    block.push_back('\n');
    if (BeforeSendData) {
      bool cancel = false;
      BeforeSendData(this, FSentBytes, FContentLength, cancel);
      if (cancel) throw OperationCanceledException(u"Data sending canceled");
    }
    FSecureConnection->Write(block);
    FSentBytes += count;
    if (cancellationToken) cancellationToken->ThrowIfCancellationRequested();
  }
  // The final chunk of size 0 with an empty trailer tells the server that the body is complete;
  // without it the server would go on waiting.
  static const Byte kLastChunk[] = {'0', '\r', '\n', '\r', '\n'};
  FSecureConnection->Write(kLastChunk, 0, sizeof kLastChunk);
}

// Works out the next address and prepares the request for it; attempt parses FAddress afresh on
// the next round.
void TCRHttpWebRequest::followRedirect(TCRHttpWebResponse& response) {
  String location = response.Location();
  // A separate copy, so location keeps its text whatever ParseScheme does to its argument.
  String schemeProbe = location;
  if (!location.empty() && location[0] == u'/' && location.find(u"//") == String::npos) {
    location = FUrl.Scheme + u"//" + FUrl.NetworkLocation + FUrl.Port + location;
  } else if (location.compare(0, 2, u"//") != 0 && TScHttpParser::ParseScheme(schemeProbe).empty()) {
    // Relative to the directory of the current address.
    const String directory = FUrl.Path.substr(0, FUrl.Path.rfind(u'/') + 1);
    location = FUrl.Scheme + u"//" + FUrl.NetworkLocation + FUrl.Port + directory + location;
  }
  const TScUrlParts next = TScHttpParser::ParseURL(location);
  const bool sameOrigin = SameText(next.Scheme.empty() ? String(u"http:") : next.Scheme, FUrl.Scheme) &&
                          SameText(next.NetworkLocation, FUrl.NetworkLocation) && next.Port == FUrl.Port;
  // Credentials belong to the origin that asked for them, not to wherever it points.
  if (!sameOrigin) {
    FCredentials->SetUserName(String());
    FCredentials->SetPassword(String());
  }
  FAddress = location;
  if (response.Cookies()->Count() > 0) FCookies->Assign(response.Cookies());
  // A redirected CONNECT has an ordinary address as its target, which is then fetched with GET.
  if (FMethod == rmCONNECT) FMethod = rmGET;
}

// Runs one complete exchange. Retry and Redirect ask GetResponse to release the connection and
// call again, and Done hands the response to the caller. The counters belong to GetResponse
// because they must last over all attempts.
TCRHttpWebRequest::Outcome TCRHttpWebRequest::attempt(TCRHttpWebResponse& response,
                                                      TScCancellationToken* cancellationToken, Integer& retries,
                                                      Integer& redirects, String& serverMessage) {
  FSentBytes = 0;
  if (BeforeSendRequest) BeforeSendRequest(this);
  FUrl = TScHttpParser::ParseURL(FAddress);
  if (FUrl.Scheme.empty()) FUrl.Scheme = u"http:";
  // Login data written in the address replaces the stored credentials. After a redirect to another
  // origin has emptied them, this fills them only if the new address brings its own.
  if (!FUrl.User.empty() || !FUrl.Password.empty()) {
    FCredentials->SetUserName(FUrl.User);
    FCredentials->SetPassword(FUrl.Password);
  }
  if (FSendChunked && FTransferEncoding.empty()) FTransferEncoding = u"chunked";
  openConnection(cancellationToken);
  response.SetConnection(FSecureConnection);
  // Needed on every round: a status left from the last one, such as 503, would make the test for 0
  // or 200 below fail, and the request would never be sent.
  response.ClearHead();
  response.SetMethod(FMethod);

  if (!FSecureConnection->IsConnected()) {
    FSecureConnection->Connect();
    if (cancellationToken) cancellationToken->ThrowIfCancellationRequested();
    // A tunnel is opened only on a fresh connection; one that comes connected from the pool skips
    // this step. FMethod is switched to CONNECT for BuildHead and restored even on failure, or the
    // caller's method would be lost.
    if (!FProxy->Address().empty() && FMethod != rmCONNECT) {
      FOldMethod = FMethod;
      FMethod = rmCONNECT;
      try {
        sendHead();
        response.SetMethod(rmCONNECT);
        response.RetrieveHeaders(cancellationToken);
      } catch (...) {
        FMethod = FOldMethod;
        throw;
      }
      FMethod = FOldMethod;
      response.SetMethod(FMethod);
    }
  }

  // 0 means that no tunnel was requested and 200 that the proxy opened it. Any other status is the
  // proxy's refusal, which the code below treats like an answer to the request itself.
  if (response.StatusNumber() == 0 || response.StatusNumber() == 200) {
    FSecureConnection->SetIsSecure(true);
    // Equal methods mark the next head as the caller's own, so BuildHead writes all headers even
    // for a CONNECT the caller asked for.
    FOldMethod = FMethod;
    FSentBytes = 0;
    sendHead();
    if (hasBody(FMethod)) sendBody(cancellationToken);
    if (AfterSendRequest) AfterSendRequest(this);
    if (OnConnected) OnConnected(this);
    response.RetrieveHeaders(cancellationToken);
  }

  const Integer status = response.StatusNumber();
  // Reads the text only if its end is known from a length or chunks; an undelimited body could
  // keep the failing request waiting until the server closes.
  auto readServerMessage = [&response, &serverMessage] {
    if (response.ContentLength() > 0 || response.Chunked()) serverMessage = response.ReadAsString();
  };
  if (status == 502 || status == 503 || status == 504) {
    // For 502 and 504 the wait grows with the attempts: 1 unit, then 2, then 3. For 503 the
    // server's Retry-After counts instead, and a missing one gives 0, which fails.
    Integer seconds = ++retries;
    if (status == 503) seconds = response.RetryAfter();
    // A wait longer than the request may take fails as a missing one does.
    if (retries > kMaxRetries || seconds <= 0 || (status == 503 && seconds > FReadWriteTimeout)) {
      readServerMessage();
      throw HttpException(status, response.StatusDescription(), serverMessage);
    }
    const Integer delay = seconds * RetryDelayUnit.load();
    if (cancellationToken)
      cancellationToken->Delay(static_cast<Cardinal>(delay));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return Outcome::Retry;
  }
  // 304 carries no new address and a 305 proxy is not followed on a server's word.
  if (status >= 300 && status <= 307 && status != 304 && status != 305) {
    ++redirects;
    // Besides exceeding the limit, a redirect without an address or to the address just requested
    // ends in an error, since following it could not lead anywhere new.
    if (redirects > FMaximumAutomaticRedirections || response.Location().empty() ||
        response.Location() == FAddress)
      throw HttpException(status, response.StatusDescription());
    followRedirect(response);
    return Outcome::Redirect;
  }
  // With a handler assigned, a 401 is not an error here: the handler is told and the response goes
  // back to the caller. The request is not repeated automatically.
  if (status == 401 && OnAuthenticationNeeded) {
    OnAuthenticationNeeded(this);
    return Outcome::Done;
  }
  if (status >= 400) {
    readServerMessage();
    if (FAllowedStatuses.count(HttpStatusCodeOf(status)) == 0)
      throw HttpException(status, response.StatusDescription(), serverMessage);
  }
  return Outcome::Done;
}

// Returns a response whose head has been read and whose body is still to be fetched. On success
// the request keeps its connection, so a second call fails in checkBeforeSending until Disconnect
// has run.
std::unique_ptr<TCRHttpWebResponse> TCRHttpWebRequest::GetResponse(TScCancellationToken* cancellationToken) {
  checkBeforeSending();
  FStatusNumber = 0;
  FStatusDescription.clear();
  auto response = std::make_unique<TCRHttpWebResponse>();
  Integer retries = 0;
  Integer redirects = 0;
  String serverMessage;
  try {
    for (;;) {
      Outcome outcome;
      try {
        outcome = attempt(*response, cancellationToken, retries, redirects, serverMessage);
      } catch (const HttpException&) {
        throw;
      } catch (const OperationCanceledException&) {
        throw;
      } catch (const Exception&) {
        // An idle keep-alive connection the server has closed meanwhile fails on first use.
        // Only a request of which the server cannot have seen a body is safe to send again.
        const bool stale = FPooled && FReused && FSentBytes == 0 && !response->HeadStarted() &&
                           FSecureConnection != nullptr && FSecureConnection->Buffered() == 0;
        // Stale connections and 5xx answers share one counter, so together they cannot exceed
        // kMaxRetries.
        if (!stale || ++retries > kMaxRetries) throw;
        FSecureConnection->Disconnect();
        outcome = Outcome::Retry;
      }
      if (outcome == Outcome::Done) break;
      // The response lets go first: it drains the old body and may return the connection to the
      // pool, where the next attempt can pick it up again.
      response->SetConnection(nullptr);
      releaseConnection();
    }
  } catch (const std::exception& error) {
    FStatusNumber = response->StatusNumber();
    FStatusDescription = response->StatusDescription();
    if (FStatusDescription.empty()) {
      if (const auto* e = dynamic_cast<const Exception*>(&error)) FStatusDescription = e->Message();
    }
    const bool raiseStatus = FStatusNumber != 0 && FStatusNumber != 200;
    // Closed before the response is destroyed, so that its release does not go on draining a live
    // connection.
    if (FSecureConnection) FSecureConnection->Disconnect();
    response.reset();
    releaseConnection();
    if (OnConnected) OnConnected(this);
    // A status other than 200 outranks the error that was caught: if reading the body of a 404
    // answer breaks off, the caller still gets an HttpException with 404. Otherwise the original
    // exception is passed on unchanged.
    if (raiseStatus) throw HttpException(FStatusNumber, FStatusDescription, serverMessage);
    throw;
  }
  // FAddress holds the last address requested, which after redirects differs from the one the
  // request was created with.
  response->SetResponseUri(FAddress);
  if (OnConnected) OnConnected(this);
  return response;
}

}  // namespace velmora::dac
