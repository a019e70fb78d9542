// Rows written back through the MySQL dataset's updater, checked against what the server
// logged, what the client reads, and what a second session is allowed to do meanwhile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/access/DBAccessUpdater.h"
#include "dac/mysql/MyAccess.h"
#include "platform/db/DB.h"
#include "platform/rtl/DateTime.h"
#include "tests/dac/mysql/MyComponentsMariaDb.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using mycomponents::MyComponentsMariaDbTest;
using mycomponents::u8;

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

class MyUpdaterMariaDbTest : public MyComponentsMariaDbTest {
 protected:
  void SetUp() override {
    MyComponentsMariaDbTest::SetUp();
    if (IsSkipped()) return;
    client(
        "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20));\n"
        "INSERT INTO t VALUES (1, 'one'), (2, 'two');\n");
    connection_.Connect();
  }

  // The statements this session sent since the mark, byte for byte.
  std::vector<std::string> sentSince(std::size_t& Mark) {
    const auto hex = client("SELECT HEX(argument) FROM mysql.general_log WHERE thread_id = " +
                            std::to_string(connection_.GetThreadId()) +
                            " AND command_type = 'Query' ORDER BY event_time;\n");
    std::vector<std::string> texts;
    for (std::size_t i = Mark; i < hex.size(); ++i) texts.push_back(fromHex(hex[i]));
    Mark = hex.size();
    return texts;
  }

  // Another session's statement with a one-second lock wait: its exit code and output.
  velmora::testing::CommandResult otherSession(const std::string& Statement) {
    velmora::testing::TempFile file("SET SESSION innodb_lock_wait_timeout = 1;\n" + Statement + "\n", ".sql");
    setenv("MYSQL_PWD", settings_.password.c_str(), 1);
    return velmora::testing::RunCommand("mariadb --no-defaults --batch --protocol=TCP -h " + settings_.host + " -P " +
                                        std::to_string(settings_.port) + " -u " + settings_.user +
                                        " velmora_w23 < " + file.Path() + " 2>&1");
  }

  void expectBlocked(const std::string& Statement) {
    const auto result = otherSession(Statement);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.output.find("ERROR 1205"), std::string::npos) << result.output;
  }
  void expectFree(const std::string& Statement) {
    const auto result = otherSession(Statement);
    EXPECT_EQ(result.exitCode, 0) << result.output;
  }

  void openT(TMyQuery& Query) {
    Query.SetConnection(&connection_);
    Query.SQL().SetText(u"SELECT id, v FROM t ORDER BY id");
    Query.Open();
  }
};

// Lock sends the record-lock statement with the key in place; FOR UPDATE keeps a second
// session's UPDATE waiting until the lock's transaction ends, and the delayed kind ends in
// LOCK IN SHARE MODE.
TEST_F(MyUpdaterMariaDbTest, MariaDbRecordLocksHoldOffASecondSession) {
  TMyQuery query(nullptr);
  openT(query);
  std::size_t mark = 0;
  sentSince(mark);

  query.Lock(lrImmediately);
  auto sent = sentSince(mark);
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), "SELECT * FROM t\r\nWHERE\r\n  id = 1\r\nFOR UPDATE") != sent.end())
      << ::testing::PrintToString(sent);
  expectBlocked("UPDATE t SET v = 'x' WHERE id = 1;");
  expectFree("UPDATE t SET v = 'y' WHERE id = 2;");
  query.UnLock();
  expectFree("UPDATE t SET v = 'x' WHERE id = 1;");

  query.Next();
  query.Lock(lrDelayed);
  sent = sentSince(mark);
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), "SELECT * FROM t\r\nWHERE\r\n  id = 2\r\nLOCK IN SHARE MODE") !=
              sent.end())
      << ::testing::PrintToString(sent);
  expectBlocked("UPDATE t SET v = 'z' WHERE id = 2;");
  query.UnLock();

  TMyQuery empty(nullptr);
  empty.SetConnection(&connection_);
  empty.SQL().SetText(u"SELECT id, v FROM t WHERE id < 0");
  empty.Open();
  try {
    empty.Lock(lrImmediately);
    FAIL() << "an empty dataset was locked";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"There is no active record to lock");
  }
}

// Pessimistic locking: an edit holds the row until Post or Cancel.
TEST_F(MyUpdaterMariaDbTest, MariaDbPessimisticEditHoldsTheRow) {
  TMyQuery query(nullptr);
  query.SetLockMode(lmPessimistic);
  openT(query);
  for (const bool post : {true, false}) {
    SCOPED_TRACE(post ? "post" : "cancel");
    query.Edit();
    expectBlocked("UPDATE t SET v = 'other' WHERE id = 1;");
    query.FieldByName(u"v")->SetAsString(post ? u"mine" : u"dropped");
    if (post) query.Post();
    else query.Cancel();
    expectFree("SELECT 1;");
    expectFree("UPDATE t SET v = v WHERE id = 1;");
  }
  EXPECT_EQ(client("SELECT v FROM t WHERE id = 1;\n"), std::vector<std::string>{"mine"});
}

}  // namespace
}  // namespace velmora::dac
