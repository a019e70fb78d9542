/*
 * Runs a MySQL server inside the process and keeps count of the connections that share it.
 * LoadMySQLLib counts a connection and, when the library is not loaded yet, loads it and calls
 * startServer, which claims the data folder, starts the log follower and then the server, in that
 * order. FreeMySQLLib undoes this once the count is down to zero, and Shutdown forces that by
 * clearing the count first. Log text comes in from the follower's thread through dispatchLog,
 * which shares the handler lists with the register methods under one lock.
 */
#include "dac/mysql/MySqlApiEmbedded.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "dac/access/CRConnectionPool.h"
#include "dac/mysql/MySqlApiEmbeddedLog.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Integer;

namespace {

constexpr rtl::Cardinal kDataDirTimeout = 2000;

const char16_t* const SSecondInstance =
    u"Cannot run second Embedded server instance for single data folder. Please see details in ZeRAZ help or MySQL "
    u"Reference manual";

void RaiseEmbeddedNotLinked(const String& LibraryName) {
  throw rtl::Exception(u"MySQL API function is not linked. You should update MySQL Embedded Server library (" +
                       LibraryName + u")");
}

// The lines the server starts with: blank lines and "#" comments are left out.
std::vector<String> serverArguments(const rtl::TStrings& params) {
  // Trimming only serves the test: a kept line goes to the server as it was written, outer spaces
  // included.
  std::vector<String> lines;
  for (Integer i = 0; i < params.Count(); ++i) {
    const String line = params.Strings(i);
    const String trimmed = rtl::Trim(line);
    if (trimmed.empty() || trimmed[0] == u'#') continue;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

TMySQLAPIEmbedded::TMySQLAPIEmbedded() : FParams(std::make_unique<rtl::TStringList>()) {}

// Shutdown may have run already from the exit handler; FreeMySQLLib then finds the library
// unloaded and returns at once.
TMySQLAPIEmbedded::~TMySQLAPIEmbedded() { Shutdown(); }

void TMySQLAPIEmbedded::Shutdown() {
  // The server stops whatever connections were left counted.
  FClientsCount = 0;
  try {
    FreeMySQLLib();
  } catch (const rtl::Exception&) {
    // Nothing can report at shutdown; the process is ending anyway.
  }
}

String TMySQLAPIEmbedded::GetLibraryName() const { return u"libmariadbd.so.19"; }
TNotLinkedProc TMySQLAPIEmbedded::GetNotLinkedProc() const { return &RaiseEmbeddedNotLinked; }

// Nil empties the list. A running server is not touched: the new text only counts at the next
// LoadMySQLLib, which compares it with FCurrentParams.
void TMySQLAPIEmbedded::SetParams(rtl::TStrings* Value) { FParams->SetText(Value != nullptr ? Value->Text() : String()); }

// Closing the last connection leaves the server running with a count of zero, so a later load with
// the same Params only has to count itself.
void TMySQLAPIEmbedded::mysql_close(PMYSQL pmysql) {
  TMySQLAPIClient::mysql_close(pmysql);
  UnRegisterConnection();
}

namespace {

// A handler registered twice stays registered once after this; an unknown one changes nothing.
void unregisterFirst(std::vector<TMyLogEvent>& List, const TMyLogEvent& Event) {
  const auto found = std::find(List.begin(), List.end(), Event);
  if (found != List.end()) List.erase(found);
}

}  // namespace

void TMySQLAPIEmbedded::RegisterOnLogEvent(const TMyLogEvent& Event) {
  std::lock_guard guard(logHandlersLock_);
  FListOnLog.push_back(Event);
}

void TMySQLAPIEmbedded::UnRegisterOnLogEvent(const TMyLogEvent& Event) {
  std::lock_guard guard(logHandlersLock_);
  unregisterFirst(FListOnLog, Event);
}

void TMySQLAPIEmbedded::RegisterOnLogErrorEvent(const TMyLogEvent& Event) {
  std::lock_guard guard(logHandlersLock_);
  FListOnLogError.push_back(Event);
}

void TMySQLAPIEmbedded::UnRegisterOnLogErrorEvent(const TMyLogEvent& Event) {
  std::lock_guard guard(logHandlersLock_);
  unregisterFirst(FListOnLogError, Event);
}

void TMySQLAPIEmbedded::dispatchLog(bool ErrorLog, const String& Text) {
  std::lock_guard guard(logHandlersLock_);
  const std::vector<TMyLogEvent>& list = ErrorLog ? FListOnLogError : FListOnLog;
  // A copy, since a handler may change the list; one removed meanwhile is not called.
  const std::vector<TMyLogEvent> handlers = list;
  for (const TMyLogEvent& handler : handlers) {
    if (std::find(list.begin(), list.end(), handler) != list.end()) handler(Text);
  }
}

// Stops at zero, so FreeMySQLLib can call it even when mysql_close has already taken the last
// connection off.
void TMySQLAPIEmbedded::UnRegisterConnection() {
  if (FClientsCount > 0) --FClientsCount;
}

void TMySQLAPIEmbedded::LoadMySQLLib() {
  // The whole text is compared, so a changed comment or blank line also counts as other Params.
  if (LoadedMySQLLib() && FParams->Text() != FCurrentParams) {
    if (FClientsCount > 0) throw rtl::Exception(SSecondInstance);
    FreeMySQLLib();
  }
  if (LoadedMySQLLib()) {
    ++FClientsCount;
    return;
  }
  TMySQLAPIClient::LoadMySQLLib();
  // A load that did not succeed without raising leaves the count as it was.
  if (!LoadedMySQLLib()) return;
  ++FClientsCount;
  try {
    startServer();
  } catch (...) {
    // The connection counted just above is taken off again, so the count returns to zero and
    // FreeMySQLLib releases whatever startServer had already set up: follower, folder mutex and
    // library.
    FreeMySQLLib();
    throw;
  }
}

void TMySQLAPIEmbedded::startServer() {
  const std::vector<String> lines = serverArguments(*FParams);
  rtl::TStringList arguments;
  for (const String& line : lines) arguments.Add(line);

  String dataDir = arguments.Values(u"--datadir");
  if (dataDir.empty()) {
    const String baseDir = arguments.Values(u"--basedir");
    // Without --datadir the folder is derived from the base: both "/opt/db" and "/opt/db/" give
    // "/opt/db/data".
    if (!baseDir.empty()) dataDir = baseDir + (baseDir.back() == u'/' ? u"data" : u"/data");
  }
  if (!dataDir.empty()) {
    // Another process on the same folder holds the mutex: the same message as a second server here.
    try {
      FDataDirMutex = std::make_unique<rtl::TMutex>(rtl::ExpandFileName(dataDir), kDataDirTimeout);
      FDataDirMutex->Acquire();
    } catch (const rtl::EOSError&) {
      // Dropped here because the mutex was not acquired; FreeMySQLLib would otherwise release one
      // this process does not hold.
      FDataDirMutex.reset();
      throw rtl::Exception(SSecondInstance);
    }
  }

  // The follower must exist before the server starts, since its constructor deletes files of the
  // same names.
  std::vector<TEmbeddedLogFollower::TFollowedFile> logFiles = TEmbeddedLogFollower::MarkedFiles(lines, dataDir);
  if (!logFiles.empty()) {
    logFollower_ = std::make_unique<TEmbeddedLogFollower>(*this, std::move(logFiles));
    logFollower_->Start();
  }

  // All texts are stored before any pointer is taken, as a growing vector may move its strings.
  // The first entry fills the place of the program name. Two parameter lines give a count of 3 and
  // four pointers, the last one null.
  std::vector<AnsiString> argvText;
  argvText.emplace_back("ignored");
  for (const String& line : lines) argvText.push_back(rtl::StringToAnsi(line));
  std::vector<char*> argv;
  for (AnsiString& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);
  AnsiString program = rtl::StringToAnsi(rtl::ExtractFileName(rtl::ParamStr(0)));
  AnsiString embedded = "embedded";
  AnsiString server = "server";
  char* groups[] = {embedded.data(), server.data(), program.data(), nullptr};

  String failure;
  try {
    if (mysql_server_init(static_cast<int>(argvText.size()), argv.data(), groups) == 0)
      FServerInited = true;
    else
      failure = u"A call to an mysql_server_init failed";
  } catch (const rtl::Exception& e) {
    failure = u"A call to an mysql_server_init failed";
    if (!e.Message().empty()) failure += u"\r\n" + e.Message();
  }
  if (!failure.empty()) throw rtl::Exception(failure);
  // Set only after a successful start, so it describes the server that is running.
  FCurrentParams = FParams->Text();
  // The library's own exit-time cleanup runs before that of objects made earlier, this one
  // among them; the server must stop (and pooled sessions close) before it.
  static const bool stopAtExit = std::atexit([] {
    FreeConnectionPoolManagers();
    MySQLAPIEmbedded().Shutdown();
  }) == 0;
  (void)stopAtExit;
}

// With two connections counted, the first call only lowers the count to 1; the second goes on to
// stop the server. The folder mutex is released after the server has ended, so no other process
// gets the folder while it is in use, and the library goes last because the server's code lives in
// it.
void TMySQLAPIEmbedded::FreeMySQLLib() {
  if (!LoadedMySQLLib()) return;
  UnRegisterConnection();
  if (FClientsCount > 0) return;
  if (FServerInited) mysql_server_end();
  FServerInited = false;
  // After the server: the last lines it wrote are handed on before the files go.
  logFollower_.reset();
  if (FDataDirMutex != nullptr) {
    FDataDirMutex->Release();
    FDataDirMutex.reset();
  }
  FCurrentParams.clear();
  unloadLibrary();
}

TMySQLAPIEmbedded& MySQLAPIEmbedded() {
  // Pooled sessions are closed while the interface they were opened with still exists.
  static struct Holder {
    TMySQLAPIEmbedded api;
    ~Holder() { FreeConnectionPoolManagers(); }
  } holder;
  return holder.api;
}

}  // namespace velmora::dac
