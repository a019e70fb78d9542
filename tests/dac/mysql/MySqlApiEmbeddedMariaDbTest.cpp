#include "dac/mysql/MySqlApiEmbedded.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "dac/mysql/MySqlClasses.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using testserver::firstValue;
using testserver::u16;

constexpr const char* kDataDirVariable = "VELMORA_EMBEDDED_DATADIR";

// The parameters the tests start the server with; blank and "#" lines must be dropped. The
// general log (named relative to the data folder) and the error log carry the marks that send
// them to the log handlers.
std::string paramsFor(const std::string& dataDir) {
  return "--no-defaults\n\n# the data folder below\n--datadir=" + dataDir +
         "\n--skip-grant-tables\n--lc-messages-dir=/usr/share/mysql\n--default-storage-engine=MyISAM\n"
         "--skip-innodb\n--general-log=1\n--log-output=FILE\n"
         "--general-log-file=queries-CAD387A7-72D8-4DB1-BA22-FAEE146918E1.log\n--log-error=" +
         dataDir + "/../errors-BFCA0253-65E4-4021-8D35-CD34D2727C1B.log\n";
}

// What the handlers were given; they run on the back end's thread. Registered for its own
// lifetime: the server outlives the test and goes on writing (its last lines as it stops).
struct LogTexts {
  explicit LogTexts(TMySQLAPIEmbedded& Api) : api(Api) {
    // Registered twice and removed once: one registration stays.
    api.RegisterOnLogEvent(onLog());
    api.RegisterOnLogEvent(onLog());
    api.UnRegisterOnLogEvent(onLog());
    api.RegisterOnLogErrorEvent(onError());
  }
  ~LogTexts() {
    api.UnRegisterOnLogEvent(onLog());
    api.UnRegisterOnLogErrorEvent(onError());
  }
  LogTexts(const LogTexts&) = delete;
  LogTexts& operator=(const LogTexts&) = delete;
  TMyLogEvent onLog() { return TMyLogEvent(this, &LogTexts::OnLog); }
  TMyLogEvent onError() { return TMyLogEvent(this, &LogTexts::OnError); }

  TMySQLAPIEmbedded& api;
  std::mutex lock;
  std::string log;
  std::string errors;
  void OnLog(const String& Text) {
    std::lock_guard guard(lock);
    log += rtl::StringToUTF8(Text);
  }
  void OnError(const String& Text) {
    std::lock_guard guard(lock);
    errors += rtl::StringToUTF8(Text);
  }
  // Wait up to five seconds for the text in the general or the error log.
  bool logHolds(const std::string& text) { return holds(log, text); }
  bool errorsHold(const std::string& text) { return holds(errors, text); }
  bool holds(const std::string& received, const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard guard(lock);
        if (received.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

std::unique_ptr<TMySQLConnection> embeddedConnection(const std::string& params) {
  auto connection = std::make_unique<TMySQLConnection>();
  connection->SetProp(prEmbedded, true);
  connection->SetProp(prEmbParams, u16(params));
  connection->SetProp(prUsername, String(u"root"));
  return connection;
}

std::string expectSecondInstance(TMySQLConnection& connection) {
  try {
    connection.Connect(String());
    return "connected";
  } catch (const rtl::Exception& e) {
    return rtl::StringToUTF8(e.Message());
  }
}

const char* const kSecondInstance =
    "Cannot run second Embedded server instance for single data folder. Please see details in ZeRAZ help or MySQL "
    "Reference manual";

TEST(MySqlApiEmbeddedMariaDb, ServesADataFolderToCountedConnections) {
  if (std::getenv(kDataDirVariable) != nullptr) GTEST_SKIP() << "the second process's part";
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmora-embedded-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  // The server stops only at exit, so the folder goes after it: handlers registered at exit run
  // in reverse order, and the server registers its stop at its first start, below.
  static std::filesystem::path folderToRemove;
  folderToRemove = folder;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folderToRemove, ignored);
  });
  const std::string dataDir = (folder / "data").string();
  const auto install = velmora::testing::RunCommand("mariadb-install-db --no-defaults --datadir=" + dataDir +
                                                    " --auth-root-authentication-method=normal --skip-test-db 2>&1");
  ASSERT_EQ(install.exitCode, 0) << install.output;

  TMySQLAPIEmbedded& api = MySQLAPIEmbedded();
  LogTexts texts(api);

  auto first = embeddedConnection(paramsFor(dataDir));
  first->Connect(String());
  EXPECT_EQ(first->MySQLAPI(), &api);
  EXPECT_TRUE(api.ServerInited());
  EXPECT_EQ(firstValue(*first, "SELECT VERSION()").find("-MariaDB") != std::string::npos, true);
  first->ExecuteDirect(u"CREATE DATABASE velmora_embedded");
  first->ExecuteDirect(u"CREATE TABLE velmora_embedded.t (id INT, name VARCHAR(10))");
  first->ExecuteDirect(u"INSERT INTO velmora_embedded.t VALUES (1, 'one'), (2, 'two')");
  EXPECT_EQ(firstValue(*first, "SELECT GROUP_CONCAT(name ORDER BY id) FROM velmora_embedded.t"), "one,two");
  EXPECT_TRUE(texts.logHolds("INSERT INTO velmora_embedded.t VALUES (1, 'one'), (2, 'two')")) << texts.log;
  // A log the server cannot open is reported in its error log.
  first->ExecuteDirect(u"SET GLOBAL slow_query_log_file = '/proc/velmora-slow.log'");
  try {
    first->ExecuteDirect(u"SET GLOBAL slow_query_log = 1");
  } catch (const EMyError&) {
    // Refused or not, the server writes why to its error log.
  }
  EXPECT_TRUE(texts.errorsHold("/proc/velmora-slow.log")) << texts.errors;
  {
    std::lock_guard guard(texts.lock);
    const std::string once = "CREATE DATABASE velmora_embedded";
    EXPECT_EQ(texts.log.find(once, texts.log.find(once) + 1), std::string::npos) << "delivered twice: " << texts.log;
  }

  // The same parameters share the running server.
  auto second = embeddedConnection(paramsFor(dataDir));
  second->Connect(String());
  EXPECT_EQ(api.ClientsCount(), 2);
  EXPECT_EQ(firstValue(*second, "SELECT COUNT(*) FROM velmora_embedded.t"), "2");

  // Other parameters cannot start a second server while these connections use the first.
  auto other = embeddedConnection(paramsFor(dataDir) + "--max-connections=7\n");
  EXPECT_EQ(expectSecondInstance(*other), kSecondInstance);
  EXPECT_FALSE(other->GetConnected());
  EXPECT_EQ(api.ClientsCount(), 2);

  // Another process cannot serve the same folder.
  setenv(kDataDirVariable, dataDir.c_str(), 1);
  const auto rival = velmora::testing::RunCommand(
      "/proc/" + std::to_string(getpid()) +
      "/exe --gtest_filter=MySqlApiEmbeddedMariaDb.SecondProcessIsRefused 2>&1");
  unsetenv(kDataDirVariable);
  EXPECT_EQ(rival.exitCode, 0) << rival.output;
  EXPECT_NE(rival.output.find("[  PASSED  ] 1 test"), std::string::npos) << rival.output;

  second->Disconnect();
  EXPECT_EQ(api.ClientsCount(), 1);
  first->Disconnect();
  EXPECT_EQ(api.ClientsCount(), 0);
  // The server stays up for the next connection of the process.
  EXPECT_TRUE(api.ServerInited());
}

// Run by the test above in a second process, on the folder it serves.
TEST(MySqlApiEmbeddedMariaDb, SecondProcessIsRefused) {
  const char* dataDir = std::getenv(kDataDirVariable);
  if (dataDir == nullptr) GTEST_SKIP() << "run by ServesADataFolderToCountedConnections";
  auto connection = embeddedConnection(paramsFor(dataDir));
  EXPECT_EQ(expectSecondInstance(*connection), kSecondInstance);
  EXPECT_FALSE(MySQLAPIEmbedded().ServerInited());
}

}  // namespace
}  // namespace velmora::dac
