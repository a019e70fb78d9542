// The HTTP client against a python3 HTTP/1.1 peer (exact head bytes, bodies of every
// delimiting, redirects, retries) and against raw-socket fakes for malformed answers.

#include "dac/net/CRHttp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "dac/net/CRHash.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/net/VioTestPeers.h"
#include "tests/support/Hex.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using namespace velmora::dac::testing;
using rtl::StringToUTF8;
using rtl::UTF8ToString;


// Numbers with no status of their own, such as 999 and 0, map to scUnknown instead of throwing.
TEST(HttpStatus, NumbersMapToTheFirstValue) {
  const std::pair<Integer, TScHttpStatusCode> cases[] = {
      {300, scAmbiguous}, {301, scMoved},  {302, scFound},   {303, scRedirectMethod},
      {307, scRedirectKeepVerb}, {200, scOK}, {999, scUnknown}, {0, scUnknown}};
  for (const auto& [number, code] : cases) EXPECT_EQ(HttpStatusCodeOf(number), code) << number;
  // Both scMoved and scMovedPermanently belong to 301, so the way back from a number does not
  // always return the value one started from.
  EXPECT_EQ(HttpStatusNumberOf(scMovedPermanently), 301);
  EXPECT_EQ(HttpException(scNotFound, u"x").Code(), 404);
}

TEST(HttpDates, ThreeFormsAndTheWrittenForm) {
  struct Case {
    const char16_t* text;
    rtl::Word year, month, day, hour, minute, second;
  };
  // Two-digit years split between 51 and 52: 51 reads as 2051, 52 as 1952. Month names match in
  // either case. The weekday is not checked against the date, since 6 Nov 2051 is a Monday and 6
  // Nov 1952 a Thursday, unlike the names given here.
  const Case cases[] = {
      {u"Sun, 06 Nov 1994 08:49:37 GMT", 1994, 11, 6, 8, 49, 37},
      {u"Sunday, 06-Nov-94 08:49:37 GMT", 1994, 11, 6, 8, 49, 37},
      {u"Thursday, 06-nov-51 08:49:37 GMT", 2051, 11, 6, 8, 49, 37},
      {u"Wednesday, 06-Nov-52 08:49:37 GMT", 1952, 11, 6, 8, 49, 37},
      {u"Sun Nov  6 08:49:37 1994", 1994, 11, 6, 8, 49, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.text));
    EXPECT_DOUBLE_EQ(HttpStringToDate(c.text), rtl::EncodeDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, 0));
  }
  // The layouts are strict: the first form needs a two-digit day, the last one pads a one-digit
  // day with a second space, and the month must be a known name.
  for (const char16_t* bad : {u"Sun, 6 Nov 1994 08:49:37 GMT", u"Sun Nov 6 08:49:37 1994", u"Sun, 06 Xyz 1994 08:49:37 GMT"})
    EXPECT_THROW(HttpStringToDate(bad), rtl::EConvertError) << StringToUTF8(bad);
  const rtl::TDateTime when = rtl::EncodeDateTime(1994, 11, 6, 8, 49, 37, 0);
  EXPECT_EQ(HttpDateToString(when), u"Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_DOUBLE_EQ(HttpStringToDate(HttpDateToString(when)), when) << "read back unchanged";
}

TEST(HttpHeaders, PropertyHeadersAreRefusedUnlessTheEventDecides) {
  TCRHttpWebRequest request(u"http://127.0.0.1/");
  try {
    // The lower-case spelling shows that the guard ignores case, and the error repeats the name as
    // the caller wrote it.
    request.Headers()->Add(u"content-type", u"text/plain");
    ADD_FAILURE() << "accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"The 'content-type' header must be modified using the appropriate property or method");
  }
  request.Headers()->Add(u"X-Own", u"1");
  String seen;
  // An assigned handler takes over the decision. This one only records the key, and not throwing
  // means the header is let in.
  request.Headers()->OnCheckNewHeader = [&seen](const String& key, const String&) { seen = key; };
  request.Headers()->Add(u"Content-Type", u"text/plain");
  EXPECT_EQ(seen, u"Content-Type");
  // Text keeps the order of adding and joins name and value with "=". The refused header left
  // nothing behind.
  EXPECT_EQ(request.Headers()->Text(), u"X-Own=1\r\nContent-Type=text/plain\r\n");
}

// Stores one string under "HeadersText", the form a request's headers must take.
class TStoredHeadersText : public rtl::TPersistent {
 public:
  // Serves as the expected side of a comparison: writing it gives the bytes that a request with
  // the same header text must give.
  explicit TStoredHeadersText(const String& text) : text_(text) {}

 protected:
  void DefineProperties(rtl::TFiler& filer) override {
    // The read callback is null because this object is only written, never loaded.
    filer.DefineProperty(u"HeadersText", nullptr, [this](rtl::TWriter& writer) { writer.WriteString(text_); }, true);
  }

 private:
  String text_;
};

TEST(HttpHeaders, StoredAsHeadersTextOnlyWhenThereAreAny) {
  TCRHttpWebRequest empty(u"http://127.0.0.1/");
  // Without headers nothing at all is written, not even an empty HeadersText entry.
  EXPECT_TRUE(rtl::TWriter::WriteDefinedProperties(&empty, nullptr).empty());

  TCRHttpWebRequest source(u"http://127.0.0.1/");
  // The value itself holds "=", so reading back must split at the first one: "X-Token=a=b" gives
  // the name X-Token and the value a=b. The empty value below must survive as well, rather than
  // drop the header.
  source.Headers()->Add(u"X-Token", u"a=b");
  source.Headers()->Add(u"X-Empty", u"");
  const TBytes data = rtl::TWriter::WriteDefinedProperties(&source, nullptr);
  TStoredHeadersText expected(u"X-Token=a=b\r\nX-Empty=\r\n");
  EXPECT_EQ(data, rtl::TWriter::WriteDefinedProperties(&expected, nullptr)) << "name and Text form";

  TCRHttpWebRequest target(u"http://127.0.0.1/");
  // Loading has to remove this header; merging would leave a count of 3.
  target.Headers()->Add(u"X-Stale", u"1");
  rtl::TReader::ReadDefinedProperties(data, &target, nullptr);
  ASSERT_EQ(target.Headers()->Count(), 2) << "read replaces the headers";
  EXPECT_EQ(target.Headers()->GetKey(0), u"X-Token");
  EXPECT_EQ(target.Headers()->GetValue(0), u"a=b");
  EXPECT_EQ(target.Headers()->GetKey(1), u"X-Empty");
  EXPECT_EQ(target.Headers()->GetValue(1), u"");

  // A property header an event let in loads back into a request without that event, which
  // still guards the headers added later.
  TCRHttpWebRequest typed(u"http://127.0.0.1/");
  // The handler accepts everything, which is what allows the property header on the next line.
  typed.Headers()->OnCheckNewHeader = [](const String&, const String&) {};
  typed.Headers()->Add(u"Content-Type", u"application/json");
  TCRHttpWebRequest loaded(u"http://127.0.0.1/");
  rtl::TReader::ReadDefinedProperties(rtl::TWriter::WriteDefinedProperties(&typed, nullptr), &loaded, nullptr);
  EXPECT_EQ(loaded.Headers()->Text(), u"Content-Type=application/json\r\n");
  // The handler is not part of the stored data, so the loaded request falls back to the built-in
  // guard, as the next check shows.
  EXPECT_FALSE(loaded.Headers()->OnCheckNewHeader);
  EXPECT_THROW(loaded.Headers()->Add(u"Content-Type", u"text/plain"), rtl::Exception);
}

// A form's component that keeps a request, as a form keeps any published part.
class TRequestHolder : public rtl::TComponent {
  VELMORA_CLASS(TRequestHolder, rtl::TComponent)

 public:
  explicit TRequestHolder(rtl::TComponent* owner) : TComponent(owner) {}
  TCRHttpWebRequest* Request() const { return request_.get(); }
  static void DefinePublished(rtl::TPublishedTable& table) {
    // The property has no setter: a reader has to fill the request the holder already owns instead
    // of putting another in its place.
    VELMORA_READONLY_PROPERTY(table, TRequestHolder, Request);
  }

 private:
  // Created with the holder, so Request never returns null and a description can be read into a
  // fresh holder at once.
  std::unique_ptr<TCRHttpWebRequest> request_ = std::make_unique<TCRHttpWebRequest>(u"http://127.0.0.1/");
};

// The published settings and the headers, a property header among them, survive a form
// description byte for byte; xmllint reads it.
TEST(HttpRequest, SettingsAndHeadersRoundTripThroughAFormDescription) {
  rtl::RegisterClass(TRequestHolder::StaticClass());
  TRequestHolder holder(nullptr);
  holder.SetName(u"Holder");
  TCRHttpWebRequest& request = *holder.Request();
  request.SetRequestUri(u"http://127.0.0.1:8080/orders");
  request.SetMethod(rmPOST);
  request.SetContentType(u"application/json");
  // No body is written to match this length. That is fine here, because the request is stored and
  // never sent.
  request.SetContentLength(12);
  request.SetKeepAlive(false);
  request.CachePolicy()->SetLevel(clReload);
  request.Proxy()->SetAddress(u"proxy.local");
  request.Proxy()->Credentials()->SetUserName(u"kiosk");
  request.Cookies()->Add(u"a=1");
  request.SetDate(rtl::EncodeDateTime(2026, 12, 14, 8, 30, 0, 0));
  request.Headers()->OnCheckNewHeader = [](const String&, const String&) {};
  request.Headers()->Add(u"Content-Type", u"application/json");
  request.Headers()->Add(u"X-Kiosk", u"3");
  // Dropped before writing, so that storing and loading are shown to work for a property header
  // with no handler present.
  request.Headers()->OnCheckNewHeader = nullptr;
  const std::string stored = rtl::TWriter().WriteRootComponent(&holder);
  EXPECT_TRUE(velmora::testing::XmlLintAccepts(stored)) << stored;
  // Settings of the held request appear under the dotted path of their properties, and
  // enumerations are stored by name, not by number.
  for (const char* expected : {"<ident name=\"Request.Method\">rmPOST</ident>",
                               "<ident name=\"Request.CachePolicy.Level\">clReload</ident>",
                               "<string name=\"Request.Proxy.Address\">proxy.local</string>"})
    EXPECT_NE(stored.find(expected), std::string::npos) << expected << "\n" << stored;

  TRequestHolder copy(nullptr);
  rtl::TReader(stored).ReadRootComponent(&copy);
  // Writing the copy again compares the whole description at once; the checks below then name
  // single settings, so a failure points at one of them.
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(&copy), stored);
  const TCRHttpWebRequest& read = *copy.Request();
  EXPECT_EQ(read.Headers()->Text(), u"Content-Type=application/json\r\nX-Kiosk=3\r\n");
  EXPECT_EQ(read.Method(), rmPOST);
  EXPECT_EQ(read.ContentLength(), 12);
  EXPECT_FALSE(read.KeepAlive());
  EXPECT_EQ(read.CachePolicy()->Level(), clReload);
  EXPECT_EQ(read.Proxy()->Credentials()->UserName(), u"kiosk");
  EXPECT_EQ(read.RequestUri(), u"http://127.0.0.1:8080/orders");
}

TEST(HttpRequest, MisuseFailsBeforeConnecting) {
  struct Case {
    TScRequestMethod method;
    rtl::Int64 length;
    Integer buffered;
    bool chunked;
    const char16_t* message;
  };
  // A length of -1 counts as not set and 0 as set, which is why GET with length 0 is refused as
  // having a body. The third row is one byte short, with 9 of 10 written. In the last row a
  // missing length is no error, as chunked sending asks for a stream instead.
  const Case cases[] = {
      {rmGET, 0, 0, false, u"Cannot send a content-body with the GET verb-type"},
      {rmPOST, -1, 0, false, u"ContentLength must be set for POST or PUT requests"},
      {rmPOST, 10, 9, false, u"You must write ContentLength bytes to the request buffer before calling GetResponse"},
      {rmPOST, -1, 0, true, u"RequestStream must be assigned when SendChunked is set"},
  };
  // Nobody listens there: a check that let the request through would fail differently.
  const Integer port = UnusedPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.message));
    TCRHttpWebRequest request(u"http://127.0.0.1:" + rtl::IntToStr(port) + u"/");
    request.SetMethod(c.method);
    request.SetContentLength(c.length);
    // The parentheses matter: this makes c.buffered copies of 'a', while braces would make a list
    // of two bytes. With 0 it writes an empty buffer.
    request.WriteBuffer(TBytes(c.buffered, 'a'));
    request.SetSendChunked(c.chunked);
    try {
      request.GetResponse();
      ADD_FAILURE() << "accepted";
    } catch (const HttpException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// Runs one python3 server for the whole suite. Its state carries over from test to test, which is
// why the tests on server counters compare before and after or use paths of their own.
class HttpPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The port is chosen first because the server process gets it as an argument and url builds
    // every address from it.
    port_ = UnusedPort();
    peer_ = new BackgroundProcess(
        "python3", {std::string(VELMORA_TEST_DATA_DIR) + "/http_peer.py", std::to_string(port_)}, port_);
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so a missing python3 gives this one
  // message instead of a row of connection errors.
  void SetUp() override { ASSERT_TRUE(peer_->Started()) << "python3 HTTP peer did not start"; }

  // The path is taken as UTF-8 bytes, so a test can write non-ASCII characters as byte escapes.
  static String url(const std::string& path) { return UTF8ToString("http://127.0.0.1:" + std::to_string(port_) + path); }
  // Reads the body to its end and lets go of the response on return, so the caller is left with
  // the text only.
  static std::string get(TCRHttpWebRequest& request) {
    auto response = request.GetResponse();
    return BytesText(response->ReadAsBytes());
  }
  // Asks on a request of its own with no connection group, so the question adds a connection to
  // the count it reports.
  static std::string stats() {
    TCRHttpWebRequest request(url("/stats"));
    return get(request);
  }

  static inline Integer port_ = 0;
  // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object, while gtest
  // makes a new one for each test.
  static inline BackgroundProcess* peer_ = nullptr;
};

TEST_F(HttpPeerTest, HeadBytesInOrder) {
  // Each byte that may not stand in a request line is escaped: the space becomes %20, byte 1
  // becomes %01 and the two UTF-8 bytes become %C3%A9. The slashes and the query stay as they are.
  TCRHttpWebRequest request(url("/echo/a b\x01/\xC3\xA9?q=1"));
  request.CachePolicy()->SetLevel(clNoCacheNoStore);
  request.Credentials()->SetUserName(u"joe");
  request.Credentials()->SetPassword(u"secret");
  request.SetAccept(u"*/*");
  request.SetDate(rtl::EncodeDateTime(2024, 2, 29, 13, 5, 9, 0));
  request.SetUserAgent(u"kiosk");
  request.Headers()->Add(u"X-One", u"1");
  EXPECT_EQ(get(request),
            "GET /echo/a%20b%01/%C3%A9?q=1 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"
            "Cache-Control: no-store,no-cache\r\n"
            "Pragma: no-cache\r\n"
            "Authorization: Basic am9lOnNlY3JldA==\r\n"
            "Connection: keep-alive\r\n"
            "Date: Thu, 29 Feb 2024 13:05:09 GMT\r\n"
            "Accept: */*\r\n"
            "X-One: 1\r\n"
            "User-Agent: kiosk\r\n"
            "\r\n");
}

TEST_F(HttpPeerTest, PostSendsExactlyContentLengthBytes) {
  TCRHttpWebRequest request(url("/echo"));
  request.SetMethod(rmPOST);
  request.SetContentLength(10);
  request.SetKeepAlive(false);
  // Twelve bytes are buffered for a length of 10. Too few bytes are an error, but extra ones are
  // simply not sent.
  request.WriteBuffer(TBytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'X', 'Y'});
  const std::string echo = get(request);
  EXPECT_NE(echo.find("Connection: close\r\nContent-Length: 10\r\n\r\n0123456789"), std::string::npos) << echo;
  // Nothing may follow the tenth digit, which shows that X and Y never reached the server.
  EXPECT_EQ(echo.substr(echo.size() - 10), "0123456789");
}

TEST_F(HttpPeerTest, ChunkedUploadFromAStream) {
  // 70000 bytes are two chunks of 32768 and a rest of 4464, so both full chunks and a short last
  // one are sent.
  const TBytes data = Pattern(70000, 3);
  rtl::TMemoryStream stream;
  stream.WriteBuffer(data.data(), static_cast<Integer>(data.size()));
  // Writing left the position at the end of the stream; without the step back there would be
  // nothing to upload.
  stream.SetPosition(0);
  TCRHttpWebRequest request(url("/echo"));
  request.SetMethod(rmPOST);
  request.SetSendChunked(true);
  // The request gets a pointer to a local object, so the stream is declared first and outlives it.
  request.SetRequestStream(&stream);
  const std::string echo = get(request);
  const auto bodyAt = echo.find("\r\n\r\n") + 4;
  EXPECT_NE(echo.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  const std::string body = echo.substr(bodyAt);
  // Chunk sizes are hexadecimal: 8000 is 32768 and 1170 is 4464. The zero-size chunk and the empty
  // line after it end the body.
  const std::string expected = "8000\r\n" + BytesText(TBytes(data.begin(), data.begin() + 32768)) + "\r\n8000\r\n" +
                               BytesText(TBytes(data.begin() + 32768, data.begin() + 65536)) + "\r\n1170\r\n" +
                               BytesText(TBytes(data.begin() + 65536, data.end())) + "\r\n0\r\n\r\n";
  // Compared as a bool so that a failure does not print 70000 bytes twice.
  EXPECT_TRUE(body == expected) << "framing differs";
}

// 1xx answers are interim: the request returns the final answer behind them.
TEST_F(HttpPeerTest, InterimAnswersAreReadPastToTheFinalOne) {
  struct Case {
    const char* path;
    bool expectContinue;
  };
  // Interim answers are tried with and without an Expect header, since a server may send them
  // unasked.
  const Case cases[] = {{"/echo", true}, {"/interim?split=0", false}, {"/interim?split=1", false}, {"/interim", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.expectContinue ? " with Expect" : ""));
    TCRHttpWebRequest request(url(c.path));
    request.SetMethod(rmPOST);
    request.SetContentLength(10);
    if (c.expectContinue) request.SetExpect(u"100-continue");
    request.WriteBuffer(TBytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    auto response = request.GetResponse();
    EXPECT_EQ(response->StatusNumber(), 200);
    // Number and text must both come from the final status line, not from the interim one read
    // before it.
    EXPECT_EQ(response->StatusDescription(), u"OK");
    const std::string echo = BytesText(response->ReadAsBytes());
    EXPECT_EQ(echo.substr(0, 5), "POST ");
    EXPECT_EQ(echo.substr(echo.size() - 10), "0123456789");
    // Both sides are bools: the header must be there when it was set and absent when it was not.
    EXPECT_EQ(echo.find("Expect: 100-continue\r\n") != std::string::npos, c.expectContinue);
  }
}

TEST_F(HttpPeerTest, LargeBodiesOfEveryDelimiting) {
  // The end of a body is found in three ways: by Content-Length, by the zero-size chunk, or by the
  // server closing the connection.
  for (const char* mode : {"length", "chunked", "close"}) {
    SCOPED_TRACE(mode);
    TCRHttpWebRequest request(url(std::string("/data?n=5242880&mode=") + mode));
    auto response = request.GetResponse();
    const TBytes body = response->ReadAsBytes();
    // 5242880 is 5 MiB, far more than one read from a socket delivers, so the body has to be put
    // together from many.
    EXPECT_EQ(body.size(), 5242880u);
    THash_SHA2_256 sha;
    // The server sends its own digest of the body in a header, so lost, repeated or swapped bytes
    // show up even when the size is right.
    EXPECT_TRUE(sha.ComputeHash(body) == velmora::testing::FromHex(StringToUTF8(response->GetResponseHeader(u"x-sha256"))));
  }
}

TEST_F(HttpPeerTest, Redirects) {
  {
    TCRHttpWebRequest request(url("/a/b/abs"));
    EXPECT_EQ(get(request).substr(0, 34), "GET /target/exact?x=1 HTTP/1.1\r\nHo");
    // After a redirect Address reports where the answer came from, not the address first asked
    // for.
    EXPECT_EQ(request.Address(), url("/target/exact?x=1"));
  }
  {
    TCRHttpWebRequest request(url("/rel/dir/page"));
    // The new address replaces the last segment of /rel/dir/page and keeps the directory.
    EXPECT_EQ(get(request).substr(0, 27), "GET /rel/dir/next HTTP/1.1\r");
  }
  {
    // Fifty redirects are the most that are followed: n counts down to 0 here, while the chain of
    // 51 below fails.
    TCRHttpWebRequest request(url("/chain?n=50"));
    EXPECT_EQ(get(request).substr(0, 24), "GET /chain?n=0 HTTP/1.1\r");
  }
  struct Failing {
    const char* path;
    Integer status;
  };
  // The endless loop at /self ends by the same limit. The error carries the status of the redirect
  // that was not followed, 302.
  for (const Failing& f : {Failing{"/chain?n=51", 302}, Failing{"/self", 302}}) {
    SCOPED_TRACE(f.path);
    TCRHttpWebRequest request(url(f.path));
    try {
      request.GetResponse();
      ADD_FAILURE() << "followed";
    } catch (const HttpException& e) {
      EXPECT_EQ(e.Code(), f.status);
    }
    EXPECT_EQ(request.StatusCode(), scFound);
  }
}

TEST_F(HttpPeerTest, CredentialsDoNotFollowToAnotherHost) {
  TCRHttpWebRequest request(url("/other"));
  request.Credentials()->SetUserName(u"joe");
  request.Credentials()->SetPassword(u"secret");
  const std::string echo = get(request);
  EXPECT_EQ(echo.find("Authorization"), std::string::npos) << echo;
  // Proves that the redirect was followed; without it the check above could pass on an answer from
  // the first host.
  EXPECT_NE(echo.find("Host: localhost:"), std::string::npos);
}

TEST_F(HttpPeerTest, NotModifiedAndUseProxyAreReturned) {
  // Both codes lie in the 3xx range, yet they are neither followed nor thrown but handed to the
  // caller.
  for (int code : {304, 305}) {
    TCRHttpWebRequest request(url("/status?code=" + std::to_string(code)));
    auto response = request.GetResponse();
    EXPECT_EQ(response->StatusNumber(), code);
    // A 304 announcing a length still has no body to wait for.
    EXPECT_TRUE(response->ReadAsBytes().empty());
  }
}

TEST_F(HttpPeerTest, Retries) {
  // Static, so it holds for every request until the last line of the test puts 1000 back. The unit
  // is in milliseconds; at 20 the ten retries below take about a second instead of nearly a
  // minute.
  TCRHttpWebRequest::RetryDelayUnit = 20;
  {
    TCRHttpWebRequest request(url("/retry?key=a&after=1"));
    EXPECT_EQ(get(request).substr(0, 9), "GET /retr");
  }
  {
    // Longer than the request may take: fails at once instead of sleeping.
    TCRHttpWebRequest request(url("/retry?key=b&after=100"));
    try {
      request.GetResponse();
      ADD_FAILURE() << "waited";
    } catch (const HttpException& e) {
      EXPECT_EQ(e.Code(), 503);
    }
  }
  {
    TCRHttpWebRequest request(url("/busy"));
    try {
      request.GetResponse();
      ADD_FAILURE() << "accepted";
    } catch (const HttpException& e) {
      EXPECT_EQ(e.Code(), 503);
      EXPECT_EQ(e.ServerMessage(), u"busy");
      // The two texts stay apart: Message comes from the status line, ServerMessage from what the
      // server wrote itself.
      EXPECT_EQ(e.Message(), u"Service Unavailable");
    }
  }
  {
    // Ten failures and then a success take eleven sends in all, the most that are made.
    TCRHttpWebRequest request(url("/bad?key=c&fails=10"));
    EXPECT_EQ(get(request), "10") << "the tenth retry succeeds";
  }
  {
    TCRHttpWebRequest request(url("/bad?key=d&fails=99"));
    const auto start = std::chrono::steady_clock::now();
    try {
      request.GetResponse();
      ADD_FAILURE() << "accepted";
    } catch (const HttpException& e) {
      EXPECT_EQ(e.Code(), 502);
    }
    // 1 + 2 + ... + 10 units were slept.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55 * 20));
  }
  TCRHttpWebRequest::RetryDelayUnit = 1000;
}

TEST_F(HttpPeerTest, NotFoundWithABody) {
  TCRHttpWebRequest request(url("/missing"));
  try {
    request.GetResponse();
    ADD_FAILURE() << "accepted";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.Code(), 404);
    EXPECT_EQ(e.ServerMessage(), u"missing here");
  }
  TCRHttpWebRequest allowed(url("/missing"));
  // A status in this set is returned as a normal response instead of being thrown.
  allowed.SetAllowedStatuses({scNotFound});
  auto response = allowed.GetResponse();
  EXPECT_EQ(response->StatusCode(), scNotFound);
  // While the request holds its connection the statuses it accepts stay as they were.
  try {
    allowed.SetAllowedStatuses({});
    ADD_FAILURE() << "accepted";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.Message(), u"The operation is not allowed when the request is executed");
  }
  EXPECT_EQ(allowed.AllowedStatuses(), TScHttpStatusCodes{scNotFound});
  // The order counts: the response is released, then the connection is dropped, and only then may
  // the set change again.
  response.reset();
  allowed.Disconnect();
  allowed.SetAllowedStatuses({});
  EXPECT_TRUE(allowed.AllowedStatuses().empty());
}

TEST_F(HttpPeerTest, KeepAlivePool) {
  // Each call uses a new request that is gone on return, so a connection can be reused only
  // through the pool of the named group.
  auto pooledGet = [](const std::string& path) {
    TCRHttpWebRequest request(url(path));
    request.SetConnectionGroupName(u"kiosk");
    return get(request);
  };
  const std::string before = stats();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pooledGet("/echo").substr(0, 9), "GET /echo");
  // Skips the 12 characters before the number; stoi stops at the first character that is not a
  // digit.
  const int connectionsBefore = std::stoi(before.substr(12));
  const std::string after = stats();
  // One pooled connection, plus the second statistics request's own.
  EXPECT_EQ(std::stoi(after.substr(12)), connectionsBefore + 2) << before << " / " << after;

  // The server closes the kept connection after this answer; the next request notices
  // the dead connection before any answer byte and sends itself again on a new one.
  EXPECT_EQ(pooledGet("/drop").substr(0, 9), "GET /drop");
  EXPECT_EQ(pooledGet("/echo").substr(0, 9), "GET /echo");

  // A body that went out is never sent twice.
  TCRHttpWebRequest post(url("/postdrop"));
  // Takes its connection from the same pool, so the failure comes in the very situation in which a
  // GET would be sent again.
  post.SetConnectionGroupName(u"kiosk");
  post.SetMethod(rmPOST);
  post.SetContentLength(3);
  post.WriteBuffer(TBytes{'a', 'b', 'c'});
  EXPECT_THROW(post.GetResponse(), rtl::Exception);
  // The server's own count shows that the body arrived once; the exception alone would not rule
  // out a second send.
  EXPECT_NE(stats().find("postdrops=1"), std::string::npos);

  // Nor is a request the server has answered, however badly.
  EXPECT_EQ(pooledGet("/echo").substr(0, 9), "GET /echo");
  EXPECT_THROW(pooledGet("/badversion"), rtl::EConvertError);
  EXPECT_NE(stats().find("badversions=1"), std::string::npos);
  // The pool belongs to no single request, so its kept connections would otherwise outlast this
  // test.
  TScConnectionPoolManager::Clear();
}

// Malformed answers from a raw-socket peer.
struct HostileCase {
  // Becomes part of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  std::string answer;
  const char16_t* message;
};

class HttpHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HttpHostileTest, GivesItsError) {
  const HostileCase& c = GetParam();
  LoopbackPeer peer([&c](net::Socket& s) {
    Byte buffer[4096];
    int error = 0;
    // Waits for the request before answering, so the client does not get an answer it has not
    // asked for yet.
    s.Receive(buffer, sizeof buffer, error);
    SendAll(s, TBytes(c.answer.begin(), c.answer.end()));
  });
  TCRHttpWebRequest request(u"http://127.0.0.1:" + rtl::IntToStr(peer.port) + u"/");
  try {
    auto response = request.GetResponse();
    // Some cases fail while the head is read and others only in the body, so both calls stand in
    // the try block.
    response->ReadAsBytes();
    ADD_FAILURE() << "accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), c.message);
  }
}

// The longest line is 11 bytes with its line end, so a limit on line length cannot be what refuses
// this head.
std::string manyHeaders() {
  std::string head = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 10000; ++i) head += "X-" + std::to_string(i) + ": v\r\n";
  return head + "\r\n";
}

// Data that ends too early reports an invalid length: chunk size 10 is hexadecimal for 16, but
// three bytes follow. Data that breaks the format reports an invalid message. Seventeen F digits
// need 68 bits, so that size must be refused rather than wrap round in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpHostileTest,
    ::testing::Values(
        HostileCase{"UnknownProtocol", "SPDY/1 200 OK\r\n\r\n", u"Unknown protocol"},
        HostileCase{"VersionWithoutDot", "HTTP/1 200 OK\r\n\r\n", u"Invalid version format"},
        HostileCase{"ChunkCutShort", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc",
                    u"Protocol error: message length is invalid"},
        HostileCase{"NoCrLfAfterChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n",
                    u"Protocol error: message is invalid"},
        HostileCase{"BadChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nabc\r\n",
                    u"Protocol error: message is invalid"},
        HostileCase{"HugeChunkSize",
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFF\r\nabc\r\n",
                    u"Protocol error: message is invalid"},
        HostileCase{"NegativeLength", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nabc",
                    u"Protocol error: message is invalid"},
        HostileCase{"LengthCutShort", "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\nabc",
                    u"Protocol error: message length is invalid"},
        HostileCase{"HugeHeaderLine", "HTTP/1.1 200 OK\r\nX: " + std::string(1 << 20, 'a') + "\r\n\r\n",
                    u"Protocol error: message is invalid"},
        HostileCase{"TenThousandHeaders", manyHeaders(), u"Protocol error: message is invalid"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Reads one request head byte by byte, so nothing after it is taken.
std::string receiveHead(net::Socket& socket) {
  std::string head;
  // The test for fewer than 4 bytes comes first, since size() - 4 would wrap on a shorter string.
  // The cap of 8192 ends the loop if the blank line never comes.
  while (head.size() < 8192 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
    const TBytes b = ReceiveExactly(socket, 1);
    // An empty result means that no byte arrived, so the head is returned as far as it got.
    if (b.empty()) break;
    head += static_cast<char>(b[0]);
  }
  return head;
}

TEST(HttpRequest, ProxyTunnelComesFirst) {
  std::string connectHead, requestHead;
  // The handler fills both strings by reference before it sends the final answer, so they are
  // complete once the client has read the body. One socket carries both heads, which is why the
  // first read must not take bytes of the second.
  LoopbackPeer proxy([&](net::Socket& s) {
    connectHead = receiveHead(s);
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    SendAll(s, TBytes(established.begin(), established.end()));
    requestHead = receiveHead(s);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    SendAll(s, TBytes(answer.begin(), answer.end()));
  });
  // This name needs no lookup on the client side; it is only passed to the proxy in the CONNECT
  // line.
  TCRHttpWebRequest request(u"http://example.test/page");
  request.Proxy()->SetAddress(u"127.0.0.1");
  request.Proxy()->SetPort(proxy.port);
  request.Proxy()->Credentials()->SetUserName(u"p");
  request.Proxy()->Credentials()->SetPassword(u"q");
  request.Credentials()->SetUserName(u"joe");
  request.Credentials()->SetPassword(u"secret");
  request.SetUserAgent(u"kiosk");
  auto response = request.GetResponse();
  EXPECT_EQ(response->ReadAsString(), u"ok");
  // The proxy's credentials go in the CONNECT head and the server's do not. Port 80 is written out
  // although the address leaves it to the default.
  EXPECT_EQ(connectHead,
            "CONNECT example.test:80 HTTP/1.1\r\nHost: example.test\r\nProxy-Connection: keep-alive\r\n"
            "Port: 80\r\nProxy-Authorization: Basic cDpx\r\nUser-Agent: kiosk\r\n\r\n");
  // Inside the tunnel the request line has just the path, as in a direct connection, and the
  // server's credentials appear here for the first time.
  EXPECT_EQ(requestHead.substr(0, 21), "GET /page HTTP/1.1\r\nH");
  EXPECT_NE(requestHead.find("Authorization: Basic am9lOnNlY3JldA==\r\n"), std::string::npos) << requestHead;
}

TEST(HttpResponse, ChunkExtensionsTrailersAndSplitCrLf) {
  LoopbackPeer peer([](net::Socket& s) {
    Byte buffer[4096];
    int error = 0;
    s.Receive(buffer, sizeof buffer, error);
    // The line end after the first chunk is cut between CR and LF, so the reader has to keep its
    // place across two receives. The text after the chunk size is an extension that must be
    // skipped.
    const std::string pieces[] = {
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3;ext=1\r\nabc",
        "\r", "\n2\r\nde\r\n0\r\nX-Trailer: t\r\n\r\n"};
    for (const std::string& piece : pieces) {
      SendAll(s, TBytes(piece.begin(), piece.end()));
      // The pause makes it likely that each piece arrives alone instead of being joined with the
      // next.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  TCRHttpWebRequest request(u"http://127.0.0.1:" + rtl::IntToStr(peer.port) + u"/");
  auto response = request.GetResponse();
  EXPECT_EQ(response->ReadAsString(), u"abcde");
  // A chunked answer announces no length; after the body is read this gives the sum of the chunks,
  // 3 + 2.
  EXPECT_EQ(response->ContentLength(), 5);
  // Trailers arrive behind the last chunk, so they can be looked up only after the body has been
  // read to its end.
  EXPECT_EQ(response->GetResponseHeader(u"x-trailer"), u"t");
  EXPECT_EQ(response->Cookies()->Count(), 2);
  EXPECT_EQ(response->Cookies()->Strings(1), u"Path=/");
  // A header that is not there throws instead of giving an empty string.
  EXPECT_THROW(response->GetResponseHeader(u"Nope"), rtl::Exception);
}

}  // namespace
}  // namespace velmora::dac
