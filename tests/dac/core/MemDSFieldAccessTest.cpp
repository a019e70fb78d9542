/*
 * Checks that values pass unchanged between the fields of a TMemDataSet and the store underneath,
 * and in which states they may be written. Test stores hold rows as variants; the tests read them
 * through the fields, write back, and compare with what the store then says. Further tests cover
 * calculated and lookup fields in three record layouts, the native and framework byte forms of
 * converted types, and the agreement of FieldValue with the fields. Where a test keeps a raw
 * pointer or reference to a store, the data set owns that store.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "dac/core/MemDS.h"
#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Null;
using rtl::Variant;
using testing::FieldSpec;
using testing::TestStore;

// A store whose columns may carry a scale or a byte size of their own.
class TShapedStore : public TestStore {
 public:
  using TestStore::TestStore;
  // Both maps are keyed by column name and must be filled before the descriptors are created; a
  // column not listed keeps what TestStore gave it.
  std::map<std::u16string, Word> scales;
  std::map<std::u16string, Integer> sizes;

  void CreateFieldDescs() override {
    // The base call comes first because it creates the descriptors that the loop then adjusts.
    TestStore::CreateFieldDescs();
    for (Integer i = 0; i < Fields().Count(); ++i) {
      TFieldDesc& desc = *Fields().Items(i);
      if (auto it = scales.find(desc.Name()); it != scales.end()) desc.SetScale(it->second);
      if (auto it = sizes.find(desc.Name()); it != sizes.end()) desc.SetSize(it->second);
    }
  }
};

// Text of a store value; byte arrays in hex.
std::string storeText(const Variant& value) {
  // Null gets a word of its own, so a null and an empty text give different results.
  if (rtl::VarIsNull(value)) return "null";
  if (!rtl::VarIsArray(value)) return rtl::StringToUTF8(value.AsString());
  std::string text;
  // Goes by the array's own bounds and writes two digits per byte, high half first: {1, 0, 255}
  // gives "0100FF".
  for (Integer i = rtl::VarArrayLowBound(value, 1); i <= rtl::VarArrayHighBound(value, 1); ++i) {
    static const char digits[] = "0123456789ABCDEF";
    const int byte = rtl::VarArrayGet(value, {i}).AsInteger();
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Builds a zero-based byte array whose upper bound is the count minus one. The values are cast to
// unsigned char, so they must lie between 0 and 255 to survive.
Variant bytes(std::initializer_list<int> values) {
  Variant result = rtl::VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, rtl::varByte);
  Integer i = 0;
  for (int v : values) rtl::VarArrayPut(result, Variant(static_cast<unsigned char>(v)), {i++});
  return result;
}

// Each case becomes one column of a single row. The row is read through the fields and written
// back through them into an appended record, and the two store records are compared; then the new
// record is cleared to null.
TEST(MemDSFieldAccess, EveryMappedTypeRoundTripsBetweenStoreAndFields) {
  struct Case {
    const char16_t* name;
    Word dataType;
    Word length;
    Word scale;
    Variant stored;
    const char* asString;
  };
  const TDateTime when = rtl::EncodeDateTime(2026, 12, 12, 13, 45, 30, 250);
  // An empty asString means that the text form is not compared, as for the two byte columns. Their
  // content is still checked through the store.
  const std::vector<Case> cases = {
      {u"S", dtAStr, 8, 0, Variant(u"Borscht"), "Borscht"},
      {u"ES", dtExtAStr, 12, 0, Variant(u"Goulash"), "Goulash"},
      {u"W", dtWStr, 8, 0, Variant(u"Ciorbă"), "Ciorbă"},
      {u"EW", dtExtWStr, 12, 0, Variant(u"Sarmale ăîș"), "Sarmale ăîș"},
      {u"I8", dtInt8, 0, 0, Variant(-7), "-7"},
      {u"I16", dtInt16, 0, 0, Variant(-3000), "-3000"},
      {u"I32", dtInt32, 0, 0, Variant(123456789), "123456789"},
      {u"I64", dtInt64, 0, 0, Variant(static_cast<long long>(-9000000000LL)), "-9000000000"},
      {u"U8", dtUInt8, 0, 0, Variant(250), "250"},
      {u"U16", dtUInt16, 0, 0, Variant(65000), "65000"},
      {u"U32", dtUInt32, 0, 0, Variant(static_cast<long long>(4000000000LL)), "4000000000"},
      {u"U64", dtUInt64, 0, 0, Variant(static_cast<unsigned long long>(5000000000ULL)), "5000000000"},
      {u"SG", dtSingle, 0, 0, Variant(1.5), "1.5"},
      {u"F", dtFloat, 0, 0, Variant(2.25), "2.25"},
      {u"EX", dtExtended, 0, 0, Variant(-0.125), "-0.125"},
      {u"CU", dtCurrency, 0, 0, Variant(12.5), "12.5"},
      {u"BC", dtBCD, 10, 2, Variant(rtl::Currency::FromDouble(1234.56)), "1234.56"},
      {u"FB", dtFMTBCD, 20, 4, db::VarFMTBcdCreate(db::StrToBcd(u"98765.4321")), "98765.4321"},
      {u"D", dtDate, 0, 0, Variant::FromDate(rtl::EncodeDate(2026, 12, 12)), "12/12/2026"},
      {u"T", dtTime, 0, 0, Variant::FromDate(rtl::EncodeTime(13, 45, 30, 0)), "1:45:30 PM"},
      {u"DT", dtDateTime, 0, 0, Variant::FromDate(when), "12/12/2026 1:45:30 PM"},
      {u"TS", dtSQLTimeStamp, 0, 0, db::VarSQLTimeStampCreate(db::DateTimeToSQLTimeStamp(when)),
       "12/12/2026 1:45:30 PM"},
      {u"B", dtBool, 0, 0, Variant(true), "True"},
      {u"BY", dtBytes, 3, 0, bytes({1, 0, 255}), ""},
      {u"VB", dtVarBytes, 5, 0, bytes({9, 8}), ""},
      {u"G", dtGuid, 0, 0, Variant(u"{01234567-89AB-CDEF-0123-456789ABCDEF}"),
       "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {u"V", dtVariant, 0, 0, Variant(u"any"), "any"},
      {u"M", dtMemo, 0, 0, Variant(u"Menu of the day"), "Menu of the day"},
      {u"WM", dtWideMemo, 0, 0, Variant(u"Meniul zilei"), "Meniul zilei"},
  };
  std::vector<FieldSpec> specs;
  std::vector<Variant> row;
  for (const Case& c : cases) {
    specs.push_back({c.name, c.dataType, c.length});
    row.push_back(c.stored);
  }
  auto store = std::make_unique<TShapedStore>(specs);
  // Only BC and FB have a scale, 2 and 4; the other columns keep their descriptors as created.
  for (const Case& c : cases)
    if (c.scale != 0) store->scales[c.name] = c.scale;
  store->rows = {row};
  // Ownership moves to the data set below, but the object stays where it is, so the reference
  // remains good while the data set keeps the store.
  TShapedStore& data = *store;
  TMemDataSet dataSet(nullptr);
  dataSet.SetData(std::move(store));
  dataSet.Open();

  // Fetched values read through the fields.
  std::vector<Variant> values;
  for (const Case& c : cases) {
    db::TField* field = dataSet.FieldByName(c.name);
    // Ends the test at once, because a null here would make the value collected below useless for
    // the write back.
    ASSERT_FALSE(field->IsNull()) << rtl::StringToUTF8(c.name);
    if (c.asString[0] != 0) {
      EXPECT_EQ(rtl::StringToUTF8(field->AsString()), c.asString) << rtl::StringToUTF8(c.name);
    }
    values.push_back(field->AsVariant());
  }
  // The same values written through the fields reach the store unchanged.
  std::vector<Byte> first = data.current();
  // first is a copy of the fetched record's bytes, taken before Append makes another record
  // current.
  dataSet.Append();
  for (std::size_t i = 0; i < cases.size(); ++i) dataSet.FieldByName(cases[i].name)->SetValue(values[i]);
  dataSet.Post();
  std::vector<Byte> appended = data.current();
  for (const Case& c : cases) {
    // Comparing as text lets one check serve scalars and byte arrays alike.
    EXPECT_EQ(storeText(data.value(appended, c.name)), storeText(data.value(first, c.name)))
        << rtl::StringToUTF8(c.name);
    if (c.asString[0] != 0) {
      EXPECT_EQ(rtl::StringToUTF8(dataSet.FieldByName(c.name)->AsString()), c.asString) << rtl::StringToUTF8(c.name);
    }
  }
  // Null both ways.
  dataSet.Edit();
  for (const Case& c : cases) dataSet.FieldByName(c.name)->Clear();
  dataSet.Post();
  appended = data.current();
  for (const Case& c : cases) {
    // Null is checked on both sides, since a field could report it while the store's record still
    // held a value.
    EXPECT_TRUE(dataSet.FieldByName(c.name)->IsNull()) << rtl::StringToUTF8(c.name);
    EXPECT_EQ(storeText(data.value(appended, c.name)), "null") << rtl::StringToUTF8(c.name);
  }
}

// ---------------------------------------------------------------------------------------
// Calculated fields in the three layouts

struct CalcMode {
  const char* name;
  // Goes to SetCreateCalcFieldDescs. With it the store has descriptors for the calculated fields;
  // without it their values lie in an area that the data set sizes itself.
  bool descriptors;
  // Goes to SetCacheCalcFields. It is used here only together with descriptors, where it puts the
  // values inside the record.
  bool cached;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in CalcMode's
// namespace. Messages then show the layout's name instead of raw bytes.
void PrintTo(const CalcMode& Mode, std::ostream* Out) { *Out << Mode.name; }

// Runs its tests on the same data in each record layout: TOTAL is twice PRICE, LABEL is "#"
// followed by the ID, and WORD is looked up by ID in names_. TOTAL and WORD are null for the third
// row, which has no price and no match in names_.
class CalcFieldsTest : public ::testing::TestWithParam<CalcMode> {
 protected:
  void SetUp() override {
    auto store = std::make_unique<TestStore>(std::vector<FieldSpec>{{u"ID", dtInt32}, {u"PRICE", dtFloat}});
    store->rows = {{Variant(1), Variant(2.5)}, {Variant(2), Variant(4.0)}, {Variant(3), Null()}};
    store_ = store.get();
    dataSet_->SetData(std::move(store));
    // The layout is chosen before the data set opens, since it decides the offsets within the
    // record buffer.
    dataSet_->SetCreateCalcFieldDescs(GetParam().descriptors);
    dataSet_->SetCacheCalcFields(GetParam().cached);
    // A data set that has persistent fields creates none by itself at open, so ID and PRICE need
    // field objects of their own beside TOTAL, LABEL and WORD.
    dataSet_->FieldDefs().Update();
    for (int i = 0; i < dataSet_->FieldDefs().Count(); ++i) dataSet_->FieldDefs().Items(i)->CreateField(root_.get());
    // root_ owns this field and deletes it; total_ only points to it. The same holds for label_
    // and word_.
    total_ = new db::TFloatField(root_.get());
    total_->SetFieldName(u"TOTAL");
    total_->SetFieldKind(db::fkCalculated);
    total_->SetDataSet(dataSet_.get());
    label_ = new db::TWideStringField(root_.get());
    label_->SetFieldName(u"LABEL");
    label_->SetSize(12);
    label_->SetFieldKind(db::fkCalculated);
    label_->SetDataSet(dataSet_.get());
    auto names = std::make_unique<TestStore>(std::vector<FieldSpec>{{u"CODE", dtInt32}, {u"TEXT", dtAStr, 10}});
    names->rows = {{Variant(1), Variant(u"one")}, {Variant(2), Variant(u"two")}};
    names_->SetData(std::move(names));
    // Opened before the main data set, which reads it to fill WORD.
    names_->Open();
    word_ = new db::TStringField(root_.get());
    word_->SetFieldName(u"WORD");
    word_->SetSize(10);
    word_->SetFieldKind(db::fkLookup);
    word_->SetLookupDataSet(names_.get());
    word_->SetKeyFields(u"ID");
    word_->SetLookupKeyFields(u"CODE");
    word_->SetLookupResultField(u"TEXT");
    word_->SetDataSet(dataSet_.get());
    dataSet_->OnCalcFields = [this](db::TDataSet* dataSet) {
      ++calculations_;
      db::TField* price = dataSet->FieldByName(u"PRICE");
      // A null price sets nothing, so TOTAL stays null for that record instead of becoming 0.
      if (!price->IsNull()) total_->SetAsFloat(price->AsFloat() * 2);
      label_->SetAsString(u"#" + dataSet->FieldByName(u"ID")->AsString());
    };
  }

  // TOTAL and LABEL of every record, in order.
  std::vector<std::string> rows() {
    std::vector<std::string> result;
    // Leaves the cursor after the last record, so a caller goes back with First() before it edits.
    for (dataSet_->First(); !dataSet_->Eof(); dataSet_->Next())
      result.push_back((total_->IsNull() ? std::string("null") : rtl::StringToUTF8(total_->AsString())) + " " +
                       rtl::StringToUTF8(label_->AsString()));
    return result;
  }

  // Members are destroyed in reverse order: dataSet_ first, then names_, then root_ with the
  // fields it owns. The fields therefore outlive the data sets they are attached to.
  std::unique_ptr<rtl::TComponent> root_ = std::make_unique<rtl::TComponent>(nullptr);
  std::unique_ptr<TMemDataSet> names_ = std::make_unique<TMemDataSet>(nullptr);
  std::unique_ptr<TMemDataSet> dataSet_ = std::make_unique<TMemDataSet>(nullptr);
  TestStore* store_ = nullptr;
  db::TStringField* word_ = nullptr;
  db::TFloatField* total_ = nullptr;
  db::TWideStringField* label_ = nullptr;
  int calculations_ = 0;
};

TEST_P(CalcFieldsTest, RecordInformationFollowsTheCalculatedValuesOfTheLayout) {
  dataSet_->Open();
  const TFieldDesc* desc = store_->FindField(u"TOTAL");
  const Integer recordSize = store_->RecordSize();
  // The layouts differ in where the calculated values lie: behind the record in the data set's own
  // area, inside the record, or behind it in a block sized by the store. The record information
  // has to start after them each time.
  if (!GetParam().descriptors) {
    EXPECT_EQ(desc, nullptr);
    EXPECT_EQ(dataSet_->RecInfoOfs(), recordSize + dataSet_->CalcFieldsSize());
  } else if (GetParam().cached) {
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->FieldDescKind(), fdkCached);
    EXPECT_EQ(store_->CalcRecordSize(), 0);
    EXPECT_EQ(dataSet_->RecInfoOfs(), recordSize);  // the values are inside the record
  } else {
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->FieldDescKind(), fdkCalculated);
    EXPECT_GT(store_->CalcRecordSize(), 0);
    EXPECT_EQ(dataSet_->RecInfoOfs(), recordSize + store_->CalcRecordSize());
  }
  EXPECT_EQ(dataSet_->RecBufSize(), dataSet_->RecInfoOfs() + 24);
  // The record information and bookmark must not overlap the calculated values.
  EXPECT_EQ(rows(), (std::vector<std::string>{"5 #1", "8 #2", "null #3"}));
  std::vector<std::string> words;
  for (dataSet_->First(); !dataSet_->Eof(); dataSet_->Next())
    words.push_back(word_->IsNull() ? "null" : rtl::StringToUTF8(word_->AsString()));
  EXPECT_EQ(words, (std::vector<std::string>{"one", "two", "null"}));
  dataSet_->First();
  // Read after the calculations have written their values, so an overlap would show as a damaged
  // record number.
  EXPECT_EQ(dataSet_->ReadRecInfo(dataSet_->ActiveBuffer()).RecordNumber, 1);
  EXPECT_TRUE(dataSet_->Locate(u"ID", Variant(3), {}));
}

TEST_P(CalcFieldsTest, ValuesFollowEditsAndCachedOnesAreComputedOnceAtOpen) {
  dataSet_->Open();
  // Taken before rows() walks the set, so the difference shows whether moving through the records
  // computes again.
  const int afterOpen = calculations_;
  rows();
  if (GetParam().descriptors && GetParam().cached) {
    EXPECT_EQ(afterOpen, 3);  // every record at open
    EXPECT_EQ(calculations_, afterOpen);
  } else {
    EXPECT_GT(calculations_, afterOpen);
  }
  dataSet_->First();
  dataSet_->Edit();
  dataSet_->FieldByName(u"PRICE")->SetAsFloat(10);
  // 10 doubled, and visible before Post: changing PRICE in edit state recalculates the record.
  EXPECT_EQ(total_->AsFloat(), 20);
  dataSet_->Post();
  // Cached values were stored with the posted record.
  EXPECT_EQ(rows(), (std::vector<std::string>{"20 #1", "8 #2", "null #3"}));
  dataSet_->Append();
  dataSet_->FieldByName(u"ID")->SetAsInteger(4);
  dataSet_->FieldByName(u"PRICE")->SetAsFloat(1);
  dataSet_->Post();
  EXPECT_EQ(rows(), (std::vector<std::string>{"20 #1", "8 #2", "null #3", "2 #4"}));
  if (GetParam().descriptors) {
    // The store sorts by a field it holds a descriptor for.
    dataSet_->SetIndexFieldNames(u"LABEL DESC");
    EXPECT_EQ(rows(), (std::vector<std::string>{"2 #4", "null #3", "8 #2", "20 #1"}));
    // The records a range tests need their calculated values too.
    dataSet_->SetIndexFieldNames(u"ID;LABEL");
    // Both bounds are included: (2, "#2") to (3, "#3") keeps exactly those two records. LABEL can
    // be set here although it is calculated, because the data set is collecting range keys.
    dataSet_->SetRangeStart();
    dataSet_->FieldByName(u"ID")->SetAsInteger(2);
    label_->SetAsString(u"#2");
    dataSet_->SetRangeEnd();
    dataSet_->FieldByName(u"ID")->SetAsInteger(3);
    label_->SetAsString(u"#3");
    dataSet_->ApplyRange();
    EXPECT_EQ(rows(), (std::vector<std::string>{"8 #2", "null #3"}));
    dataSet_->CancelRange();
    // Keys compare column by column. Record 2 has the label "#2", which comes before the start (2,
    // "#3"), so it drops out. Records 3 and 4 remain, the latter because it equals the end key.
    dataSet_->SetRange({Variant(2), Variant(u"#3")}, {Variant(4), Variant(u"#4")});
    EXPECT_EQ(rows(), (std::vector<std::string>{"null #3", "2 #4"}));
    dataSet_->CancelRange();
    // A key on the calculated column alone.
    dataSet_->SetIndexFieldNames(u"LABEL");
    // Only a start is given, so the range runs on to the last label.
    dataSet_->SetRangeStart();
    label_->SetAsString(u"#3");
    dataSet_->ApplyRange();
    EXPECT_EQ(rows(), (std::vector<std::string>{"null #3", "2 #4"}));
  }
}

TEST_P(CalcFieldsTest, CalculatedValuesShowOnlyInTheStatesThatComputeThem) {
  dataSet_->Open();
  ASSERT_FALSE(total_->IsNull());
  // TOTAL is null in both states while ID, a stored column, still answers. The state is put back
  // in each round, or the steps after the loop would run in it.
  for (db::TDataSetState state : {db::dsNewValue, db::dsOldValue}) {
    const db::TDataSetState saved = dataSet_->SetTempState(state);
    EXPECT_TRUE(total_->IsNull()) << state;
    EXPECT_FALSE(dataSet_->FieldByName(u"ID")->IsNull()) << state;
    dataSet_->RestoreState(saved);
  }
  dataSet_->SetIndexFieldNames(u"ID");
  dataSet_->SetRangeStart();
  // The key buffer takes nothing over from the current record, whose TOTAL was not null a moment
  // ago.
  EXPECT_TRUE(total_->IsNull());
  dataSet_->FieldByName(u"ID")->SetAsInteger(2);
  dataSet_->ApplyRange();
  EXPECT_EQ(rows(), (std::vector<std::string>{"8 #2", "null #3"}));
  dataSet_->CancelRange();

  // Under a filter the record is the store's: with descriptors the store calculates it.
  dataSet_->OnFilterRecord =
      [this](db::TDataSet*, bool& accept) { accept = !total_->IsNull() && total_->AsFloat() > 6; };
  // Of the totals 5, 8 and null only 8 passes. Without descriptors TOTAL is null for each record
  // while filtering, so none is accepted.
  dataSet_->SetFiltered(true);
  if (GetParam().descriptors)
    EXPECT_EQ(rows(), (std::vector<std::string>{"8 #2"}));
  else
    EXPECT_TRUE(rows().empty());
}

// Caching without descriptors is not among the layouts. The names become part of the test names,
// where GoogleTest allows only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, CalcFieldsTest,
                         ::testing::Values(CalcMode{"FrameworkArea", false, false},
                                           CalcMode{"CalculatedDescriptors", true, false},
                                           CalcMode{"CachedDescriptors", true, true}),
                         [](const ::testing::TestParamInfo<CalcMode>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Native and framework forms of the converted types

// A map that shows one-byte integers as 16-bit ones and date-times as dates or times, the
// way provider layers map their column types.
class TNarrowingMap : public TFieldTypeMap {
 public:
  explicit TNarrowingMap(db::TFieldType DateTimeAs) : dateTimeAs_(DateTimeAs) {}
  db::TFieldType GetFieldType(Word DataType) const override {
    // One stored byte is shown through a 16-bit field, which makes the native form wider than the
    // store's.
    if (DataType == dtUInt8) return db::ftSmallint;
    if (DataType == dtDateTime) return dateTimeAs_;
    return TFieldTypeMap::GetFieldType(DataType);
  }

 private:
  db::TFieldType dateTimeAs_;
};

class TMappedDataSet : public TMemDataSet {
 public:
  TMappedDataSet(db::TFieldType DateTimeAs) : TMemDataSet(nullptr), map_(DateTimeAs) {}
  // The map is a member, so the returned reference stays good as long as the data set does.
  const TFieldTypeMap& GetFieldTypeMapClass() const override { return map_; }

 private:
  TNarrowingMap map_;
};

class NativeFormTest : public ::testing::Test {
 protected:
  // May be called again within one test: assigning dataSet_ destroys the earlier data set, and by
  // then store_ already points to the new store.
  void open(db::TFieldType DateTimeAs) {
    auto store = std::make_unique<TShapedStore>(
        std::vector<FieldSpec>{{u"SM", dtUInt8}, {u"BC", dtBCD, 10}, {u"DT", dtDateTime}});
    // One byte in the store against two in the field's buffer.
    store->sizes[u"SM"] = 1;
    store->scales[u"BC"] = 2;
    store->rows = {{Variant(200), Variant(rtl::Currency::FromDouble(1234.56)),
                    Variant::FromDate(rtl::EncodeDateTime(2026, 12, 12, 13, 45, 30, 250))}};
    store_ = store.get();
    dataSet_ = std::make_unique<TMappedDataSet>(DateTimeAs);
    dataSet_->SetData(std::move(store));
    dataSet_->Open();
  }
  db::TField& field(const char16_t* name) { return *dataSet_->FieldByName(name); }
  // Filling with 0xFF shows which bytes a read left untouched.
  TBytes filled(const char16_t* name) { return TBytes(static_cast<std::size_t>(field(name).ValueBufferSize()), 0xFF); }

  TShapedStore* store_ = nullptr;
  std::unique_ptr<TMappedDataSet> dataSet_;
};

TEST_F(NativeFormTest, OneByteSmallintReadsNativelyWithAZeroHighByte) {
  open(db::ftDateTime);
  db::TField& sm = field(u"SM");
  ASSERT_EQ(sm.DataType(), db::ftSmallint);
  TBytes raw = filled(u"SM");
  // This overload, given no flag, hands out the store's form: it fills the first byte and leaves
  // the second as it was.
  ASSERT_TRUE(dataSet_->GetFieldData(&sm, raw.data()));
  EXPECT_EQ(raw[0], 200);
  EXPECT_EQ(raw[1], 0xFF);  // the store's form: one byte
  TBytes byNumber = filled(u"SM");
  ASSERT_TRUE(dataSet_->GetFieldData(static_cast<int>(sm.FieldNo()), byNumber.data()));
  TBytes byArray = filled(u"SM");
  ASSERT_TRUE(dataSet_->GetFieldData(&sm, byArray));
  TBytes flagged = filled(u"SM");
  ASSERT_TRUE(dataSet_->GetFieldData(&sm, flagged.data(), true));
  // The three other calls must widen the value. Had the high byte kept its 0xFF, the number would
  // be 0xFFC8, which reads as -56 instead of 200.
  for (const TBytes& native : {byNumber, byArray, flagged}) EXPECT_EQ(db::ReadValue<std::int16_t>(native), 200);
  EXPECT_EQ(sm.AsInteger(), 200);
  dataSet_->Edit();
  sm.SetAsInteger(77);
  dataSet_->Post();
  EXPECT_EQ(store_->value(store_->current(), u"SM").AsInteger(), 77);
}

TEST_F(NativeFormTest, BcdIsATBcdNativelyAndTheStoresCurrencyOtherwise) {
  open(db::ftDateTime);
  db::TField& bc = field(u"BC");
  ASSERT_EQ(bc.DataType(), db::ftBCD);
  TBytes native = filled(u"BC");
  ASSERT_TRUE(dataSet_->GetFieldData(static_cast<int>(bc.FieldNo()), native.data()));
  // Starts empty, so the array overload has to give it its size.
  TBytes nativeArray;
  ASSERT_TRUE(dataSet_->GetFieldData(&bc, nativeArray, true));
  for (const TBytes& bytes : {native, nativeArray}) {
    const auto bcd = db::ReadValue<db::TBcd>(bytes);
    EXPECT_EQ(db::BcdScale(bcd), 2);  // the field's Size
    EXPECT_EQ(db::BcdToStr(bcd), u"1234.56");
  }
  TBytes framework = filled(u"BC");
  ASSERT_TRUE(dataSet_->GetFieldData(&bc, framework.data(), false));
  TBytes frameworkArray;
  ASSERT_TRUE(dataSet_->GetFieldData(&bc, frameworkArray, false));
  // Currency keeps the value times 10000, so 1234.56 is held as 12345600.
  for (const TBytes& bytes : {framework, frameworkArray})
    EXPECT_EQ(db::ReadValue<rtl::Currency>(bytes).raw, 12345600);
  EXPECT_EQ(bc.AsString(), u"1234.56");
  EXPECT_EQ(db::BcdToStr(bc.AsBCD()), u"1234.56");

  // Writing works from either form: a Currency and a TBcd given to the same field both have to
  // arrive in the store with their value intact.
  dataSet_->Edit();
  bc.SetAsCurrency(rtl::Currency::FromDouble(5.5));
  dataSet_->Post();
  EXPECT_EQ(storeText(store_->value(store_->current(), u"BC")), "5.5");
  dataSet_->Edit();
  bc.SetAsBCD(db::StrToBcd(u"7.25"));
  dataSet_->Post();
  EXPECT_EQ(storeText(store_->value(store_->current(), u"BC")), "7.25");
}

TEST_F(NativeFormTest, DateTimeColumnShownAsADateOrATime) {
  struct Case {
    db::TFieldType shownAs;
    TDateTime expected;
    TDateTime written;  // what the store keeps after writing 2027-01-02 08:09:10.500 back
  };
  const TDateTime newValue = rtl::EncodeDateTime(2027, 1, 2, 8, 9, 10, 500);
  // A date field keeps only the day and a time field only the fraction of the day, both on reading
  // and on writing back. Through ftDate the new value 2027-01-02 08:09:10.500 is stored as plain
  // 2027-01-02, so the column's earlier time is gone too.
  const Case cases[] = {
      {db::ftDate, rtl::EncodeDate(2026, 12, 12), rtl::EncodeDate(2027, 1, 2)},
      {db::ftTime, rtl::EncodeTime(13, 45, 30, 250), rtl::EncodeTime(8, 9, 10, 500)},
      {db::ftDateTime, rtl::EncodeDateTime(2026, 12, 12, 13, 45, 30, 250), newValue}};
  for (const Case& c : cases) {
    open(c.shownAs);
    ASSERT_EQ(field(u"DT").DataType(), c.shownAs);
    EXPECT_DOUBLE_EQ(field(u"DT").AsDateTime(), c.expected) << c.shownAs;
    dataSet_->Edit();
    field(u"DT").SetAsDateTime(newValue);
    dataSet_->Post();
    // 1e-9 of a day is less than a tenth of a millisecond, so a result that is off by one
    // millisecond still fails.
    EXPECT_NEAR(store_->value(store_->current(), u"DT").AsDouble(), c.written, 1e-9) << c.shownAs;
    EXPECT_NEAR(field(u"DT").AsDateTime(), c.written, 1e-9) << c.shownAs;
  }
}

TEST_F(NativeFormTest, TextConversionsStopAtTheFieldSize) {
  // Needs no rows, because ConvertData works on the buffers passed to it. The data set is opened
  // for its fields and their sizes.
  auto store = std::make_unique<TestStore>(std::vector<FieldSpec>{{u"S", dtAStr, 5}, {u"W", dtWStr, 5}});
  TMemDataSet dataSet(nullptr);
  dataSet.SetData(std::move(store));
  dataSet.Open();
  struct Case {
    const char16_t* field;
    const char16_t* text;
    const char16_t* expected;
  };
  const Case cases[] = {{u"S", u"abcdefgh", u"abcde"}, {u"S", u"ab", u"ab"},
                        {u"W", u"ăbcdefgh", u"ăbcde"}, {u"W", u"ă", u"ă"}};
  for (const Case& c : cases) {
    db::TField* f = dataSet.FieldByName(c.field);
    const bool wide = f->DataType() == db::ftWideString;
    // Both directions must cut at the declared five characters: abcdefgh becomes abcde, while ab
    // stays ab.
    for (bool toNative : {true, false}) {
      // The zeros behind the text end it: eight wide characters take 16 of the 64 bytes.
      TBytes source(64, 0);
      // Filled with 0xEE so that a conversion that leaves out the terminator gets no help from
      // zeros already there.
      TBytes dest(static_cast<std::size_t>(f->ValueBufferSize()), 0xEE);
      const String text = c.text;
      if (wide) {
        for (std::size_t i = 0; i < text.size(); ++i) db::WriteValue<Char>(source, i * 2, text[i]);
      } else {
        const AnsiString ansi = rtl::StringToAnsi(text);
        std::copy(ansi.begin(), ansi.end(), source.begin());
      }
      dataSet.ConvertData(f, source, dest, toNative);
      String got;
      if (wide) {
        // Stops at the terminator, which has to lie within the buffer. For ăbcde it is the sixth
        // character, at byte 10.
        for (std::size_t i = 0; db::ReadValue<Char>(dest, i * 2) != 0; ++i)
          got.push_back(db::ReadValue<Char>(dest, i * 2));
      } else {
        got = rtl::AnsiToString(std::string_view(reinterpret_cast<const char*>(dest.data())));
      }
      EXPECT_EQ(got, c.expected) << rtl::StringToUTF8(c.text) << " toNative " << toNative;
    }
  }
}

// The report's read of a field: the same value and kind as the field's own, for the fields
// read straight from the store and for those that go through the field, in every state.
TEST(MemDSFieldAccess, FieldValueReadsWhatTheFieldReads) {
  auto store = std::make_unique<TestStore>(std::vector<FieldSpec>{
      {u"W", dtWStr, 8}, {u"EW", dtExtWStr, 12}, {u"I", dtInt32}, {u"F", dtFloat}, {u"S", dtAStr, 8}, {u"D", dtDate}});
  // The second row puts an empty text beside nulls and the third is null throughout, so the two
  // must not be mixed up.
  store->rows = {{Variant(u"Ciorbă"), Variant(u"Sarmale ăîș"), Variant(42), Variant(2.25), Variant(u"abc"),
                  Variant::FromDate(rtl::EncodeDate(2026, 12, 4))},
                 {Variant(u"Plăcintă"), Variant(u""), Variant(-7), Variant(-0.5), Null(), Null()},
                 {Null(), Null(), Null(), Null(), Null(), Null()}};
  TMemDataSet dataSet(nullptr);
  dataSet.SetData(std::move(store));
  dataSet.Open();
  // Compares the variant kind as well as the text, because the number 42 and the text "42" would
  // look alike in storeText.
  auto agree = [&](const std::string& where) {
    for (db::TField* field : dataSet.Fields()) {
      const Variant own = field->AsVariant();
      const Variant read = dataSet.FieldValue(field);
      const std::string name = rtl::StringToUTF8(field->FieldName()) + " " + where;
      EXPECT_EQ(read.VarType(), own.VarType()) << name;
      EXPECT_EQ(storeText(read), storeText(own)) << name;
    }
  };
  for (int row = 1; !dataSet.Eof(); ++row, dataSet.Next()) agree("row " + std::to_string(row));

  // The loop above ran past the last row, so the cursor goes back before the edit.
  dataSet.First();
  dataSet.Edit();
  dataSet.FieldByName(u"W")->SetAsString(u"Papanași");
  dataSet.FieldByName(u"I")->SetAsInteger(5);
  dataSet.FieldByName(u"F")->Clear();
  agree("edited");
  dataSet.Cancel();
  agree("cancelled");
  dataSet.Insert();
  agree("inserted");
  dataSet.FieldByName(u"EW")->SetAsString(u"Tocăniță");
  agree("inserted and set");
  dataSet.Cancel();

  // While a new value is validated the field reads that value, not the record's.
  db::TField* number = dataSet.FieldByName(u"I");
  Variant seen;
  number->OnValidate = [&](db::TField* field) { seen = dataSet.FieldValue(field); };
  dataSet.Edit();
  // Runs OnValidate on the way, so seen holds 77 only if FieldValue asks the field instead of
  // reading the record.
  number->SetAsInteger(77);
  EXPECT_EQ(seen.AsInteger(), 77);
  dataSet.Cancel();
  number->OnValidate = nullptr;
}

// ---------------------------------------------------------------------------------------
// Who may write

TEST(MemDSFieldWrites, StateAndReadOnlyRules) {
  auto store = std::make_unique<TestStore>(std::vector<FieldSpec>{{u"ID", dtInt32}, {u"DISH", dtWStr, 20}});
  store->rows = {{Variant(1), Variant(u"Soup")}, {Variant(2), Variant(u"Stew")}};
  // Declared before dataSet and so destroyed after it; it owns the persistent fields created
  // further down.
  rtl::TComponent root(nullptr);
  TMemDataSet dataSet(nullptr);
  dataSet.SetData(std::move(store));
  dataSet.Open();
  // The range in the third case takes its key field from this index.
  dataSet.SetIndexFieldNames(u"ID");
  db::TField* id = dataSet.FieldByName(u"ID");
  id->SetReadOnly(true);
  struct Case {
    const char* what;
    std::function<void()> enter;
    const char16_t* error;  // nullptr: the write succeeds
    std::function<void()> leave;
  };
  const std::vector<Case> cases = {
      {"browse", [] {}, u"Dataset not in edit or insert mode", [] {}},
      {"edit", [&] { dataSet.Edit(); }, u"Field 'ID' cannot be modified", [&] { dataSet.Cancel(); }},
      {"range keys", [&] { dataSet.SetRangeStart(); }, nullptr, [&] { dataSet.ApplyRange(); }},
  };
  // Each case enters a state, writes 2 to the read-only ID and leaves the state again. Since the
  // refusal is caught here, leave() also runs after a failed write.
  for (const Case& c : cases) {
    c.enter();
    try {
      id->SetAsInteger(2);
      // Reached only when the write went through, so a case that names an error fails here.
      EXPECT_EQ(c.error, nullptr) << c.what;
    } catch (const db::EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.error != nullptr ? String(c.error) : String()) << c.what;
    }
    c.leave();
  }
  // Starting at key 2, the range drops record 1 and keeps record 2.
  EXPECT_EQ(dataSet.RecordCount(), 1);  // the range key was taken
  dataSet.CancelRange();

  // A calculation may set calculated fields only.
  String calcError;
  // The handler catches the refusal itself and only notes its text, so Open() can go on.
  dataSet.OnCalcFields = [&](db::TDataSet*) {
    try {
      dataSet.FieldByName(u"DISH")->SetAsString(u"Pie");
    } catch (const db::EDatabaseError& e) {
      calcError = e.Message();
    }
  };
  dataSet.Close();
  for (int i = 0; i < dataSet.FieldDefs().Count(); ++i) dataSet.FieldDefs().Items(i)->CreateField(&root);
  // EXTRA is the only calculated field of this data set and gives it something to compute, so that
  // OnCalcFields runs when it opens.
  auto* extra = new db::TIntegerField(&root);
  extra->SetFieldName(u"EXTRA");
  extra->SetFieldKind(db::fkCalculated);
  extra->SetDataSet(&dataSet);
  dataSet.Open();
  // The refusal is the same as in browse state, and DISH must still hold Soup afterwards.
  EXPECT_EQ(calcError, u"Dataset not in edit or insert mode");
  EXPECT_EQ(dataSet.FieldByName(u"DISH")->AsString(), u"Soup");
}

}  // namespace
}  // namespace velmora::dac
