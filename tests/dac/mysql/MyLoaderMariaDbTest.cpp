/*
 * Loads rows through TMySQLLoader into a live MariaDB server, then checks the statements logged
 * for that session and the rows a separate client reads back. SetUp turns the general log on
 * before connecting, so that inserts() can find what the loader sent. A load sets the table name
 * and properties first, then calls Prepare, PutColumnData row by row, DoLoad and Finish.
 */
#include "dac/mysql/MyLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/mysql/MySqlClasses.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MySqlTestServer.h"

namespace velmora::dac {
namespace {

using velmora::testing::MariaDbSettings;
using namespace testserver;

class MyLoaderMariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    settings_ = found;
    enableGeneralLog(settings_);
    configure(connection_, settings_);
    connection_.Connect(String());
    loader_.SetConnection(&connection_);
  }
  // The log is filtered by this connection's thread id, which leaves out rows inserted through
  // clientLines but keeps those of earlier loads in the same test.
  std::vector<std::string> inserts() {
    std::vector<std::string> found;
    for (const std::string& s : loggedStatements(settings_, connection_.GetThreadId()))
      if (s.rfind("INSERT", 0) == 0 || s.rfind("REPLACE", 0) == 0) found.push_back(s);
    return found;
  }
  // Rows of two columns: an integer and a text, or NULL where the text is nullptr.
  void load(const std::vector<std::pair<int, const char16_t*>>& rows) {
    loader_.Prepare();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Columns count from 0 but rows from 1, so rows[0] is loaded as row 1.
      const Integer row = static_cast<Integer>(r) + 1;
      loader_.PutColumnData(0, row, rows[r].first);
      if (rows[r].second != nullptr) loader_.PutColumnData(1, row, String(rows[r].second));
    }
    loader_.DoLoad();
    loader_.Finish();
  }

  MariaDbSettings settings_;
  // Declared before the loader, so it is destroyed after the loader that points to it.
  TMySQLConnection connection_;
  TMySQLLoader loader_;
};

TEST_F(MyLoaderMariaDb, StatementsOfTheRowsAndTheirBatches) {
  connection_.ExecuteDirect(u"CREATE OR REPLACE TABLE t (a INT, b VARCHAR(10))");
  loader_.SetTableName(u"t");
  load({{1, u"x"}, {2, u"y"}, {3, nullptr}});
  EXPECT_EQ(inserts(), std::vector<std::string>{"INSERT INTO `t` (a, b) VALUES (1, 'x'), (2, 'y'), (3, NULL)"});

  connection_.ExecuteDirect(u"TRUNCATE t");
  loader_.SetProp(prRowsPerQuery, 2);
  load({{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}, {5, u"e"}});
  const auto batches = inserts();
  // The first load's statement is still in the log; five rows at two per query add three (2 + 2 +
  // 1), which puts the short one at index 3.
  ASSERT_EQ(batches.size(), 4u);
  EXPECT_EQ(batches[1], "INSERT INTO `t` (a, b) VALUES (1, 'a'), (2, 'b')");
  EXPECT_EQ(batches[3], "INSERT INTO `t` (a, b) VALUES (5, 'e')");
  EXPECT_EQ(clientLines(settings_, "SELECT COUNT(*) FROM t;"), std::vector<std::string>{"5"});
}

TEST_F(MyLoaderMariaDb, SkippedRowIsRefusedBeforeAnythingIsSent) {
  connection_.ExecuteDirect(u"CREATE OR REPLACE TABLE t (a INT, b VARCHAR(10))");
  loader_.SetTableName(u"t");
  loader_.Prepare();
  loader_.PutColumnData(0, 1, 1);
  try {
    // The jump from row 1 to row 3 throws at once, while row 1 has not yet been sent.
    loader_.PutColumnData(0, 3, 3);
    ADD_FAILURE() << "row 3 after row 1";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid row number");
  }
  EXPECT_TRUE(inserts().empty());
}

TEST_F(MyLoaderMariaDb, ReplaceDelayedIntoMyIsam) {
  // The backtick in the name must come out doubled inside the quotes. DELAYED needs an engine such
  // as MyISAM; InnoDB does not support it.
  connection_.ExecuteDirect(u"CREATE OR REPLACE TABLE `t``q` (a INT PRIMARY KEY, b VARCHAR(10)) ENGINE=MyISAM");
  clientLines(settings_, "INSERT INTO `t``q` VALUES (1, 'old');");
  loader_.SetTableName(u"t`q");
  loader_.SetProp(prDuplicateKeys, static_cast<Integer>(_dkReplace));
  loader_.SetProp(prDelayed, true);
  load({{1, u"new"}, {2, u"two"}});
  EXPECT_EQ(inserts(), std::vector<std::string>{"REPLACE DELAYED INTO `t``q` (a, b) VALUES (1, 'new'), (2, 'two')"});
  // Delayed rows are written by the server in its own time.
  std::vector<std::string> stored;
  // Replacing key 1 leaves the table at one row, so a count of two means the second row has
  // arrived too.
  for (int attempt = 0; attempt < 50 && stored.size() != 2; ++attempt)
    stored = clientLines(settings_, "SELECT a, b FROM `t``q` ORDER BY a;");
  EXPECT_EQ(stored, (std::vector<std::string>{"1\tnew", "2\ttwo"}));
}

// 100,000 rows into InnoDB in the statements the 163,840-byte rule gives, inside a table lock.
TEST_F(MyLoaderMariaDb, HundredThousandRowsInBatchesUnderALock) {
  connection_.ExecuteDirect(u"CREATE OR REPLACE TABLE t (a INT, b VARCHAR(10)) ENGINE=InnoDB");
  loader_.SetTableName(u"t");
  loader_.SetProp(prLock, true);
  loader_.Prepare();
  // The expected batches, counted the way the rule counts: header, rows joined by ", ".
  const std::string header = "INSERT INTO `t` (a, b) VALUES ";
  std::size_t length = header.size(), expected = 0;
  bool pending = false;
  for (Integer row = 1; row <= 100000; ++row) {
    loader_.PutColumnData(0, row, row);
    loader_.PutColumnData(1, row, String(u"row"));
    const std::size_t rowText = std::to_string(row).size() + 2 + 5;  // "<row>, 'row'"
    // The last row goes into the last batch whatever its size.
    if (pending && row < 100000 && length + rowText + 10 > static_cast<std::size_t>(MyLoaderBatchSize)) {
      ++expected;
      length = header.size();
      pending = false;
    }
    // Two for the parentheses, two more for the separator unless the row opens a statement: after
    // the 30-character header, row 1 brings the length to 40 and row 2 to 52.
    length += (pending ? 2 : 0) + rowText + 2;
    pending = true;
  }
  loader_.DoLoad();
  loader_.Finish();
  // The rows still pending after the loop form the last statement.
  ++expected;
  const auto statements = loggedStatements(settings_, connection_.GetThreadId());
  std::vector<std::string> kinds;
  for (const std::string& s : statements)
    if (s.rfind("LOCK", 0) == 0 || s.rfind("UNLOCK", 0) == 0) kinds.push_back(s);
  EXPECT_EQ(kinds, (std::vector<std::string>{"LOCK TABLES `t` WRITE", "UNLOCK TABLES"}));
  EXPECT_EQ(inserts().size(), expected);
  EXPECT_EQ(clientLines(settings_, "SELECT COUNT(*), SUM(a) FROM t;"),
            std::vector<std::string>{"100000\t5000050000"});
}

}  // namespace
}  // namespace velmora::dac
