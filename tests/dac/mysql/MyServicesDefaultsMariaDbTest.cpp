// Default expressions of a MySQL query's fields, from the server's column catalog.
#include "dac/mysql/MyServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/mysql/MyAccess.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/support/MariaDb.h"

namespace velmora::dac {
namespace {

using testserver::clientLines;

class MyDataSetDefaultsMariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    clientLines(found,
                "SET SESSION sql_mode = '';\n"
                "CREATE OR REPLACE TABLE dv (id INT PRIMARY KEY, ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"
                " ts3 DATETIME(3) DEFAULT CURRENT_TIMESTAMP(3), n INT DEFAULT 5,"
                " z DATETIME DEFAULT '0000-00-00 00:00:00', d DATE DEFAULT '2026-01-02', t TIME DEFAULT '-12:30:00',"
                " dt DATETIME DEFAULT '2026-01-02 03:04:05', s VARCHAR(10) DEFAULT 'it''s',"
                " word VARCHAR(20) DEFAULT 'current_timestamp', nul VARCHAR(5) DEFAULT NULL,"
                " b BINARY(4) DEFAULT 'ab', plain INT);\n");
    testserver::configureComponent(connection_, found, u"velmora_test");
    query_.SetConnection(&connection_);
  }

  TMyConnection connection_{nullptr};
  TMyQuery query_{nullptr};
};

TEST_F(MyDataSetDefaultsMariaDb, FieldsTakeTheCatalogDefaults) {
  struct Case {
    const char16_t* field;
    const char16_t* expression;
  };
  const Case cases[] = {
      {u"id", u""},
      {u"ts", u"CURRENT_TIMESTAMP"},
      {u"ts3", u"CURRENT_TIMESTAMP"},
      {u"n", u"'5'"},
      {u"z", u""},  // a zero date is no date
      {u"d", u"'2026-01-02'"},
      {u"t", u"'-12:30:00'"},
      {u"dt", u"'2026-01-02 03:04:05'"},
      {u"s", u"'it''s'"},
      {u"word", u"'current_timestamp'"},  // a text that only reads like the function
      {u"nul", u""},
      {u"b", u"'ab'"},  // without the zero bytes that pad it
      {u"plain", u""},
  };
  for (const char16_t* sql : {u"SELECT * FROM dv", u"SELECT * FROM velmora_test.dv"}) {
    SCOPED_TRACE(rtl::StringToUTF8(sql));
    query_.Close();
    query_.SQL().SetText(sql);
    query_.TCustomDADataSet::Options().SetDefaultValues(true);
    query_.Open();
    for (const Case& c : cases)
      EXPECT_EQ(query_.FieldByName(c.field)->DefaultExpression(), c.expression) << rtl::StringToUTF8(c.field);
  }

  // Without the option the fields keep no default.
  query_.Close();
  query_.TCustomDADataSet::Options().SetDefaultValues(false);
  query_.Open();
  EXPECT_EQ(query_.FieldByName(u"n")->DefaultExpression(), u"");
}

// Fields added in the designer, to a query not open, show the catalog defaults as well.
TEST_F(MyDataSetDefaultsMariaDb, DesignedFieldsTakeTheCatalogDefaults) {
  // The form the query sits on; it frees the query and its fields.
  TMyConnection form(nullptr);
  TMyAccessUtils::SetDesigning(&form, true, true);
  auto* designed = new TMyQuery(&form);
  static_cast<rtl::TComponent*>(designed)->Loaded();
  designed->SetConnection(&connection_);
  designed->SQL().SetText(u"SELECT id, n, s FROM dv");
  designed->TCustomDADataSet::Options().SetDefaultValues(true);
  designed->Prepare();
  std::vector<db::TField*> fields;
  for (const char16_t* name : {u"id", u"n", u"s"}) {
    auto* field = new db::TStringField(designed);
    field->SetFieldName(name);
    field->SetDataSet(designed);
    fields.push_back(field);
  }
  designed->DataEvent(db::deFieldListChange, 0);
  EXPECT_EQ(fields[0]->DefaultExpression(), u"");
  EXPECT_EQ(fields[1]->DefaultExpression(), u"'5'");
  EXPECT_EQ(fields[2]->DefaultExpression(), u"'it''s'");
  EXPECT_FALSE(designed->Active());
}

}  // namespace
}  // namespace velmora::dac
