#pragma once
// The client interface over the embedded-server library: a MySQL server runs inside the process
// on a local data folder, started with the first connection and kept until shutdown.
//
// The server starts with the lines of Params (blank lines and lines beginning with "#" left
// out). Connections with the same Params share it and are counted; other Params while
// connections are counted raise "Cannot run second Embedded server instance for single data
// folder. ..."; with none counted the server is restarted. A data folder is held by one process
// at a time through a named mutex on the folder's full path. A failed start raises "A call to an
// mysql_server_init failed" with the details. What the server writes while it starts is not
// captured: start it only with parameters it accepts, since a server that ends the process while
// starting cannot be caught.
//
// Log files: a log file named in Params whose name holds kEmbeddedLogMark (the general or slow
// log) or kEmbeddedErrorLogMark (the error log) is followed while the server runs, and what the
// server appends goes to the registered log or error-log handlers. The text arrives on a thread
// of the back end, a little after the server wrote it and at the latest when the server stops;
// the file is removed then. A relative name lies in the data folder, as the server takes it.

#include <memory>
#include <mutex>
#include <vector>

#include "dac/mysql/MySqlApiClient.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Threads.h"

namespace velmora::dac {

inline constexpr const char16_t* kEmbeddedLogMark = u"CAD387A7-72D8-4DB1-BA22-FAEE146918E1";
inline constexpr const char16_t* kEmbeddedErrorLogMark = u"BFCA0253-65E4-4021-8D35-CD34D2727C1B";

// A handler of the server's log text.
using TMyLogEvent = rtl::Event<void(const String& Text)>;

class TEmbeddedLogFollower;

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

  // Register adds a handler; UnRegister removes the first equal one (same object and code).
  // Safe while the server runs: UnRegister waits for a handler that is running on the back
  // end's thread, so once it returns the handler's object may go. A handler may register or
  // remove handlers itself, but must not wait for a thread that is unregistering one.
  void RegisterOnLogEvent(const TMyLogEvent& Event);
  void UnRegisterOnLogEvent(const TMyLogEvent& Event);
  void RegisterOnLogErrorEvent(const TMyLogEvent& Event);
  void UnRegisterOnLogErrorEvent(const TMyLogEvent& Event);

 private:
  friend class TEmbeddedLogFollower;
  void startServer();
  // The text to every handler of the log or the error-log list.
  void dispatchLog(bool ErrorLog, const String& Text);

  std::unique_ptr<rtl::TStringList> FParams;
  String FCurrentParams;
  bool FServerInited = false;
  rtl::Integer FClientsCount = 0;
  std::unique_ptr<rtl::TMutex> FDataDirMutex;
  // Held while the lists change and while a text is handed out; recursive for the handlers'
  // own calls.
  std::recursive_mutex logHandlersLock_;
  std::vector<TMyLogEvent> FListOnLog;
  std::vector<TMyLogEvent> FListOnLogError;
  std::unique_ptr<TEmbeddedLogFollower> logFollower_;
};

// The process-wide embedded-server interface.
TMySQLAPIEmbedded& MySQLAPIEmbedded();

}  // namespace velmora::dac
