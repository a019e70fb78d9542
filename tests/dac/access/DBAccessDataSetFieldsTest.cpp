// The query dataset's field definitions under data type map rules, and memo streams with
// line-end conversion.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "dac/access/DBAccessDataSet.h"
#include "dac/types/CRDataTypeMap.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

class DAFields : public DADataSet {
 protected:
  void SetUp() override {
    DADataSet::SetUp();
    cli("CREATE TABLE m (id INTEGER PRIMARY KEY, code VARCHAR(20), note TEXT, data BLOB, amount REAL);"
        "INSERT INTO m VALUES (1, \"7\", \"one\" || char(10) || \"two\" || char(10), x'00', 2.5)");
    // The provider registers its type names when it first connects; rules name them.
    connection.Connect();
  }
  // What opening raises, or the field types when it opens.
  std::string openWith(const String& Rule) {
    dataSet.Close();
    dataSet.DataTypeMap().Clear();
    dataSet.DataTypeMap().AddRule(Rule);
    try {
      dataSet.Open();
    } catch (const EUnsupportedDataTypeMapping& E) {
      return rtl::StringToUTF8(E.Message());
    }
    std::string types;
    for (db::TField* field : dataSet.Fields()) types += rtl::StringToUTF8(db::FieldTypeName(field->DataType())) + " ";
    return types;
  }
};

// Each rule maps a column of m to a type with no conversion from the column's type, except
// the last, whose converter gives the field its type.
TEST_F(DAFields, ARuleWithoutConverterIsRefusedByName) {
  setSQL(u"SELECT code, note, data, amount, 1 + 1 AS e FROM m");
  struct Case {
    const char16_t* rule;
    const char* result;
  };
  const Case cases[] = {
      {u"VARCHAR -> Blob", "Unsupported data type mapping: \"VARCHAR(20)\" to \"Blob\""},
      {u"REAL -> Guid", "Unsupported data type mapping: \"REAL\" to \"Guid\""},
      // An expression column has no database type.
      {u"[e] -> Guid", "Unsupported data type mapping: \"Unknown(0)\" to \"Guid\""},
      {u"VARCHAR -> Guid", "Guid WideMemo Blob Float Variant "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.rule));
    EXPECT_EQ(openWith(c.rule), c.result);
  }
  // Ignored, the rule leaves the field its own type.
  dataSet.DataTypeMap().SetIgnoreInvalidRules(true);
  EXPECT_EQ(openWith(u"REAL -> Guid"), "WideString WideMemo Blob Float Variant ");
}

// With ConvertEOL a memo read through a stream shows CR LF where the database keeps bare line
// feeds; reading is no edit.
TEST_F(DADataSet, FieldObjectIsTheBlobOfTheCurrentRecord) {
  EXPECT_EQ(messageOf([&] { dataSet.GetFieldObject(u"note"); }), "Field note not found") << "no record set yet";
  makeTable();
  setSQL(u"SELECT id, name, note FROM t WHERE id BETWEEN :low AND 2 ORDER BY id");
  dataSet.ParamByName(u"low")->SetAsInteger(1);
  dataSet.Open();
  for (const char* expected : {"note-7", "note-14"}) {
    SCOPED_TRACE(expected);
    TSharedObject* object = dataSet.GetFieldObject(u"NOTE");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object, dataSet.GetBlob(dataSet.FieldByName(u"note")));
    EXPECT_EQ(rtl::StringToUTF8(static_cast<TBlob*>(object)->AsWideString()), expected);
    dataSet.Next();
  }
  EXPECT_EQ(messageOf([&] { dataSet.GetFieldObject(u"name"); }), "Field is not BLOB");
  EXPECT_EQ(messageOf([&] { dataSet.GetFieldObject(u"missing"); }), "Field missing not found");
  // No rows: no current record to read an object from.
  dataSet.Close();
  dataSet.ParamByName(u"low")->SetAsInteger(5);
  dataSet.Open();
  EXPECT_EQ(dataSet.GetFieldObject(u"note"), nullptr);
}

TEST_F(DAFields, FieldInformationByName) {
  const std::string notFound = "Field amount not found";
  EXPECT_EQ(messageOf([&] { dataSet.GetDataType(u"amount"); }), notFound) << "no record set yet";
  EXPECT_EQ(messageOf([&] { dataSet.GetFieldPrecision(u"amount"); }), notFound);
  cli("CREATE TABLE o (oid INTEGER, label VARCHAR(20))");
  setSQL(u"SELECT m.id, m.code, m.amount, o.label FROM m JOIN o ON o.oid = m.id");
  dataSet.SetKeyFields(u"id");
  rtl::TStringList keys;
  keys.Add(u"before");
  dataSet.GetKeyFieldNames(keys);
  EXPECT_EQ(rtl::StringToUTF8(keys.Text()), "before\r\n") << "inactive: left as it was";
  dataSet.Open();
  dataSet.GetKeyFieldNames(keys);
  EXPECT_EQ(rtl::StringToUTF8(keys.Text()), "id\r\n");

  // Only integer, float and BCD columns have a precision: a character column's length is none.
  TCRRecordSet& recordSet = *dataSet.GetIRecordSet();
  recordSet.FieldByName(u"amount")->SetLength(12);
  recordSet.FieldByName(u"amount")->SetScale(3);
  struct Case {
    const char16_t* name;
    Word dataType;
    Integer precision;
    Integer scale;
  };
  for (const Case& c : {Case{u"id", dtInt64, 0, 0}, Case{u"code", dtWStr, 0, 0}, Case{u"amount", dtFloat, 12, 3}}) {
    SCOPED_TRACE(rtl::StringToUTF8(c.name));
    EXPECT_EQ(dataSet.GetDataType(c.name), c.dataType);
    EXPECT_EQ(dataSet.GetFieldPrecision(c.name), c.precision);
    EXPECT_EQ(dataSet.GetFieldScale(c.name), c.scale);
  }
  EXPECT_EQ(recordSet.FieldByName(u"code")->Length(), 20);
  EXPECT_EQ(messageOf([&] { dataSet.GetFieldScale(u"missing"); }), "Field missing not found");

  // A column is found by its name in its own table only.
  EXPECT_EQ(dataSet.GetFieldDesc(u"LABEL", u"o"), recordSet.FieldByName(u"label"));
  EXPECT_EQ(dataSet.GetFieldDesc(u"code", u"M"), recordSet.FieldByName(u"code"));
  EXPECT_EQ(dataSet.GetFieldDesc(u"label", u"m"), nullptr);
  EXPECT_EQ(dataSet.GetFieldDesc(u"amount", u"o"), nullptr);
}

TEST_F(DAFields, AMemoStreamShowsCarriageReturnsWithConvertEOL) {
  setSQL(u"SELECT id, note FROM m");
  dataSet.SetCachedUpdates(true);
  auto read = [&](db::TBlobStreamMode Mode) {
    std::unique_ptr<rtl::TStream> stream = dataSet.CreateBlobStream(dataSet.FieldByName(u"note"), Mode);
    std::string bytes(static_cast<std::size_t>(stream->Size()), '\0');
    stream->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    std::string shown;
    for (std::size_t i = 0; i < bytes.size(); i += 2) shown += bytes[i];
    return shown;
  };
  dataSet.Open();
  EXPECT_EQ(read(db::bmRead), "one\ntwo\n");
  dataSet.Close();

  connection.SetConvertEOL(true);
  dataSet.Open();
  EXPECT_EQ(read(db::bmRead), "one\r\ntwo\r\n");
  EXPECT_EQ(read(db::bmRead), "one\r\ntwo\r\n");
  EXPECT_EQ(dataSet.State(), db::dsBrowse);
  EXPECT_FALSE(dataSet.Modified());
  EXPECT_FALSE(dataSet.UpdatesPending());
  EXPECT_EQ(dataSet.UpdateStatus(), db::usUnmodified);
  EXPECT_EQ(cli("SELECT hex(note) FROM m"), "6F6E650A74776F0A");
}


// Large integers set as new values keep every digit, even beyond a double's exact range.
class DALargeintNewValue : public DADataSet {
 protected:
  void SetUp() override {
    DADataSet::SetUp();
    cli("CREATE TABLE big (id INTEGER PRIMARY KEY, n INTEGER); INSERT INTO big VALUES (1, 5)");
    setSQL(u"SELECT id, n FROM big");
    for (const char16_t* name : {u"id", u"n"}) addField(name, db::fkData);
    calc = addField(u"c", db::fkCalculated);
    dataSet.Open();
    n = dataSet.FieldByName(u"n");
  }
  db::TField* addField(const String& Name, db::TFieldKind Kind) {
    auto* field = new db::TLargeintField(&dataSet);
    field->SetFieldName(Name);
    field->SetFieldKind(Kind);
    field->SetDataSet(&dataSet);
    return field;
  }
  db::TField* n = nullptr;
  db::TField* calc = nullptr;
};

TEST_F(DALargeintNewValue, TheValueReachesTheRowExactly) {
  struct Case {
    const char* name;
    rtl::Variant value;
    const char* stored;
  };
  const Case cases[] = {
      {"beyond 2^53", rtl::Variant(Int64{9007199254740993}), "9007199254740993"},
      {"the smallest", rtl::Variant(std::numeric_limits<Int64>::min()), "-9223372036854775808"},
      {"a text of digits", rtl::Variant(String(u"9007199254740995")), "9007199254740995"},
      {"null", rtl::Variant::Null(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dataSet.Edit();
    n->SetNewValue(c.value);
    EXPECT_EQ(dataSet.State(), db::dsEdit);
    EXPECT_EQ(rtl::StringToUTF8(n->AsString()), c.stored);
    dataSet.Post();
    EXPECT_EQ(csv("SELECT n FROM big"), c.stored);
  }
}

TEST_F(DALargeintNewValue, AValueThatIsNoIntegerLeavesTheRecordAndState) {
  dataSet.Edit();
  EXPECT_FALSE(messageOf([&] { n->SetNewValue(rtl::Variant(String(u"abc"))); }).empty());
  EXPECT_EQ(dataSet.State(), db::dsEdit);
  EXPECT_EQ(n->AsLargeInt(), 5);
  // A calculated large-integer field takes no new value.
  calc->SetNewValue(rtl::Variant(Int64{7}));
  EXPECT_TRUE(calc->IsNull());
  EXPECT_EQ(dataSet.State(), db::dsEdit);
}

}  // namespace
}  // namespace velmora::dac::testing
