/*
 * Carries a TCP connection over TLS through OpenSSL functions looked up at run time. Creating a
 * transport loads the library, TryConnect opens the socket in plain form, and SetIsSecure builds a
 * context, runs the handshake and sets FisSecure. From then on ReadNoWait and WriteNoWait go
 * through the TLS connection; until then they hand over to TCRVioTcp. The function pointers sit in
 * one SslLibrary shared by the process, while the context and connection belong to one transport
 * and are released by freeSecureState.
 */
#include "dac/net/CRVioTcpSSL.h"

#include <arpa/inet.h>

#include <cerrno>
#include <mutex>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace rtl;

namespace {

// Values of the TLS library's interface.
constexpr int SSL_ERROR_WANT_READ = 2;
constexpr int SSL_ERROR_WANT_WRITE = 3;
constexpr int SSL_ERROR_SYSCALL = 5;
constexpr int SSL_ERROR_ZERO_RETURN = 6;
constexpr int SSL_VERIFY_NONE = 0;
constexpr int SSL_VERIFY_PEER = 1;
constexpr int SSL_FILETYPE_PEM = 1;
// SSL_set_tlsext_host_name is a macro over SSL_ctrl, so there is no symbol to look up and the
// command number is needed here.
constexpr int SSL_CTRL_SET_TLSEXT_HOSTNAME = 55;
constexpr long TLSEXT_NAMETYPE_host_name = 0;
constexpr long X509_V_OK = 0;

const String kNotLinked = u"SSL function is not linked. You should update SSL client library.";

// Gives each function pointer type a raising function of the same signature, so its address fits
// the same member: for int (*)(void*) it is int call(void*).
template <typename Function>
struct SslNotLinked;
template <typename R, typename... Args>
struct SslNotLinked<R (*)(Args...)> {
  static R call(Args...) { throw Exception(kNotLinked); }
};

// An entry point, or a stand-in that raises when called, so a library lacking a function
// this code never calls still works.
template <typename Function>
void bind(HMODULE library, const char* name, Function& target) {
  void* address = GetProcAddress(library, name);
  target = address != nullptr ? reinterpret_cast<Function>(address) : &SslNotLinked<Function>::call;
}

// The pointers cannot be called until bindEntryPoints has filled them, so code that uses them
// relies on LoadSSLLibrary having returned, which the transport's constructor sees to.
struct SslLibrary {
  std::mutex loaderLock;
  String cryptoName;
  String sslName;
  HMODULE crypto = nullptr;
  HMODULE ssl = nullptr;

  int (*SSL_write)(void*, const void*, int);
  int (*SSL_read)(void*, void*, int);
  int (*SSL_get_error)(const void*, int);
  void (*SSL_free)(void*);
  const void* (*TLS_client_method)();
  void* (*SSL_CTX_new)(const void*);
  int (*SSL_CTX_set_cipher_list)(void*, const char*);
  void (*SSL_CTX_free)(void*);
  void* (*SSL_new)(void*);
  int (*SSL_clear)(void*);
  long (*SSL_SESSION_set_timeout)(void*, long);
  void* (*SSL_get_session)(const void*);
  int (*SSL_set_fd)(void*, int);
  void (*SSL_set_connect_state)(void*);
  int (*SSL_do_handshake)(void*);
  void (*SSL_CTX_set_verify)(void*, int, void*);
  int (*SSL_CTX_load_verify_locations)(void*, const char*, const char*);
  int (*SSL_CTX_set_default_verify_paths)(void*);
  int (*SSL_CTX_use_certificate_file)(void*, const char*, int);
  int (*SSL_CTX_use_PrivateKey_file)(void*, const char*, int);
  int (*SSL_CTX_check_private_key)(const void*);
  long (*SSL_ctrl)(void*, int, long, void*);
  int (*SSL_set1_host)(void*, const char*);
  void* (*SSL_get0_param)(void*);
  long (*SSL_get_verify_result)(const void*);
  int (*X509_VERIFY_PARAM_set1_ip_asc)(void*, const char*);
  const char* (*X509_verify_cert_error_string)(long);
  unsigned long (*ERR_get_error)();
  void (*ERR_clear_error)();
  void (*ERR_error_string_n)(unsigned long, char*, std::size_t);

  ~SslLibrary() {
    // libssl uses libcrypto, so it is unloaded first.
    if (ssl != nullptr) FreeLibrary(ssl);
    if (crypto != nullptr) FreeLibrary(crypto);
  }
};

SslLibrary& sslLibrary() {
  static SslLibrary library;
  return library;
}

void bindEntryPoints(SslLibrary& l) {
  bind(l.ssl, "SSL_write", l.SSL_write);
  bind(l.ssl, "SSL_read", l.SSL_read);
  bind(l.ssl, "SSL_get_error", l.SSL_get_error);
  bind(l.ssl, "SSL_free", l.SSL_free);
  bind(l.ssl, "TLS_client_method", l.TLS_client_method);
  bind(l.ssl, "SSL_CTX_new", l.SSL_CTX_new);
  bind(l.ssl, "SSL_CTX_set_cipher_list", l.SSL_CTX_set_cipher_list);
  bind(l.ssl, "SSL_CTX_free", l.SSL_CTX_free);
  bind(l.ssl, "SSL_new", l.SSL_new);
  bind(l.ssl, "SSL_clear", l.SSL_clear);
  bind(l.ssl, "SSL_SESSION_set_timeout", l.SSL_SESSION_set_timeout);
  bind(l.ssl, "SSL_get_session", l.SSL_get_session);
  bind(l.ssl, "SSL_set_fd", l.SSL_set_fd);
  bind(l.ssl, "SSL_set_connect_state", l.SSL_set_connect_state);
  bind(l.ssl, "SSL_do_handshake", l.SSL_do_handshake);
  bind(l.ssl, "SSL_CTX_set_verify", l.SSL_CTX_set_verify);
  bind(l.ssl, "SSL_CTX_load_verify_locations", l.SSL_CTX_load_verify_locations);
  bind(l.ssl, "SSL_CTX_set_default_verify_paths", l.SSL_CTX_set_default_verify_paths);
  bind(l.ssl, "SSL_CTX_use_certificate_file", l.SSL_CTX_use_certificate_file);
  bind(l.ssl, "SSL_CTX_use_PrivateKey_file", l.SSL_CTX_use_PrivateKey_file);
  bind(l.ssl, "SSL_CTX_check_private_key", l.SSL_CTX_check_private_key);
  bind(l.ssl, "SSL_ctrl", l.SSL_ctrl);
  bind(l.ssl, "SSL_set1_host", l.SSL_set1_host);
  bind(l.ssl, "SSL_get0_param", l.SSL_get0_param);
  bind(l.ssl, "SSL_get_verify_result", l.SSL_get_verify_result);
  bind(l.crypto, "X509_VERIFY_PARAM_set1_ip_asc", l.X509_VERIFY_PARAM_set1_ip_asc);
  bind(l.crypto, "X509_verify_cert_error_string", l.X509_verify_cert_error_string);
  bind(l.crypto, "ERR_get_error", l.ERR_get_error);
  bind(l.crypto, "ERR_clear_error", l.ERR_clear_error);
  bind(l.crypto, "ERR_error_string_n", l.ERR_error_string_n);
}

// The oldest queued error of the TLS library as text; empty when none is queued.
String takeLibraryError() {
  SslLibrary& l = sslLibrary();
  const unsigned long code = l.ERR_get_error();
  // Drops the younger entries as well, so that a later failure is not explained by a leftover of
  // this one.
  l.ERR_clear_error();
  if (code == 0) return String();
  char text[256] = {};
  l.ERR_error_string_n(code, text, sizeof text);
  return UTF8ToString(text);
}

bool isAddressLiteral(const AnsiString& host) {
  unsigned char address[16];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

}  // namespace

void LoadSSLLibrary() {
  SslLibrary& l = sslLibrary();
  std::lock_guard<std::mutex> guard(l.loaderLock);
  // After a failed attempt the handle that did open is kept, so the next call tries just the
  // missing one.
  if (l.crypto != nullptr && l.ssl != nullptr) return;
  l.cryptoName = u"libcrypto.so.3";
  l.sslName = u"libssl.so.3";
  if (l.crypto == nullptr) l.crypto = LoadLibrary(l.cryptoName);
  if (l.ssl == nullptr) l.ssl = LoadLibrary(l.sslName);
  if (l.crypto == nullptr || l.ssl == nullptr)
    throw EOSError(u"OpenSSL client library couldn't be loaded. Please place libeay32.dll and ssleay32.dll (or "
                   u"libssl32.dll) to system folder (included to PATH) or to the folder with executable unit of main "
                   u"program.",
                   static_cast<int>(GetLastError()));
  // Reached with both handles open and the lock held, so no other thread can return from here with
  // half the pointers bound.
  bindEntryPoints(l);
}

TCRVioTcpSSL::TCRVioTcpSSL(const String& hostname, Integer port, const String& SSL_key, const String& SSL_cert,
                           const String& SSL_ca, const String& SSL_capath, const String& SSL_cipher,
                           TIPVersion ipVersion)
    : TCRVioTcp(nullptr, String(), hostname, port, ipVersion),
      FSSL_key(SSL_key),
      FSSL_cert(SSL_cert),
      FSSL_ca(SSL_ca),
      FSSL_capath(SSL_capath),
      FSSL_cipher(SSL_cipher) {
  LoadSSLLibrary();
}

TCRVioTcpSSL::~TCRVioTcpSSL() {
  CloseForDestroy();
  freeSecureState();
}

// Works in any state and may be repeated, as null pointers are skipped and the fields reset. The
// context can go first because SSL_new took its own reference to it; ssl_method is static data of
// the library and is not freed.
void TCRVioTcpSSL::freeSecureState() {
  SslLibrary& l = sslLibrary();
  if (Fnewcon.ssl_context != nullptr) l.SSL_CTX_free(Fnewcon.ssl_context);
  if (Fssl_arg != nullptr) l.SSL_free(Fssl_arg);
  Fnewcon = st_VioSSLConnectorFd();
  Fssl_arg = nullptr;
  FisSecure = false;
}

bool TCRVioTcpSSL::TryConnect() {
  // A new socket starts plain; TLS state of an earlier connection would not match it.
  freeSecureState();
  return TCRVioTcp::TryConnect();
}

// Fills Fnewcon from the cipher, certificate, key and CA settings. If a step raises, the context
// stays in Fnewcon until the next freeSecureState releases it.
void TCRVioTcpSSL::CreateContext() {
  SslLibrary& l = sslLibrary();
  // Errors left by earlier calls on this thread would otherwise turn up in the messages below.
  l.ERR_clear_error();
  Fnewcon.ssl_method = l.TLS_client_method();
  Fnewcon.ssl_context = l.SSL_CTX_new(Fnewcon.ssl_method);
  VELMORA_ASSERT(Fnewcon.ssl_context != nullptr, u"SSL_CTX_new failure");
  void* ctx = Fnewcon.ssl_context;

  const String cipher = Trim(FSSL_cipher);
  if (!cipher.empty() && l.SSL_CTX_set_cipher_list(ctx, StringToAnsi(cipher).c_str()) != 1) {
    takeLibraryError();
    throw Exception(Format(u"Invalid SSL cipher list '%s'", {cipher}));
  }

  if (!FSSL_cert.empty()) {
    const AnsiString cert = StringToAnsi(FSSL_cert);
    // One PEM file may hold both parts: with the certificate "client.pem" and no key set, the key
    // is read from "client.pem" too.
    const AnsiString key = StringToAnsi(FSSL_key.empty() ? FSSL_cert : FSSL_key);
    // Order matters: the last call compares the key with the certificate loaded before it, and
    // stopping at the first failure keeps the queued error that of the failed step.
    if (l.SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        l.SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        l.SSL_CTX_check_private_key(ctx) != 1)
      throw Exception(u"SSL client certificate or key could not be loaded: " + takeLibraryError());
  }

  // A CA that was asked for but cannot be read is an error, never a silent fallback.
  const bool verify = !FSSL_ca.empty() || !FSSL_capath.empty();
  if (verify) {
    const AnsiString ca = StringToAnsi(FSSL_ca);
    const AnsiString capath = StringToAnsi(FSSL_capath);
    // Null tells the library that a source is not given; an empty string would be taken as a path.
    if (l.SSL_CTX_load_verify_locations(ctx, ca.empty() ? nullptr : ca.c_str(),
                                        capath.empty() ? nullptr : capath.c_str()) != 1)
      throw Exception(u"SSL CA certificate could not be loaded: " + takeLibraryError());
  } else if (l.SSL_CTX_set_default_verify_paths(ctx) != 1) {
    takeLibraryError();
  }
  // With SSL_VERIFY_PEER a rejected chain makes the handshake itself fail, and SetIsSecure then
  // reads the verdict.
  l.SSL_CTX_set_verify(ctx, verify && !FTrustServerCertificate ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
}

// FisSecure turns true only after the handshake has succeeded; the settings for the host must be
// in place before it, as they are used during it.
void TCRVioTcpSSL::SetIsSecure(bool value) {
  VELMORA_ASSERT(value, u"isSecure can only be switched on");
  VELMORA_ASSERT(GetConnected(), u"isSecure needs an open socket");
  SslLibrary& l = sslLibrary();
  // Switching again starts over; the previous context and connection go first.
  freeSecureState();
  CreateContext();
  try {
    Fssl_arg = l.SSL_new(Fnewcon.ssl_context);
    VELMORA_ASSERT(Fssl_arg != nullptr, u"SSL_new failure");
    l.SSL_clear(Fssl_arg);
    if (void* session = l.SSL_get_session(Fssl_arg)) l.SSL_SESSION_set_timeout(session, Timeout());

    const AnsiString host = StringToAnsi(FHostName);
    const bool literal = isAddressLiteral(host);
    // Server names only: an address is not a valid SNI name.
    if (!literal && !host.empty())
      l.SSL_ctrl(Fssl_arg, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host.c_str()));
    // A chain check alone would accept any certificate issued under the CA, so the expected host
    // is set too, as an address or a name to match how it was given.
    if ((!FSSL_ca.empty() || !FSSL_capath.empty()) && !FTrustServerCertificate) {
      const int named = literal ? l.X509_VERIFY_PARAM_set1_ip_asc(l.SSL_get0_param(Fssl_arg), host.c_str())
                                : l.SSL_set1_host(Fssl_arg, host.c_str());
      VELMORA_ASSERT(named == 1, u"SSL host check could not be set");
    }

    // The connection does not own the descriptor: SSL_free leaves the socket open, and closing it
    // stays with TCRVioTcp.
    l.SSL_set_fd(Fssl_arg, GetSocket());
    l.SSL_set_connect_state(Fssl_arg);
    // SSL_get_error also looks at the queue, so a stale entry could turn the result into a wrong
    // class of error.
    l.ERR_clear_error();
    const int h = l.SSL_do_handshake(Fssl_arg);
    const int e = l.SSL_get_error(Fssl_arg, h);
    if (h != 1) {
      String message = Format(u"SSL_do_handshake = %d\r\nSSL_get_error(..., r2) = %d\r\nr2 = %d", {h, e, h});
      // The reason, so a refused certificate is told apart from a broken connection.
      const long verdict = l.SSL_get_verify_result(Fssl_arg);
      String reason = verdict != X509_V_OK ? UTF8ToString(l.X509_verify_cert_error_string(verdict))
                                           : takeLibraryError();
      l.ERR_clear_error();
      if (!reason.empty()) message += u"\r\n" + reason;
      throw Exception(message);
    }
  } catch (...) {
    if (Fssl_arg != nullptr) l.SSL_free(Fssl_arg);
    Fssl_arg = nullptr;
    throw;
  }
  FisSecure = true;
}

// The reason comes from the library's queue, else, for SSL_ERROR_SYSCALL, from the system error,
// else from the bare number. With error 5 and errno 104 the code becomes 104, and the pattern's
// last two fields print it as 104($68).
void TCRVioTcpSSL::setTlsError(const char16_t* pattern, int error, int systemError) {
  String reason = takeLibraryError();
  int code = error;
  if (error == SSL_ERROR_SYSCALL && systemError != 0) {
    code = systemError;
    if (reason.empty()) reason = UTF8ToString(net::SystemErrorMessage(systemError));
  }
  if (reason.empty()) reason = Format(u"SSL_get_error = %d", {error});
  SetLastError(Format(pattern, {reason, code, code}), code);
}

// A result of 0 means either end of stream or failure; the last error, cleared at the start, tells
// them apart.
Integer TCRVioTcpSSL::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  if (!FisSecure) return TCRVioTcp::ReadNoWait(buffer, offset, count);
  CheckSocket();
  ClearLastError();
  SslLibrary& l = sslLibrary();
  // SSL_ERROR_WANT_READ can follow a record that carried no application data, so the read is
  // repeated, up to ten times.
  for (int attempt = 0; attempt < 10; ++attempt) {
    l.ERR_clear_error();
    // SSL_read need not set errno, so it is zeroed to keep an old value from being reported as the
    // cause.
    errno = 0;
    const int n = l.SSL_read(Fssl_arg, buffer + offset, count);
    const int systemError = errno;
    if (n > 0) return n;
    const int error = l.SSL_get_error(Fssl_arg, n);
    // The peer's close notification ends the stream like a plain close.
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    if (error != SSL_ERROR_WANT_READ) {
      setTlsError(u"Error on data reading from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)", error,
                  systemError);
      return 0;
    }
  }
  SetLastError(Format(u"Error on data reading from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)",
                      {String(u"SSL_ERROR_WANT_READ"), SSL_ERROR_WANT_READ, SSL_ERROR_WANT_READ}),
               SSL_ERROR_WANT_READ);
  return 0;
}

Integer TCRVioTcpSSL::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  if (!FisSecure) return TCRVioTcp::WriteNoWait(buffer, offset, count);
  CheckSocket();
  ClearLastError();
  SslLibrary& l = sslLibrary();
  for (int attempt = 0; attempt < 10; ++attempt) {
    l.ERR_clear_error();
    errno = 0;
    // A repeated SSL_write must be given the same data and length as the one that was held up,
    // which the unchanged arguments ensure.
    const int n = l.SSL_write(Fssl_arg, buffer + offset, count);
    const int systemError = errno;
    if (n > 0) return n;
    const int error = l.SSL_get_error(Fssl_arg, n);
    if (error != SSL_ERROR_WANT_WRITE) {
      setTlsError(u"Error on data writing to the connection:\r\n%s.\r\nSocket Error Code: %d($%X)", error,
                  systemError);
      return 0;
    }
  }
  SetLastError(Format(u"Error on data writing to the connection:\r\n%s.\r\nSocket Error Code: %d($%X)",
                      {String(u"SSL_ERROR_WANT_WRITE"), SSL_ERROR_WANT_WRITE, SSL_ERROR_WANT_WRITE}),
               SSL_ERROR_WANT_WRITE);
  return 0;
}

}  // namespace velmora::dac
