#pragma once
// A TCP transport that can switch its open connection to TLS as a client. The TLS library
// is loaded by file name the first time such a transport is created.

#include "dac/net/CRVioTcp.h"

namespace velmora::dac {

struct st_VioSSLConnectorFd {
  void* ssl_context = nullptr;
  const void* ssl_method = nullptr;
};

// Loads the TLS and crypto libraries and binds their entry points, once per process under
// the loader lock; raises EOSError when they cannot be loaded.
void LoadSSLLibrary();

class TCRVioTcpSSL : public TCRVioTcp {
 public:
  TCRVioTcpSSL(const String& hostname, Integer port, const String& SSL_key, const String& SSL_cert,
               const String& SSL_ca, const String& SSL_capath, const String& SSL_cipher, TIPVersion ipVersion);
  ~TCRVioTcpSSL() override;

  bool isSecure() const { return FisSecure; }
  // Runs the TLS client handshake on the open socket; only True is accepted.
  void SetIsSecure(bool value);

  // With a CA given, the server's chain and its name (or address) are checked unless this
  // is set; the name is always sent (SNI) when the host is not an address.
  bool TrustServerCertificate() const { return FTrustServerCertificate; }
  void SetTrustServerCertificate(bool value) { FTrustServerCertificate = value; }

  bool TryConnect() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;

 private:
  void CreateContext();
  void freeSecureState();
  // Fills LastError/LastErrorCode from the TLS library's error after a failed call.
  void setTlsError(const char16_t* pattern, int error, int systemError);

  bool FisSecure = false;
  bool FTrustServerCertificate = false;
  String FSSL_key;
  String FSSL_cert;
  String FSSL_ca;
  String FSSL_capath;
  String FSSL_cipher;
  st_VioSSLConnectorFd Fnewcon;
  void* Fssl_arg = nullptr;
};

}  // namespace velmora::dac
