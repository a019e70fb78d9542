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

// Feeds a query dataset text, filters, macros and master links through its public setters, then
// compares the SQL it composes, the rows it walks and the statements in the provider's log. Plain
// cases use the fixture's dataSet. The DAMasterDetail cases add a master and a data source and
// make dataSet the detail, so moving the master is what refills its parameters and reads it again.
// The log gathers statements until statements() empties it, so a test calls that just before the
// step it wants to measure. Text is turned into UTF-8 so that a failed comparison prints readably.
std::string u8(const String& s) { return rtl::StringToUTF8(s); }

// Neither the master nor the detail has a connection or is opened, so the link conditions come
// from the field names alone. Added conditions end in a blank, and a text without a WHERE gets one
// on a new line after \r\n.
TEST_F(DADataSet, FinalSQLAddsFilterAndMasterDetailConditions) {
  TSqliteDADataSet master(nullptr);
  db::TDataSource source(nullptr);
  source.SetDataSet(&master);
  struct Case {
    const char* name;
    const char16_t* sql;
    const char16_t* filter;
    const char16_t* masterFields;
    // Paired with masterFields by position: id;kind against master_id alone gives one condition,
    // and the unpaired kind is left out.
    const char16_t* detailFields;
    // A plain = never matches NULL in SQL, so this form adds a branch that is true when the column
    // and the parameter are both NULL.
    bool nullable;
    // The link is applied to rows already fetched, so the statement must stay free of it.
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
    // The loop serves texts with and without &tab, and the macro exists just where the text names
    // it, hence the check before the value is set.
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

// The first edit saves the text and later ones leave that copy alone, so BaseSQL() still returns
// the original after several changes.
TEST_F(DADataSet, ClauseEditsKeepTheTextBeforeTheFirstEdit) {
  const String original = u"SELECT id, name FROM t WHERE id > 1\r\n";
  setSQL(original);
  dataSet.AddWhere(u"id < 9");
  // Each added condition wraps the one before, which keeps an OR inside it from taking in the new
  // part: id > 1 becomes (id > 1) AND id < 9, and that whole is wrapped again before name <> 'x'
  // follows.
  dataSet.AddWhere(u"name <> 'x'");
  EXPECT_EQ(u8(dataSet.SQL().Text()), "SELECT id, name FROM t WHERE ((id > 1) AND id < 9) AND name <> 'x' \r\n");
  EXPECT_EQ(dataSet.BaseSQL(), original);
  EXPECT_TRUE(dataSet.SQLSaved());
  // Semicolons separate the fields on input; the clause is written, and read back, with commas.
  dataSet.SetOrderBy(u"name;id DESC");
  EXPECT_EQ(u8(dataSet.GetOrderBy()), "name,id DESC");
  // Takes out the whole WHERE, the original id > 1 included, and leaves the ORDER BY set a moment
  // ago.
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
  // This text has no WHERE, so there is nothing to remove and no reason to save a base text.
  dataSet.DeleteWhere();
  EXPECT_FALSE(dataSet.SQLSaved());
}

TEST_F(DADataSet, AFilterThatBreaksTheReopenIsTakenBack) {
  makeTable();
  setSQL(u"SELECT id FROM t WHERE id <= 10");
  dataSet.Open();
  // Setting a filter on an open dataset runs the query again at once, so the rows change without a
  // call to Open. The outer blanks are trimmed from the stored filter.
  dataSet.SetFilterSQL(u" id > 7 ");
  EXPECT_EQ(u8(dataSet.FilterSQL()), "id > 7");
  EXPECT_TRUE(dataSet.Active());
  EXPECT_EQ(walk(), "8\n9\n10");
  // The statement fails on the unknown column and the exception reaches the caller, yet the filter
  // reads id > 7 again, so the next Open works.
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
  // Clears the list through the dataset's own reference, with no setter call: the macros have to
  // follow changes made inside the list.
  dataSet.SQLUpdate().Clear();
  EXPECT_EQ(dataSet.FindMacro(u"target"), nullptr);
}

// A master with three orders and a detail of order lines linked through a parameter.
class DAMasterDetail : public DADataSet {
 protected:
  // Orders 1 and 2 share customer 7, so the two possible links give different rows: order 1 has
  // lines a and b, while customer 7 has a, b and c. Master and detail use the fixture's
  // connection, which the base SetUp has to prepare first.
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
    // Copied before the clear, since the log belongs to the provider. Tests also call this and
    // ignore the result, just to empty the log.
    std::vector<std::string> log = provider()->Log;
    provider()->Log.clear();
    return log;
  }

  // Members are destroyed in reverse order, so the source goes before the master it points to. The
  // inherited dataSet outlives both.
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
  // Exactly one statement may run for the move. The log shows ? where FinalSQL shows :order_id's
  // partner :id, because it holds the text as sent to SQLite.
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
  // Moves from order 1 to order 2. Both have customer 7, so the parameter keeps its value and the
  // detail its rows.
  master.Next();
  EXPECT_TRUE(statements().empty());
  // Order 3 has customer 8, a new value, so the detail is read once.
  master.Next();
  EXPECT_EQ(statements().size(), 1u);
  EXPECT_EQ(walk(), "d");
}

TEST_F(DAMasterDetail, AParameterTakesAMasterColumnThatHasNoField) {
  master.SQL().SetText(u"SELECT id, customer FROM orders ORDER BY id");
  // Persistent fields: customer stays in the record store only.
  auto* idField = new db::TLargeintField(&master);
  // With a field created by hand, opening the master adds none for the other columns. The master
  // owns idField and frees it.
  idField->SetFieldName(u"id");
  idField->SetDataSet(&master);
  master.Open();
  // Guards the premise: with a customer field present, the value could come by the ordinary route
  // and the test would prove nothing.
  ASSERT_EQ(master.FindField(u"customer"), nullptr);
  master.Last();
  // No link fields are set, so the parameter finds its value by its name alone. The master stands
  // on order 3, whose customer is 8, which gives line d.
  setSQL(u"SELECT item FROM lines WHERE customer = :customer");
  dataSet.Open();
  EXPECT_EQ(walk(), "d");
  EXPECT_EQ(dataSet.ParamByName(u"customer")->AsInteger(), 8);
}

// A master column shown under another name reaches a parameter named after the column, unless
// another parameter is named after the field that shows it.
TEST_F(DAMasterDetail, AParameterNamedAfterTheColumnOfARenamedFieldGivesWayToTheFieldsName) {
  master.SQL().SetText(u"SELECT id AS order_no, customer FROM orders ORDER BY id");
  master.Open();
  ASSERT_EQ(master.FindField(u"id"), nullptr);
  struct Case {
    const char* name;
    const char16_t* sql;
    const char* rows;
    // With both names present, :order_no takes 1 and :id must stay NULL. Were :id filled too, :id
    // IS NULL would be false and no row would come back.
    bool idNull;
  };
  const Case cases[] = {
      {"the column's name only", u"SELECT item FROM lines WHERE order_id = :id", "a\nb", false},
      {"both names", u"SELECT item FROM lines WHERE order_id = :order_no AND :id IS NULL", "a\nb", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dataSet.Close();
    setSQL(c.sql);
    // A parameter keeps its value across the text change; a dropped one is left as it was.
    dataSet.ParamByName(u"id")->Clear();
    dataSet.Open();
    EXPECT_EQ(walk(), c.rows);
    EXPECT_EQ(dataSet.ParamByName(u"id")->IsNull(), c.idNull);
  }
}

// A memo parameter takes the master's own blob of the current record, not a copy of its text.
TEST_F(DAMasterDetail, AMemoParameterSharesTheMastersBlob) {
  cli("CREATE TABLE notes (id INTEGER PRIMARY KEY, note TEXT);"
      "INSERT INTO notes VALUES (1, \"x\"), (2, \"y\"), (3, \"x\");");
  master.SQL().SetText(u"SELECT id, note FROM notes ORDER BY id");
  master.Open();
  setSQL(u"SELECT id FROM notes WHERE note = :note ORDER BY id");
  dataSet.Open();
  TDAParam& note = *dataSet.ParamByName(u"note");
  EXPECT_EQ(note.DataType(), master.FieldByName(u"note")->DataType());
  // Compares pointers, not contents: both sides must hold the very same blob object.
  EXPECT_EQ(note.GetParamObject(), master.GetBlob(master.FieldByName(u"note")));
  EXPECT_EQ(walk(), "1\n3");
  statements();
  master.Next();
  // The note changes from x to y, so the detail is read once, and the parameter must then point to
  // the new record's blob.
  EXPECT_EQ(statements().size(), 1u);
  EXPECT_EQ(note.GetParamObject(), master.GetBlob(master.FieldByName(u"note")));
  EXPECT_EQ(walk(), "2");
  // With no master record the parameter holds an empty blob of its own.
  master.Close();
  master.SQL().SetText(u"SELECT id, note FROM notes WHERE id > 3");
  master.Open();
  // No note has an id above 3, so the master is open but empty. The call still reports success.
  EXPECT_TRUE(dataSet.SetMasterParams(dataSet.Params()));
  ASSERT_NE(note.GetParamObject(), nullptr);
  EXPECT_EQ(static_cast<TBlob*>(note.GetParamObject())->Size(), 0);
}

// A link kept in memory leaves the parameters alone: the statement's own values stay.
TEST_F(DAMasterDetail, ALinkKeptInMemoryDoesNotFillParameters) {
  master.SQL().SetText(u"SELECT id, customer FROM orders ORDER BY id");
  master.Open();
  // Order 3 belongs to customer 8, but the parameter is set to 7. The statement therefore returns
  // lines of orders 1 and 2, and the link on order_id = 3 hides them all. A parameter filled from
  // the master would show 3,d instead.
  master.Last();
  dataSet.Options().SetLocalMasterDetail(true);
  dataSet.SetMasterFields(u"id");
  dataSet.SetDetailFields(u"order_id");
  // order_id has to be selected, because a link in memory compares the detail's own field with the
  // master's.
  setSQL(u"SELECT order_id, item FROM lines WHERE customer = :customer");
  dataSet.ParamByName(u"customer")->SetAsInteger(7);
  dataSet.Open();
  EXPECT_EQ(walk(), "");
  // Changing the link's options on the open detail must not refill the parameter either.
  dataSet.Options().SetMasterFieldsNullable(true);
  EXPECT_EQ(dataSet.ParamByName(u"customer")->AsInteger(), 7);
  master.First();
  EXPECT_EQ(walk(), "1,a\n1,b");
  EXPECT_EQ(dataSet.ParamByName(u"customer")->AsInteger(), 7);
}

// Link names qualified with their tables name the columns, for a link kept in memory too.
TEST_F(DAMasterDetail, QualifiedLinkNamesNameTheColumns) {
  master.SQL().SetText(u"SELECT id, customer FROM orders ORDER BY id");
  master.Open();
  dataSet.Options().SetLocalMasterDetail(true);
  dataSet.SetMasterFields(u"orders.id");
  dataSet.SetDetailFields(u"lines.order_id");
  setSQL(u"SELECT order_id, item FROM lines");
  dataSet.Open();
  EXPECT_EQ(walk(), "1,a\n1,b");
  master.Next();
  EXPECT_EQ(walk(), "2,c");
  // The lookup must drop the table prefix as well: orders.id resolves to the master's field id,
  // lines.order_id to the detail's order_id.
  std::vector<db::TField*> masterFields;
  std::vector<db::TField*> detailFields;
  dataSet.GetDetailLinkFields(masterFields, detailFields);
  EXPECT_EQ(masterFields, std::vector<db::TField*>{master.FieldByName(u"id")});
  EXPECT_EQ(detailFields, std::vector<db::TField*>{dataSet.FieldByName(u"order_id")});
}

// With parameters the link is each parameter named after a master field; the detail's
// field of that name joins when it has one.
TEST_F(DAMasterDetail, ParametersNamedAfterMasterFieldsAreTheLink) {
  master.SQL().SetText(u"SELECT id, customer FROM orders ORDER BY id");
  master.Open();
  setSQL(u"SELECT order_id, customer, item FROM lines WHERE customer = :customer AND order_id <> :id AND :other = 0");
  dataSet.ParamByName(u"other")->SetAsInteger(0);
  dataSet.Open();
  // Both vectors start with a null entry to show that the call replaces what they held.
  std::vector<db::TField*> masterFields{nullptr};
  std::vector<db::TField*> detailFields{nullptr};
  dataSet.GetDetailLinkFields(masterFields, detailFields);
  // The master fields come in the order of the parameters. The detail selects no id, so its list
  // is shorter and the two cannot be matched by index. other names no master field and joins
  // neither.
  EXPECT_EQ(masterFields, (std::vector<db::TField*>{master.FieldByName(u"customer"), master.FieldByName(u"id")}));
  EXPECT_EQ(detailFields, std::vector<db::TField*>{dataSet.FieldByName(u"customer")});
}

TEST(DADataSetForm, ADescriptionKeepsSQLParametersMacrosAndConditions) {
  TSqliteDADataSet stored(nullptr);
  stored.SetName(u"Query1");
  stored.SQL().SetText(u"SELECT * FROM &tab WHERE id = :id");
  stored.MacroByName(u"tab")->SetValue(u"t");
  stored.ParamByName(u"id")->SetAsInteger(5);
  stored.Conditions().Add(u"small", u"id < 10");
  // The condition contains equals signs and quotes, so a reader that split name from text at the
  // wrong place would alter it. It is added disabled, and that state has to survive too.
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
  // Writing the loaded dataset again must give the same description, which also covers properties
  // not compared one by one above.
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(&loaded), description);

  // Without conditions nothing is written for them.
  stored.Conditions().Clear();
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(&stored).find("Conditions"), std::string::npos);
}

}  // namespace
}  // namespace velmora::dac::testing
