#pragma once
// The local transport: a Unix domain socket stands where the named pipe stood.

#include "dac/net/CRVio.h"

namespace velmora::dac {

class TMySqlVioPipe : public TCRVio {
 public:
  // unix_socket is the socket path; empty means the server's usual one.
  TMySqlVioPipe(const String& hostname, const String& unix_socket, Integer port);
  ~TMySqlVioPipe() override;

  const String& Path() const { return Funix_socket; }
  Integer Port() const { return Fport; }
  Integer GetTimeout() override { return Ftimeout; }
  void SetTimeout(Integer value) override;
  Integer GetReceiveTimeout() override { return Ftimeout; }
  void SetReceiveTimeout(Integer value) override { SetTimeout(value); }

  // Raises 2017 (cannot open) or 2016 (every attempt refused as busy).
  void Connect() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;

 protected:
  void CloseChannel() override;

 private:
  void applyTimeout();

  int FPipe = -1;
  String Fhostname;
  Integer Fport;
  String Funix_socket;
  Integer Ftimeout = 0;
};

}  // namespace velmora::dac
