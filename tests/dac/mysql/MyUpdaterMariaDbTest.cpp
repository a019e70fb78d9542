// Rows written back through the MySQL dataset's updater, checked against what the server
// logged, what the client reads, and what a second session is allowed to do meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dac/access/DBAccessErrors.h"
#include "dac/access/DBAccessUpdater.h"
#include "dac/mysql/MyAccess.h"
#include "dac/net/CREncryption.h"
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
  expectFree("UPDATE t SET v = v WHERE id = 2;");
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

// Insert, update, refresh and delete reach the server as the generator writes them, with the
// values in place of the parameters; the new row's identity comes from LAST_INSERT_ID().
TEST_F(MyUpdaterMariaDbTest, MariaDbGeneratedStatementsAsTheServerLogsThem) {
  TMyQuery lines(nullptr);
  lines.SetConnection(&connection_);
  lines.SQL().SetText(u"SELECT row_id, codart, denu, pret FROM pozorder ORDER BY row_id");
  lines.Open();
  std::size_t mark = 0;
  sentSince(mark);

  lines.Append();
  lines.FieldByName(u"codart")->SetAsString(u"S01");
  lines.FieldByName(u"denu")->SetAsString(u"Sup\u0103 'de' pui");
  lines.FieldByName(u"pret")->SetAsFloat(5.5);
  lines.Post();
  const auto id = client("SELECT MAX(row_id) FROM pozorder;\n");
  ASSERT_EQ(id.size(), 1u);
  EXPECT_EQ(u8(lines.FieldByName(u"row_id")->AsString()), id[0]) << "the identity field holds LAST_INSERT_ID()";

  lines.Edit();
  lines.FieldByName(u"pret")->SetAsFloat(6.25);
  lines.Post();
  lines.RefreshRecord();
  lines.Delete();
  const std::vector<std::string> expected = {
      "INSERT INTO pozorder\r\n  (codart, denu, pret)\r\nVALUES\r\n  ('S01', 'Sup\xc4\x83 \\'de\\' pui', 5.5)",
      "UPDATE pozorder\r\nSET\r\n  pret = 6.25\r\nWHERE\r\n  row_id = " + id[0],
      "SELECT row_id AS _0, codart AS _1, denu AS _2, pret AS _3 FROM pozorder\r\nWHERE\r\n  row_id = " + id[0],
      "DELETE FROM pozorder\r\nWHERE\r\n  row_id = " + id[0],
  };
  EXPECT_EQ(sentSince(mark), expected);
  EXPECT_EQ(client("SELECT COUNT(*) FROM pozorder;\n"), std::vector<std::string>{"0"});
}

// A full refresh reads the row through the statement as written, not through the one the
// dataset runs with its server filter and conditions: the record is found even when it no
// longer passes them.
TEST_F(MyUpdaterMariaDbTest, MariaDbFullRefreshReadsThroughTheBaseStatement) {
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, v FROM t");
  query.Options().SetFullRefresh(true);
  query.SetFilterSQL(u"v <> 'gone'");
  query.Conditions().Add(u"id < 100");
  query.Conditions().Enable();
  query.Open();
  ASSERT_EQ(query.RecordCount(), 2);
  client("UPDATE t SET v = 'gone' WHERE id = 1;\n");
  std::size_t mark = 0;
  sentSince(mark);
  query.RefreshRecord();
  EXPECT_EQ(u8(query.FieldByName(u"v")->AsString()), "gone");
  const auto sent = sentSince(mark);
  ASSERT_EQ(sent.size(), 1u) << ::testing::PrintToString(sent);
  EXPECT_EQ(sent[0].find("'gone'"), std::string::npos) << sent[0];
  EXPECT_EQ(sent[0].find("100"), std::string::npos) << sent[0];
  EXPECT_EQ(sent[0].rfind("SELECT id, v FROM t", 0), 0u) << sent[0];
}

// A row another session deleted cannot be updated: Post raises and the edit stays open.
TEST_F(MyUpdaterMariaDbTest, MariaDbARowGoneFromTheServerFailsThePost) {
  TMyQuery query(nullptr);
  openT(query);
  client("DELETE FROM t WHERE id = 1;\n");
  query.Edit();
  query.FieldByName(u"v")->SetAsString(u"late");
  try {
    query.Post();
    FAIL() << "posted to a deleted row";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Update failed. Found 0 records");
  }
  EXPECT_EQ(query.State(), db::dsEdit);
  query.Cancel();
}

// Cached updates in the application's transaction: a batch that fails on the server is rolled
// back with every change pending again; once the cause is gone ApplyUpdates writes them all.
TEST_F(MyUpdaterMariaDbTest, MariaDbAFailedApplyUpdatesCanBeRepeated) {
  client("CREATE TABLE u (id INT PRIMARY KEY, v VARCHAR(20) NOT NULL UNIQUE);\nINSERT INTO u VALUES (9, 'taken');\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, v FROM u ORDER BY id");
  query.SetCachedUpdates(true);
  query.Open();
  for (const auto& [id, v] : std::vector<std::pair<int, const char16_t*>>{{1, u"a"}, {2, u"taken"}}) {
    query.Append();
    query.FieldByName(u"id")->SetAsInteger(id);
    query.FieldByName(u"v")->SetAsString(v);
    query.Post();
  }
  connection_.StartTransaction();
  EXPECT_THROW(query.ApplyUpdates(), EDAError);
  connection_.Rollback();
  query.RestoreUpdates();
  EXPECT_TRUE(query.UpdatesPending());
  EXPECT_EQ(client("SELECT id FROM u ORDER BY id;\n"), std::vector<std::string>{"9"}) << "nothing half-written";

  client("UPDATE u SET v = 'freed' WHERE id = 9;\n");
  connection_.StartTransaction();
  query.ApplyUpdates();
  connection_.Commit();
  query.CommitUpdates();
  EXPECT_FALSE(query.UpdatesPending());
  EXPECT_EQ(client("SELECT CONCAT(id, v) FROM u ORDER BY id;\n"), (std::vector<std::string>{"1a", "2taken", "9freed"}));
}

// Without a key the row is found by all its values: a row that the values single out is
// updated alone, and an edit of one of two identical rows changes neither.
TEST_F(MyUpdaterMariaDbTest, MariaDbRowsWithoutAKeyAreFoundByTheirValues) {
  client("CREATE TABLE nk (a INT, b INT);\nINSERT INTO nk VALUES (1, 10), (1, 10), (2, 20);\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT a, b FROM nk ORDER BY a");
  query.Open();
  query.Last();
  query.Edit();
  query.FieldByName(u"b")->SetAsInteger(30);
  std::size_t mark = 0;
  sentSince(mark);
  query.Post();
  const auto sent = sentSince(mark);
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), "UPDATE nk\r\nSET\r\n  b = 30\r\nWHERE\r\n  a = 2 AND b = 20") !=
              sent.end())
      << ::testing::PrintToString(sent);
  EXPECT_EQ(client("SELECT CONCAT(a, ':', b) FROM nk ORDER BY a, b;\n"), (std::vector<std::string>{"1:10", "1:10", "2:30"}));

  query.First();
  query.Edit();
  query.FieldByName(u"b")->SetAsInteger(40);
  EXPECT_THROW(query.Post(), db::EDatabaseError);
  query.Cancel();
  EXPECT_EQ(client("SELECT CONCAT(a, ':', b) FROM nk ORDER BY a, b;\n"), (std::vector<std::string>{"1:10", "1:10", "2:30"}))
      << "neither identical row changed";
}

// A key-less row of text columns is found by the values it was read with, not the edited ones.
TEST_F(MyUpdaterMariaDbTest, MariaDbAKeylessTextRowIsFoundByItsOldValues) {
  client("CREATE TABLE nt (a VARCHAR(10), b VARCHAR(10));\nINSERT INTO nt VALUES ('x', '1'), ('y', '2');\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT a, b FROM nt ORDER BY a");
  query.Open();
  query.Last();
  query.Edit();
  query.FieldByName(u"b")->SetAsString(u"3");
  std::size_t mark = 0;
  sentSince(mark);
  query.Post();
  const auto sent = sentSince(mark);
  EXPECT_TRUE(std::find(sent.begin(), sent.end(), "UPDATE nt\r\nSET\r\n  b = '3'\r\nWHERE\r\n  a = 'y' AND b = '2'") !=
              sent.end())
      << ::testing::PrintToString(sent);
  EXPECT_EQ(client("SELECT CONCAT(a, ':', b) FROM nt ORDER BY a;\n"), (std::vector<std::string>{"x:1", "y:3"}));
}

// Cached inserts into a table with an AUTO_INCREMENT key: each record takes the id the
// server gave its row.
TEST_F(MyUpdaterMariaDbTest, MariaDbCachedInsertsTakeTheirServerIds) {
  client("CREATE TABLE ai (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10));\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, v FROM ai ORDER BY id");
  query.SetCachedUpdates(true);
  query.Open();
  for (const char16_t* v : {u"a", u"b"}) {
    query.Append();
    query.FieldByName(u"v")->SetAsString(v);
    query.Post();
  }
  query.ApplyUpdates();
  query.CommitUpdates();
  EXPECT_EQ(client("SELECT CONCAT(id, v) FROM ai ORDER BY id;\n"), (std::vector<std::string>{"1a", "2b"}));
  std::vector<std::string> seen;
  for (query.First(); !query.Eof(); query.Next())
    seen.push_back(std::to_string(query.FieldByName(u"id")->AsInteger()) + u8(query.FieldByName(u"v")->AsString()));
  EXPECT_EQ(seen, (std::vector<std::string>{"1a", "2b"}));
}

// RefreshQuick asks only for rows stamped at or after the newest TIMESTAMP read so far and
// merges them in: a changed row takes its new value, a new row joins, and the current record
// stays. A row deleted on the server goes only when CheckDeleted asks for it.
TEST_F(MyUpdaterMariaDbTest, MariaDbRefreshQuickMergesRowsStampedSinceTheNewestRead) {
  client("CREATE TABLE st (id INT PRIMARY KEY, v VARCHAR(20),"
         " ts TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP);\n"
         "INSERT INTO st VALUES (1, 'one', '2020-01-01 10:00:00'), (2, 'two', '2020-01-02 10:00:00'),"
         " (3, 'three', '2020-01-01 12:00:00');\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, v, ts FROM st ORDER BY id");
  query.Open();
  query.Next();
  const auto rows = [&] {
    std::vector<std::string> seen;
    for (query.First(); !query.Eof(); query.Next())
      seen.push_back(std::to_string(query.FieldByName(u"id")->AsInteger()) + ":" + u8(query.FieldByName(u"v")->AsString()));
    return seen;
  };
  const auto sentWithStamp = [&](const std::vector<std::string>& Sent, const std::string& Stamp) {
    return std::any_of(Sent.begin(), Sent.end(),
                       [&](const std::string& Text) { return Text.find(">= '" + Stamp + "'") != std::string::npos; });
  };
  client("UPDATE st SET v = 'uno' WHERE id = 1;\nINSERT INTO st (id, v) VALUES (4, 'four');\nDELETE FROM st WHERE id = 3;\n");
  std::size_t mark = 0;
  sentSince(mark);

  query.RefreshQuick(false);
  auto sent = sentSince(mark);
  EXPECT_TRUE(sentWithStamp(sent, "2020-01-02 10:00:00")) << ::testing::PrintToString(sent);
  EXPECT_EQ(query.FieldByName(u"id")->AsInteger(), 2) << "the current record stays";
  EXPECT_EQ(rows(), (std::vector<std::string>{"1:uno", "2:two", "3:three", "4:four"}));

  const auto newest = client("SELECT MAX(ts) FROM st;\n");
  ASSERT_EQ(newest.size(), 1u);
  query.RefreshQuick(true);
  sent = sentSince(mark);
  EXPECT_TRUE(sentWithStamp(sent, newest[0])) << "the newest stamp read so far: " << ::testing::PrintToString(sent);
  EXPECT_EQ(rows(), (std::vector<std::string>{"1:uno", "2:two", "4:four"}));
}

// EncryptDataSet rewrites the listed column of every row: the client reads ciphertext, the
// dataset reads the plain values back.
TEST_F(MyUpdaterMariaDbTest, MariaDbEncryptDataSetLeavesCiphertextForTheClient) {
  client("CREATE TABLE sec (id INT PRIMARY KEY, spass VARCHAR(200));\n"
         "INSERT INTO sec VALUES (1, 'parola-1'), (2, 'parola-2'), (3, 'parola-3');\n");
  TCREncryptor encryptor(nullptr);
  encryptor.SetPassword(u"kitchen");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, spass FROM sec ORDER BY id");
  query.Encryption()->SetEncryptor(&encryptor);
  query.Encryption()->SetFields(u"spass");
  query.Open();
  query.Encryption()->EncryptDataSet(false);

  const auto stored = client("SELECT spass FROM sec ORDER BY id;\n");
  ASSERT_EQ(stored.size(), 3u);
  for (const std::string& value : stored) EXPECT_EQ(value.find("parola"), std::string::npos) << value;
  EXPECT_EQ(client("SELECT COUNT(DISTINCT spass) FROM sec;\n"), std::vector<std::string>{"3"});

  query.Close();
  query.Open();
  std::vector<std::string> plain;
  for (; !query.Eof(); query.Next()) plain.push_back(u8(query.FieldByName(u"spass")->AsString()));
  EXPECT_EQ(plain, (std::vector<std::string>{"parola-1", "parola-2", "parola-3"}));
}

}  // namespace
}  // namespace velmora::dac
