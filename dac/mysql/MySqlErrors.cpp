/*
 * Turns MySQL client error codes into message texts and builds the exceptions that carry them.
 * Each constructor ends in the one taking arguments, which has BuildMessage look the code up
 * through MySqlErrorText, fill in the arguments and join the caller's own message. A code outside
 * the client range has no text here, so its exception shows the caller's message alone.
 */
#include "dac/mysql/MySqlErrors.h"

#include <array>
#include <vector>

#include "platform/rtl/Format.h"

namespace velmora::dac {

namespace {

// The position is the code minus CR_MIN_ERROR, so the order must follow the codes without gaps.
// With MySQL's first client code 2000, code 2014 reads index 14, "Commands out of sync".
constexpr std::array<const char16_t*, CR_MAX_ERROR - CR_MIN_ERROR + 1> kClientErrors = {
    u"Unknown MySQL error",
    u"Can't create UNIX socket (%d)",
    u"Can't connect to local MySQL server through socket '%-.64s' (%d)",
    u"Can't connect to MySQL server on '%s' (%d)",
    u"Can't create TCP/IP socket (%d)",
    u"Unknown MySQL Server Host '%-.64s' (%d)",
    u"MySQL server has gone away",
    u"Protocol mismatch. Server Version = %d Client Version = %d",
    u"MySQL client run out of memory",
    u"Wrong host info",
    u"Localhost via UNIX socket",
    u"%-.64s via TCP/IP",
    u"Error in server handshake",
    u"Lost connection to MySQL server during query",
    u"Commands out of sync;  You can't run this command now",
    u"%-.64s via named pipe",
    u"Can't wait for named pipe to host: %s  pipe: %s (%s)",
    u"Can't open named pipe to host: %s  pipe: %s (%s)",
    u"Can't set state of named pipe to host: %s  pipe: %s (%s)",
    u"Can't initialize character set %s (path: %s)",
    u"Got packet bigger than 'max_allowed_packet'",
    u"Embedded server",
    u"Error on SHOW SLAVE STATUS:",
    u"Error on SHOW SLAVE HOSTS:",
    u"Error connecting to slave:",
    u"Error connecting to master:",
    u"SSL connection error",
    u"Malformed packet",
    u"Invalid use of null pointer",
    u"Statement not prepared",
    u"Not all parameters data supplied",
    u"Data truncated",
    u"No parameters exists in the statement",
    u"Invalid parameter number",
    u"Can't send long data for non string or binary data types (parameter: %s)",
    u"Using unsupported buffer type: %s  (parameter: %s)",
    u"Shared memory (%s)",
    u"Can't open shared memory. Request event don't create  (%s)",
    u"Can't open shared memory. Answer event don't create  (%s)",
    u"Can't open shared memory. File mapping don't create  (%s)",
    u"Can't open shared memory. Map of memory don't create  (%s)",
    u"Can't open shared memory. File mapping don't create for client (%s)",
    u"Can't open shared memory. Map of memory don't create for client (%s)",
    u"Can't open shared memory. %s event don't create for client (%s)",
    u"Can't open shared memory. Server abandoded and don't sent the answer event (%s)",
    u"Can't open shared memory. Can't send the request event to server (%s)",
    u"Wrong or unknown protocol",
    u"Invalid connection handle",
};

String BuildMessage(int errorCode, const String& msg, std::initializer_list<rtl::Variant> args) {
  String text = MySqlErrorText(errorCode);
  // Without arguments the text is not formatted, and markers such as %s stay in the message as
  // they are.
  if (args.size() > 0) text = rtl::Format(text, std::vector<rtl::Variant>(args));
  if (msg.empty()) return text;
  // A connect failure shows the transport's own text alone.
  if (errorCode != CR_CONN_HOST_ERROR && !text.empty()) return text + u"\r\n" + msg;
  return msg;
}

}  // namespace

String MySqlErrorText(int errorCode) {
  // Keeps the index below inside the table; server codes such as 1305 leave here with an empty
  // text.
  if (errorCode < CR_MIN_ERROR || errorCode > CR_MAX_ERROR) return String();
  return kClientErrors[static_cast<std::size_t>(errorCode - CR_MIN_ERROR)];
}

EMySqlException::EMySqlException(int ErrorCode) : EMySqlException(ErrorCode, String(), {}) {}

EMySqlException::EMySqlException(int ErrorCode, const String& Msg) : EMySqlException(ErrorCode, Msg, {}) {}

EMySqlException::EMySqlException(int ErrorCode, bool IsServerError, const String& Msg)
    : EMySqlException(ErrorCode, Msg, {}) {
  // Set in the body because a delegating constructor cannot initialize members itself. The flag
  // does not affect the message, which is already built by then.
  FIsServerError = IsServerError;
}

EMySqlException::EMySqlException(int ErrorCode, const String& Msg, std::initializer_list<rtl::Variant> Args)
    : Exception(BuildMessage(ErrorCode, Msg, Args)), FErrorCode(ErrorCode) {}

}  // namespace velmora::dac
