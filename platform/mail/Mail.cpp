/*
 * Builds a mail as one MIME string and submits it over SMTP through libcurl. SendMail runs the
 * whole path: it composes the text first, which also reads the attachments, and then sets up the
 * connection, so an unreadable file stops the send before any network work. Text is converted to
 * UTF-8 on its way in, and body and attachments travel as base64. A Transfer object links the
 * blocking libcurl call to its two callbacks: one feeds the composed text out, the other keeps the
 * server's last reply for the error message. Failures leave as EMailError.
 */
#include "platform/mail/Mail.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

namespace velmora::mail {

using rtl::StringToUTF8;

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes become four 6-bit indexes into the alphabet. The casts to unsigned char matter:
// a negative char would shift into a wrong or negative index. Empty input gives an empty string.
std::string base64(std::string_view bytes) {
  std::string out;
  // The exact final size, four characters per group of three bytes begun: 4 bytes give (4 + 2) / 3
  // * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64Alphabet[b0 >> 2];
    out += kBase64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    out += kBase64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
    out += kBase64Alphabet[b2 & 0x3F];
  }
  // One or two bytes are left over, and '=' fills the group up to four characters. With one byte,
  // b1 is 0 and only two characters carry data: "M" (0x4D) gives index 19 and then 16, so "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = rest == 2 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    out += kBase64Alphabet[b0 >> 2];
    out += kBase64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    out += rest == 2 ? kBase64Alphabet[(b1 & 0x0F) << 2] : '=';
    out += '=';
  }
  return out;
}

// Base64 in lines of 76 characters, each ended by CRLF.
std::string base64Lines(std::string_view bytes) {
  const std::string encoded = base64(bytes);
  std::string out;
  // A full line carries 57 bytes. The last, shorter line gets its CRLF too, so whatever is
  // appended next starts on a new line; empty input gives no line at all.
  for (std::size_t at = 0; at < encoded.size(); at += 76) {
    out.append(encoded, at, 76);
    out += "\r\n";
  }
  return out;
}

// UTF-8 bytes above 0x7F fail the test whether char is signed (negative) or unsigned (above 0x7E).
// Control characters fail as well, so a text with a line break is encoded instead of breaking the
// header. An empty text counts as plain.
bool isPlainHeaderText(std::string_view utf8) {
  return std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// A display name as a quoted string, or as encoded words (which may not stand in quotes).
std::string displayName(const String& name) {
  const std::string utf8 = StringToUTF8(name);
  if (!isPlainHeaderText(utf8)) return EncodeHeaderText(name);
  std::string quoted = "\"";
  for (const char c : utf8) {
    // Quotes and backslashes would end or alter the quoted string, so each gets a backslash: A "B"
    // becomes "A \"B\"".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string mailbox(const TMailAddress& address) {
  const std::string angle = "<" + StringToUTF8(address.Address) + ">";
  return address.Name.empty() ? angle : displayName(address.Name) + " " + angle;
}

// The whole file is held in memory, read in binary mode so that its bytes stay unchanged. An empty
// file is valid and gives an empty string.
std::string readAttachment(const TMailAttachment& attachment) {
  // Errors name the file really read, not the name the caller gave.
  const std::string path = rtl::ToSystemPath(attachment.FileName);
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw EMailError(u"Mail: cannot open the attachment " + rtl::UTF8ToString(path));
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) throw EMailError(u"Mail: cannot read the attachment " + rtl::UTF8ToString(path));
  return bytes;
}

// The name is cut after conversion to a system path, so '/' is the only separator to look for:
// "/srv/out/x.pdf" gives "x.pdf".
std::string lastPathElement(const String& fileName) {
  const std::string path = rtl::ToSystemPath(fileName);
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes the low 8 bits of each draw from the random device and writes two digits for them, so the
// result has twice as many characters as the count given.
std::string randomHex(std::size_t bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::random_device source;
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const unsigned value = source() & 0xFF;
    out += digits[value >> 4];
    out += digits[value & 0x0F];
  }
  return out;
}

// Seconds since the epoch plus 24 random hex digits keep two messages of the same second apart.
// The domain is what follows the last '@' of the sender; an address without '@', or with nothing
// after it, gives "localhost".
std::string newMessageId(const TMailAddress& from) {
  const std::string address = StringToUTF8(from.Address);
  const auto at = address.rfind('@');
  const std::string domain = at == std::string::npos || at + 1 == address.size() ? "localhost" : address.substr(at + 1);
  return "<" + std::to_string(std::time(nullptr)) + "." + randomHex(12) + "@" + domain + ">";
}

// Initialises the transfer library once for the process.
void initialiseCurl() {
  // A static local is initialised once even when several threads arrive together. The result is
  // kept, so after a failed start each later call throws again without a new attempt.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) {
    throw EMailError(u"Mail: the transfer library cannot start: " + rtl::UTF8ToString(curl_easy_strerror(initialised)));
  }
}

// State shared by SendMail and its callbacks. The number of bytes already handed out, sent, never
// exceeds data.size(), which keeps the subtraction in readMessage from wrapping.
struct Transfer {
  std::string data;
  std::size_t sent = 0;
  // The server's last reply line, for the error text.
  std::string lastReply;
};

// libcurl calls this repeatedly until it returns 0, which marks the end of the message. With
// 100000 bytes and a 65536-byte buffer the calls return 65536, 34464 and 0.
std::size_t readMessage(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = std::min(size * count, transfer.data.size() - transfer.sent);
  std::memcpy(buffer, transfer.data.data() + transfer.sent, n);
  transfer.sent += n;
  return n;
}

int keepServerReply(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  // The hook also receives sent data, TLS records and libcurl's own notes; only incoming protocol
  // lines are replies. It has to return 0 in every case.
  if (type != CURLINFO_HEADER_IN) return 0;
  // The data has no terminating zero, so its length must be passed.
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) static_cast<Transfer*>(user)->lastReply = line;
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// Text beyond printable ASCII is cut into pieces of at most 45 bytes, each encoded as a word of
// its own. A full piece makes 60 base64 characters and a word of 72. Words are joined by CRLF and
// a space, which folds the header; a reader drops that gap between adjacent words.
std::string EncodeHeaderText(const String& text) {
  const std::string utf8 = StringToUTF8(text);
  if (isPlainHeaderText(utf8)) return utf8;
  // "=?UTF-8?B?" and "?=" take 12 of a word's 75 characters: 63 base64 characters carry
  // 45 bytes; a word ends before a character that would not fit whole.
  constexpr std::size_t maxBytes = 45;
  std::string out;
  std::size_t at = 0;
  while (at < utf8.size()) {
    // The cut moves back while it would fall on a continuation byte (10xxxxxx). If a two-byte
    // character occupies bytes 44 and 45, end goes from 45 to 44 and the next word starts with
    // that character. In UTF-8 this is at most three steps back, so each round still advances.
    std::size_t end = std::min(at + maxBytes, utf8.size());
    while (end < utf8.size() && end > at && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + base64(std::string_view(utf8).substr(at, end - at)) + "?=";
    at = end;
  }
  return out;
}

std::string MailDate(std::time_t moment) {
  // Fixed English names, because the header format requires them whatever the process locale is.
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&moment, &local);
  // tm_gmtoff is in seconds east of UTC. The sign is printed separately from the absolute minutes,
  // as an offset of -30 minutes would lose it in the division by 60. For example, -12600 gives
  // -210 minutes and prints as -0330.
  const long offset = local.tm_gmtoff / 60;
  const long offsetMinutes = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday], local.tm_mday,
                months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
  return text;
}

std::string ComposeMessage(const TMailMessage& message, std::time_t date, const std::string& messageId) {
  // Base64 never holds "=_", so no part can contain the boundary.
  std::string boundary = "=_";
  for (const char c : messageId) {
    if (std::isalnum(static_cast<unsigned char>(c))) boundary += c;
  }
  std::string to;
  for (const String& recipient : message.Recipients) {
    // Each further recipient goes on a folded line; the leading space marks it as a continuation
    // of the To header.
    if (!to.empty()) to += ",\r\n ";
    to += "<" + StringToUTF8(recipient) + ">";
  }
  std::string out;
  out += "Date: " + MailDate(date) + "\r\n";
  out += "From: " + mailbox(message.From) + "\r\n";
  out += "To: " + to + "\r\n";
  out += "Subject: " + EncodeHeaderText(message.Subject) + "\r\n";
  out += "Message-ID: " + messageId + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  out += "\r\n";
  out += "--" + boundary + "\r\n";
  out += "Content-Type: text/plain; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  // The line end is added before encoding and so belongs to the text itself: "Hi" is sent as
  // "SGkNCg==".
  out += base64Lines(StringToUTF8(message.Body) + "\r\n");
  for (const TMailAttachment& attachment : message.Attachments) {
    const std::string name = displayName(rtl::UTF8ToString(lastPathElement(attachment.FileName)));
    out += "--" + boundary + "\r\n";
    out += "Content-Type: " + attachment.ContentType + "; name=" + name + "\r\n";
    out += "Content-Disposition: attachment; filename=" + name + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64Lines(readAttachment(attachment));
  }
  // The two trailing hyphens mark the end of the last part.
  out += "--" + boundary + "--\r\n";
  return out;
}

void SendMail(const TSmtpSettings& settings, const TMailMessage& message) {
  // Declared before the handle and therefore destroyed after it: libcurl may still call the debug
  // hook with this object while the handle is being closed.
  Transfer transfer;
  transfer.data = ComposeMessage(message, std::time(nullptr), newMessageId(message.From));
  initialiseCurl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw EMailError(u"Mail: the transfer library cannot make a connection handle");
  std::unique_ptr<curl_slist, SlistDeleter> recipients;
  for (const String& recipient : message.Recipients) {
    curl_slist* extended = curl_slist_append(recipients.get(), ("<" + StringToUTF8(recipient) + ">").c_str());
    if (extended == nullptr) throw EMailError(u"Mail: out of memory listing the recipients");
    (void)recipients.release();
    // Appending to a non-empty list returns the same head. Without the release above, reset would
    // free the list it is about to own. When the append fails, the old list is still owned and
    // gets freed.
    recipients.reset(extended);
  }
  const std::string url = "smtp://" + StringToUTF8(settings.Host) + ":" + std::to_string(settings.Port);
  const std::string from = "<" + StringToUTF8(message.From.Address) + ">";
  const std::string user = StringToUTF8(settings.Username);
  const std::string password = StringToUTF8(settings.Password);
  const std::string caFile = settings.CAFile.empty() ? std::string() : rtl::ToSystemPath(settings.CAFile);
  char errorText[CURL_ERROR_SIZE] = {};

  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a process with
  // several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  // No login and no mail before the connection is encrypted.
  curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // Set only when a file is given, so that libcurl's default store stays in force otherwise.
  if (!settings.CAFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(handle, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(handle, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, settings.ConnectTimeoutMs);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, settings.TimeoutMs);
  curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
  // For an smtp URL, upload mode together with the recipients makes libcurl send a mail, reading
  // its text through readMessage.
  curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, readMessage);
  curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.data.size()));
  // The server's replies reach us only through the debug hook.
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, keepServerReply);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &transfer);

  const CURLcode result = curl_easy_perform(handle);
  if (result == CURLE_OK) return;
  // libcurl does not fill the buffer for every error. It starts zeroed, so an empty one means the
  // general text for the code is used.
  const std::string cause = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
  std::string text = "Mail to " + StringToUTF8(settings.Host) + ":" + std::to_string(settings.Port) +
                     " failed: " + cause + "; the server's last reply: " +
                     (transfer.lastReply.empty() ? std::string("none") : "\"" + transfer.lastReply + "\"");
  throw EMailError(rtl::UTF8ToString(text));
}

}  // namespace velmora::mail
