#pragma once
// A small HTTP/1.x client: the request with its settings, head and body sending, redirects
// and gateway retries, and the response that reads the head and streams the body (by length,
// chunked, or to the end of the stream). Errors are HttpException.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "dac/core/CLRClasses.h"
#include "dac/core/CRLists.h"
#include "dac/net/CRSecureConnection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"

namespace velmora::dac {

enum TScRequestMethod { rmGET, rmHEAD, rmOPTIONS, rmPOST, rmPUT, rmDELETE, rmTRACE, rmCONNECT, rmPATCH };
enum TScRequestCacheLevel { clDefault, clNoCacheNoStore, clReload };
VELMORA_ENUM_TYPE(TScRequestMethod, rmGET, rmHEAD, rmOPTIONS, rmPOST, rmPUT, rmDELETE, rmTRACE, rmCONNECT, rmPATCH)
VELMORA_ENUM_TYPE(TScRequestCacheLevel, clDefault, clNoCacheNoStore, clReload)

enum TScHttpStatusCode {
  scAccepted, scAmbiguous, scBadGateway, scBadRequest, scConflict, scContinue, scCreated, scExpectationFailed,
  scForbidden, scFound, scGatewayTimeout, scGone, scHttpVersionNotSupported, scInternalServerError,
  scLengthRequired, scMethodNotAllowed, scMoved, scMovedPermanently, scMultipleChoices, scNoContent,
  scNonAuthoritativeInformation, scNotAcceptable, scNotFound, scNotImplemented, scNotModified, scOK,
  scPartialContent, scPaymentRequired, scPreconditionFailed, scProxyAuthenticationRequired, scRedirect,
  scRedirectKeepVerb, scRedirectMethod, scRequestedRangeNotSatisfiable, scRequestEntityTooLarge,
  scRequestTimeout, scRequestUriTooLong, scResetContent, scSeeOther, scServiceUnavailable,
  scSwitchingProtocols, scTemporaryRedirect, scUnauthorized, scUnsupportedMediaType, scUnused,
  scUpgradeRequired, scUseProxy, scUnknown
};
using TScHttpStatusCodes = std::set<TScHttpStatusCode>;

// The UTF-8 bytes of text, each byte that keep refuses written as "%" and two hex digits.
String PercentEncode(const String& text, bool (*keep)(unsigned char c));
// The first value in declaration order with that number; scUnknown for others.
TScHttpStatusCode HttpStatusCodeOf(Integer number);
Integer HttpStatusNumberOf(TScHttpStatusCode code);
String RequestMethodName(TScRequestMethod method);
// "Sun, 06 Nov 1994 08:49:37 GMT", the date-time taken as UTC.
String HttpDateToString(rtl::TDateTime value);
// The three date forms of a "Last-Modified" header; EConvertError "Invalid date format".
rtl::TDateTime HttpStringToDate(const String& value);

class HttpException : public rtl::Exception {
 public:
  explicit HttpException(const String& msg) : Exception(msg) {}
  HttpException(Integer statusCode, const String& msg, const String& serverMessage = String())
      : Exception(msg), FCode(statusCode), FServerMessage(serverMessage) {}
  HttpException(TScHttpStatusCode statusCode, const String& msg)
      : Exception(msg), FCode(HttpStatusNumberOf(statusCode)) {}
  String ClassName() const override { return u"HttpException"; }

  Integer Code() const { return FCode; }
  TScHttpStatusCode StatusCode() const { return HttpStatusCodeOf(FCode); }
  const String& ServerMessage() const { return FServerMessage; }

 private:
  Integer FCode = 0;
  String FServerMessage;
};

using TScOnCheckNewStrValueEvent = rtl::Event<void(const String& key, const String& value)>;

// Ordered key/value pairs, duplicates kept, looked up ignoring case.
class TScWebHeaderCollection : public TStrValueStringList {
 public:
  // Key "=" value CR LF per pair; writing replaces the list.
  String Text() const;
  void SetText(const String& value);
  // Key ": " value CR LF per pair.
  virtual String ToString() const;

  TScOnCheckNewStrValueEvent OnCheckNewHeader;
};

class TCRHttpWebRequest;
class TCRHttpWebResponse;

// Refuses the headers that the request writes from its own properties, unless
// OnCheckNewHeader decides.
class TScWebRequestHeaderCollection : public TScWebHeaderCollection {
 protected:
  void CheckNewItem(const String& key, const String& value) override;
};

class TScWebResponseHeaderCollection : public TScWebHeaderCollection {};

class TScRequestCachePolicy : public rtl::TPersistent {
  VELMORA_CLASS(TScRequestCachePolicy, rtl::TPersistent)

 public:
  explicit TScRequestCachePolicy(TScRequestCacheLevel level = clDefault) : FLevel(level) {}
  TScRequestCacheLevel Level() const { return FLevel; }
  void SetLevel(TScRequestCacheLevel value) { FLevel = value; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void AssignTo(rtl::TPersistent* dest) override;

 private:
  TScRequestCacheLevel FLevel;
};

using TScBeforeSendDataEvent = rtl::Event<void(rtl::TObject* sender, rtl::Int64 offset, rtl::Int64 count, bool& cancel)>;
using TScOnGetNextChunkDataEvent = rtl::Event<void(rtl::TObject* sender, const Byte*& buffer, Integer& count)>;

class TCRHttpWebResponse : public rtl::TObject {
 public:
  static constexpr Integer kMaxHeaderLines = 256;

  TCRHttpWebResponse();
  // Drains what is left of a delimited body and gives a clean pooled connection back.
  ~TCRHttpWebResponse() override;

  rtl::TStringList* Cookies() const { return FCookies.get(); }
  TScWebResponseHeaderCollection* Headers() const { return FHeaders.get(); }
  TScRequestMethod Method() const { return FMethod; }
  TScVersion* ProtocolVersion() const { return FProtocolVersion.get(); }
  TScHttpStatusCode StatusCode() const { return HttpStatusCodeOf(FStatusNumber); }
  Integer StatusNumber() const { return FStatusNumber; }
  const String& StatusDescription() const { return FStatusDescription; }
  const String& ResponseUri() const { return FResponseUri; }
  rtl::Int64 ContentLength() const { return FContentLength; }
  String ContentType() const { return FHeaders->GetName(u"Content-Type"); }
  String ContentEncoding() const { return FHeaders->GetName(u"Content-Encoding"); }
  String Server() const { return FHeaders->GetName(u"Server"); }
  rtl::TDateTime LastModified() const;
  bool IsSecure() const;
  const String& Location() const { return FLocation; }
  Integer RetryAfter() const { return FRetryAfter; }
  bool Chunked() const { return FChunked; }

  // Bytes read, 0 at the end of the body.
  Integer ReadBuffer(Byte* buffer, Integer offset, Integer count);
  String ReadAsString();
  TBytes ReadAsBytes();
  rtl::Int64 ReadToStream(rtl::TStream* stream);
  Integer Read(Byte* buffer, Integer count) { return ReadBuffer(buffer, 0, count); }
  // Exception "\"<name>\" header field is not found" when absent.
  String GetResponseHeader(const String& headerName) const;
  bool WaitForData(Integer millisecondsTimeout);
  void Abort();

  // Used by the request.
  void SetMethod(TScRequestMethod value) { FMethod = value; }
  void SetResponseUri(const String& value) { FResponseUri = value; }
  void SetConnection(TScSecureConnection* connection);
  TScSecureConnection* Connection() const { return FConnection; }
  // Forgets the previous attempt's status, headers and body state.
  void ClearHead();
  // Reads the status line and headers; "Unknown protocol", "Invalid version format",
  // "Protocol error: message is invalid" for more than kMaxHeaderLines lines or a negative length.
  void RetrieveHeaders(TScCancellationToken* cancellationToken = nullptr);
  // A status line has arrived: the server has answered this attempt.
  bool HeadStarted() const { return FHeadStarted; }
  // True when the body has been read to its end and the connection may carry another request.
  bool BodyComplete() const;

 private:
  // One status line and its headers, from what the connection has buffered on.
  void readHead(TScCancellationToken* cancellationToken);
  Integer readChunked(Byte* buffer, Integer offset, Integer count);
  Integer readPlain(Byte* buffer, Integer offset, Integer count);
  void readChunkSize();
  void drain();
  void releaseConnection();

  std::unique_ptr<rtl::TStringList> FCookies;
  std::unique_ptr<TScWebResponseHeaderCollection> FHeaders;
  std::unique_ptr<TScVersion> FProtocolVersion;
  TScRequestMethod FMethod = rmGET;
  String FStatusDescription;
  String FResponseUri;
  rtl::Int64 FContentLength = -1;
  Integer FStatusNumber = 0;
  String FLocation;
  Integer FRetryAfter = 0;
  rtl::Int64 FBytesRead = 0;
  bool FChunked = false;
  bool FHeadStarted = false;
  // No body by the rules of the method and status, or the chunked body has ended.
  bool FBodyEnded = false;
  // The body runs to the end of the stream: the connection cannot be reused.
  bool FReadToClose = false;
  rtl::Int64 FChunkLeft = 0;
  TScSecureConnection* FConnection = nullptr;
};

class TCRHttpWebRequest : public rtl::TPersistent {
  VELMORA_CLASS(TCRHttpWebRequest, rtl::TPersistent)

 public:
  static constexpr Integer kMaxRetries = 10;
  // Milliseconds per second of a gateway retry wait; tests shorten it.
  static inline std::atomic<Integer> RetryDelayUnit{1000};

  explicit TCRHttpWebRequest(const String& url);
  ~TCRHttpWebRequest() override;

  const String& Accept() const { return FAccept; }
  void SetAccept(const String& value) { checkIdle(); FAccept = value; }
  TScRequestCachePolicy* CachePolicy() const { return FCachePolicy.get(); }
  void SetCachePolicy(TScRequestCachePolicy* value) { checkIdle(); FCachePolicy->Assign(value); }
  const String& Connection() const { return FConnection; }
  void SetConnection(const String& value) { checkIdle(); FConnection = value; }
  const String& ConnectionGroupName() const { return FConnectionGroupName; }
  void SetConnectionGroupName(const String& value) { checkIdle(); FConnectionGroupName = value; }
  rtl::Int64 ContentLength() const { return FContentLength; }
  void SetContentLength(rtl::Int64 value) { checkIdle(); FContentLength = value; }
  const String& ContentType() const { return FContentType; }
  void SetContentType(const String& value) { checkIdle(); FContentType = value; }
  rtl::TStringList* Cookies() const { return FCookies.get(); }
  void SetCookies(rtl::TStringList* value) { checkIdle(); FCookies->Assign(value); }
  TScNetworkCredential* Credentials() const { return FCredentials.get(); }
  void SetCredentials(TScNetworkCredential* value) { checkIdle(); FCredentials->Assign(value); }
  rtl::TDateTime Date() const { return FDate; }
  void SetDate(rtl::TDateTime value) { checkIdle(); FDate = value; }
  const String& Expect() const { return FExpect; }
  void SetExpect(const String& value) { checkIdle(); FExpect = value; }
  const String& From() const { return FFrom; }
  void SetFrom(const String& value) { checkIdle(); FFrom = value; }
  const String& Host() const { return FHost; }
  void SetHost(const String& value) { checkIdle(); FHost = value; }
  const String& Range() const { return FRange; }
  void SetRange(const String& value) { checkIdle(); FRange = value; }
  const String& Referer() const { return FReferer; }
  void SetReferer(const String& value) { checkIdle(); FReferer = value; }
  const String& TransferEncoding() const { return FTransferEncoding; }
  void SetTransferEncoding(const String& value) { checkIdle(); FTransferEncoding = value; }
  const String& Upgrade() const { return FUpgrade; }
  void SetUpgrade(const String& value) { checkIdle(); FUpgrade = value; }
  const String& UserAgent() const { return FUserAgent; }
  void SetUserAgent(const String& value) { checkIdle(); FUserAgent = value; }
  TScWebRequestHeaderCollection* Headers() const { return FHeaders.get(); }
  rtl::TDateTime IfModifiedSince() const { return FIfModifiedSince; }
  void SetIfModifiedSince(rtl::TDateTime value) { checkIdle(); FIfModifiedSince = value; }
  bool KeepAlive() const { return FKeepAlive; }
  void SetKeepAlive(bool value);
  TScRequestMethod Method() const { return FMethod; }
  void SetMethod(TScRequestMethod value) { checkIdle(); FMethod = value; }
  TScVersion* ProtocolVersion() const { return FProtocolVersion.get(); }
  void SetProtocolVersion(TScVersion* value) { checkIdle(); FProtocolVersion->Assign(value); }
  TScWebProxy* Proxy() const { return FProxy.get(); }
  void SetProxy(TScWebProxy* value) { checkIdle(); FProxy->Assign(value); }
  Integer ReadWriteTimeout() const { return FReadWriteTimeout; }
  void SetReadWriteTimeout(Integer value);
  const String& RequestUri() const { return FRequestUri; }
  void SetRequestUri(const String& value) { checkIdle(); FRequestUri = value; FAddress = value; }
  TIPVersion IPVersion() const { return FIPVersion; }
  void SetIPVersion(TIPVersion value) { checkIdle(); FIPVersion = value; }
  Integer MaximumAutomaticRedirections() const { return FMaximumAutomaticRedirections; }
  void SetMaximumAutomaticRedirections(Integer value) { checkIdle(); FMaximumAutomaticRedirections = value; }
  bool SendChunked() const { return FSendChunked; }
  void SetSendChunked(bool value) { checkIdle(); FSendChunked = value; }
  Integer SendBlockSize() const { return FSendBlockSize; }
  void SetSendBlockSize(Integer value) { checkIdle(); FSendBlockSize = value; }
  TSSLOptions* SSLOptions() const { return FSSLOptions.get(); }
  void SetSSLOptions(TSSLOptions* value) { checkIdle(); FSSLOptions->Assign(value); }
  const String& Address() const { return FAddress; }
  bool IsSecure() const;
  TScHttpStatusCode StatusCode() const { return HttpStatusCodeOf(FStatusNumber); }
  const String& StatusDescription() const { return FStatusDescription; }
  rtl::TStream* RequestStream() const { return FRequestStream; }
  void SetRequestStream(rtl::TStream* value) { checkIdle(); FRequestStream = value; }
  TCRIOHandler* IOHandler() const { return FIOHandler; }
  void SetIOHandler(TCRIOHandler* value) { checkIdle(); FIOHandler = value; }
  const TScHttpStatusCodes& AllowedStatuses() const { return FAllowedStatuses; }
  void SetAllowedStatuses(const TScHttpStatusCodes& value) { checkIdle(); FAllowedStatuses = value; }

  rtl::TNotifyEvent OnConnected;
  rtl::TNotifyEvent OnAuthenticationNeeded;
  rtl::TNotifyEvent BeforeSendRequest;
  rtl::TNotifyEvent AfterSendRequest;
  TScBeforeSendDataEvent BeforeSendData;
  TScOnGetNextChunkDataEvent OnGetNextChunkData;

  void WriteBuffer(const Byte* buffer, Integer offset, Integer count);
  void WriteBuffer(const TBytes& data);
  void WriteData(rtl::TStream* stream);
  TBytes ReadBuffer() const;
  Integer Write(const Byte* buffer, Integer count);
  Integer Read(Byte* buffer, Integer count) const;

  // The caller owns the response; HttpException for refused statuses and misuse.
  std::unique_ptr<TCRHttpWebResponse> GetResponse(TScCancellationToken* cancellationToken = nullptr);
  void Abort();
  void Disconnect();

  // The request head exactly as it goes on the wire.
  rtl::AnsiString BuildHead();

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  // Headers is no published property: it is stored as "HeadersText", its Text form.
  void DefineProperties(rtl::TFiler& filer) override;

 private:
  enum class Outcome { Done, Retry, Redirect };

  void checkIdle() const;
  void checkBeforeSending() const;
  Outcome attempt(TCRHttpWebResponse& response, TScCancellationToken* cancellationToken, Integer& retries,
                  Integer& redirects, String& serverMessage);
  void openConnection(TScCancellationToken* cancellationToken);
  void sendHead();
  void sendBody(TScCancellationToken* cancellationToken);
  void sendBlock(const Byte* data, Integer count, TScCancellationToken* cancellationToken);
  void followRedirect(TCRHttpWebResponse& response);
  void releaseConnection();
  Integer portNumber() const;

  String FAccept;
  std::unique_ptr<TScRequestCachePolicy> FCachePolicy;
  String FConnection;
  String FConnectionGroupName;
  rtl::Int64 FContentLength = -1;
  String FContentType;
  std::unique_ptr<rtl::TStringList> FCookies;
  std::unique_ptr<TScNetworkCredential> FCredentials;
  rtl::TDateTime FDate = 0;
  String FExpect, FFrom, FHost, FRange, FReferer, FTransferEncoding, FUpgrade, FUserAgent;
  std::unique_ptr<TScWebRequestHeaderCollection> FHeaders;
  rtl::TDateTime FIfModifiedSince = 0;
  bool FKeepAlive = true;
  TScRequestMethod FMethod = rmGET;
  std::unique_ptr<TScVersion> FProtocolVersion;
  std::unique_ptr<TScWebProxy> FProxy;
  Integer FReadWriteTimeout = 15;
  String FRequestUri;
  TIPVersion FIPVersion = ivIPv4;
  Integer FMaximumAutomaticRedirections = 50;
  bool FSendChunked = false;
  Integer FSendBlockSize = 32768;
  std::unique_ptr<TSSLOptions> FSSLOptions;
  String FAddress;
  Integer FStatusNumber = 0;
  String FStatusDescription;
  rtl::TStream* FRequestStream = nullptr;
  TCRIOHandler* FIOHandler = nullptr;
  TScHttpStatusCodes FAllowedStatuses;

  TScUrlParts FUrl;
  TScRequestMethod FOldMethod = rmGET;
  rtl::Int64 FSentBytes = 0;
  TBytes FBody;
  TScSecureConnection* FSecureConnection = nullptr;
  // Abort comes from another thread while the request may be letting its connection go.
  std::mutex connectionLock_;
  // The connection came from the keep-alive pool.
  bool FPooled = false;
  // The pooled connection had carried a request before this one.
  bool FReused = false;
};

}  // namespace velmora::dac
