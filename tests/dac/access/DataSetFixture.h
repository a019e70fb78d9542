#pragma once
// A query dataset of the SQLite test provider on its own database file, with the sqlite3
// program reading the same file.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/TextLines.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {

// The message of the exception Action raises, or "no error".
inline std::string messageOf(const std::function<void()>& Action) {
  const std::string message = errorOf(Action);
  return message.empty() ? "no error" : message;
}

inline constexpr const char16_t* kSelect = u"SELECT id, name, born, price, note FROM t WHERE id > :p";

class DADataSet : public ::testing::Test {
 protected:
  void SetUp() override {
    handlesBefore_ = TSqliteConnection::OpenHandles();
    connection.SetLoginPrompt(false);
    connection.SetServer(rtl::UTF8ToString(database.path()));
    dataSet.SetConnection(&connection);
  }

  // 1,000 rows; every fifth note is NULL, prices are never whole numbers.
  void makeTable() {
    cli("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(20), born VARCHAR(10), price REAL, "
        "note TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO t (name, born, price, note) SELECT \"name-\" || i, date(\"2000-01-01\", \"+\" || i || \" days\"), "
        "i + 0.25, CASE WHEN i % 5 = 0 THEN NULL ELSE \"note-\" || (i * 7) END FROM n");
  }

  void setSQL(const String& Text) { dataSet.SQL().SetText(Text); }
  std::string cli(const std::string& Statement) { return database.cli(Statement); }
  // What "sqlite3 -csv" writes for the statement, lines ended by a bare line feed.
  std::string csv(const std::string& Statement) {
    const velmora::testing::CommandResult result =
        velmora::testing::RunCommand("sqlite3 -csv '" + database.path() + "' '" + Statement + "'");
    EXPECT_EQ(result.exitCode, 0);
    std::string out;
    for (char c : result.output)
      if (c != '\r') out += c;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  int handles() const { return TSqliteConnection::OpenHandles() - handlesBefore_; }
  TSqliteConnection* provider() { return static_cast<TSqliteConnection*>(connection.GetIConnection()); }

  // The rows from the current one to the end, as the sqlite3 program writes them with -csv.
  std::string walk() {
    std::string out;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
      for (int i = 0; i < dataSet.Fields().Count(); ++i) {
        if (i > 0) out += ',';
        out += rtl::StringToUTF8(dataSet.Fields()[i]->AsString());
      }
      out += '\n';
    }
    if (!out.empty()) out.pop_back();
    return out;
  }

  TempDatabase database;
  TSqliteDAConnection connection{nullptr};
  TSqliteDADataSet dataSet{nullptr};

 private:
  int handlesBefore_ = 0;
};

}  // namespace velmora::dac::testing
