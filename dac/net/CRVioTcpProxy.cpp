// The proxy handshakes of the TCP transport: HTTP CONNECT, SOCKS 4 and SOCKS 5 as a client,
// and the SOCKS 4/5 server side on an accepted transport. Numbers are big-endian.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <vector>

#include "dac/net/CRBase64.h"
#include "dac/net/CRVioTcp.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace rtl;

namespace {

const String kSocksAccessDenied = u"Socks access denided";
const String kUnknownSocksAddressType = u"Unknown Socks address type";
const String kUnknownSocksVersion = u"Unknown Socks version";
const String kUnsupportedSocksCommand = u"Unsupported Socks command type";
const String kSocksFieldTooLong = u"Socks field is longer than 255 bytes";
// A SOCKS 4 user id has no length byte; longer ones are refused rather than read forever.
constexpr std::size_t kMaxSocks4UserId = 1024;

void appendBytes(TBytes& buffer, const AnsiString& bytes) { buffer.insert(buffer.end(), bytes.begin(), bytes.end()); }

// High byte first: port 1080 is 0x0438 and goes out as 04 38.
void appendPort(TBytes& buffer, Integer port) {
  buffer.push_back(static_cast<Byte>((port >> 8) & 0xFF));
  buffer.push_back(static_cast<Byte>(port & 0xFF));
}

// A length-prefixed SOCKS 5 field; the length byte cannot say more than 255.
void appendCounted(TBytes& buffer, const AnsiString& bytes) {
  if (bytes.size() > 255) throw SocketException(kSocksFieldTooLong);
  buffer.push_back(static_cast<Byte>(bytes.size()));
  appendBytes(buffer, bytes);
}

// Accepts dotted IPv4 text alone. A host name or an IPv6 literal gives false, and callers then
// take another route.
bool parseIPv4(const AnsiString& host, std::array<Byte, 4>& address) {
  return ::inet_pton(AF_INET, host.c_str(), address.data()) == 1;
}

Integer readPort(const Byte* bytes) { return (static_cast<Integer>(bytes[0]) << 8) | bytes[1]; }

String ipv4Text(const Byte* bytes) {
  return Format(u"%d.%d.%d.%d", {Integer(bytes[0]), Integer(bytes[1]), Integer(bytes[2]), Integer(bytes[3])});
}

// Writes all eight groups with their leading zeros and never shortens to "::", so the loopback
// address ends in ":0000:0001".
String ipv6Text(const Byte* bytes) {
  String text;
  for (int group = 0; group < 8; ++group) {
    if (group > 0) text += u':';
    text += Format(u"%.2X%.2X", {Integer(bytes[group * 2]), Integer(bytes[group * 2 + 1])});
  }
  return text;
}

}  // namespace

void TCRVioTcp::RaiseLastError() {
  // A peer that closes mid-handshake leaves no error text of its own.
  if (FLastError.empty()) throw SocketException(u"Unknown socket error", FLastErrorCode);
  throw SocketException(FLastError, FLastErrorCode);
}

// A receive may return part of a reply, so it loops until count is reached. ReadNoWait gives 0 for
// a close as well as for an error, and either one ends the handshake with an exception.
void TCRVioTcp::ReadExact(Byte* buffer, Integer count) {
  Integer done = 0;
  while (done < count) {
    const Integer n = ReadNoWait(buffer, done, count - done);
    if (n <= 0) RaiseLastError();
    done += n;
  }
}

void TCRVioTcp::WriteAll(const TBytes& data) {
  // A short write counts as failure, because a handshake message cut in the middle cannot be
  // continued.
  if (Write(data.data(), 0, static_cast<Integer>(data.size())) != static_cast<Integer>(data.size())) RaiseLastError();
}

void TCRVioTcp::HttpConnect() {
  // The header brings its own leading line break, so it can be left out without leaving an empty
  // line, which would end the request early. A blank provider name leaves it out.
  const String userAgent = Trim(FProviderName).empty() ? String() : u"\r\nUser-Agent: " + FProviderName;
  // An IPv6 literal is bracketed so that its colons are not taken for the port's.
  const String authority =
      Format(net::LooksLikeIPv6Literal(StringToAnsi(FHostName)) ? u"[%s]:%d" : u"%s:%d", {FHostName, FPort});
  String request;
  // Credentials switch the request to HTTP/1.1, which requires the Host header; without them a
  // bare HTTP/1.0 request is enough.
  if (!FProxyOptions->Username().empty()) {
    const AnsiString credentials = StringToUTF8(FProxyOptions->Username() + u":" + FProxyOptions->Password());
    const TBytes encoded = TBase64::Encode(TBytes(credentials.begin(), credentials.end()));
    request = Format(u"CONNECT %s HTTP/1.1\r\nHost: %s%s\r\nProxy-Authorization: Basic %s\r\n\r\n",
                     {authority, authority, userAgent, UTF8ToString(AnsiString(encoded.begin(), encoded.end()))});
  } else {
    request = Format(u"CONNECT %s HTTP/1.0%s\r\n\r\n", {authority, userAgent});
  }
  const AnsiString requestBytes = StringToAnsi(request);
  WriteAll(TBytes(requestBytes.begin(), requestBytes.end()));

  // Read no further than the empty line that ends the reply header: what follows belongs to
  // the server behind the proxy.
  constexpr Integer kLimit = 1024;
  std::array<Byte, kLimit> reply{};
  // The shortest acceptable reply is "HTTP/1.1 200" plus two line breaks, 12 + 4 = 16 bytes, so a
  // first read of 16 cannot run past the header.
  Integer held = ReadNoWait(reply.data(), 0, 16);
  if (held < 1) RaiseLastError();
  // State counts how many bytes of the closing CR LF CR LF have matched so far. A CR out of place
  // restarts at 1 instead of 0, since it may itself begin the sequence.
  int state = 0;
  Integer scanned = 0;
  while (true) {
    for (; scanned < held && state < 4; ++scanned) {
      const Byte b = reply[static_cast<std::size_t>(scanned)];
      if (b == '\r') state = (state == 0 || state == 2) ? state + 1 : 1;
      else if (b == '\n' && (state == 1 || state == 3)) ++state;
      else state = 0;
    }
    if (state == 4) break;
    // Stops at 1020 bytes held, so the next read of up to 4 bytes still fits into the 1024-byte
    // buffer.
    if (held + 4 >= kLimit) throw SocketException(u"HTTP response is too large");
    // Asks for no more than the end sequence still lacks: after a CR LF the state is 2 and just 2
    // bytes are read. A larger read could swallow the first bytes from the server behind the
    // proxy.
    const Integer n = ReadNoWait(reply.data(), held, 4 - state);
    if (n < 1) RaiseLastError();
    held += n;
  }
  // The last four scanned bytes are the end sequence and are dropped; header lines after the
  // status line stay in the text.
  const String text = AnsiToString(std::string_view(reinterpret_cast<const char*>(reply.data()),
                                                    static_cast<std::size_t>(scanned - 4)));
  // The nine characters include the space, which puts the status code at index 9. The match also
  // proves the text is long enough for the substr calls that follow.
  const String version = text.substr(0, 9);
  if (version != u"HTTP/1.1 " && version != u"HTTP/1.0 ") throw SocketException(u"Unknown HTTP version: " + version);
  // Only 200 opens the tunnel. A reply of "HTTP/1.1 407 Denied" raises "HTTP error: 407 Denied".
  if (text.substr(9, 3) != u"200") throw SocketException(u"HTTP error: " + text.substr(std::min<std::size_t>(9, text.size())));
}

void TCRVioTcp::Socks4Connect() {
  std::array<Byte, 4> address{};
  const AnsiString host = StringToAnsi(FHostName);
  // This form of SOCKS 4 carries an IPv4 address and no name, so a host name is resolved here, for
  // IPv4 only, before anything is sent.
  if (!parseIPv4(host, address)) {
    std::vector<net::SocketAddress> found;
    const int error = net::ResolveAddress(host, net::AddressFamily::IPv4, found);
    if (error != 0)
      throw SocketException::CreateFmt(u"Unknown host '%s'.\r\nSocket Error Code: %d($%X)", {FHostName, error, error},
                                       error);
    const TBytes bytes = found.front().AddressBytes();
    std::copy(bytes.begin(), bytes.end(), address.begin());
  }
  // Version 4, command 1 for connect, then port, address and user name. The name has no length
  // byte; the zero after it marks its end, also when it is empty.
  TBytes request{0x04, 0x01};
  appendPort(request, FPort);
  request.insert(request.end(), address.begin(), address.end());
  appendBytes(request, StringToUTF8(FProxyOptions->Username()));
  request.push_back(0x00);
  WriteAll(request);

  std::array<Byte, 8> reply{};
  // The reply has a fixed length of eight bytes, and code 90 in the second one means granted.
  ReadExact(reply.data(), 8);
  if (reply[1] != 90) throw SocketException(kSocksAccessDenied);
}

void TCRVioTcp::Socks5Connect() {
  const AnsiString user = StringToUTF8(FProxyOptions->Username());
  const AnsiString password = StringToUTF8(FProxyOptions->Password());
  // Checked before the first byte goes out, so an overlong name or password does not leave the
  // proxy in the middle of a login.
  if (user.size() > 255 || password.size() > 255) throw SocketException(kSocksFieldTooLong);

  // The second byte counts the methods that follow: 0 is no authentication, 2 is user name and
  // password. Method 2 is offered only when there is a user name to send.
  const TBytes offer = user.empty() ? TBytes{0x05, 0x01, 0x00} : TBytes{0x05, 0x02, 0x00, 0x02};
  WriteAll(offer);
  std::array<Byte, 2> method{};
  ReadExact(method.data(), 2);
  // The proxy may only pick a method we offered.
  const bool offered = method[1] == 0x00 || (method[1] == 0x02 && !user.empty());
  if (method[0] != 5 || !offered) throw SocketException(kSocksAccessDenied);
  if (method[1] == 0x02) {
    // The login has its own version byte, 1, followed by name and password, each behind its
    // length. A zero status means accepted.
    TBytes login{0x01};
    appendCounted(login, user);
    appendCounted(login, password);
    WriteAll(login);
    std::array<Byte, 2> status{};
    ReadExact(status.data(), 2);
    if (status[1] != 0) throw SocketException(kSocksAccessDenied);
  }

  TBytes request{0x05, 0x01, 0x00};
  WriteSocksAddress(request, FPort, FHostName);
  WriteAll(request);

  // Version, reply code, reserved, address type and the first address byte tell how much
  // more belongs to the reply.
  std::array<Byte, 22> reply{};
  ReadExact(reply.data(), 5);
  if (reply[1] != 0) throw SocketException(kSocksAccessDenied + u" [" + IntToStr(reply[1]) + u"]");
  // The total is 4 header bytes, the address and 2 port bytes: 4 + 4 + 2 = 10 for IPv4 and 4 + 16
  // + 2 = 22 for IPv6. A name adds its length byte, so 11 characters give 7 + 11 = 18, of which 13
  // are still unread.
  Integer expected = 0;
  switch (reply[3]) {
    case 1:
      expected = 10;
      break;
    case 3:
      expected = 7 + reply[4];
      break;
    case 4:
      expected = 22;
      break;
    default:
      throw SocketException(kUnknownSocksAddressType + u" [" + IntToStr(reply[3]) + u"]");
  }
  std::vector<Byte> rest(static_cast<std::size_t>(expected - 5));
  // The bound address is not used, but it has to be taken off the socket, or it would show up as
  // the first data from the host.
  ReadExact(rest.data(), static_cast<Integer>(rest.size()));
}

// Shared by the client request and the server reply, which have the same layout from the address
// type on. Dotted IPv4 text is sent as bytes whatever ResolveDNS says.
void TCRVioTcp::WriteSocksAddress(TBytes& buffer, Integer port, const String& host) {
  const AnsiString hostBytes = StringToAnsi(host);
  std::array<Byte, 4> ipv4{};
  if (parseIPv4(hostBytes, ipv4)) {
    buffer.push_back(0x01);
    buffer.insert(buffer.end(), ipv4.begin(), ipv4.end());
  } else if (FProxyOptions->ResolveDNS()) {
    std::vector<net::SocketAddress> found;
    const int error = net::ResolveAddress(hostBytes, AddressFamilyFor(FIPVersion, hostBytes), found);
    if (error != 0)
      throw SocketException::CreateFmt(u"Unknown host '%s'.\r\nSocket Error Code: %d($%X)", {host, error, error},
                                       error);
    const TBytes bytes = found.front().AddressBytes();
    // The resolver may return either family, so the type byte follows from the address length: 16
    // bytes is IPv6, otherwise IPv4.
    buffer.push_back(bytes.size() == 16 ? 0x04 : 0x01);
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
  } else {
    // With ResolveDNS off the proxy gets the text itself and does the lookup, which helps when
    // only the proxy can resolve the name.
    buffer.push_back(0x03);
    appendCounted(buffer, hostBytes);
  }
  appendPort(buffer, port);
}

// The first byte decides the protocol, and FSocksVersion remembers it for WriteSocksResponse.
void TCRVioTcp::ReadSocksRequest(String& hostname, Integer& port) {
  Byte version = 0;
  ReadExact(&version, 1);
  if (version == 4) {
    FSocksVersion = svSocks4;
    std::array<Byte, 7> head{};
    // The seven bytes are the command, two of port and four of address, hence the offsets 0, 1 and
    // 3 below.
    ReadExact(head.data(), 7);
    std::size_t userLength = 0;
    // Starting b at 1 forces the first read; the loop ends once the closing zero has been
    // consumed. The count includes that zero, so an id of 1024 bytes still passes and a longer one
    // raises.
    for (Byte b = 1; b != 0; ++userLength) {
      if (userLength > kMaxSocks4UserId) throw SocketException(u"Socks user id is too long");
      ReadExact(&b, 1);
    }
    if (head[0] != 1) throw SocketException(kUnsupportedSocksCommand);
    port = readPort(&head[1]);
    hostname = ipv4Text(&head[3]);
    return;
  }
  if (version != 5) throw SocketException(kUnknownSocksVersion);
  FSocksVersion = svSocks5;
  Byte methodCount = 0;
  ReadExact(&methodCount, 1);
  std::vector<Byte> methods(methodCount);
  ReadExact(methods.data(), methodCount);
  bool usable = false;
  for (const Byte m : methods) usable = usable || m == 0 || m == 2;
  if (!usable) throw SocketException(u"Unsupported Socks auth type");
  WriteAll(TBytes{0x05, 0x00});

  std::array<Byte, 4> head{};
  ReadExact(head.data(), 4);
  if (head[0] != 5) throw SocketException(kUnknownSocksVersion);
  if (head[1] != 1) throw SocketException(kUnsupportedSocksCommand);
  // The largest case is a name of 255 bytes plus 2 for the port, 257 in all, which fits.
  std::array<Byte, 256 + 2> rest{};
  switch (head[3]) {
    case 1:
      ReadExact(rest.data(), 4 + 2);
      hostname = ipv4Text(rest.data());
      port = readPort(&rest[4]);
      break;
    case 3: {
      Byte length = 0;
      ReadExact(&length, 1);
      // Name and port come in one read, so the port starts right after the name, at index length.
      // With 11 characters, 13 bytes are read and the port is at 11.
      ReadExact(rest.data(), length + 2);
      hostname = AnsiToString(std::string_view(reinterpret_cast<const char*>(rest.data()), length));
      port = readPort(&rest[length]);
      break;
    }
    case 4:
      ReadExact(rest.data(), 16 + 2);
      hostname = ipv6Text(rest.data());
      port = readPort(&rest[16]);
      break;
    default:
      throw SocketException(kUnknownSocksAddressType);
  }
}

// Relies on ReadSocksRequest having run first; until then FSocksVersion is svNoSocks and this
// raises.
void TCRVioTcp::WriteSocksResponse(const String& hostname, Integer port) {
  switch (FSocksVersion) {
    case svSocks4:
      // 0x5A is 90, the granted code that Socks4Connect expects. The port and address bytes stay
      // zero, so both arguments matter for SOCKS 5 only.
      WriteAll(TBytes{0x00, 0x5A, 0, 0, 0, 0, 0, 0});
      break;
    case svSocks5: {
      TBytes reply{0x05, 0x00, 0x00};
      WriteSocksAddress(reply, port, hostname);
      WriteAll(reply);
      break;
    }
    default:
      throw SocketException(kUnknownSocksVersion);
  }
}

}  // namespace velmora::dac
