/*
 * Drives dataset fields through a test array dataset: values go in through one accessor and come
 * back through others, as text, Variants or the native bytes from GetFieldData, and refused values
 * are checked by their error text. The fixture declares the fields, opens the dataset and starts a
 * new row, so its tests can write at once. The blob and interface tests build their own datasets
 * in the same order: definitions, Open, Append. Blob changes are also followed through Post, Edit
 * and Cancel.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/db/DB.h"
#include "platform/rtl/Strings.h"
#include "tests/support/ArrayDataSet.h"

namespace velmora::db {
namespace {

using rtl::FreeObject;
using rtl::S;

// Every test gets a fresh dataset with an empty row being appended, and the fixture's tests never
// post it. root_ is passed as the dataset's owner, so ds_ is only borrowed and must not be
// deleted, nor used after TearDown.
class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.reset(new TComponent(nullptr));
    ds_ = new test::TArrayDataSet(root_.get());
    auto& defs = ds_->FieldDefs();
    defs.Add(u"I", ftInteger);
    defs.Add(u"S", ftSmallint);
    defs.Add(u"W", ftWord);
    defs.Add(u"L", ftLargeint);
    defs.Add(u"B", ftBoolean);
    defs.Add(u"F", ftFloat);
    defs.Add(u"E", ftExtended);
    defs.Add(u"D", ftDate);
    defs.Add(u"T", ftTime);
    defs.Add(u"DT", ftDateTime);
    // The sizes are limits the tests rely on: two places for BCD, three places and eight digits
    // for FB, five characters for WS, four bytes for VB, and 38 for the GUID text with its braces
    // and dashes.
    defs.Add(u"BCD", ftBCD, 2);
    defs.Add(u"FB", ftFMTBcd, 3)->SetPrecision(8);
    defs.Add(u"WS", ftWideString, 5);
    defs.Add(u"VB", ftVarBytes, 4);
    defs.Add(u"G", ftGuid, 38);
    ds_->Open();
    ds_->Append();
  }
  void TearDown() override { root_.reset(); }

  TField* F(const char* name) { return ds_->FieldByName(S(name)); }

  // The marker text makes an action that raises nothing fail the comparison readably. An exception
  // not derived from rtl::Exception passes through.
  std::string ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const rtl::Exception& e) {
      return rtl::StringToUTF8(e.Message());
    }
    return "(no error)";
  }

  std::unique_ptr<TComponent, FreeObject> root_;
  test::TArrayDataSet* ds_ = nullptr;
};

TEST_F(FieldsTest, TextRoundTripsAndVariantTypes) {
  struct Case {
    const char* field;
    const char* input;
    const char* text;
    rtl::TVarType varType;
  };
  // S and W come back as varInteger although they are narrower. FB rounds -12.3456 to three
  // places, giving -12.346, and 't' is enough for True.
  const Case cases[] = {
      {"I", "-123", "-123", rtl::varInteger},
      {"S", "-32768", "-32768", rtl::varInteger},
      {"W", "65535", "65535", rtl::varInteger},
      {"L", "-9000000000", "-9000000000", rtl::varInt64},
      {"B", "t", "True", rtl::varBoolean},
      {"F", "0.1", "0.1", rtl::varDouble},
      {"E", "1.25", "1.25", rtl::varDouble},
      {"BCD", "12.345", "12.35", rtl::varCurrency},  // rounded to the field's two places
      {"FB", "-12.3456", "-12.346", VarFMTBcd()},
      {"WS", "abcdefg", "abcde", rtl::varUString},  // cut to the field's size
      {"G", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", rtl::varUString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TField* field = F(c.field);
    EXPECT_TRUE(field->IsNull());
    field->SetAsString(S(c.input));
    EXPECT_EQ(field->AsString(), S(c.text));
    EXPECT_EQ(field->AsVariant().VarType(), c.varType);
    // After Clear the field reads as empty text but as a null Variant, so AsString alone cannot
    // tell null from an empty value.
    field->Clear();
    EXPECT_TRUE(field->IsNull());
    EXPECT_EQ(field->AsString(), u"");
    EXPECT_TRUE(VarIsNull(field->AsVariant()));
  }
}

TEST_F(FieldsTest, NativeAndFrameworkForms) {
  TDateTime moment = rtl::EncodeDateTime(2026, 12, 12, 10, 30, 15, 250);
  rtl::TTimeStamp stamp = rtl::DateTimeToTimeStamp(moment);
  // One moment is written to all three fields, and each keeps only its part: D the date, T the
  // time of day, DT both.
  F("D")->SetAsDateTime(moment);
  F("T")->SetAsDateTime(moment);
  F("DT")->SetAsDateTime(moment);
  struct Case {
    const char* field;
    double framework;
  };
  const Case frameworks[] = {
      {"D", rtl::EncodeDate(2026, 12, 12)}, {"T", rtl::EncodeTime(10, 30, 15, 250)}, {"DT", moment}};
  for (const Case& c : frameworks) {
    SCOPED_TRACE(c.field);
    EXPECT_NEAR(F(c.field)->AsDateTime(), c.framework, 1e-9);
  }
  TBytes native;
  // With true as the last argument the bytes arrive in native form: D and T as integers from the
  // time stamp, DT as a double counting milliseconds.
  ASSERT_TRUE(ds_->GetFieldData(F("D"), native, true));
  EXPECT_EQ(ReadValue<rtl::Integer>(native), stamp.Date);
  ASSERT_TRUE(ds_->GetFieldData(F("T"), native, true));
  EXPECT_EQ(ReadValue<rtl::Integer>(native), stamp.Time);
  ASSERT_TRUE(ds_->GetFieldData(F("DT"), native, true));
  EXPECT_EQ(ReadValue<double>(native), static_cast<double>(rtl::TimeStampToMSecs(stamp)));
  EXPECT_EQ(F("D")->DataSize(), 4);
  EXPECT_EQ(F("DT")->DataSize(), 8);

  // Raw -12500 is -1.25. The native form is a whole TBcd: one byte for precision, one for sign and
  // places, and 32 for 64 packed digits, 34 in all.
  F("BCD")->SetAsCurrency(rtl::Currency::FromRaw(-12500));
  ASSERT_TRUE(ds_->GetFieldData(F("BCD"), native, true));
  EXPECT_EQ(BcdToStr(ReadValue<TBcd>(native)), u"-1.25");
  EXPECT_EQ(F("BCD")->DataSize(), 34);
  EXPECT_EQ(BcdToStr(F("BCD")->AsBCD()), u"-1.25");

  F("B")->SetAsBoolean(true);
  ASSERT_TRUE(ds_->GetFieldData(F("B"), native, true));
  EXPECT_EQ(ReadValue<std::uint16_t>(native), 0xFFFF);

  // Five bytes go in and the field's size of four cuts the last one. The native form puts a 16-bit
  // length before the data, hence a DataSize of 2 + 4 = 6.
  F("VB")->SetAsBytes({9, 8, 7, 6, 5});
  ASSERT_TRUE(ds_->GetFieldData(F("VB"), native, true));
  EXPECT_EQ(ReadValue<std::uint16_t>(native), 4);
  EXPECT_EQ(F("VB")->AsBytes(), (TBytes{9, 8, 7, 6}));
  EXPECT_EQ(F("VB")->DataSize(), 6);
}

TEST_F(FieldsTest, RangesAndConversionErrors) {
  EXPECT_EQ(ErrorOf([&] { F("S")->SetAsInteger(40000); }),
            "40000 is not a valid value for field 'S'. The allowed range is -32768 to 32767");
  // static_cast checks nothing, so these casts hold only while SetUp defines the fields with
  // matching types.
  static_cast<TIntegerField*>(F("I"))->SetMinValue(1);
  static_cast<TIntegerField*>(F("I"))->SetMaxValue(10);
  EXPECT_EQ(ErrorOf([&] { F("I")->SetAsInteger(11); }),
            "11 is not a valid value for field 'I'. The allowed range is 1 to 10");
  static_cast<TBCDField*>(F("BCD"))->SetMaxValue(rtl::Currency::FromRaw(1000000));
  EXPECT_EQ(ErrorOf([&] { F("BCD")->SetAsFloat(100.5); }),
            "100.5 is not a valid value for field 'BCD'. The allowed range is 0 to 100");
  static_cast<TFMTBCDField*>(F("FB"))->SetMinValue(u"-1");
  static_cast<TFMTBCDField*>(F("FB"))->SetMaxValue(u"1");
  EXPECT_EQ(ErrorOf([&] { F("FB")->SetAsString(u"1.5"); }),
            "1.5 is not a valid value for field 'FB'. The allowed range is -1 to 1");
  EXPECT_EQ(ErrorOf([&] { F("I")->SetAsString(u"x"); }), "'x' is not a valid integer value for field 'I'");
  EXPECT_EQ(ErrorOf([&] { F("F")->SetAsString(u"1,2,3"); }), "'1,2,3' is not a valid floating point value for field 'F'");
  EXPECT_EQ(ErrorOf([&] { F("B")->SetAsString(u"maybe"); }), "'maybe' is not a valid boolean value for field 'B'");
  // This read is refused because of the field's type, even though the field is null, so the
  // message differs from the conversion errors above.
  EXPECT_EQ(ErrorOf([&] { F("D")->AsBoolean(); }), "Cannot access field 'D' as type Boolean");
  EXPECT_TRUE(F("I")->IsNull());  // refused values leave the field as it was
}

TEST_F(FieldsTest, ValidateSeesTheNewValueAndMayRefuseIt) {
  // Set before the handler is attached, so 1 never reaches seen.
  F("I")->SetAsInteger(1);
  std::vector<int> seen;
  // During OnValidate the field already reads as the new value. An exception from the handler
  // abandons the write, so -5 is seen and the field then reads 5 again.
  F("I")->OnValidate = [&](TField* field) {
    seen.push_back(field->AsInteger());
    if (field->AsInteger() < 0) DatabaseError(u"negative");
  };
  F("I")->SetAsInteger(5);
  EXPECT_THROW(F("I")->SetAsInteger(-5), EDatabaseError);
  EXPECT_EQ(seen, (std::vector<int>{5, -5}));
  EXPECT_EQ(F("I")->AsInteger(), 5);
  // The handler holds a reference to seen, which dies with this test body, before TearDown frees
  // the field.
  F("I")->OnValidate = nullptr;
}

TEST_F(FieldsTest, DisplayTextAndFormats) {
  F("F")->SetAsFloat(1234.5);
  static_cast<TFloatField*>(F("F"))->SetDisplayFormat(u"0.00");
  EXPECT_EQ(F("F")->DisplayText(), u"1234.50");
  EXPECT_EQ(F("F")->Text(), u"1234.50");
  // The flag is true for DisplayText and false for Text, so only the displayed form gets the '#'.
  F("I")->OnGetText = [](TField* field, String& text, bool display) {
    text = (display ? u"#" : u"") + field->AsString();
  };
  F("I")->SetAsInteger(3);
  EXPECT_EQ(F("I")->DisplayText(), u"#3");
  EXPECT_EQ(F("I")->Text(), u"3");
  F("I")->SetText(u"4");
  EXPECT_EQ(F("I")->AsInteger(), 4);
  EXPECT_EQ(F("I")->Alignment(), taRightJustify);
  EXPECT_EQ(F("WS")->Alignment(), taLeftJustify);
}

TEST(BlobFieldsTest, ValuesGoThroughBlobStreams) {
  std::unique_ptr<TComponent, FreeObject> root(new TComponent(nullptr));
  auto* ds = new test::TArrayDataSet(root.get());
  ds->FieldDefs().Add(u"DATA", ftBlob);
  ds->FieldDefs().Add(u"NOTE", ftMemo);
  ds->FieldDefs().Add(u"WIDE", ftWideMemo);
  ds->Open();
  ds->Append();
  auto* data = static_cast<TBlobField*>(ds->FieldByName(u"DATA"));
  EXPECT_TRUE(data->IsNull());
  EXPECT_EQ(data->DataSize(), 0);
  data->SetAsBytes({0, 1, 2, 255});
  EXPECT_TRUE(data->Modified());
  EXPECT_EQ(data->BlobSize(), 4);
  ds->FieldByName(u"NOTE")->SetAsString(u"note text");
  // Both characters lie outside Latin-1, so a narrowing step on the way would show.
  ds->FieldByName(u"WIDE")->SetAsString(u"\u0103\u021b");
  ds->Post();

  EXPECT_EQ(data->AsBytes(), (TBytes{0, 1, 2, 255}));
  EXPECT_EQ(ds->FieldByName(u"NOTE")->AsString(), u"note text");
  EXPECT_EQ(ds->FieldByName(u"NOTE")->DisplayText(), u"(Memo)");
  EXPECT_EQ(ds->FieldByName(u"WIDE")->AsString(), u"\u0103\u021b");
  EXPECT_EQ(ds->FieldByName(u"WIDE")->AsVariant().AsString(), u"\u0103\u021b");
  EXPECT_EQ(data->DisplayText(), u"(Blob)");

  ds->Edit();
  rtl::TMemoryStream source;
  source.WriteBuffer("xyz", 3);
  source.SetPosition(0);
  data->LoadFromStream(source);
  EXPECT_EQ(data->AsString(), u"xyz");
  ds->Cancel();  // the stored blob is untouched
  EXPECT_EQ(data->AsBytes(), (TBytes{0, 1, 2, 255}));
  rtl::TMemoryStream saved;
  data->SaveToStream(saved);
  EXPECT_EQ(saved.Bytes(), (TBytes{0, 1, 2, 255}));

  ds->Edit();
  data->Clear();
  EXPECT_TRUE(data->IsNull());
  // The null has to survive Post and not turn into an empty blob.
  ds->Post();
  EXPECT_TRUE(data->IsNull());
  EXPECT_TRUE(VarIsNull(data->AsVariant()));
}

TEST(BlobFieldsTest, BinaryValuesAsVariantArrays) {
  std::unique_ptr<TComponent, FreeObject> root(new TComponent(nullptr));
  auto* ds = new test::TArrayDataSet(root.get());
  ds->FieldDefs().Add(u"DATA", ftBlob);
  ds->FieldDefs().Add(u"BIN", ftVarBytes, 8);
  ds->Open();
  ds->Append();
  const TBytes bytes{0, 1, 127, 255};
  for (const char16_t* name : {u"DATA", u"BIN"}) {
    TField* field = ds->FieldByName(name);
    field->SetValue(BytesToVariant(bytes));
    EXPECT_EQ(field->AsBytes(), bytes) << rtl::StringToUTF8(name);
    // An array of Variants holding byte values is taken too, starting at any low bound.
    rtl::Variant items = rtl::VarArrayCreate({1, 2}, rtl::varVariant);
    rtl::VarArrayPut(items, rtl::Variant(7), {1});
    rtl::VarArrayPut(items, rtl::Variant(200), {2});
    field->SetValue(items);
    EXPECT_EQ(field->AsBytes(), (TBytes{7, 200})) << rtl::StringToUTF8(name);
    // 256 does not fit a byte. The field must still hold {7, 200} afterwards, so a bad element may
    // not leave a partly converted value behind.
    rtl::VarArrayPut(items, rtl::Variant(256), {2});
    EXPECT_THROW(field->SetValue(items), rtl::EVariantOverflowError) << rtl::StringToUTF8(name);
    EXPECT_EQ(field->AsBytes(), (TBytes{7, 200})) << rtl::StringToUTF8(name);
  }
  EXPECT_EQ(VariantToBytes(ds->FieldByName(u"BIN")->AsVariant()), (TBytes{7, 200}));
  // No bytes at all is a valid array, whereas a lone integer is not an array and raises.
  EXPECT_EQ(VariantToBytes(BytesToVariant({})), TBytes{});
  EXPECT_THROW(VariantToBytes(rtl::Variant(5)), rtl::EVariantInvalidArgError);
}

TEST(InterfaceFieldsTest, DefaultClassesRefuseEveryValueAccess) {
  std::unique_ptr<TComponent, FreeObject> root(new TComponent(nullptr));
  auto* ds = new test::TArrayDataSet(root.get());
  ds->FieldDefs().Add(u"INTF", ftInterface);
  ds->FieldDefs().Add(u"DISP", ftIDispatch);
  ds->Open();
  ds->Append();
  // Class descriptors are compared by address, so a parent or sibling class would not pass.
  EXPECT_EQ(ds->FieldByName(u"INTF")->ClassType(), &TInterfaceField::StaticClass());
  EXPECT_EQ(ds->FieldByName(u"DISP")->ClassType(), &TIDispatchField::StaticClass());
  EXPECT_EQ(ds->FieldByName(u"DISP")->DataType(), ftIDispatch);

  struct Access {
    std::function<void(TField*)> action;
    const char* type;
  };
  // Each entry pairs an access with the type word its error must carry; reading and writing a
  // Variant give the same word.
  const Access accesses[] = {
      {[](TField* f) { f->AsVariant(); }, "Variant"},
      {[](TField* f) { f->SetValue(rtl::Variant(1)); }, "Variant"},
      {[](TField* f) { f->AsInteger(); }, "Integer"},
      {[](TField* f) { f->SetAsString(u"x"); }, "String"},
      {[](TField* f) { f->AsFloat(); }, "Float"},
      {[](TField* f) { f->SetAsBoolean(true); }, "Boolean"},
  };
  for (const char* name : {"INTF", "DISP"}) {
    TField* field = ds->FieldByName(S(name));
    for (const Access& access : accesses) {
      // ADD_FAILURE records the failure without leaving the loops, so one run reports each access
      // that was wrongly allowed.
      try {
        access.action(field);
        ADD_FAILURE() << name << " allowed access as " << access.type;
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(rtl::StringToUTF8(e.Message()),
                  std::string("Cannot access field '") + name + "' as type " + access.type);
      }
    }
  }
}

}  // namespace
}  // namespace velmora::db
