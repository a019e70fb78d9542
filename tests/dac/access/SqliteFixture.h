#pragma once
// A database file of the SQLite test provider with one connection open on it.

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {

inline std::string u8(const String& s) { return rtl::StringToUTF8(s); }

class SqliteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    connection.SetProp(prServer, rtl::UTF8ToString(database_.path()));
    connection.Connect(String());
  }

  // Runs statements for the test's set-up and forgets that they were logged.
  void exec(const String& sql) {
    connection.ExecuteSQL(sql);
    connection.Log.clear();
  }

  // Table t with Rows rows: id 1..Rows, a = id * 10, b = id / 2, c = 'r' || id, d a long text.
  void makeTable(int Rows) {
    exec(u"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, a INTEGER UNIQUE, b REAL, c VARCHAR(20), d TEXT)");
    exec(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
        u"INSERT INTO t (a, b, c, d) SELECT i * 10, i / 2.0, 'r' || i, printf('%.*c', 40, 'x') FROM n "
        u"WHERE i <= " +
        rtl::IntToStr(Rows));
  }

  // What the sqlite3 program reads from the same file.
  std::string cli(const std::string& sql) { return database_.cli(sql); }

  const std::string& path() const { return database_.path(); }

 private:
  // Declared before the connection, so the file outlives it.
  TempDatabase database_;

 protected:
  TSqliteConnection connection;
};

}  // namespace velmora::dac::testing
