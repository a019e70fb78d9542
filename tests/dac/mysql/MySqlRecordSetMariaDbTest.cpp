#include "dac/mysql/MySqlRecordSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dac/mysql/MySqlClasses.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "tests/support/MariaDb.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using velmora::testing::MariaDbSettings;

String u16(const std::string& text) { return rtl::UTF8ToString(text); }
std::string u8(const String& text) { return rtl::StringToUTF8(text); }

// The mariadb command-line client: the oracle for what the server holds.
std::vector<std::string> clientLines(const MariaDbSettings& settings, const std::string& script) {
  velmora::testing::TempFile file(script, ".sql");
  setenv("MYSQL_PWD", settings.password.c_str(), 1);
  const auto result = velmora::testing::RunCommand(
      "mariadb --no-defaults --batch --skip-column-names --raw --protocol=TCP -h " + settings.host + " -P " +
      std::to_string(settings.port) + " -u " + settings.user + " velmora_test < " + file.Path() + " 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  std::vector<std::string> lines;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

class RecordSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto found = velmora::testing::MariaDbFromEnvironment();
    if (!found) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") FAIL() << "VELMORA_TEST_MYSQL is not set";
      GTEST_SKIP() << "VELMORA_TEST_MYSQL is not set (start scripts/dbserver.sh)";
    }
    settings_ = *found;
    connection_ = connect();
  }

  std::unique_ptr<TMySQLConnection> connect(bool useUnicode = true) {
    auto connection = std::make_unique<TMySQLConnection>();
    connection->SetProp(prUsername, u16(settings_.user));
    connection->SetProp(prPassword, u16(settings_.password));
    connection->SetProp(prServer, u16(settings_.host));
    connection->SetProp(prPort, settings_.port);
    connection->SetProp(prDatabase, String(u"velmora_test"));
    connection->SetProp(prConnectionTimeout, 10);
    connection->SetProp(prUseUnicode, useUnicode);
    connection->Connect(String());
    return connection;
  }

  void exec(const std::string& sql) { connection_->ExecuteDirect(u16(sql)); }

  // A record set on the connection with its options set before the open; FetchAll unless
  // the setup says otherwise.
  std::unique_ptr<TMySQLRecordSet> open(const std::string& sql,
                                        const std::function<void(TMySQLRecordSet&)>& setup = nullptr,
                                        TMySQLConnection* connection = nullptr) {
    auto recordSet = std::make_unique<TMySQLRecordSet>();
    recordSet->SetConnection(connection != nullptr ? connection : connection_.get());
    recordSet->SetProp(prFetchAll, true);
    if (setup) setup(*recordSet);
    recordSet->SetSQL(u16(sql));
    recordSet->Open();
    return recordSet;
  }

  MariaDbSettings settings_;
  std::unique_ptr<TMySQLConnection> connection_;
};

// The values of one record as texts: NULL, numbers, dates as ISO text, blobs as their bytes.
std::vector<Variant> rowValues(TMySQLRecordSet& recordSet, Integer rowIndex = 0) {
  Byte* record = nullptr;
  recordSet.AllocRecBuf(record);
  recordSet.SetToBegin();
  for (Integer i = 0; i <= rowIndex; ++i) recordSet.GetNextRecord(record);
  std::vector<Variant> values;
  for (Integer f = 0; f < recordSet.Fields().Count(); ++f) {
    Variant value;
    recordSet.GetFieldAsVariant(*recordSet.Fields()[f], record, value);
    values.push_back(value);
  }
  recordSet.FreeRecBuf(record);
  return values;
}

TEST_F(RecordSetTest, MariaDbSmoke) {
  auto rs = open("SELECT 1 AS a, 'x' AS b");
  ASSERT_EQ(rs->Fields().Count(), 2);
  EXPECT_EQ(rs->RecordCount(), 1);
  const auto values = rowValues(*rs);
  EXPECT_EQ(values[0].AsInteger(), 1);
  EXPECT_EQ(u8(values[1].AsString()), "x");
}

}  // namespace
}  // namespace velmora::dac
