// The query dataset's keys: FindKey and FindNearest over the record set's key fields, and
// GotoCurrent between two datasets of one table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

class DAKeys : public DADataSet {
 protected:
  void SetUp() override {
    DADataSet::SetUp();
    cli("CREATE TABLE k (a INTEGER, b INTEGER, v TEXT, PRIMARY KEY (a, b));"
        "INSERT INTO k VALUES (1, 1, \"x\"), (1, 2, \"y\"), (3, 1, \"z\"), (5, 5, \"w\")");
    setSQL(u"SELECT a, b, v FROM k ORDER BY a, b");
    dataSet.SetKeyFields(u"a;b");
    dataSet.SetIndexFieldNames(u"a;b");
    dataSet.Open();
  }
  std::string current() { return rtl::StringToUTF8(dataSet.FieldByName(u"v")->AsString()); }
};

TEST_F(DAKeys, FindKeyMatchesTheKeyFieldsInOrder) {
  EXPECT_TRUE(dataSet.FindKey({rtl::Variant(3), rtl::Variant(1)}));
  EXPECT_EQ(current(), "z");
  EXPECT_FALSE(dataSet.FindKey({rtl::Variant(3), rtl::Variant(2)}));
  EXPECT_EQ(current(), "z");
  // Fewer values than keys: the missing key is empty and matches no stored value.
  EXPECT_FALSE(dataSet.FindKey({rtl::Variant(1)}));
  dataSet.FindNearest({rtl::Variant(4), rtl::Variant(0)});
  EXPECT_EQ(current(), "w");
  dataSet.FindNearest({rtl::Variant(1), rtl::Variant(2)});
  EXPECT_EQ(current(), "y");
}

TEST_F(DAKeys, FindKeyRefusesWhatIsNoKeyValue) {
  rtl::TObject object;
  struct Case {
    const char* name;
    std::vector<rtl::Variant> values;
    const char* message;
  };
  const Case cases[] = {
      {"no values", {}, "Invalid value for field '0'"},
      {"an object second", {rtl::Variant(1), rtl::Variant::FromObject(&object)}, "Invalid value for field '1'"},
      {"a reference first", {rtl::Variant::ByRef(std::make_shared<rtl::Variant>(1))}, "Invalid value for field '0'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf([&] { dataSet.FindKey(c.values); }), c.message);
  }
  dataSet.Close();
  dataSet.SetKeyFields(u"");
  dataSet.SetIndexFieldNames(u"");
  setSQL(u"SELECT 1 AS one");
  dataSet.Open();
  EXPECT_EQ(messageOf([&] { dataSet.FindKey({rtl::Variant(1)}); }),
            "Key fields required to call FindKey or FindNearest");
}

TEST_F(DAKeys, GotoCurrentFollowsAnotherDataSet) {
  TSqliteDADataSet other(nullptr);
  other.SetConnection(&connection);
  other.SQL().SetText(u"SELECT a, b, v FROM k ORDER BY v");
  other.SetKeyFields(u"a;b");
  other.Open();
  other.Last();
  ASSERT_EQ(rtl::StringToUTF8(other.FieldByName(u"v")->AsString()), "z");
  dataSet.GotoCurrent(other);
  EXPECT_EQ(current(), "z");
  // A key this dataset has not read: the first record.
  cli("INSERT INTO k VALUES (6, 6, \"a\")");
  other.Close();
  other.Open();
  ASSERT_EQ(rtl::StringToUTF8(other.FieldByName(u"v")->AsString()), "a");
  dataSet.GotoCurrent(other);
  EXPECT_EQ(current(), "x");
}

TEST_F(DAKeys, SwitchingFilteredKeepsTheRecordThatPasses) {
  dataSet.SetFilter(u"a < 5");
  struct Case {
    const char* from;
    bool filtered;
    const char* to;
  };
  const Case cases[] = {
      {"y", true, "y"},   // passes the filter: stays
      {"w", true, "x"},   // filtered out: the first record
      {"z", false, "z"},  // switching off keeps it too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    dataSet.SetFiltered(!c.filtered);
    ASSERT_TRUE(dataSet.Locate(u"v", rtl::Variant(String(rtl::UTF8ToString(c.from))), {}));
    dataSet.SetFiltered(c.filtered);
    EXPECT_EQ(current(), c.to);
  }
  // Without key fields the data fields find the record.
  dataSet.Close();
  dataSet.SetKeyFields(u"");
  dataSet.SetIndexFieldNames(u"");
  dataSet.SetFiltered(false);
  setSQL(u"SELECT a, v FROM k ORDER BY a, b");
  dataSet.Open();
  dataSet.Last();
  dataSet.Prior();
  dataSet.SetFiltered(true);
  EXPECT_EQ(current(), "z");
}

// Key columns the dataset has no field for still bring the cursor back to its record.
TEST_F(DAKeys, SwitchingFilteredFindsTheRecordByKeysWithoutFields) {
  dataSet.Close();
  db::TWideMemoField v{nullptr};
  v.SetFieldName(u"v");
  v.SetDataSet(&dataSet);
  dataSet.SetFilter(u"a < 5");
  dataSet.Open();
  ASSERT_EQ(dataSet.FindField(u"a"), nullptr);
  struct Case {
    const char* from;
    const char* to;
  };
  for (const Case& c : {Case{"z", "z"}, Case{"w", "x"}}) {
    SCOPED_TRACE(c.from);
    dataSet.SetFiltered(false);
    ASSERT_TRUE(dataSet.Locate(u"v", rtl::Variant(String(rtl::UTF8ToString(c.from))), {}));
    dataSet.SetFiltered(true);
    EXPECT_EQ(current(), c.to);
  }
  dataSet.Close();
  v.SetDataSet(nullptr);
}

}  // namespace
}  // namespace velmora::dac::testing
