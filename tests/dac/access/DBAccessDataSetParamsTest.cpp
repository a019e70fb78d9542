// Update parameters filled from the query dataset's fields: their types from the field
// descriptors, new and old values of an edited record, and blob objects.
#include <gtest/gtest.h>

#include <string>

#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessParams.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

// Fills update parameters from an open dataset and checks what arrives in them. The fixture
// creates a one-row table with text, number, memo and blob columns, opens it with cached updates
// and keeps a separate parameter list; param() appends a fresh parameter to that list for each
// target. Values travel from the edited record through AssignFieldToParam or AssignFieldValue,
// types from a field descriptor through AssignFieldType.
class DAFieldParams : public DADataSet {
 protected:
  void SetUp() override {
    DADataSet::SetUp();
    cli("CREATE TABLE p (id INTEGER PRIMARY KEY, name VARCHAR(30), amount REAL, note TEXT, data BLOB);"
        "INSERT INTO p VALUES (1, \"first\", 2.5, \"memo\", x'0102')");
    setSQL(u"SELECT id, name, amount, note, data FROM p");
    dataSet.SetCachedUpdates(true);
    dataSet.Open();
  }
  TDAParam& param() { return *params.AddParam(); }

  TDAParams params{nullptr};
};

// Types come from the descriptor's data type, adjusted for fixed strings and long memos.
TEST_F(DAFieldParams, TheParameterTypeFollowsTheDescriptor) {
  struct Case {
    Word dataType;
    Word subType;
    bool fixed;
    Word length;
    db::TFieldType type;
    Word paramSubType;
  };
  const Case cases[] = {
      {dtAStr, 0, false, 10, db::ftString, dtAStr},
      {dtAStr, 0, true, 10, db::ftFixedChar, dtAStr},
      {dtWStr, 0, true, 10, db::ftFixedWideChar, dtWStr},
      {dtMemo, 0, false, 255, db::ftMemo, dtMemo},
      {dtMemo, 0, false, 256, db::ftString, dtMemo},
      {dtWideMemo, 0, false, 4000, db::ftWideString, dtWideMemo},
      {dtInt32, dtInt16, false, 0, db::ftInteger, dtInt16},
  };
  // One descriptor serves all cases, so the loop sets each property again and nothing carries over
  // from the case before.
  TCRFieldDesc desc(dataSet.GetIRecordSet()->RecordSetClass());
  for (const Case& c : cases) {
    // Adding the length tells the two dtMemo cases apart, whose lengths 255 and 256 lie on either
    // side of the change from ftMemo to ftString.
    SCOPED_TRACE(c.dataType * 1000 + c.length);
    desc.SetDataType(c.dataType);
    desc.SetSubDataType(c.subType);
    desc.SetFixed(c.fixed);
    desc.SetLength(c.length);
    desc.SetScale(3);
    desc.FIsNational = c.fixed;
    TDAParam& target = param();
    dataSet.AssignFieldType(target, desc);
    EXPECT_EQ(target.DataType(), c.type);
    // A descriptor without a subtype passes on its data type instead: dtAStr with subtype 0 gives
    // dtAStr, while dtInt32 with dtInt16 gives dtInt16.
    EXPECT_EQ(target.SubDataType(), c.paramSubType);
    EXPECT_EQ(target.Size(), c.length);
    EXPECT_EQ(target.NumericScale(), 3);
    EXPECT_EQ(target.National(), c.fixed);
  }
}

TEST_F(DAFieldParams, AnEditedRecordGivesItsNewAndOldValues) {
  dataSet.Edit();
  dataSet.FieldByName(u"name")->SetAsString(u"second");
  dataSet.FieldByName(u"amount")->Clear();
  TDAParam& newName = param();
  TDAParam& oldName = param();
  // The last argument picks the value: false takes the edited one, true the one from before the
  // edit.
  dataSet.AssignFieldToParam(newName, *dataSet.FieldByName(u"name"), false);
  dataSet.AssignFieldToParam(oldName, *dataSet.FieldByName(u"name"), true);
  EXPECT_EQ(rtl::StringToUTF8(newName.AsString()), "second");
  EXPECT_EQ(rtl::StringToUTF8(oldName.AsString()), "first");
  EXPECT_EQ(newName.DataType(), db::ftWideString);
  // The size is the declared VARCHAR(30), not the six characters of "second".
  EXPECT_EQ(newName.Size(), 30);

  TFieldDesc& amount = *dataSet.GetFieldDesc(u"amount");
  TDAParam& newAmount = param();
  TDAParam& oldAmount = param();
  dataSet.AssignFieldValue(newAmount, amount, false);
  dataSet.AssignFieldValue(oldAmount, amount, true);
  EXPECT_TRUE(newAmount.IsNull());
  EXPECT_EQ(oldAmount.AsFloat(), 2.5);
  EXPECT_EQ(oldAmount.DataType(), db::ftFloat);
}

// A blob parameter carries the record's blob object.
TEST_F(DAFieldParams, ABlobTravelsAsItsObject) {
  dataSet.Edit();
  db::TField& data = *dataSet.FieldByName(u"data");
  data.SetAsBytes({9, 9, 9});
  TDAParam& newData = param();
  dataSet.AssignFieldToParam(newData, data, false);
  EXPECT_EQ(newData.DataType(), db::ftBlob);
  EXPECT_EQ(newData.AsBytes(), (rtl::TBytes{9, 9, 9}));
  // Pointers are compared, so an equal copy of the bytes would not pass.
  EXPECT_EQ(newData.GetParamObject(), dataSet.GetBlob(&data));
}

}  // namespace
}  // namespace velmora::dac::testing
