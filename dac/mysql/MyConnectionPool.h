#pragma once
// Pooling of MySQL provider connections: the parameters that make two pooled connections
// interchangeable, the pool that configures a new pooled TMySQLConnection, and its manager.
//
// Two parameter sets are equal when the base key matches and Database, Port, ConnectionTimeout,
// Compress, UseUnicode, Charset, Protocol, Embedded, Interactive, LocalInfile, IsolationLevel, Direct,
// IPVersion, the four SSL settings and the HTTP and proxy settings are all the same, texts
// compared exactly: a session to another database or over another route is never handed out.

#include <memory>

#include "dac/access/CRConnectionPool.h"
#include "dac/mysql/MySqlClasses.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

class TMyConnectionParameters : public TCRConnectionParameters {
  VELMORA_CLASS(TMyConnectionParameters, TCRConnectionParameters)

 public:
  TMyConnectionParameters();
  ~TMyConnectionParameters() override;

  std::unique_ptr<TCRConnectionParameters> Create() const override;
  bool Equals(const TCRConnectionParameters* ConnectionParameters) const override;
  // Ids 4, 22, 24, 25, 51 to 60, 62 to 65, 80, 90, 1002, 1003, 1005, 1013, 1017, 1018, 1029.
  bool SetProp(TPropId Prop, const rtl::Variant& Value) override;
  void SetEmbParams(rtl::TStrings* Value);
  rtl::TStrings& EmbParams() const { return *FEmbParams; }

  String Database;
  Integer Port = 0;
  Integer ConnectionTimeout = 0;
  bool Compress = false;
  bool UseUnicode = false;
  String Charset;
  TMyProtocol Protocol = mpDefault;
  bool Embedded = false;
  bool Direct = true;
  TIPVersion IPVersion = ivIPv4;
  bool Interactive = false;
  bool LocalInfile = false;
  Integer IsolationLevel = 0;
  String SSLCipherList;
  String SSLCA;
  String SSLKey;
  String SSLCert;

 protected:
  void AssignTo(rtl::TPersistent* Dest) override;
  // The base text followed by "Port=%d\rDatabase=%s\r".
  String LoginInfoAsString() const override;

 private:
  std::unique_ptr<rtl::TStringList> FEmbParams;
};

class TMyLocalConnectionPool : public TCRLocalConnectionPool {
  VELMORA_CLASS(TMyLocalConnectionPool, TCRLocalConnectionPool)

 public:
  using TCRLocalConnectionPool::TCRLocalConnectionPool;

 protected:
  TCRConnectionClass GetConnectionClass() const override;
  // The MySQL settings by provider property id, then the base's server, user and password.
  void InitConnection(TCRConnection& Connection) override;
};

class TMyConnectionPoolManager : public TCRConnectionPoolManager {
  VELMORA_CLASS(TMyConnectionPoolManager, TCRConnectionPoolManager)

 protected:
  std::unique_ptr<TCRConnectionPool> CreateConnectionPool(const TCRConnectionParameters& ConnectionParameters) override;
};

// The class reference of the MySQL pool manager.
inline TCRConnectionPoolManagerClass MyConnectionPoolManagerClass() {
  return &PoolManagerClassOf<TMyConnectionPoolManager>;
}

}  // namespace velmora::dac
