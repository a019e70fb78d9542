// First connects made by many threads of a fresh process at the same moment: the process-wide
// client object is set up once, without a race, and no row is lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/support/MariaDb.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

TEST(MyConnectRaceMariaDbTest, MariaDbTwentyFreshProcessesOfEightThreadsLoseNoRow) {
  VELMORA_REQUIRE_MARIADB(settings);
  testserver::clientLines(settings,
                          "DROP TABLE IF EXISTS connect_race;\n"
                          "CREATE TABLE connect_race (process INT, thread INT, n INT, PRIMARY KEY (process, thread, n));\n");
  constexpr int processes = 20;
  constexpr int threads = 8;
  constexpr int rowsPerThread = 250;
  // Four processes at a time keep the sessions well below the server's connection limit.
  for (int first = 0; first < processes; first += 4) {
    std::string commandLine;
    for (int p = first; p < first + 4; ++p)
      commandLine += "(" + std::string(VELMORA_CONNECT_RACE) + " " + std::to_string(p) + " " +
                     std::to_string(threads) + " " + std::to_string(rowsPerThread) + " 2>&1 || echo process " +
                     std::to_string(p) + " failed) & ";
    const auto result = velmora::testing::RunCommand(commandLine + "wait");
    EXPECT_EQ(result.output, "") << "processes " << first << " to " << first + 3;
  }
  std::vector<std::string> perProcess;
  for (int p = 0; p < processes; ++p) perProcess.push_back(std::to_string(p) + "\t" + std::to_string(threads * rowsPerThread));
  EXPECT_EQ(testserver::clientLines(settings, "SELECT process, COUNT(*) FROM connect_race GROUP BY process ORDER BY process;\n"),
            perProcess);
}

}  // namespace
}  // namespace velmora::dac
