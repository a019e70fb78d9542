// Default values of a new record through the SQLite test provider: literals are assigned
// without the server, the rest arrive in one query that the provider's log shows; in the
// designer, new fields show the defaults the table declares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/access/DBAccessUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

class DADefaults : public DADataSet {
 protected:
  void SetUp() override {
    DADataSet::SetUp();
    cli("CREATE TABLE p (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, label VARCHAR(20), note VARCHAR(20))");
    setSQL(u"SELECT id, qty, price, label, note FROM p");
    dataSet.SetKeyFields(u"id");
    dataSet.Open();
  }

  void TearDown() override { rtl::FormatSettings().DecimalSeparator = separator_; }

  std::string text(const char16_t* Field) { return rtl::StringToUTF8(dataSet.FieldByName(Field)->AsString()); }

  // Every default given; the statements the new record ran.
  std::vector<std::string> insertWith(const std::vector<std::pair<const char16_t*, const char16_t*>>& Defaults) {
    for (const auto& [field, expression] : Defaults) dataSet.FieldByName(field)->SetDefaultExpression(expression);
    provider()->Log.clear();
    dataSet.Insert();
    return provider()->Log;
  }

 private:
  Char separator_ = rtl::FormatSettings().DecimalSeparator;
};

TEST_F(DADefaults, LiteralsNeedNoQuery) {
  const std::vector<std::string> log =
      insertWith({{u"qty", u"((5))"}, {u"price", u" 2.5 "}, {u"label", u"('abc')"}, {u"note", u"(TRUE)"}});
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(text(u"qty"), "5");
  EXPECT_EQ(text(u"price"), "2.5");
  EXPECT_EQ(text(u"label"), "abc");
  EXPECT_EQ(text(u"note"), "TRUE");
  dataSet.Cancel();
}

TEST_F(DADefaults, TheOthersGoInOneSelectDefaultValuesQuery) {
  // A number followed by more than parentheses is no literal either.
  const std::vector<std::string> log = insertWith(
      {{u"qty", u"abs(-7)"}, {u"price", u"(1.5) + 1"}, {u"label", u"upper('x' || 'y')"}, {u"note", u"'kept'"}});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "SELECT abs(-7), (1.5) + 1, upper('x' || 'y')");
  EXPECT_EQ(text(u"qty"), "7");
  EXPECT_EQ(text(u"price"), "2.5");
  EXPECT_EQ(text(u"label"), "XY");
  EXPECT_EQ(text(u"note"), "kept");
  dataSet.Post();
  EXPECT_EQ(cli("SELECT qty, price, label, note FROM p"), "7|2.5|XY|kept");
}

TEST_F(DADefaults, ANumericDefaultFollowsACommaDecimalSeparator) {
  rtl::FormatSettings().DecimalSeparator = u',';
  const std::vector<std::string> log = insertWith({{u"price", u"(2.75)"}, {u"label", u"'2.75'"}});
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(text(u"label"), "2.75") << "a string for a text field keeps its point";
  EXPECT_EQ(text(u"price"), "2,75");
  EXPECT_DOUBLE_EQ(dataSet.FieldByName(u"price")->AsFloat(), 2.75);
  dataSet.Cancel();
}

// In the designer, fields added to a query that was loaded from a form show the defaults
// the table declares; the query describes its fields first when it has not yet.
TEST_F(DADataSet, DesignerFieldsOfALoadedQueryShowTheTablesDefaults) {
  cli("CREATE TABLE d (id INTEGER PRIMARY KEY, qty INTEGER DEFAULT 5, label VARCHAR(20) DEFAULT 'it''s', "
      "note VARCHAR(20))");
  connection.Connect();
  struct Case {
    const char* name;
    bool designing;
    bool loaded;
    bool option;
    bool prepared;
    const char* qty;
    const char* label;
    const char* note;
  };
  const Case cases[] = {
      {"loaded and prepared", true, true, true, true, "5", "'it''s'", ""},
      {"loaded, fields not described yet", true, true, true, false, "5", "'it''s'", ""},
      {"just dropped on the form", true, false, true, true, "", "", "(old)"},
      {"without the option", true, true, false, true, "", "", "(old)"},
      {"at run time", false, true, true, true, "", "", "(old)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The form the query sits on; it frees the query and its fields.
    TSqliteDAConnection form(nullptr);
    if (c.designing) TDBAccessUtils::SetDesigning(&form, true, true);
    auto* query = new TSqliteDADataSet(&form);
    if (c.loaded) static_cast<rtl::TComponent*>(query)->Loaded();
    query->SetConnection(&connection);
    query->SQL().SetText(u"SELECT id, qty, label, note FROM d");
    query->Options().SetDefaultValues(c.option);
    // A query that was prepared before has its statement but no field descriptions.
    query->Prepare();
    if (!c.prepared) query->UnPrepare();
    ASSERT_EQ(query->Data() != nullptr && query->Data()->Fields().Count() > 0, c.prepared);
    std::vector<db::TField*> fields;
    for (const char16_t* name : {u"qty", u"label", u"note"}) {
      auto* field = new db::TStringField(query);
      field->SetFieldName(name);
      field->SetDataSet(query);
      fields.push_back(field);
    }
    // A column without a default loses one given earlier.
    fields[2]->SetDefaultExpression(u"(old)");
    provider()->Log.clear();
    query->DataEvent(db::deFieldListChange, 0);
    EXPECT_EQ(rtl::StringToUTF8(fields[0]->DefaultExpression()), c.qty);
    EXPECT_EQ(rtl::StringToUTF8(fields[1]->DefaultExpression()), c.label);
    EXPECT_EQ(rtl::StringToUTF8(fields[2]->DefaultExpression()), c.note);
    EXPECT_TRUE(provider()->Log.empty()) << "nothing is run for it";
    EXPECT_FALSE(query->Active());
  }
}


}  // namespace
}  // namespace velmora::dac::testing
