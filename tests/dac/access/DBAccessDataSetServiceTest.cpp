// The query dataset's service: field origins by option, auto-increment flags and the
// update check of the server-neutral service.
#include "dac/access/DBAccessDataSetService.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

TEST_F(DADataSet, FieldsGetTheirOriginAndAutoIncrementFlag) {
  makeTable();
  cli("CREATE TABLE owner (tid INTEGER, label TEXT); INSERT INTO owner VALUES (1, \"one\")");
  setSQL(u"SELECT x.id, o.label FROM t x JOIN owner o ON o.tid = x.id");
  struct Case {
    TFieldOrigins origins;
    const char* id;
    const char* label;
  };
  const Case cases[] = {{foNone, "", ""},
                        {foField, "id", "label"},
                        {foTableAndField, "t.id", "owner.label"},
                        {foTableAliasAndField, "x.id", "o.label"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.origins));
    dataSet.Options().SetFieldOrigins(c.origins);
    dataSet.Open();
    EXPECT_EQ(rtl::StringToUTF8(dataSet.FieldByName(u"id")->Origin()), c.id);
    EXPECT_EQ(rtl::StringToUTF8(dataSet.FieldByName(u"label")->Origin()), c.label);
    EXPECT_EQ(dataSet.FieldByName(u"id")->AutoGenerateValue(), db::arAutoInc);
    EXPECT_EQ(dataSet.FieldByName(u"label")->AutoGenerateValue(), db::arNone);
    dataSet.Close();
  }
}

TEST_F(DADataSet, TheXMLRowsetNamesEachFieldsBaseTable) {
  makeTable();
  cli("CREATE TABLE owner (tid INTEGER, label TEXT); INSERT INTO owner VALUES (1, \"one\")");
  setSQL(u"SELECT x.id, o.label, 1 AS one FROM t x JOIN owner o ON o.tid = x.id");
  dataSet.Open();
  const std::string file = database.path() + ".xml";
  dataSet.SaveToXML(rtl::UTF8ToString(file));
  auto baseTable = [&](const std::string& Field) {
    return velmora::testing::RunCommand("xmllint --xpath 'string(//*[local-name()=\"AttributeType\"][@name=\"" +
                                        Field + "\"]/@*[name()=\"rs:basetable\"])' '" + file + "'")
        .output;
  };
  EXPECT_EQ(baseTable("id"), "t\n");
  EXPECT_EQ(baseTable("label"), "owner\n");
  EXPECT_EQ(baseTable("one"), "\n");
  std::remove(file.c_str());
}

TEST(DADataSetService, UpdatableOnlyWithAWayToWriteTheRows) {
  TSqliteDADataSet dataSet(nullptr);
  TDADataSetService& service = *dataSet.GetDataSetService();
  EXPECT_FALSE(service.IsUpdatable());
  // Cached updates alone do not write anything in the server-neutral service.
  dataSet.SetCachedUpdates(true);
  EXPECT_FALSE(service.IsUpdatable());
  dataSet.OnUpdateRecord = [](db::TDataSet*, db::TUpdateKind, db::TUpdateAction&) {};
  EXPECT_TRUE(service.IsUpdatable());
  dataSet.SetReadOnly(true);
  EXPECT_FALSE(service.IsUpdatable());
  dataSet.SetReadOnly(false);
  dataSet.SetLocalUpdate(true);
  dataSet.SetUniDirectional(true);
  EXPECT_FALSE(service.IsUpdatable());
}

}  // namespace
}  // namespace velmora::dac::testing
