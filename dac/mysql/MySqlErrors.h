/*
 * Gives a client-side failure a number that callers can test apart from its message text. An
 * EMySqlException carries that number and a flag telling server errors from client ones; both are
 * private without setters, so a handler reads what the constructor stored.
 */
#pragma once
// The native protocol stack's exception and the client error texts (numbers 2000..2047).

#include <initializer_list>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

using rtl::AnsiString;
using rtl::String;

// Both bounds belong to the range: 2000 and 2047 themselves have table texts.
constexpr int CR_MIN_ERROR = 2000;
constexpr int CR_MAX_ERROR = 2047;

// Framing faults have numbers of their own and no table text.
constexpr int ER_NET_PACKETS_OUT_OF_ORDER = 1156;
constexpr int ER_NET_UNCOMPRESS_ERROR = 1157;

constexpr int CR_UNKNOWN_ERROR = 2000;
constexpr int CR_CONN_HOST_ERROR = 2003;
constexpr int CR_SERVER_GONE_ERROR = 2006;
constexpr int CR_VERSION_ERROR = 2007;
constexpr int CR_SERVER_LOST = 2013;
constexpr int CR_COMMANDS_OUT_OF_SYNC = 2014;
constexpr int CR_NAMEDPIPEWAIT_ERROR = 2016;
constexpr int CR_NAMEDPIPEOPEN_ERROR = 2017;
constexpr int CR_NAMEDPIPESETSTATE_ERROR = 2018;
constexpr int CR_NET_PACKET_TOO_LARGE = 2020;
constexpr int CR_SSL_CONNECTION_ERROR = 2026;
constexpr int CR_MALFORMED_PACKET = 2027;
constexpr int CR_NULL_POINTER = 2028;
constexpr int CR_NO_PREPARE_STMT = 2029;
constexpr int CR_PARAMS_NOT_BOUND = 2030;
constexpr int CR_WRONG_PROTOCOL = 2046;

// The table text of an error number; empty outside 2000..2047.
String MySqlErrorText(int errorCode);

// MySqlErrorText(1156) is empty because the number lies below CR_MIN_ERROR, so a framing fault
// needs one of the constructors that take Msg if it is to carry a readable text.
class EMySqlException : public rtl::Exception {
 public:
  explicit EMySqlException(int ErrorCode);
  EMySqlException(int ErrorCode, const String& Msg);
  EMySqlException(int ErrorCode, bool IsServerError, const String& Msg);
  EMySqlException(int ErrorCode, const String& Msg, std::initializer_list<rtl::Variant> Args);

  String ClassName() const override { return u"EMySqlException"; }
  int ErrorCode() const { return FErrorCode; }
  bool IsServerError() const { return FIsServerError; }

 private:
  int FErrorCode = 0;
  // False unless a constructor sets it.
  bool FIsServerError = false;
};

}  // namespace velmora::dac
