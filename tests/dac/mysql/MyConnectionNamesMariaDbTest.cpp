// The connection component's name lists and routine calls, each against what the mariadb
// client reads from the server's own catalog.
#include "dac/mysql/MyAccess.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/support/MariaDb.h"

namespace velmora::dac {
namespace {

using testserver::clientLines;
using velmora::testing::MariaDbSettings;

// A database of its own, so that the lists hold exactly these objects. The table whose name
// holds a quote and ends in a backslash breaks any literal that is not escaped for the server;
// velmora_names_other has a table of the same name with another key.
const char* const kSchema =
    "DROP DATABASE IF EXISTS velmora_names;\n"
    "DROP DATABASE IF EXISTS velmora_names_other;\n"
    "CREATE DATABASE velmora_names;\n"
    "CREATE DATABASE velmora_names_other;\n"
    "CREATE TABLE velmora_names_other.nm_keyed (z INT PRIMARY KEY);\n"
    "USE velmora_names;\n"
    "CREATE TABLE nm_keyed (a INT, b INT, c VARCHAR(10), PRIMARY KEY (b, a));\n"
    "CREATE TABLE nm_plain (x INT, y INT);\n"
    "CREATE TABLE `q'name\\` (k INT PRIMARY KEY, v VARCHAR(5));\n"
    "CREATE VIEW nm_view AS SELECT x FROM nm_plain;\n"
    "CREATE PROCEDURE nm_out(IN a INT, OUT b INT, INOUT c VARCHAR(20)) SET b = a * 2, c = CONCAT(c, '!');\n"
    "DELIMITER //\n"
    "CREATE PROCEDURE nm_typed(OUT d DATE, OUT n DECIMAL(10,2), OUT t TIME, OUT z DATE)"
    " BEGIN SELECT 'rows of its own'; SET d = '2026-12-12', n = 12.25, t = '-12:30:00', z = NULL; END//\n"
    "DELIMITER ;\n"
    "CREATE FUNCTION nm_twice(a INT) RETURNS INT DETERMINISTIC RETURN a * 2;\n";

class MyConnectionNamesMariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    settings_ = found;
    clientLines(settings_, kSchema);
    testserver::configureComponent(connection_, settings_, u"velmora_names");
  }

  static std::vector<std::string> list(const std::function<void(rtl::TStrings&)>& fill) {
    return testserver::nameList(fill);
  }

  std::vector<std::string> client(const std::string& query) {
    return clientLines(settings_, "USE velmora_names;\n" + query + ";\n");
  }

  MariaDbSettings settings_;
  TMyConnection connection_{nullptr};
};

TEST_F(MyConnectionNamesMariaDb, ListsEqualTheServerCatalog) {
  EXPECT_EQ(list([&](rtl::TStrings& l) { connection_.GetDatabaseNames(l); }), client("SHOW DATABASES"));

  // A name that is no plain identifier comes back quoted, ready for SQL text.
  std::vector<std::string> tables = client(
      "SELECT IF(TABLE_NAME = 'q''name\\\\', CONCAT('`', TABLE_NAME, '`'), TABLE_NAME) FROM information_schema.TABLES"
      " WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME");
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_EQ(list([&](rtl::TStrings& l) { connection_.GetTableNames(l); }), tables);
  EXPECT_EQ(list([&](rtl::TStrings& l) { connection_.GetTableNames(l, false, true); }),
            client("SELECT IF(TABLE_NAME = 'q''name\\\\', CONCAT('`', TABLE_NAME, '`'), TABLE_NAME)"
                   " FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_TYPE = 'BASE TABLE'"
                   " ORDER BY TABLE_NAME"));

  struct Case {
    String table;
    std::string catalogName;
  };
  for (const Case& c : {Case{u"nm_keyed", "nm_keyed"}, Case{u"nm_plain", "nm_plain"}, Case{u"`q'name\\`", "q''name\\\\"}}) {
    const std::string table = " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" + c.catalogName + "'";
    EXPECT_EQ(list([&](rtl::TStrings& l) { connection_.GetFieldNames(c.table, l); }),
              client("SELECT COLUMN_NAME FROM information_schema.COLUMNS" + table + " ORDER BY ORDINAL_POSITION"))
        << c.catalogName;
    EXPECT_EQ(list([&](rtl::TStrings& l) { connection_.GetKeyFieldNames(c.table, l); }),
              client("SELECT COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE" + table +
                     " AND CONSTRAINT_NAME = 'PRIMARY' ORDER BY ORDINAL_POSITION"))
        << c.catalogName;
  }
  // The key columns in key order, and a table without a key has none.
  EXPECT_EQ(list([&](rtl::TStrings& l) { connection_.GetKeyFieldNames(u"nm_keyed", l); }),
            (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(list([&](rtl::TStrings& l) { connection_.GetKeyFieldNames(u"nm_plain", l); }).empty());

  EXPECT_EQ(list([&](rtl::TStrings& l) { connection_.GetStoredProcNames(l); }),
            client("SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE()"
                   " ORDER BY ROUTINE_NAME"));
}

// Output values come back typed on both client stacks, also after a routine that returns rows
// of its own, and the session stays in step for the next statement.
TEST_F(MyConnectionNamesMariaDb, ExecProcReturnsOutputValues) {
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "native protocol" : "client library");
    connection_.Disconnect();
    connection_.Options().SetDirect(direct);
    const rtl::Variant twice = connection_.ExecProc(u"nm_twice", {21});
    EXPECT_EQ(rtl::VarType(twice), rtl::varInteger);
    EXPECT_EQ(twice.AsInteger(), 42);

    EXPECT_TRUE(rtl::VarIsEmpty(connection_.ExecProc(u"nm_out", {21, rtl::Variant::Null(), u"it's\\"})));
    EXPECT_EQ(connection_.ParamByName(u"b")->AsInteger(), 42);
    EXPECT_EQ(connection_.ParamByName(u"c")->AsString(), u"it's\\!");

    connection_.ExecProc(u"nm_typed", {});
    EXPECT_EQ(connection_.ParamByName(u"d")->AsDateTime(), rtl::EncodeDate(2026, 12, 12));
    EXPECT_DOUBLE_EQ(connection_.ParamByName(u"n")->AsFloat(), 12.25);
    EXPECT_DOUBLE_EQ(connection_.ParamByName(u"t")->AsFloat(), -12.5 / 24);
    EXPECT_TRUE(connection_.ParamByName(u"z")->IsNull());

    connection_.ExecSQL(u"DO 1");
  }
}

}  // namespace
}  // namespace velmora::dac
