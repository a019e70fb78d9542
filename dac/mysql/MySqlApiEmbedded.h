#pragma once
// The client interface over the embedded-server library: a MySQL server runs inside the process
// on a local data folder, started with the first connection and kept until shutdown.
//
// The server starts with the lines of Params (blank lines and lines beginning with "#" left
// out). Connections with the same Params share it and are counted; other Params while
// connections are counted raise "Cannot run second Embedded server instance for single data
// folder. ..."; with none counted the server is restarted. A data folder is held by one process
// at a time through a named mutex on the folder's full path. A failed start raises "A call to an
// mysql_server_init failed" with the details. The server's own writes are not captured: start it
// only with parameters it accepts, since a server that ends the process while starting cannot be
// caught.

#include <memory>

#include "dac/mysql/MySqlApiClient.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Threads.h"

namespace velmora::dac {

class TMySQLAPIEmbedded : public TMySQLAPIClient {
 public:
  TMySQLAPIEmbedded();
  // Stops the server and unloads the library.
  ~TMySQLAPIEmbedded() override;

  rtl::TStrings* Params() const { return FParams.get(); }
  // Copies the text of the given list.
  void SetParams(rtl::TStrings* Value);

  // The library's mysql_close, then one connection less.
  void mysql_close(PMYSQL pmysql) override;
  void LoadMySQLLib() override;
  // One connection less; the server stops only when none is counted any more.
  void FreeMySQLLib() override;
  void UnRegisterConnection();
  // Stops the server whatever connections are counted, and unloads the library.
  void Shutdown();

  String GetLibraryName() const override;
  TNotLinkedProc GetNotLinkedProc() const override;

  rtl::Integer ClientsCount() const { return FClientsCount; }
  bool ServerInited() const { return FServerInited; }

 private:
  void startServer();

  std::unique_ptr<rtl::TStringList> FParams;
  String FCurrentParams;
  bool FServerInited = false;
  rtl::Integer FClientsCount = 0;
  std::unique_ptr<rtl::TMutex> FDataDirMutex;
};

// The process-wide embedded-server interface.
TMySQLAPIEmbedded& MySQLAPIEmbedded();

}  // namespace velmora::dac
