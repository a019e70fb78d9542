// Bulk loader base: column descriptions from an empty query, strict row numbering and the
// loader's messages, through the SQLite provider's loader; sqlite3 reads the loaded rows.
#include "dac/access/CRAccessLoader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/dac/access/TextLines.h"
#include "tests/dac/access/SqliteFixture.h"
#include "tests/dac/access/sqlite/SqliteMetaData.h"

namespace velmora::dac::testing {
namespace {

// The loader is ready to use after SetUp but has no columns yet, so each test chooses how they
// come about: by CreateColumns, by hand, or during Prepare or Load.
class LoaderTest : public SqliteFixture {
 protected:
  void SetUp() override {
    SqliteFixture::SetUp();
    // SQLite computes twice itself and refuses a value for it, which makes it the read-only column
    // that the skipping tests need.
    exec(u"CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(30), qty INTEGER, "
         u"twice INTEGER GENERATED ALWAYS AS (qty * 2) VIRTUAL)");
    loader.SetConnection(&connection);
    loader.SetTableName(u"items");
  }

  std::vector<std::string> columnNames() {
    std::vector<std::string> names;
    for (Integer i = 0; i < loader.Columns().Count(); ++i) names.push_back(u8(loader.Columns().GetColumn(i)->FName));
    return names;
  }

  TSqliteLoader loader;
};

// The generated column is skipped by default, because a loader could not write to it.
TEST_F(LoaderTest, ColumnsComeFromAnEmptyQuery) {
  loader.CreateColumns();
  EXPECT_EQ(columnNames(), (std::vector<std::string>{"id", "name", "qty"}));
  // Lookup by name ignores case, so NAME finds name. Its field number counts from 0, hence 1 for
  // the second column.
  const TCRLoaderColumn& name = *loader.Columns().GetColumnByName(u"NAME");
  EXPECT_EQ(name.FActualFieldNo, 1);
  EXPECT_EQ(name.FSize, 30);
  const TCRLoaderColumn& qty = *loader.Columns().GetColumnByName(u"qty");
  EXPECT_EQ(qty.FDataType, dtInt64);
  EXPECT_EQ(qty.FSize, 0);  // a number keeps precision and scale instead
  // The index lookup reports a missing name with -1, while GetColumnByName raises for one.
  EXPECT_EQ(loader.Columns().GetColumnIndexByName(u"missing"), -1);

  loader.SetSkipReadOnlyFieldDescs(false);
  // The second call replaces the earlier columns: four names come back, not the three old ones
  // followed by four new.
  loader.CreateColumns();
  EXPECT_EQ(columnNames(), (std::vector<std::string>{"id", "name", "qty", "twice"}));
}

// A column added by hand may carry only a name. Its place in the loader is 0, but QTY is matched
// without regard to case to the third field of the table, so the field number becomes 2.
TEST_F(LoaderTest, CheckColumnsInfoFillsMissingFieldNumbers) {
  auto column = std::make_unique<TCRLoaderColumn>();
  column->FName = u"QTY";
  loader.Columns().Add(std::move(column));
  loader.CheckColumnsInfo();
  EXPECT_EQ(loader.Columns().GetColumn(0)->FActualFieldNo, 2);
}

TEST_F(LoaderTest, TableNameGoesThroughTheDialect) {
  exec(u"CREATE TABLE \"odd items\" (v INTEGER)");
  struct Case {
    const char16_t* table;
    bool quoteNames;
    const char* sent;
  };
  // WHERE 1=0 returns no rows but still describes the columns. A name with a blank is quoted even
  // when quoting is off, and a qualified name is split at the dot so that each part gets its own
  // quotes.
  const Case cases[] = {
      {u"odd items", false, "SELECT * FROM \"odd items\" WHERE 1=0"},
      {u"items", false, "SELECT * FROM items WHERE 1=0"},
      {u"main.items", true, "SELECT * FROM \"main\".\"items\" WHERE 1=0"},
  };
  for (const Case& c : cases) {
    loader.SetTableName(c.table);
    loader.SetProp(prQuoteNames, c.quoteNames);
    // Clearing the log makes its first entry the first statement that CreateColumns sends.
    connection.Log.clear();
    loader.CreateColumns();
    ASSERT_FALSE(connection.Log.empty());
    EXPECT_EQ(connection.Log.front(), c.sent);
  }
}

// A row number must be that of the current row or the next one. With row 1 current, 1 and 2 are
// accepted and 3 is refused, and the refusal leaves row 1 intact to be loaded.
TEST_F(LoaderTest, RowsAreFilledInOrder) {
  // Each step puts column 0 of a row (0 discards the current row); the expected error or "".
  struct Step {
    Integer row;
    const char* error;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* loaded;
  };
  const Case cases[] = {
      {"first row is 1", {{1, ""}, {1, ""}, {2, ""}}, "1,2"},
      {"row 2 before row 1", {{2, "Invalid row number"}, {1, ""}}, "1"},
      {"row 3 while row 1 is current", {{1, ""}, {3, "Invalid row number"}}, "1"},
      {"no going back", {{1, ""}, {2, ""}, {1, "Invalid row number"}}, "1,2"},
      {"a discarded row is filled again", {{1, ""}, {0, ""}, {1, ""}, {2, ""}}, "1,2"},
      {"discarding the only row", {{1, ""}, {0, ""}}, ""},
  };
  for (const Case& c : cases) {
    // The cases share one table and reuse the same primary key values, so the rows of the previous
    // case have to go first.
    exec(u"DELETE FROM items");
    loader.OnPutData = [&](TSqliteLoader* Loader) {
      for (const Step& step : c.steps) {
        if (step.row == 0) {
          // After a discard the same row number is expected again, so a discarded row leaves no
          // gap.
          Loader->DiscardRow();
          continue;
        }
        EXPECT_EQ(errorOf([&] { Loader->PutColumnData(0, step.row, step.row); }), step.error) << c.name;
        // The second column is put as well, since a wrong row number must be refused for every
        // column and not just for the first.
        EXPECT_EQ(errorOf([&] { Loader->PutColumnData(1, step.row, u"r" + rtl::IntToStr(step.row)); }), step.error)
            << c.name;
      }
    };
    loader.Load();
    // The aggregate over an empty table is NULL, which sqlite3 prints as nothing; that is why a
    // load without rows expects an empty text.
    EXPECT_EQ(cli("SELECT group_concat(id) FROM items"), c.loaded) << c.name;
  }
}

TEST_F(LoaderTest, LoadedRowsReachTheTable) {
  loader.OnPutData = [](TSqliteLoader* Loader) {
    Loader->PutColumnData(0, 1, 7);
    Loader->PutColumnData(1, 1, u"it's");
    Loader->PutColumnData(2, 1, 3);
    // Moving on to row 2 is what ends row 1; the handler makes no call to close a row, and the
    // last one is completed by Load.
    Loader->PutColumnData(0, 2, 8);
    Loader->PutColumnData(1, 2, u"Łódź");
  };
  loader.Load();
  EXPECT_EQ(loader.LoadedRows(), 2);
  // The second row never gets a qty, so NULL is stored and twice, computed from it, is NULL too
  // and prints as nothing. In the first row twice is 3 * 2 = 6.
  EXPECT_EQ(cli("SELECT id, name, quote(qty), twice FROM items ORDER BY id"), "7|it's|3|6\n8|Łódź|NULL|");
}

TEST_F(LoaderTest, Messages) {
  TSqliteLoader blank;
  blank.SetConnection(&connection);
  // A name made only of blanks counts as no name, and all three entry points below check it.
  blank.SetTableName(u"  ");
  EXPECT_EQ(errorOf([&] { blank.Prepare(); }), "TableName must be defined");
  EXPECT_EQ(errorOf([&] { blank.CreateColumns(); }), "TableName must be defined");
  EXPECT_EQ(errorOf([&] { blank.CheckColumnsInfo(); }), "TableName must be defined");

  // Being prepared is not enough: values are accepted only while Load is running the event.
  loader.Prepare();
  EXPECT_EQ(errorOf([&] { loader.PutColumnData(0, 1, 1); }),
            "The PutColumnData method must be called from the OnPutData event only");
  EXPECT_EQ(loader.LastRow(), -1);
  loader.OnPutData = [](TSqliteLoader* Loader) {
    // The valid columns are 0 to 2, because twice is skipped, and rows count from 1. Each error is
    // caught inside the handler, so Load itself still ends normally.
    EXPECT_EQ(errorOf([&] { Loader->PutColumnData(3, 1, 1); }), "Invalid column number");
    EXPECT_EQ(errorOf([&] { Loader->PutColumnData(-1, 1, 1); }), "Invalid column number");
    EXPECT_EQ(errorOf([&] { Loader->PutColumnData(0, 0, 1); }), "Invalid row number");
  };
  loader.Load();
  EXPECT_EQ(errorOf([&] { loader.Columns().GetColumnByName(u"twice"); }), "Invalid column name");
  rtl::Variant value;
  // The property is read without having been set here, so this pins its default.
  EXPECT_TRUE(loader.GetProp(prUseBlankValues, value));
  EXPECT_TRUE(value.AsBoolean());
}

}  // namespace
}  // namespace velmora::dac::testing
