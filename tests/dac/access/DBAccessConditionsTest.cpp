// Named WHERE conditions of a query dataset: the WHERE text, the list as text, applying and
// removing, and a direct SQL change that the next re-apply keeps.
#include "dac/access/DBAccessConditions.h"

#include <gtest/gtest.h>

#include <string>

#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

std::string u8(const String& s) { return rtl::StringToUTF8(s); }

TEST(DAConditions, WhereTextJoinsEnabledConditionsWithBareCarriageReturns) {
  TSqliteDADataSet dataSet(nullptr);
  TDAConditions& conditions = dataSet.Conditions();
  EXPECT_EQ(conditions.WhereSQL(), u"");
  conditions.Add(u"a", u"x > 1");
  conditions.Add(u"off", u"y = 2", false);
  conditions.Add(u"empty", u"");
  conditions.Add(u"b", u"z < 3");
  // The disabled item "off" and the item "empty" with no value leave no trace, so there is a
  // single AND and no empty parentheses.
  EXPECT_EQ(u8(conditions.WhereSQL()), "(x > 1)\rAND\r(z < 3)");
  // Adding under an existing name (any case) replaces that item.
  conditions.Add(u"A", u"x > 5");
  // Four names were added (a, off, empty, b). Adding "A" took the place of "a", so the count stays
  // at 4 instead of rising to 5.
  EXPECT_EQ(conditions.Count(), 4);
  EXPECT_EQ(u8(conditions.Get(u"a")->Value()), "x > 5");
  try {
    conditions.Get(u"missing");
    ADD_FAILURE() << "found";
  } catch (const rtl::Exception& E) {
    EXPECT_EQ(u8(E.Message()), "Condition missing not found");
  }
  EXPECT_EQ(conditions.IndexOf(u""), -1);
}

TEST(DAConditions, TextSplitsEachLineAtItsFirstEqualsSignOutsideStrings) {
  TSqliteDADataSet dataSet(nullptr);
  TDAConditions& conditions = dataSet.Conditions();
  // In the first line the "=" after name comes before the quoted text and splits it. The second
  // line has none and is dropped. The third splits after code, so the later "=" stays inside the
  // value "id = 3".
  conditions.SetText(u"name='a=b'\r\nno equals sign here\r\ncode=id = 3");
  ASSERT_EQ(conditions.Count(), 2);
  EXPECT_EQ(u8(conditions.Items(0)->Name()), "name");
  EXPECT_EQ(u8(conditions.Items(0)->Value()), "'a=b'");
  EXPECT_EQ(u8(conditions.Items(1)->Name()), "code");
  EXPECT_EQ(u8(conditions.Items(1)->Value()), "id = 3");
  EXPECT_TRUE(conditions.Items(1)->Enabled());
  EXPECT_EQ(u8(conditions.Text()), "name='a=b'\r\ncode=id = 3\r\n");

  // An "=" inside a string does not split the line.
  conditions.SetText(u"'k=v'");
  EXPECT_EQ(conditions.Count(), 0);
}

TEST_F(DADataSet, ConditionsRewriteTheSQLAndKeepParameterValues) {
  makeTable();
  const String base = u"SELECT id FROM t WHERE id <= :top\r\n";
  setSQL(base);
  // The value is bound before Enable rewrites the SQL, so each later rewrite has to carry it over
  // to the new text.
  dataSet.ParamByName(u"top")->SetAsInteger(10);
  TDAConditions& conditions = dataSet.Conditions();
  conditions.Add(u"odd", u"id % 2 = 1");
  conditions.Enable();
  // The WHERE already in the text is put in parentheses before the new condition is joined to it
  // with AND, so the two cannot mix by operator precedence.
  EXPECT_EQ(u8(dataSet.SQL().Text()), "SELECT id FROM t WHERE (id <= :top) AND (id % 2 = 1) \r\n");
  dataSet.Open();
  EXPECT_EQ(walk(), "1\n3\n5\n7\n9");

  conditions.Add(u"big", u"id > 4");
  // No Open follows the Add: a change to an enabled list is applied at once and leaves the open
  // dataset open, with the new rows.
  EXPECT_TRUE(dataSet.Active());
  EXPECT_EQ(dataSet.ParamByName(u"top")->AsInteger(), 10);
  EXPECT_EQ(walk(), "5\n7\n9");
  conditions.Get(u"odd")->Disable();
  EXPECT_EQ(walk(), "5\n6\n7\n8\n9\n10");
  // A rename leaves the condition's value in force, so the rows stay the same.
  conditions.Get(u"big")->SetName(u"large");
  EXPECT_EQ(walk(), "5\n6\n7\n8\n9\n10");

  conditions.Disable();
  // Disable gives back the text exactly, including its line end.
  EXPECT_EQ(dataSet.SQL().Text(), base);
  EXPECT_TRUE(dataSet.Active());
  EXPECT_EQ(dataSet.RecordCount(), 10);
}

TEST_F(DADataSet, ADirectSQLChangeSurvivesTheNextReapply) {
  setSQL(u"SELECT id FROM t");
  TDAConditions& conditions = dataSet.Conditions();
  conditions.Add(u"c", u"id > 1");
  conditions.Enable();
  // The SQL is replaced while the conditions are enabled. The SetValue below must build on this
  // new text, and Disable must return to it rather than to the first one.
  setSQL(u"SELECT id, name FROM t\r\n");
  conditions.Get(u"c")->SetValue(u"id > 2");
  EXPECT_EQ(u8(dataSet.SQL().Text()), "SELECT id, name FROM t\r\nWHERE (id > 2) \r\n");
  conditions.Disable();
  EXPECT_EQ(u8(dataSet.SQL().Text()), "SELECT id, name FROM t\r\n");

  // Enabling a list with nothing to add keeps the text and still restores it.
  conditions.Clear();
  // The only condition is disabled, so there is no WHERE text to add.
  conditions.Add(u"off", u"id = 0", false);
  conditions.Enable();
  EXPECT_EQ(u8(dataSet.SQL().Text()), "SELECT id, name FROM t\r\n");
  conditions.Disable();
  EXPECT_EQ(u8(dataSet.SQL().Text()), "SELECT id, name FROM t\r\n");
}

}  // namespace
}  // namespace velmora::dac::testing
