// The query dataset as a resolver sees it: the table, keys, order and parameters it reads,
// the statements it runs on a dataset of the same connection ("?" numbered), transactions,
// and the quick open that gives a closed dataset its key fields.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessUpdater.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

std::string text(const String& Value) { return rtl::StringToUTF8(Value); }

class DAProvider : public DADataSet {
 protected:
  void SetUp() override {
    DADataSet::SetUp();
    cli("CREATE TABLE k (id INTEGER PRIMARY KEY AUTOINCREMENT, a INTEGER, b TEXT, c REAL);"
        "INSERT INTO k (a, b, c) VALUES (1, \"x\", 0.5), (2, \"y\", 1.5), (3, \"z\", 2.5)");
  }
  // Parameters as a resolver hands them over: named after its own columns.
  static void addParam(db::TParams& Params, const String& Name, const rtl::Variant& Value) {
    Params.CreateParam(db::ftUnknown, Name, db::ptUnknown)->SetValue(Value);
  }
};

TEST_F(DAProvider, TheTableComesFromTheRecordSetOrTheStatement) {
  struct Case {
    const char16_t* sql;
    const char16_t* updatingTable;
    const char* closed;
  };
  const Case cases[] = {
      {u"SELECT a, b FROM k WHERE a > 1", u"", "k"},
      {u"SELECT /* FROM x */ a FROM \"k\" ORDER BY a", u"", "k"},
      {u"SELECT (SELECT 1 FROM t) AS one, a FROM main.k", u"", "main.k"},
      {u"SELECT a FROM k", u"\"other\"", "other"},
      {u"SELECT 1 AS one", u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.sql));
    setSQL(c.sql);
    dataSet.SetUpdatingTable(c.updatingTable);
    EXPECT_EQ(text(dataSet.PSGetTableName()), c.closed);
  }
  // Open, the record set knows the table; closed again, the name of the open stays.
  dataSet.SetUpdatingTable(u"");
  setSQL(u"SELECT k.a, k.b FROM k JOIN k AS k2 ON k2.id = k.id");
  dataSet.Open();
  EXPECT_EQ(text(dataSet.PSGetTableName()), "k");
  dataSet.Close();
  dataSet.SetUpdatingTable(u"other");
  EXPECT_EQ(text(dataSet.PSGetTableName()), "k");
  // A new statement forgets it.
  setSQL(u"SELECT a FROM k");
  EXPECT_EQ(text(dataSet.PSGetTableName()), "other");
}

TEST_F(DAProvider, TheDefaultOrderFollowsOrderBy) {
  struct Case {
    const char16_t* orderBy;
    const char* fields;
    const char* descFields;
  };
  const Case cases[] = {
      {u"b DESC, 1", "b;id", "b"},
      {u"2, id desc, \"b\" DESC", "a;id;b", "id;b"},
      {u"k.a ASC, b", "a;b", ""},
      // A name that is no field and a position past the fields are skipped; DESC marks the
      // last name taken.
      {u"c DESC, 1 + 8, lower(b) DESC", "id;b", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.orderBy));
    dataSet.Close();
    setSQL(String(u"SELECT id, a, b FROM k ORDER BY ") + c.orderBy);
    dataSet.Open();
    std::unique_ptr<db::TIndexDef> order = dataSet.PSGetDefaultOrder();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(text(order->Fields), c.fields);
    EXPECT_EQ(text(order->DescFields), c.descFields);
  }
  dataSet.Close();
  setSQL(u"SELECT id, a FROM k");
  dataSet.Open();
  EXPECT_EQ(dataSet.PSGetDefaultOrder(), nullptr);
}

TEST_F(DAProvider, AStatementRunsWithNumberedPlaceholdersOnADataSetOfTheConnection) {
  db::TParams params;
  addParam(params, u"name", u"w");
  addParam(params, u"value", 4);
  std::unique_ptr<db::TDataSet> result;
  const Integer rows = dataSet.PSExecuteStatement(
      u"INSERT INTO k (b, a) VALUES (? /* ? */, ?) -- ?\n; -- '?'", &params, result);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cli("SELECT a, b FROM k WHERE id = 4"), "4|w");
  ASSERT_NE(result, nullptr);
  auto& target = static_cast<TCustomDADataSet&>(*result);
  EXPECT_EQ(text(target.SQL().Text()), "INSERT INTO k (b, a) VALUES (:1 /* ? */, :2) -- ?\r\n; -- '?'\r\n");
  ASSERT_EQ(target.Params().Count(), 2);
  EXPECT_EQ(text(target.Params()[0]->Name()), "1");
  EXPECT_EQ(target.Params()[1]->ParamType(), db::ptInput);

  // A statement with rows hands them out; a "?" in a string stays.
  addParam(params, u"extra", 0);
  const Integer selected = dataSet.PSExecuteStatement(u"SELECT b, '?' AS q FROM k WHERE b > ? ORDER BY a",
                                                      &params, &result);
  EXPECT_EQ(selected, -1);
  ASSERT_TRUE(result->Active());
  std::string rowsText;
  for (result->First(); !result->Eof(); result->Next())
    rowsText += text(result->Fields()[0]->AsString() + result->Fields()[1]->AsString()) + " ";
  EXPECT_EQ(rowsText, "x? y? z? ");
}

// Without a result the statement runs on the updater's custom update dataset, in the
// update transaction.
TEST_F(DAProvider, AStatementWithoutResultRunsOnTheUpdateDataSet) {
  db::TParams params;
  addParam(params, u"a", 7);
  addParam(params, u"id", 2);
  connection.Connect();
  dataSet.PSStartTransaction();
  EXPECT_EQ(dataSet.PSExecuteStatement(u"UPDATE k SET a = ? WHERE id = ?", &params), 1);
  dataSet.PSEndTransaction(false);
  EXPECT_EQ(cli("SELECT group_concat(a) FROM k"), "1,2,3");

  EXPECT_EQ(dataSet.PSExecuteStatement(u"UPDATE k SET a = ? WHERE id <> ?", &params, nullptr), 2);
  EXPECT_EQ(cli("SELECT group_concat(a) FROM k"), "7,2,7");
  auto* updater = static_cast<TDADataSetUpdater*>(dataSet.GetDataSetService()->Updater());
  auto* target = static_cast<TCustomDADataSet*>(updater->UpdateQuery());
  EXPECT_EQ(text(target->SQL().Text()), "UPDATE k SET a = :1 WHERE id <> :2\r\n");
  EXPECT_EQ(dataSet.PSExecuteStatement(u"UPDATE k SET b = ? || '?' WHERE id = ?", &params), 1);
  EXPECT_EQ(cli("SELECT b FROM k WHERE id = 2"), "7?");
}

TEST_F(DAProvider, TooFewParametersAreRefusedBeforeAnythingRuns) {
  db::TParams params;
  addParam(params, u"only", 7);
  std::unique_ptr<db::TDataSet> result;
  struct Case {
    const char16_t* sql;
    db::TParams* source;
    const char* message;
  };
  const Case cases[] = {
      {u"UPDATE k SET a = ? WHERE id = ?", &params, "Parameter '2' not found"},
      {u"DELETE FROM k WHERE id = ?", nullptr, "Parameter '1' not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.sql));
    EXPECT_EQ(messageOf([&] { dataSet.PSExecuteStatement(c.sql, c.source, result); }), c.message);
    EXPECT_EQ(result, nullptr);
  }
  EXPECT_EQ(cli("SELECT group_concat(a) FROM k"), "1,2,3");
  // A failing statement hands no dataset out.
  EXPECT_NE(messageOf([&] { dataSet.PSExecuteStatement(u"DELETE FROM missing WHERE id = ?", &params, result); }),
            "no error");
  EXPECT_EQ(result, nullptr);
}

TEST_F(DAProvider, KeyFieldsComeFromFlagsKeyFieldsOrTheRecordSet) {
  setSQL(u"SELECT id, a, b FROM k");
  dataSet.SetFetchRows(9);
  dataSet.SetFetchAll(true);
  dataSet.SetDebug(true);
  // Closed without descriptors: a quick run of the statement finds the key, and the
  // dataset is left as it was.
  EXPECT_EQ(text(dataSet.PSGetKeyFields()), "id");
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(dataSet.FetchRows(), 9);
  EXPECT_TRUE(dataSet.FetchAll());
  EXPECT_TRUE(dataSet.Debug());
  EXPECT_EQ(text(dataSet.FOldKeyFields), "id");

  // Open: the fields get pfInKey.
  dataSet.SQL().SetText(u"SELECT id, a, b FROM k");
  dataSet.Open();
  EXPECT_EQ(text(dataSet.PSGetKeyFields()), "id");
  EXPECT_TRUE(dataSet.FieldByName(u"id")->ProviderFlags().Contains(db::pfInKey));
  EXPECT_FALSE(dataSet.FieldByName(u"a")->ProviderFlags().Contains(db::pfInKey));
  // Flags set by the application win.
  dataSet.FieldByName(u"id")->SetProviderFlags({});
  dataSet.FieldByName(u"b")->SetProviderFlags({db::pfInKey});
  EXPECT_EQ(text(dataSet.PSGetKeyFields()), "b");
  dataSet.Close();

  setSQL(u"SELECT a, b FROM k");
  dataSet.SetKeyFields(u"a;b");
  EXPECT_EQ(text(dataSet.PSGetKeyFields()), "a;b");
  EXPECT_EQ(text(dataSet.FOldKeyFields), "a;b");
}

// Each open reads the keys of its statement once; a closed dataset answers from them
// without running anything.
TEST_F(DAProvider, EachOpenKeepsTheKeysOfItsStatement) {
  setSQL(u"SELECT id, a, b FROM k");
  dataSet.Open();
  EXPECT_EQ(text(dataSet.FOldKeyFields), "id");
  EXPECT_TRUE(dataSet.FieldByName(u"id")->ProviderFlags().Contains(db::pfInKey));
  dataSet.Close();
  provider()->Log.clear();
  EXPECT_EQ(text(dataSet.PSGetKeyFields()), "id");
  EXPECT_TRUE(provider()->Log.empty());

  // A reopen with other key fields forgets the keys of the last open.
  dataSet.SetKeyFields(u"a;b");
  dataSet.Open();
  EXPECT_EQ(text(dataSet.FOldKeyFields), "a;b");
  dataSet.Close();
  dataSet.SetKeyFields(u"");
  dataSet.Open();
  EXPECT_EQ(text(dataSet.FOldKeyFields), "id");
  dataSet.Close();

  // A statement of no table has no keys to read.
  setSQL(u"SELECT 1 AS one");
  provider()->Log.clear();
  dataSet.Open();
  EXPECT_TRUE(dataSet.FOldKeyFields.empty());
  EXPECT_EQ(provider()->Log.size(), 1u);
  dataSet.Close();

  // A quick open on behalf of a resolver lists each key once.
  setSQL(u"SELECT id, a FROM k");
  EXPECT_EQ(text(dataSet.PSGetKeyFields()), "id");
  EXPECT_FALSE(dataSet.Active());
}

// A quick open that fails restores what it changed and reports the failure; the key field
// search that needed it raises.
TEST_F(DAProvider, AFailingQuickOpenRestoresItsSettings) {
  setSQL(u"SELECT id FROM missing");
  dataSet.SetFetchRows(9);
  dataSet.SetFetchAll(true);
  dataSet.SetDebug(true);
  TCustomDADataSet::TQuickOpenInfo info;
  std::exception_ptr failure;
  EXPECT_NO_THROW(failure = dataSet.QuickOpen(info));
  EXPECT_NE(failure, nullptr);
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(dataSet.FetchRows(), 9);
  EXPECT_TRUE(dataSet.FetchAll());
  EXPECT_TRUE(dataSet.Debug());

  EXPECT_EQ(messageOf([&] { dataSet.AssignPSKeyFields(dataSet); }), "no such table: missing");
  EXPECT_EQ(messageOf([&] { dataSet.PSGetKeyFields(); }), "no such table: missing");
  EXPECT_EQ(dataSet.FetchRows(), 9);
  EXPECT_TRUE(dataSet.FOldKeyFields.empty());

  // A working statement: open with one row per fetch, then back to the old settings.
  setSQL(u"SELECT id, a FROM k");
  ASSERT_EQ(dataSet.QuickOpen(info), nullptr);
  EXPECT_TRUE(dataSet.Active());
  EXPECT_EQ(dataSet.FetchRows(), 1);
  EXPECT_FALSE(dataSet.FetchAll());
  EXPECT_FALSE(dataSet.Debug());
  dataSet.Restore(info);
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(dataSet.FetchRows(), 9);
  EXPECT_TRUE(dataSet.FetchAll());
  EXPECT_TRUE(dataSet.Debug());
  // An open dataset is left alone unless forced.
  dataSet.Open();
  EXPECT_EQ(dataSet.QuickOpen(info), nullptr);
  EXPECT_EQ(dataSet.FetchRows(), 9);
}

TEST_F(DAProvider, ParametersAreTakenByNameThenByPosition) {
  setSQL(u"SELECT id FROM k WHERE a = :a AND b = :b AND c > :c");
  db::TParams fewer;
  addParam(fewer, u"c", 0.5);
  addParam(fewer, u"other", 1);
  dataSet.PSSetParams(&fewer);
  EXPECT_EQ(dataSet.ParamByName(u"c")->AsFloat(), 0.5);
  // "other" has no namesake: it takes the second position, in place of "b".
  EXPECT_EQ(text(dataSet.Params()[1]->Name()), "other");
  EXPECT_EQ(dataSet.Params()[1]->AsInteger(), 1);
  EXPECT_TRUE(dataSet.ParamByName(u"a")->IsNull());

  db::TParams all;
  addParam(all, u"a", 2);
  addParam(all, u"b", u"y");
  addParam(all, u"c", 1.0);
  dataSet.PSSetParams(&all);
  EXPECT_EQ(dataSet.PSGetParams(), &dataSet.Params());
  ASSERT_EQ(dataSet.Params().Count(), 3);
  dataSet.Open();
  EXPECT_EQ(walk(), "2");
  db::TParams none;
  dataSet.PSSetParams(&none);
  EXPECT_EQ(dataSet.Params().Count(), 3);
}

TEST_F(DAProvider, TheResolversTransactionIsTheUpdateTransaction) {
  connection.Connect();
  dataSet.PSStartTransaction();
  EXPECT_TRUE(dataSet.PSInTransaction());
  std::unique_ptr<db::TDataSet> result;
  dataSet.PSExecuteStatement(u"DELETE FROM k", nullptr, result);
  dataSet.PSEndTransaction(false);
  EXPECT_FALSE(dataSet.PSInTransaction());
  EXPECT_EQ(cli("SELECT count(*) FROM k"), "3");

  dataSet.PSStartTransaction();
  dataSet.PSExecuteStatement(u"DELETE FROM k WHERE a = 1", nullptr, result);
  dataSet.PSEndTransaction(true);
  EXPECT_EQ(cli("SELECT count(*) FROM k"), "2");

  // Without AutoCommit the application runs the transaction, not the resolver.
  dataSet.SetAutoCommit(false);
  dataSet.PSStartTransaction();
  EXPECT_FALSE(dataSet.PSInTransaction());
}

TEST_F(DAProvider, ResetExecuteAndUpdateRecord) {
  setSQL(u"SELECT a FROM k ORDER BY a");
  dataSet.PSExecute();
  ASSERT_TRUE(dataSet.Active());
  dataSet.Last();
  cli("INSERT INTO k (a) VALUES (9)");
  dataSet.PSReset();
  EXPECT_EQ(walk(), "1\n2\n3\n9");
  dataSet.PSSetCommandText(u"");
  EXPECT_EQ(text(dataSet.SQL().Text()), "SELECT a FROM k ORDER BY a\r\n");
  dataSet.PSSetCommandText(u"SELECT b FROM k");
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(text(dataSet.SQL().Text()), "SELECT b FROM k\r\n");

  std::vector<db::TUpdateKind> kinds;
  db::TUpdateAction answer = db::uaApplied;
  dataSet.OnUpdateRecord = [&](db::TDataSet* Delta, db::TUpdateKind Kind, db::TUpdateAction& Action) {
    EXPECT_EQ(Delta, &dataSet);
    EXPECT_EQ(Action, db::uaFail);
    kinds.push_back(Kind);
    Action = answer;
  };
  EXPECT_TRUE(dataSet.PSUpdateRecord(db::ukInsert, &dataSet));
  answer = db::uaSkip;
  EXPECT_FALSE(dataSet.PSUpdateRecord(db::ukDelete, &dataSet));
  EXPECT_EQ(kinds, (std::vector<db::TUpdateKind>{db::ukInsert, db::ukDelete}));
}

}  // namespace
}  // namespace velmora::dac::testing
