/*
 * Checks how a query parameter takes its type, value and bound state from the call that sets it,
 * and how values pass between parameters, variants and data set fields. Each test fills its own
 * TParams and works through the pointers CreateParam returns. A parameter created as ftUnknown
 * gets its type from the first value it is given. Within a test the later steps build on the state
 * left by the earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/db/DB.h"
#include "platform/rtl/Strings.h"
#include "tests/support/ArrayDataSet.h"

namespace velmora::db {
namespace {

using rtl::Currency;
using rtl::S;

TEST(ParamsTest, SettersSetTypeAndValue) {
  struct Case {
    const char* name;
    // Wraps the call so that setters with different argument types fit in one table.
    std::function<void(TParam&)> set;
    TFieldType type;
    const char* text;
    // What AsFloat must give after conversion: text is parsed, so "42" reads as 42, and a true
    // Boolean reads as -1.
    double number;
  };
  // The integer rows use values that a narrower or differently signed type would change: 200 does
  // not fit a signed byte, nor 60000 a signed 16-bit integer. Raw currency counts ten-thousandths,
  // so 12345 reads as 1.2345.
  const Case cases[] = {
      {"String", [](TParam& p) { p.SetAsString(u"42"); }, ftString, "42", 42},
      {"AnsiString", [](TParam& p) { p.SetAsAnsiString("7"); }, ftString, "7", 7},
      {"WideString", [](TParam& p) { p.SetAsWideString(u"-3"); }, ftWideString, "-3", -3},
      {"FixedChar", [](TParam& p) { p.SetAsFixedChar(u"9"); }, ftFixedChar, "9", 9},
      {"Integer", [](TParam& p) { p.SetAsInteger(-70000); }, ftInteger, "-70000", -70000},
      {"SmallInt", [](TParam& p) { p.SetAsSmallInt(-300); }, ftSmallint, "-300", -300},
      {"ShortInt", [](TParam& p) { p.SetAsShortInt(-100); }, ftShortint, "-100", -100},
      {"Byte", [](TParam& p) { p.SetAsByte(200); }, ftByte, "200", 200},
      {"Word", [](TParam& p) { p.SetAsWord(60000); }, ftWord, "60000", 60000},
      {"LongWord", [](TParam& p) { p.SetAsLongWord(4000000000u); }, ftLongWord, "4000000000", 4e9},
      {"LargeInt", [](TParam& p) { p.SetAsLargeInt(-5000000000LL); }, ftLargeint, "-5000000000", -5e9},
      {"Float", [](TParam& p) { p.SetAsFloat(1.5); }, ftFloat, "1.5", 1.5},
      {"Single", [](TParam& p) { p.SetAsSingle(0.25f); }, ftSingle, "0.25", 0.25},
      {"Extended", [](TParam& p) { p.SetAsExtended(2.75L); }, ftExtended, "2.75", 2.75},
      {"Currency", [](TParam& p) { p.SetAsCurrency(Currency::FromRaw(12345)); }, ftCurrency, "1.2345", 1.2345},
      {"BCD", [](TParam& p) { p.SetAsBCD(Currency::FromRaw(25000)); }, ftBCD, "2.5", 2.5},
      {"FMTBCD", [](TParam& p) { p.SetAsFMTBCD(StrToBcd(u"-0.125")); }, ftFMTBcd, "-0.125", -0.125},
      {"Boolean", [](TParam& p) { p.SetAsBoolean(true); }, ftBoolean, "True", -1},
      {"Memo", [](TParam& p) { p.SetAsMemo(u"12"); }, ftMemo, "12", 12},
      {"WideMemo", [](TParam& p) { p.SetAsWideMemo(u"13"); }, ftWideMemo, "13", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each row, so that no type or bound state carries over from the setter before.
    TParams params;
    TParam* param = params.CreateParam(ftUnknown, u"P", ptInput);
    EXPECT_FALSE(param->Bound());
    c.set(*param);
    EXPECT_EQ(param->DataType(), c.type);
    EXPECT_TRUE(param->Bound());
    EXPECT_FALSE(param->IsNull());
    EXPECT_EQ(param->AsString(), S(c.text));
    EXPECT_DOUBLE_EQ(param->AsFloat(), c.number);
    EXPECT_EQ(param->Text(), S(c.text));
  }
}

TEST(ParamsTest, DatesNullAndBlobs) {
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, u"D", ptInput);
  TDateTime moment = rtl::EncodeDateTime(2026, 12, 12, 10, 30, 0, 0);
  // All three setters must keep the whole moment: SetAsDate does not drop 10:30, nor SetAsTime the
  // day. SetAsDateTime runs last, so the type checked after the loop is the one it sets.
  for (auto set : {&TParam::SetAsDate, &TParam::SetAsTime, &TParam::SetAsDateTime}) {
    (p->*set)(moment);
    EXPECT_DOUBLE_EQ(p->AsDateTime(), moment);
  }
  EXPECT_EQ(p->DataType(), ftDateTime);

  p->Clear();
  EXPECT_TRUE(p->IsNull());
  EXPECT_EQ(p->DataType(), ftDateTime);  // clearing keeps the type
  // Reading a null value does not throw: each accessor returns the empty or zero value of its own
  // type.
  EXPECT_EQ(p->AsString(), u"");
  EXPECT_EQ(p->AsInteger(), 0);
  EXPECT_EQ(p->AsFloat(), 0.0);
  EXPECT_FALSE(p->AsBoolean());
  EXPECT_EQ(p->AsCurrency().raw, 0);
  EXPECT_TRUE(p->AsBytes().empty());

  // The leading zero byte shows that the data is taken by length and not as a terminated string;
  // 0xff must come back as an unsigned byte.
  const char raw[] = {'\x00', '\xff', 'A'};
  p->SetBlobData(raw, 3);
  EXPECT_EQ(p->DataType(), ftBlob);
  EXPECT_EQ(p->AsBlob(), std::string(raw, 3));
  EXPECT_EQ(p->AsBytes(), (TBytes{0x00, 0xff, 0x41}));
  EXPECT_EQ(p->GetDataSize(), 3);
  p->SetAsBytes({1, 2, 3, 4});
  EXPECT_EQ(p->DataType(), ftVarBytes);
  EXPECT_EQ(p->AsBytes(), (TBytes{1, 2, 3, 4}));
  // For ftVarBytes the size is two more than the four bytes held, while the blob above reports
  // just its three.
  EXPECT_EQ(p->GetDataSize(), 6);
  rtl::TMemoryStream stream;
  stream.WriteBuffer("memo", 4);
  // Writing leaves the position behind the text, so it goes back to the start before the load.
  stream.SetPosition(0);
  p->LoadFromStream(stream, ftMemo);
  EXPECT_EQ(p->DataType(), ftMemo);
  EXPECT_EQ(p->AsString(), u"memo");
}

TEST(ParamsTest, ValueKeepsTypeAndConvertsOnTypeChange) {
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, u"V", ptInput);
  p->SetValue(Variant(7));
  EXPECT_EQ(p->DataType(), ftInteger);
  p->SetValue(Variant(u"8"));
  EXPECT_EQ(p->DataType(), ftInteger);  // a typed parameter keeps its type
  // Changing the type converts the value already held: the 8 given as text is now a double.
  p->SetDataType(ftFloat);
  EXPECT_EQ(p->Value().VarType(), rtl::varDouble);
  EXPECT_EQ(p->AsFloat(), 8.0);
  // Setting the bad text does not throw, even on a float parameter. The loss shows once the type
  // changes.
  p->SetValue(Variant(u"not a number"));
  p->SetDataType(ftInteger);
  EXPECT_TRUE(p->IsNull());  // a value that cannot follow the new type is dropped
  // Unassigned takes the binding itself away.
  p->SetValue(rtl::Unassigned());
  EXPECT_FALSE(p->Bound());
}

TEST(ParamsTest, LookupByNameAndValueArrays) {
  rtl::TComponent owner(nullptr);
  // The owner's name becomes the prefix of the lookup error checked below.
  owner.SetName(u"Query1");
  TParams params(&owner);
  params.CreateParam(ftInteger, u"Id", ptInput);
  params.CreateParam(ftString, u"Name", ptInput);
  // Names match without regard to case, and the result is the very object in the list.
  EXPECT_EQ(params.ParamByName(u"ID"), params[0]);
  EXPECT_EQ(params.FindParam(u"nope"), nullptr);
  try {
    params.ParamByName(u"nope");
    // Reached only if the lookup failed to throw.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Query1: Parameter 'nope' not found");
  }
  params.SetParamValues(u"Id;Name", rtl::VarArrayOf({Variant(5), Variant(u"five")}));
  // Values come back in the order asked for, not the list's order, and the blank after the
  // semicolon is ignored: index 0 is Name, index 1 is Id.
  Variant values = params.ParamValues(u"Name; Id");
  EXPECT_EQ(rtl::VarArrayGet(values, {0}).AsString(), u"five");
  EXPECT_EQ(rtl::VarArrayGet(values, {1}).AsInteger(), 5);

  TParams copy;
  copy.CreateParam(ftUnknown, u"name", ptOutput);
  copy.CreateParam(ftUnknown, u"other", ptInput);
  // Values are matched by name, not position: "name" takes the value of "Name" and its spelling
  // but stays an output parameter, and "other" finds no match and stays unbound.
  copy.AssignValues(params);
  EXPECT_EQ(copy[0]->AsString(), u"five");
  EXPECT_EQ(copy[0]->ParamType(), ptOutput);
  EXPECT_EQ(copy[0]->Name(), u"Name");
  EXPECT_FALSE(copy[1]->Bound());
}

TEST(ParamsTest, ParamsAndFieldsExchangeValues) {
  rtl::TComponent root(nullptr);
  auto* ds = new test::TArrayDataSet(&root);
  ds->FieldDefs().Add(u"AMOUNT", ftBCD, 2);
  ds->FieldDefs().Add(u"NOTE", ftString, 8);
  ds->Open();
  // Fields accept writes only while a row is being edited or added, so AssignTo needs this first.
  ds->Append();
  TParams params;
  TParam* p = params.CreateParam(ftUnknown, u"X", ptInput);
  p->SetAsString(u"12.5");
  // The text is converted to the field's type: 12.5 times 10000 gives the raw 125000.
  p->AssignTo(ds->FieldByName(u"AMOUNT"));
  EXPECT_EQ(ds->FieldByName(u"AMOUNT")->AsCurrency().raw, 125000);
  // The way back copies more than the value: the parameter also takes the field's name, type and
  // scale, the 2 given in the field definition.
  p->AssignField(ds->FieldByName(u"AMOUNT"));
  EXPECT_EQ(p->Name(), u"AMOUNT");
  EXPECT_EQ(p->DataType(), ftBCD);
  EXPECT_EQ(p->AsCurrency().raw, 125000);
  EXPECT_EQ(p->NumericScale(), 2);
  ds->Cancel();
}

}  // namespace
}  // namespace velmora::db
