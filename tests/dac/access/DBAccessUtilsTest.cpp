// Accessors to the components' protected wiring, the data source component and the
// statement-type captions.
#include "dac/access/DBAccessUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessMetaData.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/access/DBAccessUpdateSQL.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"

namespace velmora::dac::testing {
namespace {

std::string u8(const String& s) { return rtl::StringToUTF8(s); }

// The assertion's message, without where it failed.
std::string assertionOf(const std::function<void()>& action) {
  // Only failed assertions are turned into text. Any other exception passes through to GoogleTest
  // and fails the calling test.
  try {
    action();
  } catch (const rtl::EAssertionFailed& E) {
    const std::string text = u8(E.Message());
    // Cuts at the last " (", so a message may contain an earlier one. If there is none, rfind
    // returns npos and substr keeps the whole text.
    return text.substr(0, text.rfind(" ("));
  }
  return "no assertion";
}

// GoogleTest builds a new fixture for each test, so no state carries over. Members are destroyed
// in reverse order: the dataset and command go before the connection they point to, and the
// database goes last.
class DBAccessUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    connection.SetLoginPrompt(false);
    connection.SetServer(rtl::UTF8ToString(database.path()));
    // Both components share the one connection. Connect is not called here, so tests can look at
    // the wiring first and connect or open when they need to.
    sql.SetConnection(&connection);
    dataSet.SetConnection(&connection);
  }

  TempDatabase database;
  TSqliteDAConnection connection{nullptr};
  TSqliteDASQL sql{nullptr};
  TSqliteDADataSet dataSet{nullptr};
};

TEST_F(DBAccessUtils, SQLOfCommandsAndDataSetsOnly) {
  EXPECT_EQ(TDBAccessUtils::GetSQL(&sql), &sql.SQL());
  EXPECT_EQ(TDBAccessUtils::GetSQL(&dataSet), &dataSet.SQL());
  // The cast passes the dataset as a plain TComponent, so the connection has to be found from the
  // object's runtime class.
  EXPECT_EQ(TDBAccessUtils::UsedConnection(static_cast<rtl::TComponent*>(&dataSet)), &connection);
  // Unsupported objects are refused by assertion, not by a null result. The wording differs
  // between accessors and is compared exactly: here the bare class name, below "nil", "Obj is"
  // plus the class, or a full sentence.
  EXPECT_EQ(assertionOf([&] { TDBAccessUtils::GetSQL(&connection); }), "TSqliteDAConnection");
  EXPECT_EQ(assertionOf([&] { TDBAccessUtils::SetAutoCommit(nullptr, true); }), "nil");
  EXPECT_EQ(assertionOf([&] { TDBAccessUtils::GetLockDebug(&connection); }), "Obj is TSqliteDAConnection");
  EXPECT_EQ(assertionOf([&] { TDBAccessUtils::Open(&sql); }), "TDBAccessUtils.Open: Obj must be a dataset");
}

TEST_F(DBAccessUtils, SetSQLTextWithLockedMacrosKeepsThem) {
  sql.SQL().SetText(u"SELECT &a FROM t");
  ASSERT_EQ(sql.MacroCount(), 1);
  TDBAccessUtils::SetSQLText(&sql, u"SELECT &b, &c FROM t", false, true);
  // The last argument locks the macros during the change: the new text names b and c, yet the list
  // still holds only a.
  EXPECT_EQ(sql.MacroCount(), 1);
  EXPECT_NE(sql.FindMacro(u"a"), nullptr);
  // The lock is gone afterwards: the next change scans again.
  sql.SQL().SetText(u"SELECT &b, &c FROM t");
  // The text equals the one already stored under the lock, so the count going from 1 to 2 shows
  // that assigning it scans even when nothing differs.
  EXPECT_EQ(sql.MacroCount(), 2);

  // A dataset's text goes to its internal command.
  TDBAccessUtils::SetSQLText(&dataSet, u"SELECT :p", false, false);
  EXPECT_EQ(dataSet.ParamCount(), 1);
  EXPECT_EQ(u8(TDBAccessUtils::GetSQLText(&dataSet)), "SELECT :p");
  // Compares addresses: the accessor must hand out the dataset's own parameter list, not a copy.
  EXPECT_EQ(TDBAccessUtils::GetParams(&dataSet), &dataSet.Params());
}

TEST_F(DBAccessUtils, TransactionAccessors) {
  TDATransaction& transaction = *connection.UsedTransaction();
  EXPECT_EQ(TDBAccessUtils::GetMultiTransactionID(&transaction), 0);
  connection.Connect();
  transaction.StartTransaction();
  // SQLite has no distributed transactions: its identifier stays 0 while active too.
  EXPECT_EQ(TDBAccessUtils::GetMultiTransactionID(&transaction), 0);
  transaction.Rollback();
  EXPECT_EQ(TDBAccessUtils::GetConnection(&transaction, 0), &connection);
  // The transaction has one connection, at index 0. An index past the end gives null, not an
  // assertion.
  EXPECT_EQ(TDBAccessUtils::GetConnection(&transaction, 1), nullptr);
  EXPECT_EQ(TDBAccessUtils::GetDefaultTransaction(&connection), &transaction);
  // No default transaction was assigned to the connection, so this accessor gives null, while the
  // one above still returns the transaction in use.
  EXPECT_EQ(TDBAccessUtils::GetFDefaultTransaction(&connection), nullptr);
}

TEST_F(DBAccessUtils, DataSetWiringBeforeAndAfterOpen) {
  EXPECT_EQ(TDBAccessUtils::GetTablesInfo(&dataSet), nullptr);
  // Before opening there is no record set to ask, so the shared default object is returned. After
  // Open the same accessor returns the one belonging to the record set's command.
  EXPECT_EQ(&TDBAccessUtils::GetSQLInfo(&dataSet), &DefaultSQLInfo());
  database.cli("CREATE TABLE t (id INTEGER PRIMARY KEY)");
  dataSet.SQL().SetText(u"SELECT id FROM t");
  dataSet.Open();
  EXPECT_EQ(&TDBAccessUtils::GetSQLInfo(&dataSet), &dataSet.GetIRecordSet()->GetCommand()->SQLInfo());
  // An ASSERT, because the next line dereferences the result.
  ASSERT_NE(TDBAccessUtils::GetTablesInfo(&dataSet), nullptr);
  EXPECT_EQ(u8(TDBAccessUtils::GetTablesInfo(&dataSet)->Items(0)->TableName()), "t");
  TDBAccessUtils::SetUpdatingTable(&dataSet, u"t");
  EXPECT_EQ(u8(TDBAccessUtils::GetUpdatingTable(&dataSet)), "t");
}

TEST_F(DBAccessUtils, UpdateSQLIndexPrefersObjectThenComponentThenDataSet) {
  // These texts are never executed. Each only marks which object a statement was taken from.
  dataSet.SQLInsert().SetText(u"INSERT own");
  dataSet.SQLUpdate().SetText(u"UPDATE own");
  dataSet.SQLDelete().SetText(u"DELETE own");
  dataSet.SQLRecCount().SetText(u"COUNT own");
  EXPECT_EQ(TDBAccessUtils::GetUpdateSQLIndex(&dataSet, stInsert), &dataSet.SQLInsert());

  TCustomDAUpdateSQL updateSQL(nullptr);
  TSqliteDASQL modifier(nullptr);
  updateSQL.InsertSQL().SetText(u"INSERT component");
  updateSQL.ModifySQL().SetText(u"UPDATE component");
  // The modify object takes precedence over the component's own update text, which is why stUpdate
  // finds no statement list below.
  updateSQL.SetModifyObject(&modifier);
  dataSet.SetUpdateObject(&updateSQL);

  const struct {
    TStatementType type;
    const char* expected;  // the statement found, or "nil"
  } cases[] = {
      {stUpdate, "nil"},  // the object runs although the component has a statement too
      {stInsert, "INSERT component"},
      {stDelete, "DELETE own"},  // the component's statement is empty
      {stRecCount, "COUNT own"},  // the component keeps none of this type
      {stCustom, "nil"},          // nor does the dataset
  };
  for (const auto& c : cases) {
    rtl::TStrings* found = TDBAccessUtils::GetUpdateSQLIndex(&dataSet, c.type);
    EXPECT_EQ(found == nullptr ? std::string("nil") : u8(found->Strings(0)), c.expected)
        << "statement type " << c.type;
  }
  // The dataset belongs to the fixture and outlives the local update component, so it is detached
  // before that goes out of scope.
  dataSet.SetUpdateObject(nullptr);
}

// The updater's update query is the component its last statement ran on: its own command
// with the generated text, or the update object that replaces it.
TEST_F(DBAccessUtils, UpdateQueryIsWhereTheLastStatementRan) {
  database.cli("CREATE TABLE p (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO p VALUES (1, \"ann\"), (2, \"bob\")");
  dataSet.SQL().SetText(u"SELECT id, name FROM p");
  dataSet.SetKeyFields(u"id");
  dataSet.Open();
  ASSERT_NE(TDBAccessUtils::GetUpdater(&dataSet), nullptr);
  // ASSERT_TRUE needs a function returning void, and on failure it leaves only this lambda, not
  // the test. Post is the step that runs the update statement.
  auto rename = [&](int id, const String& name) {
    ASSERT_TRUE(dataSet.Locate(u"id", id, {}));
    dataSet.Edit();
    dataSet.FieldByName(u"name")->SetAsString(name);
    dataSet.Post();
  };
  rename(1, u"ada");
  rtl::TComponent* generated = TDBAccessUtils::GetUpdateQuery(&dataSet);
  ASSERT_NE(generated, nullptr);
  // Only the first line of the generated text is compared; it ends after the table name.
  EXPECT_EQ(u8(TDBAccessUtils::GetSQL(generated)->Strings(0)), "UPDATE p");

  TCustomDAUpdateSQL updateSQL(nullptr);
  TSqliteDASQL modifier(nullptr);
  modifier.SetConnection(&connection);
  // The upper() call marks the row written by this command: "bea" is stored as "BEA", while "ada"
  // from the generated statement stays in lower case.
  modifier.SQL().SetText(u"UPDATE p SET name = upper(:name) WHERE id = :OLD_id");
  updateSQL.SetModifyObject(&modifier);
  dataSet.SetUpdateObject(&updateSQL);
  rename(2, u"bea");
  EXPECT_EQ(TDBAccessUtils::GetUpdateQuery(&dataSet), &modifier);
  EXPECT_EQ(database.cli("SELECT name FROM p ORDER BY id"), "ada\nBEA");
  dataSet.SetUpdateObject(nullptr);
}

// Components made in the designer know it until a form has been loaded into them.
TEST_F(DBAccessUtils, DesignCreateSetInTheDesignerClearedByLoading) {
  TSqliteDAConnection designer(nullptr);
  // The owner must be switched to design mode before the components below are created, as they
  // pick the state up from it. It also owns them, so they are not deleted here.
  TDBAccessUtils::SetDesigning(&designer, true, true);
  auto* command = new TSqliteDASQL(&designer);
  auto* updateSQL = new TCustomDAUpdateSQL(&designer);
  auto* metaData = new TDAMetaData(&designer);
  auto* source = new TCRDataSource(&designer);
  auto* transaction = new TSqliteDATransaction(&designer);
  auto* query = new TSqliteDADataSet(&designer);
  // Each lambda calls the accessor with the component's concrete type, which the base pointer kept
  // for Loaded would lose.
  const struct {
    const char* name;
    rtl::TComponent* component;
    std::function<bool()> designCreate;
  } cases[] = {
      {"command", command, [&] { return TDBAccessUtils::GetDesignCreate(command); }},
      {"update SQL", updateSQL, [&] { return TDBAccessUtils::GetDesignCreate(updateSQL); }},
      {"metadata", metaData, [&] { return TDBAccessUtils::GetDesignCreate(metaData); }},
      {"data source", source, [&] { return TDBAccessUtils::GetDesignCreate(source); }},
      {"transaction", transaction, [&] { return TDBAccessUtils::GetDesignCreate(transaction); }},
      {"dataset", query, [&] { return TDBAccessUtils::GetDesignCreate(query); }},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.designCreate()) << c.name;
    c.component->Loaded();
    EXPECT_FALSE(c.designCreate()) << c.name;
  }
  // At run time nothing is flagged.
  EXPECT_FALSE(TDBAccessUtils::GetDesignCreate(&sql));

  // Switching back reaches the owned components unless told otherwise.
  TDBAccessUtils::SetDesigning(&designer, false, false);
  // Loaded cleared the design-create flag but not the designing state, so the two are independent.
  // With the last argument false, only the connection itself is switched.
  EXPECT_TRUE(command->ComponentState().Contains(rtl::csDesigning));
  TDBAccessUtils::SetDesigning(&designer, false, true);
  EXPECT_FALSE(command->ComponentState().Contains(rtl::csDesigning));
  // Metadata can carry the design-create flag, yet it is not accepted as the object to switch.
  EXPECT_EQ(assertionOf([&] { TDBAccessUtils::SetDesigning(metaData, true, false); }), "TDAMetaData");
}

TEST(CRDataSource, AssignCopiesDataSetAutoEditAndEnabled) {
  TSqliteDADataSet dataSet(nullptr);
  TCRDataSource source(nullptr);
  source.SetDataSet(&dataSet);
  source.SetAutoEdit(false);
  source.SetEnabled(false);
  // The target is the base class, so the copy must also work from the derived source to a plain
  // data source.
  db::TDataSource target(nullptr);
  target.Assign(&source);
  EXPECT_EQ(target.DataSet(), &dataSet);
  EXPECT_FALSE(target.AutoEdit());
  EXPECT_FALSE(target.Enabled());
  EXPECT_FALSE(source.DesignCreate());
  TDAMetaData other(nullptr);
  // Assigning to an unrelated class must throw instead of silently copying nothing.
  EXPECT_THROW(other.Assign(&source), rtl::Exception);
}

TEST(StatementTypeCaptions, OnePerStatementType) {
  std::string all;
  // Walks the enumerators by value, both ends included, so a type added between them changes the
  // expected string.
  for (int type = stQuery; type <= stRecCount; ++type)
    all += u8(StatementTypeCaption(static_cast<TStatementType>(type))) + "|";
  // The five bars after "Refresh" are its own and those of four types with an empty caption, which
  // makes eleven types in all.
  EXPECT_EQ(all, "Select|Insert|Update|Delete|Lock|Refresh|||||Record count|");
}

}  // namespace
}  // namespace velmora::dac::testing
