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

// Opens queries on SQLite tables and checks what the service puts on the fields and into the saved
// XML, then asks it whether rows can be written. Options and key settings are changed while the
// dataset is closed and read back after Open, so each loop closes it before the next case. The
// update check needs neither a connection nor an open dataset.
TEST_F(DADataSet, FieldsGetTheirOriginAndAutoIncrementFlag) {
  makeTable();
  cli("CREATE TABLE owner (tid INTEGER, label TEXT); INSERT INTO owner VALUES (1, \"one\")");
  setSQL(u"SELECT x.id, o.label FROM t x JOIN owner o ON o.tid = x.id");
  struct Case {
    TFieldOrigins origins;
    const char* id;
    const char* label;
  };
  // The query names t as x and owner as o, so the last two options give different prefixes: t.id
  // against x.id.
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
    // The flag does not depend on the option: id keeps it even when no origins are asked for.
    EXPECT_EQ(dataSet.FieldByName(u"id")->AutoGenerateValue(), db::arAutoInc);
    EXPECT_EQ(dataSet.FieldByName(u"label")->AutoGenerateValue(), db::arNone);
    dataSet.Close();
  }
}

// A key sequence fills the first key field, so that field stops being required; without
// one the record set has no key-generator field.
TEST_F(DADataSet, AKeySequenceMakesTheFirstKeyFieldGenerated) {
  cli("CREATE TABLE s (code INTEGER NOT NULL, part INTEGER NOT NULL, label TEXT NOT NULL)");
  setSQL(u"SELECT code, part, label FROM s");
  // Listed in the opposite order to the SELECT, so the first key field is part, not the first
  // column.
  dataSet.SetKeyFields(u"part;code");
  TDADataSetService& service = *dataSet.GetDataSetService();
  struct Case {
    const char16_t* sequence;
    const char* generated;
    bool partRequired;
  };
  // A sequence of blanks counts as none when the fields are set up, though the property returns
  // the blanks unchanged.
  const Case cases[] = {{u"s_seq", "part", false}, {u"  ", "", true}, {u"", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.sequence));
    EXPECT_TRUE(service.SetProp(prKeySequence, rtl::Variant(String(c.sequence))));
    rtl::Variant value;
    EXPECT_TRUE(service.GetProp(prKeySequence, value));
    EXPECT_EQ(value.AsString(), c.sequence);
    dataSet.Open();
    TCRFieldDesc* generated = service.GetKeyGeneratorField();
    EXPECT_EQ(generated != nullptr ? rtl::StringToUTF8(generated->Name()) : "", c.generated);
    EXPECT_EQ(dataSet.FieldByName(u"part")->Required(), c.partRequired);
    EXPECT_TRUE(dataSet.FieldByName(u"code")->Required());
    dataSet.Close();
  }
}

TEST_F(DADataSet, TheXMLRowsetNamesEachFieldsBaseTable) {
  makeTable();
  cli("CREATE TABLE owner (tid INTEGER, label TEXT); INSERT INTO owner VALUES (1, \"one\")");
  // The third column is an expression with no table behind it.
  setSQL(u"SELECT x.id, o.label, 1 AS one FROM t x JOIN owner o ON o.tid = x.id");
  dataSet.Open();
  const std::string file = database.path() + ".xml";
  dataSet.SaveToXML(rtl::UTF8ToString(file));
  // Matching by local-name() avoids declaring the XML namespaces. string() of a missing attribute
  // is empty, so a column without a base table yields just the newline that ends xmllint's output.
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
  // An empty handler is enough, since the check asks whether one is assigned and does not run it.
  dataSet.OnUpdateRecord = [](db::TDataSet*, db::TUpdateKind, db::TUpdateAction&) {};
  EXPECT_TRUE(service.IsUpdatable());
  dataSet.SetReadOnly(true);
  EXPECT_FALSE(service.IsUpdatable());
  dataSet.SetReadOnly(false);
  dataSet.SetLocalUpdate(true);
  // The handler is still set and read-only is off again, so a forward-only dataset with local
  // updates is refused in spite of the handler.
  dataSet.SetUniDirectional(true);
  EXPECT_FALSE(service.IsUpdatable());
}

}  // namespace
}  // namespace velmora::dac::testing
