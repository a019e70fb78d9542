#pragma once
// What the MariaDB tests of this library share: connection settings of the private server, the
// mariadb command-line client as the oracle for what the server holds, and the general log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dac/mysql/MySqlClasses.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "tests/support/MariaDb.h"
#include "tests/support/Process.h"

namespace velmora::dac::testserver {

inline String u16(const std::string& text) { return rtl::UTF8ToString(text); }

// The lines the client prints for the script, run on the test database.
inline std::vector<std::string> clientLines(const velmora::testing::MariaDbSettings& settings,
                                            const std::string& script) {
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

// Direct false: through the client library rather than the native protocol.
inline void configure(TMySQLConnection& connection, const velmora::testing::MariaDbSettings& settings,
                      bool direct = true) {
  connection.SetProp(prDirect, direct);
  connection.SetProp(prUsername, u16(settings.user));
  connection.SetProp(prPassword, u16(settings.password));
  connection.SetProp(prServer, u16(settings.host));
  connection.SetProp(prPort, settings.port);
  connection.SetProp(prDatabase, String(u"velmora_test"));
  connection.SetProp(prConnectionTimeout, 10);
}

// A connection component set up as the application's forms do it, on the given database.
template <class Component>
void configureComponent(Component& connection, const velmora::testing::MariaDbSettings& settings,
                        const String& database) {
  connection.SetServer(u16(settings.host));
  connection.SetPort(settings.port);
  connection.SetUsername(u16(settings.user));
  connection.SetPassword(u16(settings.password));
  connection.SetDatabase(database);
  connection.SetLoginPrompt(false);
}

// The names a list operation fills in.
inline std::vector<std::string> nameList(const std::function<void(rtl::TStrings&)>& fill) {
  rtl::TStringList names;
  fill(names);
  std::vector<std::string> result;
  for (Integer i = 0; i < names.Count(); ++i) result.push_back(rtl::StringToUTF8(names.Strings(i)));
  return result;
}

// The first value of the statement's first row through the connection's client interface.
inline std::string firstValue(TMySQLConnection& connection, const std::string& sql) {
  TMySQLAPI& api = *connection.MySQLAPI();
  connection.Check(api.mysql_real_query(connection.MySQL(), sql.data(), static_cast<uint32_t>(sql.size())), nullptr);
  const PMYSQL_RES result = api.mysql_use_result(connection.MySQL());
  connection.Check(result, nullptr);
  std::string value = "<no row>";
  if (const PMYSQL_ROW row = api.mysql_fetch_row(result)) {
    value = api._mysql_fetch_value_is_null(row, 0) ? "NULL" : api._mysql_fetch_value_str(row, 0);
    while (api.mysql_fetch_row(result) != nullptr) {
    }
  }
  api.mysql_free_result(result);
  return value;
}

// What the server's general log holds for one session: statements, or the commands of a type.
inline std::vector<std::string> loggedStatements(const velmora::testing::MariaDbSettings& settings,
                                                 uint32_t threadId, const std::string& commandType = "Query") {
  return clientLines(settings, "SELECT argument FROM mysql.general_log WHERE thread_id = " +
                                   std::to_string(threadId) + " AND command_type = '" + commandType +
                                   "' ORDER BY event_time;\n");
}

inline bool logged(const std::vector<std::string>& statements, const std::string& prefix) {
  return std::any_of(statements.begin(), statements.end(),
                     [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

// Turns the server's general log on. It stays on: tests running at the same time read it, and
// each reads only the entries of its own sessions.
inline void enableGeneralLog(const velmora::testing::MariaDbSettings& settings) {
  clientLines(settings, "SET GLOBAL log_output = 'TABLE'; SET GLOBAL general_log = 1;\n");
}

}  // namespace velmora::dac::testserver
