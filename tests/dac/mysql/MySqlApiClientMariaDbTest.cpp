/*
 * Compares two ways of talking to one MariaDB server: the native protocol stack and the MySQL
 * client library. The fixture opens one connection of each kind; tables are filled mostly over the
 * native one and read back over the library one, as text rows or as prepared, bound rows. Expected
 * values come from the native results, from the separate command-line style helper clientLines, or
 * from literals. Tables are created with CREATE OR REPLACE where the statement is shown, so a
 * rerun starts from fresh data.
 */
#include "dac/mysql/MySqlApiClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dac/core/MemData.h"
#include "dac/mysql/MySqlClasses.h"
#include "dac/mysql/MySqlCommand.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/dac/mysql/MySqlTypesTable.h"

namespace velmora::dac {
namespace {

using velmora::testing::MariaDbSettings;
using namespace testserver;
using namespace typestable;

// Holds both sessions for the length of a test. Record sets are locals of the tests and keep
// working on these connections, so they must be gone before the fixture is destroyed.
class MySqlApiClientMariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    settings_ = found;
    native_ = connect(true);
    client_ = connect(false);
  }

  // True for direct selects the native stack, false the client library. The Unicode property is
  // set ahead of Connect, so the session starts with it.
  std::unique_ptr<TMySQLConnection> connect(bool direct) {
    auto connection = std::make_unique<TMySQLConnection>();
    configure(*connection, settings_, direct);
    connection->SetProp(prUseUnicode, true);
    connection->Connect(String());
    return connection;
  }

  // Returns an opened record set with all rows fetched. Prepare has to come after SetSQL and
  // before Open; with it the rows arrive as bound values, without it as text.
  std::unique_ptr<TMySQLRecordSet> open(TMySQLConnection& connection, const std::string& sql, bool prepared) {
    auto recordSet = std::make_unique<TMySQLRecordSet>();
    recordSet->SetConnection(&connection);
    recordSet->SetProp(prFetchAll, true);
    recordSet->SetSQL(u16(sql));
    if (prepared) recordSet->Prepare();
    recordSet->Open();
    return recordSet;
  }

  MariaDbSettings settings_;
  std::unique_ptr<TMySQLConnection> native_;
  std::unique_ptr<TMySQLConnection> client_;
};

TEST_F(MySqlApiClientMariaDb, ConnectsThroughTheLibrary) {
  EXPECT_EQ(client_->MySQLAPI(), &MySQLAPIClient());
  // Only the major version is compared, so any 10.x library passes.
  EXPECT_EQ(client_->GetClientVersion().substr(0, 3), u"10.");
  EXPECT_EQ(firstValue(*client_, "SELECT CONNECTION_ID()"), std::to_string(client_->GetThreadId()));
  // The library's session is the one the server lists for this client.
  EXPECT_EQ(clientLines(settings_, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                       std::to_string(client_->GetThreadId()) + ";"),
            std::vector<std::string>{"1"});

  // The HTTP tunnel is the native stack's alone.
  TMySQLConnection http;
  // Configured for the library first, then switched to HTTP, so Connect must fail and leave
  // neither a connected state nor a handle behind.
  configure(http, settings_, false);
  http.SetProp(prProtocol, static_cast<Integer>(mpHttp));
  try {
    http.Connect(String());
    ADD_FAILURE() << "an HTTP tunnel through the client library";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Wrong protocol");
  }
  EXPECT_FALSE(http.GetConnected());
  EXPECT_EQ(http.MySQL(), nullptr);
}

TEST_F(MySqlApiClientMariaDb, ColumnTypesGiveTheNativeDescriptorsAndValues) {
  createTypesTable([this](const std::string& sql) { native_->ExecuteDirect(u16(sql)); });
  {
    SCOPED_TRACE("text rows");
    expectColumns(*open(*client_, kTypesSelect, false));
  }
  // Prepared: the library's bound values converted, against the native stack's text rows.
  auto native = open(*native_, kTypesSelect, false);
  auto bound = open(*client_, kTypesSelect, true);
  // Without this check, a silent fall back to text rows would let the comparison below pass
  // without testing bound values.
  ASSERT_TRUE(bound->Command()->GetPrepared());
  // The loop indexes both field lists by the native count, so a mismatch has to stop the test
  // here.
  ASSERT_EQ(bound->Fields().Count(), native->Fields().Count());
  const auto nativeValues = rowValues(*native);
  const auto boundValues = rowValues(*bound);
  for (Integer i = 0; i < native->Fields().Count(); ++i) {
    SCOPED_TRACE(u8(native->Fields()[i]->Name()));
    EXPECT_EQ(bound->Fields()[i]->DataType(), native->Fields()[i]->DataType());
    EXPECT_EQ(show(boundValues[static_cast<std::size_t>(i)], bound->Fields()[i]->DataType()),
              show(nativeValues[static_cast<std::size_t>(i)], native->Fields()[i]->DataType()));
  }
}

TEST_F(MySqlApiClientMariaDb, PreparedRowsLongerThanASlotAndSkippedRows) {
  native_->ExecuteDirect(u"CREATE OR REPLACE TABLE client_long (id INT, b LONGBLOB, t TEXT)");
  // Three pieces of the record store's blob size and a text of multi-byte characters.
  native_->ExecuteDirect(u"INSERT INTO client_long VALUES (1, REPEAT('ab', 100000), REPEAT('\u0219', 3000)), "
                         u"(2, NULL, ''), (3, x'00', 'x')");
  const char* const select = "SELECT id, b, t FROM client_long ORDER BY id";
  auto native = open(*native_, select, false);
  auto bound = open(*client_, select, true);
  // Row 0 has the long values, row 1 a NULL blob and an empty text, row 2 a single zero byte, so
  // leftovers from a longer row would show up in the shorter ones.
  for (Integer row = 0; row < 3; ++row) {
    const auto expected = rowValues(*native, row);
    const auto values = rowValues(*bound, row);
    for (std::size_t column = 0; column < 3; ++column) {
      const Word type = native->Fields()[static_cast<Integer>(column)]->DataType();
      EXPECT_EQ(show(values[column], type), show(expected[column], type)) << row << " " << column;
    }
  }
  // The long values arrived whole.
  const auto first = rowValues(*bound, 0);
  // REPEAT('ab', 100000) is 200000 bytes; shown at two characters a byte plus two more, that makes
  // 400002.
  EXPECT_EQ(show(first[1], dtBlob).size(), 2u + 200000 * 2);
  // U+0219 takes two bytes in UTF-8, so 6000 bytes must come back as 3000 characters.
  EXPECT_EQ(first[2].AsString(), String(3000, u'\u0219'));

  // A result closed after its first block skips the other rows without touching the records.
  auto partial = std::make_unique<TMySQLRecordSet>();
  // Built by hand because open() asks for all rows, while this case needs a result that is still
  // partly unread when it closes.
  partial->SetConnection(client_.get());
  partial->SetProp(prFetchRows, 1);
  partial->SetSQL(u"SELECT id, b, t FROM client_long ORDER BY id");
  partial->Prepare();
  partial->Open();
  EXPECT_EQ(show(rowValues(*partial, 0)[0], dtInt32), "1");
  partial->Close();
  // Runs on the same connection: rows left pending from the closed result would keep the library
  // from accepting another statement.
  EXPECT_EQ(firstValue(*client_, "SELECT COUNT(*) FROM client_long"), "3");
}

// TIME beyond a day and below zero goes through the library's time structure both ways.
TEST_F(MySqlApiClientMariaDb, TimesBeyondADayBothWays) {
  native_->ExecuteDirect(u"CREATE OR REPLACE TABLE client_time (id INT, t TIME)");
  TMySQLCommand insert;
  insert.SetConnection(client_.get());
  insert.SetSQL(u"INSERT INTO client_time VALUES (:id, :t)");
  insert.Params()[0]->SetDataType(dtInt32);
  insert.Params()[1]->SetDataType(dtTime);
  insert.Prepare();
  // Values are fractions of a day, so 26 hours is 26/24, about 1.083, and minus one and a half
  // hours is -0.0625. The first case is the lower limit of the TIME type.
  const struct {
    int id;
    double value;
    const char* text;
  } cases[] = {
      {1, -(838.0 + 59.0 / 60 + 59.0 / 3600) / 24, "-838:59:59"},
      {2, 26.0 / 24, "26:00:00"},
      {3, -1.5 / 24, "-01:30:00"},
  };
  // One prepared statement serves all three rows; only the parameter values change between
  // executions.
  for (const auto& c : cases) {
    insert.Params()[0]->SetValue(c.id);
    insert.Params()[1]->SetValue(rtl::Variant::FromDate(c.value));
    insert.Execute();
  }
  insert.Unprepare();
  // Reading the stored text outside the library connection checks the write alone, so opposite
  // errors in writing and reading cannot cancel out.
  EXPECT_EQ(clientLines(settings_, "SELECT t FROM client_time ORDER BY id;"),
            (std::vector<std::string>{"-838:59:59", "26:00:00", "-01:30:00"}));

  auto bound = open(*client_, "SELECT t FROM client_time ORDER BY id", true);
  // The display form adds milliseconds and leaves the hour unpadded, hence -1:30 here against
  // -01:30 from the server.
  const char* const expected[] = {"-838:59:59.000", "26:00:00.000", "-1:30:00.000"};
  for (Integer row = 0; row < 3; ++row)
    EXPECT_EQ(show(rowValues(*bound, row)[0], dtTime), expected[row]) << row;
}

}  // namespace
}  // namespace velmora::dac
