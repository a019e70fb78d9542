// Default values of a new record through the SQLite test provider: literals are assigned
// without the server, the rest arrive in one query that the provider's log shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace velmora::dac::testing
