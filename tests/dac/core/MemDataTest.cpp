/*
 * Checks how a record store describes its fields, lays them out in one flat buffer and manages
 * values kept outside that buffer. A store class answers the type questions for descriptors
 * created with it, and a test store turns a list of such descriptors into offsets and sizes. On a
 * record, InitRecord sets the null indicators, CreateComplexFields fills the handle slots, and
 * FreeComplexFields has to let go of those values before the buffer itself goes. Exact offsets
 * matter because the null indicators are found by arithmetic on them.
 */
#include "dac/core/MemData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;
using velmora::rtl::Exception;

namespace {

// Codes are compared with literal numbers, so renumbering a constant fails here. The slots show
// the length rules: 8-bit text of length 10 takes 11 bytes, wide text (10 + 1) * 2 = 22, dtBytes
// of length 5 takes 6 and dtVarBytes 7. The Ext types take one handle slot, as their value lives
// elsewhere.
TEST(DataTypeCodeTest, CodesAndSlotSizes) {
  struct Case {
    Word code;
    Word expectedCode;
    Integer length;
    Integer slot;
  };
  constexpr Integer H = HandleSlotSize;
  const Case cases[] = {
      {dtUnknown, 0, 0, 4},       {dtAStr, 1, 10, 11},      {dtExtAStr, 2, 10, H},     {dtWStr, 3, 10, 22},
      {dtExtWStr, 4, 10, H},      {5, 5, 0, 4},             {6, 6, 0, 4},              {dtInt8, 7, 0, 2},
      {dtInt16, 8, 0, 2},         {dtInt32, 9, 0, 4},       {dtInt64, 10, 0, 8},       {dtUInt8, 11, 0, 2},
      {dtUInt16, 12, 0, 2},       {dtUInt32, 13, 0, 4},     {dtUInt64, 14, 0, 8},      {dtSingle, 15, 0, 4},
      {dtFloat, 16, 0, 8},        {dtExtended, 17, 0, 10},  {dtCurrency, 18, 0, 8},    {dtBCD, 19, 0, 8},
      {dtFMTBCD, 20, 0, 34},      {dtDate, 21, 0, 8},       {dtTime, 22, 0, 8},        {dtDateTime, 23, 0, 8},
      {dtSQLTimeStamp, 24, 0, 16}, {dtSQLTimeStampOffset, 25, 0, 20}, {dtBool, 26, 0, 2}, {dtBytes, 27, 5, 6},
      {dtVarBytes, 28, 5, 7},     {dtExtVarBytes, 29, 5, H}, {dtBlob, 30, 0, H},       {dtMemo, 31, 0, H},
      {dtWideMemo, 32, 0, H},     {dtVariant, 33, 0, H},    {dtObject, 34, 0, H},      {dtReference, 35, 0, H},
      {dtArray, 36, 0, H},        {dtTable, 37, 0, H},      {dtGuid, 38, 0, 39},       {dtCursor, 39, 0, H},
  };
  // The table is written in terms of H, so this line is what pins the handle slot to the 8 bytes
  // that the layout cases count on.
  EXPECT_EQ(H, 8);
  const TDataClass& data = TData::StaticClass();
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.expectedCode);
    EXPECT_EQ(data.GetBufferSize(c.code, c.length), c.slot) << "code " << c.code;
  }
}

TEST(DataTypeCodeTest, Classification) {
  const TDataClass& data = TData::StaticClass();
  // The loop runs over plain numbers, so it also covers 5 and 6, which the size table lists
  // without a named constant.
  for (Word code = 0; code <= dtCursor; ++code) {
    const bool blob = code >= dtBlob && code <= dtWideMemo;
    // dtObject and its neighbours use handle slots too, but they are not complex here because the
    // base class calls no code an object.
    const bool complex = blob || code == dtExtAStr || code == dtExtWStr || code == dtExtVarBytes || code == dtVariant;
    EXPECT_EQ(data.IsBlobDataType(code), blob) << code;
    EXPECT_FALSE(data.IsObjectDataType(code)) << code;
    EXPECT_EQ(data.IsSharedObjectDataType(code), blob) << code;
    EXPECT_EQ(data.IsComplexDataType(code), complex) << code;
  }
}

// A provider store that treats object codes as objects; its descriptors follow it.
class ObjectAwareDataClass : public TDataClass {
 public:
  using TDataClass::TDataClass;
  // Answering true for dtObject also turns on the shared and complex flags of a descriptor built
  // with this class.
  bool IsObjectDataType(Word DataType) const override { return DataType == dtObject; }
};

class ObjectAwareData : public TData {
  VELMORA_CLASS_META(ObjectAwareData, TData, ObjectAwareDataClass)
};

TEST(FieldDescTest, NewDescriptorAndDerivedFlags) {
  TFieldDesc field(&TData::StaticClass());
  EXPECT_EQ(field.DataType(), 0);
  // The start value is -1 because 0 is a real number: FieldDescsTest gives it to the first field
  // of its list.
  EXPECT_EQ(field.ActualFieldNo(), -1);
  EXPECT_TRUE(field.Updateable());
  EXPECT_FALSE(field.IsBlob() || field.IsObject() || field.IsSharedObject() || field.IsComplex() || field.HasParent());

  field.SetDataType(dtMemo);
  EXPECT_TRUE(field.IsBlob());
  EXPECT_TRUE(field.IsSharedObject());
  EXPECT_TRUE(field.IsComplex());
  // Changing the type again recomputes the flags in both directions. The blob and shared flags go
  // off, while complex stays on because dtExtAStr still keeps its text behind a handle.
  field.SetDataType(dtExtAStr);
  EXPECT_FALSE(field.IsBlob());
  EXPECT_FALSE(field.IsSharedObject());
  EXPECT_TRUE(field.IsComplex());

  TFieldDesc provider(&ObjectAwareData::StaticClass());
  provider.SetDataType(dtObject);
  EXPECT_TRUE(provider.IsObject());
  EXPECT_TRUE(provider.IsSharedObject());
  EXPECT_TRUE(provider.IsComplex());

  TFieldDesc parent(&TData::StaticClass());
  field.SetParentField(&parent);
  EXPECT_TRUE(field.HasParent());
  field.SetParentField(nullptr);
  EXPECT_FALSE(field.HasParent());
}

TEST(FieldDescTest, AssignCopiesOnlyTheLayoutFields) {
  TFieldDesc source(&ObjectAwareData::StaticClass());
  source.SetName(u"NAME");
  source.SetActualName(u"name_col");
  source.SetDataType(dtObject);
  source.SetSubDataType(7);
  source.SetLength(40);
  source.SetScale(2);
  source.SetSize(41);
  source.SetOffset(12);
  source.SetRequired(true);
  source.SetFieldNo(3);
  // The properties from here on get values that differ from the defaults, so the target shows a
  // default wherever Assign left one out.
  source.SetFixed(true);
  source.SetReadOnly(true);
  source.SetIsKey(true);
  source.SetHidden(true);
  source.SetFieldDescKind(fdkCalculated);
  source.SetActualFieldNo(9);

  TFieldDesc parent(&TData::StaticClass());
  TFieldDesc target(&TData::StaticClass());
  target.SetParentField(&parent);
  target.Assign(source);

  EXPECT_EQ(target.Name(), u"NAME");
  EXPECT_EQ(target.ActualName(), u"name_col");
  EXPECT_EQ(target.DataType(), dtObject);
  EXPECT_FALSE(target.IsObject());  // the flags follow the target's own store class
  EXPECT_EQ(target.SubDataType(), 7);
  EXPECT_EQ(target.Length(), 40);
  EXPECT_EQ(target.Scale(), 2);
  EXPECT_EQ(target.Size(), 41);
  EXPECT_EQ(target.Offset(), 12);
  EXPECT_TRUE(target.Required());
  EXPECT_EQ(target.FieldNo(), 3);

  EXPECT_FALSE(target.Fixed());
  EXPECT_FALSE(target.ReadOnly());
  EXPECT_FALSE(target.IsKey());
  EXPECT_FALSE(target.Hidden());
  EXPECT_EQ(target.FieldDescKind(), fdkData);
  EXPECT_EQ(target.ActualFieldNo(), -1);
  // The source has no parent, so copying the link would have cleared the one the target was given
  // before.
  EXPECT_EQ(target.ParentField(), &parent);
}

class FieldDescsTest : public ::testing::Test {
 protected:
  // The actual field number is the list position at the time of adding, so it starts at 0 and
  // counts null entries too. In the lookup test the null takes position 4 and Id gets 5.
  TFieldDesc* add(const String& name, const String& actualName, TFieldDesc* parent = nullptr) {
    auto* field = new TFieldDesc(&TData::StaticClass());
    field->SetName(name);
    field->SetActualName(actualName);
    field->SetParentField(parent);
    field->SetActualFieldNo(list.Count());
    list.Add(field);
    return field;
  }
  TFieldDescs list;
};

// PRICE is the actual name of the first field and the name of the second. The lookup must return
// the second, so a match by name beats a match by actual name whatever the list order.
TEST_F(FieldDescsTest, FindFieldPrefersTopLevelNames) {
  TFieldDesc* byActual = add(u"CODE", u"PRICE");
  TFieldDesc* byName = add(u"PRICE", u"p");
  TFieldDesc* object = add(u"ADDR", u"addr");
  TFieldDesc* child = add(u"STREET", u"street_col", object);
  // The null entry stands before Id, so a search for Id has to step over it.
  list.Add(nullptr);
  TFieldDesc* id = add(u"Id", u"id");

  EXPECT_EQ(list.FindField(u"PRICE"), byName);
  EXPECT_EQ(list.FindField(u"STREET"), child);
  EXPECT_EQ(list.FindField(u"street_col"), child);
  for (const String name : {u"ID", u"id", u"Id"}) EXPECT_EQ(list.FindField(name), id);
  EXPECT_EQ(list.FindField(u"nothing"), nullptr);

  // A top-level field of the same name hides the child.
  TFieldDesc* topStreet = add(u"street", u"s2");
  // A child is found only while no top-level field matches. The new field wins although it comes
  // later in the list and is spelled in another letter case.
  EXPECT_EQ(list.FindField(u"STREET"), topStreet);
  EXPECT_EQ(list.FieldByActualFieldNo(0), byActual);
  // An unknown number gives nullptr, as FindField does for an unknown name, whereas FieldByName
  // raises.
  EXPECT_EQ(list.FieldByActualFieldNo(99), nullptr);
  try {
    list.FieldByName(u"MENU");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Field MENU not found");
  }
}

// A store whose descriptors are given by the test.
class LayoutData : public TData {
 public:
  // FieldNo comes from the list count before adding, plus 1, so data and calculated fields share
  // one numbering that starts at 1.
  TFieldDesc* add(const String& name, Word type, Integer length = 0, TFieldDescKind kind = fdkData) {
    auto* field = new TFieldDesc(RecordSetClass());
    field->SetName(name);
    field->SetDataType(type);
    field->SetLength(static_cast<Word>(length));
    field->SetSize(RecordSetClass()->GetBufferSize(type, length));
    field->SetFieldDescKind(kind);
    field->SetFieldNo(static_cast<Word>(Fields().Count() + 1));
    Fields().Add(field);
    return field;
  }
  // InitRecordLayout has to run before InitCalcDataLayout, because calculated offsets continue
  // from RecordSize.
  void layout() {
    CheckHasBlobFields();
    CheckHasComplexFields();
    InitRecordLayout();
    InitCalcDataLayout();
  }
};

TEST(RecordLayoutTest, Layouts) {
  struct Field {
    Word type;
    Integer length;
    TFieldDescKind kind;
  };
  struct Case {
    const char* name;
    std::vector<Field> fields;
    std::vector<Integer> offsets;
    Integer dataSize, recordSize, calcDataSize, calcRecordSize;
  };
  // RecordSize is the data size plus one indicator byte per descriptor, calculated ones included.
  // In the first case NAME takes 22 bytes from 4 and OK 2 bytes from 26, so the data size is 28
  // and the record 28 + 4 = 32, where TOTAL starts. Wide text starts at an even offset: in the
  // last case it moves from 5 to 6, and the pad counts towards CalcDataSize, 1 + 1 + 4 = 6.
  const Case cases[] = {
      {"worked example: ID, NAME dtWStr(10), OK, calculated TOTAL",
       {{dtInt32, 0, fdkData}, {dtWStr, 10, fdkData}, {dtBool, 0, fdkData}, {dtFloat, 0, fdkCalculated}},
       {0, 4, 26, 32}, 28, 32, 8, 10},
      {"no fields", {}, {}, 0, 0, 0, 0},
      {"dtWStr after an odd slot gets a pad byte", {{dtAStr, 2, fdkData}, {dtWStr, 3, fdkData}}, {0, 4}, 12, 14, 0, 0},
      {"2 + 4 + 1 bytes", {{dtInt16, 0, fdkData}, {dtInt32, 0, fdkData}, {dtAStr, 0, fdkData}}, {0, 2, 6}, 7, 10, 0, 0},
      {"one calculated dtInt32 after a 10-byte record",
       {{dtInt16, 0, fdkData}, {dtAStr, 4, fdkData}, {dtInt32, 0, fdkCalculated}}, {0, 2, 10}, 7, 10, 4, 6},
      {"handle slots are 8 bytes",
       {{dtInt32, 0, fdkData}, {dtExtAStr, 0, fdkData}, {dtBlob, 0, fdkData}, {dtWideMemo, 0, fdkData},
        {dtVariant, 0, fdkData}, {dtBool, 0, fdkData}},
       {0, 4, 12, 20, 28, 36}, 38, 44, 0, 0},
      {"calculated dtWStr at an odd start gets a pad byte",
       {{dtAStr, 0, fdkData}, {dtAStr, 0, fdkCalculated}, {dtWStr, 1, fdkCalculated}},
       {0, 4, 6}, 1, 4, 6, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutData data;
    for (std::size_t i = 0; i < c.fields.size(); ++i)
      data.add(u"F" + velmora::rtl::IntToStr(static_cast<int>(i)), c.fields[i].type, c.fields[i].length,
               c.fields[i].kind);
    data.layout();
    for (std::size_t i = 0; i < c.offsets.size(); ++i)
      EXPECT_EQ(data.Fields()[static_cast<Integer>(i)]->Offset(), c.offsets[i]) << "field " << i;
    EXPECT_EQ(data.DataSize(), c.dataSize);
    EXPECT_EQ(data.RecordSize(), c.recordSize);
    EXPECT_EQ(data.CalcDataSize(), c.calcDataSize);
    EXPECT_EQ(data.CalcRecordSize(), c.calcRecordSize);
  }
}

TEST(RecordLayoutTest, IndicatorsOfDataAndCalculatedFields) {
  LayoutData data;
  TFieldDesc* id = data.add(u"ID", dtInt32);
  TFieldDesc* name = data.add(u"NAME", dtWStr, 10);
  TFieldDesc* ok = data.add(u"OK", dtBool);
  TFieldDesc* total = data.add(u"TOTAL", dtFloat, 0, fdkCalculated);
  data.layout();
  // TOTAL is the fourth descriptor, so its FieldNo is 4, but its actual number counts the
  // calculated fields from 1.
  EXPECT_EQ(total->ActualFieldNo(), 1);

  // The data part comes first and the calculated part follows, 32 + 10 bytes. The 0x55 filler
  // makes bytes that InitRecord leaves alone recognisable.
  std::vector<Byte> buffer(static_cast<std::size_t>(data.RecordSize() + data.CalcRecordSize()), 0x55);
  data.InitRecord(buffer.data(), true);
  // Without complex fields the data bytes keep what they held.
  EXPECT_EQ(buffer[0], 0x55);
  EXPECT_EQ(buffer[27], 0x55);
  // Data indicators sit at DataSize + FieldNo - 1, here 28 to 30. The calculated one sits behind
  // the calculated data, at 32 + 8 = 40.
  for (const Integer at : {28, 29, 30, 40}) EXPECT_EQ(buffer[static_cast<std::size_t>(at)], 1) << at;
  EXPECT_EQ(buffer[31], 0x55);  // TOTAL's FieldNo byte is not its indicator

  data.SetNull(*name, buffer.data(), false);
  EXPECT_EQ(buffer[29], 0);
  EXPECT_FALSE(data.GetNull(*name, buffer.data()));
  EXPECT_TRUE(data.GetNull(*id, buffer.data()));
  buffer[30] = 7;  // any value other than 1 reads as not null
  EXPECT_FALSE(data.GetNull(*ok, buffer.data()));
  data.SetNull(*total, buffer.data(), false);
  EXPECT_EQ(buffer[40], 0);

  std::bitset<256> types;
  types.set(dtBool);
  EXPECT_TRUE(data.HasFields(types));
  types.reset();
  types.set(dtBlob);
  EXPECT_FALSE(data.HasFields(types));
}

class ComplexFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text = data.add(u"TEXT", dtExtAStr);
    wide = data.add(u"WIDE", dtExtWStr);
    bytes = data.add(u"BYTES", dtExtVarBytes);
    memo = data.add(u"MEMO", dtWideMemo);
    // The layout must exist before the buffers are allocated, since it decides their size. Four
    // handle slots of 8 bytes put the fields at 0, 8, 16 and 24, with the indicators from 32 on.
    data.layout();
    data.AllocRecBuf(first);
    data.AllocRecBuf(second);
  }
  void TearDown() override {
    // Tests that create complex values release them with FreeComplexFields before this runs, while
    // the slots in the buffer can still be read.
    data.FreeRecBuf(first);
    data.FreeRecBuf(second);
  }
  LayoutData data;
  TFieldDesc* text = nullptr;
  TFieldDesc* wide = nullptr;
  TFieldDesc* bytes = nullptr;
  TFieldDesc* memo = nullptr;
  Byte* first = nullptr;
  Byte* second = nullptr;
};

TEST_F(ComplexFieldsTest, SharedSlotsLiveUntilTheLastHolder) {
  ASSERT_TRUE(data.HasComplexFields());
  ASSERT_TRUE(data.HasBlobFields());
  data.InitRecord(first);
  data.CreateComplexFields(first, true);
  TBlob* blob = data.GetBlob(*memo, first);
  EXPECT_TRUE(blob->IsUnicode());
  EXPECT_TRUE(blob->RollbackEnabled());
  EXPECT_NE(dynamic_cast<TCompressedBlob*>(blob), nullptr);

  WriteAddressSlot(first, text->Offset(), data.StringHeap().AllocStr("soup"));
  WriteAddressSlot(first, bytes->Offset(), nullptr);

  // A second holder of the same record.
  std::memcpy(second, first, static_cast<std::size_t>(data.RecordSize()));
  // memcpy duplicates the slot addresses without raising any count, so the references must be
  // added before either record is released. Otherwise the first release would destroy values that
  // the second record still points at.
  data.AddRefComplexFields(second, false);
  EXPECT_EQ(blob->RefCount(), 2);

  // This gives up one share only. The slots in first keep their old addresses, and reading through
  // them below works just because second still holds the values.
  data.FreeComplexFields(first, true);
  EXPECT_EQ(std::strcmp(static_cast<const char*>(ReadAddressSlot(first, text->Offset())), "soup"), 0);
  EXPECT_EQ(ReadObjectSlot(first, memo->Offset()), blob);
  EXPECT_EQ(blob->RefCount(), 1);

  // The last holder destroys the values, and this time its slots are set to null as well.
  data.FreeComplexFields(second, true);
  EXPECT_EQ(ReadAddressSlot(second, text->Offset()), nullptr);
  EXPECT_EQ(ReadObjectSlot(second, memo->Offset()), nullptr);
}

TEST_F(ComplexFieldsTest, CopyMakesNewHeapBuffers) {
  data.InitRecord(first);
  data.CreateComplexFields(first, false);
  EXPECT_EQ(ReadObjectSlot(first, memo->Offset()), nullptr);  // blobs only when asked
  WriteAddressSlot(first, text->Offset(), data.StringHeap().AllocStr("pie"));
  WriteAddressSlot(first, wide->Offset(), data.StringHeap().AllocWideStr(u"ciorbă"));

  data.InitRecord(second);
  // Unlike adding a reference, copying gives second strings at addresses of its own, so each
  // record is freed separately at the end. The null BYTES slot stays null in the copy.
  data.CopyComplexFields(first, second, false);
  auto* copied = static_cast<const char*>(ReadAddressSlot(second, text->Offset()));
  EXPECT_NE(copied, ReadAddressSlot(first, text->Offset()));
  EXPECT_EQ(std::strcmp(copied, "pie"), 0);
  EXPECT_EQ(String(static_cast<const Char*>(ReadAddressSlot(second, wide->Offset()))), u"ciorbă");
  EXPECT_EQ(ReadAddressSlot(second, bytes->Offset()), nullptr);

  // Byte strings copy their count and bytes.
  auto* raw = static_cast<Byte*>(data.StringHeap().NewBuf(5));
  // The first two bytes are the count, low byte first: 3, 0 announces three bytes, which makes 5
  // in all.
  const Byte varBytes[] = {3, 0, 'a', 'b', 'c'};
  std::memcpy(raw, varBytes, 5);
  WriteAddressSlot(first, bytes->Offset(), raw);
  data.CopyComplexField(first, second, *bytes);
  EXPECT_EQ(std::memcmp(ReadAddressSlot(second, bytes->Offset()), varBytes, 5), 0);

  data.FreeComplexFields(first, true);
  data.FreeComplexFields(second, true);
}

TEST(VariantFieldTest, EachRecordHasItsOwnVariantObject) {
  LayoutData data;
  TFieldDesc* value = data.add(u"VALUE", dtVariant);
  data.layout();
  std::vector<Byte> first(static_cast<std::size_t>(data.RecordSize()));
  std::vector<Byte> second(first.size());
  data.InitRecord(first.data());
  data.InitRecord(second.data());
  data.CreateComplexFields(first.data(), true);
  // Both records need their objects before the copy, because CopyComplexFields puts the value into
  // the object that second already has. That is why dest, read beforehand, shows the new text
  // afterwards.
  data.CreateComplexFields(second.data(), true);
  auto* source = static_cast<TVariantObject*>(ReadObjectSlot(first.data(), value->Offset()));
  auto* dest = static_cast<TVariantObject*>(ReadObjectSlot(second.data(), value->Offset()));
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source, dest);
  EXPECT_TRUE(velmora::rtl::VarIsEmpty(source->Value()));
  source->SetValue(velmora::rtl::Variant(String(u"ciorbă")));
  data.CopyComplexFields(first.data(), second.data(), true);
  EXPECT_EQ(dest->Value().AsString(), u"ciorbă");
  data.FreeComplexFields(first.data(), true);
  data.FreeComplexFields(second.data(), true);
  EXPECT_EQ(ReadObjectSlot(first.data(), value->Offset()), nullptr);
}

TEST_F(ComplexFieldsTest, BlobAccessRules) {
  data.InitRecord(first);
  data.CreateComplexFields(first, true);
  // TEXT is complex but not a blob, so having a handle slot is not enough for GetBlob.
  EXPECT_THROW(data.GetBlob(*text, first), Exception);
  TBlob* blob = data.GetBlob(*memo, first);
  blob->SetAsWideString(u"menu");
  // A blob with content is not null even when its indicator says so.
  EXPECT_FALSE(data.GetNull(*memo, first));
  // By now the indicator agrees with the content. MEMO has FieldNo 4, so its byte is at 32 + 4 - 1
  // = 35.
  EXPECT_EQ(first[data.DataSize() + memo->FieldNo() - 1], 0);
  // Setting null has to empty the blob too, since GetNull would otherwise keep reporting a value
  // because of its content.
  data.SetNull(*memo, first, true);
  EXPECT_EQ(blob->GetSize(), 0u);
  EXPECT_TRUE(data.GetNull(*memo, first));
  data.FreeComplexFields(first, true);

  // InitRecord without CreateComplexFields leaves the blob slot empty, and GetBlob must raise
  // instead of returning null. The 3 in the message is not MEMO's FieldNo, which is 4.
  data.InitRecord(first);
  try {
    data.GetBlob(*memo, first);
    FAIL() << "no error";
  } catch (const velmora::rtl::EAssertionFailed& e) {
    EXPECT_NE(e.Message().find(u"Object for field MEMO (3) = nil"), String::npos);
  }
}

}  // namespace
