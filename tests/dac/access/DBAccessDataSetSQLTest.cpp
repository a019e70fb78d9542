// The query dataset's SQL text: the final SQL, the filter, the clause editors and the saved
// base text, macros of the update statements, and master/detail through parameters,
// checked against the statements the SQLite provider logs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

std::string u8(const String& s) { return rtl::StringToUTF8(s); }

TEST_F(DADataSet, FinalSQLAddsFilterAndMasterDetailConditions) {
  TSqliteDADataSet master(nullptr);
  db::TDataSource source(nullptr);
  source.SetDataSet(&master);
  struct Case {
    const char* name;
    const char16_t* sql;
    const char16_t* filter;
    const char16_t* masterFields;
    const char16_t* detailFields;
    bool nullable;
    bool local;
    const char* expected;
  };
  const Case cases[] = {
      {"trimmed", u"  SELECT * FROM t \r\n", u"", u"", u"", false, false, "SELECT * FROM t"},
      {"macro expanded", u"SELECT * FROM &tab", u"", u"", u"", false, false, "SELECT * FROM t2"},
      {"filter", u"SELECT * FROM t", u"  a > 1 ", u"", u"", false, false, "SELECT * FROM t\r\nWHERE a > 1 "},
      {"filter and existing where", u"SELECT * FROM t WHERE b = 2", u"a > 1", u"", u"", false, false,
       "SELECT * FROM t WHERE (b = 2) AND a > 1 "},
      {"link", u"SELECT * FROM d", u"", u"id", u"master_id", false, false,
       "SELECT * FROM d\r\nWHERE master_id = :id "},
      {"two pairs", u"SELECT * FROM d", u"", u"id;kind", u"master_id;kind", false, false,
       "SELECT * FROM d\r\nWHERE master_id = :id AND kind = :kind "},
      {"more master names than detail names", u"SELECT * FROM d", u"", u"id;kind", u"master_id", false, false,
       "SELECT * FROM d\r\nWHERE master_id = :id "},
      {"nullable", u"SELECT * FROM d", u"", u"id", u"master_id", true, false,
       "SELECT * FROM d\r\nWHERE  ( ( master_id = :id ) OR ( ( master_id IS NULL ) AND ( :id IS NULL ) ) ) "},
      {"kept in memory", u"SELECT * FROM d", u"", u"id", u"master_id", false, true, "SELECT * FROM d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSqliteDADataSet detail(nullptr);
    detail.SQL().SetText(c.sql);
    if (detail.FindMacro(u"tab") != nullptr) detail.MacroByName(u"tab")->SetValue(u"t2");
    detail.SetFilterSQL(c.filter);
    detail.Options().SetMasterFieldsNullable(c.nullable);
    detail.Options().SetLocalMasterDetail(c.local);
    detail.SetMasterSource(&source);
    detail.SetMasterFields(c.masterFields);
    detail.SetDetailFields(c.detailFields);
    EXPECT_EQ(u8(detail.FinalSQL()), c.expected);
  }
}

TEST_F(DADataSet, ClauseEditsKeepTheTextBeforeTheFirstEdit) {
  const String original = u"SELECT id, name FROM t WHERE id > 1\r\n";
  setSQL(original);
  dataSet.AddWhere(u"id < 9");
  dataSet.AddWhere(u"name <> 'x'");
  EXPECT_EQ(u8(dataSet.SQL().Text()), "SELECT id, name FROM t WHERE ((id > 1) AND id < 9) AND name <> 'x' \r\n");
  EXPECT_EQ(dataSet.BaseSQL(), original);
  EXPECT_TRUE(dataSet.SQLSaved());
  dataSet.SetOrderBy(u"name;id DESC");
  EXPECT_EQ(u8(dataSet.GetOrderBy()), "name,id DESC");
  dataSet.DeleteWhere();
  EXPECT_EQ(u8(dataSet.SQL().Text()), "SELECT id, name FROM t ORDER BY name,id DESC\r\n");
  EXPECT_EQ(dataSet.BaseSQL(), original);
  dataSet.RestoreSQL();
  EXPECT_EQ(dataSet.SQL().Text(), original);
  EXPECT_FALSE(dataSet.SQLSaved());

  // A direct change forgets the saved text; an edit that changes nothing saves none.
  dataSet.AddWhere(u"id < 9");
  setSQL(u"SELECT id FROM t");
  EXPECT_FALSE(dataSet.SQLSaved());
  dataSet.DeleteWhere();
  EXPECT_FALSE(dataSet.SQLSaved());
}

TEST_F(DADataSet, AFilterThatBreaksTheReopenIsTakenBack) {
  makeTable();
  setSQL(u"SELECT id FROM t WHERE id <= 10");
  dataSet.Open();
  dataSet.SetFilterSQL(u" id > 7 ");
  EXPECT_EQ(u8(dataSet.FilterSQL()), "id > 7");
  EXPECT_TRUE(dataSet.Active());
  EXPECT_EQ(walk(), "8\n9\n10");
  EXPECT_THROW(dataSet.SetFilterSQL(u"no_such_column = 1"), rtl::Exception);
  EXPECT_EQ(u8(dataSet.FilterSQL()), "id > 7");
  EXPECT_EQ(u8(dataSet.FinalSQL()), "SELECT id FROM t WHERE (id <= 10) AND id > 7 ");
  dataSet.Open();
  EXPECT_EQ(walk(), "8\n9\n10");
}

TEST_F(DADataSet, MacrosOfUpdateStatementsAreKnown) {
  setSQL(u"SELECT * FROM t");
  EXPECT_EQ(dataSet.FindMacro(u"target"), nullptr);
  rtl::TStringList update;
  update.SetText(u"UPDATE &target SET a = :a");
  dataSet.SetSQLUpdate(update);
  ASSERT_NE(dataSet.FindMacro(u"target"), nullptr);
  dataSet.SQLUpdate().Clear();
  EXPECT_EQ(dataSet.FindMacro(u"target"), nullptr);
}

// A master with three orders and a detail of order lines linked through a parameter.
class DAMasterDetail : public DADataSet {
 protected:
  void SetUp() override {
    DADataSet::SetUp();
    cli("CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER);"
        "INSERT INTO orders VALUES (1, 7), (2, 7), (3, 8);"
        "CREATE TABLE lines (order_id INTEGER, customer INTEGER, item TEXT);"
        "INSERT INTO lines VALUES (1, 7, \"a\"), (1, 7, \"b\"), (2, 7, \"c\"), (3, 8, \"d\");");
    master.SetConnection(&connection);
    source.SetDataSet(&master);
    dataSet.SetMasterSource(&source);
  }

  // The statements the provider ran since the last call.
  std::vector<std::string> statements() {
    std::vector<std::string> log = provider()->Log;
    provider()->Log.clear();
    return log;
  }

  TSqliteDADataSet master{nullptr};
  db::TDataSource source{nullptr};
};

TEST_F(DAMasterDetail, ScrollingTheMasterReadsTheDetailOnlyWhenTheLinkValueChanges) {
  master.SQL().SetText(u"SELECT id, customer FROM orders ORDER BY id");
  master.Open();
  setSQL(u"SELECT item FROM lines");
  dataSet.SetMasterFields(u"id");
  dataSet.SetDetailFields(u"order_id");
  dataSet.Open();
  EXPECT_EQ(walk(), "a\nb");
  statements();
  master.Next();
  EXPECT_EQ(statements(), std::vector<std::string>{"SELECT item FROM lines\r\nWHERE order_id = ? "});
  EXPECT_EQ(walk(), "c");
  master.Next();
  EXPECT_EQ(walk(), "d");
  statements();

  // Linked by customer: orders 1 and 2 share it, so moving between them reads nothing.
  dataSet.Close();
  dataSet.SetMasterFields(u"customer");
  dataSet.SetDetailFields(u"customer");
  master.First();
  dataSet.Open();
  EXPECT_EQ(walk(), "a\nb\nc");
  statements();
  master.Next();
  EXPECT_TRUE(statements().empty());
  master.Next();
  EXPECT_EQ(statements().size(), 1u);
  EXPECT_EQ(walk(), "d");
}

TEST_F(DAMasterDetail, AParameterTakesAMasterColumnThatHasNoField) {
  master.SQL().SetText(u"SELECT id, customer FROM orders ORDER BY id");
  // Persistent fields: customer stays in the record store only.
  auto* idField = new db::TLargeintField(&master);
  idField->SetFieldName(u"id");
  idField->SetDataSet(&master);
  master.Open();
  ASSERT_EQ(master.FindField(u"customer"), nullptr);
  master.Last();
  setSQL(u"SELECT item FROM lines WHERE customer = :customer");
  dataSet.Open();
  EXPECT_EQ(walk(), "d");
  EXPECT_EQ(dataSet.ParamByName(u"customer")->AsInteger(), 8);
}

TEST(DADataSetForm, ADescriptionKeepsSQLParametersMacrosAndConditions) {
  TSqliteDADataSet stored(nullptr);
  stored.SetName(u"Query1");
  stored.SQL().SetText(u"SELECT * FROM &tab WHERE id = :id");
  stored.MacroByName(u"tab")->SetValue(u"t");
  stored.ParamByName(u"id")->SetAsInteger(5);
  stored.Conditions().Add(u"small", u"id < 10");
  stored.Conditions().Add(u"named", u"name = 'a=b'", false);
  const std::string description = rtl::TWriter().WriteRootComponent(&stored);
  for (const char* name : {"ParamData", "MacroData", "Conditions"})
    EXPECT_NE(description.find(name), std::string::npos) << name;

  TSqliteDADataSet loaded(nullptr);
  rtl::TReader(description).ReadRootComponent(&loaded);
  EXPECT_EQ(loaded.SQL().Text(), stored.SQL().Text());
  EXPECT_EQ(u8(loaded.MacroByName(u"tab")->Value()), "t");
  EXPECT_EQ(loaded.ParamByName(u"id")->AsInteger(), 5);
  EXPECT_EQ(loaded.Conditions().Text(), stored.Conditions().Text());
  EXPECT_FALSE(loaded.Conditions().Get(u"named")->Enabled());
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(&loaded), description);

  // Without conditions nothing is written for them.
  stored.Conditions().Clear();
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(&stored).find("Conditions"), std::string::npos);
}

}  // namespace
}  // namespace velmora::dac::testing
