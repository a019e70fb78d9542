// The metadata component over the SQLite test provider: closing on changes, the connection
// taken only around the open, disconnected mode, the key list a dataset asks for, and a
// form description holding it with a data source.
#include "dac/access/DBAccessMetaData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSetService.h"
#include "dac/access/DBAccessUtils.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"

namespace velmora::dac::testing {
namespace {

std::string u8(const String& s) { return rtl::StringToUTF8(s); }

// A form storing every component it owns.
class TSchemaForm : public rtl::TComponent {
  VELMORA_CLASS(TSchemaForm, rtl::TComponent)

 public:
  explicit TSchemaForm(rtl::TComponent* Owner) : rtl::TComponent(Owner) {}
  void GetChildren(const rtl::TGetChildProc& Proc, rtl::TComponent*) override {
    for (int i = 0; i < ComponentCount(); ++i) Proc(Components(i));
  }
};
using FormPtr = std::unique_ptr<rtl::TComponent, rtl::FreeObject>;

// The three tables differ in their keys: t has a primary key and a unique index over (b, a), uniq
// has only a unique column, loose has neither. The members are destroyed in reverse order, so the
// dataset goes before its connection and the connection before the database file. SetUp doesn't
// connect; opening the dataset does.
class DAMetaData : public ::testing::Test {
 protected:
  void SetUp() override {
    database.cli("CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER, b TEXT, UNIQUE (b, a))");
    database.cli("CREATE TABLE loose (v TEXT)");
    database.cli("CREATE TABLE uniq (x INTEGER, y INTEGER UNIQUE)");
    connection.SetLoginPrompt(false);
    connection.SetServer(rtl::UTF8ToString(database.path()));
    metaData.SetConnection(&connection);
    metaData.SetMetaDataKind(u"tables");
  }

  std::vector<std::string> column(const char16_t* name) {
    std::vector<std::string> values;
    // Moves the dataset's cursor and leaves it at the end, so the rows come in the dataset's
    // current order.
    for (metaData.First(); !metaData.Eof(); metaData.Next()) values.push_back(u8(metaData.FieldByName(name)->AsString()));
    return values;
  }

  // A connect count left raised keeps a disconnected-mode connection open after this.
  bool countKept() {
    // With nothing held, the count goes 0, 1, 0 and the connection closes. With one connect left
    // over it goes 1, 2, 1 and stays open.
    connection.InternalConnect();
    connection.InternalDisconnect();
    return !connection.Connected();
  }

  TempDatabase database;
  TSqliteDAConnection connection{nullptr};
  TDAMetaData metaData{nullptr};
};

TEST_F(DAMetaData, ChangesCloseTheDataSet) {
  metaData.Open();
  EXPECT_EQ(column(u"TABLE_NAME"), (std::vector<std::string>{"loose", "t", "uniq"}));
  // Setting the same kind or the same connection again is no change and keeps the dataset open.
  metaData.SetMetaDataKind(u"tables");
  metaData.SetConnection(&connection);
  EXPECT_TRUE(metaData.Active());
  // The restriction list is edited directly, without a setter, and still has to close the dataset.
  metaData.Restrictions().Add(u"TABLE_NAME=t");
  EXPECT_FALSE(metaData.Active());
  metaData.Open();
  EXPECT_EQ(column(u"TABLE_NAME"), (std::vector<std::string>{"t"}));
  // The restriction TABLE_NAME=t outlives the change of kind, so the next open lists the columns
  // of t alone.
  metaData.SetMetaDataKind(u"columns");
  EXPECT_FALSE(metaData.Active());
  metaData.Open();
  EXPECT_EQ(column(u"COLUMN_NAME"), (std::vector<std::string>{"id", "a", "b"}));

  rtl::TStringList list;
  // The leading blank and the capital letter are deliberate: the kind is found despite both.
  metaData.GetRestrictions(list, u" Columns");
  EXPECT_EQ(u8(list.CommaText()), "TABLE_CATALOG,TABLE_SCHEMA,TABLE_NAME,COLUMN_NAME");
  metaData.GetMetaDataKinds(list);
  EXPECT_EQ(list.Count(), 10);
}

TEST_F(DAMetaData, AFailedOpenGivesTheConnectionBack) {
  connection.Options().SetDisconnectedMode(true);
  // Operations are recorded only with LocalFailover on. Without it, the pop below would return
  // clUnknown even if the failed open had left its operation on the stack.
  connection.Options().SetLocalFailover(true);
  metaData.SetMetaDataKind(u"nonsense");
  EXPECT_THROW(metaData.Open(), rtl::Exception);
  EXPECT_FALSE(metaData.Active());
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(connection.PopOperation(), clUnknown);
  EXPECT_TRUE(countKept());

  TDAMetaData alone(nullptr);
  try {
    alone.Open();
    ADD_FAILURE() << "opened";
  } catch (const db::EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Connection is not defined");
  }
}

TEST_F(DAMetaData, RowsStayReadableInDisconnectedMode) {
  connection.Options().SetDisconnectedMode(true);
  metaData.Open();
  // The open's connect was its only user: the connection has closed again.
  EXPECT_FALSE(connection.Connected());
  EXPECT_TRUE(metaData.Active());
  EXPECT_EQ(column(u"TABLE_NAME"), (std::vector<std::string>{"loose", "t", "uniq"}));

  // An explicit disconnect outside disconnected mode closes the dataset, unlike the automatic
  // closing above, which left its rows readable.
  connection.Options().SetDisconnectedMode(false);
  connection.Connect();
  connection.Disconnect();
  EXPECT_FALSE(metaData.Active());
}

TEST_F(DAMetaData, ADataSetAsksForTheKeyOfTheFirstUniqueIndex) {
  TSqliteDADataSet dataSet(nullptr);
  dataSet.SetConnection(&connection);
  struct Case {
    const char16_t* table;
    const char16_t* index;
    const char* keys;
  };
  // For t the primary key wins over the unique index, a table without either gives an empty list,
  // and a name qualified by its schema finds the same table.
  const Case cases[] = {
      {u"t", u"", "id"},
      {u"uniq", u"", "y"},
      {u"loose", u"", ""},
      {u"main.t", u"", "id"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(u8(dataSet.GetDataSetService()->GetDBKeyList(c.table, c.index)), c.keys) << u8(c.table);
  // SQLite itself names the index behind a UNIQUE constraint, so the name is looked up; origin 'u'
  // leaves out other indexes. The key comes in index order, b;a, although the table declares a
  // first.
  const std::string unique = database.cli("SELECT name FROM pragma_index_list('t') WHERE origin = 'u'");
  EXPECT_EQ(u8(dataSet.GetDataSetService()->GetDBKeyList(u"t", rtl::UTF8ToString(unique))), "b;a");
}

TEST_F(DAMetaData, AFormKeepsTheKindRestrictionsOrderAndItsDataSource) {
  rtl::RegisterClasses({&TSchemaForm::StaticClass(), &TSqliteDAConnection::StaticClass(),
                        &TDAMetaData::StaticClass(), &TCRDataSource::StaticClass()});
  FormPtr form(new TSchemaForm(nullptr));
  form->SetName(u"Schema");
  // The form owns this component and the ones below, so they are freed with it and it can hand
  // them to the writer.
  auto* stored = new TSqliteDAConnection(form.get());
  stored->SetName(u"Connection1");
  stored->SetLoginPrompt(false);
  stored->SetServer(rtl::UTF8ToString(database.path()));
  auto* columns = new TDAMetaData(form.get());
  columns->SetName(u"Columns1");
  columns->SetConnection(stored);
  columns->SetMetaDataKind(u"columns");
  columns->Restrictions().Add(u"TABLE_NAME=t");
  columns->SetIndexFieldNames(u"COLUMN_NAME");
  auto* source = new TCRDataSource(form.get());
  source->SetName(u"Source1");
  source->SetDataSet(columns);
  source->SetAutoEdit(false);
  const std::string description = rtl::TWriter().WriteRootComponent(form.get());

  const FormPtr read(rtl::TReader(description).ReadRootComponent(nullptr));
  // Writing the copy again must give the same text, which catches any stored property that was
  // lost or changed on reading.
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(read.get()), description);
  // This local hides the fixture's connection: the copy has to refer to the connection read with
  // it, not to the one it was written from.
  auto* connection = dynamic_cast<TSqliteDAConnection*>(read->FindComponent(u"Connection1"));
  auto* copy = dynamic_cast<TDAMetaData*>(read->FindComponent(u"Columns1"));
  auto* copySource = dynamic_cast<TCRDataSource*>(read->FindComponent(u"Source1"));
  ASSERT_NE(copy, nullptr) << description;
  ASSERT_NE(copySource, nullptr) << description;
  EXPECT_EQ(copy->Connection(), connection);
  EXPECT_EQ(copySource->DataSet(), copy);
  EXPECT_FALSE(copySource->AutoEdit());
  EXPECT_TRUE(copySource->Enabled());
  EXPECT_FALSE(TDBAccessUtils::GetDesignCreate(copy));

  // The stored kind, restriction and order give the columns of t by name.
  copy->Open();
  std::vector<std::string> names;
  for (copy->First(); !copy->Eof(); copy->Next()) names.push_back(u8(copy->FieldByName(u"COLUMN_NAME")->AsString()));
  // The names are sorted by COLUMN_NAME. Without the stored order they would come in table order:
  // id, a, b.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "id"}));
}

}  // namespace
}  // namespace velmora::dac::testing
