#pragma once
// Mail submission: a message with file attachments, composed as MIME text, and one SMTP
// client call that sends it.
//
// The client always switches to TLS with STARTTLS before it logs in with AUTH LOGIN; TLS is
// 1.2 or later and the server's chain and host name are verified (against CAFile, or the
// system's store when it is empty). Every failure - connecting, TLS, the login, a refused
// sender or recipient, an attachment that cannot be read - raises EMailError, whose text
// holds the transfer library's description and the server's last reply.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Types.h"

namespace velmora::mail {

using rtl::String;

using rtl::Exception;
VELMORA_EXCEPTION(EMailError, Exception);

struct TMailAddress {
  String Address;
  // Shown beside the address; may be empty.
  String Name;
};

struct TMailAttachment {
  // A file name of the system ("c:\velmora\x.pdf" or a Linux path); read when the message is
  // composed. The part is named after the file's last path element.
  String FileName;
  // The MIME type, "application/pdf" for instance.
  std::string ContentType;
};

struct TMailMessage {
  String Subject;
  // One line of text.
  String Body;
  TMailAddress From;
  std::vector<String> Recipients;
  std::vector<TMailAttachment> Attachments;
};

// A header value as RFC 2047 encoded words when it holds anything but printable ASCII;
// otherwise unchanged. Each word stays within 75 characters and never splits a character.
std::string EncodeHeaderText(const String& text);

// RFC 5322's date text of a moment, in the machine's time zone
// ("Sun, 13 Dec 2026 05:40:00 +0200").
std::string MailDate(std::time_t moment);

// The whole message as sent, CRLF line ends: Date, From, To, Subject, Message-ID and MIME
// headers, the body as a UTF-8 text part and each attachment as a base64 part of its type.
// The boundary is derived from the Message-ID. Raises EMailError naming an attachment file
// that cannot be read.
std::string ComposeMessage(const TMailMessage& message, std::time_t date, const std::string& messageId);

struct TSmtpSettings {
  String Host;
  int Port = 587;
  String Username;
  String Password;
  // PEM file of the certificate authorities to trust; empty: the system's store.
  String CAFile;
  // Limits for the connection to be made and for the whole send.
  long ConnectTimeoutMs = 30000;
  long TimeoutMs = 120000;
};

// Sends the message once, on a connection of its own that ends with the call: MAIL FROM the
// sender, RCPT TO each recipient, DATA the composed message (dated now, with a new
// Message-ID). Raises EMailError as described above.
void SendMail(const TSmtpSettings& settings, const TMailMessage& message);

}  // namespace velmora::mail
