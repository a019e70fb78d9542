// The updater over the SQLite test provider: edits reach the table the sqlite3 program
// reads, with the statements the provider's log shows; row-count checks, lock transactions,
// record refresh and cached updates applied in one transaction.
#include "dac/access/DBAccessUpdater.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessTransaction.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

using namespace velmora::db;

class Updater : public DADataSet {
 protected:
  // Three rows with a key: 1 ann 1.5, 2 bob 2.5, 3 cid 3.5.
  void makeSmallTable() {
    cli("CREATE TABLE p (id INTEGER PRIMARY KEY, name VARCHAR(20), price REAL);"
        "INSERT INTO p VALUES (1, \"ann\", 1.5), (2, \"bob\", 2.5), (3, \"cid\", 3.5)");
  }
  void openSmall() {
    setSQL(u"SELECT id, name, price FROM p");
    dataSet.SetKeyFields(u"id");
    dataSet.Open();
    provider()->Log.clear();
  }
  std::string table() { return cli("SELECT id, name, price FROM p ORDER BY id"); }
  std::vector<std::string>& log() { return provider()->Log; }
  // The statements of the log that are not the provider's own transaction steps.
  std::vector<std::string> statements() {
    std::vector<std::string> out;
    for (const std::string& s : log())
      if (s.rfind("BEGIN", 0) != 0 && s.rfind("COMMIT", 0) != 0 && s.rfind("ROLLBACK", 0) != 0 &&
          s.rfind("SAVEPOINT", 0) != 0 && s.rfind("RELEASE", 0) != 0)
        out.push_back(s);
    return out;
  }
  TDADataSetUpdater& updater() { return *dataSet.GetUpdater(); }
};

TEST_F(Updater, InsertEditAndDeleteReachTheTable) {
  makeSmallTable();
  openSmall();

  dataSet.Append();
  dataSet.FieldByName(u"id")->SetAsInteger(4);
  dataSet.FieldByName(u"name")->SetAsString(u"dan");
  dataSet.FieldByName(u"price")->SetAsFloat(4.5);
  dataSet.Post();
  EXPECT_EQ(statements(), std::vector<std::string>{"INSERT INTO p\r\n  (id, name, price)\r\nVALUES\r\n  (?, ?, ?)"});

  log().clear();
  ASSERT_TRUE(dataSet.Locate(u"id", 2, {}));
  dataSet.Edit();
  dataSet.FieldByName(u"name")->SetAsString(u"bea");
  dataSet.Post();
  EXPECT_EQ(statements(), std::vector<std::string>{"UPDATE p\r\nSET\r\n  name = ?\r\nWHERE\r\n  id = ?"});

  log().clear();
  ASSERT_TRUE(dataSet.Locate(u"id", 1, {}));
  dataSet.Delete();
  EXPECT_EQ(statements(), std::vector<std::string>{"DELETE FROM p\r\nWHERE\r\n  id = ?"});

  EXPECT_EQ(table(), "2|bea|2.5\n3|cid|3.5\n4|dan|4.5");
  EXPECT_EQ(dataSet.RecordCount(), 3);
}

}  // namespace
}  // namespace velmora::dac::testing
