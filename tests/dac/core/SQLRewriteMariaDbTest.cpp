// Statements and their rewrites checked by the real server: every text must be accepted by
// EXPLAIN on a scratch schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "dac/core/CRParser.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;
using velmora::rtl::S;
using velmora::rtl::StringToUTF8;

namespace {

struct Server {
  std::string host, port, user, password;
};

// Parsed from VELMORA_TEST_MYSQL (host:port:user:password; the password may hold colons).
bool serverSettings(Server& server) {
  const char* value = std::getenv("VELMORA_TEST_MYSQL");
  if (value == nullptr || *value == 0) return false;
  std::string text = value;
  std::string* parts[] = {&server.host, &server.port, &server.user};
  for (auto* part : parts) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    *part = text.substr(0, colon);
    text.erase(0, colon + 1);
  }
  server.password = text;
  return true;
}

class SqlRewriteMariaDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!serverSettings(server_)) {
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true") FAIL() << "VELMORA_TEST_MYSQL is not set";
      GTEST_SKIP() << "VELMORA_TEST_MYSQL is not set";
    }
    scriptPath_ = "/tmp/velmora_sqlrewrite_" + std::to_string(getpid()) + ".sql";
    std::string output;
    ASSERT_TRUE(run(
        "CREATE DATABASE IF NOT EXISTS dac_core_sql;\n"
        "USE dac_core_sql;\n"
        "CREATE TABLE IF NOT EXISTS t (a INT, b INT, c VARCHAR(20), x INT, k INT);\n"
        "CREATE TABLE IF NOT EXISTS u (a INT, b INT, z INT);\n"
        "CREATE TABLE IF NOT EXISTS v (b INT, c INT);\n",
        "", output))
        << output;
  }
  void TearDown() override {
    if (!scriptPath_.empty()) std::remove(scriptPath_.c_str());
  }

  // Runs a script through the command-line client; false with its messages on an error.
  bool run(const std::string& script, const std::string& database, std::string& output, bool force = false) {
    {
      std::ofstream file(scriptPath_, std::ios::binary);
      file << script;
    }
    setenv("MYSQL_PWD", server_.password.c_str(), 1);
    const std::string command = "mariadb --no-defaults --batch --protocol=TCP" + std::string(force ? " --force" : "") +
                                " -h " + server_.host + " -P " + server_.port + " -u " + server_.user + " " +
                                database + " < " + scriptPath_ + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    output.clear();
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    return pclose(pipe) == 0;
  }

  // Queues EXPLAIN of a text; a closing semicolon is taken off (the terminator goes on a line
  // of its own, out of reach of a trailing comment), so a semicolon left inside still fails.
  void add(const String& sql, const std::string& what) {
    std::string text = StringToUTF8(velmora::rtl::TrimRight(sql));
    if (!text.empty() && text.back() == ';') text.pop_back();
    const std::string piece = "EXPLAIN " + text + "\n;\n";
    queued_.push_back({line_, what + ":\n" + StringToUTF8(sql)});
    line_ += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
    script_ += piece;
  }

  // Runs everything queued in one client session and names each text the server refused.
  void expectAllAccepted() {
    std::string output;
    const bool ok = run(script_, "dac_core_sql", output, true);
    std::size_t at = 0;
    int errors = 0;
    while ((at = output.find(" at line ", at)) != std::string::npos) {
      const int line = std::atoi(output.c_str() + at + 9);
      const auto lineEnd = output.find('\n', at);
      std::string culprit = "?";
      for (const auto& q : queued_) {
        if (q.first <= line) culprit = q.second;
      }
      ADD_FAILURE() << culprit << "\n" << output.substr(at, lineEnd - at);
      ++errors;
      at = lineEnd;
    }
    // The client exits with 0 under --force; a failure to run at all shows in its status.
    if (errors == 0) {
      EXPECT_TRUE(ok) << output;
    }
  }

  std::vector<std::pair<int, std::string>> queued_;
  std::string script_;
  int line_ = 1;
  Server server_;
  std::string scriptPath_;
};

struct Statement {
  const char* sql;
  const char* condition;  // valid in the main SELECT's scope
  const char* order;
};

const Statement kStatements[] = {
    {"SELECT * FROM t", "a > 0", "a"},
    {"SELECT a, b FROM t WHERE a = 1", "b > 0", "b DESC"},
    {"SELECT a FROM t WHERE a = 1 ORDER BY a", "b > 0", "b"},
    {"SELECT a, COUNT(*) FROM t GROUP BY a", "b > 0", "a DESC"},
    {"SELECT a, COUNT(*) AS n FROM t WHERE b > 0 GROUP BY a HAVING COUNT(*) > 1", "c = 'x'", "n"},
    {"SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(*) > 1 ORDER BY a DESC", "b > 0", "a"},
    {"SELECT * FROM t WHERE a IN (SELECT a FROM u WHERE z = 2)", "b > 0", "a;b"},
    {"SELECT * FROM (SELECT a, b FROM u WHERE z = 1) q", "q.a > 0", "q.b"},
    {"SELECT t.a, u.z FROM t INNER JOIN u ON u.a = t.a", "u.z > 1", "u.z"},
    {"SELECT t.a, u.z FROM t LEFT JOIN u ON u.a = t.a WHERE u.z IS NULL", "t.b = 2", "t.a"},
    {"SELECT t.a FROM t LEFT OUTER JOIN u ON (u.a = t.a AND u.b = t.b) ORDER BY t.a, u.b DESC", "t.c <> ''", "u.b"},
    {"SELECT DISTINCT a FROM t", "a IS NOT NULL", "a"},
    {"SELECT ALL a FROM t WHERE c LIKE 'x%'", "a < 5", "a"},
    {"SELECT a FROM t WHERE c = 'it''s'", "b = 1", "a"},
    {"SELECT a FROM t /* block */ WHERE a = 2", "b = 3", "a"},
    {"SELECT a FROM t WHERE a = 1 /* trailing */", "b = 3", "a"},
    {"SELECT a FROM t WHERE a = 1 -- trailing\n", "b = 3", "a"},
    {"SELECT a FROM t -- everything", "b = 3", "a"},
    {"SELECT a FROM t WHERE a = 1;", "b = 3", "a"},
    {"SELECT a FROM t ORDER BY a;", "b = 3", "b"},
    {"SELECT a FROM t;", "b = 3", "b"},
    {"SELECT a FROM t WHERE\r\n a = 1\r\nORDER BY a", "b = 3", "b"},
    {"SELECT a\r\nFROM t", "b = 3", "b"},
    {"SELECT a FROM t ORDER BY CASE WHEN a = 1 THEN 0 ELSE 1 END, b DESC LIMIT 5", "b = 3", "b"},
    {"SELECT a FROM t ORDER BY a LIMIT 10 OFFSET 5", "b = 3", "b"},
    {"SELECT a FROM t UNION SELECT a FROM u", "a > 0", "a"},
    {"SELECT a FROM t WHERE a > 1 UNION ALL SELECT a FROM u", "b > 0", "a"},
    {"WITH q AS (SELECT a, b FROM u WHERE z = 1) SELECT * FROM q", "q.a > 0", "q.b"},
    {"WITH q AS (SELECT a FROM u ORDER BY a) SELECT q.a FROM q ORDER BY q.a", "q.a > 0", "q.a DESC"},
    {"SELECT a, (SELECT MAX(z) FROM u WHERE u.a = t.a) AS m FROM t", "b > 0", "m"},
    {"SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a) ORDER BY a", "b > 0", "b"},
    {"SELECT \"a\" FROM t", "b > 0", "b"},
    {"SELECT `a` FROM t", "b > 0", "b"},
    {"SELECT a AS \"x y\" FROM t", "b > 0", "b"},
    {"SELECT t.* FROM t WHERE t.c = 'ORDER BY'", "t.b > 0", "t.b"},
    {"SELECT a FROM t WHERE c = 'WHERE'", "b > 0", "b"},
    {"SELECT a FROM t WHERE b BETWEEN 1 AND 5", "a > 0", "a"},
    {"SELECT a FROM t WHERE a = 1 OR b = 2", "c = 'z'", "a"},
    {"SELECT a + b AS s FROM t ORDER BY s", "a > 0", "a"},
    {"SELECT a FROM t WHERE a IS NOT NULL GROUP BY a", "b > 0", "a"},
    {"SELECT COUNT(*) FROM t", "b > 0", "1"},
    {"SELECT MAX(a) FROM t WHERE b = 3", "c = 'q'", "1"},
    {"SELECT a FROM t WHERE c IN ('a', 'b') ORDER BY c, a", "b > 0", "a"},
    {"SELECT t.a FROM t, u WHERE t.a = u.a", "u.z > 0", "t.a"},
    {"SELECT a FROM t RIGHT JOIN v ON v.b = t.b", "v.c > 0", "v.c"},
    {"SELECT a FROM t WHERE a = @v", "b > 0", "a"},
    {"SELECT a FROM t WHERE a > 1.5", "b > 0", "a"},
    {"SELECT a FROM t WHERE a = 1 GROUP BY a HAVING a > 0 ORDER BY a", "b > 0", "a DESC"},
    {"SELECT a FROM t ORDER BY (SELECT MAX(z) FROM u WHERE u.a = t.a), b", "b > 0", "a"},
    {"SELECT a FROM t WHERE (a = 1)", "b > 0", "a"},
    {"SELECT a, b FROM t WHERE a = (SELECT MAX(a) FROM u) ORDER BY b DESC, a", "b > 0", "a"},
    {"SELECT SUM(b) FROM t WHERE c <> 'x' GROUP BY c ORDER BY SUM(b) DESC", "a > 0", "c"},
    {"select a from t where a=1 order by a", "b=2", "b"},
    {"SELECT a FROM t WHERE(a = 1)", "b > 0", "a"},
};

TEST_F(SqlRewriteMariaDbTest, StatementsAndRewritesAreAccepted) {
  const TSQLParserClass parserClass = SQLParserClass<TSQLParser>;
  for (const auto& statement : kStatements) {
    const String sql = S(statement.sql);
    const String condition = S(statement.condition);
    const String order = S(statement.order);
    add(sql, "original");

    const String added = AddWhereCondition(sql, condition, parserClass, u"&", false);
    EXPECT_NE(added.find(condition), String::npos) << statement.sql;
    add(added, "AddWhereCondition");

    const String replaced = SetWhereCondition(sql, condition, parserClass, false);
    EXPECT_NE(replaced.find(condition), String::npos) << statement.sql;
    add(replaced, "SetWhereCondition");
    add(SetWhereCondition(sql, u"", parserClass, false), "SetWhereCondition removal");

    const String ordered = SetOrderByText(sql, order, parserClass);
    EXPECT_NE(ordered.find(velmora::rtl::StringReplace(order, u";", u",", velmora::rtl::rfReplaceAll)), String::npos)
        << statement.sql;
    add(ordered, "SetOrderByText");
    add(SetOrderByText(sql, u"", parserClass), "SetOrderByText removal");
  }
  expectAllAccepted();
}

}  // namespace
