// Statements and their rewrites checked by the real server: every text must be accepted by
// EXPLAIN on a scratch schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dac/core/CRParser.h"
#include "platform/rtl/Strings.h"
#include "tests/support/MariaDb.h"
#include "tests/support/Process.h"

using namespace velmora::dac;
using velmora::rtl::S;
using velmora::rtl::StringToUTF8;

namespace {

// Runs scripts through the command-line client: our own protocol client sits higher up.
class MariaDbClient {
 public:
  explicit MariaDbClient(const velmora::testing::MariaDbSettings& settings) : settings_(settings) {}

  // The client's exit code and its merged output; --force goes on after an error.
  velmora::testing::CommandResult Run(const std::string& script, const std::string& database, bool force) const {
    // The file has to exist until the client has finished reading it, so the object lives for the
    // whole call.
    velmora::testing::TempFile file(script, ".sql");
    // The client reads the password from this variable, which keeps it out of the command line.
    // The variable stays set in the test process afterwards.
    setenv("MYSQL_PWD", settings_.password.c_str(), 1);
    // --no-defaults has to be the first option for the client to honour it; it keeps local option
    // files from changing the result. Errors go to the error stream, so 2>&1 is needed for the
    // caller to find them in the output.
    return velmora::testing::RunCommand("mariadb --no-defaults --batch --protocol=TCP" +
                                        std::string(force ? " --force" : "") + " -h " + settings_.host + " -P " +
                                        std::to_string(settings_.port) + " -u " + settings_.user + " " + database +
                                        " < " + file.Path() + " 2>&1");
  }

 private:
  velmora::testing::MariaDbSettings settings_;
};

// EXPLAIN of many texts in one client session; each refused text is named.
class ExplainBatch {
 public:
  // A closing semicolon is taken off (the terminator goes on a line of its own, out of reach
  // of a trailing comment), so a semicolon left inside the text still fails.
  void Add(const String& sql, const std::string& what) {
    // Trimming comes first so that a semicolon followed by blanks or line breaks is still the last
    // character when it is looked for.
    std::string text = StringToUTF8(velmora::rtl::TrimRight(sql));
    if (!text.empty() && text.back() == ';') text.pop_back();
    const std::string piece = "EXPLAIN " + text + "\n;\n";
    starts_.push_back({line_, what + ":\n" + StringToUTF8(sql)});
    line_ += static_cast<int>(std::count(piece.begin(), piece.end(), '\n'));
    script_ += piece;
  }

  // Runs the collected script once and adds one failure per reported position, going on after each
  // so that a single run shows them together.
  void ExpectAllAccepted(const MariaDbClient& client) const {
    const auto result = client.Run(script_, "dac_core_sql", true);
    // With --force, refused statements are expected to leave the exit code at 0. A nonzero code
    // therefore ends the check here, and refusals are looked for in the output.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The client reports each error with the script line its statement starts on.
    std::size_t at = 0;
    while ((at = result.output.find(" at line ", at)) != std::string::npos) {
      // 9 is the length of " at line ", so the number is read from just behind it.
      const int line = std::atoi(result.output.c_str() + at + 9);
      const auto lineEnd = result.output.find('\n', at);
      std::string culprit = "?";
      for (const auto& [start, text] : starts_) {
        if (start <= line) culprit = text;
      }
      ADD_FAILURE() << culprit << "\n" << result.output.substr(at, lineEnd - at);
      // If the output ends without a line break, this is npos; the next search then finds nothing
      // and the loop ends.
      at = lineEnd;
    }
  }

 private:
  std::vector<std::pair<int, std::string>> starts_;
  std::string script_;
  // Counting starts at 1 to match the client's line numbers.
  int line_ = 1;
};

struct Statement {
  const char* sql;
  const char* condition;  // valid in the main SELECT's scope
  // Several sort items are separated by semicolons, as in "a;b", and the rewrite is expected to
  // turn them into commas.
  const char* order;
};

// Many rows put a keyword where a plain text search would go wrong: inside a literal, a subquery,
// a common table expression or next to a comment. A new row may use only the tables and columns
// created in the test below, and its condition and order must be valid in the outer SELECT.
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

TEST(SqlRewriteMariaDbTest, StatementsAndRewritesAreAccepted) {
  VELMORA_REQUIRE_MARIADB(settings);
  const MariaDbClient client(settings);
  // The first run names no database, since it may not exist yet. IF NOT EXISTS keeps tables left
  // by an earlier run as they are, so a column added here does not reach them. The schema name
  // must match the one in ExpectAllAccepted.
  const auto schema = client.Run(
      "CREATE DATABASE IF NOT EXISTS dac_core_sql;\n"
      "USE dac_core_sql;\n"
      "CREATE TABLE IF NOT EXISTS t (a INT, b INT, c VARCHAR(20), x INT, k INT);\n"
      "CREATE TABLE IF NOT EXISTS u (a INT, b INT, z INT);\n"
      "CREATE TABLE IF NOT EXISTS v (b INT, c INT);\n",
      "", false);
  ASSERT_EQ(schema.exitCode, 0) << schema.output;

  // Six texts per statement are gathered first and sent in one client session at the end.
  ExplainBatch batch;
  const TSQLParserClass parserClass = SQLParserClass<TSQLParser>;
  for (const auto& statement : kStatements) {
    const String sql = S(statement.sql);
    const String condition = S(statement.condition);
    const String order = S(statement.order);
    // The untouched statement serves as a control: if the server refuses it, the row is wrong and
    // not the rewrite.
    batch.Add(sql, "original");

    const String added = AddWhereCondition(sql, condition, parserClass, u"&", false);
    // EXPLAIN would also accept a statement that came back unchanged, so the condition must be
    // seen in the text as well.
    EXPECT_NE(added.find(condition), String::npos) << statement.sql;
    batch.Add(added, "AddWhereCondition");

    const String replaced = SetWhereCondition(sql, condition, parserClass, false);
    EXPECT_NE(replaced.find(condition), String::npos) << statement.sql;
    batch.Add(replaced, "SetWhereCondition");
    // An empty condition asks for the clause to be removed. Only the server's acceptance of the
    // result is checked here, not that the clause is gone.
    batch.Add(SetWhereCondition(sql, u"", parserClass, false), "SetWhereCondition removal");

    const String ordered = SetOrderByText(sql, order, parserClass);
    // The order text is searched for with its semicolons replaced, so "a;b" must appear as "a,b"
    // without a blank after the comma.
    EXPECT_NE(ordered.find(velmora::rtl::StringReplace(order, u";", u",", velmora::rtl::rfReplaceAll)), String::npos)
        << statement.sql;
    batch.Add(ordered, "SetOrderByText");
    batch.Add(SetOrderByText(sql, u"", parserClass), "SetOrderByText removal");
  }
  batch.ExpectAllAccepted(client);
}

}  // namespace
