// Parameter transfer between the command component and the provider's descriptors: sizes,
// dates, matching by name or position, output values and line ends, seen in the
// descriptors and in what SQLite stored.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {
namespace {

using namespace velmora::db;
using rtl::Variant;

// Members are destroyed in reverse order: command, connection, then database. Keep this order, so
// that each goes before what it uses.
class DAParamTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    connection.SetLoginPrompt(false);
    connection.SetServer(rtl::UTF8ToString(database.path()));
    sql.SetConnection(&connection);
  }

  TParamDescs& descs() { return sql.GetICommand()->Params(); }

  TempDatabase database;
  TSqliteDAConnection connection{nullptr};
  TSqliteDASQL sql{nullptr};
};

// The empty string gets a descriptor size of 1, not 0, though the stored text has length 0.
// SetAsDate drops the time of day, so 45356.75 is stored as 45356.0.
TEST_F(DAParamTransfer, InputSizesAndWholeDays) {
  database.cli("CREATE TABLE t (a TEXT, b TEXT, c BLOB, d REAL)");
  sql.SQL().SetText(u"INSERT INTO t (a, b, c, d) VALUES (:a, :b, :c, :d)");
  for (int i = 0; i < sql.ParamCount(); ++i) sql.Params()[i]->SetParamType(ptInput);
  sql.ParamByName(u"a")->SetAsString(u"abc");
  sql.ParamByName(u"b")->SetAsString(u"");
  sql.ParamByName(u"c")->SetAsBytes(rtl::TBytes(10, 7));
  sql.ParamByName(u"d")->SetAsDate(45356.75);
  sql.Execute();
  ASSERT_EQ(descs().Count(), 4);
  EXPECT_EQ(descs()[0]->GetSize(), 3);
  EXPECT_EQ(descs()[1]->GetSize(), 1);
  EXPECT_EQ(descs()[2]->GetSize(), 10);
  EXPECT_EQ(descs()[3]->GetValue().VarType(), rtl::varDouble);
  EXPECT_EQ(database.cli("SELECT a, length(b), d FROM t"), "abc|0|45356.0");
}

TEST_F(DAParamTransfer, UserParametersMatchByNameOthersByPosition) {
  database.cli("CREATE TABLE t (a INTEGER, b INTEGER)");
  sql.SQL().SetText(u"INSERT INTO t (a, b) VALUES (:a, :b)");
  // Leaves one parameter for a statement that names two. With ctUsers they are matched by name: b
  // finds its 2, and a, which has no parameter, is sent as NULL instead of taking the value meant
  // for b.
  auto onlyB = [&] {
    sql.Params().Clear();
    sql.Params().CreateParam(ftInteger, u"b", ptInput)->SetAsInteger(2);
  };
  onlyB();
  sql.Params().SetParamsChangeType(ctUsers);
  sql.Execute();
  ASSERT_EQ(descs().Count(), 2);
  EXPECT_EQ(descs()[0]->GetName(), u"a");
  EXPECT_TRUE(descs()[0]->GetNull());
  EXPECT_EQ(descs()[1]->GetValue().AsInteger(), 2);
  EXPECT_EQ(database.cli("SELECT quote(a), b FROM t"), "NULL|2");
  // Executing sets the mode back, so ctUsers holds for one run and the next Prepare goes by
  // position: one parameter, one descriptor.
  EXPECT_EQ(sql.Params().ParamsChangeType(), ctGenerated);

  sql.Prepare();  // by position now: the surplus descriptor goes
  ASSERT_EQ(descs().Count(), 1);
  EXPECT_EQ(descs()[0]->GetName(), u"b");
  sql.UnPrepare();
}

// Stands for a server writing output values while the statement runs: every descriptor
// receives 42.
void writeOutputs(sqlite3_context* Context, int, sqlite3_value**) {
  // Runs inside the execution and reaches the descriptors through the user-data pointer given at
  // registration. Its result 0 leaves the stored sum equal to :i.
  auto* command = static_cast<TCRCommand*>(sqlite3_user_data(Context));
  for (int i = 0; i < command->Params().Count(); ++i) command->Params()[i]->SetValue(Variant(42));
  sqlite3_result_int(Context, 0);
}

TEST_F(DAParamTransfer, OutputValuesComeBackOnlyToParametersThatAreNotInputOnly) {
  database.cli("CREATE TABLE t (a INTEGER)");
  // The row is stored only if :o, :io or :u reaches SQLite as NULL, although all three are set to
  // 1 below. The expected row therefore shows that not every value set on a parameter is sent.
  sql.SQL().SetText(u"INSERT INTO t (a) SELECT :i + write_outputs() WHERE :o IS NULL OR :io IS NULL OR :u IS NULL");
  connection.Connect();
  // SQLite ties a function to one open handle, so the connection is opened first and has to stay
  // open until Execute.
  ASSERT_EQ(sqlite3_create_function(static_cast<TSqliteConnection*>(connection.GetIConnection())->Handle(),
                                    "write_outputs", 0, SQLITE_UTF8, sql.GetICommand(), &writeOutputs, nullptr, nullptr),
            SQLITE_OK);
  const std::vector<std::pair<const char16_t*, TParamType>> params = {
      {u"i", ptInput}, {u"o", ptOutput}, {u"io", ptInputOutput}, {u"u", ptUnknown}};
  for (const auto& [name, type] : params) {
    sql.ParamByName(name)->SetParamType(type);
    sql.ParamByName(name)->SetAsInteger(1);
  }
  sql.Execute();
  EXPECT_EQ(database.cli("SELECT a FROM t"), "1");
  EXPECT_EQ(sql.ParamByName(u"i")->AsInteger(), 1);
  EXPECT_EQ(sql.ParamByName(u"o")->AsInteger(), 42);
  EXPECT_EQ(sql.ParamByName(u"io")->AsInteger(), 42);
  EXPECT_EQ(sql.ParamByName(u"u")->AsInteger(), 42);
}

TEST_F(DAParamTransfer, MemoLineEndsTravelAsLineFeedsAndComeBackAsPairs) {
  database.cli("CREATE TABLE t (note TEXT)");
  connection.SetConvertEOL(true);
  sql.SQL().SetText(u"INSERT INTO t (note) VALUES (:note)");
  sql.ParamByName(u"note")->SetAsMemo(u"a\r\nb\r\n");
  sql.Execute();
  // One line feed per line is stored, while the parameter itself still reads as \r\n pairs after
  // the run.
  EXPECT_EQ(database.cli("SELECT hex(note) FROM t"), "610A620A");
  EXPECT_EQ(sql.ParamByName(u"note")->AsString(), u"a\r\nb\r\n");

  connection.SetConvertEOL(false);
  // The same parameter value goes out again, this time unconverted, and becomes row 2.
  sql.Execute();
  EXPECT_EQ(database.cli("SELECT hex(note) FROM t WHERE rowid = 2"), "610D0A620D0A");
}

}  // namespace
}  // namespace velmora::dac::testing
