#pragma once
// The connection-string keys of the MySQL connection components. Values are read and written
// through the component's callbacks by provider property id; enumeration keys take the value
// names of their types (mpDefault ... mpSSLHttp, ivIPv4 ... ivIPBoth). There are no keys for
// the proxy SOCKS version, proxy ResolveDNS, Direct or CheckBackslashes.

#include "dac/access/CRConnectionString.h"

namespace velmora::dac {

// The keys of every MySQL connection component: the common ones, user, password, time-out,
// Unicode and character set.
class TCustomMyConnectionStringBuilder : public TCRConnectionStringBuilder {
 public:
  using TCRConnectionStringBuilder::TCRConnectionStringBuilder;

 protected:
  void InitParams() override;
};

// Adds the server, database, port, protocol, embedded, SSL, HTTP and proxy keys.
class TMyConnectionStringBuilder : public TCustomMyConnectionStringBuilder {
 public:
  using TCustomMyConnectionStringBuilder::TCustomMyConnectionStringBuilder;

 protected:
  void InitParams() override;
};

}  // namespace velmora::dac
